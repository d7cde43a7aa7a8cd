// The private server that ./test starts answers the mariadb client with the
// administrative test account.
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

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

// A second start on the folder of a running server is refused and leaves its data:
// tried on a server of the test's own, never on the one the other tests share.
// Alone on the server: it starts a second server, which many tests starting at once can starve.
TEST(MariaDbHarness, StartOnTheFolderOfARunningServerIsRefused)
{
    VNT_REQUIRE_MARIADB(db);
    QTemporaryDir dir(QDir::tempPath() + "/vnt-harness-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString script = QStringLiteral(VNT_SOURCE_DIR "/scripts/mariadb-server");
    auto run = [&](const QString &verb) {
        QProcess p;
        p.start(script, {verb, dir.path()});
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::pair(p.exitCode(), p.readAllStandardError().toStdString());
    };
    struct Stop {
        std::function<void()> f;
        ~Stop() { f(); }
    } stop{[&] { run("stop"); }};
    const auto [started, why] = run("start");
    if (started != 0)
        GTEST_SKIP() << "a second private server could not start here: " << why;
    const QString marker = dir.filePath("data/mysql/vnt_marker");
    QFile m(marker);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.close();
    const auto [code, err] = run("start");
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("a server runs on"), std::string::npos) << err;
    EXPECT_TRUE(QFile::exists(marker)) << "the running server's data folder was wiped";
}
