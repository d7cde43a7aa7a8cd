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
#include <functional>
#include <initializer_list>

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

// Starts a main window on a stand-in server of its own, connects, runs `setup`
// and hands the refreshed "Tabellen" folder of `database` to `body`.
void WithTablesFolder(const char *server, const char *definition, std::initializer_list<const char *> setup,
                      const char *database,
                      const std::function<void(TfrmMain &, IVNTConnection &, TVNTTreeNode *, TVNTScriptedPrompter &)> &body)
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    const std::string root = test::StandInMainOptions(server, "mw", "mw-pw", definition, dir, options);
    ASSERT_FALSE(root.empty());
    {
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *node = w.ServerNode(definition);
        ASSERT_TRUE(node && w.DoConnect(node)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(node);
        for (const char *sql : setup)
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w.RefreshDB(node);
        TVNTTreeNode *db = ChildNamed(node, database);
        ASSERT_TRUE(db);
        TVNTTreeNode *tables = ChildNamed(db, "Tabellen");
        ASSERT_TRUE(tables);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        body(w, *conn, tables, *prompter);
        w.ShutDown();
    }
    SetPrompter(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

TEST(MainWindowInformix, DropAndEmptyReachTheFocusedOwnersTable)
{
    WithTablesFolder("ol_own", "Owners",
                     {"create database owndb with log", "create table \"joe\".stock (id integer)",
                      "create table \"ann\".parts (id integer)", "insert into 'joe'.stock values (1)",
                      "insert into 'ann'.parts values (2)", "create table \"ann\".bins (id integer)"},
                     "owndb", [](TfrmMain &w, IVNTConnection &conn, TVNTTreeNode *tables, TVNTScriptedPrompter &prompter) {
        auto node = [&](const char *name) {
            for (TVNTTreeNode *n : {ChildNamed(tables, name), ChildNamed(tables, std::string("joe.") + name),
                                    ChildNamed(tables, std::string("ann.") + name)})
                if (n)
                    return n;
            return static_cast<TVNTTreeNode *>(nullptr);
        };
        ASSERT_TRUE(node("stock") && node("parts") && node("bins"));

        prompter.answers = {mrYes};
        w.FocusNode(node("stock"));
        w.actEmptyTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"0|1"}),
                  Texts(conn, "select (select count(*) from 'joe'.stock), (select count(*) from 'ann'.parts) "
                              "from systables where tabid = 1"))
            << w.mmoMessages->toPlainText().toStdString();

        prompter.answers = {mrYes};
        w.FocusNode(node("bins"));
        w.actDropTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"ann|parts", "joe|stock"}),
                  Texts(conn, "select trim(owner), tabname from systables where tabid >= 100 order by 2"))
            << w.mmoMessages->toPlainText().toStdString();
    });
}

// In a MODE ANSI database joe and ann each hold "stock" and "bins": emptying
// joe's stock and dropping ann's bins leave the other owner's table of the name
// as it was, as the stand-in's catalogue and rows show.
TEST(MainWindowInformix, DropAndEmptyReachOneOfTwoOwnersTablesOfOneName)
{
    WithTablesFolder("ol_own2", "Two owners",
                     {"create database ansidb with log mode ansi", "create table \"joe\".stock (id integer)",
                      "create table \"ann\".stock (id integer)", "create table \"joe\".bins (id integer)",
                      "create table \"ann\".bins (id integer)", "insert into 'joe'.stock values (1)",
                      "insert into 'ann'.stock values (2)", "insert into 'ann'.stock values (3)", "commit work"},
                     "ansidb", [](TfrmMain &w, IVNTConnection &conn, TVNTTreeNode *tables, TVNTScriptedPrompter &prompter) {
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

        prompter.answers = {mrYes};
        w.FocusNode(joeStock);
        w.actEmptyTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"0|2"}),
                  Texts(conn, "select (select count(*) from 'joe'.stock), (select count(*) from 'ann'.stock) "
                              "from systables where tabid = 1"))
            << w.mmoMessages->toPlainText().toStdString();

        prompter.answers = {mrYes};
        w.FocusNode(annBins);
        w.actDropTable->trigger();
        EXPECT_EQ((std::vector<std::string>{"ann|stock", "joe|bins", "joe|stock"}),
                  Texts(conn, "select trim(owner), tabname from systables where tabid >= 100 order by 1, 2"))
            << w.mmoMessages->toPlainText().toStdString();
        EXPECT_EQ(0, conn.ExecDirect("commit work"));
    });
}

} // namespace
