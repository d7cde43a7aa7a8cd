// The MySQL engine's session against the private MariaDB server: connect, values on
// every result path, scripts, transactions, reconnects and cancel.
#include "mysql_engine_fixture.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace mysql_engine_mariadb_test {

// 5 bytes repeated 20480 times give 102400 bytes. The piece begins with a zero byte, so its length
// is passed explicitly. The test's INSERT builds the same value with REPEAT on the server.
std::string blob100k()
{
    std::string piece = std::string("\0abc\xff", 5);
    std::string s;
    for (int i = 0; i < 20480; ++i)
        s += piece;
    return s;
}

// An expected field. The flag keeps NULL apart from an empty text, which is why the text of a NULL
// is left empty and only the flag tells.
struct Value {
    bool isNull;
    std::string text;
};
using Row = std::vector<Value>;

// The order here fixes the numbers used below and has to match expectedRows: dt is column 14, big
// 16 and dd 21, counted from 0. The key id is left out, as it serves only to sort.
const char *kColumns =
    "n_null, s_empty, b, vb, ti, tu, si, su, mi, mu, i, iu, bi, bu, dt, tm, big, txt, d, f, y, dd";

// The first row holds the lowest value of each integer type and the second the highest, next to
// NULL, empty texts and bytes with zeros in them, all in the exact text the engine has to return.
std::vector<Row> expectedRows()
{
    // Two helpers, because a value built from a plain C text ends at its first zero byte; values
    // with zeros inside go through s with an explicit length.
    auto v = [](const char *t) { return Value{false, t}; };
    auto s = [](std::string t) { return Value{false, std::move(t)}; };
    const Value null{true, ""};
    return {
        {null, v(""), s(std::string("a\0b", 3)), s(std::string("\0\xff\0", 3)), v("-128"), v("0"),
         v("-32768"), v("0"), v("-8388608"), v("0"), v("-2147483648"), v("0"),
         v("-9223372036854775808"), v("0"), v("2024-02-29 23:59:58.123456"), v("-838:59:59"),
         s(blob100k()), s(std::string("t\0x", 3)), v("-12.34"), v("1.5"), v("2024"), v("2024-02-29")},
        {v("x"), v("y"), v(""), null, v("127"), v("255"), v("32767"), v("65535"), v("8388607"),
         v("16777215"), v("2147483647"), v("4294967295"), v("9223372036854775807"),
         v("18446744073709551615"), v("1000-01-01 00:00:00.000001"), v("-00:00:01"), null, v(""),
         v("99999999.99"), v("-2.25"), v("1901"), v("1000-01-01")},
    };
}

class MySqlEngineTest : public ::testing::Test {
protected:
    void connect(TestMySqlEngine &e, const MariaDbServer &s)
    {
        e.UseServer(s);
        // A failed assertion leaves only this helper. The calling test goes on without a session,
        // and its next checks fail as well.
        ASSERT_EQ(e.Connect2Mysql(""), 0) << e.LastErrorText();
    }
    std::string info;
};

} // namespace mysql_engine_mariadb_test
using namespace ::mysql_engine_mariadb_test;

// Follows one session from connect to disconnect and checks what the engine reports about itself
// at each stage.
TEST_F(MySqlEngineTest, ConnectsAndKnowsServerFacts)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    EXPECT_NE(e.Info().find("use TCP / IP"), std::string::npos);
    EXPECT_GE(e.ServerVersion(), 1000000000);
    EXPECT_EQ(e.GetObjectsI(), 0xE08AA);
    EXPECT_EQ(e.GetProcFunctionsI(), 0x20FB | 0x400 | 0x100 | 0x200 | 0x4000);
    EXPECT_EQ(e.ServerOSClass(), 6); // x86_64
    unsigned long tid = 0;
    EXPECT_EQ(e.GetThreadIdI(tid), 0);
    std::string sid;
    e.GetSessionIDI(sid);
    // The session id is the server's thread number written as decimal text.
    EXPECT_EQ(sid, std::to_string(tid));
    EXPECT_EQ(e.GetTransactionLevel(), 3);
    EXPECT_EQ(e.GetAutocommitI(), 1);
    std::string up;
    // Not read before a streamed result holds the session: unknown, and no error.
    ASSERT_EQ(e.SendCmd("SELECT 1 UNION SELECT 2", info, true), 0);
    e.GetUpTime(up);
    EXPECT_EQ(up, "???");
    EXPECT_TRUE(e.errors.empty()) << e.errors.front().text;
    // Only the first of the two rows is fetched. Closing the result has to clear away the other
    // one, so that the session is free and the uptime can be asked again.
    EXPECT_EQ(e.FetchNextI(), 0);
    e.CloseI();
    e.GetUpTime(up);
    EXPECT_NE(up, "???");
    EXPECT_NE(up.find(':'), std::string::npos);
    std::string user;
    EXPECT_EQ(e.LocalUserI(user), 0);
    EXPECT_EQ(user, db.user);

    std::string out;
    ASSERT_TRUE(e.DisConnect2Mysql(out));
    EXPECT_NE(out.find("Connection terminated"), std::string::npos);
    // Without a session the mask of objects is reduced to this value, and a statement is refused
    // with -20.
    EXPECT_EQ(e.GetObjectsI(), 0x20002);
    EXPECT_EQ(e.ExecuteDirect("SELECT 1", info), -20);
}

TEST_F(MySqlEngineTest, ConnectFailuresAreReported)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine bad;
    bad.UseServer(db);
    // The server's own code 1045 comes back from the connect and is reported exactly once, and the
    // reported text must not repeat the password that was tried.
    bad.def["PASSWORD"] = "wrong";
    EXPECT_EQ(bad.Connect2Mysql(""), 1045);
    EXPECT_NE(bad.Info().find("Connection error"), std::string::npos);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0].code, 1045);
    EXPECT_EQ(bad.errors[0].text.find("wrong"), std::string::npos);

    TestMySqlEngine nolib;
    nolib.UseServer(db);
    // A client library that cannot be loaded gives 7, a code apart from the server's own.
    nolib.def["LIBRARY_PATH"] = "/nonexistent/libmysqlclient.so";
    EXPECT_EQ(nolib.Connect2Mysql(""), 7);
    // Later connections without a path of their own try the same path again.
    TestMySqlEngine next;
    next.UseServer(db);
    EXPECT_EQ(next.Connect2Mysql(""), 7);
    // Clears the remembered path. The same engine object can then connect, and without this line
    // the later tests of the process would try the missing library too.
    SetDllPath("");
    EXPECT_EQ(next.Connect2Mysql(""), 0);
}

// Sends one SELECT down four paths, plain or prepared and stored or streamed, and expects the same
// text, lengths and NULL flags from each.
TEST_F(MySqlEngineTest, ValuesOnEveryResultPath)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    // Declared after the engine and therefore destroyed before it, while the session is still
    // there to drop the database.
    ScratchDatabase scratch(e, "values");
    ASSERT_EQ(e.ExecuteDirect(
                  "CREATE TABLE v (id int primary key, n_null varchar(10) NULL, s_empty varchar(10), "
                  "b blob, vb varbinary(16), ti tinyint, tu tinyint unsigned, si smallint, "
                  "su smallint unsigned, mi mediumint, mu mediumint unsigned, i int, iu int unsigned, "
                  "bi bigint, bu bigint unsigned, dt datetime(6), tm time, big longblob, txt text, "
                  "d decimal(10,2), f double, y year, dd date)",
                  info),
              0)
        << e.LastErrorText();
    // Values with zero bytes are written as hex literals, and the large one is built on the
    // server, so the statement itself stays plain text.
    ASSERT_EQ(e.ExecuteDirect(
                  "INSERT INTO v VALUES (1, NULL, '', x'610062', x'00ff00', -128, 0, -32768, 0, "
                  "-8388608, 0, -2147483648, 0, -9223372036854775808, 0, '2024-02-29 23:59:58.123456', "
                  "'-838:59:59', REPEAT(CONCAT(x'00', 'abc', x'ff'), 20480), x'740078', -12.34, 1.5, "
                  "2024, '2024-02-29'), "
                  "(2, 'x', 'y', '', NULL, 127, 255, 32767, 65535, 8388607, 16777215, 2147483647, "
                  "4294967295, 9223372036854775807, 18446744073709551615, '1000-01-01 00:00:00.000001', "
                  "'-00:00:01', NULL, '', 99999999.99, -2.25, 1901, '1000-01-01')",
                  info),
              0)
        << e.LastErrorText();

    const auto expected = expectedRows();
    const std::string sql = std::string("SELECT ") + kColumns + " FROM v ORDER BY id";
    struct Path {
        const char *name;
        bool prepare, streamed;
    } paths[] = {{"streamed", false, true}, {"stored", false, false},
                 {"prepared", true, false}, {"prepared streamed", true, true}};
    for (const auto &p : paths) {
        SCOPED_TRACE(p.name);
        e.SetServerPrepare(p.prepare);
        ASSERT_EQ(e.SendCmd(sql, info, p.streamed), 0) << e.LastErrorText();
        // Confirms that the path asked for was taken; otherwise a silent change to the plain path
        // would make the prepared rounds prove nothing.
        EXPECT_EQ(e.GetIsPrepared(), p.prepare);
        int cols = 0;
        ASSERT_EQ(e.FieldCountI(cols), 0);
        ASSERT_EQ(cols, 22);
        std::string name;
        e.FieldNameI(0, name);
        EXPECT_EQ(name, "n_null");
        // Columns are found without regard to case and counted from 0, as in FieldNameI, while
        // FieldValueI below counts from 1. An unknown name gives -1.
        EXPECT_EQ(e.FindField("DT"), 14);
        EXPECT_EQ(e.FindField("nosuch"), -1);
        EXPECT_FALSE(e.EofI());
        size_t r = 0;
        for (;;) {
            // The fetch that finds the end also returns 0, so EofI has to be asked after each
            // fetch and before a field is read.
            ASSERT_EQ(e.FetchNextI(), 0);
            if (e.EofI())
                break;
            // Stops before a surplus row would index past the expected ones.
            ASSERT_LT(r, expected.size());
            for (int c = 0; c < cols; ++c) {
                std::string text;
                bool isNull = true;
                EXPECT_EQ(e.FieldValueI(c + 1, text, isNull), 0);
                EXPECT_EQ(isNull, expected[r][c].isNull) << "row " << r << " column " << c;
                // Lengths come first: they show a value cut at a zero byte. Texts of 100 bytes and
                // more are compared as a plain condition, so a mismatch does not print the whole
                // blob.
                EXPECT_EQ(text.size(), expected[r][c].text.size()) << "row " << r << " column " << c;
                if (text.size() < 100)
                    EXPECT_EQ(text, expected[r][c].text) << "row " << r << " column " << c;
                else
                    EXPECT_TRUE(text == expected[r][c].text) << "row " << r << " column " << c;
            }
            ++r;
        }
        // Catches a path that ends too early, which the loop alone would let pass.
        EXPECT_EQ(r, expected.size());
        EXPECT_EQ(e.CloseI(), 0);

        // The whole result as rows of text: names first.
        TData rows;
        ASSERT_EQ(e.SendCmdResult(sql, rows, info, p.streamed), 0);
        // The names and two rows make 3, so rows[1] belongs to expected[0].
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0][21], "dd");
        EXPECT_TRUE(rows[1][16] == expected[0][16].text);
        EXPECT_EQ(rows[2][13], "18446744073709551615");
    }
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(e.errors.empty()) << e.errors.front().text;
}

// On the plain path the server sends numbers as text, on the prepared one the engine has to turn
// binary values into text itself. The test holds the second to the first, and both to fixed texts.
TEST_F(MySqlEngineTest, FloatsReadTheSameOnThePreparedAndThePlainPath)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    ScratchDatabase scratch(e, "floats");
    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE f (id int primary key, d double, f float, d2 double(10,2), "
                              "f3 float(7,3))",
                              info),
              0);
    // The cases sit where the format changes: 1e-15 is written out but 1e-16 is not, and
    // 999999999999999 is but 1e15 is not. The f column shows six significant digits, so 16777217
    // reads 16777200; 5e-324 is too small for a float and becomes 0.
    struct Case {
        const char *value; // inserted into d and f
        const char *d, *f;
    } cases[] = {
        {"1e20", "1e20", "1e20"},
        {"0.1", "0.1", "0.1"},
        {"-2.25", "-2.25", "-2.25"},
        {"1e-7", "0.0000001", "0.0000001"},
        {"1e-15", "0.000000000000001", "0.000000000000001"},
        {"1e-16", "1e-16", "1e-16"},
        {"999999999999999", "999999999999999", "1e15"},
        {"1e15", "1e15", "1e15"},
        {"123456789012345678", "1.2345678901234568e17", "1.23457e17"},
        {"0.1e0 + 0.2e0", "0.30000000000000004", "0.3"},
        {"1 / 3e0", "0.3333333333333333", "0.333333"},
        {"16777217", "16777217", "16777200"},
        {"-1.25e-7", "-0.000000125", "-0.000000125"},
        {"3.4028234e38", "3.4028234e38", "3.40282e38"},
        {"-0e0", "0", "0"},
        {"5e-324", "5e-324", "0"},
    };
    // Numbers the rows from 1 in the order of the cases, so ORDER BY id puts case r at row r + 1
    // of a result, behind the names.
    int id = 0;
    for (const auto &c : cases)
        ASSERT_EQ(e.ExecuteDirect("INSERT INTO f VALUES (" + std::to_string(++id) + ", " + c.value + ", " + c.value +
                                      ", 1234.567, 1234.5678)",
                                  info),
                  0)
            << c.value << ": " << e.LastErrorText();
    // Also the values the server computes, which carry no column's decimals.
    const std::string sql = "SELECT d, f, d2, f3, d * 2, f + 0 FROM f ORDER BY id";
    TData plain, prepared;
    e.SetServerPrepare(false);
    ASSERT_EQ(e.SendCmdResult(sql, plain, info, false), 0);
    e.SetServerPrepare(true);
    // Sent once on its own, because GetIsPrepared can be asked while this result is open. It is
    // closed before the same text is read as a whole.
    ASSERT_EQ(e.SendCmd(sql, info, false), 0) << e.LastErrorText();
    EXPECT_TRUE(e.GetIsPrepared());
    e.CloseI();
    ASSERT_EQ(e.SendCmdResult(sql, prepared, info, false), 0);
    ASSERT_EQ(plain.size(), std::size(cases) + 1);
    // Compares whole tables, so the computed columns d * 2 and f + 0 are covered although the
    // cases list no text for them.
    EXPECT_EQ(prepared, plain);
    for (std::size_t r = 0; r < std::size(cases); ++r) {
        EXPECT_EQ(prepared[r + 1][0], cases[r].d) << cases[r].value;
        EXPECT_EQ(prepared[r + 1][1], cases[r].f) << cases[r].value;
        // These columns have fixed decimals and the same input in each row: 1234.567 with two
        // gives 1234.57, and 1234.5678 with three gives 1234.568.
        EXPECT_EQ(prepared[r + 1][2], "1234.57");
        EXPECT_EQ(prepared[r + 1][3], "1234.568");
    }
}

// Checks that the failure of a late statement is reported as the result of the script, that the
// earlier statements keep their effect, and that a failure at the start prevents the rest.
TEST_F(MySqlEngineTest, ScriptWhoseLastStatementFails)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    ScratchDatabase scratch(e, "script");
    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE t (a int)", info), 0);
    e.statements.clear();
    const std::string script =
        "INSERT INTO t VALUES (1);\nINSERT INTO t VALUES (2);\nINSERT INTO nosuch VALUES (3)";
    EXPECT_EQ(e.ExecuteDirect(script, info), 1146);
    ASSERT_FALSE(e.errors.empty());
    EXPECT_EQ(e.errors.back().code, 1146);
    // One event for each statement, the failed one included, and each carries the text of the
    // whole script rather than of its own part.
    ASSERT_EQ(e.statements.size(), 3u);
    for (const auto &s : e.statements) {
        EXPECT_EQ(s.first, 28);
        EXPECT_EQ(s.second, script);
    }
    // The session is usable at once: every result of the script was read.
    long long count = -1;
    EXPECT_EQ(e.CountTableRecordsI("t", count), 0) << e.LastErrorText();
    EXPECT_EQ(count, 2);

    // A failing first statement stops the script there.
    EXPECT_EQ(e.ExecuteDirect("INSERT INTO nosuch VALUES (1); INSERT INTO t VALUES (9)", info), 1146);
    EXPECT_EQ(e.CountTableRecordsI("t", count), 0);
    EXPECT_EQ(count, 2);

    // Several result sets of one text.
    e.SetServerPrepare(true);
    // Server prepare is on, but a prepared statement can hold only one statement, so this text
    // goes the plain way and gives its result sets one after the other.
    ASSERT_EQ(e.SendCmd("SELECT 1; SELECT 2, 3", info, true), 0) << e.LastErrorText();
    EXPECT_FALSE(e.GetIsPrepared());
    int cols = 0;
    e.FieldCountI(cols);
    EXPECT_EQ(cols, 1);
    // 0 means that a further result set is now open, here with two columns; -1 means that there is
    // none left.
    EXPECT_EQ(e.NextResultsI(), 0);
    e.FieldCountI(cols);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(e.NextResultsI(), -1);
    EXPECT_EQ(e.ExecuteDirect("DO 1", info), 0);
}

// After an error from the server, the engine must not send the same text again by another path.
// The table shows a repeat because its rows survive the error.
TEST_F(MySqlEngineTest, AStatementThatFailsOnTheServerRunsOnce)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    ScratchDatabase scratch(e, "once");
    // MyISAM keeps the row the trigger's error cannot roll back: a second run shows as a second row.
    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE t (a int) ENGINE=MyISAM", info), 0);
    ASSERT_EQ(e.ExecuteDirect("CREATE TRIGGER t_fail AFTER INSERT ON t FOR EACH ROW "
                              "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'",
                              info),
              0)
        << e.LastErrorText();
    e.SetServerPrepare(true);
    // 1644 is the server's code for a SIGNAL that nothing handled.
    EXPECT_EQ(e.SendCmd("INSERT INTO t VALUES (1)", info, false), 1644);
    long long count = -1;
    EXPECT_EQ(e.CountTableRecordsI("t", count), 0) << e.LastErrorText();
    EXPECT_EQ(count, 1);
}

TEST_F(MySqlEngineTest, ErrorsCarryTheirPosition)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    struct Case {
        const char *sql;
        const char *at;
    } cases[] = {
        {"SELECT a\nFORM t WHERE a = 1", "t WHERE"}, // FORM is taken as an alias
        // The quoted text is too short to find: the line the server names counts.
        {"SELECT 1\nFROM dual\nWHERE FRM x", "WHERE"},
    };
    for (const auto &c : cases) {
        const std::string sql = c.sql;
        EXPECT_EQ(e.ExecuteDirect(sql, info), 1064);
        ASSERT_GT(e.ErrorPosition(), 0) << sql;
        // The position counts from 1 and substr from 0. The text found there has to begin with the
        // expected words.
        EXPECT_EQ(sql.substr(static_cast<size_t>(e.ErrorPosition() - 1), std::strlen(c.at)), c.at);
        EXPECT_EQ(e.errors.back().position, e.ErrorPosition());
    }
    std::string message;
    // SyntaxCheck returns the server's code for a text that does not parse. A call of a procedure
    // that does not exist passes, so only the grammar is judged and nothing has to be there.
    EXPECT_EQ(e.SyntaxCheck("SELEC 1", message), 1064);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(e.SyntaxCheck("CALL nothing_here()", message), 0);
    EXPECT_EQ(e.SyntaxCheck("SELECT 1", message), 0);

    // Errors disabled: recorded, not reported.
    const size_t before = e.errors.size();
    {
        // Reports are held back as long as this object lives. The error number stays readable
        // afterwards, which the last check relies on.
        TErrorsQuiet quiet(e);
        EXPECT_EQ(e.ExecuteDirect("SELECT * FROM mysql.nosuch_table", info), 1146);
    }
    EXPECT_EQ(e.errors.size(), before);
    EXPECT_EQ(e.LastErrorNumber(), 1146);
}

TEST(MySqlErrorPosition, ParseErrorCases)
{
    const std::string stmt = "SELECT a\r\nFROM x\r\nWHERE FROM x";
    EXPECT_EQ(TVNTMySqlEngine::ParseError(
                  "You have an error in your SQL syntax; check the manual that corresponds to your "
                  "MariaDB server version for the right syntax to use near 'FROM x' at line 3",
                  stmt),
              11);
    EXPECT_EQ(TVNTMySqlEngine::ParseError("... to use near 'nothing like it' at line 3", stmt), 19);
    EXPECT_EQ(TVNTMySqlEngine::ParseError("... to use near 'nothing like it' at line 1", stmt), 0);
    EXPECT_EQ(TVNTMySqlEngine::ParseError("Table 'x' doesn't exist", stmt), -1);
    // A lone line feed and a lone carriage return both become a pair, and a pair that is already
    // there is not doubled.
    EXPECT_EQ(TVNTMySqlEngine::FixCRLF("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
}

// The first connection changes the table and the second one looks at it, so what counts is what
// the server has committed and not what the writing session sees.
TEST_F(MySqlEngineTest, SavepointRollbackSeenFromSecondConnection)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine a, b;
    connect(a, db);
    connect(b, db);
    ScratchDatabase scratch(a, "savepoint");
    ASSERT_EQ(a.ExecuteDirect("CREATE TABLE t (a int) ENGINE=InnoDB", info), 0);
    // Only the first connection was put into the scratch database when it was created; the second
    // has to select it before it can name t alone.
    ASSERT_EQ(b.SelectDBI(scratch.Name(), info), 0);

    ASSERT_EQ(a.StartTransaction(info), 0);
    EXPECT_TRUE(a.TransactionOpen());
    ASSERT_EQ(a.ExecuteDirect("INSERT INTO t VALUES (1)", info), 0);
    ASSERT_EQ(a.SavepointStatement("SAVEPOINT", "SAVEPNT_1", info), 0);
    ASSERT_EQ(a.ExecuteDirect("INSERT INTO t VALUES (2)", info), 0);
    // Undoes the row 2 written after the savepoint and keeps row 1. The transaction stays open, so
    // the other connection still counts 0.
    ASSERT_EQ(a.SavepointStatement("ROLLBACK TO SAVEPOINT", "SAVEPNT_1", info), 0);

    long long count = -1;
    ASSERT_EQ(b.CountTableRecordsI("t", count), 0);
    EXPECT_EQ(count, 0); // nothing committed yet
    ASSERT_EQ(a.Commit(info), 0);
    EXPECT_FALSE(a.TransactionOpen());
    TData rows;
    ASSERT_EQ(b.SendCmdResult("SELECT a FROM t", rows, info, true), 0);
    // The row of names and the single row that survived.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "1");

    // The name was never set, so the server's refusal has to come through as a result other than
    // 0.
    EXPECT_NE(a.SavepointStatement("ROLLBACK TO SAVEPOINT", "SAVEPNT_9", info), 0);
}

TEST_F(MySqlEngineTest, IsolationAutocommitAndCurrentDatabase)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    EXPECT_EQ(e.GetIsolationCode(), 3);
    // Emptied so that the next check sees only what SetIsolationLevel sends.
    e.statements.clear();
    EXPECT_EQ(e.SetIsolationLevel(3, info), 0);
    EXPECT_TRUE(e.statements.empty()); // nothing run for the level in force
    EXPECT_EQ(e.SetIsolationLevel(1, info), 0);
    EXPECT_EQ(e.GetIsolationCode(), 1);
    EXPECT_EQ(e.SetIsolationLevel(2, info), 0);
    EXPECT_EQ(e.GetIsolationCode(), 2);

    EXPECT_EQ(e.SetAutoCommitI(false), 0);
    EXPECT_EQ(e.GetAutocommitI(), 0);
    EXPECT_EQ(e.SetAutoCommitI(true), 0);
    e.CloseI();
    EXPECT_EQ(e.GetAutocommitI(), 1);

    // The mixed case in the tag gives a database name that differs from its upper-case form.
    ScratchDatabase scratch(e, "CaseDb");
    EXPECT_EQ(e.CurrentDatabase(), scratch.Name());
    std::string upper = scratch.Name();
    for (auto &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Names compare exactly: the upper-case name is another database.
    EXPECT_EQ(e.SelectDBI(upper, info), 1049);
    // The change is made by a plain statement and not through SelectDBI, and the engine still has
    // to know the new current database.
    EXPECT_EQ(e.ExecuteDirect("USE mysql", info), 0);
    EXPECT_EQ(e.CurrentDatabase(), "mysql");
    EXPECT_EQ(e.SelectDBI(scratch.Name(), info), 0);
    EXPECT_NE(info.find("Database selected: " + scratch.Name()), std::string::npos);

    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE s (id int auto_increment primary key, v int)", info), 0);
    ASSERT_EQ(e.ExecuteDirect("INSERT INTO s (v) VALUES (5)", info), 0);
    EXPECT_EQ(e.LastInsertId(), 1u);
    long long next = 0;
    // The table has used id 1, so its next value is 2. A table without an automatic column gives
    // -1 and no error.
    EXPECT_EQ(e.NextSerialI("s", next), 0);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(e.ExecuteDirect("CREATE TABLE s_2 (v int)", info), 0);
    EXPECT_EQ(e.NextSerialI("s_2", next), 0);
    EXPECT_EQ(next, -1);
    std::string esc;
    // Returns only the escaped inside of a literal; the quotes around it are left to the caller.
    EXPECT_EQ(e.EscapeString("it's", esc), 0);
    EXPECT_EQ(esc, "it\\'s");
}

// One connection opens a transaction, the other ends its session on the server. The commit that
// follows has to fail instead of quietly reconnecting and reporting success.
TEST_F(MySqlEngineTest, ReconnectAfterLostSessionReportsLostTransaction)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine a, killer;
    connect(a, db);
    connect(killer, db);
    ScratchDatabase scratch(a, "reconnect");
    ASSERT_EQ(a.ExecuteDirect("CREATE TABLE t (a int) ENGINE=InnoDB", info), 0);
    unsigned long id = 0;
    a.GetThreadIdI(id);
    ASSERT_EQ(a.StartTransaction(info), 0);
    ASSERT_EQ(a.ExecuteDirect("INSERT INTO t VALUES (1)", info), 0);
    ASSERT_EQ(killer.ExecuteDirect("KILL CONNECTION " + std::to_string(id), info), 0);
    // The session is gone from the server before the commit is tried.
    for (int i = 0; i < 1000; ++i) {
        // KILL returns before the session has gone, so the process list is asked until the id is
        // missing, at most 1000 times with 20 ms between, about 20 seconds plus the queries.
        TData rows;
        std::string text;
        if (killer.SendCmdResult("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                     std::to_string(id),
                                 rows, text, true) == 0 &&
            rows.size() > 1 && rows[1][0] == "0")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The commit must not report success for work the server rolled back.
    EXPECT_NE(a.Commit(info), 0);
    // The transaction counts as closed after the failed commit, so nobody tries to commit or roll
    // it back again.
    EXPECT_FALSE(a.TransactionOpen());
    EXPECT_NE(a.LastErrorText().find("Transaktion ist zurückgerollt"), std::string::npos) << a.LastErrorText();
    // Said with the commit: the next statement runs on a new session.
    long long count = -1;
    // The table is named without its database, so finding it shows that the new session was put
    // back into the scratch database. The count of 0 shows that the insert was rolled back.
    ASSERT_EQ(a.CountTableRecordsI("t", count), 0) << a.LastErrorText();
    EXPECT_EQ(count, 0);
    unsigned long id2 = 0;
    a.GetThreadIdI(id2);
    // A different thread number proves the new session, and the session id has to follow it.
    EXPECT_NE(id2, id);
    std::string sid;
    a.GetSessionIDI(sid);
    EXPECT_EQ(sid, std::to_string(id2));
}

// A worker runs a 30-second sleep while the main thread turns its event loop; the watcher's
// callback arrives there and breaks the statement off. Afterwards the same session has to answer
// again.
TEST_F(MySqlEngineTest, WatcherCallsBackOnTheMainThreadWhichCancelsTheSleep)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    EXPECT_EQ(e.BreakSQLI(), 0); // nothing armed: nothing happens
    // As in the program: the statement runs on a worker, the user's cancel comes
    // from the callback on the main thread.
    int ticks = 0;
    // The flag and the tick count need no lock, since the callback is expected on the thread that
    // also reads them.
    bool offMainThread = false;
    std::chrono::steady_clock::time_point breakAt{};
    // The 7 is handed to the callback on each tick, so the sum reaches 21 on the third one. That
    // shows both that the value arrives and that the ticks repeat.
    ASSERT_EQ(e.BreakCallBackI(100, 7,
                               [&](std::intptr_t v) {
                                   offMainThread |= QThread::currentThread() != qApp->thread();
                                   ticks += static_cast<int>(v);
                                   // Again at every tick: a break that came before the
                                   // server started the statement found nothing to end.
                                   if (ticks >= 21) {
                                       // Takes the time of the first break only, although later
                                       // ticks break again.
                                       if (ticks == 21)
                                           breakAt = std::chrono::steady_clock::now();
                                       e.BreakSQLI();
                                   }
                               }),
              0);
    // The loop below reads this while the worker runs, so it is atomic. The other results are read
    // only after the join.
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point endAt{};
    TData rows;
    std::string workerInfo;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        e.SendCmdResult("SELECT SLEEP(30)", rows, workerInfo, true);
        endAt = std::chrono::steady_clock::now();
        done = true;
    });
    // Callbacks reach the main thread only while it processes events, so it must not simply wait
    // for the worker. The 40 seconds end the loop if the break never works, as the sleep itself
    // lasts only 30.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(40))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    // Disarmed before the test ends, because the callback holds references to local variables.
    e.BreakCallBackI(-1, 0, nullptr);
    EXPECT_FALSE(offMainThread);
    EXPECT_GE(ticks, 21);
    // Well before the statement's own end: it was broken off.
    EXPECT_LT(endAt - start, std::chrono::seconds(25));
    // The statement must not have ended before the first break was sent, or something else ended
    // it.
    EXPECT_GE(endAt, breakAt);
    // The session goes on.
    ASSERT_EQ(e.SendCmdResult("SELECT 42", rows, info, true), 0);
    EXPECT_EQ(rows[1][0], "42");
}

// Covers the form of a log line and a result set from memory, which is read with the same calls as
// one from the server.
TEST_F(MySqlEngineTest, LogLinesAndMemoryResult)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    e.logging = true;
    e.DoLog("before");
    // Each line begins with the connection's number, and logging already works before there is a
    // session.
    EXPECT_EQ(e.log.back(), "MyS (" + std::to_string(e.ConnectionNumber()) + ") before");
    connect(e, db);
    e.log.clear();
    ASSERT_EQ(e.ExecuteDirect("SET @pw = PASSWORD('x')", info), 0);
    bool sawExec = false;
    for (const auto &l : e.log)
        if (l.find("EXEC_DIRECT: ") != std::string::npos)
            sawExec = true;
    EXPECT_TRUE(sawExec);

    // The first row gives the column names and the other two are the data.
    e.SetMemResult({{"a", "b"}, {"1", "2"}, {"3", "4"}});
    int cols = 0;
    e.FieldCountI(cols);
    EXPECT_EQ(cols, 2);
    int type = 0;
    e.FieldTypeI(1, type);
    EXPECT_EQ(type, 254);
    EXPECT_EQ(e.FetchNextI(), 0);
    std::string v;
    bool isNull = true;
    // Columns count from 1 here as well, so 2 is the column "b" of the first data row.
    e.FieldValueI(2, v, isNull);
    EXPECT_EQ(v, "2");
    EXPECT_FALSE(isNull);
    EXPECT_EQ(e.FetchNextI(), 0);
    // Two rows are used up, so the third fetch returns 100 and sets the end. A fetch past the end
    // of a server result in these tests returns 0 and only sets the end.
    EXPECT_EQ(e.FetchNextI(), 100);
    EXPECT_TRUE(e.EofI());
    EXPECT_EQ(e.NextResultsI(), -1);
    e.CloseI();
    TData rows;
    // With the result closed there is nothing to collect: the answer is 1 with a notice in info.
    EXPECT_EQ(e.GetResults(rows, info), 1);
    EXPECT_NE(info.find("No result set!"), std::string::npos);
}

// The engine's log lines so far that end in `text`.
static long LogLinesEndingIn(TestMySqlEngine &e, const std::string &text)
{
    // The list is also appended to under this lock, possibly from another thread.
    std::lock_guard l(e.lock);
    return static_cast<long>(std::count_if(e.log.begin(), e.log.end(), [&](const std::string &line) {
        // The length is checked first, because the unsigned difference would wrap for a line
        // shorter than the text. Matching at the end keeps "FETCH NEXT: 251 fetches" out of the
        // count for "FETCH NEXT".
        return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
    }));
}

// A result of many rows costs the log one line with its count, on every result
// path; the per-row lines come only where the log asks for them.
TEST_F(MySqlEngineTest, FetchesAreLoggedOncePerResultUnlessRowLinesAreAsked)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    ScratchDatabase scratch(e, "fetchlog");
    // A table the server's sequence engine makes up on the fly, with the numbers 1 to 250 and no
    // inserts needed.
    const std::string sql = "SELECT seq FROM seq_1_to_250";
    auto count = [&](const std::string &text) { return LogLinesEndingIn(e, text); };
    struct Case {
        const char *name;
        bool prepare, streamed, rowLines;
        // With row lines each fetch writes one line of either kind. 250 rows and the fetch that
        // finds the end make 251.
        long fetchNext, fetch; // lines ending in "FETCH NEXT" and "FETCH"
    } cases[] = {
        {"streamed", false, true, false, 0, 0},         {"stored", false, false, false, 0, 0},
        {"prepared", true, false, false, 0, 0},         {"prepared streamed", true, true, false, 0, 0},
        {"streamed, row lines", false, true, true, 251, 251}, {"prepared, row lines", true, false, true, 251, 251},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        e.SetServerPrepare(c.prepare);
        e.rowLines = c.rowLines;
        e.logging = true;
        {
            std::lock_guard l(e.lock);
            e.log.clear();
        }
        ASSERT_EQ(e.SendCmd(sql, info, c.streamed), 0) << e.LastErrorText();
        int rows = 0;
        // Both conditions are needed: the fetch at the end still returns 0, and only EofI stops
        // the count at 250.
        while (e.FetchNextI() == 0 && !e.EofI())
            ++rows;
        EXPECT_EQ(rows, 250);
        EXPECT_EQ(e.CloseI(), 0);
        EXPECT_EQ(count("FETCH NEXT"), c.fetchNext);
        EXPECT_EQ(count("FETCH"), c.fetch);
        // The summary replaces the row lines and never joins them. It counts fetches and not rows,
        // hence 251.
        EXPECT_EQ(count("FETCH NEXT: 251 fetches"), c.rowLines ? 0 : 1);

        // The whole result read at once.
        {
            std::lock_guard l(e.lock);
            e.log.clear();
        }
        TData all;
        ASSERT_EQ(e.SendCmdResult(sql, all, info, c.streamed), 0);
        // The names and 250 rows. This path logs one fetch for each row and none for the end, so
        // its count is 250 where the loop above gave 251.
        EXPECT_EQ(all.size(), 251u);
        EXPECT_EQ(count("FETCH"), c.rowLines ? 250 : 0);
        EXPECT_EQ(count("FETCH: 250 fetches"), c.rowLines ? 0 : 1);
        e.logging = false;
    }
}

// A script's statements each write one "OPEN " line; the lines of calls made for
// every statement ("FIELD COUNT", a "PING" that was left out) come only where the
// log asks for them, while a ping that went to the server is still logged.
TEST_F(MySqlEngineTest, StatementCallLinesOnlyWhereAsked)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    ScratchDatabase scratch(e, "calllog");
    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE t (a int) ENGINE=MEMORY", info), 0);
    auto count = [&](const std::string &text) { return LogLinesEndingIn(e, text); };
    // Sends single inserts the way a caller does: run, ask for the columns, close. An insert has
    // none, so the engine has to answer 0 and no error.
    auto run = [&](int statements) {
        for (int i = 0; i < statements; ++i) {
            ASSERT_EQ(e.SendCmd("INSERT INTO t VALUES (" + std::to_string(i) + ")", info, false), 0)
                << e.LastErrorText();
            int columns = -1;
            EXPECT_EQ(e.FieldCountI(columns), 0);
            EXPECT_EQ(columns, 0);
            EXPECT_EQ(e.CloseI(), 0);
        }
    };
    auto clear = [&] {
        std::lock_guard l(e.lock);
        e.log.clear();
    };
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "call lines asked" : "call lines not asked");
        e.callLines = asked;
        e.logging = true;
        // Its lines are cleared at once; it is there only so that the following statements find a
        // session that has just answered.
        run(1); // the session has answered a moment ago
        clear();
        run(3);
        // The text ends in a blank, as the line does. This line is written whether or not call
        // lines are asked for.
        EXPECT_EQ(count("OPEN "), 3);
        EXPECT_EQ(count("FIELD COUNT"), asked ? 3 : 0);
        // With call lines on, each statement notes the ping it left out. With them off the count
        // is 0, and a ping really sent would have been logged and would show here.
        EXPECT_EQ(count("PING"), asked ? 3 : 0);
        // A session quiet for longer is not asked either: its socket shows it alive.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clear();
        run(1);
        EXPECT_EQ(count("PING"), asked ? 1 : 0);
        e.logging = false;
    }
}

// Changes without a result set go to the server as they are: the same rows, serial
// values, kinds and errors as on the prepared path, with no statement prepared.
TEST_F(MySqlEngineTest, ChangesWithoutAResultSetRunUnpreparedWithTheSameAnswers)
{
    VNT_REQUIRE_MARIADB(db);
    TestMySqlEngine e;
    connect(e, db);
    ScratchDatabase scratch(e, "plaindml");
    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE t (id int AUTO_INCREMENT PRIMARY KEY, a int UNIQUE)", info), 0);
    // Reads the server's count of prepares for this session. The SHOW must not add to it itself,
    // or the difference of 0 expected below could not come out. -1 stands for an answer without a
    // row.
    auto prepares = [&] {
        TData rows;
        e.SendCmdResult("SHOW SESSION STATUS LIKE 'Com_stmt_prepare'", rows, info, false);
        return rows.size() > 1 ? std::atoll(rows[1][1].c_str()) : -1;
    };
    // The cases build on each other. The first insert makes 1 and 2, the update turns them into 11
    // and 12, and REPLACE removes row 1 and writes it anew with 5, which counts as 2 changes. So
    // 12 is a duplicate, and deleting 5 leaves one row. RETURNING and the placeholder need the
    // prepared path. A kind of 0 is not checked.
    struct Case {
        const char *sql;
        int rc;
        unsigned long long affected, insertId;
        bool prepared;
        const char *error; // part of the reported text
        int kind;
    } cases[] = {
        {"INSERT INTO t (a) VALUES (1), (2)", 0, 2, 1, false, "", 28},
        {"UPDATE t SET a = a + 10", 0, 2, 0, false, "", 27},
        {"REPLACE INTO t (id, a) VALUES (1, 5)", 0, 2, 1, false, "", 0},
        {"INSERT INTO t (a) VALUES (12)", 1062, 0, 0, false, "Duplicate entry '12'", 28},
        {"DELETE FROM nosuch WHERE a = 1", 1146, 0, 0, false, "nosuch", 0},
        {"DELETE FROM t WHERE a = 5 RETURNING id", 0, 0, 0, true, "", 29},
        {"INSERT INTO t (a) VALUES (?)", 2031, 0, 0, true, "No data supplied", 28},
    };
    e.SetServerPrepare(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        e.errors.clear();
        e.statements.clear();
        const long long before = prepares();
        EXPECT_EQ(e.SendCmd(c.sql, info, false), c.rc) << e.LastErrorText();
        // Both are read before the result is closed and before prepares() sends a statement of its
        // own that would replace them.
        const unsigned long long affected = e.RowsAffected(), insertId = e.LastInsertId();
        e.CloseI();
        EXPECT_EQ(prepares() - before, c.prepared ? 1 : 0);
        if (c.rc == 0 && !c.prepared) {
            EXPECT_EQ(affected, c.affected);
            EXPECT_EQ(insertId, c.insertId);
            EXPECT_TRUE(e.errors.empty());
        }
        if (c.rc != 0) {
            // Exactly one report: an error must not be reported a second time by another path.
            ASSERT_EQ(e.errors.size(), 1u);
            EXPECT_EQ(e.errors[0].code, c.rc);
            EXPECT_NE(e.errors[0].text.find(c.error), std::string::npos) << e.errors[0].text;
        }
        // 2031 comes from the client library, as the placeholder has no value, so no event is
        // expected for a statement that did not run.
        if (c.kind != 0 && c.rc != 2031) {
            ASSERT_FALSE(e.statements.empty());
            EXPECT_EQ(e.statements.back().first, c.kind);
        }
    }
    long long count = -1;
    EXPECT_EQ(e.CountTableRecordsI("t", count), 0);
    // Only the row with 12 is left, so none of the failed statements changed anything.
    EXPECT_EQ(count, 1);
}

// A connection released while the program ends (a static holds it) writes its
// disconnect into the log then, after the thread's own objects are gone: the
// line needs nothing of the thread, and the program ends cleanly.
TEST(MySqlEngineLog, AConnectionReleasedAtTheProgramsEndLogsItsDisconnect)
{
    VNT_REQUIRE_MARIADB(shared);
    // In this style the child process starts the test program afresh and runs this test in it,
    // instead of going on from a copy of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit destroys the static engine, and its destructor does the disconnect under test. A
    // failed connect leaves through std::_Exit, which runs no destructors, with 3, so it cannot
    // pass for the expected 0.
    EXPECT_EXIT(
        {
            static TestMySqlEngine held;
            held.UseServer(shared);
            held.logging = true;
            if (held.Connect2Mysql("") != 0)
                std::_Exit(3);
            held.DoLog("held until the end");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
