// The log service against real files: line format, the writer thread, old-file
// tidying with a pinned clock, and the registry entry.
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <thread>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vnt;

namespace log_test {

// Gives a test its own log over a temporary folder: `now` is the clock, so file names and stamps
// are predictable, and error codes gather in `errors`. PutEntry writes before it returns and tells
// whether that worked; SaveEntry queues the line for the writer thread, so a test must call Flush
// or release the log before it reads the file.
class Log : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::string folder = tmp.path().toStdString() + "/Logdateien/";
    TDateTime now = DateTimeFromQt(QDateTime(QDate(2008, 1, 31), QTime(10, 0, 0)));
    Ref<TLogFileImpl> log;
    std::vector<int> errors;

    void SetUp() override
    {
        // The time in a line follows the default locale, so it is pinned for the expected texts to
        // hold on any machine.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QDir().mkpath(QString::fromStdString(folder));
        log = TVNTObject::Create<TLogFileImpl>();
        log->SetFolders(folder, tmp.path().toStdString() + "/Archiv");
        log->SetProgramName("vantrel");
        log->SetClock([this] { return now; });
        log->SetOnError([this](IVNTLog *, int code) { errors.push_back(code); });
    }
    void TearDown() override
    {
        // Released before the locale is reset and while `errors` still exists: the log finishes
        // its queue here, which formats stamps and may report errors. Left to the destructors,
        // `errors`, declared last, would go before the log.
        log = nullptr;
        QLocale::setDefault(QLocale::c());
    }
    std::string Today() const { return folder + "vantrel31_01_2008.log"; }
    static std::string Read(const std::string &f)
    {
        // A missing file gives a text of its own, so it can't be mistaken for an empty one.
        QFile file(QString::fromStdString(f));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
    }
    static void Touch(const std::string &f)
    {
        QFile file(QString::fromStdString(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    static bool Exists(const std::string &f) { return QFile::exists(QString::fromStdString(f)); }
};

TEST_F(Log, DailyFileAndLineFormat)
{
    EXPECT_EQ(log->GetFileName(), Today());
    EXPECT_TRUE(log->PutEntry("first"));
    EXPECT_TRUE(log->PutEntry("second"));
    EXPECT_EQ(Read(Today()), "Version: 2.0\r\n"
                             "31_01_2008 10:00:00 - first\r\n"
                             "31_01_2008 10:00:00 - second\r\n");
    struct stat st;
    ASSERT_EQ(stat(Today().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    now += 1; // the next day is a new file
    EXPECT_TRUE(log->PutEntry("next day"));
    EXPECT_EQ(Read(folder + "vantrel01_02_2008.log"), "Version: 2.0\r\n01_02_2008 10:00:00 - next day\r\n");
    EXPECT_TRUE(errors.empty());
}

// The time text is kept for its second: the next second and a change of the
// language each get their own.
TEST_F(Log, StampFollowsTheSecondAndTheLanguage)
{
    EXPECT_TRUE(log->PutEntry("a"));
    EXPECT_TRUE(log->PutEntry("b"));
    now = DateTimeFromQt(QDateTime(QDate(2008, 1, 31), QTime(10, 0, 1)));
    EXPECT_TRUE(log->PutEntry("c"));
    EXPECT_EQ(Read(Today()), "Version: 2.0\r\n"
                             "31_01_2008 10:00:00 - a\r\n"
                             "31_01_2008 10:00:00 - b\r\n"
                             "31_01_2008 10:00:01 - c\r\n");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(log->PutEntry("d"));
    const QLocale loc;
    const std::string time =
        loc.toString(QTime(10, 0, 1), loc.timeFormat(QLocale::LongFormat).remove(u't').trimmed()).toStdString();
    // Were both texts equal, a stale German time would pass unnoticed.
    EXPECT_NE(time, "10:00:01");
    // The search starts at the time and uses the file the log names now, so the check does not
    // depend on how the date is written.
    const std::string text = Read(log->GetFileName());
    EXPECT_NE(text.find(" " + time + " - d\r\n"), std::string::npos) << text;
}

TEST_F(Log, IndentLineBreaksAndDisabled)
{
    struct Case {
        int level;
        bool replace;
        const char *text, *line;
    };
    // Level 2 indents by four spaces, two per level. A CR LF pair becomes two spaces, but a lone
    // CR stays, and a text that already ends in LF gets no further break. The quoted password
    // after IDENTIFIED BY is masked.
    const Case cases[] = {
        {2, true, "x", "31_01_2008 10:00:00 -     x\r\n"},
        {0, true, "a\r\nb", "31_01_2008 10:00:00 - a  b\r\n"},
        {0, false, "a\r\nb", "31_01_2008 10:00:00 - a\r\nb\r\n"},
        {0, true, "ends\n", "31_01_2008 10:00:00 - ends\n"},
        {0, true, "lone\rcr", "31_01_2008 10:00:00 - lone\rcr\r\n"},
        {0, true, "GRANT ALL TO x IDENTIFIED BY 'geheim'", "31_01_2008 10:00:00 - GRANT ALL TO x IDENTIFIED BY '***'\r\n"},
    };
    for (const auto &c : cases) {
        QFile::remove(QString::fromStdString(Today()));
        log->SetLevel(c.level);
        log->SetReplaceCRLF(c.replace);
        EXPECT_TRUE(log->PutEntry(c.text));
        EXPECT_EQ(Read(Today()), std::string("Version: 2.0\r\n") + c.line) << c.text;
    }
    const std::string before = Read(Today());
    // A disabled log reports success yet neither queues nor writes, so callers need not ask first
    // whether it is on.
    log->SetEnabled(false);
    EXPECT_TRUE(log->PutEntry("no"));
    EXPECT_TRUE(log->SaveEntry("no"));
    EXPECT_EQ(log->QueuedEntries(), 0);
    EXPECT_EQ(Read(Today()), before);
}

TEST_F(Log, FileHeldByAnotherWriterFails)
{
    const int fd = open(Today().c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the opened file, not to the process, so this descriptor can play
    // the other writer. PutEntry must return false and report code 2 instead of waiting for a lock
    // that nobody would release.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_FALSE(log->PutEntry("blocked"));
    EXPECT_EQ(errors, std::vector<int>{2});
    close(fd);
    EXPECT_TRUE(log->PutEntry("free again"));
}

// A daily file made first by another account, or one others may read, is not
// written; the refusal names the file once, not at every line.
TEST_F(Log, AFileOfAnotherOwnerOrOpenToOthersIsRefusedAndNamedOnce)
{
    struct Case {
        const char *name;
        bool otherOwner;
        mode_t mode;
        bool written;
    };
    const Case cases[] = {
        {"another owner", true, 0600, false},
        {"readable by the group", false, 0640, false},
        {"writable by all", false, 0666, false},
        {"the user's own", false, 0600, true},
    };
    std::vector<std::string> warnings;
    // A Qt message handler is a plain function pointer, so the lambda can't capture; it reaches
    // the local vector through this static pointer.
    static std::vector<std::string> *seen = nullptr;
    seen = &warnings;
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        seen->push_back(m.toStdString());
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        now += 1; // each case a day, and a file, of its own
        const std::string file = log->GetFileName();
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "theirs\n", 7), 7);
        // Set by fchmod because the umask could strip bits from a mode such as 0666 given to open.
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        if (c.otherOwner && fchown(fd, geteuid() + 4242, getegid()) != 0) {
            close(fd);
            // The handler must be put back before leaving, as `seen` points to a vector that ends
            // with this test.
            qInstallMessageHandler(before);
            GTEST_SKIP() << "a file cannot be given to another user here (not run as root)";
        }
        close(fd);
        errors.clear();
        warnings.clear();
        EXPECT_EQ(log->PutEntry("first"), c.written);
        EXPECT_EQ(log->PutEntry("second"), c.written);
        // Queued lines must pass the same checks as direct ones. A refusal reaches `errors` when
        // the writer gets to the line, so Flush comes before the comparison.
        log->SaveEntry("queued");
        log->Flush();
        const std::string text = Read(file);
        if (c.written) {
            EXPECT_EQ(text, "theirs\n04_02_2008 10:00:00 - first\r\n04_02_2008 10:00:00 - second\r\n"
                            "04_02_2008 10:00:00 - queued\r\n");
            EXPECT_TRUE(errors.empty());
            EXPECT_TRUE(warnings.empty());
        } else {
            EXPECT_EQ(text, "theirs\n");
            // The three attempts report code 16 one by one, while the warning with the file's name
            // comes once.
            EXPECT_EQ(errors, (std::vector<int>{16, 16, 16}));
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(file), std::string::npos) << warnings[0];
        }
    }
    qInstallMessageHandler(before);
}

// Splits at CR LF and drops what follows the last one: "a\r\nb" gives just "a", so an unfinished
// last line shows up as a wrong count.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t p; (p = text.find("\r\n", from)) != std::string::npos; from = p + 2)
        lines.push_back(text.substr(from, p - from));
    return lines;
}

TEST_F(Log, QueuingNeverWaitsForTheFileAndOneRoundWritesTheWholeQueue)
{
    log->LockFile(); // the file is busy: a writer of the direct path holds it
    // Queued from another thread, so that if SaveEntry did block, this one could still time out
    // and release the file.
    auto queued = std::async(std::launch::async, [&] {
        for (int i = 0; i < 250; ++i)
            if (!log->SaveEntry("entry " + std::to_string(i)))
                return false;
        return true;
    });
    const bool finished = queued.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "queuing waited for the file";
    EXPECT_EQ(log->QueuedEntries(), 250);
    // Must come before get(), which would otherwise wait forever on a blocked thread.
    log->UnlockFile();
    EXPECT_TRUE(queued.get());
    log->Flush();
    EXPECT_EQ(log->QueuedEntries(), 0);
    const auto lines = Lines(Read(Today()));
    ASSERT_EQ(lines.size(), 251u);
    EXPECT_EQ(lines[0], "Version: 2.0");
    for (int i = 0; i < 250; ++i)
        EXPECT_EQ(lines[std::size_t(i) + 1], "31_01_2008 10:00:00 - entry " + std::to_string(i));
    // The queue built up behind the lock goes out in one round, not one per line.
    EXPECT_EQ(log->WriterRounds(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(Log, FreedWithLinesQueuedWritesThemAll)
{
    constexpr int count = 20000;
    log->LockFile();
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(log->SaveEntry("line " + std::to_string(i)));
    ASSERT_EQ(log->QueuedEntries(), count); // nothing written yet
    log->UnlockFile();
    // Freeing the log must wait for the writer to empty the queue; the file is read right after,
    // with no Flush.
    log = nullptr; // freed at once, with (nearly) everything still queued
    const auto lines = Lines(Read(Today()));
    ASSERT_EQ(lines.size(), std::size_t(count) + 1);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(lines[std::size_t(i) + 1], "31_01_2008 10:00:00 - line " + std::to_string(i));
    EXPECT_TRUE(errors.empty());
}

TEST_F(Log, ManyThreadsQueueWholeLinesInTheirOwnOrder)
{
    constexpr int threads = 4, each = 5000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                log->SaveEntry("t" + std::to_string(t) + " " + std::to_string(i));
        });
    for (auto &w : writers)
        w.join();
    log->Flush();
    const auto lines = Lines(Read(Today()));
    ASSERT_EQ(lines.size(), std::size_t(threads * each) + 1);
    std::vector<int> next(threads, 0);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string body = lines[k].substr(std::string("31_01_2008 10:00:00 - t").size());
        const int t = std::stoi(body);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(body, std::to_string(t) + " " + std::to_string(next[std::size_t(t)]++));
    }
    EXPECT_EQ(next, std::vector<int>(threads, each));
}

TEST_F(Log, CheckLogFilesAgeBoundary)
{
    // Ten in the morning; files of today and the eight days before.
    std::vector<std::string> dated;
    for (int d = 0; d <= 8; ++d)
        dated.push_back(folder + "vantrel" + DateString(now - d) + ".log");
    for (const auto &f : dated)
        Touch(f);
    // Another name in front, no date, another extension, and extra text before the date: tidying
    // must leave these alone, however old the date is.
    const std::string foreign[] = {folder + "other.log", folder + "vantrelnodate.log",
                                   folder + "vantrel" + DateString(now - 30) + ".txt",
                                   folder + "vantrel_x_" + DateString(now - 30) + ".log"};
    for (const auto &f : foreign)
        Touch(f);

    log->SetFileAge(7);
    log->CheckLogFiles();
    // The age comes from the date in the name, as the files were made just now. With an age of 7,
    // the file of 24 January goes and that of 25 January stays.
    for (int d = 0; d <= 8; ++d)
        EXPECT_EQ(Exists(dated[std::size_t(d)]), d < 7) << d << " days";
    for (const auto &f : foreign)
        EXPECT_TRUE(Exists(f)) << f;
}

TEST_F(Log, ArchivingThroughCallbackOrCopy)
{
    const std::string old = folder + "vantrel" + DateString(now - 10) + ".log";
    Touch(old);
    log->SetDoArchive(true);
    std::vector<std::string> handed;
    log->SetOnCompressArchive([&](IVNTLog *, TStringList &files) {
        for (int i = 0; i < files.Count(); ++i)
            handed.push_back(files[i]);
        // Files still listed after the callback get deleted, as the empty callback below shows, so
        // clearing the list keeps them.
        files.Clear();
    });
    log->CheckLogFiles();
    EXPECT_EQ(handed, std::vector<std::string>{old});
    EXPECT_TRUE(Exists(old)); // the callback emptied the list

    log->SetOnCompressArchive([](IVNTLog *, TStringList &) {});
    log->CheckLogFiles();
    EXPECT_FALSE(Exists(old));

    Touch(old);
    // Without a callback the log copies the old file itself, into an archive folder it has to
    // create, and leaves the original in place.
    log->SetOnCompressArchive(nullptr);
    log->CheckLogFiles();
    EXPECT_TRUE(Exists(old));
    EXPECT_TRUE(Exists(tmp.path().toStdString() + "/Archiv/vantrel" + DateString(now - 10) + ".log"));
    // The copies hold what the logs hold: their folder is the user's alone.
    struct stat st{};
    ASSERT_EQ(::stat((tmp.path().toStdString() + "/Archiv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(Log, FixedFileNameAndExtension)
{
    const std::string fixed = tmp.path().toStdString() + "/trace.txt";
    // A name set here replaces the daily one. Setting ".log" then leaves "trace.txt" as it is,
    // while ".trc" changes the ending.
    log->SetFileName(fixed);
    EXPECT_TRUE(log->GetFixedFileName());
    log->SetFileExt(".log");
    EXPECT_EQ(log->GetFileName(), fixed);
    log->SetFileExt(".trc");
    EXPECT_EQ(log->GetFileName(), tmp.path().toStdString() + "/trace.trc");
    EXPECT_TRUE(log->PutEntry("x"));
    EXPECT_TRUE(Exists(tmp.path().toStdString() + "/trace.trc"));
}

TEST(LogService, ProgramThatNeverEndsTheServicesEndsCleanly)
{
    // The log's writer is done when the application object goes, not when the
    // static objects go after it (it would then read the locale of a gone program).
    QTemporaryDir tmp;
    // Run as a separate process because the matter is how a program ends; a crash on the way out
    // shows as an exit status other than NormalExit.
    QProcess p;
    p.start(QStringLiteral(VNT_BINARY_DIR "/tests/vnt_early_end"), {tmp.path(), QStringLiteral("20000")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString() << p.readAllStandardError().toStdString();
}

TEST(LogService, RegisteredSingleton)
{
    RegisterLogService();
    Ref<IVNTLog> a = VNTGetInterface<IVNTLog>();
    Ref<IVNTLog> b = VNTGetInterface<IVNTLog>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->GetFileAge(), 7);
    EXPECT_EQ(a->GetFileExt(), ".log");
    bool destroyed = false;
    a->SetOnDestroy([&](IVNTLog *) { destroyed = true; });
    // Both references go before VNTTerminate, so that ending the services frees the log and fires
    // the callback while `destroyed` is still in scope.
    a = nullptr;
    b = nullptr;
    VNTTerminate();
    EXPECT_TRUE(destroyed);
}

} // namespace log_test
using namespace ::log_test;

TEST_F(Log, LinesOfEveryLengthFromSeveralThreadsComeBackWhole)
{
    // Short lines share blocks, long ones have their own; blocks go round between threads.
    const std::size_t lengths[] = {1, 90, 8191, 8193, 40000, 70000};
    constexpr int threads = 3, rounds = 300;
    auto lineOf = [](int t, int i, std::size_t length) {
        std::string s = std::to_string(t) + ":" + std::to_string(i) + ":";
        s.resize(std::max(length, s.size()), static_cast<char>('a' + (t + i) % 26));
        return s;
    };
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i)
                log->SaveEntry(lineOf(t, i, lengths[std::size_t(i) % std::size(lengths)]));
        });
    for (auto &w : writers)
        w.join();
    log->Flush();
    const auto lines = Lines(Read(Today()));
    ASSERT_EQ(lines.size(), std::size_t(threads * rounds) + 1);
    std::vector<int> next(threads, 0);
    const std::size_t prefix = std::string("31_01_2008 10:00:00 - ").size();
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string body = lines[k].substr(prefix);
        const int t = std::stoi(body);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        const int i = next[std::size_t(t)]++;
        ASSERT_EQ(body, lineOf(t, i, lengths[std::size_t(i) % std::size(lengths)])) << k;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(Log, LinesAcrossMidnightLandWholeAndInOrderInTheTwoDailyFiles)
{
    // The daily file changes while threads queue: every line lands once, in the
    // file of the moment it was written, each thread's lines in their order.
    const TDateTime evening = DateTimeFromQt(QDateTime(QDate(2008, 1, 31), QTime(23, 59, 59)));
    const TDateTime morning = DateTimeFromQt(QDateTime(QDate(2008, 2, 1), QTime(0, 0, 0)));
    // Atomic, since thread 0 sets it while the clock is read on other threads.
    std::atomic<bool> nextDay{false};
    log->SetClock([&] { return nextDay.load() ? morning : evening; });
    constexpr int threads = 4, each = 20000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                // Thread 0 turns the day after queuing 10000 lines of its own. Flushing first
                // makes sure the evening's file exists and holds them, however slow the writer is.
                if (t == 0 && i == each / 2) {
                    log->Flush(); // what is queued so far reaches the evening's file
                    nextDay = true;
                }
                log->SaveEntry("t" + std::to_string(t) + " " + std::to_string(i));
            }
        });
    for (auto &w : writers)
        w.join();
    // Releasing the log writes what is still queued. It also has to happen before the test ends,
    // as the clock refers to local variables.
    log = nullptr; // the end of the program writes the rest
    // The counters run on across both files, so a thread's lines in the morning file must carry on
    // where the evening's stopped.
    std::vector<int> next(threads, 0);
    const std::string stamps[] = {"31_01_2008 23:59:59 - t", "01_02_2008 00:00:00 - t"};
    const std::string files[] = {folder + "vantrel31_01_2008.log", folder + "vantrel01_02_2008.log"};
    for (int day = 0; day < 2; ++day) {
        const auto lines = Lines(Read(files[day]));
        ASSERT_FALSE(lines.empty()) << files[day];
        EXPECT_EQ(lines[0], "Version: 2.0");
        for (std::size_t k = 1; k < lines.size(); ++k) {
            ASSERT_EQ(lines[k].rfind(stamps[day], 0), 0u) << lines[k];
            const std::string body = lines[k].substr(stamps[day].size());
            const int t = std::stoi(body);
            ASSERT_GE(t, 0);
            ASSERT_LT(t, threads);
            ASSERT_EQ(body, std::to_string(t) + " " + std::to_string(next[std::size_t(t)]++));
        }
    }
    EXPECT_EQ(next, std::vector<int>(threads, each));
    EXPECT_TRUE(errors.empty());
}
