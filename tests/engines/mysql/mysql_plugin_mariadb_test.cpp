// A connection made by the MySQL plug-in module through the DB manager talks to the
// private server like the linked-in engine.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(MySqlPluginServer, ConnectionOfTheModuleRunsStatements)
{
    VNT_REQUIRE_MARIADB(db);
    RegisterDefinitionServices();
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    // The directory has to be known before Open, after which the one module there is expected to
    // be counted.
    mgr->SetPluginDir(VNT_BINARY_DIR "/modules/mysql");
    mgr->Open(nullptr);
    ASSERT_EQ(mgr->PluginCount(), 1);
    {
        // The inner scope releases the definition and the connection before the manager is closed
        // below, so neither reference outlives the Close that brings the plug-in count to 0.
        Ref<IVNTDefinition> d = mgr->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName("plugin server");
        d->SetAsString("HOSTNAME", db.host);
        d->SetAsString("PORT", std::to_string(db.port));
        // Login and password are put into the definition encrypted, host and port as plain text.
        d->SetAsString("LOGIN", EncryptDB(db.user));
        d->SetAsString("PASSWORD", EncryptDB(db.password));
        Ref<IVNTConnection> c;
        mgr->GetConnectionByID("plugin server", c);
        ASSERT_TRUE(c);
        std::string id;
        c->GetConnectionID(id);
        EXPECT_EQ(id, "MYSQL_DRIVER");
        ASSERT_EQ(c->connect("", 0), 0);
        TData rows;
        TStringList info;
        ASSERT_EQ(c->SelectResult("SELECT 6 * 7", rows, info), 0);
        // Row 0 is not data, so the single value of the result stands in row 1.
        EXPECT_EQ(rows[1][0], "42");
        EXPECT_EQ(c->Disconnect(), 0);
    }
    mgr->Close();
    EXPECT_EQ(mgr->PluginCount(), 0);
}
