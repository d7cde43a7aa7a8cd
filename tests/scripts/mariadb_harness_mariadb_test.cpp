// The private server that ./test starts answers the mariadb client with the
// administrative test account.
#include "support/test_env.h"

#include <QProcess>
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
