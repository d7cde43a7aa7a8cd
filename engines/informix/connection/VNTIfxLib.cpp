/*
 * Loads the Informix client library with dlopen, binds its entry points into one table and
 * publishes that table through an atomic pointer. g_lock guards the handler, the path, the module
 * and the table, while IfxApi reads the pointer without it. The outcome of the first load is kept,
 * so a new path takes effect only before that load or after an unload.
 */
#include "engines/informix/connection/VNTIfxLib.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtGlobal>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace vnt {

namespace {

constexpr const char *kCaption = "Informix Connectivity Problem";
constexpr const char *kFileName = "libvntifx.so";

std::mutex g_lock;
TIfxLibraryHandler g_handler;
std::string g_path;
void *g_module = nullptr;
TIfxApi g_api;
std::atomic<const TIfxApi *> g_bound{nullptr};
bool g_tried = false;

// LoadInformixLibrary calls this with g_lock held, so a handler must not call the functions here
// that take the lock.
void tell(const std::string &text)
{
    TIfxLibraryHandler h = g_handler;
    if (h)
        h(kCaption, text);
    else
        qWarning("%s: %s", kCaption, text.c_str());
}

std::vector<std::string> candidates()
{
    if (!g_path.empty())
        return {g_path};
    std::vector<std::string> c;
    if (QCoreApplication::instance())
        c.push_back(QCoreApplication::applicationDirPath().toStdString() + "/" + kFileName);
    c.push_back(kFileName);
    return c;
}

} // namespace

void SetInformixLibraryHandler(TIfxLibraryHandler handler)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_handler = std::move(handler);
}

void SetInformixLibraryPath(const std::string &path)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_path = path;
}

std::string InformixLibraryPath()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_path;
}

bool LoadInformixLibrary()
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_tried)
        return g_bound.load() != nullptr;
    g_tried = true;
    std::string reasons;
    for (const std::string &name : candidates()) {
        // A missing file is passed over without a reason; a bare name has no slash and goes to the
        // loader's search path.
        if (name.find('/') != std::string::npos && !QFileInfo::exists(QString::fromStdString(name)))
            continue;
        g_module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (g_module)
            break;
        const char *e = ::dlerror();
        reasons += std::string(e ? e : name.c_str()) + "\n";
    }
    if (!g_module) {
        tell("The Informix client library " + std::string(kFileName) + " could not be loaded.\n" + reasons);
        return false;
    }
    TIfxApi api;
    std::string missing;
// Missing names are collected rather than stopping at the first, so one message lists them all.
#define VNT_IFX_BIND(n)                                                              \
    api.n = reinterpret_cast<decltype(api.n)>(::dlsym(g_module, #n));                \
    if (!api.n)                                                                      \
        missing += std::string(missing.empty() ? "" : ", ") + #n;
    VNT_IFX_ENTRIES(VNT_IFX_BIND)
#undef VNT_IFX_BIND
    if (!missing.empty()) {
        ::dlclose(g_module);
        g_module = nullptr;
        tell("The Informix client library lacks the entry points " + missing + ".");
        return false;
    }
    // Optional, so a null here does not fail the load.
    api.vntifx_server_exists = reinterpret_cast<decltype(api.vntifx_server_exists)>(::dlsym(g_module, "vntifx_server_exists"));
    g_api = api;
    // Published last, so a reader sees either null or the full table.
    g_bound.store(&g_api);
    return true;
}

void UnloadInformixLibrary()
{
    std::lock_guard<std::mutex> g(g_lock);
    // Withdrawn before the module closes; a pointer fetched earlier must not be used after this.
    g_bound.store(nullptr);
    if (g_module)
        ::dlclose(g_module);
    g_module = nullptr;
    g_api = TIfxApi{};
    g_tried = false;
}

const TIfxApi *IfxApi() { return g_bound.load(std::memory_order_acquire); }

} // namespace vnt
