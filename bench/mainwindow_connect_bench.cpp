// Connecting a server with many databases, as the user does: the window lists the
// server's databases into the tree, each with its folders. Measured per round: the
// listing (RefreshDB, the step a connect runs) of 2,500 and then 25,000 databases.
// Anchor: the `mariadb` client's SHOW DATABASES over TCP, a whole process.
// Alternating rounds (bench_rounds.h); the figure is the median of the per-round
// ratios, target at most 2; ten times the databases may cost at most twelve times
// the CPU (the listing's cost grows linearly).
//   mainwindow_connect_bench        (VNT_MARIADB_* from scripts/bench)
#include "mainwindow_bench_server.h"
#include "bench_rounds.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStartup.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QLineEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QFile>
#include <QTimer>
#include <QTreeView>
#include <QScrollBar>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>

using namespace vnt;

namespace {

constexpr int kSmall = 2500;
constexpr int kLarge = 25000;

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = Env("VNT_MARIADB_HOST"), port = Env("VNT_MARIADB_PORT"), user = Env("VNT_MARIADB_USER");
    if (host.empty() || port.empty()) {
        std::printf("mainwindow_connect_bench: no private MariaDB server (VNT_MARIADB_*); skipped\n");
        return 0;
    }
    const bench::TBenchServices services(bench::LoginPrompter());
    bench::WriteBenchDefinition();
    QTemporaryDir dir;
    const QString options = bench::ClientOptionFile(dir);
    auto client = [&]() -> double {
        QProcess p;
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("mariadb"),
                {QStringLiteral("--defaults-extra-file=") + options, QStringLiteral("--protocol=TCP"), QStringLiteral("-h"),
                 QString::fromStdString(host), QStringLiteral("-P"), QString::fromStdString(port), QStringLiteral("-u"),
                 QString::fromStdString(user), QStringLiteral("-N"), QStringLiteral("--batch"), QStringLiteral("-e"),
                 QStringLiteral("SHOW DATABASES")});
        p.waitForFinished(120000);
        p.readAllStandardOutput();
        return double(t.nsecsElapsed()) / 1e9;
    };

    int rc = 1;
    {
        TfrmMain w;
        w.show();
        (void)QTest::qWaitForWindowExposed(&w);
        TVNTTreeNode *server = w.ServerNode("Bench");
        Ref<IVNTConnection> conn = w.CurConnection(server);
        if (!server || !conn || !w.DoConnect(server)) {
            std::printf("mainwindow_connect_bench: no connection\n");
            return 1;
        }
        // The databases, made for the run and dropped at its end.
        double cpuSmall = 0, cpuLarge = 0;
        int listedLarge = 0;
        for (const int count : {kSmall, kLarge}) {
            for (int i = 0; i < count; ++i)
                conn->ExecDirect("create database if not exists vnt_bench_db" + std::to_string(100000 + i));
            double cpu = 0;
            auto ours = [&]() -> double {
                timespec c0{}, c1{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
                const double wall = bench::TimeIt([&] { w.RefreshDB(server); });
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
                cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
                return wall;
            };
            std::vector<double> cpus;
            const bench::TRounds r = bench::RunRounds("mainwindow_connect_" + std::to_string(count), bench::Rounds(),
                                                      [&] { const double t = ours(); cpus.push_back(cpu); return t; },
                                                      client);
            const double medianCpu = bench::Median(cpus);
            (count == kSmall ? cpuSmall : cpuLarge) = medianCpu;
            if (count == kLarge)
                listedLarge = server->ChildCount();
            std::printf("%d databases on the server: listing median %.3f s (CPU %.3f s), client SHOW DATABASES %.3f s; "
                        "ratio %.2f (target at most 2): %s\n",
                        server->ChildCount(), r.MedianOurs, medianCpu, r.MedianAnchor, r.MedianRatio,
                        r.MedianRatio <= 2 ? "met" : "MISSED");
        }
        const double growth = cpuLarge / std::max(cpuSmall, 1e-6);
        std::printf("  CPU for %d databases / for %d: %.1f (target at most 12 for ten times as many): %s\n", kLarge,
                    kSmall, growth, growth <= 12 ? "met" : "MISSED");
        rc = listedLarge >= kLarge ? 0 : 1;
        // The other benchmarks share the server: it goes back to what it held.
        for (int i = 0; i < kLarge; ++i)
            conn->ExecDirect("drop database if exists vnt_bench_db" + std::to_string(100000 + i));
        w.ShutDown();
    }
    return rc;
}
