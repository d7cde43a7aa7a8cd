#include "core/VNTListError.h"

namespace vnt {

std::string ListErrorText(const char *format, int64_t value)
{
    std::string s = format;
    const auto p = s.find("%d");
    if (p != std::string::npos)
        s.replace(p, 2, std::to_string(value));
    return s;
}

} // namespace vnt
