#include "core/VNTSafeName.h"

namespace vnt {

std::string SafeFileNamePart(const std::string &name)
{
    std::string r = name;
    for (char &c : r)
        if (c == '/' || c == '\\' || c == '\0')
            c = '_';
    if (r.empty() || r == "." || r == "..")
        r = "_" + r;
    return r;
}

} // namespace vnt
