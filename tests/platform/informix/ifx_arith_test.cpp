// Values a statement computes are stored as the server stores them: rounded
// to the column's scale or digits, DATETIME / INTERVAL arithmetic by the
// calendar, or the statement refused with the server's code and nothing
// stored. Each result is read through a connection of its own.
#include "ifx_fixture.h"

using namespace ifxtest;

namespace ifx_arith_test {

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

} // namespace ifx_arith_test
using namespace ::ifx_arith_test;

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
