#pragma once
// Small rules of the MySQL property records shared by the loaders, the
// inspector's rules and the table scripts.
#include <string>

namespace vnt::myrules {

std::string Upper(const std::string &text);
// The whole text as an integer, else the fallback.
int ToIntOr(const std::string &text, int fallback);
// A decimal number (sign, digits, point, exponent) and nothing else.
bool IsNumber(const std::string &text);
// Bytes a column takes in a row, by its protocol type code; NDB tables round up to 4.
int CalcStorageSize(const std::string &engine, const std::string &values, int typeCode, int scale, int precision);

} // namespace vnt::myrules
