/*
 * Converts print margins between the chosen unit and stored millimetres, and orders and renumbers
 * header and footer items.
 */
#include "ui/VNTEditPrint.h"

#include <algorithm>
#include <map>

namespace vnt {

double TVNTPrintMargins::MillimetresPer(TUnitSystem u)
{
    switch (u) {
    case usCM: return 10.0;
    case usInch: return 25.4;
    case muThousandthsOfInches: return 0.0254;
    default: return 1.0;
    }
}

double TVNTPrintMargins::Get(Field f) const
{
    return m_mm[f] / MillimetresPer(UnitSystem);
}

void TVNTPrintMargins::Set(Field f, double value)
{
    // Stored in millimetres, so switching UnitSystem keeps the margin: 25.4 reads as 2.54 cm or 1
    // inch.
    m_mm[f] = value * MillimetresPer(UnitSystem);
}

void TVNTHeaderFooter::Add(const QString &text, const QFont &font, int alignment, int lineNumber)
{
    Items.append({text, font, lineNumber, alignment});
}

void TVNTHeaderFooter::FixLines()
{
    std::stable_sort(Items.begin(), Items.end(),
                     [](const THeaderFooterItem &a, const THeaderFooterItem &b) { return a.LineNumber < b.LineNumber; });
    std::map<int, int> renumber;
    for (const auto &i : Items) renumber.emplace(i.LineNumber, 0);
    int n = 0;
    for (auto &[line, to] : renumber) to = ++n;
    for (auto &i : Items) i.LineNumber = renumber[i.LineNumber];
}

} // namespace vnt
