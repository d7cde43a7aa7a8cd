#include "ifx_translate.h"
#include "ifx_spl.h"

#include "ifx_dialect.h"
#include "ifx_syscat.h"
#include "ifx_values.h"
#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace vntifx {

namespace {
constexpr int kSyntaxErr = -201;
constexpr int kNotImplemented = -999;
} // namespace

static std::string Upper(const std::string &s)
{
    std::string out = s;
    for (char &c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// ------------------------------------------------------------------ types

namespace {

bool IsWord(const std::vector<Token> &t, size_t i, const char *w) { return i < t.size() && t[i].Is(w); }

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
    if (IsWord(t, j, "TO") && isUnit(j + 1)) {
        text += " TO ";
        ++j;
        takeUnit();
    }
    auto q = ParseQualifier(text, interval);
    if (q) i = j;
    return q;
}

} // namespace

int ParseColumnType(const std::vector<Token> &t, size_t &i, ColumnDef &c)
{
    if (i >= t.size() || t[i].kind != Token::Ident) return kSyntaxErr;
    std::string w = Upper(t[i].text);
    ++i;
    int a = 0, b = 0;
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
        if (c.collength < 1 || c.collength > 32767) return kSyntaxErr;
        return 0;
    }
    if (w == "VARCHAR" || w == "NVARCHAR") {
        int n = args();
        if (n <= 0 || a < 1 || a > 255 || (n == 2 && (b < 0 || b > a))) return kSyntaxErr;
        c.coltype = w == "VARCHAR" ? SQLVCHAR : SQLNVCHAR;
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
        int s = n == 2 ? b : (money ? 2 : (n == 1 && w == "NUMERIC" ? 0 : 255));
        if (!money && n == 1 && w != "NUMERIC") s = 255;
        if (p < 1 || p > 32 || (s != 255 && (s < 0 || s > p))) return kSyntaxErr;
        c.coltype = money ? SQLMONEY : SQLDECIMAL;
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
        c.xid = w == "BLOB" ? XID_BLOB : XID_CLOB;
        c.collength = 72;
        return 0;
    }
    return kSyntaxErr;
}

std::string SqliteValueCheck(const ColumnDef &c)
{
    switch (c.coltype & 0xFF) {
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLINFXBIGINT: case SQLSERIAL: case SQLSERIAL8: case SQLBIGSERIAL:
    case SQLDECIMAL: case SQLMONEY: {
        std::string q = "\"";
        for (char ch : c.name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        q += "\"";
        return " CHECK (ifx_fits(" + q + ", " + std::to_string(c.coltype & 0xFF) + ", " +
               std::to_string(c.collength & 0xFFFF) + "))";
    }
    default:
        return std::string();
    }
}

std::string SqliteColumnDecl(const ColumnDef &c)
{
    switch (c.coltype) {
    case SQLCHAR: case SQLNCHAR:
        return "CHAR(" + std::to_string(c.collength) + ") COLLATE RTRIM";
    case SQLVCHAR: case SQLNVCHAR: case SQLLVARCHAR:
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

int CheckStoredNumber(const ColumnDef &c, const std::string &text, std::string &canonical)
{
    size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    auto norm = b == std::string::npos ? std::nullopt : NormalizeDecimal(text.substr(b, e - b + 1));
    if (!norm) return kErrNonNumeric;
    canonical = *norm;
    // digits before the point, without sign and leading zeros
    std::string whole = canonical.substr(canonical[0] == '-' ? 1 : 0);
    whole = whole.substr(0, whole.find('.'));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    auto above = [&](const char *limit) {
        const std::string l = limit;
        return whole.size() != l.size() ? whole.size() > l.size() : whole > l;
    };
    switch (c.coltype & 0xFF) {
    case SQLSMINT: return above("32767") ? kErrSmallintRange : 0;
    case SQLINT: case SQLSERIAL: return above("2147483647") ? kErrIntegerRange : 0;
    case SQLINT8: case SQLSERIAL8: case SQLINFXBIGINT: case SQLBIGSERIAL:
        return above("9223372036854775807") ? kErrInt8Range : 0;
    case SQLDECIMAL: case SQLMONEY: {
        const int precision = (c.collength >> 8) & 0xFF, scale = c.collength & 0xFF;
        if (scale == 255) return 0;
        canonical = RoundDecimalText(canonical, scale);
        whole = canonical.substr(canonical[0] == '-' ? 1 : 0);
        whole = whole.substr(0, whole.find('.'));
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
        return static_cast<int>(whole.size()) > precision - scale ? kErrDecPrecision : 0;
    }
    default: return 0;
    }
}

int ConvertLiteral(const ColumnDef &c, const std::string &value, bool isString,
                   const TranslateContext &ctx, std::string &out)
{
    switch (c.coltype) {
    case SQLDATE: {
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
        auto norm = NormalizeDecimal(value, scale == 255 ? -1 : scale);
        if (!norm) return -1213;
        out = QuoteLiteral(*norm);
        return 0;
    }
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLINFXBIGINT: case SQLSERIAL: case SQLSERIAL8: case SQLBIGSERIAL: {
        // a text must be a number; a stored number must fit the type
        std::string canonical;
        const int rc = CheckStoredNumber(c, value, canonical);
        if (rc == kErrNonNumeric || (rc && c.stored)) return rc;
        out = isString ? canonical : value;
        return 0;
    }
    case SQLBOOL: {
        std::string v = Lower(value);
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

// ------------------------------------------------------------ translation

namespace {

// One output token: text for SQLite, its source offset, and what it came from.
struct OTok {
    enum Kind { Plain, Literal, Today, Current, Param } kind = Plain;
    std::string text;         // SQLite text (literals already quoted)
    std::string value;        // literal value unquoted
    bool isString = false;
    int qual = 0;             // CURRENT qualifier
    bool converted = false;   // literal converted for `col`
    ColumnDef col;
    size_t pos = 0;
    size_t end = 0;
    Token::Kind src = Token::Punct;
    bool quoteIdent = false;  // a user's name that SQLite would read as its keyword
    bool Is(const char *w) const { return (src == Token::Ident || src == Token::Punct) && kind == Plain && strcasecmp(text.c_str(), w) == 0; }
};

struct Builder {
    std::string sql;
    std::vector<std::pair<size_t, size_t>> map;
    size_t lastEnd = std::string::npos;
    void Add(const std::string &text, size_t pos, size_t end)
    {
        if (!sql.empty() && pos != lastEnd) sql += ' ';
        map.push_back({sql.size(), pos});
        sql += text;
        lastEnd = end;
    }
};

// Words SQLite reserves that Informix takes as names in these statements; a
// word followed by "(" is a call and stays as it is.
bool SqliteReservedName(const std::string &lower)
{
    static const std::set<std::string> words = {"autoincrement", "cast", "collate", "deferrable", "filter",
                                                "glob", "indexed", "isnull", "nothing", "notnull", "over",
                                                "raise", "regexp", "returning", "transaction", "window"};
    return words.count(lower) > 0;
}

// Functions of SQLite that Informix does not have: a call is refused as a
// routine that cannot be resolved.
bool SqliteOnlyFunction(const std::string &lower)
{
    static const std::set<std::string> names = {
        "typeof", "changes", "total_changes", "last_insert_rowid", "randomblob", "zeroblob", "printf",
        "format", "iif", "ifnull", "likelihood", "likely", "unlikely", "quote", "unicode", "group_concat",
        "julianday", "strftime", "datetime", "time", "unixepoch", "glob", "total", "load_extension"};
    return names.count(lower) > 0 || lower.rfind("sqlite_", 0) == 0;
}

const std::set<std::string> &KeywordsAfterTable()
{
    static const std::set<std::string> k = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "JOIN", "LEFT", "RIGHT",
                                            "INNER", "OUTER", "ON", "SET", "VALUES", "INTO", "LIMIT", "FULL",
                                            "CROSS", "SELECT", "AS", "USING", "NATURAL", "FOR", "WITH", "EXCEPT",
                                            "INTERSECT"};
    return k;
}

class Rewriter {
public:
    Rewriter(const std::string &stmt, const std::vector<Token> &toks, const TranslateContext &ctx)
        : m_stmt(stmt), m_toks(toks), m_ctx(ctx) {}

    // Lexical stage: Informix forms that do not depend on column types.
    int Lexical(size_t from, size_t to, std::vector<OTok> &out, Translation &tr)
    {
        for (size_t i = from; i < to; ++i) {
            const Token &t = m_toks[i];
            OTok o;
            o.pos = t.pos;
            o.end = t.pos + t.len;
            o.src = t.kind;
            if (t.kind == Token::String) {
                // owner qualifier 'owner'.name / "owner".name
                if (i + 2 < to && m_toks[i + 1].Is(".") && m_toks[i + 2].kind == Token::Ident &&
                    (out.empty() || !out.back().Is("."))) {
                    ++i; // drop the owner and the dot
                    continue;
                }
                o.kind = OTok::Literal;
                o.value = t.text;
                o.isString = true;
                o.text = QuoteLiteral(t.text);
                out.push_back(o);
                continue;
            }
            if (t.kind == Token::Number) {
                o.kind = OTok::Literal;
                o.value = t.text;
                o.text = t.text;
                out.push_back(o);
                continue;
            }
            if (t.kind == Token::Param) {
                o.kind = OTok::Param;
                o.text = "?";
                ++tr.nParams;
                out.push_back(o);
                continue;
            }
            if (t.kind == Token::Ident) {
                // database prefix db: or db@server: -- sysmaster tables are
                // reached through the attached schema, other databases are
                // taken as the current one
                size_t colon = 0;
                if (i + 1 < to && m_toks[i + 1].Is(":") && !(i + 2 < to && m_toks[i + 2].Is(":"))) colon = i + 1;
                else if (i + 3 < to && m_toks[i + 1].Is("@") && m_toks[i + 3].Is(":")) colon = i + 3;
                if (colon) {
                    std::string db = Lower(t.text);
                    tr.databases.push_back(db);
                    if (db == "sysmaster" && m_ctx.currentDb != "sysmaster") {
                        o.text = "sysmaster";
                        out.push_back(o);
                        OTok dot;
                        dot.text = ".";
                        dot.pos = m_toks[colon].pos;
                        dot.end = dot.pos + 1;
                        out.push_back(dot);
                    }
                    // an owner qualifier after the prefix goes too
                    if (colon + 3 < to && (m_toks[colon + 1].kind == Token::String || m_toks[colon + 1].kind == Token::Ident) &&
                        m_toks[colon + 2].Is(".") && m_toks[colon + 3].kind == Token::Ident)
                        colon += 2;
                    i = colon;
                    continue;
                }
                std::string up = Upper(t.text);
                if ((up == "DATETIME" || up == "INTERVAL") && i + 1 < to && m_toks[i + 1].Is("(")) {
                    size_t close = i + 2;
                    while (close < to && !m_toks[close].Is(")")) ++close;
                    if (close >= to) return Fail(tr, kSyntaxErr, t.pos);
                    std::string raw = m_stmt.substr(m_toks[i + 1].pos + 1, m_toks[close].pos - m_toks[i + 1].pos - 1);
                    size_t j = close + 1;
                    bool interval = up == "INTERVAL";
                    auto q = ReadQualifier(m_toks, j, interval);
                    if (!q) return Fail(tr, kSyntaxErr, t.pos);
                    DtFields f;
                    int rc = interval ? ParseInterval(raw, *q, f) : ParseDatetime(raw, *q, f);
                    if (rc) return Fail(tr, rc, t.pos);
                    o.kind = OTok::Literal;
                    o.isString = true;
                    o.value = interval ? FormatInterval(f, *q) : FormatDatetime(f, *q);
                    o.text = QuoteLiteral(o.value);
                    o.end = m_toks[j - 1].pos + m_toks[j - 1].len;
                    out.push_back(o);
                    i = j - 1;
                    continue;
                }
                if (up == "TODAY") {
                    o.kind = OTok::Today;
                    o.text = "ifx_today()";
                    out.push_back(o);
                    continue;
                }
                if (up == "CURRENT" && !(i > from && m_toks[i - 1].Is("OF"))) {
                    size_t j = i + 1;
                    auto q = ReadQualifier(m_toks, j, false);
                    o.kind = OTok::Current;
                    o.qual = q ? *q : TU_ENCODE(17, TU_YEAR, TU_F3);
                    o.text = "ifx_current(" + std::to_string(o.qual) + ")";
                    if (q) o.end = m_toks[j - 1].pos + m_toks[j - 1].len;
                    out.push_back(o);
                    i = j - 1;
                    continue;
                }
                if (up == "USER" && !(i + 1 < to && m_toks[i + 1].Is("("))) {
                    o.text = "ifx_user()";
                    out.push_back(o);
                    continue;
                }
                if (up == "DBSERVERNAME" || up == "SITENAME") {
                    o.text = "ifx_servername()";
                    out.push_back(o);
                    continue;
                }
                if (up == "MATCHES") {
                    o.text = "GLOB";
                    out.push_back(o);
                    continue;
                }
                if (!(i > from && m_toks[i - 1].Is("."))) {
                    const std::string low = Lower(t.text);
                    const bool call = i + 1 < to && m_toks[i + 1].Is("(");
                    if (call && SqliteOnlyFunction(low)) {
                        tr.errorArg = low;
                        return Fail(tr, -674, t.pos);
                    }
                    if (up == "ESCAPE" && i + 1 < to &&
                        (m_toks[i + 1].kind == Token::String || m_toks[i + 1].kind == Token::Param)) {
                        // the escape is one character
                        if (m_toks[i + 1].kind == Token::String && m_toks[i + 1].text.size() != 1)
                            return Fail(tr, kSyntaxErr, m_toks[i + 1].pos);
                    } else if (!call && (up == "ESCAPE" || SqliteReservedName(low))) {
                        o.quoteIdent = true;
                    }
                }
            }
            o.text = t.text;
            out.push_back(o);
        }
        return 0;
    }

    // Tables named by the statement, with their aliases.
    void CollectTables(const std::vector<OTok> &v)
    {
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            bool intro = v[i].Is("FROM") || v[i].Is("JOIN") || v[i].Is("UPDATE") || v[i].Is("INTO");
            if (!intro && !(v[i].Is(",") && m_inFrom)) {
                if (v[i].Is("WHERE") || v[i].Is("GROUP") || v[i].Is("ORDER") || v[i].Is("SET")) m_inFrom = false;
                continue;
            }
            if (v[i].Is("FROM")) m_inFrom = true;
            size_t j = i + 1;
            if (j < v.size() && v[j].Is("OUTER")) ++j;
            if (j >= v.size() || v[j].src != Token::Ident || v[j].kind != OTok::Plain) continue;
            if (v[j].Is("SELECT")) continue;
            std::string table = Lower(v[j].text);
            if (j + 2 < v.size() && v[j + 1].Is(".") && v[j + 2].src == Token::Ident) table = Lower(v[j + 2].text), j += 2;
            m_aliases[table] = table;
            m_tableOrder.push_back(table);
            size_t k = j + 1;
            if (k < v.size() && v[k].Is("AS")) ++k;
            if (k < v.size() && v[k].src == Token::Ident && v[k].kind == OTok::Plain &&
                !KeywordsAfterTable().count(Upper(v[k].text)))
                m_aliases[Lower(v[k].text)] = table;
        }
    }

    std::optional<ColumnDef> Column(const std::string &qualifier, const std::string &name)
    {
        std::string col = Lower(name);
        auto find = [&](const std::string &table) -> std::optional<ColumnDef> {
            auto it = m_columns.find(table);
            if (it == m_columns.end()) it = m_columns.emplace(table, m_ctx.tableColumns ? m_ctx.tableColumns(table) : std::vector<ColumnDef>()).first;
            for (const auto &c : it->second)
                if (c.name == col) return c;
            return std::nullopt;
        };
        if (!qualifier.empty()) {
            auto a = m_aliases.find(Lower(qualifier));
            return find(a != m_aliases.end() ? a->second : Lower(qualifier));
        }
        for (const auto &t : m_tableOrder)
            if (auto c = find(t)) return c;
        return std::nullopt;
    }

    std::vector<ColumnDef> Columns(const std::string &table)
    {
        auto it = m_columns.find(table);
        if (it == m_columns.end()) it = m_columns.emplace(table, m_ctx.tableColumns ? m_ctx.tableColumns(table) : std::vector<ColumnDef>()).first;
        return it->second;
    }

    // Converts one value token for a column; 0 or an error.
    int ConvertFor(const ColumnDef &column, OTok &o, bool stored = false)
    {
        ColumnDef c = column;
        c.stored = stored;
        if (o.kind == OTok::Today) {
            if (c.coltype == SQLDTIME) o.text = "ifx_current(" + std::to_string(c.collength) + ")";
            return 0;
        }
        if (o.kind == OTok::Current) {
            if (c.coltype == SQLDTIME) o.text = "ifx_current(" + std::to_string(c.collength) + ")";
            else if (c.coltype == SQLDATE) o.text = "ifx_today()";
            return 0;
        }
        if (o.kind != OTok::Literal) return 0;
        std::string lit;
        int rc = ConvertLiteral(c, o.value, o.isString, m_ctx, lit);
        if (rc) return rc;
        o.text = lit;
        o.converted = true;
        o.col = c;
        return 0;
    }

    // Typed stage: literals compared with or stored into typed columns.
    int Typed(std::vector<OTok> &v, Translation &tr)
    {
        CollectTables(v);
        static const std::set<std::string> ops = {"=", "==", "<>", "!=", "<", "<=", ">", ">="};
        // negative numbers: fold "-" into the literal when it starts a value
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            if (v[i].Is("-") && v[i + 1].kind == OTok::Literal && !v[i + 1].isString &&
                (i == 0 || v[i - 1].Is("(") || v[i - 1].Is(",") || ops.count(v[i - 1].text) || v[i - 1].Is("VALUES") ||
                 v[i - 1].Is("BETWEEN") || v[i - 1].Is("AND"))) {
                v[i + 1].value = "-" + v[i + 1].value;
                v[i + 1].text = "-" + v[i + 1].text;
                v[i + 1].pos = v[i].pos;
                v.erase(v.begin() + static_cast<long>(i));
            }
        }
        auto colRef = [&](size_t i, std::string &qual, std::string &name) -> bool {
            if (v[i].src != Token::Ident || v[i].kind != OTok::Plain) return false;
            if (i >= 2 && v[i - 1].Is(".") && v[i - 2].src == Token::Ident) { qual = v[i - 2].text; name = v[i].text; return true; }
            qual.clear();
            name = v[i].text;
            return true;
        };
        auto isValue = [&](const OTok &o) {
            return o.kind == OTok::Literal || o.kind == OTok::Today || o.kind == OTok::Current;
        };
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            if (!ops.count(v[i].text) || v[i].src != Token::Punct) continue;
            std::string q, n;
            // col op value
            if (isValue(v[i + 1]) && (i + 2 >= v.size() || !v[i + 2].Is(".")) && colRef(i - 1, q, n)) {
                if (auto c = Column(q, n))
                    if (int rc = ConvertFor(*c, v[i + 1])) return Fail(tr, rc, v[i + 1].pos);
            } else if (isValue(v[i - 1]) && i + 1 < v.size() && colRef(i + 1, q, n)) {
                if (i + 3 < v.size() && v[i + 2].Is(".")) { q = v[i + 1].text; n = v[i + 3].text; }
                if (auto c = Column(q, n))
                    if (int rc = ConvertFor(*c, v[i - 1])) return Fail(tr, rc, v[i - 1].pos);
            }
        }
        // BETWEEN a AND b
        for (size_t i = 1; i + 3 < v.size(); ++i) {
            if (!v[i].Is("BETWEEN")) continue;
            std::string q, n;
            if (!colRef(i - 1, q, n)) continue;
            auto c = Column(q, n);
            if (!c) continue;
            if (v[i + 2].Is("AND")) {
                if (int rc = ConvertFor(*c, v[i + 1])) return Fail(tr, rc, v[i + 1].pos);
                if (int rc = ConvertFor(*c, v[i + 3])) return Fail(tr, rc, v[i + 3].pos);
            }
        }
        return 0;
    }

    // INSERT INTO t [(cols)] VALUES (...)
    int TypedInsert(std::vector<OTok> &v, Translation &tr)
    {
        size_t i = 0;
        while (i < v.size() && !v[i].Is("INTO")) ++i;
        if (i + 1 >= v.size()) return 0;
        size_t ti = i + 1;
        if (ti + 2 < v.size() && v[ti + 1].Is(".")) ti += 2;
        std::string table = Lower(v[ti].text);
        tr.insertTable = table;
        std::vector<ColumnDef> all = Columns(table);
        std::vector<ColumnDef> target;
        size_t j = ti + 1;
        if (j < v.size() && v[j].Is("(")) {
            ++j;
            while (j < v.size() && !v[j].Is(")")) {
                if (v[j].src == Token::Ident) {
                    std::string n = Lower(v[j].text);
                    // a name the dialect quoted for SQLite
                    if (n.size() > 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
                    auto it = std::find_if(all.begin(), all.end(), [&](const ColumnDef &c) { return c.name == n; });
                    if (it == all.end() && !all.empty()) {
                        tr.errorArg = n;
                        return Fail(tr, -217, v[j].pos);
                    }
                    target.push_back(it == all.end() ? ColumnDef() : *it);
                }
                ++j;
            }
            ++j;
        } else {
            target = all;
        }
        if (j >= v.size() || !v[j].Is("VALUES") || j + 1 >= v.size() || !v[j + 1].Is("(")) return 0;
        size_t k = j + 2;
        size_t col = 0;
        int depth = 0;
        size_t valueStart = k;
        for (; k < v.size(); ++k) {
            if (v[k].Is("(")) ++depth;
            else if (v[k].Is(")") && depth > 0) --depth;
            else if (depth == 0 && (v[k].Is(",") || v[k].Is(")"))) {
                if (k == valueStart + 1 && col < target.size() && !target[col].name.empty())
                    if (int rc = ConvertFor(target[col], v[valueStart], true)) return Fail(tr, rc, v[valueStart].pos);
                ++col;
                valueStart = k + 1;
                if (v[k].Is(")")) break;
            }
        }
        if (!all.empty() && col != target.size()) return Fail(tr, -236, v[j].pos); // value count
        return 0;
    }

    // UPDATE t SET c = value, ...
    int TypedUpdate(std::vector<OTok> &v, Translation &tr)
    {
        size_t i = 0;
        while (i < v.size() && !v[i].Is("SET")) ++i;
        if (i >= v.size()) return 0;
        std::string table = m_tableOrder.empty() ? std::string() : m_tableOrder.front();
        for (size_t k = i + 1; k + 2 < v.size(); ++k) {
            if (v[k].Is("WHERE")) break;
            if (v[k].src == Token::Ident && v[k + 1].Is("=") && (k + 3 >= v.size() || v[k + 3].Is(",") || v[k + 3].Is("WHERE"))) {
                for (const auto &c : Columns(table))
                    if (c.name == Lower(v[k].text))
                        if (int rc = ConvertFor(c, v[k + 2], true)) return Fail(tr, rc, v[k + 2].pos);
            }
        }
        return 0;
    }

    const std::vector<std::string> &Tables() const { return m_tableOrder; }

    int Fail(Translation &tr, int code, size_t pos)
    {
        tr.error = code;
        tr.errorPos = static_cast<int>(pos) + 1;
        return code;
    }

    // a / b: a divisor of zero fails as Informix fails it, not as SQLite's NULL
    static void WrapDivisors(std::vector<OTok> &v)
    {
        auto close = [&](size_t open, const char *up, const char *down) {
            int depth = 0;
            for (size_t k = open; k < v.size(); ++k) {
                if (v[k].Is(up)) ++depth;
                else if (v[k].Is(down) && --depth == 0) return k;
            }
            return v.size() - 1;
        };
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            if (!(v[i].src == Token::Punct && v[i].kind == OTok::Plain && v[i].text == "/")) continue;
            size_t j = i + 1;
            while (j + 1 < v.size() && v[j].src == Token::Punct && v[j].kind == OTok::Plain &&
                   (v[j].text == "-" || v[j].text == "+"))
                ++j;
            size_t last = j;
            if (v[j].Is("(")) last = close(j, "(", ")");
            else if (v[j].Is("CASE")) last = close(j, "CASE", "END");
            else if (v[j].src == Token::Ident && v[j].kind == OTok::Plain && j + 1 < v.size() && v[j + 1].Is("("))
                last = close(j + 1, "(", ")");
            else if (v[j].src == Token::Ident && v[j].kind == OTok::Plain)
                while (last + 2 < v.size() && v[last + 1].Is(".") && v[last + 2].src == Token::Ident) last += 2;
            OTok open, shut;
            open.text = "ifx_div(";
            open.pos = open.end = v[i + 1].pos;
            shut.text = ")";
            shut.pos = shut.end = v[last].end;
            v.insert(v.begin() + static_cast<long>(last + 1), shut);
            v.insert(v.begin() + static_cast<long>(i + 1), open);
            i = last + 2;
        }
    }

    static void Emit(std::vector<OTok> &v, Translation &tr, const std::string &suffix = std::string())
    {
        WrapDivisors(v);
        Builder b;
        for (auto &o : v) {
            if (o.quoteIdent) o.text = "\"" + Lower(o.text) + "\"";
            b.Add(o.text, o.pos, o.end);
            if (o.kind == OTok::Literal)
                tr.literals.push_back({b.sql.size() - o.text.size(), o.text.size(), o.pos, o.converted, o.col});
        }
        tr.sqlite = b.sql + suffix;
        tr.posMap = b.map;
    }

private:
    const std::string &m_stmt;
    const std::vector<Token> &m_toks;
    const TranslateContext &m_ctx;
    std::map<std::string, std::string> m_aliases;
    std::vector<std::string> m_tableOrder;
    std::map<std::string, std::vector<ColumnDef>> m_columns;
    bool m_inFrom = false;

};

// Reads [db[@server]:]['owner'.|"owner".|owner.]name at i.
bool ReadObjectName(const std::vector<Token> &t, size_t &i, std::string &name, std::string &owner)
{
    if (i < t.size() && t[i].kind == Token::Ident && i + 1 < t.size() && t[i + 1].Is(":")) i += 2;
    else if (i + 3 < t.size() && t[i].kind == Token::Ident && t[i + 1].Is("@") && t[i + 3].Is(":")) i += 4;
    if (i < t.size() && (t[i].kind == Token::String || t[i].kind == Token::Ident) && i + 2 < t.size() &&
        t[i + 1].Is(".") && t[i + 2].kind == Token::Ident) {
        // a quoted owner keeps its case, as a server keeps it
        owner = t[i].kind == Token::String ? t[i].text : Lower(t[i].text);
        i += 2;
    }
    if (i >= t.size() || t[i].kind != Token::Ident) return false;
    name = Lower(t[i].text);
    ++i;
    return true;
}

int FailAt(Translation &tr, int code, const std::vector<Token> &t, size_t i, size_t stmtLen)
{
    tr.error = code;
    tr.errorPos = static_cast<int>(i < t.size() ? t[i].pos : stmtLen) + 1;
    return code;
}

std::string RawBetween(const std::string &stmt, const std::vector<Token> &t, size_t from, size_t to)
{
    to = std::min(to, t.size());
    if (from >= to) return std::string();
    size_t a = t[from].pos;
    size_t b = t[to - 1].pos + t[to - 1].len;
    return stmt.substr(a, b - a);
}

void CreateTable(const std::string &stmt, const std::vector<Token> &t, size_t i, Translation &tr,
                 const TranslateContext &ctx)
{
    tr.action = Action::CreateTable;
    if (!ReadObjectName(t, i, tr.table.name, tr.table.owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
    if (!IsWord(t, i, "(")) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
    ++i;
    while (i < t.size()) {
        if (t[i].kind != Token::Ident) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
        std::string first = Upper(t[i].text);
        bool isConstraint = first == "PRIMARY" || first == "FOREIGN" || first == "CHECK" || first == "CONSTRAINT" ||
                            ((first == "UNIQUE" || first == "DISTINCT") && IsWord(t, i + 1, "("));
        if (isConstraint) {
            // table constraint up to the next "," or ")" at depth 0
            size_t start = i;
            int depth = 0;
            while (i < t.size() && !(depth == 0 && (t[i].Is(",") || t[i].Is(")")))) {
                if (t[i].Is("(")) ++depth;
                if (t[i].Is(")")) --depth;
                ++i;
            }
            // drop an Informix "CONSTRAINT name" that follows the constraint
            size_t end = i;
            for (size_t k = start + 1; k < end; ++k)
                if (t[k].Is("CONSTRAINT")) { end = k; break; }
            size_t s = start;
            std::string cname, cowner;
            if (t[s].Is("CONSTRAINT") && !ReadObjectName(t, ++s, cname, cowner)) {
                FailAt(tr, kSyntaxErr, t, s, stmt.size());
                return;
            }
            std::string text = RawBetween(stmt, t, s, end);
            if (!text.empty() && Upper(text.substr(0, 8)) == "DISTINCT") text = "UNIQUE" + text.substr(8);
            tr.table.constraints.push_back(text);
        } else {
            ColumnDef c;
            c.name = Lower(t[i].text);
            ++i;
            if (ParseColumnType(t, i, c) != 0) { FailAt(tr, kSyntaxErr, t, i ? i - 1 : 0, stmt.size()); return; }
            std::string extra;
            while (i < t.size() && !t[i].Is(",") && !t[i].Is(")")) {
                if (t[i].Is("NOT") && IsWord(t, i + 1, "NULL")) { c.notNull = true; i += 2; }
                else if (t[i].Is("NULL")) ++i;
                else if (t[i].Is("DEFAULT")) {
                    ++i;
                    if (i >= t.size()) break;
                    if (t[i].Is("NULL")) { c.defaultSql = "NULL"; ++i; }
                    else if (t[i].Is("TODAY")) { c.defaultSql = "(ifx_today())"; ++i; }
                    else if (t[i].Is("CURRENT")) {
                        ++i;
                        auto q = ReadQualifier(t, i, false);
                        int qual = c.coltype == SQLDTIME ? c.collength : (q ? *q : TU_ENCODE(17, TU_YEAR, TU_F3));
                        c.defaultSql = "(ifx_current(" + std::to_string(qual) + "))";
                    } else if (t[i].Is("USER")) { c.defaultSql = "(ifx_user())"; ++i; }
                    else if (t[i].Is("DBSERVERNAME") || t[i].Is("SITENAME")) { c.defaultSql = "(ifx_servername())"; ++i; }
                    else if ((t[i].Is("DATETIME") || t[i].Is("INTERVAL")) && IsWord(t, i + 1, "(")) {
                        // DATETIME (1999-12-31) YEAR TO DAY: the value in the column's own qualifier
                        size_t close = i + 2;
                        while (close < t.size() && !t[close].Is(")")) ++close;
                        if (close >= t.size()) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
                        const bool interval = t[i].Is("INTERVAL");
                        std::string raw = stmt.substr(t[i + 1].pos + 1, t[close].pos - t[i + 1].pos - 1);
                        size_t j = close + 1;
                        auto q = ReadQualifier(t, j, interval);
                        DtFields f;
                        int rc = !q ? kSyntaxErr : interval ? ParseInterval(raw, *q, f) : ParseDatetime(raw, *q, f);
                        if (rc) { FailAt(tr, rc, t, i, stmt.size()); return; }
                        std::string lit;
                        rc = ConvertLiteral(c, interval ? FormatInterval(f, *q) : FormatDatetime(f, *q), true, ctx, lit);
                        if (rc) { FailAt(tr, rc, t, i, stmt.size()); return; }
                        c.defaultSql = lit;
                        i = j;
                    }
                    else {
                        bool neg = false;
                        if (t[i].Is("-")) { neg = true; ++i; }
                        if (i >= t.size() || (t[i].kind != Token::String && t[i].kind != Token::Number)) {
                            FailAt(tr, kSyntaxErr, t, i, stmt.size());
                            return;
                        }
                        std::string lit;
                        std::string value = (neg ? "-" : "") + t[i].text;
                        int rc = ConvertLiteral(c, value, t[i].kind == Token::String, ctx, lit);
                        if (rc) { FailAt(tr, rc, t, i, stmt.size()); return; }
                        c.defaultSql = lit;
                        ++i;
                    }
                } else if (t[i].Is("PRIMARY") && IsWord(t, i + 1, "KEY")) { extra += " PRIMARY KEY"; i += 2; }
                else if (t[i].Is("UNIQUE") || t[i].Is("DISTINCT")) { extra += " UNIQUE"; ++i; }
                else if (t[i].Is("CONSTRAINT")) {
                    std::string cname, cowner;
                    if (!ReadObjectName(t, ++i, cname, cowner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
                }
                else if (t[i].Is("CHECK") || t[i].Is("REFERENCES")) {
                    size_t start = i;
                    ++i;
                    if (t[start].Is("REFERENCES")) {
                        std::string n, o;
                        ReadObjectName(t, i, n, o);
                    }
                    if (IsWord(t, i, "(")) {
                        int depth = 0;
                        do {
                            if (t[i].Is("(")) ++depth;
                            if (t[i].Is(")")) --depth;
                            ++i;
                        } while (i < t.size() && depth > 0);
                    }
                    if (t[start].Is("REFERENCES") && IsWord(t, i, "ON")) i += 3; // ON DELETE CASCADE
                    extra += " " + RawBetween(stmt, t, start, i);
                } else {
                    ++i; // ENABLED, DISABLED, FILTERING and the like
                }
            }
            c.constraintSql = extra;
            tr.table.cols.push_back(c);
        }
        if (i < t.size() && t[i].Is(",")) { ++i; continue; }
        if (i < t.size() && t[i].Is(")")) { ++i; break; }
        FailAt(tr, kSyntaxErr, t, i, stmt.size());
        return;
    }
    // storage clauses (IN, EXTENT SIZE, NEXT SIZE, LOCK MODE, WITH NO LOG, PUT) are accepted
}

int StatementTypeOfCreate(const std::vector<Token> &t)
{
    if (IsWord(t, 1, "PROCEDURE") || IsWord(t, 1, "FUNCTION") || IsWord(t, 2, "PROCEDURE") || IsWord(t, 2, "FUNCTION"))
        return SQ_CREPROC;
    if (IsWord(t, 1, "TRIGGER")) return SQ_CRETRIG;
    if (IsWord(t, 1, "SYNONYM") || IsWord(t, 2, "SYNONYM")) return SQ_CREASYN;
    if (IsWord(t, 1, "SEQUENCE")) return SQ_CRESEQ;
    return SQ_OTHER;
}

} // namespace

static Translation TranslateStatement(const std::string &stmt, const TranslateContext &ctx,
                                      const std::vector<std::string> &stored = {});

namespace {

// CREATE ... <kind> IF NOT EXISTS name and DROP <kind> IF EXISTS name, as newer
// servers take them: the words are blanked out (so every offset stays) and the
// test is noted for the statement layer.
void StripExistenceTest(std::string &stmt, const std::vector<Token> &t, Translation &tr)
{
    static const char *const kinds[] = {"TABLE", "INDEX", "VIEW", "SEQUENCE", "SYNONYM", "PROCEDURE", "FUNCTION",
                                        "ROUTINE", "TRIGGER", "DATABASE"};
    if (t.empty() || !(t[0].Is("CREATE") || t[0].Is("DROP"))) return;
    const bool create = t[0].Is("CREATE");
    for (size_t k = 2; k < t.size() && k < 6; ++k) {
        if (!t[k].Is("IF") || t[k].kind != Token::Ident) continue;
        if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char *w) { return t[k - 1].Is(w); })) return;
        size_t last = create ? k + 2 : k + 1;
        if (last + 1 >= t.size() || (create && !t[k + 1].Is("NOT")) || !t[last].Is("EXISTS")) return;
        size_t n = last + 1;
        std::string name, owner;
        if (!ReadObjectName(t, n, name, owner)) return;
        stmt.replace(t[k].pos, t[last].pos + t[last].len - t[k].pos, t[last].pos + t[last].len - t[k].pos, ' ');
        (create ? tr.ifNotExists : tr.ifExists) = true;
        tr.existenceName = name;
        return;
    }
}

// The owners that stand before an object's name: a quoted one anywhere, an
// unquoted one where a name is read (after the words that take one, in a FROM
// list, or as the first of three parts: owner.table.column, owner.seq.NEXTVAL).
// Elsewhere `a.b` is a table's column. The name a CREATE makes is left out.
std::vector<size_t> OwnerPositions(const std::vector<Token> &t, std::vector<size_t> *bare = nullptr)
{
    static const char *const tableHeads[] = {"FROM", "JOIN", "INTO", "TABLE", "VIEW", "SYNONYM", "SEQUENCE",
                                             "TRUNCATE", "OUTER", "REFERENCES"};
    static const char *const heads[] = {"FROM", "JOIN", "INTO", "TABLE", "VIEW", "SYNONYM", "SEQUENCE", "INDEX",
                                        "TRIGGER", "PROCEDURE", "FUNCTION", "ROUTINE", "TRUNCATE", "OUTER", "REFERENCES"};
    const bool create = !t.empty() && t[0].Is("CREATE");
    size_t made = t.size();
    if (create)
        for (size_t k = 1; k + 1 < t.size() && k < 6; ++k)
            if (t[k].Is("TABLE") || t[k].Is("VIEW") || t[k].Is("SYNONYM") || t[k].Is("SEQUENCE") ||
                t[k].Is("INDEX") || t[k].Is("TRIGGER") || t[k].Is("ROLE")) {
                made = k + 1;
                break;
            }
    // the first ON of GRANT, REVOKE, CREATE INDEX / TRIGGER and the FOR of CREATE SYNONYM
    // take a name (a later ON is a join's condition)
    const char *nameAfter = nullptr;
    if (!t.empty() && (t[0].Is("GRANT") || t[0].Is("REVOKE"))) nameAfter = "ON";
    else if (made < t.size() && (t[made - 1].Is("INDEX") || t[made - 1].Is("TRIGGER"))) nameAfter = "ON";
    else if (made < t.size() && t[made - 1].Is("SYNONYM")) nameAfter = "FOR";
    size_t afterWord = t.size();
    std::vector<bool> inFrom(1, false);
    size_t depth = 0;
    std::vector<size_t> out;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Token::Punct && t[k].text == "(") {
            inFrom.resize(++depth + 1, false);
            inFrom[depth] = false;
        } else if (t[k].kind == Token::Punct && t[k].text == ")") {
            if (depth) --depth;
        } else if (t[k].Is("FROM") && t[k].kind == Token::Ident) {
            inFrom[depth] = true;
        } else if (t[k].kind == Token::Ident &&
                   (t[k].Is("WHERE") || t[k].Is("GROUP") || t[k].Is("ORDER") || t[k].Is("HAVING") ||
                    t[k].Is("UNION") || t[k].Is("SET") || t[k].Is("ON") || t[k].Is("INTO"))) {
            inFrom[depth] = false;
        }
        if (nameAfter && t[k].kind == Token::Ident && t[k].Is(nameAfter)) {
            afterWord = k + 1;
            nameAfter = nullptr;
        }
        // an unqualified table's name where a name stands
        // (a column list may follow it where no function can stand)
        const bool columnsMayFollow = t[k - (k > 0)].Is("INTO") || t[k - (k > 0)].Is("REFERENCES") || k == afterWord;
        if (bare && k > 0 && k != made && t[k].kind == Token::Ident && !t[k - 1].Is(".") &&
            (k + 1 == t.size() || (!t[k + 1].Is(".") && (columnsMayFollow || !t[k + 1].Is("("))))) {
            const Token &b = t[k - 1];
            if ((b.kind == Token::Ident && std::any_of(std::begin(tableHeads), std::end(tableHeads),
                                                       [&](const char *w) { return b.Is(w); })) ||
                (b.Is(",") && inFrom[depth]) || (k == 1 && t[0].Is("UPDATE")) || k == afterWord)
                bare->push_back(k);
        }
        // an unqualified sequence: seq.NEXTVAL, seq.CURRVAL
        if (bare && k > 0 && t[k].kind == Token::Ident && !t[k - 1].Is(".") && k + 2 < t.size() && t[k + 1].Is(".") &&
            t[k + 2].kind == Token::Ident && (t[k + 2].Is("NEXTVAL") || t[k + 2].Is("CURRVAL")) &&
            (k + 3 == t.size() || !t[k + 3].Is(".")))
            bare->push_back(k);
        const bool quoted = t[k].kind == Token::String;
        if (k + 2 >= t.size() || (!quoted && t[k].kind != Token::Ident) || !t[k + 1].Is(".") || t[k + 2].kind != Token::Ident ||
            (k > 0 && t[k - 1].Is(".")) || k == made)
            continue;
        bool named = quoted || (k + 4 < t.size() && t[k + 3].Is(".") && t[k + 4].kind == Token::Ident);
        if (!named && k > 0) {
            const Token &b = t[k - 1];
            named = (b.kind == Token::Ident && std::any_of(std::begin(heads), std::end(heads),
                                                           [&](const char *w) { return b.Is(w); })) ||
                    (b.Is(",") && inFrom[depth]) || (k == 1 && t[0].Is("UPDATE"));
            named = named || k == afterWord;
        }
        if (named) out.push_back(k);
    }
    return out;
}

} // namespace

Translation Translate(const std::string &text, const TranslateContext &ctx)
{
    std::vector<Token> t;
    size_t errPos = 0;
    Translation existence;
    std::string stmt = text;
    const bool tokens = Tokenize(stmt, t, errPos) == 0;
    if (tokens) {
        StripExistenceTest(stmt, t, existence);
        if (existence.ifExists || existence.ifNotExists) Tokenize(stmt, t, errPos);
    }
    auto withTest = [&](Translation tr) {
        tr.ifExists = existence.ifExists;
        tr.ifNotExists = existence.ifNotExists;
        tr.existenceName = existence.existenceName;
        return tr;
    };
    if (tokens && ctx.ownersOf) {
        // owner.name names that owner's object: another owner's of that name is not it
        bool routine = false;
        for (size_t k = 1; !t.empty() && t[0].Is("CREATE") && k < t.size() && k < 3; ++k)
            routine = routine || t[k].Is("PROCEDURE") || t[k].Is("FUNCTION");
        std::vector<size_t> bare;
        for (size_t k : routine ? std::vector<size_t>() : OwnerPositions(t, &bare)) {
            // a quoted owner is matched as written, an unquoted one in any case
            const bool quoted = t[k].kind == Token::String;
            const std::string owner = quoted ? t[k].text : Lower(t[k].text);
            const std::string name = Lower(t[k + 2].text);
            const auto owners = ctx.ownersOf(name);
            if (owners.empty() || std::any_of(owners.begin(), owners.end(), [&](const std::pair<int, std::string> &o) {
                    return (quoted ? o.second : Lower(o.second)) == owner;
                }))
                continue;
            Translation refused;
            refused.error = owners.front().first;
            refused.errorArg = name;
            refused.errorPos = static_cast<int>(t[k].pos) + 1;
            return refused;
        }
        // MODE ANSI: a table named without its owner is the user's own; another
        // owner's of that name is not it
        for (size_t k : ctx.ansi && ctx.tableOwners ? bare : std::vector<size_t>()) {
            const std::string name = Lower(t[k].text);
            const auto owners = ctx.tableOwners(name);
            if (owners.empty() || std::find(owners.begin(), owners.end(), ctx.user) != owners.end()) continue;
            Translation refused;
            refused.error = -206; // no such table
            refused.errorArg = name;
            refused.errorPos = static_cast<int>(t[k].pos) + 1;
            return refused;
        }
    }
    // MODE ANSI: an object whose name two owners hold may have a SQLite name of
    // its own; the owner's object is reached by it
    std::vector<std::string> stored;
    std::string written;
    std::vector<std::array<size_t, 4>> replaced;
    if (tokens) {
        bool routine = false;
        for (size_t k = 1; !t.empty() && t[0].Is("CREATE") && k < t.size() && k < 3; ++k)
            routine = routine || t[k].Is("PROCEDURE") || t[k].Is("FUNCTION");
        std::vector<size_t> bare;
        const std::vector<size_t> qualified =
            routine || !ctx.storageOf ? std::vector<size_t>() : OwnerPositions(t, &bare);
        std::vector<std::pair<std::pair<size_t, size_t>, std::string>> edits; // [from, to) of the text, name
        // owner.f(...) in an expression calls that owner's routine f: through
        // ifx_owned_routine('<owner and name>', ...), SPL routines being SQL
        // functions by their name alone
        std::vector<size_t> calls;
        static const char *const tableWords[] = {"FROM", "JOIN", "INTO", "TABLE", "VIEW", "SYNONYM", "SEQUENCE", "INDEX",
                                                 "TRIGGER", "PROCEDURE", "FUNCTION", "ROUTINE", "SPECIFIC", "TRUNCATE",
                                                 "OUTER", "REFERENCES", "ON", "UPDATE", "FOR", "EXECUTE"};
        for (size_t k = 0; !routine && k + 3 < t.size(); ++k) {
            if (!(t[k].kind == Token::String || t[k].kind == Token::Ident) || !t[k + 1].Is(".") ||
                t[k + 2].kind != Token::Ident || !t[k + 3].Is("(") || (k > 0 && (t[k - 1].Is(".") || t[k - 1].Is(":"))) ||
                (k > 0 && t[k - 1].kind == Token::Ident &&
                 std::any_of(std::begin(tableWords), std::end(tableWords), [&](const char *w) { return t[k - 1].Is(w); })))
                continue;
            std::string key = RoutineOwnerKey(t[k].text, t[k].kind == Token::String) + Lower(t[k + 2].text);
            for (size_t q = 0; (q = key.find('\'', q)) != std::string::npos; q += 2) key.insert(q, 1, '\'');
            const bool none = k + 4 < t.size() && t[k + 4].Is(")");
            edits.push_back({{t[k].pos, t[k + 3].pos + 1}, "ifx_owned_routine('" + key + "'" + (none ? "" : ", ")});
            calls.push_back(k);
        }
        // indexes, triggers and routines have names of their own kind
        const bool rights = !t.empty() && (t[0].Is("GRANT") || t[0].Is("REVOKE")) && t.size() > 1 && t[1].Is("EXECUTE");
        auto otherKind = [&](size_t k) {
            static const char *const words[] = {"INDEX", "TRIGGER", "PROCEDURE", "FUNCTION", "ROUTINE", "SPECIFIC"};
            return rights || (k > 0 && t[k - 1].kind == Token::Ident &&
                              std::any_of(std::begin(words), std::end(words), [&](const char *w) { return t[k - 1].Is(w); }));
        };
        // A table of a query's FROM list without an alias takes the name as
        // written for one, so that `t.col` and `owner.t.col` still find it.
        auto aliasable = [&](size_t k, size_t last) {
            static const char *const ends[] = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "JOIN", "LEFT", "RIGHT",
                                               "INNER", "OUTER", "ON", "INTO", "FOR", "CROSS", "FULL", "NATURAL",
                                               "INTERSECT", "EXCEPT", "LIMIT"};
            const bool from = k > 0 && ((t[k - 1].Is("FROM") && !(k > 1 && t[k - 2].Is("DELETE"))) ||
                                        t[k - 1].Is("JOIN") || t[k - 1].Is(",") || t[k - 1].Is("OUTER"));
            const bool open = last + 1 == t.size() || t[last + 1].Is(",") || t[last + 1].Is(")") ||
                              t[last + 1].Is(";") ||
                              (t[last + 1].kind == Token::Ident &&
                               std::any_of(std::begin(ends), std::end(ends), [&](const char *w) { return t[last + 1].Is(w); }));
            return from && open;
        };
        std::map<std::string, std::string> aliased; // SQLite name -> the alias it got
        std::vector<std::pair<size_t, std::string>> columns; // owner.t.col: position, SQLite name
        auto replace = [&](size_t k, size_t last, const std::string &name) {
            const bool column = last + 2 < t.size() && t[last + 1].Is(".") && t[last + 2].kind == Token::Ident &&
                                !t[last + 2].Is("NEXTVAL") && !t[last + 2].Is("CURRVAL");
            if (column) {
                columns.push_back({k, name});
                return;
            }
            std::string text = name;
            if (aliasable(k, last)) {
                text += " " + Lower(t[last].text);
                aliased[name] = Lower(t[last].text);
            }
            edits.push_back({{t[k].pos, t[last].pos + t[last].len}, text});
            stored.push_back(name);
        };
        for (size_t k : qualified) {
            if (otherKind(k) || std::find(calls.begin(), calls.end(), k) != calls.end()) continue;
            const bool quoted = t[k].kind == Token::String;
            std::string name = ctx.storageOf(quoted ? t[k].text : Lower(t[k].text), quoted, Lower(t[k + 2].text));
            if (!name.empty()) replace(k, k + 2, name);
        }
        for (size_t k : routine ? std::vector<size_t>() : bare) {
            if (otherKind(k)) continue;
            std::string name = ctx.storageOf(ctx.user, true, Lower(t[k].text));
            if (!name.empty()) replace(k, k, name);
        }
        for (const auto &[k, name] : columns) {
            auto a = aliased.find(name);
            edits.push_back({{t[k].pos, t[k + 2].pos + t[k + 2].len}, a == aliased.end() ? name : a->second});
            stored.push_back(name);
        }
        if (!edits.empty()) {
            // a view's, trigger's or synonym's text is kept as written; what runs
            // reaches the objects by their SQLite names
            written = stmt;
            std::sort(edits.begin(), edits.end());
            for (auto e = edits.rbegin(); e != edits.rend(); ++e)
                stmt.replace(e->first.first, e->first.second - e->first.first, e->second);
            long shift = 0;
            for (const auto &e : edits) {
                const size_t len = e.first.second - e.first.first;
                replaced.push_back({static_cast<size_t>(static_cast<long>(e.first.first) + shift), e.second.size(),
                                    e.first.first, len});
                shift += static_cast<long>(e.second.size()) - static_cast<long>(len);
            }
            Tokenize(stmt, t, errPos);
        }
    }
    // messages and offsets name the objects as the statement does
    auto asWritten = [&](Translation tr) {
        tr.storedNames = !replaced.empty();
        if (replaced.empty()) return withTest(std::move(tr));
        tr.written = written;
        tr.replaced = replaced;
        if (tr.error) {
            tr.errorPos = WrittenOffset(tr, tr.errorPos);
            for (size_t n = 0; n < replaced.size(); ++n)
                if (const std::string text = stmt.substr(replaced[n][0], replaced[n][1]);
                    !tr.errorArg.empty() && text.compare(0, tr.errorArg.size(), tr.errorArg) == 0 &&
                    (text.size() == tr.errorArg.size() || text[tr.errorArg.size()] == ' ')) {
                    std::string name = written.substr(replaced[n][2], replaced[n][3]);
                    const size_t dot = name.rfind('.');
                    tr.errorArg = Lower(dot == std::string::npos ? name : name.substr(dot + 1));
                }
        }
        return withTest(std::move(tr));
    };
    Translation claimed;
    if (tokens && SyscatClaim(stmt, t, claimed)) return asWritten(std::move(claimed));
    Translation tr = TranslateStatement(stmt, ctx, stored);
    if (!SyscatAdopt(stmt, tr) && tr.action == Action::CreateTable) tr.source = stmt; // storage clauses
    return asWritten(std::move(tr));
}

int WrittenOffset(const Translation &tr, int pos)
{
    if (pos <= 0 || tr.replaced.empty()) return pos;
    long shift = 0;
    const size_t at = static_cast<size_t>(pos - 1);
    for (const auto &r : tr.replaced) {
        if (at < r[0]) break;
        if (at < r[0] + r[1]) return static_cast<int>(r[2]) + 1; // inside a replaced name: where it begins
        shift = static_cast<long>(r[2] + r[3]) - static_cast<long>(r[0] + r[1]);
    }
    return static_cast<int>(static_cast<long>(at) + shift) + 1;
}

static Translation TranslateStatement(const std::string &stmt, const TranslateContext &ctx,
                                      const std::vector<std::string> &stored)
{
    Translation tr;
    std::vector<Token> t;
    size_t errPos = 0;
    if (Tokenize(stmt, t, errPos) != 0) {
        tr.error = kSyntaxErr;
        tr.errorPos = static_cast<int>(errPos) + 1;
        return tr;
    }
    if (t.empty()) {
        tr.action = Action::NoOp;
        return tr;
    }
    DialectNotes notes;
    DialectPrepass(t, notes, ctx.currentDb, errPos);
    tr.sysmaster.assign(notes.sysmaster.begin(), notes.sysmaster.end());
    tr.databases = notes.databases;
    std::string w0 = Upper(t[0].text);
    Rewriter rw(stmt, t, ctx);
    auto dml = [&](Action action, int type) {
        tr.action = action;
        tr.stmtType = type;
        std::vector<OTok> v;
        if (rw.Lexical(0, t.size(), v, tr)) return;
        std::string suffix;
        if (w0 == "SELECT") {
            // SELECT [SKIP n] [FIRST n] [UNIQUE|DISTINCT]
            size_t k = 1;
            std::string skip, first;
            while (k + 1 < v.size()) {
                if (v[k].Is("SKIP") && v[k + 1].kind == OTok::Literal) { skip = v[k + 1].text; v.erase(v.begin() + k, v.begin() + k + 2); continue; }
                if ((v[k].Is("FIRST") || v[k].Is("LIMIT")) && v[k + 1].kind == OTok::Literal && !v[k + 1].isString) {
                    first = v[k + 1].text;
                    v.erase(v.begin() + k, v.begin() + k + 2);
                    continue;
                }
                break;
            }
            if (k < v.size() && v[k].Is("UNIQUE")) v[k].text = "DISTINCT";
            if (first == "0") {
                // Informix takes FIRST 1 and more only
                rw.Fail(tr, kSyntaxErr, t.size() > 1 ? t[1].pos : 0);
                return;
            }
            if (!first.empty()) suffix = " LIMIT " + first;
            if (!skip.empty()) suffix = (first.empty() ? std::string(" LIMIT -1") : suffix) + " OFFSET " + skip;
            for (size_t k2 = 0; k2 + 1 < v.size(); ++k2)
                if (v[k2].Is("INTO") && v[k2 + 1].Is("TEMP")) {
                    rw.Fail(tr, kNotImplemented, v[k2].pos);
                    return;
                }
        }
        if (rw.Typed(v, tr)) return;
        if (w0 == "INSERT" && rw.TypedInsert(v, tr)) return;
        if (w0 == "UPDATE" && rw.TypedUpdate(v, tr)) return;
        tr.tables = rw.Tables();
        // SQLite's own tables and the stand-in's are no tables of the database
        for (const auto &name : tr.tables)
            if (name.rfind("sqlite_", 0) == 0 ||
                (name.rfind("_vnt_", 0) == 0 && std::find(stored.begin(), stored.end(), name) == stored.end() &&
                 std::find(ctx.storedNames.begin(), ctx.storedNames.end(), name) == ctx.storedNames.end())) {
                tr.errorArg = name;
                rw.Fail(tr, -206, 0);
                return;
            }
        for (const auto &o : v)
            if (o.Is("WHERE")) tr.hasWhere = true;
        tr.sysmasterOnly = !tr.databases.empty() &&
                           std::all_of(tr.databases.begin(), tr.databases.end(), [](const std::string &d) { return d == "sysmaster"; });
        Rewriter::Emit(v, tr, suffix);
    };

    if (w0 == "SELECT") {
        dml(Action::Query, SQ_SELECT);
        tr.nParams += notes.numberedParams;
        if (!tr.error && !notes.intoTemp.empty()) {
            std::string head = "CREATE TEMP TABLE \"" + notes.intoTemp + "\" AS ";
            for (auto &m : tr.posMap) m.first += head.size();
            tr.object = notes.intoTemp;
            tr.object2 = tr.sqlite; // the query: its column types go to the temporary table
            tr.sqlite = head + tr.sqlite;
            tr.action = Action::Sql;
            tr.stmtType = SQ_SELINTO;
        }
        return tr;
    }
    if (w0 == "INSERT") { dml(Action::Sql, SQ_INSERT); return tr; }
    if (w0 == "UPDATE") {
        if (IsWord(t, 1, "STATISTICS")) { tr.action = Action::NoOp; tr.stmtType = SQ_UPDSTATS; return tr; }
        dml(Action::Sql, SQ_UPDATE);
        if (!tr.error && !tr.hasWhere) tr.stmtType = SQ_UPDALL;
        return tr;
    }
    if (w0 == "DELETE") {
        dml(Action::Sql, SQ_DELETE);
        if (!tr.error && !tr.hasWhere) tr.stmtType = SQ_DELALL;
        return tr;
    }
    if (w0 == "DATABASE") {
        tr.action = Action::Database;
        tr.stmtType = SQ_DATABASE;
        size_t i = 1;
        std::string owner;
        if (!ReadObjectName(t, i, tr.object, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
        if (IsWord(t, i, "@")) i += 2; // db@server
        if (IsWord(t, i, "EXCLUSIVE")) { tr.exclusive = true; ++i; }
        if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        return tr;
    }
    if (w0 == "CLOSE" && IsWord(t, 1, "DATABASE")) {
        tr.action = Action::CloseDatabase;
        tr.stmtType = SQ_CLSDB;
        return tr;
    }
    if (w0 == "BEGIN" || w0 == "COMMIT" || w0 == "ROLLBACK") {
        tr.action = w0 == "BEGIN" ? Action::Begin : (w0 == "COMMIT" ? Action::Commit : Action::Rollback);
        tr.stmtType = w0 == "BEGIN" ? SQ_BEGWORK : (w0 == "COMMIT" ? SQ_COMMIT : SQ_ROLLBACK);
        size_t i = 1;
        if (IsWord(t, i, "WORK") || IsWord(t, i, "TRANSACTION")) ++i;
        if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        return tr;
    }
    if (w0 == "CREATE") {
        size_t i = 1;
        if (IsWord(t, i, "DATABASE")) {
            tr.action = Action::CreateDatabase;
            tr.stmtType = SQ_CREADB;
            ++i;
            std::string owner;
            if (!ReadObjectName(t, i, tr.object, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            if (IsWord(t, i, "IN") && i + 1 < t.size()) { tr.dbspace = t[i + 1].text; i += 2; }
            if (IsWord(t, i, "WITH")) {
                ++i;
                if (IsWord(t, i, "BUFFERED") && IsWord(t, i + 1, "LOG")) { tr.logMode = 2; i += 2; }
                else if (IsWord(t, i, "LOG") && IsWord(t, i + 1, "MODE") && IsWord(t, i + 2, "ANSI")) { tr.logMode = 3; i += 3; }
                else if (IsWord(t, i, "LOG")) { tr.logMode = 1; ++i; }
                else { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            }
            if (IsWord(t, i, "NLSCASE")) i += 2;
            if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        bool temp = false;
        while (IsWord(t, i, "TEMP") || IsWord(t, i, "RAW") || IsWord(t, i, "STANDARD") || IsWord(t, i, "STATIC")) {
            temp = temp || IsWord(t, i, "TEMP");
            ++i;
        }
        if (IsWord(t, i, "TABLE")) {
            tr.stmtType = temp ? SQ_CRETEMP : SQ_CRETAB;
            CreateTable(stmt, t, i + 1, tr, ctx);
            tr.table.temp = temp;
            return tr;
        }
        bool unique = false;
        while (IsWord(t, i, "UNIQUE") || IsWord(t, i, "DISTINCT") || IsWord(t, i, "CLUSTER")) {
            unique = unique || !IsWord(t, i, "CLUSTER");
            ++i;
        }
        if (IsWord(t, i, "INDEX")) {
            tr.action = Action::Sql;
            tr.stmtType = SQ_CREIDX;
            ++i;
            std::string name, owner, table;
            if (!ReadObjectName(t, i, name, owner) || !IsWord(t, i, "ON")) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            ++i;
            if (!ReadObjectName(t, i, table, owner) || !IsWord(t, i, "(")) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            std::string cols;
            ++i;
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].kind == Token::Ident && !t[i].Is("ASC") && !t[i].Is("DESC")) {
                    if (!cols.empty()) cols += ", ";
                    cols += "\"" + Lower(t[i].text) + "\"";
                    if (IsWord(t, i + 1, "DESC")) cols += " DESC";
                } else if (!t[i].Is(",") && !t[i].Is("ASC") && !t[i].Is("DESC")) {
                    ++i; // operator class
                    continue;
                }
                ++i;
            }
            if (i >= t.size()) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            tr.object = name;
            tr.sqlite = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX \"" + name + "\" ON \"" + table + "\" (" + cols + ")";
            return tr;
        }
        if (IsWord(t, i, "VIEW")) {
            tr.action = Action::Sql;
            tr.stmtType = SQ_CREVIEW;
            size_t j = i + 1;
            std::string name, owner;
            if (!ReadObjectName(t, j, name, owner)) { FailAt(tr, kSyntaxErr, t, j, stmt.size()); return tr; }
            std::string head = "CREATE VIEW \"" + name + "\" ";
            if (IsWord(t, j, "(")) {
                size_t k = j;
                while (k < t.size() && !t[k].Is(")")) ++k;
                if (k >= t.size()) { FailAt(tr, kSyntaxErr, t, k, stmt.size()); return tr; }
                head += RawBetween(stmt, t, j, k + 1) + " ";
                j = k + 1;
            }
            if (!IsWord(t, j, "AS")) { FailAt(tr, kSyntaxErr, t, j, stmt.size()); return tr; }
            ++j;
            if (j >= t.size()) { FailAt(tr, kSyntaxErr, t, j, stmt.size()); return tr; }
            size_t end = t.size();
            if (end >= 3 && t[end - 1].Is("OPTION") && t[end - 2].Is("CHECK") && t[end - 3].Is("WITH")) end -= 3;
            std::string body = RawBetween(stmt, t, j, end);
            TranslateContext inner = ctx;
            inner.storedNames.insert(inner.storedNames.end(), stored.begin(), stored.end());
            Translation sub = Translate(body, inner);
            if (sub.error) {
                tr.error = sub.error;
                tr.errorPos = sub.errorPos + static_cast<int>(t[j].pos);
                tr.errorArg = sub.errorArg;
                return tr;
            }
            tr.object = name;
            tr.sqlite = head + "AS " + sub.sqlite;
            return tr;
        }
        tr.stmtType = StatementTypeOfCreate(t);
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    if (w0 == "DROP") {
        size_t i = 2;
        std::string name, owner;
        if (IsWord(t, 1, "TABLE")) {
            tr.action = Action::DropTable;
            tr.stmtType = SQ_DRPTAB;
            if (!ReadObjectName(t, i, tr.object, owner)) FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        if (IsWord(t, 1, "DATABASE")) {
            tr.action = Action::DropDatabase;
            tr.stmtType = SQ_DROPDB;
            if (!ReadObjectName(t, i, tr.object, owner)) FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        if (IsWord(t, 1, "VIEW") || IsWord(t, 1, "INDEX")) {
            bool view = IsWord(t, 1, "VIEW");
            tr.action = Action::Sql;
            tr.stmtType = view ? SQ_DROPVIEW : SQ_DRPIDX;
            if (!ReadObjectName(t, i, name, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            tr.object = name;
            tr.sqlite = std::string(view ? "DROP VIEW \"" : "DROP INDEX \"") + name + "\"";
            return tr;
        }
        if (IsWord(t, 1, "PROCEDURE") || IsWord(t, 1, "FUNCTION")) tr.stmtType = SQ_DRPPROC;
        else if (IsWord(t, 1, "TRIGGER")) tr.stmtType = SQ_DRPTRIG;
        else if (IsWord(t, 1, "SYNONYM")) tr.stmtType = SQ_DROPSYN;
        else if (IsWord(t, 1, "SEQUENCE")) tr.stmtType = SQ_DRPSEQ;
        else tr.stmtType = SQ_OTHER;
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    if (w0 == "RENAME") {
        if (IsWord(t, 1, "TABLE")) {
            tr.action = Action::RenameTable;
            tr.stmtType = SQ_RENTAB;
            size_t i = 2;
            std::string owner;
            if (!ReadObjectName(t, i, tr.object, owner) || !IsWord(t, i, "TO") || i + 1 >= t.size() ||
                t[i + 1].kind != Token::Ident) {
                FailAt(tr, kSyntaxErr, t, i, stmt.size());
                return tr;
            }
            tr.object2 = Lower(t[i + 1].text);
            return tr;
        }
        tr.stmtType = IsWord(t, 1, "COLUMN") ? SQ_RENCOL : (IsWord(t, 1, "DATABASE") ? SQ_RENDB : SQ_OTHER);
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    if (w0 == "TRUNCATE") {
        size_t i = 1;
        if (IsWord(t, i, "TABLE")) ++i;
        std::string name, owner;
        tr.stmtType = SQ_TRUNCATE;
        if (!ReadObjectName(t, i, name, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
        tr.action = Action::Sql;
        tr.sqlite = "DELETE FROM \"" + name + "\"";
        tr.tables = {name};
        return tr;
    }
    if (w0 == "SET") {
        tr.action = Action::NoOp;
        tr.stmtType = IsWord(t, 1, "ISOLATION") ? SQ_ISOLATE : SQ_SETOTHER;
        if (IsWord(t, 1, "EXPLAIN")) tr.explain = IsWord(t, 2, "ON") ? 1 : IsWord(t, 2, "OFF") ? 0 : -1;
        if (IsWord(t, 1, "LOCK") && IsWord(t, 2, "MODE") && IsWord(t, 3, "TO")) {
            // NOT WAIT | WAIT [seconds]
            size_t i = 4;
            if (IsWord(t, i, "NOT") && IsWord(t, i + 1, "WAIT")) {
                tr.lockWait = 0;
                i += 2;
            } else if (IsWord(t, i, "WAIT")) {
                tr.lockWait = -1;
                ++i;
                if (i < t.size() && t[i].kind == Token::Number) {
                    char *end = nullptr;
                    const long n = std::strtol(t[i].text.c_str(), &end, 10);
                    if (*end || n < 0 || n > 0x7FFFFFFF / 1000) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
                    tr.lockWait = static_cast<int>(n);
                    ++i;
                }
            }
            if (tr.lockWait == -2 || i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        }
        return tr;
    }
    if (w0 == "LOCK" || w0 == "UNLOCK") {
        tr.action = Action::NoOp;
        tr.stmtType = w0 == "LOCK" ? SQ_LOCKTAB : SQ_UNLOCKTAB;
        // LOCK TABLE [owner.]table IN SHARE | EXCLUSIVE MODE, UNLOCK TABLE [owner.]table
        size_t i = 1;
        std::string owner;
        if (!IsWord(t, i++, "TABLE") || !ReadObjectName(t, i, tr.object, owner)) {
            FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        if (w0 == "LOCK") {
            if (!IsWord(t, i, "IN") || !(IsWord(t, i + 1, "SHARE") || IsWord(t, i + 1, "EXCLUSIVE")) ||
                !IsWord(t, i + 2, "MODE")) {
                FailAt(tr, kSyntaxErr, t, i, stmt.size());
                return tr;
            }
            tr.exclusive = IsWord(t, i + 1, "EXCLUSIVE");
            i += 3;
        }
        if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        else if (ctx.tableColumns && ctx.tableColumns(tr.object).empty()) {
            tr.errorArg = tr.object;
            FailAt(tr, -206, t, 2, stmt.size());
        }
        return tr;
    }
    if (w0 == "GRANT" || w0 == "REVOKE") {
        tr.action = Action::NoOp;
        tr.stmtType = w0 == "GRANT" ? SQ_GRANT : SQ_REVOKE;
        return tr;
    }
    if (w0 == "EXECUTE" && SplTranslateCall(stmt, t, ctx, tr)) return tr;
    if (w0 == "ALTER" || w0 == "EXECUTE") {
        tr.stmtType = w0 == "ALTER" ? SQ_ALTER : SQ_EXECPROC;
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    FailAt(tr, kSyntaxErr, t, 0, stmt.size());
    return tr;
}

} // namespace vntifx
