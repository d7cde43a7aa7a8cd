// The private server that ./test starts answers the mariadb client with the
// administrative test account.
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(MariaDbHarness, ClientConnectsOverTcpWithTestAccount)
{
    VNT_REQUIRE_MARIADB(db);
    QProcess client;
    QStringList args{"--no-defaults", "-h", QString::fromStdString(db.host), "-P", QString::number(db.port),
                     "-u", QString::fromStdString(db.user), "-N", "-B", "-e",
                     "SELECT @@log_bin, @@event_scheduler, @@local_infile, @@log_bin_trust_function_creators"};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MYSQL_PWD", QString::fromStdString(db.password)); // keeps the password off the command line
    client.setProcessEnvironment(env);
    client.start("mariadb", args);
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(client.readAllStandardOutput().trimmed().toStdString(), "1\tON\t1\t1");
}

namespace mariadb_harness_mariadb_test {

// A server of the test's own in a folder of its own, driven by the script; started
// before the test (a start that fails fails the test), stopped at the end.
struct MariaDbOwnServer : ::testing::Test {
    QTemporaryDir dir{QDir::tempPath() + "/vnt-harness-XXXXXX"};
    bool made = false;

    void SetUp() override
    {
        VNT_REQUIRE_MARIADB(db);
        ASSERT_TRUE(dir.isValid());
        made = true;
        const auto [started, why] = Run("start");
        ASSERT_EQ(started, 0) << "a second private server did not start: " << why;
    }
    void TearDown() override
    {
        if (made)
            Run("stop");
    }
    // The script's exit code and what it wrote to stderr.
    std::pair<int, std::string> Run(const QString &verb)
    {
        QProcess p;
        p.start(QStringLiteral(VNT_SOURCE_DIR "/scripts/mariadb-server"), {verb, dir.path()});
        EXPECT_TRUE(p.waitForFinished(300000));
        return {p.exitCode(), p.readAllStandardError().toStdString()};
    }
};

} // namespace mariadb_harness_mariadb_test
using namespace ::mariadb_harness_mariadb_test;

// A second start or a restart on the folder of a running server is refused and
// leaves its data, its pid file and the server itself: tried on a server of the
// test's own, never on the one the other tests share.
// Alone on the server: it starts a second server, which many tests starting at once can starve.
TEST_F(MariaDbOwnServer, StartOnTheFolderOfARunningServerIsRefused)
{
    const QString marker = dir.filePath("data/mysql/vnt_marker");
    QFile m(marker);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.close();
    QFile pidFile(dir.filePath("mysqld.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QByteArray pid = pidFile.readAll().trimmed();
    pidFile.close();
    ASSERT_FALSE(pid.isEmpty());
    for (const char *verb : {"start", "restart"}) {
        SCOPED_TRACE(verb);
        const auto [code, err] = Run(QString::fromLatin1(verb));
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find("a server runs on"), std::string::npos) << err;
        EXPECT_TRUE(QFile::exists(marker)) << "the running server's data folder was wiped";
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly)) << "the running server's pid file is gone";
        EXPECT_EQ(pidFile.readAll().trimmed(), pid);
        pidFile.close();
        EXPECT_EQ(::kill(pid.toInt(), 0), 0) << "the running server is gone";
    }
    // One server on the folder: the stop ends it.
    Run("stop");
    EXPECT_NE(::kill(pid.toInt(), 0), 0) << "a server outlived its stop";
    // Stopped, its data stays: a start would make a new server over it.
    const auto [code, err] = Run("start");
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("use restart"), std::string::npos) << err;
    EXPECT_TRUE(QFile::exists(marker)) << "the stopped server's data folder was wiped";
}

// A restart keeps the server's port (its clients know it): while another program
// holds that port the restart fails and says why, rather than reporting a server
// that does not run; once the port is free it starts and answers.
// Alone on the server: it starts a second server, which many tests starting at once can starve.
TEST_F(MariaDbOwnServer, ARestartOnATakenPortFailsAndSaysWhy)
{
    Run("stop");
    QFile portFile(dir.filePath("port"));
    ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
    const int port = portFile.readAll().trimmed().toInt();
    ASSERT_GT(port, 0);

    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&at), sizeof at), 0) << port;
    ASSERT_EQ(::listen(holder, 1), 0);
    const auto [refused, reason] = Run("restart");
    ::close(holder);
    EXPECT_NE(refused, 0);
    EXPECT_NE(reason.find("Address already in use"), std::string::npos) << reason;

    const auto [again, whyNot] = Run("restart");
    ASSERT_EQ(again, 0) << whyNot;
    QProcess client;
    client.start("mariadb", {"--no-defaults", "-S", dir.filePath("mysqld.sock"), "-u", "root", "-N", "-B", "-e",
                             "SELECT 1"});
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.readAllStandardOutput().trimmed().toStdString(), "1")
        << client.readAllStandardError().toStdString();
}
