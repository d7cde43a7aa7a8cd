// A SERIAL column keeps giving values through the changes a table editor makes:
// a new start set by MODIFY (with and without NOT NULL, as the editor writes it),
// and a RENAME after which a new table of the old name has a SERIAL of its own.
#include "ifx_fixture.h"

using namespace ifxtest;

class IfxSerialChanges : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        const std::string conn = Unique("c");
        ASSERT_EQ(0, Connect(conn));
        CreateDatabase(conn, Unique("serdb"), "with log");
    }
};

TEST_F(IfxSerialChanges, SerialsKeepGivingValuesThroughModifyAndRename)
{
    const char *const steps[] = {
        "create table t1 (id serial not null, v integer)",
        "insert into t1 (v) values (1)",                        // 1
        "alter table t1 modify id serial(500) not null",        // the editor's "SERIAL setzen"
        "insert into t1 (v) values (2)",                        // 500
        "alter table t1 modify (id serial(600))",
        "insert into t1 (v) values (3)",                        // 600
        "rename table t1 to a_1",
        "create table t1 (id serial not null, w char(5))",      // the old name, with a serial of its own
        "insert into t1 (w) values ('x')",                      // 1
        "insert into a_1 (v) values (4)",                       // 601: the renamed table counts on
        "rename table a_1 to t2",
        "insert into t2 (v) values (5)",                        // 602
    };
    for (const char *sql : steps)
        ASSERT_EQ(0, Exec(sql)) << sql;
    EXPECT_EQ("1|1;500|2;600|3;601|4;602|5;", Rows(Query("select id, v from t2 order by id")));
    ASSERT_EQ(0, Exec("drop table t2"));
    ASSERT_EQ(0, Exec("insert into t1 (w) values ('y')"));
    EXPECT_EQ("1|x;2|y;", Rows(Query("select id, w from t1 order by id")));
    EXPECT_EQ("t1;", Rows(Query("select tabname from systables where tabname in ('t1', 't2', 'a_1')")));
}
