// The catalogue statements of objects of their own: indexes, views,
// synonyms, sequences, routines and triggers; GRANT and REVOKE.
#include "ifx_syscat_impl.h"
#include "ifx_spl.h"

#include "ifx_catalog.h"
#include "ifx_core.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <variant>

namespace vntifx::syscat {

namespace {

// Carries out CREATE and DROP of indexes, views, synonyms, sequences, routines and triggers, and
// the granting, revoking and setting of rights and roles, by keeping the catalogue tables in
// SQLite in step. A runner reads names from the tokens in Ctx, turns them into catalogue ids, and
// gives back 0 or a code. Views, synonyms and sequences share the tabid numbering of systables:
// the name is claimed first, the row added next, and a separate SQLite name recorded once the
// tabid is known. For indexes and views the SQLite DDL runs before the object's catalogue row is
// written or removed. Drops resolve the object first, because the ids found there key the deletes.
int64_t NextUserTabid(sqlite3 *db)
{
    // max() over no rows is NULL, which IntOf gives back as empty, so the first user object gets
    // kFirstUserTabid; the outer max keeps lower numbers out of use. Dropping the object with the
    // highest tabid frees that number for the next one, so rows left behind under it would attach
    // to a new object.
    return std::max<int64_t>(kFirstUserTabid, IntOf(db, "SELECT max(tabid) + 1 FROM systables").value_or(kFirstUserTabid));
}

// A systables row for a view, synonym (no partition of their own) or sequence
// (a partition whose header holds the next value).
int AddObjectRow(sqlite3 *db, const std::string &name, const std::string &owner, const char *tabtype, int ncols,
                 const std::string &dbName, int64_t &tabid)
{
    // The callers have already passed NextUserTabid to CatalogClaimName. No systables row may be
    // inserted between that call and this one, or the number claimed and the number used would
    // differ.
    tabid = NextUserTabid(db);
    // A sequence with tabid 105 gets partnum 1048576 + 105 = 1048681; views and synonyms get 0.
    const int64_t partnum = std::string(tabtype) == "Q" ? 0x100000 + tabid : 0;
    // Eight values are bound, in the order name, owner, partnum, tabid, ncols, created, tabtype,
    // dbname; the other columns are constants in the text. A new column must keep the list of
    // names, the VALUES and the arguments aligned.
    return Run(db, "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, created,"
                   " version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname)"
                   " VALUES (?, ?, ?, ?, 0, ?, 0, 0, ?, 1, ?, 'B', 0, 0, 0, 0, '', ?)",
               {name, owner, partnum, tabid, int64_t(ncols), int64_t(SyscatToday()), std::string(tabtype), dbName});
}

// Fills the translation's error with a position counted from 1: a token at offset 12 gives 13, and
// a token missing at the end of a 30 character statement gives 31. It does not set the status, so
// the caller still has to call SetStatus.
int Fail(Translation &tr, int code, const std::vector<Token> &t, size_t i, size_t len)
{
    tr.error = code;
    tr.errorPos = static_cast<int>(i < t.size() ? t[i].pos : len) + 1;
    return code;
}

// Grantees after TO / FROM up to AS, WITH, CASCADE, RESTRICT or the
// statement's end: names (PUBLIC, a word, a quoted text) separated by commas.
// Anything else, as the "." or "-" of an unquoted j.doe or mary-ann, is a
// syntax error: false, with `i` at the offending token.
bool Users(const std::vector<Token> &t, size_t &i, std::vector<std::string> &out)
{
    // True past the last token as well, so the loop below can index t[i] without a size check of
    // its own.
    auto end = [&](size_t k) {
        return k >= t.size() || t[k].Is("AS") || t[k].Is("WITH") || t[k].Is("CASCADE") || t[k].Is("RESTRICT") ||
               t[k].Is(";");
    };
    // An empty list is an error: at least one grantee must follow TO or FROM.
    if (end(i)) return false;
    while (!end(i)) {
        if (t[i].kind != Token::Ident && t[i].kind != Token::String) return false;
        out.push_back(TrimQuotes(t[i++]));
        if (end(i)) break;
        if (!t[i].Is(",")) return false;
        // Steps over the comma first, so that for "TO ann, WITH" the position handed back is that
        // of WITH, where a name was expected.
        if (end(++i)) return false;
    }
    return true;
}

// The first AS that is followed by a name decides, wherever it stands in the statement; without
// one the fallback, the session's user, is the grantor.
std::string Grantor(const std::vector<Token> &t, const std::string &fallback)
{
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (t[i].Is("AS") && (t[i + 1].kind == Token::Ident || t[i + 1].kind == Token::String)) return TrimQuotes(t[i + 1]);
    return fallback;
}

bool WithGrant(const std::vector<Token> &t)
{
    // The three words must be neighbours. The bound i + 2 keeps the last lookup inside the list,
    // and a statement of fewer than three tokens gives false.
    for (size_t i = 0; i + 2 < t.size(); ++i)
        if (t[i].Is("WITH") && t[i + 1].Is("GRANT") && t[i + 2].Is("OPTION")) return true;
    return false;
}

// tabauth letters by position: s u * i d x a r n
int AuthPos(const Token &k)
{
    // The index is the place of the letter in tabauth. Place 2 has no keyword because it holds the
    // "*" that marks column rights, so its empty text must stay to keep INSERT at 3 and the later
    // words in step.
    static const char *words[] = {"SELECT", "UPDATE", "", "INSERT", "DELETE", "INDEX", "ALTER", "REFERENCES", "UNDER"};
    for (int p = 0; p < 9; ++p)
        if (*words[p] && k.Is(words[p])) return p;
    // Lets the caller run over commas, ALL and other words between GRANT and ON without treating
    // them as errors.
    return -1;
}

} // namespace

// Makes the index in SQLite and then records it in sysindexes, sysindices and sysobjstate. The
// table and its columns are checked beforehand, so that a missing one is reported with the
// server's code and not with SQLite's.
int RunIndex(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 1;
    bool unique = false, cluster = false;
    // The words are taken in any order and number; DISTINCT counts as UNIQUE.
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
    // Limited to type T: an index on a view or a synonym ends as a table not found.
    auto tabid = TabidOf(x.db, table, "'T'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    std::vector<int> parts;
    std::string keys;
    // ReadName leaves i on the opening parenthesis. Without a matching one Close gives t.size(),
    // which still bounds the loop.
    size_t close = Close(t, i);
    for (size_t k = i + 1; k < close; ++k) {
        // A key column is a word right after "(" or ",", which passes over ASC and DESC. With a as
        // column 1 and b as column 3, "(a, b DESC)" gives the parts 1 and -3 and the keys text "1
        // [1], -3 [1]".
        if (t[k].kind != Token::Ident || !(t[k - 1].Is("(") || t[k - 1].Is(","))) continue;
        int colno = ColumnNo(x.db, *tabid, Lower(t[k].text));
        // ColumnNo answers 0 for an unknown name, so 0 can't be a column number here; a part of 0
        // in sysindexes means an unused place.
        if (!colno) return Code(x, kNoColumn, Lower(t[k].text));
        bool desc = CatAt(t, k + 1, "DESC");
        parts.push_back(desc ? -colno : colno);
        keys += (keys.empty() ? "" : ", ") + std::to_string(desc ? -colno : colno) + " [1]";
    }
    // sysindexes has the columns part1 to part16, so a seventeenth key column would have no place.
    if (parts.size() > 16) return Code(x, kSyntax, name);
    // MODE ANSI: an index of a name another owner's index holds gets a SQLite name of its own
    const std::string who = owner.empty() ? x.c.user : owner;
    // Works on a copy, so the translation keeps its text while the index name in it may be
    // exchanged below.
    std::string sql0 = tr.sqlite;
    // Outside this mode the clash of two index names is left to SQLite, whose CREATE INDEX refuses
    // a name already in use.
    if (x.c.dbInfo.logMode == 3) {
        const auto holders = Texts(x.db, "SELECT rtrim(owner) FROM sysindexes WHERE idxname = ?", {name});
        if (std::find(holders.begin(), holders.end(), who) != holders.end()) return Code(x, -316, name);
        // The translated text is expected to hold the name as INDEX "name". It is exchanged only
        // when other owners hold the name and this exact text is found; otherwise the statement
        // runs unchanged under the plain name.
        const std::string head = std::string("INDEX \"") + name + "\"";
        const size_t at = sql0.find(head);
        if (!holders.empty() && at != std::string::npos) {
            // The SQLite name made here has to be found again by the drop, which asks
            // CatalogIndexStorage with the same owner and name. An empty result is treated as a
            // failure.
            const std::string sqlname = CatalogMapIndex(x.db, who, name);
            if (sqlname.empty()) return SqliteError(x.c, SQLITE_ERROR, name);
            sql0.replace(at, head.size(), "INDEX " + QuoteSyscat(sqlname));
        }
    }
    // Runs before the inserts, so that an index SQLite refuses, for example a unique one over
    // duplicate values, gets no sysindexes row.
    if (int rc = ExecAll(x.db, sql0)) return SqliteError(x.c, rc, name);
    std::string sql = "INSERT INTO sysindexes (idxname, owner, tabid, idxtype, clustered";
    std::string vals = " VALUES (?, ?, ?, ?, ?";
    std::vector<Arg> args;
    // Five leading values and sixteen parts make the 21 arguments.
    args.reserve(21);
    args.emplace_back(std::in_place_type<std::string>, name);
    args.emplace_back(std::in_place_type<std::string>, who);
    args.emplace_back(std::in_place_type<int64_t>, *tabid);
    args.emplace_back(std::in_place_type<std::string>, unique ? "U" : "D");
    args.emplace_back(std::in_place_type<std::string>, cluster ? "C" : " ");
    // Names, placeholders and arguments grow together, one per part column. An index on two
    // columns fills part1 and part2 and stores 0 in the other fourteen.
    for (size_t p = 0; p < 16; ++p) {
        sql += ", part" + std::to_string(p + 1);
        vals += ", ?";
        args.emplace_back(std::in_place_type<int64_t>, p < parts.size() ? parts[p] : 0);
    }
    // Closes both lists; the last four columns take the constants 1, 1, 0, 0 and need no argument.
    sql += ", levels, leaves, nunique, clust)" + vals + ", 1, 1, 0, 0)";
    // From here on a step runs only while rc is still 0, so the first failure is the one reported.
    int rc = Run(x.db, sql, args);
    if (!rc) rc = Run(x.db, "INSERT INTO sysobjstate VALUES ('I', ?, ?, ?, 'E')", {owner.empty() ? x.c.user : owner, name, *tabid});
    // The same index once more, with its key columns as one text in place of sixteen numbers.
    // RunDropIndex has to clear both tables.
    if (!rc) rc = Run(x.db, "INSERT INTO sysindices (idxname, owner, tabid, idxtype, clustered, levels, leaves, nunique,"
                            " clust, nrows, indexkeys, amid, amparam, collation, pagesize)"
                            " VALUES (?, ?, ?, ?, ?, 1, 1, 0, 0, 0, ?, 1, NULL, NULL, 2048)",
                      {name, owner.empty() ? x.c.user : owner, *tabid, std::string(unique ? "U" : "D"),
                       std::string(cluster ? "C" : " "), keys});
    // The count is kept by hand: RunDropIndex takes the 1 off again.
    if (!rc) rc = Run(x.db, "UPDATE systables SET nindexes = nindexes + 1 WHERE tabid = ?", {*tabid});
    return rc ? SqliteError(x.c, rc, name) : 0;
}

int RunDropIndex(Ctx &x, Translation &tr)
{
    // Skips the words DROP and INDEX.
    size_t i = 2;
    std::string name, owner;
    bool quoted = false;
    // Read for the owner and its quoting; the lookups below use tr.object as the index name, not
    // the name parsed here.
    ReadName(x.t, i, name, owner, nullptr, nullptr, &quoted);
    // The id column asked for is tabid, so found->first is the number of the indexed table and
    // found->second the index's owner.
    auto found = OwnedObject(x.db, "sysindexes", "tabid", "idxname", tr.object, owner, quoted, x.c.user);
    // With an owner written, a miss is final. Without one the statement goes on, and SQLite
    // decides whether an index of that name exists.
    if (!found && !owner.empty()) return Code(x, -319, tr.object);
    // the owner's index only: another owner's of the name stays
    const std::string who = found ? found->second : std::string();
    // Must be asked before the _vnt_idxname row is deleted further down.
    const std::string sqlname = found ? CatalogIndexStorage(x.db, who, tr.object) : tr.object;
    // The catalogue rows are touched only after SQLite has dropped the index, so a refused drop
    // leaves them as they were.
    if (int rc = ExecAll(x.db, "DROP INDEX " + QuoteSyscat(sqlname))) return SqliteError(x.c, rc, tr.object);
    if (!found) return 0;
    Run(x.db, "DELETE FROM sysindexes WHERE idxname = ? AND rtrim(owner) = ?", {tr.object, who});
    Run(x.db, "DELETE FROM sysindices WHERE idxname = ? AND rtrim(owner) = ?", {tr.object, who});
    // Triggers keep their state in the same table, so the type 'I' is needed to spare a trigger of
    // the same name on this table.
    Run(x.db, "DELETE FROM sysobjstate WHERE objtype = 'I' AND name = ? AND tabid = ?", {tr.object, found->first});
    Run(x.db, "DELETE FROM main._vnt_idxname WHERE owner = ? AND idxname = ?", {who, tr.object});
    // The floor of 0 keeps the count from going negative if it was already 0.
    Run(x.db, "UPDATE systables SET nindexes = max(0, nindexes - 1) WHERE tabid = ?", {found->first});
    return 0;
}

namespace {

// Tables and views a query text names (FROM lists and joins).
std::vector<std::pair<int64_t, std::string>> Dependencies(sqlite3 *db, const std::vector<Token> &t, size_t from)
{
    std::vector<std::pair<int64_t, std::string>> out;
    for (size_t i = from; i + 1 < t.size(); ++i) {
        // Takes the word after each of these tokens as a candidate and lets the catalogue decide.
        // "FROM a, b JOIN c" offers a, b and c; words that match no table or view row, such as the
        // SELECT after a parenthesis, drop out.
        if (!(t[i].Is("FROM") || t[i].Is("JOIN") || t[i].Is(",") || t[i].Is("OUTER") || t[i].Is("("))) continue;
        // Reads with a copy of the index, so that the loop still visits the tokens of the name
        // itself.
        size_t k = i + 1;
        std::string name, owner;
        if (t[k].kind != Token::Ident && t[k].kind != Token::String) continue;
        if (!ReadName(t, k, name, owner)) continue;
        sqlite3_stmt *st = nullptr;
        const std::string sql = "SELECT tabid, tabtype FROM systables s WHERE " + CatalogStoredName("s") +
                                " = ? AND tabtype IN ('T','V')";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) {
                int64_t id = sqlite3_column_int64(st, 0);
                std::string type = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
                // A table named twice, as in a self join, yields one entry and so one sysdepend
                // row.
                if (std::none_of(out.begin(), out.end(), [&](const auto &p) { return p.first == id; }))
                    out.push_back({id, type});
            }
        }
        sqlite3_finalize(st);
    }
    return out;
}

} // namespace

// Creates the view in SQLite, lets SQLite describe its columns, and writes systables, syscolumns,
// sysviews, sysdepend and the public rights from that.
int RunView(Ctx &x, Translation &tr)
{
    // the owner the statement names, else its user: a view made for its owner is the owner's
    size_t at = 2;
    std::string name, owner;
    ReadName(x.t, at, name, owner);
    const std::string who = owner.empty() ? x.c.user : owner;
    std::string storage;
    // A nonzero result means the name is taken. A filled `storage` is the SQLite name to use in
    // place of the plain one; empty means the plain name serves.
    if (CatalogClaimName(x.db, tr.object, who, x.c.dbInfo.logMode == 3, NextUserTabid(x.db), storage))
        return Code(x, kTableExists, tr.object);
    std::string sql = tr.sqlite;
    const std::string head = "CREATE VIEW \"" + tr.object + "\"";
    // The prefix test limits the exchange to the view's own name at the start, so the same text
    // further on in the query stays untouched.
    if (!storage.empty() && sql.rfind(head, 0) == 0) sql = "CREATE VIEW " + QuoteSyscat(storage) + sql.substr(head.size());
    const std::string sqlName = storage.empty() ? tr.object : storage;
    if (int rc = ExecAll(x.db, sql)) return SqliteError(x.c, rc, tr.object);
    // column names and types as the query gives them
    sqlite3_stmt *st = nullptr;
    // Gathered in the order of the view's columns, which becomes colno 1, 2 and so on below.
    std::vector<ColumnDef> cols;
    // SQLite takes a view over a table that is not there; a server does not
    if (int rc = sqlite3_prepare_v2(x.db, ("SELECT * FROM " + QuoteSyscat(sqlName)).c_str(), -1, &st, nullptr)) {
        sqlite3_finalize(st);
        return SqliteError(x.c, rc, tr.object);
    }
    {
        // The statement is prepared but not stepped: the column descriptions are there without
        // reading a row.
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            ColumnDef d;
            d.name = Lower(sqlite3_column_name(st, i));
            // The fallback for a column that is an expression and has no table column behind it:
            // LVARCHAR of 2048.
            d.coltype = SQLLVARCHAR;
            d.collength = 2048;
            d.xid = XID_LVARCHAR;
            // SQLite gives null here for an expression. These two calls need a SQLite built with
            // SQLITE_ENABLE_COLUMN_METADATA.
            const char *table = sqlite3_column_table_name(st, i);
            const char *origin = sqlite3_column_origin_name(st, i);
            if (table && origin)
                for (const auto &c : CatalogColumns(x.db, Lower(table)))
                    if (c.name == Lower(origin)) {
                        // Type and length come from the table's column, the name from the view:
                        // for "v (x) AS SELECT a FROM t" the row says x with the type of a.
                        std::string keep = d.name;
                        d = c;
                        d.name = keep;
                    }
            cols.push_back(d);
        }
    }
    sqlite3_finalize(st);
    int64_t tabid = 0;
    int rc = AddObjectRow(x.db, tr.object, who, "V", static_cast<int>(cols.size()), x.c.dbName, tabid);
    // The mapping is stored by tabid, so it can only follow the insert. The name built here has to
    // equal `storage`, under which the view was created above.
    if (!rc && !storage.empty()) rc = CatalogMapName(x.db, tabid, "_vnt_t" + std::to_string(tabid)) ? SQLITE_ERROR : 0;
    for (size_t i = 0; i < cols.size() && !rc; ++i)
        rc = Run(x.db, "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax, extended_id)"
                       " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)",
                 {cols[i].name, tabid, int64_t(i + 1), int64_t(CatalogColtype(cols[i])),
                  int64_t(CatalogCollength(cols[i])), int64_t(cols[i].xid)});
    // the text as written (objects named by owner, not by their SQLite names)
    if (!rc)
        rc = StorePieces(x.db, "INSERT INTO sysviews (tabid, seqno, viewtext) VALUES (?, ?, ?)", {tabid},
                         tr.written.empty() ? x.stmt : tr.written, 64, 0);
    // One row per table or view that the query reads, the base first and this view as the
    // dependent. The scan starts at token 2, after CREATE VIEW.
    if (!rc)
        for (const auto &[id, type] : Dependencies(x.db, x.t, 2))
            if (!rc) rc = Run(x.db, "INSERT INTO sysdepend VALUES (?, ?, ?, 'V')", {id, type == "V" ? std::string("V") : std::string("T"), tabid});
    // Read by the places of AuthPos, the letters grant select, update, insert, delete and index to
    // public. In MODE ANSI no such row is written, and others need an explicit GRANT.
    if (!rc && x.c.dbInfo.logMode != 3)
        rc = Run(x.db, "INSERT INTO systabauth VALUES (?, 'public', ?, 'su-idx---')", {who, tabid});
    return rc ? SqliteError(x.c, rc, tr.object) : 0;
}

void ForgetTabid(sqlite3 *db, int64_t tabid)
{
    // Each table in this list is keyed by a tabid column, and a new catalogue table of that kind
    // belongs here too. NextUserTabid can hand the number out again, so a row left behind would
    // turn up under the next object. Results of the deletes are not looked at.
    for (const char *t : {"syscolumns", "sysviews", "systabauth", "syscolauth", "syssyntable", "syssequences",
                          "sysdefaults", "sysconstraints", "sysindexes", "sysindices", "systriggers", "syscolattribs",
                          "sysblobs", "sysfragments", "sysobjstate"})
        Run(db, std::string("DELETE FROM ") + t + " WHERE tabid = ?", {tabid});
    // Clears both directions: what the object was built on, and what was built on it.
    Run(db, "DELETE FROM sysdepend WHERE dtabid = ? OR btabid = ?", {tabid, tabid});
    Run(db, "DELETE FROM systables WHERE tabid = ?", {tabid});
    Run(db, "DELETE FROM main._vnt_tabname WHERE tabid = ?", {tabid});
}

int RunDropView(Ctx &x, Translation &tr)
{
    // Asking for type V alone refuses DROP VIEW on a table or a synonym before SQLite sees the
    // statement.
    auto tabid = TabidOf(x.db, tr.object, "'V'");
    if (!tabid) return Code(x, kNoTable, tr.object, kIsamNoRecord);
    // The rows go only once SQLite has dropped the view; on failure the catalogue still describes
    // it.
    if (int rc = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc, tr.object);
    ForgetTabid(x.db, *tabid);
    return 0;
}

// Records the synonym in systables and syssyntable, and for one in the current database also makes
// a SQLite view over the base so that queries by the synonym's name work.
int RunSynonym(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 1;
    bool priv = false;
    if (CatAt(t, i, "PUBLIC")) ++i;
    else if (CatAt(t, i, "PRIVATE")) { priv = true; ++i; }
    ++i; // SYNONYM
    std::string name, owner, base, bowner, bdb, bserver;
    // Fail has to run first, as it computes the errorPos that SetStatus then takes; the comma
    // operator fixes that order, and the value returned is that of SetStatus.
    if (!ReadName(t, i, name, owner) || !CatAt(t, i, "FOR")) return Fail(tr, kSyntax, t, i, x.stmt.size()), SetStatus(kSyntax, 0, "", tr.errorPos);
    ++i;
    if (!ReadName(t, i, base, bowner, &bdb, &bserver)) return SetStatus(kSyntax);
    const std::string who = owner.empty() ? x.c.user : owner;
    std::string storage;
    if (CatalogClaimName(x.db, name, who, x.c.dbInfo.logMode == 3, NextUserTabid(x.db), storage))
        return Code(x, kTableExists, name);
    // Written without a database, or with the current one, the base is local. Any server name
    // makes it remote, whatever the database.
    bool local = (bdb.empty() || bdb == x.c.dbName) && bserver.empty();
    std::optional<int64_t> btabid;
    if (local) {
        // Only tables and views can be a local base, so a synonym for another synonym is refused.
        // A remote base is recorded as written, without a check.
        btabid = TabidOf(x.db, base, "'T','V'");
        if (!btabid) return Code(x, kNoTable, CatalogWrittenName(x.db, base), kIsamNoRecord);
    }
    // the base as the catalogue names it; `base` stays its SQLite name
    std::string baseName = base;
    if (btabid)
        for (const auto &n : Texts(x.db, "SELECT tabname FROM systables WHERE tabid = ?", {*btabid})) baseName = n;
    // An owner left out of the statement is filled in from the base's own row; for a remote base
    // it stays empty.
    if (bowner.empty() && btabid) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(x.db, "SELECT owner FROM systables WHERE tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, *btabid);
            if (sqlite3_step(st) == SQLITE_ROW) bowner = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    int64_t tabid = 0;
    int rc = AddObjectRow(x.db, name, who, priv ? "P" : "S", 0, x.c.dbName, tabid);
    if (!rc && !storage.empty()) rc = CatalogMapName(x.db, tabid, "_vnt_t" + std::to_string(tabid)) ? SQLITE_ERROR : 0;
    // A local synonym has null server and database and the base's tabid; a remote one has these
    // two texts and a null tabid. The owner and name of the base are stored in both cases.
    if (!rc) rc = Run(x.db, "INSERT INTO syssyntable VALUES (?, ?, ?, ?, ?, ?)",
                      {tabid, local ? Arg(nullptr) : Arg(bserver), local ? Arg(nullptr) : Arg(bdb), bowner, baseName,
                       btabid ? Arg(*btabid) : Arg(nullptr)});
    // a local synonym reads like its table
    if (!rc && local)
        rc = ExecAll(x.db, "CREATE VIEW " + QuoteSyscat(storage.empty() ? name : "_vnt_t" + std::to_string(tabid)) +
                               " AS SELECT * FROM " + QuoteSyscat(base));
    return rc ? SqliteError(x.c, rc, name) : 0;
}

int RunDropSynonym(Ctx &x, Translation &)
{
    size_t i = 2;
    std::string name, owner;
    ReadName(x.t, i, name, owner);
    // Synonyms come in two types, public S and private P, and the drop takes either.
    auto tabid = TabidOf(x.db, name, "'S','P'");
    if (!tabid) return Code(x, kNoTable, name, kIsamNoRecord);
    // IF EXISTS because a remote synonym was made without a view.
    ExecAll(x.db, "DROP VIEW IF EXISTS " + QuoteSyscat(name));
    ForgetTabid(x.db, *tabid);
    return 0;
}

// Reads the options, fills in the defaults that depend on the direction, and stores the result in
// systables and syssequences. No SQLite object is created here.
int RunSequence(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    if (!ReadName(t, i, name, owner)) return SetStatus(kSyntax);
    std::string storage;
    if (CatalogClaimName(x.db, name, owner.empty() ? x.c.user : owner, x.c.dbInfo.logMode == 3, NextUserTabid(x.db),
                         storage))
        return Code(x, kTableExists, name);
    // The defaults of increment and cache are set at once; those of start and the two bounds wait
    // until the sign of the increment is known.
    int64_t start = 0, inc = 1, maxv = 0, minv = 0, cache = 20;
    bool hasStart = false, hasMax = false, hasMin = false, hasCache = true;
    std::string cycle = "0", order = "1";
    // Reads a number with an optional minus and sets `has` only on success. After a minus k has
    // already moved on, so a failure is reported at the token that should have been the number.
    // WholeNumber takes at most 9223372036854775807 before the sign, so -9223372036854775808 can't
    // be written.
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
    // INCREMENT needs no flag, since its default of 1 is already in place; this takes the one that
    // `num` sets.
    bool dummy = false;
    // Options come in any order, and of two that contradict each other the later wins: "MAXVALUE
    // 50 NOMAXVALUE" ends without a written maximum.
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
    // Checked before the defaults, which would take an increment of 0 for a descending sequence.
    if (inc == 0) return SetStatus(kSyntax);
    if (!hasMin) minv = inc > 0 ? 1 : -9223372036854775807LL;
    if (!hasMax) maxv = inc > 0 ? 9223372036854775807LL : -1;
    // Has to come after the bounds. "INCREMENT BY -1" alone gives a maximum of -1 and starts
    // there; "MINVALUE 10" alone starts at 10.
    if (!hasStart) start = inc > 0 ? minv : maxv;
    int64_t tabid = 0;
    int rc = AddObjectRow(x.db, name, owner.empty() ? x.c.user : owner, "Q", 0, x.c.dbName, tabid);
    if (!rc && !storage.empty()) rc = CatalogMapName(x.db, tabid, "_vnt_t" + std::to_string(tabid)) ? SQLITE_ERROR : 0;
    // Sequences have a number of their own besides the tabid; _vnt_seq is keyed by it.
    int64_t seqid = IntOf(x.db, "SELECT coalesce(max(seqid), 0) + 1 FROM syssequences").value_or(1);
    // NOCACHE is stored as null, while a sequence without a cache option stores 20.
    if (!rc) rc = Run(x.db, "INSERT INTO syssequences VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      {seqid, tabid, start, inc, maxv, minv, cycle, start, hasCache ? Arg(cache) : Arg(nullptr), order});
    // Places 0 and 6 of the rights text: public may select from the sequence and alter it. MODE
    // ANSI grants nothing by itself.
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
    // Must run before ForgetTabid, which deletes the syssequences row that the subquery needs to
    // find the seqid.
    Run(x.db, "DELETE FROM _vnt_seq WHERE seqid IN (SELECT seqid FROM syssequences WHERE tabid = ?)", {*tabid});
    ForgetTabid(x.db, *tabid);
    return 0;
}

// The first column of a query's rows as texts.
std::vector<std::string> Texts(sqlite3 *db, const std::string &sql, const std::vector<Arg> &args)
{
    std::vector<std::string> out;
    sqlite3_stmt *st = nullptr;
    // A query that can't be prepared gives an empty list, the same as one without rows.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        // A null argument is left unbound, which SQLite reads as NULL, so it still holds its place
        // in the numbering for queries that use ?1 and ?3.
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

namespace {

// Parameter types of a routine: "integer,char(10)"; `named`: each type
// follows a parameter name (CREATE), else the list holds types only (DROP).
std::string ParamTypes(const std::string &stmt, const std::vector<Token> &t, size_t open, size_t close, int &count,
                       bool named = true)
{
    std::string out;
    count = 0;
    size_t a = open + 1;
    int depth = 0;
    // Runs up to and including `close`, so that the closing parenthesis ends the last parameter as
    // a comma ends the others. Commas inside a type don't split: "(a integer, b decimal(10,2))"
    // gives "integer,decimal(10,2)" and a count of 2.
    for (size_t k = open + 1; k <= close; ++k) {
        if (k < close && t[k].Is("(")) ++depth;
        if (k < close && t[k].Is(")")) --depth;
        if (k < close && !(depth == 0 && t[k].Is(","))) continue;
        // An empty piece adds nothing, so "()" gives an empty text and a count of 0.
        if (k > a) {
            size_t s = a;
            if (t[s].Is("OUT") || t[s].Is("INOUT")) ++s;
            if (named) ++s; // parameter name
            // The type ends where a DEFAULT begins, so "n int DEFAULT 5" is kept as "int" and
            // default values play no part in telling overloads apart.
            size_t e = k;
            for (size_t d = s; d < k; ++d)
                if (t[d].Is("DEFAULT")) { e = d; break; }
            // The source text between the tokens is taken, lowercased, so spaces inside a type
            // stay as they were typed.
            out += (count ? "," : "") + Lower(Raw(stmt, t, s, e));
            ++count;
        }
        a = k + 1;
    }
    return out;
}

// The routine a statement names at t[i]: by its specific name, by its name
// and parameter types, or by a name that only one routine has. 0 or a code;
// `procid` stays empty when there is no such routine.
int NamedRoutine(Ctx &x, size_t i, bool specific, std::string &name, std::optional<int64_t> &procid)
{
    const auto &t = x.t;
    std::string owner;
    bool quoted = false;
    ReadName(t, i, name, owner, nullptr, nullptr, &quoted);
    // owner.name: that owner's routines only; a name alone: the user's own
    // where the user holds one of the name (MODE ANSI), else any owner's
    std::string who = owner;
    // Decides how the owner is compared: a quoted owner, and the user's own name set below, must
    // match exactly, an unquoted one in any case.
    bool exact = quoted;
    if (who.empty() && x.c.dbInfo.logMode == 3 &&
        IntOf(x.db, "SELECT 1 FROM sysprocedures WHERE procname = ? AND rtrim(owner) = ?", {name, x.c.user})) {
        who = x.c.user;
        exact = true;
    }
    // The filter always uses ?3, so the queries below pass the owner third. Without an owner it is
    // empty and the argument in that place matches no parameter; the failed bind is ignored.
    const std::string mine = who.empty() ? std::string()
                             : exact     ? " AND rtrim(owner) = ?3"
                                         : " AND lower(rtrim(owner)) = lower(?3)";
    if (specific) {
        procid = IntOf(x.db, "SELECT procid FROM sysprocedures WHERE specificname = ?1" + mine, {name, nullptr, who});
    } else if (CatAt(t, i, "(")) {
        int n = 0;
        const std::string types = ParamTypes(x.stmt, t, i, Close(t, i), n, false);
        // Number and types travel in one text because Texts reads a single column: "12
        // integer,char(10)". The types start after the first space, and atoll stops at it.
        const auto rows = Texts(x.db, "SELECT procid || ' ' || coalesce(paramtypes, '') FROM sysprocedures"
                                      " WHERE procname = ?1 AND numargs = ?2" + mine + " ORDER BY procid",
                                {name, int64_t(n), who});
        // The types as the routine was made, else the same types without their
        // lengths, as the schema tool writes a signature ("(decimal)").
        for (bool (*same)(const std::string &, const std::string &) : {SameParamTypes, SameParamKinds}) {
            // The whole list is tried with the strict comparison before the loose one, so an
            // overload that matches with its lengths wins over an earlier one that matches only
            // without them.
            for (const auto &row : rows)
                if (same(row.substr(row.find(' ') + 1), types)) {
                    procid = std::atoll(row.c_str());
                    break;
                }
            if (procid) break;
        }
    } else {
        const auto ids = Texts(x.db, "SELECT procid FROM sysprocedures WHERE procname = ?1" + mine, {name, nullptr, who});
        // Without a type list the name has to be unique among the owners admitted by the filter;
        // the caller must write the types to choose one.
        if (ids.size() > 1) return Code(x, kAmbiguousRoutine, name);
        if (!ids.empty()) procid = std::atoll(ids[0].c_str());
    }
    // Also reached when nothing matched. RunDropRoutine and RunGrant test `procid` and answer -674
    // themselves.
    return 0;
}

} // namespace

// Checks the text, refuses a second routine with the same name and parameter types, and stores the
// header in sysprocedures and the source in sysprocbody.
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
    // Close gives t.size() for a missing parenthesis; the checks below look behind `close` and
    // rely on its being a real token.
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
    // The statement must carry its END PROCEDURE or END FUNCTION; a text cut off before it is a
    // syntax error placed at the end.
    bool ended = false;
    for (size_t k = close + 1; k + 1 < t.size(); ++k)
        if (t[k].Is("END") && (t[k + 1].Is("PROCEDURE") || t[k + 1].Is("FUNCTION"))) ended = true;
    if (!ended) return SetStatus(kSyntax, 0, "", static_cast<int>(x.stmt.size()));
    int splPos = 0;
    // The last check before anything is written; its position goes to both the translation and the
    // status.
    if (int code = SplCheckRoutine(x.stmt, splPos)) {
        tr.errorPos = splPos;
        return SetStatus(code, 0, "", splPos);
    }
    SplRoutinesChanged();
    // routines of one name are overloaded by their parameter types
    // (MODE ANSI: of one owner; another owner's routine of the name is another routine)
    std::string who = owner.empty() ? x.c.user : Lower(owner);
    // A null ?3 switches the owner filter off, so outside MODE ANSI routines of all owners are
    // compared.
    for (const auto &other : Texts(x.db, "SELECT coalesce(paramtypes, '') FROM sysprocedures WHERE procname = ?1"
                                         " AND numargs = ?2 AND (?3 IS NULL OR rtrim(owner) = ?3)",
                                   {name, int64_t(numargs), x.c.dbInfo.logMode == 3 ? Arg(who) : Arg(nullptr)}))
        if (SameParamTypes(other, types)) return Code(x, -673, name);
    int64_t procid = IntOf(x.db, "SELECT coalesce(max(procid), 0) + 1 FROM sysprocedures").value_or(1);
    // isproc is 't' only for a PROCEDURE without RETURNING: one that returns values is stored as a
    // function, whatever word it was created with. The mode is D for a DBA routine and O
    // otherwise.
    int rc = Run(x.db, "INSERT INTO sysprocedures (procname, owner, procid, mode, retsize, symsize, datasize, codesize,"
                       " numargs, isproc, specificname, externalname, paramstyle, langid, paramtypes, variant, client,"
                       " handlesnulls, iterator, percallcost, commutator, negator, selfunc, internal, class, stack,"
                       " parallelizable, costfunc, selconst, collation)"
                       " VALUES (?, ?, ?, ?, 0, 0, 0, 0, ?, ?, ?, NULL, 'I', 2, ?, 't', 'f', 'f', 'f', 0, NULL, NULL,"
                       " NULL, 'f', NULL, 0, 'f', NULL, 0, ?)",
                 {name, who, procid, std::string(dba ? "D" : "O"), int64_t(numargs),
                  std::string(isproc && !returning ? "t" : "f"), specific.empty() ? Arg(nullptr) : Arg(specific), types,
                  x.c.dbInfo.locale});
    // Pieces of 256 numbered from 1: a text of 600 characters makes the rows 1, 2 and 3 with 256,
    // 256 and 88. The pieces must be joined in seqno order to get the source back.
    if (!rc) rc = StorePieces(x.db, "INSERT INTO sysprocbody (procid, datakey, seqno, data) VALUES (?, 'T', ?, ?)",
                              {procid}, x.stmt, 256, 1);
    // Everyone may execute a new routine, except in MODE ANSI and except for a DBA routine.
    if (!rc && x.c.dbInfo.logMode != 3 && !dba)
        rc = Run(x.db, "INSERT INTO sysprocauth VALUES (?, 'public', ?, 'e')", {who, procid});
    return rc ? SqliteError(x.c, rc, name) : 0;
}

int RunDropRoutine(Ctx &x, Translation &)
{
    // DROP SPECIFIC PROCEDURE has one word more before the name, hence token 3 and not 2.
    const bool specific = CatAt(x.t, 1, "SPECIFIC");
    std::string name;
    std::optional<int64_t> procid;
    if (int code = NamedRoutine(x, specific ? 3 : 2, specific, name, procid)) return code;
    if (!procid) return Code(x, -674, name);
    SplRoutinesChanged();
    // RunRoutine numbers by the highest procid plus 1, so a dropped number can come back; body and
    // rights must go with the header or they would join a later routine.
    for (const char *tab : {"sysprocbody", "sysprocauth", "sysprocedures"})
        Run(x.db, std::string("DELETE FROM ") + tab + " WHERE procid = ?", {*procid});
    return 0;
}

namespace {

// Where the action part of a CREATE TRIGGER text begins (its first token).
size_t TriggerActions(const std::vector<Token> &t)
{
    // Walks the header the way RunTrigger does: name, event up to ON, table, REFERENCING, FOR EACH
    // ROW. The two walks must accept the same header, or the stored text would be split in the
    // wrong place.
    size_t i = 2;
    std::string name, owner, oldName, newName;
    ReadName(t, i, name, owner);
    while (i < t.size() && !t[i].Is("ON")) ++i;
    ++i;
    ReadName(t, i, name, owner);
    ReadReferencing(t, i, oldName, newName);
    if (CatAt(t, i, "FOR") && CatAt(t, i + 1, "EACH") && CatAt(t, i + 2, "ROW")) i += 3;
    return i;
}

} // namespace

// Checks the header, stores it apart from the action part in systrigbody, and then hands the whole
// source to SplCreateTrigger.
int RunTrigger(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    if (!ReadName(t, i, name, owner)) return SetStatus(kSyntax);
    const std::string who = owner.empty() ? x.c.user : Lower(owner);
    std::string event;
    if (CatAt(t, i, "INSERT")) event = "I";
    else if (CatAt(t, i, "DELETE")) event = "D";
    else if (CatAt(t, i, "UPDATE")) event = "U";
    else if (CatAt(t, i, "SELECT")) event = "S";
    else return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    while (i < t.size() && !t[i].Is("ON")) ++i;
    // The event and whatever follows it, such as a column list after UPDATE OF, has been skipped
    // up to ON; the table's name comes next.
    ++i;
    std::string table, towner;
    if (!ReadName(t, i, table, towner)) return SetStatus(kSyntax);
    auto tabid = TabidOf(x.db, table, "'T','V'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    // MODE ANSI: names are unique per owner
    if (x.c.dbInfo.logMode == 3 ? IntOf(x.db, "SELECT trigid FROM systriggers WHERE trigname = ? AND rtrim(owner) = ?", {name, who})
                                : IntOf(x.db, "SELECT trigid FROM systriggers WHERE trigname = ?", {name}))
        return Code(x, kTableExists, name);
    std::string oldName, newName;
    if (!ReadReferencing(t, i, oldName, newName))
        return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    if (CatAt(t, i, "FOR") && CatAt(t, i + 1, "EACH") && CatAt(t, i + 2, "ROW")) i += 3;
    // the header ends where the first action part begins; the text is kept as
    // written (objects by owner and name, not by their SQLite names)
    const std::string &src = tr.written.empty() ? x.stmt : tr.written;
    // `written` is another text than x.stmt, so token positions of the one don't fit the other; it
    // gets its own token list to find the split.
    std::vector<Token> wt;
    size_t werr = 0;
    if (!tr.written.empty() && Tokenize(src, wt, werr) != 0) return SetStatus(kSyntax, 0, "", static_cast<int>(werr) + 1);
    const size_t wi = tr.written.empty() ? i : TriggerActions(wt);
    const auto &ts = tr.written.empty() ? t : wt;
    // With no action part the split falls at the end: the header takes the whole text and the body
    // is empty.
    size_t split = wi < ts.size() ? ts[wi].pos : src.size();
    std::string header = src.substr(0, split);
    while (!header.empty() && std::isspace(static_cast<unsigned char>(header.back()))) header.pop_back();
    std::string body = src.substr(std::min(split, src.size()));
    int64_t trigid = IntOf(x.db, "SELECT coalesce(max(trigid), 0) + 1 FROM systriggers").value_or(1);
    // Correlation names that REFERENCING did not give are stored as null, not as empty texts.
    int rc = Run(x.db, "INSERT INTO systriggers VALUES (?, ?, ?, ?, ?, ?, ?, 'O', NULL)",
                 {trigid, name, who, *tabid, event,
                  oldName.empty() ? Arg(nullptr) : Arg(oldName), newName.empty() ? Arg(nullptr) : Arg(newName)});
    // D rows hold the header and A rows the actions, both in pieces of 256 numbered from 0.
    if (!rc) rc = StorePieces(x.db, "INSERT INTO systrigbody VALUES (?, 'D', ?, ?)", {trigid}, header, 256, 0);
    if (!rc) rc = StorePieces(x.db, "INSERT INTO systrigbody VALUES (?, 'A', ?, ?)", {trigid}, body, 256, 0);
    if (!rc) rc = Run(x.db, "INSERT INTO sysobjstate VALUES ('T', ?, ?, ?, 'E')", {who, name, *tabid});
    if (rc) return SqliteError(x.c, rc, name);
    int errPos = 0;
    // Comes after the inserts, which have settled the trigid it is given.
    if (int code = SplCreateTrigger(x.c, trigid, src, errPos)) {
        tr.errorPos = errPos;
        // For codes other than a syntax error the text now in sqlerrm is passed on, so that
        // setting the status again keeps it.
        return SetStatus(code, 0, code == kSyntax ? std::string() : Sqlca().sqlerrm, errPos);
    }
    return 0;
}

int RunDropTrigger(Ctx &x, Translation &)
{
    size_t i = 2;
    std::string name, owner;
    bool quoted = false;
    ReadName(x.t, i, name, owner, nullptr, nullptr, &quoted);
    // the owner's trigger only: another owner's of the name stays
    auto found = OwnedObject(x.db, "systriggers", "trigid", "trigname", name, owner, quoted, x.c.user);
    if (!found) return Code(x, kNoTable, name, kIsamNoRecord);
    auto trigid = std::optional<int64_t>(found->first);
    Run(x.db, "DELETE FROM systrigbody WHERE trigid = ?", {*trigid});
    // The subquery finds the table through systriggers, so this delete must come before the one
    // that removes the trigger's row there.
    Run(x.db, "DELETE FROM sysobjstate WHERE objtype = 'T' AND name = ? AND tabid IN (SELECT tabid FROM systriggers"
              " WHERE trigid = ?)", {name, *trigid});
    Run(x.db, "DELETE FROM systriggers WHERE trigid = ?", {*trigid});
    SplDropTrigger(x.c, *trigid);
    return 0;
}

namespace {

// GRANT role TO users [WITH GRANT OPTION], REVOKE role FROM users: sysroleauth,
// one row per grantee. GRANT DEFAULT ROLE is taken as it was (nothing kept).
int GrantRole(Ctx &x, Translation &tr, const std::vector<std::string> &users, bool grant, bool option)
{
    const auto &t = x.t;
    // Accepted without effect: the action becomes NoOp and no row is written.
    if (t.size() > 2 && t[1].Is("DEFAULT") && t[2].Is("ROLE")) { tr.action = Action::NoOp; return 0; }
    const std::string name = t.size() > 1 ? TrimQuotes(t[1]) : std::string();
    // Roles live in sysusers beside the users, told apart by the type G. An unknown role ends
    // here, before any grantee is touched.
    if (!IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ? AND usertype = 'G'", {name})) return Code(x, kNoRole, name);
    for (const auto &user : users) {
        // Deleting first lets a repeated GRANT replace the grant option without a duplicate row;
        // for a REVOKE the delete is all there is to do.
        Run(x.db, "DELETE FROM sysroleauth WHERE rolename = ? AND grantee = ?", {name, user});
        if (grant) Run(x.db, "INSERT INTO sysroleauth VALUES (?, ?, ?)", {name, user, std::string(option ? "Y" : "N")});
    }
    return 0;
}

} // namespace

// SET ROLE role | NONE | NULL | DEFAULT: only a role granted to the user (or to
// PUBLIC) can be set; the database's DBAs may set any.
int RunSetRole(Ctx &x)
{
    // Changes the role held by the connection and writes nothing to the catalogue. The role is set
    // after both checks, so a refused SET ROLE leaves the former one active.
    const auto &t = x.t;
    size_t end = t.size();
    while (end > 0 && t[end - 1].Is(";")) --end;
    // Without trailing semicolons the statement is exactly SET, ROLE and one name or keyword.
    if (end != 3) return SetStatus(kSyntax, 0, "", static_cast<int>(x.stmt.size()) + 1);
    // DEFAULT clears the role like NONE, since GRANT DEFAULT ROLE keeps nothing that could be
    // restored.
    if (t[2].Is("NONE") || t[2].Is("NULL") || t[2].Is("DEFAULT")) {
        x.c.role.clear();
        return 0;
    }
    const std::string name = TrimQuotes(t[2]);
    if (!IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ? AND usertype = 'G'", {name})) return Code(x, kNoRole, name);
    if (!IntOf(x.db, "SELECT 1 FROM sysroleauth WHERE rolename = ? AND grantee IN (?, 'public')", {name, x.c.user}) &&
        !IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ? AND usertype = 'D'", {x.c.user}))
        return Code(x, kRoleNotGranted, name);
    x.c.role = name;
    return 0;
}

// Finds ON, TO or FROM and the grantees first, then branches: no ON before the grantees means
// database levels or a role, otherwise the words around ON choose between routine, language, type
// and table rights.
int RunGrant(Ctx &x, Translation &tr, bool grant)
{
    const auto &t = x.t;
    std::string grantor = Grantor(t, x.c.user);
    // WITH GRANT OPTION counts only for a GRANT.
    bool option = grant && WithGrant(t);
    size_t on = 0;
    for (size_t k = 1; k < t.size(); ++k)
        if (t[k].Is("ON")) { on = k; break; }
    size_t to = 0;
    for (size_t k = 1; k < t.size(); ++k)
        if (t[k].Is(grant ? "TO" : "FROM")) { to = k; break; }
    if (!to) return SetStatus(kSyntax, 0, "", static_cast<int>(x.stmt.size()) + 1);
    size_t u = to + 1;
    std::vector<std::string> users;
    if (!Users(t, u, users))
        return SetStatus(kSyntax, 0, "", static_cast<int>(u < t.size() ? t[u].pos : x.stmt.size()) + 1);
    // An ON behind TO or FROM does not name an object, so it is treated like a missing one.
    if (!on || on > to) {
        // database rights
        std::string level = t[1].Is("DBA") ? "D" : t[1].Is("RESOURCE") ? "R" : t[1].Is("CONNECT") ? "C" : "";
        // Any other word in this place is taken as the name of a role.
        if (level.empty()) return GrantRole(x, tr, users, grant, option);
        // a user keeps the higher of two levels: a lower GRANT adds nothing, a
        // REVOKE takes only the level named
        const int rank = level == "D" ? 3 : level == "R" ? 2 : 1;
        for (const auto &user : users) {
            if (grant) {
                // GRANT CONNECT to a DBA finds rank 3 >= 1 and leaves the row alone; GRANT DBA to
                // a CONNECT user finds 1 < 3 and replaces it.
                if (IntOf(x.db,
                          "SELECT 1 FROM sysusers WHERE username = ? AND"
                          " (CASE usertype WHEN 'D' THEN 3 WHEN 'R' THEN 2 WHEN 'C' THEN 1 ELSE 0 END) >= ?",
                          {user, int64_t(rank)}))
                    continue;
                Run(x.db, "DELETE FROM sysusers WHERE username = ?", {user});
                Run(x.db, "INSERT INTO sysusers VALUES (?, ?, 5, NULL, NULL)", {user, level});
            } else if (level == "C") {
                // The type is part of the condition, so REVOKE CONNECT leaves a user with RESOURCE
                // or DBA as he was.
                Run(x.db, "DELETE FROM sysusers WHERE username = ? AND usertype = 'C'", {user});
            } else {
                // Losing DBA or RESOURCE lowers the user to CONNECT and keeps him in sysusers.
                // REVOKE RESOURCE from a DBA matches no row.
                Run(x.db, "UPDATE sysusers SET usertype = 'C' WHERE username = ? AND usertype = ?", {user, level});
            }
        }
        return 0;
    }
    // routine, language and type rights: one row per grantee, replaced on a new grant
    auto setRight = [&](const char *table, const char *idColumn, int64_t id, const char *level) {
        // The tables used here share one layout of four columns: grantor, grantee, id, level. The
        // delete ignores the grantor, so a new grant also replaces one made by somebody else.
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
        // A capital letter carries the grant option, here as in the table rights below.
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
    // Only an 'x' marks a right as named in the statement; the other characters just fill the nine
    // places.
    std::string letters = "-________";
    std::vector<std::pair<int, std::vector<std::string>>> colRights; // position, columns
    bool all = t[1].Is("ALL");
    for (size_t p = 1; p < on; ++p) {
        int pos = AuthPos(t[p]);
        // Commas and words that are no privilege, such as ALL and PRIVILEGES, are passed over.
        if (pos < 0) continue;
        if (CatAt(t, p + 1, "(")) {
            std::vector<std::string> cols;
            size_t c = Close(t, p + 1);
            for (size_t q = p + 2; q < c; ++q)
                if (t[q].kind == Token::Ident) cols.push_back(Lower(t[q].text));
            colRights.push_back({pos, cols});
            // Continues behind the column list, so that a column named like a privilege is not
            // read as one, and the right itself is not marked for the whole table.
            p = c;
            continue;
        }
        letters[static_cast<size_t>(pos)] = 'x';
    }
    for (const auto &user : users) {
        // Starts from the rights the grantee already has, or from nine dashes, so that the
        // statement changes only the places it names.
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
            // Place 2 is no right of its own: the "*" there follows from the rows in syscolauth
            // and is settled further down, also for ALL.
            if (p == 2) continue;
            if (!(all || letters[p] == 'x')) continue;
            // With "s--------" on record, GRANT INSERT, UPDATE gives "su-i-----", and "sU-I-----"
            // WITH GRANT OPTION; a REVOKE puts the dash back.
            char ch = grant ? (option ? static_cast<char>(std::toupper(code[p])) : code[p]) : '-';
            cur[p] = ch;
        }
        for (const auto &[pos, cols] : colRights) {
            static const char colCode[] = "su-----r-";
            for (const auto &col : cols) {
                int colno = ColumnNo(x.db, *tabid, col);
                if (!colno) return Code(x, kNoColumn, col);
                // a column's other rights stay beside the one granted
                std::string ca = "---";
                if (sqlite3_prepare_v2(x.db, "SELECT colauth FROM syscolauth WHERE grantee = ? AND tabid = ? AND colno = ?",
                                       -1, &st, nullptr) == SQLITE_OK) {
                    sqlite3_bind_text(st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_int64(st, 2, *tabid);
                    sqlite3_bind_int(st, 3, colno);
                    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                        ca = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                }
                sqlite3_finalize(st);
                st = nullptr;
                ca.resize(3, '-');
                Run(x.db, "DELETE FROM syscolauth WHERE grantee = ? AND tabid = ? AND colno = ?", {user, *tabid, int64_t(colno)});
                if (grant) {
                    // colauth has three places for select, update and references, so place 7 of
                    // the table rights becomes 2 here. With "s--" on record, GRANT UPDATE (b)
                    // gives "su-".
                    ca[pos == 0 ? 0 : pos == 1 ? 1 : 2] = option ? static_cast<char>(std::toupper(colCode[pos])) : colCode[pos];
                    Run(x.db, "INSERT INTO syscolauth VALUES (?, ?, ?, ?, ?)", {grantor, user, *tabid, int64_t(colno), ca});
                }
            }
            // Tells readers of systabauth that this grantee has rights on single columns as well.
            if (grant) cur[2] = '*';
        }
        // revoking a table right takes the same right on every column with it
        static const std::pair<size_t, size_t> colPos[] = {{0, 0}, {1, 1}, {7, 2}};
        for (const auto &[tp, cp] : colPos) {
            if (grant || !(all || letters[tp] == 'x')) continue;
            // Cuts out one character and puts a dash in its place. For update, cp is 1, and "sur"
            // becomes "s" + "-" + "r".
            std::string sql = "UPDATE syscolauth SET colauth = substr(colauth, 1, " + std::to_string(cp) + ") || '-' || substr(colauth, " +
                              std::to_string(cp + 2) + ") WHERE grantee = ? AND tabid = ?";
            Run(x.db, sql, {user, *tabid});
            // A row with no right left must go, because the test below takes any remaining row as
            // a column right.
            Run(x.db, "DELETE FROM syscolauth WHERE grantee = ? AND tabid = ? AND colauth = '---'", {user, *tabid});
        }
        // The "*" stays as long as one syscolauth row of this grantee is left for the table.
        if (!grant && cur[2] == '*' &&
            !IntOf(x.db, "SELECT 1 FROM syscolauth WHERE grantee = ? AND tabid = ?", {user, *tabid}))
            cur[2] = '-';
        Run(x.db, "DELETE FROM systabauth WHERE grantee = ? AND tabid = ?", {user, *tabid});
        // The row is written anew with this statement's grantor; a grantee whose nine places are
        // all dashes keeps no row at all.
        if (cur.find_first_not_of('-') != std::string::npos)
            Run(x.db, "INSERT INTO systabauth VALUES (?, ?, ?, ?)", {grantor, user, *tabid, cur});
    }
    return 0;
}

} // namespace vntifx::syscat
