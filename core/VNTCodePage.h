#pragma once
// Windows-1252, the code page of the 8-bit files the program defines (language
// files, stored definitions and settings streams), to and from UTF-8.
#include <string>
#include <string_view>

namespace vnt {

std::string Cp1252ToUtf8(std::string_view s);
// Characters outside Windows-1252 (and malformed UTF-8) become '?'.
std::string Utf8ToCp1252(std::string_view s);

// The character of a Windows-1252 byte; the five unassigned bytes stand for
// the C1 control of the same number, so every byte has one and comes back.
char16_t Cp1252Char(unsigned char c);
// The Windows-1252 byte of a character; -1 when it has none.
int Cp1252Byte(char32_t cp);
// Well-formed UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool IsValidUtf8(std::string_view s);

} // namespace vnt
