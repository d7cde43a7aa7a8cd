#pragma once
// What a statement does to its session's transaction and lock mode, read from
// its words. In a MODE ANSI database every statement opens a transaction when
// none is open, but for those that end one and the few that leave it alone;
// elsewhere only BEGIN WORK opens one. The engine follows the session's state
// with it, since the client library tells no statement what the session holds.
#include <string>
#include <string_view>

namespace vnt::ifxtx {

enum class TEffect {
    Leaves,  // DATABASE and its kin, SET ISOLATION, SET LOCK MODE, SET EXPLAIN, UNLOCK TABLE, UPDATE STATISTICS
    Reads,   // SELECT without INTO TEMP, INFO
    Changes, // every other statement: its change stays in the transaction
    Begins,  // BEGIN [WORK]
    Ends,    // COMMIT [WORK], ROLLBACK [WORK] (ROLLBACK ... TO SAVEPOINT keeps the transaction)
};

TEffect EffectOf(std::string_view statement);

// For SET LOCK MODE TO ...: true, and the mode as "NOT WAIT", "WAIT" or "WAIT n".
bool LockModeOf(std::string_view statement, std::string &mode);

} // namespace vnt::ifxtx
