// DDL round trips through the system catalogue: objects created with Informix
// statements, read back from the catalogue tables the engine reads, compared
// with what the statements declared; the Informix codes of failing statements.
#include "ifx_fixture.h"

using namespace ifxtest;

namespace {

// Pieces of a stored text joined as the engine joins them.
std::string Joined(const QueryResult &r, size_t col)
{
    // Rows are joined in the order the query returned them, so a caller must order by the piece
    // number or the text comes out shuffled. `col` indexes each row directly and has to be a
    // column of the query. Trimming is done once, on the finished text, and not piece by piece,
    // which would lose a blank that falls on the border of two pieces. With no rows the result is
    // an empty text.
    std::string out;
    for (const auto &row : r.rows) out += row[col];
    return Trim(out);
}

} // namespace

// Gives each test a connection and a logged database of its own with the table kunde in it. The
// tests work through the fixture's helpers: Exec returns the code of a statement, Query fetches,
// and Rows turns a result into one text with "|" between fields, ";" after each row and <null> for
// NULL. Because kunde is made anew for each test, a test may change or drop it, and its first
// serial number is 1.
class IfxSyscatTest : public IfxFixture {
protected:
    void SetUp() override
    {
        // The order matters: the connection has to be there before a database can be created over
        // it, and CREATE TABLE below names no database, so it relies on the new one being the
        // current database. A failed ASSERT here ends the set-up, and the test body is then not
        // run.
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        m_db = Unique("catdb");
        CreateDatabase(m_conn, m_db, "with log");
        // The column order is part of what the tests expect: id is 1, name 2, plz 3, betrag 4, flt
        // 5, stamp 6 and who 7. These numbers come back as index parts, as colno and in the column
        // rights, so a column added, moved or retyped here changes expected texts in many tests.
        // Only id and name are NOT NULL, and an INSERT that names just these two leaves plz,
        // betrag and flt NULL.
        ASSERT_EQ(0, Exec("create table kunde (id serial not null, name char(20) not null default 'x',"
                          " plz varchar(64,10), betrag decimal(10,2), flt decimal(16),"
                          " stamp datetime year to second default current year to second,"
                          " who char(8) default user, primary key (id))"));
    }

    std::string Tabid(const std::string &name)
    {
        return Rows(Query("select tabid from systables where tabname = '" + name + "'")).substr(0, std::string::npos);
    }

    std::string m_conn, m_db;
};

// Worked through for kunde: id is 6 + 256 = 262 because it is NOT NULL; plz varchar(64,10) gives
// 10*256 + 64 = 2624; betrag decimal(10,2) gives 10*256 + 2 = 2562; flt decimal(16) has no scale
// and gives 16*256 + 255 = 4351; stamp has 14 digits from year (0) to second (10), which gives
// 14*256 + 0 + 10 = 3594.
TEST_F(IfxSyscatTest, ColumnsCarryTheirEncodedTypesAndDefaults)
{
    // coltype with 256 for NOT NULL; collength: VARCHAR min*256+max, DECIMAL p*256+s (255 floating),
    // DATETIME length*256 + start<<4 + end
    EXPECT_EQ("id|262|4;name|256|20;plz|13|2624;betrag|5|2562;flt|5|4351;stamp|10|3594;who|0|8;",
              Rows(Query("select c.colname, c.coltype, c.collength from syscolumns c, systables t"
                         " where t.tabname = 'kunde' and c.tabid = t.tabid order by c.colno")));
    // the outer table's own condition joins: columns without a default stay, with NULLs
    EXPECT_EQ("id|<null>|<null>;name|L|x;plz|<null>|<null>;betrag|<null>|<null>;flt|<null>|<null>;stamp|C|<null>;"
              "who|U|<null>;",
              Rows(Query("select c.colname, d.type, d.default from syscolumns c, systables t, outer sysdefaults d"
                         " where t.tabname = 'kunde' and c.tabid = t.tabid and d.tabid = t.tabid and d.colno = c.colno"
                         " and d.type is not null order by c.colno")));
    // the primary key and the NOT NULL columns as constraints; the key's index named with a leading blank
    auto r = Query("select c.constrtype, i.idxtype, i.part1, substr(c.idxname, 1, 1) from sysconstraints c, systables t,"
                   " outer sysindexes i where t.tabname = 'kunde' and c.tabid = t.tabid and i.idxname = c.idxname"
                   " order by 1");
    // Sorted by type, the two N rows are the NOT NULL constraints of id and name. They have no
    // index, and the outer join keeps them with NULLs where a plain join would drop them. The P
    // row has a unique index over column 1; its last field is the leading blank of the index name,
    // which shows as an empty field.
    EXPECT_EQ("N|<null>|<null>|<null>;N|<null>|<null>|<null>;P|U|1|;", Rows(r));
    // No GRANT was run: creating the table alone gives public these rights. Each right has a fixed
    // place in the text, a dash marks one not held, and a small letter means held without the
    // grant option.
    EXPECT_EQ("su-idx---;", Rows(Query("select a.tabauth from systabauth a, systables t where t.tabname = 'kunde'"
                                      " and a.tabid = t.tabid and a.grantee = 'public'")));
}

// Each kind of object is created, read back from the catalogue and dropped again, and what it
// leaves behind is counted. The steps share one database, so the counts depend on their order: the
// three indexes of kunde, for example, are counted before ix_c is dropped.
TEST_F(IfxSyscatTest, IndexesViewsSynonymsAndSequencesRoundTrip)
{
    ASSERT_EQ(0, Exec("create unique index ix_k on kunde (name desc, plz)"));
    ASSERT_EQ(0, Exec("create cluster index ix_c on kunde (betrag)"));
    // A descending key is stored as the negative column number: name is column 2 and gives -2, plz
    // is column 3 and gives 3. An unused part is 0, as in the second part of ix_c. D marks an
    // index that allows duplicates, U a unique one.
    EXPECT_EQ("ix_c|D|C|4|0;ix_k|U||-2|3;",
              Rows(Query("select idxname, idxtype, clustered, part1, part2 from sysindexes where idxname matches 'ix_*'"
                         " order by 1")));
    // The two indexes created above and the one that belongs to the primary key.
    EXPECT_EQ("3;", Rows(Query("select nindexes from systables where tabname = 'kunde'")));
    ASSERT_EQ(0, Exec("drop index ix_c"));
    EXPECT_EQ("ix_k;", Rows(Query("select idxname from sysindexes where idxname matches 'ix_*'")));

    // The literal makes the statement longer than 64 characters, so its text has to be spread over
    // several rows of sysviews. A shorter view would fit into one row and leave the joining
    // untested.
    const std::string view = "create view v_kunde (n) as select name from kunde where id > 1 and name <> "
                             "'a rather long literal that makes the text longer than one piece of sixty-four'";
    ASSERT_EQ(0, Exec(view));
    EXPECT_EQ("V|1;", Rows(Query("select tabtype, ncols from systables where tabname = 'v_kunde'")));
    // The whole CREATE VIEW statement is expected back character for character, not just its
    // SELECT. Column 0 is the piece number, fetched for the ordering; column 1 holds the text that
    // is joined.
    EXPECT_EQ(view, Joined(Query("select v.seqno, v.viewtext from sysviews v, systables t where t.tabname = 'v_kunde'"
                                 " and v.tabid = t.tabid order by v.seqno"), 1));
    // sysdepend links two tabids: btabid is the table that is used, dtabid the view that uses it.
    // Joining systables twice, as b and as v, turns both into names.
    EXPECT_EQ("kunde|T;", Rows(Query("select b.tabname, d.btype from sysdepend d, systables b, systables v"
                                     " where v.tabname = 'v_kunde' and d.dtabid = v.tabid and b.tabid = d.btabid")));

    ASSERT_EQ(0, Exec("create synonym s_kunde for kunde"));
    ASSERT_EQ(0, Exec("create private synonym p_kunde for 'informix'.kunde"));
    // The synonym is a row of systables with a tabtype of its own, P for private and S for public,
    // while syssyntable leads through btabid to the table behind it. systables is therefore joined
    // twice, once for the synonym and once for its target.
    EXPECT_EQ("p_kunde|P|informix|kunde;s_kunde|S|informix|kunde;",
              Rows(Query("select t.tabname, t.tabtype, st.owner, st.tabname from systables t, systables st, syssyntable s"
                         " where s.tabid = t.tabid and st.tabid = s.btabid order by 1")));
    EXPECT_EQ("0;", Rows(Query("select count(*) from s_kunde")));
    ASSERT_EQ(0, Exec("drop synonym p_kunde"));
    // Dropping p_kunde removed its row, so the one that is left belongs to s_kunde.
    EXPECT_EQ("1;", Rows(Query("select count(*) from syssyntable")));

    ASSERT_EQ(0, Exec("create sequence seq_a increment by 5 start with 10 maxvalue 100 nocycle cache 10"));
    // The fields are tabtype, start, increment, maximum, minimum, cycle and cache. The statement
    // gives no minimum, and 1 is stored for it; NOCYCLE is stored as 0.
    EXPECT_EQ("Q|10|5|100|1|0|10;",
              Rows(Query("select t.tabtype, s.start_val, s.inc_val, s.max_val, s.min_val, s.cycle, s.cache"
                         " from systables t, syssequences s where t.tabname = 'seq_a' and s.tabid = t.tabid")));
    // The condition tabid = 1 picks a single row, so each of these queries draws one number: first
    // the start value 10, then 10 + 5 = 15. CURRVAL repeats the 15 of this session and draws
    // nothing.
    EXPECT_EQ("10;", Rows(Query("select seq_a.nextval from systables where tabid = 1")));
    EXPECT_EQ("15;", Rows(Query("select seq_a.nextval from systables where tabid = 1")));
    EXPECT_EQ("15;", Rows(Query("select seq_a.currval from systables where tabid = 1")));
    ASSERT_EQ(0, Exec("drop sequence seq_a"));
    EXPECT_EQ("0;", Rows(Query("select count(*) from syssequences")));

    // dropping the table takes its catalogue rows along
    ASSERT_EQ(0, Exec("drop view v_kunde"));
    ASSERT_EQ(0, Exec("drop synonym s_kunde"));
    // The tabid has to be read while the table exists, since DROP TABLE removes the systables row
    // it comes from. at() throws when the query returned no row, so a failed lookup cannot run on
    // with a bad index.
    std::string tabid = Trim(Query("select tabid from systables where tabname = 'kunde'").rows.at(0).at(0));
    ASSERT_EQ(0, Exec("drop table kunde"));
    for (const char *t : {"sysindexes", "sysconstraints", "sysdefaults", "systabauth", "syscolumns"})
        EXPECT_EQ("0;", Rows(Query(std::string("select count(*) from ") + t + " where tabid = " + tabid))) << t;
}

// Routine and trigger texts must come back from the catalogue exactly as they were written, and a
// batch must be split at the right place although routine bodies contain semicolons. The texts are
// compared as a whole, so a lost blank or line break inside them makes the test fail.
TEST_F(IfxSyscatTest, RoutineAndTriggerTextsAreStoredVerbatimInPieces)
{
    std::string proc = "create procedure p_upd(a integer, b char(10) default 'x')\n"
                       "  define n integer;\n";
    // Twelve update lines bring the text to 633 characters. That is more than two pieces of 256
    // can hold, so both the cutting and the joining are put to work.
    for (int i = 0; i < 12; ++i) proc += "  update kunde set plz = b where id = a + " + std::to_string(i) + ";\n";
    proc += "end procedure";
    // Guards the premise of the piece count below: a text that fits into a single piece of 256
    // would pass without any cutting.
    ASSERT_GT(proc.size(), 300u);
    ASSERT_EQ(0, Exec(proc)); // one statement although its body holds ";"
    // The parameter types are stored as a list without the parameter names and without the default
    // of b. isproc is t for a procedure; f_one further down shows f for a function.
    EXPECT_EQ("p_upd|2|t|integer,char(10);",
              Rows(Query("select procname, numargs, isproc, paramtypes from sysprocedures where procname = 'p_upd'")));
    auto body = Query("select b.seqno, b.data from sysprocbody b, sysprocedures p where p.procname = 'p_upd'"
                      " and b.procid = p.procid and b.datakey = 'T' order by b.seqno");
    // Rounds the division up: (633 + 255) / 256 = 3 pieces, two full ones and a rest of 121
    // characters. datakey 'T' in the query limits the rows to the routine's text.
    EXPECT_EQ((proc.size() + 255) / 256, body.rows.size());
    EXPECT_EQ(proc, Joined(body, 1));
    // The name is taken by the first CREATE, so the same statement a second time is refused as a
    // duplicate routine.
    EXPECT_EQ(-673, Exec(proc));
    // in a batch the routine ends at END PROCEDURE; the next statement runs on its own
    ASSERT_EQ(0, Exec("create procedure p_b() define x int; let x = 1; end procedure; create table after_proc (a int)"));
    EXPECT_EQ("1;", Rows(Query("select count(*) from systables where tabname = 'after_proc'")));
    // The stored text runs up to and including END PROCEDURE. The semicolon after it separates the
    // statements of the batch and belongs to neither, while those inside the body are kept.
    EXPECT_EQ("create procedure p_b() define x int; let x = 1; end procedure",
              Joined(Query("select b.seqno, b.data from sysprocbody b, sysprocedures p where p.procname = 'p_b'"
                           " and b.procid = p.procid order by b.seqno"), 1));
    ASSERT_EQ(0, Exec("create function f_one() returning integer; return 1; end function"));
    EXPECT_EQ("f;", Rows(Query("select isproc from sysprocedures where procname = 'f_one'")));
    // the closing words inside a comment or a string literal do not end the routine
    const struct {
        const char *name;
        std::string text;
    } inner[] = {
        {"p_c", "create procedure p_c() -- end procedure\n define x int; let x = 1; end procedure"},
        {"p_s", "create procedure p_s() define s char(20); let s = 'end procedure'; let s = 'x'; end procedure"},
        {"f_c", "create function f_c() returning int; { end function } return 1; /* end function */ end function"},
    };
    // Both ways of splitting wrongly are caught here. If the closing words inside the comment or
    // the literal ended the routine, the rest of its body would be run as statements and fail; if
    // the real end were missed, the CREATE TABLE and DROP TABLE behind it would end up in the
    // stored text and the comparison would fail.
    for (const auto &r : inner) {
        // The table is dropped in the same batch, so the next turn can create it again under the
        // same name.
        ASSERT_EQ(0, Exec(r.text + "; create table after_inner (a int); drop table after_inner")) << r.text;
        EXPECT_EQ(r.text, Joined(Query(std::string("select b.seqno, b.data from sysprocbody b, sysprocedures p") +
                                       " where p.procname = '" + r.name + "' and b.procid = p.procid order by b.seqno"),
                                 1));
    }

    ASSERT_EQ(0, Exec("create table protokoll (id integer)"));
    // Header and action are kept apart because the catalogue stores them apart, under datakey D
    // and A. The blank that joins them in the statement is not compared: both stored texts are
    // trimmed first.
    const std::string header = "create trigger t_ins insert on kunde referencing new as neu for each row";
    const std::string action = "(insert into protokoll values (neu.id))";
    ASSERT_EQ(0, Exec(header + " " + action));
    EXPECT_EQ("t_ins|I|neu;", Rows(Query("select r.trigname, r.event, r.new from systriggers r, systables t"
                                         " where t.tabname = 'kunde' and r.tabid = t.tabid")));
    // The constants 0 and 1 in the third column put the definition before the action, and seqno
    // orders the pieces within each. Without them the order of the two halves of the UNION would
    // not be fixed, and rows 0 and 1 below could be swapped.
    auto trig = Query("select TRIM(b.data), b.seqno, 0 sort from systrigbody b, systriggers t where t.trigname = 't_ins'"
                      " and b.trigid = t.trigid and b.datakey = 'D' union select b.data, b.seqno, 1 from systrigbody b,"
                      " systriggers t where t.trigname = 't_ins' and b.trigid = t.trigid and b.datakey = 'A' order by 3, 2");
    // Both texts are short enough for one piece each, so two rows mean one definition and one
    // action. This has to be an ASSERT, because the lines below index both rows.
    ASSERT_EQ(2u, trig.rows.size());
    EXPECT_EQ(header, Trim(trig.rows[0][0]));
    EXPECT_EQ(action, Trim(trig.rows[1][0]));

    ASSERT_EQ(0, Exec("drop trigger t_ins"));
    ASSERT_EQ(0, Exec("drop procedure p_upd"));
    // The first DROP took the routine away, so the same statement now finds none and gives the
    // code for an unknown routine.
    EXPECT_EQ(-674, Exec("drop procedure p_upd"));
    EXPECT_EQ("0;", Rows(Query("select count(*) from sysprocbody b, sysprocedures p where p.procname = 'p_upd'"
                               " and b.procid = p.procid")));
}

// The cases form a chain: each works on the rights the earlier ones left, so their order is part
// of the expected values. For alice on kunde it goes from SU------- through SU-i----- to S--i-----
// and then to no row at all.
TEST_F(IfxSyscatTest, GrantsAndRevokesChangeTheRightsTables)
{
    struct Case {
        const char *sql;
        const char *query;
        const char *rows;
    };
    // A capital letter is a right held with the grant option, a small one a right without it,
    // which is why INSERT, granted later without the option, joins as i. A right on single columns
    // shows as * in the third place, with the details in syscolauth: -u- on column 3, which is
    // plz.
    const Case cases[] = {
        {"grant select, update on kunde to alice with grant option",
         "select tabauth from systabauth where grantee = 'alice'", "SU-------;"},
        {"grant insert on kunde to alice as informix", "select grantor, tabauth from systabauth where grantee = 'alice'",
         "informix|SU-i-----;"},
        {"revoke update on kunde from alice", "select tabauth from systabauth where grantee = 'alice'", "S--i-----;"},
        {"grant update (plz) on kunde to bob", "select a.colauth, a.colno, t.tabauth from syscolauth a, systabauth t"
         " where a.grantee = 'bob' and t.grantee = 'bob'", "-u-|3|--*------;"},
        {"revoke all on kunde from alice", "select count(*) from systabauth where grantee = 'alice'", "0;"},
        {"grant resource to alice", "select usertype from sysusers where username = 'alice'", "R;"},
        {"grant dba to \"bob\"", "select usertype from sysusers where username = 'bob'", "D;"},
        {"revoke resource from alice", "select usertype from sysusers where username = 'alice'", "C;"},
        {"revoke connect from alice", "select count(*) from sysusers where username = 'alice'", "0;"},
        {"grant usage on language spl to alice", "select langauth from syslangauth where grantee = 'alice'", "u;"},
    };
    for (const auto &k : cases) {
        // A failing statement ends the test, as the cases after it would start from the wrong
        // rights. A wrong row text is only reported, and the chain goes on.
        ASSERT_EQ(0, Exec(k.sql)) << k.sql;
        EXPECT_EQ(k.rows, Rows(Query(k.query))) << k.sql;
    }
    ASSERT_EQ(0, Exec("create procedure p0() end procedure"));
    ASSERT_EQ(0, Exec("grant execute on procedure p0 to alice"));
    EXPECT_EQ("e;", Rows(Query("select a.procauth from sysprocauth a, sysprocedures p where p.procname = 'p0'"
                               " and a.procid = p.procid and a.grantee = 'alice'")));
    // An unknown object is refused with the code of its kind: -674 for a routine, -206 for a
    // table.
    EXPECT_EQ(-674, Exec("grant execute on procedure nowhere to alice"));
    EXPECT_EQ(-206, Exec("grant select on nowhere to alice"));
}

// A user keeps the higher of two database levels: a GRANT of a lower one adds
// nothing, REVOKE CONNECT leaves a RESOURCE or DBA user as it is.
TEST_F(IfxSyscatTest, DatabaseLevelsKeepTheHigherOne)
{
    ASSERT_EQ(0, Exec("grant dba to dora"));
    ASSERT_EQ(0, Exec("grant resource to rita"));
    ASSERT_EQ(0, Exec("grant connect to carl"));
    const char *users = "select username, usertype from sysusers where username in ('informix', 'dora', 'rita', 'carl')"
                        " order by username";
    // This text is the reference for the cases below that expect no change, so the ASSERT after it
    // stops the test if the three grants did not give the levels C, D and R. The row of informix
    // was there without a GRANT, as D.
    const std::string before = Rows(Query(users));
    ASSERT_EQ("carl|C;dora|D;informix|D;rita|R;", before);
    struct Case {
        const char *statement;
        const char *users; // sysusers after it, or "" for unchanged
    } cases[] = {
        {"revoke connect from dora", ""},
        {"revoke connect from rita", ""},
        {"grant connect to dora", ""},
        {"grant connect to informix", ""},
        {"grant resource to dora", ""},
        {"grant connect to rita", ""},
        {"revoke resource from dora", ""},
        {"revoke connect from carl", "dora|D;informix|D;rita|R;"},
        {"grant dba to rita", "dora|D;informix|D;rita|D;"},
        {"revoke dba from rita", "dora|D;informix|D;rita|C;"},
    };
    // Carries the expected rows from one case to the next: an empty `users` leaves it as it was,
    // any other text replaces it. After carl is gone, for instance, the next case expects his
    // absence along with rita's new level D. REVOKE DBA then leaves rita at C, not at the R she
    // had before.
    std::string expect = before;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.statement);
        EXPECT_EQ(0, Exec(k.statement));
        if (*k.users) expect = k.users;
        EXPECT_EQ(expect, Rows(Query(users)));
    }
}

// These rows exist in a new database before any statement has made an object of that kind. The
// engine looks them up by name, mode or number, so the values themselves matter, not just that the
// queries run.
TEST_F(IfxSyscatTest, BuiltInRowsOfTypesLanguagesAndAccessMethods)
{
    EXPECT_EQ("lvarchar|1;boolean|5;blob|10;clob|11;",
              Rows(Query("select name, extended_id from sysxtdtypes where mode = 'B' order by extended_id")));
    EXPECT_EQ("btree;rtree;", Rows(Query("select distinct am_name from sysams order by 1")));
    EXPECT_EQ("btree_ops;", Rows(Query("select distinct opclassname from sysopclasses where LOWER(opclassname) matches 'bt*'")));
    EXPECT_EQ("spl;", Rows(Query("select langname from informix.sysroutinelangs where langid = 2")));
    // the catalogue tables themselves are below tabid 100
    EXPECT_EQ("0;", Rows(Query("select count(*) from systables where tabname matches 'sys*' and tabid >= 100")));
}

TEST_F(IfxSyscatTest, FailingStatementsGiveTheInformixCodes)
{
    // These two statements prepare the duplicate cases. A serial value of 0 asks for the next
    // number, so the row gets id 1 and the name 'a'. Then (1, 'b') breaks the primary key with
    // -268, and (9, 'a') breaks ix_n, an index with no constraint behind it, with -239.
    ASSERT_EQ(0, Exec("create unique index ix_n on kunde (name)"));
    ASSERT_EQ(0, Exec("insert into kunde (id, name) values (0, 'a')"));
    struct Case {
        const char *sql;
        int code;
    };
    // The failed DATABASE and DROP DATABASE cases must leave the current database selected, since
    // the INSERT cases after them still need its table kunde.
    const Case cases[] = {
        {"create table kunde (a integer)", -310},
        {"create index ix_n on kunde (plz)", -316},
        {"drop index nowhere", -319},
        {"select * from nowhere", -206},
        {"select nix from kunde", -217},
        {"drop database nowhere", -329},
        {"database nowhere", -329},
        {"insert into kunde (id, name) values (0, null)", -391},
        {"insert into kunde (id, name) values (1, 'b')", -268},  // the primary key
        {"insert into kunde (id, name) values (9, 'a')", -239},  // a unique index without constraint
        {"drop procedure nowhere", -674},
        {"create view kunde as select * from systables", -310},
    };
    for (const auto &k : cases) EXPECT_EQ(k.code, Exec(k.sql)) << k.sql;
    // a syntax error names its place (1-based) in sqlerrd[4]
    EXPECT_EQ(-201, Exec("select id frm kunde"));
    // The sqlca describes the latest statement, so the position has to be read before anything
    // else is executed. Here it is only required to be set; the cases below pin exact positions.
    EXPECT_GT(fnsqlca()->sqlerrd[4], 0);
    EXPECT_EQ(-201, Exec("create sequence s1 increment by x"));
    EXPECT_EQ(33, fnsqlca()->sqlerrd[4]); // the "x"
    // an unfinished statement fails at its end (or at the word that cannot follow)
    struct Unfinished {
        std::string sql;
        int offset;
    };
    // The first six offsets are the length of the text plus 1, just behind its last character:
    // "create view v (a b c d" has 22 characters and gives 23. In the last case the text is
    // complete but its number is too large, so the offset is that of the number itself: 30
    // characters stand before it, which gives 31.
    const Unfinished unfinished[] = {
        {"create view v (a b c d", 23},
        {"create view v (a) as", 21},
        {"alter table kunde add constraint check (id > 0", 47},
        {"alter table kunde add constraint (unique (name)", 48},
        {"alter table kunde add constraint foreign key (id) references kunde (id", 71},
        {"alter table kunde add (x integer", 33},
        {"create sequence s2 start with 99999999999999999999", 31},
    };
    for (const auto &u : unfinished) {
        EXPECT_EQ(-201, Exec(u.sql)) << u.sql;
        EXPECT_EQ(u.offset, fnsqlca()->sqlerrd[4]) << u.sql;
    }
}

// Each statement does something valid before the part that fails, or is refused for a detail near
// its end, and the query then looks for what the valid part would have left behind. A statement
// carried out step by step without being undone on failure would be found out here.
TEST_F(IfxSyscatTest, AFailingStatementChangesNothing)
{
    struct Case {
        const char *sql;
        int code;
        const char *query; // must still count 0 rows
    };
    // In the zd case the second constraint repeats the name of the first, which gives -314; by
    // then the table and the first u_zd may already exist. Its query counts either of them, so a
    // leftover of one kind is enough to make the count differ from 0.
    const Case cases[] = {
        {"create table zz (a int) extent size 99999999999999999999", -201,
         "select count(*) from systables where tabname = 'zz'"},
        {"create table zd (a int, b int, unique (a) constraint u_zd, unique (b) constraint u_zd)", -314,
         "select count(*) from systables t, sysconstraints c where t.tabname = 'zd' or c.constrname = 'u_zd'"},
        {"create table zr (a int references nowhere)", -206, "select count(*) from systables where tabname = 'zr'"},
        {"alter table kunde add (x1 integer), add constraint check (x1 > 0", -201,
         "select count(*) from syscolumns where colname = 'x1'"},
        {"alter table kunde add constraint (unique (name) constraint u_k1, unique (plz) constraint u_k1)", -314,
         "select count(*) from sysconstraints where constrname = 'u_k1'"},
        {"alter table kunde add (x2 integer), modify next size 99999999999", -201,
         "select count(*) from syscolumns where colname = 'x2'"},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(k.code, Exec(k.sql)) << k.sql;
        EXPECT_EQ("0;", Rows(Query(k.query))) << k.sql;
    }
    // the table of the first case can be made afterwards, and the column of the last ones added
    EXPECT_EQ(0, Exec("create table zz (a int) extent size 64"));
    EXPECT_EQ(0, Exec("alter table kunde add (x1 integer)"));
    // Also shows that nothing of the failed ALTER is in the way: the column x1 can be added under
    // the same name and takes a value. The id 0 draws the next serial number.
    EXPECT_EQ(0, Exec("insert into kunde (id, name, x1) values (0, 'n', 1)"));
}

// Each statement is run twice in a row and must succeed both times. For a CREATE the first run
// makes the object and the second finds it; for a DROP the first removes it and the second finds
// nothing. nowhere_db is absent both times.
TEST_F(IfxSyscatTest, IfExistsAndIfNotExistsTakeTheObjectAsItIs)
{
    // The order follows the dependencies: the table comes before the index, view and synonym that
    // use it, and the drops run backwards so that the table goes last.
    const char *twice[] = {
        "create table if not exists ie_t (a integer, b char(4))",
        "create unique index if not exists ie_i on ie_t (a)",
        "create view if not exists ie_v as select a from ie_t",
        "create sequence if not exists ie_s",
        "create synonym if not exists ie_syn for ie_t",
        "create procedure if not exists ie_p() end procedure",
        "drop procedure if exists ie_p",
        "drop synonym if exists ie_syn",
        "drop sequence if exists ie_s",
        "drop view if exists ie_v",
        "drop index if exists ie_i",
        "drop table if exists ie_t",
        "drop database if exists nowhere_db",
    };
    for (const char *sql : twice) {
        EXPECT_EQ(0, Exec(sql)) << sql;
        EXPECT_EQ(0, Exec(sql)) << sql << " (again)";
    }
    // Everything the list created has been dropped again by its second half, so no name that
    // starts with ie_ is left.
    EXPECT_EQ("0;", Rows(Query("select count(*) from systables where tabname matches 'ie_*'")));
    // only the named object's own absence or presence is forgiven
    EXPECT_EQ(-206, Exec("create view if not exists ie_w as select * from nowhere"));
    EXPECT_EQ(-206, Exec("create index if not exists ie_j on nowhere (a)"));
    // Without the extra words an existing table is still an error.
    EXPECT_EQ(-310, Exec("create table kunde (a integer)"));
    // a table named like the words stays a table
    ASSERT_EQ(0, Exec("create table if (exists integer)"));
    EXPECT_EQ(0, Exec("drop table if"));
}

// The cases change the same two tables one after the other, so each expected text builds on all
// the changes before it. Afterwards the rows are read to see that the data moved along with the
// catalogue.
TEST_F(IfxSyscatTest, AlterTableChangesColumnsConstraintsAndStorage)
{
    // A row has to be there before the columns are added, otherwise the check that existing rows
    // take the new defaults would have nothing to look at. It gets id 1, which the foreign key of
    // lager refers to further down.
    ASSERT_EQ(0, Exec("insert into kunde (id, name) values (0, 'a')"));
    ASSERT_EQ(0, Exec("create table lager (nr integer, ort char(10)) extent size 32 next size 64 lock mode row"));
    EXPECT_EQ("32|64|R;", Rows(Query("select fextsize, nextsize, locklevel from systables where tabname = 'lager'")));
    struct Case {
        const char *sql;
        const char *query;
        const char *rows;
    };
    // The column numbers trace like this: land goes in before plz and takes 3, plz moves to 4, and
    // ort is appended behind the eight columns as 9. Dropping flt, by then number 6, moves ort to
    // 8. The UPDATE ahead of MODIFY is needed because plz is NULL in the existing row, and NOT
    // NULL would be refused.
    const Case cases[] = {
        {"alter table kunde add (ort varchar(30) default 'Bonn', land char(2) not null default 'DE' before plz)",
         "select c.colname, c.colno, c.coltype, c.collength from syscolumns c, systables t where t.tabname = 'kunde'"
         " and c.tabid = t.tabid and c.colname in ('ort', 'land', 'plz') order by c.colno",
         "land|3|256|2;plz|4|13|2624;ort|9|13|30;"},
        {"update kunde set plz = '53111'; alter table kunde modify (plz char(12) not null)",
         "select c.coltype, c.collength from syscolumns c, systables t where t.tabname = 'kunde' and c.tabid = t.tabid"
         " and c.colname = 'plz'", "256|12;"},
        {"alter table kunde drop (flt)",
         "select c.colno from syscolumns c, systables t where t.tabname = 'kunde' and c.tabid = t.tabid"
         " and c.colname = 'ort'", "8;"},
        {"alter table lager add constraint unique (nr) constraint u_lager_nr",
         "select c.constrtype, i.idxtype, i.part1 from sysconstraints c, sysindexes i where c.constrname = 'u_lager_nr'"
         " and i.idxname = c.idxname", "U|U|1;"},
        {"alter table lager add constraint (check (nr > 0) constraint c_nr, foreign key (nr) references kunde"
         " on delete cascade constraint r_nr)",
         "select c.constrname, c.constrtype from sysconstraints c, systables t where t.tabname = 'lager'"
         " and c.tabid = t.tabid order by 1", "c_nr|C;r_nr|R;u_lager_nr|U;"},
        {"alter table lager drop constraint (u_lager_nr, c_nr)",
         "select count(*) from sysindexes i, systables t where t.tabname = 'lager' and i.tabid = t.tabid", "1;"}, // r_nr's
        {"alter table lager lock mode (page), modify next size 128",
         "select nextsize, locklevel from systables where tabname = 'lager'", "128|P;"},
        {"rename column lager.ort to standort",
         "select c.colname from syscolumns c, systables t where t.tabname = 'lager' and c.tabid = t.tabid"
         " and c.colno = 2", "standort;"},
        {"alter index ix_none to cluster", nullptr, nullptr},
    };
    for (const auto &k : cases) {
        // A case without a query stands for a statement that has to fail because its index does
        // not exist. The `continue` also keeps the null pointer from reaching Query.
        if (!k.query) {
            EXPECT_EQ(-319, Exec(k.sql)) << k.sql;
            continue;
        }
        ASSERT_EQ(0, Exec(k.sql)) << k.sql;
        EXPECT_EQ(k.rows, Rows(Query(k.query))) << k.sql;
    }
    // the data follows: the new columns take their defaults, the renamed column reads under its new name
    EXPECT_EQ("a|Bonn|DE;", Rows(Query("select name, ort, land from kunde")));
    const auto all = Query("select * from kunde");
    // SELECT * must show the order of the catalogue: land in front of plz, flt gone, ort last.
    EXPECT_EQ((std::vector<std::string>{"id", "name", "land", "plz", "betrag", "stamp", "who", "ort"}), all.names);
    // The value 1 for nr satisfies the foreign key r_nr, as it is the id of the row put into kunde
    // at the start. With another number the insert would be refused.
    ASSERT_EQ(0, Exec("insert into lager values (1, 'Halle 1')"));
    EXPECT_EQ("Halle 1;", Rows(Query("select standort from lager")));
    EXPECT_EQ("r_nr|R|C;", Rows(Query("select c.constrname, c.constrtype, r.delrule from sysconstraints c, sysreferences r"
                                      " where r.constrid = c.constrid")));
    EXPECT_EQ(-217, Exec("alter table kunde drop (nowhere)"));
    EXPECT_EQ(-206, Exec("alter table nowhere add (a integer)"));
    EXPECT_EQ(-201, Exec("alter table kunde frobnicate"));
}

// A dropped column takes its checks (one over several columns too) and its NOT
// NULL constraint out of the catalogue; the columns behind it keep their
// constraints and indexes under their new numbers.
TEST_F(IfxSyscatTest, ADroppedColumnTakesItsChecksAndTheOthersKeepTheirParts)
{
    // The columns start as a 1, b 2, c 3 and d 4. The two checks differ on purpose in reach: one
    // belongs to a alone, the other spans b and c and so has to go as soon as either of them is
    // dropped.
    ASSERT_EQ(0, Exec("create table dc (a int not null check (a > 0), b int, c int, d int, check (b < c), unique (d))"));
    ASSERT_EQ(0, Exec("create index ix_dc on dc (c, d)"));
    ASSERT_EQ(0, Exec("insert into dc values (1, 2, 3, 4)"));
    // The outer join keeps a constraint for which syscoldepend has no row and shows its column as
    // NULL, as the check over b and c appears in the first case.
    const char *constraints = "select s.constrtype, d.colno from sysconstraints s, systables t, outer syscoldepend d"
                              " where t.tabname = 'dc' and s.tabid = t.tabid and d.constrid = s.constrid order by 1, 2";
    const char *checks = "select k.checktext from syschecks k, sysconstraints s, systables t where t.tabname = 'dc'"
                         " and s.tabid = t.tabid and k.constrid = s.constrid and k.type = 'T' order by 1";
    // The same keys are read in both of their forms, as part numbers from sysindexes and as the
    // key text of sysindices, because both have to be renumbered when a column in front of them
    // goes.
    const char *index = "select i.part1, i.part2, x.indexkeys from sysindexes i, sysindices x"
                        " where i.idxname = 'ix_dc' and x.idxname = i.idxname";
    struct Case {
        const char *sql;
        const char *constraints, *checks, *index, *rows;
    } cases[] = {
        {"alter table dc drop (a)", "C|<null>;U|3;", "(b < c);", "2|3|2 [1], 3 [1];", "2|3|4;"},
        {"alter table dc drop (b)", "U|2;", "", "1|2|1 [1], 2 [1];", "3|4;"},
    };
    // Dropping a moves c and d to 2 and 3, so the unique constraint reads 3 and the index 2|3;
    // dropping b moves them to 1 and 2. The row (1, 2, 3, 4) shrinks in step to 2|3|4 and then to
    // 3|4.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sql);
        ASSERT_EQ(0, Exec(k.sql));
        EXPECT_EQ(k.constraints, Rows(Query(constraints)));
        EXPECT_EQ(k.checks, Rows(Query(checks)));
        EXPECT_EQ(k.index, Rows(Query(index)));
        EXPECT_EQ(k.rows, Rows(Query("select * from dc")));
    }
    // Behaviour is checked as well as the catalogue: d is now the second column, already holds 4
    // and must still be unique. A unique key left on the old column number would let this row in;
    // (5, 5) has a new d and fits.
    EXPECT_EQ(-268, Exec("insert into dc values (5, 4)"));
    EXPECT_EQ(0, Exec("insert into dc values (5, 5)"));
}

// A column an index, a view or a trigger uses is not dropped: the refusal names
// the dependant (not a syntax error), and the column and the dependant stay. A
// column none uses is dropped from a table with a trigger.
TEST_F(IfxSyscatTest, ADroppedColumnThatADependantUsesIsRefusedNamingIt)
{
    ASSERT_EQ(0, Exec("create table du (a int, b int, c int, d int, e int)"));
    ASSERT_EQ(0, Exec("create table du_log (x int)"));
    // `make` creates the dependant, `drop` tries to remove the column it uses, and `named` is the
    // piece of the error text that must name it. Each case uses another column, since the
    // dependants of earlier cases stay in place.
    const struct {
        const char *make, *drop, *named;
    } cases[] = {
        {"create index ix_du on du (b)", "alter table du drop (b)", "index (ix_du)"},
        {"create view v_du as select a, c from du", "alter table du drop (c)", "view (v_du)"},
        {"create trigger t_du insert on du referencing new as n for each row (insert into du_log values (n.d))",
         "alter table du drop (d)", "trigger (t_du)"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.drop);
        ASSERT_EQ(0, Exec(k.make));
        EXPECT_EQ(-746, Exec(k.drop));
        // The message has to be looked at before the next Query, because the sqlca is filled anew
        // by each statement.
        EXPECT_NE(std::string(fnsqlca()->sqlerrm).find(k.named), std::string::npos) << fnsqlca()->sqlerrm;
        EXPECT_EQ("a;b;c;d;e;", Rows(Query("select c.colname from syscolumns c, systables t where t.tabname = 'du' "
                                           "and c.tabid = t.tabid order by c.colno")));
    }
    // A column nothing uses goes, also beside a trigger, which still fires over
    // the columns that stay.
    ASSERT_EQ(0, Exec("alter table du drop (e)")) << fnsqlca()->sqlerrm;
    // With e gone the table takes four values. The trigger writes n.d, so the 4 read from du_log
    // shows that it still picks the right column after the table was changed.
    ASSERT_EQ(0, Exec("insert into du values (1, 2, 3, 4)"));
    EXPECT_EQ("4;", Rows(Query("select x from du_log")));
}

// Words such as order, cycle and default are keywords of SQL and also column names of the
// catalogue, so they have to be accepted as columns in a select list and a condition. The second
// half renames databases and follows which one is current.
TEST_F(IfxSyscatTest, KeywordColumnsRoutineParametersAndDatabaseRenames)
{
    ASSERT_EQ(0, Exec("create sequence s_k"));
    EXPECT_EQ("1|0;", Rows(Query("select order, cycle from syssequences")));
    // The value found is the default 'x' of the column name in kunde.
    EXPECT_EQ("x;", Rows(Query("select default from sysdefaults where default = 'x'")));
    ASSERT_EQ(0, Exec("create procedure p2(a integer, b lvarchar) end procedure"));
    EXPECT_EQ("integer,lvarchar;", Rows(Query("select rtn_param_out(paramtypes) params from sysprocedures"
                                              " where procname = 'p2'")));

    const std::string other = Unique("otherdb");
    const std::string renamed = Unique("renameddb");
    // CREATE DATABASE makes the new database the current one. The table t therefore lands in it,
    // and the first RENAME meets a database that is in use.
    ASSERT_EQ(0, Exec("create database " + other));
    ASSERT_EQ(0, Exec("create table t (a integer)"));
    ASSERT_EQ(0, Exec("insert into t values (42)"));
    EXPECT_EQ(-425, Exec("rename database " + other + " to " + renamed)); // current here
    // Leaving the database comes first, otherwise the next two renames would fail for the same
    // reason as the one above and not show their own results: -330 for a name already taken, then
    // success.
    ASSERT_EQ(0, Exec("database " + m_db));
    EXPECT_EQ(-330, Exec("rename database " + other + " to " + m_db));
    ASSERT_EQ(0, Exec("rename database " + other + " to " + renamed));
    EXPECT_EQ(-329, Exec("database " + other));
    // The old name no longer opens anything, and the row written before the rename is found under
    // the new one, so the data went along with the name.
    ASSERT_EQ(0, Exec("database " + renamed));
    EXPECT_EQ("42;", Rows(Query("select a from t")));
    EXPECT_EQ(-329, Exec("rename database nowhere to elsewhere"));
}

// Runs one large catalogue query of the kind an engine sends to list the indexes of a table, with
// nested outer joins. An index without a constraint must stay in the result with NULLs, as ix_np
// does, so that both indexes of kunde are returned.
TEST_F(IfxSyscatTest, TheEngineIndexQueryReadsKeysAccessMethodsAndStates)
{
    ASSERT_EQ(0, Exec("create index ix_np on kunde (name, plz desc)"));
    std::string tabid = Trim(Query("select tabid from systables where tabname = 'kunde'").rows.at(0).at(0));
    std::string sql = "select i.idxname,i.owner,i.tabid,i.idxtype,i.clustered,";
    // Adds the columns part1 to part16. The function counts the keys from 0 and the alias from 1.
    // Five columns stand before them, so they take the places 5 to 20 of a result row, and all the
    // indexes used below depend on this count.
    for (int n = 0; n < 16; ++n) sql += "ikeyextractcolno(i.indexkeys," + std::to_string(n) + ") part" + std::to_string(n + 1) + ",";
    sql += "i.levels,i.leaves,i.nunique,i.clust,c.constrtype,c.constrname,f.dbspace,f.partn,i.nrows,i.amid,i.amparam,"
           "i.collation,i.pagesize,i.indexkeys,a.am_name,a.am_owner am_owner,a.am_type,a.am_sptype,am_defopclass,"
           "o.opclassname,o.owner op_owner,o.opclassid,o.ops,o.support,os.state "
           "from sysindices i,systables t,outer sysconstraints c, outer sysfragments f,"
           "outer (sysams a,outer sysopclasses o), outer sysobjstate os "
           "where t.tabid=" + tabid + " and i.tabid=t.tabid and c.tabid=t.tabid "
           "and c.constrtype='P' and c.idxname=i.idxname and f.tabid=i.tabid "
           "and f.fragtype=\"I\" and f.indexname=i.idxname "
           "and a.am_id=i.amid and o.amid=a.am_id "
           "and os.tabid=t.tabid and os.name=i.idxname and os.owner=i.owner and os.objtype='I' "
           "order by i.tabid,i.idxname";
    // Places in a row, counted from 0: 0 the index name, 5 to 20 the key parts, 25 the constraint
    // type, 35 the access method, 40 the operator class and 45 the state. A column added to the
    // list above shifts all those behind it.
    auto r = Query(sql);
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(2u, r.rows.size()); // the primary key's index first: its name starts with a blank
    EXPECT_EQ(' ', r.rows[0][0][0]);
    EXPECT_EQ("P", Trim(r.rows[0][25]));
    // ix_np is over name and plz desc, columns 2 and 3 of kunde, so its parts are 2 and -3. The
    // third part, beyond the last key, is 0.
    const auto &row = r.rows[1];
    EXPECT_EQ("ix_np", Trim(row[0]));
    EXPECT_EQ("2", row[5]);
    EXPECT_EQ("-3", row[6]);
    EXPECT_EQ("0", row[7]);
    EXPECT_EQ("btree", Trim(row[35]));
    EXPECT_EQ("btree_ops", Trim(row[40]));
    EXPECT_EQ("E", Trim(row[45]));
}

TEST_F(IfxSyscatTest, ConstraintsOfCreateTableKeepTheirNamesAndRules)
{
    // The foreign key names no column of kunde and so refers to its primary key. The constraint
    // names follow their constraints here, the Informix way of writing them.
    ASSERT_EQ(0, Exec("create table bestellung (nr serial, kunde integer references kunde on delete cascade"
                      " constraint r_best_kunde, menge integer check (menge > 0) constraint c_menge,"
                      " primary key (nr) constraint p_best)"));
    EXPECT_EQ("c_menge|C|E;p_best|P|E;r_best_kunde|R|E;",
              Rows(Query("Select c.constrname, c.constrtype, o.state from sysconstraints c,sysobjstate o,"
                         " systables t where t.tabname = 'bestellung' and c.tabid=t.tabid and o.objtype='C'"
                         " and o.name=c.constrname and o.tabid=c.tabid order by 1")));
    EXPECT_EQ("(menge > 0);", Rows(Query("select k.checktext from syschecks k, sysconstraints c"
                                         " where c.constrname = 'c_menge' and k.constrid = c.constrid order by k.seqno")));
    // One row proves several links at once: the reference leads to kunde through ptabid, the
    // delete rule is C for cascade, and the foreign key has an index over column 2 of bestellung,
    // its column kunde.
    EXPECT_EQ("kunde|C|2;", Rows(Query("select t.tabname, r.delrule, i.part1 from systables t, sysreferences r,"
                                       " sysconstraints c, sysindexes i where c.constrname = 'r_best_kunde'"
                                       " and r.constrid = c.constrid and t.tabid = r.ptabid and i.idxname = c.idxname")));
    // The 0 in menge breaks the check menge > 0. The NULL in kunde does not break the foreign key,
    // so the code must be that of the check.
    EXPECT_EQ(-530, Exec("insert into bestellung (nr, kunde, menge) values (0, null, 0)"));
    // The trigger is made so that systriggers and systrigbody hold rows before the table is
    // dropped. The counts that follow cover the whole catalogue tables: kunde has no check,
    // reference or trigger, so a row that is left can only come from bestellung.
    ASSERT_EQ(0, Exec("create trigger t_best insert on bestellung (delete from kunde where id = 0)"));
    ASSERT_EQ(0, Exec("drop table bestellung"));
    for (const char *t : {"systriggers", "systrigbody", "syschecks", "sysreferences"})
        EXPECT_EQ("0;", Rows(Query(std::string("select count(*) from ") + t))) << t;

    // names qualified by their owner, as schema exports write them, in CREATE and ALTER
    ASSERT_EQ(0, Exec("create table artikel (nr integer, ean char(13), primary key (nr) constraint \"informix\".p_art,"
                      " unique (ean) constraint \"informix\".u_ean)"));
    // One foreign key names its target column and the other does not. The first has to find the
    // unique constraint over ean, the second falls back on the primary key; the last query of this
    // test tells them apart as u_ean and p_art.
    ASSERT_EQ(0, Exec("create table posten (ean char(13) references artikel (ean) constraint informix.r_pos_ean,"
                      " nr integer, constraint 'informix'.r_pos_nr foreign key (nr) references artikel)"));
    ASSERT_EQ(0, Exec("alter table posten add constraint check (nr > 0) constraint \"informix\".c_pos_nr"));
    EXPECT_EQ("c_pos_nr|C;p_art|P;r_pos_ean|R;r_pos_nr|R;u_ean|U;",
              Rows(Query("select c.constrname, c.constrtype from sysconstraints c, systables t where"
                         " t.tabname in ('artikel', 'posten') and c.tabid = t.tabid and c.constrtype <> 'N' order by 1")));
    // One index for the primary key and one for the unique constraint.
    EXPECT_EQ("2;", Rows(Query("select count(*) from sysindexes i, systables t where t.tabname = 'artikel'"
                               " and i.tabid = t.tabid")));
    // a foreign key names the constraint over the columns it refers to
    EXPECT_EQ("r_pos_ean|u_ean;r_pos_nr|p_art;",
              Rows(Query("select c.constrname, p.constrname from sysconstraints c, sysreferences r, sysconstraints p"
                         " where r.constrid = c.constrid and p.constrid = r.primary and c.constrname matches 'r_pos*'"
                         " order by 1")));
}

TEST_F(IfxSyscatTest, TableChangesTakeWhatDependsOnTheTableAlongAsAServerDoes)
{
    // Sets up a table that is used from many sides: an index, two foreign keys of other tables, a
    // view over it and a view over that view. All of them have to survive the added column, and
    // the later DROP TABLE has to deal with each of them.
    ASSERT_EQ(0, Exec("create table ort (nr integer, name char(10), primary key (nr) constraint p_ort);"
                      "create index ix_ort_name on ort (name);"
                      "create table filiale (id integer, ort integer references ort on delete cascade constraint r_fil_ort);"
                      "create table lieferung (id integer, ort integer, foreign key (ort) references ort constraint r_lief);"
                      "create view v_ort as select nr, name from ort;"
                      "create view v_v_ort as select nr from v_ort;"
                      "insert into ort values (1, 'Bonn'); insert into ort values (2, 'Halle');"
                      "insert into filiale values (10, 1); insert into lieferung values (20, 2)"));
    // a column before another: in place in the rows and the catalogue, the keys, index and children intact
    ASSERT_EQ(0, Exec("alter table ort add (plz char(5) default '53111' before name)"));
    auto r = Query("select * from ort order by nr");
    EXPECT_EQ((std::vector<std::string>{"nr", "plz", "name"}), r.names);
    EXPECT_EQ("1|53111|Bonn;2|53111|Halle;", Rows(r));
    EXPECT_EQ("nr|1;plz|2;name|3;", Rows(Query("select c.colname, c.colno from syscolumns c, systables t"
                                               " where t.tabname = 'ort' and c.tabid = t.tabid order by c.colno")));
    // name was column 2 and is now 3, so the key of the index has to be renumbered in both
    // catalogue forms. An unchanged 2 would make the index point at plz.
    EXPECT_EQ("3|3 [1];", Rows(Query("select x.part1, i.indexkeys from sysindexes x, sysindices i"
                                     " where x.idxname = 'ix_ort_name' and i.idxname = x.idxname")));
    EXPECT_EQ("53111|Bonn;", Rows(Query("select plz, name from ort where name = 'Bonn'")));
    EXPECT_EQ("1;", Rows(Query("select count(*) from filiale")));
    // The next two statements show that the keys still work after the column was added: id 1 is
    // taken in ort, and 99 has no row there for filiale to refer to.
    EXPECT_EQ(-268, Exec("insert into ort (nr, name) values (1, 'Bonn')"));
    EXPECT_NE(0, Exec("insert into filiale values (11, 99)"));
    // The view was made over nr and name, so the new column between them does not appear in it.
    EXPECT_EQ("1|Bonn;", Rows(Query("select * from v_ort where nr = 1")));

    // DROP TABLE takes the views over it, their synonyms and the table's, and the other tables'
    // foreign keys to it; their rows stay
    ASSERT_EQ(0, Exec("create synonym s_ort for ort; create synonym s_v_ort for v_ort"));
    ASSERT_EQ(0, Exec("drop table ort"));
    EXPECT_EQ("0;", Rows(Query("select count(*) from systables where tabname in ('ort', 'v_ort', 'v_v_ort', 's_ort',"
                               " 's_v_ort')")));
    EXPECT_EQ("0;", Rows(Query("select count(*) from syssyntable")));
    EXPECT_EQ(-206, Exec("select * from s_ort"));
    // v_v_ort was built on v_ort and not on the table itself, so the DROP has to follow the views
    // over views down to the last one.
    EXPECT_EQ(-206, Exec("select * from v_v_ort"));
    EXPECT_EQ("0;0;", Rows(Query("select count(*) from sysconstraints where constrname in ('r_fil_ort', 'r_lief')"
                                 " union all select count(*) from sysreferences")));
    EXPECT_EQ("10|1;20|2;", Rows(Query("select id, ort from filiale union all select id, ort from lieferung order by 1")));
    // No row of ort has the number 99, and the table itself is gone. That these inserts pass shows
    // that the foreign keys of both tables were really removed and not just their catalogue rows.
    EXPECT_EQ(0, Exec("insert into filiale values (11, 99); insert into lieferung values (21, 99)"));
    EXPECT_EQ(0, Exec("create table ort (nr integer)")); // the name is free again
    // The synonym's name has been freed along with the table's.
    EXPECT_EQ(0, Exec("create synonym s_ort for ort"));
}

// Follows one foreign key through its life: refused while a row breaks it, accepted once that row
// is gone, enforced from both sides, and without effect after it is dropped.
TEST_F(IfxSyscatTest, AForeignKeyAddedToATableIsEnforcedUntilItIsDropped)
{
    // The second row of pos refers to 5, which kopf does not have. It is the row that makes the
    // first ALTER fail.
    ASSERT_EQ(0, Exec("create table kopf (nr integer, primary key (nr) constraint p_kopf);"
                      "create table pos (id integer, kopf integer);"
                      "insert into kopf values (1); insert into pos values (1, 1); insert into pos values (2, 5)"));
    // rows that break the key refuse it, and nothing of it stays
    EXPECT_EQ(-525, Exec("alter table pos add constraint foreign key (kopf) references kopf constraint r_pos"));
    EXPECT_EQ("0;", Rows(Query("select count(*) from sysconstraints where constrname = 'r_pos'")));
    ASSERT_EQ(0, Exec("delete from pos where id = 2"));
    // The same constraint name as in the refused statement; if that one had left something behind,
    // the name would be taken.
    ASSERT_EQ(0, Exec("alter table pos add constraint foreign key (kopf) references kopf constraint r_pos"));
    EXPECT_EQ(-691, Exec("insert into pos values (3, 9)"));
    // The other direction: the row of kopf is still referred to by pos and may not be deleted. The
    // key has no cascade, so the row of pos stays as well, which the next line reads.
    EXPECT_NE(0, Exec("delete from kopf"));
    EXPECT_EQ("1|1;", Rows(Query("select id, kopf from pos")));
    ASSERT_EQ(0, Exec("alter table pos drop constraint r_pos"));
    EXPECT_EQ(0, Exec("insert into pos values (3, 9)"));
}

TEST_F(IfxSyscatTest, ConstraintsSwitchedByNameAreEnforcedOnlyWhileOn)
{
    // One constraint of each kind is made: primary key, check, foreign key and unique, the last
    // one added by ALTER TABLE. The rows satisfy all of them, so each can be broken on its own
    // later.
    ASSERT_EQ(0, Exec("create table kat (nr integer, name char(10), primary key (nr) constraint p_kat,"
                      " check (nr < 100) constraint c_kat);"
                      "create table art (id integer, kat integer references kat constraint r_art_kat);"
                      "create table tag (id integer, name char(10));"
                      "alter table tag add constraint unique (name) constraint u_tag;"
                      "insert into kat values (1, 'a'); insert into art values (10, 1); insert into tag values (1, 'x')"));
    auto state = [](const std::string &name) {
        return Rows(Query("select state from sysobjstate where objtype = 'C' and name = '" + name + "'"));
    };
    // FILTERING without a violations table enforces as ENABLED does
    struct Case {
        // `breaking` inserts a row that violates the named constraint, `mend` deletes exactly that
        // row again, and `on` is the mode used to switch it back on.
        const char *name, *breaking, *mend, *on;
    };
    const Case cases[] = {
        {"p_kat", "insert into kat values (1, 'b')", "delete from kat where name = 'b'", "enabled"},
        {"c_kat", "insert into kat values (200, 'c')", "delete from kat where nr = 200", "enabled"},
        {"r_art_kat", "insert into art values (11, 99)", "delete from art where id = 11", "filtering"},
        {"u_tag", "insert into tag values (2, 'x')", "delete from tag where id = 2", "enabled"},
    };
    // For each constraint: the row is refused, accepted while the constraint is off, stands in the
    // way of switching on, and is refused again once it has been deleted and the constraint is on.
    // The row has to be removed within the turn, or later cases and the final look at kat would
    // find it.
    for (const auto &c : cases) {
        const std::string name = c.name;
        EXPECT_NE(0, Exec(c.breaking)) << name;
        ASSERT_EQ(0, Exec("set constraints " + name + " disabled")) << name;
        EXPECT_EQ("D;", state(name));
        ASSERT_EQ(0, Exec(c.breaking)) << name;
        // switching on fails while rows break it, and leaves it off
        EXPECT_EQ(-971, Exec("set constraints " + name + " " + c.on)) << name;
        EXPECT_EQ("D;", state(name));
        ASSERT_EQ(0, Exec(c.mend)) << name;
        ASSERT_EQ(0, Exec("set constraints " + name + " " + c.on)) << name;
        EXPECT_EQ(std::string(c.on) == "filtering" ? "F;" : "E;", state(name));
        EXPECT_NE(0, Exec(c.breaking)) << name;
        if (name == "p_kat") {
            // the foreign key that refers to the primary key went off along with it
            EXPECT_EQ("D;", state("r_art_kat"));
            // Has to happen before the case of r_art_kat comes up, which starts by expecting its
            // row to be refused. Left off, the foreign key would let that row in.
            ASSERT_EQ(0, Exec("set constraints r_art_kat enabled"));
        }
    }
    EXPECT_EQ(-623, Exec("set constraints no_such_constraint disabled"));
    // Of all the rows tried on kat only the first one is left, so the refused inserts stored
    // nothing and each mend hit its row.
    EXPECT_EQ("1|a;", Rows(Query("select * from kat")));
    // one switched off by name comes back with the whole table's
    ASSERT_EQ(0, Exec("set constraints c_kat disabled"));
    ASSERT_EQ(0, Exec("set constraints for kat disabled"));
    ASSERT_EQ(0, Exec("set constraints for kat enabled"));
    EXPECT_EQ("E;", state("c_kat"));
    EXPECT_NE(0, Exec("insert into kat values (300, 'd')"));
}

TEST_F(IfxSyscatTest, ObjectModesSwitchConstraintsIndexesAndTriggersAsAServerDoes)
{
    // The one insert into ld fires the trigger once, so ld_log starts with a single row. The
    // counts further down build on that.
    ASSERT_EQ(0, Exec("create table ld (id integer, name char(10), primary key (id) constraint p_ld);"
                      "create unique index ux_ld on ld (name);"
                      "create table ld_log (id integer);"
                      "create table ld_child (ref integer references ld constraint r_ld_child);"
                      "create trigger tr_ld insert on ld referencing new as n for each row"
                      " (insert into ld_log values (n.id));"
                      "insert into ld values (1, 'a'); insert into ld_child values (1)"));
    ASSERT_EQ(0, Exec("set constraints, indexes, triggers for ld disabled"));
    // r_ld_child belongs to another table, but it refers to the primary key of ld and goes off
    // together with it.
    EXPECT_EQ("D|p_ld;D|r_ld_child;D|tr_ld;D|ux_ld;",
              Rows(Query("select state, name from sysobjstate where name in ('p_ld', 'r_ld_child', 'tr_ld', 'ux_ld')"
                         " order by name")));
    // nothing is enforced or fired while off
    ASSERT_EQ(0, Exec("insert into ld values (1, 'a'); insert into ld_child values (7)"));
    EXPECT_EQ("1;", Rows(Query("select count(*) from ld_log")));
    // switching on fails while rows break the key, and changes nothing
    EXPECT_EQ(-971, Exec("set constraints, indexes, triggers for ld enabled"));
    EXPECT_EQ("D;", Rows(Query("select state from sysobjstate where name = 'p_ld'")));
    // The two rows of ld are equal in every column, so no condition on a column could tell them
    // apart. The highest rowid picks the copy that was added last.
    ASSERT_EQ(0, Exec("delete from ld where rowid = (select max(rowid) from ld)"));
    ASSERT_EQ(0, Exec("set constraints, indexes, triggers for ld enabled"));
    // r_ld_child is not asked for here: ld_child still holds the 7 that has no row in ld.
    EXPECT_EQ("E|p_ld;E|tr_ld;E|ux_ld;",
              Rows(Query("select state, name from sysobjstate where name in ('p_ld', 'tr_ld', 'ux_ld') order by name")));
    EXPECT_EQ(-268, Exec("insert into ld values (1, 'b')"));
    EXPECT_NE(0, Exec("insert into ld values (2, 'a')"));
    ASSERT_EQ(0, Exec("insert into ld values (2, 'b')"));
    // The 2 comes from the insert that succeeded. The two refused ones left no entry behind, so a
    // refused row takes the work of its trigger back with it.
    EXPECT_EQ("1;2;", Rows(Query("select id from ld_log order by id")));
    // single objects by name; unknown names fail
    ASSERT_EQ(0, Exec("set triggers tr_ld disabled; insert into ld values (3, 'c')"));
    // The row with id 3 was stored while the trigger was off, so the log still has the entries 1
    // and 2 only.
    EXPECT_EQ("2;", Rows(Query("select count(*) from ld_log")));
    EXPECT_EQ(-319, Exec("set indexes ix_none enabled"));
    // The mode is missing at the end, which makes it a syntax error and not an unknown object.
    EXPECT_EQ(-201, Exec("set constraints for ld"));
    EXPECT_EQ(0, Exec("set constraints all deferred")); // a transaction setting, still accepted
}

TEST_F(IfxSyscatTest, KeysSerialsOwnersAndModifiesFollowTheServer)
{
    struct Case { const char *sql; int code; };
    // The statements build on one another and must run in this order. Creating c, for example,
    // fails with -297 as long as x has no key and succeeds after p_p was added. The failed
    // statements in between must leave nothing that blocks the later ones.
    const Case cases[] = {
        {"create table p (x integer, y integer)", 0},
        {"create table c (z integer references p (x))", -297},          // no key on the referenced column
        {"alter table p add constraint primary key (x) constraint p_p", 0},
        {"alter table p add constraint primary key (y)", -577},         // one primary key per table
        {"create table c (z integer references p (x))", 0},
        {"create table tree (id integer, up integer references tree, primary key (id))", 0},
        {"create table s (id serial(1000), v integer)", 0},
        {"insert into s values (0, 1)", 0},
        {"insert into s values (2147483647, 2)", 0},
        {"alter table s modify (id serial(3))", 0},                     // after the largest value: starts at 3
        {"insert into s values (0, 3)", 0},
        {"create table \"App\".owned (a integer)", 0},
        {"create table m (a integer not null, b integer, unique (a) constraint u_m_a, check (b > 0) constraint c_m)", 0},
        {"alter table m modify (a char(10))", 0},                       // the single-column constraints of a go
        {"insert into m values (null, 1); insert into m values (null, 2)", 0},
        {"alter table m modify (a char(10) not null)", -391},           // NULLs in the rows
        {"insert into m values ('x', 0)", -530},                        // the table's CHECK stays
    };
    for (const auto &k : cases) EXPECT_EQ(k.code, Exec(k.sql)) << k.sql;
    // The row with v = 2 holds the largest integer and is left out. The first 0 drew the start
    // value 1000; after MODIFY set the serial to 3, the next 0 drew 3 although larger numbers were
    // already stored.
    EXPECT_EQ("1000|1;3|3;", Rows(Query("select id, v from s where v <> 2 order by v")));
    // An owner in double quotes keeps its capital letter.
    EXPECT_EQ("App;", Rows(Query("select owner from systables where tabname = 'owned'")));
    // Changing column a took its NOT NULL and its unique constraint u_m_a away, and the later try
    // to set NOT NULL again was refused. The check on b does not involve a and is what remains.
    EXPECT_EQ("c_m|C;", Rows(Query("select c.constrname, c.constrtype from sysconstraints c, systables t"
                                   " where t.tabname = 'm' and c.tabid = t.tabid")));
    EXPECT_EQ("p_p;", Rows(Query("select p.constrname from sysreferences r, sysconstraints p, sysconstraints c,"
                                 " systables t where t.tabname = 'c' and c.tabid = t.tabid and r.constrid = c.constrid"
                                 " and p.constrid = r.primary")));
    // modifying a key column takes the other tables' references to it along
    ASSERT_EQ(0, Exec("alter table p modify (x integer)"));
    EXPECT_EQ("0;", Rows(Query("select count(*) from sysreferences r, sysconstraints c, systables t"
                               " where t.tabname = 'c' and c.tabid = t.tabid and r.constrid = c.constrid")));
    // 42 is not in p, which has no rows at all, so the insert passes only because the reference is
    // gone.
    EXPECT_EQ(0, Exec("insert into c values (42)"));
}

TEST_F(IfxSyscatTest, RolesRoutineEndingsAndDatetimeDefaultsOfPublicScripts)
{
    const char *ok[] = {
        "create role r_app", "grant r_app to informix", "set role r_app",
        // END IF / END WHILE / END FOR / END FOREACH without their ";"
        "create procedure p_ends(n integer) returning integer; define i, j integer; let i = 0;"
        " if n > 0 then let i = 1; end if while i < 3 let i = i + 1; end while"
        " for j = 1 to 2 let i = i + 1; end for foreach select id into j from kunde let i = i + j; end foreach"
        " return i; end procedure",
        "create table dd (d date default '31.12.1999', t datetime year to day default datetime(1999-12-31) year to day)",
        "insert into dd (d) values (today)",
    };
    // The entries depend on their order, as the role must exist before it can be granted or set.
    // kunde has no rows when the procedure is created, nor later in this test.
    for (const char *sql : ok) EXPECT_EQ(0, Exec(sql)) << sql;
    EXPECT_EQ(-19805, Exec("create role r_app"));
    EXPECT_EQ("r_app|G;", Rows(Query("select username, usertype from sysusers where username = 'r_app'")));
    // With n = 1 the IF sets i to 1, WHILE raises it to 3, and the two turns of FOR bring it to 5.
    // FOREACH finds no row in kunde and adds nothing. A block whose end was missed would change
    // the sum.
    EXPECT_EQ("5;", Rows(Query("execute function p_ends(1)")));
    // The INSERT gave a value for d only, so t comes from its DATETIME default.
    EXPECT_EQ("1999-12-31;", Rows(Query("select t from dd")));
    ASSERT_EQ(0, Exec("drop role r_app"));
    EXPECT_EQ(-19806, Exec("drop role r_app"));
}

// Runs catalogue queries in the form an engine sends them for its object lists and lookups. One
// object of each kind is made first, so that each filter has something to find; the code and the
// number of rows are checked, not the values.
TEST_F(IfxSyscatTest, TheEngineListAndLookupQueriesRun)
{
    ASSERT_EQ(0, Exec("create view v1 as select id, name from kunde"));
    ASSERT_EQ(0, Exec("create procedure p1(a integer) end procedure"));
    ASSERT_EQ(0, Exec("create trigger t1 delete on kunde (delete from kunde where id = 0)"));
    ASSERT_EQ(0, Exec("create sequence q1"));
    ASSERT_EQ(0, Exec("create synonym s1 for kunde"));
    // Some of the queries select by tabid, which is known only once the objects exist, so both
    // numbers are read here and written into the texts below.
    const std::string k = Trim(Query("select tabid from systables where tabname = 'kunde'").rows.at(0).at(0));
    const std::string v = Trim(Query("select tabid from systables where tabname = 'v1'").rows.at(0).at(0));
    struct Case {
        std::string sql;
        size_t rows;
    };
    // The expected counts follow from the objects above: the list of views and synonyms has 2
    // rows, v1 and s1, for example. An object added to the set-up, or a new catalogue table,
    // changes some of the counts.
    const std::vector<Case> cases = {
        {"select tabname,owner,tabid from informix.systables where tabid >= 100 and tabtype in ('T') and "
         "LOWER(tabname) matches 'k*' union all select tabname,owner,tabid from informix.systables where tabid < 100 "
         "and tabtype in ('T') and LOWER(tabname) matches 'k*' order by 1", 1},
        {"select tabname,owner,tabid from informix.systables where tabid >= 100 and tabtype in ('V','P','S') order by 1", 2},
        {"select procname,owner,procid,rtn_param_out(paramtypes) from sysprocedures where isproc<>'f' and not mode in "
         "('D','d','p','P') and LOWER(procname) matches 'p*'", 1},
        {"select TRIM(r.trigname),TRIM(r.owner),TRIM(t.owner),TRIM(t.tabname),r.trigid from informix.systables t,"
         "informix.systriggers r where t.tabid=r.tabid and LOWER(r.trigname) matches 't*' and t.tabid=" + k + " order by 1,4", 1},
        {"select t.tabname,t.owner,t.tabid from 'informix'.systables t,'informix'.syssequences s where t.tabid=s.tabid order by 1", 1},
        {"select c.colname,c.colno from syscolumns c where c.tabid=" + k + " and LOWER(c.colname) matches 'n*'", 1},
        {"select i.idxname,i.owner,i.tabid from sysindexes i where i.tabid=" + k + " order by i.idxname", 1},
        {"select langname,langid from informix.sysroutinelangs where LOWER(langname) matches 's*' order by 1", 1},
        {"select t.name,TRIM(t.owner),extended_id from informix.sysxtdtypes t where mode='B' order by 1", 4},
        {"select distinct username,usertype from sysusers where usertype<>'G'", 2},
        {"select a.grantor,a.grantee,a.tabauth,t.owner,t.tabname,t.tabid from systables t,systabauth a where t.tabid>=100"
         " and a.tabid=t.tabid and t.tabtype='T'", 1},
        {"select *,DBINFO('dbspace',partnum) dbsname from systables where tabid>=100 and tabtype='T' union "
         "select *,'_' from systables where tabid<100 and tabtype='T' order by 1", 33}, // kunde and 32 catalogue tables
        {"select distinct t.owner,t.tabname,t.tabtype,t.created from systables t,sysdepend d where t.tabid=d.btabid"
         " and d.dtabid=" + v + " and d.dtype='V' order by t.tabname", 1},
        {"select tabid from systables where LOWER(tabname) = 'kunde' and tabtype<>'V' and LOWER(owner) = 'informix'", 1},
        {"select tabid from systables where LOWER(tabname) = 's1' and tabtype in ('P','S')", 1},
        {"select t.tabname synname,t.owner synowner,t.created,t.tabtype,s.tabid,s.btabid,s.servername,s.dbname,"
         "s.owner extowner,s.tabname exttabname,st.owner,st.tabname,st.tabtype from systables t,outer(systables st),"
         "syssyntable s where t.tabid=s.tabid and st.tabid=s.btabid", 1},
        {"select procname,owner,procid,mode,retsize,symsize,datasize,codesize,numargs,specificname,externalname,"
         "paramstyle,langid,rtn_param_out(paramtypes) params,variant,client,handlesnulls,iterator,percallcost,"
         "commutator,negator,selfunc,internal,class,stack,parallelizable,costfunc,selconst,collation from sysprocedures"
         " where isproc='t'", 1},
    };
    for (const auto &c : cases) {
        auto r = Query(c.sql);
        EXPECT_EQ(0, r.code) << c.sql;
        EXPECT_EQ(c.rows, r.rows.size()) << c.sql;
    }
}

// A check added by ALTER TABLE is enforced as one of CREATE TABLE is: a new or
// changed row that breaks it is refused, a table whose rows break it refuses
// the check and keeps no catalogue row of it; switched off and on it holds again.
TEST_F(IfxSyscatTest, ACheckAddedByAlterIsEnforced)
{
    ASSERT_EQ(0, Exec("create table lot (nr integer, menge integer, code char(4))"));
    ASSERT_EQ(0, Exec("insert into lot values (1, 5, 'ab')"));
    ASSERT_EQ(0, Exec("alter table lot add constraint check (menge > 0) constraint c_lot_menge"));
    // The second check spans two columns and is written in the form with parentheses, so both ways
    // of adding a check by ALTER TABLE are covered.
    ASSERT_EQ(0, Exec("alter table lot add constraint (check (nr < 100 and code is not null) constraint c_lot_nr)"));
    const struct {
        const char *statement;
        int code;
    } cases[] = {
        {"insert into lot values (2, 0, 'cd')", -530},
        {"insert into lot values (2, 3, null)", -530},
        {"insert into lot values (100, 3, 'cd')", -530},
        {"update lot set menge = -1 where nr = 1", -530},
        {"insert into lot values (2, 3, 'cd')", 0},
        {"set constraints c_lot_menge disabled", 0},
        {"insert into lot values (3, 0, 'ef')", 0},
        {"set constraints c_lot_menge enabled", -971},
        {"delete from lot where menge = 0", 0},
        {"set constraints c_lot_menge enabled", 0},
        {"update lot set menge = 0", -530},
    };
    // The cases run in order on the same rows. While c_lot_menge is off, the row with menge 0 gets
    // in; switching the check on again then fails with -971 until that row is deleted. The second
    // and third case each break one half of c_lot_nr, by a NULL code and by nr 100.
    for (const auto &k : cases) EXPECT_EQ(k.code, Exec(k.statement)) << k.statement;
    EXPECT_EQ("1|5;2|3;", Rows(Query("select nr, menge from lot order by nr")));

    // rows that break a new check refuse it; nothing of it is kept
    ASSERT_EQ(0, Exec("insert into lot values (50, 7, 'gh')"));
    // The rows hold 5, 3 and 7, and 7 is not below 6, so the new check does not fit the table and
    // the whole ALTER is refused.
    EXPECT_EQ(-530, Exec("alter table lot add constraint check (menge < 6) constraint c_lot_max"));
    EXPECT_EQ("0;", Rows(Query("select count(*) from sysconstraints where constrname = 'c_lot_max'")));
    // 9 would break the refused check too. That it is stored shows that the check is not enforced
    // either, beyond being absent from the catalogue.
    EXPECT_EQ(0, Exec("insert into lot values (51, 9, 'ij')"));
}
