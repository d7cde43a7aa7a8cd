// The Informix engine as a plug-in module (informix.dbd): the DB manager calls
// RegisterPlugin after loading the module and UnRegisterPlugin before unloading it.
#include "core/VNTObjFactory.h"
#include "engines/informix/VNTInformix.h"

namespace {
vnt::TVNTDBManager *g_manager = nullptr;
}

extern "C" __attribute__((visibility("default"))) void RegisterPlugin(vnt::TVNTDBManager *manager)
{
    g_manager = manager;
    vnt::RegisterInformixEngine(manager);
}

extern "C" __attribute__((visibility("default"))) void UnRegisterPlugin()
{
    if (!g_manager)
        return;
    vnt::UnregisterInformixEngine(g_manager);
    vnt::FinalizeInformixEngine();
    // The module carries its own copy of the core; its registry goes with it.
    vnt::VNTTerminate();
    g_manager = nullptr;
}
