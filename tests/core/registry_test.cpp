// Service registry: first registration wins, singleton and multi-instance services,
// the fixed exception texts and the warning about a singleton still referenced.
#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vnt;

namespace {

// The interface most tests request. Which() returns the number of the class behind it, so a test
// can tell which factory answered.
class IService : public virtual IUnknown {
public:
    static constexpr Guid IID = "{6E0B1C8A-1111-4A2B-9C3D-000000000001}"_guid;
    virtual int Which() = 0;
};
// No class here answers this ID, so it serves for registrations that must fail on request or are
// never requested.
class IOther : public virtual IUnknown {
public:
    static constexpr Guid IID = "{6E0B1C8A-1111-4A2B-9C3D-000000000002}"_guid;
};

// Both counters are shared by all TService<N> and by all tests in the process, so a test that
// needs a known start sets them to zero. They are atomic because objects may be made on several
// threads.
std::atomic<int> g_alive{0};
std::atomic<int> g_made{0};

// Each N gives a class of its own, with its own name in the registry's messages, such as
// TService<5>.
template <int N>
class TService : public TVNTObject, public IService {
public:
    TService()
    {
        ++g_alive;
        ++g_made;
    }
    ~TService() override { --g_alive; }
    int Which() override { return N; }

protected:
    // An ID other than that of IService is left to the base class.
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IService>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};

// Answers no service interface at all.
class TPlain : public TVNTObject {};

// Must be declared before the manager under test: the warnings come while the manager is
// destroyed, and the handler writes into this object.
struct Warnings {
    std::vector<std::string> texts;
    Warnings()
    {
        VNTSetWarningHandler([this](const std::string &caption, const std::string &text) {
            EXPECT_EQ(caption, "Warning");
            texts.push_back(text);
        });
    }
    // The handler holds a pointer to this object, so it has to be taken out before the object
    // goes.
    ~Warnings() { VNTSetWarningHandler({}); }
};

} // namespace

TEST(RegistryTest, FirstRegisteredFactoryServesEveryRequest)
{
    TVNTManager m;
    m.AddFactory(std::make_unique<TVNTMultiInstanceFactory>(TVNTClassRef::Of<TService<1>>(), "", IService::IID));
    // The later registration differs in kind and number; if it won, Which() would return 2.
    m.AddFactory(std::make_unique<TVNTSingletonFactory>(TVNTClassRef::Of<TService<2>>(), "", IService::IID));
    for (int i = 0; i < 3; ++i) {
        void *p = nullptr;
        m.CreateInterface(IService::IID, &p, true);
        // Takes over the reference that came with the request, without adding one. The cast must
        // name the interface that was requested, since a void pointer carries no type to adjust
        // from.
        auto s = Ref<IService>::adopt(static_cast<IService *>(p));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->Which(), 1);
    }
    // The manager still exists here, so its multi-instance factory keeps no object alive.
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(RegistryTest, SingletonIsSharedAndLivesUntilTeardown)
{
    Warnings w;
    g_alive = 0;
    {
        TVNTManager m;
        m.AddFactory(std::make_unique<TVNTSingletonFactory>(TVNTClassRef::Of<TService<3>>(), "Unit Test", IService::IID));
        void *a = nullptr, *b = nullptr;
        m.CreateInterface(IService::IID, &a, true);
        m.CreateInterface(IService::IID, &b, true);
        EXPECT_EQ(a, b);
        // Each request handed out a reference of its own, though both pointers are the same.
        static_cast<IService *>(a)->Release();
        static_cast<IService *>(b)->Release();
        EXPECT_EQ(g_alive.load(), 1); // the factory keeps it
    }
    EXPECT_EQ(g_alive.load(), 0);
    EXPECT_TRUE(w.texts.empty()); // released before shutdown: silent
}

TEST(RegistryTest, MultiInstanceGivesANewObjectEachTime)
{
    TVNTManager m;
    m.AddFactory(std::make_unique<TVNTMultiInstanceFactory>(TVNTClassRef::Of<TService<4>>(), "", IService::IID));
    void *a = nullptr, *b = nullptr;
    m.CreateInterface(IService::IID, &a, true);
    m.CreateInterface(IService::IID, &b, true);
    // Both objects are still held here, so a reused address cannot make them look equal.
    EXPECT_NE(a, b);
    static_cast<IService *>(a)->Release();
    static_cast<IService *>(b)->Release();
}

TEST(RegistryTest, SingletonStillReferencedWarnsOnceWithClassAndCreator)
{
    Warnings w;
    // Declared outside the block so that it outlives the manager and forces the warning.
    Ref<IService> kept;
    {
        TVNTManager m;
        m.AddFactory(std::make_unique<TVNTSingletonFactory>(TVNTClassRef::Of<TService<5>>(), "Unit VNTDb", IService::IID));
        // Never requested, so it must add no warning: exactly one is expected below.
        m.AddFactory(std::make_unique<TVNTSingletonFactory>(TVNTClassRef::Of<TService<6>>(), "Unused", IOther::IID));
        void *p = nullptr;
        m.CreateInterface(IService::IID, &p, true);
        kept = Ref<IService>::adopt(static_cast<IService *>(p));
    }
    ASSERT_EQ(w.texts.size(), 1u);
    EXPECT_EQ(w.texts[0], "Class [TService<5>] singleton factory created by [Unit VNTDb] has unreleased interfaces");
    // Shutdown went on; the outside reference still works and frees the object.
    EXPECT_EQ(kept->Which(), 5);
    kept = nullptr;
}

TEST(RegistryTest, MissingFactoryAndMissingInterface)
{
    TVNTManager m;
    m.AddFactory(std::make_unique<TVNTMultiInstanceFactory>(TVNTClassRef::Of<TPlain>(), "", IOther::IID));
    // Starts as non-null to show that a failed request clears the pointer even when it does not
    // raise.
    void *p = reinterpret_cast<void *>(1);
    m.CreateInterface(IService::IID, &p, false);
    EXPECT_EQ(p, nullptr);
    try {
        m.CreateInterface(IService::IID, &p, true);
        FAIL();
    } catch (const EVNTRegistryError &e) {
        EXPECT_STREQ(e.what(), "No factory for interface {6E0B1C8A-1111-4A2B-9C3D-000000000001} found.");
    }
    // Here a factory is found, but the object it makes does not answer the ID, which gives a
    // different text.
    try {
        m.CreateInterface(IOther::IID, &p, true);
        FAIL();
    } catch (const EVNTRegistryError &e) {
        EXPECT_STREQ(e.what(), "Class [TPlain] does not implement interface [{6E0B1C8A-1111-4A2B-9C3D-000000000002}]");
    }
    EXPECT_EQ(p, nullptr);
}

TEST(RegistryTest, SingletonIsMadeOnceUnderConcurrentFirstRequests)
{
    g_made = 0;
    TVNTManager m;
    m.AddFactory(std::make_unique<TVNTSingletonFactory>(TVNTClassRef::Of<TService<7>>(), "", IService::IID));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes to its own element and nothing is moved.
    std::vector<void *> got(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { m.CreateInterface(IService::IID, &got[static_cast<std::size_t>(i)], true); });
    for (auto &t : threads)
        t.join();
    // Counts constructions, not living objects, so a second instance made and dropped at once
    // would show.
    EXPECT_EQ(g_made.load(), 1);
    for (void *p : got) {
        EXPECT_EQ(p, got[0]);
        static_cast<IService *>(p)->Release();
    }
}

TEST(RegistryTest, LinkEntryAndValueFromIndex)
{
    g_alive = 0;
    {
        // The temporary reference ends with this statement; the count of 1 is the entry's own
        // hold.
        TVNTLinkEntry e(Ref<IUnknown>(static_cast<IService *>(TVNTObject::Create<TService<8>>())));
        EXPECT_EQ(g_alive.load(), 1);
    }
    EXPECT_EQ(g_alive.load(), 0);

    TStringList l;
    // The value starts after the first equals sign, so "B=x=y" gives "x=y". A line without one and
    // an index past the end both give an empty text, replacing what was in v.
    l.SetText("A=1\r\nB=x=y\r\nC");
    std::string v = "old";
    VNTValueFromIndex(l, 1, v);
    EXPECT_EQ(v, "x=y");
    VNTValueFromIndex(l, 2, v);
    EXPECT_EQ(v, "");
    VNTValueFromIndex(l, 7, v);
    EXPECT_EQ(v, "");
}
