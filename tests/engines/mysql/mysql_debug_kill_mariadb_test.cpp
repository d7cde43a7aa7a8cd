// The debugger's side of the MySQL engine when a party dies: the debugging
// program killed (a process of its own, SIGKILL) while it waits for a call,
// holds a routine at a stop or lets it run to a breakpoint, and the server
// killed while a routine changes to its debug version or back. Afterwards the
// caller and an ordinary call from another session finish, and the routine is
// on the server as it was, or comes back from the repository.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "support/own_mariadb.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

extern char **environ;

using namespace vnt;
using namespace vnt::test;
using namespace std::chrono_literals;

namespace {

std::atomic<int> g_killCounter{0};

const char *const kKillProc = "CREATE PROCEDURE p_kill(OUT r INT)\nBEGIN\n  SET r = 1;\n  SET r = r + 1;\nEND";
// A long loop whose last statement writes its result: at debug speed it runs many times as long.
const char *const kLoopProc = "CREATE PROCEDURE p_loop(IN n INT, OUT r INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n"
                              "  WHILE i < n DO\n    SET i = i + 1;\n  END WHILE;\n  SET r = i;\n"
                              "  INSERT INTO loop_log VALUES (r);\nEND";

std::string envOf(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

bool waitUntil(const std::function<bool()> &done, std::chrono::seconds limit = 60s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Connections to one server through the DB manager, as the program makes them.
class KillServerLink {
public:
    explicit KillServerLink(const MariaDbServer &s)
    {
        RegisterDefinitionServices();
        m_manager = Ref<TVNTDBManager>(TVNTObject::Create<TVNTDBManager>());
        RegisterMySqlEngine(m_manager.get());
        Ref<IVNTDefinition> d = m_manager->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName("kill server");
        d->SetAsString("HOSTNAME", s.host);
        d->SetAsString("PORT", std::to_string(s.port));
        d->SetAsString("LOGIN", EncryptDB(s.user));
        d->SetAsString("PASSWORD", EncryptDB(s.password));
        m_manager->GetConnectionByID("kill server", m_main);
    }
    ~KillServerLink()
    {
        for (Ref<IVNTConnection> &c : m_all)
            c->Disconnect();
        m_all.clear();
        if (m_main)
            m_main->Disconnect();
        m_main = nullptr;
        UnregisterMySqlEngine(m_manager.get());
    }
    // A session of its own in the database (the main connection when none is open yet).
    IVNTConnection *Open(const std::string &db)
    {
        Ref<IVNTConnection> c;
        if (!m_main->GetConnected()) {
            c = m_main;
        } else {
            m_main->CloneConnection(c);
            m_all.push_back(c);
        }
        if (!c || (!c->GetConnected() && c->connect("", 0) != 0))
            return nullptr;
        if (!db.empty() && c->SelectDB(db) != 0)
            return nullptr;
        return c.get();
    }

private:
    Ref<TVNTDBManager> m_manager;
    Ref<IVNTConnection> m_main;
    std::vector<Ref<IVNTConnection>> m_all;
};

std::string valueOf(IVNTConnection *c, const std::string &sql)
{
    TData rows;
    TStringList info;
    if (c->SelectResult(sql, rows, info) != 0 || rows.size() < 2 || rows[1].empty())
        return std::string();
    return rows[1][0];
}

std::string errorOf(IVNTConnection *c)
{
    std::string e;
    c->GetErrorText(e);
    return e;
}

std::string infoOf(IVNTConnection *c)
{
    std::string i;
    c->GetCmdInfo(i);
    return i;
}

std::string sessionOf(IVNTConnection *c)
{
    std::string id;
    c->GetSessionID(id);
    return id;
}

std::string showCreate(IVNTConnection *c, const std::string &proc)
{
    TData rows;
    TStringList info;
    if (c->SelectResult("SHOW CREATE PROCEDURE " + proc, rows, info) != 0 || rows.size() < 2)
        return std::string();
    std::string all;
    for (std::size_t i = 0; i < rows[0].size() && i < rows[1].size(); ++i)
        all += rows[0][i] + "=" + rows[1][i] + "|";
    return all;
}

// A statement of a client session in a thread of its own.
class KillClientCall {
public:
    KillClientCall(IVNTConnection *client, std::string sql)
        : m_client(client), m_thread([this, sql] { rc = m_client->ExecDirect(sql); })
    {
    }
    ~KillClientCall()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Finishes within the limit; a call that hangs is killed from `killer` so the
    // test can go on, and counts as not finished.
    bool Finishes(IVNTConnection *killer, const std::string &clientId, std::chrono::seconds limit = 30s)
    {
        const bool done = waitUntil([&] { return rc != kRunning; }, limit);
        if (!done)
            killer->ExecDirect("KILL " + clientId);
        m_thread.join();
        return done;
    }
    static constexpr int kRunning = -100;
    std::atomic<int> rc{kRunning};

private:
    IVNTConnection *m_client;
    std::thread m_thread;
};

// The debugger's attach and first stop, as the debug thread makes them; what
// failed, or "".
std::string attachAndHalt(IVNTConnection *debugger, const std::string &session, const std::string &id,
                          const std::string &clientId)
{
    TData row;
    auto stop = [&](int n) {
        return waitUntil([&] {
            row.clear();
            return debugger->DebugNextStep(session, id, std::to_string(n), row) != 0 && row.size() > 1;
        });
    };
    if (!stop(0))
        return "no call";
    if (row[1][0] != clientId)
        return "the call of session " + row[1][0] + ", not " + clientId;
    if (debugger->DebugInit(session, clientId, id) != 0 || debugger->DebugStep(session, clientId, id) != 0)
        return errorOf(debugger);
    return stop(1) ? std::string() : "no stop";
}

} // namespace

// The debugger in a process of its own, started by the test below: it waits for
// a call of the routine (VNT_DBG_MODE "wait"), holds the client's call at its
// first stop ("halt") or lets it run from there to a breakpoint at VNT_DBG_BREAK
// ("run"), tells the test through a file, and waits to be killed.
TEST(MySqlDebugKill, DISABLED_DebuggerProcess)
{
    VNT_REQUIRE_MARIADB(server);
    KillServerLink link(server);
    IVNTConnection *debugger = link.Open(envOf("VNT_DBG_DB"));
    ASSERT_NE(debugger, nullptr);
    const std::string id = envOf("VNT_DBG_ROUTINE");
    const std::string session = sessionOf(debugger);
    ASSERT_EQ(debugger->DebugStart(session, id), 0) << errorOf(debugger);
    ASSERT_EQ(debugger->DebugStartStop(session, id, "", ""), 0) << errorOf(debugger);
    if (envOf("VNT_DBG_MODE") != "wait") {
        ASSERT_EQ(attachAndHalt(debugger, session, id, envOf("VNT_DBG_CLIENT")), "");
    }
    if (envOf("VNT_DBG_MODE") == "run") {
        ASSERT_EQ(debugger->DebugRefreshBreakpoints(session, id, TIntVector{std::atoi(envOf("VNT_DBG_BREAK").c_str())}),
                  0)
            << errorOf(debugger);
        ASSERT_EQ(debugger->DebugStartPause(session, envOf("VNT_DBG_CLIENT"), id), 0) << errorOf(debugger);
    }
    std::ofstream(envOf("VNT_DBG_READY")) << session;
    std::this_thread::sleep_for(120s);
}

TEST(MySqlDebugKill, ADebuggerKilledLeavesNoCallerWaiting)
{
    VNT_REQUIRE_MARIADB(server);
    KillServerLink link(server);
    IVNTConnection *conn = link.Open("");
    ASSERT_NE(conn, nullptr);
    const std::string db = "vnt_dbgkill_" + std::to_string(getpid()) + "_" + std::to_string(g_killCounter++);
    ASSERT_EQ(conn->ExecDirect("CREATE DATABASE `" + db + "`"), 0);
    struct DropDb {
        IVNTConnection *c;
        std::string db;
        ~DropDb() { c->ExecDirect("DROP DATABASE IF EXISTS `" + db + "`"); }
    } dropDb{conn, db};
    ASSERT_EQ(conn->SelectDB(db), 0);
    ASSERT_EQ(conn->InstallRepository(), 0);
    ASSERT_EQ(conn->ExecDirect(kKillProc), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_kill", 0), 0) << errorOf(conn);
    const std::string id = valueOf(conn, "select feld_1 from vnt_tab3 where feld_3='p_kill'");
    ASSERT_EQ(conn->ExecDirect("CREATE TABLE loop_log (v INT)"), 0);
    ASSERT_EQ(conn->ExecDirect(kLoopProc), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_loop", 0), 0) << errorOf(conn);
    const std::string loopId = valueOf(conn, "select feld_1 from vnt_tab3 where feld_3='p_loop'");
    std::string loopName = "p_loop", loopText;
    int loopRoutine = 0;
    TIntVector loopPositions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", loopName, loopRoutine, true, loopPositions, loopText), 0);
    const std::string loopLast = std::to_string(loopText.find("INSERT INTO loop_log"));
    // The debug version's plain speed, with no debugger: what a caller may take once its debugger is gone.
    const char *const loopCall = "CALL p_loop(400000, @r)";
    const auto plainStart = std::chrono::steady_clock::now();
    ASSERT_EQ(conn->ExecDirect(loopCall), 0) << errorOf(conn);
    const auto plain = std::chrono::steady_clock::now() - plainStart;
    ASSERT_EQ(valueOf(conn, "SELECT @r"), "400000");
    ASSERT_EQ(conn->ExecDirect("DELETE FROM loop_log"), 0);

    const struct {
        std::string mode, routine, call, result;
    } cases[] = {
        {"wait", id, "CALL p_kill(@r)", "2"},
        {"halt", id, "CALL p_kill(@r)", "2"},
        // Killed while the caller runs to a breakpoint on its last statement, halfway through the loop.
        {"run", loopId, loopCall, "400000"},
    };
    for (const auto &c : cases) {
        const std::string &mode = c.mode;
        SCOPED_TRACE(mode);
        IVNTConnection *client = link.Open(db);
        ASSERT_NE(client, nullptr);
        const std::string clientId = sessionOf(client);
        const std::string ready =
            (std::filesystem::temp_directory_path() / ("vnt_dbgkill_" + db + "_" + mode)).string();
        std::filesystem::remove(ready);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        std::vector<std::string> vars = {"VNT_DBG_DB=" + db,         "VNT_DBG_ROUTINE=" + c.routine,
                                         "VNT_DBG_MODE=" + mode,     "VNT_DBG_READY=" + ready,
                                         "VNT_DBG_CLIENT=" + clientId, "VNT_DBG_BREAK=" + loopLast};
        std::vector<char *> env;
        for (char **e = environ; *e; ++e)
            env.push_back(*e);
        for (std::string &v : vars)
            env.push_back(v.data());
        env.push_back(nullptr);
        const char *argv[] = {self.c_str(), "--gtest_filter=MySqlDebugKill.DISABLED_DebuggerProcess",
                              "--gtest_also_run_disabled_tests", nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, const_cast<char **>(argv), env.data()), 0);
        struct Reap {
            pid_t pid;
            ~Reap()
            {
                ::kill(pid, SIGKILL);
                int status = 0;
                ::waitpid(pid, &status, 0);
            }
        } reap{child};
        std::unique_ptr<KillClientCall> halted;
        if (mode != "wait") {
            // The debugger's process takes this call and holds it at its first statement.
            ASSERT_TRUE(waitUntil([&] {
                return valueOf(conn, "select count(*) from vnt_tab1 where feld_3='I' and "
                                     "IS_USED_LOCK(CONCAT('vnt_dbg_',feld_1)) IS NOT NULL") == "1";
            }));
            halted = std::make_unique<KillClientCall>(client, c.call);
        }
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(ready); }));
        if (mode == "run")
            std::this_thread::sleep_for(1500ms);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        reap.pid = child;

        if (halted) {
            // The held call goes on and ends as the original would; one that was running
            // ends within a few seconds of a plain call (a generous bound: no speed is judged).
            const auto limit = std::chrono::ceil<std::chrono::seconds>(3 * plain) + 5s;
            EXPECT_TRUE(halted->Finishes(conn, clientId, mode == "run" ? limit : 30s));
            EXPECT_EQ(halted->rc, 0) << errorOf(client);
            EXPECT_EQ(valueOf(client, "SELECT @r"), c.result);
        }
        // An ordinary call from another session finishes.
        IVNTConnection *other = link.Open(db);
        ASSERT_NE(other, nullptr);
        KillClientCall call(other, c.call);
        EXPECT_TRUE(call.Finishes(conn, sessionOf(other)));
        EXPECT_EQ(call.rc, 0) << errorOf(other);
        EXPECT_EQ(valueOf(other, "SELECT @r"), c.result);
        std::filesystem::remove(ready);
    }
    // The caller's and the other session's loops each wrote their one row.
    EXPECT_EQ(valueOf(conn, "SELECT CONCAT(COUNT(*),':',MIN(v),':',MAX(v)) FROM loop_log"), "2:400000:400000");
    // The next debugger finds no rows of the dead ones in its way.
    const std::string session = sessionOf(conn);
    ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
    EXPECT_EQ(valueOf(conn, "select count(*) from vnt_tab1 where feld_3 in ('I','U','D') and feld_1<>" + session),
              "0");
    ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
}

namespace {

using KillOwnServer = TOwnMariaDb;

} // namespace

TEST(MySqlDebugKill, TheServerKilledNeverCostsTheRoutineNorHoldsCallers)
{
    VNT_REQUIRE_MARIADB(shared);
    KillOwnServer own;
    ASSERT_TRUE(own.Running());
    const std::string db = "vnt_dbgkill";
    std::string before;
    std::string id;
    {
        KillServerLink link(own.Server());
        IVNTConnection *conn = link.Open("");
        ASSERT_NE(conn, nullptr);
        ASSERT_EQ(conn->ExecDirect("CREATE DATABASE " + db), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
        ASSERT_EQ(conn->InstallRepository(), 0);
        ASSERT_EQ(conn->ExecDirect(kKillProc), 0);
        before = showCreate(conn, "p_kill");
        // The server dies just before the routine would change.
        TVNTMySql::SetDebugStepHook([&](const std::string &step) {
            if (step == "replace")
                own.Kill();
        });
        EXPECT_NE(conn->CreateDebugVersion("Proc_Proc", "p_kill", 0), 0);
        TVNTMySql::SetDebugStepHook({});
        const std::string info = infoOf(conn);
        EXPECT_EQ(info.find("original is back"), std::string::npos) << info;
        EXPECT_EQ(info.find("original stays"), std::string::npos) << info;
        EXPECT_NE(info.find("kept in the repository"), std::string::npos) << info;
    }
    own.Restart();
    {
        KillServerLink link(own.Server());
        IVNTConnection *conn = link.Open(db);
        ASSERT_NE(conn, nullptr);
        // The routine is there as it was; the repository kept what it needs.
        EXPECT_EQ(showCreate(conn, "p_kill"), before);
        EXPECT_EQ(valueOf(conn, "select count(*) from vnt_tab9"), "1");
        // A new debug version takes the place of the half-done one.
        ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_kill", 0), 0) << errorOf(conn) << infoOf(conn);
        EXPECT_EQ(valueOf(conn, "select count(*) from vnt_tab3"), "1");
        id = valueOf(conn, "select feld_1 from vnt_tab3");

        // A debugger waits, a caller is held at a stop: the server dies.
        IVNTConnection *debugger = link.Open(db);
        IVNTConnection *client = link.Open(db);
        ASSERT_TRUE(debugger && client);
        const std::string session = sessionOf(debugger), clientId = sessionOf(client);
        ASSERT_EQ(debugger->DebugStart(session, id), 0);
        ASSERT_EQ(debugger->DebugStartStop(session, id, "", ""), 0);
        KillClientCall held(client, "CALL p_kill(@r)");
        ASSERT_EQ(attachAndHalt(debugger, session, id, clientId), "");
        own.Kill();
        EXPECT_TRUE(held.Finishes(conn, clientId));
    }
    own.Restart();
    {
        KillServerLink link(own.Server());
        IVNTConnection *conn = link.Open(db);
        ASSERT_NE(conn, nullptr);
        // The dead debugger's rows hold nobody: an ordinary call finishes.
        IVNTConnection *other = link.Open(db);
        ASSERT_NE(other, nullptr);
        KillClientCall call(other, "CALL p_kill(@r)");
        EXPECT_TRUE(call.Finishes(conn, sessionOf(other)));
        EXPECT_EQ(call.rc, 0) << errorOf(other);
        EXPECT_EQ(valueOf(other, "SELECT @r"), "2");

        // The server dies just before the original would come back: nothing claims it did.
        std::string name = "p_kill", original;
        int routineId = 0;
        TIntVector positions;
        TVNTMySql::SetDebugStepHook([&](const std::string &step) {
            if (step == "replace")
                own.Kill();
        });
        EXPECT_NE(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
        TVNTMySql::SetDebugStepHook({});
    }
    own.Restart();
    {
        KillServerLink link(own.Server());
        IVNTConnection *conn = link.Open(db);
        ASSERT_NE(conn, nullptr);
        EXPECT_NE(showCreate(conn, "p_kill").find("call dbg_"), std::string::npos);
        std::string name = "p_kill", original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0)
            << errorOf(conn) << infoOf(conn);
        EXPECT_EQ(showCreate(conn, "p_kill"), before);
        EXPECT_EQ(valueOf(conn, "select count(*) from vnt_tab3"), "0");
    }
}
