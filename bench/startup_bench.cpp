// Start-up of the real program to its first painted frame on a display, with 50
// server definitions in its settings file, against the anchor: startup_anchor, a
// program of its own (Qt only) with a minimal text-drawing main window (a menu bar,
// a tree, a text editor), which pays what every such window pays (fonts, text
// layout, style). Both are whole processes started anew in every round, in a
// private home, alternating which goes first; each reports the frame as the
// program does under VNT_FIRST_FRAME=1 (its wall time from the start call and the
// CPU time its process spent until then). Then callgrind counts each one's
// instructions to that frame (VNT_BENCH_COUNTS runs of each, default 1; 0 skips).
// Prints the medians of the per-round ratios, the load average and whether the
// targets are met: wall at most 1.2, CPU and instructions at most 1.3 times the
// anchor's. Run it on a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" startup_bench   (VNT_BENCH_ROUNDS asks for more rounds)
// The settings file alone, for runs by hand or other benchmarks (50 or N definitions):
//   startup_bench --prepare HOME [N]
//   HOME=... XDG_DATA_HOME=HOME/.local/share VNT_FIRST_FRAME=1 vantrel
#include "bench_rounds.h"
#include "startup_run.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStartup.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTPrompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vnt;

namespace {

constexpr int kDefinitions = 50;

// The settings file with its definitions, written by the program itself into the
// data folder the program finds under the private home.
int Prepare(const QString &home, int definitions)
{
    QDir(home).mkpath(QStringLiteral("prog"));
    QDir(home).mkpath(QStringLiteral("tmp"));
    TStartupOptions o;
    o.ExecutablePath = QDir(home).filePath(QStringLiteral("prog/vantrel")).toStdString();
    o.AppDataDir = bench::StartupDataDir(home).toStdString();
    o.TempBase = QDir(home).filePath(QStringLiteral("tmp")).toStdString();
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    VNTStartup(o);
    RegisterMySqlEngine(TVNTDBManager::Current());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    TSettingsDefinition s;
    InitSetting(s);
    for (int i = 0; i < definitions; ++i) {
        const std::string name = "Server" + std::to_string(100 + i);
        mgr->InitConnParams("MYSQL_DRIVER", name, true);
        Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(name);
        d->SetAsString("HOSTNAME", "db" + std::to_string(i) + ".example");
        SetDefinitionSecret(d.get(), "LOGIN", "admin");
    }
    const bool written = WriteSchemaFile(ProgramFolders().UserDir + SchemaFileName, s, *mgr->GetDefs());
    mgr->Close();
    UnregisterMySqlEngine(TVNTDBManager::Current());
    mgr = nullptr;
    FinalizeMySqlEngine();
    SetPrompter(nullptr);
    VNTShutdown();
    return written ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--prepare") == 0)
        return Prepare(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atoi(argv[3]) : kDefinitions);
    if (!bench::HaveDisplay())
        return 1;
    QTemporaryDir home;
    if (Prepare(home.path(), kDefinitions) != 0) {
        std::printf("startup_bench: writing the settings file failed\n");
        return 1;
    }
    const QProcessEnvironment env = bench::StartupEnvironment(home.path());
    const QString ours = QStringLiteral(VNT_PROGRAM), anchor = QStringLiteral(VNT_STARTUP_ANCHOR);

    std::vector<double> oursWall, anchorWall, wallRatios;
    int nodes = 0;
    bool failed = false;
    auto child = [&](bool isOurs) {
        const bench::TFirstFrame r = bench::RunToFirstFrame(isOurs ? ours : anchor, {}, env);
        if (!r.Ok) {
            std::printf("startup_bench: the %s child failed\n", isOurs ? "program's" : "anchor's");
            failed = true;
            return 0.0;
        }
        if (isOurs)
            nodes = r.Nodes;
        (isOurs ? oursWall : anchorWall).push_back(r.WallMs);
        return r.CpuMs;
    };
    const bench::TRounds cpu = bench::RunRounds(
        "start-up CPU to the first frame", bench::Rounds(9), [&] { return child(true); }, [&] { return child(false); },
        "ms");
    if (failed)
        return 1;
    for (size_t i = 0; i < oursWall.size() && i < anchorWall.size(); ++i) {
        wallRatios.push_back(oursWall[i] / anchorWall[i]);
        std::printf("start-up wall round %zu: ours %.1f ms, anchor %.1f ms, ratio %.3f\n", i + 1, oursWall[i],
                    anchorWall[i], wallRatios.back());
    }
    std::vector<double> oursIr, anchorIr, irRatios;
    for (int i = 0; i < vnt::bench::InstructionCounts(); ++i) {
        const double o = bench::InstructionsToFirstFrame(ours, {}, env, home.path());
        const double a = bench::InstructionsToFirstFrame(anchor, {}, env, home.path());
        if (o <= 0 || a <= 0) {
            std::printf("startup_bench: callgrind did not count (is valgrind installed?)\n");
            break;
        }
        oursIr.push_back(o);
        anchorIr.push_back(a);
        irRatios.push_back(o / a);
        std::printf("instructions to the first frame, count %d: ours %.1fM, anchor %.1fM, ratio %.3f\n", i + 1,
                    o / 1e6, a / 1e6, o / a);
    }
    const double wallRatio = bench::Median(wallRatios), irRatio = bench::Median(irRatios);
    std::printf("load average at end: %s\n", bench::LoadAverage().c_str());
    std::printf("server nodes shown:                  %d\n", nodes);
    std::printf("program to its first frame (median): %8.1f ms, CPU %6.1f ms, %7.1fM instructions\n",
                bench::Median(oursWall), cpu.MedianOurs, bench::Median(oursIr) / 1e6);
    std::printf("anchor to its first frame (median):  %8.1f ms, CPU %6.1f ms, %7.1fM instructions\n",
                bench::Median(anchorWall), cpu.MedianAnchor, bench::Median(anchorIr) / 1e6);
    std::printf("median of per-round ratios: wall %.3f, CPU %.3f, instructions %.3f\n", wallRatio, cpu.MedianRatio,
                irRatio);
    std::printf("targets: wall <= 1.2 x anchor: %s; CPU <= 1.3: %s; instructions <= 1.3: %s\n",
                wallRatio <= 1.2 ? "met" : "MISSED", cpu.MedianRatio <= 1.3 ? "met" : "MISSED",
                irRatios.empty() ? "not counted" : irRatio <= 1.3 ? "met" : "MISSED");
    return nodes == kDefinitions ? 0 : 1;
}
