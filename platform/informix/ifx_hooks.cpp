// Host commands and rights seen from routines: until those layers exist, a
// host command fails as a server without one would, and rights are not checked.
#include "ifx_hooks.h"

#include "ifx_core.h"

namespace vntifx {

int RunHostCommand(Connection &, const std::string &commandLine)
{
    return SetStatus(-668, 0, commandLine.substr(0, 60)); // System command cannot be executed
}

int CheckRoutineExecute(Connection &, int64_t, const std::string &, char) { return 0; }

int CheckStatementRights(Connection &, const Translation &) { return 0; }

} // namespace vntifx
