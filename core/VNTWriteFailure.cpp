#include "core/VNTWriteFailure.h"

#include <cstring>
#include <mutex>

namespace vnt {

namespace {
std::mutex g_mutex;
std::string g_last; // under g_mutex
} // namespace

std::string ErrnoText(int err)
{
    char buf[256];
    // The GNU form returns the text, which need not be in buf.
    return err ? std::string(::strerror_r(err, buf, sizeof buf)) : std::string();
}

void NoteWriteFailure(const std::string &path, int err)
{
    const std::string cause = ErrnoText(err);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_last = cause.empty() ? path : path + ": " + cause;
}

std::string TakeWriteFailure()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string out;
    out.swap(g_last);
    return out;
}

} // namespace vnt
