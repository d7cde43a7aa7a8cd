/*
 * Keeps an Informix-style catalogue (systables, syscolumns) inside a SQLite database and changes
 * it together with the SQLite schema. Creating, dropping and renaming a table run in a savepoint,
 * so that the table, its catalogue rows, its serial counter and its name mapping appear or vanish
 * as one. Where a table's own name is taken by another owner, it lives under a generated SQLite
 * name, and the lookups here translate between the two. The second half splits stored CREATE TABLE
 * text into its items, cuts constraints out of them, and rebuilds a table from a changed list of
 * items while keeping its rows.
 */
#include "ifx_catalog.h"

#include "ifx_core.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>

namespace vntifx {

namespace {

// Quotes an identifier for SQL text and doubles embedded quotes, so that a name holding one cannot
// end the identifier early.
std::string Q(const std::string &ident)
{
    std::string out = "\"";
    for (char c : ident) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

// Runs one or more statements and keeps just the result code; the message is freed unread.
// sqlite3_exec stops at the first failing statement but leaves the earlier ones in effect, which
// is why multi-statement callers need a transaction or savepoint around it.
int CatalogExec(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc;
}

// Gets the type codes by running the type text through Tokenize and ParseColumnType. Their results
// are not looked at, so a type text added to the tables below must be one that parses.
ColumnDef Col(const char *name, const char *type)
{
    ColumnDef c;
    c.name = name;
    std::vector<Token> t;
    size_t err = 0;
    Tokenize(type, t, err);
    size_t i = 0;
    ParseColumnType(t, i, c);
    return c;
}

// The catalogue tables themselves, described in Informix types.
std::vector<TableDef> CatalogTables()
{
    TableDef systables;
    systables.name = "systables";
    systables.owner = "informix";
    systables.cols = {Col("tabname", "VARCHAR(128)"), Col("owner", "CHAR(32)"), Col("partnum", "INTEGER"),
                      Col("tabid", "SERIAL"), Col("rowsize", "SMALLINT"), Col("ncols", "SMALLINT"),
                      Col("nindexes", "SMALLINT"), Col("nrows", "FLOAT"), Col("created", "DATE"),
                      Col("version", "INTEGER"), Col("tabtype", "CHAR(1)"), Col("locklevel", "CHAR(1)"),
                      Col("npused", "FLOAT"), Col("fextsize", "INTEGER"), Col("nextsize", "INTEGER"),
                      Col("flags", "SMALLINT"), Col("site", "VARCHAR(128)"), Col("dbname", "VARCHAR(128)"),
                      Col("type_xid", "INTEGER"), Col("am_id", "INTEGER"), Col("pagesize", "INTEGER")};
    // Columns of servers from 9.00 (type_xid, am_id) and 10.00 (pagesize); rows
    // written without them get what a server writes for an ordinary table.
    for (auto &c : systables.cols)
        if (c.name == "type_xid" || c.name == "am_id") c.defaultSql = "0";
        else if (c.name == "pagesize") c.defaultSql = "2048";
    TableDef syscolumns;
    syscolumns.name = "syscolumns";
    syscolumns.owner = "informix";
    syscolumns.cols = {Col("colname", "VARCHAR(128)"), Col("tabid", "INTEGER"), Col("colno", "SMALLINT"),
                       Col("coltype", "SMALLINT"), Col("collength", "SMALLINT"), Col("colmin", "INTEGER"),
                       Col("colmax", "INTEGER"), Col("extended_id", "INTEGER")};
    // The order is significant: CatalogInit numbers the tables from 1 in this order, so systables
    // gets tabid 1 and syscolumns tabid 2.
    return {systables, syscolumns};
}

// Adds up the column widths in bytes. The result goes into systables.rowsize and is compared with
// kMaxRowSize before a table is created.
int RowSize(const TableDef &t)
{
    int size = 0;
    for (const auto &c : t.cols) {
        switch (c.coltype) {
        case SQLCHAR: case SQLNCHAR: size += c.collength; break;
        // The maximum length is in the low byte of collength, and one byte is added for the
        // length: VARCHAR(128) counts 129.
        case SQLVCHAR: case SQLNVCHAR: size += (c.collength & 0xFF) + 1; break;
        case SQLLVARCHAR: size += c.collength + 2; break;
        case SQLSMINT: size += 2; break;
        case SQLFLOAT: size += 8; break;
        // The precision is in the high byte and two digits share a byte: precision 16 gives (16 +
        // 3) / 2 + 1 = 10 with integer division.
        case SQLDECIMAL: case SQLMONEY: size += ((c.collength >> 8) + 3) / 2 + 1; break;
        case SQLINT8: case SQLSERIAL8: size += 10; break;
        case SQLINFXBIGINT: case SQLBIGSERIAL: size += 8; break;
        case SQLDTIME: case SQLINTERVAL: size += (TU_LEN(c.collength) + 3) / 2 + 1; break;
        case SQLBYTES: case SQLTEXT: size += 56; break;
        case SQLBOOL: size += 1; break;
        case SQLUDTFIXED: size += 72; break;
        // INTEGER, SERIAL and DATE end up here with four bytes, and so does a type that has no
        // case above.
        default: size += 4; break;
        }
    }
    return size;
}

// The mapping from catalogue names to SQLite names. A table is found by its tabid, an index by
// owner and name; sqlname is unique in both, so two objects cannot claim the same SQLite name. IF
// NOT EXISTS lets callers run this text before each insert into the maps.
constexpr const char *kNameMapSql =
    "CREATE TABLE IF NOT EXISTS main._vnt_tabname (tabid INTEGER PRIMARY KEY, sqlname TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS main._vnt_idxname (owner TEXT NOT NULL, idxname TEXT NOT NULL,"
    " sqlname TEXT NOT NULL UNIQUE, PRIMARY KEY (owner, idxname));";

// The owners of the objects of a name that share the table name space.
std::vector<std::string> NameOwners(sqlite3 *db, const std::string &name)
{
    // An empty list means that the name is free in the catalogue; a query that cannot be prepared
    // gives the same answer. The owner column is CHAR(32), hence the rtrim before owners are
    // compared.
    std::vector<std::string> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rtrim(owner) FROM systables WHERE tabname = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *o = sqlite3_column_text(st, 0);
            out.push_back(o ? reinterpret_cast<const char *>(o) : "");
        }
    }
    sqlite3_finalize(st);
    return out;
}

// One more than the highest tabid in use, but at least kFirstUserTabid. The number of a dropped
// table can come back if it was the highest, so the rows kept under a tabid must go with the
// table, as CatalogDropTable does.
int NextTabid(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    int id = kFirstUserTabid;
    // max() over an empty table still returns a row, holding NULL; the type check keeps that case
    // at kFirstUserTabid.
    if (sqlite3_prepare_v2(db, "SELECT max(tabid) FROM systables", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL)
        id = std::max(kFirstUserTabid, sqlite3_column_int(st, 0) + 1);
    sqlite3_finalize(st);
    return id;
}

int32_t Today()
{
    DtFields f = NowFields();
    return DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
}

// Registers the catalogue rows of a table (tabid given).
int InsertCatalogRows(sqlite3 *db, const TableDef &t, int tabid, const std::string &owner, const std::string &dbName)
{
    // The systables row is written first and stays if a column row fails afterwards, so the caller
    // must hold a transaction or savepoint and roll it back on an error.
    sqlite3_stmt *st = nullptr;
    const char *sql = "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, created,"
                      " version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname)"
                      " VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, 1, 'T', 'P', 0, 16, 16, 0, '', ?)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return SQLITE_ERROR;
    sqlite3_bind_text(st, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
    // A part number made up from the tabid, so it differs between tables: tabid 100 gives
    // 0x100064.
    sqlite3_bind_int(st, 3, 0x100000 + tabid);
    sqlite3_bind_int(st, 4, tabid);
    sqlite3_bind_int(st, 5, RowSize(t));
    sqlite3_bind_int(st, 6, static_cast<int>(t.cols.size()));
    sqlite3_bind_int(st, 7, Today());
    sqlite3_bind_text(st, 8, dbName.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return rc;
    if (sqlite3_prepare_v2(db, "INSERT INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax, extended_id)"
                               " VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)", -1, &st, nullptr) != SQLITE_OK)
        return SQLITE_ERROR;
    int colno = 0;
    for (const auto &c : t.cols) {
        // A stepped statement must be reset before it can be bound again. The reset keeps the old
        // bindings, so the loop binds all six parameters anew.
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, c.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, tabid);
        // Column numbers start at 1; CatalogColumns sorts by them to get the columns back in
        // declared order.
        sqlite3_bind_int(st, 3, ++colno);
        sqlite3_bind_int(st, 4, CatalogColtype(c));
        sqlite3_bind_int(st, 5, CatalogCollength(c));
        sqlite3_bind_int(st, 6, c.xid);
        rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) break;
    }
    sqlite3_finalize(st);
    // For a table without columns rc is still SQLITE_DONE from the systables insert, which counts
    // as success.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Builds the CREATE TABLE text, under the storage name if the table has one. Default expressions
// and constraints are pasted in as they are and must already be SQL that SQLite understands. A
// SERIAL NOT NULL column without a default ends in NOT NULL DEFAULT 0; the insert trigger made by
// CatalogCreateTable then replaces the 0.
std::string CreateSql(const TableDef &t)
{
    std::string sql = std::string("CREATE ") + (t.temp ? "TEMP " : "") + "TABLE " +
                      Q(t.storage.empty() ? t.name : t.storage) + " (";
    bool first = true;
    for (const auto &c : t.cols) {
        if (!first) sql += ", ";
        first = false;
        sql += Q(c.name) + " " + SqliteColumnDecl(c) + SqliteValueCheck(c);
        if (c.notNull) sql += " NOT NULL";
        if (!c.defaultSql.empty()) sql += " DEFAULT " + c.defaultSql;
        // an omitted serial is 0 (the next value), also in a NOT NULL column
        else if (IsSerialType(c.coltype)) sql += " DEFAULT 0";
        sql += c.constraintSql;
    }
    for (const auto &k : t.constraints)
        if (!k.empty()) sql += ", " + k;
    return sql + ")";
}

} // namespace

// Folds the length into a signed 16-bit value because syscolumns.collength is a SMALLINT: 40000 is
// stored as 40000 - 65536 = -25536. Readers undo this with & 0xFFFF, which gives 40000 again.
int CatalogCollength(const ColumnDef &c)
{
    int v = c.collength & 0xFFFF;
    return v > 32767 ? v - 65536 : v;
}

// LVARCHAR is stored as the general SQLUDTVAR code, so c.xid has to be stored next to it: without
// XID_LVARCHAR there, CatalogReadType cannot turn the code back into SQLLVARCHAR.
int CatalogColtype(const ColumnDef &c)
{
    int type = c.coltype == SQLLVARCHAR ? SQLUDTVAR : c.coltype;
    return type | (c.notNull ? SQLNONULL : 0);
}

// The reverse of CatalogColtype: splits the stored code into type and NOT NULL flag. It leaves
// collength alone; the callers fill that in themselves.
void CatalogReadType(ColumnDef &c, int coltype, int xid)
{
    c.coltype = coltype & SQLTYPE_MASK;
    c.notNull = (coltype & SQLNONULL) != 0;
    c.xid = xid;
    if (c.coltype == SQLUDTVAR && xid == XID_LVARCHAR) c.coltype = SQLLVARCHAR;
}

int CatalogInit(sqlite3 *db, const DbInfo &info, const std::string &dbName)
{
    // The presence of systables marks a database that is already set up. Nothing in it is brought
    // up to date here; the name maps of such a database are added by CatalogEnsureNameMap.
    if (CatalogTableExists(db, "systables")) return 0;
    // Must run with no transaction open: SQLite refuses a nested BEGIN, and the ROLLBACK that
    // follows the failure would end the caller's transaction.
    std::string sql = "BEGIN;"
                      "CREATE TABLE IF NOT EXISTS _vnt_dbinfo (key TEXT PRIMARY KEY, value TEXT);"
                      "CREATE TABLE IF NOT EXISTS _vnt_serial (tabid INTEGER PRIMARY KEY, colname TEXT, next INTEGER);"
                      "CREATE TABLE IF NOT EXISTS _vnt_lo (id INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER, data BLOB);";
    auto tables = CatalogTables();
    for (const auto &t : tables) sql += CreateSql(t) + ";";
    sql += "CREATE UNIQUE INDEX syscolumns_key ON syscolumns (tabid, colno);";
    sql += kNameMapSql;
    if (CatalogExec(db, sql) != SQLITE_OK) { CatalogExec(db, "ROLLBACK"); return SQLITE_ERROR; }
    // The catalogue describes itself: both tables get rows of their own, with the tabids below the
    // user range.
    int tabid = 1;
    for (const auto &t : tables)
        if (InsertCatalogRows(db, t, tabid++, "informix", dbName) != SQLITE_OK) { CatalogExec(db, "ROLLBACK"); return SQLITE_ERROR; }
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO _vnt_dbinfo (key, value) VALUES (?, ?)", -1, &st, nullptr);
    // The keys are literals and outlive the statement, so SQLITE_STATIC is enough. The values may
    // be temporaries that are gone after the call while still bound, so SQLite has to copy them.
    auto put = [&](const char *k, const std::string &v) {
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, k, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, v.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
    };
    put("logmode", std::to_string(info.logMode));
    put("owner", info.owner);
    put("created", info.created);
    put("locale", info.locale);
    put("dbspace", info.dbspace);
    sqlite3_finalize(st);
    return CatalogExec(db, "COMMIT") == SQLITE_OK ? 0 : SQLITE_ERROR;
}

// Tells whether SQLite itself knows the name, whatever the catalogue says. Views count in the main
// database but not in the temporary one. The comparison is exact in case, and a failed query
// counts as not found.
bool CatalogTableExists(sqlite3 *db, const std::string &table)
{
    sqlite3_stmt *st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1"
                               " UNION ALL SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

// Takes the SQLite name of the table, which for a mapped table is the generated one. An empty
// result means an unknown table or one without recorded columns, such as a table of SELECT ...
// INTO TEMP.
std::vector<ColumnDef> CatalogColumns(sqlite3 *db, const std::string &table)
{
    std::vector<ColumnDef> out;
    sqlite3_stmt *st = nullptr;
    // temporary tables shadow permanent ones of the same name
    const char *tempSql = "SELECT colname, coltype, collength, extended_id FROM temp._vnt_tempcols WHERE tabname = ? ORDER BY colno";
    // As long as no temporary table has been created on this connection, _vnt_tempcols is missing
    // and the prepare fails. That is expected: st stays null, sqlite3_finalize accepts null, and
    // the search goes on in syscolumns.
    if (sqlite3_prepare_v2(db, tempSql, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ColumnDef c;
            c.name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            CatalogReadType(c, sqlite3_column_int(st, 1), sqlite3_column_int(st, 3));
            // Undoes the signed folding of CatalogCollength.
            c.collength = sqlite3_column_int(st, 2) & 0xFFFF;
            out.push_back(c);
        }
    }
    sqlite3_finalize(st);
    if (!out.empty()) return out;
    const std::string sql = "SELECT c.colname, c.coltype, c.collength, c.extended_id FROM syscolumns c, systables t"
                            " WHERE " + CatalogStoredName("t") + " = ? AND c.tabid = t.tabid ORDER BY c.colno";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ColumnDef c;
            c.name = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            CatalogReadType(c, sqlite3_column_int(st, 1), sqlite3_column_int(st, 3));
            c.collength = sqlite3_column_int(st, 2) & 0xFFFF;
            out.push_back(c);
        }
    }
    sqlite3_finalize(st);
    return out;
}

// Adds the name maps to a database that was set up without them; queries built with
// CatalogStoredName cannot be prepared while main._vnt_tabname is missing. A database without a
// catalogue is left as it is and reported as OK.
int CatalogEnsureNameMap(sqlite3 *db)
{
    return CatalogTableExists(db, "systables") ? CatalogExec(db, kNameMapSql) : SQLITE_OK;
}

// Returns an SQL expression, not a name: the mapped SQLite name of a systables row, or its tabname
// if it has no mapping. The alias is pasted in unquoted and must be the one the surrounding query
// gives to systables. It must not be n, which the inner query uses itself.
std::string CatalogStoredName(const std::string &alias)
{
    return "coalesce((SELECT n.sqlname FROM main._vnt_tabname n WHERE n.tabid = " + alias + ".tabid), " + alias +
           ".tabname)";
}

// Returns the generated SQLite name of an owner's table. Empty means that the table has no mapping
// or does not exist, and the caller cannot tell which. With exact set the owner must match in
// case, otherwise case is ignored.
std::string CatalogStorageOf(sqlite3 *db, const std::string &owner, bool exact, const std::string &name)
{
    sqlite3_stmt *st = nullptr;
    std::string out;
    const char *sql = "SELECT n.sqlname FROM systables t JOIN main._vnt_tabname n ON n.tabid = t.tabid"
                      " WHERE t.tabname = ?1 AND (CASE WHEN ?3 THEN rtrim(t.owner) = ?2 ELSE lower(rtrim(t.owner)) = lower(?2) END)";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, exact ? 1 : 0);
        if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

// The prefix alone proves nothing, so the name must also be in the map. For other names the query
// is skipped and st stays null, which sqlite3_finalize accepts.
bool CatalogIsMappedName(sqlite3 *db, const std::string &sqlname)
{
    sqlite3_stmt *st = nullptr;
    bool found = false;
    if (sqlname.rfind("_vnt_t", 0) == 0 &&
        sqlite3_prepare_v2(db, "SELECT 1 FROM main._vnt_tabname WHERE sqlname = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, sqlname.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

// Decides under which SQLite name a new object can live, without writing anything; CatalogMapName
// records the choice. A free name leaves storage empty. If another owner holds the name in ANSI
// mode, tabid 105 gets _vnt_t105. If the same owner holds it, or the mode is not ANSI, the answer
// is kTableExists.
int CatalogClaimName(sqlite3 *db, const std::string &name, const std::string &owner, bool ansi, int64_t tabid,
                     std::string &storage)
{
    storage.clear();
    const auto owners = NameOwners(db, name);
    if (owners.empty()) return 0;
    if (!ansi || std::find(owners.begin(), owners.end(), owner) != owners.end()) return kTableExists;
    storage = "_vnt_t" + std::to_string(tabid);
    return 0;
}

int CatalogMapName(sqlite3 *db, int64_t tabid, const std::string &storage)
{
    // An empty storage name is the normal case of a table living under its own name; there is
    // nothing to record.
    if (storage.empty()) return SQLITE_OK;
    // The name is pasted between single quotes below, so one that contains a quote is refused.
    if (storage.find('\'') != std::string::npos) return SQLITE_ERROR;
    return CatalogExec(db, kNameMapSql + std::string("INSERT INTO main._vnt_tabname (tabid, sqlname) VALUES (") +
                               std::to_string(tabid) + ", '" + storage + "')");
}

// The way back from a generated SQLite name to the tabname. A name without the prefix, or one that
// is not in the map, is returned unchanged.
std::string CatalogWrittenName(sqlite3 *db, const std::string &sqlname)
{
    if (sqlname.rfind("_vnt_t", 0) != 0) return sqlname;
    sqlite3_stmt *st = nullptr;
    std::string out = sqlname;
    if (sqlite3_prepare_v2(db, "SELECT t.tabname FROM main._vnt_tabname n JOIN systables t ON t.tabid = n.tabid"
                               " WHERE n.sqlname = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, sqlname.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

// Rewrites the error state in the sqlca so that the user sees the table name and the offset of the
// statement as it was written, not of the translated text with the generated names. It changes the
// sqlca in place and must run after the error has been put there.
void CatalogStatusAsWritten(sqlite3 *db, const Translation &tr)
{
    if (!tr.storedNames) return;
    sqlca_s &ca = Sqlca();
    // strnlen bounds the read, as the field need not end in a zero byte when it is full.
    const std::string arg(ca.sqlerrm, strnlen(ca.sqlerrm, sizeof ca.sqlerrm));
    if (arg.rfind("_vnt_t", 0) == 0) {
        const std::string name = CatalogWrittenName(db, arg);
        std::memset(ca.sqlerrm, 0, sizeof ca.sqlerrm);
        // Copies at most one byte less than the field holds; together with the memset this leaves
        // a zero at the end even when a long name is cut.
        std::strncpy(ca.sqlerrm, name.c_str(), sizeof ca.sqlerrm - 1);
    }
    ca.sqlerrd[4] = WrittenOffset(tr, ca.sqlerrd[4]);
}

// Falls back to the given name if the index has no mapping, and also if the map table is missing.
// The owner has to match exactly.
std::string CatalogIndexStorage(sqlite3 *db, const std::string &owner, const std::string &name)
{
    sqlite3_stmt *st = nullptr;
    std::string out = name;
    if (sqlite3_prepare_v2(db, "SELECT sqlname FROM main._vnt_idxname WHERE owner = ? AND idxname = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, owner.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

// Reserves a generated SQLite name for an index and returns it; the index itself is not created
// here. An empty string means failure, including the case that this owner already has a mapping
// for the name, which the primary key refuses.
std::string CatalogMapIndex(sqlite3 *db, const std::string &owner, const std::string &name)
{
    if (CatalogExec(db, kNameMapSql) != SQLITE_OK) return std::string();
    std::string sqlname;
    // Takes the lowest free number: with _vnt_i1 and _vnt_i2 in use the result is _vnt_i3. Both
    // sqlite_master and the map are searched, because a name may be reserved in the map before its
    // index exists.
    for (int n = 1; sqlname.empty() && n < 1000000; ++n) {
        std::string candidate = "_vnt_i" + std::to_string(n);
        sqlite3_stmt *st = nullptr;
        // Starts as taken, so a query that cannot be prepared never passes a name off as free.
        bool taken = true;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM main.sqlite_master WHERE name = ?1"
                                   " UNION ALL SELECT 1 FROM main._vnt_idxname WHERE sqlname = ?1", -1, &st,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, candidate.c_str(), -1, SQLITE_TRANSIENT);
            taken = sqlite3_step(st) == SQLITE_ROW;
        }
        sqlite3_finalize(st);
        if (!taken) sqlname = candidate;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlname.empty() ||
        sqlite3_prepare_v2(db, "INSERT INTO main._vnt_idxname (owner, idxname, sqlname) VALUES (?, ?, ?)", -1, &st,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::string();
    }
    sqlite3_bind_text(st, 1, owner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, sqlname.c_str(), -1, SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok ? sqlname : std::string();
}

int CatalogRowSize(const TableDef &t)
{
    return RowSize(t);
}

// Creates the table and, unless it is temporary, its catalogue rows, name mapping and serial
// trigger. t.storage is an output: it is cleared first and set when the table needs a SQLite name
// of its own. errArg holds the table name, or the column name if a column is declared twice. The
// checks come before the savepoint, so their early returns have nothing to undo.
int CatalogCreateTable(sqlite3 *db, TableDef &t, const std::string &owner, const std::string &dbName, bool ansi,
                       std::string &errArg)
{
    errArg = t.name;
    t.storage.clear();
    if (t.cols.empty()) return kSyntax;
    if (RowSize(t) > kMaxRowSize) return kRowTooLong;
    if (!t.temp && ansi) {
        // names are unique per owner: another owner's object of the name leaves
        // it free, the table then gets a SQLite name of its own
        const auto owners = NameOwners(db, t.name);
        if (std::find(owners.begin(), owners.end(), owner) != owners.end()) return kTableExists;
        // Uses the tabid the table will get further down. Both calls of NextTabid agree because no
        // systables row is added between them.
        if (!owners.empty()) t.storage = "_vnt_t" + std::to_string(NextTabid(db));
        else if (CatalogTableExists(db, t.name)) return kTableExists;
    } else if (CatalogTableExists(db, t.name)) {
        return kTableExists;
    }
    const std::string sqlName = t.storage.empty() ? t.name : t.storage;
    // Compares each pair of columns once: for the columns a, b, a the match is found at positions
    // 0 and 2, and a is reported.
    for (size_t i = 0; i < t.cols.size(); ++i)
        for (size_t j = i + 1; j < t.cols.size(); ++j)
            if (t.cols[i].name == t.cols[j].name) { errArg = t.cols[j].name; return -246; }
    // A savepoint works inside a caller's transaction as well as without one, where BEGIN would
    // fail.
    if (CatalogExec(db, "SAVEPOINT vnt_ddl") != SQLITE_OK) return kSyntax;
    // ROLLBACK TO undoes the work but leaves the savepoint open; the RELEASE is needed to remove
    // it.
    auto fail = [&](int code) { CatalogExec(db, "ROLLBACK TO vnt_ddl; RELEASE vnt_ddl"); return code; };
    if (CatalogExec(db, CreateSql(t)) != SQLITE_OK) return fail(kSyntax);
    // A temporary table gets no systables row, no mapping and no serial trigger. Its columns are
    // noted in a table of the temp schema, which goes away with the connection just as the table
    // does.
    if (t.temp) {
        if (CatalogExec(db, "CREATE TEMP TABLE IF NOT EXISTS _vnt_tempcols (tabname TEXT, colno INTEGER, colname TEXT,"
                     " coltype INTEGER, collength INTEGER, extended_id INTEGER)") != SQLITE_OK)
            return fail(kSyntax);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO temp._vnt_tempcols VALUES (?, ?, ?, ?, ?, ?)", -1, &st, nullptr);
        int colno = 0;
        for (const auto &c : t.cols) {
            sqlite3_reset(st);
            sqlite3_bind_text(st, 1, t.name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 2, ++colno);
            sqlite3_bind_text(st, 3, c.name.c_str(), -1, SQLITE_TRANSIENT);
            // Keeps the LVARCHAR code as it is, unlike CatalogColtype; CatalogReadType passes it
            // through unchanged.
            sqlite3_bind_int(st, 4, c.coltype | (c.notNull ? SQLNONULL : 0));
            sqlite3_bind_int(st, 5, CatalogCollength(c));
            sqlite3_bind_int(st, 6, c.xid);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
        CatalogExec(db, "RELEASE vnt_ddl");
        return 0;
    }
    int tabid = NextTabid(db);
    if (InsertCatalogRows(db, t, tabid, owner, dbName) != SQLITE_OK) return fail(kSyntax);
    // Without this row the catalogue would look for the table in SQLite under its tabname, which
    // belongs to another owner's table.
    if (!t.storage.empty() && (CatalogExec(db, kNameMapSql) != SQLITE_OK ||
                               CatalogExec(db, "INSERT INTO main._vnt_tabname (tabid, sqlname) VALUES (" +
                                                   std::to_string(tabid) + ", " + Q(t.storage) + ")") != SQLITE_OK))
        return fail(kSyntax);
    for (const auto &c : t.cols) {
        if (!IsSerialType(c.coltype)) continue;
        std::string id = std::to_string(tabid);
        std::string col = Q(c.name);
        // The counter holds the next value to hand out and starts at 1 or higher. In the trigger
        // the row takes the value before the counter moves on, and NEW keeps the inserted value
        // throughout, so the conditions stay the same. With next at 5, inserting 0 stores 5 and
        // leaves 6; inserting 9 then raises it to max(6, 10) = 10; inserting 3 leaves it at 10.
        std::string sql = "INSERT OR REPLACE INTO _vnt_serial (tabid, colname, next) VALUES (" + id + ", " +
                          Q(c.name) + ", " + std::to_string(std::max<int64_t>(1, c.serialStart)) + ");";
        // 0 or NULL takes the next value; a larger explicit value moves the counter on
        sql += "CREATE TRIGGER " + Q("_vnt_serial_" + sqlName) + " AFTER INSERT ON " + Q(sqlName) + " BEGIN "
               "UPDATE _vnt_serial SET next = max(next, NEW." + col + " + 1) WHERE tabid = " + id +
               " AND NEW." + col + " > 0; "
               "SELECT ifx_note_serial(next) FROM _vnt_serial WHERE tabid = " + id + " AND coalesce(NEW." + col + ", 0) = 0; "
               "UPDATE " + Q(sqlName) + " SET " + col + " = (SELECT next FROM _vnt_serial WHERE tabid = " + id +
               ") WHERE rowid = NEW.rowid AND coalesce(NEW." + col + ", 0) = 0; "
               "UPDATE _vnt_serial SET next = next + 1 WHERE tabid = " + id + " AND coalesce(NEW." + col + ", 0) = 0; "
               "END;";
        // The trigger calls ifx_note_serial, so a connection that inserts into the table must have
        // that SQL function registered.
        if (CatalogExec(db, sql) != SQLITE_OK) return fail(kSyntax);
        break; // one serial column per table
    }
    CatalogExec(db, "RELEASE vnt_ddl");
    return 0;
}

// Takes the SQLite name, so a mapped table is dropped by its generated name. If a temporary table
// of the name exists, that one is dropped and the permanent table with its catalogue rows stays.
int CatalogDropTable(sqlite3 *db, const std::string &name, std::string &errArg)
{
    errArg = name;
    if (!CatalogTableExists(db, name)) return kNoTable;
    // The catalogue and the internal tables cannot be dropped. A generated _vnt_t name is let
    // through if the map knows it, since a user's table stands behind it.
    if (name == "systables" || name == "syscolumns" || (name.rfind("_vnt_", 0) == 0 && !CatalogIsMappedName(db, name)))
        return kNoPermission;
    if (CatalogExec(db, "SAVEPOINT vnt_ddl") != SQLITE_OK) return kSyntax;
    std::string q = "'" + name + "'";
    // Finds the tabid through the stored name: a search by tabname could also hit another owner's
    // table of the same name.
    const std::string ids = "(SELECT tabid FROM systables s WHERE " + CatalogStoredName("s") + " = " + q + ")";
    // The order of the deletes counts: the subquery reads systables and the name map, so rows that
    // depend on the tabid go first, then systables, and the map entry last. With the mapping gone
    // earlier, a name such as _vnt_t105 would no longer lead to its tabid.
    std::string sql = "DROP TABLE " + Q(name) + ";"
                      "DELETE FROM _vnt_serial WHERE tabid IN " + ids + ";"
                      "DELETE FROM syscolumns WHERE tabid IN " + ids + ";"
                      "DELETE FROM systables WHERE tabid IN " + ids + ";"
                      "DELETE FROM main._vnt_tabname WHERE sqlname = " + q + ";";
    bool temp = false;
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_temp_master WHERE name = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            temp = sqlite3_step(st) == SQLITE_ROW;
        }
        sqlite3_finalize(st);
    }
    if (temp) {
        // a table of SELECT ... INTO TEMP has no column rows
        sql = "DROP TABLE temp." + Q(name) + ";";
        // _vnt_tempcols may not exist yet, and a DELETE on a missing table would make the whole
        // drop fail.
        if (CatalogTableExists(db, "_vnt_tempcols")) sql += "DELETE FROM temp._vnt_tempcols WHERE tabname = " + q + ";";
    }
    // The name sits unescaped in the quoted literal q, so a name with a single quote is turned
    // away before the SQL is run.
    if (name.find('\'') != std::string::npos || CatalogExec(db, sql) != SQLITE_OK) {
        CatalogExec(db, "ROLLBACK TO vnt_ddl; RELEASE vnt_ddl");
        return kNoPermission;
    }
    // the SQLite names of the table's indexes went with it
    CatalogExec(db, "DELETE FROM main._vnt_idxname WHERE sqlname NOT IN"
                    " (SELECT name FROM main.sqlite_master WHERE type = 'index')");
    CatalogExec(db, "RELEASE vnt_ddl");
    return 0;
}

// Here from is the SQLite name while to is the name as the user writes it. What has to change
// follows from that: the SQLite table, the tabname in systables, the name map and the serial
// trigger are handled one by one, inside one savepoint.
int CatalogRenameTable(sqlite3 *db, const std::string &from, const std::string &to, bool ansi, std::string &errArg)
{
    errArg = from;
    if (!CatalogTableExists(db, from)) return kNoTable;
    // Stays 0 if no systables row of type T belongs to the name, as for a temporary table. The
    // catalogue update is then skipped and just the SQLite table is renamed.
    int64_t tabid = 0;
    std::string owner;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT s.tabid, rtrim(s.owner) FROM systables s WHERE " + CatalogStoredName("s") +
                                " = ? AND s.tabtype = 'T'").c_str(),
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, from.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            tabid = sqlite3_column_int64(st, 0);
            const unsigned char *o = sqlite3_column_text(st, 1);
            owner = o ? reinterpret_cast<const char *>(o) : "";
        }
    }
    sqlite3_finalize(st);
    st = nullptr;
    const bool mapped = CatalogIsMappedName(db, from);
    errArg = to;
    // the SQLite name afterwards: a table that has one of its own keeps it; one
    // whose new name another owner holds (MODE ANSI) gets one
    std::string target = mapped ? from : to;
    const auto owners = NameOwners(db, to);
    // In ANSI mode a name is refused if the same owner has it already. If another owner has it, an
    // unmapped table with tabid 105 moves to _vnt_t105 and a mapped one keeps its SQLite name. In
    // the other modes a name known to the catalogue is refused whoever owns it.
    if (ansi && tabid) {
        if (std::find(owners.begin(), owners.end(), owner) != owners.end()) return kTableExists;
        if (!mapped && !owners.empty()) target = "_vnt_t" + std::to_string(tabid);
        else if (!mapped && CatalogTableExists(db, to)) return kTableExists;
    } else if (!owners.empty() || (!mapped && CatalogTableExists(db, to))) {
        return kTableExists;
    }
    if (CatalogExec(db, "SAVEPOINT vnt_ddl") != SQLITE_OK) return kSyntax;
    // A mapped table has target equal to from: SQLite has nothing to rename, and the new name
    // appears in systables alone.
    int rc = target == from ? SQLITE_OK : CatalogExec(db, "ALTER TABLE " + Q(from) + " RENAME TO " + Q(target));
    if (rc == SQLITE_OK && tabid &&
        sqlite3_prepare_v2(db, "UPDATE systables SET tabname = ? WHERE tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, to.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, tabid);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(st);
    st = nullptr;
    // Reached when the table has just moved to a generated name; from here on the map must lead
    // from its tabid to that name.
    if (rc == SQLITE_OK && !mapped && target != to)
        rc = CatalogExec(db, kNameMapSql + std::string("INSERT INTO main._vnt_tabname (tabid, sqlname) VALUES (") +
                                 std::to_string(tabid) + ", " + Q(target) + ")");
    // The serial trigger is named after the table: it goes with the new name, so
    // that a table of the old name can have one of its own.
    std::string trigger;
    // Read after the ALTER TABLE on purpose: SQLite has by then put the new table name into the
    // trigger's text, but the trigger's own name is still the old one.
    if (rc == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT sql FROM main.sqlite_master WHERE type = 'trigger' AND name = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        const std::string old = "_vnt_serial_" + from;
        sqlite3_bind_text(st, 1, old.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            trigger = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (rc == SQLITE_OK && !trigger.empty() && target != from) {
        const std::string oldName = Q("_vnt_serial_" + from), newName = Q("_vnt_serial_" + target);
        // The first match is the trigger's own name, as it stands ahead of the body. If the quoted
        // name is not found, the rename fails and is rolled back as a whole.
        const size_t at = trigger.find(oldName);
        if (at == std::string::npos) {
            rc = SQLITE_ERROR;
        } else {
            trigger.replace(at, oldName.size(), newName);
            rc = CatalogExec(db, "DROP TRIGGER " + oldName + ";" + trigger);
        }
    }
    if (rc != SQLITE_OK) {
        CatalogExec(db, "ROLLBACK TO vnt_ddl; RELEASE vnt_ddl");
        return kNoPermission;
    }
    CatalogExec(db, "RELEASE vnt_ddl");
    return 0;
}

// ------------------------------------------------------------ rebuilds

namespace {

// The cast is needed because isalnum is undefined for negative char values, which bytes above 127
// can have.
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Offset past a quoted part starting at i (', ", ` or [).
size_t SkipQuoted(const std::string &s, size_t i)
{
    // s[i] must be the opening character. A doubled closing quote belongs to the text, so 'it''s'
    // is passed as one part; a closing bracket ends its part at once. An unterminated part reaches
    // to the end of the string.
    char close = s[i] == '[' ? ']' : s[i];
    for (++i; i < s.size(); ++i) {
        if (s[i] != close) continue;
        if (close != ']' && i + 1 < s.size() && s[i + 1] == close) { ++i; continue; }
        return i + 1;
    }
    return s.size();
}

std::string TrimItem(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Ignores case and wants a whole word: CHECK(a > 0) starts with CHECK, but checked INTEGER does
// not.
bool StartsWithWord(const std::string &item, const char *word)
{
    size_t n = std::strlen(word);
    if (item.size() < n || sqlite3_strnicmp(item.c_str(), word, static_cast<int>(n)) != 0) return false;
    return item.size() == n || !IdentChar(item[n]);
}

// Looks in the main database and at tables alone: temporary tables and views give no value.
std::optional<std::string> TableSql(sqlite3 *db, const std::string &table)
{
    sqlite3_stmt *st = nullptr;
    std::optional<std::string> out;
    if (sqlite3_prepare_v2(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

// Empty items are left out. This is how a removed table constraint disappears: a INT, an empty
// item and b INT become a INT, b INT.
std::string Joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const auto &item : items) {
        if (item.empty()) continue;
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

// Tokens of an item with their offsets; clauses are cut out by offsets.
std::vector<Token> ItemTokens(const std::string &item)
{
    std::vector<Token> t;
    size_t err = 0;
    // Text that cannot be tokenized gives no tokens, so searches for a clause in it find nothing
    // to cut.
    if (Tokenize(item, t, err) != 0) t.clear();
    return t;
}

// The token after the parenthesised part that opens at t[i].
size_t PastParens(const std::vector<Token> &t, size_t i)
{
    // t[i] must be the opening parenthesis; the loop body runs before the first test so that it
    // gets counted. For ( a ( b ) ) c, starting at index 0, the result is 6, the index of c.
    // Without a closing parenthesis it is t.size().
    int depth = 0;
    do {
        if (t[i].Is("(")) ++depth;
        if (t[i].Is(")")) --depth;
        ++i;
    } while (i < t.size() && depth > 0);
    return i;
}

// End (token index) of a REFERENCES clause starting at t[i].
size_t ReferencesEnd(const std::vector<Token> &t, size_t i)
{
    // Traced for REFERENCES p (id) ON DELETE SET NULL NOT NULL: the name takes index 1, the column
    // list ends before 5, ON DELETE leads to 7, and SET NULL to 9. So the NOT NULL that follows is
    // not part of the clause and survives a cut.
    ++i;
    // [owner.]table
    if (i < t.size() && t[i].kind != Token::Punct) ++i;
    if (i + 1 < t.size() && t[i].Is(".")) i += 2;
    if (i < t.size() && t[i].Is("(")) i = PastParens(t, i);
    // Loops because ON DELETE and ON UPDATE may both be present, in either order.
    while (i + 2 < t.size() + 1 && i < t.size() && t[i].Is("ON") && i + 1 < t.size() &&
           (t[i + 1].Is("DELETE") || t[i + 1].Is("UPDATE"))) {
        i += 2;
        // SET and NO begin two-word actions such as SET NULL and NO ACTION; the other actions are
        // a single word.
        if (i < t.size() && (t[i].Is("SET") || t[i].Is("NO"))) ++i;
        if (i < t.size()) ++i; // CASCADE, RESTRICT, NULL, DEFAULT, ACTION
    }
    return i;
}

// The table name after REFERENCES in lower case, without the owner: joe.Orders gives orders. Names
// compared with it must be lower case too. Empty if nothing follows the keyword.
std::string ReferencedName(const std::vector<Token> &t, size_t i)
{
    ++i;
    if (i >= t.size()) return std::string();
    std::string name = t[i].text;
    if (i + 2 < t.size() && t[i + 1].Is(".")) name = t[i + 2].text;
    return Lower(name);
}

// Removes byte ranges, each from its start up to but not including its end. They must be in
// ascending order and must not overlap, or a - from would wrap around. Cutting 6 to 12 out of a
// INT UNIQUE leaves a INT.
std::string Cut(const std::string &item, const std::vector<std::pair<size_t, size_t>> &spans)
{
    std::string out;
    size_t from = 0;
    for (const auto &[a, b] : spans) {
        out += item.substr(from, a - from);
        from = b;
    }
    return TrimItem(out + item.substr(from));
}

} // namespace

// Empty for a table that is not in the main database, which CatalogRebuildTable treats as an
// error.
std::vector<std::string> CatalogTableItems(sqlite3 *db, const std::string &table)
{
    auto sql = TableSql(db, table);
    return sql ? CatalogItemsOf(*sql) : std::vector<std::string>();
}

// Splits the text between the outer parentheses at its top-level commas: (a INT, b DECIMAL(8,2))
// gives a INT and b DECIMAL(8,2), because the inner comma is at depth 1.
std::vector<std::string> CatalogItemsOf(const std::string &s)
{
    std::vector<std::string> items;
    // Looks for the first parenthesis outside quotes, as a quoted table name may contain one.
    size_t i = 0;
    while (i < s.size() && s[i] != '(') i = (s[i] == '"' || s[i] == '`' || s[i] == '[' || s[i] == '\'') ? SkipQuoted(s, i) : i + 1;
    if (i >= s.size()) return items;
    int depth = 0;
    size_t start = i + 1;
    for (++i; i < s.size(); ) {
        char c = s[i];
        // Quoted parts are jumped over whole, so commas and parentheses in a default string or a
        // name do not split the item.
        if (c == '"' || c == '\'' || c == '`' || c == '[') { i = SkipQuoted(s, i); continue; }
        if (c == '(') ++depth;
        else if (c == ')') {
            if (depth == 0) { items.push_back(TrimItem(s.substr(start, i - start))); break; }
            --depth;
        } else if (c == ',' && depth == 0) {
            items.push_back(TrimItem(s.substr(start, i - start)));
            start = i + 1;
        }
        ++i;
    }
    return items;
}

// The column name in lower case, or an empty string for a table constraint; callers use the empty
// result to tell the two kinds of item apart. A column named like a keyword is recognised when it
// is quoted, since the item then starts with the quote and not with the word.
std::string CatalogItemColumn(const std::string &item)
{
    for (const char *word : {"PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "CONSTRAINT"})
        if (StartsWithWord(item, word)) return std::string();
    if (item.empty()) return std::string();
    std::string name;
    if (item[0] == '"') {
        for (size_t i = 1; i < item.size(); ++i) {
            if (item[i] == '"') {
                if (i + 1 < item.size() && item[i + 1] == '"') { name += '"'; ++i; continue; }
                break;
            }
            name += item[i];
        }
    } else {
        for (char c : item) {
            if (!IdentChar(c)) break;
            name += c;
        }
    }
    return Lower(name);
}

// Removes the foreign keys that lead to parent, or to whatever table if parent is empty. For a
// column just the clause goes: a INTEGER REFERENCES p (id) NOT NULL becomes a INTEGER NOT NULL.
// parent must be in lower case.
std::string CatalogItemWithoutReferences(const std::string &item, const std::string &parent)
{
    auto t = ItemTokens(item);
    const bool column = !CatalogItemColumn(item).empty();
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!t[i].Is("REFERENCES")) continue;
        if (!parent.empty() && ReferencedName(t, i) != parent) continue;
        if (!column) return std::string(); // a FOREIGN KEY table constraint as a whole
        size_t end = ReferencesEnd(t, i);
        // A range reaches up to the start of the next token, so the blanks behind the clause go
        // with it.
        spans.push_back({t[i].pos, end < t.size() ? t[end].pos : item.size()});
        // Set one short of the end because the loop adds one.
        i = end - 1;
    }
    return Cut(item, spans);
}

// Removes one constraint, where type is P for a primary key, U for UNIQUE, C for CHECK and R for a
// foreign key. The result is the item itself if nothing matches, the item without the clause for a
// column, and an empty string for a matching table constraint. Names in columns must be lower case
// and in the constraint's order.
std::string CatalogItemWithoutConstraint(const std::string &item, char type, const std::vector<std::string> &columns,
                                        const std::string &parent, const std::string &check)
{
    auto t = ItemTokens(item);
    // Makes CHECK texts comparable by dropping blanks and case: ( Qty > 0 ) becomes (qty>0). The
    // parentheses are part of the compared text, so check must be passed with them.
    auto norm = [](const std::string &text) {
        std::string out;
        for (char c : text)
            if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    auto closing = [&](size_t i) { return PastParens(t, i); };
    auto raw = [&](size_t a, size_t b) { return item.substr(t[a].pos, (b < t.size() ? t[b].pos : item.size()) - t[a].pos); };
    const std::string column = CatalogItemColumn(item);
    if (!column.empty()) {
        if (type == 'R') return columns.size() == 1 && columns[0] == column ? CatalogItemWithoutReferences(item, parent) : item;
        // A key written at the column covers this column alone, so a list of several columns can
        // only mean a table constraint.
        if ((type == 'P' || type == 'U') && !(columns.size() == 1 && columns[0] == column)) return item;
        // Starts at 1, as token 0 is the column's name and could read like a keyword.
        for (size_t i = 1; i < t.size(); ++i) {
            size_t end = i;
            if (type == 'P' && t[i].Is("PRIMARY") && i + 1 < t.size() && t[i + 1].Is("KEY")) {
                end = i + 2;
                while (end < t.size() && (t[end].Is("ASC") || t[end].Is("DESC") || t[end].Is("AUTOINCREMENT"))) ++end;
            } else if (type == 'U' && t[i].Is("UNIQUE")) {
                end = i + 1;
            } else if (type == 'C' && t[i].Is("CHECK") && i + 1 < t.size() && t[i + 1].Is("(")) {
                end = closing(i + 1);
                if (norm(raw(i + 1, end)) != norm(check)) {
                    // A column can have several CHECK clauses. One with another condition is
                    // skipped as a whole, so that words inside it are not taken for clauses.
                    i = end - 1;
                    continue;
                }
            } else {
                continue;
            }
            return Cut(item, {{t[i].pos, end < t.size() ? t[end].pos : item.size()}});
        }
        return item;
    }
    size_t i = 0;
    // Steps over CONSTRAINT and its name to reach the keyword of a named constraint.
    if (i < t.size() && t[i].Is("CONSTRAINT")) i += 2;
    // Reads the column names of a list whose opening parenthesis is t[k], and sets after to the
    // token behind the closing one. Sort words are dropped: (a, b DESC) gives a and b.
    auto list = [&](size_t k, size_t &after) {
        std::vector<std::string> own;
        for (++k; k < t.size() && !t[k].Is(")"); ++k)
            if (!t[k].Is(",") && !t[k].Is("ASC") && !t[k].Is("DESC")) own.push_back(Lower(t[k].text));
        after = k + 1;
        return own;
    };
    size_t after = 0;
    if (type == 'P' && i + 2 < t.size() && t[i].Is("PRIMARY") && t[i + 1].Is("KEY") && t[i + 2].Is("("))
        return list(i + 2, after) == columns ? std::string() : item;
    if (type == 'U' && i + 1 < t.size() && t[i].Is("UNIQUE") && t[i + 1].Is("("))
        return list(i + 1, after) == columns ? std::string() : item;
    if (type == 'C' && i + 1 < t.size() && t[i].Is("CHECK") && t[i + 1].Is("("))
        return norm(raw(i + 1, closing(i + 1))) == norm(check) ? std::string() : item;
    if (type == 'R' && i + 2 < t.size() && t[i].Is("FOREIGN") && t[i + 1].Is("KEY") && t[i + 2].Is("(")) {
        if (list(i + 2, after) != columns) return item;
        // The parent must match here too; unlike in CatalogItemWithoutReferences, an empty parent
        // does not stand for all tables.
        for (size_t k = after; k < t.size(); ++k)
            if (t[k].Is("REFERENCES")) return ReferencedName(t, k) == parent ? std::string() : item;
    }
    return item;
}

// Strips a column down to name, type and default: a INTEGER DEFAULT 0 NOT NULL CHECK (a > 0)
// becomes a INTEGER DEFAULT 0. A table constraint gives an empty string, which Joined leaves out.
std::string CatalogItemWithoutConstraints(const std::string &item)
{
    auto t = ItemTokens(item);
    if (CatalogItemColumn(item).empty()) return std::string();
    std::vector<std::pair<size_t, size_t>> spans;
    for (size_t i = 1; i < t.size(); ++i) {
        size_t end = i;
        if (t[i].Is("PRIMARY") && i + 1 < t.size() && t[i + 1].Is("KEY")) {
            end = i + 2;
            while (end < t.size() && (t[end].Is("ASC") || t[end].Is("DESC") || t[end].Is("AUTOINCREMENT"))) ++end;
        } else if (t[i].Is("UNIQUE")) {
            end = i + 1;
        } else if (t[i].Is("NOT") && i + 1 < t.size() && t[i + 1].Is("NULL")) {
            end = i + 2;
        } else if (t[i].Is("CHECK") && i + 1 < t.size() && t[i + 1].Is("(")) {
            end = PastParens(t, i + 1);
        } else if (t[i].Is("REFERENCES")) {
            end = ReferencesEnd(t, i);
        } else {
            continue;
        }
        spans.push_back({t[i].pos, end < t.size() ? t[end].pos : item.size()});
        i = end - 1;
    }
    return Cut(item, spans);
}

// Gives the table the definition in items and keeps its rows. The data is copied into a new table,
// which then takes over the name through the schema table. Columns are matched by name: a new one
// gets its default, and the values of one missing from items are lost.
int CatalogRebuildTable(sqlite3 *db, const std::string &table, const std::vector<std::string> &items)
{
    const std::vector<std::string> old = CatalogTableItems(db, table);
    if (old.empty()) return SQLITE_ERROR;
    std::vector<std::string> oldCols, copy;
    for (const auto &item : old)
        if (auto c = CatalogItemColumn(item); !c.empty()) oldCols.push_back(c);
    for (const auto &item : items) {
        auto c = CatalogItemColumn(item);
        if (!c.empty() && std::find(oldCols.begin(), oldCols.end(), c) != oldCols.end()) copy.push_back(Q(c));
    }
    // The list starts with a comma so that it can follow rowid. Columns a and b give rowid, "a",
    // "b"; without rowid the first two characters are cut off.
    std::string cols;
    for (const auto &c : copy) cols += ", " + c;
    const std::string fresh = "_vnt_rebuild", gone = "_vnt_rebuild_old";

    // the table's own indexes and triggers, made again on the new rows
    std::vector<std::pair<std::string, std::string>> dependents; // name, sql
    std::vector<std::string> drops;
    {
        sqlite3_stmt *st = nullptr;
        // Entries without SQL text are the automatic indexes of UNIQUE and PRIMARY KEY, which
        // cannot be dropped and which CREATE TABLE makes itself. Indexes sort ahead of triggers,
        // and the text is read now because the drops below erase it.
        if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM main.sqlite_master WHERE tbl_name = ? AND type IN"
                                   " ('index', 'trigger') AND sql IS NOT NULL ORDER BY type = 'trigger', rowid",
                               -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string type = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
                std::string name = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
                dependents.push_back({name, reinterpret_cast<const char *>(sqlite3_column_text(st, 2))});
                drops.push_back((type == "index" ? "DROP INDEX " : "DROP TRIGGER ") + Q(name));
            }
        }
        sqlite3_finalize(st);
    }
    if (CatalogExec(db, "SAVEPOINT vnt_rebuild") != SQLITE_OK) return SQLITE_ERROR;
    // Leaves the writable schema mode before rolling back, whether or not it was on yet. It never
    // returns SQLITE_OK, so a failed step cannot look like success.
    auto fail = [&](int rc) {
        CatalogExec(db, "PRAGMA writable_schema = RESET");
        CatalogExec(db, "ROLLBACK TO vnt_rebuild; RELEASE vnt_rebuild");
        return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    };
    int rc = CatalogExec(db, "CREATE TABLE " + Q(fresh) + " (" + Joined(items) + ")");
    // rowids go along, unless the new table's INTEGER PRIMARY KEY is its rowid
    bool alias = false;
    {
        sqlite3_stmt *st = nullptr;
        // True for exactly one key column of type INTEGER. That column is the rowid under another
        // name, so copying rowid as well would set the same value twice.
        if (rc == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT count(*) = 1 AND max(upper(type) = 'INTEGER' AND pk = 1)"
                                   " FROM pragma_table_info(?) WHERE pk > 0", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, fresh.c_str(), -1, SQLITE_TRANSIENT);
            alias = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
        }
        sqlite3_finalize(st);
    }
    const std::string rowid = alias ? "" : "rowid";
    // With nothing to copy and no separate rowid the column list would be empty, and substr(2) on
    // the empty string would throw.
    if (rc == SQLITE_OK && !(alias && copy.empty()))
        rc = CatalogExec(db, "INSERT INTO " + Q(fresh) + " (" + rowid + (alias ? cols.substr(2) : cols) + ") SELECT " +
                          rowid + (alias ? cols.substr(2) : cols) + " FROM " + Q(table));
    // Dropped after the copy, so that their names are free when the same definitions are run again
    // at the end.
    for (size_t k = 0; rc == SQLITE_OK && k < drops.size(); ++k) rc = CatalogExec(db, drops[k]);
    if (rc != SQLITE_OK) return fail(rc);
    // The new table takes the name in place: other tables' foreign keys name
    // it, and a DROP of the old one under that name would delete (and cascade)
    // their rows. Only names and definitions change, never the stored pages.
    sqlite3_stmt *st = nullptr;
    // Has to come before the prepare: SQLite refuses to compile an UPDATE of the schema table
    // while this mode is off.
    rc = CatalogExec(db, "PRAGMA writable_schema = ON");
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "UPDATE main.sqlite_master SET name = ?2, tbl_name = ?2, sql = ?3"
                                    " WHERE type = 'table' AND name = ?1", -1, &st, nullptr);
    // Name and SQL text change together because SQLite parses the stored text again when it
    // reloads the schema.
    auto rename = [&](const std::string &from, const std::string &to, const std::string &sql) {
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, from.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, to.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, sql.c_str(), -1, SQLITE_TRANSIENT);
        return sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    };
    // The old table moves away first. In the other order two rows would carry the same name, and
    // the next update would hit both.
    if (rc == SQLITE_OK) rc = rename(table, gone, "CREATE TABLE " + Q(gone) + " (" + Joined(old) + ")");
    if (rc == SQLITE_OK) rc = rename(fresh, table, "CREATE TABLE " + Q(table) + " (" + Joined(items) + ")");
    sqlite3_finalize(st);
    st = nullptr;
    // the automatic indexes of UNIQUE and PRIMARY KEY follow their tables
    if (rc == SQLITE_OK)
        rc = sqlite3_prepare_v2(db, "UPDATE main.sqlite_master SET name = 'sqlite_autoindex_' || ?2 ||"
                                    " substr(name, length('sqlite_autoindex_' || ?1) + 1), tbl_name = ?2"
                                    " WHERE type = 'index' AND sql IS NULL AND tbl_name = ?1", -1, &st, nullptr);
    // Keeps the number at the end of the index name: for a move from orders to _vnt_rebuild_old,
    // sqlite_autoindex_orders_1 becomes sqlite_autoindex__vnt_rebuild_old_1. The order of the two
    // moves is the same as for the tables.
    auto move = [&](const std::string &from, const std::string &to) {
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, from.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, to.c_str(), -1, SQLITE_TRANSIENT);
        return sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    };
    if (rc == SQLITE_OK) rc = move(table, gone);
    if (rc == SQLITE_OK) rc = move(fresh, table);
    sqlite3_finalize(st);
    // Ends the mode and makes SQLite read the schema again. Until then the connection still works
    // with the old names, and the DROP that follows would not find its table.
    if (rc == SQLITE_OK) rc = CatalogExec(db, "PRAGMA writable_schema = RESET");
    if (rc == SQLITE_OK) rc = CatalogExec(db, "DROP TABLE " + Q(gone));
    // The saved texts name the table by its usual name, which is now the new one. If an index or
    // trigger no longer fits, for example because its column is gone, the whole rebuild is undone.
    for (size_t k = 0; rc == SQLITE_OK && k < dependents.size(); ++k) rc = CatalogExec(db, dependents[k].second);
    if (rc != SQLITE_OK) return fail(rc);
    CatalogExec(db, "RELEASE vnt_rebuild");
    return SQLITE_OK;
}

} // namespace vntifx
