// The main window's property pane on a table the editor rebuilt (Informix
// stand-in): the table node takes the new table id from the catalogue, and the
// pane shows the id, the column count and the size the table has now.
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

#include <mutex>

using namespace vnt;

namespace {

// The pane's rows as "caption=value".
std::vector<std::string> PaneRows(TfrmMain &w)
{
    // Row() may give null for an index, and such rows are left out, so the list can be shorter
    // than GetRowCount().
    std::vector<std::string> rows;
    for (int i = 0; i < w.Obi->GetRowCount(); ++i)
        if (TNodeData *row = w.Obi->Model()->Row(i))
            rows.push_back(row->FCaption.toStdString() + "=" + row->FValue.toStdString());
    return rows;
}

// Puts one row on each line, for the failure messages.
std::string Joined(const std::vector<std::string> &rows)
{
    std::string s;
    for (const std::string &r : rows)
        s += r + "\n";
    return s;
}

// The value of the pane's row of that caption.
std::string PaneValue(TfrmMain &w, const std::string &caption)
{
    // rfind from position 0 tests for a prefix, so "Größe [kB]" does not match the row
    // "Anfängliche Größe [kB]". For "Anzahl Spalten=2" the caption's 14 characters and the "=" are
    // cut off, leaving "2". The first match wins.
    for (const std::string &r : PaneRows(w))
        if (r.rfind(caption + "=", 0) == 0)
            return r.substr(caption.size() + 1);
    // Differs from an empty string, so a missing row can be told from a row without a value.
    return "<none>";
}

// Reads the pane before and after one save that adds a column and changes the extents, and holds
// both readings against the catalogue.
TEST(TableEditorPane, ThePaneShowsTheRebuiltTablesIdColumnsAndSize)
{
    ASSERT_TRUE(test::MakeIfxStandInDefinition("Pane stand-in", "ol_tabpane", "keeper", "keeper-pw"));
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    ASSERT_TRUE(test::MainOptionsIn(dir, options));
    {
        TfrmMain w(options);
        InstallMainTools(w);
        w.show();
        TVNTTreeNode *server = w.ServerNode("Pane stand-in");
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        // Creating a database also makes it the current one, so the table and its row land in
        // panedb.
        for (const char *sql : {"create database panedb with log", "create table stock (id integer, name char(20))",
                                "insert into stock values (1, 'bolt')"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w.RefreshDB(server);
        TVNTTreeNode *database = test::ChildCaptioned(server, "panedb");
        ASSERT_TRUE(database);
        TVNTTreeNode *tables = test::ChildCaptioned(database, "Tabellen");
        ASSERT_TRUE(tables);
        w.FocusNode(tables);
        w.RefreshFolder(tables);
        TVNTTreeNode *stock = test::ChildCaptioned(tables, "stock");
        ASSERT_TRUE(stock);
        // This record is kept across the rebuild and read again at the end, so the checks there
        // are about the same node and not a newly found one.
        TNodeInfo *rec = TfrmMain::NodeInfo(stock);
        // Both fields are read under the window's lock, because they may be changing while the
        // test waits. Loading alone is not enough: it is also false before a load has begun, so
        // more than one property is asked for too.
        auto loaded = [&] {
            std::lock_guard<std::recursive_mutex> l(w.Lock());
            return !rec->Loading && rec->Properties.Count() > 1;
        };
        w.FocusNode(stock);
        w.ActivateNode(stock, false);
        ASSERT_TRUE(test::WaitFor(loaded));
        // Lets the pane take up the loaded record before its rows are read.
        QApplication::processEvents();
        const std::string idBefore = test::CatalogueRows(*conn, "select tabid from systables where tabname = 'stock'").at(0);
        const std::string before = Joined(PaneRows(w));
        // The starting values are asserted, since the comparisons after the rebuild mean nothing
        // without them.
        ASSERT_EQ(PaneValue(w, "Tabellen-Id"), idBefore) << before;
        ASSERT_EQ(PaneValue(w, "Anzahl Spalten"), "2") << before;
        const std::string sizeBefore = PaneValue(w, "Größe [kB]");

        // A column added and new extents: the editor rebuilds the table.
        w.SetPermission();
        ASSERT_TRUE(w.actEditTable->isVisible() && w.actEditTable->isEnabled());
        w.actEditTable->trigger();
        // The owner comes from the node, as this test does not name one when it creates the table.
        QPointer<TfrmTabelle> editor = FindTableEditor("Pane stand-in", "panedb", "stock", w.StatementOwner(stock));
        ASSERT_TRUE(editor) << w.mmoMessages->toPlainText().toStdString();
        QApplication::processEvents();
        editor->FocusNode(editor->ColumnFolder());
        ASSERT_TRUE(editor->actFeldAnlegen->isEnabled());
        editor->actFeldAnlegen->trigger();
        ASSERT_TRUE(editor->frmFeld->Locked());
        TNodeData *name = editor->frmFeld->Obi->RowByName(QStringLiteral("ColName"));
        ASSERT_TRUE(name);
        editor->frmFeld->Obi->DoNewText(name, QStringLiteral("qty"));
        editor->frmFeld->FDataObject->SetValueByName("ColType", "2"); // INTEGER
        editor->frmFeld->actSpeichern->trigger();
        editor->frmFeld->actZurueck->trigger();
        // The first number is the initial size, which the pane must show as 64 at the end. The
        // extents and the new column go to the server in one save.
        editor->AcceptExtent(64, 32);
        QApplication::processEvents();
        ASSERT_TRUE(editor->actSpeichern->isEnabled());
        editor->actSpeichern->trigger();
        QApplication::processEvents();
        // Stops here with the editor's messages if the save did not go through, as the rest
        // compares the table it should have made.
        ASSERT_FALSE(editor->DataChanged()) << editor->mmoMessage->toPlainText().toStdString();
        const std::string idAfter = test::CatalogueRows(*conn, "select tabid from systables where tabname = 'stock'").at(0);
        // A new id proves that the table was made anew. With the old id the pane could pass the id
        // check below without having read anything again.
        ASSERT_NE(idAfter, idBefore) << "a rebuild makes the table anew";
        ASSERT_EQ(test::CatalogueRows(*conn, "select ncols from systables where tabname = 'stock'"),
                  std::vector<std::string>{"3"});

        // The node and the pane follow the table the server has now.
        ASSERT_TRUE(test::WaitFor(loaded));
        // The record has been waited for again with the same condition; the pane still needs its
        // events to show it.
        QApplication::processEvents();
        EXPECT_EQ(std::to_string(rec->ObjId), idAfter);
        const std::string after = Joined(PaneRows(w));
        EXPECT_EQ(PaneValue(w, "Tabellen-Id"), idAfter) << after;
        EXPECT_EQ(PaneValue(w, "Anzahl Spalten"), "3") << after;
        // The new size is not known beforehand, so the check is that it differs from the one
        // before.
        EXPECT_NE(PaneValue(w, "Größe [kB]"), sizeBefore) << after;
        EXPECT_EQ(PaneValue(w, "Anfängliche Größe [kB]"), "64") << after;
        // The picture is for looking at; the result of save() is not checked, so a failed write
        // does not fail the test.
        w.grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor_pane_after_rebuild.png"));
        // The editor is closed before the main window shuts down, if it is still there.
        if (editor)
            editor->Destroy();
        w.ShutDown();
    }
    SetPrompter(nullptr);
}

} // namespace
