// A restore's run: its checks, its plan, the build of the DDL script and its end.
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreHeads.h"
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QDateTime>
#include <optional>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <set>

namespace vnt::myrestore {

namespace {

// "Die Datenbank %s wurde nicht gelöscht: ..."
constexpr int kTextDatabaseKept = 64114;
// "Das Skript %s kann nicht gelesen werden. ..."
constexpr int kTextScriptUnreadable = 64109;
// "Die Sicherung ist beschädigt: die Prüfsumme des Skripts %s stimmt nicht ..."
constexpr int kTextProofSumWrong = 64101;
constexpr int kTextSessionLost = 64143;
// The scratch that keeps the tables a swap undone took out of the target.
constexpr int kTextScratchKept = 68204;
constexpr int kTextMarkerUnwritten = 64154, kTextNoScratch = 64155, kTextMarkerBuild = 64158;
// "Die ersetzten Tabellen wurden nicht gelöscht: sie stehen in der Datenbank %s ..."
constexpr int kTextAsideKept = 64190, kTextLeft = 64191, kTextSwappedBack = 64196;
// "Die Sicherung gehört zur Datenbank %s; in eine andere Datenbank (%s) ..."
constexpr int kTextOtherTarget = 64195;
// "Die Sicherung nennt keine Datenbank ...; ohne eine gewählte Zieldatenbank ..."
constexpr int kTextNoTarget = 64161;
// "Diese Objekte standen vor der Wiederherstellung auf dem Server und stehen dort nicht mehr ...: %s ... Datei %s ..."
constexpr int kTextObjectsKept = 64198;
// "(geht mit der Tabelle %s, ...)"; "Der Trigger %s ist nicht in der Sicherung und geht mit seiner Tabelle %s ...: %s"
constexpr int kTextGoesWithTable = 64211, kTextTriggerGoes = 64213, kTextTrigger = 4010;
// "Die Anweisung "%s" der Sicherung änderte die Datenbank %s, nicht die zurückgespielte ..."
constexpr int kTextOtherDatabase = 64212;
// A server that does not say what it is; a run database kept for what it holds.
constexpr int kTextNoServerIdentity = 70224, kTextRunDatabaseForeign = 70209;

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
    // An exception that leaves the run takes the way out of a failure: the
    // scratch and aside databases dropped or named, the session's settings
    // back, the marker kept while it names something.
    struct TFinishGuard {
        TMySqlRestoreRun &run;
        ~TFinishGuard()
        {
            if (run.m_finished)
                return;
            try {
                if (run.m_facts.proof)
                    run.m_facts.proof->Stop();
                run.StopBuild();
                run.Finish(kMyUserBreak);
            } catch (...) {
                // Unwinding already: a second exception, or a log write that throws, would
                // end the program; the marker still names what Finish did not drop.
            }
        }
    } guard{*this};
    int result = Check();
    if (result == 0)
        result = Plan();
    // In place the build changes the target: the data script is proven first.
    if (result == 0 && m_scratch.empty())
        result = AwaitProof(result);
    if (result == 0)
        result = Build();
    result = AwaitProof(result);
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
    // A script missing or a pair incomplete is said with the file, and with
    // the folder beside that holds a whole pair where a killed backup left one.
    if (!QFileInfo::exists(QString::fromStdString(file)) || !m_ddlFile.Read(file)) {
        const std::string text =
            FillText(UserText(m_conn, kTextScriptUnreadable), file) + mybackup::WholePairNote(m_conn, file);
        m_conn.Info() += text + "\n";
        return OwnRefusal(mybackup::kBackupFileUnreadable, text);
    }
    m_facts.ddlPath = file;
    if (const std::string refusal = CheckBackup(m_conn, m_ddlFile.View(), m_opt, m_facts); !refusal.empty()) {
        const std::string text = refusal + mybackup::WholePairNote(m_conn, file);
        m_conn.Info() += text + "\n";
        return m_conn.CheckErrorText(mybackup::kBackupFileUnreadable, &text);
    }
    // A script without USE (another tool's dump of one database) goes into
    // the database the caller names, through the scratch like any other;
    // with none named it would act on whatever database the session is in.
    if (m_facts.database.empty() && m_request.target.empty()) {
        const std::string text = UserText(m_conn, kTextNoTarget);
        m_conn.Info() += text + "\n";
        return OwnRefusal(mybackup::kBackupFileUnreadable, text);
    }
    // The scripts' own USE statements choose the database: a caller that
    // names another one would find its database untouched and the backup's
    // replaced.
    const std::string &asked = m_request.target;
    if (!asked.empty() && !m_facts.database.empty() && asked != m_facts.database &&
        (m_conn.DatabaseNamesCaseSensitive() || QString::fromStdString(asked).compare(
                                                     QString::fromStdString(m_facts.database), Qt::CaseInsensitive) != 0)) {
        const std::string text = FillText(FillText(UserText(m_conn, kTextOtherTarget), m_conn.QuoteIdent(m_facts.database)),
                                          m_conn.QuoteIdent(asked));
        m_conn.Info() += text + "\n";
        return OwnRefusal(mybackup::kBackupFileUnreadable, text);
    }
    if (m_facts.withData && !m_dataFile.Open(*m_facts.dataFile))
        return m_conn.CheckError(mybackup::kBackupFileUnreadable);
    // Where the check's whole pass runs beside the load, the load's own bytes
    // are held against the end line's sum.
    if (m_facts.proof)
        m_dataFile.SumUpTo(m_facts.dataEnd.at);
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
        // A script without USE is held against the database it goes into.
        const bool unnamed = m_facts.database.empty();
        if (unnamed)
            m_facts.database = m_request.target;
        std::vector<std::pair<std::string, std::string>> withTable;
        const std::vector<std::string> lost = ObjectsNotInBackup(m_conn, m_facts, &withTable);
        // What goes with a replaced table is said with its text, and never
        // among what stays.
        std::set<std::string> goes;
        for (const auto &[trigger, table] : withTable) {
            goes.insert(UserText(m_conn, kTextTrigger) + " " + m_conn.QuoteIdent(trigger) + " " +
                        FillText(UserText(m_conn, kTextGoesWithTable), m_conn.QuoteIdent(table)));
            m_conn.Info() += GoingTriggerText(trigger, table) + "\n";
        }
        std::vector<std::string> stays;
        for (const auto &n : lost)
            if (!goes.count(n))
                stays.push_back(n);
        if (unnamed)
            m_facts.database.clear();
        if (!lost.empty()) {
            m_wholeDatabase = false;
        }
        if (!stays.empty()) {
            std::string names;
            for (const auto &n : stays)
                names += (names.empty() ? "" : ", ") + n;
            const std::string kept = FillText(
                FillText(UserText(m_conn, kTextDatabaseKept), unnamed ? m_request.target : m_facts.database), names);
            m_conn.Info() += kept + "\n";
            m_conn.ConnMessage(kept);
        }
    }
    return 0;
}

int TMySqlRestoreRun::AwaitProof(int result)
{
    const std::shared_ptr<TDataScriptProof> proof = std::move(m_facts.proof);
    if (!proof)
        return result;
    if (result != 0 && m_conn.BreakActionSet()) {
        proof->Stop();
        return result;
    }
    std::string refusal = proof->Join(m_conn, m_facts);
    if (refusal.empty() && result == 0 && m_scan) {
        // The bytes the load read are those the pass proved.
        const std::string sum = m_dataFile.Sum();
        if (sum.empty() || !mybackup::ScriptSumMatches(m_facts.dataEnd, sum))
            refusal = FillText(UserText(m_conn, kTextProofSumWrong), m_facts.dataPath);
    }
    if (refusal.empty())
        return result;
    const std::string text = refusal + mybackup::WholePairNote(m_conn, m_request.file);
    m_conn.Info() += text + "\n";
    return m_conn.CheckErrorText(mybackup::kBackupFileUnreadable, &text);
}

// A trigger of the target the backup lacks, on a table the restore replaces:
// its text, read before anything changes, for the run's information.
std::string TMySqlRestoreRun::GoingTriggerText(const std::string &trigger, const std::string &table)
{
    TVNTMySql &c = m_conn;
    const std::string database = m_facts.database.empty() ? m_request.target : m_facts.database;
    TData rows;
    std::string said;
    TErrorsQuiet quiet(c);
    c.SendCmdResult("SHOW CREATE TRIGGER " + c.QuoteIdent(database) + "." + c.QuoteIdent(trigger), rows, said, false);
    auto field = [&](std::string_view header) {
        for (size_t i = 0; rows.size() > 1 && i < rows[0].size() && i < rows[1].size(); ++i)
            if (rows[0][i] == header)
                return rows[1][i];
        return std::string();
    };
    std::string text = UserText(c, kTextTriggerGoes);
    for (const std::string &v : {c.QuoteIdent(database) + "." + c.QuoteIdent(trigger), c.QuoteIdent(table),
                                 field("sql_mode"), field("character_set_client"), field("collation_connection"),
                                 field("SQL Original Statement")})
        text = FillText(text, v);
    return text;
}

// The session's own settings are kept (the scripts set its character set, SQL
// mode and checks). The backup's objects and rows are to be made in a scratch
// database of the same server (the target's character set and collation),
// where a refused statement costs nothing; the target changes only in the
// swap at the end. In place only where the user agreed.
int TMySqlRestoreRun::Plan()
{
    TVNTMySql &c = m_conn;
    m_sessionKeep = std::make_unique<TSessionKeep>(
        c, std::vector<std::string>{"sql_mode", "time_zone", "foreign_key_checks", "unique_checks", "sql_notes",
                                    "character_set_client", "collation_connection", "character_set_results"});
    // The restore's own lock waits are bounded; the session's own bound comes back.
    if (m_sessionKeep->Read()) {
        m_lockWaitsKeep = std::make_unique<TSessionKeep>(
            c, std::vector<std::string>{"lock_wait_timeout", "innodb_lock_wait_timeout"});
        if (!m_lockWaitsKeep->Read() || boundLockWaits(c, m_lockWaitsKeep.get()) != 0)
            m_lockWaitsKeep.reset();
    }
    m_target = m_facts.database.empty() ? m_request.target : m_facts.database;
    m_homeDb = c.CurrentDatabase();
    if (!m_ddl.ParseScript(m_ddlFile.View(), 0, nullptr, 0))
        return c.CheckError(mybackup::kBackupFileUnreadable);
    m_ddlCount = m_ddl.GetScriptCount();
    // The scratch takes the backup's own character set and collation, which
    // what is made without one of its own (a sequence) keeps after the swap;
    // the target's where the backup names none.
    std::string scratchOptions = BackupDatabaseOptions();
    if (!m_opt.InPlace && !m_target.empty()) {
        TData rows;
        if (const int r = c.SendCmdResult("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                                          "information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                                              c.QuoteLiteral(m_target),
                                          rows, c.Info(), false);
            r != 0)
            return r;
        m_targetExists = rows.size() > 1 && rows[1].size() >= 2;
        if (m_targetExists && scratchOptions.empty())
            scratchOptions = " CHARACTER SET " + c.QuoteIdent(rows[1][0]) + " COLLATE " + c.QuoteIdent(rows[1][1]);
        m_scratch = std::string(kScratchPrefix) + mybackup::NewBackupRun();
    }
    // The trace of this restore until it ends: a run killed from here on is
    // named at the next connect. Without it a kill would leave a state nothing
    // names: no restore runs then.
    m_markerInfo.run = m_scratch.empty() ? mybackup::NewBackupRun() : m_scratch.substr(kScratchPrefix.size());
    m_markerInfo.server = m_request.server;
    // The marker belongs to the server by what it says of itself, whichever
    // definition reaches it.
    m_markerInfo.identity = mybackup::ServerIdentity(c);
    if (m_markerInfo.identity.empty()) {
        const std::string text = FillText(UserText(c, kTextNoServerIdentity), c.LastErrorText());
        c.Info() += text + "\n";
        return OwnRefusal(mybackup::kFileNotCreated, text);
    }
    m_markerInfo.database = m_target;
    m_markerInfo.scratch = m_scratch;
    m_markerInfo.backup = m_request.file;
    m_markerInfo.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    m_changes = mybackup::RestoreChangesText(c, m_opt, m_lists, m_wholeDatabase, m_facts.withData);
    m_markerInfo.changes =
        m_scratch.empty() ? m_changes
                          : m_changes + " " + FillText(UserText(c, kTextMarkerBuild), c.QuoteIdent(m_scratch));
    if (const int r = WriteMarker(); r != 0)
        return r;
    if (!m_scratch.empty()) {
        // Held while the run lasts: a connect names only the scratch and aside
        // databases no running restore holds.
        if (runStatement(c, "DO GET_LOCK(" + c.QuoteLiteral(m_scratch) + ", 0)") != 0 ||
            runStatement(c, "CREATE DATABASE " + c.QuoteIdent(m_scratch) + scratchOptions) != 0) {
            const int code = c.LastErrorNumber();
            const std::string text =
                FillText(FillText(UserText(c, kTextNoScratch), c.QuoteIdent(m_scratch)), c.LastErrorText());
            c.Info() += text + "\n";
            return c.CheckErrorText(code != 0 ? code : mybackup::kFileNotCreated, &text);
        }
        m_scratchMade = true;
    }
    m_sessionId = c.Api().mysql_thread_id(c.Session());
    // The data phase counts in steps of 64 KiB of its script, about one INSERT each.
    const int dataSteps = static_cast<int>(std::min<uint64_t>(m_dataFile.Size() / kDataStep, 1 << 24));
    m_total = std::max(1, (m_ddlCount - 1) + dataSteps + 1);
    return 0;
}

std::string TMySqlRestoreRun::BackupDatabaseOptions()
{
    using namespace mysqlscan;
    auto word = [](const std::string &upper, const std::string &text, const std::string &key) {
        size_t at = upper.find(key);
        if (at == std::string::npos)
            return std::string();
        at += key.size();
        while (at < text.size() && (text[at] == ' ' || text[at] == '=' || text[at] == '\n' || text[at] == '\t'))
            ++at;
        size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        return text.substr(at, end - at);
    };
    for (int i = 0; i < m_ddlCount; ++i) {
        std::string text;
        m_ddl.GetScripts(i, text);
        m_parser.Parse(text);
        if (statementKind(m_parser, text) != kCreateDatabase)
            continue;
        const std::string plain = unversioned(text);
        std::string upper = plain;
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string charset = word(upper, plain, "CHARACTER SET"), collation = word(upper, plain, "COLLATE");
        std::string options;
        if (!charset.empty())
            options += " CHARACTER SET " + m_conn.QuoteIdent(charset);
        if (!collation.empty())
            options += " COLLATE " + m_conn.QuoteIdent(collation);
        return options;
    }
    return {};
}

// The restore's own refusal: the caller shows its text as the run's result,
// not as a word of the server's.
int TMySqlRestoreRun::OwnRefusal(int code, const std::string &text)
{
    TErrorsQuiet quiet(m_conn);
    m_conn.CheckErrorText(code, &text);
    return code;
}

int TMySqlRestoreRun::WriteMarker()
{
    if (m_marker.Write(m_markerInfo))
        return 0;
    const std::string text = FillText(UserText(m_conn, kTextMarkerUnwritten), m_marker.Error());
    m_conn.Info() += text + "\n";
    return m_conn.CheckErrorText(mybackup::kFileNotCreated, &text);
}

int TMySqlRestoreRun::Hold(bool grant, const std::string &text, size_t step, int kind)
{
    // Up to 64 at once, each a statement of plain ASCII: the server reads the
    // ones after a SET NAMES under its character set, as it would read them
    // one by one. A last comment ends at the line feed before the ";".
    constexpr int kHeldAtMost = 64;
    if (grant != m_heldGrants)
        if (const int r = FlushHeld(); r != 0)
            return r;
    std::string plain = text;
    while (!plain.empty() && (plain.back() == ';' || std::isspace(static_cast<unsigned char>(plain.back()))))
        plain.pop_back();
    const bool ascii = std::all_of(plain.begin(), plain.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\0';
    });
    m_heldGrants = grant;
    if (ascii && !plain.empty()) {
        m_held += (m_held.empty() ? "" : "\n;\n") + plain;
        if (step != kNoStep)
            m_heldSteps.push_back({step, {kind, text}});
        return ++m_heldCount < kHeldAtMost ? 0 : FlushHeld();
    }
    const int r = RunHere(text);
    if (r == 0 && step != kNoStep) {
        Done(step);
        Told(kind, text);
    }
    return r;
}

int TMySqlRestoreRun::FlushHeld()
{
    if (m_held.empty())
        return 0;
    const std::string held = std::exchange(m_held, {});
    const auto steps = std::exchange(m_heldSteps, {});
    m_heldCount = 0;
    if (const int r = RunNow(held); r != 0) {
        m_conn.Info() += m_conn.LastErrorText() + "\n" + held.substr(0, 300) + "\n";
        return r;
    }
    // Marked made, and told, only once the server took them all.
    for (const auto &[index, statement] : steps) {
        Done(index);
        Told(statement.first, statement.second);
    }
    return 0;
}

int TMySqlRestoreRun::RunHere(const std::string &text)
{
    if (const int held = FlushHeld(); held != 0)
        return held;
    return RunNow(text);
}

void TMySqlRestoreRun::Told(int kind, const std::string &text)
{
    const auto change = changeOf(kind, text, m_analyser);
    if (change.first != 0)
        m_journal.Did(change.first, change.second);
}

// The client library makes a lost session again by itself; the statements
// after that would run without the script's settings: the restore stops.
int TMySqlRestoreRun::RunNow(const std::string &text)
{
    int r = runStatement(m_conn, text);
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
    StopBuild();
    return rc;
}

void TMySqlRestoreRun::StopBuild()
{
    if (m_scan)
        m_scan->Stop();
    if (m_pool) {
        m_pool->Cancel();
        m_feedCv.notify_all();
        m_pool->Stop();
    }
}


// A statement of the build changes the scratch only: the backup's database
// named in its head becomes the scratch (the statement itself is made in the
// target after the swap as it stands); any other database there refuses the
// restore, nothing outside the scratch changed yet. `map` false: a statement
// kept for the target, which may name the backup's database alone.
int TMySqlRestoreRun::InScratch(int kind, std::string &text, bool map)
{
    TVNTMySql &c = m_conn;
    MYSQL *session = c.Session();
    const bool escapes = !session || !(session->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
    const auto names = HeadNames(kind, text, escapes);
    const std::string backup = m_facts.database.empty() ? m_target : m_facts.database;
    auto same = [&](const std::string &a, const std::string &b) {
        return a == b || (!c.DatabaseNamesCaseSensitive() &&
                          QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0);
    };
    // From the end: the places before stay where they are.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (map && same(it->database, m_scratch))
            continue;
        if (!same(it->database, backup) && !same(it->database, m_target)) {
            const std::string refusal = FillText(FillText(UserText(c, kTextOtherDatabase), trimmedLine(text)),
                                                 c.QuoteIdent(it->database) + "." + c.QuoteIdent(it->name));
            c.Info() += refusal + "\n";
            return OwnRefusal(mybackup::kBackupFileUnreadable, refusal);
        }
        if (map && it->qualified && it->mappable)
            text.replace(it->at, it->length, c.QuoteIdent(m_scratch));
    }
    return 0;
}

// A chosen statement of either script on its way to the scratch: tables and
// their rows are made there. Views, routines and triggers are kept, with the
// session's settings, to be made once in the target after the rename, short
// of the point of no return: a failure there is undone from the journal. An
// event is proven in the scratch (disabled at once) and made in the target
// after the point of no return. Drops act only in the target (the scratch is
// empty). A statement that is neither an object nor rows (REPLACE, UPDATE,
// DELETE, CALL ...) changes the scratch's rows only: they reach the target
// with their tables.
int TMySqlRestoreRun::BuildStatement(int kind, const std::string &text)
{
    using namespace mysqlscan;
    if (kind == kCreateDatabase) {
        m_createTarget = text;
        return 0;
    }
    if (kind == kDropDatabase)
        return 0;
    // Whatever waits for the target runs there as written: its head may name
    // the backup's database alone.
    std::string head = text;
    if (const int r = InScratch(kind, head, false); r != 0)
        return r;
    const TStringList *list = nullptr;
    const int bit = kindBit(kind, m_lists, list);
    if (bit != TBackupOptions::Tables && bit != 0)
        m_later.emplace_back(kind, text);
    if (bit == 0) {
        // Session settings run in both (the objects after them are made
        // under them), the database's collation that routines are made
        // under on the scratch and in the target; accounts and grants wait
        // for the target.
        const std::string plain = trimmedStart(unversioned(text));
        std::string upper = plain.substr(0, 64);
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string alter = "ALTER DATABASE " + m_conn.QuoteIdent(m_target);
        if (upper.starts_with("ALTER DATABASE ")) {
            m_later.emplace_back(kind, text);
            return plain.compare(0, alter.size(), alter) == 0
                       ? RunHere("ALTER DATABASE " + m_conn.QuoteIdent(m_scratch) + plain.substr(alter.size()))
                       : 0;
        }
        for (const char *account : {"CREATE USER", "CREATE ROLE", "DROP USER", "DROP ROLE", "ALTER USER",
                                    "RENAME USER", "GRANT ", "REVOKE ", "SET PASSWORD", "SET DEFAULT ROLE"})
            if (upper.starts_with(account)) {
                m_later.emplace_back(kind, text);
                return 0;
            }
        if (kind == kSet || kind == kSetIsolation || upper.starts_with("SET ") || upper.starts_with("SET\t") ||
            upper.starts_with("SET\n")) {
            m_later.emplace_back(kind, text);
            return setsSessionOnly(kind, text) ? SetHere(text) : RunHere(text);
        }
        std::string here = text;
        const int r = InScratch(kind, here);
        return r != 0 ? r : RunHere(here);
    }
    const bool named = m_analyser.Analyse(unversioned(text), kind) && !m_analyser.Names.Empty();
    if (madeInTarget(kind)) {
        // What the backup makes, for the swap's plan: a routine's name
        // compared without regard to case, a view's as the catalogue gives it.
        if (named && kind != kCreateTrigger && kind != kDropTrigger) {
            const std::string word = objectWord(kind);
            const std::pair<std::string, std::string> object{
                word, word == "VIEW" ? m_analyser.Names[0]
                                     : QString::fromStdString(m_analyser.Names[0]).toLower().toStdString()};
            if (isDrop(kind))
                m_backupObjects.erase(object);
            else
                m_backupObjects.insert(object);
        }
        return 0;
    }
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
    std::string here = text;
    int r = InScratch(kind, here);
    if (r != 0)
        return r;
    r = RunHere(here);
    if (r == 0 && !name.empty())
        NoteMade(kind, name);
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
    // The script's statements before its first USE (all of them in a script
    // without one) act in the scratch, or in place in the target.
    const std::string first = !m_scratch.empty() ? m_scratch : m_facts.database.empty() ? m_target : std::string();
    if (!first.empty() && (rc = useDatabase(c, first)) != 0)
        return rc;
    for (int i = 0; rc == 0 && i < m_ddlCount; ++i) {
        if (Poll(i))
            return c.CheckError(kMyUserBreak);
        std::string text;
        m_ddl.GetScripts(i, text);
        m_parser.Parse(text);
        const int kind = statementKind(m_parser, text);
        // What reads the session (a name's quoting under its SQL mode) or
        // changes it another way comes after the settings before it.
        if (!setsSessionOnly(kind, text) && (rc = FlushHeld()) != 0)
            break;
        if (kind == kUse && !m_scratch.empty()) {
            rc = useDatabase(c, m_scratch);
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
        int one = 0;
        bool existed = false;
        {
            // The script's own notes setting comes back after the statement.
            std::optional<TSessionKeep> notes;
            if (ifMissing && (rc = notes.emplace(c, std::vector<std::string>{"sql_notes"}).Set("sql_notes", "1")) != 0)
                break;
            one = RunHere(text);
            existed = ifMissing && one == 0 && c.Session() && c.Api().mysql_warning_count(c.Session()) > 0;
        }
        if (one == 0 && !existed)
            Told(kind, text);
        // An account the server has already keeps its own settings.
        if (kind != kCreateUser)
            rc = one;
        if (rc != 0)
            c.Info() += c.LastErrorText() + "\n" + text.substr(0, 300) + "\n";
        if (rc == 0 && c.BreakActionSet())
            rc = c.CheckError(kMyUserBreak);
    }
    if (rc == 0)
        rc = FlushHeld();
    return rc;
}

void TMySqlRestoreRun::NoteMade(int kind, const std::string &name)
{
    const char *word = isDrop(kind) ? nullptr : objectWord(kind);
    if (!word)
        return;
    m_markerInfo.made.emplace_back(word, name);
    m_marker.Made(word, name);
}

int TMySqlRestoreRun::RunInPlace(int kind, const std::string &text)
{
    const int rc = RunHere(text);
    if (rc == 0)
        Told(kind, text);
    return rc;
}

// Also leaves the session without the error of a statement, whose text would
// stand before the one told below. A failed run's journal is read by the one
// reader every journal has: a run short of its point of no return is undone
// (the tables swapped back, keys and objects as they were), one past it is
// finished; what could not be is named with the marker that keeps its text,
// and the marker stays. The scratch goes however the restore ended. A failed
// restore leaves the session in its own database and says what it changed,
// from the journal's state.
void TMySqlRestoreRun::Finish(int result)
{
    m_finished = true;
    // Statements held back that will not run.
    m_held.clear();
    m_heldSteps.clear();
    m_heldCount = 0;
    TVNTMySql &c = m_conn;
    const std::string failure = result != 0 ? c.LastErrorText() : std::string();
    mybackup::TJournalOutcome outcome;
    {
        TErrorsQuiet quiet(c);
        // The restore's span ends here and its settings come back. A session lost
        // in it is made anew in the session's own database for the reader, a run
        // of its own that puts right what the restore changed.
        if (m_sessionKeep && !m_sessionKeep->SessionKept())
            c.SpanLostIn(m_homeDb);
        m_lockWaitsKeep.reset();
        m_sessionKeep.reset();
        {
            TSessionKeep waits(c, {"lock_wait_timeout", "innodb_lock_wait_timeout"});
            if (waits.Read())
                boundLockWaits(c, &waits);
            if (result != 0 && m_scratchMade) {
                // Past its point of no return the run's failure is recorded: a
                // reader does not make its later statements, it makes again what
                // they dropped.
                mybackup::TJournalReading how;
                how.act = true;
                how.writer = &m_marker;
                how.probe = m_scratch;
                how.checkRights = false;
                how.failed = failure.empty() ? std::to_string(result) : failure;
                outcome = mybackup::ReadJournal(c, m_markerInfo, how);
            } else if (m_scratchMade) {
                // The scratch goes only while it holds nothing but what the run made.
                bool stands = c.Session() != nullptr;
                const std::string foreign =
                    stands ? mybackup::ForeignInRunDatabase(c, m_markerInfo, m_scratch, stands) : std::string();
                if (!foreign.empty())
                    outcome.foreign.push_back({m_scratch, foreign});
                else if (stands && (!c.Session() || runStatement(c, "DROP DATABASE IF EXISTS " + c.QuoteIdent(m_scratch)) != 0))
                    outcome.databases.push_back(m_scratch);
            }
        }
        if (c.Session()) {
            runStatement(c, "DO 0");
            // The session's own database again, or none where it had none.
            if (m_scratchMade && result != 0)
                c.UseDatabaseI(m_homeDb);
            if (!m_scratch.empty())
                runStatement(c, "DO RELEASE_LOCK(" + c.QuoteLiteral(m_scratch) + ")");
        }
    }
    const std::string markerPath = m_marker.Path();
    if (outcome.Resolved())
        m_marker.Remove();
    else
        m_marker.Keep();
    if (result == 0) {
        for (const auto &database : outcome.databases)
            c.ConnMessage(FillText(UserText(c, kTextLeft), c.QuoteIdent(database)));
        for (const auto &[database, what] : outcome.foreign)
            c.ConnMessage(FillText(FillText(UserText(c, kTextRunDatabaseForeign), c.QuoteIdent(database)), what));
        return;
    }
    std::string text = failure;
    auto say = [&](const std::string &said) {
        text += (text.empty() ? "" : " ") + said;
        c.Info() += said + "\n";
    };
    // In place every statement changed the target; through the scratch only
    // a swap that stands did.
    const bool inPlace = m_sessionId != 0 && m_scratch.empty();
    if (inPlace || (outcome.renamed && !outcome.swappedBack)) {
        const std::string said = m_journal.Text(m_transactional);
        text = said + (text.empty() ? std::string() : " " + FillText(UserText(c, kTextStoppedOn), text));
        c.Info() += said + "\n";
    } else if (m_scratchMade && (outcome.swappedBack || outcome.Resolved())) {
        // "Nothing changed" only where the reader put back everything it found changed.
        say(UserText(c, outcome.swappedBack ? kTextSwappedBack : kTextNothingChanged));
    }
    if (!outcome.keptScratch.empty())
        say(FillText(UserText(c, kTextScratchKept), c.QuoteIdent(outcome.keptScratch)));
    if (outcome.asideStands)
        say(FillText(UserText(c, kTextAsideKept), c.QuoteIdent(m_asideDb)));
    for (const auto &database : outcome.databases)
        say(FillText(UserText(c, kTextLeft), c.QuoteIdent(database)));
    for (const auto &[database, what] : outcome.foreign)
        say(FillText(FillText(UserText(c, kTextRunDatabaseForeign), c.QuoteIdent(database)), what));
    if (!outcome.named.empty())
        say(FillText(FillText(UserText(c, kTextObjectsKept), mybackup::KeptObjectNames(c, outcome.named)),
                     markerPath));
    TErrorsQuiet quiet(c);
    c.CheckErrorText(result, &text);
}

} // namespace vnt::myrestore
