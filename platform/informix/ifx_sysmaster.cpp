// sysmaster: tables computed from the library's state and the server folder,
// kept as temporary tables of the connection and refilled before every
// statement that reads them. Their column types are registered like those of
// other temporary tables, so results describe with Informix types.
#include "ifx_sysmaster.h"

#include "ifx_catalog.h"
#include "ifx_core.h"
#include "ifx_hostcmd.h"
#include "ifx_dialect.h"

#include <sqlite3.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <ctime>
#include <dirent.h>
#include <map>
#include <unistd.h>

namespace vntifx {

namespace {

// One served table. The cols order is a contract: RowsOf builds its rows by position and
// SysmasterRefresh inserts them without a column list, so a column added, dropped or moved here
// needs the same change in each row built for that table.
struct SmTable {
    const char *name;
    std::vector<std::pair<const char *, const char *>> cols; // name, Informix type
};

// Serves as both the list of known names and the schema source. A new table needs an entry here
// for Find to accept it and a branch in RowsOf to give it rows; a name without a branch is created
// but stays empty.
const std::vector<SmTable> &Tables()
{
    static const std::vector<SmTable> t = {
        {"sysdatabases", {{"name", "CHAR(128)"}, {"partnum", "INTEGER"}, {"owner", "CHAR(32)"}, {"created", "INTEGER"},
                          {"is_logging", "INTEGER"}, {"is_buff_log", "INTEGER"}, {"is_ansi", "INTEGER"},
                          {"is_nls", "INTEGER"}, {"flags", "SMALLINT"}}},
        {"sysdbspartn", {{"name", "CHAR(128)"}, {"partnum", "INTEGER"}, {"owner", "CHAR(32)"}, {"created", "INTEGER"},
                         {"is_logging", "INTEGER"}, {"is_buff_log", "INTEGER"}, {"is_ansi", "INTEGER"},
                         {"is_nls", "INTEGER"}, {"flags", "SMALLINT"}}},
        {"sysdbslocale", {{"dbs_dbsname", "CHAR(128)"}, {"dbs_collate", "CHAR(32)"}}},
        {"sysopendb", {{"odb_sessionid", "INTEGER"}, {"odb_dbname", "CHAR(128)"}, {"odb_iscurrent", "CHAR(1)"},
                       {"odb_isolation", "INTEGER"}}},
        {"syssessions", {{"sid", "INTEGER"}, {"username", "CHAR(32)"}, {"uid", "INTEGER"}, {"pid", "INTEGER"},
                         {"hostname", "CHAR(256)"}, {"tty", "CHAR(16)"}, {"connected", "INTEGER"}}},
        {"sysscblst", {{"sid", "INTEGER"}, {"username", "CHAR(32)"}, {"uid", "INTEGER"}, {"pid", "INTEGER"},
                       {"ttyerr", "CHAR(256)"}, {"cwd", "CHAR(256)"}, {"hostname", "CHAR(256)"},
                       {"connected", "INTEGER"}, {"address", "INT8"}, {"local", "INTEGER"}}},
        {"sysrstcb", {{"scb", "INT8"}, {"sid", "INTEGER"}, {"username", "CHAR(32)"}, {"flags", "INTEGER"}}},
        {"syssqlcurall", {{"sqc_sessionid", "INTEGER"}, {"sqc_currdb", "CHAR(128)"}, {"sqc_isolationlevel", "INTEGER"}}},
        {"sysshmvals", {{"sh_mode", "INTEGER"}, {"sh_boottime", "INTEGER"}, {"sh_curtime", "INTEGER"},
                        {"sh_pagesize", "INTEGER"}, {"sh_maxchunks", "INTEGER"}, {"sh_maxdbspaces", "INTEGER"},
                        {"sh_nusers", "INTEGER"}, {"sh_maxlocks", "INTEGER"}}},
        {"syslcktab", {{"owner", "INT8"}, {"type", "INTEGER"}, {"partnum", "INTEGER"}, {"rowidr", "INTEGER"}}},
        {"sysprofile", {{"name", "CHAR(13)"}, {"value", "INT8"}}},
        {"syscfgtab", {{"cf_id", "INTEGER"}, {"cf_name", "CHAR(128)"}, {"cf_flags", "INTEGER"},
                       {"cf_original", "CHAR(512)"}, {"cf_effective", "CHAR(512)"}, {"cf_default", "CHAR(512)"}}},
        {"sysdbspaces", {{"dbsnum", "SMALLINT"}, {"name", "CHAR(128)"}, {"owner", "CHAR(32)"}, {"pagesize", "INTEGER"},
                         {"fchunk", "SMALLINT"}, {"nchunks", "SMALLINT"}, {"is_mirrored", "INTEGER"},
                         {"is_blobspace", "INTEGER"}, {"is_sbspace", "INTEGER"}, {"is_temp", "INTEGER"},
                         {"flags", "INTEGER"}}},
        {"systabnames", {{"partnum", "INTEGER"}, {"dbsname", "CHAR(128)"}, {"owner", "CHAR(32)"},
                         {"tabname", "CHAR(128)"}, {"collate", "CHAR(32)"}, {"tabid", "INTEGER"}}},
        {"sysptnhdr", {{"partnum", "INTEGER"}, {"flags", "INTEGER"}, {"rowsize", "INTEGER"}, {"ncols", "SMALLINT"},
                       {"nkeys", "SMALLINT"}, {"nextns", "SMALLINT"}, {"pagesize", "INTEGER"}, {"nptotal", "INTEGER"},
                       {"npused", "INTEGER"}, {"npdata", "INTEGER"}, {"nrows", "INT8"}, {"serialv", "INTEGER"},
                       {"serial8v", "INT8"}, {"fextsiz", "INTEGER"}, {"nextsiz", "INTEGER"}}},
        {"systabinfo", {{"ti_partnum", "INTEGER"}, {"ti_flags", "INTEGER"}, {"ti_rowsize", "INTEGER"},
                        {"ti_ncols", "SMALLINT"}, {"ti_nkeys", "SMALLINT"}, {"ti_nextns", "SMALLINT"},
                        {"ti_pagesize", "INTEGER"}, {"ti_nptotal", "INTEGER"}, {"ti_npused", "INTEGER"},
                        {"ti_npdata", "INTEGER"}, {"ti_nrows", "INT8"}, {"ti_serialv", "INTEGER"},
                        {"ti_fextsiz", "INTEGER"}, {"ti_nextsiz", "INTEGER"}}},
        {"sysptnext", {{"pe_partnum", "INTEGER"}, {"pe_extnum", "SMALLINT"}, {"pe_phys", "INTEGER"},
                       {"pe_size", "INTEGER"}, {"pe_log", "INTEGER"}}},
        {"syslogs", {{"number", "SMALLINT"}, {"uniqid", "INTEGER"}, {"size", "INTEGER"}, {"used", "INTEGER"},
                     {"is_used", "INTEGER"}, {"is_current", "INTEGER"}, {"is_backed_up", "INTEGER"},
                     {"is_new", "INTEGER"}, {"is_archived", "INTEGER"}, {"is_temp", "INTEGER"}, {"flags", "SMALLINT"}}},
    };
    return t;
}

// The match is exact and case-sensitive, so callers pass lower-case names. The returned pointer
// stays valid for the life of the process because it points into the static list in Tables().
const SmTable *Find(const std::string &name)
{
    for (const auto &t : Tables())
        if (name == t.name) return &t;
    return nullptr;
}

std::string QuoteSm(const std::string &ident) { return "\"" + ident + "\""; }

using Row = std::vector<std::string>; // SQLite literal texts

// Both overloads yield text that goes into the INSERT statement as it stands. Strings must pass
// through QuoteLiteral here, since SysmasterRefresh joins the row values without any further
// quoting.
std::string Lit(const std::string &s) { return QuoteLiteral(s); }
std::string Lit(int64_t v) { return std::to_string(v); }

// The clock is read on the first call and kept, so sh_boottime is the moment this process first
// filled sysshmvals, and it does not move on later refreshes.
time_t BootTime()
{
    static const time_t boot = std::time(nullptr);
    return boot;
}

// When a session was first seen (its connect time for sysmaster).
int64_t SeenAt(int64_t sid)
{
    // The map is shared by all threads of the process, hence the lock. The first caller to ask
    // about a sid fixes its time; later calls return that same value, which keeps the connected
    // column steady between refreshes.
    static std::mutex mu;
    static std::map<int64_t, int64_t> seen;
    std::lock_guard<std::mutex> lock(mu);
    auto it = seen.find(sid);
    if (it == seen.end()) it = seen.emplace(sid, static_cast<int64_t>(std::time(nullptr))).first;
    return it->second;
}

// Text that does not fit the pattern, such as an empty one or one without a time part, gives 0 and
// not an error, so such a database shows 0 in created.
int64_t ParseUtc(const std::string &text)
{
    struct tm tm {};
    if (!strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return 0;
    // With -1 mktime works out itself whether daylight saving applies; the zero left by the
    // initialiser would assert that it does not.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

struct DbEntry {
    std::string name;
    DbInfo info;
};

// Lists the databases by scanning the server folder for names ending in .db, then gets the
// properties of each one. A folder that cannot be opened gives an empty list. One that cannot be
// read as a database is still listed, with whatever a default DbInfo holds.
std::vector<DbEntry> Databases(const Connection &c)
{
    std::vector<DbEntry> out;
    DIR *d = opendir(c.server.folder.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The length test drops a file called just ".db", which would leave an empty database
        // name.
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".db") == 0) names.push_back(n.substr(0, n.size() - 3));
    }
    closedir(d);
    // readdir promises no order, and RowsOf numbers the databases by position to build partnum.
    // Sorting gives the same numbers on each refresh as long as the set of databases and their
    // dbspaces stay the same.
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        DbEntry e;
        e.name = n;
        // The connection's own database is already open with its properties loaded, so they are
        // copied and the file is not opened a second time.
        if (n == c.dbName && c.db) {
            e.info = c.dbInfo;
        } else {
            sqlite3 *db = nullptr;
            // The folder is joined without a separator here and in SessionsFolder, so
            // server.folder must end in a slash.
            std::string path = c.server.folder + n + ".db";
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) ReadDbInfo(db, e.info);
            // SQLite usually hands back a handle even when opening fails, so the close runs on
            // both outcomes; closing a null handle does nothing.
            sqlite3_close_v2(db);
        }
        out.push_back(e);
    }
    return out;
}

// An unknown or empty name falls back to 0, the first dbspace, so a partnum can be computed for
// each database.
int DbspaceIndex(const Connection &c, const std::string &name)
{
    for (size_t i = 0; i < c.server.dbspaces.size(); ++i)
        if (c.server.dbspaces[i] == name) return static_cast<int>(i);
    return 0;
}

// A session as the tables show it, filled either from a live connection by OwnSessions or from one
// line of a session file by Sessions. An empty db means no database is known for it, and sysopendb
// and syssqlcurall then leave the session out.
struct Session {
    int64_t sid = 0;
    std::string user, db;
    int64_t pid = 0;
    int64_t connected = 0;
};

// Collects the connections of this process that use the given server folder. PublishSessions
// writes this list to disk for other processes, and Sessions puts it ahead of what it reads from
// them.
std::vector<Session> OwnSessions(const std::string &folder)
{
    std::vector<Session> out;
    for (const auto &c : AllConnections()) {
        if (c->server.folder != folder) continue;
        Session s;
        s.sid = c->sessionId;
        s.pid = static_cast<int64_t>(getpid());
        s.connected = SeenAt(s.sid);
        // Only tries the lock: waiting here could deadlock two threads that each hold their own
        // connection while listing the other's. The mutex is recursive, so a thread already
        // holding its own connection still gets through. A connection busy in another thread is
        // listed with its sid, pid and connect time, but with blank user and db.
        std::unique_lock<std::recursive_mutex> lock(c->mu, std::try_to_lock);
        if (lock.owns_lock()) {
            s.user = c->user;
            s.db = c->dbName;
        }
        out.push_back(s);
    }
    return out;
}

std::string SessionsFolder(const std::string &folder) { return folder + "sessions/"; }

// Sessions of this process and, from the shared session files in the server
// folder, of the other processes that use the same server.
std::vector<Session> Sessions(const Connection &c)
{
    std::vector<Session> out = OwnSessions(c.server.folder);
    std::string dir = SessionsFolder(c.server.folder);
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    std::vector<std::string> files;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Session files are named by bare process number. Refusing names with a dot skips the .tmp
        // files that PublishSessions is still writing, and the digit test skips "." and other
        // entries.
        if (!n.empty() && std::isdigit(static_cast<unsigned char>(n[0])) && n.find('.') == std::string::npos) files.push_back(n);
    }
    closedir(d);
    for (const auto &f : files) {
        long pid = std::strtol(f.c_str(), nullptr, 10);
        // The sessions of this process were already taken live from OwnSessions; reading its own
        // file too would list them twice.
        if (pid == static_cast<long>(getpid())) continue;
        // Signal 0 delivers nothing and just tests whether the process exists. Only ESRCH counts
        // as gone: a process of another user fails with EPERM but is alive, so its file must stay.
        // The pid <= 0 test comes first because kill gives such numbers a meaning of their own, as
        // process groups.
        if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            std::remove((dir + f).c_str()); // its process is gone
            continue;
        }
        std::ifstream in(dir + f);
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> parts;
            size_t p = 0;
            // Splits on tabs and keeps empty fields, so a session with blank user and db still
            // yields four parts: "7", "", "" and its time. Dropping empty fields would shift the
            // connect time into the wrong place.
            for (;;) {
                size_t tab = line.find('\t', p);
                parts.push_back(line.substr(p, tab == std::string::npos ? std::string::npos : tab - p));
                if (tab == std::string::npos) break;
                p = tab + 1;
            }
            // The order is that written by PublishSessions: sid, user, database, connect time. A
            // shorter line is ignored, and extra fields at the end do no harm, so the format can
            // grow at its end.
            if (parts.size() < 4) continue;
            Session s;
            s.sid = std::strtoll(parts[0].c_str(), nullptr, 10);
            s.user = parts[1];
            s.db = parts[2];
            s.connected = std::strtoll(parts[3].c_str(), nullptr, 10);
            s.pid = pid;
            out.push_back(s);
        }
    }
    return out;
}

// The value a sequence's next NEXTVAL hands out (as ifx_seq computes it).
int64_t SequenceNext(sqlite3 *db, int64_t tabid)
{
    sqlite3_stmt *st = nullptr;
    int64_t next = 0;
    if (sqlite3_prepare_v2(db, "SELECT s.start_val, s.inc_val, s.max_val, s.min_val, s.cycle, q.last FROM syssequences s"
                               " LEFT JOIN _vnt_seq q ON q.seqid = s.seqid WHERE s.tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, tabid);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const int64_t start = sqlite3_column_int64(st, 0), inc = sqlite3_column_int64(st, 1);
            const int64_t maxv = sqlite3_column_int64(st, 2), minv = sqlite3_column_int64(st, 3);
            const bool cycle = sqlite3_column_text(st, 4) && sqlite3_column_text(st, 4)[0] == '1';
            // A sequence with no recorded last value has not handed out anything yet, so its next
            // value is the start value itself, without the increment.
            next = start;
            if (sqlite3_column_type(st, 5) != SQLITE_NULL) {
                const int64_t last = sqlite3_column_int64(st, 5);
                // past its end a cycling sequence starts over; one that does not is exhausted
                int64_t v = 0;
                // The builtin reports overflow in place of undefined signed arithmetic. With last
                // 10, increment 5, minimum 1 and maximum 12, v becomes 15: a cycling sequence
                // restarts at 1, while one that does not cycle reports 15, a value beyond its
                // maximum. A descending one restarts at its maximum. If the sum overflows without
                // cycling, the last value is reported.
                const bool over = __builtin_add_overflow(last, inc, &v);
                if (cycle && (over || v > maxv || v < minv)) v = inc > 0 ? minv : maxv;
                next = over && !cycle ? last : v;
            }
        }
    }
    sqlite3_finalize(st);
    return next;
}

// Computes the full contents of one table as literal texts, in the column order of Tables(). It
// writes nothing itself; SysmasterRefresh turns the rows into SQL. A name with no branch here
// gives no rows.
std::vector<Row> RowsOf(Connection &c, const std::string &table)
{
    std::vector<Row> rows;
    // a session's working folder on the server host is the host area
    const std::string cwd = table == "sysscblst" ? HostArea(c) : std::string();
    int64_t uid = static_cast<int64_t>(getuid());
    if (table == "sysdatabases" || table == "sysdbspartn" || table == "sysdbslocale") {
        int n = 0;
        for (const auto &d : Databases(c)) {
            // The dbspace number, counted from 1, sits above bit 20 and the database's ordinal
            // below it. The first database in the first dbspace gets (1 << 20) + 1 = 1048577.
            // DBINFO('dbspace') undoes the shift to find the name again, so both must use the same
            // layout.
            int64_t partnum = ((DbspaceIndex(c, d.info.dbspace) + 1) << 20) + (++n);
            if (table == "sysdbslocale") {
                rows.push_back({Lit(d.name), Lit(d.info.locale)});
                continue;
            }
            // Mode 0 is no logging, 2 sets is_buff_log and 3 sets is_ansi, each along with
            // is_logging. The flags column packs the same facts into bits: mode 2 gives 1 | 2 = 3,
            // mode 3 gives 1 | 4 = 5, and any other nonzero mode gives 1.
            int m = d.info.logMode;
            rows.push_back({Lit(d.name), Lit(partnum), Lit(d.info.owner), Lit(ParseUtc(d.info.created)),
                            Lit(m != 0 ? 1 : 0), Lit(m == 2 ? 1 : 0), Lit(m == 3 ? 1 : 0), Lit(0),
                            Lit((m != 0 ? 1 : 0) | (m == 2 ? 2 : 0) | (m == 3 ? 4 : 0))});
        }
    } else if (table == "sysopendb" || table == "syssqlcurall") {
        for (const auto &s : Sessions(c)) {
            if (s.db.empty()) continue;
            if (table == "sysopendb") rows.push_back({Lit(s.sid), Lit(s.db), Lit("Y"), Lit(1)});
            else rows.push_back({Lit(s.sid), Lit(s.db), Lit(1)});
        }
    } else if (table == "syssessions" || table == "sysscblst" || table == "sysrstcb") {
        for (const auto &s : Sessions(c)) {
            // Made up from the sid so that it is distinct per sid and repeatable: sid 5 gives
            // 0x10005000. The same number appears as address in sysscblst and as scb in sysrstcb,
            // which lets queries join the two tables on it.
            int64_t address = 0x10000000 + s.sid * 0x1000;
            if (table == "syssessions")
                rows.push_back({Lit(s.sid), Lit(s.user), Lit(uid), Lit(s.pid), Lit(c.server.hostname), Lit("-"), Lit(s.connected)});
            else if (table == "sysscblst")
                rows.push_back({Lit(s.sid), Lit(s.user), Lit(uid), Lit(s.pid), Lit("-"), Lit(cwd), Lit(c.server.hostname),
                                Lit(s.connected), Lit(address), Lit(1)});
            else
                rows.push_back({Lit(address), Lit(s.sid), Lit(s.user), Lit(0x80001)}); // user thread
        }
    } else if (table == "sysshmvals") {
        rows.push_back({Lit(5), Lit(static_cast<int64_t>(BootTime())), Lit(static_cast<int64_t>(std::time(nullptr))),
                        Lit(c.server.pageSize), Lit(32767), Lit(2047), Lit(static_cast<int64_t>(AllConnections().size())),
                        Lit(20000)});
    } else if (table == "sysprofile") {
        // fixed values of a server that has worked a while (a divisor of 0 fails as on a server)
        const std::pair<const char *, int64_t> counters[] = {
            {"dskreads", 120}, {"pagreads", 240}, {"bufreads", 4800}, {"dskwrites", 60}, {"pagwrites", 90},
            {"bufwrites", 600}, {"isamtot", 9000}, {"commits", 0}, {"rollbks", 0}, {"deadlks", 0}, {"lockwts", 0},
            {"seqscans", 0}, {"sorttot", 0}, {"dpra", 20}, {"btraidx", 10}, {"btradata", 10}, {"rapgs_used", 40},
            {"buffwts", 0}};
        for (const auto &[n, v] : counters)
            rows.push_back({Lit(n), Lit(v)});
    } else if (table == "syscfgtab") {
        // A server without sbspaces reports an empty SBSPACENAME, while one without dbspaces still
        // names "rootdbs", the same fallback DBINFO('dbspace') uses.
        std::string sb = c.server.sbspaces.empty() ? std::string() : c.server.sbspaces.front();
        std::string root = c.server.dbspaces.empty() ? std::string("rootdbs") : c.server.dbspaces.front();
        const std::vector<std::pair<std::string, std::string>> cfg = {
            {"DBSERVERNAME", c.server.name}, {"ROOTNAME", root}, {"SBSPACENAME", sb},
            {"NETTYPE", "onsoctcp,1,150,NET"}, {"NETTYPE", "onipcshm,1,50,CPU"},
            {"SERVERNUM", "0"}, {"LOGFILES", "6"}, {"LOGSIZE", "10000"}, {"PAGESIZE", std::to_string(c.server.pageSize)},
            {"DBSPACETEMP", ""}, {"MSGPATH", c.server.folder + "online.log"}};
        int id = 0;
        // Values inside braces are evaluated left to right, so the increment is well defined here.
        // Original, effective and default all carry the same value.
        for (const auto &[n, v] : cfg) rows.push_back({Lit(++id), Lit(n), Lit(0), Lit(v), Lit(v), Lit(v)});
    } else if (table == "sysdbspaces") {
        // One counter runs through both loops, so sbspaces are numbered on from the dbspaces: with
        // two dbspaces the first sbspace is 3. Braces evaluate left to right, so the later Lit(n)
        // for fchunk sees the number already raised by ++n.
        int n = 0;
        for (const auto &d : c.server.dbspaces)
            rows.push_back({Lit(++n), Lit(d), Lit("informix"), Lit(c.server.pageSize), Lit(n), Lit(1), Lit(0), Lit(0),
                            Lit(0), Lit(0), Lit(0x1)});
        for (const auto &d : c.server.sbspaces)
            rows.push_back({Lit(++n), Lit(d), Lit("informix"), Lit(c.server.pageSize), Lit(n), Lit(1), Lit(0), Lit(0),
                            Lit(1), Lit(0), Lit(0x8000)});
    } else if (table == "systabnames" || table == "sysptnhdr" || table == "systabinfo" || table == "sysptnext") {
        if (!c.db) return rows;
        sqlite3_stmt *st = nullptr;
        // a sequence has a partition of its own, its header holding the value it hands out next
        const char *sql = "SELECT tabid, tabname, owner, partnum, rowsize, ncols, nindexes, fextsize, nextsize, tabtype"
                          " FROM systables WHERE tabtype = 'T' OR (tabtype = 'Q' AND partnum <> 0)";
        if (sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr) != SQLITE_OK) { sqlite3_finalize(st); return rows; }
        // The catalog rows are copied out and the statement finished before any further query,
        // because the loop below reuses st for a count and a serial lookup per table. The three
        // vectors run in parallel: index k is the same table in each.
        std::vector<std::vector<int64_t>> nums;
        std::vector<std::pair<std::string, std::string>> names;
        std::vector<bool> sequence;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<int64_t> v;
            // Positions in the SELECT list. Columns 1, 2 and 9 are text and are read separately,
            // so the v indexes used below do not match the column numbers: v[5] is fextsize,
            // column 7.
            for (int i : {0, 3, 4, 5, 6, 7, 8}) v.push_back(sqlite3_column_int64(st, i));
            nums.push_back(v);
            auto text = [&](int i) { auto p = sqlite3_column_text(st, i); return std::string(p ? reinterpret_cast<const char *>(p) : ""); };
            names.push_back({text(1), text(2)});
            sequence.push_back(text(9) == "Q");
        }
        sqlite3_finalize(st);
        st = nullptr;
        for (size_t k = 0; k < nums.size(); ++k) {
            const auto &v = nums[k]; // tabid partnum rowsize ncols nindexes fextsize nextsize
            // a sequence shows only its header; the lists of tables and their extents hold none
            if (sequence[k] && table != "sysptnhdr") continue;
            int64_t nrows = 0, serial = 0;
            if (sequence[k]) {
                // A sequence has no rows to count, so its nrows stays 0 and the serial columns
                // carry its next value.
                serial = SequenceNext(c.db, v[0]);
            } else if (table != "systabnames" && sqlite3_prepare_v2(c.db, ("SELECT count(*) FROM " + QuoteSm(names[k].first)).c_str(), -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                nrows = sqlite3_column_int64(st, 0);
            // Finalizing a null statement does nothing, so this covers every path above. Resetting
            // st matters, since the next prepare may be skipped and the finalize after it would
            // otherwise free the same statement twice.
            sqlite3_finalize(st);
            st = nullptr;
            // A table with no entry in _vnt_serial keeps serial at 0.
            if (!sequence[k] && sqlite3_prepare_v2(c.db, "SELECT next FROM _vnt_serial WHERE tabid = ?", -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(st, 1, v[0]);
                if (sqlite3_step(st) == SQLITE_ROW) serial = sqlite3_column_int64(st, 0);
            }
            sqlite3_finalize(st);
            st = nullptr;
            int64_t page = c.server.pageSize;
            // Estimates rows per page from 28 bytes taken per page and 4 per row. With 2048-byte
            // pages and a row size of 96 that is 2020 / 100 = 20. The inner max avoids dividing by
            // zero, and the outer one keeps at least one row per page for rows wider than a page,
            // as perPage is a divisor next.
            int64_t perPage = std::max<int64_t>(1, (page - 28) / std::max<int64_t>(1, v[2] + 4));
            // One page on top of the data pages, rounded up: 45 rows at 20 per page give 1 + 3 =
            // 4. The rows below report used - 1 as the data pages, so an empty table has 1 used
            // and 0 data.
            int64_t used = 1 + (nrows + perPage - 1) / perPage;
            // The first extent size is in kilobytes and is rounded up to pages: 16 with 2048-byte
            // pages gives 8, so a table using 4 pages shows 8 in total. The larger figure wins, so
            // total never falls below used.
            int64_t total = std::max<int64_t>(used, (v[5] * 1024 + page - 1) / page);
            if (table == "systabnames")
                rows.push_back({Lit(v[1]), Lit(c.dbName), Lit(names[k].second), Lit(names[k].first), Lit(c.dbInfo.locale), Lit(v[0])});
            else if (table == "sysptnhdr")
                rows.push_back({Lit(v[1]), Lit(0), Lit(v[2]), Lit(v[3]), Lit(v[4]), Lit(1), Lit(page), Lit(total), Lit(used),
                                Lit(used - 1), Lit(nrows), Lit(serial), Lit(serial), Lit(v[5]), Lit(v[6])});
            else if (table == "systabinfo")
                rows.push_back({Lit(v[1]), Lit(0), Lit(v[2]), Lit(v[3]), Lit(v[4]), Lit(1), Lit(page), Lit(total), Lit(used),
                                Lit(used - 1), Lit(nrows), Lit(serial), Lit(v[5]), Lit(v[6])});
            else
                rows.push_back({Lit(v[1]), Lit(0), Lit(v[1] * 8), Lit(total), Lit(0)});
        }
    } else if (table == "syslogs") {
        // Six logs, to agree with LOGFILES in syscfgtab. The first is the current one, with 120
        // pages used, and the other five are shown as new.
        for (int n = 1; n <= 6; ++n)
            rows.push_back({Lit(n), Lit(n), Lit(5000), Lit(n == 1 ? 120 : 0), Lit(n == 1 ? 1 : 0), Lit(n == 1 ? 1 : 0),
                            Lit(0), Lit(n == 1 ? 0 : 1), Lit(0), Lit(0), Lit(n == 1 ? 0x6 : 0x1)});
    }
    return rows;
}

// Runs one or more statements and returns just the result code. The message text is allocated by
// SQLite and has to be freed with sqlite3_free, which accepts null.
int SmExec(sqlite3 *db, const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc;
}

} // namespace

// Writes this process's sessions to a file named by its pid, one tab-separated line each, for
// Sessions in other processes to read. The file is a snapshot, so it needs publishing again after
// a session or its database changes. Without a server folder nothing happens.
void PublishSessions(const ServerConfig &srv)
{
    if (srv.folder.empty()) return;
    std::string dir = SessionsFolder(srv.folder);
    ::mkdir(dir.c_str(), 0700);
    std::string file = dir + std::to_string(getpid());
    std::string text;
    for (const auto &s : OwnSessions(srv.folder))
        text += std::to_string(s.sid) + "\t" + s.user + "\t" + s.db + "\t" + std::to_string(s.connected) + "\n";
    // With no sessions left on this server the file is removed, so other processes stop listing
    // this one while it is still running.
    if (text.empty()) {
        std::remove(file.c_str());
        return;
    }
    // Written under another name and then renamed over the old file, so a reader opens either the
    // earlier list or the new one, not one cut short by truncation. The dot in the name makes
    // Sessions pass over it.
    std::string tmp = file + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename. If writing
        // fails the function returns and the earlier file stays in place.
        std::ofstream out(tmp, std::ios::trunc);
        out << text;
        if (!out) return;
    }
    std::rename(tmp.c_str(), file.c_str());
}

// For each name, creates the temporary table if needed, registers its columns once, then replaces
// all its rows. Returns 0 on success, also when there is no open database or no name to do. A
// failure stops at that table and sets a status naming it; tables earlier in the list are already
// refilled.
int SysmasterRefresh(Connection &c, const std::vector<std::string> &tables)
{
    if (!c.db || tables.empty()) return 0;
    if (SmExec(c.db, "CREATE TEMP TABLE IF NOT EXISTS _vnt_tempcols (tabname TEXT, colno INTEGER, colname TEXT,"
                   " coltype INTEGER, collength INTEGER, extended_id INTEGER)") != SQLITE_OK)
        return SetStatus(kNoTable, kIsamNoRecord, tables.front());
    for (const auto &name : tables) {
        const SmTable *t = Find(name);
        // A name that is not in Tables() is passed over without an error.
        if (!t) continue;
        std::string sql = "CREATE TEMP TABLE IF NOT EXISTS " + QuoteSm(name) + " (";
        for (size_t i = 0; i < t->cols.size(); ++i) {
            ColumnDef d;
            std::vector<Token> toks;
            size_t err = 0, k = 0;
            // The Informix type text goes through the same tokenizer and type parser as other
            // column types, so a type used in Tables() has to be one that ParseColumnType
            // understands.
            Tokenize(t->cols[i].second, toks, err);
            ParseColumnType(toks, k, d);
            sql += std::string(i ? ", " : "") + QuoteSm(t->cols[i].first) + " " + SqliteColumnDecl(d);
        }
        sql += ")";
        // Must be asked before the CREATE below, after which the table would exist in any case. It
        // keeps the column registration to the first refresh; repeating it would add duplicate
        // rows to _vnt_tempcols.
        bool fresh = !CatalogTableExists(c.db, name);
        if (SmExec(c.db, sql) != SQLITE_OK) return SetStatus(kNoTable, kIsamNoRecord, name);
        if (fresh) {
            sqlite3_stmt *st = nullptr;
            sqlite3_prepare_v2(c.db, "INSERT INTO temp._vnt_tempcols VALUES (?, ?, ?, ?, ?, 0)", -1, &st, nullptr);
            for (size_t i = 0; i < t->cols.size(); ++i) {
                ColumnDef d;
                std::vector<Token> toks;
                size_t err = 0, k = 0;
                Tokenize(t->cols[i].second, toks, err);
                ParseColumnType(toks, k, d);
                sqlite3_reset(st);
                sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                // Column numbers start at 1, while cols is indexed from 0.
                sqlite3_bind_int(st, 2, static_cast<int>(i + 1));
                // SQLITE_STATIC lets SQLite use the pointer without copying, which holds because
                // the column names are string literals.
                sqlite3_bind_text(st, 3, t->cols[i].first, -1, SQLITE_STATIC);
                sqlite3_bind_int(st, 4, d.coltype);
                sqlite3_bind_int(st, 5, CatalogCollength(d));
                sqlite3_step(st);
            }
            sqlite3_finalize(st);
        }
        // The temp qualifier keeps both the DELETE and the INSERTs on the temporary table, even if
        // the database has a table of the same name. The rows are computed first and the whole
        // text is run in one call, so RowsOf works while the old contents are still in place.
        std::string fill = "DELETE FROM temp." + QuoteSm(name) + ";";
        for (const auto &row : RowsOf(c, name)) {
            fill += "INSERT INTO temp." + QuoteSm(name) + " VALUES (";
            for (size_t i = 0; i < row.size(); ++i) fill += (i ? ", " : "") + row[i];
            fill += ");";
        }
        if (SmExec(c.db, fill) != SQLITE_OK) return SetStatus(kNoTable, kIsamNoRecord, name);
    }
    return 0;
}

namespace {

Connection *SmConnOf(sqlite3_context *ctx) { return static_cast<Connection *>(sqlite3_user_data(ctx)); }

std::string ArgText(sqlite3_value *v)
{
    const unsigned char *p = sqlite3_value_text(v);
    return p ? reinterpret_cast<const char *>(p) : "";
}

// bitval(value, '0x...'): 1 when any bit of the mask is set in the value.
void FnBitval(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    int64_t v = sqlite3_value_int64(argv[0]);
    // An integer mask is used directly. Text is parsed with base 0, so its prefix decides: '0x10'
    // is 16, '16' is 16, and '010' is octal 8.
    int64_t mask = sqlite3_value_type(argv[1]) == SQLITE_INTEGER ? sqlite3_value_int64(argv[1])
                                                                 : static_cast<int64_t>(std::strtoll(ArgText(argv[1]).c_str(), nullptr, 0));
    sqlite3_result_int(ctx, (v & mask) != 0 ? 1 : 0);
}

// DBINFO: 'sessionid', 'dbname', 'dbhostname', 'version', 'serial4', 'utc_current',
// 'dbspace' with a partition number, 'utc_to_datetime' with seconds since 1970.
void FnSmDbinfo(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    Connection *c = SmConnOf(ctx);
    std::string what = argc > 0 ? Lower(ArgText(argv[0])) : std::string();
    if (!c) { sqlite3_result_null(ctx); return; }
    if (what == "sessionid") sqlite3_result_int64(ctx, c->sessionId);
    else if (what == "dbname") sqlite3_result_text(ctx, c->dbName.c_str(), -1, SQLITE_TRANSIENT);
    else if (what == "dbhostname") sqlite3_result_text(ctx, c->server.hostname.c_str(), -1, SQLITE_TRANSIENT);
    else if (what == "version") sqlite3_result_text(ctx, c->server.version.c_str(), -1, SQLITE_TRANSIENT);
    else if (what == "serial4" || what == "sqlca.sqlerrd1") sqlite3_result_int64(ctx, c->lastSerial);
    else if (what == "utc_current") sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::time(nullptr)));
    else if (what == "dbspace" && argc > 1) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
        int64_t part = sqlite3_value_int64(argv[1]);
        // Reverses the partnum layout built in RowsOf: 1048577 >> 20 is 1, less 1 is index 0.
        // Numbers below 1 << 20 carry no dbspace part and count as the first one; the test also
        // keeps the subtraction from going below zero.
        size_t idx = part >= (1 << 20) ? static_cast<size_t>((part >> 20) - 1) : 0;
        const auto &spaces = c->server.dbspaces;
        // An index past the configured list falls back to the first dbspace, or to "rootdbs" when
        // none is configured.
        std::string name = idx < spaces.size() ? spaces[idx] : (spaces.empty() ? "rootdbs" : spaces.front());
        sqlite3_result_text(ctx, name.c_str(), -1, SQLITE_TRANSIENT);
    } else if (what == "utc_to_datetime" && argc > 1) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
        time_t secs = static_cast<time_t>(sqlite3_value_int64(argv[1]));
        struct tm tm {};
        // The result is in the local time zone of this process, not in UTC.
        localtime_r(&secs, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(ctx);
    }
}

// 8-bit text (ISO 8859-1 as the client locale sends it): case by byte,
// LENGTH in bytes without trailing blanks.
unsigned char Latin1Upper(unsigned char ch)
{
    if (ch >= 'a' && ch <= 'z') return static_cast<unsigned char>(ch - 32);
    // In ISO 8859-1 the accented letters also lie 32 apart: 0xE9 becomes 0xC9. 0xF7 is the
    // division sign, not a letter, and 0xFF is left alone because its capital does not exist in
    // this character set.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return static_cast<unsigned char>(ch - 32);
    return ch;
}
unsigned char Latin1Lower(unsigned char ch)
{
    if (ch >= 'A' && ch <= 'Z') return static_cast<unsigned char>(ch + 32);
    // The mirror of the range above: 0xD7 is the multiplication sign, and 0xDF, the sharp s, stays
    // out as it has no capital partner.
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return static_cast<unsigned char>(ch + 32);
    return ch;
}

void CaseMap(sqlite3_context *ctx, sqlite3_value *v, bool upper)
{
    if (sqlite3_value_type(v) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const unsigned char *p = sqlite3_value_text(v);
    // Asked after sqlite3_value_text, since that call may convert the value and so change its byte
    // count. The mapping is byte for byte, so the same n serves as the length of the result.
    int n = sqlite3_value_bytes(v);
    std::string out(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
    for (char &ch : out) ch = static_cast<char>(upper ? Latin1Upper(static_cast<unsigned char>(ch)) : Latin1Lower(static_cast<unsigned char>(ch)));
    sqlite3_result_text(ctx, out.data(), n, SQLITE_TRANSIENT);
}
void FnUpper(sqlite3_context *ctx, int, sqlite3_value **argv) { CaseMap(ctx, argv[0], true); }
void FnLower(sqlite3_context *ctx, int, sqlite3_value **argv) { CaseMap(ctx, argv[0], false); }

void FnLength(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    // Binary values count every byte; blanks are trimmed from text alone. "ab" followed by two
    // blanks gives 2, and a text of nothing but blanks gives 0.
    if (sqlite3_value_type(v) == SQLITE_BLOB) { sqlite3_result_int(ctx, sqlite3_value_bytes(v)); return; }
    const unsigned char *p = sqlite3_value_text(v);
    int n = sqlite3_value_bytes(v);
    while (n > 0 && p[n - 1] == ' ') --n;
    sqlite3_result_int(ctx, n);
}

} // namespace

// Registers the functions on this one database handle. The pointer c is stored with them and read
// at each dbinfo call, so the Connection must outlive their use on the handle.
void RegisterDialectFunctions(sqlite3 *db, Connection *c)
{
    int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The same name and argument count as SQLite's built-in functions, so upper, lower and length
    // in any SQL on this handle now work by byte, including SQL run by the library itself.
    // Deterministic holds because the result depends on the argument alone.
    sqlite3_create_function(db, "upper", 1, det, nullptr, FnUpper, nullptr, nullptr);
    sqlite3_create_function(db, "lower", 1, det, nullptr, FnLower, nullptr, nullptr);
    sqlite3_create_function(db, "length", 1, det, nullptr, FnLength, nullptr, nullptr);
    sqlite3_create_function(db, "bitval", 2, SQLITE_UTF8, c, FnBitval, nullptr, nullptr);
    // Not marked deterministic, because the answer changes with the clock and the connection's
    // state. The -1 accepts any number of arguments, which is why FnSmDbinfo checks argc itself.
    sqlite3_create_function(db, "dbinfo", -1, SQLITE_UTF8, c, FnSmDbinfo, nullptr, nullptr);
}

} // namespace vntifx
