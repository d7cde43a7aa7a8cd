// Host commands seen from routines; the rights hooks live in ifx_rights.cpp.
#include "ifx_hooks.h"

#include "ifx_core.h"
#include "ifx_hostcmd.h"

namespace vntifx {

int RunHostCommand(Connection &c, const std::string &commandLine) { return RunSystemCommand(c, commandLine); }

} // namespace vntifx
