// Online update against a real HTTPS server on loopback: version comparison,
// which files are offered, the fetch with certificate and account checks, the
// digest check of a download, and the updater program installing into a
// temporary program folder.
#include "core/VNTOnlineUpdate.h"
#include "updateserver_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

using namespace vnt;

namespace {

// An unreadable or missing file gives the same empty array as an empty one, so the tests ask
// QFileInfo::exists where a file's absence matters.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT leaves only this helper when the file cannot be opened: the failure is recorded, but
// the calling test goes on. The bytes are on disk on return, since the QFile closes as it goes out
// of scope.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made on the way, so a test can name a nested path at once; an existing
    // folder is no error.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Gives 64 lowercase hex digits, the form NewerFiles hands back in Sha256 even where a list spells
// the digest in capitals.
std::string Sha(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// A list section for `bytes` as the server would publish it.
void AddEntry(TVersionList &list, const std::string &name, const std::string &version, const QByteArray &bytes,
              const std::string &path = "")
{
    list.SetValue(name, "version", version);
    list.SetValue(name, "path", path);
    // The size is the decimal byte count. It serves twice in these tests: as the limit of the
    // fetch and as the length CheckDownloadedFile demands.
    list.SetValue(name, "size", std::to_string(bytes.size()));
    list.SetValue(name, "sha256", Sha(bytes));
}

} // namespace

TEST(OnlineUpdateVersions, ComparedPartByPartAsNumbers)
{
    // `expected` is the exact result, not merely its sign: -1, 0 or 1. Missing parts count as 0,
    // so "2.1" equals "2.1.0" and an empty version equals "0.0". In "2.1.105" against "2.1.99" the
    // third parts decide, 105 over 99, where a text comparison would put "1" before "9". A part
    // that is no number counts as 0, which makes "1.x" equal to "1.0".
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"2.1", "2.1.0", 0},     {"2.1.105", "2.1.99", 1}, {"2.10", "2.9", 1},  {"2.1.3", "2.1.30", -1},
        {"", "0.0", 0},          {"", "0.1", -1},          {"3", "2.99.99", 1}, {"1.x", "1.0", 0},
        {"10.0.0.1", "10", 1},
    };
    for (const Case &c : cases) {
        // Each pair is compared both ways round, since swapping the arguments must only flip the
        // sign; for equal versions -0 is still 0.
        EXPECT_EQ(CompareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(CompareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(OnlineUpdateVersions, NamesAndPathsStayInsideTheProgramFolder)
{
    // Dots and spaces inside a name are fine. What is refused below is a separator of either kind,
    // a drive prefix, a control character, an empty or dot name, and the version list's own name
    // in whatever letter case, because a download so named would land on the list beside it.
    for (const char *name : {"vantrel", "libvntifx.so", "Deutsch.lng", "a b.txt"})
        EXPECT_TRUE(IsSafeUpdateName(name)) << name;
    for (const char *name : {"", ".", "..", "../vantrel", "sub/x", "c:\\x", "a\\b", "versions.vnt", "VERSIONS.VNT",
                             "x\ny"})
        EXPECT_FALSE(IsSafeUpdateName(name)) << name;
    // An empty path and "." both mean the program folder itself, and either slash may separate
    // folders.
    for (const char *path : {"", ".", "PlugIns", "PlugIns/", ".\\PlugIns", "lib/sub"})
        EXPECT_TRUE(IsSafeUpdatePath(path)) << path;
    // "PlugIns/../.." goes one folder down and two up, so it ends above the program folder
    // although it starts inside; looking at the first part alone would not catch it.
    for (const char *path : {"/etc", "\\Windows", "..", "PlugIns/../..", "c:\\temp", "a/\x01"})
        EXPECT_FALSE(IsSafeUpdatePath(path)) << path;
    // The result uses forward slashes, drops the leading ".\" and ends in exactly one slash,
    // whether or not the program folder was given with one. Callers can append a file name
    // directly.
    EXPECT_EQ(UpdateTargetFolder("/opt/v/", ".\\PlugIns\\"), "/opt/v/PlugIns/");
    EXPECT_EQ(UpdateTargetFolder("/opt/v", ""), "/opt/v/");
}

TEST(OnlineUpdateVersions, OnlyNewerSafeFilesAreOffered)
{
    QTemporaryDir dir;
    const QString fetchedFile = dir.filePath("fetched.vnt");
    // As a server writes it: CR LF, a comment, keys in any case, a key given twice.
    WriteAll(fetchedFile, "; offered files\r\n"
                          "[vantrel]\r\nversion=2.1.105\r\nPATH=\r\nsize=10\r\ninfo=Programm\r\n"
                          "sha256=" + QByteArray(64, 'a') + "\r\nversion=9.9\r\n"
                          "[same]\r\nversion=2.1.0\r\nsize=1\r\nsha256=" + QByteArray(64, 'b') + "\r\n"
                          "[older]\r\nversion=1.0\r\nsize=1\r\nsha256=" + QByteArray(64, 'c') + "\r\n"
                          "[fresh.lng]\r\nversion=1.0\r\npath=Language\r\nsha256=" + QByteArray(64, 'D') + "\r\n"
                          "[../evil]\r\nversion=5\r\nsize=1\r\nsha256=" + QByteArray(64, 'e') + "\r\n"
                          "[outside]\r\nversion=5\r\npath=/etc\r\nsize=1\r\nsha256=" + QByteArray(64, 'f') + "\r\n"
                          "[nodigest]\r\nversion=5\r\nsize=1\r\n");
    TVersionList fetched, installed;
    ASSERT_TRUE(fetched.Load(fetchedFile.toStdString()));
    // Three installed versions set against the list: 2.1.99 is below the published 2.1.105, 2.1
    // equals 2.1.0, and 1.1 is above 1.0. Only the first of them leads to an offer.
    installed.SetValue("vantrel", "version", "2.1.99");
    installed.SetValue("same", "version", "2.1");
    installed.SetValue("older", "version", "1.1");
    std::vector<std::string> refused;
    // The seven sections split into two offered, two passed over because they are not newer, and
    // three refused. `refused` names only those with an unsafe name, an unsafe path or no digest,
    // in list order; "same" and "older" do not show up there.
    const std::vector<TVersion> offered = NewerFiles(fetched, installed, &refused);
    // A fatal check, because the lines below index both elements.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].File, "vantrel");
    EXPECT_EQ(offered[0].NewVersion, "2.1.105"); // the first of a key counts
    EXPECT_EQ(offered[0].InstalledVersion, "2.1.99");
    EXPECT_EQ(offered[0].Size, 10);
    EXPECT_EQ(offered[0].Info, "Programm");
    EXPECT_EQ(offered[1].File, "fresh.lng");
    EXPECT_EQ(offered[1].InstalledVersion, "");         // not installed: offered
    EXPECT_EQ(offered[1].Size, -1);               // no size: -1, it can never match
    // The list gives this digest in capital D; it comes back in lowercase, ready to compare with a
    // computed one.
    EXPECT_EQ(offered[1].Sha256, std::string(64, 'd'));
    EXPECT_EQ(refused, (std::vector<std::string>{"../evil", "outside", "nodigest"}));
}

// googletest builds a new fixture object for each test, so every test below starts with its own
// server, request log and empty folder. `account` holds settings that the server accepts; tests
// that want a refusal change a copy of it.
class OnlineUpdateServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
        // server that did not start. The password contains a colon, so a "user:password" pair is
        // only read rightly when it is split at the first one.
        ASSERT_TRUE(server.start("updater", "s3cr3t:pw")) << server.errors();
        account.Url = server.url();
        account.User = "updater";
        account.Password = "s3cr3t:pw";
        account.CaFile = server.caFile();
        ASSERT_TRUE(local.isValid());
    }
    // Turns a bare file name into the full path in the test's temporary folder, as the std::string
    // the update functions take.
    std::string Local(const char *name) const { return local.filePath(QLatin1String(name)).toStdString(); }

    test::UpdateServerFixture server;
    TUpdateServer account;
    // Holds both what is fetched and what was there before; it is deleted with its content when
    // the test ends.
    QTemporaryDir local;
};

TEST_F(OnlineUpdateServer, NewerFilesAreFetchedAndVerified)
{
    // The two sizes lie far apart, 200000 bytes and 13, so the largest total reported by the
    // progress callback can only be that of the program.
    const QByteArray program(200000, 'p');
    const QByteArray plugin = "plug-in bytes";
    TVersionList published;
    AddEntry(published, "vantrel", "2.2", program);
    AddEntry(published, "mysql.dbd", "1.0", plugin, "PlugIns");
    // The list is saved and read back as bytes, so the server hands out just what Save writes and
    // the later Load has to cope with it.
    ASSERT_TRUE(published.Save(local.filePath("published.vnt").toStdString()));
    server.put("versions.vnt", ReadAll(local.filePath("published.vnt")));
    server.put("vantrel", program);
    server.put("mysql.dbd", plugin);

    std::string error;
    // The list comes first, because it supplies the size and digest for the other fetches. Its own
    // size is not known beforehand, so a general upper limit takes that place. The third argument
    // is appended to the address, as the first logged request shows.
    ASSERT_TRUE(FetchUpdateFile(account, VersionListName, "?zeit=20261214101500123", Local("versions.vnt"),
                                VersionListMaxBytes, {}, error))
        << error;
    TVersionList fetched, installed;
    fetched.Load(Local("versions.vnt"));
    // "mysql.dbd" has no installed version and is therefore offered as new, next to the program
    // that goes from 2.1 to 2.2.
    installed.SetValue("vantrel", "version", "2.1");
    const std::vector<TVersion> offered = NewerFiles(fetched, installed);
    ASSERT_EQ(offered.size(), 2u);
    int calls = 0;
    std::int64_t total = 0;
    for (const TVersion &v : offered) {
        const std::string file = Local(v.File.c_str());
        // The entry's size is the limit, and a file of exactly that length must still pass.
        ASSERT_TRUE(FetchUpdateFile(account, v.File, {}, file, v.Size,
                                    [&](std::int64_t, std::int64_t all) {
                                        ++calls;
                                        // The maximum is kept over both files, since the small
                                        // plug-in comes second and would otherwise leave its own
                                        // 13 as the total.
                                        total = std::max(total, all);
                                    },
                                    error))
            << error;
        // Fetching only moves bytes under a limit; whether they are the promised ones is settled
        // by this separate check.
        EXPECT_EQ(CheckDownloadedFile(file, v.Size, v.Sha256), TFileCheck::Ok) << v.File;
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(total, std::int64_t(program.size()));
    EXPECT_EQ(ReadAll(local.filePath("vantrel")), program);
    // Every request carried the account in its header; nothing of it in the address.
    const auto requests = server.requests();
    // One request for the list and one for each file. A repeated fetch would raise the count.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "/vantrel/versions.vnt?zeit=20261214101500123 auth=ok");
    for (const std::string &r : requests) {
        EXPECT_NE(r.find("auth=ok"), std::string::npos) << r;
        EXPECT_EQ(r.find("s3cr3t"), std::string::npos) << r;
    }
}

TEST_F(OnlineUpdateServer, AFileThatIsNotWhatTheListSaysIsRejected)
{
    // Both texts are 13 bytes long, so the size check cannot tell them apart and the digest has
    // to.
    const QByteArray promised = "the real file";
    const QByteArray served = "the real fil3";
    server.put("vantrel", served);
    std::string error;
    // The fetch succeeds although the content is wrong: it knows nothing of the digest.
    ASSERT_TRUE(FetchUpdateFile(account, "vantrel", {}, Local("vantrel"), served.size(), {}, error)) << error;
    // Size and digest must both match. One byte more than the 13 served gives WrongSize even with
    // the right digest, and so does -1, the size of an entry that states none. An empty digest
    // gives WrongDigest, so a missing one never counts as a match.
    struct Case {
        std::int64_t size;
        std::string sha;
        TFileCheck expected;
    } cases[] = {
        {promised.size(), Sha(promised), TFileCheck::WrongDigest},
        {promised.size() + 1, Sha(served), TFileCheck::WrongSize},
        {-1, Sha(served), TFileCheck::WrongSize},
        {served.size(), "", TFileCheck::WrongDigest},
        {served.size(), Sha(served), TFileCheck::Ok},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckDownloadedFile(Local("vantrel"), c.size, c.sha), c.expected) << c.size << " " << c.sha;
    // An absent file has a result of its own and is not taken for one of wrong size.
    EXPECT_EQ(CheckDownloadedFile(Local("absent"), 1, Sha(served)), TFileCheck::Missing);
}

TEST_F(OnlineUpdateServer, ACancelEndsAStalledTransferFromAnotherThread)
{
    server.put("vantrel", QByteArray(5000, 'v'));
    server.stall("vantrel");
    // Stands for the file of an earlier version, which an unfinished transfer must not touch.
    WriteAll(local.filePath("vantrel"), "installed before");
    // `cancel` and `done` are atomic because both threads use them while the transfer runs.
    // `cancelled` and `error` are plain: the transfer thread writes them, and this thread reads
    // them only after join(), which orders the accesses.
    std::atomic<bool> cancel{false};
    bool cancelled = false;
    std::string error;
    std::atomic<bool> done{false};
    // The lambda refers to locals of this test, so the thread has to be joined before they go out
    // of scope.
    std::thread transfer([&] {
        // The entry's size is the length the stalling server announces.
        FetchUpdateFile(account, "vantrel", {}, Local("vantrel"), 1000000, {}, error, &cancel, &cancelled);
        done = true;
    });
    // Cancelled once the server holds the transfer.
    const auto waitFor = [](const std::function<bool()> &cond) {
        // Polls every 10 ms for at most 6000 rounds, about 60 seconds, then asks the condition one
        // last time for the result.
        for (int i = 0; i < 6000 && !cond(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return cond();
    };
    // Without this wait the cancel could come before the request was sent, and the stalled state
    // would not be tested.
    EXPECT_TRUE(waitFor([&] { return !server.requests().empty(); }));
    cancel = true;
    // EXPECT rather than ASSERT: an early return here would destroy a std::thread that is still
    // joinable, which terminates the whole program.
    EXPECT_TRUE(waitFor([&] { return done.load(); })) << "the transfer did not end on the cancel";
    transfer.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(error, "Cancelled");
    EXPECT_EQ(ReadAll(local.filePath("vantrel")), "installed before");
    // Hidden files are listed too, so a partial download under a dot name would show up.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"vantrel"});
}

// A link planted at a download's name is replaced: its target is never written.
TEST_F(OnlineUpdateServer, AFetchReplacesALinkAtItsNameNeverItsTarget)
{
    const QByteArray list = "[vantrel]\r\nversion=2.2\r\n", program = "new program";
    server.put(VersionListName, list);
    server.put("vantrel", program);
    // The two kinds of fetch differ in their limit: the list has the general maximum, the program
    // exactly its own length.
    const struct {
        const char *name;
        QByteArray served;
        std::int64_t limit;
    } cases[] = {{VersionListName, list, VersionListMaxBytes}, {"vantrel", program, program.size()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString victim = local.filePath(QStringLiteral("victim-") + QLatin1String(c.name));
        WriteAll(victim, "not the server's");
        // The link stands at the very name the fetch writes to. Opening that name for writing
        // would follow the link and overwrite the victim.
        ASSERT_TRUE(QFile::link(victim, QString::fromStdString(Local(c.name))));
        std::string error;
        ASSERT_TRUE(FetchUpdateFile(account, c.name, {}, Local(c.name), c.limit, {}, error)) << error;
        // Three things must hold together: the victim keeps its bytes, the name is no longer a
        // link, and the served content is there as a file of its own.
        EXPECT_EQ(ReadAll(victim), "not the server's");
        EXPECT_FALSE(QFileInfo(QString::fromStdString(Local(c.name))).isSymLink());
        EXPECT_EQ(ReadAll(QString::fromStdString(Local(c.name))), c.served);
    }
}

// A download stops at the size its entry gives, whether the server announced
// more or sends without end; what the name held stays.
TEST_F(OnlineUpdateServer, ADownloadStopsAtTheSizeItsEntryGives)
{
    // 5000 bytes against a limit of 4999 is one byte too many, the smallest excess there is. The
    // flooding server has no end, so there the bytes that arrive have to be counted.
    server.put("announced", QByteArray(5000, 'a'));
    server.flood("endless");
    const struct {
        const char *name;
        std::int64_t limit;
    } cases[] = {{"announced", 4999}, {"endless", 100000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(QString::fromStdString(Local(c.name)), "installed before");
        std::string error;
        // The largest byte count the progress callback saw, that is, how far the transfer got
        // before it was stopped.
        std::int64_t most = 0;
        EXPECT_FALSE(FetchUpdateFile(account, c.name, {}, Local(c.name), c.limit,
                                     [&](std::int64_t done, std::int64_t) { most = std::max(most, done); }, error));
        // The message names the limit itself, for example "more than the 4999 bytes".
        EXPECT_NE(error.find("more than the " + std::to_string(c.limit) + " bytes"), std::string::npos) << error;
        // Data already under way may overshoot the limit somewhat, so the bound is loose: 16 times
        // 100000 is 1600000 bytes for the endless case. It still fails if the transfer simply runs
        // on.
        EXPECT_LT(most, 16 * c.limit);
        EXPECT_EQ(ReadAll(QString::fromStdString(Local(c.name))), "installed before");
    }
    // Only the two earlier files remain; no partial download is left, not even a hidden one.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"announced", "endless"}));
}

TEST_F(OnlineUpdateServer, UntrustedServersAndWrongAccountsAreRefused)
{
    server.put("vantrel", "bytes");
    WriteAll(local.filePath("vantrel"), "installed before");
    // Each row spoils one thing in a working account, so a refusal can be traced to that one
    // change.
    struct Case {
        const char *what;
        std::function<void(TUpdateServer &)> change;
    } cases[] = {
        {"certificate of another server", [&](TUpdateServer &s) { s.CaFile = server.otherCaFile(); }},
        {"system certificates only", [](TUpdateServer &s) { s.CaFile.clear(); }},
        {"wrong password", [](TUpdateServer &s) { s.Password = "guess"; }},
        {"no account", [](TUpdateServer &s) { s.User.clear(); }},
        {"plain http", [](TUpdateServer &s) { s.Url = "http" + s.Url.substr(5); }},
        {"no server", [](TUpdateServer &s) { s.Url.clear(); }},
    };
    // For the plain http row, substr(5) cuts off "https" and "http" goes in front of the rest,
    // which leaves host and port as they were. With CaFile empty only the system's certificates
    // remain, and those do not vouch for this test server.
    for (const Case &c : cases) {
        // A fresh copy for each row, so that one row's change does not carry over into the next.
        TUpdateServer s = account;
        c.change(s);
        std::string error;
        // The limit of 5 is exactly the length of "bytes", so the size cannot be the reason for
        // the failure.
        EXPECT_FALSE(FetchUpdateFile(s, "vantrel", {}, Local("vantrel"), 5, {}, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // Error texts may end up on screen or in a log, so the password must not be part of them.
        EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << c.what;
        // A failed fetch leaves the file it would have replaced alone.
        EXPECT_EQ(ReadAll(local.filePath("vantrel")), "installed before") << c.what;
    }
    for (const std::string &r : server.requests())
        EXPECT_EQ(r.find("s3cr3t"), std::string::npos) << r;
}

// The updater program on a download folder as the update dialog leaves it: one
// file that is not what its entry says, and the update is not taken at all.
TEST(OnlineUpdateInstall, TheUpdaterInstallsOnlyVerifiedFiles)
{
    QTemporaryDir root;
    // The download folder lies inside the program folder here. That is why the listing further
    // down asks for files only and does not meet "Download".
    const QString down = root.filePath("prog/Download/"), prog = root.filePath("prog/");
    const QByteArray program = "new program", plugin = "new plug-in", unsafe = "elsewhere";
    // Equal in length, 14 bytes each, so the tampered library passes the size check and is
    // rejected for its digest.
    const QByteArray promised = "promised bytes", tampered = "promised byt3s";
    TVersionList list;
    AddEntry(list, "vantrel", "2.2", program);
    AddEntry(list, "mysql.dbd", "1.1", plugin, "PlugIns");
    AddEntry(list, "libvntifx.so", "1.1", promised);
    // Seen from prog/, this path leads to root/outside, which is where the test later looks for a
    // file that must not exist.
    AddEntry(list, "escape", "1.0", unsafe, "../outside");
    AddEntry(list, "update", "3.0", "a new updater"); // left for the program's start
    WriteAll(down + "vantrel", program);
    WriteAll(down + "mysql.dbd", plugin);
    WriteAll(down + "libvntifx.so", tampered);
    WriteAll(down + "escape", unsafe);
    WriteAll(down + "update", "a new updater");
    ASSERT_TRUE(list.Save((down + "versions.vnt").toStdString()));
    WriteAll(prog + "vantrel", "old program");
    WriteAll(prog + "libvntifx.so", "old library");
    TVersionList installed;
    installed.SetValue("vantrel", "version", "2.1");
    installed.SetValue("libvntifx.so", "version", "1.0");
    ASSERT_TRUE(installed.Save((prog + "versions.vnt").toStdString()));
    // Kept as raw bytes: the installed list has to stay identical, not just equal in its versions.
    const QByteArray installedBefore = ReadAll(prog + "versions.vnt");

    QProcess updater;
    // Runs the built updater as a process of its own, download folder first and program folder
    // second, so its exit code and printed lines are tested as well.
    updater.start(QStringLiteral(VNT_BINARY_DIR "/bin/update"), {down, prog});
    // Also false when the program could not be started, in which case the error string says why.
    ASSERT_TRUE(updater.waitForFinished(60000)) << updater.errorString().toStdString();
    const QString output = QString::fromUtf8(updater.readAllStandardOutput());
    EXPECT_EQ(updater.exitCode(), 1) << output.toStdString(); // something was rejected

    // Nothing of the update is in the program folder.
    EXPECT_EQ(ReadAll(prog + "vantrel"), "old program");
    // "vantrel" and "mysql.dbd" match their entries and are held back all the same: files of one
    // update belong together, and one rejected file stops the rest.
    EXPECT_FALSE(QFileInfo::exists(prog + "PlugIns/mysql.dbd"));
    EXPECT_EQ(ReadAll(prog + "libvntifx.so"), "old library");
    EXPECT_FALSE(QFileInfo::exists(root.filePath("outside/escape")));
    EXPECT_FALSE(QFileInfo::exists(prog + "update"));
    EXPECT_EQ(ReadAll(prog + "versions.vnt"), installedBefore);
    EXPECT_EQ(QDir(prog).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"libvntifx.so", "vantrel", "versions.vnt"}));
    EXPECT_TRUE(output.contains(QStringLiteral("rejected libvntifx.so: wrong digest"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("rejected escape: unsafe name or path"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("rejected vantrel: not installed"))) << output.toStdString();
    // Looks for "installed" only at the start of a line, since "rejected vantrel: not installed"
    // contains the word too.
    EXPECT_FALSE(output.startsWith(QStringLiteral("installed")) || output.contains(QStringLiteral("\ninstalled")))
        << output.toStdString();

    // The broken download is gone whole, to be fetched anew; the updater stays.
    EXPECT_EQ(QDir(down).entryList(QDir::Files, QDir::Name), (QStringList{"update", "versions.vnt"}));
    // The entries of this update went with their files, the good ones included. The installed
    // versions have not changed, so a later comparison offers them again. Only the updater's own
    // entry waits.
    list.Load((down + "versions.vnt").toStdString());
    EXPECT_EQ(list.Sections(), std::vector<std::string>{"update"});
}

// A program folder where one target cannot be written: every file stays the old
// one, and the download waits; once the folder can be written, all come in.
TEST(OnlineUpdateInstall, AllFilesOrNone)
{
    // Two ways to block "mysql.dbd": a plain file called PlugIns where a folder is needed, and a
    // folder standing at the target's own name.
    const struct {
        const char *what;
        std::string blockedPath; // where mysql.dbd goes
        QString blocker;         // what stands in its way in the program folder
    } cases[] = {
        {"a folder that cannot be made", "PlugIns", "PlugIns"},
        {"a target that is a folder", "", "mysql.dbd/inside"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString down = root.filePath("down/"), prog = root.filePath("prog/");
        TVersionList list;
        // The two writable files are listed ahead of the blocked one, so an installer that simply
        // went from file to file would have replaced them before it failed.
        AddEntry(list, "vantrel", "2.2", "new program");
        AddEntry(list, "libvntifx.so", "1.1", "new library");
        AddEntry(list, "mysql.dbd", "1.1", "new plug-in", c.blockedPath);
        WriteAll(down + "vantrel", "new program");
        WriteAll(down + "libvntifx.so", "new library");
        WriteAll(down + "mysql.dbd", "new plug-in");
        ASSERT_TRUE(list.Save((down + "versions.vnt").toStdString()));
        const QByteArray downList = ReadAll(down + "versions.vnt");
        WriteAll(prog + "vantrel", "old program");
        WriteAll(prog + "libvntifx.so", "old library");
        // For "mysql.dbd/inside" WriteAll makes a folder named mysql.dbd with a file in it; for
        // "PlugIns" it makes just a file.
        WriteAll(prog + c.blocker, "in the way");
        TVersionList installed;
        installed.SetValue("vantrel", "version", "2.1");
        ASSERT_TRUE(installed.Save((prog + "versions.vnt").toStdString()));
        const QByteArray installedBefore = ReadAll(prog + "versions.vnt");
        // Folders and hidden entries are included, so that a leftover staging folder would be
        // noticed as well.
        const QStringList filesBefore = QDir(prog).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const TInstallReport report = InstallDownloads(down.toStdString(), prog.toStdString());
        EXPECT_TRUE(report.Installed.empty());
        ASSERT_FALSE(report.Rejected.empty());
        // The first message names the file that caused the failure. The check before it is fatal
        // because this line needs an element 0.
        EXPECT_NE(report.Rejected[0].find("mysql.dbd: cannot write"), std::string::npos) << report.Rejected[0];
        EXPECT_EQ(ReadAll(prog + "vantrel"), "old program");
        EXPECT_EQ(ReadAll(prog + "libvntifx.so"), "old library");
        EXPECT_EQ(ReadAll(prog + "versions.vnt"), installedBefore);
        EXPECT_EQ(QDir(prog).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), filesBefore)
            << "nothing staged is left behind";
        // Unlike a wrong digest, a failed write says nothing against the download, so the files
        // and their list stay for another try.
        EXPECT_EQ(ReadAll(down + "versions.vnt"), downList);
        EXPECT_EQ(ReadAll(down + "vantrel"), "new program");

        // The way cleared, the next run takes all three.
        QDir(prog + c.blocker.section('/', 0, 0)).removeRecursively();
        // section() takes the first part of the blocker, "mysql.dbd" from "mysql.dbd/inside". Of
        // the two removals one fits each case, the recursive one for the folder and this one for
        // the file; the other has nothing to remove, and its result is ignored.
        QFile::remove(prog + c.blocker.section('/', 0, 0));
        const TInstallReport again = InstallDownloads(down.toStdString(), prog.toStdString());
        EXPECT_EQ(again.Installed.size(), 3u);
        EXPECT_TRUE(again.Rejected.empty());
        EXPECT_EQ(ReadAll(prog + "vantrel"), "new program");
        EXPECT_EQ(ReadAll(prog + "libvntifx.so"), "new library");
        // With no blocked path the plug-in goes straight into the program folder, otherwise into
        // PlugIns/.
        EXPECT_EQ(ReadAll(prog + QString::fromStdString(c.blockedPath.empty() ? "" : c.blockedPath + "/") + "mysql.dbd"),
                  "new plug-in");
        installed.Load((prog + "versions.vnt").toStdString());
        EXPECT_EQ(installed.Value("vantrel", "version"), "2.2");
        EXPECT_EQ(installed.Value("mysql.dbd", "version"), "1.1");
        // Once everything is installed the download list goes too, so nothing is pending any more.
        EXPECT_FALSE(QFileInfo::exists(down + "versions.vnt"));
        // No name containing ".old" may remain after a successful run.
        EXPECT_EQ(QDir(prog).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".old")), QStringList{});
    }
}

// A download that waited (a kill, a failed install, an unreachable server) while a
// newer version came in another way never goes over it.
TEST(OnlineUpdateInstall, APendingDownloadGoesInOnlyOverAnOlderVersion)
{
    // The installed version is 2.2 in every row. A pending 2.1 is older and 2.2 is equal, and
    // neither goes in; only 2.2.1 does.
    const struct {
        const char *pending;
        bool installed;
    } cases[] = {{"2.1", false}, {"2.2", false}, {"2.2.1", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pending);
        QTemporaryDir root;
        const QString down = root.filePath("prog/Download/"), prog = root.filePath("prog/");
        // The content carries the pending version, so the bytes on disk tell which of the two
        // plug-ins is there.
        const QByteArray pendingPlugin = QByteArray("plug-in ") + c.pending, pendingUpdater = "updater pending";
        TVersionList list;
        AddEntry(list, "mysql.dbd", c.pending, pendingPlugin);
        // Newer than the installed 2.9 in every row: dropping an outdated file must not hold back
        // the rest of the download.
        AddEntry(list, "vantrel", "3.0", "program 3.0");
        AddEntry(list, "update", c.pending, pendingUpdater);
        WriteAll(down + "mysql.dbd", pendingPlugin);
        WriteAll(down + "vantrel", "program 3.0");
        WriteAll(down + "update", pendingUpdater);
        ASSERT_TRUE(list.Save((down + "versions.vnt").toStdString()));
        WriteAll(prog + "mysql.dbd", "plug-in 2.2");
        WriteAll(prog + "vantrel", "program 2.9");
        WriteAll(prog + "update", "updater 2.2");
        TVersionList installed;
        installed.SetValue("mysql.dbd", "version", "2.2");
        installed.SetValue("vantrel", "version", "2.9");
        installed.SetValue("update", "version", "2.2");
        ASSERT_TRUE(installed.Save((prog + "versions.vnt").toStdString()));

        // The updater's own file is handled first, by this separate call, since the updater
        // program leaves its own entry alone. The process started next comes from the build
        // folder, not from the text file written as "update" above.
        EXPECT_EQ(InstallDownloadedUpdater(down.toStdString(), prog.toStdString()), c.installed);
        QProcess updater;
        updater.start(QStringLiteral(VNT_BINARY_DIR "/bin/update"), {down, prog});
        ASSERT_TRUE(updater.waitForFinished(60000)) << updater.errorString().toStdString();
        const QString output = QString::fromUtf8(updater.readAllStandardOutput());
        // A dropped file is no failure: the exit code stays 0, while a rejected one gives 1.
        EXPECT_EQ(updater.exitCode(), 0) << output.toStdString();

        EXPECT_EQ(ReadAll(prog + "mysql.dbd"), c.installed ? pendingPlugin : QByteArray("plug-in 2.2"));
        EXPECT_EQ(ReadAll(prog + "update"), c.installed ? pendingUpdater : QByteArray("updater 2.2"));
        EXPECT_EQ(ReadAll(prog + "vantrel"), "program 3.0") << "the newer file of the same download still comes in";
        installed.Load((prog + "versions.vnt").toStdString());
        EXPECT_EQ(installed.Value("mysql.dbd", "version"), c.installed ? c.pending : "2.2");
        EXPECT_EQ(installed.Value("update", "version"), c.installed ? c.pending : "2.2");
        EXPECT_EQ(installed.Value("vantrel", "version"), "3.0");
        EXPECT_EQ(output.contains(QStringLiteral("dropped mysql.dbd")), !c.installed) << output.toStdString();
        // Dropped or installed, the pending files are gone from the download folder.
        EXPECT_EQ(QDir(down).entryList(QDir::Files, QDir::Name), QStringList{});
    }
}

TEST(OnlineUpdateInstall, ADownloadedUpdaterIsInstalledAtStartOnlyWhenItChecksOut)
{
    // The wrong bytes in the table end in a capital O instead of a zero. Both texts have 11 bytes,
    // so again only the digest differs.
    const QByteArray good = "updater 3.0";
    struct Case {
        const char *what;
        QByteArray served;
        bool listed;
        bool installed;
    } cases[] = {
        {"matches its entry", good, true, true},
        {"other bytes", "updater 3.O", true, false},
        {"not listed", good, false, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        const QString down = root.filePath("Download/"), prog = root.path() + "/";
        WriteAll(down + "update", c.served);
        WriteAll(prog + "update", "updater 2.0");
        TVersionList list;
        if (c.listed)
            AddEntry(list, "update", "3.0", good);
        // This entry has no file in the download folder. It is there to show that installing the
        // updater leaves the other entries alone.
        AddEntry(list, "vantrel", "2.2", "program");
        ASSERT_TRUE(list.Save((down + "versions.vnt").toStdString()));

        EXPECT_EQ(InstallDownloadedUpdater(down.toStdString(), prog.toStdString()), c.installed) << c.what;
        EXPECT_EQ(ReadAll(prog + "update"), c.installed ? good : QByteArray("updater 2.0")) << c.what;
        // Installed or refused, it leaves the download folder; the other entries stay.
        EXPECT_FALSE(QFileInfo::exists(down + "update")) << c.what;
        list.Load((down + "versions.vnt").toStdString());
        EXPECT_EQ(list.Sections(), std::vector<std::string>{"vantrel"}) << c.what;
        TVersionList installed;
        installed.Load((prog + "versions.vnt").toStdString());
        // The program folder starts without an installed list, so a successful install has to
        // create one; after a refusal the version reads as empty.
        EXPECT_EQ(installed.Value("update", "version"), c.installed ? "3.0" : "") << c.what;
        if (c.installed) {
            // A downloaded file is plain data with no right to run, and the updater could not be
            // started without it.
            EXPECT_TRUE(QFileInfo(prog + "update").isExecutable());
        }
    }
}

// The updater on a disk that has no room for what it writes: the old program
// file and the installed list stay byte for byte, the download and its entry
// stay for the next run, and the failure is reported; a later run with room
// finishes the work. The disk is full in two real ways: a small tmpfs filled up
// in a private mount namespace (ENOSPC), and a file size limit (EFBIG).
TEST(OnlineUpdateInstall, AFullDiskKeepsTheOldFilesAndTheDownload)
{
    enum class Disk { FullTmpfs, SizeLimit };
    // Which write is meant to fail: the new program file itself, or the installed list after the
    // library was written.
    enum class Short { ProgramFile, InstalledList };
    // Sizes fit the room given in the table. The program's 6000 bytes exceed the 4096 limit. The
    // library's 8192 bytes just fill the 8192 left on the tmpfs and stay under the 16384 limit, so
    // in those rows the failure comes with the list.
    const QByteArray oldProgram(3000, 'o'), newProgram(6000, 'n'), newLibrary(8192, 'l');
    // Bash runs the updater: on a fresh tmpfs over the program folder, seeded and
    // filled up to `room` free bytes, or under a file size limit of `room` bytes.
    static const char *const kScript = R"(
set -u
prog=$1 seed=$2 down=$3 update=$4 out=$5 disk=$6 room=$7
if [ "$disk" = tmpfs ]; then
  mount -t tmpfs -o size=1m tmpfs "$prog" || exit 90
  cp -a "$seed"/. "$prog"/ || exit 91
  dd if=/dev/zero of="$prog/.filler" bs=4096 2>/dev/null
  [ "$room" = 0 ] || truncate -s -"$room" "$prog/.filler" || exit 92
  "$update" "$down" "$prog" > "$out/stdout"; echo $? > "$out/rc"
  rm -f "$prog/.filler"
  cp -a "$prog"/. "$out/prog"/
else
  cp -a "$seed"/. "$prog"/ || exit 91
  ( trap '' XFSZ; exec prlimit --fsize="$room" "$update" "$down" "$prog" > "$out/stdout" ); echo $? > "$out/rc"
  cp -a "$prog"/. "$out/prog"/
fi
)";
    // `room` is the free space of the whole disk for the tmpfs rows, but the largest size of each
    // single file for the limit rows.
    const struct {
        const char *what;
        Disk disk;
        Short shortOf;
        int room;
    } cases[] = {
        {"full tmpfs, no room for the program", Disk::FullTmpfs, Short::ProgramFile, 0},
        {"full tmpfs, room for the library only", Disk::FullTmpfs, Short::InstalledList, 8192},
        {"size limit below the program", Disk::SizeLimit, Short::ProgramFile, 4096},
        {"size limit below the installed list", Disk::SizeLimit, Short::InstalledList, 16384},
    };
    // Tries once whether this user may open a user and mount namespace. A missing unshare gives a
    // negative result and so counts as no.
    const bool namespaces = QProcess::execute(QStringLiteral("unshare"), {"-rm", "true"}) == 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.disk == Disk::FullTmpfs && !namespaces) {
            // The size limit rows fail the same writes in another real way.
            std::cerr << "no private mount namespace here (unshare -rm): the tmpfs row is left out\n";
            RecordProperty("tmpfs_rows", "left out");
            // Only this row is left out; a GTEST_SKIP would end the test before the size limit
            // rows had run.
            continue;
        }
        QTemporaryDir root;
        const QString seed = root.filePath("seed/"), prog = root.filePath("prog/"), down = root.filePath("down/"),
                      out = root.filePath("out/");
        // prog/ must exist as the mount point, and out/prog as the place the script copies the
        // result to.
        QDir().mkpath(prog);
        QDir().mkpath(out + "prog");
        // The installed list is larger than the size limit of its row.
        TVersionList installed;
        installed.SetValue("vantrel", "version", "2.1");
        // The long text makes the list exceed 20000 bytes, more than either row that runs short at
        // the list allows.
        installed.SetValue("vantrel", "info", std::string(20000, 'i'));
        WriteAll(seed + "vantrel", oldProgram);
        ASSERT_TRUE(installed.Save((seed + "versions.vnt").toStdString()));
        const QByteArray oldList = ReadAll(seed + "versions.vnt");
        TVersionList list;
        if (c.shortOf == Short::ProgramFile) {
            AddEntry(list, "vantrel", "2.2", newProgram);
            WriteAll(down + "vantrel", newProgram);
        } else {
            AddEntry(list, "libvntifx.so", "1.1", newLibrary);
            WriteAll(down + "libvntifx.so", newLibrary);
        }
        ASSERT_TRUE(list.Save((down + "versions.vnt").toStdString()));
        const QByteArray downList = ReadAll(down + "versions.vnt");

        // After "-c" and the script, "bash" becomes $0, so prog is $1; the order must match the
        // assignments at the top of the script. The filler takes all space and is then shortened
        // by `room`. The result is copied out because the tmpfs vanishes with its namespace.
        // Ignoring XFSZ is inherited through exec, so a write over the limit fails with an error
        // instead of killing the updater.
        QStringList args{"-c", kScript, "bash", prog, seed, down, QStringLiteral(VNT_BINARY_DIR "/bin/update"), out,
                         c.disk == Disk::FullTmpfs ? "tmpfs" : "limit", QString::number(c.room)};
        QProcess run;
        if (c.disk == Disk::FullTmpfs)
            run.start(QStringLiteral("unshare"), QStringList{"-rm", "bash"} + args);
        else
            run.start(QStringLiteral("bash"), args);
        ASSERT_TRUE(run.waitForFinished(60000));
        // This is the script's exit code, where 90 to 92 mean that its preparation failed. The
        // updater's own code is in the file "rc".
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        const std::string output = ReadAll(out + "stdout").toStdString();
        EXPECT_EQ(ReadAll(out + "rc").trimmed(), "1") << output;
        // The copy taken out of the run. It lies on the ordinary disk, which lets the second
        // install below work on it without any shortage.
        const QString after = out + "prog/";
        EXPECT_EQ(ReadAll(after + "vantrel"), oldProgram) << "the old program file, byte for byte";
        EXPECT_EQ(ReadAll(after + "versions.vnt"), oldList) << "the installed list, byte for byte";
        if (c.shortOf == Short::ProgramFile) {
            EXPECT_NE(output.find("rejected vantrel: cannot write"), std::string::npos) << output;
            EXPECT_EQ(QDir(after).entryList(QDir::Files | QDir::Hidden), (QStringList{"vantrel", "versions.vnt"}))
                << "no temporary file left behind";
        } else {
            // The library itself did fit; the list is what failed, and the message names it.
            EXPECT_NE(output.find("rejected versions.vnt: cannot write"), std::string::npos) << output;
            // Without its entry in the installed list the library is not taken either.
            EXPECT_FALSE(QFileInfo::exists(after + "libvntifx.so"));
        }
        // The script deletes its filler before copying, so whatever else showed up here would come
        // from the updater.
        EXPECT_EQ(QDir(after).entryList(QDir::Files | QDir::Hidden), (QStringList{"vantrel", "versions.vnt"}))
            << "no temporary file left behind";
        // The download waits for the next run, which finishes the work.
        const QString name = c.shortOf == Short::ProgramFile ? "vantrel" : "libvntifx.so";
        EXPECT_EQ(ReadAll(down + name), c.shortOf == Short::ProgramFile ? newProgram : newLibrary);
        EXPECT_EQ(ReadAll(down + "versions.vnt"), downList);

        // The same download again, now with room and called directly: it must need nothing beyond
        // what the failed run left in place.
        const TInstallReport again = InstallDownloads(down.toStdString(), after.toStdString());
        EXPECT_EQ(again.Installed, std::vector<std::string>{name.toStdString()});
        EXPECT_TRUE(again.Rejected.empty());
        EXPECT_EQ(ReadAll(after + name), c.shortOf == Short::ProgramFile ? newProgram : newLibrary);
        installed.Load((after + "versions.vnt").toStdString());
        EXPECT_EQ(installed.Value(name.toStdString(), "version"), c.shortOf == Short::ProgramFile ? "2.2" : "1.1");
        EXPECT_FALSE(QFileInfo::exists(down + name));
        EXPECT_FALSE(QFileInfo::exists(down + "versions.vnt"));
    }
}
