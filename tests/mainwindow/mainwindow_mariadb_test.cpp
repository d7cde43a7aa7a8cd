// The main road against the private MariaDB server: a MySQL definition made in
// the dialog, the login answered, a database and its tables folder opened, a
// table selected and its properties completed by the loader; a screenshot of
// the connected window goes to the build folder. Listing asks the server for
// nothing beyond the list.
#include "core/VNTDBManager.h"
#include "core/VNTObjFactory.h"
#include "core/VNTDef.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTSchemaFile.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow_fixture.h"
#include "support/doc_shot.h"
#include "support/restore_support.h"
#include "support/test_env.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace vnt;

namespace {

using vnt::test::WaitUntil;

using vnt::test::ChildNamed;

TEST(MainWindowMariaDb, DefineConnectBrowseAndInspectATable)
{
    VNT_REQUIRE_MARIADB(db);
    test::StartProgramOnce();
    RegisterMySqlEngine(TVNTDBManager::Current());
    QTemporaryDir dir;
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TMainOptions options;
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();

    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        dlg.cbeSchema->setEditText(QStringLiteral("Private MariaDB"));
        dlg.ConfirmName();
        dlg.SetField(QStringLiteral("DRIVERNAME"), QStringLiteral("MYSQL_DRIVER"));
        QTest::qWait(10);
        dlg.SetField(QStringLiteral("HOSTNAME"), QString::fromStdString(db.host));
        dlg.SetField(QStringLiteral("PORT"), QString::number(db.port));
        dlg.SetField(QStringLiteral("LOGIN"), QString::fromStdString(db.user));
        // The engine wants the client library named.
        dlg.SetField(QStringLiteral("LIBRARY_PATH"), QStringLiteral("libmariadb.so.3"));
        EXPECT_TRUE(dlg.DatenSpeichern(false));
        for (const auto &a : prompter->asked)
            ADD_FAILURE() << a.text.toStdString();
        return int(QDialog::Accepted);
    });
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmPasswort &>(d);
        EXPECT_EQ(dlg.edtKennung->text().toStdString(), db.user);
        dlg.edtPasswort->setText(QString::fromStdString(db.password));
        return int(QDialog::Accepted);
    });
    {
        TfrmMain w(options);
        w.show();
        ASSERT_TRUE(WaitUntil([&] { return w.RootNode()->ChildCount() == 1; }));
        TVNTTreeNode *server = w.RootNode()->Child(0);
        Ref<IVNTConnection> conn = w.CurConnection(server);
        ASSERT_TRUE(conn);

        w.ExpandNode(server);
        ASSERT_TRUE(WaitUntil([&] { return server->ChildCount() > 0; })) << "no databases listed";
        {
            // The connect and its listing read the server's databases once.
            TData status;
            TStringList info;
            conn->SelectResult("SHOW SESSION STATUS LIKE 'Com_show_databases'", status, info);
            ASSERT_EQ(status.size(), 2u);
            EXPECT_EQ(status[1][1], "1");
        }
        ASSERT_EQ(conn->ExecDirect("create database if not exists vnt_navigator"), 0);
        ASSERT_EQ(conn->ExecDirect("create table if not exists vnt_navigator.items (id int primary key, name "
                                   "varchar(20)) engine=InnoDB"),
                  0);
        w.actRefreshTree->trigger(); // refreshes nothing at the server itself
        w.RefreshDB(server);
        TVNTTreeNode *database = ChildNamed(server, "vnt_navigator");
        ASSERT_TRUE(database);
        TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
        ASSERT_TRUE(tables);
        EXPECT_TRUE(ChildNamed(database, "Views"));

        auto rows = [&](const std::string &sql) {
            TData r;
            TStringList info;
            conn->SelectResult(sql, r, info);
            return r;
        };
        const TData logAt = rows("SHOW MASTER STATUS");
        ASSERT_GT(logAt.size(), 1u);

        w.ExpandNode(tables);
        ASSERT_TRUE(WaitUntil([&] { return tables->ChildCount() == 1; }));
        TVNTTreeNode *items = ChildNamed(tables, "items");
        ASSERT_TRUE(items);
        w.vstServer->setCurrentIndex(w.Model->IndexOf(items));
        // The loader's rows arrive translated by the engine; the label clears once done.
        ASSERT_TRUE(WaitUntil([&] { return w.Obi->GetRowCount() > 3 && w.lblInfo->text().isEmpty(); }));
        bool engineShown = false;
        for (int i = 0; i < w.Obi->GetRowCount(); ++i)
            engineShown = engineShown || w.Obi->GetValueByName(w.Obi->GetFieldName(i)) == QStringLiteral("InnoDB");
        EXPECT_TRUE(engineShown);
        // Browsing wrote nothing that replicas would have to repeat.
        for (const auto &e : rows("SHOW BINLOG EVENTS IN '" + logAt[1][0] + "' FROM " + logAt[1][1]))
            EXPECT_EQ(e.back().find("vnt_navigator"), std::string::npos) << e.back();

        w.resize(1100, 700);
        QTest::qWait(50);
        EXPECT_TRUE(w.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../mainwindow_mariadb.png")));
        test::SaveDocShot(w, QStringLiteral("mainwindow"));
        conn->ExecDirect("drop database vnt_navigator");
        w.ShutDown();
    }
    SetPrompter(nullptr);
    TVNTDBManager::Current()->Close();
    UnregisterMySqlEngine(TVNTDBManager::Current());
    FinalizeMySqlEngine();
}

// A MySQL definition of the private server, with its login, in a settings file
// of its own that a main window made with `options` reads; the program is up and
// `prompter` answers its dialogs.
bool DefinedForTheWindow(const test::MariaDbServer &db, const char *name, const QTemporaryDir &dir,
                         const std::shared_ptr<TVNTScriptedPrompter> &prompter, TMainOptions &options)
{
    test::StartProgramOnce();
    RegisterMySqlEngine(TVNTDBManager::Current());
    SetPrompter(prompter);
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", name, true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(name);
    if (!def)
        return false;
    def->SetAsString("HOSTNAME", db.host);
    def->SetAsString("PORT", std::to_string(db.port));
    def->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
    SetDefinitionSecret(def.get(), "LOGIN", db.user);
    SetDefinitionSecret(def.get(), "PASSWORD", db.password);
    TSettingsDefinition s;
    InitSetting(s);
    return WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs());
}

// The login dialog a connect without a stored password shows gets the server's password.
void AnswerThePassword(TVNTScriptedPrompter &prompter, const test::MariaDbServer &db)
{
    prompter.dialogs.push_back([password = db.password](QDialog &d) {
        dynamic_cast<TfrmPasswort &>(d).edtPasswort->setText(QString::fromStdString(password));
        return int(QDialog::Accepted);
    });
}

// The server node `name` of `w`, connected with the password the login dialog
// asks for; null when the node is missing or did not connect.
TVNTTreeNode *ConnectedNode(TfrmMain &w, const char *name, TVNTScriptedPrompter &prompter,
                            const test::MariaDbServer &db)
{
    TVNTTreeNode *server = w.ServerNode(name);
    if (!server || !w.CurConnection(server))
        return nullptr;
    AnswerThePassword(prompter, db);
    return w.DoConnect(server) ? server : nullptr;
}

TEST(MainWindowMariaDb, AFolderListsItsOwnDatabaseAfterTheSessionWasLost)
{
    VNT_REQUIRE_MARIADB(db);
    QTemporaryDir dir;
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    TMainOptions options;
    ASSERT_TRUE(DefinedForTheWindow(db, "Restarted", dir, prompter, options));
    {
        TfrmMain w(options);
        w.show();
        // An empty password is asked for.
        TVNTTreeNode *server = ConnectedNode(w, "Restarted", *prompter, db);
        ASSERT_TRUE(server) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        for (const char *sql : {"create database if not exists vnt_tree_a", "create database if not exists vnt_tree_b",
                                "create table if not exists vnt_tree_a.only_in_a (id int)",
                                "create table if not exists vnt_tree_b.only_in_b (id int)"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w.RefreshDB(server);
        // A database's folders are there from the listing on, their records made
        // when one is first looked at, each naming its own database.
        TVNTTreeNode *dbB = ChildNamed(server, "vnt_tree_b");
        ASSERT_TRUE(dbB);
        ASSERT_GT(dbB->ChildCount(), 1);
        for (int i = 0; i < dbB->ChildCount(); ++i)
            EXPECT_EQ(static_cast<TVNTQtTreeNode *>(dbB->Child(i))->MadeData(), nullptr) << i;
        TNodeInfo *folderB = TfrmMain::NodeInfo(dbB->Child(0));
        ASSERT_TRUE(folderB);
        EXPECT_EQ(folderB->Kind, std::uint32_t(nkTablesFolder));
        EXPECT_EQ(folderB->Database, "vnt_tree_b");
        EXPECT_EQ(folderB->DefName, "Restarted");
        EXPECT_EQ(folderB->Caption(), "Tabellen");
        EXPECT_EQ(static_cast<TVNTQtTreeNode *>(dbB->Child(1))->MadeData(), nullptr);
        // Its inspector lines, the server's, show when the user selects it.
        w.vstServer->setCurrentIndex(w.Model->IndexOf(dbB));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w.Obi->GetValueByName(QStringLiteral("DB-Version")).isEmpty(); }));
        EXPECT_TRUE(w.Obi->GetValueByName(QStringLiteral("DB-Version")).contains(QStringLiteral("MariaDB")));
        TVNTTreeNode *tables = ChildNamed(ChildNamed(server, "vnt_tree_a"), "Tabellen");
        ASSERT_TRUE(tables);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        ASSERT_TRUE(ChildNamed(tables, "only_in_a"));

        // Something else makes another database current (an editor's USE), and the
        // session is lost as in a server restart: the connection comes back by itself.
        ASSERT_EQ(conn->SelectDB("vnt_tree_b"), 0);
        std::string session;
        conn->GetSessionID(session);
        Ref<IVNTConnection> admin;
        conn->CloneConnection(admin);
        ASSERT_TRUE(admin && admin->GetConnected());
        ASSERT_EQ(admin->ExecDirect("KILL " + session), 0);

        w.FocusNode(tables);
        w.actRefreshTree->trigger();
        std::vector<std::string> listed;
        for (int i = 0; i < tables->ChildCount(); ++i)
            listed.push_back(tables->Child(i)->NodeData()->Caption());
        EXPECT_EQ(listed, std::vector<std::string>{"only_in_a"});

        admin->ExecDirect("drop database vnt_tree_a");
        admin->ExecDirect("drop database vnt_tree_b");
        admin->Disconnect();
        w.ShutDown();
    }
    SetPrompter(nullptr);
    TVNTDBManager::Current()->Close();
    UnregisterMySqlEngine(TVNTDBManager::Current());
    FinalizeMySqlEngine();
}

// Listing a folder asks the server for the list and nothing else: an object's
// properties (with the statistics refresh behind them) load when its node is
// selected, and again on a reload. Counted by the server's own statement
// counters, which count every session (the test has the server to itself).
// Alone on the server: it counts every statement the server runs.
TEST(MainWindowMariaDb, AFolderListsWithoutLoadsAndASelectedTableLoadsItsProperties)
{
    VNT_REQUIRE_MARIADB(db);
    test::StartProgramOnce();
    RegisterMySqlEngine(TVNTDBManager::Current());
    QTemporaryDir dir;
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TMainOptions options;
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Counted", true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition("Counted");
    ASSERT_TRUE(def);
    def->SetAsString("HOSTNAME", db.host);
    def->SetAsString("PORT", std::to_string(db.port));
    def->SetAsString("LIBRARY_PATH", "libmariadb.so.3");
    SetDefinitionSecret(def.get(), "LOGIN", db.user);
    SetDefinitionSecret(def.get(), "PASSWORD", db.password);
    {
        TSettingsDefinition s;
        InitSetting(s);
        ASSERT_TRUE(s.AutoLoadProperties);
        ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs()));
    }
    constexpr int kTables = 30;
    {
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *server = ConnectedNode(w, "Counted", *prompter, db);
        ASSERT_TRUE(server) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        ASSERT_EQ(conn->ExecDirect("create database if not exists vnt_counted"), 0);
        for (const std::string one : {"vnt_counted_first", "vnt_counted_one"}) {
            ASSERT_EQ(conn->ExecDirect("create database if not exists " + one), 0);
            ASSERT_EQ(conn->ExecDirect("create table if not exists " + one + ".t0 (id int primary key) engine=MyISAM"), 0);
        }
        for (int i = 0; i < kTables; ++i)
            ASSERT_EQ(conn->ExecDirect("create table if not exists vnt_counted.t" + std::to_string(i) +
                                       " (id int primary key) engine=MyISAM"),
                      0);
        w.RefreshDB(server);
        TVNTTreeNode *tables = ChildNamed(ChildNamed(server, "vnt_counted"), "Tabellen");
        ASSERT_TRUE(tables);
        Ref<IVNTConnection> admin;
        conn->CloneConnection(admin);
        ASSERT_TRUE(admin && admin->GetConnected());
        // Statements run since `from` by kind, the counters' own reading left out.
        auto counters = [&] {
            TData rows;
            TStringList info;
            admin->SelectResult("SHOW GLOBAL STATUS LIKE 'Com\\_%'", rows, info);
            std::map<std::string, long long> out;
            for (size_t i = 1; i < rows.size(); ++i)
                out[rows[i][0]] = std::atoll(rows[i][1].c_str());
            return out;
        };
        auto ranSince = [&](const std::map<std::string, long long> &from) {
            std::map<std::string, long long> ran;
            for (const auto &[name, n] : counters())
                if (name != "Com_show_status" && n > from.at(name))
                    ran[name] = n - from.at(name);
            return ran;
        };
        auto loaderIdle = [&] {
            return w.ObjThread()->QueueCount() == 0 && w.ObjThread()->State() == TObjThread::osIdle;
        };
        // Nothing left that could still ask the server: no message posted before now
        // is pending, no selection waits for its delay, the loader has nothing to do.
        auto settled = [&] {
            bool drained = false;
            QMetaObject::invokeMethod(&w, [&] { drained = true; }, Qt::QueuedConnection);
            return WaitUntil([&] { return drained; }) && !w.SelectionPending() && loaderIdle();
        };

        // Opening a folder of 30 tables asks the server what opening one of a single
        // table asks (pings aside, whose number follows the timing): nothing per table,
        // beyond the listing nothing at all.
        auto openFolder = [&](TVNTTreeNode *folder, int count) {
            const auto from = counters();
            w.FocusNode(folder);
            w.ExpandNode(folder);
            EXPECT_TRUE(WaitUntil([&] { return folder->ChildCount() == count; }));
            EXPECT_TRUE(WaitUntil(settled));
            auto ran = ranSince(from);
            ran.erase("Com_admin_commands");
            return ran;
        };
        // The first folder also asks what a session asks once.
        openFolder(ChildNamed(ChildNamed(server, "vnt_counted_first"), "Tabellen"), 1);
        const auto ranOne = openFolder(ChildNamed(ChildNamed(server, "vnt_counted_one"), "Tabellen"), 1);
        auto ran = openFolder(tables, kTables);
        EXPECT_EQ(ran.count("Com_analyze"), 0u);
        EXPECT_EQ(ran, ranOne);

        // Selecting a table loads its properties, with its statistics refreshed once.
        TVNTTreeNode *t7 = ChildNamed(tables, "t7");
        ASSERT_TRUE(t7);
        auto from = counters();
        w.vstServer->setCurrentIndex(w.Model->IndexOf(t7));
        ASSERT_TRUE(WaitUntil([&] { return w.Obi->GetRowCount() > 3 && w.lblInfo->text().isEmpty(); }));
        bool engineShown = false;
        for (int i = 0; i < w.Obi->GetRowCount(); ++i)
            engineShown = engineShown || w.Obi->GetValueByName(w.Obi->GetFieldName(i)) == QStringLiteral("MyISAM");
        EXPECT_TRUE(engineShown);
        ASSERT_TRUE(WaitUntil(loaderIdle));
        ran = ranSince(from);
        EXPECT_EQ(ran["Com_analyze"], 1) << ::testing::PrintToString(ran);

        // Selected again: the lines are there, nothing is asked; a reload asks again.
        TVNTTreeNode *t8 = ChildNamed(tables, "t8");
        w.vstServer->setCurrentIndex(w.Model->IndexOf(t8));
        ASSERT_TRUE(WaitUntil([&] { return w.FocusedNode() == t8 && w.lblInfo->text().isEmpty(); }));
        ASSERT_TRUE(WaitUntil(loaderIdle));
        from = counters();
        w.vstServer->setCurrentIndex(w.Model->IndexOf(t7));
        ASSERT_TRUE(WaitUntil([&] { return w.FocusedNode() == t7 && w.Obi->GetRowCount() > 3; }));
        EXPECT_TRUE(WaitUntil(settled));
        ran = ranSince(from);
        EXPECT_FALSE(ran.count("Com_analyze") || ran.count("Com_stmt_execute")) << ::testing::PrintToString(ran);
        from = counters();
        w.actPropReload->trigger();
        EXPECT_TRUE(WaitUntil([&] { return ranSince(from).count("Com_stmt_execute") && loaderIdle(); }));
        EXPECT_TRUE(WaitUntil([&] { return w.Obi->GetRowCount() > 3 && w.lblInfo->text().isEmpty(); }));

        admin->ExecDirect("drop database vnt_counted");
        admin->ExecDirect("drop database vnt_counted_one");
        admin->ExecDirect("drop database vnt_counted_first");
        admin->Disconnect();
        w.ShutDown();
    }
    SetPrompter(nullptr);
    TVNTDBManager::Current()->Close();
    UnregisterMySqlEngine(TVNTDBManager::Current());
    FinalizeMySqlEngine();
}

// The user hears at the connect of the restore databases a killed restore left
// on the server: in the message pane, not only in the program's log.
// Alone on the server: a left restore database is named by every other connect.
TEST(MainWindowMariaDb, AConnectTellsInTheMessagePaneWhatAKilledRestoreLeft)
{
    VNT_REQUIRE_MARIADB(db);
    QTemporaryDir dir;
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    TMainOptions options;
    ASSERT_TRUE(DefinedForTheWindow(db, "LeftBehind", dir, prompter, options));
    const std::string left = "#vnt_restore#00c0ffee00c0ffee";
    TfrmMain w(options);
    w.show();
    TVNTTreeNode *server = ConnectedNode(w, "LeftBehind", *prompter, db);
    ASSERT_TRUE(server) << w.mmoMessages->toPlainText().toStdString();
    Ref<IVNTConnection> conn = w.CurConnection(server);
    ASSERT_EQ(conn->ExecDirect("create database if not exists `" + left + "`"), 0);
    conn->Disconnect();
    ASSERT_FALSE(conn->GetConnected());
    w.mmoMessages->clear();
    const bool connected = w.DoConnect(server);
    QCoreApplication::processEvents();
    const std::string said = w.mmoMessages->toPlainText().toStdString();
    conn->ExecDirect("drop database if exists `" + left + "`");
    ASSERT_TRUE(connected) << said;
    EXPECT_NE(said.find("`" + left + "`"), std::string::npos) << said;
}

// A killed restore's journal whose undoing waits for another session's lock:
// the connect returns within the restore's bound, the message pane names what
// it was about to do and the session that holds the lock, and the next
// connect, the lock gone, undoes the restore.
// Alone on the server: a left restore journal and its databases are named by every other connect.
TEST(MainWindowMariaDb, AConnectTellsItsRecoveryAndReturnsWhileAnotherSessionHoldsALock)
{
    VNT_REQUIRE_MARIADB(db);
    QTemporaryDir dir;
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    TMainOptions options;
    ASSERT_TRUE(DefinedForTheWindow(db, "Recovering", dir, prompter, options));
    TfrmMain w(options);
    w.show();
    TVNTTreeNode *server = ConnectedNode(w, "Recovering", *prompter, db);
    ASSERT_TRUE(server) << w.mmoMessages->toPlainText().toStdString();
    Ref<IVNTConnection> conn = w.CurConnection(server);
    auto *mysql = dynamic_cast<TVNTMySql *>(conn.get());
    ASSERT_TRUE(mysql);
    // A restore of `big` killed right after its rename: the replaced table
    // aside, the restored one in its place, the journal says so.
    const std::string target = "vnt_gui_rec_" + std::to_string(getpid()), run = "00000000c0de0001";
    const std::string scratch = "#vnt_restore#" + run, aside = "#vnt_aside#" + run;
    const std::string qt = TVNTMySqlEngine::QuoteIdent(target), qs = TVNTMySqlEngine::QuoteIdent(scratch),
                      qa = TVNTMySqlEngine::QuoteIdent(aside);
    for (const std::string &sql :
         {"DROP DATABASE IF EXISTS " + qt, "CREATE DATABASE " + qt, "CREATE TABLE " + qt + ".big (id int PRIMARY KEY) ENGINE=InnoDB",
          "INSERT INTO " + qt + ".big VALUES (1), (2)", "DROP DATABASE IF EXISTS " + qs, "CREATE DATABASE " + qs,
          "CREATE TABLE " + qs + ".big (id int PRIMARY KEY) ENGINE=InnoDB", "INSERT INTO " + qs + ".big VALUES (1), (2), (3)",
          "DROP DATABASE IF EXISTS " + qa})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    const std::string replaced = mybackup::ReadTableIdentities(*mysql, target, {"big"}).of["big"];
    const std::string restored = mybackup::ReadTableIdentities(*mysql, scratch, {"big"}).of["big"];
    ASSERT_EQ(conn->ExecDirect("CREATE DATABASE " + qa), 0);
    ASSERT_EQ(conn->ExecDirect("RENAME TABLE " + qt + ".big TO " + qa + ".big, " + qs + ".big TO " + qt + ".big"), 0);
    mybackup::TRestoreMarkerInfo info;
    info.run = run;
    info.server = db.host + ":" + std::to_string(db.port);
    info.identity = mybackup::ServerIdentity(*mysql);
    info.database = target;
    info.backup = dir.filePath(QStringLiteral("backup.sql")).toStdString();
    info.started = "2026-01-01T00:00:00Z";
    info.changes = "big";
    info.scratch = scratch;
    info.aside = aside;
    mybackup::TJournalStep targetWitness, scratchWitness, made, rename;
    targetWitness.op = scratchWitness.op = "witness";
    targetWitness.object.database = target;
    targetWitness.tables = {{"big", replaced}};
    scratchWitness.object.database = scratch;
    scratchWitness.tables = {{"big", restored}};
    made.op = "aside";
    made.done = true;
    rename.op = "rename";
    rename.renames = {{target, "big", aside, "big"}, {scratch, "big", target, "big"}};
    rename.identities = {replaced, restored};
    rename.done = true;
    info.steps = {targetWitness, scratchWitness, made, rename};
    std::string markerPath;
    {
        mybackup::TRestoreMarker marker;
        ASSERT_TRUE(marker.Write(info)) << marker.Error();
        markerPath = marker.Path();
        marker.Keep();
    }
    // Another session reads the table in a transaction it keeps open; it lets
    // go after half a minute at the latest.
    Ref<IVNTConnection> holder;
    conn->CloneConnection(holder);
    ASSERT_TRUE(holder && holder->GetConnected());
    const std::string holderId = test::restore::OpenReadingTransaction(*holder, qt + ".big");
    ASSERT_FALSE(holderId.empty());
    test::restore::TEndInTime release([&] { holder->ExecDirect("COMMIT"); }, std::chrono::seconds(30));
    conn->Disconnect();
    w.mmoMessages->clear();
    const auto started = std::chrono::steady_clock::now();
    const bool reconnected = w.DoConnect(server);
    const auto took = std::chrono::steady_clock::now() - started;
    release.Now();
    QCoreApplication::processEvents();
    const std::string said = w.mmoMessages->toPlainText().toStdString();
    EXPECT_TRUE(reconnected) << said;
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_NE(said.find("wird jetzt in Ordnung gebracht"), std::string::npos) << said;
    EXPECT_NE(said.find(holderId + " ("), std::string::npos) << said;
    EXPECT_EQ(said.find("zurückgenommen"), std::string::npos) << said;
    holder->Disconnect();
    // The lock gone, the next connect undoes the restore.
    conn->Disconnect();
    w.mmoMessages->clear();
    EXPECT_TRUE(w.DoConnect(server));
    QCoreApplication::processEvents();
    const std::string undone = w.mmoMessages->toPlainText().toStdString();
    EXPECT_NE(undone.find("zurückgenommen"), std::string::npos) << undone;
    EXPECT_EQ(test::restore::FirstValues(*conn, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + qt + ".big"),
              std::vector<std::string>{"1,2"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(markerPath)));
    for (const std::string &d : {qt, qs, qa})
        conn->ExecDirect("DROP DATABASE IF EXISTS " + d);
    QFile::remove(QString::fromStdString(markerPath));
}

} // namespace
