#pragma once
// The DB manager: engines and their detail factories, the pool of live connections,
// the server definitions and the backup folder.
#include "core/interfaces/VNTIntfDB.h"

namespace vnt {

class IVNTDBManager : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D82B}"_guid;

    virtual void GetBackupDir(std::string &dir) = 0;
    // The live connection of the definition, or a new unconnected one of its engine.
    virtual void GetConnectionByID(const std::string &definitionName, Ref<IVNTConnection> &conn) = 0;
    // Empty when no DB object class is registered for the driver and table.
    virtual void GetDBObjByTable(const std::string &driverId, const std::string &table, Ref<IVNTDBObject> &obj) = 0;
    virtual Ref<IVNTDefinitions> GetDefs() = 0;
    virtual void GetDetFactoryByID(const std::string &driverId, Ref<IVNTDBDetailFactory> &factory) = 0;
    virtual Ref<IVNTLanguage> GetLang() = 0;
    virtual void SetBackupDir(const std::string &dir) = 0;
    virtual void Close() = 0;
    virtual bool DefinitionDiffers(IVNTDefinition *first, IVNTDefinition *second) = 0;
    virtual void InitConnParams(const std::string &driverId, const std::string &definitionName, bool stored) = 0;
    // Driver ids, each with its connection-kind bit as the line's object.
    virtual void ListDriverIDs(TStringList &list) = 0;
    virtual void ListDrivers(TStringList &list) = 0;
    virtual void Open(IVNTLanguage *lang) = 0;
};

// The registry's DB manager; raises when none is registered.
void VNTDBManager(Ref<IVNTDBManager> &manager);

} // namespace vnt
