// Tokens and the batch splitter of the translator: how an Informix text is
// read into words, literals and punctuation, and cut into statements.
#include "ifx_translate.h"

#include "ifx_syscat.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace vntifx {

namespace {
constexpr int kTokenSyntaxErr = -201;
} // namespace

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which bytes from 0x80 up would be where char is signed.
std::string Lower(const std::string &s)
{
    std::string out = s;
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Compares without regard to case, and only names and punctuation can match. The string 'FROM' or
// a delimited "from" is therefore not taken for the keyword, so callers can test for keywords
// without checking the kind first.
bool Token::Is(const char *word) const
{
    if ((kind != Ident && kind != Punct) || delimited) return false;
    return strcasecmp(text.c_str(), word) == 0;
}

// Doubles each single quote inside the text, so O'Brien becomes 'O''Brien' and reads back as one
// literal.
std::string QuoteLiteral(const std::string &s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "''";
        else out += c;
    }
    out += '\'';
    return out;
}

// The same scheme for identifiers, with double quotes: a"b becomes "a""b".
std::string QuoteName(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + '"';
}

// ------------------------------------------------------------------ tokens

namespace {

// The numbers of an IN list from which it is read as one piece.
constexpr size_t kListRun = 64;

// At `i`, the first number of a list after "IN (": the end of the last number
// of [-]n, [-]n, ... ) of at least 64 plain whole numbers, their text without
// blanks in `text`; else 0.
size_t NumberListAt(std::string_view sql, size_t i, std::string &text)
{
    const size_t n = sql.size();
    auto blank = [&](size_t k) { return k < n && std::isspace(static_cast<unsigned char>(sql[k])); };
    text.clear();
    size_t count = 0, last = 0;
    while (i < n) {
        const size_t start = i;
        if (sql[i] == '-') {
            // Blanks between the sign and its digits are skipped, so "- 5" goes into the text as
            // "-5".
            ++i;
            while (blank(i)) ++i;
        }
        const size_t digits = i;
        while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
        // Gives up on anything but a plain whole number: no digits at all, or digits that run on
        // into a letter, a dot, an underscore or a byte from 0x80 up. 1.5, 1e3 and 12ab all end
        // here, and the caller then reads the list token by token.
        if (i == digits || (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '.' ||
                                      sql[i] == '_' || static_cast<unsigned char>(sql[i]) >= 0x80)))
            return 0;
        if (count > 0) text += ',';
        if (sql[start] == '-') text += '-';
        text.append(sql.substr(digits, i - digits));
        ++count;
        // Taken before the trailing blanks are skipped, so the token made of the list ends at its
        // last digit.
        last = i;
        while (blank(i)) ++i;
        // A list of 63 numbers or fewer gives 0 even when it is well formed; it then goes through
        // the ordinary token path.
        if (i < n && sql[i] == ')') return count >= kListRun ? last : 0;
        if (i >= n || sql[i] != ',') return 0;
        ++i;
        while (blank(i)) ++i;
    }
    return 0;
}

} // namespace

// Finds the ")" that closes a long number list whose first token is at i, or returns 0. It knows
// both forms Tokenize can produce: one Number token with commas in it, or separate tokens. With
// "IN" at 0 and 64 separate unsigned numbers from 2, the numbers and their 63 commas fill 2 to 128
// and the result is 129. The index i must lie inside t.
size_t NumberListEnd(const std::vector<Token> &t, size_t i, size_t to)
{
    if (i < 2 || (t[i].kind != Token::Number && t[i].kind != Token::Punct) || t[i - 1].kind != Token::Punct ||
        t[i - 1].text != "(" || !t[i - 2].Is("IN"))
        return 0;
    // read as one token already
    if (t[i].kind == Token::Number && t[i].text.find(',') != std::string::npos)
        return i + 1 < to && t[i + 1].Is(")") ? i + 1 : 0;
    size_t k = i, count = 0;
    while (k < to) {
        // Tokenize keeps a minus sign as a token of its own, so it is stepped over here and not
        // counted.
        if (t[k].Is("-")) ++k;
        if (k >= to || t[k].kind != Token::Number) return 0;
        ++count;
        if (++k < to && t[k].Is(")")) return count >= kListRun ? k : 0;
        if (k >= to || !t[k].Is(",")) return 0;
        ++k;
    }
    return 0;
}

// Tells by the first word alone whether the text is a SELECT, INSERT, UPDATE or DELETE. Only
// blanks are skipped before that word, so a text that starts with a comment gives false. The
// length test comes first to keep strncasecmp within the view.
bool RowStatementText(std::string_view sql)
{
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    size_t j = i;
    while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
    const std::string_view word = sql.substr(i, j - i);
    for (const char *w : {"SELECT", "INSERT", "UPDATE", "DELETE"})
        if (word.size() == 6 && strncasecmp(word.data(), w, 6) == 0) return true;
    return false;
}

// Cuts the text into tokens whose pos and len are byte ranges of sql, while text holds the value
// read. Blanks and comments leave no token. On failure errPos is the offset of the opening
// character that has no partner, and out holds what was read up to there; on success errPos is
// left untouched.
int Tokenize(std::string_view sql, std::vector<Token> &out, size_t &errPos, bool numberLists)
{
    out.clear();
    // about one token in four characters: a long statement grows its list seldom
    if (sql.size() > 4096 && !numberLists) out.reserve(sql.size() / 4);
    size_t i = 0, n = sql.size();
    const bool delimitedNames = DelimitedNames();
    std::string list;
    while (i < n) {
        // Tried only directly after "IN (", and only where a digit or a minus follows. When
        // NumberListAt declines, the same position goes on through the normal cases below.
        if (numberLists && out.size() >= 2 && out.back().Is("(") && out[out.size() - 2].Is("IN") &&
            (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '-')) {
            if (const size_t end = NumberListAt(sql, i, list)) {
                Token t;
                t.kind = Token::Number;
                t.pos = i;
                t.len = end - i;
                t.text = std::move(list);
                // The string was moved from, so it gets a defined empty value before the next list
                // uses it.
                list = std::string();
                out.push_back(std::move(t));
                i = end;
                continue;
            }
        }
        char c = sql[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
            continue;
        }
        if (c == '{') {
            // Brace comments do not nest: the first "}" ends the comment.
            size_t e = sql.find('}', i);
            if (e == std::string_view::npos) { errPos = i; return kTokenSyntaxErr; }
            i = e + 1;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t e = sql.find("*/", i + 2);
            if (e == std::string_view::npos) { errPos = i; return kTokenSyntaxErr; }
            i = e + 2;
            continue;
        }
        Token t;
        t.pos = i;
        if (c == '\'' || c == '"') {
            char q = c;
            std::string text;
            size_t j = i + 1;
            bool closed = false;
            while (j < n) {
                if (sql[j] == q) {
                    // A doubled quote stands for one quote character in the text: 'it''s' gives
                    // it's, with a len of 7 and a text of 4 characters.
                    if (j + 1 < n && sql[j + 1] == q) { text += q; j += 2; continue; }
                    closed = true;
                    ++j;
                    break;
                }
                text += sql[j++];
            }
            if (!closed) { errPos = i; return kTokenSyntaxErr; }
            // Double quotes make a name only when delimited names are on; otherwise "abc" is a
            // string like 'abc'. The quote character is kept in the token either way.
            t.delimited = q == '"' && delimitedNames;
            t.kind = t.delimited ? Token::Ident : Token::String;
            t.text = text;
            t.quote = q;
            t.len = j - i;
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            if (j < n && sql[j] == '.') { ++j; while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j; }
            // The exponent is taken only if a digit follows it, with or without a sign. 1.5e-3 is
            // one number, while 1e becomes the number 1 followed by the name e.
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) {
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
                }
            }
            t.kind = Token::Number;
            t.text.assign(sql.substr(i, j - i));
            t.len = j - i;
            i = j;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (static_cast<unsigned char>(c) >= 0x80)) {
            size_t j = i;
            // "$" may stand inside a name but does not start one. Bytes from 0x80 up count as
            // letters, so multibyte names stay whole.
            while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_' || sql[j] == '$' ||
                             static_cast<unsigned char>(sql[j]) >= 0x80))
                ++j;
            t.kind = Token::Ident;
            t.text.assign(sql.substr(i, j - i));
            t.len = j - i;
            i = j;
        } else if (c == '?') {
            t.kind = Token::Param;
            t.text = "?";
            t.len = 1;
            ++i;
        } else {
            static const char *two[] = {"<=", ">=", "<>", "!=", "||", "::", "=="};
            t.kind = Token::Punct;
            t.len = 1;
            // A two-character operator wins over its first character, so "a<=b" gives "<=" and not
            // "<" and "=".
            for (const char *op : two)
                if (i + 1 < n && sql[i] == op[0] && sql[i + 1] == op[1]) t.len = 2;
            t.text.assign(sql.substr(i, t.len));
            i += t.len;
        }
        out.push_back(std::move(t));
    }
    return 0;
}

// Hands each piece between top-level semicolons to visit, in order, and stops as soon as visit
// returns false. The span is reused for the next piece, so a visitor that wants to keep it must
// copy it.
void SplitBatch(const std::string &sql, const std::function<bool(const StatementSpan &)> &visit)
{
    size_t start = 0, i = 0, n = sql.size();
    // A routine's body holds ";": its piece runs on to END PROCEDURE / END
    // FUNCTION. Each stretch between two ";" is read once (they hold whole
    // strings and comments), so a long routine costs no more than its length.
    enum class Routine { Unknown, No, Open, Ended } routine = Routine::Unknown;
    size_t stretch = 0;
    // One piece at a time in buffers that keep their memory: a batch of many
    // statements neither holds all their tokens at once nor allocates per piece.
    StatementSpan span;
    std::vector<Token> &toks = span.tokens; // of the last stretch read
    size_t toksFrom = std::string::npos, toksTo = 0;
    bool go = true;
    auto insideRoutine = [&](size_t end) {
        size_t err = 0;
        toksFrom = std::string::npos;
        if (Tokenize(std::string_view(sql).substr(stretch, end - stretch), toks, err) != 0) return false;
        toksFrom = stretch;
        toksTo = end;
        stretch = end + 1;
        // The first stretch of a piece alone decides whether it is a routine. The end is tested on
        // the same stretch too, so a routine without a ";" in its body closes at its first
        // semicolon.
        if (routine == Routine::Unknown) routine = RoutineHead(toks) ? Routine::Open : Routine::No;
        if (routine == Routine::Open && RoutineEnd(toks)) routine = Routine::Ended;
        return routine == Routine::Open;
    };
    auto push = [&](size_t end) {
        // Reusing the tokens is right only if the stretch began where the piece begins, since
        // their positions count from there. A routine of several stretches, or a last piece
        // without ";", is tokenized again as a whole.
        const bool read = toksFrom == start && toksTo == end; // the piece was one stretch: its tokens are read
        toksFrom = std::string::npos;
        span.text.assign(sql, start, end - start);
        span.offset = start;
        size_t err = 0;
        // A piece that cannot be read is still visited, without tokens and with tokenized false,
        // so that the caller can deal with it in its turn.
        if (!read && Tokenize(span.text, toks, err) != 0) {
            toks.clear();
            span.tokenized = false;
            go = visit(span);
            return;
        }
        // keep pieces that hold something besides blanks and comments
        span.tokenized = true;
        if (!toks.empty()) go = visit(span);
    };
    while (go && i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            // For an unclosed quote j equals n, so i passes the end, the loop stops and the rest
            // goes out as the last piece.
            i = j + 1;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '{') {
            size_t e = sql.find('}', i);
            i = e == std::string::npos ? n : e + 1;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t e = sql.find("*/", i + 2);
            i = e == std::string::npos ? n : e + 2;
        } else if (c == ';' && insideRoutine(i)) {
            ++i;
        } else if (c == ';') {
            push(i);
            start = stretch = ++i;
            routine = Routine::Unknown;
        } else {
            ++i;
        }
    }
    // The rest after the last semicolon. A text that ends in ";" has start equal to n here and
    // gives no further piece.
    if (go && start < n) push(n);
}

// Collects copies of the spans, tokens included, since the visiting form overwrites its span for
// each piece.
std::vector<StatementSpan> SplitBatch(const std::string &sql)
{
    std::vector<StatementSpan> out;
    SplitBatch(sql, [&](const StatementSpan &span) {
        out.push_back(span);
        return true;
    });
    return out;
}

} // namespace vntifx
