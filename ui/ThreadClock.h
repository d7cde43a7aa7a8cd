#pragma once
// Clock of the main tool bar (analog, digital time/date, or a face that runs
// backwards) and the busy indicator of long operations (one hand or a two-digit
// counter). A timer on the GUI thread ticks them; each tick repaints only what
// changed (the hands' area or the changed digit cells), a full face only when
// the hour changes or the panel was uncovered.
#include <QDateTime>
#include <QFrame>

#include <array>
#include <functional>
#include <vector>

class QTimer;

namespace vnt {

enum TClockMode { cmAnalog = 0, cmDigital = 1, cmBavarien = 2 };
enum TShowStyle { ssTime = 0, ssDate = 1, ssDateTime = 2 };

namespace clockface {
// Point i (0..59) of the face on a circle of radius 8000, clockwise from twelve.
QPoint FacePoint(int i);
// Positions (0..59) of the hour, minute and second hands.
std::array<int, 3> HandPositions(int hour, int minute, int second, TClockMode mode);
// The kite outline of a fat hand: base, tip, base, tail.
std::array<QPointF, 4> HandPolygon(int position, QPointF center, double radius, bool hourHand);
// Tip of the thin hand (second hand, animation line) at 80 % of the radius.
QPointF LineTip(int position, QPointF center, double radius);
// Light tone of a colour for the 3D frame of the hour marks.
QColor LightTone(const QColor &c);
} // namespace clockface

// Shared base: face geometry, tick timer and the drawn state.
class TClockPanel : public QFrame {
    Q_OBJECT
public:
    explicit TClockPanel(QWidget *parent, TClockMode defaultMode, int tickMs);
    ~TClockPanel() override;

    bool Active() const { return m_active; }
    void SetActive(bool on);
    TClockMode ClockMode() const { return m_mode; }
    void SetClockMode(TClockMode m);
    QColor DotsColor() const { return m_dots; }
    void SetDotsColor(const QColor &c);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    // The hint an analog face shows: weekday and date.
    void ModeHint();

    // The face rectangle inside border and bevels, made physically square.
    QRect FaceRect() const;
    // One tick (the timer calls it).
    virtual void Tick() = 0;

    // What the last ticks asked to repaint, for checks.
    int FullRepaints() const { return m_fullRepaints; }
    int PartialRepaints() const { return m_partialRepaints; }
    const std::vector<int> &LastCells() const { return m_lastCells; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;
    virtual void paintFace(QPainter &p) = 0;
    virtual QString sampleText() const = 0;
    virtual int textLines() const { return 1; }
    // The day the mode hint names.
    virtual QDate hintDate() const { return QDate::currentDate(); }
    // The next tick draws the whole face (uncovered, settings changed).
    void markFull();
    // A tick repaints the whole face now.
    void requestFull();
    void requestRegion(const QRect &r);
    void requestCells(const std::vector<int> &cells);
    void fitFont();
    void drawMarks(QPainter &p, QPointF center, double radius);
    // Digit cells laid out centred in the face; `lines` texts, one cell per character.
    std::vector<QRect> cellRects(const std::vector<QString> &lines) const;
    void drawCells(QPainter &p, const std::vector<QString> &lines);
    QPointF faceCenter() const;
    double faceRadius() const;
    QRect handBounds(int position, bool fat, bool hourHand) const;

    QTimer *m_timer;
    TClockMode m_mode;
    QColor m_dots{0x00, 0x80, 0x80};
    bool m_active = false;
    bool m_autoSize = false;
    bool m_needFull = true;
    int m_fullRepaints = 0;
    int m_partialRepaints = 0;
    std::vector<int> m_lastCells;
    std::vector<QString> m_cellLines;
    QString m_caption;
};

class TThreadClock : public TClockPanel {
    Q_OBJECT
public:
    explicit TThreadClock(QWidget *parent = nullptr);

    TShowStyle ShowStyle() const { return m_style; }
    void SetShowStyle(TShowStyle s);
    bool ShowSeconds() const { return m_seconds; }
    void SetShowSeconds(bool on);
    bool LeadingZero() const { return m_leadingZero; }
    void SetLeadingZero(bool on);
    bool TwelveHour() const { return m_twelve; }
    void SetTwelveHour(bool on);

    // The time source (tests pin it); the system clock by default.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    void Tick() override;
    // The text the digital face shows for a time.
    QString TimeText(const QTime &t) const;
    // The digit cells of the digital face, one text per line.
    std::vector<QString> DigitalLines(const QDateTime &t) const;
    // The morning or afternoon marker drawn after the time's cells ("" in 24-hour mode).
    QString DayPeriod(const QTime &t) const;

protected:
    void paintFace(QPainter &p) override;
    QString sampleText() const override;
    int textLines() const override { return m_style == ssDateTime ? 2 : 1; }
    QDate hintDate() const override { return Now().date(); }

private:
    void updateHint(const QDateTime &t);
    TShowStyle m_style = ssTime;
    bool m_seconds = true, m_leadingZero = true, m_twelve = false;
    QDateTime m_drawn; // last drawn time
    bool m_hasDrawn = false;
};

class TThreadAnim : public TClockPanel {
    Q_OBJECT
public:
    explicit TThreadAnim(QWidget *parent = nullptr);
    int Counter() const { return m_counter; }
    void Tick() override;
    void UpdateClock();

protected:
    void paintFace(QPainter &p) override;
    QString sampleText() const override { return "88"; }

private:
    int m_counter = 0;
    int m_drawnCounter = -1;
};

} // namespace vnt
