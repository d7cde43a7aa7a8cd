// ALTER TABLE with its constraints, ALTER INDEX and SEQUENCE, RENAME COLUMN,
// the object modes (SET CONSTRAINTS / INDEXES / TRIGGERS), roles and
// SELECT ... INTO TEMP.
#include "ifx_syscat_impl.h"
#include "ifx_spl.h"

#include "ifx_catalog.h"
#include "ifx_core.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>
#include <variant>

namespace vntifx::syscat {

namespace {

// The unique or primary-key constraint of table `ptab` that a foreign key
// refers to: the one over exactly the listed columns, or without a list the
// primary key. Nothing when there is none (or a listed column is unknown).
std::optional<int64_t> ReferencedConstraint(Ctx &x, int64_t ptab, const std::vector<std::string> &refCols)
{
    // A foreign key without a column list means the primary key, and IntOf gives nothing when the
    // table has none. Unique constraints do not count in this case.
    if (refCols.empty())
        return IntOf(x.db, "SELECT constrid FROM sysconstraints WHERE tabid = ? AND constrtype = 'P'", {ptab});
    std::vector<int> wanted;
    for (const auto &name : refCols) {
        int no = ColumnNo(x.db, ptab, name);
        // Column numbers start at 1, so 0 means the parent has no such column and no key can
        // match.
        if (!no) return std::nullopt;
        wanted.push_back(no);
    }
    // Both sides are sorted before they are compared, so REFERENCES t (b, a) finds a key declared
    // over (a, b). The match is on the set of columns and not on their order.
    std::sort(wanted.begin(), wanted.end());
    sqlite3_stmt *st = nullptr;
    std::optional<int64_t> found;
    // One row per key, with its column numbers joined by commas. 'P' sorts before 'U', so when a
    // primary key and a unique constraint cover the same columns the primary key is chosen; among
    // equals the lowest constrid wins.
    if (sqlite3_prepare_v2(x.db, "SELECT c.constrid, group_concat(d.colno) FROM sysconstraints c"
                                 " JOIN syscoldepend d ON d.constrid = c.constrid"
                                 " WHERE c.tabid = ? AND c.constrtype IN ('P', 'U') GROUP BY c.constrid"
                                 " ORDER BY c.constrtype, c.constrid", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, ptab);
        while (!found && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<int> have;
            const unsigned char *list = sqlite3_column_text(st, 1);
            std::string text = list ? reinterpret_cast<const char *>(list) : "";
            // Cuts the joined text at its commas. With "3,1" the first pass takes "3" and moves p
            // to 2, the second finds no comma, takes "1" and ends the loop, and sorting gives 1,
            // 3.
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

// The key texts of the table's indexes, written anew from their parts.
void WriteIndexKeys(sqlite3 *db, int64_t tabid)
{
    sqlite3_stmt *st = nullptr;
    // The texts are gathered first and written after the statement is finalized, so sysindices is
    // updated with no read open.
    std::vector<std::pair<std::string, std::string>> keys;
    if (sqlite3_prepare_v2(db, "SELECT idxname, part1, part2, part3, part4, part5, part6, part7, part8, part9, part10,"
                               " part11, part12, part13, part14, part15, part16 FROM sysindexes WHERE tabid = ?",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, tabid);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string text;
            // Unused parts are 0 and are skipped. Parts 2, -5 and fourteen zeros give "2 [1], -5
            // [1]", the sign marking a descending column. AddConstraint writes the same form.
            for (int p = 1; p <= 16; ++p)
                if (int v = sqlite3_column_int(st, p)) text += (text.empty() ? "" : ", ") + std::to_string(v) + " [1]";
            keys.push_back({reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), text});
        }
    }
    sqlite3_finalize(st);
    for (const auto &[name, text] : keys)
        Run(db, "UPDATE sysindices SET indexkeys = ? WHERE idxname = ? AND tabid = ?", {text, name, tabid});
}

// Column `from` moves to position `to` (< from) in every catalogue row that
// numbers the table's columns; the columns between move one on.
void MoveColumn(sqlite3 *db, int64_t tabid, int from, int to)
{
    // Builds the SQL that renumbers one expression. With from 5 and to 2, column 5 becomes 2,
    // columns 2, 3 and 4 become 3, 4 and 5, and the others stay as they are.
    auto moved = [&](const std::string &c) {
        return "(CASE WHEN " + c + " = " + std::to_string(from) + " THEN " + std::to_string(to) + " WHEN " + c +
               " >= " + std::to_string(to) + " AND " + c + " < " + std::to_string(from) + " THEN " + c + " + 1 ELSE " +
               c + " END)";
    };
    // through negative numbers: (tabid, colno) is unique at every step
    for (const char *tab : {"syscolumns", "sysdefaults", "syscolauth", "syscoldepend", "sysblobs", "syscolattribs"}) {
        // The first pass stores the new numbers negated and the second turns them positive.
        // Written directly, moving 5 to 2 would meet the old column 2 before that one had moved to
        // 3.
        Run(db, std::string("UPDATE ") + tab + " SET colno = -" + moved("colno") + " WHERE tabid = ?", {tabid});
        Run(db, std::string("UPDATE ") + tab + " SET colno = -colno WHERE tabid = ? AND colno < 0", {tabid});
    }
    std::string parts;
    // Index parts carry the sort direction in their sign, so a negative part is renumbered by its
    // absolute value and negated again: moving 5 to 2 turns -3 into -4. Zero stays zero, as it
    // means an unused part.
    for (int p = 1; p <= 16; ++p) {
        std::string k = "part" + std::to_string(p);
        parts += std::string(p > 1 ? ", " : "") + k + " = CASE WHEN " + k + " > 0 THEN " + moved(k) + " WHEN " + k +
                 " < 0 THEN -" + moved("-" + k) + " ELSE 0 END";
    }
    Run(db, "UPDATE sysindexes SET " + parts + " WHERE tabid = ?", {tabid});
    // indexkeys repeats the part numbers as text, so it has to be written after sysindexes holds
    // the new ones.
    WriteIndexKeys(db, tabid);
}

} // namespace

// Removes a constraint's catalogue rows and the index made for it.
void ForgetConstraint(sqlite3 *db, int64_t cid, int64_t tabid, const std::string &name)
{
    // The index name is read first, because the sysconstraints row that holds it is deleted below.
    sqlite3_stmt *st = nullptr;
    std::string idx;
    if (sqlite3_prepare_v2(db, "SELECT idxname FROM sysconstraints WHERE constrid = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, cid);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            idx = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    // AddConstraint starts the names of its own indexes with a blank, so the blank tells them from
    // a user's index, which stays. An index that another constraint also names stays as well.
    if (!idx.empty() && idx[0] == ' ' &&
        !IntOf(db, "SELECT 1 FROM sysconstraints WHERE idxname = ? AND constrid <> ?", {idx, cid})) {
        // IF EXISTS is needed because a disabled constraint has had its index dropped already
        // while its catalogue rows remain.
        ExecAll(db, "DROP INDEX IF EXISTS " + QuoteSyscat(idx));
        Run(db, "DELETE FROM sysindexes WHERE idxname = ?", {idx});
        Run(db, "DELETE FROM sysindices WHERE idxname = ?", {idx});
        Run(db, "DELETE FROM sysobjstate WHERE objtype = 'I' AND name = ?", {idx});
        // Lowers the index count by the one just removed and stops at 0.
        Run(db, "UPDATE systables SET nindexes = max(0, nindexes - 1) WHERE tabid = ?", {tabid});
    }
    // These four tables are keyed by constrid, so one loop clears them. sysobjstate below is keyed
    // by name and tabid instead, which is why the caller passes both.
    for (const char *tab : {"sysconstraints", "syscoldepend", "syschecks", "sysreferences"})
        Run(db, std::string("DELETE FROM ") + tab + " WHERE constrid = ?", {cid});
    Run(db, "DELETE FROM sysobjstate WHERE objtype = 'C' AND name = ? AND tabid = ?", {name, tabid});
}

namespace {

// The column of a PRIMARY KEY, UNIQUE or FOREIGN KEY table constraint over
// one column (lower case); empty for anything else.
std::string SingleColumnKey(const std::string &item)
{
    std::vector<Token> t;
    size_t err = 0;
    // An item that defines a column is refused even when it carries a key clause, because
    // RunAlterTable replaces such an item whole.
    if (Tokenize(item, t, err) || !CatalogItemColumn(item).empty()) return std::string();
    size_t i = 0;
    // Steps over CONSTRAINT and its name, then over PRIMARY KEY or FOREIGN KEY (two words) or
    // UNIQUE (one), which leaves i at the opening parenthesis.
    if (CatAt(t, i, "CONSTRAINT")) i += 2;
    if (CatAt(t, i, "PRIMARY") || CatAt(t, i, "FOREIGN")) i += 2;
    else if (CatAt(t, i, "UNIQUE")) ++i;
    else return std::string();
    // One column means the closing parenthesis stands two tokens after the opening one. UNIQUE (a)
    // passes; UNIQUE (a, b) has a comma there and gives an empty result.
    if (!CatAt(t, i, "(") || !CatAt(t, i + 2, ")") || i + 1 >= t.size()) return std::string();
    return Lower(t[i + 1].text);
}

// The constraints over column `colno` alone, with the foreign keys of other
// tables that refer to them; 0 or a code.
int DropColumnConstraints(Ctx &x, int64_t tabid, const std::string &table, int colno)
{
    // Collected before anything is removed, since ForgetConstraint deletes from the very tables
    // that the query reads.
    std::vector<std::tuple<int64_t, int64_t, std::string>> gone; // constrid, tabid, name
    sqlite3_stmt *st = nullptr;
    // The first half finds this table's constraints whose single column is `colno`. The second
    // finds foreign keys of other tables whose parent key is such a constraint. A key over several
    // columns that includes `colno` is in neither half and stays.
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
    // Removes the catalogue rows and own indexes at once and notes each other table a single time,
    // so that a child with two such foreign keys is rebuilt once. This table's own definition is
    // left to the caller, which rebuilds it with the new column.
    for (const auto &[cid, owner, name] : gone) {
        ForgetConstraint(x.db, cid, owner, name);
        if (owner != tabid && std::find(children.begin(), children.end(), owner) == children.end()) children.push_back(owner);
    }
    for (int64_t child : children) {
        std::string name;
        if (sqlite3_prepare_v2(x.db, ("SELECT " + CatalogStoredName("s") + " FROM systables s WHERE tabid = ?").c_str(), -1,
                               &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, child);
            if (sqlite3_step(st) == SQLITE_ROW) name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        // The foreign key also stands in the child's SQLite definition, where it would still be
        // enforced, so the child is rebuilt without its references to `table`.
        auto items = CatalogTableItems(x.db, name);
        for (auto &item : items) item = CatalogItemWithoutReferences(item, table);
        if (int rc = CatalogRebuildTable(x.db, name, items)) return SqliteError(x.c, rc, name);
    }
    return 0;
}

// The parts of the table's indexes behind a dropped column `colno` move one
// column down, and their key texts with them.
void ShiftIndexParts(sqlite3 *db, int64_t tabid, int colno)
{
    // Dropping column 3 turns part 5 into 4 and part -5 into -4, while parts 1 and 2 stay. No part
    // equals the dropped column, because ColumnUser refuses to drop a column that an index uses.
    std::string parts;
    for (int p = 1; p <= 16; ++p) {
        const std::string k = "part" + std::to_string(p), n = std::to_string(colno);
        parts += std::string(p > 1 ? ", " : "") + k + " = CASE WHEN " + k + " > " + n + " THEN " + k + " - 1 WHEN " + k +
                 " < -" + n + " THEN " + k + " + 1 ELSE " + k + " END";
    }
    Run(db, "UPDATE sysindexes SET " + parts + " WHERE tabid = ?", {tabid});
    WriteIndexKeys(db, tabid);
}

// A constraint as its catalogue rows describe it: enough to take it out of
// its table's SQLite definition and to put it back.
struct ConstraintDef {
    // constrid of the constraint and tabid of the table that declares it; for a foreign key that
    // is the child.
    int64_t cid = 0, tabid = 0;
    // constrtype as stored: P primary key, U unique, C check, R foreign key, N not null. Item
    // gives no clause for N.
    char type = 0;
    // `table` and `parent` are names as SQLite stores them. `parent` is set for a foreign key
    // alone, and `check` holds the condition with its parentheses.
    std::string name, table, parent, check;
    // Column names in key order. `pcols` are the columns of the parent's key and stay empty when
    // sysreferences records no key.
    std::vector<std::string> cols, pcols;
    bool cascade = false;
    // the table constraint that enforces it
    std::string Item() const;
};
std::optional<ConstraintDef> ConstraintOf(sqlite3 *db, int64_t cid);
int ReleaseConstraint(Ctx &x, const ConstraintDef &k, bool keep);
int DropColumnChecks(Ctx &x, int64_t tabid, const std::string &col);
std::string ColumnUser(Ctx &x, int64_t tabid, const std::string &col, int colno);
// A trigger's stored text: its header, a blank, its action.
std::string TriggerText(sqlite3 *db, int64_t trigid);
int EnforceConstraint(Ctx &x, const ConstraintDef &k, const std::string &item, int violation);

} // namespace

// Index names of the constraints the server makes: " <tabid>_<n>".
int AddConstraint(Ctx &x, int64_t tabid, const std::string &table, const std::string &owner, const char *type,
                  const std::vector<int> &cols, std::string name, const std::string &checkText, bool makeIndex,
                  const std::string &refTable, bool cascade, const std::vector<std::string> &refCols)
{
    // One more than the largest constrid, or 1 in an empty table. The number also goes into the
    // generated names below.
    int64_t cid = IntOf(x.db, "SELECT coalesce(max(constrid), 0) + 1 FROM sysconstraints").value_or(1);
    std::string idx;
    // An unnamed constraint gets a letter for its type, the tabid and its number: a foreign key
    // with constrid 7 on table 101 becomes r101_7, a primary or unique key u101_7.
    if (name.empty())
        name = std::string(*type == 'R' ? "r" : *type == 'C' ? "c" : *type == 'N' ? "n" : "u") + std::to_string(tabid) +
               "_" + std::to_string(cid);
    // Names are compared over the whole database and not per table, which lets RunObjectMode find
    // a constraint by its name alone.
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
    // Tested before the index is built and before any row is written, so a second primary key
    // leaves nothing behind.
    if (*type == 'P' && IntOf(x.db, "SELECT 1 FROM sysconstraints WHERE tabid = ? AND constrtype = 'P'", {tabid}))
        return Code(x, kSecondPrimaryKey, name);
    if (*type == 'P' || *type == 'U' || *type == 'R') {
        // The leading blank marks an index made for a constraint. ForgetConstraint, ConstraintMode
        // and RunObjectMode rely on it to tell such an index from a user's own.
        idx = " " + std::to_string(tabid) + "_" + std::to_string(cid);
        bool unique = *type != 'R';
        // makeIndex is true when a constraint is added to an existing table and false when the
        // definition enforces it already. In the second case only the catalogue rows are written
        // here.
        if (makeIndex) {
            // Turns the column numbers into quoted names in key order, so the index has the same
            // column order as the parts recorded below.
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
            // SQLite checks the existing rows while it builds a unique index. Duplicates end the
            // call here, before this constraint has any catalogue row.
            if (int rc = ExecAll(x.db, std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " + QuoteSyscat(idx) + " ON " +
                                       QuoteSyscat(table) + " (" + cl + ")"))
                return SqliteError(x.c, rc, name);
        }
        std::string sql = "INSERT INTO sysindexes (idxname, owner, tabid, idxtype, clustered";
        std::string vals = " VALUES (?, ?, ?, ?, ' '";
        std::vector<Arg> args;
        // Four leading values and sixteen parts make twenty, the number of placeholders in the
        // statement.
        args.reserve(20);
        args.emplace_back(std::in_place_type<std::string>, idx);
        args.emplace_back(std::in_place_type<std::string>, owner);
        args.emplace_back(std::in_place_type<int64_t>, tabid);
        args.emplace_back(std::in_place_type<std::string>, unique ? "U" : "D");
        std::string keys;
        // All sixteen parts are written, with 0 for the unused ones. A key over columns 2 and 5
        // gives part1 = 2, part2 = 5, then zeros, and the key text "2 [1], 5 [1]".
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
    // Check and not-null constraints have no index and store NULL as idxname; readers either test
    // for that or turn it into an empty string.
    Run(x.db, "INSERT INTO sysconstraints VALUES (?, ?, ?, ?, ?, ?)",
        {cid, name, owner, tabid, std::string(type), idx.empty() ? Arg(nullptr) : Arg(idx)});
    // The rows go in key order, and ConstraintOf reads them back by rowid, so the order of a key's
    // columns survives without a column of its own.
    for (int c : cols) Run(x.db, "INSERT INTO syscoldepend VALUES (?, ?, ?)", {cid, tabid, int64_t(c)});
    // The condition is cut into pieces of 32 characters, the width of checktext. ConstraintOf
    // joins them again by seqno.
    if (!checkText.empty()) StorePieces(x.db, "INSERT INTO syschecks VALUES (?, 'T', ?, ?)", {cid}, checkText, 32, 0);
    Run(x.db, "INSERT INTO sysobjstate VALUES ('C', ?, ?, ?, 'E')", {owner, name, tabid});
    // a check added to a table is enforced from now on; a row that breaks it
    // refuses it (the check of a new table is in its definition already)
    if (*type == 'C' && makeIndex && !checkText.empty())
        if (auto k = ConstraintOf(x.db, cid)) return EnforceConstraint(x, *k, k->Item(), kCheckFails);
    if (*type == 'R') {
        // The parent key is stored as NULL when a table under creation refers to a key of its own
        // that is not declared yet. ConstraintOf reads that NULL as 0 and leaves the parent's
        // column list out.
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
    // The reported position counts from 1. An index past the last token points just behind the end
    // of the statement.
    auto syntax = [&](size_t k) { return SetStatus(kSyntax, 0, "", static_cast<int>(k < t.size() ? t[k].pos : x.stmt.size()) + 1); };
    std::string name, nameOwner;
    // CONSTRAINT [owner.]name, before the constraint (ANSI order) or after it
    auto readName = [&]() {
        ++i;
        return ReadName(t, i, name, nameOwner);
    };
    if (CatAt(t, i, "CONSTRAINT") && !readName()) return syntax(i);
    // REFERENCES without FOREIGN KEY is the column form of a foreign key. Both give R.
    const char *type = CatAt(t, i, "PRIMARY") ? "P" : (CatAt(t, i, "UNIQUE") || CatAt(t, i, "DISTINCT")) ? "U"
                     : CatAt(t, i, "CHECK") ? "C" : CatAt(t, i, "FOREIGN") ? "R" : CatAt(t, i, "REFERENCES") ? "R" : nullptr;
    if (!type) return syntax(i);
    // Moves over the words that name the type: two for PRIMARY KEY and FOREIGN KEY, one for
    // UNIQUE, DISTINCT and CHECK. REFERENCES is left in place because the foreign-key part below
    // reads it.
    if (CatAt(t, i, "PRIMARY") || CatAt(t, i, "FOREIGN")) i += 2;
    else if (!CatAt(t, i, "REFERENCES")) ++i;
    std::vector<int> cols;
    std::string check;
    if (*type == 'C') {
        if (!CatAt(t, i, "(")) return syntax(i);
        size_t c = Close(t, i);
        if (c >= t.size()) return syntax(c);
        // Keeps the condition as written, from the opening parenthesis to the closing one, so Item
        // can put CHECK in front of it without adding any.
        check = Raw(x.stmt, t, i, c + 1);
        i = c + 1;
        // A column's check records its column; a check at table level records none.
        // DropColumnChecks therefore also searches the text of a check.
        if (column > 0) cols.push_back(column);
    } else if (column > 0) {
        cols.push_back(column);
    } else {
        if (!CatAt(t, i, "(")) return syntax(i);
        size_t c = Close(t, i);
        if (c >= t.size()) return syntax(c);
        // Takes the identifiers between the parentheses and passes over the commas. An unknown
        // name ends the statement before anything of this constraint is stored.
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
        // The column list of the parent is optional. Left out, rcols stays empty and
        // ReferencedConstraint looks for the primary key.
        if (CatAt(t, i, "(")) {
            size_t c = Close(t, i);
            if (c >= t.size()) return syntax(c);
            for (size_t q = i + 1; q < c; ++q)
                if (t[q].kind == Token::Ident) rcols.push_back(Lower(t[q].text));
            i = c + 1;
        }
        if (CatAt(t, i, "ON") && CatAt(t, i + 1, "DELETE") && CatAt(t, i + 2, "CASCADE")) { cascade = true; i += 3; }
    }
    // The name may also follow the constraint, as in UNIQUE (a) CONSTRAINT u1. It has to be read
    // before AddConstraint, which makes up a name when it gets none.
    if (CatAt(t, i, "CONSTRAINT") && !readName()) return syntax(i);
    while (CatAt(t, i, "ENABLED") || CatAt(t, i, "DISABLED") || CatAt(t, i, "FILTERING") || CatAt(t, i, "WITH") ||
           CatAt(t, i, "WITHOUT") || CatAt(t, i, "ERROR"))
        ++i;
    return AddConstraint(x, tabid, table, nameOwner.empty() ? owner : Lower(nameOwner), type, cols, name, check,
                         makeIndex, rtable, cascade, rcols);
}

// Works through the clauses from left to right and carries each one out before it reads the next,
// so a later clause sees the columns and constraints that an earlier one left. Each branch moves i
// past its own clause. The longer forms (MODIFY NEXT, ADD CONSTRAINT, DROP CONSTRAINT) stand
// before plain ADD, MODIFY and DROP, which would otherwise take NEXT or CONSTRAINT for a column
// name.
int RunAlterTable(Ctx &x, Translation &tr)
{
    const auto &t = x.t;
    // Starts behind ALTER TABLE.
    size_t i = 2;
    std::string table, towner;
    if (!ReadName(t, i, table, towner)) return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : 0) + 1);
    auto tabid = TabidOf(x.db, table, "'T'");
    if (!tabid) return Code(x, kNoTable, table, kIsamNoRecord);
    std::string owner = towner.empty() ? x.c.user : Lower(towner);
    // Also stores the position in `tr`, besides setting the status.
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
            // R, P and T are the values of systables.locklevel. The clause changes that entry and
            // nothing else.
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
            // Bit 16 of flags marks a raw table. It is set or cleared by itself so that the other
            // bits stay, and coalesce makes a NULL count as 0.
            Run(x.db, raw ? "UPDATE systables SET flags = coalesce(flags, 0) | 16 WHERE tabid = ?"
                          : "UPDATE systables SET flags = coalesce(flags, 0) & ~16 WHERE tabid = ?", {*tabid});
            i += 4;
            continue;
        }
        if ((t[i].Is("MODIFY") && CatAt(t, i + 1, "NEXT")) || t[i].Is("NEXT")) {
            // Skips MODIFY NEXT SIZE (three words) or NEXT SIZE (two), leaving i at the number.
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
            // In parentheses several constraints may follow each other. Without them exactly one
            // is read, and the rest belongs to the outer loop.
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].Is(",")) { ++i; continue; }
                // Column 0 means a table constraint with its own column list. The last argument
                // asks for an index or a table rebuild, since the existing definition does not
                // hold the constraint yet.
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
                // Has to follow the release above, because ConstraintOf builds its description
                // from the rows deleted here. For a key that its own index enforces, this call is
                // also what drops that index.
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
                // Advances i over the type and leaves it at the first option of the column.
                if (ParseColumnType(t, i, c)) return syntax(i);
                std::string defType, defValue, before;
                bool primaryKey = false, uniqueKey = false;
                while (i < t.size() && !t[i].Is(",") && !t[i].Is(")")) {
                    if (t[i].Is("NOT") && CatAt(t, i + 1, "NULL")) { c.notNull = true; i += 2; }
                    else if (t[i].Is("DEFAULT") && i + 1 < t.size()) {
                        const Token &d = t[i + 1];
                        // The letters go to sysdefaults.type: U for USER, T for TODAY, C for
                        // CURRENT, N for NULL and L for a literal. Only a literal has a value
                        // stored beside it.
                        defType = d.Is("USER") ? "U" : d.Is("TODAY") ? "T" : d.Is("CURRENT") ? "C" : d.Is("NULL") ? "N" : "L";
                        if (defType == "L") {
                            // The text as written goes to the catalogue, while the converted form
                            // goes into the SQLite declaration. The conversion uses the
                            // connection's date format, so a date default is read as the user
                            // wrote it.
                            defValue = d.text;
                            std::string lit;
                            TranslateContext ctx;
                            ctx.dbdate = DateFormatOf(x.c);
                            if (ConvertLiteral(c, d.text, d.kind == Token::String, ctx, lit)) return syntax(i + 1);
                            c.defaultSql = lit;
                        }
                        i += 2;
                        // CURRENT may carry a qualifier such as YEAR TO SECOND. Its words are
                        // passed over up to a comma, a closing parenthesis or the NOT of NOT NULL.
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
                // ColumnNo gives 0 for an unknown column. ADD needs 0 and MODIFY needs a number,
                // so each is refused before the table is touched.
                int existing = ColumnNo(x.db, *tabid, c.name);
                if (add && existing) return Code(x, -328, c.name);
                if (!add && !existing) return Code(x, kNoColumn, c.name);
                int rc = 0;
                int colno = existing;
                if (add) {
                    // The new column is measured as a table of one column and added to the stored
                    // row size. The limit is tested before the ALTER, and the same sum is written
                    // back to systables after it.
                    TableDef added;
                    added.cols.push_back(c);
                    const int64_t rowsize = IntOf(x.db, "SELECT rowsize FROM systables WHERE tabid = ?", {*tabid}).value_or(0) +
                                            CatalogRowSize(added);
                    if (rowsize > kMaxRowSize) return Code(x, kRowTooLong, c.name);
                    std::string decl = QuoteSyscat(c.name) + " " + SqliteColumnDecl(c) + SqliteValueCheck(c);
                    if (!c.defaultSql.empty()) decl += " DEFAULT " + c.defaultSql;
                    // SQLite refuses to add a NOT NULL column unless it has a default other than
                    // NULL, because the existing rows would have no value for it. The clause is
                    // therefore written only together with a default.
                    if (c.notNull && !c.defaultSql.empty()) decl += " NOT NULL";
                    rc = ExecAll(x.db, "ALTER TABLE " + QuoteSyscat(table) + " ADD COLUMN " + decl);
                    if (rc) return SqliteError(x.c, rc, c.name);
                    // SQLite appends an added column, so its number is one above the largest.
                    // BEFORE moves it afterwards.
                    colno = static_cast<int>(IntOf(x.db, "SELECT coalesce(max(colno), 0) + 1 FROM syscolumns WHERE tabid = ?", {*tabid}).value_or(1));
                    rc = Run(x.db, "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax, extended_id)"
                                   " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)",
                             {c.name, *tabid, int64_t(colno), int64_t(CatalogColtype(c)),
                              int64_t(CatalogCollength(c)), int64_t(c.xid)});
                    Run(x.db, "UPDATE systables SET ncols = ncols + 1, rowsize = ? WHERE tabid = ?", {rowsize, *tabid});
                    if (!rc && !before.empty()) {
                        // in place before that column, in the stored rows as in the catalogue
                        int at = ColumnNo(x.db, *tabid, before);
                        if (!at) return Code(x, kNoColumn, before);
                        auto items = CatalogTableItems(x.db, table);
                        // Finds a column's item in the definition by name. It searches again on
                        // each call, which matters below, where erasing an item invalidates the
                        // iterators already held.
                        auto named = [&](const std::string &col) {
                            return std::find_if(items.begin(), items.end(),
                                                [&](const std::string &item) { return CatalogItemColumn(item) == col; });
                        };
                        auto added = named(c.name);
                        if (added == items.end()) return Code(x, kNoColumn, c.name);
                        std::string item = *added;
                        items.erase(added);
                        // The position is looked up after the erase, so it is right for the
                        // shortened list. The rebuild then puts the new column in front of
                        // `before` in the stored rows as well.
                        items.insert(named(before), item);
                        if (int brc = CatalogRebuildTable(x.db, table, items)) return SqliteError(x.c, brc, c.name);
                        // The catalogue follows the stored order. In a table that had four columns
                        // the new one is number 5; placed before column 2, it becomes 2 and the
                        // old 2, 3 and 4 become 3, 4 and 5.
                        MoveColumn(x.db, *tabid, colno, at);
                        // The default row written further down has to go under the column's final
                        // number.
                        colno = at;
                    }
                } else {
                    // as a server: the column's single-column constraints (and the foreign keys
                    // to them) go, the new definition brings its own
                    if (int mrc = DropColumnConstraints(x, *tabid, table, colno)) return mrc;
                    rc = Run(x.db, "UPDATE syscolumns SET coltype = ?, collength = ?, extended_id = ? WHERE tabid = ? AND colno = ?",
                             {int64_t(CatalogColtype(c)), int64_t(CatalogCollength(c)), int64_t(c.xid),
                              *tabid, int64_t(colno)});
                    // The counter moves to a new start only when that lies ahead. With a start of
                    // 1000, a next value of 57 becomes 1000 and a next value of 2000 stays.
                    if (IsSerialType(c.coltype) && c.serialStart > 1) {
                        // a counter beyond the type's largest value starts again at the new start
                        const int64_t largest = c.coltype == SQLSERIAL ? 2147483647LL : INT64_MAX;
                        Run(x.db, "UPDATE _vnt_serial SET next = CASE WHEN next > ?2 THEN ?1 ELSE max(next, ?1) END"
                                  " WHERE tabid = ?3", {c.serialStart, largest, *tabid});
                    }
                    // MODIFY replaces the whole definition, so a default that the new text does
                    // not repeat is gone. A repeated one is inserted again at the end of this
                    // loop.
                    Run(x.db, "DELETE FROM sysdefaults WHERE tabid = ? AND colno = ?", {*tabid, int64_t(colno)});
                    // Unlike ADD, this declaration can carry NOT NULL without a default, because
                    // the table is rebuilt and the rows are checked as they are copied.
                    std::string decl = QuoteSyscat(c.name) + " " + SqliteColumnDecl(c) + SqliteValueCheck(c);
                    if (c.notNull) decl += " NOT NULL";
                    if (!c.defaultSql.empty()) decl += " DEFAULT " + c.defaultSql;
                    // an omitted serial is 0 (the next value), as when the table was made
                    else if (IsSerialType(c.coltype)) decl += " DEFAULT 0";
                    auto items = CatalogTableItems(x.db, table);
                    // The column's own item becomes the new declaration. Table constraints over
                    // this column alone are cleared, in line with the catalogue rows that
                    // DropColumnConstraints removed.
                    for (auto &item : items) {
                        if (CatalogItemColumn(item) == c.name) item = decl;
                        else if (SingleColumnKey(item) == c.name) item.clear();
                    }
                    if (int mrc = CatalogRebuildTable(x.db, table, items)) {
                        // The low byte is the primary SQLite code. A not-null failure arrives as
                        // 1299, and 1299 & 0xff is 19, SQLITE_CONSTRAINT, so it is reported as a
                        // NULL in the column.
                        if ((mrc & 0xff) == SQLITE_CONSTRAINT) return Code(x, kNotNull, c.name);
                        return SqliteError(x.c, mrc, c.name);
                    }
                    // The rebuilt definition already enforces NOT NULL, so this adds catalogue
                    // rows only. The key after it passes true, because nothing but its new unique
                    // index enforces it.
                    if (!rc && c.notNull)
                        rc = AddConstraint(x, *tabid, table, owner, "N", {colno}, std::string(), std::string(), false);
                    if (!rc && (primaryKey || uniqueKey))
                        rc = AddConstraint(x, *tabid, table, owner, primaryKey ? "P" : "U", {colno}, std::string(),
                                           std::string(), true);
                    if (rc) return rc;
                }
                if (rc) return SqliteError(x.c, rc, c.name);
                // One row per default. The value is stored for a literal and is NULL for USER,
                // TODAY, CURRENT and NULL, where the type letter says it all.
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
        // DROP CONSTRAINT was taken by its own branch above, so the names here are columns. They
        // are dropped one by one, and each is looked up anew because the numbers shift after every
        // drop.
        if (t[i].Is("DROP")) {
            ++i;
            bool paren = CatAt(t, i, "(");
            if (paren) ++i;
            while (i < t.size() && !t[i].Is(")")) {
                if (t[i].Is(",")) { ++i; continue; }
                std::string col = Lower(t[i].text);
                int colno = ColumnNo(x.db, *tabid, col);
                if (!colno) return Code(x, kNoColumn, col);
                // Comes before any change, so a refused column leaves its constraints and triggers
                // as they were.
                if (std::string user = ColumnUser(x, *tabid, col, colno); !user.empty())
                    return Code(x, kOwnMessage, "Column (" + col + ") is used by " + user + ".");
                // SQLite refuses to drop a column that a CHECK still names, so the checks have to
                // leave the definition before the ALTER below.
                if (int rc = DropColumnChecks(x, *tabid, col)) return rc;
                // The table's triggers pass every column of a row to their action:
                // they are made again over the columns that stay.
                const auto triggers = Texts(x.db, "SELECT trigid FROM systriggers WHERE tabid = ? ORDER BY trigid", {*tabid});
                for (const auto &id : triggers) SplDropTrigger(x.c, std::atoll(id.c_str()));
                // The result is kept and not returned at once, because the triggers taken away
                // above have to be made again whether or not the column went.
                const int dropped = ExecAll(x.db, "ALTER TABLE " + QuoteSyscat(table) + " DROP COLUMN " + QuoteSyscat(col));
                if (!dropped) {
                    Run(x.db, "DELETE FROM syscolumns WHERE tabid = ? AND colno = ?", {*tabid, int64_t(colno)});
                    Run(x.db, "DELETE FROM sysdefaults WHERE tabid = ? AND colno = ?", {*tabid, int64_t(colno)});
                    // Columns behind the dropped one move down, as they did in the stored table:
                    // after dropping 3 of 5, 4 becomes 3 and 5 becomes 4. The rows of the column
                    // itself have to be deleted first, or column 4 would meet the old 3.
                    for (const char *tab : {"syscolumns", "sysdefaults", "syscolauth", "syscoldepend"})
                        Run(x.db, std::string("UPDATE ") + tab + " SET colno = colno - 1 WHERE tabid = ? AND colno > ?", {*tabid, int64_t(colno)});
                    // Index parts hold column numbers too, with a sign, so they need a renumbering
                    // of their own.
                    ShiftIndexParts(x.db, *tabid, colno);
                    Run(x.db, "UPDATE systables SET ncols = ncols - 1 WHERE tabid = ?", {*tabid});
                }
                // made again from their stored text, over the columns as they are now
                for (const auto &id : triggers) {
                    int errPos = 0;
                    // The text comes from systrigbody, so its rows must outlast SplDropTrigger. A
                    // trigger that cannot be made again is an error of the statement only when the
                    // drop worked; otherwise the failed drop is reported below.
                    if (int rc = SplCreateTrigger(x.c, std::atoll(id.c_str()), TriggerText(x.db, std::atoll(id.c_str())), errPos);
                        rc && !dropped)
                        return rc;
                }
                if (dropped) return SqliteError(x.c, dropped, col);
                ++i;
            }
            if (paren) {
                if (i >= t.size()) return syntax(i); // the list is not closed
                ++i;
            }
            continue;
        }
        // No branch knew the word. Clauses before it have already been carried out at this point.
        return syntax(i);
    }
    // Raised once per statement, however many clauses it had, and only when all of them succeeded.
    Run(x.db, "UPDATE systables SET version = version + 1 WHERE tabid = ?", {*tabid});
    return 0;
}

// Sets or clears the cluster mark in both index tables: "C" for TO CLUSTER and a blank for TO NOT
// CLUSTER. The rows of the table are not reordered. The owner found by the lookup goes into the
// updates, since two owners may have an index of the same name.
int RunAlterIndex(Ctx &x, Translation &)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    bool quoted = false;
    ReadName(t, i, name, owner, nullptr, nullptr, &quoted);
    const auto found = OwnedObject(x.db, "sysindexes", "tabid", "idxname", name, owner, quoted, x.c.user);
    if (!found) return Code(x, -319, name);
    if (!CatAt(t, i, "TO")) return SetStatus(kSyntax, 0, "", static_cast<int>(i < t.size() ? t[i].pos : x.stmt.size()) + 1);
    std::string cl = CatAt(t, i + 1, "NOT") ? " " : "C";
    Run(x.db, "UPDATE sysindexes SET clustered = ? WHERE idxname = ? AND rtrim(owner) = ?", {cl, name, found->second});
    Run(x.db, "UPDATE sysindices SET clustered = ? WHERE idxname = ? AND rtrim(owner) = ?", {cl, name, found->second});
    return 0;
}

// Each option updates its own column of syssequences as soon as it is read. A sequence is found
// through its systables row of type Q, and that tabid leads to its row here.
int RunAlterSequence(Ctx &x, Translation &)
{
    const auto &t = x.t;
    size_t i = 2;
    std::string name, owner;
    ReadName(t, i, name, owner);
    auto tabid = TabidOf(x.db, name, "'Q'");
    if (!tabid) return Code(x, kNoTable, name, kIsamNoRecord);
    while (i < t.size()) {
        // Reads a whole number with an optional minus sign, which is a token of its own. Gives
        // nothing at the end of the statement or when the token is not a whole number.
        auto num = [&](size_t k) -> std::optional<int64_t> {
            bool neg = CatAt(t, k, "-");
            if (neg) ++k;
            if (k >= t.size()) return std::nullopt;
            return WholeNumber(t[k], neg);
        };
        const char *col = nullptr;
        // Points behind the option's word and, where one is written, behind BY or WITH.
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
            // The entry in _vnt_seq is removed so that the sequence begins anew. The update after
            // the loop looks for exactly this missing entry.
            if (std::string(col) == "restart_val")
                Run(x.db, "DELETE FROM _vnt_seq WHERE seqid IN (SELECT seqid FROM syssequences WHERE tabid = ?)", {*tabid});
            // Steps over the number and its sign. For INCREMENT BY -5, k stands at the minus and i
            // moves two tokens on; for INCREMENT BY 5 it moves one.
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

// Lets SQLite rename the column first, which also rewrites its uses in the table's definition and
// indexes, and then follows in the catalogue. Index parts and constraints refer to the column by
// number and need no change.
int RunRenameColumn(Ctx &x, Translation &)
{
    const auto &t = x.t;
    size_t i = 2;
    // RENAME COLUMN [owner.]table.column TO new
    std::vector<std::string> parts;
    // Collects the names and passes over the dots. Strings count as well, so a quoted owner is
    // accepted: 'joe'.stock.qty gives three parts, of which the last two are table and column.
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
    // Refused here so that the user gets the server's code for a duplicate column and not SQLite's
    // message.
    if (ColumnNo(x.db, *tabid, to)) return Code(x, -328, to);
    if (int rc = ExecAll(x.db, "ALTER TABLE " + QuoteSyscat(table) + " RENAME COLUMN " + QuoteSyscat(col) + " TO " + QuoteSyscat(to))) return SqliteError(x.c, rc, col);
    Run(x.db, "UPDATE syscolumns SET colname = ? WHERE tabid = ? AND colno = ?", {to, *tabid, int64_t(colno)});
    // The serial counter is stored by column name and has to follow, or it would no longer belong
    // to any column.
    Run(x.db, "UPDATE _vnt_serial SET colname = ? WHERE tabid = ? AND colname = ?", {to, *tabid, col});
    return 0;
}

// ------------------------------------------------------------ object modes
// A disabled constraint, index or trigger is not enforced, kept or fired.
// SQLite cannot switch them off in place: a disabled index is dropped, the
// constraints of a table are rebuilt out of it, and what enabling makes again
// is kept in _vnt_objsql; enabling fails with -971 while rows break them.

namespace {

// Keeps the SQL that enabling needs, under its kind: "table" for a whole definition, "index" for a
// CREATE INDEX, "constraint" for one clause. The table is made on first use, and a second entry
// for the same kind and name replaces the first.
int KeepObjectSql(sqlite3 *db, const std::string &kind, const std::string &name, const std::string &sql)
{
    if (int rc = ExecAll(db, "CREATE TABLE IF NOT EXISTS _vnt_objsql (kind TEXT, name TEXT, sql TEXT, PRIMARY KEY (kind, name))"))
        return rc;
    return Run(db, "INSERT OR REPLACE INTO _vnt_objsql VALUES (?, ?, ?)", {kind, name, sql});
}

// Gives the kept SQL or nothing. A database in which no object was switched off lacks the table,
// which counts as nothing kept. Callers also use the result as a sign that an object has been
// switched off already.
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

// Writes the clause from the catalogue values. An empty result, as for a not-null constraint,
// means there is no table constraint to add, and EnforceConstraint then does nothing. A foreign
// key without parent columns leaves the list out, which SQLite reads as the parent's primary key.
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
    // One text carries three values, for instance "P101 u101_7". The first character is the type,
    // atoll reads 101 and stops at the blank, and the rest is the name.
    auto row = Texts(db, "SELECT constrtype || tabid || ' ' || constrname FROM sysconstraints WHERE constrid = ?", {cid});
    if (row.empty() || row[0].empty()) return std::nullopt;
    k.type = row[0][0];
    k.tabid = std::atoll(row[0].c_str() + 1);
    k.name = row[0].substr(row[0].find(' ') + 1);
    auto name = Texts(db, "SELECT " + CatalogStoredName("s") + " FROM systables s WHERE tabid = ?", {k.tabid});
    if (name.empty()) return std::nullopt;
    k.table = name[0];
    // Reads by rowid, the order in which AddConstraint inserted the rows, so a key over (b, a)
    // comes back as (b, a). Used for the constraint itself and for the parent key.
    auto columns = [&](int64_t id) {
        return Texts(db, "SELECT c.colname FROM syscoldepend d JOIN syscolumns c ON c.tabid = d.tabid AND c.colno = d.colno"
                         " WHERE d.constrid = ? ORDER BY d.rowid", {id});
    };
    k.cols = columns(cid);
    if (k.type == 'C')
        for (const auto &piece : Texts(db, "SELECT checktext FROM syschecks WHERE constrid = ? AND type = 'T' ORDER BY seqno", {cid}))
            k.check += piece;
    if (k.type == 'R') {
        // Again one text, such as "7 C stock": parent key 7, delete rule C, parent table stock.
        // The blank at index 1 puts the rule at 2 and the name at 4. A parent key stored as NULL
        // reads as 0, and the parent's columns are then left empty.
        auto ref = Texts(db, "SELECT coalesce(\"primary\", 0) || ' ' || delrule || ' ' || " + CatalogStoredName("t") +
                                 " FROM sysreferences r JOIN systables t ON t.tabid = r.ptabid WHERE r.constrid = ?",
                         {cid});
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
        // Each item comes back with the constraint taken out, or unchanged. Type, columns, parent
        // and condition identify it, since the name is not among the values passed.
        std::string without = CatalogItemWithoutConstraint(item, k.type, k.cols, k.parent, k.check);
        changed = changed || without != item;
        item = without;
    }
    // A key enforced by an index of its own is not part of the definition. The table is then not
    // rebuilt and nothing is kept; the index is the caller's concern.
    if (!changed) return 0;
    // The clause is kept before the rebuild, so the definition does not lose a constraint whose
    // way back could not be stored.
    if (keep)
        if (int rc = KeepObjectSql(x.db, "constraint", k.name, k.Item())) return SqliteError(x.c, rc, k.name);
    if (int rc = CatalogRebuildTable(x.db, k.table, items)) return SqliteError(x.c, rc, k.table);
    return 0;
}

// An index, view or trigger that uses the column, named as "index (name)" and
// so on; empty when none does. Such a column is not dropped: the dependant
// stays whole, and the message names it.
std::string ColumnUser(Ctx &x, int64_t tabid, const std::string &col, int colno)
{
    // One condition over all sixteen parts. abs() makes a descending part, stored as a negative
    // number, count as a use of the column.
    std::string parts;
    for (int p = 1; p <= 16; ++p)
        parts += std::string(parts.empty() ? "" : " OR ") + "abs(part" + std::to_string(p) + ") = " + std::to_string(colno);
    // Returns on the first row, so the message names the first index by name. Indexes made for
    // keys are in this table too, so a key column is refused in the same way.
    for (const auto &name : Texts(x.db, "SELECT idxname FROM sysindexes WHERE tabid = ? AND (" + parts + ") ORDER BY idxname", {tabid}))
        return "index (" + name + ")";
    // Compares whole identifiers in lower case. The column qty is not found inside qty_min or in a
    // string literal. Text that cannot be split into tokens counts as not naming it.
    auto names = [&](const std::string &text) {
        std::vector<Token> t;
        size_t err = 0;
        if (Tokenize(text, t, err) != 0) return false;
        for (const Token &tok : t)
            if (tok.kind == Token::Ident && Lower(tok.text) == col) return true;
        return false;
    };
    // the first object of a kind whose stored text names the column
    auto firstNaming = [&](const char *kind, const std::string &ids, const std::function<std::string(int64_t)> &text,
                           const char *name) -> std::string {
        for (const auto &id : Texts(x.db, ids, {tabid}))
            if (names(text(std::atoll(id.c_str()))))
                for (const auto &n : Texts(x.db, name, {std::atoll(id.c_str())})) return std::string(kind) + " (" + n + ")";
        return {};
    };
    // Joins the stored pieces of the view's text in order, so a name cut in two at the edge of a
    // piece is whole again before the search.
    auto viewText = [&](int64_t id) {
        std::string whole;
        for (const auto &piece : Texts(x.db, "SELECT viewtext FROM sysviews WHERE tabid = ? ORDER BY seqno", {id})) whole += piece;
        return whole;
    };
    // Views are found through sysdepend, where the table is the base and the view depends on it.
    // Triggers, further down, carry the table's tabid themselves.
    if (auto view = firstNaming("view", "SELECT DISTINCT dtabid FROM sysdepend WHERE btabid = ? AND dtype = 'V' ORDER BY dtabid",
                                viewText, "SELECT tabname FROM systables WHERE tabid = ?");
        !view.empty())
        return view;
    return firstNaming("trigger", "SELECT trigid FROM systriggers WHERE tabid = ? ORDER BY trigid",
                       [&](int64_t id) { return TriggerText(x.db, id); }, "SELECT trigname FROM systriggers WHERE trigid = ?");
}

// D is the header and A the action, read in that order. The blank added after each keeps the last
// word of the header apart from the first word of the action.
std::string TriggerText(sqlite3 *db, int64_t trigid)
{
    std::string text;
    for (const char *part : {"D", "A"}) {
        for (const auto &piece : Texts(db, "SELECT data FROM systrigbody WHERE trigid = ? AND datakey = ? ORDER BY seqno",
                                       {trigid, std::string(part)}))
            text += piece;
        text += ' ';
    }
    return text;
}

// A dropped column takes with it, as on a server, the check constraints that
// name it (over several columns too) and its NOT NULL constraint.
int DropColumnChecks(Ctx &x, int64_t tabid, const std::string &col)
{
    // The ids are read into a list first, so removing constraints inside the loop does not disturb
    // the query.
    for (const auto &id : Texts(x.db, "SELECT constrid FROM sysconstraints WHERE tabid = ? AND constrtype IN ('C', 'N')", {tabid})) {
        auto k = ConstraintOf(x.db, std::atoll(id.c_str()));
        if (!k) continue;
        bool names = std::find(k->cols.begin(), k->cols.end(), col) != k->cols.end();
        std::vector<Token> t;
        size_t err = 0;
        // A check at table level has no syscoldepend rows, so its columns are known from its text
        // alone. Tokens are compared, so a string literal with the same word does not count.
        if (!names && k->type == 'C' && Tokenize(k->check, t, err) == 0)
            for (const Token &tok : t) names = names || (tok.kind == Token::Ident && Lower(tok.text) == col);
        if (!names) continue;
        // Only a check has a clause of its own to take out. NOT NULL is part of the column's
        // declaration and goes when the column is dropped.
        if (k->type == 'C')
            if (int rc = ReleaseConstraint(x, *k, false)) return rc;
        ForgetConstraint(x.db, k->cid, tabid, k->name);
        // A check that was switched off has its clause in _vnt_objsql. It goes too, because the
        // clause names a column that is about to disappear.
        Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'constraint' AND name = ?", {k->name});
    }
    return 0;
}

// Adds a constraint to its table's SQLite definition; rows that break it
// give `violation` and change nothing.
int EnforceConstraint(Ctx &x, const ConstraintDef &k, const std::string &item, int violation)
{
    if (item.empty()) return 0;
    auto items = CatalogTableItems(x.db, k.table);
    // Added as the last item, behind the columns, where SQLite expects table constraints.
    items.push_back(item);
    // The rebuild copies the rows into the new definition, which is where a row that breaks the
    // constraint shows up. The low byte is compared because SQLite adds detail in the higher ones:
    // a failed check is 275, and 275 & 0xff is 19.
    if (int rc = CatalogRebuildTable(x.db, k.table, items))
        return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, violation, k.name) : SqliteError(x.c, rc, k.table);
    return 0;
}

// Deletes and inserts instead of updating, so an object that had no state row gets one and an
// object that had one keeps a single row.
void SetState(sqlite3 *db, const char *objtype, const std::string &owner, const std::string &name, int64_t tabid, bool on)
{
    Run(db, "DELETE FROM sysobjstate WHERE objtype = ? AND name = ? AND tabid = ?", {std::string(objtype), name, tabid});
    Run(db, "INSERT INTO sysobjstate VALUES (?, ?, ?, ?, ?)",
        {std::string(objtype), owner, name, tabid, std::string(on ? "E" : "D")});
}

// Only a state of D counts. An object in filtering mode, or one without a state row, is taken as
// enabled.
bool Disabled(sqlite3 *db, const char *objtype, const std::string &name, int64_t tabid)
{
    return IntOf(db, "SELECT 1 FROM sysobjstate WHERE objtype = ? AND name = ? AND tabid = ? AND state = 'D'",
               {std::string(objtype), name, tabid}).has_value();
}

// An index of its own (not a table's constraint) on or off.
int IndexMode(Ctx &x, const std::string &name, const std::string &owner, int64_t tabid, bool on)
{
    // Disabled is the opposite of on, so when the two differ the index is already in the wanted
    // state. Without this test, switching off twice would look for an index that is gone.
    if (Disabled(x.db, "I", name, tabid) != on) return 0;
    // SQLite may hold the index under another name than the catalogue, so the stored name is used
    // for the SQL and the catalogue name for the state row and messages.
    const std::string sqlname = CatalogIndexStorage(x.db, owner, name);
    if (!on) {
        // The CREATE INDEX text is taken from SQLite itself before the index is dropped, so
        // enabling makes the same index again.
        auto sql = Texts(x.db, "SELECT sql FROM main.sqlite_master WHERE type = 'index' AND name = ?", {sqlname});
        if (!sql.empty() && !sql[0].empty()) {
            if (int rc = KeepObjectSql(x.db, "index", sqlname, sql[0])) return SqliteError(x.c, rc, name);
            if (int rc = ExecAll(x.db, "DROP INDEX " + QuoteSyscat(sqlname))) return SqliteError(x.c, rc, name);
        }
    } else if (auto sql = KeptObjectSql(x.db, "index", sqlname)) {
        // Rows added while a unique index was off may hold duplicates. Building it then fails, and
        // the index stays disabled with its SQL still kept for another try.
        if (int rc = ExecAll(x.db, *sql)) return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, name) : SqliteError(x.c, rc, name);
        Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'index' AND name = ?", {sqlname});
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
        // If a definition is already kept, the table has been stripped before. Keeping it again
        // would replace the full definition with the stripped one, and the constraints could not
        // come back.
        if (!KeptObjectSql(x.db, "table", table)) {
            auto items = CatalogTableItems(x.db, table);
            if (int rc = KeepObjectSql(x.db, "table", table, "CREATE TABLE " + QuoteSyscat(table) + " (" + [&] {
                    std::string j;
                    for (const auto &item : items) j += (j.empty() ? "" : ", ") + item;
                    return j;
                }() + ")"))
                return SqliteError(x.c, rc, table);
            // Indexes are kept and dropped one by one before the rebuild. Those without SQL text,
            // which SQLite makes by itself for a key in the definition, cannot be dropped and go
            // when the definition loses the key.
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
        for (const auto &child : Texts(x.db, "SELECT DISTINCT " + CatalogStoredName("t") + " FROM sysreferences r JOIN sysconstraints k"
                                             " ON k.constrid = r.constrid JOIN systables t ON t.tabid = k.tabid"
                                             " WHERE r.ptabid = ?1 AND k.tabid <> ?1", {tabid})) {
            auto items = CatalogTableItems(x.db, child);
            // The same rule as for the table itself: a full definition kept earlier is not written
            // over.
            if (!KeptObjectSql(x.db, "table", child)) {
                std::string j;
                for (const auto &item : items) j += (j.empty() ? "" : ", ") + item;
                KeepObjectSql(x.db, "table", child, "CREATE TABLE " + QuoteSyscat(child) + " (" + j + ")");
            }
            // The child loses only its references to this table and keeps its other constraints.
            for (auto &item : items) item = CatalogItemWithoutReferences(item, table);
            if (int rc = CatalogRebuildTable(x.db, child, items)) return SqliteError(x.c, rc, child);
        }
        // Marks this table's constraints and the foreign keys of others that point to it. Enabling
        // below marks this table's own alone, so a child's foreign keys stay off until the child
        // is enabled itself.
        Run(x.db, "UPDATE sysobjstate SET state = 'D' WHERE objtype = 'C' AND (tabid = ?1 OR name IN (SELECT k.constrname"
                  " FROM sysreferences r JOIN sysconstraints k ON k.constrid = r.constrid WHERE r.ptabid = ?1))", {tabid});
        return 0;
    }
    // The full definition goes back first, and the rebuild checks the rows against it. If a row
    // breaks it, the kept text stays and the table remains as it was, so the user can correct the
    // rows and try again.
    if (auto sql = KeptObjectSql(x.db, "table", table)) {
        if (int rc = CatalogRebuildTable(x.db, table, CatalogItemsOf(*sql)))
            return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, table) : SqliteError(x.c, rc, table);
        Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'table' AND name = ?", {table});
    }
    // Runs after the rebuild, so the indexes are made on the table in its final form. Each kept
    // text is deleted once its index exists.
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
    // Written last, so the catalogue shows the constraints as enabled only after every one of them
    // was put back.
    Run(x.db, "UPDATE sysobjstate SET state = 'E' WHERE objtype = 'C' AND tabid = ?", {tabid});
    return 0;
}

// One constraint on or off. A primary or unique key takes the foreign keys
// of other tables that refer to it along when it goes off.
int ConstraintMode(Ctx &x, const ConstraintDef &k, char mode)
{
    // Both E and F enforce the constraint. The letter itself is stored at the end.
    const bool on = mode != 'D';
    auto idx = Texts(x.db, "SELECT coalesce(idxname, '') FROM sysconstraints WHERE constrid = ?", {k.cid});
    const std::string index = idx.empty() ? std::string() : idx[0];
    // The leading blank shows that AddConstraint made the index for this constraint. A user's
    // index is left alone.
    const bool ownIndex = !index.empty() && index[0] == ' ';
    if (!on) {
        // Comes before the key is touched. SQLite reports a foreign key mismatch when the parent
        // columns are no longer a primary or unique key, so enforced children would make changes
        // to the tables fail. Children that are already off are passed over.
        if (k.type == 'P' || k.type == 'U')
            for (const auto &child : Texts(x.db, "SELECT constrid FROM sysreferences WHERE \"primary\" = ?", {k.cid}))
                if (auto fk = ConstraintOf(x.db, std::atoll(child.c_str())); fk && !Disabled(x.db, "C", fk->name, fk->tabid)) {
                    if (int rc = ReleaseConstraint(x, *fk, true)) return rc;
                    Run(x.db, "UPDATE sysobjstate SET state = 'D' WHERE objtype = 'C' AND name = ? AND tabid = ?",
                        {fk->name, fk->tabid});
                }
        // A key added by ALTER TABLE is enforced by this index, and one from CREATE TABLE by the
        // definition. Both ways are handled, and the one that does not apply finds nothing to do.
        if (ownIndex) {
            auto sql = Texts(x.db, "SELECT sql FROM main.sqlite_master WHERE type = 'index' AND name = ?", {index});
            if (!sql.empty() && !sql[0].empty()) {
                if (int rc = KeepObjectSql(x.db, "index", index, sql[0])) return SqliteError(x.c, rc, index);
                if (int rc = ExecAll(x.db, "DROP INDEX " + QuoteSyscat(index))) return SqliteError(x.c, rc, index);
            }
        }
        if (int rc = ReleaseConstraint(x, k, true)) return rc;
    } else {
        // The index is made before the clause is put back. The foreign keys that went off along
        // with a key are not switched on here; they are enabled by their own name or through their
        // table.
        if (ownIndex)
            if (auto sql = KeptObjectSql(x.db, "index", index)) {
                if (int rc = ExecAll(x.db, *sql))
                    return (rc & 0xff) == SQLITE_CONSTRAINT ? Code(x, kIntegrityViolation, k.name) : SqliteError(x.c, rc, k.name);
                Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'index' AND name = ?", {index});
            }
        // The kept clause is deleted only after the rows have passed it, so a failed attempt can
        // be repeated.
        if (auto item = KeptObjectSql(x.db, "constraint", k.name)) {
            if (int rc = EnforceConstraint(x, k, *item, kIntegrityViolation)) return rc;
            Run(x.db, "DELETE FROM _vnt_objsql WHERE kind = 'constraint' AND name = ?", {k.name});
        }
    }
    Run(x.db, "UPDATE sysobjstate SET state = ? WHERE objtype = 'C' AND name = ? AND tabid = ?",
        {std::string(1, mode), k.name, k.tabid});
    return 0;
}

} // namespace

int RunObjectMode(Ctx &x, Translation &)
{
    const auto &t = x.t;
    auto syntax = [&](size_t k) { return SetStatus(kSyntax, 0, "", static_cast<int>(k < t.size() ? t[k].pos : x.stmt.size()) + 1); };
    bool constraints = false, indexes = false, triggers = false;
    size_t i = 1;
    // Reads a list such as CONSTRAINTS, INDEXES, TRIGGERS. A comma is taken only when another of
    // these words follows it.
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
    std::vector<std::pair<std::string, bool>> owners; // as written, quoted
    // With FOR the mode applies to all objects of the named kinds on one table. Otherwise a list
    // of object names follows.
    if (CatAt(t, i, "FOR")) {
        ++i;
        std::string owner;
        if (!ReadName(t, i, table, owner)) return syntax(i);
    } else {
        // Without a table there must be exactly one kind, since nothing in a list of names tells
        // which kind each one is.
        if (int(constraints) + int(indexes) + int(triggers) != 1) return syntax(i);
        while (i < t.size() && !t[i].Is("ENABLED") && !t[i].Is("DISABLED") && !t[i].Is("FILTERING")) {
            if (t[i].Is(",")) { ++i; continue; }
            std::string name, owner;
            bool quoted = false;
            if (!ReadName(t, i, name, owner, nullptr, nullptr, &quoted)) return syntax(i);
            names.push_back(name);
            owners.push_back({owner, quoted});
        }
        if (names.empty()) return syntax(i);
    }
    if (!CatAt(t, i, "ENABLED") && !CatAt(t, i, "DISABLED") && !CatAt(t, i, "FILTERING")) return syntax(i);
    // FILTERING counts as on. The difference between E and F is kept for constraints alone;
    // indexes and triggers store E.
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
                // The constraint is already on or off as wanted, so no table is rebuilt. The row
                // is still written because E may change to F or back.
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
        std::vector<std::tuple<std::string, std::string, int64_t>> list; // name, owner, tabid
        if (tabid) {
            // Names that start with a blank belong to constraints and follow the constraint's
            // mode, so they are left out. In a row such as "joe ix_a", the first blank separates
            // the trimmed owner from the name.
            for (const auto &row : Texts(x.db, "SELECT rtrim(owner) || ' ' || idxname FROM sysindexes WHERE tabid = ?"
                                               " AND substr(idxname, 1, 1) <> ' '", {*tabid})) {
                const size_t sp = row.find(' ');
                list.push_back({row.substr(sp + 1), row.substr(0, sp), *tabid});
            }
        } else {
            for (size_t n = 0; n < names.size(); ++n) {
                // Finds the index by name and by the owner as written or the current user. The
                // pair gives the tabid and the owner, both of which IndexMode needs.
                auto found = OwnedObject(x.db, "sysindexes", "tabid", "idxname", names[n], owners[n].first,
                                         owners[n].second, x.c.user);
                if (!found) return Code(x, -319, names[n]);
                list.push_back({names[n], found->second, found->first});
            }
        }
        for (const auto &[name, owner, id] : list)
            if (int rc = IndexMode(x, name, owner, id, on)) return rc;
    }
    if (triggers) {
        std::vector<std::pair<std::string, int64_t>> list;
        if (tabid) {
            for (const auto &name : Texts(x.db, "SELECT trigname FROM systriggers WHERE tabid = ?", {*tabid}))
                list.push_back({name, *tabid});
        } else {
            for (size_t n = 0; n < names.size(); ++n) {
                auto found = OwnedObject(x.db, "systriggers", "trigid", "trigname", names[n], owners[n].first,
                                         owners[n].second, x.c.user);
                auto id = found ? IntOf(x.db, "SELECT tabid FROM systriggers WHERE trigid = ?", {found->first}) : std::nullopt;
                if (!id) return Code(x, -634, names[n]);
                list.push_back({names[n], *id});
            }
        }
        // For a trigger the state row is all that changes here; neither its text nor the trigger
        // itself is dropped.
        for (const auto &[name, id] : list) SetState(x.db, "T", x.c.user, name, id, on);
        // Called once after all the states are written, so what follows works from the new ones.
        SplRoutinesChanged();
    }
    return 0;
}

// CREATE ROLE / DROP ROLE: a role is a sysusers row of type 'G'; who holds it
// is in sysroleauth (GRANT role, SET ROLE: ifx_syscat_objects.cpp).
int RunRole(Ctx &x, bool create)
{
    size_t i = 2;
    std::string name, owner;
    // the name also in quotes ('clerk', or "clerk" as GRANT takes its grantees)
    const bool quoted = i < x.t.size() && x.t[i].kind == Token::String;
    // A quoted name is taken without its quotes and is not passed through ReadName, so it can have
    // no owner in front.
    if (quoted) name = TrimQuotes(x.t[i++]);
    // The name must end the statement, so a further word is a syntax error at its position.
    if ((!quoted && !ReadName(x.t, i, name, owner)) || i != x.t.size())
        return SetStatus(kSyntax, 0, "", static_cast<int>(i < x.t.size() ? x.t[i].pos : x.stmt.size()) + 1);
    // Any sysusers row counts, whatever its type. A role can therefore not take the name of a user
    // who is entered there.
    const bool exists = IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ?", {name}).has_value();
    if (create) {
        if (exists) return Code(x, kRoleExists, name);
        if (int rc = Run(x.db, "INSERT INTO sysusers VALUES (?, 'G', 5, NULL, NULL)", {name})) return SqliteError(x.c, rc, name);
        return 0;
    }
    // Only a row of type G may be dropped here, so DROP ROLE with a user's name gives kNoRole and
    // leaves the user alone.
    if (!IntOf(x.db, "SELECT 1 FROM sysusers WHERE username = ? AND usertype = 'G'", {name})) return Code(x, kNoRole, name);
    Run(x.db, "DELETE FROM sysusers WHERE username = ? AND usertype = 'G'", {name});
    // Removes the role both as the one that is held and as a holder of other roles. The deletes
    // after it take away the rights that were granted to it.
    Run(x.db, "DELETE FROM sysroleauth WHERE rolename = ? OR grantee = ?", {name, name});
    Run(x.db, "DELETE FROM systabauth WHERE grantee = ?", {name});
    Run(x.db, "DELETE FROM syscolauth WHERE grantee = ?", {name});
    Run(x.db, "DELETE FROM sysprocauth WHERE grantee = ?", {name});
    // Only this connection's current role is cleared, and only when it is the one just dropped.
    if (x.c.role == name) x.c.role.clear();
    return 0;
}

// Prepares the SELECT to learn where each result column comes from, runs the translated statement,
// and then records the Informix types in _vnt_tempcols. SQLite's own table would keep no more than
// its reading of them, so a DATE or DECIMAL column could not be described as in its source.
int RunIntoTemp(Ctx &x, Translation &tr)
{
    if (CatalogTableExists(x.db, tr.object)) return Code(x, kTableExists, tr.object);
    std::vector<ColumnDef> cols;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(x.db, tr.object2.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK || !st) {
        // An empty SELECT prepares without an error but gives no statement, which is reported as a
        // syntax error. Finalizing a null statement does nothing.
        sqlite3_finalize(st);
        return rc != SQLITE_OK ? SqliteError(x.c, rc, tr.object) : Code(x, kSyntax, "");
    }
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        ColumnDef d;
        d.name = Lower(sqlite3_column_name(st, i));
        // -1 marks a column whose source is unknown, such as an expression. It stays that way
        // unless the source column is found below.
        d.coltype = -1;
        // SQLite gives the table and column behind a result column, and null for an expression
        // like a + 1, which then keeps the mark.
        const char *table = sqlite3_column_table_name(st, i);
        const char *origin = sqlite3_column_origin_name(st, i);
        if (table && origin)
            for (const auto &c : CatalogColumns(x.db, Lower(table)))
                if (c.name == Lower(origin)) {
                    // The whole description is copied from the source column, but the result's own
                    // name is put back, so SELECT qty AS amount is recorded as amount.
                    std::string keep = d.name;
                    d = c;
                    d.name = keep;
                    // A copy of a serial column holds plain numbers and does not count on by
                    // itself, so each serial type becomes the integer type of the same size.
                    if (d.coltype == SQLSERIAL) d.coltype = SQLINT;
                    if (d.coltype == SQLSERIAL8) d.coltype = SQLINT8;
                    if (d.coltype == SQLBIGSERIAL) d.coltype = SQLINFXBIGINT;
                }
        cols.push_back(d);
    }
    sqlite3_finalize(st);
    if (int rc2 = ExecAll(x.db, tr.sqlite)) return SqliteError(x.c, rc2, tr.object);
    // expression columns keep SQLite's reading; typed columns describe as their source
    if (std::none_of(cols.begin(), cols.end(), [](const ColumnDef &c) { return c.coltype >= 0; })) return 0;
    // The temporary table exists by now, so a failure here loses the type descriptions and not the
    // user's result.
    if (ExecAll(x.db, "CREATE TEMP TABLE IF NOT EXISTS _vnt_tempcols (tabname TEXT, colno INTEGER, colname TEXT,"
                      " coltype INTEGER, collength INTEGER, extended_id INTEGER)") != SQLITE_OK)
        return 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        ColumnDef d = cols[i];
        // As soon as one column is typed, all of them get a row, so that colno runs without gaps.
        // Columns of unknown source are recorded as LVARCHAR with a length of 2048.
        if (d.coltype < 0) { d.coltype = SQLLVARCHAR; d.collength = 2048; d.xid = XID_LVARCHAR; }
        // The not-null mark is a bit in the type number, as in syscolumns. colno starts at 1, so
        // the first column, at i = 0, is stored as 1.
        Run(x.db, "INSERT INTO temp._vnt_tempcols VALUES (?, ?, ?, ?, ?, ?)",
            {tr.object, int64_t(i + 1), d.name, int64_t(d.coltype | (d.notNull ? SQLNONULL : 0)),
             int64_t(CatalogCollength(d)), int64_t(d.xid)});
    }
    return 0;
}

} // namespace vntifx::syscat
