// Row batches keep their texts in blocks shared by the batches of one thread:
// batches filled in turns, rows larger than a block and a producer thread whose
// batches outlive it must all read back what was put in.
#include "workbench/VNTResultStore.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
