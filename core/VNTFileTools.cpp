/*
 * Copies files, scans and deletes folders, keeps private temporary folders, searches text in
 * streams and starts other programs. ScanDir, ScanTree, ClearTreeEx and FindFilePath get entries
 * from ListDir, whose attributes come from lstat, so recursion doesn't descend through links.
 * Temporary folders carry a locked marker file; a later run that can take the lock knows the owner
 * has ended and removes the folder with DelTree. Two mutexes guard the shared message handler and
 * the private folder's path. Copying and creating files can raise EInOutError, so a false result
 * isn't the only failure to handle.
 */
#include "core/VNTFileTools.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTQtText.h"
#include "core/VNTReplaceFile.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vnt {

namespace {

// Guards g_msgHandler, which SetFileMessageHandler may replace while another thread is in Message.
std::mutex g_msgMutex;
TFileMessageHandler g_msgHandler;

// Without a handler the answer is false, which CopyFileEx takes as a no to overwriting.
bool Message(TFileMessage kind, const std::string &text)
{
    // Copied under the lock and called after its release, so a handler may itself call
    // SetFileMessageHandler without blocking on the mutex.
    TFileMessageHandler h;
    {
        std::lock_guard g(g_msgMutex);
        h = g_msgHandler;
    }
    return h ? h(kind, text) : false;
}

// A format with a single %s ignores b, and one without any comes back unchanged.
std::string Fmt(std::string f, const std::string &a, const std::string &b = {})
{
    auto p = f.find("%s");
    if (p != std::string::npos) {
        f.replace(p, 2, a);
        // The search goes on behind the inserted text, so a file name that itself contains %s is
        // left alone.
        p = f.find("%s", p + a.size());
        if (p != std::string::npos)
            f.replace(p, 2, b);
    }
    return f;
}

// Removes one trailing slash but leaves "/" whole. This matters before lstat: with a slash at the
// end, the system would resolve a link to the folder it points to.
std::string StripSep(std::string s)
{
    if (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Attribute bits of an entry, from lstat so a link is never taken for its target.
int AttrOf(const std::string &path, const std::string &name)
{
    struct stat st;
    // An entry that vanished since it was listed gets 0 and so passes as a plain visible file.
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    int a = 0;
    // Links share faArchive with regular files, so code that tests faDirectory handles the link
    // itself and doesn't enter it.
    if (S_ISDIR(st.st_mode))
        a |= faDirectory;
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        a |= faArchive;
    else
        a |= faSysFile;
    if (!(st.st_mode & S_IWUSR))
        a |= faReadOnly;
    if (name.size() > 1 && name[0] == '.' && name != "..")
        a |= faHidden;
    return a;
}

// Refuses an entry that has a special attribute the mask doesn't name; read-only and archive don't
// matter. Against the mask faDirectory (0x10), a hidden file (0x22) leaves 0x02 and is refused,
// while a plain file (0x20) leaves 0 and is taken, although the mask names only folders.
bool Selected(int attr, int mask)
{
    return (attr & (faHidden | faSysFile | faVolumeID | faDirectory) & ~mask) == 0;
}

void SplitMask(const std::string &mask, std::string &dir, std::string &pattern)
{
    const auto p = mask.rfind('/');
    if (p == std::string::npos) {
        dir = ".";
        pattern = mask;
    } else {
        dir = p == 0 ? "/" : mask.substr(0, p);
        pattern = mask.substr(p + 1);
    }
    // fnmatch wants a real dot for "*.*" and would miss names without one. An empty pattern, from
    // a mask ending in a slash, means everything too.
    if (pattern == "*.*" || pattern.empty())
        pattern = "*";
}

// A listed name without its folder, and its attribute bits.
struct Entry {
    std::string name;
    int attr;
};

// Lists the folder without following a link in its place. Returns whether the
// listing ran and at least one entry (the folder's own "." too) was selected.
bool ListDir(const std::string &dir, const std::string &pattern, int mask, std::vector<Entry> &out)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success the stream owns fd and closedir closes it; only the failure path closes it by
    // hand.
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool matched = false;
    const std::string base = dir == "/" ? dir : dir + "/";
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0)
            continue;
        const bool dot = name == "." || name == "..";
        // "." and ".." count as folders without a lookup, so with the pattern "*" and faDirectory
        // in the mask even an empty folder reports a match.
        const int attr = dot ? faDirectory : AttrOf(base + name, name);
        if (!Selected(attr, mask))
            continue;
        matched = true;
        if (!dot)
            out.push_back({name, attr});
    }
    ::closedir(d);
    return matched;
}

} // namespace

// The handler serves the whole process; setting an empty one brings back the default answer,
// false.
void SetFileMessageHandler(TFileMessageHandler handler)
{
    std::lock_guard g(g_msgMutex);
    g_msgHandler = std::move(handler);
}

namespace {

// Copies `size` bytes from the current offsets of `in` to `out`: in the kernel with
// copy_file_range where the file systems allow it, else through a large buffer.
// With a progress callback the blocks are 4,096 bytes, or a hundredth of the file
// when that is more; false when the callback stopped the copy. I/O errors raise.
bool CopyBytes(int in, int out, int64_t size, const std::string &source, const TCopyProgress &callback)
{
    constexpr int64_t LargeBlock = int64_t(1) << 30, BufferSize = int64_t(1) << 20;
    // A hundredth is rounded up to a multiple of 4,096: for 1,000,000 bytes, 10,000 becomes 3 *
    // 4096 = 12,288, which makes about 82 callback calls.
    const int64_t block = callback ? std::max<int64_t>(4096, (size / 100 + 4095) / 4096 * 4096) : LargeBlock;
    // Reads errno when it is called, so it must directly follow the failed call.
    auto ioError = [&] { return EInOutError(FillTexts(ProgramText(69300), {source, std::strerror(errno)})); };
    bool inKernel = true;
    std::unique_ptr<char[]> buffer;
    int64_t copied = 0;
    // The size is fixed before the copy begins: bytes appended later aren't copied, and a source
    // that ends early raises.
    while (copied < size) {
        const int64_t want = std::min(block, size - copied);
        int64_t n = 0;
        if (inKernel) {
            const ssize_t k = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(want), 0);
            if (k < 0 && errno == EINTR)
                continue;
            if (k < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                inKernel = false; // nothing was copied by the failed call: go on by hand
                continue;
            }
            if (k <= 0)
                throw k < 0 ? ioError() : EInOutError(FillTexts(ProgramText(69300), {source, "file shrank"}));
            n = k;
        } else {
            // Made only once the kernel copy has been refused, and then reused for the later
            // blocks.
            if (!buffer)
                buffer = std::make_unique<char[]>(std::size_t(BufferSize));
            for (int64_t left = std::min(want, BufferSize); left > 0;) {
                const ssize_t r = ::read(in, buffer.get(), std::size_t(left));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    throw r < 0 ? ioError() : EInOutError(FillTexts(ProgramText(69300), {source, "file shrank"}));
                // write may take fewer bytes than offered, so the rest is offered again until
                // everything read is out.
                for (ssize_t done = 0; done < r;) {
                    const ssize_t w = ::write(out, buffer.get() + done, std::size_t(r - done));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        throw ioError();
                    done += w;
                }
                n += r;
                // Ends the inner loop after one successful read; after a short read the outer loop
                // asks for the remainder.
                left = 0;
            }
        }
        copied += n;
        // size is above 0 here, since the loop wouldn't have run otherwise. A true answer stops
        // the copy even at 100 percent, and the target is then not replaced.
        if (callback && callback(source, int(std::lround(100.0 * double(copied) / double(size)))))
            return false;
    }
    return true;
}

} // namespace

// Returns true for a finished copy, but also for a declined overwrite and a stop by the callback;
// false means the copy couldn't start. Errors while bytes move or while the target is replaced
// raise EInOutError.
bool CopyFileEx(const std::string &source, const std::string &target, bool overwrite, TCopyProgress callback)
{
    const QFileInfo src(Q(source));
    if (!src.exists() || src.isDir()) {
        Message(TFileMessage::Error, Fmt(ProgramText(69301), source));
        return false;
    }
    const int64_t size = src.size();
    const QFileInfo dst(Q(target));
    const QStorageInfo storage(dst.absolutePath());
    // The whole source must fit beside an existing target, which stays until the new file is
    // complete. A negative, unknown amount of free space doesn't block the copy.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < size) {
        Message(TFileMessage::Error, Fmt(ProgramText(69302), target,
                                         storage.rootPath().toStdString()));
        return false;
    }
    // exists() follows links and is false for one whose target is gone, so isSymLink is asked as
    // well.
    if (dst.exists() || dst.isSymLink()) {
        if (!overwrite && !Message(TFileMessage::ConfirmOverwrite,
                                   Fmt(ProgramText(69303), target)))
            return true;
        // A link is replaced, never written through.
        if (dst.isSymLink() && !QFile::remove(Q(target)))
            return false;
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // Closes the source on every way out, also when CopyBytes throws.
    struct InCloser {
        int fd;
        ~InCloser() { ::close(fd); }
    } inCloser{in};
    struct stat srcStat;
    if (::fstat(in, &srcStat) != 0)
        return false;
    // The copy goes to a temporary file beside the target and replaces it only when
    // complete: a stopped or failed copy leaves an existing target as it was.
    TReplaceFile out;
    if (!out.Open(target))
        return false;
    // Size and time come from the open descriptor, not from the earlier path lookup, so they
    // belong to the very file being read.
    const int64_t total = int64_t(srcStat.st_size);
    if (!CopyBytes(in, out.Fd(), total, source, callback)) {
        out.Cancel();
        return true; // the callback stopped the copy
    }
    // The target carries the source's last-write time.
    const timespec times[2] = {{0, UTIME_OMIT}, srcStat.st_mtim};
    ::futimens(out.Fd(), times);
    if (!out.Commit())
        throw EInOutError(FillTexts(ProgramText(69300), {source, out.ErrorText()}));
    return true;
}

bool CopyFile(const std::string &source, const std::string &target, bool overwrite)
{
    return CopyFileEx(source, target, overwrite, nullptr);
}

// Without overwrite an existing file stays as it is and the result is false; a file that can't be
// created raises instead.
bool String2File(const std::string &text, const std::string &fileName, bool overwrite)
{
    QFile f(Q(fileName));
    if (f.exists()) {
        if (!overwrite)
            return false;
        f.remove();
    }
    // NewOnly makes the open fail when the file is still there, for example because remove failed,
    // so no old file is written into.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EInOutError(FillText(ProgramText(69304), fileName));
    return f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// 0 stands for an empty file as well as for one that can't be opened.
int64_t GetFileSize(const std::string &fileName)
{
    QFile f(Q(fileName));
    return f.open(QIODevice::ReadOnly) ? f.size() : 0;
}

TDateTime GetFileDate(const std::string &fileName)
{
    const QFileInfo fi(Q(fileName));
    if (!fi.exists())
        return -1;
    const QDateTime t = fi.lastModified();
    return t.isValid() ? DateTimeFromQt(t) : -1;
}

// A missing file dates as -1 and so counts as older than one dated 0 or later; equal dates or two
// missing files give false.
bool IsFileOlder(const std::string &a, const std::string &b)
{
    return GetFileDate(a) < GetFileDate(b);
}

// The file and the folder that holds it must both belong to this user or root, with no write
// permission for group or others. The folder is checked first; why receives the first failure and
// stays unchanged on success.
bool IsTrustedFile(const std::string &path, std::string *why)
{
    auto check = [why](const std::string &p, const char *what) {
        // stat follows links, so owner and mode are those of the file behind a link.
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) {
            if (why)
                *why = std::string(what) + " " + p + ": " + std::strerror(errno);
            return false;
        }
        if (st.st_uid != ::geteuid() && st.st_uid != 0) {
            if (why)
                *why = std::string(what) + " " + p + " belongs to another user";
            return false;
        }
        // A sticky folder still lets others add files beside ours, so it counts too.
        if (st.st_mode & (S_IWGRP | S_IWOTH)) {
            if (why)
                *why = std::string(what) + " " + p + " may be written by others";
            return false;
        }
        return true;
    };
    const QFileInfo info(QString::fromStdString(path));
    return check(info.absolutePath().toStdString(), "folder") && check(path, "file");
}

// A link to a folder counts as a folder here, unlike in the scans that use lstat.
bool IstVerzeichnis(const std::string &path)
{
    return !path.empty() && QFileInfo(Q(StripSep(path))).isDir();
}

namespace {
std::mutex g_tempMutex;
std::string g_tempDir;
// Kept apart from g_tempDir so that a folder given to SetPrivateTempDir isn't deleted at exit.
std::string g_ownTempDir; // made by this process, removed at its end

void RemoveOwnTempDir()
{
    if (!g_ownTempDir.empty())
        DelTree(g_ownTempDir);
}

constexpr const char *kInUseFile = ".in-use";
} // namespace

// Returns the descriptor that holds the lock. Closing it ends the mark, so it must stay open as
// long as the folder is in use; -1 means the marker couldn't be opened or another holder has the
// lock.
int MarkTempDirInUse(const std::string &folder)
{
    const std::string file = StripSep(folder) + "/" + kInUseFile;
    // Not inherited by child processes, which may outlive this one.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns how many folders were removed. Only real folders of this user are considered, not links,
// and the name must go on after the prefix.
int RemoveEndedRunsTempDirs(const std::string &base, const std::vector<std::string> &prefixes)
{
    DIR *dir = ::opendir(StripSep(base).c_str());
    if (!dir)
        return 0;
    // A folder is made first and marked second, so one without a marker may belong to a run that
    // is just starting. It must be unchanged for a day before it goes.
    const time_t dayAgo = ::time(nullptr) - 24 * 60 * 60;
    int removed = 0;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (std::none_of(prefixes.begin(), prefixes.end(),
                         [&](const std::string &p) { return name.size() > p.size() && name.starts_with(p); }))
            continue;
        const std::string path = StripSep(base) + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        bool ended = false;
        const int fd = ::open((path + "/" + kInUseFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            // A live run holds the lock; taking it means the run has ended.
            ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
        } else {
            // Only a missing marker counts; another open error, such as denied access, leaves the
            // folder alone.
            ended = errno == ENOENT && st.st_mtime < dayAgo;
        }
        if (ended && DelTree(path))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

// m_path is also set when Make failed at the mark, so that folder is removed here too.
TRunFolder::~TRunFolder()
{
    if (m_mark >= 0)
        ::close(m_mark);
    if (!m_path.empty())
        DelTree(m_path);
}

// Once an object has made a folder, further calls return false. The prefix also picks the old
// folders to delete, and an empty one would match every name in the base folder, so it is refused.
bool TRunFolder::Make(const std::string &folder, const std::string &prefix)
{
    if (!m_path.empty() || prefix.empty() || prefix.find('/') != std::string::npos)
        return false;
    const std::string base = StripSep(folder);
    RemoveEndedRunsTempDirs(base, {prefix});
    // mkdtemp writes the chosen characters over the six X, so tpl names the real folder
    // afterwards.
    std::string tpl = base + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(tpl.data()))
        return false;
    m_path = tpl + "/";
    m_mark = MarkTempDirInUse(tpl);
    return m_mark >= 0;
}

// Made on the first call and reused afterwards. An empty result means it couldn't be created, and
// the next call tries again.
std::string PrivateTempDir()
{
    std::lock_guard g(g_tempMutex);
    if (g_tempDir.empty()) {
        std::string tpl = QDir::tempPath().toStdString() + "/vantrel-XXXXXX";
        if (::mkdtemp(tpl.data())) {
            g_tempDir = tpl;
            MarkTempDirInUse(tpl); // held for the process's life
            if (g_ownTempDir.empty()) {
                g_ownTempDir = tpl;
                std::atexit(RemoveOwnTempDir);
            }
        }
    }
    return g_tempDir;
}

// The folder is neither created nor marked here, so the caller has to see to both.
void SetPrivateTempDir(const std::string &folder)
{
    std::lock_guard g(g_tempMutex);
    g_tempDir = StripSep(folder);
}

// mkstemp picks an unused name that starts with prefix. With keep false the file is removed again
// and only its name returned; an empty string means failure.
std::string TempFileName(const std::string &prefix, bool keep, const std::string &folder)
{
    const std::string dir = folder.empty() ? PrivateTempDir() : StripSep(folder);
    if (dir.empty())
        return {};
    std::string tpl = dir + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(tpl.data());
    if (fd < 0)
        return {};
    ::close(fd);
    if (!keep)
        ::unlink(tpl.c_str());
    return tpl;
}

// The name must be a single path part, so the result lies directly under the private folder. Two
// calls with the same name share one folder.
std::string TempDirName(const std::string &name)
{
    const std::string base = PrivateTempDir();
    if (base.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return {};
    const std::string dir = base + "/" + name;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // mkdir reports EEXIST for a file or a link too, so the kind is checked without following a
    // link.
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return dir;
}

// Tries the program's folder, the current folder and then PATH in order; the first hit wins. Only
// with searchDrives does it walk the mounted volumes, which can take long. path is empty when the
// result is false.
bool FindFilePath(const std::string &fileName, std::string &path, bool searchDrives)
{
    path.clear();
    if (fileName.empty())
        return false;
    QStringList dirs;
    if (QCoreApplication::instance())
        dirs << QCoreApplication::applicationDirPath();
    dirs << QDir::currentPath();
    dirs << qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts);
    for (const QString &d : dirs) {
        const QFileInfo fi(QDir(d), Q(fileName));
        if (fi.isFile()) {
            path = fi.absoluteFilePath().toStdString();
            return true;
        }
    }
    if (!searchDrives)
        return false;
    TStringList drives;
    GetDrives(drives);
    for (int i = 0; i < drives.Count(); ++i) {
        TStringList tree;
        // This mask leaves out hidden folders but still brings in plain files. Folders alone end
        // in a slash, which the test in the loop relies on.
        ScanTree(drives[i] + "*", faDirectory, tree);
        for (int j = 0; j < tree.Count(); ++j) {
            const std::string &folder = tree[j];
            if (folder.empty() || folder.back() != '/')
                continue;
            std::vector<Entry> entries;
            ListDir(StripSep(folder), "*", faAnyFile, entries);
            for (const auto &e : entries)
                if (e.name == fileName && !(e.attr & faDirectory)) {
                    path = folder + e.name;
                    return true;
                }
        }
    }
    return false;
}

bool GetDrives(TStringList &list)
{
    try {
        list.Clear();
        static const char *skip[] = {"proc",     "sysfs",  "devtmpfs", "devpts", "cgroup",  "cgroup2",
                                     "mqueue",   "debugfs", "tracefs", "pstore", "bpf",     "autofs",
                                     "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "nsfs", "securityfs"};
        std::vector<std::pair<std::string, int>> found;
        for (const QStorageInfo &s : QStorageInfo::mountedVolumes()) {
            if (!s.isValid() || !s.isReady())
                continue;
            const std::string fs = s.fileSystemType().toStdString();
            if (std::find(std::begin(skip), std::end(skip), fs) != std::end(skip))
                continue;
            // Stored as the entry's object: 4 for network, 5 for optical and 6 for memory file
            // systems, 3 for the rest.
            int kind = 3;
            if (fs == "nfs" || fs == "nfs4" || fs == "cifs" || fs == "smb3" || fs.rfind("fuse.sshfs", 0) == 0)
                kind = 4;
            else if (fs == "iso9660" || fs == "udf")
                kind = 5;
            else if (fs == "tmpfs" || fs == "ramfs")
                kind = 6;
            std::string root = s.rootPath().toStdString();
            // FindFilePath appends "*" straight to the root, so the slash must be there.
            if (root.empty() || root.back() != '/')
                root += '/';
            found.emplace_back(root, kind);
        }
        // unique only drops neighbours, so equal roots must lie side by side. Sorting also puts
        // the lower kind first: of one root found as 6 and 3, the 3 stays.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end(),
                                [](const auto &a, const auto &b) { return a.first == b.first; }),
                    found.end());
        for (const auto &[root, kind] : found)
            list.Add(root, kind);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// strchr also finds the closing zero of its string, so a zero byte has to be ruled out separately.
bool IsWordDelimiter(char c)
{
    return std::strchr(" !\",.;?|", c) != nullptr && c != '\0';
}

// Returns the offset of the first match, or -1. end limits where a match may start, not where it
// stops; it is inclusive and cut to the stream's size. The stream's position is the same
// afterwards.
int64_t Search(QIODevice &s, const std::string &text, int64_t start, int64_t end, bool matchCase, bool word)
{
    if (text.empty() || start < 0)
        return -1;
    const int64_t size = s.size();
    end = std::min(end, size);
    if (start > end)
        return -1;
    const qint64 saved = s.pos();
    const int64_t len = int64_t(text.size());
    std::string needle = text;
    if (!matchCase)
        for (char &c : needle)
            c = UpCaseA(c);
    constexpr int64_t kWindow = 32768;
    int64_t result = -1;
    // With start 0 and a 5-byte text, the first read takes 32,774 bytes and tests offsets 0 to
    // 32,767, so a match at 32,766 lies wholly in the buffer. The next window tests from 32,768 on
    // and reads from 32,767.
    for (int64_t pos = start; pos <= end && result < 0; pos += kWindow) {
        // One byte before the window for the word test, the tail of a match that
        // straddles into the next window and one byte after it.
        const int64_t from = pos > start ? pos - 1 : pos;
        if (!s.seek(from))
            break;
        const QByteArray buf = s.read((pos - from) + kWindow + len + 1);
        const int64_t count = std::min(kWindow, end - pos + 1);
        for (int64_t k = 0; k < count; ++k) {
            const int64_t off = (pos - from) + k;
            if (off + len > buf.size())
                break;
            bool hit = true;
            for (int64_t i = 0; i < len && hit; ++i) {
                char c = buf[qsizetype(off + i)];
                if (!matchCase)
                    c = UpCaseA(c);
                hit = c == needle[std::size_t(i)];
            }
            if (hit && word) {
                // A match that ends the stream counts as a whole word.
                const bool afterOk = off + len >= buf.size() || IsWordDelimiter(buf[qsizetype(off + len)]);
                // A match at start counts as beginning a word, whatever stands before it. In later
                // windows the extra byte read in front keeps off - 1 at 0 or above.
                const bool beforeOk = pos + k == start || IsWordDelimiter(buf[qsizetype(off - 1)]);
                hit = afterOk && beforeOk;
            }
            if (hit) {
                result = pos + k;
                break;
            }
        }
    }
    s.seek(saved);
    return result;
}

} // namespace

// The four StreamPos functions differ only in the flags they give Search: whether case must match
// and whether the hit must be a whole word.
int64_t StreamPos(QIODevice &stream, const std::string &text, int64_t start, int64_t end)
{
    return Search(stream, text, start, end, false, false);
}

int64_t StreamPosMatch(QIODevice &stream, const std::string &text, int64_t start, int64_t end)
{
    return Search(stream, text, start, end, true, false);
}

int64_t StreamPosWord(QIODevice &stream, const std::string &text, int64_t start, int64_t end)
{
    return Search(stream, text, start, end, false, true);
}

int64_t StreamPosMatchWord(QIODevice &stream, const std::string &text, int64_t start, int64_t end)
{
    return Search(stream, text, start, end, true, true);
}

// Replaces the list's content. The result may be true with an empty list, because ListDir counts
// the folder's own "." as a match.
bool ScanDir(const std::string &mask, int attributes, TStringList &list)
{
    list.Clear();
    std::string dir, pattern;
    SplitMask(mask, dir, pattern);
    std::vector<Entry> entries;
    const bool matched = ListDir(dir, pattern, attributes, entries);
    for (const auto &e : entries)
        list.Add(e.name, e.attr);
    return matched;
}

bool ScanTree(const std::string &mask, int attributes, TStringList &list)
{
    std::string dir, pattern;
    SplitMask(mask, dir, pattern);
    const std::string base = dir == "/" ? dir : dir + "/";
    std::vector<Entry> entries;
    // Opened only to tell a folder that can't be opened, which adds nothing, from one without
    // matches, whose own path is still added.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    const bool matched = ListDir(dir, pattern, attributes, entries);
    for (const auto &e : entries) {
        const std::string full = base + e.name;
        if (e.attr & faDirectory) {
            TStringList sub;
            // The pattern applies to folder names on each level too, and a subfolder whose scan
            // returns false adds nothing.
            if (ScanTree(full + "/" + pattern, attributes, sub))
                for (int i = 0; i < sub.Count(); ++i)
                    list.Add(sub[i], sub.Objects(i));
        } else {
            list.Add(full, e.attr);
        }
    }
    list.Add(base, faDirectory);
    return matched;
}

// Empties the folder but leaves the folder itself. keep protects a direct child only and is
// compared as text, so it must be spelled as folder, slash and name; deeper levels get no keep. A
// missing folder is a success here but a failure in DelTreeEx.
bool ClearTreeEx(const std::string &folder, bool stop, TDeleteCallback callback, const std::string &keep)
{
    const std::string f = StripSep(folder);
    struct stat st;
    if (::lstat(f.c_str(), &st) != 0)
        return true; // nothing there
    if (!S_ISDIR(st.st_mode))
        return false; // a link or a file: never emptied through
    std::vector<Entry> entries;
    // The listing is closed before the first deletion, so a deep tree doesn't hold one open
    // descriptor per level.
    ListDir(f, "*", faAnyFile, entries);
    const std::string keepPath = StripSep(keep);
    bool result = true;
    for (const auto &e : entries) {
        const std::string full = f + "/" + e.name;
        if (!keep.empty() && full == keepPath)
            continue;
        bool ok;
        if (e.attr & faDirectory)
            ok = DelTreeEx(full, stop, callback);
        else
            ok = (!callback || callback(full)) && ::unlink(full.c_str()) == 0;
        if (!ok) {
            result = false;
            if (stop)
                break;
        }
    }
    return result;
}

// A plain file gives false and stays, since ClearTreeEx refuses anything but a folder.
bool DelTreeEx(const std::string &folder, bool stop, TDeleteCallback callback)
{
    const std::string f = StripSep(folder);
    struct stat st;
    if (::lstat(f.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlink(f.c_str()) == 0; // the link goes, its target stays
    if (!ClearTreeEx(f, stop, callback, {}))
        return false;
    // rmdir takes only an empty folder, so everything inside must have gone first.
    return ::rmdir(f.c_str()) == 0;
}

// Goes on past failures without asking, so after false the tree may be partly gone.
bool DelTree(const std::string &folder)
{
    return DelTreeEx(folder, false, nullptr);
}

// A number without a case gives an empty string. 0 and 16 share a location, as do 26 and 28.
std::string SpecialPath(int folder)
{
    QStandardPaths::StandardLocation loc;
    switch (folder) {
    case 0:  // desktop
    case 16: // desktop folder
        loc = QStandardPaths::DesktopLocation;
        break;
    case 5: // documents
        loc = QStandardPaths::DocumentsLocation;
        break;
    case 13:
        loc = QStandardPaths::MusicLocation;
        break;
    case 14:
        loc = QStandardPaths::MoviesLocation;
        break;
    case 20:
        loc = QStandardPaths::FontsLocation;
        break;
    case 26: // application data
    case 28: // local application data
        loc = QStandardPaths::GenericDataLocation;
        break;
    case 32: // internet cache
        loc = QStandardPaths::GenericCacheLocation;
        break;
    case 39:
        loc = QStandardPaths::PicturesLocation;
        break;
    case 40: // profile
        loc = QStandardPaths::HomeLocation;
        break;
    default:
        return {};
    }
    return QStandardPaths::writableLocation(loc).toStdString();
}

// True means that the program was started, not that it has finished or succeeded.
bool RunProcess(const std::string &program, uint16_t, const std::vector<std::string> &params)
{
    if (program.empty())
        return false;
    // argv points into args, so args must not change afterwards. Both are built before the fork
    // because a child of a process with several threads must not allocate memory before exec.
    std::vector<std::string> args{program};
    args.insert(args.end(), params.begin(), params.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Reports a failed start. A successful exec closes the write end through O_CLOEXEC and the
    // parent reads end of file; a failed one sends errno. The parent closes its own write end
    // first, or the read would never end.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    // Both forked processes leave with _exit, which skips exit handlers; RemoveOwnTempDir would
    // otherwise delete the parent's private folder.
    if (child == 0) {
        // Detached grandchild: no zombie, no inherited descriptors.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            // The program never started: say so instead of ending as if it had.
            const int err = errno;
            [[maybe_unused]] auto w = ::write(status[1], &err, sizeof err);
            ::_exit(127);
        }
        if (grandchild > 0)
            ::_exit(0);
#ifdef SYS_close_range
        // Marks the descriptors instead of closing them, since status[1] is still needed to report
        // a failed exec. If the call isn't available, descriptors 3 to 1023 are marked one by one.
        if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
            for (int fd = 3; fd < 1024; ++fd)
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::execvp(argv[0], argv.data());
        const int err = errno;
        [[maybe_unused]] auto w = ::write(status[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(status[1]);
    int wst = 0;
    while (::waitpid(child, &wst, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do
        n = ::read(status[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    // A child killed by a signal could leave the pipe empty too, so its exit status has to agree.
    return n == 0 && WIFEXITED(wst) && WEXITSTATUS(wst) == 0;
}

// Event handlers run inside this call, so the caller must cope with being entered again.
void HandleMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Gives "--" when the name can't be read or is empty, and cuts longer names to 15 characters:
// "workstation-berlin" becomes "workstation-ber".
std::string LocalComputerName()
{
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || !buf[0])
        return "--";
    std::string s = buf;
    return s.substr(0, 15);
}

// The result is an index into Win32TypeNames, so both must change together. The checks run from
// newer to older systems and rely on that order; an unreadable version or a major number up to 3
// gives 0.
int Win32TypeFor(const TSystemVersion &v)
{
    if (!v.readable)
        return 0;
    if (v.nt && v.major > 5)
        return 9; // "Windows Vista" and every later system
    if (v.major > 4) {
        if (v.minor == 0)
            return 6;
        return v.servicePack >= 2 ? 10 : 8;
    }
    if (v.major <= 3)
        return 0;
    if (v.nt)
        return 1;
    // Only the low 16 bits count: 0x040A08AE becomes 2222, which with version 4.10 gives 5,
    // "Windows 98 SE".
    const int build = v.build & 0xFFFF;
    if (v.minor < 10)
        return build < 1000 ? 2 : 3;
    if (v.minor < 90)
        return build < 2222 ? 4 : 5;
    return 7;
}

// Asks nothing of the system: the fixed version 10.0 takes the first NT branch and gives 9.
int GetWin32Type()
{
    return Win32TypeFor({.readable = true, .nt = true, .major = 10, .minor = 0, .build = 0, .servicePack = 0});
}

// The order is fixed by the numbers Win32TypeFor returns, so a new name may only go at the end.
const std::vector<std::string> &Win32TypeNames()
{
    static const std::vector<std::string> names = {
        "WIN32s",     "WinNT 4.0",    "Windows 95", "Windows 95 OSR 2", "Windows 98",    "Windows 98 SE",
        "Windows 2000", "Windows Me", "Windows XP", "Windows Vista",    "Windows XP SP2"};
    return names;
}

} // namespace vnt
