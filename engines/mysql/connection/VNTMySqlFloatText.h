#pragma once
// The text of a FLOAT or DOUBLE value as the server writes it on the plain path, so
// a value reads the same whether its result came prepared (binary) or not.
#include <string>

namespace vnt {

// Column decimals at or above this mean "not fixed": the shortest form is written.
constexpr int kMySqlFloatingDecimals = 31;

// A FLOAT: six significant digits. A DOUBLE: the fewest digits that read back as the
// same value. Written without exponent from 1e-15 up to below 1e15, otherwise as
// "1.5e20" / "1e-16"; with fixed column decimals exactly that many decimals.
std::string MySqlFloatText(float value, int decimals);
std::string MySqlDoubleText(double value, int decimals);

} // namespace vnt
