// Start-up of a new process to the shown main window, with 50 server definitions
// in the settings file. Each round starts this program twice more: once as the
// program starts (its start-up steps, Qt's translations, the linked-in engines,
// the real main window with its tools, shown), once as the anchor a user would
// pick, a program of its own (startup_anchor, Qt only) with an empty main window,
// shown the same way (exposed and the work of its first showing done: the first
// frame). Each child reports the wall time from the parent's start call to the
// shown window and the CPU time its process spent until then. The rounds alternate
// which child starts first (RunRounds, on the CPU time); the wall times get their
// own per-round ratios. Prints the medians, the load average, the display it ran
// on and whether the targets are met: CPU under 1.5 and wall under 1.3 times the
// anchor's. Run it on a display (xvfb-run -a startup_bench); without one it falls
// back to the offscreen platform, which paints nothing and flatters both sides.
//   startup_bench                  (VNT_BENCH_ROUNDS asks for more rounds)
// For counting instructions to the first frame (callgrind), one child alone:
//   startup_bench --prepare DIR [N] (writes the settings file with its definitions, 50 or N)
//   VNT_STARTUP_EXIT_AT_SHOWN=1 startup_bench --child ours DIR 0
// The variable ends either child right after its report, without its shut-down.
#include "bench_program.h"
#include "bench_rounds.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStartup.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTLanguage.h"
#include "engines/informix/connection/VNTIfxLib.h"
#include "engines/informix/VNTInformix.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTMainTools.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTQtTranslations.h"
#include "ui/VNTStyleIcons.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vnt;

namespace {

constexpr int kDefinitions = 50;

long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

TStartupOptions Folders(const QString &root)
{
    TStartupOptions o;
    o.ExecutablePath = QDir(root).filePath(QStringLiteral("prog/vantrel")).toStdString();
    o.AppDataDir = QDir(root).filePath(QStringLiteral("user")).toStdString();
    o.TempBase = QDir(root).filePath(QStringLiteral("tmp")).toStdString();
    return o;
}

// Shown: the window is exposed and the posted work of its first showing is done.
void ShowAndSettle(QWidget &w)
{
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QCoreApplication::processEvents();
}

void Report(long long startedNs, int nodes)
{
    std::printf("%.3f %.3f %d\n", double(MonotonicNs() - startedNs) / 1e6, CpuMs(), nodes);
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet("VNT_STARTUP_EXIT_AT_SHOWN"))
        _exit(0);
}

// The program's own start, as its main() does it, in the private folders.
int ChildOurs(QApplication &, const QString &root, long long startedNs)
{
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    InstallStyleIcons();
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    VNTStartup(Folders(root));
    if (auto lang = VNTGetInterface<IVNTLanguage>(false))
        InstallQtTranslations(QString::fromStdString(lang->GetLanguage()));
    SetInformixLibraryHandler([](const std::string &, const std::string &) {});
    RegisterInformixEngine(TVNTDBManager::Current());
    RegisterMySqlEngine(TVNTDBManager::Current());
    int nodes = 0;
    {
        TfrmMain w;
        InstallMainTools(w);
        ShowAndSettle(w);
        nodes = w.RootNode() ? w.RootNode()->ChildCount() : 0;
        Report(startedNs, nodes);
        w.ShutDown();
    }
    if (auto *mgr = TVNTDBManager::Current()) {
        mgr->Close();
        UnregisterMySqlEngine(mgr);
        UnregisterInformixEngine(mgr);
    }
    FinalizeMySqlEngine();
    FinalizeInformixEngine();
    SetPrompter(nullptr);
    VNTShutdown();
    return 0;
}

struct TRun {
    double WallMs = 0, CpuMs = 0;
    int Nodes = 0;
    bool Ok = false;
};

TRun RunChild(const QString &program, QStringList args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long started = MonotonicNs();
    args << QString::number(started);
    p.start(program, args);
    TRun r;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return r;
    const QByteArray out = p.readAllStandardOutput();
    r.Ok = std::sscanf(out.constData(), "%lf %lf %d", &r.WallMs, &r.CpuMs, &r.Nodes) == 3;
    return r;
}

// The settings file with its definitions, written by the program itself.
int Prepare(const QString &root, int definitions = kDefinitions)
{
    QDir(root).mkpath(QStringLiteral("prog"));
    QDir(root).mkpath(QStringLiteral("tmp"));
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    VNTStartup(Folders(root));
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
    WriteSchemaFile(ProgramFolders().UserDir + SchemaFileName, s, *mgr->GetDefs());
    mgr->Close();
    UnregisterMySqlEngine(TVNTDBManager::Current());
    mgr = nullptr;
    FinalizeMySqlEngine();
    SetPrompter(nullptr);
    VNTShutdown();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        const long long startedNs = std::atoll(argv[4]);
        QApplication app(argc, argv);
        return ChildOurs(app, QString::fromLocal8Bit(argv[3]), startedNs);
    }
    QApplication app(argc, argv);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--prepare") == 0)
        return Prepare(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atoi(argv[3]) : kDefinitions);
    QTemporaryDir root;
    if (Prepare(root.path()) != 0)
        return 1;

    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> oursWall, anchorWall, wallRatios;
    int nodes = 0;
    bool failed = false;
    auto child = [&](bool ours) {
        const TRun r = ours ? RunChild(self, {QStringLiteral("--child"), QStringLiteral("ours"), root.path()})
                            : RunChild(QStringLiteral(VNT_STARTUP_ANCHOR), {});
        if (!r.Ok) {
            std::printf("startup_bench: the %s child failed\n", ours ? "program's" : "anchor's");
            failed = true;
            return 0.0;
        }
        if (ours)
            nodes = r.Nodes;
        (ours ? oursWall : anchorWall).push_back(r.WallMs);
        return r.CpuMs;
    };
    const bench::TRounds cpu = bench::RunRounds(
        "startup CPU at shown", bench::Rounds(9), [&] { return child(true); }, [&] { return child(false); }, "ms");
    if (failed)
        return 1;
    for (size_t i = 0; i < oursWall.size() && i < anchorWall.size(); ++i) {
        wallRatios.push_back(oursWall[i] / anchorWall[i]);
        std::printf("startup wall round %zu: ours %.1f ms, anchor %.1f ms, ratio %.3f\n", i + 1, oursWall[i],
                    anchorWall[i], wallRatios.back());
    }
    const double wall = bench::Median(oursWall), aWall = bench::Median(anchorWall);
    std::printf("load average at end: %s\n", bench::LoadAverage().c_str());
    std::printf("server nodes shown:                     %d\n", nodes);
    std::printf("start to shown main window (median):    %8.1f ms, CPU %6.1f ms\n", wall, cpu.MedianOurs);
    std::printf("start to shown bare window (anchor):    %8.1f ms, CPU %6.1f ms\n", aWall, cpu.MedianAnchor);
    std::printf("median of per-round ratios: wall %.2f, CPU %.2f\n", bench::Median(wallRatios), cpu.MedianRatio);
    std::printf("display platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("target CPU at shown < 1.5 x anchor: %s; wall < 1.3 x anchor: %s\n",
                cpu.MedianRatio < 1.5 ? "met" : "MISSED", bench::Median(wallRatios) < 1.3 ? "met" : "MISSED");
    return nodes == kDefinitions ? 0 : 1;
}
