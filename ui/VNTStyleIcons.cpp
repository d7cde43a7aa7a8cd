/*
 * Puts a proxy around the application's style that answers requests for the two tool bar extension
 * icons itself and hands all others to the wrapped style. Those icons are made as lazy ones, whose
 * pictures are loaded from Qt's resources through ResourcePng, with the wrapped style as the
 * fallback.
 */
#include "ui/VNTStyleIcons.h"

#include "ui/VNTPageControl.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace vnt {

namespace {

class TStyleIcons : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap sp, const QStyleOption *option, const QWidget *widget) const override
    {
        const char *name = nullptr;
        static constexpr int kH[] = {8, 16, 32}, kV[] = {5, 10, 20};
        const int *sizes = kH;
        // Only the horizontal arrow has a mirrored picture; without an option the application's
        // direction decides.
        const bool rtl = (option ? option->direction : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
        if (sp == SP_ToolBarHorizontalExtensionButton) {
            name = rtl ? "toolbar-ext-h-rtl-" : "toolbar-ext-h-";
        } else if (sp == SP_ToolBarVerticalExtensionButton) {
            name = "toolbar-ext-v-";
            sizes = kV;
        } else {
            return QProxyStyle::standardIcon(sp, option, widget);
        }
        // Every tool bar asks for its extension button's picture, which shows only
        // when the bar runs out of room: read when first drawn.
        const Qt::LayoutDirection direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
        // The loader may run long after this call, when option, widget or even the style may be
        // gone. It therefore keeps only the direction, static data and a guarded pointer to the
        // base style.
        const QPointer<QStyle> base(baseStyle());
        return LazyIcon([base, sp, name, sizes, direction] {
            QIcon icon;
            for (int i = 0; i < 3; ++i) {
                const QPixmap pm = ResourcePng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1%2.png")
                                                   .arg(QLatin1String(name))
                                                   .arg(sizes[i]));
                if (!pm.isNull())
                    icon.addPixmap(pm);
            }
            if (!icon.isNull())
                return icon;
            QStyleOption fallback;
            fallback.direction = direction;
            return base ? base->standardIcon(sp, &fallback, nullptr) : QIcon();
        });
    }
};

} // namespace

void InstallStyleIcons()
{
    if (dynamic_cast<TStyleIcons *>(QApplication::style()))
        return;
    // A new instance of the same style is wrapped, because setStyle() deletes the style it
    // replaces. If the factory does not know the name, the current style stays.
    if (QStyle *base = QStyleFactory::create(QApplication::style()->name()))
        QApplication::setStyle(new TStyleIcons(base));
}

} // namespace vnt
