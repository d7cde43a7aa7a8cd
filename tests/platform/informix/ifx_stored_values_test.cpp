// What the stand-in stores and gives back, read by a session of its own:
// rounding at half a unit, the constants of INSERT ... SELECT converted for
// their columns, floats read as SQL writes them under any locale, texts cut
// to their column (refused in a MODE ANSI database), decimal results kept
// decimal up to the fetch, DATETIME / INTERVAL operands that do not combine
// refused, long chains of operators.
#include "ifx_fixture.h"
#include "support/comma_locale.h"

#include <cstring>
#include <optional>

using namespace ifxtest;

namespace ifxstored {

class IfxStoredValues : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_writer = Unique("c");
        ASSERT_EQ(0, Connect(m_writer));
        m_db = Unique("storedb");
        m_ansiDb = Unique("storeansi");
        CreateDatabase(m_writer, m_ansiDb, "with log mode ansi");
        CreateDatabase(m_writer, m_db, "with log");
        m_reader = Unique("c");
        ASSERT_EQ(0, Connect(m_reader, m_db));
        m_ansiReader = Unique("c");
        ASSERT_EQ(0, Connect(m_ansiReader, m_ansiDb));
        m_ansiWriter = Unique("c");
        ASSERT_EQ(0, Connect(m_ansiWriter, m_ansiDb));
        Use(m_writer);
    }

    static void Use(const std::string &conn) { ASSERT_EQ(0, sqli_connect_set(0, conn.c_str(), 0)); }

    // The rows as a new session of the database reads them.
    std::string Read(const std::string &query, bool ansi = false)
    {
        Use(ansi ? m_ansiReader : m_reader);
        const std::string rows = Rows(Query(query));
        Use(ansi ? m_ansiWriter : m_writer);
        return rows;
    }

    std::string m_writer, m_reader, m_db, m_ansiDb, m_ansiReader, m_ansiWriter;
};

struct StoreCase {
    const char *columns;   // of table t
    const char *statement; // on t (table one holds one row, 1)
    int code;              // of the statement
    const char *query;     // read back afterwards
    const char *rows;
};

TEST_F(IfxStoredValues, ValuesAreStoredAsTheServerStoresThem)
{
    const StoreCase cases[] = {
        // half a unit of the last place or more rounds away from zero, also into an empty integer part
        {"z decimal(5,0), o decimal(5,1), m money(8,2)", "insert into t values (0.7, 0.07, 0.007)", 0,
         "select z, o, m from t", "1|0.1|0.01;"},
        {"z decimal(5,0), o decimal(5,1), m money(8,2)", "insert into t values (-0.5, -0.05, -0.005)", 0,
         "select z, o, m from t", "-1|-0.1|-0.01;"},
        {"z decimal(5,0), o decimal(5,1), m money(8,2)", "insert into t values (0.4, 0.04, 0.004)", 0,
         "select z, o, m from t", "0|0|0;"},
        {"z decimal(5,0), o decimal(5,1), m money(8,2)", "insert into t select 0.25 + 0.25, 0.095, 0.9951 from one", 0,
         "select z, o, m from t", "1|0.1|1;"},
        {"m money(8,2)", "insert into t values (0.999)", 0, "select m from t", "1;"},
        // INSERT ... SELECT converts its constants for the columns they meet
        {"m money(6,2), d decimal(4,1), dt date, c char(3)", "insert into t select 1.005, 2.25, '2024-02-28', 'abcdef' from one", 0,
         "select m, d, c, length(c) from t where dt = '2024-02-28'", "1.01|2.3|abc|3;"},
        {"m money(6,2)", "insert into t (m) select 12345.678 from one", -1226, "select count(*) from t", "0;"},
        {"dt date", "insert into t select '2024-02-30' from one", -1206, "select count(*) from t", "0;"},
        {"dt date, n integer", "insert into t select '2024-02-28', 1 from one", 0,
         "select n from t where dt = '2024-02-28'", "1;"},
        {"dt date", "insert into t select extend(datetime(2024-02-28 10:11) year to minute, year to day) from one", 0,
         "select count(*) from t where dt = '2024-02-28'", "1;"},
        // a text longer than its column is cut, wherever it comes from
        {"c char(3), v varchar(3), l lvarchar(4)", "insert into t values ('abcdef', 'uvwxyz', '123456')", 0,
         "select c, v, l, length(c), length(v), length(l) from t", "abc|uvw|1234|3|3|4;"},
        {"c char(3), v varchar(3)", "insert into t values ('abcdef', 'uvwxyz')", 0,
         "select count(*) from t where c = 'abcdef' or v = 'uvwxyz'", "0;"},
        {"c char(3), v varchar(3)", "insert into t select 'ab' || 'cdef', 'u' || 'vwxyz' from one", 0,
         "select c, v, length(v) from t", "abc|uvw|3;"},
        {"c char(3), v varchar(5,2)", "insert into t values ('ab', 'uv')", 0, "select length(c), v from t", "2|uv;"},
        // floats, literal and computed, as SQL writes them whatever the locale
        {"id integer, f float, d decimal(10,2)", "insert into t values (1, 1.5, 2.25)", 0, "select f, d from t",
         "1.5|2.25;"},
        {"f float, s smallfloat, d decimal(6,3)", "insert into t select h * 1, h / 2, h + 0.125 from half", 0,
         "select f, s, d from t", "2.5|1.25|2.625;"},
        {"f float", "insert into t select avg(h) + 1.5e-1 from half", 0, "select f, f * 2 from t", "2.65|5.3;"},
        {"f float", "insert into t values (1.5)", 0, "select count(*) from t where f between 1.25 and 1.75", "1;"},
    };
    ASSERT_EQ(0, Exec("create table one (i integer)"));
    ASSERT_EQ(0, Exec("insert into one values (1)"));
    ASSERT_EQ(0, Exec("create table half (h float)"));
    ASSERT_EQ(0, Exec("insert into half values (2.5)"));
    // then again as in a program on a desktop whose numbers have a decimal comma
    for (const bool commaLocale : {false, true}) {
        std::optional<vnt::test::TCommaNumbers> comma;
        if (commaLocale && !comma.emplace().Active())
            GTEST_SKIP() << "no locale with a decimal comma: " << comma->Why();
        for (const StoreCase &k : cases) {
            SCOPED_TRACE(std::string(commaLocale ? "decimal comma: " : "") + k.statement);
            ASSERT_EQ(0, Exec("create table t (" + std::string(k.columns) + ")"));
            EXPECT_EQ(k.code, Exec(k.statement));
            EXPECT_EQ(k.rows, Read(k.query));
            ASSERT_EQ(0, Exec("drop table t"));
        }
    }
}

// A computed text and a bound one are cut as a literal is; an UPDATE too.
TEST_F(IfxStoredValues, TextsOfEveryOriginAreCutToTheirColumn)
{
    ASSERT_EQ(0, Exec("create table s (id integer, c char(3), v varchar(3))"));
    ASSERT_EQ(0, Exec("insert into s values (1, 'ab', 'uv')"));
    ASSERT_EQ(0, Exec("update s set c = c || 'cdef', v = 'xyz' || v where id = 1"));
    EXPECT_EQ("abc|xyz;", Read("select c, v from s"));
    // a text of the same statement form as one that fitted
    ASSERT_EQ(0, Exec("insert into s values (3, 'abcdefgh', 'uvwxyz')"));
    EXPECT_EQ("abc|uvw;", Read("select c, v from s where id = 3"));

    ifx_statement_t *st = sqli_prep(1, "boundtext", "insert into s (id, c, v) values (2, ?, ?)", nullptr, nullptr, -1,
                                    nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    char c[] = "klmnop", v[] = "qrstuv";
    sqlvar_struct vars[2] = {};
    vars[0].sqltype = SQLCHAR;
    vars[0].sqllen = static_cast<int32_t>(sizeof c);
    vars[0].sqldata = c;
    vars[1].sqltype = SQLCHAR;
    vars[1].sqllen = static_cast<int32_t>(sizeof v);
    vars[1].sqldata = v;
    sqlda in{};
    in.sqld = 2;
    in.sqlvar = vars;
    EXPECT_EQ(0, sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    sqli_curs_free(1, st);
    EXPECT_EQ("klm|qrs|3;", Read("select c, v, length(c) from s where id = 2"));
}

// In a MODE ANSI database a text that does not fit is refused with -1279
// and nothing is stored; blanks beyond the column are no loss.
TEST_F(IfxStoredValues, AnAnsiDatabaseRefusesTextsLongerThanTheirColumn)
{
    struct Case {
        const char *statement;
        int code;
    };
    const Case cases[] = {
        {"insert into a values (2, 'abcdef', 'uv')", -1279},
        {"insert into a values (2, 'ab', 'uvwxyz')", -1279},
        {"insert into a select 2, 'abcdef', 'uv' from a", -1279},
        {"update a set c = c || 'xy'", -1279},
        {"update a set v = 'xyzw'", -1279},
        {"insert into a values (2, 'abc   ', 'uv ')", 0},
    };
    Use(m_ansiWriter);
    ASSERT_EQ(0, Exec("create table a (id integer, c char(3), v varchar(3))"));
    ASSERT_EQ(0, Exec("insert into a values (1, 'ab', 'uv')"));
    ASSERT_EQ(0, Exec("commit work"));
    for (const Case &k : cases) {
        SCOPED_TRACE(k.statement);
        EXPECT_EQ(k.code, Exec(k.statement));
        Exec("commit work"); // a statement refused before it ran opened no transaction
    }
    EXPECT_EQ("1|ab|uv;2|abc|uv;", Read("select id, c, v from a order by id", true));
    Use(m_writer);
}

// Decimal results stay decimal from one operator to the next, through SUM
// and AVG, into a stored column and to the fetch.
TEST_F(IfxStoredValues, DecimalResultsStayExact)
{
    ASSERT_EQ(0, Exec("create table p (price money(16,2), qty integer, f float)"));
    ASSERT_EQ(0, Exec("insert into p values (1234567.01, 3, 0.5)"));
    ASSERT_EQ(0, Exec("insert into p values (26337.17, 2998, 0.25)"));
    ASSERT_EQ(0, Exec("insert into p values (0.07, 11, 0.25)"));
    for (int k = 0; k < 3; ++k) ASSERT_EQ(0, Exec("insert into p values (0.10, 1, 0)"));
    ASSERT_EQ(0, Exec("create table s (total decimal(32), mean decimal(32))"));
    ASSERT_EQ(0, Exec("insert into s select sum(price * qty), avg(price * qty) from p"));
    struct Case {
        const char *query;
        const char *rows;
    };
    const Case cases[] = {
        {"select total, mean from s", "82662537.76|13777089.626666666666666666666667;"},
        {"select sum(price * qty) from p", "82662537.76;"},
        {"select price * 3 from p where qty = 3", "3703701.03;"},
        {"select 0.1 + 0.2 from p where qty = 3", "0.3;"},
        {"select (0.1 + 0.2) * 3 - 0.9 from p where qty = 3", "0;"},
        {"select avg(price) from p where qty > 3", "13168.62;"},
        {"select avg(1.11) from p", "1.11;"},
        {"select price * 3 from p where price * 3 > 3703701.02 and price * 3 < 3703701.04", "3703701.03;"},
        // a FLOAT operand still makes a float operation
        {"select sum(f * 2) from p", "2;"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.query);
        EXPECT_EQ(k.rows, Read(k.query));
    }
}

// DATETIME and INTERVAL arithmetic the server computes is computed; a
// number with a DATETIME or INTERVAL, or two that do not combine, are
// refused with the server's code and change nothing.
TEST_F(IfxStoredValues, DatetimeAndIntervalOperandsCombineOrAreRefused)
{
    ASSERT_EQ(0, Exec("create table w (dt datetime year to second, iv interval day to second, "
                      "ym interval year to month, d date, r interval day(5) to second)"));
    ASSERT_EQ(0, Exec("insert into w values ('2024-01-31 10:00:00', '1 02:03:04', '1-02', '28.02.2024', null)"));
    struct Case {
        const char *statement;
        int code;
        const char *query; // after the statement
        const char *rows;
    };
    const Case cases[] = {
        {"update w set dt = dt + 1", -1260, "select dt from w", "2024-01-31 10:00:00;"},
        {"update w set dt = (1 + dt)", -1260, "select dt from w", "2024-01-31 10:00:00;"},
        {"update w set dt = dt - 1.5", -1260, "select dt from w", "2024-01-31 10:00:00;"},
        {"update w set iv = iv + 1", -1260, "select iv from w", " 1 02:03:04;"},
        {"update w set dt = dt + dt", -1266, "select dt from w", "2024-01-31 10:00:00;"},
        {"update w set iv = iv + ym", -1266, "select iv from w", " 1 02:03:04;"},
        {"update w set r = iv + iv", 0, "select r from w", "    2 04:06:08;"},
        {"update w set r = iv - iv - iv", 0, "select r from w", "   -1 02:03:04;"},
        {"update w set ym = ym + ym", 0, "select ym from w", "   2-04;"},
        {"update w set r = (3 * iv)", 0, "select r from w", "    3 06:09:12;"},
        {"update w set dt = iv + dt", 0, "select dt from w", "2024-02-01 12:03:04;"},
        {"update w set r = dt - d", 0, "select r from w", "  -26 11:56:56;"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.statement);
        EXPECT_EQ(k.code, Exec(k.statement));
        EXPECT_EQ(k.rows, Read(k.query));
    }
    EXPECT_EQ("error -1260", Rows(Query("select dt + 1 from w")));
    // INTERVAL + INTERVAL is an INTERVAL as the fetch describes it
    QueryResult sum = Query("select iv + iv from w");
    ASSERT_EQ(0, sum.code);
    ASSERT_EQ(1u, sum.rows.size());
    EXPECT_EQ(" 2 04:06:08", sum.rows[0][0]);
}

// A chain of operators is one call, however long: a server answers a sum of
// many columns, and of thousands of terms.
TEST_F(IfxStoredValues, LongChainsOfOperatorsAnswer)
{
    std::string columns, sum;
    for (int k = 0; k < 25; ++k) {
        columns += (k ? ", c" : "c") + std::to_string(k) + " decimal(8,2)";
        sum += (k ? "+c" : "c") + std::to_string(k);
    }
    ASSERT_EQ(0, Exec("create table w (" + columns + ")"));
    std::string values;
    for (int k = 0; k < 25; ++k) values += (k ? ", " : "") + std::to_string(k) + ".01";
    ASSERT_EQ(0, Exec("insert into w values (" + values + ")"));
    EXPECT_EQ("300.25;", Rows(Query("select " + sum + " from w")));

    struct Case {
        const char *term;
        const char *op;
        int count;
        const char *rows;
    };
    const Case cases[] = {
        {"1", "+", 5000, "5000;"},
        {"0.1", "+", 20000, "2000;"},
        {"c1", "-", 3000, "-3027.98;"},   // 1.01 - 2999 * 1.01
        {"2", "*", 40, "1099511627776;"}, // whole numbers, 2^40
        {"c1", "+", 200, "202;"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.term) + k.op + std::to_string(k.count));
        std::string chain = k.term;
        for (int n = 1; n < k.count; ++n) chain += k.op + std::string(k.term);
        EXPECT_EQ(k.rows, Rows(Query("select " + chain + " from w")));
    }
    // a NULL anywhere in the chain makes it NULL; a text that is no number fails
    std::string chain = "c1";
    for (int n = 0; n < 300; ++n) chain += n == 250 ? "+null" : "+c2";
    EXPECT_EQ("<null>;", Rows(Query("select " + chain + " from w")));
    chain = "c1";
    for (int n = 0; n < 300; ++n) chain += n == 250 ? "+'x'" : "+c2";
    EXPECT_EQ("error -1213", Rows(Query("select " + chain + " from w")));
}

// A long list of numbers after IN finds what the same few members find in a
// short one, in every kind of statement and whatever form the list is written in.
TEST_F(IfxStoredValues, LongListsOfNumbersFindWhatShortOnesFind)
{
    ASSERT_EQ(0, Exec("create table l (id integer, c char(5), d decimal(8,2))"));
    ASSERT_EQ(0, Exec("insert into l values (-3, '7', 2.00)"));
    ASSERT_EQ(0, Exec("insert into l values (5, '12', 2.50)"));
    ASSERT_EQ(0, Exec("insert into l values (70, 'x', null)"));
    // members that match nothing, then `tail` written as it stands
    auto list = [](const std::string &tail, const char *sep = ", ") {
        std::string l;
        for (int k = 1000; k < 1200; ++k) l += std::to_string(k) + sep;
        return l + tail;
    };
    struct Case {
        std::string statement;
        int code;
        const char *query;
        const char *rows;
    };
    const Case cases[] = {
        {"select id from l where id in (" + list("-3, 70") + ") order by id", 0, nullptr, "-3;70;"},
        {"select id from l where id in (" + list("- 3") + ")", 0, nullptr, "-3;"},
        {"select id from l where id not in (" + list("-3") + ") order by id", 0, nullptr, "5;70;"},
        {"select id from l where c in (" + list("7") + ")", 0, nullptr, "-3;"},
        {"select id from l where d in (" + list("2") + ")", 0, nullptr, "-3;"},
        {"select count(*) from l where id in (" + list("5", ",") + ")", 0, nullptr, "1;"},
        // forms a JSON list cannot carry: they go on as numbers of the statement
        {"select id from l where id in (" + list("005") + ")", 0, nullptr, "5;"},
        {"select id from l where id in (" + list("99999999999999999999, 5") + ")", 0, nullptr, "5;"},
        {"select id from l where id in (" + list("-- a comment\n 5") + ")", 0, nullptr, "5;"},
        {"select id from l where id in (" + list("5.0") + ")", 0, nullptr, "5;"},
        {"update l set c = 'u' where id in (" + list("5") + ")", 0, "select id, c from l order by id",
         "-3|7;5|u;70|x;"},
        {"delete from l where id in (" + list("70") + ")", 0, "select id from l order by id", "-3;5;"},
        {"insert into l select id + 100, c, d from l where id in (" + list("-3") + ")", 0,
         "select id from l order by id", "-3;5;97;"},
        // a check keeps its list as text: it still holds
        {"create table k (x integer check (x in (" + list("1") + ")))", 0, nullptr, nullptr},
        {"insert into k values (1)", 0, "select x from k", "1;"},
        {"insert into k values (2)", -530, "select x from k", "1;"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.statement.substr(0, 60) + "..." + k.statement.substr(k.statement.size() - 20));
        if (k.query || !k.rows) {
            EXPECT_EQ(k.code, Exec(k.statement));
            if (k.query) {
                EXPECT_EQ(k.rows, Read(k.query));
            }
        } else {
            EXPECT_EQ(k.rows, Rows(Query(k.statement)));
        }
    }
}

} // namespace ifxstored
