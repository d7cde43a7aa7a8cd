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

namespace {

// FitToScreen; `placed`: the window system has placed and framed the window,
// which is moved into sight as well.
void FitWindow(QWidget *window, bool placed)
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
    // A window never placed is left to the window system, which places it in
    // sight, unless it placed it where the frame it added goes beyond the screen.
    if ((placed || window->testAttribute(Qt::WA_Moved)) && fitted.topLeft() != want.topLeft())
        window->move(fitted.topLeft());
}

} // namespace

void FitToScreen(QWidget *window)
{
    FitWindow(window, false);
}

namespace {

bool FrameKnown(const QWidget *window)
{
    return window->frameGeometry().size() != window->geometry().size();
}

class TScreenFitter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != parent())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Show:
            FitToScreen(window);
            m_frameAwaited = !FrameKnown(window);
            break;
        default:
            // The frame a window manager puts round the window after it is
            // mapped, learnt with whichever event comes next: the window gives
            // way to it once, a later move is the user's.
            if (m_frameAwaited && window->isVisible() && FrameKnown(window)) {
                m_frameAwaited = false;
                FitWindow(window, true);
            }
            break;
        }
        return false;
    }

private:
    bool m_frameAwaited = false;
};

} // namespace

void KeepOnScreen(QWidget *window)
{
    // Known by its name: the class has no meta-object of its own to be found by.
    static const QString kName = QStringLiteral("vntScreenFitter");
    if (!window || window->findChild<QObject *>(kName, Qt::FindDirectChildrenOnly))
        return;
    auto *fitter = new TScreenFitter(window);
    fitter->setObjectName(kName);
    window->installEventFilter(fitter);
}

} // namespace vnt
