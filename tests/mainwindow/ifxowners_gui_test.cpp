// The main window's drop and empty on the Informix stand-in with objects of two
// owners: each action reaches the focused owner's object and no other, also where
// both owners hold a table of one name (a MODE ANSI database).
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ifx_standin_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VNTPrompter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vnt;

namespace {

using vnt::test::ChildNamed;

std::vector<std::string> Texts(IVNTConnection &c, const std::string &sql)
{
    TData rows;
    TStringList desc;
    EXPECT_EQ(0, c.SelectResult(sql, rows, desc)) << sql;
    std::vector<std::string> out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::string line;
        for (std::size_t i = 0; i < rows[r].size(); ++i)
            line += (i ? "|" : "") + rows[r][i];
        out.push_back(line);
    }
    return out;
}

TEST(MainWindowInformix, DropAndEmptyReachTheFocusedOwnersTable)
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    const std::string root = test::StandInMainOptions("ol_own", "mw", "mw-pw", "Owners", dir, options);
    ASSERT_FALSE(root.empty());
    {
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *server = w.ServerNode("Owners");
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        for (const char *sql : {"create database owndb with log", "create table \"joe\".stock (id integer)",
                                "create table \"ann\".parts (id integer)", "insert into 'joe'.stock values (1)",
                                "insert into 'ann'.parts values (2)", "create table \"ann\".bins (id integer)"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w.RefreshDB(server);
        TVNTTreeNode *database = ChildNamed(server, "owndb");
        ASSERT_TRUE(database);
        TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
        ASSERT_TRUE(tables);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        auto node = [&](const char *name) {
            for (TVNTTreeNode *n : {ChildNamed(tables, name), ChildNamed(tables, std::string("joe.") + name),
                                    ChildNamed(tables, std::string("ann.") + name)})
                if (n)
                    return n;
            return static_cast<TVNTTreeNode *>(nullptr);
        };
        ASSERT_TRUE(node("stock") && node("parts") && node("bins"));

        prompter->answers = {mrYes};
        w.FocusNode(node("stock"));
        w.actEmptyTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"0|1"}),
                  Texts(*conn, "select (select count(*) from 'joe'.stock), (select count(*) from 'ann'.parts) "
                               "from systables where tabid = 1"))
            << w.mmoMessages->toPlainText().toStdString();

        prompter->answers = {mrYes};
        w.FocusNode(node("bins"));
        w.actDropTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"ann|parts", "joe|stock"}),
                  Texts(*conn, "select trim(owner), tabname from systables where tabid >= 100 order by 2"))
            << w.mmoMessages->toPlainText().toStdString();
        w.ShutDown();
    }
    SetPrompter(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// In a MODE ANSI database joe and ann each hold "stock" and "bins": emptying
// joe's stock and dropping ann's bins leave the other owner's table of the name
// as it was, as the stand-in's catalogue and rows show.
TEST(MainWindowInformix, DropAndEmptyReachOneOfTwoOwnersTablesOfOneName)
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    const std::string root = test::StandInMainOptions("ol_own2", "mw", "mw-pw", "Two owners", dir, options);
    ASSERT_FALSE(root.empty());
    {
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *server = w.ServerNode("Two owners");
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        for (const char *sql : {"create database ansidb with log mode ansi", "create table \"joe\".stock (id integer)",
                                "create table \"ann\".stock (id integer)", "create table \"joe\".bins (id integer)",
                                "create table \"ann\".bins (id integer)", "insert into 'joe'.stock values (1)",
                                "insert into 'ann'.stock values (2)", "insert into 'ann'.stock values (3)",
                                "commit work"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w.RefreshDB(server);
        TVNTTreeNode *database = ChildNamed(server, "ansidb");
        ASSERT_TRUE(database);
        TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
        ASSERT_TRUE(tables);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        std::string listed;
        auto owned = [&](const std::string &owner, const std::string &name) {
            TVNTTreeNode *found = nullptr;
            for (int i = 0; i < tables->ChildCount(); ++i) {
                TNodeInfo *info = TfrmMain::NodeInfo(tables->Child(i));
                listed += info->Owner + "/" + info->ObjName + ";";
                if (info->ObjName == name && info->Owner.find(owner) != std::string::npos)
                    found = tables->Child(i);
            }
            return found;
        };
        TVNTTreeNode *joeStock = owned("joe", "stock");
        TVNTTreeNode *annBins = owned("ann", "bins");
        ASSERT_TRUE(joeStock && annBins) << listed;

        prompter->answers = {mrYes};
        w.FocusNode(joeStock);
        w.actEmptyTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"0|2"}),
                  Texts(*conn, "select (select count(*) from 'joe'.stock), (select count(*) from 'ann'.stock) "
                               "from systables where tabid = 1"))
            << w.mmoMessages->toPlainText().toStdString();

        prompter->answers = {mrYes};
        w.FocusNode(annBins);
        w.actDropTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"ann|stock", "joe|bins", "joe|stock"}),
                  Texts(*conn, "select trim(owner), tabname from systables where tabid >= 100 order by 1, 2"))
            << w.mmoMessages->toPlainText().toStdString();
        EXPECT_EQ(0, conn->ExecDirect("commit work"));
        w.ShutDown();
    }
    SetPrompter(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace
