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

namespace vnt::mybackup {

namespace {

constexpr const char *kPrefix = "restore-";
constexpr const char *kSuffix = ".marker";
// "Auf dem Server steht die Datenbank %s mit den Tabellen, die eine Wiederherstellung ersetzt hat ..."
constexpr int kTextLeftAside = 64192, kTextLeftScratch = 64193;

// One field per line; a line feed or backslash inside a value is escaped.
std::string escaped(const std::string &v)
{
    std::string r;
    for (char c : v)
        r += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return r;
}

std::string unescaped(const std::string &v)
{
    std::string r;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            r += v[i + 1] == 'n' ? '\n' : v[i + 1];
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
    const std::string text = "server=" + escaped(info.server) + "\ndatabase=" + escaped(info.database) +
                             "\nbackup=" + escaped(info.backup) + "\nstarted=" + escaped(info.started) +
                             "\nchanges=" + escaped(info.changes) + "\n";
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
                     const std::function<bool(const std::string &text)> &read)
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
        while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1 << 20))
            text.append(buf, static_cast<size_t>(n));
        if (read(text))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

std::vector<TRestoreMarkerInfo> LeftRestoreMarkers(const std::string &server, bool take)
{
    std::vector<TRestoreMarkerInfo> left;
    ReadLeftMarkers(kPrefix, kSuffix, [&](const std::string &text) {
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
        }
        if (info.server != server)
            return false;
        left.push_back(info);
        return take;
    });
    return left;
}

} // namespace vnt::mybackup
