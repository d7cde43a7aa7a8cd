// The one reader of a restore's journal (see ReadJournal in the marker's header):
// it undoes a run short of its point of no return and finishes one past it,
// acting only where the server shows the very object a step records.
#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"
#include "engines/mysql/backup/VNTMySqlRestoreJournal.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace vnt::mybackup {

namespace {

// What the reader says of what it found (the stops' words).
constexpr int kTextTargetGone = 70210, kTextOtherTable = 70211, kTextNoTableLeft = 70212, kTextTableMissing = 70213,
              kTextNoIdentity = 70228;
constexpr int kCreateUserKind = mysqlscan::kCreateUser;
// The table a key is tried on in a probe database.
constexpr const char *kReaderKeyProbe = "#vnt_key_probe";

std::string foldedAscii(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

long long nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

std::vector<TKeptObject> MissingKeptObjects(TVNTMySql &conn, const std::vector<TKeptObject> &kept)
{
    std::vector<TKeptObject> missing;
    for (const auto &k : kept) {
        const std::string db = conn.QuoteLiteral(k.database), name = conn.QuoteLiteral(k.name);
        // The schema and the name as the literals above.
        std::string sql;
        if (k.kind == "TRIGGER")
            sql = "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + db +
                  " AND TRIGGER_NAME=" + name + " AND EVENT_OBJECT_TABLE=" + conn.QuoteLiteral(k.table);
        else if (k.kind == "VIEW")
            sql = "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_TYPE='VIEW' AND TABLE_SCHEMA=" + db +
                  " AND TABLE_NAME=" + name;
        else if (k.kind == "EVENT")
            sql = "SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + db + " AND EVENT_NAME=" + name;
        else if (k.kind == "FOREIGN KEY")
            sql = "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA=" + db +
                  " AND TABLE_NAME=" + conn.QuoteLiteral(k.table) + " AND CONSTRAINT_NAME=" + name +
                  " AND UNIQUE_CONSTRAINT_SCHEMA=" + conn.QuoteLiteral(k.refers);
        else
            sql = "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + db +
                  " AND ROUTINE_NAME=" + name + " AND ROUTINE_TYPE=" + conn.QuoteLiteral(k.kind);
        TData rows;
        std::string info;
        if (!conn.Session() || conn.SendCmdResult(sql, rows, info, false) != 0 || rows.size() < 2 ||
            rows[1].empty() || rows[1][0] == "0")
            missing.push_back(k);
    }
    return missing;
}

int RemakeKeptObject(TVNTMySql &conn, const TKeptObject &object)
{
    using myrestore::runStatement;
    TErrorsQuiet quiet(conn);
    TSessionKeep keep(
        conn, {"sql_mode", "character_set_client", "collation_connection", "time_zone", "foreign_key_checks"}, true);
    if (object.kind == "FOREIGN KEY") {
        // Added where it is missing only: a key that stands is never dropped
        // here for it (a refused ADD would leave it gone).
        if (keep.Set("foreign_key_checks", "0") != 0)
            return 1;
        return runStatement(conn, object.text);
    }
    // The database first, its name sent as UTF-8; then the object's own
    // settings, under which its text's bytes are read.
    int r = keep.UseDatabase(object.database);
    std::vector<TVNTSessionSetting> set{{"sql_mode", object.sqlMode}};
    if (!object.charset.empty())
        set.push_back({"character_set_client", object.charset});
    if (!object.collation.empty())
        set.push_back({"collation_connection", object.collation});
    if (!object.timeZone.empty())
        set.push_back({"time_zone", object.timeZone});
    if (r == 0)
        r = keep.Set(set);
    if (r == 0)
        r = runStatement(conn, object.text);
    if (r != 0 || object.grants.empty())
        return r;
    return RegrantKeptObject(conn, object);
}

int RegrantKeptObject(TVNTMySql &conn, const TKeptObject &object)
{
    using myrestore::runStatement;
    TErrorsQuiet quiet(conn);
    TSessionKeep keep(conn, {"sql_mode", "character_set_client"});
    // A grant never makes an account: one dropped meanwhile is refused. The
    // grant's names are UTF-8.
    const std::string mode = keep.Value("sql_mode").value_or(std::string());
    keep.Set({{"character_set_client", "utf8mb4"},
              {"sql_mode", mode.empty() ? std::string("NO_AUTO_CREATE_USER") : mode + ",NO_AUTO_CREATE_USER"}});
    int r = 0;
    for (const auto &grant : object.grants)
        if (const int one = runStatement(conn, grant); one != 0 && r == 0)
            r = one;
    return r;
}

std::string RenameText(const std::vector<std::array<std::string, 4>> &renames)
{
    std::vector<std::pair<TSqlName, TSqlName>> pairs;
    for (const auto &p : renames)
        pairs.push_back({TSqlName{{}, p[0], {}, p[1]}, TSqlName{{}, p[2], {}, p[3]}});
    return TMySqlDialect::RenameTableStatement(pairs);
}

std::string KeptObjectNames(TVNTMySql &conn, const std::vector<TKeptObject> &objects)
{
    std::string names;
    for (const auto &k : objects) {
        names += (names.empty() ? "" : ", ") + k.kind + " " + conn.QuoteIdent(k.database) + "." +
                 conn.QuoteIdent(k.kind == "FOREIGN KEY" ? k.table : k.name);
        if (k.kind == "FOREIGN KEY")
            names += " " + conn.QuoteIdent(k.name);
    }
    return names;
}

namespace {

// The identity of an object in the journals, for handling it once.
std::string objectKey(const TKeptObject &k)
{
    return k.kind + '\x01' + k.database + '\x01' + (k.kind == "FOREIGN KEY" || k.kind == "TRIGGER" ? k.table : "") +
           '\x01' + k.name;
}

// " ON DELETE ..." of a key's rule as the catalogue names it; empty for the default.
std::string journalKeyRule(const char *on, const std::string &v)
{
    for (const char *known : {"CASCADE", "SET NULL", "NO ACTION", "SET DEFAULT"})
        if (v == known)
            return std::string(" ON ") + on + " " + v;
    return std::string();
}

// Where a RENAME's pairs stand on the server: all where they were, all where
// it put them, neither (a table missing or another one under its name), or
// unknown (the server did not tell).
enum class TPairsAt { From, To, Neither, Unknown };

// What a run database holds that the journal did not put there: the aside
// the tables the rename moved into it, the scratch what the run made there
// and the tables it knows there by identity (the key probe of its own name).
std::string runDatabaseForeign(TVNTMySql &conn, const TRestoreMarkerInfo &journal, const std::string &database,
                               bool &stands, bool &tables, bool &known)
{
    const TDatabaseContents c = ReadDatabaseContents(conn, database);
    stands = !c.ok || c.stands;
    tables = !c.ok || !c.tables.empty();
    known = c.ok;
    // Not read: nothing of it is known to be the journal's.
    if (!c.ok)
        return c.error.empty() ? std::string("?") : c.error;
    const bool scratch = database == journal.scratch;
    std::map<std::string, std::string> put; // folded table name -> identity ("" for a name alone)
    std::set<std::pair<std::string, std::string>> objects;
    for (const auto &step : journal.steps) {
        for (size_t i = 0; i < step.renames.size() && i < step.identities.size(); ++i)
            if ((step.op == "rename" || step.op == "back") && step.renames[i][2] == database)
                put[foldedAscii(step.renames[i][3])] = step.identities[i];
        if (step.op == "witness" && step.object.database == database)
            for (const auto &[table, identity] : step.tables)
                put[foldedAscii(table)] = identity;
    }
    if (scratch) {
        put.emplace(foldedAscii(kReaderKeyProbe), std::string());
        for (const auto &[kind, name] : journal.made) {
            if (kind == "TABLE" || kind == "SEQUENCE")
                put.emplace(foldedAscii(name), std::string());
            else
                objects.insert({kind, foldedAscii(name)});
        }
    }
    std::string foreign;
    auto add = [&](const std::string &what) { foreign += (foreign.empty() ? "" : ", ") + what; };
    for (const auto &[table, identity] : c.tables) {
        const auto k = put.find(foldedAscii(table));
        if (k != put.end() && !k->second.empty() && identity == "?")
            known = false; // its identity cannot be read: it may be another
        else if (k == put.end() || (!k->second.empty() && k->second != identity))
            add(conn.QuoteIdent(table));
    }
    if (!known && foreign.empty())
        return c.error.empty() ? std::string("?") : c.error;
    for (const auto &[kind, name] : c.objects)
        if (!objects.count({kind, foldedAscii(name)}))
            add(kind + " " + conn.QuoteIdent(name));
    return foreign;
}

// One reading of a journal (see ReadJournal): its state is its members, its
// phases the methods Run() calls in order.
class TJournalReader {
public:
    TJournalReader(TVNTMySql &conn, const TRestoreMarkerInfo &journal, const TJournalReading &how)
        // Only a whole journal of this version, whose reader can write its own
        // steps, is acted on.
        : m_conn(conn), m_journal(journal), m_how(how),
          m_act(how.act && journal.version == kJournalVersion && how.writer), m_next(journal.steps.size())
    {
    }
    TJournalOutcome Run();

private:
    void CollectSteps();
    void NameUnanswered();
    void NameStopped(const std::string &found);
    bool CheckRights();
    bool ReadRenames();
    bool Unknown();
    bool Wait(const std::string &why);
    void ChooseOwn();
    bool Unmake();
    void PutOptionsBack();
    bool UndoRename();
    bool ProveTarget();
    void PutKeys();
    bool PutKey(const TJournalStep &step, const std::string &refers);
    void PutDropped();
    void Regrant(std::vector<TJournalStep> &regrant);
    void RemakeInOrder(std::vector<TJournalStep> &remake);
    void ReplayLater();
    void RecordFailed();
    void DropRunDatabases();

    std::string Value(const std::string &sql, bool &ok);
    std::string KeyRefers(const TKeptObject &k);
    bool Record(const std::vector<TJournalStep> &steps, size_t &first);
    void Done(size_t index) { m_how.writer->MarkDone(index); }
    // Stops the journal for good: what was found is recorded, nothing more is done.
    void Stop(const std::string &found);
    // A statement of the reader the server did not take: a lock it waited for
    // too long is left with its holders, anything else is the server's refusal;
    // either way this reading acts no further. `tables`: what it waited for.
    void Failed(const std::string &statement, const std::vector<std::pair<std::string, std::string>> &tables);
    // Whether the reader may still act (a connect's time is bounded).
    bool MayAct();
    // The identity at (database, table) now ("" when no table stands there).
    std::string IdentityAt(const std::string &database, const std::string &table);
    void ForgetIdentities() { m_identities.clear(); }
    std::map<std::string, std::set<std::string>> m_asked;
    TPairsAt PairsAt(const TJournalStep &step);
    bool RepointKeysInto(const std::string &database);
    bool KeyMovesInto(const std::string &database, std::vector<TJournalStep> &moves, bool &stays);
    bool DropDatabase(const std::string &database);
    // What a run database holds that the journal did not put there; a
    // database that cannot be read holds what it may (named, never dropped).
    std::string Foreign(const std::string &database, bool &stands, bool &tables)
    {
        bool known = true;
        const std::string foreign = runDatabaseForeign(m_conn, m_journal, database, stands, tables, known);
        return known ? foreign : std::string();
    }

    TVNTMySql &m_conn;
    const TRestoreMarkerInfo &m_journal;
    const TJournalReading &m_how;
    bool m_act;
    bool m_halted = false; // a lock, a refusal or the time stopped this reading's acts
    TJournalOutcome m_out;
    // The reader's own steps follow the run's: written and synced before
    // they are made (a batch with one sync), marked done after.
    size_t m_next;
    bool m_noReturn = false, m_failedRecorded = false;
    const TJournalStep *m_rename = nullptr, *m_back = nullptr, *m_stop = nullptr;
    // The tables the journal knows by identity, where they stand when the run
    // is undone (before its rename, or after it was undone) and where they
    // stand after its rename.
    std::map<std::pair<std::string, std::string>, std::string> m_before, m_after;
    std::vector<size_t> m_later;
    // What a reader made or gave before.
    std::set<std::string> m_remade, m_granted;
    bool m_renamed = false, m_backMade = false;
    // Undone (short of the point of no return); the rename stands, not undone.
    bool m_undo = false, m_swapped = false;
    bool m_backInPlace = false;
    bool m_targetProven = false, m_targetChecked = false;
    bool m_replayWhole = true;
    // The objects this reading handles: each once, by the newest journal.
    std::vector<const TJournalStep *> m_mine;
    // Kind and name of what stands under a name a make step made that is
    // neither the run's object as marked nor the one it replaced: named.
    std::set<std::pair<std::string, std::string>> m_strangers;
    std::map<std::string, TTableIdentities> m_identities;
    std::unique_ptr<TSessionKeep> m_lockWaits;
    std::string m_lacking; // the rights the session lacks for acting
};

TJournalOutcome TJournalReader::Run()
{
    TErrorsQuiet quiet(m_conn);
    CollectSteps();
    // A session that does not answer learns nothing: what the journal says
    // was made stands, every object it may have dropped is named.
    bool answers = false;
    if (m_conn.Session())
        Value("SELECT 1", answers);
    if (!answers) {
        NameUnanswered();
        return m_out;
    }
    if (m_stop) {
        NameStopped(m_stop->forward);
        return m_out;
    }
    // Names go as UTF-8 whatever a trigger's settings left the session with;
    // a lock is waited for the restore's bound at most.
    TSessionKeep keep(m_conn, {"foreign_key_checks", "character_set_client"});
    std::vector<TVNTSessionSetting> names{{"character_set_client", "utf8mb4"}};
    if (m_act)
        names.push_back({"foreign_key_checks", "0"});
    keep.Set(names);
    m_lockWaits =
        std::make_unique<TSessionKeep>(m_conn, std::vector<std::string>{"lock_wait_timeout", "innodb_lock_wait_timeout"});
    myrestore::boundLockWaits(m_conn, m_lockWaits.get());
    // An account that cannot see where the journal's tables stand judges
    // nothing: all is left for one that can.
    if (m_how.checkRights && !CheckRights()) {
        m_out.lacking = m_lacking;
        NameUnanswered();
        return m_out;
    }
    if (ReadRenames()) {
        ChooseOwn();
        m_undo = !m_noReturn;
        m_swapped = m_renamed && !m_backMade;
        // The run's own views, routines and triggers go before its tables move
        // back: a table with triggers cannot leave its database.
        if ((!m_undo || Unmake()) && (!m_undo || !m_swapped || UndoRename())) {
            m_backInPlace = m_undo && (!m_swapped || m_out.swappedBack);
            if (!m_undo && !m_failedRecorded && !m_how.failed.empty())
                RecordFailed();
            if (!m_undo && !m_failedRecorded && m_out.stopped.empty())
                ReplayLater();
            if (m_out.stopped.empty())
                PutKeys();
            if (m_out.stopped.empty())
                PutDropped();
        }
    }
    if (!m_out.stopped.empty()) {
        NameStopped(m_out.stopped);
        return m_out;
    }
    DropRunDatabases();
    // The rights matter where something is left to do.
    if (m_out.pending)
        m_out.lacking = m_lacking;
    m_out.whole = m_out.refused.empty() && m_out.left.empty() && m_out.named.empty() && m_out.madeSince.empty() &&
                  !m_out.pending && (m_undo ? !m_swapped || m_out.swappedBack : m_replayWhole);
    return m_out;
}

std::string TJournalReader::Value(const std::string &sql, bool &ok)
{
    TData rows;
    std::string info;
    ok = m_conn.SendCmdResult(sql, rows, info, false) == 0 && rows.size() > 1 && !rows[1].empty();
    return ok ? rows[1][0] : std::string();
}

// The database a key refers to now; empty when it is missing.
std::string TJournalReader::KeyRefers(const TKeptObject &k)
{
    bool ok = false;
    return Value("SELECT UNIQUE_CONSTRAINT_SCHEMA FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                 "CONSTRAINT_SCHEMA=" + m_conn.QuoteLiteral(k.database) + " AND TABLE_NAME=" +
                     m_conn.QuoteLiteral(k.table) + " AND CONSTRAINT_NAME=" + m_conn.QuoteLiteral(k.name),
                 ok);
}

bool TJournalReader::MayAct()
{
    if (!m_act || m_halted)
        return false;
    if (m_how.deadlineMs > 0 && nowMs() > m_how.deadlineMs) {
        m_halted = true;
        m_out.pending = true;
        return false;
    }
    return true;
}

bool TJournalReader::Record(const std::vector<TJournalStep> &steps, size_t &first)
{
    if (!MayAct())
        return false;
    if (m_next == m_journal.steps.size() && m_how.say)
        m_how.say(std::string());
    if (!m_how.writer->AppendSteps(steps, m_next)) {
        // Not in the journal: not made.
        m_halted = true;
        m_out.pending = true;
        m_out.refused.push_back({m_journal.path, m_how.writer->Error()});
        return false;
    }
    first = m_next;
    m_next += steps.size();
    return true;
}

void TJournalReader::Stop(const std::string &found)
{
    m_out.stopped = found;
    m_halted = true;
    if (!m_act)
        return;
    TJournalStep stop;
    stop.op = "stop";
    stop.object.database = m_journal.database;
    stop.forward = found;
    size_t index = 0;
    // Recorded even past a connect's time: it holds for good.
    if (m_how.writer->AppendSteps({stop}, m_next)) {
        index = m_next++;
        Done(index);
    }
}

void TJournalReader::Failed(const std::string &statement,
                            const std::vector<std::pair<std::string, std::string>> &tables)
{
    m_halted = true;
    m_out.pending = true;
    if (m_conn.LastErrorNumber() == myrestore::kLockWaitTimeout) {
        bool likely = true;
        std::string holders;
        for (const auto &h : myrestore::LockHolders(m_conn, tables, likely))
            holders += (holders.empty() ? "" : ", ") + h;
        m_out.left = myrestore::trimmedLine(statement);
        m_out.holders = holders;
        m_out.holdersSure = likely;
        return;
    }
    m_out.refused.push_back({myrestore::trimmedLine(statement), m_conn.LastErrorText()});
}

std::string TJournalReader::IdentityAt(const std::string &database, const std::string &table)
{
    auto found = m_identities.find(database);
    std::set<std::string> &asked = m_asked[database];
    if (found == m_identities.end() || !asked.count(table)) {
        // Every table the journal knows in the database, in one reading.
        for (const auto *known : {&m_before, &m_after})
            for (const auto &[place, identity] : *known)
                if (place.first == database)
                    asked.insert(place.second);
        asked.insert(table);
        m_identities[database] = ReadTableIdentities(m_conn, database, {asked.begin(), asked.end()});
        found = m_identities.find(database);
    }
    const auto &ids = found->second;
    if (!ids.ok)
        return "?";
    const auto one = ids.of.find(table);
    return one == ids.of.end() ? std::string() : one->second;
}

// The run's steps: its rename and its undoing, its point of no return, its
// later statements, and every table it knows by identity (where it stands
// before the rename and after it).
void TJournalReader::CollectSteps()
{
    for (size_t i = 0; i < m_journal.steps.size(); ++i) {
        const TJournalStep &step = m_journal.steps[i];
        m_noReturn = m_noReturn || step.op == "noreturn";
        if (step.op == "rename")
            m_rename = &step;
        else if (step.op == "back")
            m_back = &step;
        else if (step.op == "stop")
            m_stop = &step;
        else if (step.op == "failed")
            m_failedRecorded = true;
        else if (step.op == "later")
            m_later.push_back(i);
        else if (step.op == "remake" && step.done)
            m_remade.insert(objectKey(step.object));
        else if (step.op == "grant" && step.done)
            m_granted.insert(objectKey(step.object));
        else if (step.op == "witness")
            for (const auto &[table, identity] : step.tables)
                if (step.object.database == m_journal.database)
                    m_before[{step.object.database, table}] = m_after[{step.object.database, table}] = identity;
    }
    if (m_rename)
        for (size_t i = 0; i < m_rename->renames.size() && i < m_rename->identities.size(); ++i) {
            const auto &r = m_rename->renames[i];
            m_after.erase({r[0], r[1]});
            m_before[{r[0], r[1]}] = m_rename->identities[i];
            m_after[{r[2], r[3]}] = m_rename->identities[i];
        }
    m_out.finished = m_noReturn;
}

void TJournalReader::NameUnanswered()
{
    m_out.renamed = m_rename && m_rename->done && !(m_back && m_back->done);
    m_out.asideStands = m_out.renamed && !m_journal.aside.empty();
    m_out.pending = true;
    for (const auto &step : m_journal.steps)
        if (step.op == "drop" || step.op == "keydrop" || step.op == "keyadd")
            m_out.named.push_back(step.object);
    for (const std::string *database : {&m_journal.scratch, &m_journal.aside})
        if (!database->empty() && !(database == &m_journal.aside && m_out.asideStands))
            m_out.databases.push_back(*database);
}

// A journal stopped: nothing more of it is done, its databases are named
// where they stand.
void TJournalReader::NameStopped(const std::string &found)
{
    m_out.stopped = found;
    for (const std::string *database : {&m_journal.scratch, &m_journal.aside}) {
        bool ok = false;
        if (!database->empty() &&
            Value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" + m_conn.QuoteLiteral(*database),
                  ok) == "1")
            m_out.databases.push_back(*database);
    }
}

// The rights what is left to do needs, as the session's SHOW GRANTS gives
// them, before the first step: without them nothing is done. False: the
// session cannot even see where the journal's tables stand (every database,
// InnoDB's ids).
bool TJournalReader::CheckRights()
{
    myrestore::TSessionRights rights;
    if (rights.Read(m_conn) != 0) {
        m_lacking = "SHOW GRANTS: " + m_conn.LastErrorText();
        m_act = false;
        return false;
    }
    std::string lacking;
    auto lack = [&](const std::string &right) { lacking += (lacking.empty() ? "" : ", ") + right; };
    for (const char *right : {"SELECT", "SHOW DATABASES", "PROCESS"})
        if (!rights.Global(right))
            lack(right);
    const bool sees = lacking.empty();
    std::set<std::string> want{"CREATE", "DROP", "ALTER", "INSERT"};
    std::set<std::string> inTarget;
    bool otherDefiner = false, grants = false;
    auto definer = [&](const std::string &text) {
        const size_t at = text.find("DEFINER=");
        if (at == std::string::npos)
            return;
        std::string who;
        for (size_t i = at + 8; i < text.size() && text[i] != ' ' && text[i] != '\n'; ++i)
            if (text[i] != '`' && text[i] != '\'')
                who += text[i];
        std::string self;
        for (char c : rights.Account())
            if (c != '`' && c != '\'')
                self += c;
        otherDefiner = otherDefiner || (!who.empty() && who != self && who != "CURRENT_USER");
    };
    for (const auto &step : m_journal.steps) {
        const TKeptObject &k = step.object;
        if (step.op == "drop") {
            inTarget.insert(k.kind == "TRIGGER" ? "TRIGGER"
                            : k.kind == "VIEW"  ? "CREATE VIEW"
                            : k.kind == "EVENT" ? "EVENT"
                                                : "CREATE ROUTINE");
            definer(k.text);
            grants = grants || !k.grants.empty();
        } else if (step.op == "make" && !m_noReturn) {
            inTarget.insert(k.kind == "TRIGGER" ? "TRIGGER" : k.kind == "VIEW" ? "DROP" : "ALTER ROUTINE");
        } else if (step.op == "dbopts" && !m_noReturn) {
            inTarget.insert("ALTER");
        } else if (step.op == "later" && !step.done) {
            std::string head = myrestore::trimmedStart(step.forward).substr(0, 40);
            for (char &c : head)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            definer(step.forward);
            if (head.starts_with("GRANT") || head.starts_with("REVOKE"))
                grants = true;
            else if (head.starts_with("CREATE USER") || head.starts_with("DROP USER") || head.starts_with("CREATE ROLE"))
                want.insert("CREATE USER");
            else if (head.find("TRIGGER") != std::string::npos)
                inTarget.insert("TRIGGER");
            else if (head.find("VIEW") != std::string::npos)
                inTarget.insert("CREATE VIEW");
            else if (head.find("EVENT") != std::string::npos)
                inTarget.insert("EVENT");
            else if (head.find("PROCEDURE") != std::string::npos || head.find("FUNCTION") != std::string::npos)
                inTarget.insert({"CREATE ROUTINE", "ALTER ROUTINE"});
        }
    }
    for (const auto &right : want)
        if (!rights.Global(right))
            lack(right);
    for (const auto &right : inTarget)
        if (!rights.On(right, m_journal.database))
            lack(right);
    if (grants && !rights.On("GRANT OPTION", m_journal.database))
        lack("GRANT OPTION");
    if (otherDefiner && !rights.Global("SUPER") && !rights.Global("SET USER"))
        lack("SUPER / SET USER");
    if (!lacking.empty()) {
        m_lacking = lacking;
        m_act = false;
    }
    return sees;
}

// Where the pairs of a RENAME stand, each table by its identity.
TPairsAt TJournalReader::PairsAt(const TJournalStep &step)
{
    if (step.renames.empty() || step.identities.size() != step.renames.size())
        return TPairsAt::Neither;
    size_t from = 0, to = 0;
    for (size_t i = 0; i < step.renames.size(); ++i) {
        const auto &r = step.renames[i];
        const std::string &id = step.identities[i];
        if (!IdentityKnown(id))
            return TPairsAt::Neither;
        const std::string atFrom = IdentityAt(r[0], r[1]), atTo = IdentityAt(r[2], r[3]);
        if (atFrom == "?" || atTo == "?")
            return TPairsAt::Unknown;
        from += atFrom == id;
        to += atTo == id;
    }
    return to == step.renames.size() ? TPairsAt::To : from == step.renames.size() ? TPairsAt::From : TPairsAt::Neither;
}

// Whether the run's rename and its undoing took place: from their marks, or
// where the tables stand. A rename neither made nor not made (a table gone,
// another under its name) stops the journal.
bool TJournalReader::ReadRenames()
{
    bool unknown = false;
    auto made = [&](const TJournalStep *step, bool &out) {
        if (!step)
            return true;
        if (step->done) {
            out = true;
            return true;
        }
        const TPairsAt at = PairsAt(*step);
        unknown = unknown || at == TPairsAt::Unknown;
        out = at == TPairsAt::To;
        return at != TPairsAt::Neither;
    };
    // A rename not marked whose tables stand neither here nor there: the
    // kill came before it, or someone moved them; only the first may go on,
    // and the journal's later steps tell.
    bool renamed = false, back = false;
    if (!made(m_rename, renamed)) {
        renamed = false;
        if (m_noReturn)
            return Wait(FillText(UserText(m_conn, kTextNoTableLeft), m_conn.QuoteIdent(m_journal.database)));
    }
    if (m_rename && renamed && !made(m_back, back) && m_back)
        return Wait(FillText(UserText(m_conn, kTextNoTableLeft), m_conn.QuoteIdent(m_journal.database)));
    m_renamed = renamed;
    m_backMade = back;
    m_out.renamed = m_renamed;
    if (unknown)
        return Unknown();
    return true;
}

// A table the next step needs is not where the journal left it (renamed
// away, dropped): nothing more is done; the next connect looks again.
bool TJournalReader::Wait(const std::string &why)
{
    m_halted = true;
    m_out.pending = true;
    m_out.waiting = why;
    return false;
}

// The server does not tell where the journal's tables stand (its dictionary
// cannot be read): nothing is done, all is left for a reading that can tell.
bool TJournalReader::Unknown()
{
    m_halted = true;
    m_out.pending = true;
    NameUnanswered();
    return false;
}

// Each object once, by the newest journal that names it.
void TJournalReader::ChooseOwn()
{
    std::set<std::string> *seen = m_how.seen;
    for (const auto &step : m_journal.steps) {
        if (step.op != "drop" && step.op != "keydrop" && step.op != "keyadd")
            continue;
        const std::string key = objectKey(step.object);
        if (seen && seen->count(key) && std::none_of(m_mine.begin(), m_mine.end(), [&](const TJournalStep *m) {
                return objectKey(m->object) == key;
            }))
            continue;
        m_mine.push_back(&step);
    }
    if (seen)
        for (const auto *step : m_mine)
            seen->insert(objectKey(step->object));
}

// The target is the database the run worked on: it stands, no table the
// journal knows there stands as another one, and one of them stands as
// recorded. Else the journal stops.
bool TJournalReader::ProveTarget()
{
    if (m_targetChecked)
        return m_targetProven;
    m_targetChecked = true;
    const std::string &target = m_journal.database;
    bool ok = false;
    if (Value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" + m_conn.QuoteLiteral(target), ok) !=
            "1" &&
        ok) {
        Stop(FillText(UserText(m_conn, kTextTargetGone), m_conn.QuoteIdent(target)));
        return false;
    }
    const auto &known = m_undo && !(m_swapped && !m_out.swappedBack) ? m_before : m_after;
    bool stands = false;
    for (const auto &[place, identity] : known) {
        if (place.first != target)
            continue;
        const std::string now = IdentityAt(place.first, place.second);
        if (now == "?")
            return Unknown();
        // A table its engine keeps no identity of proves nothing either way.
        if (now.empty() || !IdentityKnown(identity))
            continue;
        if (now != identity) {
            Stop(FillText(UserText(m_conn, kTextOtherTable), m_conn.QuoteIdent(target) + "." + m_conn.QuoteIdent(place.second)));
            return false;
        }
        stands = true;
    }
    if (!stands)
        return Wait(FillText(UserText(m_conn, kTextNoTableLeft), m_conn.QuoteIdent(target)));
    m_targetProven = true;
    return true;
}

// The keys of other databases that refer into a database of the run are
// pointed at the target's table of the same name; one the target cannot take
// stays where it refers, named as made after the run (true: none is left).
bool TJournalReader::RepointKeysInto(const std::string &database)
{
    using myrestore::runStatement;
    std::vector<TJournalStep> moves;
    bool stays = false;
    if (!KeyMovesInto(database, moves, stays))
        return false;
    size_t first = 0;
    if (stays || (!moves.empty() && !Record(moves, first)))
        return false;
    for (size_t i = 0; i < moves.size(); ++i) {
        const TKeptObject &k = moves[i].object;
        const std::string table = m_conn.QuoteIdent(k.database) + "." + m_conn.QuoteIdent(k.table);
        if (runStatement(m_conn, "ALTER TABLE " + table + " DROP FOREIGN KEY " + m_conn.QuoteIdent(k.name)) != 0)
            stays = true;
        else if (runStatement(m_conn, moves[i].forward) != 0) {
            // Refused (the target's table lacks the key's columns): back as it was.
            runStatement(m_conn, k.text);
            stays = true;
            m_out.madeSince.push_back(k);
        } else {
            Done(first + i);
            m_out.did.push_back(moves[i].forward);
        }
    }
    return !stays;
}

// The keys referring into `database` from another one, as steps that move
// them to the target (`stays`: one whose table the target lacks, named);
// false when they cannot be read.
bool TJournalReader::KeyMovesInto(const std::string &database, std::vector<TJournalStep> &moves, bool &stays)
{
    TVNTMySql &conn = m_conn;
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SELECT rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                           "rc.REFERENCED_TABLE_NAME, rc.UPDATE_RULE, rc.DELETE_RULE, k.COLUMN_NAME, "
                           "k.REFERENCED_COLUMN_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS rc JOIN "
                           "information_schema.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA=rc.CONSTRAINT_SCHEMA "
                           "AND k.TABLE_NAME=rc.TABLE_NAME AND k.CONSTRAINT_NAME=rc.CONSTRAINT_NAME WHERE "
                           "rc.UNIQUE_CONSTRAINT_SCHEMA=" + conn.QuoteLiteral(database) +
                               " AND rc.CONSTRAINT_SCHEMA<>" + conn.QuoteLiteral(database) +
                               " ORDER BY rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                               "k.ORDINAL_POSITION",
                           rows, info, false) != 0)
        return false;
    for (size_t i = 1; i < rows.size();) {
        const auto &r = rows[i];
        size_t j = i;
        std::string cols, refs;
        for (; j < rows.size() && rows[j].size() >= 8 && rows[j][0] == r[0] && rows[j][1] == r[1] &&
               rows[j][2] == r[2];
             ++j) {
            cols += (cols.empty() ? "" : ", ") + conn.QuoteIdent(rows[j][6]);
            refs += (refs.empty() ? "" : ", ") + conn.QuoteIdent(rows[j][7]);
        }
        if (j == i) {
            ++i;
            continue;
        }
        auto add = [&](const std::string &into) {
            return "ALTER TABLE " + conn.QuoteIdent(r[0]) + "." + conn.QuoteIdent(r[1]) + " ADD CONSTRAINT " +
                   conn.QuoteIdent(r[2]) + " FOREIGN KEY (" + cols + ") REFERENCES " + conn.QuoteIdent(into) + "." +
                   conn.QuoteIdent(r[3]) + " (" + refs + ")" + journalKeyRule("DELETE", r[5]) +
                   journalKeyRule("UPDATE", r[4]);
        };
        TJournalStep move;
        move.op = "keyadd";
        move.object = {"FOREIGN KEY", r[0], r[2], r[1], m_journal.database, {}, {}, {}, {}, add(database), {}, {}, {}};
        move.forward = add(m_journal.database);
        if (!IdentityAt(m_journal.database, r[3]).empty())
            moves.push_back(std::move(move));
        else
            stays = true, m_out.madeSince.push_back(move.object);
        i = j;
    }
    return true;
}

// A database of the run goes only once no key of another database refers
// into it.
bool TJournalReader::DropDatabase(const std::string &database)
{
    size_t first = 0;
    const bool stays = !RepointKeysInto(database);
    TJournalStep drop;
    drop.op = "dropdb";
    drop.object.database = database;
    const std::string statement = "DROP DATABASE IF EXISTS " + m_conn.QuoteIdent(database);
    if (stays || !Record({drop}, first))
        return false;
    if (myrestore::runStatement(m_conn, statement) != 0) {
        Failed(statement, {});
        return false;
    }
    Done(first);
    m_out.did.push_back(statement);
    ForgetIdentities();
    return true;
}

// Undone: the tables the rename put in the target have been live: they go to
// the scratch, which keeps them, and the replaced ones come back. Each only
// where it stands as the rename left it; the keys the run pointed at them
// would follow them: they go first and come back as they were. False: the
// journal stopped, or the server did not take the rename back (this reading
// does no more).
bool TJournalReader::UndoRename()
{
    using myrestore::runStatement;
    TVNTMySql &conn = m_conn;
    const TPairsAt at = PairsAt(*m_rename);
    if (at == TPairsAt::Unknown)
        return Unknown();
    if (at != TPairsAt::To) {
        // Another table where the rename left one stops the journal; a table
        // gone from there (renamed away, its database dropped) waits for it.
        std::string missing;
        for (size_t i = 0; i < m_rename->renames.size(); ++i) {
            const auto &r = m_rename->renames[i];
            const std::string now = IdentityAt(r[2], r[3]);
            const std::string name = conn.QuoteIdent(r[2]) + "." + conn.QuoteIdent(r[3]);
            const std::string &id = m_rename->identities[i];
            // One its engine keeps no identity of cannot be told from another.
            if (!IdentityKnown(id)) {
                missing = FillText(FillText(UserText(conn, kTextNoIdentity), name), id);
                break;
            }
            if (now == id)
                continue;
            if (!now.empty()) {
                Stop(FillText(UserText(conn, kTextOtherTable), name));
                return false;
            }
            if (missing.empty())
                missing = FillText(UserText(conn, kTextTableMissing), name);
        }
        return Wait(missing.empty() ? FillText(UserText(conn, kTextNoTableLeft), conn.QuoteIdent(m_journal.database))
                                    : missing);
    }
    if (!m_act) {
        m_out.pending = true;
        return true;
    }
    if (!MayAct())
        return false;
    std::vector<const TJournalStep *> dropped;
    for (const auto *step : m_mine)
        if (step->op == "keyadd" && !KeyRefers(step->object).empty() &&
            runStatement(conn, "ALTER TABLE " + conn.QuoteIdent(step->object.database) + "." +
                                   conn.QuoteIdent(step->object.table) + " DROP FOREIGN KEY " +
                                   conn.QuoteIdent(step->object.name)) == 0)
            dropped.push_back(step);
    TJournalStep b;
    b.op = "back";
    // The renames undone last first: a table leaves a place before the one it
    // had there comes back.
    for (size_t i = m_rename->renames.size(); i-- > 0;) {
        const auto &r = m_rename->renames[i];
        b.renames.push_back({r[2], r[3], r[0], r[1]});
        b.identities.push_back(m_rename->identities[i]);
    }
    // The scratch a kill left, or made again for the tables it keeps.
    if (!m_journal.scratch.empty())
        runStatement(conn, "CREATE DATABASE IF NOT EXISTS " + conn.QuoteIdent(m_journal.scratch));
    size_t index = 0;
    const std::string statement = RenameText(b.renames);
    std::vector<std::pair<std::string, std::string>> tables;
    for (const auto &r : b.renames)
        tables.push_back({r[0], r[1]});
    const bool recorded = Record({b}, index);
    if (!recorded || runStatement(conn, statement) != 0) {
        if (recorded)
            Failed(statement, tables);
        // The keys dropped for it refer where they did.
        for (const auto *step : dropped)
            runStatement(conn, step->object.text);
        return false;
    }
    Done(index);
    ForgetIdentities();
    m_out.swappedBack = m_backMade = true;
    m_out.did.push_back(statement);
    // A key made meanwhile on a table now kept in the scratch refers to
    // the target's table of its name again.
    RepointKeysInto(m_journal.scratch);
    return true;
}

// Undone: each view, routine and trigger a make step made is dropped where it
// stands as the step marked it, the newest of a name first; what stands as it
// was before the run stays; anything else under the name is not the run's:
// named, and what the run replaced is not made over it. The target's
// character set and collation come back before the replaced routines, made
// again later, take them. False: this reading acts no further.
bool TJournalReader::Unmake()
{
    std::map<std::pair<std::string, std::string>, const TJournalStep *> makes, kept;
    // Every print the run marked under a name: a script may make an object
    // twice (a view's stand-in first), a kill may come between the two.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> prints;
    std::vector<std::pair<std::string, std::string>> order;
    bool options = false;
    for (const auto &step : m_journal.steps) {
        const std::pair<std::string, std::string> key{step.object.kind, step.object.name};
        if (step.op == "make") {
            if (!makes.count(key))
                order.push_back(key);
            makes[key] = &step;
            if (!step.print.empty())
                prints[key].insert(step.print);
        } else if (step.op == "drop") {
            kept[key] = &step;
        } else if (step.op == "dbopts") {
            options = true;
        }
    }
    std::vector<TJournalStep> unmake;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const TJournalStep &make = *makes[*it];
        const std::string now =
            ObjectPrint(m_conn, make.object.kind, m_journal.database, make.object.name, make.object.table);
        if (now.empty())
            continue;
        if (now == "?") {
            Failed(make.object.kind + " " + m_conn.QuoteIdent(m_journal.database) + "." +
                       m_conn.QuoteIdent(make.object.name),
                   {});
            return false;
        }
        if (prints[*it].count(now)) {
            TJournalStep u;
            u.op = "unmake";
            u.object = make.object;
            u.print = now;
            unmake.push_back(std::move(u));
            continue;
        }
        const auto replaced = kept.find(*it);
        if (replaced != kept.end() && !replaced->second->print.empty() && now == replaced->second->print)
            continue;
        m_strangers.insert(*it);
        m_out.named.push_back(replaced != kept.end() ? replaced->second->object : make.object);
    }
    if (unmake.empty() && !options)
        return true;
    if (!m_act || m_halted) {
        m_out.pending = true;
        return true;
    }
    if (!ProveTarget() || !MayAct())
        return false;
    size_t first = 0;
    if (!unmake.empty() && !Record(unmake, first))
        return false;
    for (size_t i = 0; i < unmake.size(); ++i) {
        const TKeptObject &o = unmake[i].object;
        // The program's own words around the quoted names of the journal.
        const std::string drop = "DROP " + o.kind + " " + TMySqlDialect::QuoteQualified(o.database, o.name);
        if (!MayAct())
            return false;
        if (myrestore::runStatement(m_conn, drop) != 0) {
            Failed(drop, o.kind == "TRIGGER" ? std::vector<std::pair<std::string, std::string>>{{o.database, o.table}}
                                             : std::vector<std::pair<std::string, std::string>>{});
            return false;
        }
        Done(first + i);
    }
    PutOptionsBack();
    return !m_halted;
}

// The target's character set and collation as before the run's ALTER
// DATABASE statements.
void TJournalReader::PutOptionsBack()
{
    for (const auto &step : m_journal.steps) {
        if (step.op != "dbopts")
            continue;
        TJournalStep back = step;
        back.op = "dbback";
        back.done = false;
        size_t first = 0;
        if (!Record({back}, first))
            return;
        // Two words JournalRefusal let through only as the server's plain names.
        const std::string alter = "ALTER DATABASE " + m_conn.QuoteIdent(m_journal.database) + " CHARACTER SET " +
                                  step.object.charset + " COLLATE " + step.object.collation;
        if (myrestore::runStatement(m_conn, alter) != 0) {
            Failed(alter, {});
            return;
        }
        Done(first);
    }
}

// Keys: as they were where the run is undone, pointed at the target where it
// is finished.
void TJournalReader::PutKeys()
{
    std::set<std::string> keys;
    for (const auto *step : m_mine) {
        if ((step->op != "keydrop" && step->op != "keyadd") || !keys.insert(objectKey(step->object)).second)
            continue;
        const TKeptObject &k = step->object;
        const std::string refers = KeyRefers(k);
        if (refers == k.refers)
            continue;
        if (m_undo && !m_backInPlace) {
            m_out.named.push_back(k);
            continue;
        }
        if (!m_act || m_halted) {
            m_out.pending = true;
            m_out.named.push_back(k);
            continue;
        }
        if (!ProveTarget())
            return;
        if (!PutKey(*step, refers))
            m_out.named.push_back(k);
    }
}

// One key made as its step wants it; one that stands on the wrong table
// (`refers`) is replaced once a copy of its table took the new key in the
// probe database.
bool TJournalReader::PutKey(const TJournalStep &step, const std::string &refers)
{
    using myrestore::runStatement;
    TVNTMySql &conn = m_conn;
    const TKeptObject &k = step.object;
    const std::string text = m_undo ? k.text : step.forward;
    bool made = false;
    if (!MayAct())
        return false;
    if (refers.empty()) {
        made = runStatement(conn, text) == 0;
    } else if (!m_how.probe.empty()) {
        const TSqlName table{{}, k.database, {}, k.table}, copy{{}, m_how.probe, {}, kReaderKeyProbe};
        const std::string dropCopy = TMySqlDialect::DropTableStatement(copy, true);
        const size_t fk = text.find(" FOREIGN KEY ");
        // The key's own text as the journal kept it, on the copy's quoted name.
        const bool tried =
            fk != std::string::npos && runStatement(conn, dropCopy) == 0 &&
            runStatement(conn, TMySqlDialect::CreateTableLikeStatement(copy, table)) == 0 &&
            runStatement(conn, "ALTER TABLE " + TMySqlDialect::QuoteQualified(copy.Database, copy.Name) + " ADD" +
                                   text.substr(fk)) == 0;
        runStatement(conn, dropCopy);
        made = tried &&
               runStatement(conn, "ALTER TABLE " + TMySqlDialect::QuoteQualified(table.Database, table.Name) +
                                      " DROP FOREIGN KEY " + conn.QuoteIdent(k.name)) == 0 &&
               runStatement(conn, text) == 0;
    }
    if (made)
        m_out.did.push_back(text);
    return made;
}

// Dropped objects: made again where the run is undone, and where a run that
// failed past its point of no return is finished unless the drop was meant to
// stay; the rights a drop revoked given back once to one that stands. What a
// reader made or gave before is not made or given again: missing since,
// someone dropped it. A finish that makes the run's later statements makes
// the backup's objects instead.
void TJournalReader::PutDropped()
{
    std::vector<TJournalStep> remake, regrant;
    const bool remakes = m_undo ? m_backInPlace : m_failedRecorded;
    for (const auto *step : m_mine) {
        if (step->op != "drop" || m_strangers.count({step->object.kind, step->object.name}))
            continue;
        const std::string key = objectKey(step->object);
        const auto missing = MissingKeptObjects(m_conn, {step->object});
        if (missing.empty()) {
            if (!step->object.grants.empty() && !m_granted.count(key) && !m_remade.count(key)) {
                if (m_act && !m_halted)
                    regrant.push_back(*step);
                else
                    m_out.pending = true;
            }
            continue;
        }
        if (m_remade.count(key))
            continue;
        // A finish whose later statements are still to make makes them first.
        if (!m_undo && !step->stays && !m_failedRecorded && !m_replayWhole)
            continue;
        if (remakes && (m_undo || !step->stays)) {
            if (m_act && !m_halted)
                remake.push_back(*step);
            else
                m_out.pending = true, m_out.named.push_back(step->object);
        } else {
            m_out.named.push_back(step->object);
        }
    }
    if ((!regrant.empty() || !remake.empty()) && !ProveTarget())
        return;
    Regrant(regrant);
    RemakeInOrder(remake);
}

void TJournalReader::Regrant(std::vector<TJournalStep> &regrant)
{
    for (auto &s : regrant)
        s.op = "grant", s.done = false;
    size_t first = 0;
    if (regrant.empty())
        return;
    if (!Record(regrant, first)) {
        for (const auto &s : regrant)
            m_out.named.push_back(s.object);
        return;
    }
    for (size_t i = 0; i < regrant.size(); ++i) {
        if (RegrantKeptObject(m_conn, regrant[i].object) != 0) {
            m_out.named.push_back(regrant[i].object);
            m_out.refused.push_back({KeptObjectNames(m_conn, {regrant[i].object}), m_conn.LastErrorText()});
        }
        Done(first + i);
    }
}

// In turns, the last of a firing order first: a trigger made again takes its
// place before the one that followed it, or after the one before it.
void TJournalReader::RemakeInOrder(std::vector<TJournalStep> &remake)
{
    for (auto &s : remake)
        s.op = "remake", s.done = false;
    size_t first = 0;
    if (!remake.empty() && !Record(remake, first)) {
        for (const auto &s : remake)
            m_out.named.push_back(s.object);
        remake.clear();
    }
    std::vector<size_t> left(remake.size());
    std::map<size_t, std::string> said;
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = remake.size() - 1 - i;
    for (bool progress = true; progress && !left.empty();) {
        progress = false;
        for (auto it = left.begin(); it != left.end();) {
            TKeptObject k = remake[*it].object;
            if (k.kind == "TRIGGER") {
                auto stands = [&](const std::string &name) {
                    TKeptObject n = k;
                    n.name = name;
                    return !name.empty() && MissingKeptObjects(m_conn, {n}).empty();
                };
                if (stands(k.precedes))
                    k.text = PlacedTriggerText(k.text, k.sqlMode, "PRECEDES", k.precedes);
                else if (stands(k.follows))
                    k.text = PlacedTriggerText(k.text, k.sqlMode, "FOLLOWS", k.follows);
            }
            if (RemakeKeptObject(m_conn, k) == 0 || MissingKeptObjects(m_conn, {k}).empty()) {
                Done(first + *it);
                m_out.did.push_back(KeptObjectNames(m_conn, {k}));
                it = left.erase(it);
                progress = true;
            } else {
                said[*it] = m_conn.LastErrorText();
                ++it;
            }
        }
    }
    for (size_t i : left) {
        m_out.named.push_back(remake[i].object);
        m_out.refused.push_back({KeptObjectNames(m_conn, {remake[i].object}), said[i]});
    }
}

// The run's own failure past its point of no return: its later statements
// are not made (what it dropped is made again instead).
void TJournalReader::RecordFailed()
{
    if (!m_act)
        return;
    TJournalStep failed;
    failed.op = "failed";
    failed.forward = m_how.failed;
    size_t index = 0;
    if (m_how.writer->AppendSteps({failed}, m_next)) {
        index = m_next++;
        Done(index);
        m_failedRecorded = true;
    }
}

// A finish makes what the run kept for after the swap, in its order, from the
// first statement not marked made, under the settings the statements before
// it set; in the target the run worked on only.
void TJournalReader::ReplayLater()
{
    using myrestore::runStatement;
    size_t from = m_later.size();
    for (size_t i = 0; i < m_later.size(); ++i)
        if (!m_journal.steps[m_later[i]].done) {
            from = i;
            break;
        }
    if (from == m_later.size())
        return;
    m_replayWhole = false;
    if (!m_act || m_halted) {
        m_out.pending = true;
        return;
    }
    if (!ProveTarget() || !MayAct())
        return;
    TSessionKeep settings(m_conn,
                          {"sql_mode", "time_zone", "foreign_key_checks", "unique_checks", "sql_notes",
                           "character_set_client", "collation_connection", "character_set_results"},
                          true);
    if (settings.UseDatabase(m_journal.database) != 0) {
        Failed("USE " + m_conn.QuoteIdent(m_journal.database), {});
        return;
    }
    settings.Set("foreign_key_checks", "0");
    for (size_t i = 0; i < m_later.size(); ++i) {
        const size_t index = m_later[i];
        const TJournalStep &step = m_journal.steps[index];
        if (i < from || step.done) {
            // What set the session before: set again.
            if (step.stays)
                runStatement(m_conn, step.forward);
            continue;
        }
        if (!MayAct())
            return;
        int r = runStatement(m_conn, step.forward);
        // An account the server has already keeps its own settings, as in the run.
        if (r != 0 && step.object.kind == std::to_string(kCreateUserKind) && m_conn.Session() &&
            m_conn.LastErrorNumber() != kCrServerLost)
            r = 0;
        if (r != 0) {
            Failed(step.forward, {});
            return;
        }
        Done(index);
        if (!step.stays)
            m_out.did.push_back(myrestore::trimmedLine(step.forward));
    }
    m_replayWhole = true;
    ForgetIdentities();
}

// The run's databases: the aside one goes once it is empty; the scratch unless
// a running restore holds it or it keeps the tables a rename undone took out
// of the target. Either only when it holds nothing the journal did not put
// there: else it is kept and named with what it holds so.
void TJournalReader::DropRunDatabases()
{
    bool stands = false, tables = false;
    if (!m_journal.aside.empty()) {
        const std::string foreign = Foreign(m_journal.aside, stands, tables);
        if (!foreign.empty())
            m_out.foreign.push_back({m_journal.aside, foreign});
        else if (tables)
            m_out.asideStands = true;
        else if (stands && (!m_act || m_halted || !DropDatabase(m_journal.aside)))
            m_out.databases.push_back(m_journal.aside);
    }
    if (!m_journal.scratch.empty()) {
        const std::string foreign = Foreign(m_journal.scratch, stands, tables);
        if (!stands)
            return;
        bool ok = false;
        const std::string lock = m_conn.QuoteLiteral(m_journal.scratch);
        const bool free =
            Value("SELECT IS_FREE_LOCK(" + lock + ") OR IFNULL(IS_USED_LOCK(" + lock + ")=CONNECTION_ID(), 0)", ok) ==
            "1";
        if (m_backMade)
            m_out.keptScratch = m_journal.scratch;
        else if (!foreign.empty())
            m_out.foreign.push_back({m_journal.scratch, foreign});
        else if (!m_act || m_halted || !free || !DropDatabase(m_journal.scratch))
            m_out.databases.push_back(m_journal.scratch);
    }
}

} // namespace

TJournalOutcome ReadJournal(TVNTMySql &conn, const TRestoreMarkerInfo &journal, const TJournalReading &how)
{
    return TJournalReader(conn, journal, how).Run();
}

std::string ForeignInRunDatabase(TVNTMySql &conn, const TRestoreMarkerInfo &journal, const std::string &database,
                                 bool &stands)
{
    bool tables = false, known = true;
    return runDatabaseForeign(conn, journal, database, stands, tables, known);
}

} // namespace vnt::mybackup
