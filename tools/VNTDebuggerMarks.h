#pragma once
// What the debugger window's files share: the list role that holds a line, the
// gutter glyph margin and line markers of the source view, the watchdog time of
// a thread answer and the coloured dots of its lists.

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace vnt::debuggerwin {

inline constexpr int kLineRole = Qt::UserRole + 1;
inline constexpr int kGlyphMargin = 1;
// Background markers after the five gutter glyphs.
inline constexpr int kMarkCurrentLine = 5;
inline constexpr int kMarkBreakLine = 6;
inline constexpr int kMarkDeadBreakLine = 7;

// Watchdog interval of the handling of a thread answer.
inline constexpr int kAnswerCallMs = 10000;

inline QIcon Dot(const QColor &c)
{
    QPixmap pm(11, 11);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(c.darker());
    p.drawEllipse(1, 1, 9, 9);
    return QIcon(pm);
}

} // namespace vnt::debuggerwin
