#pragma once
// Helpers the main window's files share.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/settings/VNTSettings.h"

#include <QString>

#include <string>

namespace vnt {

inline Ref<IVNTDBManager> Manager()
{
    return VNTGetInterface<IVNTDBManager>(false);
}

inline Ref<IVNTConnection> ConnectionOf(const std::string &definitionName)
{
    Ref<IVNTConnection> conn;
    if (Ref<IVNTDBManager> mgr = Manager())
        mgr->GetConnectionByID(definitionName, conn);
    return conn;
}

inline Ref<IVNTDefinition> DefinitionOf(const TServerDefinitionV1 &def)
{
    Ref<IVNTConnection> conn = def.Connection().query<IVNTConnection>();
    return conn ? conn->GetDefinition() : Ref<IVNTDefinition>();
}

inline bool IsSecretName(const QString &name)
{
    return name.compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

class TNodeInfo;

// The name every action on the node's object sends: with its owner where the
// engine names objects so (Informix), else the bare name.
std::string ObjectName(IVNTConnection *conn, const TNodeInfo &rec);

} // namespace vnt
