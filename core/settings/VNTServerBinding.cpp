// Server definitions of the navigator bound to the DB manager's live connections.
#include "core/settings/VNTSettings.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"

#include <memory>

namespace vnt {

void InstallServerDefinitionBinder()
{
    TServerDefinitionV1::SetBinder([](TServerDefinitionV1 &def) {
        TServerDefinitionV1::Binding b;
        Ref<IVNTDBManager> manager = VNTGetInterface<IVNTDBManager>(false);
        if (!manager)
            return b;
        Ref<IVNTConnection> conn;
        manager->GetConnectionByID(def.DefName, conn);
        if (!conn)
            return b;
        // The handlers reach the definition through a slot that is emptied when the
        // definition is freed, so a later event never touches a freed object and a
        // newer binding of the same connection keeps its own handlers.
        auto slot = std::make_shared<TServerDefinitionV1 *>(&def);
        conn->SetOnConnect([slot](IVNTConnection *c) {
            if (!*slot)
                return;
            Ref<IVNTConnectionMeta> meta = c ? c->GetMeta() : Ref<IVNTConnectionMeta>();
            (*slot)->NotifyConnected(meta ? meta->GetServerVersionInt() : -1);
        });
        conn->SetOnDisconnect([slot](IVNTConnection *) {
            if (*slot)
                (*slot)->NotifyDisconnected();
        });
        b.Connection = Ref<IUnknown>(static_cast<IUnknown *>(conn.get()));
        IVNTConnection *raw = conn.get(); // kept alive by b.Connection
        b.GetAsString = [raw](const std::string &key) {
            Ref<IVNTDefinition> d = raw->GetDefinition();
            return d ? d->GetAsString(key) : std::string();
        };
        b.SetAsString = [raw](const std::string &key, const std::string &value) {
            if (Ref<IVNTDefinition> d = raw->GetDefinition())
                d->SetAsString(key, value);
        };
        b.Unbind = [slot] { *slot = nullptr; };
        return b;
    });
}

} // namespace vnt
