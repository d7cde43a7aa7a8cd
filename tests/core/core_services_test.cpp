// The start-up registration makes every core service obtainable.
#include "core/VNTCoreServices.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTLog.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "core/interfaces/IVNTSelSections.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(CoreServices, EveryServiceIsServed)
{
    RegisterCoreServices();
    // The second call is deliberate: registering again must leave the services obtainable.
    RegisterCoreServices();
    EXPECT_TRUE(VNTGetInterface<IVNTDBManager>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTDBError>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTLanguage>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTDetailData>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTLog>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTDefinitions>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTSelColumns>(false));
    EXPECT_TRUE(VNTGetInterface<IVNTSelSections>(false));
    // Both references live until the end of this statement, so two separate objects could not
    // share an address. Equal pointers therefore prove that the language service is one shared
    // instance.
    EXPECT_EQ(VNTGetInterface<IVNTLanguage>().get(), VNTGetInterface<IVNTLanguage>().get());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    // A manager obtained through the registry must also supply its definitions, which needs no
    // separate set-up by the caller.
    EXPECT_TRUE(mgr->GetDefs());
}
