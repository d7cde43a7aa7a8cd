// Statements, descriptions, cursors and one-row selects of the stand-in.
#include "ifx_fixture.h"

#include <cstring>
#include <map>

using namespace ifxtest;

namespace {

// The engine's rendering of a fetched DECIMAL (dececvt with the column's
// precision; "," as separator; cut after scale digits).
std::string EngineDecimalText(dec_t *d, int sqllen)
{
    // The encoded length holds the precision in the high byte and the scale in the low one:
    // DECIMAL(10,2) is 10 * 256 + 2 = 2562.
    int precision = (sqllen >> 8) & 0xFF, scale = sqllen & 0xFF;
    int decpt = 0, sign = 0;
    // dececvt returns bare digits and puts the position of the decimal point in decpt. 1234.5 at
    // precision 10 gives 1234500000 with decpt 4, which becomes "1234,500000" and is cut to
    // "1234,50" for scale 2.
    std::string digits = dececvt(d, precision, &decpt, &sign);
    std::string text;
    // A decpt of zero or less means leading zeros after the separator: digits 5 with decpt -1 give
    // "0,05". When decpt reaches the end of the digits, the number is whole and is filled up with
    // zeros instead.
    if (decpt <= 0) text = "0," + std::string(-decpt, '0') + digits;
    else if (decpt >= static_cast<int>(digits.size())) text = digits + std::string(decpt - digits.size(), '0');
    else text = digits.substr(0, decpt) + "," + digits.substr(decpt);
    if (sign) text = "-" + text;
    size_t comma = text.find(',');
    // The cut drops digits and does not round. A DECIMAL without a scale carries 255 in the low
    // byte, which is above the precision, so its text stays whole.
    if (scale <= precision && comma != std::string::npos) text = text.substr(0, comma + 1 + scale);
    // Scale 0 cuts right behind the separator, which would otherwise be left at the end, as in
    // "12,".
    if (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

// Returns nullptr when the statement is refused, with the reason in fnsqlcode(). The caller owns
// the handle and gives it back with sqli_curs_free.
ifx_statement_t *Prep(const std::string &sql)
{
    return sqli_prep(1, "ifxsql_t", sql.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
}

} // namespace

// Gives a test its own connection and an empty logged database, in which it makes the tables it
// needs. The tests then drive the sqli_ calls directly or go through Exec and Query, and read
// codes and counters from fnsqlca(), which describes the latest call, so those checks must come
// straight after it.
class IfxStmtTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        m_db = Unique("stmtdb");
        // The log is needed later: switching back to this database is expected to raise the 'W'
        // warning flag.
        CreateDatabase(m_conn, m_db, "with log");
    }
    std::string m_conn, m_db;
};

TEST_F(IfxStmtTest, PreparedStatementTypesFollowTheEnginesTable)
{
    ASSERT_EQ(0, Exec("create table t (a integer, b char(5))"));
    ASSERT_EQ(0, Exec("create view v1 as select a from t"));
    struct Case { const char *sql; int type; };
    // The statements are prepared but not run, so "drop table t" does no harm to the entries after
    // it, and names such as other or i0 need not exist. UPDATE and DELETE have two types each,
    // depending on a WHERE clause: 4 and 5 with it, 33 and 32 without.
    const Case cases[] = {
        {"database other", 1},        {"select * from t", 2},         {"update t set a = 1 where a = 2", 4},
        {"delete from t where a = 1", 5}, {"insert into t values (1, 'x')", 6}, {"create database other", 12},
        {"drop database other", 13},  {"create table t2 (a int)", 14}, {"drop table t", 15},
        {"rename table t to u", 20},  {"close database", 31},          {"delete from t", 32},
        {"update t set a = 1", 33},   {"begin work", 34},              {"commit work", 35},
        {"rollback work", 36},        {"create view v2 as select a from t", 40}, {"drop view v1", 41},
        {"set isolation to dirty read", 48}, {"lock table t in share mode", 10}, {"unlock table t", 11},
        {"create index i1 on t (a)", 16}, {"drop index i0", 17},  {"grant select on t to public", 18},
        {"revoke select on t from public", 19}, {"rename column t.b to c", 21}, {"alter table t add c int", 29},
        {"update statistics", 30},
    };
    for (const auto &c : cases) {
        ifx_statement_t *st = Prep(c.sql);
        ASSERT_NE(nullptr, st) << c.sql << " " << *fnsqlcode();
        EXPECT_EQ(c.type, st->st_type) << c.sql;
        // The SELECT is the one type here that reports columns, and t has two of them.
        EXPECT_EQ(c.type == 2 ? 2 : 0, st->st_ncols) << c.sql;
        EXPECT_EQ(0, sqli_curs_free(1, st));
    }
}

TEST_F(IfxStmtTest, DescriptionGivesTypesEncodedLengthsAndLowerCaseNames)
{
    ASSERT_EQ(0, Exec("CREATE TABLE Typed (D16_2 DECIMAL(16,2) NOT NULL, d16 DECIMAL(16), dt DATETIME YEAR TO SECOND,"
                      " iv INTERVAL DAY(3) TO SECOND, c10 CHAR(10), vc VARCHAR(255,10), vc2 VARCHAR(255,200),"
                      " i8 INT8, b BOOLEAN, bl BLOB, cl CLOB, lv LVARCHAR(500), by BYTE, tx TEXT, dd DATE,"
                      " m MONEY(10,2), sm SMALLINT, fl FLOAT, sf SMALLFLOAT, nr serial)"));
    ifx_statement_t *st = Prep("select * from typed");
    ASSERT_NE(nullptr, st);
    sqlda *d = nullptr;
    // The call allocates the descriptor, so it is released with SqlFreeMem, apart from the
    // statement.
    ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr));
    struct Col { const char *name; int type; int len; int xid; };
    // NOT NULL adds 0x100 to the type, so DECIMAL (5) becomes 0x105. DECIMAL(16,2) has length 16 *
    // 256 + 2 = 4098, and without a scale the low byte is 255, giving 4351. The interval's 9
    // digits are three for DAY(3) and two each for hour, minute and second. Both VARCHARs describe
    // with their maximum of 255, whatever their reserved minimum.
    const Col expected[] = {
        {"d16_2", 0x105, 4098, 0}, {"d16", 5, 4351, 0},    {"dt", 10, 3594, 0},
        {"iv", 14, TU_ENCODE(9, TU_DAY, TU_SECOND), 0},    {"c10", 0, 10, 0},
        {"vc", 13, 255, 0},        {"vc2", 13, 255, 0},    {"i8", 17, 10, 0},
        {"b", 45, 1, 5},           {"bl", 41, 72, 10},     {"cl", 41, 72, 11},
        {"lv", 43, 500, 1},        {"by", 11, 56, 0},      {"tx", 12, 56, 0},
        {"dd", 7, 4, 0},           {"m", 8, 10 * 256 + 2, 0}, {"sm", 1, 2, 0},
        {"fl", 3, 8, 0},           {"sf", 4, 4, 0},        {"nr", 6, 4, 0},
    };
    // The counts must agree before the loop, which indexes both arrays up to sqld.
    ASSERT_EQ(static_cast<int>(std::size(expected)), d->sqld);
    for (int i = 0; i < d->sqld; ++i) {
        EXPECT_STREQ(expected[i].name, d->sqlvar[i].sqlname);
        EXPECT_EQ(expected[i].type, d->sqlvar[i].sqltype) << expected[i].name;
        EXPECT_EQ(expected[i].len, d->sqlvar[i].sqllen) << expected[i].name;
        EXPECT_EQ(expected[i].xid, d->sqlvar[i].sqlxid) << expected[i].name;
    }
    SqlFreeMem(d, SQLDA_FREE);
    sqli_curs_free(1, st);

    // the catalogue keeps the encoded lengths as the server does
    auto r = Query("select c.colname, c.coltype, c.collength from syscolumns c, systables t"
                   " where t.tabname = 'typed' and c.tabid = t.tabid and c.colname in ('d16_2','d16','vc','vc2')"
                   " order by c.colno");
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(4u, r.rows.size());
    // 261 is 0x105 in decimal: the catalogue keeps the NOT NULL flag in coltype too.
    EXPECT_EQ((std::vector<std::string>{"d16_2", "261", "4098"}), r.rows[0]);
    EXPECT_EQ((std::vector<std::string>{"d16", "5", "4351"}), r.rows[1]);
    // Unlike the description, collength also holds the minimum: 10 * 256 + 255 = 2815.
    EXPECT_EQ((std::vector<std::string>{"vc", "13", "2815"}), r.rows[2]);
    // The column is a signed 16-bit number, so 200 * 256 + 255 = 51455 wraps to 51455 - 65536 =
    // -14081.
    EXPECT_EQ((std::vector<std::string>{"vc2", "13", "-14081"}), r.rows[3]);
    // LVARCHAR as a server catalogues it: the variable-length extended type with extended id 1
    r = Query("select c.coltype, c.extended_id from syscolumns c, systables t where t.tabname = 'typed'"
              " and c.tabid = t.tabid and c.colname = 'lv'");
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ((std::vector<std::string>{"40", "1"}), r.rows[0]);
    r = Query("select tabid from systables where tabname = 'typed'");
    ASSERT_EQ(1u, r.rows.size());
    // Informix numbers user tables from 100 upwards; lower ids belong to the system catalogue.
    EXPECT_GE(std::stoi(r.rows[0][0]), 100);
}

// A select-list item that begins with a literal is a constant only when the
// literal is all of it: one that goes on (a concatenation) comes whole, and a
// constant is as long as its text with a doubled quote read as one.
TEST_F(IfxStmtTest, AnItemThatBeginsWithALiteralIsDescribedByAllOfIt)
{
    ASSERT_EQ(0, Exec("CREATE TABLE a_rather_long_table_name (n INT)"));
    // A constantLength of 0 marks an item that is an expression, not a constant. 'it''s' counts 4
    // because the doubled quote is one character, and the bar inside 'a|b' is text, not the start
    // of a concatenation.
    const struct { const char *item; const char *value; int constantLength; } cases[] = {
        {"'x' || tabname", "xa_rather_long_table_name", 0},
        {"'\"' || tabname || '\".' || tabname", "\"a_rather_long_table_name\".a_rather_long_table_name", 0},
        {"'a' || 'bcdefghijklmnopqrstuvwxyz'", "abcdefghijklmnopqrstuvwxyz", 0},
        {"'it''s'", "it's", 4},
        {"'a|b'", "a|b", 3},
    };
    for (const auto &c : cases) {
        // The WHERE clause matches a single catalogue row, so each item yields one value.
        const std::string sql = std::string("select ") + c.item + " from systables where tabname = 'a_rather_long_table_name'";
        EXPECT_EQ(std::string(c.value) + ";", Rows(Query(sql))) << c.item;
        ifx_statement_t *st = Prep(sql);
        ASSERT_NE(nullptr, st) << c.item;
        sqlda *d = nullptr;
        ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr)) << c.item;
        // The mask strips flag bits such as NOT NULL from the type. For an expression the test
        // asks no more than that it is not described as a fixed CHAR.
        if (c.constantLength) {
            EXPECT_EQ(SQLCHAR, d->sqlvar[0].sqltype & SQLTYPE_MASK) << c.item;
            EXPECT_EQ(c.constantLength, d->sqlvar[0].sqllen) << c.item;
        } else {
            EXPECT_NE(SQLCHAR, d->sqlvar[0].sqltype & SQLTYPE_MASK) << c.item;
        }
        SqlFreeMem(d, SQLDA_FREE);
        sqli_curs_free(1, st);
    }
}

TEST_F(IfxStmtTest, ValuesAreStoredExactlyAndFetchedByType)
{
    ASSERT_EQ(0, Exec("create table val (amount decimal(10,2), day date, at datetime year to second,"
                      " tag char(10), ok boolean, big int8, wait interval hour to minute)"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change the last digit.
    ASSERT_EQ(0, Exec("insert into val values (1234.5, '13.12.2026', '2026-12-13 10:20:30', 'ab', 't',"
                      " 9007199254740993, '5:30')"));
    ASSERT_EQ(0, Exec("insert into val values (-7, \"01.01.1900\", DATETIME(2000-01-01 00:00:00) YEAR TO SECOND,"
                      " NULL, 'f', -1, NULL)"));
    auto r = Query("select * from val order by amount");
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(2u, r.rows.size());
    // The smaller amount sorts first. A DATE arrives as its day number, and 01.01.1900 is day 1.
    EXPECT_EQ((std::vector<std::string>{"-7", "1", "2000-01-01 00:00:00", "<null>", "f", "-1", "<null>"}), r.rows[0]);
    EXPECT_EQ("1234.5", r.rows[1][0]);
    EXPECT_EQ("2026-12-13 10:20:30", r.rows[1][2]);
    EXPECT_EQ("ab        ", r.rows[1][3]); // CHAR is blank-padded on fetch
    EXPECT_EQ("t", r.rows[1][4]);
    EXPECT_EQ("9007199254740993", r.rows[1][5]);
    // The leading hour field is padded with a blank to two places.
    EXPECT_EQ(" 5:30", r.rows[1][6]);
    int32_t day = 0;
    ASSERT_EQ(0, rstrdate("13.12.2026", &day));
    EXPECT_EQ(std::to_string(day), r.rows[1][1]);

    // the engine's text of the fetched DECIMAL
    ifx_statement_t *st = Prep("select amount from val where day = '13.12.2026'");
    ASSERT_NE(nullptr, st);
    sqlda *d = nullptr;
    ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr));
    dec_t value;
    int16_t ind = 0;
    // The buffer must have the C type that belongs to the described column, here dec_t for
    // DECIMAL, and must be set before the fetch writes through it.
    d->sqlvar[0].sqldata = reinterpret_cast<char *>(&value);
    d->sqlvar[0].sqlind = &ind;
    ifx_cursor_t *cu = sqli_curs_locate(1, "ifxcur_dec", 512);
    // The order is fixed: the cursor is declared on the prepared statement, then opened, then
    // fetched from.
    ASSERT_EQ(0, sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0));
    ASSERT_EQ(0, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    ifx_fetchspec want{0, FETCH_NEXT, 0};
    ASSERT_EQ(0, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want));
    EXPECT_EQ("1234,50", EngineDecimalText(&value, d->sqlvar[0].sqllen));
    // 100 is the code for no further row, since one row has that date.
    EXPECT_EQ(100, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want));
    sqli_curs_close(1, cu);
    sqli_curs_free(1, cu);
    sqli_curs_free(1, st);
    SqlFreeMem(d, SQLDA_FREE);

    // decimals compare as numbers, not as texts
    r = Query("select count(*) from val where amount > 100");
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("1", r.rows[0][0]);
    // A column without an alias is named after its expression, in parentheses.
    EXPECT_EQ("(count(*))", r.names[0]);
    // -1218 is the error for a text that cannot be converted to a date.
    EXPECT_EQ(-1218, Exec("insert into val (day) values ('kein Datum')"));
}

TEST_F(IfxStmtTest, SerialTakesTheNextValueAndReportsIt)
{
    ASSERT_EQ(0, Exec("create table ser (id serial, name varchar(10))"));
    struct Step { const char *sql; int serial; };
    // A 0 takes the next number, while an explicit value above the counter moves it on: after 10
    // the next 0 gives 11. A serial of 0 in a step means that the reported number is not checked.
    const Step steps[] = {{"insert into ser values (0, 'a')", 1},
                          {"insert into ser (id, name) values (0, 'b')", 2},
                          {"insert into ser values (10, 'c')", 0},
                          {"insert into ser values (0, 'd')", 11}};
    for (const auto &s : steps) {
        ifx_statement_t *st = Prep(s.sql);
        ASSERT_NE(nullptr, st);
        ASSERT_EQ(0, sqli_exec(1, st, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0)) << s.sql;
        // sqlerrd[2] counts the rows and sqlerrd[1] holds the serial number given out.
        EXPECT_EQ(1, fnsqlca()->sqlerrd[2]) << s.sql;
        if (s.serial) {
            EXPECT_EQ(s.serial, fnsqlca()->sqlerrd[1]) << s.sql;
        }
        sqli_curs_free(1, st);
    }
    auto r = Query("select id from ser order by id");
    EXPECT_EQ(4u, r.rows.size());
    EXPECT_EQ("11", r.rows.back()[0]);
}

TEST_F(IfxStmtTest, CursorFetchDirections)
{
    ASSERT_EQ(0, Exec("create table five (n integer); insert into five values (1); insert into five values (2);"
                      " insert into five values (3); insert into five values (4); insert into five values (5)"));
    ifx_statement_t *st = Prep("select n from five order by n");
    ASSERT_NE(nullptr, st);
    sqlda *d = nullptr;
    ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr));
    int32_t n = 0;
    int16_t ind = 0;
    // The target is bound once, and each successful fetch overwrites n.
    d->sqlvar[0].sqldata = reinterpret_cast<char *>(&n);
    d->sqlvar[0].sqlind = &ind;
    ifx_cursor_t *cu = sqli_curs_locate(1, "ifxcur_five", 512);
    ASSERT_EQ(0, sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0));
    EXPECT_EQ(&cu->cu_name[0], cu->cu_name);
    EXPECT_EQ(cu, st->st_cursor); // a reopened statement finds its cursor
    // Fetching from a declared but unopened cursor gives -400, and closing it gives -259.
    EXPECT_EQ(-400, sqli_curs_fetch(1, cu, nullptr, d, nullptr, nullptr));
    EXPECT_EQ(-259, sqli_curs_close(1, cu));
    ASSERT_EQ(0, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    struct Step { int dir, value, code, row; };
    // The steps build on one another, so their order matters. PRIOR from row 1 ends before the
    // first row, ABSOLUTE 4 followed by RELATIVE -2 lands on row 2, and FIRST followed by RELATIVE
    // 3 lands on row 4, where CURRENT stays. Positions 0 and 9 lie outside the five rows and give
    // 100.
    const Step steps[] = {
        {FETCH_NEXT, 0, 0, 1},     {FETCH_NEXT, 0, 0, 2},      {FETCH_PRIOR, 0, 0, 1},  {FETCH_PRIOR, 0, 100, 0},
        {FETCH_ABSOLUTE, 4, 0, 4}, {FETCH_RELATIVE, -2, 0, 2}, {FETCH_LAST, 0, 0, 5},   {FETCH_NEXT, 0, 100, 0},
        {FETCH_FIRST, 0, 0, 1},    {FETCH_RELATIVE, 3, 0, 4},  {FETCH_CURRENT, 0, 0, 4}, {FETCH_ABSOLUTE, 9, 100, 0},
        {FETCH_ABSOLUTE, 0, 100, 0},
    };
    for (const auto &s : steps) {
        // Resetting n keeps the value of an earlier fetch from passing for a new one, above all
        // with FETCH_CURRENT.
        n = -1;
        ifx_fetchspec want{s.value, s.dir, 0};
        EXPECT_EQ(s.code, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want)) << s.dir << "/" << s.value;
        if (s.code == 0) {
            EXPECT_EQ(s.row, n) << s.dir << "/" << s.value;
        }
    }
    EXPECT_EQ(0, sqli_curs_close(1, cu));
    EXPECT_EQ(-259, sqli_curs_close(1, cu));
    // opening again reuses the declared cursor
    ASSERT_EQ(0, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    ifx_fetchspec next{0, FETCH_NEXT, 0};
    ASSERT_EQ(0, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &next));
    // A reopened cursor starts before the first row again, wherever it stood when it was closed.
    EXPECT_EQ(1, n);
    EXPECT_EQ(0, sqli_curs_free(1, cu));
    EXPECT_EQ(0, sqli_curs_free(1, st));
    // The first free ended the handle, so a second one is answered with -404.
    EXPECT_EQ(-404, sqli_curs_free(1, st));
    SqlFreeMem(d, SQLDA_FREE);
}

TEST_F(IfxStmtTest, LongResultsMoveBackAndForthBeyondTheRowWindow)
{
    ASSERT_EQ(0, Exec("create table many (n integer); insert into many select x from (with recursive r(x) as"
                      " (select 1 union all select x + 1 from r where x < 3000) select x from r)"));
    // After a batch the counter belongs to its last statement, here the INSERT of the numbers 1 to
    // 3000.
    EXPECT_EQ(3000, fnsqlca()->sqlerrd[2]);
    ifx_statement_t *st = Prep("select n from many order by n");
    ASSERT_NE(nullptr, st);
    sqlda *d = nullptr;
    ASSERT_EQ(0, sqli_describe_stmt(1, st, &d, nullptr));
    int32_t n = 0;
    int16_t ind = 0;
    d->sqlvar[0].sqldata = reinterpret_cast<char *>(&n);
    d->sqlvar[0].sqlind = &ind;
    ifx_cursor_t *cu = sqli_curs_locate(1, "ifxcur_many", 512);
    ASSERT_EQ(0, sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0));
    ASSERT_EQ(0, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    ifx_fetchspec next{0, FETCH_NEXT, 0};
    int count = 0;
    while (sqli_curs_fetch(1, cu, nullptr, d, nullptr, &next) == 0) ASSERT_EQ(++count, n);
    // The loop stops at whatever code is not 0, so this count shows that it did not stop early.
    EXPECT_EQ(3000, count);
    struct Step { int dir, value, row; };
    // The cursor stands past the end when these begin, so the first step goes back over the whole
    // result. RELATIVE -2990 counts from row 3000 and reaches row 10.
    const Step steps[] = {{FETCH_FIRST, 0, 1},     {FETCH_ABSOLUTE, 2500, 2500}, {FETCH_PRIOR, 0, 2499},
                          {FETCH_ABSOLUTE, 3, 3},  {FETCH_LAST, 0, 3000},        {FETCH_RELATIVE, -2990, 10}};
    for (const auto &s : steps) {
        ifx_fetchspec want{s.value, s.dir, 0};
        ASSERT_EQ(0, sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want)) << s.dir << "/" << s.value;
        EXPECT_EQ(s.row, n) << s.dir << "/" << s.value;
    }
    sqli_curs_free(1, cu);
    sqli_curs_free(1, st);
    SqlFreeMem(d, SQLDA_FREE);
}

TEST_F(IfxStmtTest, OneRowSelectsIntoHostVariables)
{
    ASSERT_EQ(0, Exec("create table kv (k integer, v char(8)); insert into kv values (1, 'one');"
                      " insert into kv values (2, 'two')"));
    struct Case { const char *sql; int code; const char *value; };
    // A one-row select has three ways to fail here: -284 for more than one row, 100 for none and
    // -206 for an unknown table.
    const Case cases[] = {{"select v from kv where k = 1", 0, "one"},
                          {"select v from kv", -284, nullptr},
                          {"select v from kv where k = 9", 100, nullptr},
                          {"select v from nowhere", -206, nullptr}};
    for (const auto &c : cases) {
        char buf[256];
        // With the buffer full of x, a missing terminator or missing padding shows in the length
        // checked below.
        std::memset(buf, 'x', sizeof buf);
        int16_t ind = 0;
        sqlvar_struct var{};
        var.sqltype = CFIXCHARTYPE;
        var.sqllen = 255;
        var.sqldata = buf;
        var.sqlind = &ind;
        sqlda out{};
        out.sqld = 1;
        out.sqlvar = &var;
        EXPECT_EQ(c.code, sqli_slct(1, c.sql, nullptr, &out, 0)) << c.sql;
        // Without a row the buffer may still lack a terminator, so it is not read as a string.
        if (c.value) {
            std::string s(buf);
            // The length of 255 includes the terminator, which leaves 254 characters for the value
            // and its blanks.
            EXPECT_EQ(254u, s.size()); // blank-padded fixed character value
            EXPECT_EQ(c.value, s.substr(0, s.find_last_not_of(' ') + 1));
        }
    }
    // an integer host variable, with an input parameter
    int32_t key = 2, got = 0;
    int16_t ind = 0;
    sqlvar_struct in{};
    in.sqltype = CINTTYPE;
    in.sqldata = reinterpret_cast<char *>(&key);
    sqlvar_struct outv{};
    outv.sqltype = CINTTYPE;
    outv.sqldata = reinterpret_cast<char *>(&got);
    outv.sqlind = &ind;
    sqlda ind_{1, &in, {}, 0, nullptr, nullptr};
    sqlda outd{1, &outv, {}, 0, nullptr, nullptr};
    // The placeholder reads key through the input descriptor, and the computed 2 * 10 is delivered
    // as an int.
    ASSERT_EQ(0, sqli_slct(1, "select k * 10 from kv where k = ?", &ind_, &outd, 0));
    EXPECT_EQ(20, got);

    // the engine's own lookups: owner and database qualifiers, DBINFO, USER
    char user[255];
    sqlvar_struct uv{};
    uv.sqltype = CCHARTYPE;
    uv.sqllen = sizeof user;
    uv.sqldata = user;
    uv.sqlind = &ind;
    sqlda ud{1, &uv, {}, 0, nullptr, nullptr};
    ASSERT_EQ(0, sqli_slct(1, "SELECT USER FROM sysmaster:\"informix\".systables WHERE tabid=1", nullptr, &ud, 0));
    EXPECT_STREQ(kUser, user);
    ASSERT_EQ(0, sqli_slct(1, "select distinct DBINFO(\"sessionid\") from systables where tabid=1", nullptr, &outd, 0));
    EXPECT_GT(got, 0);
    // LIKE is case-sensitive, MATCHES takes * and ?
    ASSERT_EQ(0, sqli_slct(1, "select count(*) from kv where v like 'O%' or v matches '?w*'", nullptr, &outd, 0));
    // 'O%' misses "one" because of the capital, and '?w*' finds "two", so one row counts.
    EXPECT_EQ(1, got);
}

TEST_F(IfxStmtTest, ErrorsCarryTheirCodeArgumentAndOffset)
{
    ASSERT_EQ(0, Exec("create table e (a integer)"));
    struct Case { const char *sql; int code; int isam; const char *errm; int offset; };
    // The cases share one database and run in order. The batch that fails on missing still leaves
    // the row 1 in e, and the last check of this test expects it there.
    const Case cases[] = {
        {"select * from missing", -206, -111, "missing", 0},
        {"select nope from e", -217, 0, "nope", 0},
        {"selec * from e", -201, 0, "", 1},
        {"create table e (b integer)", -310, 0, "e", 0},
        {"insert into e values (1); insert into missing values (2)", -206, -111, "missing", 0},
        {"execute procedure nothing()", -674, 0, "nothing", 0}, // no such routine
        {"select :", -201, 0, "", 0},  // a text that leaves no statement to run
        {"select :a", -201, 0, "", 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.code, Exec(c.sql)) << c.sql;
        // On an error sqlerrd[1] carries the ISAM code, the same field that reports the serial
        // number after an insert.
        EXPECT_EQ(c.isam, fnsqlca()->sqlerrd[1]) << c.sql;
        EXPECT_STREQ(c.errm, fnsqlca()->sqlerrm) << c.sql;
        // An offset of 0 in the table means that the position is not checked.
        if (c.offset) {
            EXPECT_EQ(c.offset, fnsqlca()->sqlerrd[4]) << c.sql;
        }
    }
    // the same texts prepared: refused, no statement handed out
    for (const char *sql : {"select :", "select :a"}) {
        EXPECT_EQ(nullptr, sqli_prep(1, "empty", sql, nullptr, nullptr, -1, nullptr, nullptr)) << sql;
        EXPECT_EQ(-201, fnsqlca()->sqlcode) << sql;
    }
    // a batch stops at its first failing statement
    EXPECT_EQ(-206, Exec("insert into e values (5); insert into missing values (6); insert into e values (7)"));
    auto r = Query("select a from e order by a");
    // The 1 comes from the batch in the table above and the 5 from the last one; 7 was not
    // reached. What ran before the failure stays in place.
    ASSERT_EQ(2u, r.rows.size());
    EXPECT_EQ("1", r.rows[0][0]);
    EXPECT_EQ("5", r.rows[1][0]);
}

TEST_F(IfxStmtTest, ParametersAreBoundByTheirTypes)
{
    ASSERT_EQ(0, Exec("create table p (id integer, amount money(10,2), day date, at datetime year to minute)"));
    ifx_statement_t *st = Prep("insert into p values (?, ?, ?, ?)");
    ASSERT_NE(nullptr, st);
    EXPECT_EQ(4, st->st_nparams);
    int32_t id = 7;
    dec_t amount;
    // The 5 is the length of the text "19.99".
    ASSERT_EQ(0, deccvasc("19.99", 5, &amount));
    int32_t day = 0;
    ASSERT_EQ(0, rstrdate("24.12.2026", &day));
    dtime_t at;
    // The qualifier has to be set before dtcvasc, which reads the text according to it. Year to
    // minute has 4 + 2 + 2 + 2 + 2 = 12 digits.
    at.dt_qual = TU_ENCODE(12, TU_YEAR, TU_MINUTE);
    ASSERT_EQ(0, dtcvasc("2026-12-24 18:30", &at));
    int16_t inds[4] = {0, 0, 0, 0};
    sqlvar_struct vars[4] = {};
    vars[0].sqltype = SQLINT; vars[0].sqldata = reinterpret_cast<char *>(&id);
    vars[1].sqltype = SQLMONEY; vars[1].sqldata = reinterpret_cast<char *>(&amount);
    vars[2].sqltype = SQLDATE; vars[2].sqldata = reinterpret_cast<char *>(&day);
    // For a DATETIME the length field carries the qualifier, so the value is bound with its range
    // of fields.
    vars[3].sqltype = SQLDTIME; vars[3].sqllen = at.dt_qual; vars[3].sqldata = reinterpret_cast<char *>(&at);
    for (int i = 0; i < 4; ++i) vars[i].sqlind = &inds[i];
    sqlda in{4, vars, {}, 0, nullptr, nullptr};
    ASSERT_EQ(0, sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    // The descriptor holds pointers, so changing the indicator and id is enough for the second
    // run. A negative indicator makes the parameter NULL, whatever its buffer contains.
    inds[1] = -1; // NULL amount
    id = 8;
    ASSERT_EQ(0, sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    sqli_curs_free(1, st);
    auto r = Query("select * from p order by id");
    ASSERT_EQ(2u, r.rows.size());
    EXPECT_EQ((std::vector<std::string>{"7", "19.99", std::to_string(day), "2026-12-24 18:30"}), r.rows[0]);
    EXPECT_EQ("<null>", r.rows[1][1]);
    // UPDATE rows are counted
    ASSERT_EQ(0, Exec("update p set amount = 1 where id >= 7"));
    // The row with the NULL amount counts too, as the condition looks at id alone.
    EXPECT_EQ(2, fnsqlca()->sqlerrd[2]);
}

TEST_F(IfxStmtTest, PreparedDatabaseStatementsSwitchAndEndTheOldStatements)
{
    ASSERT_EQ(0, Exec("create table here (a integer)"));
    std::string other = Unique("otherdb");
    // Creating a database also makes it the current one, so the statements prepared next are
    // checked against it.
    ASSERT_EQ(0, Exec("create database " + other));
    ifx_statement_t *sel = Prep("select a from here");
    // A handle would turn the expression into 0 and fail the check, so this asks for a refusal and
    // its code in one step.
    ASSERT_EQ(-206, sel ? 0 : *fnsqlcode()); // "here" lives in the first database
    ifx_statement_t *back = sqli_prep(1, "ifxsql_back", ("database " + m_db).c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(nullptr, back);
    ifx_statement_t *keep = Prep("select * from systables");
    ASSERT_NE(nullptr, keep);
    // Running the prepared DATABASE statement makes the first database current and ends the
    // handles prepared before it, so keep and back are passed on below just to be refused.
    EXPECT_EQ(0, sqli_exec(1, back, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ('W', fnsqlca()->sqlwarn.sqlwarn1); // the first database has a log
    // statements of the old database are gone, the executed one with them
    EXPECT_EQ(-404, sqli_curs_free(1, keep));
    EXPECT_EQ(-404, sqli_curs_free(1, back));
    // The table is found again, which shows that the switch took effect.
    EXPECT_EQ(0, Query("select a from here").code);
}
