// Column types: the type clauses of CREATE / ALTER TABLE, their SQLite
// declarations and checks, and literals converted for the column they go to.
#include "ifx_translate_impl.h"

#include "ifx_values.h"
#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

namespace vntifx {

using namespace xlate;

namespace xlate {

// Turns Informix column types into their SQLite form and fits literals to them. ParseColumnType
// reads a type clause from the token list into a ColumnDef, and the later functions work from its
// coltype and collength: SqliteColumnDecl gives the declared type, SqliteValueCheck a CHECK for
// numeric columns, and ConvertLiteral the SQL text of a literal. CheckStoredNumber holds the range
// rules ConvertLiteral applies to numbers. The meaning of collength depends on the type (bytes,
// packed precision and scale, or a qualifier), so coltype must be looked at first.
std::string Upper(const std::string &s)
{
    std::string out = s;
    // toupper is undefined for negative values, so a char above 127 has to go through unsigned
    // char first.
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// False past the end of the list, so the parsers can look ahead without testing the size
// themselves.
bool IsWord(const std::vector<Token> &t, size_t i, const char *w) { return i < t.size() && t[i].Is(w); }

namespace {

// Takes a minus sign as a token of its own. On failure i may already stand behind that sign, which
// is why ReadArgs passes a copy of its position.
bool ReadInt(const std::vector<Token> &t, size_t &i, int &v)
{
    bool neg = false;
    if (i < t.size() && t[i].kind == Token::Punct && t[i].text == "-") { neg = true; ++i; }
    if (i >= t.size() || t[i].kind != Token::Number) return false;
    try { v = std::stoi(t[i].text); } catch (...) { return false; }
    if (neg) v = -v;
    ++i;
    return true;
}

// "(" n [, m] ")"; returns how many numbers were read (0 when no "(").
int ReadArgs(const std::vector<Token> &t, size_t &i, int &a, int &b)
{
    // Without a parenthesis neither i nor the numbers are touched. A list that opens but is
    // malformed gives -1, also with i unmoved, so callers can tell "no arguments" from "bad
    // arguments".
    if (!IsWord(t, i, "(")) return 0;
    size_t j = i + 1;
    if (!ReadInt(t, j, a)) return -1;
    int count = 1;
    if (IsWord(t, j, ",")) {
        ++j;
        if (!ReadInt(t, j, b)) return -1;
        count = 2;
    }
    if (!IsWord(t, j, ")")) return -1;
    i = j + 1;
    return count;
}

// Reads a qualifier "UNIT[(n)] [TO UNIT[(n)]]" starting at i.
} // namespace

// Gathers the qualifier's tokens into one text, such as "YEAR TO FRACTION(3)", and leaves its
// encoding to ParseQualifier. The position moves on only when that succeeds; otherwise i still
// points at the first unit.
std::optional<int> ReadQualifier(const std::vector<Token> &t, size_t &i, bool interval)
{
    static const char *units[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION"};
    auto isUnit = [&](size_t k) {
        for (const char *u : units) if (IsWord(t, k, u)) return true;
        return false;
    };
    if (!isUnit(i)) return std::nullopt;
    std::string text;
    size_t j = i;
    auto takeUnit = [&]() {
        text += t[j].text;
        ++j;
        if (IsWord(t, j, "(") && j + 2 < t.size() && t[j + 1].kind == Token::Number && IsWord(t, j + 2, ")")) {
            text += "(" + t[j + 1].text + ")";
            j += 3;
        }
    };
    takeUnit();
    // TO is taken only when a unit follows it; otherwise it stays in the list for the caller.
    if (IsWord(t, j, "TO") && isUnit(j + 1)) {
        text += " TO ";
        ++j;
        takeUnit();
    }
    auto q = ParseQualifier(text, interval);
    if (q) i = j;
    return q;
}

} // namespace xlate

// Reads the type at i and leaves i behind it, returning 0 or kSyntaxErr. After an error i and c
// may be partly changed, so neither should be used further.
int ParseColumnType(const std::vector<Token> &t, size_t &i, ColumnDef &c)
{
    if (i >= t.size() || t[i].kind != Token::Ident) return kSyntaxErr;
    std::string w = Upper(t[i].text);
    ++i;
    int a = 0, b = 0;
    // Cleared first because only LVARCHAR, BOOLEAN, BLOB and CLOB set an extended id; a reused
    // ColumnDef would otherwise keep an old one.
    c.xid = 0;
    auto args = [&]() { return ReadArgs(t, i, a, b); };
    if (w == "CHAR" || w == "CHARACTER" || w == "NCHAR") {
        if (w == "CHARACTER" && IsWord(t, i, "VARYING")) {
            ++i;
            int n = args();
            if (n <= 0) return kSyntaxErr;
            c.coltype = SQLVCHAR;
            c.collength = (n == 2 ? b : 0) * 256 + a;
            return 0;
        }
        int n = args();
        if (n < 0) return kSyntaxErr;
        c.coltype = w == "NCHAR" ? SQLNCHAR : SQLCHAR;
        c.collength = n > 0 ? a : 1;
        if (c.collength < 1) return kSyntaxErr;
        return 0;
    }
    if (w == "VARCHAR" || w == "NVARCHAR") {
        int n = args();
        if (n <= 0 || a < 1 || a > 255 || (n == 2 && (b < 0 || b > a))) return kSyntaxErr;
        c.coltype = w == "VARCHAR" ? SQLVCHAR : SQLNVCHAR;
        // The minimum size goes in the high byte and the maximum in the low byte: VARCHAR(20,5)
        // gives 5 * 256 + 20 = 1300. The limit of 255 keeps the maximum within its byte.
        c.collength = (n == 2 ? b : 0) * 256 + a;
        return 0;
    }
    if (w == "LVARCHAR") {
        int n = args();
        if (n < 0) return kSyntaxErr;
        c.coltype = SQLLVARCHAR;
        c.xid = XID_LVARCHAR;
        c.collength = n > 0 ? a : 2048;
        return 0;
    }
    if (w == "SMALLINT") { c.coltype = SQLSMINT; c.collength = 2; return 0; }
    if (w == "INTEGER" || w == "INT") { c.coltype = SQLINT; c.collength = 4; return 0; }
    if (w == "INT8") { c.coltype = SQLINT8; c.collength = 10; return 0; }
    if (w == "BIGINT") { c.coltype = SQLINFXBIGINT; c.collength = 8; return 0; }
    if (w == "SERIAL" || w == "SERIAL8" || w == "BIGSERIAL") {
        // the start: 1 up to the largest value of the type (SERIAL8 beyond INTEGER)
        const bool big = w != "SERIAL";
        int64_t start = 1;
        if (IsWord(t, i, "(")) {
            const size_t j = i + 1;
            if (j >= t.size() || t[j].kind != Token::Number || !IsWord(t, j + 1, ")")) return kSyntaxErr;
            size_t used = 0;
            try { start = std::stoll(t[j].text, &used); } catch (...) { return kSyntaxErr; }
            // stoll stops at the first character it can't use, so comparing `used` with the
            // token's length rejects a start such as 1.5. A number too large for 64 bits throws
            // and ends as a syntax error too.
            if (used != t[j].text.size() || start < 1 || (!big && start > 2147483647LL)) return kSyntaxErr;
            i = j + 2;
        }
        c.coltype = w == "SERIAL" ? SQLSERIAL : w == "SERIAL8" ? SQLSERIAL8 : SQLBIGSERIAL;
        c.collength = w == "SERIAL" ? 4 : w == "SERIAL8" ? 10 : 8;
        c.serialStart = start;
        return 0;
    }
    if (w == "FLOAT" || w == "DOUBLE") {
        if (w == "DOUBLE" && IsWord(t, i, "PRECISION")) ++i;
        // A precision in parentheses is accepted and dropped; the column is an 8-byte float either
        // way.
        if (args() < 0) return kSyntaxErr;
        c.coltype = SQLFLOAT;
        c.collength = 8;
        return 0;
    }
    if (w == "SMALLFLOAT" || w == "REAL") { c.coltype = SQLSMFLOAT; c.collength = 4; return 0; }
    if (w == "DECIMAL" || w == "DEC" || w == "NUMERIC" || w == "MONEY") {
        int n = args();
        if (n < 0) return kSyntaxErr;
        bool money = w == "MONEY";
        int p = n > 0 ? a : 16;
        // Scale 255 marks a floating decimal. DECIMAL(8) gets it, while NUMERIC(8) gets scale 0
        // and MONEY without a scale gets 2.
        int s = n == 2 ? b : (money ? 2 : (n == 1 && w == "NUMERIC" ? 0 : 255));
        if (!money && n == 1 && w != "NUMERIC") s = 255;
        if (p < 1 || p > 32 || (s != 255 && (s < 0 || s > p))) return kSyntaxErr;
        c.coltype = money ? SQLMONEY : SQLDECIMAL;
        // Precision in the high byte, scale in the low one: DECIMAL(8,2) is 8 * 256 + 2 = 2050,
        // and a plain DECIMAL is 16 * 256 + 255 = 4351.
        c.collength = p * 256 + s;
        return 0;
    }
    if (w == "DATE") { c.coltype = SQLDATE; c.collength = 4; return 0; }
    if (w == "DATETIME" || w == "INTERVAL") {
        bool interval = w == "INTERVAL";
        auto q = ReadQualifier(t, i, interval);
        if (!q) return kSyntaxErr;
        c.coltype = interval ? SQLINTERVAL : SQLDTIME;
        c.collength = *q;
        return 0;
    }
    if (w == "BYTE" || w == "TEXT") {
        c.coltype = w == "BYTE" ? SQLBYTES : SQLTEXT;
        c.collength = 56;
        if (IsWord(t, i, "IN")) i += 2; // blobspace or TABLE
        return 0;
    }
    if (w == "BOOLEAN") { c.coltype = SQLBOOL; c.xid = XID_BOOLEAN; c.collength = 1; return 0; }
    if (w == "BLOB" || w == "CLOB") {
        c.coltype = SQLUDTFIXED;
        // Both types share one coltype, so the extended id alone tells a BLOB from a CLOB.
        c.xid = w == "BLOB" ? XID_BLOB : XID_CLOB;
        c.collength = 72;
        return 0;
    }
    return kSyntaxErr;
}

// Empty for types without a numeric range. ifx_fits is not built into SQLite, so a connection must
// have it registered before it can write to a table with this check.
std::string SqliteValueCheck(const ColumnDef &c)
{
    // The mask drops flag bits above the type code, such as the not-null flag.
    switch (c.coltype & 0xFF) {
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLINFXBIGINT: case SQLSERIAL: case SQLSERIAL8: case SQLBIGSERIAL:
    case SQLDECIMAL: case SQLMONEY: case SQLFLOAT: case SQLSMFLOAT: {
        std::string q = "\"";
        // A quote inside the name is doubled, as a quoted SQL identifier requires.
        for (char ch : c.name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        q += "\"";
        return " CHECK (ifx_fits(" + q + ", " + std::to_string(c.coltype & 0xFF) + ", " +
               std::to_string(c.collength & 0xFFFF) + "))";
    }
    default:
        return std::string();
    }
}

// Expects the bare type code: unlike SqliteValueCheck it does not mask flags, and a code with a
// flag set would reach the default.
std::string SqliteColumnDecl(const ColumnDef &c)
{
    switch (c.coltype) {
    case SQLCHAR: case SQLNCHAR:
        // RTRIM makes SQLite ignore trailing blanks when comparing, so 'ab' equals 'ab  ' as in a
        // blank-padded CHAR.
        return "CHAR(" + std::to_string(c.collength) + ") COLLATE RTRIM";
    case SQLVCHAR: case SQLNVCHAR: case SQLLVARCHAR:
        // The mask brings back a length kept as a negative 16-bit value: -25536 becomes 40000.
        return "VARCHAR(" + std::to_string(c.collength & 0xFFFF) + ")";
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLINFXBIGINT: case SQLDATE:
        return "INTEGER";
    case SQLSERIAL: case SQLSERIAL8: case SQLBIGSERIAL:
        // not "INTEGER": a serial key must not become SQLite's rowid, which
        // ignores the start value and hands deleted numbers out again
        return "INT";
    case SQLFLOAT: case SQLSMFLOAT:
        return "REAL";
    case SQLDECIMAL: case SQLMONEY:
        // Text keeps every digit, where REAL would round to a binary double. The collation is
        // needed because plain text order puts '10' before '9'.
        return "TEXT COLLATE IFXDEC";
    case SQLDTIME: case SQLINTERVAL: case SQLTEXT:
        return "TEXT";
    case SQLBYTES:
        return "BLOB";
    case SQLBOOL:
        return "TEXT";
    case SQLUDTFIXED:
        return "INTEGER"; // smart large object id
    default:
        return "TEXT";
    }
}

// Tests whether a number fits the column, returning 0 or an error code. For exact types
// `canonical` receives the normalised number, also when the range test then fails; for floats it
// is the text unchanged.
int CheckStoredNumber(const ColumnDef &c, const std::string &text, std::string &canonical)
{
    if ((c.coltype & 0xFF) == SQLFLOAT || (c.coltype & 0xFF) == SQLSMFLOAT) {
        // a float's range: beyond it the value would read back as infinity
        const char *end = nullptr;
        const double d = ParseDouble(text.c_str(), &end);
        if (end == text.c_str()) return kErrNonNumeric;
        canonical = text;
        return !std::isfinite(d) || ((c.coltype & 0xFF) == SQLSMFLOAT && std::fabs(d) > FLT_MAX) ? kErrDecOverflow : 0;
    }
    // a DECIMAL(p,s) is rounded to its scale in the same parse
    const int type = c.coltype & 0xFF, scale = c.collength & 0xFF;
    const bool fixedDecimal = (type == SQLDECIMAL || type == SQLMONEY) && scale != 255;
    // Blanks around the number are ignored; a text of nothing but blanks counts as non-numeric.
    size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    auto norm = b == std::string::npos ? std::nullopt
              : b == 0 && e + 1 == text.size() ? NormalizeDecimal(text, fixedDecimal ? scale : -1)
                                                : NormalizeDecimal(text.substr(b, e - b + 1), fixedDecimal ? scale : -1);
    if (!norm) return kErrNonNumeric;
    canonical = *norm;
    // digits before the point, without sign and leading zeros
    size_t lead = canonical[0] == '-' ? 1 : 0;
    // Without a point, find gives npos and min turns that into the end of the text.
    const size_t point = std::min(canonical.find('.', lead), canonical.size());
    while (lead < point && canonical[lead] == '0') ++lead;
    // A view into `canonical`, which must therefore stay unchanged until the tests below are done.
    // For 0.25 it is empty, so such a value fits a DECIMAL(2,2), which has no room before the
    // point.
    const std::string_view whole(canonical.data() + lead, point - lead);
    // Compares digits as text, since the number may be too long for any integer type. With leading
    // zeros gone the longer one is larger, and at equal length text order is numeric order: 32768
    // is above 32767 at its last digit.
    auto above = [&](std::string_view limit) {
        return whole.size() != limit.size() ? whole.size() > limit.size() : whole > limit;
    };
    switch (type) {
    // The sign is left out of the test, so -32768 is refused like 32768; Informix keeps that
    // lowest value for null. The same holds for the larger integer types.
    case SQLSMINT: return above("32767") ? kErrSmallintRange : 0;
    case SQLINT: case SQLSERIAL: return above("2147483647") ? kErrIntegerRange : 0;
    case SQLINT8: case SQLSERIAL8: case SQLINFXBIGINT: case SQLBIGSERIAL:
        return above("9223372036854775807") ? kErrInt8Range : 0;
    case SQLDECIMAL: case SQLMONEY: {
        const int precision = (c.collength >> 8) & 0xFF;
        if (!fixedDecimal) {
            std::string rounded;
            // Only the return code is used; `canonical` keeps the number unrounded.
            return RoundDecimalSignificant(canonical, precision, rounded);
        }
        // Counted after rounding: 999.999 in a DECIMAL(5,2) has become 1000.00, whose four digits
        // exceed the three allowed before the point.
        return static_cast<int>(whole.size()) > precision - scale ? kErrDecPrecision : 0;
    }
    default: return 0;
    }
}

// Writes to `out` the SQL text that stands for the literal, quoted where needed, and returns 0 or
// an error code with `out` untouched. The range and length limits apply only when c.stored is set.
int ConvertLiteral(const ColumnDef &c, const std::string &value, bool isString,
                   const TranslateContext &ctx, std::string &out)
{
    switch (c.coltype) {
    case SQLDATE: {
        // Dates are kept as day numbers, so a bare number passes as it is and a string is parsed
        // in the order ctx.dbdate gives.
        if (!isString) { out = value; return 0; }
        int32_t days = 0;
        int rc = ParseDate(value, ctx.dbdate, days);
        if (rc) return rc;
        out = std::to_string(days);
        return 0;
    }
    case SQLDTIME: {
        DtFields f;
        int rc = ParseDatetime(value, c.collength, f);
        if (rc) return rc;
        // Parsing and formatting again gives the literal the one form the column's qualifier
        // prescribes, which matters because SQLite compares these columns as text.
        out = QuoteLiteral(FormatDatetime(f, c.collength));
        return 0;
    }
    case SQLINTERVAL: {
        DtFields f;
        int rc = ParseInterval(value, c.collength, f);
        if (rc) return rc;
        out = QuoteLiteral(FormatInterval(f, c.collength));
        return 0;
    }
    case SQLDECIMAL: case SQLMONEY: {
        int scale = c.collength & 0xFF;
        if (c.stored) {
            std::string canonical;
            if (int rc = CheckStoredNumber(c, value, canonical)) return rc;
        }
        // Scale 255 becomes -1, which asks for no rounding. The result is quoted because the
        // column holds text.
        auto norm = NormalizeDecimal(value, scale == 255 ? -1 : scale);
        if (!norm) return -1213;
        out = QuoteLiteral(*norm);
        return 0;
    }
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLINFXBIGINT: case SQLSERIAL: case SQLSERIAL8: case SQLBIGSERIAL: {
        // a text must be a number; a stored number must fit the type
        std::string canonical;
        const int rc = CheckStoredNumber(c, value, canonical);
        // A text that is no number always fails, but one out of range fails only when it is to be
        // stored.
        if (rc == kErrNonNumeric || (rc && c.stored)) return rc;
        // A string leaves as a bare number, so ' 42 ' becomes 42.
        out = isString ? canonical : value;
        return 0;
    }
    case SQLFLOAT: case SQLSMFLOAT: {
        std::string canonical;
        if (c.stored && !isString)
            if (int rc = CheckStoredNumber(c, value, canonical)) return rc;
        out = isString ? QuoteLiteral(value) : value;
        return 0;
    }
    case SQLCHAR: case SQLNCHAR: case SQLVCHAR: case SQLNVCHAR: case SQLLVARCHAR: {
        if (!isString) { out = value; return 0; }
        const int limit = TextColumnLimit(c.coltype, c.collength);
        // Text that is not stored keeps its full length: cut to three characters, 'abcdef' would
        // wrongly equal 'abc'.
        if (!c.stored || static_cast<int>(value.size()) <= limit) { out = QuoteLiteral(value); return 0; }
        std::string text = value;
        // ctx.ansi is handed on because FitText decides by it how to treat text that is too long;
        // it may change `text` or return an error.
        if (int rc = FitText(limit, ctx.ansi, text)) return rc;
        out = QuoteLiteral(text);
        return 0;
    }
    case SQLBOOL: {
        std::string v = Lower(value);
        // All accepted spellings, in any case, come down to 't' or 'f', so that equal values are
        // equal text.
        if (v == "t" || v == "1" || v == "true") out = "'t'";
        else if (v == "f" || v == "0" || v == "false") out = "'f'";
        else return -1260;
        return 0;
    }
    default:
        out = isString ? QuoteLiteral(value) : value;
        return 0;
    }
}


} // namespace vntifx
