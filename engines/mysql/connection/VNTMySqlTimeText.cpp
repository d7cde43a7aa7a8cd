/*
 * Reads a date, a date-time or a time of day from text into a TMySqlDateTime and says whether the
 * value is certain, left to the server or refused. ParseMySqlTimeText trims the blanks and hands
 * the rest to dateTime or timeOfDay. Those try the possible forms with a TCursor, which moves
 * forward through the text and collects numbers in a TParts. The ranges are checked after that,
 * and `out` is written last, so a refused text leaves it as it was. Messages quote the text as it
 * was given, not the trimmed one.
 */
#include "engines/mysql/connection/VNTMySqlTimeText.h"

#include <cstdint>

namespace vnt {

namespace mytimetext {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII punctuation, whatever the locale.
bool isPunct(char c)
{
    // Four ranges, because digits and letters lie between them in ASCII and must not count as
    // separators.
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A position in the text with the reads the forms are made of.
struct TCursor {
    std::string_view s;
    size_t p = 0;

    bool End() const { return p >= s.size(); }
    // The '\0' at the end is neither a digit, a blank nor a separator, so loops and tests on
    // Peek() stop there without asking End() first.
    char Peek() const { return End() ? '\0' : s[p]; }
    // `least` to `most` digits; a longer run leaves the rest for the next read.
    bool Digits(size_t least, size_t most, uint64_t &v, size_t *count = nullptr)
    {
        // The run is counted ahead of `p`, which moves only once `least` is met; a failed read
        // leaves the position and `v` unchanged. Callers ask for at most 10 digits, which 64 bits
        // hold.
        size_t n = 0;
        uint64_t x = 0;
        while (p + n < s.size() && n < most && isDigit(s[p + n]))
            x = x * 10 + static_cast<uint64_t>(s[p + n++] - '0');
        if (n < least)
            return false;
        p += n;
        v = x;
        if (count)
            *count = n;
        return true;
    }
    bool Punct()
    {
        if (End() || !isPunct(s[p]))
            return false;
        ++p;
        return true;
    }
    // ".digits": the first six as microseconds; more are cut off, as the server does.
    bool Fraction(uint64_t &micros)
    {
        // No point at all is a success with zero microseconds, but a point without digits after it
        // fails.
        micros = 0;
        if (Peek() != '.')
            return true;
        ++p;
        size_t n = 0;
        // Digits past the sixth are still stepped over, otherwise the caller's End() test would
        // refuse the text.
        for (; !End() && isDigit(Peek()); ++p, ++n)
            if (n < 6)
                micros = micros * 10 + static_cast<uint64_t>(Peek() - '0');
        // Pads to six places: ".5" reads 5 with n = 1, and five more factors of ten make 500000.
        for (size_t k = n; k < 6; ++k)
            micros *= 10;
        return n > 0;
    }
};

struct TParts {
    // Parts the text leaves out stay zero, so "2024-01-02 10" is ten o'clock sharp.
    uint64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    bool hasTime = false;
};

// 69 becomes 2069 and 70 becomes 1970. Callers use it just for years written with two digits;
// "0024" stays the year 24.
uint64_t fullYear(uint64_t twoDigits) { return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits; }

// The digits alone: YYMMDD, YYYYMMDD, YYMMDDHHMMSS or YYYYMMDDHHMMSS, the last two
// with a fraction.
bool compactDateTime(std::string_view s, TParts &t)
{
    // The length of the leading run alone decides the layout. It also guarantees the digits for
    // the fixed reads below, so their results need no test.
    size_t n = 0;
    while (n < s.size() && isDigit(s[n]))
        ++n;
    if (n != 6 && n != 8 && n != 12 && n != 14)
        return false;
    TCursor c{s};
    const size_t yearDigits = (n == 8 || n == 14) ? 4 : 2;
    c.Digits(yearDigits, yearDigits, t.year);
    if (yearDigits == 2)
        t.year = fullYear(t.year);
    c.Digits(2, 2, t.month);
    c.Digits(2, 2, t.day);
    if (n >= 12) {
        t.hasTime = true;
        c.Digits(2, 2, t.hour);
        c.Digits(2, 2, t.minute);
        c.Digits(2, 2, t.second);
        if (!c.Fraction(t.micros))
            return false;
    }
    // Anything left over fails, for example a fraction after a date of eight digits, since a
    // fraction is read only along with a time.
    return c.End();
}

// Year, month and day with a punctuation mark between them, then after blanks or
// a "T" the hour, minutes and seconds, each part as far as it is given.
bool delimitedDateTime(std::string_view s, TParts &t)
{
    TCursor c{s};
    size_t yearDigits = 0;
    // The digit count is kept because the value can't tell "24" from "0024", and only the first is
    // a short year.
    if (!c.Digits(1, 4, t.year, &yearDigits) || !c.Punct() || !c.Digits(1, 2, t.month) || !c.Punct() ||
        !c.Digits(1, 2, t.day))
        return false;
    if (yearDigits == 2)
        t.year = fullYear(t.year);
    if (c.End())
        return true;
    if (c.Peek() == 'T') {
        ++c.p;
    } else if (isBlank(c.Peek())) {
        // Any number of blanks may stand before the hour, while a "T" must be followed by it
        // directly.
        while (isBlank(c.Peek()))
            ++c.p;
    } else {
        return false;
    }
    if (!c.Digits(1, 2, t.hour))
        return false;
    t.hasTime = true;
    // A point after the hour or the minutes is just another separator: "10.11.12" is 10:11:12.
    // Only after the seconds does it begin a fraction. A separator with no digits after it is
    // refused.
    if (c.Punct()) {
        if (!c.Digits(1, 2, t.minute))
            return false;
        if (c.Punct()) {
            if (!c.Digits(1, 2, t.second) || !c.Fraction(t.micros))
                return false;
        }
    }
    return c.End();
}

bool isLeap(uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint64_t daysIn(uint64_t year, uint64_t month)
{
    static const uint64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it is used as an index; dateTime sorts out month zero before
    // calling.
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// A part beyond its range, or nothing.
const char *outOfRange(const TParts &t, bool withDate)
{
    // Zero months and days pass here, as they may be valid for the server. Without a date the hour
    // isn't checked, because a time may go beyond 23 and timeOfDay sets its own limit.
    if (withDate && t.month > 12)
        return "month";
    if (withDate && t.day > 31)
        return "day";
    if (withDate && t.hour > 23)
        return "hour";
    if (t.minute > 59)
        return "minute";
    if (t.second > 59)
        return "second";
    return nullptr;
}

TMySqlTimeText refuse(std::string &why, std::string_view text, const std::string &what)
{
    why = "'" + std::string(text) + "' is not " + what;
    return TMySqlTimeText::Refused;
}

TMySqlTimeText dateTime(std::string_view text, std::string_view s, bool dateOnly, TMySqlDateTime &out,
                        std::string &why)
{
    const char *kind = dateOnly ? "a date" : "a date and time";
    TParts t;
    if (!compactDateTime(s, t)) {
        // A failed attempt may have filled some parts already, so the second form starts from
        // zeros.
        t = TParts{};
        if (!delimitedDateTime(s, t))
            return refuse(why, text, kind);
    }
    // The time is checked even when only the date is wanted: "2024-01-02 25:00" is refused as a
    // date too.
    if (const char *part = outOfRange(t, true))
        return refuse(why, text, std::string(kind) + ": the " + part + " is out of range");
    out = TMySqlDateTime{};
    out.year = static_cast<uint32_t>(t.year);
    out.month = static_cast<uint32_t>(t.month);
    out.day = static_cast<uint32_t>(t.day);
    // A date keeps the date of a date-time text, as the server stores it.
    if (!dateOnly) {
        out.hour = static_cast<uint32_t>(t.hour);
        out.minute = static_cast<uint32_t>(t.minute);
        out.second = static_cast<uint32_t>(t.second);
        out.fraction = static_cast<uint32_t>(t.micros);
    }
    // The zero tests must come before daysIn. 2023-02-30 ends here with `out` filled in, while
    // 2023-02-32 was refused above.
    if (t.month == 0 || t.day == 0 || t.day > daysIn(t.year, t.month))
        return TMySqlTimeText::ServerDecides;
    return TMySqlTimeText::Exact;
}

TMySqlTimeText timeOfDay(std::string_view text, std::string_view s, TMySqlDateTime &out, std::string &why)
{
    const bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    TParts t;
    bool read = false;
    size_t digits = 0;
    // The number of leading digits and the character after them choose between the forms below.
    while (digits < s.size() && isDigit(s[digits]))
        ++digits;
    // More digits than any time has before its first separator.
    if (digits > 10)
        return refuse(why, text, "a time");
    TCursor c{s};
    // This branch also takes the case where the digits end the text, so the later ones can read
    // s[digits] without passing its end.
    if (digits > 0 && (digits == s.size() || s[digits] == '.')) {
        // SS, MMSS, HHMMSS or HHHMMSS.
        if (digits > 7)
            return refuse(why, text, "a time");
        uint64_t all = 0;
        c.Digits(digits, digits, all);
        // Pairs are taken from the right: 1015959 gives 59 seconds, 59 minutes and 101 hours, and
        // a lone 8 is eight seconds.
        t.second = all % 100;
        t.minute = all / 100 % 100;
        t.hour = all / 10000;
        read = c.Fraction(t.micros) && c.End();
    } else if (digits > 0 && isBlank(s[digits])) {
        // Days, then hours and what follows of the time.
        uint64_t days = 0;
        c.Digits(1, digits, days);
        while (isBlank(c.Peek()))
            ++c.p;
        read = c.Digits(1, 2, t.hour);
        if (read && c.Peek() == ':') {
            ++c.p;
            read = c.Digits(1, 2, t.minute);
            if (read && c.Peek() == ':') {
                ++c.p;
                read = c.Digits(1, 2, t.second) && c.Fraction(t.micros);
            }
        }
        read = read && c.End();
        // Checked before the days are added: "1 10:11:12" has hour 10 and ends as 34:11:12. With
        // at most 10 digits of days the product below can't overflow.
        if (read && t.hour > 23)
            return refuse(why, text, "a time: the hour is out of range");
        t.hour += days * 24;
    } else if (digits > 0 && s[digits] == ':') {
        c.Digits(1, digits, t.hour);
        ++c.p;
        read = c.Digits(1, 2, t.minute);
        if (read && c.Peek() == ':') {
            ++c.p;
            read = c.Digits(1, 2, t.second) && c.Fraction(t.micros);
        }
        read = read && c.End();
    } else if (!negative) {
        // The time of a date-time text.
        read = delimitedDateTime(s, t) && t.hasTime;
        if (read && outOfRange(t, true))
            return refuse(why, text, "a time");
    }
    if (!read)
        return refuse(why, text, "a time");
    if (const char *part = outOfRange(t, false))
        return refuse(why, text, std::string("a time: the ") + part + " is out of range");
    const uint64_t seconds = t.hour * 3600 + t.minute * 60 + t.second;
    constexpr uint64_t kMost = 838 * 3600 + 59 * 60 + 59;
    // The fraction counts at the very limit: 838:59:59 passes and 838:59:59.000001 doesn't.
    if (t.hour > 838 || seconds > kMost || (seconds == kMost && t.micros > 0))
        return refuse(why, text, "a time from -838:59:59 to 838:59:59");
    out = TMySqlDateTime{};
    out.hour = static_cast<uint32_t>(t.hour);
    out.minute = static_cast<uint32_t>(t.minute);
    out.second = static_cast<uint32_t>(t.second);
    out.fraction = static_cast<uint32_t>(t.micros);
    // A zero time loses its minus, so "-00:00:00" is stored like "00:00:00".
    out.sign = negative && (seconds > 0 || t.micros > 0) ? 1 : 0;
    return TMySqlTimeText::Exact;
}

} // namespace mytimetext

TMySqlTimeText ParseMySqlTimeText(std::string_view text, TMySqlTimeKind kind, TMySqlDateTime &out, std::string &why)
{
    why.clear();
    std::string_view s = text;
    while (!s.empty() && mytimetext::isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && mytimetext::isBlank(s.back()))
        s.remove_suffix(1);
    switch (kind) {
    case TMySqlTimeKind::Date: return mytimetext::dateTime(text, s, true, out, why);
    case TMySqlTimeKind::DateTime: return mytimetext::dateTime(text, s, false, out, why);
    case TMySqlTimeKind::Time: return mytimetext::timeOfDay(text, s, out, why);
    case TMySqlTimeKind::Other: break;
    }
    return mytimetext::refuse(why, text, "a date or time");
}

} // namespace vnt
