// The restore's trace in the per-user data folder (see the header).
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"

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
    // One line per kept object, its fields apart by tabs (escaped inside).
    for (const auto &k : info.kept)
        text += "kept=" + escaped(k.kind) + "\t" + escaped(k.database) + "\t" + escaped(k.name) + "\t" +
                escaped(k.table) + "\t" + escaped(k.refers) + "\t" + escaped(k.sqlMode) + "\t" + escaped(k.charset) +
                "\t" + escaped(k.collation) + "\t" + escaped(k.timeZone) + "\t" + escaped(k.text) + "\n";
    std::string path;
    const int fd = WriteMarkerFile(kPrefix, kSuffix, text, path, m_error);
    if (fd < 0)
        return false;
    Remove();
    m_fd = fd;
    m_path = path;
    return true;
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
    auto run = [&](const std::string &sql) {
        TData rows;
        std::string info;
        return conn.SendCmdResult(sql, rows, info, false);
    };
    if (object.kind == "FOREIGN KEY") {
        // One that refers elsewhere (aside) goes first: its name is taken.
        if (run("SET SESSION foreign_key_checks=0") != 0)
            return 1;
        run("ALTER TABLE " + conn.QuoteIdent(object.database) + "." + conn.QuoteIdent(object.table) +
            " DROP FOREIGN KEY " + conn.QuoteIdent(object.name));
        return run(object.text);
    }
    std::string set = "SET SESSION sql_mode=" + conn.QuoteLiteral(object.sqlMode);
    if (!object.charset.empty())
        set += ", character_set_client=" + conn.QuoteLiteral(object.charset);
    if (!object.collation.empty())
        set += ", collation_connection=" + conn.QuoteLiteral(object.collation);
    if (!object.timeZone.empty())
        set += ", time_zone=" + conn.QuoteLiteral(object.timeZone);
    int r = run(set);
    if (r == 0)
        r = run("USE " + conn.QuoteIdent(object.database));
    return r == 0 ? run(object.text) : r;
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
    std::map<std::string, std::vector<TKeptObject>> missing;
    const auto left = LeftRestoreMarkers(server, true, [&](const TRestoreMarkerInfo &info) {
        auto gone = MissingKeptObjects(conn, info.kept);
        const bool stays = !gone.empty();
        missing[info.path] = std::move(gone);
        return stays;
    });
    for (const auto &info : left) {
        // A marker that stayed for its objects was told at a connect before:
        // a file beside it says so (the scans pass it by: its name ends otherwise).
        const std::string toldFlag = info.path + ".told";
        const bool told = ::access(toldFlag.c_str(), F_OK) == 0;
        const auto &gone = missing[info.path];
        std::string text;
        if (!told) {
            text = UserText(conn, kTextLeftRestore);
            for (const std::string *v : {&info.database, &info.backup, &info.started, &info.changes})
                text = FillText(text, *v);
        }
        if (gone.empty()) {
            // Taken: its objects stand again.
            ::unlink(toldFlag.c_str());
        } else {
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
            if (eq == std::string::npos)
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
            else if (key == "kept") {
                // Split before unescaping: a tab inside a field is escaped.
                std::vector<std::string> f;
                const std::string raw = line.substr(eq + 1);
                for (size_t from = 0;;) {
                    const size_t tab = raw.find('\t', from);
                    f.push_back(unescaped(raw.substr(from, tab == std::string::npos ? std::string::npos : tab - from)));
                    if (tab == std::string::npos)
                        break;
                    from = tab + 1;
                }
                if (f.size() == 10)
                    info.kept.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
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
