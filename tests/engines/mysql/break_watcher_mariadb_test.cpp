// The break watcher cancels a long statement through a clone of the definition's
// connection, and calls back on the GUI thread while it waits.
#include "core/VNTCallBackThread.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySql.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <future>

using namespace vnt;

namespace break_watcher_mariadb_test {

struct WatcherFixture : ::testing::Test {
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    Ref<IVNTDefinition> def;

    void SetUp() override
    {
        RegisterDefinitionServices();
        mgr->RegisterDBConnection(&TVNTMySqlClass::Instance());
        auto server = test::mariadbServer();
        if (!server)
            return;
        def = mgr->GetDefs()->Add();
        def->SetDriver("MYSQL_DRIVER");
        def->SetName("watched");
        def->SetAsString("HOSTNAME", server->host);
        def->SetAsString("PORT", std::to_string(server->port));
        def->SetAsString("LOGIN", EncryptDB(server->user));
        def->SetAsString("PASSWORD", EncryptDB(server->password));
    }
    void TearDown() override
    {
        mgr->Close();
        mgr->UnregisterDBConnection(&TVNTMySqlClass::Instance());
    }
};

} // namespace break_watcher_mariadb_test
using namespace ::break_watcher_mariadb_test;

TEST_F(WatcherFixture, BreakCancelsASleepingStatement)
{
    VNT_REQUIRE_MARIADB(db);
    Ref<IVNTConnection> pooled, worker;
    mgr->GetConnectionByID("watched", pooled);
    ASSERT_TRUE(pooled);
    pooled->CloneConnection(worker); // statements run on a clone, as worker threads do
    ASSERT_EQ(worker->connect("", 0), 0);
    std::string session;
    worker->GetSessionID(session);
    ASSERT_TRUE(TCallBackThread::ValidServerThreadId(session)) << session;

    auto breakEvent = std::make_shared<TVNTEvent>();
    int callbacks = 0;
    TCallBackThread watcher(def.get(), session, 100, breakEvent, nullptr,
                            [&](std::intptr_t arg) {
                                EXPECT_EQ(arg, 42);
                                ++callbacks;
                            },
                            42, mgr.get());
    watcher.Resume();

    QElapsedTimer clock;
    clock.start();
    auto running =
        std::async(std::launch::async, [&] { return worker->ExecDirect("SELECT SLEEP(30) AS watcher_break"); });
    // The statement is under way; callbacks arrive meanwhile.
    while ((callbacks < 2 || !test::ServerRuns("watcher_break")) && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer sinceRunning;
    sinceRunning.start();
    breakEvent->Set();
    while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && clock.elapsed() < 90000)
        QCoreApplication::processEvents();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_LT(sinceRunning.elapsed(), 20000); // broken off, not waited out
    running.get();
    // The watcher counts its kill after the server has acted on it.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.KillCount(), 1, 2000);
    EXPECT_GE(callbacks, 2);
    worker->Disconnect();
}

TEST_F(WatcherFixture, NonNumericSessionIdEndsTheWatcherWithoutCallbacks)
{
    for (const char *id : {"", "12; DROP DATABASE x", "-1", "0x10"}) {
        int callbacks = 0;
        auto breakEvent = std::make_shared<TVNTEvent>();
        TCallBackThread watcher(nullptr, id, 10, breakEvent, nullptr, [&](std::intptr_t) { ++callbacks; }, 0,
                                mgr.get());
        watcher.Resume();
        breakEvent->Set();
        // Under load the thread may not have looked at the id yet; give it time to end.
        QElapsedTimer clock;
        clock.start();
        while (watcher.Running() && clock.elapsed() < 5000)
            QTest::qWait(10);
        EXPECT_FALSE(watcher.Running()) << id;
        EXPECT_EQ(watcher.KillCount(), 0) << id;
        EXPECT_EQ(callbacks, 0) << id;
    }
}

TEST_F(WatcherFixture, StopEventEndsTheWatcherAndNoCallbackFollows)
{
    int callbacks = 0;
    auto stop = std::make_shared<TVNTEvent>();
    auto watcher = std::make_unique<TCallBackThread>(nullptr, "17", 20, nullptr, stop,
                                                     [&](std::intptr_t) { ++callbacks; }, 0, mgr.get());
    watcher->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(callbacks >= 1, 10000);
    stop->Set();
    QTRY_VERIFY_WITH_TIMEOUT(!watcher->Running(), 2000);
    const int seen = callbacks;
    // Callbacks are posted to this thread: one posted after the watcher ended comes
    // after every one it posted, so once it ran nothing of the watcher is left.
    bool drained = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(drained, 10000);
    EXPECT_EQ(callbacks, seen);
}
