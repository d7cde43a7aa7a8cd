#include "core/VNTRedact.h"

#include "core/VNTTools.h"

namespace vnt {

namespace {

bool IsIdent(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// End of the literal that starts at `i` (the quote), past its closing quote.
std::size_t LiteralEnd(const std::string &s, std::size_t i)
{
    const char q = s[i];
    std::size_t j = i + 1;
    while (j < s.size()) {
        if (s[j] == '\\' && q != '`') {
            j += 2;
            continue;
        }
        if (s[j] == q) {
            if (j + 1 < s.size() && s[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1;
        }
        ++j;
    }
    return s.size();
}

std::size_t SkipBlanks(const std::string &s, std::size_t i)
{
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32)
        ++i;
    return i;
}

std::size_t WordEnd(const std::string &s, std::size_t i)
{
    while (i < s.size() && IsIdent(s[i]))
        ++i;
    return i;
}

std::string Word(const std::string &s, std::size_t i)
{
    std::string w = s.substr(i, WordEnd(s, i) - i);
    for (char &c : w)
        c = UpCaseA(c);
    return w;
}

// Whether `at` starts `word` (lower case) regardless of case.
bool StartsNoCase(std::string_view s, std::size_t at, const char *word)
{
    for (std::size_t k = 0; word[k]; ++k, ++at)
        if (at >= s.size() || (s[at] | 0x20) != word[k])
            return false;
    return true;
}

} // namespace

// Every secret follows IDENTIFIED, PASSWORD or USING; a text without any of them
// (nearly every logged line) needs no redaction.
bool SqlMayHoldSecret(std::string_view s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        switch (s[i] | 0x20) {
        case 'i':
            if (StartsNoCase(s, i, "identified"))
                return true;
            break;
        case 'p':
            if (StartsNoCase(s, i, "password"))
                return true;
            break;
        case 'u':
            if (StartsNoCase(s, i, "using"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

std::string RedactSql(const std::string &sql)
{
    if (!SqlMayHoldSecret(sql))
        return sql;
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    // Set after a keyword: the next literal (after blanks, "=" or "(") is a secret.
    bool secretNext = false, bareToo = false;
    // SET PASSWORD [FOR user] = 'secret'
    bool setPassword = false;
    std::string prevWord;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t e = LiteralEnd(sql, i);
            if (secretNext) {
                out += c;
                out += "***";
                if (e - i >= 2 && sql[e - 1] == c)
                    out += c;
            } else {
                out.append(sql, i, e - i);
            }
            secretNext = bareToo = false;
            i = e;
            continue;
        }
        if (c == '`') {
            const std::size_t e = LiteralEnd(sql, i);
            out.append(sql, i, e - i);
            secretNext = bareToo = false;
            i = e;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const std::size_t e = sql.find('\n', i);
            const std::size_t stop = e == std::string::npos ? n : e;
            out.append(sql, i, stop - i);
            i = stop;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t e = sql.find("*/", i + 2);
            const std::size_t stop = e == std::string::npos ? n : e + 2;
            out.append(sql, i, stop - i);
            i = stop;
            continue;
        }
        if (IsIdent(c) && (i == 0 || !IsIdent(sql[i - 1]))) {
            const std::string w = Word(sql, i);
            const std::size_t e = WordEnd(sql, i);
            if (secretNext && bareToo && w != "PASSWORD") {
                out += "***"; // IDENTIFIED BY secret, without quotes
                secretNext = bareToo = false;
                i = e;
                continue;
            }
            out.append(sql, i, e - i);
            i = e;
            if (w == "PASSWORD" && prevWord == "SET")
                setPassword = true;
            prevWord = w;
            if (w == "IDENTIFIED") {
                const std::size_t b = SkipBlanks(sql, i);
                if (Word(sql, b) == "BY") {
                    const std::size_t be = WordEnd(sql, b);
                    out.append(sql, i, be - i);
                    i = be;
                    secretNext = bareToo = true;
                }
            } else if (w == "PASSWORD" || w == "USING") {
                secretNext = true;
                bareToo = false;
            } else {
                secretNext = bareToo = false;
            }
            continue;
        }
        if (secretNext && !(static_cast<unsigned char>(c) <= 32 || c == '=' || c == '('))
            secretNext = bareToo = false;
        if (c == '=' && setPassword) {
            secretNext = true;
            setPassword = false;
        }
        if (c == ';')
            setPassword = false;
        out += c;
        ++i;
    }
    return out;
}

} // namespace vnt
