// The process-wide registry and its termination (its own executable, because
// termination is for good).
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vnt;

namespace {
class IThing : public virtual IUnknown {
public:
    static constexpr Guid IID = "{6E0B1C8A-2222-4A2B-9C3D-000000000001}"_guid;
};
int g_things = 0;
class TThing : public TVNTObject, public IThing {
public:
    TThing() { ++g_things; }
    ~TThing() override { --g_things; }

protected:
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IThing>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};
// A service whose making takes until the test lets it go: a request under way.
class ISlow : public virtual IUnknown {
public:
    static constexpr Guid IID = "{6E0B1C8A-2222-4A2B-9C3D-000000000002}"_guid;
};
std::mutex g_slowLock;
std::condition_variable g_slowWake;
bool g_slowEntered = false;
bool g_slowRelease = false;
std::atomic<int> g_slows{0};
class TSlow : public TVNTObject, public ISlow {
public:
    TSlow()
    {
        std::unique_lock l(g_slowLock);
        g_slowEntered = true;
        g_slowWake.notify_all();
        g_slowWake.wait_for(l, std::chrono::seconds(10), [] { return g_slowRelease; });
        ++g_slows;
    }
    ~TSlow() override { --g_slows; }

protected:
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<ISlow>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};
} // namespace

// A worker the program's end gave up on may be inside a request (an engine
// queuing an error): the registry goes only after that request is done, and
// what it made goes with the registry and the worker's reference.
TEST(RegistryTerminateTest, TheEndWaitsForARequestUnderWay)
{
    if (VNTTerminated())
        GTEST_SKIP() << "the registry ended in an earlier test of this process";
    TVNTSingletonFactory::Create<TSlow>("Unit Test", ISlow::IID);
    std::thread worker([] {
        Ref<ISlow> slow;
        VNTCreateInterface(slow, false);
        EXPECT_TRUE(slow);
    });
    {
        std::unique_lock l(g_slowLock);
        ASSERT_TRUE(g_slowWake.wait_for(l, std::chrono::seconds(10), [] { return g_slowEntered; }));
    }
    std::atomic<bool> ended{false};
    std::thread end([&] {
        VNTTerminate();
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ended.load()); // the request is still under way
    {
        std::lock_guard l(g_slowLock);
        g_slowRelease = true;
    }
    g_slowWake.notify_all();
    worker.join();
    end.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(g_slows.load(), 0);
    Ref<ISlow> after;
    VNTCreateInterface(after, false);
    EXPECT_FALSE(after);
}

TEST(RegistryTerminateTest, RequestsAfterTerminateYieldNothingAndNeverRaise)
{
    TVNTSingletonFactory::Create<TThing>("Unit Test", IThing::IID);
    {
        auto t = VNTGetInterface<IThing>();
        ASSERT_TRUE(t);
    }
    EXPECT_EQ(g_things, 1);
    Ref<IVNTDBManager> mgr;
    EXPECT_THROW(VNTDBManager(mgr), EVNTRegistryError);

    VNTTerminate();
    EXPECT_TRUE(VNTTerminated());
    EXPECT_EQ(g_things, 0); // the singleton went with the registry
    VNTTerminate();        // a second call does nothing

    Ref<IThing> t;
    EXPECT_NO_THROW(VNTCreateInterface(t, true));
    EXPECT_FALSE(t);
    EXPECT_NO_THROW(VNTDBManager(mgr));
    EXPECT_FALSE(mgr);
    // Registering after the end is ignored.
    TVNTMultiInstanceFactory::Create<TThing>("", IThing::IID);
    EXPECT_FALSE(VNTGetInterface<IThing>(true));
}
