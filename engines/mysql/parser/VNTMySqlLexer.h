#pragma once
// First stage of the MySQL script splitter: cuts statement text into tokens. A word
// is the longest run of identifier characters; every other character outside
// quotes and comments is a punctuation token of its own, so "END," and "END ;"
// both give the word END. The only state the lexer needs, the current delimiter,
// is passed in.
#include <cstddef>
#include <string_view>

namespace vnt::mysqlscan {

enum class TokenKind {
    Word,         // letters, digits, "_", "$" and bytes of multi-byte characters
    Punct,        // one character
    Blank,        // blanks, tabs and line breaks
    Comment,      // "/* */", "-- " and "#" comments
    String,       // '...' or "..." (backslash escapes and doubled quotes inside)
    QuotedName,   // `...` (doubled backquotes inside)
    VersionOpen,  // "/*!" or "/*M!" with the version digits: the content is SQL
    VersionClose, // "*/"
    Delimiter,    // the current statement delimiter
    End,          // the end of the text
};

struct TToken {
    TokenKind kind = TokenKind::End;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool open = false; // a quote or comment the text ends inside
};

inline bool IsIdentChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' || c == '$' ||
           u >= 0x80;
}
// Blanks, tabs, line breaks, form feeds and vertical tabs.
inline bool IsBlankChar(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Keywords and delimiters compare in ASCII: no locale call per byte, and none of a
// locale's case rules (under which "i" need not be the lower "I").
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The token at pos. The delimiter is matched without regard to case outside quotes
// and comments, also where it follows a word directly ("END$$"). Without
// `backslashEscapes` (the SQL mode NO_BACKSLASH_ESCAPES) a backslash in a literal
// is a character like any other.
TToken NextToken(std::string_view text, std::size_t pos, std::string_view delimiter, bool backslashEscapes = true);

// For a statement that sets the session's SQL mode: whether backslashes escape
// under the mode it sets (a mode taken from a variable counts as one that does).
// False when the statement sets no SQL mode.
bool SetsSqlMode(std::string_view statement, bool &backslashEscapes);

// The token's text equals the keyword, without regard to case.
bool IsWord(std::string_view text, const TToken &token, std::string_view keyword);

} // namespace vnt::mysqlscan
