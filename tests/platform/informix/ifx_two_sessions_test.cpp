// Two sessions of one database at once, one of them inside a routine that
// waits for a row the other writes: the waiting session sees the other's
// commits, its own changes are committed statement by statement (so the
// other is not blocked), and a break ends the wait.
#include "ifx_fixture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

extern char **environ;

using namespace ifxtest;

// Named, not anonymous: the test classes derive from the fixture.
namespace ifx_two_sessions_test {

using namespace std::chrono_literals;

// Notes that it started, then waits until a row of `go` appears.
const char *kWaitFor = "CREATE PROCEDURE waitfor() RETURNING INT;\n"
                       "    INSERT INTO marks VALUES (1);\n"
                       "    WHILE 1=1\n"
                       "        IF (SELECT COUNT(*) FROM go) > 0 THEN\n"
                       "            EXIT WHILE;\n"
                       "        END IF;\n"
                       "    END WHILE;\n"
                       "    RETURN (SELECT MAX(v) FROM go);\n"
                       "END PROCEDURE;";

std::atomic<bool> g_breakWait{false};

void StopWhenAsked(int status)
{
    if (status == 2 && g_breakWait.load() && sqldone() == -439)
        sqlbreak();
}

class IfxTwoSessionsTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_main = Unique("c");
        m_db = Unique("twodb");
        ASSERT_EQ(0, Connect(m_main));
        CreateDatabase(m_main, m_db, "with log");
        ASSERT_EQ(0, Exec("create table marks (v int)"));
        ASSERT_EQ(0, Exec("create table go (v int)"));
        ASSERT_EQ(0, Exec(kWaitFor));
        g_breakWait = false;
    }

    // The routine in a session of its own thread; its code and value.
    std::future<std::pair<int, std::string>> Waiter(bool breakable)
    {
        const std::string name = Unique("c");
        return std::async(std::launch::async, [this, name, breakable] {
            std::pair<int, std::string> out{-1, ""};
            if (Connect(name, m_db) != 0)
                return out;
            if (breakable)
                sqlbreakcallback(10, StopWhenAsked);
            const QueryResult r = Query("execute procedure waitfor()");
            sqlbreakcallback(-1, nullptr);
            out.first = r.code;
            if (!r.rows.empty())
                out.second = r.rows[0][0];
            sqli_connect_close(0, name.c_str(), 0, 0);
            return out;
        });
    }

    // Waits on this session until the routine's first row is visible.
    bool SeenInside()
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            const QueryResult r = Query("select count(*) from marks");
            if (r.code == 0 && !r.rows.empty() && r.rows[0][0] != "0")
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    std::string m_main, m_db;
};

} // namespace ifx_two_sessions_test

using namespace ifx_two_sessions_test;

TEST_F(IfxTwoSessionsTest, WaitingRoutineSeesTheOtherSessionsCommitAndBlocksNothing)
{
    auto waiter = Waiter(false);
    ASSERT_EQ(0, sqli_connect_set(0, m_main.c_str(), 0));
    ASSERT_TRUE(SeenInside()) << "the routine's own insert is committed while it waits";
    // a change of the other session while the routine waits: no lock stands in its way
    ASSERT_EQ(0, sqli_trans_begin2(1));
    EXPECT_EQ(0, Exec("insert into go values (42)"));
    EXPECT_EQ(0, Exec("update marks set v = 2"));
    ASSERT_EQ(0, sqli_trans_commit());
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(60s));
    const auto result = waiter.get();
    EXPECT_EQ(0, result.first);
    EXPECT_EQ("42", result.second);
}

TEST_F(IfxTwoSessionsTest, BreakEndsTheWaitWithMinus213)
{
    auto waiter = Waiter(true);
    ASSERT_EQ(0, sqli_connect_set(0, m_main.c_str(), 0));
    ASSERT_TRUE(SeenInside());
    g_breakWait = true;
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(60s));
    EXPECT_EQ(-213, waiter.get().first);
    // the session of the main thread goes on working
    EXPECT_EQ(0, Exec("insert into go values (1)"));
}

// The other process: runs the waiting routine in the database its parent names.
TEST_F(IfxTwoSessionsTest, DISABLED_ChildProcessWaits)
{
    const char *root = std::getenv("VNT_TWO_ROOT");
    const char *db = std::getenv("VNT_TWO_DB");
    ASSERT_TRUE(root && db);
    ASSERT_EQ(0, ifx_putenv((std::string("VNT_IFX_ROOT=") + root).c_str()));
    ASSERT_EQ(0, Connect(Unique("c"), db));
    const QueryResult r = Query("execute procedure waitfor()");
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("7", r.rows[0][0]);
}

TEST_F(IfxTwoSessionsTest, WaitingRoutineInAnotherProcess)
{
    const std::string rootEnv = "VNT_TWO_ROOT=" + Root(), dbEnv = "VNT_TWO_DB=" + m_db;
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(const_cast<char *>(rootEnv.c_str()));
    env.push_back(const_cast<char *>(dbEnv.c_str()));
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const char *argv[] = {self.c_str(), "--gtest_filter=IfxTwoSessionsTest.DISABLED_ChildProcessWaits",
                          "--gtest_also_run_disabled_tests", nullptr};
    pid_t child = 0;
    ASSERT_EQ(0, posix_spawn(&child, self.c_str(), nullptr, nullptr, const_cast<char **>(argv), env.data()));
    ASSERT_EQ(0, sqli_connect_set(0, m_main.c_str(), 0));
    const bool inside = SeenInside();
    EXPECT_TRUE(inside);
    EXPECT_EQ(0, Exec("insert into go values (7)"));
    int status = 0;
    pid_t done = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the other process did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
