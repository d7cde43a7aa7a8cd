// What the stand-in keeps or refuses the way Informix does: BIGINT and
// BIGSERIAL as types of their own, serial keys that honour their start, numbers
// checked against their column, SPL blocks, user columns named like SQLite's
// keywords, SQLite's own functions and tables, and owner-qualified names.
#include "ifx_fixture.h"

using namespace ifxtest;

// Named, not anonymous: the test classes derive from the fixture.
namespace ifx_informix_rules_test {

struct Step {
    const char *sql;
    int code;
};

class IfxInformixRules : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        CreateDatabase(m_conn, Unique("rules"), "with log");
    }
    // Each statement and the code it must give.
    static void Run(std::initializer_list<Step> steps)
    {
        for (const Step &s : steps)
            EXPECT_EQ(s.code, Exec(s.sql)) << s.sql;
    }
    std::string m_conn;
};

} // namespace ifx_informix_rules_test

using namespace ifx_informix_rules_test;

TEST_F(IfxInformixRules, BigintAndBigserialHaveTheirOwnCodes)
{
    Run({{"create table b (s bigserial(7) not null, i bigint, n bigint not null, e int8, s8 serial8)", 0},
         {"insert into b (i, n, e) values (9223372036854775807, -9223372036854775807, 5)", 0},
         {"insert into b (i, n) values (null, 1)", 0}});
    EXPECT_EQ("s|309|8;i|52|8;n|308|8;e|17|10;s8|18|10;",
              Rows(Query("select c.colname, c.coltype, c.collength from syscolumns c, systables t "
                         "where t.tabname = 'b' and c.tabid = t.tabid order by c.colno")));
    // The fetched values as the library hands out a BIGINT: a 64-bit number.
    EXPECT_EQ("7|9223372036854775807|-9223372036854775807;8|<null>|1;",
              Rows(Query("select s, i, n from b order by s")));
}

TEST_F(IfxInformixRules, SerialKeyHonoursItsStartAndNeverReusesNumbers)
{
    for (const char *key : {", primary key (id)", ""}) {
        SCOPED_TRACE(key);
        Exec("drop table a4");
        ASSERT_EQ(0, Exec(std::string("create table a4 (id serial(101) not null, x int") + key + ")"));
        for (int x = 1; x <= 3; ++x)
            ASSERT_EQ(0, Exec("insert into a4 (x) values (" + std::to_string(x) + ")"));
        ASSERT_EQ(0, Exec("delete from a4 where id = 103"));
        ASSERT_EQ(0, Exec("insert into a4 (x) values (4)"));
        EXPECT_EQ("101|1;102|2;104|4;", Rows(Query("select id, x from a4 order by id")));
    }
}

// Literals, bound values and computed values are checked against the column
// they are stored into; a refused statement stores nothing.
TEST_F(IfxInformixRules, NumbersOutsideTheirColumnTypeAreRefused)
{
    Run({{"create table n (s smallint, i integer, e int8, b bigint, d decimal(5,2), f decimal(8))", 0},
         {"insert into n (s, i, e, b, d, f) values (32767, 2147483647, 9223372036854775807, -9223372036854775807, "
          "123.456, 12345678901234)",
          0},
         {"insert into n (s) values (40000)", -1214},
         {"insert into n (s) values (-32768)", -1214},
         {"insert into n (i) values (99999999999)", -1215},
         {"insert into n (e) values (9223372036854775808)", -1284},
         {"insert into n (b) values (-9223372036854775809)", -1284},
         {"insert into n (d) values (12345.678)", -1226},
         {"insert into n (d) values (999.995)", -1226}, // rounds to 1000.00
         // a value already in the stored form of a wider column
         {"create table w (d decimal(8,2), m money(8,2))", 0},
         {"insert into w values (123456.78, -1000.00)", 0},
         {"insert into n (d) select d from w", -1226},
         {"insert into n (d) select m from w", -1226},
         {"insert into n (i) values ('abc')", -1213},
         {"insert into n (i) values ('12')", 0},
         {"update n set i = 3000000000", -1215},
         {"update n set i = i * 2 where i = 2147483647", -1215},
         {"update n set e = e * 1e10 where i = 2147483647", -1284},
         {"update n set s = s + 1 where s = 32767", -1214},
         {"update n set d = d * 10 where d = 123.46", -1226}});
    EXPECT_EQ("32767|2147483647|123.46;<null>|12|<null>;", Rows(Query("select s, i, d from n order by i desc")));
    // Division by zero fails wherever it is computed.
    for (const char *sql : {"select 1/0 from systables where tabid = 1", "select 5/0.0 from systables where tabid = 1",
                            "select i / (s - s) from n where s = 32767", "select 10 / -0 from systables where tabid = 1"})
        EXPECT_EQ("error -1202", Rows(Query(sql))) << sql;
    EXPECT_EQ("5;", Rows(Query("select 10 / 2 from systables where tabid = 1")));
    EXPECT_EQ("<null>;", Rows(Query("select 10 / null from systables where tabid = 1")));
    EXPECT_EQ(-1202, Exec("update n set i = i / 0"));
}

TEST_F(IfxInformixRules, BoundValuesAreCheckedAgainstTheirColumn)
{
    ASSERT_EQ(0, Exec("create table n (s smallint, i integer, d decimal(5,2))"));
    ifx_statement_t *st = sqli_prep(1, "bound", "insert into n (s, i, d) values (?, ?, ?)", nullptr, nullptr, -1,
                                    nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    struct Case {
        int32_t s, i;
        const char *d;
        bool asDecimal; // d bound as a DECIMAL host variable, else as text
        int code;
    } cases[] = {{1, 2, "3.5", false, 0},           {40000, 2, "3.5", false, -1214}, {1, 2, "12345.678", false, -1226},
                 {1, 2, "abc", false, -1213},       {1, 2, "999.995", true, -1226},  {1, 2, "-1000.00", true, -1226},
                 {70000, 2, "1.25", true, -1214}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.d);
        char dtext[32];
        std::snprintf(dtext, sizeof dtext, "%s", k.d);
        dec_t dvalue{};
        ASSERT_TRUE(!k.asDecimal || deccvasc(dtext, static_cast<int>(std::strlen(dtext)), &dvalue) == 0);
        sqlvar_struct vars[3] = {};
        vars[0].sqltype = SQLINT;
        vars[0].sqllen = 4;
        int32_t s = k.s, i = k.i;
        vars[0].sqldata = reinterpret_cast<char *>(&s);
        vars[1].sqltype = SQLINT;
        vars[1].sqllen = 4;
        vars[1].sqldata = reinterpret_cast<char *>(&i);
        vars[2].sqltype = k.asDecimal ? SQLDECIMAL : SQLCHAR;
        vars[2].sqllen = k.asDecimal ? static_cast<int32_t>(sizeof dvalue) : static_cast<int32_t>(std::strlen(dtext) + 1);
        vars[2].sqldata = k.asDecimal ? reinterpret_cast<char *>(&dvalue) : dtext;
        sqlda in{};
        in.sqld = 3;
        in.sqlvar = vars;
        EXPECT_EQ(k.code, sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    }
    sqli_curs_free(1, st);
    EXPECT_EQ("1|2|3.5;", Rows(Query("select s, i, d from n")));
}

TEST_F(IfxInformixRules, ColumnsNamedLikeSqliteKeywordsWork)
{
    ASSERT_EQ(0, Exec("create table w (nothing int, transaction int, notnull int, isnull int, autoincrement int, "
                      "returning int, escape int, collate int, raise int, cast int, x int)"));
    ASSERT_EQ(0, Exec("insert into w (nothing, transaction, notnull, isnull, autoincrement, returning, escape, "
                      "collate, raise, cast, x) values (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)"));
    EXPECT_EQ("1|2|3|4|5|6|7|8|9|10|11;",
              Rows(Query("select nothing, transaction, notnull, isnull, autoincrement, returning, escape, collate, "
                         "raise, cast, x from w")));
    ASSERT_EQ(0, Exec("update w set transaction = transaction + 1, escape = 70 where nothing = 1 and raise = 9"));
    EXPECT_EQ("3|70;", Rows(Query("select w.transaction, escape from w where cast = 10 order by nothing")));
    // The keywords keep working where they are Informix's own.
    EXPECT_EQ("1;", Rows(Query("select count(*) from w where 'a%' like 'a!%' escape '!'")));
    EXPECT_EQ("12;", Rows(Query("select cast(x + 1 as integer) from w")));
}

TEST_F(IfxInformixRules, SqliteShowsNowhere)
{
    ASSERT_EQ(0, Exec("create table t (a int, d date)"));
    ASSERT_EQ(0, Exec("insert into t values (1, '15.03.2020')"));
    const struct {
        const char *sql, *rows;
    } cases[] = {
        {"select sqlite_version() from t", "error -674"},
        {"select typeof(a) from t", "error -674"},
        {"select count(*) from sqlite_master", "error -206"},
        {"select count(*) from _vnt_serial", "error -206"},
        {"select first 0 a from t", "error -201"},
        {"select a from t where 'x' like 'x' escape 'xx'", "error -201"},
        {"select date('31.02.2020') from t", "error -1206"},
        {"select mdy(2, 30, 2020) from t", "error -1206"},
        {"select mdy(13, 1, 2020) from t", "error -1205"},
        {"select a from t where d = mdy(3, 15, 2020)", "1;"},
        {"select a from t where d = date('15.03.2020')", "1;"},
        {"select a from t where rowid > 0", "1;"}, // Informix has ROWID on a table of one fragment
        {"select first 1 a from t", "1;"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.rows, Rows(Query(k.sql))) << k.sql;
}

// 'owner'.name is that owner's object: another owner's of the name is not found.
TEST_F(IfxInformixRules, AnOwnersNameFindsOnlyThatOwnersObject)
{
    Run({{"create table t (a int)", 0},
         {"insert into t values (1)", 0},
         {"create view v as select a from t", 0},
         {"create synonym s for t", 0},
         {"create sequence q", 0},
         {"create index ix on t (a)", 0},
         {"create trigger tr insert on t for each row (update t set a = a where 1 = 0)", 0},
         {"create procedure p() end procedure", 0},
         {"create table \"joe\".jt (b int)", 0}});
    Run({{"select count(*) from 'joe'.t", -206},
         {"delete from 'joe'.t", -206},
         {"truncate table 'joe'.t", -206},
         {"rename table 'joe'.t to t2", -206},
         {"drop table 'joe'.t", -206},
         {"drop view 'joe'.v", -206},
         {"drop synonym 'joe'.s", -206},
         {"drop sequence 'joe'.q", -206},
         {"drop index 'joe'.ix", -319},
         {"drop trigger 'joe'.tr", -206},
         {"drop procedure 'joe'.p", -674},
         {"execute procedure 'joe'.p()", -674},
         {"select count(*) from 'informix'.jt", -206}});
    // Nothing of informix's changed; the right owner reaches each.
    EXPECT_EQ("1;", Rows(Query("select count(*) from 'informix'.t")));
    EXPECT_EQ("jt;q;s;t;v;",
              Rows(Query("select tabname from systables where tabname in ('t', 'v', 's', 'q', 'jt') order by 1")));
    EXPECT_EQ("1|1|1;", Rows(Query("select (select count(*) from sysprocedures where procname = 'p'), "
                                   "(select count(*) from systriggers where trigname = 'tr'), "
                                   "(select count(*) from sysindexes where idxname = 'ix') from systables "
                                   "where tabid = 1")));
    Run({{"drop trigger 'informix'.tr", 0},
         {"truncate table 'informix'.t", 0},
         {"rename table 'joe'.jt to jt2", 0},
         {"drop table 'joe'.jt2", 0}});
    EXPECT_EQ("0;", Rows(Query("select count(*) from t")));
    EXPECT_EQ("t;", Rows(Query("select tabname from systables where tabname in ('t', 'jt', 'jt2')")));
}

// An object made under another owner's name is that owner's, as the catalogue
// keeps it (a table editor's put-back makes a view again for its owner).
TEST_F(IfxInformixRules, AnObjectMadeForAnOwnerIsThatOwners)
{
    Run({{"create table \"joe\".jt (b int)", 0},
         {"create view 'joe'.jv as select b from jt", 0},
         {"create synonym 'joe'.js for jt", 0},
         {"create sequence 'joe'.jq", 0}});
    EXPECT_EQ("jq|joe;js|joe;jt|joe;jv|joe;",
              Rows(Query("select tabname, owner from systables where tabname in ('jt', 'jv', 'js', 'jq') order by 1")));
    // The grant to public a view gets in a database without ANSI mode is its owner's.
    EXPECT_EQ("joe|public;", Rows(Query("select a.grantor, a.grantee from systabauth a, systables t "
                                        "where t.tabname = 'jv' and a.tabid = t.tabid")));
    Run({{"drop view 'informix'.jv", -206}, {"drop view 'joe'.jv", 0}});
}

// The same with the owner unquoted, as users type it: an owner before a name is
// read wherever a name stands (in any case), while `table.column` stays a column
// even where an object carries the column's name.
TEST_F(IfxInformixRules, AnUnquotedOwnerFindsOnlyThatOwnersObject)
{
    Run({{"create table t (a int)", 0},
         {"insert into t values (1)", 0},
         {"create view v as select a from t", 0},
         {"create synonym s for t", 0},
         {"create sequence q", 0},
         {"create sequence a", 0},
         {"create index ix on t (a)", 0},
         {"create trigger tr insert on t for each row (update t set a = a where 1 = 0)", 0},
         {"create procedure p() end procedure", 0}});
    Run({{"select count(*) from joe.t", -206},
         {"select count(*) from t, joe.t x", -206},
         {"select count(*) from t join joe.v on t.a = v.a", -206},
         {"select joe.t.a from t", -206},
         {"insert into joe.t values (2)", -206},
         {"update joe.t set a = 3", -206},
         {"delete from joe.t", -206},
         {"truncate table joe.t", -206},
         {"truncate joe.t", -206},
         {"rename table joe.t to t2", -206},
         {"rename column joe.t.a to b", -206},
         {"lock table joe.t in share mode", -206},
         {"update statistics for table joe.t", -206},
         {"create index ix2 on joe.t (a)", -206},
         {"create synonym s2 for joe.t", -206},
         {"grant select on joe.t to public", -206},
         {"drop table joe.t", -206},
         {"drop view joe.v", -206},
         {"drop synonym joe.s", -206},
         {"drop sequence joe.q", -206},
         {"drop index joe.ix", -319},
         {"drop trigger joe.tr", -206},
         {"drop procedure joe.p", -674},
         {"execute procedure joe.p()", -674}});
    EXPECT_EQ("1;", Rows(Query("select count(*) from t")));
    EXPECT_EQ("a;ix;p;q;s;t;tr;v;",
              Rows(Query("select tabname from systables where tabname in ('t', 'v', 's', 'q', 'a') union "
                         "select idxname from sysindexes where idxname = 'ix' union "
                         "select trigname from systriggers union select procname from sysprocedures "
                         "where procname = 'p' order by 1")));
    // Columns named like an object are columns; the owner's own names reach its objects.
    Run({{"select t.a from t where t.a = 1", 0},
         {"select x.a from t x, v y where x.a = y.a", 0},
         {"create view w as select t.a from t join v on t.a = v.a", 0},
         {"update t set a = t.a where t.a = 1", 0},
         {"select count(*) from informix.t, INFORMIX.v", 0},
         {"insert into informix.t values (2)", 0},
         {"drop trigger informix.tr", 0},
         {"drop view Informix.w", 0},
         {"delete from informix.t where a = 2", 0}});
    EXPECT_EQ("1;", Rows(Query("select count(*) from t")));
}

// In a MODE ANSI database a table named without its owner is the user's own:
// another owner's table of that name is not found; the catalogue's tables and
// the user's own are.
TEST_F(IfxInformixRules, AnUnqualifiedNameInAnAnsiDatabaseIsTheUsersOwn)
{
    CreateDatabase(m_conn, Unique("ansi"), "with log mode ansi");
    Run({{"create table \"joe\".jt (b int)", 0},
         {"insert into 'joe'.jt values (1)", 0},
         {"create table t (a int)", 0}});
    Run({{"select count(*) from jt", -206},
         {"select count(*) from t, jt", -206},
         {"insert into jt values (2)", -206},
         {"update jt set b = 3", -206},
         {"delete from jt", -206},
         {"truncate table jt", -206},
         {"rename table jt to jt2", -206},
         {"create view v as select b from jt", -206},
         {"create synonym s for jt", -206},
         {"grant select on jt to public", -206},
         {"drop table jt", -206}});
    Run({{"select count(*) from t, 'joe'.jt, systables where systables.tabid = 1", 0},
         {"insert into t select b from 'joe'.jt", 0},
         {"create view v as select b from 'joe'.jt", 0},
         {"select count(*) from v", 0},
         {"drop view v", 0}});
    EXPECT_EQ("1;", Rows(Query("select count(*) from 'joe'.jt")));
    EXPECT_EQ("1;", Rows(Query("select count(*) from t")));
    EXPECT_EQ(0, Exec("drop table 'joe'.jt"));
}

// In a MODE ANSI database two owners may each hold a table of one name; every
// statement that names one owner's reaches that table only, the catalogue keeps
// both. Without ANSI mode a name stays unique in the database.
TEST_F(IfxInformixRules, TwoOwnersHoldTablesOfOneNameInAnAnsiDatabase)
{
    const std::string db = Unique("own2");
    CreateDatabase(m_conn, db, "with log mode ansi");
    Run({{"create table t (id serial not null, v char(4), primary key (id))", 0},
         {"insert into t (v) values ('inf')", 0},
         {"create table \"joe\".t (id serial(50) not null, v char(4), primary key (id))", 0},
         {"create table \"joe\".t (a int)", -310},
         {"create table t (a int)", -310},
         {"insert into 'joe'.t (v) values ('j1')", 0},
         {"insert into joe.t (v) values ('j2')", 0},
         {"update 'joe'.t set v = 'j3' where id = 51", 0},
         {"create index ji on 'joe'.t (v)", 0},
         {"alter table 'joe'.t add w int", 0},
         {"create view jv as select v from 'joe'.t", 0}});
    // the view reads joe's table, its text is kept as written
    EXPECT_EQ("j1;j3;", Rows(Query("select v from jv order by v")));
    EXPECT_EQ("create view jv as select v from 'joe'.t;",
              Rows(Query("select viewtext from sysviews v, systables t where v.tabid = t.tabid and t.tabname = 'jv'")));
    ASSERT_EQ(0, Exec("drop view jv"));
    const char *catalogue = "select trim(t.owner), t.tabname, count(c.colno) from systables t, syscolumns c "
                            "where c.tabid = t.tabid and t.tabid >= 100 group by 1, 2 order by 1, 2";
    EXPECT_EQ("informix|t|2;joe|t|3;", Rows(Query(catalogue)));
    EXPECT_EQ("1|inf;", Rows(Query("select id, v from t")));
    EXPECT_EQ("50|j1|<null>;51|j3|<null>;", Rows(Query("select * from 'joe'.t order by id")));
    EXPECT_EQ("1;", Rows(Query("select count(*) from sysindexes i, systables t where i.tabid = t.tabid "
                               "and t.owner = 'joe' and i.idxname = 'ji'")));

    // emptied, renamed, dropped: joe's, while informix's stays as it was
    Run({{"truncate table 'joe'.t", 0}, {"insert into 'joe'.t (v) values ('j4')", 0}, {"delete from 'joe'.t where id = 52", 0}});
    EXPECT_EQ("0;", Rows(Query("select count(*) from 'joe'.t")));
    EXPECT_EQ("1|inf;", Rows(Query("select id, v from t")));
    Run({{"rename table \"joe\".t to t2", 0}, {"insert into 'joe'.t2 (v) values ('j5')", 0}});
    EXPECT_EQ("informix|t|2;joe|t2|3;", Rows(Query(catalogue)));
    // a plain table renamed to a name another owner holds
    Run({{"rename table t to t2", 0}, {"insert into t2 (v) values ('inf2')", 0}, {"rename table t2 to t", 0}});
    EXPECT_EQ("1|inf;2|inf2;", Rows(Query("select id, v from t order by id")));
    EXPECT_EQ("53|j5|<null>;", Rows(Query("select * from 'joe'.t2")));

    // the database opened again holds both
    ASSERT_EQ(0, Exec("commit work"));
    const std::string again = Unique("c");
    ASSERT_EQ(0, Connect(again, db));
    EXPECT_EQ("informix|t|2;joe|t2|3;", Rows(Query(catalogue)));
    Run({{"drop table 'joe'.t2", 0}, {"drop table 'joe'.t2", -206}});
    EXPECT_EQ("informix|t|2;", Rows(Query(catalogue)));
    EXPECT_EQ("1|inf;2|inf2;", Rows(Query("select id, v from t order by id")));
    ASSERT_EQ(0, Exec("commit work"));

    CreateDatabase(again, Unique("own1"), "with log");
    Run({{"create table t (a int)", 0}, {"create table \"joe\".t (a int)", -310}});
}

// In a MODE ANSI database two owners may each hold a view, synonym, sequence,
// index, trigger and routine of one name. Each statement reaches the owner's
// object it names (`owner.name`, or the user's own without an owner), judged by
// the catalogue's owner columns and the rows; an owner that holds none gets
// Informix's code; dropping one leaves the other; the file opened again keeps
// them apart. Without ANSI mode the name stays unique.
TEST_F(IfxInformixRules, TwoOwnersHoldObjectsOfOneNameInAnAnsiDatabase)
{
    const std::string db = Unique("own3");
    CreateDatabase(m_conn, db, "with log mode ansi");
    // informix's t holds 1, alice's 2 (the latter kept under a SQLite name of its own)
    Run({{"create table t (a int)", 0},
         {"insert into t values (1)", 0},
         {"create table 'alice'.t (a int)", 0},
         {"insert into 'alice'.t values (2)", 0},
         {"create table lg (a int)", 0},
         {"grant dba to alice", 0},
         {"commit work", 0}});
    std::string conns[2] = {m_conn, Unique("c")};
    ASSERT_EQ(0, Connect(conns[1], db, "alice", "alice-pw"));
    const char *owners[2] = {"informix", "alice"};
    // statements as one user, each its own transaction
    auto as = [&](int who, const std::string &sql) {
        EXPECT_EQ(0, sqli_connect_set(0, conns[who].c_str(), 0));
        const int code = Exec(sql);
        Exec("commit work");
        return code;
    };
    auto rows = [&](int who, const std::string &sql) {
        EXPECT_EQ(0, sqli_connect_set(0, conns[who].c_str(), 0));
        std::string out = Rows(Query(sql));
        Exec("commit work");
        return out;
    };
    // %o: an owner, %n: the owner's number
    auto fill = [](std::string text, const std::string &owner, const std::string &number = "") {
        for (size_t at; (at = text.find("%o")) != std::string::npos;) text.replace(at, 2, owner);
        for (size_t at; (at = text.find("%n")) != std::string::npos;) text.replace(at, 2, number);
        return text;
    };
    struct Kind {
        const char *what;
        const char *create;    // the same text for both owners
        int again;             // the code when the owner makes it again
        const char *read;      // what the user's own gives, unqualified ...
        const char *readOf;    // ... and named with the owner %o
        const char *catalogue; // owners of the objects of the name (and of their tables)
        const char *drop;      // of owner %o
        int missing;           // the code for an owner that holds none
    } kinds[] = {
        {"view", "create view v as select a from t", -310, "select a from v", "select a from %o.v",
         "select trim(owner) from systables where tabname = 'v' order by 1", "drop view %o.v", -206},
        {"synonym", "create synonym s for t", -310, "select a from s", "select a from %o.s",
         "select trim(owner) from systables where tabname = 's' order by 1", "drop synonym %o.s", -206},
        {"sequence", "create sequence q increment by 10 start with %n", -310, "select mod(q.nextval, 10) from systables where tabid = 1",
         "select mod(%o.q.nextval, 10) from systables where tabid = 1",
         "select trim(owner) from systables where tabname = 'q' order by 1", "drop sequence %o.q", -206},
        {"procedure", "create procedure p() returning int; return %n; end procedure", -673, "execute procedure p()",
         "execute procedure %o.p()", "select trim(owner) from sysprocedures where procname = 'p' order by 1",
         "drop procedure %o.p", -674},
        {"function", "create function f(x int) returning int; return x * 10 + %n; end function", -673,
         "execute function f(0)", "execute function %o.f(0)",
         "select trim(owner) from sysprocedures where procname = 'f' order by 1", "drop function %o.f", -674},
        {"index", "create index ix on t (a)", -316, nullptr, nullptr,
         "select trim(i.owner) || '/' || trim(t.owner) from sysindexes i, systables t where i.tabid = t.tabid"
         " and i.idxname = 'ix' order by 1",
         "drop index %o.ix", -319},
        {"trigger", "create trigger tr insert on t referencing new as n for each row (insert into 'informix'.lg values (n.a + %n0))", -310,
         nullptr, nullptr,
         "select trim(g.owner) || '/' || trim(t.owner) from systriggers g, systables t where g.tabid = t.tabid"
         " and g.trigname = 'tr' order by 1",
         "drop trigger %o.tr", -206},
    };
    const char *both[] = {"alice;informix;", "alice/alice;informix/informix;"};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        for (int who = 0; who < 2; ++who) {
            const std::string text = fill(k.create, "", std::to_string(who + 1));
            EXPECT_EQ(0, as(who, text)) << owners[who];
            EXPECT_EQ(k.again, as(who, text)) << "again, " << owners[who];
        }
        EXPECT_EQ(both[std::string(k.catalogue).find('/') != std::string::npos], rows(0, k.catalogue));
        if (k.read) {
            for (int who = 0; who < 2; ++who)
                for (int of = 0; of < 2; ++of) {
                    const std::string value = std::to_string(of + 1);
                    EXPECT_EQ(value + ";", rows(who, fill(k.readOf, std::string("'") + owners[of] + "'")))
                        << owners[who] << " reads " << owners[of] << "'s";
                    EXPECT_EQ(value + ";", rows(who, fill(k.readOf, owners[of]))) << "unquoted owner";
                }
            EXPECT_EQ("1;", rows(0, k.read));
            EXPECT_EQ("2;", rows(1, k.read));
        }
        EXPECT_EQ(k.missing, as(0, fill(k.readOf ? k.readOf : k.drop, "'bob'"))) << "bob holds none";
    }
    // a table of the FROM list named with its owner answers to its name as a qualifier
    EXPECT_EQ("2;", rows(0, "select t.a from 'alice'.t"));
    EXPECT_EQ("2;", rows(1, "select v.a from v where v.a > 0"));
    EXPECT_EQ("2;", rows(0, "select 'alice'.v.a from 'alice'.v where alice.v.a = 2"));
    EXPECT_EQ("2;", rows(0, "select x.a from 'alice'.v x"));
    EXPECT_EQ("1;", rows(0, "select count(*) from t where a in (select s.a - 1 from 'alice'.s)"));
    // messages and offsets name the objects as the statement does, not by
    // their SQLite names: alice's kept under one of its own, informix's not
    EXPECT_EQ(0, sqli_connect_set(0, conns[0].c_str(), 0));
    int offsets[2] = {0, 0};
    for (int of = 0; of < 2; ++of) {
        EXPECT_EQ(-201, Exec(fill("select a from '%o'.v where a = = 1", owners[of])));
        offsets[of] = fnsqlca()->sqlerrd[4];
        Exec("commit work");
    }
    EXPECT_LT(0, offsets[0]);
    EXPECT_EQ(offsets[0] - 3, offsets[1]); // 'alice' is three shorter than 'informix'
    for (const char *drop : {"drop view 'alice'.t", "drop synonym 'alice'.v", "drop sequence 'alice'.s"}) {
        EXPECT_EQ(-206, Exec(drop)) << drop;
        const std::string name(drop + std::string(drop).rfind('.') + 1);
        EXPECT_EQ(name, std::string(fnsqlca()->sqlerrm)) << drop;
        Exec("commit work");
    }

    // the index's and the trigger's own statements
    EXPECT_EQ(0, as(0, "alter index 'alice'.ix to cluster"));
    EXPECT_EQ("alice|C;informix|;", rows(0, "select trim(owner), clustered from sysindexes where idxname = 'ix' order by 1"));
    EXPECT_EQ(-319, as(0, "alter index 'bob'.ix to cluster"));
    EXPECT_EQ(0, as(0, "set indexes 'alice'.ix disabled"));
    EXPECT_EQ("alice;", rows(0, "select trim(t.owner) from sysobjstate o, systables t where o.tabid = t.tabid"
                                " and o.objtype = 'I' and o.name = 'ix' and o.state = 'D'"));
    EXPECT_EQ(0, as(0, "set indexes 'alice'.ix enabled"));
    EXPECT_EQ(0, as(1, "alter sequence q increment by 20"));
    EXPECT_EQ("alice|20;informix|10;", rows(0, "select trim(t.owner), s.inc_val from syssequences s, systables t"
                                              " where s.tabid = t.tabid and t.tabname = 'q' order by 1"));
    EXPECT_EQ(0, as(0, "insert into t values (5)"));
    EXPECT_EQ(0, as(1, "insert into t values (6)"));
    EXPECT_EQ(0, as(0, "insert into 'alice'.t values (7)"));
    EXPECT_EQ("15;26;27;", rows(0, "select a from lg order by a"));
    EXPECT_EQ(0, as(0, "delete from t where a > 2"));
    EXPECT_EQ(0, as(0, "delete from 'alice'.t where a > 2"));
    // a routine calls the one its CALL names; rights go to the object named
    EXPECT_EQ(0, as(0, "create procedure cp() returning int, int; define x, y int;"
                       " call \"alice\".p() returning x; call p() returning y; return x, y; end procedure"));
    EXPECT_EQ("2|1;", rows(0, "execute procedure cp()"));
    // and so does an expression
    EXPECT_EQ("2|1|1;", rows(0, "select 'alice'.f(0), informix.f(0), f(0) from systables where tabid = 1"));
    EXPECT_EQ("1|2|2;", rows(1, "select \"informix\".f(0), alice.f(0), f(0) from systables where tabid = 1"));
    EXPECT_EQ("1;", rows(0, "select a from t where 'alice'.f(0) = 2"));
    EXPECT_EQ("error -674", rows(1, "select 'bob'.f(0) from systables where tabid = 1"));
    // a routine named like its owner's table kept under a SQLite name of its own
    EXPECT_EQ(0, as(1, "create procedure t() returning int; return 9; end procedure"));
    EXPECT_EQ("9;", rows(0, "execute procedure 'alice'.t()"));
    EXPECT_EQ(0, as(0, "grant execute on 'alice'.t to bob"));
    EXPECT_EQ(0, as(0, "drop procedure 'alice'.t"));
    for (const char *grant : {"grant select on 'alice'.v to bob", "grant select on 'alice'.q to bob",
                              "grant execute on 'alice'.p to bob"})
        EXPECT_EQ(0, as(0, grant)) << grant;
    EXPECT_EQ("alice|v;alice|q;", rows(0, "select trim(t.owner), t.tabname from systabauth a, systables t"
                                          " where a.tabid = t.tabid and a.grantee = 'bob' order by t.tabid"));
    EXPECT_EQ("alice;", rows(0, "select trim(p.owner) from sysprocauth a, sysprocedures p"
                                " where a.procid = p.procid and a.grantee = 'bob'"));
    EXPECT_EQ(0, as(0, "revoke select on 'alice'.v from bob"));
    EXPECT_EQ("q;", rows(0, "select t.tabname from systabauth a, systables t where a.tabid = t.tabid and a.grantee = 'bob'"));

    // the database opened again keeps them apart
    for (int who = 0; who < 2; ++who) {
        conns[who] = Unique("c");
        ASSERT_EQ(0, who ? Connect(conns[who], db, "alice", "alice-pw") : Connect(conns[who], db));
    }
    EXPECT_EQ("1;", rows(0, "select a from v"));
    EXPECT_EQ("2;", rows(1, "select a from v"));
    EXPECT_EQ("2;", rows(0, "select a from 'alice'.s"));
    EXPECT_EQ("2;", rows(0, "execute procedure 'alice'.p()"));
    EXPECT_EQ("1;", rows(1, "execute procedure 'informix'.p()"));

    // alice's dropped (by alice, named without its owner), informix's stays
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        std::string own = k.drop;
        own.erase(own.find("%o."), 3);
        EXPECT_EQ(0, as(1, own));
        EXPECT_EQ(k.missing, as(0, fill(k.drop, "'alice'"))) << "dropped twice";
        EXPECT_EQ(std::string(k.catalogue).find('/') == std::string::npos ? "informix;" : "informix/informix;",
                  rows(0, k.catalogue));
        if (k.read) {
            EXPECT_EQ("1;", rows(0, k.read));
        }
    }
    EXPECT_EQ(0, as(0, "insert into t values (8)"));
    EXPECT_EQ(0, as(0, "insert into 'alice'.t values (9)"));
    EXPECT_EQ("15;18;26;27;", rows(0, "select a from lg order by a"));
    // a dropped table takes its owner's views and synonyms, not another owner's of their names
    EXPECT_EQ(0, as(1, "create view v as select a from t"));
    EXPECT_EQ(0, as(1, "create synonym s for t"));
    EXPECT_EQ(0, as(0, "drop table 'alice'.t"));
    EXPECT_EQ("informix;", rows(0, "select trim(owner) from systables where tabname in ('v', 's') group by 1"));
    EXPECT_EQ("1;8;", rows(0, "select v.a from v, s where v.a = s.a order by 1"));

    // without ANSI mode a name is unique in the database
    CreateDatabase(m_conn, Unique("own4"), "with log");
    Run({{"create table t (a int)", 0},
         {"create view v as select a from t", 0},
         {"create view 'alice'.v as select a from t", -310},
         {"create synonym s for t", 0},
         {"create synonym 'alice'.s for t", -310},
         {"create sequence q", 0},
         {"create sequence 'alice'.q", -310},
         {"create procedure p() returning int; return 1; end procedure", 0},
         {"create procedure alice.p() returning int; return 2; end procedure", -673},
         {"create trigger tr insert on t (delete from t where a = 0)", 0},
         {"create trigger 'alice'.tr insert on t (delete from t where a = 0)", -310}});
}
