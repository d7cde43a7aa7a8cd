// The restore's trace in the per-user data folder: the marker file, its format,
// its writer and its reader, and the walk over the folder (see the header).
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreJournal.h"

#include <QDir>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

namespace vnt::mybackup {

namespace {

constexpr const char *kMarkerPrefix = "restore-";
constexpr const char *kMarkerSuffix = ".marker";

// One field per line; a line feed, carriage return, tab or backslash inside a
// value is escaped.
std::string markerEscaped(const std::string &v)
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

std::string markerUnescaped(const std::string &v)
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
std::string markerJoined(const std::vector<std::string> &values)
{
    std::string r;
    for (const auto &v : values)
        r += (r.empty() ? "" : "\n") + markerEscaped(v);
    return r;
}

std::vector<std::string> markerSplit(const std::string &text, char at)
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

std::vector<std::string> markerUnjoined(const std::string &field)
{
    std::vector<std::string> values;
    if (field.empty())
        return values;
    for (const auto &line : markerSplit(field, '\n'))
        values.push_back(markerUnescaped(line));
    return values;
}

std::string keptFields(const TKeptObject &k)
{
    std::string r = markerEscaped(k.kind);
    for (const std::string *f : {&k.database, &k.name, &k.table, &k.refers, &k.sqlMode, &k.charset, &k.collation,
                                 &k.timeZone, &k.text})
        r += "\t" + markerEscaped(*f);
    return r;
}

// step=N, op, stays, the object's ten fields, forward, grants, renames, a
// trigger's neighbours, the pairs' identities, the tables a witness names.
std::string stepLine(const TJournalStep &step, size_t index)
{
    std::vector<std::string> renames, tables;
    for (const auto &r : step.renames)
        renames.push_back(markerJoined({r[0], r[1], r[2], r[3]}));
    for (const auto &[name, identity] : step.tables)
        tables.push_back(markerJoined({name, identity}));
    return "step=" + std::to_string(index) + "\t" + markerEscaped(step.op) + "\t" + (step.stays ? "1" : "0") + "\t" +
           keptFields(step.object) + "\t" + markerEscaped(step.forward) + "\t" +
           markerEscaped(markerJoined(step.object.grants)) + "\t" + markerEscaped(markerJoined(renames)) + "\t" +
           markerEscaped(step.object.follows) + "\t" + markerEscaped(step.object.precedes) + "\t" +
           markerEscaped(markerJoined(step.print.empty() ? step.identities : std::vector<std::string>{step.print})) +
           "\t" + markerEscaped(markerJoined(tables)) + "\n";
}

bool markerWriteAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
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
    if (!markerWriteAll(fd, text) || ::fsync(fd) != 0) {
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
    std::string text = "version=" + std::to_string(kJournalVersion) + "\nrun=" + markerEscaped(info.run) +
                       "\nserver=" + markerEscaped(info.server) + "\nidentity=" + markerEscaped(info.identity) +
                       "\ndatabase=" + markerEscaped(info.database) + "\nbackup=" + markerEscaped(info.backup) +
                       "\nstarted=" + markerEscaped(info.started) + "\nchanges=" + markerEscaped(info.changes) + "\n";
    if (!info.scratch.empty())
        text += "scratch=" + markerEscaped(info.scratch) + "\n";
    if (!info.aside.empty())
        text += "aside=" + markerEscaped(info.aside) + "\n";
    for (const auto &[kind, name] : info.made)
        text += "made=" + markerEscaped(kind) + "\t" + markerEscaped(name) + "\n";
    // One line per step, its fields apart by tabs (escaped inside); then the
    // steps made.
    for (size_t i = 0; i < info.steps.size(); ++i)
        text += stepLine(info.steps[i], i);
    for (size_t i = 0; i < info.steps.size(); ++i)
        if (info.steps[i].done)
            text += "done=" + std::to_string(i) + "\n";
    std::string path;
    // The file's name carries the run's name, which its lines must repeat.
    const int fd = WriteMarkerFile(kMarkerPrefix + info.run + "-", kMarkerSuffix, text, path, m_error);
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
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_END) < 0 || !markerWriteAll(m_fd, lines) || ::fdatasync(m_fd) != 0) {
        m_error = m_path + ": " + std::strerror(m_fd < 0 ? EBADF : errno);
        return false;
    }
    return true;
}

bool TRestoreMarker::Adopt(const std::string &path)
{
    Keep();
    m_error.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        m_error = path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // A last line a kill cut short was never begun: it goes, and the cut is on
    // disk, before the reader's own lines follow the last whole one. Looked
    // for from the end, a block at a time.
    off_t end = st.st_size;
    for (char block[4096]; end > 0;) {
        const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof block));
        const ssize_t n = ::pread(fd, block, static_cast<size_t>(end - from), from);
        if (n != end - from) {
            m_error = path + ": " + std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            return false;
        }
        const char *lf = static_cast<const char *>(::memrchr(block, '\n', static_cast<size_t>(n)));
        if (lf) {
            end = from + (lf - block) + 1;
            break;
        }
        end = from;
    }
    if (end != st.st_size && (::ftruncate(fd, end) != 0 || ::fsync(fd) != 0)) {
        m_error = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

void TRestoreMarker::MarkDone(size_t index)
{
    if (m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0)
        markerWriteAll(m_fd, "done=" + std::to_string(index) + "\n");
}

void TRestoreMarker::Printed(size_t index, const std::string &print)
{
    if (m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0)
        markerWriteAll(m_fd, "print=" + std::to_string(index) + "\t" + markerEscaped(print) + "\n");
}

void TRestoreMarker::Made(const std::string &kind, const std::string &name)
{
    if (m_fd >= 0 && ::lseek(m_fd, 0, SEEK_END) >= 0)
        markerWriteAll(m_fd, "made=" + markerEscaped(kind) + "\t" + markerEscaped(name) + "\n");
}

void TRestoreMarker::Remove() { RemoveMarkerFile(m_fd, m_path); }

void TRestoreMarker::Keep()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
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

namespace {

// The keys of a marker's head lines (see kMarkerHead), and its version line.
bool markerHeadKey(std::string_view key)
{
    for (const char *k : {"version", "run", "server", "identity", "database", "backup", "started", "changes",
                          "scratch", "aside"})
        if (key == k)
            return true;
    return false;
}

} // namespace

size_t MarkerHeadEnd(std::string_view text, size_t from, bool &ended)
{
    size_t at = from;
    for (size_t lf; (lf = text.find('\n', at)) != std::string_view::npos; at = lf + 1) {
        const std::string_view line = text.substr(at, lf - at);
        if (!markerHeadKey(line.substr(0, line.find('=')))) {
            ended = true;
            return at;
        }
    }
    ended = false;
    return at;
}

namespace {

// Appends what is left of a marker from `fd` to `text`, or (`headOnly`) until
// `text` holds a whole line that is no head line; `lineAt` is where the
// lines not yet looked at begin. 0, or the errno that stopped the reading.
int appendMarkerText(int fd, std::string &text, bool headOnly = false, size_t *lineAt = nullptr)
{
    char buf[16384];
    size_t at = lineAt ? *lineAt : 0;
    for (;;) {
        if (headOnly) {
            bool ended = false;
            at = MarkerHeadEnd(text, at, ended);
            if (lineAt)
                *lineAt = at;
            if (ended)
                return 0;
        }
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

} // namespace

int ReadMarkerText(int fd, std::string &text)
{
    text.clear();
    return appendMarkerText(fd, text);
}

void ReadLeftMarkers(
    const std::string &prefix, const std::string &suffix,
    const std::function<bool(const std::string &text, const std::string &path, int readError)> &read,
    const std::function<void(const std::string &path, TMarkerFileProblem problem, const std::string &text)> &odd,
    const std::function<bool(const std::string &head, const std::string &path)> &head)
{
    using P = TMarkerFileProblem;
    const std::string folder = RestoreMarkerFolder();
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    auto tell = [&](const std::string &path, P problem, const std::string &text) {
        if (odd)
            odd(path, problem, text);
    };
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + suffix.size() ||
            name.compare(name.size() - suffix.size(), std::string::npos, suffix) != 0)
            continue;
        const std::string path = folder + name;
        // What the entry is, without following a link: only a plain file of
        // this user that no one else may write was written by this program.
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0)
            continue;
        if (S_ISLNK(entry.st_mode) || S_ISDIR(entry.st_mode) || !S_ISREG(entry.st_mode)) {
            tell(path, S_ISLNK(entry.st_mode) ? P::Link : S_ISDIR(entry.st_mode) ? P::Folder : P::NotAFile, {});
            continue;
        }
        const bool ownerOk = entry.st_uid == ::geteuid();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_ino != entry.st_ino || !S_ISREG(opened.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            else if (!ownerOk)
                tell(path, P::Owner, {});
            continue;
        }
        // A running restore or load holds its marker's lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        std::string text;
        const bool plain = ownerOk && (opened.st_mode & (S_IWGRP | S_IWOTH)) == 0;
        int error = 0;
        if (head && plain) {
            size_t at = 0;
            error = appendMarkerText(fd, text, true, &at);
            if (error == 0 && !head(text.substr(0, at), path)) {
                ::close(fd);
                continue;
            }
        }
        if (error == 0)
            error = appendMarkerText(fd, text);
        const P problem = !ownerOk                                           ? P::Owner
                          : (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0      ? P::Mode
                          : opened.st_size == 0 && text.empty() && error == 0 ? P::Empty
                                                                             : P::None;
        if (problem != P::None)
            tell(path, problem, error == 0 ? text : std::string());
        else if (read(text, path, error))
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
    {"run", &TRestoreMarkerInfo::run},           {"server", &TRestoreMarkerInfo::server},
    {"identity", &TRestoreMarkerInfo::identity}, {"database", &TRestoreMarkerInfo::database},
    {"backup", &TRestoreMarkerInfo::backup},     {"started", &TRestoreMarkerInfo::started},
    {"changes", &TRestoreMarkerInfo::changes},   {"scratch", &TRestoreMarkerInfo::scratch},
    {"aside", &TRestoreMarkerInfo::aside},
};

// The fields of a step line of each version (with step=N).
constexpr size_t kStepFields = 20, kStepFieldsByName = 18, kStepFieldsFirst = 16;

// One reading of a marker's text (see ReadRestoreMarker): whole lines only,
// each by its key. A line this version does not know refuses the marker; a
// marker of a version before is read for its names only.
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
    void ReadPrint(const std::string &fields, const std::string &line);
    void ReadFields(const std::string &key, const std::string &fields, const std::string &line);
    void ReadStep(const std::vector<std::string> &f, const std::string &line);
    void CheckRun();
    // A marker of a version before: read for its names, never acted on.
    bool Older() const { return m_info.version == 0 || m_info.version == kJournalVersionByName; }

    TRestoreMarkerInfo m_info;
    bool m_first = true;
    bool m_pastHead = false; // a line after the head was read
    int m_line = 0;
};

TRestoreMarkerInfo TMarkerReader::Read(const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        // A line a kill cut short (the last, without its line feed) was not
        // made: the step it wrote was not begun.
        if (lf == std::string::npos)
            break;
        ++m_line;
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
    if (m_info.refused.empty() && m_info.refusedLine == 0) {
        m_info.refused = line.substr(0, 200);
        m_info.refusedLine = m_line;
    }
}

void TMarkerReader::ReadLine(const std::string &line)
{
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq),
                      value = eq == std::string::npos ? std::string() : markerUnescaped(line.substr(eq + 1));
    // The first version had no version line: read for its names only.
    if (std::exchange(m_first, false) && key == "version") {
        m_info.version = value == std::to_string(kJournalVersion)         ? kJournalVersion
                         : value == std::to_string(kJournalVersionByName) ? kJournalVersionByName
                                                                          : -1;
        if (m_info.version < 0)
            Refuse(line);
        return;
    }
    if (eq == std::string::npos)
        return Refuse(line);
    for (const auto &head : kMarkerHead)
        if (key == head.key) {
            // A head line among the steps would name another server or
            // target than the head its reader skipped by.
            if (m_pastHead && !Older())
                return Refuse(line);
            m_info.*head.field = value;
            return;
        }
    m_pastHead = true;
    if (key == "done")
        ReadDone(value, line);
    else if (key == "print")
        ReadPrint(line.substr(eq + 1), line);
    else if (key == "kept" || key == "step" || key == "made")
        ReadFields(key, line.substr(eq + 1), line);
    else if (!Older())
        Refuse(line);
}

void TMarkerReader::ReadDone(const std::string &value, const std::string &line)
{
    const size_t index = static_cast<size_t>(std::strtoull(value.c_str(), nullptr, 10));
    if (index < m_info.steps.size() && value == std::to_string(index))
        m_info.steps[index].done = true;
    else if (!Older())
        Refuse(line);
}

// A make step made, with what the server held of its object then.
void TMarkerReader::ReadPrint(const std::string &fields, const std::string &line)
{
    const auto f = markerSplit(fields, '\t');
    const size_t index = f.size() == 2 ? static_cast<size_t>(std::strtoull(f[0].c_str(), nullptr, 10)) : 0;
    if (f.size() == 2 && index < m_info.steps.size() && f[0] == std::to_string(index) &&
        m_info.steps[index].op == "make" && !Older()) {
        m_info.steps[index].print = markerUnescaped(f[1]);
        m_info.steps[index].done = true;
    } else {
        Refuse(line);
    }
}

void TMarkerReader::ReadFields(const std::string &key, const std::string &fields, const std::string &line)
{
    // Split before unescaping: a tab inside a field is escaped.
    std::vector<std::string> f;
    for (const auto &raw : markerSplit(fields, '\t'))
        f.push_back(markerUnescaped(raw));
    const size_t stepFields = m_info.version == 0                      ? kStepFieldsFirst
                              : m_info.version == kJournalVersionByName ? kStepFieldsByName
                                                                        : kStepFields;
    if (key == "kept" && m_info.version == 0 && f.size() == 10)
        m_info.kept.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], {}, {}, {}});
    else if (key == "made" && !Older() && f.size() == 2)
        m_info.made.emplace_back(f[0], f[1]);
    else if (key == "step" && f.size() == stepFields && f[0] == std::to_string(m_info.steps.size()))
        ReadStep(f, line);
    else if (!Older())
        Refuse(line);
}

void TMarkerReader::ReadStep(const std::vector<std::string> &f, const std::string &line)
{
    TJournalStep step;
    step.op = f[1];
    step.stays = f[2] == "1";
    step.object = {f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], {}, {}, markerUnjoined(f[14])};
    if (f.size() >= kStepFieldsByName) {
        step.object.follows = f[16];
        step.object.precedes = f[17];
    }
    step.forward = f[13];
    for (const auto &r : markerUnjoined(f[15]))
        if (const auto v = markerUnjoined(r); v.size() == 4)
            step.renames.push_back({v[0], v[1], v[2], v[3]});
        else
            Refuse(line);
    if (f.size() == kStepFields) {
        step.identities = markerUnjoined(f[18]);
        for (const auto &t : markerUnjoined(f[19]))
            if (const auto v = markerUnjoined(t); v.size() == 2)
                step.tables.emplace_back(v[0], v[1]);
            else
                Refuse(line);
        // Each pair of a rename has the identity of the table it moves; the
        // other steps' one field there is their object's print.
        if (step.op != "rename" && step.op != "back" && step.identities.size() == 1 && step.renames.empty())
            step.print = std::move(step.identities.front()), step.identities.clear();
        if (!step.identities.empty() && step.identities.size() != step.renames.size())
            Refuse(line);
    }
    m_info.steps.push_back(std::move(step));
}

// The run the file's name carries (restore-<run>-XXXXXX.marker) must be the
// one its lines name, and they must name only the run's own.
void TMarkerReader::CheckRun()
{
    const std::string &path = m_info.path;
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string fileRun;
    const size_t prefix = std::strlen(kMarkerPrefix), suffix = std::strlen(kMarkerSuffix);
    if (name.starts_with(kMarkerPrefix) && name.size() > prefix + 7 + suffix)
        fileRun = name.substr(prefix, name.size() - prefix - 7 - suffix);
    if (const std::string refused = JournalRefusal(m_info, fileRun); !refused.empty()) {
        m_info.version = -1;
        m_info.refused = refused;
    }
}

// Whether a marker is another server's: by the identity it holds, or one of
// the version before by its definition's text. A file that names no server
// may be any server's.
bool markerOfAnotherServer(const TRestoreMarkerInfo &info, const TServerTie &server)
{
    if (!info.identity.empty())
        return info.identity != server.identity;
    if (!info.server.empty())
        return info.server != server.definition;
    return false;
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

std::vector<TRestoreMarkerInfo> LeftRestoreMarkers(const std::function<bool(const TRestoreMarkerInfo &head)> &mayBe)
{
    std::vector<TRestoreMarkerInfo> left;
    // Only this version's head is told by its lines alone: its reader refuses
    // a head line after it, so the marker read whole names what its head does.
    const std::string version = "version=" + std::to_string(kJournalVersion) + "\n";
    auto head = [&](const std::string &lines, const std::string &path) {
        return !lines.starts_with(version) || mayBe(ReadRestoreMarker(lines, path));
    };
    ReadLeftMarkers(
        kMarkerPrefix, kMarkerSuffix,
        [&](const std::string &text, const std::string &path, int readError) {
            left.push_back(ReadRestoreMarker(text, path, readError));
            return false;
        },
        [&](const std::string &path, TMarkerFileProblem problem, const std::string &text) {
            // Read for what it can be tied to, never acted on.
            TRestoreMarkerInfo info = text.empty() ? TRestoreMarkerInfo() : ReadRestoreMarker(text, path);
            info.path = path;
            info.version = -1;
            info.problem = problem;
            left.push_back(std::move(info));
        },
        mayBe ? std::function<bool(const std::string &, const std::string &)>(head) : nullptr);
    return left;
}

bool MarkerMayBeOfServer(const TRestoreMarkerInfo &marker, const TServerTie &server)
{
    return !markerOfAnotherServer(marker, server);
}

bool MarkerMayBeOf(const TRestoreMarkerInfo &marker, const TServerTie &server, const std::string &database)
{
    const bool namesServer = !marker.identity.empty() || !marker.server.empty();
    const bool namesDatabase = !marker.database.empty();
    if (!namesServer && !namesDatabase)
        return false;
    return !(namesServer && markerOfAnotherServer(marker, server)) && !(namesDatabase && marker.database != database);
}

} // namespace vnt::mybackup
