#pragma once
// The reading of SPL texts shared by the Informix instrumenter's way to the
// debug version and its way back: words, strings, comments, statements' ends
// and the header marker.
#include <cctype>
#include <string>
#include <string_view>

namespace vnt::ifxdebuglex {

inline constexpr std::string_view kWarning = " --#Warning!!! Do not remove or edit this source.";
inline constexpr std::string_view kMarker = "--#Warning!!!";

inline bool IsIdChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

inline std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char &c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

inline bool SameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && Upper(a) == Upper(b);
}

// Past one comment at p (none: p).
inline std::size_t SkipComment(std::string_view s, std::size_t p)
{
    if (p + 1 < s.size() && s[p] == '-' && s[p + 1] == '-') {
        while (p < s.size() && s[p] != '\n' && s[p] != '\r')
            ++p;
        return p;
    }
    if (p < s.size() && s[p] == '{') {
        const std::size_t e = s.find('}', p);
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    if (p + 1 < s.size() && s[p] == '/' && s[p + 1] == '*') {
        const std::size_t e = s.find("*/", p + 2);
        return e == std::string_view::npos ? s.size() : e + 2;
    }
    return p;
}

inline std::size_t SkipTrivia(std::string_view s, std::size_t p)
{
    for (;;) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n'))
            ++p;
        const std::size_t q = SkipComment(s, p);
        if (q == p)
            return p;
        p = q;
    }
}

// Past a quoted string starting at p (a doubled quote stays inside).
inline std::size_t SkipString(std::string_view s, std::size_t p)
{
    const char q = s[p++];
    while (p < s.size()) {
        if (s[p] == q) {
            if (p + 1 < s.size() && s[p + 1] == q) {
                p += 2;
                continue;
            }
            return p + 1;
        }
        ++p;
    }
    return p;
}

struct Tok {
    std::size_t pos = 0, end = 0;
    std::string up; // the word in upper case; empty for other tokens
    char ch = 0;    // the character of a one-character token
    bool Word(std::string_view w) const { return up == w; }
};

inline Tok NextTok(std::string_view s, std::size_t p)
{
    Tok t;
    p = SkipTrivia(s, p);
    t.pos = p;
    if (p >= s.size()) {
        t.end = p;
        return t;
    }
    if (IsIdChar(s[p])) {
        std::size_t e = p;
        while (e < s.size() && IsIdChar(s[e]))
            ++e;
        t.end = e;
        t.up = Upper(s.substr(p, e - p));
        return t;
    }
    if (s[p] == '"' || s[p] == '\'') {
        t.end = SkipString(s, p);
        t.ch = s[p];
        return t;
    }
    t.ch = s[p];
    t.end = p + 1;
    return t;
}

// Past the end of the line holding p, line break included.
inline std::size_t PastLine(std::string_view s, std::size_t p)
{
    while (p < s.size() && s[p] != '\n' && s[p] != '\r')
        ++p;
    if (p < s.size() && s[p] == '\r')
        ++p;
    if (p < s.size() && s[p] == '\n')
        ++p;
    return p;
}

// Past the ";" that ends a statement at depth 0 (or the end of the text).
inline std::size_t PutLine(std::string_view s, std::size_t p)
{
    int depth = 0;
    for (Tok t = NextTok(s, p); t.pos < s.size(); t = NextTok(s, t.end)) {
        if (t.ch == '(')
            ++depth;
        else if (t.ch == ')')
            --depth;
        else if (t.ch == ';' && depth <= 0)
            return t.end;
    }
    return s.size();
}

} // namespace vnt::ifxdebuglex
