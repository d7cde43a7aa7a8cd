/*
 * Registers the MySQL connection class and its detail factory with a database manager and
 * withdraws them in the opposite order; a null manager is ignored, and finalizing calls ClearDlls
 * before it empties the library path.
 */
#include "engines/mysql/VNTMySqlFactory.h"

#include "core/VNTDBManager.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlDetails.h"
#include "engines/mysql/connection/VNTMySqlDll.h"

namespace vnt {

void RegisterMySqlEngine(TVNTDBManager *manager)
{
    if (!manager)
        return;
    manager->RegisterDBConnection(&TVNTMySqlClass::Instance());
    manager->RegisterDetFactory(&TVNTMySqlDBDetailFactory::Class());
}

void UnregisterMySqlEngine(TVNTDBManager *manager)
{
    if (!manager)
        return;
    manager->UnregisterDetFactory(&TVNTMySqlDBDetailFactory::Class());
    manager->UnregisterDBConnection(&TVNTMySqlClass::Instance());
}

void FinalizeMySqlEngine()
{
    ClearDlls();
    SetDllPath("");
}

} // namespace vnt
