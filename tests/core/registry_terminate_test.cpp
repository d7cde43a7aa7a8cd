// The process-wide registry and its termination (its own executable, because
// termination is for good).
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"

#include <gtest/gtest.h>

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
} // namespace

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
