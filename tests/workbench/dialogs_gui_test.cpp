// The filter dialog (rows rendered to WHERE text with quotes in values, the
// enabling rules, link words, closing) and the row-count dialog.
#include "support/fake_engine.h"
#include "workbench/VNTFilter.h"
#include "workbench/VNTLimit.h"
#include "workbench/VNTSqlCommand.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Offers one table with two columns, deliberately not in alphabetical order, so that a test can
// see the dialog sort them. Names and types run in parallel: "name" has type 1 and "id" type 2.
class TColumnsConnection : public test::TFakeConnection {
public:
    using TFakeConnection::TFakeConnection;
    int ListDBFieldTypes(const std::string &, const std::string &table, TStringList &names, TIntVector &types) override
    {
        // Another table name fails before anything is added, so a dialog asking for the wrong
        // table gets no columns.
        if (table != "orders")
            return 100;
        names.Add("name");
        names.Add("id");
        types = {1, 2};
        return 0;
    }
    void GetConnectionID(std::string &id) override { id = Driver; }
    std::string Driver = "MYSQL_DRIVER";
};

TVNTFilterData row(const char *field, const char *op, const char *v1, const char *v2 = "", const char *link = "")
{
    TVNTFilterData r;
    r.Field = field;
    r.Operation = op;
    r.Value1 = v1;
    r.Value2 = v2;
    r.Link = link;
    return r;
}

// Fills the input fields as a user would. findText gives -1 for a text that is not in the list,
// and setCurrentIndex(-1) then clears the choice; a misspelt field or operation therefore shows up
// as an empty selection, not as the previous one.
void choose(TfrmFilter &d, const char *field, const char *op, const char *v1 = "", const char *v2 = "",
            const char *link = "")
{
    d.cbLink->setCurrentIndex(d.cbLink->findText(link));
    d.cbFeld->setCurrentIndex(d.cbFeld->findText(field));
    d.cbOperation->setCurrentIndex(d.cbOperation->findText(op));
    d.edWert1->setText(v1);
    d.edWert2->setText(v2);
}

} // namespace

TEST(FilterRows, RenderToWhereTextWithValuesAsLiterals)
{
    struct Case {
        TVNTFilterData row;
        TFilterDialect dialect;
        const char *text;
    };
    // Quotes in values are doubled in both dialects, backslashes only for MySQL, where a\' would
    // otherwise let the quote end the literal. An IN list is split at the commas, trimmed and
    // quoted item by item, so '3' typed with quotes becomes '''3'''. IS NULL drops the value, and
    // the operation comes out in capitals.
    const Case cases[] = {
        {row("name", "=", "O'Brien"), TFilterDialect::MySql, "`name` = 'O''Brien'"},
        {row("name", "LIKE", "a\\' OR 1=1 -- "), TFilterDialect::MySql, "`name` LIKE 'a\\\\'' OR 1=1 -- '"},
        {row("na`me", "<>", "x"), TFilterDialect::MySql, "`na``me` <> 'x'"},
        {row("id", "in", "1, 2 ,'3'"), TFilterDialect::MySql, "`id` IN ('1', '2', '''3''')"},
        {row("id", "NOT BETWEEN", "1", "O'9", "OR"), TFilterDialect::MySql, "OR `id` NOT BETWEEN '1' AND 'O''9'"},
        {row("id", "IS NULL", "ignored", "", "AND"), TFilterDialect::MySql, "AND `id` IS NULL"},
        {row("name", "MATCHES", "a\\b'*"), TFilterDialect::Standard, "name MATCHES 'a\\b''*'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RenderFilterLine(c.row, c.dialect), c.text);
}

TEST(FilterDialog, BuildsReplacesAndDeletesRows)
{
    Ref<TColumnsConnection> conn(TVNTObject::Create<TColumnsConnection>());
    conn->Results["FilterLine"] = rc::NotSupported; // our own rendering
    auto *d = vntCreateForm<TfrmFilter>();
    d->SetTablename("orders");
    // The dialog gets a second reference to the same object, so Results changed later in the test
    // still reach it.
    d->SetConn(Ref<IVNTConnection>(conn.get()));
    d->show();
    ASSERT_EQ(d->cbFeld->count(), 2);
    EXPECT_EQ(d->cbFeld->itemText(0), "id"); // sorted
    EXPECT_EQ(d->cbOperation->count(), 14);
    // Nothing is chosen yet, so there is nothing to add; the link word stays hidden as long as no
    // line exists.
    EXPECT_FALSE(d->actAdd->isEnabled());
    EXPECT_FALSE(d->cbLink->isVisible());

    // IS NULL hides both values, BETWEEN shows both; an empty visible value blocks.
    choose(*d, "id", "IS NULL");
    EXPECT_FALSE(d->edWert1->isVisible());
    EXPECT_FALSE(d->edWert2->isVisible());
    EXPECT_TRUE(d->actAdd->isEnabled());
    // The second value is left at its empty default, and BETWEEN shows it, so it blocks adding.
    choose(*d, "id", "BETWEEN", "1");
    EXPECT_TRUE(d->edWert2->isVisible());
    EXPECT_FALSE(d->actAdd->isEnabled());

    choose(*d, "name", "=", "O'Brien");
    d->actAdd->trigger();
    ASSERT_EQ(d->LineCount(), 1);
    EXPECT_EQ(d->mmoFilter->toPlainText(), "`name` = 'O''Brien'");
    // With a line present, adding needs AND or OR.
    choose(*d, "id", "BETWEEN", "1", "9");
    // The same row is offered twice, first without and then with a link word, so the missing OR is
    // the only thing that can block it.
    EXPECT_TRUE(d->cbLink->isVisible());
    EXPECT_FALSE(d->actAdd->isEnabled());
    choose(*d, "id", "BETWEEN", "1", "9", "OR");
    EXPECT_TRUE(d->actAdd->isEnabled());
    d->actAdd->trigger();
    choose(*d, "id", "IN", "3,4", "", "AND");
    d->actAdd->trigger();
    EXPECT_EQ(d->mmoFilter->toPlainText(),
              "`name` = 'O''Brien'\nOR `id` BETWEEN '1' AND '9'\nAND `id` IN ('3', '4')");

    // The caret on line 2 shows its row; replace it.
    d->SetCurrentLine(2);
    EXPECT_EQ(d->edWert2->text(), "9");
    EXPECT_EQ(d->cbLink->currentText(), "OR");
    d->edWert2->setText("10");
    ASSERT_TRUE(d->actReplace->isEnabled());
    d->actReplace->trigger();
    EXPECT_EQ(d->GetFilter()[1].first, "OR `id` BETWEEN '1' AND '10'");

    // Deleting the first line: the new first row loses its link word.
    d->SetCurrentLine(1);
    d->actDelete->trigger();
    const auto rows = d->GetFilter();
    ASSERT_EQ(rows.size(), 2u);
    // The row was rendered with OR in front. Deleting the line above must render it anew and clear
    // Link in its data too, or the text and the row would disagree.
    EXPECT_EQ(rows[0].first, "`id` BETWEEN '1' AND '10'");
    EXPECT_EQ(rows[0].second.Link, "");
    EXPECT_EQ(rows[0].second.Table, "orders");
    // Type 2 belongs to "id", which the connection lists second and the dialog shows first:
    // sorting the names must not separate them from their types.
    EXPECT_EQ(rows[0].second.FieldType, 2);

    // An engine that cannot render a row: nothing changes.
    conn->Results["FilterLine"] = 5;
    choose(*d, "name", "=", "x", "", "AND");
    d->actAdd->trigger();
    EXPECT_EQ(d->LineCount(), 2);

    // "Ausführen" leaves the rows to the caller.
    d->actExecute->trigger();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->GetFilter().size(), 2u);
    d->Destroy();

    // Closing frees them.
    auto *closed = vntCreateForm<TfrmFilter>();
    closed->SetTablename("orders");
    closed->SetConn(Ref<IVNTConnection>(conn.get()));
    closed->setModal(true);
    closed->show();
    // Both dialogs share this connection, so the failure set above has to be taken back or the row
    // could not be added.
    conn->Results["FilterLine"] = rc::NotSupported;
    choose(*closed, "id", "=", "1");
    closed->actAdd->trigger();
    ASSERT_EQ(closed->LineCount(), 1);
    QTest::mouseClick(closed->btnBeenden, Qt::LeftButton);
    EXPECT_EQ(closed->result(), QDialog::Rejected);
    EXPECT_EQ(closed->LineCount(), 0);
    closed->Destroy();
}

TEST(LimitDialog, OkNeedsACountAboveZeroAndEnterConfirms)
{
    auto *d = vntCreateForm<TfrmLimit>();
    d->setModal(true);
    d->show();
    EXPECT_EQ(d->windowTitle(), "Zeilenanzahl");
    // The count the dialog opens with is not accepted; the window staying open is how the refusal
    // shows.
    QTest::mouseClick(d->btnOk, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    // On a display where the window is never activated no widget has the focus, and that passes as
    // well.
    EXPECT_TRUE(d->seAnzahl->hasFocus() || QApplication::focusWidget() == nullptr);
    // An empty text is another case than a count of zero, and it can only be made in the spin
    // box's inner line edit.
    d->seAnzahl->findChild<QLineEdit *>()->clear();
    QTest::mouseClick(d->btnOk, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());

    d->seAnzahl->findChild<QLineEdit *>()->setText("25");
    // The key goes to the spin box, not to the button, so this also shows that the box lets Return
    // through to confirm the dialog.
    QTest::keyClick(d->seAnzahl, Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(TSqlCommand::SelectLimit("orders", d->GetAnzahl()).Text(), "SELECT_LIMIT&orders&25");
    d->Destroy();

    auto *c = vntCreateForm<TfrmLimit>();
    c->setModal(true);
    c->show();
    QTest::mouseClick(c->btnAbbruch, Qt::LeftButton);
    EXPECT_EQ(c->result(), QDialog::Rejected);
    c->Destroy();
}
