// The table editor against the private MariaDB server, each change judged by the
// server's own SHOW CREATE TABLE from another session: a column added, a type
// changed and a column moved with the rows kept, the primary key toggled on and
// off, the next AUTO_INCREMENT beyond 32 bits, a statement failing in the middle
// of a send (reported with what was applied, and not repeated on the next send),
// and the editor reached from the main window's table node, found again by
// server, database and table.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "support/test_env.h"
#include "tools/VNTNewSerial.h"
#include "tools/VNTTableDetails.h"
#include "tools/VNTTableEditor.h"
#include "tools/VNTTableTools.h"
#include "mariadbtool_fixture.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTInspectorEditors.h"
#include "ui/VNTPrompter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace vnt;

namespace {

// Sets entries of a detail form's record the way the inspector's editors do.
void Enter(TfrmVLObi *form, const std::vector<std::pair<const char *, const char *>> &values)
{
    for (const auto &[field, value] : values) {
        TNodeData *row = form->Obi->RowByName(QString::fromLatin1(field));
        ASSERT_TRUE(row) << field;
        form->Obi->DoNewText(row, QString::fromLatin1(value));
    }
}

// A value of the index form's column entry, as its inspector takes it.
void EnterEntry(TfrmIndexDetail *form, const char *column, const char *field, const char *value)
{
    const QList<QListWidgetItem *> items = form->clbFields->findItems(QString::fromLatin1(column), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << column;
    form->clbFields->setCurrentItem(items[0]);
    ASSERT_TRUE(form->ObiFeld->DataLoaded()) << column;
    TNodeData *row = form->ObiFeld->RowByName(QString::fromLatin1(field));
    ASSERT_TRUE(row) << field;
    form->ObiFeld->DoNewText(row, QString::fromLatin1(value));
}

// "Speichern" of a detail form in edit mode, which leaves the mode.
void SaveDetail(TfrmVLObi *form)
{
    ASSERT_TRUE(form->Locked());
    form->actSpeichern->trigger();
    QApplication::processEvents();
    ASSERT_FALSE(form->Locked());
}

// Answers as a message box does: the box takes the focus and the event loop runs
// while it shows. Notes each box opened while an inspector cell was being edited.
class TBoxPrompter : public TVNTScriptedPrompter {
public:
    std::function<bool()> editing;
    int insideEdit = 0;
    int MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                   TMsgDlgBtn defaultButton) override
    {
        if (editing && editing())
            ++insideEdit;
        QLineEdit box;
        box.show();
        box.activateWindow();
        box.setFocus();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return TVNTScriptedPrompter::MessageDlg(parent, text, type, buttons, defaultButton);
    }
};

// Picks a value in a cell's own editor and ends it with Return, as a user does.
void Pick(TVNTDataInspector *obi, const char *field, const QString &value)
{
    TNodeData *row = obi->RowByName(QString::fromLatin1(field));
    ASSERT_TRUE(row) << field;
    const QModelIndex at = obi->model()->index(row->FRow, 2);
    obi->setCurrentIndex(at);
    obi->edit(at);
    QWidget *editor = obi->Delegate()->Editor();
    ASSERT_TRUE(editor) << field;
    editor->setFocus();
    if (auto *c = qobject_cast<QComboBox *>(editor)) {
        const int i = c->findText(value);
        ASSERT_GE(i, 0) << field << ": " << value.toStdString();
        c->setCurrentIndex(i);
    } else if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        e->setText(value);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

class TableEditorMariaDb : public test::TMariaDbToolTest {
protected:
    void SetUp() override { SetUpPlace("tabedit"); }
    void TearDown() override
    {
        for (TfrmTabelle *w : windows)
            w->Destroy();
        TMariaDbToolTest::TearDown();
    }
    TfrmTabelle *Open(const std::string &table)
    {
        auto *w = vntCreateForm<TfrmTabelle>();
        windows.push_back(w);
        w->SetPlace(place->DefName, place->Database);
        w->SetConn(place->Conn);
        w->resize(900, 600);
        w->ShowAfterCreate(QString::fromStdString(table));
        QApplication::processEvents();
        return w;
    }
    std::string ShowCreate(const std::string &table) { return test::FirstValue(*other, "SHOW CREATE TABLE " + table, 1); }
    std::string Columns(const std::string &table)
    {
        return test::FirstValue(*other, "SELECT GROUP_CONCAT(COLUMN_NAME, ':', COLUMN_TYPE ORDER BY ORDINAL_POSITION) FROM "
                             "information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                 place->Database + "' AND TABLE_NAME = '" + table + "'");
    }
    void Focus(TfrmTabelle *w, TVNTTreeNode *node)
    {
        ASSERT_TRUE(node);
        w->FocusNode(node);
        ASSERT_EQ(w->FocusedNode(), node);
    }
    // "Ändern" on the column, the values entered in its form, Speichern.
    void ChangeColumn(TfrmTabelle *w, const std::string &column,
                      const std::vector<std::pair<const char *, const char *>> &values)
    {
        Focus(w, w->FindFeld(column));
        w->actAendern->trigger();
        Enter(w->frmFeld, values);
        SaveDetail(w->frmFeld);
    }
    // Speichern of the editor; true when the send succeeded.
    bool Send(TfrmTabelle *w)
    {
        EXPECT_TRUE(w->actSpeichern->isEnabled());
        w->actSpeichern->trigger();
        QApplication::processEvents();
        return !w->DataChanged();
    }

    std::vector<TfrmTabelle *> windows;
};

TEST_F(TableEditorMariaDb, AddsChangesAndMovesColumnsKeepingTheRows)
{
    Exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a VARCHAR(10), b INT) ENGINE=InnoDB");
    Exec("INSERT INTO t VALUES (1, 'x', 10), (2, 'y', 20)");
    const std::string before = test::FirstValue(*other, "SELECT GROUP_CONCAT(id, a, b ORDER BY id) FROM t");
    TfrmTabelle *w = Open("t");
    ASSERT_EQ(w->ColumnFolder()->ChildCount(), 3);

    // A new column, named and typed in its detail form.
    Focus(w, w->ColumnFolder());
    ASSERT_TRUE(w->actFeldAnlegen->isEnabled());
    w->actFeldAnlegen->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    Enter(w->frmFeld, {{"ColName", "c"}, {"Typ", "INT"}, {"Precision", "11"}});
    SaveDetail(w->frmFeld);
    ASSERT_TRUE(w->FindFeld("c"));

    // b becomes BIGINT.
    Focus(w, w->FindFeld("b"));
    w->actAendern->trigger();
    Enter(w->frmFeld, {{"Typ", "BIGINT"}, {"Precision", "20"}});
    SaveDetail(w->frmFeld);

    // a goes behind b.
    Focus(w, w->FindFeld("a"));
    ASSERT_TRUE(w->DropNode(w->FindFeld("a"), w->FindFeld("b"), true));

    QString script;
    w->GetSQL(script);
    EXPECT_NE(script.indexOf(QStringLiteral("ADD")), -1) << script.toStdString();
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Columns("t"), "id:int(11),b:bigint(20),a:varchar(10),c:int(11)") << ShowCreate("t");
    EXPECT_EQ(test::FirstValue(*other, "SELECT GROUP_CONCAT(id, a, b ORDER BY id) FROM t"), before);
    // The tree was read again from the server: nothing is pending.
    EXPECT_FALSE(w->DataChanged());
    ASSERT_EQ(w->ColumnFolder()->ChildCount(), 4);
    EXPECT_EQ(GetNodeInfo(w->ColumnFolder()->Child(1))->Caption(), "b");
}

TEST_F(TableEditorMariaDb, ANewFieldIsSavedAsItStandsOrDiscardedWithZurueck)
{
    Exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
    TfrmTabelle *w = Open("t");
    ASSERT_EQ(w->ColumnFolder()->ChildCount(), 1);

    // "Zurück" discards the new field, without asking to save it.
    Focus(w, w->ColumnFolder());
    w->actFeldAnlegen->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    EXPECT_TRUE(w->frmFeld->actSpeichern->isEnabled());
    const size_t asked = prompter->asked.size();
    w->frmFeld->actZurueck->trigger();
    QApplication::processEvents();
    EXPECT_EQ(prompter->asked.size(), asked);
    EXPECT_FALSE(w->frmFeld->Locked());
    EXPECT_EQ(w->ColumnFolder()->ChildCount(), 1);
    EXPECT_FALSE(w->lblEditHint->isVisible());
    // "Speichern" is there from the start; it keeps the field and frees the editor.
    Focus(w, w->ColumnFolder());
    w->actFeldAnlegen->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    EXPECT_TRUE(w->frmFeld->actSpeichern->isEnabled());
    EXPECT_TRUE(w->lblEditHint->isVisible());
    Enter(w->frmFeld, {{"ColName", "c"}, {"Typ", "INT"}, {"Precision", "11"}});
    w->frmFeld->actSpeichern->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(w->frmFeld->Locked());
    EXPECT_FALSE(w->lblEditHint->isVisible());
    ASSERT_TRUE(w->FindFeld("c"));
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Columns("t"), "id:int(11),c:int(11)") << ShowCreate("t");

    // The two "Speichern" and the two "Hilfe" buttons say which is which.
    EXPECT_NE(w->frmFeld->btnSpeichern->toolTip(), w->btnSpeichern->toolTip());
    EXPECT_NE(w->frmFeld->btnHelp->toolTip(), w->btnHelp->toolTip());
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor_field_saved.png"));
}

// "Zurück" of a detail undoes its edit: the window's "Speichern" and "SQL anzeigen"
// follow whether a change is left, not whether one was ever made.
TEST_F(TableEditorMariaDb, ZurueckTakesTheWindowsSaveAlongWithTheChangeItDiscards)
{
    Exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a INT, b INT) ENGINE=InnoDB");
    struct TCase {
        const char *name;
        bool earlierChange; // a change saved into the tree before the discarded one
        std::function<void(TfrmTabelle *)> edit;
    };
    const std::vector<TCase> cases{
        {"a new field, discarded", false,
         [this](TfrmTabelle *w) {
             Focus(w, w->ColumnFolder());
             w->actFeldAnlegen->trigger();
             Enter(w->frmFeld, {{"ColName", "c"}, {"Typ", "INT"}, {"Precision", "11"}});
         }},
        {"a changed type, discarded", false,
         [this](TfrmTabelle *w) {
             Focus(w, w->FindFeld("a"));
             w->frmFeld->actAendern->trigger();
             Enter(w->frmFeld, {{"Typ", "BIGINT"}, {"Precision", "20"}});
         }},
        {"a changed type, discarded after another column changed", true,
         [this](TfrmTabelle *w) {
             Focus(w, w->FindFeld("a"));
             w->frmFeld->actAendern->trigger();
             Enter(w->frmFeld, {{"Typ", "BIGINT"}, {"Precision", "20"}});
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmTabelle *w = Open("t");
        if (c.earlierChange) {
            Focus(w, w->FindFeld("b"));
            w->frmFeld->actAendern->trigger();
            Enter(w->frmFeld, {{"Typ", "SMALLINT"}, {"Precision", "6"}});
            SaveDetail(w->frmFeld);
            ASSERT_TRUE(w->actSpeichern->isEnabled());
        }
        c.edit(w);
        ASSERT_TRUE(w->frmFeld->Locked());
        // A changed field asks whether to keep the change: no.
        prompter->answers = {mrNo};
        w->frmFeld->actZurueck->trigger();
        QApplication::processEvents();
        prompter->answers.clear();
        ASSERT_FALSE(w->frmFeld->Locked());
        EXPECT_EQ(w->ColumnFolder()->ChildCount(), 3);
        EXPECT_EQ(w->actSpeichern->isEnabled(), c.earlierChange);
        EXPECT_EQ(w->actSQL->isEnabled(), c.earlierChange);
        EXPECT_EQ(w->DataChanged(), c.earlierChange);
        QString script;
        w->GetSQL(script);
        EXPECT_EQ(script.contains(QStringLiteral("SMALLINT"), Qt::CaseInsensitive), c.earlierChange)
            << script.toStdString();
        EXPECT_FALSE(script.contains(QStringLiteral("BIGINT"), Qt::CaseInsensitive)) << script.toStdString();
        if (!c.earlierChange) {
            EXPECT_TRUE(script.trimmed().isEmpty()) << script.toStdString();
            w->grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor_after_zurueck.png"));
        }
        if (c.earlierChange) {
            ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
            EXPECT_EQ(Columns("t"), "id:int(11),a:int(11),b:smallint(6)") << ShowCreate("t");
            Exec("ALTER TABLE t MODIFY b INT");
        }
        EXPECT_EQ(Columns("t").find("bigint"), std::string::npos);
        // Closing asks nothing when nothing is left to save.
        const size_t asked = prompter->asked.size();
        EXPECT_TRUE(w->CanClose());
        EXPECT_EQ(prompter->asked.size(), asked);
    }
}

// The window has no action of its own for Return: as it opens, Return leaves it open.
TEST_F(TableEditorMariaDb, ReturnAsTheWindowOpensLeavesItOpen)
{
    Exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY) ENGINE=InnoDB");
    TfrmTabelle *w = Open("t");
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_FALSE(w->pnlBottom->isAncestorOf(focus)) << focus->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->btnBeenden->isDefault());
}

TEST_F(TableEditorMariaDb, PrimaryKeyToggledOnAndOff)
{
    Exec("CREATE TABLE p (id INT NOT NULL, name VARCHAR(20)) ENGINE=InnoDB");
    Exec("INSERT INTO p VALUES (1, 'a')");
    TfrmTabelle *w = Open("p");
    Focus(w, w->FindFeld("id"));
    ASSERT_TRUE(w->actPrimaryKey->isEnabled());
    w->actPrimaryKey->trigger();
    ASSERT_EQ(w->IndexFolder()->ChildCount(), 1);
    TCustomNodeInfo *key = GetNodeInfo(w->IndexFolder()->Child(0));
    EXPECT_EQ(key->Caption(), "PRIMARY");
    EXPECT_EQ(key->Data->GetZustand(), vdzConfirmed);
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("p").find("PRIMARY KEY (`id`)"), std::string::npos) << ShowCreate("p");

    // Toggled on the loaded key: marked, then revived, then marked again and sent.
    Focus(w, w->FindFeld("id"));
    w->actPrimaryKey->trigger();
    TVNTTreeNode *keyNode = w->FindPIndex();
    ASSERT_TRUE(keyNode);
    EXPECT_EQ(GetNodeInfo(keyNode)->STATUS(), "D");
    Focus(w, w->FindFeld("id"));
    w->actPrimaryKey->trigger();
    EXPECT_EQ(GetNodeInfo(keyNode)->Data->GetZustand(), vdzChanged);
    Focus(w, w->FindFeld("id"));
    w->actPrimaryKey->trigger();
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(ShowCreate("p").find("PRIMARY KEY"), std::string::npos) << ShowCreate("p");
    EXPECT_EQ(w->IndexFolder()->ChildCount(), 0);
}

TEST_F(TableEditorMariaDb, NextAutoIncrementKeeps64Bits)
{
    Exec("CREATE TABLE s (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT) ENGINE=InnoDB");
    Exec("INSERT INTO s (v) VALUES (1), (2)");
    TfrmTabelle *w = Open("s");
    ASSERT_TRUE(w->actSetSerial->isEnabled());
    QString shown;
    prompter->dialogs.push_back([&shown](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmNewSerial &>(d);
        shown = dlg.sedtNeuerWert->text();
        dlg.sedtNeuerWert->Editor()->setText(QStringLiteral("5000000000"));
        dlg.grab().save(QStringLiteral(VNT_BINARY_DIR "/newserial.png"));
        dlg.btnOkClick();
        return dlg.result();
    });
    w->actSetSerial->trigger();
    EXPECT_EQ(shown, QStringLiteral("3"));
    EXPECT_EQ(w->PendingSerial(), 5000000000LL);
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("s").find("AUTO_INCREMENT=5000000000"), std::string::npos) << ShowCreate("s");
    EXPECT_EQ(w->PendingSerial(), 0);

    // Cancel leaves nothing pending.
    w->actSetSerial->trigger();
    EXPECT_EQ(w->PendingSerial(), 0);
    EXPECT_FALSE(w->DataChanged());
}

TEST_F(TableEditorMariaDb, FailingStatementStopsTheSendAndIsNotRepeated)
{
    Exec("CREATE TABLE f (id INT NOT NULL PRIMARY KEY, d INT, a VARCHAR(10)) ENGINE=InnoDB");
    Exec("INSERT INTO f VALUES (1, 5, 'abc')");
    TfrmTabelle *w = Open("f");
    // 1. drop d, 2. a to INT (its text is no number: the server refuses), 3. add c.
    Focus(w, w->FindFeld("d"));
    w->actFeldLoeschen->trigger();
    Focus(w, w->FindFeld("a"));
    w->actAendern->trigger();
    Enter(w->frmFeld, {{"Typ", "INT"}, {"Precision", "11"}});
    SaveDetail(w->frmFeld);
    Focus(w, w->ColumnFolder());
    w->actFeldAnlegen->trigger();
    Enter(w->frmFeld, {{"ColName", "c"}, {"Typ", "INT"}, {"Precision", "11"}});
    SaveDetail(w->frmFeld);

    EXPECT_FALSE(Send(w));
    EXPECT_EQ(Columns("f"), "id:int(11),a:varchar(10)") << "only the drop reached the server";
    ASSERT_EQ(w->AppliedStatements().size(), 1u);
    EXPECT_NE(w->AppliedStatements()[0].find("DROP COLUMN `d`"), std::string::npos);
    const std::string memo = w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(memo.find("2 von 3"), std::string::npos) << memo;
    EXPECT_NE(memo.find("DROP COLUMN `d`"), std::string::npos) << memo;
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
    EXPECT_TRUE(w->DataChanged());
    EXPECT_EQ(GetNodeInfo(w->FindFeld("d"))->STATUS(), "D");

    // Corrected: a stays text, longer. The drop is not sent again (it would fail).
    Focus(w, w->FindFeld("a"));
    w->actAendern->trigger();
    Enter(w->frmFeld, {{"Typ", "VARCHAR"}, {"Precision", "20"}});
    SaveDetail(w->frmFeld);
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Columns("f"), "id:int(11),a:varchar(20),c:int(11)");
    EXPECT_TRUE(w->AppliedStatements().empty());
    EXPECT_EQ(test::FirstValue(*other, "SELECT a FROM f WHERE id = 1"), "abc");
}

// Deleting: a new column goes at once; a loaded one takes its one-column index
// along and leaves the other index with its second column.
TEST_F(TableEditorMariaDb, DeletedColumnTakesItsIndexesAlong)
{
    Exec("CREATE TABLE d (id INT NOT NULL PRIMARY KEY, a INT, b INT, KEY ia (a), KEY iab (a, b)) ENGINE=InnoDB");
    Exec("INSERT INTO d VALUES (1, 2, 3)");
    TfrmTabelle *w = Open("d");
    Focus(w, w->ColumnFolder());
    w->actFeldAnlegen->trigger();
    ASSERT_EQ(w->ColumnFolder()->ChildCount(), 4);
    w->frmFeld->actZurueck->trigger();
    QApplication::processEvents();
    // Left unconfirmed, the new column is dropped by its form; a confirmed one by the action.
    ASSERT_EQ(w->ColumnFolder()->ChildCount(), 3);
    w->actFeldAnlegen->trigger();
    Enter(w->frmFeld, {{"ColName", "tmp"}, {"Typ", "INT"}, {"Precision", "11"}});
    SaveDetail(w->frmFeld);
    Focus(w, w->FindFeld("tmp"));
    w->actFeldLoeschen->trigger();
    EXPECT_EQ(w->FindFeld("tmp"), nullptr);
    EXPECT_EQ(w->FocusedNode(), w->ColumnFolder());

    Focus(w, w->FindFeld("a"));
    w->actFeldLoeschen->trigger();
    EXPECT_EQ(vnt::GetNodeInfo(w->FindFeld("a"))->STATUS(), "D");
    TCustomNodeInfo *ia = nullptr, *iab = nullptr;
    for (int i = 0; i < w->IndexFolder()->ChildCount(); ++i) {
        TCustomNodeInfo *info = vnt::GetNodeInfo(w->IndexFolder()->Child(i));
        (info->Caption() == "ia" ? ia : info->Caption() == "iab" ? iab : info) = info;
    }
    ASSERT_TRUE(ia && iab);
    EXPECT_EQ(ia->STATUS(), "D");
    EXPECT_EQ(ia->Data->GetZustand(), vdzDelete);
    ASSERT_EQ(iab->Data->GetChildCount(), 1);
    EXPECT_EQ(iab->Data->ChildName(0), "b");
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    const std::string create = ShowCreate("d");
    EXPECT_EQ(create.find("`a`"), std::string::npos) << create;
    EXPECT_EQ(create.find("KEY `ia`"), std::string::npos) << create;
    EXPECT_NE(create.find("KEY `iab` (`b`)"), std::string::npos) << create;
    EXPECT_EQ(test::FirstValue(*other, "SELECT CONCAT(id, '-', b) FROM d"), "1-3");
}

// A new index made in the index form by checking a column: one change at a
// time, the entry saved with the index and shown checked again.
TEST_F(TableEditorMariaDb, IndexMadeByCheckingAColumn)
{
    Exec("CREATE TABLE x (id INT NOT NULL PRIMARY KEY, qty INT, note VARCHAR(20)) ENGINE=InnoDB");
    TfrmTabelle *w = Open("x");
    Focus(w, w->IndexFolder());
    ASSERT_TRUE(w->actIndexAnlegen->isEnabled());
    w->actIndexAnlegen->trigger();
    TfrmIndexDetail *form = w->frmIndex;
    ASSERT_TRUE(form->Locked());
    ASSERT_EQ(form->clbFields->count(), 3);
    // Sorted by name without regard to case.
    EXPECT_EQ(form->clbFields->item(1)->text(), QStringLiteral("note"));
    ASSERT_TRUE(form->clbFields->isEnabled());
    QListWidgetItem *qty = form->clbFields->item(2);
    ASSERT_EQ(qty->text(), QStringLiteral("qty"));
    qty->setCheckState(Qt::Checked);
    EXPECT_FALSE(form->clbFields->isEnabled()) << "a second column waits for Speichern or Zurück";
    ASSERT_EQ(form->FDataObject->GetChildCount(), 1);
    EXPECT_TRUE(form->ObiFeld->DataLoaded());
    SaveDetail(form);
    TVNTTreeNode *node = w->IndexFolder()->Child(w->IndexFolder()->ChildCount() - 1);
    IVNTDetailData *index = vnt::GetNodeInfo(node)->Data.get();
    ASSERT_EQ(index->GetChildCount(), 1);
    EXPECT_EQ(index->GetChilds(0)->GetZustand(), vdzConfirmed);
    Focus(w, node);
    EXPECT_EQ(w->frmIndex->clbFields->item(2)->checkState(), Qt::Checked);
    const std::string name = vnt::GetNodeInfo(node)->Caption();
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("x").find("KEY `" + name + "` (`qty`)"), std::string::npos) << ShowCreate("x");
}

// A loaded index opened with "Ändern" keeps the index form's "Speichern" off, as
// the other forms do, until a value or a column changed; left with "Zurück" it
// stays in the tree as it was. Saved with a column checked, the server has it.
TEST_F(TableEditorMariaDb, IndexFormSavesOnlyAChange)
{
    Exec("CREATE TABLE x (id INT NOT NULL PRIMARY KEY, a INT, b INT, KEY ia (a)) ENGINE=InnoDB");
    const std::string before = ShowCreate("x");
    TfrmTabelle *w = Open("x");
    TVNTTreeNode *ia = test::ChildCaptioned(w->IndexFolder(), "ia");
    TfrmIndexDetail *form = w->frmIndex;
    const struct {
        const char *name;
        std::function<void()> edit;
        bool changed;
    } steps[] = {
        {"nothing", [] {}, false},
        {"a value", [&] { Enter(form, {{"Unique", "1"}}); }, true},
        {"a column", [&] { form->clbFields->findItems(QStringLiteral("b"), Qt::MatchExactly)[0]->setCheckState(Qt::Checked); },
         true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        Focus(w, ia);
        w->actAendern->trigger();
        ASSERT_TRUE(form->Locked());
        EXPECT_FALSE(form->actSpeichern->isEnabled());
        step.edit();
        EXPECT_EQ(form->actSpeichern->isEnabled(), step.changed);
        // Left with "Zurück" and its question answered "Nein": the index is there as loaded.
        prompter->answers = {mrNo};
        form->actZurueck->trigger();
        QApplication::processEvents();
        prompter->answers.clear();
        ASSERT_FALSE(form->Locked());
        ASSERT_EQ(test::ChildCaptioned(w->IndexFolder(), "ia"), ia);
        EXPECT_EQ(GetNodeInfo(ia)->Data->GetZustand(), vdzLoaded);
        EXPECT_EQ(GetNodeInfo(ia)->Data->GetChildCount(), 1);
        EXPECT_FALSE(w->DataChanged());
    }
    EXPECT_EQ(ShowCreate("x"), before);

    Focus(w, ia);
    w->actAendern->trigger();
    form->clbFields->findItems(QStringLiteral("b"), Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    // A new entry is numbered by the count of those before it, from 0: it follows a.
    EnterEntry(form, "b", "Position", "2");
    SaveDetail(form);
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("x").find("KEY `ia` (`a`,`b`)"), std::string::npos) << ShowCreate("x");
}

// The main window's table node opens the editor; the same table is found again
// only on the same server and database.
TEST_F(TableEditorMariaDb, ReachedFromTheMainWindowTableNode)
{
    Exec("CREATE TABLE orders (id INT NOT NULL PRIMARY KEY, qty INT, note VARCHAR(40)) ENGINE=InnoDB");
    TVNTTreeNode *database = ConnectMain([](TfrmMain &m) { InstallTableEditorActions(m); });
    ASSERT_TRUE(database);
    const auto child = test::ChildCaptioned;
    TVNTTreeNode *tables = child(database, "Tabellen");
    ASSERT_TRUE(tables);
    main->FocusNode(tables);
    main->RefreshFolder(tables);
    ASSERT_TRUE(test::WaitFor([&] { return child(tables, "orders") != nullptr; }));
    main->FocusNode(child(tables, "orders"));
    ASSERT_TRUE(main->actEditTable->isVisible());
    ASSERT_TRUE(main->actEditTable->isEnabled());
    main->actEditTable->trigger();
    TfrmTabelle *w = FindTableEditor(place->DefName, place->Database, "orders");
    ASSERT_TRUE(w);
    windows.push_back(w);
    EXPECT_EQ(w->ColumnFolder()->ChildCount(), 3);
    // Asked again, the same window answers; the name's case does not matter.
    main->actEditTable->trigger();
    EXPECT_EQ(FindTableEditor(place->DefName, place->Database, "ORDERS"), w);
    EXPECT_EQ(FindTableEditor(place->DefName, place->Database + "_other", "orders"), nullptr);
    EXPECT_EQ(FindTableEditor("another server", place->Database, "orders"), nullptr);

    w->FocusNode(w->FindFeld("qty"));
    QApplication::processEvents();
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor.png"));

    // "Tabelle anlegen" on the tables folder: a new table, its form open for editing.
    main->FocusNode(tables);
    ASSERT_TRUE(main->actCreateTable->isEnabled());
    main->actCreateTable->trigger();
    TfrmTabelle *fresh = FindTableEditor(place->DefName, place->Database, "");
    ASSERT_TRUE(fresh);
    windows.push_back(fresh);
    QApplication::processEvents();
    EXPECT_EQ(vnt::GetNodeInfo(fresh->TableNode())->STATUS(), "N");
    EXPECT_TRUE(fresh->frmTabelle->Locked());
}

// A column whose server text holds a clause the script cannot write: the send
// is refused with the engine's reason, nothing reaches the server and the
// change stays in the tree.
TEST_F(TableEditorMariaDb, RefusedScriptIsReportedAndNotSent)
{
    Exec("SET SESSION sql_mode = 'IGNORE_BAD_TABLE_OPTIONS'");
    Exec("CREATE TABLE odd (id INT NOT NULL PRIMARY KEY, e INT FOO='BAR') ENGINE=InnoDB");
    const std::string before = ShowCreate("odd");
    TfrmTabelle *w = Open("odd");
    Focus(w, w->FindFeld("e"));
    w->actAendern->trigger();
    Enter(w->frmFeld, {{"Comment", "neu"}});
    SaveDetail(w->frmFeld);
    EXPECT_FALSE(Send(w));
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompter->asked.back().text.contains(QStringLiteral("`FOO`='BAR'")))
        << prompter->asked.back().text.toStdString();
    EXPECT_TRUE(w->DataChanged());
    EXPECT_EQ(GetNodeInfo(w->FindFeld("e"))->Data->GetValueByName("Comment"), "neu");
    EXPECT_EQ(ShowCreate("odd"), before);
}

// An edit of one attribute of a column, saved and then undone by a second edit
// and save, leaves what the column holds as the server had it: the members of an
// ENUM with a backslash, a comma, a quote and the word NULL (and the rows that
// hold them), and a binary default whose bytes are no UTF-8.
TEST_F(TableEditorMariaDb, EditsOfAColumnKeepItsEnumMembersAndBinaryDefault)
{
    Exec("CREATE TABLE es (id int PRIMARY KEY, e enum('','a,b','x''y','\\\\','NULL','c\\nd'), "
         "vb varbinary(10) DEFAULT 0x00FF) ENGINE=InnoDB");
    Exec("INSERT INTO es (id, e) VALUES (1, ''), (2, 'a,b'), (3, 'x''y'), (4, '\\\\'), (5, 'NULL'), (6, 'c\\nd')");
    const std::string definition = ShowCreate("es");
    // The rows and the default of a row that names no value, by the columns' names of the moment.
    auto rows = [&](const std::string &e, const std::string &vb) {
        return test::FirstValue(*other, "SELECT GROUP_CONCAT(id, ':', HEX(`" + e + "`), ':', HEX(`" + vb +
                                            "`) ORDER BY id) FROM es");
    };
    auto defaultBytes = [&](const std::string &vb) {
        Exec("INSERT INTO es (id) VALUES (99)");
        const std::string hex = test::FirstValue(*other, "SELECT HEX(`" + vb + "`) FROM es WHERE id = 99");
        Exec("DELETE FROM es WHERE id = 99");
        return hex;
    };
    const std::string held = rows("e", "vb");
    const std::string type = "SELECT GROUP_CONCAT(HEX(COLUMN_TYPE) ORDER BY ORDINAL_POSITION) FROM "
                             "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'es'";
    const std::string types = test::FirstValue(*other, type);
    ASSERT_EQ(defaultBytes("vb"), "00FF");
    ASSERT_NE(held.find(":5C:"), std::string::npos) << held;
    const struct {
        const char *column, *field, *there, *back;
    } edits[] = {
        {"e", "Comment", "x", ""}, {"e", "ColName", "e2", "e"}, {"vb", "Comment", "x", ""}, {"vb", "ColName", "vb2", "vb"},
    };
    TfrmTabelle *w = Open("es");
    for (const auto &edit : edits) {
        SCOPED_TRACE(std::string(edit.column) + " " + edit.field);
        const bool renames = std::string(edit.field) == "ColName", isE = std::string(edit.column) == "e";
        std::string name = edit.column;
        for (const char *value : {edit.there, edit.back}) {
            Focus(w, w->FindFeld(name));
            w->actAendern->trigger();
            Enter(w->frmFeld, {{edit.field, value}});
            SaveDetail(w->frmFeld);
            ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
            if (renames)
                name = value;
            EXPECT_EQ(rows(isE ? name : "e", isE ? "vb" : name), held);
            EXPECT_EQ(defaultBytes(isE ? "vb" : name), "00FF");
        }
        EXPECT_EQ(test::FirstValue(*other, type), types);
        EXPECT_EQ(ShowCreate("es"), definition);
    }
}

// A member appended to an ENUM's or SET's list as the editor shows it: every member
// keeps its bytes, whatever quote, backslash or bracket it holds, as the server
// holds the same list typed by hand; the rows keep theirs. A list that is no list
// of literals is refused, naming the column, and nothing is sent.
TEST_F(TableEditorMariaDb, AMemberAppendedKeepsTheOthersByteForByte)
{
    const struct {
        const char *definition; // the column's type as made
        const char *expected;   // the type made by hand with the member appended
        const char *value;      // a row's value
    } cases[] = {
        {"ENUM('a\"b','c')", "ENUM('a\"b','c','d')", "'c'"},
        {"ENUM('x''y', 'p\\\\q', 'r)s', '\"', '')", "ENUM('x''y', 'p\\\\q', 'r)s', '\"', '', 'd')", "'r)s'"},
        {"SET('a\"b', 'c\\\\d)', 'e''f')", "SET('a\"b', 'c\\\\d)', 'e''f', 'd')", "'a\"b,e''f'"},
    };
    const std::string typeSql = "SELECT HEX(COLUMN_TYPE) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                "DATABASE() AND COLUMN_NAME = 'v' AND TABLE_NAME = ";
    const std::string rowsSql = "SELECT GROUP_CONCAT(id, ':', IFNULL(HEX(v), '-') ORDER BY id) FROM m";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.definition);
        Exec("DROP TABLE IF EXISTS m, hand");
        Exec(std::string("CREATE TABLE m (id INT PRIMARY KEY, v ") + c.definition + ")");
        Exec(std::string("INSERT INTO m VALUES (1, ") + c.value + "), (2, NULL)");
        Exec(std::string("CREATE TABLE hand (v ") + c.expected + ")");
        const std::string held = test::FirstValue(*other, rowsSql);
        TfrmTabelle *w = Open("m");
        ASSERT_TRUE(w->FindFeld("v"));
        const std::string shown = GetNodeInfo(w->FindFeld("v"))->Data->GetValueByName("Value");
        ChangeColumn(w, "v", {{"Value", (shown + ",'d'").c_str()}});
        ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString()
                             << (prompter->asked.empty() ? "" : prompter->asked.back().text.toStdString());
        EXPECT_EQ(test::FirstValue(*other, typeSql + "'m'"), test::FirstValue(*other, typeSql + "'hand'"));
        EXPECT_EQ(test::FirstValue(*other, rowsSql), held);
        Exec("INSERT INTO m VALUES (3, 'd')");
    }

    // Not a list of literals: refused before anything is sent.
    const std::string type = test::FirstValue(*other, typeSql + "'m'");
    TfrmTabelle *w = Open("m");
    ChangeColumn(w, "v", {{"Value", "'a',b"}});
    const size_t asked = prompter->asked.size();
    EXPECT_FALSE(Send(w));
    ASSERT_GT(prompter->asked.size(), asked);
    const std::string text = prompter->asked.back().text.toStdString();
    EXPECT_NE(text.find("`v`"), std::string::npos) << text;
    EXPECT_NE(text.find("'a',b"), std::string::npos) << text;
    EXPECT_EQ(test::FirstValue(*other, typeSql + "'m'"), type);
    EXPECT_TRUE(w->DataChanged());
}

// The connection is the main window's: another window may move it to another
// database. The script is read from and sent to the editor's own database.
TEST_F(TableEditorMariaDb, ChangeGoesToTheEditorsDatabase)
{
    const std::string second = place->Database + "_b";
    Exec("CREATE DATABASE `" + second + "`");
    Exec("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, a INT DEFAULT 1) ENGINE=InnoDB");
    Exec("CREATE TABLE `" + second + "`.t (id INT NOT NULL PRIMARY KEY, a INT DEFAULT 2) ENGINE=InnoDB");
    const std::string untouched = ShowCreate("`" + second + "`.t");
    TfrmTabelle *w = Open("t");
    Focus(w, w->FindFeld("a"));
    w->actAendern->trigger();
    Enter(w->frmFeld, {{"Comment", "eins"}});
    SaveDetail(w->frmFeld);
    ASSERT_EQ(place->Conn->SelectDB(second), 0);
    EXPECT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("t").find("`a` int(11) DEFAULT 1 COMMENT 'eins'"), std::string::npos) << ShowCreate("t");
    EXPECT_EQ(ShowCreate("`" + second + "`.t"), untouched);
    Exec("DROP DATABASE `" + second + "`");
}

// "Tabelle anlegen" on the tables folder: the table is named in its form (Zurück
// offered), fields are added, the table is saved and the server has it; the
// field inspector follows the selected field, a change typed there is asked
// about on "Zurück", and closing while a form is in edit mode offers Zurück.
TEST_F(TableEditorMariaDb, NewTableIsNamedFilledSavedAndClosed)
{
    TVNTTreeNode *database = ConnectMain([](TfrmMain &m) { InstallTableEditorActions(m); });
    ASSERT_TRUE(database);
    TVNTTreeNode *tables = test::ChildCaptioned(database, "Tabellen");
    ASSERT_TRUE(tables);
    main->FocusNode(tables);
    ASSERT_TRUE(main->actCreateTable->isEnabled());
    main->actCreateTable->trigger();
    QPointer<TfrmTabelle> w = FindTableEditor(place->DefName, place->Database, "");
    ASSERT_TRUE(w);
    windows.push_back(w);
    QApplication::processEvents();

    TfrmTabelleDetail *form = w->frmTabelle;
    ASSERT_TRUE(form->Locked());
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor_newtable.png"));
    EXPECT_TRUE(w->actBeenden->isEnabled());
    EXPECT_TRUE(form->btnZurueck->isVisibleTo(w) && form->actZurueck->isEnabled());
    TNodeData *name = form->Obi->RowByName(QStringLiteral("Tablename"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->Editable());
    Enter(form, {{"Tablename", "neu"}});
    ASSERT_TRUE(form->Obi->RowByName(QStringLiteral("Engine")));
    EXPECT_TRUE(form->Obi->RowByName(QStringLiteral("Engine"))->Editable());
    EXPECT_TRUE(form->Obi->RowByName(QStringLiteral("Comment"))->Editable());
    Enter(form, {{"Engine", "InnoDB"}, {"Comment", "neue Tabelle"}});
    SaveDetail(form);
    EXPECT_TRUE(w->vst->isEnabled());
    EXPECT_EQ(GetNodeInfo(w->TableNode())->Caption(), "neu");

    // Two fields; the second keeps "NULL-Werte: Ja".
    for (const auto &[field, type, precision, nulls] :
         {std::tuple{"id", "INT", "11", "0"}, std::tuple{"email", "VARCHAR", "64", ""}}) {
        Focus(w, w->ColumnFolder());
        ASSERT_TRUE(w->actFeldAnlegen->isEnabled());
        w->actFeldAnlegen->trigger();
        ASSERT_TRUE(w->frmFeld->Locked());
        EXPECT_TRUE(w->frmFeld->btnZurueck->isVisibleTo(w));
        Enter(w->frmFeld, {{"ColName", field}, {"Typ", type}, {"Precision", precision}});
        if (*nulls)
            Enter(w->frmFeld, {{"CanNull", nulls}});
        else
            Enter(w->frmFeld, {{"Default", "keine"}});
        SaveDetail(w->frmFeld);
        ASSERT_TRUE(w->FindFeld(field));
    }
    Focus(w, w->FindFeld("id"));
    w->actPrimaryKey->trigger();
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    const std::string created = ShowCreate("neu");
    for (const char *part : {"`id` int(11) NOT NULL", "`email` varchar(64) DEFAULT 'keine'", "PRIMARY KEY (`id`)",
                             "COMMENT='neue Tabelle'"})
        EXPECT_NE(created.find(part), std::string::npos) << part << "\n" << created;
    EXPECT_EQ(FindTableEditor(place->DefName, place->Database, "neu"), w);

    // A field form saved with "Speichern" leaves edit mode: the hint goes and the
    // table can be sent at once.
    Focus(w, w->FindFeld("email"));
    QApplication::processEvents();
    w->actAendern->trigger();
    Enter(w->frmFeld, {{"Comment", "Kontakt"}});
    EXPECT_TRUE(w->lblEditHint->isVisible());
    w->frmFeld->actSpeichern->trigger();
    QApplication::processEvents();
    ASSERT_FALSE(w->frmFeld->Locked());
    EXPECT_FALSE(w->lblEditHint->isVisible());
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("neu").find("COMMENT 'Kontakt'"), std::string::npos) << ShowCreate("neu");

    // The field inspector shows the field selected, one after the other.
    for (const char *field : {"id", "email", "id"}) {
        Focus(w, w->FindFeld(field));
        QApplication::processEvents();
        TNodeData *row = w->frmFeld->Obi->RowByName(QStringLiteral("ColName"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->FValue, QString::fromLatin1(field));
    }
    // A change typed there and left with "Zurück" is asked about, and kept on "Ja".
    Focus(w, w->FindFeld("email"));
    QApplication::processEvents();
    w->actAendern->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    Enter(w->frmFeld, {{"Comment", "Adresse"}});
    const size_t asked = prompter->asked.size();
    prompter->answers = {mrYes};
    w->frmFeld->actZurueck->trigger();
    QApplication::processEvents();
    ASSERT_EQ(prompter->asked.size(), asked + 1);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Feld geändert. Speichern?"));
    EXPECT_EQ(GetNodeInfo(w->FindFeld("email"))->Data->GetValueByName("Comment"), "Adresse");
    EXPECT_TRUE(w->DataChanged());

    // Closing while a form is in edit mode: the question offers "Zurück", which
    // leaves the mode; then the save question, answered "Ja", sends the change.
    Focus(w, w->FindFeld("id"));
    QApplication::processEvents();
    w->actAendern->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor_new.png"));
    QStringList offered;
    prompter->dialogs.push_back([&offered](QDialog &d) {
        auto &box = dynamic_cast<QMessageBox &>(d);
        box.grab().save(QStringLiteral(VNT_BINARY_DIR "/tableeditor_leave.png"));
        QAbstractButton *back = nullptr;
        for (QAbstractButton *b : box.buttons()) {
            offered << b->text();
            if (b->text() == QStringLiteral("Zurück"))
                back = b;
        }
        if (back)
            back->click();
        return d.result();
    });
    prompter->answers = {mrYes};
    std::erase(windows, w.data());
    ASSERT_TRUE(w->actBeenden->isEnabled());
    w->actBeenden->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(offered.contains(QStringLiteral("Zurück"))) << offered.join(',').toStdString();
    QApplication::processEvents();
    EXPECT_FALSE(w) << "the window closes";
    EXPECT_NE(ShowCreate("neu").find("COMMENT 'Adresse'"), std::string::npos) << ShowCreate("neu");
}

// A table with a foreign key of SET NULL / NO ACTION, one to a table of another
// database beside a local table of the same name, a SPATIAL key and a descending
// primary key. One edit of one node at a time, made in its detail form and sent:
// the server's own view differs from before by what the edit says and nothing
// else; a save that leaves everything as loaded sends no statement (the binary
// log holds none), and a statement the server refuses leaves the table as it was.
TEST_F(TableEditorMariaDb, AnEditOfAKeyOrIndexChangesThatAloneInOneStep)
{
    const std::string far = place->Database + "_far";
    Exec("CREATE DATABASE `" + far + "`");
    Exec("CREATE TABLE `" + far + "`.ref (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec("CREATE TABLE ref (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec("INSERT INTO parent VALUES (1), (2)");
    Exec("INSERT INTO ref VALUES (1)");
    Exec("INSERT INTO `" + far + "`.ref VALUES (1)");
    const std::string create =
        "CREATE TABLE ch (id INT NOT NULL, p INT, q INT, g GEOMETRY NOT NULL, PRIMARY KEY (id DESC), SPATIAL KEY sg (g),"
        " CONSTRAINT fk_p FOREIGN KEY (p) REFERENCES parent (id) ON DELETE SET NULL ON UPDATE NO ACTION,"
        " CONSTRAINT fk_q FOREIGN KEY (q) REFERENCES `" + far + "`.ref (id) ON DELETE CASCADE ON UPDATE SET NULL,"
        " CONSTRAINT ck CHECK (id > 0))"
        " ENGINE=InnoDB";
    auto keys = [&] {
        return test::FirstValue(*other, "SELECT GROUP_CONCAT(CONSTRAINT_NAME, ' ', IF(UNIQUE_CONSTRAINT_SCHEMA = "
                                        "DATABASE(), '', 'far.'), REFERENCED_TABLE_NAME, ' ', DELETE_RULE, '/', "
                                        "UPDATE_RULE ORDER BY CONSTRAINT_NAME SEPARATOR ', ') FROM "
                                        "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
                                        "DATABASE() AND TABLE_NAME = 'ch'");
    };
    auto indexes = [&] {
        return test::FirstValue(*other, "SELECT GROUP_CONCAT(INDEX_NAME, ' ', INDEX_TYPE, ' ', COLUMN_NAME, ' ', "
                                        "IFNULL(COLLATION, '-'), ' ', IFNULL(SUB_PART, '-'), ' ', NON_UNIQUE ORDER BY "
                                        "INDEX_NAME, SEQ_IN_INDEX SEPARATOR ', ') FROM information_schema.STATISTICS "
                                        "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'ch'");
    };
    auto rows = [&](const std::string &sql) {
        TData r;
        TStringList info;
        EXPECT_EQ(other->SelectResult(sql, r, info), 0) << sql;
        return r;
    };
    const std::string keysLoaded = "fk_p parent SET NULL/NO ACTION, fk_q far.ref CASCADE/SET NULL";
    const std::string indexesLoaded =
        "fk_p BTREE p A - 1, fk_q BTREE q A - 1, PRIMARY BTREE id D - 0, sg SPATIAL g A 32 1";

    using Edit = std::function<void(TfrmTabelle *)>;
    using Values = std::vector<std::pair<const char *, const char *>>;
    // Ändern on the index (X) or constraint (O) of that name, the values entered in
    // its form one after the other, Speichern.
    auto change = [this](char kind, const char *name, std::vector<Values> steps) -> Edit {
        return [=, this](TfrmTabelle *w) {
            Focus(w, test::ChildCaptioned(kind == 'X' ? w->IndexFolder() : w->ConstraintFolder(), name));
            w->actAendern->trigger();
            TfrmVLObi *form = kind == 'X' ? static_cast<TfrmVLObi *>(w->frmIndex) : w->frmConstr;
            ASSERT_TRUE(form->Locked()) << name;
            for (const Values &values : steps)
                Enter(form, values);
            SaveDetail(form);
        };
    };
    auto remove = [this](char kind, const char *name) -> Edit {
        return [=, this](TfrmTabelle *w) {
            Focus(w, test::ChildCaptioned(kind == 'X' ? w->IndexFolder() : w->ConstraintFolder(), name));
            (kind == 'X' ? w->actIndexLoeschen : w->actDelConstr)->trigger();
        };
    };
    const std::string farRef = "REFERENCES `" + far + "`.`ref` (`id`)";
    struct TCase {
        const char *name;
        Edit edit;
        std::vector<std::pair<std::string, std::string>> changes; // SHOW CREATE TABLE: before -> after
        std::string keys = {}, indexes = {};                       // the catalogue afterwards; empty: as loaded
        std::function<void()> meanwhile = {};                      // on the server, before the send
    };
    // The server makes a foreign key's own index anew, as the table's last one.
    const std::vector<TCase> cases{
        {"fk_p renamed", change('O', "fk_p", {{{"CONSTRAINT_NAME", "fk_p2"}}}),
         {{"  KEY `fk_p` (`p`),\n  KEY `fk_q` (`q`),", "  KEY `fk_q` (`q`),\n  KEY `fk_p2` (`p`),"},
          {"CONSTRAINT `fk_p` ", "CONSTRAINT `fk_p2` "}},
         "fk_p2 parent SET NULL/NO ACTION, fk_q far.ref CASCADE/SET NULL",
         "fk_p2 BTREE p A - 1, fk_q BTREE q A - 1, PRIMARY BTREE id D - 0, sg SPATIAL g A 32 1"},
        {"fk_q renamed", change('O', "fk_q", {{{"CONSTRAINT_NAME", "fk_q2"}}}),
         {{"KEY `fk_q` (`q`)", "KEY `fk_q2` (`q`)"}, {"CONSTRAINT `fk_q` ", "CONSTRAINT `fk_q2` "}},
         "fk_p parent SET NULL/NO ACTION, fk_q2 far.ref CASCADE/SET NULL",
         "fk_p BTREE p A - 1, fk_q2 BTREE q A - 1, PRIMARY BTREE id D - 0, sg SPATIAL g A 32 1"},
        {"fk_p saved as loaded", change('O', "fk_p", {{{"CONSTRAINT_NAME", "x"}}, {{"CONSTRAINT_NAME", "fk_p"}}}), {}},
        {"fk_q saved as loaded", change('O', "fk_q", {{{"DEL_CASCADE", "0"}}, {{"DEL_CASCADE", "1"}}}), {}},
        {"fk_p: cascading delete ticked", change('O', "fk_p", {{{"DEL_CASCADE", "1"}}}),
         {{"  KEY `fk_p` (`p`),\n  KEY `fk_q` (`q`),", "  KEY `fk_q` (`q`),\n  KEY `fk_p` (`p`),"},
          {"ON DELETE SET NULL ON UPDATE NO ACTION", "ON DELETE CASCADE ON UPDATE NO ACTION"}},
         "fk_p parent CASCADE/NO ACTION, fk_q far.ref CASCADE/SET NULL"},
        {"fk_q: cascading delete unticked", change('O', "fk_q", {{{"DEL_CASCADE", "0"}}}),
         {{farRef + " ON DELETE CASCADE ON UPDATE SET NULL", farRef + " ON UPDATE SET NULL"}},
         "fk_p parent SET NULL/NO ACTION, fk_q far.ref RESTRICT/SET NULL"},
        {"fk_q deleted", remove('O', "fk_q"),
         {{",\n  CONSTRAINT `fk_q` FOREIGN KEY (`q`) " + farRef + " ON DELETE CASCADE ON UPDATE SET NULL", ""}},
         "fk_p parent SET NULL/NO ACTION"},
        {"ck saved as loaded", change('O', "ck", {{{"CONDITION", "`id` > -1"}}, {{"CONDITION", "`id` > 0"}}}), {}},
        {"ck: condition changed", change('O', "ck", {{{"CONDITION", "`id` > -1"}}}),
         {{"CHECK (`id` > 0)", "CHECK (`id` > -1)"}}},
        {"sg renamed", change('X', "sg", {{{"IndexName", "sg2"}}}), {{"SPATIAL KEY `sg` ", "SPATIAL KEY `sg2` "}}, "",
         "fk_p BTREE p A - 1, fk_q BTREE q A - 1, PRIMARY BTREE id D - 0, sg2 SPATIAL g A 32 1"},
        {"sg saved as loaded", change('X', "sg", {{{"IndexName", "x"}}, {{"IndexName", "sg"}}}), {}},
        {"sg deleted", remove('X', "sg"), {{"  SPATIAL KEY `sg` (`g`),\n", ""}}, "",
         "fk_p BTREE p A - 1, fk_q BTREE q A - 1, PRIMARY BTREE id D - 0"},
        {"PRIMARY saved as loaded",
         [this](TfrmTabelle *w) {
             Focus(w, test::ChildCaptioned(w->IndexFolder(), "PRIMARY"));
             w->actAendern->trigger();
             ASSERT_TRUE(w->frmIndex->Locked());
             EnterEntry(w->frmIndex, "id", "Sort", "ASC");
             EnterEntry(w->frmIndex, "id", "Sort", "DESC");
             SaveDetail(w->frmIndex);
         },
         {}},
        // Refused by the server, the one statement holds nothing of the change: a
        // unique key over two equal points, and a key whose child without its
        // parent came in while the window was open.
        {"sg made unique, refused", change('X', "sg", {{{"Unique", "1"}}}), {}},
        {"fk_p renamed, refused", change('O', "fk_p", {{{"CONSTRAINT_NAME", "fk_p2"}}}), {}, "", "",
         [this] {
             Exec("SET foreign_key_checks = 0");
             Exec("INSERT INTO ch VALUES (3, 99, NULL, POINT(2, 2))");
             Exec("SET foreign_key_checks = 1");
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DROP TABLE IF EXISTS ch");
        Exec(create);
        Exec("INSERT INTO ch VALUES (1, 1, 1, POINT(0, 0)), (2, 1, NULL, POINT(0, 0))");
        const std::string before = ShowCreate("ch");
        ASSERT_EQ(keys(), keysLoaded);
        ASSERT_EQ(indexes(), indexesLoaded);
        TfrmTabelle *w = Open("ch");
        c.edit(w);
        if (c.meanwhile)
            c.meanwhile();
        const TData logAt = rows("SHOW MASTER STATUS");
        ASSERT_GT(logAt.size(), 1u);
        const bool refused = std::string(c.name).find("refused") != std::string::npos;
        QString script;
        w->GetSQL(script);
        EXPECT_EQ(Send(w), !refused) << script.toStdString() << w->mmoMessage->toPlainText().toStdString();
        std::string expected = before;
        for (const auto &[from, to] : c.changes) {
            const size_t at = expected.find(from);
            ASSERT_NE(at, std::string::npos) << from << "\n" << before;
            expected.replace(at, from.size(), to);
        }
        EXPECT_EQ(ShowCreate("ch"), expected) << script.toStdString();
        EXPECT_EQ(keys(), c.keys.empty() ? keysLoaded : c.keys);
        EXPECT_EQ(indexes(), c.indexes.empty() ? indexesLoaded : c.indexes);
        std::vector<std::string> logged;
        for (const auto &e : rows("SHOW BINLOG EVENTS IN '" + logAt[1][0] + "' FROM " + logAt[1][1]))
            if (!e.empty() && e.back().find("`" + place->Database + "`") != std::string::npos)
                logged.push_back(e.back());
        if (c.changes.empty() && !refused) {
            EXPECT_TRUE(logged.empty()) << logged.front();
        }
    }
    Exec("DROP TABLE ch");
    Exec("DROP DATABASE `" + far + "`");
}

// One edit of one key of `t` in its detail form, sent: a foreign key keeps the
// rules the server has for it by its own name, whatever another key's text holds
// and whatever changed meanwhile, unless the user changed a box; a key whose
// columns change keeps its name, also one an earlier change left under an interim
// name, unless another index on other columns holds that name (which stays: the
// key is refused, naming it); a key sharing a UNIQUE index's name is edited as
// itself; and the primary key is never renamed, nor another index renamed to it:
// that is refused, naming the index, before anything is sent. The rows stay as they were throughout.
TEST_F(TableEditorMariaDb, AKeyIsWrittenWithTheRulesTheServerHasAndEndsUnderItsOwnName)
{
    Exec("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec("INSERT INTO parent VALUES (1), (2)");
    auto keys = [&] {
        return test::FirstValue(
            *other, "SELECT GROUP_CONCAT(r.CONSTRAINT_NAME, '(', (SELECT GROUP_CONCAT(k.COLUMN_NAME ORDER BY "
                    "k.ORDINAL_POSITION) FROM information_schema.KEY_COLUMN_USAGE k WHERE k.CONSTRAINT_SCHEMA = "
                    "r.CONSTRAINT_SCHEMA AND k.TABLE_NAME = r.TABLE_NAME AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME "
                    "AND k.REFERENCED_TABLE_NAME IS NOT NULL), ') ', r.DELETE_RULE, '/', r.UPDATE_RULE ORDER BY "
                    "r.CONSTRAINT_NAME SEPARATOR ', ') FROM information_schema.REFERENTIAL_CONSTRAINTS r WHERE "
                    "r.CONSTRAINT_SCHEMA = DATABASE() AND r.TABLE_NAME = 't'");
    };
    auto indexes = [&] {
        return test::FirstValue(*other, "SELECT GROUP_CONCAT(INDEX_NAME, '(', COLUMN_NAME, ')', IF(NON_UNIQUE, '', "
                                        "' unique') ORDER BY INDEX_NAME, SEQ_IN_INDEX SEPARATOR ', ') FROM "
                                        "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                                        "TABLE_NAME = 't'");
    };
    auto rows = [&](const std::string &sql) {
        TData r;
        TStringList info;
        EXPECT_EQ(other->SelectResult(sql, r, info), 0) << sql;
        return r;
    };
    using Edit = std::function<void(TfrmTabelle *)>;
    using Values = std::vector<std::pair<const char *, const char *>>;
    // Ändern on the index (X) or constraint (O) of that name, the values entered in
    // its form one after the other, Speichern.
    auto change = [this](char kind, const char *name, std::vector<Values> steps) -> Edit {
        return [=, this](TfrmTabelle *w) {
            Focus(w, test::ChildCaptioned(kind == 'X' ? w->IndexFolder() : w->ConstraintFolder(), name));
            w->actAendern->trigger();
            TfrmVLObi *form = kind == 'X' ? static_cast<TfrmVLObi *>(w->frmIndex) : w->frmConstr;
            ASSERT_TRUE(form->Locked()) << name;
            for (const Values &values : steps)
                Enter(form, values);
            SaveDetail(form);
        };
    };
    // `b`'s quoted name stands in a_fk's line of SHOW CREATE TABLE, which cascades.
    const std::string crossed =
        "CREATE TABLE t (id INT PRIMARY KEY, a INT, b INT, CONSTRAINT a_fk FOREIGN KEY (b) REFERENCES parent (id) ON "
        "DELETE CASCADE ON UPDATE CASCADE, CONSTRAINT b FOREIGN KEY (a) REFERENCES parent (id)) ENGINE=InnoDB";
    const std::string crossedRows = "INSERT INTO t VALUES (1, 1, 2), (2, 2, 1), (3, NULL, NULL)";
    const std::string twoColumns = "CREATE TABLE t (id INT PRIMARY KEY, p INT, p2 INT, CONSTRAINT fk_p FOREIGN KEY (p) "
                                   "REFERENCES parent (id)) ENGINE=InnoDB";
    const std::string twoColumnRows = "INSERT INTO t VALUES (1, 1, 2), (2, 2, 1)";
    struct TCase {
        const char *name;
        std::string create, insert;
        Edit edit;
        std::string keys, indexes;            // the catalogue afterwards
        std::function<void()> meanwhile = {}; // on the server, by another session, before the send
        std::string refusal = {};             // shown instead of a send; nothing reaches the server
    };
    const std::vector<TCase> cases{
        {"b renamed", crossed, crossedRows, change('O', "b", {{{"CONSTRAINT_NAME", "b2"}}}),
         "a_fk(b) CASCADE/CASCADE, b2(a) RESTRICT/RESTRICT", "a_fk(b), b2(a), PRIMARY(id) unique"},
        {"b renamed and named back: nothing sent", crossed, crossedRows,
         change('O', "b", {{{"CONSTRAINT_NAME", "x"}}, {{"CONSTRAINT_NAME", "b"}}}),
         "a_fk(b) CASCADE/CASCADE, b(a) RESTRICT/RESTRICT", "a_fk(b), b(a), PRIMARY(id) unique"},
        {"b re-ruled by another session, then renamed", crossed, crossedRows,
         change('O', "b", {{{"CONSTRAINT_NAME", "b2"}}}), "a_fk(b) CASCADE/CASCADE, b2(a) CASCADE/SET NULL",
         "a_fk(b), b2(a), PRIMARY(id) unique",
         [&] {
             ASSERT_EQ(other->ExecDirect("ALTER TABLE t DROP FOREIGN KEY b"), 0);
             ASSERT_EQ(other->ExecDirect("ALTER TABLE t ADD CONSTRAINT b FOREIGN KEY (a) REFERENCES parent (id) ON "
                                         "DELETE CASCADE ON UPDATE SET NULL"),
                       0);
         }},
        {"b re-ruled by another session, its delete box ticked", crossed, crossedRows,
         change('O', "b", {{{"DEL_CASCADE", "1"}}}), "a_fk(b) CASCADE/CASCADE, b(a) CASCADE/SET NULL",
         "a_fk(b), b(a), PRIMARY(id) unique",
         [&] {
             ASSERT_EQ(other->ExecDirect("ALTER TABLE t DROP FOREIGN KEY b"), 0);
             ASSERT_EQ(other->ExecDirect("ALTER TABLE t ADD CONSTRAINT b FOREIGN KEY (a) REFERENCES parent (id) ON "
                                         "DELETE SET NULL ON UPDATE SET NULL"),
                       0);
         }},
        {"fk_p on another column under its own name", twoColumns, twoColumnRows,
         change('O', "fk_p", {{{"FIELDS", "p2"}}}), "fk_p(p2) RESTRICT/RESTRICT", "fk_p(p2), PRIMARY(id) unique"},
        {"fk_p_vnt1, left by an earlier change, named back",
         "CREATE TABLE t (id INT PRIMARY KEY, p INT, p2 INT, CONSTRAINT fk_p_vnt1 FOREIGN KEY (p2) REFERENCES parent "
         "(id)) ENGINE=InnoDB",
         twoColumnRows, change('O', "fk_p_vnt1", {{{"CONSTRAINT_NAME", "fk_p"}}}), "fk_p(p2) RESTRICT/RESTRICT",
         "fk_p(p2), PRIMARY(id) unique"},
        {"fk_p_vnt1 named back beside an index fk_p on its own column",
         "CREATE TABLE t (id INT PRIMARY KEY, p INT, p2 INT, KEY fk_p (p2), CONSTRAINT fk_p_vnt1 FOREIGN KEY (p2) "
         "REFERENCES parent (id)) ENGINE=InnoDB",
         twoColumnRows, change('O', "fk_p_vnt1", {{{"CONSTRAINT_NAME", "fk_p"}}}), "fk_p(p2) RESTRICT/RESTRICT",
         "fk_p(p2), PRIMARY(id) unique"},
        {"fk_p_vnt1 not named back over another's index fk_p on another column",
         "CREATE TABLE t (id INT PRIMARY KEY, p INT, p2 INT, KEY fk_p (p), CONSTRAINT fk_p_vnt1 FOREIGN KEY (p2) "
         "REFERENCES parent (id)) ENGINE=InnoDB",
         twoColumnRows, change('O', "fk_p_vnt1", {{{"CONSTRAINT_NAME", "fk_p"}}}), "fk_p_vnt1(p2) RESTRICT/RESTRICT",
         "fk_p(p), fk_p_vnt1(p2), PRIMARY(id) unique", {}, "`fk_p`"},
        {"fk_u, the name of a UNIQUE index too, renamed",
         "CREATE TABLE t (id INT PRIMARY KEY, p INT, UNIQUE KEY fk_u (p), CONSTRAINT fk_u FOREIGN KEY (p) REFERENCES "
         "parent (id) ON DELETE SET NULL) ENGINE=InnoDB",
         "INSERT INTO t VALUES (1, 1), (2, 2)", change('O', "fk_u", {{{"CONSTRAINT_NAME", "fk_u2"}}}),
         "fk_u2(p) SET NULL/RESTRICT", "fk_u(p) unique, PRIMARY(id) unique"},
        {"PRIMARY renamed", twoColumns, twoColumnRows, change('X', "PRIMARY", {{{"IndexName", "pk"}}}),
         "fk_p(p) RESTRICT/RESTRICT", "fk_p(p), PRIMARY(id) unique", {}, "`PRIMARY`"},
        {"a UNIQUE renamed PRIMARY",
         "CREATE TABLE t (id INT PRIMARY KEY, u INT, UNIQUE KEY uq (u)) ENGINE=InnoDB",
         "INSERT INTO t VALUES (1, 10), (2, 20)", change('X', "uq", {{{"IndexName", "PRIMARY"}}}), "",
         "PRIMARY(id) unique, uq(u) unique", {}, "`uq`"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DROP TABLE IF EXISTS t");
        Exec(c.create);
        Exec(c.insert);
        const TData before = rows("SELECT * FROM t ORDER BY id");
        const std::string keysBefore = keys(), indexesBefore = indexes();
        TfrmTabelle *w = Open("t");
        c.edit(w);
        if (c.meanwhile)
            c.meanwhile();
        const TData logAt = rows("SHOW MASTER STATUS");
        ASSERT_GT(logAt.size(), 1u);
        QString script;
        w->GetSQL(script);
        const size_t asked = prompter->asked.size();
        EXPECT_EQ(Send(w), c.refusal.empty()) << script.toStdString() << w->mmoMessage->toPlainText().toStdString();
        EXPECT_EQ(keys(), c.keys) << script.toStdString();
        EXPECT_EQ(indexes(), c.indexes) << script.toStdString();
        EXPECT_EQ(rows("SELECT * FROM t ORDER BY id"), before);
        std::vector<std::string> logged;
        for (const auto &e : rows("SHOW BINLOG EVENTS IN '" + logAt[1][0] + "' FROM " + logAt[1][1]))
            if (!e.empty() && e.back().find("`" + place->Database + "`") != std::string::npos)
                logged.push_back(e.back());
        if (!c.refusal.empty()) {
            EXPECT_TRUE(logged.empty()) << logged.front();
            ASSERT_GT(prompter->asked.size(), asked);
            EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
            EXPECT_TRUE(prompter->asked.back().text.contains(QString::fromStdString(c.refusal)))
                << prompter->asked.back().text.toStdString();
            EXPECT_TRUE(w->DataChanged());
        } else if (keys() == keysBefore && indexes() == indexesBefore) {
            EXPECT_TRUE(logged.empty()) << logged.front();
        }
    }
    Exec("DROP TABLE t");
}

// A column narrowed in a session whose SQL mode is not strict (as a server's
// administrator may set it): the server refuses to cut a text or clamp a number,
// its text is shown, the rows keep their bytes, the session keeps its own mode and
// the tree its changes, which sent again corrected go through.
TEST_F(TableEditorMariaDb, NarrowingThatWouldCutStoredValuesIsRefusedInANonStrictSession)
{
    for (const char *engine : {"InnoDB", "MyISAM"}) {
        SCOPED_TRACE(engine);
        Exec("DROP TABLE IF EXISTS n");
        Exec(std::string("CREATE TABLE n (id INT NOT NULL PRIMARY KEY, v VARCHAR(20), k INT) ENGINE=") + engine);
        Exec("INSERT INTO n VALUES (1, 'abcdefghij', 300), (2, 'ab', 1)");
        Exec("SET SESSION sql_mode = ''");
        const std::string rowsSql = "SELECT GROUP_CONCAT(id, ':', HEX(v), ':', k ORDER BY id) FROM n";
        const std::string held = test::FirstValue(*other, rowsSql);
        TfrmTabelle *w = Open("n");
        Focus(w, w->FindFeld("v"));
        w->actAendern->trigger();
        Enter(w->frmFeld, {{"Precision", "3"}});
        SaveDetail(w->frmFeld);
        Focus(w, w->FindFeld("k"));
        w->actAendern->trigger();
        Enter(w->frmFeld, {{"Typ", "TINYINT"}, {"Precision", "4"}});
        SaveDetail(w->frmFeld);

        const size_t asked = prompter->asked.size();
        EXPECT_FALSE(Send(w));
        EXPECT_EQ(test::FirstValue(*other, rowsSql), held);
        EXPECT_EQ(Columns("n"), "id:int(11),v:varchar(20),k:int(11)");
        ASSERT_GT(prompter->asked.size(), asked);
        EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
        EXPECT_TRUE(prompter->asked.back().text.contains(QStringLiteral("'v'")))
            << prompter->asked.back().text.toStdString();
        EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT @@SESSION.sql_mode"), "");
        EXPECT_TRUE(w->DataChanged());
        EXPECT_EQ(GetNodeInfo(w->FindFeld("v"))->Data->GetValueByName("Precision"), "3");
        EXPECT_EQ(GetNodeInfo(w->FindFeld("k"))->Data->GetValueByName("Typ"), "TINYINT");

        // Corrected to lengths and a type that hold the values, it goes through.
        Focus(w, w->FindFeld("v"));
        w->actAendern->trigger();
        Enter(w->frmFeld, {{"Precision", "10"}});
        SaveDetail(w->frmFeld);
        Focus(w, w->FindFeld("k"));
        w->actAendern->trigger();
        Enter(w->frmFeld, {{"Typ", "SMALLINT"}, {"Precision", "6"}});
        SaveDetail(w->frmFeld);
        ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
        EXPECT_EQ(Columns("n"), "id:int(11),v:varchar(10),k:smallint(6)");
        EXPECT_EQ(test::FirstValue(*other, rowsSql), held);
        EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT @@SESSION.sql_mode"), "");
    }
}

TEST_F(TableEditorMariaDb, CellEditsNeverOpenABoxInsideTheirCommitNorWarnOfTheProgramsOwnValues)
{
    Exec("CREATE TABLE t (a VARCHAR(10)) ENGINE=InnoDB");
    auto box = std::make_shared<TBoxPrompter>();
    SetPrompter(box);
    prompter = box;
    TfrmTabelle *w = Open("t");
    w->show();
    Focus(w, w->ColumnFolder());
    ASSERT_TRUE(w->actFeldAnlegen->isEnabled());
    w->actFeldAnlegen->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    QPointer<TVNTDataInspector> obi = w->frmFeld->Obi;
    box->editing = [obi] { return obi && obi->Delegate()->Editor() != nullptr; };
    Enter(w->frmFeld, {{"ColName", "id"}});

    // INT makes the engine set the precision to 0 itself: shown as it is, no warning.
    Pick(obi, "Typ", QStringLiteral("INT"));
    ASSERT_TRUE(obi);
    EXPECT_EQ(obi->RowByName(QStringLiteral("Precision"))->FValue, QStringLiteral("0"));
    TNodeData *nulls = obi->RowByName(QStringLiteral("CanNull"));
    ASSERT_TRUE(nulls && nulls->FAliasList.size() == 2) << (nulls ? nulls->FAliasList.join(',').toStdString() : "");
    const QString no = nulls->FAliasList[nulls->FValueList.indexOf(QStringLiteral("0"))];
    Pick(obi, "CanNull", no);
    ASSERT_TRUE(obi);
    EXPECT_EQ(nulls->FValue, QStringLiteral("0"));
    EXPECT_EQ(box->insideEdit, 0) << "a message box opened inside a cell's commit";
    for (const auto &a : box->asked)
        ADD_FAILURE() << "asked: " << a.text.toStdString();

    // Speichern asks nothing either; the column reaches the server as shown.
    box->asked.clear();
    SaveDetail(w->frmFeld);
    EXPECT_TRUE(box->asked.empty()) << box->asked.front().text.toStdString();
    ASSERT_TRUE(w->FindFeld("id"));
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ShowCreate("t").find("`id` int(11) NOT NULL"), std::string::npos) << ShowCreate("t");
    EXPECT_EQ(box->insideEdit, 0);
}

// A new type that would change stored values is refused before anything is sent,
// named with the column, the type and how many values: the server rounds a DECIMAL,
// cuts fractional seconds and narrows a DOUBLE without an error, strict or not. A
// change every value survives goes through.
TEST_F(TableEditorMariaDb, ANewTypeThatWouldChangeStoredValuesIsCountedAndRefused)
{
    using Values = std::vector<std::pair<const char *, const char *>>;
    const struct {
        const char *column, *value;
        Values entries;
        const char *type; // in the message
        bool fits;
    } cases[] = {
        {"DECIMAL(10,4)", "1.2345", {{"Scale", "2"}}, "DECIMAL(10,2)", false},
        {"DATETIME(6)", "'2020-01-01 10:00:00.987654'", {{"Precision", "0"}}, "DATETIME", false},
        {"TIME(3)", "'10:00:00.999'", {{"Precision", "0"}}, "TIME", false},
        {"DOUBLE", "0.1", {{"Typ", "FLOAT"}, {"Precision", "0"}, {"Scale", "0"}}, "FLOAT", false},
        {"DECIMAL(10,4)", "1.2300", {{"Scale", "2"}}, "", true},
    };
    const std::string rowsSql = "SELECT GROUP_CONCAT(id, ':', IFNULL(HEX(CAST(v AS CHAR)), '-') ORDER BY id) FROM r";
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.value);
        Exec("DROP TABLE IF EXISTS r");
        Exec(std::string("CREATE TABLE r (id INT PRIMARY KEY, v ") + c.column + ")");
        Exec(std::string("INSERT INTO r VALUES (1, ") + c.value + "), (2, NULL)");
        const std::string held = test::FirstValue(*other, rowsSql), type = Columns("r");
        TfrmTabelle *w = Open("r");
        Focus(w, w->FindFeld("v"));
        w->actAendern->trigger();
        Enter(w->frmFeld, c.entries);
        SaveDetail(w->frmFeld);
        const size_t asked = prompter->asked.size();
        if (c.fits) {
            ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
            EXPECT_EQ(Columns("r"), "id:int(11),v:decimal(10,2)");
            EXPECT_EQ(test::FirstValue(*other, "SELECT v FROM r WHERE id = 1"), "1.23");
            continue;
        }
        EXPECT_FALSE(Send(w));
        EXPECT_EQ(test::FirstValue(*other, rowsSql), held);
        EXPECT_EQ(Columns("r"), type);
        ASSERT_GT(prompter->asked.size(), asked);
        const std::string text = prompter->asked.back().text.toStdString();
        EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
        for (const std::string &part : {std::string("`v`"), std::string(c.type), std::string(": 1 gespeicherte")})
            EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        EXPECT_TRUE(w->DataChanged());
    }
}

// A zero date is a value the wider type keeps: it is never counted as one that would
// change. Under TRADITIONAL the server itself refuses the change, with its own
// text; in a mode that allows zero dates the change goes through and keeps them.
TEST_F(TableEditorMariaDb, AZeroDateWidenedIsNotCountedAsAChangedValue)
{
    const std::string rowsSql = "SELECT GROUP_CONCAT(id, ':', IFNULL(HEX(CAST(v AS CHAR)), '-') ORDER BY id) FROM z";
    const struct {
        const char *mode;
        bool sent;
    } cases[] = {{"TRADITIONAL", false}, {"", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Exec("SET SESSION sql_mode = ''");
        Exec("DROP TABLE IF EXISTS z");
        Exec("CREATE TABLE z (id INT PRIMARY KEY, v DATETIME)");
        Exec("INSERT INTO z VALUES (1, '0000-00-00 00:00:00'), (2, '2020-01-00 10:00:00'), (3, NULL), "
             "(4, '2020-01-01 10:00:00')");
        const std::string held = test::FirstValue(*other, rowsSql);
        Exec(std::string("SET SESSION sql_mode = '") + c.mode + "'");
        TfrmTabelle *w = Open("z");
        ChangeColumn(w, "v", {{"Precision", "6"}});
        const size_t asked = prompter->asked.size();
        const bool sent = Send(w);
        const std::string said = w->mmoMessage->toPlainText().toStdString() +
                                 (prompter->asked.size() > asked ? prompter->asked.back().text.toStdString() : "");
        EXPECT_EQ(said.find("gespeicherte"), std::string::npos) << said;
        EXPECT_EQ(sent, c.sent) << said;
        if (c.sent) {
            EXPECT_EQ(Columns("z"), "id:int(11),v:datetime(6)");
            EXPECT_EQ(test::FirstValue(*other, "SELECT GROUP_CONCAT(id, ':', IFNULL(v, '-') ORDER BY id) FROM z"),
                      "1:0000-00-00 00:00:00.000000,2:2020-01-00 10:00:00.000000,3:-,4:2020-01-01 10:00:00.000000");
        } else {
            EXPECT_NE(said.find("Incorrect datetime value"), std::string::npos) << said;
            EXPECT_EQ(Columns("z"), "id:int(11),v:datetime");
            EXPECT_EQ(test::FirstValue(*other, rowsSql), held);
        }
    }
    Exec("SET SESSION sql_mode = DEFAULT");
}

// In a session that reads literals without backslash escapes, the texts the server
// writes with them (a default, a column's CHECK, a generated column, ENUM members)
// keep their bytes through an unrelated change of their columns; the session keeps
// its mode, ANSI_QUOTES included. In a mode that reads a type word or a literal as
// something else (ORACLE: DATE as DATETIME, BLOB as LONGBLOB; MAXDB: TIMESTAMP as
// DATETIME; EMPTY_STRING_IS_NULL: '' as NULL), a comment changes the comment alone,
// a type picked is the type stored, and an index made unique keeps its comment.
TEST_F(TableEditorMariaDb, TextsOfTheServerKeepTheirBackslashesInTheSessionsMode)
{
    const std::string defaultSql = "SELECT HEX(DEFAULT(v)) FROM (SELECT 1) AS one LEFT JOIN bs ON 0";
    const std::string checkSql = "SELECT HEX(CHECK_CLAUSE) FROM information_schema.CHECK_CONSTRAINTS WHERE "
                                 "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = 'bs'";
    const std::string enumSql = "SELECT HEX(COLUMN_TYPE) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                "DATABASE() AND TABLE_NAME = 'bs' AND COLUMN_NAME = 'e'";
    const std::string defaultsSql = "SELECT GROUP_CONCAT(COLUMN_NAME, ':', IFNULL(COLUMN_DEFAULT, '-') ORDER BY "
                                    "ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                    "DATABASE() AND TABLE_NAME = 'bs'";
    const std::string rowSql = "SELECT CONCAT_WS(':', HEX(d), HEX(t), UNIX_TIMESTAMP(t), HEX(b), HEX(s)) FROM bs";
    for (const std::string mode : {"NO_BACKSLASH_ESCAPES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ORACLE",
                                   "MAXDB", "EMPTY_STRING_IS_NULL"}) {
        SCOPED_TRACE(mode);
        Exec("SET SESSION sql_mode = DEFAULT");
        Exec("DROP TABLE IF EXISTS bs");
        Exec("CREATE TABLE bs (id INT PRIMARY KEY, v VARCHAR(10) DEFAULT 'a\\\\b' CHECK (v <> 'a\\\\b'), a VARCHAR(10), "
             "g VARCHAR(10) AS (CONCAT(a, '\\\\')) STORED, e ENUM('p\\\\q', 'r''s'), d DATE DEFAULT '2020-01-02', "
             "t TIMESTAMP NULL, b BLOB, s VARCHAR(5) DEFAULT '', n INT, KEY k (a) COMMENT 'kc')");
        Exec("INSERT INTO bs (id, v, a, e, d, t, b, s) VALUES (1, 'x', 'x', 'p\\\\q', '2021-03-04', "
             "'2021-03-04 05:06:07', 0x00FF, '')");
        const std::string def = test::FirstValue(*other, defaultSql), check = test::FirstValue(*other, checkSql),
                          members = test::FirstValue(*other, enumSql), defaults = test::FirstValue(*other, defaultsSql),
                          row = test::FirstValue(*other, rowSql);
        ASSERT_EQ(def, "615C62");
        ASSERT_EQ(test::FirstValue(*other, "SELECT HEX(g) FROM bs"), "785C");
        Exec("SET SESSION sql_mode = '" + mode + "'");
        const std::string sessionMode = test::FirstValue(*place->Conn, "SELECT @@SESSION.sql_mode");
        TfrmTabelle *w = Open("bs");
        for (const auto &[column, entry, value] :
             {std::tuple{"v", "Precision", "20"}, std::tuple{"g", "Precision", "20"}, std::tuple{"e", "Comment", "c"},
              std::tuple{"d", "Comment", "c"}, std::tuple{"t", "Comment", "c"}, std::tuple{"b", "Comment", "c"},
              std::tuple{"s", "Comment", "c"}, std::tuple{"n", "Typ", "DATE"}})
            ChangeColumn(w, column, {{entry, value}});
        // The modes of other databases leave an index's options out of SHOW CREATE TABLE.
        Focus(w, test::ChildCaptioned(w->IndexFolder(), "k"));
        w->actAendern->trigger();
        Enter(w->frmIndex, {{"Unique", "1"}});
        SaveDetail(w->frmIndex);
        ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString()
                             << (prompter->asked.empty() ? "" : prompter->asked.back().text.toStdString());
        EXPECT_EQ(test::FirstValue(*other, "SELECT CONCAT(NON_UNIQUE, ':', INDEX_COMMENT) FROM "
                                           "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                                           "TABLE_NAME = 'bs' AND INDEX_NAME = 'k'"),
                  "0:kc");
        EXPECT_EQ(test::FirstValue(*other, defaultSql), def);
        EXPECT_EQ(test::FirstValue(*other, checkSql), check);
        EXPECT_EQ(test::FirstValue(*other, enumSql), members);
        EXPECT_EQ(test::FirstValue(*other, "SELECT HEX(g) FROM bs"), "785C");
        EXPECT_EQ(Columns("bs"), "id:int(11),v:varchar(20),a:varchar(10),g:varchar(20),e:enum('p\\\\q','r''s'),"
                                 "d:date,t:timestamp,b:blob,s:varchar(5),n:date");
        EXPECT_EQ(test::FirstValue(*other, defaultsSql), defaults);
        EXPECT_EQ(test::FirstValue(*other, rowSql), row);
        EXPECT_EQ(test::FirstValue(*other, "SELECT GROUP_CONCAT(DISTINCT COLUMN_COMMENT) FROM information_schema.COLUMNS "
                                           "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'bs' AND COLUMN_NAME IN "
                                           "('e', 'd', 't', 'b', 's')"),
                  "c");
        EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT @@SESSION.sql_mode"), sessionMode);
    }
    Exec("SET SESSION sql_mode = DEFAULT");
}

// What the user did not touch is written as the server has it when the script is
// built: a column made NOT NULL over rows without NULLs loses its DEFAULT NULL, a
// type another session changed meanwhile stays through a change of the comment, and
// a foreign key deleted goes before its column's new type.
TEST_F(TableEditorMariaDb, AChangeKeepsWhatTheServerHoldsAndDropsADeletedKeyFirst)
{
    Exec("CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB");
    Exec("INSERT INTO parent VALUES (1)");
    Exec("CREATE TABLE s (id INT PRIMARY KEY, v INT, w VARCHAR(10), n INT, p INT, "
         "CONSTRAINT fk FOREIGN KEY (p) REFERENCES parent (id)) ENGINE=InnoDB");
    Exec("INSERT INTO s VALUES (1, 5, 'x', 7, 1)");
    const std::string rowsSql = "SELECT GROUP_CONCAT(id, v, w, n, p) FROM s";
    const std::string held = test::FirstValue(*other, rowsSql);
    TfrmTabelle *w = Open("s");
    ASSERT_EQ(other->ExecDirect("ALTER TABLE s MODIFY n BIGINT"), 0);
    for (const auto &[column, entry, value] : {std::tuple{"v", "CanNull", "0"}, std::tuple{"w", "CanNull", "0"},
                                               std::tuple{"n", "Comment", "neu"}, std::tuple{"p", "Typ", "BIGINT"}}) {
        Focus(w, w->FindFeld(column));
        w->actAendern->trigger();
        Enter(w->frmFeld, {{entry, value}});
        SaveDetail(w->frmFeld);
    }
    Focus(w, test::ChildCaptioned(w->ConstraintFolder(), "fk"));
    w->actDelConstr->trigger();
    ASSERT_TRUE(Send(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*other, "SELECT GROUP_CONCAT(COLUMN_NAME, ':', COLUMN_TYPE, ':', IS_NULLABLE, ':', "
                                       "COLUMN_COMMENT ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
                                       "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 's'"),
              "id:int(11):NO:,v:int(11):NO:,w:varchar(10):NO:,n:bigint(20):YES:neu,p:bigint(20):YES:");
    EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                                       "CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = 's'"),
              "0");
    EXPECT_EQ(test::FirstValue(*other, rowsSql), held);
}

} // namespace
