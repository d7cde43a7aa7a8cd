/*
 * Gathers helpers for byte strings and values: splitting, searching, replacing, trimming, number
 * and date conversion, file sizes and paths. They keep no changing state, so results depend on the
 * arguments and, for dates and sizes, on the default QLocale. The splitting functions treat a
 * separator inside apostrophes or double quotes as ordinary text. Searches that return an int
 * count positions in bytes from 1 and use 0 for "not found", while those returning a size_t count
 * from 0 and use npos.
 */
#include "core/VNTTools.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTStringList.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vnt {

char UpCaseA(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

namespace {

bool IsCtlOrBlank(char c)
{
    // Without the cast, bytes from 128 up would be negative where char is signed and would pass as
    // blanks, which would damage UTF-8 text at its ends.
    return static_cast<unsigned char>(c) <= 32;
}

// Shared scanner of the field functions; `fold` compares the separator without case.
std::string SubString(int index, const std::string &sep, const std::string &text, bool fold)
{
    if (sep.empty())
        return {};
    if (index < 1)
        index = 1;
    // Positions found in the folded copy are used to cut the unfolded text, so folding must keep
    // the length.
    const std::string &hay = fold ? UpperAscii(text) : text;
    const std::string &needle = fold ? UpperAscii(sep) : sep;
    bool inApos = false, inQuote = false;
    int field = 1;
    std::size_t start = 0, i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // Quotes are tested before the separator and stay in the result. For field 2 of a,'b,c',d
        // the comma at offset 1 sets start to 2, the one at 4 is skipped as quoted, and the one at
        // 7 ends the field, giving 'b,c' with its apostrophes.
        if (c == '\'') {
            inApos = !inApos;
            ++i;
            continue;
        }
        if (c == '"') {
            inQuote = !inQuote;
            ++i;
            continue;
        }
        if (!inApos && !inQuote && hay.compare(i, needle.size(), needle) == 0) {
            if (field == index)
                return text.substr(start, i - start);
            ++field;
            i += needle.size();
            start = i;
            continue;
        }
        ++i;
    }
    // The last field has no separator behind it, so it ends with the text. An index beyond the
    // last field gives an empty string.
    return field == index ? text.substr(start) : std::string();
}

} // namespace

bool SameTextA(const std::string &a, const std::string &b)
{
    return SameTextAscii(a, b);
}

std::string GetSubString(int index, const std::string &separator, const std::string &text)
{
    return SubString(index, separator, text, false);
}

std::string GetSubStringI(int index, const std::string &separator, const std::string &text)
{
    return SubString(index, separator, text, true);
}

int GetSubCount(const std::string &separator, const std::string &text)
{
    // A text without the separator is one field, but an empty text has none.
    if (separator.empty() || text.find(separator) == std::string::npos)
        return text.empty() ? 0 : 1;
    bool inApos = false, inQuote = false;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'')
            inApos = !inApos;
        else if (c == '"')
            inQuote = !inQuote;
        else if (!inApos && !inQuote && text.compare(i, separator.size(), separator) == 0)
            ++count;
    }
    // There is one field more than there are separators outside quotes; 'a,b' in apostrophes
    // therefore counts as 1.
    return count + 1;
}

std::size_t FirstSeparatorAt(std::string_view separator, std::string_view text)
{
    bool inApos = false, inQuote = false;
    // An empty separator would match at offset 0, so the loop is not entered for it and the result
    // is npos.
    for (std::size_t i = 0; !separator.empty() && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'')
            inApos = !inApos;
        else if (c == '"')
            inQuote = !inQuote;
        else if (!inApos && !inQuote && text.compare(i, separator.size(), separator) == 0)
            return i;
    }
    return std::string_view::npos;
}

bool SplitAtFirst(const std::string &separator, const std::string &text, std::string &head, std::string &tail)
{
    const std::size_t i = FirstSeparatorAt(separator, text);
    if (i == std::string_view::npos) {
        // Without a separator the whole text becomes the tail. As head is written before text is
        // read for tail, head must not be the same string as text.
        head.clear();
        tail = text;
        return false;
    }
    head.assign(text, 0, i);
    tail.assign(text, i + separator.size());
    return true;
}

bool String2StringList(const std::string &text, const std::string &separator, TStringVector &list)
{
    list.clear();
    // An exception while splitting, such as a failed allocation, becomes a false result; the list
    // may then hold the fields read so far.
    try {
        // One pass with the scanner of GetSubString: field i here is GetSubString(i).
        if (separator.empty())
            return true;
        bool inApos = false, inQuote = false;
        std::size_t start = 0, i = 0;
        const std::size_t n = text.size();
        // An empty field ends the split and is not stored: "a,,b" gives just "a", and the function
        // still returns true.
        auto take = [&](std::size_t end) {
            if (end == start)
                return false;
            list.push_back(text.substr(start, end - start));
            return true;
        };
        while (i < n) {
            const char c = text[i];
            if (c == '\'') {
                inApos = !inApos;
            } else if (c == '"') {
                inQuote = !inQuote;
            } else if (!inApos && !inQuote && text.compare(i, separator.size(), separator) == 0) {
                if (!take(i))
                    return true;
                i += separator.size();
                start = i;
                continue;
            }
            ++i;
        }
        // The text behind the last separator is the final field; when it is empty, as in "a,b,",
        // nothing is added.
        take(n);
        return true;
    } catch (...) {
        return false;
    }
}

std::string StringList2String(const TStringVector &list, const std::string &separator)
{
    std::string out;
    for (const auto &line : list)
        out += line + separator;
    if (!out.empty())
        out.pop_back();
    return out;
}

int Pos(const std::string &sub, const std::string &text)
{
    if (sub.empty() || sub.size() > text.size())
        return 0;
    const auto p = text.find(sub);
    return p == std::string::npos ? 0 : int(p) + 1;
}

int Pos(const char *sub, const char *text, int subLen, int textLen)
{
    // Null pointers and lengths of 0 or less count as "not found", before any string is built from
    // them.
    if (!sub || !text || subLen <= 0 || subLen > textLen)
        return 0;
    return Pos(std::string(sub, std::size_t(subLen)), std::string(text, std::size_t(textLen)));
}

int PosI(const std::string &sub, const std::string &text)
{
    return Pos(UpperAscii(sub), UpperAscii(text));
}

int PosEx(const std::string &sub, const std::string &text, int start)
{
    // Unlike Pos, the search sees the text only up to its first NUL. The start position counts
    // from 1 and may lie one past the end.
    const std::string t = CutString(text);
    if (sub.empty() || start < 1 || std::size_t(start) > t.size() + 1)
        return 0;
    const auto p = t.find(sub, std::size_t(start - 1));
    return p == std::string::npos ? 0 : int(p) + 1;
}

int PosRight(const std::string &sub, const std::string &text)
{
    if (sub.empty() || sub.size() > text.size())
        return 0;
    const auto p = text.rfind(sub);
    return p == std::string::npos ? 0 : int(p) + 1;
}

int PosExRight(const std::string &sub, const std::string &text, int length)
{
    if (length < 0)
        length = 0;
    // The match must lie wholly within the first length bytes. For "a" in "banana" with length 5
    // the search covers "banan" and returns 4.
    return PosRight(sub, text.substr(0, std::size_t(length)));
}

int CharCount(char c, const std::string &text)
{
    int n = 0;
    for (char x : text)
        n += x == c;
    return n;
}

const char *StrScanEx(const char *start, const char *end, const std::string &set,
                      std::optional<std::ptrdiff_t> stopOffset)
{
    if (!start || !end)
        return nullptr;
    for (const char *p = start; p < end; ++p) {
        if (set.find(*p) != std::string::npos)
            return p;
        // At this distance from start the pointer is returned even though its character is not in
        // the set, so the caller has to look at the character to tell the two cases apart.
        if (stopOffset && p - start == *stopOffset)
            return p;
    }
    return nullptr;
}

std::string CheckString(char c, const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char x : text) {
        out += x;
        // Doubles each c, so a'b becomes a''b when c is the apostrophe.
        if (x == c)
            out += x;
    }
    return out;
}

std::string CutString(const std::string &text)
{
    const auto p = text.find('\0');
    return p == std::string::npos ? text : text.substr(0, p);
}

std::string ExtractString(char open, char close, const std::string &text)
{
    const auto i = text.find(open);
    if (i == std::string::npos)
        return {};
    // Pairs the first opening character with the last closing one, so nested pairs stay inside:
    // "f(a(b)c)" gives "a(b)c". Nothing between the two, or a wrong order, gives an empty string.
    const auto j = text.rfind(close);
    if (j == std::string::npos || j <= i + 1)
        return {};
    return text.substr(i + 1, j - i - 1);
}

std::string RemoveChar(char c, const char *buffer)
{
    return buffer ? RemoveChar(c, std::string(buffer)) : std::string();
}

std::string RemoveChar(char c, const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char x : text)
        if (x != c)
            out += x;
    return out;
}

std::string ReplaceCharC(char c, char newChar, const std::string &text)
{
    std::string out = text;
    for (char &x : out)
        if (x == c)
            x = newChar;
    return out;
}

std::string ReplaceChar(char c, const std::string &replacement, const std::string &text)
{
    if (replacement.size() == 1)
        return ReplaceCharC(c, replacement[0], text);
    std::string out;
    out.reserve(text.size());
    for (char x : text) {
        if (x == c)
            out += replacement;
        else
            out += x;
    }
    return out;
}

std::string ReplaceString(const std::string &oldText, const std::string &newText,
                          const std::string &text, bool all)
{
    // An empty search text would be found again and again at the same place, and the loop would
    // not end.
    if (oldText.empty())
        return text;
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const auto p = text.find(oldText, from);
        if (p == std::string::npos)
            break;
        out.append(text, from, p - from);
        out += newText;
        // The search goes on behind the match in the source text, so inserted text is not searched
        // again. Replacing "aa" by "b" in "aaa" gives "ba".
        from = p + oldText.size();
        if (!all)
            break;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string ReplaceTrailingBlanks(const std::string &text)
{
    std::size_t n = text.size();
    // Only spaces and NULs are removed here; tabs and line breaks stay, unlike in TrimRightEx.
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0'))
        --n;
    return text.substr(0, n);
}

std::string TrimLeftEx(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && IsCtlOrBlank(text[i]))
        ++i;
    return text.substr(i);
}

std::string TrimRightEx(const std::string &text)
{
    std::size_t n = text.size();
    while (n > 0 && IsCtlOrBlank(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string TrimEx(const std::string &text)
{
    // Trimming comes before the cut, since a leading NUL would otherwise cut the whole text away.
    return CutString(TrimRightEx(TrimLeftEx(text)));
}

std::string Unquote(const std::string &text)
{
    // The acute accent also arrives as its two-byte UTF-8 form.
    static const std::string acuteUtf8 = "\xC2\xB4";
    const std::size_t n = text.size();
    // Four bytes are needed for an accent at each end; with fewer the two could overlap.
    if (n >= 4 && text.compare(0, 2, acuteUtf8) == 0 && text.compare(n - 2, 2, acuteUtf8) == 0)
        return text.substr(2, n - 4);
    if (n < 2)
        return text;
    const char f = text.front();
    // Just the outer pair is removed, and both ends must be the same character. Doubled quotes
    // inside are left as they are.
    if (f == text.back() && (f == '\'' || f == '"' || f == '`' || f == '\xB4'))
        return text.substr(1, n - 2);
    return text;
}

std::string PadLeft(const std::string &text, int width, char fill)
{
    if (int(text.size()) >= width)
        return text;
    // The fill goes behind the text, whereas PadRight puts it in front: width 4 and "." turn "ab"
    // into "ab.." here and "..ab" there. The width counts bytes, not characters.
    return text + std::string(std::size_t(width) - text.size(), fill);
}

std::string PadRight(const std::string &text, int width, char fill)
{
    if (int(text.size()) >= width)
        return text;
    return std::string(std::size_t(width) - text.size(), fill) + text;
}

const char *FetchStr(const char *&cursor)
{
    if (!cursor)
        return nullptr;
    while (*cursor == ' ')
        ++cursor;
    const char *result = cursor;
    // The cursor moves past the terminating NUL to the next string, so the buffer must have
    // readable, terminated data there before the next call. An empty string as the end mark
    // fulfils this.
    cursor += std::strlen(cursor) + 1;
    return result;
}

std::string BinToHex(const void *buffer, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto *p = static_cast<const unsigned char *>(buffer);
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The high half of the byte comes first, so the byte 0x3F becomes "3F".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string BinToHex(const std::string &bytes)
{
    return BinToHex(bytes.data(), bytes.size());
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string HexToBinStr(const std::string &hex)
{
    // An odd length or a character that is no hex digit gives an empty string, the same result as
    // for empty input.
    if (hex.size() % 2)
        return {};
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        // For "4A" this is 4 * 16 + 10 = 74.
        out += char(hi * 16 + lo);
    }
    return out;
}

namespace {

std::string InvalidFloatText(const std::string &text)
{
    return FillText(ProgramText(69313), text);
}

void CheckFloatChars(const std::string &text)
{
    // Also keeps out words such as "inf" and "nan", which from_chars would accept. An empty text
    // passes this check and fails later in ParseFloat.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == ',' || c == '.' || c == 'E' || c == 'e'))
            throw EConvertError(InvalidFloatText(text));
}

// Strict conversion with "." or "," as the decimal separator.
std::optional<double> ParseFloat(const std::string &text)
{
    // With both separators made equal, "1.234,5" has two points; from_chars stops at the second,
    // and the text is rejected as not fully read.
    const std::string t = ReplaceCharC(',', '.', text);
    const char *b = t.data(), *e = t.data() + t.size();
    // from_chars takes a minus but no plus, so the plus is skipped here. The sign test behind it
    // keeps "+-5" from being read as -5.
    if (b < e && *b == '+') {
        ++b;
        if (b < e && (*b == '+' || *b == '-'))
            return std::nullopt;
    }
    if (b == e)
        return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e)
        return std::nullopt;
    return v;
}

} // namespace

double StrToFloatEx(const std::string &text)
{
    CheckFloatChars(text);
    if (auto v = ParseFloat(text))
        return *v;
    throw EConvertError(InvalidFloatText(text));
}

double StrToFloatDefEx(const std::string &text, double def)
{
    // The default covers only texts of permitted characters that form no number, such as "" or
    // "1e". A text such as "abc" still throws.
    CheckFloatChars(text);
    return ParseFloat(text).value_or(def);
}

namespace {

// Whether a number text that from_chars found out of range is too large (else
// too small): the power of ten of its first significant digit.
bool AboveRange(std::string_view t)
{
    // Counts the digits before the point from the first significant one, or goes below zero for
    // each zero between the point and that digit. "1e400" gives 1 + 400 and is too large;
    // "0.001e-400" gives -2 - 400 and is too small.
    long long power = 0;
    bool point = false, significant = false;
    std::size_t i = 0;
    for (; i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.'); ++i) {
        if (t[i] == '.')
            point = true;
        else if (significant || t[i] != '0') {
            significant = true;
            if (!point)
                ++power;
        } else if (point)
            --power;
    }
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        const bool negative = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            ++i;
        // The cap keeps a long run of exponent digits from overflowing; its value still outweighs
        // the power of any text of ordinary length.
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (t[i] - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    return power + exponent > 0;
}

} // namespace

double CStrToFloat(std::string_view text, std::size_t *used)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    // The sign is taken off by hand because from_chars accepts no plus, and it is put back on the
    // result at the end.
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const char *b = text.data() + i, *e = text.data() + text.size();
    double v = 0;
    std::from_chars_result r{b, std::errc::invalid_argument};
    // A second sign, as in "+-5", leaves the preset error in place, and so does a text with
    // nothing behind the blanks and sign.
    if (b < e && *b != '-' && *b != '+')
        r = std::from_chars(b, e, v);
    if (r.ec == std::errc::invalid_argument) {
        if (used)
            *used = 0;
        return 0;
    }
    // from_chars does not store a value when the number is out of range, so infinity or zero is
    // chosen here by the size of the number.
    if (r.ec == std::errc::result_out_of_range)
        v = AboveRange(std::string_view(b, static_cast<std::size_t>(r.ptr - b))) ? HUGE_VAL : 0.0;
    // Counts from the start of text, with blanks and sign included: "  -2.5kg" returns -2.5 and
    // sets used to 6.
    if (used)
        *used = static_cast<std::size_t>(r.ptr - text.data());
    return negative ? -v : v;
}

std::string CFloatToStr(double v, int precision, bool fixed)
{
    // "%.6f" of the largest double takes 316 characters
    char buf[400];
    // The precision means digits after the point in the fixed form and significant digits in the
    // general one. A result that does not fit the buffer becomes an empty string.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, fixed ? std::chars_format::fixed : std::chars_format::general,
                                 precision);
    return std::string(buf, r.ec == std::errc() ? r.ptr : buf);
}

namespace {

// The order of day, month and year in the locale's short date format, and
// whether day and month are written with two digits.
struct DateOrder {
    char order[3] = {'d', 'M', 'y'};
    bool dayWide = true, monthWide = true;
};

DateOrder ShortDateOrder()
{
    DateOrder o;
    // The first occurrence of each letter sets its place, and an equal neighbour marks it as wide.
    // "M/d/yy" gives the order M, d, y with day and month unpadded.
    const QString fmt = QLocale().dateFormat(QLocale::ShortFormat);
    int k = 0;
    for (int i = 0; i < fmt.size() && k < 3; ++i) {
        const QChar c = fmt[i];
        if (c != u'd' && c != u'M' && c != u'y')
            continue;
        bool seen = false;
        for (int j = 0; j < k; ++j)
            seen |= o.order[j] == c.toLatin1();
        if (seen)
            continue;
        const bool wide = i + 1 < fmt.size() && fmt[i + 1] == c;
        if (c == u'd')
            o.dayWide = wide;
        if (c == u'M')
            o.monthWide = wide;
        o.order[k++] = c.toLatin1();
    }
    // A pattern that lacks one of the three letters falls back to day, month, year with two-digit
    // day and month.
    if (k != 3)
        return DateOrder{};
    return o;
}

} // namespace

std::string DateString(TDateTime dt)
{
    // With the pattern "M/d/yy", 5 March 2024 becomes "3_5_2024".
    const QDate d = DateTimeToQt(dt).date();
    const DateOrder o = ShortDateOrder();
    std::string out;
    for (int i = 0; i < 3; ++i) {
        if (i)
            out += '_';
        QString part;
        switch (o.order[i]) {
        case 'd':
            part = QString::number(d.day()).rightJustified(o.dayWide ? 2 : 1, u'0');
            break;
        case 'M':
            part = QString::number(d.month()).rightJustified(o.monthWide ? 2 : 1, u'0');
            break;
        default:
            // Always four digits, so that a file name reads back to the same year.
            part = QString::number(d.year()).rightJustified(4, u'0');
        }
        out += part.toStdString();
    }
    return out;
}

TDateTime StringDate(const std::string &text)
{
    std::vector<int> groups;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty()) {
            // Runs of more than six digits become -1 instead of going to stoi, which throws when a
            // number does not fit an int.
            groups.push_back(cur.size() > 6 ? -1 : std::stoi(cur));
            cur.clear();
        }
    };
    for (char c : text) {
        if (c >= '0' && c <= '9')
            cur += c;
        else
            flush();
    }
    flush();
    // Any characters other than digits separate the groups, but there must be exactly three
    // groups; otherwise the result is 0.
    if (groups.size() != 3)
        return 0;
    // The groups are read in the current locale's order, so a text from DateString reads back
    // correctly only under a locale with the same order.
    const DateOrder o = ShortDateOrder();
    int y = 0, m = 0, d = 0;
    for (int i = 0; i < 3; ++i) {
        if (o.order[i] == 'd')
            d = groups[i];
        else if (o.order[i] == 'M')
            m = groups[i];
        else
            y = groups[i];
    }
    // Years below 100 are placed in the 2000s, so 24 becomes 2024.
    if (y >= 0 && y < 100)
        y += 2000;
    const QDate date(y, m, d);
    if (!date.isValid())
        return 0;
    return DateTimeFromQt(QDateTime(date, QTime(0, 0)));
}

namespace {
int64_t Dif(TDateTime a, TDateTime b, int64_t unitMs)
{
    // Rounded to whole milliseconds first: a difference in days loses the last bits.
    const int64_t ms = std::llround(std::fabs(a - b) * 86400000.0);
    // A started unit counts as a whole one: 61 seconds are 61000 ms, which gives 1 minute with
    // 1000 ms left and so 2. The order of the two times does not matter.
    return ms / unitMs + (ms % unitMs ? 1 : 0);
}
} // namespace

int64_t MinutesDif(TDateTime a, TDateTime b)
{
    return Dif(a, b, 60000);
}

int64_t SecondsDif(TDateTime a, TDateTime b)
{
    return Dif(a, b, 1000);
}

int64_t DateTime2FileTime(TDateTime dt)
{
    // A day has 864000000000 units of 100 ns, and 109205 days lie between 1 January 1601, where
    // file times begin, and 30 December 1899, day 0 of TDateTime. FileTime2DateTime reverses this,
    // as closely as a double counting days allows.
    return std::llround((dt + 109205.0) * 864000000000.0);
}

TDateTime FileTime2DateTime(int64_t fileTime)
{
    return double(fileTime) / 864000000000.0 - 109205.0;
}

std::string FormatFileSize(double size)
{
    double v = size;
    const char *unit = "B";
    // Each larger unit starts 200 short of 1024 of the smaller one: 824 bytes, 824 * 1024 and 824
    // * 1024 * 1024. So 900 bytes are shown as 0.9 kB, with the decimal point of the locale.
    if (size >= 864026624.0) {
        v = size / 1073741824.0;
        unit = "GB";
    } else if (size >= 843776.0) {
        v = size / 1048576.0;
        unit = "MB";
    } else if (size >= 824.0) {
        v = size / 1024.0;
        unit = "kB";
    }
    const QLocale loc;
    QString s = loc.toString(v, 'f', 1);
    // "#" after the decimal point: a zero decimal is not shown.
    const QString zero = loc.decimalPoint() + loc.zeroDigit();
    if (s.endsWith(zero))
        s.chop(zero.size());
    return s.toStdString() + " " + unit;
}

namespace {
char PathSep(const std::string &path)
{
    // One slash anywhere makes it a slash path; a path with neither separator counts as a
    // backslash path, so PathAddSeparator turns "dir" into "dir\".
    return path.find('/') != std::string::npos ? '/' : '\\';
}
} // namespace

std::string PathAddSeparator(const std::string &path)
{
    if (path.empty())
        return path;
    const char sep = PathSep(path);
    return path.back() == sep ? path : path + sep;
}

std::string PathRemoveSeparator(const std::string &path)
{
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        return path.substr(0, path.size() - 1);
    return path;
}

std::string PathExtractFilename(const std::string &path)
{
    const auto p = path.find_last_of("\\/");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string PathUpperFolder(const std::string &path)
{
    // A trailing separator is removed first, or the search would stop at it and return the same
    // folder. "C:\a\b\" gives "C:\a\", with the separator kept; a path without one gives an empty
    // string.
    const std::string p = PathRemoveSeparator(path);
    const auto i = p.rfind(PathSep(p));
    return i == std::string::npos ? std::string() : p.substr(0, i + 1);
}

std::string ExtRemoveSeparator(const std::string &ext)
{
    return !ext.empty() && ext[0] == '.' ? ext.substr(1) : ext;
}

std::string ExtractFileNameEx(const std::string &path)
{
    // In a slash path the name is the last field, so "a/b.txt" has two fields and yields field 2.
    // A path that ends in a slash gives an empty name.
    if (path.find('/') != std::string::npos)
        return GetSubString(GetSubCount("/", path), "/", path);
    // The colon also ends the folder part, so "C:file" gives "file".
    const auto p = path.find_last_of("\\:");
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string GetFileName(const std::string &path)
{
    const std::string name = ExtractFileNameEx(path);
    const auto dot = name.rfind('.');
    // A dot in first place does not start an extension, so ".profile" stays whole, while
    // "a.tar.gz" loses only its last part.
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

std::string QuoteEntryPart(const std::string &part)
{
    // A part that contains a double quote is always quoted, with that quote doubled, so
    // UnquoteEntryPart can restore it: a"b becomes "a""b".
    if (part.find_first_of(":\"'") == std::string::npos)
        return part;
    std::string out = "\"";
    for (char c : part)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string UnquoteEntryPart(const std::string &part)
{
    if (part.size() < 2 || part.front() != '"' || part.back() != '"')
        return part;
    std::string out;
    for (std::size_t i = 1; i + 1 < part.size(); ++i) {
        out += part[i];
        // Skips the second quote of a doubled pair. The bound keeps the closing quote from being
        // taken as half of such a pair.
        if (part[i] == '"' && i + 2 < part.size() && part[i + 1] == '"')
            ++i;
    }
    return out;
}

std::size_t LastOutsideQuotes(const std::string &text, char sep)
{
    std::size_t last = std::string::npos;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside one kind of quote the other is plain text, unlike in the splitting functions,
        // which track both at once. In "a:b":c the colon at offset 2 is quoted, so the result is
        // 5. A doubled quote closes and reopens at once, so text from QuoteEntryPart stays
        // protected.
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == sep) {
            last = i;
        }
    }
    return last;
}

} // namespace vnt
