// Windows-1252 and UTF-8: which byte strings count as UTF-8, and that every
// Windows-1252 byte has a character that maps back to it.
#include "core/VNTCodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vnt;

namespace {

TEST(CodePage, WellFormedUtf8)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ASCII\r\n", true},
        {"Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"Gr\xFC\xDF" "e", false},          // Latin-1
        {"\xC0\xAF", false},                // overlong
        {"\xE0\x80\xAF", false},            // overlong, three bytes
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"ab\xE2\x82", false},              // cut short
        {"\xE2\x28\xA1", false},            // no continuation byte
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true}, // the highest of three and four bytes
    };
    for (const auto &[bytes, valid] : cases)
        EXPECT_EQ(IsValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

TEST(CodePage, EveryWindows1252ByteComesBack)
{
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(Cp1252Byte(Cp1252Char(static_cast<unsigned char>(b))), b) << b;
    EXPECT_EQ(Cp1252Char(0x80), u'\u20AC');
    EXPECT_EQ(Cp1252Byte(U'\u0142'), -1); // ł
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8("\x80\x81\x9F\xFF")), "\x80\x81\x9F\xFF");
}

// Text of ASCII runs and single bytes above them, wherever they stand.
TEST(CodePage, Windows1252TextToUtf8)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"HOSTNAME=db.example\r\n", "HOSTNAME=db.example\r\n"},
        {"\x80", "\xE2\x82\xAC"},
        {"M\xFCller", "M\xC3\xBCller"},
        {"\xC4rger am Ende \xDF", "\xC3\x84rger am Ende \xC3\x9F"},
        {"a\x80\x81" "b\x9F" "c", "a\xE2\x82\xAC\xC2\x81" "b\xC5\xB8" "c"},
        {std::string("nul\0in\xE9", 7), std::string("nul\0in\xC3\xA9", 8)},
    };
    for (const auto &[cp1252, utf8] : cases)
        EXPECT_EQ(Cp1252ToUtf8(cp1252), utf8) << testing::PrintToString(cp1252);
}

} // namespace
