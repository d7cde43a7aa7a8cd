// The dependency tab over the Informix engine and its client stand-in: a view's
// table is listed on its left side, and the view on the table's right side.
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ifx_standin_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VNTPrompter.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vnt;

namespace {

using vnt::test::ChildNamed;

// Builds a database holding one table and one view over it, then checks the dependency lists from
// both ends. The statements go through the window's own connection, and the tree is refreshed
// level by level, server first and then folders, before nodes are looked up. Activating the view
// must list its table on the left; activating the table must list the view on the right.
TEST(MainWindowInformix, DependenciesOfAViewListedBothWays)
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    const std::string root = test::StandInMainOptions("ol_mw", "mw", "mw-pw", "Stand-in", dir, options);
    ASSERT_FALSE(root.empty());
    {
        // The inner block ends the window's and the connection reference's lifetime before the
        // prompter is reset and the server's folder is deleted.
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *server = w.ServerNode("Stand-in");
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        for (const char *sql : {"create database mwdb with log", "create table stock (id integer, qty integer)",
                                "create view low_stock as select id from stock where qty < 5"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        // The SQL bypassed the tree, so the server node is reread before mwdb is looked up under
        // it.
        w.RefreshDB(server);
        TVNTTreeNode *database = ChildNamed(server, "mwdb");
        ASSERT_TRUE(database);
        TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
        TVNTTreeNode *views = ChildNamed(database, "Views");
        ASSERT_TRUE(tables && views);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        w.FocusNode(views);
        w.RefreshFolder(views);
        TVNTTreeNode *stock = ChildNamed(tables, "stock");
        TVNTTreeNode *view = ChildNamed(views, "low_stock");
        ASSERT_TRUE(stock && view);

        w.pcProperties->setCurrentIndex(1);
        w.FocusNode(view);
        w.ActivateNode(view, false);
        // The list may fill after ActivateNode returns, hence the wait of up to 15 seconds.
        // low_stock reads only stock, so exactly one entry is due.
        ASSERT_TRUE(test::WaitUntil([&] { return w.lbDependLeft->count() == 1; }, 15000))
            << w.lblDependLeft->text().toStdString();
        EXPECT_TRUE(w.lbDependLeft->item(0)->text().contains(QStringLiteral("stock")));
        w.FocusNode(stock);
        w.ActivateNode(stock, false);
        ASSERT_TRUE(test::WaitUntil([&] { return w.lbDependRight->count() == 1; }, 15000))
            << w.lblDependRight->text().toStdString();
        EXPECT_TRUE(w.lbDependRight->item(0)->text().contains(QStringLiteral("low_stock")));
        w.ShutDown();
    }
    SetPrompter(nullptr);
    std::error_code ec;
    // With an error code passed, a failed removal is reported there instead of thrown.
    std::filesystem::remove_all(root, ec);
}

} // namespace
