// Row batches keep their texts in blocks shared by the batches of one thread:
// batches filled in turns, rows larger than a block and a producer thread whose
// batches outlive it must all read back what was put in. A row's cell offsets
// take as few bytes as its length allows and its flags are kept only where a
// cell has one: NULL against empty, lengths around each offset width, multi-byte
// texts, rows of many or differing cell counts, numbers out of order and cells
// added to a row written whole must read back as added, and so must an edit.
#include "workbench/VNTResultStore.h"
#include "workbench/VNTRowData.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vnt;

namespace {

std::string text(int row, int col, std::size_t width) { return std::string(width, static_cast<char>('a' + (row * 3 + col) % 26)); }

void expectRows(const TResultStore &s, int rows, int cols, std::size_t width)
{
    ASSERT_EQ(s.RowCount(), rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            bool null = true;
            ASSERT_EQ(s.Cell(r, c, &null), text(r, c, width)) << r << "/" << c;
            ASSERT_EQ(null, c == 1);
        }
}

TEST(ResultStore, BatchesFilledInTurnsKeepTheirRows)
{
    struct Case {
        const char *name;
        int rows;
        std::size_t width;
    };
    // Small cells, cells that outgrow the first blocks, one cell larger than any block.
    for (const Case &c : {Case{"small", 3000, 7}, Case{"wide", 400, 40000}, Case{"huge", 2, std::size_t{5} << 20}}) {
        SCOPED_TRACE(c.name);
        TRowBatch a, b;
        for (int r = 0; r < c.rows; ++r)
            for (TRowBatch *batch : {&a, &b}) {
                batch->BeginRow(r + 1);
                for (int col = 0; col < 3; ++col)
                    batch->AddCell(text(r, col, c.width), col == 1);
            }
        TResultStore first, second;
        first.Append(std::move(a));
        second.Append(std::move(b));
        expectRows(first, c.rows, 3, c.width);
        expectRows(second, c.rows, 3, c.width);
        EXPECT_GE(first.MemoryBytes(), static_cast<std::size_t>(c.rows) * 3 * c.width);
    }
}

// The producer seals each batch before handing it over; its lists move into the
// text blocks and the thread's next batch reuses their memory. A batch sealed
// while another one of the thread has a row half filled, and batches sealed one
// after another in one thread, must still read back what was put in.
TEST(ResultStore, SealedBatchesKeepTheirRowsWhileTheThreadFillsMore)
{
    for (const std::size_t width : {std::size_t{5}, std::size_t{3000}}) {
        SCOPED_TRACE(width);
        TResultStore store, other;
        TRowBatch pending;
        int number = 0;
        for (int b = 0; b < 6; ++b) {
            TRowBatch batch;
            for (int r = 0; r < 300; ++r) {
                batch.BeginRow(++number);
                for (int col = 0; col < 3; ++col)
                    batch.AddCell(text(number - 1, col, width), col == 1);
            }
            // Another batch of the thread stops in the middle of a row here.
            pending.BeginRow(b + 1);
            pending.AddCell(text(b, 0, width), false);
            batch.Seal();
            EXPECT_EQ(batch.RowCount(), 300);
            pending.AddCell(text(b, 1, width), true);
            pending.AddCell(text(b, 2, width), false);
            store.Append(std::move(batch));
        }
        pending.Seal();
        other.Append(std::move(pending));
        expectRows(store, number, 3, width);
        expectRows(other, 6, 3, width);
        EXPECT_EQ(store.Number(number - 1), number);
        EXPECT_GE(store.MemoryBytes(), static_cast<std::size_t>(number) * 3 * width);
    }
}

struct TCell {
    std::string text;
    bool null = false;
    bool modified = false;
};
struct TRow {
    int number;
    std::vector<TCell> cells;
};

// How a producer hands a row's cells to the batch (a row object goes in by AddRow).
enum class TFill { WholeRow, OneByOne, FromRowData, WholeRowThenOne };

void fill(TRowBatch &b, const TRow &row, TFill how)
{
    if (how == TFill::FromRowData) {
        TRowData data(row.number);
        for (int i = 0; i < static_cast<int>(row.cells.size()); ++i) {
            const TCell &cell = row.cells[static_cast<std::size_t>(i)];
            TFieldData &f = data.AddField(i, cell.null, cell.text);
            f.SetState(static_cast<std::uint8_t>((cell.null ? fsNull : 0) | (cell.modified ? fsModified : 0)));
        }
        b.AddRow(data);
        return;
    }
    b.BeginRow(row.number);
    const int n = static_cast<int>(row.cells.size());
    if (how == TFill::OneByOne || (how == TFill::WholeRowThenOne && n < 2)) {
        for (const TCell &c : row.cells)
            b.AddCell(c.text, c.null, c.modified);
        return;
    }
    // Whole rows carry no modified marks from a producer.
    const int whole = how == TFill::WholeRowThenOne ? n - 1 : n;
    std::vector<std::string_view> texts;
    std::vector<std::uint8_t> nulls;
    for (int c = 0; c < whole; ++c) {
        texts.push_back(row.cells[static_cast<std::size_t>(c)].text);
        nulls.push_back(row.cells[static_cast<std::size_t>(c)].null ? 1 : 0);
    }
    b.AddCells(texts.data(), nulls.data(), whole);
    for (int c = whole; c < n; ++c) {
        const TCell &cell = row.cells[static_cast<std::size_t>(c)];
        b.AddCell(cell.text, cell.null, cell.modified);
    }
}

void expectRow(const TResultStore &s, int r, const TRow &want, bool withModified)
{
    ASSERT_EQ(s.CellCount(r), static_cast<int>(want.cells.size())) << "row " << r;
    EXPECT_EQ(s.Number(r), want.number) << "row " << r;
    for (int c = 0; c < static_cast<int>(want.cells.size()); ++c) {
        const TCell &w = want.cells[static_cast<std::size_t>(c)];
        bool null = !w.null, modified = !w.modified;
        ASSERT_EQ(s.Cell(r, c, &null, &modified), w.text) << "row " << r << " cell " << c;
        EXPECT_EQ(null, w.null) << "row " << r << " cell " << c;
        EXPECT_EQ(modified, withModified && w.modified) << "row " << r << " cell " << c;
    }
    bool null = true;
    EXPECT_EQ(s.Cell(r, static_cast<int>(want.cells.size()), &null), "");
    EXPECT_FALSE(null);
}

TRow textRow(int number, std::vector<std::size_t> lengths, int nullAt = -1)
{
    TRow r{number, {}};
    for (std::size_t i = 0; i < lengths.size(); ++i)
        r.cells.push_back({std::string(lengths[i], static_cast<char>('a' + i % 26)), static_cast<int>(i) == nullAt});
    return r;
}

TEST(ResultStore, CellsReadBackAsAddedWhateverTheRowsShape)
{
    std::vector<TCell> many;
    for (int c = 0; c < 300; ++c)
        many.push_back({c % 7 == 0 ? std::string() : std::to_string(c * 31), c % 5 == 0, c % 11 == 0});
    struct Case {
        const char *name;
        std::vector<TRow> rows;
    };
    const std::vector<Case> cases = {
        {"NULL against empty",
         {{1, {{"", true}, {"", false}, {"x", false}, {"", true, true}}},
          {2, {{"", false}, {"", false}, {"", false}, {"", false}}},
          {3, {{"", true}, {"", true}, {"", true}, {"", true}}}}},
        {"lengths around each offset width",
         {textRow(1, {255}), textRow(2, {200, 56}, 1), textRow(3, {65535}), textRow(4, {60000, 5536}, 0),
          textRow(5, {0, 70000, 3}, 2), textRow(6, {1}), textRow(7, {256})}},
        {"multi-byte texts",
         {{1, {{"Grüße", false}, {"日本語のテキスト", false}, {"\xF0\x9F\x98\x80 ok", false}}},
          {2, {{"ä", false}, {std::string(300, 'x') + "é", true, true}, {"", true}}}}},
        {"many cells and differing counts",
         {{1, many}, {2, {{"a", false}, {"b", true}}}, {3, {}}, {4, many}, {5, {{"z", false, true}}}}},
        {"numbers out of order",
         {textRow(5, {3, 4}), textRow(6, {1, 1}), textRow(9, {2, 2}), textRow(2, {0, 7}), textRow(3, {1, 1})}},
    };
    for (const Case &c : cases)
        for (const TFill how : {TFill::WholeRow, TFill::OneByOne, TFill::FromRowData, TFill::WholeRowThenOne}) {
            SCOPED_TRACE(std::string(c.name) + " / fill " + std::to_string(static_cast<int>(how)));
            TRowBatch b;
            for (const TRow &row : c.rows)
                fill(b, row, how);
            TResultStore s;
            s.Append(std::move(b));
            ASSERT_EQ(s.RowCount(), static_cast<int>(c.rows.size()));
            // A producer's whole rows carry no modified marks; the other ways do.
            const bool marks = how != TFill::WholeRow;
            for (int r = 0; r < s.RowCount(); ++r) {
                TRow want = c.rows[static_cast<std::size_t>(r)];
                if (how == TFill::WholeRowThenOne)
                    for (std::size_t i = 0; i + 1 < want.cells.size(); ++i)
                        want.cells[i].modified = false;
                expectRow(s, r, want, marks);
            }
            // An edit after the store is built: the row shows it, its neighbours keep theirs.
            const int last = s.RowCount() - 1;
            if (s.CellCount(last) > 0) {
                s.SetCell(last, 0, "neu ü", false, true);
                bool null = true, modified = false;
                EXPECT_EQ(s.Cell(last, 0, &null, &modified), "neu ü");
                EXPECT_FALSE(null);
                EXPECT_TRUE(modified);
                EXPECT_TRUE(s.RowModified(last));
                if (last > 0) {
                    TRow want = c.rows[static_cast<std::size_t>(last - 1)];
                    if (how == TFill::WholeRowThenOne)
                        for (std::size_t i = 0; i + 1 < want.cells.size(); ++i)
                            want.cells[i].modified = false;
                    expectRow(s, last - 1, want, marks);
                }
            }
        }
}

// A row begun in one batch while another batch of the thread writes, then given
// its cells, and a row given more cells after it was added whole while another
// batch wrote behind it.
TEST(ResultStore, RowsFilledWhileAnotherBatchWritesKeepTheirCells)
{
    TRowBatch a, b;
    a.BeginRow(1);
    b.BeginRow(1);
    b.AddCell("other", false);
    a.AddCell("mine", false);
    a.AddCell("", true);
    const std::string_view whole[] = {"abc", ""};
    const std::uint8_t nulls[] = {0, 1};
    a.BeginRow(2);
    a.AddCells(whole, nulls, 2);
    b.BeginRow(2);
    b.AddCell(std::string(3000, 'q'), false);
    a.AddCell("f", false, true);
    b.Seal();
    a.Seal();
    TResultStore first, second;
    first.Append(std::move(a));
    second.Append(std::move(b));
    expectRow(first, 0, {1, {{"mine", false}, {"", true}}}, true);
    expectRow(first, 1, {2, {{"abc", false}, {"", true}, {"f", false, true}}}, true);
    expectRow(second, 0, {1, {{"other", false}}}, true);
    expectRow(second, 1, {2, {{std::string(3000, 'q'), false}}}, true);
}

// A long value the producer read into a string of its own moves into the batch:
// the string's buffer is the cell's text, the other cells and the flags read back
// as added, also where the row is given more cells afterwards; a text that does
// not lie in its string (or an empty one) is copied as before.
TEST(ResultStore, LongValuesMoveIntoTheBatchWithoutACopy)
{
    TRowBatch b;
    std::vector<std::string> own(3);
    own[1] = std::string(3u << 20, 'v');
    own[1][7] = '\xc3';
    own[1][8] = '\xa4'; // one character of two bytes
    const char *buffer = own[1].data();
    const std::string copy = own[1];
    const std::string elsewhere = "not in own[2]";
    own[2] = "other text of the same length";
    std::string_view texts[] = {"a", own[1], elsewhere};
    const std::uint8_t nulls[] = {0, 0, 0};
    b.BeginRow(1);
    b.AddCells(texts, nulls, 3, own.data());
    EXPECT_TRUE(own[1].empty());
    EXPECT_FALSE(own[2].empty());
    EXPECT_EQ(b.Cell(0, 1).data(), buffer);
    // Cells added to the row later, and a row without a moved cell after it.
    b.AddCell("late", false, true);
    const std::string_view plain[] = {"x", "", "z"};
    const std::uint8_t plainNulls[] = {0, 1, 0};
    b.BeginRow(2);
    b.AddCells(plain, plainNulls, 3, own.data());
    // Moved into a row given its cells one call after another.
    std::vector<std::string> more(1, std::string(2u << 20, 'w'));
    const std::string_view second[] = {more[0]};
    const std::uint8_t notNull[] = {0};
    b.BeginRow(3);
    b.AddCell("", true);
    b.AddCells(second, notNull, 1, more.data());
    b.Seal();
    EXPECT_GE(b.MemoryBytes(), copy.size() + (2u << 20));
    ASSERT_GE(b.MaxLength.size(), 3u);
    EXPECT_EQ(b.MaxLength[1], static_cast<int>(copy.size()) - 1);
    TResultStore s;
    s.Append(std::move(b));
    expectRow(s, 0, {1, {{"a", false}, {copy, false}, {elsewhere, false}, {"late", false, true}}}, true);
    EXPECT_EQ(s.Cell(0, 1).data(), buffer);
    expectRow(s, 1, {2, {{"x", false}, {"", true}, {"z", false}}}, true);
    expectRow(s, 2, {3, {{"", true}, {std::string(2u << 20, 'w'), false}}}, true);
}

TEST(ResultStore, RowsOutliveTheThreadThatMadeThem)
{
    TResultStore s;
    std::thread producer([&] {
        TRowBatch batch;
        for (int r = 0; r < 500; ++r) {
            batch.BeginRow(r + 1);
            for (int col = 0; col < 3; ++col)
                batch.AddCell(text(r, col, 11), col == 1);
        }
        batch.Seal();
        s.Append(std::move(batch));
    });
    producer.join();
    expectRows(s, 500, 3, 11);
}

} // namespace
