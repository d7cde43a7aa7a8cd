// Spellings of DDL that backups and public scripts write and the server takes:
// role names in quotes, and serial starts beyond the range of INTEGER.
#include "ifx_fixture.h"

using namespace ifxtest;

// Gives each test a fresh connection and a new logged database with a name of its own, so roles
// and tables made by one test do not meet those of another.
class IfxDdlFormsTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        const std::string conn = Unique("c");
        ASSERT_EQ(0, Connect(conn));
        CreateDatabase(conn, Unique("formdb"), "with log");
    }
};

TEST_F(IfxDdlFormsTest, RoleNamesPlainOrInQuotes)
{
    for (const char *sql : {"create role r_plain", "create role 'r_single'", "create role \"r_double\""})
        EXPECT_EQ(0, Exec(sql)) << sql;
    // The quotes are not part of the stored name, so all three spellings yield plain names, listed
    // as roles by usertype G.
    EXPECT_EQ("r_double|G;r_plain|G;r_single|G;",
              Rows(Query("select username, usertype from sysusers where usertype = 'G' order by username")));
    // Quoted and plain spellings name the same role: this one collides with r_plain, and r_double,
    // dropped in double quotes, is unknown in single quotes.
    EXPECT_EQ(-19805, Exec("create role \"r_plain\""));
    EXPECT_EQ(0, Exec("drop role \"r_double\""));
    EXPECT_EQ(-19806, Exec("drop role 'r_double'"));
    EXPECT_EQ(-201, Exec("create role 'a' b"));
}

TEST_F(IfxDdlFormsTest, SerialStartsUpToTheirTypesLimit)
{
    // The cases run in order, as the inserts need the tables before them. The limits are
    // 2147483647 for serial and 9223372036854775807 for serial8 and bigserial; one more, or a
    // negative start, is a syntax error.
    struct Case {
        const char *sql;
        int code;
    } cases[] = {
        {"create table s8 (id serial8(5000000000), v integer)", 0},
        {"insert into s8 (v) values (1)", 0},
        {"insert into s8 (v) values (2)", 0},
        {"create table b8 (id bigserial(9223372036854775807), v integer)", 0},
        {"insert into b8 (v) values (1)", 0},
        {"create table s4 (id serial(2147483647), v integer)", 0},
        {"create table s4b (id serial(2147483648), v integer)", -201},
        {"create table s8b (id serial8(9223372036854775808), v integer)", -201},
        {"create table s8c (id serial8(-5), v integer)", -201},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.code, Exec(k.sql)) << k.sql;
    // The first row takes the start value itself and the next one adds 1.
    EXPECT_EQ("5000000000|1;5000000001|2;", Rows(Query("select id, v from s8 order by v")));
    EXPECT_EQ("9223372036854775807|1;", Rows(Query("select id, v from b8")));
}

// A row may take 32,767 bytes: a table or an added column beyond that is refused
// with the row-size error and leaves the catalogue as it was.
TEST_F(IfxDdlFormsTest, RowsBeyondTheirLimitAreRefusedAsTooLong)
{
    // The sizes meet the limit exactly: 30000 + 2767 and 32000 + 767 both make 32767, and one more
    // byte is refused. Adding an integer to r_full would need four more.
    struct Case {
        const char *sql;
        int code;
    } cases[] = {
        {"create table r_full (a char(30000), b char(2767))", 0},
        {"create table r_over (a char(30000), b char(2768))", -499},
        {"create table r_one (a char(40000))", -499},
        {"create table r_grow (a char(32000))", 0},
        {"alter table r_grow add (b char(767))", 0},
        {"alter table r_grow add (c char(1))", -499},
        {"alter table r_full add (c integer)", -499},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.code, Exec(k.sql)) << k.sql;
    // The refused tables are absent, and the altered ones still count two columns after their
    // refused additions.
    EXPECT_EQ("r_full|2|32767;r_grow|2|32767;",
              Rows(Query("select tabname, ncols, rowsize from systables where tabname in "
                         "('r_full', 'r_over', 'r_one', 'r_grow') order by 1")));
}
