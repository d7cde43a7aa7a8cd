#include "ui/VNTFontStyle.h"

#include <QFontDatabase>
#include <QFontInfo>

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
    // Same slant, then the nearest weight.
    QString best;
    int bestDistance = 0;
    for (const QString &style : styles) {
        if (QFontDatabase::italic(family, style) != f.italic())
            continue;
        const int distance = std::abs(QFontDatabase::weight(family, style) - int(f.weight()));
        if (best.isEmpty() || distance < bestDistance) {
            best = style;
            bestDistance = distance;
        }
    }
    if (!best.isEmpty())
        f.setStyleName(best);
    return f;
}

} // namespace vnt
