// The Informix engine registers "INFORMIX_DRIVER" as a plug-in module while the
// DB manager holds it and as the linked-in engine; without its client library it
// still registers, tells the handler once and answers connects with 25.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "engines/informix/VNTInformix.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {
// Reads the driver list afresh on each call, so the same check works before and after a load;
// IndexOf answers -1 for an absent ID.
bool hasInformix(TVNTDBManager *m)
{
    TStringList ids;
    m->ListDriverIDs(ids);
    return ids.IndexOf("INFORMIX_DRIVER") >= 0;
}
} // namespace

TEST(IfxPlugin, ModuleAddsAndRemovesTheDriver)
{
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    mgr->SetPluginDir(VNT_BINARY_DIR "/modules/informix");
    EXPECT_FALSE(hasInformix(mgr.get()));
    mgr->Open(nullptr);
    EXPECT_EQ(mgr->PluginCount(), 1);
    EXPECT_TRUE(hasInformix(mgr.get()));
    mgr->Close();
    EXPECT_EQ(mgr->PluginCount(), 0);
    EXPECT_FALSE(hasInformix(mgr.get()));
}

TEST(IfxPlugin, MissingClientLibraryIsReportedOnceAndConnectsAnswer25)
{
    // The library state is reached through free functions, not through the manager, so the test
    // starts unloaded: a library already in place would hide the bad path set below.
    UnloadInformixLibrary();
    std::vector<std::string> told;
    SetInformixLibraryHandler([&](const std::string &caption, const std::string &text) {
        told.push_back(caption + ": " + text);
    });
    SetInformixLibraryPath("/nonexistent/libvntifx.so");
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    // With a plug-in directory that does not exist, the driver can only come from
    // RegisterInformixEngine, which is what this test wants to see.
    mgr->SetPluginDir("/nonexistent/PlugIns");
    mgr->Open(nullptr);
    RegisterInformixEngine(mgr.get());
    EXPECT_TRUE(hasInformix(mgr.get())) << "definitions of the engine are kept";
    ASSERT_EQ(1u, told.size());
    // Position 0 means the joined text starts with the caption; the rest of the message is left
    // open.
    EXPECT_EQ(0u, told[0].find("Informix Connectivity Problem: "));
    EXPECT_EQ(nullptr, IfxApi());

    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetDriver("INFORMIX_DRIVER");
    Ref<IVNTConnection> c(TVNTInformixClass::Instance().Create(def.get(), nullptr));
    EXPECT_EQ(25, c->connect("", 0));
    std::string info;
    c->GetCmdInfo(info);
    EXPECT_EQ("Error on initialization\n", info);

    UnregisterInformixEngine(mgr.get());
    EXPECT_FALSE(hasInformix(mgr.get()));
    mgr->Close();
    // The handler captures the local vector told by reference, so it must be detached before that
    // vector goes out of scope.
    SetInformixLibraryHandler(nullptr);
    SetInformixLibraryPath("");
    UnloadInformixLibrary();
}
