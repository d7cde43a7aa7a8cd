// The table editor opened from the main window on one of two owners' tables of
// one name (a MODE ANSI database on the Informix stand-in): it loads that owner's
// table, and its column added, its rename and its lock mode reach that table
// only, as the stand-in's catalogue shows.
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTMainTools.h"
#include "tools/VNTTableDetails.h"
#include "tools/VNTTableEditor.h"
#include "tools/VNTTableTools.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>


using namespace vnt;

namespace {

// Every owner's tables with their columns, in one list.
std::vector<std::string> TablesAndColumns(IVNTConnection &c)
{
    // Table ids from 100 up leave out the server's own catalogue tables. Sorting by owner, table
    // and colno gives one fixed order, so the expected list can be written out in full.
    return test::CatalogueRows(c, "select trim(t.owner), t.tabname, c.colname from systables t, syscolumns c "
                            "where t.tabid >= 100 and c.tabid = t.tabid order by 1, 2, c.colno");
}

TEST(TableEditorOwners, EditorOnOneOfTwoOwnersTablesOfOneNameChangesThatTable)
{
    // The definition has to exist before MainOptionsIn, which writes the manager's definitions
    // into the schema file the window is given.
    ASSERT_TRUE(test::MakeIfxStandInDefinition("Owners stand-in", "ol_tabowners", "keeper", "keeper-pw"));
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    ASSERT_TRUE(test::MainOptionsIn(dir, options));
    {
        // The window lives in a block of its own, so it is gone before the prompter is taken away
        // at the end.
        TfrmMain w(options);
        InstallMainTools(w);
        w.show();
        TVNTTreeNode *server = w.ServerNode("Owners stand-in");
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        // keeper, who owns the database, edits ann's "stock"; joe holds one of the name.
        for (const char *sql : {"create database ownersdb with log mode ansi",
                                "create table \"joe\".stock (id integer, joenote char(10))",
                                "create table \"ann\".stock (id integer, qty integer, anntag char(3))",
                                "insert into 'ann'.stock values (7, 70, 'a7')", "commit work"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        // The database and its tables were made by direct SQL, so the tree has to read the server
        // again before "ownersdb" can be found in it.
        w.RefreshDB(server);
        TVNTTreeNode *database = test::ChildCaptioned(server, "ownersdb");
        ASSERT_TRUE(database);
        TVNTTreeNode *tables = test::ChildCaptioned(database, "Tabellen");
        ASSERT_TRUE(tables);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        // The table name is the same for both owners, so the node is picked by its Owner, which
        // carries the single quotes.
        TVNTTreeNode *ann = nullptr;
        for (int i = 0; i < tables->ChildCount(); ++i)
            if (TNodeInfo *info = TfrmMain::NodeInfo(tables->Child(i)); info->Owner == "'ann'")
                ann = tables->Child(i);
        ASSERT_TRUE(ann);
        // Taken from the server instead of written down, so the later check of joe's row does not
        // depend on the default lock mode. With no row, at(0) throws and the test fails.
        const std::string joeLock =
            test::CatalogueRows(*conn, "select locklevel from systables where owner = 'joe'").at(0);
        // Joe's columns as they stand before any edit; the same query is run again after the
        // rename and must give the same rows.
        const std::vector<std::string> joeBefore =
            test::CatalogueRows(*conn, "select t.tabname, c.colname from systables t, syscolumns c where t.owner = 'joe' "
                                 "and c.tabid = t.tabid order by c.colno");

        w.FocusNode(ann);
        w.ActivateNode(ann, false);
        w.SetPermission();
        // Triggering a disabled action does nothing, so its state is checked here and not left to
        // show up as a missing editor.
        ASSERT_TRUE(w.actEditTable->isVisible() && w.actEditTable->isEnabled());
        w.actEditTable->trigger();
        // A QPointer turns null when the editor is deleted, so the later checks of it show that
        // the window outlived each save.
        QPointer<TfrmTabelle> editor = FindTableEditor("Owners stand-in", "ownersdb", "stock", "'ann'");
        ASSERT_TRUE(editor) << w.mmoMessages->toPlainText().toStdString();
        // The same name under the other owner finds nothing: editors are told apart by owner as
        // well as by table.
        EXPECT_EQ(FindTableEditor("Owners stand-in", "ownersdb", "stock", "'joe'"), nullptr);
        QApplication::processEvents();
        // ann's columns, not joe's.
        ASSERT_EQ(editor->ColumnFolder()->ChildCount(), 3) << editor->mmoMessage->toPlainText().toStdString();
        // The record holds the bare owner name, unlike the node and QualifiedName, which quote it.
        EXPECT_EQ(editor->TableRecord()->GetValueByName("Owner"), "ann");

        // Enters a value through the inspector row. ASSERT_TRUE returns from the function it
        // stands in, so a missing row ends this lambda and not the test.
        auto enter = [](TfrmVLObi *form, const char *field, const char *value) {
            TNodeData *row = form->Obi->RowByName(QString::fromLatin1(field));
            ASSERT_TRUE(row) << field;
            form->Obi->DoNewText(row, QString::fromLatin1(value));
        };
        // Saves the editor's pending changes. The action has to be enabled first, which shows that
        // the editor noticed the change, and DataChanged must be false afterwards, which shows
        // that the save went through.
        auto send = [&] {
            QApplication::processEvents();
            ASSERT_TRUE(editor->actSpeichern->isEnabled());
            editor->actSpeichern->trigger();
            QApplication::processEvents();
            EXPECT_FALSE(editor->DataChanged()) << editor->mmoMessage->toPlainText().toStdString();
        };

        // A column added.
        editor->FocusNode(editor->ColumnFolder());
        ASSERT_TRUE(editor->actFeldAnlegen->isEnabled());
        editor->actFeldAnlegen->trigger();
        ASSERT_TRUE(editor->frmFeld->Locked());
        enter(editor->frmFeld, "ColName", "extra");
        // The type goes straight into the data object as its code, not through a row as the name
        // does.
        editor->frmFeld->FDataObject->SetValueByName("ColType", "2"); // INTEGER
        // These two actions belong to the column form. The table on the server is checked after
        // send(), which triggers the editor's own save.
        editor->frmFeld->actSpeichern->trigger();
        editor->frmFeld->actZurueck->trigger();
        send();
        EXPECT_EQ(TablesAndColumns(*conn),
                  (std::vector<std::string>{"ann|stock|id", "ann|stock|qty", "ann|stock|anntag", "ann|stock|extra",
                                            "joe|stock|id", "joe|stock|joenote"}));

        // The table renamed and given row locks; the editor reads it again under its new
        // name, still ann's.
        ASSERT_TRUE(editor);
        // The focus moves from the column folder to the table node, since the next action edits
        // the table itself through frmTabelle.
        editor->FocusNode(editor->TableNode());
        ASSERT_TRUE(editor->actAendern->isEnabled());
        editor->actAendern->trigger();
        ASSERT_TRUE(editor->frmTabelle->Locked());
        enter(editor->frmTabelle, "TabName", "lager");
        editor->frmTabelle->FDataObject->SetValueByName("LockLevel", "2"); // row locks
        editor->frmTabelle->actSpeichern->trigger();
        editor->frmTabelle->actZurueck->trigger();
        send();
        // The lock level set as "2" shows in the catalogue as "R". Joe's row must still have its
        // old name and the lock level read at the start.
        EXPECT_EQ(test::CatalogueRows(*conn, "select trim(owner), tabname, locklevel from systables where tabid >= 100 "
                                       "order by 1, 2"),
                  (std::vector<std::string>{"ann|lager|R", "joe|stock|" + joeLock}));
        EXPECT_EQ(test::CatalogueRows(*conn, "select t.tabname, c.colname from systables t, syscolumns c where t.owner = "
                                       "'joe' and c.tabid = t.tabid order by c.colno"),
                  joeBefore);
        // The row put in before the edits must have come through both saves. The trim takes off
        // the padding of char(3), so 'a7 ' compares as a7.
        EXPECT_EQ(test::CatalogueRows(*conn, "select id, qty, trim(anntag) from 'ann'.lager"),
                  std::vector<std::string>{"7|70|a7"});
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->QualifiedName(), "'ann'.lager");
        // Ann's three columns and "extra" make four.
        EXPECT_EQ(editor->ColumnFolder()->ChildCount(), 4);
        // In a MODE ANSI database a transaction opens by itself, so the queries above have left
        // one open; it is ended before the window shuts down.
        EXPECT_EQ(conn->ExecDirect("commit work"), 0);
        if (editor)
            editor->Destroy();
        w.ShutDown();
    }
    // The prompter is global, so it is taken out for the tests that follow.
    SetPrompter(nullptr);
}

} // namespace
