// The server host's commands as SYSTEM runs them: each form with its effect,
// hostile lines refused with nothing changed, sessions ended and the
// single-user mode seen by another user.
#include "ifx_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ifxtest;
namespace fs = std::filesystem;

namespace {

// A file that is missing reads as the empty text, the same as an empty one, so tests check
// existence separately.
std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Put(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// Every file below a folder with its contents: what a refused line must not change.
std::string Snapshot(const std::string &dir)
{
    std::string out;
    std::error_code ec;
    // With the error code a missing folder gives no entries instead of throwing. The single_user
    // file is left out, so its coming and going does not count as a change.
    for (const auto &e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().filename() != "single_user")
            out += e.path().string() + "=" + Slurp(e.path().string()) + "\n";
    return out;
}

} // namespace

// Gives each test an informix connection and a logged database of its own, with three rows picked
// for the file format: a delimiter inside a value, NULLs and a backslash. The host area belongs to
// the server, so files left there by one test are still present for the next one in the same
// process.
class IfxHostCmdTest : public IfxFixture {
protected:
    static std::string Area() { return Root() + "/" + kServer + "/host"; }
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        m_db = Unique("hostdb");
        // The new database becomes the current one, so the statements below need no DATABASE
        // first.
        CreateDatabase(m_conn, m_db, "with log");
        ASSERT_EQ(0, Exec("create table item (id integer, name varchar(20), day date)"));
        ASSERT_EQ(0, Exec("insert into item values (1, 'a|b', '13.12.2026');insert into item values (2, NULL, NULL);"
                          "insert into item values (3, 'back\\slash', '01.01.2000')"));
        fs::create_directories(Area());
    }
    void TearDown() override
    {
        sqli_connect_set(0, m_conn.c_str(), 0);
        // A test that stops early may leave the single-user mode on, and alice would then be
        // refused with -27002 in later tests. It takes an administrator, hence the switch to
        // informix's connection, and it must run before the base class closes that connection.
        vntifx_system("onmode -m");
        IfxFixture::TearDown();
    }
    std::string m_conn, m_db;
};

TEST_F(IfxHostCmdTest, UnloadAndLoadThroughDbaccessKeepEveryValue)
{
    std::string unload = "echo 'unload to \"" + m_db + ".unl\" delimiter \"|\" select * from item order by id;' | dbaccess " + m_db;
    ASSERT_EQ(0, vntifx_system(unload.c_str())) << fnsqlca()->sqlerrm;
    // Each value ends with the delimiter, the last one too. Inside a value the delimiter and the
    // backslash get a backslash in front: a|b is written a\|b.
    EXPECT_EQ("1|a\\|b|13.12.2026|\n2|||\n3|back\\\\slash|01.01.2000|\n", Slurp(Area() + "/" + m_db + ".unl"));

    ASSERT_EQ(0, Exec("create table copy (id integer, name varchar(20), day date)"));
    std::string load = "$INFORMIXDIR/bin/dbaccess";
    // This line uses the other accepted spellings, the program with its $INFORMIXDIR path and the
    // file with its absolute path.
    load = "echo 'load from \"" + Area() + "/" + m_db + ".unl\" insert into copy;' | " + load + " " + m_db;
    ASSERT_EQ(0, vntifx_system(load.c_str())) << fnsqlca()->sqlerrm;
    // sqlerrd[2] holds the number of rows processed.
    EXPECT_EQ(3, fnsqlca()->sqlerrd[2]);
    QueryResult q = Query("select id, name, day from copy order by id");
    ASSERT_EQ(3u, q.rows.size());
    EXPECT_EQ("a|b", q.rows[0][1]);
    EXPECT_EQ("<null>", q.rows[1][1]);
    EXPECT_EQ("back\\slash", q.rows[2][1]);
    // Query renders a DATE as a day number, so the loaded day is compared with the one in item.
    EXPECT_EQ(q.rows[0][2], Query("select day from item where id = 1").rows.at(0).at(0));
}

TEST_F(IfxHostCmdTest, AnEmptyTextIsUnloadedAndLoadedApartFromNull)
{
    // an empty text is a backslash and a blank, NULL nothing; CHAR loses its trailing blanks
    ASSERT_EQ(0, Exec("create table tag (id integer, name varchar(10), code char(6))"));
    ASSERT_EQ(0, Exec("insert into tag values (1, '', '');insert into tag values (2, ' ', 'ab  ');"
                      "insert into tag values (3, NULL, NULL)"));
    std::string unload = "echo 'unload to \"tag.unl\" select * from tag order by id;' | dbaccess " + m_db;
    ASSERT_EQ(0, vntifx_system(unload.c_str())) << fnsqlca()->sqlerrm;
    // In row 2 the VARCHAR keeps its single blank, while the CHAR value, padded to six characters,
    // is cut back to ab.
    EXPECT_EQ("1|\\ |\\ |\n2| |ab|\n3|||\n", Slurp(Area() + "/tag.unl"));

    ASSERT_EQ(0, Exec("create table copy (id integer, name varchar(10), code char(6))"));
    std::string load = "echo 'load from \"tag.unl\" insert into copy;' | dbaccess " + m_db;
    ASSERT_EQ(0, vntifx_system(load.c_str())) << fnsqlca()->sqlerrm;
    QueryResult q = Query("select name, name is null, length(name) from copy order by id");
    ASSERT_EQ(3u, q.rows.size());
    EXPECT_EQ("0", q.rows[0][1]); // not NULL
    EXPECT_EQ("0", q.rows[0][2]);
    EXPECT_EQ(" ", q.rows[1][0]); // an unescaped blank stays a blank
    EXPECT_EQ("1", q.rows[2][1]);
}

TEST_F(IfxHostCmdTest, ALoadThatFailsPartwayAddsNoRow)
{
    ASSERT_EQ(0, Exec("create table copy (id integer, day date)"));
    // The first row is valid and the second has month 13, so a count of 0 shows that row 1 was
    // taken back.
    Put(Area() + "/bad.unl", "1|13.12.2026|\n2|45.13.2026|\n");
    std::string load = "echo 'load from \"bad.unl\" insert into copy;' | dbaccess " + m_db;
    EXPECT_GT(0, vntifx_system(load.c_str()));
    EXPECT_EQ("0", Query("select count(*) from copy").rows.at(0).at(0));
    Put(Area() + "/short.unl", "1|\n");
    load = "echo 'load from \"short.unl\" insert into copy;' | dbaccess " + m_db;
    EXPECT_GT(0, vntifx_system(load.c_str())); // fewer values than columns
    EXPECT_EQ("0", Query("select count(*) from copy").rows.at(0).at(0));
}

TEST_F(IfxHostCmdTest, LogDumpAndRemoveWorkInsideTheHostArea)
{
    // the working folder sysscblst gives is the host area: the dump the engine builds lands there
    QueryResult cwd = Query("select cwd from sysmaster:sysscblst where sid=DBINFO('sessionid')");
    ASSERT_EQ(1u, cwd.rows.size());
    std::string dir = cwd.rows[0][0];
    // cwd may arrive padded with blanks, which would otherwise end up in the path.
    dir = dir.substr(0, dir.find_last_not_of(' ') + 1);
    // Both sides are resolved, so different spellings of one folder compare equal.
    EXPECT_EQ(fs::canonical(Area()).string(), fs::canonical(dir).string());
    std::string line = "$INFORMIXDIR/bin/onlog -n 3 > " + dir + "/3.dat";
    ASSERT_EQ(0, vntifx_system(line.c_str())) << fnsqlca()->sqlerrm;
    EXPECT_NE(std::string::npos, Slurp(Area() + "/3.dat").find("Log 3"));
    EXPECT_EQ(-668, vntifx_system("onlog -n 99 > 99.dat")); // no such log
    // A shell would create the target before running onlog; here a failed dump must leave no file.
    EXPECT_FALSE(fs::exists(Area() + "/99.dat"));

    ASSERT_EQ(0, vntifx_system("rm 3.dat"));
    EXPECT_FALSE(fs::exists(Area() + "/3.dat"));
    EXPECT_EQ(-668, vntifx_system("rm 3.dat")); // already gone
}

TEST_F(IfxHostCmdTest, HostileLinesAreRefusedAndChangeNothing)
{
    Put(Area() + "/keep.unl", "1|x|\n");
    Put(Root() + "/outside.txt", "outside");
    fs::create_directories(Area() + "/sub");
    const std::string db = " | dbaccess " + m_db;
    // Each line departs in some way from the accepted forms: a second command by separator, pipe,
    // substitution or newline, an option or extra argument, a path that leaves the area, another
    // program, a second or different SQL statement, another database. Several begin exactly like
    // an accepted line, so the whole line has to fit, not just its start.
    const std::string lines[] = {
        "onmode -z 1; rm keep.unl",
        "onmode -z 1 | rm keep.unl",
        "onmode -z `rm keep.unl`",
        "onmode -z $(rm keep.unl)",
        "onmode -z 1 && rm keep.unl",
        "onmode -z 1\nrm keep.unl",
        "rm keep.unl other.unl",
        "rm -rf keep.unl",
        "rm ../outside.txt",
        "rm sub/../../outside.txt",
        "rm " + Root() + "/outside.txt",
        "rm /etc/passwd",
        "rm $HOME/keep.unl",
        "rm sub",
        "rm",
        "sh -c 'rm keep.unl'",
        "/bin/rm keep.unl",
        "onlog -n 1 > ../outside.txt",
        "onlog -n 1 >> keep.unl",
        "onlog -n 1 > /tmp/x.dat",
        "echo 'unload to \"../outside.txt\" select * from item;'" + db,
        "echo 'unload to \"keep.unl\" select * from item;'" + db + "; rm keep.unl",
        "echo 'unload to \"keep.unl\" select * from item;' | sh",
        "echo 'unload to \"keep.unl\" select * from item;'" + db + " > keep.unl",
        "echo 'unload to \"keep.unl\" select * from item; drop table item;'" + db,
        "echo 'unload to \"keep.unl\" delete from item;'" + db,
        "echo 'load from \"keep.unl\" insert into item select * from item;'" + db,
        "echo 'unload to \"keep.unl\" select * from item;' | dbaccess otherdb",
        "echo 'unload to \"`id`.unl\" select * from item;'" + db,
        "echo 'unload to \"keep.unl\" delimiter \"\\\" select * from item;'" + db,
        "echo \"unload to keep.unl select * from item;\"" + db,
        "",
    };
    // outside.txt lies above the area, so its text is added by hand.
    auto snapshot = [&] { return Snapshot(Area()) + Slurp(Root() + "/outside.txt"); };
    std::string before = snapshot();
    // Files alone would not show a DELETE or a load, so the row count is compared as well.
    std::string rows = Query("select count(*) from item").rows.at(0).at(0);
    for (const auto &line : lines) {
        EXPECT_EQ(-668, vntifx_system(line.c_str())) << line;
        EXPECT_EQ(before, snapshot()) << line;
    }
    EXPECT_EQ(rows, Query("select count(*) from item").rows.at(0).at(0));
    EXPECT_TRUE(fs::exists(Root() + "/outside.txt"));
}

TEST_F(IfxHostCmdTest, OnmodeEndsAnotherSessionAndItsNextCallFails)
{
    std::string self = Query("select DBINFO('sessionid') from systables where tabid = 1").rows.at(0).at(0);
    std::string other = Unique("c");
    ASSERT_EQ(0, Connect(other, m_db, "alice", "alice-pw"));
    // Connect made alice's connection the current one, so the same query now gives her session.
    std::string sid = Query("select DBINFO('sessionid') from systables where tabid = 1").rows.at(0).at(0);
    EXPECT_EQ(-668, vntifx_system(("onmode -z " + self).c_str())); // alice is no administrator
    ASSERT_EQ(0, Exec("begin work"));
    // Left uncommitted on purpose: ending the session has to roll it back, which the last check
    // looks for.
    ASSERT_EQ(0, Exec("insert into item values (9, 'pending', NULL)"));

    ASSERT_EQ(0, sqli_connect_set(0, m_conn.c_str(), 0));
    EXPECT_EQ(0, vntifx_system("onmode -z 999999")); // a session that does not exist: nothing to do
    ASSERT_EQ(0, vntifx_system(("onmode -z " + sid).c_str())) << fnsqlca()->sqlerrm;
    EXPECT_EQ(0, Exec("select count(*) from item")); // the caller goes on

    ASSERT_EQ(0, sqli_connect_set(0, other.c_str(), 0));
    EXPECT_EQ(-25582, Exec("select count(*) from item"));
    // The ended session is noticed at its next call, and a later commit must fail as well and not
    // report success.
    EXPECT_EQ(-25582, sqli_trans_commit());
    ASSERT_EQ(0, sqli_connect_set(0, m_conn.c_str(), 0));
    EXPECT_EQ("0", Query("select count(*) from item where id = 9").rows.at(0).at(0)); // its work rolled back
}

TEST_F(IfxHostCmdTest, SingleUserModeKeepsOtherUsersOut)
{
    std::string alice = Unique("c");
    ASSERT_EQ(0, Connect(alice, m_db, "alice", "alice-pw"));
    EXPECT_EQ(-668, vntifx_system("onmode -jy")); // not an administrator
    // The switch needs the administrator's connection; alice's is current after her connect.
    ASSERT_EQ(0, sqli_connect_set(0, m_conn.c_str(), 0));
    ASSERT_EQ(0, vntifx_system("$INFORMIXDIR/bin/onmode -jy"));
    EXPECT_EQ(-27002, Connect(Unique("c"), m_db, "alice", "alice-pw"));
    // Connect's default user puts informix back into the environment after alice.
    EXPECT_EQ(0, Connect(Unique("c"), m_db)); // informix still comes in
    ASSERT_EQ(0, sqli_connect_set(0, m_conn.c_str(), 0));
    ASSERT_EQ(0, vntifx_system("onmode -m"));
    EXPECT_EQ(0, Connect(Unique("c"), m_db, "alice", "alice-pw"));
}
