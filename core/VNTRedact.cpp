#include "core/VNTRedact.h"

#include "core/VNTTools.h"

#include <algorithm>
#include <utility>
#include <vector>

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

std::size_t WordEnd(const std::string &s, std::size_t i)
{
    while (i < s.size() && IsIdent(s[i]))
        ++i;
    return i;
}

std::string Upper(const std::string &s, std::size_t b, std::size_t e)
{
    std::string w;
    if (s[b] == '`') {
        // A quoted name: its text, doubled backquotes made single.
        const std::size_t close = e > b + 1 && s[e - 1] == '`' ? e - 1 : e;
        for (std::size_t i = b + 1; i < close; ++i) {
            w += s[i];
            if (s[i] == '`' && i + 1 < close && s[i + 1] == '`')
                ++i;
        }
    } else {
        w = s.substr(b, e - b);
    }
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

enum class Tok { Word, Number, Literal, Ignorable, Other };

struct Token {
    Tok kind;
    std::size_t begin, end;
    std::size_t quote = 0; // a literal's opening quote, after its introducer
};

// An introducer names the form of the literal right after it: N'x', X'78', B'1'.
// A character set introducer (_utf8mb4 'x') may stand apart from its literal.
bool IsAdjacentIntroducer(const std::string &s, std::size_t b, std::size_t e)
{
    if (s[b] == '_')
        return e - b > 1;
    if (e - b != 1)
        return false;
    const char c = static_cast<char>(s[b] | 0x20);
    return c == 'n' || c == 'x' || c == 'b';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::vector<Token> Tokens(const std::string &s)
{
    std::vector<Token> out;
    const std::size_t n = s.size();
    bool inExecutable = false; // inside /*! ... */, whose text the server runs
    std::size_t i = 0;
    while (i < n) {
        const char c = s[i];
        std::size_t e = i + 1;
        Tok kind = Tok::Other;
        std::size_t quote = 0;
        if (static_cast<unsigned char>(c) <= 32) {
            while (e < n && static_cast<unsigned char>(s[e]) <= 32)
                ++e;
            kind = Tok::Ignorable;
        } else if (c == '\'' || c == '"') {
            e = LiteralEnd(s, i);
            kind = Tok::Literal;
            quote = i;
        } else if (c == '`') {
            e = LiteralEnd(s, i);
            kind = Tok::Word; // `PASSWORD`('x') calls the function all the same
        } else if ((c == '-' && i + 1 < n && s[i + 1] == '-') || c == '#') {
            const std::size_t nl = s.find('\n', i);
            e = nl == std::string::npos ? n : nl;
            kind = Tok::Ignorable;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            kind = Tok::Ignorable;
            std::size_t k = i + 2;
            if (k < n && (s[k] == 'M' || s[k] == 'm') && k + 1 < n && s[k + 1] == '!')
                ++k;
            if (k < n && s[k] == '!') {
                // Only the opener and its version number are a comment here.
                e = k + 1;
                while (e < n && IsDigit(s[e]))
                    ++e;
                inExecutable = true;
            } else {
                const std::size_t close = s.find("*/", i + 2);
                e = close == std::string::npos ? n : close + 2;
            }
        } else if (c == '*' && inExecutable && i + 1 < n && s[i + 1] == '/') {
            e = i + 2;
            kind = Tok::Ignorable;
            inExecutable = false;
        } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
            // 12, 1.5, 1e5, 0x70, 0b01: one token, a literal like a quoted one.
            while (e < n && (IsIdent(s[e]) || s[e] == '.'))
                ++e;
            kind = Tok::Number;
        } else if (IsIdent(c)) {
            e = WordEnd(s, i);
            kind = Tok::Word;
            if (e < n && (s[e] == '\'' || s[e] == '"') && IsAdjacentIntroducer(s, i, e)) {
                quote = e;
                e = LiteralEnd(s, e);
                kind = Tok::Literal;
            }
        }
        out.push_back({kind, i, e, quote});
        i = e;
    }
    return out;
}

bool EndsWith(const std::string &w, const char *tail)
{
    const std::string t = tail;
    return w.size() >= t.size() && w.compare(w.size() - t.size(), t.size(), t) == 0;
}

// Functions whose arguments carry a password or a key: every literal between
// their parentheses is a secret.
bool IsSecretFunction(const std::string &w)
{
    static const char *const kNames[] = {
        "PASSWORD",    "OLD_PASSWORD", "ENCRYPT",     "AES_ENCRYPT",    "AES_DECRYPT",
        "DES_ENCRYPT", "DES_DECRYPT",  "ENCODE",      "DECODE",         "ENCRYPT_AES",
        "ENCRYPT_TDES", "DECRYPT_CHAR", "DECRYPT_BINARY",
    };
    for (const char *name : kNames)
        if (w == name)
            return true;
    return EndsWith(w, "_PASSWORD");
}

std::vector<std::pair<std::size_t, std::size_t>> SecretSpans(const std::string &sql);

// A literal that holds a statement (PREPARE ... FROM '...', EXECUTE IMMEDIATE '...'):
// the secrets of that statement, as places in the literal's raw text [open, close).
void StatementLiteralSpans(const std::string &sql, std::size_t open, std::size_t close, char quote,
                           std::vector<std::pair<std::size_t, std::size_t>> &spans)
{
    std::string inner;
    std::vector<std::size_t> rawAt; // where each character of `inner` starts in `sql`
    for (std::size_t i = open; i < close; ++i) {
        rawAt.push_back(i);
        if (sql[i] == '\\' && i + 1 < close) {
            inner += sql[++i];
            continue;
        }
        if (sql[i] == quote && i + 1 < close && sql[i + 1] == quote)
            ++i;
        inner += sql[i];
    }
    rawAt.push_back(close);
    for (const auto &[b, e] : SecretSpans(inner))
        spans.emplace_back(rawAt[b], rawAt[e]);
}

// A connection string (CONNECTION='mysql://user:secret@host/db/t', or one with
// PWD=secret / PASSWORD=secret entries): the password's place in [open, close).
void ConnectionLiteralSpans(const std::string &sql, std::size_t open, std::size_t close,
                            std::vector<std::pair<std::size_t, std::size_t>> &spans)
{
    const std::size_t scheme = sql.find("://", open);
    if (scheme != std::string::npos && scheme < close) {
        const std::size_t from = scheme + 3;
        std::size_t slash = sql.find('/', from);
        if (slash == std::string::npos || slash > close)
            slash = close;
        const std::size_t at = sql.rfind('@', slash);
        if (at != std::string::npos && at >= from) {
            const std::size_t colon = sql.find(':', from);
            if (colon != std::string::npos && colon < at)
                spans.emplace_back(colon + 1, at);
        }
    }
    for (std::size_t i = open; i < close; ++i) {
        if (i != open && sql[i - 1] != ';' && sql[i - 1] != ' ')
            continue;
        std::size_t v = 0;
        if (StartsNoCase(sql, i, "pwd="))
            v = i + 4;
        else if (StartsNoCase(sql, i, "password="))
            v = i + 9;
        if (v == 0 || v > close)
            continue;
        std::size_t end = sql.find(';', v);
        if (end == std::string::npos || end > close)
            end = close;
        spans.emplace_back(v, end);
    }
}

// The parts of `sql` that are secrets: each literal's text between its quotes, or a
// bare word or number. A literal given in adjacent pieces ('a' 'b') is a secret in
// every piece; a character set introducer (_binary 'x') and comments may stand
// between a keyword and its value.
std::vector<std::pair<std::size_t, std::size_t>> SecretSpans(const std::string &sql)
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    const std::vector<Token> toks = Tokens(sql);
    // The next token that is not a blank or a comment.
    auto next = [&](std::size_t k) {
        ++k;
        while (k < toks.size() && toks[k].kind == Tok::Ignorable)
            ++k;
        return k;
    };
    auto isChar = [&](std::size_t k, char c) {
        return k < toks.size() && toks[k].kind == Tok::Other && sql[toks[k].begin] == c;
    };
    auto literalClose = [&](const Token &t) {
        const std::size_t open = t.quote + 1;
        std::size_t close = t.end;
        if (close > open && close - 1 > t.quote && sql[close - 1] == sql[t.quote])
            --close;
        return std::max(open, close);
    };
    auto maskLiteral = [&](const Token &t) { spans.emplace_back(t.quote + 1, literalClose(t)); };
    enum class Expect { None, Value, ValueOrWord, Statement, Connection };
    Expect expect = Expect::None;
    bool allowOpen = false;    // "(" may stand between the keyword and the value
    bool identified = false;   // within IDENTIFIED ...: BY, USING and AS give the value
    bool setPassword = false;  // SET PASSWORD [FOR account] = value
    bool prepare = false;      // PREPARE name FROM 'statement'
    bool statementStart = true;
    bool afterLiteral = false; // a secret literal may go on in an adjacent piece
    int secretDepth = 0;       // inside the parentheses of a secret-bearing function
    std::string prevWord;
    for (std::size_t k = 0; k < toks.size(); ++k) {
        const Token &t = toks[k];
        if (t.kind == Tok::Ignorable)
            continue;
        if (secretDepth > 0) {
            // Every literal and number of the arguments, also in nested calls.
            if (t.kind == Tok::Literal)
                maskLiteral(t);
            else if (t.kind == Tok::Number)
                spans.emplace_back(t.begin, t.end);
            else if (t.kind == Tok::Other && sql[t.begin] == '(')
                ++secretDepth;
            else if (t.kind == Tok::Other && sql[t.begin] == ')')
                --secretDepth;
            else if (t.kind == Tok::Other && sql[t.begin] == ';')
                secretDepth = 0;
            if (secretDepth == 0) {
                expect = Expect::None;
                afterLiteral = false;
                prevWord.clear();
            }
            continue;
        }
        if (t.kind == Tok::Literal && (expect == Expect::Statement || expect == Expect::Connection)) {
            if (expect == Expect::Statement)
                StatementLiteralSpans(sql, t.quote + 1, literalClose(t), sql[t.quote], spans);
            else
                ConnectionLiteralSpans(sql, t.quote + 1, literalClose(t), spans);
            expect = Expect::None;
            continue;
        }
        if (t.kind == Tok::Literal) {
            if (expect != Expect::None || afterLiteral) {
                maskLiteral(t);
                afterLiteral = true;
            }
            expect = Expect::None;
            continue;
        }
        if (t.kind == Tok::Number) {
            if (expect != Expect::None)
                spans.emplace_back(t.begin, t.end);
            expect = Expect::None;
            afterLiteral = false;
            continue;
        }
        if (t.kind == Tok::Word) {
            const std::string w = Upper(sql, t.begin, t.end);
            const std::size_t after = next(k);
            // A character set introducer keeps what the keyword expects for its literal.
            if (w[0] == '_' && w.size() > 1 && after < toks.size() &&
                (toks[after].kind == Tok::Literal || toks[after].kind == Tok::Number))
                continue;
            afterLiteral = false;
            if (IsSecretFunction(w) && isChar(after, '(')) {
                secretDepth = 1;
                k = after;
                continue;
            }
            if (expect == Expect::ValueOrWord && w != "PASSWORD") {
                spans.emplace_back(t.begin, t.end); // IDENTIFIED BY secret, without quotes
                expect = Expect::None;
                prevWord = w;
                continue;
            }
            expect = Expect::None;
            const bool first = statementStart;
            statementStart = false;
            if (first)
                prepare = w == "PREPARE";
            if ((prepare && w == "FROM") || (w == "IMMEDIATE" && prevWord == "EXECUTE")) {
                expect = Expect::Statement;
            } else if (w == "CONNECTION") {
                expect = Expect::Connection;
                allowOpen = false;
            } else if (w == "IDENTIFIED") {
                identified = true;
            } else if (identified && w == "BY") {
                expect = Expect::ValueOrWord;
                allowOpen = false;
            } else if ((identified && w == "AS") || w == "USING") {
                expect = Expect::Value;
                allowOpen = true;
            } else if (w == "PASSWORD" || EndsWith(w, "_PASSWORD")) {
                expect = Expect::Value;
                allowOpen = true;
                if (w == "PASSWORD" && prevWord == "SET")
                    setPassword = true;
            } else if (w == "REPLACE") {
                // ALTER USER ... REPLACE 'current password'; never the function REPLACE(...)
                expect = Expect::Value;
                allowOpen = false;
            }
            prevWord = w;
            continue;
        }
        afterLiteral = false;
        const char c = sql[t.begin];
        if (expect != Expect::None && !(c == '=' || (c == '(' && allowOpen)))
            expect = Expect::None;
        if (c == '=' && setPassword) {
            expect = Expect::Value;
            allowOpen = true;
            setPassword = false;
        }
        if (c == ';' || c == ',') {
            identified = false;
            setPassword = false;
        }
        if (c == ';') {
            statementStart = true;
            prepare = false;
        }
        prevWord.clear();
    }
    // Spans found inside a literal may meet others: in order, each once.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::size_t, std::size_t>> merged;
    for (const auto &sp : spans) {
        if (!merged.empty() && sp.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, sp.second);
        else
            merged.push_back(sp);
    }
    return merged;
}

} // namespace

// Every secret follows IDENTIFIED, PASSWORD (also as the end of a word such as
// MASTER_PASSWORD), USING or REPLACE, or stands in a call of a function that
// takes a password or key (each name holds PASSWORD, ENCRYPT, DECRYPT, ENCODE or
// DECODE); a text without any of them (nearly every logged line) needs no redaction.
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
        case 'r':
            if (StartsNoCase(s, i, "replace"))
                return true;
            break;
        case 'c':
            if (StartsNoCase(s, i, "connection"))
                return true;
            break;
        case 'e':
            if (StartsNoCase(s, i, "encrypt") || StartsNoCase(s, i, "encode"))
                return true;
            break;
        case 'd':
            if (StartsNoCase(s, i, "decrypt") || StartsNoCase(s, i, "decode"))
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
    const auto spans = SecretSpans(sql);
    if (spans.empty())
        return sql;
    std::string out;
    out.reserve(sql.size());
    std::size_t at = 0;
    for (const auto &[b, e] : spans) {
        out.append(sql, at, b - at);
        out += "***";
        at = e;
    }
    out.append(sql, at, std::string::npos);
    return out;
}

std::string RedactSqlMessage(const std::string &message, const std::string &sql)
{
    const std::vector<std::pair<std::size_t, std::size_t>> spans =
        SqlMayHoldSecret(sql) ? SecretSpans(sql) : std::vector<std::pair<std::size_t, std::size_t>>{};
    if (spans.empty())
        return RedactSql(message);
    std::string text = message;
    // The server quotes the statement from where it stopped reading, cut short at
    // some length: mask what lies in a secret, even a secret cut in two.
    const std::size_t near = text.find("near '");
    if (near != std::string::npos) {
        const std::size_t from = near + 6;
        std::size_t to = text.rfind("' at line");
        if (to == std::string::npos || to < from)
            to = text.size();
        std::string quoted = text.substr(from, to - from);
        std::size_t pos = std::string::npos;
        while (!quoted.empty() && (pos = sql.find(quoted)) == std::string::npos)
            quoted.pop_back();
        if (pos != std::string::npos) {
            std::string masked;
            std::size_t k = pos;
            const std::size_t end = pos + quoted.size();
            for (const auto &[b, e] : spans) {
                if (e <= k || b >= end)
                    continue;
                const std::size_t mb = std::max(b, k);
                masked.append(sql, k, mb - k);
                masked += "***";
                k = std::min(e, end);
            }
            masked.append(sql, k, end - k);
            text.replace(from, quoted.size(), masked);
        }
    }
    // Anywhere else the message repeats a secret whole.
    for (const auto &[b, e] : spans) {
        const std::string secret = sql.substr(b, e - b);
        if (secret.empty() || secret == "***")
            continue;
        for (std::size_t p = 0; (p = text.find(secret, p)) != std::string::npos; p += 3)
            text.replace(p, secret.size(), "***");
    }
    return RedactSql(text);
}

} // namespace vnt
