#pragma once
// The start-up benchmarks' children: a whole program started as a new process on
// the display, timed to its first painted frame. The real program reports that
// frame under VNT_FIRST_FRAME=1, the anchor always, both as one line
// "first frame <monotonic ns> <CPU ms> <server nodes>". Each run gets a private
// home (settings, temporary and cache folders), so nothing of the user's is read
// or touched.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace vnt::bench {

inline long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// The per-user data folder the program finds under the private home.
inline QString StartupDataDir(const QString &home)
{
    return QDir(home).filePath(QStringLiteral(".local/share/Vantrel"));
}

// The environment of a child: the private home, the display, the marker.
inline QProcessEnvironment StartupEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir(home).mkpath(QStringLiteral("tmp"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("TMPDIR"), QDir(home).filePath(QStringLiteral("tmp")));
    const QString runtime = QDir(home).filePath(QStringLiteral("runtime"));
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VNT_FIRST_FRAME"), QStringLiteral("1"));
    return env;
}

// A display to draw on: the children need one, the offscreen platform paints nothing.
// How many callgrind counts a start-up benchmark makes (VNT_BENCH_COUNTS; 0 skips them).
inline int InstructionCounts()
{
    const char *env = std::getenv("VNT_BENCH_COUNTS");
    return env ? std::atoi(env) : 1;
}

inline bool HaveDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("no DISPLAY: run it on one, e.g. xvfb-run -a -s \"-screen 0 1600x1000x24\" <bench>\n");
        return false;
    }
    return true;
}

struct TFirstFrame {
    double WallMs = 0, CpuMs = 0;
    int Nodes = 0;
    bool Ok = false;
};

// Starts the program and waits for its report and its end: the wall time runs
// from the start call to the reported frame.
inline TFirstFrame RunToFirstFrame(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setProcessEnvironment(env);
    const long long started = MonotonicNs();
    p.start(program, args);
    TFirstFrame r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return r;
    long long frameNs = 0;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (std::sscanf(line.constData(), "first frame %lld %lf %d", &frameNs, &r.CpuMs, &r.Nodes) == 3) {
            r.WallMs = double(frameNs - started) / 1e6;
            r.Ok = true;
        }
    return r;
}

// The instructions the program runs to its first frame, counted by callgrind up to
// the report (every thread); 0 where valgrind cannot run.
inline double InstructionsToFirstFrame(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                                       const QString &outDir)
{
    if (QStandardPaths::findExecutable(QStringLiteral("valgrind")).isEmpty())
        return 0;
    static int run = 0;
    const QString out = QDir(outDir).filePath(QStringLiteral("callgrind.%1").arg(++run));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setProcessEnvironment(env);
    QStringList a{QStringLiteral("--tool=callgrind"), QStringLiteral("--quiet"),
                  QStringLiteral("--callgrind-out-file=") + out, QStringLiteral("--dump-after=*reportFirstFrame*"),
                  program};
    a << args;
    p.start(QStringLiteral("valgrind"), a);
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return 0;
    // The first dump holds what ran up to the report.
    QFile dump(out + QStringLiteral(".1"));
    if (!dump.open(QIODevice::ReadOnly))
        return 0;
    double total = 0;
    while (!dump.atEnd()) {
        const QByteArray line = dump.readLine().trimmed();
        if (line.startsWith("totals:") || line.startsWith("summary:"))
            total = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
    }
    return total;
}

} // namespace vnt::bench
