#include "engines/mysql/VNTMySqlFactory.h"

#include "core/VNTDBManager.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlDll.h"

namespace vnt {

void RegisterMySqlEngine(TVNTDBManager *manager)
{
    if (manager)
        manager->RegisterDBConnection(&TVNTMySqlClass::Instance());
}

void UnregisterMySqlEngine(TVNTDBManager *manager)
{
    if (manager)
        manager->UnregisterDBConnection(&TVNTMySqlClass::Instance());
}

void FinalizeMySqlEngine()
{
    ClearDlls();
    SetDllPath("");
}

} // namespace vnt
