// A restore's run: its checks, its plan, the build of the DDL script and its end.
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace vnt::myrestore {

namespace {

// "Die Datenbank %s wurde nicht gelöscht: ..."
constexpr int kTextDatabaseKept = 64114;
constexpr int kTextSessionLost = 64143;
constexpr int kTextMarkerUnwritten = 64154, kTextNoScratch = 64155, kTextMarkerBuild = 64158;

constexpr int kSessionLost = 2013; // the client library's CR_SERVER_LOST
constexpr int kNoSuchTable = 1146;  // the server's ER_NO_SUCH_TABLE
constexpr int kNoSuchEvent = 1539;  // the server's ER_EVENT_DOES_NOT_EXIST

} // namespace

TMySqlRestoreRun::TMySqlRestoreRun(TVNTMySql &conn, TRestoreRequest request)
    : m_conn(conn), m_request(std::move(request)), m_opt(m_request.options), m_lists(m_request.lists),
      m_journal(conn)
{
}

TMySqlRestoreRun::~TMySqlRestoreRun() = default;

int TMySqlRestoreRun::Run()
{
    int result = Check();
    if (result == 0)
        result = Plan();
    if (result == 0)
        result = Build();
    if (result == 0 && !m_scratch.empty())
        result = Swap();
    if (result == 0 && m_facts.withData)
        Poll(m_total);
    Finish(result);
    return result;
}

// Both scripts are read whole; anything found refuses the restore before the
// first statement that changes the server. Then the database's own drop is
// planned only when every object of the backup is chosen, and the server
// holds nothing the backup does not (or the user agreed to lose it);
// otherwise objects are replaced one by one.
int TMySqlRestoreRun::Check()
{
    const std::string &file = m_request.file;
    if (!QFileInfo::exists(QString::fromStdString(file)) || !m_ddlFile.Read(file))
        return m_conn.CheckError(mybackup::kBackupFileUnreadable);
    m_facts.ddlPath = file;
    if (const std::string refusal = CheckBackup(m_conn, m_ddlFile.View(), m_opt, m_facts); !refusal.empty()) {
        m_conn.Info() += refusal + "\n";
        return m_conn.CheckErrorText(mybackup::kBackupFileUnreadable, &refusal);
    }
    if (m_facts.withData && !m_dataFile.Open(m_facts.dataPath))
        return m_conn.CheckError(mybackup::kBackupFileUnreadable);
    if (!m_opt.Drops)
        return 0;
    const TVNTObjectLists &inBackup = m_facts.inBackup;
    auto covers = [&](TBackupOptions::TKind bit, const TStringList &chosenList, const TStringList &all) {
        if (all.Empty())
            return true;
        if (!m_opt.Has(bit))
            return false;
        for (int i = 0; i < all.Count() && !chosenList.Empty(); ++i)
            if (chosenList.IndexOf(all[i]) < 0)
                return false;
        return true;
    };
    using K = TBackupOptions;
    m_wholeDatabase = covers(K::Tables, m_lists.Tables, inBackup.Tables) &&
                      covers(K::Views, m_lists.Views, inBackup.Views) &&
                      covers(K::Functions, m_lists.Functions, inBackup.Functions) &&
                      covers(K::Procedures, m_lists.Procedures, inBackup.Procedures) &&
                      covers(K::Events, m_lists.Events, inBackup.Events) &&
                      covers(K::Triggers, m_lists.Triggers, inBackup.Triggers);
    if (m_wholeDatabase && !m_opt.DropDatabase) {
        const std::vector<std::string> lost = ObjectsNotInBackup(m_conn, m_facts);
        if (!lost.empty()) {
            m_wholeDatabase = false;
            std::string names;
            for (const auto &n : lost)
                names += (names.empty() ? "" : ", ") + n;
            const std::string kept =
                FillText(FillText(UserText(m_conn, kTextDatabaseKept), m_facts.database), names);
            m_conn.Info() += kept + "\n";
            m_conn.ConnMessage(kept);
        }
    }
    return 0;
}

// The session's own settings are kept (the scripts set its character set, SQL
// mode and checks). The backup's objects and rows are to be made in a scratch
// database of the same server (the target's character set and collation),
// where a refused statement costs nothing; the target changes only in the
// swap at the end. In place only where the user agreed.
int TMySqlRestoreRun::Plan()
{
    TVNTMySql &c = m_conn;
    {
        TData rows;
        if (c.SendCmdResult("SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.foreign_key_checks, "
                            "@@SESSION.unique_checks, @@SESSION.sql_notes, @@SESSION.character_set_client, "
                            "@@SESSION.collation_connection, IFNULL(@@SESSION.character_set_results, '')",
                            rows, c.Info(), false) == 0 &&
            rows.size() > 1 && rows[1].size() >= 8) {
            const auto &r = rows[1];
            auto flag = [](const std::string &v) { return v == "0" ? std::string("0") : std::string("1"); };
            m_sessionBack = "SET SESSION sql_mode=" + c.QuoteLiteral(r[0]) + ", time_zone=" + c.QuoteLiteral(r[1]) +
                            ", foreign_key_checks=" + flag(r[2]) + ", unique_checks=" + flag(r[3]) +
                            ", sql_notes=" + flag(r[4]) + ", character_set_client=" + c.QuoteLiteral(r[5]) +
                            ", collation_connection=" + c.QuoteLiteral(r[6]) + ", character_set_results=" +
                            (r[7].empty() ? std::string("NULL") : c.QuoteLiteral(r[7]));
        }
        // The restore's own lock waits are bounded; the session's own bound comes back.
        const auto number = [](const std::string &v) {
            return !v.empty() && v.size() < 12 &&
                   std::all_of(v.begin(), v.end(), [](char d) { return d >= '0' && d <= '9'; });
        };
        if (!m_sessionBack.empty() &&
            c.SendCmdResult("SELECT @@SESSION.lock_wait_timeout, @@SESSION.innodb_lock_wait_timeout", rows, c.Info(),
                            false) == 0 &&
            rows.size() > 1 && rows[1].size() >= 2 && number(rows[1][0]) && number(rows[1][1]) &&
            boundLockWaits(c) == 0)
            m_sessionBack += ", lock_wait_timeout=" + rows[1][0] + ", innodb_lock_wait_timeout=" + rows[1][1];
    }
    m_target = m_facts.database.empty() ? c.CurrentDatabase() : m_facts.database;
    m_homeDb = c.CurrentDatabase();
    std::string scratchOptions;
    if (!m_opt.InPlace && !m_target.empty()) {
        TData rows;
        if (const int r = c.SendCmdResult("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                                          "information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                                              c.QuoteLiteral(m_target),
                                          rows, c.Info(), false);
            r != 0)
            return r;
        m_targetExists = rows.size() > 1 && rows[1].size() >= 2;
        if (m_targetExists)
            scratchOptions = " CHARACTER SET " + c.QuoteIdent(rows[1][0]) + " COLLATE " + c.QuoteIdent(rows[1][1]);
        m_scratch = std::string(kScratchPrefix) + mybackup::NewBackupRun();
    }
    // The trace of this restore until it ends: a run killed from here on is
    // named at the next connect. Without it a kill would leave a state nothing
    // names: no restore runs then.
    m_markerInfo.server = m_request.server;
    m_markerInfo.database = m_target;
    m_markerInfo.backup = m_request.file;
    m_markerInfo.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    m_changes = mybackup::RestoreChangesText(c, m_opt, m_lists, m_wholeDatabase, m_facts.withData);
    m_markerInfo.changes =
        m_scratch.empty() ? m_changes
                          : m_changes + " " + FillText(UserText(c, kTextMarkerBuild), c.QuoteIdent(m_scratch));
    if (const int r = WriteMarker(); r != 0)
        return r;
    if (!m_scratch.empty()) {
        if (runStatement(c, "CREATE DATABASE " + c.QuoteIdent(m_scratch) + scratchOptions) != 0) {
            const int code = c.LastErrorNumber();
            const std::string text =
                FillText(FillText(UserText(c, kTextNoScratch), c.QuoteIdent(m_scratch)), c.LastErrorText());
            c.Info() += text + "\n";
            return c.CheckErrorText(code != 0 ? code : mybackup::kFileNotCreated, &text);
        }
        m_scratchMade = true;
    }
    m_started = m_scratch.empty();
    m_sessionId = c.Api().mysql_thread_id(c.Session());
    if (!m_ddl.ParseScript(m_ddlFile.View(), 0, nullptr, 0))
        return c.CheckError(mybackup::kBackupFileUnreadable);
    m_ddlCount = m_ddl.GetScriptCount();
    // The data phase counts in steps of 64 KiB of its script, about one INSERT each.
    const int dataSteps = static_cast<int>(std::min<uint64_t>(m_dataFile.Size() / kDataStep, 1 << 24));
    m_total = std::max(1, (m_ddlCount - 1) + dataSteps + 1);
    return 0;
}

int TMySqlRestoreRun::WriteMarker()
{
    if (m_marker.Write(m_markerInfo))
        return 0;
    const std::string text = FillText(UserText(m_conn, kTextMarkerUnwritten), m_marker.Error());
    m_conn.Info() += text + "\n";
    return m_conn.CheckErrorText(mybackup::kFileNotCreated, &text);
}

// The client library makes a lost session again by itself; the statements
// after that would run without the script's settings: the restore stops.
int TMySqlRestoreRun::RunHere(const std::string &text)
{
    int r = runStatement(m_conn, text);
    constexpr int kLockWaitTimeout = 1205; // the server's ER_LOCK_WAIT_TIMEOUT
    if (r == kLockWaitTimeout) {
        // The statement names the table that waited.
        const std::string waited = m_conn.LastErrorText() + ": " + trimmedLine(text);
        r = m_conn.CheckErrorText(r, &waited);
    }
    if (m_conn.Session() && m_conn.Api().mysql_thread_id(m_conn.Session()) != m_sessionId) {
        const std::string lost = UserText(m_conn, kTextSessionLost);
        r = m_conn.CheckErrorText(kSessionLost, &lost);
    }
    return r;
}

bool TMySqlRestoreRun::Poll(int position)
{
    if (m_request.progress) {
        bool cancel = false;
        m_request.progress(cancel, m_request.tag,
                           static_cast<int>((static_cast<long long>(position) * 100 + m_total / 2) / m_total));
        if (cancel)
            m_conn.BreakActionI();
    }
    return m_conn.BreakActionSet();
}

// The data script's blocks are looked for while the DDL script runs; the
// workers and the scan have ended when the build does.
int TMySqlRestoreRun::Build()
{
    if (m_facts.withData) {
        m_scan = std::make_unique<TScriptScan>(m_dataFile, m_feedLock, m_feedCv, m_doneBytes);
        if (m_facts.dataParts)
            m_scan->Found(std::move(*m_facts.dataParts));
        else
            m_scan->Start();
        m_facts.dataParts.reset();
    }
    int rc = BuildDdl();
    if (rc == 0 && m_facts.withData)
        rc = BuildData();
    if (m_scan)
        m_scan->Stop();
    if (m_pool) {
        m_pool->Cancel();
        m_feedCv.notify_all();
        m_pool->Stop();
    }
    return rc;
}

// A chosen statement of either script on its way to the scratch: tables and
// their rows are made there; the other objects too, as a proof, and kept with
// the session's settings to be made in the target after the swap (drops only
// there: the scratch is empty). A trigger is proven only on a table of the
// scratch, a view only where the tables it reads are there, an event is
// disabled at once.
int TMySqlRestoreRun::BuildStatement(int kind, const std::string &text)
{
    using namespace mysqlscan;
    if (kind == kCreateDatabase) {
        m_createTarget = text;
        return 0;
    }
    if (kind == kDropDatabase)
        return 0;
    const TStringList *list = nullptr;
    const int bit = kindBit(kind, m_lists, list);
    if (bit != TBackupOptions::Tables)
        m_later.emplace_back(kind, text);
    if (bit == 0) {
        // The rest runs in the scratch too: session settings, locks, the
        // database's collation that routines are made under (set on the
        // scratch); accounts and grants wait for the target.
        const std::string plain = trimmedStart(unversioned(text));
        std::string upper = plain.substr(0, 64);
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string alter = "ALTER DATABASE " + m_conn.QuoteIdent(m_target);
        if (upper.starts_with("ALTER DATABASE "))
            return plain.compare(0, alter.size(), alter) == 0
                       ? RunHere("ALTER DATABASE " + m_conn.QuoteIdent(m_scratch) + plain.substr(alter.size()))
                       : 0;
        for (const char *account : {"CREATE USER", "CREATE ROLE", "DROP USER", "DROP ROLE", "ALTER USER",
                                    "RENAME USER", "GRANT ", "REVOKE ", "SET PASSWORD", "SET DEFAULT ROLE"})
            if (upper.starts_with(account))
                return 0;
        return RunHere(text);
    }
    const bool named = m_analyser.Analyse(unversioned(text), kind) && !m_analyser.Names.Empty();
    if (isDrop(kind)) {
        // A drop naming the backup's database waits for the target; one
        // without a database (another tool's dump) acts in the scratch.
        const bool qualified = !m_analyser.Qualifiers.Empty() && !m_analyser.Qualifiers[0].empty();
        return named && !qualified ? RunHere(text) : 0;
    }
    if (kind == kCreateTrigger && (m_analyser.Tables.Empty() || !m_scratchTables.count(m_analyser.Tables[0])))
        return 0;
    if ((kind == kCreateTable || kind == kCreateSequence) && named)
        m_scratchTables.insert(m_analyser.Names[0]);
    const std::string name = named ? m_analyser.Names[0] : std::string();
    int r = RunHere(text);
    if (r == kNoSuchTable && kind == kCreateView)
        return 0;
    // An event already past its one run is gone at once, as in the target.
    if (r == 0 && kind == kCreateEvent && !name.empty() &&
        (r = RunHere("ALTER EVENT " + m_conn.QuoteIdent(name) + " DISABLE")) == kNoSuchEvent)
        r = 0;
    return r;
}

int TMySqlRestoreRun::BuildDdl()
{
    using namespace mysqlscan;
    TVNTMySql &c = m_conn;
    int rc = 0;
    for (int i = 0; rc == 0 && i < m_ddlCount; ++i) {
        if (Poll(i))
            return c.CheckError(kMyUserBreak);
        std::string text;
        m_ddl.GetScripts(i, text);
        m_parser.Parse(text);
        const int kind = statementKind(m_parser, text);
        if (kind == kUse && !m_scratch.empty()) {
            rc = RunHere("USE " + c.QuoteIdent(m_scratch));
            if (rc == 0)
                rc = c.SelectDBI(m_scratch, c.Info());
            continue;
        }
        if (kind == kUse) {
            // The server's own USE, then the connection learns its database.
            rc = RunHere(text);
            if (rc == 0 && m_analyser.Analyse(text, kind) && !m_analyser.Names.Empty())
                rc = c.SelectDBI(m_analyser.Names[0], c.Info());
            continue;
        }
        if (kind != 0 && !chosen(text, kind, m_lists, m_opt, m_analyser, m_wholeDatabase, m_facts))
            continue;
        if (!m_scratch.empty()) {
            rc = BuildStatement(kind, text);
            if (rc != 0)
                c.Info() += c.LastErrorText() + "\n" + text.substr(0, 300) + "\n";
            if (rc == 0 && c.BreakActionSet())
                rc = c.CheckError(kMyUserBreak);
            continue;
        }
        // A statement that makes a database or an account only where it is
        // missing says so in a note; the journal names only what it changed.
        const bool ifMissing = (kind == kCreateDatabase || kind == kCreateUser) && hasIfNotExists(text);
        if (ifMissing && (rc = RunHere("SET @vnt_restore_notes=@@sql_notes, sql_notes=1")) != 0)
            break;
        const int one = RunHere(text);
        const bool existed = ifMissing && one == 0 && c.Session() && c.Api().mysql_warning_count(c.Session()) > 0;
        if (ifMissing && (rc = RunHere("SET sql_notes=@vnt_restore_notes")) != 0)
            break;
        if (one == 0 && !existed) {
            const auto change = changeOf(kind, text, m_analyser);
            if (change.first != 0)
                m_journal.Did(change.first, change.second);
        }
        // An account the server has already keeps its own settings.
        if (kind != kCreateUser)
            rc = one;
        if (rc != 0)
            c.Info() += c.LastErrorText() + "\n" + text.substr(0, 300) + "\n";
        if (rc == 0 && c.BreakActionSet())
            rc = c.CheckError(kMyUserBreak);
    }
    return rc;
}

int TMySqlRestoreRun::RunInPlace(int kind, const std::string &text)
{
    const int rc = RunHere(text);
    if (rc == 0) {
        const auto change = changeOf(kind, text, m_analyser);
        if (change.first != 0)
            m_journal.Did(change.first, change.second);
    }
    return rc;
}

// Also leaves the session without the error of a statement, whose text would
// stand before the one told below. The scratch goes however the restore
// ended; a failed one leaves the session in its own database. A restore that
// stopped says what it had changed by then.
void TMySqlRestoreRun::Finish(int result)
{
    TVNTMySql &c = m_conn;
    const std::string failure = result != 0 ? c.LastErrorText() : std::string();
    if (c.Session()) {
        c.DisableErrors();
        if (m_asideMade)
            runStatement(c, "DROP DATABASE IF EXISTS " + c.QuoteIdent(m_asideDb));
        if (m_scratchMade) {
            runStatement(c, "DROP DATABASE IF EXISTS " + c.QuoteIdent(m_scratch));
            if (result != 0 && !m_homeDb.empty())
                c.SelectDBI(m_homeDb, c.Info());
        }
        if (m_sessionBack.empty() || runStatement(c, m_sessionBack) != 0)
            runStatement(c, "DO 0");
        c.EnableErrors();
    }
    if (result == 0)
        return;
    std::string text = failure;
    if (m_started) {
        const std::string said = m_journal.Text(m_transactional);
        text = said + (text.empty() ? std::string() : " " + FillText(UserText(c, kTextStoppedOn), text));
        c.Info() += said + "\n";
    } else if (m_scratchMade) {
        const std::string said = UserText(c, kTextNothingChanged);
        text += (text.empty() ? "" : " ") + said;
        c.Info() += said + "\n";
    }
    c.DisableErrors();
    c.CheckErrorText(result, &text);
    c.EnableErrors();
}

} // namespace vnt::myrestore
