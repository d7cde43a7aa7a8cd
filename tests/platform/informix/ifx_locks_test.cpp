// Table locks between sessions: LOCK TABLE in share and exclusive mode, the
// rows an open transaction changed, UNLOCK TABLE, and how long a session
// waits for another's lock (SET LOCK MODE).
#include "ifx_fixture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace ifxtest;

// Named, not anonymous: the test classes derive from the fixture.
namespace ifx_locks_test {

using namespace std::chrono_literals;

struct Outcome {
    int code = 0;
    int isam = 0;
};

Outcome Attempt(const std::string &sql)
{
    Outcome o;
    o.code = sqli_exec_immed(sql.c_str());
    o.isam = fnsqlca()->sqlerrd[1];
    return o;
}

// Set by the break callback of a session that waits: the wait has begun.
std::atomic<bool> g_waiting{false};
std::atomic<bool> g_breakWhenWaiting{false};

void NoteWaiting(int status)
{
    if (status != 2 || sqldone() != -439)
        return;
    g_waiting = true;
    if (g_breakWhenWaiting.load())
        sqlbreak();
}

class IfxLocksTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_a = Unique("c");
        m_db = Unique("lockdb");
        ASSERT_EQ(0, Connect(m_a));
        CreateDatabase(m_a, m_db, "with log");
        ASSERT_EQ(0, Exec("create table t (id int, v int)"));
        ASSERT_EQ(0, Exec("create table u (id int)"));
        ASSERT_EQ(0, Exec("insert into t values (1, 10)"));
        m_b = Unique("c");
        ASSERT_EQ(0, Connect(m_b, m_db));
        g_waiting = false;
        g_breakWhenWaiting = false;
    }

    void Use(const std::string &conn) { ASSERT_EQ(0, sqli_connect_set(0, conn.c_str(), 0)); }

    // A process of its own that opens the database, runs `held` (";"-separated)
    // and holds what it took until StopHolder; false when it did not get there.
    bool StartHolder(const std::string &held, pid_t &child)
    {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        const std::string ready = Root() + "/" + m_db + ".ready";
        std::filesystem::remove(ready);
        const std::string env[] = {"VNT_HOLDER_ROOT=" + Root(), "VNT_HOLDER_DB=" + m_db, "VNT_HOLDER_SQL=" + held,
                                   "VNT_HOLDER_READY=" + ready};
        std::vector<char *> envp;
        for (char **e = environ; *e; ++e)
            envp.push_back(*e);
        for (const auto &e : env)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        const char *argv[] = {self.c_str(), "--gtest_filter=IfxLockHolder.DISABLED_HoldsWhatItTook",
                              "--gtest_also_run_disabled_tests", nullptr};
        if (posix_spawn(&child, self.c_str(), nullptr, nullptr, const_cast<char **>(argv), envp.data()) != 0) {
            child = 0;
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (!std::filesystem::exists(ready) && ::waitpid(child, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        return std::filesystem::exists(ready);
    }
    static void StopHolder(pid_t child)
    {
        int status = 0;
        if (child <= 0)
            return;
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }

    // A statement of a session of its own thread that waits as `mode` says;
    // the thread's break callback notes when its wait begins.
    std::future<Outcome> Other(const std::string &mode, const std::string &sql)
    {
        const std::string name = Unique("c");
        return std::async(std::launch::async, [this, name, mode, sql] {
            Outcome out{-1, 0};
            if (Connect(name, m_db) != 0 || Exec(mode) != 0)
                return out;
            sqlbreakcallback(5, NoteWaiting);
            out = Attempt(sql);
            sqlbreakcallback(-1, nullptr);
            sqli_connect_close(0, name.c_str(), 0, 0);
            return out;
        });
    }

    static bool WaitForWaiter()
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!g_waiting.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return g_waiting.load();
    }

    std::string m_a, m_b, m_db;
};

} // namespace ifx_locks_test

using namespace ifx_locks_test;

// What session A holds on t against what session B asks, B in NOT WAIT mode
// (the default): B fails at once with the statement's code and why.
TEST_F(IfxLocksTest, EachLockAgainstEachStatementOfAnotherSession)
{
    struct Case {
        const char *held;   // A's statement inside its transaction
        const char *asked;  // B's statement inside its transaction
        int code, isam;
    };
    const Case cases[] = {
        {"lock table t in share mode", "select count(*) from t", 0, 0},
        {"lock table t in share mode", "insert into t values (2, 2)", -271, -113},
        {"lock table t in share mode", "update t set v = 1", -346, -113},
        {"lock table t in share mode", "delete from t", -240, -113},
        {"lock table t in share mode", "lock table t in share mode", 0, 0},
        {"lock table t in share mode", "lock table t in exclusive mode", -289, -113},
        {"lock table t in share mode", "alter table t add (w int)", -242, -113},
        {"lock table t in share mode", "create index ti on t (id)", -242, -113},
        {"lock table t in share mode", "drop table t", -242, -113},
        {"lock table t in share mode", "insert into u values (1)", 0, 0},
        {"lock table t in exclusive mode", "select count(*) from t", -244, -113},
        {"lock table t in exclusive mode", "select count(*) from u where id in (select id from t)", -244, -113},
        {"lock table t in exclusive mode", "insert into u select id from t", -244, -113},
        {"lock table t in exclusive mode", "lock table t in share mode", -289, -113},
        {"lock table t in exclusive mode", "select count(*) from u", 0, 0},
        // rows an open transaction changed: a table lock waits for them, a read does not
        {"update t set v = 11", "lock table t in share mode", -289, -107},
        {"update t set v = 11", "lock table t in exclusive mode", -289, -107},
        {"update t set v = 11", "alter table t add (w int)", -242, -107},
        {"update t set v = 11", "select v from t", 0, 0},
        {"alter table t add (w int)", "select count(*) from t", -244, -113},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held) + " / " + c.asked);
        Use(m_a);
        ASSERT_EQ(0, sqli_trans_begin2(1));
        ASSERT_EQ(0, Exec(c.held));
        Use(m_b);
        ASSERT_EQ(0, sqli_trans_begin2(1));
        const Outcome o = Attempt(c.asked);
        EXPECT_EQ(c.code, o.code);
        if (c.code) {
            EXPECT_EQ(c.isam, o.isam);
        }
        EXPECT_EQ(0, sqli_trans_rollback());
        Use(m_a);
        EXPECT_EQ(0, sqli_trans_rollback());
    }
    // the locks went with the transactions: B changes and locks freely
    Use(m_b);
    ASSERT_EQ(0, sqli_trans_begin2(1));
    EXPECT_EQ(0, Exec("lock table t in exclusive mode"));
    EXPECT_EQ(0, Exec("update t set v = 12"));
    EXPECT_EQ(0, sqli_trans_commit());
    EXPECT_EQ("12;", Rows(Query("select v from t")));
}

TEST_F(IfxLocksTest, LockTableRulesOfTheDatabaseKinds)
{
    // with log: only inside a transaction, no UNLOCK TABLE, one mode per table
    Use(m_a);
    EXPECT_EQ(-255, Exec("lock table t in share mode"));
    ASSERT_EQ(0, sqli_trans_begin2(1));
    EXPECT_EQ(0, Exec("lock table t in share mode"));
    EXPECT_EQ(0, Exec("lock table t in share mode"));
    EXPECT_EQ(-289, Exec("lock table t in exclusive mode"));
    EXPECT_EQ(-535, Exec("unlock table t"));
    EXPECT_EQ(-206, Exec("lock table nosuch in share mode"));
    EXPECT_EQ(-201, Exec("lock table t"));
    EXPECT_EQ(-201, Exec("lock table t in share"));
    EXPECT_EQ(0, sqli_trans_commit());
    EXPECT_EQ(-288, Exec("unlock table t"));

    // without log: the lock lasts until UNLOCK TABLE or the database closes
    const std::string plain = Unique("plaindb");
    CreateDatabase(m_a, plain, "");
    ASSERT_EQ(0, Exec("create table p (id int)"));
    ASSERT_EQ(0, Exec("lock table p in exclusive mode"));
    ASSERT_EQ(0, Exec("insert into p values (1)"));
    const std::string other = Unique("c");
    ASSERT_EQ(0, Connect(other, plain));
    const Outcome locked = Attempt("select count(*) from p");
    EXPECT_EQ(-244, locked.code);
    EXPECT_EQ(-113, locked.isam);
    EXPECT_EQ(-288, Exec("unlock table p")) << "a table another session locked";
    Use(m_a);
    ASSERT_EQ(0, Exec("unlock table p"));
    Use(other);
    EXPECT_EQ("1;", Rows(Query("select count(*) from p")));
    Use(m_a);
    ASSERT_EQ(0, Exec("lock table p in share mode"));
    ASSERT_EQ(0, Exec("close database"));
    Use(other);
    EXPECT_EQ(0, Exec("insert into p values (2)")) << "closing the database ended the lock";
}

// A session waiting for another's lock: WAIT n gives up with a timeout,
// WAIT goes on once the lock goes, a break ends the wait, and two sessions
// waiting for each other are told at once.
TEST_F(IfxLocksTest, WaitModes)
{
    Use(m_a);
    ASSERT_EQ(0, sqli_trans_begin2(1));
    ASSERT_EQ(0, Exec("lock table t in exclusive mode"));

    auto timed = Other("set lock mode to wait 1", "update t set v = v + 1");
    ASSERT_EQ(std::future_status::ready, timed.wait_for(60s));
    const Outcome timeout = timed.get();
    EXPECT_EQ(-346, timeout.code);
    EXPECT_EQ(-154, timeout.isam);

    g_waiting = false;
    g_breakWhenWaiting = true;
    auto broken = Other("set lock mode to wait", "update t set v = v + 1");
    ASSERT_EQ(std::future_status::ready, broken.wait_for(60s));
    EXPECT_EQ(-213, broken.get().code);

    g_waiting = false;
    g_breakWhenWaiting = false;
    auto waiting = Other("set lock mode to wait", "update t set v = v + 1");
    ASSERT_TRUE(WaitForWaiter());
    Use(m_a);
    ASSERT_EQ(0, Exec("update t set v = 20"));
    ASSERT_EQ(0, sqli_trans_commit());
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(60s));
    EXPECT_EQ(0, waiting.get().code);
    EXPECT_EQ("21;", Rows(Query("select v from t"))) << "the waiting change came after the lock went";

    // deadlock: A holds u and waits for t, which B holds while it waits for u
    g_waiting = false;
    Use(m_a);
    ASSERT_EQ(0, Exec("set lock mode to wait"));
    ASSERT_EQ(0, sqli_trans_begin2(1));
    ASSERT_EQ(0, Exec("lock table u in exclusive mode"));
    Use(m_b);
    ASSERT_EQ(0, Exec("set lock mode to wait"));
    ASSERT_EQ(0, sqli_trans_begin2(1));
    ASSERT_EQ(0, Exec("lock table t in exclusive mode"));
    Use(m_a);
    std::promise<Outcome> bResult;
    std::thread b([&] {
        sqli_connect_set(0, m_b.c_str(), 0);
        sqlbreakcallback(5, NoteWaiting);
        bResult.set_value(Attempt("lock table u in share mode"));
        sqlbreakcallback(-1, nullptr);
        sqli_trans_rollback();
    });
    const bool bWaits = WaitForWaiter();
    EXPECT_TRUE(bWaits);
    const Outcome dead = Attempt("insert into t values (3, 3)");
    EXPECT_EQ(-271, dead.code);
    EXPECT_EQ(-143, dead.isam);
    EXPECT_EQ(0, sqli_trans_rollback());
    auto bDone = bResult.get_future();
    b.join();
    EXPECT_EQ(0, bDone.get().code) << "B went on once A let go";
}

// Another session's open transaction holds SQLite's write lock: a session in
// WAIT mode writes once it commits.
TEST_F(IfxLocksTest, WaitOutlastsAnotherTransactionsChanges)
{
    Use(m_a);
    ASSERT_EQ(0, sqli_trans_begin2(1));
    ASSERT_EQ(0, Exec("update t set v = 30"));
    auto waiting = Other("set lock mode to wait", "insert into u values (7)");
    ASSERT_TRUE(WaitForWaiter());
    Use(m_a);
    ASSERT_EQ(0, sqli_trans_commit());
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(60s));
    EXPECT_EQ(0, waiting.get().code);
    EXPECT_EQ("7;", Rows(Query("select id from u")));
}

// The other process of the test below: runs the statements its parent names
// (";"-separated) in the parent's database, says so by a file, and holds what
// they took until it is killed.
class IfxLockHolder : public IfxFixture {
protected:
    void SetUp() override
    {
        const char *root = std::getenv("VNT_HOLDER_ROOT");
        ASSERT_TRUE(root);
        ASSERT_EQ(0, ifx_putenv((std::string("VNT_IFX_ROOT=") + root).c_str()));
        SetClientEnv(kUser, kPassword);
    }
};

TEST_F(IfxLockHolder, DISABLED_HoldsWhatItTook)
{
    const char *db = std::getenv("VNT_HOLDER_DB"), *sql = std::getenv("VNT_HOLDER_SQL"),
               *ready = std::getenv("VNT_HOLDER_READY");
    ASSERT_TRUE(db && sql && ready);
    ASSERT_EQ(0, Connect("holder", db));
    std::stringstream statements(sql);
    for (std::string one; std::getline(statements, one, ';');)
        ASSERT_EQ(0, Exec(one)) << one;
    std::ofstream(ready) << "ready";
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// What a session of another process holds against what this session asks in
// NOT WAIT mode (the default): refused at once with the statement's code (a
// change to another table too, as SQLite's lock is the whole database's);
// under WAIT n after n seconds. Once that process is killed its locks are gone.
TEST_F(IfxLocksTest, LocksOfAnotherProcess)
{
    const struct {
        const char *held;      // by the other process
        const char *statement; // of this session: the last one is tried
        int code;
        std::chrono::milliseconds within = 1s; // refused in less (measured loosely: a hang fails)
    } cases[] = {
        {"begin work;lock table t in share mode", "update t set v = 2", -346},
        {"begin work;lock table t in share mode", "insert into t values (2, 2)", -271},
        {"begin work;lock table t in share mode", "delete from t where id = 5", -240},
        {"begin work;lock table t in share mode", "begin work;lock table t in exclusive mode", -289},
        {"begin work;lock table t in share mode", "select count(*) from t", 0},
        {"begin work;lock table t in exclusive mode", "select count(*) from t", -244},
        {"begin work;update t set v = 11", "begin work;lock table t in share mode", -289},
        {"begin work;update t set v = 11", "insert into t values (5, 5)", -271},
        {"begin work;update t set v = 11", "insert into u values (1)", -271},
        {"begin work;update t set v = 11", "set lock mode to wait 1;insert into u values (1)", -271, 2s},
        {"begin work;update t set v = 11", "set lock mode to wait 1;update t set v = 3", -346, 2s},
        {"begin work;update t set v = 11", "update t set v = 3", -346},
        {"begin work;insert into u values (8)", "delete from u where id = 9", -240},
        {"begin work;insert into u values (8)", "delete from t where id = 9", -240},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.held) + " / " + k.statement);
        pid_t child = 0;
        const bool holding = StartHolder(k.held, child);
        if (holding) {
            Use(m_a);
            const std::string statements = k.statement;
            const size_t last = statements.rfind(';');
            if (last != std::string::npos) {
                EXPECT_EQ(0, Exec(statements.substr(0, last)));
            }
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(k.code, Attempt(statements.substr(last == std::string::npos ? 0 : last + 1)).code);
            EXPECT_LT(std::chrono::steady_clock::now() - start, k.within) << "refused in time";
            if (last != std::string::npos)
                sqli_trans_rollback();
            EXPECT_EQ(0, Exec("set lock mode to not wait"));
        }
        StopHolder(child);
        ASSERT_TRUE(holding) << "the other process did not take its locks";
        // the killed process holds nothing
        EXPECT_EQ(0, Exec("update t set v = 10 where id = 1"));
        EXPECT_EQ("1|10;", Rows(Query("select id, v from t")));
        EXPECT_EQ("0;", Rows(Query("select count(*) from u")));
    }
}

namespace ifx_locks_test {

// A database that a session of another process has open: DROP DATABASE,
// RENAME DATABASE and an exclusive open are refused with -425 and change
// nothing; that process's exclusive open keeps this one's out. No session of
// this process has the database open meanwhile.
TEST_F(IfxLocksTest, DatabaseOfAnotherProcess)
{
    const struct {
        const char *held;      // by the other process, "@" for the database
        const char *statement; // of this session
    } cases[] = {
        {"", "drop database @"},
        {"begin work;insert into u values (8)", "drop database @"},
        {"", "rename database @ to @_moved"},
        {"begin work;insert into u values (8)", "rename database @ to @_moved"},
        {"", "database @ exclusive"},
        {"close database;database @ exclusive", "database @"},
        {"close database;database @ exclusive", "drop database @"},
    };
    auto named = [&](std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + m_db.size()))
            text.replace(at, 1, m_db);
        return text;
    };
    const std::string file = Root() + "/" + kServer + "/" + m_db + ".db";
    ASSERT_TRUE(std::filesystem::exists(file));
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.held) + " / " + k.statement);
        for (const std::string &conn : {m_b, m_a}) {
            Use(conn);
            ASSERT_EQ(0, sqli_db_close());
        }
        pid_t child = 0;
        const bool holding = StartHolder(named(k.held), child);
        if (holding) {
            EXPECT_EQ(-425, Attempt(named(k.statement)).code);
        }
        StopHolder(child);
        ASSERT_TRUE(holding) << "the other process did not open the database";
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(Root() + "/" + kServer + "/" + m_db + "_moved.db"));
        ASSERT_EQ(0, Exec("database " + m_db));
        EXPECT_EQ("1|10;", Rows(Query("select id, v from t")));
        EXPECT_EQ("0;", Rows(Query("select count(*) from u")));
        Use(m_b);
        ASSERT_EQ(0, Exec("database " + m_db));
    }
    // with the other process gone, an exclusive open is this session's
    Use(m_b);
    ASSERT_EQ(0, sqli_db_close());
    Use(m_a);
    EXPECT_EQ(0, Exec("close database"));
    EXPECT_EQ(0, Exec("database " + m_db + " exclusive"));
}

} // namespace ifx_locks_test
