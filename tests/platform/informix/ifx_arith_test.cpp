// Values a statement computes are stored as the server stores them: rounded
// to the column's scale or digits, DATETIME / INTERVAL arithmetic by the
// calendar, or the statement refused with the server's code and nothing
// stored. Each result is read through a connection of its own.
#include "ifx_fixture.h"

using namespace ifxtest;

class IfxArithTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_writer = Unique("c");
        m_db = Unique("arithdb");
        ASSERT_EQ(0, Connect(m_writer));
        CreateDatabase(m_writer, m_db, "with log");
        m_reader = Unique("c");
        ASSERT_EQ(0, Connect(m_reader, m_db));
    }

    // The column's value as a new session reads it.
    std::string Stored(const std::string &table, const std::string &column)
    {
        EXPECT_EQ(0, sqli_connect_set(0, m_reader.c_str(), 0));
        const std::string rows = Rows(Query("select " + column + " from " + table));
        EXPECT_EQ(0, sqli_connect_set(0, m_writer.c_str(), 0));
        return rows;
    }

    std::string m_writer, m_reader, m_db;
};

TEST_F(IfxArithTest, ComputedValuesAreStoredAsTheColumnKeepsThem)
{
    struct Case {
        const char *type;   // of column c
        const char *start;  // literal inserted first
        const char *change; // statement on table t
        int code;           // 0, or the refusal (the row keeps its start value)
        const char *stored; // what a new session reads
    };
    const Case cases[] = {
        // a DECIMAL(p) divides as decimals and keeps p digits
        {"decimal(16)", "1", "update t set c = c / 3", 0, "0.3333333333333333;"},
        {"decimal(16)", "2", "update t set c = 1 / c", 0, "0.5;"},
        {"decimal(16)", "1", "update t set c = (c + 1) / 4", 0, "0.5;"},
        // a DECIMAL(p,s) or MONEY is rounded to its scale
        {"decimal(10,4)", "1", "update t set c = c / 3", 0, "0.3333;"},
        {"money(8,2)", "7.25", "update t set c = c / 7", 0, "1.04;"},
        {"money(8,2)", "7.25", "insert into t values (7.25 / 7)", 0, "7.25;1.04;"},
        {"decimal(5,2)", "999.99", "update t set c = c + 1", -1226, "999.99;"},
        // outside a DECIMAL's exponent or a float's range: refused
        {"decimal(16)", "1", "insert into t values (1.5e200)", -1216, "1;"},
        {"decimal(16)", "1", "update t set c = c * 1e200", -1216, "1;"},
        {"smallfloat", "1", "insert into t values (3.5e38)", -1216, "1;"},
        {"smallfloat", "1e10", "update t set c = c * 1e30", -1216, "1e+10;"},
        {"float", "10", "update t set c = c * 1e308", -1216, "10;"},
        // whole numbers still divide as whole numbers
        {"integer", "7", "update t set c = c / 2", 0, "3;"},
        // DATETIME +/- INTERVAL by the calendar, with UNITS or an INTERVAL literal
        {"datetime year to fraction(5)", "'2024-01-31 10:00:00.00000'", "update t set c = c + 1 units day", 0,
         "2024-02-01 10:00:00.00000;"},
        {"datetime year to fraction(5)", "'2024-01-31 10:00:00.00000'",
         "update t set c = c + interval(1) day to day", 0, "2024-02-01 10:00:00.00000;"},
        {"datetime year to second", "'2024-03-01 01:00:00'", "update t set c = c - 2 units hour", 0,
         "2024-02-29 23:00:00;"},
        {"datetime year to second", "'2024-03-01 01:00:00'",
         "update t set c = c + interval(1-2) year to month", 0, "2025-05-01 01:00:00;"},
        {"datetime year to day", "'2024-01-31'", "update t set c = c + 1 units month", -1267, "2024-01-31;"},
        {"interval day to second", "'1 02:00:00'", "update t set c = c * 2", 0, " 2 04:00:00;"},
        {"interval hour to minute", "'3:00'", "update t set c = c / 4", 0, " 0:45;"},
        {"interval day(2) to day", "'60'", "update t set c = c * 2", -1265, "60;"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.type) + ": " + k.change);
        ASSERT_EQ(0, Exec("create table t (c " + std::string(k.type) + ")"));
        ASSERT_EQ(0, Exec("insert into t values (" + std::string(k.start) + ")"));
        EXPECT_EQ(k.code, Exec(k.change));
        EXPECT_EQ(k.stored, Stored("t", "c"));
        ASSERT_EQ(0, Exec("drop table t"));
    }
}

TEST_F(IfxArithTest, ExtendGivesADatetimeOfTheFieldsAsked)
{
    ASSERT_EQ(0, Exec("create table e (dt datetime year to second, d date)"));
    ASSERT_EQ(0, Exec("insert into e values ('2024-05-06 07:08:09', '06.05.2024')"));
    EXPECT_EQ("2024-05-06;", Rows(Query("select extend(dt, year to day) from e")));
    EXPECT_EQ("2024-05-06 00:00;", Rows(Query("select extend(d, year to minute) from e")));
    EXPECT_EQ("2024-05-06 07:08:09.000;", Rows(Query("select extend(dt) from e")));
    EXPECT_EQ("2024-05-07 07:08;", Rows(Query("select extend(dt, year to minute) + 1 units day from e")));
    ASSERT_EQ(0, Exec("create table f (m datetime year to minute)"));
    ASSERT_EQ(0, Exec("insert into f select extend(dt, year to minute) from e"));
    EXPECT_EQ("2024-05-06 07:08;", Stored("f", "m"));
    EXPECT_EQ(-201, Exec("select extend(dt, year to nothing) from e"));
}

// DECIMAL and MONEY arithmetic is exact: what a server stores of a sum,
// product or quotient at 32 digits, of SUM and AVG over MONEY, of a division
// of two whole numbers, stored by UPDATE, INSERT ... VALUES and INSERT ... SELECT.
TEST_F(IfxArithTest, DecimalArithmeticIsExact)
{
    struct Case {
        const char *type;   // of column c of table t
        const char *start;  // its row
        const char *change; // a statement on t, or on d (c of the type) from t
        const char *stored; // what a new session reads of c in the changed table (no trailing zeros)
    };
    const Case cases[] = {
        {"decimal(32,10)", "12345678901234567890.1234567890", "update t set c = c * 1", "12345678901234567890.123456789;"},
        {"decimal(32,10)", "1234567890123.0123456789", "update t set c = c + 0", "1234567890123.0123456789;"},
        {"decimal(32,2)", "99999999999999999.99", "update t set c = c - 0.01", "99999999999999999.98;"},
        {"decimal(32,2)", "99999999999999999.99", "update t set c = -c", "-99999999999999999.99;"},
        {"decimal(32,10)", "12345678901234567890.1234567890", "update t set c = c / 7", "1763668414462081127.160493827;"},
        // a product keeps 32 digits, rounded
        {"decimal(32,10)", "12345678901.1234567890", "update t set c = c * c", "152415787529644883551.3002593568;"},
        {"decimal(32,20)", "123456789012.12345678901234567890", "update t set c = c * 3",
         "370370367036.3703703670370370367;"},
        {"decimal(32,20)", "123456789012.12345678901234567890", "update t set c = (c + c) * 2 - c",
         "370370367036.3703703670370370367;"},
        // two whole numbers divide as decimals
        {"decimal(10,4)", "1", "insert into d select 1 / 3 from t", "0.3333;"},
        {"decimal(10,4)", "1", "insert into d select c * 2 / 3 from t", "0.6667;"},
        {"money(16,2)", "7.25", "insert into d select c / 7 from t", "1.04;"},
        {"decimal(32,10)", "1234567890123.0123456789", "insert into d (c) select c + 0 from t",
         "1234567890123.0123456789;"},
        {"decimal(32,10)", "1234567890123.0123456789", "insert into d values ((select c + 0 from t))",
         "1234567890123.0123456789;"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.type) + ": " + k.change);
        ASSERT_EQ(0, Exec("create table t (c " + std::string(k.type) + ")"));
        ASSERT_EQ(0, Exec("create table d (c " + std::string(k.type) + ")"));
        ASSERT_EQ(0, Exec("insert into t values (" + std::string(k.start) + ")"));
        EXPECT_EQ(0, Exec(k.change));
        EXPECT_EQ(k.stored, Stored(std::string(k.change).find(" d ") != std::string::npos ? "d" : "t", "c"));
        ASSERT_EQ(0, Exec("drop table t"));
        ASSERT_EQ(0, Exec("drop table d"));
    }

    // SUM and AVG over MONEY: 1,000 rows of 0.10 and 1,000 of 1234567.01
    ASSERT_EQ(0, Exec("create table m (c money(16,2), i integer)"));
    ASSERT_EQ(0, Exec("create table s (total money(16,2), mean money(16,2), n integer)"));
    ASSERT_EQ(0, Exec("begin work"));
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(0, Exec("insert into m values (0.10, " + std::to_string(i) + ")"));
        ASSERT_EQ(0, Exec("insert into m values (1234567.01, " + std::to_string(i) + ")"));
    }
    ASSERT_EQ(0, Exec("commit work"));
    ASSERT_EQ(0, Exec("insert into s select sum(c), avg(c), sum(i) from m"));
    EXPECT_EQ("1234567110|617283.56|999000;", Stored("s", "total, mean, n"));
    ASSERT_EQ(0, Exec("delete from s"));
    ASSERT_EQ(0, Exec("insert into s (total, mean) values ((select sum(c) from m), (select avg(c) from m))"));
    EXPECT_EQ("1234567110|617283.56;", Stored("s", "total, mean"));
    // a whole-number column cuts a computed fraction
    ASSERT_EQ(0, Exec("update s set n = 7 / 2"));
    EXPECT_EQ("3;", Stored("s", "n"));

    // a query's computed values keep every digit too
    ASSERT_EQ(0, Exec("create table x (c decimal(32,10), i integer)"));
    ASSERT_EQ(0, Exec("insert into x values (12345678901234567890.1234567890, 7)"));
    EXPECT_EQ("24691357802469135780.246913578|3.5|14;", Rows(Query("select c * 2, i / 2, i * 2 from x")));
}

// A DATETIME plus or minus an INTERVAL column moves by the calendar; the
// difference of two DATETIMEs is an INTERVAL.
TEST_F(IfxArithTest, DatetimeAndIntervalColumns)
{
    ASSERT_EQ(0, Exec("create table w (dt datetime year to fraction(5), iv interval day to fraction(5),"
                      " dt2 datetime year to fraction(5), d interval day to fraction(5))"));
    ASSERT_EQ(0, Exec("insert into w values ('2024-01-31 10:00:00.12345', '3 01:02:03.45678', "
                      "'2024-01-28 08:57:56.66667', null)"));
    EXPECT_EQ("2024-02-03 11:02:03.58023;", Rows(Query("select dt + iv from w")));
    EXPECT_EQ("2024-01-28 08:57:56.66667;", Rows(Query("select dt - iv from w")));
    EXPECT_EQ("2024-02-06 12:04:07.03701;", Rows(Query("select (dt + iv) + iv from w")));
    ASSERT_EQ(0, Exec("update w set d = dt - dt2"));
    EXPECT_EQ(" 3 01:02:03.45678;", Stored("w", "d"));
    ASSERT_EQ(0, Exec("update w set d = dt2 - dt"));
    EXPECT_EQ("-3 01:02:03.45678;", Stored("w", "d"));
    ASSERT_EQ(0, Exec("update w set dt = dt + iv"));
    EXPECT_EQ("2024-02-03 11:02:03.58023;", Stored("w", "dt"));
    ASSERT_EQ(0, Exec("update w set dt2 = dt - iv - iv"));
    EXPECT_EQ("2024-01-28 08:57:56.66667;", Stored("w", "dt2"));
}
