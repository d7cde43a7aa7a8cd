#pragma once
// What the editor frame's source files share besides the frame's own header:
// the thread states the frame keeps and the frame's queued calls.
#include "core/VNTHandOver.h"
#include "workbench/VNTSqlFrame.h"

#include <string>
#include <utility>

namespace vnt {

inline constexpr int kStateIdle = 1;
inline constexpr int kStateEnding = 9;

inline bool StartsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

template <class F>
void TfraSql::post(F f)
{
    // Queued on the frame: carried out in order, and dropped with the frame.
    PostQueued(this, std::move(f));
}

} // namespace vnt
