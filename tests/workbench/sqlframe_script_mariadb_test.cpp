// Script mode of the SQL editor frame against the private MariaDB server: a
// five-statement script with a breakpoint and a failing statement run, paused,
// stepped and run to its end; stepping and skipping from a stopped script; a
// breakpoint on the first statement; the main window's entries.
#include "core/VNTDBError.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBError.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QTest>
#include <QToolBar>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vnt;
using vnt::test::MySqlWorkbench;

namespace sqlframe_script_mariadb_test {

using vnt::test::WaitUntil;

struct ScriptRunTest : ::testing::Test {
    std::optional<MySqlWorkbench> wb;
    Ref<IVNTConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
    QStringList errors;

    void SetUp() override
    {
        wb = MySqlWorkbench::Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!wb)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        RegisterErrorQueue();
        conn = wb->Connect();
        ASSERT_TRUE(conn);
        def = test::DefinitionOn(conn, "script server", wb->Database());
        frame = std::make_unique<TfraSql>();
        frame->resize(900, 700);
        frame->show();
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
        VNTGetInterface<IVNTDBError>(false)->SetOnError(
            [this](IVNTDBError *, TVNTThreadId tid, int no, int sec, int pos, const std::string &text) {
                errors << QString::fromStdString(text);
                if (frame)
                    frame->DBError(tid, no, sec, pos, text);
            });
        ASSERT_EQ(wb->Exec("CREATE TABLE t (a int)"), 0);
    }
    void TearDown() override
    {
        if (Ref<IVNTDBError> q = VNTGetInterface<IVNTDBError>(false))
            q->SetOnError({});
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        if (conn)
            conn->Disconnect();
    }

    void Load(const QString &script)
    {
        frame->smmoSql->setText(script);
        frame->SetIsScript(true);
        ASSERT_TRUE(frame->ParseScript());
    }
    // Waits until the run has come to rest (paused or stopped) and the SQL thread is idle.
    bool WaitRest(TfraSql::TRunState state)
    {
        return WaitUntil([&] {
            return frame->RunState() == state && frame->LastThreadState() == 1;
        }, 30000) && WaitUntil([&] { return frame->LastThreadState() == 1; }, 1000);
    }
    // Waits until the table holds `expected` (the server's view) and the thread is idle.
    bool WaitValues(const std::vector<std::string> &expected)
    {
        return WaitUntil([&] { return Values() == expected; }, 30000) &&
               WaitUntil([&] { return frame->LastThreadState() == 1; }, 30000);
    }
    std::vector<std::string> Values()
    {
        std::vector<std::string> v;
        for (const auto &row : wb->Rows("SELECT a FROM t ORDER BY a"))
            if (row[0] != "a")
                v.push_back(row[0]);
        return v;
    }
    int CaretLine()
    {
        int line = 0, index = 0;
        frame->smmoSql->getCursorPosition(&line, &index);
        return line + 1;
    }
};

const QString kFive = QStringLiteral("INSERT INTO t VALUES (1);\n"
                                     "INSERT INTO nosuch VALUES (2);\n"
                                     "INSERT INTO t VALUES (3);\n"
                                     "INSERT INTO t\n  VALUES (4);\n"
                                     "INSERT INTO t VALUES (5);\n"
                                     "\n\n");

} // namespace sqlframe_script_mariadb_test
using namespace ::sqlframe_script_mariadb_test;

TEST_F(ScriptRunTest, FiveStatementsRunToTheBreakpointPastAnErrorThenStepAndRunToTheEnd)
{
    Load(kFive);
    ASSERT_EQ(frame->Debugger().GetScriptCount(), 5);
    frame->smmoSql->setCursorPosition(3, 0);
    frame->ToggleBreakpoint(); // line 4: the fourth statement
    ASSERT_TRUE(frame->actStart->isEnabled());
    frame->actStart->trigger();
    EXPECT_EQ(frame->RunState(), TfraSql::rsRunning);
    EXPECT_TRUE(frame->Locked());
    EXPECT_TRUE(frame->smmoSql->isReadOnly());
    EXPECT_TRUE(frame->actPause->isEnabled());
    EXPECT_FALSE(frame->actStart->isEnabled());

    // The run stops before the breakpoint's statement; the failing second one did not stop it.
    ASSERT_TRUE(WaitRest(TfraSql::rsPaused));
    EXPECT_EQ(Values(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(frame->CurrentLineMark(), 4);
    // The server's error comes a second after the failure: where it already marked the
    // second statement, the caret stands there; otherwise at the paused line.
    if (!frame->smmoSql->hasSelectedText()) {
        EXPECT_EQ(CaretLine(), 4);
    }
    EXPECT_EQ(frame->GutterGlyph(4), 2); // current line with a breakpoint
    EXPECT_TRUE(frame->smmoSql->isReadOnly());
    EXPECT_TRUE(frame->actStart->isEnabled() && frame->actStep->isEnabled() && frame->actStepOver->isEnabled());
    EXPECT_FALSE(frame->actPause->isEnabled());
    EXPECT_FALSE(frame->actSQLCheck->isEnabled());
    // The server's error reaches the frame and marks the second statement.
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty() && frame->smmoSql->hasSelectedText(); }, 5000));
    EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("nosuch"))) << errors.join('\n').toStdString();
    int line = 0, index = 0, lineTo = 0, indexTo = 0;
    frame->smmoSql->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 1);
    frame->grab().save(QStringLiteral(VNT_BINARY_DIR "/sqlframe_script.png"));

    // A step runs the fourth statement and marks the fifth.
    frame->actStep->trigger();
    EXPECT_EQ(frame->RunState(), TfraSql::rsPaused);
    EXPECT_TRUE(WaitValues({"1", "3", "4"}));
    EXPECT_EQ(frame->CurrentLineMark(), 6);
    EXPECT_EQ(frame->GutterGlyph(6), 1);
    EXPECT_EQ(frame->GutterGlyph(4), 3);

    // Start runs the last one (the blank lines after it do not count) and the run ends.
    frame->actStart->trigger();
    ASSERT_TRUE(WaitRest(TfraSql::rsStopped));
    EXPECT_TRUE(WaitValues({"1", "3", "4", "5"}));
    EXPECT_EQ(frame->CurrentLineMark(), -1);
    EXPECT_TRUE(WaitUntil([&] { return !frame->Locked(); }, 5000));
    EXPECT_EQ(frame->LockCount(), 0);
    EXPECT_FALSE(frame->smmoSql->isReadOnly());
    EXPECT_TRUE(frame->actStart->isEnabled());
    EXPECT_TRUE(frame->tbSQL->isEnabled());
    // The script's text went into the history when the run began.
    ASSERT_FALSE(frame->History().empty());
    EXPECT_EQ(frame->History().back(), kFive.toStdString());
}

// The pauses between the statements of a run leave the window going, and a failed
// statement's line is marked with the server's text as a normal run marks it.
TEST_F(ScriptRunTest, ARunKeepsTheWindowGoingAndMarksTheLineThatFailed)
{
    QString script;
    for (int i = 1; i <= 20; ++i)
        script += i == 10 ? QStringLiteral("INSERT INTO nosuch VALUES (10);\n")
                          : QStringLiteral("INSERT INTO t VALUES (%1);\n").arg(i);
    Load(script);
    ASSERT_EQ(frame->Debugger().GetScriptCount(), 20);
    // The window's event loop turns while the script runs: a run that held the
    // loop (a sleep or a blocking wait on each step) would let no timer fire until
    // it had ended. Counted as turns, not measured as time, so a busy machine
    // cannot fail it.
    int turnsWhileRunning = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (frame->RunState() != TfraSql::rsStopped)
            ++turnsWhileRunning;
    });
    frame->actStart->trigger();
    tick.start(0);
    ASSERT_TRUE(WaitRest(TfraSql::rsStopped));
    tick.stop();
    EXPECT_GT(turnsWhileRunning, 0);
    EXPECT_EQ(Values().size(), 19u);
    ASSERT_TRUE(WaitUntil([&] { return errors.join('\n').contains(QStringLiteral("nosuch")); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->hasSelectedText(); }, 5000));
    int line = 0, index = 0, lineTo = 0, indexTo = 0;
    frame->smmoSql->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 9) << "the tenth statement's line";
}

TEST_F(ScriptRunTest, StepMarksFirstRunsItThenStepOverSkipsAndABreakpointOnTheFirstHoldsTheStart)
{
    Load(QStringLiteral("INSERT INTO t VALUES (1);\n-- note\nINSERT INTO t VALUES (2);\nINSERT INTO t VALUES (3);\n"));
    // From stopped a step only marks the first statement.
    frame->actStep->trigger();
    EXPECT_EQ(frame->RunState(), TfraSql::rsPaused);
    EXPECT_EQ(frame->CurrentLineMark(), 1);
    // The next runs it and marks the second; a step over skips that one.
    frame->actStep->trigger();
    EXPECT_TRUE(WaitValues({"1"}));
    EXPECT_EQ(frame->CurrentLineMark(), 3);
    frame->actStepOver->trigger();
    EXPECT_EQ(frame->CurrentLineMark(), 4);
    frame->actStep->trigger();
    EXPECT_EQ(frame->RunState(), TfraSql::rsStopped);
    EXPECT_TRUE(WaitValues({"1", "3"}));
    EXPECT_EQ(frame->CurrentLineMark(), -1);

    // A breakpoint on the first statement: the start runs nothing and pauses there.
    ASSERT_EQ(wb->Exec("DELETE FROM t"), 0);
    frame->smmoSql->setCursorPosition(0, 0);
    frame->ToggleBreakpoint();
    frame->actStart->trigger();
    EXPECT_EQ(frame->RunState(), TfraSql::rsPaused);
    EXPECT_EQ(frame->CurrentLineMark(), 1);
    EXPECT_EQ(frame->GutterGlyph(1), 2);
    // A breakpoint on the comment never stops the run; stop ends it and unlocks.
    frame->smmoSql->setCursorPosition(1, 0);
    frame->Debugger().ToggleBreakpoint(2);
    EXPECT_EQ(frame->GutterGlyph(2), 4);
    frame->ScriptStop();
    EXPECT_EQ(frame->RunState(), TfraSql::rsStopped);
    EXPECT_FALSE(frame->Locked());
    frame->Debugger().ToggleBreakpoint(1);
    frame->actStart->trigger();
    ASSERT_TRUE(WaitRest(TfraSql::rsStopped));
    EXPECT_TRUE(WaitValues({"1", "2", "3"}));
    EXPECT_TRUE(WaitUntil([&] { return !frame->Locked(); }, 5000));
}

// A selection left in the editor before the run (the user's, or the mark of an
// earlier run's failure) is no failure of this run: the caret follows the
// statements to where the run pauses.
TEST_F(ScriptRunTest, ASelectionLeftFromBeforeDoesNotHoldTheCaret)
{
    Load(QStringLiteral("INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nINSERT INTO t VALUES (3);\n"));
    frame->smmoSql->setCursorPosition(2, 0);
    frame->ToggleBreakpoint(); // line 3
    frame->smmoSql->setSelection(0, 0, 0, 6);
    ASSERT_TRUE(frame->smmoSql->hasSelectedText());
    frame->actStart->trigger();
    ASSERT_TRUE(WaitRest(TfraSql::rsPaused));
    EXPECT_EQ(frame->CurrentLineMark(), 3);
    EXPECT_EQ(CaretLine(), 3);
    EXPECT_FALSE(frame->smmoSql->hasSelectedText());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A replace-all reaches the editor as one change however many lines carry marks
// (every statement line of a loaded script does), and its undo and redo likewise;
// every mark stays on its statement's line, and a breakpoint in the tab's stepper
// with it.
TEST_F(ScriptRunTest, ReplaceAllIsOneChangeAndEveryMarkStaysOnItsStatementsLine)
{
    QString script;
    for (int i = 0; i < 400; ++i)
        script += QStringLiteral("INSERT INTO t VALUES (%1); -- %2 text\n").arg(i).arg(i % 10 == 0 ? "needle" : "thread");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("inserts.sql"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
    }
    using Marks = std::vector<std::pair<long, int>>; // line from 0, marker bits
    auto marks = [&] {
        Marks m;
        QsciScintilla &ed = *frame->smmoSql;
        for (long l = long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, 0L, ~0L)); l >= 0;
             l = long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, l + 1, ~0L)))
            m.emplace_back(l, int(ed.SendScintilla(QsciScintillaBase::SCI_MARKERGET, l)));
        return m;
    };
    int inserts = 0;
    QObject::connect(frame->smmoSql, &QsciScintillaBase::SCN_MODIFIED, frame.get(),
                     [&](int, int type, const char *, int, int, int, int, int, int, int) {
                         if (type & QsciScintillaBase::SC_MOD_INSERTTEXT)
                             ++inserts;
                     });
    struct Mode {
        const char *name;
        bool loaded;
        int breakpoint; // a line from 1, or 0
    };
    const Mode modes[] = {{"plain mode", false, 0}, {"loaded script", true, 0}, {"loaded script with a breakpoint", true, 42}};
    struct Replace {
        const char *name, *with;
        int word;
        long added; // lines each occurrence adds
    };
    const Replace replaces[] = {{"within lines", "pin", 0, 0},
                                {"a line added after each", "pin\\n--", so::RegExp, 1}};
    for (const auto &mode : modes)
        for (const auto &r : replaces) {
            SCOPED_TRACE(std::string(mode.name) + ", " + r.name);
            QsciScintilla &ed = *frame->smmoSql;
            if (mode.loaded) {
                ASSERT_TRUE(frame->LoadScript(file));
                ASSERT_EQ(frame->Debugger().GetScriptCount(), 400);
            } else {
                frame->SetIsScript(false);
                ed.setText(script);
            }
            // Bookmarks on a line with an occurrence and on one after it.
            ed.markerAdd(30, 6);
            ed.markerAdd(33, 6);
            if (mode.breakpoint) {
                emit ed.marginClicked(1, mode.breakpoint - 1, Qt::NoModifier);
                ASSERT_EQ(frame->Debugger().Breakpoints(), std::vector<int>{mode.breakpoint});
            }
            const Marks before = marks();
            ASSERT_GE(before.size(), mode.loaded ? 400u : 2u);
            // Where each mark goes: down by the lines added in front of it.
            Marks moved;
            for (const auto &[line, bits] : before)
                moved.emplace_back(line + r.added * ((line + 9) / 10), bits);
            const int breakpointAfter = mode.breakpoint + int(r.added) * ((mode.breakpoint - 1 + 9) / 10);

            inserts = 0;
            EXPECT_EQ(ReplaceInEditor(ed, QStringLiteral("needle"), QString::fromLatin1(r.with),
                                      so::ReplaceAll | r.word, {}),
                      40);
            EXPECT_LE(inserts, 2) << "changes that reached the editor";
            EXPECT_EQ(ed.lines(), 401 + 40 * r.added);
            EXPECT_EQ(marks(), moved);
            if (mode.breakpoint) {
                EXPECT_EQ(frame->Debugger().Breakpoints(), std::vector<int>{breakpointAfter});
            }

            inserts = 0;
            ed.undo();
            EXPECT_LE(inserts, 2) << "changes of the undo";
            EXPECT_EQ(ed.text(), script);
            EXPECT_EQ(marks(), before);
            if (mode.breakpoint) {
                EXPECT_EQ(frame->Debugger().Breakpoints(), std::vector<int>{mode.breakpoint});
            }

            inserts = 0;
            ed.redo();
            EXPECT_LE(inserts, 2) << "changes of the redo";
            EXPECT_EQ(marks(), moved);
            if (mode.breakpoint) {
                EXPECT_EQ(frame->Debugger().Breakpoints(), std::vector<int>{breakpointAfter});
                emit ed.marginClicked(1, breakpointAfter - 1, Qt::NoModifier);
            }
        }
}
