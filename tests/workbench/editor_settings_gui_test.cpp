// The SQL editor settings applied to a real editor: font, tab width, margin, right
// edge, option bits, key assignments and highlight colours; key codes both ways.
#include "ui/VNTSqlLexer.h"
#include "workbench/VNTEditorSettings.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Finds the entry of a token kind or adds one, so a kind has a single entry and repeated calls in
// a test change the same one. Attribs owns the entries through unique_ptr; the pointer returned
// stays valid when the vector grows.
THighlightOptions *entry(TSettingsDefinition &s, TtkTokenKind kind)
{
    if (auto *a = s.GetAttrib(kind))
        return a;
    s.Attribs.push_back(std::make_unique<THighlightOptions>());
    s.Attribs.back()->Kind = kind;
    return s.Attribs.back().get();
}

// Null when no command has the key, which the tests use as "not bound".
QsciCommand *boundTo(QsciScintilla &ed, int key) { return ed.standardCommands()->boundTo(key); }

} // namespace

TEST(EditorSettings, ShortCutWordsAndEditorKeys)
{
    struct Case {
        std::int32_t shortCut;
        int key;
    };
    // The stored word is a key code plus bits for the modifiers: 0x4000 is Ctrl, 0x2000 Shift and
    // 0x8000 Alt. So 0x2000 | 0x8000 | 114 is Shift+Alt+F3.
    const Case cases[] = {
        {65, Qt::Key_A},
        {0x4000 | 70, int(Qt::CTRL) | Qt::Key_F},
        {0x2000 | 0x8000 | 114, int(Qt::SHIFT) | int(Qt::ALT) | Qt::Key_F3},
        {46, Qt::Key_Delete},
        {0x4000 | 36, int(Qt::CTRL) | Qt::Key_Home},
        {13, Qt::Key_Return},
        {0x4000 | 219, int(Qt::CTRL) | Qt::Key_BracketLeft},
    };
    // Each pair is checked in both directions, so only codes that map back to themselves belong in
    // the table; one-way cases follow below it.
    for (const auto &c : cases) {
        EXPECT_EQ(QtKeyOfShortCut(c.shortCut), c.key) << c.shortCut;
        EXPECT_EQ(ShortCutOfQtKey(c.key), c.shortCut) << c.shortCut;
    }
    EXPECT_EQ(QtKeyOfShortCut(0), 0);
    EXPECT_EQ(QtKeyOfShortCut(0x4000 | 7), 0); // a code without a key
    // Code 100 and the code of the plain digit both become Key_4, so the way back cannot return
    // 100.
    EXPECT_EQ(QtKeyOfShortCut(0x4000 | 100), int(Qt::CTRL) | Qt::Key_4); // numeric keypad digit
    // Qt reports Shift+Tab as a key of its own, Backtab; it is stored as Shift with the Tab code
    // 9.
    EXPECT_EQ(ShortCutOfQtKey(int(Qt::SHIFT) | Qt::Key_Backtab), 0x2000 | 9);
}

TEST(EditorSettings, OptionsReachTheEditor)
{
    QsciScintilla ed;
    auto *lex = new TVNTSqlLexer(&ed);
    ed.setLexer(lex);
    ed.setText("select 1\nfrom t\n");

    TSettingsDefinition s;
    // A reference into s, so the changes made further down are seen by the second
    // ApplyEditorSettings.
    auto &o = s.EditOptions;
    o.FontName = "DejaVu Sans Mono";
    o.FontSize = 14;
    o.TabWidth = 3;
    o.RightEdge = 72;
    o.RightEdgeColor = 0x0000FF; // red as the settings store it (BGR)
    o.GutterVisible = true;
    o.GutterShowLineNumbers = true;
    // With automatic sizing off, the width of 41 has to arrive unchanged in margin 0.
    o.Gutter.AutoSize = false;
    o.Gutter.Width = 41;
    o.Gutter.Color = 0x00FF00;
    // Options is a set, and what it lacks is off: AutoIndent is not named, so autoIndent() has to
    // be false below.
    o.Options = {eo::TabsToSpaces, eo::ShowSpecialChars};
    ApplyEditorSettings(ed, s);

    // The base class is named because QsciLexerSQL's own defaultFont(int) hides the form without a
    // style.
    EXPECT_EQ(lex->QsciLexer::defaultFont().family(), "DejaVu Sans Mono");
    EXPECT_EQ(lex->font(QsciLexerSQL::Keyword).pointSize(), 14);
    EXPECT_EQ(ed.tabWidth(), 3);
    EXPECT_FALSE(ed.indentationsUseTabs());
    EXPECT_FALSE(ed.autoIndent());
    EXPECT_EQ(ed.whitespaceVisibility(), QsciScintilla::WsVisible);
    EXPECT_EQ(ed.edgeMode(), QsciScintilla::EdgeLine);
    EXPECT_EQ(ed.edgeColumn(), 72);
    EXPECT_EQ(ed.edgeColor(), QColor(255, 0, 0));
    EXPECT_TRUE(ed.marginLineNumbers(0));
    EXPECT_EQ(ed.marginWidth(0), 41);

    // Turning things off again.
    o.RightEdge = 0;
    o.GutterVisible = false;
    // The new set replaces the old one, so tabs and invisible blanks must come back although
    // nothing asks for them by name.
    o.Options = {eo::AutoIndent};
    ApplyEditorSettings(ed, s);
    EXPECT_EQ(ed.edgeMode(), QsciScintilla::EdgeNone);
    EXPECT_EQ(ed.marginWidth(0), 0);
    EXPECT_TRUE(ed.autoIndent());
    EXPECT_TRUE(ed.indentationsUseTabs());
    EXPECT_EQ(ed.whitespaceVisibility(), QsciScintilla::WsInvisible);
}

TEST(EditorSettings, KeyAssignmentsReplaceTheEditorsAndDefaultsComeBack)
{
    QsciScintilla ed;
    const int ctrlL = int(Qt::CTRL) | Qt::Key_L;
    const int ctrlE = int(Qt::CTRL) | Qt::Key_E;
    ASSERT_TRUE(boundTo(ed, ctrlL)); // the editor's own "line cut"
    // The command, not the key, is remembered: it finds the entry to change in the default list
    // and recognises the same action on its new key.
    const auto lineCut = boundTo(ed, ctrlL)->command();

    TSettingsDefinition s;
    s.EditOptions.Keystrokes = DefaultKeystrokes();
    ASSERT_FALSE(s.EditOptions.Keystrokes.empty());
    // Move line cut from Ctrl+L to Ctrl+E, and add a two-key sequence the editor cannot bind.
    for (auto &k : s.EditOptions.Keystrokes)
        if (k.Command == int(lineCut) && k.ShortCut == (0x4000 | 'L'))
            k.ShortCut = 0x4000 | 'E';
    s.EditOptions.Keystrokes.push_back({int(QsciCommand::SelectAll), 0x4000 | 'K', 0x4000 | 'A'});
    ApplyEditorSettings(ed, s);
    ASSERT_TRUE(boundTo(ed, ctrlE));
    EXPECT_EQ(boundTo(ed, ctrlE)->command(), lineCut);
    // Adding Ctrl+E is not enough. A key the list no longer names has to be released, or Ctrl+L
    // would still cut a line.
    EXPECT_FALSE(boundTo(ed, ctrlL));
    // The sequence is left out as a whole; binding its first key alone would select everything on
    // Ctrl+K.
    EXPECT_FALSE(boundTo(ed, int(Qt::CTRL) | Qt::Key_K));

    // An empty list is the editor's own assignments.
    s.EditOptions.Keystrokes.clear();
    ApplyEditorSettings(ed, s);
    ASSERT_TRUE(boundTo(ed, ctrlL));
    EXPECT_EQ(boundTo(ed, ctrlL)->command(), lineCut);
}

TEST(EditorSettings, HighlightColoursAndStandardColours)
{
    QsciScintilla ed;
    auto *lex = new TVNTSqlLexer(&ed);
    ed.setLexer(lex);
    // Taken from a lexer no settings have touched, as the measure for going back to the standard
    // colour.
    const QColor freshKeyword = TVNTSqlLexer().color(QsciLexerSQL::Keyword);

    TSettingsDefinition s;
    entry(s, tkKey)->Foreground = 0x0000FF;
    entry(s, tkKey)->Style = fsBold | fsItalic;
    // Stored as blue, green, red: 0xFFFF00 has no red, which gives QColor(0, 255, 255). One entry
    // for comments has to reach both lexer styles, block and line comments.
    entry(s, tkComment)->Background = 0xFFFF00; // aqua
    entry(s, tkIdentifier)->Foreground = 0x00FF00; // not one of the seven: skipped
    const QColor identBefore = lex->color(QsciLexerSQL::Identifier);
    ApplyEditorSettings(ed, s);
    EXPECT_EQ(lex->color(QsciLexerSQL::Keyword), QColor(255, 0, 0));
    EXPECT_TRUE(lex->font(QsciLexerSQL::Keyword).bold());
    EXPECT_TRUE(lex->font(QsciLexerSQL::Keyword).italic());
    EXPECT_EQ(lex->paper(QsciLexerSQL::Comment), QColor(0, 255, 255));
    EXPECT_EQ(lex->paper(QsciLexerSQL::CommentLine), QColor(0, 255, 255));
    EXPECT_EQ(lex->color(QsciLexerSQL::Identifier), identBefore);

    // "Standard" (no colour) gives the lexer's own colour back, and style bits clear.
    entry(s, tkKey)->Foreground = clNone;
    // Red, bold and italic are still set from the first call, so clNone and 0 must actively undo
    // them, not merely be skipped.
    entry(s, tkKey)->Style = 0;
    ApplyEditorSettings(ed, s);
    EXPECT_EQ(lex->color(QsciLexerSQL::Keyword), freshKeyword);
    EXPECT_FALSE(lex->font(QsciLexerSQL::Keyword).bold());
}
