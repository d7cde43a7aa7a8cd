/*
 * Keeps a list of mounted volumes and a current folder, and runs file operations relative to that
 * folder. The volumes come from a mount source, read at construction and again when a poll sees
 * different mount points. Changing the volume or folder only updates the state and raises
 * OnPathChange; reading the folder is a separate call to ListDirectory(). Most operations report
 * failure through one shared last-error code, which SetCurDrive() also reads to decide whether a
 * switch worked.
 */
#include "ui/VNTDirList.h"

#include "ui/VNTFileListBox.h"
#include "ui/VNTUiTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTimer>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace vnt {

namespace {

// The match is exact and tmpfs is not listed, so a tmpfs mount passes and is later typed as a RAM
// disk. An overlay root is skipped; if no other volume remains, Mounts() supplies a plain "/"
// entry.
bool pseudoFileSystem(const QByteArray &type)
{
    static const char *skip[] = {"proc", "sysfs", "devpts", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs",
                                 "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs",
                                 "binfmt_misc", "nsfs", "devtmpfs", "efivarfs", "rpc_pipefs", "overlay", "squashfs"};
    for (const char *s : skip)
        if (type == s) return true;
    return false;
}

// The file system type is tested before the mount point, so an NFS share under /mnt/ is dtRemote,
// not dtRemovable. The prefixes end in a slash: a disk mounted at /mnt itself counts as dtFixed.
int driveTypeOf(const QStorageInfo &s)
{
    const QByteArray t = s.fileSystemType();
    if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t.startsWith("fuse.sshfs")) return dtRemote;
    if (t == "iso9660" || t == "udf") return dtCDRom;
    if (t == "tmpfs" || t == "ramfs") return dtRamDisk;
    const QString root = s.rootPath();
    if (root.startsWith("/media/") || root.startsWith("/run/media/") || root.startsWith("/mnt/")) return dtRemovable;
    return dtFixed;
}

class TSystemMounts : public IVNTMountSource {
public:
    std::vector<TDriveEntry> Mounts() override
    {
        std::vector<TDriveEntry> out;
        for (const QStorageInfo &s : QStorageInfo::mountedVolumes()) {
            if (!s.isValid() || pseudoFileSystem(s.fileSystemType())) continue;
            // Bind mounts of single files are no volumes.
            if (!QFileInfo(s.rootPath()).isDir()) continue;
            if (s.rootPath() != "/" && (s.rootPath().startsWith("/proc") || s.rootPath().startsWith("/sys")
                                        || s.rootPath().startsWith("/dev") || s.rootPath().startsWith("/run/")))
                continue;
            TDriveEntry e;
            e.Root = s.rootPath();
            e.DriveType = driveTypeOf(s);
            e.VolumeName = s.name().isEmpty() ? s.displayName() : s.name();
            // Cut to nine characters: "fuse.sshfs" becomes "fuse.sshf".
            e.FileSystemName = QString::fromLatin1(s.fileSystemType()).left(9);
            e.MaxComponentLength = 255;
            e.FileSystemFlags = s.isReadOnly() ? 1u : 0u;
            out.push_back(e);
        }
        if (out.empty()) {
            TDriveEntry root;
            root.Root = "/";
            out.push_back(root);
        }
        return out;
    }
};

// The size test keeps "/" itself, while "/home//" becomes "/home". Paths are compared as plain
// strings in this class, so one folder must not appear in two spellings.
QString withoutTrailingSeparator(const QString &p)
{
    QString s = p;
    while (s.size() > 1 && s.endsWith('/')) s.chop(1);
    return s;
}

} // namespace

std::unique_ptr<IVNTMountSource> SystemMountSource()
{
    return std::make_unique<TSystemMounts>();
}

TVNTDirList::TVNTDirList(QObject *owner, std::unique_ptr<IVNTMountSource> source, int pollMs)
    : QObject(owner), m_source(source ? std::move(source) : SystemMountSource())
{
    // Must come first: the remembered folders and DriveOf() below both need the volume list. No
    // handler can be set yet, so this read raises no event.
    GetDrives();
    for (const auto &d : m_drives) m_paths.emplace_back(d.Root, d.Root);
    const QString cwd = withoutTrailingSeparator(QDir::currentPath());
    m_path = cwd;
    m_drive = DriveOf(cwd);
    // Every volume starts with its own root as remembered folder; the one holding the working
    // directory gets that directory instead.
    for (auto &p : m_paths)
        if (p.first == m_drive) p.second = cwd;
    if (pollMs > 0) {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, &TVNTDirList::PollMounts);
        m_poll->start(pollMs);
    }
}

TVNTDirList::~TVNTDirList() = default;

void TVNTDirList::GetDrives()
{
    // Filled apart from m_drives, so a source that throws leaves the list and its key matching
    // each other.
    std::vector<TDriveEntry> fresh;
    try {
        fresh = m_source->Mounts();
    } catch (...) {
        return; // the old list stays, no event
    }
    // Gives m_mountKey the same order as the sorted list that PollMounts() compares with it.
    std::sort(fresh.begin(), fresh.end(), [](const TDriveEntry &a, const TDriveEntry &b) { return a.Root < b.Root; });
    m_drives = std::move(fresh);
    m_mountKey.clear();
    for (const auto &d : m_drives) m_mountKey << d.Root;
    if (OnDrivesChange) OnDrivesChange();
}

// Only mount points are compared, so a changed label alone raises no event. On a difference
// GetDrives() reads the source again; if that read throws, the old key stays and the next poll
// tries again.
void TVNTDirList::PollMounts()
{
    QStringList now;
    try {
        for (const auto &d : m_source->Mounts()) now << d.Root;
    } catch (...) {
        return;
    }
    now.sort();
    if (now != m_mountKey) GetDrives();
}

const TDriveEntry *TVNTDirList::GetDriveEntry(int index) const
{
    if (index < 0 || index >= GetDriveCount()) return nullptr;
    // The pointer is valid only until the next GetDrives(), which replaces the whole vector.
    return &m_drives[static_cast<size_t>(index)];
}

QString TVNTDirList::DriveOf(const QString &path) const
{
    QString best = "/";
    for (const auto &d : m_drives) {
        const QString root = d.Root;
        // The added slash stops partial names from matching: "/media/stick2/a" is not inside
        // "/media/stick". Without a longer match the answer stays "/".
        const bool inside = path == root || path.startsWith(root.endsWith('/') ? root : root + "/");
        if (inside && root.size() > best.size()) best = root;
    }
    return best;
}

QString TVNTDirList::RememberedPath(const QString &drive) const
{
    for (const auto &p : m_paths)
        if (p.first == drive) return p.second;
    return {};
}

void TVNTDirList::SetCurDrive(const QString &drive)
{
    if (drive == m_drive) return;
    const QString oldDrive = m_drive, oldPath = m_path;
    // Cleared first, so that an older error is not taken for a failure of this switch.
    SetLastError(0);
    m_drive = withoutTrailingSeparator(drive);
    const QString remembered = RememberedPath(m_drive);
    m_path = remembered.isEmpty() ? m_drive : remembered;
    // The handler must read the folder before it returns: an error set meanwhile, as by
    // ListDirectory(), is the only sign of an unreadable volume. A successful ListDirectory() does
    // not clear the error, so it survives the second event below.
    if (OnPathChange) OnPathChange();
    if (m_lastError != 0) {
        // The volume cannot be read: stay where we were; the error stays for the owner.
        m_drive = oldDrive;
        m_path = oldPath;
        if (OnPathChange) OnPathChange();
    }
}

void TVNTDirList::SetCurDir(const QString &path)
{
    if (path == m_path) return;
    m_path = withoutTrailingSeparator(path);
    // The drive follows from the new path, so entering a folder below another mount point also
    // changes the volume. The remembered folder is updated before the event, so a handler sees
    // matching state.
    m_drive = DriveOf(m_path);
    for (auto &p : m_paths)
        if (p.first == m_drive) p.second = m_path;
    if (OnPathChange) OnPathChange();
}

QString TVNTDirList::full(const QString &name) const
{
    if (name.startsWith('/')) return name;
    return (m_path.endsWith('/') ? m_path : m_path + "/") + name;
}

// Call this right after the system call, before anything else can change errno. A failure that
// left errno at 0 is reported as EIO.
bool TVNTDirList::result(bool ok)
{
    if (!ok) SetLastError(errno ? errno : EIO);
    return ok;
}

bool TVNTDirList::ListDirectory(TFindDataList &list)
{
    const QByteArray native = QFile::encodeName(m_path);
    // Opened only as a probe: entryInfoList() gives an empty list for an unreadable folder and no
    // reason, while opendir() sets errno.
    DIR *d = opendir(native.constData());
    if (!d) {
        SetLastError(errno);
        return false;
    }
    closedir(d);
    try {
        TFindDataList dirs, files;
        QDir dir(m_path);
        const auto infos = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::NoSort);
        for (const QFileInfo &fi : infos) {
            TFindData fd;
            fd.Name = fi.fileName().toStdString();
            fd.ShortName = fd.Name;
            // isDir() follows links, so a link to a folder is listed among the folders, with size
            // 0.
            if (fi.isDir()) fd.Attr |= faDirectory;
            if (!fi.isWritable()) fd.Attr |= faReadOnly;
            if (fi.fileName().startsWith('.')) fd.Attr |= faHidden;
            if (fd.Attr == 0) fd.Attr = faNormal;
            fd.Size = fi.isDir() ? 0 : fi.size();
            // A time the file system does not provide, often the birth time, becomes 0.0.
            auto stamp = [](const QDateTime &t) { return t.isValid() ? UnixTimeToDateTime(t.toSecsSinceEpoch()) : 0.0; };
            fd.WriteTime = stamp(fi.lastModified());
            fd.AccessTime = stamp(fi.lastRead());
            fd.CreationTime = stamp(fi.birthTime());
            fd.IconIndex = 0;
            (fi.isDir() ? dirs : files).push_back(std::move(fd));
        }
        auto byName = [](const TFindData &a, const TFindData &b) {
            return QString::compare(QString::fromStdString(a.Name), QString::fromStdString(b.Name), Qt::CaseInsensitive) < 0;
        };
        std::sort(dirs.begin(), dirs.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        // No ".." at the volume's root, so going up stays within the volume. Entries are appended;
        // the caller's list is not cleared.
        if (m_path != m_drive) {
            TFindData up;
            up.Name = "..";
            up.Attr = faDirectory;
            up.IconIndex = -1;
            list.push_back(up);
        }
        list.insert(list.end(), dirs.begin(), dirs.end());
        list.insert(list.end(), files.begin(), files.end());
        return true;
    } catch (...) {
        return false;
    }
}

bool TVNTDirList::CreateDir(const QString &fullPath)
{
    errno = 0;
    return result(::mkdir(QFile::encodeName(fullPath).constData(), 0777) == 0);
}

bool TVNTDirList::DeleteFile(const QString &name)
{
    errno = 0;
    return result(::unlink(QFile::encodeName(full(name)).constData()) == 0);
}

bool TVNTDirList::RemoveDir(const QString &name)
{
    const QString p = full(name);
    QFileInfo fi(p);
    // exists() follows links and is false for a dangling one; the isSymLink() test lets such a
    // link still be removed.
    if (!fi.exists() && !fi.isSymLink()) {
        SetLastError(ENOENT);
        return false;
    }
    if (fi.isSymLink() || !fi.isDir()) {
        // A link is removed itself; what it points to stays.
        errno = 0;
        return result(::unlink(QFile::encodeName(p).constData()) == 0);
    }
    // Deletes the folder with all its contents. Qt returns only success or failure here, so EACCES
    // is reported whatever the cause.
    if (QDir(p).removeRecursively()) return true;
    SetLastError(EACCES);
    return false;
}

bool TVNTDirList::RenameDir(const QString &oldName, const QString &newName)
{
    return RenameFile(oldName, newName);
}

bool TVNTDirList::RenameFile(const QString &oldName, const QString &newName)
{
    // Never onto an existing name, also one that appeared after the pane was listed.
    const QByteArray from = QFile::encodeName(full(oldName)), to = QFile::encodeName(full(newName));
    errno = 0;
    // The kernel checks and renames in one step, so an existing target fails with EEXIST and stays
    // untouched. Only EINVAL and ENOSYS, meaning the flag is not supported, lead to the fallback.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return result(true);
    if (errno != EINVAL && errno != ENOSYS)
        return result(false);
    // A file system that cannot rename without replacing: look first.
    struct stat st;
    // lstat() does not follow links, so a dangling link with the new name also counts as existing.
    if (::lstat(to.constData(), &st) == 0) {
        SetLastError(EEXIST);
        return false;
    }
    errno = 0;
    return result(::rename(from.constData(), to.constData()) == 0);
}

bool TVNTDirList::ExecuteFile(const QString &fullName)
{
    // The qualifier picks the free function; without it the method would call itself. Results
    // above 32 mean success, others become the error code.
    const int r = vnt::ExecuteFile(fullName);
    if (r > 32) {
        SetLastError(0);
        return true;
    }
    SetLastError(r);
    return false;
}

// The time counts days, with 25569.0 as the Unix epoch: 25569.5 gives 43200000 ms. Failures here
// return false without touching the last error.
bool TVNTDirList::SetFileDate(const QString &fileName, int kind, double dateTimeUtc)
{
    if (kind != 1 && kind != 2) return false; // creation times cannot be set here
    const QByteArray native = QFile::encodeName(full(fileName));
    const int fd = ::open(native.constData(), O_WRONLY);
    if (fd < 0) return false;
    // Whole milliseconds, so a value made from whole seconds stays whole.
    const long long ms = std::llround((dateTimeUtc - 25569.0) * 86400000.0);
    // Slot 0 is the access time, slot 1 the write time. Both start as UTIME_OMIT, so the one not
    // chosen keeps its value.
    timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    timespec &t = ts[kind == 1 ? 0 : 1];
    // Rounds down before the epoch too, because tv_nsec must not be negative: -1500 ms gives -2 s
    // and 500000000 ns.
    t.tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    t.tv_nsec = static_cast<long>((ms - static_cast<long long>(t.tv_sec) * 1000) * 1000000LL);
    const bool ok = ::futimens(fd, ts) == 0;
    ::close(fd);
    return ok;
}

void TVNTDirList::SetLastError(int code)
{
    // The text is built only when the code changes; 0 clears it and negative codes get a general
    // text instead of a system one.
    if (code == m_lastError) return;
    m_lastError = code;
    if (code == 0)
        m_lastErrorText.clear();
    else if (code > 0)
        m_lastErrorText = QString::fromLocal8Bit(std::strerror(code));
    else
        m_lastErrorText = UiText(69344);
}

} // namespace vnt
