// Connecting a server with many databases, as the user does: the window lists the
// server's databases into the tree, each with its folders, and the tree is painted.
// Measured per round: the listing (RefreshDB, the step a connect runs) of 2,500 and
// then 25,000 databases, with the tree's paint. Anchor, the same work in the same
// process: SHOW DATABASES on an open session of the same client library, the names
// sorted into a plain Qt tree (a QStandardItemModel under one server item in a
// QTreeView) and that tree painted. Each round checks both lists hold every
// database the server has. Alternating rounds (bench_rounds.h); the figure is the
// median of the per-round ratios, target at most 2; ten times the databases may
// cost at most twelve times the CPU (the listing's cost grows linearly).
//   mainwindow_connect_bench        (VNT_MARIADB_* from scripts/bench)
#include "mainwindow_bench_server.h"
#include "bench_rounds.h"
#include "mariadb_bench_engine.h"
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
#include <QStandardItem>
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
    // The anchor's own session of the client library the engine loads, open before
    // its rounds as the window's connection is before its listing.
    bench::MariaDbBenchEngine raw;
    if (raw.Connect2Mysql("") != 0) {
        std::printf("mainwindow_connect_bench: the anchor's session did not connect\n");
        return 1;
    }
    QStandardItemModel anchorModel;
    QTreeView anchorTree;
    anchorTree.setModel(&anchorModel);
    anchorTree.setHeaderHidden(true);
    anchorTree.resize(300, 700);
    anchorTree.show();
    int anchorListed = 0;
    auto client = [&]() -> double {
        return bench::TimeIt([&] {
            anchorModel.clear();
            const auto &api = raw.Api();
            MYSQL *m = raw.Session();
            const std::string show = "SHOW DATABASES";
            std::vector<std::string> names;
            if (api.mysql_real_query(m, show.data(), show.size()) == 0) {
                if (MYSQL_RES *res = api.mysql_store_result(m)) {
                    while (MYSQL_ROW row = api.mysql_fetch_row(res)) {
                        const unsigned long *len = api.mysql_fetch_lengths(res);
                        names.emplace_back(row[0], len[0]);
                    }
                    api.mysql_free_result(res);
                }
            }
            std::sort(names.begin(), names.end());
            auto *server = new QStandardItem(QStringLiteral("Bench"));
            QList<QStandardItem *> items;
            items.reserve(qsizetype(names.size()));
            for (const std::string &n : names)
                items.append(new QStandardItem(QString::fromStdString(n)));
            server->appendRows(items);
            anchorModel.appendRow(server);
            anchorTree.expand(server->index());
            anchorTree.viewport()->repaint();
            anchorListed = server->rowCount();
        });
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
        bool ok = true;
        for (const int count : {kSmall, kLarge}) {
            for (int i = 0; i < count; ++i)
                conn->ExecDirect("create database if not exists vnt_bench_db" + std::to_string(100000 + i));
            // What the server has, as its own catalogue counts it.
            int expected = -1;
            {
                TData rows;
                TStringList info;
                if (conn->SelectResult("SELECT COUNT(*) FROM information_schema.SCHEMATA", rows, info) == 0 &&
                    rows.size() > 1)
                    expected = std::atoi(rows[1][0].c_str());
            }
            int short_ = 0; // rounds whose list missed databases, ours or the anchor's
            double cpu = 0;
            auto ours = [&]() -> double {
                timespec c0{}, c1{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
                const double wall = bench::TimeIt([&] {
                    w.RefreshDB(server);
                    w.vstServer->viewport()->repaint();
                });
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
                cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
                if (server->ChildCount() != expected)
                    ++short_;
                return wall;
            };
            std::vector<double> anchorCpus;
            auto anchor = [&]() -> double {
                timespec c0{}, c1{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
                const double t = client();
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
                anchorCpus.push_back((c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9);
                if (anchorListed != expected)
                    ++short_;
                return t;
            };
            std::vector<double> cpus;
            const bench::TRounds r = bench::RunRounds("mainwindow_connect_" + std::to_string(count), bench::Rounds(),
                                                      [&] { const double t = ours(); cpus.push_back(cpu); return t; },
                                                      anchor);
            if (short_ > 0) {
                std::printf("%d lists missed databases (the server has %d)\n", short_, expected);
                ok = false;
            }
            const double medianCpu = bench::Median(cpus);
            // The same ratio in CPU time of this process, which other programs' load
            // does not stretch as it does the wall time.
            std::vector<double> cpuRatios;
            for (std::size_t i = 0; i < cpus.size() && i < anchorCpus.size(); ++i)
                cpuRatios.push_back(anchorCpus[i] > 0 ? cpus[i] / anchorCpus[i] : 0);
            std::printf("  CPU: listing median %.3f s, the plain Qt tree %.3f s; median of the rounds' ratios %.2f\n",
                        medianCpu, bench::Median(anchorCpus), bench::Median(cpuRatios));
            (count == kSmall ? cpuSmall : cpuLarge) = medianCpu;
            if (count == kLarge)
                listedLarge = server->ChildCount();
            std::printf("%d databases on the server: listing median %.3f s (CPU %.3f s), the same names into a plain "
                        "Qt tree %.3f s; ratio %.2f (target at most 2): %s\n",
                        server->ChildCount(), r.MedianOurs, medianCpu, r.MedianAnchor, r.MedianRatio,
                        r.MedianRatio <= 2 ? "met" : "MISSED");
        }
        const double growth = cpuLarge / std::max(cpuSmall, 1e-6);
        std::printf("  CPU for %d databases / for %d: %.1f (target at most 12 for ten times as many): %s\n", kLarge,
                    kSmall, growth, growth <= 12 ? "met" : "MISSED");
        rc = listedLarge >= kLarge && ok ? 0 : 1;
        // The other benchmarks share the server: it goes back to what it held.
        for (int i = 0; i < kLarge; ++i)
            conn->ExecDirect("drop database if exists vnt_bench_db" + std::to_string(100000 + i));
        w.ShutDown();
    }
    return rc;
}
