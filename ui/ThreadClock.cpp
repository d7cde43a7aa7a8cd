/*
 * Draws a digital or analog clock and a busy indicator that repaint no more than they need. A
 * timer calls Tick, which compares the new time or counter with the one last drawn and requests a
 * full repaint, a rectangle around the moved hands or single character cells; paintEvent then
 * draws from the state Tick kept. Settings that change the layout call markFull, which makes the
 * next Tick repaint the whole face. The shared panel owns the timer, the font fitting and the
 * geometry, while the two derived classes supply Tick and paintFace.
 */
#include "ui/ThreadClock.h"

#include "ui/VNTFormatSettings.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace vnt {

namespace clockface {

// Sixtieths of a circle with radius 8000, clockwise from the top, with y pointing down as on the
// screen: 10 gives (6928, -4000) and 15 gives (8000, 0). The index is wrapped, so -1 means 59 and
// 75 means 15, and callers can add a quarter turn freely.
QPoint FacePoint(int i)
{
    static const std::array<QPoint, 60> table = [] {
        std::array<QPoint, 60> t{};
        for (int k = 0; k < 60; ++k) {
            const double a = k * 6.0 * M_PI / 180.0;
            int x = static_cast<int>(std::lround(8000.0 * std::sin(a)));
            int y = static_cast<int>(std::lround(-8000.0 * std::cos(a)));
            // The original table is one short on these three axes.
            if (k == 0) y = -7999;
            if (k == 30) y = 7999;
            if (k == 45) x = -7999;
            t[static_cast<size_t>(k)] = QPoint(x, y);
        }
        return t;
    }();
    return table[static_cast<size_t>(((i % 60) + 60) % 60)];
}

// The hour hand moves one step every 12 minutes: 15:30 gives 3 * 5 + 2 = 17 for the hour and 30
// for the minute. cmBavarien mirrors this to 42 and 29, so the hands run backwards. For a valid
// time the results stay within 0 to 59.
std::array<int, 3> HandPositions(int hour, int minute, int second, TClockMode mode)
{
    std::array<int, 3> p{(hour % 12) * 5 + minute / 12, minute, second};
    if (mode == cmBavarien)
        for (int &v : p) v = 59 - v;
    return p;
}

// A kite around the centre: side, tip, other side, tail, in that order so that the outline does
// not cross itself. With radius 100 the minute hand reaches 80 forward, 20 back and 5 to each
// side; position + 15 is the direction at right angles.
std::array<QPointF, 4> HandPolygon(int position, QPointF c, double radius, bool hourHand)
{
    const double width = hourHand ? 0.07 : 0.05, tip = hourHand ? 0.60 : 0.80, tail = hourHand ? 0.15 : 0.20;
    const QPointF dir = QPointF(FacePoint(position)) / 8000.0;
    const QPointF perp = QPointF(FacePoint(position + 15)) / 8000.0;
    return {c + perp * radius * width, c + dir * radius * tip, c - perp * radius * width, c - dir * radius * tail};
}

QPointF LineTip(int position, QPointF c, double radius)
{
    return c + QPointF(FacePoint(position)) / 8000.0 * radius * 0.8;
}

// Brightens each channel: 0 stays 0, 192 becomes 255 and other values gain 127 within one byte, so
// 100 becomes 227. As soon as one channel reaches 255, as 128 does, the palette's Light colour is
// used instead.
QColor LightTone(const QColor &c)
{
    auto up = [](int v) {
        if (v == 0) return 0;
        if (v == 192) return 255;
        return (v + 127) & 0xFF;
    };
    const int r = up(c.red()), g = up(c.green()), b = up(c.blue());
    if (r == 255 || g == 255 || b == 255) return QApplication::palette().color(QPalette::Light);
    return QColor(r, g, b);
}

} // namespace clockface

using namespace clockface;

// ---- shared panel ----

TClockPanel::TClockPanel(QWidget *parent, TClockMode defaultMode, int tickMs) : QFrame(parent), m_mode(defaultMode)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setMidLineWidth(1);
    m_timer = new QTimer(this);
    m_timer->setInterval(tickMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    m_caption = QTime::currentTime().toString("HH:mm:ss");
    setToolTip(QDate::currentDate().toString(Qt::ISODate));
}

TClockPanel::~TClockPanel()
{
    // Tick is virtual and the derived part is already destroyed here, so the timer must not fire
    // any more.
    m_timer->stop();
}

void TClockPanel::SetActive(bool on)
{
    if (on == m_active) return;
    m_active = on;
    if (on) {
        // Tick is called at once because the timer first fires after a full interval. The flag and
        // the font come before it, as Tick measures its cells with that font.
        m_needFull = true;
        fitFont();
        Tick();
        m_timer->start();
    } else {
        m_timer->stop();
        update();
    }
}

void TClockPanel::SetClockMode(TClockMode m)
{
    if (m == m_mode) return;
    m_mode = m;
    if (m != cmDigital) ModeHint();
    fitFont();
    markFull();
}

void TClockPanel::ModeHint()
{
    const QDate d = hintDate();
    setToolTip(QLocale().dayName(d.dayOfWeek()) + ", " + DateToStrLoc(DateTimeToDouble(QDateTime(d, QTime(0, 0)))));
}

void TClockPanel::SetDotsColor(const QColor &c)
{
    m_dots = c;
    markFull();
}

void TClockPanel::SetAutoSize(bool on)
{
    m_autoSize = on;
    if (on) {
        fitFont();
        markFull();
    }
}

// The largest centred square inside the frame. A 200 x 100 panel with an inset of 2 leaves 196 x
// 96, so the face is 96 wide and starts at x = 2 + 50 = 52.
QRect TClockPanel::FaceRect() const
{
    const int inset = frameWidth() + 1;
    QRect r = rect().adjusted(inset, inset, -inset, -inset);
    if (r.height() < r.width()) {
        const int w = r.height();
        r = QRect(r.left() + (r.width() - w) / 2, r.top(), w, r.height());
    } else {
        const int h = r.width();
        r = QRect(r.left(), r.top() + (r.height() - h) / 2, r.width(), h);
    }
    return r;
}

QPointF TClockPanel::faceCenter() const
{
    return QRectF(FaceRect()).center();
}

double TClockPanel::faceRadius() const
{
    return FaceRect().width() / 2.0 - 2.0;
}

QRect TClockPanel::handBounds(int position, bool fat, bool hourHand) const
{
    QPolygonF poly;
    if (fat) {
        for (const QPointF &p : HandPolygon(position, faceCenter(), faceRadius(), hourHand)) poly << p;
    } else {
        poly << faceCenter() << LineTip(position, faceCenter(), faceRadius());
    }
    // The margin covers line width and smoothed edges. It also gives an exactly vertical or
    // horizontal line, whose box has no extent in one direction, an area to repaint.
    return poly.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
}

// Repaints now and leaves the flag for the next Tick, which renews its own state and calls
// requestFull; that one clears the flag.
void TClockPanel::markFull()
{
    m_needFull = true;
    update();
}

void TClockPanel::requestFull()
{
    m_needFull = false;
    ++m_fullRepaints;
    m_lastCells.clear();
    update();
}

void TClockPanel::requestRegion(const QRect &r)
{
    ++m_partialRepaints;
    update(r);
}

// The indices refer to m_cellLines, so Tick has to store the new lines before calling this.
// Several cells count as one partial repaint, an empty list as none.
void TClockPanel::requestCells(const std::vector<int> &cells)
{
    m_lastCells = cells;
    if (cells.empty()) return;
    ++m_partialRepaints;
    const auto rects = cellRects(m_cellLines);
    for (int c : cells)
        if (c >= 0 && c < static_cast<int>(rects.size())) update(rects[static_cast<size_t>(c)]);
}

// Measures the sample at 1000 pixels and scales it down. A face of 200 leaves 170 for the width; a
// sample 4500 wide then gives 37, which wins over the 156 that one line's height allows. A face
// too small for text keeps its font.
void TClockPanel::fitFont()
{
    const QRect r = FaceRect();
    int availH = r.height() - 4;
    if (textLines() == 2) availH /= 2;
    const int availW = r.width() - 30;
    if (availH <= 0 || availW <= 0) return;
    QFont f = font();
    f.setPixelSize(1000);
    const int w1000 = QFontMetrics(f).horizontalAdvance(sampleText());
    const int byWidth = w1000 > 0 ? static_cast<int>(1000.0 * availW / w1000) : availH;
    f.setPixelSize(std::max(1, std::min(availH * 4 / 5, byWidth)));
    setFont(f);
}

// One cell per character, each as wide as an 8, numbered on across the lines: after a date of ten
// characters the time starts at cell 10. Fixed cells keep the digits in place, so one can be
// repainted without its neighbours.
std::vector<QRect> TClockPanel::cellRects(const std::vector<QString> &lines) const
{
    std::vector<QRect> out;
    const QFontMetrics fm(font());
    const int cw = fm.horizontalAdvance('8'), ch = fm.height();
    const QRect face = FaceRect();
    const int total = ch * static_cast<int>(lines.size());
    int y = face.top() + (face.height() - total) / 2;
    for (const QString &line : lines) {
        int x = face.left() + (face.width() - cw * static_cast<int>(line.size())) / 2;
        for (int i = 0; i < line.size(); ++i, x += cw) out.emplace_back(x, y, cw, ch);
        y += ch;
    }
    return out;
}

void TClockPanel::drawCells(QPainter &p, const std::vector<QString> &lines)
{
    const auto rects = cellRects(lines);
    size_t k = 0;
    for (const QString &line : lines)
        for (QChar ch : line) {
            const QRect &r = rects[k++];
            p.fillRect(r, palette().color(QPalette::Window));
            p.drawText(r, Qt::AlignCenter, QString(ch));
        }
}

void TClockPanel::drawMarks(QPainter &p, QPointF c, double radius)
{
    const int screenW = QApplication::primaryScreen() ? std::max(1, QApplication::primaryScreen()->geometry().width()) : 1920;
    // The marks grow with the share of the screen the face takes. On a screen 1920 wide, a face of
    // 231 gives 3 and the large style; 230 gives 2, where only the twelve plain hour marks are
    // drawn.
    const int w = std::max(2, FaceRect().width() * 25 / screenW);
    const int h = std::max(1, w);
    const bool large = w > 2 && h > 1;
    for (int i = 0; i < 60; ++i) {
        const QPointF pt = c + QPointF(FacePoint(i)) / 8000.0 * radius;
        if (i % 5 == 0) {
            const QRectF box(pt.x() - w / 2.0, pt.y() - h / 2.0, w, h);
            if (large) {
                p.fillRect(box, m_dots);
                p.setPen(LightTone(m_dots));
                p.drawLine(box.topLeft(), box.topRight());
                p.drawLine(box.topLeft(), box.bottomLeft());
            } else {
                p.fillRect(box, palette().color(QPalette::WindowText));
            }
        } else if (large) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawPoint(pt);
        }
    }
}

void TClockPanel::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!m_active) {
        p.drawText(contentsRect(), Qt::AlignCenter, m_caption);
        return;
    }
    // The whole face is drawn even for a partial update, because Qt clips the painting to the
    // requested region.
    p.fillRect(FaceRect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::WindowText));
    paintFace(p);
}

void TClockPanel::resizeEvent(QResizeEvent *e)
{
    QFrame::resizeEvent(e);
    fitFont();
    if (m_active) markFull();
}

void TClockPanel::showEvent(QShowEvent *e)
{
    QFrame::showEvent(e);
    // Uncovered: the next tick draws the whole face.
    if (m_active) markFull();
}

void TClockPanel::changeEvent(QEvent *e)
{
    QFrame::changeEvent(e);
    // Setting the font in fitFont leads here as well, so this only marks; fitting again would call
    // itself.
    if (e->type() == QEvent::FontChange && m_autoSize) markFull();
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange) markFull();
}

// ---- clock ----

TThreadClock::TThreadClock(QWidget *parent) : TClockPanel(parent, cmDigital, 1000) {}

void TThreadClock::SetShowStyle(TShowStyle s)
{
    if (m_mode != cmDigital) {
        // Analog faces keep their style; only the hint changes.
        ModeHint();
        return;
    }
    if (s == m_style) return;
    m_style = s;
    fitFont();
    markFull();
}

void TThreadClock::SetShowSeconds(bool on)
{
    m_seconds = on;
    markFull();
}

void TThreadClock::SetLeadingZero(bool on)
{
    m_leadingZero = on;
    markFull();
}

void TThreadClock::SetTwelveHour(bool on)
{
    m_twelve = on;
    fitFont();
    markFull();
}

QString TThreadClock::sampleText() const
{
    if (m_style != ssTime || m_mode != cmDigital) return "8888888888";
    QString s = m_seconds ? "88888888" : "88888";
    if (m_twelve) s += " " + (QLocale().amText().size() > QLocale().pmText().size() ? QLocale().amText() : QLocale().pmText());
    return s;
}

QString TThreadClock::TimeText(const QTime &t) const
{
    int h = t.hour();
    if (m_twelve) {
        h %= 12;
        if (h == 0) h = 12;
    }
    QString s = m_leadingZero ? QString("%1").arg(h, 2, 10, QChar('0')) : QString::number(h);
    s += QString(":%1").arg(t.minute(), 2, 10, QChar('0'));
    if (m_seconds) s += QString(":%1").arg(t.second(), 2, 10, QChar('0'));
    return s;
}

std::vector<QString> TThreadClock::DigitalLines(const QDateTime &t) const
{
    const QChar sep = FormatSettings().DateSeparator;
    // Ten characters for a four-digit year, which Tick counts on: day in cells 0 and 1, month in 3
    // and 4, year in 6 to 9.
    const QString date = t.date().toString(QString("dd%1MM%1yyyy").arg(sep));
    if (m_style == ssTime) return {TimeText(t.time())};
    if (m_style == ssDate) return {date};
    // The second line always has its seconds and two hour digits.
    int h = t.time().hour();
    if (m_twelve) {
        h %= 12;
        if (h == 0) h = 12;
    }
    return {date, QString("%1:%2:%3")
                      .arg(h, 2, 10, QChar('0'))
                      .arg(t.time().minute(), 2, 10, QChar('0'))
                      .arg(t.time().second(), 2, 10, QChar('0'))};
}

QString TThreadClock::DayPeriod(const QTime &t) const
{
    if (!m_twelve || m_style == ssDate) return {};
    return " " + (t.hour() < 12 ? QLocale().amText() : QLocale().pmText());
}

// In digital mode the hint adds what the face leaves out: the date to a time, the time to a date,
// the weekday to both.
void TThreadClock::updateHint(const QDateTime &t)
{
    if (m_mode != cmDigital) return;
    if (m_style == ssTime)
        setToolTip(DateToStrLoc(DateTimeToDouble(QDateTime(t.date(), QTime(0, 0)))));
    else if (m_style == ssDate)
        setToolTip(t.time().toString("HH:mm:ss"));
    else
        setToolTip(QLocale().dayName(t.date().dayOfWeek()));
}

void TThreadClock::Tick()
{
    const QDateTime now = Now();
    const bool first = !m_hasDrawn || m_needFull;
    const QTime t = now.time(), old = m_drawn.time();
    // Hours are compared in twelve-hour form. A new hour can change the length of the text, as
    // from 9 to 10, and at noon the day marker, so it repaints the whole face unless only the date
    // is shown.
    const int h12 = t.hour() % 12, oldH12 = old.hour() % 12;
    std::vector<QString> lines = m_mode == cmDigital ? DigitalLines(now) : std::vector<QString>{};
    const bool hourMatters = m_mode != cmDigital || m_style != ssDate;
    if (first || (hourMatters && h12 != oldH12)) {
        m_cellLines = lines;
        requestFull();
    } else if (m_mode != cmDigital) {
        const auto o = HandPositions(old.hour(), old.minute(), old.second(), m_mode);
        const auto n = HandPositions(t.hour(), t.minute(), t.second(), m_mode);
        QRect dirty;
        // Both the old and the new place of each hand are needed, otherwise the old hand would
        // stay visible.
        if (t.minute() != old.minute() || t.hour() != old.hour())
            dirty = handBounds(o[0], true, true) | handBounds(n[0], true, true) | handBounds(o[1], true, false)
                    | handBounds(n[1], true, false);
        if (m_seconds && t.second() != old.second()) dirty |= handBounds(o[2], false, false) | handBounds(n[2], false, false);
        if (!dirty.isNull()) requestRegion(dirty);
    } else {
        // Digital: only the cells of changed fields.
        std::vector<int> cells;
        bool full = false;
        // The old lines are kept for comparing lengths, while the new ones must be in place for
        // requestCells to measure.
        const auto oldLines = m_cellLines;
        m_cellLines = lines;
        if (oldLines.size() != lines.size()) {
            requestFull();
            full = true;
        } else {
            int base = 0;
            for (size_t l = 0; l < lines.size(); ++l) {
                const QString &a = oldLines[l], &b = lines[l];
                if (a.size() != b.size()) {
                    requestFull();
                    full = true;
                    break;
                }
                const bool dateLine = (m_style == ssDate) || (m_style == ssDateTime && l == 0);
                if (dateLine) {
                    // Day: all cells; month: its two; year: its four.
                    if (now.date().day() != m_drawn.date().day()) {
                        for (int i = 0; i < 10; ++i) cells.push_back(base + i);
                    } else {
                        if (now.date().month() != m_drawn.date().month()) cells.insert(cells.end(), {base + 3, base + 4});
                        if (now.date().year() != m_drawn.date().year())
                            for (int i = 6; i < 10; ++i) cells.push_back(base + i);
                    }
                } else {
                    const int hourCells = static_cast<int>(b.indexOf(':'));
                    // The date-and-time line shows its seconds whatever ShowSeconds says.
                    const bool seconds = m_seconds || m_style == ssDateTime;
                    // Counted from the first colon: in "9:05:30" the minutes are cells 2 and 3 and
                    // the seconds 5 and 6; below a date line, "09:05:30" gives 13, 14 and 16, 17.
                    if (t.minute() != old.minute()) cells.insert(cells.end(), {base + hourCells + 1, base + hourCells + 2});
                    if (seconds && t.second() != old.second())
                        cells.insert(cells.end(), {base + hourCells + 4, base + hourCells + 5});
                }
                base += static_cast<int>(b.size());
            }
            if (!full) requestCells(cells);
        }
    }
    m_drawn = now;
    m_hasDrawn = true;
    updateHint(now);
}

void TThreadClock::paintFace(QPainter &p)
{
    // Uses the time of the last tick, not the current one; otherwise a partial repaint could mix
    // two times, as only the requested region changes on screen.
    const QDateTime now = m_hasDrawn ? m_drawn : Now();
    if (m_mode == cmDigital) {
        const std::vector<QString> lines = m_cellLines.empty() ? DigitalLines(now) : m_cellLines;
        drawCells(p, lines);
        // The marker follows the time's cells as one piece (the last line in both styles).
        const QString period = DayPeriod(now.time());
        if (!period.isEmpty()) {
            // The marker needs no cell of its own: it changes at noon and midnight, when the new
            // hour repaints the whole face.
            const auto rects = cellRects(lines);
            if (!rects.empty())
                p.drawText(rects.back().right() + 1, rects.back().bottom() - QFontMetrics(font()).descent(), period);
        }
        return;
    }
    const QPointF c = faceCenter();
    const double r = faceRadius();
    drawMarks(p, c, r);
    const QTime t = now.time();
    const auto pos = HandPositions(t.hour(), t.minute(), t.second(), m_mode);
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < 2; ++k) {
        const auto poly = HandPolygon(pos[static_cast<size_t>(k)], c, r, k == 0);
        p.drawPolygon(poly.data(), 4);
    }
    if (m_seconds) p.drawLine(c, LineTip(pos[2], c, r));
}

// ---- busy indicator ----

TThreadAnim::TThreadAnim(QWidget *parent) : TClockPanel(parent, cmAnalog, 500) {}

void TThreadAnim::UpdateClock()
{
    if (m_autoSize) fitFont();
    markFull();
}

void TThreadAnim::Tick()
{
    // A negative m_drawnCounter means nothing has been drawn yet, and the count is then shown as
    // it stands. Later ticks advance it, 59 going back to 0; at 500 ms a step, one turn takes 30
    // seconds.
    if (m_drawnCounter >= 0) m_counter = (m_counter + 1) % 60;
    if (m_needFull || m_drawnCounter < 0) {
        m_cellLines = {QString("%1").arg(m_counter, 2, 10, QChar('0'))};
        requestFull();
    } else if (m_mode == cmDigital) {
        m_cellLines = {QString("%1").arg(m_counter, 2, 10, QChar('0'))};
        requestCells({0, 1});
    } else if (m_counter != m_drawnCounter) {
        requestRegion(handBounds(m_drawnCounter, false, false) | handBounds(m_counter, false, false));
    }
    m_drawnCounter = m_counter;
}

void TThreadAnim::paintFace(QPainter &p)
{
    if (m_mode == cmDigital) {
        drawCells(p, {QString("%1").arg(m_counter, 2, 10, QChar('0'))});
        return;
    }
    const QPointF c = faceCenter();
    const double r = faceRadius();
    drawMarks(p, c, r);
    // The pen is WindowText at this point: drawMarks either leaves the pen of paintEvent alone or
    // ends on mark 59, a minute mark, which sets that colour.
    p.drawLine(c, LineTip(m_counter, c, r));
}

} // namespace vnt
