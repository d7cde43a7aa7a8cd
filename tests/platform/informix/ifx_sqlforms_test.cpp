// The SQL forms the Informix engine sends against the catalogue and sysmaster:
// OUTER joins, owner and database qualifiers, casts, INTO TEMP, keywords as
// column names, and the sysmaster tables computed from the server folder.
#include "ifx_fixture.h"

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ifxtest;

// Sends SQL text through the fixture's connection and compares the rows that come back, written as
// one string, with an expected string. SetUp gives a test its own logged database with four small
// related tables, and many expected texts are worked out from those few rows, so a change to the
// sample data changes results further down. The sysmaster tests depend besides on the server's
// settings, on the database just made and on session files named after process ids.
class IfxSqlFormsTest : public IfxFixture {
protected:
    // The database must exist and be current before the tables are made, since the statements
    // below name none. A failed ASSERT ends the set-up, and GoogleTest then skips the test body.
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        m_db = Unique("formsdb");
        CreateDatabase(m_conn, m_db, "with log");
        // A 0 for a SERIAL column asks for the next number, so the customers get ids 1 to 3 and
        // the orders nr 1 to 3. Orders 1 and 2 belong to customer 1, order 3 to customer 3 and
        // none to customer 2, which leaves the OUTER joins a row to fill with NULLs.
        const char *setup[] = {
            "create table kunde (id serial not null, name char(20), ort varchar(30))",
            "create table auftrag (nr serial, kunde integer, betrag money(10,2))",
            "create table posten (nr integer, auftrag integer, art char(5))",
            "create table merkmal (id integer, order integer)",
            "insert into kunde values (0, 'Meier', 'Bonn')",
            "insert into kunde values (0, 'Schulz', 'K\xf6ln')", // ISO 8859-1
            "insert into kunde values (0, 'meyer', 'Bonn')",
            "insert into auftrag values (0, 1, 10.5)",
            "insert into auftrag values (0, 1, 20)",
            "insert into auftrag values (0, 3, 5)",
            "insert into posten values (1, 1, 'A')",
            "insert into posten values (2, 3, 'B')",
            "insert into merkmal values (1, 7)",
        };
        for (const char *s : setup) ASSERT_EQ(0, Exec(s)) << s;
    }

    std::string m_conn, m_db;
};

TEST_F(IfxSqlFormsTest, QueriesGiveTheirRows)
{
    struct Case {
        std::string sql;
        std::string rows; // "a|b;" per row, or "#n" for a row count
        int code = 0;
    };
    // A condition on the outer table blanks its columns, while one on the main table drops the
    // row. With betrag > 15 customer 1 keeps order 2 (20) and customers 2 and 3 show NULL, but ort
    // = 'Bonn' removes customer 2. In the nested form order 2 has no item, so p.art alone is NULL.
    // Capitals sort before small letters, hence Meier, Schulz, meyer.
    const std::vector<Case> cases = {
        // OUTER forms: the customer without orders stays, with NULLs
        {"select k.name, a.nr from kunde k, outer auftrag a where a.kunde = k.id order by 1, 2",
         "Meier|1;Meier|2;Schulz|<null>;meyer|3;"},
        {"select k.id, a.nr, p.art from kunde k, outer (auftrag a, outer posten p) "
         "where a.kunde = k.id and p.auftrag = a.nr and k.ort = 'Bonn' order by 1, 2",
         "1|1|A;1|2|<null>;3|3|B;"},
        {"select k.id, a.nr from kunde k, outer(auftrag a) where k.id = a.kunde and a.betrag > 15 order by 1",
         "1|2;2|<null>;3|<null>;"},
        // an outer condition with OR stays one condition
        {"select k.id, a.nr from kunde k, outer auftrag a where a.kunde = k.id and (a.nr = 1 or a.nr = 3) order by 1, 2",
         "1|1;2|<null>;3|3;"},
        // BETWEEN's AND is no conjunction
        {"select k.id from kunde k, outer auftrag a where a.kunde = k.id and k.id between 2 and 3 order by 1",
         "2;3;"},
        // owner and database qualifiers
        {"select count(*) from 'informix'.kunde", "3;"},
        {"select count(*) from \"informix\".kunde k where k.id > 1", "2;"},
        {"select count(*) from informix.kunde", "3;"},
        {"select count(*) from " + m_db + ":'informix'.kunde", "3;"},
        {"select count(*) from " + m_db + "@ol_vnt:informix.kunde", "3;"},
        // casts, MATCHES, keywords as column names, positional ORDER BY
        {"select name::lvarchar from kunde where id::varchar(10) = '2'", "Schulz;"},
        {"select name from kunde where name matches '[Mm]e*' order by 1", "Meier;meyer;"},
        {"select name from kunde where name matches 'M?ier'", "Meier;"},
        {"select m.order from merkmal m", "7;"},
        {"select name from kunde where name = 'Meier     ' and ort = 'Bonn'", "Meier;"},
        {"select first 1 skip 1 name from kunde order by 1", "Schulz;"},
        {"select tabname from systables where tabid = 1 union select tabname from systables where tabid = 2 order by 1",
         "syscolumns;systables;"},
        // comments and hints
        {"select {+ORDERED} count(*) -- counted\n from kunde /* all */", "3;"},
        // expressions the catalogue queries use
        {"select TRIM(name) || '/' || LENGTH(ort), UPPER(ort), LOWER(name) from kunde where id = 2", "Schulz/4|K\xd6LN|schulz;"},
        {"select case when id = 1 then 'eins' else 'mehr' end from kunde order by id", "eins;mehr;mehr;"},
        {"select name from kunde where id in (select kunde from auftrag) order by 1", "Meier;meyer;"},
        {"select (select count(*) from auftrag a where a.kunde = k.id) from kunde k order by k.id", "2;0;1;"},
        {"select count(*) from kunde where rowid > 0", "3;"},
        {"select name, count(*) from kunde group by 1 order by 2 desc, 1", "Meier|1;Schulz|1;meyer|1;"},
    };
    for (const auto &k : cases) {
        auto r = Query(k.sql);
        EXPECT_EQ(k.code, r.code) << k.sql;
        // A statement that is expected to fail has its code compared and nothing else.
        if (k.code) continue;
        EXPECT_EQ(k.rows, Rows(r)) << k.sql;
    }
}

TEST_F(IfxSqlFormsTest, UpdateOfAColumnListTakesARowOfValues)
{
    ASSERT_EQ(0, Exec("update kunde set (name, ort) = ('Meyer', 'Bad Godesberg') where id = 3"));
    EXPECT_EQ("Meyer|Bad Godesberg;", Rows(Query("select name, ort from kunde where id = 3")));
}

TEST_F(IfxSqlFormsTest, IntoTempMakesATable)
{
    // Customers 1 and 3 live in Bonn, hence the count of 2. The temp table stays on this
    // connection until it is dropped, which the -310 below relies on.
    ASSERT_EQ(0, Exec("select id, name from kunde where ort = 'Bonn' into temp tk with no log"));
    EXPECT_EQ("2;", Rows(Query("select count(*) from tk")));
    // the columns describe as their source columns: CHAR values come padded to 20
    auto r = Query("select name from tk where id = 1");
    ASSERT_EQ(1u, r.rows.size());
    // This reads the raw value; the texts built by Rows are compared without the padding.
    EXPECT_EQ(20u, r.rows[0][0].size());
    EXPECT_EQ(-310, Exec("select id from kunde into temp tk"));
    ASSERT_EQ(0, Exec("drop table tk"));
    // -206 (no such table) shows that the drop really removed the temp table.
    EXPECT_EQ(-206, Query("select count(*) from tk").code);
}

TEST_F(IfxSqlFormsTest, SysmasterAnswersFromTheServerFolder)
{
    struct Case {
        std::string sql;
        std::string rows;
    };
    // Several answers follow from SetUp: "with log" gives is_logging 1, and three serial inserts
    // leave 4 as the next serialv of kunde. The dbspaces, the page size and the locale are not set
    // in this test, so they change with the server's settings. Filters on DBINFO('sessionid') keep
    // other sessions out of the answer.
    const std::vector<Case> cases = {
        {"SELECT ODB_DBName FROM sysmaster:'informix'.SysOpenDB WHERE ODB_SessionID = DBINFO('sessionid') AND "
         "ODB_IsCurrent = \"Y\"", m_db + ";"},
        {"select name, owner, is_logging, is_ansi from sysmaster:sysdbspartn where LOWER(name) matches '" + m_db + "'",
         m_db + "|informix|1|0;"},
        {"select DBINFO(\"DBSPACE\",partnum) dbspace from sysmaster:sysdbspartn where LOWER(name)='" + m_db + "'",
         "rootdbs;"},
        {"select dbs_collate from sysmaster:sysdbslocale where dbs_dbsname like \"" + m_db + "\"", "de_de.8859-1;"},
        {"select cf_effective from sysmaster:syscfgtab where UPPER(cf_name)='SBSPACENAME'", "sbspace1;"},
        {"select count(*) from sysmaster:syscfgtab where cf_name = 'NETTYPE'", "2;"},
        {"select sh_pagesize from sysmaster:sysshmvals", "2048;"},
        {"select distinct name from sysmaster:sysdbspaces where is_sbspace=1", "sbspace1;"},
        {"select distinct name from sysmaster:sysdbspaces where is_sbspace=0 order by 1", "datadbs;rootdbs;"},
        {"SELECT USER FROM sysmaster:\"informix\".systables WHERE tabid=1", "informix;"},
        {"select local from sysmaster:sysscblst where sid=DBINFO('sessionid')", "1;"},
        {"select t.tabname from sysmaster:systabnames t, sysmaster:sysptnhdr p, systables s "
         "where p.partnum = t.partnum and s.partnum = t.partnum and s.tabname = 'auftrag'", "auftrag;"},
        {"select serialv from sysmaster:sysptnhdr p,sysmaster:systabnames t where t.tabname='kunde' and p.partnum=t.partnum",
         "4;"},
        {"select count(*) from sysmaster:syslogs where is_current = 1", "1;"},
    };
    for (const auto &k : cases) {
        auto r = Query(k.sql);
        EXPECT_EQ(0, r.code) << k.sql;
        EXPECT_EQ(k.rows, Rows(r)) << k.sql;
    }
    // the session list of the sessions window: only sessions with a current database
    auto r = Query("SELECT l.sid session_id,l.username,l.hostname,DBINFO(\"utc_to_datetime\",l.connected) connected,"
                   "o.odb_dbname dbname FROM sysmaster:sysscblst l,sysmaster:sysrstcb b,sysmaster:sysopendb o "
                   "where l.address = b.scb AND o.odb_sessionid = l.sid AND o.odb_iscurrent='Y' AND "
                   "sysmaster:bitval(b.flags,'0x80000') = 1 AND LOWER(o.odb_dbname) matches '" + m_db + "' order by 1");
    ASSERT_EQ(0, r.code);
    // The database name is unique to this test, so its own session is the one that can match.
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("informix", Trim(r.rows[0][1]));
    // 19 characters is the length of a full YYYY-MM-DD hh:mm:ss.
    EXPECT_EQ(19u, r.rows[0][3].size()) << r.rows[0][3];
    EXPECT_EQ(m_db, Trim(r.rows[0][4]));
    // the table information query: outer sysmaster tables, one row even without extents
    r = Query("select t.tabid, DBINFO('dbspace', t.partnum) dbsname, i.ti_nrows from systables t,"
              "outer(sysmaster:systabinfo i),outer(sysmaster:sysptnext n) where t.tabname='kunde' and "
              "i.ti_partnum=t.partnum and n.pe_partnum=t.partnum");
    ASSERT_EQ(0, r.code);
    // Were the sysmaster tables joined plainly, a table without an extent row would vanish from
    // the result.
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("rootdbs", r.rows[0][1]);
    EXPECT_EQ("3", r.rows[0][2]);
}

TEST_F(IfxSqlFormsTest, SessionsOfOtherProcessesComeFromTheSessionFiles)
{
    const std::string dir = Root() + "/" + kServer + "/sessions/";
    // this process has published its own session with its database
    std::ifstream own(dir + std::to_string(getpid()));
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string all((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
    // The tabs on both sides make the user and database match as whole fields. The records written
    // below have the same layout: session id, user, database, seconds.
    EXPECT_NE(std::string::npos, all.find("\tinformix\t" + m_db + "\t")) << all;

    // a live process (our parent) with one session; a process that has ended
    pid_t parent = getppid();
    { std::ofstream(dir + std::to_string(parent)) << "4711\tbob\tlagerdb\t1700000000\n"; }
    // The child exists just to supply the id of a process that has ended. Until waitpid collects
    // it, the id still belongs to a zombie, so the wait comes before the file is written and
    // queried.
    pid_t child = fork();
    // _exit leaves without running exit handlers or flushing buffers copied from the test process.
    if (child == 0) _exit(0);
    // After a failed fork, waitpid(-1) would wait for some other child.
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    { std::ofstream(dir + std::to_string(child)) << "4712\tgone\tolddb\t1700000000\n"; }

    EXPECT_EQ("bob|lagerdb;", Rows(Query("select s.username, o.odb_dbname from sysmaster:syssessions s,"
                                         " sysmaster:sysopendb o where o.odb_sessionid = s.sid and s.sid = 4711")));
    EXPECT_EQ("0;", Rows(Query("select count(*) from sysmaster:syssessions where sid = 4712")));
    // The queries before this line are what clear away the dead process's file, so the check has
    // to follow them.
    EXPECT_FALSE(std::filesystem::exists(dir + std::to_string(child)));
    // The parent is still alive, so its file would stay and keep showing session 4711 to later
    // queries on this folder.
    std::filesystem::remove(dir + std::to_string(parent));
}
