// The result row model and grid: the result data file and its round trip, sorting,
// the model's edges (extra headers, captions), column copy and paste, a failed
// save that keeps the old file, and what rows arriving in a stream repaint.
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTResultGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QScrollBar>
#include <QtTest/QTest>
#include <algorithm>
#include <set>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

using namespace vnt;

namespace {

void addRow(TResultModel &m, int number, std::vector<std::pair<std::string, bool>> cells)
{
    TRowBatch b;
    b.BeginRow(number);
    for (const auto &[text, isNull] : cells)
        b.AddCell(text, isNull);
    m.AddRows(std::move(b));
}

QByteArray readAll(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

std::vector<std::string> column(const TResultModel &m, int col)
{
    std::vector<std::string> out;
    for (int p = 1; p <= m.rowCount(); ++p)
        out.push_back(m.GetCells(col, p));
    return out;
}

} // namespace

TEST(ResultData, SavedGridAndColumnModes)
{
    QTemporaryDir dir;
    TVNTResultGrid grid;
    TResultModel &m = *grid.Model();
    m.AddHeader(1, "a");
    m.AddHeader(1, "b");
    addRow(m, 0, {{"x", false}, {"y", false}});
    const QString file = dir.filePath("r.dat");
    ASSERT_TRUE(grid.SaveContentToFile(file, "\r\n", "|", false));
    EXPECT_EQ(readAll(file), QByteArray("Nr|a|b|\r\n0|x|y|\r\n"));

    // An existing file is kept without the overwrite flag.
    EXPECT_FALSE(grid.SaveContentToFile(file, "\r\n", "|", false));

    // Two selected rows with column b focused: the name and the two values.
    addRow(m, 1, {{"x2", false}, {"y2", false}});
    grid.setCurrentIndex(m.index(0, 2));
    grid.selectionModel()->select(QItemSelection(m.index(0, 2), m.index(1, 2)), QItemSelectionModel::Select);
    ASSERT_TRUE(grid.SaveContentToFile(file, "\r\n", "|", true));
    EXPECT_EQ(readAll(file), QByteArray("b\r\ny\r\ny2\r\n"));

    // A save that fails half-way (the file size limit is hit) leaves the old file.
    for (int i = 2; i < 2000; ++i)
        addRow(m, i, {{"a longer value " + std::to_string(i), false}, {"v", false}});
    grid.clearSelection();
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = grid.SaveContentToFile(file, "\r\n", "|", true);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readAll(file), QByteArray("b\r\ny\r\ny2\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"r.dat"});
}

TEST(ResultData, ValuesWithSeparatorsLineBreaksAndNullsReadBackEqual)
{
    const std::vector<std::pair<std::string, bool>> cells = {
        {"a|b", false}, {"line1\r\nline2", false}, {"", true}, {"", false}, {"back\\slash\\N", false}, {"\\N", false}};
    TResultModel m;
    for (int c = 0; c < static_cast<int>(cells.size()); ++c)
        m.AddHeader(0, "c|" + std::to_string(c));
    addRow(m, 0, cells);
    QTemporaryDir dir;
    QFile out(dir.filePath("r.dat"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(m.SaveContentToStream(out, "\r\n", "|"));
    out.close();
    const QByteArray text = readAll(out.fileName());
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3); // two lines, each ended by CR LF
    std::vector<std::string> values;
    std::vector<bool> nulls;
    ASSERT_TRUE(SplitDatLine(lines[0].chopped(1).toStdString(), '|', values, nulls));
    EXPECT_EQ(values[1], "c|0");
    ASSERT_TRUE(SplitDatLine(lines[1].chopped(1).toStdString(), '|', values, nulls));
    ASSERT_EQ(values.size(), cells.size() + 1);
    EXPECT_EQ(values[0], "0");
    for (std::size_t c = 0; c < cells.size(); ++c) {
        EXPECT_EQ(values[c + 1], cells[c].first) << c;
        EXPECT_EQ(nulls[c + 1], cells[c].second) << c;
    }
    // A malformed field is refused, never read as a value; "\\N" is NULL only as a whole field.
    for (const char *bad : {"a\\x|", "a\\", "\\Nx|", "x\\N|", "\\N\\N|"})
        EXPECT_FALSE(SplitDatLine(bad, '|', values, nulls)) << bad;
    ASSERT_TRUE(SplitDatLine("\\N|x|\\N", '|', values, nulls));
    EXPECT_EQ(values, (std::vector<std::string>{"", "x", ""}));
    EXPECT_EQ(nulls, (std::vector<bool>{true, false, true}));
}

TEST(ResultModel, SortIsStableAndNumericColumnsSortAsNumbers)
{
    TResultModel m;
    m.AddHeader(3, "n");
    m.AddHeader(1, "t");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"10", "b"}, {"9", "B"}, {"-2.5", "a"}, {"9", "c"}, {"", ""}, {"100", "A"}};
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        addRow(m, i, {{rows[i].first, rows[i].first.empty()}, {rows[i].second, false}});

    m.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(column(m, 1), (std::vector<std::string>{"", "-2.5", "9", "9", "10", "100"}));
    EXPECT_EQ(column(m, 0), (std::vector<std::string>{"4", "2", "1", "3", "0", "5"})); // equal keys keep their order
    m.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(column(m, 1), (std::vector<std::string>{"100", "10", "9", "9", "-2.5", ""}));
    EXPECT_EQ(column(m, 0), (std::vector<std::string>{"5", "0", "1", "3", "2", "4"}));
    // Text without case; equal keys ("a"/"A", "b"/"B") keep their order.
    m.sort(0, Qt::AscendingOrder);
    m.sort(2, Qt::AscendingOrder);
    EXPECT_EQ(column(m, 2), (std::vector<std::string>{"", "a", "A", "b", "B", "c"}));
    // A column with one value that is no number sorts as text.
    addRow(m, 6, {{"x", false}, {"z", false}});
    m.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(column(m, 1), (std::vector<std::string>{"", "-2.5", "10", "100", "9", "9", "x"}));
}

// A header click on a typed column makes each cell a key once; the order must
// stay the one a stable sort with CompareCells itself gives, in both directions:
// NULLs, one value in several spellings, numbers longer than a double holds,
// texts and exponent forms among numbers (where the compare is not even
// consistent), long common prefixes, an edited cell and a row out of the display.
TEST(ResultModel, TypedSortKeepsTheOrderOfTheCellCompare)
{
    struct Column {
        const char *name;
        TSortClass kind;
        std::vector<std::string> cells; // "\\N": NULL
    };
    const std::string big(70, '9');
    const Column columns[] = {
        {"short numbers",
         TSortClass::Int,
         {"10", "9", "\\N", "007", "7", "-3", "10", "0", "-0", "\\N", "123456789012345", "-2"}},
        {"long decimals",
         TSortClass::Decimal,
         {"12345678901234567890.0001", "12345678901234567890.00009", "12345678901234567890.0001000", "0.1", "0.10",
          "-99999999999999999999", "1", "1.0000000000000000001", "0.99999999999999999999", big, "-" + big, "\\N",
          "1.000000000000000", "0.000000000000000000000000000000000001", "0.000000000000000000000000000000000002"}},
        {"texts among numbers",
         TSortClass::Int,
         {"abc", "-1", "5", " 5", "5e0", "4.99999999999999999999", "1e3", "999", "x", "\\N", "-1.0", "0x10", "inf",
          "5", "abc"}},
        {"not-a-number among floats",
         TSortClass::Float,
         {"nan", "1", "2", "abc", "-2.5", "2.50", "1e-3", "\\N", "nan", "0", "-inf", "1E400"}},
        {"dates", TSortClass::Date,
         {"01.02.2024", "31.12.2023 23:59:59", "2024-01-02", "01.02.2024 10:00:00", "01.02.2024", "\\N",
          "2023-12-31", "2024-01-02 00:00:00.000001", "2024-01-02 00:00:00.000002"}},
        {"texts",
         TSortClass::Text,
         {"Kunde 10", "kunde 9", "KUNDE 10", "a very long common prefix b", "A VERY LONG COMMON PREFIX a",
          "a very long common prefix", "\\N", std::string("ab\0c", 4), "ab", "\xc3\xa4pfel", "Zebra", "zebra",
          "a very long common prefix B", "sixteen bytes ab", "sixteen bytes AB", "sixteen bytes a"}},
        {"texts alike far beyond their first bytes",
         TSortClass::Text,
         {"/srv/daten/kunden/archiv/b", "/SRV/Daten/Kunden/Archiv/A", "/srv/daten/kunden/archiv/", "/srv/daten/kunden/",
          "/srv/daten/kunden/archiv/b", "/srv/daten/kunden/archiv/a/2024/januar", "/srv/daten/kunden/archiv/a/2024",
          std::string("/srv/daten/kunden/archiv/\0", 26) + "x", "/srv/daten/kunden/archiv/A/2024/JANUAR",
          "/srv/daten/kunden/archiv/a/2024/januaR2", std::string(40, 'x') + "y", std::string(40, 'X') + "Y",
          std::string(48, 'x'), std::string(32, 'x'), "\\N", "/srv/daten/kunden/archiv/\xc3\xa4"}},
        {"dates alike in their first bytes", TSortClass::Date,
         {"2024-01-02 10:00:00.000002", "02.01.2024 10:00:00.000001", "2024-01-02 10:00:00.000001", "02.01.2024 10:00:00",
          "2024-01-02 10:00:00.0000015", "\\N", "2024-01-02 10:00:00.000001"}},
    };
    for (const Column &col : columns) {
        SCOPED_TRACE(col.name);
        TResultModel m;
        m.AddHeader(static_cast<int>(col.kind), "c");
        m.SetOnSortColumn([](const std::function<std::string_view(int)> &cellOf, int cellCount,
                             std::vector<int> &rows, int type, bool descending) {
            SortCells(cellOf, cellCount, rows, static_cast<TSortClass>(type), descending);
        });
        for (int i = 0; i < static_cast<int>(col.cells.size()); ++i) {
            const bool isNull = col.cells[static_cast<std::size_t>(i)] == "\\N";
            addRow(m, i, {{isNull ? std::string() : col.cells[static_cast<std::size_t>(i)], isNull}});
        }
        m.SetFieldValue(2, 0, col.cells.front()); // an edited cell sorts by its new text
        m.removeRows(3, 1);                       // a row out of the display stays out
        for (const Qt::SortOrder order :
             {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder, Qt::DescendingOrder}) {
            std::vector<int> expected;
            for (int p = 1; p <= m.rowCount(); ++p)
                expected.push_back(p);
            std::vector<std::string> texts(expected.size() + 1);
            for (const int p : expected)
                texts[static_cast<std::size_t>(p)] = m.Value(p, 0);
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                const int r = CompareCells(texts[static_cast<std::size_t>(a)], texts[static_cast<std::size_t>(b)],
                                           col.kind);
                return order == Qt::DescendingOrder ? r > 0 : r < 0;
            });
            for (int &p : expected)
                p = m.NumberAt(p);
            m.sort(1, order);
            std::vector<int> got;
            for (int p = 1; p <= m.rowCount(); ++p)
                got.push_back(m.NumberAt(p));
            EXPECT_EQ(got, expected) << (order == Qt::DescendingOrder ? "descending" : "ascending");
        }
    }
}

TEST(ResultGrid, HeadersCaptionsEditsAndClicksOnHeaders)
{
    TVNTResultGrid grid;
    TResultModel &m = *grid.Model();
    m.AddHeader(0, "only");
    TRowData row(3, 3);
    row.AddField(0, false, "a");
    row.AddField(1, false, "bb");
    row.AddField(2, true, "");
    EXPECT_THROW(row.AddField(5, false, "x"), EGridListError);
    EXPECT_THROW(row.GetField(3), EGridListError);
    m.AddRow(row);
    ASSERT_EQ(m.HeaderCount(), 3);
    EXPECT_EQ(m.GetHeader(1).ColName, "???");
    EXPECT_EQ(m.GetHeader(1).Width, 3);
    EXPECT_THROW(m.GetHeader(3), EGridListError);
    EXPECT_THROW(grid.SetColWidths(3, 10), EGridListError);

    // A caption equal to the number is no caption.
    row.SetCaption("*3");
    EXPECT_EQ(row.DisplayCaption(), "*3");
    row.SetCaption("3");
    EXPECT_EQ(row.Caption(), "");
    EXPECT_EQ(row.DisplayCaption(), "3");
    m.SetCells(0, 1, "first");
    EXPECT_EQ(m.GetCells(0, 1), "first");
    m.SetCells(0, 1, "3");
    EXPECT_EQ(m.GetCells(0, 1), "3");
    EXPECT_EQ(m.GetCells(0, 0), "Nr");
    EXPECT_EQ(m.GetCells(9, 9), "");

    // An edit marks the cell and the row; leaving the row reports old and new values.
    addRow(m, 4, {{"c", false}, {"dd", false}, {"e", false}});
    std::vector<std::string> changes;
    grid.OnDataChange = [&](const TRowData &old, const TRowData &now) {
        changes.push_back(old.GetField(1).Value() + "->" + now.GetField(1).Value());
    };
    grid.setCurrentIndex(m.index(0, 2));
    EXPECT_TRUE(m.setData(m.index(0, 2), QString("new")));
    EXPECT_TRUE(m.RowModified(1));
    EXPECT_FALSE(m.flags(m.index(0, 0)).testFlag(Qt::ItemIsEditable));
    grid.setCurrentIndex(m.index(1, 2));
    EXPECT_EQ(changes, (std::vector<std::string>{"bb->new"}));
    grid.ClearModified();
    EXPECT_FALSE(m.RowModified(1));

    // Column 0 is never focused.
    grid.setCurrentIndex(m.index(1, 0));
    EXPECT_EQ(grid.currentIndex().column(), 1);

    // The same header twice: ascending, then descending.
    auto *header = grid.horizontalHeader();
    emit header->sectionClicked(2);
    EXPECT_EQ(column(m, 2), (std::vector<std::string>{"dd", "new"}));
    emit header->sectionClicked(2);
    EXPECT_EQ(column(m, 2), (std::vector<std::string>{"new", "dd"}));
}

// A click on a header sorts and selects nothing: no column is selected, and the
// focused cell and the rows the user selected stay with their rows (all of them
// stay selected where all were).
TEST(ResultGrid, AHeaderClickSortsAndLeavesNoColumnSelected)
{
    enum class Selected { None, Rows, All }; // Rows: rows 2 and 3, columns 1 and 2
    struct Case {
        const char *what;
        int section;
        Qt::KeyboardModifiers modifiers;
        Selected selected;
    };
    const Case cases[] = {
        {"a data column", 1, Qt::NoModifier, Selected::None},
        {"the number column", 0, Qt::NoModifier, Selected::None},
        {"with Ctrl held", 2, Qt::ControlModifier, Selected::None},
        {"with Shift held over selected rows", 1, Qt::ShiftModifier, Selected::Rows},
        {"over selected rows", 2, Qt::NoModifier, Selected::Rows},
        {"with everything selected", 2, Qt::NoModifier, Selected::All},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TVNTResultGrid grid;
        grid.resize(500, 300);
        TResultModel &m = *grid.Model();
        m.AddHeader(3, "n");
        m.AddHeader(1, "t");
        const std::vector<std::pair<std::string, std::string>> rows = {
            {"30", "c"}, {"10", "e"}, {"50", "a"}, {"20", "d"}, {"40", "b"}};
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            addRow(m, 5 - i, {{rows[i].first, false}, {rows[i].second, false}});
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.setCurrentIndex(m.index(1, 1));
        if (c.selected == Selected::Rows)
            grid.selectionModel()->select(QItemSelection(m.index(1, 1), m.index(2, 2)), QItemSelectionModel::Select);
        if (c.selected == Selected::All)
            grid.selectAll();
        auto selectedCells = [&] {
            std::set<std::pair<int, int>> cells; // row number, column
            for (const QModelIndex &i : grid.selectionModel()->selectedIndexes())
                cells.emplace(m.NumberAt(i.row() + 1), i.column());
            return cells;
        };
        const std::set<std::pair<int, int>> selectedBefore = selectedCells();
        const int focused = m.NumberAt(grid.currentIndex().row() + 1);

        QHeaderView *header = grid.horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, c.modifiers,
                          QPoint(header->sectionViewportPosition(c.section) + header->sectionSize(c.section) / 2,
                                 header->height() / 2));
        EXPECT_EQ(grid.selectionModel()->isColumnSelected(c.section), c.selected == Selected::All);
        EXPECT_EQ(selectedCells(), selectedBefore);
        EXPECT_EQ(m.NumberAt(grid.currentIndex().row() + 1), focused);
        EXPECT_EQ(grid.currentIndex().column(), 1);
        // Sorted ascending by the column clicked.
        std::vector<int> values;
        for (const std::string &v : column(m, c.section))
            values.push_back(c.section == 2 ? v[0] : std::stoi(v));
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    }
}

// A header click sorts the focused row elsewhere: the view follows it there,
// without a cursor key, and the columns stay where they were.
TEST(ResultGrid, TheFocusedRowStaysInViewThroughASort)
{
    constexpr int kRows = 2000;
    struct Case {
        const char *what;
        bool fromTheEnd; // Ctrl+End first, the row clicked near the bottom of the view
    };
    const Case cases[] = {{"a row near the end sorted to the top", true},
                          {"a row near the top sorted to the end", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TVNTResultGrid grid;
        grid.resize(400, 300);
        TResultModel &m = *grid.Model();
        m.AddHeader(3, "n");
        m.AddHeader(1, "t");
        // Arriving in falling order: an ascending sort turns the rows round.
        for (int i = 0; i < kRows; ++i)
            addRow(m, i + 1, {{std::to_string(kRows - i), false}, {std::string(60, 'x'), false}});
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus();
        if (c.fromTheEnd)
            QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
        QApplication::processEvents();
        const int y = c.fromTheEnd ? grid.viewport()->height() - grid.verticalHeader()->defaultSectionSize()
                                   : grid.verticalHeader()->defaultSectionSize() / 2;
        const QModelIndex clicked = grid.indexAt(QPoint(grid.columnViewportPosition(1) + 5, y));
        ASSERT_TRUE(clicked.isValid());
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(clicked).center());
        ASSERT_EQ(grid.currentIndex().row(), clicked.row());
        const int number = m.NumberAt(clicked.row() + 1);
        const int left = grid.horizontalScrollBar()->value();

        QHeaderView *header = grid.horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        ASSERT_EQ(m.NumberAt(grid.currentIndex().row() + 1), number);
        ASSERT_GT(std::abs(grid.currentIndex().row() - clicked.row()), kRows / 2) << "the sort moved it far";
        const QRect at = grid.visualRect(grid.currentIndex());
        EXPECT_TRUE(grid.viewport()->rect().contains(at)) << at.y() << " in a view of " << grid.viewport()->height();
        EXPECT_EQ(grid.horizontalScrollBar()->value(), left);
    }
}

// A row that exists only in the grid is known by its flag wherever it goes
// (a batch's placeholder, an added row, a sort, a write-back); a caption that
// merely starts with "*" makes no row new.
TEST(ResultGrid, ANewRowIsKnownByItsFlagNotByItsCaption)
{
    TVNTResultGrid grid;
    TResultModel &m = *grid.Model();
    m.AddHeader(0, "v");
    addRow(m, 1, {{"b", false}});
    TRowBatch placeholder;
    placeholder.BeginRow(2);
    placeholder.AddCell({}, false);
    placeholder.SetCaption("*2");
    placeholder.MarkNew();
    m.AddRows(std::move(placeholder));
    TRowData added(3, 1);
    added.AddField(0, true, "");
    added.SetNew(true);
    m.AddRow(added);
    m.SetCells(0, 1, "*1"); // a typed caption

    EXPECT_EQ(column(m, 0), (std::vector<std::string>{"*1", "*2", "*3"}));
    auto isNew = [&] {
        std::vector<bool> out;
        for (int p = 1; p <= m.rowCount(); ++p)
            out.push_back(m.IsNewRow(p) && m.RowData(p)->IsNew());
        return out;
    };
    EXPECT_EQ(isNew(), (std::vector<bool>{false, true, true}));
    EXPECT_FALSE(m.RowModified(2)); // flagged when read, not changed

    // The flag follows its row through a sort and into the edit's report.
    m.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(column(m, 0), (std::vector<std::string>{"*3", "*2", "*1"}));
    EXPECT_EQ(isNew(), (std::vector<bool>{true, true, false}));
    std::vector<bool> reported;
    grid.OnDataChange = [&](const TRowData &, const TRowData &now) { reported.push_back(now.IsNew()); };
    grid.setCurrentIndex(m.index(0, 1));
    EXPECT_TRUE(m.setData(m.index(0, 1), QString("typed")));
    grid.setCurrentIndex(m.index(2, 1));
    EXPECT_TRUE(m.setData(m.index(2, 1), QString("changed")));
    grid.setCurrentIndex(m.index(1, 1));
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));

    // Written: put back without the flag, the row is an ordinary one with its number.
    auto written = m.RowData(1);
    written->SetNew(false);
    m.PutRow(1, *written);
    EXPECT_EQ(m.GetCells(0, 1), "3");
    EXPECT_EQ(isNew(), (std::vector<bool>{false, true, false}));
    // Taken out of the display, a new row leaves no flag to a later one.
    m.removeRows(1, 1);
    TRowData next(m.MaxNumber() + 1, 1);
    next.AddField(0, false, "x");
    m.AddRow(next);
    EXPECT_EQ(isNew(), (std::vector<bool>{false, false, false}));
    m.Clear();
    m.AddHeader(0, "v");
    addRow(m, 1, {{"c", false}});
    EXPECT_EQ(isNew(), (std::vector<bool>{false}));
}

TEST(ResultGrid, CopyCutAndPasteWorkOnTheFocusedColumnOfSelectedRows)
{
    TVNTResultGrid grid;
    TResultModel &m = *grid.Model();
    m.AddHeader(0, "a");
    m.AddHeader(0, "b");
    for (int i = 0; i < 4; ++i)
        addRow(m, i, {{"a" + std::to_string(i), false}, {"b" + std::to_string(i), false}});
    grid.setCurrentIndex(m.index(0, 2));
    grid.selectionModel()->select(QItemSelection(m.index(0, 2), m.index(1, 2)), QItemSelectionModel::Select);
    grid.CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "b0\r\nb1\r\n");

    // Four lines onto two selected rows: the two rows and the one after them.
    QApplication::clipboard()->setText("p\r\nq\r\nr\r\ns");
    grid.PasteFromClipboard();
    EXPECT_EQ(column(m, 2), (std::vector<std::string>{"p", "q", "r", "b3"}));

    grid.CutToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "p\r\nq\r\n");
    EXPECT_EQ(column(m, 2), (std::vector<std::string>{"", "", "r", "b3"}));
    EXPECT_TRUE(m.RowModified(1));

    // One row: the whole text becomes the cell.
    grid.clearSelection();
    grid.setCurrentIndex(m.index(3, 1));
    QApplication::clipboard()->setText("one\ntwo");
    grid.PasteFromClipboard();
    EXPECT_EQ(m.GetCells(1, 4), "one\ntwo");
    grid.SetReadOnly(true);
    QApplication::clipboard()->setText("blocked");
    grid.PasteFromClipboard();
    EXPECT_EQ(m.GetCells(1, 4), "one\ntwo");
}

// What the grid repaints while rows stream in: rows that land in the visible part
// are painted, rows that arrive below a full view leave the cells on screen alone
// (only the scroll range grows), and an edit is shown.
namespace {

class TPaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void appendRows(TResultModel &m, int first, int count)
{
    TRowBatch b;
    for (int r = first; r < first + count; ++r) {
        b.BeginRow(r);
        b.AddCell("row " + std::to_string(r), false);
        b.AddCell(std::to_string(r * 7), r % 3 == 0);
    }
    m.AddRows(std::move(b));
}

// Lets the grid run its delayed layout and paint what it marked.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(20);
    }
}

} // namespace

TEST(ResultGridPaint, RowsBelowAFullViewRepaintNoCellsWhileVisibleRowsAndEditsShow)
{
    TVNTResultGrid grid;
    grid.resize(400, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    TResultModel &m = *grid.Model();
    m.AddHeader(1, "name");
    m.AddHeader(1, "value");
    TPaintCounter counter;
    grid.viewport()->installEventFilter(&counter);
    settle();

    // Rows into the empty part of the view are painted.
    counter.paints = 0;
    appendRows(m, 1, 3);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 10000);
    settle();
    EXPECT_EQ(grid.rowAt(grid.visualRect(m.index(2, 1)).center().y()), 2);

    // Rows that fill the view from its empty part: painted too.
    counter.paints = 0;
    appendRows(m, 4, 100);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 10000);
    settle();
    ASSERT_GE(grid.rowAt(grid.viewport()->height() - 1), 0) << "the view is full";

    // Rows below a full view: the scroll range grows, the cells are not repainted.
    const int maxBefore = grid.verticalScrollBar()->maximum();
    counter.paints = 0;
    for (int i = 0; i < 5; ++i) {
        appendRows(m, 104 + i * 1000, 1000);
        settle();
    }
    QTRY_VERIFY_WITH_TIMEOUT(grid.verticalScrollBar()->maximum() >= maxBefore + 5000, 10000);
    settle();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(m.rowCount(), 5103);

    // An edit of a shown cell while rows keep coming is painted.
    counter.paints = 0;
    m.SetCells(1, 1, "changed");
    appendRows(m, 6000, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 10000);
    EXPECT_EQ(m.GetCells(1, 1), "changed");

    grid.grab().save(QStringLiteral(VNT_BINARY_DIR "/resultgrid_streaming.png"));
}

// Rows arriving after a row was taken out of the display, and after a sort, show
// their own values behind the rows already shown.
TEST(ResultModelOrder, RowsArrivingAfterADeletionOrASortKeepTheirOwnValues)
{
    TVNTResultGrid grid;
    TResultModel &m = *grid.Model();
    m.AddHeader(1, "name");
    m.AddHeader(1, "value");
    appendRows(m, 1, 3);
    ASSERT_TRUE(m.removeRows(1, 1));
    appendRows(m, 4, 2);
    auto shown = [&] {
        std::vector<std::string> names;
        for (int p = 1; p <= m.rowCount(); ++p)
            names.push_back(m.GetCells(1, p));
        return names;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"row 1", "row 3", "row 4", "row 5"}));
    EXPECT_EQ(m.GetCells(2, 4), "35");

    m.sort(1, Qt::DescendingOrder);
    appendRows(m, 6, 1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"row 5", "row 4", "row 3", "row 1", "row 6"}));
    EXPECT_EQ(m.PositionOfNumber(6), 5);
    EXPECT_EQ(m.PositionOfNumber(2), 0);
}
