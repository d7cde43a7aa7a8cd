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
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTDebugOptions.h"
#include "tools/VNTDebugTools.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTServerSetup.h"
#include "tools_fixture.h"
#include "ui/VLForm.h"
#include "ui/VNTGrids.h"
#include "ui/VNTPrompter.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vnt;

namespace {

// One engine's walk: what is made on the server, the routine, the value typed
// for its parameter, the variable changed at the breakpoint, and the query that
// reads the routine's text from the catalogue.
struct TDebugWalk {
    const char *Engine;
    std::vector<std::string> Setup;
    std::string Routine;
    std::string Variable;
    std::string TextQuery;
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
        if (!place)
            ASSERT_EQ(conn->ExecDirect("create database " + database + " with log"), 0);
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
    // The key goes to the main window as the user presses it there.
    void PressInMain(Qt::Key key)
    {
        w->activateWindow();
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

} // namespace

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

INSTANTIATE_TEST_SUITE_P(Engines, DebuggerFromTheMainWindow, ::testing::Values(&kMySqlWalk, &kInformixWalk),
                         [](const auto &info) { return std::string(info.param->Engine); });
