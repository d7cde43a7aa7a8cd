// Server definitions of the navigator bound to the DB manager's connections.
#include "core/VNTCoreServices.h"
#include "core/VNTDBManager.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/settings/VNTSettings.h"
#include "support/fake_engine.h"

#include <gtest/gtest.h>

using namespace vnt;

// Events are fired by hand through the connection's handlers, so no server is needed.
TEST(ServerBinding, DefinitionFollowsItsConnection)
{
    RegisterCoreServices();
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    TVNTDBManager::Current()->RegisterDBConnection(&test::TFakeEngineClass::Instance());
    Ref<IVNTDefinition> def = mgr->GetDefs()->Add();
    def->SetDriver("FAKE_DRIVER");
    def->SetName("Prod");
    def->SetAsString("HOSTNAME", "db1");
    InstallServerDefinitionBinder();

    // The name differs from "Prod" in case only and must still find that definition.
    auto d = std::make_unique<TServerDefinitionV1>();
    d->DefName = "prod";
    int connects = 0, disconnects = 0;
    d->OnConnect = [&](TServerDefinitionV1 &) { ++connects; };
    d->OnDisconnect = [&](TServerDefinitionV1 &) { ++disconnects; };
    d->InitConnection();
    ASSERT_TRUE(d->Connection());
    Ref<IVNTConnection> conn = d->Connection().query<IVNTConnection>();
    ASSERT_TRUE(conn);
    // The fake's own type is needed to preset the version that the connect event passes on.
    auto *fake = dynamic_cast<test::TFakeConnection *>(conn.get());
    ASSERT_TRUE(fake);
    fake->ServerVersion = 1150;

    EXPECT_EQ(d->GetAsString("HOSTNAME"), "db1");
    // Writing goes through to the manager's definition, not into a copy.
    d->SetAsString("SERVICE", "9088");
    EXPECT_EQ(def->GetAsString("SERVICE"), "9088");

    conn->GetOnConnect()(conn.get());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(d->ServerVersion(), 1150);
    conn->GetOnDisconnect()(conn.get());
    EXPECT_EQ(disconnects, 1);
    // The version holds only while connected: 1150 after the connect event, -1 after the
    // disconnect.
    EXPECT_EQ(d->ServerVersion(), -1);

    // Once the definition is gone, the connection's events reach nothing.
    d.reset();
    // The test's own reference keeps the connection alive, so its handlers can still be called;
    // the counts must stay at 1.
    conn->GetOnConnect()(conn.get());
    conn->GetOnDisconnect()(conn.get());
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);

    TServerDefinitionV1 unknown;
    unknown.DefName = "Missing";
    // No definition has this name, so there is no connection and reading a value gives an empty
    // text.
    unknown.InitConnection();
    EXPECT_FALSE(unknown.Connection());
    EXPECT_EQ(unknown.GetAsString("HOSTNAME"), "");

    // The binder is static and would outlast this test. The connection is let go before its engine
    // class is unregistered.
    TServerDefinitionV1::SetBinder({});
    conn = nullptr;
    TVNTDBManager::Current()->UnregisterDBConnection(&test::TFakeEngineClass::Instance());
}
