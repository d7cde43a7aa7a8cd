// The MySQL engine built as a plug-in module registers "MYSQL_DRIVER" while the DB
// manager holds it, and the linked-in registration does the same.
#include "core/VNTDBManager.h"
#include "engines/mysql/VNTMySqlFactory.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {
bool hasMySql(TVNTDBManager *m)
{
    TStringList ids;
    m->ListDriverIDs(ids);
    return ids.IndexOf("MYSQL_DRIVER") >= 0;
}
} // namespace

TEST(MySqlPlugin, ModuleAddsAndRemovesTheDriver)
{
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    mgr->SetPluginDir(VNT_BINARY_DIR "/modules/mysql");
    EXPECT_FALSE(hasMySql(mgr.get()));
    mgr->Open(nullptr);
    EXPECT_EQ(mgr->PluginCount(), 1);
    EXPECT_TRUE(hasMySql(mgr.get()));
    mgr->Close();
    EXPECT_EQ(mgr->PluginCount(), 0);
    EXPECT_FALSE(hasMySql(mgr.get()));
}

TEST(MySqlPlugin, LinkedInRegistration)
{
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    mgr->SetPluginDir("/nonexistent/PlugIns");
    mgr->Open(nullptr);
    RegisterMySqlEngine(mgr.get());
    EXPECT_TRUE(hasMySql(mgr.get()));
    UnregisterMySqlEngine(mgr.get());
    EXPECT_FALSE(hasMySql(mgr.get()));
    mgr->Close();
}
