// The debugger against the private MariaDB server, end to end: the repository
// installed through its dialog, a procedure with a loop and a cursor debugged
// from typed parameters (three steps, a breakpoint, a changed value the routine
// goes on with, the end), the original back in place afterwards, two windows at
// once, and a call from another session with a user filter.
#include "core/VNTHandOver.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "tools/VNTDebugOptions.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTServerSetup.h"
#include "session_killer.h"
#include "support/own_mariadb.h"
#include "tools_fixture.h"
#include "ui/VNTGrids.h"
#include "ui/VNTPrompter.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vnt;

namespace debugger_mariadb_test {

const std::string kSumProc = "CREATE PROCEDURE vnt_sum(IN p_limit INT, OUT p_total INT)\n"
                             "BEGIN\n"
                             "  DECLARE v_done INT DEFAULT 0;\n"
                             "  DECLARE v_val INT;\n"
                             "  DECLARE cur CURSOR FOR SELECT n FROM numbers ORDER BY n;\n"
                             "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET v_done = 1;\n"
                             "  SET p_total = 0;\n" +
                             test::SumCursorLoop("p_total") +
                             "  INSERT INTO results VALUES (p_total);\n"
                             "END";

const char *const kTwiceProc = "CREATE PROCEDURE vnt_twice(IN p_in INT)\n"
                               "BEGIN\n"
                               "  DECLARE v_out INT DEFAULT 0;\n"
                               "  SET v_out = p_in * 2;\n"
                               "  INSERT INTO results VALUES (v_out);\n"
                               "END";

std::string ShowCreate(IVNTConnection &c, const std::string &proc)
{
    return test::FirstValue(c, "SHOW CREATE PROCEDURE " + proc, 2);
}

class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        place = test::MakeMariaDbPlace("win");
        if (!place)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        IVNTConnection &c = *place->Conn;
        ASSERT_EQ(c.ExecDirect("CREATE TABLE numbers (n INT)"), 0);
        ASSERT_EQ(c.ExecDirect("INSERT INTO numbers VALUES (1),(2),(3),(4),(5)"), 0);
        ASSERT_EQ(c.ExecDirect("CREATE TABLE results (v INT)"), 0);
        if (!EngineDebugs())
            GTEST_SKIP() << "the engine has no debugger side";
    }
    void TearDown() override
    {
        for (auto &t : callers)
            if (t.joinable())
                t.join();
        for (TfrmDebugger *w : windows)
            w->Destroy();
        if (place)
            place->Drop();
        SetPrompter(nullptr);
    }

    void Install()
    {
        ASSERT_EQ(place->Conn->InstallRepository(), 0);
    }
    // The engine's side of the debugger is there (not "not supported").
    bool EngineDebugs() { return place->Conn->CreateDebugVersion(kind::ProcProc, "vnt_nothing_here", 0) != 4; }
    void MakeDebugVersion(const std::string &create, const std::string &name)
    {
        ASSERT_EQ(place->Conn->ExecDirect(create), 0);
        original[name] = ShowCreate(*place->Conn, name);
        ASSERT_EQ(place->Conn->CreateDebugVersion(kind::ProcProc, name, 0), 0);
    }
    TfrmDebugger *Open(const std::string &name)
    {
        auto *w = vntCreateForm<TfrmDebugger>();
        w->SetObjectType(otProcedure);
        w->SetConn(place->Conn);
        w->SetDebug_Name(name);
        // The call script runs in a session of its own, as the editor's thread runs it.
        w->OnDebugScript = [this](TfrmDebugger *, const std::string &script) { RunAside(script); };
        w->resize(1000, 700);
        w->show();
        windows.push_back(w);
        return w;
    }
    void RunAside(const std::string &script)
    {
        Ref<IVNTConnection> other = place->Other();
        callers.emplace_back([other, script] { other->ExecDirect(script); });
    }
    // Answers the launch dialog: values typed into the parameter rows, OK.
    void LaunchWith(TfrmDebugger *w, std::vector<std::pair<QString, bool>> values)
    {
        w->ExecOptions = [values](TfrmDebugOptions &dlg) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                dlg.sgParams->SetCells(TfrmDebugOptions::pcValue, static_cast<int>(i) + 1, values[i].first);
                if (values[i].second)
                    dlg.ToggleExpression(static_cast<int>(i) + 1);
            }
            dlg.RefreshSQL();
            dlg.show();
            dlg.grab().save(QStringLiteral(VNT_BINARY_DIR "/debug_options.png"));
            dlg.actOkExecute();
            return int(QDialog::Accepted);
        };
    }
    bool Halted(TfrmDebugger *w, int notOnLine = -1)
    {
        return test::WaitFor([&] { return w->State() == TfrmDebugger::dsHalted && w->CurrentLine() != notOnLine; });
    }

    std::optional<test::TMariaDbPlace> place;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    std::vector<TfrmDebugger *> windows;
    std::vector<std::thread> callers;
    std::map<std::string, std::string> original;
};

} // namespace debugger_mariadb_test
using namespace ::debugger_mariadb_test;

TEST_F(DebuggerTest, ServerSetupInstallsAndOffersRemovalOnlyWithoutRegisteredRoutines)
{
    auto setup = [&](bool expectInstall, bool expectUninstall) {
        auto *dlg = vntCreateForm<TfrmServerSetup>();
        dlg->SetConn(place->Conn);
        dlg->show();
        EXPECT_EQ(dlg->actInstall->isEnabled(), expectInstall);
        EXPECT_EQ(dlg->actUninstall->isEnabled(), expectUninstall);
        return dlg;
    };
    TfrmServerSetup *dlg = setup(true, false);
    EXPECT_TRUE(dlg->lblRepository->text().contains(QString::fromStdString(place->Database)));
    dlg->grab().save(QStringLiteral(VNT_BINARY_DIR "/server_setup.png"));
    dlg->actInstall->trigger();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    dlg->Destroy();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='" +
                                    place->Database + "' AND table_name='vnt_tab3'"),
              "1");

    // Installed, nothing registered: only removal, without a message.
    dlg = setup(false, true);
    dlg->Destroy();
    EXPECT_TRUE(prompter->asked.empty());

    // A registered routine blocks the removal, with one message per showing.
    MakeDebugVersion(kTwiceProc, "vnt_twice");
    dlg = setup(false, false);
    dlg->Destroy();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("Originalzustand")));
}

TEST_F(DebuggerTest, AFailingInstallKeepsTheDialogOpenWithTheServersError)
{
    auto *dlg = vntCreateForm<TfrmServerSetup>();
    dlg->SetConn(place->Conn);
    dlg->show();
    // The database vanished under the dialog.
    Ref<IVNTConnection> other = place->Other();
    ASSERT_EQ(other->ExecDirect("DROP DATABASE `" + place->Database + "`"), 0);
    dlg->actInstall->trigger();
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    EXPECT_FALSE(dlg->mmoMessage->toPlainText().trimmed().isEmpty());
    dlg->Destroy();
}

TEST_F(DebuggerTest, StepsRunsToABreakpointAndTheRoutineGoesOnWithAChangedValue)
{
    Install();
    MakeDebugVersion(kSumProc, "vnt_sum");
    TfrmDebugger *w = Open("vnt_sum");
    ASSERT_FALSE(w->Routine.empty());
    EXPECT_EQ(w->smmoSql->text().toStdString(), w->SourceText);
    EXPECT_NE(w->SourceText.find("read_loop: LOOP"), std::string::npos);
    ASSERT_FALSE(w->Breakpoints().ExecLines.empty());
    // The call's parameters, the local variables.
    EXPECT_EQ(w->Grid(vpAufruf)->GetCells(TfrmDebugger::vcName, 1), QStringLiteral("p_limit"));
    EXPECT_EQ(w->Grid(vpAufruf)->GetCells(TfrmDebugger::vcKind, 1), QStringLiteral("IN"));

    // Cancelling the launch dialog sends nothing.
    w->actStart->trigger();
    EXPECT_EQ(w->State(), TfrmDebugger::dsIdle);
    EXPECT_EQ(prompter->dialogTitles.size(), 1u);

    LaunchWith(w, {{QStringLiteral("4"), false}, {QStringLiteral("@total"), true}});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    // Three statements on: each halt reports the next step, and the marked line follows.
    const std::vector<int> lines = test::StepLines(*w, 3);
    EXPECT_EQ(lines.size(), 4u);

    // A breakpoint on the INSERT, then on to it.
    const int insertLine = test::LineOf(w->SourceText, "INSERT INTO results");
    w->ToggleBreakpoint(insertLine);
    ASSERT_TRUE(w->Breakpoints().IsEnabled(insertLine));
    ASSERT_EQ(w->lbBreakpoint->count(), 1);
    w->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsHalted && w->CurrentLine() == insertLine; }))
        << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(w->ValueOf(QStringLiteral("p_total")), QStringLiteral("10"));
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/debugger_halted.png"));

    // A changed value is written when the user leaves the row, and the routine takes it.
    TVNTStringGrid *g = w->Grid(vpLokal);
    int row = 0;
    for (int r = 1; r < g->RowCount(); ++r)
        if (g->GetCells(TfrmDebugger::vcName, r) == QLatin1String("p_total"))
            row = r;
    ASSERT_GT(row, 0);
    w->pcVar->setCurrentIndex(vpLokal);
    g->SetCurrent(TfrmDebugger::vcValue, row);
    QTest::qWait(50);
    // Typed while halted; the continue writes it before the routine goes on.
    EXPECT_TRUE(g->Options() & goEditing);
    g->SetCells(TfrmDebugger::vcValue, row, QStringLiteral("999"));
    w->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
        << w->mmoMessage->toPlainText().toStdString();
    for (auto &t : callers)
        t.join();
    callers.clear();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT v FROM results"), "999");
    EXPECT_TRUE(std::any_of(prompter->asked.begin(), prompter->asked.end(),
                            [](const auto &a) { return a.text == QStringLiteral("Debug-Vorgang beendet."); }));

    // Closing puts the original back when the user says so.
    prompter->answers = {mrYes};
    w->close();
    windows.clear();
    EXPECT_EQ(ShowCreate(*place->Conn, "vnt_sum"), original["vnt_sum"]);
}

TEST_F(DebuggerTest, TwoWindowsAtOnceAndACallFromAnotherSessionWithAUserFilter)
{
    Install();
    MakeDebugVersion(kSumProc, "vnt_sum");
    MakeDebugVersion(kTwiceProc, "vnt_twice");
    TfrmDebugger *sum = Open("vnt_sum");
    TfrmDebugger *twice = Open("vnt_twice");
    ASSERT_FALSE(sum->Routine.empty());
    ASSERT_FALSE(twice->Routine.empty());
    EXPECT_NE(sum->Routine, twice->Routine);

    // The second waits for another application's call from the current user.
    twice->ExecOptions = [](TfrmDebugOptions &dlg) {
        dlg.SelectPage(TfrmDebugOptions::lpExternal);
        dlg.rbUser_Host->setChecked(true);
        dlg.cbUser->setCurrentIndex(1); // <Aktueller Benutzer>
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    };
    twice->actStart->trigger();
    ASSERT_EQ(twice->State(), TfrmDebugger::dsWaiting);

    LaunchWith(sum, {{QStringLiteral("2"), false}, {QStringLiteral("@t"), true}});
    sum->actStart->trigger();
    ASSERT_TRUE(Halted(sum)) << sum->mmoMessage->toPlainText().toStdString();

    RunAside("CALL vnt_twice(21)");
    ASSERT_TRUE(Halted(twice)) << twice->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(sum->State(), TfrmDebugger::dsHalted);

    // Both run to their end.
    for (TfrmDebugger *w : {sum, twice}) {
        w->actStart->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
            << w->mmoMessage->toPlainText().toStdString();
    }
    for (auto &t : callers)
        t.join();
    callers.clear();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM results"), "2");
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT MAX(v) FROM results"), "42");
}

TEST_F(DebuggerTest, StopWhileWaitingAndClosingRefusedDuringASession)
{
    Install();
    MakeDebugVersion(kTwiceProc, "vnt_twice");
    TfrmDebugger *w = Open("vnt_twice");
    w->ExecOptions = [](TfrmDebugOptions &dlg) {
        dlg.SelectPage(TfrmDebugOptions::lpExternal);
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    };
    w->actStart->trigger();
    ASSERT_EQ(w->State(), TfrmDebugger::dsWaiting);
    EXPECT_FALSE(w->actStep->isEnabled());
    EXPECT_TRUE(w->actStop->isEnabled());
    // No closing during a session.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(prompter->asked.back().text.startsWith(QStringLiteral("Bitte beenden Sie zuerst")));
    w->actStop->trigger();
    EXPECT_EQ(w->State(), TfrmDebugger::dsIdle);
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM vnt_tab1 WHERE feld_3 IN ('I','U','D')"), "0");
}

TEST_F(DebuggerTest, LaunchDialogBuildsTheCallFromTypedValuesAndOffersThePagesOfTheKind)
{
    Install();
    MakeDebugVersion("CREATE PROCEDURE vnt_args(IN p_a INT, OUT p_b INT, INOUT p_c VARCHAR(20))\n"
                     "BEGIN\n  DECLARE v_local INT DEFAULT 1;\n  SET p_b = p_a + v_local;\nEND",
                     "vnt_args");
    MakeDebugVersion("CREATE PROCEDURE vnt_none()\nBEGIN\n  INSERT INTO results VALUES (1);\nEND", "vnt_none");
    auto routineId = [&](const std::string &name) {
        return test::FirstValue(*place->Conn, "SELECT feld_1 FROM vnt_tab3 WHERE feld_3='" + name + "'");
    };
    auto dialog = [&](int objType, const std::string &id) {
        auto *dlg = vntCreateForm<TfrmDebugOptions>();
        dlg->SetConn(place->Conn);
        dlg->SetObjType(objType);
        dlg->Id_List().Add(id);
        return dlg;
    };

    TfrmDebugOptions *dlg = dialog(otProcedure, routineId("vnt_args"));
    // In, out and in/out parameters in their order; the local variable is not offered.
    ASSERT_EQ(dlg->sgParams->RowCount(), 4);
    EXPECT_EQ(dlg->sgParams->GetCells(TfrmDebugOptions::pcNo, 3), QStringLiteral("3"));
    EXPECT_EQ(dlg->sgParams->GetCells(TfrmDebugOptions::pcName, 2), QStringLiteral("p_b"));
    EXPECT_EQ(dlg->pcLaunch->currentIndex(), TfrmDebugOptions::lpParams);
    dlg->sgParams->SetCells(TfrmDebugOptions::pcValue, 1, QStringLiteral("7"));
    dlg->sgParams->SetCells(TfrmDebugOptions::pcValue, 2, QStringLiteral("@b"));
    dlg->ToggleExpression(2);
    dlg->sgParams->SetCells(TfrmDebugOptions::pcValue, 3, QStringLiteral("NOW()"));
    dlg->RefreshSQL();
    EXPECT_EQ(dlg->mmoSP->toPlainText(), QStringLiteral("CALL vnt_args(7,@b,'NOW()')"));
    dlg->ToggleExpression(3);
    dlg->RefreshSQL();
    EXPECT_EQ(dlg->mmoSP->toPlainText(), QStringLiteral("CALL vnt_args(7,@b,NOW())"));
    dlg->Destroy();

    // A value typed into the cell counts however its edit ends: with Return, or
    // still open when OK is pressed.
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Return" : "editor open");
        dlg = dialog(otProcedure, routineId("vnt_args"));
        dlg->sgParams->SetCells(TfrmDebugOptions::pcValue, 2, QStringLiteral("@b"));
        dlg->ToggleExpression(2);
        dlg->sgParams->SetCells(TfrmDebugOptions::pcValue, 3, QStringLiteral("x"));
        dlg->show();
        dlg->sgParams->setFocus();
        dlg->sgParams->SetCurrent(TfrmDebugOptions::pcValue, 1);
        QApplication::processEvents(); // the dialog takes note of the entered cell
        QTest::keyClicks(dlg->sgParams, QStringLiteral("8"));
        ASSERT_TRUE(dlg->sgParams->InplaceEditor());
        if (enter)
            QTest::keyClick(dlg->sgParams->InplaceEditor(), Qt::Key_Return);
        dlg->actOkExecute();
        EXPECT_EQ(dlg->Script, "CALL vnt_args(8,@b,'x')") << dlg->mmoSP->toPlainText().toStdString();
        dlg->Destroy();
    }

    dlg = dialog(otProcedure, routineId("vnt_none"));
    EXPECT_EQ(dlg->sgParams->RowCount(), 1);
    EXPECT_EQ(dlg->mmoSP->toPlainText(), QStringLiteral("CALL vnt_none()"));
    // External call from the local host by any user.
    dlg->SelectPage(TfrmDebugOptions::lpExternal);
    dlg->rbUser_Host->setChecked(true);
    dlg->cbHost->setCurrentIndex(1);
    dlg->actOkExecute();
    EXPECT_EQ(dlg->LaunchPage, TfrmDebugOptions::lpExternal);
    EXPECT_TRUE(dlg->Script.empty());
    EXPECT_TRUE(dlg->UserFilter.empty());
    std::string localHost;
    place->Conn->GetMeta()->GetLocalHost(localHost);
    EXPECT_EQ(dlg->HostFilter, localHost);
    dlg->Destroy();

    // A trigger cannot reach the parameter page, an event no other page.
    for (auto [objType, page] : {std::pair{int(otTrigger), int(TfrmDebugOptions::lpSql)},
                                 std::pair{int(otEvent), int(TfrmDebugOptions::lpExternal)}}) {
        dlg = dialog(objType, routineId("vnt_none"));
        EXPECT_EQ(dlg->pcLaunch->currentIndex(), page);
        dlg->SelectPage(TfrmDebugOptions::lpParams);
        EXPECT_EQ(dlg->pcLaunch->currentIndex(), page);
        dlg->Destroy();
    }

    // An id without a repository row leaves the grid as it was, with the
    // connection's (empty) error text in the message pane.
    dlg = dialog(otProcedure, "987654");
    EXPECT_EQ(dlg->sgParams->RowCount(), 1);
    EXPECT_TRUE(dlg->RoutineName.empty());
    dlg->Destroy();
}

namespace debugger_mariadb_test {

// A call in a session of its own whose id and result the test keeps.
struct TWindowCaller {
    Ref<IVNTConnection> conn;
    std::string id;
    std::atomic<int> rc{-100};
    std::thread thread;
    // The window's debug call runs on this caller's session, in a thread of its own.
    void Serve(TfrmDebugger *w)
    {
        w->OnDebugScript = [this](TfrmDebugger *, const std::string &script) {
            thread = std::thread([this, script] { rc = conn->ExecDirect(script); });
        };
    }
    ~TWindowCaller()
    {
        if (thread.joinable())
            thread.join();
    }
};

} // namespace debugger_mariadb_test
using namespace ::debugger_mariadb_test;

// A routine that fails while it is debugged gives its error back to its caller:
// the run ends with the error shown, the repository keeps no rows of it, and the
// window can be closed.
TEST_F(DebuggerTest, AFailingRoutineEndsTheRunWithItsErrorAndReturnsToItsCaller)
{
    Install();
    ASSERT_EQ(place->Conn->ExecDirect("CREATE TABLE results_pk (v INT PRIMARY KEY)"), 0);
    ASSERT_EQ(place->Conn->ExecDirect("INSERT INTO results_pk VALUES (60)"), 0);
    MakeDebugVersion("CREATE PROCEDURE vnt_fails()\nBEGIN\n  DECLARE v INT DEFAULT 0;\n  SET v = 50;\n"
                     "  SET v = v + 10;\n  INSERT INTO results_pk VALUES (v);\n  SET v = 0;\nEND",
                     "vnt_fails");
    TfrmDebugger *w = Open("vnt_fails");
    TWindowCaller caller;
    caller.conn = place->Other();
    caller.conn->GetSessionID(caller.id);
    caller.Serve(w);
    LaunchWith(w, {});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    // Step on until the run ends: at the INSERT the routine fails.
    for (int i = 0; i < 10 && w->State() != TfrmDebugger::dsIdle; ++i) {
        const std::string step = w->Step;
        w->actStep->trigger();
        ASSERT_TRUE(test::WaitFor([&] {
            return w->State() == TfrmDebugger::dsIdle || (w->State() == TfrmDebugger::dsHalted && w->Step != step);
        })) << w->mmoMessage->toPlainText().toStdString();
    }
    ASSERT_EQ(w->State(), TfrmDebugger::dsIdle);
    ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; })) << "the caller still waits";
    EXPECT_EQ(caller.rc, 1062);
    EXPECT_TRUE(w->mmoMessage->toPlainText().contains(QStringLiteral("-1"))) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM vnt_tab1 WHERE feld_3 <> 'L'"), "0");
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/debugger_routine_failed.png"));
    prompter->answers = {mrNo};
    EXPECT_TRUE(w->close());
    windows.clear();
}

// The routine's session killed while it is held: the next step notices, says
// so, ends the run; Stop works while the routine runs, and the window closes.
TEST_F(DebuggerTest, ALostRoutineSessionEndsTheRunAndTheWindowCloses)
{
    Install();
    MakeDebugVersion(kTwiceProc, "vnt_twice");
    TfrmDebugger *w = Open("vnt_twice");
    TWindowCaller caller;
    caller.conn = place->Other();
    caller.conn->GetSessionID(caller.id);
    caller.Serve(w);
    LaunchWith(w, {{QStringLiteral("21"), false}});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    ASSERT_EQ(place->Conn->ExecDirect("KILL " + caller.id), 0);
    ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; }));
    w->actStep->trigger();
    EXPECT_TRUE(w->State() == TfrmDebugger::dsIdle || w->actStop->isEnabled());
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
        << w->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(w->mmoMessage->toPlainText().contains(QString::fromStdString(caller.id)))
        << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM vnt_tab1 WHERE feld_3 <> 'L'"), "0");
    prompter->answers = {mrNo};
    EXPECT_TRUE(w->close());
    windows.clear();
}

TEST_F(DebuggerTest, EveryStepMovesFromTheFirstHaltAndTheKeysWorkWithAModifierHeld)
{
    Install();
    MakeDebugVersion(kTwiceProc, "vnt_twice");
    TfrmDebugger *w = Open("vnt_twice");
    // A variable the routine declares is a local one.
    EXPECT_EQ(w->Grid(vpLokal)->GetCells(TfrmDebugger::vcName, 1), QStringLiteral("v_out"));
    EXPECT_EQ(w->Grid(vpLokal)->GetCells(TfrmDebugger::vcKind, 1), QStringLiteral("LOCAL"));
    LaunchWith(w, {{QStringLiteral("21"), false}});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    // The first halt is the first statement, with the values published there.
    EXPECT_EQ(w->CurrentLine(), test::LineOf(w->SourceText, "SET v_out"));
    EXPECT_EQ(w->ValueOf(QStringLiteral("p_in")), QStringLiteral("21"));
    // F7 with Shift held moves on at once.
    const int first = w->CurrentLine();
    QTest::keyClick(w->smmoSql, Qt::Key_F7, Qt::ShiftModifier);
    ASSERT_TRUE(Halted(w, first)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(w->CurrentLine(), test::LineOf(w->SourceText, "INSERT INTO results"));
    EXPECT_EQ(w->ValueOf(QStringLiteral("v_out")), QStringLiteral("42"));
    // Ctrl+F9 runs it to its end.
    QTest::keyClick(w->smmoSql, Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
        << w->mmoMessage->toPlainText().toStdString();
    for (auto &t : callers)
        t.join();
    callers.clear();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT v FROM results"), "42");
    // The protocol of the steps went to the log, not to the user's message pane.
    EXPECT_FALSE(w->mmoMessage->toPlainText().contains(QRegularExpression(QStringLiteral("^\\d+ \\d+ [01]$"),
                                                                           QRegularExpression::MultilineOption)))
        << w->mmoMessage->toPlainText().toStdString();
}

TEST_F(DebuggerTest, AfterAnErrorRowTheMarkStaysOnTheFailingStatement)
{
    Install();
    ASSERT_EQ(place->Conn->ExecDirect("CREATE TABLE keyed (v INT PRIMARY KEY)"), 0);
    ASSERT_EQ(place->Conn->ExecDirect("INSERT INTO keyed VALUES (60)"), 0);
    MakeDebugVersion("CREATE PROCEDURE vnt_clash()\n"
                     "BEGIN\n"
                     "  DECLARE v INT DEFAULT 0;\n"
                     "  SET v = 60;\n"
                     "  INSERT INTO keyed VALUES (v);\n"
                     "  SET v = 61;\n"
                     "END",
                     "vnt_clash");
    TfrmDebugger *w = Open("vnt_clash");
    LaunchWith(w, {});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    const int insert = test::LineOf(w->SourceText, "INSERT INTO keyed");
    while (w->State() == TfrmDebugger::dsHalted && w->CurrentLine() != insert) {
        const std::string step = w->Step;
        w->actStep->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() != TfrmDebugger::dsRunning && w->Step != step; }));
    }
    ASSERT_EQ(w->CurrentLine(), insert);
    w->actStep->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
        << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(w->CurrentLine(), insert);
    EXPECT_FALSE(w->mmoMessage->toPlainText().trimmed().isEmpty());
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/debugger_error_row.png"));
    // A caller still held by the failed routine is let go.
    place->Other()->ExecDirect("KILL " + w->Process);
}

TEST_F(DebuggerTest, WhileTheRoutineRunsStopIsOfferedAsTheCloseRefusalSays)
{
    Install();
    MakeDebugVersion("CREATE PROCEDURE vnt_slow()\n"
                     "BEGIN\n"
                     "  DECLARE v INT DEFAULT 0;\n"
                     "  SET v = 1;\n"
                     "  DO SLEEP(3);\n"
                     "  SET v = 2;\n"
                     "END",
                     "vnt_slow");
    TfrmDebugger *w = Open("vnt_slow");
    LaunchWith(w, {});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    const int sleepLine = test::LineOf(w->SourceText, "DO SLEEP");
    if (w->CurrentLine() != sleepLine) {
        w->actStep->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsHalted && w->CurrentLine() == sleepLine; }));
    }
    // Over the sleep: the routine runs for a while.
    w->actStep->trigger();
    ASSERT_EQ(w->State(), TfrmDebugger::dsRunning);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(prompter->asked.back().text.contains(QStringLiteral("Strg + F2")));
    EXPECT_TRUE(w->actStop->isEnabled());
    // The routine halts again after its sleep and runs to its end.
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsHalted; }))
        << w->mmoMessage->toPlainText().toStdString();
    w->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
        << w->mmoMessage->toPlainText().toStdString();
    for (auto &t : callers)
        t.join();
    callers.clear();
}

// A procedure that leaves without reaching its final END (its outermost EXIT
// handler catches a SIGNAL or an error, or it LEAVEs its outermost block) ends the
// run once its caller's statement has returned: the caller in an editor tab, which
// tells the window when its job is done, or in another program, whose session
// stays open without telling. The window says the run is over and is ready again.
TEST_F(DebuggerTest, ARoutineThatLeavesWithoutItsEndCallEndsTheRunWhenItsCallReturns)
{
    Install();
    ASSERT_EQ(place->Conn->ExecDirect("CREATE TABLE keyed (v INT PRIMARY KEY)"), 0);
    ASSERT_EQ(place->Conn->ExecDirect("INSERT INTO keyed VALUES (60)"), 0);
    struct Case {
        const char *name;
        const char *create;
        const char *out; // the caller's OUT value afterwards
    };
    const Case cases[] = {
        {"vnt_signalled",
         "CREATE PROCEDURE vnt_signalled(OUT p_out INT)\nBEGIN\n"
         "  DECLARE EXIT HANDLER FOR SQLSTATE '45000' SET p_out = -1;\n"
         "  SET p_out = 1;\n  SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'stop';\n  SET p_out = 2;\nEND",
         "-1"},
        {"vnt_caught",
         "CREATE PROCEDURE vnt_caught(OUT p_out INT)\nBEGIN\n"
         "  DECLARE EXIT HANDLER FOR SQLEXCEPTION SET p_out = -2;\n"
         "  SET p_out = 60;\n  INSERT INTO keyed VALUES (p_out);\n  SET p_out = 3;\nEND",
         "-2"},
        {"vnt_leaves",
         "CREATE PROCEDURE vnt_leaves(OUT p_out INT)\nbody: BEGIN\n"
         "  SET p_out = 1;\n  IF p_out = 1 THEN\n    LEAVE body;\n  END IF;\n  SET p_out = 2;\nEND",
         "1"},
    };
    for (const Case &c : cases)
        MakeDebugVersion(c.create, c.name);
    for (const bool editor : {true, false})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (editor ? " called from an editor tab" : " called from elsewhere"));
            TfrmDebugger *w = Open(c.name);
            TWindowCaller caller;
            caller.conn = place->Other();
            caller.conn->GetSessionID(caller.id);
            w->OnDebugScript = [&caller, editor, w](TfrmDebugger *, const std::string &script) {
                caller.thread = std::thread([&caller, editor, w, script] {
                    caller.rc = caller.conn->ExecDirect(script);
                    if (editor)
                        PostQueued(w, [w, rc = caller.rc.load()] { w->ScriptDone(rc, QString()); });
                });
            };
            LaunchWith(w, {});
            prompter->asked.clear();
            w->actStart->trigger();
            ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
            // Runs on without a breakpoint.
            w->actStart->trigger();
            ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; })) << "the caller still waits";
            EXPECT_EQ(caller.rc, 0);
            EXPECT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
                << w->mmoMessage->toPlainText().toStdString();
            caller.thread.join();
            EXPECT_EQ(test::FirstValue(*caller.conn, "SELECT @p_out"), c.out);
            ASSERT_FALSE(prompter->asked.empty());
            EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Debug-Vorgang beendet."));
            EXPECT_EQ(w->CurrentLine(), 0);
            EXPECT_TRUE(w->actStart->isEnabled());
            EXPECT_FALSE(w->actStop->isEnabled());
            if (editor && c.out == std::string("-1"))
                w->grab().save(QStringLiteral(VNT_BINARY_DIR "/debugger_left_by_handler.png"));
            prompter->answers = {mrNo};
            EXPECT_TRUE(w->close());
            windows.erase(std::find(windows.begin(), windows.end(), w));
        }
}

namespace debugger_mariadb_test {

const char *const kTypedProc = "CREATE PROCEDURE vnt_typed(OUT o VARCHAR(200))\n"
                               "BEGIN\n"
                               "  DECLARE v_i INT DEFAULT 7;\n"
                               "  DECLARE v_s VARCHAR(3) DEFAULT 'abc';\n"
                               "  DECLARE v_d DATETIME DEFAULT '2020-01-02 03:04:05';\n"
                               "  SET o = 'begun';\n"
                               "  SET o = CONCAT_WS('/', IFNULL(v_i, 'NULL'), IFNULL(v_s, 'NULL'), IFNULL(v_d, 'NULL'));\n"
                               "END";

int RowOf(TVNTStringGrid *g, const QString &name)
{
    for (int r = 1; r < g->RowCount(); ++r)
        if (g->GetCells(TfrmDebugger::vcName, r) == name)
            return r;
    return 0;
}

// The user enters the value cell of a variable (the window takes note of it).
void Enter(TVNTStringGrid *g, int row)
{
    g->SetCurrent(TfrmDebugger::vcValue, row);
    ASSERT_TRUE(test::WaitFor([&] { return (g->Options() & goEditing) != 0; }));
}

} // namespace debugger_mariadb_test
using namespace ::debugger_mariadb_test;

// A value typed into a variable that its type cannot take is refused in the
// server's words and the cell shows the old value again; the value typed into
// another variable at the same halt reaches the routine. The caller's OUT
// parameter tells what the routine went on with.
TEST_F(DebuggerTest, AValueTheVariablesTypeCannotTakeIsRefusedAndTheHaltsOtherValueApplies)
{
    Install();
    MakeDebugVersion(kTypedProc, "vnt_typed");
    struct Case {
        const char *var, *typed, *old; // refused
        const char *other, *value;     // taken
        const char *out;
    };
    const Case cases[] = {
        {"v_i", "abc", "7", "v_s", "xyz", "7/xyz/2020-01-02 03:04:05"},
        {"v_i", "", "7", "v_s", "q", "7/q/2020-01-02 03:04:05"},
        {"v_s", "abcdef", "abc", "v_i", "42", "42/abc/2020-01-02 03:04:05"},
        {"v_d", "x", "2020-01-02 03:04:05", "v_i", "5", "5/abc/2020-01-02 03:04:05"},
    };
    TfrmDebugger *w = Open("vnt_typed");
    TVNTStringGrid *g = w->Grid(vpLokal);
    w->pcVar->setCurrentIndex(vpLokal);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.var) + " = '" + c.typed + "'");
        TWindowCaller caller;
        caller.conn = place->Other();
        caller.Serve(w);
        LaunchWith(w, {{QStringLiteral("@o"), true}});
        w->actStart->trigger();
        ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
        const int bad = RowOf(g, QLatin1String(c.var)), good = RowOf(g, QLatin1String(c.other));
        ASSERT_GT(bad, 0);
        ASSERT_GT(good, 0);
        ASSERT_EQ(g->GetCells(TfrmDebugger::vcValue, bad), QLatin1String(c.old));
        const int said = static_cast<int>(w->mmoMessage->toPlainText().size());

        // Typed, then the user goes to the other variable: the value is written, and refused.
        ASSERT_NO_FATAL_FAILURE(Enter(g, bad));
        g->SetCells(TfrmDebugger::vcValue, bad, QLatin1String(c.typed));
        ASSERT_NO_FATAL_FAILURE(Enter(g, good));
        EXPECT_EQ(g->GetCells(TfrmDebugger::vcValue, bad), QLatin1String(c.old));
        const QString words = w->mmoMessage->toPlainText().mid(said);
        EXPECT_TRUE(words.contains(QLatin1String(c.var))) << words.toStdString();

        // The other value goes with the continue.
        g->SetCells(TfrmDebugger::vcValue, good, QLatin1String(c.value));
        w->actStart->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
            << w->mmoMessage->toPlainText().toStdString();
        ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; })) << "the caller still waits";
        caller.thread.join();
        EXPECT_EQ(caller.rc, 0);
        EXPECT_EQ(test::FirstValue(*caller.conn, "SELECT @o"), c.out);
    }
}

// The debugger's own session killed at a halt, the user's changed value and step
// coming at once or after a pause: neither goes to a session made anew, where no
// routine waits for them. The run ends with the loss said in an error box; the
// routine's caller, no longer held, goes on without them.
TEST_F(DebuggerTest, AfterTheDebuggersSessionIsLostNoValueOrStepGoesToANewOne)
{
    using namespace std::chrono_literals;
    Install();
    ASSERT_EQ(place->Conn->ExecDirect("CREATE TABLE klog (v INT)"), 0);
    MakeDebugVersion("CREATE PROCEDURE vnt_k(OUT r INT)\n"
                     "BEGIN\n"
                     "  DECLARE v INT DEFAULT 1;\n"
                     "  SET v = v + 1;\n"
                     "  SET r = v;\n"
                     "  INSERT INTO klog VALUES (v);\n"
                     "END",
                     "vnt_k");
    for (const auto pause : {0ms, 1500ms}) {
        SCOPED_TRACE(pause.count() ? "after a pause" : "at once");
        ASSERT_EQ(place->Conn->ExecDirect("DELETE FROM klog"), 0);
        TfrmDebugger *w = Open("vnt_k");
        TVNTStringGrid *g = w->Grid(vpLokal);
        w->pcVar->setCurrentIndex(vpLokal);
        TWindowCaller caller;
        caller.conn = place->Other();
        caller.Serve(w);
        LaunchWith(w, {{QStringLiteral("@r"), true}});
        w->actStart->trigger();
        ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
        const int row = RowOf(g, QStringLiteral("v"));
        ASSERT_GT(row, 0);
        ASSERT_NO_FATAL_FAILURE(Enter(g, row));

        test::TSessionKiller killer(place->Other());
        killer.KillNow(w->Session, pause);
        const size_t asked = prompter->asked.size();
        g->SetCells(TfrmDebugger::vcValue, row, QStringLiteral("41"));
        w->actStep->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
            << w->mmoMessage->toPlainText().toStdString();
        const QString said = w->mmoMessage->toPlainText();
        EXPECT_TRUE(said.contains(QStringLiteral("während einer Änderung aus mehreren Anweisungen verloren")))
            << said.toStdString();
        ASSERT_GT(prompter->asked.size(), asked);
        EXPECT_EQ(prompter->asked.back().type, TMsgDlgType::mtError) << prompter->asked.back().text.toStdString();
        // The caller went on without the debugger, with the routine's own value.
        ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; })) << "the caller still waits";
        caller.thread.join();
        EXPECT_EQ(test::FirstValue(*caller.conn, "SELECT @r"), "2");
        EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT GROUP_CONCAT(v) FROM klog"), "2");
    }
}

// A value that reaches the routine's side without the window's check (written
// into the repository by another client) and that the routine cannot take is
// reported there; the window shows that report at the next halt.
TEST_F(DebuggerTest, WhatTheRoutinesSideCouldNotTakeIsShownAtTheNextHalt)
{
    Install();
    MakeDebugVersion(kTypedProc, "vnt_typed");
    TfrmDebugger *w = Open("vnt_typed");
    TWindowCaller caller;
    caller.conn = place->Other();
    caller.Serve(w);
    LaunchWith(w, {{QStringLiteral("@o"), true}});
    w->actStart->trigger();
    ASSERT_TRUE(Halted(w)) << w->mmoMessage->toPlainText().toStdString();
    ASSERT_EQ(place->Conn->ExecDirect("INSERT INTO vnt_tab7 (feld_1,feld_2,feld_3) VALUES (" + w->Routine +
                                      ",'v_i','abc')"),
              0);
    const int first = w->CurrentLine();
    w->actStep->trigger();
    ASSERT_TRUE(Halted(w, first)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(w->mmoMessage->toPlainText().contains(QStringLiteral("Error in Debug-SP")))
        << w->mmoMessage->toPlainText().toStdString();
    // Said once: the next halt adds nothing of it.
    const QString said = w->mmoMessage->toPlainText();
    const int second = w->CurrentLine();
    w->actStep->trigger();
    ASSERT_TRUE(test::WaitFor([&] {
        return w->State() == TfrmDebugger::dsIdle || (w->State() == TfrmDebugger::dsHalted && w->CurrentLine() != second);
    })) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_FALSE(w->mmoMessage->toPlainText().mid(said.size()).contains(QStringLiteral("Error in Debug-SP")));
    if (w->State() == TfrmDebugger::dsHalted)
        w->actStart->trigger();
    ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
        << w->mmoMessage->toPlainText().toStdString();
    ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; })) << "the caller still waits";
}

// Two windows on one routine: the first closes with the original put back. The
// second then says that its routine has no debug version any more, shows no
// launch dialog, registers no wait and runs no call.
TEST_F(DebuggerTest, AWindowWhoseRoutineLostItsDebugVersionSaysSoAndCallsNothing)
{
    Install();
    MakeDebugVersion(kTwiceProc, "vnt_twice");
    TfrmDebugger *first = Open("vnt_twice");
    TfrmDebugger *second = Open("vnt_twice");
    ASSERT_FALSE(first->Routine.empty());
    ASSERT_EQ(first->Routine, second->Routine);
    prompter->answers = {mrYes};
    ASSERT_TRUE(first->close());
    windows.erase(std::find(windows.begin(), windows.end(), first));
    ASSERT_EQ(ShowCreate(*place->Conn, "vnt_twice"), original["vnt_twice"]);

    std::vector<std::string> scripts;
    second->OnDebugScript = [&scripts](TfrmDebugger *, const std::string &script) { scripts.push_back(script); };
    bool offered = false;
    second->ExecOptions = [&offered](TfrmDebugOptions &dlg) {
        offered = true;
        dlg.RefreshSQL();
        dlg.actOkExecute();
        return int(QDialog::Accepted);
    };
    second->actStart->trigger();
    EXPECT_EQ(second->State(), TfrmDebugger::dsIdle);
    EXPECT_FALSE(offered);
    EXPECT_TRUE(second->mmoMessage->toPlainText().contains(QStringLiteral("vnt_twice hat keine Debug-Version mehr")))
        << second->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM vnt_tab1 WHERE feld_3 IN ('I','U','D')"), "0");
    QApplication::processEvents();
    EXPECT_TRUE(scripts.empty());

    // Nothing to put back on closing: no question, no failure.
    prompter->asked.clear();
    prompter->answers = {mrYes};
    EXPECT_TRUE(second->close());
    windows.erase(std::find(windows.begin(), windows.end(), second));
    EXPECT_TRUE(prompter->asked.empty()) << prompter->asked.front().text.toStdString();
    EXPECT_EQ(ShowCreate(*place->Conn, "vnt_twice"), original["vnt_twice"]);
}

// The server restarted under a halted run: the step that meets the lost session
// ends the run (the server still down, or back already), and the original goes
// back on the server when the window closes with "Ja", in the routine's database.
// Closed while the server is still down, the window says that the original stays
// kept in the repository, from where "Original-Verison" puts it back later.
TEST(DebuggerRestart, TheOriginalGoesBackAfterTheServerRestarted)
{
    VNT_REQUIRE_MARIADB(shared);
    test::TOwnMariaDb own;
    ASSERT_TRUE(own.Running());
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    struct Case {
        const char *name;
        bool stepWhileDown;  // else the step comes once the server is back
        bool closeWhileDown; // else the window closes once the server is back
    };
    const Case cases[] = {{"stepped while the server is down", true, false},
                          {"stepped once it is back", false, false},
                          {"closed while the server is down", true, true}};
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto place = test::MakeMariaDbPlace("restart" + std::to_string(++round), own.Server());
        ASSERT_TRUE(place);
        IVNTConnection &conn = *place->Conn;
        ASSERT_EQ(conn.ExecDirect("CREATE TABLE results (v INT)"), 0);
        ASSERT_EQ(conn.ExecDirect(kTwiceProc), 0);
        const std::string original = ShowCreate(conn, "vnt_twice");
        ASSERT_EQ(conn.InstallRepository(), 0);
        ASSERT_EQ(conn.CreateDebugVersion(kind::ProcProc, "vnt_twice", 0), 0);
        ASSERT_NE(ShowCreate(conn, "vnt_twice"), original);

        auto *w = vntCreateForm<TfrmDebugger>();
        w->SetObjectType(otProcedure);
        w->SetConn(place->Conn);
        w->SetDebug_Name("vnt_twice");
        TWindowCaller caller;
        caller.conn = place->Other();
        caller.Serve(w);
        w->ExecOptions = [](TfrmDebugOptions &dlg) {
            dlg.sgParams->SetCells(TfrmDebugOptions::pcValue, 1, QStringLiteral("21"));
            dlg.RefreshSQL();
            dlg.actOkExecute();
            return int(QDialog::Accepted);
        };
        w->show();
        w->actStart->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsHalted; }))
            << w->mmoMessage->toPlainText().toStdString();
        const std::string step = w->Step;
        w->actStep->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsHalted && w->Step != step; }))
            << w->mmoMessage->toPlainText().toStdString();

        own.Kill();
        ASSERT_TRUE(test::WaitFor([&] { return caller.rc != -100; }));
        if (!c.stepWhileDown)
            own.Restart();
        w->actStep->trigger();
        ASSERT_TRUE(test::WaitFor([&] { return w->State() == TfrmDebugger::dsIdle; }))
            << w->mmoMessage->toPlainText().toStdString();
        if (c.stepWhileDown && !c.closeWhileDown)
            own.Restart();

        prompter->asked.clear();
        prompter->answers = {mrYes};
        EXPECT_TRUE(w->close());
        ASSERT_FALSE(prompter->asked.empty());
        EXPECT_EQ(prompter->asked.front().text, QStringLiteral("Die Originalversion von vnt_twice wiederherstellen?"));
        if (c.closeWhileDown) {
            ASSERT_EQ(prompter->asked.size(), 2u);
            EXPECT_EQ(prompter->asked[1].type, TMsgDlgType::mtError);
            EXPECT_TRUE(prompter->asked[1].text.startsWith(
                QStringLiteral("Die Originalversion von vnt_twice ist nicht wiederhergestellt: ")))
                << prompter->asked[1].text.toStdString();
            EXPECT_TRUE(prompter->asked[1].text.contains(
                QStringLiteral("Sie bleibt im Repository der Datenbank %1 aufbewahrt")
                    .arg(QString::fromStdString(place->Database))))
                << prompter->asked[1].text.toStdString();
            own.Restart();
            // "Original-Verison" takes it from there.
            std::string name = "vnt_twice", text;
            int id = 0;
            TIntVector positions;
            EXPECT_EQ(place->Conn->CreateOriginalVersion(kind::ProcProc, name, id, false, positions, text), 0);
        }
        // Judged on a session of the server's own making.
        Ref<IVNTConnection> judge = place->Other();
        ASSERT_TRUE(judge);
        EXPECT_EQ(ShowCreate(*judge, "vnt_twice"), original) << w->mmoMessage->toPlainText().toStdString();
        EXPECT_FALSE(w->mmoMessage->toPlainText().contains(QStringLiteral("1046")))
            << w->mmoMessage->toPlainText().toStdString();
        if (caller.thread.joinable())
            caller.thread.join();
        place->Drop();
    }
    SetPrompter(nullptr);
}
