#include "ui/VNTScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vnt {

QRect FitRectToArea(const QRect &want, const QRect &area, const QSize &frameIn)
{
    if (!area.isValid())
        return want;
    const QSize frame = frameIn.isValid() ? frameIn : QSize(0, 0);
    const int width = std::max(1, std::min(want.width(), area.width() - frame.width()));
    const int height = std::max(1, std::min(want.height(), area.height() - frame.height()));
    QRect r(want.topLeft(), QSize(width, height));
    const int right = area.left() + area.width() - frame.width() - width;
    const int bottom = area.top() + area.height() - frame.height() - height;
    r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), right)));
    r.moveTop(std::clamp(r.top(), area.top(), std::max(area.top(), bottom)));
    return r;
}

void FitToScreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect area = screen->availableGeometry();
    // At a fractional scale the area's logical size is rounded and may stand for
    // half a pixel more than the screen has: a window that size ends a pixel
    // beyond it. Only what lies whole on the screen counts.
    if (const qreal dpr = screen->devicePixelRatio(); dpr > 0 && dpr != std::floor(dpr)) {
        const auto whole = [dpr](int logical) {
            return static_cast<int>(std::floor(std::ceil((logical - 0.5) * dpr) / dpr));
        };
        area.setSize(QSize(whole(area.width()), whole(area.height())));
    }
    // Before the first show the frame is not known yet: the geometry stands for it.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QRect want(window->pos(), window->size());
    const QRect fitted = FitRectToArea(want, area, frame);
    if (fitted.size() != want.size()) {
        // A layout would hold the window at its minimum: the screen wins.
        if (QLayout *l = window->layout(); l && (l->minimumSize().width() > fitted.width() ||
                                                 l->minimumSize().height() > fitted.height()))
            l->setSizeConstraint(QLayout::SetNoConstraint);
        window->setMinimumSize(std::min(window->minimumWidth(), fitted.width()),
                               std::min(window->minimumHeight(), fitted.height()));
        window->resize(fitted.size());
    }
    // A window never placed is left to the window system, which places it in sight.
    if (window->testAttribute(Qt::WA_Moved) && fitted.topLeft() != want.topLeft())
        window->move(fitted.topLeft());
}

namespace {

class TScreenFitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            FitToScreen(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

void KeepOnScreen(QWidget *window)
{
    if (window)
        window->installEventFilter(new TScreenFitter(window));
}

} // namespace vnt
