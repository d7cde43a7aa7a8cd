// The progress window: one instance, its cancel button and its bar.
#include "ui/Info.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

using namespace vnt;
using vnt::test::UiFixture;

namespace {

class ProgressTest : public UiFixture {
protected:
    void TearDown() override
    {
        InfoClose();
        UiFixture::TearDown();
    }
};

TEST_F(ProgressTest, CallsWithoutWindowDoNothing)
{
    InfoText("x");
    InfoAktPos(50);
    InfoClose();
    EXPECT_EQ(InfoWindow(), nullptr);
}

TEST_F(ProgressTest, SingleInstanceKeepsFirstOwnerAndCallback)
{
    int firstCancels = 0, secondCancels = 0;
    QWidget owner;
    InfoShow(&owner, "eins", [&](QObject *) { ++firstCancels; });
    TfrmInfo *w = InfoWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->btnAbbruch->isVisible());
    EXPECT_EQ(w->windowTitle(), QString("Information"));
    EXPECT_EQ(w->btnAbbruch->text(), QString("Abbrechen"));
    EXPECT_FALSE(w->pbInfo->isVisible());

    InfoShow(nullptr, "zwei", [&](QObject *) { ++secondCancels; });
    EXPECT_EQ(InfoWindow(), w);
    EXPECT_EQ(w->parentWidget(), &owner);
    EXPECT_EQ(w->mmoInfo->toPlainText(), QString("zwei"));

    // The same text again repaints nothing.
    int updates = w->TextUpdates;
    InfoText("zwei");
    EXPECT_EQ(w->TextUpdates, updates);

    QTest::mouseClick(w->btnAbbruch, Qt::LeftButton);
    EXPECT_EQ(firstCancels, 1);
    EXPECT_EQ(secondCancels, 0);
    EXPECT_EQ(InfoWindow(), w); // cancelling does not close

    InfoClose();
    EXPECT_EQ(InfoWindow(), nullptr);

    // A new window after the close takes the new callback; none shows no button.
    InfoShow(nullptr, "drei");
    ASSERT_NE(InfoWindow(), nullptr);
    EXPECT_FALSE(InfoWindow()->btnAbbruch->isVisible());
}

TEST_F(ProgressTest, AnOwnersNextWindowShowsOnlyWhatItsCallerGives)
{
    // An owner's next window after a close: nothing of the last caller (text,
    // bar, cancel callback) may stay with it.
    QWidget owner;
    int cancels = 0;
    InfoShow(&owner, "eins", [&](QObject *) { ++cancels; });
    InfoAktPos(40);
    InfoClose();
    EXPECT_EQ(InfoWindow(), nullptr);

    InfoShow(&owner, "zwei");
    TfrmInfo *w = InfoWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->mmoInfo->toPlainText(), QString("zwei"));
    EXPECT_FALSE(w->btnAbbruch->isVisible());
    EXPECT_FALSE(w->pbInfo->isVisible());
    w->DoCancel();
    EXPECT_EQ(cancels, 0);
    InfoClose();

    InfoShow(&owner, "drei", [&](QObject *) { cancels += 10; });
    ASSERT_NE(InfoWindow(), nullptr);
    ASSERT_TRUE(InfoWindow()->btnAbbruch->isVisible());
    QTest::mouseClick(InfoWindow()->btnAbbruch, Qt::LeftButton);
    EXPECT_EQ(cancels, 10);
}

TEST_F(ProgressTest, ANextWindowShowsItsOwnTextEvenAnEmptyOne)
{
    // Whatever the last window showed (a text, a moved bar), the next one shows its
    // caller's text, an empty one too, with its memo on screen and no bar.
    const struct {
        const char *first, *next;
        int bar;
    } cases[] = {{"eins", "", 40}, {"", "zwei", 0}, {"drei", "drei", 100}, {"", "", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " -> " + c.next);
        QWidget owner;
        InfoShow(&owner, QString::fromUtf8(c.first));
        InfoAktPos(static_cast<unsigned char>(c.bar));
        InfoClose();
        InfoShow(&owner, QString::fromUtf8(c.next));
        TfrmInfo *w = InfoWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->mmoInfo->toPlainText(), QString::fromUtf8(c.next));
        EXPECT_TRUE(w->mmoInfo->isVisible());
        EXPECT_EQ(w->mmoInfo->window(), w);
        EXPECT_FALSE(w->pbInfo->isVisible());
        InfoAktPos(10);
        EXPECT_EQ(w->pbInfo->value(), 10);
        InfoClose();
    }
}

TEST_F(ProgressTest, AWindowFreedWithItsOwnerLeavesTheNextOneWhole)
{
    {
        QWidget owner;
        InfoShow(&owner, "eins");
        ASSERT_NE(InfoWindow(), nullptr);
    }
    EXPECT_EQ(InfoWindow(), nullptr);
    int cancels = 0;
    InfoShow(nullptr, "zwei", [&](QObject *) { ++cancels; });
    TfrmInfo *w = InfoWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->mmoInfo->toPlainText(), QString("zwei"));
    ASSERT_TRUE(w->btnAbbruch->isVisible());
    QTest::mouseClick(w->btnAbbruch, Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    InfoClose();
}

TEST_F(ProgressTest, ClosedWindowsLeaveNothingPostedBehind)
{
    // Loads in a row open and close a window each without the event loop running
    // in between: what was posted for one closed window must not pile up.
    struct TCount : QObject {
        int events = 0;
        bool eventFilter(QObject *, QEvent *) override
        {
            ++events;
            return false;
        }
    } count;
    QWidget owner;
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 50; ++i) {
        InfoShow(&owner, i % 2 ? "Lade Felder" : "Lade Indexe");
        InfoClose();
    }
    qApp->installEventFilter(&count);
    QCoreApplication::sendPostedEvents();
    qApp->removeEventFilter(&count);
    EXPECT_LT(count.events, 50);
}

TEST_F(ProgressTest, AnOwnersLoadsInARowShowOneWindowAndTheOwnerKeepsItsShortcuts)
{
    // Many short loads of one owner: one window, shown again for each load, and
    // once the events are handled the owner is the active window again, whose
    // shortcuts work, however late the activation each show asked for arrives.
    QWidget owner;
    int shortcuts = 0;
    auto *key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &owner);
    QObject::connect(key, &QShortcut::activated, [&] { ++shortcuts; });
    owner.setGeometry(120, 90, 640, 420);
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));

    InfoShow(&owner, "Lade Felder");
    QPointer<TfrmInfo> first = InfoWindow();
    ASSERT_TRUE(first);
    InfoClose();
    const char *texts[] = {"Lade Indexe", "Lade Eigenschaften", "Lade Indexe", "Lade Indexe"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        InfoShow(&owner, QString::fromUtf8(text));
        ASSERT_EQ(InfoWindow(), first.data());
        EXPECT_TRUE(first->isVisible());
        EXPECT_EQ(first->mmoInfo->toPlainText(), QString::fromUtf8(text));
        // Over the middle of its owner, even where the owner moved since the last load.
        EXPECT_LE((first->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
        owner.move(owner.pos() + QPoint(15, 10));
        InfoClose();
        EXPECT_FALSE(first->isVisible());
        EXPECT_EQ(InfoWindow(), nullptr);
    }
    // On a loaded machine the shows' late activations may still be queued: wait for
    // them to be handled (bounded), then for any that arrive later still.
    (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == &owner; }, 5000);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &owner);
    QTest::keyClick(&owner, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1);

    // Another owner gets a window of its own; the kept one goes.
    QWidget other;
    InfoShow(&other, "zwei");
    ASSERT_NE(InfoWindow(), nullptr);
    EXPECT_EQ(InfoWindow()->parentWidget(), &other);
    InfoClose();
    EXPECT_FALSE(first);
}

TEST_F(ProgressTest, BarShowsAndProcessesEventsOnlyWhenNotZero)
{
    InfoShow(nullptr, "läuft");
    TfrmInfo *w = InfoWindow();
    bool delivered = false;
    QTimer::singleShot(0, [&] { delivered = true; });
    InfoAktPos(0);
    EXPECT_FALSE(w->pbInfo->isVisible());
    EXPECT_FALSE(delivered);
    InfoAktPos(50);
    EXPECT_TRUE(w->pbInfo->isVisible());
    EXPECT_EQ(w->pbInfo->value(), 50);
    EXPECT_TRUE(delivered);
    InfoAktPos(200);
    EXPECT_EQ(w->pbInfo->value(), 100);
    InfoAktPos(0);
    EXPECT_FALSE(w->pbInfo->isVisible());
}

TEST_F(ProgressTest, CancelClickArrivesDuringCallersLoop)
{
    bool cancel = false;
    InfoShow(nullptr, "Schleife", [&](QObject *) { cancel = true; });
    TfrmInfo *w = InfoWindow();
    QTimer::singleShot(0, [w] { QTest::mouseClick(w->btnAbbruch, Qt::LeftButton); });
    int steps = 0;
    for (int i = 1; i <= 100 && !cancel; ++i) {
        InfoAktPos(static_cast<unsigned char>(i));
        ++steps;
    }
    EXPECT_TRUE(cancel);
    EXPECT_LT(steps, 100);
    InfoClose();
}

} // namespace
