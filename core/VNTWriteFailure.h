#pragma once
// The file and cause of the last failed write, for the message that reports it
// ("Could not write to file." says neither). Process-wide: the writer that fails
// notes it, the error report of the same job takes it.
#include <string>

namespace vnt {

// The system's text for an errno value, safe from any thread; empty for 0.
std::string ErrnoText(int err);
// Notes `path` with the cause `err` (an errno value; 0 gives no cause).
void NoteWriteFailure(const std::string &path, int err);
// "<path>: <cause>" of the last noted failure, then forgotten; empty when none.
std::string TakeWriteFailure();

} // namespace vnt
