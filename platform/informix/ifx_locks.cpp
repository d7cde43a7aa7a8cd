// Table locks between sessions. A server keeps row locks too; the stand-in's
// rows are SQLite's, whose write lock covers the whole database, so what a
// transaction changed is claimed per table: enough for LOCK TABLE against
// open transactions and for changes against locked tables.
//
// Sessions of this process meet in one table of claims (waits, deadlocks,
// breaks); sessions of other processes through byte locks on a file beside
// the database. Each session locks through a descriptor of its own
// (open-file-description locks), and the kernel drops a process's locks when
// it ends, so a process that dies holds nothing.
#include "ifx_locks.h"

#include "ifx_core.h"
#include "ifx_translate.h"

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vntifx {

namespace {

enum class Need { Read, Write, Share, Exclusive };

struct Hold {
    bool share = false, exclusive = false; // LOCK TABLE, or the exclusive use of DDL
    bool changed = false;                  // rows changed by an open transaction
    bool untilUnlock = false;              // LOCK TABLE in a database without log
    bool Any() const { return share || exclusive || changed; }
};

struct Table {
    std::map<const Connection *, Hold> holds;
};

struct Manager {
    std::mutex mu;
    std::condition_variable released;
    std::map<std::string, Table> tables;                              // path + '\n' + table
    std::map<const Connection *, std::set<const Connection *>> waits; // waiting session -> holders
    std::map<const Connection *, int> files;                          // session -> its lock file descriptor
    std::set<const Connection *> writing;                             // sessions holding the writing byte
};

Manager &Locks()
{
    static Manager m;
    return m;
}

const std::string &PathOf(const Connection &c) { return c.dbPath; }
std::string KeyOf(const std::string &path, const std::string &table) { return path + '\n' + table; }

bool Conflicts(Need need, const Hold &h)
{
    switch (need) {
    case Need::Read: return h.exclusive;
    case Need::Write: return h.share || h.exclusive;
    case Need::Share: return h.exclusive || h.changed;
    case Need::Exclusive: return h.Any();
    }
    return false;
}

// Whether `from` waits, directly or through others, for `to` (mutex held).
bool WaitsFor(const Manager &m, const Connection *from, const Connection *to)
{
    std::vector<const Connection *> todo{from};
    std::set<const Connection *> seen;
    while (!todo.empty()) {
        const Connection *s = todo.back();
        todo.pop_back();
        if (!seen.insert(s).second) continue;
        auto it = m.waits.find(s);
        if (it == m.waits.end()) continue;
        for (const Connection *h : it->second) {
            if (h == to) return true;
            todo.push_back(h);
        }
    }
    return false;
}

// ---- the lock file: per table a byte that serialises the test-and-take of
// all processes (M), one of the table locks (S: shared for LOCK TABLE IN
// SHARE MODE, exclusive for EXCLUSIVE MODE and DDL) and one of changed rows
// (W: shared by each open transaction that changed rows, exclusive with S).

// the database as a whole, past every table's bytes; shared by each session
// whose open transaction changed rows (and so holds SQLite's write lock)
constexpr off_t kDatabaseByte = off_t(4) << 20;
constexpr off_t kWritingByte = kDatabaseByte + 1;

off_t SlotOf(const std::string &table)
{
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char ch : table) h = (h ^ ch) * 1099511628211ULL;
    return static_cast<off_t>(h % (1u << 20)) * 4;
}

bool SetByte(int fd, off_t at, short type, bool wait = false)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Whether another descriptor holds a lock on the byte that `type` would meet.
bool Taken(int fd, off_t at, short type)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// The session's descriptor of its database's lock file (mutex held); -1 where
// none can be opened: then only this process's sessions meet.
int FileOf(Manager &m, const Connection &c)
{
    auto it = m.files.find(&c);
    if (it != m.files.end()) return it->second;
    const int fd = ::open((PathOf(c) + "-locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    m.files[&c] = fd;
    return fd;
}

// Puts the file's bytes of a table in the state of the session's claim.
void ApplyFile(int fd, const std::string &table, const Hold *h)
{
    const off_t at = SlotOf(table);
    const bool exclusive = h && h->exclusive;
    SetByte(fd, at + 1, exclusive ? F_WRLCK : h && h->share ? F_RDLCK : F_UNLCK);
    SetByte(fd, at + 2, exclusive ? F_WRLCK : h && h->changed ? F_RDLCK : F_UNLCK);
}

// Whether a session of another process keeps `need` from the session; if not
// and `h` is given, the file takes the session's claim. 0, or the ISAM code.
int FileClaim(int fd, const std::string &table, Need need, const Hold *h)
{
    if (fd < 0) return 0;
    const off_t at = SlotOf(table);
    SetByte(fd, at, F_WRLCK, true);
    int isam = 0;
    const bool tableLocked = need == Need::Read ? Taken(fd, at + 1, F_RDLCK)
                                                : Taken(fd, at + 1, need == Need::Share ? F_RDLCK : F_WRLCK);
    if (tableLocked) isam = -113;
    else if ((need == Need::Share || need == Need::Exclusive) && Taken(fd, at + 2, F_WRLCK)) isam = kIsamLocked;
    if (!isam && h) ApplyFile(fd, table, h);
    SetByte(fd, at, F_UNLCK);
    return isam;
}

// The SQL code of a statement that cannot have its table.
int FailureCode(const Translation &tr, Need need)
{
    if (need == Need::Share || need == Need::Exclusive) return tr.stmtType == SQ_LOCKTAB ? -289 : -242;
    if (need == Need::Read) return kLocked;
    switch (tr.stmtType) {
    case SQ_INSERT: return -271;
    case SQ_UPDATE:
    case SQ_UPDALL: return -346;
    case SQ_DELETE:
    case SQ_DELALL:
    case SQ_TRUNCATE: return -240;
    default: return kLocked;
    }
}

// Whether a claim already held keeps other sessions from the table at least
// as `need` would.
bool Covers(const Hold &h, Need need)
{
    switch (need) {
    case Need::Read: return h.changed || h.share || h.exclusive;
    case Need::Write: return h.changed || h.exclusive;
    case Need::Share: return h.share || h.exclusive;
    case Need::Exclusive: return h.exclusive;
    }
    return false;
}

// Takes `need` on `table` for the session, waiting as its lock mode says;
// `keep` records the claim until the transaction (or UNLOCK TABLE) ends.
int Acquire(Connection &c, const std::string &table, Need need, bool keep, bool untilUnlock, int code)
{
    Manager &m = Locks();
    const std::string key = KeyOf(PathOf(c), table);
    const int mode = c.lockWait;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(mode > 0 ? mode : 0);
    std::unique_ptr<RequestGuard> guard;
    std::unique_lock<std::mutex> lock(m.mu);
    for (;;) {
        Table &t = m.tables[key];
        std::set<const Connection *> holders;
        bool rowsOnly = true;
        for (const auto &[s, h] : t.holds)
            if (s != &c && Conflicts(need, h)) {
                holders.insert(s);
                rowsOnly = rowsOnly && !h.share && !h.exclusive;
            }
        int fileIsam = 0;
        if (holders.empty()) {
            // What the session holds already keeps every other process from the
            // table as this need would, and the lock file has said so since it
            // was taken: a statement of a long transaction asks no further.
            if (auto had = t.holds.find(&c); had != t.holds.end() && Covers(had->second, need) &&
                                             (!keep || !untilUnlock || had->second.untilUnlock) &&
                                             (!keep || !c.inTx || need == Need::Read || need == Need::Share ||
                                              m.writing.count(&c))) {
                m.waits.erase(&c);
                return 0;
            }
            Hold wanted;
            if (keep) {
                auto had = t.holds.find(&c);
                if (had != t.holds.end()) wanted = had->second;
                wanted.share = wanted.share || need == Need::Share;
                wanted.exclusive = wanted.exclusive || need == Need::Exclusive;
                wanted.changed = wanted.changed || need == Need::Write || need == Need::Exclusive;
                wanted.untilUnlock = wanted.untilUnlock || untilUnlock;
            }
            const int fd = FileOf(m, c);
            fileIsam = FileClaim(fd, table, need, keep ? &wanted : nullptr);
            if (!fileIsam) {
                m.waits.erase(&c);
                if (keep && wanted.changed && c.inTx && fd >= 0 && SetByte(fd, kWritingByte, F_RDLCK))
                    m.writing.insert(&c);
                if (keep) t.holds[&c] = wanted;
                else if (t.holds.empty()) m.tables.erase(key);
                return 0;
            }
        }
        // a changed row, or the table locked
        int isam = fileIsam ? fileIsam : rowsOnly ? kIsamLocked : -113;
        if (mode == kLockNoWait) {
            m.waits.erase(&c);
            return SetStatus(code, isam, table);
        }
        for (const Connection *h : holders)
            if (WaitsFor(m, h, &c)) {
                m.waits.erase(&c);
                return SetStatus(code, -143, table); // deadlock
            }
        if (holders.empty()) m.waits.erase(&c); // a session of another process: no deadlock seen
        else m.waits[&c] = holders;
        // a wait is a request that runs: the break callback is called and a break ends it
        if (!guard && !c.busy.load()) guard = std::make_unique<RequestGuard>(c);
        lock.unlock();
        const bool broken = PollBreak(c);
        lock.lock();
        if (broken) {
            m.waits.erase(&c);
            return SetStatus(kInterrupted);
        }
        // a break asked for from another thread is seen within the slice
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        if (mode > 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                m.waits.erase(&c);
                return SetStatus(code, -154, table); // lock timeout
            }
            until = std::min(until, deadline);
        }
        m.released.wait_until(lock, until);
    }
}

void Release(Connection &c, bool all)
{
    Manager &m = Locks();
    {
        std::lock_guard<std::mutex> lock(m.mu);
        auto file = m.files.find(&c);
        const int fd = file == m.files.end() ? -1 : file->second;
        for (auto it = m.tables.begin(); it != m.tables.end();) {
            auto h = it->second.holds.find(&c);
            if (h != it->second.holds.end()) {
                const std::string table = it->first.substr(it->first.find('\n') + 1);
                if (all || !h->second.untilUnlock) {
                    it->second.holds.erase(h);
                    if (fd >= 0 && !all) ApplyFile(fd, table, nullptr);
                } else {
                    // a table locked without log stays locked; what the statement changed does not
                    h->second.changed = false;
                    if (fd >= 0) ApplyFile(fd, table, &h->second);
                }
            }
            it = it->second.holds.empty() ? m.tables.erase(it) : std::next(it);
        }
        // what stays held was locked without a transaction
        if (fd >= 0 && !all) SetByte(fd, kWritingByte, F_UNLCK);
        m.writing.erase(&c);
        if (all && file != m.files.end()) {
            // closing the descriptor drops every lock it holds
            if (fd >= 0) ::close(fd);
            m.files.erase(file);
        }
        m.waits.erase(&c);
    }
    m.released.notify_all();
}

bool IsChange(int type)
{
    return type == SQ_INSERT || type == SQ_UPDATE || type == SQ_DELETE || type == SQ_UPDALL || type == SQ_DELALL ||
           type == SQ_TRUNCATE;
}

// The table a DDL statement alters (ALTER TABLE, CREATE INDEX ... ON, DROP
// TABLE, RENAME TABLE / COLUMN, TRUNCATE), empty for other statements.
std::string DdlTable(const Translation &tr)
{
    if (tr.action == Action::DropTable || tr.action == Action::RenameTable) return tr.object;
    if (tr.action != Action::Catalog) return {};
    std::vector<Token> t;
    size_t errPos = 0;
    if (Tokenize(tr.source, t, errPos) != 0 || t.size() < 3) return {};
    size_t i = 0;
    if (t[0].Is("ALTER") && t[1].Is("TABLE")) {
        i = 2;
    } else if (t[0].Is("RENAME") && t[1].Is("COLUMN")) {
        i = 2;
    } else if (t[0].Is("CREATE")) {
        while (i < t.size() && !t[i].Is("ON") && !t[i].Is("(")) {
            if (t[i].Is("INDEX")) {
                while (i < t.size() && !t[i].Is("ON")) ++i;
                break;
            }
            if (!t[i].Is("CREATE") && !t[i].Is("UNIQUE") && !t[i].Is("DISTINCT") && !t[i].Is("CLUSTER"))
                return {};
            ++i;
        }
        if (i >= t.size() || !t[i].Is("ON")) return {};
        ++i;
    } else {
        return {};
    }
    // [owner.]table, and RENAME COLUMN's [owner.]table.column
    const size_t ownerDot = t[0].Is("RENAME") ? i + 3 : i + 1;
    if (ownerDot < t.size() && t[ownerDot].Is(".")) i += 2;
    if (i >= t.size() || t[i].kind != Token::Ident) return {};
    return Lower(t[i].text);
}

// A transaction's first change. SQLite began it deferred: a snapshot read
// before another session's commit can no longer write, and that failure
// (SQLITE_BUSY_SNAPSHOT) waits for nothing. The rows read so far need not
// stay as they were (committed read), so a transaction that has only read
// starts again as a writer, waiting for SQLite's write lock as a write does.
void BecomeWriter(Connection &c)
{
    if (!c.inTx || sqlite3_get_autocommit(c.db) || sqlite3_txn_state(c.db, nullptr) == SQLITE_TXN_WRITE) return;
    // an open cursor reads in the transaction: it stays as it is
    for (sqlite3_stmt *s = sqlite3_next_stmt(c.db, nullptr); s; s = sqlite3_next_stmt(c.db, s))
        if (sqlite3_stmt_busy(s)) return;
    if (sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    if (sqlite3_exec(c.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr);
}

} // namespace

int StatementLocks(Connection &c, const Translation &tr)
{
    if (!c.db || c.dbPath.empty()) return 0;
    const bool change = IsChange(tr.stmtType);
    // a wait for SQLite's write lock that fails fails with the statement's code
    c.busyCode = change ? FailureCode(tr, Need::Write) : 0;
    c.busyTable = change && !tr.tables.empty() ? tr.tables[0] : std::string();
    if (tr.action == Action::Sql || tr.action == Action::Query) {
        for (size_t i = 0; i < tr.tables.size(); ++i) {
            const bool target = change && i == 0;
            if (!target && change && tr.tables[i] == tr.tables[0]) continue;
            const Need need = target ? Need::Write : Need::Read;
            if (int code = Acquire(c, tr.tables[i], need, target && c.inTx, false, FailureCode(tr, need)))
                return code;
        }
        if (change) BecomeWriter(c);
        return 0;
    }
    const std::string table = DdlTable(tr);
    if (table.empty()) return 0;
    return Acquire(c, table, Need::Exclusive, c.inTx, false, FailureCode(tr, Need::Exclusive));
}

int LockTableStatement(Connection &c, const Translation &tr)
{
    if (!c.db || c.dbName.empty()) return SetStatus(kNoDbSelected);
    // with log, a table lock lives in a transaction and ends with it
    if (c.dbInfo.logMode != 0 && !c.inTx) return SetStatus(kNotInTx);
    {
        Manager &m = Locks();
        std::lock_guard<std::mutex> lock(m.mu);
        auto it = m.tables.find(KeyOf(PathOf(c), tr.object));
        if (it != m.tables.end()) {
            auto h = it->second.holds.find(&c);
            // one lock per table: locked already in the other mode
            if (h != it->second.holds.end() && (tr.exclusive ? h->second.share : h->second.exclusive))
                return SetStatus(-289, -113, tr.object);
        }
    }
    const Need need = tr.exclusive ? Need::Exclusive : Need::Share;
    return Acquire(c, tr.object, need, true, c.dbInfo.logMode == 0, FailureCode(tr, need));
}

int UnlockTableStatement(Connection &c, const Translation &tr)
{
    if (!c.db || c.dbName.empty()) return SetStatus(kNoDbSelected);
    if (c.inTx) return SetStatus(kAlreadyInTx); // its locks end with the transaction
    Manager &m = Locks();
    {
        std::lock_guard<std::mutex> lock(m.mu);
        auto it = m.tables.find(KeyOf(PathOf(c), tr.object));
        auto h = it == m.tables.end() ? decltype(it->second.holds.end()){} : it->second.holds.find(&c);
        if (it == m.tables.end() || h == it->second.holds.end() || !(h->second.share || h->second.exclusive))
            return SetStatus(-288, 0, tr.object);
        it->second.holds.erase(h);
        if (it->second.holds.empty()) m.tables.erase(it);
        auto file = m.files.find(&c);
        if (file != m.files.end() && file->second >= 0) ApplyFile(file->second, tr.object, nullptr);
    }
    m.released.notify_all();
    return 0;
}

bool ClaimDatabase(const std::string &dbPath, bool exclusive, int &fd)
{
    const bool own = fd >= 0;
    if (!own) fd = ::open((dbPath + "-locks").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;
    if (SetByte(fd, kDatabaseByte, exclusive ? F_WRLCK : F_RDLCK)) return true;
    if (!own) ReleaseDatabase(fd);
    return false;
}

void ReleaseDatabase(int &fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void ReleaseTransactionLocks(Connection &c) { Release(c, false); }

void ReleaseAllLocks(Connection &c) { Release(c, true); }

int BusyWaitFor(Connection *c, int count)
{
    // SQLite's write lock is held by whichever session writes. A transaction
    // of another session that changed rows holds it until it ends: under NOT
    // WAIT that is refused at once with ISAM -107 (the server would refuse a
    // locked row; SQLite's lock is the whole database's, so rows of other
    // tables count too), under WAIT n after n seconds (ISAM -154), never under
    // WAIT. A single statement of another session holds it only while it
    // runs: waited for up to ten seconds, or as long as WAIT n allows. Tested
    // every millisecond: sessions that hand rows to each other (a routine
    // waiting for a debugger) go on as soon as the lock is free.
    constexpr int kStatementMs = 10000;
    if (!c) {
        if (count >= kStatementMs) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }
    if (PollBreak(*c)) return 0;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) c->busySince = now;
    const long waitedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - c->busySince).count());
    {
        Manager &m = Locks();
        std::lock_guard<std::mutex> lock(m.mu);
        const int fd = FileOf(m, *c);
        const bool transaction = fd >= 0 && Taken(fd, kWritingByte, F_WRLCK);
        if (c->lockWait == kLockNoWait && transaction) return 0;
        const std::string prefix = PathOf(*c) + '\n';
        // a session that holds the write lock through its open transaction
        // and waits for one of ours: neither can go on
        for (auto it = m.tables.lower_bound(prefix); it != m.tables.end() && it->first.rfind(prefix, 0) == 0; ++it)
            for (const auto &[s, h] : it->second.holds)
                if (s != c && h.changed && WaitsFor(m, s, c)) {
                    c->busyIsam = -143;
                    return 0;
                }
        const long limitMs = c->lockWait == kLockWaitForever ? -1
                             : c->lockWait > 0                ? c->lockWait * 1000L
                                                              : kStatementMs;
        if (limitMs >= 0 && waitedMs >= limitMs) {
            if (c->lockWait > 0) c->busyIsam = -154;
            return 0;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

} // namespace vntifx
