// Rights of the connection's user (the owner while a DBA routine runs):
// database level (CONNECT, RESOURCE, DBA), table and column rights and the
// EXECUTE right of routines, as the catalogue records them. "informix" and
// the database's owner hold every right; a table's owner every right on it.
#pragma once

#include "ifx_translate.h"

#include <string>

namespace vntifx {

struct Connection;

enum : int {
    kNoSelectRight = -272, kNoUpdateRight = -273, kNoDeleteRight = -274, kNoInsertRight = -275,
    kNoConnectRight = -387, kNoResourceRight = -388, kNoDbaRight = -389, kNoExecuteRight = -9752
};

// 'D' DBA, 'R' RESOURCE, 'C' CONNECT, 0 none (in the current database).
char DatabaseLevel(Connection &c);
// The user may administer the server (onmode): informix, or a DBA of the current database.
bool IsServerAdmin(Connection &c);
// Whether a translated statement may run for the connection's user; 0 or
// the code (status set). The routine interpreter reaches it as CheckStatementRights.
int CheckRights(Connection &c, const Translation &tr);

} // namespace vntifx
