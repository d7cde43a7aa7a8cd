// The program's pictures without Qt's image format plug-ins: the style's tool bar
// and menu bar extension pictures are Qt's own files, pixel for pixel, and a menu
// bar, a file pane and the navigator's icons load no plug-in.
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTStyleIcons.h"
#include "support/test_env.h"

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vnt;

namespace {

QImage Picture(const QIcon &icon, int size)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(StyleIcons, ExtensionPicturesAreQtsOwnReadWithoutPlugIns)
{
    if (test::ObjectMapped("/imageformats/"))
        GTEST_SKIP() << "an earlier test of this process loaded the plug-ins";
    const QString styleName = QApplication::style()->name();
    InstallStyleIcons();
    InstallStyleIcons(); // a second call keeps the one wrapper

    // What the program shows before its first frame.
    {
        QMainWindow w;
        w.menuBar()->addMenu(QStringLiteral("&Datei"));
        auto *pane = new TFileList(&w);
        w.setCentralWidget(pane);
        QIcon node = ResourceIcon(QStringLiteral("node_server"));
        EXPECT_FALSE(node.isNull());
        EXPECT_EQ(node.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    EXPECT_FALSE(test::ObjectMapped("/imageformats/"));

    QStyle *ours = QApplication::style();
    auto *proxy = qobject_cast<QProxyStyle *>(ours);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->baseStyle()->name(), styleName);

    QStyleOption rtl;
    rtl.direction = Qt::RightToLeft;
    const std::unique_ptr<QStyle> qts(QStyleFactory::create(styleName));
    ASSERT_TRUE(qts);
    struct TCase {
        QStyle::StandardPixmap Sp;
        const QStyleOption *Option;
    };
    for (const TCase &c : {TCase{QStyle::SP_ToolBarHorizontalExtensionButton, nullptr},
                           TCase{QStyle::SP_ToolBarHorizontalExtensionButton, &rtl},
                           TCase{QStyle::SP_ToolBarVerticalExtensionButton, nullptr}}) {
        const QIcon mine = ours->standardIcon(c.Sp, c.Option);
        const QIcon theirs = qts->standardIcon(c.Sp, c.Option);
        ASSERT_FALSE(mine.isNull()) << int(c.Sp);
        EXPECT_EQ(mine.availableSizes(), theirs.availableSizes()) << int(c.Sp);
        for (int size : {5, 8, 10, 16, 20, 24, 32})
            EXPECT_EQ(Picture(mine, size), Picture(theirs, size)) << int(c.Sp) << " at " << size;
    }
}

// Icons are read when first drawn or asked about, once for every copy; a picture
// that is not there stays a null icon.
TEST(StyleIcons, IconsAreReadWhenFirstNeeded)
{
    int made = 0;
    const QIcon lazy = LazyIcon([&made] {
        ++made;
        return QIcon(ResourcePng(QStringLiteral(":/icons/node_server_16")));
    });
    QIcon copy = lazy;
    std::vector<QIcon> images(3, copy);
    EXPECT_EQ(made, 0) << "made, copied and stored without reading";
    EXPECT_EQ(images[2].pixmap(16, 16).size(), QSize(16, 16));
    EXPECT_FALSE(lazy.isNull());
    EXPECT_EQ(copy.availableSizes(), (QList<QSize>{QSize(16, 16)}));
    EXPECT_EQ(made, 1);

    EXPECT_TRUE(ResourceIcon(QStringLiteral("no_such_icon")).isNull());
    EXPECT_TRUE(ResourceIcon(QStringLiteral("no_such_icon")).pixmap(16, 16).isNull());
    const QIcon folder = ResourceIcon(QStringLiteral("node_folder"));
    EXPECT_EQ(Picture(folder, 16), ResourcePng(QStringLiteral(":/icons/node_folder_16")).toImage().convertToFormat(QImage::Format_ARGB32));
}

// The drive bar is made with the first drive and shows at once in a shown pane.
TEST(StyleIcons, FilePaneDriveBarFollowsItsFirstDrive)
{
    TFileList pane;
    pane.resize(400, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    TDriveEntry root;
    root.Root = QStringLiteral("/");
    pane.AddDrive(&root, true);
    ASSERT_EQ(pane.DriveButtons().size(), 1);
    EXPECT_TRUE(pane.DriveBar()->isVisible());
    EXPECT_TRUE(pane.DriveButtons().front()->isChecked());
    pane.ClearDrives();
    EXPECT_TRUE(pane.DriveButtons().isEmpty());
}

} // namespace
