// The SQL editor frame's editor services and script marks offscreen: the
// statement history and its browser, script files, dropped files, search and
// replace through the frame's dialog, bookmarks, undo and redo, breakpoints that
// follow edited lines with their gutter glyphs, and the script analysis with its
// errors and its cancel.
#include "dialogs_fixture.h"

#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "support/fake_engine.h"
#include "ui/Info.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace vnt;

namespace sqlframe_editor_gui_test {

class EditorServicesTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        conn = Ref<test::TFakeConnection>(TVNTObject::Create<test::TFakeConnection>());
        def = test::DefinitionOn(Ref<IVNTConnection>(conn.get()), "editor server", "sales");
        frame = std::make_unique<TfraSql>();
        frame->resize(800, 600);
        frame->show();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
        // Statements over several lines, as the MySQL engine cuts them.
        frame->Debugger().SetScriptParser(&parser);
        frame->AskSqlFile = [this] { return askFiles.isEmpty() ? QString() : askFiles.takeFirst(); };
    }
    void TearDown() override
    {
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        SetGlobalSettings(nullptr);
        DialogFixture::TearDown();
    }
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    QByteArray Read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Inserts `text` at the start of the editor line (from 1), as typing there would.
    void InsertAt(int line, const QString &text) { frame->smmoSql->insertAt(text, line - 1, 0); }

    TMySqlScriptParser parser;
    Ref<test::TFakeConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
    QStringList askFiles;
};

const char *kScript = "SELECT 1;\n"
                      "-- a comment\n"
                      "SELECT 2\n"
                      "  FROM dual;\n"
                      "SELECT 3;\n";

} // namespace sqlframe_editor_gui_test
using namespace ::sqlframe_editor_gui_test;

TEST_F(EditorServicesTest, HistoryHoldsAHundredTextsSwapsKnownOnesAndIsBrowsedUpAndDown)
{
    TfraSql &f = *frame;
    for (int i = 1; i <= 101; ++i)
        f.CheckHistory("SELECT " + std::to_string(i));
    ASSERT_EQ(f.History().size(), 100u);
    EXPECT_EQ(f.History().front(), "SELECT 2"); // the oldest went
    EXPECT_EQ(f.udSql->maximum(), 100);
    EXPECT_EQ(f.udSql->value(), 100);

    // A known text swaps places with the last entry; the ones between stay.
    f.CheckHistory("SELECT 3");
    EXPECT_EQ(f.History().size(), 100u);
    EXPECT_EQ(f.History()[1], "SELECT 101");
    EXPECT_EQ(f.History()[2], "SELECT 4");
    EXPECT_EQ(f.History().back(), "SELECT 3");
    EXPECT_EQ(f.udSql->value(), 2);

    // Browsing: down shows older entries, up newer ones; the current text is kept first.
    f.smmoSql->setText("SELECT 'mine'");
    f.udSql->setValue(99); // the user's click on the down arrow
    EXPECT_EQ(f.History().back(), "SELECT 'mine'");
    EXPECT_EQ(f.History().size(), 100u);
    EXPECT_EQ(f.smmoSql->text().toStdString(), "SELECT 'mine'"); // entry 99 is the new last one
    f.udSql->stepBy(-1);
    EXPECT_EQ(f.smmoSql->text().toStdString(), f.History()[98]);
    f.udSql->stepBy(1);
    EXPECT_EQ(f.smmoSql->text().toStdString(), "SELECT 'mine'");
    // Past the last entry the editor is empty, the text before recorded.
    f.udSql->stepBy(1);
    EXPECT_TRUE(f.smmoSql->text().isEmpty());
    EXPECT_FALSE(f.IsScript());

    // Without a database the browser is off.
    f.SetCurSchema(false);
    EXPECT_FALSE(f.udSql->isEnabled());
}

TEST_F(EditorServicesTest, ScriptsAreSavedAndLoadedThroughTheFileActions)
{
    TfraSql &f = *frame;
    // Saving with a selection writes only the selected text; a text from no
    // file gets the platform's line ends.
    f.smmoSql->setText("SELECT a\r\nFROM t;\r\nSELECT b;");
    f.smmoSql->setSelection(0, 0, 1, 7);
    f.smmoSql->setFocus();
    const QString saved = dir.filePath("saved.sql");
    prompter->saveNames << saved;
    f.actSaveToFile->trigger();
    EXPECT_EQ(Read(saved), QByteArray("SELECT a\nFROM t;\n"));

    // A file read with its byte order mark and CR LF lines is written back so.
    const QString marked = Write("marked.sql", "\xEF\xBB\xBFSELECT 'Gr\xC3\xBC\xC3\x9F" "e';\r\nSELECT 7;\r\n");
    askFiles << marked;
    f.actLoadFromFile->trigger();
    EXPECT_EQ(f.smmoSql->text(), QStringLiteral("SELECT 'Grüße';\r\nSELECT 7;\r\n")) << "the mark is no text";
    f.smmoSql->append(QStringLiteral("SELECT 8;"));
    f.smmoSql->setFocus();
    prompter->saveNames << saved;
    f.actSaveToFile->trigger();
    EXPECT_EQ(Read(saved), QByteArray("\xEF\xBB\xBFSELECT 'Gr\xC3\xBC\xC3\x9F" "e';\r\nSELECT 7;\r\nSELECT 8;\r\n"));

    // Ctrl+L replaces the text, not in script mode, nothing recorded.
    const QString plain = Write("plain.sql", "SELECT 42;\r\n");
    askFiles << plain;
    f.SetIsScript(true);
    QTest::keyClick(f.smmoSql, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(f.smmoSql->text(), "SELECT 42;\r\n");
    EXPECT_FALSE(f.IsScript());
    EXPECT_TRUE(f.History().empty());

    // Shift+Ctrl+L loads a script: the previous text recorded, script mode, statements cut.
    const QString script = Write("script.sql", kScript);
    askFiles << script;
    QTest::keyClick(f.smmoSql, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.smmoSql->text(), kScript);
    EXPECT_TRUE(f.IsScript());
    EXPECT_TRUE(f.actScript->isChecked());
    EXPECT_FALSE(f.actAnalyse->isEnabled());
    EXPECT_EQ(f.Debugger().GetScriptCount(), 3);
    // The statements are read from the editor's own bytes, each as the splitter cuts
    // the file; a change of the text takes them away (they are cut anew), never
    // leaving places that now name other bytes.
    {
        TMySqlScriptParser alone;
        ASSERT_TRUE(alone.ParseScript(std::string_view(kScript), 0, {}, 0));
        ASSERT_EQ(alone.GetScriptCount(), 3);
        EXPECT_TRUE(f.Debugger().ReadsScriptBytes());
        for (int i = 0; i < 3; ++i) {
            std::string cut;
            alone.GetScripts(i, cut);
            EXPECT_EQ(f.Debugger().GetScripts(i), cut) << i;
        }
    }
    EXPECT_TRUE(f.actStart->isEnabled());
    EXPECT_FALSE(f.actSQLExecute->isEnabled()); // a script runs statement by statement

    f.smmoSql->insertAt(QStringLiteral("SELECT 0;\n"), 0, 0);
    EXPECT_EQ(f.Debugger().GetScriptCount(), 0);
    EXPECT_EQ(f.Debugger().GetScripts(0), "");
    f.smmoSql->setText(kScript);

    // A file that cannot be read: an error, the editor keeps its text.
    askFiles << dir.filePath("missing.sql");
    f.actLoadFromFile->trigger();
    EXPECT_EQ(f.smmoSql->text(), kScript);
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError);
}

TEST_F(EditorServicesTest, DroppedFilesAppendTheirLinesInOrder)
{
    TfraSql &f = *frame;
    f.smmoSql->setText("-- mine");
    const QString first = Write("first.sql", "SELECT 1;\n");
    const QString second = Write("second.sql", "SELECT 2;\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    QWidget *target = f.smmoSql->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(f.smmoSql->text(), "-- mine\nSELECT 1;\nSELECT 2;\n");
}

TEST_F(EditorServicesTest, RegularExpressionsWithLookBehindReplaceAndF3RepeatsTheReplacement)
{
    TfraSql &f = *frame;
    TSettingsDefinition &s = *GlobalSettings();
    f.smmoSql->setText("price_net price_gross net_price");
    f.smmoSql->setCursorPosition(0, 0);
    // "net" only where "price_" stands before it, all of them, from the text start.
    prompter->dialogs.push_back([](QDialog &dlg) {
        auto &d = static_cast<TfrmSearchReplace &>(dlg);
        EXPECT_EQ(d.pcSearch->currentIndex(), 1);
        d.pgReplace.cbFind->setEditText("(?<=price_)net");
        d.cbReplace->setEditText("NET");
        d.pgReplace.cbxRegExp->setChecked(true);
        d.pgReplace.rbStart->setChecked(true);
        d.btnReplaceAll->click();
        return d.result();
    });
    f.actSearchReplace->trigger();
    EXPECT_EQ(f.smmoSql->text(), "price_NET price_gross net_price");
    EXPECT_EQ(ReadFindHistory(s).front(), (TFindEntry{"(?<=price_)net", "NET"}));
    EXPECT_TRUE(s.SearchOptions.count("ssoReplace") && s.SearchOptions.count("ssoReplaceAll"));

    // F3 repeats the replacement of all matches, with the regular expression.
    f.smmoSql->setText("price_net x price_net y net");
    f.smmoSql->setCursorPosition(0, 0);
    f.smmoSql->setFocus();
    QTest::keyClick(f.smmoSql, Qt::Key_F3);
    EXPECT_EQ(f.smmoSql->text(), "price_NET x price_NET y net");

    // A search text found again with other capitals moves to the top in the
    // spelling typed (the one searched for), nothing added.
    f.smmoSql->setCursorPosition(0, 1);
    const std::size_t known = s.FindHistory.size();
    prompter->dialogs.push_back([](QDialog &dlg) {
        auto &d = static_cast<TfrmSearchReplace &>(dlg);
        d.pgSearch.cbFind->setEditText("(?<=PRICE_)NET");
        d.btnFind->click();
        return d.result();
    });
    f.actSearchFind->trigger();
    EXPECT_EQ(s.FindHistory.size(), known);
    EXPECT_EQ(ReadFindHistory(s).front().Find, "(?<=PRICE_)NET");
    EXPECT_EQ(s.SearchOptions.count("ssoReplace"), 0u); // a find writes only its own bits
}

TEST_F(EditorServicesTest, BookmarksToggleFollowTheirLinesAndAreJumpedTo)
{
    TfraSql &f = *frame;
    f.smmoSql->setText("a\nb\nc\nd\n");
    f.smmoSql->setFocus();
    f.smmoSql->setCursorPosition(2, 0);
    QTest::keyClick(f.smmoSql, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.BookmarkLine(3), 3);
    // Another line moves it; lines inserted above carry it along.
    f.smmoSql->setCursorPosition(1, 0);
    f.actBookmark[3]->trigger();
    EXPECT_EQ(f.BookmarkLine(3), 2);
    InsertAt(1, "x\ny\n");
    EXPECT_EQ(f.BookmarkLine(3), 4);
    f.smmoSql->setCursorPosition(0, 0);
    QTest::keyClick(f.smmoSql, Qt::Key_3, Qt::ControlModifier);
    int line = 0, index = 0;
    f.smmoSql->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 3);
    // On its own line it goes away; an unset bookmark moves nothing.
    f.actBookmark[3]->trigger();
    EXPECT_EQ(f.BookmarkLine(3), -1);
    f.smmoSql->setCursorPosition(0, 0);
    f.actGotoBookmark[3]->trigger();
    f.smmoSql->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);

    // Undo and redo follow the editor.
    f.smmoSql->setText("");
    f.smmoSql->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    f.SetPermission();
    EXPECT_FALSE(f.actUndo->isEnabled());
    QTest::keyClicks(f.smmoSql, "abc");
    f.SetPermission();
    EXPECT_TRUE(f.actUndo->isEnabled());
    f.actUndo->trigger();
    EXPECT_TRUE(f.smmoSql->text().isEmpty());
    EXPECT_TRUE(f.actRedo->isEnabled());
    f.actRedo->trigger();
    EXPECT_EQ(f.smmoSql->text(), "abc");
}

TEST_F(EditorServicesTest, BreakpointsStayOnTheirStatementsAndShowTheirGlyphs)
{
    TfraSql &f = *frame;
    f.smmoSql->setText(kScript);
    f.SetIsScript(true);
    ASSERT_TRUE(f.ParseScript());
    TDebugger &d = f.Debugger();
    // A click in the gutter sets a breakpoint; the caret's line through the action.
    emit f.smmoSql->marginClicked(1, 4, Qt::NoModifier); // line 5: SELECT 3
    f.smmoSql->setCursorPosition(1, 0);
    f.ToggleBreakpoint(); // line 2: the comment
    EXPECT_EQ(d.Breakpoints(), (std::vector<int>{2, 5}));
    struct Glyph {
        int line, glyph;
    };
    for (const Glyph g : {Glyph{1, 0}, Glyph{2, 4}, Glyph{3, 0}, Glyph{4, -1}, Glyph{5, 3}})
        EXPECT_EQ(f.GutterGlyph(g.line), g.glyph) << "line " << g.line;

    struct Case {
        const char *what;
        std::function<void()> edit;
        std::vector<int> breakpoints;
    };
    const std::vector<Case> cases = {
        {"two lines inserted above", [&] { InsertAt(1, "-- one\n-- two\n"); }, {4, 7}},
        {"text typed inside a line", [&] { f.smmoSql->insertAt("\n", 4, 3); }, {4, 8}},
        {"the breakpoint's line deleted",
         [&] {
             f.smmoSql->setSelection(3, 0, 4, 0);
             f.smmoSql->removeSelectedText();
         },
         {7}},
        {"an undo brings the line back, not the breakpoint", [&] { f.smmoSql->undo(); }, {8}},
    };
    for (const Case &c : cases) {
        c.edit();
        EXPECT_EQ(d.Breakpoints(), c.breakpoints) << c.what;
    }
    // An edited script is cut again before it runs.
    EXPECT_TRUE(f.actAnalyse->isEnabled());
    EXPECT_EQ(d.GetScriptCount(), 0);
    EXPECT_TRUE(f.CanAnalyse());
    f.ScriptAnalyse();
    EXPECT_GT(d.GetScriptCount(), 0);

    // Leaving script mode forgets the statements; breakpoints cannot be set.
    f.actScript->trigger();
    EXPECT_FALSE(f.IsScript());
    EXPECT_EQ(d.GetScriptCount(), 0);
    EXPECT_FALSE(f.CanBreakpoint());
}

TEST_F(EditorServicesTest, AScriptThatCannotBeCutIsMarkedAndACancelledAnalysisCanBeRepeated)
{
    TfraSql &f = *frame;
    // An open quote: the error box names the position, five characters from there are selected.
    f.smmoSql->setText("SELECT 1;\nSELECT 'open;\n");
    f.actScript->trigger();
    EXPECT_TRUE(f.IsScript());
    EXPECT_TRUE(f.actAnalyse->isEnabled());
    f.actAnalyse->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompter->asked[0].text.startsWith("Der Parser konnte die aktuelle SQL-Anweisung an Position"))
        << prompter->asked[0].text.toStdString();
    EXPECT_EQ(f.smmoSql->selectedText(), "SELEC"); // where the unfinished statement starts
    EXPECT_TRUE(f.actAnalyse->isEnabled());
    EXPECT_FALSE(f.Locked());

    // The progress window's cancel stops the analysis; the next one runs to its end.
    f.smmoSql->setText(kScript);
    bool clicked = false;
    QTimer::singleShot(0, &f, [&] {
        if (TfrmInfo *w = InfoWindow()) {
            w->btnAbbruch->click();
            clicked = true;
        }
    });
    EXPECT_FALSE(f.ParseScript());
    EXPECT_TRUE(clicked);
    EXPECT_EQ(f.Debugger().GetScriptCount(), 0);
    EXPECT_TRUE(f.ParseScript());
    EXPECT_EQ(f.Debugger().GetScriptCount(), 3);
    EXPECT_EQ(InfoWindow(), nullptr);
}

TEST_F(EditorServicesTest, TheTemplateListBesideTheProgramIsLoadedAndShiftSpaceExpandsATemplate)
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString list = exe.absolutePath() + "/" + exe.completeBaseName() + "_AC.vnt";
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[sel|select all]\r\nSELECT * FROM |;\r\n[upd|update]\r\nUPDATE | SET\r\n");
    }
    TfraSql other;
    other.resize(600, 400);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other.Init();
    other.SetCurSchema(true);
    QFile::remove(list);
    EXPECT_EQ(other.AutoCompleteList().size(), 5); // the lines as they are, and the empty last one
    other.smmoSql->setText("-- x\nsel");
    other.smmoSql->setCursorPosition(1, 3);
    other.smmoSql->setFocus();
    QTest::keyClick(other.smmoSql, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(other.smmoSql->text(), "-- x\nSELECT * FROM ;");
    int line = 0, index = 0;
    other.smmoSql->getCursorPosition(&line, &index);
    EXPECT_EQ(index, 14); // where "|" stood
    // A word without a template types its space.
    QTest::keyClick(other.smmoSql, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(other.smmoSql->text(), "-- x\nSELECT * FROM  ;");
    // Without the file the list is empty.
    TfraSql none;
    none.Init();
    EXPECT_TRUE(none.AutoCompleteList().isEmpty());
}

TEST_F(EditorServicesTest, OnlyTheWholeTextSavedCountsAsSaved)
{
    // The program's end asks for a changed text that was never saved: a part
    // saved leaves the text changed, the whole text saved does not.
    TfraSql &f = *frame;
    f.smmoSql->setFocus();
    QTest::keyClicks(f.smmoSql, QStringLiteral("SELECT 1;"));
    ASSERT_TRUE(f.smmoSql->isModified());
    f.smmoSql->setSelection(0, 0, 0, 6);
    prompter->saveNames << dir.filePath("part.sql");
    f.actSaveToFile->trigger();
    EXPECT_TRUE(f.smmoSql->isModified());
    f.smmoSql->selectAll(false);
    prompter->saveNames << dir.filePath("whole.sql");
    f.actSaveToFile->trigger();
    EXPECT_TRUE(Read(dir.filePath("whole.sql")).startsWith("SELECT 1;"));
    EXPECT_FALSE(f.smmoSql->isModified());
}

// The panel's character position and the Execute button are kept without reading
// the whole text; they must still say what the text says after any edit.
TEST_F(EditorServicesTest, CaretPositionAndTextStateFollowEveryEdit)
{
    TfraSql &f = *frame;
    QsciScintilla &ed = *f.smmoSql;
    // What the panel must show: the characters (not UTF-16 units) before the caret.
    const auto expected = [&ed] {
        const long pos = long(ed.SendScintilla(QsciScintilla::SCI_GETCURRENTPOS));
        return QString::fromUtf8(ed.bytes(0, int(pos)).chopped(1)).toUcs4().size();
    };
    const auto shown = [&f] { return f.sbPanels[1]->text().section(':', 1).trimmed().toInt(); };
    struct Case {
        const char *what;
        std::function<void()> edit;
        bool hasText;
    };
    const std::vector<Case> cases = {
        {"text with characters of two and four bytes",
         [&] {
             ed.setText(QString::fromUtf8("SELECT 'äöü𝄞';\nSELECT 2;\n"));
             ed.setCursorPosition(1, 4);
         },
         true},
        {"a deletion before the caret", [&] { ed.SendScintilla(QsciScintilla::SCI_DELETERANGE, 8L, 6L); }, true},
        {"an insertion before the caret",
         [&] { ed.SendScintilla(QsciScintilla::SCI_INSERTTEXT, 0UL, "ÄÖ\n"); },
         true},
        {"a deletion across the caret",
         [&] {
             ed.setCursorPosition(2, 3);
             ed.setSelection(1, 2, 2, 5);
             ed.removeSelectedText();
         },
         true},
        {"an undo", [&] { ed.undo(); }, true},
        {"the caret to the end", [&] { ed.SendScintilla(QsciScintilla::SCI_DOCUMENTEND); }, true},
        {"the caret to the start", [&] { ed.SendScintilla(QsciScintilla::SCI_DOCUMENTSTART); }, true},
        {"only blanks, line ends and no-break spaces",
         [&] { ed.setText(QString::fromUtf8(" \t\r\n\u00a0\u2003\n ")); },
         false},
        {"a word after blanks", [&] { ed.setText(QString::fromUtf8("\u00a0\n  x")); }, true},
        {"empty", [&] { ed.setText(QString()); }, false},
    };
    for (const Case &c : cases) {
        c.edit();
        f.UpdateCaretPanels();
        EXPECT_EQ(shown(), expected()) << c.what;
        EXPECT_EQ(f.actSQLExecute->isEnabled(), c.hasText) << c.what;
    }
}

// Breakpoints and steps repaint only the lines they change; what a line shows must
// be what a full paint of the script gives it.
TEST_F(EditorServicesTest, MarksOfOneLineAreThoseOfAFullPaint)
{
    TfraSql &f = *frame;
    QsciScintilla &ed = *f.smmoSql;
    f.Debugger().StepPauseMs = 0;
    ed.setText(kScript);
    f.SetIsScript(true);
    ASSERT_TRUE(f.ParseScript());
    const auto marks = [&ed] {
        std::vector<unsigned> r;
        for (int line = 0; line < ed.lines(); ++line)
            r.push_back(ed.markersAtLine(line));
        return r;
    };
    struct Case {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<Case> cases = {
        {"a breakpoint on a statement", [&] { emit ed.marginClicked(1, 2, Qt::NoModifier); }},
        {"a breakpoint beside the statements", [&] { emit ed.marginClicked(1, 1, Qt::NoModifier); }},
        {"the first statement marked", [&] { f.ScriptStep(); }},
        {"a step onto the breakpoint", [&] { f.ScriptStep(); }},
        {"the breakpoint under the current line removed", [&] { emit ed.marginClicked(1, 2, Qt::NoModifier); }},
        {"stopped", [&] { f.ScriptStop(); }},
    };
    for (const Case &c : cases) {
        c.act();
        const std::vector<unsigned> partial = marks();
        f.PaintGutterGlyphs();
        EXPECT_EQ(partial, marks()) << c.what;
    }
}

// Saving a text loaded from a file proposes that file, its name in its folder,
// whichever way it was loaded; a text from no file proposes nothing.
TEST_F(EditorServicesTest, SavingALoadedTextProposesItsFile)
{
    TfraSql &f = *frame;
    f.smmoSql->setText("SELECT 1;");
    f.smmoSql->setFocus();
    f.actSaveToFile->trigger();
    ASSERT_EQ(prompter->saveStarts.size(), 1);
    EXPECT_TRUE(prompter->saveStarts.back().isEmpty());
    struct Case {
        const char *name;
        QAction *load;
    };
    const Case cases[] = {{"load.sql", f.actLoadFromFile}, {"script.sql", f.actScrLoadFromFile}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Write(QString::fromLatin1(c.name), "SELECT 2;\n");
        askFiles << file;
        c.load->trigger();
        ASSERT_EQ(f.smmoSql->text(), QStringLiteral("SELECT 2;\n"));
        f.smmoSql->setFocus();
        f.actSaveToFile->trigger(); // the chooser cancelled
        EXPECT_EQ(prompter->saveStarts.back(), file);
    }
    // Saved whole under another name: that name is proposed next.
    const QString other = dir.filePath(QStringLiteral("other.sql"));
    prompter->saveNames << other;
    f.actSaveToFile->trigger();
    f.actSaveToFile->trigger();
    EXPECT_EQ(prompter->saveStarts.back(), other);
}
