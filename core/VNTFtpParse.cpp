/*
 * Turns what an FTP server or an HTTP proxy sends about a folder into TFindData entries. A raw
 * listing goes line by line through ParseListingLine, which tries the Unix layout and then the DOS
 * one. A proxy's HTML page goes whole through ParseProxyPage, which cuts it into links and reads a
 * date and a size from the text behind each. ArrangeListing then puts the collected folders and
 * files into display order. The functions keep no state between calls; the year for dates that
 * lack one comes from the caller, and parseUnix also reads the clock.
 */
#include "core/VNTFtpParse.h"

#include "core/VNTStringList.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace vnt::ftp {

namespace {

// Folds ASCII letters and nothing else, whatever the locale, so the bytes of UTF-8 names pass
// through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowerCopy(std::string s)
{
    for (char &c : s) c = lower(c);
    return s;
}

// Finds a lower-case needle in a text without regard to case, without copying the text.
size_t ifind(const std::string &hay, const char *needle, size_t from = 0)
{
    const size_t n = std::strlen(needle);
    // Testing i + n against the size, not i against size - n, keeps the unsigned arithmetic from
    // wrapping when the text is shorter than the needle.
    for (size_t i = from; i + n <= hay.size(); ++i) {
        size_t k = 0;
        while (k < n && lower(hay[i + k]) == needle[k]) ++k;
        if (k == n) return i;
    }
    return std::string::npos;
}

// Replaces every "&nbsp;" (any case) with a blank, in one pass.
std::string blankNbsp(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Handing ifind six characters at a time confines the test to this position; on the whole
        // text it would scan to the end for each "&".
        if (s[i] == '&' && ifind(s.substr(i, 6), "&nbsp;") == 0) {
            out += ' ';
            i += 6;
        } else {
            out += s[i++];
        }
    }
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Orders names by ASCII-folded bytes. Bytes compare as unsigned, so non-ASCII characters sort
// after ASCII ones, and a name that is the beginning of another comes first.
int compareNoCase(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Gives 1 to 12 for a three-letter English month in any case, and 0 for other text; callers use
// the 0 as "no month here".
int monthIndex(const std::string &s)
{
    static const char *names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    if (s.size() != 3) return 0;
    const std::string l = lowerCopy(s);
    for (int i = 0; i < 12; ++i)
        if (l == names[i]) return i + 1;
    return 0;
}

// Splits at blanks and tabs and keeps each word's offset in the line. The parsers need the offset
// to cut the name out of the original line, since joining words again would lose runs of blanks.
std::vector<std::pair<std::string, size_t>> tokens(const std::string &line)
{
    std::vector<std::pair<std::string, size_t>> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        out.emplace_back(line.substr(start, i - start), start);
    }
    return out;
}

// Empty text counts as no number, so std::stoi after this test has at least one digit to read.
bool allDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// A run of digits as a number no larger than `max`; false for anything else,
// so that no field of a listing can overflow its type.
bool readNumber(const std::string &s, int64_t max, int64_t &out)
{
    if (!allDigits(s)) return false;
    int64_t v = 0;
    for (char c : s) {
        const int d = c - '0';
        // Checked before the multiplication, so v cannot pass max. With max 31, "31" reaches v =
        // 3, d = 1 and (31 - 1) / 10 = 3 lets it through; "32" gives (31 - 2) / 10 = 2 and is
        // refused.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// Unix permission fields: ten characters, or eleven with a trailing "." (SELinux
// context) or "+" (access control list) as ls-based servers print them.
bool isPermissionField(const std::string &perm)
{
    if (perm.size() == 11 && perm[10] != '.' && perm[10] != '+') return false;
    return (perm.size() == 10 || perm.size() == 11) && std::string("-dlcbps").find(perm[0]) != std::string::npos;
}

// "HH:MM" -> hour, minute.
bool parseClock(const std::string &s, int &h, int &m)
{
    // The hour may have one or two digits, the minute must have two: "9:05" passes, "9:5" does
    // not.
    const size_t c = s.find(':');
    if (c == std::string::npos || c == 0 || c > 2 || s.size() - c - 1 != 2) return false;
    const std::string hs = s.substr(0, c), ms = s.substr(c + 1);
    if (!allDigits(hs) || !allDigits(ms)) return false;
    h = std::stoi(hs);
    m = std::stoi(ms);
    // h and m are already written when the range test fails, so a caller that goes on after a
    // false must reset them.
    return h < 24 && m < 60;
}

// Reads one line in the style of "ls -l". `out` is assigned once the whole line has been accepted,
// so after a false it still holds what the caller put there.
bool parseUnix(const std::string &line, TFindData &out, int currentYear)
{
    const auto tk = tokens(line);
    // Eight words are the least a line can have without a group: rights, link count, owner, size,
    // month, day, time or year, name.
    if (tk.size() < 8) return false;
    const std::string &perm = tk[0].first;
    if (!isPermissionField(perm)) return false;
    // Find "<size> <month> <day> <time|year>" (the group column may be missing).
    for (size_t i = 2; i + 4 < tk.size(); ++i) {
        // The month name is the anchor. In "-rw-r--r-- 1 ftp ftp 1234 Jan 15 10:30 a.txt" the
        // words after i = 2 and i = 3 are no month; at i = 4 the size is 1234, the month "Jan" and
        // the day 15. The loop bound guarantees a word after the date, so a name exists.
        const int month = monthIndex(tk[i + 1].first);
        int64_t size = 0, day = 0;
        if (!month || !readNumber(tk[i].first, INT64_MAX, size) || !readNumber(tk[i + 2].first, 31, day)) continue;
        const std::string &ty = tk[i + 3].first;
        int year = currentYear, hour = 0, minute = 0;
        if (parseClock(ty, hour, minute)) {
            // A date with a time lies within the last half year.
            const double candidate = EncodeDateTimeUtc(year, month, int(day), hour, minute);
            const double now = UnixTimeToDateTime(QDateTime::currentSecsSinceEpoch());
            // A line with a time carries no year. Taking the current one can land in the future:
            // "Dec 30 10:00" read on 2 January belongs to last year. The margin of 1 keeps an
            // entry slightly ahead of our clock in this year.
            if (candidate > now + 1) --year;
        } else if (allDigits(ty) && ty.size() == 4) {
            year = std::stoi(ty);
        } else {
            continue;
        }
        // One blank follows the date; the rest of the line is the name, byte for
        // byte: blanks at either end belong to it.
        const size_t at = tk[i + 3].second + ty.size() + 1;
        std::string name = line.substr(at);
        while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
        if (name.empty()) continue;
        bool linkToFolder = false;
        // A link shows as "name -> target" and keeps the part before the arrow. The target's type
        // is not in the line, so a closing slash is the one sign of a folder: "docs -> /pub/docs/"
        // becomes a folder, "docs -> /pub/docs" a file.
        if (perm[0] == 'l') {
            const size_t arrow = name.find(" -> ");
            if (arrow != std::string::npos) {
                const std::string target = name.substr(arrow + 4);
                linkToFolder = !target.empty() && target.back() == '/';
                name = name.substr(0, arrow);
            }
            // A link whose line names only its target has no entry of its own.
            if (name.empty()) continue;
        }
        out = TFindData();
        out.Name = name;
        out.ShortName = name;
        out.Size = size;
        out.WriteTime = EncodeDateTimeUtc(year, month, int(day), hour, minute);
        // Drops the type letter and a trailing "." or "+", leaving the nine permission letters.
        out.Rights = perm.substr(1, 9);
        out.Reserved0 = RightsValue(perm);
        out.Attr = (perm[0] == 'd' || linkToFolder) ? faDirectory : 0;
        if (out.Attr & faDirectory) out.Size = 0;
        return true;
    }
    return false;
}

// "01-05-07  10:30AM  <DIR>  name" or "01-05-2007  10:30PM  1234 name".
bool parseDos(const std::string &line, TFindData &out)
{
    const auto tk = tokens(line);
    if (tk.size() < 4) return false;
    const std::string &d = tk[0].first, &t = tk[1].first;
    // The length test must come first, because the checks below index up to d[5] and cut the year
    // from position 6.
    if (d.size() != 8 && d.size() != 10) return false;
    if (!isDigit(d[0]) || !isDigit(d[1]) || (d[2] != '-' && d[2] != '/') || d[5] != d[2]) return false;
    if (!isDigit(d[3]) || !isDigit(d[4])) return false;
    // The month comes first in this layout, then the day.
    const int month = std::stoi(d.substr(0, 2)), day = std::stoi(d.substr(3, 2));
    const std::string ys = d.substr(6);
    if (!allDigits(ys)) return false;
    int year = std::stoi(ys);
    // Two-digit years below 70 belong to this century: 07 becomes 2007 and 69 becomes 2069, while
    // 70 becomes 1970.
    if (ys.size() == 2) year += year < 70 ? 2000 : 1900;
    std::string clock = t;
    bool pm = false, am = false;
    // Strips an AM or PM mark so that parseClock sees bare digits; without a mark the time is
    // taken as a 24-hour one.
    if (clock.size() > 2) {
        const std::string suffix = lowerCopy(clock.substr(clock.size() - 2));
        pm = suffix == "pm";
        am = suffix == "am";
        if (pm || am) clock = clock.substr(0, clock.size() - 2);
    }
    int hour = 0, minute = 0;
    if (!parseClock(clock, hour, minute)) return false;
    // On the 12-hour clock 12:15AM is 0:15 and 12:15PM stays 12:15, while 10:30PM becomes 22:30.
    if (am && hour == 12) hour = 0;
    if (pm && hour < 12) hour += 12;
    const std::string &sz = tk[2].first;
    const bool dir = SameTextAscii(sz, "<DIR>");
    int64_t size = 0;
    if (!dir && !readNumber(sz, INT64_MAX, size)) return false;
    // A file's name follows its size after one blank. A folder's stands where a
    // size would end: IIS puts ten blanks after "<DIR>", fewer stand for another
    // layout, whose name is taken from its first character on.
    size_t at = tk[2].second + sz.size() + 1;
    if (dir) {
        constexpr size_t kDirGap = 10;
        // Counts the blanks between "<DIR>" and the next word. With twelve of them, ten are the
        // gap and the name starts with two blanks; with two, the name starts at the word itself.
        const size_t after = tk[2].second + sz.size();
        at = tk[3].second - after >= kDirGap ? after + kDirGap : tk[3].second;
    }
    std::string name = line.substr(at);
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    if (name.empty()) return false;
    out = TFindData();
    out.Name = name;
    out.ShortName = name;
    out.Attr = dir ? faDirectory : 0;
    out.Size = dir ? 0 : size;
    out.WriteTime = EncodeDateTimeUtc(year, month, day, hour, minute);
    return true;
}

// Decodes in one pass, so a decoded "%" is not read again: "%2541" becomes "%41". A "%" without
// two hex digits after it is copied as it stands.
std::string percentDecode(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// One pass again: "&amp;lt;" becomes "&lt;", not "<". Entities outside the table stay in the text.
std::string entityDecode(const std::string &s)
{
    static const std::pair<const char *, char> ents[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (const auto &[e, r] : ents)
                if (s.compare(i, std::strlen(e), e) == 0) {
                    out += r;
                    i += std::strlen(e);
                    done = true;
                    break;
                }
        if (!done) out += s[i++];
    }
    return out;
}

std::string trimRight(std::string s)
{
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

std::string trim(const std::string &s)
{
    size_t a = 0;
    while (a < s.size() && (isBlank(s[a]) || s[a] == '\r' || s[a] == '\n')) ++a;
    return trimRight(s.substr(a));
}

} // namespace

// Packs each group of three letters into one hex digit, so the value reads like an octal mode when
// printed in hex: "rwxr-xr-x" gives 7, 5, 5 and so 0x755. Characters other than r, w and x add
// nothing, and text shorter than nine characters gives 0.
uint32_t RightsValue(const std::string &rights)
{
    if (rights.size() < 9) return 0;
    // The entry type leads a full field; a trailing ACL or SELinux mark follows it.
    const size_t start = rights.size() == 10 || isPermissionField(rights) ? 1 : 0;
    uint32_t value = 0;
    for (int g = 0; g < 3; ++g) {
        uint32_t digit = 0;
        for (int k = 0; k < 3; ++k) {
            const char c = lower(rights[start + g * 3 + k]);
            if (c == 'r') digit += 4;
            else if (c == 'w') digit += 2;
            else if (c == 'x') digit += 1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Fills `out` and returns true for an entry; lines in neither layout, such as "total 12", return
// false. A DOS line cannot be mistaken for a Unix one, because its first word starts with a digit
// and no permission field does.
bool ParseListingLine(const std::string &line, TFindData &out, int currentYear)
{
    // Only the line end goes: a name may end in blanks.
    std::string l = line;
    while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    if (l.empty()) return false;
    return parseUnix(l, out, currentYear) || parseDos(l, out);
}

TFindDataList ArrangeListing(TFindDataList folders, TFindDataList files, bool hadParent)
{
    auto byName = [](const TFindData &a, const TFindData &b) { return compareNoCase(a.Name, b.Name) < 0; };
    // A stable sort keeps the server's order for names that differ in case alone.
    std::stable_sort(folders.begin(), folders.end(), byName);
    std::stable_sort(files.begin(), files.end(), byName);
    TFindDataList out;
    out.reserve(folders.size() + files.size() + 1);
    // The ".." entry is added when the listing had no parent link of its own; with hadParent set,
    // supplying one is left to the caller.
    if (!hadParent) {
        TFindData up;
        up.Name = "..";
        up.Attr = faDirectory;
        up.IconIndex = -1;
        out.push_back(up);
    }
    for (auto &f : folders) out.push_back(std::move(f));
    for (auto &f : files) out.push_back(std::move(f));
    return out;
}

// Returns 0 when no usable date is found. A closed bracket decides the matter: if its content is
// no date, the result is 0 and month names elsewhere are not tried.
double ParseProxyDate(const std::string &text, int currentYear)
{
    // A date in square brackets: "[2007-01-15 10:30]" or "[15-Jan-2007 10:30]".
    const size_t lb = text.find('[');
    if (lb != std::string::npos) {
        const size_t rb = text.find(']', lb);
        if (rb != std::string::npos) {
            const std::string in = trim(text.substr(lb + 1, rb - lb - 1));
            const auto tk = tokens(in);
            int h = 0, m = 0;
            // The time may be missing, which means midnight, but a second word that is no time
            // spoils the date.
            if (!tk.empty() && (tk.size() < 2 || parseClock(tk[1].first, h, m))) {
                const std::string &d = tk[0].first;
                if (d.size() == 10 && d[4] == '-' && d[7] == '-' && allDigits(d.substr(0, 4))
                    && allDigits(d.substr(5, 2)) && allDigits(d.substr(8, 2)))
                    return EncodeDateTimeUtc(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)),
                                             std::stoi(d.substr(8, 2)), h, m);
                if (d.size() == 11 && d[2] == '-' && d[6] == '-' && allDigits(d.substr(0, 2))
                    && allDigits(d.substr(7, 4)) && monthIndex(d.substr(3, 3)))
                    return EncodeDateTimeUtc(std::stoi(d.substr(7, 4)), monthIndex(d.substr(3, 3)),
                                             std::stoi(d.substr(0, 2)), h, m);
            }
            return 0;
        }
    }
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        // The month must stand as a word of its own: the "mar" in "Summary" or "Market" does not
        // count.
        if (i > 0 && std::isalpha(static_cast<unsigned char>(text[i - 1]))) continue;
        const int month = monthIndex(text.substr(i, 3));
        if (!month || (i + 3 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 3]))))
            continue;
        size_t p = i + 3;
        while (p < text.size() && isBlank(text[p])) ++p;
        int day = 0, year = currentYear, hour = 0, minute = 0;
        // Reads exactly n digits and moves p only on success, which is why a failed two-digit day
        // can be retried as one digit.
        auto digits = [&](size_t n, int &v) {
            if (p + n > text.size()) return false;
            for (size_t k = 0; k < n; ++k)
                if (!isDigit(text[p + k])) return false;
            v = std::stoi(text.substr(p, n));
            p += n;
            return true;
        };
        auto clock = [&]() {
            while (p < text.size() && isBlank(text[p])) ++p;
            if (p + 5 > text.size()) return false;
            return parseClock(text.substr(p, 5), hour, minute);
        };
        // The form "Jan/15/2007 10:30", where the time is optional. A failed clock may already
        // have set hour and minute, hence the reset.
        if (p < text.size() && text[p] == '/') {
            ++p;
            if (!digits(2, day)) return 0;
            ++p; // separator
            if (!digits(4, year)) return 0;
            const size_t save = p;
            if (!clock()) { hour = minute = 0; p = save; }
        } else {
            if (!digits(2, day) && !digits(1, day)) return 0;
            // A colon further on means a time and no year, so "Jan 15 10:30" keeps currentYear,
            // while "Jan 15 2007" supplies its own year.
            if (text.find(':', p) != std::string::npos) {
                if (!clock()) return 0;
            } else {
                while (p < text.size() && isBlank(text[p])) ++p;
                if (!digits(4, year)) return 0;
            }
        }
        if (day < 1 || day > 31 || hour > 24 || minute > 59) return 0;
        return EncodeDateTimeUtc(year, month, day, hour == 24 ? 0 : hour, minute);
    }
    return 0;
}

// Returns the first number that has a unit, in bytes, or -1. For "[15-Jan-2007 10:30] 12.5 KB" the
// numbers of the date have no unit and are passed over, and 12.5 * 1024 gives 12800.
int64_t ParseProxySize(const std::string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // Starts at the first digit of a number only; digits after a point, comma or colon are the
        // tail of a fraction or a time.
        if (!isDigit(text[i]) || (i > 0 && (isDigit(text[i - 1]) || text[i - 1] == '.' || text[i - 1] == ',' || text[i - 1] == ':')))
            continue;
        size_t p = i;
        while (p < text.size() && isDigit(text[p])) ++p;
        const std::string whole = text.substr(i, p - i);
        std::string frac;
        // Point and comma both count as the decimal mark, so "1,5 KB" equals "1.5 KB".
        if (p + 1 < text.size() && (text[p] == '.' || text[p] == ',') && isDigit(text[p + 1])) {
            size_t q = p + 1;
            while (q < text.size() && isDigit(text[q])) ++q;
            frac = text.substr(p + 1, q - p - 1);
            p = q;
        }
        size_t u = p;
        while (u < text.size() && isBlank(text[u])) ++u;
        int64_t unit = 0;
        size_t ulen = 0;
        if (u + 1 < text.size() && lower(text[u + 1]) == 'b') {
            switch (lower(text[u])) {
            case 'g': unit = 1073741824LL; ulen = 2; break;
            case 'm': unit = 1048576LL; ulen = 2; break;
            case 'k': unit = 1024LL; ulen = 2; break;
            default: break;
            }
        }
        if (!unit && u < text.size() && lower(text[u]) == 'b') { unit = 1; ulen = 1; }
        if (!unit) continue;
        // A letter right after the unit shows that it was the start of a word, as in "3 Books".
        if (u + ulen < text.size() && std::isalpha(static_cast<unsigned char>(text[u + ulen]))) continue;
        // A size of 2^63 bytes or more cannot be a file: the entry has no size.
        size_t lead = 0;
        while (lead + 1 < whole.size() && whole[lead] == '0') ++lead;
        // The largest int64_t has 19 digits, so a longer number is out of range whatever its unit.
        // Leading zeros are not counted.
        if (whole.size() - lead > 19) return -1;
        long double value = 0;
        for (size_t k = lead; k < whole.size(); ++k) value = value * 10 + (whole[k] - '0');
        long double scale = 0.1L;
        for (size_t k = 0; k < frac.size() && k < 20; ++k, scale /= 10) value += (frac[k] - '0') * scale;
        const long double bytes = value * static_cast<long double>(unit) + 0.5L;
        // Must precede the cast: converting a floating value beyond the range of int64_t is
        // undefined behaviour.
        if (bytes >= 9223372036854775808.0L) return -1;
        return static_cast<int64_t>(bytes);
    }
    return -1;
}

// Splits the page into header, title folder, text lines, parent link, folders and files, in the
// order of the page; sorting is left to ArrangeListing. Without an "<html>" tag the header stays
// empty and the whole text is searched.
ProxyPage ParseProxyPage(const std::string &page, int currentYear)
{
    ProxyPage out;
    std::string body = page;
    const size_t html = ifind(body, "<html>");
    if (html != std::string::npos) {
        out.header = body.substr(0, html);
        body = body.substr(html + 6);
    }
    const size_t headEnd = ifind(body, "</head>");
    if (headEnd != std::string::npos) {
        const std::string head = body.substr(0, headEnd + 7);
        body = body.substr(headEnd + 7);
        const size_t t1 = ifind(head, "<title>"), t2 = ifind(head, "</title>");
        if (t1 != std::string::npos && t2 != std::string::npos && t2 > t1) {
            const std::string title = head.substr(t1 + 7, t2 - t1 - 7);
            // The folder is what follows the first colon of the title: "Index: /pub/docs/" gives
            // "/pub/docs". The length test keeps the root "/" whole.
            const size_t colon = title.find(':');
            if (colon != std::string::npos) {
                std::string dir = trim(title.substr(colon + 1));
                if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
                out.hasTitleDir = true;
                out.titleDir = entityDecode(dir);
            }
        }
    }
    // Text lines that are no markup go to the log.
    {
        // Lines are copied to the log but not taken out of the body, so a link in such a line is
        // still found below.
        std::istringstream in(body);
        std::string line;
        while (std::getline(in, line)) {
            line = trimRight(line);
            if (!line.empty() && line[0] != '<') out.textLines.push_back(line);
        }
    }
    // One pass over the body: every search starts where the last one ended, and the
    // line end is looked up once per line, not once per entry.
    size_t pos = 0, nl = 0;
    bool nlKnown = false;
    while ((pos = ifind(body, "<a href", pos)) != std::string::npos) {
        // Looks for a new line end once pos has passed the old one. If none was left, npos stays
        // valid for the rest of the body.
        if (!nlKnown || (nl != std::string::npos && nl < pos)) {
            nl = body.find('\n', pos);
            nlKnown = true;
        }
        size_t br = std::string::npos;
        for (size_t b = pos; b < body.size() && b < nl; ++b)
            if (body[b] == '<' && ifind(body.substr(b, 4), "<br>") == 0) {
                br = b;
                break;
            }
        // An entry ends at the line end or "<br>", whichever is first; npos is the largest size_t,
        // so a missing one loses. The search resumes there, so a second link within the same entry
        // yields no entry of its own.
        const size_t end = std::min(nl, br);
        if (end == std::string::npos) break; // unterminated entry at the very end
        const std::string entry = body.substr(pos, end - pos);
        pos = end;
        // The opening `<a href="` is nine characters long, which fixes the positions tested here
        // and the start of the target.
        if (entry.size() < 9 || entry[7] != '=' || entry[8] != '"') continue;
        const size_t close = entry.find("\">", 9);
        if (close == std::string::npos) continue;
        const std::string target = trimRight(entry.substr(9, close - 9));
        if (target.empty()) continue;
        const size_t aEnd = ifind(entry, "</a>", close);
        const std::string linkText = aEnd == std::string::npos ? std::string() : trim(entry.substr(close + 2, aEnd - close - 2));
        const std::string rest = aEnd == std::string::npos ? std::string() : entry.substr(aEnd + 4);
        // A parent link is known by its target or by its text, since a proxy may link the parent
        // by a full path.
        if (target == "../" || target == "..\\" || SameTextAscii(target, "Parent Directory") || SameTextAscii(linkText, "Parent Directory")) {
            std::string parent = target;
            if (parent.size() > 1 && (parent.back() == '/' || parent.back() == '\\')) parent.pop_back();
            out.hasParent = true;
            out.parentPath = percentDecode(entityDecode(parent));
            continue;
        }
        TFindData fd;
        std::string name = target;
        // Judged before decoding, so an encoded slash at the end does not turn a file into a
        // folder.
        const bool folder = name.back() == '/' || name.back() == '\\';
        if (folder) name.pop_back();
        // Entities belong to the HTML around the address and must go before the percent codes.
        // Both must be undone before IsSafeRemoteName, so that it judges the name as it will be
        // used: "..%2Fa" reaches it as "../a".
        name = percentDecode(entityDecode(name));
        if (!IsSafeRemoteName(name)) {
            out.refused.push_back(target);
            continue;
        }
        fd.Name = name;
        fd.ShortName = name;
        // The page has no permission field, so Rights carries the link target as written, still
        // encoded and with its closing slash.
        fd.Rights = target;
        fd.Attr = folder ? faDirectory : faNormal;
        // The date and size parsers skip real blanks and tabs only, so "&nbsp;" has to become a
        // blank first.
        const std::string info = blankNbsp(rest);
        fd.WriteTime = ParseProxyDate(info, currentYear);
        // The size is read from the text after the date so that day digits never count.
        const int64_t size = ParseProxySize(info);
        // Folders and entries without a readable size both get 0, so an unknown size looks like an
        // empty file.
        fd.Size = (folder || size < 0) ? 0 : size;
        fd.IconIndex = 0;
        (folder ? out.folders : out.files).push_back(std::move(fd));
    }
    return out;
}

} // namespace vnt::ftp
