#pragma once
// The frames of the health window: a line frame with a scrolling curve of the
// last samples, a level bar with peak markers and four figures, and a bar frame
// with one horizontal bar. The curve is painted by our own code into an
// off-screen image that keeps the last 1600 samples with their times.
#include "core/settings/VNTGraphDefs.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace vnt {

// The curve: an image two pixels per sample wider than the ring of samples.
class TBarGraph {
public:
    static constexpr int SampleCount = 1600;

    TBarGraph(int samples, double minimum, double maximum, int height);

    void ClearGraph();
    // Adds a sample and scrolls; returns its level in percent of the range.
    int MoveToNextValue(double v);
    // A new range; the whole curve is drawn again from the stored samples.
    void SetNewMaxMin(double maximum, double minimum);
    // Paints the newest part of the curve into a rectangle of the given size.
    void DrawProgressGraphTo(QPainter &p, int height, int width) const;
    // Value and time texts of the sample drawn at x of a view `visibleWidth` wide.
    bool GetPosValue(int visibleWidth, int x, QString &value, QString &time) const;

    const QImage &Image() const { return m_image; }
    double RangeMin() const { return m_rangeMin; }
    double RangeMax() const { return m_rangeMax; }
    int Newest() const { return m_newest; }
    bool Wrapped() const { return m_wrapped; }
    int LastY() const { return m_lastY; }
    double MinSeen() const { return m_minSeen; }
    double MaxSeen() const { return m_maxSeen; }
    double Mean() const { return m_sumCount > 0 ? m_sum / m_sumCount : 0; }
    double Value(int index) const { return m_values[std::size_t(index)]; }

private:
    int YOf(double v) const;
    int Percent(double v) const;

    QImage m_image;
    std::vector<double> m_values;
    std::vector<double> m_times; // seconds since the epoch
    int m_newest = -1;
    bool m_wrapped = false;
    double m_rangeMin = 0;
    double m_rangeMax = 1;
    int m_lastY = 0;
    int m_gridCount = -1;
    double m_sum = 0;
    int m_sumCount = 0;
    double m_minSeen = 0;
    double m_maxSeen = 0;
    bool m_seen = false;
};

// Text of a number in one of the value units, with the caption in front
// (`withCaptionForBytes`: the bar frame's byte form keeps it).
QString GraphValueCaption(const QString &caption, double d, int unit, bool withCaptionForBytes);

class TGraphFrameBase : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    TVNT_GRAPH *Graph = nullptr;
    // A double-click on the frame or any of its parts.
    std::function<void(TGraphFrameBase *)> OnGraphDblClick;
    // The graph's sampler reports an error: shown over the frame until cleared.
    virtual void SetError(const QString &text) = 0;
    virtual bool HasError() const = 0;
    virtual void FrameResize() = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void DoDblClick();
    // Double-clicks on child widgets reach the frame.
    void WatchChildren();
};

class TGraphCurveView;

class TfraLineGraph : public TGraphFrameBase {
    Q_OBJECT
public:
    TfraLineGraph(QWidget *owner, int valueUnit, double maximum, double minimum, const QString &valueCaption,
                  TVNT_GRAPH *graph);

    void SetValue(double v);
    void SetMaxValue(double m);
    void SetValueCaption(const QString &text) { ValueCaption = text; }
    void SetValueUnit(int unit) { ValueUnit = unit; }
    void InitLanguage();
    void FrameResize() override;
    void SetError(const QString &text) override;
    bool HasError() const override { return !m_error.isEmpty(); }

    TBarGraph &Curve() { return m_curve; }
    int PeakLevel = 0;
    int PeakTicks = 0;
    QString ValueCaption;
    int ValueUnit = VNT_GVU_PERCENTAGE;
    // The level shown, 0 to 29 px, and the peak markers' top.
    int LevelHeight() const { return m_levelHeight; }
    int PeakTop() const { return m_peakTop; }
    bool PeaksVisible() const { return m_peaksVisible; }

    QLabel *lblBar = nullptr;
    QLabel *lblGraphTotal = nullptr;
    QLabel *lblAkt = nullptr, *lblMin = nullptr, *lblMax = nullptr, *lblAvg = nullptr;
    QLabel *lblAktCaption = nullptr, *lblMinCaption = nullptr, *lblMaxCaption = nullptr, *lblAvgCaption = nullptr;
    TGraphCurveView *imgGraph = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TGraphCurveView;
    void HoverAt(int x);
    void UpdateReadout();

    TBarGraph m_curve;
    int m_levelHeight = 0;
    int m_peakTop = 37;
    bool m_peaksVisible = true;
    QString m_error;
};

class TfraBarGraph : public TGraphFrameBase {
    Q_OBJECT
public:
    TfraBarGraph(QWidget *parent, int valueUnit, double maximum, double minimum, const QString &maxCaption,
                 const QString &valueCaption, bool displayGraphCaption, const QString &graphCaption,
                 TVNT_GRAPH *graph);

    void SetValue(double v);
    void SetMaxValue(double m);
    void SetGraphCaption(const QString &text);
    void SetValueCaption(const QString &text);
    void SetMaxCaption(const QString &text);
    void SetDisplayGraphCaption(bool on);
    bool GetDisplayGraphCaption() const;
    QString GetValueCaption(const QString &caption, double d) const;
    void FrameResize() override;
    void SetError(const QString &text) override;
    bool HasError() const override { return !m_error.isEmpty(); }

    double RangeMin = 0, RangeMax = 1, ShownValue = 0;
    int ValueUnit = VNT_GVU_PERCENTAGE;
    QString ValueCaption, MaxCaption, GraphCaption;
    // Width of the filled part of the bar in pixels.
    int FilledWidth() const { return m_filled; }

    QWidget *pnlCaption = nullptr;
    QLabel *lblCaption = nullptr;
    QWidget *pnlBar = nullptr;
    QLabel *lblValue = nullptr;
    QLabel *lblMax = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TGraphBarView;
    int m_filled = 0;
    bool m_showCaption = true;
    QString m_error;
};

} // namespace vnt
