// The catalogue around the table statements: SyscatRun dispatches the
// catalogue statements; what a DROP TABLE takes with it and the rows that
// follow a CREATE or DROP TABLE; the SQL functions over the catalogue
// (sequences, index keys); -239 against -268; RENAME DATABASE.
#include "ifx_syscat_impl.h"

#include "ifx_catalog.h"
#include "ifx_core.h"
#include "ifx_locks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unistd.h>

namespace vntifx {

// Runs one catalogue statement so that it either takes effect whole or leaves nothing behind. The
// handler picked by tr.catalogKind makes its changes inside a savepoint, and any nonzero code it
// returns causes them to be undone before that code goes back to the caller.
int SyscatRun(Connection &c, Translation &tr)
{
    using enum syscat::Kind;
    using syscat::Ctx, syscat::ExecAll;
    // Renaming works on database files, not on the open connection, so it comes before the check
    // for a current database and stays outside the savepoint.
    if (tr.catalogKind == kRenameDatabase) return SyscatRenameDatabase(c, tr.source);
    if (!c.db) return SetStatus(kNoDbSelected);
    std::vector<Token> t;
    size_t err = 0;
    // The tokenizer reports a zero-based offset; the status gets it plus one, so an error at the
    // first character is position 1.
    if (Tokenize(tr.source, t, err)) return SetStatus(kSyntax, 0, "", static_cast<int>(err) + 1);
    Ctx x{c, c.db, tr.source, t};
    SyscatEnsure(c.db, c.dbName, c.user, c.dbInfo.logMode);
    // A savepoint nests inside a transaction the session may already have open, so a failing
    // statement undoes only its own work. With no transaction open, SQLite starts one here and the
    // RELEASE below commits it.
    if (ExecAll(c.db, "SAVEPOINT vnt_cat") != SQLITE_OK) return SqliteError(c, sqlite3_errcode(c.db));
    int code = 0;
    switch (tr.catalogKind) {
    case kIndex: code = syscat::RunIndex(x, tr); break;
    case kDropIndex: code = syscat::RunDropIndex(x, tr); break;
    case kView: code = syscat::RunView(x, tr); break;
    case kDropView: code = syscat::RunDropView(x, tr); break;
    case kSynonym: code = syscat::RunSynonym(x, tr); break;
    case kDropSynonym: code = syscat::RunDropSynonym(x, tr); break;
    case kSequence: code = syscat::RunSequence(x, tr); break;
    case kDropSequence: code = syscat::RunDropSequence(x, tr); break;
    case kRoutine: code = syscat::RunRoutine(x, tr); break;
    case kDropRoutine: code = syscat::RunDropRoutine(x, tr); break;
    case kTrigger: code = syscat::RunTrigger(x, tr); break;
    case kDropTrigger: code = syscat::RunDropTrigger(x, tr); break;
    case kGrant: code = syscat::RunGrant(x, tr, true); break;
    case kRevoke: code = syscat::RunGrant(x, tr, false); break;
    case kAlterTable: code = syscat::RunAlterTable(x, tr); break;
    case kAlterIndex: code = syscat::RunAlterIndex(x, tr); break;
    case kAlterSequence: code = syscat::RunAlterSequence(x, tr); break;
    case kRenameColumn: code = syscat::RunRenameColumn(x, tr); break;
    case kIntoTemp: code = syscat::RunIntoTemp(x, tr); break;
    case kObjectMode: code = syscat::RunObjectMode(x, tr); break;
    case kRole: code = syscat::RunRole(x, true); break;
    case kDropRole: code = syscat::RunRole(x, false); break;
    case kSetRole: code = syscat::RunSetRole(x); break;
    default: code = SetStatus(kSyntax); break;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so the RELEASE
    // that follows is needed after a failure as well as after success.
    if (code) ExecAll(c.db, "ROLLBACK TO vnt_cat");
    ExecAll(c.db, "RELEASE vnt_cat");
    return code;
}

// Must run while the table still has its systables row, because everything is found through the
// tabid read from it. It first collects the dependent views, then removes synonyms, views and
// foreign keys of other tables, and last rewrites those tables' definitions. The table itself is
// not dropped here. A nonzero return means a step failed part way; undoing the earlier steps is
// left to the caller.
int SyscatBeforeDropTable(Connection &c, const std::string &table)
{
    using syscat::ExecAll, syscat::ForgetConstraint, syscat::ForgetTabid, syscat::IntOf, syscat::QuoteSyscat,
        syscat::TabidOf, syscat::Texts;
    if (!c.db) return 0;
    auto tabid = TabidOf(c.db, table, "'T'");
    // a temporary table of the name is the one dropped
    if (!tabid || IntOf(c.db, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?", {table})) return 0;
    // the views over the table, and the views over those
    std::vector<int64_t> bases{*tabid}, views;
    // A worklist: bases grows while it is walked, hence the index instead of an iterator, which
    // push_back could invalidate. With table 100, view 101 over it and view 102 over 101, bases
    // becomes 100, 101, 102 and views 101, 102.
    for (size_t k = 0; k < bases.size(); ++k) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT DISTINCT d.dtabid FROM sysdepend d JOIN systables v ON v.tabid = d.dtabid"
                                     " WHERE d.btabid = ? AND v.tabtype = 'V'", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, bases[k]);
            while (sqlite3_step(st) == SQLITE_ROW) {
                int64_t v = sqlite3_column_int64(st, 0);
                // A view reached along two paths, say one joining the table with another view of
                // it, is recorded once. The check also ends the walk if the dependencies ever form
                // a circle.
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
        for (const auto &row : Texts(c.db, "SELECT t.tabid || ' ' || " + CatalogStoredName("t") +
                                               " FROM syssyntable s JOIN systables t ON t.tabid = s.tabid WHERE s.btabid = ?",
                                     {base})) {
            // The row is "tabid name", cut at the first space. Digits hold no space, so a name
            // containing one survives: "104 my syn" gives the name "my syn", and atoll reads 104.
            const std::string name = row.substr(row.find(' ') + 1);
            // A synonym is present in SQLite as a view, which is why DROP VIEW removes it. IF
            // EXISTS lets the catalogue rows be cleared even when the view is already gone.
            if (int rc = ExecAll(c.db, "DROP VIEW IF EXISTS " + QuoteSyscat(name))) return SqliteError(c, rc, name);
            ForgetTabid(c.db, std::atoll(row.c_str()));
        }
    for (int64_t v : views) {
        sqlite3_stmt *st = nullptr;
        std::string name;
        // by its SQLite name: another owner's view of the name stays
        if (sqlite3_prepare_v2(c.db, ("SELECT " + CatalogStoredName("s") + " FROM systables s WHERE tabid = ?").c_str(), -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, v);
            // The name is taken from systables, so it has to be read before ForgetTabid is called
            // for this id.
            if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        // An empty name means that no row was found; there is then no view to drop and only the
        // catalogue entries are cleared.
        if (!name.empty())
            if (int rc = ExecAll(c.db, "DROP VIEW IF EXISTS " + QuoteSyscat(name))) return SqliteError(c, rc, name);
        ForgetTabid(c.db, v);
    }
    // the foreign keys of other tables that reference it: catalogue rows, and
    // the REFERENCES clauses SQLite enforces
    std::vector<std::tuple<int64_t, int64_t, std::string>> keys; // constrid, tabid, name
    {
        // The condition k.tabid <> ?1 leaves out the table's references to itself, as they are not
        // keys of another table. The numbered parameter lets one bind serve both places.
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
    // The keys were collected first so that rows are not removed from the very tables a running
    // SELECT is still stepping through.
    for (const auto &[cid, child, name] : keys) ForgetConstraint(c.db, cid, child, name);
    sqlite3_stmt *st = nullptr;
    std::vector<std::string> children;
    const std::string stored = CatalogStoredName("s");
    // The candidates are all other catalogued tables from tabid 100 up; Informix gives lower ids
    // to its system catalogue. Their names are read completely and the statement finalized before
    // any rebuild, since an open read on the same connection can block a schema change.
    if (sqlite3_prepare_v2(c.db, ("SELECT " + stored + " FROM systables s WHERE tabid >= 100 AND tabtype = 'T' AND " +
                                  stored + " <> ?").c_str(),
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) children.push_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    for (const auto &child : children) {
        auto items = CatalogTableItems(c.db, child);
        bool changed = false;
        for (auto &item : items) {
            // Comparing an item's text before and after shows whether it referred to the dropped
            // table. One changed item is enough to rebuild the child; a child with none is left
            // alone.
            std::string without = CatalogItemWithoutReferences(item, table);
            changed = changed || without != item;
            item = without;
        }
        if (!changed) continue;
        if (int rc = CatalogRebuildTable(c.db, child, items)) return SqliteError(c, rc, child);
    }
    return 0;
}

// Runs after the table statement itself: for a DROP the systables row must be gone already, for a
// CREATE it must exist, or nothing is recorded. Temporary tables get no rows here. A CREATE is
// read twice from its source text, first for the constraints in the column list, then for the
// storage clauses behind it. A nonzero return can leave rows written so far, which the caller has
// to undo.
int SyscatAfterTable(Connection &c, const Translation &tr)
{
    using syscat::AddConstraint, syscat::Arg, syscat::CatAt, syscat::Close, syscat::Ctx, syscat::ExecAll, syscat::IntOf,
        syscat::ParseConstraint, syscat::Run, syscat::SizeValue, syscat::TabidOf;
    if (!c.db) return 0;
    SyscatEnsure(c.db, c.dbName, c.user, c.dbInfo.logMode);
    // The dropped table's id can no longer be looked up, so the clean-up removes whatever points
    // at a tabid missing from systables.
    if (tr.action == Action::DropTable) {
        // rows of tables that are gone
        for (const char *tab : {"sysindexes", "sysindices", "sysdefaults", "sysconstraints", "systabauth", "syscolauth",
                                "systriggers", "syscolattribs", "sysblobs", "sysfragments", "sysobjstate"})
            Run(c.db, std::string("DELETE FROM ") + tab + " WHERE tabid NOT IN (SELECT tabid FROM systables)");
        // These tables, apart from sysdepend, hang on trigger and constraint ids instead of a
        // tabid. They can be swept only after the loop above has emptied systriggers and
        // sysconstraints of orphans.
        ExecAll(c.db, "DELETE FROM systrigbody WHERE trigid NOT IN (SELECT trigid FROM systriggers);"
                      "DELETE FROM syscoldepend WHERE constrid NOT IN (SELECT constrid FROM sysconstraints);"
                      "DELETE FROM syschecks WHERE constrid NOT IN (SELECT constrid FROM sysconstraints);"
                      "DELETE FROM sysreferences WHERE constrid NOT IN (SELECT constrid FROM sysconstraints);"
                      "DELETE FROM sysdepend WHERE btabid NOT IN (SELECT tabid FROM systables);");
        return 0;
    }
    if (tr.action != Action::CreateTable || tr.table.temp) return 0;
    // The name SQLite knows the table by can differ from the written one; storage holds it when it
    // does, and the catalogue lookup needs that one.
    const std::string &sqlName = tr.table.storage.empty() ? tr.table.name : tr.table.storage;
    auto tabid = TabidOf(c.db, sqlName, "'T'");
    if (!tabid) return 0;
    int colno = 0;
    for (const auto &col : tr.table.cols) {
        ++colno;
        // This has to stand before the test for a default, because that test skips the rest of the
        // loop for columns without one.
        if (col.coltype == SQLBYTES || col.coltype == SQLTEXT)
            Run(c.db, "INSERT INTO sysblobs VALUES ('', 'T', ?, ?)", {*tabid, int64_t(colno)});
        if (col.defaultSql.empty()) continue;
        // The type letter tells how to read the default: L literal, N null, U user, C current
        // time, T today, S server name. Only L stores a value; the others write a null in its
        // place.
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
                // The loop leaves out the outer quotes and steps over the second of each doubled
                // pair, so 'O''Brien' is stored as O'Brien. For the empty literal '' it never runs
                // and value stays empty.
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
        // From here i and close bound the column list, so nothing behind its closing parenthesis
        // is taken for a column or constraint.
        size_t close = Close(t, i);
        // Counts column definitions only. In (a INT, PRIMARY KEY (a), b INT) the constraint does
        // not advance it, so b is column 2, matching its place in tr.table.cols.
        int colno2 = 0;
        ++i;
        while (i < close) {
            size_t start = i;
            // UNIQUE and DISTINCT open a table constraint only when a parenthesis follows; without
            // it the item is treated as a column that bears that name.
            bool tableConstraint = CatAt(t, i, "PRIMARY") || CatAt(t, i, "FOREIGN") || CatAt(t, i, "CHECK") || CatAt(t, i, "CONSTRAINT") ||
                                   ((CatAt(t, i, "UNIQUE") || CatAt(t, i, "DISTINCT")) && CatAt(t, i + 1, "("));
            if (tableConstraint) {
                if (int rc = ParseConstraint(x, i, *tabid, sqlName, owner, 0, false)) return rc;
            } else {
                ++colno2;
                // NOT NULL is taken from the parsed column, not from the tokens, and recorded as a
                // constraint of type N. The size check protects the index should the two column
                // counts differ.
                if (colno2 <= static_cast<int>(tr.table.cols.size()) && tr.table.cols[static_cast<size_t>(colno2 - 1)].notNull)
                    if (int rc = AddConstraint(x, *tabid, sqlName, owner, "N", {colno2}, std::string(), std::string(), false))
                        return rc;
                // the column's own constraints
                int depth = 0;
                // Depth keeps nested text together: the comma in DECIMAL(8,2) does not end the
                // column, and words inside a CHECK expression do not start a constraint.
                while (i < close && !(depth == 0 && t[i].Is(","))) {
                    // The first two tokens of an item are the column's name and type, so a keyword
                    // counts only from the third one on. A column called check is therefore not
                    // mistaken for a constraint.
                    if (depth == 0 && (t[i].Is("PRIMARY") || t[i].Is("UNIQUE") || t[i].Is("DISTINCT") || t[i].Is("CHECK") ||
                                       t[i].Is("REFERENCES")) && i > start + 1) {
                        // ParseConstraint normally moves i past what it read. If it has not moved,
                        // i is advanced by one here, as the loop would otherwise never end.
                        size_t before = i;
                        if (int rc = ParseConstraint(x, i, *tabid, sqlName, owner, colno2, false)) return rc;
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
        // Looked up only now that every item has been recorded, since a self reference may stand
        // before the primary key it needs. Without such a key the statement fails.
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
    // The search begins behind the column list, so that an IN inside a CHECK condition is not read
    // as a dbspace clause.
    i = Close(t, i) + 1;
    for (; i + 1 < t.size(); ++i) {
        bool num = i + 2 < t.size() && t[i + 2].kind == Token::Number;
        bool extent = t[i].Is("EXTENT") && t[i + 1].Is("SIZE") && num;
        if (extent || (t[i].Is("NEXT") && t[i + 1].Is("SIZE") && num)) {
            // A number that SizeValue cannot turn into a size is a syntax error at that token,
            // again with a one-based position.
            auto kb = SizeValue(t[i + 2]);
            if (!kb) return SetStatus(kSyntax, 0, "", static_cast<int>(t[i + 2].pos) + 1);
            Run(c.db, std::string("UPDATE systables SET ") + (extent ? "fextsize" : "nextsize") + " = ? WHERE tabid = ?",
                {*kb, *tabid});
        } else if (t[i].Is("LOCK") && t[i + 1].Is("MODE") && i + 2 < t.size()) {
            // Both LOCK MODE ROW and LOCK MODE (ROW) are accepted: k skips the parenthesis if
            // there is one. Anything other than ROW or TABLE is recorded as P.
            size_t k = i + 2 + (t[i + 2].Is("(") ? 1 : 0);
            std::string level = CatAt(t, k, "ROW") ? "R" : CatAt(t, k, "TABLE") ? "T" : "P";
            Run(c.db, "UPDATE systables SET locklevel = ? WHERE tabid = ?", {level, *tabid});
        } else if (t[i].Is("IN") && t[i + 1].kind == Token::Ident) {
            // The partnum holds the dbspace's one-based number above bit 20 and the tabid added
            // below it. Table 100 in the second dbspace gets (2 << 20) + 100 = 2097252. A name not
            // in the server's list leaves partnum as it was.
            for (size_t d = 0; d < c.server.dbspaces.size(); ++d)
                if (c.server.dbspaces[d] == t[i + 1].text)
                    Run(c.db, "UPDATE systables SET partnum = ? WHERE tabid = ?", {int64_t(((d + 1) << 20) + *tabid), *tabid});
        }
    }
    return 0;
}

// ------------------------------------------------------------ sequences

namespace {

// The value last drawn by NEXTVAL, kept per connection and lower-case sequence name, so two
// sessions using one sequence each see their own CURRVAL. Use it only with g_seqMutex held.
std::map<std::pair<const Connection *, std::string>, int64_t> &Currvals()
{
    static std::map<std::pair<const Connection *, std::string>, int64_t> m;
    return m;
}
// FnSeq holds this for its whole run. It guards the Currvals map and also keeps the read of the
// last value and its write back from interleaving between threads of this process.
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
    // CURRVAL is answered from the map alone and does not touch the stored sequence. It fails
    // until this connection has drawn a value itself, even if others have.
    if (!next) {
        auto it = Currvals().find(key);
        if (it == Currvals().end()) { sqlite3_result_error(ctx, "currval before nextval", -1); return; }
        sqlite3_result_int64(ctx, it->second);
        return;
    }
    sqlite3_stmt *st = nullptr;
    // by the SQLite name: two owners' sequences of one name differ in it
    const std::string sql = "SELECT s.seqid, s.start_val, s.inc_val, s.max_val, s.min_val, s.cycle, q.last"
                            " FROM syssequences s JOIN systables t ON t.tabid = s.tabid"
                            " LEFT JOIN _vnt_seq q ON q.seqid = s.seqid WHERE " + CatalogStoredName("t") + " = ?";
    // The comma expression binds the name and then steps, so one condition covers a failed prepare
    // and a missing row. Finalizing a null statement is a harmless no-op in SQLite.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK ||
        (sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT), sqlite3_step(st)) != SQLITE_ROW) {
        sqlite3_finalize(st);
        // SQLite's function error carries just a text, so the Informix code and the name as
        // written travel through the connection's pending fields.
        if (c) { c->pendingError = kNoTable; c->pendingArg = CatalogWrittenName(db, name); }
        sqlite3_result_error(ctx, "no such sequence", -1);
        return;
    }
    int64_t seqid = sqlite3_column_int64(st, 0), start = sqlite3_column_int64(st, 1), inc = sqlite3_column_int64(st, 2);
    int64_t maxv = sqlite3_column_int64(st, 3), minv = sqlite3_column_int64(st, 4);
    bool cycle = sqlite3_column_text(st, 5) && sqlite3_column_text(st, 5)[0] == '1';
    // The LEFT JOIN yields a null when no value has been drawn yet. Testing the type is necessary
    // because sqlite3_column_int64 turns null into 0, which can also be a real last value.
    bool fresh = sqlite3_column_type(st, 6) == SQLITE_NULL;
    int64_t last = sqlite3_column_int64(st, 6);
    sqlite3_finalize(st);
    // The first draw returns the start value itself, without the increment: start 10 and increment
    // 5 give 10, then 15.
    int64_t v = fresh ? start : last + inc;
    if (v > maxv || v < minv) {
        if (!cycle) {
            if (c) { c->pendingError = -8315; c->pendingArg = CatalogWrittenName(db, name); }
            sqlite3_result_error(ctx, "sequence exhausted", -1);
            return;
        }
        // A cycling sequence restarts at the opposite limit, not at its start value. With start
        // 10, increment 5, minimum 1 and maximum 20, the draws are 10, 15, 20 and then 1; a
        // descending one wraps to its maximum.
        v = inc > 0 ? minv : maxv;
    }
    sqlite3_stmt *up = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO _vnt_seq (seqid, last) VALUES (?, ?)", -1, &up, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(up, 1, seqid);
        sqlite3_bind_int64(up, 2, v);
        sqlite3_step(up);
    }
    sqlite3_finalize(up);
    // Set only once a value has been settled, so a draw that fails as exhausted leaves the
    // session's CURRVAL unchanged.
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
    // Each round moves pos just behind the next comma. For "2 [1], -3 [1]" and n = 1 the comma is
    // at 5 and pos becomes 6; for n = 2 no further comma is found and the result is 0. A null text
    // counts as empty and also gives 0.
    for (int k = 0; k < n && pos != std::string::npos; ++k) {
        pos = keys.find(',', pos);
        if (pos != std::string::npos) ++pos;
    }
    if (pos == std::string::npos || pos >= keys.size()) { sqlite3_result_int(ctx, 0); return; }
    // atoi skips the blank after the comma and stops at the one before the bracket, so " -3 [1]"
    // yields -3 with its sign.
    sqlite3_result_int(ctx, std::atoi(keys.c_str() + pos));
}

// Has to be called for each SQLite handle that uses these functions. SQLite keeps c as a bare
// pointer, so the Connection must outlive any call made through db.
void RegisterSequenceFunctions(sqlite3 *db, Connection *c)
{
    sqlite3_create_function(db, "ikeyextractcolno", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, FnKeyColno, nullptr, nullptr);
    // Not marked deterministic, unlike the other two: every NEXTVAL must really run, while SQLite
    // may reuse the result of a deterministic function.
    sqlite3_create_function(db, "ifx_seq", 2, SQLITE_UTF8, c, FnSeq, nullptr, nullptr);
    sqlite3_create_function(db, "rtn_param_out", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, c, FnParamOut, nullptr, nullptr);
}

// Chooses the error code for a uniqueness failure by comparing the failing columns with the
// table's primary key and unique constraints. On entry arg is the column list; if a constraint
// matches, it is replaced by that constraint's name, otherwise it stays as it was.
int SyscatUniqueCode(sqlite3 *db, std::string &arg)
{
    using syscat::ColumnNo, syscat::IntOf, syscat::TabidOf;
    // "kunde.name, kunde.plz"
    std::string table;
    std::vector<std::string> cols;
    size_t p = 0;
    // Splits at commas, drops leading blanks and cuts at the dot: the example gives the table
    // kunde and the columns name and plz. A part without a dot is ignored.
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
    // Both sides are sorted before they are compared, so a constraint declared on (plz, name)
    // still matches a failure listed as name, plz.
    std::sort(nos.begin(), nos.end());
    sqlite3_stmt *st = nullptr;
    // Stands until a constraint matches. With no match it is kept only if the table has at least
    // one index whose name does not begin with a blank; otherwise kUnique is returned after all.
    int code = -239;
    if (sqlite3_prepare_v2(db, "SELECT c.constrname, i.part1, i.part2, i.part3, i.part4, i.part5, i.part6, i.part7, i.part8"
                               " FROM sysconstraints c JOIN sysindexes i ON i.idxname = c.idxname"
                               " WHERE c.tabid = ? AND c.constrtype IN ('P','U')", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, *tabid);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<int> parts;
            // A zero marks an unused part, and a negative number a descending column, whose sign
            // does not matter here: parts 3, -2, 0 and so on become 2, 3 after sorting.
            for (int k = 1; k <= 8; ++k)
                if (int v = sqlite3_column_int(st, k)) parts.push_back(v < 0 ? -v : v);
            std::sort(parts.begin(), parts.end());
            if (parts == nos) {
                code = kUnique;
                // Copied into arg before the statement is finalized, because the text belongs to
                // the statement.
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

// Renames a database by moving its file. Names and paths are checked first, then the source is
// claimed, its log folded in, the file moved and the side files removed. Once the claim is held,
// every return releases it.
int SyscatRenameDatabase(Connection &c, const std::string &stmt)
{
    using syscat::ExecAll;
    std::vector<Token> t;
    size_t err = 0;
    // The statement is exactly five tokens, RENAME DATABASE a TO b, with the names at positions 2
    // and 4.
    if (Tokenize(stmt, t, err) || t.size() != 5 || !t[3].Is("TO")) return SetStatus(kSyntax, 0, "", 1);
    std::string from = Lower(t[2].text), to = Lower(t[4].text);
    if (!ValidDatabaseName(from) || from == "sysmaster") return SetStatus(kNoDatabase, kIsamNoRecord, from);
    if (!ValidDatabaseName(to)) return SetStatus(kSyntax, 0, to);
    std::string src = DatabasePath(c.server, from), dst = DatabasePath(c.server, to);
    if (::access(src.c_str(), F_OK) != 0) return SetStatus(kNoDatabase, kIsamNoRecord, from);
    // The target must be ruled out beforehand, since a POSIX rename replaces an existing file
    // without complaint.
    if (::access(dst.c_str(), F_OK) == 0) return SetStatus(kDbExists, kIsamExists, to);
    // This covers the current session and the sessions known to this server; the claim below deals
    // with other processes.
    if (c.dbName == from || DatabaseInUse(c.server, from)) return SetStatus(kDbInUse, 0, from);
    // a session of another process that has it open keeps it; the hold keeps
    // new opens out until it has moved
    int hold = -1;
    if (!ClaimDatabase(src, true, hold)) return SetStatus(kDbInUse, 0, from);
    // fold the write-ahead log into the file before it moves
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(src.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        ExecAll(db, "PRAGMA wal_checkpoint(TRUNCATE)") != SQLITE_OK) {
        // A failed open can still hand back a handle that needs closing, and closing a null one
        // does nothing, so this serves both failures.
        sqlite3_close_v2(db);
        ReleaseDatabase(hold);
        return SetStatus(kDbInUse, 0, from);
    }
    sqlite3_close_v2(db);
    // SQLite finds these files by the database's name. The log has been emptied into the main
    // file, and leftovers would lie beside any new database created under the old name.
    for (const char *suffix : {"-wal", "-shm"}) std::remove((src + suffix).c_str());
    if (std::rename(src.c_str(), dst.c_str()) != 0) {
        ReleaseDatabase(hold);
        return SetStatus(-271, -105, from);
    }
    // the lock file belongs to the old name; the moved database makes its own
    std::remove((src + "-locks").c_str());
    ReleaseDatabase(hold);
    return 0;
}

} // namespace vntifx
