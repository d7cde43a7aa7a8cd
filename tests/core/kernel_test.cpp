// GUIDs, reference counting with interface queries, and the re-entrant
// multi-reader/single-writer lock (deadlocks fail by time-out, never hang).
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace vnt;
using namespace std::chrono_literals;

namespace {

class IFoo : public virtual IUnknown {
public:
    static constexpr Guid IID = "{11111111-2222-3333-4455-66778899AABB}"_guid;
    virtual int foo() = 0;
};
class IBar : public virtual IUnknown {
public:
    static constexpr Guid IID = "{11111111-2222-3333-4455-66778899AABC}"_guid;
    virtual int bar() = 0;
};

struct INone : IUnknown {
    static constexpr Guid IID = "{00000000-0000-0000-0000-000000000001}"_guid;
};

std::atomic<int> g_destroyed{0};

class TFooBar : public TVNTObject, public IFoo, public IBar {
public:
    int foo() override { return 1; }
    int bar() override { return 2; }
    ~TFooBar() override { ++g_destroyed; }

protected:
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IFoo>(this, iid))
            return p;
        if (auto p = vntAnswer<IBar>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};

// Runs f on a thread and reports whether it finished within the time-out.
template <class F>
bool finishesWithin(F f, std::chrono::milliseconds t)
{
    auto fut = std::async(std::launch::async, f);
    const bool ok = fut.wait_for(t) == std::future_status::ready;
    if (!ok)
        fut.wait(); // let a late thread finish before its stack is gone
    return ok;
}

} // namespace

TEST(Guid, ParsesAndPrintsUpperCase)
{
    constexpr Guid g = "{a57cf565-0129-447a-9bce-77d84274d82b}"_guid;
    EXPECT_EQ(g.toString(), "{A57CF565-0129-447A-9BCE-77D84274D82B}");
    EXPECT_EQ(g.d1, 0xA57CF565u);
    EXPECT_EQ(g.d4[7], 0x2B);
    EXPECT_THROW(Guid::parse("{A57CF565-0129-447A-9BCE-77D84274D82}"), std::invalid_argument);
    EXPECT_THROW(Guid::parse("{A57CF565-0129-447A-9BCE-77D84274D82G}"), std::invalid_argument);
}

TEST(VNTObject, QueriesShareOneCountAndFreeOnLastRelease)
{
    g_destroyed = 0;
    {
        Ref<IFoo> foo(static_cast<IFoo *>(TVNTObject::Create<TFooBar>()));
        Ref<IBar> bar = foo.query<IBar>();
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->bar(), 2);
        EXPECT_EQ(dynamic_cast<TVNTObject *>(foo.get())->GetRefCount(), 2);
        EXPECT_FALSE(foo.query<IVNTObject>() == nullptr);
        EXPECT_FALSE(foo.query<INone>());
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, 1);
}

TEST(VNTObject, UnknownInterfaceGoesToComponentReference)
{
    Ref<IFoo> outer(static_cast<IFoo *>(TVNTObject::Create<TFooBar>()));
    class TPlain : public TVNTObject {};
    Ref<IVNTObject> inner(TVNTObject::Create<TPlain>());
    EXPECT_FALSE(inner.query<IFoo>());
    inner->SetComponentReference(outer.get());
    auto viaInner = inner.query<IFoo>();
    ASSERT_TRUE(viaInner);
    EXPECT_EQ(viaInner.get(), outer.get());
    inner->SetComponentReference(nullptr);
}

TEST(RWLock, ReentrantReadWriteAndUpgrade)
{
    RWLock l;
    EXPECT_TRUE(finishesWithin(
        [&] {
            l.BeginRead();
            l.BeginRead();
            l.BeginWrite(); // upgrade while holding two reads
            l.BeginWrite();
            l.BeginRead(); // read inside write
            EXPECT_TRUE(l.IsWriter());
            l.EndRead();
            l.EndWrite();
            l.EndWrite();
            EXPECT_FALSE(l.IsWriter());
            EXPECT_EQ(l.ReadDepth(), 2);
            l.EndRead();
            l.EndRead();
        },
        5s));
}

// Polls a flag until the deadline; a lock that deadlocks cannot be recovered, so
// the test aborts instead of hanging.
static void expectSoon(const std::atomic<bool> &flag, const char *what)
{
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    if (!flag) {
        ADD_FAILURE() << "deadlock: " << what;
        std::abort();
    }
}

TEST(RWLock, WriterExcludesReadersAndWaitsForThem)
{
    RWLock l;
    std::atomic<bool> wrote{false}, newReader{false}, reentered{false};
    l.BeginRead();
    std::thread writer([&] {
        l.BeginWrite();
        wrote = true;
        l.EndWrite();
    });
    // The writer waits behind our read, however long it takes to get there.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (l.WaitingWriters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(l.WaitingWriters(), 1);
    EXPECT_FALSE(wrote); // blocked by our read
    // A new reader is held back by the waiting writer (writers are not starved) ...
    std::thread reader([&] {
        l.BeginRead();
        newReader = true;
        l.EndRead();
    });
    // Once it waits in the lock, nothing but our read and the writer holds it back.
    const auto readerWaits = std::chrono::steady_clock::now() + 60s;
    while (l.WaitingReaders() == 0 && !newReader && std::chrono::steady_clock::now() < readerWaits)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(l.WaitingReaders(), 1);
    EXPECT_FALSE(newReader);
    // ... but our own re-entrant read must not deadlock against the waiting writer.
    l.BeginRead();
    reentered = true;
    expectSoon(reentered, "re-entrant read behind a waiting writer");
    l.EndRead();
    l.EndRead();
    writer.join();
    reader.join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(newReader);
}

TEST(RWLock, TwoReadersUpgradingAtOnceDoNotDeadlock)
{
    RWLock l;
    int counter = 0;
    auto upgrader = [&] {
        for (int i = 0; i < 200; ++i) {
            l.BeginRead();
            l.BeginWrite();
            ++counter;
            l.EndWrite();
            l.EndRead();
        }
    };
    EXPECT_TRUE(finishesWithin(
        [&] {
            std::thread a(upgrader), b(upgrader);
            a.join();
            b.join();
        },
        10s));
    EXPECT_EQ(counter, 400);
}
