// Host commands and rights seen from routines.
#include "ifx_hooks.h"

#include "ifx_core.h"
#include "ifx_hostcmd.h"

namespace vntifx {

int RunHostCommand(Connection &c, const std::string &commandLine) { return RunSystemCommand(c, commandLine); }

int CheckRoutineExecute(Connection &, int64_t, const std::string &, char) { return 0; }

int CheckStatementRights(Connection &, const Translation &) { return 0; }

} // namespace vntifx
