/*
 * Cuts MySQL script text into tokens without keeping state between calls. NextToken looks at the
 * characters at one position and returns the token's kind, its bounds and a flag for a quote or
 * comment left open at the end of the text; the next call starts at that token's end. The content
 * of version comments comes out as ordinary tokens between open and close markers. SetsSqlMode
 * runs the same lexer over a whole statement to find whether a SET changes backslash escaping, the
 * setting NextToken takes as its last argument.
 */
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <cctype>
#include <string>
#include <vector>

namespace vnt::mysqlscan {

namespace {

bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view word)
{
    if (word.empty() || pos + word.size() > text.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (AsciiUpper(text[pos + k]) != AsciiUpper(word[k]))
            return false;
    return true;
}

// A quoted literal or name from its opening quote; backslashes escape only in
// literals, and there only where the SQL mode lets them.
TToken quoted(std::string_view text, std::size_t pos, TokenKind kind, bool backslashEscapes)
{
    const char q = text[pos];
    std::size_t i = pos + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\' && kind == TokenKind::String && backslashEscapes) {
            // A backslash as the last character carries i past the end; the loop then stops and
            // the token is bounded by text.size(), flagged as open.
            i += 2;
            continue;
        }
        if (c == q) {
            // A doubled quote stands for one quote inside the text, so 'a''b' is a single token of
            // six characters.
            if (i + 1 < text.size() && text[i + 1] == q) {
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

bool IsWord(std::string_view text, const TToken &token, std::string_view keyword)
{
    return token.kind == TokenKind::Word && token.end - token.begin == keyword.size() &&
           startsWithNoCase(text, token.begin, keyword);
}

TToken NextToken(std::string_view text, std::size_t pos, std::string_view delimiter, bool backslashEscapes)
{
    const std::size_t len = text.size();
    // The End token is empty, while each other token is at least one character long, so a loop
    // that goes on from the token's end always advances.
    if (pos >= len)
        return {TokenKind::End, len, len, false};
    const char c = text[pos];
    // The delimiter is tested before anything else, so one such as "#" or "//" is not taken for a
    // comment or punctuation. Inside a quote or comment it is not seen, since those are consumed
    // whole.
    if (!delimiter.empty() && AsciiUpper(c) == AsciiUpper(delimiter.front()) && startsWithNoCase(text, pos, delimiter))
        return {TokenKind::Delimiter, pos, pos + delimiter.size(), false};
    const char n = pos + 1 < len ? text[pos + 1] : '\0';
    if (IsBlankChar(c)) {
        std::size_t i = pos + 1;
        while (i < len && IsBlankChar(text[i]))
            ++i;
        return {TokenKind::Blank, pos, i, false};
    }
    if (c == '\'' || c == '"')
        return quoted(text, pos, TokenKind::String, backslashEscapes);
    if (c == '`')
        return quoted(text, pos, TokenKind::QuotedName, backslashEscapes);
    if (c == '/' && n == '*') {
        const std::size_t bang = pos + 2 < len && text[pos + 2] == 'M' ? pos + 3 : pos + 2;
        if (bang < len && text[bang] == '!') {
            std::size_t i = bang + 1;
            while (i < len && std::isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            return {TokenKind::VersionOpen, pos, i, false};
        }
        // The first "*/" ends the comment; a backslash before it changes nothing.
        const std::size_t close = text.find("*/", pos + 2);
        if (close == std::string_view::npos)
            return {TokenKind::Comment, pos, len, true};
        return {TokenKind::Comment, pos, close + 2, false};
    }
    if (c == '*' && n == '/')
        return {TokenKind::VersionClose, pos, pos + 2, false};
    // Two dashes need a blank, a control character or the end of the text after them; "5--3"
    // therefore keeps its dashes as punctuation. The line break stays outside the comment token.
    if (c == '#' || (c == '-' && n == '-' && (pos + 2 >= len || IsBlankChar(text[pos + 2]) ||
                                              std::iscntrl(static_cast<unsigned char>(text[pos + 2]))))) {
        std::size_t i = pos;
        while (i < len && text[i] != '\n' && text[i] != '\r')
            ++i;
        return {TokenKind::Comment, pos, i, false};
    }
    if (IsIdentChar(c)) {
        // A delimiter that begins with an identifier character has to be looked for within words:
        // with delimiter "go", the text "xgo" gives the word "x" and then the delimiter. For one
        // such as ";" the word ends there anyway.
        const bool delimiterInWord = !delimiter.empty() && IsIdentChar(delimiter.front());
        std::size_t i = pos + 1;
        const char first = delimiterInWord ? AsciiUpper(delimiter.front()) : '\0';
        while (i < len && IsIdentChar(text[i]) &&
               !(delimiterInWord && AsciiUpper(text[i]) == first && startsWithNoCase(text, i, delimiter)))
            ++i;
        return {TokenKind::Word, pos, i, false};
    }
    return {TokenKind::Punct, pos, pos + 1, false};
}

// Writes backslashEscapes only when it returns true; otherwise the caller's value is left alone.
bool SetsSqlMode(std::string_view statement, bool &backslashEscapes)
{
    // The tokens of the statement with version comments read as SQL; a statement that
    // does not begin with SET is left at its first word.
    std::vector<TToken> tokens;
    for (std::size_t pos = 0;;) {
        const TToken t = NextToken(statement, pos, std::string_view(), true);
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        if (t.kind != TokenKind::Blank && t.kind != TokenKind::Comment && t.kind != TokenKind::VersionOpen &&
            t.kind != TokenKind::VersionClose) {
            if (tokens.empty() && !IsWord(statement, t, "SET"))
                return false;
            tokens.push_back(t);
        }
    }
    if (tokens.empty())
        return false;
    bool found = false;
    // Starts after SET and stops one short of the end, so tokens[i - 1] and tokens[i + 1] both
    // exist.
    for (std::size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (!IsWord(statement, tokens[i], "SQL_MODE"))
            continue;
        // "@x_sql_mode" is another variable; "@@sql_mode" and "@@session.sql_mode" are this one.
        const TToken &before = tokens[i - 1];
        if (before.kind == TokenKind::Punct && statement[before.begin] == '@' &&
            !(i >= 2 && tokens[i - 2].kind == TokenKind::Punct && statement[tokens[i - 2].begin] == '@'))
            continue;
        std::size_t v = i + 1;
        // Accepts ":=" as well as "=". The step may reach the end of the list, hence the bounds
        // check that follows.
        if (tokens[v].kind == TokenKind::Punct && statement[tokens[v].begin] == ':')
            ++v;
        if (v >= tokens.size() || tokens[v].kind != TokenKind::Punct || statement[tokens[v].begin] != '=')
            continue;
        // The statement ends after the equals sign, so this assignment has no value and only an
        // earlier one counts.
        if (++v >= tokens.size())
            return found;
        found = true;
        // Each assignment starts from escapes on, and only a string literal holding
        // NO_BACKSLASH_ESCAPES turns them off. With several assignments in one SET the last one
        // wins.
        backslashEscapes = true;
        if (tokens[v].kind == TokenKind::String) {
            std::string mode(statement.substr(tokens[v].begin, tokens[v].end - tokens[v].begin));
            for (char &c : mode)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            backslashEscapes = mode.find("NO_BACKSLASH_ESCAPES") == std::string::npos;
        }
    }
    return found;
}

} // namespace vnt::mysqlscan
