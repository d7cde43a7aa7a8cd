// A style's standard pictures made once: the same pictures the style gives, and
// a style that replaces another gives its own.
#include "ui/VNTIconCache.h"

#include <QApplication>
#include <QCommonStyle>
#include <QImage>
#include <QProxyStyle>

#include <gtest/gtest.h>

#include <memory>

using namespace vnt;

namespace {

QImage Picture(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A style whose save picture is a red square.
class TRedSave : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap sp, const QStyleOption *option, const QWidget *widget) const override
    {
        if (sp != SP_DialogSaveButton)
            return QProxyStyle::standardIcon(sp, option, widget);
        QPixmap red(16, 16);
        red.fill(Qt::red);
        return QIcon(red);
    }
};

TEST(IconCache, GivesTheStylesPicturesAndFollowsANewStyle)
{
    QStyle *style = QApplication::style();
    for (QStyle::StandardPixmap sp : {QStyle::SP_DialogSaveButton, QStyle::SP_ArrowBack, QStyle::SP_DirIcon}) {
        const QIcon first = StyleIcon(style, sp);
        EXPECT_EQ(Picture(first), Picture(style->standardIcon(sp)));
        EXPECT_EQ(StyleIcon(style, sp).cacheKey(), first.cacheKey());
    }
    EXPECT_TRUE(StyleIcon(nullptr, QStyle::SP_DialogSaveButton).isNull());

    // Styles made and freed one after the other, perhaps at one address: each gives its own.
    for (int round = 0; round < 2; ++round) {
        auto red = std::make_unique<TRedSave>();
        EXPECT_EQ(Picture(StyleIcon(red.get(), QStyle::SP_DialogSaveButton)).pixelColor(8, 8), QColor(Qt::red));
        red.reset();
        auto plain = std::make_unique<QCommonStyle>();
        EXPECT_NE(Picture(StyleIcon(plain.get(), QStyle::SP_DialogSaveButton)).pixelColor(8, 8), QColor(Qt::red));
    }
}

} // namespace
