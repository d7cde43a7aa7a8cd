// The database backup: a DDL script and a data script in a folder of their own;
// the tables are unloaded by workers, each on its own connection, while the DDL
// is read on the caller's.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace vnt {

namespace {

using mybackup::TBackupFile;

constexpr int kLockWaitTimeout = 1205; // the server's ER_LOCK_WAIT_TIMEOUT

const char *const kDdlHead[] = {
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
    "/*!40101 SET NAMES utf8mb4 */;",
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
    "/*!40103 SET TIME_ZONE='+00:00' */;",
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
    "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;",
};

const char *const kDdlFoot =
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;";

const char *const kDataHead = "/*!40103 SET TIME_ZONE='+00:00' */;\n"
                              "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
                              "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
                              "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                              "/*!40101 SET NAMES utf8mb4 */;\n\n";

const char *const kDataFoot = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                              "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
                              "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n\n";

// One table, or one key range of a large one, for the unload workers. `done` is
// set by its worker once the whole block (or its part of it) is in the spool; the
// backup's thread moves the spools into the data script in the jobs' order.
struct TUnloadJob {
    TUnloadJob(std::string t, std::string f, mybackup::TSpoolBudget &budget)
        : table(std::move(t)), file(std::move(f)), spool(file, budget)
    {
    }
    std::string table;
    std::string file;
    bool ranged = false;
    mybackup::TBlockRange range;
    mybackup::TTableSpool spool;
    std::atomic<bool> done{false};
    // Its worker's transaction holds the table's definition: the CREATE TABLE
    // read from now on is the one of the rows.
    std::atomic<bool> held{false};
};

// Moves the tables' blocks into the data script in the jobs' order: the first
// one not yet in it as far as its worker has written, every whole one after it
// at once, while the workers still read the others. Started, it does so on a
// thread of its own, whose counters are its own until it is joined; without
// one (or after Join) the caller steps it.
class TDataWriter {
public:
    TDataWriter(TBackupFile &data, const std::vector<std::unique_ptr<TUnloadJob>> &jobs, TMySqlWorkerPool &pool)
        : m_data(data), m_jobs(jobs), m_pool(pool)
    {
    }
    ~TDataWriter() { Stop(); }
    TDataWriter(const TDataWriter &) = delete;
    TDataWriter &operator=(const TDataWriter &) = delete;

    // Every job is queued by now.
    void Start()
    {
        try {
            m_thread = std::thread([this] {
                int ended = 0;
                for (;;) {
                    // Read first: once every job ended, the look below sees all bytes.
                    const bool idle = m_pool.Idle();
                    // A failure here (no memory left) fails the script, never the program.
                    try {
                        Step();
                    } catch (const std::exception &) {
                        m_failed = true;
                    }
                    if (idle || m_failed || m_appended == m_jobs.size() || m_quit.load())
                        return;
                    m_pool.WaitForJobEnd(ended, std::chrono::milliseconds(2));
                }
            });
        } catch (const std::system_error &) {
            // Without it the tables are appended while the workers are waited for.
        }
    }
    bool Running() const { return m_thread.joinable(); }
    // Waits for the thread to have moved every job (or failed).
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Ends the thread where it is.
    void Stop()
    {
        m_quit = true;
        Join();
    }
    // Moves what is there; on the caller's thread only while no thread runs.
    void Step()
    {
        while (!m_failed && m_appended < m_jobs.size()) {
            TUnloadJob &job = *m_jobs[m_appended];
            job.spool.SetHead();
            // Read first: a job seen done has all its bytes in its spool.
            const bool done = job.done.load();
            if (!job.spool.MoveTo(m_data)) {
                m_failed = true;
                return;
            }
            if (!done)
                return;
            if (job.spool.Spilled())
                ::unlink(job.file.c_str());
            ++m_appended;
        }
    }
    size_t Appended() const { return m_appended; }
    bool Failed() const { return m_failed; }

private:
    TBackupFile &m_data;
    const std::vector<std::unique_ptr<TUnloadJob>> &m_jobs;
    TMySqlWorkerPool &m_pool;
    std::thread m_thread;
    std::atomic<bool> m_quit{false};
    size_t m_appended = 0; // the thread's until joined
    bool m_failed = false; // the thread's until joined
};

bool selected(const TStringList &selection, const std::string &name)
{
    return selection.Empty() || selection.IndexOf(name) >= 0;
}

std::string beforeParen(const std::string &entry)
{
    const size_t p = entry.find('(');
    return p == std::string::npos ? entry : entry.substr(0, p);
}

// A comment must not end early on a name that holds "*/".
std::string commentSafe(std::string text)
{
    for (size_t p = text.find("*/"); p != std::string::npos; p = text.find("*/", p))
        text.replace(p, 2, "* /");
    return text;
}

// A grant line "GRANT ...;" inside a version comment: its ";" moves behind the comment.
std::string versioned(const std::string &version, const std::string &line)
{
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    if (!body.empty() && body.back() == ';')
        body.pop_back();
    if (body.find("*/") != std::string::npos)
        return body + ";\n";
    return "/*!" + version + " " + body + "*/;\n";
}

// The session values the server keeps with a view, routine, trigger or event;
// its text is written under them, so that it is read back as it was created.
struct TObjectSettings {
    std::string name;
    std::string table; // of a trigger
    std::string definer;
    std::string charset;
    std::string collation;
    std::string sqlMode;  // events; routines and triggers carry their own
    std::string timeZone; // events
    std::string dbCollation; // the database's when the object was made
};

// `db` and `dbCollation`: the database and its collation now, which an object
// made under another one of the database gets for the time of its CREATE.
std::string underOwnSettings(TVNTMySqlEngine &e, const TObjectSettings &s, const std::string &body,
                             const std::string &db, const std::string &dbCollation)
{
    if (s.charset.empty() || s.collation.empty())
        return body;
    const bool otherCollation = !s.dbCollation.empty() && !dbCollation.empty() && s.dbCollation != dbCollation;
    std::string head = otherCollation ? "/*!50003 ALTER DATABASE " + TVNTMySqlEngine::QuoteIdent(db) + " COLLATE " +
                                            e.QuoteLiteral(s.dbCollation) + " */;\n"
                                      : std::string();
    head += "/*!50003 SET @saved_cs_client = @@character_set_client */;\n"
                       "/*!50003 SET @saved_cs_results = @@character_set_results */;\n"
                       "/*!50003 SET @saved_col_connection = @@collation_connection */;\n"
                       "/*!50003 SET character_set_client = " +
                       e.QuoteLiteral(s.charset) + " */;\n/*!50003 SET character_set_results = " +
                       e.QuoteLiteral(s.charset) + " */;\n/*!50003 SET collation_connection = " +
                       e.QuoteLiteral(s.collation) + " */;\n";
    std::string foot;
    if (!s.sqlMode.empty() || !s.timeZone.empty()) {
        head += "/*!50106 SET @saved_sql_mode = @@sql_mode */;\n/*!50106 SET sql_mode = " + e.QuoteLiteral(s.sqlMode) +
                " */;\n/*!50106 SET @saved_time_zone = @@time_zone */;\n/*!50106 SET time_zone = " +
                e.QuoteLiteral(s.timeZone) + " */;\n";
        foot = "/*!50106 SET time_zone = @saved_time_zone */;\n/*!50106 SET sql_mode = @saved_sql_mode */;\n";
    }
    foot += "/*!50003 SET character_set_client = @saved_cs_client */;\n"
            "/*!50003 SET character_set_results = @saved_cs_results */;\n"
            "/*!50003 SET collation_connection = @saved_col_connection */;\n";
    if (otherCollation)
        foot += "/*!50003 ALTER DATABASE " + TVNTMySqlEngine::QuoteIdent(db) + " COLLATE " + e.QuoteLiteral(dbCollation) +
                " */;\n";
    return head + body + "\n" + foot;
}

// The settings of every object of one kind, in the order the query gives.
int readSettings(TVNTMySqlEngine &e, const std::string &sql, std::vector<TObjectSettings> &out, std::string &info)
{
    out.clear();
    TData rows;
    const int rc = e.SendCmdResult(sql, rows, info, false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        TObjectSettings s;
        std::string *fields[] = {&s.name,      &s.table,   &s.definer,  &s.charset,
                                 &s.collation, &s.sqlMode, &s.timeZone, &s.dbCollation};
        for (size_t c = 0; c < rows[r].size() && c < 8; ++c)
            *fields[c] = rows[r][c];
        out.push_back(std::move(s));
    }
    return rc;
}

const TObjectSettings *settingsOf(const std::vector<TObjectSettings> &all, const std::string &name)
{
    for (const auto &s : all)
        if (s.name == name)
            return &s;
    return nullptr;
}

} // namespace

int TVNTMySql::InternalBackupDB(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                                int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    Info().clear();
    if (!Session()) {
        DoLog("BACKUP DB:You are not connected to server !");
        return NoSession();
    }
    const std::string db = database.empty() ? CurrentDatabase() : database;
    const std::string previousDb = CurrentDatabase();
    int rc = kMyOk;
    if (db != CurrentDatabase()) {
        rc = SelectDBI(db, Info());
        if (rc != 0)
            return rc;
    }
    const TBackupOptions chosen = TBackupOptions::FromWords(static_cast<std::uint32_t>(options),
                                                            static_cast<std::uint32_t>(kinds));
    const bool withData = chosen.WithData;
    const bool drops = chosen.Drops;
    // Names and texts are read in the scripts' character set.
    const std::string charset = SessionCharset();
    Api().mysql_set_character_set(Session(), "utf8mb4");
    int workers = std::clamp(threadCount <= 0 ? 5 : threadCount, 1, 32);

    std::string base = folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    const std::string dir =
        base + mybackup::SafeNamePart("DB_" + DefValue("HOSTNAME") + "_" + db) + "/";
    ::mkdir(dir.c_str(), 0700);
    const std::string ddlPath = dir + mybackup::SafeNamePart(db) + ".sql";
    const std::string dataPath = dir + mybackup::SafeNamePart(db) + "_Data.sql";
    // What a killed backup of this database left behind.
    mybackup::RemoveLeftTableFiles(dir);
    mybackup::RemoveLeftTemporaries(ddlPath);
    mybackup::RemoveLeftTemporaries(dataPath);
    const std::string qdb = QuoteIdent(db);

    // Both scripts are written under temporary names and replace an older backup
    // only once the whole backup went through.
    TBackupFile ddl, data;
    // Tables waiting for their place in the data script are held in memory up to
    // this much; the jobs' spools give theirs back to it.
    mybackup::TSpoolBudget spoolBudget(m_backupMemory);
    std::vector<std::unique_ptr<TUnloadJob>> jobs;
    // Every worker writes statements the server accepts; it is the same server for all.
    const size_t limit = withData ? mybackup::StatementLimit(*this) : mybackup::kMaxStatement;
    // Each worker reads in a transaction begun while the global read lock holds
    // every writer back: all tables come from one moment.
    TMySqlWorkerPool pool(*this, db, workers, [](TVNTMySql &conn) {
        int rc = 0;
        for (const char *sql : {"SET SQL_QUOTE_SHOW_CREATE=1", "SET TIME_ZONE='+00:00'",
                                "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
                                "START TRANSACTION /*!40108 WITH CONSISTENT SNAPSHOT */"})
            if (rc == 0 && conn.Api().mysql_real_query(conn.Session(), sql, std::strlen(sql)))
                rc = conn.CheckError(static_cast<int>(conn.Api().mysql_errno(conn.Session())));
        return rc;
    });
    bool globalLock = false;
    bool timeZoneSet = false;
    const std::string run = mybackup::NewBackupRun();
    long long triggerCount = 0;
    int lastPercent = -1;
    bool cancelled = false;

    auto poll = [&](int percent) {
        if (!progress)
            return;
        bool cancel = false;
        progress(cancel, tag, percent);
        if (cancel)
            cancelled = true;
    };
    auto quiet = [&](const char *sql) {
        return Api().mysql_real_query(Session(), sql, std::strlen(sql))
                   ? CheckError(static_cast<int>(Api().mysql_errno(Session())))
                   : 0;
    };
    auto unlock = [&]() {
        if (globalLock)
            quiet("UNLOCK TABLES");
        globalLock = false;
    };
    // The first failing worker's own text and table; this connection knows neither.
    auto workerError = [&]() {
        const std::string text = pool.ErrorText();
        const int code = CheckErrorText(pool.Error(), &text);
        ConnMessage(text);
        return code;
    };

    // Moves the tables' blocks into the data script; once started on a thread of
    // its own, while the DDL is read on this connection. It ends before what it
    // uses goes, also when an exception leaves.
    TDataWriter writer(data, jobs, pool);

    auto finish = [&](int result) {
        spoolBudget.WaitForWriter(false);
        pool.Cancel();
        writer.Stop();
        pool.Stop();
        unlock();
        // Each script ends with its end line, which names the other script's run:
        // a restore takes only a whole pair of one backup.
        mybackup::TScriptEnd ddlEnd, dataEnd;
        ddlEnd.run = dataEnd.run = run;
        ddlEnd.otherRun = withData ? run : "none";
        ddlEnd.triggers = triggerCount;
        dataEnd.data = true;
        dataEnd.otherRun = run;
        dataEnd.blocks = static_cast<long long>(std::count_if(
            jobs.begin(), jobs.end(), [](const auto &j) { return !j->ranged || j->range.head; }));
        // The end line carries the checksum of every byte before it.
        if (result == 0 && ddl.IsOpen())
            result = ddl.Write(std::string(kDdlFoot) + "\n") && ddl.Sum(ddlEnd.sum) &&
                             ddl.Write(mybackup::ScriptEndLine(ddlEnd))
                         ? 0
                         : CheckError(mybackup::kScriptWriteFailed);
        if (result == 0 && data.IsOpen())
            result = data.Write(std::string(kDataFoot)) && data.Sum(dataEnd.sum) &&
                             data.Write(mybackup::ScriptEndLine(dataEnd))
                         ? 0
                         : CheckError(mybackup::kScriptWriteFailed);
        if (result == 0 && ((withData && !data.Finish()) || !ddl.Finish()))
            result = CheckError(mybackup::kScriptWriteFailed);
        if (result == 0 && ((withData && !data.Commit()) || !ddl.Commit()))
            result = CheckError(mybackup::kScriptWriteFailed);
        // A data script of an older backup does not belong to this one.
        if (result == 0 && !withData)
            ::unlink(dataPath.c_str());
        ddl.Discard();
        data.Discard();
        for (const auto &j : jobs)
            ::unlink(j->file.c_str());
        if (timeZoneSet)
            quiet("SET time_zone=@vnt_backup_time_zone");
        if (previousDb != db && !previousDb.empty())
            SelectDBI(previousDb, Info());
        if (charset != "utf8mb4")
            Api().mysql_set_character_set(Session(), charset.c_str());
        return KeepOperationError(result);
    };

    // The DDL script's head sets UTC: defaults of TIMESTAMP columns are read in it.
    if (quiet("SET @vnt_backup_time_zone=@@time_zone, time_zone='+00:00'") == 0)
        timeZoneSet = true;
    if (withData && !data.Create(dataPath))
        return finish(CheckError(mybackup::kScriptNotCreated));
    if (withData && !data.Write(std::string(kDataHead) + "USE " + qdb + ";\n\n"))
        return finish(CheckError(mybackup::kScriptWriteFailed));
    if (!ddl.Create(ddlPath))
        return finish(CheckError(mybackup::kScriptNotCreated));

    // The tables first: their rows are read while the rest is listed.
    TStringList tables, views, functions, procedures;
    std::vector<TObjectSettings> triggers, events, viewSettings, routineSettings;
    const std::string inDb = QuoteLiteral(db);
    if (chosen.Has(TBackupOptions::Tables))
        rc = mycat::ListTables(*this, "", tables, false, Info());
    if (rc != 0)
        return finish(rc);

    // Waits for the jobs queued so far, polling the cancel flag every 2.5 s;
    // `meanwhile` runs between the looks.
    auto waitForWorkers = [&](const std::function<void()> &meanwhile = {}) -> int {
        int round = 0, ended = 0;
        while (!pool.Idle()) {
            if (meanwhile)
                meanwhile();
            // Looks again at the latest after 10 ms, at once when a table is done.
            pool.WaitForJobEnd(ended, std::chrono::milliseconds(10));
            if (++round % 250 == 0) {
                poll(0);
                if (cancelled) {
                    pool.Cancel();
                    return CheckError(kMyUserBreak);
                }
            }
        }
        return pool.Error() ? workerError() : 0;
    };

    // The rows: every worker starts its snapshot under one global read lock;
    // tables without transactions are read before the lock ends.
    TStringList chosenTables;
    for (int i = 0; i < tables.Count(); ++i)
        if (selected(lists.Tables, tables[i]))
            chosenTables.Add(tables[i]);
    if (withData && !chosenTables.Empty()) {
        // The workers connect while the lock is asked for; under it they only
        // begin their transactions.
        // Tables of a chunk's rows or more (by the server's estimate) are cut into
        // key ranges before the lock is taken: the ranges' ends are open, so the
        // bounds need not come from the snapshot. The ranges are small beside the
        // table: the workers take them in the script's order, so the data
        // script's writer follows them closely. Whole tables read side by side
        // would all wait for the writer at the end, which then writes nearly
        // every byte alone.
        std::map<std::string, std::vector<std::string>> tableRanges;
        int jobCount = chosenTables.Count();
        // The workers connect while the large tables are measured.
        pool.Connect(std::min(workers, jobCount));
        if (workers > 1 && m_backupChunkRows > 0) {
            TData large;
            rc = SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + inDb +
                                   " AND TABLE_TYPE='BASE TABLE' AND TABLE_ROWS>=" +
                                   std::to_string(m_backupChunkRows),
                               large, Info(), false);
            for (size_t r = 1; rc == 0 && r < large.size(); ++r) {
                if (!selected(lists.Tables, large[r][0]))
                    continue;
                std::vector<std::string> ranges;
                rc = mybackup::TableRanges(*this, db, large[r][0], std::max<long long>(1, m_backupChunkRows / 8),
                                           8 * workers, ranges);
                if (rc == 0 && !ranges.empty()) {
                    jobCount += static_cast<int>(ranges.size()) - 1;
                    tableRanges[large[r][0]] = std::move(ranges);
                }
            }
            if (rc != 0)
                return finish(rc);
        }
        pool.Connect(std::min(workers, jobCount));
        ConnMessage(EngineText(50147));
        TData plain;
        rc = SendCmdResult("SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                           "ON e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=" +
                               inDb + " AND t.TABLE_TYPE<>'VIEW' AND e.TRANSACTIONS<>'YES'",
                           plain, Info(), false);
        if (rc != 0)
            return finish(rc);
        std::vector<std::string> nonTransactional;
        for (size_t r = 1; r < plain.size(); ++r)
            nonTransactional.push_back(plain[r][0]);
        // While it waits for the lock the server holds every writer back: the wait is
        // bounded, and a backup that cannot get the lock in time is not made.
        int lockRc = quiet(("SET @vnt_lock_wait=@@lock_wait_timeout, SESSION lock_wait_timeout=LEAST("
                            "@@lock_wait_timeout," +
                            std::to_string(mybackup::kGlobalLockWaitSeconds) + ")")
                               .c_str());
        if (lockRc == 0) {
            // Reported below, in words that say what happened to the backup.
            DisableErrors();
            lockRc = quiet("FLUSH TABLES WITH READ LOCK");
            EnableErrors();
            const std::string lockText = lockRc ? LastErrorText() : std::string();
            quiet("SET SESSION lock_wait_timeout=@vnt_lock_wait");
            if (lockRc == kLockWaitTimeout) {
                const std::string text = FillText(UserText(*this, 64146), lockText);
                Info() += text + "\n";
                ConnMessage(text);
                return finish(CheckErrorText(lockRc, &text));
            }
            if (lockRc != 0)
                CheckErrorText(lockRc, &lockText);
        }
        if (lockRc == 0) {
            globalLock = true;
        } else {
            // Without the right to the global lock one worker reads every table in
            // its one transaction.
            workers = 1;
            Info() += FillText(UserText(*this, 64147), LastErrorText()) + "\n";
        }
        rc = pool.Start(std::min(workers, jobCount));
        if (rc != 0)
            return finish(workerError());
        auto isPlain = [&](const std::string &t) {
            return std::find(nonTransactional.begin(), nonTransactional.end(), t) != nonTransactional.end();
        };
        for (int round = 0; round < 2 && rc == 0; ++round) {
            for (int i = 0; i < tables.Count(); ++i) {
                const std::string &t = tables[i];
                if (!selected(lists.Tables, t) || isPlain(t) != (round == 0))
                    continue;
                // A large table is read in key ranges by several workers in the
                // one snapshot; its parts follow each other in the data script.
                std::vector<std::string> ranges;
                if (round == 1 && workers > 1 && tableRanges.count(t))
                    ranges = tableRanges[t];
                const auto shared = ranges.empty() ? nullptr : std::make_shared<mybackup::TBlockRange::TShared>();
                for (size_t part = 0; part < std::max<size_t>(1, ranges.size()); ++part) {
                    auto job = std::make_unique<TUnloadJob>(t, dir + "TAB_" + std::to_string(jobs.size()) + ".unl",
                                                            spoolBudget);
                    if (!ranges.empty()) {
                        job->ranged = true;
                        job->range.where = ranges[part];
                        job->range.head = part == 0;
                        job->range.foot = part + 1 == ranges.size();
                        job->range.shared = shared;
                    }
                    pool.Add(
                        [&pool, &db, limit, job = job.get()](TVNTMySql &conn) {
                            long long rows = 0;
                            int rc = 0;
                            // A failure of the worker (no memory left) ends the backup with its error.
                            try {
                                rc = mybackup::WriteTableBlock(conn, db, job->table, job->spool, limit,
                                                               &pool.StopFlag(), rows, mybackup::kBlockQualified,
                                                               job->ranged ? &job->range : nullptr, [job] {
                                                                   job->held = true;
                                                                   return 0;
                                                               });
                            } catch (const std::exception &e) {
                                const std::string text = e.what();
                                return conn.CheckErrorText(kMyWriteFailed, &text);
                            }
                            if (rc == 0 && !job->spool.Close())
                                rc = kMyWriteFailed;
                            // A block that found no memory left and could not have its file.
                            if (rc == kMyWriteFailed)
                                rc = conn.CheckError(job->spool.FileFailed() ? mybackup::kFileNotCreated
                                                                             : kMyWriteFailed);
                            job->done = rc == 0;
                            return rc;
                        },
                        "Table " + QuoteIdent(t));
                    jobs.push_back(std::move(job));
                }
            }
            // The tables without transactions are read while nobody writes.
            if (round == 0 && globalLock && jobs.size() > 0)
                rc = waitForWorkers();
            unlock();
        }
        pool.NoMoreJobs();
        if (rc != 0)
            return finish(rc);
        writer.Start();
        // While a thread moves the blocks, a worker ahead of it waits for the memory
        // it gives back instead of sending its block through a file of its own.
        if (writer.Running())
            spoolBudget.WaitForWriter(true);
    }

    // The other object lists.
    if (ServerVersion() > mycat::kVersionRoutines) {
        if (chosen.Has(TBackupOptions::Procedures))
            rc = mycat::ListRoutines(*this, false, "", procedures, false, false, Info());
        if (rc == 0 && chosen.Has(TBackupOptions::Views))
            rc = mycat::ListViews(*this, "", views, false, Info());
        // Triggers in the order they act on their table's event: each one made
        // after the one before it takes its place again (the server keeps no
        // PRECEDES or FOLLOWS in its text).
        if (rc == 0 && chosen.Has(TBackupOptions::Triggers))
            rc = readSettings(*this,
                              "SELECT TRIGGER_NAME,EVENT_OBJECT_TABLE,DEFINER,CHARACTER_SET_CLIENT,"
                              "COLLATION_CONNECTION,'','',DATABASE_COLLATION FROM information_schema.TRIGGERS WHERE "
                              "TRIGGER_SCHEMA=" +
                                  inDb + " ORDER BY EVENT_OBJECT_TABLE,ACTION_TIMING,EVENT_MANIPULATION,ACTION_ORDER",
                              triggers, Info());
        if (rc == 0 && chosen.Has(TBackupOptions::Events) && ServerVersion() > mycat::kVersionEvents)
            rc = readSettings(*this,
                              "SELECT EVENT_NAME,'',DEFINER,CHARACTER_SET_CLIENT,COLLATION_CONNECTION,SQL_MODE,"
                              "TIME_ZONE,DATABASE_COLLATION FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" +
                                  inDb + " ORDER BY EVENT_NAME",
                              events, Info());
        if (rc == 0 && chosen.Has(TBackupOptions::Functions))
            rc = mycat::ListRoutines(*this, true, "", functions, false, false, Info());
        if (rc == 0 && chosen.Has(TBackupOptions::Views))
            rc = readSettings(*this,
                              "SELECT TABLE_NAME,'',DEFINER,CHARACTER_SET_CLIENT,COLLATION_CONNECTION FROM "
                              "information_schema.VIEWS WHERE TABLE_SCHEMA=" +
                                  inDb,
                              viewSettings, Info());
        if (rc == 0 && (chosen.Has(TBackupOptions::Functions) || chosen.Has(TBackupOptions::Procedures)))
            rc = readSettings(*this,
                              "SELECT CONCAT(ROUTINE_TYPE,':',ROUTINE_NAME),'',DEFINER,CHARACTER_SET_CLIENT,"
                              "COLLATION_CONNECTION,'','',DATABASE_COLLATION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" +
                                  inDb,
                              routineSettings, Info());
    }
    if (rc != 0)
        return finish(rc);
    if (!events.empty()) {
        TData rows;
        if (SendCmdResult("SELECT @@event_scheduler", rows, Info(), false) == 0 && rows.size() > 1 &&
            !rows[1].empty() && rows[1][0] != "ON")
            Info() += FillText(UserText(*this, 64148), rows[1][0]) + "\n";
    }
    // The server takes no history rows back for a table versioned by transaction
    // ids (its period columns are BIGINT UNSIGNED): the user learns it now, not
    // at the restore that cannot give the history back.
    if (withData && !chosenTables.Empty()) {
        TData rows;
        std::string own;
        DisableErrors();
        const int listed = SendCmdResult("SELECT DISTINCT TABLE_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
                                             inDb + " AND GENERATION_EXPRESSION='ROW START' AND DATA_TYPE='bigint' "
                                                    "ORDER BY TABLE_NAME",
                                         rows, own, false);
        EnableErrors();
        for (size_t r = 1; listed == 0 && r < rows.size(); ++r)
            if (!rows[r].empty() && chosenTables.IndexOf(rows[r][0]) >= 0) {
                const std::string text = FillText(UserText(*this, 64180), qdb + "." + QuoteIdent(rows[r][0]));
                Info() += text + "\n";
                ConnMessage(text);
                DoLog(text);
            }
    }

    const int total = tables.Count() + views.Count() + functions.Count() + procedures.Count() +
                      static_cast<int>(triggers.size() + events.size());
    int position = 0;
    // Before each object: a worker's error, the progress step and the cancel poll.
    auto step = [&]() -> int {
        if (pool.Error())
            return workerError();
        const int percent = total > 0 ? std::min(99, (position * 100 + total / 2) / total) : 0;
        ++position;
        poll(percent == lastPercent ? 0 : percent);
        lastPercent = percent;
        return cancelled ? CheckError(kMyUserBreak) : 0;
    };
    auto put = [&](TBackupFile &f, const std::string &text) {
        return f.Write(text) ? 0 : CheckError(mybackup::kScriptWriteFailed);
    };

    std::string text;
    for (const char *line : kDdlHead)
        text += std::string(line) + "\n";
    if (drops)
        text += "/*!40000 DROP SCHEMA IF EXISTS " + qdb + "*/;\n";
    // The database with its own character set and collation: every object made
    // in it without one of its own takes them.
    std::string schemaOptions, dbCollation;
    {
        TData rows;
        rc = SendCmdResult("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" + inDb,
                           rows, Info(), false);
        if (rc == 0 && rows.size() > 1)
            dbCollation = rows[1][0];
        if (rc == 0)
            rc = SendCmdResult("SHOW CREATE DATABASE " + qdb, rows, Info(), false);
        const std::string head = "CREATE DATABASE " + qdb;
        if (rc == 0 && rows.size() > 1 && rows[1].size() > 1 && rows[1][1].compare(0, head.size(), head) == 0)
            schemaOptions = rows[1][1].substr(head.size());
    }
    if (rc != 0)
        return finish(rc);
    text += "CREATE SCHEMA /*!32312 IF NOT EXISTS*/ " + qdb + schemaOptions + ";\nUSE " + qdb + ";\n";
    TStringList lines;
    rc = ReadDBUser(chosen.PasswordHashes, lines);
    // Only the accounts and roles that hold a right on this database go into
    // its backup; the others (root, mariadb.sys, ...) are none of its business.
    std::set<std::string> holders; // Account(user, host); a role as its quoted name
    if (rc == 0) {
        TData rows;
        const std::string d = QuoteLiteral(db);
        const std::string on = "Db=" + d + " OR Db=REPLACE(REPLACE(" + d + ", '_', '\\_'), '%', '\\%')";
        rc = SendCmdResult("SELECT User, Host FROM mysql.db WHERE " + on +
                               " UNION SELECT User, Host FROM mysql.tables_priv WHERE " + on +
                               " UNION SELECT User, Host FROM mysql.columns_priv WHERE " + on +
                               " UNION SELECT User, Host FROM mysql.procs_priv WHERE " + on,
                           rows, Info(), false);
        for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
            if (rows[r].size() > 1) {
                holders.insert(Account(rows[r][0], rows[r][1]));
                if (rows[r][1].empty())
                    holders.insert(QuoteLiteral(rows[r][0]));
            }
        // An account (or role) granted such a role holds its rights as well.
        TData members;
        std::string own;
        DisableErrors();
        const bool mapped =
            rc == 0 && SendCmdResult("SELECT Host, User, Role FROM mysql.roles_mapping", members, own, false) == 0;
        EnableErrors();
        for (bool grew = mapped; grew;) {
            grew = false;
            for (size_t r = 1; r < members.size(); ++r)
                if (members[r].size() > 2 && holders.count(QuoteLiteral(members[r][2])) &&
                    holders.insert(members[r][0].empty() ? QuoteLiteral(members[r][1])
                                                         : Account(members[r][1], members[r][0]))
                        .second)
                    grew = true;
        }
    }
    auto holds = [&](const std::string &line) {
        for (const std::string &head : {std::string("CREATE USER IF NOT EXISTS "), std::string("CREATE ROLE IF NOT EXISTS ")})
            if (line.compare(0, head.size(), head) == 0) {
                const std::string rest = line.substr(head.size());
                for (const std::string &h : holders)
                    if (rest.compare(0, h.size(), h) == 0 && rest.size() > h.size() &&
                        (rest[h.size()] == ' ' || rest[h.size()] == ';'))
                        return true;
                return false;
            }
        // "GRANT 'role' TO grantee ..." and "SET DEFAULT ROLE 'role' FOR account;": both sides held.
        size_t n = 0;
        for (const std::string &h : holders)
            if (line.find(h + " ") != std::string::npos || line.find(h + ";") != std::string::npos)
                ++n;
        return n >= 2;
    };
    for (int i = 0; rc == 0 && i < lines.Count(); ++i)
        if (holds(lines[i]))
            text += lines[i] + "\n";
    if (rc == 0)
        rc = ReadDBGrants(db, lines);
    for (int i = 0; rc == 0 && i < lines.Count(); ++i)
        text += lines[i] + "\n";
    if (rc == 0)
        rc = put(ddl, text);

    std::set<std::string> implicitChecksums;
    if (rc == 0 && chosen.Has(TBackupOptions::Tables))
        rc = mybackup::ImplicitPageChecksums(*this, db, nullptr, implicitChecksums);
    for (int i = 0; rc == 0 && i < tables.Count(); ++i) {
        const std::string &t = tables[i];
        if (!selected(lists.Tables, t))
            continue;
        if ((rc = step()) != 0)
            break;
        const std::string q = qdb + "." + QuoteIdent(t);
        // A table whose rows are read: its definition once a worker holds it.
        if (withData) {
            const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const auto &j) { return j->table == t; });
            int round = 0, ended = 0;
            while (job != jobs.end() && !(*job)->held && !(*job)->done && !pool.Idle() && !pool.Error()) {
                pool.WaitForJobEnd(ended, std::chrono::milliseconds(10));
                if (++round % 250 == 0) {
                    poll(0);
                    if (cancelled)
                        break;
                }
            }
            if (cancelled) {
                rc = CheckError(kMyUserBreak);
                break;
            }
            if (pool.Error()) {
                rc = workerError();
                break;
            }
            // A table that has gone since it was listed: its worker says so.
            if (job != jobs.end() && !(*job)->held) {
                rc = waitForWorkers();
                if (rc == 0)
                    rc = CheckError(kMyWriteFailed);
                break;
            }
        }
        text.clear();
        if (drops)
            text += "DROP TABLE IF EXISTS " + q + ";\n";
        text += "\n/* TABLE " + commentSafe(q) + " */\n";
        std::string create;
        rc = ReadTable(t, create, false);
        if (rc == 0 && implicitChecksums.count(t))
            create = mybackup::WithoutTableOption(create, "PAGE_CHECKSUM");
        // A default that reads a sequence of this database follows the restore's target.
        if (rc == 0)
            create = mybackup::WithoutOwnDatabase(create, db);
        if (rc == 0)
            rc = put(ddl, text + create + "\n");
    }
    if (rc == 0 && chosen.Has(TBackupOptions::Tables)) {
        rc = ReadTableGrants(lists.Tables.Empty() ? tables : lists.Tables, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += lines[i] + "\n";
        if (rc == 0)
            rc = put(ddl, text + "\n\n");
    }
    // Object texts come in the bytes they were created in; each is written under
    // the character set it was created with.
    auto raw = [&](const std::function<int()> &read) {
        int r = quiet("SET character_set_results=binary");
        if (r == 0)
            r = read();
        const int back = quiet("SET character_set_results=utf8mb4");
        return r != 0 ? r : back;
    };
    auto routine = [&](bool function, const std::string &entry) -> int {
        const std::string name = beforeParen(entry);
        std::string body, definer;
        const int r = raw([&] { return ReadRoutine(function, name, body, false, definer); });
        if (r != 0)
            return r;
        // Its own variable: @OLD_SQL_MODE holds the session's mode from the script's head.
        for (const char *saved : {"SET @OLD_SQL_MODE=@@SQL_MODE", "SQL_MODE=@OLD_SQL_MODE*/"}) {
            const size_t at = body.find(saved);
            if (at != std::string::npos)
                body.replace(at, std::strlen(saved),
                             std::string(saved).replace(std::string(saved).find("@OLD_SQL_MODE"), 13,
                                                        "@vnt_routine_sql_mode"));
        }
        const TObjectSettings *s =
            settingsOf(routineSettings, std::string(function ? "FUNCTION:" : "PROCEDURE:") + name);
        const std::string kind = function ? "FUNCTION" : "PROCEDURE";
        return put(ddl, (drops ? "/*!50003 DROP " + kind + " IF EXISTS " + qdb + "." + QuoteIdent(name) + "*/;\n"
                               : std::string()) +
                            (s ? underOwnSettings(*this, *s, body, db, dbCollation) : body) + "\n\n\n");
    };
    // Routines stand before the views: a view may call a function.
    for (int i = 0; rc == 0 && i < functions.Count(); ++i) {
        if (!selected(lists.Functions, functions[i]) && !selected(lists.Functions, beforeParen(functions[i])))
            continue;
        if ((rc = step()) == 0)
            rc = routine(true, functions[i]);
    }
    for (int i = 0; rc == 0 && i < procedures.Count(); ++i) {
        if (!selected(lists.Procedures, procedures[i]) && !selected(lists.Procedures, beforeParen(procedures[i])))
            continue;
        if ((rc = step()) == 0)
            rc = routine(false, procedures[i]);
    }
    if (rc == 0 && chosen.Has(TBackupOptions::Procedures)) {
        rc = ReadRoutineGrants(false, lists.Procedures, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += versioned("50003", lines[i]);
        if (rc == 0)
            rc = put(ddl, text + "\n\n");
    }
    if (rc == 0 && chosen.Has(TBackupOptions::Functions)) {
        rc = ReadRoutineGrants(true, lists.Functions, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += versioned("50003", lines[i]);
        if (rc == 0)
            rc = put(ddl, text + "\n\n");
    }
    // Views in an order where each stands after the views it reads.
    if (rc == 0 && !views.Empty()) {
        TStringList viewsChosen;
        for (int i = 0; i < views.Count(); ++i)
            if (selected(lists.Views, views[i]))
                viewsChosen.Add(views[i]);
        std::vector<std::string> ordered;
        rc = OrderViews(viewsChosen, ordered);
        for (size_t i = 0; rc == 0 && i < ordered.size(); ++i) {
            if ((rc = step()) != 0)
                break;
            std::string body, definer;
            rc = raw([&] { return ReadView(ordered[i], body, false, definer); });
            const TObjectSettings *s = settingsOf(viewSettings, ordered[i]);
            if (rc == 0)
                rc = put(ddl, (drops ? "/*!50001 DROP VIEW IF EXISTS " + qdb + "." + QuoteIdent(ordered[i]) + "*/;\n"
                                     : std::string()) +
                                  (s ? underOwnSettings(*this, *s, body, db, dbCollation) : body) + "\n");
        }
        if (rc == 0) {
            rc = ReadTableGrants(lists.Views.Empty() ? views : lists.Views, lines);
            text = "\n\n";
            for (int i = 0; rc == 0 && i < lines.Count(); ++i)
                text += versioned("50001", lines[i]);
            if (rc == 0)
                rc = put(ddl, text + "\n\n");
        }
    }
    // Events and triggers are taken by their names: an entry "definer:event" or
    // "trigger:table" is only matched against the selection, never split, since
    // names and hosts may hold a colon.
    for (size_t i = 0; rc == 0 && i < events.size(); ++i) {
        const TObjectSettings &ev = events[i];
        if (!selected(lists.Events, ev.definer + ":" + ev.name) && !selected(lists.Events, ev.name))
            continue;
        if ((rc = step()) != 0)
            break;
        TData rows;
        if ((rc = raw([&] { return SendCmdResult("SHOW CREATE EVENT " + QuoteIdent(ev.name), rows, Info(), false); })) !=
            0)
            break;
        // Written under the event's own SQL mode.
        const std::string body = myownmode::CommentInOwnMode(mycat::Cell(rows, 1, "Create Event"), ev.sqlMode);
        rc = put(ddl, (drops ? "/*!50106 DROP EVENT IF EXISTS " + qdb + "." + QuoteIdent(ev.name) + "*/;\n"
                             : std::string()) +
                          underOwnSettings(*this, ev, "DELIMITER ;;\n" + body + ";;\nDELIMITER ;", db, dbCollation) +
                          "\n\n");
    }
    // The trigger section: into the data script behind the rows, so that loading
    // the rows fires no trigger.
    std::string triggerText;
    for (size_t i = 0; rc == 0 && i < triggers.size(); ++i) {
        const TObjectSettings &tr = triggers[i];
        if (!selected(lists.Triggers, tr.name + ":" + tr.table) && !selected(lists.Triggers, tr.name))
            continue;
        if ((rc = step()) != 0)
            break;
        ++triggerCount;
        // The server's own statement; the order above gives back its place.
        TData rows;
        if ((rc = raw([&] { return SendCmdResult("SHOW CREATE TRIGGER " + QuoteIdent(tr.name), rows, Info(), false); })) !=
            0)
            break;
        const std::string statement = mycat::Cell(rows, 1, "SQL Original Statement");
        // Its own variable: @OLD_SQL_MODE holds the session's mode from the script's head.
        std::string body = "/*!50003 SET @vnt_trigger_sql_mode=@@SQL_MODE*/;\nDELIMITER ;;\n/*!50003 SET SESSION SQL_MODE=" +
                           QuoteLiteral(mycat::Cell(rows, 1, "sql_mode")) + " */;;\n";
        body += statement.find("*/") == std::string::npos ? "/*!50003 " + statement + " */;;\n" : statement + " ;;\n";
        body += "DELIMITER ;\n/*!50003 SET SESSION SQL_MODE=@vnt_trigger_sql_mode */;";
        if (drops)
            triggerText += "/*!50002 DROP TRIGGER IF EXISTS " + qdb + "." + QuoteIdent(tr.name) + "*/;\n";
        triggerText += underOwnSettings(*this, tr, body, db, dbCollation) + "\n";
    }
    if (!triggerText.empty())
        triggerText += "\n\n";

    if (rc == 0 && withData && !jobs.empty())
        rc = waitForWorkers(writer.Running() ? std::function<void()>() : std::function<void()>([&] { writer.Step(); }));
    if (rc == 0 && withData) {
        pool.Stop();
        writer.Join();
        for (size_t j = writer.Appended(); rc == 0 && j < jobs.size(); ++j)
            if (!jobs[j]->done)
                rc = CheckError(kMyWriteFailed);
        if (rc == 0)
            writer.Step();
        if (rc == 0 && writer.Failed())
            rc = CheckError(mybackup::kScriptWriteFailed);
    }
    if (rc == 0 && !triggerText.empty())
        rc = put(withData ? data : ddl, triggerText);
    if (rc == 0)
        poll(100);
    return finish(rc);
}

int TVNTMySql::OrderViews(const TStringList &views, std::vector<std::string> &ordered)
{
    ordered.clear();
    if (views.Empty())
        return kMyOk;
    TData rows;
    const int rc = SendCmdResult("SELECT TABLE_NAME,VIEW_DEFINITION FROM information_schema.views WHERE "
                                 "TABLE_SCHEMA=" +
                                     QuoteLiteral(CurrentDatabase()),
                                 rows, Info(), false);
    if (rc != 0)
        return rc;
    std::map<std::string, std::string> definition;
    for (size_t r = 1; r < rows.size(); ++r)
        definition[rows[r][0]] = rows[r][1];
    const std::string qdb = QuoteIdent(CurrentDatabase()) + ".";
    std::vector<std::string> left;
    for (int i = 0; i < views.Count(); ++i)
        left.push_back(views[i]);
    // Each round takes the views that read no view still waiting; a cycle cannot
    // occur on a server, but would end the sort in list order.
    while (!left.empty()) {
        std::vector<std::string> next;
        for (const auto &v : left) {
            bool waits = false;
            for (const auto &other : left)
                waits = waits || (other != v && definition[v].find(qdb + QuoteIdent(other)) != std::string::npos);
            (waits ? next : ordered).push_back(v);
        }
        if (next.size() == left.size()) {
            ordered.insert(ordered.end(), next.begin(), next.end());
            break;
        }
        left.swap(next);
    }
    return kMyOk;
}

} // namespace vnt
