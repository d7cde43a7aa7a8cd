// The health window's frames: the curve image scrolls two pixels a sample and
// draws known values at known heights, the figures start from the first sample,
// the ring keeps the last 1600 samples, the captions follow the value unit and
// the bar is as wide as its share of the range; the graph settings window opens
// over the window it was opened from.
#include "tools/VNTGraphFrames.h"
#include "tools/VNTGraphSettings.h"
#include "ui/VNTFormatSettings.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

const QRgb kCurveColour = qRgb(0x00, 0xA0, 0xFF);

// The rows of column x of the curve image that carry the curve's colour.
std::vector<int> CurveRows(const QImage &img, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < img.height(); ++y)
        if ((img.pixel(x, y) & 0xFFFFFF) == (kCurveColour & 0xFFFFFF))
            rows.push_back(y);
    return rows;
}

TEST(GraphCurve, KnownValuesDrawAtKnownHeightsAndScroll)
{
    TBarGraph g(TBarGraph::SampleCount, 0, 100, 57);
    const int w = g.Image().width(), h = g.Image().height();
    ASSERT_EQ(w, 1602);
    // (value, height in pixels of the newest point, percent returned)
    const struct {
        double value;
        int y;
        int percent;
    } cases[] = {{0, 0, 0}, {100, 54, 100}, {50, 27, 50}, {250, 54, 100}, {-5, 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(g.MoveToNextValue(c.value), c.percent) << c.value;
        EXPECT_EQ(g.LastY(), c.y) << c.value;
        // The newest point sits at x = w - 5, at height y above the bottom margin.
        const std::vector<int> rows = CurveRows(g.Image(), w - 5);
        ASSERT_FALSE(rows.empty()) << c.value;
        EXPECT_TRUE(std::find(rows.begin(), rows.end(), h - c.y - 2) != rows.end()) << c.value;
    }
    // A scroll moves the image two pixels left: the column that was newest is now at w - 7.
    const std::vector<int> before = CurveRows(g.Image(), w - 5);
    g.MoveToNextValue(-5);
    EXPECT_EQ(CurveRows(g.Image(), w - 7), before);
    // Clipped values are stored clipped: the extremes see the range, not the input.
    EXPECT_DOUBLE_EQ(g.MaxSeen(), 100);
    EXPECT_DOUBLE_EQ(g.MinSeen(), 0);
}

TEST(GraphCurve, ExtremesStartFromTheFirstSampleAndTheRingKeepsTheLast1600)
{
    TBarGraph g(TBarGraph::SampleCount, 0, 10000, 57);
    g.MoveToNextValue(40);
    g.MoveToNextValue(70);
    g.MoveToNextValue(55);
    EXPECT_DOUBLE_EQ(g.MinSeen(), 40); // not 0: no sample was 0
    EXPECT_DOUBLE_EQ(g.MaxSeen(), 70);
    EXPECT_DOUBLE_EQ(g.Mean(), 55);
    for (int i = 3; i < TBarGraph::SampleCount + 5; ++i)
        g.MoveToNextValue(i);
    EXPECT_TRUE(g.Wrapped());
    EXPECT_EQ(g.Newest(), 4);
    EXPECT_DOUBLE_EQ(g.Value(g.Newest()), TBarGraph::SampleCount + 4);
    // The hover readout: the newest sample at the right edge, nothing left of the oldest.
    QString value, time;
    EXPECT_TRUE(g.GetPosValue(400, 400 - 2, value, time));
    EXPECT_EQ(value, FloatToStrLoc(double(TBarGraph::SampleCount + 4))); // a plain float text, no groups
    EXPECT_FALSE(time.isEmpty());
    TBarGraph fresh(TBarGraph::SampleCount, 0, 100, 57);
    fresh.MoveToNextValue(5);
    EXPECT_FALSE(fresh.GetPosValue(400, 10, value, time));
    EXPECT_TRUE(value.isEmpty());
}

TEST(GraphCurve, NewRangeRedrawsTheStoredSamples)
{
    TBarGraph g(TBarGraph::SampleCount, 0, 100, 57);
    for (double v : {10.0, 20.0, 30.0})
        g.MoveToNextValue(v);
    g.SetNewMaxMin(60, 0);
    EXPECT_EQ(g.LastY(), 27); // 30 of 60 is half of 54 pixels
    const int w = g.Image().width(), h = g.Image().height();
    EXPECT_FALSE(CurveRows(g.Image(), w - 9).empty());
    const std::vector<int> rows = CurveRows(g.Image(), w - 5);
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), h - 27 - 2) != rows.end());
    // A maximum of 0 draws as 1.
    g.SetNewMaxMin(0, 0);
    EXPECT_DOUBLE_EQ(g.RangeMax(), 1.0);
}

TEST(GraphFrames, CaptionsFollowTheValueUnit)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetFormatSettings(TVNTFormatSettings::German());
    const struct {
        int unit;
        double value;
        bool bar;
        const char *text;
    } cases[] = {
        {VNT_GVU_PERCENTAGE, 42, false, "Locks 42 %"},
        {VNT_GVU_PERCENTAGE, 42.26, false, "Locks 42,3 %"},
        {VNT_GVU_COUNT, 1234567, false, "Locks 1.234.567"},
        {VNT_GVU_COUNT, 2.5, false, "Locks 2,50"},
        {VNT_GVU_SECONDS, 3, false, "Locks 3 s"},
        {VNT_GVU_BYTE, 12595, false, "12,3 kB"},
        {VNT_GVU_BYTE, 12595, true, "Locks 12,3 kB"},
        {99, 1, false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GraphValueCaption(QStringLiteral("Locks"), c.value, c.unit, c.bar).toStdString(), c.text)
            << c.unit << " " << c.value;
    QLocale::setDefault(QLocale::system());
    ResetFormatSettings();
}

TEST(GraphFrames, LineFrameShowsLevelFiguresAndAnError)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetFormatSettings(TVNTFormatSettings::German());
    TVNT_GRAPH graph;
    graph.Max = 200;
    TfraLineGraph f(nullptr, VNT_GVU_COUNT, 200, 0, QStringLiteral("Verb."), &graph);
    f.resize(600, 80);
    f.show();
    f.SetValue(50);
    f.SetValue(150);
    EXPECT_EQ(f.lblAkt->text(), QStringLiteral("150"));
    EXPECT_EQ(f.lblMin->text(), QStringLiteral("50"));
    EXPECT_EQ(f.lblMax->text(), QStringLiteral("150"));
    EXPECT_EQ(f.lblAvg->text(), QStringLiteral("100"));
    EXPECT_EQ(f.lblBar->text(), QStringLiteral("Verb. 150"));
    EXPECT_EQ(f.LevelHeight(), 22); // 75 % of 29 pixels
    EXPECT_EQ(f.PeakTop(), 37 - 22);
    // Auto-extend raises the maximum to a larger value; without it the value is clipped.
    graph.Autoextend_max = true;
    f.SetValue(400);
    EXPECT_DOUBLE_EQ(f.Curve().RangeMax(), 400);
    f.SetMaxValue(100); // ignored while auto-extend is on
    EXPECT_DOUBLE_EQ(f.Curve().RangeMax(), 400);
    f.SetError(QStringLiteral("Lost connection"));
    EXPECT_TRUE(f.HasError());
    EXPECT_EQ(f.lblGraphTotal->text(), QStringLiteral("Lost connection"));
    f.SetError(QString());
    EXPECT_FALSE(f.HasError());
    EXPECT_TRUE(f.lblGraphTotal->text().isEmpty());
    QLocale::setDefault(QLocale::system());
    ResetFormatSettings();
}

TEST(GraphFrames, CountersReadInTheProgramsNumberFormat)
{
    // The number format comes from the program's one place, not from Qt's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetFormatSettings(TVNTFormatSettings::German());
    TVNT_GRAPH graph;
    graph.Max = 2000000;
    TfraLineGraph f(nullptr, VNT_GVU_COUNT, 2000000, 0, QStringLiteral("Abfragen"), &graph);
    f.resize(600, 80);
    f.show();
    f.SetValue(21051);
    f.SetValue(1234567);
    EXPECT_EQ(f.lblAkt->text(), QStringLiteral("1.234.567"));
    EXPECT_EQ(f.lblMin->text(), QStringLiteral("21.051"));
    EXPECT_EQ(f.lblMax->text(), QStringLiteral("1.234.567"));
    EXPECT_EQ(f.lblAvg->text(), QStringLiteral("627.809"));
    EXPECT_EQ(f.lblBar->text(), QStringLiteral("Abfragen 1.234.567"));
    const struct {
        int unit;
        double value;
        const char *text;
    } cases[] = {
        {VNT_GVU_COUNT, 21051.5, "Locks 21.051,50"},
        {VNT_GVU_SECONDS, 1500, "Locks 1.500 s"},
        {VNT_GVU_PERCENTAGE, 99.25, "Locks 99,3 %"},
        {VNT_GVU_COUNT, -4200, "Locks -4.200"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GraphValueCaption(QStringLiteral("Locks"), c.value, c.unit, false).toStdString(), c.text);
    ResetFormatSettings();
    QLocale::setDefault(QLocale::system());
}

TEST(GraphFrames, BarIsAsWideAsItsShareOfTheRange)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetFormatSettings(TVNTFormatSettings::German());
    TVNT_GRAPH graph;
    TfraBarGraph f(nullptr, VNT_GVU_BYTE, 100, 0, QStringLiteral("Gesamt"), QStringLiteral("Benutzt"), true,
                   QStringLiteral("db1"), &graph);
    f.resize(94 + 200, 18);
    f.show();
    EXPECT_EQ(f.lblCaption->text(), QStringLiteral("db1:"));
    EXPECT_TRUE(f.GetDisplayGraphCaption());
    f.SetMaxValue(2147483648.0);
    f.SetValue(921600);
    EXPECT_EQ(f.lblMax->text(), QStringLiteral("Gesamt 2 GB"));
    EXPECT_EQ(f.lblValue->text(), QStringLiteral("Benutzt 0,9 MB"));
    f.SetValue(1073741824.0);
    EXPECT_EQ(f.FilledWidth(), 100);
    f.SetValue(1e12); // above the maximum: a full bar
    EXPECT_EQ(f.FilledWidth(), 200);
    f.SetValue(-1); // below the minimum: an empty bar
    EXPECT_EQ(f.FilledWidth(), 0);
    // A maximum of 0 scales as 1 and still shows 0.
    f.SetMaxValue(0);
    EXPECT_EQ(f.lblMax->text(), QStringLiteral("Gesamt 0 B"));
    EXPECT_DOUBLE_EQ(f.RangeMax, 1.0);
    f.SetDisplayGraphCaption(false);
    EXPECT_FALSE(f.GetDisplayGraphCaption());
    QLocale::setDefault(QLocale::system());
    ResetFormatSettings();
}

TEST(GraphSettingsWindow, OpensOverItsOwnerAtItsOwnSize)
{
    QTemporaryDir dir;
    TVLLangBehaviour::SetDefaultIniFile(dir.filePath(QStringLiteral("vantrel.ini")));
    QWidget owner;
    owner.move(30, 40);
    owner.resize(760, 740);
    owner.show();
    TfrmGraphSettings *dlg = TfrmGraphSettings::Create(&owner);
    dlg->show();
    QTest::qWait(10);
    EXPECT_GE(dlg->width(), 727);
    EXPECT_GE(dlg->height(), 660);
    const QPoint off = dlg->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_TRUE(owner.frameGeometry().contains(dlg->frameGeometry().topLeft())) << dlg->x() << "," << dlg->y();
    EXPECT_TRUE(std::abs(off.x()) < owner.width() / 4 && std::abs(off.y()) < owner.height() / 4)
        << dlg->x() << "," << dlg->y();
    delete dlg;
    TVLLangBehaviour::SetDefaultIniFile(QString());
}

} // namespace
