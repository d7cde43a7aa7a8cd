#include "ifx_syscat.h"
#include "ifx_spl.h"

#include "ifx_catalog.h"
#include "ifx_core.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <variant>

namespace vntifx {

namespace {

// ------------------------------------------------------------ table shapes

struct CatTable {
    const char *name;
    std::vector<std::pair<const char *, const char *>> cols; // name, Informix type
};

// In the order of their tabids (from 3; systables 1 and syscolumns 2).
const std::vector<CatTable> &CatTables()
{
    static const std::vector<CatTable> t = {
        {"sysindexes", {{"idxname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"tabid", "INTEGER"}, {"idxtype", "CHAR(1)"},
                        {"clustered", "CHAR(1)"}, {"part1", "SMALLINT"}, {"part2", "SMALLINT"}, {"part3", "SMALLINT"},
                        {"part4", "SMALLINT"}, {"part5", "SMALLINT"}, {"part6", "SMALLINT"}, {"part7", "SMALLINT"},
                        {"part8", "SMALLINT"}, {"part9", "SMALLINT"}, {"part10", "SMALLINT"}, {"part11", "SMALLINT"},
                        {"part12", "SMALLINT"}, {"part13", "SMALLINT"}, {"part14", "SMALLINT"}, {"part15", "SMALLINT"},
                        {"part16", "SMALLINT"}, {"levels", "SMALLINT"}, {"leaves", "INTEGER"}, {"nunique", "INTEGER"},
                        {"clust", "INTEGER"}}},
        {"sysindices", {{"idxname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"tabid", "INTEGER"}, {"idxtype", "CHAR(1)"},
                        {"clustered", "CHAR(1)"}, {"levels", "SMALLINT"}, {"leaves", "INTEGER"}, {"nunique", "INTEGER"},
                        {"clust", "INTEGER"}, {"nrows", "FLOAT"}, {"indexkeys", "LVARCHAR"}, {"amid", "INTEGER"},
                        {"amparam", "LVARCHAR"}, {"collation", "VARCHAR(32)"}, {"pagesize", "INTEGER"}}},
        {"sysdefaults", {{"tabid", "INTEGER"}, {"colno", "SMALLINT"}, {"type", "CHAR(1)"}, {"default", "CHAR(256)"},
                         {"class", "CHAR(1)"}}},
        {"sysconstraints", {{"constrid", "INTEGER"}, {"constrname", "VARCHAR(128)"}, {"owner", "CHAR(32)"},
                            {"tabid", "INTEGER"}, {"constrtype", "CHAR(1)"}, {"idxname", "VARCHAR(128)"}}},
        {"sysobjstate", {{"objtype", "CHAR(1)"}, {"owner", "CHAR(32)"}, {"name", "VARCHAR(128)"}, {"tabid", "INTEGER"},
                         {"state", "CHAR(1)"}}},
        {"syschecks", {{"constrid", "INTEGER"}, {"type", "CHAR(1)"}, {"seqno", "SMALLINT"}, {"checktext", "CHAR(32)"}}},
        {"sysreferences", {{"constrid", "INTEGER"}, {"primary", "INTEGER"}, {"ptabid", "INTEGER"}, {"updrule", "CHAR(1)"},
                           {"delrule", "CHAR(1)"}, {"matchtype", "CHAR(1)"}, {"pendant", "CHAR(1)"}}},
        {"syscoldepend", {{"constrid", "INTEGER"}, {"tabid", "INTEGER"}, {"colno", "SMALLINT"}}},
        {"sysfragments", {{"fragtype", "CHAR(1)"}, {"tabid", "INTEGER"}, {"indexname", "VARCHAR(128)"}, {"colno", "INTEGER"},
                          {"partn", "INTEGER"}, {"strategy", "CHAR(1)"}, {"location", "CHAR(1)"},
                          {"servername", "VARCHAR(128)"}, {"evalpos", "INTEGER"}, {"exprtext", "LVARCHAR"},
                          {"flags", "INTEGER"}, {"dbspace", "VARCHAR(128)"}, {"levels", "SMALLINT"}, {"npused", "FLOAT"},
                          {"nrows", "FLOAT"}, {"clust", "INTEGER"}, {"partition", "VARCHAR(128)"}}},
        {"sysams", {{"am_name", "VARCHAR(128)"}, {"am_owner", "CHAR(32)"}, {"am_id", "INTEGER"}, {"am_type", "CHAR(1)"},
                    {"am_sptype", "CHAR(3)"}, {"am_defopclass", "INTEGER"}}},
        {"sysopclasses", {{"opclassname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"amid", "INTEGER"},
                          {"opclassid", "INTEGER"}, {"ops", "LVARCHAR"}, {"support", "LVARCHAR"}}},
        {"syscolattribs", {{"tabid", "INTEGER"}, {"colno", "SMALLINT"}, {"extentsize", "INTEGER"}, {"flags", "INTEGER"},
                           {"flags1", "INTEGER"}, {"sbspace", "VARCHAR(128)"}}},
        {"sysblobs", {{"spacename", "VARCHAR(128)"}, {"type", "CHAR(1)"}, {"tabid", "INTEGER"}, {"colno", "SMALLINT"}}},
        {"sysprocedures", {{"procname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"procid", "INTEGER"}, {"mode", "CHAR(1)"},
                           {"retsize", "INTEGER"}, {"symsize", "INTEGER"}, {"datasize", "INTEGER"}, {"codesize", "INTEGER"},
                           {"numargs", "SMALLINT"}, {"isproc", "CHAR(1)"}, {"specificname", "VARCHAR(128)"},
                           {"externalname", "VARCHAR(255)"}, {"paramstyle", "CHAR(1)"}, {"langid", "INTEGER"},
                           {"paramtypes", "LVARCHAR"}, {"variant", "BOOLEAN"}, {"client", "BOOLEAN"},
                           {"handlesnulls", "BOOLEAN"}, {"iterator", "BOOLEAN"}, {"percallcost", "INTEGER"},
                           {"commutator", "VARCHAR(128)"}, {"negator", "VARCHAR(128)"}, {"selfunc", "VARCHAR(128)"},
                           {"internal", "BOOLEAN"}, {"class", "VARCHAR(18)"}, {"stack", "INTEGER"},
                           {"parallelizable", "BOOLEAN"}, {"costfunc", "VARCHAR(128)"}, {"selconst", "SMALLFLOAT"},
                           {"collation", "VARCHAR(32)"}}},
        {"sysprocbody", {{"procid", "INTEGER"}, {"datakey", "CHAR(1)"}, {"seqno", "INTEGER"}, {"data", "CHAR(256)"}}},
        {"systriggers", {{"trigid", "INTEGER"}, {"trigname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"tabid", "INTEGER"},
                         {"event", "CHAR(1)"}, {"old", "VARCHAR(128)"}, {"new", "VARCHAR(128)"}, {"mode", "CHAR(1)"},
                         {"collation", "VARCHAR(32)"}}},
        {"systrigbody", {{"trigid", "INTEGER"}, {"datakey", "CHAR(1)"}, {"seqno", "INTEGER"}, {"data", "CHAR(256)"}}},
        {"sysviews", {{"tabid", "INTEGER"}, {"seqno", "SMALLINT"}, {"viewtext", "CHAR(64)"}}},
        {"sysdepend", {{"btabid", "INTEGER"}, {"btype", "CHAR(1)"}, {"dtabid", "INTEGER"}, {"dtype", "CHAR(1)"}}},
        {"syssequences", {{"seqid", "INTEGER"}, {"tabid", "INTEGER"}, {"start_val", "INT8"}, {"inc_val", "INT8"},
                          {"max_val", "INT8"}, {"min_val", "INT8"}, {"cycle", "CHAR(1)"}, {"restart_val", "INT8"},
                          {"cache", "INTEGER"}, {"order", "CHAR(1)"}}},
        {"syssyntable", {{"tabid", "INTEGER"}, {"servername", "VARCHAR(128)"}, {"dbname", "VARCHAR(128)"},
                         {"owner", "CHAR(32)"}, {"tabname", "VARCHAR(128)"}, {"btabid", "INTEGER"}}},
        {"sysusers", {{"username", "CHAR(32)"}, {"usertype", "CHAR(1)"}, {"priority", "SMALLINT"},
                      {"password", "CHAR(16)"}, {"defrole", "CHAR(32)"}}},
        {"systabauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"tabid", "INTEGER"}, {"tabauth", "CHAR(9)"}}},
        {"syscolauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"tabid", "INTEGER"}, {"colno", "SMALLINT"},
                        {"colauth", "CHAR(3)"}}},
        {"sysprocauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"procid", "INTEGER"}, {"procauth", "CHAR(1)"}}},
        {"sysroutinelangs", {{"langid", "INTEGER"}, {"langname", "CHAR(30)"}, {"langinitfunc", "VARCHAR(128)"},
                             {"langpath", "CHAR(255)"}, {"langclass", "CHAR(128)"}}},
        {"syslangauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"langid", "INTEGER"}, {"langauth", "CHAR(1)"}}},
        {"sysxtdtypes", {{"extended_id", "INTEGER"}, {"domain", "CHAR(1)"}, {"mode", "CHAR(1)"}, {"owner", "CHAR(32)"},
                         {"name", "VARCHAR(128)"}, {"type", "SMALLINT"}, {"source", "INTEGER"}, {"maxlen", "INTEGER"},
                         {"length", "INTEGER"}, {"byvalue", "CHAR(1)"}, {"cannothash", "CHAR(1)"}, {"align", "SMALLINT"},
                         {"locator", "INTEGER"}}},
        {"sysxtdtypeauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"type", "INTEGER"}, {"auth", "CHAR(2)"}}},
    };
    return t;
}

ColumnDef TypeOf(const char *name, const char *type)
{
    ColumnDef c;
    c.name = name;
    std::vector<Token> t;
    size_t err = 0, i = 0;
    Tokenize(type, t, err);
    ParseColumnType(t, i, c);
    return c;
}

std::string QuoteSyscat(const std::string &ident)
{
    std::string out = "\"";
    for (char c : ident) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// ------------------------------------------------------------ SQL helpers

using Arg = std::variant<std::nullptr_t, int64_t, std::string>;

int Run(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args = {})
{
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) { sqlite3_finalize(st); return rc; }
    for (size_t i = 0; i < args.size(); ++i) {
        int k = static_cast<int>(i + 1);
        if (auto p = std::get_if<int64_t>(&args[i])) sqlite3_bind_int64(st, k, *p);
        else if (auto s = std::get_if<std::string>(&args[i])) sqlite3_bind_text(st, k, s->c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_null(st, k);
    }
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int ExecAll(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc;
}

std::optional<int64_t> IntOf(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args = {})
{
    sqlite3_stmt *st = nullptr;
    std::optional<int64_t> out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        for (size_t i = 0; i < args.size(); ++i) {
            int k = static_cast<int>(i + 1);
            if (auto p = std::get_if<int64_t>(&args[i])) sqlite3_bind_int64(st, k, *p);
            else if (auto s = std::get_if<std::string>(&args[i])) sqlite3_bind_text(st, k, s->c_str(), -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) out = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return out;
}

int32_t SyscatToday()
{
    DtFields f = NowFields();
    return DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
}

int64_t NextUserTabid(sqlite3 *db)
{
    return std::max<int64_t>(kFirstUserTabid, IntOf(db, "SELECT max(tabid) + 1 FROM systables").value_or(kFirstUserTabid));
}

std::optional<int64_t> TabidOf(sqlite3 *db, const std::string &name, const char *types = "'T','V','S','P','Q'")
{
    return IntOf(db, std::string("SELECT tabid FROM systables WHERE tabname = ? AND tabtype IN (") + types + ")", {name});
}

// A systables row for a view, synonym or sequence (no partition of its own).
int AddObjectRow(sqlite3 *db, const std::string &name, const std::string &owner, const char *tabtype, int ncols,
                 const std::string &dbName, int64_t &tabid)
{
    tabid = NextUserTabid(db);
    return Run(db, "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, created,"
                   " version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname)"
                   " VALUES (?, ?, 0, ?, 0, ?, 0, 0, ?, 1, ?, 'B', 0, 0, 0, 0, '', ?)",
               {name, owner, tabid, int64_t(ncols), int64_t(SyscatToday()), std::string(tabtype), dbName});
}

// Stores a text in pieces of `size` characters: (seqno from `first`, piece).
int StorePieces(sqlite3 *db, const std::string &sql, const std::vector<Arg> &head, const std::string &text, size_t size,
                int64_t first)
{
    int64_t seq = first;
    for (size_t p = 0; p < text.size() || p == 0; p += size) {
        std::vector<Arg> args = head;
        args.push_back(seq++);
        args.push_back(text.substr(p, size));
        if (int rc = Run(db, sql, args)) return rc;
        if (text.empty()) break;
    }
    return SQLITE_OK;
}

// ------------------------------------------------------------ tokens

bool CatAt(const std::vector<Token> &t, size_t i, const char *w) { return i < t.size() && t[i].Is(w); }

// [db[@server]:][owner.]name at i; the parts found.
bool ReadName(const std::vector<Token> &t, size_t &i, std::string &name, std::string &owner, std::string *db = nullptr,
              std::string *server = nullptr)
{
    if (i + 1 < t.size() && t[i].kind == Token::Ident && t[i + 1].Is(":")) {
        if (db) *db = Lower(t[i].text);
        i += 2;
    } else if (i + 3 < t.size() && t[i].kind == Token::Ident && t[i + 1].Is("@") && t[i + 3].Is(":")) {
        if (db) *db = Lower(t[i].text);
        if (server) *server = Lower(t[i + 2].text);
        i += 4;
    }
    if (i + 2 < t.size() && (t[i].kind == Token::String || t[i].kind == Token::Ident) && t[i + 1].Is(".") &&
        t[i + 2].kind == Token::Ident) {
        owner = t[i].text;
        i += 2;
    }
    if (i >= t.size() || t[i].kind != Token::Ident) return false;
    name = Lower(t[i].text);
    ++i;
    return true;
}

size_t Close(const std::vector<Token> &t, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].Is("(")) ++depth;
        else if (t[i].Is(")") && --depth == 0) return i;
    }
    return t.size();
}

std::string Raw(const std::string &stmt, const std::vector<Token> &t, size_t from, size_t to)
{
    if (from >= to || from >= t.size()) return std::string();
    size_t a = t[from].pos, b = t[to - 1].pos + t[to - 1].len;
    return stmt.substr(a, b - a);
}

// A whole number token that fits 64 bits, negated when `neg`.
std::optional<int64_t> WholeNumber(const Token &k, bool neg = false)
{
    if (k.kind != Token::Number || k.text.empty() || k.text.size() > 19 ||
        k.text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint64_t v = std::stoull(k.text);
    if (v > 9223372036854775807ULL) return std::nullopt;
    return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// A storage size (kilobytes): a whole number that fits the catalogue's INTEGER.
std::optional<int64_t> SizeValue(const Token &k)
{
    auto v = WholeNumber(k);
    if (!v || *v > 2147483647) return std::nullopt;
    return v;
}

int Fail(Translation &tr, int code, const std::vector<Token> &t, size_t i, size_t len)
{
    tr.error = code;
    tr.errorPos = static_cast<int>(i < t.size() ? t[i].pos : len) + 1;
    return code;
}

// ------------------------------------------------------------ statements

enum Kind { kNone, kRoutine, kTrigger, kSynonym, kSequence, kDropRoutine, kDropTrigger, kDropSynonym, kDropSequence,
            kGrant, kRevoke, kIndex, kDropIndex, kView, kDropView, kAlterTable, kAlterIndex, kRenameColumn,
            kAlterSequence, kRenameDatabase, kIntoTemp, kObjectMode, kRole, kDropRole };

} // namespace

// ------------------------------------------------------------ ensure

int SyscatEnsure(sqlite3 *db, const std::string &dbName, const std::string &owner, int logMode)
{
    if (!CatalogTableExists(db, "systables")) return SQLITE_OK;
    if (CatalogTableExists(db, "sysxtdtypeauth")) return SQLITE_OK;
    if (ExecAll(db, "SAVEPOINT vnt_syscat") != SQLITE_OK) return SQLITE_BUSY;
    int rc = SQLITE_OK;
    int64_t tabid = 2;
    for (const auto &t : CatTables()) {
        ++tabid;
        if (CatalogTableExists(db, t.name)) continue;
        std::string sql = "CREATE TABLE " + QuoteSyscat(t.name) + " (";
        for (size_t i = 0; i < t.cols.size() && rc == SQLITE_OK; ++i) {
            ColumnDef c = TypeOf(t.cols[i].first, t.cols[i].second);
            sql += std::string(i ? ", " : "") + QuoteSyscat(c.name) + " " + SqliteColumnDecl(c);
        }
        rc = ExecAll(db, sql + ")");
        if (rc == SQLITE_OK && !IntOf(db, "SELECT 1 FROM systables WHERE tabid = ?", {tabid}))
            rc = Run(db, "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, created,"
                         " version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname)"
                         " VALUES (?, 'informix', ?, ?, 0, ?, 0, 0, ?, 1, 'T', 'R', 0, 16, 16, 0, '', ?)",
                     {std::string(t.name), 0x100000 + tabid, tabid, int64_t(t.cols.size()), int64_t(SyscatToday()), dbName});
        for (size_t i = 0; i < t.cols.size() && rc == SQLITE_OK; ++i) {
            ColumnDef c = TypeOf(t.cols[i].first, t.cols[i].second);
            rc = Run(db, "INSERT OR REPLACE INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax,"
                         " extended_id) VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)",
                     {c.name, tabid, int64_t(i + 1), int64_t(CatalogColtype(c)), int64_t(CatalogCollength(c)), int64_t(c.xid)});
        }
        if (rc != SQLITE_OK) break;
    }
    if (rc == SQLITE_OK)
        rc = ExecAll(db,
                     "CREATE TABLE IF NOT EXISTS _vnt_seq (seqid INTEGER PRIMARY KEY, last INTEGER);"
                     "INSERT INTO sysams VALUES ('btree', 'informix', 1, 'P', 'D', 1);"
                     "INSERT INTO sysams VALUES ('rtree', 'informix', 2, 'P', 'D', 2);"
                     "INSERT INTO sysopclasses VALUES ('btree_ops', 'informix', 1, 1, 'lessthan;lessthanorequal;equal;"
                     "greaterthanorequal;greaterthan', 'compare');"
                     "INSERT INTO sysopclasses VALUES ('rtree_ops', 'informix', 2, 2, 'overlap;equal;contains;within',"
                     " 'union;size;inter');"
                     "INSERT INTO sysroutinelangs VALUES (0, 'builtin', NULL, '', '');"
                     "INSERT INTO sysroutinelangs VALUES (1, 'c', NULL, '', 'c');"
                     "INSERT INTO sysroutinelangs VALUES (2, 'spl', NULL, '', 'spl');"
                     "INSERT INTO sysroutinelangs VALUES (3, 'java', NULL, '', 'java');"
                     "INSERT INTO sysroutinelangs VALUES (4, 'client', NULL, '', 'client');"
                     "INSERT INTO syslangauth VALUES ('informix', 'public', 2, 'u');"
                     "INSERT INTO sysxtdtypes VALUES (1, 'B', 'B', 'informix', 'lvarchar', 40, 0, 32739, 2048, 'f', 'f', 4, 0);"
                     "INSERT INTO sysxtdtypes VALUES (5, 'B', 'B', 'informix', 'boolean', 41, 0, 1, 1, 't', 'f', 1, 0);"
                     "INSERT INTO sysxtdtypes VALUES (10, 'B', 'B', 'informix', 'blob', 41, 0, 72, 72, 'f', 't', 4, 0);"
                     "INSERT INTO sysxtdtypes VALUES (11, 'B', 'B', 'informix', 'clob', 41, 0, 72, 72, 'f', 't', 4, 0);");
    if (rc == SQLITE_OK && !owner.empty())
        rc = Run(db, "INSERT INTO sysusers VALUES (?, 'D', 9, NULL, NULL)", {owner});
    if (rc == SQLITE_OK && logMode != 3) rc = Run(db, "INSERT INTO sysusers VALUES ('public', 'C', 5, NULL, NULL)");
    if (rc == SQLITE_OK) {
        // catalogue rows of the tables already there
        sqlite3_stmt *st = nullptr;
        std::vector<std::pair<int64_t, std::string>> tables;
        if (sqlite3_prepare_v2(db, "SELECT tabid, owner FROM systables WHERE tabid >= 100 AND tabtype = 'T'", -1, &st,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                tables.push_back({sqlite3_column_int64(st, 0), reinterpret_cast<const char *>(sqlite3_column_text(st, 1))});
        sqlite3_finalize(st);
        for (const auto &[id, o] : tables)
            if (logMode != 3) Run(db, "INSERT INTO systabauth VALUES (?, 'public', ?, 'su-idx---')", {o, id});
    }
    if (rc != SQLITE_OK) {
        ExecAll(db, "ROLLBACK TO vnt_syscat; RELEASE vnt_syscat");
        return rc;
    }
    ExecAll(db, "RELEASE vnt_syscat");
    return SQLITE_OK;
}

// ------------------------------------------------------------ claim

bool SyscatClaim(const std::string &stmt, const std::vector<Token> &t, Translation &tr)
{
    if (t.empty()) return false;
    int kind = kNone;
    size_t i = 1;
    if (t[0].Is("CREATE")) {
        if (CatAt(t, i, "DBA")) ++i;
        if (CatAt(t, i, "PROCEDURE") || CatAt(t, i, "FUNCTION")) { kind = kRoutine; tr.stmtType = SQ_CREPROC; }
        else if (CatAt(t, 1, "TRIGGER")) { kind = kTrigger; tr.stmtType = SQ_CRETRIG; }
        else if (CatAt(t, 1, "SEQUENCE")) { kind = kSequence; tr.stmtType = SQ_CRESEQ; }
        else if (CatAt(t, 1, "ROLE")) { kind = kRole; tr.stmtType = SQ_OTHER; }
        else if (CatAt(t, 1, "SYNONYM") || ((CatAt(t, 1, "PUBLIC") || CatAt(t, 1, "PRIVATE")) && CatAt(t, 2, "SYNONYM"))) {
            kind = kSynonym;
            tr.stmtType = SQ_CREASYN;
        }
    } else if (t[0].Is("DROP")) {
        if (CatAt(t, 1, "PROCEDURE") || CatAt(t, 1, "FUNCTION") || CatAt(t, 1, "ROUTINE")) { kind = kDropRoutine; tr.stmtType = SQ_DRPPROC; }
        else if (CatAt(t, 1, "TRIGGER")) { kind = kDropTrigger; tr.stmtType = SQ_DRPTRIG; }
        else if (CatAt(t, 1, "SYNONYM")) { kind = kDropSynonym; tr.stmtType = SQ_DROPSYN; }
        else if (CatAt(t, 1, "SEQUENCE")) { kind = kDropSequence; tr.stmtType = SQ_DRPSEQ; }
        else if (CatAt(t, 1, "ROLE")) { kind = kDropRole; tr.stmtType = SQ_OTHER; }
    } else if (t[0].Is("ALTER") && CatAt(t, 1, "TABLE")) {
        kind = kAlterTable;
        tr.stmtType = SQ_ALTER;
    } else if (t[0].Is("ALTER") && CatAt(t, 1, "INDEX")) {
        kind = kAlterIndex;
        tr.stmtType = SQ_ALTER;
    } else if (t[0].Is("ALTER") && CatAt(t, 1, "SEQUENCE")) {
        kind = kAlterSequence;
        tr.stmtType = SQ_ALTER;
    } else if (t[0].Is("RENAME") && CatAt(t, 1, "DATABASE")) {
        kind = kRenameDatabase;
        tr.stmtType = SQ_RENDB;
    } else if (t[0].Is("RENAME") && CatAt(t, 1, "COLUMN")) {
        kind = kRenameColumn;
        tr.stmtType = SQ_RENCOL;
    } else if (t[0].Is("GRANT")) {
        kind = kGrant;
        tr.stmtType = SQ_GRANT;
    } else if (t[0].Is("REVOKE")) {
        kind = kRevoke;
        tr.stmtType = SQ_REVOKE;
    } else if (t[0].Is("SET") && (CatAt(t, 1, "CONSTRAINTS") || CatAt(t, 1, "INDEXES") || CatAt(t, 1, "TRIGGERS")) &&
               std::none_of(t.begin(), t.end(), [](const Token &k) { return k.Is("DEFERRED") || k.Is("IMMEDIATE"); })) {
        // the object modes; SET CONSTRAINTS ... DEFERRED / IMMEDIATE stays a transaction setting
        kind = kObjectMode;
        tr.stmtType = SQ_SETOTHER;
    }
    if (kind == kNone) return false;
    tr.action = Action::Catalog;
    tr.catalogKind = kind;
    tr.source = stmt;
    return true;
}

// Index and view statements that the translator made: the catalogue follows them.
bool SyscatAdopt(const std::string &stmt, Translation &tr)
{
    if (tr.error || tr.action != Action::Sql) return false;
    if (tr.stmtType == SQ_SELINTO && !tr.object2.empty() && tr.nParams == 0) {
        tr.action = Action::Catalog;
        tr.catalogKind = kIntoTemp;
        tr.source = stmt;
        return true;
    }
    int kind = tr.stmtType == SQ_CREIDX ? kIndex : tr.stmtType == SQ_DRPIDX ? kDropIndex
             : tr.stmtType == SQ_CREVIEW ? kView : tr.stmtType == SQ_DROPVIEW ? kDropView : kNone;
    if (kind == kNone) return false;
    tr.action = Action::Catalog;
    tr.catalogKind = kind;
    tr.source = stmt;
    return true;
}

bool RoutineHead(const std::vector<Token> &t)
{
    if (t.empty() || !t[0].Is("CREATE")) return false;
    size_t i = 1;
    if (CatAt(t, i, "DBA")) ++i;
    return CatAt(t, i, "PROCEDURE") || CatAt(t, i, "FUNCTION");
}

bool RoutineEnd(const std::vector<Token> &t)
{
    // tokens, so that the words in a comment or a string literal do not count
    for (size_t k = 0; k + 1 < t.size(); ++k)
        if (t[k].Is("END") && t[k].kind == Token::Ident && t[k + 1].kind == Token::Ident &&
            (t[k + 1].Is("PROCEDURE") || t[k + 1].Is("FUNCTION")))
            return true;
    return false;
}

bool InsideRoutine(const std::string &piece)
{
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(piece, t, err) != 0) return false;
    return RoutineHead(t) && !RoutineEnd(t);
}

// ------------------------------------------------------------ run

namespace {

struct Ctx {
    Connection &c;
    sqlite3 *db;
    const std::string &stmt;
    std::vector<Token> t;
};

int Code(Ctx &, int code, const std::string &arg, int isam = 0) { return SetStatus(code, isam, arg); }

std::string TrimQuotes(const Token &k) { return Lower(k.text); }

// users after TO / FROM up to AS, WITH, CASCADE, RESTRICT or the end
std::vector<std::string> Users(const std::vector<Token> &t, size_t &i)
{
    std::vector<std::string> out;
    while (i < t.size() && !t[i].Is("AS") && !t[i].Is("WITH") && !t[i].Is("CASCADE") && !t[i].Is("RESTRICT")) {
        if (!t[i].Is(",")) out.push_back(TrimQuotes(t[i]));
        ++i;
    }
    return out;
}

std::string Grantor(const std::vector<Token> &t, const std::string &fallback)
{
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].Is("AS") && (t[i + 1].kind == Token::Ident || t[i + 1].kind == Token::String)) return Lower(t[i + 1].text);
    return fallback;
}

bool WithGrant(const std::vector<Token> &t)
{
    for (size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i].Is("WITH") && t[i + 1].Is("GRANT") && t[i + 2].Is("OPTION")) return true;
    return false;
}

int ColumnNo(sqlite3 *db, int64_t tabid, const std::string &col)
{
    return static_cast<int>(IntOf(db, "SELECT colno FROM syscolumns WHERE tabid = ? AND colname = ?", {tabid, col}).value_or(0));
}

int RunIndex(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 1;
    bool unique = false, cluster = false;
    while (CatAt(t, i, "UNIQUE") || CatAt(t, i, "DISTINCT") || CatAt(t, i, "CLUSTER")) {
        unique = unique || !t[i].Is("CLUSTER");
        cluster = cluster || t[i].Is("CLUSTER");
        ++i;
    }
    ++i; // INDEX
    std::string name, owner, table, towner;
    ReadName(t, i, name, owner);
    ++i; // ON
    ReadName(t, i, table, towner);
    auto tabid = TabidOf(x.db, table, "'T'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    std::vector<int> parts;
    std::string keys;
    size_t close = Close(t, i);
    for (size_t k = i + 1; k < close; ++k) {
        if (t[k].kind != Token::Ident || !(t[k - 1].Is("(") || t[k - 1].Is(","))) continue;
        int colno = ColumnNo(x.db, *tabid, Lower(t[k].text));
        if (!colno) return Code(x, kNoColumn, Lower(t[k].text));
        bool desc = CatAt(t, k + 1, "DESC");
        parts.push_back(desc ? -colno : colno);
        keys += (keys.empty() ? "" : ", ") + std::to_string(desc ? -colno : colno) + " [1]";
    }
    if (parts.size() > 16) return Code(x, kSyntax, name);
    if (int rc = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc, name);
    std::string sql = "INSERT INTO sysindexes (idxname, owner, tabid, idxtype, clustered";
    std::string vals = " VALUES (?, ?, ?, ?, ?";
    std::vector<Arg> args;
    args.reserve(21);
    args.emplace_back(std::in_place_type<std::string>, name);
    args.emplace_back(std::in_place_type<std::string>, owner.empty() ? x.c.user : owner);
    args.emplace_back(std::in_place_type<int64_t>, *tabid);
    args.emplace_back(std::in_place_type<std::string>, unique ? "U" : "D");
    args.emplace_back(std::in_place_type<std::string>, cluster ? "C" : " ");
    for (size_t p = 0; p < 16; ++p) {
        sql += ", part" + std::to_string(p + 1);
        vals += ", ?";
        args.emplace_back(std::in_place_type<int64_t>, p < parts.size() ? parts[p] : 0);
    }
    sql += ", levels, leaves, nunique, clust)" + vals + ", 1, 1, 0, 0)";
    int rc = Run(x.db, sql, args);
    if (!rc) rc = Run(x.db, "INSERT INTO sysobjstate VALUES ('I', ?, ?, ?, 'E')", {owner.empty() ? x.c.user : owner, name, *tabid});
    if (!rc) rc = Run(x.db, "INSERT INTO sysindices (idxname, owner, tabid, idxtype, clustered, levels, leaves, nunique,"
                            " clust, nrows, indexkeys, amid, amparam, collation, pagesize)"
                            " VALUES (?, ?, ?, ?, ?, 1, 1, 0, 0, 0, ?, 1, NULL, NULL, 2048)",
                      {name, owner.empty() ? x.c.user : owner, *tabid, std::string(unique ? "U" : "D"),
                       std::string(cluster ? "C" : " "), keys});
    if (!rc) rc = Run(x.db, "UPDATE systables SET nindexes = nindexes + 1 WHERE tabid = ?", {*tabid});
    return rc ? SqliteError(x.c, rc, name) : 0;
}

int RunDropIndex(Ctx &x, Translation &tr)
{
    auto tabid = IntOf(x.db, "SELECT tabid FROM sysindexes WHERE idxname = ?", {tr.object});
    if (int rc = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc, tr.object);
    Run(x.db, "DELETE FROM sysindexes WHERE idxname = ?", {tr.object});
    Run(x.db, "DELETE FROM sysindices WHERE idxname = ?", {tr.object});
    Run(x.db, "DELETE FROM sysobjstate WHERE objtype = 'I' AND name = ?", {tr.object});
    if (tabid) Run(x.db, "UPDATE systables SET nindexes = max(0, nindexes - 1) WHERE tabid = ?", {*tabid});
    return 0;
}

// Tables and views a query text names (FROM lists and joins).
std::vector<std::pair<int64_t, std::string>> Dependencies(sqlite3 *db, const std::vector<Token> &t, size_t from)
{
    std::vector<std::pair<int64_t, std::string>> out;
    for (size_t i = from; i + 1 < t.size(); ++i) {
        if (!(t[i].Is("FROM") || t[i].Is("JOIN") || t[i].Is(",") || t[i].Is("OUTER") || t[i].Is("("))) continue;
        size_t k = i + 1;
        std::string name, owner;
        if (t[k].kind != Token::Ident && t[k].kind != Token::String) continue;
        if (!ReadName(t, k, name, owner)) continue;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT tabid, tabtype FROM systables WHERE tabname = ? AND tabtype IN ('T','V')", -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                int64_t id = sqlite3_column_int64(st, 0);
                std::string type = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
                if (std::none_of(out.begin(), out.end(), [&](const auto &p) { return p.first == id; }))
                    out.push_back({id, type});
            }
        }
        sqlite3_finalize(st);
    }
    return out;
}

int RunView(Ctx &x, Translation &tr)
{
    if (TabidOf(x.db, tr.object)) return Code(x, kTableExists, tr.object);
    if (int rc = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc, tr.object);
    // column names and types as the query gives them
    sqlite3_stmt *st = nullptr;
    std::vector<ColumnDef> cols;
    // SQLite takes a view over a table that is not there; a server does not
    if (int rc = sqlite3_prepare_v2(x.db, ("SELECT * FROM " + QuoteSyscat(tr.object)).c_str(), -1, &st, nullptr)) {
        sqlite3_finalize(st);
        return SqliteError(x.c, rc, tr.object);
    }
    {
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            ColumnDef d;
            d.name = Lower(sqlite3_column_name(st, i));
            d.coltype = SQLLVARCHAR;
            d.collength = 2048;
            d.xid = XID_LVARCHAR;
            const char *table = sqlite3_column_table_name(st, i);
            const char *origin = sqlite3_column_origin_name(st, i);
            if (table && origin)
                for (const auto &c : CatalogColumns(x.db, Lower(table)))
                    if (c.name == Lower(origin)) {
                        std::string keep = d.name;
                        d = c;
                        d.name = keep;
                    }
            cols.push_back(d);
        }
    }
    sqlite3_finalize(st);
    int64_t tabid = 0;
    int rc = AddObjectRow(x.db, tr.object, x.c.user, "V", static_cast<int>(cols.size()), x.c.dbName, tabid);
    for (size_t i = 0; i < cols.size() && !rc; ++i)
        rc = Run(x.db, "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax, extended_id)"
                       " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)",
                 {cols[i].name, tabid, int64_t(i + 1), int64_t(CatalogColtype(cols[i])),
                  int64_t(CatalogCollength(cols[i])), int64_t(cols[i].xid)});
    if (!rc) rc = StorePieces(x.db, "INSERT INTO sysviews (tabid, seqno, viewtext) VALUES (?, ?, ?)", {tabid}, x.stmt, 64, 0);
    if (!rc)
        for (const auto &[id, type] : Dependencies(x.db, x.t, 2))
            if (!rc) rc = Run(x.db, "INSERT INTO sysdepend VALUES (?, ?, ?, 'V')", {id, type == "V" ? std::string("V") : std::string("T"), tabid});
    if (!rc && x.c.dbInfo.logMode != 3)
        rc = Run(x.db, "INSERT INTO systabauth VALUES (?, 'public', ?, 'su-idx---')", {x.c.user, tabid});
    return rc ? SqliteError(x.c, rc, tr.object) : 0;
}

void ForgetTabid(sqlite3 *db, int64_t tabid)
{
    for (const char *t : {"syscolumns", "sysviews", "systabauth", "syscolauth", "syssyntable", "syssequences",
                          "sysdefaults", "sysconstraints", "sysindexes", "sysindices", "systriggers", "syscolattribs",
                          "sysblobs", "sysfragments", "sysobjstate"})
        Run(db, std::string("DELETE FROM ") + t + " WHERE tabid = ?", {tabid});
    Run(db, "DELETE FROM sysdepend WHERE dtabid = ? OR btabid = ?", {tabid, tabid});
    Run(db, "DELETE FROM systables WHERE tabid = ?", {tabid});
}

int RunDropView(Ctx &x, Translation &tr)
{
    auto tabid = TabidOf(x.db, tr.object, "'V'");
    if (!tabid) return Code(x, kNoTable, tr.object, kIsamNoRecord);
    if (int rc = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc, tr.object);
    ForgetTabid(x.db, *tabid);
    return 0;
}

int RunSynonym(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 1;
    bool priv = false;
    if (CatAt(t, i, "PUBLIC")) ++i;
    else if (CatAt(t, i, "PRIVATE")) { priv = true; ++i; }
    ++i; // SYNONYM
    std::string name, owner, base, bowner, bdb, bserver;
    if (!ReadName(t, i, name, owner) || !CatAt(t, i, "FOR")) return Fail(tr, kSyntax, t, i, x.stmt.size()), SetStatus(kSyntax, 0, "", tr.errorPos);
    ++i;
    if (!ReadName(t, i, base, bowner, &bdb, &bserver)) return SetStatus(kSyntax);
    if (TabidOf(x.db, name)) return Code(x, kTableExists, name);
    bool local = (bdb.empty() || bdb == x.c.dbName) && bserver.empty();
    std::optional<int64_t> btabid;
    if (local) {
        btabid = TabidOf(x.db, base, "'T','V'");
        if (!btabid) return Code(x, kNoTable, base, kIsamNoRecord);
    }
    if (bowner.empty() && btabid) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(x.db, "SELECT owner FROM systables WHERE tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, *btabid);
            if (sqlite3_step(st) == SQLITE_ROW) bowner = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    int64_t tabid = 0;
    int rc = AddObjectRow(x.db, name, owner.empty() ? x.c.user : owner, priv ? "P" : "S", 0, x.c.dbName, tabid);
    if (!rc) rc = Run(x.db, "INSERT INTO syssyntable VALUES (?, ?, ?, ?, ?, ?)",
                      {tabid, local ? Arg(nullptr) : Arg(bserver), local ? Arg(nullptr) : Arg(bdb), bowner, base,
                       btabid ? Arg(*btabid) : Arg(nullptr)});
    // a local synonym reads like its table
    if (!rc && local) rc = ExecAll(x.db, "CREATE VIEW " + QuoteSyscat(name) + " AS SELECT * FROM " + QuoteSyscat(base));
    return rc ? SqliteError(x.c, rc, name) : 0;
}

int RunDropSynonym(Ctx &x, Translation &)
{
    size_t i = 2;
    std::string name, owner;
    ReadName(x.t, i, name, owner);
    auto tabid = TabidOf(x.db, name, "'S','P'");
    if (!tabid) return Code(x, kNoTable, name, kIsamNoRecord);
    ExecAll(x.db, "DROP VIEW IF EXISTS " + QuoteSyscat(name));
    ForgetTabid(x.db, *tabid);
    return 0;
}

int RunSequence(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    if (!ReadName(t, i, name, owner)) return SetStatus(kSyntax);
    if (TabidOf(x.db, name)) return Code(x, kTableExists, name);
    int64_t start = 0, inc = 1, maxv = 0, minv = 0, cache = 20;
    bool hasStart = false, hasMax = false, hasMin = false, hasCache = true;
    std::string cycle = "0", order = "1";
    auto num = [&](size_t &k, int64_t &out, bool &has) {
        bool neg = false;
        if (CatAt(t, k, "-")) { neg = true; ++k; }
        if (k >= t.size() || t[k].kind != Token::Number) return false;
        auto v = WholeNumber(t[k], neg);
        if (!v) return false;
        out = *v;
        has = true;
        ++k;
        return true;
    };
    bool dummy = false;
    while (i < t.size()) {
        bool ok = true;
        if (t[i].Is("INCREMENT")) { ++i; if (CatAt(t, i, "BY")) ++i; ok = num(i, inc, dummy); }
        else if (t[i].Is("START")) { ++i; if (CatAt(t, i, "WITH")) ++i; ok = num(i, start, hasStart); }
        else if (t[i].Is("MAXVALUE")) { ++i; ok = num(i, maxv, hasMax); }
        else if (t[i].Is("MINVALUE")) { ++i; ok = num(i, minv, hasMin); }
        else if (t[i].Is("CACHE")) { ++i; ok = num(i, cache, hasCache); }
        else if (t[i].Is("NOMAXVALUE")) { hasMax = false; ++i; }
        else if (t[i].Is("NOMINVALUE")) { hasMin = false; ++i; }
        else if (t[i].Is("NOCACHE")) { hasCache = false; ++i; }
        else if (t[i].Is("CYCLE")) { cycle = "1"; ++i; }
        else if (t[i].Is("NOCYCLE")) { cycle = "0"; ++i; }
        else if (t[i].Is("ORDER")) { order = "1"; ++i; }
        else if (t[i].Is("NOORDER")) { order = "0"; ++i; }
        else ok = false;
        if (!ok) {
            tr.errorPos = static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1;
            return SetStatus(kSyntax, 0, "", tr.errorPos);
        }
    }
    if (inc == 0) return SetStatus(kSyntax);
    if (!hasMin) minv = inc > 0 ? 1 : -9223372036854775807LL;
    if (!hasMax) maxv = inc > 0 ? 9223372036854775807LL : -1;
    if (!hasStart) start = inc > 0 ? minv : maxv;
    int64_t tabid = 0;
    int rc = AddObjectRow(x.db, name, owner.empty() ? x.c.user : owner, "Q", 0, x.c.dbName, tabid);
    int64_t seqid = IntOf(x.db, "SELECT coalesce(max(seqid), 0) + 1 FROM syssequences").value_or(1);
    if (!rc) rc = Run(x.db, "INSERT INTO syssequences VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {seqid, tabid, start, inc, maxv, minv, cycle, start, hasCache ? Arg(cache) : Arg(nullptr), order});
    if (!rc && x.c.dbInfo.logMode != 3)
        rc = Run(x.db, "INSERT INTO systabauth VALUES (?, 'public', ?, 's-----a--')", {x.c.user, tabid});
    return rc ? SqliteError(x.c, rc, name) : 0;
}

int RunDropSequence(Ctx &x, Translation &)
{
    size_t i = 2;
    std::string name, owner;
    ReadName(x.t, i, name, owner);
    auto tabid = TabidOf(x.db, name, "'Q'");
    if (!tabid) return Code(x, kNoTable, name, kIsamNoRecord);
    Run(x.db, "DELETE FROM _vnt_seq WHERE seqid IN (SELECT seqid FROM syssequences WHERE tabid = ?)", {*tabid});
    ForgetTabid(x.db, *tabid);
    return 0;
}

// The first column of a query's rows as texts.
std::vector<std::string> Texts(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args)
{
    std::vector<std::string> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        for (size_t i = 0; i < args.size(); ++i) {
            int k = static_cast<int>(i + 1);
            if (auto p = std::get_if<int64_t>(&args[i])) sqlite3_bind_int64(st, k, *p);
            else if (auto q = std::get_if<std::string>(&args[i])) sqlite3_bind_text(st, k, q->c_str(), -1, SQLITE_TRANSIENT);
        }
        while (sqlite3_step(st) == SQLITE_ROW)
            out.push_back(sqlite3_column_text(st, 0) ? reinterpret_cast<const char *>(sqlite3_column_text(st, 0)) : "");
    }
    sqlite3_finalize(st);
    return out;
}

// Parameter types of a routine: "integer,char(10)"; `named`: each type
// follows a parameter name (CREATE), else the list holds types only (DROP).
std::string ParamTypes(const std::string &stmt, const std::vector<Token> &t, size_t open, size_t close, int &count,
                       bool named = true)
{
    std::string out;
    count = 0;
    size_t a = open + 1;
    int depth = 0;
    for (size_t k = open + 1; k <= close; ++k) {
        if (k < close && t[k].Is("(")) ++depth;
        if (k < close && t[k].Is(")")) --depth;
        if (k < close && !(depth == 0 && t[k].Is(","))) continue;
        if (k > a) {
            size_t s = a;
            if (t[s].Is("OUT") || t[s].Is("INOUT")) ++s;
            if (named) ++s; // parameter name
            size_t e = k;
            for (size_t d = s; d < k; ++d)
                if (t[d].Is("DEFAULT")) { e = d; break; }
            out += (count ? "," : "") + Lower(Raw(stmt, t, s, e));
            ++count;
        }
        a = k + 1;
    }
    return out;
}

int RunRoutine(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 1;
    bool dba = false;
    if (CatAt(t, i, "DBA")) { dba = true; ++i; }
    bool isproc = t[i].Is("PROCEDURE");
    ++i;
    std::string name, owner;
    if (!ReadName(t, i, name, owner) || !CatAt(t, i, "(")) {
        tr.errorPos = static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1;
        return SetStatus(kSyntax, 0, "", tr.errorPos);
    }
    size_t close = Close(t, i);
    if (close >= t.size()) return SetStatus(kSyntax, 0, "", static_cast<int>(x.stmt.size()));
    int numargs = 0;
    // kept in the server's spelling of each type
    std::string types = CanonicalParamTypes(ParamTypes(x.stmt, t, i, close, numargs));
    bool returning = false;
    std::string specific;
    // RETURNING belongs to the header, right after the parameters; a CALL ...
    // RETURNING in the body makes no function
    if (close + 1 < t.size() && (t[close + 1].Is("RETURNING") || t[close + 1].Is("RETURNS"))) returning = true;
    for (size_t k = close + 1; k + 1 < t.size(); ++k)
        if (t[k].Is("SPECIFIC") && t[k + 1].kind == Token::Ident) specific = Lower(t[k + 1].text);
    bool ended = false;
    for (size_t k = close + 1; k + 1 < t.size(); ++k)
        if (t[k].Is("END") && (t[k + 1].Is("PROCEDURE") || t[k + 1].Is("FUNCTION"))) ended = true;
    if (!ended) return SetStatus(kSyntax, 0, "", static_cast<int>(x.stmt.size()));
    int splPos = 0;
    if (int code = SplCheckRoutine(x.stmt, splPos)) {
        tr.errorPos = splPos;
        return SetStatus(code, 0, "", splPos);
    }
    SplRoutinesChanged();
    // routines of one name are overloaded by their parameter types
    for (const auto &other : Texts(x.db, "SELECT coalesce(paramtypes, '') FROM sysprocedures WHERE procname = ?"
                                         " AND numargs = ?", {name, int64_t(numargs)}))
        if (SameParamTypes(other, types)) return Code(x, -673, name);
    int64_t procid = IntOf(x.db, "SELECT coalesce(max(procid), 0) + 1 FROM sysprocedures").value_or(1);
    std::string who = owner.empty() ? x.c.user : Lower(owner);
    int rc = Run(x.db, "INSERT INTO sysprocedures (procname, owner, procid, mode, retsize, symsize, datasize, codesize,"
                       " numargs, isproc, specificname, externalname, paramstyle, langid, paramtypes, variant, client,"
                       " handlesnulls, iterator, percallcost, commutator, negator, selfunc, internal, class, stack,"
                       " parallelizable, costfunc, selconst, collation)"
                       " VALUES (?, ?, ?, ?, 0, 0, 0, 0, ?, ?, ?, NULL, 'I', 2, ?, 't', 'f', 'f', 'f', 0, NULL, NULL,"
                       " NULL, 'f', NULL, 0, 'f', NULL, 0, ?)",
                 {name, who, procid, std::string(dba ? "D" : "O"), int64_t(numargs),
                  std::string(isproc && !returning ? "t" : "f"), specific.empty() ? Arg(nullptr) : Arg(specific), types,
                  x.c.dbInfo.locale});
    if (!rc) rc = StorePieces(x.db, "INSERT INTO sysprocbody (procid, datakey, seqno, data) VALUES (?, 'T', ?, ?)",
                              {procid}, x.stmt, 256, 1);
    if (!rc && x.c.dbInfo.logMode != 3 && !dba)
        rc = Run(x.db, "INSERT INTO sysprocauth VALUES (?, 'public', ?, 'e')", {who, procid});
    return rc ? SqliteError(x.c, rc, name) : 0;
}

// The routine a statement names at t[i]: by its specific name, by its name
// and parameter types, or by a name that only one routine has. 0 or a code;
// `procid` stays empty when there is no such routine.
int NamedRoutine(Ctx &x, size_t i, bool specific, std::string &name, std::optional<int64_t> &procid)
{
    const auto &t = x.t;
    std::string owner;
    ReadName(t, i, name, owner);
    if (specific) {
        procid = IntOf(x.db, "SELECT procid FROM sysprocedures WHERE specificname = ?", {name});
    } else if (CatAt(t, i, "(")) {
        int n = 0;
        const std::string types = ParamTypes(x.stmt, t, i, Close(t, i), n, false);
        for (const auto &row : Texts(x.db, "SELECT procid || ' ' || coalesce(paramtypes, '') FROM sysprocedures"
                                           " WHERE procname = ? AND numargs = ? ORDER BY procid", {name, int64_t(n)}))
            if (SameParamTypes(row.substr(row.find(' ') + 1), types)) {
                procid = std::atoll(row.c_str());
                break;
            }
    } else {
        const auto ids = Texts(x.db, "SELECT procid FROM sysprocedures WHERE procname = ?", {name});
        if (ids.size() > 1) return Code(x, kAmbiguousRoutine, name);
        if (!ids.empty()) procid = std::atoll(ids[0].c_str());
    }
    return 0;
}

int RunDropRoutine(Ctx &x, Translation &)
{
    const bool specific = CatAt(x.t, 1, "SPECIFIC");
    std::string name;
    std::optional<int64_t> procid;
    if (int code = NamedRoutine(x, specific ? 3 : 2, specific, name, procid)) return code;
    if (!procid) return Code(x, -674, name);
    SplRoutinesChanged();
    for (const char *tab : {"sysprocbody", "sysprocauth", "sysprocedures"})
        Run(x.db, std::string("DELETE FROM ") + tab + " WHERE procid = ?", {*procid});
    return 0;
}

int RunTrigger(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    if (!ReadName(t, i, name, owner)) return SetStatus(kSyntax);
    std::string event;
    if (CatAt(t, i, "INSERT")) event = "I";
    else if (CatAt(t, i, "DELETE")) event = "D";
    else if (CatAt(t, i, "UPDATE")) event = "U";
    else if (CatAt(t, i, "SELECT")) event = "S";
    else return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    while (i < t.size() && !t[i].Is("ON")) ++i;
    ++i;
    std::string table, towner;
    if (!ReadName(t, i, table, towner)) return SetStatus(kSyntax);
    auto tabid = TabidOf(x.db, table, "'T','V'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    if (IntOf(x.db, "SELECT trigid FROM systriggers WHERE trigname = ?", {name})) return Code(x, kTableExists, name);
    std::string oldName, newName;
    if (!ReadReferencing(t, i, oldName, newName))
        return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    if (CatAt(t, i, "FOR") && CatAt(t, i + 1, "EACH") && CatAt(t, i + 2, "ROW")) i += 3;
    // the header ends where the first action part begins
    size_t split = i < t.size() ? t[i].pos : x.stmt.size();
    std::string header = x.stmt.substr(0, split);
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back()))) header.pop_back();
    std::string body = x.stmt.substr(std::min(split, x.stmt.size()));
    int64_t trigid = IntOf(x.db, "SELECT coalesce(max(trigid), 0) + 1 FROM systriggers").value_or(1);
    int rc = Run(x.db, "INSERT INTO systriggers VALUES (?, ?, ?, ?, ?, ?, ?, 'O', NULL)",
                 {trigid, name, owner.empty() ? x.c.user : Lower(owner), *tabid, event,
                  oldName.empty() ? Arg(nullptr) : Arg(oldName), newName.empty() ? Arg(nullptr) : Arg(newName)});
    if (!rc) rc = StorePieces(x.db, "INSERT INTO systrigbody VALUES (?, 'D', ?, ?)", {trigid}, header, 256, 0);
    if (!rc) rc = StorePieces(x.db, "INSERT INTO systrigbody VALUES (?, 'A', ?, ?)", {trigid}, body, 256, 0);
    if (!rc) rc = Run(x.db, "INSERT INTO sysobjstate VALUES ('T', ?, ?, ?, 'E')", {owner.empty() ? x.c.user : Lower(owner), name, *tabid});
    if (rc) return SqliteError(x.c, rc, name);
    int errPos = 0;
    if (int code = SplCreateTrigger(x.c, trigid, x.stmt, errPos)) {
        tr.errorPos = errPos;
        return SetStatus(code, 0, code == kSyntax ? std::string() : Sqlca().sqlerrm, errPos);
    }
    return 0;
}

int RunDropTrigger(Ctx &x, Translation &)
{
    size_t i = 2;
    std::string name, owner;
    ReadName(x.t, i, name, owner);
    auto trigid = IntOf(x.db, "SELECT trigid FROM systriggers WHERE trigname = ?", {name});
    if (!trigid) return Code(x, kNoTable, name, kIsamNoRecord);
    Run(x.db, "DELETE FROM systrigbody WHERE trigid = ?", {*trigid});
    Run(x.db, "DELETE FROM sysobjstate WHERE objtype = 'T' AND name = ? AND tabid IN (SELECT tabid FROM systriggers"
              " WHERE trigid = ?)", {name, *trigid});
    Run(x.db, "DELETE FROM systriggers WHERE trigid = ?", {*trigid});
    SplDropTrigger(x.c, *trigid);
    return 0;
}

// tabauth letters by position: s u * i d x a r n
int AuthPos(const Token &k)
{
    static const char *words[] = {"SELECT", "UPDATE", "", "INSERT", "DELETE", "INDEX", "ALTER", "REFERENCES", "UNDER"};
    for (int p = 0; p < 9; ++p)
        if (*words[p] && k.Is(words[p])) return p;
    return -1;
}

int RunGrant(Ctx &x, Translation &tr, bool grant)
{
    const auto &t = x.t;
    std::string grantor = Grantor(t, x.c.user);
    bool option = grant && WithGrant(t);
    size_t on = 0;
    for (size_t k = 1; k < t.size(); ++k)
        if (t[k].Is("ON")) { on = k; break; }
    size_t to = 0;
    for (size_t k = 1; k < t.size(); ++k)
        if (t[k].Is(grant ? "TO" : "FROM")) { to = k; break; }
    if (!to) return SetStatus(kSyntax, 0, "", static_cast<int>(x.stmt.size()) + 1);
    size_t u = to + 1;
    std::vector<std::string> users = Users(t, u);
    if (!on || on > to) {
        // database rights
        std::string level = t[1].Is("DBA") ? "D" : t[1].Is("RESOURCE") ? "R" : t[1].Is("CONNECT") ? "C" : "";
        if (level.empty()) { tr.action = Action::NoOp; return 0; } // roles
        for (const auto &user : users) {
            if (grant) {
                Run(x.db, "DELETE FROM sysusers WHERE username = ?", {user});
                Run(x.db, "INSERT INTO sysusers VALUES (?, ?, 5, NULL, NULL)", {user, level});
            } else if (level == "C") {
                Run(x.db, "DELETE FROM sysusers WHERE username = ?", {user});
            } else {
                Run(x.db, "UPDATE sysusers SET usertype = 'C' WHERE username = ? AND usertype = ?", {user, level});
            }
        }
        return 0;
    }
    // routine, language and type rights: one row per grantee, replaced on a new grant
    auto setRight = [&](const char *table, const char *idColumn, int64_t id, const char *level) {
        const std::string del = std::string("DELETE FROM ") + table + " WHERE grantee = ? AND " + idColumn + " = ?";
        const std::string ins = std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, ?)";
        for (const auto &user : users) {
            Run(x.db, del, {user, id});
            if (grant) Run(x.db, ins, {grantor, user, id, std::string(level)});
        }
        return 0;
    };
    if (t[1].Is("EXECUTE")) {
        size_t k = on + 1;
        const bool specific = CatAt(t, k, "SPECIFIC");
        if (specific) ++k;
        if (CatAt(t, k, "PROCEDURE") || CatAt(t, k, "FUNCTION") || CatAt(t, k, "ROUTINE")) ++k;
        std::string name;
        std::optional<int64_t> procid;
        if (int code = NamedRoutine(x, k, specific, name, procid)) return code;
        if (!procid) return Code(x, -674, name);
        return setRight("sysprocauth", "procid", *procid, option ? "E" : "e");
    }
    if (t[1].Is("USAGE") && CatAt(t, on + 1, "LANGUAGE")) {
        std::string lang = on + 2 < t.size() ? Lower(t[on + 2].text) : "";
        auto langid = IntOf(x.db, "SELECT langid FROM sysroutinelangs WHERE langname = ?", {lang});
        if (!langid) return SetStatus(kSyntax, 0, lang);
        return setRight("syslangauth", "langid", *langid, "u");
    }
    if (t[1].Is("USAGE") && CatAt(t, on + 1, "TYPE")) {
        std::string type = on + 2 < t.size() ? Lower(t[on + 2].text) : "";
        auto id = IntOf(x.db, "SELECT extended_id FROM sysxtdtypes WHERE name = ?", {type});
        if (!id) return SetStatus(kSyntax, 0, type);
        return setRight("sysxtdtypeauth", "type", *id, "n");
    }
    // table, view and sequence rights
    size_t k = on + 1;
    if (CatAt(t, k, "TABLE") || CatAt(t, k, "SEQUENCE")) ++k;
    std::string table, owner;
    ReadName(t, k, table, owner);
    auto tabid = TabidOf(x.db, table, "'T','V','Q','S','P'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    std::string letters = "-________";
    std::vector<std::pair<int, std::vector<std::string>>> colRights; // position, columns
    bool all = t[1].Is("ALL");
    for (size_t p = 1; p < on; ++p) {
        int pos = AuthPos(t[p]);
        if (pos < 0) continue;
        if (CatAt(t, p + 1, "(")) {
            std::vector<std::string> cols;
            size_t c = Close(t, p + 1);
            for (size_t q = p + 2; q < c; ++q)
                if (t[q].kind == Token::Ident) cols.push_back(Lower(t[q].text));
            colRights.push_back({pos, cols});
            p = c;
            continue;
        }
        letters[static_cast<size_t>(pos)] = 'x';
    }
    for (const auto &user : users) {
        std::string cur = "---------";
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(x.db, "SELECT tabauth FROM systabauth WHERE grantee = ? AND tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 2, *tabid);
            if (sqlite3_step(st) == SQLITE_ROW) cur = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        cur.resize(9, '-');
        static const char code[] = "su*idxarn";
        for (size_t p = 0; p < 9; ++p) {
            if (p == 2) continue;
            if (!(all || letters[p] == 'x')) continue;
            char ch = grant ? (option ? static_cast<char>(std::toupper(code[p])) : code[p]) : '-';
            cur[p] = ch;
        }
        for (const auto &[pos, cols] : colRights) {
            static const char colCode[] = "su-----r-";
            for (const auto &col : cols) {
                int colno = ColumnNo(x.db, *tabid, col);
                if (!colno) return Code(x, kNoColumn, col);
                Run(x.db, "DELETE FROM syscolauth WHERE grantee = ? AND tabid = ? AND colno = ?", {user, *tabid, int64_t(colno)});
                if (grant) {
                    std::string ca = "---";
                    ca[pos == 0 ? 0 : pos == 1 ? 1 : 2] = option ? static_cast<char>(std::toupper(colCode[pos])) : colCode[pos];
                    Run(x.db, "INSERT INTO syscolauth VALUES (?, ?, ?, ?, ?)", {grantor, user, *tabid, int64_t(colno), ca});
                }
            }
            if (grant) cur[2] = '*';
        }
        // revoking a table right takes the same right on every column with it
        static const std::pair<size_t, size_t> colPos[] = {{0, 0}, {1, 1}, {7, 2}};
        for (const auto &[tp, cp] : colPos) {
            if (grant || !(all || letters[tp] == 'x')) continue;
            std::string sql = "UPDATE syscolauth SET colauth = substr(colauth, 1, " + std::to_string(cp) + ") || '-' || substr(colauth, " +
                              std::to_string(cp + 2) + ") WHERE grantee = ? AND tabid = ?";
            Run(x.db, sql, {user, *tabid});
            Run(x.db, "DELETE FROM syscolauth WHERE grantee = ? AND tabid = ? AND colauth = '---'", {user, *tabid});
        }
        if (!grant && cur[2] == '*' &&
            !IntOf(x.db, "SELECT 1 FROM syscolauth WHERE grantee = ? AND tabid = ?", {user, *tabid}))
            cur[2] = '-';
        Run(x.db, "DELETE FROM systabauth WHERE grantee = ? AND tabid = ?", {user, *tabid});
        if (cur.find_first_not_of('-') != std::string::npos)
            Run(x.db, "INSERT INTO systabauth VALUES (?, ?, ?, ?)", {grantor, user, *tabid, cur});
    }
    return 0;
}


// The unique or primary-key constraint of table `ptab` that a foreign key
// refers to: the one over exactly the listed columns, or without a list the
// primary key. Nothing when there is none (or a listed column is unknown).
std::optional<int64_t> ReferencedConstraint(Ctx &x, int64_t ptab, const std::vector<std::string> &refCols)
{
    if (refCols.empty())
        return IntOf(x.db, "SELECT constrid FROM sysconstraints WHERE tabid = ? AND constrtype = 'P'", {ptab});
    std::vector<int> wanted;
    for (const auto &name : refCols) {
        int no = ColumnNo(x.db, ptab, name);
        if (!no) return std::nullopt;
        wanted.push_back(no);
    }
    std::sort(wanted.begin(), wanted.end());
    sqlite3_stmt *st = nullptr;
    std::optional<int64_t> found;
    if (sqlite3_prepare_v2(x.db, "SELECT c.constrid, group_concat(d.colno) FROM sysconstraints c"
                                 " JOIN syscoldepend d ON d.constrid = c.constrid"
                                 " WHERE c.tabid = ? AND c.constrtype IN ('P', 'U') GROUP BY c.constrid"
                                 " ORDER BY c.constrtype, c.constrid", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, ptab);
        while (!found && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<int> have;
            const unsigned char *list = sqlite3_column_text(st, 1);
            std::string text = list ? reinterpret_cast<const char *>(list) : "";
            for (size_t p = 0; p < text.size();) {
                size_t e = text.find(',', p);
                if (e == std::string::npos) e = text.size();
                have.push_back(std::atoi(text.substr(p, e - p).c_str()));
                p = e + 1;
            }
            std::sort(have.begin(), have.end());
            if (have == wanted) found = sqlite3_column_int64(st, 0);
        }
    }
    sqlite3_finalize(st);
    return found;
}

// Column `from` moves to position `to` (< from) in every catalogue row that
// numbers the table's columns; the columns between move one on.
void MoveColumn(sqlite3 *db, int64_t tabid, int from, int to)
{
    auto moved = [&](const std::string &c) {
        return "(CASE WHEN " + c + " = " + std::to_string(from) + " THEN " + std::to_string(to) + " WHEN " + c +
               " >= " + std::to_string(to) + " AND " + c + " < " + std::to_string(from) + " THEN " + c + " + 1 ELSE " +
               c + " END)";
    };
    // through negative numbers: (tabid, colno) is unique at every step
    for (const char *tab : {"syscolumns", "sysdefaults", "syscolauth", "syscoldepend", "sysblobs", "syscolattribs"}) {
        Run(db, std::string("UPDATE ") + tab + " SET colno = -" + moved("colno") + " WHERE tabid = ?", {tabid});
        Run(db, std::string("UPDATE ") + tab + " SET colno = -colno WHERE tabid = ? AND colno < 0", {tabid});
    }
    std::string parts;
    for (int p = 1; p <= 16; ++p) {
        std::string k = "part" + std::to_string(p);
        parts += std::string(p > 1 ? ", " : "") + k + " = CASE WHEN " + k + " > 0 THEN " + moved(k) + " WHEN " + k +
                 " < 0 THEN -" + moved("-" + k) + " ELSE 0 END";
    }
    Run(db, "UPDATE sysindexes SET " + parts + " WHERE tabid = ?", {tabid});
    // the key texts follow the parts
    sqlite3_stmt *st = nullptr;
    std::vector<std::pair<std::string, std::string>> keys;
    if (sqlite3_prepare_v2(db, "SELECT idxname, part1, part2, part3, part4, part5, part6, part7, part8, part9, part10,"
                               " part11, part12, part13, part14, part15, part16 FROM sysindexes WHERE tabid = ?",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, tabid);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string text;
            for (int p = 1; p <= 16; ++p)
                if (int v = sqlite3_column_int(st, p)) text += (text.empty() ? "" : ", ") + std::to_string(v) + " [1]";
            keys.push_back({reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), text});
        }
    }
    sqlite3_finalize(st);
    for (const auto &[name, text] : keys) Run(db, "UPDATE sysindices SET indexkeys = ? WHERE idxname = ?", {text, name});
}

// Removes a constraint's catalogue rows and the index made for it.
void ForgetConstraint(sqlite3 *db, int64_t cid, int64_t tabid, const std::string &name)
{
    sqlite3_stmt *st = nullptr;
    std::string idx;
    if (sqlite3_prepare_v2(db, "SELECT idxname FROM sysconstraints WHERE constrid = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, cid);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            idx = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (!idx.empty() && idx[0] == ' ' &&
        !IntOf(db, "SELECT 1 FROM sysconstraints WHERE idxname = ? AND constrid <> ?", {idx, cid})) {
        ExecAll(db, "DROP INDEX IF EXISTS " + QuoteSyscat(idx));
        Run(db, "DELETE FROM sysindexes WHERE idxname = ?", {idx});
        Run(db, "DELETE FROM sysindices WHERE idxname = ?", {idx});
        Run(db, "DELETE FROM sysobjstate WHERE objtype = 'I' AND name = ?", {idx});
        Run(db, "UPDATE systables SET nindexes = max(0, nindexes - 1) WHERE tabid = ?", {tabid});
    }
    for (const char *tab : {"sysconstraints", "syscoldepend", "syschecks", "sysreferences"})
        Run(db, std::string("DELETE FROM ") + tab + " WHERE constrid = ?", {cid});
    Run(db, "DELETE FROM sysobjstate WHERE objtype = 'C' AND name = ? AND tabid = ?", {name, tabid});
}

// The column of a PRIMARY KEY, UNIQUE or FOREIGN KEY table constraint over
// one column (lower case); empty for anything else.
std::string SingleColumnKey(const std::string &item)
{
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(item, t, err) || !CatalogItemColumn(item).empty()) return std::string();
    size_t i = 0;
    if (CatAt(t, i, "CONSTRAINT")) i += 2;
    if (CatAt(t, i, "PRIMARY") || CatAt(t, i, "FOREIGN")) i += 2;
    else if (CatAt(t, i, "UNIQUE")) ++i;
    else return std::string();
    if (!CatAt(t, i, "(") || !CatAt(t, i + 2, ")") || i + 1 >= t.size()) return std::string();
    return Lower(t[i + 1].text);
}

// The constraints over column `colno` alone, with the foreign keys of other
// tables that refer to them; 0 or a code.
int DropColumnConstraints(Ctx &x, int64_t tabid, const std::string &table, int colno)
{
    std::vector<std::tuple<int64_t, int64_t, std::string>> gone; // constrid, tabid, name
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(x.db, "SELECT c.constrid, c.tabid, c.constrname FROM sysconstraints c WHERE c.tabid = ?1"
                                 " AND (SELECT count(*) FROM syscoldepend d WHERE d.constrid = c.constrid) = 1"
                                 " AND EXISTS (SELECT 1 FROM syscoldepend d WHERE d.constrid = c.constrid AND d.colno = ?2)"
                                 " UNION ALL SELECT k.constrid, k.tabid, k.constrname FROM sysreferences r"
                                 " JOIN sysconstraints k ON k.constrid = r.constrid JOIN sysconstraints p ON p.constrid = r.\"primary\""
                                 " WHERE p.tabid = ?1 AND (SELECT count(*) FROM syscoldepend d WHERE d.constrid = p.constrid) = 1"
                                 " AND EXISTS (SELECT 1 FROM syscoldepend d WHERE d.constrid = p.constrid AND d.colno = ?2)"
                                 " AND k.tabid <> ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, tabid);
        sqlite3_bind_int(st, 2, colno);
        while (sqlite3_step(st) == SQLITE_ROW)
            gone.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                              reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
    }
    sqlite3_finalize(st);
    std::vector<int64_t> children;
    for (const auto &[cid, owner, name] : gone) {
        ForgetConstraint(x.db, cid, owner, name);
        if (owner != tabid && std::find(children.begin(), children.end(), owner) == children.end()) children.push_back(owner);
    }
    for (int64_t child : children) {
        std::string name;
        if (sqlite3_prepare_v2(x.db, "SELECT tabname FROM systables WHERE tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, child);
            if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        auto items = CatalogTableItems(x.db, name);
        for (auto &item : items) item = CatalogItemWithoutReferences(item, table);
        if (int rc = CatalogRebuildTable(x.db, name, items)) return SqliteError(x.c, rc, name);
    }
    return 0;
}

// A constraint as its catalogue rows describe it: enough to take it out of
// its table's SQLite definition and to put it back.
struct ConstraintDef {
    int64_t cid = 0, tabid = 0;
    char type = 0;
    std::string name, table, parent, check;
    std::vector<std::string> cols, pcols;
    bool cascade = false;
    // the table constraint that enforces it
    std::string Item() const;
};
std::optional<ConstraintDef> ConstraintOf(sqlite3 *db, int64_t cid);
int ReleaseConstraint(Ctx &x, const ConstraintDef &k, bool keep);
int EnforceConstraint(Ctx &x, const ConstraintDef &k, const std::string &item, int violation);

// Index names of the constraints the server makes: " <tabid>_<n>".
int AddConstraint(Ctx &x, int64_t tabid, const std::string &table, const std::string &owner, const char *type,
                  const std::vector<int> &cols, std::string name, const std::string &checkText, bool makeIndex = true,
                  const std::string &refTable = std::string(), bool cascade = false,
                  const std::vector<std::string> &refCols = {})
{
    int64_t cid = IntOf(x.db, "SELECT coalesce(max(constrid), 0) + 1 FROM sysconstraints").value_or(1);
    std::string idx;
    if (name.empty())
        name = std::string(*type == 'R' ? "r" : *type == 'C' ? "c" : *type == 'N' ? "n" : "u") + std::to_string(tabid) +
               "_" + std::to_string(cid);
    if (IntOf(x.db, "SELECT 1 FROM sysconstraints WHERE constrname = ?", {name})) return Code(x, -314, name);
    std::optional<int64_t> ptab, primary;
    if (*type == 'R') {
        ptab = TabidOf(x.db, refTable, "'T'");
        if (!ptab) return Code(x, kNoTable, refTable, kIsamNoRecord);
        // the referenced columns must carry a primary or unique key; a table
        // referring to itself may declare that key later in its CREATE TABLE
        primary = ReferencedConstraint(x, *ptab, refCols);
        if (!primary && !(*ptab == tabid && !makeIndex)) return Code(x, kNoReferencedKey, refTable);
    }
    if (*type == 'P' && IntOf(x.db, "SELECT 1 FROM sysconstraints WHERE tabid = ? AND constrtype = 'P'", {tabid}))
        return Code(x, kSecondPrimaryKey, name);
    if (*type == 'P' || *type == 'U' || *type == 'R') {
        idx = " " + std::to_string(tabid) + "_" + std::to_string(cid);
        bool unique = *type != 'R';
        if (makeIndex) {
            std::string cl;
            for (int c : cols) {
                sqlite3_stmt *st = nullptr;
                if (sqlite3_prepare_v2(x.db, "SELECT colname FROM syscolumns WHERE tabid = ? AND colno = ?", -1, &st, nullptr) == SQLITE_OK) {
                    sqlite3_bind_int64(st, 1, tabid);
                    sqlite3_bind_int(st, 2, c);
                    if (sqlite3_step(st) == SQLITE_ROW)
                        cl += (cl.empty() ? "" : ", ") + QuoteSyscat(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
                }
                sqlite3_finalize(st);
            }
            if (int rc = ExecAll(x.db, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + QuoteSyscat(idx) + " ON " +
                                       QuoteSyscat(table) + " (" + cl + ")"))
                return SqliteError(x.c, rc, name);
        }
        std::string sql = "INSERT INTO sysindexes (idxname, owner, tabid, idxtype, clustered";
        std::string vals = " VALUES (?, ?, ?, ?, ' '";
        std::vector<Arg> args;
        args.reserve(20);
        args.emplace_back(std::in_place_type<std::string>, idx);
        args.emplace_back(std::in_place_type<std::string>, owner);
        args.emplace_back(std::in_place_type<int64_t>, tabid);
        args.emplace_back(std::in_place_type<std::string>, unique ? "U" : "D");
        std::string keys;
        for (size_t p = 0; p < 16; ++p) {
            sql += ", part" + std::to_string(p + 1);
            vals += ", ?";
            args.emplace_back(std::in_place_type<int64_t>, p < cols.size() ? cols[p] : 0);
            if (p < cols.size()) keys += (keys.empty() ? "" : ", ") + std::to_string(cols[p]) + " [1]";
        }
        if (int rc = Run(x.db, sql + ", levels, leaves, nunique, clust)" + vals + ", 1, 1, 0, 0)", args)) return SqliteError(x.c, rc, name);
        Run(x.db, "INSERT INTO sysindices (idxname, owner, tabid, idxtype, clustered, levels, leaves, nunique, clust, nrows,"
                  " indexkeys, amid, amparam, collation, pagesize) VALUES (?, ?, ?, ?, ' ', 1, 1, 0, 0, 0, ?, 1, NULL, NULL, 2048)",
            {idx, owner, tabid, std::string(unique ? "U" : "D"), keys});
        Run(x.db, "INSERT INTO sysobjstate VALUES ('I', ?, ?, ?, 'E')", {owner, idx, tabid});
        Run(x.db, "UPDATE systables SET nindexes = nindexes + 1 WHERE tabid = ?", {tabid});
    }
    Run(x.db, "INSERT INTO sysconstraints VALUES (?, ?, ?, ?, ?, ?)",
        {cid, name, owner, tabid, std::string(type), idx.empty() ? Arg(nullptr) : Arg(idx)});
    for (int c : cols) Run(x.db, "INSERT INTO syscoldepend VALUES (?, ?, ?)", {cid, tabid, int64_t(c)});
    if (!checkText.empty()) StorePieces(x.db, "INSERT INTO syschecks VALUES (?, 'T', ?, ?)", {cid}, checkText, 32, 0);
    Run(x.db, "INSERT INTO sysobjstate VALUES ('C', ?, ?, ?, 'E')", {owner, name, tabid});
    if (*type == 'R') {
        Run(x.db, "INSERT INTO sysreferences VALUES (?, ?, ?, 'R', ?, 'N', 'N')",
            {cid, primary ? Arg(*primary) : Arg(nullptr), *ptab, std::string(cascade ? "C" : "R")});
        // a foreign key added to a table is enforced from now on; rows that
        // break it refuse it
        if (makeIndex)
            if (auto k = ConstraintOf(x.db, cid))
                return EnforceConstraint(x, *k, k->Item(), kReferenceFails);
    }
    return 0;
}

// One constraint of a CREATE or ALTER TABLE text at t[i] (after ADD CONSTRAINT
// or in the column list): PRIMARY KEY (..), UNIQUE (..), CHECK (..),
// FOREIGN KEY (..) REFERENCES t [(..)] [ON DELETE CASCADE], then
// [CONSTRAINT name] and modes. `column` > 0: a column constraint of that
// column (no column list). Advances i.
int ParseConstraint(Ctx &x, size_t &i, int64_t tabid, const std::string &table, const std::string &owner, int column,
                    bool makeIndex)
{
    const auto &t = x.t;
    auto syntax = [&](size_t k) { return SetStatus(kSyntax, 0, "", static_cast<int>(k < t.size() ? t[k].pos : x.stmt.size()) + 1); };
    std::string name, nameOwner;
    // CONSTRAINT [owner.]name, before the constraint (ANSI order) or after it
    auto readName = [&]() {
        ++i;
        return ReadName(t, i, name, nameOwner);
    };
    if (CatAt(t, i, "CONSTRAINT") && !readName()) return syntax(i);
    const char *type = CatAt(t, i, "PRIMARY") ? "P" : (CatAt(t, i, "UNIQUE") || CatAt(t, i, "DISTINCT")) ? "U"
                     : CatAt(t, i, "CHECK") ? "C" : CatAt(t, i, "FOREIGN") ? "R" : CatAt(t, i, "REFERENCES") ? "R" : nullptr;
    if (!type) return syntax(i);
    if (CatAt(t, i, "PRIMARY") || CatAt(t, i, "FOREIGN")) i += 2;
    else if (!CatAt(t, i, "REFERENCES")) ++i;
    std::vector<int> cols;
    std::string check;
    if (*type == 'C') {
        if (!CatAt(t, i, "(")) return syntax(i);
        size_t c = Close(t, i);
        if (c >= t.size()) return syntax(c);
        check = Raw(x.stmt, t, i, c + 1);
        i = c + 1;
        if (column > 0) cols.push_back(column);
    } else if (column > 0) {
        cols.push_back(column);
    } else {
        if (!CatAt(t, i, "(")) return syntax(i);
        size_t c = Close(t, i);
        if (c >= t.size()) return syntax(c);
        for (size_t q = i + 1; q < c; ++q) {
            if (t[q].kind != Token::Ident) continue;
            int no = ColumnNo(x.db, tabid, Lower(t[q].text));
            if (!no) return Code(x, kNoColumn, Lower(t[q].text));
            cols.push_back(no);
        }
        i = c + 1;
    }
    std::string rtable;
    std::vector<std::string> rcols;
    bool cascade = false;
    if (*type == 'R') {
        if (!CatAt(t, i, "REFERENCES")) return syntax(i);
        ++i;
        std::string ro;
        if (!ReadName(t, i, rtable, ro)) return syntax(i);
        if (CatAt(t, i, "(")) {
            size_t c = Close(t, i);
            if (c >= t.size()) return syntax(c);
            for (size_t q = i + 1; q < c; ++q)
                if (t[q].kind == Token::Ident) rcols.push_back(Lower(t[q].text));
            i = c + 1;
        }
        if (CatAt(t, i, "ON") && CatAt(t, i + 1, "DELETE") && CatAt(t, i + 2, "CASCADE")) { cascade = true; i += 3; }
    }
    if (CatAt(t, i, "CONSTRAINT") && !readName()) return syntax(i);
    while (CatAt(t, i, "ENABLED") || CatAt(t, i, "DISABLED") || CatAt(t, i, "FILTERING") || CatAt(t, i, "WITH") ||
           CatAt(t, i, "WITHOUT") || CatAt(t, i, "ERROR"))
        ++i;
    return AddConstraint(x, tabid, table, nameOwner.empty() ? owner : Lower(nameOwner), type, cols, name, check,
                         makeIndex, rtable, cascade, rcols);
}

int RunAlterTable(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string table, towner;
    if (!ReadName(t, i, table, towner)) return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : 0) + 1);
    auto tabid = TabidOf(x.db, table, "'T'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    std::string owner = towner.empty() ? x.c.user : Lower(towner);
    auto syntax = [&](size_t k) {
        tr.errorPos = static_cast<int>(k < t.size() ? t[k].pos : x.stmt.size()) + 1;
        return SetStatus(kSyntax, 0, "", tr.errorPos);
    };
    while (i < t.size()) {
        if (t[i].Is(",")) { ++i; continue; }
        if (t[i].Is("LOCK") && CatAt(t, i + 1, "MODE")) {
            i += 2;
            bool paren = CatAt(t, i, "(");
            if (paren) ++i;
            std::string level = CatAt(t, i, "ROW") ? "R" : CatAt(t, i, "PAGE") ? "P" : CatAt(t, i, "TABLE") ? "T" : "";
            if (level.empty()) return syntax(i);
            ++i;
            if (paren) ++i;
            Run(x.db, "UPDATE systables SET locklevel = ? WHERE tabid = ?", {level, *tabid});
            continue;
        }
        if (t[i].Is("TYPE") && CatAt(t, i + 1, "(") && CatAt(t, i + 3, ")")) {
            // RAW is a catalogue flag only: SQLite logs every table alike.
            const bool raw = CatAt(t, i + 2, "RAW");
            if (!raw && !CatAt(t, i + 2, "STANDARD")) return syntax(i + 2);
            Run(x.db, raw ? "UPDATE systables SET flags = coalesce(flags, 0) | 16 WHERE tabid = ?"
                          : "UPDATE systables SET flags = coalesce(flags, 0) & ~16 WHERE tabid = ?", {*tabid});
            i += 4;
            continue;
        }
        if ((t[i].Is("MODIFY") && CatAt(t, i + 1, "NEXT")) || t[i].Is("NEXT")) {
            i += t[i].Is("MODIFY") ? 3 : 2; // [MODIFY] NEXT SIZE n
            auto kb = i < t.size() ? SizeValue(t[i]) : std::nullopt;
            if (!kb) return syntax(i);
            Run(x.db, "UPDATE systables SET nextsize = ? WHERE tabid = ?", {*kb, *tabid});
            ++i;
            continue;
        }
        if (t[i].Is("ADD") && CatAt(t, i + 1, "CONSTRAINT")) {
            i += 2;
            bool paren = CatAt(t, i, "(");
            if (paren) ++i;
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].Is(",")) { ++i; continue; }
                if (int rc = ParseConstraint(x, i, *tabid, table, owner, 0, true)) return rc;
                if (!paren) break;
            }
            if (paren) {
                if (i >= t.size()) return syntax(i); // the list is not closed
                ++i;
            }
            continue;
        }
        if (t[i].Is("DROP") && CatAt(t, i + 1, "CONSTRAINT")) {
            i += 2;
            bool paren = CatAt(t, i, "(");
            if (paren) ++i;
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].Is(",")) { ++i; continue; }
                std::string name = Lower(t[i].text);
                auto cid = IntOf(x.db, "SELECT constrid FROM sysconstraints WHERE constrname = ? AND tabid = ?", {name, *tabid});
                if (!cid) return Code(x, -623, name);
                // a dropped constraint is no longer enforced
                if (auto k = ConstraintOf(x.db, *cid))
                    if (int rc = ReleaseConstraint(x, *k, false)) return rc;
                ForgetConstraint(x.db, *cid, *tabid, name);
                ++i;
            }
            if (paren) {
                if (i >= t.size()) return syntax(i); // the list is not closed
                ++i;
            }
            continue;
        }
        if (t[i].Is("ADD") || t[i].Is("MODIFY")) {
            bool add = t[i].Is("ADD");
            ++i;
            bool paren = CatAt(t, i, "(");
            if (paren) ++i;
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].Is(",")) { ++i; continue; }
                if (t[i].kind != Token::Ident) return syntax(i);
                ColumnDef c;
                c.name = Lower(t[i].text);
                ++i;
                if (ParseColumnType(t, i, c)) return syntax(i);
                std::string defType, defValue, before;
                bool primaryKey = false, uniqueKey = false;
                while (i < t.size() && !t[i].Is(",") && !t[i].Is(")")) {
                    if (t[i].Is("NOT") && CatAt(t, i + 1, "NULL")) { c.notNull = true; i += 2; }
                    else if (t[i].Is("DEFAULT") && i + 1 < t.size()) {
                        const Token &d = t[i + 1];
                        defType = d.Is("USER") ? "U" : d.Is("TODAY") ? "T" : d.Is("CURRENT") ? "C" : d.Is("NULL") ? "N" : "L";
                        if (defType == "L") {
                            defValue = d.text;
                            std::string lit;
                            TranslateContext ctx;
                            ctx.dbdate = DateFormatOf(x.c);
                            if (ConvertLiteral(c, d.text, d.kind == Token::String, ctx, lit)) return syntax(i + 1);
                            c.defaultSql = lit;
                        }
                        i += 2;
                        if (d.Is("CURRENT")) while (i < t.size() && !t[i].Is(",") && !t[i].Is(")") && !t[i].Is("NOT")) ++i;
                    } else if (t[i].Is("BEFORE") && i + 1 < t.size() && add) {
                        before = Lower(t[i + 1].text);
                        i += 2;
                    } else if (!add && t[i].Is("PRIMARY") && CatAt(t, i + 1, "KEY")) {
                        primaryKey = true;
                        i += 2;
                    } else if (!add && (t[i].Is("UNIQUE") || t[i].Is("DISTINCT"))) {
                        uniqueKey = true;
                        ++i;
                    } else {
                        ++i;
                    }
                }
                int existing = ColumnNo(x.db, *tabid, c.name);
                if (add && existing) return Code(x, -328, c.name);
                if (!add && !existing) return Code(x, kNoColumn, c.name);
                int rc = 0;
                int colno = existing;
                if (add) {
                    std::string decl = QuoteSyscat(c.name) + " " + SqliteColumnDecl(c);
                    if (!c.defaultSql.empty()) decl += " DEFAULT " + c.defaultSql;
                    if (c.notNull && !c.defaultSql.empty()) decl += " NOT NULL";
                    rc = ExecAll(x.db, "ALTER TABLE " + QuoteSyscat(table) + " ADD COLUMN " + decl);
                    if (rc) return SqliteError(x.c, rc, c.name);
                    colno = static_cast<int>(IntOf(x.db, "SELECT coalesce(max(colno), 0) + 1 FROM syscolumns WHERE tabid = ?", {*tabid}).value_or(1));
                    rc = Run(x.db, "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax, extended_id)"
                                   " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)",
                             {c.name, *tabid, int64_t(colno), int64_t(CatalogColtype(c)),
                              int64_t(CatalogCollength(c)), int64_t(c.xid)});
                    Run(x.db, "UPDATE systables SET ncols = ncols + 1 WHERE tabid = ?", {*tabid});
                    if (!rc && !before.empty()) {
                        // in place before that column, in the stored rows as in the catalogue
                        int at = ColumnNo(x.db, *tabid, before);
                        if (!at) return Code(x, kNoColumn, before);
                        auto items = CatalogTableItems(x.db, table);
                        auto named = [&](const std::string &col) {
                            return std::find_if(items.begin(), items.end(),
                                                [&](const std::string &item) { return CatalogItemColumn(item) == col; });
                        };
                        auto added = named(c.name);
                        if (added == items.end()) return Code(x, kNoColumn, c.name);
                        std::string item = *added;
                        items.erase(added);
                        items.insert(named(before), item);
                        if (int brc = CatalogRebuildTable(x.db, table, items)) return SqliteError(x.c, brc, c.name);
                        MoveColumn(x.db, *tabid, colno, at);
                        colno = at;
                    }
                } else {
                    // as a server: the column's single-column constraints (and the foreign keys
                    // to them) go, the new definition brings its own
                    if (int mrc = DropColumnConstraints(x, *tabid, table, colno)) return mrc;
                    rc = Run(x.db, "UPDATE syscolumns SET coltype = ?, collength = ?, extended_id = ? WHERE tabid = ? AND colno = ?",
                             {int64_t(CatalogColtype(c)), int64_t(CatalogCollength(c)), int64_t(c.xid),
                              *tabid, int64_t(colno)});
                    if ((c.coltype == SQLSERIAL || c.coltype == SQLSERIAL8) && c.serialStart > 1) {
                        // a counter beyond the type's largest value starts again at the new start
                        const int64_t largest = c.coltype == SQLSERIAL ? 2147483647LL : INT64_MAX;
                        Run(x.db, "UPDATE _vnt_serial SET next = CASE WHEN next > ?2 THEN ?1 ELSE max(next, ?1) END"
                                  " WHERE tabid = ?3", {c.serialStart, largest, *tabid});
                    }
                    Run(x.db, "DELETE FROM sysdefaults WHERE tabid = ? AND colno = ?", {*tabid, int64_t(colno)});
                    std::string decl = QuoteSyscat(c.name) + " " + SqliteColumnDecl(c);
                    if (c.notNull) decl += " NOT NULL";
                    if (!c.defaultSql.empty()) decl += " DEFAULT " + c.defaultSql;
                    // an omitted serial is 0 (the next value), as when the table was made
                    else if (c.coltype == SQLSERIAL || c.coltype == SQLSERIAL8) decl += " DEFAULT 0";
                    auto items = CatalogTableItems(x.db, table);
                    for (auto &item : items) {
                        if (CatalogItemColumn(item) == c.name) item = decl;
                        else if (SingleColumnKey(item) == c.name) item.clear();
                    }
                    if (int mrc = CatalogRebuildTable(x.db, table, items)) {
                        if ((mrc & 0xff) == SQLITE_CONSTRAINT) return Code(x, kNotNull, c.name);
                        return SqliteError(x.c, mrc, c.name);
                    }
                    if (!rc && c.notNull)
                        rc = AddConstraint(x, *tabid, table, owner, "N", {colno}, std::string(), std::string(), false);
                    if (!rc && (primaryKey || uniqueKey))
                        rc = AddConstraint(x, *tabid, table, owner, primaryKey ? "P" : "U", {colno}, std::string(),
                                           std::string(), true);
                    if (rc) return rc;
                }
                if (rc) return SqliteError(x.c, rc, c.name);
                if (!defType.empty())
                    Run(x.db, "INSERT INTO sysdefaults VALUES (?, ?, ?, ?, 'T')",
                        {*tabid, int64_t(colno), defType, defType == "L" ? Arg(defValue) : Arg(nullptr)});
            }
            if (paren) {
                if (i >= t.size()) return syntax(i); // the list is not closed
                ++i;
            }
            continue;
        }
        if (t[i].Is("DROP")) {
            ++i;
            bool paren = CatAt(t, i, "(");
            if (paren) ++i;
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].Is(",")) { ++i; continue; }
                std::string col = Lower(t[i].text);
                int colno = ColumnNo(x.db, *tabid, col);
                if (!colno) return Code(x, kNoColumn, col);
                if (int rc = ExecAll(x.db, "ALTER TABLE " + QuoteSyscat(table) + " DROP COLUMN " + QuoteSyscat(col))) return SqliteError(x.c, rc, col);
                Run(x.db, "DELETE FROM syscolumns WHERE tabid = ? AND colno = ?", {*tabid, int64_t(colno)});
                Run(x.db, "DELETE FROM sysdefaults WHERE tabid = ? AND colno = ?", {*tabid, int64_t(colno)});
                for (const char *tab : {"syscolumns", "sysdefaults", "syscolauth"})
                    Run(x.db, std::string("UPDATE ") + tab + " SET colno = colno - 1 WHERE tabid = ? AND colno > ?", {*tabid, int64_t(colno)});
                Run(x.db, "UPDATE systables SET ncols = ncols - 1 WHERE tabid = ?", {*tabid});
                ++i;
            }
            if (paren) {
                if (i >= t.size()) return syntax(i); // the list is not closed
                ++i;
            }
            continue;
        }
        return syntax(i);
    }
    Run(x.db, "UPDATE systables SET version = version + 1 WHERE tabid = ?", {*tabid});
    return 0;
}

int RunAlterIndex(Ctx &x, Translation &)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    ReadName(t, i, name, owner);
    if (!IntOf(x.db, "SELECT 1 FROM sysindexes WHERE idxname = ?", {name})) return Code(x, -319, name);
    if (!CatAt(t, i, "TO")) return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    std::string cl = CatAt(t, i + 1, "NOT") ? " " : "C";
    Run(x.db, "UPDATE sysindexes SET clustered = ? WHERE idxname = ?", {cl, name});
    Run(x.db, "UPDATE sysindices SET clustered = ? WHERE idxname = ?", {cl, name});
    return 0;
}

int RunAlterSequence(Ctx &x, Translation &)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    ReadName(t, i, name, owner);
    auto tabid = TabidOf(x.db, name, "'Q'");
    if (!tabid) return Code(x, kNoTable, name, kIsamNoRecord);
    while (i < t.size()) {
        auto num = [&](size_t k) -> std::optional<int64_t> {
            bool neg = CatAt(t, k, "-");
            if (neg) ++k;
            if (k >= t.size()) return std::nullopt;
            return WholeNumber(t[k], neg);
        };
        const char *col = nullptr;
        size_t k = i + 1;
        if (t[i].Is("INCREMENT")) { col = "inc_val"; if (CatAt(t, k, "BY")) ++k; }
        else if (t[i].Is("RESTART")) { col = "restart_val"; if (CatAt(t, k, "WITH")) ++k; }
        else if (t[i].Is("MAXVALUE")) col = "max_val";
        else if (t[i].Is("MINVALUE")) col = "min_val";
        else if (t[i].Is("CACHE")) col = "cache";
        if (col) {
            auto v = num(k);
            if (!v) return SetStatus(kSyntax, 0, "", static_cast<int>(k < t.size() ? t[k].pos : x.stmt.size()) + 1);
            Run(x.db, std::string("UPDATE syssequences SET ") + col + " = ? WHERE tabid = ?", {*v, *tabid});
            if (std::string(col) == "restart_val")
                Run(x.db, "DELETE FROM _vnt_seq WHERE seqid IN (SELECT seqid FROM syssequences WHERE tabid = ?)", {*tabid});
            i = k + (CatAt(t, k, "-") ? 2 : 1);
            continue;
        }
        if (t[i].Is("CYCLE") || t[i].Is("NOCYCLE")) Run(x.db, "UPDATE syssequences SET cycle = ? WHERE tabid = ?", {std::string(t[i].Is("CYCLE") ? "1" : "0"), *tabid});
        else if (t[i].Is("ORDER") || t[i].Is("NOORDER")) Run(x.db, "UPDATE syssequences SET \"order\" = ? WHERE tabid = ?", {std::string(t[i].Is("ORDER") ? "1" : "0"), *tabid});
        else if (t[i].Is("NOCACHE")) Run(x.db, "UPDATE syssequences SET cache = NULL WHERE tabid = ?", {*tabid});
        else if (!t[i].Is("NOMAXVALUE") && !t[i].Is("NOMINVALUE"))
            return SetStatus(kSyntax, 0, "", static_cast<int>(t[i].pos) + 1);
        ++i;
    }
    // a restart value starts the sequence anew
    Run(x.db, "UPDATE syssequences SET start_val = restart_val WHERE tabid = ? AND restart_val IS NOT NULL"
              " AND NOT EXISTS (SELECT 1 FROM _vnt_seq q WHERE q.seqid = syssequences.seqid)", {*tabid});
    return 0;
}

int RunRenameColumn(Ctx &x, Translation &)
{
    const auto &t = x.t;
    size_t i = 2;
    // RENAME COLUMN [owner.]table.column TO new
    std::vector<std::string> parts;
    while (i < t.size() && !t[i].Is("TO")) {
        if (t[i].kind == Token::Ident || t[i].kind == Token::String) parts.push_back(Lower(t[i].text));
        ++i;
    }
    if (parts.size() < 2 || !CatAt(t, i, "TO") || i + 1 >= t.size())
        return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    std::string table = parts[parts.size() - 2], col = parts.back();
    std::string to = Lower(t[i + 1].text);
    auto tabid = TabidOf(x.db, table, "'T'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    int colno = ColumnNo(x.db, *tabid, col);
    if (!colno) return Code(x, kNoColumn, col);
    if (ColumnNo(x.db, *tabid, to)) return Code(x, -328, to);
    if (int rc = ExecAll(x.db, "ALTER TABLE " + QuoteSyscat(table) + " RENAME COLUMN " + QuoteSyscat(col) + " TO " + QuoteSyscat(to))) return SqliteError(x.c, rc, col);
    Run(x.db, "UPDATE syscolumns SET colname = ? WHERE tabid = ? AND colno = ?", {to, *tabid, int64_t(colno)});
    Run(x.db, "UPDATE _vnt_serial SET colname = ? WHERE tabid = ? AND colname = ?", {to, *tabid, col});
    return 0;
}

// ------------------------------------------------------------ object modes
// A disabled constraint, index or trigger is not enforced, kept or fired.
// SQLite cannot switch them off in place: a disabled index is dropped, the
// constraints of a table are rebuilt out of it, and what enabling makes again
// is kept in _vnt_objsql; enabling fails with -971 while rows break them.

int KeepObjectSql(sqlite3 *db, const std::string &kind, const std::string &name, const std::string &sql)
{
    if (int rc = ExecAll(db, "CREATE TABLE IF NOT EXISTS _vnt_objsql (kind TEXT, name TEXT, sql TEXT, PRIMARY KEY (kind, name))"))
        return rc;
    return Run(db, "INSERT OR REPLACE INTO _vnt_objsql VALUES (?, ?, ?)", {kind, name, sql});
}

std::optional<std::string> KeptObjectSql(sqlite3 *db, const std::string &kind, const std::string &name)
{
    if (!CatalogTableExists(db, "_vnt_objsql")) return std::nullopt;
    sqlite3_stmt *st = nullptr;
    std::optional<std::string> out;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM _vnt_objsql WHERE kind = ? AND name = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

std::string ConstraintDef::Item() const
{
    auto list = [](const std::vector<std::string> &names) {
        std::string out;
        for (const auto &n : names) out += (out.empty() ? "" : ", ") + QuoteSyscat(n);
        return out;
    };
    switch (type) {
    case 'P': return "PRIMARY KEY (" + list(cols) + ")";
    case 'U': return "UNIQUE (" + list(cols) + ")";
    case 'C': return check.empty() ? std::string() : "CHECK " + check;
    case 'R':
        return "FOREIGN KEY (" + list(cols) + ") REFERENCES " + QuoteSyscat(parent) + (pcols.empty() ? "" : " (" + list(pcols) + ")") +
               (cascade ? " ON DELETE CASCADE" : "");
    default: return std::string();
    }
}

std::optional<ConstraintDef> ConstraintOf(sqlite3 *db, int64_t cid)
{
    ConstraintDef k;
    k.cid = cid;
    auto row = Texts(db, "SELECT constrtype || tabid || ' ' || constrname FROM sysconstraints WHERE constrid = ?", {cid});
    if (row.empty() || row[0].empty()) return std::nullopt;
    k.type = row[0][0];
    k.tabid = std::atoll(row[0].c_str() + 1);
    k.name = row[0].substr(row[0].find(' ') + 1);
    auto name = Texts(db, "SELECT tabname FROM systables WHERE tabid = ?", {k.tabid});
    if (name.empty()) return std::nullopt;
    k.table = name[0];
    auto columns = [&](int64_t id) {
        return Texts(db, "SELECT c.colname FROM syscoldepend d JOIN syscolumns c ON c.tabid = d.tabid AND c.colno = d.colno"
                         " WHERE d.constrid = ? ORDER BY d.rowid", {id});
    };
    k.cols = columns(cid);
    if (k.type == 'C')
        for (const auto &piece : Texts(db, "SELECT checktext FROM syschecks WHERE constrid = ? AND type = 'T' ORDER BY seqno", {cid}))
            k.check += piece;
    if (k.type == 'R') {
        auto ref = Texts(db, "SELECT coalesce(\"primary\", 0) || ' ' || delrule || ' ' || t.tabname FROM sysreferences r"
                             " JOIN systables t ON t.tabid = r.ptabid WHERE r.constrid = ?", {cid});
        if (ref.empty()) return std::nullopt;
        const size_t a = ref[0].find(' ');
        k.cascade = ref[0].compare(a + 1, 1, "C") == 0;
        k.parent = ref[0].substr(a + 3);
        if (int64_t primary = std::atoll(ref[0].c_str())) k.pcols = columns(primary);
    }
    return k;
}

// Takes a constraint out of its table's SQLite definition; `keep`: what puts
// it back is kept for enabling.
int ReleaseConstraint(Ctx &x, const ConstraintDef &k, bool keep)
{
    auto items = CatalogTableItems(x.db, k.table);
    bool changed = false;
    for (auto &item : items) {
        std::string without = CatalogItemWithoutConstraint(item, k.type, k.cols, k.parent, k.check);
        changed = changed || without != item;
        item = without;
    }
    if (!changed) return 0;
    if (keep)
        if (int rc = KeepObjectSql(x.db, "constraint", k.name, k.Item())) return SqliteError(x.c, rc, k.name);
    if (int rc = CatalogRebuildTable(x.db, k.table, items)) return SqliteError(x.c, rc, k.table);
    return 0;
}

// Adds a constraint to its table's SQLite definition; rows that break it
// give `violation` and change nothing.
int EnforceConstraint(Ctx &x, const ConstraintDef &k, const std::string &item, int violation)
{
    if (item.empty()) return 0;
    auto items = CatalogTableItems(x.db, k.table);
    items.push_back(item);
    if (int rc = CatalogRebuildTable(x.db, k.table, items))
        return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, violation, k.name) : SqliteError(x.c, rc, k.table);
    return 0;
}

void SetState(sqlite3 *db, const char *objtype, const std::string &owner, const std::string &name, int64_t tabid, bool on)
{
    Run(db, "DELETE FROM sysobjstate WHERE objtype = ? AND name = ? AND tabid = ?", {std::string(objtype), name, tabid});
    Run(db, "INSERT INTO sysobjstate VALUES (?, ?, ?, ?, ?)",
        {std::string(objtype), owner, name, tabid, std::string(on ? "E" : "D")});
}

bool Disabled(sqlite3 *db, const char *objtype, const std::string &name, int64_t tabid)
{
    return IntOf(db, "SELECT 1 FROM sysobjstate WHERE objtype = ? AND name = ? AND tabid = ? AND state = 'D'",
               {std::string(objtype), name, tabid}).has_value();
}

// An index of its own (not a table's constraint) on or off.
int IndexMode(Ctx &x, const std::string &name, int64_t tabid, bool on)
{
    if (Disabled(x.db, "I", name, tabid) != on) return 0;
    if (!on) {
        auto sql = Texts(x.db, "SELECT sql FROM main.sqlite_master WHERE type = 'index' AND name = ?", {name});
        if (!sql.empty() && !sql[0].empty()) {
            if (int rc = KeepObjectSql(x.db, "index", name, sql[0])) return SqliteError(x.c, rc, name);
            if (int rc = ExecAll(x.db, "DROP INDEX " + QuoteSyscat(name))) return SqliteError(x.c, rc, name);
        }
    } else if (auto sql = KeptObjectSql(x.db, "index", name)) {
        if (int rc = ExecAll(x.db, *sql)) return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, name) : SqliteError(x.c, rc, name);
        Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'index' AND name = ?", {name});
    }
    SetState(x.db, "I", x.c.user, name, tabid, on);
    return 0;
}

// Every constraint of a table on or off, with the foreign keys of other tables
// that refer to its keys (a server switches those off along with them).
int TableConstraintsMode(Ctx &x, const std::string &table, int64_t tabid, bool on)
{
    auto names = Texts(x.db, "SELECT constrname FROM sysconstraints WHERE tabid = ?", {tabid});
    auto indexes = Texts(x.db, "SELECT DISTINCT idxname FROM sysconstraints WHERE tabid = ? AND idxname IS NOT NULL", {tabid});
    if (!on) {
        if (!KeptObjectSql(x.db, "table", table)) {
            auto items = CatalogTableItems(x.db, table);
            if (int rc = KeepObjectSql(x.db, "table", table, "CREATE TABLE " + QuoteSyscat(table) + " (" + [&] {
                    std::string j;
                    for (const auto &item : items) j += (j.empty() ? "" : ", ") + item;
                    return j;
                }() + ")"))
                return SqliteError(x.c, rc, table);
            for (const auto &idx : indexes) {
                auto sql = Texts(x.db, "SELECT sql FROM main.sqlite_master WHERE type = 'index' AND name = ?", {idx});
                if (sql.empty() || sql[0].empty()) continue;
                KeepObjectSql(x.db, "index", idx, sql[0]);
                if (int rc = ExecAll(x.db, "DROP INDEX " + QuoteSyscat(idx))) return SqliteError(x.c, rc, idx);
            }
            for (auto &item : items) item = CatalogItemWithoutConstraints(item);
            if (int rc = CatalogRebuildTable(x.db, table, items)) return SqliteError(x.c, rc, table);
        }
        // the other tables' references to this one
        for (const auto &child : Texts(x.db, "SELECT DISTINCT t.tabname FROM sysreferences r JOIN sysconstraints k"
                                             " ON k.constrid = r.constrid JOIN systables t ON t.tabid = k.tabid"
                                             " WHERE r.ptabid = ?1 AND k.tabid <> ?1", {tabid})) {
            auto items = CatalogTableItems(x.db, child);
            if (!KeptObjectSql(x.db, "table", child)) {
                std::string j;
                for (const auto &item : items) j += (j.empty() ? "" : ", ") + item;
                KeepObjectSql(x.db, "table", child, "CREATE TABLE " + QuoteSyscat(child) + " (" + j + ")");
            }
            for (auto &item : items) item = CatalogItemWithoutReferences(item, table);
            if (int rc = CatalogRebuildTable(x.db, child, items)) return SqliteError(x.c, rc, child);
        }
        Run(x.db, "UPDATE sysobjstate SET state = 'D' WHERE objtype = 'C' AND (tabid = ?1 OR name IN (SELECT k.constrname"
                  " FROM sysreferences r JOIN sysconstraints k ON k.constrid = r.constrid WHERE r.ptabid = ?1))", {tabid});
        return 0;
    }
    if (auto sql = KeptObjectSql(x.db, "table", table)) {
        if (int rc = CatalogRebuildTable(x.db, table, CatalogItemsOf(*sql)))
            return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, table) : SqliteError(x.c, rc, table);
        Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'table' AND name = ?", {table});
    }
    for (const auto &idx : indexes)
        if (auto sql = KeptObjectSql(x.db, "index", idx)) {
            if (int rc = ExecAll(x.db, *sql)) return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, table) : SqliteError(x.c, rc, idx);
            Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'index' AND name = ?", {idx});
        }
    // constraints switched off by name before come back too
    for (const auto &id : Texts(x.db, "SELECT constrid FROM sysconstraints WHERE tabid = ?", {tabid})) {
        auto k = ConstraintOf(x.db, std::atoll(id.c_str()));
        if (!k) continue;
        if (auto item = KeptObjectSql(x.db, "constraint", k->name)) {
            if (int rc = EnforceConstraint(x, *k, *item, kIntegrityViolation)) return rc;
            Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'constraint' AND name = ?", {k->name});
        }
    }
    Run(x.db, "UPDATE sysobjstate SET state = 'E' WHERE objtype = 'C' AND tabid = ?", {tabid});
    return 0;
}

// One constraint on or off. A primary or unique key takes the foreign keys
// of other tables that refer to it along when it goes off.
int ConstraintMode(Ctx &x, const ConstraintDef &k, char mode)
{
    const bool on = mode != 'D';
    auto idx = Texts(x.db, "SELECT coalesce(idxname, '') FROM sysconstraints WHERE constrid = ?", {k.cid});
    const std::string index = idx.empty() ? std::string() : idx[0];
    const bool ownIndex = !index.empty() && index[0] == ' ';
    if (!on) {
        if (k.type == 'P' || k.type == 'U')
            for (const auto &child : Texts(x.db, "SELECT constrid FROM sysreferences WHERE \"primary\" = ?", {k.cid}))
                if (auto fk = ConstraintOf(x.db, std::atoll(child.c_str())); fk && !Disabled(x.db, "C", fk->name, fk->tabid)) {
                    if (int rc = ReleaseConstraint(x, *fk, true)) return rc;
                    Run(x.db, "UPDATE sysobjstate SET state = 'D' WHERE objtype = 'C' AND name = ? AND tabid = ?",
                        {fk->name, fk->tabid});
                }
        if (ownIndex) {
            auto sql = Texts(x.db, "SELECT sql FROM main.sqlite_master WHERE type = 'index' AND name = ?", {index});
            if (!sql.empty() && !sql[0].empty()) {
                if (int rc = KeepObjectSql(x.db, "index", index, sql[0])) return SqliteError(x.c, rc, index);
                if (int rc = ExecAll(x.db, "DROP INDEX " + QuoteSyscat(index))) return SqliteError(x.c, rc, index);
            }
        }
        if (int rc = ReleaseConstraint(x, k, true)) return rc;
    } else {
        if (ownIndex)
            if (auto sql = KeptObjectSql(x.db, "index", index)) {
                if (int rc = ExecAll(x.db, *sql))
                    return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, k.name) : SqliteError(x.c, rc, k.name);
                Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'index' AND name = ?", {index});
            }
        if (auto item = KeptObjectSql(x.db, "constraint", k.name)) {
            if (int rc = EnforceConstraint(x, k, *item, kIntegrityViolation)) return rc;
            Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'constraint' AND name = ?", {k.name});
        }
    }
    Run(x.db, "UPDATE sysobjstate SET state = ? WHERE objtype = 'C' AND name = ? AND tabid = ?",
        {std::string(1, mode), k.name, k.tabid});
    return 0;
}

int RunObjectMode(Ctx &x, Translation &)
{
    const auto &t = x.t;
    auto syntax = [&](size_t k) { return SetStatus(kSyntax, 0, "", static_cast<int>(k < t.size() ? t[k].pos : x.stmt.size()) + 1); };
    bool constraints = false, indexes = false, triggers = false;
    size_t i = 1;
    while (CatAt(t, i, "CONSTRAINTS") || CatAt(t, i, "INDEXES") || CatAt(t, i, "TRIGGERS")) {
        constraints = constraints || t[i].Is("CONSTRAINTS");
        indexes = indexes || t[i].Is("INDEXES");
        triggers = triggers || t[i].Is("TRIGGERS");
        ++i;
        if (CatAt(t, i, ",") && (CatAt(t, i + 1, "CONSTRAINTS") || CatAt(t, i + 1, "INDEXES") || CatAt(t, i + 1, "TRIGGERS"))) ++i;
        else break;
    }
    std::string table;
    std::vector<std::string> names;
    if (CatAt(t, i, "FOR")) {
        ++i;
        std::string owner;
        if (!ReadName(t, i, table, owner)) return syntax(i);
    } else {
        if (int(constraints) + int(indexes) + int(triggers) != 1) return syntax(i);
        while (i < t.size() && !t[i].Is("ENABLED") && !t[i].Is("DISABLED") && !t[i].Is("FILTERING")) {
            if (t[i].Is(",")) { ++i; continue; }
            std::string name, owner;
            if (!ReadName(t, i, name, owner)) return syntax(i);
            names.push_back(name);
        }
        if (names.empty()) return syntax(i);
    }
    if (!CatAt(t, i, "ENABLED") && !CatAt(t, i, "DISABLED") && !CatAt(t, i, "FILTERING")) return syntax(i);
    const bool on = !t[i].Is("DISABLED");
    std::optional<int64_t> tabid;
    if (!table.empty()) {
        tabid = TabidOf(x.db, table, "'T'");
        if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    }
    if (constraints) {
        if (tabid) {
            if (int rc = TableConstraintsMode(x, table, *tabid, on)) return rc;
        } else {
            // single constraints: the index made for them, and the clause of
            // the table's definition that enforces them
            for (const auto &name : names) {
                auto cid = IntOf(x.db, "SELECT constrid FROM sysconstraints WHERE constrname = ?", {name});
                auto k = cid ? ConstraintOf(x.db, *cid) : std::nullopt;
                if (!k) return Code(x, -623, name);
                // ENABLED and FILTERING (without a violations table) enforce alike
                const char mode = t[i].Is("DISABLED") ? 'D' : t[i].Is("FILTERING") ? 'F' : 'E';
                if (Disabled(x.db, "C", name, k->tabid) != on) {
                    Run(x.db, "UPDATE sysobjstate SET state = ? WHERE objtype = 'C' AND name = ? AND tabid = ?",
                        {std::string(1, mode), name, k->tabid});
                    continue;
                }
                if (int rc = ConstraintMode(x, *k, mode)) return rc;
            }
        }
    }
    if (indexes) {
        std::vector<std::pair<std::string, int64_t>> list;
        if (tabid) {
            for (const auto &name : Texts(x.db, "SELECT idxname FROM sysindexes WHERE tabid = ? AND substr(idxname, 1, 1) <> ' '", {*tabid}))
                list.push_back({name, *tabid});
        } else {
            for (const auto &name : names) {
                auto id = IntOf(x.db, "SELECT tabid FROM sysindexes WHERE idxname = ?", {name});
                if (!id) return Code(x, -319, name);
                list.push_back({name, *id});
            }
        }
        for (const auto &[name, id] : list)
            if (int rc = IndexMode(x, name, id, on)) return rc;
    }
    if (triggers) {
        std::vector<std::pair<std::string, int64_t>> list;
        if (tabid) {
            for (const auto &name : Texts(x.db, "SELECT trigname FROM systriggers WHERE tabid = ?", {*tabid}))
                list.push_back({name, *tabid});
        } else {
            for (const auto &name : names) {
                auto id = IntOf(x.db, "SELECT tabid FROM systriggers WHERE trigname = ?", {name});
                if (!id) return Code(x, -634, name);
                list.push_back({name, *id});
            }
        }
        for (const auto &[name, id] : list) SetState(x.db, "T", x.c.user, name, id, on);
        SplRoutinesChanged();
    }
    return 0;
}

// CREATE ROLE / DROP ROLE: a role is a sysusers row of type 'G'; GRANT role
// and SET ROLE are accepted (roles carry no rights here).
int RunRole(Ctx &x, bool create)
{
    size_t i = 2;
    std::string name, owner;
    // the name also in quotes ('clerk', or "clerk" as GRANT takes its grantees)
    const bool quoted = i < x.t.size() && x.t[i].kind == Token::String;
    if (quoted) name = TrimQuotes(x.t[i++]);
    if ((!quoted && !ReadName(x.t, i, name, owner)) || i != x.t.size())
        return SetStatus(kSyntax, 0, "", static_cast<int>(i < x.t.size() ? x.t[i].pos : x.stmt.size()) + 1);
    const bool exists = IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ?", {name}).has_value();
    if (create) {
        if (exists) return Code(x, kRoleExists, name);
        if (int rc = Run(x.db, "INSERT INTO sysusers VALUES (?, 'G', 5, NULL, NULL)", {name})) return SqliteError(x.c, rc, name);
        return 0;
    }
    if (!IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ? AND usertype = 'G'", {name})) return Code(x, kNoRole, name);
    Run(x.db, "DELETE FROM sysusers WHERE username = ? AND usertype = 'G'", {name});
    return 0;
}

int RunIntoTemp(Ctx &x, Translation &tr)
{
    if (CatalogTableExists(x.db, tr.object)) return Code(x, kTableExists, tr.object);
    std::vector<ColumnDef> cols;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(x.db, tr.object2.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        return rc != SQLITE_OK ? SqliteError(x.c, rc, tr.object) : Code(x, kSyntax, "");
    }
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        ColumnDef d;
        d.name = Lower(sqlite3_column_name(st, i));
        d.coltype = -1;
        const char *table = sqlite3_column_table_name(st, i);
        const char *origin = sqlite3_column_origin_name(st, i);
        if (table && origin)
            for (const auto &c : CatalogColumns(x.db, Lower(table)))
                if (c.name == Lower(origin)) {
                    std::string keep = d.name;
                    d = c;
                    d.name = keep;
                    if (d.coltype == SQLSERIAL) d.coltype = SQLINT;
                    if (d.coltype == SQLSERIAL8) d.coltype = SQLINT8;
                }
        cols.push_back(d);
    }
    sqlite3_finalize(st);
    if (int rc2 = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc2, tr.object);
    // expression columns keep SQLite's reading; typed columns describe as their source
    if (std::none_of(cols.begin(), cols.end(), [](const ColumnDef &c) { return c.coltype >= 0; })) return 0;
    if (ExecAll(x.db, "CREATE TEMP TABLE IF NOT EXISTS _vnt_tempcols (tabname TEXT, colno INTEGER, colname TEXT,"
                      " coltype INTEGER, collength INTEGER, extended_id INTEGER)") != SQLITE_OK)
        return 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        ColumnDef d = cols[i];
        if (d.coltype < 0) { d.coltype = SQLLVARCHAR; d.collength = 2048; d.xid = XID_LVARCHAR; }
        Run(x.db, "INSERT INTO temp._vnt_tempcols VALUES (?, ?, ?, ?, ?, ?)",
            {tr.object, int64_t(i + 1), d.name, int64_t(d.coltype | (d.notNull ? SQLNONULL : 0)),
             int64_t(CatalogCollength(d)), int64_t(d.xid)});
    }
    return 0;
}

} // namespace

int SyscatRun(Connection &c, Translation &tr)
{
    if (tr.catalogKind == kRenameDatabase) return SyscatRenameDatabase(c, tr.source);
    if (!c.db) return SetStatus(kNoDbSelected);
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(tr.source, t, err)) return SetStatus(kSyntax, 0, "", static_cast<int>(err) + 1);
    Ctx x{c, c.db, tr.source, t};
    SyscatEnsure(c.db, c.dbName, c.user, c.dbInfo.logMode);
    if (ExecAll(c.db, "SAVEPOINT vnt_cat") != SQLITE_OK) return SqliteError(c, sqlite3_errcode(c.db));
    int code = 0;
    switch (tr.catalogKind) {
    case kIndex: code = RunIndex(x, tr); break;
    case kDropIndex: code = RunDropIndex(x, tr); break;
    case kView: code = RunView(x, tr); break;
    case kDropView: code = RunDropView(x, tr); break;
    case kSynonym: code = RunSynonym(x, tr); break;
    case kDropSynonym: code = RunDropSynonym(x, tr); break;
    case kSequence: code = RunSequence(x, tr); break;
    case kDropSequence: code = RunDropSequence(x, tr); break;
    case kRoutine: code = RunRoutine(x, tr); break;
    case kDropRoutine: code = RunDropRoutine(x, tr); break;
    case kTrigger: code = RunTrigger(x, tr); break;
    case kDropTrigger: code = RunDropTrigger(x, tr); break;
    case kGrant: code = RunGrant(x, tr, true); break;
    case kRevoke: code = RunGrant(x, tr, false); break;
    case kAlterTable: code = RunAlterTable(x, tr); break;
    case kAlterIndex: code = RunAlterIndex(x, tr); break;
    case kAlterSequence: code = RunAlterSequence(x, tr); break;
    case kRenameColumn: code = RunRenameColumn(x, tr); break;
    case kIntoTemp: code = RunIntoTemp(x, tr); break;
    case kObjectMode: code = RunObjectMode(x, tr); break;
    case kRole: code = RunRole(x, true); break;
    case kDropRole: code = RunRole(x, false); break;
    default: code = SetStatus(kSyntax); break;
    }
    if (code) ExecAll(c.db, "ROLLBACK TO vnt_cat");
    ExecAll(c.db, "RELEASE vnt_cat");
    return code;
}

int SyscatBeforeDropTable(Connection &c, const std::string &table)
{
    if (!c.db) return 0;
    auto tabid = TabidOf(c.db, table, "'T'");
    // a temporary table of the name is the one dropped
    if (!tabid || IntOf(c.db, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?", {table})) return 0;
    // the views over the table, and the views over those
    std::vector<int64_t> bases{*tabid}, views;
    for (size_t k = 0; k < bases.size(); ++k) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT DISTINCT d.dtabid FROM sysdepend d JOIN systables v ON v.tabid = d.dtabid"
                                     " WHERE d.btabid = ? AND v.tabtype = 'V'", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, bases[k]);
            while (sqlite3_step(st) == SQLITE_ROW) {
                int64_t v = sqlite3_column_int64(st, 0);
                if (std::find(bases.begin(), bases.end(), v) == bases.end()) {
                    bases.push_back(v);
                    views.push_back(v);
                }
            }
        }
        sqlite3_finalize(st);
    }
    // the synonyms of the table and of those views go with them
    for (int64_t base : bases)
        for (const auto &row : Texts(c.db, "SELECT t.tabid || ' ' || t.tabname FROM syssyntable s JOIN systables t"
                                           " ON t.tabid = s.tabid WHERE s.btabid = ?", {base})) {
            const std::string name = row.substr(row.find(' ') + 1);
            if (int rc = ExecAll(c.db, "DROP VIEW IF EXISTS " + QuoteSyscat(name))) return SqliteError(c, rc, name);
            ForgetTabid(c.db, std::atoll(row.c_str()));
        }
    for (int64_t v : views) {
        sqlite3_stmt *st = nullptr;
        std::string name;
        if (sqlite3_prepare_v2(c.db, "SELECT tabname FROM systables WHERE tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, v);
            if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        if (!name.empty())
            if (int rc = ExecAll(c.db, "DROP VIEW IF EXISTS " + QuoteSyscat(name))) return SqliteError(c, rc, name);
        ForgetTabid(c.db, v);
    }
    // the foreign keys of other tables that reference it: catalogue rows, and
    // the REFERENCES clauses SQLite enforces
    std::vector<std::tuple<int64_t, int64_t, std::string>> keys; // constrid, tabid, name
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT r.constrid, k.tabid, k.constrname FROM sysreferences r"
                                     " JOIN sysconstraints k ON k.constrid = r.constrid WHERE r.ptabid = ?1 AND k.tabid <> ?1",
                               -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, *tabid);
            while (sqlite3_step(st) == SQLITE_ROW)
                keys.emplace_back(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                                  reinterpret_cast<const char *>(sqlite3_column_text(st, 2)));
        }
        sqlite3_finalize(st);
    }
    for (const auto &[cid, child, name] : keys) ForgetConstraint(c.db, cid, child, name);
    sqlite3_stmt *st = nullptr;
    std::vector<std::string> children;
    if (sqlite3_prepare_v2(c.db, "SELECT tabname FROM systables WHERE tabid >= 100 AND tabtype = 'T' AND tabname <> ?",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) children.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    for (const auto &child : children) {
        auto items = CatalogTableItems(c.db, child);
        bool changed = false;
        for (auto &item : items) {
            std::string without = CatalogItemWithoutReferences(item, table);
            changed = changed || without != item;
            item = without;
        }
        if (!changed) continue;
        if (int rc = CatalogRebuildTable(c.db, child, items)) return SqliteError(c, rc, child);
    }
    return 0;
}

int SyscatAfterTable(Connection &c, const Translation &tr)
{
    if (!c.db) return 0;
    SyscatEnsure(c.db, c.dbName, c.user, c.dbInfo.logMode);
    if (tr.action == Action::DropTable) {
        // rows of tables that are gone
        for (const char *tab : {"sysindexes", "sysindices", "sysdefaults", "sysconstraints", "systabauth", "syscolauth",
                                "systriggers", "syscolattribs", "sysblobs", "sysfragments", "sysobjstate"})
            Run(c.db, std::string("DELETE FROM ") + tab + " WHERE tabid NOT IN (SELECT tabid FROM systables)");
        ExecAll(c.db, "DELETE FROM systrigbody WHERE trigid NOT IN (SELECT trigid FROM systriggers);"
                      "DELETE FROM syscoldepend WHERE constrid NOT IN (SELECT constrid FROM sysconstraints);"
                      "DELETE FROM syschecks WHERE constrid NOT IN (SELECT constrid FROM sysconstraints);"
                      "DELETE FROM sysreferences WHERE constrid NOT IN (SELECT constrid FROM sysconstraints);"
                      "DELETE FROM sysdepend WHERE btabid NOT IN (SELECT tabid FROM systables);");
        return 0;
    }
    if (tr.action != Action::CreateTable || tr.table.temp) return 0;
    auto tabid = TabidOf(c.db, tr.table.name, "'T'");
    if (!tabid) return 0;
    int colno = 0;
    for (const auto &col : tr.table.cols) {
        ++colno;
        if (col.coltype == SQLBYTES || col.coltype == SQLTEXT)
            Run(c.db, "INSERT INTO sysblobs VALUES ('', 'T', ?, ?)", {*tabid, int64_t(colno)});
        if (col.defaultSql.empty()) continue;
        std::string type = "L", value;
        const std::string &d = col.defaultSql;
        if (d == "NULL") type = "N";
        else if (d.find("ifx_user") != std::string::npos) type = "U";
        else if (d.find("ifx_current") != std::string::npos) type = "C";
        else if (d.find("ifx_today") != std::string::npos) type = "T";
        else if (d.find("ifx_servername") != std::string::npos) type = "S";
        else if (d.size() >= 2 && d.front() == '\'') {
            // the literal's value, its doubled quotes single again
            for (size_t k = 1; k + 1 < d.size(); ++k) {
                value += d[k];
                if (d[k] == '\'' && d[k + 1] == '\'') ++k;
            }
        } else value = d;
        Run(c.db, "INSERT INTO sysdefaults VALUES (?, ?, ?, ?, 'T')",
            {*tabid, int64_t(colno), type, type == "L" ? Arg(value) : Arg(nullptr)});
    }
    auto owner = tr.table.owner.empty() ? c.user : tr.table.owner;
    // constraints as the statement names them (or as the server names them);
    // SQLite enforces the unique ones already, the catalogue records them all
    Ctx x{c, c.db, tr.source, {}};
    size_t errc = 0;
    if (Tokenize(tr.source, x.t, errc) == 0) {
        const auto &t = x.t;
        size_t i = 0;
        while (i < t.size() && !t[i].Is("(")) ++i;
        size_t close = Close(t, i);
        int colno2 = 0;
        ++i;
        while (i < close) {
            size_t start = i;
            bool tableConstraint = CatAt(t, i, "PRIMARY") || CatAt(t, i, "FOREIGN") || CatAt(t, i, "CHECK") || CatAt(t, i, "CONSTRAINT") ||
                                   ((CatAt(t, i, "UNIQUE") || CatAt(t, i, "DISTINCT")) && CatAt(t, i + 1, "("));
            if (tableConstraint) {
                if (int rc = ParseConstraint(x, i, *tabid, tr.table.name, owner, 0, false)) return rc;
            } else {
                ++colno2;
                if (colno2 <= static_cast<int>(tr.table.cols.size()) && tr.table.cols[static_cast<size_t>(colno2 - 1)].notNull)
                    if (int rc = AddConstraint(x, *tabid, tr.table.name, owner, "N", {colno2}, std::string(), std::string(), false))
                        return rc;
                // the column's own constraints
                int depth = 0;
                while (i < close && !(depth == 0 && t[i].Is(","))) {
                    if (depth == 0 && (t[i].Is("PRIMARY") || t[i].Is("UNIQUE") || t[i].Is("DISTINCT") || t[i].Is("CHECK") ||
                                       t[i].Is("REFERENCES")) && i > start + 1) {
                        size_t before = i;
                        if (int rc = ParseConstraint(x, i, *tabid, tr.table.name, owner, colno2, false)) return rc;
                        if (i == before) ++i;
                        continue;
                    }
                    if (t[i].Is("(")) ++depth;
                    if (t[i].Is(")")) --depth;
                    ++i;
                }
            }
            while (i < close && !t[i].Is(",")) ++i; // anything not understood
            ++i;
        }
    }
    // references of the table to itself: its primary key, declared anywhere in the statement
    if (IntOf(c.db, "SELECT 1 FROM sysreferences WHERE ptabid = ? AND \"primary\" IS NULL", {*tabid})) {
        auto key = IntOf(c.db, "SELECT constrid FROM sysconstraints WHERE tabid = ? AND constrtype = 'P'", {*tabid});
        if (!key) return SetStatus(kNoReferencedKey, 0, tr.table.name);
        Run(c.db, "UPDATE sysreferences SET \"primary\" = ? WHERE ptabid = ? AND \"primary\" IS NULL", {*key, *tabid});
    }
    if (c.dbInfo.logMode != 3) Run(c.db, "INSERT INTO systabauth VALUES (?, 'public', ?, 'su-idx---')", {owner, *tabid});
    // storage clauses after the column list: EXTENT SIZE, NEXT SIZE, LOCK MODE, IN dbspace
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(tr.source, t, err) || t.empty()) return 0;
    size_t i = 0;
    while (i < t.size() && !t[i].Is("(")) ++i;
    i = Close(t, i) + 1;
    for (; i + 1 < t.size(); ++i) {
        bool num = i + 2 < t.size() && t[i + 2].kind == Token::Number;
        bool extent = t[i].Is("EXTENT") && t[i + 1].Is("SIZE") && num;
        if (extent || (t[i].Is("NEXT") && t[i + 1].Is("SIZE") && num)) {
            auto kb = SizeValue(t[i + 2]);
            if (!kb) return SetStatus(kSyntax, 0, "", static_cast<int>(t[i + 2].pos) + 1);
            Run(c.db, std::string("UPDATE systables SET ") + (extent ? "fextsize" : "nextsize") + " = ? WHERE tabid = ?",
                {*kb, *tabid});
        } else if (t[i].Is("LOCK") && t[i + 1].Is("MODE") && i + 2 < t.size()) {
            size_t k = i + 2 + (t[i + 2].Is("(") ? 1 : 0);
            std::string level = CatAt(t, k, "ROW") ? "R" : CatAt(t, k, "TABLE") ? "T" : "P";
            Run(c.db, "UPDATE systables SET locklevel = ? WHERE tabid = ?", {level, *tabid});
        } else if (t[i].Is("IN") && t[i + 1].kind == Token::Ident) {
            for (size_t d = 0; d < c.server.dbspaces.size(); ++d)
                if (c.server.dbspaces[d] == t[i + 1].text)
                    Run(c.db, "UPDATE systables SET partnum = ? WHERE tabid = ?", {int64_t(((d + 1) << 20) + *tabid), *tabid});
        }
    }
    return 0;
}

// ------------------------------------------------------------ sequences

namespace {

std::map<std::pair<const Connection *, std::string>, int64_t> &Currvals()
{
    static std::map<std::pair<const Connection *, std::string>, int64_t> m;
    return m;
}
std::mutex g_seqMutex;

// ifx_seq(name, next): NEXTVAL (1) or CURRVAL (0) of a sequence.
void FnSeq(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto *c = static_cast<Connection *>(sqlite3_user_data(ctx));
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    const unsigned char *p = sqlite3_value_text(argv[0]);
    std::string name = p ? Lower(reinterpret_cast<const char *>(p)) : "";
    bool next = sqlite3_value_int(argv[1]) != 0;
    std::lock_guard<std::mutex> lock(g_seqMutex);
    auto key = std::make_pair(static_cast<const Connection *>(c), name);
    if (!next) {
        auto it = Currvals().find(key);
        if (it == Currvals().end()) { sqlite3_result_error(ctx, "currval before nextval", -1); return; }
        sqlite3_result_int64(ctx, it->second);
        return;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT s.seqid, s.start_val, s.inc_val, s.max_val, s.min_val, s.cycle, q.last"
                               " FROM syssequences s JOIN systables t ON t.tabid = s.tabid"
                               " LEFT JOIN _vnt_seq q ON q.seqid = s.seqid WHERE t.tabname = ?", -1, &st, nullptr) != SQLITE_OK ||
        (sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT), sqlite3_step(st)) != SQLITE_ROW) {
        sqlite3_finalize(st);
        if (c) { c->pendingError = kNoTable; c->pendingArg = name; }
        sqlite3_result_error(ctx, "no such sequence", -1);
        return;
    }
    int64_t seqid = sqlite3_column_int64(st, 0), start = sqlite3_column_int64(st, 1), inc = sqlite3_column_int64(st, 2);
    int64_t maxv = sqlite3_column_int64(st, 3), minv = sqlite3_column_int64(st, 4);
    bool cycle = sqlite3_column_text(st, 5) && sqlite3_column_text(st, 5)[0] == '1';
    bool fresh = sqlite3_column_type(st, 6) == SQLITE_NULL;
    int64_t last = sqlite3_column_int64(st, 6);
    sqlite3_finalize(st);
    int64_t v = fresh ? start : last + inc;
    if (v > maxv || v < minv) {
        if (!cycle) {
            if (c) { c->pendingError = -8315; c->pendingArg = name; }
            sqlite3_result_error(ctx, "sequence exhausted", -1);
            return;
        }
        v = inc > 0 ? minv : maxv;
    }
    sqlite3_stmt *up = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO _vnt_seq (seqid, last) VALUES (?, ?)", -1, &up, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(up, 1, seqid);
        sqlite3_bind_int64(up, 2, v);
        sqlite3_step(up);
    }
    sqlite3_finalize(up);
    Currvals()[key] = v;
    sqlite3_result_int64(ctx, v);
}

} // namespace

// rtn_param_out(paramtypes): the parameter list as text.
void FnParamOut(sqlite3_context *ctx, int, sqlite3_value **argv) { sqlite3_result_value(ctx, argv[0]); }

// ikeyextractcolno(indexkeys, n): the signed column number of key part n
// (0-based) of an index key text "2 [1], -3 [1]"; 0 past the last part.
void FnKeyColno(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const unsigned char *p = sqlite3_value_text(argv[0]);
    int n = sqlite3_value_int(argv[1]);
    std::string keys = p ? reinterpret_cast<const char *>(p) : "";
    size_t pos = 0;
    for (int k = 0; k < n && pos != std::string::npos; ++k) {
        pos = keys.find(',', pos);
        if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos || pos >= keys.size()) { sqlite3_result_int(ctx, 0); return; }
    sqlite3_result_int(ctx, std::atoi(keys.c_str() + pos));
}

void RegisterSequenceFunctions(sqlite3 *db, Connection *c)
{
    sqlite3_create_function(db, "ikeyextractcolno", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnKeyColno, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_seq", 2, SQLITE_UTF8, c, FnSeq, nullptr, nullptr);
    sqlite3_create_function(db, "rtn_param_out", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, c, FnParamOut, nullptr, nullptr);
}

int SyscatUniqueCode(sqlite3 *db, std::string &arg)
{
    // "kunde.name, kunde.plz"
    std::string table;
    std::vector<std::string> cols;
    size_t p = 0;
    while (p < arg.size()) {
        size_t e = arg.find(',', p);
        std::string part = arg.substr(p, e == std::string::npos ? std::string::npos : e - p);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        size_t dot = part.find('.');
        if (dot != std::string::npos) {
            table = part.substr(0, dot);
            cols.push_back(part.substr(dot + 1));
        }
        if (e == std::string::npos) break;
        p = e + 1;
    }
    auto tabid = TabidOf(db, table, "'T'");
    if (!tabid || cols.empty()) return kUnique;
    std::vector<int> nos;
    for (const auto &c : cols) nos.push_back(ColumnNo(db, *tabid, c));
    std::sort(nos.begin(), nos.end());
    sqlite3_stmt *st = nullptr;
    int code = -239;
    if (sqlite3_prepare_v2(db, "SELECT c.constrname, i.part1, i.part2, i.part3, i.part4, i.part5, i.part6, i.part7, i.part8"
                               " FROM sysconstraints c JOIN sysindexes i ON i.idxname = c.idxname"
                               " WHERE c.tabid = ? AND c.constrtype IN ('P','U')", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, *tabid);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<int> parts;
            for (int k = 1; k <= 8; ++k)
                if (int v = sqlite3_column_int(st, k)) parts.push_back(v < 0 ? -v : v);
            std::sort(parts.begin(), parts.end());
            if (parts == nos) {
                code = kUnique;
                arg = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                break;
            }
        }
    }
    sqlite3_finalize(st);
    // a table made before the catalogue knew constraints, or a column constraint of SQLite's own
    if (code == -239 && !IntOf(db, "SELECT 1 FROM sysindexes WHERE tabid = ? AND substr(idxname, 1, 1) <> ' '", {*tabid}))
        code = kUnique;
    return code;
}

int SyscatRenameDatabase(Connection &c, const std::string &stmt)
{
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(stmt, t, err) || t.size() != 5 || !t[3].Is("TO")) return SetStatus(kSyntax, 0, "", 1);
    std::string from = Lower(t[2].text), to = Lower(t[4].text);
    if (!ValidDatabaseName(from) || from == "sysmaster") return SetStatus(kNoDatabase, kIsamNoRecord, from);
    if (!ValidDatabaseName(to)) return SetStatus(kSyntax, 0, to);
    std::string src = DatabasePath(c.server, from), dst = DatabasePath(c.server, to);
    if (::access(src.c_str(), F_OK) != 0) return SetStatus(kNoDatabase, kIsamNoRecord, from);
    if (::access(dst.c_str(), F_OK) == 0) return SetStatus(kDbExists, kIsamExists, to);
    if (c.dbName == from || DatabaseInUse(c.server, from)) return SetStatus(kDbInUse, 0, from);
    // fold the write-ahead log into the file before it moves
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(src.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        ExecAll(db, "PRAGMA wal_checkpoint(TRUNCATE)") != SQLITE_OK) {
        sqlite3_close_v2(db);
        return SetStatus(kDbInUse, 0, from);
    }
    sqlite3_close_v2(db);
    for (const char *suffix : {"-wal", "-shm"}) std::remove((src + suffix).c_str());
    if (std::rename(src.c_str(), dst.c_str()) != 0) return SetStatus(-271, -105, from);
    return 0;
}

} // namespace vntifx
