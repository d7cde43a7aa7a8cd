// The program itself: it starts, and a session end (SIGTERM) still runs the
// shut-down steps, so its private temporary folder goes.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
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

    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(VNT_BINARY_DIR "/bin/vantrel"), {});
    ASSERT_TRUE(p.waitForStarted(10000));

    // The private temporary folder shows that the start-up steps ran.
    QDeadlineTimer deadline(30000);
    while (tempFolders(tmp).isEmpty() && !deadline.hasExpired() && p.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_EQ(p.state(), QProcess::Running) << "the program ended on its own";
    ASSERT_EQ(tempFolders(tmp).size(), 1);

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(tempFolders(tmp).isEmpty());
}
