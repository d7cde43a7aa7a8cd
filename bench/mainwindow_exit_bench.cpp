// Ending the program with 500 server definitions whose host names the loader
// looks up, one of them a name whose lookup hangs as the system's resolver does
// for a name it cannot reach (5 s here, simulated: no name server is reachable
// from this machine). Ours: from the close of the main window until it is gone,
// with that lookup still hanging. Anchor: the same with every lookup answered at
// once. At least five alternating rounds; prints every round, the median of the
// per-round ratios with the load average. Target: under 500 ms.
//   mainwindow_exit_bench
#include "bench_program.h"
#include "bench_rounds.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStartup.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace vnt;

namespace {

constexpr int kDefinitions = 500;
constexpr const char *kHanging = "aaa-unreachable.invalid";

// Milliseconds from the close of a shown main window until it is destroyed.
double ExitTime(bool withHangingLookup, int &lookupsLeft)
{
    auto w = std::make_unique<TfrmMain>();
    w->ObjThread()->SetResolver([withHangingLookup](const std::string &host) {
        if (withHangingLookup && host == kHanging)
            std::this_thread::sleep_for(std::chrono::seconds(5));
        return TObjThread::THostLookup{host, "192.0.2.1"};
    });
    w->show();
    (void)QTest::qWaitForWindowExposed(w.get());
    // The lookups are under way (the hanging one first, by its name).
    QTest::qWait(300);
    lookupsLeft = w->ObjThread()->LookupCount();
    QElapsedTimer t;
    t.start();
    w->close();
    w.reset();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::TBenchServices services;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    {
        TSettingsDefinition s;
        InitSetting(s);
        for (int i = 0; i < kDefinitions; ++i) {
            const std::string name = i == 0 ? std::string("A-hanging") : "Server" + std::to_string(1000 + i);
            mgr->InitConnParams("MYSQL_DRIVER", name, true);
            Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(name);
            d->SetAsString("HOSTNAME", i == 0 ? std::string(kHanging) : "db" + std::to_string(i) + ".example");
            SetDefinitionSecret(d.get(), "LOGIN", "admin");
        }
        WriteSchemaFile(ProgramFolders().UserDir + SchemaFileName, s, *mgr->GetDefs());
    }

    int left = 0, anchorLeft = 0;
    double worst = 0;
    const int rounds = bench::Rounds();
    const bench::TRounds r = bench::RunRounds(
        "exit with a hanging lookup vs every lookup answered", rounds,
        [&] {
            const double ms = ExitTime(true, left);
            worst = std::max(worst, ms);
            return ms;
        },
        [&] { return ExitTime(false, anchorLeft); }, "ms");
    std::printf("exit with %d definitions, one lookup hanging (%d lookups open at the close):\n", kDefinitions, left);
    std::printf("  ours    %8.1f ms (median of %d, worst %.1f)\n", r.MedianOurs, rounds, worst);
    std::printf("  anchor  %8.1f ms (every lookup answered at once, median)\n", r.MedianAnchor);
    std::printf("  median ratio %8.2f, load %s   target: under 500 ms: %s\n", r.MedianRatio,
                bench::LoadAverage().c_str(), worst < 500.0 ? "met" : "MISSED");
    return worst < 500.0 ? 0 : 1;
}
