// Opening the tables folder of a database with 10,000 tables on the private
// MariaDB server, as the user does: the folder node is expanded and the window
// lists the tables, then the list is scrolled from top to bottom. Measured: the
// longest time the window's event loop stood still (a 2 ms timer's late ticks)
// from the expand until the tables are shown and scrolled, and the statements
// the server ran meanwhile (its own Com_* counters, read on a connection of the
// bench's own). Anchor: the same 10,000 names read by the `mariadb` client into
// a bare tree view, its longest stall measured the same way. Targets: under
// 100 ms, no ANALYZE and no statement beyond the folder's catalogue listing.
//   mainwindow_folder_bench        (VNT_MARIADB_* from scripts/bench)
#include "bench_program.h"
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

// Runs `work`, then the event loop until `done`; the longest stall of the loop
// in ms (a timer due every 2 ms that came late).
double LongestStall(const std::function<void()> &work, const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    QTimer::singleShot(0, work);
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(50);
    tick.stop();
    return double(worst) / 1e6;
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

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = Env("VNT_MARIADB_HOST"), port = Env("VNT_MARIADB_PORT"), user = Env("VNT_MARIADB_USER"),
                      password = Env("VNT_MARIADB_PASSWORD");
    if (host.empty() || port.empty()) {
        std::printf("mainwindow_folder_bench: no private MariaDB server (VNT_MARIADB_*); skipped\n");
        return 0;
    }
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    // The login prompt of a server without a stored password.
    prompter->dialogs.push_back([password](QDialog &d) {
        if (auto *login = dynamic_cast<TfrmPasswort *>(&d))
            login->edtPasswort->setText(QString::fromStdString(password));
        return int(QDialog::Accepted);
    });
    const bench::TBenchServices services(prompter);
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Bench", true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition("Bench");
    def->SetAsString("HOSTNAME", host);
    def->SetAsString("PORT", port);
    def->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
    SetDefinitionSecret(def.get(), "LOGIN", user);
    SetDefinitionSecret(def.get(), "PASSWORD", password);
    {
        TSettingsDefinition s;
        InitSetting(s);
        WriteSchemaFile(ProgramFolders().UserDir + SchemaFileName, s, *mgr->GetDefs());
    }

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
        const auto before = Counters(*admin);
        QElapsedTimer shown;
        shown.start();
        const double ours = LongestStall([&] { w.FocusNode(tables), w.ExpandNode(tables); },
                                         [&] { return tables->ChildCount() >= kTables; });
        const double oursTotal = double(shown.elapsed());
        const int listed = tables->ChildCount();
        // Scrolled from top to bottom a page at a time, as a user drags through it.
        QScrollBar *bar = w.vstServer->verticalScrollBar();
        bar->setValue(0);
        QTimer pager;
        pager.setInterval(4);
        QObject::connect(&pager, &QTimer::timeout, [&] { bar->setValue(bar->value() + bar->pageStep()); });
        const double scrolled = LongestStall([&] { pager.start(); }, [&] { return bar->value() >= bar->maximum(); });
        pager.stop();
        // Whatever the window left queued gets its chance to reach the server.
        QTest::qWait(2000);
        const auto after = Counters(*admin);
        long long analyses = 0, others = 0;
        std::string ran;
        for (const auto &[name, n] : after) {
            const long long d = n - (before.count(name) ? before.at(name) : 0);
            if (d <= 0 || name == "Com_show_status") // the bench's own two readings
                continue;
            ran += " " + name + "=" + std::to_string(d);
            (name == "Com_analyze" ? analyses : others) += d;
        }
        admin->Disconnect();

        // Anchor: the client reads the same names, a bare tree shows them.
        QTreeView bare;
        auto *model = new QStandardItemModel(&bare);
        bare.setModel(model);
        bare.resize(400, 600);
        bare.show();
        QProcess client;
        const double anchor = LongestStall(
            [&] {
                client.start(QStringLiteral("mariadb"),
                             {QStringLiteral("-h"), QString::fromStdString(host), QStringLiteral("-P"),
                              QString::fromStdString(port), QStringLiteral("-u"), QString::fromStdString(user),
                              QStringLiteral("-p") + QString::fromStdString(password), QStringLiteral("-N"),
                              QStringLiteral("-e"),
                              QStringLiteral("select TABLE_NAME from information_schema.TABLES where "
                                             "TABLE_SCHEMA='%1' order by 1")
                                  .arg(QLatin1String(kDatabase))});
                client.waitForFinished(60000);
                auto *rootItem = new QStandardItem(QStringLiteral("Tabellen"));
                for (const QByteArray &line : client.readAllStandardOutput().split('\n'))
                    if (!line.isEmpty())
                        rootItem->appendRow(new QStandardItem(QString::fromUtf8(line)));
                model->appendRow(rootItem);
                bare.expandAll();
            },
            [&] { return model->rowCount() > 0; });
        std::printf("folder of %d tables (%d listed)\n", kTables, listed);
        const double worst = std::max(ours, scrolled);
        // What opening a folder asks whatever it holds (the folder made current, the
        // debug repository looked for, the catalogue query; a folder of one table asks
        // the same, as the main window's tests check): about 20, not one per table.
        const bool quiet = analyses == 0 && others < 40;
        std::printf("  load average %s\n", LoadAverage().c_str());
        std::printf("  ours:   longest stall %8.1f ms listing, %8.1f ms scrolling, shown after %.0f ms\n", ours,
                    scrolled, oursTotal);
        std::printf("  anchor: longest stall %8.1f ms (mariadb client into a bare tree)\n", anchor);
        std::printf("  server statements while listed and scrolled:%s (ANALYZE %lld, others %lld)\n",
                    ran.empty() ? " none" : ran.c_str(), analyses, others);
        std::printf("  ratio %.2f; target: stall under 100 ms: %s; nothing beyond the listing: %s\n",
                    worst / std::max(anchor, 0.001), worst < 100.0 ? "met" : "MISSED", quiet ? "met" : "MISSED");
        rc = listed >= kTables && worst < 100.0 && quiet ? 0 : 1;
        w.ShutDown();
    }
    return rc;
}
