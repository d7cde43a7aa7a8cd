// The hand-over of a table block between its worker and its helpers, driven
// without a server: which statement each session gets, and that a session ends
// its transaction before it waits for another session of the block (whose
// statements may wait for that transaction's locks), but not before it waits
// for the script.
#include "engines/mysql/backup/VNTMySqlRestoreLoad.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vnt::myrestore;

namespace block_handover_test {

using TStep = TBlockHandOver::TStep;

// A block of the statements `kinds` ('r': rows, 's': a setting, 'c': the
// COMMIT), each at the offset of its place in the list and `size` bytes long.
std::shared_ptr<TBlockFeed> blockOf(const std::string &kinds, bool shared, bool closed = true, size_t size = 1)
{
    auto b = std::make_shared<TBlockFeed>();
    for (size_t i = 0; i < kinds.size(); ++i)
        b->statements.push_back(
            {i, size, {kinds[i] == 'r' ? size_t(10) : size_t(0), kinds[i] == 'r' ? size_t(1) : 0}});
    b->shared = shared;
    b->closed = closed;
    return b;
}

// A session's side: what settle was asked, in the order of all sessions.
struct TSide {
    std::mutex &logLock;
    std::vector<std::string> &log;
    std::string name;
    std::atomic<int> commits{0}, flushes{0};
    TBlockHandOver::TSettle Settle()
    {
        return [this](bool endTransaction) {
            std::lock_guard l(logLock);
            log.push_back(name + (endTransaction ? " commits" : " sends"));
            ++(endTransaction ? commits : flushes);
            return 0;
        };
    }
};

// Waits (at most ten seconds) until `done` says so.
template <class Done>
bool waitFor(const Done &done)
{
    for (int i = 0; i < 1000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

} // namespace block_handover_test
using namespace ::block_handover_test;

// One session at a time: the statements each gets, and where it ends.
TEST(MySqlBlockHandOver, EachSessionGetsItsStatementsAndEndsWhereTheBlockSays)
{
    std::mutex lock, logLock;
    std::condition_variable cv;
    std::vector<std::string> log;
    const auto never = [] { return false; };
    struct Case {
        const char *what;
        std::string kinds;
        bool shared, helper, cut;
        std::vector<uint64_t> taken; // offsets, in order
        TStep last;
        bool looked; // the worker got the first statement other than rows to look at
    };
    const Case cases[] = {
        {"a block alone: every statement in order", "rrscr", false, false, false, {0, 1, 2, 3, 4}, TStep::End, false},
        {"a shared block's worker looks at what is not rows", "rrsr", true, false, false, {0, 1, 2}, TStep::Statement,
         true},
        {"a helper takes the rows at the front", "rr", true, true, false, {0, 1}, TStep::End, false},
        {"a cut block", "rr", false, false, true, {0, 1}, TStep::Cut, false},
        {"a helper of a cut block", "rr", true, true, true, {0, 1}, TStep::End, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto block = blockOf(c.kinds, c.shared);
        block->cut = c.cut;
        TBlockHandOver handOver(lock, cv, block, c.helper, never);
        if (c.helper) {
            ASSERT_TRUE(handOver.Join());
        }
        TSide side{logLock, log, "session"};
        std::vector<uint64_t> taken;
        TStep step;
        bool look = false;
        for (;;) {
            TBlockPlace place;
            std::vector<std::string> settings;
            int rc = 0;
            step = handOver.Next(place, look, settings, side.Settle(), rc);
            if (step != TStep::Statement)
                break;
            taken.push_back(place.offset);
            if (look)
                break;
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(step, c.last);
        EXPECT_EQ(look, c.looked);
        EXPECT_EQ(side.commits.load(), 0) << "no session waited for another";
    }
    // Help asked after the worker's barrier is not taken.
    auto block = blockOf("rrc", true);
    block->barrier = true;
    block->asked = 1;
    TBlockHandOver late(lock, cv, block, true, never);
    EXPECT_FALSE(late.Join());
    EXPECT_EQ(block->asked, 0);
    // A load that stops ends every session at its next statement.
    TBlockHandOver stopped(lock, cv, blockOf("rr", false), false, [] { return true; });
    TBlockPlace place;
    std::vector<std::string> settings;
    bool look = false;
    int rc = 0;
    TSide side{logLock, log, "stopped"};
    EXPECT_EQ(stopped.Next(place, look, settings, side.Settle(), rc), TStep::Stop);
}

// The lock order of a shared block: a helper that waits for the worker's
// statement at the front, and the worker that waits for its helpers to end,
// each end their transaction before they wait. A worker that waits for the
// script keeps its transaction (in place, its block is one transaction).
TEST(MySqlBlockHandOver, NoSessionWaitsForAnotherWithItsTransactionOpen)
{
    std::mutex lock, logLock;
    std::condition_variable cv;
    std::vector<std::string> log;
    // A failed assertion stops the load, so that no session of the test waits
    // for good; the sessions' threads end before the hand-overs go.
    std::atomic<bool> stop{false};
    const auto stopping = [&] { return stop.load(); };
    auto block = blockOf("rrsrc", true), growing = blockOf("r", false, false);
    TBlockHandOver worker(lock, cv, block, false, stopping), helper(lock, cv, block, true, stopping);
    TBlockHandOver alone(lock, cv, growing, false, stopping);
    std::future<std::pair<uint64_t, std::vector<std::string>>> helperNext;
    std::future<bool> ended;
    std::future<TStep> next;
    struct TStopAtEnd {
        std::atomic<bool> &stop;
        std::mutex &lock;
        std::condition_variable &cv;
        ~TStopAtEnd()
        {
            stop = true;
            { std::lock_guard l(lock); }
            cv.notify_all();
        }
    } stopAtEnd{stop, lock, cv};
    TSide w{logLock, log, "worker"}, h{logLock, log, "helper"};
    ASSERT_TRUE(helper.Join());
    TBlockPlace place;
    std::vector<std::string> settings;
    bool look = false;
    int rc = 0;
    ASSERT_EQ(helper.Next(place, look, settings, h.Settle(), rc), TStep::Statement);
    EXPECT_EQ(place.offset, 0u);
    ASSERT_EQ(worker.Next(place, look, settings, w.Settle(), rc), TStep::Statement);
    EXPECT_EQ(place.offset, 1u);
    EXPECT_FALSE(look);
    // The setting at the front: the worker looks at it, the helper waits.
    ASSERT_EQ(worker.Next(place, look, settings, w.Settle(), rc), TStep::Statement);
    ASSERT_TRUE(look);
    EXPECT_EQ(place.offset, 2u);
    helperNext = std::async(std::launch::async, [&] {
        TBlockPlace p;
        std::vector<std::string> s;
        bool l = false;
        int r = 0;
        const TStep step = helper.Next(p, l, s, h.Settle(), r);
        return std::make_pair(step == TStep::Statement ? p.offset : 99, s);
    });
    ASSERT_TRUE(waitFor([&] { return h.commits.load() > 0; })) << "the helper waits with its transaction open";
    EXPECT_EQ(helperNext.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the helper passed the worker's statement";
    worker.Took("SET @@session.x=1", true);
    ASSERT_EQ(helperNext.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [offset, helperSettings] = helperNext.get();
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(helperSettings, std::vector<std::string>{"SET @@session.x=1"});
    // The COMMIT: the worker ends its helpers, and its own transaction before
    // it waits for them.
    ASSERT_EQ(worker.Next(place, look, settings, w.Settle(), rc), TStep::Statement);
    ASSERT_TRUE(look);
    EXPECT_EQ(place.offset, 4u);
    ended = std::async(std::launch::async, [&] {
        int r = 0;
        return worker.EndHelpers(w.Settle(), r);
    });
    ASSERT_TRUE(waitFor([&] { return w.commits.load() > 0; })) << "the worker waits with its transaction open";
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the worker did not wait for its helper";
    ASSERT_EQ(helper.Next(place, look, settings, h.Settle(), rc), TStep::End);
    EXPECT_TRUE(helper.MayCommit());
    helper.Leave();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(ended.get());
    EXPECT_TRUE(worker.HelpersEnded());
    {
        std::lock_guard l(logLock);
        EXPECT_EQ(log, (std::vector<std::string>{"helper commits", "worker commits"}));
    }

    // A worker alone waits for the script's next statement with its
    // transaction open: it sends its rows, commits nothing.
    TSide a{logLock, log, "alone"};
    ASSERT_EQ(alone.Next(place, look, settings, a.Settle(), rc), TStep::Statement);
    next = std::async(std::launch::async, [&] {
        TBlockPlace p;
        std::vector<std::string> s;
        bool l = false;
        int r = 0;
        return alone.Next(p, l, s, a.Settle(), r);
    });
    ASSERT_TRUE(waitFor([&] { return a.flushes.load() > 0; }));
    {
        std::lock_guard l(lock);
        growing->statements.push_back({1, 1, {10, 1}});
        growing->closed = true;
    }
    cv.notify_all();
    ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(next.get(), TStep::Statement);
    EXPECT_EQ(a.commits.load(), 0);
}

// A helper's stay ends however its load ends, and the worker that ends its
// helpers keeps the failure it already holds: a cut block's session that failed
// is not reported as loaded.
TEST(MySqlBlockHandOver, AHelperThatThrowsLeavesAndTheWorkersFailureStays)
{
    std::mutex lock, logLock;
    std::condition_variable cv;
    std::vector<std::string> log;
    std::atomic<bool> stop{false};
    const auto stopping = [&] { return stop.load(); };
    auto block = blockOf("rrc", true);
    block->asked = 1;
    TBlockHandOver worker(lock, cv, block, false, stopping), helper(lock, cv, block, true, stopping);
    TSide w{logLock, log, "worker"};
    std::promise<void> joined, thrown;
    auto helperLoad = std::async(std::launch::async, [&] {
        try {
            TBlockStay stay(helper, true, true);
            EXPECT_TRUE(stay.In());
            joined.set_value();
            thrown.get_future().wait();
            throw std::runtime_error("the helper's load failed");
        } catch (const std::runtime_error &) {
        }
    });
    joined.get_future().wait();
    auto ended = std::async(std::launch::async, [&] {
        int rc = 2013;
        const bool done = worker.EndHelpers(w.Settle(), rc);
        return std::make_pair(done, rc);
    });
    ASSERT_TRUE(waitFor([&] { return w.commits.load() > 0; }));
    thrown.set_value();
    const auto status = ended.wait_for(std::chrono::seconds(10));
    if (status != std::future_status::ready) {
        stop = true;
        { std::lock_guard l(lock); }
        cv.notify_all();
    }
    ASSERT_EQ(status, std::future_status::ready) << "the worker still waits for a helper that is gone";
    const auto [done, rc] = ended.get();
    EXPECT_TRUE(done);
    EXPECT_EQ(rc, 2013);
    helperLoad.get();
    std::lock_guard l(lock);
    EXPECT_EQ(block->helpers, 0);
    EXPECT_EQ(block->asked, 0);
}

// Sessions of a shared block that take turns each load runs of neighbouring
// rows, as far as what waits allows: sessions that took every other statement
// would all insert at the same end of the table's key. A range taken before
// the block's COMMIT is loaded whole after the worker ended the helpers, and
// no range reaches past a statement other than rows.
TEST(MySqlBlockHandOver, EachSessionLoadsARangeOfNeighbouringRows)
{
    const size_t mb = size_t(1) << 20;
    struct Case {
        const char *what;
        std::string kinds;
        size_t size;
        int sessions;
        size_t mostRuns; // the most runs of neighbouring rows either session may get
    };
    // Taking every other statement gives each session half of them as runs.
    const Case cases[] = {
        {"rows of a megabyte, two sessions", std::string(32, 'r') + "c", mb, 2, 8},
        {"rows of 64 KiB as a backup writes them, five sessions", std::string(400, 'r') + "c", mb / 16, 5, 40},
        {"a setting among the rows", std::string(24, 'r') + "s" + std::string(24, 'r') + "c", mb, 2, 10},
        {"rows larger than a range", std::string(6, 'r') + "c", 9 * mb, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex lock, logLock;
        std::condition_variable cv;
        std::vector<std::string> log;
        std::atomic<bool> stop{false};
        const auto stopping = [&] { return stop.load(); };
        auto block = blockOf(c.kinds, true, true, c.size);
        block->sessions = c.sessions;
        TBlockHandOver worker(lock, cv, block, false, stopping), helper(lock, cv, block, true, stopping);
        ASSERT_TRUE(helper.Join());
        TSide w{logLock, log, "worker"}, h{logLock, log, "helper"};
        std::vector<uint64_t> byWorker, byHelper;
        TBlockPlace place;
        std::vector<std::string> settings;
        bool look = false;
        int rc = 0;
        auto rowsAtFront = [&] {
            std::lock_guard l(lock);
            return !block->statements.empty() && block->statements.front().rows.head != 0;
        };
        // Turns while rows wait at the front; the worker takes a setting it
        // meets and goes on, the COMMIT ends the turns.
        for (bool helperTurn = false;; helperTurn = !helperTurn) {
            if (helperTurn && rowsAtFront()) {
                ASSERT_EQ(helper.Next(place, look, settings, h.Settle(), rc), TStep::Statement);
                byHelper.push_back(place.offset);
                continue;
            }
            ASSERT_EQ(worker.Next(place, look, settings, w.Settle(), rc), TStep::Statement);
            if (!look) {
                byWorker.push_back(place.offset);
                continue;
            }
            if (c.kinds[place.offset] == 'c')
                break;
            worker.Took("SET @@session.x=1", true);
        }
        // The COMMIT: the helper loads what is left of its range, then ends.
        auto ended = std::async(std::launch::async, [&] {
            int r = 0;
            return worker.EndHelpers(w.Settle(), r);
        });
        TStep step;
        while ((step = helper.Next(place, look, settings, h.Settle(), rc)) == TStep::Statement)
            byHelper.push_back(place.offset);
        EXPECT_EQ(step, TStep::End);
        helper.Leave();
        if (ended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            stop = true;
            { std::lock_guard l(lock); }
            cv.notify_all();
        }
        EXPECT_TRUE(ended.get());
        // Every row once, each session's in the script's order, in few runs.
        std::vector<uint64_t> all = byWorker;
        all.insert(all.end(), byHelper.begin(), byHelper.end());
        std::sort(all.begin(), all.end());
        std::vector<uint64_t> rows;
        for (size_t i = 0; i < c.kinds.size(); ++i)
            if (c.kinds[i] == 'r')
                rows.push_back(i);
        EXPECT_EQ(all, rows);
        EXPECT_FALSE(byHelper.empty()) << "the helper got no rows";
        for (const auto *taken : {&byWorker, &byHelper}) {
            EXPECT_TRUE(std::is_sorted(taken->begin(), taken->end()));
            size_t runs = taken->empty() ? 0 : 1;
            for (size_t i = 1; i < taken->size(); ++i)
                runs += (*taken)[i] != (*taken)[i - 1] + 1 && !(c.kinds[(*taken)[i] - 1] == 's' &&
                                                               (*taken)[i] == (*taken)[i - 1] + 2);
            EXPECT_LE(runs, c.mostRuns) << taken->size() << " rows";
        }
    }
}
