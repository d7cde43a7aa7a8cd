// The database backup: a DDL script and a data script in a folder of their own;
// the tables are unloaded by workers, each on its own connection, while the DDL
// is read on the caller's.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/connection/VNTMySqlSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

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
// "Der Ordner %s ist von einer abgebrochenen Sicherung übrig, gehört aber einem anderen Benutzer ..."
constexpr int kTextForeignLeftover = 68601;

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

std::function<void(const std::string &)> &backupStepHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

void backupStep(const char *name)
{
    if (backupStepHook())
        backupStepHook()(name);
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


// One database backup, from the scripts' creation to their renaming into place:
// its state is its members, each phase a method. Run() calls the phases in
// order; the first failing one leaves the rest out, and Finish() always runs.
class TDatabaseBackup {
public:
    // What the caller asked for, with the connection's own settings.
    struct TRequest {
        std::string db;
        std::string folder;
        std::string host;
        std::string charset; // the session's before the backup
        const TVNTObjectLists *lists = nullptr;
        int threadCount = 0;
        TVNTProgressEvent progress;
        std::intptr_t tag = 0;
        TBackupOptions chosen;
        size_t memory = 0;
        long long chunkRows = 0;
    };

    TDatabaseBackup(TVNTMySql &conn, TRequest request);
    TDatabaseBackup(const TDatabaseBackup &) = delete;
    TDatabaseBackup &operator=(const TDatabaseBackup &) = delete;

    int Run();

private:
    // The phases.
    int Open();          // the scripts under temporary names, the data script's head
    int Plan();          // the tables, their key ranges, the workers' connections
    int StartData();     // one snapshot for every worker, the jobs queued, the writer started
    int ReadCatalogue(); // the other objects and their settings
    int WriteDdl();      // the DDL script, while the workers read the rows
    int ReadTriggers();  // the trigger section, behind the rows
    int WriteData();     // every block moved into the data script, the triggers after them
    int Seal(int rc);    // each script's foot and end line with its sealed sum
    int Finish(int rc);  // the scripts put in place, the session as it was
    // Where an exception leaves: the way out of a failure.
    void Abandon() noexcept;

    // Steps the phases share.
    void Poll(int percent);
    int Quiet(const char *sql);
    void Unlock();
    void StopWork();       // workers and writer ended, the global read lock released
    void RestoreSession(); // the session's settings as before the backup
    int WorkerError();
    int WaitForWorkers(const std::function<void()> &meanwhile = {});
    int Step();
    int Put(TBackupFile &f, const std::string &text);
    int Raw(const std::function<int()> &read);
    int WriteRoutine(bool function, const std::string &entry);
    int WriteTable(const std::string &table, const std::set<std::string> &implicitChecksums,
                   const std::set<std::string> &inexact);

    TVNTMySql &m_conn;
    // The session's own mode, time zone, lock wait and database, which the backup
    // changes for its span and which come back when it ends; the known mode is
    // set before anything is read. After a lost session nothing of the backup
    // runs in a new one.
    TSessionKeep m_keep;
    int m_modeRc = 0;
    const TRequest m_req;
    const TVNTObjectLists &m_lists;
    const bool m_withData;
    const bool m_drops;
    int m_workers;
    // The session's character set before the backup: names and texts are read in the scripts' one.
    std::string m_charset;
    std::string m_dir, m_ddlPath, m_dataPath;
    // The scripts are written into a folder beside the backup's own, which
    // takes its place whole: the pair changes in one step.
    mybackup::TBackupFolder m_folder;
    const std::string m_quotedDb; // the database as a name, quoted
    std::string m_dbLiteral;      // and as a literal, in the scripts' character set
    const std::string m_run = mybackup::NewBackupRun();

    // Both scripts are written under temporary names and replace an older backup
    // only once the whole backup went through.
    TBackupFile m_ddl, m_data;
    // Tables waiting for their place in the data script are held in memory up to
    // this much; the jobs' spools give theirs back to it.
    mybackup::TSpoolBudget m_budget;
    std::vector<std::unique_ptr<TUnloadJob>> m_jobs;
    // Every worker writes statements the server accepts; it is the same server for all.
    size_t m_limit = mybackup::kMaxStatement;
    // Declared after what its jobs use, so that it ends first.
    TMySqlWorkerPool m_pool;
    // Moves the tables' blocks into the data script; once started on a thread of
    // its own, while the DDL is read on this connection. It ends before what it
    // uses goes, also when an exception leaves.
    TDataWriter m_writer;

    bool m_globalLock = false;
    bool m_cancelled = false;
    long long m_triggerCount = 0;
    int m_lastPercent = -1;
    int m_total = 0;
    int m_position = 0;

    TStringList m_tables, m_views, m_functions, m_procedures, m_chosenTables;
    std::vector<TObjectSettings> m_triggers, m_events, m_viewSettings, m_routineSettings;
    std::map<std::string, std::vector<std::string>> m_tableRanges;
    std::vector<std::string> m_nonTransactional;
    std::string m_dbCollation;
    std::string m_triggerText;
};

// Each worker reads in a transaction begun while the global read lock holds
// every writer back: all tables come from one moment.
int prepareWorker(TVNTMySql &conn)
{
    int rc = GiveOwnSession(conn, {{"sql_mode", std::string()},
                                   {"sql_quote_show_create", "1"},
                                   {"time_zone", "+00:00"},
                                   {"isolation", "3"}});
    static const std::string kBegin = "START TRANSACTION /*!40108 WITH CONSISTENT SNAPSHOT */";
    if (rc == 0 && conn.Api().mysql_real_query(conn.Session(), kBegin.data(), kBegin.size()))
        rc = conn.CheckError(static_cast<int>(conn.Api().mysql_errno(conn.Session())));
    return rc;
}

TDatabaseBackup::TDatabaseBackup(TVNTMySql &conn, TRequest request)
    : m_conn(conn), m_keep(conn, {"sql_mode", "time_zone", "lock_wait_timeout"}, true),
      m_modeRc(mybackup::KnownSqlMode(m_keep)), m_req(std::move(request)), m_lists(*m_req.lists), m_withData(m_req.chosen.WithData),
      m_drops(m_req.chosen.Drops), m_workers(std::clamp(m_req.threadCount <= 0 ? 5 : m_req.threadCount, 1, 32)),
      m_charset(m_req.charset), m_quotedDb(TVNTMySqlEngine::QuoteIdent(m_req.db)), m_budget(m_req.memory),
      m_pool(conn, m_req.db, m_workers, prepareWorker), m_writer(m_data, m_jobs, m_pool)
{
    m_conn.Api().mysql_set_character_set(m_conn.Session(), "utf8mb4");
    m_dbLiteral = m_conn.QuoteLiteral(m_req.db);
    std::string base = m_req.folder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    m_dir = base + mybackup::SafeNamePart("DB_" + m_req.host + "_" + m_req.db) + "/";
    m_ddlPath = m_dir + mybackup::SafeNamePart(m_req.db) + ".sql";
    m_dataPath = m_dir + mybackup::SafeNamePart(m_req.db) + "_Data.sql";
    if (m_withData)
        m_limit = mybackup::StatementLimit(m_conn);
}

int TDatabaseBackup::Run()
{
    // An exception takes the way out of a failure: no global read lock, worker
    // or temporary script stays behind, and the session gets its settings back.
    struct TLeave {
        TDatabaseBackup &backup;
        bool done = false;
        ~TLeave()
        {
            if (!done)
                backup.Abandon();
        }
    } leave{*this};
    int rc = Open();
    if (rc == 0)
        rc = Plan();
    if (rc == 0)
        rc = StartData();
    if (rc == 0)
        rc = ReadCatalogue();
    if (rc == 0)
        rc = WriteDdl();
    if (rc == 0)
        rc = ReadTriggers();
    if (rc == 0)
        rc = WriteData();
    if (rc == 0)
        Poll(100);
    rc = Finish(Seal(rc));
    leave.done = true;
    return rc;
}

void TDatabaseBackup::Abandon() noexcept
{
    // The global read lock stops every writer of the server: it goes first,
    // whatever stopping the work does after it.
    try {
        Unlock();
    } catch (...) {
        // The work is stopped all the same.
    }
    try {
        StopWork();
    } catch (...) {
        // The rest still runs.
    }
    try {
        m_ddl.Discard();
        m_data.Discard();
        m_folder.Discard();
        RestoreSession();
    } catch (...) {
        // Nothing more can be done here.
    }
}

void TDatabaseBackup::StopWork()
{
    Unlock();
    backupStep("stopping");
    m_budget.WaitForWriter(false);
    m_pool.Cancel();
    m_writer.Stop();
    m_pool.Stop();
}

void TDatabaseBackup::RestoreSession()
{
    for (const auto &j : m_jobs)
        ::unlink(j->file.c_str());
    // The mode, time zone and database come back with the keep.
    if (m_charset != "utf8mb4")
        m_conn.Api().mysql_set_character_set(m_conn.Session(), m_charset.c_str());
}

void TDatabaseBackup::Poll(int percent)
{
    if (!m_req.progress)
        return;
    bool cancel = false;
    m_req.progress(cancel, m_req.tag, percent);
    if (cancel)
        m_cancelled = true;
}

int TDatabaseBackup::Quiet(const char *sql)
{
    return m_conn.Api().mysql_real_query(m_conn.Session(), sql, std::strlen(sql))
               ? m_conn.CheckError(static_cast<int>(m_conn.Api().mysql_errno(m_conn.Session())))
               : 0;
}

void TDatabaseBackup::Unlock()
{
    if (m_globalLock)
        Quiet("UNLOCK TABLES");
    m_globalLock = false;
}

// The first failing worker's own text and table; this connection knows neither.
int TDatabaseBackup::WorkerError()
{
    const std::string text = m_pool.ErrorText();
    const int code = m_conn.CheckErrorText(m_pool.Error(), &text);
    m_conn.ConnMessage(text);
    return code;
}

// Waits for the jobs queued so far, polling the cancel flag every 2.5 s;
// `meanwhile` runs between the looks.
int TDatabaseBackup::WaitForWorkers(const std::function<void()> &meanwhile)
{
    int round = 0, ended = 0;
    while (!m_pool.Idle()) {
        if (meanwhile)
            meanwhile();
        // Looks again at the latest after 10 ms, at once when a table is done.
        m_pool.WaitForJobEnd(ended, std::chrono::milliseconds(10));
        if (++round % 250 == 0) {
            Poll(0);
            if (m_cancelled) {
                m_pool.Cancel();
                return m_conn.CheckError(kMyUserBreak);
            }
        }
    }
    return m_pool.Error() ? WorkerError() : 0;
}

// Before each object: a worker's error, the progress step and the cancel poll.
int TDatabaseBackup::Step()
{
    if (m_pool.Error())
        return WorkerError();
    const int percent = m_total > 0 ? std::min(99, (m_position * 100 + m_total / 2) / m_total) : 0;
    ++m_position;
    Poll(percent == m_lastPercent ? 0 : percent);
    m_lastPercent = percent;
    return m_cancelled ? m_conn.CheckError(kMyUserBreak) : 0;
}

int TDatabaseBackup::Put(TBackupFile &f, const std::string &text)
{
    return f.Write(text) ? 0 : m_conn.CheckError(mybackup::kScriptWriteFailed);
}

// Object texts come in the bytes they were created in; each is written under
// the character set it was created with.
int TDatabaseBackup::Raw(const std::function<int()> &read)
{
    TSessionKeep results(m_conn, {"character_set_results"});
    const int r = results.Set("character_set_results", "binary");
    return r != 0 ? r : read();
}

int TDatabaseBackup::Open()
{
    if (m_modeRc != 0)
        return m_modeRc;
    if (m_req.db != m_conn.CurrentDatabase())
        if (const int rc = m_keep.UseDatabase(m_req.db); rc != 0)
            return rc;
    const std::string ddlName = mybackup::SafeNamePart(m_req.db) + ".sql",
                      dataName = mybackup::SafeNamePart(m_req.db) + "_Data.sql";
    // The data script first, as the restore reads the pair.
    if (!m_folder.Open(m_dir, {dataName, ddlName}))
        return m_conn.CheckError(mybackup::kScriptNotCreated);
    for (const std::string &left : m_folder.ForeignLeftovers()) {
        const std::string text = FillText(UserText(m_conn, kTextForeignLeftover), left);
        m_conn.ConnMessage(text);
        m_conn.DoLog(text);
    }
    // What a killed backup of this database left behind.
    mybackup::RemoveLeftTableFiles(m_dir);
    mybackup::RemoveLeftTemporaries(m_ddlPath);
    mybackup::RemoveLeftTemporaries(m_dataPath);
    // The DDL script's head sets UTC: defaults of TIMESTAMP columns are read in it.
    if (const int rc = m_keep.Set("time_zone", "+00:00"); rc != 0)
        return rc;
    if (m_withData && !m_data.Create(m_folder.Work() + dataName, false))
        return m_conn.CheckError(mybackup::kScriptNotCreated);
    if (m_withData && !m_data.Write(std::string(kDataHead) + TMySqlDialect::UseStatement(m_req.db) + ";\n\n"))
        return m_conn.CheckError(mybackup::kScriptWriteFailed);
    if (!m_ddl.Create(m_folder.Work() + ddlName, false))
        return m_conn.CheckError(mybackup::kScriptNotCreated);
    return kMyOk;
}

int TDatabaseBackup::Plan()
{
    // The tables first: their rows are read while the rest is listed.
    int rc = kMyOk;
    if (m_req.chosen.Has(TBackupOptions::Tables))
        rc = mycat::ListTables(m_conn, "", m_tables, false, m_conn.Info());
    if (rc != 0)
        return rc;
    for (int i = 0; i < m_tables.Count(); ++i)
        if (selected(m_lists.Tables, m_tables[i]))
            m_chosenTables.Add(m_tables[i]);
    if (!m_withData || m_chosenTables.Empty())
        return kMyOk;
    // The workers connect while the lock is asked for; under it they only
    // begin their transactions.
    // Tables of a chunk's rows or more (by the server's estimate) are cut into
    // key ranges before the lock is taken: the ranges' ends are open, so the
    // bounds need not come from the snapshot. The ranges are small beside the
    // table: the workers take them in the script's order, so the data
    // script's writer follows them closely. Whole tables read side by side
    // would all wait for the writer at the end, which then writes nearly
    // every byte alone.
    int jobCount = m_chosenTables.Count();
    // The workers connect while the large tables are measured.
    m_pool.Connect(std::min(m_workers, jobCount));
    if (m_workers > 1 && m_req.chunkRows > 0) {
        TData large;
        rc = m_conn.SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + m_dbLiteral +
                                      " AND TABLE_TYPE='BASE TABLE' AND TABLE_ROWS>=" + std::to_string(m_req.chunkRows),
                                  large, m_conn.Info(), false);
        for (size_t r = 1; rc == 0 && r < large.size(); ++r) {
            if (!selected(m_lists.Tables, large[r][0]))
                continue;
            std::vector<std::string> ranges;
            rc = mybackup::TableRanges(m_conn, m_req.db, large[r][0], std::max<long long>(1, m_req.chunkRows / 8),
                                       8 * m_workers, ranges);
            if (rc == 0 && !ranges.empty()) {
                jobCount += static_cast<int>(ranges.size()) - 1;
                m_tableRanges[large[r][0]] = std::move(ranges);
            }
        }
        if (rc != 0)
            return rc;
    }
    m_pool.Connect(std::min(m_workers, jobCount));
    TData plain;
    m_conn.ConnMessage(m_conn.EngineText(50147));
    rc = m_conn.SendCmdResult("SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                              "ON e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=" +
                                  // The database as a literal, quoted once for the run.
                                  m_dbLiteral + " AND t.TABLE_TYPE<>'VIEW' AND e.TRANSACTIONS<>'YES'",
                              plain, m_conn.Info(), false);
    for (size_t r = 1; rc == 0 && r < plain.size(); ++r)
        m_nonTransactional.push_back(plain[r][0]);
    return rc;
}

// The rows: every worker starts its snapshot under one global read lock;
// tables without transactions are read before the lock ends.
int TDatabaseBackup::StartData()
{
    if (!m_withData || m_chosenTables.Empty())
        return kMyOk;
    int jobCount = m_chosenTables.Count();
    for (const auto &[table, ranges] : m_tableRanges)
        jobCount += static_cast<int>(ranges.size()) - 1;
    // While it waits for the lock the server holds every writer back: the wait is
    // bounded, and a backup that cannot get the lock in time is not made.
    const std::string ownWait = m_keep.Value("lock_wait_timeout").value_or(std::string());
    const long long bound =
        std::min<long long>(mysqlsession::ToInt(ownWait, mybackup::kGlobalLockWaitSeconds), mybackup::kGlobalLockWaitSeconds);
    int lockRc = m_keep.Set("lock_wait_timeout", std::to_string(bound));
    if (lockRc == 0) {
        // Reported below, in words that say what happened to the backup.
        lockRc = Quietly(m_conn, [&] { return Quiet("FLUSH TABLES WITH READ LOCK"); });
        const std::string lockText = lockRc ? m_conn.LastErrorText() : std::string();
        Quietly(m_conn, [&] { return m_keep.Set("lock_wait_timeout", ownWait); });
        if (lockRc == kLockWaitTimeout) {
            const std::string text = FillText(UserText(m_conn, 64146), lockText);
            m_conn.Info() += text + "\n";
            m_conn.ConnMessage(text);
            return m_conn.CheckErrorText(lockRc, &text);
        }
        if (lockRc != 0)
            m_conn.CheckErrorText(lockRc, &lockText);
    }
    if (lockRc == 0) {
        m_globalLock = true;
        backupStep("locked");
    } else {
        // Without the right to the global lock one worker reads every table in
        // its one transaction.
        m_workers = 1;
        m_conn.Info() += FillText(UserText(m_conn, 64147), m_conn.LastErrorText()) + "\n";
    }
    int rc = m_pool.Start(std::min(m_workers, jobCount));
    if (rc != 0)
        return WorkerError();
    backupStep("workers started");
    auto isPlain = [&](const std::string &t) {
        return std::find(m_nonTransactional.begin(), m_nonTransactional.end(), t) != m_nonTransactional.end();
    };
    for (int round = 0; round < 2 && rc == 0; ++round) {
        for (int i = 0; i < m_tables.Count(); ++i) {
            const std::string &t = m_tables[i];
            if (!selected(m_lists.Tables, t) || isPlain(t) != (round == 0))
                continue;
            // A large table is read in key ranges by several workers in the
            // one snapshot; its parts follow each other in the data script.
            std::vector<std::string> ranges;
            if (round == 1 && m_workers > 1 && m_tableRanges.count(t))
                ranges = m_tableRanges[t];
            const auto shared = ranges.empty() ? nullptr : std::make_shared<mybackup::TBlockRange::TShared>();
            for (size_t part = 0; part < std::max<size_t>(1, ranges.size()); ++part) {
                auto job = std::make_unique<TUnloadJob>(
                    t, m_folder.Work() + "TAB_" + std::to_string(m_jobs.size()) + ".unl", m_budget);
                if (!ranges.empty()) {
                    job->ranged = true;
                    job->range.where = ranges[part];
                    job->range.head = part == 0;
                    job->range.foot = part + 1 == ranges.size();
                    job->range.shared = shared;
                }
                m_pool.Add(
                    [&pool = m_pool, &db = m_req.db, limit = m_limit, job = job.get()](TVNTMySql &conn) {
                        long long rows = 0;
                        int rc = 0;
                        // A failure of the worker (no memory left) ends the backup with its error.
                        try {
                            rc = mybackup::WriteTableBlock(conn, db, job->table, job->spool, limit, &pool.StopFlag(),
                                                           rows, mybackup::kBlockQualified,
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
                    "Table " + TVNTMySqlEngine::QuoteIdent(t));
                m_jobs.push_back(std::move(job));
            }
        }
        // The tables without transactions are read while nobody writes.
        if (round == 0 && m_globalLock && !m_jobs.empty()) {
            rc = WaitForWorkers();
            backupStep("plain tables read");
        }
        Unlock();
    }
    m_pool.NoMoreJobs();
    if (rc != 0)
        return rc;
    m_writer.Start();
    // While a thread moves the blocks, a worker ahead of it waits for the memory
    // it gives back instead of sending its block through a file of its own.
    if (m_writer.Running())
        m_budget.WaitForWriter(true);
    return kMyOk;
}

// The other object lists.
int TDatabaseBackup::ReadCatalogue()
{
    int rc = kMyOk;
    const TBackupOptions &chosen = m_req.chosen;
    std::string &info = m_conn.Info();
    if (m_conn.ServerVersion() > mycat::kVersionRoutines) {
        if (chosen.Has(TBackupOptions::Procedures))
            rc = mycat::ListRoutines(m_conn, false, "", m_procedures, false, false, info);
        if (rc == 0 && chosen.Has(TBackupOptions::Views))
            rc = mycat::ListViews(m_conn, "", m_views, false, info);
        // Triggers in the order they act on their table's event: each one made
        // after the one before it takes its place again (the server keeps no
        // PRECEDES or FOLLOWS in its text).
        if (rc == 0 && chosen.Has(TBackupOptions::Triggers))
            rc = readSettings(m_conn,
                              "SELECT TRIGGER_NAME,EVENT_OBJECT_TABLE,DEFINER,CHARACTER_SET_CLIENT,"
                              "COLLATION_CONNECTION,'','',DATABASE_COLLATION FROM information_schema.TRIGGERS WHERE "
                              "TRIGGER_SCHEMA=" +
                                  m_dbLiteral +
                                  " ORDER BY EVENT_OBJECT_TABLE,ACTION_TIMING,EVENT_MANIPULATION,ACTION_ORDER",
                              m_triggers, info);
        if (rc == 0 && chosen.Has(TBackupOptions::Events) && m_conn.ServerVersion() > mycat::kVersionEvents)
            rc = readSettings(m_conn,
                              "SELECT EVENT_NAME,'',DEFINER,CHARACTER_SET_CLIENT,COLLATION_CONNECTION,SQL_MODE,"
                              "TIME_ZONE,DATABASE_COLLATION FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" +
                                  m_dbLiteral + " ORDER BY EVENT_NAME",
                              m_events, info);
        if (rc == 0 && chosen.Has(TBackupOptions::Functions))
            rc = mycat::ListRoutines(m_conn, true, "", m_functions, false, false, info);
        if (rc == 0 && chosen.Has(TBackupOptions::Views))
            rc = readSettings(m_conn,
                              "SELECT TABLE_NAME,'',DEFINER,CHARACTER_SET_CLIENT,COLLATION_CONNECTION FROM "
                              "information_schema.VIEWS WHERE TABLE_SCHEMA=" +
                                  m_dbLiteral,
                              m_viewSettings, info);
        if (rc == 0 && (chosen.Has(TBackupOptions::Functions) || chosen.Has(TBackupOptions::Procedures)))
            rc = readSettings(
                m_conn,
                "SELECT CONCAT(ROUTINE_TYPE,':',ROUTINE_NAME),'',DEFINER,CHARACTER_SET_CLIENT,"
                "COLLATION_CONNECTION,'','',DATABASE_COLLATION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" +
                    m_dbLiteral,
                m_routineSettings, info);
    }
    if (rc != 0)
        return rc;
    if (!m_events.empty()) {
        TData rows;
        if (m_conn.SendCmdResult("SELECT @@event_scheduler", rows, info, false) == 0 && rows.size() > 1 &&
            !rows[1].empty() && rows[1][0] != "ON")
            info += FillText(UserText(m_conn, 64148), rows[1][0]) + "\n";
    }
    // The server takes no history rows back for a table versioned by transaction
    // ids (its period columns are BIGINT UNSIGNED): the user learns it now, not
    // at the restore that cannot give the history back.
    if (m_withData && !m_chosenTables.Empty()) {
        TData rows;
        std::string own;
        const int listed = Quietly(m_conn, [&] {
            return m_conn.SendCmdResult(
                "SELECT DISTINCT TABLE_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" + m_dbLiteral +
                    " AND GENERATION_EXPRESSION='ROW START' AND DATA_TYPE='bigint' ORDER BY TABLE_NAME",
                rows, own, false);
        });
        for (size_t r = 1; listed == 0 && r < rows.size(); ++r)
            if (!rows[r].empty() && m_chosenTables.IndexOf(rows[r][0]) >= 0) {
                const std::string text =
                    FillText(UserText(m_conn, 64180), m_quotedDb + "." + TVNTMySqlEngine::QuoteIdent(rows[r][0]));
                info += text + "\n";
                m_conn.ConnMessage(text);
                m_conn.DoLog(text);
            }
    }
    m_total = m_tables.Count() + m_views.Count() + m_functions.Count() + m_procedures.Count() +
              static_cast<int>(m_triggers.size() + m_events.size());
    return kMyOk;
}

// The CREATE TABLE of one table; a table whose rows are read gets its
// definition once a worker holds it, so that both are of one moment.
int TDatabaseBackup::WriteTable(const std::string &t, const std::set<std::string> &implicitChecksums,
                                const std::set<std::string> &inexact)
{
    int rc = kMyOk;
    if (m_withData) {
        const auto job = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto &j) { return j->table == t; });
        int round = 0, ended = 0;
        while (job != m_jobs.end() && !(*job)->held && !(*job)->done && !m_pool.Idle() && !m_pool.Error()) {
            m_pool.WaitForJobEnd(ended, std::chrono::milliseconds(10));
            if (++round % 250 == 0) {
                Poll(0);
                if (m_cancelled)
                    break;
            }
        }
        if (m_cancelled)
            return m_conn.CheckError(kMyUserBreak);
        if (m_pool.Error())
            return WorkerError();
        // A table that has gone since it was listed: its worker says so.
        if (job != m_jobs.end() && !(*job)->held) {
            rc = WaitForWorkers();
            return rc != 0 ? rc : m_conn.CheckError(kMyWriteFailed);
        }
    }
    const std::string q = m_quotedDb + "." + TVNTMySqlEngine::QuoteIdent(t);
    std::string text;
    if (m_drops)
        text += "DROP TABLE IF EXISTS " + q + ";\n";
    // A comment of the script, naming the table quoted above.
    text += "\n/* TABLE " + commentSafe(q) + " */\n";
    std::string create;
    rc = m_conn.ReadTable(t, create, false);
    if (rc == 0 && inexact.count(t))
        rc = mybackup::ExactMembersAndDefaults(m_conn, m_req.db, t, create);
    if (rc == 0 && implicitChecksums.count(t))
        create = mybackup::WithoutTableOption(create, "PAGE_CHECKSUM");
    // A default that reads a sequence of this database follows the restore's target.
    if (rc == 0)
        create = mybackup::WithoutOwnDatabase(create, m_req.db);
    if (rc == 0)
        rc = Put(m_ddl, text + create + "\n");
    return rc;
}

int TDatabaseBackup::WriteRoutine(bool function, const std::string &entry)
{
    const std::string name = beforeParen(entry);
    std::string body, definer;
    const int r = Raw([&] { return m_conn.ReadRoutine(function, name, body, false, definer); });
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
        settingsOf(m_routineSettings, std::string(function ? "FUNCTION:" : "PROCEDURE:") + name);
    const std::string kind = function ? "FUNCTION" : "PROCEDURE";
    // One of two fixed words, the names quoted.
    return Put(m_ddl, (m_drops ? "/*!50003 DROP " + kind + " IF EXISTS " + m_quotedDb + "." +
                                     TVNTMySqlEngine::QuoteIdent(name) + "*/;\n"
                               : std::string()) +
                          (s ? underOwnSettings(m_conn, *s, body, m_req.db, m_dbCollation) : body) + "\n\n\n");
}

int TDatabaseBackup::WriteDdl()
{
    const TBackupOptions &chosen = m_req.chosen;
    const std::string &db = m_req.db;
    std::string &info = m_conn.Info();
    int rc = kMyOk;
    std::string text;
    for (const char *line : kDdlHead)
        text += std::string(line) + "\n";
    if (m_drops)
        text += "/*!40000 DROP SCHEMA IF EXISTS " + m_quotedDb + "*/;\n";
    // The database with its own character set and collation: every object made
    // in it without one of its own takes them.
    std::string schemaOptions;
    {
        TData rows;
        rc = m_conn.SendCmdResult("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                                      m_dbLiteral,
                                  rows, info, false);
        if (rc == 0 && rows.size() > 1)
            m_dbCollation = rows[1][0];
        if (rc == 0)
            // The database quoted once for the run.
            rc = m_conn.SendCmdResult("SHOW CREATE DATABASE " + m_quotedDb, rows, info, false);
        const std::string head = TMySqlDialect::CreateDatabaseStatement(db);
        if (rc == 0 && rows.size() > 1 && rows[1].size() > 1 && rows[1][1].compare(0, head.size(), head) == 0)
            schemaOptions = rows[1][1].substr(head.size());
    }
    if (rc != 0)
        return rc;
    text += "CREATE SCHEMA /*!32312 IF NOT EXISTS*/ " + m_quotedDb + schemaOptions + ";\nUSE " + m_quotedDb + ";\n";
    TStringList lines;
    rc = m_conn.ReadDBUser(chosen.PasswordHashes, lines);
    // Only the accounts and roles that hold a right on this database go into
    // its backup; the others (root, mariadb.sys, ...) are none of its business.
    std::set<std::string> holders; // QuoteAccount(user, host); a role as its quoted name
    if (rc == 0) {
        TData rows;
        const std::string on =
            // The database as a literal, and as the pattern a database-level grant holds.
            "Db=" + m_dbLiteral + " OR Db=REPLACE(REPLACE(" + m_dbLiteral + ", '_', '\\_'), '%', '\\%')";
        std::string sql;
        for (const char *table : {"mysql.db", "mysql.tables_priv", "mysql.columns_priv", "mysql.procs_priv"})
            // The program's own table names, the condition above.
            sql += std::string(sql.empty() ? "" : " UNION ") + "SELECT User, Host FROM " + table + " WHERE " + on;
        // Names the server keeps there as Latin-1 text of their UTF-8 bytes.
        sql += " UNION SELECT CONVERT(CAST(CONVERT(User USING latin1) AS BINARY) USING utf8mb4),"
               " CONVERT(CAST(CONVERT(Host USING latin1) AS BINARY) USING utf8mb4) FROM mysql.procs_priv WHERE Db=" +
               // The database as a literal, quoted once for the run.
               m_dbLiteral + " OR CAST(CONVERT(Db USING latin1) AS BINARY)=CAST(" + m_dbLiteral + " AS BINARY)";
        rc = m_conn.SendCmdResult(sql, rows, info, false);
        for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
            if (rows[r].size() > 1) {
                holders.insert(m_conn.QuoteAccount(rows[r][0], rows[r][1]));
                if (rows[r][1].empty())
                    holders.insert(m_conn.QuoteLiteral(rows[r][0]));
            }
        // An account (or role) granted such a role holds its rights as well.
        TData members;
        std::string own;
        const bool mapped = Quietly(m_conn, [&] {
            return rc == 0 && m_conn.SendCmdResult("SELECT Host, User, Role FROM mysql.roles_mapping",
                                                   members, own, false) == 0;
        });
        for (bool grew = mapped; grew;) {
            grew = false;
            for (size_t r = 1; r < members.size(); ++r)
                if (members[r].size() > 2 && holders.count(m_conn.QuoteLiteral(members[r][2])) &&
                    holders
                        .insert(members[r][0].empty() ? m_conn.QuoteLiteral(members[r][1])
                                                      : m_conn.QuoteAccount(members[r][1], members[r][0]))
                        .second)
                    grew = true;
        }
    }
    auto holds = [&](const std::string &line) {
        for (const std::string &head : {std::string("CREATE USER IF NOT EXISTS "),
                                        std::string("CREATE ROLE IF NOT EXISTS "), std::string("ALTER USER ")})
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
        rc = m_conn.ReadDBGrants(db, lines);
    for (int i = 0; rc == 0 && i < lines.Count(); ++i)
        text += lines[i] + "\n";
    if (rc == 0)
        rc = Put(m_ddl, text);

    std::set<std::string> implicitChecksums, inexact;
    if (rc == 0 && chosen.Has(TBackupOptions::Tables))
        rc = mybackup::ImplicitPageChecksums(m_conn, db, nullptr, implicitChecksums);
    if (rc == 0 && chosen.Has(TBackupOptions::Tables))
        rc = mybackup::TablesWithInexactForms(m_conn, db, inexact);
    for (int i = 0; rc == 0 && i < m_tables.Count(); ++i) {
        if (!selected(m_lists.Tables, m_tables[i]))
            continue;
        if ((rc = Step()) == 0)
            rc = WriteTable(m_tables[i], implicitChecksums, inexact);
    }
    if (rc == 0 && chosen.Has(TBackupOptions::Tables)) {
        rc = m_conn.ReadTableGrants(m_lists.Tables.Empty() ? m_tables : m_lists.Tables, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += lines[i] + "\n";
        if (rc == 0)
            rc = Put(m_ddl, text + "\n\n");
    }
    // Routines stand before the views: a view may call a function.
    for (int i = 0; rc == 0 && i < m_functions.Count(); ++i) {
        if (!selected(m_lists.Functions, m_functions[i]) && !selected(m_lists.Functions, beforeParen(m_functions[i])))
            continue;
        if ((rc = Step()) == 0)
            rc = WriteRoutine(true, m_functions[i]);
    }
    for (int i = 0; rc == 0 && i < m_procedures.Count(); ++i) {
        if (!selected(m_lists.Procedures, m_procedures[i]) &&
            !selected(m_lists.Procedures, beforeParen(m_procedures[i])))
            continue;
        if ((rc = Step()) == 0)
            rc = WriteRoutine(false, m_procedures[i]);
    }
    if (rc == 0 && chosen.Has(TBackupOptions::Procedures)) {
        rc = m_conn.ReadRoutineGrants(false, m_lists.Procedures, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += versioned("50003", lines[i]);
        if (rc == 0)
            rc = Put(m_ddl, text + "\n\n");
    }
    if (rc == 0 && chosen.Has(TBackupOptions::Functions)) {
        rc = m_conn.ReadRoutineGrants(true, m_lists.Functions, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += versioned("50003", lines[i]);
        if (rc == 0)
            rc = Put(m_ddl, text + "\n\n");
    }
    // Views in an order where each stands after the views it reads.
    if (rc == 0 && !m_views.Empty()) {
        TStringList viewsChosen;
        for (int i = 0; i < m_views.Count(); ++i)
            if (selected(m_lists.Views, m_views[i]))
                viewsChosen.Add(m_views[i]);
        std::vector<std::string> ordered;
        rc = m_conn.OrderViews(viewsChosen, ordered);
        for (size_t i = 0; rc == 0 && i < ordered.size(); ++i) {
            if ((rc = Step()) != 0)
                break;
            std::string body, definer;
            rc = Raw([&] { return m_conn.ReadView(ordered[i], body, false, definer); });
            const TObjectSettings *s = settingsOf(m_viewSettings, ordered[i]);
            if (rc == 0)
                rc = Put(m_ddl, (m_drops ? "/*!50001 DROP VIEW IF EXISTS " + m_quotedDb + "." +
                                               TVNTMySqlEngine::QuoteIdent(ordered[i]) + "*/;\n"
                                         : std::string()) +
                                    (s ? underOwnSettings(m_conn, *s, body, db, m_dbCollation) : body) + "\n");
        }
        if (rc == 0) {
            rc = m_conn.ReadTableGrants(m_lists.Views.Empty() ? m_views : m_lists.Views, lines);
            text = "\n\n";
            for (int i = 0; rc == 0 && i < lines.Count(); ++i)
                text += versioned("50001", lines[i]);
            if (rc == 0)
                rc = Put(m_ddl, text + "\n\n");
        }
    }
    // Events and triggers are taken by their names: an entry "definer:event" or
    // "trigger:table" is only matched against the selection, never split, since
    // names and hosts may hold a colon.
    for (size_t i = 0; rc == 0 && i < m_events.size(); ++i) {
        const TObjectSettings &ev = m_events[i];
        if (!selected(m_lists.Events, ev.definer + ":" + ev.name) && !selected(m_lists.Events, ev.name))
            continue;
        if ((rc = Step()) != 0)
            break;
        TData rows;
        if ((rc = Raw([&] {
                 return m_conn.SendCmdResult("SHOW CREATE EVENT " + TVNTMySqlEngine::QuoteIdent(ev.name), rows, info,
                                             false);
             })) != 0)
            break;
        // Written under the event's own SQL mode.
        const std::string body = myownmode::CommentInOwnMode(mycat::Cell(rows, 1, "Create Event"), ev.sqlMode);
        rc = Put(
            m_ddl,
            (m_drops
                 ? "/*!50106 DROP EVENT IF EXISTS " + m_quotedDb + "." + TVNTMySqlEngine::QuoteIdent(ev.name) + "*/;\n"
                 : std::string()) +
                underOwnSettings(m_conn, ev, "DELIMITER ;;\n" + body + ";;\nDELIMITER ;", db, m_dbCollation) + "\n\n");
    }
    return rc;
}

// The trigger section: into the data script behind the rows, so that loading
// the rows fires no trigger.
int TDatabaseBackup::ReadTriggers()
{
    int rc = kMyOk;
    for (size_t i = 0; rc == 0 && i < m_triggers.size(); ++i) {
        const TObjectSettings &tr = m_triggers[i];
        if (!selected(m_lists.Triggers, tr.name + ":" + tr.table) && !selected(m_lists.Triggers, tr.name))
            continue;
        if ((rc = Step()) != 0)
            break;
        ++m_triggerCount;
        // The server's own statement; the order above gives back its place.
        TData rows;
        if ((rc = Raw([&] {
                 return m_conn.SendCmdResult("SHOW CREATE TRIGGER " + TVNTMySqlEngine::QuoteIdent(tr.name), rows,
                                             m_conn.Info(), false);
             })) != 0)
            break;
        const std::string statement = mycat::Cell(rows, 1, "SQL Original Statement");
        // Its own variable: @OLD_SQL_MODE holds the session's mode from the script's head.
        std::string body = "/*!50003 SET @vnt_trigger_sql_mode=@@SQL_MODE*/;\nDELIMITER ;;\n/*!50003 SET SESSION SQL_MODE=" +
                           m_conn.QuoteLiteral(mycat::Cell(rows, 1, "sql_mode")) + " */;;\n";
        body += statement.find("*/") == std::string::npos ? "/*!50003 " + statement + " */;;\n" : statement + " ;;\n";
        body += "DELIMITER ;\n/*!50003 SET SESSION SQL_MODE=@vnt_trigger_sql_mode */;";
        if (m_drops)
            m_triggerText +=
                "/*!50002 DROP TRIGGER IF EXISTS " + m_quotedDb + "." + TVNTMySqlEngine::QuoteIdent(tr.name) + "*/;\n";
        m_triggerText += underOwnSettings(m_conn, tr, body, m_req.db, m_dbCollation) + "\n";
    }
    if (!m_triggerText.empty())
        m_triggerText += "\n\n";
    return rc;
}

int TDatabaseBackup::WriteData()
{
    int rc = kMyOk;
    if (m_withData && !m_jobs.empty())
        rc = WaitForWorkers(m_writer.Running() ? std::function<void()>()
                                               : std::function<void()>([this] { m_writer.Step(); }));
    if (rc == 0 && m_withData) {
        m_pool.Stop();
        m_writer.Join();
        for (size_t j = m_writer.Appended(); rc == 0 && j < m_jobs.size(); ++j)
            if (!m_jobs[j]->done)
                rc = m_conn.CheckError(kMyWriteFailed);
        if (rc == 0)
            m_writer.Step();
        if (rc == 0 && m_writer.Failed())
            rc = m_conn.CheckError(mybackup::kScriptWriteFailed);
    }
    if (rc == 0 && !m_triggerText.empty())
        rc = Put(m_withData ? m_data : m_ddl, m_triggerText);
    return rc;
}

// Each script ends with its end line, which names the other script's run: a
// restore takes only a whole pair of one backup. The line carries the checksum
// of every byte before it.
int TDatabaseBackup::Seal(int rc)
{
    StopWork();
    mybackup::TScriptEnd ddlEnd, dataEnd;
    ddlEnd.run = dataEnd.run = m_run;
    ddlEnd.otherRun = m_withData ? m_run : "none";
    ddlEnd.triggers = m_triggerCount;
    dataEnd.data = true;
    dataEnd.otherRun = m_run;
    dataEnd.blocks = static_cast<long long>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto &j) { return !j->ranged || j->range.head; }));
    if (rc == 0 && m_ddl.IsOpen())
        rc = m_ddl.Write(std::string(kDdlFoot) + "\n") && m_ddl.Sum(ddlEnd.sum) &&
                     m_ddl.Write(mybackup::ScriptEndLine(ddlEnd))
                 ? 0
                 : m_conn.CheckError(mybackup::kScriptWriteFailed);
    if (rc == 0 && m_data.IsOpen())
        rc = m_data.Write(std::string(kDataFoot)) && m_data.Sum(dataEnd.sum) &&
                     m_data.Write(mybackup::ScriptEndLine(dataEnd))
                 ? 0
                 : m_conn.CheckError(mybackup::kScriptWriteFailed);
    return rc;
}

int TDatabaseBackup::Finish(int rc)
{
    if (rc == 0 && ((m_withData && !m_data.Finish()) || !m_ddl.Finish()))
        rc = m_conn.CheckError(mybackup::kScriptWriteFailed);
    for (const auto &j : m_jobs)
        ::unlink(j->file.c_str());
    if (rc == 0 && m_withData && !m_data.Commit())
        rc = m_conn.CheckError(mybackup::kScriptWriteFailed);
    if (rc == 0)
        backupStep("data placed");
    if (rc == 0 && !m_ddl.Commit())
        rc = m_conn.CheckError(mybackup::kScriptWriteFailed);
    if (rc == 0)
        backupStep("scripts placed");
    // The point of no return: the new pair takes the old one's place at once
    // (a data script of an older backup goes with it).
    if (rc == 0 && !m_folder.Exchange())
        rc = m_conn.CheckError(mybackup::kScriptWriteFailed);
    if (rc == 0)
        backupStep("exchanged");
    m_ddl.Discard();
    m_data.Discard();
    m_folder.Discard();
    RestoreSession();
    return m_conn.KeepOperationError(rc);
}

} // namespace

void mybackup::SetBackupStepHook(std::function<void(const std::string &)> hook)
{
    backupStepHook() = std::move(hook);
}

void mybackup::BackupStep(const char *step) { backupStep(step); }

bool &mybackup::ExchangeRefused()
{
    static bool refused = false;
    return refused;
}

int TVNTMySql::InternalBackupDB(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                                int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    Info().clear();
    if (!Session()) {
        DoLog("BACKUP DB:You are not connected to server !");
        return NoSession();
    }
    TDatabaseBackup::TRequest request;
    request.chosen =
        TBackupOptions::FromWords(static_cast<std::uint32_t>(options), static_cast<std::uint32_t>(kinds));
    // The global read lock of a backup with rows ends a transaction.
    if (request.chosen.WithData)
        if (const int rc = RefuseOverOpenWork(); rc != 0)
            return rc;
    request.db = database.empty() ? CurrentDatabase() : database;
    request.folder = folder;
    request.host = DefValue("HOSTNAME");
    request.charset = SessionCharset();
    request.lists = &lists;
    request.threadCount = threadCount;
    request.progress = std::move(progress);
    request.tag = tag;
    request.memory = m_backupMemory;
    request.chunkRows = m_backupChunkRows;
    return TDatabaseBackup(*this, std::move(request)).Run();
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
