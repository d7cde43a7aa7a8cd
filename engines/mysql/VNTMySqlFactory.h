#pragma once
// Registration of the MySQL engine with the DB manager: called by the program's
// start-up when the engine is linked in, and by the plug-in module's entry points.
namespace vnt {

class TVNTDBManager;

void RegisterMySqlEngine(TVNTDBManager *manager);
void UnregisterMySqlEngine(TVNTDBManager *manager);
// Engine end: unloads the client libraries and forgets the remembered library path.
void FinalizeMySqlEngine();

} // namespace vnt
