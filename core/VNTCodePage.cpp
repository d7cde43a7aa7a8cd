/*
 * Converts text between one byte per character and UTF-8 with a 32-entry table for 0x80 to 0x9F,
 * the range where the byte and the Unicode number differ. ASCII and 0xA0 to 0xFF map to the same
 * number and bypass the table. Conversion replaces what it cannot map by '?' and goes on, whereas
 * the validity check stops at the first bad sequence.
 */
#include "core/VNTCodePage.h"

#include <cstdint>

namespace vnt {

namespace {
// 0x80..0x9F; 0 marks the five unassigned bytes, kept as the C1 control of the same number.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes are the longest form needed, as the table's values stay below 0x10000. 0xE4 becomes
// C3 A4, and 0x20AC becomes E2 82 AC.
void putUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::string Cp1252ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // A run of ASCII is the same in both: it goes over in one piece.
        std::size_t ascii = i;
        while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80)
            ++ascii;
        out.append(s.substr(i, ascii - i));
        if (ascii == s.size())
            break;
        const unsigned char c = static_cast<unsigned char>(s[ascii]);
        std::uint32_t cp = c;
        // An unassigned byte has 0 in the table and keeps its own number: 0x81 becomes U+0081.
        if (c < 0xA0 && kHigh[c - 0x80] != 0)
            cp = kHigh[c - 0x80];
        putUtf8(out, cp);
        i = ascii + 1;
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            out += '?';
            ++i;
            continue;
        }
        bool ok = i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (d & 0x3F);
        }
        // Only the lead byte is given up, and reading resumes at the next byte. A text ending in
        // E2 82 therefore yields two '?', one for the cut-off lead and one for the stray
        // continuation byte.
        if (!ok) {
            out += '?';
            ++i;
            continue;
        }
        i += n;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        const int mapped = Cp1252Byte(cp);
        out += mapped < 0 ? '?' : static_cast<char>(mapped);
    }
    return out;
}

char16_t Cp1252Char(unsigned char c)
{
    return c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0 ? kHigh[c - 0x80] : char16_t(c);
}

int Cp1252Byte(char32_t cp)
{
    // Returning early for small numbers also keeps U+0000 from matching a 0 in the table below.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    // U+20AC is found at k = 0 and gives 0x80. U+0081 matches the empty entry at k = 1, while
    // U+0080 has no byte, since that place belongs to U+20AC.
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] == cp || (kHigh[k] == 0 && cp == static_cast<char32_t>(0x80 + k)))
            return 0x80 + k;
    return -1;
}

bool IsValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The longer forms are judged after decoding: E0 80 80 gives 0 and is overlong, ED A0 80
        // gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000, above the limit.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace vnt
