/*
 * Turns file sizes, attribute bits and times into the forms a file listing uses, and checks remote
 * names. Both time conversions use the same 25569-day offset, so one undoes the other to the
 * second.
 */
#include "core/VNTFileGlobal.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace vnt {

namespace {
// Days between 1899-12-30 and 1970-01-01.
constexpr int64_t kUnixEpochDays = 25569;
} // namespace

std::string CalcSizeStr(int64_t size)
{
    if (size < 0)
        return "-1";
    std::string digits = std::to_string(size);
    std::string out;
    const int n = static_cast<int>(digits.size());
    // For 1234567 n is 7, so a dot goes in before i = 1 and i = 4, where 6 and 3 digits remain.
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += '.';
        out += digits[i];
    }
    return out;
}

std::string FA2String(int32_t attributes)
{
    std::string s = "----";
    if (attributes & faReadOnly) s[0] = 'r';
    if (attributes & faArchive) s[1] = 'a';
    if (attributes & faHidden) s[2] = 'h';
    if (attributes & faSysFile) s[3] = 's';
    return s;
}

double UnixTimeToDateTime(int64_t secs)
{
    return static_cast<double>(kUnixEpochDays) + static_cast<double>(secs) / 86400.0;
}

// Rounds, because a fraction such as 1/86400 is inexact and truncating could lose a second.
int64_t DateTimeToUnixTime(double dt)
{
    return static_cast<int64_t>(std::llround((dt - static_cast<double>(kUnixEpochDays)) * 86400.0));
}

double EncodeDateTimeUtc(int year, int month, int day, int hour, int minute, int second)
{
    const QDate d(year, month, day);
    if (!d.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;
    const QDateTime t(d, QTime(hour, minute, second), QTimeZone::utc());
    return UnixTimeToDateTime(t.toSecsSinceEpoch());
}

bool IsSafeRemoteName(const std::string &name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // As signed values, UTF-8 bytes from 0x80 up would be negative and fail the control character
    // test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

} // namespace vnt
