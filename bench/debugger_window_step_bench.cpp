// The routine debugger's step as the user sees it: from the step key (the
// window's Step action) until the window shows the routine halted at its next
// statement, through the window's debugger thread; for MySQL on the private
// MariaDB server and for Informix on the client stand-in.
//
// Anchor, in the same run and on the same halted routine: the engine's own step
// time, the same step request answered by a client that asks for the new
// position every millisecond. The steps go in at least five alternating rounds
// (the window is told the step the anchor left the routine at, and the anchor
// where the window left it); each round's cost is the median step of its block,
// and the figure the median of the per-round ratios, with the load average.
// Target: the window at most one poll interval (the debugger thread's polling
// rhythm) above the anchor.
//
// Run: build/bench/debugger_window_step_bench [steps]   (default 60)
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start for MySQL.
#include "bench/bench_program.h"
#include "bench/bench_rounds.h"
#include "bench/ifx_bench_server.h"
#include "bench/mariadb_bench_def.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/VNTInformix.h"
#include "engines/mysql/VNTMySql.h"
#include "tools/VNTDebugModel.h"
#include "tools/VNTDebugOptions.h"
#include "tools/VNTDebugThread.h"
#include "tools/VNTDebugger.h"

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

struct TFigures {
    double Median = 0, P90 = 0;
};

TFigures Summarise(std::vector<double> ms)
{
    TFigures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.Median = ms[ms.size() / 2];
    f.P90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    return f;
}

// Lets the window's thread answer until the condition holds; false after 60 s.
bool Until(const std::function<bool()> &ok)
{
    QElapsedTimer t;
    t.start();
    while (!ok()) {
        if (t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct TEngineRun {
    const char *Engine;
    Ref<IVNTConnection> Debugger; // the window's connection (it clones it)
    Ref<IVNTConnection> Anchor;   // the anchor's own connection to the same database
    Ref<IVNTConnection> Caller;   // runs the routine
    std::string Call;
};

bool Measure(TEngineRun &e, int steps)
{
    auto *w = vntCreateForm<TfrmDebugger>();
    w->SetObjectType(otProcedure);
    w->SetConn(e.Debugger);
    w->SetDebug_Name("steps");
    if (w->Routine.empty()) {
        std::fprintf(stderr, "%s: the window found no debug version\n", e.Engine);
        w->Destroy();
        return false;
    }
    w->ExecOptions = [](TfrmDebugOptions &dlg) {
        dlg.SelectPage(TfrmDebugOptions::lpExternal);
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    };
    w->show();
    w->actStartExecute();
    std::thread caller([&] { e.Caller->ExecDirect(e.Call); });
    bool ok = Until([&] { return w->State() == TfrmDebugger::dsHalted; });

    const int rounds = bench::Rounds();
    const int perRound = std::max(1, steps / rounds);
    std::vector<double> ours, anchor;
    int next = std::atoi(w->Step.c_str()); // the step row the routine writes next
    const bench::TRounds r = bench::RunRounds(
        std::string(e.Engine) + ": step shown by the window vs the engine's own step", rounds,
        [&] {
            // ours: the step key to the new position shown
            w->Step = std::to_string(next);
            std::vector<double> ms;
            for (int k = 0; ok && k < perRound; ++k) {
                const std::string before = w->Step;
                const auto start = Clock::now();
                w->actStepExecute();
                ok = Until([&] { return w->State() == TfrmDebugger::dsHalted && w->Step != before; });
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            next = std::atoi(w->Step.c_str());
            ours.insert(ours.end(), ms.begin(), ms.end());
            return bench::Median(ms);
        },
        [&] {
            // anchor: the same step request, the position asked for every millisecond
            std::vector<double> ms;
            for (int k = 0; ok && k < perRound; ++k) {
                const auto start = Clock::now();
                if (e.Anchor->DebugStep(w->Session, w->Process, w->Routine) != 0) {
                    ok = false;
                    break;
                }
                const auto until = start + std::chrono::seconds(60);
                bool seen = false;
                while (!seen && Clock::now() < until) {
                    TData rows;
                    seen = e.Anchor->DebugNextStep(w->Session, w->Routine, std::to_string(next), rows) != 0 &&
                           rows.size() > 1;
                    if (!seen)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ok = seen;
                ++next;
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            anchor.insert(anchor.end(), ms.begin(), ms.end());
            return bench::Median(ms);
        },
        "ms");

    // let the routine go and the window end its session
    e.Anchor->DebugStopWaiting(w->Session, w->Routine);
    e.Anchor->DebugDelFlowEntries(w->Session);
    Until([&] { return w->State() == TfrmDebugger::dsIdle; });
    caller.join();
    w->Destroy();

    const TFigures o = Summarise(ours), a = Summarise(anchor);
    std::printf("%s: %zu steps through the window, %zu by the anchor\n", e.Engine, ours.size(), anchor.size());
    std::printf("  step shown, median: ours %.1f ms, anchor (engine's own step) %.1f ms, above it %.1f ms, median of "
                "the per-round ratios %.2f, load %s\n",
                o.Median, a.Median, o.Median - a.Median, r.MedianRatio, bench::LoadAverage().c_str());
    std::printf("  step shown, p90:    ours %.1f ms, anchor %.1f ms, above it %.1f ms\n", o.P90, a.P90, o.P90 - a.P90);
    std::printf("  target: at most one poll interval (%d ms) above the anchor: %s\n", TDebugThread::kPassWaitMs,
                o.Median - a.Median <= TDebugThread::kPassWaitMs ? "met" : "missed");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const int steps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    // The offscreen platform's notes on raising the window say nothing here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && !text.contains(QLatin1String("does not support")))
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    bench::TBenchServices services;
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SetEnabled(false);
    int status = 0;

    // ---- MySQL on the private MariaDB server
    if (!bench::Env("VNT_MARIADB_HOST").empty()) {
        Ref<IVNTDefinitions> defs;
        Ref<IVNTDefinition> def = bench::MariaDbBenchDefinition(defs);
        auto open = [&](const std::string &db) {
            Ref<IVNTConnection> c(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
            if (c->connect("", 0) != 0)
                return Ref<IVNTConnection>();
            if (!db.empty())
                c->SelectDB(db);
            return c;
        };
        const std::string db = "vnt_window_step_" + std::to_string(::getpid());
        Ref<IVNTConnection> admin = open("");
        int rc = admin ? admin->ExecDirect("CREATE DATABASE " + db) : -1;
        TEngineRun run{"MySQL", open(db), open(db), open(db), "CALL steps(100000)"};
        rc = rc ? rc : run.Debugger->InstallRepository();
        rc = rc ? rc
                : run.Debugger->ExecDirect("CREATE PROCEDURE steps(n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n"
                                           "  WHILE i < n DO\n    SET i = i + 1;\n  END WHILE;\nEND");
        rc = rc ? rc : run.Debugger->CreateDebugVersion("Proc_Proc", "steps", 0);
        if (rc != 0 || !Measure(run, steps)) {
            std::fprintf(stderr, "MySQL: failed (%d)\n", rc);
            status = 1;
        }
        if (admin)
            admin->ExecDirect("DROP DATABASE " + db);
    } else {
        std::fprintf(stderr, "MySQL skipped: VNT_MARIADB_* not set (scripts/mariadb-server start DIR)\n");
    }

    // ---- Informix on the stand-in
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    const std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    SetInformixLibraryPath(libPath);
    if (!LoadInformixLibrary()) {
        std::fprintf(stderr, "cannot load %s\n", libPath.c_str());
        return 2;
    }
    const std::string root = bench::MakeIfxBenchServer(*IfxApi(), libPath, "ol_wstep", "bench", "bench-pw");
    if (root.empty())
        return 2;
    Ref<IVNTDefinitions> ifxDefs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> ifxDef = ifxDefs->Add();
    ifxDef->SetDriver("INFORMIX_DRIVER");
    ifxDef->SetName("bench-ifx");
    ifxDef->SetAsString("SERVERNAME", "ol_wstep");
    ifxDef->SetAsString("LOGIN", EncryptDB("bench"));
    ifxDef->SetAsString("PASSWORD", EncryptDB("bench-pw"));
    auto openIfx = [&](const std::string &db) {
        Ref<IVNTConnection> c(TVNTObject::Create<TVNTInformix>(ifxDef.get(), nullptr));
        if (c->connect("", 0) != 0)
            return Ref<IVNTConnection>();
        if (!db.empty())
            c->SelectDB(db);
        return c;
    };
    Ref<IVNTConnection> admin = openIfx("");
    int rc = admin ? admin->ExecDirect("create database wstep with log") : -1;
    TEngineRun ifx{"Informix", openIfx("wstep"), openIfx("wstep"), openIfx("wstep"),
                   "execute procedure steps(100000)"};
    rc = rc ? rc : ifx.Debugger->InstallRepository();
    rc = rc ? rc
            : ifx.Debugger->ExecDirect("CREATE PROCEDURE steps(n INT)\n DEFINE i INT;\n DEFINE s INT;\n LET s = 0;\n"
                                       " FOR i = 1 TO n\n  LET s = s + i;\n END FOR;\nEND PROCEDURE;");
    rc = rc ? rc : ifx.Debugger->CreateDebugVersion("Proc_Proc", "steps", 0);
    if (rc != 0 || !Measure(ifx, steps)) {
        std::fprintf(stderr, "Informix: failed (%d)\n", rc);
        status = 1;
    }
    FinalizeDebugThread();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
