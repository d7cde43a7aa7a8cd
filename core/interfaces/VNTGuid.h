/*
 * Turns braced identifier text into a comparable 16-byte value. The _guid suffix hands a literal
 * to Guid::parse, which checks the frame and reads the fields through hex; both throw on bad
 * input.
 */
#pragma once
// 16-byte interface identifier, written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vnt {

struct Guid {
    std::uint32_t d1 = 0;
    std::uint16_t d2 = 0;
    std::uint16_t d3 = 0;
    std::array<std::uint8_t, 8> d4{};

    // Parses the braced text; usable at compile time (a malformed literal fails the build).
    static constexpr Guid parse(std::string_view s)
    {
        // The length is tested first, so the fixed indexes here and in the hex calls below stay
        // inside the text.
        if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
            s[24] != '-')
            throw std::invalid_argument("malformed GUID text");
        Guid g;
        g.d1 = static_cast<std::uint32_t>(hex(s, 1, 8));
        g.d2 = static_cast<std::uint16_t>(hex(s, 10, 4));
        g.d3 = static_cast<std::uint16_t>(hex(s, 15, 4));
        g.d4[0] = static_cast<std::uint8_t>(hex(s, 20, 2));
        g.d4[1] = static_cast<std::uint8_t>(hex(s, 22, 2));
        // The last twelve digits are six byte pairs: i = 0 reads positions 25 and 26 into d4[2], i
        // = 5 reads 35 and 36 into d4[7].
        for (int i = 0; i < 6; ++i)
            g.d4[2 + i] = static_cast<std::uint8_t>(hex(s, 25 + 2 * i, 2));
        return g;
    }

    // Upper-case braced text, as the registry's messages show it.
    std::string toString() const;

    constexpr bool operator==(const Guid &) const = default;
    constexpr bool isNull() const { return *this == Guid{}; }

private:
    static constexpr std::uint64_t hex(std::string_view s, std::size_t pos, std::size_t n)
    {
        std::uint64_t v = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            const char c = s[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                throw std::invalid_argument("malformed GUID text");
            // Earlier digits move up four bits: "4D" gives 4, then 4 * 16 + 13 = 77.
            v = v * 16 + static_cast<std::uint64_t>(d);
        }
        return v;
    }
};

namespace literals {
// Being consteval, this takes literals only; text known at run time must go through Guid::parse.
consteval Guid operator""_guid(const char *s, std::size_t n) { return Guid::parse(std::string_view(s, n)); }
} // namespace literals

} // namespace vnt
