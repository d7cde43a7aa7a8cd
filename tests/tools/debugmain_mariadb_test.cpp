// The debugger as a user reaches it in the program, for MySQL (private MariaDB
// server) and Informix (client stand-in): the main window with the debugger
// wired in as the program does it; the repository installed through "DB" /
// "Server-Setup" on the database node; the debug version made on the procedure
// node; F9 there opens its debugger (and brings it back instead of a second);
// the launch dialog's typed value starts the call in the editor tab; steps move
// the marked line; a breakpoint is run to; a changed value is used by the
// routine; closing the window puts the original back, judged by the catalogue.
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTDebugOptions.h"
#include "tools/VNTDebugTools.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTServerSetup.h"
#include "support/doc_shot.h"
#include "tools_fixture.h"
#include "ui/VLForm.h"
#include "ui/VNTGrids.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vnt;

namespace debugmain_mariadb_test {

// One engine's walk: what is made on the server, the routine, the value typed
// for its parameter, the variable changed at the breakpoint, and the query that
// reads the routine's text from the catalogue.
struct TDebugWalk {
    const char *Engine;
    std::vector<std::string> Setup;
    std::string Routine;
    std::string Variable;
    std::string TextQuery;
    // A routine that hands rows back to its caller, and what its call with 3 shows.
    std::string RowsRoutine;
    const char *RowsFolder;
    std::string RowsCreate;
    std::vector<std::string> RowsShown;
};

const TDebugWalk kMySqlWalk{
    "MySQL",
    {"CREATE TABLE numbers (n INT)", "INSERT INTO numbers VALUES (1),(2),(3),(4),(5)", "CREATE TABLE results (v INT)",
     "CREATE PROCEDURE walk_sum(IN p_limit INT)\n"
     "BEGIN\n"
     "  DECLARE v_done INT DEFAULT 0;\n"
     "  DECLARE v_val INT;\n"
     "  DECLARE v_total INT DEFAULT 0;\n"
     "  DECLARE cur CURSOR FOR SELECT n FROM numbers ORDER BY n;\n"
     "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_done = 1;\n" +
         test::SumCursorLoop("v_total") +
         "  INSERT INTO results VALUES (v_total);\n"
         "END"},
    "walk_sum",
    "v_total",
    "SHOW CREATE PROCEDURE walk_sum",
    "walk_rows",
    "Prozeduren",
    "CREATE PROCEDURE walk_rows(IN p INT)\nBEGIN\n  DECLARE d INT DEFAULT 0;\n  SET d = p * 2;\n"
    "  SELECT d AS doubled UNION ALL SELECT d * 2;\nEND",
    {"6", "12"},
};

const TDebugWalk kInformixWalk{
    "Informix",
    {"create table numbers (n int)", "insert into numbers values (1)", "insert into numbers values (2)",
     "insert into numbers values (3)", "insert into numbers values (4)", "insert into numbers values (5)",
     "create table results (v int)",
     "CREATE PROCEDURE walk_sum(p_limit INT)\n"
     "    DEFINE v_val INT;\n"
     "    DEFINE v_total INT;\n"
     "    LET v_total = 0;\n"
     "    FOREACH SELECT n INTO v_val FROM numbers ORDER BY n\n"
     "        IF v_val <= p_limit THEN\n"
     "            LET v_total = v_total + v_val;\n"
     "        END IF;\n"
     "    END FOREACH;\n"
     "    INSERT INTO results VALUES (v_total);\n"
     "END PROCEDURE;\n"},
    "walk_sum",
    "v_total",
    "select b.data from sysprocbody b, sysprocedures p where p.procname = 'walk_sum' and b.procid = p.procid "
    "and b.datakey = 'T' order by b.seqno",
    "walk_rows",
    "Funktionen",
    "CREATE FUNCTION walk_rows(p INT) RETURNING INT;\n"
    "    DEFINE d INT;\n"
    "    LET d = p * 2;\n"
    "    RETURN d WITH RESUME;\n"
    "    RETURN d * 2 WITH RESUME;\n"
    "END FUNCTION;\n",
    {"6", "12"},
};

std::string AllRows(IVNTConnection &c, const std::string &sql)
{
    TData d;
    TStringList info;
    if (c.SelectResult(sql, d, info) != 0)
        return "<failed>";
    std::string out;
    for (std::size_t r = 1; r < d.size(); ++r)
        for (const std::string &v : d[r])
            out += v + "|";
    return out;
}

TVNTTreeNode *NodeNamed(TVNTTreeNode *parent, const std::string &caption)
{
    for (int i = 0; parent && i < parent->ChildCount(); ++i)
        if (SameTextA(parent->Child(i)->NodeData()->Caption(), caption))
            return parent->Child(i);
    return nullptr;
}

class DebuggerFromTheMainWindow : public ::testing::TestWithParam<const TDebugWalk *> {
protected:
    void SetUp() override
    {
        const TDebugWalk &walk = *GetParam();
        if (std::string(walk.Engine) == "MySQL") {
            place = test::MakeMariaDbPlace("main");
            if (!place)
                GTEST_SKIP() << "no private MariaDB server (run ./test)";
            defName = place->DefName;
            database = place->Database;
            // connected by the main window as a user does it
            place->Conn->Disconnect();
        } else {
            defName = "Debugger stand-in";
            database = "walk" + std::to_string(::getpid() % 100000);
            ASSERT_TRUE(test::MakeIfxStandInDefinition(defName, "ol_dbgwalk", "walker", "walker-pw"));
        }
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        ASSERT_TRUE(test::MainOptionsIn(dir, options));
        w = std::make_unique<TfrmMain>(options);
        // as the program wires its tools in
        InstallDebuggerActions(*w);
        w->resize(1100, 750);
        w->show();
        server = w->ServerNode(defName);
        ASSERT_TRUE(server && w->DoConnect(server)) << w->mmoMessages->toPlainText().toStdString();
        conn = w->CurConnection(server);
        ASSERT_TRUE(conn);
        if (!place) {
            ASSERT_EQ(conn->ExecDirect("create database " + database + " with log"), 0);
        }
        ASSERT_EQ(conn->SelectDB(database), 0);
        for (const std::string &sql : walk.Setup)
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w->RefreshDB(server);
    }
    void TearDown() override
    {
        for (TfrmDebugger *d = Debugger(); d; d = Debugger()) {
            prompter->answers = {mrNo};
            d->Destroy();
        }
        if (w)
            w->ShutDown();
        w.reset();
        if (place)
            place->Drop();
        SetPrompter(nullptr);
    }

    TfrmDebugger *Debugger() { return FindDebugger(defName, database, GetParam()->Routine, 0); }
    // Focuses a node as a click does.
    void Activate(TVNTTreeNode *node)
    {
        w->FocusNode(node);
        w->ActivateNode(node, false);
        w->SetPermission();
    }
    // The database node of the test's database.
    TVNTTreeNode *DatabaseNode()
    {
        TVNTTreeNode *db = NodeNamed(server, database);
        for (int i = 0; i < server->ChildCount() && !db; ++i)
            if (TfrmMain::NodeInfo(server->Child(i))->Database == database)
                db = server->Child(i);
        return db;
    }
    // The repository installed and the routine of that folder in its debug
    // version, as the user makes them; the routine's node.
    TVNTTreeNode *DebugVersionOf(const std::string &folderName, const std::string &routineName)
    {
        TVNTTreeNode *db = DatabaseNode();
        if (!db)
            return nullptr;
        Activate(db);
        if (!w->CurDefinition(db)->HasRepository) {
            prompter->dialogs.push_back([](QDialog &d) {
                auto &dlg = dynamic_cast<TfrmServerSetup &>(d);
                dlg.show();
                dlg.actInstall->trigger();
                return dlg.result();
            });
            w->actServerSetup->trigger();
        }
        TVNTTreeNode *folder = NodeNamed(db, folderName);
        if (!folder) {
            ADD_FAILURE() << "no folder " << folderName;
            return nullptr;
        }
        // Read once: reading the folder again would forget the debug marks of its other routines.
        if (!NodeNamed(folder, routineName))
            w->RefreshFolder(folder);
        TVNTTreeNode *routine = NodeNamed(folder, routineName);
        if (!routine) {
            ADD_FAILURE() << "no routine " << routineName;
            return nullptr;
        }
        Activate(routine);
        w->actDebugVersion->trigger();
        Activate(routine);
        return TfrmMain::NodeInfo(routine)->Debug ? routine : nullptr;
    }
    // Opens the routine's debugger from its node, as F9 in the tree does.
    TfrmDebugger *OpenDebugger(TVNTTreeNode *routine, const std::string &name)
    {
        Activate(routine);
        w->vstServer->setFocus();
        w->actStart->trigger();
        TfrmDebugger *d = FindDebugger(defName, database, name, 0);
        if (d)
            d->resize(1000, 700);
        return d;
    }
    // Answers the launch dialog with a value typed into the first parameter's cell and Return.
    void LaunchTyping(const QString &value)
    {
        prompter->dialogs.push_back([value](QDialog &d) {
            auto &dlg = dynamic_cast<TfrmDebugOptions &>(d);
            dlg.show();
            dlg.sgParams->setFocus();
            dlg.sgParams->SetCurrent(TfrmDebugOptions::pcValue, 1);
            QApplication::processEvents();
            // The first key opens the cell's editor, which takes the rest.
            QTest::keyClicks(dlg.sgParams, value.left(1));
            if (dlg.sgParams->InplaceEditor())
                QTest::keyClicks(dlg.sgParams->InplaceEditor(), value.mid(1));
            if (dlg.sgParams->InplaceEditor())
                QTest::keyClick(dlg.sgParams->InplaceEditor(), Qt::Key_Return);
            dlg.actOkExecute();
            return int(QDialog::Accepted);
        });
    }
    std::string TabText(int page) { return w->EditorTabs->FraByIndex(page)->smmoSql->text().toStdString(); }

    // The key goes to the main window as the user presses it there.
    void PressInMain(Qt::Key key)
    {
        w->activateWindow();
        // A key sent before the window is active would go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
        w->vstServer->setFocus();
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target && target->window() == w.get() ? target : w.get(), key);
    }

    std::optional<test::TMariaDbPlace> place;
    std::string defName, database;
    QTemporaryDir dir;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    TMainOptions options;
    std::unique_ptr<TfrmMain> w;
    TVNTTreeNode *server = nullptr;
    Ref<IVNTConnection> conn;
};

} // namespace debugmain_mariadb_test
using namespace ::debugmain_mariadb_test;

TEST_P(DebuggerFromTheMainWindow, RepositoryDebugVersionStartStepsBreakpointChangedValueAndTheOriginalBack)
{
    const TDebugWalk &walk = *GetParam();
    TVNTTreeNode *db = NodeNamed(server, database);
    if (!db)
        for (int i = 0; i < server->ChildCount() && !db; ++i)
            if (TfrmMain::NodeInfo(server->Child(i))->Database == database)
                db = server->Child(i);
    ASSERT_TRUE(db);

    // Server-Setup: in the DB menu, enabled on the connected database.
    Activate(db);
    auto *menuDb = w->menuBar()->findChild<QMenu *>(QStringLiteral("miDB"));
    ASSERT_TRUE(menuDb && menuDb->actions().contains(w->actServerSetup));
    ASSERT_TRUE(w->actServerSetup->isVisible());
    ASSERT_TRUE(w->actServerSetup->isEnabled());
    bool installShown = false;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerSetup &>(d);
        dlg.show();
        installShown = dlg.actInstall->isEnabled();
        dlg.actInstall->trigger();
        return dlg.result();
    });
    w->actServerSetup->trigger();
    ASSERT_TRUE(installShown);
    ASSERT_TRUE(w->CurDefinition(db)->HasRepository) << w->mmoMessages->toPlainText().toStdString();

    // The debug version on the procedure node; then F9 there opens its debugger.
    TVNTTreeNode *folder = NodeNamed(db, "Prozeduren");
    ASSERT_TRUE(folder);
    w->RefreshFolder(folder);
    TVNTTreeNode *routine = NodeNamed(folder, walk.Routine);
    ASSERT_TRUE(routine);
    const std::string original = AllRows(*conn, walk.TextQuery);
    Activate(routine);
    EXPECT_FALSE(w->actStart->isEnabled()) << "no debug version yet";
    ASSERT_TRUE(w->actDebugVersion->isEnabled());
    w->actDebugVersion->trigger();
    ASSERT_TRUE(TfrmMain::NodeInfo(routine)->Debug) << w->mmoMessages->toPlainText().toStdString();
    Activate(routine);
    ASSERT_TRUE(w->actStart->isEnabled());
    PressInMain(Qt::Key_F9);
    TfrmDebugger *dbg = Debugger();
    ASSERT_TRUE(dbg) << w->mmoMessages->toPlainText().toStdString();
    ASSERT_FALSE(dbg->Routine.empty());
    EXPECT_EQ(dbg->smmoSql->text().toStdString(), dbg->SourceText);
    // a second F9 brings the same window back
    PressInMain(Qt::Key_F9);
    int open = 0;
    for (int i = 0; i < TdmChild::Instance().GetChildCount(); ++i)
        open += dynamic_cast<TfrmDebugger *>(TdmChild::Instance().GetChild(i)) != nullptr;
    EXPECT_EQ(open, 1);
    dbg->resize(1000, 700);

    // Launched with a typed value; the call runs in the main window's editor tab.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmDebugOptions &>(d);
        dlg.show();
        dlg.sgParams->SetCells(TfrmDebugOptions::pcValue, 1, QStringLiteral("4"));
        dlg.RefreshSQL();
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    });
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsHalted; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString() << "\n" << w->mmoMessages->toPlainText().toStdString();
    EXPECT_EQ(dbg->Grid(vpAufruf)->GetCells(TfrmDebugger::vcName, 1), QStringLiteral("p_limit"));

    // Three statements on: each halt is a new step and the marked line follows.
    const std::vector<int> lines = test::StepLines(*dbg, 3);
    EXPECT_EQ(lines.size(), 4u);

    // To the breakpoint on the INSERT, where the total is 1+2+3+4.
    const int insertLine = test::LineOf(dbg->SourceText, "INSERT INTO results");
    dbg->ToggleBreakpoint(insertLine);
    ASSERT_TRUE(dbg->Breakpoints().IsEnabled(insertLine));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor(
        [&] { return dbg->State() == TfrmDebugger::dsHalted && dbg->CurrentLine() == insertLine; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString();
    const QString variable = QString::fromStdString(walk.Variable);
    EXPECT_EQ(dbg->ValueOf(variable), QStringLiteral("10"));
    dbg->grab().save(QStringLiteral(VNT_BINARY_DIR "/debugger_main_%1.png").arg(QLatin1String(walk.Engine)));
    test::SaveDocShot(*dbg, QStringLiteral("debugger_%1").arg(QString::fromLatin1(walk.Engine).toLower()));

    // The changed value goes out before the routine goes on, and the routine uses it.
    TVNTStringGrid *g = dbg->Grid(vpLokal);
    int row = 0;
    for (int r = 1; r < g->RowCount(); ++r)
        if (g->GetCells(TfrmDebugger::vcName, r) == variable)
            row = r;
    ASSERT_GT(row, 0);
    dbg->pcVar->setCurrentIndex(vpLokal);
    g->SetCurrent(TfrmDebugger::vcValue, row);
    QApplication::processEvents(); // the window takes note of the entered cell
    g->SetCells(TfrmDebugger::vcValue, row, QStringLiteral("777"));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsIdle; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return AllRows(*conn, "select v from results") == "777|"; }, 60000))
        << AllRows(*conn, "select v from results");

    // Closing offers the original; yes puts it back, and the node shows it.
    prompter->answers = {mrYes};
    dbg->close();
    ASSERT_TRUE(test::WaitFor([&] { return Debugger() == nullptr; }));
    EXPECT_EQ(AllRows(*conn, walk.TextQuery), original);
    EXPECT_FALSE(TfrmMain::NodeInfo(routine)->Debug);
}

TEST_P(DebuggerFromTheMainWindow, ExitWithTheCallsTabAndNoToSavingEndsWhole)
{
    const TDebugWalk &walk = *GetParam();
    ASSERT_EQ(conn->ExecDirect(walk.RowsCreate), 0);
    TVNTTreeNode *routine = DebugVersionOf(walk.RowsFolder, walk.RowsRoutine);
    ASSERT_TRUE(routine) << w->mmoMessages->toPlainText().toStdString();
    QPointer<TfrmDebugger> dbg = OpenDebugger(routine, walk.RowsRoutine);
    ASSERT_TRUE(dbg);
    const int tabs = w->pcSql->count();
    LaunchTyping(QStringLiteral("3"));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsHalted; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString();
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsIdle; }, 60000));
    ASSERT_EQ(w->pcSql->count(), tabs + 1) << "the debugger's call has a tab of its own";
    QPointer<TfraSql> call = w->EditorTabs->FraByIndex(tabs);
    ASSERT_TRUE(call && test::WaitFor([&] { return !call->Locked(); }, 60000));

    // Text typed and not saved in the first tab, the call's tab in front.
    w->EditorTabs->FraByIndex(1)->smmoSql->setText(QStringLiteral("select 'drop me'"));
    w->pcSql->setCurrentIndex(tabs);
    prompter->asked.clear();
    prompter->answers = {mrNo, mrNo};
    w->actExit->trigger();
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_TRUE(prompter->asked[1].text.contains(QStringLiteral("nicht gespeichert")));
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(test::WaitFor([&] { return !dbg && !call; }));
    EXPECT_EQ(w->pcSql->count(), 1);
    EXPECT_FALSE(conn->GetConnected());
}

INSTANTIATE_TEST_SUITE_P(Engines, DebuggerFromTheMainWindow, ::testing::Values(&kMySqlWalk, &kInformixWalk),
                         [](const auto &info) { return std::string(info.param->Engine); });

TEST_P(DebuggerFromTheMainWindow, TheCallRunsInATabOfItsOwnDatabaseNeverOverTheUsersTextAndShowsTheRoutinesRows)
{
    const TDebugWalk &walk = *GetParam();
    ASSERT_EQ(conn->ExecDirect(walk.RowsCreate), 0);
    TVNTTreeNode *routine = DebugVersionOf(walk.RowsFolder, walk.RowsRoutine);
    ASSERT_TRUE(routine) << w->mmoMessages->toPlainText().toStdString();
    TfrmDebugger *dbg = OpenDebugger(routine, walk.RowsRoutine);
    ASSERT_TRUE(dbg) << w->mmoMessages->toPlainText().toStdString();

    // The user's text in the current tab, and another database current in the tree.
    w->pcSql->setCurrentIndex(1);
    TfraSql *mine = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(mine);
    mine->smmoSql->setText(QStringLiteral("select 'mine'"));
    const std::string other = database + "o";
    ASSERT_EQ(conn->ExecDirect((place ? "CREATE DATABASE `" + other + "`" : "create database " + other + " with log")), 0);
    ASSERT_EQ(conn->SelectDB(database), 0);
    w->RefreshDB(server);
    TVNTTreeNode *otherNode = NodeNamed(server, other);
    ASSERT_TRUE(otherNode);
    Activate(otherNode);
    ASSERT_EQ(w->CurDefinition(otherNode)->CurDB, other);
    const int tabs = w->pcSql->count();

    LaunchTyping(QStringLiteral("3"));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsHalted; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString() << "\n" << w->mmoMessages->toPlainText().toStdString();
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsIdle; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString();

    // The user's tab keeps its text; the call ran in a new tab of the routine's database.
    EXPECT_EQ(TabText(1), "select 'mine'");
    ASSERT_EQ(w->pcSql->count(), tabs + 1);
    const int page = tabs;
    EXPECT_NE(TabText(page).find(walk.RowsRoutine), std::string::npos) << TabText(page);
    TfraSql *call = w->EditorTabs->FraByIndex(page);
    ASSERT_TRUE(test::WaitFor([&] { return !call->Locked(); }, 60000));
    EXPECT_EQ(call->Definition(), w->CurDefinition(server));
    // The rows the routine hands back show in that tab.
    ASSERT_TRUE(test::WaitFor([&] { return call->vg[0]->Model()->RowCountData() == int(walk.RowsShown.size()); }))
        << call->vg[0]->Model()->RowCountData() << "\n" << w->mmoMessages->toPlainText().toStdString();
    for (std::size_t r = 0; r < walk.RowsShown.size(); ++r)
        EXPECT_EQ(TrimEx(call->vg[0]->Model()->Value(int(r) + 1, 0)), walk.RowsShown[r]);
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/debugger_call_tab_%1.png").arg(QLatin1String(walk.Engine)));

    // A second run takes the same tab again: it holds the program's text only.
    LaunchTyping(QStringLiteral("3"));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsHalted; }, 20000))
        << dbg->mmoMessage->toPlainText().toStdString() << "\n" << w->mmoMessages->toPlainText().toStdString() << "\n"
        << AllRows(*conn, "select * from vnt_tab1");
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsIdle; }, 60000));
    EXPECT_EQ(w->pcSql->count(), tabs + 1);
    EXPECT_EQ(TabText(1), "select 'mine'");
    ASSERT_TRUE(test::WaitFor([&] { return !call->Locked(); }, 60000));
    ASSERT_EQ(conn->SelectDB(database), 0);
    conn->ExecDirect(place ? "DROP DATABASE `" + other + "`" : "drop database " + other);
}

TEST_P(DebuggerFromTheMainWindow, AFailingCallEndsTheRunWithItsError)
{
    const TDebugWalk &walk = *GetParam();
    TVNTTreeNode *routine = DebugVersionOf("Prozeduren", walk.Routine);
    ASSERT_TRUE(routine) << w->mmoMessages->toPlainText().toStdString();
    TfrmDebugger *dbg = OpenDebugger(routine, walk.Routine);
    ASSERT_TRUE(dbg);
    // No such column: the call fails before the routine runs.
    LaunchTyping(QStringLiteral("no_such_thing"));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsIdle; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(dbg->mmoMessage->toPlainText().contains(QStringLiteral("Der Aufruf ist fehlgeschlagen")))
        << dbg->mmoMessage->toPlainText().toStdString() << "\n" << w->mmoMessages->toPlainText().toStdString();
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompter->asked.back().text.contains(QStringLiteral("no_such_thing"), Qt::CaseInsensitive))
        << prompter->asked.back().text.toStdString();
    // The window is free for the next run, and the session left no rows behind.
    EXPECT_TRUE(dbg->actStart->isEnabled());
    EXPECT_FALSE(dbg->actStop->isEnabled());
    EXPECT_EQ(AllRows(*conn, "select count(*) from vnt_tab1 where feld_1=" + dbg->Session + " and feld_3 in ('I','U')"),
              "0|");
}

TEST_P(DebuggerFromTheMainWindow, SetupAndVersionsSayWhatTheyDidWhereTheUserLooks)
{
    const TDebugWalk &walk = *GetParam();
    // The message log folded away, as it may be: nothing may be told only there.
    w->mmoMessages->hide();
    auto status = [&] { return w->sbPanel[0]->text(); };
    // Installed, then made: each success in the status bar, no box to click away.
    Activate(DatabaseNode());
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerSetup &>(d);
        dlg.show();
        dlg.actInstall->trigger();
        return dlg.result();
    });
    w->actServerSetup->trigger();
    ASSERT_TRUE(w->CurDefinition(server)->HasRepository);
    EXPECT_EQ(status(), QStringLiteral("Die Tabellen des Debuggers wurden installiert."));
    // The version's statements on the server are its own work: the log does not
    // announce each of them.
    const auto sent = [&] { return w->mmoMessages->toPlainText().count(QStringLiteral("Query sendet")); };
    const qsizetype sentBefore = sent();
    TVNTTreeNode *routine = DebugVersionOf("Prozeduren", walk.Routine);
    ASSERT_TRUE(routine) << w->mmoMessages->toPlainText().toStdString();
    EXPECT_LE(sent() - sentBefore, 1) << w->mmoMessages->toPlainText().toStdString();
    EXPECT_TRUE(prompter->asked.empty()) << prompter->asked.front().text.toStdString();
    const QString name = QString::fromStdString(walk.Routine);
    EXPECT_EQ(status(), QStringLiteral("Die Debug-Version von %1 wurde angelegt.").arg(name));

    Activate(routine);
    ASSERT_TRUE(w->actOriginalVersion->isEnabled());
    w->actOriginalVersion->trigger();
    EXPECT_FALSE(TfrmMain::NodeInfo(routine)->Debug);
    EXPECT_EQ(status(), QStringLiteral("Die Original-Version von %1 ist wiederhergestellt.").arg(name));
    EXPECT_TRUE(prompter->asked.empty()) << prompter->asked.front().text.toStdString();
    prompter->asked.clear();

    // A routine gone from the server since the tree listed it: the failure in a box.
    const std::string gone = "gone_proc";
    ASSERT_EQ(conn->ExecDirect(place ? "CREATE PROCEDURE gone_proc() SELECT 1"
                                     : "create procedure gone_proc() define x int; let x = 1; end procedure"),
              0);
    TVNTTreeNode *folder = NodeNamed(DatabaseNode(), "Prozeduren");
    ASSERT_TRUE(folder);
    w->RefreshFolder(folder);
    TVNTTreeNode *goneNode = NodeNamed(folder, gone);
    ASSERT_TRUE(goneNode);
    ASSERT_EQ(conn->ExecDirect(place ? "DROP PROCEDURE gone_proc" : "drop procedure gone_proc"), 0);
    Activate(goneNode);
    ASSERT_TRUE(w->actDebugVersion->isEnabled());
    w->actDebugVersion->trigger();
    EXPECT_FALSE(TfrmMain::NodeInfo(goneNode)->Debug);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompter->asked[0].text.startsWith(
        QStringLiteral("Die Debug-Version von gone_proc konnte nicht angelegt werden:")))
        << prompter->asked[0].text.toStdString();
    EXPECT_FALSE(status().contains(QStringLiteral("wurde angelegt")));
}

TEST_P(DebuggerFromTheMainWindow, StartFollowsWhereTheUserIs)
{
    const TDebugWalk &walk = *GetParam();
    TVNTTreeNode *routine = DebugVersionOf("Prozeduren", walk.Routine);
    ASSERT_TRUE(routine) << w->mmoMessages->toPlainText().toStdString();
    // The editor holds a script that could start.
    w->pcSql->setCurrentIndex(1);
    TfraSql *f = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(f);
    f->smmoSql->setText(QStringLiteral("select count(*) from numbers;\nselect count(*) from results;\n"));
    f->actScript->trigger();
    Activate(routine);
    ASSERT_TRUE(f->CanStart());
    // From the tree: the routine's debugger, the script stays.
    PressInMain(Qt::Key_F9);
    EXPECT_TRUE(Debugger()) << "no debugger from the tree";
    EXPECT_EQ(f->RunState(), TfraSql::rsStopped);
    // From the editor: its script.
    w->activateWindow();
    f->smmoSql->setFocus();
    w->actStart->trigger();
    EXPECT_NE(f->RunState(), TfraSql::rsStopped);
    f->ScriptStop();
}

TEST_P(DebuggerFromTheMainWindow, ClosingTheProgramAsksEveryWindowNewestFirstAndOneNoKeepsEverything)
{
    const TDebugWalk &walk = *GetParam();
    ASSERT_EQ(conn->ExecDirect(walk.RowsCreate), 0);
    TVNTTreeNode *sum = DebugVersionOf("Prozeduren", walk.Routine);
    ASSERT_TRUE(sum) << w->mmoMessages->toPlainText().toStdString();
    TVNTTreeNode *rows = DebugVersionOf(walk.RowsFolder, walk.RowsRoutine);
    ASSERT_TRUE(rows) << w->mmoMessages->toPlainText().toStdString();
    TfrmDebugger *older = OpenDebugger(sum, walk.Routine);
    TfrmDebugger *newer = OpenDebugger(rows, walk.RowsRoutine);
    ASSERT_TRUE(older && newer);
    older->activateWindow(); // the last activated is not the newest
    QPointer<TfrmDebugger> olderAlive(older), newerAlive(newer);
    // A script the user typed and never saved.
    w->pcSql->setCurrentIndex(1);
    w->EditorTabs->FraByIndex(1)->smmoSql->setText(QStringLiteral("select 'keep me'"));
    auto restoreQuestion = [](const std::string &routine) {
        return QStringLiteral("Die Originalversion von %1 wiederherstellen?").arg(QString::fromStdString(routine));
    };
    auto everythingOpen = [&] {
        return w->isVisible() && olderAlive && newerAlive && olderAlive->isVisible() && newerAlive->isVisible() &&
               conn->GetConnected() && TabText(1) == "select 'keep me'";
    };

    // Cancel at the newest window: nothing more is asked, nothing closes.
    prompter->asked.clear();
    prompter->answers = {mrCancel};
    w->actExit->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, restoreQuestion(walk.RowsRoutine));
    EXPECT_TRUE(everythingOpen());

    // Both windows agree, the unsaved text is kept by Cancel: still nothing closes.
    prompter->asked.clear();
    prompter->answers = {mrNo, mrNo, mrCancel};
    w->actExit->trigger();
    ASSERT_EQ(prompter->asked.size(), 3u);
    EXPECT_EQ(prompter->asked[0].text, restoreQuestion(walk.RowsRoutine));
    EXPECT_EQ(prompter->asked[1].text, restoreQuestion(walk.Routine));
    EXPECT_TRUE(prompter->asked[2].text.contains(QStringLiteral("nicht gespeichert")));
    EXPECT_TRUE(everythingOpen());

    // A debugger in a session refuses, naming the way out, which it offers.
    prompter->asked.clear();
    older->ExecOptions = [](TfrmDebugOptions &dlg) {
        dlg.SelectPage(TfrmDebugOptions::lpExternal);
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    };
    older->actStart->trigger();
    ASSERT_EQ(older->State(), TfrmDebugger::dsWaiting);
    prompter->answers = {mrNo};
    w->actExit->trigger();
    EXPECT_TRUE(prompter->asked.back().text.startsWith(QStringLiteral("Bitte beenden Sie zuerst den Debugvorgang")));
    EXPECT_TRUE(older->actStop->isEnabled());
    EXPECT_TRUE(everythingOpen());
    older->actStop->trigger();
    ASSERT_EQ(older->State(), TfrmDebugger::dsIdle);

    // All agree and the text is saved: the program ends whole.
    prompter->asked.clear();
    prompter->answers = {mrNo, mrNo, mrYes};
    const QString kept = dir.filePath(QStringLiteral("kept.sql"));
    prompter->saveNames = {kept};
    w->actExit->trigger();
    EXPECT_EQ(prompter->asked.size(), 3u);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("select 'keep me'")));
    EXPECT_FALSE(w->isVisible());
    ASSERT_TRUE(test::WaitFor([&] { return !olderAlive && !newerAlive; }));
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
    EXPECT_FALSE(conn->GetConnected());
}

namespace debugmain_mariadb_test {

// The engines' own message texts, shown as they stand in the built-in language although
// they are English (a language file translates them); the server's own texts are quoted
// verbatim after the program's German frame.
const char *const kVerbatim[] = {"List ok!", "Database selected: ", " rows affected", ": estimated cost: ", "UNNAMED",
                                 "Connected ", "use TCP / IP", "use Unix socket", "Thread ID: ",
                                 "Connection terminated", "New connected", "START TRANSACTION done", "Query sendet",
                                 "No result set!", "Error on initialization", "Connection error", "% done",
                                 "Waiting for unloads ..."};

// English words that no German line of ours holds; names of the test's own objects are not among them.
bool LooksEnglish(QString line, QString &word)
{
    if (line.startsWith(QStringLiteral("Der Server meldet: ")))
        return false;
    for (const char *v : kVerbatim)
        line.remove(QLatin1String(v));
    static const QRegularExpression words(QStringLiteral(
        "\\b(the|is|are|not|no|of|to|with|and|after|connected|connection|terminated|query|sendet|done|"
        "failed|new|use|using|result|set|cancelled|cost|estimated|rows?|affected|selected|success|started|"
        "finished|waiting|error|transaction|thread|id|unix|socket|tcp|ip)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = words.match(line);
    if (!m.hasMatch())
        return false;
    word = m.captured(1);
    return true;
}

} // namespace debugmain_mariadb_test
using namespace ::debugmain_mariadb_test;

TEST_P(DebuggerFromTheMainWindow, TheMessagePaneSpeaksGermanAfterAConnectAScriptAndADebugRun)
{
    const TDebugWalk &walk = *GetParam();
    // A script in the editor, as Strg+E runs it.
    w->pcSql->setCurrentIndex(1);
    TfraSql *f = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(f);
    f->smmoSql->setText(QStringLiteral("select count(*) from numbers;\ninsert into results values (7);\n"
                                       "update results set v = 8 where v = 7;\nselect count(*) from results;\n"));
    f->actSQLExecute->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return !f->Locked() && f->RunState() == TfraSql::rsStopped; }, 60000));
    // A debug run to its end.
    TVNTTreeNode *routine = DebugVersionOf("Prozeduren", walk.Routine);
    ASSERT_TRUE(routine) << w->mmoMessages->toPlainText().toStdString();
    TfrmDebugger *dbg = OpenDebugger(routine, walk.Routine);
    ASSERT_TRUE(dbg);
    LaunchTyping(QStringLiteral("3"));
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsHalted; }, 60000))
        << dbg->mmoMessage->toPlainText().toStdString();
    dbg->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return dbg->State() == TfrmDebugger::dsIdle; }, 60000));
    QApplication::processEvents();

    const QStringList lines = w->mmoMessages->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        QString word;
        EXPECT_FALSE(LooksEnglish(line, word)) << "\"" << line.toStdString() << "\" (" << word.toStdString() << ")";
    }
}
