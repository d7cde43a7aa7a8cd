// Large objects: LVARCHAR host variables, smart-large-object handles and
// descriptors, and the SQL functions the stand-in adds to every database.
#pragma once

#include "ifx_core.h"

namespace vntifx {

// Fills a handle for the smart large object `id` of the connection's database.
void MakeLoHandle(const Connection &c, int64_t id, int xid, ifx_lo_t &out);

} // namespace vntifx
