// A plug-in module that registers one engine, "PLUGIN_DRIVER", while loaded.
#include "core/VNTDBManager.h"
#include "core/VNTDummyDriver.h"

namespace {

class TPluginClass : public vnt::TVNTDummyConnectionClass {
public:
    std::string GetConnID() const override { return "PLUGIN_DRIVER"; }
    int GetConnFlag() const override { return 16; }
};

const TPluginClass g_class;
vnt::TVNTDBManager *g_manager = nullptr;

} // namespace

extern "C" __attribute__((visibility("default"))) void RegisterPlugin(vnt::TVNTDBManager *manager)
{
    g_manager = manager;
    manager->RegisterDBConnection(&g_class);
}

extern "C" __attribute__((visibility("default"))) void UnRegisterPlugin()
{
    if (g_manager)
        g_manager->UnregisterDBConnection(&g_class);
    g_manager = nullptr;
}
