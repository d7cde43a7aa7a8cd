#pragma once
// Print preview of the active SQL editor: pages, paging, zoom and printing.
// The pages come from the caller's painter (the editor's print routine).
#include "ui/VLLang.h"

#include <functional>

class QAction;
class QMenu;
class QPrinter;
class QPrintPreviewWidget;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace vnt {

class TfrmPrintPreview : public TfrmVLLang {
    Q_OBJECT
public:
    // `paint` renders every page onto the printer (newPage between pages).
    TfrmPrintPreview(QPrinter *printer, std::function<void(QPrinter *)> paint, QWidget *parent = nullptr);

    void InitLanguage() override;
    void FormShow() override;

    // The zoom rules of a mouse click on the page.
    void sppSQLMouseDown(Qt::MouseButton button);
    void ZoomTo(int percent);
    void ZoomWholePage();
    int ZoomPercent() const { return m_percent; }
    bool WholePage() const { return m_whole; }
    QString PageCounter() const;

    QPrintPreviewWidget *sppSQL;
    QStatusBar *sbPreview;
    QToolBar *tbPreview;
    QMenu *pmZoom;
    QAction *actClose, *actPrint, *actZoom, *actFirst, *actPrev, *actNext, *actLast;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCounter();
    std::function<void(QPrinter *)> m_paint;
    int m_percent = 100;
    bool m_whole = true;
};

} // namespace vnt
