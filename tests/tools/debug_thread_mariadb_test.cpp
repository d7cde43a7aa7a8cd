// The debugger thread against the private MariaDB server: answers reach their
// window in order, one connection per server definition, silent actions speak
// only on failure, a job that cannot connect is reported once, a dropped window
// gets nothing more, and a stopped thread leaves queued jobs alone.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "tools/VNTDebugThread.h"
#include "tools_fixture.h"

#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace debug_thread_mariadb_test {

struct TReceiver : QObject {
    std::vector<TDebugAnswer> answers;
};

TDebugJob Job(TReceiver &r, const test::TMariaDbPlace &p, std::uint8_t action, const Ref<IVNTConnection> &source = {})
{
    TDebugJob j;
    j.Source = source ? source : p.Conn;
    j.Database = p.Database;
    j.Action = action;
    j.Session = "1";
    j.Routine = "1";
    j.Step = "0";
    j.Window = &r;
    j.Reply = [&r](const TDebugAnswer &a) { r.answers.push_back(a); };
    return j;
}

class DebugThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        place = test::MakeMariaDbPlace("thr");
        if (!place)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
    }
    void TearDown() override
    {
        if (place)
            place->Drop();
    }
    std::optional<test::TMariaDbPlace> place;
};

} // namespace debug_thread_mariadb_test
using namespace ::debug_thread_mariadb_test;

TEST_F(DebugThreadTest, AnswersComeInOrderAndOnlyActionsThatAnswerDo)
{
    TDebugThread thread;
    TReceiver r;
    // 7 runs nothing; 4 and 14 fail here (no repository) and say so as 18.
    for (int a : {int(daScript), 7, int(daDelFlowEntries), int(daEnd), int(daScript)})
        ASSERT_TRUE(thread.AddAction(Job(r, *place, std::uint8_t(a))));
    ASSERT_TRUE(test::WaitFor([&] { return r.answers.size() >= 4; }));
    // Jobs answer in order: a stray answer of any job above would come before the
    // answer of one more script.
    ASSERT_TRUE(thread.AddAction(Job(r, *place, std::uint8_t(daScript))));
    ASSERT_TRUE(test::WaitFor([&] { return r.answers.size() >= 5; }));
    ASSERT_EQ(r.answers.size(), 5u);
    EXPECT_EQ(r.answers[4].Action, daScript);
    EXPECT_EQ(r.answers[0].Action, daScript);
    EXPECT_EQ(r.answers[0].Result, 0);
    EXPECT_EQ(r.answers[1].Action, daFailed);
    EXPECT_EQ(r.answers[1].Of, daDelFlowEntries);
    EXPECT_NE(r.answers[1].Result, 0);
    EXPECT_EQ(r.answers[2].Action, daFailed);
    EXPECT_EQ(r.answers[2].Of, daEnd);
    EXPECT_EQ(r.answers[3].Action, daScript);
    EXPECT_EQ(thread.QueuedJobs(), 0);
}

TEST_F(DebugThreadTest, OneConnectionPerDefinitionOnTheJobsOwnDatabase)
{
    TDebugThread thread;
    TReceiver r;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(thread.AddAction(Job(r, *place, daScript)));
    ASSERT_TRUE(test::WaitFor([&] { return r.answers.size() == 3; }));
    EXPECT_EQ(thread.ConnectionCount(), 1);

    // A second definition gets a connection of its own; jobs of another database
    // are not refused.
    auto second = test::MakeMariaDbPlace("thr2");
    ASSERT_TRUE(second);
    ASSERT_TRUE(thread.AddAction(Job(r, *second, daScript)));
    ASSERT_TRUE(thread.AddAction(Job(r, *place, daScript)));
    ASSERT_TRUE(test::WaitFor([&] { return r.answers.size() == 5; }));
    EXPECT_EQ(thread.ConnectionCount(), 2);
    second->Drop();
}

TEST_F(DebugThreadTest, AJobThatCannotConnectIsReportedOnceAndDropped)
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "Debugger nowhere", true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition("Debugger nowhere");
    ASSERT_TRUE(d);
    d->SetAsString("HOSTNAME", "127.0.0.1");
    d->SetAsString("PORT", "1"); // nothing listens there
    Ref<IVNTConnection> nowhere;
    mgr->GetConnectionByID("Debugger nowhere", nowhere);
    ASSERT_TRUE(nowhere);

    TDebugThread thread;
    TReceiver r;
    ASSERT_TRUE(thread.AddAction(Job(r, *place, daNextStep, nowhere)));
    ASSERT_TRUE(thread.AddAction(Job(r, *place, daScript)));
    ASSERT_TRUE(test::WaitFor([&] { return r.answers.size() == 2; }));
    EXPECT_EQ(r.answers[0].Action, daFailed);
    EXPECT_EQ(r.answers[0].Of, daNextStep);
    EXPECT_EQ(r.answers[0].Result, kDebugJobNotConnected);
    EXPECT_EQ(r.answers[1].Action, daScript);
    QTest::qWait(thread.kPassWaitMs * 2);
    EXPECT_EQ(r.answers.size(), 2u);
    EXPECT_EQ(thread.QueuedJobs(), 0);
}

TEST_F(DebugThreadTest, ANewJobRunsAtOnceAndADelayedPollWaitsItsTurn)
{
    TDebugThread thread;
    TReceiver r;
    // The poll asked again later is overtaken by the job a user's action queues now.
    TDebugJob later = Job(r, *place, daScript);
    later.DelayMs = 400;
    later.Session = "2";
    ASSERT_TRUE(thread.AddAction(std::move(later)));
    ASSERT_TRUE(thread.AddAction(Job(r, *place, daDelFlowEntries)));
    ASSERT_TRUE(test::WaitFor([&] { return r.answers.size() == 2; }));
    EXPECT_EQ(r.answers[0].Of, daDelFlowEntries);
    EXPECT_EQ(r.answers[1].Action, daScript);
    EXPECT_EQ(thread.QueuedJobs(), 0);
}

TEST_F(DebugThreadTest, ADroppedWindowGetsNoMoreAnswersAndAStoppedThreadLeavesItsQueue)
{
    TDebugThread thread;
    TReceiver gone, stays;
    // Not due yet while the window goes.
    auto delayed = [&](TReceiver &r) {
        TDebugJob j = Job(r, *place, daScript);
        j.DelayMs = 300;
        return j;
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(thread.AddAction(delayed(gone)));
    ASSERT_TRUE(thread.AddAction(delayed(stays)));
    thread.DropWindow(&gone);
    ASSERT_TRUE(test::WaitFor([&] { return stays.answers.size() == 1; }));
    QTest::qWait(50);
    EXPECT_TRUE(gone.answers.empty());

    // Jobs added after the kill flag are refused; queued ones stay unhandled.
    TDebugThread stopped;
    TDebugJob queued = Job(stays, *place, daScript);
    queued.DelayMs = 5000;
    ASSERT_TRUE(stopped.AddAction(std::move(queued)));
    stopped.Stop();
    EXPECT_FALSE(stopped.AddAction(Job(stays, *place, daScript)));
    QTest::qWait(stopped.kPassWaitMs * 2);
    EXPECT_EQ(stays.answers.size(), 1u);
    EXPECT_EQ(stopped.QueuedJobs(), 1);
}
