/*
 * Turns Informix values from text into their binary records and back, and compares, rounds and
 * formats them. A decimal text is tried first by an allocation-free parser and, when that
 * declines, goes through a form of significant digits plus power of ten, on which rounding and
 * overflow checks work. Dates become day numbers, with the order, year width and separator taken
 * from a DBDATE text. Datetimes and intervals pass through one set of fields: the qualifier is
 * validated, its list of units drives parsing and formatting, and the record side stores a
 * decimal. Nothing is kept between calls, and the parsers report failure by their result, so
 * callers must check it before using the output.
 */
#include "ifx_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace vntifx {

namespace {

// A decimal as significant digits (no leading or trailing zeros) with the
// value 0.DIGITS * 10^exp10. Zero has empty digits.
struct DecParts {
    bool negative = false;
    std::string digits;
    // Power of ten with the point put before the first digit: 123.45 is "12345" with 3, and 0.0012
    // is "12" with -2. Comparing and rounding rely on the digits having no zeros at either end.
    int exp10 = 0;
};

std::string Trim(const std::string &s)
{
    // The casts to unsigned char here and in the other character tests are needed because the
    // ctype functions are undefined for negative char values.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Accepts a whole trimmed text or nothing: a blank inside or a character left over gives false,
// and `p` is then not to be used. "12.50" gives digits "125" with exponent 2.
bool ParseParts(const std::string &raw, DecParts &p)
{
    std::string s = Trim(raw);
    size_t i = 0;
    p = DecParts();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        p.negative = s[i] == '-';
        ++i;
    }
    // The point is "."; a lone "," is taken as the point too, since values
    // come back from grids in the German form.
    char point = '.';
    // With a point present, or with two commas, a comma stays an ordinary character and the text
    // is refused: "1,5" reads as 1.5, while "1.234,5" and "1,234,567" fail.
    if (s.find('.') == std::string::npos && std::count(s.begin(), s.end(), ',') == 1) point = ',';
    std::string intPart, fracPart;
    bool any = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { intPart += s[i++]; any = true; }
    if (i < s.size() && s[i] == point) {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { fracPart += s[i++]; any = true; }
    }
    // At least one digit on either side of the point is enough: ".5" and "5." pass, while "", "-"
    // and "." do not.
    if (!any) return false;
    long exp = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) { eneg = s[i] == '-'; ++i; }
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            exp = exp * 10 + (s[i++] - '0');
            // Checked after each digit, so the exponent cannot overflow however long its text is;
            // a larger one is reported as not a number.
            if (exp > 100000) return false;
        }
        if (eneg) exp = -exp;
    }
    if (i != s.size()) return false;
    std::string all = intPart + fracPart;
    // The point stands after the integer digits, moved by the exponent: "12.5e3" gives 2 + 3 = 5,
    // and 0.125 * 10^5 is 12500.
    int e = static_cast<int>(intPart.size()) + static_cast<int>(exp);
    size_t lead = 0;
    // Each leading zero dropped moves the point by one place. "0.05" starts as "005" with 1 and
    // ends as "5" with -1.
    while (lead < all.size() && all[lead] == '0') { ++lead; --e; }
    all = all.substr(lead);
    while (!all.empty() && all.back() == '0') all.pop_back();
    // Zero loses its sign and exponent here, so "-0.00" and "0" have the same parts.
    if (all.empty()) { p.negative = false; p.exp10 = 0; p.digits.clear(); return true; }
    p.digits = all;
    p.exp10 = e;
    return true;
}

// Rounds the significant digits to n digits (half away from zero). A value
// whose first digit lies behind the place kept (n < 0) is below a tenth of
// its unit and rounds to zero; at n == 0 the first digit decides alone.
void RoundParts(DecParts &p, int n)
{
    // Must come before the size test and the index below, which need n >= 0.
    if (n < 0) { p = DecParts(); return; }
    if (static_cast<int>(p.digits.size()) <= n) return;
    // Looks only at the first digit dropped. With n == 0 that is digit 0: 0.7 rounded to a whole
    // number has digits "7", leaves nothing kept, and the carry below makes it 1.
    bool up = p.digits[n] >= '5';
    p.digits.resize(n);
    if (up) {
        int k = n - 1;
        // 9.996 kept to three digits: "999" turns into "000", a "1" goes in front and the exponent
        // grows from 1 to 2; with the zeros stripped this is "1", the value 10.
        while (k >= 0 && p.digits[k] == '9') { p.digits[k] = '0'; --k; }
        // a carry out of every digit kept: one unit of the next place (zeros go below)
        if (k >= 0) ++p.digits[k];
        else { p.digits.insert(p.digits.begin(), '1'); ++p.exp10; }
    }
    while (!p.digits.empty() && p.digits.back() == '0') p.digits.pop_back();
    // Reached when the value rounds down to nothing, as -0.3 does at n == 0; clearing the sign
    // keeps a "-0" from being written.
    if (p.digits.empty()) { p.negative = false; p.exp10 = 0; }
}

// Writes plain notation without an exponent, in one of three forms set by where the point falls.
// For digits "12", exponent -2 gives 0.0012, 1 gives 1.2 and 4 gives 1200.
std::string PartsToText(const DecParts &p)
{
    if (p.digits.empty()) return "0";
    std::string out;
    if (p.negative) out += '-';
    int n = static_cast<int>(p.digits.size());
    if (p.exp10 <= 0) {
        out += "0.";
        out.append(-p.exp10, '0');
        out += p.digits;
    } else if (p.exp10 >= n) {
        out += p.digits;
        out.append(p.exp10 - n, '0');
    } else {
        out += p.digits.substr(0, p.exp10);
        out += '.';
        out += p.digits.substr(p.exp10);
    }
    return out;
}

// Packs the digits two by two into the base-100 record. False means the exponent does not fit. The
// parts are taken by value because padding and rounding change them.
bool PartsToDec(DecParts p, dec_t &d)
{
    std::memset(&d, 0, sizeof d);
    // The sign field holds 1 for positive and 0 for negative; the readers below take -1 as null.
    d.dec_pos = p.negative ? 0 : 1;
    if (p.digits.empty()) { d.dec_ndgts = 0; d.dec_exp = 0; return true; }
    // A base-100 exponent counts pairs, so the power of ten must be even; a zero in front makes it
    // so without changing the value. 123.45 goes from "12345" with 3 to "012345" with 4: the pairs
    // 01, 23, 45 and the exponent 2.
    if (p.exp10 % 2 != 0) { p.digits.insert(p.digits.begin(), '0'); ++p.exp10; }
    if (p.digits.size() > 2 * DECSIZE) {
        // keep 32 digits; rounding may carry into a new leading pair
        DecParts r = p;
        RoundParts(r, 2 * DECSIZE);
        // A carry out of the first digit raises the exponent by one and makes it odd again, so the
        // pairs have to be realigned.
        if (r.exp10 % 2 != 0) { r.digits.insert(r.digits.begin(), '0'); ++r.exp10; }
        p = r;
        if (p.digits.size() > 2 * DECSIZE) p.digits.resize(2 * DECSIZE);
    }
    // The last pair may be half full; a zero behind the fraction's last digit leaves the value
    // unchanged.
    if (p.digits.size() % 2) p.digits += '0';
    int e = p.exp10 / 2;
    // This is the range of the record's exponent. 1e125 has exponent 126 and gives 63, which fits;
    // 1e126 is padded to 128 and gives 64, which does not. Very small values fail the same way
    // instead of turning into zero.
    if (e > 63 || e < -64) return false;
    d.dec_exp = static_cast<int16_t>(e);
    int n = static_cast<int>(p.digits.size() / 2);
    d.dec_ndgts = static_cast<int16_t>(n);
    for (int i = 0; i < n; ++i)
        d.dec_dgts[i] = static_cast<char>((p.digits[2 * i] - '0') * 10 + (p.digits[2 * i + 1] - '0'));
    return true;
}

// The form values are stored in ("-123.45": sign, digits, a point, no
// blanks, exponent or comma, at most 32 significant digits) without the
// allocations of the general parser; false leaves the value to that parser.
// Every value a fetch or comparison reads passes here.
bool ParsePlainDecimal(const std::string &s, dec_t &d)
{
    constexpr size_t kMaxDigits = 2 * DECSIZE;
    const char *p = s.data();
    size_t i = 0, n = s.size();
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
    // The subtraction is cut to an unsigned char, so characters below '0' wrap to large values and
    // one comparison covers both ends.
    auto digit = [](char ch) { return static_cast<unsigned char>(ch - '0') < 10; };
    size_t intFrom = i;
    while (i < n && digit(p[i])) ++i;
    size_t intTo = i, fracFrom = i, fracTo = i;
    if (i < n && p[i] == '.') {
        fracFrom = ++i;
        while (i < n && digit(p[i])) ++i;
        fracTo = i;
    }
    // Anything left over, such as a blank, a comma or an exponent, sends the text to the general
    // parser, as does a text without digits.
    if (i != n || (intFrom == intTo && fracFrom == fracTo)) return false;
    // Same meaning as in DecParts: the number of integer digits, lowered below for each leading
    // zero skipped.
    int exp10 = static_cast<int>(intTo - intFrom);
    // leading zeros of the integer part, then of the fraction
    while (intFrom < intTo && p[intFrom] == '0') { ++intFrom; --exp10; }
    // Zeros after the point are leading zeros only when no integer digit is left; in 10.05 they
    // are significant and must stay.
    if (intFrom == intTo) while (fracFrom < fracTo && p[fracFrom] == '0') { ++fracFrom; --exp10; }
    // trailing zeros of the fraction, then of the integer part
    while (fracTo > fracFrom && p[fracTo - 1] == '0') --fracTo;
    // Likewise the zeros of an integer part are trailing only without a fraction. 1200 keeps the
    // digits 12, and its exponent stays 4, which preserves the size of the value.
    if (fracTo == fracFrom) while (intTo > intFrom && p[intTo - 1] == '0') --intTo;
    size_t count = (intTo - intFrom) + (fracTo - fracFrom);
    std::memset(&d, 0, sizeof d);
    // A zero is recorded as positive without pairs, whatever sign was written, just as the general
    // path records it.
    if (count == 0) { d.dec_pos = 1; return true; }
    // The padding zero takes a place too. A text that would need more places goes to the general
    // parser, which rounds it.
    if (count + (exp10 & 1) > kMaxDigits) return false;
    // Room for the digits and the padding zeros on both sides.
    char digits[kMaxDigits + 2];
    char *out = digits;
    if (exp10 & 1) { *out++ = '0'; ++exp10; }
    std::memcpy(out, p + intFrom, intTo - intFrom); out += intTo - intFrom;
    std::memcpy(out, p + fracFrom, fracTo - fracFrom); out += fracTo - fracFrom;
    if ((out - digits) & 1) *out++ = '0';
    int e = exp10 / 2;
    // Leaves the overflow for the general path to report: ParseDecimal parses the text again and
    // returns the code from there.
    if (e > 63 || e < -64) return false;
    d.dec_pos = negative ? 0 : 1;
    d.dec_exp = static_cast<int16_t>(e);
    int pairs = static_cast<int>((out - digits) / 2);
    d.dec_ndgts = static_cast<int16_t>(pairs);
    for (int k = 0; k < pairs; ++k) d.dec_dgts[k] = static_cast<char>((digits[2 * k] - '0') * 10 + (digits[2 * k + 1] - '0'));
    return true;
}

} // namespace

namespace {

// Whether the number text [b, e) that from_chars found out of range is too
// large (else too small): the power of ten of its first significant digit.
bool AboveRange(const char *b, const char *e)
{
    // Ends as the position of the first significant digit relative to the point: 1 for "5", 3 for
    // "123", -2 for "0.001".
    long long power = 0;
    bool point = false, significant = false;
    const char *p = b;
    for (; p < e && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
        if (*p == '.') point = true;
        else if (significant || *p != '0') {
            significant = true;
            if (!point) ++power;
        } else if (point) {
            --power;
        }
    }
    long long exponent = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < e && *p == '-';
        if (p < e && (*p == '-' || *p == '+')) ++p;
        // The cap keeps a very long exponent from overflowing; it is large enough to decide the
        // sign of the sum for number texts of any practical length.
        for (; p < e && *p >= '0' && *p <= '9'; ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1000000000LL);
        if (negative) exponent = -exponent;
    }
    // "1e400" gives 1 + 400 and is above the range; "0.001e-400" gives -2 - 400 and is below it.
    return power + exponent > 0;
}

} // namespace

// Works like strtod but reads "." as the point under any locale, because from_chars ignores the
// locale. Without a number it returns 0 and sets `end` to the start of the text, which is how a
// caller tells this from a real zero.
double ParseDouble(const char *text, const char **end)
{
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    double v = 0;
    std::from_chars_result r{p, std::errc::invalid_argument};
    // The sign was consumed above, but from_chars takes a minus of its own; without this test
    // "--5" and "+-5" would pass as numbers.
    if (*p != '-' && *p != '+') r = std::from_chars(p, p + std::strlen(p), v);
    if (r.ec == std::errc::invalid_argument) {
        if (end) *end = text;
        return 0;
    }
    // from_chars leaves `v` unchanged when the value is out of range, so infinity or zero is
    // chosen here; the sign is applied on return.
    if (r.ec == std::errc::result_out_of_range) v = AboveRange(p, r.ptr) ? HUGE_VAL : 0.0;
    if (end) *end = r.ptr;
    return negative ? -v : v;
}

// Uses to_chars, so the point is "." under any locale. With `fixed` the precision counts digits
// after the point, otherwise significant digits.
std::string DoubleText(double x, int precision, bool fixed)
{
    // "%.6f" of the largest double takes 316 characters
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, fixed ? std::chars_format::fixed : std::chars_format::general,
                                 precision);
    // A text that does not fit the buffer comes back empty rather than cut.
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Tries 15, 16 and 17 significant digits and keeps the first text that reads back as the same
// double. 0.1 is done at 15; the sum 0.1 + 0.2 needs all 17 (0.30000000000000004). 17 digits are
// enough for any finite double.
std::string ShortestDoubleText(double x)
{
    std::string text;
    for (int digits = 15; digits <= 17; ++digits) {
        text = DoubleText(x, digits);
        if (ParseDouble(text.c_str()) == x) break;
    }
    return text;
}

// Returns 0, kErrNonNumeric or kErrDecOverflow. `out` may be partly written after a failure, so it
// counts only with 0.
int ParseDecimal(const std::string &text, dec_t &out)
{
    if (ParsePlainDecimal(text, out)) return 0;
    DecParts p;
    if (!ParseParts(text, p)) return kErrNonNumeric;
    if (!PartsToDec(p, out)) return kErrDecOverflow;
    return 0;
}

std::string DecimalToText(const dec_t &d)
{
    // Null becomes the empty text, which no number produces; a caller that must tell them apart
    // can test for it.
    if (d.dec_pos == -1) return std::string();
    // the digits of the base-100 pairs without leading and trailing zeros
    char digits[2 * DECSIZE];
    size_t count = 0;
    // The count comes from the record itself, so it is held to the size of the digit array before
    // it bounds the loop.
    int n = std::clamp<int>(d.dec_ndgts, 0, DECSIZE);
    int e = d.dec_exp * 2;
    for (int i = 0; i < n; ++i) {
        int v = static_cast<unsigned char>(d.dec_dgts[i]) % 100;
        for (char ch : {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)}) {
            // A leading zero is skipped and moves the point, the reverse of the padding done when
            // packing: the pairs 01, 23, 45 with exponent 2 start at 4, drop to 3 and give 123.45.
            if (count == 0 && ch == '0') { --e; continue; }
            digits[count++] = ch;
        }
    }
    while (count > 0 && digits[count - 1] == '0') --count;
    if (count == 0) return "0";
    std::string out;
    out.reserve(count + 8 + static_cast<size_t>(std::abs(e)));
    if (d.dec_pos == 0) out += '-';
    int len = static_cast<int>(count);
    if (e <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-e), '0');
        out.append(digits, count);
    } else if (e >= len) {
        out.append(digits, count);
        out.append(static_cast<size_t>(e - len), '0');
    } else {
        out.append(digits, static_cast<size_t>(e));
        out += '.';
        out.append(digits + e, count - static_cast<size_t>(e));
    }
    return out;
}

namespace {

// The digits after the point of a text that needs no rounding at `scale` and
// is canonical but for zeros missing at its end: an optional "-", "0" or
// digits without a leading zero, a point and 1 to `scale` digits or none, not
// a negative zero; -1 for any other text. Such a text with its missing zeros is
// what the parse and rounding below would make of it.
int DigitsWithinScale(const std::string &t, int scale)
{
    // Also marks where the digits begin: `first` is 1 exactly when there is a minus sign, which
    // the last line uses to refuse a negative zero.
    size_t i = t.empty() || t[0] != '-' ? 0 : 1;
    const size_t first = i;
    bool nonzero = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) nonzero = nonzero || t[i] != '0';
    const size_t whole = i - first;
    // A text such as "007" or ".5" has to be rewritten, so it is left to the full parse.
    if (whole == 0 || (whole > 1 && t[first] == '0')) return -1;
    size_t fraction = 0;
    if (i < t.size() && t[i] == '.') {
        const size_t from = ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) nonzero = nonzero || t[i] != '0';
        fraction = i - from;
        // "5." is not canonical, and more digits than `scale` would need rounding.
        if (fraction == 0 || fraction > static_cast<size_t>(scale)) return -1;
    }
    // "-0.00" has no nonzero digit behind its sign and gives -1; the full parse then makes it
    // "0.00".
    return i == t.size() && (nonzero || first == 0) ? static_cast<int>(fraction) : -1;
}

} // namespace

// Rounds to `scale` digits after the point and fills up with zeros: at scale 2, "12.5" gives
// "12.50" and "123.456" gives "123.46". A negative scale means no rounding and no filling. A text
// that is not a number gives nullopt.
std::optional<std::string> NormalizeDecimal(const std::string &text, int scale)
{
    if (const int have = scale >= 0 ? DigitsWithinScale(text, scale) : -1; have >= 0) {
        std::string t = text;
        if (scale > 0 && have == 0) t += '.';
        t.append(static_cast<size_t>(scale - have), '0');
        return t;
    }
    DecParts p;
    if (!ParseParts(text, p)) return std::nullopt;
    // The exponent plus the scale is the number of significant digits to keep: 123.456 at scale 2
    // keeps 3 + 2 = 5. For 0.004 it is -2 + 2 = 0, and the first digit, 4, rounds it to zero.
    if (scale >= 0 && !p.digits.empty()) RoundParts(p, p.exp10 + scale);
    std::string t = PartsToText(p);
    if (scale > 0) {
        const size_t dot = t.find('.');
        const int have = dot == std::string::npos ? 0 : static_cast<int>(t.size() - dot - 1);
        if (dot == std::string::npos) t += '.';
        t.append(static_cast<size_t>(std::max(0, scale - have)), '0');
    }
    return t;
}

// Rounds and fills like NormalizeDecimal, but hands a text that is not a number back unchanged
// instead of reporting it.
std::string RoundDecimalText(const std::string &canonical, int scale)
{
    DecParts p;
    if (!ParseParts(canonical, p)) return canonical;
    if (scale >= 0 && !p.digits.empty()) RoundParts(p, p.exp10 + scale);
    std::string t = PartsToText(p);
    if (scale > 0) {
        size_t dot = t.find('.');
        int have = dot == std::string::npos ? 0 : static_cast<int>(t.size() - dot - 1);
        if (dot == std::string::npos) t += '.';
        t.append(std::max(0, scale - have), '0');
    }
    return t;
}

// The longest text a character column holds, read from its encoded length; 0 means no limit
// applies, and FitText takes it so. The mask drops flag bits above the type number.
int TextColumnLimit(int coltype, int collength)
{
    switch (coltype & 0xFF) {
    case SQLCHAR: case SQLNCHAR: case SQLLVARCHAR: return collength & 0xFFFF;
    // An encoded length of 0x0514 gives a limit of 0x14 = 20.
    case SQLVCHAR: case SQLNVCHAR: return collength & 0xFF; // the minimum stands in the high byte
    default: return 0;
    }
}

// Cuts the text to `limit` bytes. In ANSI mode only blanks may be lost: at limit 3, "abc  "
// becomes "abc", but "abcd" returns kErrStringLength and stays as it was. Outside ANSI mode "abcd"
// is cut to "abc" without an error.
int FitText(int limit, bool ansi, std::string &text)
{
    if (limit <= 0 || static_cast<int>(text.size()) <= limit) return 0;
    if (ansi && text.find_first_not_of(' ', static_cast<size_t>(limit)) != std::string::npos) return kErrStringLength;
    text.resize(static_cast<size_t>(limit));
    return 0;
}

// Rounds to a count of significant digits rather than to places after the point: 123.456 at
// precision 4 gives 123.5. `out` is set only on success.
int RoundDecimalSignificant(const std::string &text, int precision, std::string &out)
{
    DecParts p;
    if (!ParseParts(text, p)) return kErrNonNumeric;
    RoundParts(p, precision);
    // the exponent a dec_t holds: base 100, -64 .. 63
    const int even = p.exp10 % 2 ? p.exp10 + 1 : p.exp10;
    // Tested after rounding, since a carry can raise the exponent. The limits match those of
    // PartsToDec, so a text accepted here also fits the record.
    if (!p.digits.empty() && (even / 2 > 63 || even / 2 < -64)) return kErrDecOverflow;
    out = PartsToText(p);
    return 0;
}

// Orders two texts by numeric value, so "1.5" and "1.50" are equal and "9" comes before "10". The
// result is negative, zero or positive. Texts that are not numbers still get a fixed place, after
// the numbers.
int CompareDecimalText(const char *a, int alen, const char *b, int blen)
{
    // both in the stored form: compare their base-100 records (the first
    // pair of a value that is not zero is never zero)
    dec_t da, db;
    if (ParsePlainDecimal(std::string(a, static_cast<size_t>(alen)), da) &&
        ParsePlainDecimal(std::string(b, static_cast<size_t>(blen)), db)) {
        // Zero is recognised by its missing pairs, not by the sign field, which says positive for
        // it.
        auto sgn = [](const dec_t &d) { return d.dec_ndgts == 0 ? 0 : (d.dec_pos == 0 ? -1 : 1); };
        int sa = sgn(da), sb = sgn(db);
        if (sa != sb) return sa < sb ? -1 : 1;
        if (sa == 0) return 0;
        int mag = 0;
        // The first pair is never zero, so the larger exponent alone means the larger magnitude.
        if (da.dec_exp != db.dec_exp) {
            mag = da.dec_exp < db.dec_exp ? -1 : 1;
        } else {
            for (int k = 0; k < DECSIZE && !mag; ++k) {
                // Missing pairs count as zero, because trailing zeros are not stored in the
                // record.
                int x = k < da.dec_ndgts ? da.dec_dgts[k] : 0, y = k < db.dec_ndgts ? db.dec_dgts[k] : 0;
                if (x != y) mag = x < y ? -1 : 1;
            }
        }
        // Among negative numbers the larger magnitude is the smaller value.
        return sa < 0 ? -mag : mag;
    }
    // Reached when either text is not in the plain form, for example with an exponent, surrounding
    // blanks or too many digits.
    DecParts pa, pb;
    bool oka = ParseParts(std::string(a, alen), pa);
    bool okb = ParseParts(std::string(b, blen), pb);
    if (!oka || !okb) {
        if (oka != okb) return oka ? -1 : 1; // numbers before other texts
        int c = std::memcmp(a, b, std::min(alen, blen));
        // Byte order with a shorter text before a longer one it begins, so different texts do not
        // compare as equal.
        return c ? c : alen - blen;
    }
    auto sgn = [](const DecParts &p) { return p.digits.empty() ? 0 : (p.negative ? -1 : 1); };
    int sa = sgn(pa), sb = sgn(pb);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    int mag;
    if (pa.exp10 != pb.exp10) mag = pa.exp10 < pb.exp10 ? -1 : 1;
    else {
        // Both digit strings start right after the point and have no trailing zeros, so text order
        // is numeric order: "12" comes before "125".
        int c = pa.digits.compare(pb.digits);
        mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return sa < 0 ? -mag : mag;
}

// ------------------------------------------------------------------ dates

int32_t DaysFromCivil(int y, int m, int d)
{
    // January and February count to the year before, which puts the leap day at the end of the
    // counted year and out of the month arithmetic.
    y -= m <= 2;
    // Eras are blocks of 400 years, 146097 days each; the adjustment makes the division round down
    // for negative years too.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. From March on, the month lengths repeat so that (153 * month + 2) / 5
    // gives the days before each month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin from 1 March of year 0 to 1970-01-01. For 1900-01-01: 4 * 146097 +
    // 109513 - 719468 = -25567, and adding 25568 gives 1.
    int64_t unixDays = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
    return static_cast<int32_t>(unixDays + 25568); // 1900-01-01 is day 1
}

// The inverse of DaysFromCivil: it undoes the same offsets, so the constants of the two must
// change together.
void CivilFromDays(int32_t days, int &y, int &m, int &d)
{
    int64_t z = static_cast<int64_t>(days) - 25568 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365; without the corrections the last day of a
    // leap cycle would fall into the following year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the shift of January and February to the year before.
    y = static_cast<int>(yy + (m <= 2));
}

namespace {

// Expects a month of at least 1; the callers check the month first. 2000 has a 29 February, 1900
// has none.
int DaysInMonth(int y, int m)
{
    static const int dm[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2) {
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    return dm[(m - 1) % 12];
}

// The defaults are what an empty or unusable DBDATE gives: month, day, four-digit year, separated
// by "/".
struct DateFormat {
    char order[3] = {'M', 'D', 'Y'};
    int yearDigits = 4;
    std::string sep = "/";
};

// Splits a DBDATE text into field order, year digits and separator: "DMY4." gives day, month,
// four-digit year and ".", and "Y4MD-" puts the year first with "-".
DateFormat ReadDbdate(const std::string &dbdate)
{
    DateFormat f;
    if (dbdate.empty()) return f;
    int k = 0;
    std::string rest;
    for (size_t i = 0; i < dbdate.size(); ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(dbdate[i])));
        if ((c == 'D' || c == 'M' || c == 'Y') && k < 3) {
            f.order[k++] = c;
            if (c == 'Y' && i + 1 < dbdate.size() && (dbdate[i + 1] == '2' || dbdate[i + 1] == '4')) {
                f.yearDigits = dbdate[i + 1] - '0';
                ++i;
            }
        } else {
            rest += dbdate[i];
        }
    }
    // Without three field letters the whole setting is dropped, including a separator already
    // read.
    if (k != 3) return DateFormat();
    // A single "0" stands for no separator, as does nothing after the letters; otherwise only the
    // first remaining character counts.
    f.sep = rest == "0" ? std::string() : rest.substr(0, 1);
    return f;
}

} // namespace

// Accepts any punctuation or blank between the groups, not just the DBDATE separator; DBDATE
// decides only the order. Returns 0 or the code for the part that failed, and sets `days` only on
// success.
int ParseDate(const std::string &raw, const std::string &dbdate, int32_t &days)
{
    std::string s = Trim(raw);
    DateFormat f = ReadDbdate(dbdate);
    std::vector<std::string> groups;
    std::string cur;
    for (char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c))) cur += c;
        else if (std::isspace(static_cast<unsigned char>(c)) || std::ispunct(static_cast<unsigned char>(c))) {
            // A separator with no digits before it, at the start or doubled, is an error; a single
            // one at the end is accepted.
            if (cur.empty()) return kErrDateConv;
            groups.push_back(cur);
            cur.clear();
        } else {
            return kErrDateConv;
        }
    }
    if (!cur.empty()) groups.push_back(cur);
    char order[3] = {f.order[0], f.order[1], f.order[2]};
    if (groups.size() == 1) {
        // no separators: fixed widths in the DBDATE order
        std::string g = groups[0];
        groups.clear();
        size_t pos = 0;
        for (char o : order) {
            // Six digits mean a two-digit year, otherwise the year takes four: under DMY, "241223"
            // and "24122023" both split into three groups. Any other length fails on the checks
            // around `pos`.
            size_t w = o == 'Y' ? (g.size() == 6 ? 2 : 4) : 2;
            if (pos + w > g.size()) return kErrDateConv;
            groups.push_back(g.substr(pos, w));
            pos += w;
        }
        if (pos != g.size()) return kErrDateConv;
    }
    if (groups.size() != 3) return kErrDateConv;
    // A four-digit first group can only be a year, so "2023-12-24" is read as year, month, day
    // even under a DMY setting.
    if (groups[0].size() == 4 && order[0] != 'Y') { order[0] = 'Y'; order[1] = 'M'; order[2] = 'D'; }
    int y = 0, m = 0, d = 0;
    for (int i = 0; i < 3; ++i) {
        // Four digits at most also keep std::stoi from throwing.
        if (groups[i].size() > 4) return kErrDateConv;
        int v = std::stoi(groups[i]);
        if (order[i] == 'Y') {
            // A year of one or two digits counts from 1900: "23" becomes 1923.
            if (groups[i].size() <= 2) v += 1900;
            y = v;
        } else if (order[i] == 'M') m = v;
        else d = v;
    }
    if (y < 1 || y > 9999) return kErrDateYear;
    if (m < 1 || m > 12) return kErrDateMonth;
    // Must follow the month check, because DaysInMonth indexes its table by month.
    if (d < 1 || d > DaysInMonth(y, m)) return kErrDateDay;
    days = DaysFromCivil(y, m, d);
    return 0;
}

// Writes a day number in the DBDATE order, with two digits for day and month: day 1 under "DMY4."
// is "01.01.1900".
std::string FormatDate(int32_t days, const std::string &dbdate)
{
    DateFormat f = ReadDbdate(dbdate);
    int y, m, d;
    CivilFromDays(days, y, m, d);
    std::string out;
    char buf[16];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out += f.sep;
        if (f.order[i] == 'Y') {
            if (f.yearDigits == 2) std::snprintf(buf, sizeof buf, "%02d", y % 100);
            else std::snprintf(buf, sizeof buf, "%04d", y);
        } else {
            std::snprintf(buf, sizeof buf, "%02d", f.order[i] == 'M' ? m : d);
        }
        out += buf;
    }
    return out;
}

// --------------------------------------------------------- datetime / interval

namespace {

// The unit codes: YEAR 0, MONTH 2, DAY 4, HOUR 6, MINUTE 8, SECOND 10, and 11 to 15 for a fraction
// of 1 to 5 digits.
bool IsUnit(int u) { return u == 0 || u == 2 || u == 4 || u == 6 || u == 8 || (u >= 10 && u <= 15); }
// Maps a unit to its slot in DtFields::f, 0 for the year to 5 for the second. The fraction has its
// own member, so callers handle units from 11 up before indexing.
int FieldIndex(int unit) { return unit <= 10 ? unit / 2 : 6; } // 6 = fraction
int NextUnit(int u) { return u < 10 ? u + 2 : 16; }             // after SECOND the fraction
int64_t Pow10(int n) { int64_t v = 1; while (n-- > 0) v *= 10; return v; }

// Digits as a number without exceptions: nothing when the text is not a whole
// number or does not fit.
std::optional<int64_t> Whole(std::string_view digits)
{
    int64_t v = 0;
    // A leading minus is accepted, which IntrvlToFields needs for negative totals.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return v;
}

// Units of a qualifier, at most year..second and a fraction; no allocation,
// since every DATETIME value of a fetch passes here.
struct UnitList {
    // The longest list is year to second plus one fraction entry, seven in all; push_back does not
    // check the bound.
    int u[8];
    size_t n = 0;
    void push_back(int unit) { u[n++] = unit; }
    const int *begin() const { return u; }
    const int *end() const { return u + n; }
    size_t size() const { return n; }
    int operator[](size_t k) const { return u[k]; }
};

// Units of the qualifier, in order; a fraction end is one entry (its digits
// are end - 10).
UnitList Units(int start, int end)
{
    UnitList out;
    // A qualifier that starts in the fraction has that single field. YEAR TO FRACTION(3), by
    // contrast, gives 0, 2, 4, 6, 8, 10, 13.
    if (start >= 11) { out.push_back(end); return out; }
    for (int u = start; u <= std::min(end, 10); u = NextUnit(u)) out.push_back(u);
    if (end > 10) out.push_back(end);
    return out;
}

// The number as printf's "%0<width>lld" writes it; answers the length.
int Padded(char *buf, int64_t v, int width)
{
    char digits[24];
    // Negating as unsigned is defined even for the smallest int64_t, where a signed negation would
    // overflow.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    int len = static_cast<int>(end - digits);
    int n = 0;
    // The sign uses one column of the width, as in printf. No terminating zero is written, so
    // callers must use the length returned or know it.
    if (v < 0) { buf[n++] = '-'; --width; }
    while (len < width--) buf[n++] = '0';
    std::memcpy(buf + n, digits, static_cast<size_t>(len));
    return n + len;
}

void AppendPadded(std::string &out, int64_t v, int width)
{
    char buf[32];
    out.append(buf, static_cast<size_t>(Padded(buf, v, width)));
}

std::string_view TrimView(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string_view(s).substr(a, b - a);
}

int DefaultDigits(int unit) { return unit == 0 ? 4 : (unit >= 11 ? unit - 10 : 2); }

// The separator written before a unit, which together give "2024-01-31 12:30:45.123"; a fraction
// falls to the default.
char SepBefore(int unit)
{
    switch (unit) {
    case 2: case 4: return '-';
    case 6: return ' ';
    case 8: case 10: return ':';
    default: return '.';
    }
}

// Intervals come in two classes that do not mix, since a month has no fixed number of days: year
// and month, or day down to fraction.
bool YearMonthClass(int start) { return start <= 2; }

// Fractions are counted in units of 1e-5 second, matching the five digits of the finest qualifier.
constexpr int64_t kFracPerSec = 100000;
// Indexed by FieldIndex. Year and month hold 0 because they do not convert to seconds; the
// interval code branches on the class before using the table.
constexpr int64_t kUnitFrac[] = {0, 0, 86400 * kFracPerSec, 3600 * kFracPerSec, 60 * kFracPerSec, kFracPerSec};

} // namespace

// The parsers and the record readers call this first, so the code after it can rely on known units
// in descending size.
bool ValidQualifier(int qual, bool interval)
{
    int s = TU_START(qual), e = TU_END(qual);
    if (!IsUnit(s) || !IsUnit(e) || e < s) return false;
    if (s >= 11 && e < 11) return false;
    if (interval && YearMonthClass(s) && e > 2) return false;
    // a first field of an interval holds 1 to 9 digits, a DATETIME exactly its digits
    if (interval) {
        // The length in a qualifier counts the digits of its fields, so what the later fields do
        // not use belongs to the first. DAY(3) TO SECOND has length 9, less 6 for hour, minute and
        // second, which leaves 3.
        int rest = QualifierDigits(s, e) - DefaultDigits(s);
        if (s < 11 && (TU_LEN(qual) - rest < 1 || TU_LEN(qual) - rest > 9)) return false;
    } else if (TU_LEN(qual) > QualifierDigits(s, e)) {
        return false;
    }
    return true;
}

// Digits of the fields at their default widths: YEAR TO SECOND has 4 + 5 * 2 = 14, and YEAR TO
// FRACTION(3) has 17.
int QualifierDigits(int start, int end)
{
    int n = 0;
    for (int u : Units(start, end)) n += DefaultDigits(u);
    return n;
}

// Walks the units of the qualifier, expecting before each but the first its separator, and then
// checks the ranges of the fields present. `out` is reset at the start, so fields outside the
// qualifier keep their defaults.
int ParseDatetime(const std::string &raw, int qual, DtFields &out)
{
    if (!ValidQualifier(qual, false)) return kErrQualifier;
    std::string_view s = TrimView(raw);
    out = DtFields();
    int start = TU_START(qual), end = TU_END(qual);
    size_t i = 0;
    bool first = true;
    for (int u : Units(start, end)) {
        if (!first) {
            char sep = SepBefore(u);
            if (i >= s.size()) {
                if (u >= 11) break; // a missing fraction reads as 0
                return kErrDtNonNumeric;
            }
            if (sep == ' ') {
                // Between day and hour a "T" is taken as well as blanks, and a run of them counts
                // as one separator.
                if (s[i] != ' ' && s[i] != 'T') return kErrDtNonNumeric;
                while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
            } else {
                if (s[i] != sep) return kErrDtNonNumeric;
                ++i;
            }
        }
        first = false;
        int maxd = u >= 11 ? u - 10 : (u == 0 ? 4 : 2);
        if (u >= 11 && start < 11) maxd = 5; // extra digits are cut below
        // the field's digits; of a fraction the first `want` count, scaled to 1e-5
        int want = u >= 11 ? u - 10 : maxd;
        int count = 0;
        int64_t value = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && count < maxd) {
            // Digits past the qualifier's fraction are read but not added, so they are cut and not
            // rounded.
            if (count < want) value = value * 10 + (s[i] - '0');
            ++count;
            ++i;
        }
        if (count == 0) return kErrDtNonNumeric;
        if (u >= 11) {
            // Scales to 1e-5 second. Under FRACTION(3), ".12" gives 12 * 1000 = 12000, and ".1239"
            // keeps 123 and gives 12300.
            out.frac = value * Pow10(5 - std::min(count, want));
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        } else {
            out.f[FieldIndex(u)] = value;
        }
    }
    if (i != s.size()) return kErrDtExtra;
    // ranges
    if (start <= 2 && end >= 2 && (out.f[1] < 1 || out.f[1] > 12)) return kErrDtRange;
    if (start <= 4 && end >= 4) {
        if (out.f[2] < 1 || out.f[2] > 31) return kErrDtRange;
        // The day is held to its month only if the year is known; MONTH TO DAY accepts 31 for any
        // month. The month was checked above, as DaysInMonth requires.
        if (start <= 0 && out.f[2] > DaysInMonth(static_cast<int>(out.f[0]), static_cast<int>(out.f[1]))) return kErrDtRange;
    }
    if (start <= 6 && end >= 6 && out.f[3] > 23) return kErrDtRange;
    if (start <= 8 && end >= 8 && out.f[4] > 59) return kErrDtRange;
    if (start <= 10 && end >= 10 && out.f[5] > 59) return kErrDtRange;
    return 0;
}

std::string FormatDatetime(const DtFields &f, int qual)
{
    std::string out;
    char buf[32];
    bool first = true;
    for (int u : Units(TU_START(qual), TU_END(qual))) {
        if (!first) out += SepBefore(u);
        if (u >= 11) {
            Padded(buf, f.frac, 5);
            // The fraction is written with all five digits and then cut: 12300 under FRACTION(3)
            // gives "123".
            out.append(buf, u - 10);
        } else {
            AppendPadded(out, f.f[FieldIndex(u)], u == 0 ? 4 : 2);
        }
        first = false;
    }
    return out;
}

// Expands % codes from the fields; an empty format falls back to the qualifier's own form. With a
// format given, the qualifier is not consulted.
std::string FormatDatetimeFmt(const DtFields &f, int qual, const std::string &fmt)
{
    if (fmt.empty()) return FormatDatetime(f, qual);
    std::string out;
    char buf[32];
    for (size_t i = 0; i < fmt.size(); ++i) {
        // A lone % at the end of the format is copied as it stands.
        if (fmt[i] != '%' || i + 1 >= fmt.size()) { out += fmt[i]; continue; }
        char c = fmt[++i];
        switch (c) {
        case 'Y': AppendPadded(out, f.f[0], 4); break;
        case 'y': AppendPadded(out, f.f[0] % 100, 2); break;
        case 'm': AppendPadded(out, f.f[1], 2); break;
        case 'd': AppendPadded(out, f.f[2], 2); break;
        case 'H': AppendPadded(out, f.f[3], 2); break;
        case 'M': AppendPadded(out, f.f[4], 2); break;
        case 'S': AppendPadded(out, f.f[5], 2); break;
        case 'F': {
            int n = 2;
            // One digit from 1 to 5 after %F sets the number of fraction digits, cut and not
            // rounded; without it there are two.
            if (i + 1 < fmt.size() && fmt[i + 1] >= '1' && fmt[i + 1] <= '5') n = fmt[++i] - '0';
            Padded(buf, f.frac, 5);
            out.append(buf, n);
            break;
        }
        case '%': out += '%'; break;
        // Unknown codes are kept with their % sign.
        default: out += '%'; out += c; break;
        }
    }
    return out;
}

namespace {

// Precision of the first field of an interval qualifier.
int FirstPrecision(int qual)
{
    int start = TU_START(qual), end = TU_END(qual);
    if (start >= 11) return end - 10;
    int rest = 0;
    auto units = Units(start, end);
    for (size_t k = 1; k < units.size(); ++k) rest += DefaultDigits(units[k]);
    // The reverse of the length rule in ValidQualifier; a length that leaves nothing for the first
    // field means its default width.
    int p = TU_LEN(qual) - rest;
    return p > 0 ? p : DefaultDigits(start);
}

// One signed number for the whole interval: months for the year-month class, otherwise units of
// 1e-5 second. DAY TO MINUTE "1 02:30" is 95400 seconds, so 9540000000.
int64_t IntervalTotal(const DtFields &f, int qual)
{
    int start = TU_START(qual);
    int64_t total;
    if (YearMonthClass(start)) total = f.f[0] * 12 + f.f[1];
    else total = f.f[2] * kUnitFrac[2] + f.f[3] * kUnitFrac[3] + f.f[4] * kUnitFrac[4] + f.f[5] * kUnitFrac[5] + f.frac;
    return f.negative ? -total : total;
}

// Spreads a total over the fields of the qualifier. The total must not be INT64_MIN, whose
// negation would overflow; IntrvlToFields refuses it beforehand.
DtFields IntervalSplit(int64_t total, int qual)
{
    DtFields f;
    int start = TU_START(qual), end = TU_END(qual);
    f.negative = total < 0;
    uint64_t t = static_cast<uint64_t>(total < 0 ? -total : total);
    if (YearMonthClass(start)) {
        if (start == 0) {
            if (end >= 2) { f.f[0] = static_cast<int64_t>(t / 12); f.f[1] = static_cast<int64_t>(t % 12); }
            else f.f[0] = static_cast<int64_t>(t / 12);
        } else {
            f.f[1] = static_cast<int64_t>(t);
        }
        return f;
    }
    bool firstDone = false;
    for (int u = std::min(start, 10); u <= std::min(end, 10); u = NextUnit(u)) {
        int idx = FieldIndex(u);
        // A qualifier that starts in the fraction enters the loop at SECOND and is skipped here,
        // so the whole total stays for the fraction.
        if (u < start) continue;
        uint64_t per = static_cast<uint64_t>(kUnitFrac[idx]);
        // The first unit takes everything above it: 26 and a half hours under HOUR TO MINUTE give
        // 26 and 30, not a day and a rest.
        f.f[idx] = static_cast<int64_t>(t / per);
        t %= per;
        firstDone = true;
    }
    if (end >= 11) {
        if (!firstDone) { f.frac = static_cast<int64_t>(t); }
        else f.frac = static_cast<int64_t>(t);
        int64_t keep = Pow10(5 - (end - 10));
        // Drops the digits the qualifier does not show: 12345 under FRACTION(3) becomes 12300.
        f.frac = f.frac / keep * keep;
    }
    return f;
}

} // namespace

// Follows ParseDatetime, with a sign in front, a first field as wide as its precision, and no "T"
// before the hour.
int ParseInterval(const std::string &raw, int qual, DtFields &out)
{
    if (!ValidQualifier(qual, true)) return kErrQualifier;
    std::string s = Trim(raw);
    out = DtFields();
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
        while (i < s.size() && s[i] == ' ') ++i;
    }
    int start = TU_START(qual), end = TU_END(qual);
    int firstPrec = FirstPrecision(qual);
    bool first = true;
    for (int u : Units(start, end)) {
        if (!first) {
            char sep = SepBefore(u);
            if (i >= s.size()) {
                if (u >= 11) break;
                return kErrDtNonNumeric;
            }
            if (sep == ' ') {
                if (s[i] != ' ') return kErrDtNonNumeric;
                while (i < s.size() && s[i] == ' ') ++i;
            } else {
                if (s[i] != sep) return kErrDtNonNumeric;
                ++i;
            }
        }
        // Digits beyond the first field's precision stay unread and then fail as a wrong separator
        // or as extra text.
        int maxd = first ? std::max(firstPrec, 1) : (u >= 11 ? 5 : 2);
        std::string digits;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && static_cast<int>(digits.size()) < maxd)
            digits += s[i++];
        if (digits.empty()) return kErrDtNonNumeric;
        if (u >= 11) {
            // Fraction digits count from the left, so they are filled on the right: ".5" becomes
            // "50000".
            std::string d = digits.substr(0, std::min<size_t>(digits.size(), u - 10));
            while (d.size() < 5) d += '0';
            out.frac = Whole(d).value_or(0);
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        } else {
            int64_t v = Whole(digits).value_or(0);
            if (!first) {
                // Only the later fields have a natural limit; the first may exceed it, as in
                // "100:30" for HOUR(3) TO MINUTE.
                if ((u == 2 && v > 11) || (u == 6 && v > 23) || ((u == 8 || u == 10) && v > 59)) return kErrDtRange;
            }
            out.f[FieldIndex(u)] = v;
        }
        first = false;
    }
    if (i != s.size()) return kErrDtExtra;
    out.negative = neg;
    return 0;
}

// Right-aligns the first field in its precision and writes the later ones at fixed width. The sign
// takes one of the blanks: in DAY(3), 5 is "  5" and -5 is " -5".
std::string FormatInterval(const DtFields &f, int qual)
{
    int start = TU_START(qual), end = TU_END(qual);
    int firstPrec = FirstPrecision(qual);
    std::string out;
    char buf[48];
    bool first = true;
    for (int u : Units(start, end)) {
        if (first) {
            long long v = u >= 11 ? f.frac / Pow10(5 - (u - 10)) : static_cast<long long>(f.f[FieldIndex(u)]);
            std::string num = std::to_string(v);
            if (u >= 11) { while (static_cast<int>(num.size()) < u - 10) num.insert(num.begin(), '0'); }
            if (f.negative) num.insert(num.begin(), '-');
            int width = firstPrec;
            if (static_cast<int>(num.size()) < width) out.append(width - num.size(), ' ');
            out += num;
        } else {
            out += SepBefore(u);
            if (u >= 11) {
                Padded(buf, f.frac, 5);
                out.append(buf, u - 10);
            } else {
                AppendPadded(out, f.f[FieldIndex(u)], 2);
            }
        }
        first = false;
    }
    return out;
}

void FieldsToDtime(const DtFields &f, int qual, dtime_t &out)
{
    // The fields as one decimal: year (4 digits) then two digits per unit,
    // the fraction after the point.
    std::string text;
    int start = TU_START(qual), end = TU_END(qual);
    for (int u = start; u <= std::min(end, 10); u = NextUnit(u)) AppendPadded(text, f.f[FieldIndex(u)], u == 0 ? 4 : 2);
    // A qualifier of fractions only has no whole digits, and the decimal gets a zero before its
    // point.
    if (text.empty()) text.push_back('0');
    text += '.';
    // 2024-01-31 12:30 as YEAR TO MINUTE is stored as the decimal 202401311230, the zero fraction
    // leaving no trace.
    AppendPadded(text, f.frac, 5);
    out.dt_qual = static_cast<int16_t>(qual);
    ParseDecimal(text, out.dt_dec);
}

// Returns 0, -1 for a null value, or an error code; on -1 the fields are at their defaults.
int DtimeToFields(const dtime_t &d, DtFields &out)
{
    out = DtFields();
    int qual = d.dt_qual;
    if (!ValidQualifier(qual, false)) return kErrQualifier;
    if (d.dt_dec.dec_pos == -1) return -1;
    std::string text = DecimalToText(d.dt_dec);
    std::string ip = text, fp;
    size_t dot = text.find('.');
    if (dot != std::string::npos) { ip = text.substr(0, dot); fp = text.substr(dot + 1); }
    while (fp.size() < 5) fp += '0';
    // A datetime has no sign, so a negative decimal cannot be one.
    if (text.empty() || text[0] == '-') return kErrDtRange;
    auto frac = Whole(fp.substr(0, 5));
    if (!frac) return kErrDtRange;
    out.frac = *frac;
    int start = TU_START(qual), end = TU_END(qual);
    int need = 0;
    for (int u = start; u <= std::min(end, 10); u = NextUnit(u)) need += u == 0 ? 4 : 2;
    // The decimal lost its leading zeros, so they are put back up to the width of the units before
    // cutting: 09:05 is held as 905 and becomes "0905".
    if (ip == "0") ip.clear();
    while (static_cast<int>(ip.size()) < need) ip.insert(ip.begin(), '0');
    size_t pos = 0;
    for (int u = start; u <= std::min(end, 10); u = NextUnit(u)) {
        int w = u == 0 ? 4 : 2;
        auto v = Whole(std::string_view(ip).substr(pos, w));
        if (!v) return kErrDtRange;
        out.f[FieldIndex(u)] = *v;
        pos += w;
    }
    return 0;
}

// Stores the total of IntervalTotal, not the digits of the fields as FieldsToDtime does, so the
// record makes sense only with its qualifier.
void FieldsToIntrvl(const DtFields &f, int qual, intrvl_t &out)
{
    out.in_qual = static_cast<int16_t>(qual);
    ParseDecimal(std::to_string(IntervalTotal(f, qual)), out.in_dec);
}

// Returns 0, -1 for a null value, or an error code. After kErrDtRange from the last check `out` is
// already filled and must not be used.
int IntrvlToFields(const intrvl_t &i, DtFields &out)
{
    out = DtFields();
    if (!ValidQualifier(i.in_qual, true)) return kErrQualifier;
    if (i.in_dec.dec_pos == -1) return -1;
    std::string t = DecimalToText(i.in_dec);
    size_t dot = t.find('.');
    if (dot != std::string::npos) t = t.substr(0, dot);
    auto total = Whole(t);
    if (!total || *total == INT64_MIN) return kErrDtRange;
    out = IntervalSplit(*total, i.in_qual);
    // the first field must fit its precision: the text stays as long as the qualifier allows
    const int start = TU_START(i.in_qual);
    const int64_t first = start >= 11 ? out.frac / Pow10(5 - (start - 10)) : out.f[FieldIndex(start)];
    // With a precision of 2 the first field must stay below 100.
    if (first >= Pow10(FirstPrecision(i.in_qual))) return kErrDtRange;
    return 0;
}

// Reads a qualifier in any letter case, such as "day(3) to second", and encodes it; nullopt if it
// is malformed or ValidQualifier refuses it.
std::optional<int> ParseQualifier(const std::string &text, bool interval)
{
    std::string s;
    for (char c : text) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Reads one unit name with an optional number in parentheses and moves `i` past both; `prec`
    // is -1 when there is no number.
    auto unitAt = [&](size_t &i, int &unit, int &prec) -> bool {
        while (i < s.size() && s[i] == ' ') ++i;
        static const struct { const char *name; int unit; } names[] = {
            {"YEAR", 0}, {"MONTH", 2}, {"DAY", 4}, {"HOUR", 6}, {"MINUTE", 8}, {"SECOND", 10}, {"FRACTION", 11}};
        for (auto &n : names) {
            size_t len = std::strlen(n.name);
            if (s.compare(i, len, n.name) == 0) {
                i += len;
                unit = n.unit;
                prec = -1;
                while (i < s.size() && s[i] == ' ') ++i;
                if (i < s.size() && s[i] == '(') {
                    size_t close = s.find(')', i);
                    if (close == std::string::npos) return false;
                    // std::stoi throws on an empty, non-numeric or oversized text; here that just
                    // means no qualifier.
                    try { prec = std::stoi(s.substr(i + 1, close - i - 1)); } catch (...) { return false; }
                    i = close + 1;
                }
                return true;
            }
        }
        return false;
    };
    size_t i = 0;
    int su, sp, eu, ep;
    if (!unitAt(i, su, sp)) return std::nullopt;
    while (i < s.size() && s[i] == ' ') ++i;
    if (s.compare(i, 2, "TO") == 0) {
        i += 2;
        if (!unitAt(i, eu, ep)) return std::nullopt;
    } else {
        // A single unit is both start and end, so "DAY(3)" is DAY(3) TO DAY.
        eu = su;
        ep = sp;
    }
    while (i < s.size() && s[i] == ' ') ++i;
    if (i != s.size()) return std::nullopt;
    // The digits of a fraction are part of its unit code: 3 when none are given, at most 5, so
    // FRACTION becomes 13.
    if (su == 11) su = 10 + (sp > 0 ? std::min(sp, 5) : 3);
    if (eu == 11) eu = 10 + (ep > 0 ? std::min(ep, 5) : 3);
    if (su >= 11) { sp = -1; }
    int len = QualifierDigits(su, eu);
    // Only an interval widens its first field: DAY(3) TO SECOND has 8 digits by default and 8 + 3
    // - 2 = 9 here.
    if (interval && sp > 0 && su < 11) len += sp - DefaultDigits(su);
    int q = TU_ENCODE(len, su, eu);
    if (!ValidQualifier(q, interval)) return std::nullopt;
    return q;
}

// The current time in the process's local time zone.
DtFields NowFields()
{
    DtFields f;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv;
    localtime_r(&ts.tv_sec, &tmv);
    f.f[0] = tmv.tm_year + 1900;
    f.f[1] = tmv.tm_mon + 1;
    f.f[2] = tmv.tm_mday;
    f.f[3] = tmv.tm_hour;
    f.f[4] = tmv.tm_min;
    f.f[5] = tmv.tm_sec;
    // Nanoseconds to units of 1e-5 second, cut and not rounded.
    f.frac = ts.tv_nsec / 10000;
    return f;
}

// ------------------------------------------------------------------- INT8

void Int64ToInt8(int64_t v, ifx_int8_t &out)
{
    // The record holds magnitude and sign apart. Taking the magnitude in unsigned arithmetic also
    // covers the smallest int64_t, whose positive value does not fit the signed type.
    uint64_t m = v < 0 ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
    out.data[0] = static_cast<uint32_t>(m & 0xFFFFFFFFu);
    out.data[1] = static_cast<uint32_t>(m >> 32);
    // Zero gets the sign 1, because a sign of 0 marks null.
    out.sign = v < 0 ? -1 : 1;
}

bool Int8ToInt64(const ifx_int8_t &v, int64_t &out)
{
    // Null returns false and leaves `out` unchanged.
    if (v.sign == 0) return false;
    uint64_t m = (static_cast<uint64_t>(v.data[1]) << 32) | v.data[0];
    out = v.sign < 0 ? -static_cast<int64_t>(m) : static_cast<int64_t>(m);
    return true;
}

} // namespace vntifx
