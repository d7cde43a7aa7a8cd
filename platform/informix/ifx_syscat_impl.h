// What the catalogue statement files share: the SQL and token helpers, the
// statement kinds, the context a statement runs in, and the runners that
// SyscatRun dispatches to. Internal to the stand-in.
#pragma once

#include "ifx_syscat.h"

#include "ifx_catalog.h"
#include "ifx_core.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Inline, in a namespace of their own: several of the files that include this
// compile in one unit, next to other files' helpers.
namespace vntifx::syscat {

inline std::string QuoteSyscat(const std::string &ident)
{
    std::string out = "\"";
    for (char c : ident) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// ------------------------------------------------------------ SQL helpers

using Arg = std::variant<std::nullptr_t, int64_t, std::string>;

inline int Run(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args = {})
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

inline int ExecAll(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc;
}

inline std::optional<int64_t> IntOf(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args = {})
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

inline int32_t SyscatToday()
{
    DtFields f = NowFields();
    return DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
}

inline std::optional<int64_t> TabidOf(sqlite3 *db, const std::string &name, const char *types = "'T','V','S','P','Q'")
{
    // by the SQLite name: two owners' tables of one name differ in it
    return IntOf(db, "SELECT tabid FROM systables s WHERE " + CatalogStoredName("s") + " = ? AND tabtype IN (" + types + ")",
                 {name});
}

// The object of a kind kept by name and owner (indexes, triggers) that a
// statement names: the owner written (quoted: as written, else in any case),
// else the user's own, else the first of the name. (id, owner) of `idcol`.
inline std::optional<std::pair<int64_t, std::string>> OwnedObject(sqlite3 *db, const std::string &table,
                                                                   const std::string &idcol, const std::string &namecol,
                                                                   const std::string &name, const std::string &owner,
                                                                   bool quoted, const std::string &user)
{
    std::string sql = "SELECT " + idcol + ", rtrim(owner) FROM " + table + " WHERE " + namecol + " = ?1";
    if (!owner.empty()) sql += quoted ? " AND rtrim(owner) = ?2" : " AND lower(rtrim(owner)) = lower(?2)";
    sql += " ORDER BY rtrim(owner) = ?3 DESC, " + idcol + " LIMIT 1";
    sqlite3_stmt *st = nullptr;
    std::optional<std::pair<int64_t, std::string>> out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, user.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *o = sqlite3_column_text(st, 1);
            out = std::make_pair(sqlite3_column_int64(st, 0), std::string(o ? reinterpret_cast<const char *>(o) : ""));
        }
    }
    sqlite3_finalize(st);
    return out;
}

// Stores a text in pieces of `size` characters: (seqno from `first`, piece).
inline int StorePieces(sqlite3 *db, const std::string &sql, const std::vector<Arg> &head, const std::string &text, size_t size,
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

inline bool CatAt(const std::vector<Token> &t, size_t i, const char *w) { return i < t.size() && t[i].Is(w); }

// [db[@server]:][owner.]name at i; the parts found.
inline bool ReadName(const std::vector<Token> &t, size_t &i, std::string &name, std::string &owner, std::string *db = nullptr,
                     std::string *server = nullptr, bool *quoted = nullptr)
{
    if (quoted) *quoted = false;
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
        if (quoted) *quoted = t[i].kind == Token::String;
        i += 2;
    }
    if (i >= t.size() || t[i].kind != Token::Ident) return false;
    name = Lower(t[i].text);
    ++i;
    return true;
}

inline size_t Close(const std::vector<Token> &t, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].Is("(")) ++depth;
        else if (t[i].Is(")") && --depth == 0) return i;
    }
    return t.size();
}

inline std::string Raw(const std::string &stmt, const std::vector<Token> &t, size_t from, size_t to)
{
    if (from >= to || from >= t.size()) return std::string();
    size_t a = t[from].pos, b = t[to - 1].pos + t[to - 1].len;
    return stmt.substr(a, b - a);
}

// A whole number token that fits 64 bits, negated when `neg`.
inline std::optional<int64_t> WholeNumber(const Token &k, bool neg = false)
{
    if (k.kind != Token::Number || k.text.empty() || k.text.size() > 19 ||
        k.text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint64_t v = std::stoull(k.text);
    if (v > 9223372036854775807ULL) return std::nullopt;
    return neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

// A storage size (kilobytes): a whole number that fits the catalogue's INTEGER.
inline std::optional<int64_t> SizeValue(const Token &k)
{
    auto v = WholeNumber(k);
    if (!v || *v > 2147483647) return std::nullopt;
    return v;
}

// ------------------------------------------------------------ statements

enum Kind { kNone, kRoutine, kTrigger, kSynonym, kSequence, kDropRoutine, kDropTrigger, kDropSynonym, kDropSequence,
            kGrant, kRevoke, kIndex, kDropIndex, kView, kDropView, kAlterTable, kAlterIndex, kRenameColumn,
            kAlterSequence, kRenameDatabase, kIntoTemp, kObjectMode, kRole, kDropRole, kSetRole };

// ------------------------------------------------------------ run

struct Ctx {
    Connection &c;
    sqlite3 *db;
    const std::string &stmt;
    std::vector<Token> t;
};

inline int Code(Ctx &, int code, const std::string &arg, int isam = 0) { return SetStatus(code, isam, arg); }

// An account or role name: a word is downshifted, a quoted name keeps its case.
inline std::string TrimQuotes(const Token &k) { return k.kind == Token::String ? k.text : Lower(k.text); }

inline int ColumnNo(sqlite3 *db, int64_t tabid, const std::string &col)
{
    return static_cast<int>(IntOf(db, "SELECT colno FROM syscolumns WHERE tabid = ? AND colname = ?", {tabid, col}).value_or(0));
}

// The first column of a query's rows as texts.
std::vector<std::string> Texts(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args);
// Removes the catalogue rows of an object by its tabid, its systables row too.
void ForgetTabid(sqlite3 *db, int64_t tabid);
// Removes a constraint's catalogue rows and the index made for it.
void ForgetConstraint(sqlite3 *db, int64_t cid, int64_t tabid, const std::string &name);
// Catalogue rows of a constraint; index names of the constraints the server
// makes: " <tabid>_<n>".
int AddConstraint(Ctx &x, int64_t tabid, const std::string &table, const std::string &owner, const char *type,
                  const std::vector<int> &cols, std::string name, const std::string &checkText, bool makeIndex = true,
                  const std::string &refTable = std::string(), bool cascade = false,
                  const std::vector<std::string> &refCols = {});
// One constraint of a CREATE or ALTER TABLE text at t[i]; advances i.
int ParseConstraint(Ctx &x, size_t &i, int64_t tabid, const std::string &table, const std::string &owner, int column,
                    bool makeIndex);

// The statements, 0 or a code (status set). Indexes, views, synonyms,
// sequences, routines, triggers and rights (ifx_syscat_objects.cpp):
int RunIndex(Ctx &x, Translation &tr);
int RunDropIndex(Ctx &x, Translation &tr);
int RunView(Ctx &x, Translation &tr);
int RunDropView(Ctx &x, Translation &tr);
int RunSynonym(Ctx &x, Translation &tr);
int RunDropSynonym(Ctx &x, Translation &tr);
int RunSequence(Ctx &x, Translation &tr);
int RunDropSequence(Ctx &x, Translation &tr);
int RunRoutine(Ctx &x, Translation &tr);
int RunDropRoutine(Ctx &x, Translation &tr);
int RunTrigger(Ctx &x, Translation &tr);
int RunDropTrigger(Ctx &x, Translation &tr);
int RunGrant(Ctx &x, Translation &tr, bool grant);
// ALTER TABLE / INDEX / SEQUENCE, RENAME COLUMN, object modes, roles and
// SELECT ... INTO TEMP (ifx_syscat_alter.cpp):
int RunAlterTable(Ctx &x, Translation &tr);
int RunAlterIndex(Ctx &x, Translation &tr);
int RunAlterSequence(Ctx &x, Translation &tr);
int RunRenameColumn(Ctx &x, Translation &tr);
int RunObjectMode(Ctx &x, Translation &tr);
int RunRole(Ctx &x, bool create);
int RunSetRole(Ctx &x);
int RunIntoTemp(Ctx &x, Translation &tr);

} // namespace vntifx::syscat
