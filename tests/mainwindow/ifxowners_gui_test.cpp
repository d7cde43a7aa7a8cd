// The main window's actions on the Informix stand-in with objects of two owners:
// drop, empty, the reads (rows, filter, columns, indexes, DDL) and a load reach
// the focused owner's object and no other, also where both owners hold a table
// of one name (a MODE ANSI database).
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTTools.h"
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
#include "mainwindow/VNTEditorTabs.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTFilter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QFile>
#include <QLineEdit>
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
                      const std::function<void(TfrmMain &, IVNTConnection &, TVNTTreeNode *, TVNTScriptedPrompter &)> &body,
                      const std::function<void(TSettingsDefinition &)> &adjust = {})
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    const std::string root = test::StandInMainOptions(server, "mw", "mw-pw", definition, dir, options, adjust);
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

// The node of `owner`'s object `name` among a folder's children.
TVNTTreeNode *OwnedNode(TVNTTreeNode *folder, const std::string &owner, const std::string &name)
{
    for (int i = 0; i < folder->ChildCount(); ++i) {
        TNodeInfo *info = TfrmMain::NodeInfo(folder->Child(i));
        if (info->ObjName == name && info->Owner.find(owner) != std::string::npos)
            return folder->Child(i);
    }
    return nullptr;
}

// Answers the filter dialog with one condition on a column it offers.
std::function<int(QDialog &)> OneCondition(const char *column, const char *operation, const char *value)
{
    return [column, operation, value](QDialog &d) {
        auto &f = dynamic_cast<TfrmFilter &>(d);
        f.show();
        const int at = f.cbFeld->findText(QString::fromUtf8(column));
        EXPECT_GE(at, 0) << column << " is not offered";
        f.cbFeld->setCurrentIndex(at);
        f.cbOperation->setCurrentIndex(f.cbOperation->findText(QString::fromUtf8(operation)));
        f.edWert1->setText(QString::fromUtf8(value));
        f.actAdd->trigger();
        return int(at >= 0 ? QDialog::Accepted : QDialog::Rejected);
    };
}

// A result grid's header names and its rows, fields joined by "|".
std::vector<std::string> GridHeaders(TfraSql &f)
{
    std::vector<std::string> out;
    for (int c = 1; c <= f.vg[0]->Model()->HeaderCount(); ++c)
        out.push_back(f.vg[0]->GetCells(c, 0));
    return out;
}

std::vector<std::string> GridRows(TfraSql &f)
{
    std::vector<std::string> out;
    for (int r = 1; r <= f.vg[0]->Model()->RowCountData(); ++r) {
        std::string line;
        for (int c = 1; c <= f.vg[0]->Model()->HeaderCount(); ++c)
            line += (c > 1 ? "|" : "") + TrimRightEx(f.vg[0]->GetCells(c, r));
        out.push_back(line);
    }
    return out;
}

// The mw user reads joe's and ann's "stock" (different columns, rows and
// indexes) through the main window: rows, a filter, columns, indexes and the DDL
// each show the focused owner's table as the stand-in's catalogue has it, and a
// load from a client file fills only ann's.
TEST(MainWindowInformix, ReadsAndLoadReachOneOfTwoOwnersTablesOfOneName)
{
    QTemporaryDir files;
    const QString loadFile = files.filePath(QStringLiteral("stock.unl"));
    {
        QFile f(loadFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("8|80|new|\r\n");
    }
    WithTablesFolder("ol_own3", "Two owners read",
                     {"create database ansidb with log mode ansi",
                      "create table \"joe\".stock (id integer, joenote char(10))",
                      "create table \"ann\".stock (id integer, qty integer, anntag char(3))",
                      "create index \"ann\".stock_qty on 'ann'.stock (qty)", "insert into 'joe'.stock values (1, 'j1')",
                      "insert into 'joe'.stock values (2, 'j2')", "insert into 'ann'.stock values (7, 70, 'a7')",
                      "commit work"},
                     "ansidb", [&](TfrmMain &w, IVNTConnection &conn, TVNTTreeNode *tables, TVNTScriptedPrompter &prompter) {
        TVNTTreeNode *joe = OwnedNode(tables, "joe", "stock");
        TVNTTreeNode *ann = OwnedNode(tables, "ann", "stock");
        ASSERT_TRUE(joe && ann);
        TfraSql *f = w.EditorTabs->CurFra();
        ASSERT_TRUE(f);
        auto messages = [&] { return w.mmoMessages->toPlainText().toStdString(); };
        auto gridShows = [&](const std::vector<std::string> &headers) {
            return test::WaitUntil([&] { return !f->Locked() && GridHeaders(*f) == headers; });
        };

        // A load from a client file into ann's table (first: the stand-in's editor session
        // may write only from a snapshot no other session has changed since).
        w.AskLoadFile = [&] { return loadFile; };
        w.FocusNode(ann);
        w.mmoMessages->clear();
        w.actLoadFromClient->trigger();
        ASSERT_TRUE(test::WaitUntil([&] { return !f->Locked() && messages().find("Aktion") != std::string::npos; }))
            << messages();
        // This session's reads so far were one transaction (MODE ANSI): a new one sees the load.
        EXPECT_EQ(0, conn.ExecDirect("commit work"));
        EXPECT_EQ(Texts(conn, "select id, qty, trim(anntag) from 'ann'.stock order by id"),
                  (std::vector<std::string>{"7|70|a7", "8|80|new"}))
            << messages();
        EXPECT_EQ(Texts(conn, "select count(*) from 'joe'.stock"), std::vector<std::string>{"2"});

        // All rows of joe's table.
        w.FocusNode(joe);
        w.actSelectAll->trigger();
        ASSERT_TRUE(gridShows({"id", "joenote"})) << messages();
        EXPECT_EQ(GridRows(*f), Texts(conn, "select id, trim(joenote) from 'joe'.stock order by id"));
        // Edited in the grid, the row goes back into joe's table.
        TResultModel &rows = *f->vg[0]->Model();
        f->vg[0]->setCurrentIndex(rows.index(0, 2));
        ASSERT_TRUE(rows.setData(rows.index(0, 2), QStringLiteral("jx")));
        ASSERT_TRUE(f->actUpdateDS->isEnabled()) << messages();
        f->actUpdateDS->trigger();
        ASSERT_TRUE(test::WaitUntil([&] { return !f->GridWriting() && !f->Locked(); }));
        // Written on the editor's statement session: a new transaction here sees it.
        EXPECT_EQ(0, conn.ExecDirect("commit work"));
        EXPECT_EQ(Texts(conn, "select id, trim(joenote) from 'joe'.stock order by id"),
                  (std::vector<std::string>{"1|jx", "2|j2"}))
            << messages();
        EXPECT_EQ(0, conn.ExecDirect("commit work"));

        // A filter on ann's: its columns offered, its rows read.
        w.FocusNode(ann);
        prompter.dialogs.push_back(OneCondition("qty", ">", "1"));
        w.actSelectFilter->trigger();
        EXPECT_TRUE(prompter.dialogs.empty()) << "the filter dialog was not shown";
        ASSERT_TRUE(gridShows({"id", "qty", "anntag"})) << messages();
        EXPECT_EQ(GridRows(*f), Texts(conn, "select id, qty, trim(anntag) from 'ann'.stock where qty > 1"));

        // Columns and indexes as the catalogue holds them for that owner's table.
        w.FocusNode(joe);
        w.actShowFields->trigger();
        ASSERT_TRUE(test::WaitUntil([&] {
            return !f->Locked() && f->vg[0]->Model()->RowCountData() == 2 && GridHeaders(*f).size() > 2;
        })) << messages();
        std::vector<std::string> columns;
        for (int r = 1; r <= f->vg[0]->Model()->RowCountData(); ++r)
            columns.push_back(TrimRightEx(f->vg[0]->GetCells(1, r)));
        EXPECT_EQ(columns, Texts(conn, "select c.colname from syscolumns c, systables t where t.owner = 'joe' and "
                                       "t.tabname = 'stock' and c.tabid = t.tabid order by c.colno"));
        w.FocusNode(ann);
        w.actShowIndexes->trigger();
        ASSERT_TRUE(test::WaitUntil([&] { return !f->Locked() && f->vg[0]->Model()->RowCountData() == 1; }))
            << messages();
        EXPECT_EQ(TrimRightEx(f->vg[0]->GetCells(1, 1)), "stock_qty");

        // The DDL of joe's table.
        w.FocusNode(joe);
        w.actShowCreate->trigger();
        ASSERT_TRUE(test::WaitUntil([&] { return f->smmoSql->text().contains(QStringLiteral("joenote")); }))
            << messages() << f->smmoSql->text().toStdString();
        EXPECT_FALSE(f->smmoSql->text().contains(QStringLiteral("anntag")));

        EXPECT_EQ(0, conn.ExecDirect("commit work"));
    }, [](TSettingsDefinition &s) { s.OverwriteLoadSettings = false; });
}

// The server host's unload of joe's "stock" and its load into ann's, added to her
// rows and replacing them: each command names the node's owner's table, so joe's
// rows reach ann's table and joe's stays as it was.
TEST(MainWindowInformix, ServerUnloadAndLoadReachOneOfTwoOwnersTablesOfOneName)
{
    WithTablesFolder("ol_own5", "Two owners host",
                     {"create database ansidb with log mode ansi", "create table \"joe\".stock (id integer, v char(5))",
                      "create table \"ann\".stock (id integer, v char(5))", "insert into 'joe'.stock values (1, 'j1')",
                      "insert into 'joe'.stock values (2, 'j2')", "insert into 'ann'.stock values (7, 'a7')",
                      "commit work"},
                     "ansidb", [](TfrmMain &w, IVNTConnection &conn, TVNTTreeNode *tables, TVNTScriptedPrompter &prompter) {
        TVNTTreeNode *joe = OwnedNode(tables, "joe", "stock");
        TVNTTreeNode *ann = OwnedNode(tables, "ann", "stock");
        ASSERT_TRUE(joe && ann);
        TfraSql *f = w.EditorTabs->CurFra();
        ASSERT_TRUE(f);
        auto messages = [&] { return w.mmoMessages->toPlainText().toStdString(); };
        // Runs `action` on `node` with the host file "stock.unl" typed and waits for its end.
        auto run = [&](TVNTTreeNode *node, QAction *action) {
            prompter.dialogs.push_back([](QDialog &d) {
                d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QStringLiteral("stock.unl"));
                return int(QDialog::Accepted);
            });
            w.FocusNode(node);
            w.mmoMessages->clear();
            action->trigger();
            EXPECT_TRUE(prompter.dialogs.empty()) << "the file was not asked";
            return test::WaitUntil([&] { return !f->Locked() && messages().find("Aktion") != std::string::npos; });
        };
        auto rows = [&](const char *owner) {
            EXPECT_EQ(0, conn.ExecDirect("commit work"));
            return Texts(conn, std::string("select id, trim(v) from '") + owner + "'.stock order by id");
        };
        const std::vector<std::string> joeRows{"1|j1", "2|j2"};
        ASSERT_TRUE(run(joe, w.actUnloadToServer)) << messages();
        struct Case {
            bool clearFirst;
            std::vector<std::string> ann;
        };
        for (const Case &c : {Case{false, {"1|j1", "2|j2", "7|a7"}}, Case{true, joeRows}}) {
            SCOPED_TRACE(c.clearFirst);
            w.Settings()->DelBeforeLoad = c.clearFirst;
            ASSERT_TRUE(run(ann, w.actLoadFromServer)) << messages();
            // The stand-in loads in the editor's own session; in a MODE ANSI database the
            // load commits its own work, so another session sees the rows at once.
            EXPECT_EQ(rows("ann"), c.ann) << messages();
            EXPECT_EQ(rows("joe"), joeRows);
        }
    }, [](TSettingsDefinition &s) {
        s.OverwriteUnloadSettings = false;
        s.OverwriteLoadSettings = false;
    });
}

// joe and ann each hold a view "v", a procedure "p" and a trigger "trg" on their
// own "stock". Dropping ann's three leaves joe's, and the debug version of joe's
// procedure, asked for with an id the node no longer has (the procedure was made
// again), instruments joe's and not ann's, as the stand-in's catalogue shows.
TEST(MainWindowInformix, DropAndDebugVersionReachOneOfTwoOwnersObjectsOfOneName)
{
    WithTablesFolder("ol_own4", "Two owners objects",
                     {"create database ansidb with log mode ansi", "create table \"joe\".stock (id integer)",
                      "create table \"ann\".stock (id integer)",
                      "create view \"joe\".v as select id from 'joe'.stock",
                      "create view \"ann\".v as select id from 'ann'.stock",
                      "create procedure \"joe\".p() define n int; let n = 1; end procedure",
                      "create procedure \"ann\".p() define n int; let n = 2; end procedure",
                      "create trigger \"joe\".trg insert on 'joe'.stock for each row (delete from 'joe'.stock where id < 0)",
                      "create trigger \"ann\".trg insert on 'ann'.stock for each row (delete from 'ann'.stock where id < 0)",
                      "commit work"},
                     "ansidb", [](TfrmMain &w, IVNTConnection &conn, TVNTTreeNode *tables, TVNTScriptedPrompter &prompter) {
        TVNTTreeNode *db = tables->Parent();
        auto folder = [&](const char *caption) {
            TVNTTreeNode *f = ChildNamed(db, caption);
            if (f) {
                w.FocusNode(f);
                w.RefreshFolder(f);
            }
            return f;
        };
        TVNTTreeNode *views = folder("Views"), *procedures = folder("Prozeduren"), *triggers = folder("Trigger");
        ASSERT_TRUE(views && procedures && triggers);
        TVNTTreeNode *joeProc = OwnedNode(procedures, "joe", "p");
        auto listed = [](TVNTTreeNode *f) {
            std::string out;
            for (int i = 0; i < f->ChildCount(); ++i)
                out += TfrmMain::NodeInfo(f->Child(i))->Owner + "." + TfrmMain::NodeInfo(f->Child(i))->ObjName + " ";
            return out;
        };
        ASSERT_TRUE(joeProc && OwnedNode(views, "ann", "v") && OwnedNode(procedures, "ann", "p") &&
                    OwnedNode(triggers, "ann", "trg"))
            << listed(views) << listed(procedures) << listed(triggers);
        auto owners = [&](const char *catalogue, const char *column) {
            return Texts(conn, std::string("select trim(owner) from ") + catalogue + " where " + column +
                                   " in ('v', 'p', 'trg') order by 1");
        };
        for (auto [f, name] : {std::pair{views, "v"}, std::pair{procedures, "p"}, std::pair{triggers, "trg"}}) {
            SCOPED_TRACE(name);
            prompter.answers = {mrYes};
            w.FocusNode(OwnedNode(f, "ann", name));
            w.actDropTable->trigger();
        }
        EXPECT_EQ(owners("systables", "tabname"), std::vector<std::string>{"joe"}) << w.mmoMessages->toPlainText().toStdString();
        EXPECT_EQ(owners("sysprocedures", "procname"), std::vector<std::string>{"joe"});
        EXPECT_EQ(owners("systriggers", "trigname"), std::vector<std::string>{"joe"});

        // ann's procedure back, joe's made again: the node's id is gone.
        for (const char *sql : {"create procedure \"ann\".p() define n int; let n = 2; end procedure",
                                "drop procedure 'joe'.p",
                                "create procedure \"joe\".p() define n int; let n = 1; end procedure",
                                // the statements' work, theirs to commit in a MODE ANSI database
                                "commit work"})
            ASSERT_EQ(conn.ExecDirect(sql), 0) << sql;
        ASSERT_EQ(conn.InstallRepository(), 0);
        w.CheckRepository(w.CurDefinition(joeProc));
        w.FocusNode(joeProc);
        w.ActivateNode(joeProc, false);
        w.SetPermission();
        ASSERT_TRUE(w.actDebugVersion->isEnabled());
        w.actDebugVersion->trigger();
        const std::string body = "select trim(p.owner) || ':' || (select count(distinct b.procid) from sysprocbody b where b.procid = "
                                 "p.procid and b.datakey = 'T' and b.data like '%dbg_%') from sysprocedures p where "
                                 "p.procname = 'p' order by 1";
        EXPECT_EQ(Texts(conn, body), (std::vector<std::string>{"ann:0", "joe:1"}))
            << w.mmoMessages->toPlainText().toStdString();
        EXPECT_EQ(Texts(conn, "select trim(feld_2) || '.' || trim(feld_3) from vnt_tab3"),
                  std::vector<std::string>{"joe.p"});

        // Back to the original, again with the node's id gone: joe's text is back, ann's
        // procedure is the one it was.
        // An owner's procedure: its id and its text as sysprocbody holds it.
        auto text = [&](const char *owner) {
            std::string out;
            for (const std::string &row : Texts(conn, std::string("select p.procid, b.data from sysprocedures p, "
                                                                  "sysprocbody b where p.procname = 'p' and p.owner = '") +
                                                          owner + "' and b.procid = p.procid and b.datakey = 'T' "
                                                                  "order by b.seqno"))
                out += out.empty() ? row : row.substr(row.find('|') + 1);
            return out;
        };
        const std::string annBefore = text("ann");
        EXPECT_EQ(0, conn.ExecDirect("commit work"));
        ASSERT_TRUE(w.actOriginalVersion->isEnabled());
        w.actOriginalVersion->trigger();
        EXPECT_EQ(Texts(conn, body), (std::vector<std::string>{"ann:0", "joe:0"}))
            << w.mmoMessages->toPlainText().toStdString();
        EXPECT_EQ(text("ann"), annBefore);
        const std::string joe = text("joe");
        EXPECT_NE(joe.find("let n = 1;"), std::string::npos) << joe;
        EXPECT_EQ(joe.find("dbg"), std::string::npos) << joe;
        EXPECT_EQ(0, conn.ExecDirect("commit work"));
    });
}

} // namespace
