#pragma once
// Drag source of the viewer: the selected bytes leave the program as plain text
// through Qt's drag and drop. A drop source lists the formats it offers (at most
// 20), runs the modal drag and tells how it ended.
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <string>

class QDrag;
class QMimeData;
class QWidget;

namespace vnt {

enum TDragType : int { dtCopy = 1, dtMove = 2, dtLink = 4 };
using TDragTypes = int;

// Outcome of Execute.
enum TDragResult : int { drDropCopy = 0, drDropMove = 1, drDropLink = 2, drCancel = 3, drOutOfMemory = 4, drOther = 5 };

class TDropSource : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFormats = 20;

    explicit TDropSource(QObject *parent = nullptr);

    TDragTypes Dragtypes = dtCopy;
    // The drop effect while dragging changes (the last one decides the drop).
    std::function<void(int effect)> OnFeedback;
    // A picture under the pointer while dragging.
    QPixmap Image;
    bool ShowImage = false;
    QPoint ImageHotSpot{16, 16};

    // Appends an offered format (a MIME type); a 21st is ignored.
    void AddFormat(const QString &mime);
    const QStringList &Formats() const { return m_formats; }
    bool HasFormat(const QString &mime) const { return m_formats.contains(mime); }

    // The data of every offered format; null when there is nothing to offer.
    virtual QMimeData *CreateMimeData() const = 0;
    // Runs the drag from `source` (modal) and answers a TDragResult.
    int Execute(QWidget *source);
    // A drop's action mapped to the result: an effect not among Dragtypes cancels.
    static int ResultOf(Qt::DropAction action, TDragTypes types);
    // Puts the offered data on the clipboard; false when there is none.
    bool CopyToClipboard();

    // Runs the modal loop of a prepared drag; tests replace it.
    static std::function<Qt::DropAction(QDrag &drag, Qt::DropActions allowed)> DragRunner;

private:
    QStringList m_formats;
    int m_lastEffect = 0;
};

class TDropTextSource : public TDropSource {
    Q_OBJECT
public:
    explicit TDropTextSource(QObject *parent = nullptr);
    // The bytes to hand over (UTF-8 text).
    std::string Text;
    QMimeData *CreateMimeData() const override;
};

} // namespace vnt
