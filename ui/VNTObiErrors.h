#pragma once
// The text shown for an inspector's error code.
#include <cstdint>

namespace vnt {

// The text id of an error code of the object inspector; 0 for codes that show nothing.
inline int ObiErrorTextId(std::uint16_t code)
{
    switch (code) {
    case 1: return 1708;  // "Der Eingabewert ist in diesem Zusammenhang ungültig."
    case 2: return 1709;  // below the range
    case 4: return 1710;  // above the range
    case 8: return 1711;  // not in the value list
    case 32: return 1712; // too long
    case 64: return 1713; // alias error in the field definition
    default: return 0;
    }
}

} // namespace vnt
