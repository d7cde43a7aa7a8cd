// Opening the tables folder of a database with 10,000 tables on the private
// MariaDB server, as the user does: the window lists the folder (the catalogue query,
// the tree's nodes, the info pane). Measured per round: the time from the folder's
// listing being asked until its 10,000 nodes are in the tree. Anchor: the `mariadb`
// client over the same TCP connection kind asking the same catalogue statement (names
// and engines of the base tables, which the server can only tell by reading every
// table's definition; a bare SHOW TABLES would list views as well) and reading it. Alternating rounds (bench_rounds.h); the figure is the median of
// the per-round ratios, target at most 1.5. Also printed: the statements the server
// ran for our listings (its own Com_* counters, read on a connection of the bench's own).
//   mainwindow_folder_bench        (VNT_MARIADB_* from scripts/bench)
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
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>

using namespace vnt;

namespace {

constexpr int kTables = 10000;
constexpr const char *kDatabase = "vnt_bench_folder";

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

TVNTTreeNode *ChildNamed(TVNTTreeNode *node, const std::string &caption)
{
    for (int i = 0; node && i < node->ChildCount(); ++i)
        if (node->Child(i)->NodeData()->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

// The server's statement counters (Com_*), read on `admin`.
std::map<std::string, long long> Counters(IVNTConnection &admin)
{
    TData rows;
    TStringList info;
    admin.SelectResult("SHOW GLOBAL STATUS LIKE 'Com\\_%'", rows, info);
    std::map<std::string, long long> out;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() >= 2)
            out[rows[i][0]] = std::atoll(rows[i][1].c_str());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = Env("VNT_MARIADB_HOST"), port = Env("VNT_MARIADB_PORT"), user = Env("VNT_MARIADB_USER");
    if (host.empty() || port.empty()) {
        std::printf("mainwindow_folder_bench: no private MariaDB server (VNT_MARIADB_*); skipped\n");
        return 0;
    }
    const bench::TBenchServices services(bench::LoginPrompter());
    bench::WriteBenchDefinition();

    int rc = 1;
    {
        TfrmMain w;
        w.show();
        (void)QTest::qWaitForWindowExposed(&w);
        TVNTTreeNode *server = w.ServerNode("Bench");
        Ref<IVNTConnection> conn = w.CurConnection(server);
        if (!server || !conn || !w.DoConnect(server)) {
            std::printf("mainwindow_folder_bench: no connection\n");
            return 1;
        }
        // The database, made once and kept for later runs.
        conn->ExecDirect(std::string("create database if not exists ") + kDatabase);
        conn->SelectDB(kDatabase);
        for (int i = 0; i < kTables; ++i)
            conn->ExecDirect("create table if not exists t" + std::to_string(100000 + i) +
                             " (id int primary key, name varchar(40)) engine=MyISAM");
        w.RefreshDB(server);
        TVNTTreeNode *tables = ChildNamed(ChildNamed(server, kDatabase), "Tabellen");
        if (!tables) {
            std::printf("mainwindow_folder_bench: no tables folder\n");
            return 1;
        }
        Ref<IVNTConnection> admin;
        conn->CloneConnection(admin);
        if (!admin || !admin->GetConnected()) {
            std::printf("mainwindow_folder_bench: no second connection\n");
            return 1;
        }
        QTemporaryDir dir;
        const QString options = bench::ClientOptionFile(dir);
        // What our listing asks the server for a folder of base tables: names and engines
        // (the engine is the tables' owner in the tree), views left out.
        const QString statement =
            QStringLiteral("select TABLE_NAME Name,ENGINE from information_schema.TABLES where TABLE_SCHEMA='%1' and "
                           "TABLE_TYPE NOT IN ('VIEW','SYSTEM VIEW') order by TABLE_NAME")
                .arg(QLatin1String(kDatabase));

        w.FocusNode(tables);
        QElapsedTimer clock;
        qint64 listedAt = -1;
        QObject::connect(w.vstServer->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
            if (listedAt < 0 && tables->ChildCount() >= kTables)
                listedAt = clock.nsecsElapsed();
        });
        int listed = 0;
        const auto before = Counters(*admin);
        auto ours = [&]() -> double {
            listedAt = -1;
            clock.start();
            w.RefreshFolder(tables);
            listed = tables->ChildCount();
            return listedAt < 0 ? double(clock.nsecsElapsed()) / 1e9 : double(listedAt) / 1e9;
        };
        int names = 0;
        auto client = [&](const QString &sql) -> double {
            QProcess client;
            QElapsedTimer t;
            t.start();
            client.start(QStringLiteral("mariadb"),
                         {QStringLiteral("--defaults-extra-file=") + options, QStringLiteral("--protocol=TCP"),
                          QStringLiteral("-h"), QString::fromStdString(host), QStringLiteral("-P"),
                          QString::fromStdString(port), QStringLiteral("-u"), QString::fromStdString(user),
                          QStringLiteral("-N"), QStringLiteral("--batch"), QStringLiteral("-e"), sql});
            client.waitForFinished(60000);
            QStringList read;
            for (const QByteArray &line : client.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    read.push_back(QString::fromUtf8(line));
            names = int(read.size());
            return double(t.nsecsElapsed()) / 1e9;
        };
        const bench::TRounds r =
            bench::RunRounds("mainwindow_folder", bench::Rounds(), ours, [&] { return client(statement); });
        // For comparison only: the bare names, views included, which the server reads
        // from its folder without opening any table's definition.
        std::vector<double> bare;
        for (int i = 0; i < bench::Rounds(); ++i)
            bare.push_back(client(QStringLiteral("SHOW TABLES FROM ") + QLatin1String(kDatabase)));
        const auto after = Counters(*admin);
        std::string ran;
        for (const auto &[name, n] : after) {
            const long long d = n - (before.count(name) ? before.at(name) : 0);
            if (d > 0 && name != "Com_show_status") // the bench's own two readings
                ran += " " + name + "=" + std::to_string(d);
        }
        admin->Disconnect();
        std::printf("folder of %d tables: %d listed in the tree, %d names read by the client\n", kTables, listed, names);
        std::printf("  server statements for %d listings:%s\n", int(r.Ours.size()), ran.empty() ? " none" : ran.c_str());
        std::printf("  the client's SHOW TABLES (names of tables and views alike): median %.4f s, ours %.2f times that\n",
                    bench::Median(bare), r.MedianOurs / std::max(bench::Median(bare), 1e-6));
        std::printf("  ratio listed / client %.2f (target at most 1.5): %s\n", r.MedianRatio,
                    r.MedianRatio <= 1.5 ? "met" : "MISSED");
        rc = listed >= kTables && names >= kTables ? 0 : 1;
        w.ShutDown();
    }
    return rc;
}
