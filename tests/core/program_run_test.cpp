// The program itself: it starts, and a session end (SIGTERM) still runs the
// shut-down steps, so its private temporary folder goes.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {
QStringList tempFolders(const QString &base)
{
    return QDir(base).entryList({QStringLiteral("VNT_TMP-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}
} // namespace

TEST(ProgramRun, StartsAndShutsDownCleanlyOnSessionEnd)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));

    // The private temporary folder shows that the start-up steps ran.
    auto start = [&](QProcess &p) {
        const QStringList before = tempFolders(tmp);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        p.start(QStringLiteral(VNT_BINARY_DIR "/bin/vantrel"), {});
        ASSERT_TRUE(p.waitForStarted(10000));
        auto own = [&] {
            QStringList now = tempFolders(tmp);
            for (const QString &b : before)
                now.removeAll(b);
            return now;
        };
        QDeadlineTimer deadline(30000);
        while (own().isEmpty() && !deadline.hasExpired() && p.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_EQ(p.state(), QProcess::Running) << "the program ended on its own";
        ASSERT_EQ(own().size(), 1);
    };

    // A killed run cannot remove its folder; the next start does.
    QProcess killed;
    start(killed);
    if (HasFatalFailure())
        return;
    const QString left = tempFolders(tmp).value(0);
    ASSERT_TRUE(QFile(tmp + "/" + left + "/cell.tmp").open(QIODevice::WriteOnly));
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    ASSERT_EQ(tempFolders(tmp), QStringList{left});

    QProcess p;
    start(p);
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(tempFolders(tmp).contains(left));

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(tempFolders(tmp).isEmpty());
    // Every service is let go before the registry ends.
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("unreleased interfaces"))) << err.toStdString();
}
