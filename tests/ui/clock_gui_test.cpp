// Clock panels: hand positions and shapes, what each tick repaints, the
// digital cells, the busy indicator's turn, and the hints.
#include "ui/ThreadClock.h"
#include "ui/VNTFormatSettings.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::clockface;

namespace {

TEST(ClockFace, HandPositions)
{
    // The hour hand uses the 60 positions of the minutes: five per hour plus one for every full
    // twelve minutes. 9:36 gives 45 + 3 = 48, 12:59 gives 0 + 4 = 4, and 0:11 is still 0.
    // cmBavarien runs backwards as 59 minus the position, so 15 becomes 44 and 0 becomes 59.
    struct { int h, m, s; TClockMode mode; std::array<int, 3> want; } cases[] = {
        {3, 0, 0, cmAnalog, {15, 0, 0}},
        {15, 0, 0, cmAnalog, {15, 0, 0}},
        {3, 0, 0, cmBavarien, {44, 59, 59}},
        {12, 59, 30, cmAnalog, {4, 59, 30}},
        {9, 36, 7, cmAnalog, {48, 36, 7}},
        {0, 11, 0, cmAnalog, {0, 11, 0}},
    };
    for (const auto &c : cases) EXPECT_EQ(HandPositions(c.h, c.m, c.s, c.mode), c.want) << c.h << ":" << c.m;
}

TEST(ClockFace, PointsAndHandShapes)
{
    // Points lie on a circle of radius 8000 in whole numbers, with y growing downwards. Position 5
    // is 30 degrees past the top: x = 8000 * 0.5 = 4000, y = -8000 * 0.866 = -6928.
    EXPECT_EQ(FacePoint(0), QPoint(0, -7999));
    EXPECT_EQ(FacePoint(15), QPoint(8000, 0));
    EXPECT_EQ(FacePoint(30), QPoint(0, 7999));
    EXPECT_EQ(FacePoint(45), QPoint(-7999, 0));
    EXPECT_EQ(FacePoint(5), QPoint(4000, -6928));
    // At three o'clock the hour hand points right: tip at 60 %, tail at 15 %, base at +-7 %.
    const auto hour = HandPolygon(15, QPointF(100, 100), 50, true);
    // The corners run base, tip, base, tail. With a radius of 50 around 100 the tip is at 100 +
    // 30, the tail at 100 - 7.5 and the base corners at 100 +- 3.5.
    EXPECT_NEAR(hour[1].x(), 130, 0.01);
    EXPECT_NEAR(hour[1].y(), 100, 0.01);
    EXPECT_NEAR(hour[3].x(), 92.5, 0.01);
    EXPECT_NEAR(hour[0].y(), 103.5, 0.01);
    EXPECT_NEAR(hour[2].y(), 96.5, 0.01);
    // The minute hand is longer: the tip at 80 % of 50 puts y at 100 - 40 = 60, and the tail at 20
    // % puts it at 110.
    const auto minute = HandPolygon(0, QPointF(100, 100), 50, false);
    EXPECT_NEAR(minute[1].y(), 60.0, 0.01);
    EXPECT_NEAR(minute[3].y(), 110.0, 0.01);
    // Position 30 points straight down, with the tip at 80 % of 100. The tolerance leaves room for
    // the 7999 of 8000 in the face point, which gives 79.99.
    const QPointF tip = LineTip(30, QPointF(0, 0), 100);
    EXPECT_NEAR(tip.y(), 80, 0.02);
    // The green part turns from 0x40 into 255 - 0x40 = 0xBF, while the parts that are 0 stay 0.
    EXPECT_EQ(LightTone(QColor(0x00, 0x40, 0x00)), QColor(0, 0xBF, 0));
}

struct ClockTest : ::testing::Test {
    TThreadClock clock;
    QDateTime now{QDate(2024, 3, 14), QTime(14, 59, 58)};
    void SetUp() override
    {
        SetFormatSettings(TVNTFormatSettings::German());
        // The clock asks this hook for the time, so the tests decide what it shows by changing
        // now.
        clock.Now = [this] { return now; };
        clock.resize(200, 100);
        clock.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&clock));
    }
    void TearDown() override { ResetFormatSettings(); }
    // Sets the time and ticks at once, so that each count or cell list read afterwards belongs to
    // a known step.
    void at(const QTime &t)
    {
        now.setTime(t);
        clock.Tick();
    }
};

TEST_F(ClockTest, AnalogRedrawsFullyOnlyWhenTheHourChanges)
{
    clock.SetClockMode(cmAnalog);
    clock.SetActive(true);
    // Counts are compared with a value taken just before, since showing and setting up the clock
    // may already have drawn it.
    const int full = clock.FullRepaints();
    at(QTime(14, 59, 59));
    EXPECT_EQ(clock.FullRepaints(), full);
    at(QTime(15, 0, 0));
    EXPECT_EQ(clock.FullRepaints(), full + 1);
    const int partial = clock.PartialRepaints();
    for (int s = 1; s < 5; ++s) at(QTime(15, 0, s));
    EXPECT_EQ(clock.FullRepaints(), full + 1); // the afternoon is no reason
    EXPECT_EQ(clock.PartialRepaints(), partial + 4);
    // Without seconds only minute changes repaint.
    clock.SetShowSeconds(false);
    // This tick settles the clock after the switch; only then is the count taken that the next
    // second must leave alone.
    at(QTime(15, 0, 6));
    const int p2 = clock.PartialRepaints();
    at(QTime(15, 0, 7));
    EXPECT_EQ(clock.PartialRepaints(), p2);
    at(QTime(15, 1, 0));
    EXPECT_EQ(clock.PartialRepaints(), p2 + 1);
    // Uncovered: the next tick draws everything.
    clock.SetShowSeconds(true);
    at(QTime(15, 1, 1));
    clock.hide();
    clock.show();
    // Taken after the show, so that the extra full drawing can only come from the next tick. The
    // tick after that is partial again.
    const int f3 = clock.FullRepaints();
    at(QTime(15, 1, 2));
    EXPECT_EQ(clock.FullRepaints(), f3 + 1);
    const int p3 = clock.PartialRepaints();
    at(QTime(15, 1, 3));
    EXPECT_EQ(clock.FullRepaints(), f3 + 1);
    EXPECT_EQ(clock.PartialRepaints(), p3 + 1);
}

TEST_F(ClockTest, DigitalRedrawsOnlyChangedCells)
{
    clock.SetLeadingZero(false);
    clock.SetActive(true);
    EXPECT_EQ(clock.TimeText(QTime(9, 5, 9)), "9:05:09");
    at(QTime(9, 5, 9));
    at(QTime(9, 5, 10));
    // Cells are the character positions of "9:05:10": hour 0, colons 1 and 4, minutes 2 and 3,
    // seconds 5 and 6.
    EXPECT_EQ(clock.LastCells(), (std::vector<int>{5, 6}));
    at(QTime(9, 6, 0));
    // A changed pair is redrawn as a whole: from 05:10 to 06:00 the first minute digit and the
    // last second digit stay 0, yet both are listed.
    EXPECT_EQ(clock.LastCells(), (std::vector<int>{2, 3, 5, 6}));
    const int full = clock.FullRepaints();
    // The new hour also lengthens the text from seven to eight characters, which moves every cell
    // behind it; hence a full drawing.
    at(QTime(10, 0, 0));
    EXPECT_EQ(clock.FullRepaints(), full + 1);
    clock.SetTwelveHour(true);
    // Hour 0 reads as 12 and hour 13 as 1, without a leading zero because that was turned off
    // above.
    EXPECT_EQ(clock.TimeText(QTime(0, 7, 0)), "12:07:00");
    EXPECT_EQ(clock.TimeText(QTime(13, 7, 0)), "1:07:00");
    EXPECT_EQ(clock.toolTip(), "14.03.2024");

    clock.SetShowStyle(ssDate);
    at(QTime(10, 0, 1));
    now = now.addDays(1);
    clock.Tick();
    // From 14.03. to 15.03. a single digit differs, but the date is redrawn as one block of ten
    // characters.
    EXPECT_EQ(clock.LastCells().size(), 10u);
    now = QDateTime(QDate(2024, 4, 1), QTime(10, 0, 1));
    clock.Tick();
    EXPECT_EQ(clock.LastCells().size(), 10u); // the day changed too
}

TEST_F(ClockTest, StyleOfAnAnalogClockStaysAndTheHintShowsTheDate)
{
    clock.SetClockMode(cmAnalog);
    clock.SetShowStyle(ssDateTime);
    // An analog face takes no date style: the request is dropped, and the date is found in the
    // hint.
    EXPECT_EQ(clock.ShowStyle(), ssTime);
    EXPECT_TRUE(clock.toolTip().endsWith("14.03.2024")) << clock.toolTip().toStdString();
}

TEST_F(ClockTest, DateAndTimeStyleKeepsItsSecondsMoving)
{
    clock.SetShowSeconds(false);
    clock.SetShowStyle(ssDateTime);
    now.setTime(QTime(10, 0, 1));
    clock.SetActive(true);
    // Seconds were turned off, but this style shows and moves them all the same.
    EXPECT_EQ(clock.DigitalLines(now), (std::vector<QString>{"14.03.2024", "10:00:01"}));
    at(QTime(10, 0, 2));
    // The second line's cells follow the ten date cells: hh : mm : ss.
    EXPECT_EQ(clock.LastCells(), (std::vector<int>{16, 17}));
    at(QTime(10, 1, 0));
    EXPECT_EQ(clock.LastCells(), (std::vector<int>{13, 14, 16, 17}));
    // With the date already on the face, the hint gives the weekday instead.
    EXPECT_EQ(clock.toolTip(), QLocale().dayName(4)); // a Thursday

    // In this style the hour keeps two digits in twelve-hour form, 14 becoming "02". The half of
    // the day comes separately, with its leading blank; midnight is 12 am and noon 12 pm.
    struct { bool twelve; QTime t; const char *line; QString period; } cases[] = {
        {false, QTime(14, 5, 9), "14:05:09", ""},
        {true, QTime(14, 5, 9), "02:05:09", " " + QLocale().pmText()},
        {true, QTime(0, 7, 0), "12:07:00", " " + QLocale().amText()},
        {true, QTime(12, 0, 0), "12:00:00", " " + QLocale().pmText()},
    };
    for (const auto &c : cases) {
        clock.SetTwelveHour(c.twelve);
        const QDateTime t(now.date(), c.t);
        EXPECT_EQ(clock.DigitalLines(t).back(), c.line);
        EXPECT_EQ(clock.DayPeriod(c.t), c.period) << c.line;
    }
    // Twelve-hour form is still on from the last case, so the empty result comes from the style,
    // which shows no time.
    clock.SetShowStyle(ssDate);
    EXPECT_EQ(clock.DayPeriod(QTime(14, 0)), "");
}

TEST_F(ClockTest, AnalogModesShowWeekdayAndDateAsHint)
{
    for (TClockMode mode : {cmAnalog, cmDigital, cmBavarien}) {
        // A marker text: if it is still there afterwards, the change of mode left the hint alone,
        // as the digital mode must.
        clock.setToolTip("old");
        clock.SetClockMode(mode);
        const QString want = mode == cmDigital ? "old" : QLocale().dayName(4) + ", 14.03.2024";
        EXPECT_EQ(clock.toolTip(), want) << mode;
    }
    TThreadAnim anim;
    anim.setToolTip("old");
    anim.SetClockMode(cmDigital);
    EXPECT_EQ(anim.toolTip(), "old");
    anim.SetClockMode(cmAnalog);
    EXPECT_TRUE(anim.toolTip().startsWith(QLocale().dayName(QDate::currentDate().dayOfWeek()) + ", "))
        << anim.toolTip().toStdString();
}

TEST(ClockAnim, OneTurnEveryThirtySeconds)
{
    TThreadAnim anim;
    anim.resize(60, 60);
    EXPECT_EQ(anim.ClockMode(), cmAnalog);
    anim.SetActive(true);
    EXPECT_EQ(anim.Counter(), 0);
    // The counter has 60 positions, so 60 ticks bring it back to 0 and the 61st to 1. At 500 ms
    // each, a turn takes 30 seconds.
    for (int i = 0; i < 60; ++i) anim.Tick(); // 60 ticks of 500 ms
    EXPECT_EQ(anim.Counter(), 0);
    anim.Tick();
    EXPECT_EQ(anim.Counter(), 1);
    // Its own ticks move it while active, and nothing moves it after the stop.
    QTRY_VERIFY_WITH_TIMEOUT(anim.Counter() >= 3, 5000);
    anim.SetActive(false);
    const int stopped = anim.Counter();
    // Longer than two ticks of 500 ms, so a timer still running would show in the counter.
    QTest::qWait(1200);
    EXPECT_EQ(anim.Counter(), stopped);
}

} // namespace
