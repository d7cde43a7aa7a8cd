#include "ui/VNTIconCache.h"

#include <QPointer>
#include <map>

namespace vnt {

namespace {
struct TStyleIcons {
    QPointer<QStyle> Style; // null once the style is gone: a new one may reuse its address
    std::map<int, QIcon> Icons;
};
} // namespace

QIcon StyleIcon(QStyle *style, QStyle::StandardPixmap sp)
{
    if (!style)
        return {};
    static std::map<QStyle *, TStyleIcons> cache;
    TStyleIcons &known = cache[style];
    if (known.Style != style) {
        known.Style = style;
        known.Icons.clear();
    }
    auto it = known.Icons.find(sp);
    if (it == known.Icons.end())
        it = known.Icons.emplace(sp, style->standardIcon(sp)).first;
    return it->second;
}

} // namespace vnt
