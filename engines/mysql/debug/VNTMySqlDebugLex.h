#pragma once
// The reading of routine texts shared by the MySQL instrumenter's way to the
// debug version and its way back: tokens, blanks and comments, the SQL mode's
// quoting rules and the header marker's lines.
#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vnt::mysqldebuglex {

inline constexpr const char *kProcCRLF = "\r\n";
inline constexpr const char *kMarker1 = "-- Warning! Do not remove or edit this source.";
inline constexpr const char *kMarker2 = "-- Debug version";
// The marker opened a new line after BEGIN: the recovery drops that line end too.
inline constexpr const char *kMarker2Split = "-- Debug version, line split";

inline bool wordChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

inline std::string upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

inline bool procStartsWithNoCase(std::string_view t, std::size_t p, std::string_view w)
{
    if (p + w.size() > t.size())
        return false;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(t[p + i])) != std::toupper(static_cast<unsigned char>(w[i])))
            return false;
    return true;
}

inline bool procSameNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && procStartsWithNoCase(a, 0, b); }

inline std::string procTrim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

// One token of a routine text: a word, a quoted name, a string or one other character.
struct Tok {
    std::size_t b = 0, e = 0;
    char k = 0; // 'w' word, 'q' quoted name, 's' string, 'p' other, 0 end of text
};

// Passes blanks, line ends and comments. The openers of version comments ("/*!",
// "#!", "--!" with their digits) are passed and what follows is read as code.
inline std::size_t skipSpace(std::string_view t, std::size_t p)
{
    const std::size_t n = t.size();
    auto digits = [&](std::size_t q) {
        while (q < n && std::isdigit(static_cast<unsigned char>(t[q])))
            ++q;
        return q;
    };
    while (p < n) {
        const char c = t[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
        } else if (c == '#') {
            if (p + 1 < n && t[p + 1] == '!') {
                p = digits(p + 2);
            } else {
                const std::size_t e = t.find('\n', p);
                p = e == std::string_view::npos ? n : e;
            }
        } else if (c == '-' && p + 1 < n && t[p + 1] == '-') {
            if (p + 2 < n && t[p + 2] == '!') {
                p = digits(p + 3);
            } else if (p + 2 >= n || t[p + 2] == ' ' || t[p + 2] == '\t' || t[p + 2] == '\r' || t[p + 2] == '\n') {
                const std::size_t e = t.find('\n', p);
                p = e == std::string_view::npos ? n : e;
            } else {
                return p;
            }
        } else if (c == '/' && p + 1 < n && t[p + 1] == '*') {
            if (p + 2 < n && t[p + 2] == '!') {
                p = digits(p + 3);
            } else if (p + 3 < n && t[p + 2] == 'M' && t[p + 3] == '!') {
                p = digits(p + 4);
            } else {
                const std::size_t e = t.find("*/", p + 2);
                p = e == std::string_view::npos ? n : e + 2;
            }
        } else {
            return p;
        }
    }
    return n;
}

// How the routine's SQL mode reads its text: backslashes in strings, double quotes.
struct LexMode {
    bool noBackslashEscapes = false;
    bool ansiQuotes = false;
};

// The token at p (p stands on its first character). Strings take doubled quotes
// and, unless the mode says otherwise, backslash escapes; double quotes enclose a
// name under ANSI_QUOTES. An unterminated string ends at the end of the text.
inline Tok tokenAt(std::string_view t, std::size_t p, const LexMode &mode)
{
    const std::size_t n = t.size();
    Tok k;
    k.b = p;
    if (p >= n) {
        k.e = n;
        return k;
    }
    const char c = t[p];
    if (c == '\'' || c == '"' || c == '`') {
        std::size_t q = p + 1;
        while (q < n) {
            if (c != '`' && t[q] == '\\' && !mode.noBackslashEscapes && !(c == '"' && mode.ansiQuotes)) {
                q += 2;
                continue;
            }
            if (t[q] == c) {
                if (q + 1 < n && t[q + 1] == c) {
                    q += 2;
                    continue;
                }
                break;
            }
            ++q;
        }
        k.e = std::min(q + 1, n);
        k.k = c == '`' || (c == '"' && mode.ansiQuotes) ? 'q' : 's';
        return k;
    }
    if (wordChar(c)) {
        std::size_t q = p;
        while (q < n && wordChar(t[q]))
            ++q;
        k.e = q;
        k.k = 'w';
        return k;
    }
    k.e = p + 1;
    k.k = 'p';
    return k;
}

// The first line end between p and q (blanks and comments only) that stands
// outside a comment, or npos.
inline std::size_t lineEndOutsideComments(std::string_view t, std::size_t p, std::size_t q)
{
    for (std::size_t r = p; r < q;) {
        const char c = t[r];
        if (c == '\n')
            return r;
        const bool versioned = (r + 2 < t.size() && t[r + 2] == '!') ||
                               (c == '/' && r + 3 < t.size() && t[r + 2] == 'M' && t[r + 3] == '!');
        if ((c == '#' && !(r + 1 < t.size() && t[r + 1] == '!')) ||
            (c == '-' && r + 1 < t.size() && t[r + 1] == '-' && !versioned)) {
            r = t.find('\n', r);
            if (r == std::string_view::npos || r >= q)
                return std::string_view::npos;
        } else if (c == '/' && r + 1 < t.size() && t[r + 1] == '*' && !versioned) {
            const std::size_t e = t.find("*/", r + 2);
            r = e == std::string_view::npos ? q : e + 2;
        } else {
            ++r;
        }
    }
    return std::string_view::npos;
}

inline Tok next(std::string_view t, std::size_t p, const LexMode &mode) { return tokenAt(t, skipSpace(t, p), mode); }

inline bool isWord(std::string_view t, const Tok &k, std::string_view w)
{
    return k.k == 'w' && procSameNoCase(t.substr(k.b, k.e - k.b), w);
}

inline bool isPunct(std::string_view t, const Tok &k, char c) { return k.k == 'p' && t[k.b] == c; }

inline std::string unquote(std::string_view t, const Tok &k)
{
    std::string_view s = t.substr(k.b, k.e - k.b);
    if (k.k != 'q' || s.size() < 2)
        return std::string(s);
    const char quote = s[0];
    std::string r;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        r += s[i];
        if (s[i] == quote && i + 1 < s.size() - 1 && s[i + 1] == quote)
            ++i;
    }
    return r;
}

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TooLarge : public std::runtime_error {
public:
    TooLarge() : std::runtime_error("too large") {}
};

} // namespace vnt::mysqldebuglex
