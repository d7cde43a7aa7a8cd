// Interrupting a running statement from the break callback.
#include "ifx_fixture.h"

#include <atomic>

using namespace ifxtest;

namespace {

// Runs recursive counting statements that are too long to wait for and breaks them from a callback
// the client library calls while the server works. The callback receives just a status, so it
// reports through these two atomics, which the tests read once the statement has returned. The
// tests cover a query, an insert inside a transaction, and a callback disarmed before its query
// starts.
std::atomic<int> g_calls{0};
std::atomic<int> g_doneWhileBusy{0};

// What the engine does in its callback: ask whether the server is busy and,
// when it is, break the statement.
void BreakingCallback(int status)
{
    // Calls with another status are neither counted nor answered with a break.
    if (status != 2) return;
    ++g_calls;
    // The sqldone() result is stored before the break, so the test can later prove that the
    // callback saw -439, the busy code.
    g_doneWhileBusy = sqldone();
    if (g_doneWhileBusy == -439) sqlbreak();
}

void CountingCallback(int status)
{
    if (status == 2) ++g_calls;
}

const char *kLongQuery = "select count(*) from (with recursive n(x) as (select 1 union all select x + 1 from n"
                         " where x < 200000000) select x from n)";

} // namespace

class IfxInterruptTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        CreateDatabase(m_conn, Unique("breakdb"), "with log");
        // The counters are globals and outlive the fixture object, so a count left by one test
        // would spoil the next one's zero check.
        g_calls = 0;
        g_doneWhileBusy = 0;
    }
    void TearDown() override
    {
        // Disarming comes before the base teardown, so a test that stopped at a failed ASSERT
        // leaves no callback armed for the statements that follow.
        sqlbreakcallback(-1, nullptr);
        IfxFixture::TearDown();
    }
    std::string m_conn;
};

TEST_F(IfxInterruptTest, LongQueryStoppedFromTheCallbackEndsWithMinus213)
{
    EXPECT_EQ(0, sqldone()); // nothing runs
    ASSERT_EQ(0, sqlbreakcallback(20, BreakingCallback));
    auto r = Query(kLongQuery);
    EXPECT_EQ(-213, r.code);
    EXPECT_GE(g_calls.load(), 1);
    EXPECT_EQ(-439, g_doneWhileBusy.load());
    EXPECT_EQ(0, sqldone());
    // the connection goes on working
    ASSERT_EQ(0, sqlbreakcallback(-1, nullptr));
    r = Query("select count(*) from systables");
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(1u, r.rows.size());
}

TEST_F(IfxInterruptTest, ExecutedStatementIsStoppedTooAndTheTransactionEnds)
{
    ASSERT_EQ(0, Exec("create table big (x integer)"));
    ASSERT_EQ(0, sqli_trans_begin2(1));
    ASSERT_EQ(0, sqlbreakcallback(20, BreakingCallback));
    EXPECT_EQ(-213, Exec("insert into big select x from (with recursive n(x) as (select 1 union all"
                         " select x + 1 from n where x < 200000000) select x from n)"));
    sqlbreakcallback(-1, nullptr);
    // SQLite ends the transaction of an interrupted change; the stand-in follows
    EXPECT_EQ(-255, sqli_trans_commit());
    auto r = Query("select count(*) from big");
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("0", r.rows[0][0]);
}

TEST_F(IfxInterruptTest, DisarmedCallbackIsNotCalled)
{
    ASSERT_EQ(0, sqlbreakcallback(1, CountingCallback));
    ASSERT_EQ(0, sqlbreakcallback(-1, nullptr));
    // At 300000 rows the query runs to its end, so code 0 and zero calls together show that the
    // disarm took effect.
    auto r = Query("select count(*) from (with recursive n(x) as (select 1 union all select x + 1 from n"
                   " where x < 300000) select x from n)");
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(0, g_calls.load());
}
