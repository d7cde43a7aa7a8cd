// The settings dialog offscreen: each page loaded from and written into a real
// settings object, applied to an open editor, the terminal page's host logic,
// the language list, and the settings object's stream form afterwards.
#include "dialogs_fixture.h"

#include "core/settings/VNTComponent.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTEmulVT.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTSqlLexer.h"
#include "workbench/VNTEditorSettings.h"
#include "workbench/VNTSettingsDlg.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <array>
#include <climits>

using namespace vnt;

namespace settings_dialog_gui_test {

class SettingsDialogTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        settings.HostNames = {"dbhost1", "dbhost2"};
    }
    void TearDown() override
    {
        dlg.reset();
        DialogFixture::TearDown();
    }
    TfrmSettings &open(int page)
    {
        dlg.reset(vntCreateForm<TfrmSettings>(nullptr, settings));
        dlg->SetInitialPage(page);
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        return *dlg;
    }
    // A user's click: the control has the focus.
    static void click(QAbstractButton *b)
    {
        b->setFocus();
        b->click();
    }

    TSettingsDefinition settings;
    std::unique_ptr<TfrmSettings> dlg;
};

} // namespace settings_dialog_gui_test
using namespace ::settings_dialog_gui_test;

TEST_F(SettingsDialogTest, GlobalAndLoadPagesFromFreshSettings)
{
    TfrmSettings &d = open(0);
    EXPECT_EQ(d.windowTitle(), "Einstellungen");
    EXPECT_EQ(d.sedtLimitCount->value(), 1);
    EXPECT_EQ(d.sedtMaxDataCount->value(), 2);
    EXPECT_FALSE(d.sedtLimitCount->isEnabled());
    EXPECT_EQ(d.edtFieldDelimiter->text(), "|"); // a NUL delimiter is shown as "|", written only when changed
    EXPECT_EQ(settings.FieldDelimiterUnload, '\0');
    d.cbStdSelectTable->setCurrentIndex(staSelectLimit);
    EXPECT_TRUE(d.sedtLimitCount->isEnabled());
    d.cbStdSelectTable->setCurrentIndex(staShowCreate);
    d.sedtLimitCount->setValue(7); // stored even while disabled
    settings.FirstRowUnload = 3;
    d.sedtFrom->setValue(10);
    d.cbxAll->setChecked(true);
    d.edtFieldDelimiterSave->setText(";");
    d.cbDuplicateValues->setCurrentIndex(laReplace);
    d.sedtConTimeout->setValue(500); // beyond the range: held at 120
    int told = 0;
    const int id = AddSettingsListener([&] { ++told; });
    d.btnApply->click();
    d.btnApply->click();
    RemoveSettingsListener(id);
    EXPECT_EQ(told, 2);
    EXPECT_EQ(settings.LimitCount, 7);
    EXPECT_EQ(settings.MaxDataCount, 0); // shown as 2, the least it takes, but not changed
    EXPECT_EQ(settings.SelectTableAction, staShowCreate);
    EXPECT_EQ(settings.FirstRowUnload, 3); // "Alle" leaves the row range
    EXPECT_TRUE(settings.AllRowsUnload);
    EXPECT_EQ(settings.FieldDelimiterSave, ';');
    EXPECT_EQ(settings.LoadAction, laReplace);
    EXPECT_EQ(settings.ConTimeout, 120);
    EXPECT_EQ(settings.FieldDelimiterUnload, '\0'); // shown as "|", but not changed
    EXPECT_TRUE(d.isVisible()); // "Anwenden" stays open
    d.btnOk->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(SettingsDialogTest, CancelOnEveryPageLeavesTheSettingsAsTheyWere)
{
    const std::string before = WriteComponent(settings);
    for (int page = 0; page <= 4; ++page) {
        TfrmSettings &d = open(page);
        d.btnCancel->click();
        EXPECT_EQ(d.result(), QDialog::Rejected) << page;
        EXPECT_EQ(WriteComponent(settings), before) << page;
    }
}

TEST_F(SettingsDialogTest, OpensOnTheRequestedPage)
{
    TfrmSettings &d = open(4);
    EXPECT_EQ(d.lbCategory->currentItem()->text(), "Telnet");
    EXPECT_EQ(d.pcSettings->currentIndex(), 4);
    d.SetInitialPage(2); // while shown: at once
    EXPECT_EQ(d.lbCategory->currentRow(), 2);
    EXPECT_EQ(d.pcEditor->currentIndex(), 0); // "Anzeige"
}

TEST_F(SettingsDialogTest, EditorPageReachesAnOpenEditor)
{
    QsciScintilla editor;
    auto *lex = new TVNTSqlLexer(&editor);
    editor.setLexer(lex);
    const int id = AddSettingsListener([&] { ApplyEditorSettings(editor, settings); });
    settings.Attribs.push_back(std::make_unique<THighlightOptions>());
    settings.Attribs.back()->Kind = tkKey;

    TfrmSettings &d = open(2);
    d.ChooseFont = [](QFont &f, bool fixedPitch) {
        EXPECT_TRUE(fixedPitch);
        f = QFont("DejaVu Sans Mono", 15);
        return true;
    };
    d.ChooseColor = [](QColor &c) {
        c = QColor(200, 10, 20);
        return true;
    };
    d.btnFont->click();
    EXPECT_EQ(d.btnFont->text(), "DejaVu Sans Mono 15");
    d.sedtTabWidth->setValue(5);
    d.cbxRightBorder->setChecked(false);
    d.cbxTabsToSpaces->setChecked(true);

    // Key strokes: the row of line cut gets Ctrl+E instead of Ctrl+L.
    const int lineCut = int(QsciCommand::LineCut);
    int row = -1;
    for (int i = 0; d.KeyOfRow(i); ++i)
        if (d.KeyOfRow(i)->Command == lineCut && d.KeyOfRow(i)->ShortCut == (0x4000 | 'L'))
            row = i;
    ASSERT_GE(row, 0);
    d.lvKeys->setCurrentItem(d.lvKeys->topLevelItem(row));
    EXPECT_EQ(d.lvKeys->topLevelItem(row)->text(1), "Strg+L");
    d.cbKey1->setCurrentIndex(d.cbKey1->findText("E"));
    d.btnKeyUpdate->click();
    EXPECT_EQ(d.lvKeys->topLevelItem(row)->text(1), "Strg+E");

    // Colour: the category "Schlüsselwort" in red, bold.
    d.pcEditor->setCurrentIndex(3);
    d.lbColorCategory->setCurrentRow(2);
    EXPECT_EQ(d.lbColorCategory->currentItem()->text(), "Schlüsselwort");
    d.pnlForeground->click();
    click(d.cbxBold);
    EXPECT_EQ(settings.GetAttrib(tkKey)->Foreground, 0x140AC8); // edited in the settings at once
    EXPECT_EQ(d.ssqlsPreview->color(QsciLexerSQL::Keyword), QColor(200, 10, 20));

    d.btnOk->click();
    RemoveSettingsListener(id);
    EXPECT_EQ(settings.EditOptions.FontName, "DejaVu Sans Mono");
    EXPECT_EQ(settings.EditOptions.RightEdge, 0);
    EXPECT_EQ(lex->font(QsciLexerSQL::Keyword).pointSize(), 15);
    EXPECT_TRUE(lex->font(QsciLexerSQL::Keyword).bold());
    EXPECT_EQ(lex->color(QsciLexerSQL::Keyword), QColor(200, 10, 20));
    EXPECT_EQ(editor.tabWidth(), 5);
    EXPECT_FALSE(editor.indentationsUseTabs());
    EXPECT_EQ(editor.edgeMode(), QsciScintilla::EdgeNone);
    QsciCommand *bound = editor.standardCommands()->boundTo(int(Qt::CTRL) | Qt::Key_E);
    ASSERT_TRUE(bound);
    EXPECT_EQ(int(bound->command()), lineCut);

    // Opened again: the unchecked right edge shows unchecked with width 0.
    TfrmSettings &again = open(2);
    EXPECT_FALSE(again.cbxRightBorder->isChecked());
    EXPECT_EQ(again.sedtRightBorder->value(), 0);

    // Through the settings object's stream form and back.
    const std::string stream = WriteComponent(settings);
    std::size_t pos = 0;
    std::string err;
    TSettingsDefinition back;
    ASSERT_TRUE(ReadComponentInto(stream, pos, back, err)) << err;
    EXPECT_EQ(back.EditOptions.TabWidth, 5);
    EXPECT_EQ(back.EditOptions.Keystrokes, settings.EditOptions.Keystrokes);
    // Highlight entries are objects of their own in the settings file.
    const std::string entry = WriteComponent(*settings.GetAttrib(tkKey));
    pos = 0;
    THighlightOptions keyBack;
    ASSERT_TRUE(ReadComponentInto(entry, pos, keyBack, err)) << err;
    EXPECT_EQ(keyBack.Foreground, 0x140AC8);
    EXPECT_EQ(keyBack.Style, fsBold);
}

TEST_F(SettingsDialogTest, TheFontDialogStartsAtTheFontsOwnStyle)
{
    // The family calls its plain style "Book" and lists "Oblique" as well.
    const QString family = QStringLiteral("DejaVu Sans Mono");
    if (!QFontDatabase::styles(family).contains(QStringLiteral("Oblique")))
        GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    struct Case {
        const char *name;
        QString font; // the setting's font name
        int style;    // the setting's style bits
        QString shown;
    };
    // A family the system lacks is shown in the family that stands in for it (here
    // DejaVu Sans Mono as well), at that family's upright style.
    const QString missing = QStringLiteral("Courier New");
    const bool substituted = QFontDatabase::styles(missing).isEmpty() && QFontInfo(QFont(missing)).family() == family;
    std::vector<Case> cases = {{"plain", family, 0, QStringLiteral("Book")}, {"bold", family, fsBold, QStringLiteral("Bold")}};
    if (substituted) {
        cases.push_back({"plain, substituted", missing, 0, QStringLiteral("Book")});
        cases.push_back({"bold, substituted", missing, fsBold, QStringLiteral("Bold")});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.EditOptions.FontName = c.font.toStdString();
        settings.EditOptions.FontStyle = c.style;
        TfrmSettings &d = open(2);
        // The real dialog: the style it shows when it comes up, then cancelled.
        QStringList fields;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto *f = qobject_cast<QFontDialog *>(QApplication::activeModalWidget())) {
                for (QLineEdit *e : f->findChildren<QLineEdit *>())
                    fields << e->text();
                f->reject();
            }
        });
        poll.start();
        click(d.btnFont);
        poll.stop();
        EXPECT_TRUE(fields.contains(c.shown)) << fields.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(fields.contains(QStringLiteral("Oblique")));
        dlg.reset();
    }
}

TEST_F(SettingsDialogTest, SizesStayInTheRangesTheEditorsTake)
{
    // The fields offer only what the editors can show.
    TfrmSettings &d = open(2);
    const struct {
        QSpinBox *field;
        int typed, shown;
    } fields[] = {
        {d.sedtTabWidth, -4, 1},           {d.sedtTabWidth, 100000, kMaxTabWidth},
        {d.sedtZeilenabstand, -3, 0},      {d.sedtZeilenabstand, 100000, kMaxExtraLineSpacing},
        {d.sedtLineHeight, INT_MAX, 200},  {d.sedtLineHeight, INT_MIN, 0},
        {d.sedtLeftBorder, 99999, kMaxGutterWidth}, {d.sedtLeftBorder, INT_MIN, 0},
        {d.sedtRightBorder, INT_MAX, kMaxRightEdge}, {d.sedtRightBorder, -1, 0},
        {d.sedtDigitCount, 99, kMaxGutterDigits},
        {d.sedtIgnoreLines, -3, 0},        {d.sedtFrom, INT_MIN, -1}, {d.sedtTo, INT_MIN, -1},
    };
    for (const auto &f : fields) {
        f.field->setValue(f.typed);
        EXPECT_EQ(f.field->value(), f.shown) << f.field->objectName().toStdString() << " " << f.typed;
    }

    // Values from a settings file written elsewhere are clamped where they are applied.
    QsciScintilla editor;
    for (const auto &[tab, spacing, shownTab, shownSpacing] :
         std::vector<std::array<int, 4>>{{-4, -7, 1, 0}, {1000, 100000, kMaxTabWidth, kMaxExtraLineSpacing}}) {
        settings.EditOptions.TabWidth = tab;
        settings.EditOptions.ExtraLineSpacing = spacing;
        ApplyEditorSettings(editor, settings);
        EXPECT_EQ(editor.tabWidth(), shownTab) << tab;
        EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETEXTRAASCENT) +
                      editor.SendScintilla(QsciScintillaBase::SCI_GETEXTRADESCENT),
                  shownSpacing)
            << spacing;
        TVNTEditorLook look;
        look.TabWidth = tab;
        ApplyEditorOptions(&editor, look);
        EXPECT_EQ(editor.tabWidth(), shownTab) << tab;
    }
    // A left margin, right border and digit count from elsewhere leave the editor usable.
    settings.EditOptions.GutterVisible = true;
    settings.EditOptions.GutterShowLineNumbers = true;
    settings.EditOptions.Gutter.AutoSize = false;
    settings.EditOptions.Gutter.Width = 99999;
    settings.EditOptions.RightEdge = INT_MAX;
    ApplyEditorSettings(editor, settings);
    EXPECT_EQ(editor.marginWidth(0), kMaxGutterWidth);
    EXPECT_EQ(editor.edgeColumn(), kMaxRightEdge);
    settings.EditOptions.Gutter.Width = -50;
    ApplyEditorSettings(editor, settings);
    EXPECT_EQ(editor.marginWidth(0), 0);
    settings.EditOptions.Gutter.AutoSize = true;
    settings.EditOptions.Gutter.DigitCount = kMaxGutterDigits;
    ApplyEditorSettings(editor, settings);
    const int widest = editor.marginWidth(0);
    settings.EditOptions.Gutter.DigitCount = INT_MAX;
    ApplyEditorSettings(editor, settings);
    EXPECT_EQ(editor.marginWidth(0), widest);

    TnEmulVT term;
    const int normal = term.sizeHint().height();
    term.SetLineHeight(INT_MAX);
    term.SetLineZoom(1e300);
    EXPECT_EQ(term.LineHeight(), TnEmulVT::kMaxLineHeight);
    EXPECT_GT(term.sizeHint().height(), normal);
    EXPECT_LE(term.sizeHint().height(), term.Rows() * TnEmulVT::kMaxLineHeight * 10 + 100);
}

TEST_F(SettingsDialogTest, KeyListRowsKeepTheirOwnKeyStrokes)
{
    settings.EditOptions.Keystrokes = {{int(QsciCommand::LineDown), 40, 0},
                                       {int(QsciCommand::LineUp), 38, 0},
                                       {int(QsciCommand::SelectAll), 0, 0x4000 | 'A'},
                                       {int(QsciCommand::Undo), 0x4000 | 'Z', 0}};
    TfrmSettings &d = open(2);
    EXPECT_EQ(d.lvKeys->topLevelItem(2)->text(1), ""); // no first shortcut: empty, second or not
    EXPECT_EQ(d.lvKeys->topLevelItem(0)->text(1), "Nach unten");

    // Remove the first row, then edit the row that was below it.
    d.lvKeys->setCurrentItem(d.lvKeys->topLevelItem(0));
    d.btnKeyRemove->click();
    d.lvKeys->setCurrentItem(d.lvKeys->topLevelItem(0));
    EXPECT_EQ(d.KeyOfRow(0)->Command, int(QsciCommand::LineUp));
    d.cbKey1->setCurrentIndex(d.cbKey1->findText("F5"));
    d.btnKeyUpdate->click();
    EXPECT_EQ(d.KeyOfRow(0)->ShortCut, 116);

    // A shortcut pair another row has is refused; the dialog goes on.
    d.lvKeys->setCurrentItem(d.lvKeys->topLevelItem(2)); // undo, Ctrl+Z
    EXPECT_TRUE(d.cbxCtrl1->isChecked());
    d.cbxCtrl1->setChecked(false);
    d.cbKey1->setCurrentIndex(d.cbKey1->findText("F5"));
    d.btnKeyUpdate->click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, "Shortcut already exists");
    EXPECT_EQ(d.KeyOfRow(2)->ShortCut, 0x4000 | 'Z');

    // Leaving an edited row for another commits the edit.
    d.cbKey1->setCurrentIndex(d.cbKey1->findText("F6"));
    d.lvKeys->setCurrentItem(d.lvKeys->topLevelItem(0));
    EXPECT_EQ(d.KeyOfRow(2)->ShortCut, 117);
    EXPECT_EQ(d.lvKeys->topLevelItem(2)->text(1), "F6");

    // "Standard" and Cancel leave the settings' key strokes; "Standard" and Ok stores the editor's own.
    const auto before = settings.EditOptions.Keystrokes;
    d.btnKeyDefault->click();
    d.btnCancel->click();
    EXPECT_EQ(settings.EditOptions.Keystrokes, before);
    TfrmSettings &again = open(2);
    again.btnKeyDefault->click();
    again.btnOk->click();
    EXPECT_TRUE(settings.EditOptions.Keystrokes.empty());
}

TEST_F(SettingsDialogTest, ColourEditsStayOnCancelAndCaretSelectsTheCategory)
{
    settings.Attribs.push_back(std::make_unique<THighlightOptions>());
    settings.Attribs.back()->Kind = tkComment;
    settings.Attribs.back()->Foreground = clSilver;
    TfrmSettings &d = open(2);
    d.ChooseColor = [](QColor &c) {
        c = QColor(0, 0, 255);
        return true;
    };
    d.pcEditor->setCurrentIndex(3);
    d.lbColorCategory->setCurrentRow(0);
    EXPECT_FALSE(d.cbxFgDefault->isChecked());
    d.pnlForeground->click();
    click(d.cbxBgDefault); // unchecking "Standard" without a colour: stays checked
    EXPECT_TRUE(d.cbxBgDefault->isChecked());
    d.btnCancel->click();
    EXPECT_EQ(settings.GetAttrib(tkComment)->Foreground, 0xFF0000);

    TfrmSettings &again = open(2);
    again.pcEditor->setCurrentIndex(3);
    again.smmoPreview->setCursorPosition(0, 2); // in "create"
    QTest::qWait(50);
    ASSERT_TRUE(again.lbColorCategory->currentItem());
    EXPECT_EQ(again.lbColorCategory->currentItem()->text(), "Schlüsselwort");
    // A category without a settings entry leaves the controls without effect.
    click(again.cbxItalic);
    EXPECT_FALSE(settings.GetAttrib(tkKey));
}

TEST_F(SettingsDialogTest, TerminalSettingsPerHost)
{
    // German number format on a machine whose own locale writes "1.000" for one.
    struct TFormats {
        TVNTFormatSettings Before = FormatSettings();
        TFormats() { SetFormatSettings(TVNTFormatSettings::German()); }
        ~TFormats() { SetFormatSettings(Before); }
    } formats;
    TfrmSettings &d = open(4);
    EXPECT_EQ(d.cbeHost->currentText(), "Standard");
    EXPECT_TRUE(d.cbxDefault->isChecked());
    EXPECT_EQ(d.CurrentTerminal()->Host, "DEFAULT");
    EXPECT_EQ(d.edtLineZoom->text(), "1,000");

    // Edits for dbhost1 with its own setting, then a switch to dbhost2: asked once,
    // and stored under dbhost1.
    d.cbeHost->setCurrentIndex(1);
    EXPECT_TRUE(d.cbxDefault->isChecked());
    d.cbxDefault->setChecked(false);
    d.sedtRows->setFocus();
    d.sedtRows->setValue(40);
    EXPECT_TRUE(d.TerminalChanged());
    prompter->answers = {mrYes};
    d.cbeHost->setCurrentIndex(2);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, "Telnet-Einstellungen geänder. Speichern?");
    EXPECT_FALSE(d.TerminalChanged());
    ASSERT_EQ(settings.GetTerminalCount(), 2);
    EXPECT_EQ(settings.GetTerminal("DBHOST1")->Host, "dbhost1");
    EXPECT_EQ(settings.GetTerminal("dbhost1")->Rows, 40);
    EXPECT_EQ(settings.GetTerminal("dbhost2")->Host, "DEFAULT");
    EXPECT_EQ(d.sedtRows->value(), 25);

    // Apply for dbhost2 with its own setting adds one; a second Apply updates it.
    d.cbxDefault->setChecked(false);
    d.sedtCols->setValue(132);
    d.edtLineZoom->setFocus();
    d.edtLineZoom->setText("1,25");
    d.btnApply->click();
    EXPECT_FLOAT_EQ(settings.GetTerminal("dbhost2")->LineZoom, 1.25f);
    d.sedtCols->setValue(100);
    d.btnApply->click();
    EXPECT_EQ(settings.GetTerminalCount(), 3);
    EXPECT_EQ(settings.GetTerminal("dbhost2")->Cols, 100);

    // "Standardeinstellung benutzen" on the shared entry changes "DEFAULT".
    d.cbeHost->setCurrentIndex(0);
    d.rbKeys[2]->setChecked(true);
    QFont bold("DejaVu Sans", 11);
    bold.setBold(true);
    d.ChooseFont = [&](QFont &f, bool fixedPitch) {
        EXPECT_FALSE(fixedPitch);
        f = bold;
        return true;
    };
    d.btnTermFont->click();
    d.btnApply->click();
    EXPECT_EQ(settings.GetTerminals(0)->Keys, 2);
    EXPECT_EQ(settings.GetTerminals(0)->Style, fsBold);
    // A host without bold after one with bold shows no bold.
    d.cbeHost->setCurrentIndex(1);
    EXPECT_FALSE(d.btnTermFont->font().bold());

    // A zoom that is no number stops Apply; "Ok" leaves the dialog open.
    prompter->answers = {mrNo};
    d.edtCharZoom->setText("x1");
    d.btnOk->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(prompter->asked.back().text.contains("x1"));
}

TEST_F(SettingsDialogTest, LanguageListAndChoice)
{
    std::string language = "Deutsch";
    TSettingsDefinition::SetLanguageAccess([&] { return language; }, [&](const std::string &l) { language = l; });
    TfrmSettings &d = open(0);
    d.Languages = [] {
        return std::vector<std::pair<QString, QString>>{{"Deutsch", "@"}, {"English", "english.lng"}};
    };
    d.lbCategory->setCurrentRow(3);
    ASSERT_EQ(d.lbLanguages->count(), 2);
    EXPECT_EQ(d.lbLanguages->item(0)->text(), "Deutsch");
    EXPECT_EQ(d.lbLanguages->item(1)->text(), "English (english.lng)");
    EXPECT_EQ(d.lbLanguages->currentRow(), 0);
    d.lbLanguages->setCurrentRow(1);
    d.btnOk->click();
    EXPECT_EQ(language, "English");
    TSettingsDefinition::SetLanguageAccess(nullptr, nullptr);
}
