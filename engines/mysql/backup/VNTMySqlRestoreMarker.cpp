// The restore's trace in the per-user data folder (see the header).
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreJournal.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <utility>

namespace vnt::mybackup {

namespace {

constexpr const char *kPrefix = "restore-";
constexpr const char *kSuffix = ".marker";
// "Auf dem Server steht die Datenbank %s mit den Tabellen, die eine Wiederherstellung ersetzt hat ..."
constexpr int kTextLeftAside = 64192, kTextLeftScratch = 64193;
// "Eine Wiederherstellung der Datenbank %s aus der Sicherung %s (begonnen %s UTC) wurde nicht zu Ende geführt ..."
constexpr int kTextLeftRestore = 64116;
// "Diese Objekte standen vor der Wiederherstellung auf dem Server und stehen dort nicht mehr ...: %s ... Datei %s ..."
constexpr int kTextObjectsKept = 64198;
// "Der Fremdschlüssel %s der Tabelle %s zeigt auf die Tabelle %s der Datenbank %s ..."
constexpr int kTextKeyAside = 64199;
// A marker of the version before; one the reader refuses; what a connect's
// reading did (undone, finished); the scratch that keeps the tables a rename
// undone took out of the target; a reading stopped; an account that may not.
constexpr int kTextOldMarker = 68200, kTextMarkerRefused = 68201, kTextRecoveryUndone = 68202,
              kTextRecoveryFinished = 68203, kTextScratchKept = 68204, kTextRecoveryStopped = 68205,
              kTextRecoveryNeedsRights = 68206;
// A marker that could not be read whole.
constexpr int kTextMarkerUnreadable = 69950;
// "Der Fremdschlüssel %s der Tabelle %s zeigt auf die Tabelle %s der Datenbank %s, die ..."
constexpr int kTextKeyNowhere = 68207;

// One field per line; a line feed, carriage return, tab or backslash inside a
// value is escaped.
std::string escaped(const std::string &v)
{
    std::string r;
    for (char c : v)
        r += c == '\n'   ? std::string("\\n")
             : c == '\t' ? std::string("\\t")
             : c == '\r' ? std::string("\\r")
             : c == '\\' ? std::string("\\\\")
                         : std::string(1, c);
    return r;
}

std::string unescaped(const std::string &v)
{
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            r += v[i + 1] == 'n' ? '\n' : v[i + 1] == 't' ? '\t' : v[i + 1] == 'r' ? '\r' : v[i + 1];
            ++i;
        } else {
            r += v[i];
        }
    }
    return r;
}

// A list inside one field: its values escaped, one a line.
std::string joined(const std::vector<std::string> &values)
{
    std::string r;
    for (const auto &v : values)
        r += (r.empty() ? "" : "\n") + escaped(v);
    return r;
}

std::vector<std::string> split(const std::string &text, char at)
{
    std::vector<std::string> parts;
    for (size_t from = 0;;) {
        const size_t end = text.find(at, from);
        parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            return parts;
        from = end + 1;
    }
}

std::vector<std::string> unjoined(const std::string &field)
{
    std::vector<std::string> values;
    if (field.empty())
        return values;
    for (const auto &line : split(field, '\n'))
        values.push_back(unescaped(line));
    return values;
}

std::string keptFields(const TKeptObject &k)
{
    return escaped(k.kind) + "\t" + escaped(k.database) + "\t" + escaped(k.name) + "\t" + escaped(k.table) + "\t" +
           escaped(k.refers) + "\t" + escaped(k.sqlMode) + "\t" + escaped(k.charset) + "\t" + escaped(k.collation) +
           "\t" + escaped(k.timeZone) + "\t" + escaped(k.text);
}

std::string stepLine(const TJournalStep &step, size_t index)
{
    std::vector<std::string> renames;
    for (const auto &r : step.renames)
        renames.push_back(joined({r[0], r[1], r[2], r[3]}));
    return "step=" + std::to_string(index) + "\t" + escaped(step.op) + "\t" + (step.stays ? "1" : "0") + "\t" +
           keptFields(step.object) + "\t" + escaped(step.forward) + "\t" + escaped(joined(step.object.grants)) +
           "\t" + escaped(joined(renames)) + "\t" + escaped(step.object.follows) + "\t" +
           escaped(step.object.precedes) + "\n";
}

bool writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string RestoreMarkerFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return (data.isEmpty() ? QDir::homePath() : data).toStdString() + "/Restores/";
}

int WriteMarkerFile(const std::string &prefix, const std::string &suffix, const std::string &text, std::string &path,
                    std::string &error)
{
    const std::string folder = RestoreMarkerFolder();
    QDir().mkpath(QString::fromStdString(folder));
    path = folder + prefix + "XXXXXX" + suffix;
    const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0) {
        error = folder + ": " + std::strerror(errno);
        path.clear();
        return -1;
    }
    ::fchmod(fd, 0600);
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!writeAll(fd, text) || ::fsync(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        path.clear();
        return -1;
    }
    return fd;
}

void RemoveMarkerFile(int &fd, std::string &path)
{
    if (!path.empty())
        ::unlink(path.c_str());
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    path.clear();
}

bool TRestoreMarker::Write(const TRestoreMarkerInfo &info)
{
    // The new marker is whole before the one it replaces goes: a kill between
    // them leaves one or the other, never none.
    m_error.clear();
    std::string text = "version=" + std::to_string(kJournalVersion) + "\nrun=" + escaped(info.run) +
                       "\nserver=" + escaped(info.server) + "\ndatabase=" + escaped(info.database) +
                             "\nbackup=" + escaped(info.backup) + "\nstarted=" + escaped(info.started) +
                             "\nchanges=" + escaped(info.changes) + "\n";
    if (!info.scratch.empty())
        text += "scratch=" + escaped(info.scratch) + "\n";
    if (!info.aside.empty())
        text += "aside=" + escaped(info.aside) + "\n";
    // One line per step, its fields apart by tabs (escaped inside); then the
    // steps made.
    for (size_t i = 0; i < info.steps.size(); ++i)
        text += stepLine(info.steps[i], i);
    for (size_t i = 0; i < info.steps.size(); ++i)
        if (info.steps[i].done)
            text += "done=" + std::to_string(i) + "\n";
    std::string path;
    // The file's name carries the run's name, which its lines must repeat.
    const int fd = WriteMarkerFile(kPrefix + info.run + "-", kSuffix, text, path, m_error);
    if (fd < 0)
        return false;
    Remove();
    m_fd = fd;
    m_path = path;
    return true;
}

bool TRestoreMarker::AppendSteps(const std::vector<TJournalStep> &steps, size_t index)
{
    m_error.clear();
    std::string lines;
    for (const auto &step : steps)
        lines += stepLine(step, index++);
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_END) < 0 || !writeAll(m_fd, lines) || ::fdatasync(m_fd) != 0) {
        m_error = m_path + ": " + std::strerror(m_fd < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool TRestoreMarker::Adopt(const std::string &path)
{
    Keep();
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (m_fd < 0) {
        m_error = path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    return true;
}

void TRestoreMarker::MarkDone(size_t index)
{
    if (m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0)
        writeAll(m_fd, "done=" + std::to_string(index) + "\n");
}

void TRestoreMarker::Remove() { RemoveMarkerFile(m_fd, m_path); }

void TRestoreMarker::Keep()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

std::vector<TKeptObject> MissingKeptObjects(TVNTMySql &conn, const std::vector<TKeptObject> &kept)
{
    std::vector<TKeptObject> missing;
    for (const auto &k : kept) {
        const std::string db = conn.QuoteLiteral(k.database), name = conn.QuoteLiteral(k.name);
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

// One reading of a journal (see ReadJournal): its state is its members, its
// phases the methods Run() calls in order.
class TJournalReader {
public:
    TJournalReader(TVNTMySql &conn, const TRestoreMarkerInfo &journal, bool act, const std::string &probe,
                   std::set<std::string> *seen, TRestoreMarker *writer)
        // Only a whole journal of this version, whose reader can write its own
        // steps, is acted on.
        : m_conn(conn), m_journal(journal), m_act(act && journal.version == kJournalVersion && writer),
          m_probe(probe), m_seen(seen), m_writer(writer), m_next(journal.steps.size())
    {
    }
    TJournalOutcome Run();

private:
    void CollectSteps();
    void NameUnanswered();
    void ReadRenames();
    void ChooseOwn();
    bool UndoRename();
    void PutKeys();
    bool PutKey(const TJournalStep &step, const std::string &refers);
    void PutDropped();
    void Regrant(std::vector<TJournalStep> &regrant);
    void RemakeInOrder(std::vector<TJournalStep> &remake);
    void DropRunDatabases();

    std::string Value(const std::string &sql, bool &ok);
    bool TableStands(const std::string &database, const std::string &table);
    bool DatabaseStands(const std::string &database, bool *withTables = nullptr);
    std::string KeyRefers(const TKeptObject &k);
    bool Record(const std::vector<TJournalStep> &steps, size_t &first);
    void Done(size_t index) { m_writer->MarkDone(index); }
    bool PairsMade(const std::vector<std::array<std::string, 4>> &pairs);
    bool RepointKeysInto(const std::string &database);
    bool KeyMovesInto(const std::string &database, std::vector<TJournalStep> &moves, bool &stays);
    bool DropDatabase(const std::string &database);

    TVNTMySql &m_conn;
    const TRestoreMarkerInfo &m_journal;
    const bool m_act;
    const std::string &m_probe;
    std::set<std::string> *const m_seen;
    TRestoreMarker *const m_writer;
    TJournalOutcome m_out;
    // The reader's own steps follow the run's: written and synced before
    // they are made (a batch with one sync), marked done after.
    size_t m_next;
    // The run's steps, then those of a marker of an older version.
    std::vector<TJournalStep> m_steps;
    bool m_noReturn = false;
    const TJournalStep *m_rename = nullptr, *m_back = nullptr;
    // What a reader made or gave before.
    std::set<std::string> m_remade, m_granted;
    bool m_renamed = false, m_backMade = false;
    // Undone (short of the point of no return); the rename stands, not undone.
    bool m_undo = false, m_swapped = false;
    bool m_backInPlace = false;
    // The objects this reading handles: each once, by the newest journal.
    std::vector<const TJournalStep *> m_mine;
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
    // Names go as UTF-8 whatever a trigger's settings left the session with.
    TSessionKeep keep(m_conn, {"foreign_key_checks", "character_set_client"});
    std::vector<TVNTSessionSetting> names{{"character_set_client", "utf8mb4"}};
    if (m_act)
        names.push_back({"foreign_key_checks", "0"});
    keep.Set(names);
    ReadRenames();
    ChooseOwn();
    m_undo = !m_noReturn;
    m_swapped = m_renamed && !m_backMade;
    if (m_undo && m_swapped && !UndoRename())
        return m_out;
    m_backInPlace = m_undo && (!m_swapped || m_out.swappedBack);
    PutKeys();
    PutDropped();
    DropRunDatabases();
    return m_out;
}

std::string TJournalReader::Value(const std::string &sql, bool &ok)
{
    TData rows;
    std::string info;
    ok = m_conn.SendCmdResult(sql, rows, info, false) == 0 && rows.size() > 1 && !rows[1].empty();
    return ok ? rows[1][0] : std::string();
}

bool TJournalReader::TableStands(const std::string &database, const std::string &table)
{
    bool ok = false;
    return Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + m_conn.QuoteLiteral(database) +
                     " AND TABLE_NAME=" + m_conn.QuoteLiteral(table),
                 ok) != "0" &&
           ok;
}

bool TJournalReader::DatabaseStands(const std::string &database, bool *withTables)
{
    bool ok = false;
    const std::string n = Value("SELECT (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                                    m_conn.QuoteLiteral(database) +
                                    ") + (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                    m_conn.QuoteLiteral(database) + ")",
                                ok);
    if (withTables)
        *withTables = ok && n != "0" && n != "1";
    return !ok || n != "0";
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

bool TJournalReader::Record(const std::vector<TJournalStep> &steps, size_t &first)
{
    if (!m_act || !m_writer->AppendSteps(steps, m_next))
        return false;
    first = m_next;
    m_next += steps.size();
    return true;
}

// Steps of a marker of an older version: its kept objects, with no journal
// of what was made (nothing is undone from it).
void TJournalReader::CollectSteps()
{
    m_steps = m_journal.steps;
    for (const auto &k : m_journal.kept) {
        TJournalStep step;
        step.op = k.kind == "FOREIGN KEY" ? "keydrop" : "drop";
        step.object = k;
        step.forward = k.text;
        step.stays = true;
        m_steps.push_back(std::move(step));
    }
    m_noReturn = !m_journal.kept.empty();
    for (const auto &step : m_steps) {
        m_noReturn = m_noReturn || step.op == "noreturn";
        if (step.op == "rename")
            m_rename = &step;
        else if (step.op == "back")
            m_back = &step;
        else if (step.op == "remake" && step.done)
            m_remade.insert(objectKey(step.object));
        else if (step.op == "grant" && step.done)
            m_granted.insert(objectKey(step.object));
    }
    m_out.finished = m_noReturn;
}

void TJournalReader::NameUnanswered()
{
    m_out.renamed = m_rename && m_rename->done && !(m_back && m_back->done);
    m_out.asideStands = m_out.renamed && !m_journal.aside.empty();
    for (const auto &step : m_steps)
        if (step.op == "drop" || step.op == "keydrop" || step.op == "keyadd")
            m_out.named.push_back(step.object);
    for (const std::string *database : {&m_journal.scratch, &m_journal.aside})
        if (!database->empty() && !(database == &m_journal.aside && m_out.asideStands))
            m_out.databases.push_back(*database);
}

// Whether a RENAME's pairs are made: it is whole or not at all, so one pair
// tells, read from the server only for a step not marked done. A table into
// or out of the aside database (made empty by the run) tells by its place
// there, one out of or into the scratch by its place there.
bool TJournalReader::PairsMade(const std::vector<std::array<std::string, 4>> &pairs)
{
    if (pairs.empty())
        return false;
    for (const auto &r : pairs) {
        if (r[2] == m_journal.aside)
            return TableStands(r[2], r[3]);
        if (r[0] == m_journal.aside)
            return !TableStands(r[0], r[1]);
    }
    const auto &r = pairs.front();
    return r[2] == m_journal.scratch ? TableStands(r[2], r[3]) : !TableStands(r[0], r[1]) && TableStands(r[2], r[3]);
}

void TJournalReader::ReadRenames()
{
    m_renamed = m_rename && (m_rename->done || PairsMade(m_rename->renames));
    m_backMade = m_back && (m_back->done || PairsMade(m_back->renames));
    m_out.renamed = m_renamed;
}

// Each object once, by the newest journal that names it.
void TJournalReader::ChooseOwn()
{
    for (const auto &step : m_steps) {
        if (step.op != "drop" && step.op != "keydrop" && step.op != "keyadd")
            continue;
        const std::string key = objectKey(step.object);
        if (m_seen && m_seen->count(key) && std::none_of(m_mine.begin(), m_mine.end(), [&](const TJournalStep *m) {
                return objectKey(m->object) == key;
            }))
            continue;
        m_mine.push_back(&step);
    }
    if (m_seen)
        for (const auto *step : m_mine)
            m_seen->insert(objectKey(step->object));
}

// The keys of other databases that refer into a database of the run are
// pointed at the target's table of the same name; one the target cannot take
// is named (true: none is left).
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
            m_out.named.push_back(k);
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
        if (TableStands(m_journal.database, r[3]))
            moves.push_back(std::move(move));
        else
            stays = true, m_out.named.push_back(move.object);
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
    if (stays || !Record({drop}, first) || myrestore::runStatement(m_conn, statement) != 0)
        return false;
    Done(first);
    m_out.did.push_back(statement);
    return true;
}

// Undone: the tables the rename put in the target have been live: they go to
// the scratch, which keeps them, and the replaced ones come back. The keys the
// run pointed at them would follow them: they go first and come back as they
// were. False: the server holds the tables otherwise than the journal put
// them, and nothing more is changed.
bool TJournalReader::UndoRename()
{
    using myrestore::runStatement;
    TVNTMySql &conn = m_conn;
    if (m_rename->done && !PairsMade(m_rename->renames)) {
        m_out.stopped = RenameText(conn, m_rename->renames);
        for (const auto *step : m_mine)
            m_out.named.push_back(step->object);
        return false;
    }
    if (!m_act) {
        m_out.pending = true;
        return true;
    }
    for (const auto *step : m_mine)
        if (step->op == "keyadd" && !KeyRefers(step->object).empty())
            runStatement(conn, "ALTER TABLE " + conn.QuoteIdent(step->object.database) + "." +
                                   conn.QuoteIdent(step->object.table) + " DROP FOREIGN KEY " +
                                   conn.QuoteIdent(step->object.name));
    TJournalStep b;
    b.op = "back";
    // The renames undone last first: a table leaves a place before the one it
    // had there comes back.
    for (auto r = m_rename->renames.rbegin(); r != m_rename->renames.rend(); ++r)
        b.renames.push_back({(*r)[2], (*r)[3], (*r)[0], (*r)[1]});
    // The scratch a kill left, or made again for the tables it keeps.
    if (!m_journal.scratch.empty())
        runStatement(conn, "CREATE DATABASE IF NOT EXISTS " + conn.QuoteIdent(m_journal.scratch));
    size_t index = 0;
    const std::string statement = RenameText(conn, b.renames);
    if (Record({b}, index) && runStatement(conn, statement) == 0) {
        Done(index);
        m_out.swappedBack = m_backMade = true;
        m_out.did.push_back(statement);
        // A key made meanwhile on a table now kept in the scratch refers to
        // the target's table of its name again.
        RepointKeysInto(m_journal.scratch);
    }
    return true;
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
        if (!m_act) {
            m_out.pending = true;
            m_out.named.push_back(k);
            continue;
        }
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
    if (refers.empty()) {
        made = runStatement(conn, text) == 0;
    } else if (!m_probe.empty()) {
        const std::string table = conn.QuoteIdent(k.database) + "." + conn.QuoteIdent(k.table);
        const std::string copy = conn.QuoteIdent(m_probe) + ".`#vnt_key_probe`";
        const size_t fk = text.find(" FOREIGN KEY ");
        const bool tried = fk != std::string::npos && runStatement(conn, "DROP TABLE IF EXISTS " + copy) == 0 &&
                           runStatement(conn, "CREATE TABLE " + copy + " LIKE " + table) == 0 &&
                           runStatement(conn, "ALTER TABLE " + copy + " ADD" + text.substr(fk)) == 0;
        runStatement(conn, "DROP TABLE IF EXISTS " + copy);
        made = tried && runStatement(conn, "ALTER TABLE " + table + " DROP FOREIGN KEY " + conn.QuoteIdent(k.name)) == 0 &&
               runStatement(conn, text) == 0;
    }
    if (made)
        m_out.did.push_back(text);
    return made;
}

// Dropped objects: made again where the run is undone, and where it is
// finished unless the drop was meant to stay; the rights a drop revoked given
// back once to one that stands. What a reader made or gave before is not made
// or given again: missing since, someone dropped it.
void TJournalReader::PutDropped()
{
    std::vector<TJournalStep> remake, regrant;
    for (const auto *step : m_mine) {
        if (step->op != "drop")
            continue;
        const std::string key = objectKey(step->object);
        const auto missing = MissingKeptObjects(m_conn, {step->object});
        if (missing.empty()) {
            if (!step->object.grants.empty() && !m_granted.count(key) && !m_remade.count(key)) {
                if (m_act)
                    regrant.push_back(*step);
                else
                    m_out.pending = true;
            }
            continue;
        }
        if (m_remade.count(key))
            continue;
        if ((m_undo && m_backInPlace) || (!m_undo && !step->stays)) {
            if (m_act)
                remake.push_back(*step);
            else
                m_out.pending = true, m_out.named.push_back(step->object);
        } else {
            m_out.named.push_back(step->object);
        }
    }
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
        if (RegrantKeptObject(m_conn, regrant[i].object) != 0)
            m_out.named.push_back(regrant[i].object);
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
                ++it;
            }
        }
    }
    for (size_t i : left)
        m_out.named.push_back(remake[i].object);
}

// The run's databases: the aside one goes once it is empty; the scratch unless
// a running restore holds it or it keeps the tables a rename undone took out
// of the target.
void TJournalReader::DropRunDatabases()
{
    bool asideTables = false;
    if (!m_journal.aside.empty() && DatabaseStands(m_journal.aside, &asideTables)) {
        if (asideTables)
            m_out.asideStands = true;
        else if (!m_act || !DropDatabase(m_journal.aside))
            m_out.databases.push_back(m_journal.aside);
    }
    if (!m_journal.scratch.empty() && DatabaseStands(m_journal.scratch)) {
        bool ok = false;
        const std::string lock = m_conn.QuoteLiteral(m_journal.scratch);
        const bool free =
            Value("SELECT IS_FREE_LOCK(" + lock + ") OR IFNULL(IS_USED_LOCK(" + lock + ")=CONNECTION_ID(), 0)", ok) ==
            "1";
        if (m_backMade)
            m_out.keptScratch = m_journal.scratch;
        else if (!m_act || !free || !DropDatabase(m_journal.scratch))
            m_out.databases.push_back(m_journal.scratch);
    }
}

} // namespace

TJournalOutcome ReadJournal(TVNTMySql &conn, const TRestoreMarkerInfo &journal, bool act, const std::string &probe,
                            std::set<std::string> *seen, TRestoreMarker *writer)
{
    return TJournalReader(conn, journal, act, probe, seen, writer).Run();
}

std::string RenameText(TVNTMySql &conn, const std::vector<std::array<std::string, 4>> &renames)
{
    std::string list;
    for (const auto &p : renames)
        list += (list.empty() ? "" : ", ") + conn.QuoteIdent(p[0]) + "." + conn.QuoteIdent(p[1]) + " TO " +
                conn.QuoteIdent(p[2]) + "." + conn.QuoteIdent(p[3]);
    return "RENAME TABLE " + list;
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

bool AccountMayRecover(TVNTMySql &conn)
{
    // Held by the account or by a role the session has enabled.
    TData rows;
    std::string info;
    const std::string grantee = "CONCAT('''', SUBSTRING_INDEX(CURRENT_USER(), '@', 1), '''@''', "
                                "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";
    return conn.SendCmdResult("SELECT COUNT(DISTINCT PRIVILEGE_TYPE) FROM information_schema.USER_PRIVILEGES WHERE "
                              "PRIVILEGE_TYPE IN ('SELECT', 'CREATE', 'DROP', 'ALTER', 'SHOW DATABASES') AND "
                              "(GRANTEE=" + grantee + " OR GRANTEE IN (SELECT CONCAT('''', ROLE_NAME, '''') FROM "
                              "information_schema.ENABLED_ROLES))",
                              rows, info, false) == 0 &&
           rows.size() > 1 && !rows[1].empty() && rows[1][0] == "5";
}

namespace {

// The marker at `path` locked for this process: its descriptor and text (and
// the reading's errno, 0 when read whole), or -1 when a running process holds
// it or it is gone.
int lockedMarker(const std::string &path, std::string &text, int &readError)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    readError = ReadMarkerText(fd, text);
    return fd;
}

void connMessage(TVNTMySql &conn, const std::string &text)
{
    conn.ConnMessage(text);
    conn.DoLog(text);
}

} // namespace

void RecoverLeftRestores(TVNTMySql &conn, const std::string &server, bool recover)
{
    auto left = LeftRestoreMarkers(server, false);
    if (left.empty())
        return;
    const bool may = recover && AccountMayRecover(conn);
    // Undone newest first, each giving back what the one after it found;
    // then finished oldest first, in the order the runs made their changes.
    auto finishes = [](const TRestoreMarkerInfo &j) {
        return std::any_of(j.steps.begin(), j.steps.end(), [](const TJournalStep &s) { return s.op == "noreturn"; });
    };
    std::stable_sort(left.begin(), left.end(), [&](const auto &a, const auto &b) {
        if (finishes(a) != finishes(b))
            return !finishes(a);
        return finishes(a) ? a.started < b.started : a.started > b.started;
    });
    std::set<std::string> seen;
    for (const auto &listed : left) {
        std::string text;
        int readError = 0;
        const int fd = lockedMarker(listed.path, text, readError);
        if (fd < 0)
            continue;
        const TRestoreMarkerInfo info = ReadRestoreMarker(text, listed.path, readError);
        const std::string toldFlag = info.path + ".told";
        const bool told = ::access(toldFlag.c_str(), F_OK) == 0;
        std::vector<std::string> lines;
        if (!info.unreadable.empty()) {
            lines.push_back(FillText(FillText(UserText(conn, kTextMarkerUnreadable), info.path), info.unreadable));
        } else if (info.version == 0) {
            lines.push_back(FillText(FillText(UserText(conn, kTextOldMarker), info.path), info.database));
        } else if (info.version != kJournalVersion) {
            lines.push_back(FillText(FillText(UserText(conn, kTextMarkerRefused), info.path), info.refused));
        } else {
            TRestoreMarker writer;
            const bool acts = may && writer.Adopt(info.path);
            const TJournalOutcome outcome = ReadJournal(conn, info, acts, {}, &seen, acts ? &writer : nullptr);
            writer.Keep();
            if (!told || !outcome.did.empty()) {
                std::string t = UserText(conn, kTextLeftRestore);
                for (const std::string *v : {&info.database, &info.backup, &info.started, &info.changes})
                    t = FillText(t, *v);
                lines.push_back(t);
            }
            if (!outcome.did.empty()) {
                std::string did;
                for (const auto &d : outcome.did)
                    did += (did.empty() ? "" : "; ") + d;
                lines.push_back(
                    FillText(UserText(conn, outcome.finished ? kTextRecoveryFinished : kTextRecoveryUndone), did));
            }
            if (!outcome.keptScratch.empty())
                lines.push_back(FillText(UserText(conn, kTextScratchKept), conn.QuoteIdent(outcome.keptScratch)));
            if (!outcome.stopped.empty())
                lines.push_back(FillText(FillText(UserText(conn, kTextRecoveryStopped), outcome.stopped), info.path));
            if (!outcome.named.empty())
                lines.push_back(FillText(
                    FillText(UserText(conn, kTextObjectsKept), KeptObjectNames(conn, outcome.named)), info.path));
            if (acts && outcome.Resolved()) {
                ::unlink(info.path.c_str());
                ::unlink(toldFlag.c_str());
            } else {
                if (!may && (outcome.pending || !outcome.Resolved()))
                    lines.push_back(FillText(UserText(conn, kTextRecoveryNeedsRights), info.path));
                // Never through a link planted under the flag's name.
                if (!told)
                    if (const int flag = ::open(toldFlag.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
                        flag >= 0)
                        ::close(flag);
            }
        }
        ::close(fd);
        for (const auto &line : lines)
            connMessage(conn, line);
    }
}

namespace {

// The databases of restores among `databases` that no running restore holds,
// in name order, each with whether it is an aside database.
std::vector<std::pair<std::string, bool>> leftRestoreDatabases(TVNTMySql &conn,
                                                               const std::vector<std::string> &databases)
{
    using myrestore::kAsidePrefix, myrestore::kScratchPrefix;
    std::vector<std::pair<std::string, bool>> left;
    std::string info;
    const std::string scratch = conn.QuoteLiteral(std::string(kScratchPrefix));
    for (const std::string &name : databases) {
        const bool aside = name.compare(0, kAsidePrefix.size(), kAsidePrefix) == 0;
        if (!aside && name.compare(0, kScratchPrefix.size(), kScratchPrefix) != 0)
            continue;
        // A running restore holds the lock named after its scratch database; the
        // aside database carries the same run name.
        TData held;
        if (conn.SendCmdResult("SELECT IS_FREE_LOCK(CONCAT(" + scratch + ", SUBSTRING_INDEX(" +
                                   conn.QuoteLiteral(name) + ", '#', -1)))",
                               held, info, false) == 0 &&
            held.size() > 1 && !held[1].empty() && held[1][0] == "1")
            left.emplace_back(name, aside);
    }
    std::sort(left.begin(), left.end());
    return left;
}

// Whether a key may refer from one database into another. InnoDB, the one
// engine with foreign keys, answers from its dictionary; the catalogue's view of
// the keys opens every table of every database. Without the right to read the
// dictionary: maybe.
bool mayHaveKeysAcrossDatabases(TVNTMySql &conn)
{
    TData rows;
    std::string info;
    const int rc = Quietly(conn, [&] {
        return conn.SendCmdResult("SELECT COUNT(*) FROM information_schema.INNODB_SYS_FOREIGN WHERE "
                                  "SUBSTRING_INDEX(FOR_NAME, '/', 1)<>SUBSTRING_INDEX(REF_NAME, '/', 1)",
                                  rows, info, false);
    });
    return rc != 0 || rows.size() < 2 || rows[1].empty() || rows[1][0] != "0";
}

} // namespace

void NameLeftRestoreDatabases(TVNTMySql &conn, const std::vector<std::string> &databases)
{
    for (const auto &[name, aside] : leftRestoreDatabases(conn, databases)) {
        const std::string text = FillText(UserText(conn, aside ? kTextLeftAside : kTextLeftScratch), conn.QuoteIdent(name));
        conn.ConnMessage(text);
        conn.DoLog(text);
    }
}

void NameLeftRestoreDatabases(TVNTMySql &conn)
{
    // The folder names only: the catalogue's view of the databases reads every
    // database's options.
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SHOW DATABASES LIKE " + conn.QuoteLiteral("#vnt%"), rows, info, false) != 0)
        return;
    std::vector<std::string> names;
    for (size_t i = 1; i < rows.size(); ++i)
        if (!rows[i].empty())
            names.push_back(rows[i][0]);
    NameLeftRestoreDatabases(conn, names);
}

void NameKeysIntoLeftRestores(TVNTMySql &conn)
{
    using myrestore::kAsidePrefix, myrestore::kScratchPrefix;
    // A key that refers into a database of a restore, or (for an account that
    // sees every database) into one that is gone: always into another database.
    if (!mayHaveKeysAcrossDatabases(conn))
        return;
    const std::string aside = conn.QuoteLiteral(std::string(kAsidePrefix)),
                      scratch = conn.QuoteLiteral(std::string(kScratchPrefix));
    const std::string asideLength = std::to_string(kAsidePrefix.size());
    const std::string gone = AccountMayRecover(conn) ? " OR UNIQUE_CONSTRAINT_SCHEMA NOT IN (SELECT SCHEMA_NAME FROM "
                                                       "information_schema.SCHEMATA)"
                                                     : "";
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SELECT CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, REFERENCED_TABLE_NAME, "
                           "UNIQUE_CONSTRAINT_SCHEMA, LEFT(UNIQUE_CONSTRAINT_SCHEMA, " + asideLength + ")=" + aside +
                               " FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE (LEFT(UNIQUE_CONSTRAINT_SCHEMA, "
                               "5)='#vnt_'" + gone + ") AND LEFT(CONSTRAINT_SCHEMA, 5)<>'#vnt_' AND "
                               "IS_FREE_LOCK(CONCAT(" + scratch + ", SUBSTRING_INDEX(UNIQUE_CONSTRAINT_SCHEMA, "
                               "'#', -1))) ORDER BY CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME",
                           rows, info, false) != 0)
        return;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 6)
            continue;
        const auto &k = rows[i];
        const std::string text = FillTexts(UserText(conn, k[5] == "1" ? kTextKeyAside : kTextKeyNowhere),
                                           {conn.QuoteIdent(k[2]), conn.QuoteIdent(k[0]) + "." + conn.QuoteIdent(k[1]),
                                            conn.QuoteIdent(k[3]), conn.QuoteIdent(k[4])});
        conn.ConnMessage(text);
        conn.DoLog(text);
    }
}

// What a restore is to change, for its marker: the whole database, or per kind
// the chosen objects ("alle" when the kind's list is empty).
std::string RestoreChangesText(TVNTMySql &conn, const TBackupOptions &opt, const TVNTObjectLists &lists,
                               bool wholeDatabase, bool withData)
{
    if (wholeDatabase)
        return UserText(conn, 64117);
    struct TKindText {
        TBackupOptions::TKind kind;
        int text;
        const TStringList *list;
    };
    const TKindText kinds[] = {
        {TBackupOptions::Tables, 39003, &lists.Tables},         {TBackupOptions::Views, 39004, &lists.Views},
        {TBackupOptions::Functions, 39005, &lists.Functions},   {TBackupOptions::Procedures, 39006, &lists.Procedures},
        {TBackupOptions::Triggers, 39007, &lists.Triggers},     {TBackupOptions::Events, 39017, &lists.Events},
    };
    std::string t;
    for (const auto &k : kinds) {
        if (!opt.Has(k.kind))
            continue;
        std::string names;
        for (int i = 0; i < k.list->Count() && i < 50; ++i)
            names += (i ? ", " : "") + TVNTMySqlEngine::QuoteIdent((*k.list)[i]);
        if (k.list->Count() > 50)
            names += ", ...";
        t += (t.empty() ? "" : "; ") + UserText(conn, k.text) +
             (k.kind == TBackupOptions::Tables && withData && opt.WithData ? " (" + UserText(conn, 39001) + ")" : "") +
             ": " + (names.empty() ? UserText(conn, 64118) : names);
    }
    return t;
}

int ReadMarkerText(int fd, std::string &text)
{
    text.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A marker is a few kilobytes; past this it is not one of ours.
        if (text.size() + static_cast<size_t>(n) > (std::string::size_type(1) << 30))
            return EFBIG;
        text.append(buf, static_cast<size_t>(n));
    }
}

void ReadLeftMarkers(const std::string &prefix, const std::string &suffix,
                     const std::function<bool(const std::string &text, const std::string &path, int readError)> &read)
{
    const std::string folder = RestoreMarkerFolder();
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + suffix.size() ||
            name.compare(name.size() - suffix.size(), std::string::npos, suffix) != 0)
            continue;
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A running restore or load holds its marker's lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string text;
        const int error = ReadMarkerText(fd, text);
        if (read(text, path, error))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

namespace {

// The lines of a marker's head, each the field it fills.
struct TMarkerHeadKey {
    const char *key;
    std::string TRestoreMarkerInfo::*field;
};
constexpr TMarkerHeadKey kMarkerHead[] = {
    {"run", &TRestoreMarkerInfo::run},         {"server", &TRestoreMarkerInfo::server},
    {"database", &TRestoreMarkerInfo::database}, {"backup", &TRestoreMarkerInfo::backup},
    {"started", &TRestoreMarkerInfo::started},   {"changes", &TRestoreMarkerInfo::changes},
    {"scratch", &TRestoreMarkerInfo::scratch},   {"aside", &TRestoreMarkerInfo::aside},
};

// One reading of a marker's text (see ReadRestoreMarker): whole lines only,
// each by its key. A line this version does not know refuses the marker; a
// marker of the version before is read for its names only.
class TMarkerReader {
public:
    explicit TMarkerReader(const std::string &path)
    {
        m_info.path = path;
        m_info.version = 0;
    }
    TRestoreMarkerInfo Read(const std::string &text);

private:
    void Refuse(const std::string &line);
    void ReadLine(const std::string &line);
    void ReadDone(const std::string &value, const std::string &line);
    void ReadFields(const std::string &key, const std::string &fields, const std::string &line);
    void ReadStep(const std::vector<std::string> &f, const std::string &line);
    void CheckRun();
    bool Legacy() const { return m_info.version == 0; }

    TRestoreMarkerInfo m_info;
    bool m_first = true;
};

TRestoreMarkerInfo TMarkerReader::Read(const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        // A line a kill cut short (the last, without its line feed) was not
        // made: the step it wrote was not begun.
        if (lf == std::string::npos)
            break;
        ReadLine(text.substr(at, lf - at));
        at = lf + 1;
    }
    if (m_info.version == kJournalVersion)
        CheckRun();
    return std::move(m_info);
}

void TMarkerReader::Refuse(const std::string &line)
{
    if (m_info.version > 0)
        m_info.version = -1;
    if (m_info.refused.empty())
        m_info.refused = line.substr(0, 200);
}

void TMarkerReader::ReadLine(const std::string &line)
{
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq),
                      value = eq == std::string::npos ? std::string() : unescaped(line.substr(eq + 1));
    // The version before had no version line: read for its names only.
    if (std::exchange(m_first, false) && key == "version") {
        m_info.version = value == std::to_string(kJournalVersion) ? kJournalVersion : -1;
        if (m_info.version < 0)
            m_info.refused = line.substr(0, 200);
        return;
    }
    if (eq == std::string::npos)
        return Refuse(line);
    for (const auto &head : kMarkerHead)
        if (key == head.key) {
            m_info.*head.field = value;
            return;
        }
    if (key == "done")
        ReadDone(value, line);
    else if (key == "kept" || key == "step")
        ReadFields(key, line.substr(eq + 1), line);
    else if (!Legacy())
        Refuse(line);
}

void TMarkerReader::ReadDone(const std::string &value, const std::string &line)
{
    const size_t index = static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
    if (index < m_info.steps.size() && value == std::to_string(index))
        m_info.steps[index].done = true;
    else if (!Legacy())
        Refuse(line);
}

void TMarkerReader::ReadFields(const std::string &key, const std::string &fields, const std::string &line)
{
    // Split before unescaping: a tab inside a field is escaped.
    std::vector<std::string> f;
    for (const auto &raw : split(fields, '\t'))
        f.push_back(unescaped(raw));
    if (key == "kept" && Legacy() && f.size() == 10)
        m_info.kept.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], {}, {}, {}});
    else if (key == "step" && f.size() == (Legacy() ? 16u : 18u) && f[0] == std::to_string(m_info.steps.size()))
        ReadStep(f, line);
    else if (!Legacy())
        Refuse(line);
}

void TMarkerReader::ReadStep(const std::vector<std::string> &f, const std::string &line)
{
    TJournalStep step;
    step.op = f[1];
    step.stays = f[2] == "1";
    step.object = {f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], {}, {}, unjoined(f[14])};
    if (!Legacy()) {
        step.object.follows = f[16];
        step.object.precedes = f[17];
    }
    step.forward = f[13];
    for (const auto &r : unjoined(f[15]))
        if (const auto v = unjoined(r); v.size() == 4)
            step.renames.push_back({v[0], v[1], v[2], v[3]});
        else
            Refuse(line);
    m_info.steps.push_back(std::move(step));
}

// The run the file's name carries (restore-<run>-XXXXXX.marker) must be the
// one its lines name, and they must name only the run's own.
void TMarkerReader::CheckRun()
{
    const std::string &path = m_info.path;
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string fileRun;
    if (name.starts_with(kPrefix) && name.size() > std::strlen(kPrefix) + 7 + std::strlen(kSuffix))
        fileRun = name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - 7 - std::strlen(kSuffix));
    if (const std::string refused = JournalRefusal(m_info, fileRun); !refused.empty()) {
        m_info.version = -1;
        m_info.refused = refused;
    }
}

} // namespace

TRestoreMarkerInfo ReadRestoreMarker(const std::string &text, const std::string &path, int readError)
{
    TRestoreMarkerInfo info = TMarkerReader(path).Read(text);
    // A file not read whole is never acted on: its last steps may be missing.
    if (readError != 0) {
        info.version = -1;
        info.unreadable = std::strerror(readError);
    }
    return info;
}

std::vector<TRestoreMarkerInfo> LeftRestoreMarkers(const std::string &server, bool take,
                                                   const std::function<bool(const TRestoreMarkerInfo &)> &stays)
{
    std::vector<TRestoreMarkerInfo> left;
    ReadLeftMarkers(kPrefix, kSuffix, [&](const std::string &text, const std::string &path, int readError) {
        TRestoreMarkerInfo info = ReadRestoreMarker(text, path, readError);
        // One that could not be read far enough to name its server may be any server's.
        if (info.server != server && !(info.server.empty() && !info.unreadable.empty()))
            return false;
        // A marker that is not this version's whole is never taken.
        const bool taken = take && info.version == kJournalVersion && !(stays && stays(info));
        left.push_back(std::move(info));
        return taken;
    });
    return left;
}

} // namespace vnt::mybackup
