// Whether a warning fails the build follows CI in the environment of scripts/build,
// also in a build folder configured before without it (as the earlier option left
// it cached OFF), and back again.
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace build_werror_test {

// scripts/build into `folder`, configuring only (its one target is the build file);
// `ci` empty: CI not in the environment. The exit code and the output.
std::pair<int, std::string> BuildScript(const QString &folder, const QString &ci, const QStringList &args = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CI"));
    if (!ci.isEmpty())
        env.insert(QStringLiteral("CI"), ci);
    env.insert(QStringLiteral("BUILD_DIR"), folder);
    env.insert(QStringLiteral("VNT_TARGETS"), QStringLiteral("build.ninja"));
    env.insert(QStringLiteral("VNT_JOBS"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VNT_SOURCE_DIR "/scripts/build"), args);
    if (!p.waitForFinished(600000))
        return {-1, "scripts/build did not end"};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

bool CompilesWithWerror(const QString &folder)
{
    QFile f(folder + QStringLiteral("/build.ninja"));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("-Werror");
}

} // namespace build_werror_test
using namespace ::build_werror_test;

TEST(BuildScript, WarningsFailTheBuildUnderCIAlsoInAFolderConfiguredBefore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("build"));
    struct Step {
        const char *name;
        const char *ci;
        QStringList args;
        bool werror;
    };
    const Step steps[] = {
        {"configured outside CI, the switch cached OFF", "", {QStringLiteral("-DVNT_WERROR:BOOL=OFF")}, false},
        {"built again under CI", "true", {}, true},
        {"built again outside CI", "", {}, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const auto [code, out] = BuildScript(folder, QString::fromLatin1(s.ci), s.args);
        ASSERT_EQ(code, 0) << out;
        EXPECT_EQ(CompilesWithWerror(folder), s.werror);
    }
}
