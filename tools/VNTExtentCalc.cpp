/*
 * Turns typed texts into checked numbers and works out two extent sizes from them, without state
 * of its own. WholeOf and ReadExtentNumber read the texts, and the first bad one ends the
 * calculation with its reason. CalcExtents then goes from bytes per row to pages for data, index,
 * blobs and bitmap, and from the page sum to kilobytes. Column sizes must be settled before the
 * index and row sums are taken, since both add up OptionalSize.
 */
#include "tools/VNTExtentCalc.h"

#include "core/VNTTools.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vnt {

namespace {

TExtentColumn *ColumnNamed(std::vector<TExtentColumn> &columns, const std::string &name)
{
    for (TExtentColumn &c : columns)
        if (SameTextA(c.Name, name))
            return &c;
    return nullptr;
}

// a div b, plus one when something is left over or the quotient is 0.
std::int64_t PagesFor(std::int64_t a, std::int64_t b)
{
    // The divisor must not be 0. By 10, a count of 0 gives 1, 20 gives 2 and 21 gives 3.
    const std::int64_t q = a / b;
    return q + ((a % b != 0 || q == 0) ? 1 : 0);
}

constexpr long double kMaxCount = 9.2e18L; // below 2^63: what the results may reach

// Refuses with the reason and the text refused.
TExtentResult Refused(TExtentError e, const std::string &field = {})
{
    TExtentResult r;
    r.Error = e;
    r.Field = field;
    return r;
}

// A count or size the user typed: whole, at least 0, within 64 bits.
std::optional<std::int64_t> WholeOf(const std::string &text, TExtentNumberFormat f, TExtentResult &refused)
{
    // The order decides the reason: -0.5 is refused as negative, not as a fraction. 1e3 passes as
    // 1000. The size test comes before the cast, which would be undefined beyond the range.
    const std::optional<long double> v = ReadExtentNumber(text, f);
    if (!v)
        refused = Refused(TExtentError::NotANumber, text);
    else if (*v < 0)
        refused = Refused(TExtentError::Negative, text);
    else if (std::trunc(*v) != *v)
        refused = Refused(TExtentError::NotWhole, text);
    else if (*v > kMaxCount)
        refused = Refused(TExtentError::TooLarge, text);
    else
        return static_cast<std::int64_t>(*v);
    return std::nullopt;
}

// Whole and within 64 bits, or TooLarge.
std::optional<std::int64_t> Fits(long double v)
{
    if (!std::isfinite(v) || v > kMaxCount || v < -kMaxCount)
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

} // namespace

std::optional<long double> ReadExtentNumber(const std::string &text, TExtentNumberFormat f)
{
    // Blanks that group digits: space, no-break space, narrow no-break space.
    std::string t;
    // Each kind of blank becomes one plain space, so the grouping loop below tests a single
    // character; the extra steps of i skip the remaining bytes of the UTF-8 sequence.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\xC2\xA0") == 0) {
            t += ' ';
            ++i;
        } else if (text.compare(i, 3, "\xE2\x80\xAF") == 0) {
            t += ' ';
            i += 2;
        } else {
            t += text[i];
        }
    }
    t = TrimEx(t);
    std::string plain; // the number as "C" writes it
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        plain += t[i++];
    // Integer part: digits, in groups of three after the first when grouped.
    const std::string &group = f.ThousandSeparator;
    const std::string &decimal = f.DecimalSeparator;
    std::string sepUsed;
    int run = 0;
    bool grouped = false, digits = false;
    while (i < t.size()) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) {
            plain += t[i++];
            ++run;
            digits = true;
            continue;
        }
        // With comma and point, 1,234.5 runs through as 1, then a group of three, and leaves plain
        // as 1234.5. 1234,567 fails because four digits precede the first separator, and 1 234,567
        // because it mixes two.
        std::string sep;
        if (t[i] == ' ')
            sep = " ";
        else if (!group.empty() && group != decimal && t.compare(i, group.size(), group) == 0)
            sep = group;
        else
            break;
        // A group separator stands between digits, after 1 to 3 (or, later, exactly 3) of them.
        if (!digits || (grouped ? run != 3 : run > 3) || (!sepUsed.empty() && sep != sepUsed))
            return std::nullopt;
        sepUsed = sep;
        grouped = true;
        run = 0;
        i += sep.size();
        if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i])))
            return std::nullopt;
    }
    // The last group is checked here, as no separator follows it: 12,34 fails with run at 2. Text
    // without a digit before the decimal separator, such as .5, is refused too.
    if (!digits || (grouped && run != 3))
        return std::nullopt;
    if (!decimal.empty() && t.compare(i, decimal.size(), decimal) == 0) {
        i += decimal.size();
        plain += '.';
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            plain += t[i++];
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+'))
            plain += t[i++];
        const std::size_t before = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            plain += t[i++];
        if (i == before)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    // from_chars reads the "C" form whatever the process's locale.
    long double v = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

TExtentResult CalcExtents(TExtentInput &in)
{
    TExtentResult refused;
    const std::int64_t c = in.PageSize;
    const std::int64_t p = c - 28; // usable bytes of a page
    // OptionalSize starts at the full size, so columns without an estimate count in full. The
    // fields are written even when the call is refused later.
    for (TExtentColumn &col : in.Columns)
        col.OptionalSize = col.StorageSize;
    // Summed before the fill factors are applied: d decides below whether a row fits a page, total
    // how many do.
    std::int64_t d = 0; // the full row
    for (const TExtentColumn &col : in.Columns)
        d += col.OptionalSize;
    std::int64_t s = 0; // blob bytes per row
    for (const TExtentEstimate &b : in.Blobs) {
        if (b.Value.empty() || !ColumnNamed(in.Columns, b.Name))
            continue;
        const auto size = WholeOf(b.Value, in.Format, refused);
        if (!size)
            return refused;
        if (__builtin_add_overflow(s, *size, &s))
            return Refused(TExtentError::TooLarge, b.Value);
    }
    for (const TExtentEstimate &v : in.VarChars) {
        TExtentColumn *col = v.Value.empty() ? nullptr : ColumnNamed(in.Columns, v.Name);
        if (!col)
            continue;
        const auto f = WholeOf(v.Value, in.Format, refused);
        if (!f)
            return refused;
        if (*f > 100)
            return Refused(TExtentError::OutOfRange, v.Value);
        // A factor of 50 on 200 bytes gives 100, a factor of 0 still 1, or 2 for LVARCHAR. It
        // starts from StorageSize, so of two entries for one column the later counts.
        const std::int64_t size = *f * col->StorageSize / 100;
        col->OptionalSize = static_cast<int>(std::max<std::int64_t>(size, v.Type == "LVARCHAR" ? 2 : 1));
    }
    std::int64_t g = 1;
    if (!TrimEx(in.Rows).empty()) {
        const auto rows = WholeOf(in.Rows, in.Format, refused);
        if (!rows)
            return refused;
        g = *rows;
    }
    long double rate = 10;
    if (!TrimEx(in.Growth).empty()) {
        const auto read = ReadExtentNumber(in.Growth, in.Format);
        if (!read)
            return Refused(TExtentError::NotANumber, in.Growth);
        if (*read < 0)
            return Refused(TExtentError::Negative, in.Growth);
        rate = *read;
    }
    std::int64_t h = 0;
    if (in.WithIndex)
        for (const std::vector<int> &index : in.Indexes) {
            h += 9;
            for (int at : index)
                if (at >= 0 && at < static_cast<int>(in.Columns.size()))
                    h += in.Columns[static_cast<std::size_t>(at)].OptionalSize;
        }
    std::int64_t total = 0;
    for (const TExtentColumn &col : in.Columns)
        total += col.OptionalSize;
    const double l = static_cast<double>(h) * 1.25; // index bytes per row
    // Rules out the zero divisors: p divides below, and total does when the row is shorter than a
    // page.
    if (p <= 0 || (d < c && total <= 0))
        return Refused(TExtentError::NoRoom);
    // From here every step is checked against 64 bits: what passes is refused, never wrapped.
    const TExtentResult tooLarge = Refused(TExtentError::TooLarge);
    std::int64_t t = 0; // index pages
    if (l > 0) {
        // Rows divided by entries per page, rounded to the nearest. With p 2020, l 20 and 1000
        // rows that is 1000 / 101 + 0.5, so 10 pages.
        const auto pages = Fits(std::trunc(static_cast<long double>(g) / (p / l) + 0.5L));
        if (!pages)
            return tooLarge;
        t = std::max<std::int64_t>(*pages, 1);
    }
    std::int64_t v = 0; // blob pages
    if (s >= 1) {
        const auto pages = Fits(std::trunc(static_cast<long double>(g) / (static_cast<long double>(p) / s) + 0.5L));
        if (!pages)
            return tooLarge;
        v = std::max<std::int64_t>(*pages, 1);
    }
    std::int64_t w = 0; // rows per page
    // A full row shorter than the page gives whole rows per page: 2020 / 100 is 20, and 255 is the
    // ceiling. Other rows leave w and B at 0, which switches data pages and growth to the
    // byte-based branch: 10 rows of 5000 bytes make 50000 bytes, 25 pages.
    if (d < c) {
        w = std::max<std::int64_t>(p / total, 1);
        d = 0;
    }
    const std::int64_t B = std::min<std::int64_t>(255, w);
    std::int64_t bytes = 0;
    if (B == 0 && __builtin_mul_overflow(g, d, &bytes))
        return tooLarge;
    const std::int64_t C = B > 0 ? PagesFor(g, B) : PagesFor(bytes, p);
    std::int64_t P = 0;
    if (__builtin_add_overflow(t, C, &P) || __builtin_add_overflow(P, v, &P))
        return tooLarge;
    const std::int64_t D = PagesFor(P, c == 2048 ? 4032 : 8128);
    std::int64_t F = 0; // pages times kilobytes per page
    if (__builtin_add_overflow(P, D, &F) || __builtin_mul_overflow(F, c / 1024, &F))
        return tooLarge;
    const long double x = rate * (static_cast<long double>(g) * l) * 0.06L / 1024; // index growth, kilobytes
    std::optional<std::int64_t> G;
    if (B > 0) {
        // Rows 1000, rate 10, 20 rows per page and 2048-byte pages give 60 kilobytes before index
        // growth. Without rows per page the growth is taken from F, which already contains the
        // index pages, so x is not added.
        const auto rows = Fits(std::trunc(rate * g * 0.06L / B * (c / 1024.0L) + 0.5L));
        const auto index = Fits(std::trunc(x + 0.5L));
        std::int64_t sum = 0;
        if (rows && index && !__builtin_add_overflow(*rows, *index, &sum))
            G = sum;
    } else {
        G = Fits(std::trunc(rate * F * 0.06L));
    }
    if (!G)
        return tooLarge;
    TExtentResult r;
    r.Valid = true;
    r.RowsPerPage = B;
    r.DataPages = C;
    r.BitmapPages = D;
    r.First = std::max<std::int64_t>(8, F);
    r.Next = std::max<std::int64_t>(8, *G);
    return r;
}

} // namespace vnt
