// Start-up with many server definitions against start-up with few: each round starts
// the real program to its first painted frame (VNT_FIRST_FRAME=1, on the display, in
// a private home) once with 500 definitions in the settings file and once with 50,
// alternating which goes first. The anchor is the same program with 50: what the
// extra 450 definitions cost is all that differs. Then callgrind counts each one's
// instructions to that frame (VNT_BENCH_COUNTS runs of each, default 1; 0 skips).
// Prints the medians of the per-round ratios and whether the target is met: 500 at
// most 1.1 times 50 in CPU, wall time and instructions. Run it on a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" definitions_startup_bench   (VNT_BENCH_ROUNDS asks for more rounds)
#include "bench_rounds.h"
#include "startup_run.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFew = 50;
constexpr int kMany = 500;

// The settings file, written by the start-up benchmark (the program's own writer).
bool Prepare(const QString &home, int definitions)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(VNT_STARTUP_BENCH), {QStringLiteral("--prepare"), home, QString::number(definitions)});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!vnt::bench::HaveDisplay())
        return 1;
    QTemporaryDir few, many;
    if (!Prepare(few.path(), kFew) || !Prepare(many.path(), kMany)) {
        std::printf("definitions_startup_bench: writing the settings files failed\n");
        return 1;
    }
    const QString program = QStringLiteral(VNT_PROGRAM);
    const QProcessEnvironment fewEnv = vnt::bench::StartupEnvironment(few.path());
    const QProcessEnvironment manyEnv = vnt::bench::StartupEnvironment(many.path());
    std::vector<double> wallMany, wallFew, wallRatios;
    int nodesMany = 0, nodesFew = 0;
    bool failed = false;
    auto child = [&](bool isMany) {
        const vnt::bench::TFirstFrame r = vnt::bench::RunToFirstFrame(program, {}, isMany ? manyEnv : fewEnv);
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
    std::vector<double> irMany, irFew, irRatios;
    for (int i = 0; i < vnt::bench::InstructionCounts(); ++i) {
        const double m = vnt::bench::InstructionsToFirstFrame(program, {}, manyEnv, many.path());
        const double f = vnt::bench::InstructionsToFirstFrame(program, {}, fewEnv, few.path());
        if (m <= 0 || f <= 0) {
            std::printf("definitions_startup_bench: callgrind did not count (is valgrind installed?)\n");
            break;
        }
        irMany.push_back(m);
        irFew.push_back(f);
        irRatios.push_back(m / f);
        std::printf("instructions to the first frame, count %d: %d definitions %.1fM, %d definitions %.1fM, ratio %.3f\n",
                    i + 1, kMany, m / 1e6, kFew, f / 1e6, m / f);
    }
    const double wallRatio = vnt::bench::Median(wallRatios), irRatio = vnt::bench::Median(irRatios);
    std::printf("load average at end: %s\n", vnt::bench::LoadAverage().c_str());
    std::printf("server nodes shown:              %d and %d\n", nodesMany, nodesFew);
    std::printf("%d definitions to the first frame (median): %8.1f ms, CPU %6.1f ms, %7.1fM instructions\n", kMany,
                vnt::bench::Median(wallMany), cpu.MedianOurs, vnt::bench::Median(irMany) / 1e6);
    std::printf("%d definitions to the first frame (median):  %8.1f ms, CPU %6.1f ms, %7.1fM instructions\n", kFew,
                vnt::bench::Median(wallFew), cpu.MedianAnchor, vnt::bench::Median(irFew) / 1e6);
    std::printf("median of per-round ratios: wall %.3f, CPU %.3f, instructions %.3f\n", wallRatio, cpu.MedianRatio,
                irRatio);
    std::printf("target %d at most 1.1 x %d: CPU %s, wall %s, instructions %s\n", kMany, kFew,
                cpu.MedianRatio <= 1.1 ? "met" : "MISSED", wallRatio <= 1.1 ? "met" : "MISSED",
                irRatios.empty() ? "not counted" : irRatio <= 1.1 ? "met" : "MISSED");
    return nodesMany == kMany && nodesFew == kFew ? 0 : 1;
}
