// The FTP client against a real FTP server on loopback (plain and explicit
// TLS) and against a scripted HTTP proxy.
#include "core/VNTFtp.h"
#include "core/VNTBuiltinTexts.h"
#include "ftpserver_fixture.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

using namespace vnt;
using vnt::test::FakeHttpProxy;
using vnt::test::FtpServerFixture;

namespace {

const char *kUser = "tester";
const char *kPassword = "S3cr:et/pw@x";

std::string readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

std::vector<std::string> names(const TFindDataList &l)
{
    std::vector<std::string> out;
    for (const auto &f : l) out.push_back(f.Name);
    return out;
}

class FtpClient : public ::testing::Test {
protected:
    void startServer(bool tls, const std::string &certName = {})
    {
        ASSERT_TRUE(m_root.isValid() && m_local.isValid());
        QDir(m_root.path()).mkdir("zdir");
        QDir(m_root.path()).mkdir("Adir");
        writeFile(m_root.filePath("b.txt"), "bravo");
        writeFile(m_root.filePath("a.txt"), "alpha");
        ASSERT_TRUE(m_server.start(m_root.path().toStdString(), kUser, kPassword, tls, certName)) << m_server.errors();
        m_ftp.SetHost("127.0.0.1");
        m_ftp.SetPort(std::to_string(m_server.port()));
        m_ftp.SetUser(kUser);
        m_ftp.SetPassword(kPassword);
        m_ftp.SetProxy("", 0);
        m_ftp.OnFTPLog = [this](const std::string &s) { m_log += s + "\n"; };
        m_ftp.OnConnect = [this] { ++m_connects; };
        m_ftp.OnDisconnect = [this] { ++m_disconnects; };
    }
    void expectNoPasswordInLog()
    {
        EXPECT_EQ(m_log.find(kPassword), std::string::npos);
        EXPECT_EQ(m_log.find("S3cr"), std::string::npos);
    }

    QTemporaryDir m_root, m_local;
    FtpServerFixture m_server;
    TVNTFtp m_ftp;
    std::string m_log;
    int m_connects = 0, m_disconnects = 0;
};

TEST_F(FtpClient, ListsTransfersRenamesDeletesAndMakesFolders)
{
    startServer(false);
    ASSERT_TRUE(m_ftp.connect(0)) << m_ftp.LastErrorText;
    EXPECT_EQ(m_connects, 1);
    EXPECT_TRUE(m_ftp.Connected());
    EXPECT_EQ(m_ftp.CurrentDir, "/");

    TFindDataList list;
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText;
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "Adir", "zdir", "a.txt", "b.txt"}));
    EXPECT_EQ(list[3].Size, 5);
    EXPECT_FALSE(list[3].Rights.empty());
    EXPECT_GT(list[3].WriteTime, 0);
    EXPECT_NE(m_ftp.DirInfo().find("a.txt"), std::string::npos);

    // Upload, download, rename, delete.
    writeFile(m_local.filePath("up.bin"), QByteArray(300000, 'u'));
    ASSERT_TRUE(m_ftp.WriteFile(m_local.filePath("up.bin").toStdString(), "up.bin", true)) << m_ftp.LastErrorText;
    EXPECT_EQ(readAll(m_root.filePath("up.bin")).size(), 300000u);
    ASSERT_TRUE(m_ftp.ReadFile("b.txt", m_local.filePath("down.txt").toStdString(), true)) << m_ftp.LastErrorText;
    EXPECT_EQ(readAll(m_local.filePath("down.txt")), "bravo");
    ASSERT_TRUE(m_ftp.RenameFile("up.bin", "moved.bin")) << m_ftp.LastErrorText;
    EXPECT_TRUE(QFile::exists(m_root.filePath("moved.bin")));
    EXPECT_FALSE(QFile::exists(m_root.filePath("up.bin")));
    ASSERT_TRUE(m_ftp.DeleteFile("moved.bin")) << m_ftp.LastErrorText;
    EXPECT_FALSE(QFile::exists(m_root.filePath("moved.bin")));

    // Folders: make, enter, upload into, leave, remove.
    ASSERT_TRUE(m_ftp.CreateDir("new dir")) << m_ftp.LastErrorText;
    EXPECT_TRUE(QDir(m_root.filePath("new dir")).exists());
    int pathChanges = 0;
    m_ftp.OnPathChange = [&] { ++pathChanges; };
    ASSERT_TRUE(m_ftp.CWD("new dir")) << m_ftp.LastErrorText;
    EXPECT_EQ(m_ftp.CurrentDir, "/new dir");
    ASSERT_TRUE(m_ftp.WriteFile(m_local.filePath("down.txt").toStdString(), "inner.txt", false));
    EXPECT_EQ(readAll(m_root.filePath("new dir/inner.txt")), "bravo");
    list.clear();
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true));
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "inner.txt"}));
    ASSERT_TRUE(m_ftp.DeleteFile("inner.txt"));
    ASSERT_TRUE(m_ftp.CWD(".."));
    EXPECT_EQ(m_ftp.CurrentDir, "/");
    EXPECT_EQ(pathChanges, 2);
    ASSERT_TRUE(m_ftp.RemoveDir("new dir")) << m_ftp.LastErrorText;
    EXPECT_FALSE(QDir(m_root.filePath("new dir")).exists());

    // Failures carry the server's reply.
    EXPECT_FALSE(m_ftp.CWD("missing"));
    EXPECT_EQ(m_ftp.CurrentDir, "/");
    EXPECT_FALSE(m_ftp.DeleteFile("missing.txt"));
    EXPECT_EQ(m_ftp.LastReplyCode, 550);
    EXPECT_EQ(m_ftp.LastErrorText.substr(0, 3), "550");

    EXPECT_NE(m_log.find("PASS ******"), std::string::npos);
    expectNoPasswordInLog();
    ASSERT_TRUE(m_ftp.Disconnect());
    EXPECT_FALSE(m_ftp.Connected());
    EXPECT_EQ(m_ftp.CurrentDir, "");
    EXPECT_EQ(m_disconnects, 1);
    EXPECT_FALSE(m_ftp.ListDirectory(nullptr, false));
}

TEST_F(FtpClient, FailedDownloadKeepsTheLocalFile)
{
    startServer(false);
    ASSERT_TRUE(m_ftp.connect(0));
    writeFile(m_local.filePath("keep.txt"), "precious");
    EXPECT_FALSE(m_ftp.ReadFile("missing.txt", m_local.filePath("keep.txt").toStdString(), true));
    EXPECT_EQ(readAll(m_local.filePath("keep.txt")), "precious");
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files).size(), 1);

    // A download cancelled half-way also leaves the old file as it was.
    writeFile(m_root.filePath("large.bin"), QByteArray(4 << 20, 'L'));
    m_ftp.OnDownload = [](uint32_t bytes, bool &brk) { brk = bytes > 100000; };
    EXPECT_FALSE(m_ftp.ReadFile("large.bin", m_local.filePath("keep.txt").toStdString(), true));
    EXPECT_EQ(readAll(m_local.filePath("keep.txt")), "precious");
}

TEST_F(FtpClient, CancelledUploadRemovesTheRemoteFile)
{
    startServer(false);
    ASSERT_TRUE(m_ftp.connect(0));
    writeFile(m_local.filePath("big.bin"), QByteArray(16 << 20, 'x'));
    // Over a file that is there: cancelled, that file stays as it was and nothing else is left.
    writeFile(m_root.filePath("keep.bin"), "precious");
    m_ftp.OnDownload = [&](uint32_t bytes, bool &brk) { brk = bytes > 200000; };
    EXPECT_FALSE(m_ftp.WriteFile(m_local.filePath("big.bin").toStdString(), "keep.bin", true));
    EXPECT_EQ(readAll(m_root.filePath("keep.bin")), "precious");
    const QStringList before{"a.txt", "b.txt", "keep.bin"};
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files, QDir::Name), before);
    // Not cancelled, it replaces it.
    writeFile(m_local.filePath("small.bin"), "new content");
    m_ftp.OnDownload = nullptr;
    ASSERT_TRUE(m_ftp.WriteFile(m_local.filePath("small.bin").toStdString(), "keep.bin", true)) << m_ftp.LastErrorText;
    EXPECT_EQ(readAll(m_root.filePath("keep.bin")), "new content");
    EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files, QDir::Name), before);

    std::vector<TransferDir> starts;
    int ends = 0;
    uint32_t last = 0;
    m_ftp.OnFileStart = [&](TransferDir d) { starts.push_back(d); };
    m_ftp.OnFileEnd = [&] { ++ends; };
    m_ftp.OnDownload = [&](uint32_t bytes, bool &brk) {
        last = bytes;
        brk = bytes > 200000;
    };
    EXPECT_FALSE(m_ftp.WriteFile(m_local.filePath("big.bin").toStdString(), "big.bin", true));
    EXPECT_GT(last, 200000u);
    EXPECT_EQ(starts, std::vector<TransferDir>{TransferDir::tdUp});
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(QFile::exists(m_root.filePath("big.bin")));
    // The client stays usable.
    TFindDataList list;
    EXPECT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText;
}

TEST_F(FtpClient, WrongPasswordFailsWithTheServerReplyAndNoSecret)
{
    startServer(false);
    m_ftp.SetPassword("wrong-password-123");
    EXPECT_FALSE(m_ftp.connect(0));
    EXPECT_FALSE(m_ftp.Connected());
    EXPECT_EQ(m_ftp.LastReplyCode, 530);
    EXPECT_EQ(m_disconnects, 1);
    EXPECT_EQ(m_log.find("wrong-password-123"), std::string::npos);
    EXPECT_EQ(m_ftp.LastErrorText.find("wrong-password-123"), std::string::npos);
}

TEST_F(FtpClient, HostileRemoteNamesAreNeverListedOrSent)
{
    writeFile(m_root.filePath("back\\slash"), "x");
    writeFile(m_root.filePath(QString::fromUtf8("ctl\x01name")), "x");
    startServer(false);
    ASSERT_TRUE(m_ftp.connect(0));
    TFindDataList list;
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true));
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "Adir", "zdir", "a.txt", "b.txt"}));
    EXPECT_NE(m_log.find("Name auf dem Server abgelehnt"), std::string::npos);
    // A command smuggled in a name never reaches the server.
    EXPECT_FALSE(m_ftp.DeleteFile("x\r\nDELE a.txt"));
    EXPECT_FALSE(m_ftp.RenameFile("a.txt", "b\nRMD zdir"));
    EXPECT_TRUE(QFile::exists(m_root.filePath("a.txt")));
    EXPECT_TRUE(QDir(m_root.filePath("zdir")).exists());
}

TEST_F(FtpClient, ExplicitTlsNeedsTrustAndNeverFallsBack)
{
    startServer(true);
    m_ftp.SetUseSFTP(true);
    int proxied = 0;
    FakeHttpProxy proxy([&](const std::string &) { ++proxied; return std::string("HTTP/1.0 200 OK\r\n\r\n<HTML></HTML>"); });
    m_ftp.SetProxy("127.0.0.1", proxy.port());

    // Self-signed and not trusted: refused, no plain FTP, no proxy.
    EXPECT_FALSE(m_ftp.connect(0));
    EXPECT_FALSE(m_ftp.Connected());
    EXPECT_FALSE(m_ftp.ProxyMode);
    EXPECT_EQ(proxied, 0);
    EXPECT_EQ(m_log.find("PASS"), std::string::npos); // no login on an untrusted peer
    EXPECT_FALSE(m_ftp.connect(1));

    // The certificate the owner shows is the server's; once trusted it works.
    const std::string pem = m_ftp.FetchServerCertificate();
    ASSERT_FALSE(pem.empty());
    auto body = [](std::string s) {
        std::string out;
        for (char c : s) if (c != '\n' && c != '\r') out += c;
        return out;
    };
    EXPECT_EQ(body(pem), body(m_server.certificatePem()));
    m_ftp.SetTrustedCertificate(pem);
    ASSERT_TRUE(m_ftp.connect(0)) << m_ftp.LastErrorText;
    TFindDataList list;
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText << m_log;
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "Adir", "zdir", "a.txt", "b.txt"}));
    // Encrypted FTP brings no Qt network library into the program, which starts without mapping it.
    EXPECT_FALSE(test::ObjectMapped("libQt6Network"));
    ASSERT_TRUE(m_ftp.ReadFile("a.txt", m_local.filePath("a.txt").toStdString(), true)) << m_ftp.LastErrorText;
    EXPECT_EQ(readAll(m_local.filePath("a.txt")), "alpha");
    writeFile(m_local.filePath("t.txt"), "tls upload");
    ASSERT_TRUE(m_ftp.WriteFile(m_local.filePath("t.txt").toStdString(), "t.txt", true)) << m_ftp.LastErrorText;
    EXPECT_EQ(readAll(m_root.filePath("t.txt")), "tls upload");
    expectNoPasswordInLog();
    EXPECT_EQ(proxied, 0);
}

// A certificate made out to another name than the host typed: once the user pinned
// it (by its fingerprint) it is trusted for that host, and only it.
TEST_F(FtpClient, APinnedCertificateIsTrustedWhateverItsNameAndNoOtherIs)
{
    startServer(true, "db-host.example");
    m_ftp.SetUseSFTP(true);
    EXPECT_FALSE(m_ftp.connect(0));
    const std::string pem = m_ftp.FetchServerCertificate();
    ASSERT_FALSE(pem.empty());

    // Another certificate pinned (a server's of another name and key): refused.
    FtpServerFixture other;
    QTemporaryDir otherRoot;
    ASSERT_TRUE(other.start(otherRoot.path().toStdString(), kUser, kPassword, true, "db-host.example"))
        << other.errors();
    m_ftp.SetTrustedCertificate(other.certificatePem());
    EXPECT_FALSE(m_ftp.connect(0));
    EXPECT_EQ(m_log.find("PASS"), std::string::npos);

    m_ftp.SetTrustedCertificate(pem);
    ASSERT_TRUE(m_ftp.connect(0)) << m_ftp.LastErrorText;
    TFindDataList list;
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText << m_log;
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "Adir", "zdir", "a.txt", "b.txt"}));
    expectNoPasswordInLog();
}

// The stock TLS server closes a data connection that speaks before its transfer
// is pending; every data connection here resumes the control connection's session.
TEST_F(FtpClient, TlsMovesLargeFilesByteForByteAndCancelledTransfersLeaveWhatWasThere)
{
    startServer(true);
    m_ftp.SetUseSFTP(true);
    m_ftp.SetTrustedCertificate(m_server.certificatePem());
    QByteArray down(700000, 0), up(900001, 0);
    // Unsigned: the patterns' products pass the range of int.
    for (unsigned i = 0; i < unsigned(down.size()); ++i) down[i] = static_cast<char>((i * 7919u + i / 251) & 0xff);
    for (unsigned i = 0; i < unsigned(up.size()); ++i) up[i] = static_cast<char>(((i * 104729u) ^ (i >> 9)) & 0xff);
    writeFile(m_root.filePath("Adir/big.bin"), down);
    writeFile(m_local.filePath("up.bin"), up);
    const std::string localBig = m_local.filePath("big.bin").toStdString();
    const std::string localUp = m_local.filePath("up.bin").toStdString();

    ASSERT_TRUE(m_ftp.connect(0)) << m_ftp.LastErrorText;
    ASSERT_TRUE(m_ftp.CWD("Adir")) << m_ftp.LastErrorText;
    TFindDataList list;
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText << m_log;
    ASSERT_EQ(names(list), (std::vector<std::string>{"..", "big.bin"}));
    EXPECT_EQ(list[1].Size, 700000);

    ASSERT_TRUE(m_ftp.ReadFile("big.bin", localBig, true)) << m_ftp.LastErrorText << m_log;
    EXPECT_TRUE(readAll(m_local.filePath("big.bin")) == down.toStdString());
    ASSERT_TRUE(m_ftp.WriteFile(localUp, "up.bin", true)) << m_ftp.LastErrorText << m_log;
    EXPECT_TRUE(readAll(m_root.filePath("Adir/up.bin")) == up.toStdString());

    // Refused: the server's reply, the local file as it was, the replies still in step.
    writeFile(m_local.filePath("keep.bin"), "precious");
    EXPECT_FALSE(m_ftp.ReadFile("missing.bin", m_local.filePath("keep.bin").toStdString(), true));
    EXPECT_EQ(m_ftp.LastReplyCode, 550);
    EXPECT_EQ(m_ftp.LastErrorText.substr(0, 3), "550");
    EXPECT_EQ(readAll(m_local.filePath("keep.bin")), "precious");
    ASSERT_TRUE(m_ftp.CWD("..")) << m_ftp.LastErrorText;
    ASSERT_TRUE(m_ftp.CWD("Adir")) << m_ftp.LastErrorText;

    // Cancelled half-way: the local file stays as it was, no temporary file is left.
    m_ftp.OnDownload = [](uint32_t bytes, bool &brk) { brk = bytes > 100000; };
    EXPECT_FALSE(m_ftp.ReadFile("big.bin", m_local.filePath("keep.bin").toStdString(), true));
    EXPECT_EQ(m_ftp.LastErrorText, ProgramText(62622));
    EXPECT_EQ(readAll(m_local.filePath("keep.bin")), "precious");
    EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files).size(), 3);
    // A cancelled upload leaves nothing on the server, and a file it would replace as it was.
    m_ftp.OnDownload = [](uint32_t bytes, bool &brk) { brk = bytes > 300000; };
    EXPECT_FALSE(m_ftp.WriteFile(localUp, "part.bin", true));
    EXPECT_FALSE(QFile::exists(m_root.filePath("Adir/part.bin")));
    EXPECT_FALSE(m_ftp.WriteFile(localUp, "big.bin", true));
    EXPECT_TRUE(readAll(m_root.filePath("Adir/big.bin")) == down.toStdString());
    EXPECT_EQ(QDir(m_root.filePath("Adir")).entryList(QDir::Files, QDir::Name), (QStringList{"big.bin", "up.bin"}));

    // The client goes on where it was.
    m_ftp.OnDownload = nullptr;
    list.clear();
    ASSERT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText << m_log;
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "big.bin", "up.bin"}));
    EXPECT_EQ(m_ftp.CurrentDir, "/Adir");

    const std::vector<bool> resumed = m_server.resumedDataSessions();
    EXPECT_GE(resumed.size(), 5u);
    EXPECT_EQ(std::count(resumed.begin(), resumed.end(), false), 0);
    expectNoPasswordInLog();
}

// Plain and TLS alike: each listed entry is its own file (names with a blank at
// either end beside the bare name), a name of 245 bytes goes up and down, and an
// ASCII transfer gives the same bytes either way.
TEST_F(FtpClient, EachEntryIsItsOwnFileLongNamesMoveAndAsciiIsAlikeWithAndWithoutTls)
{
    const std::string longName = std::string(241, 'n') + ".txt";
    std::map<bool, std::vector<std::string>> ascii; // per mode: what came down and what went up
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        m_ftp.Disconnect();
        m_server.stop();
        QFile::remove(m_root.filePath(QString::fromStdString(longName)));
        QFile::remove(m_root.filePath("up.txt"));
        writeFile(m_root.filePath("trail.txt"), "short");
        writeFile(m_root.filePath("trail.txt "), "twelve bytes");
        writeFile(m_root.filePath("lead.txt"), "short");
        writeFile(m_root.filePath(" lead.txt"), "twelve bytes");
        writeFile(m_root.filePath("lf.txt"), "a\nb\n");
        writeFile(m_root.filePath("cr.txt"), "c\r\nd\re\r");
        startServer(tls);
        m_ftp.SetUseSFTP(tls);
        if (tls) m_ftp.SetTrustedCertificate(m_server.certificatePem());
        ASSERT_TRUE(m_ftp.connect(0)) << m_ftp.LastErrorText;

        TFindDataList list;
        ASSERT_TRUE(m_ftp.ListDirectory(&list, true)) << m_ftp.LastErrorText << m_log;
        EXPECT_EQ(names(list), (std::vector<std::string>{"..", "Adir", "zdir", " lead.txt", "a.txt", "b.txt", "cr.txt",
                                                          "lead.txt", "lf.txt", "trail.txt", "trail.txt "}));
        for (const TFindData &f : list) {
            if (f.Name.find("lead") != std::string::npos || f.Name.find("trail") != std::string::npos) {
                const bool blank = f.Name.front() == ' ' || f.Name.back() == ' ';
                EXPECT_EQ(f.Size, blank ? 12 : 5) << "'" << f.Name << "'";
            }
        }
        // Down and deleted as itself; the bare name keeps its file.
        for (const char *name : {"trail.txt ", " lead.txt"}) {
            SCOPED_TRACE(std::string("'") + name + "'");
            const QString local = m_local.filePath(QString::fromUtf8(name));
            ASSERT_TRUE(m_ftp.ReadFile(name, local.toStdString(), true)) << m_ftp.LastErrorText;
            EXPECT_EQ(readAll(local), "twelve bytes");
            ASSERT_TRUE(m_ftp.DeleteFile(name)) << m_ftp.LastErrorText;
            EXPECT_FALSE(QFile::exists(m_root.filePath(QString::fromUtf8(name))));
        }
        EXPECT_EQ(readAll(m_root.filePath("trail.txt")), "short");
        EXPECT_EQ(readAll(m_root.filePath("lead.txt")), "short");

        // 245 bytes: the temporary names on either side stay within 255.
        const QString longLocal = m_local.filePath(QString::fromStdString(longName));
        writeFile(longLocal, "long way up");
        ASSERT_TRUE(m_ftp.WriteFile(longLocal.toStdString(), longName, true)) << m_ftp.LastErrorText;
        EXPECT_EQ(readAll(m_root.filePath(QString::fromStdString(longName))), "long way up");
        writeFile(m_root.filePath(QString::fromStdString(longName)), "long way down");
        ASSERT_TRUE(m_ftp.ReadFile(longName, longLocal.toStdString(), true)) << m_ftp.LastErrorText;
        EXPECT_EQ(readAll(longLocal), "long way down");

        // ASCII: the server's line ends become the client's, down and up.
        ASSERT_TRUE(m_ftp.ReadFile("lf.txt", m_local.filePath("lf.txt").toStdString(), false)) << m_ftp.LastErrorText;
        EXPECT_EQ(readAll(m_local.filePath("lf.txt")), "a\nb\n");
        ASSERT_TRUE(m_ftp.ReadFile("cr.txt", m_local.filePath("cr.txt").toStdString(), false)) << m_ftp.LastErrorText;
        writeFile(m_local.filePath("up.txt"), "f\r\ng\nh");
        ASSERT_TRUE(m_ftp.WriteFile(m_local.filePath("up.txt").toStdString(), "up.txt", false)) << m_ftp.LastErrorText;
        ascii[tls] = {readAll(m_local.filePath("cr.txt")), readAll(m_root.filePath("up.txt"))};
        EXPECT_EQ(QDir(m_root.path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);
        EXPECT_EQ(QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);
    }
    EXPECT_EQ(ascii[true], ascii[false]);
}

// ---- HTTP proxy mode ----

std::string pageFor(const std::string &dir)
{
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
           "<HTML><HEAD><TITLE>FTP Directory: " + dir + "/</TITLE></HEAD><BODY>\n"
           "<A HREF=\"../\">Parent Directory</A>\n"
           "<A HREF=\"sub/\">sub/</A>  Jan 15  2007\n"
           "<A HREF=\"data.unl\">data.unl</A>  Jan 15  2007  1.5 KB\n"
           "<A HREF=\"..%2Fescape\">x</A>  Jan 15  2007  1 B\n"
           "</BODY></HTML>\n";
}

TEST(FtpProxy, ListsDownloadsUploadsAndDeletesThroughTheProxy)
{
    const std::string body(3000, 'D');
    FakeHttpProxy proxy([&](const std::string &req) -> std::string {
        if (req.rfind("GET ", 0) == 0 && req.find("/data.unl ") != std::string::npos) {
            // A header longer than one read block.
            return "HTTP/1.0 200 OK\r\nX-Padding: " + std::string(1500, 'p') + "\r\nContent-Length: "
                   + std::to_string(body.size()) + "\r\n\r\n" + body;
        }
        if (req.rfind("GET ", 0) == 0) {
            const size_t at = req.find("@127.0.0.1"), sp = req.find(' ', at);
            std::string path = req.substr(at + 10, sp - at - 10);
            if (path.size() > 1 && path.back() == '/') path.pop_back();
            return pageFor(path == "/" ? "/pub" : path);
        }
        if (req.rfind("PUT ", 0) == 0) return "HTTP/1.0 201 Created\r\n\r\n";
        if (req.rfind("DELETE ", 0) == 0) return "HTTP/1.0 200 OK\r\n\r\n";
        return "HTTP/1.0 400 Bad\r\n\r\n";
    });
    QTemporaryDir local;
    TVNTFtp ftp;
    std::string log;
    ftp.OnFTPLog = [&](const std::string &s) { log += s + "\n"; };
    ftp.SetHost("127.0.0.1");
    ftp.SetUser("us er");
    ftp.SetPassword("p@ss:w/rd %");
    ftp.SetProxy("127.0.0.1", proxy.port());
    ASSERT_TRUE(ftp.connect(1)) << ftp.LastErrorText;
    EXPECT_TRUE(ftp.ProxyMode);
    EXPECT_EQ(ftp.CurrentDir, "???");

    TFindDataList list;
    ASSERT_TRUE(ftp.ListDirectory(&list, true)) << ftp.LastErrorText;
    EXPECT_EQ(ftp.CurrentDir, "/pub");
    EXPECT_EQ(names(list), (std::vector<std::string>{"..", "sub", "data.unl"}));
    EXPECT_EQ(list[2].Size, 1536);
    EXPECT_NE(log.find("Name auf dem Server abgelehnt"), std::string::npos);

    ASSERT_TRUE(ftp.ReadFile("data.unl", local.filePath("data.unl").toStdString(), true)) << ftp.LastErrorText;
    EXPECT_EQ(readAll(local.filePath("data.unl")), body);

    writeFile(local.filePath("up.txt"), "payload");
    ASSERT_TRUE(ftp.WriteFile(local.filePath("up.txt").toStdString(), "up.txt", true)) << ftp.LastErrorText;
    ASSERT_TRUE(ftp.DeleteFile("up.txt")) << ftp.LastErrorText;
    EXPECT_FALSE(ftp.CreateDir("x"));
    EXPECT_EQ(ftp.LastErrorText, "HTTP-Proxy doesn't allow this action");
    EXPECT_FALSE(ftp.RenameFile("a", "b"));
    EXPECT_EQ(ftp.LastErrorText, "HTTP-Proxy doesn't allow this action");

    ASSERT_TRUE(ftp.CWD("sub"));
    EXPECT_EQ(ftp.CurrentDir, "/pub/sub");
    ASSERT_TRUE(ftp.CWD(".."));
    EXPECT_EQ(ftp.CurrentDir, "/pub");
    // After a listing the page's relative parent link leads one folder up.
    ASSERT_TRUE(ftp.CWD("/pub/sub/deeper"));
    list.clear();
    ASSERT_TRUE(ftp.ListDirectory(&list, true));
    ASSERT_TRUE(ftp.CWD(".."));
    EXPECT_EQ(ftp.CurrentDir, "/pub/sub");

    const auto reqs = proxy.requests();
    ASSERT_GE(reqs.size(), 5u);
    const std::string encoded = "ftp://us%20er:p%40ss%3Aw%2Frd%20%25@127.0.0.1";
    EXPECT_EQ(reqs[1].rfind("GET " + encoded + "/ HTTP/1.0\r\n", 0), 0u) << reqs[1];
    EXPECT_EQ(reqs[2].rfind("GET " + encoded + "/pub/data.unl HTTP/1.0\r\n", 0), 0u) << reqs[2];
    EXPECT_EQ(reqs[3].rfind("PUT " + encoded + "/pub/up.txt HTTP/1.0\r\n", 0), 0u) << reqs[3];
    EXPECT_NE(reqs[3].find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_EQ(reqs[3].substr(reqs[3].size() - 7), "payload");
    EXPECT_EQ(reqs[4].rfind("DELETE " + encoded + "/pub/up.txt", 0), 0u);
    EXPECT_NE(reqs[1].find("User-Agent: Mozilla/4.0 (compatible; VNTFtp)\r\n"), std::string::npos);
    // The log shows the requests with the password hidden.
    EXPECT_NE(log.find("GET ftp://us%20er:******@127.0.0.1/ HTTP/1.0"), std::string::npos);
    EXPECT_EQ(log.find("p@ss"), std::string::npos);
    EXPECT_EQ(log.find("p%40ss"), std::string::npos);
}

TEST(FtpProxy, StatusIsReadFromTheStatusLine)
{
    struct Case { std::string response; bool ok; };
    const Case cases[] = {
        {"HTTP/1.0 404 Not Found\r\n\r\nerror 200 times", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<HTML\r\n1\r\n>\r\n0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", false},
        {"garbage 200\r\n\r\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.response);
        FakeHttpProxy proxy([&](const std::string &) { return c.response; });
        TVNTFtp ftp;
        ftp.SetHost("127.0.0.1");
        ftp.SetUser("u");
        ftp.SetPassword("pw-secret");
        ftp.SetProxy("127.0.0.1", proxy.port());
        EXPECT_EQ(ftp.connect(1), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(ftp.LastErrorText.empty());
            EXPECT_EQ(ftp.LastErrorText.find("GET "), std::string::npos); // the reply, not the request
        }
    }
}

TEST(FtpProxy, FailedProxyDownloadKeepsTheLocalFile)
{
    FakeHttpProxy proxy([](const std::string &req) -> std::string {
        if (req.find("/cut.bin") != std::string::npos)
            return "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'c');
        if (req.find("/gone.bin") != std::string::npos) return "HTTP/1.0 404 Not Found\r\n\r\n";
        return pageFor("/");
    });
    QTemporaryDir local;
    writeFile(local.filePath("keep.bin"), "precious");
    TVNTFtp ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetUser("u");
    ftp.SetPassword("p");
    ftp.SetProxy("127.0.0.1", proxy.port());
    ASSERT_TRUE(ftp.connect(1));
    for (const char *remote : {"cut.bin", "gone.bin"}) {
        EXPECT_FALSE(ftp.ReadFile(remote, local.filePath("keep.bin").toStdString(), true)) << remote;
        EXPECT_EQ(readAll(local.filePath("keep.bin")), "precious");
    }
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files).size(), 1);
}

TEST(FtpProxy, RefusedFtpConnectionSwitchesToTheProxy)
{
    FakeHttpProxy proxy([](const std::string &) { return pageFor("/"); });
    TVNTFtp ftp;
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(std::to_string(vnt::test::closedPort()));
    ftp.SetUser("u");
    ftp.SetPassword("p");
    ftp.SetProxy("127.0.0.1", proxy.port());
    int connects = 0;
    ftp.OnConnect = [&] { ++connects; };
    ASSERT_TRUE(ftp.connect(0)) << ftp.LastErrorText;
    EXPECT_TRUE(ftp.ProxyMode);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(proxy.requests().size(), 1u);
    ASSERT_TRUE(ftp.Disconnect());
    EXPECT_FALSE(ftp.Connected());
}

} // namespace
