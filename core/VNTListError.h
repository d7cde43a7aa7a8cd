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

// Texts of the texts file; the formats take one integer.
inline constexpr int SListIndexError = 69305;
inline constexpr int SListCapacityError = 69306;
inline constexpr int SListCountError = 69307;
inline constexpr int SStringListIndexError = 69308;
inline constexpr int SDuplicateString = 69309;
inline constexpr int SSortedListError = 69310;

// `format` with "%d" replaced by the value.
std::string ListErrorText(std::string format, int64_t value);
// The text `id` (the built-in one: list errors stay German, as they always were) with "%d"
// replaced by the value.
std::string ListErrorText(int id, int64_t value);
// The text `id` as it stands.
std::string ListErrorText(int id);

// Growth of a full list: a quarter above 64, 16 from 9 to 64, 4 up to 8.
inline int32_t ListGrowDelta(int32_t capacity)
{
    return capacity > 64 ? capacity / 4 : capacity > 8 ? 16 : 4;
}

} // namespace vnt
