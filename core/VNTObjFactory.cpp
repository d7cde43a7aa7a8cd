/*
 * Serves requests for an interface GUID from a process-wide registry of factories, which the first
 * registration or request creates. A request goes from VNTCreateInterface to the manager, which
 * picks a factory under its read lock and calls the object after releasing it. g_instanceLock
 * guards the manager pointer and the count of running requests. VNTTerminate sets the flag, takes
 * the pointer and waits for that count to reach zero before it deletes the manager. From then on
 * registrations are discarded and requests get null.
 */
#include "core/VNTObjFactory.h"

#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBManager.h"

#include <QtCore/QtDebug>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cxxabi.h>

namespace vnt {

namespace {

std::mutex g_instanceLock;
TVNTManager *g_manager = nullptr;
std::atomic<bool> g_terminated{false};
// Requests under way (under g_instanceLock): the end waits for them, since a
// worker the end gave up on (a sampler inside an engine call) may be queuing an error.
int g_calls = 0;
std::condition_variable g_callsDone;

std::mutex g_warningLock;
TVNTWarningHandler g_warning;

void showWarning(const std::string &caption, const std::string &text)
{
    // The handler is copied under the lock and called without it, so a handler may itself call
    // VNTSetWarningHandler without a deadlock.
    TVNTWarningHandler h;
    {
        std::lock_guard<std::mutex> l(g_warningLock);
        h = g_warning;
    }
    if (h)
        h(caption, text);
    else
        qWarning("%s: %s", caption.c_str(), text.c_str());
}

} // namespace

std::string TVNTClassRef::DemangledClassName(const std::type_info &t)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> d(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && d) ? d.get() : t.name();
    if (auto pos = name.rfind("::"); pos != std::string::npos)
        name = name.substr(pos + 2);
    return name;
}

// ---- factories

TVNTSingletonFactory::~TVNTSingletonFactory()
{
    // m_held accounts for one reference, so any other count means that someone outside still holds
    // the object. The test must precede the release below, which may free the instance.
    if (m_instance && m_instance->GetRefCount() != 1)
        showWarning("Warning", "Class [" + ClassRef().Name + "] singleton factory created by [" + Creator() +
                                   "] has unreleased interfaces");
    m_held = nullptr;
    m_instance = nullptr;
}

TVNTObject *TVNTSingletonFactory::CreateObject()
{
    // Two threads making the first request at once get the same object instead of one each.
    std::lock_guard<std::mutex> l(m_createLock);
    if (!m_instance) {
        Ref<TVNTObject> o(ClassRef().Create());
        m_instance = o.get();
        m_held = std::move(o);
    }
    return m_instance;
}

void TVNTSingletonFactory::Register(std::unique_ptr<TVNTFactory> f)
{
    if (TVNTManager *m = TVNTManager::Instance())
        m->AddFactory(std::move(f));
}

TVNTObject *TVNTMultiInstanceFactory::CreateObject() { return ClassRef().Create(); }

void TVNTMultiInstanceFactory::Register(std::unique_ptr<TVNTFactory> f)
{
    if (TVNTManager *m = TVNTManager::Instance())
        m->AddFactory(std::move(f));
}

// ---- registry

TVNTManager::~TVNTManager()
{
    WriteGuard g(m_lock);
    // Popping one by one fixes the order, which the vector's own destructor does not promise.
    while (!m_factories.empty())
        m_factories.pop_back();
}

void TVNTManager::AddFactory(std::unique_ptr<TVNTFactory> factory)
{
    WriteGuard g(m_lock);
    m_factories.push_back(std::move(factory));
}

void TVNTManager::CreateInterface(const Guid &iid, void **out, bool raiseIfMissing)
{
    *out = nullptr;
    TVNTFactory *factory = nullptr;
    {
        ReadGuard g(m_lock);
        for (const auto &f : m_factories)
            if (f->IID() == iid) {
                factory = f.get();
                break;
            }
    }
    if (!factory) {
        if (raiseIfMissing)
            throw EVNTRegistryError("No factory for interface " + iid.toString() + " found.");
        return;
    }
    // The object is called outside the lock; a new object is held here so that it is
    // freed again when it does not answer the interface.
    Ref<TVNTObject> obj(factory->CreateObject());
    if (!obj || !obj->QueryInterface(iid, out) || !*out) {
        *out = nullptr;
        throw EVNTRegistryError("Class [" + factory->ClassRef().Name + "] does not implement interface [" +
                                iid.toString() + "]");
    }
}

TVNTManager *TVNTManager::Instance()
{
    std::lock_guard<std::mutex> l(g_instanceLock);
    if (!g_manager && !g_terminated.load())
        g_manager = new TVNTManager;
    return g_manager;
}

void VNTCreateInterface(const Guid &iid, void **out, bool raiseIfMissing)
{
    *out = nullptr;
    TVNTManager *m = nullptr;
    {
        std::lock_guard<std::mutex> l(g_instanceLock);
        if (g_terminated.load())
            return;
        if (!g_manager)
            g_manager = new TVNTManager;
        m = g_manager;
        // Counted in the same locked section that reads the pointer: VNTTerminate either waits for
        // this request or has already set the flag.
        ++g_calls;
    }
    // Counting down in a destructor also covers an exception from CreateInterface; a count left up
    // would block VNTTerminate for ever.
    struct TCallEnd {
        ~TCallEnd()
        {
            std::lock_guard<std::mutex> l(g_instanceLock);
            if (--g_calls == 0)
                g_callsDone.notify_all();
        }
    } end;
    m->CreateInterface(iid, out, raiseIfMissing);
}

void VNTTerminate()
{
    TVNTManager *m = nullptr;
    {
        std::unique_lock<std::mutex> l(g_instanceLock);
        if (g_terminated.exchange(true))
            return;
        m = std::exchange(g_manager, nullptr);
        // Waiting releases the lock, which TCallEnd needs to lower the count. A request must not
        // call this itself, since its own count would never drop.
        g_callsDone.wait(l, [] { return g_calls == 0; });
    }
    // Deleted outside the lock, because a service freed here may call VNTCreateInterface, which
    // takes that lock.
    delete m;
}

bool VNTTerminated() { return g_terminated.load(); }

void VNTSetWarningHandler(TVNTWarningHandler handler)
{
    std::lock_guard<std::mutex> l(g_warningLock);
    g_warning = std::move(handler);
}

void VNTDBManager(Ref<IVNTDBManager> &manager) { VNTCreateInterface(manager, true); }

void VNTValueFromIndex(const TStringList &strings, int index, std::string &value)
{
    value.clear();
    if (index >= 0 && index < strings.Count())
        value = strings.ValueFromIndex(index);
}

} // namespace vnt
