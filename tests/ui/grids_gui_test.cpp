// The text grid: sparse cells, row and column views, moving data, banding and
// the in-place editor's keys.
#include "ui/VNTGrids.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Puts a real, shown text grid of four columns and seven rows through its own calls and through
// synthetic mouse and key events. The window must be exposed before a test body runs, because
// center turns a cell into a viewport point from the laid-out rectangles. Keys follow the in-place
// editor: they go to it while one is open and to the grid otherwise. Cell calls name the column
// first and the row second, while the model's index wants the row first. Results are read back
// from the cells, from handlers that fill locals, from the repaint and write counters, and from
// pixels of a grabbed image.
struct GridFixture : ::testing::Test {
    TVNTStringGrid grid;
    void SetUp() override
    {
        grid.SetColCount(4);
        grid.SetRowCount(7);
        grid.resize(400, 300);
        grid.show();
        // A fatal failure in SetUp keeps the test body from running, so no test clicks or grabs on
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }
    QPoint center(int col, int row)
    {
        return grid.visualRect(grid.model()->index(row, col)).center();
    }
    void key(int k, Qt::KeyboardModifiers m = {})
    {
        // The cast gives both arms of the conditional one type; the editor and the grid share only
        // the QWidget base.
        QWidget *target = grid.InplaceEditor() ? static_cast<QWidget *>(grid.InplaceEditor()) : &grid;
        QTest::keyClick(target, static_cast<Qt::Key>(k), m);
    }
    void openEditor(int col, int row)
    {
        grid.SetCurrent(col, row);
        // ShowEditor takes no cell: it opens on the current one, so SetCurrent has to come first.
        grid.ShowEditor();
        ASSERT_NE(grid.InplaceEditor(), nullptr);
    }
};

TEST_F(GridFixture, CellsRowsAndColumnViews)
{
    // A cell nobody has written reads as empty text and a null object.
    EXPECT_EQ(grid.GetCells(3, 5), "");
    EXPECT_EQ(grid.GetObjects(3, 5), nullptr);
    int tag = 0;
    grid.SetCells(1, 1, "a");
    grid.SetCells(3, 1, "c");
    grid.SetObjects(2, 2, &tag);
    EXPECT_EQ(grid.GetObjects(2, 2), &tag);
    // A row view is indexed by column, so the unwritten columns 0 and 2 show up as empty entries
    // instead of being left out.
    EXPECT_EQ(grid.GetRows(1).ToStringList(), (QStringList{"", "a", "", "c"}));
    // The count of a view is the grid's size in that direction, however few cells are filled.
    EXPECT_EQ(grid.GetCols(1).Count(), 7);
    EXPECT_EQ(grid.GetRows(1).Count(), 4);

    // Add fills the first empty cell; an empty text becomes one blank.
    grid.SetCells(0, 1, "fixed");
    // Row 1 now reads fixed, a, empty, c, so the first gap is column 2, and that index is what Add
    // returns.
    EXPECT_EQ(grid.GetRows(1).Add("x"), 2);
    EXPECT_EQ(grid.GetCells(2, 1), "x");
    // The row is full now: Add answers -1 and overwrites nothing, which the row check further down
    // confirms.
    EXPECT_EQ(grid.GetRows(1).Add("y"), -1);
    EXPECT_EQ(grid.GetRows(3).Add(""), 0);
    EXPECT_EQ(grid.GetCells(0, 3), " ");

    // Pass 0 inserts through a row view and pass 1 deletes through a column view; both must be
    // refused with the same exception and text.
    for (auto op : {0, 1}) {
        try {
            if (op == 0)
                grid.GetRows(1).Insert(0, "z");
            else
                grid.GetCols(1).Delete(0);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidGridOperation &e) {
            EXPECT_STREQ(e.what(), "Es können keine Zeilen des Tabellengitters gelöscht oder eingefügt werden");
        }
    }
    EXPECT_EQ(grid.GetRows(1).ToStringList(), (QStringList{"fixed", "a", "x", "c"}));

    // Assign copies as many entries as both have, inside one repaint.
    const int before = grid.FullRepaints();
    // Column 2 has seven rows, but only three texts and two objects are given: rows 0 to 2 get a
    // text, and tag, second in its list, lands in row 1.
    grid.GetCols(2).Assign({"h", "r1", "r2"}, {nullptr, &tag});
    EXPECT_EQ(grid.GetCols(2).ToStringList().mid(0, 4), (QStringList{"h", "r1", "r2", ""}));
    EXPECT_EQ(grid.GetObjects(2, 1), &tag);
    EXPECT_EQ(grid.FullRepaints(), before + 1);
    grid.GetRows(1).Clear();
    EXPECT_EQ(grid.GetRows(1).ToStringList(), (QStringList{"", "", "", ""}));
    // Clear empties the row's objects along with its texts.
    EXPECT_EQ(grid.GetObjects(2, 1), nullptr);
}

TEST_F(GridFixture, MovingColumnsAndRowsMovesTheirData)
{
    // Only the addresses matter: they identify which object ended up in which cell.
    int o1 = 0, o3 = 0;
    // Every text names where it started: C3 is column 2, row 3. After a move the text alone tells
    // which cell arrived.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 4; ++c) grid.SetCells(c, r, QString("%1%2").arg(QChar('A' + c)).arg(r));
    grid.SetObjects(2, 1, &o1);
    grid.SetObjects(2, 3, &o3);
    std::pair<int, int> moved{-1, -1};
    grid.OnColumnMoved = [&](int f, int t) { moved = {f, t}; };
    // A move is a shift and not a swap: C goes to the front, A and B each step one to the right,
    // and D stays.
    grid.ColumnMoved(2, 0);
    EXPECT_EQ(moved, std::make_pair(2, 0));
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(grid.GetRows(r).ToStringList(), (QStringList{QString("C%1").arg(r), QString("A%1").arg(r), QString("B%1").arg(r), QString("D%1").arg(r)}));
    EXPECT_EQ(grid.GetObjects(0, 1), &o1);
    // Row 3 goes to row 1, pushing rows 1 and 2 down by one. Column 1 holds the A texts since the
    // column move, and the objects are now in column 0, so o3 lands in row 1 and o1 slips to row
    // 2.
    grid.RowMoved(3, 1);
    EXPECT_EQ(grid.GetCols(1).ToStringList(), (QStringList{"A0", "A3", "A1", "A2", "A4", "A5", "A6"}));
    EXPECT_EQ(grid.GetObjects(0, 1), &o3);
    EXPECT_EQ(grid.GetObjects(0, 2), &o1);
}

TEST_F(GridFixture, UserDragsColumnsAndRowsByTheirFixedCells)
{
    // Cases of kind 0 expect no handler call, so their from and to stay at the 0 they are preset
    // with.
    const struct {
        const char *what;
        TGridOptions options;
        QPoint press, release; // cells as (column, row)
        char kind;             // 'C' column moved, 'R' row moved, 0 nothing
        int from, to;
    } cases[] = {
        {"column to the left", goColMoving, {2, 0}, {1, 0}, 'C', 2, 1},
        {"column dropped anywhere in the target column", goColMoving, {1, 0}, {3, 5}, 'C', 1, 3},
        {"column dropped on the fixed column stops at the first movable one", goColMoving, {3, 0}, {0, 0}, 'C', 3, 1},
        {"column dropped where it was", goColMoving, {2, 0}, {2, 4}, 0, 0, 0},
        {"column without the option", goRowMoving, {2, 0}, {1, 0}, 0, 0, 0},
        {"data cells do not drag", goColMoving | goRowMoving, {2, 2}, {1, 4}, 0, 0, 0},
        {"row upwards", goRowMoving, {0, 3}, {0, 1}, 'R', 3, 1},
        {"row downwards", goRowMoving | goColMoving, {0, 2}, {2, 6}, 'R', 2, 6},
        {"row without the option", goColMoving, {0, 3}, {0, 1}, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // One grid serves all the cases, so the texts are written anew; otherwise an earlier move
        // would falsify the origin read from a cell.
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 4; ++col)
                grid.SetCells(col, r, QString("%1%2").arg(QChar('A' + col)).arg(r));
        grid.SetOptions(c.options);
        char kind = 0;
        int from = 0, to = 0;
        grid.OnColumnMoved = [&](int f, int t) { kind = 'C', from = f, to = t; };
        grid.OnRowMoved = [&](int f, int t) { kind = 'R', from = f, to = t; };
        const QPoint p = center(c.press.x(), c.press.y());
        const QPoint q = center(c.release.x(), c.release.y());
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, p);
        // The pointer travels by way of the midpoint, so the grid sees movement with the button
        // down before the target cell is reached.
        QTest::mouseMove(grid.viewport(), (p + q) / 2);
        QTest::mouseMove(grid.viewport(), q);
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, q);
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(from, c.from) << c.what;
        EXPECT_EQ(to, c.to) << c.what;
        if (c.kind == 'C') {
            // Row 5 lies away from the pressed header cell, so this shows that the whole column
            // moved: after 1 to 3, cell (3, 5) must read B5.
            EXPECT_EQ(grid.GetCells(c.to, 5), QString("%1%2").arg(QChar('A' + c.from)).arg(5)) << c.what;
        }
        if (c.kind == 'R') {
            // Likewise for rows, looked at in column 2: after 2 to 6, cell (2, 6) must read C2.
            EXPECT_EQ(grid.GetCells(2, c.to), QString("C%1").arg(c.from)) << c.what;
        }
    }
}

TEST_F(GridFixture, OwnerDrawsCellsThroughOnDrawCell)
{
    const QColor red(Qt::red);
    grid.SetColorize(true);
    grid.SetCells(1, 1, "text");
    std::vector<std::tuple<int, int, TGridDrawState>> drawn;
    grid.OnDrawCell = [&](QPainter &p, int col, int row, const QRect &rect, TGridDrawState state) {
        drawn.emplace_back(col, row, state);
        if (col == 2 && row == 3)
            p.fillRect(rect, red);
        else if (col == 1 && row == 1)
            p.fillRect(QRect(rect.topLeft(), QSize(4, 4)), red);
    };
    grid.SetCurrent(2, 3);
    // Grabbing renders the viewport at once, which calls the handler for the cells being painted.
    QImage img = grid.viewport()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(center(2, 3))), red);
    // With the default drawing the owner draws on top of the band.
    const QRect band = grid.visualRect(grid.model()->index(1, 1));
    // This pixel lies inside the 4 by 4 square painted by the handler, the next one outside it,
    // where the silver of odd row 1 must still show.
    EXPECT_EQ(QColor(img.pixel(band.topLeft() + QPoint(1, 1))), red);
    EXPECT_EQ(QColor(img.pixel(band.topRight() + QPoint(-2, 2))), QColor(0xC0, 0xC0, 0xC0));
    auto stateOf = [&](int col, int row) {
        // The start value differs from 0, so the plain state expected of cell (1, 2) cannot come
        // from a cell that was never drawn.
        TGridDrawState s = 0xFFFF;
        // The loop runs to the end on purpose: if a cell was painted several times, its latest
        // state counts.
        for (const auto &[c, r, st] : drawn)
            if (c == col && r == row)
                s = st;
        return s;
    };
    EXPECT_EQ(stateOf(0, 2), gdFixed);
    EXPECT_EQ(stateOf(2, 3) & gdFocused, gdFocused);
    EXPECT_EQ(stateOf(1, 2), 0u);

    // Without the default drawing the grid paints nothing of its own: no band, no text.
    grid.DefaultDrawing = false;
    // The handler paints nothing, so whatever appears in the cell would come from the grid itself.
    grid.OnDrawCell = [&](QPainter &, int, int, const QRect &, TGridDrawState) {};
    img = grid.viewport()->grab().toImage();
    // One pixel is taken off each side to keep the cell's edge out of the comparison.
    const QRect cell = grid.visualRect(grid.model()->index(1, 1)).adjusted(1, 1, -1, -1);
    const QRgb first = img.pixel(cell.topLeft());
    bool uniform = true;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            uniform = uniform && img.pixel(x, y) == first;
    EXPECT_TRUE(uniform) << "the cell's text or band was drawn";
    // An evenly silver cell would pass the uniformity check, so the band's colour is ruled out
    // separately.
    EXPECT_NE(QColor(first), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(GridFixture, BandsOddRows)
{
    const QColor silver(0xC0, 0xC0, 0xC0);
    EXPECT_NE(grid.CellBackground(1, 1), silver);
    const int before = grid.FullRepaints();
    grid.SetColorize(true);
    // Setting the value it already has must not repaint, hence one repaint for the two calls.
    grid.SetColorize(true);
    EXPECT_EQ(grid.FullRepaints(), before + 1);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(grid.CellBackground(1, r) == silver, r % 2 == 1) << r;
        // Column 0 is fixed and stays without a band, even in odd rows.
        EXPECT_NE(grid.CellBackground(0, r), silver) << r;
    }
    // The band is painted.
    const QImage img = grid.viewport()->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(center(1, 1) + QPoint(20, 0))), silver);
    EXPECT_NE(QColor(img.pixel(center(1, 2) + QPoint(20, 0))), silver);
    // A selected row in row-select mode keeps the selection colour.
    grid.SetOptions(goRowSelect);
    grid.SetCurrent(1, 3);
    // Row 3 is odd and would be silver; row selection reaches column 2 although the current cell
    // is in column 1. Row 5, odd and not selected, keeps its band.
    EXPECT_NE(grid.CellBackground(2, 3), silver);
    EXPECT_EQ(grid.CellBackground(2, 5), silver);
    grid.DefaultDrawing = false;
    EXPECT_NE(grid.CellBackground(2, 5), silver);
}

TEST_F(GridFixture, ClickSelectsAndDoubleClickEdits)
{
    grid.SetOptions(goEditing);
    grid.SetCells(1, 1, "abc");
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, center(1, 1));
    EXPECT_EQ(grid.Col(), 1);
    // A second single click on the cell that is already current must not open the editor; only the
    // double click does.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, center(1, 1));
    EXPECT_EQ(grid.InplaceEditor(), nullptr);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, center(1, 1));
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    EXPECT_EQ(grid.InplaceEditor()->text(), "abc");
}

TEST_F(GridFixture, EditorKeysLeaveTheCellAtTheTextEdge)
{
    grid.SetOptions(goEditing);
    grid.SetCells(1, 2, "abc");
    grid.SetCells(2, 2, "def");
    // Taken after the two setup writes, so later differences count what the editor commits.
    const int writes = grid.CellWrites();

    // Caret at the end: Right goes to the next cell; the unchanged text is not written.
    openEditor(1, 2);
    // The editor opens with its whole text selected, so the selection is removed and the caret
    // placed by hand to get a known starting point.
    grid.InplaceEditor()->deselect();
    grid.InplaceEditor()->setCursorPosition(3);
    key(Qt::Key_Right);
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.CellWrites(), writes);

    // Caret in the middle: Right moves the caret only.
    openEditor(1, 2);
    grid.InplaceEditor()->deselect();
    grid.InplaceEditor()->setCursorPosition(1);
    key(Qt::Key_Right);
    EXPECT_EQ(grid.Col(), 1);
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    EXPECT_EQ(grid.InplaceEditor()->cursorPosition(), 2);
    // Ctrl+Right always leaves; typed text is kept.
    key(Qt::Key_X);
    // The x typed at caret 2 made abxc with the caret at 3 of 4. That is not the text's edge, so
    // it is Ctrl that makes the key leave the cell.
    key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(grid.Col(), 2);
    EXPECT_EQ(grid.GetCells(1, 2), "abxc");
    EXPECT_EQ(grid.CellWrites(), writes + 1);

    // Left at the start goes back; Down moves a row; Esc drops the typing.
    openEditor(2, 2);
    grid.InplaceEditor()->setCursorPosition(0);
    grid.InplaceEditor()->deselect();
    key(Qt::Key_Left);
    EXPECT_EQ(grid.Col(), 1);
    openEditor(2, 2);
    key(Qt::Key_Down);
    EXPECT_EQ(grid.Row(), 3);
    openEditor(2, 2);
    // The opening selection is still there, so Q replaces the whole text; after Esc the cell must
    // hold def all the same.
    key(Qt::Key_Q);
    key(Qt::Key_Escape);
    EXPECT_EQ(grid.InplaceEditor(), nullptr);
    EXPECT_EQ(grid.GetCells(2, 2), "def");

    // F2 removes the selection and keeps editing; a handler may consume keys.
    openEditor(2, 2);
    EXPECT_TRUE(grid.InplaceEditor()->hasSelectedText());
    key(Qt::Key_F2);
    ASSERT_NE(grid.InplaceEditor(), nullptr);
    EXPECT_FALSE(grid.InplaceEditor()->hasSelectedText());
    EXPECT_EQ(grid.InplaceEditor()->cursorPosition(), 3);
    // The key comes by reference, and setting it to 0 consumes it. It is pressed in the editor,
    // yet the grid's handler gets it before the text changes.
    grid.OnKeyDown = [](int &k, Qt::KeyboardModifiers) { if (k == Qt::Key_Z) k = 0; };
    key(Qt::Key_Z);
    EXPECT_EQ(grid.InplaceEditor()->text(), "def");
}

TEST_F(GridFixture, WritingTheEditedCellRefreshesTheEditor)
{
    grid.SetOptions(goEditing);
    grid.SetCells(1, 1, "old");
    openEditor(1, 1);
    // The write goes to the cell under the open editor, which must take over the new text;
    // otherwise Enter would put the old one back.
    grid.SetCells(1, 1, "new");
    EXPECT_EQ(grid.InplaceEditor()->text(), "new");
    QString seen;
    // The handler hears of the commit even though the editor's text equals what the cell already
    // holds.
    grid.OnSetEditText = [&](int, int, const QString &t) { seen = t; };
    key(Qt::Key_Return);
    QApplication::processEvents(); // the view commits Enter queued
    EXPECT_EQ(seen, "new");
    EXPECT_EQ(grid.InplaceEditor(), nullptr);
}

} // namespace
