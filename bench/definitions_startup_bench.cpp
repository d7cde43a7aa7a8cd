// Start-up with many server definitions against start-up with few: each round starts
// the start-up benchmark's child (the program's own start to the shown main window)
// once with 500 definitions in the settings file and once with 50, alternating which
// goes first. The anchor is the same program with 50: what the extra 450 definitions
// cost is all that differs. Prints the medians of CPU and wall time to the shown
// window and whether the target is met: 500 at most 1.1 times 50, CPU and wall.
// Run it on a display (xvfb-run -a definitions_startup_bench); VNT_BENCH_ROUNDS asks
// for more rounds. For instruction counts, one child alone under callgrind:
//   startup_bench --prepare DIR 500
//   VNT_STARTUP_EXIT_AT_SHOWN=1 valgrind --tool=callgrind startup_bench --child ours DIR 0
#include "bench_rounds.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFew = 50;
constexpr int kMany = 500;

long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool Prepare(const QString &dir, int definitions)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(VNT_STARTUP_BENCH), {QStringLiteral("--prepare"), dir, QString::number(definitions)});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct TRun {
    double WallMs = 0, CpuMs = 0;
    int Nodes = 0;
    bool Ok = false;
};

TRun RunChild(const QString &dir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long started = MonotonicNs();
    p.start(QStringLiteral(VNT_STARTUP_BENCH),
            {QStringLiteral("--child"), QStringLiteral("ours"), dir, QString::number(started)});
    TRun r;
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return r;
    const QByteArray out = p.readAllStandardOutput();
    r.Ok = std::sscanf(out.constData(), "%lf %lf %d", &r.WallMs, &r.CpuMs, &r.Nodes) == 3;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir few, many;
    if (!Prepare(few.path(), kFew) || !Prepare(many.path(), kMany)) {
        std::printf("definitions_startup_bench: writing the settings files failed\n");
        return 1;
    }
    std::vector<double> wallMany, wallFew, wallRatios;
    int nodesMany = 0, nodesFew = 0;
    bool failed = false;
    auto child = [&](bool isMany) {
        const TRun r = RunChild(isMany ? many.path() : few.path());
        if (!r.Ok) {
            std::printf("definitions_startup_bench: the child with %d definitions failed\n", isMany ? kMany : kFew);
            failed = true;
            return 0.0;
        }
        (isMany ? nodesMany : nodesFew) = r.Nodes;
        (isMany ? wallMany : wallFew).push_back(r.WallMs);
        return r.CpuMs;
    };
    const vnt::bench::TRounds cpu = vnt::bench::RunRounds(
        "start-up CPU, 500 against 50 definitions", vnt::bench::Rounds(9), [&] { return child(true); },
        [&] { return child(false); }, "ms");
    if (failed)
        return 1;
    for (size_t i = 0; i < wallMany.size() && i < wallFew.size(); ++i)
        wallRatios.push_back(wallMany[i] / wallFew[i]);
    const double wallRatio = vnt::bench::Median(wallRatios);
    std::printf("load average at end: %s\n", vnt::bench::LoadAverage().c_str());
    std::printf("server nodes shown:             %d and %d\n", nodesMany, nodesFew);
    std::printf("%d definitions to shown (median): %8.1f ms, CPU %6.1f ms\n", kMany, vnt::bench::Median(wallMany),
                cpu.MedianOurs);
    std::printf("%d definitions to shown (median):  %8.1f ms, CPU %6.1f ms\n", kFew, vnt::bench::Median(wallFew),
                cpu.MedianAnchor);
    std::printf("median of per-round ratios: wall %.3f, CPU %.3f\n", wallRatio, cpu.MedianRatio);
    std::printf("target %d at most 1.1 x %d: CPU %s, wall %s\n", kMany, kFew, cpu.MedianRatio <= 1.1 ? "met" : "MISSED",
                wallRatio <= 1.1 ? "met" : "MISSED");
    return nodesMany == kMany && nodesFew == kFew ? 0 : 1;
}
