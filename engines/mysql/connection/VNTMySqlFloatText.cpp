/*
 * Turns floating-point numbers into decimal text. Values with fixed column decimals go straight
 * through fixed. For the rest std::to_chars does the rounding in scientific form, scientific
 * splits that text into digits and a point position, and layout joins them with or without an
 * exponent. No state is kept between calls.
 */
#include "engines/mysql/connection/VNTMySqlFloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <string_view>

namespace vnt {

namespace {

// Writes sign, digits and exponent (value = 0.digits * 10^decpt) in the server's form.
std::string layout(bool negative, std::string_view digits, int decpt)
{
    // Rounding to six digits pads with zeros, so 1.5 arrives as 150000 and leaves as 15. One digit
    // is kept, since the exponent form reads digits[0].
    while (digits.size() > 1 && digits.back() == '0')
        digits.remove_suffix(1);
    // At most 17 digits, 15 zeros and a few signs: every value is one text of the stack.
    char buf[64];
    char *p = buf;
    auto put = [&p](std::string_view part) {
        part.copy(p, part.size());
        p += part.size();
    };
    auto zeros = [&p](int n) {
        for (; n > 0; --n)
            *p++ = '0';
    };
    if (negative)
        *p++ = '-';
    const int len = static_cast<int>(digits.size());
    // Digits 15 give 0.0015 for decpt -2, 1.5 for decpt 1 and 1500 for decpt 4; for decpt 21 they
    // take the exponent form, 1.5e20.
    if (decpt >= -14 && decpt <= 15) {
        if (decpt <= 0) {
            put("0.");
            zeros(-decpt);
            put(digits);
        } else if (decpt >= len) {
            put(digits);
            zeros(decpt - len);
        } else {
            put(digits.substr(0, static_cast<std::size_t>(decpt)));
            *p++ = '.';
            put(digits.substr(static_cast<std::size_t>(decpt)));
        }
        return std::string(buf, p);
    }
    *p++ = digits[0];
    if (len > 1) {
        *p++ = '.';
        put(digits.substr(1));
    }
    *p++ = 'e';
    p = std::to_chars(p, buf + sizeof buf, decpt - 1).ptr;
    return std::string(buf, p);
}

// Splits a "d.ddde[+-]x" text into its digits (into `digits`, which has room for
// the text) and the decimal point's position.
std::string_view scientific(std::string_view text, char *digits, bool &negative, int &decpt)
{
    negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto e = std::min(text.find('e'), text.size());
    std::size_t n = 0;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits[n++] = c;
    std::string_view exponent = e < text.size() ? text.substr(e + 1) : std::string_view();
    // std::from_chars accepts a minus but rejects a plus, and would leave x at 0.
    if (!exponent.empty() && exponent.front() == '+')
        exponent.remove_prefix(1);
    int x = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), x);
    // 6.02e+23 has x = 23, but written as 0.602 it needs 10^24.
    decpt = x + 1;
    return std::string_view(digits, n);
}

std::string fixed(double value, int decimals)
{
    char buf[400];
    // Comparing with 0 also catches -0.0, which is written without a minus. The largest double has
    // 309 digits before the point; with 30 decimals and a sign that fits the buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, value == 0 ? 0.0 : value, std::chars_format::fixed, decimals);
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

} // namespace

std::string MySqlFloatText(float value, int decimals)
{
    if (!std::isfinite(value))
        return MySqlDoubleText(value, decimals);
    if (decimals < kMySqlFloatingDecimals)
        return fixed(value, decimals);
    if (value == 0)
        return "0";
    char buf[64];
    // Precision 5 means one digit before the point and five after: 1234567 becomes 1.23457e+06 and
    // leaves layout as 1234570.
    const int n = static_cast<int>(
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::scientific, 5).ptr - buf);
    bool negative = false;
    int decpt = 0;
    char digits[64];
    const std::string_view kept = scientific(std::string_view(buf, static_cast<std::size_t>(n)), digits, negative, decpt);
    return layout(negative, kept, decpt);
}

std::string MySqlDoubleText(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    if (decimals < kMySqlFloatingDecimals)
        return fixed(value, decimals);
    if (value == 0)
        return "0";
    char buf[64];
    // Without a precision std::to_chars picks the shortest text that reads back as the same
    // double: 0.1 gives 1e-01.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    bool negative = false;
    int decpt = 0;
    char digits[64];
    const std::string_view kept =
        scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), digits, negative, decpt);
    return layout(negative, kept, decpt);
}

} // namespace vnt
