// "Beenden" on the windows built on the common form base: a click on the close
// button closes each one through its own close question; a dialog answers as
// cancelled, a free-standing window goes.
#include "tools/VNTCalcExtents.h"
#include "tools/VNTDebugOptions.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTHealth.h"
#include "tools/VNTLogAuswahl.h"
#include "tools/VNTServerSetup.h"
#include "support/fake_engine.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTRestoreDlg.h"
#include "workbench/VNTTableLoadDlg.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace vnt;

namespace {

// Make is a factory rather than a finished window because googletest evaluates the value table
// inside InitGoogleTest, which main calls before it constructs the QApplication that a widget
// needs.
struct TCloseCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores.
    const char *Name;
    std::function<TfrmVLForm *()> Make;
    bool Dialog; // shown as a modal dialog (its caller frees it)
};

// Wraps the creation of one form class in a function returning the common base pointer, so that
// forms of different classes fit into the same table column.
template <class T>
std::function<TfrmVLForm *()> Maker()
{
    return [] { return vntCreateForm<T>(); };
}

class CloseButton : public ::testing::TestWithParam<TCloseCase> {
protected:
    void SetUp() override
    {
        test::StartToolsProgramOnce();
        // Each case gets a prompter of its own, set before its window is made.
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
    }
    void TearDown() override { SetPrompter(nullptr); }
    std::shared_ptr<TVNTScriptedPrompter> prompter;
};

TEST_P(CloseButton, ClosesTheWindow)
{
    const TCloseCase &c = GetParam();
    TfrmVLForm *f = c.Make();
    // Turns null when the window is deleted, which the raw pointer f cannot show.
    QPointer<QWidget> alive(f);
    // open() shows the dialog modally but returns at once; exec() would sit in its own event loop
    // and the click below would never be reached.
    if (c.Dialog)
        f->open();
    else
        f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    ASSERT_TRUE(f->btnBeenden->isVisible());
    QTest::mouseClick(f->btnBeenden, Qt::LeftButton);
    if (c.Dialog) {
        // Closing merely hides the dialog, so f is still valid for reading the result and has to
        // be destroyed here, as its caller would do.
        EXPECT_FALSE(f->isVisible());
        EXPECT_EQ(f->result(), QDialog::Rejected);
        f->Destroy();
    } else {
        // The window deletes itself, possibly only once events are processed, hence the polling
        // for up to 5000 ms. From the click on only alive may be consulted, not f.
        EXPECT_TRUE(test::WaitFor([&] { return alive.isNull(); }, 5000)) << "still open";
    }
}

// The third value selects the branch of the test and must match how the form is closed. The first
// row runs as Windows/CloseButton.ClosesTheWindow/Debugger.
INSTANTIATE_TEST_SUITE_P(Windows, CloseButton,
                         ::testing::Values(TCloseCase{"Debugger", Maker<TfrmDebugger>(), false},
                                           TCloseCase{"Health", Maker<TfrmHealth>(), false},
                                           TCloseCase{"Backup", Maker<TfrmDBBackup>(), true},
                                           TCloseCase{"Restore", Maker<TfrmDBRestore>(), true},
                                           TCloseCase{"Load", Maker<TfrmLoadTable>(), true},
                                           TCloseCase{"Extents", Maker<TfrmCalcExtents>(), true},
                                           TCloseCase{"LogChooser", Maker<TfrmLogAuswahl>(), true},
                                           TCloseCase{"ServerSetup", Maker<TfrmServerSetup>(), true},
                                           TCloseCase{"LaunchOptions", Maker<TfrmDebugOptions>(), true}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(CloseButtonDebugger, ADebuggerThatMayNotCloseStaysAndSaysWhy)
{
    // A debugging session under way: the button keeps the window and tells the
    // user to end the session first.
    test::StartToolsProgramOnce();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    Ref<test::TFakeConnection> conn(TVNTObject::Create<test::TFakeConnection>());
    auto *f = vntCreateForm<TfrmDebugger>();
    QPointer<QWidget> alive(f);
    f->SetObjectType(otProcedure);
    f->SetConn(Ref<IVNTConnection>(conn.get()));
    f->Routine = "7";
    // Stands in for the user at the options dialog: it picks the external launch page, confirms it
    // and reports Accepted, so that starting goes straight on to the waiting state.
    f->ExecOptions = [](TfrmDebugOptions &dlg) {
        dlg.SelectPage(TfrmDebugOptions::lpExternal);
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    };
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    f->actStartExecute();
    ASSERT_EQ(f->State(), TfrmDebugger::dsWaiting);
    // Starting may already have asked something, so the click is judged by the one entry it adds
    // and not by the total.
    const std::size_t asked = prompter->asked.size();
    QTest::mouseClick(f->btnBeenden, Qt::LeftButton);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(f->isVisible());
    ASSERT_EQ(prompter->asked.size(), asked + 1);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Bitte beenden Sie zuerst den Debugvorgang (Strg + F2)"));

    // Once the session has ended the same button closes it.
    f->actStopExecute();
    // The debugger must be idle before the second click, or the button would refuse again.
    ASSERT_TRUE(test::WaitFor([&] { return f->State() == TfrmDebugger::dsIdle; }));
    QTest::mouseClick(f->btnBeenden, Qt::LeftButton);
    EXPECT_TRUE(test::WaitFor([&] { return alive.isNull(); }, 5000)) << "still open";
    // The check above is an EXPECT, so a window that stayed open is still freed here and the
    // prompter is reset.
    if (alive)
        f->Destroy();
    SetPrompter(nullptr);
}

} // namespace
