// Catalogue of a database: systables / syscolumns as real tables, kept up to
// date by the DDL the stand-in runs, plus its own bookkeeping tables
// (_vnt_dbinfo, _vnt_serial, _vnt_lo). The statement layer asks it for the
// Informix type of every table column; the translator reaches it through
// TranslateContext.
#pragma once

#include "ifx_translate.h"

#include <string>
#include <vector>

struct sqlite3;

namespace vntifx {

struct DbInfo;

constexpr int kFirstUserTabid = 100;

// Creates the catalogue of a new database (no-op when present).
int CatalogInit(sqlite3 *db, const DbInfo &info, const std::string &dbName);
// CREATE TABLE: the SQLite table, catalogue rows and serial triggers.
// In a MODE ANSI database (`ansi`) a name another owner's table, view, synonym
// or sequence holds is free for this owner; `t.storage` is set to the SQLite
// name the table gets then.
// Bytes a row of the table takes on disk (a large object: its descriptor).
int CatalogRowSize(const TableDef &t);
// A row may take at most this many bytes.
inline constexpr int kMaxRowSize = 32767;
int CatalogCreateTable(sqlite3 *db, TableDef &t, const std::string &owner, const std::string &dbName, bool ansi,
                       std::string &errArg);
// `name` and `from` are SQLite names (see CatalogStoredName).
int CatalogDropTable(sqlite3 *db, const std::string &name, std::string &errArg);
int CatalogRenameTable(sqlite3 *db, const std::string &from, const std::string &to, bool ansi, std::string &errArg);

// ---- SQLite names of tables. Two owners may each hold a table of one name in
// a MODE ANSI database: the table made while another owner's object held the
// name is kept in SQLite as "_vnt_t<tabid>" (listed in _vnt_tabname), every
// other table under its own name, so files made before stay as they are.
// Makes the list where a database lacks it.
int CatalogEnsureNameMap(sqlite3 *db);
// The SQL expression of the SQLite name of a systables row `alias`.
std::string CatalogStoredName(const std::string &alias);
// The SQLite name of the table `owner`.`name` where it differs from `name`,
// else empty. An owner not `exact` (written without quotes) matches in any case.
std::string CatalogStorageOf(sqlite3 *db, const std::string &owner, bool exact, const std::string &name);
// Whether `sqlname` is the SQLite name of such a table.
bool CatalogIsMappedName(sqlite3 *db, const std::string &sqlname);
// Views, synonyms and sequences share the tables' names and their way: the
// SQLite name (empty: the name itself) of a new object `owner`.`name` with
// systables id `tabid`; kTableExists where the owner holds the name (outside
// MODE ANSI: where anyone does).
int CatalogClaimName(sqlite3 *db, const std::string &name, const std::string &owner, bool ansi, int64_t tabid,
                     std::string &storage);
// Lists `storage` as the SQLite name of `tabid` (nothing for an empty one).
int CatalogMapName(sqlite3 *db, int64_t tabid, const std::string &storage);
// The catalogue's name of the object kept as `sqlname` (for messages).
std::string CatalogWrittenName(sqlite3 *db, const std::string &sqlname);
// The status of a statement whose names the translator replaced by SQLite
// names: its message names the object and its offset counts as written.
void CatalogStatusAsWritten(sqlite3 *db, const Translation &tr);
// Indexes of one name of two owners (MODE ANSI): the one made while another
// owner's held the name is kept as "_vnt_i<n>", listed in _vnt_idxname.
// The SQLite name of `owner`'s index `name`.
std::string CatalogIndexStorage(sqlite3 *db, const std::string &owner, const std::string &name);
// A free SQLite name for a new index of a name another owner holds; listed.
std::string CatalogMapIndex(sqlite3 *db, const std::string &owner, const std::string &name);
// Columns of a table (temporary tables first); empty when unknown.
std::vector<ColumnDef> CatalogColumns(sqlite3 *db, const std::string &table);
bool CatalogTableExists(sqlite3 *db, const std::string &table);
// Encoded length as syscolumns.collength holds it (a signed 16-bit value
// for the lengths that only fit unsigned, as the server keeps them).
int CatalogCollength(const ColumnDef &c);
// Type code as syscolumns.coltype holds it, with the not-null flag: LVARCHAR is
// the variable-length extended type (40) with extended id 1, as on a server.
int CatalogColtype(const ColumnDef &c);
// The column type of a syscolumns row (coltype with its flag, extended id).
void CatalogReadType(ColumnDef &c, int coltype, int xid);

// ---- table rebuilds (SQLite keeps a table's column order and constraints as
// created; what a server changes in place is done here by a rebuild).
// The column and constraint items of a table's SQLite definition, in order;
// empty when the table is not a permanent table.
std::vector<std::string> CatalogTableItems(sqlite3 *db, const std::string &table);
// The same for the text of a CREATE TABLE statement.
std::vector<std::string> CatalogItemsOf(const std::string &createSql);
// The column an item defines, lower case; empty for a table constraint.
std::string CatalogItemColumn(const std::string &item);
// An item without its REFERENCES clauses to `parent` (all of them when
// `parent` is empty); empty when the item is such a foreign key as a whole.
std::string CatalogItemWithoutReferences(const std::string &item, const std::string &parent);
// An item without one constraint: type 'P' the primary key or 'U' the unique
// key over `columns` (lower case, in order), 'R' the foreign key over
// `columns` that refers to `parent`, 'C' the check whose condition (with its
// parentheses, blanks aside) is `check`. A table constraint of that kind
// becomes empty, a column's clause goes; any other item stays as it is.
std::string CatalogItemWithoutConstraint(const std::string &item, char type, const std::vector<std::string> &columns,
                                        const std::string &parent, const std::string &check);
// An item without its column constraints (PRIMARY KEY, UNIQUE, CHECK,
// REFERENCES, NOT NULL); a table constraint becomes empty.
std::string CatalogItemWithoutConstraints(const std::string &item);
// Gives `table` the new items: the rows (with their rowids) of the columns
// both definitions have are copied, indexes and triggers made again, and the
// foreign keys of other tables keep pointing at it (nothing is deleted or
// cascaded on the way). Runs in a savepoint; 0, or an SQLite code after which
// nothing has changed (SQLITE_CONSTRAINT: the rows break the new constraints).
int CatalogRebuildTable(sqlite3 *db, const std::string &table, const std::vector<std::string> &items);

} // namespace vntifx
