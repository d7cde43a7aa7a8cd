// Hooks between the routine interpreter and the layers that own host
// commands and rights: the interpreter calls them, the owners fill them in.
#pragma once

#include <cstdint>
#include <string>

namespace vntifx {

struct Connection;
struct Translation;

// SYSTEM inside a routine: the evaluated command line. 0, or an Informix code
// with the status set.
int RunHostCommand(Connection &c, const std::string &commandLine);

// Before a routine runs (a client's EXECUTE, CALL, a function in an expression,
// a routine or trigger calling it): the EXECUTE right. `mode` is the
// sysprocedures mode ('D' a DBA routine, 'O' an owner routine). 0 or a code.
int CheckRoutineExecute(Connection &c, int64_t procid, const std::string &owner, char mode);

// Before a statement inside a routine or a trigger action runs, with the
// translation the client path would run. 0 or a code.
int CheckStatementRights(Connection &c, const Translation &tr);

} // namespace vntifx
