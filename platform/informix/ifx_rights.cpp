/*
 * Decides whether the connection's user may run a translated statement or execute a routine, by
 * reading grants from the catalogue tables through SQLite. CheckRights works from the general to
 * the particular: owner, then database level, then the right on each table, with column rights as
 * the last resort for SELECT and UPDATE. The first refusal sets the status and travels back as a
 * nonzero code, while 0 lets the statement go on. Nothing is cached here, so each check sees the
 * grants as they stand at that moment.
 */
#include "ifx_rights.h"

#include "ifx_core.h"
#include "ifx_catalog.h"
#include "ifx_hooks.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace vntifx {

namespace {

// tabauth letters by position: s u * i d x a r n
enum TabPos : size_t { kSelect = 0, kUpdate = 1, kInsert = 3, kDelete = 4, kIndex = 5, kAlter = 6 };

// Owns one prepared statement. When preparing fails, st stays null, Bind does nothing and Row
// returns false, so callers see a failed query as one without rows. Bind counts parameters from 1,
// Text counts columns from 0.
struct Query {
    sqlite3_stmt *st = nullptr;
    Query(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            st = nullptr;
        }
    }
    // A copy would finalize the same statement twice.
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;
    ~Query() { sqlite3_finalize(st); }
    Query &Bind(int i, const std::string &v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may die before the query
        // is stepped.
        if (st) sqlite3_bind_text(st, i, v.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Query &Bind(int i, int64_t v)
    {
        if (st) sqlite3_bind_int64(st, i, v);
        return *this;
    }
    // An error while stepping ends the rows just as SQLITE_DONE does.
    bool Row() { return st && sqlite3_step(st) == SQLITE_ROW; }
    std::string Text(int i) const
    {
        const unsigned char *p = sqlite3_column_text(st, i);
        return p ? reinterpret_cast<const char *>(p) : "";
    }
};

std::string Who(const Connection &c) { return c.rightsUser.empty() ? c.user : c.rightsUser; }

// The user holds every right without asking the catalogue.
bool Owner(const Connection &c, const std::string &user) { return user == "informix" || user == c.dbInfo.owner; }

// The user's own sysusers row decides alone; public's is read only when he has none. With 'C' for
// the user and 'R' for public the result is 'C'.
char LevelOf(Connection &c, const std::string &user)
{
    if (!c.db) return 0;
    if (Owner(c, user)) return 'D';
    Query own(c.db, "SELECT usertype FROM sysusers WHERE username = ?");
    if (own.Bind(1, user).Row()) return own.Text(0).empty() ? 0 : own.Text(0)[0];
    Query pub(c.db, "SELECT usertype FROM sysusers WHERE username = 'public'");
    if (pub.Row()) return pub.Text(0).empty() ? 0 : pub.Text(0)[0];
    return 0;
}

struct TableInfo {
    int64_t tabid = 0;
    // Held without trailing blanks, so that NeedTable can compare it directly with the user name.
    std::string owner;
};

// A catalogued table or view of the database; nothing for temporary tables,
// the catalogue itself and names the statement will not find.
std::optional<TableInfo> Table(sqlite3 *db, const std::string &name)
{
    // by the SQLite name the statement reaches
    const std::string sql = "SELECT tabid, owner FROM systables s WHERE " + CatalogStoredName("s") + " = ? AND tabtype IN ('T', 'V')";
    Query q(db, sql.c_str());
    if (!q.Bind(1, name).Row()) return std::nullopt;
    TableInfo t{sqlite3_column_int64(q.st, 0), q.Text(1)};
    while (!t.owner.empty() && t.owner.back() == ' ') t.owner.pop_back();
    if (t.tabid < kFirstUserTabid) return std::nullopt;
    return t;
}

// The table letters the user holds, his own and public's together.
std::string TableAuth(sqlite3 *db, int64_t tabid, const std::string &user)
{
    // Nine dashes to start with keep every TabPos a valid index, even when no row is found or a
    // stored value is shorter.
    std::string out(9, '-');
    Query q(db, "SELECT tabauth FROM systabauth WHERE tabid = ? AND grantee IN (?, 'public')");
    q.Bind(1, tabid).Bind(2, user);
    // Each row adds its letters and takes none away: "s--------" and "---i-----" together give
    // "s--i-----".
    while (q.Row()) {
        std::string a = q.Text(0);
        for (size_t i = 0; i < a.size() && i < out.size(); ++i)
            if (a[i] != '-' && a[i] != ' ') out[i] = a[i];
    }
    return out;
}

// Columns with a column-level right: position 0 select, 1 update, 2 references.
std::vector<std::string> ColumnsWith(sqlite3 *db, int64_t tabid, const std::string &user, size_t pos)
{
    std::vector<std::string> out;
    Query q(db, "SELECT c.colname, a.colauth FROM syscolauth a, syscolumns c WHERE a.tabid = ? AND c.tabid = a.tabid"
                " AND c.colno = a.colno AND a.grantee IN (?, 'public')");
    q.Bind(1, tabid).Bind(2, user);
    while (q.Row()) {
        std::string a = q.Text(1);
        // Lower case on both sides, here and in AllColumns, lets NamedColumns and Covers compare
        // names exactly.
        if (pos < a.size() && a[pos] != '-') out.push_back(Lower(q.Text(0)));
    }
    return out;
}

std::vector<std::string> AllColumns(sqlite3 *db, int64_t tabid)
{
    std::vector<std::string> out;
    Query q(db, "SELECT colname FROM syscolumns WHERE tabid = ?");
    q.Bind(1, tabid);
    while (q.Row()) out.push_back(Lower(q.Text(0)));
    return out;
}

// Columns of the table the statement names (every one for "*"); for an
// UPDATE only those it sets.
std::vector<std::string> NamedColumns(const std::string &sqlite, const std::vector<std::string> &columns, bool setOnly)
{
    std::vector<Token> t;
    size_t err = 0;
    Tokenize(sqlite, t, err);
    std::vector<std::string> out;
    bool inSet = false;
    // A token counts by its name alone, whichever table it belongs to, and a column named twice is
    // listed twice, which Covers tolerates.
    for (size_t i = 0; i < t.size(); ++i) {
        if (setOnly) {
            if (t[i].Is("SET")) inSet = true;
            if (t[i].Is("WHERE")) inSet = false;
            // For "SET a = 1, b = a + 2 WHERE c = 3" this keeps a and b: the second a is not
            // followed by "=", and c comes after WHERE.
            if (!inSet || i + 1 >= t.size() || !t[i + 1].Is("=")) continue;
        } else if (t[i].Is("*") && (i == 0 || t[i - 1].Is("SELECT") || t[i - 1].Is(",") || t[i - 1].Is("."))) {
            // In "a * b" the token before the star is a name, so it is taken as multiplication and
            // the scan goes on.
            return columns;
        }
        // Double quotes may enclose a column name; a single-quoted string is a value and is passed
        // over.
        if (t[i].kind != Token::Ident && !(t[i].kind == Token::String && t[i].quote == '"')) continue;
        std::string name = Lower(t[i].text);
        if (std::find(columns.begin(), columns.end(), name) != columns.end()) out.push_back(name);
    }
    return out;
}

// True when nothing is wanted, which is why NeedTable first makes sure that at least one column is
// granted.
bool Covers(const std::vector<std::string> &granted, const std::vector<std::string> &wanted)
{
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string &w) {
        return std::find(granted.begin(), granted.end(), w) != granted.end();
    });
}

int RefuseRight(int code, const std::string &object) { return SetStatus(code, 0, object); }

// One table right, a column-level right standing in where the table right is missing.
int NeedTable(Connection &c, const std::string &user, const std::string &name, TabPos pos, const Translation &tr)
{
    auto t = Table(c.db, name);
    // Without a catalogue entry there is no grant to look up, and a table's owner needs none.
    if (!t || t->owner == user) return 0;
    std::string auth = TableAuth(c.db, t->tabid, user);
    if (auth[pos] != '-') return 0;
    if (pos == kSelect || pos == kUpdate) {
        std::vector<std::string> granted = ColumnsWith(c.db, t->tabid, user, pos == kSelect ? 0 : 1);
        // With the update right on column a only, "SET a = 1" passes, while "SET a = 1, b = 2"
        // falls through to kNoUpdateRight.
        if (!granted.empty() && Covers(granted, NamedColumns(tr.sqlite, AllColumns(c.db, t->tabid), pos == kUpdate)))
            return 0;
    }
    switch (pos) {
    case kSelect: return RefuseRight(kNoSelectRight, name);
    case kUpdate: return RefuseRight(kNoUpdateRight, name);
    case kInsert: return RefuseRight(kNoInsertRight, name);
    case kDelete: return RefuseRight(kNoDeleteRight, name);
    case kIndex: case kAlter: return RefuseRight(kNoResourceRight, name);
    }
    return 0;
}

std::vector<Token> SourceTokens(const Translation &tr)
{
    std::vector<Token> t;
    size_t err = 0;
    Tokenize(tr.source, t, err);
    return t;
}

// Statements the catalogue layer runs: which of them need more than CONNECT.
int CheckCatalog(Connection &c, const std::string &user, char level, const Translation &tr)
{
    // Reads the statement as it was written, not its SQLite translation. CheckRights has already
    // dealt with levels 'D' and 0 before calling this.
    std::vector<Token> t = SourceTokens(tr);
    if (t.empty()) return 0;
    size_t i = 1;
    if (t[0].Is("GRANT") || t[0].Is("REVOKE")) {
        // Handing out or withdrawing a database level takes a DBA; other grants get 0 from this
        // check.
        bool database = t.size() > 1 && (t[1].Is("CONNECT") || t[1].Is("RESOURCE") || t[1].Is("DBA"));
        return database && level != 'D' ? RefuseRight(kNoDbaRight, "") : 0;
    }
    if (t[0].Is("CREATE")) {
        while (i < t.size() && (t[i].Is("UNIQUE") || t[i].Is("DISTINCT") || t[i].Is("CLUSTER"))) ++i;
        if (i < t.size() && t[i].Is("DBA")) return level != 'D' ? RefuseRight(kNoDbaRight, "") : 0;
        if (i < t.size() && (t[i].Is("PROCEDURE") || t[i].Is("FUNCTION")))
            return level == 'C' ? RefuseRight(kNoResourceRight, "") : 0;
        if (i < t.size() && t[i].Is("INDEX")) {
            while (i < t.size() && !t[i].Is("ON")) ++i;
            // The token after ON is taken as the table: "CREATE UNIQUE INDEX ix ON orders (id)"
            // asks for the index right on orders.
            if (i + 1 < t.size()) return NeedTable(c, user, Lower(t[i + 1].text), kIndex, tr);
        }
        return 0;
    }
    if (t[0].Is("ALTER") && t.size() > 2 && t[1].Is("TABLE")) return NeedTable(c, user, Lower(t[2].text), kAlter, tr);
    return 0;
}

} // namespace

char DatabaseLevel(Connection &c) { return LevelOf(c, Who(c)); }

// Tests c.user itself, so informix stays administrator even while rightsUser names somebody else.
bool IsServerAdmin(Connection &c) { return c.user == "informix" || DatabaseLevel(c) == 'D'; }

int CheckRights(Connection &c, const Translation &tr)
{
    if (!c.db || tr.sysmasterOnly) return 0;
    const std::string user = Who(c);
    // Settles the owner's case before any catalogue query is made.
    if (Owner(c, user)) return 0;
    char level = LevelOf(c, user);
    if (level == 'D') return 0;
    if (level == 0) return RefuseRight(kNoConnectRight, c.dbName);
    switch (tr.action) {
    case Action::CreateTable:
        // A temporary table needs no more than CONNECT; a permanent one needs RESOURCE, as DBA has
        // already returned above.
        return tr.table.temp || level == 'R' ? 0 : RefuseRight(kNoResourceRight, tr.table.name);
    case Action::Catalog:
        return CheckCatalog(c, user, level, tr);
    case Action::Sql:
    case Action::Query:
        break;
    default:
        return 0;
    }
    // Stays kSelect for SELECT and SQ_SELINTO, so their first table is checked like the others.
    TabPos target = kSelect;
    switch (tr.stmtType) {
    case SQ_INSERT: target = kInsert; break;
    case SQ_UPDATE: case SQ_UPDALL: target = kUpdate; break;
    case SQ_DELETE: case SQ_DELALL: target = kDelete; break;
    case SQ_SELECT: case SQ_SELINTO: break;
    default: return 0;
    }
    // For "INSERT INTO a SELECT * FROM b", with a listed first, this asks for INSERT on a and then
    // SELECT on b.
    for (size_t i = 0; i < tr.tables.size(); ++i) {
        // the target of a change first; every table a change or query reads needs SELECT
        TabPos pos = i == 0 ? target : kSelect;
        if (i > 0 && tr.tables[i] == tr.tables[0]) continue;
        if (int code = NeedTable(c, user, tr.tables[i], pos, tr)) return code;
    }
    return 0;
}

int CheckStatementRights(Connection &c, const Translation &tr) { return CheckRights(c, tr); }

int CheckRoutineExecute(Connection &c, int64_t procid, const std::string &owner, char)
{
    if (!c.db) return 0;
    const std::string user = Who(c);
    std::string own = owner;
    while (!own.empty() && own.back() == ' ') own.pop_back();
    // The plain comparisons come first, so the level is queried only when neither ownership test
    // has settled the matter.
    if (Owner(c, user) || own == user || LevelOf(c, user) == 'D') return 0;
    Query q(c.db, "SELECT 1 FROM sysprocauth WHERE procid = ? AND grantee IN (?, 'public')");
    if (q.Bind(1, procid).Bind(2, user).Row()) return 0;
    // The name is fetched only for the refusal, and is empty if the routine has no row.
    Query name(c.db, "SELECT procname FROM sysprocedures WHERE procid = ?");
    return RefuseRight(kNoExecuteRight, name.Bind(1, procid).Row() ? name.Text(0) : std::string());
}

} // namespace vntifx
