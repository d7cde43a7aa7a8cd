// The explain window against a real FTP server on loopback: a plan file the
// engine names on another host, a server file fetched and removed, plain FTP
// only after the user agreed, TLS with the test certificate after the user
// trusted it, failures, and files that need no FTP.
#include "dialogs_fixture.h"

#include "core/VNTDef.h"
#include "core/VNTFileTools.h"
#include "support/fake_engine.h"
#include "workbench/VNTExplainWnd.h"

#include "support/ftp_server.h"

#include <Qsci/qsciscintilla.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace vnt;

namespace explain_ftp_test {

// An Informix connection whose plan file the test decides: PlanCode chooses between a local file
// and a remote name, and Deleted records which server files it was asked to remove.
class TExplainConnection : public test::TFakeConnection {
public:
    using TFakeConnection::TFakeConnection;
    void GetConnectionID(std::string &id) override { id = "INFORMIX_DRIVER"; }
    // The plan file: code 0 with a local file, else the remote name to fetch.
    int PlanCode = 0;
    std::string RemotePlan, LocalText;
    std::vector<std::string> Deleted;

protected:
    // The file name is appended to whatever the caller passes in local, so that has to be a folder
    // ending in its separator. The remote name is handed out whatever the code; the local file is
    // written only for code 0.
    int InternalLoadExplainFile(std::string &remote, std::string &local) override
    {
        remote = RemotePlan;
        if (PlanCode == 0) {
            local += "sqexplain.out";
            String2File(LocalText, local, true);
        }
        return PlanCode;
    }
    int InternalDelServerFile(const std::string &f) override
    {
        Deleted.push_back(f);
        return 0;
    }
};

// Creates missing folders, so a test can write below an empty server root. A failed ASSERT leaves
// only this helper, not the test that called it.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ExplainTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the window needs the texts and the prompter it installs.
        DialogFixture::SetUp();
        ASSERT_TRUE(serverRoot.isValid());
        def = Ref<IVNTDefinition>(new TVNTDefinition(nullptr));
        def->SetAsString("HOSTNAME", "127.0.0.1");
        SetDefinitionSecret(def.get(), "LOGIN", "informix");
        SetDefinitionSecret(def.get(), "PASSWORD", "s3cret");
        // conn is for setting the fake's fields, while connRef holds the reference; conn must not
        // be used once connRef is cleared.
        conn = TVNTObject::Create<TExplainConnection>(def.get(), nullptr);
        connRef = Ref<IVNTConnection>(conn);
        // Trusted certificates outlast a test. Without clearing them, one test's agreement would
        // suppress the question another test expects.
        TfrmExplain::TrustedCertificates().clear();
        w = ExplainWindow(nullptr);
        w->SetConn(connRef);
    }
    void TearDown() override
    {
        // Asks for the window again and does not use w, since a test may have deleted it already;
        // deleting null does nothing. The window goes before the connection and before the base
        // takes the texts away.
        delete ExistingExplainWindow();
        connRef = nullptr;
        server.stop();
        DialogFixture::TearDown();
    }
    void serve(bool tls)
    {
        // The port is known only after the start, so FTPPORT is written afterwards, into the
        // definition the connection was made with. As serve is a void helper, a failed start does
        // not end the calling test by itself.
        ASSERT_TRUE(server.start(serverRoot.path().toStdString(), "informix", "s3cret", tls)) << server.errors();
        def->SetAsString("FTPPORT", std::to_string(server.port()));
    }
    QString text() const { return w->smmoExplain->text(); }

    QTemporaryDir serverRoot;
    test::FtpServerFixture server;
    Ref<IVNTDefinition> def;
    TExplainConnection *conn = nullptr;
    Ref<IVNTConnection> connRef;
    TfrmExplain *w = nullptr;
};

} // namespace explain_ftp_test
using namespace ::explain_ftp_test;

TEST_F(ExplainTest, OneWindowShowsAGivenText)
{
    // A second call hands out the existing window; a new one is made only after it has been
    // deleted.
    EXPECT_EQ(ExplainWindow(), w);
    const QString caption = w->windowTitle();
    w->LoadText("QUERY:\nselect 1");
    EXPECT_EQ(text(), "QUERY:\nselect 1");
    EXPECT_EQ(w->windowTitle(), caption);
    EXPECT_TRUE(w->smmoExplain->isReadOnly());
    delete w;
    EXPECT_EQ(ExistingExplainWindow(), nullptr);
}

TEST_F(ExplainTest, PlanFileAvailableHereIsShownWithoutFtp)
{
    conn->PlanCode = 0;
    conn->LocalText = "Estimated Cost: 2";
    w->LoadExplain();
    EXPECT_EQ(text(), "Estimated Cost: 2");
    EXPECT_EQ(w->windowTitle(), "INFORMIX_DRIVER 127.0.0.1");
    // A plan resets the help context to 0, while a server file sets 1600, as the TLS test checks.
    EXPECT_EQ(w->HelpContext, 0);
    EXPECT_TRUE(prompter->asked.empty());
}

TEST_F(ExplainTest, PlanOnAnotherHostComesByPlainFtpOnlyWhenTheUserAgrees)
{
    serve(false);
    write(serverRoot.filePath("home/sqexplain.out"), "QUERY: plan over ftp\n");
    conn->PlanCode = 1;
    conn->RemotePlan = "/home/sqexplain.out";
    // A marker text: if it is still there after the refusal, the window was neither emptied nor
    // filled.
    w->LoadText("before");

    prompter->answers = {mrNo};
    w->LoadExplain();
    EXPECT_EQ(text(), "before");
    ASSERT_EQ(prompter->asked.size(), 2u); // the question, then the failure
    EXPECT_TRUE(prompter->asked[0].text.contains("unverschlüsselt"));
    EXPECT_EQ(prompter->asked[1].text, "Konnte Explain-Datei /home/sqexplain.out nicht laden.");

    // The prompter goes on collecting, so the two messages of the refusal are dropped. The single
    // one counted next shows that the No was not remembered: the question is put again.
    prompter->asked.clear();
    prompter->answers = {mrYes};
    w->LoadExplain();
    EXPECT_EQ(text(), "QUERY: plan over ftp\n");
    EXPECT_EQ(prompter->asked.size(), 1u);
    // Nothing was written into the program folder.
    EXPECT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/sqexplain.out"));
}

TEST_F(ExplainTest, ServerFileComesByTlsAfterTrustAndIsRemovedEverywhere)
{
    serve(true);
    write(serverRoot.filePath("tmp/dump.log"), "logical log 7\r\nline 2\r\n");
    const QDir temp(QString::fromStdString(PrivateTempDir()));
    // Copies are counted before and after because the folder may already hold files with such
    // names; only the difference matters.
    const auto copies = temp.entryList({"explain*"}, QDir::Files).size();
    prompter->answers = {mrYes}; // trust the test certificate
    w->LoadFile("/tmp/dump.log");
    // Only the start of the first line is compared, which keeps the check independent of how the
    // CRLF line ends arrive.
    EXPECT_EQ(text().toStdString().substr(0, 13), "logical log 7");
    EXPECT_EQ(w->windowTitle(), "/tmp/dump.log");
    EXPECT_EQ(w->HelpContext, 1600);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains("SHA-256"));
    // The server's file is removed through the connection, not over FTP, and exactly once.
    EXPECT_EQ(conn->Deleted, (std::vector<std::string>{"/tmp/dump.log"}));
    // The private copy is gone again.
    EXPECT_EQ(temp.entryList({"explain*"}, QDir::Files).size(), copies);

    // Trusted once, the host is not asked about again in this session.
    write(serverRoot.filePath("tmp/dump2.log"), "second");
    prompter->asked.clear();
    w->LoadFile("/tmp/dump2.log");
    EXPECT_EQ(text(), "second");
    EXPECT_TRUE(prompter->asked.empty());
}

TEST_F(ExplainTest, FailuresLeaveTextAndServerFile)
{
    struct Case {
        const char *what;
        bool serve, trust;
        const char *path;
    };
    // The rows stop at three successive stages: connecting, the certificate question, and fetching
    // the file after trust was given.
    const Case cases[] = {
        {"nobody listens", false, false, "/tmp/x.log"},
        {"certificate not trusted", true, false, "/tmp/x.log"},
        {"no such file", true, true, "/tmp/missing.log"},
    };
    for (const auto &c : cases) {
        if (c.serve)
            serve(true);
        else
            def->SetAsString("FTPPORT", std::to_string(test::closedPort()));
        write(serverRoot.filePath("tmp/x.log"), "x");
        w->LoadText("kept");
        prompter->asked.clear();
        // The first answer is meant for the certificate and the second for the failure message.
        // Where nobody listens there is no certificate to ask about, so the number of messages
        // differs and only the last one is compared below.
        prompter->answers = {c.trust ? mrYes : mrNo, mrOk};
        w->LoadFile(c.path);
        EXPECT_EQ(text(), "kept") << c.what;
        ASSERT_FALSE(prompter->asked.empty()) << c.what;
        EXPECT_EQ(prompter->asked.back().text,
                  QString("Laden der Datei 127.0.0.1:%1 per FTP fehlgeschlagen.\nBitte betrachten Sie die Datei selbst.")
                      .arg(c.path))
            << c.what;
        // Removal must wait for a successful load; a file that never arrived would otherwise be
        // lost on the server.
        EXPECT_TRUE(conn->Deleted.empty()) << c.what;
        server.stop();
        // Each row starts without trust and with its own server, so the order of the rows does not
        // matter.
        TfrmExplain::TrustedCertificates().clear();
    }
}

TEST_F(ExplainTest, FilesOfThisComputerNeedNoFtp)
{
    // In the program folder, whatever the host; then on a host named localhost.
    const QString inProgram = QCoreApplication::applicationDirPath() + "/explain_test_dump.log";
    write(inProgram, "local dump");
    // The host is clearly another one, so only the file's place in the program folder can make it
    // local.
    def->SetAsString("HOSTNAME", "db.example.invalid");
    w->LoadFile(inProgram);
    EXPECT_EQ(text(), "local dump");
    EXPECT_FALSE(QFile::exists(inProgram));

    // Mixed case shows that the name is compared without regard to case, and the temporary folder
    // lies outside the program folder, so here the host alone decides.
    def->SetAsString("HOSTNAME", "LocalHost");
    const QString elsewhere = dir.filePath("elsewhere.log");
    write(elsewhere, "on this host");
    w->LoadFile(elsewhere);
    EXPECT_EQ(text(), "on this host");
    EXPECT_FALSE(QFile::exists(elsewhere));
    EXPECT_TRUE(prompter->asked.empty());
    // The files are gone, yet the connection was not asked to remove them: local files are deleted
    // directly.
    EXPECT_TRUE(conn->Deleted.empty());
}
