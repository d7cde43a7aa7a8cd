#pragma once
// Registers every service of the core with the registry, in start-up order: the
// DB manager and error queue (the manager made at once), the language service,
// the property record, the log, then the definitions collections. Called once
// by the start-up sequence (and by tests); later calls do nothing.
namespace vnt {
void RegisterCoreServices();
} // namespace vnt
