// The grid writer against the private MariaDB server, without a frame: a row is
// read on a session as the statement thread reads it, typed into, and written on
// that same session; the outcome is judged by the server's rows through another
// connection.
#include "core/interfaces/IVNTConnection.h"
#include "workbench/VNTGridWriter.h"
#include "workbench/VNTRowData.h"
#include "workbench_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace vnt;
using vnt::test::MySqlWorkbench;
using Rows = std::vector<std::vector<std::string>>;

namespace gridwriter_mariadb_test {

struct GridWriterTest : ::testing::Test {
    std::optional<MySqlWorkbench> wb;
    Ref<IVNTConnection> session; // the session that reads and writes the rows
    Ref<IVNTConnection> other;   // another session of another user of the table
    test::TGridUnderTest grid;
    TGridSource &source = grid.Source;
    std::vector<std::shared_ptr<TRowData>> &rows = grid.Rows;

    void SetUp() override
    {
        wb = MySqlWorkbench::Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!wb)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        session = wb->Connect();
        other = wb->Connect();
        ASSERT_TRUE(session && other);
    }
    void TearDown() override
    {
        for (Ref<IVNTConnection> *c : {&session, &other})
            if (*c)
                (*c)->Disconnect();
    }
    bool Read(const std::string &sql) { return grid.Read(*session, sql, true); }
    int Column(const std::string &name) const { return grid.Column(name); }
    TGridRowOutcome Write(TGridRowOp op, std::size_t index, const std::map<std::string, std::string> &typed = {})
    {
        return grid.Write(*session, op, index, typed);
    }
    int Exec(IVNTConnection &c, const std::string &sql) { return c.ExecDirect(sql); }
};

} // namespace gridwriter_mariadb_test
using namespace ::gridwriter_mariadb_test;

TEST_F(GridWriterTest, AnotherSessionsChangeOfAnyColumnKindBetweenReadAndWriteIsKept)
{
    const struct {
        const char *type;
        const char *read;  // as inserted
        const char *other; // what another session sets after the read
    } cases[] = {
        {"int", "5", "6"},
        {"decimal(10,2)", "1.50", "1.51"},
        {"double", "0.1", "0.1000000001"},
        {"float", "2.5", "2.50001"},
        {"varchar(20) COLLATE utf8mb4_general_ci", "'muller'", "'MULLER'"},
        {"varchar(20) COLLATE utf8mb4_general_ci", "'muller'", "'müller'"},
        {"varchar(20) COLLATE utf8mb4_general_ci", "'muller'", "'muller   '"},
        {"char(10) COLLATE utf8mb4_unicode_ci", "'Strasse'", "'STRASSE'"},
        {"varbinary(10)", "x'6162'", "x'616200'"},
        {"date", "'2024-06-01'", "'2030-12-31'"},
        {"datetime(6)", "'2024-06-01 12:00:00.000001'", "'2024-06-01 12:00:00.000002'"},
        {"datetime", "'2024-06-01 12:00:00'", "'2030-12-31 23:59:59'"},
        {"time", "'10:00:00'", "'10:00:01'"},
        {"timestamp NULL", "'2024-06-01 12:00:00'", "'2024-06-01 12:00:01'"},
        {"text", "'note'", "'other session'"},
        {"text COLLATE utf8mb4_general_ci", "'note'", "'NOTE'"},
        {"blob", "x'00ff'", "x'00fe'"},
        {"json", "'{\"a\": 1}'", "'{\"a\": 2}'"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // With a key the row is found by it, without one by its values: either way
        // the other session's value is seen.
        for (const bool keyed : {true, false}) {
            const std::string t = "k" + std::to_string(++n);
            const std::string what = std::string(c.type) + " " + c.read + " -> " + c.other + (keyed ? " keyed" : " keyless");
            ASSERT_EQ(wb->Exec("CREATE TABLE " + t + " (id int" + (keyed ? " PRIMARY KEY" : "") + ", c " + c.type +
                               ", n int)"),
                      0)
                << what;
            ASSERT_EQ(wb->Exec("INSERT INTO " + t + " VALUES (1, " + c.read + ", 0)"), 0) << what;
            ASSERT_TRUE(Read("SELECT * FROM " + t)) << what;
            ASSERT_EQ(rows.size(), 1u);
            const std::string stored = "SELECT CONCAT(HEX(c), '/', CAST(c AS CHAR)) AS c, n FROM " + t;
            const Rows before = wb->Rows(stored);
            ASSERT_EQ(wb->Exec("UPDATE " + t + " SET c = " + c.other), 0) << what;
            const Rows changed = wb->Rows(stored);
            ASSERT_NE(before, changed) << what;
            TGridRowOutcome out = Write(TGridRowOp::Update, 0, {{"n", "1"}});
            EXPECT_EQ(out.Result, TGridWrite::NotOne) << what;
            EXPECT_EQ(wb->Rows(stored), changed) << what;
            // The row as the server holds it comes back (with a key; without one the
            // changed row is no longer found), and a write against it goes in.
            if (keyed) {
                EXPECT_TRUE(out.Stored) << what;
            }
            if (out.Stored)
                rows[0] = out.Stored;
            else
                ASSERT_TRUE(Read("SELECT * FROM " + t)) << what;
            out = Write(TGridRowOp::Update, 0, {{"n", "2"}});
            EXPECT_EQ(out.Result, TGridWrite::Done) << what;
            EXPECT_EQ(wb->Rows(stored), (Rows{changed[0], {changed[1][0], "2"}})) << what;
            // A delete is refused the same way.
            ASSERT_TRUE(Read("SELECT * FROM " + t)) << what;
            ASSERT_EQ(wb->Exec("UPDATE " + t + " SET c = " + c.read), 0) << what;
            EXPECT_EQ(Write(TGridRowOp::Delete, 0).Result, TGridWrite::NotOne) << what;
            EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM " + t), (Rows{{"COUNT(*)"}, {"1"}})) << what;
        }
    }
}

TEST_F(GridWriterTest, TheSessionsVariablesAndOpenTransactionApplyToTheWrite)
{
    // Time zone: the grid shows 17:00 for 12:00 UTC, and 17:00 typed is 12:00 UTC.
    ASSERT_EQ(wb->Exec("SET time_zone = '+00:00'"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE tz (id int PRIMARY KEY, t timestamp NULL, n int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO tz VALUES (1, '2024-06-01 12:00:00', 0), (2, '2024-06-01 12:00:00', 0)"), 0);
    ASSERT_EQ(Exec(*session, "SET time_zone = '+05:00'"), 0);
    ASSERT_TRUE(Read("SELECT * FROM tz ORDER BY id"));
    ASSERT_EQ(rows[0]->GetField(1).Value(), "2024-06-01 17:00:00");
    EXPECT_EQ(Write(TGridRowOp::Update, 1, {{"t", "2024-06-02 17:00:00"}}).Result, TGridWrite::Done);
    // A timestamp identifies the row without a key too.
    EXPECT_EQ(wb->Rows("SELECT t FROM tz ORDER BY id"), (Rows{{"t"}, {"2024-06-01 12:00:00"}, {"2024-06-02 12:00:00"}}));

    // NO_BACKSLASH_ESCAPES: a backslash is one backslash, and a row holding one is found.
    ASSERT_EQ(wb->Exec("CREATE TABLE bs (id int PRIMARY KEY, v varchar(20))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO bs VALUES (1, 'a\\\\b'), (2, 'x')"), 0);
    ASSERT_EQ(Exec(*session, "SET @mode = @@sql_mode, sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), 0);
    ASSERT_TRUE(Read("SELECT * FROM bs ORDER BY id"));
    ASSERT_EQ(rows[0]->GetField(1).Value(), "a\\b");
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"v", "C:\\temp"}}).Result, TGridWrite::Done);
    EXPECT_EQ(Write(TGridRowOp::Update, 1, {{"v", "it's \\n"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT HEX(v) FROM bs ORDER BY id"), (Rows{{"HEX(v)"}, {"433A5C74656D70"}, {"69742773205C6E"}}));
    ASSERT_EQ(Exec(*session, "SET sql_mode = @mode"), 0);
    ASSERT_TRUE(Read("SELECT * FROM bs ORDER BY id"));
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"v", "D:\\x"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT v FROM bs WHERE id = 1"), (Rows{{"v"}, {"D:\\x"}}));

    // An open transaction of the user's: the write joins it, sees its own change,
    // and neither commits nor ends it.
    ASSERT_EQ(wb->Exec("CREATE TABLE lk (id int PRIMARY KEY, v varchar(10)) ENGINE=InnoDB"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO lk VALUES (1, 'a')"), 0);
    ASSERT_EQ(Exec(*session, "START TRANSACTION"), 0);
    ASSERT_EQ(Exec(*session, "UPDATE lk SET v = 'b' WHERE id = 1"), 0);
    ASSERT_TRUE(Read("SELECT * FROM lk"));
    ASSERT_EQ(rows[0]->GetField(1).Value(), "b");
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"v", "c"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT v FROM lk"), (Rows{{"v"}, {"a"}}));
    ASSERT_EQ(Exec(*session, "ROLLBACK"), 0);
    EXPECT_EQ(wb->Rows("SELECT v FROM lk"), (Rows{{"v"}, {"a"}}));

    // A temporary table of the session hides the stored one of that name: the
    // write reaches the temporary rows.
    ASSERT_EQ(wb->Exec("CREATE TABLE p (id int PRIMARY KEY, v varchar(20))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO p VALUES (1, 'permanent')"), 0);
    ASSERT_EQ(Exec(*session, "CREATE TEMPORARY TABLE p (id int PRIMARY KEY, v varchar(20))"), 0);
    ASSERT_EQ(Exec(*session, "INSERT INTO p VALUES (1, 'temp')"), 0);
    ASSERT_TRUE(Read("SELECT * FROM p"));
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"v", "temp edited"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT v FROM p"), (Rows{{"v"}, {"permanent"}}));
    TData temp;
    TStringList info;
    ASSERT_EQ(session->SelectResult("SELECT v FROM p", temp, info), 0);
    EXPECT_EQ(temp, (TData{{"v"}, {"temp edited"}}));
}

TEST_F(GridWriterTest, OnlyAStoredTableTheStatementReadsIsWrittenAndGeneratedColumnsAreNot)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE orders (id int PRIMARY KEY, v int)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE orders_2023 (id int PRIMARY KEY, v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO orders VALUES (1, 10)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO orders_2023 VALUES (1, 23)"), 0);
    const struct {
        const char *sql;
        const char *table; // empty: read-only
        TGridReadOnly why;
    } cases[] = {
        {"WITH orders AS (SELECT * FROM orders_2023) SELECT * FROM orders", "", TGridReadOnly::Derived},
        {"with orders (id, v) as (select * from orders_2023) select * from orders", "", TGridReadOnly::Derived},
        {"SELECT * FROM (SELECT * FROM orders_2023) orders", "", TGridReadOnly::Derived},
        {"SELECT * FROM (SELECT * FROM orders_2023) AS `orders` WHERE id = 1", "", TGridReadOnly::Derived},
        {"SELECT * FROM orders o", "orders", TGridReadOnly::None},
        {"SELECT id, v FROM orders WHERE id IN (SELECT id FROM orders_2023)", "orders", TGridReadOnly::None},
        {"SELECT * FROM orders_2023 -- orders AS (", "orders_2023", TGridReadOnly::None},
    };
    for (const auto &c : cases) {
        Read(c.sql);
        EXPECT_EQ(source.Table, c.table) << c.sql;
        EXPECT_EQ(source.Why, c.why) << c.sql;
    }

    // Generated columns, virtual and stored, are never written; the server's values come back.
    ASSERT_EQ(wb->Exec("CREATE TABLE g (id int PRIMARY KEY, n int, gv int AS (n * 2) VIRTUAL,"
                       " gs int AS (n + 1) PERSISTENT)"),
              0);
    ASSERT_EQ(wb->Exec("INSERT INTO g (id, n) VALUES (1, 1)"), 0);
    ASSERT_TRUE(Read("SELECT * FROM g"));
    EXPECT_EQ(source.Generated, (std::vector<std::string>{"gv", "gs"}));
    TGridRowOutcome out = Write(TGridRowOp::Update, 0, {{"gv", "99"}, {"n", "5"}});
    ASSERT_EQ(out.Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT n, gv, gs FROM g"), (Rows{{"n", "gv", "gs"}, {"5", "10", "6"}}));
    ASSERT_TRUE(out.Stored);
    EXPECT_EQ(out.Stored->GetField(Column("gv")).Value(), "10");
    rows[0] = out.Stored;
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"gs", "1"}}).Result, TGridWrite::NothingToDo);
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"n", "7"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT n, gv, gs FROM g"), (Rows{{"n", "gv", "gs"}, {"7", "14", "8"}}));
}

TEST_F(GridWriterTest, WhatTheServerMadeOfTheRowComesBackAndAFailedWriteCanBeRepeated)
{
    // A table without a key whose trigger changes the typed value: the row as the
    // server holds it comes back, and the next write finds it.
    ASSERT_EQ(wb->Exec("CREATE TABLE kt (v varchar(20), n int)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TRIGGER kt_bu BEFORE UPDATE ON kt FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '!')"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO kt VALUES ('a', 1), ('z', 2)"), 0);
    ASSERT_TRUE(Read("SELECT * FROM kt ORDER BY n"));
    TGridRowOutcome out = Write(TGridRowOp::Update, 0, {{"v", "b"}});
    ASSERT_EQ(out.Result, TGridWrite::Done);
    ASSERT_TRUE(out.Stored);
    EXPECT_EQ(out.Stored->GetField(0).Value(), "b!");
    EXPECT_FALSE(out.Reread);
    rows[0] = out.Stored;
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"n", "3"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT v, n FROM kt ORDER BY v"), (Rows{{"v", "n"}, {"b!!", "3"}, {"z", "2"}}));

    // A trigger changes a column that was not typed, and another row now looks as
    // the written one did: that row is never taken for the written one.
    ASSERT_EQ(wb->Exec("CREATE TABLE kn (a varchar(10), n int)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TRIGGER kn_bu BEFORE UPDATE ON kn FOR EACH ROW SET NEW.n = OLD.n + 1"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO kn VALUES ('a', 1), ('z', 1)"), 0);
    ASSERT_TRUE(Read("SELECT * FROM kn ORDER BY a"));
    out = Write(TGridRowOp::Update, 0, {{"a", "b"}});
    ASSERT_EQ(out.Result, TGridWrite::Done);
    ASSERT_TRUE(out.Stored);
    EXPECT_NE(out.Stored->GetField(0).Value(), "z");
    EXPECT_TRUE(out.Reread || out.Stored->GetField(1).Value() == "2");
    EXPECT_EQ(wb->Rows("SELECT a, n FROM kn ORDER BY a"), (Rows{{"a", "n"}, {"b", "2"}, {"z", "1"}}));

    // A key over a DATETIME(6) identifies the row.
    ASSERT_EQ(wb->Exec("CREATE TABLE dk (at datetime(6) PRIMARY KEY, v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO dk VALUES ('2024-01-01 10:00:00.123456', 1), ('2024-01-01 10:00:00.123457', 2)"), 0);
    ASSERT_TRUE(Read("SELECT * FROM dk ORDER BY at"));
    EXPECT_EQ(source.Key, (std::vector<std::string>{"at"}));
    EXPECT_EQ(Write(TGridRowOp::Update, 1, {{"v", "20"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT v FROM dk ORDER BY at"), (Rows{{"v"}, {"1"}, {"20"}}));

    // Another session holds the row: the write fails, nothing is written; once the
    // lock is gone the same write against the same read goes in.
    ASSERT_EQ(wb->Exec("CREATE TABLE held (id int PRIMARY KEY, v varchar(10)) ENGINE=InnoDB"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO held VALUES (1, 'a')"), 0);
    ASSERT_EQ(Exec(*session, "SET SESSION innodb_lock_wait_timeout = 1"), 0);
    ASSERT_TRUE(Read("SELECT * FROM held"));
    ASSERT_EQ(Exec(*other, "START TRANSACTION"), 0);
    TData locked;
    TStringList info;
    ASSERT_EQ(other->SelectResult("SELECT v FROM held WHERE id = 1 FOR UPDATE", locked, info), 0);
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"v", "typed"}}).Result, TGridWrite::Failed);
    ASSERT_EQ(Exec(*other, "COMMIT"), 0);
    EXPECT_EQ(wb->Rows("SELECT v FROM held"), (Rows{{"v"}, {"a"}}));
    EXPECT_EQ(Write(TGridRowOp::Update, 0, {{"v", "typed"}}).Result, TGridWrite::Done);
    EXPECT_EQ(wb->Rows("SELECT v FROM held"), (Rows{{"v"}, {"typed"}}));
}
