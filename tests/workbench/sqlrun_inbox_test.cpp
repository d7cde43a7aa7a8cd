// The hand-over of a SQL thread's records to the GUI thread: every record is read
// once and in order, whether the GUI thread reads while the worker adds, or a
// handler reads on inside the call that runs it; a record that asks for a call gets
// one unless a call still to come will read it.
#include "workbench/VNTSqlRunRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vnt;

namespace {

TSqlRunRecord numbered(int n)
{
    TSqlRunRecord r;
    r.Gen = n;
    r.What = TSqlMessageRecord{"message " + std::to_string(n)};
    return r;
}

} // namespace

TEST(SqlRunInbox, RecordsOfAWorkerArriveOnceAndInOrderThroughTheCallsTheyAsk)
{
    constexpr int kRecords = 50000;
    TSqlRunInbox inbox;
    // The calls the worker asked for, as the GUI thread's queue would hold them.
    std::atomic<int> asked{0};
    std::thread worker([&] {
        for (int i = 1; i <= kRecords; ++i) {
            // Most records wait for the next that wakes; the last one wakes.
            const bool wake = i % 97 == 0 || i == kRecords;
            if (inbox.Put(numbered(i), wake))
                asked.fetch_add(1);
        }
    });
    int expected = 1, served = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (expected <= kRecords && std::chrono::steady_clock::now() < deadline) {
        if (asked.load() == served) {
            std::this_thread::yield();
            continue;
        }
        ++served;
        // One call reads what has arrived, as the frame's call does.
        while (std::optional<TSqlRunRecord> r = inbox.Next()) {
            ASSERT_EQ(r->Gen, expected);
            ++expected;
        }
    }
    worker.join();
    EXPECT_EQ(expected, kRecords + 1) << "a record was never read: no call was asked for it";
    EXPECT_TRUE(inbox.Empty());
    // A call asked for while the one before still read may find its record read
    // already: it comes all the same, and reads nothing twice.
    for (; served < asked.load(); ++served)
        EXPECT_FALSE(inbox.Next().has_value());
}

TEST(SqlRunInbox, AHandlerReadingInsideItsCallKeepsTheOrder)
{
    TSqlRunInbox inbox;
    for (int i = 1; i <= 3; ++i)
        inbox.Put(numbered(i));
    // The outer call reads the first; its handler reads on in an event loop of its own
    // while the worker adds more; the outer call then goes on after those.
    EXPECT_EQ(inbox.Next()->Gen, 1);
    EXPECT_EQ(inbox.Next()->Gen, 2);
    inbox.Put(numbered(4));
    EXPECT_FALSE(inbox.Empty());
    EXPECT_EQ(inbox.Next()->Gen, 3);
    EXPECT_EQ(inbox.Next()->Gen, 4);
    EXPECT_FALSE(inbox.Next().has_value());
    EXPECT_TRUE(inbox.Empty());
}

TEST(SqlRunInbox, QuietRecordsAskForACallOnlyWhenManyWait)
{
    TSqlRunInbox inbox;
    int asks = 0;
    for (std::size_t i = 1; i < TSqlRunInbox::MaxWaiting; ++i)
        asks += inbox.Put(numbered(int(i)), false);
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(inbox.Put(numbered(int(TSqlRunInbox::MaxWaiting)), false)) << "so many waiting records ask for a call";
    EXPECT_FALSE(inbox.Put(numbered(0), true)) << "a call is already to come";
    while (inbox.Next()) {
    }
    EXPECT_TRUE(inbox.Put(numbered(1), true)) << "everything was read: the next record asks again";
}
