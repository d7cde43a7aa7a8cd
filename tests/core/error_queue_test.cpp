// The error queue delivers bursts once, in report order, a second after the last
// report, on the queue's own thread.
#include "core/VNTDBError.h"
#include "core/VNTObjFactory.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

using namespace vnt;

namespace error_queue_test {

struct Delivered {
    int errorNo;
    TVNTThreadId thread;
    std::string text;
    qint64 atMs;
};

struct QueueFixture : ::testing::Test {
    Ref<TVNTDBErrorImpl> queue{TVNTObject::Create<TVNTDBErrorImpl>()};
    std::vector<Delivered> got;
    QElapsedTimer clock;

    void SetUp() override
    {
        clock.start();
        queue->SetOnError([this](IVNTDBError *q, TVNTThreadId tid, int no, int, int, const std::string &text) {
            EXPECT_EQ(q, static_cast<IVNTDBError *>(queue.get()));
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            got.push_back({no, tid, text, clock.elapsed()});
        });
    }
};

} // namespace error_queue_test
using namespace ::error_queue_test;

TEST_F(QueueFixture, BurstIsDeliveredOnceInOrderOneSecondAfterLastReport)
{
    // Each delivery comes at least the full delay after the last report before it.
    // Reports half a second apart make one burst; a machine that stalls longer
    // between them splits it, which the check below allows, so it holds under load.
    std::vector<qint64> reports;
    auto report = [&](TVNTThreadId tid, int no, const char *text) {
        reports.push_back(clock.elapsed());
        queue->AddError(tid, no, 0, 0, text);
    };
    TVNTThreadId workerId = 0;
    report(VNTCurrentThreadId(), 1, "first");
    QTest::qWait(500);
    std::thread worker([&] {
        workerId = VNTCurrentThreadId();
        queue->AddError(workerId, 2, 0, 0, "second");
    });
    reports.push_back(clock.elapsed());
    worker.join();
    QTest::qWait(500);
    report(VNTCurrentThreadId(), 3, "third");
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), size_t(3), 30000);
    EXPECT_EQ(got[0].text, "first");
    EXPECT_EQ(got[1].text, "second");
    EXPECT_EQ(got[1].thread, workerId);
    EXPECT_NE(got[1].thread, got[0].thread);
    EXPECT_EQ(got[2].text, "third");
    // A coarse timer may fire 5 % early; both times are whole milliseconds, cut
    // down, so their difference may show one less.
    auto lastReportBefore = [&](qint64 at) {
        qint64 last = 0;
        for (qint64 r : reports)
            if (r <= at)
                last = r;
        return last;
    };
    for (const auto &d : got)
        EXPECT_GE(d.atMs - lastReportBefore(d.atMs), 949) << d.text;

    // A later report delivers only what is new.
    queue->AddError(VNTCurrentThreadId(), 4, 0, 0, "fourth");
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), size_t(4), 30000);
    QTest::qWait(1200);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].text, "fourth");
    EXPECT_EQ(queue->Count(), 4); // entries stay until Clear
}

TEST_F(QueueFixture, ClearBeforeTheTimerDeliversNothing)
{
    queue->AddError(VNTCurrentThreadId(), 1, 0, 0, "lost");
    queue->Clear();
    EXPECT_EQ(queue->Count(), 0);
    // The next report's delivery would carry a cleared entry along, however late the
    // timer fires on a busy machine.
    queue->AddError(VNTCurrentThreadId(), 2, 0, 0, "next");
    QTRY_VERIFY_WITH_TIMEOUT(!got.empty(), 30000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "next");
}

TEST_F(QueueFixture, GetErrorsByIndex)
{
    queue->AddError(VNTCurrentThreadId(), -201, -107, 12, "syntax");
    queue->AddError(VNTCurrentThreadId(), 1064, 0, 0, "other");
    ASSERT_NE(queue->GetErrors(1), nullptr);
    EXPECT_EQ(queue->GetErrors(1)->ErrorNo, 1064);
    EXPECT_EQ(queue->GetErrors(0)->SecCode, -107);
    EXPECT_EQ(queue->GetErrors(0)->Position, 12);
    EXPECT_FALSE(queue->GetErrors(0)->Delivered);
    EXPECT_EQ(queue->GetErrors(2), nullptr);
    EXPECT_EQ(queue->GetErrors(-1), nullptr);
}

TEST_F(QueueFixture, EntriesAreMarkedDeliveredWithoutHandler)
{
    queue->SetOnError(nullptr);
    queue->AddError(VNTCurrentThreadId(), 7, 0, 0, "unseen");
    queue->Deliver();
    ASSERT_NE(queue->GetErrors(0), nullptr);
    EXPECT_TRUE(queue->GetErrors(0)->Delivered);
}

// The first engine error of a run may come from a statement thread, which asks
// for the queue first and then ends: delivery must still happen on the
// application's thread, for reports from that thread and from every other.
TEST(ErrorQueueThreads, WorkerThreadAsksFirst)
{
    RegisterErrorQueue();
    Ref<IVNTDBError> queue;
    TVNTThreadId workerId = 0;
    std::thread worker([&] {
        queue = VNTGetInterface<IVNTDBError>();
        workerId = VNTCurrentThreadId();
        queue->AddError(workerId, -206, 111, 15, "from the worker");
    });
    worker.join();
    ASSERT_TRUE(queue);
    std::vector<std::pair<std::string, TVNTThreadId>> got;
    queue->SetOnError([&](IVNTDBError *, TVNTThreadId tid, int, int, int, const std::string &text) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        got.emplace_back(text, tid);
    });
    queue->AddError(VNTCurrentThreadId(), 1064, 0, 0, "from the main thread");
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), size_t(2), 5000);
    EXPECT_EQ(got[0], std::make_pair(std::string("from the worker"), workerId));
    EXPECT_EQ(got[1].first, "from the main thread");

    // Later reports from another worker keep arriving.
    std::thread([&] { queue->AddError(VNTCurrentThreadId(), 2013, 0, 0, "later"); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), size_t(3), 5000);
    EXPECT_EQ(got[2].first, "later");
    queue->SetOnError(nullptr);
    queue = nullptr;
    VNTTerminate();
}
