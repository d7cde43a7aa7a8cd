// The MySQL engine as a plug-in module (mysql.dbd): the DB manager calls
// RegisterPlugin after loading the module and UnRegisterPlugin before unloading it.
#include "core/VNTObjFactory.h"
#include "engines/mysql/VNTMySqlFactory.h"

namespace {
vnt::TVNTDBManager *g_manager = nullptr;
}

extern "C" __attribute__((visibility("default"))) void RegisterPlugin(vnt::TVNTDBManager *manager)
{
    g_manager = manager;
    vnt::RegisterMySqlEngine(manager);
}

extern "C" __attribute__((visibility("default"))) void UnRegisterPlugin()
{
    if (!g_manager)
        return;
    vnt::UnregisterMySqlEngine(g_manager);
    vnt::FinalizeMySqlEngine();
    // The module carries its own copy of the core; its registry goes with it.
    vnt::VNTTerminate();
    g_manager = nullptr;
}
