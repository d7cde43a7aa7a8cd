// The page control's image buttons: hit boxes, pressed and hot kinds, clicks
// reported only when released over a button, hot tabs, and the PNG resources.
#include "ui/VNTPageControl.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Shows a page control with three tabs and sends it points and mouse events measured from a tab's
// right edge. SetUp installs two callbacks: one appends each reported kind to clicks, the other
// chooses the image index for a tab and kind. Tests that expect buttons call withImages first,
// since CheckImages finds none without pictures. Each test gets a fresh fixture, so clicks starts
// empty.
struct PageControlTest : ::testing::Test {
    TVNTPageControl pc;
    std::vector<int> clicks;
    void SetUp() override
    {
        for (const char *t : {"first.sql", "second.sql", "third.sql"}) pc.addTab(new QWidget, t);
        pc.resize(600, 200);
        pc.OnImageClick = [this](int k) { clicks.push_back(k); };
        // Tab image on every tab, close button only on the active one.
        pc.OnGetImageKind = [this](int tab, int kind, int &index) {
            // On an inactive tab index keeps the value it came with, which ImageIndexFor then
            // returns as -1, no picture.
            if (kind >= tikCloseTab) {
                if (tab == pc.currentIndex()) index = 1;
            } else {
                index = 0;
            }
        };
        pc.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pc));
    }
    void withImages()
    {
        // Two pictures, because the callback hands out the indexes 0 and 1.
        QPixmap img(16, 16);
        img.fill(Qt::red);
        pc.SetImages({img, img});
    }
};

TEST_F(PageControlTest, HitBoxesOfTheTwoButtons)
{
    withImages();
    const QRect r = pc.Bar()->tabRect(0);
    const int y = r.center().y();
    // dx counts from QRect::right(), the last pixel inside the tab. Each button takes 17 pixels:
    // -34 to -18 is the tab image, -17 to -1 the close button, and -35 already misses both.
    struct { int dx; int hot; int down; } cases[] = {
        {-35, tikNone, tikNone}, {-34, tikTabHot, tikTabDown}, {-18, tikTabHot, tikTabDown},
        {-17, tikCloseTabHot, tikCloseTabDown}, {-1, tikCloseTabHot, tikCloseTabDown},
        {-60, tikNone, tikNone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dx);
        EXPECT_EQ(pc.CheckImages(r.right() + c.dx, y, false), c.hot);
        EXPECT_EQ(pc.CheckImages(r.right() + c.dx, y, true), c.down);
    }
    // The hit box reaches over the full height of the tab, not just the middle row.
    EXPECT_EQ(pc.CheckImages(r.right() - 5, r.top(), false), tikCloseTabHot);
    EXPECT_EQ(pc.CheckImages(r.right() - 5, r.bottom(), false), tikCloseTabHot);
    // Text is clipped before the buttons: the tab is wider than its text by them.
    EXPECT_GE(r.width(), QFontMetrics(pc.Bar()->font()).horizontalAdvance("first.sql") + 34);
}

TEST_F(PageControlTest, WithoutImagesNoButtons)
{
    const QRect r = pc.Bar()->tabRect(0);
    EXPECT_EQ(pc.CheckImages(r.right() - 5, r.center().y(), false), tikNone);
    QTest::mouseClick(pc.Bar(), Qt::LeftButton, {}, QPoint(r.right() - 5, r.center().y()));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(PageControlTest, ClickCountsOnlyWhenReleasedOverTheButton)
{
    withImages();
    const QRect r = pc.Bar()->tabRect(0);
    // 8 pixels from the right edge lies in the close button's range of 17; 5 from the left edge is
    // outside both buttons.
    const QPoint close(r.right() - 8, r.center().y()), elsewhere(r.left() + 5, r.center().y());
    QTest::mousePress(pc.Bar(), Qt::LeftButton, {}, close);
    QTest::mouseRelease(pc.Bar(), Qt::LeftButton, {}, elsewhere);
    EXPECT_TRUE(clicks.empty());
    QTest::mousePress(pc.Bar(), Qt::LeftButton, {}, close);
    QTest::mouseRelease(pc.Bar(), Qt::LeftButton, {}, close);
    // The hot kind is reported, not the down kind. The list also keeps growing, so the next check
    // expects both clicks.
    EXPECT_EQ(clicks, std::vector<int>{tikCloseTabHot});
    QTest::mouseClick(pc.Bar(), Qt::LeftButton, {}, QPoint(r.right() - 25, r.center().y()));
    EXPECT_EQ(clicks, (std::vector<int>{tikCloseTabHot, tikTabHot}));
}

TEST_F(PageControlTest, CloseButtonOnlyOnTheActiveTabAndHotTabs)
{
    withImages();
    EXPECT_EQ(pc.ImageIndexFor(0, 1), 1);
    EXPECT_EQ(pc.ImageIndexFor(1, 1), -1);
    EXPECT_EQ(pc.ImageIndexFor(1, 0), 0);
    QTest::mouseMove(pc.Bar(), pc.Bar()->tabRect(1).center());
    EXPECT_EQ(pc.HotTab(), 1);
    QTest::mouseMove(pc.Bar(), pc.Bar()->tabRect(2).center());
    EXPECT_EQ(pc.HotTab(), 2);
    QTest::mouseMove(pc.Bar(), pc.Bar()->tabRect(0).center());
    EXPECT_EQ(pc.HotTab(), -1); // the active tab is never hot
}

TEST(PngResources, LoadsKnownPicturesOnly)
{
    EXPECT_EQ(LoadPNGImageFromResource("no_such_picture"), nullptr);
    auto pic = LoadPNGImageFromResource("pc_tabback");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->size(), QSize(16, 16));
    const QImage img = pic->toImage();
    EXPECT_EQ(qRed(img.pixel(0, 0)), 255);
    EXPECT_EQ(qRed(img.pixel(0, 15)), 221);
    QLabel label;
    // With a label passed, the picture goes into the label and the result is null even on success,
    // so only the label's pixmap tells this from an unknown name.
    EXPECT_EQ(LoadPNGImageFromResource("pc_tabback_2", &label, true), nullptr);
    EXPECT_EQ(label.size(), QSize(16, 16));
    EXPECT_FALSE(label.pixmap().isNull());
}

} // namespace
