// sysmaster tables the stand-in computes, and the SQL functions of the
// Informix dialect that need the connection (DBINFO, bitval).
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace vntifx {

struct Connection;
struct ServerConfig;

// Writes this process's sessions of the server to its session file in the
// server folder (other processes list them in sysmaster); removes it when none is left.
void PublishSessions(const ServerConfig &srv);

// Fills the named sysmaster tables (temporary tables of the connection); 0 or a code.
int SysmasterRefresh(Connection &c, const std::vector<std::string> &tables);
void RegisterDialectFunctions(sqlite3 *db, Connection *c);

} // namespace vntifx
