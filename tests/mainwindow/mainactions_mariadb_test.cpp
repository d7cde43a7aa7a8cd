// The main window's actions against the private MariaDB server: which actions the
// focused node enables, drop, empty, DDL and backup run from the menus and judged
// by the server, the tree following reported creations, drops and renames on two
// definitions of one server (equal database names), and a table's dependencies
// listed both ways.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTFileGlobal.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTDependThread.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow_fixture.h"
#include "support/test_env.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <unistd.h>

using namespace vnt;

namespace mainactions_mariadb_test {

using vnt::test::ChildNamed;
using vnt::test::WaitUntil;

// The captions of a node's direct children in tree order. The loop tests the node first, so a null
// node gives an empty list and a comparison fails with a readable difference instead of a crash.
std::vector<std::string> Captions(TVNTTreeNode *node)
{
    std::vector<std::string> r;
    for (int i = 0; node && i < node->ChildCount(); ++i)
        r.push_back(node->Child(i)->NodeData()->Caption());
    return r;
}

// Two definitions of the private server, both with login and password; the
// window connected to the first one.
class MainActionsMariaDb : public ::testing::Test {
protected:
    // Builds the state in dependent steps: engine and prompter, the two definitions, the schema
    // file written from them, the window opened on that file, the connection to Alpha, and finally
    // the test database made through that connection. Beta stays unconnected until a test connects
    // it. A fatal failure or a skip ends the steps early, and TearDown still runs on what exists
    // by then.
    void SetUp() override
    {
        auto server = test::mariadbServer();
        // A skip here leaves w and conn null, which is why TearDown tests both before using them.
        if (!server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        db = *server;
        test::StartProgramOnce();
        RegisterMySqlEngine(TVNTDBManager::Current());
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        // The same options object goes to the window's constructor below, so the window works on
        // the file in this test's temporary folder.
        options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        // Both definitions get the same host, port and login and differ in their name alone. The
        // tree can therefore show two servers with equally named databases, which is what tests
        // for mixed-up servers need.
        for (const char *name : {"Alpha", "Beta"}) {
            mgr->InitConnParams("MYSQL_DRIVER", name, true);
            Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(name);
            ASSERT_TRUE(def);
            def->SetAsString("HOSTNAME", db.host);
            def->SetAsString("PORT", std::to_string(db.port));
            def->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
            def->SetAsString("STOREPW", "1");
            SetDefinitionSecret(def.get(), "LOGIN", db.user);
            SetDefinitionSecret(def.get(), "PASSWORD", db.password);
        }
        TSettingsDefinition s;
        InitSetting(s);
        // The manager's definitions are written out before the window is made, because the window
        // is given just the path of the file.
        ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs()));
        w = std::make_unique<TfrmMain>(options);
        w->show();
        alpha = w->ServerNode("Alpha");
        ASSERT_TRUE(alpha && w->DoConnect(alpha)) << w->mmoMessages->toPlainText().toStdString();
        conn = w->CurConnection(alpha);
        // The order matters: a database left behind by an earlier process with the same number
        // goes first, parent precedes child because of the foreign key, and the view and trigger
        // need their table. Later tests count on these rows: two in parent (1 and 2) and three in
        // child. The trigger assigns new.id to itself, so it leaves inserted rows as they are.
        for (const std::string &sql : std::vector<std::string>{
                 "drop database if exists " + Db() + "",
                 "create database " + Db() + "",
                 "create table " + Db() + ".parent (id int primary key) engine=InnoDB",
                 "create table " + Db() + ".child (id int primary key, parent_id int, "
                 "foreign key (parent_id) references " + Db() + ".parent (id)) engine=InnoDB",
                 "insert into " + Db() + ".parent values (1), (2)",
                 "insert into " + Db() + ".child values (1, 1), (2, 1), (3, 2)",
                 "create view " + Db() + ".parents as select id from " + Db() + ".parent",
                 "create procedure " + Db() + ".touch() select 1",
                 "create trigger " + Db() + ".parent_bi before insert on " + Db() + ".parent for each row set new.id = new.id",
             })
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        // The statements above went straight to the connection, so the tree is read again before
        // the new database is looked up in it.
        w->RefreshDB(alpha);
        database = ChildNamed(alpha, Db());
        ASSERT_TRUE(database);
    }

    // Undoes SetUp from the inside out: the databases are dropped while the connection still
    // works, the window is shut down and destroyed next, and the manager and engine it worked with
    // go last. The second name, ending in _new, belongs to tests that make another database; "if
    // exists" makes the drop harmless for the others.
    void TearDown() override
    {
        if (conn)
            for (const std::string &name : {Db(), Db() + "_new"})
                conn->ExecDirect("drop database if exists " + name);
        if (w)
            w->ShutDown();
        w.reset();
        SetPrompter(nullptr);
        if (TVNTDBManager::Current()) {
            TVNTDBManager::Current()->Close();
            UnregisterMySqlEngine(TVNTDBManager::Current());
            FinalizeMySqlEngine();
        }
    }

    // Focuses and activates a node as a click does, without the selection delay.
    void Activate(TVNTTreeNode *node)
    {
        w->FocusNode(node);
        w->ActivateNode(node, false);
    }

    // Tests run side by side: each has its own database.
    static std::string Db() { return "vnt_act_" + std::to_string(::getpid()); }

    // Finds a named entry in a folder and reads the folder from the server first if it has no
    // children yet. A folder that already holds entries is not read again, so after a change
    // behind the tree's back a test must call RefreshFolder itself.
    TVNTTreeNode *Listed(TVNTTreeNode *folder, const std::string &name)
    {
        if (folder && folder->ChildCount() == 0)
            w->RefreshFolder(folder);
        return ChildNamed(folder, name);
    }

    // The first row of a result holds the column names, so the number is in the second: three rows
    // in child give {"count(*)"}, {"3"} and the result 3. A failed statement or a missing data row
    // gives -1, which a test expecting 0 cannot mistake for an empty table.
    long long Count(const std::string &sql)
    {
        TData rows;
        TStringList info;
        if (conn->SelectResult(sql, rows, info) != 0 || rows.size() < 2)
            return -1;
        return std::stoll(rows[1][0]);
    }

    test::MariaDbServer db;
    QTemporaryDir dir;
    // Shared with the program through SetPrompter. Tests put replies into answers and dialog
    // handlers into dialogs, and read the questions raised from asked; they clear asked before
    // counting, so that earlier questions do not add to the number.
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    TMainOptions options;
    std::unique_ptr<TfrmMain> w;
    TVNTTreeNode *alpha = nullptr;
    // Set by SetUp after the refresh. A test that refreshes the server node again looks the
    // database up afresh instead of keeping this pointer.
    TVNTTreeNode *database = nullptr;
    // The connection the window itself uses for Alpha, not a separate one. Disconnecting in the
    // window therefore shows here, and making another database current in the window does so for
    // this connection's statements too; that is why the tests write table names with their
    // database.
    Ref<IVNTConnection> conn;
};

// Walks a table of nodes, activates each in turn and compares the enabled state of chosen actions
// with the expected one. Afterwards the same actions are judged against the editor tabs, where the
// page shown and its busy state matter as well as the node.
TEST_F(MainActionsMariaDb, ActionsFollowTheFocusedNode)
{
    TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
    TVNTTreeNode *parent = Listed(tables, "parent");
    TVNTTreeNode *view = Listed(ChildNamed(database, "Views"), "parents");
    TVNTTreeNode *procedure = Listed(ChildNamed(database, "Prozeduren"), "touch");
    TVNTTreeNode *trigger = Listed(ChildNamed(database, "Trigger"), "parent_bi");
    ASSERT_TRUE(parent && view && procedure && trigger);
    w->RefreshFolder(parent); // the table's own triggers
    TVNTTreeNode *triggerBelow = ChildNamed(parent, "parent_bi");
    ASSERT_TRUE(triggerBelow);
    TVNTTreeNode *beta = w->ServerNode("Beta");

    // An action listed in neither on nor off is not judged for that node, so a new action has to
    // be entered here before this test covers it.
    struct Case {
        const char *node;
        TVNTTreeNode *at;
        std::vector<QAction *> on, off;
    };
    // The neighbouring rows differ on purpose. Ping is offered for a server that is not connected
    // while disconnect is not, a view can be selected from but not emptied, and a trigger reached
    // below its table is judged separately from the same trigger in the database's folder.
    const std::vector<Case> cases = {
        {"server not connected", beta, {w->actPing, w->actRename, w->actPropReload},
         {w->actDisconnect, w->actChangeUser, w->actCreateDB, w->actInfos, w->actDropDB, w->actRefreshTree}},
        {"server", alpha, {w->actCreateDB, w->actInfos, w->actListBinLog, w->actPing, w->actDisconnect,
                           w->actChangeUser, w->actRefreshTree}, {w->actDropDB, w->actKillSession, w->actDropTable}},
        {"database", database, {w->actDropDB, w->actBackupDB, w->actRestoreDB, w->actShowTables, w->actShowFunctions,
                                w->actKillSession, w->actProcesses, w->actRefreshTree, w->actDBSize},
         {w->actCreateDB, w->actSingleUser, w->actDropTable, w->actRename, w->actShowCreate}},
        {"tables folder", tables, {w->actShowTables, w->actRefreshTree},
         {w->actShowFunctions, w->actDropDB, w->actDropTable, w->actCreateTable}},
        {"table", parent, {w->actDropTable, w->actShowCreate, w->actEmptyTable, w->actBackupObj, w->actSelectAll,
                           w->actSelectLimit, w->actShowFields, w->actShowIndexes, w->actUnloadToClient,
                           w->actLoadFromServer},
         {w->actCalcExtents, w->actDebugVersion, w->actOriginalVersion, w->actDropDB, w->actShowTables}},
        {"view", view, {w->actSelectAll, w->actShowFields, w->actBackupObj, w->actShowCreate, w->actDropTable},
         {w->actEmptyTable, w->actUnloadToClient, w->actCalcExtents}},
        {"procedure", procedure, {w->actShowCreate, w->actBackupObj, w->actDropTable},
         {w->actSelectAll, w->actEmptyTable, w->actDebugVersion, w->actOriginalVersion}},
        {"trigger", trigger, {w->actShowCreate, w->actBackupObj, w->actDropTable}, {w->actSelectAll, w->actEmptyTable}},
        {"trigger below its table", triggerBelow, {w->actBackupObj, w->actDropTable, w->actShowCreate},
         {w->actEmptyTable, w->actSelectAll, w->actShowFields}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        Activate(c.at);
        for (QAction *a : c.on)
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        for (QAction *a : c.off)
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    }

    // Editor tabs: the property page, the first editor tab, a busy second one.
    Activate(parent);
    // Page 0 is the property page and the editors follow from page 1, so the editor made below by
    // NewEditor is shown with index 2.
    w->pcSql->setCurrentIndex(0);
    EXPECT_FALSE(w->EditorTabs->actNewEditor->isEnabled());
    EXPECT_FALSE(w->EditorTabs->actPrintSQL->isEnabled());
    w->pcSql->setCurrentIndex(1);
    EXPECT_TRUE(w->EditorTabs->actNewEditor->isEnabled());
    EXPECT_FALSE(w->EditorTabs->actDelEditor->isEnabled()) << "the first editor tab stays";
    TfraSql *second = w->EditorTabs->NewEditor();
    ASSERT_TRUE(second);
    // The lock stands in for a running statement: it makes the tab busy without a job on the
    // server, so the check does not depend on timing. It is lifted again before the menu checks.
    second->SetLocked(true);
    w->pcSql->setCurrentIndex(2);
    EXPECT_TRUE(w->EditorTabs->actDelEditor->isEnabled());
    EXPECT_TRUE(w->actSelectAll->isEnabled()) << "a busy tab leaves the object actions to an idle one";
    second->SetLocked(false);

    // A tool window that is not part of the program is not offered at all.
    QMenu *dbMenu = w->menuBar()->findChild<QMenu *>(QStringLiteral("miDB"));
    ASSERT_TRUE(dbMenu);
    EXPECT_FALSE(w->actUser->isVisible());
    // Hidden entries and separators may have no text; a visible entry without one would appear as
    // a blank line in the menu.
    for (QAction *a : dbMenu->actions())
        if (a->isVisible() && !a->isSeparator()) {
            EXPECT_FALSE(a->text().isEmpty()) << a->objectName().toStdString();
        }
}

// Drives a script of two statements from analysis to a breakpoint, a pause and a stop by means of
// the keyboard. Each key works on the state the step before it left, and the server's rows show
// how far the script really ran.
TEST_F(MainActionsMariaDb, TheDebuggerMenuStepsTheScriptOfTheActiveEditorTab)
{
    TVNTTreeNode *parent = Listed(ChildNamed(database, "Tabellen"), "parent");
    ASSERT_TRUE(parent);
    // Reads the table's own triggers below it; the last step needs the trigger node found there.
    w->RefreshFolder(parent);
    TVNTTreeNode *triggerBelow = ChildNamed(parent, "parent_bi");
    ASSERT_TRUE(triggerBelow);
    // The keys are the window's shortcuts: they need the active window.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    Activate(database);
    w->pcSql->setCurrentIndex(1);
    TfraSql *f = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(f);
    QMenu *menu = w->menuBar()->findChild<QMenu *>(QStringLiteral("miDebugger"));
    ASSERT_TRUE(menu);
    // An action has to be visible and also hang in this very menu; one that is merely enabled
    // elsewhere in the window would not pass.
    for (QAction *a : {w->actStart, w->actPause, w->actStep, w->actStepOver, w->actStop, w->actAnalyse,
                       w->actBreakpoint})
        EXPECT_TRUE(a->isVisible() && menu->actions().contains(a)) << a->objectName().toStdString();
    // Outside script mode nothing of it can run.
    w->SetPermission();
    EXPECT_FALSE(w->actStart->isEnabled());
    EXPECT_FALSE(w->actBreakpoint->isEnabled());

    // One statement on each line, so that the analysis must find two and a breakpoint on the
    // second line falls between them. The ids 10 and 11 lie above the fixture's 1 and 2, which
    // lets the count below see the script's rows alone.
    f->smmoSql->setText(QString::fromStdString("INSERT INTO " + Db() + ".parent VALUES (10);\nINSERT INTO " + Db() +
                                               ".parent VALUES (11);\n"));
    f->actScript->trigger();
    // Works out the enabled states anew after the switch to script mode. The same call stands
    // before the later key presses for a reason: Qt does not fire the shortcut of a disabled
    // action, so a stale state would swallow the key.
    w->SetPermission();
    EXPECT_TRUE(w->actAnalyse->isEnabled());
    EXPECT_TRUE(w->actBreakpoint->isEnabled());
    // Ctrl+F9 analyses, Ctrl+F8 sets a breakpoint on the caret's line, F9 starts.
    QTest::keyClick(w.get(), Qt::Key_F9, Qt::ControlModifier);
    EXPECT_EQ(f->Debugger().GetScriptCount(), 2);
    // The analysis's progress window has gone and the main window is active again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    f->smmoSql->setCursorPosition(1, 0);
    w->SetPermission();
    QTest::keyClick(w.get(), Qt::Key_F8, Qt::ControlModifier);
    EXPECT_EQ(f->Debugger().Breakpoints(), std::vector<int>{2});
    w->SetPermission();
    // F9 starts the script from the editor (from the tree it opens a routine's debugger).
    f->smmoSql->setFocus();
    QTest::keyClick(w.get(), Qt::Key_F9);
    // Both conditions are needed. The pause shows that the breakpoint was reached, and a count of
    // exactly 1 shows that the row 10 was inserted while the statement for 11 has not run.
    ASSERT_TRUE(WaitUntil([&] {
        return f->RunState() == TfraSql::rsPaused && Count("select count(*) from " + Db() + ".parent where id >= 10") == 1;
    }));
    // Ctrl+F2 stops the paused script.
    w->SetPermission();
    EXPECT_TRUE(w->actStop->isEnabled());
    QTest::keyClick(w.get(), Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(f->RunState(), TfraSql::rsStopped);
    // The value -1 means that no line is marked as the current one any more after the stop.
    EXPECT_EQ(f->CurrentLineMark(), -1);

    // Below a table's trigger the breakpoint stays off, the rest follows the frame.
    Activate(triggerBelow);
    EXPECT_TRUE(w->actStart->isEnabled());
    EXPECT_FALSE(w->actBreakpoint->isEnabled());
}

// Runs the menu actions that change or read objects and judges the outcome by the server's
// catalogue, rows or files rather than by the window. The steps build on one another: the trigger
// and the view are gone once their steps are done.
TEST_F(MainActionsMariaDb, DropEmptyDdlAndBackupFromTheMenus)
{
    TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
    TVNTTreeNode *parent = Listed(tables, "parent");
    ASSERT_TRUE(parent);
    w->RefreshFolder(parent);
    TVNTTreeNode *triggerBelow = ChildNamed(parent, "parent_bi");
    ASSERT_TRUE(triggerBelow);

    // Empty: asked with the table's name; the server's rows are gone.
    Activate(ChildNamed(tables, "child"));
    // The answer has to be in place before the trigger call, because the question is raised and
    // answered while the action runs.
    prompter->answers = {mrYes};
    w->actEmptyTable->trigger();
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_NE(prompter->asked.back().text.indexOf(QStringLiteral("child")), -1);
    // The fixture put three rows into child, so 0 shows that they were removed, and a failing
    // query would show as -1.
    EXPECT_EQ(Count("select count(*) from " + Db() + ".child"), 0);
    Activate(parent);

    // The declaration goes into the editor of an idle tab.
    w->actShowCreate->trigger();
    // The frame is taken from the page shown after the action, since the action may have picked
    // another idle tab than the one that was in front.
    TfraSql *frame = w->EditorTabs->FraByIndex(w->pcSql->currentIndex());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->text().contains(QStringLiteral("CREATE TABLE `parent`")); }))
        << frame->smmoSql->text().toStdString();

    // Backup of one object: the object's DDL file in the backup folder.
    std::string backupDir;
    VNTGetInterface<IVNTDBManager>()->GetBackupDir(backupDir);
    const QString file = QString::fromStdString(backupDir) + QStringLiteral("/Tabelle_parent.sql");
    // A file from an earlier run would satisfy the wait below at once, so it is removed before the
    // backup starts.
    QFile::remove(file);
    // The declaration may arrive in the editor while its job still holds the frame; the backup is
    // started once the frame is free again.
    ASSERT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
    w->actBackupObj->trigger();
    // The file can exist before its content is written, so the size is awaited as well.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(file) && QFileInfo(file).size() > 0; })) << file.toStdString();

    // A trigger below its table is dropped as a trigger.
    Activate(triggerBelow);
    prompter->asked.clear();
    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("Trigger parent_bi")))
        << prompter->asked[0].text.toStdString();
    // The fixture has exactly one trigger, parent_bi, so the count goes from 1 to 0. The
    // question's wording, checked above, shows that the entry was taken for a trigger and not for
    // the table above it.
    EXPECT_EQ(Count("select count(*) from information_schema.triggers where trigger_schema='" + Db() + "'"), 0);

    // No is no: the view stays.
    TVNTTreeNode *view = Listed(ChildNamed(database, "Views"), "parents");
    Activate(view);
    // The same view is asked about twice: the count stays 1 after the refusal and becomes 0 after
    // the consent, which shows that the answer alone made the difference.
    prompter->answers = {mrNo};
    w->actDropTable->trigger();
    EXPECT_EQ(Count("select count(*) from information_schema.views where table_schema='" + Db() + "'"), 1);
    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    EXPECT_EQ(Count("select count(*) from information_schema.views where table_schema='" + Db() + "'"), 0);

    // Own session: refused with the message, nothing queued.
    Activate(database);
    std::string own;
    conn->GetSessionID(own);
    prompter->asked.clear();
    // The handler plays the user in the session dialog: it types the window's own session number,
    // keeps a picture and accepts. The refusal then arrives as an ordinary message in asked.
    prompter->dialogs.push_back([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QString::fromStdString(own));
        EXPECT_TRUE(d.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../kill_session.png")));
        return int(QDialog::Accepted);
    });
    w->actKillSession->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("eigene Session")));
}

// Reports changes to the window the way running statements do, with the server named in each
// report, and checks that the tree changes under that server alone. Most reports here have no
// counterpart on the server, so a node can appear, vanish or change its name through the report
// itself and not through a refresh.
TEST_F(MainActionsMariaDb, TheTreeFollowsReportedChangesOnItsOwnServerOnly)
{
    TVNTTreeNode *beta = w->ServerNode("Beta");
    ASSERT_TRUE(beta && w->DoConnect(beta));
    TVNTTreeNode *alphaTables = ChildNamed(ChildNamed(alpha, Db()), "Tabellen");
    TVNTTreeNode *betaTables = ChildNamed(ChildNamed(beta, Db()), "Tabellen");
    // Both table folders are read in advance, so that a name missing under Beta later on is
    // missing from a filled list and not from one that was not read yet.
    ASSERT_TRUE(Listed(alphaTables, "parent") && Listed(betaTables, "parent"));
    TVNTTreeNode *alphaParent = ChildNamed(alphaTables, "parent");
    w->RefreshFolder(alphaParent);

    // Reported from the DDL tracking's thread, as the frames do.
    auto report = [&](auto call) {
        // The call comes from a foreign thread, as in the program, but the join means it has
        // returned before the test goes on. Its effect on the tree is still awaited separately,
        // since the calling thread is not the one the window lives in.
        std::thread t(call);
        t.join();
    };
    report([&] {
        w->AddNode(4, "Alpha", Db(), "", "fresh", 1, 0, false);
        w->AddNode(4, "Alpha", Db(), "", "fresh2", 1, 0, false);
    });
    // Waiting for the second addition covers the first one too, because the list compared next
    // must show them in the order reported: child and parent as read before, then fresh and fresh2
    // at the end.
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(alphaTables, "fresh2"); }));
    EXPECT_EQ(Captions(alphaTables), (std::vector<std::string>{"child", "parent", "fresh", "fresh2"}))
        << "both additions, in order";
    EXPECT_FALSE(ChildNamed(betaTables, "fresh")) << "the other server's equal database is not touched";

    // A trigger goes into its folder and below its table.
    TVNTTreeNode *alphaTriggers = ChildNamed(ChildNamed(alpha, Db()), "Trigger");
    Listed(alphaTriggers, "parent_bi");
    report([&] { w->AddNode(4, "Alpha", Db(), "parent", "parent_ai", 7, 0, false); });
    // One report has to make two nodes: the trigger names its table, so it belongs in the trigger
    // folder and below parent as well.
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(alphaParent, "parent_ai") && ChildNamed(alphaTriggers, "parent_ai"); }));

    // Drop on Beta: Alpha's namesake stays, and the focus moves to the neighbour.
    TVNTTreeNode *betaParent = ChildNamed(betaTables, "parent");
    // The node about to vanish gets the focus first. Beta's list holds child and parent, so child
    // is the neighbour left to take the focus.
    w->FocusNode(betaParent);
    report([&] { w->DropNode(4, "Beta", Db(), "", "parent", 1, 0, false); });
    ASSERT_TRUE(WaitUntil([&] { return !ChildNamed(betaTables, "parent"); }));
    EXPECT_TRUE(ChildNamed(alphaTables, "parent"));
    EXPECT_EQ(w->FocusedNode(), ChildNamed(betaTables, "child"));

    // A dropped trigger leaves its folder and its table.
    report([&] { w->DropNode(4, "Alpha", Db(), "", "parent_ai", 7, 0, false); });
    // The drop report leaves the table name empty, yet both nodes must go; parent_bi, checked
    // next, shows that the table's other trigger is left alone.
    ASSERT_TRUE(WaitUntil([&] { return !ChildNamed(alphaParent, "parent_ai") && !ChildNamed(alphaTriggers, "parent_ai"); }));
    EXPECT_TRUE(ChildNamed(alphaParent, "parent_bi"));

    // Rename by name on one server only.
    report([&] { w->RenNode(4, "Beta", Db(), "kid", "child", 1, 0, false); });
    // The report names the new name before the old one, so child becomes kid on Beta while Alpha
    // keeps its child.
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(betaTables, "kid"); }));
    EXPECT_TRUE(ChildNamed(alphaTables, "child"));

    // A created database under its server.
    report([&] { w->AddNode(2, "Beta", "", "", Db() + "_new", 0, 0, false); });
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(beta, Db() + "_new"); }));
    EXPECT_FALSE(ChildNamed(alpha, Db() + "_new"));
    EXPECT_TRUE(ChildNamed(ChildNamed(beta, Db() + "_new"), "Tabellen")) << "with the engine's folders";

    // A statement run in an editor tab reaches the tree through the frame's DDL tracking.
    Activate(ChildNamed(alpha, Db()));
    TfraSql *frame = w->EditorTabs->CurFra();
    ASSERT_TRUE(frame);
    // The statement names no database. It lands in the test's own one because that database's node
    // on Alpha was activated just before.
    frame->smmoSql->setText(QStringLiteral("create table typed_in (id int)"));
    frame->actSQLExecute->trigger();
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(alphaTables, "typed_in"); })) << w->mmoMessages->toPlainText().toStdString();
    EXPECT_FALSE(ChildNamed(betaTables, "typed_in"));

    // An object whose folder is missing: the user is told to refresh.
    prompter->asked.clear();
    report([&] { w->AddNode(4, "Alpha", "no_such_db", "", "x", 1, 0, false); });
    // The message is awaited like the tree changes, because the report came from another thread.
    ASSERT_TRUE(WaitUntil([&] { return !prompter->asked.empty(); }));
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("x konnte nicht")));
}

// Checks the two dependency lists from both ends of one foreign key: child depends on parent, so
// the left list fills for child and the right list for parent. The last part checks which of the
// lists is kept between visits.
TEST_F(MainActionsMariaDb, DependenciesOfATableListedBothWays)
{
    TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
    TVNTTreeNode *child = Listed(tables, "child");
    TVNTTreeNode *parent = ChildNamed(tables, "parent");
    ASSERT_TRUE(child && parent);
    // The catalogue query's time limit (2 s) breaks it on a server that many tests load
    // at once; here the lists are what is tested, not the limit.
    w->DependThread()->TimeLimitMs = 60000;
    // The tab's lists are built when it first shows.
    EXPECT_EQ(w->lbDependLeft, nullptr);
    w->pcProperties->setCurrentIndex(1);
    // Both lists must exist from here on; the steps below read them without testing again.
    ASSERT_TRUE(w->lbDependLeft && w->lbDependRight);
    EXPECT_TRUE(w->lbDependLeft->isVisible());
    Activate(child);
    ASSERT_TRUE(WaitUntil([&] { return w->lbDependLeft->count() == 1; }))
        << w->mmoMessages->toPlainText().toStdString() << "|" << w->lblDependLeft->text().toStdString();
    EXPECT_TRUE(w->lbDependLeft->item(0)->text().contains(QStringLiteral("parent")));
    EXPECT_TRUE(w->lbDependLeft->item(0)->text().startsWith(QStringLiteral("[FOREIGN KEY]")));
    EXPECT_TRUE(w->lblDependLeft->text().contains(QStringLiteral("\"child\" hängt ab von:")));
    // The right label is awaited before the right list is counted. The list is also empty before
    // its answer has come, so a count of 0 taken too early would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return w->lblDependRight->text().contains(QStringLiteral("abhängig")); }));
    EXPECT_EQ(w->lbDependRight->count(), 0);

    Activate(parent);
    // Seen from parent, the same foreign key is listed on the other side, with child as the
    // dependant.
    ASSERT_TRUE(WaitUntil([&] { return w->lbDependRight->count() == 1; }));
    EXPECT_TRUE(w->lbDependRight->item(0)->text().contains(QStringLiteral("child")));
    w->resize(1100, 700);
    QTest::qWait(50);
    EXPECT_TRUE(w->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../dependencies.png")));

    // A second visit shows the kept list without a job; only the empty list of
    // dependants is asked for again, on one clone. Counted once the loader is idle:
    // read at once, the count would depend on how soon its thread runs.
    ASSERT_TRUE(WaitUntil([&] { return w->DependThread()->Idle(); }));
    // The count so far is the baseline: the visits above have already used clones, and just the
    // difference to this number is judged below.
    const int clones = w->DependThread()->Clones();
    Activate(child);
    // Read directly after the activation without waiting, so an entry that had to be fetched from
    // the server again could not be here in time.
    EXPECT_EQ(w->lbDependLeft->count(), 1) << "shown at once";
    ASSERT_TRUE(WaitUntil([&] { return w->DependThread()->Idle() && w->lblDependRight->text().contains(QStringLiteral("abhängig")); }));
    EXPECT_EQ(w->lbDependRight->count(), 0);
    // One more clone than the baseline: the left list with its entry came from the kept result,
    // while the right list, being empty, was asked for again.
    EXPECT_EQ(w->DependThread()->Clones(), clones + 1);
}

// Disconnects the last connected server while an editor tab is running a long statement on it, and
// checks three places: the window, the frame and the server's own process list.
TEST_F(MainActionsMariaDb, DisconnectStopsTheServersWorkAndSaysSoInThePanel)
{
    Activate(database);
    EXPECT_TRUE(w->sbPanel[1]->text().startsWith(QString::fromStdString(Db() + " (")))
        << w->sbPanel[1]->text().toStdString();
    EXPECT_TRUE(w->sbPanel[1]->text().contains(QStringLiteral("Session_Id: ")));
    // The last connected server going down closes and frees its editor tabs, the
    // busy one included: the frame is watched, never read after the disconnect.
    QPointer<TfraSql> frame = w->EditorTabs->CurFra();
    ASSERT_TRUE(frame);
    frame->StartThread("select sleep(30)");
    ASSERT_TRUE(WaitUntil([&] { return frame->Locked(); }));
    // A session of its own sees whether the server still runs the frame's statement.
    Ref<IVNTConnection> watcher;
    // Made before the disconnect and from the window's connection, so it reaches the same server
    // but is a session that lives on when conn is closed.
    conn->CloneConnection(watcher);
    ASSERT_TRUE(watcher);
    const auto sleepers = [&] {
        TData rows;
        TStringList info;
        // The query's own text contains sleep(30) and would match itself; leaving out
        // connection_id() keeps the watcher from counting its own session.
        EXPECT_EQ(watcher->SelectResult("select id from information_schema.processlist where id <> connection_id() "
                                        "and info like '%sleep(30)%'",
                                        rows, info),
                  0);
        // With one sleeping statement the result has two rows, the names and the data, which gives
        // 1. No rows at all gives 0 rather than -1.
        return rows.empty() ? 0 : int(rows.size()) - 1; // the first row names the columns
    };
    // A locked frame only shows that the tab is busy. Waiting until the server lists the statement
    // makes sure there is work to stop when the disconnect comes.
    ASSERT_TRUE(WaitUntil([&] { return sleepers() == 1; }));
    Activate(alpha);
    w->actDisconnect->trigger();
    EXPECT_FALSE(conn->GetConnected());
    EXPECT_EQ(alpha->ChildCount(), 0);
    // QPointer turns null when its object is deleted, so this tests for the deletion without
    // touching the frame.
    EXPECT_FALSE(frame) << "the busy frame closed with the last server";
    // The page left over is the property page; the editor pages are gone.
    EXPECT_EQ(w->pcSql->count(), 1);
    EXPECT_TRUE(WaitUntil([&] { return sleepers() == 0; })) << "the server still runs the frame's statement";
    watcher->Disconnect();
    EXPECT_EQ(w->sbPanel[1]->text(), QStringLiteral("Nicht verbunden"));
    EXPECT_FALSE(w->actDisconnect->isEnabled());
}

// Feeds the session dialog with different spellings of numbers. Those that mean the window's or
// the editor's own session and those that are no number must be refused with a message, and
// another session must be ended despite a zero and blanks around its number.
TEST_F(MainActionsMariaDb, KillSessionReadsTheNumberAsTheServerDoes)
{
    Activate(database);
    QPointer<TfraSql> frame = w->EditorTabs->CurFra();
    ASSERT_TRUE(frame);
    frame->StartThread("select 1"); // the editor's own session
    // The editor's session number is not there until its first statement has run, so the test
    // waits for the number as well as for the end of the job.
    ASSERT_TRUE(WaitUntil([&] { return !frame->Locked() && !frame->SessionId().isEmpty(); }));
    std::string own;
    conn->GetSessionID(own);
    const std::string editor = frame->SessionId().toStdString();
    Ref<IVNTConnection> victim;
    // A third session beside the window's and the editor's, there to be ended. The statement run
    // on it makes sure it is really open before its number is read.
    conn->CloneConnection(victim);
    ASSERT_TRUE(victim);
    ASSERT_EQ(victim->ExecDirect("select 1"), 0);
    std::string victimId;
    victim->GetSessionID(victimId);
    // Gives 1 for a session the server lists and 0 for one it does not; a failing query gives -1
    // and so matches neither expectation.
    const auto alive = [&](const std::string &id) {
        return Count("select count(*) from information_schema.processlist where id = " + id);
    };

    struct Case {
        std::string typed;
        const char *says; // what the message holds
    };
    // With the own session 57 the first two inputs are "057" and " 57 ": a comparison of the texts
    // would miss both, a comparison of the numbers catches them. The input that starts with the
    // victim's number but goes on with a statement has to be refused as a whole, not cut down to
    // its leading digits.
    const std::vector<Case> refused = {
        {"0" + own, "eigene Session"},    {" " + own + " ", "eigene Session"},
        {"00" + editor, "eigene Session"}, {" " + editor, "eigene Session"},
        {"abc", "keine Zahl"},            {victimId + "; select 1", "keine Zahl"},
        {"", "keine Zahl"},
    };
    for (const Case &c : refused) {
        prompter->asked.clear();
        // Each round queues one handler for the one dialog it opens. The handler holds the case by
        // reference, which works because the dialog is opened and closed inside the same round.
        prompter->dialogs.push_back([&](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QString::fromStdString(c.typed));
            return int(QDialog::Accepted);
        });
        w->actKillSession->trigger();
        ASSERT_EQ(prompter->asked.size(), 1u) << c.typed;
        EXPECT_TRUE(prompter->asked[0].text.contains(QString::fromUtf8(c.says))) << c.typed << ": "
                                                                                << prompter->asked[0].text.toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
    }
    EXPECT_EQ(alive(own), 1) << "the window's own session lives on";
    EXPECT_EQ(alive(editor), 1) << "the editor's own session lives on";
    std::string ownAfter;
    conn->GetSessionID(ownAfter);
    // A session that was ended and quietly opened again would have a new number, so equal numbers
    // before and after show that it was not interrupted.
    EXPECT_EQ(ownAfter, own) << "no silent reconnect";
    EXPECT_EQ(frame->SessionId().toStdString(), editor);

    // Another session typed with a leading zero and blanks is ended.
    prompter->asked.clear();
    prompter->dialogs.push_back([&](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QString::fromStdString(" 0" + victimId + " "));
        return int(QDialog::Accepted);
    });
    w->actKillSession->trigger();
    // An accepted number raises no message, in contrast to the refused ones, which raised exactly
    // one.
    EXPECT_TRUE(prompter->asked.empty());
    // The server may list an ended session for a moment longer, so its disappearance is awaited.
    EXPECT_TRUE(WaitUntil([&] { return alive(victimId) == 0; }));
    EXPECT_EQ(alive(own), 1);
    EXPECT_EQ(alive(editor), 1);
}

// An editor tab whose definition was deleted shows no session of it any more,
// and the question about its unsaved text at the end opens over the main window,
// placed there by the program itself, not left to the window system.
TEST_F(MainActionsMariaDb, ATabWhoseDefinitionWentShowsNoSessionAndAsksOverTheWindow)
{
    // A fixed place and size set the window's centre away from where a box would land by default,
    // which gives the comparison at the end its meaning.
    w->move(40, 30);
    w->resize(640, 480);
    Activate(database);
    QPointer<TfraSql> frame = w->EditorTabs->CurFra();
    ASSERT_TRUE(frame);
    frame->smmoSql->setText(QStringLiteral("select 1"));
    // The program's own text does not count as unsaved, so the flag is set by hand to make this
    // text look typed. It has two effects here: the tab survives the disconnect, and closing the
    // window raises the question.
    frame->smmoSql->setModified(true);
    frame->StartThread("select 1");
    ASSERT_TRUE(WaitUntil([&] { return !frame->Locked() && !frame->SessionId().isEmpty(); }));
    const QString session = frame->SessionId();
    EXPECT_EQ(frame->sbPanels[0]->text(), QStringLiteral("Session_Id: ") + session);

    // The definition goes: its server is left first, then deleted in the dialog.
    Activate(alpha);
    w->actDisconnect->trigger();
    ASSERT_TRUE(frame) << "the tab with its text stays";
    // The answer is for the question raised by deleting the definition, the handler below for the
    // dialog itself.
    prompter->answers = {mrYes};
    // Works in the real definitions dialog: it picks Alpha, deletes it and accepts if the dialog
    // reports a change. The cast to a reference throws if another dialog comes up, so a wrong one
    // cannot pass unnoticed.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        dlg.SelectName(QStringLiteral("Alpha"));
        dlg.actLoeschenExecute();
        return dlg.Changed() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    w->actServerDefinitionExecute();
    ASSERT_FALSE(w->ServerNode("Alpha"));
    ASSERT_TRUE(frame);
    // The tab lives on without a definition, and its panel must fall back to the bare label
    // instead of keeping the old session number.
    ASSERT_EQ(frame->Definition(), nullptr);
    EXPECT_EQ(frame->sbPanels[0]->text(), QStringLiteral("Session_Id: "));

    // The real message box: where it stands is the program's doing.
    SetPrompter(std::make_shared<TVNTDesktopPrompter>());
    // The box is gone by the time the checks run, so the handler copies what they need: owner,
    // frame and the placed flag.
    QPointer<QWidget> owner;
    QRect box;
    bool placed = false;
    bool asked = false;
    // Queued before close() because that call does not return while the message box is open. The
    // timer fires in the box's own event loop, reads its data and presses Cancel, which lets
    // close() return.
    QTimer::singleShot(0, w.get(), [&] {
        auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!m)
            return;
        asked = true;
        owner = m->parentWidget() ? m->parentWidget()->window() : nullptr;
        box = m->frameGeometry();
        // Qt sets this attribute on a window that was moved by a call, so it tells a position
        // chosen by the program from one left to the window system.
        placed = m->testAttribute(Qt::WA_Moved);
        m->grab().save(QStringLiteral(VNT_BINARY_DIR "/quit_question.png"));
        m->button(QMessageBox::Cancel)->click();
    });
    w->close();
    // The scripted prompter is put back before the first assertion, which could leave the test
    // early; otherwise a question raised in TearDown would open a real box and wait for a user.
    SetPrompter(prompter);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(w->isVisible()) << "Cancel keeps the program open";
    EXPECT_EQ(owner, w.get());
    EXPECT_TRUE(placed);
    const QPoint off = box.center() - w->frameGeometry().center();
    // The sum of the horizontal and vertical distance may be 2, which leaves room for halves lost
    // when the centres are rounded: one pixel off in both directions still passes.
    EXPECT_LE(off.manhattanLength(), 2) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
}

// The target of a load is fixed by the node it was started on. Two databases hold a table of the
// same name, and the other one is made current while the file is being chosen, so a load that
// followed the current database would fill the wrong table without an error.
TEST_F(MainActionsMariaDb, LoadGoesToTheNodesDatabaseWhateverBecameCurrentDuringItsDialog)
{
    const std::string other = Db() + "_new";
    ASSERT_EQ(conn->ExecDirect("create database " + other), 0);
    ASSERT_EQ(conn->ExecDirect("create table " + other + ".parent (id int primary key)"), 0);
    w->RefreshDB(alpha);
    // Looked up again after the refresh, which reads the server's databases anew; the pointer from
    // SetUp is not relied on.
    database = ChildNamed(alpha, Db());
    TVNTTreeNode *otherNode = ChildNamed(alpha, other);
    TVNTTreeNode *parent = Listed(ChildNamed(database, "Tabellen"), "parent");
    ASSERT_TRUE(otherNode && parent);
    const QString file = dir.filePath(QStringLiteral("parent.unl"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two records of one column, with | after the value and a line end after it. The ids 7 and
        // 8 do not occur in the fixture's rows, so they can be told apart from them.
        f.write("7|\r\n8|\r\n");
    }
    w->Settings()->OverwriteLoadSettings = false;
    // Nothing is deleted before the load, so the two rows of the fixture stay and the total
    // expected below is 2 + 2 = 4.
    w->Settings()->DelBeforeLoad = false;
    Activate(parent);
    // While the file is asked for, another database becomes current (as a
    // selection or a script in another tab makes it).
    w->AskLoadFile = [&] {
        EXPECT_TRUE(w->UseDB(otherNode));
        return file;
    };
    w->actLoadFromClient->trigger();
    // The function refers to local variables of this test, so it is taken out of the window before
    // they go.
    w->AskLoadFile = nullptr;
    // The wait ends when the rows show up in either database. A load into the wrong one is then
    // reported by the two exact counts below and not as a mere timeout.
    ASSERT_TRUE(WaitUntil([&] {
        return Count("select count(*) from " + Db() + ".parent where id in (7, 8)") == 2 ||
               Count("select count(*) from " + other + ".parent") > 0;
    })) << w->mmoMessages->toPlainText().toStdString();
    EXPECT_EQ(Count("select count(*) from " + Db() + ".parent"), 4);
    EXPECT_EQ(Count("select count(*) from " + other + ".parent"), 0) << "the other database's namesake is untouched";
}

// The backup folder and the working folder are two different temporary folders, so the folder a
// dialog opens in tells which of the two was used.
TEST_F(MainActionsMariaDb, RestoreAndLoadAskForTheirFileInTheBackupFolder)
{
    // The configured backup folder, and a working folder elsewhere.
    QTemporaryDir backup, work;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    std::string before;
    // The folder belongs to the manager and not to this test, so its old value is kept and put
    // back at the end.
    mgr->GetBackupDir(before);
    mgr->SetBackupDir(backup.path().toStdString());
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(work.path());
    // The folder the open dialog shows when it comes up; the dialog is then cancelled.
    auto folderShown = [&](QAction *action) {
        // This text stays if no file dialog came up, so the comparison then fails with a message
        // that says so.
        QString shown = QStringLiteral("<no dialog>");
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The action does not return while its dialog is open, so a timer looks for the dialog
            // every 20 ms from within the dialog's event loop. The folder is read before reject(),
            // which closes the dialog and lets the action return.
            if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                shown = d->directory().absolutePath();
                d->reject();
            }
        });
        poll.start();
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
        return shown;
    };
    w->Settings()->OverwriteLoadSettings = false;
    struct Case {
        const char *name;
        TVNTTreeNode *node;
        QAction *action;
    };
    for (const Case &c : {Case{"restore", database, w->actRestoreDB},
                          Case{"load", Listed(ChildNamed(database, "Tabellen"), "parent"), w->actLoadFromClient}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.node);
        Activate(c.node);
        // Works out the enabled states for the node just activated, since folderShown checks that
        // the action is enabled.
        w->SetPermission();
        EXPECT_EQ(folderShown(c.action), QDir(backup.path()).absolutePath());
    }
    // The working folder belongs to the whole process. It is changed back before the temporary
    // folder it points to is removed at the end of the test.
    QDir::setCurrent(cwd);
    mgr->SetBackupDir(before);
}

// Names may hold the very character that also separates the parts of an entry. Each object to be
// dropped has a neighbour that a wrongly split name would hit, and the catalogue shows afterwards
// which of them is left.
TEST_F(MainActionsMariaDb, NamesAndDefinersHoldingColonsDropOnlyTheChosenObject)
{
    const std::string q = "`" + Db() + "`.";
    // The pairs are chosen to collide: trigger tr on table a:b and trigger tr:a on table b both
    // read tr:a:b when joined by colons. The events ev:x and ev differ in the part behind the
    // colon, and their definer's host ::1 brings further colons. The events are disabled, so they
    // do not run during the test.
    for (const std::string &sql : std::vector<std::string>{
             "create table " + q + "`a:b` (id int)",
             "create table " + q + "b (id int)",
             "create definer='vnt_colon'@'::1' trigger " + q + "tr before insert on " + q + "`a:b` for each row set new.id = new.id",
             "create trigger " + q + "`tr:a` before insert on " + q + "b for each row set new.id = new.id",
             "create definer='vnt_colon'@'::1' event " + q + "`ev:x` on schedule at current_timestamp + interval 1 day "
             "on completion preserve disable do select 1",
             "create definer='vnt_colon'@'::1' event " + q + "ev on schedule at current_timestamp + interval 1 day "
             "on completion preserve disable do select 1",
         })
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    const auto names = [&](const std::string &sql) {
        TData rows;
        TStringList info;
        std::vector<std::string> out;
        EXPECT_EQ(conn->SelectResult(sql, rows, info), 0) << sql;
        // Starts at 1 to pass over the row of column names. The result is sorted, so the
        // comparisons do not depend on the order in which the server lists its objects.
        for (std::size_t r = 1; r < rows.size(); ++r)
            out.push_back(rows[r][0]);
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::string triggers = "select concat(trigger_name, '|', event_object_table) from information_schema.triggers "
                                 "where trigger_schema = '" + Db() + "'";
    const std::string events = "select event_name from information_schema.events where event_schema = '" + Db() + "'";

    // Each trigger of the database's folder carries its own name and table.
    TVNTTreeNode *folder = ChildNamed(database, "Trigger");
    ASSERT_TRUE(folder);
    w->RefreshFolder(folder);
    TVNTTreeNode *tr = ChildNamed(folder, "tr");
    TVNTTreeNode *trA = ChildNamed(folder, "tr:a");
    ASSERT_TRUE(tr && trA) << testing::PrintToString(Captions(folder));
    // The table is kept beside the trigger's name as a value of its own, so the drop does not need
    // to take a joined text apart.
    EXPECT_EQ(TfrmMain::NodeInfo(tr)->TrigTable, "a:b");
    EXPECT_EQ(TfrmMain::NodeInfo(trA)->TrigTable, "b");
    Activate(tr);
    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    // What is left is the fixture's trigger and the neighbour tr:a on b; dropping by a name cut at
    // the wrong colon would leave another pair.
    EXPECT_EQ(names(triggers), (std::vector<std::string>{"parent_bi|parent", "tr:a|b"}));

    // The event entry names definer and event, both holding ':'.
    TVNTTreeNode *eventFolder = ChildNamed(database, "Ereignisse");
    ASSERT_TRUE(eventFolder);
    w->RefreshFolder(eventFolder);
    // The caption is definer, colon, event: vnt_colon@::1 and ev:x. Cutting it at the last colon
    // would give x, and cutting at the first would give a definer without its host.
    TVNTTreeNode *evx = ChildNamed(eventFolder, "vnt_colon@::1:ev:x");
    ASSERT_TRUE(evx) << testing::PrintToString(Captions(eventFolder));
    Activate(evx);
    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    // The event ev has the same definer and the shorter name, so its survival shows that the full
    // name ev:x was used.
    EXPECT_EQ(names(events), (std::vector<std::string>{"ev"})) << w->mmoMessages->toPlainText().toStdString();
}

} // namespace mainactions_mariadb_test
using namespace ::mainactions_mariadb_test;

// Text the user typed is replaced by "Tabelle öffnen" or "CREATE-Statement" only when
// the user agrees; what the program puts into the editor is not offered for saving,
// and the exit's information window appears only once the questions are answered.
TEST_F(MainActionsMariaDb, TypedTextIsReplacedOnlyWhenTheUserAgrees)
{
    // The action is a pointer to a member of the window, so the list can be written without an
    // object and is applied to w in the loop.
    struct TCase {
        const char *what;
        QAction *TfrmMain::*action;
        QString arrives; // what the editor holds once the job has come back
    };
    const std::vector<TCase> cases{
        {"open", &TfrmMain::actSelectAll, QStringLiteral("SELECT_ALL&parent")},
        {"create statement", &TfrmMain::actShowCreate, QStringLiteral("CREATE TABLE `parent`")},
    };
    TVNTTreeNode *parent = Listed(ChildNamed(database, "Tabellen"), "parent");
    ASSERT_TRUE(parent);
    Activate(parent);
    TfraSql *frame = w->EditorTabs->CurFra();
    ASSERT_TRUE(frame);
    const QString typed = QStringLiteral("select 42 -- mine");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
        frame->smmoSql->setText(typed);
        // Marks the text as typed by the user; without the flag it would be replaced without a
        // question and the first half of the case would have nothing to answer.
        frame->smmoSql->setModified(true);
        prompter->asked.clear();
        prompter->answers = {mrNo};
        (w.get()->*c.action)->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !prompter->asked.empty(); }));
        QTest::qWait(100); // a second question would come with the same job
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("nicht gespeichert")));
        // After No the editor must hold exactly the typed text, not just contain it, so a partial
        // replacement would show as well.
        EXPECT_EQ(frame->smmoSql->text(), typed);

        // The same action again on the same text, this time with consent. The text that arrives
        // comes from the program, so the editor must not count as modified afterwards.
        prompter->answers = {mrYes};
        (w.get()->*c.action)->trigger();
        ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->text().contains(c.arrives); }))
            << frame->smmoSql->text().toStdString();
        EXPECT_FALSE(frame->smmoSql->isModified());
    }

    // Untouched text is replaced without a question; at exit it is not offered for saving.
    ASSERT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
    prompter->asked.clear();
    w->actSelectAll->trigger();
    ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->text() == QStringLiteral("SELECT_ALL&parent"); }));
    EXPECT_TRUE(prompter->asked.empty());
    // True means that the exit may go on; with no modified editor it comes without a question.
    EXPECT_TRUE(w->AskUnsavedEditors());
    EXPECT_TRUE(prompter->asked.empty());

    // Typed text at exit: the question is the only window on top of the main window.
    struct TCoverCheck : TVNTScriptedPrompter {
        // Counts visible information windows at the moment a question is asked, which the test
        // could not see afterwards. The call is then passed on to the base class, so answers and
        // asked work as usual. The window is recognised by its class name, so its type need not be
        // known here.
        int covered = 0;
        int MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                       TMsgDlgBtn defaultButton) override
        {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->inherits("vnt::TfrmInfo"))
                    ++covered;
            return TVNTScriptedPrompter::MessageDlg(parent, text, type, buttons, defaultButton);
        }
    };
    auto cover = std::make_shared<TCoverCheck>();
    cover->answers = {mrCancel};
    SetPrompter(cover);
    ASSERT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
    frame->smmoSql->setText(typed);
    frame->smmoSql->setModified(true);
    // The answer Cancel makes close() return false, and the window must stay visible, as checked
    // below.
    EXPECT_FALSE(w->close());
    SetPrompter(prompter);
    ASSERT_EQ(cover->asked.size(), 1u);
    EXPECT_TRUE(cover->asked[0].text.contains(QStringLiteral("Vor dem Beenden speichern?")));
    EXPECT_EQ(cover->covered, 0);
    EXPECT_TRUE(w->isVisible());
    // Clears the flag again, so that the text no longer counts as unsaved when TearDown shuts the
    // window down.
    frame->smmoSql->setModified(false);
}

// With the settings changed, merely activating a node must bring its declaration into the editor.
// No menu action is triggered here, so the text can come from the selection alone.
TEST_F(MainActionsMariaDb, SelectingAnObjectShowsItsDeclarationWhereTheSettingsAskForIt)
{
    TVNTTreeNode *parent = Listed(ChildNamed(database, "Tabellen"), "parent");
    TVNTTreeNode *view = Listed(ChildNamed(database, "Views"), "parents");
    TVNTTreeNode *procedure = Listed(ChildNamed(database, "Prozeduren"), "touch");
    TVNTTreeNode *trigger = Listed(ChildNamed(database, "Trigger"), "parent_bi");
    ASSERT_TRUE(parent && view && procedure && trigger);
    TSettingsDefinition *s = w->Settings();
    // Tables, procedures and triggers have a setting each. The view has none of its own in this
    // list and is expected to follow the one for tables.
    s->SelectTableAction = staShowCreate;
    s->SelectProcedureAction = spaShowCreate;
    s->SelectTriggerAction = sraShowCreate;
    // The table's text starts at CREATE, the others at the kind of object, because the server
    // writes parts such as the definer between CREATE and that word.
    const struct {
        const char *name;
        TVNTTreeNode *node;
        const char *declaration;
    } cases[] = {
        {"table", parent, "CREATE TABLE `parent`"},
        {"view", view, "VIEW `parents`"},
        {"procedure", procedure, "PROCEDURE `touch`"},
        {"trigger", trigger, "TRIGGER `parent_bi`"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfraSql *frame = w->EditorTabs->CurFra();
        ASSERT_TRUE(frame);
        // The job of the case before may still hold the frame after its text has arrived; the next
        // selection waits for a free one.
        ASSERT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
        // The editor is emptied first, so the text found below must have come with this selection
        // and not from an earlier case.
        frame->smmoSql->setText(QString());
        Activate(c.node);
        ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->text().contains(QLatin1String(c.declaration)); }))
            << frame->smmoSql->text().toStdString();
    }
}
