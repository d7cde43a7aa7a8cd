// Translation of INSERT, UPDATE, DELETE and SELECT: Informix's lexical forms
// (literals, CURRENT, MATCHES, owner and database qualifiers), literals
// converted by the columns they meet, the values a statement stores, and the
// DATETIME / INTERVAL and DECIMAL arithmetic SQLite does not know.
#include "ifx_translate_impl.h"
#include "ifx_spl.h"

#include "ifx_dialect.h"
#include "ifx_syscat.h"
#include "ifx_values.h"
#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>

namespace vntifx::xlate {
namespace {

// One output token: text for SQLite, its source offset, and what it came from.
struct OTok {
    enum Kind { Plain, Literal, Today, Current, Param } kind = Plain;
    std::string text;         // SQLite text (literals already quoted)
    std::string value;        // literal value unquoted
    bool isString = false;
    int qual = 0;             // CURRENT qualifier, a DATETIME / INTERVAL literal's
    int temporal = 0;         // SQLDTIME / SQLINTERVAL for such a literal
    int shiftQual = 0;        // the ")" of a DATETIME shift: the result's qualifier
    bool decimalDivision = false; // a "/" with a DECIMAL, MONEY or float operand
    bool converted = false;   // literal converted for `col`
    std::shared_ptr<const ColumnDef> col; // shared: a long statement holds many tokens
    size_t pos = 0;
    size_t end = 0;
    Token::Kind src = Token::Punct;
    bool quoteIdent = false;  // a user's name that SQLite would read as its keyword
    bool delimited = false;   // a name written in double quotes (DELIMIDENT): as written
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
        out.reserve(out.size() + (to - from));
        for (size_t i = from; i < to; ++i) {
            if (size_t end = NumberList(i, to)) {
                // IN (1, 2, ...) of many plain numbers: no stage converts them, so
                // they go on as one piece instead of a token each
                OTok o;
                o.src = Token::Number;
                o.pos = m_toks[i].pos;
                o.end = m_toks[end - 1].pos + m_toks[end - 1].len;
                // In a statement that reads or changes rows, a list of whole numbers
                // goes to SQLite as one string read at run time: parsed as SQL, every
                // number costs SQLite a node of a few hundred bytes (a 1 MB list took
                // it more than 30 MB). "+value" has no affinity, as the members of a
                // list have none: the left side's decides (json_each's column has
                // BLOB affinity, which would compare 7 and '7' as unequal).
                const bool asJson = RowStatement() && WholeNumbers(i, end);
                o.text.reserve(o.end - o.pos + (asJson ? 48 : 0));
                if (asJson) o.text += "SELECT +value FROM json_each('[";
                for (size_t k = i; k < end; ++k) o.text += m_toks[k].text;
                if (asJson) o.text += "]')";
                out.push_back(std::move(o));
                i = end - 1;
                continue;
            }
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
                    o.qual = *q;
                    o.temporal = interval ? SQLINTERVAL : SQLDTIME;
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
            if (t.delimited) o.delimited = o.quoteIdent = true;
            out.push_back(o);
        }
        return 0;
    }

    // SELECT, INSERT, UPDATE or DELETE: no text of it is kept (a check, a view).
    bool RowStatement() const
    {
        return !m_toks.empty() && (m_toks[0].Is("SELECT") || m_toks[0].Is("INSERT") || m_toks[0].Is("UPDATE") ||
                                   m_toks[0].Is("DELETE"));
    }

    // The numbers of [from, end) are whole, fit 64 bits and are written as JSON
    // writes them (no leading zero), so that they read back as the same integers.
    bool WholeNumbers(size_t from, size_t end) const
    {
        auto whole = [](std::string_view n) {
            if (n.empty() || n.size() > 18 || (n.size() > 1 && n[0] == '0')) return false;
            for (char c : n)
                if (c < '0' || c > '9') return false;
            return true;
        };
        for (size_t k = from; k < end; ++k) {
            const Token &t = m_toks[k];
            if (t.kind != Token::Number) continue; // "-" and ","
            // a list read as one token: "n,-n,..."
            std::string_view rest = t.text;
            while (true) {
                const size_t comma = rest.find(',');
                std::string_view n = rest.substr(0, comma);
                if (!n.empty() && n[0] == '-') n.remove_prefix(1);
                if (!whole(n)) return false;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        return true;
    }

    size_t NumberList(size_t i, size_t to) const { return NumberListEnd(m_toks, i, to); }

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
        o.col = std::make_shared<const ColumnDef>(std::move(c));
        return 0;
    }

    // Typed stage: literals compared with or stored into typed columns.
    int Typed(std::vector<OTok> &v, Translation &tr)
    {
        CollectTables(v);
        static const std::set<std::string> ops = {"=", "==", "<>", "!=", "<", "<=", ">", ">="};
        // negative numbers: fold "-" into the literal when it starts a value
        // (one pass that closes the gaps, so a long list of them stays linear)
        size_t kept = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            if (i + 1 < v.size() && v[i].Is("-") && v[i + 1].kind == OTok::Literal && !v[i + 1].isString &&
                (kept == 0 || v[kept - 1].Is("(") || v[kept - 1].Is(",") || ops.count(v[kept - 1].text) ||
                 v[kept - 1].Is("VALUES") || v[kept - 1].Is("BETWEEN") || v[kept - 1].Is("AND"))) {
                v[i + 1].value = "-" + v[i + 1].value;
                v[i + 1].text = "-" + v[i + 1].text;
                v[i + 1].pos = v[i].pos;
                continue;
            }
            if (kept != i) v[kept] = std::move(v[i]);
            ++kept;
        }
        v.resize(kept);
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
        if (int rc = Extends(v, tr)) return rc;
        if (int rc = Temporal(v, tr)) return rc;
        DecimalDivisions(v);
        Arith(v);
        if (m_arithError) return Fail(tr, m_arithError, m_arithErrorPos);
        return 0;
    }

    // ---- arithmetic as the server computes it

    static OTok Synthetic(const std::string &text, size_t pos)
    {
        OTok o;
        o.text = text;
        o.pos = o.end = pos;
        return o;
    }

    // The index of the "(" that the ")" at `close` ends.
    static size_t OpenOf(const std::vector<OTok> &v, size_t close)
    {
        int depth = 0;
        for (size_t k = close + 1; k-- > 0;) {
            if (v[k].Is(")")) ++depth;
            else if (v[k].Is("(") && --depth == 0) return k;
        }
        return close;
    }

    static size_t CloseOf(const std::vector<OTok> &v, size_t open)
    {
        int depth = 0;
        for (size_t k = open; k < v.size(); ++k) {
            if (v[k].Is("(")) ++depth;
            else if (v[k].Is(")") && --depth == 0) return k;
        }
        return v.size();
    }

    // The column a name at i (or qualifier.name ending at i) refers to.
    std::optional<ColumnDef> ColumnAt(const std::vector<OTok> &v, size_t i)
    {
        if (v[i].src != Token::Ident || v[i].kind != OTok::Plain) return std::nullopt;
        if (i >= 2 && v[i - 1].Is(".") && v[i - 2].src == Token::Ident) return Column(v[i - 2].text, v[i].text);
        if (i + 1 < v.size() && (v[i + 1].Is("(") || v[i + 1].Is("."))) return std::nullopt;
        return Column("", v[i].text);
    }

    // The type and qualifier of the DATETIME / INTERVAL / DATE operand ending
    // at `last` and where it starts; 0 for another or an unknown one.
    int TemporalOperand(const std::vector<OTok> &v, size_t last, size_t &first, int &qual)
    {
        first = last;
        const OTok &o = v[last];
        if (o.kind == OTok::Literal && o.temporal) { qual = o.qual; return o.temporal; }
        if (o.kind == OTok::Current) { qual = o.qual; return SQLDTIME; }
        if (o.kind == OTok::Today) { qual = TU_ENCODE(8, TU_YEAR, TU_DAY); return SQLDATE; }
        if (o.Is(")") && o.shiftQual) { first = OpenOf(v, last) - 1; qual = o.shiftQual; return SQLDTIME; }
        if (auto c = ColumnAt(v, last)) {
            if (last >= 2 && v[last - 1].Is(".")) first = last - 2;
            const int type = c->coltype & 0xFF;
            if (type == SQLDATE) { qual = TU_ENCODE(8, TU_YEAR, TU_DAY); return SQLDATE; }
            if (type == SQLDTIME || type == SQLINTERVAL) { qual = c->collength; return type; }
        }
        return 0;
    }

    // EXTEND(value [, first TO last]) -> ifx_extend(value, its qualifier, the new one)
    int Extends(std::vector<OTok> &v, Translation &tr)
    {
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            if (!(v[i].Is("EXTEND") && v[i].src == Token::Ident && v[i + 1].Is("("))) continue;
            const size_t close = CloseOf(v, i + 1);
            if (close >= v.size()) return Fail(tr, kSyntaxErr, v[i].pos);
            size_t comma = close;
            int depth = 0;
            for (size_t k = i + 2; k < close; ++k) {
                if (v[k].Is("(")) ++depth;
                else if (v[k].Is(")")) --depth;
                else if (depth == 0 && v[k].Is(",")) { comma = k; break; }
            }
            int to = TU_ENCODE(17, TU_YEAR, TU_F3);
            if (comma < close) {
                std::string text;
                for (size_t k = comma + 1; k < close; ++k)
                    text += (v[k].src == Token::Ident && !text.empty() && text.back() != '(' ? " " : "") + v[k].text;
                auto q = ParseQualifier(text, false);
                if (!q) return Fail(tr, kSyntaxErr, v[comma + 1 < close ? comma + 1 : comma].pos);
                to = *q;
            }
            if (comma == i + 2) return Fail(tr, kSyntaxErr, v[comma].pos);
            size_t first = 0;
            int from = 0;
            if (!TemporalOperand(v, comma - 1, first, from) || first != i + 2) from = 0; // read from the value
            v.erase(v.begin() + static_cast<long>(comma), v.begin() + static_cast<long>(close));
            v.insert(v.begin() + static_cast<long>(comma),
                     Synthetic(", " + std::to_string(from) + ", " + std::to_string(to), v[comma].pos));
            v[i].text = "ifx_extend";
            v[comma + 1].shiftQual = to;
        }
        return 0;
    }

    // DATETIME +/- INTERVAL (a literal or n UNITS unit) -> ifx_dt_shift(...);
    // INTERVAL * / number -> ifx_iv_scale(...)
    int Temporal(std::vector<OTok> &v, Translation &tr)
    {
        static const std::map<std::string, int> units = {{"YEAR", TU_YEAR},     {"MONTH", TU_MONTH},
                                                         {"DAY", TU_DAY},       {"HOUR", TU_HOUR},
                                                         {"MINUTE", TU_MINUTE}, {"SECOND", TU_SECOND}};
        // n UNITS unit: an INTERVAL of that unit, as text
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            if (!(v[i].Is("UNITS") && v[i].src == Token::Ident)) continue;
            auto u = units.find(Upper(v[i + 1].text));
            if (u == units.end()) return Fail(tr, kSyntaxErr, v[i + 1].pos);
            size_t first = i - 1;
            if (v[i - 1].Is(")")) first = OpenOf(v, i - 1);
            else if (i >= 3 && v[i - 2].Is(".")) first = i - 3;
            const int qual = TU_ENCODE(9, u->second, u->second);
            OTok open = Synthetic("CAST(", v[first].pos), shut = Synthetic(" AS TEXT)", v[i - 1].end);
            shut.temporal = SQLINTERVAL;
            shut.qual = qual;
            v.erase(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(i + 2));
            v.insert(v.begin() + static_cast<long>(i), shut);
            v.insert(v.begin() + static_cast<long>(first), open);
            i += 1;
        }
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            const bool add = v[i].Is("+"), sub = v[i].Is("-"), mul = v[i].Is("*"), div = v[i].Is("/");
            if (!(add || sub || mul || div) || v[i].src != Token::Punct) continue;
            size_t first = 0;
            int qual = 0;
            const int left = TemporalOperand(v, i - 1, first, qual);
            if ((add || sub) && (left == SQLDTIME || left == SQLDATE)) {
                // the interval: a literal, or the CAST(...) of n UNITS
                size_t last = i + 1;
                int ivQual = 0;
                if (v[i + 1].kind == OTok::Literal && v[i + 1].temporal == SQLINTERVAL) {
                    ivQual = v[i + 1].qual;
                } else if (v[i + 1].text == "CAST(") {
                    int depth = 0;
                    for (last = i + 1; last < v.size(); ++last) {
                        if (v[last].text == "CAST(" || v[last].Is("(")) ++depth;
                        else if ((v[last].Is(")") || v[last].text == " AS TEXT)") && --depth == 0) break;
                    }
                    if (last >= v.size() || v[last].temporal != SQLINTERVAL) continue;
                    ivQual = v[last].qual;
                } else {
                    continue;
                }
                if (left == SQLDATE) qual = TU_ENCODE(8, TU_YEAR, TU_DAY);
                OTok open = Synthetic("ifx_dt_shift(", v[first].pos);
                OTok mid = Synthetic(", " + std::to_string(qual) + ", ", v[i].pos);
                OTok shut = Synthetic(", " + std::to_string(ivQual) + (sub ? ", -1)" : ", 1)"), v[last].end);
                shut.shiftQual = qual;
                v.insert(v.begin() + static_cast<long>(last + 1), shut);
                v[i] = mid;
                v.insert(v.begin() + static_cast<long>(first), open);
                i = last + 2;
            } else if ((mul || div) && left == SQLINTERVAL) {
                size_t last = i + 1;
                if (v[i + 1].Is("(")) last = CloseOf(v, i + 1);
                else if (i + 3 < v.size() && v[i + 2].Is(".")) last = i + 3;
                if (last >= v.size()) continue;
                OTok open = Synthetic("ifx_iv_scale(", v[first].pos);
                OTok mid = Synthetic(", " + std::to_string(qual) + ", ", v[i].pos);
                OTok shut = Synthetic(div ? ", 1)" : ", 0)", v[last].end);
                v.insert(v.begin() + static_cast<long>(last + 1), shut);
                v[i] = mid;
                v.insert(v.begin() + static_cast<long>(first), open);
                i = last + 2;
            }
        }
        return 0;
    }

    // ---- + - * / as the server computes them: ifx_num(op, a, b) for numbers,
    // ifx_dt_shift for a DATETIME and an INTERVAL, ifx_dt_diff for two
    // DATETIMEs. Operands are read by precedence over the tokens the earlier
    // stages left; a statement whose arithmetic cannot be read keeps SQLite's.

    struct Operand {
        std::vector<OTok> toks;
        int type = 0; // SQLDTIME, SQLINTERVAL, or 0 for a number or unknown
        int qual = 0;
        bool date = false; // a DATE (column, TODAY, DATE +/- a number): a number that is a day too
    };

    // The parentheses a token opens (> 0) or closes (< 0); stage-made tokens
    // carry their own ("ifx_dt_shift(", " AS TEXT)").
    static int Balance(const OTok &o)
    {
        if (o.kind != OTok::Plain || o.src == Token::Ident) return 0;
        int d = 0;
        for (char ch : o.text) d += ch == '(' ? 1 : ch == ')' ? -1 : 0;
        return d;
    }

    static size_t GroupEnd(const std::vector<OTok> &v, size_t open, size_t to)
    {
        int depth = 0;
        for (size_t k = open; k < to; ++k) {
            depth += Balance(v[k]);
            if (depth == 0) return k;
        }
        return to;
    }

    static bool ArithOp(const OTok &o)
    {
        return o.kind == OTok::Plain && o.src == Token::Punct &&
               (o.text == "+" || o.text == "-" || o.text == "*" || o.text == "/");
    }

    static bool Keyword(const OTok &o)
    {
        static const std::set<std::string> words = {
            "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "THEN", "ELSE", "WHEN", "END", "SET", "VALUES", "BY",
            "ON", "IN", "IS", "LIKE", "GLOB", "BETWEEN", "DISTINCT", "UNIQUE", "AS", "ORDER", "GROUP", "HAVING",
            "UNION", "ALL", "ANY", "SOME", "EXISTS", "ASC", "DESC", "INTO", "INSERT", "UPDATE", "DELETE", "ESCAPE",
            "JOIN", "OUTER", "LEFT", "INNER", "USING", "RETURN", "RETURNING", "LIMIT", "OFFSET", "FIRST", "SKIP",
            "INTERSECT", "EXCEPT", "MINUS", "WITH", "FOR", "TO", "CASE"};
        return o.src == Token::Ident && o.kind == OTok::Plain && words.count(Upper(o.text)) > 0;
    }

    // The tokens [from, to) with their arithmetic rewritten, appended to out;
    // `whole` gets the type of a range that is one operand (its tokens stay in out).
    void Range(const std::vector<OTok> &v, size_t from, size_t to, std::vector<OTok> &out, Operand *whole = nullptr)
    {
        size_t i = from;
        size_t parsed = 0;
        while (i < to && !m_arithFailed) {
            Operand e;
            size_t j = i;
            if (Expr(v, j, to, 1, e)) {
                if (whole && ++parsed == 1 && j == to && i == from) whole->type = e.type, whole->qual = e.qual, whole->date = e.date;
                out.insert(out.end(), std::make_move_iterator(e.toks.begin()), std::make_move_iterator(e.toks.end()));
                i = j;
            } else {
                if (m_arithFailed) return;
                out.push_back(v[i++]);
                parsed = 2;
            }
        }
        if (whole && parsed != 1) *whole = Operand();
    }

    bool Primary(const std::vector<OTok> &v, size_t &i, size_t to, Operand &out)
    {
        if (i >= to) return false;
        const OTok &o = v[i];
        if (ArithOp(o) && (o.text == "-" || o.text == "+")) {
            size_t j = i + 1;
            Operand inner;
            if (!Primary(v, j, to, inner)) return false;
            if (o.text == "-" && inner.type == 0) {
                // a decimal keeps its digits: 0 - x, not SQLite's negation of a double
                OTok zero = Synthetic("0", o.pos);
                zero.src = Token::Number;
                Operand z;
                z.toks.push_back(zero);
                out = Combine(z, o, inner);
            } else {
                out = inner;
                if (o.text == "-") out.toks.insert(out.toks.begin(), o);
            }
            i = j;
            return true;
        }
        if (Balance(o) > 0) {
            const size_t close = GroupEnd(v, i, to);
            if (close >= to) return false;
            out.toks.push_back(o);
            Operand inner;
            Range(v, i + 1, close, out.toks, &inner);
            out.toks.push_back(v[close]);
            if (v[close].shiftQual) out.type = SQLDTIME, out.qual = v[close].shiftQual;
            else if (v[close].temporal == SQLINTERVAL) out.type = SQLINTERVAL, out.qual = v[close].qual;
            else if (o.Is("(")) out.type = inner.type, out.qual = inner.qual, out.date = inner.date;
            i = close + 1;
            return true;
        }
        if (o.Is("CASE")) {
            size_t k = i + 1;
            for (int depth = 1; k < to; ++k) {
                if (v[k].Is("CASE")) ++depth;
                else if (v[k].Is("END") && --depth == 0) break;
            }
            if (k >= to) return false;
            out.toks.push_back(o);
            Range(v, i + 1, k, out.toks);
            out.toks.push_back(v[k]);
            i = k + 1;
            return true;
        }
        if (o.src == Token::Ident && o.kind == OTok::Plain) {
            if (Keyword(o)) return false;
            if (i + 1 < to && v[i + 1].Is("(")) {
                const size_t close = GroupEnd(v, i + 1, to);
                if (close >= to) return false;
                out.toks.push_back(o);
                out.toks.push_back(v[i + 1]);
                Range(v, i + 2, close, out.toks);
                out.toks.push_back(v[close]);
                if (v[close].shiftQual) out.type = SQLDTIME, out.qual = v[close].shiftQual;
                i = close + 1;
                return true;
            }
            size_t last = i;
            while (last + 2 < to && v[last + 1].Is(".") && (v[last + 2].src == Token::Ident || v[last + 2].Is("*")))
                last += 2;
            size_t first = 0;
            int qual = 0;
            const int type = TemporalOperand(v, last, first, qual);
            if (first == i && (type == SQLDTIME || type == SQLINTERVAL)) out.type = type, out.qual = qual;
            out.date = first == i && type == SQLDATE;
            out.toks.assign(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(last + 1));
            i = last + 1;
            return true;
        }
        if (o.kind == OTok::Literal || o.kind == OTok::Param || o.kind == OTok::Today || o.kind == OTok::Current) {
            out.toks.push_back(o);
            if (o.kind == OTok::Current || (o.kind == OTok::Literal && o.temporal)) {
                out.type = o.kind == OTok::Current ? SQLDTIME : o.temporal;
                out.qual = o.qual;
            }
            out.date = o.kind == OTok::Today;
            ++i;
            return true;
        }
        return false;
    }

    // A sum (level 1) or a product (level 2): its operands at that level read
    // first, then joined from the left as one chain.
    bool Expr(const std::vector<OTok> &v, size_t &i, size_t to, int level, Operand &out)
    {
        if (level > 2) return Primary(v, i, to, out);
        std::vector<Operand> terms(1);
        if (!Expr(v, i, to, level + 1, terms[0])) return false;
        std::vector<OTok> ops;
        while (i < to && ArithOp(v[i]) && (v[i].text == "*" || v[i].text == "/" ? 2 : 1) == level) {
            ops.push_back(v[i++]);
            terms.emplace_back();
            if (!Expr(v, i, to, level + 1, terms.back())) {
                m_arithFailed = true;
                return false;
            }
        }
        out = Chain(terms, ops);
        return true;
    }

    // Operands joined from the left: numbers as one ifx_num call over all of
    // them (a long chain nests no call per operator, which SQLite's parser
    // could not hold); a DATETIME or INTERVAL operand pair by pair.
    Operand Chain(std::vector<Operand> &terms, const std::vector<OTok> &ops)
    {
        if (ops.empty()) return std::move(terms[0]);
        if (!std::all_of(terms.begin(), terms.end(), [](const Operand &o) { return o.type == 0; })) {
            Operand acc = std::move(terms[0]);
            for (size_t k = 0; k < ops.size() && !m_arithFailed; ++k) acc = Combine(acc, ops[k], terms[k + 1]);
            return acc;
        }
        // DATE +/- numbers is a DATE; DATE - DATE a number
        const bool date = terms[0].date &&
                          std::none_of(terms.begin() + 1, terms.end(), [](const Operand &o) { return o.date; }) &&
                          std::none_of(ops.begin(), ops.end(), [](const OTok &o) { return o.text == "*" || o.text == "/"; });
        Operand r = NumberChain(terms, ops);
        r.date = date;
        return r;
    }

    // ifx_num('ops', a, b, ...); past 31 operands they go in packs of 32
    // (ifx_pack), packs of packs beyond that. SQLite passes up to 127
    // arguments, but loses constants at the 33rd argument and later where
    // two such calls share registers.
    Operand NumberChain(std::vector<Operand> &terms, const std::vector<OTok> &ops)
    {
        constexpr size_t kArgs = 31; // the operators' text first
        for (auto &o : terms)
            // a decimal literal goes as its text: SQLite would read it as a double
            if (o.toks.size() == 1 && o.toks[0].kind == OTok::Literal && !o.toks[0].isString &&
                o.toks[0].value.find_first_of(".eE") != std::string::npos)
                o.toks[0].text = QuoteLiteral(o.toks[0].value);
        std::string opText;
        for (const auto &o : ops) opText += o.text;
        size_t block = 1; // operands per argument
        while ((terms.size() + block - 1) / block > kArgs) block *= kPackArgs;
        Operand r;
        size_t total = 0;
        for (const auto &o : terms) total += o.toks.size() + 1;
        r.toks.reserve(total + 2 * (terms.size() / kArgs + 2));
        r.toks.push_back(Synthetic("ifx_num('" + opText + "', ", terms.front().toks.front().pos));
        Pack(terms, ops, 0, terms.size(), block, r.toks);
        // not ")": the statement stages that split values count only real parentheses
        r.toks.push_back(Synthetic(" )", terms.back().toks.back().end));
        return r;
    }

    static constexpr size_t kPackArgs = 32;

    // Operands [from, to) as arguments, `block` of them to an argument.
    void Pack(std::vector<Operand> &terms, const std::vector<OTok> &ops, size_t from, size_t to, size_t block,
              std::vector<OTok> &out)
    {
        for (size_t k = from; k < to; k += block) {
            if (k > from) out.push_back(Synthetic(", ", ops[k - 1].pos));
            if (block == 1) {
                std::move(terms[k].toks.begin(), terms[k].toks.end(), std::back_inserter(out));
                continue;
            }
            const size_t end = std::min(to, k + block);
            out.push_back(Synthetic("ifx_pack(", terms[k].toks.front().pos));
            Pack(terms, ops, k, end, block / kPackArgs, out);
            out.push_back(Synthetic(" )", terms[end - 1].toks.back().end));
        }
    }

    // The qualifier of DATETIME - DATETIME: DAY(9) to the finer end of the
    // two (HOUR(9) or less when neither has a date), YEAR(9) TO MONTH for
    // year-month values.
    static int DiffQualifier(int a, int b)
    {
        const int end = std::max(TU_END(a), TU_END(b));
        if (end <= TU_MONTH) return TU_ENCODE(9 + (end == TU_MONTH && std::min(TU_START(a), TU_START(b)) == TU_YEAR ? 2 : 0),
                                               std::min(TU_START(a), TU_START(b)), end);
        const int start = std::max(static_cast<int>(TU_DAY), std::min(TU_START(a), TU_START(b)));
        int rest = 0;
        for (int u = start + 2; u <= std::min(end, static_cast<int>(TU_SECOND)); u += 2) rest += 2;
        if (end > TU_SECOND) rest += end - TU_SECOND;
        return TU_ENCODE(9 + rest, start, end);
    }

    // Digits of an INTERVAL qualifier behind its first field.
    static int TrailingDigits(int start, int end)
    {
        int rest = 0;
        for (int u = start + 2; u <= std::min(end, static_cast<int>(TU_SECOND)); u += 2) rest += 2;
        if (end > TU_SECOND) rest += end - TU_SECOND;
        return rest;
    }

    // INTERVAL +/- INTERVAL: from the larger first field (its digits) to the finer last.
    static int SumQualifier(int a, int b)
    {
        const int start = std::min(TU_START(a), TU_START(b)), end = std::max(TU_END(a), TU_END(b));
        int lead = 0;
        for (int q : {a, b})
            if (TU_START(q) == start) lead = std::max(lead, static_cast<int>(TU_LEN(q)) - TrailingDigits(TU_START(q), TU_END(q)));
        return TU_ENCODE(lead + TrailingDigits(start, end), start, end);
    }

    Operand Combine(Operand &left, const OTok &op, Operand &right)
    {
        Operand r;
        auto add = [&](std::vector<OTok> &toks) { r.toks.insert(r.toks.end(), toks.begin(), toks.end()); };
        const bool addSub = op.text == "+" || op.text == "-";
        const int dateQual = TU_ENCODE(8, TU_YEAR, TU_DAY);
        // a DATE meets a DATETIME or INTERVAL as a DATETIME YEAR TO DAY
        const int lt = left.type ? left.type : left.date ? SQLDATE : 0;
        const int rt = right.type ? right.type : right.date ? SQLDATE : 0;
        const int lq = lt == SQLDATE ? dateQual : left.qual, rq = rt == SQLDATE ? dateQual : right.qual;
        auto shift = [&](Operand &dt, int dtQual, Operand &iv, int ivQual, bool minus) {
            r.toks.push_back(Synthetic("ifx_dt_shift(", dt.toks.front().pos));
            add(dt.toks);
            r.toks.push_back(Synthetic(", " + std::to_string(dtQual) + ", ", op.pos));
            add(iv.toks);
            OTok shut = Synthetic(", " + std::to_string(ivQual) + (minus ? ", -1)" : ", 1)"), op.end);
            shut.shiftQual = dtQual;
            r.toks.push_back(shut);
            r.type = SQLDTIME;
            r.qual = dtQual;
        };
        auto interval = [&](const char *fn, const std::string &mid, const std::string &tail, int qual) {
            r.toks.push_back(Synthetic(fn, left.toks.front().pos));
            add(left.toks);
            r.toks.push_back(Synthetic(mid, op.pos));
            add(right.toks);
            OTok shut = Synthetic(tail, op.end);
            shut.temporal = SQLINTERVAL;
            shut.qual = qual;
            r.toks.push_back(shut);
            r.type = SQLINTERVAL;
            r.qual = qual;
        };
        const bool ltime = lt == SQLDTIME || lt == SQLDATE, rtime = rt == SQLDTIME || rt == SQLDATE;
        if (addSub && ltime && rt == SQLINTERVAL) {
            shift(left, lq, right, rq, op.text == "-");
            return r;
        }
        if (op.text == "+" && lt == SQLINTERVAL && rtime) {
            // the order of an added INTERVAL does not matter
            shift(right, rq, left, lq, false);
            return r;
        }
        if (op.text == "-" && ltime && rtime && (lt == SQLDTIME || rt == SQLDTIME)) {
            const int qual = DiffQualifier(lq, rq);
            interval("ifx_dt_diff(", ", " + std::to_string(lq) + ", ",
                     ", " + std::to_string(rq) + ", " + std::to_string(qual) + ")", qual);
            return r;
        }
        if (addSub && lt == SQLINTERVAL && rt == SQLINTERVAL) {
            // a year-month and a day-time interval do not combine
            if ((TU_START(lq) <= TU_MONTH) != (TU_START(rq) <= TU_MONTH)) {
                ArithError(kErrDtIncompatible, op.pos);
                return r;
            }
            const int qual = SumQualifier(lq, rq);
            interval("ifx_iv_add(", ", " + std::to_string(lq) + ", ",
                     ", " + std::to_string(rq) + ", " + std::to_string(qual) + (op.text == "-" ? ", -1)" : ", 1)"), qual);
            return r;
        }
        const bool mulDiv = op.text == "*" || op.text == "/";
        if ((op.text == "*" && lt == 0 && rt == SQLINTERVAL) || (mulDiv && lt == SQLINTERVAL && rt == 0)) {
            // an INTERVAL times or by a number, the number on either side of "*"
            Operand &iv = lt == SQLINTERVAL ? left : right, &n = lt == SQLINTERVAL ? right : left;
            const int qual = lt == SQLINTERVAL ? lq : rq;
            r.toks.push_back(Synthetic("ifx_iv_scale(", iv.toks.front().pos));
            add(iv.toks);
            r.toks.push_back(Synthetic(", " + std::to_string(qual) + ", ", op.pos));
            add(n.toks);
            OTok shut = Synthetic(op.text == "/" ? ", 1)" : ", 0)", op.end);
            shut.temporal = SQLINTERVAL;
            shut.qual = qual;
            r.toks.push_back(shut);
            r.type = SQLINTERVAL;
            r.qual = qual;
            return r;
        }
        if (left.type || right.type) {
            // no other DATETIME / INTERVAL arithmetic exists: a number (or a value
            // of unknown type) with one cannot be converted, two do not combine
            const bool bothTemporal = (lt != 0) && (rt != 0);
            ArithError(bothTemporal ? kErrDtIncompatible : kErrNoConversion, op.pos);
            return r;
        }
        std::vector<Operand> pair;
        pair.push_back(std::move(left));
        pair.push_back(std::move(right));
        return NumberChain(pair, std::vector<OTok>{op});
    }

    void ArithError(int code, size_t pos)
    {
        if (!m_arithError) m_arithError = code, m_arithErrorPos = pos;
        m_arithFailed = true;
    }

    void Arith(std::vector<OTok> &v)
    {
        // the "*" of count(*), SELECT * and t.* is no operator
        bool any = false;
        for (size_t k = 0; k < v.size() && !any; ++k)
            any = ArithOp(v[k]) &&
                  (v[k].text != "*" || (k > 0 && k + 1 < v.size() && !v[k - 1].Is("(") && !v[k - 1].Is(",") &&
                                        !v[k - 1].Is(".") && !Keyword(v[k - 1]) && !v[k + 1].Is(")") &&
                                        !v[k + 1].Is(",") && !Keyword(v[k + 1])));
        if (!any) return;
        std::vector<OTok> out;
        out.reserve(v.size() + v.size() / 2);
        m_arithFailed = false;
        m_arithError = 0;
        Range(v, 0, v.size(), out);
        if (!m_arithFailed) v.swap(out);
    }

    // A DECIMAL, MONEY or float operand makes a division a decimal one:
    // SQLite would divide the whole numbers of such values as integers.
    void DecimalDivisions(std::vector<OTok> &v)
    {
        auto decimalIn = [&](size_t from, size_t to) {
            for (size_t k = from; k <= to && k < v.size(); ++k) {
                if (v[k].kind == OTok::Literal && !v[k].isString &&
                    v[k].value.find_first_of(".eE") != std::string::npos)
                    return true;
                if (auto c = ColumnAt(v, k)) {
                    const int type = c->coltype & 0xFF;
                    if (type == SQLDECIMAL || type == SQLMONEY || type == SQLFLOAT || type == SQLSMFLOAT) return true;
                }
            }
            return false;
        };
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            if (!(v[i].Is("/") && v[i].src == Token::Punct)) continue;
            const size_t lfirst = v[i - 1].Is(")") ? OpenOf(v, i - 1) : i - 1;
            size_t rlast = i + 1;
            if (v[i + 1].Is("(")) rlast = CloseOf(v, i + 1);
            else if (i + 2 < v.size() && v[i + 2].Is("(")) rlast = CloseOf(v, i + 2);
            if (decimalIn(lfirst, i - 1) || decimalIn(i + 1, rlast)) v[i].decimalDivision = true;
        }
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
        if (j < v.size() && v[j].Is("SELECT")) return StoreSelected(v, j, target, tr);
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
                if (col < target.size() && k > valueStart) k += WrapStored(v, valueStart, k - 1, target[col]);
                ++col;
                valueStart = k + 1;
                if (v[k].Is(")")) break;
            }
        }
        if (!all.empty() && col != target.size()) return Fail(tr, -236, v[j].pos); // value count
        return 0;
    }

    // INSERT ... SELECT: each value of the select list is stored as its column
    // keeps it, as a VALUES list is.
    int StoreSelected(std::vector<OTok> &v, size_t select, const std::vector<ColumnDef> &target, Translation &tr)
    {
        size_t k = select + 1;
        while (k < v.size() && (v[k].Is("DISTINCT") || v[k].Is("UNIQUE") || v[k].Is("ALL"))) ++k;
        size_t col = 0, start = k;
        for (int depth = 0; k <= v.size(); ++k) {
            const bool end = k == v.size() || (depth == 0 && (v[k].Is("FROM") || v[k].Is(",")));
            if (!end) {
                if (v[k].Is("(")) ++depth;
                else if (v[k].Is(")")) --depth;
                continue;
            }
            // "*" or t.*: which value meets which column is not known here
            if (v[k - 1].Is("*")) break;
            // a constant is converted for its column as a VALUES list's is
            if (col < target.size() && k == start + 1 && !target[col].name.empty())
                if (int rc = ConvertFor(target[col], v[start], true)) return Fail(tr, rc, v[start].pos);
            if (col < target.size() && k > start && !target[col].name.empty()) k += WrapStored(v, start, k - 1, target[col]);
            ++col;
            start = k + 1;
            if (k == v.size() || v[k].Is("FROM")) break;
        }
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
            // col = expression: up to the next "," or WHERE outside parentheses
            if (v[k].src == Token::Ident && v[k + 1].Is("=") && (k == i + 1 || v[k - 1].Is(","))) {
                size_t end = k + 2;
                for (int depth = 0; end < v.size(); ++end) {
                    if (v[end].Is("(")) ++depth;
                    else if (v[end].Is(")")) --depth;
                    else if (depth == 0 && (v[end].Is(",") || v[end].Is("WHERE"))) break;
                }
                for (const auto &c : Columns(table))
                    if (c.name == Lower(v[k].text)) end += WrapStored(v, k + 2, end - 1, c);
                k = end - 1;
            }
        }
        return 0;
    }

    // A value computed for a column goes through ifx_store, which rounds it
    // to the column's scale or refuses it as the server does. Answers the
    // tokens added.
    size_t WrapStored(std::vector<OTok> &v, size_t first, size_t last, const ColumnDef &c)
    {
        const int type = c.coltype & 0xFF;
        const bool whole = type == SQLSMINT || type == SQLINT || type == SQLINT8 || type == SQLINFXBIGINT;
        const bool numeric = whole || type == SQLDECIMAL || type == SQLMONEY || type == SQLFLOAT || type == SQLSMFLOAT;
        const bool text = TextColumnLimit(type, c.collength) > 0;
        if (!numeric && !text && type != SQLDTIME && type != SQLINTERVAL && type != SQLDATE) return 0;
        // a whole-number column cuts the fraction of a computed value
        if (whole && first == last)
            return 0;
        if (first == last) {
            const OTok &o = v[first];
            // a literal is converted already; a bound DATETIME, INTERVAL or DATE value is stored as sent
            if (o.kind == OTok::Literal || o.kind == OTok::Today || o.kind == OTok::Current || o.Is("NULL")) return 0;
            if (!numeric && !text && o.kind == OTok::Param) return 0;
        }
        v.insert(v.begin() + static_cast<long>(last + 1),
                 Synthetic(", " + std::to_string(type) + ", " + std::to_string(c.collength & 0xFFFF) + ")", v[last].end));
        v.insert(v.begin() + static_cast<long>(first), Synthetic("ifx_store(", v[first].pos));
        return 2;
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
            const bool decimal = v[i].decimalDivision;
            open.text = decimal ? "(ifx_div(" : "ifx_div(";
            open.pos = open.end = v[i + 1].pos;
            shut.text = decimal ? ") * 1.0)" : ")";
            shut.pos = shut.end = v[last].end;
            v.insert(v.begin() + static_cast<long>(last + 1), shut);
            v.insert(v.begin() + static_cast<long>(i + 1), open);
            i = last + 2;
        }
    }

    // `literals`: the literals' places are kept (for INSERT, UPDATE and
    // DELETE, which are translated once per shape).
    static void Emit(std::vector<OTok> &v, Translation &tr, bool literals, const std::string &suffix = std::string())
    {
        WrapDivisors(v);
        Builder b;
        b.map.reserve(v.size());
        for (auto &o : v) {
            if (o.quoteIdent) o.text = QuoteName(o.delimited ? o.text : Lower(o.text));
            b.Add(o.text, o.pos, o.end);
            if (literals && o.kind == OTok::Literal)
                tr.literals.push_back({b.sql.size() - o.text.size(), o.text.size(), o.pos, o.converted,
                                       o.col ? *o.col : ColumnDef()});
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
    bool m_arithFailed = false;
    int m_arithError = 0;     // DATETIME / INTERVAL operands the server refuses
    size_t m_arithErrorPos = 0;

};

} // namespace

void TranslateDml(const std::string &stmt, const std::vector<Token> &t, const TranslateContext &ctx,
                  const std::vector<std::string> &stored, Action action, int type, Translation &tr)
{
    const std::string w0 = Upper(t[0].text);
    Rewriter rw(stmt, t, ctx);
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
    Rewriter::Emit(v, tr, w0 != "SELECT", suffix);
}

} // namespace vntifx::xlate
