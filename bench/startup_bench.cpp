// Start-up to the shown main window with 50 server definitions in the settings
// file: the program's start-up steps once, then the main window made, its
// settings file read and the window shown, several times. The anchor is a bare
// window with a tree of 50 rows shown in the same way. Prints both, the ratio
// and whether the target (under 0.5 s from start to shown window) is met.
#include "bench_program.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStartup.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vnt;

namespace {

constexpr int kDefinitions = 50;
constexpr int kRounds = 15;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Shown: the window is exposed and the posted work of its first showing is done.
void ShowAndSettle(QWidget &w)
{
    w.show();
    (void)QTest::qWaitForWindowExposed(&w);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    const TStartupOptions o = bench::PrivateFolders(root);
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());

    // The settings file with 50 definitions, written by the program itself.
    QElapsedTimer total;
    total.start();
    VNTStartup(o);
    RegisterMySqlEngine(TVNTDBManager::Current());
    const double startupMs = double(total.nsecsElapsed()) / 1e6;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    const std::string schema = ProgramFolders().UserDir + SchemaFileName;
    {
        TSettingsDefinition s;
        InitSetting(s);
        for (int i = 0; i < kDefinitions; ++i) {
            const std::string name = "Server" + std::to_string(100 + i);
            mgr->InitConnParams("MYSQL_DRIVER", name, true);
            Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(name);
            d->SetAsString("HOSTNAME", "db" + std::to_string(i) + ".example");
            SetDefinitionSecret(d.get(), "LOGIN", "admin");
        }
        WriteSchemaFile(schema, s, *mgr->GetDefs());
    }

    std::vector<double> ours, anchor;
    int nodes = 0;
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer t;
        t.start();
        {
            TfrmMain w;
            ShowAndSettle(w);
            ours.push_back(double(t.nsecsElapsed()) / 1e6);
            nodes = w.RootNode() ? w.RootNode()->ChildCount() : 0;
            w.ShutDown();
        }
        t.restart();
        {
            QMainWindow bare;
            auto *tree = new QTreeView(&bare);
            auto *model = new QStandardItemModel(tree);
            auto *rootItem = new QStandardItem(QStringLiteral("Server"));
            for (int i = 0; i < kDefinitions; ++i)
                rootItem->appendRow(new QStandardItem(QStringLiteral("Server%1").arg(100 + i)));
            model->appendRow(rootItem);
            tree->setModel(model);
            tree->expandAll();
            bare.setCentralWidget(tree);
            bare.resize(1024, 768);
            ShowAndSettle(bare);
            anchor.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    const double oursMs = Median(ours), anchorMs = Median(anchor);
    const double firstMs = startupMs + ours.front();
    std::printf("server nodes shown:                 %d\n", nodes);
    std::printf("start-up steps (once):              %8.2f ms\n", startupMs);
    std::printf("main window to shown (median of %d): %8.2f ms\n", kRounds, oursMs);
    std::printf("bare window with 50 rows (anchor):  %8.2f ms\n", anchorMs);
    std::printf("ratio main window / anchor:         %8.2f\n", oursMs / anchorMs);
    std::printf("first start to shown window:        %8.2f ms (target < 500 ms: %s)\n", firstMs,
                firstMs < 500.0 ? "met" : "MISSED");

    mgr->Close();
    UnregisterMySqlEngine(TVNTDBManager::Current());
    mgr = nullptr;
    FinalizeMySqlEngine();
    SetPrompter(nullptr);
    VNTShutdown();
    return nodes == kDefinitions ? 0 : 1;
}
