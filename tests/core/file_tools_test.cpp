// File, folder and process helpers against real files in a temporary folder.
#include "core/VNTFileTools.h"
#include "core/VNTStringList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vnt;

namespace {

// Runs the file, folder, search, process and system helpers against the real machine, with files
// kept in temporary folders. The fixture gives each test its own folder, collects the messages the
// helpers raise and answers the overwrite question from a flag, so nothing waits for a person.
// Tests build a small tree with Make, call a helper and read the disk back with Read, which
// returns "<missing>" for an absent file to tell it from an empty one. The process and system
// tests do without the fixture.
class Files : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    // Must be declared after tmp, since members are initialised in that order and this one reads
    // the folder's path.
    std::string dir = tmp.path().toStdString();
    std::vector<std::string> messages;

    void SetUp() override
    {
        SetFileMessageHandler([this](TFileMessage kind, const std::string &text) {
            messages.push_back(text);
            // Only the overwrite question can be answered with yes, and only when the flag is set.
            // Any other kind of message is recorded and gets false.
            return kind == TFileMessage::ConfirmOverwrite && answerYes;
        });
    }
    // The handler holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { SetFileMessageHandler(nullptr); }

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Make(const std::string &name, const std::string &content = "x")
    {
        QFile f(QString::fromStdString(Path(name)));
        // Creates the parent folders as well, so a name such as "top/sub/inner" needs no earlier
        // mkdir.
        QDir().mkpath(QFileInfo(f).absolutePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
    }
    std::string Read(const std::string &name) const
    {
        QFile f(QString::fromStdString(Path(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
    }
    bool answerYes = false;
};

std::vector<int> g_progress;
// Returning false lets the copy go on; true, as in StopAtFirst, ends it. The list outlives a
// single copy, so a test clears it first.
bool Record(const std::string &, int percent)
{
    g_progress.push_back(percent);
    return false;
}
bool StopAtFirst(const std::string &, int)
{
    return true;
}

TEST_F(Files, CopyWithProgressOverwriteAndStop)
{
    Make("src", std::string(10000, 'a'));
    {
        QFile src(QString::fromStdString(Path("src")));
        // ReadWrite leaves the content alone, where WriteOnly would cut the file to nothing. The
        // old date set next tells a copied file time from the time of copying.
        ASSERT_TRUE(src.open(QIODevice::ReadWrite));
        src.setFileTime(QDateTime(QDate(2020, 5, 1), QTime(12, 0)), QFileDevice::FileModificationTime);
    }
    Make("dst", "old");
    g_progress.clear();
    EXPECT_TRUE(CopyFileEx(Path("src"), Path("dst"), true, Record));
    // The figures fit blocks of 4096 bytes, rounded: 4096 of 10000 is 40.96, so 41; 8192 is 81.92,
    // so 82; the last 1808 bytes make 100.
    EXPECT_EQ(g_progress, (std::vector<int>{41, 82, 100}));
    EXPECT_EQ(Read("dst"), std::string(10000, 'a'));
    EXPECT_EQ(QFileInfo(QString::fromStdString(Path("dst"))).lastModified(),
              QDateTime(QDate(2020, 5, 1), QTime(12, 0)));
    EXPECT_TRUE(messages.empty());

    // Declining the question copies nothing and still reports success.
    Make("dst", "keep");
    EXPECT_TRUE(CopyFileEx(Path("src"), Path("dst"), false, nullptr));
    EXPECT_EQ(Read("dst"), "keep");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Datei " + Path("dst") + " bereits vorhanden. Überschreiben?");

    // A stop from the callback removes the partial target ...
    EXPECT_TRUE(CopyFileEx(Path("src"), Path("part"), false, StopAtFirst));
    EXPECT_EQ(Read("part"), "<missing>");
    // ... and leaves an existing target whole: the old file is replaced only by a complete copy.
    Make("kept", "previous");
    EXPECT_TRUE(CopyFileEx(Path("src"), Path("kept"), true, StopAtFirst));
    EXPECT_EQ(Read("kept"), "previous");
    // Hidden files are listed too, and the filter matches any name containing "kept", so a
    // leftover working file with such a name would raise the count to 2.
    EXPECT_EQ(QDir(QString::fromStdString(Path(""))).entryList(QDir::Files | QDir::Hidden).filter("kept").size(), 1)
        << "no temporary file left behind";

    messages.clear();
    // A missing source is a real failure and returns false, unlike a declined or stopped copy,
    // which returns true.
    EXPECT_FALSE(CopyFile(Path("nothing"), Path("t2"), true));
    EXPECT_EQ(messages, std::vector<std::string>{"Datei " + Path("nothing") + " kann nicht gefunden werden."});
    EXPECT_EQ(Read("t2"), "<missing>");

    Make("empty", "");
    EXPECT_TRUE(CopyFile(Path("empty"), Path("empty2"), true));
    // Read gives "" only if the target exists, so this also proves that a source of zero bytes
    // produces a file.
    EXPECT_EQ(Read("empty2"), "");
}

TEST_F(Files, SmallFileHelpers)
{
    EXPECT_TRUE(String2File("abc", Path("s"), false));
    // Without the overwrite flag an existing file is left as it is and the call returns false; no
    // exception is raised.
    EXPECT_FALSE(String2File("xyz", Path("s"), false));
    EXPECT_EQ(Read("s"), "abc");
    EXPECT_TRUE(String2File("xyz", Path("s"), true));
    EXPECT_EQ(GetFileSize(Path("s")), 3);
    // A missing file has size 0, just like an empty one, so the size cannot show whether a file
    // exists. Its date is -1, which sorts before any ordinary date and fits its counting as older.
    EXPECT_EQ(GetFileSize(Path("none")), 0);
    EXPECT_EQ(GetFileDate(Path("none")), -1);
    EXPECT_TRUE(IsFileOlder(Path("none"), Path("s")));
    // A file that cannot be created throws, in contrast to the refused overwrite above.
    EXPECT_THROW(String2File("x", Path("no/such/dir/f"), true), EInOutError);
    EXPECT_TRUE(IstVerzeichnis(dir + "/"));
    EXPECT_FALSE(IstVerzeichnis(Path("s")));
}

TEST_F(Files, TempNamesInPrivateFolder)
{
    const std::string priv = PrivateTempDir();
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link in place of the folder would not pass
    // with its target's mode. The mask keeps the permission bits, and 0700 admits the owner only.
    ASSERT_EQ(lstat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // With false only a name is made up and no file is created; the empty folder argument selects
    // the private folder.
    const std::string gone = TempFileName("vnt", false, "");
    EXPECT_EQ(gone.rfind(priv + "/vnt", 0), 0u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(gone)));
    const std::string kept = TempFileName("k", true, dir);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept)));
    // The first call left its file on disk, so the same prefix has to lead to another name.
    EXPECT_NE(kept, TempFileName("k", true, dir));
    const std::string sub = TempDirName("work");
    EXPECT_EQ(sub, priv + "/work");
    EXPECT_TRUE(IstVerzeichnis(sub));
    // A name that would climb out of the private folder is refused with an empty result.
    EXPECT_EQ(TempDirName("../escape"), "");
}

TEST_F(Files, ScanDirAndScanTreeOrder)
{
    TStringList l;
    // Shows that the list is emptied even when the folder does not exist and the scan fails.
    l.Add("stale");
    EXPECT_FALSE(ScanDir(Path("missing") + "/*.*", faAnyFile, l));
    EXPECT_EQ(l.Count(), 0);
    ASSERT_TRUE(QDir(tmp.path()).mkdir("top"));
    // An existing but empty folder is a success with no entries, so "." and ".." are not reported.
    EXPECT_TRUE(ScanDir(Path("top") + "/*.*", faAnyFile, l));
    EXPECT_EQ(l.Count(), 0);

    Make("top/file.txt");
    ASSERT_TRUE(QDir(tmp.path()).mkdir("top/sub"));
    TStringList tree;
    EXPECT_TRUE(ScanTree(Path("top") + "/*.*", faAnyFile, tree));
    ASSERT_EQ(tree.Count(), 3);
    // The order of entries within one folder is not fixed, so the first two are compared as a set.
    // Only the scanned folder itself has a set place, at the end. Folder names carry a trailing
    // slash.
    EXPECT_EQ(std::set<std::string>({tree[0], tree[1]}),
              std::set<std::string>({Path("top/file.txt"), Path("top/sub/")}));
    EXPECT_EQ(tree[2], Path("top/"));
    EXPECT_EQ(tree.Objects(2), faDirectory);

    // Contents come before their folder; a linked folder is listed, not entered.
    Make("top/sub/inner");
    Make("outside/secret");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("top/link").c_str()), 0);
    TStringList deep;
    EXPECT_TRUE(ScanTree(Path("top") + "/*", faAnyFile, deep));
    std::vector<std::string> names;
    for (int i = 0; i < deep.Count(); ++i)
        names.push_back(deep[i]);
    // A path that is not in the list gives names.size(). The checks below therefore also fail when
    // the entry on their left is missing.
    const auto at = [&](const std::string &p) { return std::find(names.begin(), names.end(), p) - names.begin(); };
    EXPECT_LT(at(Path("top/sub/inner")), at(Path("top/sub/")));
    EXPECT_LT(at(Path("top/link")), int(names.size()));
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](auto &n) { return n.find("secret") != n.npos; }), 0);
    EXPECT_EQ(names.back(), Path("top/"));

    // Hidden entries only with their bit in the mask.
    Make("top/.hidden");
    ScanDir(Path("top") + "/*", faArchive, l);
    for (int i = 0; i < l.Count(); ++i)
        EXPECT_NE(l[i], ".hidden");
}

// True allows the deletion, false keeps the entry.
bool RefuseKeepMe(const std::string &path)
{
    return path.find("refuse") == std::string::npos;
}

TEST_F(Files, DeletionsNeverFollowLinks)
{
    Make("outside/precious", "p");
    Make("victim/a");
    Make("victim/refuse");
    Make("victim/deep/b");
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("victim/link").c_str()), 0);

    // One refused file makes the result false but does not stop the work: the checks below find
    // the other file, the subfolder and the link gone.
    EXPECT_FALSE(ClearTreeEx(Path("victim"), false, RefuseKeepMe, ""));
    EXPECT_EQ(Read("victim/refuse"), "x");
    EXPECT_EQ(Read("victim/a"), "<missing>");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("victim/deep"))));
    // isSymLink examines the link itself, so it shows that the link was removed, whatever became
    // of its target.
    EXPECT_FALSE(QFileInfo(QString::fromStdString(Path("victim/link"))).isSymLink());
    EXPECT_EQ(Read("outside/precious"), "p");
    // The refused file is still inside, so the folder cannot go either and the call reports
    // failure.
    EXPECT_FALSE(DelTreeEx(Path("victim"), false, RefuseKeepMe));
    EXPECT_TRUE(IstVerzeichnis(Path("victim")));

    Make("keep/one");
    Make("keep/two");
    // The last argument names a path to spare. Unlike a refusal by the callback, sparing it still
    // counts as success.
    EXPECT_TRUE(ClearTreeEx(Path("keep"), false, nullptr, Path("keep/two")));
    EXPECT_EQ(Read("keep/two"), "x");
    EXPECT_EQ(Read("keep/one"), "<missing>");

    // A link given as the folder itself: the link goes, its target stays.
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("toplink").c_str()), 0);
    EXPECT_TRUE(DelTree(Path("toplink")));
    EXPECT_EQ(Read("outside/precious"), "p");
    // There is nothing to clear in a missing folder, which counts as done.
    EXPECT_TRUE(ClearTreeEx(Path("missing"), true, nullptr, ""));
}

TEST_F(Files, StreamPosAcrossWindows)
{
    std::string data(70000, 'x');
    data.replace(32766, 6, "Needle");           // straddles the first window boundary
    data.replace(1001, 6, "needle");            // one byte after the start offset 1000
    data.replace(50000, 8, " needle\n");        // a word followed by a line break
    data.replace(60000, 8, " needle.");         // a whole word
    Make("big", data);
    QFile f(QString::fromStdString(Path("big")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // An arbitrary position, to show that the search puts the file position back where it was.
    f.seek(123);
    // The end offset may lie far beyond the end of the file.
    EXPECT_EQ(StreamPos(f, "NEEDLE", 1000, 1 << 30), 1001);
    EXPECT_EQ(f.pos(), 123);
    EXPECT_EQ(StreamPos(f, "needle", 2000, 70000), 32766);
    // The Match variants respect letter case, so the lower-case hit at 1001 is passed over.
    EXPECT_EQ(StreamPosMatch(f, "Needle", 0, 70000), 32766);
    EXPECT_EQ(StreamPosMatch(f, "NEEDLE", 0, 70000), -1);
    // The end offset limits where a hit may begin, not where it ends: 32765 excludes the one at
    // 32766, although that text runs on to 32771.
    EXPECT_EQ(StreamPos(f, "needle", 2000, 32765), -1);
    EXPECT_EQ(StreamPos(f, "needle", 2000, 32766), 32766); // end offset is a candidate
    // The hits at 1001 and 32766 sit between letters, and the one at 50001 is followed by a line
    // break, which does not count as a word end here. The first accepted word starts after the
    // blank at 60000.
    EXPECT_EQ(StreamPosWord(f, "needle", 0, 70000), 60001);
    EXPECT_EQ(StreamPosMatchWord(f, "needle", 60001, 70000), 60001); // at the start offset
    EXPECT_EQ(StreamPos(f, "", 0, 100), -1);
}

TEST(Process, RunsWithArgumentListWithoutShell)
{
    QTemporaryDir tmp;
    // A shell would split this name at the blanks and the semicolon and run a second command.
    const std::string marker = tmp.path().toStdString() + "/made; echo injected";
    EXPECT_TRUE(RunProcess("touch", 0, {marker}));
    // The program may still be running when RunProcess returns, so the file is awaited for up to
    // 100 times 20 ms, about two seconds.
    for (int i = 0; i < 100 && !QFile::exists(QString::fromStdString(marker)); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(marker))); // one argument, taken literally
    EXPECT_FALSE(RunProcess("/nonexistent/program", 0, {}));
}

// A start whose second fork fails never ran the program and must say so. The
// process limit of a fresh user lets the first fork through and stops the second.
TEST(Process, FailedSecondForkIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user of its own";
    QTemporaryDir tmp;
    const std::string marker = tmp.path().toStdString() + "/started";
    ::chmod(tmp.path().toLocal8Bit().constData(), 0777);
    // A program the child started after all would be left to this process when the
    // child ends, so the test can wait for it to end instead of guessing how long.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // User and process limit are changed in a forked child only, so the test program keeps its
    // own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test program.
    if (child == 0) {
        constexpr uid_t unusedUser = 54321;
        // The limit counts the processes of the user: the child is the first, its first fork the
        // second, and the next fork is refused. The group is changed before the user, because the
        // right to do so goes with root.
        const rlimit two{2, 2};
        if (::setgid(unusedUser) != 0 || ::setuid(unusedUser) != 0 || ::setrlimit(RLIMIT_NPROC, &two) != 0)
            ::_exit(3);
        ::_exit(RunProcess("touch", 0, {marker}) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as started, 3: could not set up the user";
    // Waits until no child is left, adopted ones included; waitpid then returns -1. Only after
    // that is the absence of the marker conclusive.
    while (::waitpid(-1, &status, 0) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
}

TEST(System, WindowsTypeOfVersionFacts)
{
    struct Case {
        TSystemVersion v;
        const char *name;
    };
    // Members left out of a case keep their defaults. Several versions share a name on purpose:
    // 5.2 is reported as Windows XP, and 6.1 and 10.0 as Windows Vista.
    const Case cases[] = {
        {{.readable = false}, "WIN32s"},
        {{.nt = true, .major = 3, .minor = 51}, "WIN32s"},
        {{.nt = true, .major = 4, .minor = 0, .build = 1381}, "WinNT 4.0"},
        {{.nt = false, .major = 4, .minor = 0, .build = 950}, "Windows 95"},
        {{.nt = false, .major = 4, .minor = 0, .build = 0x04000457}, "Windows 95 OSR 2"}, // build 1111 in the low bits
        {{.nt = false, .major = 4, .minor = 10, .build = 1998}, "Windows 98"},
        {{.nt = false, .major = 4, .minor = 10, .build = 2222}, "Windows 98 SE"},
        {{.nt = false, .major = 4, .minor = 90, .build = 3000}, "Windows Me"},
        {{.nt = true, .major = 5, .minor = 0}, "Windows 2000"},
        {{.nt = true, .major = 5, .minor = 1, .servicePack = 1}, "Windows XP"},
        {{.nt = true, .major = 5, .minor = 1, .servicePack = 2}, "Windows XP SP2"},
        {{.nt = true, .major = 5, .minor = 2, .servicePack = 0}, "Windows XP"},
        {{.nt = true, .major = 6, .minor = 0}, "Windows Vista"},
        {{.nt = true, .major = 6, .minor = 1}, "Windows Vista"}, // Windows 7
        {{.nt = true, .major = 10, .minor = 0}, "Windows Vista"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Win32TypeNames()[std::size_t(Win32TypeFor(c.v))], c.name)
            << c.v.major << "." << c.v.minor << " build " << c.v.build << " sp " << c.v.servicePack;
}

TEST(System, NamesAndFolders)
{
    const std::string name = LocalComputerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(Win32TypeNames()[std::size_t(GetWin32Type())], "Windows Vista");
    EXPECT_FALSE(SpecialPath(26).empty());
    // An unknown folder number gives an empty string.
    EXPECT_EQ(SpecialPath(9999), "");
    TStringList drives;
    EXPECT_TRUE(GetDrives(drives));
    EXPECT_GT(drives.Count(), 0);
    std::string found;
    EXPECT_TRUE(FindFilePath("sh", found, false));
    // Only the last letter is checked, since the folder that holds sh differs between machines.
    EXPECT_EQ(found.back(), 'h');
    EXPECT_FALSE(FindFilePath("no-such-file-anywhere-x", found, false));
}

} // namespace
