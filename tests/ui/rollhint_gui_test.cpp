// The roll-up notice's life and the status hint's timers.
#include "ui/VLRoll.h"
#include "ui_fixture.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace vnt;

namespace {

using RollTest = vnt::test::UiFixture;

// A notice nobody clicks rolls up, stays a while and frees itself. The QPointer turns null when
// that happens, so the waits test it before they touch the form.
TEST_F(RollTest, UntouchedNoticeRollsUpStaysAndRollsAwayFreed)
{
    QPointer<TfrmVLRoll> n = vntCreateForm<TfrmVLRoll>(nullptr);
    n->SetInfo("Eine neue Version ist verfügbar");
    n->timInfo->setInterval(100);
    n->move(300, 600);
    n->show();
    QTRY_VERIFY_WITH_TIMEOUT(n && n->btnOk->isVisible(), 5000);
    EXPECT_EQ(n->height(), 128);
    EXPECT_EQ(n->RollSteps, 129);
    // 129 steps of one pixel take the top from 600 to 471, one step more than the height of 128.
    EXPECT_EQ(n->y(), 600 - 129);
    EXPECT_EQ(n->btnOk->geometry().bottom(), 128 - 4 - 1);
    EXPECT_EQ(n->lblInfo->text(), "Eine neue Version ist verfügbar");
    EXPECT_EQ(n->windowTitle(), "Information");
    QTRY_VERIFY_WITH_TIMEOUT(n.isNull(), 5000);
}

TEST_F(RollTest, OkRollsDownAtOnce)
{
    QPointer<TfrmVLRoll> n = vntCreateForm<TfrmVLRoll>(nullptr);
    n->show();
    QTRY_VERIFY_WITH_TIMEOUT(n && n->btnOk->isVisible(), 5000);
    const int top = n->y();
    n->btnOk->click();
    // The click may already have freed the notice; if it still lives, the whole way down is done
    // by the time click() returns.
    if (n) {
        EXPECT_EQ(n->RollSteps, 129);
        EXPECT_EQ(n->y(), top + 129);
    }
    QTRY_VERIFY_WITH_TIMEOUT(n.isNull(), 5000);
}

TEST_F(RollTest, HintShowsAfterThePauseAndHides)
{
    TCustHint hint;
    hint.ShowTimer()->setInterval(20);
    hint.HideTimer()->setInterval(150);
    hint.DoActivateHint("panel1", "Verbunden mit server1");
    EXPECT_TRUE(hint.ShowTimer()->isActive());
    EXPECT_FALSE(hint.isVisible());
    // The same key again changes nothing.
    hint.ShowTimer()->stop();
    // The timer was stopped by hand just before, so it would be running again if a known key
    // restarted it.
    hint.DoActivateHint("panel1", "other");
    EXPECT_FALSE(hint.ShowTimer()->isActive());
    hint.DoActivateHint("panel2", "Verbunden mit server2");
    QTRY_VERIFY_WITH_TIMEOUT(hint.isVisible(), 2000);
    EXPECT_EQ(hint.text(), "Verbunden mit server2");
    QTRY_VERIFY_WITH_TIMEOUT(!hint.isVisible(), 2000);
    // An empty text only hides.
    hint.DoActivateHint("panel3", "");
    EXPECT_FALSE(hint.ShowTimer()->isActive());
    // The hint starts 16 pixels right of the point and ends 12 above it: with a font height of 15
    // it would reach from 169 to 188.
    const QRect r = hint.HintRect(QPoint(100, 200));
    EXPECT_EQ(r.left(), 116);
    EXPECT_EQ(r.bottom() + 1, 188);
    EXPECT_EQ(r.top(), 200 - (QFontMetrics(hint.font()).height() + 16));
}

} // namespace
