#pragma once
// The Informix statement lexer, shared by the parser, the script splitter and the
// analyser. A word is the longest run of identifier characters; every other
// character is a punctuation token of its own. Strings, comments, inline
// directives ("{@ ... }") and optimizer hints ("--+", "/*+", "{+") are single
// tokens; one that the text ends inside is marked open.
#include <cstddef>
#include <string>
#include <string_view>

namespace vnt::ifxscan {

enum class TokenKind {
    Word,
    Punct,
    Blank,        // blanks, tabs, carriage returns
    Newline,      // one line feed
    SingleQuoted, // '...'
    DoubleQuoted, // "..."
    Comment,      // /* ... */ or { ... }
    LineComment,  // -- up to the line feed (excluded)
    Directive,    // {@ ... }
    Hint,         // --+ ..., /*+ ... */, {+ ... }
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool open = false; // the text ends inside it

    std::string_view Text(std::string_view text) const { return text.substr(begin, end - begin); }
    // Tokens a statement is not made of: blanks, line breaks and comments.
    bool IsSpace() const
    {
        return kind == TokenKind::Blank || kind == TokenKind::Newline || kind == TokenKind::Comment ||
               kind == TokenKind::LineComment;
    }
    bool IsPunct(std::string_view text, char c) const
    {
        return kind == TokenKind::Punct && text[begin] == c;
    }
};

bool IsWordChar(char c);
Token NextToken(std::string_view text, std::size_t pos);
// ASCII case-insensitive compare of a word with an upper-case keyword.
bool IsKeyword(std::string_view word, std::string_view keyword);
// The word upper-cased (a-z only).
std::string Upper(std::string_view word);

// One part of a qualified name (an owner, a name) as the server reads it: a
// part that is one quoted string stands for its text, its doubled quotes single
// (`quoted` set); anything else is the part as given.
struct NamePart {
    std::string text;
    bool quoted = false;
};
NamePart ReadNamePart(std::string_view part);

} // namespace vnt::ifxscan
