// Page setup: unit conversion, header and footer items, the actions' enabling
// and margin fields that hold no number.
#include "core/VNTBuiltinTexts.h"
#include "ui/DPageSetup.h"
#include "ui_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

using namespace vnt;

namespace {

// Feeds a TVNTEditPrint into the page setup dialog with SetValues, changes its widgets as a user
// would, and reads the outcome back with GetValues or GetMargins. Messages are not shown but
// collected in prompter->asked, where the tests count them and compare their texts. The tests of
// the commands also show the window and move the focus, because the actions depend on the focused
// field.
class PageSetupTest : public vnt::test::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // The texts are added before the form is created, so that they are there while it is
        // built. The length is passed along, so the conversion needs no terminating zero.
        for (const auto &t : BuiltinTexts()) texts->AddText(t.id, QString::fromUtf8(t.text.data(), int(t.text.size())));
        dlg = vntCreateForm<TfrmDPageSetup>(nullptr);
    }
    void TearDown() override
    {
        // The form goes first, while what the base fixture set up still stands.
        dlg->Destroy();
        UiFixture::TearDown();
    }
    TfrmDPageSetup *dlg = nullptr;
};

TEST_F(PageSetupTest, UnitChangeConvertsTheShownNumbers)
{
    TVNTEditPrint print;
    // The unit is set before the numbers, because Set and Get work in the current unit: 2.5 here
    // means centimetres.
    print.Margins.UnitSystem = usCM;
    print.Margins.Set(TVNTPrintMargins::Left, 2.5);
    print.Margins.Set(TVNTPrintMargins::Top, 1);
    dlg->SetValues(print);
    // The combo box lists the units in the order of their constants, so an index can be used as a
    // unit and the other way round.
    EXPECT_EQ(dlg->cbxUnits->currentIndex(), usCM);
    EXPECT_EQ(dlg->cbxUnits->currentText(), "cm");
    EXPECT_EQ(dlg->edtLeft->text(), "2.5");
    dlg->cbxUnits->setCurrentIndex(usMM);
    EXPECT_EQ(dlg->edtLeft->text(), "25");
    EXPECT_EQ(dlg->edtTop->text(), "10");
    // A typed number is converted like a loaded one: 254 mm become 10 inches, then 10000
    // thousandths.
    dlg->edtLeft->setText("254");
    dlg->cbxUnits->setCurrentIndex(usInch);
    EXPECT_EQ(dlg->edtLeft->text(), "10");
    dlg->cbxUnits->setCurrentIndex(muThousandthsOfInches);
    EXPECT_EQ(dlg->edtLeft->text(), "10000");
    TVNTEditPrint out;
    dlg->GetValues(out);
    EXPECT_EQ(out.Margins.UnitSystem, muThousandthsOfInches);
    EXPECT_NEAR(out.Margins.Get(TVNTPrintMargins::Left), 10000, 1e-6);
    // Changing the unit makes Get convert: 10000 thousandths of an inch read as 254 mm, and the
    // top margin, once 1 cm, as 10 mm. The tolerance allows for rounding in the doubles.
    out.Margins.UnitSystem = usMM;
    EXPECT_NEAR(out.Margins.Get(TVNTPrintMargins::Left), 254, 1e-6);
    EXPECT_NEAR(out.Margins.Get(TVNTPrintMargins::Top), 10, 1e-6);
}

TEST_F(PageSetupTest, LettersInAMarginStopTheConversion)
{
    TVNTEditPrint print;
    dlg->SetValues(print);
    for (QLineEdit *e : {dlg->edtLeft, dlg->edtRight, dlg->edtTop, dlg->edtBottom, dlg->edtGutter}) e->setText("7");
    dlg->edtBottom->setText("abc");
    TVNTEditPrint target;
    target.Margins.Set(TVNTPrintMargins::Gutter, 3);
    // Margins are written one by one until a field fails, so a refusal leaves the target partly
    // changed: left and top are already 7, while the gutter keeps its 3. A caller must not use the
    // target after false.
    EXPECT_FALSE(dlg->GetMargins(target.Margins));
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, "Invalid number!");
    EXPECT_EQ(target.Margins.Get(TVNTPrintMargins::Left), 7);
    EXPECT_EQ(target.Margins.Get(TVNTPrintMargins::Top), 7);
    EXPECT_EQ(target.Margins.Get(TVNTPrintMargins::Gutter), 3); // after the bad field: kept
}

TEST_F(PageSetupTest, OkRefusesNegativeMarginsAndLayoutsWithoutRoom)
{
    TVNTEditPrint print;
    dlg->SetValues(print);
    // This one is a number, so it passes the conversion and is refused for its sign, with a text
    // of its own.
    dlg->edtRight->setText("-3");
    TVNTPrintMargins margins;
    EXPECT_FALSE(dlg->GetMargins(margins));
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, "Ein Rand kann nicht negativ sein.");

    // The check of the caller sees the values shown; while it objects, "OK" does not close.
    std::vector<double> checked;
    // A text returned from CheckRoom is shown and keeps the dialog open; an empty string lets it
    // close. The limit of 100 mm belongs to this test: 150 is refused, 15 accepted.
    dlg->CheckRoom = [&](const TVNTEditPrint &p) {
        checked.push_back(p.Margins.Millimetres(TVNTPrintMargins::Top));
        return p.Margins.Millimetres(TVNTPrintMargins::Top) > 100 ? QStringLiteral("kein Platz") : QString();
    };
    // The right margin must be valid again, so that only CheckRoom is left to object.
    dlg->edtRight->setText("15");
    dlg->edtTop->setText("150");
    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), 0);
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].text, "kein Platz");
    dlg->edtTop->setText("15");
    dlg->btnOk->click();
    EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
    // Each click on OK asked once, in this order.
    EXPECT_EQ(checked, (std::vector<double>{150, 15}));
}

TEST_F(PageSetupTest, HeaderAndFooterLinesBecomeItems)
{
    TVNTEditPrint print;
    QFont bold("Arial", 12);
    bold.setBold(true);
    print.Header.Add("$TITLE$", bold, hfaCenter, 1);
    print.Footer.Add("Seite $PAGENUM$", QFont("Arial", 8), hfaRight, 1);
    // The box flag is left out on purpose, so its check box has to stay clear while the other two
    // are set.
    print.Header.FrameTypes = ftLine | ftShaded;
    dlg->SetValues(print);
    EXPECT_EQ(dlg->redtHeaderCenter->toPlainText(), "$TITLE$");
    EXPECT_TRUE(dlg->redtHeaderCenter->document()->firstBlock().begin().fragment().charFormat().font().bold());
    EXPECT_TRUE(dlg->cbHeaderLine->isChecked());
    EXPECT_FALSE(dlg->cbHeaderBox->isChecked());
    EXPECT_TRUE(dlg->cbHeaderShadow->isChecked());

    dlg->redtHeaderLeft->setPlainText("first\nsecond");
    dlg->redtHeaderRight->setPlainText("right");
    dlg->redtFooterCenter->setPlainText("plain\nstrong");
    // Bold for the whole second line of the centre footer.
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    // A field can take the focus only when its page is the current one, and the bold action is
    // enabled only for a focused field. The pending events are handled before the action is looked
    // at.
    dlg->pcSetup->setCurrentWidget(dlg->tsHeaderFooter);
    dlg->redtFooterCenter->setFocus();
    QApplication::processEvents();
    // The cursor stands behind the first letter of "strong" with nothing selected, so bold has to
    // spread to the whole line by itself.
    QTextCursor c(dlg->redtFooterCenter->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::Right);
    dlg->redtFooterCenter->setTextCursor(c);
    ASSERT_TRUE(dlg->actBoldCmd->isEnabled());
    dlg->actBoldCmd->trigger();
    EXPECT_FALSE(dlg->redtFooterCenter->textCursor().hasSelection());

    TVNTEditPrint out;
    dlg->GetValues(out);
    // Each line of a field becomes an item, fields in the order left, centre, right: two left
    // lines, one centre, one right make 4. LineNumber starts again at 1 in each field.
    ASSERT_EQ(out.Header.Items.size(), 4);
    auto item = [](const TVNTHeaderFooter &hf, int i) { return hf.Items[i]; };
    EXPECT_EQ(item(out.Header, 0).Text, "first");
    EXPECT_EQ(item(out.Header, 0).LineNumber, 1);
    EXPECT_EQ(item(out.Header, 0).Alignment, hfaLeft);
    EXPECT_EQ(item(out.Header, 1).LineNumber, 2);
    EXPECT_EQ(item(out.Header, 2).Alignment, hfaCenter);
    EXPECT_EQ(item(out.Header, 3).Text, "right");
    EXPECT_EQ(item(out.Header, 3).LineNumber, 1);
    EXPECT_EQ(item(out.Header, 3).Alignment, hfaRight);
    EXPECT_EQ(out.Header.FrameTypes, ftLine | ftShaded);
    // The empty left field yields no item, so the centre lines come first: 2 + 1 = 3.
    ASSERT_EQ(out.Footer.Items.size(), 3);
    EXPECT_EQ(item(out.Footer, 2).Text, "Seite $PAGENUM$");
    EXPECT_EQ(item(out.Footer, 2).Alignment, hfaRight);
    EXPECT_EQ(item(out.Footer, 2).Font.pointSize(), 8);
    EXPECT_EQ(item(out.Footer, 1).Text, "strong");
    EXPECT_EQ(item(out.Footer, 1).LineNumber, 2);
    EXPECT_EQ(item(out.Footer, 1).Alignment, hfaCenter);
    EXPECT_TRUE(item(out.Footer, 1).Font.bold());
    EXPECT_FALSE(item(out.Footer, 0).Font.bold());
}

TEST_F(PageSetupTest, ActionsOnlyWhileAFieldHasTheFocus)
{
    TVNTEditPrint print;
    dlg->SetValues(print);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg));
    dlg->pcSetup->setCurrentWidget(dlg->tsHeaderFooter);
    // A check box takes the focus, so no text field is current and the commands must be off.
    dlg->cbHeaderMirror->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(dlg->actPageNumCmd->isEnabled());
    // Triggering a disabled QAction does nothing, so no field receives the placeholder.
    dlg->actPageNumCmd->trigger();
    EXPECT_TRUE(dlg->redtHeaderLeft->toPlainText().isEmpty());
    dlg->redtFooterLeft->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(dlg->actPageNumCmd->isEnabled());
    EXPECT_EQ(dlg->CurrentField(), dlg->redtFooterLeft);
    // Each command inserts at the cursor and leaves it behind the new text, so the two
    // placeholders follow each other without a gap.
    dlg->actPageNumCmd->trigger();
    dlg->actPagesCmd->trigger();
    EXPECT_EQ(dlg->redtFooterLeft->toPlainText(), "$PAGENUM$$PAGECOUNT$");
    EXPECT_EQ(dlg->windowTitle(), "Seite einrichten");
    EXPECT_EQ(dlg->actPageNumCmd->text(), "Seitenzahl");
}

} // namespace
