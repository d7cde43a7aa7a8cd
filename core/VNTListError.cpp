/*
 * Builds list error messages from a built-in text or given format, inserting a value where asked.
 */
#include "core/VNTListError.h"

#include "core/VNTBuiltinTexts.h"

namespace vnt {

std::string ListErrorText(std::string format, int64_t value)
{
    const auto p = format.find("%d");
    // Only the first "%d" is replaced; a format without one comes back unchanged.
    if (p != std::string::npos)
        format.replace(p, 2, std::to_string(value));
    return format;
}

std::string ListErrorText(int id, int64_t value) { return ListErrorText(BuiltinText(id), value); }

std::string ListErrorText(int id) { return BuiltinText(id); }

} // namespace vnt
