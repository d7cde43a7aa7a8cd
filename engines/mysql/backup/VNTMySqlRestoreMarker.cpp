// The restore's trace in the per-user data folder (see the header).
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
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
           "\t" + escaped(joined(renames)) + "\n";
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
    std::string text = "server=" + escaped(info.server) + "\ndatabase=" + escaped(info.database) +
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
    const int fd = WriteMarkerFile(kPrefix, kSuffix, text, path, m_error);
    if (fd < 0)
        return false;
    Remove();
    m_fd = fd;
    m_path = path;
    return true;
}

bool TRestoreMarker::AppendStep(const TJournalStep &step, size_t index)
{
    m_error.clear();
    const std::string line = stepLine(step, index);
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_END) < 0 || !writeAll(m_fd, line) || ::fdatasync(m_fd) != 0) {
        m_error = m_path + ": " + std::strerror(m_fd < 0 ? EBADF : errno);
        return false;
    }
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
        if (runStatement(conn, "SET SESSION foreign_key_checks=0") != 0)
            return 1;
        return runStatement(conn, object.text);
    }
    // The database first, its name sent as UTF-8; then the object's own
    // settings, under which its text's bytes are read.
    int r = myrestore::useDatabase(conn, object.database);
    std::string set = "SET SESSION sql_mode=" + conn.QuoteLiteral(object.sqlMode);
    if (!object.charset.empty())
        set += ", character_set_client=" + conn.QuoteLiteral(object.charset);
    if (!object.collation.empty())
        set += ", collation_connection=" + conn.QuoteLiteral(object.collation);
    if (!object.timeZone.empty())
        set += ", time_zone=" + conn.QuoteLiteral(object.timeZone);
    if (r == 0)
        r = runStatement(conn, set);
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
    runStatement(conn, "SET SESSION character_set_client=utf8mb4");
    runStatement(conn, "SET SESSION sql_mode=CONCAT(@@sql_mode, ',NO_AUTO_CREATE_USER')");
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

} // namespace

TJournalOutcome ReadJournal(TVNTMySql &conn, const TRestoreMarkerInfo &journal, bool act, const std::string &probe,
                            std::set<std::string> *seen)
{
    using myrestore::runStatement;
    TJournalOutcome out;
    TErrorsQuiet quiet(conn);
    auto value = [&](const std::string &sql, bool &ok) {
        TData rows;
        std::string info;
        ok = conn.SendCmdResult(sql, rows, info, false) == 0 && rows.size() > 1 && !rows[1].empty();
        return ok ? rows[1][0] : std::string();
    };
    auto tableStands = [&](const std::string &database, const std::string &table) {
        bool ok = false;
        return value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                         conn.QuoteLiteral(database) + " AND TABLE_NAME=" + conn.QuoteLiteral(table),
                     ok) != "0" &&
               ok;
    };
    auto databaseStands = [&](const std::string &database, bool *withTables = nullptr) {
        bool ok = false;
        const std::string n = value("SELECT (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" +
                                        conn.QuoteLiteral(database) +
                                        ") + (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                        conn.QuoteLiteral(database) + ")",
                                    ok);
        if (withTables)
            *withTables = ok && n != "0" && n != "1";
        return !ok || n != "0";
    };
    // The database a key refers to now; empty when it is missing.
    auto keyRefers = [&](const TKeptObject &k) {
        bool ok = false;
        return value("SELECT UNIQUE_CONSTRAINT_SCHEMA FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                     "CONSTRAINT_SCHEMA=" + conn.QuoteLiteral(k.database) + " AND TABLE_NAME=" +
                         conn.QuoteLiteral(k.table) + " AND CONSTRAINT_NAME=" + conn.QuoteLiteral(k.name),
                     ok);
    };
    // Steps of a marker of an older version: its kept objects, with no
    // journal of what was made (nothing is undone from it).
    std::vector<TJournalStep> steps = journal.steps;
    for (const auto &k : journal.kept) {
        TJournalStep step;
        step.op = k.kind == "FOREIGN KEY" ? "keydrop" : "drop";
        step.object = k;
        step.forward = k.text;
        step.stays = true;
        steps.push_back(std::move(step));
    }
    bool noReturn = !journal.kept.empty();
    const TJournalStep *rename = nullptr;
    for (const auto &step : steps) {
        noReturn = noReturn || step.op == "noreturn";
        if (step.op == "rename")
            rename = &step;
    }
    // A session that does not answer learns nothing: what the journal says
    // was made stands, every object it may have dropped is named.
    bool answers = false;
    if (conn.Session())
        value("SELECT 1", answers);
    if (!answers) {
        out.renamed = rename && rename->done;
        out.asideStands = out.renamed && !journal.aside.empty();
        for (const auto &step : steps)
            if (step.op == "drop" || step.op == "keydrop" || step.op == "keyadd")
                out.named.push_back(step.object);
        for (const std::string *database : {&journal.scratch, &journal.aside})
            if (!database->empty() && !(database == &journal.aside && out.asideStands))
                out.databases.push_back(*database);
        return out;
    }
    // Names go as UTF-8 whatever a trigger's settings left the session with.
    TSessionKeep keep(conn, {"foreign_key_checks", "character_set_client"});
    runStatement(conn, act ? "SET SESSION foreign_key_checks=0, character_set_client=utf8mb4"
                           : "SET SESSION character_set_client=utf8mb4");
    // Where the rename's tables are: a pair stands renamed when its table is
    // where it went (in the aside database, which the run made empty) and,
    // for a table the aside database does not take, no longer where it was.
    std::vector<std::array<std::string, 4>> renamedNow;
    if (rename)
        for (const auto &r : rename->renames)
            if (tableStands(r[2], r[3]) && (r[2] == journal.aside || !tableStands(r[0], r[1])))
                renamedNow.push_back(r);
    out.renamed = rename && (rename->done || !renamedNow.empty());
    // Each object once, by the newest journal that names it.
    std::vector<const TJournalStep *> mine;
    for (const auto &step : steps) {
        if (step.op != "drop" && step.op != "keydrop" && step.op != "keyadd")
            continue;
        const std::string key = objectKey(step.object);
        if (seen && seen->count(key) && std::none_of(mine.begin(), mine.end(), [&](const TJournalStep *m) {
                return objectKey(m->object) == key;
            }))
            continue;
        mine.push_back(&step);
    }
    if (seen)
        for (const auto *step : mine)
            seen->insert(objectKey(step->object));
    const bool undo = !noReturn;
    // Undone: the keys the run pointed at its new tables would follow them
    // back into the scratch; they go first and come back as they were.
    if (undo && !renamedNow.empty()) {
        if (!act) {
            out.pending = true;
        } else {
            for (const auto *step : mine)
                if (step->op == "keyadd" && !keyRefers(step->object).empty())
                    runStatement(conn, "ALTER TABLE " + conn.QuoteIdent(step->object.database) + "." +
                                           conn.QuoteIdent(step->object.table) + " DROP FOREIGN KEY " +
                                           conn.QuoteIdent(step->object.name));
            std::string back;
            // The renames undone last first: a table leaves a place before the
            // one it had there comes back.
            for (auto r = renamedNow.rbegin(); r != renamedNow.rend(); ++r)
                back += (back.empty() ? "" : ", ") + conn.QuoteIdent((*r)[2]) + "." + conn.QuoteIdent((*r)[3]) +
                        " TO " + conn.QuoteIdent((*r)[0]) + "." + conn.QuoteIdent((*r)[1]);
            // The scratch a kill left, or made again for the new tables.
            if (!journal.scratch.empty())
                runStatement(conn, "CREATE DATABASE IF NOT EXISTS " + conn.QuoteIdent(journal.scratch));
            out.swappedBack = runStatement(conn, "RENAME TABLE " + back) == 0;
        }
    }
    const bool backInPlace = undo && (renamedNow.empty() || out.swappedBack);
    // Keys: as they were where the run is undone, pointed at the target where
    // it is finished; one that stands on the wrong table is replaced once a
    // copy of its table took the new key in the probe database.
    std::set<std::string> keys;
    for (const auto *step : mine) {
        if ((step->op != "keydrop" && step->op != "keyadd") || !keys.insert(objectKey(step->object)).second)
            continue;
        const TKeptObject &k = step->object;
        const std::string refers = keyRefers(k);
        if (refers == k.refers)
            continue;
        if (undo && !backInPlace) {
            out.named.push_back(k);
            continue;
        }
        const std::string text = undo ? k.text : step->forward;
        if (!act) {
            out.pending = true;
            out.named.push_back(k);
            continue;
        }
        bool made = false;
        if (refers.empty()) {
            made = runStatement(conn, text) == 0;
        } else if (!probe.empty()) {
            const std::string table = conn.QuoteIdent(k.database) + "." + conn.QuoteIdent(k.table);
            const std::string copy = conn.QuoteIdent(probe) + ".`#vnt_key_probe`";
            const size_t fk = text.find(" FOREIGN KEY ");
            const bool tried = fk != std::string::npos && runStatement(conn, "DROP TABLE IF EXISTS " + copy) == 0 &&
                               runStatement(conn, "CREATE TABLE " + copy + " LIKE " + table) == 0 &&
                               runStatement(conn, "ALTER TABLE " + copy + " ADD" + text.substr(fk)) == 0;
            runStatement(conn, "DROP TABLE IF EXISTS " + copy);
            made = tried &&
                   runStatement(conn, "ALTER TABLE " + table + " DROP FOREIGN KEY " + conn.QuoteIdent(k.name)) == 0 &&
                   runStatement(conn, text) == 0;
        }
        if (!made)
            out.named.push_back(k);
    }
    // Dropped objects: made again where the run is undone, and where it is
    // finished unless the drop was meant to stay; rights given back to those
    // that stand.
    std::vector<TKeptObject> remake;
    for (const auto *step : mine) {
        if (step->op != "drop")
            continue;
        const auto missing = MissingKeptObjects(conn, {step->object});
        if (missing.empty()) {
            if (act && !step->object.grants.empty() && RegrantKeptObject(conn, step->object) != 0)
                out.named.push_back(step->object);
            continue;
        }
        if ((undo && backInPlace) || (!undo && !step->stays)) {
            if (act)
                remake.push_back(step->object);
            else
                out.pending = true, out.named.push_back(step->object);
        } else {
            out.named.push_back(step->object);
        }
    }
    // In turns: a trigger made FOLLOWS or PRECEDES another waits for it.
    for (bool progress = true; progress && !remake.empty();) {
        progress = false;
        for (auto it = remake.begin(); it != remake.end();) {
            if (RemakeKeptObject(conn, *it) == 0 || MissingKeptObjects(conn, {*it}).empty()) {
                it = remake.erase(it);
                progress = true;
            } else {
                ++it;
            }
        }
    }
    for (auto &k : remake)
        out.named.push_back(std::move(k));
    // The run's databases: the aside one goes once it is empty; the scratch
    // unless a running restore holds it.
    bool asideTables = false;
    if (!journal.aside.empty() && databaseStands(journal.aside, &asideTables)) {
        if (asideTables)
            out.asideStands = true;
        else if (!act || runStatement(conn, "DROP DATABASE IF EXISTS " + conn.QuoteIdent(journal.aside)) != 0)
            out.databases.push_back(journal.aside);
    }
    if (!journal.scratch.empty() && databaseStands(journal.scratch)) {
        bool ok = false;
        const std::string lock = conn.QuoteLiteral(journal.scratch);
        const bool free = value("SELECT IS_FREE_LOCK(" + lock + ") OR IFNULL(IS_USED_LOCK(" + lock +
                                    ")=CONNECTION_ID(), 0)",
                                ok) == "1";
        if (!act || !free || runStatement(conn, "DROP DATABASE IF EXISTS " + conn.QuoteIdent(journal.scratch)) != 0)
            out.databases.push_back(journal.scratch);
    }
    return out;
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

void NameLeftRestores(TVNTMySql &conn, const std::string &server)
{
    // Read only: a connect changes nothing on the server. A marker stays
    // while its journal leaves something to undo, finish or name.
    std::map<std::string, std::vector<TKeptObject>> named;
    std::set<std::string> seen;
    const auto left = LeftRestoreMarkers(server, true, [&](const TRestoreMarkerInfo &info) {
        const TJournalOutcome outcome = ReadJournal(conn, info, false, {}, &seen);
        named[info.path] = outcome.named;
        return !outcome.Resolved();
    });
    for (const auto &info : left) {
        // A marker that stayed was told at a connect before: a file beside it
        // says so (the scans pass it by: its name ends otherwise).
        const std::string toldFlag = info.path + ".told";
        const bool told = ::access(toldFlag.c_str(), F_OK) == 0;
        const auto &gone = named[info.path];
        std::string text;
        if (!told) {
            text = UserText(conn, kTextLeftRestore);
            for (const std::string *v : {&info.database, &info.backup, &info.started, &info.changes})
                text = FillText(text, *v);
        }
        if (::access(info.path.c_str(), F_OK) != 0) {
            // Taken: nothing of it is left.
            ::unlink(toldFlag.c_str());
        } else {
            if (!gone.empty())
                text += (text.empty() ? "" : " ") +
                        FillText(FillText(UserText(conn, kTextObjectsKept), KeptObjectNames(conn, gone)), info.path);
            if (!told)
                if (const int fd = ::open(toldFlag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600); fd >= 0)
                    ::close(fd);
        }
        if (text.empty())
            continue;
        conn.ConnMessage(text);
        conn.DoLog(text);
    }
}

void NameLeftRestoreDatabases(TVNTMySql &conn)
{
    // A running restore holds the lock named after its scratch database; the
    // aside database carries the same run name.
    using myrestore::kAsidePrefix, myrestore::kScratchPrefix;
    const std::string aside = conn.QuoteLiteral(std::string(kAsidePrefix)),
                      scratch = conn.QuoteLiteral(std::string(kScratchPrefix));
    const std::string asideLength = std::to_string(kAsidePrefix.size()),
                      scratchLength = std::to_string(kScratchPrefix.size());
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SELECT SCHEMA_NAME, LEFT(SCHEMA_NAME, " + asideLength + ")=" + aside +
                               " FROM information_schema.SCHEMATA WHERE (LEFT(SCHEMA_NAME, " + scratchLength + ")=" +
                               scratch + " OR LEFT(SCHEMA_NAME, " + asideLength + ")=" + aside +
                               ") AND IS_FREE_LOCK(CONCAT(" + scratch + ", SUBSTRING_INDEX(SCHEMA_NAME, '#', -1))) "
                               "ORDER BY SCHEMA_NAME",
                           rows, info, false) != 0)
        return;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 2)
            continue;
        const std::string text =
            FillText(UserText(conn, rows[i][1] == "1" ? kTextLeftAside : kTextLeftScratch), conn.QuoteIdent(rows[i][0]));
        conn.ConnMessage(text);
        conn.DoLog(text);
    }
    // A key that a killed restore left referring to a replaced table aside.
    if (conn.SendCmdResult("SELECT CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, REFERENCED_TABLE_NAME, "
                           "UNIQUE_CONSTRAINT_SCHEMA FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                           "LEFT(UNIQUE_CONSTRAINT_SCHEMA, " + asideLength + ")=" + aside +
                               " AND LEFT(CONSTRAINT_SCHEMA, " + asideLength + ")<>" + aside +
                               " AND IS_FREE_LOCK(CONCAT(" + scratch + ", SUBSTRING_INDEX(UNIQUE_CONSTRAINT_SCHEMA, "
                               "'#', -1))) ORDER BY CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME",
                           rows, info, false) != 0)
        return;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 5)
            continue;
        const auto &k = rows[i];
        const std::string text = FillText(FillText(FillText(FillText(UserText(conn, kTextKeyAside), conn.QuoteIdent(k[2])),
                                                            conn.QuoteIdent(k[0]) + "." + conn.QuoteIdent(k[1])),
                                                   conn.QuoteIdent(k[3])),
                                          conn.QuoteIdent(k[4]));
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

void ReadLeftMarkers(const std::string &prefix, const std::string &suffix,
                     const std::function<bool(const std::string &text, const std::string &path)> &read)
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
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (std::string::size_type(1) << 30))
            text.append(buf, static_cast<size_t>(n));
        if (read(text, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

std::vector<TRestoreMarkerInfo> LeftRestoreMarkers(const std::string &server, bool take,
                                                   const std::function<bool(const TRestoreMarkerInfo &)> &stays)
{
    std::vector<TRestoreMarkerInfo> left;
    ReadLeftMarkers(kPrefix, kSuffix, [&](const std::string &text, const std::string &path) {
        TRestoreMarkerInfo info;
        size_t at = 0;
        while (at < text.size()) {
            const size_t lf = text.find('\n', at);
            const std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
            at = lf == std::string::npos ? text.size() : lf + 1;
            const size_t eq = line.find('=');
            // A line a kill cut short (the last, without its line feed) was not made.
            if (eq == std::string::npos || lf == std::string::npos)
                continue;
            const std::string key = line.substr(0, eq), value = unescaped(line.substr(eq + 1));
            if (key == "server")
                info.server = value;
            else if (key == "database")
                info.database = value;
            else if (key == "backup")
                info.backup = value;
            else if (key == "started")
                info.started = value;
            else if (key == "changes")
                info.changes = value;
            else if (key == "scratch")
                info.scratch = value;
            else if (key == "aside")
                info.aside = value;
            else if (key == "done") {
                const size_t index = static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
                if (index < info.steps.size() && value == std::to_string(index))
                    info.steps[index].done = true;
            } else if (key == "kept" || key == "step") {
                // Split before unescaping: a tab inside a field is escaped.
                std::vector<std::string> f;
                for (const auto &raw : split(line.substr(eq + 1), '\t'))
                    f.push_back(unescaped(raw));
                if (key == "kept" && f.size() == 10)
                    info.kept.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], {}});
                // A step whose line a kill cut short was not made: it is not read.
                if (key == "step" && f.size() == 16 && f[0] == std::to_string(info.steps.size())) {
                    TJournalStep step;
                    step.op = f[1];
                    step.stays = f[2] == "1";
                    step.object = {f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], unjoined(f[14])};
                    step.forward = f[13];
                    for (const auto &r : unjoined(f[15]))
                        if (const auto v = unjoined(r); v.size() == 4)
                            step.renames.push_back({v[0], v[1], v[2], v[3]});
                    info.steps.push_back(std::move(step));
                }
            }
        }
        if (info.server != server)
            return false;
        info.path = path;
        const bool taken = take && !(stays && stays(info));
        left.push_back(std::move(info));
        return taken;
    });
    return left;
}

} // namespace vnt::mybackup
