// Stored routines that run: what the statement and catalogue layers call.
#pragma once

#include "ifx_translate.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace vntifx {

struct Connection;

// A value as SQLite holds it (SQLITE_NULL, _INTEGER, _FLOAT, _TEXT, _BLOB).
struct SplValue {
    int type = 5; // SQLITE_NULL
    int64_t i = 0;
    double d = 0;
    std::string s;
};

// CREATE PROCEDURE / FUNCTION: 0, or the code with the 1-based offset of the
// part that is no SPL.
int SplCheckRoutine(const std::string &createText, int &errPos);
// A routine was created or dropped: parsed forms and function names are read again.
void SplRoutinesChanged();

// A client's EXECUTE PROCEDURE / EXECUTE FUNCTION: a query over the routine's rows.
bool SplTranslateCall(const std::string &stmt, const std::vector<Token> &t, const TranslateContext &ctx,
                      Translation &tr);
// Before a statement is prepared on the connection's database: routines usable
// as SQL functions and the row source of a routine call. 0 or a code.
int SplPrepare(Connection &c, Translation &tr);

// Runs a routine by name with its arguments; its rows (one for a function,
// any number for RETURN ... WITH RESUME). 0 or a code with the status set.
int SplCall(Connection &c, const std::string &name, const std::vector<SplValue> &args,
            std::vector<std::vector<SplValue>> &rows);

// Drops what the connection keeps for routines (before its database handle closes).
void SplForget(Connection &c);

} // namespace vntifx
