// What the debugger window decides without a server: breakpoints snapped to
// executable lines and their glyphs, positions against lines, the variable
// kinds' pages, grid sorting, list item texts and which window shows a routine.
#include "tools/VNTDebugModel.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

TDebugBreakpoints Routine5_9_14()
{
    TDebugBreakpoints bp;
    bp.SetExecLines({14, 5, 9});
    return bp;
}

} // namespace

TEST(DebugBreakpoints, ToggleSnapsToTheExecutableLineBeforeAndKeepsLinesAfterTheLast)
{
    struct Case {
        int clicked, acted;
        TDebugGlyph glyph;
    } cases[] = {
        {3, 5, dgBreak},       // before the first: the first
        {11, 9, dgBreak},      // between: the one before
        {9, 9, dgBreak},       // on one: itself
        {20, 20, dgDeadBreak}, // after the last: stays, drawn as not executable
    };
    for (const Case &c : cases) {
        TDebugBreakpoints bp = Routine5_9_14();
        EXPECT_EQ(bp.Toggle(c.clicked), c.acted) << c.clicked;
        EXPECT_EQ(bp.Glyph(c.acted, 0), c.glyph) << c.clicked;
        EXPECT_EQ(bp.EnabledLines(), TIntVector{c.acted});
        // A second toggle of the same click removes it again.
        bp.Toggle(c.clicked);
        EXPECT_TRUE(bp.BreakpointLines.empty()) << c.clicked;
    }
    TDebugBreakpoints bp = Routine5_9_14();
    EXPECT_EQ(bp.Toggle(0), 0);
    EXPECT_EQ(bp.Toggle(-4), 0);
    EXPECT_TRUE(bp.BreakpointLines.empty());
    // Without executable lines a toggle takes the line as it is.
    TDebugBreakpoints none;
    EXPECT_EQ(none.Toggle(7), 7);
}

TEST(DebugBreakpoints, DisabledBreakpointsKeepTheirPlaceButLoseGlyphAndSending)
{
    TDebugBreakpoints bp = Routine5_9_14();
    bp.Toggle(14);
    bp.Toggle(9);
    bp.Toggle(20);
    EXPECT_EQ(bp.BreakpointLines, (TIntVector{9, 14, 20}));
    bp.SetEnabled(9, false);
    bp.SetEnabled(20, false);
    EXPECT_EQ(bp.BreakpointLines, (TIntVector{-9, 14, -20}));
    EXPECT_EQ(bp.EnabledLines(), TIntVector{14});
    EXPECT_EQ(bp.Glyph(9, 0), dgExecutable);
    EXPECT_EQ(bp.Glyph(20, 0), dgDeadBreak); // drawn for a disabled one too
    EXPECT_EQ(bp.Glyph(19, 0), dgNone);
    EXPECT_TRUE(bp.Has(9));
    EXPECT_FALSE(bp.IsEnabled(9));
    // Toggling the line of a disabled breakpoint removes it.
    bp.Toggle(9);
    EXPECT_FALSE(bp.Has(9));
    bp.SetEnabled(20, true);
    EXPECT_TRUE(bp.IsEnabled(20));
    // The current line wins over the breakpoint glyphs.
    EXPECT_EQ(bp.Glyph(14, 14), dgCurrentBreak);
    EXPECT_EQ(bp.Glyph(5, 5), dgCurrent);
}

TEST(DebugPositions, PositionsAreOffsetsFromZeroOverAnyLineEnd)
{
    const std::string text = "CREATE PROCEDURE p()\r\nBEGIN\n  SET x = 1;\r  SET y = 2; SET z = 3;\nEND";
    const std::vector<int> starts = LineStarts(text);
    ASSERT_EQ(starts, (std::vector<int>{0, 22, 28, 41, 65}));
    struct Case {
        int position, line;
    } cases[] = {{-1, 0}, {0, 1}, {21, 1}, {22, 2}, {30, 3}, {40, 3}, {41, 4}, {500, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(LineOfPosition(starts, c.position), c.line) << c.position;
    EXPECT_EQ(PositionOfLine(starts, 3), 28);

    // The routine stops where a statement's position is a breakpoint: an indented
    // line sends its statements' positions, a line without one its first column.
    const TIntVector statements{0, 30, 43, 54};
    EXPECT_EQ(BreakpointPositions({3, 4, 5}, statements, starts), (TIntVector{30, 43, 54, 65}));
}

TEST(DebugTexts, ListItemsAndVariableKinds)
{
    EXPECT_EQ(BreakpointItemText(12), QStringLiteral("00012"));
    EXPECT_EQ(BreakpointItemText(123456), QStringLiteral("123456"));
    const QString w = WatchItemText(QStringLiteral("v_count"), QStringLiteral("42"));
    EXPECT_EQ(w.size(), 32);
    EXPECT_TRUE(w.startsWith(QStringLiteral("v_count ")));
    EXPECT_TRUE(w.endsWith(QStringLiteral("   42")));
    EXPECT_EQ(WatchItemName(w), QStringLiteral("v_count"));

    struct Case {
        int code;
        int page; // -1 not shown
        const char *text;
    } cases[] = {{1, vpAufruf, "IN"},     {32, vpAufruf, "IN/OUT"}, {2, vpLokal, "OUT"},
                 {8, vpLokal, "LOCAL"}, {16, vpLokal, "LOCAL"},   {4, vpGlobal, "GLOBAL"},
                 {64, -1, nullptr},         {0, -1, nullptr},
                 // declared with a default: the flag does not hide the variable
                 {0x1008, vpLokal, "LOCAL"}, {0x1001, vpAufruf, "IN"}, {0x1000, -1, nullptr}};
    for (const Case &c : cases) {
        const auto info = VarKindInfo(c.code);
        ASSERT_EQ(info.has_value(), c.page >= 0) << c.code;
        if (info) {
            EXPECT_EQ(info->Page, c.page);
            EXPECT_STREQ(info->Text, c.text);
        }
    }
}

TEST(DebugGrids, ThreeClicksSortAscendingDescendingAndBackToReadingOrder)
{
    int state = 0;
    state = NextSortState(state, 2);
    EXPECT_EQ(state, 2);
    state = NextSortState(state, 2);
    EXPECT_EQ(state, -2);
    state = NextSortState(state, 2);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(NextSortState(-2, 3), 3); // another column starts ascending

    std::vector<std::vector<QString>> rows = {
        {"2", "LOCAL", "b_total", "int", "7"},
        {"10", "LOCAL", "A_count", "int", "3"},
        {"3", "OUT", "c_name", "varchar(20)", "x"},
    };
    auto names = [&] {
        QStringList n;
        for (const auto &r : rows)
            n << r[2];
        return n.join(',');
    };
    SortVarRows(rows, 2);
    EXPECT_EQ(names(), QStringLiteral("A_count,b_total,c_name")); // without case
    SortVarRows(rows, -2);
    EXPECT_EQ(names(), QStringLiteral("c_name,b_total,A_count"));
    SortVarRows(rows, 0);
    EXPECT_EQ(names(), QStringLiteral("b_total,c_name,A_count")); // numbers, not texts
}

TEST(DebugLookup, AWindowShowsItsRoutineByIdOrByNameWithoutCase)
{
    struct Case {
        int debugId;
        const char *debugName;
        const char *name;
        int id;
        bool shows;
    } cases[] = {
        {0, "calc_totals", "CALC_TOTALS", 0, true},
        {0, "calc_totals", "calc_totals(int)", 0, true}, // over the length of the shown name
        {0, "calc_totals", "calc_total", 0, false},
        {0, "calc_totals", "calc_tools", 0, false},
        {17, "", "anything", 17, true},
        {17, "", "anything", 0, false}, // opened by id: answers for its id only
        {17, "", "anything", 18, false},
        {17, "p", "p", 18, true}, // another id, but the name fits
        {0, "'joe'.p", "'JOE'.p", 0, true},
        {17, "'joe'.p", "'ann'.p", 18, false}, // another owner's routine of the name
        {0, "'joe'.p", "p", 0, true},          // asked without an owner
        {0, "\"joe\".calc", "calc(int)", 0, true},
        {0, "p", "'joe'.p", 0, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DebuggerShows(c.debugId, QString::fromLatin1(c.debugName), QString::fromLatin1(c.name), c.id),
                  c.shows)
            << c.debugName << " / " << c.name;
}

// The source view shows the routine without the dump form's lines around it;
// what went from the front is counted, so that positions still find their lines.
TEST(DebugPositions, DumpFormLinesAroundTheRoutineAreLeftOut)
{
    struct Case {
        const char *text, *shown;
        std::size_t cut;
    } cases[] = {
        {"/*!50003 SET @saved_sql_mode = @@sql_mode */ ;;\r\nDELIMITER ;;\r\n"
         "/*!50003 CREATE*/ /*!50003 PROCEDURE `p`()\r\nBEGIN\r\n  SELECT 1;\r\nEND */;;\r\nDELIMITER ;\r\n"
         "/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE*/;;\r\n",
         "/*!50003 CREATE*/ /*!50003 PROCEDURE `p`()\r\nBEGIN\r\n  SELECT 1;\r\nEND", 63},
        {"CREATE PROCEDURE p()\nBEGIN\n  SELECT '*/;;';\nEND", "CREATE PROCEDURE p()\nBEGIN\n  SELECT '*/;;';\nEND", 0},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        EXPECT_EQ(RoutineOnly(text), c.cut);
        EXPECT_EQ(text, c.shown);
        EXPECT_EQ(std::string(c.text).substr(c.cut, text.size()), text);
    }
}
