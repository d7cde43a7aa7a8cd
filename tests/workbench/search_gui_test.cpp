// Searching and replacing in a real editor with the dialog's option word, the
// search history in the settings, the search dialog and the question before a
// replacement.
#include "dialogs_fixture.h"

#include "core/settings/VNTComponent.h"
#include "core/settings/VNTSettings.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTSearchDlg.h"

#include <Qsci/qsciscintilla.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace vnt;
using namespace vnt::so;

namespace search_gui_test {

// Runs the search functions and their dialogs against a real QsciScintilla and a settings object,
// both built anew for each test. put sets text and selection, a search or replacement runs with a
// word of option bits, and the text, the selection or the settings are compared afterwards. Steps
// depend on the selection the step before left, and repeated searches also on the history and
// options kept in the settings. Dialog tests queue handlers in the prompter before the call that
// opens the dialogs; the handlers are used up in the order of opening.
class SearchTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        // In UTF-8 mode the editor's positions are byte offsets, which the expected selections
        // rely on: in "ä a" the second letter stands at 3, not at 2.
        ed.setUtf8(true);
    }
    // Sets the text and the selection (bytes; a caret when both are equal).
    void put(const char *text, long from, long to)
    {
        ed.setText(QString::fromUtf8(text));
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    }
    // Gives the ends in text order, whichever of them holds the caret, so upward and downward
    // searches compare alike.
    std::pair<long, long> selection()
    {
        return {long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)),
                long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND))};
    }
    QsciScintilla ed;
    TSettingsDefinition settings;
};

// Builds a confirmation callback that hands out the listed answers one by one. Once they are used
// up it answers mrCancel, so a question too many ends the run. If asked is given, it receives each
// question as "text@line:column" and must outlive the callback.
TConfirmReplace answers(std::vector<int> list, std::vector<QString> *asked = nullptr)
{
    // Shared, because a std::function may be copied and all copies must draw from one list.
    auto shared = std::make_shared<std::vector<int>>(std::move(list));
    return [shared, asked](const QString &find, const QString &, int line, int col, const QPoint &, const QPoint &) {
        if (asked)
            asked->push_back(QStringLiteral("%1@%2:%3").arg(find).arg(line).arg(col));
        if (shared->empty())
            return int(mrCancel);
        const int a = shared->front();
        shared->erase(shared->begin());
        return a;
    };
}

} // namespace search_gui_test
using namespace ::search_gui_test;

TEST_F(SearchTest, FindSelectsTheOccurrenceTheOptionsAskFor)
{
    struct Case {
        const char *what;
        const char *text;
        long from, to; // selection before
        const char *find;
        // Option bits joined with |; 0 is a plain search downwards that ignores case.
        int word;
        bool found;
        long selStart, selEnd; // selection after (bytes)
    };
    // Offsets count bytes: in "3 größe" the word starts at 2 and ends at 9, as ö and ß take two
    // bytes each. Upwards the nearest start wins even among overlapping occurrences, so "aa" in
    // "aaa" from the end is 1 to 3, not 0 to 2.
    const Case cases[] = {
        {"any case from the caret", "Select sel SELECT", 1, 1, "select", 0, true, 11, 17},
        {"match case", "Select sel SELECT", 0, 0, "SELECT", MatchCase, true, 11, 17},
        {"whole word skips a longer word", "selection select", 0, 0, "select", WholeWord, true, 10, 16},
        {"backwards from the caret", "a x a x a", 7, 7, "a", Backwards, true, 4, 5},
        {"selected text only", "a b a b a", 2, 7, "a", SelectedOnly, true, 4, 5},
        {"selected text only, backwards", "a b a b a", 1, 7, "a", SelectedOnly | Backwards, true, 4, 5},
        {"expression with lookbehind", "price $5 cost 7", 0, 0, "(?<=\\$)\\d", RegExp, true, 7, 8},
        {"expression with a Unicode class over multi-byte text", "3 größe", 0, 0, "\\p{Ll}+", RegExp, true, 2, 9},
        {"after a multi-byte character", "ä a", 0, 0, "a", MatchCase, true, 3, 4},
        {"an invalid expression finds nothing", "a(b", 0, 0, "(", RegExp, false, 0, 0},
        {"nothing after the caret", "abc abc", 5, 5, "abc", 0, false, 5, 5},
        {"a dot is plain text without the expression bit", "axb a.b", 0, 0, "a.b", 0, true, 4, 7},
        {"backwards finds the nearest of overlapping occurrences", "aaa", 3, 3, "aa", Backwards, true, 1, 3},
        {"backwards in a selection, overlapping", "xaaax", 1, 4, "aa", Backwards | SelectedOnly, true, 2, 4},
        {"forwards from the caret inside an occurrence", "aaa", 1, 1, "aa", 0, true, 1, 3},
        {"$ before CR LF", "ab\r\ncb\r\n", 0, 0, "b$", RegExp, true, 1, 2},
        {"^ after a lone CR", "xa\rab", 0, 0, "^a", RegExp, true, 3, 4},
    };
    for (const auto &c : cases) {
        put(c.text, c.from, c.to);
        EXPECT_EQ(SearchInEditor(ed, QString::fromUtf8(c.find), c.word), c.found) << c.what;
        // For a search that fails the selection is not compared, so the last two numbers of such a
        // row have no effect.
        if (c.found) {
            EXPECT_EQ(selection(), std::make_pair(c.selStart, c.selEnd)) << c.what;
        }
    }
}

TEST_F(SearchTest, ReplaceChangesTheTextTheOptionsAskFor)
{
    struct Case {
        const char *what;
        const char *text;
        long from, to;
        const char *find, *with;
        int word;
        // Used up from the front; an empty list answers mrCancel to the first question.
        std::vector<int> answers; // to the question before each replacement
        const char *result;
        int count;
    };
    // With SelectedOnly the start of an occurrence decides: in "abc abcdef" with 0 to 7 selected,
    // the match from 4 to 10 is replaced, while "aa" at 0 in "aaaa" is left out when the selection
    // begins at 1. Word limits, lookbehinds and ^ still see the text around the selection. A
    // reference to a missing group leaves the text as it is and counts 0, but \10 with a single
    // group means group 1 followed by the digit 0.
    const Case cases[] = {
        {"the next occurrence only", "a a a", 2, 2, "a", "b", 0, {}, "a b a", 1},
        {"all from the caret", "a a a", 2, 2, "a", "b", ReplaceAll, {}, "a b b", 2},
        {"all of the whole text", "a a a", 0, 0, "a", "bb", ReplaceAll, {}, "bb bb bb", 3},
        {"whole words with case", "Id id idx ID id", 0, 0, "id", "X", ReplaceAll | WholeWord | MatchCase, {},
         "Id X idx ID X", 2},
        {"expression with a group", "foo(1), foo(22)", 0, 0, "foo\\((\\d+)\\)", "bar[\\1]", ReplaceAll | RegExp, {},
         "bar[1], bar[22]", 2},
        {"expression with $ groups and a backslash", "k=v", 0, 0, "(\\w)=(\\w)", "$2\\\\$1", ReplaceAll | RegExp, {},
         "v\\k", 1},
        {"selected text only", "a a a a", 2, 5, "a", "b", ReplaceAll | SelectedOnly, {}, "a b b a", 2},
        {"all backwards from the caret", "ab ab ab", 5, 5, "ab", "X", ReplaceAll | Backwards, {}, "X X ab", 2},
        {"multi-byte replacement shifts later occurrences", "ä ä ä", 0, 0, "ä", "ää", ReplaceAll, {}, "ää ää ää", 3},
        {"prompted: yes, skip, all", "a a a a", 0, 0, "a", "b", ReplaceAll | Prompt, {mrYes, mrIgnore, mrAll},
         "b a b b", 3},
        {"prompted: yes then stop", "a a a a", 0, 0, "a", "b", ReplaceAll | Prompt, {mrYes, mrCancel}, "b a a a", 1},
        {"prompted single replacement skipped", "a a", 0, 0, "a", "b", Prompt, {mrIgnore}, "a a", 0},
        {"a selected occurrence is replaced itself", "xa a", 1, 2, "a", "b", 0, {}, "xb a", 1},
        {"a match that starts in the selection counts though it runs past its end", "abc abcdef", 0, 7, "abc\\w*",
         "X", ReplaceAll | SelectedOnly | RegExp, {}, "X X", 2},
        {"whole word: the text before the selection is still there", "foobar bar", 3, 10, "bar", "X",
         ReplaceAll | SelectedOnly | WholeWord, {}, "foobar X", 1},
        {"whole word: the text after the selection is still there", "bar barx", 0, 7, "bar", "X",
         ReplaceAll | SelectedOnly | WholeWord, {}, "X barx", 1},
        {"whole word upwards in a selection", "foobar bar", 3, 10, "bar", "X", SelectedOnly | WholeWord | Backwards, {},
         "foobar X", 1},
        {"^ is no line start in the middle of a line", "ab\nab", 1, 5, "^a", "X", ReplaceAll | SelectedOnly | RegExp,
         {}, "ab\nXb", 1},
        {"a lookbehind sees the text before the selection", "$5 $6", 1, 5, "(?<=\\$)\\d", "N",
         ReplaceAll | SelectedOnly | RegExp, {}, "$N $N", 2},
        {"an occurrence that starts before the selection does not count", "aaaa", 1, 4, "aa", "X",
         ReplaceAll | SelectedOnly, {}, "aXa", 1},
        {"\\10 is group 10 where the expression has it", "abcdefghij", 0, 0, "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)",
         "\\10\\1", ReplaceAll | RegExp, {}, "ja", 1},
        {"\\10 is group 1 and a 0 where there is no group 10", "ab", 0, 0, "(a)b", "\\10$10", ReplaceAll | RegExp, {},
         "a0a0", 1},
        {"\\r, \\n and \\t", "a b", 0, 0, " ", "\\r\\n\\t", ReplaceAll | RegExp, {}, "a\r\n\tb", 1},
        {"groups by name and by \\g<number>", "k=v", 0, 0, "(?<key>\\w)=(?<val>\\w)", "\\g<val>=\\g<key>\\g<0>",
         ReplaceAll | RegExp, {}, "v=kk=v", 1},
        {"a reference to a missing group is refused", "aa", 0, 0, "(a)", "\\2", ReplaceAll | RegExp, {}, "aa", 0},
        {"a reference to a missing name is refused", "aa", 0, 0, "(?<x>a)", "\\g<y>", ReplaceAll | RegExp, {}, "aa", 0},
        {"no group at all: \\1 is refused", "aa", 0, 0, "a", "\\1", ReplaceAll | RegExp, {}, "aa", 0},
        {"line ends in the replacement", "V 1;\nV 2;\n", 0, 0, "V ", "\\nV ", ReplaceAll | RegExp, {},
         "\nV 1;\n\nV 2;\n", 2},
        {"line ends in the occurrences", "a;\nb;\nc", 0, 0, ";\\n", " ", ReplaceAll | RegExp, {}, "a b c", 2},
        {"prompted: yes, then all, with line ends", "a a a", 0, 0, "a", "b\\n", ReplaceAll | Prompt | RegExp,
         {mrYes, mrAll}, "b\n b\n b\n", 3},
        {"prompted upwards: skip, then all", "a a a", 5, 5, "a", "bb", ReplaceAll | Prompt | Backwards,
         {mrIgnore, mrAll}, "bb bb a", 2},
        {"$ before CR LF", "a1\r\nb1\r\nc1", 0, 0, "1$", "2", ReplaceAll | RegExp, {}, "a2\r\nb2\r\nc2", 3},
        {"zero-width ^ on every line end", "a\nb\r\nc\rd", 0, 0, "^", "-- ", ReplaceAll | RegExp, {},
         "-- a\n-- b\r\n-- c\r-- d", 4},
        {"zero-width ^ in a selection", "a\nb\nc", 2, 5, "^", "# ", ReplaceAll | RegExp | SelectedOnly, {},
         "a\n# b\n# c", 2},
        {"single backwards replacement of the nearest overlapping one", "aaa", 3, 3, "aa", "X", Backwards, {},
         "aX", 1},
    };
    for (const auto &c : cases) {
        put(c.text, c.from, c.to);
        // The callback is passed in rows without Prompt too. A question there would be answered
        // with mrCancel, and rows that expect replacements would miss their count.
        const int n = ReplaceInEditor(ed, QString::fromUtf8(c.find), QString::fromUtf8(c.with), c.word, answers(c.answers));
        EXPECT_EQ(ed.text().toStdString(), c.result) << c.what;
        EXPECT_EQ(n, c.count) << c.what;
    }
    // Single zero-width replacements step on from line to line.
    put("a\nb", 0, 0);
    // The match is empty, so the second call must move past the place of the first; otherwise the
    // first line would get both marks and the second none.
    EXPECT_EQ(ReplaceInEditor(ed, "^", "-- ", RegExp, nullptr), 1);
    EXPECT_EQ(ReplaceInEditor(ed, "^", "-- ", RegExp, nullptr), 1);
    EXPECT_EQ(ed.text(), "-- a\n-- b");
    put("a\nb", 3, 3);
    EXPECT_EQ(ReplaceInEditor(ed, "^", "-- ", RegExp | Backwards, nullptr), 1);
    EXPECT_EQ(ReplaceInEditor(ed, "^", "-- ", RegExp | Backwards, nullptr), 1);
    EXPECT_EQ(ed.text(), "-- a\n-- b");
    // A long text with multi-byte characters: every occurrence at its place.
    QString lines, expected;
    // Each line holds one lower-case "größe" and three further multi-byte characters in all, so an
    // offset that mixed up characters and bytes would drift further with each line.
    for (int i = 0; i < 3000; ++i) {
        lines += QStringLiteral("größe %1 ä\n").arg(i);
        expected += QStringLiteral("Größe %1 ä\n").arg(i);
    }
    ed.setText(lines);
    // Created after setText, so it counts only the signals of the replacement.
    QSignalSpy changed(&ed, &QsciScintilla::textChanged);
    EXPECT_EQ(ReplaceInEditor(ed, QStringLiteral("größe"), QStringLiteral("Größe"), ReplaceAll | MatchCase, nullptr),
              3000);
    EXPECT_EQ(ed.text(), expected);
    EXPECT_GE(changed.count(), 1) << "the editor's owner learns of the change";

    // One replace-all is one undo step, asked or not, with line ends or not; the
    // last replacement is selected.
    struct Undo {
        const char *with;
        int word;
        std::vector<int> answers;
        // The replacement made last, as byte offsets in the changed text.
        long selStart, selEnd;
    };
    // With "b\n" for each a the text becomes "b\n b\n b\n", and its last replacement covers bytes
    // 6 to 8. Upwards the last one made is the first in the text, hence 0 to 2 for "bb".
    const Undo undos[] = {
        {"b", ReplaceAll, {}, 4, 5},
        {"b\\n", ReplaceAll | RegExp, {}, 6, 8},
        {"b", ReplaceAll | Prompt, {mrYes, mrAll}, 4, 5},
        {"bb", ReplaceAll | Backwards, {}, 0, 2},
    };
    for (const auto &u : undos) {
        // An upward run has to start at the end, byte 5, to have all three occurrences before it.
        const long caret = (u.word & Backwards) ? 5 : 0;
        put("a a a", caret, caret);
        EXPECT_EQ(ReplaceInEditor(ed, "a", u.with, u.word, answers(u.answers)), 3) << u.with;
        EXPECT_EQ(selection(), std::make_pair(u.selStart, u.selEnd)) << u.with;
        // One undo has to bring back all three; with a step for each replacement only the last
        // would return.
        ed.undo();
        EXPECT_EQ(ed.text(), "a a a") << u.with;
    }
}

TEST_F(SearchTest, ReplaceAllKeepsMarkedLinesInPlace)
{
    // Bookmarks and breakpoints are marks on lines: a replace-all keeps them on
    // their lines, those that move down with added lines included.
    struct Case {
        const char *what, *find, *with;
        int word;
        const char *result;
        // Counted from 0, as Scintilla counts lines.
        std::vector<long> marked; // lines after
    };
    const Case cases[] = {
        {"same lines", "a", "b", ReplaceAll, "x b1\nx b2\nx b3\nx b4\n", {1, 3}},
        {"lines added", " a", "\\na", ReplaceAll | RegExp, "x\na1\nx\na2\nx\na3\nx\na4\n", {2, 6}},
    };
    for (const auto &c : cases) {
        put("x a1\nx a2\nx a3\nx a4\n", 0, 0);
        ed.markerDefine(QsciScintilla::Circle, 3);
        ed.markerAdd(1, 3);
        ed.markerAdd(3, 3);
        EXPECT_EQ(ReplaceInEditor(ed, c.find, c.with, c.word, nullptr), 4) << c.what;
        EXPECT_EQ(ed.text().toStdString(), c.result) << c.what;
        std::vector<long> marked;
        // The mask ~0 accepts any marker number. Going on from l + 1 keeps the loop from finding
        // the same line again, and a result of -1 ends it.
        for (long l = long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, 0L, ~0L)); l >= 0;
             l = long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, l + 1, ~0L)))
            marked.push_back(l);
        EXPECT_EQ(marked, c.marked) << c.what;
    }
}

TEST_F(SearchTest, UpwardSearchOverLongTextsFindsWhatTheForwardSearchFinds)
{
    // Longer than one window of the upward search, with characters outside the
    // basic plane: stepping upwards from the end meets every occurrence the forward
    // search meets, in reverse.
    QString text;
    // Multiples of 7 carry 42, which gives 43 hits for "(42," spread over the text; 42 is itself
    // such a multiple and adds no extra one. The emoji takes two units in a QString but four bytes
    // in the editor.
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("INSERT INTO t VALUES (%1,'\U0001F600');\n").arg(i % 7 == 0 ? 42 : i);
    ed.setText(text);
    for (const char *find : {"(42,", "\U0001F600'", "VALUES"}) {
        const QString f = QString::fromUtf8(find);
        std::vector<long> forward, upward;
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0L, 0L);
        // Each hit becomes the selection from which the next search goes on. The search does not
        // wrap around, so the loop ends after the last hit.
        while (SearchInEditor(ed, f, 0))
            forward.push_back(selection().first);
        const long end = long(ed.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, end, end);
        while (SearchInEditor(ed, f, Backwards))
            upward.push_back(selection().first);
        std::reverse(upward.begin(), upward.end());
        EXPECT_FALSE(forward.empty()) << find;
        EXPECT_EQ(upward, forward) << find;
        // And both stand where the occurrences' bytes are.
        std::vector<long> bytes;
        // indexOf counts UTF-16 units, so the part before the hit is converted to UTF-8 and its
        // size taken as the byte position.
        for (qsizetype i = text.indexOf(f); i >= 0; i = text.indexOf(f, i + 1))
            bytes.push_back(long(text.left(i).toUtf8().size()));
        EXPECT_EQ(forward, bytes) << find;
    }
    // A match longer than a window, and one that starts at the text's start.
    const QString longOne = "BEGIN" + QString(9000, 'x') + "END" + QString(9000, 'y');
    ed.setText(longOne);
    ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, 18008L, 18008L);
    EXPECT_TRUE(SearchInEditor(ed, "BEGIN[\\s\\S]*END", RegExp | Backwards));
    EXPECT_EQ(selection(), std::make_pair(0L, 9008L));
}

// A step reads the text in parts around the caret. Over a text many parts long,
// with hits far apart, matches that span parts, words, lookbehinds and line ends
// at their edges and characters of several bytes, stepping forwards meets every
// match a search of the whole text meets, and stepping upwards the same in reverse.
TEST_F(SearchTest, StepsOverLongTextsFindWhatASearchOfTheWholeText)
{
    // Rows 1500, 4501 and so on up to 22507 are followed by a needle line, eight in all. BEGIN
    // comes before rows 11, 7011, 14011 and 21011, END after rows 5000, 12000 and 19000, so the
    // last BEGIN has no END and there are three matches, each almost 5000 rows long.
    QString text;
    for (int i = 0; i < 24000; ++i) {
        text += QStringLiteral("INSERT INTO t VALUES (%1, 'größe');\n").arg(i);
        if (i % 3001 == 1500)
            text += QStringLiteral("needles needle_x Needle\n");
        if (i % 7000 == 10)
            text += QStringLiteral("BEGIN ");
        if (i % 7000 == 5000)
            text += QStringLiteral(" END\n");
    }
    // The run of x is a single match of 200000 characters, and the text ends without a line end
    // right after the last b.
    text += QString(200000, 'x') + QStringLiteral("äb\U0001F600b");
    ed.setText(text);
    // The byte where each character starts.
    std::vector<long> byteOf(std::size_t(text.size()) + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A pair's four bytes go with its low half.
        const long bytes = QChar::isHighSurrogate(c) ? 0 : QChar::isLowSurrogate(c) ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        // For "größe" at the start of a text the entries would be 0, 1, 2, 4, 6 and 7.
        byteOf[std::size_t(i) + 1] = byteOf[std::size_t(i)] + bytes;
    }
    struct Case {
        const char *find;
        int word;
        bool upward; // the upward steps meet the same (no overlapping matches)
    };
    // Of the three needles in a line only the last is a whole word: the first goes on with s, the
    // second with an underscore, which counts as a word character. The pattern with 1999 meets
    // rows 19990 to 19999. x+ is left out upwards, because any tail of the run matches too and the
    // nearest start gives a shorter match.
    const Case cases[] = {
        {"needle", 0, true},
        {"needle", WholeWord, true},
        {"BEGIN[\\s\\S]*?END", RegExp, true},
        {"x+", RegExp, false},
        {"(?<=ä)b|(?<=\U0001F600)b", RegExp, true},
        {"\\(1999\\d, 'größe'\\);$", RegExp, true},
        {"^needles", RegExp | MatchCase, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.find);
        const QString find = QString::fromUtf8(c.find);
        // Builds the same search independently of the editor code: plain text is escaped, and the
        // word limits are lookarounds.
        QString pattern = (c.word & RegExp) ? find : QRegularExpression::escape(find);
        if (c.word & WholeWord)
            pattern = "(?<![\\w])(?:" + pattern + ")(?![\\w])";
        QRegularExpression::PatternOptions opts =
            QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::MultilineOption;
        if (!(c.word & MatchCase))
            opts |= QRegularExpression::CaseInsensitiveOption;
        std::vector<std::pair<long, long>> whole;
        // PCRE accepts (*ANYCRLF) only at the very start of a pattern, so it goes before
        // everything else. It lets ^ and $ take CR, LF and CR LF as line ends.
        for (auto it = QRegularExpression("(*ANYCRLF)" + pattern, opts).globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedLength() > 0)
                whole.emplace_back(byteOf[std::size_t(m.capturedStart())], byteOf[std::size_t(m.capturedEnd())]);
        }
        // Without a match in the whole text, two empty lists would compare equal and prove
        // nothing.
        ASSERT_FALSE(whole.empty());
        std::vector<std::pair<long, long>> forward, upward;
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0L, 0L);
        // The size check stops a search that keeps returning the same place: at most one hit more
        // than expected is collected, enough for the comparison to fail.
        while (SearchInEditor(ed, find, c.word) && forward.size() <= whole.size())
            forward.push_back(selection());
        EXPECT_EQ(forward, whole);
        if (!c.upward)
            continue;
        const long end = long(ed.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, end, end);
        while (SearchInEditor(ed, find, c.word | Backwards) && upward.size() <= whole.size())
            upward.push_back(selection());
        std::reverse(upward.begin(), upward.end());
        EXPECT_EQ(upward, whole);
    }
    // Only what starts in the selection counts, however far apart its ends lie.
    const long from = byteOf[std::size_t(text.indexOf(QStringLiteral("needle"), text.size() / 2)) + 1];
    ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, from, long(ed.SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) - 1000);
    ASSERT_TRUE(SearchInEditor(ed, QStringLiteral("needle"), SelectedOnly));
    // The occurrence after the cut one, looked up from one character past its start.
    const qsizetype next = text.indexOf(QStringLiteral("needle"), text.indexOf(QStringLiteral("needle"), text.size() / 2) + 1);
    EXPECT_EQ(selection().first, byteOf[std::size_t(next)]);
}

TEST_F(SearchTest, QuestionNamesEachOccurrenceWithLineAndColumn)
{
    put("x a\na", 0, 0);
    std::vector<QString> asked;
    ReplaceInEditor(ed, "a", "b", ReplaceAll | Prompt, answers({mrYes, mrYes}, &asked));
    EXPECT_EQ(asked, (std::vector<QString>{"a@1:3", "a@2:1"}));
}

TEST_F(SearchTest, HistoryKeepsPairsAndMovesTheLastSearchToTheFront)
{
    // A null replacement is stored as an empty one, so the line ends in "=".
    PutFindHistory(settings, "a", nullptr);
    PutFindHistory(settings, "b", nullptr);
    PutFindHistory(settings, "c", nullptr);
    EXPECT_EQ(settings.FindHistory, (std::vector<std::string>{"c=", "b=", "a="}));
    const QString x = "x";
    PutFindHistory(settings, "a", &x); // a known text changes places with the first
    // Only a and c change places and b keeps its own; moving a to the front would have given a, c,
    // b.
    EXPECT_EQ(settings.FindHistory, (std::vector<std::string>{"a=x", "b=", "c="}));
    const QString r = "y=z";
    PutFindHistory(settings, "k=1", &r); // "=" in the search text and in the replacement
    const QString startsWithEq = "=c";
    PutFindHistory(settings, "a=b", &startsWithEq); // and a replacement that starts with "="
    const auto h = ReadFindHistory(settings);
    // Three entries from above and two new ones; searching for a again added none.
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[0], (TFindEntry{"a=b", "=c"}));
    EXPECT_EQ(h[1], (TFindEntry{"k=1", "y=z"}));

    // Through the settings file and back.
    const std::string stream = WriteComponent(settings);
    std::size_t pos = 0;
    std::string err;
    TSettingsDefinition back;
    ASSERT_TRUE(ReadComponentInto(stream, pos, back, err)) << err;
    EXPECT_EQ(ReadFindHistory(back), h);

    struct Line {
        const char *line;
        TFindEntry entry;
    };
    // A leading "=" marks the escaped form. In it "==" stands for one "=" of the search text and a
    // single "=" ends that text, so "=k==1=v" gives "k=1" and "v". A replacement that starts with
    // "=" gets a backslash in front, as it would otherwise read as a doubled "="; one that starts
    // with a backslash has it doubled.
    const Line lines[] = {
        {"abc=def", {"abc", "def"}},   {"abc=", {"abc", ""}},        {"abc", {"abc", ""}},
        {"a=b=c", {"a", "b=c"}},       {"=k==1=v", {"k=1", "v"}},    {"====", {"=", ""}},
        {"=a", {"a", ""}},             {"=a==b=\\=c", {"a=b", "=c"}}, {"==\\\\d", {"", "\\d"}},
    };
    for (const auto &l : lines) {
        EXPECT_EQ(ParseFindHistoryLine(l.line), l.entry) << l.line;
        // These two have no separator. They can be read, but written back an entry gets its "=",
        // as "abc=" in the row before shows.
        if (std::string_view(l.line) != "abc" && std::string_view(l.line) != "=a") {
            EXPECT_EQ(FindHistoryLine(l.entry), l.line) << l.line;
        }
    }
}

TEST_F(SearchTest, HistoryTakesTheSpellingTypedAndKeepsTheLastEntries)
{
    // An older entry of other capitals does not change what a match-case step searches for.
    PutFindHistory(settings, "Foo", nullptr);
    put("foo Foo", 0, 0);
    // The history holds "Foo" at this point. Were that spelling searched for, the second word
    // would be replaced instead of the first.
    EXPECT_EQ(EditorDoReplace(ed, settings, "foo", ReplaceAll | MatchCase, "bar", nullptr), 1);
    EXPECT_EQ(ed.text(), "bar Foo");
    // The entry is taken over with the new spelling, not joined by a second one.
    EXPECT_EQ(settings.FindHistory, (std::vector<std::string>{"foo=bar"}));
    put("Foo foo", 0, 0);
    EXPECT_TRUE(EditorDoFind(ed, settings, "foo", MatchCase));
    EXPECT_EQ(selection(), std::make_pair(4L, 7L));
    PutFindHistory(settings, "Foo", nullptr);
    put("foo Foo", 0, 0);
    // Takes the text from the front of the history and the match-case option from the search
    // before, so the lower-case word at the caret is passed over.
    EXPECT_TRUE(EditorFindNext(ed, settings));
    EXPECT_EQ(selection(), std::make_pair(4L, 7L));

    // More entries than the history keeps, all different, so the oldest fall off the end.
    for (int i = 0; i < 80; ++i)
        PutFindHistory(settings, QStringLiteral("text %1").arg(i), nullptr);
    EXPECT_EQ(settings.FindHistory.size(), FindHistoryMax);
    EXPECT_EQ(settings.FindHistory.front(), "text 79=");
    // The newest is number 79, so the oldest one kept is 80 less the maximum.
    EXPECT_EQ(settings.FindHistory.back(), "text " + std::to_string(80 - FindHistoryMax) + "=");
}

TEST_F(SearchTest, ReplacementWithAMissingGroupIsRefusedWithTheFormsUnderstood)
{
    const QString why = ReplacementError("(a)", "x\\3", ReplaceAll | RegExp);
    EXPECT_TRUE(why.contains("\\3")) << why.toStdString();
    EXPECT_TRUE(why.contains("\\g<Name>")) << why.toStdString();
    // Group 1 and the whole match exist, and the doubled backslash stands for a plain one, so the
    // 2 after it refers to no group.
    EXPECT_TRUE(ReplacementError("(a)", "\\1$0\\\\2", ReplaceAll | RegExp).isEmpty());
    EXPECT_TRUE(ReplacementError("a", "\\1", ReplaceAll).isEmpty()) << "plain text has no groups";

    put("aa", 0, 0);
    EXPECT_EQ(EditorDoReplace(ed, settings, "(a)", ReplaceAll | RegExp, "\\2", nullptr), 0);
    EXPECT_EQ(ed.text(), "aa");
    // One message for the whole run, although the expression occurs twice in the text.
    ASSERT_EQ(prompter->asked.size(), 1u);
    // The message differs only in the reference it names. The copy is needed because replace
    // changes the string in place.
    EXPECT_EQ(prompter->asked[0].text, QString(why).replace("\\3", "\\2"));
}

// An expression that does not compile is said, with the text and the reason, for
// each way of searching; the text and its selection stay.
TEST_F(SearchTest, AnInvalidRegularExpressionIsSaidNotSearchedForSilently)
{
    put("(abc abc", 0, 0);
    // The order matters: "find next" is given no text and takes the one the searches before it
    // left in the history.
    const std::vector<std::pair<const char *, std::function<bool()>>> ways = {
        {"find", [&] { return EditorDoFind(ed, settings, "(abc", RegExp | FromStart); }},
        {"replace", [&] { return EditorDoReplace(ed, settings, "(abc", ReplaceAll | RegExp, "x", nullptr) > 0; }},
        {"find next", [&] { return EditorFindNext(ed, settings, RegExp, nullptr); }},
    };
    for (const auto &[name, search] : ways) {
        SCOPED_TRACE(name);
        // Cleared for each way, so that the count of one below belongs to this way alone.
        prompter->asked.clear();
        EXPECT_FALSE(search());
        EXPECT_EQ(ed.text(), "(abc abc");
        EXPECT_EQ(selection(), std::make_pair(0L, 0L));
        ASSERT_EQ(prompter->asked.size(), 1u);
        const QString said = prompter->asked[0].text;
        EXPECT_TRUE(said.contains(QStringLiteral("„(abc“ ist kein gültiger regulärer Ausdruck: "))) << said.toStdString();
        // The message would end like this if the reason after the colon were empty.
        EXPECT_FALSE(said.endsWith(QStringLiteral(": ."))) << said.toStdString();
    }
    // Escaped, the same text is found.
    prompter->asked.clear();
    EXPECT_TRUE(EditorDoFind(ed, settings, "\\(abc", RegExp | FromStart));
    EXPECT_EQ(selection(), std::make_pair(0L, 4L));
    EXPECT_TRUE(prompter->asked.empty());
}

TEST_F(SearchTest, FindStepsKeepOptionsAndStartAtTheTextBeginning)
{
    // The caret stands at the end, so only FromStart lets the first x be found.
    put("x y x", 5, 5);
    EXPECT_TRUE(EditorDoFind(ed, settings, "x", MatchCase | FromStart));
    EXPECT_EQ(selection(), std::make_pair(0L, 1L));
    // FromStart is not kept. If it were, the next step would begin at the top again and find the
    // same x.
    EXPECT_EQ(settings.SearchOptions, (std::set<std::string>{"ssoMatchCase"}));
    EXPECT_TRUE(EditorFindNext(ed, settings));
    EXPECT_EQ(selection(), std::make_pair(4L, 5L));
    // The second x was the last, and the search does not go back to the top.
    EXPECT_FALSE(EditorFindNext(ed, settings));

    EXPECT_EQ(EditorDoReplace(ed, settings, "y", ReplaceAll | Prompt | FromStart | WholeWord, "z", answers({mrAll})), 1);
    EXPECT_EQ(ed.text(), "x z x");
    // Match case from the earlier search is gone: a search stores its own set in place of the old
    // one.
    EXPECT_EQ(settings.SearchOptions, (std::set<std::string>{"ssoWholeWord", "ssoReplace", "ssoReplaceAll", "ssoPrompt"}));
    EXPECT_EQ(SearchWordFromSettings(settings, true), WholeWord | ReplaceAll | Prompt);
}

TEST_F(SearchTest, DialogListsTheHistoryAndEnablesItsButtons)
{
    {
        std::unique_ptr<TfrmSearchReplace> d(vntCreateForm<TfrmSearchReplace>(nullptr, settings));
        // The handler takes the part of the user: it gets the open dialog, and what it returns is
        // the dialog's result. It has to be queued before Find opens the dialog.
        prompter->dialogs.push_back([&](QDialog &) {
            EXPECT_EQ(d->pgSearch.cbFind->count(), 0);
            EXPECT_FALSE(d->btnFind->isEnabled());
            // Typed as keys, so the button's state follows the change of the text as it would for
            // a user.
            QTest::keyClicks(d->pgSearch.cbFind->lineEdit(), "s");
            EXPECT_TRUE(d->btnFind->isEnabled());
            return int(QDialog::Rejected);
        });
        d->Find("");
        EXPECT_EQ(d->windowTitle(), "Suchen / Ersetzen");
    }
    settings.FindHistory = {"one=1", "two=", "three=3"};
    {
        // Replace with a new word: the history gains "word=" even when the dialog is left.
        std::unique_ptr<TfrmSearchReplace> d(vntCreateForm<TfrmSearchReplace>(nullptr, settings));
        // Filled in the handler while the dialog is open and compared after it has closed.
        QStringList search, replaceFind, replaceWith;
        prompter->dialogs.push_back([&](QDialog &) {
            for (int i = 0; i < d->pgSearch.cbFind->count(); ++i)
                search << d->pgSearch.cbFind->itemText(i);
            for (int i = 0; i < d->pgReplace.cbFind->count(); ++i)
                replaceFind << d->pgReplace.cbFind->itemText(i);
            for (int i = 0; i < d->cbReplace->count(); ++i)
                replaceWith << d->cbReplace->itemText(i);
            EXPECT_EQ(d->pcSearch->currentWidget(), d->tsReplace);
            // The text passed in has no replacement of its own yet, so the box shows the one of
            // the first history entry.
            EXPECT_EQ(d->cbReplace->currentText(), "1");
            d->btnClose2->click();
            return d->result();
        });
        EXPECT_EQ(d->Replace("word"), QDialog::Rejected);
        // The word stands in front as the text passed in and again at the end as the entry the
        // history has gained.
        EXPECT_EQ(search, (QStringList{"word", "one", "two", "three", "word"}));
        // The replace page lists only entries that have a replacement, so "two" is missing; "word"
        // is there because it was passed in.
        EXPECT_EQ(replaceFind, (QStringList{"word", "one", "three"}));
        EXPECT_EQ(replaceWith, (QStringList{"1", "3"}));
        // The new entry goes to the end here, not to the front as after a search.
        EXPECT_EQ(settings.FindHistory, (std::vector<std::string>{"one=1", "two=", "three=3", "word="}));
    }
}

TEST_F(SearchTest, DialogOptionWordBothWays)
{
    std::unique_ptr<TfrmSearchReplace> d(vntCreateForm<TfrmSearchReplace>(nullptr, settings));
    // NoSelection wins over SelectedOnly: without a selection the choice falls back to the whole
    // text and cannot be changed.
    d->SetOptions(SelectedOnly | NoSelection);
    for (auto *p : {&d->pgSearch, &d->pgReplace}) {
        EXPECT_TRUE(p->rbAll->isChecked());
        EXPECT_FALSE(p->rbSelected->isEnabled());
    }
    // None of these words holds ReplaceAll, because that bit comes from the button pressed and not
    // from a control on the page. Only the last holds Prompt, which makes the two pages differ.
    const int words[] = {0, MatchCase | WholeWord, Backwards | SelectedOnly | FromStart | RegExp,
                         MatchCase | Prompt | RegExp};
    for (int w : words) {
        d->SetOptions(w);
        d->pcSearch->setCurrentWidget(d->tsSearch);
        EXPECT_EQ(d->ReadOptions(), w & ~Prompt) << w; // no confirmation on "Suchen"
        d->pcSearch->setCurrentWidget(d->tsReplace);
        EXPECT_EQ(d->ReadOptions(), w) << w;
    }

    // "Ersetzen" passes the page's word, "Alle ersetzen" adds the replace-all bit.
    std::vector<int> passed;
    // Replaces the handler, so the clicks only record the word they pass and no editor is needed.
    d->OnReplace = [&](TfrmSearchReplace &, const QString &, int w, const QString &) { passed.push_back(w); };
    d->SetOptions(MatchCase);
    d->pgReplace.cbFind->setEditText("x");
    d->btnReplace->click();
    d->btnReplaceAll->click();
    EXPECT_EQ(passed, (std::vector<int>{MatchCase, MatchCase | ReplaceAll}));
}

TEST_F(SearchTest, ReplaceActionRunsDialogAndQuestions)
{
    put("a a a", 0, 0);
    // The stored option has to show up as the ticked box that the handler checks.
    settings.SearchOptions = {"ssoPrompt"};
    // Handlers are used in the order they are queued, and each casts the dialog to the type it
    // expects. The search dialog therefore has to come first and the questions after it.
    prompter->dialogs.push_back([](QDialog &dlg) {
        auto &d = static_cast<TfrmSearchReplace &>(dlg);
        EXPECT_TRUE(d.pgReplace.cbxPrompt->isChecked());
        d.pgReplace.cbFind->setEditText("a");
        d.cbReplace->setEditText("b");
        d.btnReplaceAll->click();
        return d.result();
    });
    // The questions: replace, skip, then the window closed (stop).
    prompter->dialogs.push_back([](QDialog &dlg) {
        auto &q = static_cast<TfrmReplace &>(dlg);
        EXPECT_EQ(q.lblFind->text(), "a");
        EXPECT_EQ(q.lblPosition->text(), "an Position 1:1");
        q.btnYes->click();
        return q.result();
    });
    prompter->dialogs.push_back([](QDialog &dlg) {
        static_cast<TfrmReplace &>(dlg).btnSkip->click();
        return dlg.result();
    });
    // Closing the window counts as stop: the third a stays, and there is no further question.
    prompter->dialogs.push_back([](QDialog &dlg) {
        dlg.close();
        return dlg.result();
    });
    // True although the run was stopped, after one replacement made and one skipped.
    EXPECT_TRUE(EditorReplaceAction(ed, settings, nullptr));
    EXPECT_EQ(ed.text(), "b a a");
    EXPECT_EQ(prompter->dialogTitles, (QStringList{"Suchen / Ersetzen", "Bestätigung", "Bestätigung", "Bestätigung"}));
    // The pair is in the history even though the run did not reach the end.
    EXPECT_EQ(settings.FindHistory.front(), "a=b");
}

TEST_F(SearchTest, ReplaceAllThroughTheRealModalDialog)
{
    struct Case {
        const char *what;
        long caret;
        const char *after;
    };
    const Case cases[] = {
        {"caret at the start", 0, "b b b"},
        {"from the caret on", 2, "a b b"},
    };
    for (const auto &c : cases) {
        put("a a a", c.caret, c.caret);
        // The replacement of the round before stored its options in the settings; cleared, both
        // rounds start alike.
        settings.SearchOptions.clear();
        // The user's clicks arrive while the dialog runs its own modal loop.
        prompter->dialogs.push_back([](QDialog &dlg) {
            auto &d = static_cast<TfrmSearchReplace &>(dlg);
            // Queued before exec starts, so it fires as soon as the dialog's own loop runs. With
            // the dialog as context the call is dropped if the dialog is gone by then.
            QTimer::singleShot(0, &d, [&d] {
                d.pgReplace.cbFind->setEditText("a");
                d.cbReplace->setEditText("b");
                d.btnReplaceAll->click();
            });
            // Returns only once the dialog closes, so the click on the button has to close it.
            return d.exec();
        });
        EXPECT_TRUE(EditorReplaceAction(ed, settings, nullptr)) << c.what;
        EXPECT_EQ(ed.text().toStdString(), c.after) << c.what;
    }
}

TEST_F(SearchTest, QuestionIsPlacedBesideTheFoundText)
{
    const QSize size(300, 120);
    // Room above: centred over the text, 20 pixels above it.
    EXPECT_EQ(TfrmReplace::PlaceFor({400, 500}, {500, 516}, size, 0), QPoint(300, 360));
    // Near the top of the main window: below the text.
    EXPECT_EQ(TfrmReplace::PlaceFor({400, 100}, {500, 116}, size, 50), QPoint(300, 136));
}
