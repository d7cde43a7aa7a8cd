// The result feed between a producing thread and the GUI thread's model: rows
// posted while the feed's flush timer runs wake no one and are handed over by
// that flush, so every row reaches the model in order without the frame's own
// flush, whether it came in a burst or with pauses around the timer's end.
#include "workbench/VNTResultFeed.h"
#include "workbench/VNTResultModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace vnt;

namespace {

TRowBatch batchOf(int first, int rows)
{
    TRowBatch b;
    for (int r = first; r < first + rows; ++r) {
        b.BeginRow(r);
        b.AddCell("row " + std::to_string(r), false);
        b.AddCell("", r % 4 == 0);
    }
    b.Seal();
    return b;
}

// Runs the GUI thread's events until the model holds `rows` rows or 10 s passed.
bool waitForRows(const TResultModel &m, int rows)
{
    QElapsedTimer t;
    t.start();
    while (m.rowCount() < rows && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return m.rowCount() == rows;
}

} // namespace

TEST(ResultFeed, RowsFromAnotherThreadReachTheModelWithoutTheFramesFlush)
{
    struct Case {
        const char *name;
        int batches;
        std::chrono::microseconds pause; // after each batch
    };
    for (const Case &c : {Case{"burst", 300, std::chrono::microseconds(0)},
                          Case{"paced around the timer", 40, std::chrono::microseconds(7000)}}) {
        SCOPED_TRACE(c.name);
        TResultModel model;
        TResultFeed feed;
        feed.SetModel(1, &model);
        constexpr int kRows = 10;
        std::thread producer([&] {
            feed.PostHeader(0, "text", 1);
            feed.PostHeader(0, "nullable", 1);
            for (int b = 0; b < c.batches; ++b) {
                feed.PostRows(batchOf(b * kRows + 1, kRows), 1);
                if (c.pause.count() > 0)
                    std::this_thread::sleep_for(c.pause);
            }
        });
        const bool all = waitForRows(model, c.batches * kRows);
        producer.join();
        ASSERT_TRUE(all || waitForRows(model, c.batches * kRows)) << model.rowCount();
        ASSERT_EQ(model.HeaderCount(), 2);
        for (int p = 1; p <= model.rowCount(); ++p) {
            bool isNull = false;
            ASSERT_EQ(model.Value(p, 0), "row " + std::to_string(p));
            model.Value(p, 1, &isNull);
            ASSERT_EQ(isNull, p % 4 == 0) << p;
        }
    }
}
