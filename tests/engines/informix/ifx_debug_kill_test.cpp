// The Informix debugger when its program dies or another program comes along, on
// the stand-in: a debugging program (a process of its own) killed while it runs to
// a breakpoint, holds a step or waits for a call lets another session's call run at
// once, and the next connect puts the routine back as the catalogue held it; a
// MODE ANSI database refuses the run before any caller could be held. A second
// program that connects while a first halts at a breakpoint is not offered that
// routine, and the first run ends with both its writes.
#include "ifx_engine_fixture.h"

#include "engines/informix/catalogue/VNTIfxRows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

namespace vnt::test {

namespace ifx_debug_kill_test {

using namespace std::chrono_literals;

const char *kVictim = "CREATE PROCEDURE victim(n INT) RETURNING INT;\n"
                      "    DEFINE k INT;\n"
                      "    LET k = n + 1;\n"
                      "    INSERT INTO results VALUES (k);\n"
                      "    LET k = k * 10;\n"
                      "    INSERT INTO results VALUES (k);\n"
                      "    RETURN k;\n"
                      "END PROCEDURE;\n";

std::string EnvOf(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit = 60s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Written whole or not at all: the parent kills the child once the file is there.
void WriteReady(const std::string &path, const std::string &text)
{
    {
        std::ofstream out(path + ".part");
        out << text;
    }
    std::filesystem::rename(path + ".part", path);
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Outside an anonymous namespace: the tests derive from it.
class IfxDebugKillTest : public IfxEngineTest {
protected:
    // One program's debugger: its connection, session and the routine's repository id.
    struct TDebugger {
        Ref<TVNTInformix> conn, run;
        std::string session, routine, text;
        std::future<int> call;
    };

    Ref<TVNTInformix> Open(const std::string &db)
    {
        Ref<TVNTInformix> c = NewConnection();
        EXPECT_EQ(0, c->connect("", 0));
        EXPECT_EQ(0, c->SelectDB(db));
        return c;
    }
    static std::string One(IVNTConnection *c, const std::string &sql)
    {
        const std::vector<std::string> rows = RowsOf(c, sql);
        return rows.empty() ? std::string() : TrimEx(rows[0]);
    }
    static std::string Joined(const std::vector<std::string> &rows)
    {
        std::string all;
        for (const std::string &r : rows)
            all += r + ";";
        return all;
    }
    // What the catalogue holds of the procedure and its rights, and the repository's
    // rows that name a routine.
    static std::string Catalogue(IVNTConnection *c)
    {
        return Joined(RowsOf(c, "select p.procname, p.owner, p.mode, p.numargs from sysprocedures p where "
                                "p.procname = 'victim' or p.procname like 'dbg%' order by 1")) +
               "|" +
               Joined(RowsOf(c, "select b.seqno, b.data from sysprocbody b, sysprocedures p where b.procid = "
                                "p.procid and p.procname = 'victim' and b.datakey = 'T' order by 1")) +
               "|" +
               Joined(RowsOf(c, "select a.grantee, a.procauth from sysprocauth a, sysprocedures p where a.procid = "
                                "p.procid and p.procname = 'victim' order by 1")) +
               "|" + One(c, "select count(*) from vnt_tab1 where feld_4 is not null") + " " +
               One(c, "select count(*) from vnt_tab3");
    }

    // Makes the debug version, starts waiting for a call and, unless `wait`, runs
    // the routine on a second connection and attaches: it halts before its first
    // statement. 0, or the refusal's code.
    int Start(TDebugger &d, const std::string &db, bool wait)
    {
        d.conn = Open(db);
        if (d.conn->CreateDebugVersion("Func_Proc", "victim", 0) != 0) {
            ADD_FAILURE() << ErrorText(d.conn.get());
            return -1;
        }
        std::string name = "victim";
        int id = 0;
        TIntVector positions;
        EXPECT_EQ(0, d.conn->CreateOriginalVersion("Func_Proc", name, id, true, positions, d.text));
        d.routine = std::to_string(id);
        d.conn->GetSessionID(d.session);
        EXPECT_EQ(0, d.conn->DebugStart(d.session, d.routine));
        if (const int rc = d.conn->DebugStartStop(d.session, d.routine, "", ""); rc != 0 || wait)
            return rc;
        d.run = Open(db);
        std::packaged_task<int()> task([run = d.run]() mutable {
            const int code = run->ExecDirect("execute procedure victim(4)");
            run.reset();
            return code;
        });
        d.call = task.get_future();
        std::thread(std::move(task)).detach();
        d.run.reset();
        return Attach(d);
    }
    // Attaches to the call that registered and lets it halt before its first statement.
    int Attach(TDebugger &d)
    {
        if (!WaitFor([&] { return d.conn->DebugCheckProcessEntry(d.session) == 1; })) {
            ADD_FAILURE() << "no call registered";
            return -1;
        }
        const std::string client = Position(d).Get(1, "feld_2");
        EXPECT_EQ(0, d.conn->DebugInit(d.session, client, d.routine));
        EXPECT_EQ(0, d.conn->DebugStep(d.session, client, d.routine));
        EXPECT_TRUE(WaitFor([&] { return HaltedAt(d, At(d, "LET k = n + 1"), 1); }));
        return 0;
    }
    std::string Client(TDebugger &d) { return Position(d).Get(1, "feld_2"); }
    static int At(const TDebugger &d, const std::string &statement)
    {
        return static_cast<int>(d.text.find(statement));
    }
    static int SecondInsert(const TDebugger &d)
    {
        return static_cast<int>(d.text.rfind("INSERT INTO results VALUES (k)"));
    }
    TIfxRows Position(TDebugger &d)
    {
        TIfxRows rows;
        d.conn->DebugNextStep(d.session, d.routine, "", rows.data);
        return rows;
    }
    bool HaltedAt(TDebugger &d, int position, int step)
    {
        const TIfxRows p = Position(d);
        return p.Count() == 1 && p.Get(1, "feld_5") == std::to_string(position) &&
               std::atoi(p.Get(1, "feld_6").c_str()) >= step && p.Get(1, "feld_9") == "0";
    }

    // The next connect offers the routine and puts it back: the catalogue is as
    // `before` again and the routine runs as the original.
    void PutBackAtTheNextConnect(const std::string &db, const std::string &before)
    {
        Ref<TVNTInformix> next = Open(db);
        TData rows;
        ASSERT_EQ(0, next->ListDebugLeftovers(rows));
        bool offered = false;
        for (const TDataRow &r : rows)
            offered = offered || (r.size() == 4 && r[0] == db && r[2] == "victim");
        EXPECT_TRUE(offered);
        std::string name = "victim", original;
        int id = 0;
        TIntVector positions;
        ASSERT_EQ(0, next->CreateOriginalVersion("Func_Proc", name, id, false, positions, original))
            << ErrorText(next.get());
        Ref<TVNTInformix> fresh = Open(db);
        EXPECT_EQ(before, Catalogue(fresh.get()));
        EXPECT_EQ("110", CallResult(db, "execute procedure victim(10)"));
        next->Disconnect();
        fresh->Disconnect();
    }

    // `sql` on a new connection of its own thread; its result within the limit,
    // "hangs" when it did not come back.
    std::string CallResult(const std::string &db, const std::string &sql)
    {
        std::future<std::string> f = StartCall(db, sql, {});
        return f.wait_for(30s) == std::future_status::ready ? f.get() : "hangs";
    }
    // The same, started once `ready` holds (asked on the call's own connection).
    std::future<std::string> StartCall(const std::string &db, const std::string &sql,
                                       std::function<bool(IVNTConnection *)> ready)
    {
        Ref<TVNTInformix> c = Open(db);
        auto result = std::make_shared<std::promise<std::string>>();
        std::future<std::string> f = result->get_future();
        std::thread([c, sql, result, ready]() mutable {
            if (ready && !WaitFor([&] { return ready(c.get()); }, 120s)) {
                result->set_value("never started");
                return;
            }
            TData rows;
            TStringList info;
            const int code = c->SelectResult(sql, rows, info);
            // Its transaction ends with it (MODE ANSI): the next writer is not held up.
            c->Disconnect();
            result->set_value(code != 0 ? "error " + std::to_string(code)
                              : rows.size() > 1 && !rows[1].empty() ? TrimEx(rows[1][0])
                                                                     : std::string("no row"));
            c.reset();
        }).detach();
        return f;
    }
};

} // namespace ifx_debug_kill_test
using namespace ifx_debug_kill_test;

// The child of the kill test: a debugging program that makes the debug version of
// victim and goes to the state VNT_KILL_STATE, says so in VNT_KILL_READY (with the
// refusal's text when the run was refused) and waits there to be killed. With
// VNT_KILL_CALLER=parent it makes no call of its own but takes the parent's.
TEST_F(IfxDebugKillTest, DISABLED_DebuggingProgram)
{
    const std::string state = EnvOf("VNT_KILL_STATE"), ready = EnvOf("VNT_KILL_READY");
    const bool parentCalls = EnvOf("VNT_KILL_CALLER") == "parent";
    TDebugger d;
    int rc = Start(d, EnvOf("VNT_KILL_DB"), state == "waiting" || parentCalls);
    if (rc == 0 && parentCalls)
        rc = Attach(d);
    if (rc != 0) {
        WriteReady(ready, "refused " + ErrorText(d.conn.get()));
    } else if (state == "breakpoint") {
        ASSERT_EQ(0, d.conn->DebugRefreshBreakpoints(d.session, d.routine, {SecondInsert(d)}));
        ASSERT_EQ(0, d.conn->DebugStartPause(d.session, Client(d), d.routine));
        ASSERT_TRUE(WaitFor([&] { return HaltedAt(d, SecondInsert(d), 2); }));
        WriteReady(ready, state);
    } else if (state == "step") {
        ASSERT_EQ(0, d.conn->DebugStep(d.session, Client(d), d.routine));
        ASSERT_TRUE(WaitFor([&] { return HaltedAt(d, At(d, "INSERT INTO results VALUES (k)"), 2); }));
        WriteReady(ready, state);
    } else if (state == "end") {
        // run to the routine's end, where it waits for the debugger to let it go
        ASSERT_EQ(0, d.conn->DebugStartPause(d.session, Client(d), d.routine));
        ASSERT_TRUE(WaitFor([&] { return Position(d).Get(1, "feld_9") == "1"; }));
        WriteReady(ready, state);
    } else {
        WriteReady(ready, state);
    }
    std::this_thread::sleep_for(600s);
}

// A debugging program killed in each state and database kind: another session's
// call returns with its result at once, the next connect offers the routine and
// puts it back, and the catalogue is then as before the debug version, rights
// included. In a MODE ANSI database the run was refused with its reason.
TEST_F(IfxDebugKillTest, AKilledDebuggerHoldsNoCallerAndItsRoutineComesBack)
{
    const struct {
        const char *log;
        bool publicKept;
    } databases[] = {{"with log", false}, {"with log", true}, {"with log mode ansi", true}};
    for (const auto &dbKind : databases)
        for (const char *state : {"breakpoint", "step", "waiting"}) {
            const bool ansi = std::string(dbKind.log).find("ansi") != std::string::npos;
            SCOPED_TRACE(std::string(dbKind.log) + (dbKind.publicKept ? ", PUBLIC kept, " : ", PUBLIC revoked, ") +
                         state);
            Ref<TVNTInformix> c = Connected(dbKind.log);
            const std::string db = m_db;
            Exec(c.get(), "create table results (v int)");
            Exec(c.get(), kVictim);
            if (!dbKind.publicKept)
                Exec(c.get(), "revoke execute on victim from public");
            if (ansi)
                Exec(c.get(), "commit work");
            ASSERT_EQ(0, c->InstallRepository());
            const std::string before = Catalogue(c.get());
            if (ansi)
                Exec(c.get(), "commit work");

            const std::string ready = Root() + "/" + Unique("kill-ready");
            ASSERT_TRUE(KillChildWhenReady("IfxDebugKillTest.DISABLED_DebuggingProgram",
                                           {"VNT_KILL_DB=" + db, "VNT_KILL_STATE=" + std::string(state),
                                            "VNT_KILL_READY=" + ready},
                                           ready));
            const std::string reached = ReadAll(ready);
            // In a MODE ANSI database the run is refused, with its reason.
            const bool refused = reached.rfind("refused ", 0) == 0 && reached.find("MODE ANSI") != std::string::npos;
            EXPECT_EQ(ansi, refused) << reached;
            EXPECT_TRUE(ansi || reached == state) << reached;

            // Another session, of a user the repository is open to (one it is closed
            // to is never debugged).
            EXPECT_EQ("110", CallResult(db, "execute procedure victim(10)"));

            ASSERT_NO_FATAL_FAILURE(PutBackAtTheNextConnect(db, before));
            c->Disconnect();
        }
}

// A debugging program killed while it holds another program's call, halted at a
// breakpoint, after a step or at the routine's end: the call goes on as the
// original would and returns its result, both its rows stand, and the next
// connect puts the routine back exactly.
TEST_F(IfxDebugKillTest, AKilledDebuggerLetsAnotherProgramsCallGoOn)
{
    for (const char *state : {"breakpoint", "step", "end"}) {
        SCOPED_TRACE(state);
        Ref<TVNTInformix> c = Connected("with log");
        const std::string db = m_db;
        Exec(c.get(), "create table results (v int)");
        Exec(c.get(), kVictim);
        ASSERT_EQ(0, c->InstallRepository());
        const std::string before = Catalogue(c.get());

        // The call is made once the debugger waits for it.
        std::future<std::string> call = StartCall(db, "execute procedure victim(4)", [](IVNTConnection *conn) {
            return One(conn, "select count(*) from vnt_tab1 where feld_3='I'") == "1";
        });
        const std::string ready = Root() + "/" + Unique("kill-ready");
        ASSERT_TRUE(KillChildWhenReady("IfxDebugKillTest.DISABLED_DebuggingProgram",
                                       {"VNT_KILL_DB=" + db, "VNT_KILL_STATE=" + std::string(state),
                                        "VNT_KILL_CALLER=parent", "VNT_KILL_READY=" + ready},
                                       ready));
        EXPECT_EQ(state, ReadAll(ready));
        ASSERT_EQ(std::future_status::ready, call.wait_for(20s)) << "the call is still held";
        EXPECT_EQ("50", call.get());
        Ref<TVNTInformix> fresh = Open(db);
        EXPECT_EQ("5;50;", Joined(RowsOf(fresh.get(), "select v from results order by v")));

        fresh->Disconnect();
        ASSERT_NO_FATAL_FAILURE(PutBackAtTheNextConnect(db, before));
        c->Disconnect();
    }
}

// The child of the second-program test: a program that connects, lists the debug
// leftovers as the main window does at every connect and puts back each one
// listed (the dialog's default), then says what it listed in VNT_KILL_READY.
TEST_F(IfxDebugKillTest, DISABLED_SecondProgram)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect("", 0));
    TData rows;
    ASSERT_EQ(0, c->ListDebugLeftovers(rows));
    std::string listed;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() < 4)
            continue;
        listed += rows[r][0] + "." + rows[r][2] + ";";
        std::string name = rows[r][2], original;
        int id = 0;
        TIntVector positions;
        if (c->SelectDB(rows[r][0]) == 0)
            c->CreateOriginalVersion(rows[r][1], name, id, false, positions, original);
    }
    WriteReady(EnvOf("VNT_KILL_READY"), "listed " + listed);
    std::this_thread::sleep_for(600s);
}

// A second program connecting while the first halts at a breakpoint on the first of
// victim's two INSERTs is not offered the routine; the first run then ends with
// both its writes.
TEST_F(IfxDebugKillTest, ASecondProgramIsNotOfferedARoutineBeingDebugged)
{
    Ref<TVNTInformix> c = Connected("with log");
    const std::string db = m_db;
    Exec(c.get(), "create table results (v int)");
    Exec(c.get(), kVictim);
    ASSERT_EQ(0, c->InstallRepository());
    TDebugger d;
    ASSERT_EQ(0, Start(d, db, false));
    const std::string client = Client(d);
    const int first = At(d, "INSERT INTO results VALUES (k)");
    ASSERT_EQ(0, d.conn->DebugRefreshBreakpoints(d.session, d.routine, {first}));
    ASSERT_EQ(0, d.conn->DebugStartPause(d.session, client, d.routine));
    ASSERT_TRUE(WaitFor([&] { return HaltedAt(d, first, 2); }));

    const std::string ready = Root() + "/" + Unique("second-ready");
    ASSERT_TRUE(KillChildWhenReady("IfxDebugKillTest.DISABLED_SecondProgram", {"VNT_KILL_READY=" + ready}, ready));
    const std::string listed = ReadAll(ready);
    EXPECT_EQ(listed.find(db + ".victim"), std::string::npos) << listed;

    ASSERT_EQ(0, d.conn->DebugRefreshBreakpoints(d.session, d.routine, {}));
    ASSERT_EQ(0, d.conn->DebugStartPause(d.session, client, d.routine));
    ASSERT_TRUE(WaitFor([&] { return Position(d).Get(1, "feld_9") == "1"; }));
    ASSERT_EQ(0, d.conn->DebugDelDebugVars(d.session, d.routine));
    ASSERT_EQ(0, d.conn->DebugStopWaiting(d.session, d.routine));
    ASSERT_EQ(std::future_status::ready, d.call.wait_for(60s));
    EXPECT_EQ(0, d.call.get()) << ErrorText(d.conn.get());
    EXPECT_EQ("5;50;", Joined(RowsOf(c.get(), "select v from results order by v")));
    ASSERT_EQ(0, d.conn->DebugDelFlowEntries(d.session));
    ASSERT_EQ(0, d.conn->DebugEnd(d.session, d.routine));
    std::string name = "victim", original;
    int id = 0;
    TIntVector positions;
    ASSERT_EQ(0, d.conn->CreateOriginalVersion("Func_Proc", name, id, false, positions, original));
}

} // namespace vnt::test
