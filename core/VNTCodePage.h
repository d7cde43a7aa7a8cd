#pragma once
// Windows-1252, the code page of the 8-bit files the program defines (language
// files, stored definitions and settings streams), to and from UTF-8.
#include <string>
#include <string_view>

namespace vnt {

std::string Cp1252ToUtf8(std::string_view s);
// Characters outside Windows-1252 (and malformed UTF-8) become '?'.
std::string Utf8ToCp1252(std::string_view s);

} // namespace vnt
