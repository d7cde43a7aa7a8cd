#pragma once
// The texts a window shows cut off: a label or button narrower than Qt's size hint
// for its text, a column narrower than its title. Wrapping labels and labels that
// cut long texts on purpose (size policy Ignored) do not count.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace vnt::test {

inline QStringList CutTexts(QWidget *window)
{
    QStringList cut;
    auto name = [](QWidget *w, const QString &text) {
        return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()) +
               QStringLiteral(": \"") + text + QLatin1Char('"');
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text().isEmpty() || l->wordWrap() || l->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            if (l->width() < l->sizeHint().width())
                cut << name(l, l->text());
        } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            if (!b->text().isEmpty() && b->width() < b->sizeHint().width())
                cut << name(b, b->text());
        } else if (auto *h = qobject_cast<QHeaderView *>(w)) {
            if (!h->model())
                continue;
            const QFontMetrics fm = h->fontMetrics();
            for (int i = 0; i < h->count(); ++i) {
                if (h->isSectionHidden(i))
                    continue;
                const QString title = h->model()->headerData(i, h->orientation()).toString();
                const int needed = h->orientation() == Qt::Horizontal ? fm.horizontalAdvance(title) : 0;
                if (!title.isEmpty() && h->sectionSize(i) < needed)
                    cut << name(h, title);
            }
        }
    }
    return cut;
}

} // namespace vnt::test
