/*
 * Creates the null driver's connections and detail factory and enters both classes with the
 * manager. The shared driver id ties them together: a connection finds its factory by asking the
 * manager for that id.
 */
#include "core/VNTDummyDriver.h"

#include "core/VNTDBManager.h"
#include "core/interfaces/IVNTDBManager.h"

namespace vnt {

TVNTConnection *TVNTDummyConnectionClass::Create(IVNTDefinition *def, TVNTConnectionHost *manager) const
{
    return TVNTObject::Create<TVNTDummyConnection>(def, manager);
}

const TVNTDummyConnectionClass &TVNTDummyConnectionClass::Instance()
{
    // One object for the whole process. Registering and unregistering pass its address, so both
    // calls mean the same class.
    static const TVNTDummyConnectionClass cls;
    return cls;
}

TVNTDummyConnection::TVNTDummyConnection(IVNTDefinition *def, TVNTConnectionHost *manager)
    : TVNTConnection(def, manager)
{
    SetConnClass(&TVNTDummyConnectionClass::Instance());
}

void *TVNTDummyConnection::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTConnectionMeta>(this, iid))
        return p;
    return TVNTConnection::GetInterface(iid);
}

Ref<IVNTDBDetailFactory> TVNTDummyConnection::detailFactory()
{
    // Stays empty when there is no manager or the manager does not fill it, so callers have to
    // test the result.
    Ref<IVNTDBDetailFactory> f;
    if (Ref<IVNTDBManager> mgr = GetDBManager())
        mgr->GetDetFactoryByID(TVNTDummyConnectionClass::Instance().GetConnID(), f);
    return f;
}

const TVNTDetFactoryClass &TVNTDummyDBDetailFactory::Class()
{
    // The creator has no captures and runs only when a factory is wanted.
    static const TVNTDetFactoryClass cls{DummyDriverId, [] {
                                             return static_cast<TVNTDBDetailFactory *>(
                                                 TVNTObject::Create<TVNTDummyDBDetailFactory>());
                                         }};
    return cls;
}

void RegisterDummyDriver(TVNTDBManager *manager)
{
    manager->RegisterDBConnection(&TVNTDummyConnectionClass::Instance());
    manager->RegisterDetFactory(&TVNTDummyDBDetailFactory::Class());
}

void UnregisterDummyDriver(TVNTDBManager *manager)
{
    // Reverse order of registration: the factory class goes while the connection class is still
    // known.
    manager->UnregisterDetFactory(&TVNTDummyDBDetailFactory::Class());
    manager->UnregisterDBConnection(&TVNTDummyConnectionClass::Instance());
}

} // namespace vnt
