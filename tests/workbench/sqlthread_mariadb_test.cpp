// The SQL thread against the private MariaDB server through the MySQL engine:
// rows into the grid model, delivery limits, split scripts, the two queues
// interleaved, cancel of a sleeping statement, and a session killed on the server.
#include "support/test_env.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTSqlThread.h"
#include "workbench_fixture.h"

#include "core/VNTLanguage.h"
#include "core/VNTObjFactory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

using namespace vnt;
using vnt::test::MySqlWorkbench;
using vnt::test::TRecordingFrame;

namespace sqlthread_mariadb_test {

struct SqlThreadTest : ::testing::Test {
    std::optional<MySqlWorkbench> wb;
    TRecordingFrame frame;
    std::unique_ptr<TSqlThread> thread;

    void SetUp() override
    {
        wb = MySqlWorkbench::Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!wb)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
    }
    void TearDown() override { thread.reset(); }

    TSqlThread &start(int maxDataCount = 0)
    {
        thread = std::make_unique<TSqlThread>(wb->Definition(), wb->Database(), &frame, [](IVNTDefinition *d) {
            return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr));
        });
        thread->SetMaxDataCount(maxDataCount);
        thread->Start();
        return *thread;
    }
};

} // namespace sqlthread_mariadb_test
using namespace ::sqlthread_mariadb_test;

TEST_F(SqlThreadTest, RowsAndHeadersReachTheGridModelInBatches)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int, name varchar(20), price decimal(8,2), note text)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO t SELECT seq, CONCAT('n', seq), seq / 4, IF(seq % 3 = 0, NULL, 'x') "
                       "FROM seq_1_to_2500"),
              0);
    start().AddStmt("SELECT id, name, price, note FROM t ORDER BY id");
    ASSERT_TRUE(frame.WaitDone(1));
    const TSqlDone d = frame.Dones()[0];
    EXPECT_EQ(d.ResultCode, 0);
    EXPECT_EQ(d.RowNumber, 2500);
    EXPECT_EQ(d.Counted, 0);
    EXPECT_EQ(d.MaxFields, 4);
    EXPECT_EQ(d.Grid, 1);
    // Batches, never one event per row: a batch ends at 1000 rows or, on a slow
    // machine, at its age, which is looked at every 64 rows.
    EXPECT_GE(frame.RowBatches(), 3);
    EXPECT_LE(frame.RowBatches(), 2500 / 64 + 1);
    TResultModel &m = frame.Grid(1);
    ASSERT_EQ(m.HeaderCount(), 4);
    EXPECT_EQ(m.GetHeader(1).ColName, "name");
    ASSERT_EQ(m.rowCount(), 2500);
    EXPECT_EQ(m.GetCells(0, 1), "0");
    EXPECT_EQ(m.GetCells(2, 3), "n3");
    EXPECT_EQ(m.GetCells(3, 3), "0.75");
    bool isNull = false;
    m.Value(3, 3, &isNull);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(m.GetHeader(1).Width, 5); // "n2500"
}

// Every value reaches the grid as the server holds it, on the prepared path (a
// select) and on the plain one (a procedure's result): NULL apart from the empty
// text, binary bytes, a text longer than its column's buffer, numbers, dates and
// times. The server's own view is its HEX of the value (of its text for the
// others), read through another session.
TEST_F(SqlThreadTest, ValuesReachTheGridAsTheServerHoldsThem)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE v (id int PRIMARY KEY, s varchar(20), b blob, l longtext, d double, "
                       "dt datetime(3), tm time, u bigint unsigned, n decimal(20,4))"),
              0);
    ASSERT_EQ(wb->Exec("INSERT INTO v VALUES (1, '', X'00FF4100', REPEAT('xy', 50000), 1/3, "
                       "'2024-02-29 23:59:59.125', '-838:59:59', 18446744073709551615, -12.5), "
                       "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                       "(3, 'ä€', '', '', -1.5e-20, '1000-01-01 00:00:00', '00:00:00', 0, 0)"),
              0);
    const std::string list = "s, b, l, d, dt, tm, u, n";
    ASSERT_EQ(wb->Exec("CREATE PROCEDURE p() SELECT " + list + " FROM v ORDER BY id"), 0);
    // Texts as UTF-8, which the grid's session reads.
    const auto server = wb->Rows("SELECT HEX(CONVERT(s USING utf8mb4)), HEX(b), HEX(CONVERT(l USING utf8mb4)), "
                                 "HEX(CAST(d AS CHAR)), HEX(CAST(dt AS CHAR)), "
                                 "HEX(CAST(tm AS CHAR)), HEX(CAST(u AS CHAR)), HEX(CAST(n AS CHAR)) FROM v ORDER BY id");
    ASSERT_EQ(server.size(), 4u); // names and three rows
    auto hex = [](const std::string &text) {
        static const char *digits = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    TSqlThread &t = start();
    t.AddStmt("SELECT " + list + " FROM v ORDER BY id");
    ASSERT_TRUE(frame.WaitDone(1));
    t.AddStmt("CALL p()");
    ASSERT_TRUE(frame.WaitDone(2));
    for (int grid : {1, 2}) {
        SCOPED_TRACE(grid == 1 ? "select" : "procedure");
        EXPECT_EQ(frame.Dones()[static_cast<std::size_t>(grid - 1)].ResultCode, 0) << frame.AllMessages();
        TResultModel &m = frame.Grid(grid);
        ASSERT_EQ(m.rowCount(), 3);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 8; ++col) {
                SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(col));
                bool isNull = false;
                const std::string value = m.Value(row + 1, col, &isNull);
                EXPECT_EQ(isNull, row == 1);
                EXPECT_EQ(hex(value), server[static_cast<std::size_t>(row) + 1][static_cast<std::size_t>(col)]);
            }
    }
}

TEST_F(SqlThreadTest, DeliveryLimitRowLimitPlaceholderAndScripts)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO t SELECT seq FROM seq_1_to_1000"), 0);
    TThreadStringList status;
    TSqlThread &t = start(100);
    t.SetStatusQueue(&status);

    // Rows 0..100 are delivered, the rest only counted.
    t.AddStmt("SELECT id FROM t WHERE id <= 250");
    ASSERT_TRUE(frame.WaitDone(1));
    EXPECT_EQ(frame.Dones()[0].RowNumber, 101);
    EXPECT_EQ(frame.Dones()[0].Counted, 149);
    EXPECT_EQ(frame.Grid(1).rowCount(), 101);
    ASSERT_EQ(status.Count(), 3);
    EXPECT_EQ(status.Get(0), "50 Sätze gelesen");
    EXPECT_EQ(status.Get(2), "101 Sätze gelesen");

    // An empty result gets one placeholder row "*0"; an UPDATE after it gets none.
    t.AddStmt("SELECT id FROM t WHERE id < 0");
    ASSERT_TRUE(frame.WaitDone(2));
    EXPECT_EQ(frame.Dones()[1].RowNumber, 1);
    EXPECT_EQ(frame.Grid(2).GetCells(0, 1), "*0");
    t.AddStmt("UPDATE t SET id = id WHERE id = 1");
    ASSERT_TRUE(frame.WaitDone(3));
    EXPECT_EQ(frame.Dones()[2].RowNumber, 0);

    // A row limit of 10 delivers rows 0..10 and drops the job queued behind it.
    TSqlJobOptions limited;
    limited.RowLimit = 10;
    t.AddStmt("SELECT id FROM t", limited);
    t.AddStmt("SELECT 'dropped'");
    ASSERT_TRUE(frame.WaitDone(4));
    QTest::qWait(300);
    ASSERT_EQ(frame.Dones().size(), 4u);
    EXPECT_EQ(frame.Dones()[3].RowNumber, 11);

    // Three statements with a ";" inside a literal: three jobs, one completion for
    // the last, rows numbered on, no idle state between them.
    const std::size_t statesBefore = frame.States().size();
    t.AddStmt("SELECT 'a;b'; SELECT 2; SELECT 3");
    ASSERT_TRUE(frame.WaitDone(5));
    const TSqlDone last = frame.Dones()[4];
    EXPECT_EQ(last.StmtCount, 3);
    EXPECT_EQ(last.JobText, "SELECT 3");
    EXPECT_EQ(last.RowNumber, 3);
    const auto states = frame.States();
    const auto idles = std::count_if(states.begin() + static_cast<long>(statesBefore), states.end(),
                                     [](const auto &s) { return s.state == TSqlState::Idle; });
    EXPECT_EQ(idles, 1);
    const auto stmts = frame.Stmts();
    EXPECT_EQ(stmts[stmts.size() - 3].jobText, "SELECT 'a;b'");

    // Statements of a script that read no rows add no status line of their own:
    // the script's last statement reports the count once.
    const int linesBefore = status.Count();
    t.AddStmt("UPDATE t SET id = id WHERE id = 1; UPDATE t SET id = id WHERE id = 2; UPDATE t SET id = id");
    ASSERT_TRUE(frame.WaitDone(6));
    EXPECT_EQ(frame.Dones()[5].StmtCount, 3);
    EXPECT_EQ(status.Count() - linesBefore, 1);

    // A script the splitter cannot cut is reported with its position and fails.
    t.AddStmt("SELECT 1; SELECT 'open");
    ASSERT_TRUE(frame.WaitDone(7));
    EXPECT_EQ(frame.Dones()[6].ResultCode, rc::Cancelled);
    EXPECT_NE(frame.AllMessages().find("an Position 10 nicht untersuchen"), std::string::npos)
        << frame.AllMessages();
}

TEST_F(SqlThreadTest, TranslatedSplitErrorIsFilledNotFormatted)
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

    start().AddStmt("SELECT 1; SELECT 'open");
    ASSERT_TRUE(frame.WaitDone(1));
    EXPECT_EQ(frame.Dones()[0].ResultCode, rc::Cancelled);
    EXPECT_NE(frame.AllMessages().find("%s 10 %n at %d"), std::string::npos) << frame.AllMessages();
}

TEST_F(SqlThreadTest, CommandQueuedDuringAFetchRunsAfterItAndBeforeTheNextStatement)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO t SELECT seq FROM seq_1_to_20000"), 0);
    TSqlThread &t = start();
    bool queued = false;
    frame.OnFetchBegins = [&] {
        if (queued)
            return;
        queued = true;
        t.AddStmt("SELECT COUNT(*) FROM t");
        t.AddExec("INSERT INTO t VALUES (-1)");
        t.AddExec(TSqlCommand::Transaction());
    };
    t.AddStmt("SELECT id FROM t");
    ASSERT_TRUE(frame.WaitDone(4));
    const auto d = frame.Dones();
    EXPECT_EQ(d[0].JobText, "SELECT id FROM t");
    EXPECT_EQ(d[0].RowNumber, 20000);
    EXPECT_EQ(d[1].JobText, "INSERT INTO t VALUES (-1)");
    EXPECT_EQ(d[1].ResultCode, 0);
    EXPECT_EQ(d[2].JobText, "TRANSACTION");
    EXPECT_EQ(d[2].Extra, 1); // a transaction is open now
    EXPECT_EQ(d[3].JobText, "SELECT COUNT(*) FROM t");
    EXPECT_EQ(frame.Grid(2).GetCells(1, 1), "20001");

    t.AddExec("TRANSACTION");
    ASSERT_TRUE(frame.WaitDone(5));
    EXPECT_EQ(frame.Dones()[4].Extra, 0); // committed
}

TEST_F(SqlThreadTest, BreakCancelsASleepingStatementAndTheNextJobRuns)
{
    TSqlThread &t = start();
    t.AddStmt("SELECT SLEEP(30) AS thread_break");
    ASSERT_TRUE(frame.WaitFor([&] { return t.State() == TSqlState::Executing; }, 10000));
    ASSERT_TRUE(test::WaitServerRuns("thread_break"));
    QElapsedTimer clock;
    clock.start();
    t.Break();
    ASSERT_TRUE(frame.WaitDone(1, 25000));
    EXPECT_LT(clock.elapsed(), 20000); // broken off, not waited out
    t.AddStmt("SELECT 42");
    ASSERT_TRUE(frame.WaitDone(2));
    EXPECT_EQ(frame.Dones()[1].ResultCode, 0);
    EXPECT_EQ(frame.Grid(frame.Dones()[1].Grid).GetCells(1, 1), "42");
}

TEST_F(SqlThreadTest, SessionKilledDuringAFetchGivesOneErrorAndTheNextJobReconnectsOnce)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int, pad varchar(200))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO t SELECT seq, REPEAT('x', 200) FROM seq_1_to_200000"), 0);
    TSqlThread &t = start();
    t.AddExec("TRANSACTION");
    ASSERT_TRUE(frame.WaitDone(1));
    ASSERT_EQ(frame.Dones()[0].Extra, 1);
    frame.OnFetchBegins = [&] { wb->Exec("KILL CONNECTION " + t.SessionId()); };
    t.AddStmt("SELECT id, pad FROM t");
    ASSERT_TRUE(frame.WaitDone(2));
    EXPECT_LT(frame.Dones()[1].RowNumber, 200000);
    EXPECT_NE(frame.Dones()[1].ResultCode, 0); // a cut result is no success
    const std::string all = frame.AllMessages();
    auto count = [&](const std::string &what) {
        std::size_t n = 0;
        for (std::size_t p = all.find(what); p != std::string::npos; p = all.find(what, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Verbindung zum Server ist verloren"), 1u) << all;
    EXPECT_EQ(count("offene Transaktion ist verloren"), 1u) << all;
    EXPECT_EQ(t.ConnectCount(), 1);

    frame.OnFetchBegins = nullptr;
    t.AddStmt("SELECT COUNT(*) FROM t");
    ASSERT_TRUE(frame.WaitDone(3));
    EXPECT_EQ(frame.Dones()[2].ResultCode, 0);
    EXPECT_EQ(frame.Grid(frame.Dones()[2].Grid).GetCells(1, 1), "200000");
    EXPECT_EQ(t.ConnectCount(), 2);
    t.AddStmt("SELECT 1");
    ASSERT_TRUE(frame.WaitDone(4));
    EXPECT_EQ(t.ConnectCount(), 2);
}

TEST_F(SqlThreadTest, BreakStopsALoadOrUnloadOnTheServerHost)
{
    const char *dirEnv = std::getenv("VNT_MARIADB_FILEDIR");
    if (!dirEnv)
        GTEST_SKIP() << "no server file folder";
    // Rows that take half a minute to read.
    ASSERT_EQ(wb->Exec("CREATE VIEW `" + wb->Database() + "`.slow AS SELECT SLEEP(0.1) AS s, seq FROM seq_1_to_300"), 0);
    const std::string file = std::string(dirEnv) + "/" + wb->Database() + "_slow.txt";
    TSqlThread &t = start();
    t.AddExec("UNLOAD_TO_SERVER&slow&" + file + "&&|&1&0&0");
    ASSERT_TRUE(frame.WaitFor([&] { return t.State() == TSqlState::CommandRunning; }, 10000));
    QTest::qWait(500);
    QElapsedTimer clock;
    clock.start();
    t.Break();
    ASSERT_TRUE(frame.WaitDone(1, 15000));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(frame.Dones()[0].ResultCode, -36);
    ::unlink(file.c_str());
}

// A script's statements, each handed to the engine with the kind its split named:
// every one reports its own kind, a query among the writes delivers its rows, and
// what a USE or START TRANSACTION does to the session holds, as the server sees it.
TEST_F(SqlThreadTest, ScriptStatementsKeepTheirKindsRowsAndSessionEffects)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int)"), 0);
    auto other = MySqlWorkbench::Make(std::string("other_") +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(other);
    TSqlThread &t = start();
    t.AddStmt("INSERT INTO t VALUES (1);\n"
              "INSERT INTO t VALUES (2);\n"
              "SELECT id FROM t WHERE id = 2;\n"
              "UPDATE t SET id = id + 10 WHERE id = 1;\n"
              "USE `" + other->Database() + "`;\n"
              "CREATE TABLE u (id int);\n"
              "INSERT INTO u VALUES (7);\n"
              "START TRANSACTION;\n"
              "DELETE FROM `" + wb->Database() + "`.t WHERE id = 2");
    ASSERT_TRUE(frame.WaitDone(1));
    const TSqlDone done = frame.Dones()[0];
    EXPECT_EQ(done.ResultCode, 0) << frame.AllMessages();
    EXPECT_EQ(done.StmtCount, 9);
    std::vector<int> kinds;
    for (const auto &s : frame.Stmts())
        kinds.push_back(s.kind);
    EXPECT_EQ(kinds, (std::vector<int>{28, 28, 25, 27, 35, 16, 28, 32, 29}));
    EXPECT_EQ(frame.Grid(1).GetCells(1, 1), "2");
    EXPECT_TRUE(t.TransactionOpen());
    using TRows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(other->Rows("SELECT id FROM u"), (TRows{{"id"}, {"7"}}));
    // The DELETE waits in the open transaction.
    EXPECT_EQ(wb->Rows("SELECT id FROM t ORDER BY id"), (TRows{{"id"}, {"2"}, {"11"}}));
    t.AddStmt("COMMIT");
    ASSERT_TRUE(frame.WaitDone(2));
    EXPECT_FALSE(t.TransactionOpen());
    EXPECT_EQ(wb->Rows("SELECT id FROM t ORDER BY id"), (TRows{{"id"}, {"11"}}));
}

// A script whose last statement is a bare COMMIT, ROLLBACK or BEGIN (cut without
// its ";"): the engine takes it as that statement. A session lost afterwards is
// made anew without a word of a transaction when the script ended it, and with
// the transaction's loss said when the script left one open.
TEST_F(SqlThreadTest, ATransactionWordThatEndsAScriptCountsForTheSession)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int)"), 0);
    struct Case {
        const char *script;
        std::vector<int> kinds;
        bool held; // a transaction open after the script
        const char *count; // rows of t once it ran
    } cases[] = {
        {"START TRANSACTION;\nINSERT INTO t VALUES (1);\nCOMMIT", {32, 28, 33}, false, "1"},
        {"BEGIN;\nINSERT INTO t VALUES (2);\nrollback", {32, 28, 34}, false, "1"},
        {"INSERT INTO t VALUES (3);\nBEGIN", {28, 32}, true, "2"}, // last: it leaves the session refusing
    };
    TSqlThread &t = start();
    size_t dones = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        const size_t stmts = frame.Stmts().size();
        t.AddStmt(c.script);
        ASSERT_TRUE(frame.WaitDone(++dones));
        EXPECT_EQ(frame.Dones().back().ResultCode, 0) << frame.AllMessages();
        std::vector<int> kinds;
        for (size_t i = stmts; i < frame.Stmts().size(); ++i)
            kinds.push_back(frame.Stmts()[i].kind);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(t.TransactionOpen(), c.held);
        EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM t"), (std::vector<std::vector<std::string>>{{"COUNT(*)"}, {c.count}}));

        // The session is killed while idle; the next job's ping finds it gone.
        ASSERT_EQ(wb->Exec("KILL CONNECTION " + t.SessionId()), 0);
        QTest::qWait(400);
        const size_t said = frame.AllMessages().size();
        t.AddStmt("SELECT COUNT(*) FROM t");
        ASSERT_TRUE(frame.WaitDone(++dones));
        const std::string after = frame.AllMessages().substr(said);
        EXPECT_EQ(after.find("offene Transaktion") != std::string::npos, c.held) << after;
        EXPECT_EQ(frame.Dones().back().ResultCode == 0, !c.held) << after;
    }
}

// The break watcher stays armed over a script's writes: a break reaches the
// statement that runs, or ends the run between two, and leaves the session fit for
// the next job.
TEST_F(SqlThreadTest, BreakInAScriptOfWritesEndsTheRunAndTheNextJobRuns)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int)"), 0);
    TSqlThread &t = start();
    using TRows = std::vector<std::vector<std::string>>;
    auto count = [&] { return std::atoi(wb->Rows("SELECT COUNT(*) FROM t")[1][0].c_str()); };
    // A run that a break ends reports the thread idle once its statement is over.
    auto idles = [&] {
        const auto states = frame.States();
        return std::count_if(states.begin(), states.end(), [](const auto &s) { return s.state == TSqlState::Idle; });
    };

    // A write that sleeps at the server is broken off.
    t.AddStmt("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); "
              "INSERT INTO t SELECT SLEEP(30) + 3 AS script_break; INSERT INTO t VALUES (4)");
    ASSERT_TRUE(test::WaitServerRuns("script_break"));
    QElapsedTimer clock;
    clock.start();
    auto before = idles();
    t.Break();
    ASSERT_TRUE(frame.WaitFor([&] { return idles() > before; }, 25000));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(wb->Rows("SELECT id FROM t ORDER BY id"), (TRows{{"id"}, {"1"}, {"2"}}));

    // A break among many short writes ends the run wherever it stands.
    std::string script;
    for (int i = 0; i < 20000; ++i)
        script += "INSERT INTO t VALUES (" + std::to_string(100 + i) + ");\n";
    t.AddStmt(script);
    ASSERT_TRUE(test::WaitUntil([&] { return count() > 500; }));
    before = idles();
    t.Break();
    ASSERT_TRUE(frame.WaitFor([&] { return idles() > before; }, 25000));
    const int stopped = count();
    EXPECT_LT(stopped, 20002);
    QTest::qWait(200);
    EXPECT_EQ(count(), stopped);

    t.AddStmt("INSERT INTO t VALUES (5); SELECT COUNT(*) FROM t");
    ASSERT_TRUE(frame.WaitDone(1));
    EXPECT_EQ(frame.Dones()[0].ResultCode, 0) << frame.AllMessages();
    EXPECT_EQ(frame.Grid(frame.Dones()[0].Grid).GetCells(1, 1), std::to_string(stopped + 1));
}

// A write that returns rows (INSERT ... RETURNING) delivers them like a query, alone
// and as a statement of a script.
TEST_F(SqlThreadTest, AWriteThatReturnsRowsDeliversThem)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (id int)"), 0);
    TSqlThread &t = start();
    t.AddStmt("INSERT INTO t VALUES (4), (5) RETURNING id");
    ASSERT_TRUE(frame.WaitDone(1));
    EXPECT_EQ(frame.Dones()[0].ResultCode, 0) << frame.AllMessages();
    EXPECT_EQ(frame.Dones()[0].RowNumber, 2);
    EXPECT_EQ(frame.Grid(frame.Dones()[0].Grid).GetCells(1, 2), "5");
    t.AddStmt("INSERT INTO t VALUES (6); DELETE FROM t WHERE id = 4 RETURNING id * 10");
    ASSERT_TRUE(frame.WaitDone(2));
    EXPECT_EQ(frame.Dones()[1].ResultCode, 0) << frame.AllMessages();
    EXPECT_EQ(frame.Grid(frame.Dones()[1].Grid).GetCells(1, 1), "40");
    using TRows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(wb->Rows("SELECT id FROM t ORDER BY id"), (TRows{{"id"}, {"5"}, {"6"}}));
}
