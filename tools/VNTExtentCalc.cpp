#include "tools/VNTExtentCalc.h"

#include "core/VNTTools.h"

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

std::int64_t NumberOr(const std::string &text, std::int64_t fallback)
{
    const std::string t = TrimEx(text);
    if (t.empty())
        return fallback;
    std::size_t used = 0;
    try {
        const long long v = std::stoll(t, &used);
        return used == t.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

double RealOr(const std::string &text, double fallback)
{
    std::string t = TrimEx(text);
    std::replace(t.begin(), t.end(), ',', '.');
    if (t.empty())
        return fallback;
    std::size_t used = 0;
    try {
        const double v = std::stod(t, &used);
        return used == t.size() && std::isfinite(v) ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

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
    const std::int64_t q = a / b;
    return q + ((a % b != 0 || q == 0) ? 1 : 0);
}

} // namespace

TExtentResult CalcExtents(TExtentInput &in)
{
    TExtentResult r;
    const std::int64_t c = in.PageSize;
    const std::int64_t p = c - 28; // usable bytes of a page
    for (TExtentColumn &col : in.Columns)
        col.OptionalSize = col.StorageSize;
    std::int64_t d = 0; // the full row
    for (const TExtentColumn &col : in.Columns)
        d += col.OptionalSize;
    std::int64_t s = 0; // blob bytes per row
    for (const TExtentEstimate &b : in.Blobs)
        if (!b.Value.empty() && ColumnNamed(in.Columns, b.Name))
            s += NumberOr(b.Value, 0);
    for (const TExtentEstimate &v : in.VarChars) {
        TExtentColumn *col = v.Value.empty() ? nullptr : ColumnNamed(in.Columns, v.Name);
        if (!col)
            continue;
        const std::int64_t f = NumberOr(v.Value, 100);
        const std::int64_t size = f * col->StorageSize / 100;
        col->OptionalSize = static_cast<int>(std::max<std::int64_t>(size, v.Type == "LVARCHAR" ? 2 : 1));
    }
    const std::int64_t g = NumberOr(in.Rows, 1);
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
    if (p <= 0 || (d < c && total <= 0))
        return r;
    std::int64_t t = 0; // index pages
    if (l > 0) {
        t = static_cast<std::int64_t>(std::trunc(static_cast<long double>(g) / (p / l) + 0.5L));
        t = std::max<std::int64_t>(t, 1);
    }
    std::int64_t v = 0; // blob pages
    if (s >= 1) {
        v = static_cast<std::int64_t>(
            std::trunc(static_cast<long double>(g) / (static_cast<long double>(p) / s) + 0.5L));
        v = std::max<std::int64_t>(v, 1);
    }
    std::int64_t w = 0; // rows per page
    if (d < c) {
        w = std::max<std::int64_t>(p / total, 1);
        d = 0;
    }
    const std::int64_t B = std::min<std::int64_t>(255, w);
    const std::int64_t C = B > 0 ? PagesFor(g, B) : PagesFor(g * d, p);
    const std::int64_t P = t + C + v;
    const std::int64_t D = PagesFor(P, c == 2048 ? 4032 : 8128);
    const std::int64_t F = (P + D) * (c / 1024); // pages times kilobytes per page
    const long double rate = RealOr(in.Growth, 10);
    const long double x = rate * (static_cast<long double>(g) * l) * 0.06L / 1024; // index growth, kilobytes
    std::int64_t G = 0;
    if (B > 0)
        G = static_cast<std::int64_t>(std::trunc(rate * g * 0.06L / B * (c / 1024.0L) + 0.5L)) +
            static_cast<std::int64_t>(std::trunc(x + 0.5L));
    else
        G = static_cast<std::int64_t>(std::trunc(rate * F * 0.06L));
    r.Valid = true;
    r.RowsPerPage = B;
    r.DataPages = C;
    r.BitmapPages = D;
    r.First = std::max<std::int64_t>(8, F);
    r.Next = std::max<std::int64_t>(8, G);
    return r;
}

} // namespace vnt
