// Print preview: zoom steps by mouse, the zoom menu and the page counter.
#include "core/VNTBuiltinTexts.h"
#include "ui/PrintPreview.h"
#include "ui_fixture.h"

#include <QAction>
#include <QGraphicsView>
#include <QMenu>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStatusBar>
#include <QTest>

using namespace vnt;

namespace {

// Drives a print preview whose three pages are painted through a callback, and checks how zoom and
// paging show in the form. SetUp fills the text store before it creates the form, then waits until
// the window is exposed, so that clicks meet a page on screen. Zoom is either the whole-page mode
// or a percentage, and the status bar holds the current page and the page count. TearDown destroys
// the form before the base fixture is taken down.
class PrintPreviewTest : public vnt::test::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        for (const auto &t : BuiltinTexts()) texts->AddText(t.id, QString::fromUtf8(t.text.data(), int(t.text.size())));
        printer.setOutputFormat(QPrinter::PdfFormat);
        form = vntCreateForm<TfrmPrintPreview>(&printer, [](QPrinter *p) {
            QPainter painter(p);
            for (int page = 1; page <= 3; ++page) {
                // The painter starts on the first page by itself, so a break comes only before
                // pages 2 and 3; one before page 1 would add a blank page and make the count 4.
                if (page > 1) p->newPage();
                painter.drawText(100, 100, QString("SELECT %1 FROM dual;").arg(page));
            }
        });
        form->resize(800, 600);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    void TearDown() override
    {
        form->Destroy();
        UiFixture::TearDown();
    }
    QPrinter printer;
    TfrmPrintPreview *form = nullptr;
};

TEST_F(PrintPreviewTest, ZoomStepsByMouse)
{
    EXPECT_TRUE(form->WholePage());
    // A graphics view gets its mouse events through its viewport, so the clicks go there.
    QWidget *page = form->sppSQL->findChildren<QGraphicsView *>().value(0)->viewport();
    auto click = [&](Qt::MouseButton b) {
        QTest::mouseClick(page, b, {}, page->rect().center());
        return form->ZoomPercent();
    };
    // A left click on the whole page gives 100 %, then doubling up to 400 %.
    EXPECT_EQ(click(Qt::LeftButton), 100);
    EXPECT_EQ(click(Qt::LeftButton), 200);
    EXPECT_EQ(click(Qt::LeftButton), 400);
    EXPECT_EQ(click(Qt::LeftButton), 400);
    EXPECT_NEAR(form->sppSQL->zoomFactor(), 4.0, 1e-9);
    form->actZoom->trigger();
    EXPECT_TRUE(form->WholePage());
    EXPECT_EQ(click(Qt::LeftButton), 100);
    EXPECT_EQ(click(Qt::RightButton), 50);
    EXPECT_EQ(click(Qt::RightButton), 25);
    // Right clicks halve from 100 to 50 to 25, where a further click changes nothing.
    EXPECT_EQ(click(Qt::RightButton), 25);
    // The menu items carry their percentage.
    QStringList items;
    for (QAction *a : form->pmZoom->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"25%", "50%", "75%", "100%", "125%", "150%", "200%"}));
    // Indexes count from zero, so 4 is the 125% item, a value the clicks never reach.
    form->pmZoom->actions()[4]->trigger();
    EXPECT_EQ(form->ZoomPercent(), 125);
    EXPECT_FALSE(form->WholePage());
}

TEST_F(PrintPreviewTest, PagesAndCounter)
{
    EXPECT_EQ(form->sppSQL->pageCount(), 3);
    EXPECT_EQ(form->sbPreview->currentMessage(), "1/3");
    form->actNext->trigger();
    EXPECT_EQ(form->sbPreview->currentMessage(), "2/3");
    form->actLast->trigger();
    EXPECT_EQ(form->PageCounter(), "3/3");
    form->actFirst->trigger();
    EXPECT_EQ(form->sbPreview->currentMessage(), "1/3");
    EXPECT_EQ(form->windowTitle(), "Druck-Vorschau");
    EXPECT_EQ(form->actClose->text(), "Schließen");
}

} // namespace
