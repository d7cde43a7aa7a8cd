// The script stepper over scripts cut by the MySQL script parser: stepping,
// skipping and running to breakpoints, breakpoints that follow edited lines, the
// gutter bits, and scripts that are empty or cannot be cut.
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "workbench/VNTDebugger.h"

#include "core/VNTLanguage.h"
#include "core/VNTListError.h"
#include "core/VNTObjFactory.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Editor line (from 1) of a character position.
int lineOf(const std::string &text, int pos)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + std::min<std::size_t>(pos, text.size()), '\n'));
}

struct Stepper {
    TMySqlScriptParser parser;
    TDebugger dbg;
    std::string script;
    std::vector<std::string> executed;
    std::vector<int> breakpointEvents;

    explicit Stepper(std::string text) : script(std::move(text))
    {
        dbg.StepPauseMs = 0;
        dbg.SetScriptParser(&parser);
        dbg.OnPosToLine = [this](int pos) { return lineOf(script, pos); };
        dbg.OnExecLine = [this] { executed.push_back(dbg.GetLineStatement(dbg.CurrentLine())); };
        dbg.OnBreakpointChange = [this](int line) { breakpointEvents.push_back(line); };
    }
    // What the frame does: run until a breakpoint or the end.
    void runOn()
    {
        dbg.Run();
        while (dbg.IsRunning())
            dbg.Step();
    }
};

const char *kFive = "SELECT 1;\n"
                    "SELECT 2;\n"
                    "UPDATE t\n  SET a = 1;\n"
                    "SELECT 4;\n"
                    "SELECT 5;\n";

} // namespace

TEST(Stepper, StepsSkipsAndRunsToBreakpointsOverFiveStatements)
{
    Stepper s(kFive);
    ASSERT_TRUE(s.dbg.ParseScript(s.script));
    ASSERT_EQ(s.dbg.GetScriptCount(), 5);
    EXPECT_EQ(s.dbg.GetDebugLine(2), 3);
    EXPECT_EQ(s.dbg.GetLineCount(3), 2);
    EXPECT_EQ(s.dbg.GetLineCount(4), -1);
    s.dbg.ToggleBreakpoint(5);
    s.dbg.ToggleBreakpoint(6);

    // The first step only marks line 1.
    s.dbg.Step();
    EXPECT_EQ(s.dbg.GetState(), TDebugger::dsPaused);
    EXPECT_EQ(s.dbg.CurrentLine(), 1);
    EXPECT_TRUE(s.executed.empty());
    // One step executes it and marks the next; a skip marks the third unexecuted.
    s.dbg.Step();
    EXPECT_EQ(s.dbg.CurrentLine(), 2);
    s.dbg.StepOver();
    EXPECT_EQ(s.dbg.CurrentLine(), 3);
    EXPECT_EQ(s.dbg.GetLastLine(), 2);
    // Running stops at the breakpoint on line 5.
    s.runOn();
    EXPECT_EQ(s.dbg.GetState(), TDebugger::dsPaused);
    EXPECT_EQ(s.dbg.CurrentLine(), 5);
    EXPECT_EQ(s.dbg.GetLineInfos(5), TDebugger::liCurrent | TDebugger::liBreakpoint | TDebugger::liStatement);
    EXPECT_EQ(s.dbg.GetLineInfos(4), 0);
    EXPECT_EQ(s.dbg.GetLineInfos(0), 0);
    // ... then at line 6, and the step after the last statement stops.
    s.runOn();
    EXPECT_EQ(s.dbg.CurrentLine(), 6);
    s.dbg.Step();
    EXPECT_TRUE(s.dbg.IsStopped());
    EXPECT_EQ(s.dbg.CurrentLine(), -1);
    EXPECT_EQ(s.executed,
              (std::vector<std::string>{"SELECT 1", "UPDATE t\n  SET a = 1", "SELECT 4", "SELECT 5"}));
}

TEST(Stepper, BreakpointsFollowEditedLines)
{
    TDebugger dbg;
    std::vector<int> events;
    dbg.OnBreakpointChange = [&](int line) { events.push_back(line); };
    dbg.ToggleBreakpoint(5);
    dbg.ToggleBreakpoint(5);
    dbg.ToggleBreakpoint(0);
    EXPECT_TRUE(dbg.Breakpoints().empty());
    EXPECT_EQ(events, (std::vector<int>{5, 5}));
    for (int line : {10, 3, 7})
        dbg.ToggleBreakpoint(line);
    dbg.LineDeleted(6, 2);
    EXPECT_EQ(dbg.Breakpoints(), (std::vector<int>{3, 8}));
    dbg.LineInserted(3, 3);
    EXPECT_EQ(dbg.Breakpoints(), (std::vector<int>{6, 11}));
}

TEST(Stepper, EmptyAndUncuttableScripts)
{
    Stepper empty("");
    ASSERT_TRUE(empty.dbg.ParseScript(""));
    empty.dbg.Step();
    empty.dbg.Run();
    EXPECT_TRUE(empty.dbg.IsStopped());
    EXPECT_EQ(empty.dbg.CurrentLine(), -1);

    Stepper broken("SELECT 1;\nSELECT 'open");
    std::string error;
    int position = -1;
    broken.dbg.OnError = [&](const std::string &text, int pos) {
        error = text;
        position = pos;
    };
    EXPECT_FALSE(broken.dbg.ParseScript(broken.script));
    EXPECT_EQ(position, 10);
    EXPECT_EQ(error, "Der Parser konnte die aktuelle SQL-Anweisung an Position 10 nicht untersuchen.");
    EXPECT_EQ(broken.dbg.GetScriptCount(), 0);

    TDebugList list;
    EXPECT_THROW(list.Get(0), EListError);
    list.Add({1, 1, 0, 5});
    EXPECT_EQ(list.IndexOfLine(1), 0);
    EXPECT_THROW(list.SetCount(-1), EListError);
}

TEST(Stepper, TranslatedErrorTextIsFilledNotFormatted)
{
    // A translation that printf would read as conversions (and %n as a write).
    QTemporaryDir dir;
    QFile f(dir.filePath("hostile.lng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Hostile\r\n\r\n\r\n24000=%s %d %n at %d\r\n");
    f.close();
    RegisterLanguageService();
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    ASSERT_TRUE(lang);
    lang->AddLangConst(24000, "Der Parser konnte die aktuelle SQL-Anweisung an Position %d nicht untersuchen.");
    lang->SetDefaultLanguage("Deutsch");
    lang->AddLangPath(dir.path().toStdString());
    lang->SetLanguage("Hostile");
    ASSERT_EQ(LocText(24000), "%s %d %n at %d");

    Stepper broken("SELECT 1;\nSELECT 'open");
    std::string error;
    broken.dbg.OnError = [&](const std::string &text, int) { error = text; };
    EXPECT_FALSE(broken.dbg.ParseScript(broken.script));
    EXPECT_EQ(error, "%s 10 %n at %d");
}
