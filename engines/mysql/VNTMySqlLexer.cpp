/*
 * Cuts MySQL script text into tokens, one per call. NextToken looks at the position it is given
 * and returns a kind, a half-open range from begin to end, and a flag that is set when a quoted
 * text or block comment runs to the end of the text unclosed. Nothing is kept between calls: a
 * caller walks the text by passing the end of one token as the next position, and the delimiter
 * may differ from call to call.
 */
#include "engines/mysql/VNTMySqlLexer.h"

#include <cctype>

namespace vnt::mysqlscan {

namespace {

bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view word)
{
    // An empty word matches nothing, so an empty delimiter turns delimiter detection off instead
    // of yielding zero-length tokens that would stall the caller.
    if (word.empty() || pos + word.size() > text.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(text[pos + k])) !=
            std::toupper(static_cast<unsigned char>(word[k])))
            return false;
    return true;
}

// A quoted literal or name from its opening quote; backslashes escape only in literals.
TToken quoted(std::string_view text, std::size_t pos, TokenKind kind)
{
    const char q = text[pos];
    std::size_t i = pos + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\' && kind == TokenKind::String) {
            // A backslash as the last character carries i past the end; the loop then stops and
            // the token is cut at text.size().
            i += 2;
            continue;
        }
        if (c == q) {
            // A doubled quote belongs to the text: 'it''s' is one token of seven characters.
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

bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsIdentChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

bool IsWord(std::string_view text, const TToken &token, std::string_view keyword)
{
    return token.kind == TokenKind::Word && token.end - token.begin == keyword.size() &&
           startsWithNoCase(text, token.begin, keyword);
}

TToken NextToken(std::string_view text, std::size_t pos, std::string_view delimiter)
{
    const std::size_t len = text.size();
    if (pos >= len)
        return {TokenKind::End, len, len, false};
    // Tested before the other kinds, so a delimiter such as // or $$ wins over punctuation and
    // words. Inside quotes and comments it goes unseen, because those are consumed whole.
    if (startsWithNoCase(text, pos, delimiter))
        return {TokenKind::Delimiter, pos, pos + delimiter.size(), false};
    const char c = text[pos];
    const char n = pos + 1 < len ? text[pos + 1] : '\0';
    if (IsBlankChar(c)) {
        std::size_t i = pos + 1;
        while (i < len && IsBlankChar(text[i]))
            ++i;
        return {TokenKind::Blank, pos, i, false};
    }
    if (c == '\'' || c == '"')
        return quoted(text, pos, TokenKind::String);
    if (c == '`')
        return quoted(text, pos, TokenKind::QuotedName);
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
    if (c == '#' || (c == '-' && n == '-' && (pos + 2 >= len || IsBlankChar(text[pos + 2]) ||
                                              std::iscntrl(static_cast<unsigned char>(text[pos + 2]))))) {
        std::size_t i = pos;
        while (i < len && text[i] != '\n' && text[i] != '\r')
            ++i;
        return {TokenKind::Comment, pos, i, false};
    }
    if (IsIdentChar(c)) {
        // With the delimiter $$, whose characters are legal in names, END$$ must split into END
        // and the delimiter.
        const bool delimiterInWord = !delimiter.empty() && IsIdentChar(delimiter.front());
        std::size_t i = pos + 1;
        while (i < len && IsIdentChar(text[i]) && !(delimiterInWord && startsWithNoCase(text, i, delimiter)))
            ++i;
        return {TokenKind::Word, pos, i, false};
    }
    return {TokenKind::Punct, pos, pos + 1, false};
}

} // namespace vnt::mysqlscan
