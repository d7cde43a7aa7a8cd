/*
 * Shows the pages that a caller's paint function draws, and lets the user page, zoom and print.
 * The preview widget asks for its pages through paintRequested, which is passed on to m_paint.
 * Paging goes through one clamping helper in the constructor, and mouse clicks on the page reach
 * the zoom rules through the event filter. m_whole and m_percent decide what the next click does,
 * so a zoom change has to go through ZoomTo or ZoomWholePage to keep them right.
 */
#include "ui/PrintPreview.h"

#include "ui/VNTUiTexts.h"

#include <QAction>

#include <algorithm>
#include <QGraphicsView>
#include <QMenu>
#include <QMouseEvent>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vnt {

TfrmPrintPreview::TfrmPrintPreview(QPrinter *printer, std::function<void(QPrinter *)> paint, QWidget *parent)
    : TfrmVLLang(parent, QStringLiteral("frmPrintPreview")), m_paint(std::move(paint))
{
    setWindowState(Qt::WindowMaximized);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    tbPreview = new QToolBar(this);
    lay->addWidget(tbPreview);
    sppSQL = new QPrintPreviewWidget(printer, this);
    lay->addWidget(sppSQL, 1);
    sbPreview = new QStatusBar(this);
    sbPreview->setSizeGripEnabled(false);
    lay->addWidget(sbPreview);

    auto action = [this](const QString &caption, auto slot) {
        auto *a = new QAction(caption, this);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actClose = action(UiText(69325), [this] { done(QDialog::Accepted); });
    actPrint = action(QStringLiteral("Drucken"), [this] { sppSQL->print(); });
    actZoom = action(QStringLiteral("Zoom"), [this] { ZoomWholePage(); });
    // Keeps the page between 1 and the page count: on page 3 of 3, the next page is clamp(4, 1, 3)
    // = 3. The inner max keeps the bounds valid while there are no pages. The actions capture this
    // helper by value because it is gone when the constructor ends.
    auto go = [this](int page) {
        sppSQL->setCurrentPage(std::clamp(page, 1, std::max(1, sppSQL->pageCount())));
        showCounter();
    };
    actFirst = action(UiText(69326), [go] { go(1); });
    actPrev = action(UiText(69327), [this, go] { go(sppSQL->currentPage() - 1); });
    actNext = action(UiText(69328), [this, go] { go(sppSQL->currentPage() + 1); });
    actLast = action(UiText(69329), [this, go] { go(sppSQL->pageCount()); });
    pmZoom = new QMenu(this);
    for (int pct : {25, 50, 75, 100, 125, 150, 200}) {
        QAction *z = pmZoom->addAction(QString("%1%").arg(pct));
        z->setData(pct);
        connect(z, &QAction::triggered, this, [this, pct] { ZoomTo(pct); });
    }
    actZoom->setMenu(pmZoom);
    tbPreview->addAction(actClose);
    tbPreview->addSeparator();
    tbPreview->addAction(actPrint);
    tbPreview->addSeparator();
    tbPreview->addActions({actFirst, actPrev, actNext, actLast});
    tbPreview->addSeparator();
    tbPreview->addAction(actZoom);

    connect(sppSQL, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *p) {
        if (m_paint) m_paint(p);
    });
    connect(sppSQL, &QPrintPreviewWidget::previewChanged, this, [this] { showCounter(); });
    // A graphics view receives its mouse events on the viewport, so a filter on sppSQL itself
    // would not see the clicks.
    for (QGraphicsView *v : sppSQL->findChildren<QGraphicsView *>()) v->viewport()->installEventFilter(this);
    sppSQL->fitInView();
}

void TfrmPrintPreview::InitLanguage()
{
    TfrmVLLang::InitLanguage();
    setWindowTitle(LocTxt(33000).isEmpty() ? QStringLiteral("Druck-Vorschau") : LocTxt(33000));
    // The order is tied to the text numbers: actClose takes 33001 and actLast 33007.
    const QList<QAction *> acts{actClose, actPrint, actZoom, actFirst, actPrev, actNext, actLast};
    for (int i = 0; i < acts.size(); ++i) acts[i]->setToolTip(LocTxt(33001 + i));
}

void TfrmPrintPreview::FormShow()
{
    sppSQL->updatePreview();
    sppSQL->setCurrentPage(1);
    showCounter();
    TfrmVLLang::FormShow();
}

QString TfrmPrintPreview::PageCounter() const
{
    return QString("%1/%2").arg(sppSQL->currentPage()).arg(sppSQL->pageCount());
}

void TfrmPrintPreview::showCounter()
{
    sbPreview->showMessage(PageCounter());
}

void TfrmPrintPreview::ZoomTo(int percent)
{
    m_whole = false;
    m_percent = percent;
    sppSQL->setZoomMode(QPrintPreviewWidget::CustomZoom);
    sppSQL->setZoomFactor(percent / 100.0);
}

void TfrmPrintPreview::ZoomWholePage()
{
    m_whole = true;
    sppSQL->fitInView();
}

// From the whole page a left click goes to 100; after that it doubles, 200, 400, and stays at 400.
// Any other button halves the last percentage down to 25, even from the whole page: 75 gives 37,
// then 25.
void TfrmPrintPreview::sppSQLMouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        ZoomTo(m_whole ? 100 : std::min(400, m_percent * 2));
    else
        ZoomTo(std::max(25, m_percent / 2));
}

bool TfrmPrintPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        sppSQLMouseDown(static_cast<QMouseEvent *>(event)->button());
        // Swallowed, so the view does not also act on the press.
        return true;
    }
    return TfrmVLLang::eventFilter(watched, event);
}

} // namespace vnt
