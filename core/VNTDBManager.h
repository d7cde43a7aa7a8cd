#pragma once
// The DB manager: registered engines and detail factories, plug-in modules, the pool
// of live connections by definition name, the server definitions and the backup folder.
#include "core/VNTConnection.h"
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTNotifyObject.h"

#include <functional>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vnt {

class TVNTDBDetailFactory;

// Class side of an engine's detail factory.
struct TVNTDetFactoryClass {
    std::string ConnID; // the engine's driver id
    std::function<TVNTDBDetailFactory *()> Create;
};

// What a plug-in module exports (C linkage): RegisterPlugin(manager) after loading,
// UnRegisterPlugin() before unloading.
class TVNTDBManager;
using TVNTRegisterPluginFn = void (*)(TVNTDBManager *manager);
using TVNTUnRegisterPluginFn = void (*)();

class TVNTDBManager : public TVNTObject, public IVNTDBManager, public IVNTNotifyObject, public TVNTConnectionHost {
public:
    TVNTDBManager();
    ~TVNTDBManager() override;

    // IVNTDBManager
    void GetBackupDir(std::string &dir) override;
    void GetConnectionByID(const std::string &definitionName, Ref<IVNTConnection> &conn) override;
    void GetDBObjByTable(const std::string &driverId, const std::string &table, Ref<IVNTDBObject> &obj) override;
    Ref<IVNTDefinitions> GetDefs() override;
    void GetDetFactoryByID(const std::string &driverId, Ref<IVNTDBDetailFactory> &factory) override;
    Ref<IVNTLanguage> GetLang() override;
    void SetBackupDir(const std::string &dir) override;
    void Close() override;
    bool DefinitionDiffers(IVNTDefinition *first, IVNTDefinition *second) override;
    void InitConnParams(const std::string &driverId, const std::string &definitionName, bool stored) override;
    void ListDriverIDs(TStringList &list) override;
    void ListDrivers(TStringList &list) override;
    void Open(IVNTLanguage *lang) override;

    // IVNTNotifyObject
    std::string GetObjName() override { return "VNTDBManager"; }
    void Notify(const Guid &iid, std::uint8_t phase) override;

    // TVNTConnectionHost
    void AddLiveConnection(TVNTConnection *conn) override;
    void RemoveLiveConnection(TVNTConnection *conn) override;
    IVNTDBManager *AsDBManager() override { return this; }

    // Engines and plug-ins. Virtual, so a plug-in module that links its own copy of
    // the core still runs the program's code on the program's manager.
    virtual void RegisterDBConnection(const TVNTConnectionClass *cls);
    virtual void RegisterDetFactory(const TVNTDetFactoryClass *cls);
    virtual void UnregisterDBConnection(const TVNTConnectionClass *cls);
    virtual void UnregisterDetFactory(const TVNTDetFactoryClass *cls);
    virtual void InitLanguage();

    // The folder plug-in modules are loaded from (default: PlugIns next to the executable).
    void SetPluginDir(const std::string &dir);
    int LiveConnectionCount();
    int PluginCount();

    // The process-wide manager while one exists.
    static TVNTDBManager *Current();

protected:
    void *GetInterface(const Guid &iid) override;

private:
    void loadPlugins();
    void unloadPlugins();
    void defAfterLoad(IVNTDefinitions *defs);
    // The first live connection (in the order they came) whose definition carries the
    // name and that is not going away, with a reference taken. Under m_lock.
    Ref<IVNTConnection> findLiveConnection(const std::string &definitionName);

    RWLock m_lock;
    std::vector<TVNTConnection *> m_connections; // uncounted
    // The live connections by the definition each was made with (it keeps it for its
    // life), and the order they came in: a look-up by name asks which definitions may
    // carry it instead of reading every connection's name.
    struct TLiveEntry {
        const IVNTDefinition *def;
        std::uint64_t seq;
    };
    std::unordered_map<const TVNTConnection *, TLiveEntry> m_liveEntries;
    std::unordered_multimap<const IVNTDefinition *, TVNTConnection *> m_liveByDef;
    std::uint64_t m_liveSeq = 0;
    std::vector<const TVNTConnectionClass *> m_connClasses;
    std::vector<const TVNTDetFactoryClass *> m_factoryClasses;
    std::vector<TVNTDBDetailFactory *> m_factories; // uncounted, remove themselves
    Ref<IVNTLanguage> m_lang;
    Ref<IVNTDefinitions> m_defs;
    std::string m_backupDir;
    std::string m_pluginDir;
    std::vector<void *> m_plugins;
    bool m_closed = false;
};

// Registers the DB manager and the error queue with the registry and makes the
// manager at once.
void RegisterDBServices();

} // namespace vnt
