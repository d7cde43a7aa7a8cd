// Spellings of DDL that backups and public scripts write and the server takes:
// role names in quotes, and serial starts beyond the range of INTEGER.
#include "ifx_fixture.h"

using namespace ifxtest;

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
    EXPECT_EQ("r_double|G;r_plain|G;r_single|G;",
              Rows(Query("select username, usertype from sysusers where usertype = 'G' order by username")));
    EXPECT_EQ(-19805, Exec("create role \"r_plain\""));
    EXPECT_EQ(0, Exec("drop role \"r_double\""));
    EXPECT_EQ(-19806, Exec("drop role 'r_double'"));
    EXPECT_EQ(-201, Exec("create role 'a' b"));
}

TEST_F(IfxDdlFormsTest, SerialStartsUpToTheirTypesLimit)
{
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
    EXPECT_EQ("5000000000|1;5000000001|2;", Rows(Query("select id, v from s8 order by v")));
    EXPECT_EQ("9223372036854775807|1;", Rows(Query("select id, v from b8")));
}
