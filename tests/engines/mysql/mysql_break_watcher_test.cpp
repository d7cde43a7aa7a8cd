// The MySQL engine's break watcher: callbacks on the main thread, none left over
// once it ended, and the kill action on its own thread.
#include "engines/mysql/connection/VNTMySqlBreakWatcher.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <chrono>
#include <thread>

using namespace vnt;

namespace {

void pumpFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The main thread is busy (a statement of its own, a long paint): nothing is delivered.
void busyFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace

TEST(MySqlBreakWatcher, CallsBackOnTheMainThreadWithItsValue)
{
    TMySqlBreakWatcher w;
    int calls = 0;
    bool elsewhere = false;
    w.Start(10, 42, [&](std::intptr_t v) {
        elsewhere |= QThread::currentThread() != qApp->thread() || v != 42;
        ++calls;
    }, nullptr);
    for (int i = 0; i < 200 && calls < 3; ++i)
        pumpFor(10);
    w.Stop();
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(elsewhere);
}

TEST(MySqlBreakWatcher, CallbacksDoNotPileUpWhileTheMainThreadIsBusy)
{
    TMySqlBreakWatcher w;
    int calls = 0;
    w.Start(50, 0, [&](std::intptr_t) { ++calls; }, nullptr);
    busyFor(500); // some ten intervals
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    w.Stop();
}

TEST(MySqlBreakWatcher, QueuedCallbackIsDroppedOnceTheWatcherEnded)
{
    struct Case {
        const char *name;
        bool rearm; // armed anew instead of stopped
    } cases[] = {{"stopped", false}, {"armed anew", true}};
    for (const auto &c : cases) {
        TMySqlBreakWatcher w;
        int stale = 0;
        w.Start(10, 0, [&](std::intptr_t) { ++stale; }, nullptr);
        busyFor(60); // a callback waits in the queue
        if (c.rearm)
            w.Start(100000, 0, [](std::intptr_t) {}, nullptr);
        else
            w.Stop();
        pumpFor(30);
        EXPECT_EQ(stale, 0) << c.name;
        w.Stop();
    }
}

TEST(MySqlBreakWatcher, BreakRunsTheKillOnTheWatchersThread)
{
    TMySqlBreakWatcher w;
    EXPECT_FALSE(w.Break()); // not armed: nothing to do

    std::atomic<int> kills{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> release{false};
    w.Start(100000, 0, nullptr, [&] {
        onCaller = std::this_thread::get_id() == caller;
        ++kills;
        while (!release) // a kill that takes long does not hold up the caller
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(w.Break());
    for (int i = 0; i < 2000 && kills == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kills, 1);
    EXPECT_TRUE(w.Break()); // answered at once while the first kill still runs
    release = true;
    for (int i = 0; i < 2000 && kills < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kills, 2);
    EXPECT_FALSE(onCaller);
    w.Stop();
    EXPECT_FALSE(w.Break());
}

TEST(MySqlBreakWatcher, ArmingAgainAfterManyStatementsStillCallsBackAndStopWaitsForAKillUnderWay)
{
    TMySqlBreakWatcher w;
    // Armed and disarmed around every statement of a long script.
    for (int i = 0; i < 500; ++i) {
        w.Start(100000, 0, [](std::intptr_t) {}, nullptr);
        w.Stop();
    }
    int calls = 0;
    w.Start(10, 7, [&](std::intptr_t v) { calls += v == 7; }, nullptr);
    for (int i = 0; i < 200 && calls == 0; ++i)
        pumpFor(10);
    EXPECT_GE(calls, 1);

    std::atomic<bool> started{false}, finished{false};
    w.Start(100000, 0, nullptr, [&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    ASSERT_TRUE(w.Break());
    for (int i = 0; i < 2000 && !started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(started);
    w.Stop(); // the kill of that arming ends before Stop returns
    EXPECT_TRUE(finished);
}

namespace {

std::set<std::string> Tasks()
{
    std::set<std::string> ids;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

// Voluntary context switches of the given threads of the process.
long long Switches(const std::set<std::string> &tasks)
{
    long long n = 0;
    for (const std::string &id : tasks) {
        std::ifstream status("/proc/self/task/" + id + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                n += std::atoll(line.c_str() + line.find(':') + 1);
    }
    return n;
}

} // namespace

TEST(MySqlBreakWatcher, ArmingAroundEveryStatementDoesNotWakeItsThread)
{
    const std::set<std::string> earlier = Tasks();
    TMySqlBreakWatcher w;
    w.Start(100000, 0, [](std::intptr_t) {}, nullptr);
    w.Stop();
    // The watcher's own thread: what the first arming started (a sanitizer's or
    // the runtime's threads wake on their own and are not counted).
    std::set<std::string> watcher;
    for (const std::string &id : Tasks())
        if (!earlier.count(id))
            watcher.insert(id);
    ASSERT_FALSE(watcher.empty());
    const long long before = Switches(watcher);
    for (int i = 0; i < 300; ++i) {
        w.Start(100000, 0, [](std::intptr_t) {}, [] {});
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // the statement
        w.Stop();
    }
    // A few at most, never one per arming.
    EXPECT_LT(Switches(watcher) - before, 60);
}

TEST(MySqlBreakWatcher, ABreakNeverReachesTheNextArming)
{
    TMySqlBreakWatcher w;
    std::atomic<int> early{0}, late{0};
    for (int i = 0; i < 300; ++i) {
        w.Start(100000, 0, nullptr, [&] { ++early; });
        EXPECT_TRUE(w.Break());
        if (i % 3 == 1) // the kill may have begun, or not
            std::this_thread::yield();
        w.Stop();
        w.Start(100000, 0, nullptr, [&] { ++late; });
        w.Stop();
    }
    EXPECT_EQ(late, 0);
    EXPECT_LE(early, 300);
}
