/*
 * Cuts Informix SQL text into tokens, one per call, and offers the keyword and quoted-name helpers
 * that go with them. NextToken keeps no state: the caller passes the end of one token as the start
 * of the next until it gets End. Each other token covers at least one byte, so such a loop always
 * finishes.
 */
#include "engines/informix/parser/VNTIfxScan.h"

namespace vnt::ifxscan {

// Bytes from 0x80 up count as word characters, so multi-byte letters do not split a name. Digits
// count too, which makes a number a Word token.
bool IsWordChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
           u >= 0x80;
}

namespace {

// From `from` up to and including `close`; open when the text ends first.
Token upTo(std::string_view text, TokenKind kind, std::size_t begin, std::size_t from, std::string_view close)
{
    const std::size_t at = text.find(close, from);
    if (at == std::string_view::npos)
        return {kind, begin, text.size(), true};
    return {kind, begin, at + close.size(), false};
}

Token quoted(std::string_view text, std::size_t pos, TokenKind kind)
{
    const char q = text[pos];
    std::size_t i = pos + 1;
    while (i < text.size()) {
        if (text[i] == q) {
            // A doubled quote stands for one quote character.
            if (i + 1 < text.size() && text[i + 1] == q) {
                // Jumps over both quotes, so 'it''s' is one token of 7 bytes.
                i += 2;
                continue;
            }
            return {kind, pos, i + 1, false};
        }
        ++i;
    }
    return {kind, pos, text.size(), true};
}

} // namespace

Token NextToken(std::string_view text, std::size_t pos)
{
    const std::size_t n = text.size();
    if (pos >= n)
        return {TokenKind::End, n, n, false};
    const char c = text[pos];
    const char next = pos + 1 < n ? text[pos + 1] : '\0';
    const char third = pos + 2 < n ? text[pos + 2] : '\0';
    if (IsWordChar(c)) {
        std::size_t i = pos + 1;
        while (i < n && IsWordChar(text[i]))
            ++i;
        return {TokenKind::Word, pos, i, false};
    }
    switch (c) {
    case ' ':
    case '\t':
    // CR is a blank and LF a token of its own, so a CRLF yields Blank and then Newline.
    case '\r': {
        std::size_t i = pos + 1;
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        return {TokenKind::Blank, pos, i, false};
    }
    case '\n':
        return {TokenKind::Newline, pos, pos + 1, false};
    case '\'':
        return quoted(text, pos, TokenKind::SingleQuoted);
    case '"':
        return quoted(text, pos, TokenKind::DoubleQuoted);
    case '-':
        if (next == '-') {
            // The line feed is not part of the comment and comes as the next token. The end of the
            // text closes such a comment too, hence never open.
            const std::size_t lf = text.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? n : lf;
            return {third == '+' ? TokenKind::Hint : TokenKind::LineComment, pos, end, false};
        }
        break;
    case '/':
        if (next == '*')
            return upTo(text, third == '+' ? TokenKind::Hint : TokenKind::Comment, pos, pos + 2, "*/");
        break;
    case '{':
        if (next == '@')
            return upTo(text, TokenKind::Directive, pos, pos + 2, "}");
        if (next == '+')
            return upTo(text, TokenKind::Hint, pos, pos + 2, "}");
        return upTo(text, TokenKind::Comment, pos, pos + 1, "}");
    default:
        break;
    }
    return {TokenKind::Punct, pos, pos + 1, false};
}

// Folds ASCII letters of `word` alone; `keyword` must be in upper case already. "Table" matches
// "TABLE", "tables" fails on its length.
bool IsKeyword(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char a = word[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 'a' + 'A');
        if (a != keyword[i])
            return false;
    }
    return true;
}

std::string Upper(std::string_view word)
{
    std::string s(word);
    for (char &ch : s)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

NamePart ReadNamePart(std::string_view part)
{
    const Token t = NextToken(part, 0);
    // Quotes are removed just when one closed literal spans the whole part; "a".b comes back
    // unchanged with false.
    const bool quoted = (t.kind == TokenKind::SingleQuoted || t.kind == TokenKind::DoubleQuoted) && !t.open;
    if (!quoted || t.end != part.size() || t.end - t.begin < 2)
        return {std::string(part), false};
    const char q = part[0];
    std::string text;
    // Leaves out the outer quotes and halves the doubled ones: "a""b" becomes a"b.
    for (std::size_t i = 1; i + 1 < part.size(); ++i) {
        text += part[i];
        if (part[i] == q)
            ++i; // the second of a doubled quote
    }
    return {std::move(text), true};
}

} // namespace vnt::ifxscan
