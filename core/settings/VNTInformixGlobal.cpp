#include "core/settings/VNTInformixGlobal.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTFileTools.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/settings/VNTGraphDefs.h"
#include "core/settings/VNTSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include "core/VNTSaveFile.h"
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vnt {

namespace {

struct GlobalState {
    TProgramFolders folders;
    std::string exeBaseName;
    std::unique_ptr<TSettingsDefinition> settings;
    TVersionTexts versions;
    Ref<IVNTLanguage> language;
    int tempDirInUse = -1; // the lock that marks the temporary folder as this run's
};

GlobalState &state()
{
    static GlobalState s;
    return s;
}

std::string WithSeparator(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

bool MakePath(const std::string &folder)
{
    return !folder.empty() && QDir().mkpath(QString::fromStdString(folder));
}

// A folder only its owner may enter (0700): made so, or, when it is there as
// the user's own folder, made so now (an older start made it with the umask's
// mode). Another's folder, or a link, is left as it is.
bool MakeOwnFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    if (folder.empty() || (slash != std::string::npos && slash > 0 && !MakePath(folder.substr(0, slash))))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    struct stat st;
    if (errno != EEXIST || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return st.st_uid != ::geteuid() || (st.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

constexpr int kMaxGlobalDepth = 256;

// Empties the folder open at dirfd. Entries are listed first, then removed, so
// removal does not disturb the listing.
bool EmptyDirFd(int dirfd, int depth)
{
    int listFd = dup(dirfd);
    if (listFd < 0)
        return false;
    DIR *d = fdopendir(listFd);
    if (!d) {
        close(listFd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(std::move(n));
    }
    closedir(d);

    bool ok = true;
    for (const auto &n : names) {
        struct stat st;
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
            int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                fchmod(sub, S_IRWXU); // a read-only folder must become writable to lose its entries
                if (depth >= kMaxGlobalDepth || !EmptyDirFd(sub, depth + 1))
                    ok = false;
                close(sub);
            }
            if (unlinkat(dirfd, n.c_str(), AT_REMOVEDIR) != 0)
                ok = false;
        } else if (unlinkat(dirfd, n.c_str(), 0) != 0) {
            ok = false; // skipped; the rest is still deleted
        }
    }
    return ok;
}

void StartUpdater()
{
    const TProgramFolders &f = state().folders;
    if (f.ProgramDir.empty())
        return;
    QFileInfo updater(QString::fromStdString(f.ProgramDir + "update"));
    if (!updater.isFile() || !updater.isExecutable())
        return;
    // An argument list, no shell: the folder name is never interpreted. A failure to start is ignored.
    RunProcess(updater.absoluteFilePath().toStdString(), 0, {f.DownloadDir});
}

} // namespace

const TProgramFolders &ProgramFolders()
{
    return state().folders;
}

TSettingsDefinition *GlobalSettings()
{
    return state().settings.get();
}

void SetGlobalSettings(std::unique_ptr<TSettingsDefinition> settings)
{
    state().settings = std::move(settings);
}

TVersionTexts &VersionTexts()
{
    return state().versions;
}

bool EmptyFolder(const std::string &folder)
{
    if (folder.empty())
        return false;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = EmptyDirFd(fd, 0);
    close(fd);
    return ok;
}

bool CopyFileReplacing(const std::string &from, const std::string &to)
{
    QFile src(QString::fromStdString(from));
    if (!src.open(QIODevice::ReadOnly))
        return false;
    QSaveFile dst(QString::fromStdString(to));
    if (!dst.open(QIODevice::WriteOnly))
        return false;
    MakePrivate(dst);
    char buf[65536];
    for (;;) {
        qint64 n = src.read(buf, sizeof buf);
        if (n < 0 || (n > 0 && dst.write(buf, n) != n)) {
            dst.cancelWriting();
            dst.commit();
            return false;
        }
        if (n == 0)
            break;
    }
    if (!CommitSaveFile(dst))
        return false;
    QFile out(QString::fromStdString(to));
    if (out.open(QIODevice::ReadWrite))
        out.setFileTime(src.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    return true;
}

void CheckFiles()
{
    const GlobalState &s = state();
    const TProgramFolders &f = s.folders;
    if (f.ProgramDir.empty() || f.UserDir.empty() || f.ProgramDir == f.UserDir)
        return;
    for (const std::string &name : {s.exeBaseName + ".ini", std::string("schema.vnt"), std::string("schema.sav")}) {
        QFileInfo old(QString::fromStdString(f.ProgramDir + name));
        if (!old.isFile())
            continue;
        QFileInfo mine(QString::fromStdString(f.UserDir + name));
        if (mine.exists() && !(mine.lastModified() < old.lastModified()))
            continue;
        if (CopyFileReplacing(f.ProgramDir + name, f.UserDir + name))
            QFile::remove(old.absoluteFilePath());
    }
}

void InformixGlobalInitialize(const TStartupOptions &options)
{
    GlobalState &s = state();
    RegisterSettingsClasses();
    RegisterGraphClasses();

    QString exe = options.ExecutablePath.empty() ? QCoreApplication::applicationFilePath()
                                                 : QString::fromStdString(options.ExecutablePath);
    QFileInfo exeInfo(exe);
    s.exeBaseName = exeInfo.completeBaseName().toStdString();
    TProgramFolders f;
    f.ProgramDir = WithSeparator(exeInfo.absolutePath().toStdString());

    std::string appData = options.AppDataDir.empty()
                              ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()
                              : options.AppDataDir;
    if (appData.empty())
        appData = QDir::homePath().toStdString() + "/." + s.exeBaseName;
    f.UserDir = WithSeparator(appData);

    // An installed program folder is read-only: its writable data goes to the user's folder.
    bool writable = options.ProgramDirWritable ? *options.ProgramDirWritable
                                               : access(f.ProgramDir.c_str(), W_OK) == 0;
    const std::string &dataRoot = writable ? f.ProgramDir : f.UserDir;
    f.BackupDir = dataRoot + "Backup";
    f.DownloadDir = dataRoot + "Download/";
    f.PlugInDir = f.ProgramDir + "PlugIns/";
    // What is fetched there waits for the updater: nobody else may put a file
    // or a link in its place.
    MakeOwnFolder(f.DownloadDir);

    std::string tempBase = options.TempBase.empty() ? QDir::tempPath().toStdString() : options.TempBase;
    // A run that was killed could not remove its folders (large-object side files,
    // cell copies, explain output): they go now.
    RemoveEndedRunsTempDirs(tempBase, {"VNT_TMP-", "vantrel-"});
    std::string pattern = WithSeparator(tempBase) + "VNT_TMP-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) { // mode 0700
        f.TempDir = buf.data();
        s.tempDirInUse = MarkTempDirInUse(f.TempDir);
        SetPrivateTempDir(f.TempDir);
    }

    MakePath(f.UserDir);
    MakePath(f.PlugInDir);
    s.folders = f;
    CheckFiles();
}

void InformixGlobalFinalize()
{
    GlobalState &s = state();
    s.settings.reset();
    if (!s.folders.TempDir.empty()) {
        EmptyFolder(s.folders.TempDir);
        rmdir(s.folders.TempDir.c_str()); // made for this run only
    }
    if (s.tempDirInUse >= 0) {
        close(s.tempDirInUse);
        s.tempDirInUse = -1;
    }
    UnRegisterSettingsClasses();
    UnRegisterGraphClasses();
    StartUpdater();
    s.folders = TProgramFolders();
    s.versions = TVersionTexts();
    s.exeBaseName.clear();
    TSettingsDefinition::SetLanguageAccess({}, {});
    s.language = nullptr;
}

bool LoadLanguages()
{
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(true);
    state().language = lang;
    if (!lang)
        return true;
    lang->AddLangConsts(BuiltinTexts());
    // The settings' Language property reads and switches the service's language.
    IVNTLanguage *raw = lang.get(); // kept by the unit state until shut-down
    TSettingsDefinition::SetLanguageAccess([raw] { return raw->GetLanguage(); },
                                           [raw](const std::string &name) { raw->SetLanguage(name); });
    return true;
}

} // namespace vnt
