#pragma once
// The program's start-up and shut-down steps, in order, for the executable and
// its tests. Both need a QCoreApplication.
#include "core/settings/VNTInformixGlobal.h"

namespace vnt {

// Registers the core services and the null driver, works out the program folders,
// loads the built-in texts in "Deutsch" and opens the DB manager over the plug-in
// folder.
void VNTStartup(const TStartupOptions &options = {});

// Closes the DB manager, frees the settings, empties and removes the temporary
// folder and ends the registry. The registry's end is for good: one run a process.
void VNTShutdown();

} // namespace vnt
