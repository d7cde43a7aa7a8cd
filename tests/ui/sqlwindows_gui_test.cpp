// The debug-version limit dialog, the script window and the link labels.
#include "ui/LimitDebug.h"
#include "ui/Script.h"
#include "core/settings/VNTSettings.h"
#include "support/fake_engine.h"
#include "ui/VNTSqlLexer.h"
#include "ui/VNTUiBridge.h"
#include "ui_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <tuple>

using namespace vnt;
using vnt::test::UiFixture;

namespace {

// Checks the dialog that limits a debug version to chosen variables and lines, the script window,
// the SQL lexer's dialects and colours, and the link labels. The dialog takes a procedure text and
// a tagged variable list, lets variables move between two lists, and hands back SelVarList and two
// text offsets. SetUp gives the three variables the tags 1, 2 and 4, by which the tests recognise
// them in the result. The forms are made with vntCreateForm and end with Destroy, while file names
// and opened links go through the fixture's prompter.
class SqlWindowsTest : public UiFixture {
protected:
    TStringList vars{"a INT", "b CHAR(10)", "c DATE"};
    void SetUp() override
    {
        UiFixture::SetUp();
        vars.PutObject(0, 1);
        vars.PutObject(1, 2);
        vars.PutObject(2, 4);
    }
    static void select(QListWidget *l, std::initializer_list<int> rows)
    {
        l->clearSelection();
        for (int r : rows)
            l->item(r)->setSelected(true);
    }
};

TEST_F(SqlWindowsTest, LineOffsetsFollowTheTextsLineEnds)
{
    const struct {
        std::string text;
        int line, offset;
    } cases[] = {
        {"ab\ncd\nef", 1, 0},      {"ab\ncd\nef", 2, 3},      {"ab\ncd\nef", 3, 6},
        {"ab\r\ncd\r\nef", 2, 4},  {"ab\r\ncd\r\nef", 3, 8},  {"ab\r\ncd\r\nef", 9, 8},
        {"ab\ncd\r\nef", 3, 7},    {"", 1, 0},                {"x", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmLimitDebug::LineOffset(c.text, c.line), c.offset) << c.text << " line " << c.line;
}

TEST_F(SqlWindowsTest, ConfirmUntouchedGivesAllVariablesAndWholeRange)
{
    auto *d = vntCreateForm<TfrmLimitDebug>();
    d->SetSP("create procedure p()\r\n  define a int;\r\n  let a = 1;\r\nend procedure");
    d->SetVars(vars);
    d->show();
    EXPECT_EQ(d->windowTitle(), QString("Debugversion begrenzen"));
    EXPECT_EQ(d->edtStartLine->text(), "1");
    EXPECT_EQ(d->edtEndLine->text(), "4");
    EXPECT_EQ(d->ssqls->Dialect(), TSqlDialect::sqlInformix7);
    EXPECT_FALSE(d->actAdd->isEnabled());
    EXPECT_FALSE(d->actDel->isEnabled());
    d->setModal(true);
    QTest::mouseClick(d->btnUebernehmen, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->GetStartPos(), 0);
    EXPECT_EQ(d->GetEndPos(), 22 + 17 + 14); // lines ending in CR LF
    // Nothing was moved to the chosen list, and that counts as all variables, in the caller's
    // order and with their tags unchanged.
    ASSERT_EQ(d->SelVarList.Count(), 3);
    EXPECT_EQ(d->SelVarList[1], "b CHAR(10)");
    EXPECT_EQ(d->SelVarList.Objects(1), 2);
    d->Destroy();
}

TEST_F(SqlWindowsTest, MovedVariablesArriveReversedAndComeBackInCallersOrder)
{
    auto *d = vntCreateForm<TfrmLimitDebug>();
    d->SetVars(vars);
    select(d->lbVars, {0, 1, 2});
    EXPECT_TRUE(d->actAdd->isEnabled());
    d->actAdd->trigger();
    ASSERT_EQ(d->clbSelVars->count(), 3);
    // The moved rows stand in reverse, the last variable on top, so row 1 is still b and row 2 is
    // a.
    EXPECT_EQ(d->clbSelVars->item(0)->text(), "c DATE");
    EXPECT_EQ(d->clbSelVars->item(2)->text(), "a INT");
    EXPECT_EQ(d->lbVars->count(), 0);
    // Adding needs a selection in the left list, and that list is now empty.
    EXPECT_FALSE(d->actAdd->isEnabled());

    // Move B back: it returns at its place in the caller's order.
    select(d->clbSelVars, {1});
    d->actDel->trigger();
    ASSERT_EQ(d->lbVars->count(), 1);
    EXPECT_EQ(d->lbVars->item(0)->text(), "b CHAR(10)");

    // A checked variable comes back read-only (negated tag); B, left over, not at all.
    d->clbSelVars->item(0)->setCheckState(Qt::Checked); // c DATE
    d->actUebernehmenExecute();
    ASSERT_EQ(d->SelVarList.Count(), 2);
    EXPECT_EQ(d->SelVarList[0], "c DATE");
    // The sign carries the read-only mark: c DATE had tag 4 and comes back as -4, while the
    // unchecked a INT keeps 1. This works only for tags other than 0.
    EXPECT_EQ(d->SelVarList.Objects(0), -4);
    // The result follows the order of the chosen list, so c comes before a although the caller
    // gave a first.
    EXPECT_EQ(d->SelVarList[1], "a INT");
    EXPECT_EQ(d->SelVarList.Objects(1), 1);
    d->Destroy();
}

TEST_F(SqlWindowsTest, SelectedLinesGiveTheirOffsets)
{
    auto *d = vntCreateForm<TfrmLimitDebug>();
    std::string text;
    for (int i = 1; i <= 9; ++i)
        text += "line" + std::to_string(i) + "\n";
    d->SetSP(text);
    d->show();
    d->smmoSql->setSelection(2, 0, 6, 3); // lines 3 to 7
    EXPECT_EQ(d->edtStartLine->text(), "3");
    EXPECT_EQ(d->edtEndLine->text(), "7");
    EXPECT_EQ(d->lblTotal->text(), "5");
    EXPECT_EQ(d->GetStartPos(), 12);
    EXPECT_EQ(d->GetEndPos(), 36);
    d->Destroy();
}

TEST_F(SqlWindowsTest, BeendenCancels)
{
    auto *d = vntCreateForm<TfrmLimitDebug>();
    d->setModal(true);
    d->show();
    QTest::mouseClick(d->btnBeenden, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    // Rejected is also the result a dialog starts with, so it is the hidden window that shows the
    // click took effect.
    EXPECT_FALSE(d->isVisible());
    d->Destroy();
}

TEST_F(SqlWindowsTest, ScriptWindowSavesOnlyWhenChosen)
{
    auto *s = vntCreateForm<TfrmScript>();
    s->SetSQL("create table t (a int);\ndrop table t;");
    s->show();
    EXPECT_EQ(s->windowTitle(), QString("Skript-Anzeige"));
    EXPECT_EQ(s->btnSpeichern->text(), QString("Speichern"));
    EXPECT_EQ(s->ssqls->Dialect(), TSqlDialect::sqlInformix7);
    EXPECT_FALSE(s->actSpeichernExecute()); // chooser cancelled: nothing written

    QString file = m_dir.filePath("out.sql");
    // The fake prompter answers from this list; while it was empty, the save above counted as
    // cancelled.
    prompter->saveNames << file;
    EXPECT_TRUE(s->actSpeichernExecute());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text was set without a line end after its last line, and the file gets one.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), QString("create table t (a int);\ndrop table t;\n"));
    s->Destroy();
}

TEST_F(SqlWindowsTest, ScriptWindowDialectFollowsBoundServer)
{
    // 899 and 900 lie on either side of the border between the two dialects.
    for (auto [version, dialect] : {std::pair{899, TSqlDialect::sqlInformix7}, std::pair{900, TSqlDialect::sqlInformix9}}) {
        Ref<test::TFakeConnection> conn(TVNTObject::Create<test::TFakeConnection>());
        conn->ServerVersion = version;
        auto *s = vntCreateForm<TfrmScript>();
        s->SetConn(Ref<IVNTConnection>(conn.get()));
        EXPECT_EQ(s->ServerVersion(), version);
        EXPECT_NE(s->FScriptParser, nullptr);
        // The connection already held is not asked again.
        conn->ServerVersion = 1;
        s->SetConn(Ref<IVNTConnection>(conn.get()));
        // The fake now reports 1, so an unchanged number here proves that the version was kept
        // from the first SetConn.
        EXPECT_EQ(s->ServerVersion(), version);
        s->show();
        EXPECT_EQ(s->ssqls->Dialect(), dialect) << version;
        s->Destroy();
    }
}

TEST_F(SqlWindowsTest, DialectFollowsServerVersion)
{
    EXPECT_EQ(TVNTSqlLexer::InformixDialectOf(899), TSqlDialect::sqlInformix7);
    EXPECT_EQ(TVNTSqlLexer::InformixDialectOf(900), TSqlDialect::sqlInformix9);
    TVNTSqlLexer lex;
    lex.SetDialect(TSqlDialect::sqlInformix7);
    std::string k7 = lex.keywords(5);
    lex.SetDialect(TSqlDialect::sqlInformix9);
    std::string k9 = lex.keywords(5);
    lex.SetDialect(TSqlDialect::sqlMySQL);
    std::string km = lex.keywords(1);
    // The word lists are compared by content: lvarchar belongs to the newer Informix dialect only,
    // and each SetDialect must replace the list the one before it left.
    EXPECT_EQ(k7.find("lvarchar"), std::string::npos);
    EXPECT_NE(k9.find("lvarchar"), std::string::npos);
    EXPECT_NE(km.find("auto_increment"), std::string::npos);
}

TEST_F(SqlWindowsTest, HighlightingFromSettingsAppliesSevenKinds)
{
    TSettingsDefinition settings;
    settings.EditOptions.FontName = "Courier New";
    settings.EditOptions.FontSize = 11;
    settings.EditOptions.TabWidth = 4;
    // Each entry is a kind, a colour and a style number; the checks below show 1 as bold and 2 as
    // italic.
    for (auto [kind, fg, style] : {std::tuple{tkKey, 0x0000FF, 1}, std::tuple{tkIdentifier, 0x00FF00, 2},
                                   std::tuple{tkComment, int(clNone), 2}}) {
        auto h = std::make_unique<THighlightOptions>();
        h->Kind = kind;
        h->Foreground = fg;
        h->Style = style;
        settings.Attribs.push_back(std::move(h));
    }
    TVNTEditorLook look = EditorLookFromSettings(settings);
    ASSERT_EQ(look.Highlighting.size(), 2u); // identifiers are not one of the seven
    EXPECT_EQ(look.TabWidth, 4);
    TVNTSqlLexer lex;
    // Read before the look is applied, as the comment entry has no colour and must leave this one
    // in place.
    QColor commentColour = lex.color(QsciLexerSQL::Comment);
    ApplyHighlighting(&lex, look);
    // The lowest byte is red, so the stored 0x0000FF becomes 255, 0, 0 and not blue.
    EXPECT_EQ(lex.color(QsciLexerSQL::Keyword), QColor(255, 0, 0)); // stored colours are BGR
    EXPECT_TRUE(lex.font(QsciLexerSQL::Keyword).bold());
    EXPECT_EQ(lex.color(QsciLexerSQL::Comment), commentColour); // no colour: left as it was
    EXPECT_TRUE(lex.font(QsciLexerSQL::Comment).italic());
}

TEST_F(SqlWindowsTest, LinkLabels)
{
    TURLLabel url(nullptr, "URLLabel1");
    url.SetURL("https://example.invalid/");
    EXPECT_EQ(url.text(), "https://example.invalid/");
    url.SetURL("https://other.invalid/");
    EXPECT_EQ(url.text(), "https://other.invalid/");
    url.SetCaption("Homepage");
    url.SetURL("https://third.invalid/");
    // Until a caption is set the label shows its address; afterwards the caption stays and SetURL
    // changes only the target of the click.
    EXPECT_EQ(url.text(), "Homepage");
    // The label is never shown and so gets no layout; the size gives the click, which goes to the
    // middle, a real area to hit.
    url.resize(100, 20);
    QTest::mouseClick(&url, Qt::LeftButton);
    ASSERT_EQ(prompter->opened.size(), 1);
    EXPECT_EQ(prompter->opened[0], "https://third.invalid/");

    TMailLabel mail;
    mail.setText("bugs@example.invalid");
    mail.resize(100, 20);
    QTest::mouseClick(&mail, Qt::LeftButton);
    ASSERT_EQ(prompter->opened.size(), 2);
    // The address is taken from the label's text, and the body ends in an encoded CR LF, %0D%0A,
    // so that typing starts on a new line.
    EXPECT_EQ(prompter->opened[1], "mailto:bugs@example.invalid?subject=Bugreport&body=Fehlermeldung%0D%0A");
}

} // namespace
