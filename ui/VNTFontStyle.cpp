#include "ui/VNTFontStyle.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <cstdlib>

namespace vnt {

QFont WithListedStyle(const QFont &font)
{
    QFont f = font;
    QString family = f.family();
    QStringList styles = QFontDatabase::styles(family);
    if (styles.isEmpty()) {
        // A family the system lacks: the one shown in its place.
        family = QFontInfo(f).family();
        styles = QFontDatabase::styles(family);
        if (styles.isEmpty())
            return f;
        f.setFamily(family);
    }
    if (!f.styleName().isEmpty() && styles.contains(f.styleName()))
        return f;
    // Upright or slanted as the font (Qt counts "Oblique" as not italic), then the
    // nearest width and weight where the database knows them.
    const bool slanted = f.style() != QFont::StyleNormal;
    const int stretch = f.stretch() > 0 ? f.stretch() : int(QFont::Unstretched);
    QString best;
    int bestDistance = 0;
    for (const QString &style : styles) {
        const QFont listed = QFontDatabase::font(family, style, 10);
        if ((listed.style() != QFont::StyleNormal) != slanted)
            continue;
        const int listedStretch = listed.stretch() > 0 ? listed.stretch() : int(QFont::Unstretched);
        const int distance =
            10 * std::abs(listedStretch - stretch) + std::abs(int(listed.weight()) - int(f.weight()));
        // On a tie the shorter name: "Book" before "Condensed", "Italic" before "Condensed Italic".
        if (best.isEmpty() || distance < bestDistance || (distance == bestDistance && style.size() < best.size())) {
            best = style;
            bestDistance = distance;
        }
    }
    if (!best.isEmpty())
        f.setStyleName(best);
    return f;
}

} // namespace vnt
