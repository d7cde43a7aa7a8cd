// Connecting a server with many databases, as the user does: the server is not
// connected, the user connects it (login, the server's databases listed into the
// tree, each with its folders) and the tree is painted with the databases shown.
// Measured per round: DoConnect of the disconnected server, with 2,500 and then
// 25,000 databases; the disconnect between rounds is not timed. Anchor, the same
// work in the same process: a fresh session of the same client library (login),
// SHOW DATABASES, the names sorted into a plain Qt tree (a QStandardItemModel under
// one server item in a QTreeView) and that tree painted; its session is closed
// outside the time, as ours is. Each round checks both trees hold the names the
// server's own catalogue has (and ours a database's folders), and the run fails
// when they do not. Alternating rounds (bench_rounds.h); targets: every round's
// wall ratio at most 1.5 and every round's CPU ratio (this process, all threads)
// at most 4; ten times the databases may cost at most twelve times the CPU (the
// connect's cost grows linearly).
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
#include <memory>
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
    QStandardItemModel anchorModel;
    QTreeView anchorTree;
    anchorTree.setModel(&anchorModel);
    anchorTree.setHeaderHidden(true);
    anchorTree.resize(300, 700);
    anchorTree.show();
    // The names the anchor's tree holds after its round, read outside the time.
    std::vector<std::string> anchorNames;
    // A fresh session each round, closed after the time is taken.
    std::unique_ptr<bench::MariaDbBenchEngine> anchorSession;
    bool anchorConnected = true;
    auto client = [&]() -> double {
        anchorSession.reset();
        anchorModel.clear();
        QApplication::processEvents();
        const double t = bench::TimeIt([&] {
            anchorSession = std::make_unique<bench::MariaDbBenchEngine>();
            if (anchorSession->Connect2Mysql("") != 0) {
                anchorConnected = false;
                return;
            }
            const auto &api = anchorSession->Api();
            MYSQL *m = anchorSession->Session();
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
        });
        anchorNames.clear();
        if (QStandardItem *server = anchorModel.item(0))
            for (int i = 0; i < server->rowCount(); ++i)
                anchorNames.push_back(server->child(i)->text().toStdString());
        std::sort(anchorNames.begin(), anchorNames.end());
        anchorSession.reset();
        return t;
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
        // The databases are made and dropped over a session of the bench's own: the
        // window's connection goes and comes with every round.
        bench::MariaDbBenchEngine admin;
        if (admin.Connect2Mysql("") != 0) {
            std::printf("mainwindow_connect_bench: the bench's own session did not connect\n");
            return 1;
        }
        auto adminExec = [&](const std::string &sql) {
            return admin.Api().mysql_real_query(admin.Session(), sql.data(), sql.size()) == 0;
        };
        // The databases, made for the run and dropped at its end.
        double cpuSmall = 0, cpuLarge = 0;
        int listedLarge = 0;
        bool ok = true;
        for (const int count : {kSmall, kLarge}) {
            for (int i = 0; i < count; ++i)
                adminExec("create database if not exists vnt_bench_db" + std::to_string(100000 + i));
            // What the server has, as its own catalogue names it.
            std::vector<std::string> serverNames;
            if (adminExec("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA")) {
                if (MYSQL_RES *res = admin.Api().mysql_store_result(admin.Session())) {
                    while (MYSQL_ROW row = admin.Api().mysql_fetch_row(res))
                        serverNames.emplace_back(row[0], admin.Api().mysql_fetch_lengths(res)[0]);
                    admin.Api().mysql_free_result(res);
                }
            }
            std::sort(serverNames.begin(), serverNames.end());
            const int expected = static_cast<int>(serverNames.size());
            int short_ = 0; // rounds whose list missed databases (or ours a database's folders)
            double cpu = 0;
            auto ours = [&]() -> double {
                // From disconnected, as the user finds the server; the disconnect is not timed.
                conn->Disconnect();
                QApplication::processEvents();
                if (server->ChildCount() != 0 || conn->GetConnected())
                    ++short_;
                timespec c0{}, c1{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
                bool connected = false;
                const double wall = bench::TimeIt([&] {
                    connected = w.DoConnect(server);
                    w.vstServer->expand(w.Model->IndexOf(server));
                    w.vstServer->viewport()->repaint();
                });
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
                cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
                // The databases the tree shows, by the names their nodes stand for (not timed).
                std::vector<std::string> names;
                for (int i = 0; connected && i < server->ChildCount(); ++i)
                    if (const auto name = TfrmMain::DatabaseNameOf(server->Child(i)))
                        names.emplace_back(*name);
                std::sort(names.begin(), names.end());
                if (!connected || names != serverNames)
                    ++short_;
                // A database's folders are there when they are asked for (not timed).
                if (connected && server->ChildCount() > 0 && server->Child(0)->ChildCount() == 0)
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
                if (!anchorConnected || anchorNames != serverNames)
                    ++short_;
                return t;
            };
            std::vector<double> cpus;
            const bench::TRounds r = bench::RunRounds("mainwindow_connect_" + std::to_string(count), bench::Rounds(),
                                                      [&] { const double t = ours(); cpus.push_back(cpu); return t; },
                                                      anchor);
            if (short_ > 0) {
                std::printf("%d lists differed from the server's databases or missed folders (the server has %d "
                            "databases)\n",
                            short_, expected);
                ok = false;
            }
            const double medianCpu = bench::Median(cpus);
            // The same ratio in CPU time of this process, which other programs' load
            // does not stretch as it does the wall time.
            std::vector<double> cpuRatios;
            for (std::size_t i = 0; i < cpus.size() && i < anchorCpus.size(); ++i) {
                cpuRatios.push_back(anchorCpus[i] > 0 ? cpus[i] / anchorCpus[i] : 0);
                std::printf("  round %zu CPU: connect %.3f s, the plain Qt tree %.3f s, ratio %.2f\n", i + 1, cpus[i],
                            anchorCpus[i], cpuRatios.back());
            }
            const double worstWall = *std::max_element(r.Ratios.begin(), r.Ratios.end());
            const double worstCpu = cpuRatios.empty() ? 0 : *std::max_element(cpuRatios.begin(), cpuRatios.end());
            std::printf("  CPU: connect median %.3f s, the plain Qt tree %.3f s; median of the rounds' ratios %.2f, "
                        "the highest %.2f (target at most 4 in every round): %s\n",
                        medianCpu, bench::Median(anchorCpus), bench::Median(cpuRatios), worstCpu,
                        worstCpu <= 4 ? "met" : "MISSED");
            (count == kSmall ? cpuSmall : cpuLarge) = medianCpu;
            if (count == kLarge)
                listedLarge = server->ChildCount();
            std::printf("%d databases on the server: connect median %.3f s (CPU %.3f s), the same names into a plain "
                        "Qt tree %.3f s; median ratio %.2f, the highest %.2f (target at most 1.5 in every round): %s; "
                        "load %s\n",
                        server->ChildCount(), r.MedianOurs, medianCpu, r.MedianAnchor, r.MedianRatio, worstWall,
                        worstWall <= 1.5 ? "met" : "MISSED", bench::LoadAverage().c_str());
        }
        const double growth = cpuLarge / std::max(cpuSmall, 1e-6);
        std::printf("  CPU for %d databases / for %d: %.1f (target at most 12 for ten times as many): %s\n", kLarge,
                    kSmall, growth, growth <= 12 ? "met" : "MISSED");
        rc = listedLarge >= kLarge && ok ? 0 : 1;
        // The other benchmarks share the server: it goes back to what it held.
        for (int i = 0; i < kLarge; ++i)
            adminExec("drop database if exists vnt_bench_db" + std::to_string(100000 + i));
        w.ShutDown();
    }
    return rc;
}
