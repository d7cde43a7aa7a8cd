// The object loader: jobs on one clone, cancels, breaks and the stop of a
// thread stuck in a server call, against the scripted engine.
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vnt;
using namespace std::chrono_literals;

namespace {

// Runs a TObjThread against the scripted engine and watches it through its callbacks. SetUp wires
// OnDone and OnDiscarded to two lists, the tests queue jobs with AddExec, and WaitFor polls
// counters until the loader has caught up. The script's step time decides how long a statement
// lasts: 0 lets jobs rush through, while a large value holds one in a server call so that Del,
// Break or Stop can hit it there. Because the loader runs beside the test body, the lists are
// filled under doneLock.
class ObjThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::StartProgramOnce();
        test::AddTreeDefinition("Loader", "localhost");
        test::AddTreeDefinition("Other", "localhost");
        {
            // The script is shared by all tests, so a long step left by an earlier one would slow
            // this one down.
            std::lock_guard<std::mutex> l(test::Script().lock);
            test::Script().stepMs = 0;
        }
        thread = std::make_unique<TObjThread>(ownerLock);
        thread->OnDone = [this](const std::string &, TNodeInfo *rec, const TStringList &lines, int, int) {
            std::lock_guard<std::mutex> l(doneLock);
            done.emplace_back(rec, lines.Text());
        };
        thread->OnDiscarded = [this](TNodeInfo *rec) {
            std::lock_guard<std::mutex> l(doneLock);
            discarded.push_back(rec);
        };
        thread->Start();
    }
    // The loader must end here, because doneLock and the two lists are declared after it and would
    // be destroyed before it while its callbacks still use them.
    void TearDown() override { thread.reset(); }

    std::size_t DoneCount()
    {
        std::lock_guard<std::mutex> l(doneLock);
        return done.size();
    }
    // The condition is tested before the clock, so one that becomes true during the last sleep
    // still counts. The 30 s default stays below the 60000 ms steps, so a wait that succeeds
    // cannot be a statement that simply ran out.
    bool WaitFor(const std::function<bool()> &cond, std::chrono::milliseconds limit = 30000ms)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    void SetStep(int ms)
    {
        std::lock_guard<std::mutex> l(test::Script().lock);
        test::Script().stepMs = ms;
    }

    std::recursive_mutex ownerLock;
    std::unique_ptr<TObjThread> thread;
    std::mutex doneLock;
    std::vector<std::pair<TNodeInfo *, std::string>> done;
    std::vector<TNodeInfo *> discarded;
};

TEST_F(ObjThreadTest, ConsecutiveJobsShareOneCloneAndDeliverTheirRows)
{
    std::vector<TNodeInfo> records(200);
    const int clonesBefore = test::Script().clones;
    {
        // The loader's first login waits on the script's lock, so every job is queued behind it
        // however slowly this thread runs.
        std::lock_guard<std::mutex> hold(test::Script().lock);
        for (auto &r : records)
            thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &r);
    }
    ASSERT_TRUE(WaitFor([&] { return DoneCount() == records.size(); }));
    EXPECT_EQ(test::Script().clones - clonesBefore, 1);
    EXPECT_EQ(done.front().second, "nrows=42\r\nengine=InnoDB\r\n");
    ASSERT_TRUE(WaitFor([&] { return thread->State() == TObjThread::osIdle && thread->QueueCount() == 0; }));

    // Alternating definitions each get a clone of their own.
    const int clonesMid = test::Script().clones;
    TNodeInfo a, b;
    thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &a);
    thread->AddExec("orders", 0, nkTable, "Other", "sales", {}, &b);
    ASSERT_TRUE(WaitFor([&] { return DoneCount() == records.size() + 2; }));
    // Two clones, although the first batch already had one for "Loader": it was not kept once the
    // loader had gone idle.
    EXPECT_EQ(test::Script().clones - clonesMid, 2);
}

TEST_F(ObjThreadTest, FailedConnectStillEndsWithTheRecordsLines)
{
    test::AddTreeDefinition("WrongPassword", "localhost", "not-the-one");
    TNodeInfo r;
    TStringList lines;
    // The line handed in with the job must come back even though the login fails and no engine
    // rows can be appended to it.
    lines.Add("Tabellen-ID=12");
    thread->AddExec("orders", 12, nkTable, "WrongPassword", "sales", lines, &r);
    ASSERT_TRUE(WaitFor([&] { return DoneCount() == 1; }));
    EXPECT_EQ(done.front().second, "Tabellen-ID=12\r\n");
}

TEST_F(ObjThreadTest, RemovedRecordsGetNoCallback)
{
    SetStep(60000);
    TNodeInfo running, queued;
    const int queriesBefore = test::Script().infoQueries;
    thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &running);
    thread->AddExec("customers", 0, nkTable, "Loader", "sales", {}, &queued);
    // The same record is queued twice, so a single Del has to remove both entries.
    thread->AddExec("customers", 0, nkTable, "Loader", "sales", {}, &queued);
    // Once the query count rises, the first job is inside its statement. Deleting earlier would
    // merely take it out of the queue and miss the break.
    ASSERT_TRUE(WaitFor([&] { return test::Script().infoQueries > queriesBefore; }));
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::recursive_mutex> l(ownerLock);
        thread->Del(&queued);
        thread->Del(&running);
    }
    ASSERT_TRUE(WaitFor([&] { return thread->QueueCount() == 0 && thread->State() == TObjThread::osIdle; }));
    // The running statement was broken at the next poll, long before it would end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30000ms);
    EXPECT_EQ(DoneCount(), 0u);
    // One query in total: neither entry for the deleted record reached the server.
    EXPECT_EQ(test::Script().infoQueries, queriesBefore + 1);
}

TEST_F(ObjThreadTest, BreakDiscardsQueuedJobsAndTellsTheOwner)
{
    // Long enough for Break to find the first job still in its statement with two more behind it.
    SetStep(3000);
    TNodeInfo running, waiting1, waiting2;
    const int queriesBefore = test::Script().infoQueries;
    thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &running);
    thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &waiting1);
    thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &waiting2);
    ASSERT_TRUE(WaitFor([&] { return test::Script().infoQueries > queriesBefore; }));
    thread->Break();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> l(doneLock);
        return discarded.size() == 2;
    }));
    // Discarded records are reported in the order they were queued, and the running one is not
    // among them.
    EXPECT_EQ(discarded, (std::vector<TNodeInfo *>{&waiting1, &waiting2}));
    // The interrupted job still ends with its callback; later jobs run again.
    ASSERT_TRUE(WaitFor([&] { return DoneCount() == 1; }));
    SetStep(0);
    TNodeInfo later;
    thread->AddExec("customers", 0, nkTable, "Loader", "sales", {}, &later);
    ASSERT_TRUE(WaitFor([&] { return DoneCount() == 2; }));
    EXPECT_EQ(done.back().second, "nrows=7\r\nengine=InnoDB\r\n");
}

TEST_F(ObjThreadTest, StopEndsAThreadStuckInAServerCall)
{
    SetStep(60000);
    TNodeInfo r;
    const int queriesBefore = test::Script().infoQueries;
    thread->AddExec("orders", 0, nkTable, "Loader", "sales", {}, &r);
    ASSERT_TRUE(WaitFor([&] { return test::Script().infoQueries > queriesBefore; }));
    const auto start = std::chrono::steady_clock::now();
    thread->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30000ms); // long before the call would end
    EXPECT_FALSE(thread->Running());
    // Unlike Break, Stop drops the running job without its callback.
    EXPECT_EQ(DoneCount(), 0u);
}

} // namespace
