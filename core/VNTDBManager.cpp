/*
 * Finds database engines, live connections and detail factories by name, and makes a connection or
 * factory when none is alive. Open stores the language service and loads the plug-ins, which get
 * the manager to register their classes with; lookups then match a driver id against those
 * classes, and Close undoes both steps. Connections and factories are listed by uncounted pointer,
 * so a lookup pins one with TryAddRef before handing it out. One lock guards the lists: lookups
 * read, upgrade to write only to make something, and then search again.
 */
#include "core/VNTDBManager.h"

#include "core/VNTDBDetailFactory.h"
#include "core/VNTDBError.h"
#include "core/VNTDataObj.h"
#include "core/VNTDef.h"
#include "core/VNTFileTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBObject.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>

namespace vnt {

namespace {

std::atomic<TVNTDBManager *> g_current{nullptr};

// Follows the link to the running binary, so the working directory plays no part. The result is
// empty when the link cannot be read.
std::string executableDir()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.symLinkTarget().isEmpty() ? std::string() : QFileInfo(exe.symLinkTarget()).absolutePath().toStdString();
}

// Connections call this through the pointer set in RegisterDBServices. The result is cleared first
// and stays null when the connection has no host, its host is no DB manager or it has no class.
void getDBObj(TVNTConnection *conn, const std::string &table, Ref<IVNTDBObject> &obj)
{
    obj = nullptr;
    TVNTConnectionHost *host = conn->Manager();
    IVNTDBManager *mgr = host ? host->AsDBManager() : nullptr;
    if (!mgr || !conn->ConnClass())
        return;
    mgr->GetDBObjByTable(conn->ConnClass()->GetConnID(), table, obj);
    if (obj)
        obj->SetConnection(conn);
}

} // namespace

TVNTDBManager::TVNTDBManager()
{
    // A program at /opt/app/vnt looks for plug-ins in /opt/app/PlugIns. An unknown program folder
    // leaves the path empty, and loadPlugins then does nothing.
    m_pluginDir = executableDir();
    if (!m_pluginDir.empty())
        m_pluginDir += "/PlugIns";
    g_current.store(this);
}

TVNTDBManager::~TVNTDBManager()
{
    // Comes first because Close still needs the connection list and the language reference that
    // are dropped below.
    Close();
    {
        WriteGuard g(m_lock);
        // Connections and factories outlive us only as orphans: cut their links.
        for (auto *f : m_factories)
            f->SetOnDestroy(nullptr);
        m_factories.clear();
        m_connections.clear();
        m_liveEntries.clear();
        m_liveByDef.clear();
        m_defs = nullptr;
    }
    // Clears the pointer only while it still names this manager, so a newer one stays current. The
    // copy is needed because a failed exchange overwrites its first argument.
    TVNTDBManager *self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

TVNTDBManager *TVNTDBManager::Current() { return g_current.load(); }

void *TVNTDBManager::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDBManager>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTNotifyObject>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

void TVNTDBManager::GetBackupDir(std::string &dir)
{
    ReadGuard g(m_lock);
    dir = m_backupDir;
}

void TVNTDBManager::SetBackupDir(const std::string &dir)
{
    ReadGuard g(m_lock);
    if (dir == m_backupDir)
        return;
    WriteGuard w(m_lock);
    m_backupDir = dir;
}

// Enters the connection in three places: the list in order of creation, its own entry, and the
// index by definition that findLiveConnection searches. RemoveLiveConnection has to undo all
// three.
void TVNTDBManager::AddLiveConnection(TVNTConnection *conn)
{
    WriteGuard g(m_lock);
    m_connections.push_back(conn);
    const Ref<IVNTDefinition> def = conn->GetDefinition();
    // The definition's address is remembered as a plain key, so removal finds the same index row
    // without asking the connection again. The rising number records age.
    m_liveEntries[conn] = TLiveEntry{def.get(), ++m_liveSeq};
    m_liveByDef.emplace(def.get(), conn);
}

void TVNTDBManager::RemoveLiveConnection(TVNTConnection *conn)
{
    WriteGuard g(m_lock);
    auto it = std::find(m_connections.begin(), m_connections.end(), conn);
    if (it != m_connections.end())
        m_connections.erase(it);
    const auto e = m_liveEntries.find(conn);
    if (e == m_liveEntries.end())
        return;
    const auto [first, last] = m_liveByDef.equal_range(e->second.def);
    for (auto i = first; i != last; ++i) {
        if (i->second == conn) {
            m_liveByDef.erase(i);
            break;
        }
    }
    m_liveEntries.erase(e);
}

// The caller must hold m_lock. The definitions found by name are only candidates, so each
// connection's current name is compared again before it counts as a match.
Ref<IVNTConnection> TVNTDBManager::findLiveConnection(const std::string &definitionName)
{
    std::vector<std::pair<std::uint64_t, TVNTConnection *>> found;
    for (const IVNTDefinition *d : DefinitionsPossiblyNamed(definitionName)) {
        const auto [first, last] = m_liveByDef.equal_range(d);
        for (auto i = first; i != last; ++i)
            found.emplace_back(m_liveEntries.at(i->second).seq, i->second);
    }
    // Sorts by sequence number, oldest first: of connections 5 and 2, number 2 is tried first, and
    // 5 is used only if 2 fails the name test or is going away.
    std::sort(found.begin(), found.end());
    for (const auto &[seq, c] : found) {
        Ref<IVNTDefinition> def = c->GetDefinition();
        if (!def || !SameDefinitionName(def->GetName(), definitionName))
            continue;
        // A connection whose last reference is going away is not handed out again;
        // checking the count and adding a reference must be one step.
        if (c->TryAddRef())
            return Ref<IVNTConnection>::adopt(static_cast<IVNTConnection *>(c));
    }
    return {};
}

// Leaves conn null when the name has no definition or no registered class serves its driver.
void TVNTDBManager::GetConnectionByID(const std::string &definitionName, Ref<IVNTConnection> &conn)
{
    conn = nullptr;
    {
        ReadGuard g(m_lock);
        if ((conn = findLiveConnection(definitionName)))
            return;
    }
    // The first read lock has ended here, so the definitions are fetched and searched without
    // holding up the manager's other users.
    const Ref<IVNTDefinitions> defs = GetDefs();
    Ref<IVNTDefinition> def = defs ? defs->FindDefinition(definitionName) : Ref<IVNTDefinition>();
    if (!def)
        return;
    const std::string driver = def->GetDriver();
    ReadGuard g(m_lock);
    for (const TVNTConnectionClass *cls : m_connClasses) {
        if (!SameTextAscii(driver, cls->GetConnID()))
            continue;
        WriteGuard w(m_lock);
        // Another thread may have made it while we upgraded.
        if ((conn = findLiveConnection(definitionName)))
            return;
        // Search and creation share one write lock, so a second thread asking for the same name
        // waits and then searches again.
        conn = Ref<IVNTConnection>(static_cast<IVNTConnection *>(cls->Create(def.get(), this)));
        return;
    }
}

void TVNTDBManager::GetDBObjByTable(const std::string &, const std::string &, Ref<IVNTDBObject> &obj)
{
    // No DB object class is registered in this program: the class table stays empty.
    obj = nullptr;
}

Ref<IVNTDefinitions> TVNTDBManager::GetDefs()
{
    // The reference itself is read under the lock: another thread may be making it.
    ReadGuard g(m_lock);
    if (!m_defs) {
        WriteGuard w(m_lock);
        // Tested again because another thread may have made the collection between the read and
        // the write lock.
        if (!m_defs) {
            VNTCreateInterface(m_defs, true);
            if (m_defs)
                m_defs->SetAfterLoad([this](IVNTDefinitions *defs) { defAfterLoad(defs); });
        }
    }
    return m_defs;
}

void TVNTDBManager::defAfterLoad(IVNTDefinitions *)
{
    // Definitions whose engine is missing are kept: they are not served, but a
    // plug-in missing for one run must not cost the user their server definitions.
}

// Returns the live factory for a driver or makes one from the registered class. The result stays
// null for a driver id that no class has.
void TVNTDBManager::GetDetFactoryByID(const std::string &driverId, Ref<IVNTDBDetailFactory> &factory)
{
    factory = nullptr;
    // Factories passed over are released only after the lock: the last release
    // frees one, and a freed factory leaves m_factories while we walk it.
    std::vector<Ref<IVNTDBDetailFactory>> passed;
    // Locals are destroyed in reverse order, so the guard has to stand below the vector for the
    // lock to go first.
    ReadGuard g(m_lock);
    // A factory stays in the list until its destructor has run down to the base
    // class, so it is pinned (try-add-ref) before anything is asked of it.
    auto findLive = [&]() -> bool {
        for (TVNTDBDetailFactory *f : m_factories) {
            if (!f->TryAddRef())
                continue;
            auto r = Ref<IVNTDBDetailFactory>::adopt(static_cast<IVNTDBDetailFactory *>(f));
            if (SameTextAscii(f->GetConnID(), driverId)) {
                factory = std::move(r);
                return true;
            }
            passed.push_back(std::move(r));
        }
        return false;
    };
    if (findLive())
        return;
    for (const TVNTDetFactoryClass *cls : m_factoryClasses) {
        if (!SameTextAscii(cls->ConnID, driverId))
            continue;
        WriteGuard w(m_lock);
        // Another thread may have made it while we upgraded.
        if (findLive())
            return;
        TVNTDBDetailFactory *f = cls->Create();
        // The factory's base destructor calls this on whichever thread drops the last reference.
        // It only compares addresses, as the object is no longer whole.
        f->SetOnDestroy([this](TVNTDBDetailFactory *gone) {
            WriteGuard w2(m_lock);
            auto it = std::find(m_factories.begin(), m_factories.end(), gone);
            if (it != m_factories.end())
                m_factories.erase(it);
        });
        // The first listed connection with this driver id is given to the factory; with none, the
        // factory starts without a connection.
        for (TVNTConnection *c : m_connections) {
            std::string id;
            c->GetConnectionID(id);
            if (id == driverId) {
                f->SetConnection(c);
                break;
            }
        }
        // Listing does not keep the factory alive: once its users let go, it is destroyed and the
        // handler above takes it off the list. Listing it and taking the first reference share the
        // write lock, so other threads do not meet it uncounted.
        m_factories.push_back(f);
        factory = Ref<IVNTDBDetailFactory>(static_cast<IVNTDBDetailFactory *>(f));
        return;
    }
}

Ref<IVNTLanguage> TVNTDBManager::GetLang() { return m_lang; }

// Two null definitions count as equal, one null as different. Values are looked up by name, so
// HOST=a, PORT=1 equals PORT=1, HOST=a despite the order.
bool TVNTDBManager::DefinitionDiffers(IVNTDefinition *first, IVNTDefinition *second)
{
    if (!first || !second)
        return first != second;
    const TStringList &a = first->GetParams();
    const TStringList &b = second->GetParams();
    if (a.Count() != b.Count())
        return true;
    for (int i = 0; i < a.Count(); ++i) {
        const std::string name = a.Names(i);
        if (first->GetAsString(name) != second->GetAsString(name))
            return true;
    }
    return false;
}

// Creates a definition from the engine's default parameters. It does nothing when the name is
// already taken or no class has the driver id.
void TVNTDBManager::InitConnParams(const std::string &driverId, const std::string &definitionName, bool stored)
{
    Ref<IVNTDefinitions> defs = GetDefs();
    if (!defs || defs->DefinitionByName(definitionName))
        return;
    ReadGuard g(m_lock);
    for (const TVNTConnectionClass *cls : m_connClasses) {
        if (!SameTextAscii(cls->GetConnID(), driverId))
            continue;
        Ref<IVNTDefinition> def = stored ? defs->AddLoaded() : defs->Add();
        TStringList params;
        cls->ConnectParams(params);
        def->SetParams(params);
        // Driver and name follow the defaults, so the caller's values are the last ones written.
        def->SetDriver(driverId);
        def->SetName(definitionName);
        return;
    }
}

void TVNTDBManager::ListDriverIDs(TStringList &list)
{
    ReadGuard g(m_lock);
    for (const TVNTConnectionClass *cls : m_connClasses)
        list.Add(cls->GetConnID(), cls->GetConnFlag());
}

// Lists in order of registration. TVNTDBDetailFactory::DriverIds leaves out the first entry and so
// depends on that order.
void TVNTDBManager::ListDrivers(TStringList &list)
{
    ReadGuard g(m_lock);
    for (const TVNTConnectionClass *cls : m_connClasses)
        list.Add(cls->GetConnID());
}

// The language is stored before the plug-ins load, because RegisterDBConnection passes it to each
// class as it arrives. Both later steps run after the lock is released.
void TVNTDBManager::Open(IVNTLanguage *lang)
{
    {
        WriteGuard g(m_lock);
        m_lang = lang;
        m_closed = false;
    }
    if (lang)
        lang->RegisterNotifyObject(this);
    loadPlugins();
}

void TVNTDBManager::Close()
{
    unloadPlugins();
    Ref<IVNTLanguage> lang;
    {
        WriteGuard g(m_lock);
        // A repeated Close ends here, such as the destructor's after an explicit one.
        if (m_closed)
            return;
        m_closed = true;
        // Disconnect from the newest to the oldest; a connection may leave the list
        // while it disconnects, so work on a counted snapshot.
        std::vector<Ref<IVNTConnection>> live;
        for (TVNTConnection *c : m_connections)
            if (c->TryAddRef())
                live.push_back(Ref<IVNTConnection>::adopt(static_cast<IVNTConnection *>(c)));
        for (auto it = live.rbegin(); it != live.rend(); ++it)
            (*it)->ForceDisconnect();
        // Moved out under the lock but used after it, so the language service is not called while
        // the manager is locked.
        lang = std::move(m_lang);
    }
    if (lang)
        lang->UnRegisterNotifyObject(this);
}

// Reacts only to phase 1 of the language service, by renewing the captions of connections and
// factories.
void TVNTDBManager::Notify(const Guid &iid, std::uint8_t phase)
{
    if (iid == IVNTLanguage::IID && phase == 1)
        InitLanguage();
}

void TVNTDBManager::InitLanguage()
{
    std::vector<Ref<IVNTDBDetailFactory>> pinned; // released after the lock, see GetDetFactoryByID
    ReadGuard g(m_lock);
    for (TVNTConnection *c : m_connections)
        c->InitLanguage(m_lang.get());
    for (TVNTDBDetailFactory *f : m_factories)
        if (f->TryAddRef()) {
            pinned.push_back(Ref<IVNTDBDetailFactory>::adopt(static_cast<IVNTDBDetailFactory *>(f)));
            f->InitLanguage();
        }
}

// Only the pointer is kept, so the class object must stay valid until it is unregistered. A class
// registered before Open gets no InitLang call here.
void TVNTDBManager::RegisterDBConnection(const TVNTConnectionClass *cls)
{
    WriteGuard g(m_lock);
    m_connClasses.push_back(cls);
    if (m_lang)
        cls->InitLang(m_lang.get());
}

void TVNTDBManager::RegisterDetFactory(const TVNTDetFactoryClass *cls)
{
    WriteGuard g(m_lock);
    m_factoryClasses.push_back(cls);
}

// Removes the newest equal entry, so a class registered twice stays registered once: A, B, A
// becomes A, B. An item that is not found changes nothing.
template <class T>
static void removeLast(std::vector<T> &v, T item)
{
    auto it = std::find(v.rbegin(), v.rend(), item);
    // The base of a reverse iterator points one place behind its element, so stepping on by one
    // first yields the element itself.
    if (it != v.rend())
        v.erase(std::next(it).base());
}

void TVNTDBManager::UnregisterDBConnection(const TVNTConnectionClass *cls)
{
    WriteGuard g(m_lock);
    removeLast(m_connClasses, cls);
}

void TVNTDBManager::UnregisterDetFactory(const TVNTDetFactoryClass *cls)
{
    WriteGuard g(m_lock);
    removeLast(m_factoryClasses, cls);
}

// Takes effect at the next Open; plug-ins already loaded stay.
void TVNTDBManager::SetPluginDir(const std::string &dir)
{
    WriteGuard g(m_lock);
    m_pluginDir = dir;
}

int TVNTDBManager::LiveConnectionCount()
{
    ReadGuard g(m_lock);
    return static_cast<int>(m_connections.size());
}

int TVNTDBManager::PluginCount()
{
    ReadGuard g(m_lock);
    return static_cast<int>(m_plugins.size());
}

void TVNTDBManager::loadPlugins()
{
    std::string dir;
    {
        ReadGuard g(m_lock);
        dir = m_pluginDir;
    }
    if (dir.empty())
        return;
    const QDir folder(QString::fromStdString(dir));
    if (!folder.exists())
        return;
    // Sorted by name, so the same folder gives the same order of registration at each start.
    const QStringList names = folder.entryList({QStringLiteral("*.dbd")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        // Always an absolute path: never let the loader search for the module.
        const std::string path = folder.absoluteFilePath(name).toStdString();
        // Code runs in the program with the user's rights: never from a file or
        // folder that someone else may change.
        std::string why;
        if (!IsTrustedFile(path, &why)) {
            if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
                log->SaveEntry("Plug-in not loaded: " + why);
            continue;
        }
        // RTLD_NOW makes a module with unresolved symbols fail here instead of at a later call,
        // and RTLD_LOCAL keeps the equally named entry points of several plug-ins apart.
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue; // a failed load gives no handle; looking symbols up in it would find our own
        auto reg = reinterpret_cast<TVNTRegisterPluginFn>(dlsym(handle, "RegisterPlugin"));
        if (!reg) {
            dlclose(handle);
            continue;
        }
        // Runs without the lock held, since the register methods take it themselves. The handle is
        // noted afterwards for unloadPlugins.
        reg(this);
        WriteGuard g(m_lock);
        m_plugins.push_back(handle);
    }
}

void TVNTDBManager::unloadPlugins()
{
    std::vector<void *> handles;
    {
        WriteGuard g(m_lock);
        // Swapping empties the member under the lock, so a second call finds nothing and each
        // handle is closed once.
        handles.swap(m_plugins);
    }
    for (void *handle : handles) {
        // Must come before dlclose, which may unmap the code this calls. A plug-in without the
        // entry point is just closed.
        if (auto unreg = reinterpret_cast<TVNTUnRegisterPluginFn>(dlsym(handle, "UnRegisterPlugin")))
            unreg();
        dlclose(handle);
    }
}

// The manager's factory must be registered before VNTDBManager asks for the instance at the end.
void RegisterDBServices()
{
    TVNTSingletonFactory::Create<TVNTDBManager>("Unit VNTDb", IVNTDBManager::IID);
    RegisterErrorQueue();
    RegisterDataObj();
    TVNTConnection::SetDBObjGetter(&getDBObj);
    Ref<IVNTDBManager> mgr;
    VNTDBManager(mgr); // made at once; the factory keeps it alive
}

} // namespace vnt
