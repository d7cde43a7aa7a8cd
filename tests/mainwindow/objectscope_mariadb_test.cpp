// The main window against the private MariaDB server, with two databases that
// hold a table of the same name: every action on a tree node and every grid edit
// reaches the object the user chose (judged by the server), a typed grid edit
// survives the tree's select actions and the refresh, names with a dot or that
// differ only in case stay apart, the tree follows DDL typed in the editor, and
// the routines in their debug version keep their mark.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"
#include "support/test_env.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vnt;

namespace {
namespace scope53 {

using vnt::test::ChildNamed;
using vnt::test::WaitUntil;

// Two definitions of the private server; the window connected to "Alpha", with
// databases A and B that both hold table t with the same rows.
class ObjectScopeMariaDb : public ::testing::Test {
protected:
    // The order matters: the engine is registered before the definitions are set up, and the
    // definitions are in the schema file before the window is created with the options that name
    // it. Failed ASSERTs and the skip leave here early, and googletest then passes over the test
    // body but still runs TearDown.
    void SetUp() override
    {
        auto server = test::mariadbServer();
        if (!server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        test::StartProgramOnce();
        RegisterMySqlEngine(TVNTDBManager::Current());
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        // Both definitions point at the same server. Only Alpha gets connected; Beta stays a plain
        // definition, which the rename test uses.
        for (const char *name : {"Alpha", "Beta"}) {
            mgr->InitConnParams("MYSQL_DRIVER", name, true);
            Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(name);
            ASSERT_TRUE(def);
            def->SetAsString("HOSTNAME", server->host);
            def->SetAsString("PORT", std::to_string(server->port));
            def->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
            def->SetAsString("STOREPW", "1");
            SetDefinitionSecret(def.get(), "LOGIN", server->user);
            SetDefinitionSecret(def.get(), "PASSWORD", server->password);
        }
        TSettingsDefinition s;
        InitSetting(s);
        ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs()));
        w = std::make_unique<TfrmMain>(options);
        w->resize(1100, 750);
        w->show();
        alpha = w->ServerNode("Alpha");
        ASSERT_TRUE(alpha && w->DoConnect(alpha)) << w->mmoMessages->toPlainText().toStdString();
        // This is the window's own connection, not a second one. CurrentDatabase() therefore sees
        // each move that the tree or a script makes, and the checks in Rows() name their database
        // explicitly.
        conn = w->CurConnection(alpha);
        for (const std::string &db : {A(), B()}) {
            // Noted before the statements run, so that a database is dropped in TearDown even when
            // a later statement here fails.
            made.push_back(db);
            for (const std::string &sql : std::vector<std::string>{
                     "drop database if exists `" + db + "`", "create database `" + db + "`",
                     "create table `" + db + "`.t (id int primary key, v varchar(20)) engine=InnoDB",
                     "insert into `" + db + "`.t values (1, 'a'), (2, 'b')"})
                ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        }
    }

    // Runs after a skipped or half-done SetUp too, hence the tests for a null connection, window
    // and manager. The databases go first, while the window is still connected; the engine is
    // unregistered only after the window is gone and the manager closed.
    void TearDown() override
    {
        if (conn)
            for (const std::string &name : made)
                conn->ExecDirect("drop database if exists `" + name + "`");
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

    // Tests run side by side: each has its own databases.
    static std::string Prefix() { return "vnt_os" + std::to_string(::getpid()); }
    // With process id 4711 the two names are vnt_os4711_a and vnt_os4711_b.
    static std::string A() { return Prefix() + "_a"; }
    static std::string B() { return Prefix() + "_b"; }

    // A further database with its statements, dropped at the end.
    void MakeDatabase(const std::string &db, const std::vector<std::string> &statements)
    {
        // The statements run on a clone connected to the new database, so they may use bare table
        // names while the shared connection stays where it was. A failed ASSERT returns from this
        // helper only; the calling test goes on with the failure recorded.
        made.push_back(db);
        ASSERT_EQ(conn->ExecDirect("drop database if exists `" + db + "`"), 0);
        ASSERT_EQ(conn->ExecDirect("create database `" + db + "`"), 0);
        Ref<IVNTConnection> own;
        conn->CloneConnection(own);
        ASSERT_TRUE(own && own->connect(db, 0) == 0);
        for (const std::string &sql : statements)
            ASSERT_EQ(own->ExecDirect(sql), 0) << sql;
        own->Disconnect();
    }

    // Focuses and activates a node as a click does, without the selection delay.
    void Activate(TVNTTreeNode *node)
    {
        // Focus alone leaves the shared connection where it is: the first test focuses A's table
        // and still finds B current. Activating a database node is what moves it, so tests choose
        // between the two calls on purpose.
        w->FocusNode(node);
        w->ActivateNode(node, false);
    }

    // Refreshes the server node only when the name is not among its children yet, then looks
    // again. A database made after the tree was read is found this way.
    TVNTTreeNode *Database(const std::string &name)
    {
        if (!ChildNamed(alpha, name))
            w->RefreshDB(alpha);
        return ChildNamed(alpha, name);
    }
    // Reads the folder only while it has no children. An object made on the server after that is
    // not found here until the test calls RefreshFolder itself, as the "x&y" step does.
    TVNTTreeNode *Listed(TVNTTreeNode *folder, const std::string &name)
    {
        if (folder && folder->ChildCount() == 0)
            w->RefreshFolder(folder);
        return ChildNamed(folder, name);
    }
    TVNTTreeNode *Table(const std::string &db, const std::string &name)
    {
        return Listed(ChildNamed(Database(db), "Tabellen"), name);
    }

    // The server's own view: every row of a query as "a|b;".
    std::string Rows(const std::string &sql)
    {
        // Output starts at entry 1, as entry 0 is not a data row. A bar follows each value and a
        // semicolon each row: (1, a) and (2, b) give "1|a|;2|b|;", and a count of zero gives
        // "0|;". No rows give an empty text, which differs from "<failed>".
        TData rows;
        TStringList info;
        if (conn->SelectResult(sql, rows, info) != 0)
            return "<failed>";
        std::string out;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            for (const std::string &v : rows[r])
                out += v + "|";
            out += ";";
        }
        return out;
    }
    std::string CurrentDatabase()
    {
        std::string db;
        conn->GetMeta()->GetCurDatabase(db);
        return db;
    }
    bool Idle(TfraSql *f)
    {
        return WaitUntil([&] { return !f->Locked() && f->LastThreadState() == 1; }, 30000);
    }
    // Runs "USE db" as a script in the frame's script mode: it moves the shared
    // connection, and the tree selects that database as the DDL tracking reports it.
    void RunUseScript(TfraSql *f, const std::string &db, TVNTTreeNode *dbNode)
    {
        // The script is parsed first, and the start action must be enabled before it is triggered.
        f->smmoSql->setText(QString::fromStdString("USE `" + db + "`;\n"));
        f->SetIsScript(true);
        ASSERT_TRUE(f->ParseScript());
        ASSERT_TRUE(f->actStart->isEnabled());
        f->actStart->trigger();
        // The order of the conditions keeps CurrentDatabase() off the shared connection until the
        // script has stopped. Waiting for the focus matters as well: a selection arriving late
        // would take the focus from the node that the test picks next.
        ASSERT_TRUE(WaitUntil([&] {
            return f->RunState() == TfraSql::rsStopped && f->LastThreadState() == 1 && CurrentDatabase() == db &&
                   w->FocusedNode() == dbNode;
        }, 30000)) << CurrentDatabase();
    }
    // The open cell editor of a grid, with the text typed but not committed.
    void TypeWithoutCommit(TVNTResultGrid &g, int row, int dataCol, const QString &text)
    {
        // The view has one column ahead of the data, so data column 1 (v) is model column 2.
        const QModelIndex cell = g.Model()->index(row, dataCol + 1);
        g.setCurrentIndex(cell);
        g.edit(cell);
        QLineEdit *editor = nullptr;
        // The open editor is a visible line edit directly under the viewport. Setting its text
        // sends no Enter and moves no focus, so the edit is still pending when the helper returns.
        for (QWidget *c : g.viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (auto *e = qobject_cast<QLineEdit *>(c); e && e->isVisible())
                editor = e;
        ASSERT_TRUE(editor) << "no cell editor opened";
        editor->setText(text);
    }
    int RowOf(TResultModel &m, const std::string &key)
    {
        // Value() counts data rows from 1, model rows count from 0. A key in data row 2 gives 1,
        // and -1 means not found. Callers that go back to Value() add the 1 again.
        for (int p = 1; p <= m.RowCountData(); ++p)
            if (m.Value(p, 0) == key)
                return p - 1;
        return -1;
    }

    QTemporaryDir dir;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    TMainOptions options;
    std::unique_ptr<TfrmMain> w;
    // A plain pointer to a node of the window's tree, so it must not be used once the window is
    // reset.
    TVNTTreeNode *alpha = nullptr;
    Ref<IVNTConnection> conn;
    // The databases to drop in TearDown; a test that makes one by other means than MakeDatabase
    // has to add its name here.
    std::vector<std::string> made;
};

// Both databases hold a table t, so an action that relied on the connection's current database
// would hit B's table. Each half puts the connection on B, focuses A's table and then checks both
// databases.
TEST_F(ObjectScopeMariaDb, EmptyAndDropActOnTheNodesOwnDatabaseAndNameIt)
{
    TVNTTreeNode *t = Table(A(), "t");
    TVNTTreeNode *dbB = Database(B());
    ASSERT_TRUE(t && dbB);
    Activate(t);
    TfraSql *f = w->EditorTabs->CurFra();
    ASSERT_TRUE(f);
    // A script in the editor moves the shared connection to B; the user goes back
    // to A's table in the tree and, with the focus in the editor, chooses the action.
    RunUseScript(f, B(), dbB);
    f->smmoSql->setFocus();
    w->FocusNode(t);
    // Proves the setup: A's table has the focus while B is current. Without this the checks below
    // would pass even for an action that ignored the node's database.
    ASSERT_EQ(CurrentDatabase(), B());

    prompter->answers = {mrYes};
    w->actEmptyTable->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QString::fromStdString("\"" + A() + "\"")))
        << prompter->asked[0].text.toStdString();
    EXPECT_EQ(Rows("select count(*) from `" + A() + "`.t"), "0|;");
    EXPECT_EQ(Rows("select id, v from `" + B() + "`.t order by id"), "1|a|;2|b|;") << "the namesake is untouched";

    // Set up afresh for the drop, because the first action may have moved the connection.
    RunUseScript(f, B(), dbB);
    f->smmoSql->setFocus();
    w->FocusNode(t);
    ASSERT_EQ(CurrentDatabase(), B());
    // Cleared so that the count of one below stands for the drop's question alone.
    prompter->asked.clear();
    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QString::fromStdString("Tabelle t (Datenbank \"" + A() + "\")")))
        << prompter->asked[0].text.toStdString();
    const std::string where = "from information_schema.tables where table_name = 't' and table_schema in ('" + A() +
                              "', '" + B() + "')";
    // The query covers both databases and lists those that still have a table t. Only B may be
    // left.
    EXPECT_EQ(Rows("select table_schema " + where), B() + "|;");
}

// The rows are read with a bare "select * from t" while A is current, then the tree moves the
// shared connection to B. An update or delete sent with the bare name over that connection would
// change B's rows.
TEST_F(ObjectScopeMariaDb, AGridEditIsWrittenToTheDatabaseItsRowsCameFrom)
{
    TVNTTreeNode *dbA = Database(A());
    TVNTTreeNode *dbB = Database(B());
    ASSERT_TRUE(dbA && dbB);
    Activate(dbA);
    TfraSql *f = w->EditorTabs->CurFra();
    ASSERT_TRUE(f);
    // The spy is made before the action is triggered, so that a job ending quickly is not missed.
    QSignalSpy done(f, &TfraSql::JobDone);
    f->smmoSql->setText(QStringLiteral("select * from t"));
    f->actSQLExecute->trigger();
    ASSERT_TRUE(done.wait(30000) && Idle(f));
    TVNTResultGrid &g = *f->vg[0];
    ASSERT_FALSE(g.ReadOnly());

    // The user clicks database B in the tree: the shared connection goes there.
    w->vstServer->setFocus();
    Activate(dbB);
    ASSERT_EQ(CurrentDatabase(), B());

    TResultModel &m = *g.Model();
    const int first = RowOf(m, "1");
    ASSERT_GE(first, 0);
    g.setCurrentIndex(m.index(first, 2));
    // This changes the cell in the model; the write to the server is requested by the update
    // action that follows.
    ASSERT_TRUE(m.setData(m.index(first, 2), QStringLiteral("changed")));
    f->actUpdateDS->trigger();
    // The write does not have to be finished when the action returns, so the server is asked only
    // after the frame reports that neither a write nor a lock is left.
    ASSERT_TRUE(test::WaitUntil([&] { return !f->GridWriting() && !f->Locked(); }));
    EXPECT_EQ(Rows("select id, v from `" + A() + "`.t order by id"), "1|changed|;2|b|;");
    EXPECT_EQ(Rows("select id, v from `" + B() + "`.t order by id"), "1|a|;2|b|;");
    EXPECT_EQ(CurrentDatabase(), B()) << "the shared connection is where the tree put it";

    // A row deleted in the grid goes from A's table only.
    g.setCurrentIndex(m.index(RowOf(m, "2"), 1));
    f->actDeleteDS->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return !f->GridWriting() && !f->Locked(); }));
    // Row 2 must be gone from A and still be in B, where both tables held ids 1 and 2 at the
    // start.
    EXPECT_EQ(Rows("select id from `" + A() + "`.t order by id"), "1|;");
    EXPECT_EQ(Rows("select id from `" + B() + "`.t order by id"), "1|;2|;");
}

TEST_F(ObjectScopeMariaDb, ATypedGridEditSurvivesTheTreesSelectActionsAndTheRefresh)
{
    TVNTTreeNode *t = Table(A(), "t");
    ASSERT_TRUE(t);
    Activate(t);
    w->actSelectAll->trigger();
    TfraSql *f = w->EditorTabs->FraByIndex(w->pcSql->currentIndex());
    ASSERT_TRUE(f);
    ASSERT_TRUE(Idle(f));
    // Waits for an editable grid too, as the helper that types into a cell needs an editor to
    // open.
    ASSERT_TRUE(WaitUntil([&] { return f->vg[0]->Model()->RowCountData() == 2 && !f->vg[0]->ReadOnly(); }));
    EXPECT_EQ(f->smmoSql->text(), QStringLiteral("SELECT_ALL&t")) << "the job's text is in the editor";
    ASSERT_FALSE(f->History().empty());
    EXPECT_EQ(f->History().back(), "SELECT_ALL&t");

    // Typed into a cell, not yet written: the tree's action writes it before it reads again.
    TVNTResultGrid &g = *f->vg[0];
    TypeWithoutCommit(g, RowOf(*g.Model(), "1"), 1, QStringLiteral("typed"));
    // Triggered while the cell editor is still open. An action that read again without committing
    // the editor first would lose the text.
    w->actSelectAll->trigger();
    // The write goes to the statement thread ahead of the new read.
    ASSERT_TRUE(Idle(f));
    ASSERT_TRUE(WaitUntil([&] { return !f->GridWriting() && !f->Locked(); }));
    EXPECT_EQ(Rows("select v from `" + A() + "`.t where id = 1"), "typed|;");
    ASSERT_TRUE(WaitUntil([&] { return f->vg[0]->Model()->RowCountData() == 2; }));
    // The server was checked above; this checks that the new read shows the written value. Key 1
    // in model row 0 is data row 1, hence the added 1.
    EXPECT_EQ(f->vg[0]->Model()->Value(RowOf(*f->vg[0]->Model(), "1") + 1, 1), "typed");

    // The frame's refresh does the same.
    ASSERT_TRUE(WaitUntil([&] { return f->vg[0]->Model()->RowCountData() == 2 && !f->vg[0]->ReadOnly(); }));
    TypeWithoutCommit(g, RowOf(*g.Model(), "2"), 1, QStringLiteral("refreshed"));
    f->actRefresh->trigger();
    ASSERT_TRUE(Idle(f));
    ASSERT_TRUE(WaitUntil([&] { return !f->GridWriting() && !f->Locked(); }));
    EXPECT_EQ(Rows("select v from `" + A() + "`.t where id = 2"), "refreshed|;");
    ASSERT_TRUE(WaitUntil([&] { return f->vg[0]->Model()->RowCountData() == 2; }));
    EXPECT_EQ(f->vg[0]->Model()->Value(RowOf(*f->vg[0]->Model(), "2") + 1, 1), "refreshed");

    // A table whose name holds "&" reaches the thread whole.
    ASSERT_EQ(conn->ExecDirect("create table `" + A() + "`.`x&y` (n int)"), 0);
    // Three rows tell this table from t, which has two. The job text puts "&" between the action
    // and the table name, so a name that holds "&" itself would be cut to "x" by a careless split.
    ASSERT_EQ(conn->ExecDirect("insert into `" + A() + "`.`x&y` values (7), (8), (9)"), 0);
    TVNTTreeNode *tables = ChildNamed(Database(A()), "Tabellen");
    // The folder was read before this table was made, so it has to be read again.
    w->RefreshFolder(tables);
    TVNTTreeNode *amp = ChildNamed(tables, "x&y");
    ASSERT_TRUE(amp);
    Activate(amp);
    w->actSelectAll->trigger();
    f = w->EditorTabs->FraByIndex(w->pcSql->currentIndex());
    ASSERT_TRUE(f && Idle(f));
    EXPECT_TRUE(WaitUntil([&] { return f->vg[0]->Model()->RowCountData() == 3; }))
        << w->mmoMessages->toPlainText().toStdString();
    EXPECT_TRUE(g.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../tree_select_grid.png")));
}

// Each dotted name has a neighbour that a split at the dot would hit: table "a.b" stands beside
// "a", and the dotted database begins with the full name of A.
TEST_F(ObjectScopeMariaDb, NamesWithADotStayWholeFromTheListToTheDrop)
{
    ASSERT_EQ(conn->ExecDirect("create table `" + A() + "`.`a.b` (n int)"), 0);
    ASSERT_EQ(conn->ExecDirect("create table `" + A() + "`.`a` (n int)"), 0);
    ASSERT_EQ(conn->ExecDirect("insert into `" + A() + "`.`a` values (1), (2)"), 0);
    const std::string dotted = A() + ".x";
    MakeDatabase(dotted, {"create table only_in_dotted (n int)"});

    TVNTTreeNode *dotTable = Table(A(), "a.b");
    ASSERT_TRUE(dotTable) << "the table keeps its whole name";
    EXPECT_TRUE(Table(A(), "a"));
    Activate(dotTable);
    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    // The pattern matches both "a" and "a.b", so the single row left shows that the dotted table
    // went and the other stayed. The row count after it shows that "a" was not emptied either.
    EXPECT_EQ(Rows("select table_name from information_schema.tables where table_schema = '" + A() +
                   "' and table_name like 'a%' order by 1"),
              "a|;");
    EXPECT_EQ(Rows("select count(*) from `" + A() + "`.`a`"), "2|;");

    // A database with a dot lists its own tables, not those of the name before the dot.
    TVNTTreeNode *dottedDb = Database(dotted);
    ASSERT_TRUE(dottedDb);
    EXPECT_TRUE(Listed(ChildNamed(dottedDb, "Tabellen"), "only_in_dotted"));
    // Table t exists in A. Finding it here would mean that the database name was cut at the dot.
    EXPECT_FALSE(ChildNamed(ChildNamed(dottedDb, "Tabellen"), "t"));
}

TEST_F(ObjectScopeMariaDb, DatabasesThatDifferOnlyInCaseAreTwoDatabases)
{
    // With another setting the server would take both names for one database, and making the
    // second would drop the first. The test fails here instead of giving a misleading result
    // later.
    ASSERT_TRUE(Rows("select @@lower_case_table_names") == "0|;") << "a server that tells case apart";
    const std::string upper = Prefix() + "_KcaseX", lower = Prefix() + "_kcasex";
    MakeDatabase(upper, {"create table t1 (n int)", "insert into t1 values (1)"});
    MakeDatabase(lower, {"create table t1 (n int)", "insert into t1 values (2)"});
    ASSERT_TRUE(Table(upper, "t1") && Table(lower, "t1"));
    TVNTTreeNode *lowerT1 = Table(lower, "t1");

    // A selection request for the lower one finds the lower one.
    w->SelNode(4, "Alpha", lower, "t1", "t1", 1, 0, false);
    // The request need not take effect at once, so the focus is waited for. The drop below acts on
    // this focused node, without any activation in between.
    ASSERT_TRUE(WaitUntil([&] { return w->FocusedNode() == lowerT1; })) << "the request focused another node";
    EXPECT_EQ(w->FindNode(2, "Alpha", lower, lower, 15, 0), Database(lower));

    prompter->answers = {mrYes};
    w->actDropTable->trigger();
    EXPECT_EQ(Rows("select table_schema from information_schema.tables where table_name = 't1' and "
                   "table_schema in ('" + upper + "', '" + lower + "')"),
              upper + "|;");
}

// Statements run in the editor with A current, and the tree has to show their effect with no
// refresh from the test. Folders already read are updated, one not yet read is left alone.
TEST_F(ObjectScopeMariaDb, TheTreeFollowsDdlTypedInTheEditor)
{
    ASSERT_EQ(conn->ExecDirect("create procedure `" + A() + "`.p_summe() select 1"), 0);
    ASSERT_EQ(conn->ExecDirect("create trigger `" + A() + "`.t_bi before insert on `" + A() +
                               "`.t for each row set new.v = new.v"),
              0);
    TVNTTreeNode *db = Database(A());
    TVNTTreeNode *tables = ChildNamed(db, "Tabellen");
    TVNTTreeNode *procedures = ChildNamed(db, "Prozeduren");
    TVNTTreeNode *triggers = ChildNamed(db, "Trigger");
    // Listed() reads the table and trigger folders, while the procedure folder is only checked to
    // exist. It has to stay unread for the next step.
    ASSERT_TRUE(Listed(tables, "t") && Listed(triggers, "t_bi") && procedures);
    Activate(db);
    TfraSql *f = w->EditorTabs->CurFra();
    ASSERT_TRUE(f);
    // Answers false on a timeout. The tree may follow after the job has ended, so callers wait for
    // the nodes separately.
    auto run = [&](const char *sql) {
        QSignalSpy done(f, &TfraSql::JobDone);
        f->smmoSql->setText(QString::fromUtf8(sql));
        f->actSQLExecute->trigger();
        return done.wait(30000) && Idle(f);
    };

    // A procedure made in a folder never opened: the folder, once opened, lists all.
    ASSERT_TRUE(run("create procedure p_test() select 2"));
    ASSERT_TRUE(run("create table t_marker (n int)"));
    // The new table is the marker: once it shows, the earlier request for the procedure has been
    // handled, and the count of zero below means something.
    ASSERT_TRUE(WaitUntil([&] { return ChildNamed(tables, "t_marker"); })) << "the requests are handled in order";
    EXPECT_EQ(procedures->ChildCount(), 0) << "the unread folder stays unread";
    w->LoadNode(procedures);
    // p_summe was made before the editor was used. Had p_test been added alone to the unread
    // folder, the folder would look as if it had been read and p_summe would be missing.
    EXPECT_TRUE(ChildNamed(procedures, "p_summe") && ChildNamed(procedures, "p_test"));

    ASSERT_TRUE(run("drop trigger t_bi"));
    EXPECT_TRUE(WaitUntil([&] { return !ChildNamed(triggers, "t_bi"); }))
        << w->mmoMessages->toPlainText().toStdString();

    ASSERT_TRUE(run("alter table t_marker rename to t_renamed"));
    EXPECT_TRUE(WaitUntil([&] { return ChildNamed(tables, "t_renamed") && !ChildNamed(tables, "t_marker"); }));

    // MariaDB lists its sequences with the tables.
    ASSERT_TRUE(run("create sequence s_made"));
    EXPECT_TRUE(WaitUntil([&] { return ChildNamed(tables, "s_made"); }));
    ASSERT_TRUE(run("drop sequence s_made"));
    EXPECT_TRUE(WaitUntil([&] { return !ChildNamed(tables, "s_made"); }));
    // The message is built only when the check fails, so front() is called only on a list that has
    // an entry.
    EXPECT_TRUE(prompter->asked.empty()) << prompter->asked.front().text.toStdString();
}

// One routine is switched to its debug version and one is left plain, so each check can show both
// that the mark is kept and that it does not spread.
TEST_F(ObjectScopeMariaDb, RoutinesInTheirDebugVersionKeepTheirMarkOverRefreshAndReconnect)
{
    ASSERT_EQ(conn->ExecDirect("create procedure `" + A() + "`.p_debug() begin select 1; end"), 0);
    ASSERT_EQ(conn->ExecDirect("create procedure `" + A() + "`.p_plain() select 2"), 0);
    TVNTTreeNode *db = Database(A());
    Activate(db);
    ASSERT_EQ(conn->InstallRepository(), 0) << w->mmoMessages->toPlainText().toStdString();
    // Lets the window take note of the repository just installed; the definition must report it
    // before the debug action is tried.
    w->CheckRepository();
    ASSERT_TRUE(w->CurDefinition(db)->HasRepository);
    TVNTTreeNode *procedures = ChildNamed(db, "Prozeduren");
    TVNTTreeNode *routine = Listed(procedures, "p_debug");
    ASSERT_TRUE(routine);
    Activate(routine);
    ASSERT_TRUE(w->actDebugVersion->isEnabled());
    w->actDebugVersion->trigger();
    ASSERT_TRUE(TfrmMain::NodeInfo(routine)->Debug) << w->mmoMessages->toPlainText().toStdString();

    // The overlay of the debug version is drawn over the node's own image.
    auto image = [&](TVNTTreeNode *n) {
        return w->Model->data(w->Model->IndexOf(n), Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
    };
    EXPECT_NE(image(routine), image(ChildNamed(procedures, "p_plain")));

    // Looks the nodes up by name each time instead of keeping pointers over a refresh. The folder
    // is captured by reference, so after the reconnect the lambda uses the newly assigned one.
    auto checkMarks = [&](const char *when) {
        SCOPED_TRACE(when);
        TVNTTreeNode *debugNode = ChildNamed(procedures, "p_debug");
        ASSERT_TRUE(debugNode);
        EXPECT_TRUE(TfrmMain::NodeInfo(debugNode)->Debug);
        EXPECT_FALSE(TfrmMain::NodeInfo(ChildNamed(procedures, "p_plain"))->Debug);
        Activate(debugNode);
        EXPECT_TRUE(w->actOriginalVersion->isEnabled());
        EXPECT_FALSE(w->actDebugVersion->isEnabled());
    };
    // Refresh of the folder.
    Activate(procedures);
    w->actRefreshTree->trigger();
    if (procedures->ChildCount() == 0)
        w->RefreshFolder(procedures);
    checkMarks("refresh");
    // Reconnect.
    Activate(alpha);
    w->actDisconnect->trigger();
    ASSERT_TRUE(w->DoConnect(alpha));
    // After the disconnect the database and folder nodes are fetched anew; only the server node is
    // kept.
    db = Database(A());
    procedures = ChildNamed(db, "Prozeduren");
    Activate(db);
    w->RefreshFolder(procedures);
    checkMarks("reconnect");
    EXPECT_TRUE(w->vstServer->grab().save(QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/../tree_debug_overlay.png")));

    // Back to the original for the drop at the end.
    Activate(ChildNamed(procedures, "p_debug"));
    w->actOriginalVersion->trigger();
}

TEST_F(ObjectScopeMariaDb, RenamingAServerNodeAsksOnLeavingAndCanBeCancelled)
{
    // The edit ends on a change of focus, and Qt delivers focus changes only within an active
    // window.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    TVNTTreeNode *beta = w->ServerNode("Beta");
    ASSERT_TRUE(beta);
    auto startEdit = [&](const QString &text) -> QLineEdit * {
        Activate(beta);
        w->actRename->trigger();
        auto *edit = w->vstServer->viewport()->findChild<QLineEdit *>(QStringLiteral("edtRename"));
        if (edit) {
            edit->setFocus();
            edit->setText(text);
        }
        return edit;
    };
    // processEvents() does not carry out deferred deletes, so they are sent explicitly. Otherwise
    // the closed editor could still be a child of the viewport, and the next search by name might
    // return it.
    auto leave = [&] {
        w->vstServer->setFocus();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Leaving with "No": the name stays.
    QLineEdit *edit = startEdit(QStringLiteral("Gamma"));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(w->vstServer->grab().save(QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/../tree_rename_edit.png")));
    // The answer is set before leaving, because the question comes up while leave() runs.
    prompter->answers = {mrNo};
    leave();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, QStringLiteral("Name der Server-Definition geändert. Speichern?"));
    EXPECT_TRUE(w->ServerNode("Beta"));
    EXPECT_FALSE(w->ServerNode("Gamma"));
    // Escape drops the edit without a question.
    edit = startEdit(QStringLiteral("Delta"));
    ASSERT_TRUE(edit);
    prompter->asked.clear();
    QTest::keyClick(edit, Qt::Key_Escape);
    // Focus moves after Escape as well, to show that the cancelled edit does not bring up the
    // question late.
    leave();
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_TRUE(w->ServerNode("Beta"));
    // Leaving with "Yes" takes the name.
    edit = startEdit(QStringLiteral("Gamma"));
    ASSERT_TRUE(edit);
    prompter->answers = {mrYes};
    leave();
    EXPECT_TRUE(w->ServerNode("Gamma"));
    EXPECT_FALSE(w->ServerNode("Beta"));
    // The program's definitions outlive this window: the old name comes back.
    if (TVNTTreeNode *gamma = w->ServerNode("Gamma"))
        w->RenameDefinition(gamma, "Beta");
}

TEST_F(ObjectScopeMariaDb, ACompareChoiceTakesTwoObjectsNotThree)
{
    TVNTTreeNode *tables = ChildNamed(Database(A()), "Tabellen");
    // Both tables are made before Listed() first reads the folder, so u and v can then be looked
    // up without a refresh.
    ASSERT_EQ(conn->ExecDirect("create table `" + A() + "`.u (n int)"), 0);
    ASSERT_EQ(conn->ExecDirect("create table `" + A() + "`.v (n int)"), 0);
    ASSERT_TRUE(Listed(tables, "t") && ChildNamed(tables, "u") && ChildNamed(tables, "v"));
    w->Model->SetCheckKind(nkTable);
    // Returns what the model's setData answers: false means the check was refused.
    auto check = [&](const char *name) {
        return w->Model->setData(w->Model->IndexOf(ChildNamed(tables, name)), Qt::Checked, Qt::CheckStateRole);
    };
    EXPECT_TRUE(check("t"));
    EXPECT_TRUE(check("u"));
    EXPECT_FALSE(check("v")) << "a third object is refused";
    int checked = 0;
    // Counts the marks held in the nodes, so a refusal that returned false but still set the mark
    // would show up as 3.
    for (int i = 0; i < tables->ChildCount(); ++i)
        checked += TfrmMain::NodeInfo(tables->Child(i))->Checked ? 1 : 0;
    EXPECT_EQ(checked, 2);
    EXPECT_TRUE(w->Model->setData(w->Model->IndexOf(ChildNamed(tables, "u")), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(check("v")) << "after one was unchecked another may be checked";
}

} // namespace scope53
} // namespace
