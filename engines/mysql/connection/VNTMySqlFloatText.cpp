#include "engines/mysql/connection/VNTMySqlFloatText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vnt {

namespace {

// Writes sign, digits and exponent (value = 0.digits * 10^decpt) in the server's form.
std::string layout(bool negative, std::string digits, int decpt)
{
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = negative ? "-" : "";
    const int len = static_cast<int>(digits.size());
    if (decpt >= -14 && decpt <= 15) {
        if (decpt <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-decpt), '0');
            out += digits;
        } else if (decpt >= len) {
            out += digits;
            out.append(static_cast<std::size_t>(decpt - len), '0');
        } else {
            out += digits.substr(0, static_cast<std::size_t>(decpt));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(decpt));
        }
        return out;
    }
    out += digits[0];
    if (len > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(decpt - 1);
    return out;
}

// Splits a "d.ddde[+-]x" text into its digits and the decimal point's position.
std::string scientific(std::string_view text, bool &negative, int &decpt)
{
    negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    decpt = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    return digits;
}

std::string fixed(double value, int decimals)
{
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value == 0 ? 0.0 : value);
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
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
    const int n = std::snprintf(buf, sizeof buf, "%.5e", static_cast<double>(value));
    bool negative = false;
    int decpt = 0;
    std::string digits = scientific(std::string_view(buf, static_cast<std::size_t>(n)), negative, decpt);
    return layout(negative, std::move(digits), decpt);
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
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    bool negative = false;
    int decpt = 0;
    std::string digits = scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), negative, decpt);
    return layout(negative, std::move(digits), decpt);
}

} // namespace vnt
