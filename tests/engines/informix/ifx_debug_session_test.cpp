// A debug session against the stand-in: the debugger on one connection, the
// debugged routine running on another in a second thread, meeting only in the
// repository tables.
#include "ifx_engine_fixture.h"

#include "engines/informix/catalogue/VNTIfxRows.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace vnt::test {

namespace ifx_debug_session_test {

using namespace std::chrono_literals;

const char *kStepMe = "CREATE PROCEDURE stepme(n INT)\n"
                      "    DEFINE k INT;\n"
                      "    LET k = n + 1;\n"
                      "    INSERT INTO results VALUES (k);\n"
                      "    LET k = k * 10;\n"
                      "    INSERT INTO results VALUES (k);\n"
                      "END PROCEDURE;\n";

class IfxDebugSessionTest : public IfxEngineTest {
protected:
    void SetUp() override
    {
        IfxEngineTest::SetUp();
        m_dbg = Connected(LogClause());
        Exec(m_dbg.get(), "create table results (v int)");
        Exec(m_dbg.get(), kStepMe);
        // What the test's own statements made in a MODE ANSI database is its
        // open work until committed: the debugger's steps never end it.
        if (m_dbg->IsANSI())
            Exec(m_dbg.get(), "commit work");
        ASSERT_EQ(0, m_dbg->InstallRepository());
        ASSERT_EQ(0, m_dbg->CreateDebugVersion("Proc_Proc", "stepme", 0));
        std::string name = "stepme", original;
        int id = 0;
        ASSERT_EQ(0, m_dbg->CreateOriginalVersion("Proc_Proc", name, id, true, m_positions, original));
        m_text = original;
        m_routine = std::to_string(id);
        m_dbg->GetSessionID(m_session);
        ASSERT_FALSE(m_session.empty());

        m_run = NewConnection();
        ASSERT_EQ(0, m_run->connect("", 0));
        ASSERT_EQ(0, m_run->SelectDB(m_db));
    }
    virtual std::string LogClause() const { return "with log"; }
    void TearDown() override
    {
        // A test that failed half way leaves the routine halted: the debugger
        // stops waiting, which lets every wait of the routine go.
        if (m_call.valid() && m_call.wait_for(0s) != std::future_status::ready) {
            m_dbg->DebugStopWaiting(m_session, m_routine);
            EXPECT_EQ(std::future_status::ready, m_call.wait_for(60s)) << "the routine was not released";
        }
        IfxEngineTest::TearDown();
    }

    // Makes the debug version of another procedure the one the test debugs.
    void Debug(const std::string &procedure)
    {
        ASSERT_EQ(0, m_dbg->CreateDebugVersion("Proc_Proc", procedure, 0));
        std::string name = procedure;
        int id = 0;
        m_positions.clear();
        ASSERT_EQ(0, m_dbg->CreateOriginalVersion("Proc_Proc", name, id, true, m_positions, m_text));
        m_routine = std::to_string(id);
    }
    // The offset of a statement of the original text.
    int At(const std::string &statement) const { return static_cast<int>(m_text.find(statement)); }

    // Starts the routine in the second session. The thread is detached, so a
    // routine that is never released fails the test instead of hanging it.
    void Run(const std::string &sql)
    {
        std::packaged_task<int()> task([run = m_run, sql]() mutable {
            const int code = run->ExecDirect(sql);
            run.reset(); // the fixture's reference is the last one once the call is over
            return code;
        });
        m_call = task.get_future();
        std::thread(std::move(task)).detach();
    }

    // Polls the debugger's view until the condition holds (or a minute passed).
    bool WaitFor(const std::function<bool()> &condition)
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            if (condition())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    // The routine's position row: session, position, step, user, host, state.
    TIfxRows Position()
    {
        TIfxRows rows;
        m_dbg->DebugNextStep(m_session, m_routine, "", rows.data);
        return rows;
    }
    bool HaltedAt(int position, int step)
    {
        const TIfxRows p = Position();
        return p.Count() == 1 && p.Get(1, "feld_5") == std::to_string(position) &&
               std::atoi(p.Get(1, "feld_6").c_str()) >= step && p.Get(1, "feld_9") == "0";
    }
    std::map<std::string, std::string> Values()
    {
        TIfxRows rows;
        EXPECT_EQ(0, m_dbg->DebugReadValues(m_session, m_routine, rows.data));
        std::map<std::string, std::string> out;
        for (int r = 1; r <= rows.Count(); ++r)
            out[TrimEx(rows.Get(r, std::size_t(0)))] = TrimEx(rows.Get(r, std::size_t(1)));
        return out;
    }
    // Attaches to the routine once it registered and gives the first step, which
    // lets it go from where it registered to its first statement; its session id.
    std::string Attach()
    {
        EXPECT_TRUE(WaitFor([this] { return m_dbg->DebugCheckProcessEntry(m_session) == 1; }));
        const TIfxRows p = Position();
        const std::string client = p.Get(1, "feld_2");
        EXPECT_FALSE(client.empty());
        EXPECT_EQ(0, m_dbg->DebugInit(m_session, client, m_routine));
        EXPECT_EQ("0", Position().Get(1, "feld_6")) << "still where it registered";
        EXPECT_EQ(0, m_dbg->DebugStep(m_session, client, m_routine));
        return client;
    }
    std::string One(const std::string &sql)
    {
        TData rows;
        TStringList info;
        m_dbg->SelectResult(sql, rows, info);
        return rows.size() > 1 && !rows[1].empty() ? TrimEx(rows[1][0]) : std::string();
    }

    Ref<TVNTInformix> m_dbg, m_run;
    std::string m_session, m_routine, m_text;
    TIntVector m_positions;
    std::future<int> m_call;
};

} // namespace ifx_debug_session_test
using namespace ifx_debug_session_test;

TEST_F(IfxDebugSessionTest, RoutineStepsStopsAtABreakpointAndTakesAChangedValue)
{
    // every statement of the original text is a position the debugger may stop at
    for (const char *s : {"LET k = n + 1", "INSERT INTO results VALUES (k)", "LET k = k * 10", "END PROCEDURE"})
        EXPECT_NE(m_positions.end(), std::find(m_positions.begin(), m_positions.end(), At(s))) << s;
    TIfxRows vars;
    ASSERT_EQ(0, m_dbg->DebugReadVars(m_routine, vars.data));
    ASSERT_EQ(2, vars.Count());
    EXPECT_EQ("n", vars.Get(1, "feld_2"));
    EXPECT_EQ("k", vars.Get(2, "feld_2"));

    ASSERT_EQ(0, m_dbg->DebugStart(m_session, m_routine));
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
    EXPECT_EQ(1, m_dbg->DebugCheckFlowEntry(m_session));
    Run("execute procedure stepme(4)");
    const std::string client = Attach();

    // the first halt: before the first statement
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n + 1"), 1); }));
    EXPECT_EQ("4", Values()["n"]);
    // asked for the stop it waits for, the debugger never takes the one it has left for a new halt
    TIfxRows seen, next;
    m_dbg->DebugNextStep(m_session, m_routine, "1", seen.data);
    m_dbg->DebugNextStep(m_session, m_routine, "2", next.data);
    EXPECT_EQ(1, seen.Count());
    EXPECT_EQ(0, next.Count());
    // one step
    ASSERT_EQ(0, m_dbg->DebugStep(m_session, client, m_routine));
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("INSERT INTO results VALUES (k)"), 2); }));
    EXPECT_EQ("5", Values()["k"]);

    // to the breakpoint on the second INSERT, where the debugger changes k
    const int second = static_cast<int>(m_text.rfind("INSERT INTO results VALUES (k)"));
    ASSERT_EQ(0, m_dbg->DebugRefreshBreakpoints(m_session, m_routine, {second}));
    ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(second, 3); }));
    EXPECT_EQ("50", Values()["k"]);
    ASSERT_EQ(0, m_dbg->DebugWriteValues(m_session, m_routine, "k", "7"));
    ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));

    // the routine ends and waits until the debugger lets it go
    ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
    ASSERT_EQ(0, m_dbg->DebugDelDebugVars(m_session, m_routine));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
    EXPECT_EQ(0, m_call.get());
    EXPECT_EQ("2", One("select count(*) from results where v in (5, 7)"));
    EXPECT_EQ("0", One("select count(*) from results where v = 50"));
    // the step row of the finished run goes with the flow entries
    EXPECT_EQ(1, m_dbg->DebugCheckFlowEntry(m_session));
    ASSERT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
    EXPECT_EQ(0, m_dbg->DebugCheckFlowEntry(m_session));
    EXPECT_EQ(0, m_dbg->DebugCheckProcessEntry(m_session));
    ASSERT_EQ(0, m_dbg->DebugEnd(m_session, m_routine));
    EXPECT_EQ("0", One("select count(*) from vnt_tab1"));
    EXPECT_EQ("0", One("select count(*) from vnt_tab2"));
}

// A typed value the variable cannot take would fail the routine, and with it the
// caller's run: it is refused and nothing is written, while a value that fits is
// taken at the same halt.
TEST_F(IfxDebugSessionTest, AValueTheVariableCannotTakeIsRefusedAndOneThatFitsIsTaken)
{
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
    Run("execute procedure stepme(4)");
    const std::string client = Attach();
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n + 1"), 1); }));
    ASSERT_EQ(0, m_dbg->DebugStep(m_session, client, m_routine));
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("INSERT INTO results VALUES (k)"), 2); }));
    for (const char *typed : {"abc", "5x"}) {
        SCOPED_TRACE(typed);
        EXPECT_NE(0, m_dbg->DebugWriteValues(m_session, m_routine, "k", typed));
        std::string words;
        m_dbg->GetErrorText(words);
        EXPECT_NE(std::string::npos, words.find("1213")) << words;
        EXPECT_EQ("0", One("select count(*) from vnt_tab5 where feld_5='D'"));
    }
    ASSERT_EQ(0, m_dbg->DebugWriteValues(m_session, m_routine, "k", "9"));
    ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));
    ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
    ASSERT_EQ(0, m_dbg->DebugDelDebugVars(m_session, m_routine));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
    EXPECT_EQ(0, m_call.get());
    EXPECT_EQ("2", One("select count(*) from results where v in (9, 90)"));
    EXPECT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
}

TEST_F(IfxDebugSessionTest, AnExceptionCaughtInANestedBlockKeepsTheSessionGoing)
{
    Exec(m_dbg.get(), "CREATE PROCEDURE caught(n INT)\n"
                      "    DEFINE k INT;\n"
                      "    LET k = n;\n"
                      "    BEGIN\n"
                      "        ON EXCEPTION\n"
                      "            LET k = k + 100;\n"
                      "        END EXCEPTION;\n"
                      "        RAISE EXCEPTION -746, 0, 'inner';\n"
                      "    END;\n"
                      "    LET k = k + 1;\n"
                      "    INSERT INTO results VALUES (k);\n"
                      "END PROCEDURE;\n");
    ASSERT_NO_FATAL_FAILURE(Debug("caught"));
    ASSERT_EQ(0, m_dbg->DebugStart(m_session, m_routine));
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
    Run("execute procedure caught(1)");
    const std::string client = Attach();
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n;"), 1); }));
    // Every statement halts: the handler's, and those after the nested block.
    int step = 1;
    for (const char *s :
         {"BEGIN", "RAISE EXCEPTION", "LET k = k + 100", "LET k = k + 1;", "INSERT INTO results", "END PROCEDURE"}) {
        ASSERT_EQ(0, m_dbg->DebugStep(m_session, client, m_routine));
        ++step;
        ASSERT_TRUE(WaitFor([&] { return HaltedAt(At(s), step); }))
            << s << ": rows " << Position().Count() << ", at " << Position().Get(1, "feld_5") << ", step " << Position().Get(1, "feld_6") << ", ended "
            << Position().Get(1, "feld_9");
    }
    EXPECT_EQ("102", Values()["k"]);
    // Only the routine's end ends the session.
    ASSERT_EQ(0, m_dbg->DebugStep(m_session, client, m_routine));
    ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
    EXPECT_EQ(0, m_call.get());
    EXPECT_EQ("102", One("select v from results"));
    EXPECT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
}

TEST_F(IfxDebugSessionTest, ASecondRunInTheSameSessionCountsItsStopsAnew)
{
    // The debugger asks for the stop it waits for by its number: the second run
    // in a session must number its stops from the start again.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
        Run("execute procedure stepme(" + std::to_string(run) + ")");
        const std::string client = Attach();
        ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n + 1"), 1); }));
        TIfxRows first;
        m_dbg->DebugNextStep(m_session, m_routine, "1", first.data);
        EXPECT_EQ(1, first.Count()) << "at step " << Position().Get(1, "feld_6");
        ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));
        ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
        ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
        ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
        EXPECT_EQ(0, m_call.get());
        ASSERT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
    }
}

TEST_F(IfxDebugSessionTest, StopRequestEndsTheRoutineWithItsException)
{
    EXPECT_EQ(-2, m_dbg->DebugStopRunning(m_session, "1", m_routine)) << "nothing runs yet";
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
    Run("execute procedure stepme(1)");
    const std::string client = Attach();
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n + 1"), 1); }));
    ASSERT_EQ(0, m_dbg->DebugStopRunning(m_session, client, m_routine));
    // the routine reports its end with the error before it lets go
    ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
    EXPECT_EQ("-213", Position().Get(1, "feld_10"));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
    EXPECT_EQ(-213, m_call.get());
    EXPECT_EQ("0", One("select count(*) from results"));
    EXPECT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
}

TEST_F(IfxDebugSessionTest, WithoutAWaitingDebuggerTheRoutineRunsUndisturbed)
{
    // a debugger that waits for another host's sessions
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", "elsewhere"));
    Run("execute procedure stepme(2)");
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
    EXPECT_EQ(0, m_call.get());
    EXPECT_EQ("2", One("select count(*) from results where v in (3, 30)"));
    EXPECT_EQ(0, m_dbg->DebugCheckProcessEntry(m_session));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    EXPECT_EQ(0, m_dbg->DebugCheckFlowEntry(m_session));
}

TEST_F(IfxDebugSessionTest, ADebuggerThatStopsWaitingLetsTheRoutineGoOn)
{
    // before the debugger attached, and while the routine is halted
    for (const bool attach : {false, true}) {
        SCOPED_TRACE(attach ? "halted" : "registered");
        Exec(m_dbg.get(), "delete from results");
        ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
        Run("execute procedure stepme(2)");
        ASSERT_TRUE(WaitFor([this] { return m_dbg->DebugCheckProcessEntry(m_session) == 1; }));
        if (attach) {
            Attach();
            ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n + 1"), 1); }));
        }
        ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
        ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
        EXPECT_EQ(0, m_call.get());
        EXPECT_EQ("2", One("select count(*) from results where v in (3, 30)"));
        // the routine's rows went with it
        EXPECT_EQ(0, m_dbg->DebugCheckProcessEntry(m_session));
        EXPECT_EQ("0", One("select count(*) from vnt_tab5 where feld_5='P'"));
        ASSERT_EQ(0, m_dbg->DebugEnd(m_session, m_routine));
    }
}

// A call made inside an open transaction is not held: the debugger could not see
// it, and its own writes would meet the caller's locks. It runs as the original
// does; once the caller commits, the end and the put-back go through.
TEST_F(IfxDebugSessionTest, ACallerInsideATransactionRunsOnUndebugged)
{
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
    ASSERT_EQ(0, m_run->ExecDirect("begin work"));
    ASSERT_EQ(0, m_run->ExecDirect("insert into results values (99)"));
    Run("execute procedure stepme(4)");
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(10s)) << "the caller is held";
    EXPECT_EQ(0, m_call.get());
    EXPECT_EQ(0, m_dbg->DebugCheckProcessEntry(m_session));
    ASSERT_EQ(0, m_run->ExecDirect("commit work"));
    EXPECT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    EXPECT_EQ(0, m_dbg->DebugEnd(m_session, m_routine));
    std::string name = "stepme", original;
    int id = 0;
    TIntVector positions;
    EXPECT_EQ(0, m_dbg->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original))
        << ErrorText(m_dbg.get());
    Ref<TVNTInformix> fresh = NewConnection();
    ASSERT_EQ(0, fresh->connect(m_db, 0));
    EXPECT_EQ((std::vector<std::string>{"5", "50", "99"}), RowsOf(fresh.get(), "select v from results order by v"));
    EXPECT_EQ(std::vector<std::string>{"0"}, RowsOf(fresh.get(), "select count(*) from sysprocedures where procname "
                                                                  "matches 'dbg_*'"));
}

// A put-back from another session while a debugger holds a call waits for the
// call a bounded while and then refuses, rather than cut it part-way; once the
// call has ended it goes through.
TEST_F(IfxDebugSessionTest, APutBackNeverCutsACallInsideTheDebugVersion)
{
    ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
    Run("execute procedure stepme(4)");
    const std::string client = Attach();
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET k = n + 1"), 1); }));
    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect(m_db, 0));
    std::string name = "stepme", original;
    int id = 0;
    TIntVector positions;
    EXPECT_NE(0, other->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original));
    EXPECT_NE(std::string::npos, ErrorText(other.get()).find("stepme")) << ErrorText(other.get());
    EXPECT_EQ("1", One("select count(*) from sysprocedures where procname = 'dbg_" + m_routine + "'"));

    ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));
    ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
    ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
    EXPECT_EQ(0, m_call.get()) << ErrorText(m_run.get());
    EXPECT_EQ("2", One("select count(*) from results where v in (5, 50)"));
    ASSERT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
    ASSERT_EQ(0, m_dbg->DebugEnd(m_session, m_routine));
    name = "stepme";
    id = 0;
    EXPECT_EQ(0, other->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original))
        << ErrorText(other.get());
    EXPECT_EQ("0", One("select count(*) from sysprocedures where procname = 'dbg_" + m_routine + "'"));
}

// A value typed for a variable reaches the routine exactly as typed, or is
// refused with the variable named: judged by the row the routine inserts after
// the value was typed at its INSERT. A date is shown in the session's form.
TEST_F(IfxDebugSessionTest, ATypedValueReachesTheRoutineExactlyOrIsRefused)
{
    Exec(m_dbg.get(), "create table typed (cl lvarchar(3000), cc varchar(10), cd date, cb int8, cs smallint)");
    Exec(m_dbg.get(), "CREATE PROCEDURE pv()\n"
                      "    DEFINE vl LVARCHAR(3000);\n"
                      "    DEFINE vc VARCHAR(10);\n"
                      "    DEFINE vd DATE;\n"
                      "    DEFINE vb INT8;\n"
                      "    DEFINE vs SMALLINT;\n"
                      "    LET vl = 'l';\n"
                      "    LET vc = 'c';\n"
                      "    LET vd = MDY(1, 2, 2003);\n"
                      "    LET vb = 7;\n"
                      "    LET vs = 1;\n"
                      "    INSERT INTO typed VALUES (vl, vc, vd, vb, vs);\n"
                      "END PROCEDURE;\n");
    ASSERT_NO_FATAL_FAILURE(Debug("pv"));
    const std::string longText(300, 'y'), fits(255, 'x');
    const struct {
        const char *variable;
        std::string typed;
        std::string written; // as a fresh session reads the column (a date: MDY's arguments)
        bool taken;
    } cases[] = {
        {"vl", fits, fits, true},
        {"vl", longText, "l", false},
        {"vc", "abcdefghij", "abcdefghij", true},
        {"vc", "abcdefghijk", "c", false},
        {"vd", "02.01.2003", "1,2,2003", true}, // as it is shown
        {"vd", "29.02.2024", "2,29,2024", true},
        {"vd", "29 02 2024", "2,29,2024", true},
        {"vd", "2024-02-29", "2,29,2024", true},
        {"vd", "31.02.2024", "1,2,2003", false},
        {"vd", "37623", "1,2,2003", false}, // a day number is no date typed
        {"vb", "-9223372036854775807", "-9223372036854775807", true},
        {"vb", "-9223372036854775808", "7", false},
        {"vs", "-32767", "-32767", true},
        {"vs", "40000", "1", false},
    };
    const int insert = At("INSERT INTO typed");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.typed.substr(0, 30));
        Exec(m_dbg.get(), "delete from typed");
        ASSERT_EQ(0, m_dbg->DebugStartStop(m_session, m_routine, "", ""));
        Run("execute procedure pv()");
        const std::string client = Attach();
        ASSERT_TRUE(WaitFor([&] { return HaltedAt(At("LET vl = 'l'"), 1); }));
        ASSERT_EQ(0, m_dbg->DebugRefreshBreakpoints(m_session, m_routine, {insert}));
        ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));
        ASSERT_TRUE(WaitFor([&] { return HaltedAt(insert, 2); }));
        EXPECT_EQ("02.01.2003", Values()["vd"]);
        const int rc = m_dbg->DebugWriteValues(m_session, m_routine, c.variable, c.typed);
        std::string words;
        m_dbg->GetErrorText(words);
        EXPECT_EQ(c.taken, rc == 0) << words;
        if (!c.taken) {
            EXPECT_NE(std::string::npos, words.find(c.variable)) << words;
        }
        ASSERT_EQ(0, m_dbg->DebugRefreshBreakpoints(m_session, m_routine, {}));
        ASSERT_EQ(0, m_dbg->DebugStartPause(m_session, client, m_routine));
        ASSERT_TRUE(WaitFor([&] { return Position().Get(1, "feld_9") == "1"; }));
        ASSERT_EQ(0, m_dbg->DebugDelDebugVars(m_session, m_routine));
        ASSERT_EQ(0, m_dbg->DebugStopWaiting(m_session, m_routine));
        ASSERT_EQ(std::future_status::ready, m_call.wait_for(60s));
        EXPECT_EQ(0, m_call.get()) << ErrorText(m_run.get());
        ASSERT_EQ(0, m_dbg->DebugDelFlowEntries(m_session));
        Ref<TVNTInformix> fresh = NewConnection();
        ASSERT_EQ(0, fresh->connect(m_db, 0));
        if (c.variable == std::string("vd"))
            EXPECT_EQ(std::vector<std::string>{"1"},
                      RowsOf(fresh.get(), "select count(*) from typed where cd = mdy(" + c.written + ")"));
        else
            EXPECT_EQ(std::vector<std::string>{c.written},
                      RowsOf(fresh.get(), std::string("select c") + (c.variable + 1) + " from typed"));
    }
}

TEST_F(IfxDebugSessionTest, CallScriptsAndRefusedIds)
{
    TStringList params;
    params.Add("5", 2);
    params.Add("<NULL>", 2);
    params.Add("abc", 13); // VARCHAR
    params.Add("it's", 13);
    std::string script;
    ASSERT_EQ(0, m_dbg->DebugCreateScript(5, "p", params, script));
    EXPECT_EQ("EXECUTE PROCEDURE p(5,NULL,'abc','it''s')", script);
    TStringList none;
    none.Add("", 0);
    ASSERT_EQ(0, m_dbg->DebugCreateScript(3, "f", none, script));
    EXPECT_EQ("EXECUTE FUNCTION f()", script);
    EXPECT_EQ(4, m_dbg->DebugCreateScript(7, "x", none, script));

    // ids are numbers; anything else never reaches a statement
    EXPECT_NE(0, m_dbg->DebugStart("1 or 1=1", m_routine));
    EXPECT_EQ(-1, m_dbg->DebugCheckFlowEntry("0);drop table results"));
    EXPECT_EQ("0", One("select count(*) from vnt_tab1"));
    // a value with quotes arrives as it was written (for a name the routine does
    // not declare, which no type check holds back)
    ASSERT_EQ(0, m_dbg->DebugWriteValues(m_session, m_routine, "note", "say \"hi\"; 'now'"));
    EXPECT_EQ("say \"hi\"; 'now'", One("select feld_8 from vnt_tab5 where feld_5='D'"));
}

namespace ifx_debug_session_test {

// In a MODE ANSI database every statement opens a transaction and an UPDATE or
// DELETE that finds no row answers 100.
class IfxDebugSessionAnsiTest : public IfxDebugSessionTest {
protected:
    std::string LogClause() const override { return "with log mode ansi"; }
};

} // namespace ifx_debug_session_test
using namespace ifx_debug_session_test;

// The debugger's side of a session, step by step, judged from another session:
// waiting for a call is refused (a caller's rows would stay unseen in its
// transaction), each other request is there for the routine's session to see, a
// delete that finds nothing is no failure, and no lock is left behind.
TEST_F(IfxDebugSessionAnsiTest, SessionRequestsAreCommittedAndEmptyDeletesPass)
{
    EXPECT_TRUE(m_dbg->IsANSI());
    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect("", 0));
    ASSERT_EQ(0, other->SelectDB(m_db));
    auto seen = [&](const std::string &sql) {
        TData rows;
        TStringList info;
        other->SelectResult(sql, rows, info);
        const std::string v = rows.size() > 1 && !rows[1].empty() ? TrimEx(rows[1][0]) : std::string();
        Exec(other.get(), "commit work"); // a fresh view next time
        return v;
    };
    const std::string s = m_session, r = m_routine, client = "77";
    const std::string rows1 = "select count(*) from vnt_tab1 where feld_1=" + s + " and feld_3=";

    ASSERT_EQ(0, m_dbg->DebugStart(s, r));
    EXPECT_EQ("1", seen(rows1 + "'L'"));
    // A call here runs in a transaction the debugger cannot see into: waiting for
    // one is refused with the reason, and no caller is held.
    EXPECT_NE(0, m_dbg->DebugStartStop(s, r, "", ""));
    EXPECT_NE(std::string::npos, ErrorText(m_dbg.get()).find("MODE ANSI")) << ErrorText(m_dbg.get());
    EXPECT_EQ("0", seen(rows1 + "'I'"));
    Exec(other.get(), "execute procedure stepme(1)");
    EXPECT_EQ("2", seen("select count(*) from results where v in (2, 20)")) << "the caller runs on";
    Exec(other.get(), "delete from results");
    Exec(other.get(), "commit work");
    // The other requests as a debugger that waits would send them: its waiting row
    // is written here.
    Exec(other.get(), "insert into vnt_tab1 (feld_1,feld_3,feld_4,feld_7,feld_8) values (" + s + ",'I'," + r + ",'','')");
    Exec(other.get(), "commit work");
    ASSERT_EQ(0, m_dbg->DebugInit(s, client, r));
    EXPECT_EQ("1", seen(rows1 + "'U'"));
    // the step request of the attach is taken away by the first continue, then there is none
    ASSERT_EQ(0, m_dbg->DebugStartPause(s, client, r));
    ASSERT_EQ(0, m_dbg->DebugStartPause(s, client, r));
    ASSERT_EQ(0, m_dbg->DebugStep(s, client, r));
    EXPECT_EQ("3", seen("select feld_6 from vnt_tab1 where feld_1=" + s + " and feld_2=" + client + " and feld_3='D'"));
    EXPECT_EQ("1", seen("select count(*) from vnt_tab2 where feld_1=" + s + " and feld_3=-1"));
    // the first breakpoints replace none
    ASSERT_EQ(0, m_dbg->DebugRefreshBreakpoints(s, r, {m_positions.back()}));
    EXPECT_EQ("1", seen("select count(*) from vnt_tab2 where feld_1=" + s + " and feld_3>0"));
    ASSERT_EQ(0, m_dbg->DebugWriteValues(s, r, "k", "7"));
    EXPECT_EQ("1", seen("select count(*) from vnt_tab5 where feld_1=" + s + " and feld_5='D'"));
    ASSERT_EQ(0, m_dbg->DebugDelDebugVars(s, r));
    ASSERT_EQ(0, m_dbg->DebugDelDebugVars(s, r)) << "no changed value left";
    EXPECT_EQ("0", seen("select count(*) from vnt_tab5"));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(s, r));
    ASSERT_EQ(0, m_dbg->DebugStopWaiting(s, r)) << "nothing left to stop";
    ASSERT_EQ(0, m_dbg->DebugDelFlowEntries(s)) << "the flow entries went with the stop";
    ASSERT_EQ(0, m_dbg->DebugEnd(s, r));
    ASSERT_EQ(0, m_dbg->DebugEnd(s, r)) << "a second end finds nothing";
    EXPECT_EQ("0", seen("select count(*) from vnt_tab1"));
    EXPECT_EQ("0", seen("select count(*) from vnt_tab2"));

    // the debugger's session holds no lock on the repository
    Exec(other.get(), "insert into vnt_tab2 (feld_1,feld_2,feld_3) values (1,1,1)");
    Exec(other.get(), "delete from vnt_tab2 where feld_1=1");
    Exec(other.get(), "commit work");

    // and the original comes back
    std::string name = "stepme", original;
    int id = 0;
    TIntVector positions;
    ASSERT_EQ(0, m_dbg->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original));
    EXPECT_EQ("0", seen("select count(*) from sysprocedures where procname='dbg_" + r + "'"));
    EXPECT_EQ("0", seen("select count(*) from vnt_tab3"));
    Exec(other.get(), "execute procedure stepme(1)");
    EXPECT_EQ("2", seen("select count(*) from results where v in (2, 20)")) << "the original computes again";
}

} // namespace vnt::test
