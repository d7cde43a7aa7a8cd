// The Informix forms the stand-in's translator takes, run end to end.
#include "ifx_fixture.h"

using namespace ifxtest;

class IfxDialectTest : public IfxFixture {};

TEST_F(IfxDialectTest, StatementsGiveTheirCodesAndRows)
{
    std::string c = Unique("c");
    ASSERT_EQ(0, Connect(c));
    CreateDatabase(c, Unique("dialectdb"), "with log");
    // rows is the number of rows a select returns, or the number sqlerrd[2] reports for other
    // statements. A 0 means the count is not compared.
    struct Case { const char *sql; int code; int rows; };
    // The cases are one running story and cannot be reordered. Three rows are inserted with serial
    // value 0, which asks for the next number, so they get ids 1 to 3. The view on id > 1
    // therefore shows two rows, and after the rename to client the delete of id 1 hits one.
    const Case cases[] = {
        {"create table 'informix'.kunde (id serial not null, name char(20) default 'x', plz varchar(10,5),"
         " since date default today, stamp datetime year to second default current year to second,"
         " saldo money(12,2), primary key (id) constraint pk_kunde) in datadbs extent size 16 next size 16"
         " lock mode row", 0, 0},
        {"insert into kunde (id, name, plz) values (0, \"Meier\", '12345') -- a comment", 0, 1},
        {"insert into kunde (id, name, saldo) values (0, 'Schulz', -12.5) { another comment }", 0, 1},
        {"insert into kunde (id, name) values (0, /* inline */ 'Müller')", 0, 1},
        {"update kunde set saldo = 10 where name = 'Meier   '", 0, 1},
        {"select first 2 * from kunde order by id", 0, 2},
        {"select skip 1 first 1 name from kunde order by id", 0, 1},
        {"select unique name from kunde", 0, 3},
        {"select * from kunde where name matches 'M*'", 0, 2},
        {"select * from kunde where since = today and stamp <= current", 0, 3},
        {"select * from kunde where saldo between -20 and 0", 0, 1},
        {"select name, count(*), sum(saldo) from kunde group by 1 having count(*) > 0", 0, 3},
        {"select name from dialect_nowhere:kunde", 0, 3},
        {"create unique cluster index ix_name on kunde (name desc, plz)", 0, 0},
        {"create view v_kunde (n) as select name from kunde where id > 1", 0, 0},
        {"select * from v_kunde", 0, 2},
        {"rename table kunde to client", 0, 0},
        {"select * from client", 0, 3},
        {"delete from client where id = 1", 0, 1},
        {"truncate table client", 0, 0},
        {"update statistics high for table client", 0, 0},
        {"set lock mode to wait 10", 0, 0},
        {"lock table client in exclusive mode", -255, 0}, // with log: only inside a transaction
        {"drop view v_kunde", 0, 0},
        {"drop table client", 0, 0},
        {"drop table client", -206, 0},
        {"create table bad (a decimal(40))", -201, 0},
        {"create table dup (a int, a int)", -246, 0},
        {"select 'unterminated from systables", -201, 0},
        {"execute procedure nothing()", -674, 0}, // no such routine
        {"this is no statement", -201, 0},
    };
    for (const auto &k : cases) {
        std::string sql = k.sql;
        // Statements starting with lower-case "select" are fetched through Query, the others
        // executed. A new case must keep that spelling to have its rows counted.
        bool query = sql.rfind("select", 0) == 0;
        if (query) {
            auto r = Query(sql);
            EXPECT_EQ(k.code, r.code) << sql;
            if (k.code == 0 && k.rows) {
                EXPECT_EQ(static_cast<size_t>(k.rows), r.rows.size()) << sql;
            }
        } else {
            EXPECT_EQ(k.code, Exec(sql)) << sql;
            if (k.code == 0 && k.rows) {
                // Read straight after Exec, because the next statement sets these fields anew.
                EXPECT_EQ(k.rows, fnsqlca()->sqlerrd[2]) << sql;
            }
        }
    }
}

TEST_F(IfxDialectTest, EightBitTextPassesUnchanged)
{
    std::string c = Unique("c");
    ASSERT_EQ(0, Connect(c));
    CreateDatabase(c, Unique("latindb"), "");
    ASSERT_EQ(0, Exec("create table t (s char(8), v varchar(20))"));
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, and e is one.
    std::string latin = "Gr\xfc\xdf""e"; // ISO 8859-1, as the client locale sends it
    ASSERT_EQ(0, Exec("insert into t values ('" + latin + "', '" + latin + "')"));
    auto r = Query("select s, v from t where v = '" + latin + "'");
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(1u, r.rows.size());
    // The text is five bytes, one for each character, so char(8) adds three blanks. Had it been
    // turned into UTF-8 it would be seven bytes and get one blank.
    EXPECT_EQ(latin + "   ", r.rows[0][0]); // padded to eight bytes
    EXPECT_EQ(latin, r.rows[0][1]);
}

TEST_F(IfxDialectTest, DatabaseOpenOnAnotherConnectionIsNotDropped)
{
    std::string a = Unique("c"), b = Unique("c");
    ASSERT_EQ(0, Connect(a));
    std::string db = Unique("keepdb");
    CreateDatabase(a, db, "");
    ASSERT_EQ(0, Connect(b));
    // b has no database open itself; the refusal comes from a, which still holds it. Once a has
    // closed it, the same statement from b succeeds.
    EXPECT_EQ(-425, Exec("drop database " + db));
    // sqli_db_close acts on the current connection, so a has to be made current before it can let
    // go of the database.
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
    ASSERT_EQ(0, sqli_db_close());
    ASSERT_EQ(0, sqli_connect_set(0, b.c_str(), 0));
    EXPECT_EQ(0, Exec("drop database " + db));
}

TEST_F(IfxDialectTest, TableChangedByAnotherConnectionIsReadAnew)
{
    std::string a = Unique("c"), b = Unique("c");
    ASSERT_EQ(0, Connect(a));
    std::string db = Unique("schemadb");
    CreateDatabase(a, db, "with log");
    ASSERT_EQ(0, Exec("create table t (v date)"));
    ASSERT_EQ(0, Exec("insert into t values ('01.01.1900')")); // read as a date: day 1
    ASSERT_EQ(0, Connect(b, db));
    // Connection b replaces the table under the same name with another column type, after a has
    // already used the old one.
    ASSERT_EQ(0, Exec("drop table t; create table t (v decimal(8,3))"));
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
    // The text is the same as in the insert that worked before. If a still went by the old column
    // type, it would be taken as a date again instead of failing with -1213.
    EXPECT_EQ(-1213, Exec("insert into t values ('01.01.1900')")); // now a decimal column
    ASSERT_EQ(0, Exec("insert into t values (2.5)"));
    auto r = Query("select v from t");
    ASSERT_EQ(1u, r.rows.size());
    // The value comes back without the trailing zeros of its three-digit scale, and the single row
    // shows that the refused insert stored nothing.
    EXPECT_EQ("2.5", r.rows[0][0]);
}
