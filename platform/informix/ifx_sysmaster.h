// sysmaster tables the stand-in computes, and the SQL functions of the
// Informix dialect that need the connection (DBINFO, bitval).
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace vntifx {

struct Connection;

// Fills the named sysmaster tables (temporary tables of the connection); 0 or a code.
int SysmasterRefresh(Connection &c, const std::vector<std::string> &tables);
void RegisterDialectFunctions(sqlite3 *db, Connection *c);

} // namespace vntifx
