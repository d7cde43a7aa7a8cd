// The main window as the program builds it, on the Informix engine and its
// client stand-in: the actions the focused node enables, the fourteen server
// statistics offered for a database,
// filter select and editing a procedure run from the menus, judged by the
// stand-in's own rows and catalogue.
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTMainTools.h"
#include "tools/VNTTableDetails.h"
#include "tools/VNTTableEditor.h"
#include "tools/VNTTableTools.h"
#include "ui/VNTDataInspector.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vnt;

namespace {

// The engine goes before the program's services end.
class TMenusStandInEngine : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The order runs from the engine's user down to the engine: the manager closes first, then
        // gives the engine up, and the engine's own state ends last, when the manager no longer
        // lists it.
        TVNTDBManager::Current()->Close();
        UnregisterInformixEngine(TVNTDBManager::Current());
        FinalizeInformixEngine();
    }
};

// The steps build on one another in a single window and connection: the tables made at the start
// feed the menu checks, and later steps reuse the same tree nodes, prompter and lambdas. A new
// step has to leave the three rows of stock alone until the filter has been judged.
TEST(ProgramMenusInformix, StatisticsFilterSelectAndRoutineEditFromTheMenus)
{
    // The path must be set before the library is loaded, and the load must have succeeded before
    // IfxApi() is dereferenced to make the server.
    const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
    SetInformixLibraryPath(lib);
    ASSERT_TRUE(LoadInformixLibrary());
    const std::string root = bench::MakeIfxBenchServer(*IfxApi(), lib, "ol_menus", "menus", "menus-pw");
    ASSERT_FALSE(root.empty());
    test::StartToolsProgramOnce();
    // The environment below is added while a test is already running. gtest still calls its
    // TearDown after the last test, so the engine stays registered for as long as tests may use
    // it.
    RegisterInformixEngine(TVNTDBManager::Current());
    ::testing::AddGlobalTestEnvironment(new TMenusStandInEngine); // gtest owns it
    // The test keeps its own reference so that it can queue dialog answers after the prompter has
    // been handed to the program.
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    // The definition is looked up again under the name it was made with. Server name, user and
    // password repeat the values the bench server was given above; a change in one place needs the
    // same change in the other.
    mgr->InitConnParams("INFORMIX_DRIVER", "Menus stand-in", true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition("Menus stand-in");
    ASSERT_TRUE(def);
    def->SetAsString("HOSTNAME", "localhost");
    def->SetAsString("SERVERNAME", "ol_menus");
    def->SetAsString("STOREPW", "1");
    SetDefinitionSecret(def.get(), "LOGIN", "menus");
    SetDefinitionSecret(def.get(), "PASSWORD", "menus-pw");
    TMainOptions options;
    options.SchemaFile = test::WriteProgramSettings(dir.path());
    options.DefinitionsWhenEmpty = false;
    {
        // The inner scope ends the window while the prompter, the settings folder and the server's
        // files still exist; all three are taken away after it.
        TfrmMain w(options);
        InstallMainTools(w);
        w.show();
        TVNTTreeNode *server = w.ServerNode("Menus stand-in");
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        // The statements run in this order because those after the first name no database: they
        // rely on the newly created one being current. Of the quantities 10, 3 and 0, two lie
        // below 5, which the filter step counts on.
        for (const char *sql : {"create database menusdb with log", "create table stock (id integer, qty integer)",
                                "insert into stock values (1, 10)", "insert into stock values (2, 3)",
                                "insert into stock values (3, 0)",
                                "create procedure restock() update stock set qty = qty + 1; end procedure"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        // The database was made by plain SQL, so the tree is read again before its node is looked
        // for.
        w.RefreshDB(server);
        TVNTTreeNode *database = test::ChildCaptioned(server, "menusdb");
        ASSERT_TRUE(database);
        // SetPermission is given no node and goes by the window's state, so it comes after the
        // focus has moved. Without this step the checks could read the actions as the previous
        // node left them.
        auto activate = [&](TVNTTreeNode *node) {
            w.FocusNode(node);
            w.ActivateNode(node, false);
            w.SetPermission();
        };
        // A folder is read when it has no children yet; one already filled is searched as it
        // stands, so this lookup does not itself pick up objects made later. The result may be
        // null, and the callers check it before use.
        auto object = [&](const char *folder, const char *name) {
            TVNTTreeNode *f = test::ChildCaptioned(database, folder);
            if (f && f->ChildCount() == 0)
                w.RefreshFolder(f);
            return test::ChildCaptioned(f, name);
        };

        // What the focused node enables on this engine.
        struct Case {
            const char *node;
            TVNTTreeNode *at;
            std::vector<QAction *> on, off;
        };
        // The object nodes are looked up while this list is built, before the first case is
        // activated; a failed lookup shows in the loop, under the name of its case.
        const std::vector<Case> cases = {
            {"server", server, {w.actCreateDB, w.actDisconnect, w.actInfos, w.actPing}, {w.actDropDB, w.actDropTable}},
            {"database", database,
             {w.actBackupDB, w.actRestoreDB, w.actDropDB, w.actShowTables, w.actShowProcedures, w.actSingleUser,
              w.actKillSession, w.actProcesses, w.actCompDB, w.actHealth},
             {w.actCreateDB, w.actDropTable, w.actSelectAll}},
            {"table", object("Tabellen", "stock"),
             {w.actSelectAll, w.actSelectFilter, w.actEmptyTable, w.actShowFields, w.actCalcExtents,
              w.actUnloadToClient, w.actLoadFromServer, w.actEditTable, w.actBackupObj, w.actCompObj},
             {w.actDropDB, w.actDebugVersion, w.actCreateTable}},
            {"procedure", object("Prozeduren", "restock"),
             {w.actEditTable, w.actShowCreate, w.actDropTable, w.actBackupObj},
             {w.actSelectAll, w.actEmptyTable, w.actCalcExtents, w.actShowFields}},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.node);
            ASSERT_TRUE(c.at);
            activate(c.at);
            // An action in the first list must be both shown and enabled. For the second list
            // being disabled is enough, whether or not the entry is shown.
            for (QAction *a : c.on)
                EXPECT_TRUE(a->isVisible() && a->isEnabled()) << a->objectName().toStdString();
            for (QAction *a : c.off)
                EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        }

        // The engine's fourteen statistics, offered for a database.
        activate(database);
        ASSERT_TRUE(w.miStatistik->isEnabled());
        // The menu is not opened here, so its signal is sent by hand to let whatever fills or
        // updates the entries run before they are counted.
        emit w.miStatistik->aboutToShow();
        int statistics = 0;
        for (QAction *a : w.miStatistik->actions())
            if (a->objectName().startsWith(QStringLiteral("SERVERSTAT"))) {
                ++statistics;
                EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
                EXPECT_FALSE(a->text().isEmpty());
            }
        EXPECT_EQ(statistics, 14);

        // Filter select on the table: only the rows the filter lets through.
        TVNTTreeNode *stock = object("Tabellen", "stock");
        ASSERT_TRUE(stock);
        activate(stock);
        // The answer is queued before the trigger, because the dialog is answered while the action
        // runs. An empty queue afterwards proves that the dialog was asked for.
        prompter->dialogs.push_back(test::FilterAnswer("qty", "<", "5"));
        ASSERT_TRUE(w.actSelectFilter->isVisible() && w.actSelectFilter->isEnabled());
        w.actSelectFilter->trigger();
        EXPECT_TRUE(prompter->dialogs.empty()) << "the filter dialog was shown";
        TfraSql *frame = w.EditorTabs->FraByIndex(w.pcSql->currentIndex());
        ASSERT_TRUE(frame);
        // An unlocked frame alone could also mean that the select has not started, so the wait
        // asks for rows as well.
        ASSERT_TRUE(test::WaitFor([&] { return !frame->Locked() && frame->vg[0]->Model()->RowCountData() > 0; }))
            << w.mmoMessages->toPlainText().toStdString();
        TData rows;
        TStringList info;
        ASSERT_EQ(conn->SelectResult("select count(*) from stock where qty < 5", rows, info), 0);
        // The first row holds the column headings and the second the count, here 2 for the
        // quantities 3 and 0.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(frame->vg[0]->Model()->RowCountData(), std::stoi(rows[1][0]));

        // Editing the procedure: its drop-and-create text in an editor tab.
        TVNTTreeNode *restock = object("Prozeduren", "restock");
        ASSERT_TRUE(restock);
        activate(restock);
        ASSERT_TRUE(w.actEditTable->isVisible() && w.actEditTable->isEnabled());
        w.actEditTable->trigger();
        // The current tab is asked for again, since the action may have put the text into another
        // tab than the filter's.
        frame = w.EditorTabs->FraByIndex(w.pcSql->currentIndex());
        ASSERT_TRUE(frame);
        ASSERT_TRUE(test::WaitFor([&] { return frame->smmoSql->text().contains(QStringLiteral("restock")); }))
            << w.mmoMessages->toPlainText().toStdString();
        // Case is ignored because the routine was created in lower case while the drop statement
        // is expected in capitals.
        EXPECT_TRUE(frame->smmoSql->text().contains(QStringLiteral("DROP PROCEDURE"), Qt::CaseInsensitive))
            << frame->smmoSql->text().toStdString();
        EXPECT_TRUE(frame->smmoSql->text().contains(QStringLiteral("create procedure"), Qt::CaseInsensitive));
        // "Tabelle anlegen" on the tables folder: the new table is named in its
        // form, gets a column and is made, as the stand-in's catalogue shows.
        TVNTTreeNode *tables = test::ChildCaptioned(database, "Tabellen");
        ASSERT_TRUE(tables);
        activate(tables);
        ASSERT_TRUE(w.actCreateTable->isVisible() && w.actCreateTable->isEnabled());
        w.actCreateTable->trigger();
        // The editor is found under an empty table name, as the new table has none yet. The
        // QPointer turns null if the window is deleted, which the clean-up at the end relies on.
        QPointer<TfrmTabelle> editor = FindTableEditor("Menus stand-in", "menusdb", "");
        ASSERT_TRUE(editor);
        QApplication::processEvents();
        ASSERT_TRUE(editor->frmTabelle->Locked());
        // isVisibleTo asks whether the button would show if the editor did, so the result does not
        // depend on the editor window itself being on screen.
        EXPECT_TRUE(editor->frmTabelle->btnZurueck->isVisibleTo(editor));
        // The grey tree and toolbar say why.
        EXPECT_TRUE(editor->lblEditHint->isVisibleTo(editor));
        EXPECT_TRUE(editor->lblEditHint->text().contains(QStringLiteral("Speichern")));
        // A failed ASSERT in here leaves the lambda and not the test, so the steps after it still
        // run.
        auto enter = [](TfrmVLObi *form, const char *field, const char *value) {
            TNodeData *row = form->Obi->RowByName(QString::fromLatin1(field));
            ASSERT_TRUE(row) << field;
            EXPECT_TRUE(row->Editable()) << field;
            form->Obi->DoNewText(row, QString::fromLatin1(value));
        };
        enter(editor->frmTabelle, "TabName", "lager");
        // Saving in the form and going back releases the editor's tree and toolbar, which is why
        // the hint must be gone before a column can be added. The table itself is made further
        // down by the editor's own save action.
        editor->frmTabelle->actSpeichern->trigger();
        editor->frmTabelle->actZurueck->trigger();
        QApplication::processEvents();
        EXPECT_FALSE(editor->lblEditHint->isVisibleTo(editor));
        editor->FocusNode(editor->ColumnFolder());
        ASSERT_TRUE(editor->actFeldAnlegen->isEnabled());
        editor->actFeldAnlegen->trigger();
        ASSERT_TRUE(editor->frmFeld->Locked());
        enter(editor->frmFeld, "ColName", "nr");
        // The type goes straight into the data object as its code, and the same 2 is expected from
        // syscolumns below. Informix adds 256 to coltype for a column that refuses nulls, so a
        // plain 2 also shows that nr accepts them.
        editor->frmFeld->FDataObject->SetValueByName("ColType", "2"); // INTEGER, shown by its name
        editor->frmFeld->actSpeichern->trigger();
        editor->frmFeld->actZurueck->trigger();
        QApplication::processEvents();
        ASSERT_TRUE(editor->actSpeichern->isEnabled());
        editor->actSpeichern->trigger();
        QApplication::processEvents();
        EXPECT_FALSE(editor->DataChanged()) << editor->mmoMessage->toPlainText().toStdString();
        TData made;
        ASSERT_EQ(conn->SelectResult("select c.colname, c.coltype from syscolumns c, systables t where "
                                     "t.tabname = 'lager' and c.tabid = t.tabid",
                                     made, info),
                  0);
        // Headings plus one row: the table has exactly one column. Its name is trimmed before
        // comparing because the catalogue may pad it with blanks.
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(TrimRightEx(made[1][0]), "nr");
        EXPECT_EQ(made[1][1], "2");
        // The listed tables folder shows the new table.
        EXPECT_TRUE(test::WaitFor([&] { return test::ChildCaptioned(tables, "lager") != nullptr; }, 10000));
        if (editor)
            editor->Destroy();
        w.ShutDown();
    }
    SetPrompter(nullptr);
    // With an error code passed in, a folder that cannot be removed does not throw and so does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace
