// Connections, databases, transactions, server information and interrupts.
#include "ifx_catalog.h"
#include "ifx_syscat.h"
#include "ifx_sysmaster.h"
#include "ifx_core.h"
#include "ifx_spl.h"
#include "ifx_hostcmd.h"
#include "ifx_locks.h"
#include "ifx_rights.h"
#include "ifx_translate.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vntifx {

namespace {

// Guards both g_conns and g_exclusive. Lookups copy the shared_ptr out and let go of the lock, so
// a slow call on one connection does not hold up the others; the work on a connection itself runs
// under that connection's own mu.
std::mutex g_connMutex;
// Keyed by connection name. A thread's slot holds a second reference, so a connection erased here
// lives on until the last slot or local copy lets go of it.
std::map<std::string, std::shared_ptr<Connection>> g_conns;
// session ids differ between processes that share a server folder
std::atomic<int64_t> g_sessionCounter{(static_cast<int64_t>(getpid()) % 20000) * 100000 + 100};
// databases held exclusively by a connection of this process (path -> connection)
std::map<std::string, std::string> g_exclusive;

// The current connection of a thread; a thread that ends leaves it dormant,
// so that another thread can take it over.
struct CurrentSlot {
    std::shared_ptr<Connection> conn;
    ~CurrentSlot()
    {
        // The owner check keeps an ending thread from marking a connection dormant that another
        // thread has taken over.
        if (conn && conn->owner == std::this_thread::get_id()) conn->active = false;
    }
};
thread_local CurrentSlot t_slot;
// Backs the pointer that ifx_getcur_conn_name returns; being per thread, it is not overwritten by
// a call on another thread.
thread_local char t_currentName[256];

struct BreakSetting {
    // With these defaults ProgressHandler makes no callback; it needs a callback and a timeout
    // above 0.
    int32_t timeoutMs = -1;
    ifx_breakcb_t callback = nullptr;
};
thread_local BreakSetting t_break;

// The state of the innermost RequestGuard on this thread. Guards nest: each remembers the previous
// value and puts it back when it ends.
thread_local ProgressState *t_progress = nullptr;

// SQLite calls this while a statement runs, and PollBreak calls it directly. A result of 1 makes
// SQLite end the statement with SQLITE_INTERRUPT, which SqliteError reports as kInterrupted.
int ProgressHandler(void *arg)
{
    auto *ps = static_cast<ProgressState *>(arg);
    if (ps->conn->breakRequested.load()) return 1;
    if (t_break.callback && t_break.timeoutMs > 0) {
        auto now = std::chrono::steady_clock::now();
        // The guard reads the clock only if a callback is already set. Without this start value
        // the wait would be measured from the clock's zero point and the callback could fire at
        // once.
        if (ps->last == std::chrono::steady_clock::time_point{}) ps->last = now; // a callback set during the request
        if (now - ps->last >= std::chrono::milliseconds(t_break.timeoutMs)) {
            // Set before the call, so the next interval counts from the start of this callback.
            // With a timeout of 500 ms, a callback that itself takes 200 ms is due again about 300
            // ms after it returns.
            ps->last = now;
            t_break.callback(2);
            // The callback may have called sqlbreak, which sets this flag; checking here stops the
            // statement now instead of at the next round.
            if (ps->conn->breakRequested.load()) return 1;
        }
    }
    return 0;
}

// A handle of no session waits for another's write lock as a session in
// NOT WAIT mode does.
int BusyWait(void *, int count) { return BusyWaitFor(nullptr, count); }

// Orders decimals kept as text by value: plain text order would put "10" before "9". A handle
// needs this collation registered under the name IFXDEC before it runs SQL that names it.
int DecCollation(void *, int alen, const void *a, int blen, const void *b)
{
    return CompareDecimalText(static_cast<const char *>(a), alen, static_cast<const char *>(b), blen);
}

std::string NowText()
{
    DtFields f = NowFields();
    return FormatDatetime(f, TU_ENCODE(14, TU_YEAR, TU_SECOND));
}

// Splits at the first '@': "stores@ids1" gives db "stores" and server "ids1", and "@ids1" gives an
// empty db, which sqli_connect_open takes as a connection without a database. INFORMIXSERVER fills
// in the server only when there is no '@' at all.
void ParseTarget(const std::string &target, const std::map<std::string, std::string> &env, std::string &db,
                 std::string &server)
{
    size_t at = target.find('@');
    if (at == std::string::npos) {
        db = target;
        server = EnvOr(env, "INFORMIXSERVER", "");
    } else {
        db = target.substr(0, at);
        server = target.substr(at + 1);
    }
    auto trim = [](std::string &s) {
        size_t a = s.find_first_not_of(' ');
        size_t b = s.find_last_not_of(' ');
        // A text of blanks alone has no first non-blank, and substr at npos would throw, so that
        // case yields an empty string.
        s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    trim(db);
    trim(server);
}

std::shared_ptr<Connection> FindConnection(const char *name)
{
    // A null name must be caught here, since the map lookup would build a std::string from it.
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(g_connMutex);
    auto it = g_conns.find(name);
    return it == g_conns.end() ? nullptr : it->second;
}

// The session views of sysmaster, computed by the stand-in's functions for
// the connection that reads them.
const char *kSysmasterViews =
    "CREATE VIEW IF NOT EXISTS sysopendb AS SELECT dbinfo('sessionid') AS odb_sessionid,"
    " dbinfo('dbname') AS odb_dbname, 'Y' AS odb_iscurrent, 'N' AS odb_isolation WHERE dbinfo('dbname') <> '';"
    "CREATE VIEW IF NOT EXISTS sysscblst AS SELECT dbinfo('sessionid') AS sid, ifx_user() AS username,"
    " ifx_cwd() AS cwd, 1 AS local;"
    "CREATE VIEW IF NOT EXISTS syssessions AS SELECT dbinfo('sessionid') AS sid, ifx_user() AS username,"
    " dbinfo('dbhostname') AS hostname, ifx_pid() AS pid;"
    "CREATE VIEW IF NOT EXISTS sysdbslocale AS SELECT dbinfo('dbname') AS dbs_dbsname,"
    " ifx_dblocale() AS dbs_collate WHERE dbinfo('dbname') <> '';";

// Creates the sysmaster file on first use and makes sure its views exist. Paths that succeeded are
// remembered for the life of the process, so later calls return early; a failure is not remembered
// and is tried again.
bool EnsureSysmaster(const ServerConfig &srv)
{
    static std::mutex mu;
    static std::set<std::string> done;
    std::lock_guard<std::mutex> lock(mu);
    std::string path = DatabasePath(srv, "sysmaster");
    if (done.count(path)) return true;
    struct stat sb;
    // Must be known before the open, which may create the file: only a new file gets its catalog
    // written.
    bool exists = ::stat(path.c_str(), &sb) == 0;
    int code = 0;
    sqlite3 *db = OpenDatabaseFile(path, !exists, code);
    if (!db) return false;
    int rc = 0;
    if (!exists) {
        DbInfo info;
        info.logMode = 1;
        info.owner = "informix";
        info.created = NowText();
        info.locale = srv.dbLocale;
        info.dbspace = srv.dbspaces.empty() ? "rootdbs" : srv.dbspaces.front();
        rc = CatalogInit(db, info, "sysmaster");
    }
    // Runs for existing files too, which IF NOT EXISTS allows. The views call functions such as
    // dbinfo, which SQLite resolves on the handle that reads the view, so each session sees its
    // own values.
    if (rc == 0) rc = sqlite3_exec(db, kSysmasterViews, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : -1;
    sqlite3_close_v2(db);
    if (rc == 0) done.insert(path);
    return rc == 0;
}

// Makes the sysmaster tables reachable from another database's handle. Any failure, from creating
// the file to attaching it, comes back as kNoDatabase.
int AttachSysmaster(sqlite3 *db, const ServerConfig &srv)
{
    if (!EnsureSysmaster(srv)) return kNoDatabase;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS sysmaster", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        std::string path = DatabasePath(srv, "sysmaster");
        // The path is bound as a parameter, so a quote in the folder name cannot break the
        // statement.
        sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
    }
    sqlite3_finalize(st);
    return rc == SQLITE_OK ? 0 : kNoDatabase;
}

} // namespace

std::shared_ptr<Connection> CurrentConnection() { return t_slot.conn; }

// Copies the list under the lock, so the caller can walk it without holding g_connMutex and the
// connections stay alive meanwhile.
std::vector<std::shared_ptr<Connection>> AllConnections()
{
    std::lock_guard<std::mutex> lock(g_connMutex);
    std::vector<std::shared_ptr<Connection>> out;
    for (const auto &[n, c] : g_conns) out.push_back(c);
    return out;
}

std::string DateFormatOf(const Connection &c) { return EnvOr(c.env, "DBDATE", "MDY4/"); }

sqlite3 *OpenDatabaseFile(const std::string &path, bool create, int &code)
{
    sqlite3 *db = nullptr;
    // A handle serves one connection, whose lock already lets one call at a
    // time in; SQLite's own lock on every call would only cost.
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    // A new database's file is its owner's only, whatever the umask; SQLite
    // gives its journal files the mode of the file they belong to.
    if (create) {
        // O_EXCL makes this fail when the file is already there, and its mode is then left alone.
        // SQLite accepts the empty file made here as a new database.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 usually hands back a handle even when it fails, so it has to be closed
        // here as well.
        sqlite3_close_v2(db);
        code = kNoDatabase;
        return nullptr;
    }
    // SqliteError tells NOT NULL, unique, check and foreign key failures apart by the extended
    // code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, BusyWait, nullptr);
    sqlite3_create_collation(db, "IFXDEC", SQLITE_UTF8, nullptr, DecCollation);
    char *err = nullptr;
    // Foreign key checks and case-sensitive LIKE are settings of the handle, not of the file, so
    // they have to be set on each open.
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA case_sensitive_like=ON;", nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        sqlite3_close_v2(db);
        code = kNoDatabase;
        return nullptr;
    }
    // functions used by table defaults and triggers, without a connection
    RegisterSqlFunctions(db, nullptr);
    code = 0;
    return db;
}

int ExecSqlite(Connection &c, const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK) return SqliteError(c, rc);
    return 0;
}

// Turns an SQLite failure into a status in three steps: an error left pending on the connection
// wins, then the result code decides, and last the message text. It reads the message from the
// handle, so call it before anything else runs on c.db.
int SqliteError(Connection &c, int rc, const std::string &object)
{
    // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and
    // 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
    int primary = rc & 0xFF;
    // A pending error is more exact than the general code SQLite returns for the same failure. It
    // is cleared as it is reported, so it cannot colour the next one.
    if (c.pendingError) {
        int code = c.pendingError;
        int isam = c.pendingIsam;
        c.pendingError = 0;
        c.pendingIsam = 0;
        return SetStatus(code, isam, c.pendingArg);
    }
    std::string msg = c.db ? sqlite3_errmsg(c.db) : "";
    // Returns what follows the prefix: "UNIQUE constraint failed: t.a" with "failed: " gives
    // "t.a". A message without the prefix gives an empty string.
    auto after = [&](const char *prefix) {
        size_t p = msg.find(prefix);
        return p == std::string::npos ? std::string() : msg.substr(p + std::strlen(prefix));
    };
    switch (primary) {
    case SQLITE_INTERRUPT:
        return SetStatus(kInterrupted);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: {
        // A wait for a lock that ends because of a break is reported as an interrupt, not as a
        // lock conflict.
        if (c.breakRequested.load()) return SetStatus(kInterrupted);
        const int isam = c.busyIsam ? c.busyIsam : kIsamLocked;
        c.busyIsam = 0;
        return SetStatus(c.busyCode ? c.busyCode : kLocked, isam, object);
    }
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_NOTNULL) return SetStatus(kNotNull, 0, after("failed: "));
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
            std::string arg = after("failed: ");
            int code = c.db ? SyscatUniqueCode(c.db, arg) : kUnique; // -239 for a plain unique index
            return SetStatus(code, -100, arg);
        }
        if (rc == SQLITE_CONSTRAINT_CHECK) return SetStatus(-530, 0, after("failed: "));
        if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) return SetStatus(-691, 0, object);
        return SetStatus(kUnique, -100, object);
    case SQLITE_MISMATCH:
        return SetStatus(kTypeMismatch);
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
        return SetStatus(-271, -105, object);
    default:
        break;
    }
    // SQLite gives these errors the same general code, so its English message is the one thing
    // that tells them apart.
    if (msg.rfind("no such table: ", 0) == 0) return SetStatus(kNoTable, kIsamNoRecord, after("no such table: "));
    if (msg.rfind("no such column: ", 0) == 0) return SetStatus(kNoColumn, 0, after("no such column: "));
    if (msg.rfind("no such index: ", 0) == 0) return SetStatus(-319, 0, after("no such index: "));
    if (msg.rfind("no such view: ", 0) == 0) return SetStatus(kNoTable, kIsamNoRecord, after("no such view: "));
    if (msg.find("already exists") != std::string::npos) {
        // "index ix1 already exists" is cut to "index ix1" and then to "ix1", and reported as
        // -316; any other kind of object, such as "table t1", is reported as kTableExists.
        std::string name = msg.substr(0, msg.find(" already exists"));
        bool index = name.rfind("index ", 0) == 0;
        name = name.substr(name.find(' ') + 1);
        return SetStatus(index ? -316 : kTableExists, 0, name);
    }
    return SetStatus(kSyntax, 0, object);
}

// Blanks all the warning flags first and then sets 'W' where one applies, so nothing stays from an
// earlier open. sqlwarn0 sums up: it is 'W' if any of the others is.
void SetDatabaseWarnings(const Connection &c)
{
    sqlca_s &ca = Sqlca();
    std::memset(&ca.sqlwarn, ' ', sizeof ca.sqlwarn);
    bool any = false;
    auto set = [&](char &flag, bool on) {
        if (on) { flag = 'W'; any = true; }
    };
    if (c.db) {
        set(ca.sqlwarn.sqlwarn1, c.dbInfo.logMode != 0);
        set(ca.sqlwarn.sqlwarn2, c.dbInfo.logMode == 3);
        // The locales are compared without regard to case, and a database that records no locale
        // raises no warning.
        std::string clientLocale = EnvOr(c.env, "DB_LOCALE", c.server.dbLocale);
        set(ca.sqlwarn.sqlwarn7, !c.dbInfo.locale.empty() && strcasecmp(clientLocale.c_str(), c.dbInfo.locale.c_str()) != 0);
    }
    set(ca.sqlwarn.sqlwarn3, (c.server.flags1 & 1u) == 0);
    if (any) ca.sqlwarn.sqlwarn0 = 'W';
}

// Ends all that hangs on the database, then resets the connection to its state without one.
// Cursors, large object descriptors and SPL state go before the handle, locks and the claim on the
// file after it. Without an open database it returns at once, so objects of the scratch handle are
// left for the caller to free.
void CloseDatabase(Connection &c, bool keepHandles)
{
    if (!c.db) return;
    // Kept statements hold on to the closed SQLite handle until they are finalized.
    if (keepHandles) CloseConnectionCursors(c);
    else FreeConnectionObjects(c);
    CloseLoDescriptorsOf(c);
    SplForget(c);
    // The _v2 form allows statements to be still open: SQLite then keeps the handle until the last
    // of them is finalized.
    sqlite3_close_v2(c.db);
    c.db = nullptr;
    ReleaseAllLocks(c);
    ReleaseDatabase(c.dbClaim);
    {
        std::lock_guard<std::mutex> lock(g_connMutex);
        // Entries are matched by connection name rather than path. erase returns the next
        // iterator, so the walk can go on after a removal.
        for (auto it = g_exclusive.begin(); it != g_exclusive.end();)
            it = it->second == c.name ? g_exclusive.erase(it) : std::next(it);
    }
    // An empty dbName also takes this connection out of the checks in DatabaseInUse and in an
    // exclusive open.
    c.dbName.clear();
    c.dbPath.clear();
    c.columnCache.clear();
    c.cachedSchema = -1;
    c.dbInfo = DbInfo();
    c.inTx = false;
    c.exclusive = false;
}

// Readies the new handle completely before it touches the open database, so a failure up to
// CloseDatabase leaves the connection with the database it had. After that point the old one is
// gone: a user without CONNECT ends with no database open.
int OpenDatabase(Connection &c, const std::string &rawName, bool exclusive)
{
    std::string name = Lower(rawName);
    if (!ValidDatabaseName(name)) return SetStatus(kNoDatabase, kIsamNoRecord, rawName);
    // sysmaster is made on demand; any other database must already have its file.
    if (name == "sysmaster" && !EnsureSysmaster(c.server)) return SetStatus(kNoDatabase, kIsamNoRecord, name);
    std::string path = DatabasePath(c.server, name);
    struct stat sb;
    if (::stat(path.c_str(), &sb) != 0) return SetStatus(kNoDatabase, kIsamNoRecord, name);
    {
        std::lock_guard<std::mutex> lock(g_connMutex);
        auto ex = g_exclusive.find(path);
        // Connections of this process are checked through g_exclusive and g_conns, sessions of
        // other processes by ClaimDatabase below.
        if (ex != g_exclusive.end() && ex->second != c.name) return SetStatus(kDbInUse, kIsamLocked, name);
        if (exclusive) {
            for (const auto &[n, other] : g_conns)
                if (other.get() != &c && other->dbName == name && other->server.folder == c.server.folder)
                    return SetStatus(kDbInUse, kIsamLocked, name);
        }
    }
    // sessions of other processes: an exclusive open of theirs keeps this one
    // out, an open of theirs an exclusive one; the session's own hold on the
    // database it has open is taken again
    int claim = c.dbPath == path ? c.dbClaim : -1;
    // Remembers whether the claim was the connection's own before the open, because a failure must
    // then restore it rather than release it.
    const bool ownClaim = claim >= 0;
    if (!ClaimDatabase(path, exclusive, claim)) return SetStatus(kDbInUse, kIsamLocked, name);
    auto unclaim = [&] {
        if (ownClaim) ClaimDatabase(path, c.exclusive, claim); // back to the hold it had
        else ReleaseDatabase(claim);
    };
    // dropped while the hold was taken
    if (::stat(path.c_str(), &sb) != 0) {
        unclaim();
        return SetStatus(kNoDatabase, kIsamNoRecord, name);
    }
    int code = 0;
    sqlite3 *db = OpenDatabaseFile(path, false, code);
    if (!db) {
        unclaim();
        return SetStatus(kNoDatabase, kIsamNoRecord, name);
    }
    DbInfo info;
    if (ReadDbInfo(db, info) != 0) {
        sqlite3_close_v2(db);
        unclaim();
        return SetStatus(kNoDatabase, kIsamNoRecord, name);
    }
    SyscatEnsure(db, name, info.owner, info.logMode);
    CatalogEnsureNameMap(db);
    // Every database but sysmaster itself gets sysmaster attached; an open without it counts as
    // failed.
    if (name != "sysmaster" && AttachSysmaster(db, c.server) != 0) {
        sqlite3_close_v2(db);
        unclaim();
        return SetStatus(kNoDatabase, kIsamNoRecord, "sysmaster");
    }
    // CloseDatabase releases c.dbClaim. When the same database is opened again, that would give up
    // the hold just taken, so it is hidden from it here.
    if (ownClaim) c.dbClaim = -1; // the new open keeps it
    CloseDatabase(c);
    c.dbClaim = claim;
    // CloseDatabase returned early if no database was open, so such statements can still be there.
    FreeConnectionObjects(c); // statements of the scratch handle end too
    RegisterSqlFunctions(db, &c);
    // Replaces the handler set by OpenDatabaseFile, which knows no session, with one that passes
    // this connection on. The handle keeps a plain pointer to c, so c must outlive its use.
    sqlite3_busy_handler(db, [](void *conn, int count) { return BusyWaitFor(static_cast<Connection *>(conn), count); }, &c);
    c.db = db;
    c.dbName = name;
    c.dbPath = path;
    c.dbInfo = info;
    c.exclusive = exclusive;
    c.inTx = false;
    if (exclusive) {
        // Has to come after CloseDatabase, which removes every g_exclusive entry under this
        // connection's name.
        std::lock_guard<std::mutex> lock(g_connMutex);
        g_exclusive[path] = c.name;
    }
    // Checked last, as the level is asked of the connection with its new database already in
    // place.
    if (DatabaseLevel(c) == 0) { // neither the user nor public holds CONNECT
        CloseDatabase(c);
        PublishSessions(c.server);
        return SetStatus(kNoConnectRight, 0, name);
    }
    PublishSessions(c.server);
    return 0;
}

// Lends a connection without a database an in-memory handle as c.db while this object lives, so
// that SQL can still run. The handle is made once and kept in c.scratch for later swaps. If it
// cannot be made, c.db stays null, so the user of the swap must check it.
ScratchSwap::ScratchSwap(Connection &c, bool on) : conn(c)
{
    if (!on || c.db) return;
    if (!c.scratch) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            AttachSysmaster(db, c.server) != 0) {
            sqlite3_close_v2(db);
            return;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_create_collation(db, "IFXDEC", SQLITE_UTF8, nullptr, DecCollation);
        RegisterSqlFunctions(db, &c);
        c.scratch = db;
    }
    c.db = c.scratch;
    active = true;
}

ScratchSwap::~ScratchSwap()
{
    // Takes back only the loan; the handle stays in c.scratch until CloseScratch or the end of the
    // connection.
    if (active) conn.db = nullptr;
}

void CloseScratch(Connection &c)
{
    if (!c.scratch) return;
    sqlite3_close_v2(c.scratch);
    c.scratch = nullptr;
}

// Looks at connections of this process alone. The name must be in lower case, as OpenDatabase
// stores it, and the folder is compared because two servers can each have a database of the same
// name.
bool DatabaseInUse(const ServerConfig &srv, const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_connMutex);
    for (const auto &[n, other] : g_conns)
        if (other->dbName == name && other->server.folder == srv.folder) return true;
    return false;
}

void AnsiImplicitBegin(Connection &c)
{
    // In log mode 3 work runs in a transaction without an explicit begin. The autocommit test
    // keeps BEGIN from being sent while SQLite already has a transaction open.
    if (c.db && c.dbInfo.logMode == 3 && !c.inTx && sqlite3_get_autocommit(c.db)) {
        sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr);
        c.inTx = true;
    }
}

// SQLite can roll a transaction back by itself, for example after a full disk or an I/O error.
// Autocommit is then on again while inTx still says otherwise; this brings the flag in line and
// frees the transaction's locks.
void SyncTransactionState(Connection &c)
{
    if (c.db && c.inTx && sqlite3_get_autocommit(c.db)) {
        c.inTx = false;
        ReleaseTransactionLocks(c);
    }
}

// Per request, so it stays cheap: the state lives in the guard, the clock
// is read only when a break callback waits for it.
RequestGuard::RequestGuard(Connection &c) : conn(c)
{
    // A break left from an earlier request would otherwise stop this one at its first check.
    conn.breakRequested = false;
    // sqldone reports this flag, and sqlbreak does nothing unless it is set.
    conn.busy = true;
    if (conn.db) {
        state.conn = &conn;
        if (t_break.callback && t_break.timeoutMs > 0) state.last = std::chrono::steady_clock::now();
        outer = t_progress;
        t_progress = &state;
        // Runs ProgressHandler about every 200 steps of SQLite's virtual machine. SQLite keeps the
        // pointer to state, so the destructor must take the handler off before the guard goes.
        sqlite3_progress_handler(conn.db, 200, ProgressHandler, &state);
    }
}

// Lets code that works outside SQLite notice a break. It can also run the user's break callback,
// but only when the thread's innermost guard belongs to this connection.
bool PollBreak(Connection &c)
{
    if (c.breakRequested.load()) return true;
    return t_progress && t_progress->conn == &c && ProgressHandler(t_progress) != 0;
}

RequestGuard::~RequestGuard()
{
    if (conn.db) sqlite3_progress_handler(conn.db, 0, nullptr, nullptr);
    if (t_progress == &state) {
        // the request around this one keeps its handler
        t_progress = outer;
        // A handle has a single progress handler, and the line above may just have removed the
        // outer request's if both use the same handle.
        if (outer && outer->conn->db) sqlite3_progress_handler(outer->conn->db, 200, ProgressHandler, outer);
    }
    conn.busy = false;
}

} // namespace vntifx

using namespace vntifx;

extern "C" {

// Builds the connection in full, with login and database, before it enters g_conns; until then no
// other thread can find it. An early return drops the only reference, and ~Connection closes
// whatever was opened.
VNTIFX_API int sqli_connect_open(int, void *, const char *target, const char *conname, void *, int)
{
    ClearStatus();
    try {
        // The snapshot stays with the connection, so later changes to the environment do not alter
        // its date format or locale.
        auto env = EnvSnapshot();
        std::string db, server;
        ParseTarget(target ? target : "", env, db, server);
        // Without a name the connection goes by its target text, so two unnamed connects to
        // "stores@ids1" collide with kConnExists.
        std::string name = conname && *conname ? conname : (target ? target : "");
        if (FindConnection(name.c_str())) return SetStatus(kConnExists, 0, name);
        auto c = std::make_shared<Connection>();
        c->name = name;
        c->env = env;
        if (LoadServer(server, c->server) != 0) return SetStatus(kUnknownServer, 0, server);
        // the login: WIN32USER / WIN32PASS of the client environment
        c->user = EnvOr(env, "WIN32USER", EnvOr(env, "INFORMIXUSER", ""));
        std::string password = EnvOr(env, "WIN32PASS", EnvOr(env, "INFORMIXPASS", ""));
        // No user, an unknown user and a wrong password all get the same status.
        auto u = c->server.users.find(c->user);
        if (c->user.empty() || u == c->server.users.end() || !CheckPassword(u->second, password))
            return SetStatus(kLoginRefused, 0, c->user);
        if (int rc = SingleUserRefusal(c->server.folder, c->user)) return SetStatus(rc, 0, c->user);
        // The counter starts from the process id: pid 4321 starts it at 432100100, and the first
        // session gets 432100101.
        c->sessionId = ++g_sessionCounter;
        if (!db.empty()) {
            int rc = OpenDatabase(*c, db, false);
            if (rc) return rc;
        }
        {
            // The name is looked up again under the lock that covers the insert, as another thread
            // may have registered it since the first check.
            std::lock_guard<std::mutex> lock(g_connMutex);
            if (g_conns.count(name)) {
                CloseDatabase(*c);
                return SetStatus(kConnExists, 0, name);
            }
            g_conns[name] = c;
        }
        // The former current connection becomes dormant but stays in g_conns, where
        // sqli_connect_set can pick it up again.
        if (t_slot.conn) t_slot.conn->active = false;
        c->owner = std::this_thread::get_id();
        c->active = true;
        t_slot.conn = c;
        PublishSessions(c->server);
        ClearStatus();
        SetDatabaseWarnings(*c);
        return 0;
    } catch (...) {
        // An exception must not cross into a C caller, so any of them becomes a status.
        return SetStatus(-908, 0, "");
    }
}

namespace vntifx {

// Runs when the last reference goes. After sqli_connect_close there is nothing left and it returns
// at once; the rest serves connections that failed to open or were never closed.
Connection::~Connection()
{
    if (!db && !scratch && statements.empty() && cursors.empty()) return;
    FreeConnectionObjects(*this);
    spl.reset();
    shapes.reset();
    // statements still open elsewhere end the handles when they are finalized
    if (db) sqlite3_close_v2(db);
    if (scratch) sqlite3_close_v2(scratch);
    db = scratch = nullptr;
    ReleaseDatabase(dbClaim);
}

} // namespace vntifx

VNTIFX_API int sqli_connect_close(int, const char *conname, int, int)
{
    ClearStatus();
    // Without a name the current connection of the thread is closed. The local copy outlives the
    // lock below, so the mutex is unlocked before the connection can be destroyed.
    auto c = conname && *conname ? FindConnection(conname) : t_slot.conn;
    if (!c) return SetStatus(kConnMissing, 0, conname ? conname : "");
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    // A connection active in another thread cannot be closed from here; a dormant one can.
    if (c->active && c->owner != std::this_thread::get_id()) return SetStatus(kConnExists, 0, c->name);
    if (c->inTx) return SetStatus(kTxState);
    CloseDatabase(*c);
    // Needed as well as CloseDatabase, which frees nothing when no database was open; it has to
    // come before CloseScratch ends the handle those objects use.
    FreeConnectionObjects(*c);
    CloseScratch(*c);
    {
        std::lock_guard<std::mutex> g(g_connMutex);
        g_conns.erase(c->name);
    }
    // Published after the erase, so the session is already out of the list.
    PublishSessions(c->server);
    if (t_slot.conn == c) t_slot.conn.reset();
    c->active = false;
    return 0;
}

// Makes a connection current for this thread, or dormant. Asking for dormant when it is not this
// thread's current one changes nothing and still returns 0.
VNTIFX_API int sqli_connect_set(int, const char *conname, int dormant)
{
    ClearStatus();
    auto c = FindConnection(conname);
    if (!c) return SetStatus(kConnMissing, 0, conname ? conname : "");
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (dormant) {
        if (t_slot.conn == c) {
            c->active = false;
            t_slot.conn.reset();
        }
        return 0;
    }
    // One thread at a time may have a connection active; the other thread must first make it
    // dormant or end.
    if (c->active && c->owner != std::this_thread::get_id()) return SetStatus(kConnExists, 0, c->name);
    if (t_slot.conn && t_slot.conn != c) t_slot.conn->active = false;
    c->owner = std::this_thread::get_id();
    c->active = true;
    t_slot.conn = c;
    return 0;
}

// Returns null without a current connection. The text lasts until the next call on this thread,
// and a name longer than 255 bytes is cut.
VNTIFX_API char *ifx_getcur_conn_name(void)
{
    if (!t_slot.conn) return nullptr;
    std::strncpy(t_currentName, t_slot.conn->name.c_str(), sizeof t_currentName - 1);
    // strncpy writes no terminator when the name fills the space.
    t_currentName[sizeof t_currentName - 1] = '\0';
    return t_currentName;
}

VNTIFX_API int sqli_db_open(const char *dbname, int exclusive)
{
    ClearStatus();
    auto c = t_slot.conn;
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (int rc = KilledSession(*c)) return rc;
    std::string db, server;
    ParseTarget(dbname ? dbname : "", c->env, db, server);
    // A connection stays on its server: another one can be named in the target only by opening a
    // new connection.
    if (!server.empty() && server != c->server.name) return SetStatus(-908, 0, server);
    // Opening closes the database in use, and that would lose the open transaction.
    if (c->inTx) return SetStatus(kCloseInTx);
    int rc = OpenDatabase(*c, db, exclusive != 0);
    if (rc) return rc;
    ClearStatus();
    SetDatabaseWarnings(*c);
    return 0;
}

VNTIFX_API int sqli_db_close(void)
{
    ClearStatus();
    auto c = t_slot.conn;
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (!c->db) return SetStatus(kNoDbSelected);
    if (c->inTx) return SetStatus(kCloseInTx);
    CloseDatabase(*c);
    PublishSessions(c->server);
    return 0;
}

VNTIFX_API int sqli_trans_begin2(int)
{
    ClearStatus();
    auto c = t_slot.conn;
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (int rc = KilledSession(*c)) return rc;
    if (!c->db) return SetStatus(kNoDbSelected);
    if (c->dbInfo.logMode == 0) return SetStatus(kNoTxAvail);
    // Done first, so a transaction that SQLite has already rolled back does not lead to
    // kAlreadyInTx.
    SyncTransactionState(*c);
    if (c->inTx) return SetStatus(kAlreadyInTx);
    if (int rc = ExecSqlite(*c, "BEGIN")) return rc;
    c->inTx = true;
    return 0;
}

// Commit and rollback differ only in the SQL they send. Locks are given up after SQLite has ended
// the transaction, not before, so other sessions do not get at rows whose change is still open.
static int EndTransaction(bool commit)
{
    ClearStatus();
    auto c = t_slot.conn;
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (int rc = KilledSession(*c)) return rc;
    if (!c->db) return SetStatus(kNoDbSelected);
    if (c->dbInfo.logMode == 0) return SetStatus(kNoTxAvail);
    SyncTransactionState(*c);
    if (!c->inTx) return SetStatus(kNotInTx);
    int rc = ExecSqlite(*c, commit ? "COMMIT" : "ROLLBACK");
    if (rc) {
        // A failed COMMIT can leave the transaction open, and inTx then stays set so the caller
        // can retry or roll back. Only if SQLite has ended it are the flag and the locks cleared.
        SyncTransactionState(*c);
        return rc;
    }
    c->inTx = false;
    ReleaseTransactionLocks(*c);
    return 0;
}

VNTIFX_API int sqli_trans_commit(void) { return EndTransaction(true); }

VNTIFX_API int sqli_trans_rollback(void) { return EndTransaction(false); }

VNTIFX_API int ifx_srvinfo(ifx_srvinfo_t *info)
{
    ClearStatus();
    auto c = t_slot.conn;
    if (!c) return SetStatus(kConnMissing);
    if (!info) return SetStatus(-1);
    std::memset(info, 0, sizeof *info);
    info->si_size = sizeof *info;
    info->si_flags1 = c->server.flags1;
    info->si_flags2 = c->server.flags2;
    info->si_pagesize = c->server.pageSize;
    // The memset above and the bound of one less than the field keep both texts terminated, with
    // longer ones cut.
    std::strncpy(info->si_version, c->server.version.c_str(), sizeof info->si_version - 1);
    std::strncpy(info->si_name, c->server.name.c_str(), sizeof info->si_name - 1);
    return 0;
}

// Lists the server's databases from the files in its folder. The names lie one after another in
// buf, each with its terminator, and dbnames points into buf: "a1" and "stores" start at offsets 0
// and 3 and use 10 bytes. The pointers are therefore good only as long as buf.
VNTIFX_API int sqgetdbs(int *ndbs, char **dbnames, int maxdbs, char *buf, int bufsize)
{
    ClearStatus();
    if (!ndbs || !dbnames || !buf) return SetStatus(-1);
    *ndbs = 0;
    auto env = EnvSnapshot();
    std::string serverName = t_slot.conn ? t_slot.conn->server.name : EnvOr(env, "INFORMIXSERVER", "");
    ServerConfig srv;
    if (LoadServer(serverName, srv) != 0) return SetStatus(kUnknownServer, 0, serverName);
    // Run before the folder is read, so sysmaster shows up in the list on a new server too.
    EnsureSysmaster(srv);
    std::vector<std::string> names;
    if (DIR *d = ::opendir(srv.folder.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            // "stores.db" gives "stores". A file named just ".db" is passed over, as are SQLite's
            // side files such as "stores.db-wal", which end differently.
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".db") == 0) {
                std::string db = n.substr(0, n.size() - 3);
                if (ValidDatabaseName(db)) names.push_back(db);
            }
        }
        ::closedir(d);
    }
    // readdir returns entries in no set order.
    std::sort(names.begin(), names.end());
    int used = 0;
    for (const auto &n : names) {
        // Reaching maxdbs ends the list without an error, while a buffer too small is an error;
        // *ndbs then counts the names already stored.
        if (*ndbs >= maxdbs) break;
        if (used + static_cast<int>(n.size()) + 1 > bufsize) return SetStatus(-1);
        std::memcpy(buf + used, n.c_str(), n.size() + 1);
        dbnames[(*ndbs)++] = buf + used;
        used += static_cast<int>(n.size()) + 1;
    }
    return 0;
}

// The setting belongs to the calling thread and serves the requests it runs. A negative timeout or
// a null callback clears both parts.
VNTIFX_API int sqlbreakcallback(int32_t timeout_ms, ifx_breakcb_t callback)
{
    if (timeout_ms < 0 || !callback) {
        t_break = BreakSetting();
        return 0;
    }
    t_break.timeoutMs = timeout_ms;
    t_break.callback = callback;
    return 0;
}

VNTIFX_API int sqldone(void)
{
    auto c = t_slot.conn;
    return c && c->busy.load() ? kBusy : 0;
}

// Acts on the current connection of the calling thread, as from inside a break callback. The flag
// stops a request at its next check, and sqlite3_interrupt ends a statement that is running. With
// no request under way it does nothing.
VNTIFX_API int sqlbreak(void)
{
    auto c = t_slot.conn;
    if (!c || !c->busy.load()) return 0;
    c->breakRequested = true;
    if (c->db) sqlite3_interrupt(c->db);
    return 0;
}

} // extern "C"
