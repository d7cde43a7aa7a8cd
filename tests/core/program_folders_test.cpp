// Program folders at start-up and shut-down: layout, the move of files an older
// installation left behind, the private temporary folder and the updater.
#include "core/VNTFileTools.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

using namespace vnt;

namespace program_folders_test {

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string &path, const std::string &text, int ageSeconds = 0)
{
    std::ofstream(path) << text;
    if (ageSeconds) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
    }
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class FoldersTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    std::string prog, user, temp;

    void SetUp() override
    {
        prog = root.filePath("prog").toStdString() + "/";
        user = root.filePath("user").toStdString() + "/";
        temp = root.filePath("tmp").toStdString();
        QDir().mkpath(QString::fromStdString(prog));
        QDir().mkpath(QString::fromStdString(temp));
    }
    void TearDown() override { InformixGlobalFinalize(); }

    TStartupOptions Options(std::optional<bool> writable = {}) const
    {
        TStartupOptions o;
        o.ExecutablePath = prog + "vantrel";
        o.AppDataDir = root.filePath("user").toStdString();
        o.TempBase = temp;
        o.ProgramDirWritable = writable;
        return o;
    }
};

} // namespace program_folders_test
using namespace ::program_folders_test;

TEST_F(FoldersTest, LayoutOfAWritableProgramFolder)
{
    InformixGlobalInitialize(Options());
    const TProgramFolders &f = ProgramFolders();
    EXPECT_EQ(f.ProgramDir, prog);
    EXPECT_EQ(f.UserDir, user);
    EXPECT_EQ(f.BackupDir, prog + "Backup");
    EXPECT_EQ(f.DownloadDir, prog + "Download/");
    EXPECT_EQ(f.PlugInDir, prog + "PlugIns/");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(f.DownloadDir)).isDir());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(f.PlugInDir)).isDir());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(f.UserDir)).isDir());
    EXPECT_FALSE(Exists(f.BackupDir)); // made by the main window

    ASSERT_FALSE(f.TempDir.empty());
    EXPECT_EQ(f.TempDir.rfind(temp + "/VNT_TMP-", 0), 0u);
    struct stat st;
    ASSERT_EQ(lstat(f.TempDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FoldersTest, InstalledProgramKeepsWritableDataInTheUserFolder)
{
    InformixGlobalInitialize(Options(false));
    const TProgramFolders &f = ProgramFolders();
    EXPECT_EQ(f.BackupDir, user + "Backup");
    EXPECT_EQ(f.DownloadDir, user + "Download/");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(f.DownloadDir)).isDir());
    EXPECT_EQ(f.PlugInDir, prog + "PlugIns/");
}

// The download folder is the user's alone, made so under any umask and made so
// at a start when an older one left it open to others; another's folder is left.
TEST_F(FoldersTest, TheDownloadFolderIsTheUsersAlone)
{
    struct Case {
        const char *name;
        int before; // the folder's mode before the start; -1: none yet
        bool otherOwner;
        mode_t after;
    };
    const Case cases[] = {
        {"made at the start", -1, false, 0700},
        {"left open to the group", 0775, false, 0700},
        {"another user's", 0775, true, 0775},
    };
    const mode_t mask = umask(002);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string download = prog + "Download";
        QDir(QString::fromStdString(download)).removeRecursively();
        if (c.before >= 0) {
            ASSERT_EQ(mkdir(download.c_str(), 0700), 0);
            ASSERT_EQ(chmod(download.c_str(), mode_t(c.before)), 0);
            if (c.otherOwner && chown(download.c_str(), geteuid() + 4242, getegid()) != 0) {
                umask(mask);
                GTEST_SKIP() << "a folder cannot be given to another user here (not run as root)";
            }
        }
        InformixGlobalInitialize(Options());
        struct stat st;
        ASSERT_EQ(lstat(download.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.after);
        InformixGlobalFinalize();
    }
    umask(mask);
}

TEST_F(FoldersTest, OlderFilesMoveToTheUserFolder)
{
    struct Case {
        const char *name;
        bool inProgram;
        bool inUser;
        int programAge; // seconds
        int userAge;
        bool blockCopy;   // a folder of that name stands in the way
        bool expectMoved; // program copy gone, user copy has the program's content
    };
    const Case cases[] = {
        {"only in the program folder", true, false, 100, 0, false, true},
        {"user copy newer", true, true, 100, 10, false, false},
        {"equally old", true, true, 100, 100, false, false},
        {"program copy newer", true, true, 10, 100, false, true},
        {"only in the user folder", false, true, 0, 100, false, false},
        {"copy fails", true, false, 10, 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(user)).removeRecursively();
        QDir().mkpath(QString::fromStdString(user));
        for (const char *file : {"schema.vnt", "vantrel.ini", "schema.sav"}) {
            std::string p = prog + file, u = user + file;
            QFile::remove(QString::fromStdString(p));
            if (c.inProgram)
                Write(p, std::string("program ") + file, c.programAge);
            if (c.inUser)
                Write(u, std::string("user ") + file, c.userAge);
            if (c.blockCopy) {
                QDir().mkpath(QString::fromStdString(u));
                timespec old[2] = {{0, UTIME_OMIT}, {1, 0}};
                utimensat(AT_FDCWD, u.c_str(), old, 0);
            }
        }
        InformixGlobalInitialize(Options());
        for (const char *file : {"schema.vnt", "vantrel.ini", "schema.sav"}) {
            std::string p = prog + file, u = user + file;
            if (c.expectMoved) {
                EXPECT_FALSE(Exists(p)) << file;
                EXPECT_EQ(ReadAll(u), std::string("program ") + file);
            } else {
                EXPECT_EQ(Exists(p), c.inProgram) << file;
                if (c.inProgram) {
                    EXPECT_EQ(ReadAll(p), std::string("program ") + file);
                }
                if (c.inUser) {
                    EXPECT_EQ(ReadAll(u), std::string("user ") + file);
                }
            }
        }
        InformixGlobalFinalize();
    }
}

TEST_F(FoldersTest, EmptyingTheTemporaryFolderNeverFollowsLinks)
{
    std::string t = root.filePath("scratch").toStdString();
    std::string outside = root.filePath("outside").toStdString();
    QDir().mkpath(QString::fromStdString(t + "/a/b/c"));
    QDir().mkpath(QString::fromStdString(t + "/locked"));
    QDir().mkpath(QString::fromStdString(outside + "/keep"));
    Write(outside + "/target.txt", "keep me");
    Write(outside + "/keep/inner.txt", "keep me too");
    Write(t + "/plain.txt", "x");
    Write(t + "/readonly.txt", "x");
    chmod((t + "/readonly.txt").c_str(), 0444);
    Write(t + "/a/b/c/deep.txt", "x");
    Write(t + "/locked/inside.txt", "x");
    chmod((t + "/locked").c_str(), 0500);
    ASSERT_EQ(symlink((outside + "/target.txt").c_str(), (t + "/file-link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep").c_str(), (t + "/a/dir-link").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/dangling", (t + "/dangling").c_str()), 0);

    EXPECT_TRUE(EmptyFolder(t));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(t)).isDir());
    EXPECT_TRUE(QDir(QString::fromStdString(t)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(ReadAll(outside + "/target.txt"), "keep me");
    EXPECT_EQ(ReadAll(outside + "/keep/inner.txt"), "keep me too");

    // The folder itself given as a link is refused.
    std::string linkToOutside = root.filePath("tmp-link").toStdString();
    ASSERT_EQ(symlink(outside.c_str(), linkToOutside.c_str()), 0);
    EXPECT_FALSE(EmptyFolder(linkToOutside));
    EXPECT_EQ(ReadAll(outside + "/target.txt"), "keep me");
    EXPECT_FALSE(EmptyFolder(""));
}

TEST_F(FoldersTest, ShutDownRemovesTheTemporaryFolderAndStartsTheUpdater)
{
    std::string marker = root.filePath("updater-args").toStdString();
    Write(prog + "update", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n");
    chmod((prog + "update").c_str(), 0755);

    InformixGlobalInitialize(Options());
    std::string tempDir = ProgramFolders().TempDir;
    std::string download = ProgramFolders().DownloadDir;
    Write(tempDir + "/left.txt", "x");
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    ASSERT_TRUE(GlobalSettings());

    InformixGlobalFinalize();
    EXPECT_EQ(GlobalSettings(), nullptr);
    EXPECT_FALSE(Exists(tempDir));
    EXPECT_TRUE(ProgramFolders().ProgramDir.empty());

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Exists(marker) && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    EXPECT_EQ(ReadAll(marker), download + "|");
}

TEST_F(FoldersTest, StartRemovesTheFoldersOfEndedRunsOnly)
{
    // A live run of another process holds its folder's lock; the lock is per open
    // file, so a second descriptor here stands for it.
    auto makeRun = [&](const std::string &name, bool inUseFile, int ageSeconds) {
        const std::string d = temp + "/" + name;
        QDir().mkpath(QString::fromStdString(d));
        Write(d + "/blob.tmp", "side file");
        if (inUseFile)
            Write(d + "/.in-use", "");
        if (ageSeconds) {
            struct timespec times[2] = {{time(nullptr) - ageSeconds, 0}, {time(nullptr) - ageSeconds, 0}};
            utimensat(AT_FDCWD, d.c_str(), times, 0);
        }
        return d;
    };
    const std::string killed = makeRun("VNT_TMP-killed", true, 0);
    const std::string killedCells = makeRun("vantrel-killed", true, 0);
    const std::string live = makeRun("VNT_TMP-live", true, 0);
    const int liveLock = open((live + "/.in-use").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(liveLock, 0);
    ASSERT_EQ(flock(liveLock, LOCK_EX | LOCK_NB), 0);
    const std::string oldUnmarked = makeRun("vantrel-old", false, 3 * 24 * 3600);
    const std::string newUnmarked = makeRun("VNT_TMP-starting", false, 0); // its run may be about to mark it
    const std::string other = makeRun("other-killed", true, 0);
    const std::string outside = root.filePath("outside").toStdString();
    QDir().mkpath(QString::fromStdString(outside));
    Write(outside + "/keep.txt", "keep");
    ASSERT_EQ(symlink(outside.c_str(), (temp + "/VNT_TMP-link").c_str()), 0);

    InformixGlobalInitialize(Options());
    EXPECT_FALSE(Exists(killed));
    EXPECT_FALSE(Exists(killedCells));
    EXPECT_FALSE(Exists(oldUnmarked));
    EXPECT_TRUE(Exists(live + "/blob.tmp"));
    EXPECT_TRUE(Exists(newUnmarked + "/blob.tmp"));
    EXPECT_TRUE(Exists(other + "/blob.tmp"));
    EXPECT_TRUE(Exists(temp + "/VNT_TMP-link"));
    EXPECT_EQ(ReadAll(outside + "/keep.txt"), "keep");

    // This run's own folder is marked: another start while it lives keeps it.
    const std::string own = ProgramFolders().TempDir;
    Write(own + "/cell.tmp", "x");
    EXPECT_EQ(RemoveEndedRunsTempDirs(temp, {"VNT_TMP-", "vantrel-"}), 0);
    EXPECT_TRUE(Exists(own + "/cell.tmp"));
    close(liveLock);
    EXPECT_EQ(RemoveEndedRunsTempDirs(temp, {"VNT_TMP-", "vantrel-"}), 1);
    EXPECT_FALSE(Exists(live));
}
