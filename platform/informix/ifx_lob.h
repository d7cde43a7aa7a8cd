// Large objects: LVARCHAR host variables, smart-large-object handles and
// descriptors, and the SQL functions the stand-in adds to every database.
#pragma once

#include "ifx_core.h"

struct sqlite3_context;

namespace vntifx {

// Fails an SQL function of the stand-in with an Informix code, reported
// through the connection the function was registered for.
void FailSqlCall(sqlite3_context *ctx, int code, const std::string &arg);
// Storing values, DATETIME / INTERVAL arithmetic, EXTEND (ifx_store.cpp).
void RegisterStoreFunctions(sqlite3 *db, Connection *c);
// Exact DECIMAL arithmetic, SUM and AVG (ifx_decimal.cpp).
void RegisterDecimalFunctions(sqlite3 *db, Connection *c);

// Fills a handle for the smart large object `id` of the connection's database.
void MakeLoHandle(const Connection &c, int64_t id, int xid, ifx_lo_t &out);

} // namespace vntifx
