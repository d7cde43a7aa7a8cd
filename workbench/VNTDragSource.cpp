/*
 * Offers data made by a subclass through a modal Qt drag or the clipboard. Execute and
 * CopyToClipboard both start with CreateMimeData, and a null answer ends them before Qt is
 * involved. Execute turns Dragtypes into Qt actions for the drag and passes the outcome through
 * ResultOf, which checks it against Dragtypes again.
 */
#include "workbench/VNTDragSource.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace vnt {

std::function<Qt::DropAction(QDrag &, Qt::DropActions)> TDropSource::DragRunner;

TDropSource::TDropSource(QObject *parent) : QObject(parent) {}

void TDropSource::AddFormat(const QString &mime)
{
    if (m_formats.size() < kMaxFormats)
        m_formats.append(mime);
}

int TDropSource::ResultOf(Qt::DropAction action, TDragTypes types)
{
    switch (action) {
    case Qt::CopyAction:
        // With Dragtypes at dtCopy, a copy gives drDropCopy, but a reported move gives drCancel.
        return (types & dtCopy) ? drDropCopy : drCancel;
    case Qt::MoveAction:
    case Qt::TargetMoveAction:
        return (types & dtMove) ? drDropMove : drCancel;
    case Qt::LinkAction:
        return (types & dtLink) ? drDropLink : drCancel;
    case Qt::IgnoreAction:
        return drCancel;
    case Qt::ActionMask:
        return drOther;
    }
    return drOther;
}

int TDropSource::Execute(QWidget *source)
{
    QMimeData *data = CreateMimeData();
    if (!data)
        return drCancel;
    auto *drag = new QDrag(source);
    // The drag owns the data from here on, so it is not deleted in this method.
    drag->setMimeData(data);
    if (ShowImage && !Image.isNull()) {
        drag->setPixmap(Image);
        drag->setHotSpot(ImageHotSpot);
    }
    connect(drag, &QDrag::actionChanged, this, [this](Qt::DropAction a) {
        m_lastEffect = a == Qt::CopyAction ? dtCopy : a == Qt::MoveAction ? dtMove : a == Qt::LinkAction ? dtLink : 0;
        if (OnFeedback)
            OnFeedback(m_lastEffect);
    });
    Qt::DropActions allowed;
    if (Dragtypes & dtCopy)
        allowed |= Qt::CopyAction;
    if (Dragtypes & dtMove)
        allowed |= Qt::MoveAction;
    if (Dragtypes & dtLink)
        allowed |= Qt::LinkAction;
    const Qt::DropAction done = DragRunner ? DragRunner(*drag, allowed) : drag->exec(allowed, Qt::CopyAction);
    // Deletion waits for the event loop, so the drag object outlives this call.
    drag->deleteLater();
    return ResultOf(done, Dragtypes);
}

bool TDropSource::CopyToClipboard()
{
    QMimeData *data = CreateMimeData();
    if (!data)
        return false;
    // The clipboard takes ownership of the data.
    QApplication::clipboard()->setMimeData(data);
    return true;
}

// ---------------------------------------------------------------------------

TDropTextSource::TDropTextSource(QObject *parent) : TDropSource(parent) { AddFormat(QStringLiteral("text/plain")); }

QMimeData *TDropTextSource::CreateMimeData() const
{
    if (Text.empty())
        return nullptr;
    auto *m = new QMimeData;
    // The explicit size carries zero bytes inside the text along instead of ending at the first.
    m->setText(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
    return m;
}

} // namespace vnt
