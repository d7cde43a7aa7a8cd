// DDL texts of existing Informix objects read from the stand-in's catalogue:
// every object of a fixture database is read back, run into a second database,
// and the two catalogues must agree. Also GRANT texts, drops, emptying, database
// creation and qualified names.
#include "ifx_engine_fixture.h"

#include "engines/informix/ddl/VNTIfxDDLText.h"

#include <algorithm>
#include <map>

using namespace vnt;
using namespace vnt::test;

namespace ifx_ddl_test {

// Adds no members of its own: the class only gives these tests their suite name, while
// connections, the database name and statement helpers such as Connected, Exec and Unique come
// from the base fixture.
class IfxDDLTest : public IfxEngineTest {};

// The fixture: every column type, index and constraint kind, a view, synonyms,
// a sequence, a procedure, a function and a trigger, and grants.
const char *const kFixture[] = {
    "create table parent (id serial not null, code char(10) not null, "
    "primary key (id) constraint pk_parent, unique (code) constraint uq_code)",
    "create table kinds ("
    " k_id integer not null,"
    " c_char char(20) default 'it''s' not null,"
    " c_vc varchar(100,10),"
    " c_nvc nvarchar(50),"
    " c_lvc lvarchar(3000),"
    " c_si smallint default 5,"
    " c_i8 int8 default 9000000000,"
    " c_fl float default 1.5,"
    " c_sf smallfloat,"
    " c_dec decimal(16),"
    " c_dec0 decimal(10,0),"
    " c_dec2 decimal(8,2) default 1.5,"
    " c_money money(8,2) default 2.25,"
    " c_money3 money(10,3),"
    " c_date date default today,"
    " c_dt datetime year to second default current year to second,"
    " c_dtf datetime hour to fraction(3),"
    " c_iv interval day(3) to second,"
    " c_iv2 interval year to month,"
    " c_bool boolean default 't',"
    " c_dlit date default '31.12.1999',"
    " c_dtlit datetime year to second default '2000-01-02 03:04:05',"
    " c_ivlit interval day to second default '1 02:03:04',"
    " c_vclit varchar(20) default 'it''s \"q\"',"
    " c_text text,"
    " c_byte byte,"
    " c_user char(32) default user,"
    " c_null integer default null,"
    " c_blank char(20) default 'two words',"
    " parent_id integer,"
    " check (c_si > 0) constraint ck_si,"
    " foreign key (parent_id) references parent (id) on delete cascade constraint fk_parent"
    ") extent size 32 next size 16 lock mode row",
    "create index ix_kinds_dt on kinds (c_dt desc, k_id)",
    "create unique index ux_kinds on kinds (k_id)",
    "create table plain (a integer, b char(5))",
    "create view v_kinds (k_id, c_char) as select k_id, c_char from kinds where c_si > 1",
    "create synonym syn_kinds for kinds",
    "create sequence seq_a increment by 5 start with 10 minvalue 1 maxvalue 1000 cycle cache 20",
    "create procedure p_a(x integer)\n  define y integer;\n  let y = x * 2;\nend procedure",
    "create function f_a(x integer) returning integer;\n  return x + 1;\nend function",
    "create trigger tr_a insert on kinds referencing new as n for each row (insert into plain (a) values (n.k_id))",
    "grant select on kinds to alice with grant option",
    "grant update (c_char, c_si) on kinds to alice",
    "grant insert on plain to public",
    "grant execute on function f_a to alice",
};

// Catalogue rows that must come out the same in both databases, keyed by
// names rather than ids; names the server makes (leading blank) count as one.
std::vector<std::string> catalogue(IVNTConnection *c)
{
    // Each query ends in an ORDER BY on column positions, because the two lists are later compared
    // row by row and an unsorted result could differ without any difference in content. The
    // condition tabid>=100 leaves out the server's own catalogue tables, which have lower numbers.
    // Constraints of type 'N' are the NOT NULL ones, which the column types in syscolumns already
    // show.
    const char *queries[] = {
        "select t.tabname,t.tabtype,t.ncols,t.fextsize,t.nextsize,t.locklevel,t.flags from systables t "
        "where t.tabid>=100 order by 1",
        "select t.tabname,c.colname,c.colno,c.coltype,c.collength from systables t,syscolumns c "
        "where c.tabid=t.tabid and t.tabid>=100 order by 1,3",
        "select t.tabname,d.colno,d.type,d.default from systables t,sysdefaults d "
        "where d.tabid=t.tabid and t.tabid>=100 order by 1,2",
        "select t.tabname,i.idxname,i.idxtype,i.clustered,i.part1,i.part2,i.part3 from systables t,sysindexes i "
        "where i.tabid=t.tabid and t.tabid>=100 order by 1,2",
        "select t.tabname,c.constrname,c.constrtype,c.idxname from systables t,sysconstraints c "
        "where c.tabid=t.tabid and t.tabid>=100 and c.constrtype<>'N' order by 1,2",
        "select c.constrname,k.seqno,k.checktext from sysconstraints c,syschecks k "
        "where k.constrid=c.constrid and k.type='T' order by 1,2",
        "select c.constrname,r.delrule,t.tabname from sysconstraints c,sysreferences r,systables t "
        "where r.constrid=c.constrid and t.tabid=r.ptabid order by 1",
        "select t.tabname,v.seqno,v.viewtext from systables t,sysviews v where v.tabid=t.tabid order by 1,2",
        "select t.tabname,s.start_val,s.inc_val,s.min_val,s.max_val,s.cycle,s.cache "
        "from systables t,syssequences s where s.tabid=t.tabid order by 1",
        "select t.tabname,t.tabtype,b.tabname from systables t,syssyntable s,systables b "
        "where s.tabid=t.tabid and b.tabid=s.btabid order by 1",
        "select p.procname,p.isproc,p.numargs,b.seqno,b.data from sysprocedures p,sysprocbody b "
        "where b.procid=p.procid and b.datakey='T' and p.procname in ('p_a','f_a') order by 1,4",
        "select t.trigname,t.event,b.datakey,b.seqno,b.data from systriggers t,systrigbody b "
        "where b.trigid=t.trigid order by 1,3,4",
        "select t.tabname,a.grantee,a.grantor,a.tabauth from systables t,systabauth a "
        "where a.tabid=t.tabid and t.tabid>=100 order by 1,2",
        "select t.tabname,a.grantee,a.colno,a.colauth from systables t,syscolauth a "
        "where a.tabid=t.tabid order by 1,2,3",
        "select p.procname,a.grantee,a.procauth from sysprocedures p,sysprocauth a "
        "where a.procid=p.procid and p.procname in ('p_a','f_a') order by 1,2",
    };
    std::vector<std::string> out;
    for (const char *q : queries) {
        TData rows;
        TStringList info;
        // Both 0 and 1 are accepted, so a query that finds nothing does not fail the test; it
        // simply adds no lines. A failure is recorded with EXPECT, so the remaining queries still
        // run.
        const int code = c->SelectResult(q, rows, info);
        EXPECT_TRUE(code == 0 || code == 1) << q << ": " << CmdInfo(c);
        // Row 0 is not data; the first record is in row 1, as in the other loops over a result
        // here.
        for (std::size_t r = 1; r < rows.size(); ++r) {
            // The first 30 characters of the query tag the line, so a mismatch shows which
            // catalogue table it came from. Every query is longer than that, so resize cuts and
            // never pads.
            std::string line = q;
            line.resize(30);
            // A value of " 104_7" becomes "*", because a server-made name holds numbers that
            // differ between databases. A value that is just one blank is kept, since the size
            // test asks for more than one character.
            for (std::string v : rows[r])
                line += "|" + (v.size() > 1 && v[0] == ' ' ? std::string("*") : v);
            out.push_back(line);
        }
    }
    return out;
}

// One object's text, ready to be run again. The kind is the tabtype letter from systables, or "R"
// for a routine and "G" for the trigger, which are read from other catalogue tables.
struct ObjectText {
    std::string kind, name, text;
};

} // namespace ifx_ddl_test
using namespace ::ifx_ddl_test;

// Works in three steps on one connection: build the fixture and read all its texts, record the
// catalogue, then create a second database, run the texts there and record the catalogue again.
// The texts must be complete before the switch, because afterwards the connection no longer looks
// at the source database.
TEST_F(IfxDDLTest, EveryObjectReadBackBuildsTheSameCatalogue)
{
    Ref<TVNTInformix> c = Connected("with log");
    const std::string source = m_db;
    for (const char *sql : kFixture)
        Exec(c.get(), sql);

    // Read every object in catalogue order: tables, then the rest.
    std::vector<ObjectText> texts;
    TData tables;
    TStringList info;
    // Ids rise in order of creation, so sorting by tabid puts parent before kinds and kinds before
    // its view and synonym. The replay keeps this order, and so each statement finds the objects
    // it refers to.
    ASSERT_EQ(0, c->SelectResult("select tabid,tabname,tabtype from systables where tabid>=100 order by tabid",
                                 tables, info));
    for (std::size_t r = 1; r < tables.size(); ++r) {
        const int id = std::atoi(tables[r][0].c_str());
        const std::string type = tables[r][2];
        std::string ddl, more, owner, name;
        // A tabtype that none of the branches below handles leaves -1 here and fails the
        // assertion, so a new kind of object in the fixture cannot be passed over silently.
        int code = -1;
        if (type == "T") {
            // The text comes in two parts: ddl holds the CREATE TABLE, more holds what has to
            // follow it, such as ALTER TABLE and GRANT statements. Joined in this order they run
            // as one script. The two -1 arguments leave the sizes as the catalogue has them.
            code = c->GetMeta()->ReadDBTable(id, 1, -1, -1, ddl, more, owner, name);
            ddl += more;
        } else if (type == "V") {
            code = c->GetMeta()->ReadDBView(id, 1, ddl, owner, name);
        } else if (type == "Q") {
            code = c->GetMeta()->ReadDBSequence(id, 1, ddl, owner, name);
        } else if (type == "S" || type == "P") {
            code = c->GetMeta()->ReadDBSynonym(id, 1, ddl, owner, name);
        }
        ASSERT_EQ(0, code) << tables[r][1] << ": " << CmdInfo(c.get());
        // The id is the only input, so the name and owner that come back show that the right
        // object was read.
        EXPECT_EQ(tables[r][1], name);
        EXPECT_EQ(kIfxUser, owner);
        texts.push_back({type, name, ddl});
    }
    TData routines;
    // Routines are not in systables and need a query of their own. The name filter keeps out the
    // routines that the server itself brings along.
    ASSERT_EQ(0, c->SelectResult("select procid,isproc from sysprocedures where procname in ('p_a','f_a') order by 1",
                                 routines, info));
    for (std::size_t r = 1; r < routines.size(); ++r) {
        std::string ddl, owner, name;
        const int id = std::atoi(routines[r][0].c_str());
        // The isproc column holds "f" for a function; any other value is read as a procedure.
        const int code = routines[r][1] == "f" ? c->GetMeta()->ReadDBFunction(id, 1, ddl, owner, name)
                                               : c->GetMeta()->ReadDBProcedure(id, 1, ddl, owner, name);
        ASSERT_EQ(0, code) << CmdInfo(c.get());
        texts.push_back({"R", name, ddl});
    }
    std::string trigger, owner;
    // The trigger was created as tr_a and is asked for in upper case, so the lookup must not
    // depend on case. Its text goes last because it refers to both kinds and plain, which must
    // exist by then.
    ASSERT_EQ(0, c->GetMeta()->ReadDBTrigger("TR_A", 0, trigger, owner));
    texts.push_back({"G", "tr_a", trigger});

    // Taken before the new database is created, since catalogue() reads whatever database the
    // connection is in. The check for an empty list matters because two empty lists would agree
    // and prove nothing.
    const std::vector<std::string> expected = catalogue(c.get());
    ASSERT_FALSE(expected.empty());

    const std::string target = Unique("copy");
    // Creating a database also makes it the current one, so the texts below and the second
    // catalogue() call work on the copy without a separate DATABASE statement.
    Exec(c.get(), "create database " + target + " with log");
    for (const ObjectText &t : texts) {
        // Each text may hold several statements and is run in one call. The first failure ends the
        // test, since later objects may depend on the one that was not made.
        const int code = c->ExecDirect(t.text);
        ASSERT_EQ(0, code) << t.text << "\n" << CmdInfo(c.get());
    }
    const std::vector<std::string> copied = catalogue(c.get());
    // Runs to the end of the longer list and puts an empty string for a row that one side lacks.
    // With 40 expected rows and 41 copied, row 40 is reported with its content instead of being
    // missed.
    for (std::size_t i = 0; i < std::max(expected.size(), copied.size()); ++i)
        EXPECT_EQ(i < expected.size() ? expected[i] : "", i < copied.size() ? copied[i] : "") << "row " << i;
}

// Faults of a plain reading of the catalogue that the texts avoid.
TEST_F(IfxDDLTest, ColumnTypesKeepTheirLengths)
{
    const struct {
        // A decimal length is precision * 256 + scale, so 8 * 256 + 2 = 2050 gives DECIMAL(8,2),
        // and a scale of 255 means none was given. MONEY leaves out a scale of 2, its default.
        // VARCHAR packs the minimum in the high byte and the maximum in the low one. Adding 256 to
        // the type marks NOT NULL and must not change its name.
        int coltype, collength;
        // For types 40 and 41 the name comes from ext. A DATETIME or INTERVAL length is digits *
        // 256 + first field * 16 + last field: 14, 0 and 10 give 3594, YEAR TO SECOND. For an
        // INTERVAL the digits show the leading precision: DAY TO SECOND has 2+2+2+2 = 8, so 9
        // digits mean DAY(3).
        const char *ext, *text;
    } cases[] = {
        {5, 16 * 256 + 255, "", "DECIMAL(16)"},
        {5, 8 * 256 + 2, "", "DECIMAL(8,2)"},
        {5, 10 * 256 + 0, "", "DECIMAL(10,0)"},          // a whole number, not a floating decimal
        {8, 8 * 256 + 2, "", "MONEY(8)"},
        {8, 10 * 256 + 3, "", "MONEY(10,3)"},
        {13, 10 * 256 + 100, "", "VARCHAR(100,10)"},     // maximum and reserved minimum
        {16 + 256, 50, "", "NVARCHAR(50)"},
        {40, 3000, "lvarchar", "lvarchar(3000)"},        // keeps its length
        {41, 1, "boolean", "boolean"},
        {10, (14 << 8) | (0 << 4) | 10, "", "DATETIME YEAR TO SECOND"},
        {10, (9 << 8) | (6 << 4) | 13, "", "DATETIME HOUR TO FRACTION(3)"},
        {14, (9 << 8) | (4 << 4) | 10, "", "INTERVAL DAY(3) TO SECOND"}, // keeps its leading precision
        {14, (8 << 8) | (4 << 4) | 10, "", "INTERVAL DAY TO SECOND"},
        {14, (6 << 8) | (0 << 4) | 2, "", "INTERVAL YEAR TO MONTH"},
        {14, (5 << 8) | (6 << 4) | 6, "", "INTERVAL HOUR(5) TO HOUR"},
        {52, 8, "", "BIGINT"},                           // built-in, no extended type row
        {53 | 256, 8, "", "BIGSERIAL"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.text, ifxddl::ColumnType(k.coltype, k.collength, k.ext)) << k.text;
}

TEST_F(IfxDDLTest, DefaultClauses)
{
    // The column's type decides the literal's form.
    const struct {
        // The type letter selects the form: L is a literal taken from value, while C, N, T, U and
        // S stand for keywords and need no value. An empty letter means the column has no default,
        // and the clause is then empty.
        const char *type, *value;
        // The length matters even for a keyword: CURRENT takes its YEAR TO SECOND from the
        // column's packed qualifier. A DATE literal may be a day number counted from 31.12.1899 as
        // day 0, so 36524 is 31.12.1999 and -1 is 30.12.1899.
        int coltype, collength;
        // Each expected clause starts with a blank, so it can be appended directly to the column's
        // type.
        const char *extName, *text;
    } cases[] = {
        {"L", "it's", 0, 20, "", " DEFAULT 'it''s'"},                  // quotes doubled
        {"L", "two words", 13, 20, "", " DEFAULT 'two words'"},        // a text keeps its blanks
        {"L", "1.5 1.5", 5, 8 * 256 + 2, "", " DEFAULT 1.5"},          // a number's stored form
        {"L", "-7", 2 | 256, 4, "", " DEFAULT -7"},                    // not-null bit ignored
        {"L", "t", 45, 1, "boolean", " DEFAULT 't'"},                  // BOOLEAN in quotes
        {"L", "f", 41, 1, "boolean", " DEFAULT 'f'"},
        {"L", "36524", 7, 4, "", " DEFAULT '31.12.1999'"},             // a DATE's day number
        {"L", "-1", 7, 4, "", " DEFAULT '30.12.1899'"},
        {"L", "31.12.1999", 7, 4, "", " DEFAULT '31.12.1999'"},        // already a date text
        {"L", "2000-01-02 03:04:05", 10, (14 << 8) | 10, "", " DEFAULT '2000-01-02 03:04:05'"},
        {"L", "1 02:03:04", 14, (9 << 8) | (4 << 4) | 10, "", " DEFAULT '1 02:03:04'"},
        {"L", "long", 43, 100, "lvarchar", " DEFAULT 'long'"},
        {"L", "", 0, 20, "", " DEFAULT ''"},                            // an empty text is a default too
        {"L", "", 13, 20, "", " DEFAULT ''"},
        {"L", "", 2, 4, "", ""},                                       // a number has no empty literal
        {"C", "", 10, (14 << 8) | 10, "", " DEFAULT CURRENT YEAR TO SECOND"},
        {"N", "", 2, 4, "", " DEFAULT NULL"},
        {"T", "", 7, 4, "", " DEFAULT TODAY"},
        {"U", "", 0, 32, "", " DEFAULT USER"},
        {"S", "", 0, 32, "", " DEFAULT DBSERVERNAME"},
        {"", "", 0, 32, "", ""},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.text, ifxddl::DefaultClause(k.type, k.value, k.coltype, k.collength, k.extName)) << k.text;
}

TEST_F(IfxDDLTest, TableTextClausesAndMissingObjects)
{
    Ref<TVNTInformix> c = Connected("with log");
    // The primary key gets no name, so the server makes one for the constraint and for its index.
    // The storage clauses are all given here so that the texts below can show which of them are
    // kept, replaced or left out.
    Exec(c.get(), "create table t1 (a integer not null, b char(4), primary key (a)) in datadbs extent size 64 "
                  "next size 32 lock mode page");
    std::string ddl, more, owner, name;
    // Option 2 asks for the storage clause, which gives IN datadbs. The 32 replaces the first
    // extent size, so the text says EXTENT SIZE 32 although the table was made with 64.
    ASSERT_EQ(0, c->GetMeta()->ReadDBTable("t1", 2, 32, -1, ddl, more, owner));
    EXPECT_EQ("CREATE TABLE 'informix'.t1 (\n a INTEGER NOT NULL,\n b CHAR(4)\n) IN datadbs EXTENT SIZE 32 "
              "NEXT SIZE 32 LOCK MODE PAGE;\n",
              ddl);
    // A primary key on a server-named index: no CREATE INDEX of its own.
    EXPECT_EQ(std::string::npos, more.find("CREATE")) << more;
    // The name after the last point is made by the server and cannot be known in advance, so the
    // check ends before it. A find result of 0 means that the text begins with this statement.
    EXPECT_EQ(0u, more.find("ALTER TABLE 'informix'.t1 ADD CONSTRAINT PRIMARY KEY(a) CONSTRAINT 'informix'.")) << more;
    // Without the storage option no IN clause.
    ASSERT_EQ(0, c->GetMeta()->ReadDBTable("t1", 0, -1, -1, ddl, more, owner));
    EXPECT_EQ(std::string::npos, ddl.find(" IN ")) << ddl;
    // With -1 in place of a size, the 64 from the catalogue comes back.
    EXPECT_NE(std::string::npos, ddl.find("EXTENT SIZE 64 NEXT SIZE 32")) << ddl;

    EXPECT_EQ(1, c->GetMeta()->ReadDBTable(99999, 0, -1, -1, ddl, more, owner, name));
    // Both ddl and more still held the text of t1 from the call above, so this shows that a failed
    // read clears its outputs and does not leave an older object's text behind.
    EXPECT_TRUE(ddl.empty() && more.empty() && name.empty());
    EXPECT_EQ(1, c->GetMeta()->ReadDBView(99999, 0, ddl, owner, name));
    EXPECT_EQ(rc::NotSupported, c->GetMeta()->ReadDBEvent(1, 0, ddl, owner, name));
    // A synonym can be read by id but not by name, which is why the next test first looks up the
    // tabid.
    EXPECT_EQ(rc::NotSupported, c->GetMeta()->ReadDBSynonym("s", 0, ddl, owner));
}

TEST_F(IfxDDLTest, SequenceAndSynonymTexts)
{
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "create table base (a integer)");
    // Created without options, to see which clauses are written for the server's defaults: the
    // increment is left out, but NOCYCLE is spelled out.
    Exec(c.get(), "create sequence s1");
    Exec(c.get(), "create private synonym ps for base");
    std::string ddl, owner;
    ASSERT_EQ(0, c->GetMeta()->ReadDBSequence("s1", 0, ddl, owner));
    EXPECT_EQ(0u, ddl.find("CREATE SEQUENCE 'informix'.s1")) << ddl;
    EXPECT_EQ(std::string::npos, ddl.find("INCREMENT BY")) << ddl;
    EXPECT_NE(std::string::npos, ddl.find(" NOCYCLE")) << ddl;
    // The text ends in a semicolon and a line feed, so the semicolon is the last character but
    // one.
    EXPECT_EQ(';', ddl[ddl.size() - 2]);
    TData rows;
    TStringList info;
    ASSERT_EQ(0, c->SelectResult("select tabid from systables where tabname='ps'", rows, info));
    std::string name;
    ASSERT_EQ(0, c->GetMeta()->ReadDBSynonym(std::atoi(rows[1][0].c_str()), 1, ddl, owner, name));
    // The statement above named no owner for either object, yet the text gives both, so it does
    // not depend on who runs it.
    EXPECT_EQ("CREATE PRIVATE SYNONYM 'informix'.ps FOR 'informix'.base;\n", ddl);

    // A synonym for a table of another database or server names it as made.
    const struct { const char *create, *name, *text; } others[] = {
        {"create synonym \"informix\".rs for otherdb:\"joe\".rates", "rs",
         "CREATE SYNONYM 'informix'.rs FOR otherdb:'joe'.rates;\n"},
        {"create private synonym far for otherdb@far_srv:informix.rates", "far",
         "CREATE PRIVATE SYNONYM 'informix'.far FOR otherdb@far_srv:'informix'.rates;\n"},
    };
    for (const auto &o : others) {
        Exec(c.get(), o.create);
        TData found;
        ASSERT_EQ(0, c->SelectResult(std::string("select tabid from systables where tabname='") + o.name + "'", found,
                                     info));
        // Two rows are the header and one match. The check also guards the access to found[1] in
        // the next line.
        ASSERT_EQ(2u, found.size());
        ASSERT_EQ(0, c->GetMeta()->ReadDBSynonym(std::atoi(found[1][0].c_str()), 0, ddl, owner, name)) << o.create;
        EXPECT_EQ(o.text, ddl);
        EXPECT_EQ(o.name, name);
    }
}

TEST_F(IfxDDLTest, RoutineTextEndsInOneSemicolon)
{
    Ref<TVNTInformix> c = Connected("with log");
    // The source ends in a semicolon followed by blanks and empty lines. Adding another semicolon
    // without trimming would leave an empty statement at the end.
    Exec(c.get(), "create procedure p1()\n  define i integer;\nend procedure;  \n\n");
    std::string ddl, owner;
    ASSERT_EQ(0, c->GetMeta()->ReadDBProcedure("p1", 0, ddl, owner));
    // The expected ending is exactly 15 characters long, so a doubled semicolon or a leftover
    // blank would shift the text and fail. It also relies on ddl having at least 15 characters,
    // since substr throws when its start is past the end.
    EXPECT_EQ("end procedure;\n", ddl.substr(ddl.size() - 15)) << ddl;
    EXPECT_EQ(rc::NoMoreRows, c->GetMeta()->ReadDBProcedure("nope", 0, ddl, owner));
}

TEST_F(IfxDDLTest, GrantTextsOfEachKind)
{
    // The grants cover all the kinds first, and then each list is read by its own call. The cases
    // that could be confused are deliberate: bob loses DELETE but keeps UPDATE, and alice has
    // rights on the whole table as well as on one column.
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "create table t (a integer, b char(4))");
    Exec(c.get(), "create view v as select a from t");
    Exec(c.get(), "create sequence q");
    Exec(c.get(), "create function f() returning integer; return 1; end function");
    Exec(c.get(), "create procedure p() end procedure");
    Exec(c.get(), "grant connect to bob");
    Exec(c.get(), "grant resource to carol");
    Exec(c.get(), "grant dba to dave");
    Exec(c.get(), "grant select, insert on t to alice with grant option");
    Exec(c.get(), "grant update, delete on t to bob");
    Exec(c.get(), "revoke delete on t from bob");
    Exec(c.get(), "grant update (b) on t to alice");
    Exec(c.get(), "grant select on v to bob");
    Exec(c.get(), "grant select on q to carol");
    Exec(c.get(), "grant execute on function f to bob with grant option");
    Exec(c.get(), "grant execute on procedure p to carol");

    // Gives 0 if the name is not found, and so never reads past a result that has only its header
    // row.
    auto tabid = [&](const std::string &name) {
        TData rows;
        TStringList info;
        c->SelectResult("select tabid from systables where tabname='" + name + "'", rows, info);
        return rows.size() > 1 ? std::atoi(rows[1][0].c_str()) : 0;
    };
    std::string msg;
    TStringList table, view, seq, routines, db;
    ASSERT_EQ(0, c->ReadTabKindGrants('T', tabid("t"), table, msg, nullptr)) << msg;
    ASSERT_EQ(0, c->ReadTabKindGrants('V', tabid("v"), view, msg, nullptr)) << msg;
    ASSERT_EQ(0, c->ReadTabKindGrants('Q', tabid("q"), seq, msg, nullptr)) << msg;
    // Id 0 with an empty id list names no single routine, and the result is expected to hold the
    // grants of both f and p. One list thus mixes FUNCTION and PROCEDURE statements.
    ASSERT_EQ(0, c->GetMeta()->ReadDBFunctionGrants(0, TIntVector{}, routines)) << CmdInfo(c.get());
    ASSERT_EQ(0, c->ReadDBGrants(db, msg)) << msg;

    // Compares whole entries, including the line feed, so a missing WITH GRANT OPTION or a
    // different grantor counts as not found.
    auto has = [](const TStringList &l, const std::string &line) { return l.IndexOf(line) >= 0; };
    const std::string as = " AS \"informix\"";
    // One GRANT statement for SELECT and INSERT comes back as two texts, one for each privilege.
    EXPECT_TRUE(has(table, "GRANT SELECT ON \"informix\".t TO \"alice\"" + as + " WITH GRANT OPTION;\n")) << table.Text();
    EXPECT_TRUE(has(table, "GRANT INSERT ON \"informix\".t TO \"alice\"" + as + " WITH GRANT OPTION;\n")) << table.Text();
    EXPECT_TRUE(has(table, "GRANT UPDATE ON \"informix\".t TO \"bob\"" + as + ";\n")) << table.Text();
    EXPECT_FALSE(has(table, "GRANT DELETE ON \"informix\".t TO \"bob\"" + as + ";\n")) << "revoked";
    // A column privilege is written once, for its own grantee.
    int columnLines = 0;
    // Counts matches instead of using has(), which could not tell one line from two. Each
    // comparison adds 1 or 0, so a column grant repeated for another of the table's grantees would
    // give 2 or more.
    for (int i = 0; i < table.Count(); ++i)
        columnLines += table[i] == "GRANT UPDATE (b) ON \"informix\".t TO \"alice\" AS \"informix\";\n";
    EXPECT_EQ(1, columnLines) << table.Text();
    EXPECT_TRUE(has(view, "GRANT SELECT ON \"informix\".v TO \"bob\"" + as + ";\n")) << view.Text();
    EXPECT_TRUE(has(seq, "GRANT SELECT ON \"informix\".q TO \"carol\"" + as + ";\n")) << seq.Text();
    EXPECT_TRUE(has(routines, "GRANT EXECUTE ON FUNCTION \"informix\".f TO \"bob\"" + as + " WITH GRANT OPTION;\n"))
        << routines.Text();
    EXPECT_TRUE(has(routines, "GRANT EXECUTE ON PROCEDURE \"informix\".p TO \"carol\"" + as + ";\n")) << routines.Text();
    // Database privileges are written without an AS clause, unlike those on objects.
    EXPECT_TRUE(has(db, "GRANT CONNECT TO \"bob\";\n")) << db.Text();
    EXPECT_TRUE(has(db, "GRANT RESOURCE TO \"carol\";\n")) << db.Text();
    EXPECT_TRUE(has(db, "GRANT DBA TO \"dave\";\n")) << db.Text();

    // Each written grant runs: the texts are statements of the server.
    for (const TStringList *l : {&table, &view, &seq, &routines, &db})
        for (int i = 0; i < l->Count(); ++i)
            Exec(c.get(), (*l)[i]);
    // Starts with an entry in the list so that the count of 0 below shows that the call empties
    // it, and not merely that it adds nothing.
    TStringList triggers{"x"};
    EXPECT_EQ(0, c->GetMeta()->ReadDBTriggerGrants(1, TIntVector{}, triggers));
    EXPECT_EQ(0, triggers.Count());
    EXPECT_EQ(rc::NotSupported, c->GetMeta()->ReadDBFunctionGrants("f", triggers));
}

// A name holding a double quote is written with the quote doubled, so each
// written statement makes the same name again.
TEST_F(IfxDDLTest, GrantTextsCarryNamesWithADoubleQuote)
{
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "create table t (a integer)");
    // Single quotes around the names let the double quote stand as an ordinary character, so the
    // catalogue holds r"x and u"v.
    Exec(c.get(), "create role 'r\"x'");
    Exec(c.get(), "grant 'r\"x' to 'u\"v'");
    Exec(c.get(), "grant select on t to 'u\"v'");
    // The lambda is called on the spot, so tabid is a number. It stays valid to the end because
    // the table itself is never dropped, only its grants.
    const auto tabid = [&] {
        TData rows;
        TStringList info;
        c->SelectResult("select tabid from systables where tabname='t'", rows, info);
        return rows.size() > 1 ? std::atoi(rows[1][0].c_str()) : 0;
    }();
    std::string msg;
    TStringList table, db;
    ASSERT_EQ(0, c->ReadTabKindGrants('T', tabid, table, msg, nullptr)) << msg;
    ASSERT_EQ(0, c->ReadDBGrants(db, msg)) << msg;
    // The name u"v has one quote inside and is written as "u""v", with two quotes inside the
    // delimiters.
    EXPECT_GE(table.IndexOf("GRANT SELECT ON \"informix\".t TO \"u\"\"v\" AS \"informix\";\n"), 0) << table.Text();
    EXPECT_GE(db.IndexOf("CREATE ROLE \"r\"\"x\";\n"), 0) << db.Text();
    EXPECT_GE(db.IndexOf("GRANT \"r\"\"x\" TO \"u\"\"v\";\n"), 0) << db.Text();

    // Made again from the texts alone, the catalogue holds the same names.
    Exec(c.get(), "revoke select on t from 'u\"v'");
    // Dropping the role also removes its grant to the user, so whatever is found in sysroleauth at
    // the end comes from the replayed texts.
    Exec(c.get(), "drop role 'r\"x'");
    // The db list goes first because it holds the role, and within it CREATE ROLE has to come
    // before the GRANT of that role. The filter keeps to statements that carry one of the two
    // quoted names.
    for (const TStringList *l : {&db, &table})
        for (int i = 0; i < l->Count(); ++i)
            if ((*l)[i].find("r\"\"x") != std::string::npos || (*l)[i].find("u\"\"v") != std::string::npos)
                Exec(c.get(), (*l)[i]);
    TData rows;
    TStringList info;
    c->SelectResult("select rolename, grantee from sysroleauth", rows, info);
    // The header and exactly one row: the role was granted once, to one user.
    ASSERT_EQ(2u, rows.size());
    // Trailing blanks are removed before comparing, so padding in the catalogue column does not
    // matter.
    EXPECT_EQ("r\"x", TrimRightEx(rows[1][0]));
    EXPECT_EQ("u\"v", TrimRightEx(rows[1][1]));
    TData count;
    c->SelectResult("select count(*) from systabauth where tabid=" + std::to_string(tabid) + " and grantee='u\"v'",
                    count, info);
    ASSERT_EQ(2u, count.size());
    EXPECT_EQ("1", TrimEx(count[1][0]));
}

TEST_F(IfxDDLTest, QualifiedNamesBuiltAndSplit)
{
    const struct {
        // The full form is database@server:owner.name, and an empty part is left out together with
        // its separator: without an owner, stores:customer has no point.
        const char *server, *database, *owner, *name, *qualified;
        bool built;
    } cases[] = {
        {"ol_srv", "stores", "informix", "customer", "stores@ol_srv:informix.customer", true},
        {"", "stores", "informix", "customer", "stores:informix.customer", true},
        {"", "stores", "", "customer", "stores:customer", true},
        {"ol_srv", "stores", "", "customer", "stores@ol_srv:customer", true},
        {"", "", "informix", "customer", "informix.customer", true},
        {"", "", "", "customer", "customer", true},
        {"ol_srv", "", "informix", "customer", "", false}, // a server needs a database
    };
    for (const auto &k : cases) {
        // Starts with a value that is not a result, so a call that reports success without setting
        // q is noticed.
        std::string q = "old";
        EXPECT_EQ(k.built, IfxQuoteQualifier(k.server, k.database, k.owner, k.name, q)) << k.qualified;
        if (k.built) {
            EXPECT_EQ(k.qualified, q);
            // and split back into the same parts
            std::string s, d, o, n;
            // Splitting has to give back every part, including the empty ones, so that the two
            // functions stay exact opposites for names that can be built.
            EXPECT_TRUE(IfxUnquoteQualifier(q, s, d, o, n)) << q;
            EXPECT_EQ(std::vector<std::string>({k.server, k.database, k.owner, k.name}),
                      std::vector<std::string>({s, d, o, n}))
                << q;
        }
    }
    Ref<TVNTInformix> c = NewConnection();
    std::string q = "old";
    EXPECT_FALSE(c->QuoteQualifier("ol_srv", "", "", "t", q));
    // A refused build clears the output, so a caller cannot go on using the previous name by
    // mistake.
    EXPECT_TRUE(q.empty());
    std::string s, d, o, n;
    // An empty text splits successfully, whereas an owner followed by a point and no name, as in
    // the next line, is refused.
    EXPECT_TRUE(c->UnquoteQualifier("", s, d, o, n));
    EXPECT_FALSE(c->UnquoteQualifier("stores:informix.", s, d, o, n));
    EXPECT_TRUE(c->UnquoteQualifier("a.b.c", s, d, o, n));
    EXPECT_EQ("a", o);
    EXPECT_EQ("b.c", n) << "a second point stays in the name";
}

TEST_F(IfxDDLTest, QuotedLiteralTypes)
{
    Ref<TVNTInformix> conn = NewConnection();
    IVNTConnection *c = conn.get();
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    // The codes from 0x100 up carry flag bits above the low byte, such as 256 for NOT NULL. They
    // must be judged by the low byte alone, so 0x100 + 13 is quoted just like 13.
    for (int code : {0, 7, 10, 13, 14, 15, 16, 22, 40, 41, 0x100, 0x100 + 13, 2048 + 0})
        EXPECT_TRUE(c->NeedQuotedString(code) && meta->NeedQuotedString(code)) << code;
    // Here both sides must say no; a single yes from either of them fails the check.
    for (int code : {1, 2, 3, 5, 6, 8, 17, 48, 170})
        EXPECT_FALSE(c->NeedQuotedString(code) || meta->NeedQuotedString(code)) << code;
    // LVARCHAR and BOOLEAN, as base types and as a result header gives them (161, 165).
    for (int code : {43, 45, 161, 165}) {
        // The two functions differ on purpose for these codes, so one cannot simply be replaced by
        // the other.
        EXPECT_TRUE(c->NeedQuotedString(code)) << code;
        EXPECT_FALSE(meta->NeedQuotedString(code)) << code << ": the catalogue view leaves them out";
    }
}

TEST_F(IfxDDLTest, DropEmptyAndCreateDatabase)
{
    Ref<TVNTInformix> c = Connected("with log");
    StmtLog log;
    log.Attach(c.get());
    Exec(c.get(), "create table t (a integer)");
    Exec(c.get(), "insert into t values (1)");
    Exec(c.get(), "create view stock_v as select a from t");

    EXPECT_EQ(0, c->Drop("DBEvent", "x"));
    EXPECT_EQ(rc::NotSupported, c->Drop("Index", "x"));
    // Discards the entries of the setup statements, so that front() below is the drop itself.
    log.Take();
    ASSERT_EQ(0, c->Drop("View", "stock_v"));
    EXPECT_EQ("drop view stock_v\n", CmdInfo(c.get()));
    auto entries = log.Take();
    ASSERT_FALSE(entries.empty());
    // The log has the bare statement, while the command info above adds a line feed.
    EXPECT_EQ("drop view stock_v", entries.front().text);
    EXPECT_GT(entries.front().id, 0) << "the dropped view's id is reported";

    // A name that would change the statement is refused before anything runs.
    EXPECT_EQ(27, c->Drop("Tabelle", "t; drop table t"));
    EXPECT_EQ(27, c->EmptyTable("t where 1=1"));

    ASSERT_EQ(0, c->EmptyTable("t"));
    EXPECT_EQ("truncate table t\n", CmdInfo(c.get())) << "a 11.50 server truncates";
    TData rows;
    TStringList info;
    ASSERT_EQ(0, c->SelectResult("select count(*) from t", rows, info));
    EXPECT_EQ("0", rows[1][0]);

    const std::string name = Unique("stock");
    // An empty IFX_DBSPACE adds no IN clause, and log mode 2 gives "with buffered log".
    TStringList params{"IFX_DBNAME=" + name, "IFX_DBSPACE=", "IFX_LOGMODE=2"};
    ASSERT_EQ(0, c->InternalCreateDatabase(params)) << CmdInfo(c.get());
    EXPECT_EQ("create database " + name + " with buffered log\n", CmdInfo(c.get()));
    EXPECT_EQ(name, c->CurrentDatabase());
    entries = log.Take();
    ASSERT_GE(entries.size(), 2u);
    // The creation is followed by an explicit DATABASE statement, which must be the last entry, so
    // the new database is selected when the call returns.
    EXPECT_EQ("DATABASE " + name, entries.back().text);

    const std::string plain = Unique("nolog");
    // Without IFX_LOGMODE no log clause is written, and HasLog() must then answer for the new
    // database and no longer for the one before.
    ASSERT_EQ(0, c->InternalCreateDatabase(TStringList{"IFX_DBNAME=" + plain, "IFX_DBSPACE=datadbs"}));
    EXPECT_EQ("create database " + plain + " in datadbs\n", CmdInfo(c.get()));
    EXPECT_FALSE(c->HasLog());
    EXPECT_EQ(27, c->InternalCreateDatabase(TStringList{"IFX_DBNAME=x; drop database y"}));

    // This works because the connection has moved on to the plain database: the server does not
    // drop a database that is current. The failing SelectDB afterwards confirms that it is gone.
    ASSERT_EQ(0, c->Drop("DBSchema", name)) << CmdInfo(c.get());
    EXPECT_NE(0, c->SelectDB(name));
}

// A table's text replayed where its foreign key cannot be made yet: the replay
// fails with that statement, though the grants after it are made.
TEST_F(IfxDDLTest, ReplayedTextReportsTheKeyItCouldNotMake)
{
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "create table parent (id integer not null, primary key (id) constraint pk_parent)");
    Exec(c.get(), "create table child (id integer, p integer, foreign key (p) references parent (id) "
                  "constraint fk_child)");
    Exec(c.get(), "grant select on child to alice");
    std::string ddl, more, owner;
    ASSERT_EQ(0, c->GetMeta()->ReadDBTable("child", 1, -1, -1, ddl, more, owner));
    const std::size_t key = more.find("FOREIGN KEY");
    ASSERT_NE(std::string::npos, key) << more;
    // A condition for the test to mean anything: with a GRANT after the key, the failure lies in
    // the middle of the script, and a later success could hide it.
    ASSERT_NE(std::string::npos, more.find("GRANT", key)) << "the key is not the last statement: " << more;

    // The new database has no parent table, so CREATE TABLE succeeds, the foreign key fails and
    // the GRANT succeeds again.
    Exec(c.get(), "create database " + Unique("replay") + " with log");
    // The arguments read as 0 > code, so a negative result is expected, although the last
    // statement of the script ran without error.
    EXPECT_GT(0, c->ExecDirect(ddl + more)) << CmdInfo(c.get());
    const std::string info = CmdInfo(c.get());
    // The command info has to name the statement that failed, not the one that ran last.
    EXPECT_NE(std::string::npos, info.find("FOREIGN KEY(p) REFERENCES 'informix'.parent")) << info;
    // The server's view: the table and its grant are there, the key is not.
    EXPECT_EQ(std::vector<std::string>{"1"}, RowsOf(c.get(), "select count(*) from systables where tabname='child'"));
    EXPECT_EQ(std::vector<std::string>{"0"},
              RowsOf(c.get(), "select count(*) from sysconstraints where constrname='fk_child'"));
    EXPECT_EQ(std::vector<std::string>{"1"},
              RowsOf(c.get(), "select count(*) from systabauth a, systables t where a.tabid=t.tabid and "
                              "t.tabname='child' and a.grantee='alice'"));
}

// The table text carries where a serial column stands and names BIGINT and
// BIGSERIAL read from the catalogue.
TEST_F(IfxDDLTest, SerialsKeepTheirNextValueAndBigTypesTheirNames)
{
    Ref<TVNTInformix> c = Connected("with log");
    // No row is inserted into s1, so its counter must come back as the start value 101. BIGINT is
    // used with and without NOT NULL because that flag is part of the stored type number.
    Exec(c.get(), "create table s1 (id serial(101) not null, b bigint, n bigint not null)");
    Exec(c.get(), "create table s2 (id bigserial not null, x int)");
    Exec(c.get(), "create table s3 (id serial8(5), x int)");
    Exec(c.get(), "insert into s2 (x) values (1)");
    Exec(c.get(), "insert into s2 (x) values (2)");
    // The two inserts took the values 1 and 2, so the counter stands at 3. Deleting the second row
    // leaves 1 as the highest id; a text derived from the rows would say 2, but BIGSERIAL(3) is
    // expected.
    Exec(c.get(), "delete from s2 where x = 2");
    const struct {
        const char *table, *text;
    } cases[] = {
        {"s1", "CREATE TABLE 'informix'.s1 (\n id SERIAL(101) NOT NULL,\n b BIGINT,\n n BIGINT NOT NULL\n)"},
        {"s2", "CREATE TABLE 'informix'.s2 (\n id BIGSERIAL(3) NOT NULL,\n x INTEGER\n)"},
        {"s3", "CREATE TABLE 'informix'.s3 (\n id SERIAL8(5),\n x INTEGER\n)"},
    };
    for (const auto &k : cases) {
        std::string ddl, more, owner;
        ASSERT_EQ(0, c->GetMeta()->ReadDBTable(k.table, 0, -1, -1, ddl, more, owner)) << CmdInfo(c.get());
        // Only the beginning is compared, so the storage clauses after the closing bracket do not
        // matter here.
        EXPECT_EQ(0u, ddl.find(k.text)) << ddl;
    }
    // A counter that moved on with the rows is written where it stands.
    Exec(c.get(), "create table s4 (id serial, x int)");
    // The column starts at 1 and this row uses it up, so the text must say SERIAL(2).
    Exec(c.get(), "insert into s4 (x) values (1)");
    std::string ddl, more, owner;
    ASSERT_EQ(0, c->GetMeta()->ReadDBTable("s4", 0, -1, -1, ddl, more, owner));
    EXPECT_EQ(0u, ddl.find("CREATE TABLE 'informix'.s4 (\n id SERIAL(2),\n x INTEGER\n)")) << ddl;
}
