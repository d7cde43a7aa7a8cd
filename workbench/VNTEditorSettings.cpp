/*
 * Turns the stored editor options into calls on a QScintilla editor and translates keys between
 * the stored shortcut words and Qt key codes. ApplyEditorSettings runs two steps whose order
 * matters: ApplyEditorOptions gives the editor and its lexer one font and paper, then
 * ApplyHighlightEntries lays colours and style bits over single styles. Key lookups in both
 * directions share one table. The command list and the default keys are read once from temporary
 * editors and kept in function statics; those editors are widgets, so the first call needs a
 * running QApplication.
 */
#include "workbench/VNTEditorSettings.h"

#include "ui/VNTSqlLexer.h"
#include "ui/VNTUiBridge.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QFontMetrics>
#include <algorithm>
#include <map>

namespace vnt {

namespace {

constexpr int kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

// Virtual-key codes and the editor's keys, both ways; the first entry of a code wins.
struct KeyPair {
    int vk;
    int qt;
};
// The order of the entries decides wherever a code or a key occurs twice. Code 13 gives
// Key_Return, which stands before Key_Enter, while both keys go back to 13. Key_Minus is found
// first at 109, so a word with 189 comes back as 109 after a round trip.
const std::vector<KeyPair> &keyPairs()
{
    static const std::vector<KeyPair> pairs = [] {
        std::vector<KeyPair> p = {
            {8, Qt::Key_Backspace}, {9, Qt::Key_Tab},       {13, Qt::Key_Return},  {13, Qt::Key_Enter},
            {27, Qt::Key_Escape},   {32, Qt::Key_Space},    {33, Qt::Key_PageUp},  {34, Qt::Key_PageDown},
            {35, Qt::Key_End},      {36, Qt::Key_Home},     {37, Qt::Key_Left},    {38, Qt::Key_Up},
            {39, Qt::Key_Right},    {40, Qt::Key_Down},     {45, Qt::Key_Insert},  {46, Qt::Key_Delete},
            {106, Qt::Key_Asterisk}, {107, Qt::Key_Plus},   {109, Qt::Key_Minus},  {111, Qt::Key_Slash},
            {186, Qt::Key_Semicolon}, {187, Qt::Key_Equal}, {188, Qt::Key_Comma},  {189, Qt::Key_Minus},
            {190, Qt::Key_Period},  {191, Qt::Key_Slash},   {192, Qt::Key_QuoteLeft}, {219, Qt::Key_BracketLeft},
            {220, Qt::Key_Backslash}, {221, Qt::Key_BracketRight}, {222, Qt::Key_Apostrophe},
        };
        // The plain digit is pushed before its keypad twin, so Key_5 goes back to 53 and not to
        // 101, although both codes lead to Key_5.
        for (int i = 0; i < 10; ++i) {
            p.push_back({48 + i, Qt::Key_0 + i});
            p.push_back({96 + i, Qt::Key_0 + i}); // numeric keypad
        }
        for (int i = 0; i < 26; ++i)
            p.push_back({65 + i, Qt::Key_A + i});
        for (int i = 0; i < 24; ++i)
            p.push_back({112 + i, Qt::Key_F1 + i});
        return p;
    }();
    return pairs;
}

// The look a fresh lexer gives each style: what "Standard" colours go back to.
const TVNTSqlLexer &pristineLexer()
{
    // Kept to the end of the process (never freed after the application object).
    static const TVNTSqlLexer *lexer = new TVNTSqlLexer();
    return *lexer;
}

// The editor's default keys per command, read once from a fresh editor.
const std::map<int, std::pair<int, int>> &defaultKeys()
{
    // Read from a fresh editor because applyKeystrokes changes the commands of the editor it is
    // given. The pair holds key and alternate key, 0 where there is none.
    static const std::map<int, std::pair<int, int>> keys = [] {
        std::map<int, std::pair<int, int>> m;
        QsciScintilla ed;
        for (QsciCommand *c : ed.standardCommands()->commands())
            m[int(c->command())] = {c->key(), c->alternateKey()};
        return m;
    }();
    return keys;
}

// An empty list means the built-in keys. A list with entries replaces them entirely: a command it
// does not name, or names only with unusable keys, ends up without a key.
void applyKeystrokes(QsciScintilla &editor, const std::vector<TSynKeyStroke> &strokes)
{
    QList<QsciCommand *> &cmds = editor.standardCommands()->commands();
    // Clear first, so a key moved from one command to another is not cleared again.
    for (QsciCommand *c : cmds) {
        c->setKey(0);
        c->setAlternateKey(0);
    }
    if (strokes.empty()) {
        for (QsciCommand *c : cmds) {
            auto it = defaultKeys().find(int(c->command()));
            if (it == defaultKeys().end())
                continue;
            c->setKey(it->second.first);
            c->setAlternateKey(it->second.second);
        }
        return;
    }
    // The editor takes two keys per command and no two-key sequences: the first
    // two single-key assignments of a command are bound.
    for (QsciCommand *c : cmds) {
        // Counts only the keys really bound. If a command has a two-key sequence followed by two
        // usable single keys, the sequence is skipped, the second entry becomes the key and the
        // third the alternate key.
        int n = 0;
        for (const auto &k : strokes) {
            if (k.Command != int(c->command()) || k.ShortCut2 != 0)
                continue;
            const int key = QtKeyOfShortCut(k.ShortCut);
            if (key == 0 || !QsciCommand::validKey(key))
                continue;
            if (n == 0)
                c->setKey(key);
            else
                c->setAlternateKey(key);
            if (++n == 2)
                break;
        }
    }
}

} // namespace

// A size of zero or less falls back to 10 points. The style hint steers Qt to a typewriter-like
// substitute when the named family is missing.
QFont FontOfSetting(const std::string &name, int points, int style)
{
    QFont f(QString::fromStdString(name), points > 0 ? points : 10);
    f.setStyleHint(QFont::TypeWriter);
    f.setBold(style & fsBold);
    f.setItalic(style & fsItalic);
    f.setUnderline(style & fsUnderline);
    f.setStrikeOut(style & fsStrikeOut);
    return f;
}

int FontStyleOf(const QFont &f)
{
    return (f.bold() ? fsBold : 0) | (f.italic() ? fsItalic : 0) | (f.underline() ? fsUnderline : 0) |
           (f.strikeOut() ? fsStrikeOut : 0);
}

// The low byte is looked up first, then the modifiers are added. 0x6025 has the code 0x25 = 37, so
// it becomes Key_Left with Shift (0x2000) and Ctrl (0x4000). An unknown code gives 0 even with
// modifier bits set, so a bare modifier is never returned.
int QtKeyOfShortCut(std::int32_t shortCut)
{
    const int vk = shortCut & 0xFF;
    if (vk == 0)
        return 0;
    int key = 0;
    for (const auto &p : keyPairs())
        if (p.vk == vk) {
            key = p.qt;
            break;
        }
    if (key == 0)
        return 0;
    if (shortCut & kShift)
        key |= int(Qt::SHIFT);
    if (shortCut & kCtrl)
        key |= int(Qt::CTRL);
    if (shortCut & kAlt)
        key |= int(Qt::ALT);
    return key;
}

std::int32_t ShortCutOfQtKey(int key)
{
    // The table holds bare keys, so the modifiers must come off for the lookup; they are read from
    // `key` again below.
    const int bare = key & ~int(Qt::KeyboardModifierMask);
    int vk = 0;
    for (const auto &p : keyPairs())
        if (p.qt == bare) {
            vk = p.vk;
            break;
        }
    // Qt reports Shift+Tab as a key of its own that the table lacks. It is stored as Tab with
    // Shift: 9 + 0x2000 = 0x2009. Setting SHIFT in `key` lets the test below add that bit.
    if (bare == Qt::Key_Backtab) {
        vk = 9;
        key |= int(Qt::SHIFT);
    }
    if (vk == 0)
        return 0;
    std::int32_t s = vk;
    if (key & int(Qt::SHIFT))
        s |= kShift;
    if (key & int(Qt::CTRL))
        s |= kCtrl;
    if (key & int(Qt::ALT))
        s |= kAlt;
    return s;
}

// The key comes before the alternate key, the order in which applyKeystrokes binds them again.
// Keys that are 0 or have no virtual-key code give no entry, so a command may be absent from the
// result.
std::vector<TSynKeyStroke> DefaultKeystrokes()
{
    std::vector<TSynKeyStroke> r;
    for (const auto &c : EditorCommands()) {
        auto it = defaultKeys().find(c.Command);
        if (it == defaultKeys().end())
            continue;
        for (int key : {it->second.first, it->second.second})
            if (std::int32_t s = key ? ShortCutOfQtKey(key) : 0)
                r.push_back({c.Command, s, 0});
    }
    return r;
}

// Built on the first call and then shared, so the reference stays valid and the names keep the
// wording they had at that moment.
const std::vector<TEditorCommand> &EditorCommands()
{
    static const std::vector<TEditorCommand> cmds = [] {
        std::vector<TEditorCommand> r;
        QsciScintilla ed;
        for (QsciCommand *c : ed.standardCommands()->commands())
            r.push_back({int(c->command()), c->description()});
        return r;
    }();
    return cmds;
}

QString EditorCommandName(std::int32_t command)
{
    for (const auto &c : EditorCommands())
        if (c.Command == command)
            return c.Name;
    return QString::number(command);
}

// Numbers are limited here whatever the settings hold. An invalid colour leaves the editor's
// present one in place, except for the paper, which falls back to white.
void ApplyEditorOptions(QsciScintilla &editor, const TSynOptionsContainer &o)
{
    const QFont font = FontOfSetting(o.FontName, o.FontSize, o.FontStyle);
    const QColor paper = ColorFromTColor(o.Color).isValid() ? ColorFromTColor(o.Color) : QColor(Qt::white);
    editor.setFont(font);
    editor.setPaper(paper);
    // With a lexer, its styles decide the look, so they need font and paper too. Calls without a
    // style number cover all styles and thereby wipe what ApplyHighlightEntries set on single
    // ones; it has to run again afterwards.
    if (QsciLexer *lex = editor.lexer()) {
        lex->setDefaultFont(font);
        lex->setFont(font);
        lex->setDefaultPaper(paper);
        lex->setPaper(paper);
    }
    if (QColor c = ColorFromTColor(o.SelectedBackground); c.isValid())
        editor.setSelectionBackgroundColor(c);
    if (QColor c = ColorFromTColor(o.SelectedForeground); c.isValid())
        editor.setSelectionForegroundColor(c);

    // Margin 0 is the gutter.
    if (o.GutterVisible) {
        editor.setMarginLineNumbers(0, o.GutterShowLineNumbers);
        const QFont gutterFont = o.Gutter.UseFontStyle ? FontOfSetting(o.Gutter.FontName, o.Gutter.FontSize, o.Gutter.FontStyle)
                                                       : font;
        editor.setMarginsFont(gutterFont);
        if (o.Gutter.AutoSize && o.GutterShowLineNumbers) {
            // The larger of the setting and the real line count wins, plus one digit of space:
            // DigitCount 4 with 12000 lines needs 5 digits, so the margin is six zeros wide. The
            // margin font must be set before, as the width is measured with it.
            const int digits = std::max(std::clamp(int(o.Gutter.DigitCount), 1, kMaxGutterDigits),
                                        int(QString::number(editor.lines()).size()));
            editor.setMarginWidth(0, QString(digits + 1, QLatin1Char('0')));
        } else {
            editor.setMarginWidth(0, std::clamp(int(o.Gutter.Width), 0, kMaxGutterWidth));
        }
        if (QColor c = ColorFromTColor(o.Gutter.Color); c.isValid())
            editor.setMarginsBackgroundColor(c);
    } else {
        editor.setMarginLineNumbers(0, false);
        editor.setMarginWidth(0, 0);
    }

    if (o.RightEdge > 0) {
        editor.setEdgeMode(QsciScintilla::EdgeLine);
        editor.setEdgeColumn(std::min(int(o.RightEdge), kMaxRightEdge));
        if (QColor c = ColorFromTColor(o.RightEdgeColor); c.isValid())
            editor.setEdgeColor(c);
    } else {
        editor.setEdgeMode(QsciScintilla::EdgeNone);
    }
    // An odd pixel goes below the text: 3 gives 1 above and 2 below.
    const int extra = std::clamp(int(o.ExtraLineSpacing), 0, kMaxExtraLineSpacing);
    editor.SendScintilla(QsciScintillaBase::SCI_SETEXTRAASCENT, extra / 2);
    editor.SendScintilla(QsciScintillaBase::SCI_SETEXTRADESCENT, extra - extra / 2);
    editor.setTabWidth(std::clamp(int(o.TabWidth), kMinTabWidth, kMaxTabWidth));

    // A name in the set means on and a missing one off, so the calls below set their option both
    // ways and running this again can also switch one off.
    auto has = [&o](const char *name) { return o.Options.count(name) > 0; };
    editor.setAutoIndent(has(eo::AutoIndent));
    editor.setIndentationsUseTabs(!has(eo::TabsToSpaces));
    editor.setWhitespaceVisibility(has(eo::ShowSpecialChars) ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    editor.setEolVisibility(has(eo::ShowSpecialChars));
    editor.SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
                         has(eo::ScrollPastEol) ? QsciScintillaBase::SCVS_USERACCESSIBLE : 0);
    // The sense is reversed: 1 stops scrolling at the last line, so the option sends 0.
    editor.SendScintilla(QsciScintillaBase::SCI_SETENDATLASTLINE, has(eo::ScrollPastEof) ? 0 : 1);
    editor.SendScintilla(QsciScintillaBase::SCI_SETCARETSTYLE,
                         o.InsertCaret == ctBlock ? QsciScintillaBase::CARETSTYLE_BLOCK
                                                  : QsciScintillaBase::CARETSTYLE_LINE);

    applyKeystrokes(editor, o.Keystrokes);
}

void ApplyHighlightEntries(QsciScintilla &editor, const std::vector<std::unique_ptr<THighlightOptions>> &entries)
{
    auto *lex = dynamic_cast<TVNTSqlLexer *>(editor.lexer());
    if (!lex)
        return;
    const TVNTSqlLexer &fresh = pristineLexer();
    // The getter without a style number returns what setDefaultFont stored, so bits given to
    // single styles by an earlier pass do not leak into `base`.
    const QFont base = lex->QsciLexer::defaultFont();
    for (const auto &e : entries) {
        const TSqlTokenKind kind = SqlTokenKindOf(e->Kind);
        if (kind == TSqlTokenKind::tkOther)
            continue;
        const QColor fg = ColorFromTColor(e->Foreground);
        const QColor bg = ColorFromTColor(e->Background);
        for (int style : TVNTSqlLexer::StylesOf(kind)) {
            // An invalid foreground takes the untouched lexer's colour, because `lex` may still
            // hold the one from an earlier call. An invalid background takes the default paper, so
            // the style blends in with the editor.
            lex->setColor(fg.isValid() ? fg : fresh.color(style), style);
            lex->setPaper(bg.isValid() ? bg : lex->QsciLexer::defaultPaper(), style);
            QFont f = base;
            // The entry's bits replace those of the editor font instead of adding to them: with a
            // bold editor font, an entry without fsBold is shown in normal weight.
            f.setBold(e->Style & fsBold);
            f.setItalic(e->Style & fsItalic);
            f.setUnderline(e->Style & fsUnderline);
            f.setStrikeOut(e->Style & fsStrikeOut);
            lex->setFont(f, style);
        }
    }
}

void ApplyEditorSettings(QsciScintilla &editor, const TSettingsDefinition &settings)
{
    ApplyEditorOptions(editor, settings.EditOptions);
    ApplyHighlightEntries(editor, settings.Attribs);
}

} // namespace vnt
