/*
 * Shows measured values in two kinds of frame: a scrolling curve with level bar and readouts, and
 * a plain horizontal bar. A value enters through SetValue; the line frame passes it to TBarGraph,
 * which stores it in a ring, shifts its image two pixels and returns the value as a percentage.
 * The views hold no data and paint from the frame's state after update(). GetPosValue repeats the
 * geometry of the drawing to turn a mouse position back into a stored value, so both must change
 * together.
 */
#include "tools/VNTGraphFrames.h"

#include "core/VNTTools.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/VNTObjFactory.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTFormatSettings.h"

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace vnt {

namespace {

const QColor kBack(0xF5, 0xF5, 0xF5);
const QColor kGrid(0xE0, 0xE0, 0xE0);
const QColor kCurve(0x00, 0xA0, 0xFF); // the platform's $FFA000 (blue first)
const QColor kPeak(0xFF, 0xFF, 0x80);
const QColor kReadout(0x60, 0x60, 0x60);
const QColor kError(0xC0, 0x00, 0x00);

// The well covers y 8 to 36. SetValue counts the peak line up from 37, the sum of top and height,
// so a change here needs that number changed too.
constexpr int kLevelTop = 8;
constexpr int kLevelHeight = 29;
constexpr int kLeftPanel = 83;
constexpr int kSpacer = 11;
constexpr int kInfoStrip = 19;

double RoundEven(double v) { return std::nearbyint(v); }

double NowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Numbers as "###,###,##0" (whole) or "###,###,##0.00" with the separators of
// the program's number format; `grouped` false gives "##0.0".
QString Grouped(double v, int decimals = 0, bool grouped = true)
{
    const TVNTFormatSettings &fs = FormatSettings();
    QString digits = decimals == 0 ? QString::number(qint64(std::llround(v))) : QString::number(v, 'f', decimals);
    // The sign is taken off before grouping, or -123 would count as four characters and become
    // -,123. Separators go in from the right, so 1234567 first becomes 1234,567 and then
    // 1,234,567.
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    const int point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    for (int i = int(whole.size()) - 3; grouped && i > 0; i -= 3)
        whole.insert(i, fs.ThousandSeparator);
    return (negative ? QStringLiteral("-") : QString()) + whole +
           (point < 0 ? QString() : QString(fs.DecimalSeparator) + digits.mid(point + 1));
}

bool Fractional(double d) { return d != std::trunc(d); }

struct TSettingsView {
    bool UsePeak = true;
    bool ResetPeak = true;
    int ResetTicks = 30;
};

// Read anew for each sample, so a changed setting takes effect with the next value; without global
// settings the defaults of TSettingsView hold.
TSettingsView PeakSettings()
{
    TSettingsView v;
    if (TSettingsDefinition *s = GlobalSettings()) {
        v.UsePeak = s->UsePeakLevel;
        v.ResetPeak = s->ResetPeakLevel;
        v.ResetTicks = s->PeakLevelResetTicks;
    }
    return v;
}

QString Text(int id)
{
    if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
        return QString::fromStdString(lang->Entry(id));
    return {};
}

QLabel *NewLabel(QWidget *parent, const char *name, const QColor &colour)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

} // namespace

// ---------------------------------------------------------------- the curve

TBarGraph::TBarGraph(int samples, double minimum, double maximum, int height)
    : m_image(samples + 2, height, QImage::Format_RGB32), m_values(std::size_t(samples), 0.0),
      m_times(std::size_t(samples), 0.0), m_rangeMin(minimum), m_rangeMax(maximum == 0 ? 1.0 : maximum)
{
    // A maximum of 0 has become 1, which keeps the range from being empty when the minimum is 0
    // too. RGB32 takes four bytes a pixel, and the scrolling in MoveToNextValue counts on that.
    ClearGraph();
}

void TBarGraph::ClearGraph()
{
    m_image.fill(kBack);
    const int w = m_image.width(), h = m_image.height();
    QPainter p(&m_image);
    p.setPen(kGrid);
    for (int x = w - 1; x >= 0; x -= 12)
        p.drawLine(x, 0, x, h - 1);
    for (int y = h - 1; y >= 0; y -= 12)
        p.drawLine(0, y, w - 1, y);
    // Restarts the count of the vertical grid lines. The image now has one at its right edge; with
    // two pixels a sample the next is due after six samples, exactly 12 pixels later. Stored
    // values and extremes are not touched.
    m_gridCount = -1;
}

// Gives the height above the bottom, not an image row: with an image 57 high the range maps to 0
// to 54, and callers draw at h - y - 2, rows 55 to 1. Values outside the range are not clamped
// here.
int TBarGraph::YOf(double v) const
{
    const double range = m_rangeMax - m_rangeMin;
    if (range <= 0)
        return 0; // a range of no width draws at the bottom
    return int(RoundEven((m_image.height() - 3) * (v - m_rangeMin) / range));
}

int TBarGraph::Percent(double v) const
{
    const double range = m_rangeMax - m_rangeMin;
    return range <= 0 ? 0 : int(RoundEven(100 * (v - m_rangeMin) / range));
}

int TBarGraph::MoveToNextValue(double v)
{
    const int samples = int(m_values.size());
    const int w = m_image.width(), h = m_image.height();
    ++m_newest;
    ++m_gridCount;
    // The ring starts over at index 0 when full; from then on m_wrapped says that the entries
    // above m_newest are older values and not blanks.
    if (m_newest >= samples) {
        m_newest = 0;
        m_wrapped = true;
    }
    // The upper bound is never below the lower one, as std::clamp demands. The clamped value is
    // what gets stored and enters mean, minimum and maximum.
    v = std::clamp(v, m_rangeMin, std::max(m_rangeMin, m_rangeMax));
    m_values[std::size_t(m_newest)] = v;
    m_times[std::size_t(m_newest)] = NowSeconds();

    // Scroll two pixels to the left, line by line.
    const int bpl = int(m_image.bytesPerLine());
    // Eight bytes are two pixels. Source and target overlap, so this needs memmove; the two
    // columns left over at the right are painted anew below.
    for (int y = 0; y < h; ++y) {
        uchar *line = m_image.scanLine(y);
        std::memmove(line, line + 8, std::size_t(bpl - 8));
    }
    const QRgb back = kBack.rgb(), grid = kGrid.rgb();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        line[w - 2] = line[w - 1] = back;
    }
    for (int y = h - 1; y >= 0; y -= 12) {
        auto *line = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        line[w - 2] = line[w - 1] = grid;
    }
    if ((m_gridCount + 1) % 6 == 0)
        for (int y = 0; y < h; ++y)
            reinterpret_cast<QRgb *>(m_image.scanLine(y))[w - 1] = grid;

    // The previous point was drawn at w - 5 and has just moved to w - 7, so the new segment joins
    // it there. Both ends use the same scale because SetNewMaxMin recomputes m_lastY.
    const int y = YOf(v);
    {
        QPainter p(&m_image);
        p.setPen(kCurve);
        p.drawLine(w - 7, h - m_lastY - 2, w - 5, h - y - 2);
    }
    m_lastY = y;

    m_sum += v;
    // At 1000 samples the sum is replaced by its average, which then counts as one sample; the sum
    // stays small, and newer values weigh more from there on.
    if (++m_sumCount >= 1000) {
        m_sum /= 1000;
        m_sumCount = 1;
    }
    // Extremes start from the first sample: a curve of positive values has a positive minimum.
    if (!m_seen || v < m_minSeen)
        m_minSeen = v;
    if (!m_seen || v > m_maxSeen)
        m_maxSeen = v;
    m_seen = true;
    return Percent(v);
}

void TBarGraph::SetNewMaxMin(double maximum, double minimum)
{
    m_rangeMin = minimum;
    m_rangeMax = maximum == 0 ? 1.0 : maximum;
    ClearGraph();
    if (m_newest < 0) {
        m_lastY = 0; // nothing stored yet: the curve starts at the bottom
        return;
    }
    const int w = m_image.width(), h = m_image.height();
    const int samples = int(m_values.size());
    m_lastY = YOf(m_values[std::size_t(m_newest)]);
    QPainter p(&m_image);
    p.setPen(kCurve);
    QPoint last(w - 5, h - m_lastY - 2);
    int x = w - 7;
    auto drawTo = [&](int i) {
        const QPoint next(x, h - YOf(m_values[std::size_t(i)]) - 2);
        p.drawLine(last, next);
        last = next;
        x -= 2;
    };
    // From the newest back to index 0, then, in a full ring, from the last index down to just
    // above m_newest. With five samples and m_newest 1 the order is 1, 0, 4, 3, 2. The walk stops
    // at the left edge.
    for (int i = m_newest - 1; i >= 0 && x >= 1; --i)
        drawTo(i);
    if (m_wrapped)
        for (int i = samples - 1; i > m_newest && x > 0; --i)
            drawTo(i);
}

void TBarGraph::DrawProgressGraphTo(QPainter &p, int height, int width) const
{
    const int w = m_image.width(), h = m_image.height();
    // The newest part: its right edge at w - 4, as wide as the target allows.
    const int shown = std::min(width, w - 3);
    // A low target loses rows at the top, a high one gets background above: the bottom edges stay
    // aligned. With an image 400 wide and a target of 200, columns 197 to 396 are copied.
    const int srcTop = std::max(0, h - height);
    const int rows = std::min(height, h);
    p.fillRect(QRect(0, 0, width, height), kBack);
    p.drawImage(QRect(width - shown, height - rows, shown, rows), m_image, QRect(w - 3 - shown, srcTop, shown, rows));
}

bool TBarGraph::GetPosValue(int visibleWidth, int x, QString &value, QString &time) const
{
    value.clear();
    time.clear();
    if (m_newest < 0)
        return false;
    const int w = m_image.width();
    const int samples = int(m_values.size());
    // The view shows the image with its column w - 3 just past its right edge.
    const int pos = x + w - 3 - visibleWidth;
    // The newest value sits at w - 5 and older ones two columns apart; the first at or left of the
    // pointer is taken. In an image 400 wide shown 200 wide, x 198 means column 395 and the newest
    // value, x 197 the one before. Left of the oldest value the result is false with both texts
    // empty.
    int at = w - 5;
    auto check = [&](int i) {
        if (at <= pos) {
            value = FloatToStrLoc(m_values[std::size_t(i)]);
            time = QDateTime::fromMSecsSinceEpoch(qint64(m_times[std::size_t(i)] * 1000)).toString(
                QStringLiteral("HH:mm:ss"));
            return true;
        }
        at -= 2;
        return false;
    };
    for (int i = m_newest; i >= 0; --i)
        if (check(i))
            return true;
    if (m_wrapped)
        for (int i = samples - 1; i > m_newest; --i)
            if (check(i))
                return true;
    return false;
}

QString GraphValueCaption(const QString &caption, double d, int unit, bool withCaptionForBytes)
{
    // Fractions show two digits, whole numbers none; a percentage shows one at most and no
    // grouping. An unknown unit gives an empty text.
    const QString count = Grouped(d, Fractional(d) ? 2 : 0);
    switch (unit) {
    case VNT_GVU_PERCENTAGE:
        return caption + QLatin1Char(' ') + Grouped(d, Fractional(d) ? 1 : 0, false) + QStringLiteral(" %");
    case VNT_GVU_COUNT:
        return caption + QLatin1Char(' ') + count;
    case VNT_GVU_BYTE: {
        const QString size = QString::fromStdString(FormatFileSize(d));
        return withCaptionForBytes ? caption + QLatin1Char(' ') + size : size;
    }
    case VNT_GVU_SECONDS:
        return caption + QLatin1Char(' ') + count + QStringLiteral(" s");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- common frame

bool TGraphFrameBase::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the event from travelling on to the frame's own mouseDoubleClickEvent,
    // which would call the handler a second time.
    if (event->type() == QEvent::MouseButtonDblClick) {
        DoDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TGraphFrameBase::mouseDoubleClickEvent(QMouseEvent *) { DoDblClick(); }

void TGraphFrameBase::DoDblClick()
{
    if (OnGraphDblClick)
        OnGraphDblClick(this);
}

void TGraphFrameBase::WatchChildren()
{
    // Reaches nested children too, but just those that exist by now, so the constructors call it
    // after creating their widgets.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
}

// ---------------------------------------------------------------- line frame

class TGraphCurveView : public QWidget {
public:
    explicit TGraphCurveView(TfraLineGraph *frame, QWidget *parent) : QWidget(parent), m_frame(frame)
    {
        setObjectName(QStringLiteral("imgGraph"));
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_frame->m_curve.DrawProgressGraphTo(p, height(), width());
    }
    void mouseMoveEvent(QMouseEvent *e) override { m_frame->HoverAt(int(e->position().x())); }
    void leaveEvent(QEvent *) override { m_frame->lblGraphTotal->clear(); }

private:
    TfraLineGraph *m_frame;
};

TfraLineGraph::TfraLineGraph(QWidget *owner, int valueUnit, double maximum, double minimum,
                             const QString &valueCaption, TVNT_GRAPH *graph)
    : TGraphFrameBase(owner), m_curve(TBarGraph::SampleCount, minimum, maximum, 57)
{
    Graph = graph;
    ValueCaption = valueCaption;
    ValueUnit = valueUnit;
    setFixedHeight(80);
    lblBar = NewLabel(this, "lblBar", kCurve);
    lblBar->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    lblBar->setGeometry(4, 40, 75, 16);
    QFont small = lblBar->font();
    small.setPixelSize(10);
    lblBar->setFont(small);
    imgGraph = new TGraphCurveView(this, this);
    lblGraphTotal = NewLabel(imgGraph, "lblGraphTotal", kReadout);
    lblGraphTotal->move(3, 4);
    // Lets the mouse reach the view below; otherwise the label would cover part of the curve and
    // interrupt the readout.
    lblGraphTotal->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblGraphTotal->setFont(small);
    auto info = [this, &small](QLabel *&caption, QLabel *&value, const char *name) {
        caption = NewLabel(this, (std::string(name) + "Caption").c_str(), kReadout);
        value = NewLabel(this, name, Qt::black);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setFont(small);
        value->setFont(small);
    };
    info(lblAktCaption, lblAkt, "lblAkt");
    info(lblMinCaption, lblMin, "lblMin");
    info(lblMaxCaption, lblMax, "lblMax");
    info(lblAvgCaption, lblAvg, "lblAvg");
    const TSettingsView s = PeakSettings();
    // PeakTicks 0 makes the next sample the new peak. With resetting off it starts at 1 and is not
    // counted on, so the peak just rises.
    PeakTicks = s.ResetPeak ? 0 : 1;
    m_peaksVisible = s.UsePeak;
    InitLanguage();
    lblBar->setText(GraphValueCaption(ValueCaption, 0, ValueUnit, false));
    WatchChildren();
    FrameResize();
}

void TfraLineGraph::InitLanguage()
{
    lblAktCaption->setText(Text(2500));
    lblMinCaption->setText(Text(2501));
    lblMaxCaption->setText(Text(2502));
    lblAvgCaption->setText(Text(2503));
    if (!Graph)
        return;
    auto loc = [](std::string &text, int id) {
        if (id > 0)
            if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
                text = lang->Entry(id);
    };
    // The translated texts are written back into the caller's TVNT_GRAPH. An id of 0 or a missing
    // language leaves the text as it was.
    loc(Graph->GraphCaption, Graph->GraphCaptionId);
    loc(Graph->Group, Graph->GroupId);
    loc(Graph->MaxCaption, Graph->MaxCaptionId);
    if (Graph->ValueCaptionId > 0) {
        loc(Graph->ValueCaption, Graph->ValueCaptionId);
        ValueCaption = QString::fromStdString(Graph->ValueCaption);
    }
}

void TfraLineGraph::SetValue(double v)
{
    // The range has to grow before the value is stored, since MoveToNextValue would clamp it to
    // the old maximum.
    if (Graph && Graph->Autoextend_max && v > m_curve.RangeMax())
        m_curve.SetNewMaxMin(v, m_curve.RangeMin());
    const int p = m_curve.MoveToNextValue(v);
    const double c = p / 100.0 * kLevelHeight;
    const TSettingsView s = PeakSettings();
    m_peaksVisible = s.UsePeak;
    if (s.UsePeak) {
        // A peak is replaced by a higher value or when its time is up. With ResetTicks 30 the
        // counter returns to 0 at the 30th sample and the 31st becomes the peak, however low; a
        // higher value in between does not restart the count. At 50 percent the line lies at 37 -
        // 14.5, rounded to 22.
        if (p > PeakLevel || PeakTicks == 0) {
            PeakLevel = p;
            m_peakTop = int(RoundEven(37 - PeakLevel / 100.0 * kLevelHeight));
        }
        if (s.ResetPeak && ++PeakTicks >= s.ResetTicks)
            PeakTicks = 0;
    }
    m_levelHeight = std::clamp(int(RoundEven(c)), 0, kLevelHeight);
    // A percentage graph shows its share of the range, the others the value itself. lblAkt shows
    // the value as passed, while minimum, maximum and average come from the clamped ones.
    lblBar->setText(GraphValueCaption(ValueCaption, ValueUnit == VNT_GVU_PERCENTAGE ? double(p) : v, ValueUnit, false));
    lblAkt->setText(Grouped(v));
    lblMin->setText(Grouped(m_curve.MinSeen()));
    lblMax->setText(Grouped(m_curve.MaxSeen()));
    lblAvg->setText(Grouped(m_curve.Mean()));
    UpdateReadout();
    update();
    imgGraph->update();
}

void TfraLineGraph::SetMaxValue(double m)
{
    if ((Graph && Graph->Autoextend_max) || m == m_curve.RangeMax())
        return;
    lblGraphTotal->clear();
    m_curve.SetNewMaxMin(m, m_curve.RangeMin());
    imgGraph->update();
}

void TfraLineGraph::SetError(const QString &text)
{
    if (text == m_error)
        return;
    m_error = text;
    UpdateReadout();
    update();
}

void TfraLineGraph::UpdateReadout()
{
    if (!m_error.isEmpty()) {
        QPalette pal = lblGraphTotal->palette();
        pal.setColor(QPalette::WindowText, kError);
        lblGraphTotal->setPalette(pal);
        lblGraphTotal->setText(m_error);
        lblGraphTotal->adjustSize();
        return;
    }
    QPalette pal = lblGraphTotal->palette();
    pal.setColor(QPalette::WindowText, kReadout);
    lblGraphTotal->setPalette(pal);
    // The curve moves under a resting mouse, so the readout is taken again from the pointer's
    // present position whenever a value arrives.
    const QPoint at = imgGraph->mapFromGlobal(QCursor::pos());
    if (imgGraph->rect().contains(at) && imgGraph->underMouse())
        HoverAt(at.x());
    else
        lblGraphTotal->clear();
}

void TfraLineGraph::HoverAt(int x)
{
    if (!m_error.isEmpty() || x >= imgGraph->width() - 2)
        return;
    QString value, time;
    m_curve.GetPosValue(imgGraph->width(), x, value, time);
    lblGraphTotal->setText(value.isEmpty() ? QString() : value + QLatin1Char('\n') + time);
    lblGraphTotal->adjustSize();
}

void TfraLineGraph::FrameResize()
{
    lblGraphTotal->clear();
    const int curveLeft = kLeftPanel + kSpacer;
    imgGraph->setGeometry(curveLeft + 1, 2, std::max(10, width() - curveLeft - 3), 57);
    const int y = height() - kInfoStrip + 1;
    QLabel *captions[] = {lblAktCaption, lblMinCaption, lblMaxCaption, lblAvgCaption};
    QLabel *values[] = {lblAkt, lblMin, lblMax, lblAvg};
    const int boxWidth = std::max(80, (width() - curveLeft) / 4);
    for (int i = 0; i < 4; ++i) {
        const int x = curveLeft + i * boxWidth;
        captions[i]->setGeometry(x + 4, y, boxWidth - 4 - 73, 17);
        values[i]->setGeometry(x + boxWidth - 73 - 4, y, 73, 17);
    }
    UpdateReadout();
    imgGraph->update();
}

void TfraLineGraph::resizeEvent(QResizeEvent *) { FrameResize(); }

void TfraLineGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The level picture: a dark well, filled from the bottom.
    p.fillRect(QRect(2, 2, 79, 57), QColor(0x30, 0x30, 0x30));
    p.fillRect(QRect(23, kLevelTop, 35, kLevelHeight), QColor(0x18, 0x18, 0x18));
    if (m_levelHeight > 0)
        p.fillRect(QRect(23, kLevelTop + kLevelHeight - m_levelHeight, 35, m_levelHeight), kCurve);
    if (m_peaksVisible) {
        p.setPen(kPeak);
        p.drawLine(23, m_peakTop, 23 + 16, m_peakTop);
        p.drawLine(41, m_peakTop, 41 + 16, m_peakTop);
    }
    const int curveLeft = kLeftPanel + kSpacer;
    p.setPen(m_error.isEmpty() ? QColor(0xB0, 0xB0, 0xB0) : kError);
    p.drawRect(QRect(curveLeft, 1, width() - curveLeft - 1, 59));
    p.fillRect(QRect(curveLeft, height() - kInfoStrip, width() - curveLeft, kInfoStrip - 1), QColor(0xEC, 0xEC, 0xEC));
}

// ---------------------------------------------------------------- bar frame

class TGraphBarView : public QWidget {
public:
    explicit TGraphBarView(TfraBarGraph *frame, QWidget *parent) : QWidget(parent), m_frame(frame)
    {
        setObjectName(QStringLiteral("pnlBar"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, m_frame->m_error.isEmpty() ? QColor(0x50, 0x50, 0x50) : kError);
        if (m_frame->m_filled > 0)
            p.fillRect(QRect(0, 0, m_frame->m_filled, r.height()), QColor(0x20, 0x90, 0xE0));
    }

private:
    TfraBarGraph *m_frame;
};

TfraBarGraph::TfraBarGraph(QWidget *parent, int valueUnit, double maximum, double minimum, const QString &maxCaption,
                           const QString &valueCaption, bool displayGraphCaption, const QString &graphCaption,
                           TVNT_GRAPH *graph)
    : TGraphFrameBase(parent)
{
    Graph = graph;
    setFixedHeight(18);
    pnlCaption = new QWidget(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    lblCaption = NewLabel(pnlCaption, "lblCaption", Qt::black);
    pnlBar = new TGraphBarView(this, this);
    lblValue = NewLabel(pnlBar, "lblValue", Qt::white);
    lblMax = NewLabel(pnlBar, "lblMax", Qt::white);
    lblMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MaxCaption = maxCaption;
    ValueCaption = valueCaption;
    GraphCaption = graphCaption;
    RangeMin = minimum;
    RangeMax = maximum == 0 ? 1.0 : maximum;
    ValueUnit = valueUnit;
    lblCaption->setText(graphCaption + QLatin1Char(':'));
    m_showCaption = displayGraphCaption;
    WatchChildren();
    // For a positive maximum this also sets the first value text and fill, through SetValue.
    // lblMax stays empty until SetMaxValue is called.
    FrameResize();
}

QString TfraBarGraph::GetValueCaption(const QString &caption, double d) const
{
    return GraphValueCaption(caption, d, ValueUnit, true);
}

void TfraBarGraph::SetMaxValue(double m)
{
    // The label shows the maximum as given, even 0, while the range uses 1 instead. The shown
    // value is then rescaled.
    lblMax->setText(GetValueCaption(MaxCaption, m));
    RangeMax = m == 0 ? 1.0 : m;
    SetValue(ShownValue);
}

void TfraBarGraph::SetValue(double v)
{
    if (v > RangeMax)
        v = RangeMax;
    if (m_error.isEmpty())
        lblValue->setText(GetValueCaption(ValueCaption, v));
    const double range = RangeMax - RangeMin;
    const int full = pnlBar->width();
    // With a range of 0 to 200, a value of 50 and 400 pixels the fill is 100 wide; values below
    // the minimum give 0. ShownValue keeps the capped value, so raising the maximum later does not
    // bring back what was cut.
    m_filled = range <= 0 ? 0 : std::clamp(int(RoundEven((v - RangeMin) / range * full)), 0, full);
    ShownValue = v;
    pnlBar->update();
}

void TfraBarGraph::SetGraphCaption(const QString &text)
{
    if (text == GraphCaption)
        return;
    GraphCaption = text;
    lblCaption->setText(text + QLatin1Char(':'));
}

// Both captions show once the labels are next written; nothing is redrawn here.
void TfraBarGraph::SetValueCaption(const QString &text) { ValueCaption = text; }
void TfraBarGraph::SetMaxCaption(const QString &text) { MaxCaption = text; }

bool TfraBarGraph::GetDisplayGraphCaption() const { return m_showCaption; }

void TfraBarGraph::SetDisplayGraphCaption(bool on)
{
    if (on == m_showCaption)
        return;
    m_showCaption = on;
    FrameResize();
}

void TfraBarGraph::SetError(const QString &text)
{
    if (text == m_error)
        return;
    m_error = text;
    // SetValue keeps ShownValue current during an error, so clearing the error shows the latest
    // value.
    if (!m_error.isEmpty())
        lblValue->setText(m_error);
    else
        lblValue->setText(GetValueCaption(ValueCaption, ShownValue));
    pnlBar->update();
}

void TfraBarGraph::FrameResize()
{
    const int cw = m_showCaption ? 94 : 0;
    pnlCaption->setGeometry(0, 0, cw, height());
    lblCaption->setGeometry(2, 0, std::max(0, cw - 2), height());
    pnlBar->setGeometry(cw, 0, std::max(0, width() - cw), height());
    lblValue->setGeometry(4, 0, std::max(0, pnlBar->width() / 2), height());
    lblMax->setGeometry(pnlBar->width() / 2, 0, std::max(0, pnlBar->width() / 2 - 4), height());
    // The fill is a pixel count for the old width and must be worked out again once pnlBar has its
    // new size.
    if (RangeMax > 0)
        SetValue(ShownValue);
}

void TfraBarGraph::resizeEvent(QResizeEvent *) { FrameResize(); }

} // namespace vnt
