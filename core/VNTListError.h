#pragma once
// List errors shared by the program's own containers, with their fixed texts.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vnt {

class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Errors of string lists (derived, so a handler for list errors sees both).
class EStringsListError : public EListError {
public:
    using EListError::EListError;
};

// Highest capacity and count of the growable lists.
constexpr int32_t MaxListSize = 0x7FFFFFF;

// The formats take one integer.
inline constexpr const char *SListIndexError = "Der Index der Liste überschreitet das Maximum (%d)";
inline constexpr const char *SListCapacityError = "Die Kapazität der Liste ist erschöpft (%d)";
inline constexpr const char *SListCountError = "Zu viele Einträge in der Liste (%d)";
inline constexpr const char *SStringListIndexError = "Listenindex überschreitet das Maximum (%d)";
inline constexpr const char *SDuplicateString = "In der Stringliste sind Duplikate nicht erlaubt";
inline constexpr const char *SSortedListError = "Operation für sortierte Listen nicht zulässig";

// The message with "%d" replaced by the value.
std::string ListErrorText(const char *format, int64_t value);

// Growth of a full list: a quarter above 64, 16 from 9 to 64, 4 up to 8.
inline int32_t ListGrowDelta(int32_t capacity)
{
    return capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
}

} // namespace vnt
