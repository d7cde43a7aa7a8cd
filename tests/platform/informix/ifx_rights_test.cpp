// Rights of a second user of the server: refused, allowed after GRANT,
// refused again after REVOKE, on every path a statement can take.
#include "ifx_fixture.h"

using namespace ifxtest;

// Runs statements on a shared table as the user alice and compares each return code with the
// rights she holds at that moment. SetUp opens two sessions, the administrator's and alice's, and
// leaves alice's current, so a statement in a test body counts against her rights until the
// connection is switched. Admin changes those rights between her statements and hands the session
// back to her. Where several administrator statements come in a row, the tests switch connections
// by hand instead. The last test stays with the administrator and reads the system catalogs to see
// what each grant stored.
class IfxRightsTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_admin = Unique("c");
        ASSERT_EQ(0, Connect(m_admin));
        m_db = Unique("rights");
        CreateDatabase(m_admin, m_db, "with log");
        ASSERT_EQ(0, Exec("create table item (id integer, name varchar(20), qty integer)"));
        ASSERT_EQ(0, Exec("insert into item values (1, 'a', 10)"));
        // A new table is open to public in Informix, so without this alice would reach item
        // through public's rights and the refusals would not come.
        ASSERT_EQ(0, Exec("revoke all on item from public"));
        m_alice = Unique("c");
        ASSERT_EQ(0, Connect(m_alice, m_db, "alice", "alice-pw"));
    }
    // Runs as the administrator, then makes alice current again.
    void Admin(const std::string &sql)
    {
        ASSERT_EQ(0, sqli_connect_set(0, m_admin.c_str(), 0));
        ASSERT_EQ(0, Exec(sql)) << sql;
        // Without the switch back, the test's next statement would run with the administrator's
        // rights and hide a refusal.
        ASSERT_EQ(0, sqli_connect_set(0, m_alice.c_str(), 0));
    }
    std::string m_admin, m_alice, m_db;
};

TEST_F(IfxRightsTest, TableRightsFollowGrantAndRevoke)
{
    struct Case {
        const char *right;
        const char *statement;
        // The code expected while the right is missing; it differs for each of the four rights.
        int refused;
    } cases[] = {
        {"select", "select count(*) from item", -272},
        {"insert", "insert into item values (2, 'b', 20)", -275},
        {"update", "update item set qty = 11 where id = 1", -273},
        {"delete", "delete from item where id = 99", -274},
    };
    // Each round revokes what it granted, so no right carries over into the next. The delete names
    // an id that no row has: the refusal depends on the right, not on rows found.
    for (const auto &k : cases) {
        EXPECT_EQ(k.refused, Exec(k.statement)) << k.statement;
        EXPECT_EQ(k.refused, Exec(k.statement)) << "again, the shape known: " << k.statement;
        Admin(std::string("grant ") + k.right + " on item to alice");
        EXPECT_EQ(0, Exec(k.statement)) << k.statement;
        Admin(std::string("revoke ") + k.right + " on item from alice");
        EXPECT_EQ(k.refused, Exec(k.statement)) << k.statement;
    }
    // a grant to public counts for everyone
    Admin("grant select on item to public");
    // The loop took back alice's own select right, so this success can only come from the grant to
    // public.
    EXPECT_EQ(0, Exec("select count(*) from item"));
}

TEST_F(IfxRightsTest, APreparedStatementAndACursorAreCheckedWhenTheyRun)
{
    // Both rights must be there now, or the two prepares below would fail before the revoke can be
    // tried.
    Admin("grant select, insert on item to alice");
    ifx_statement_t *ins = sqli_prep(1, "ins", "insert into item values (5, 'e', 50)", nullptr, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(nullptr, ins);
    ifx_statement_t *sel = sqli_prep(1, "sel", "select id from item", nullptr, nullptr, -1, nullptr, nullptr);
    ASSERT_NE(nullptr, sel);
    ifx_cursor_t *cu = sqli_curs_locate(1, "cur", 0);
    ASSERT_EQ(0, sqli_curs_decl_dynm(1, cu, "cur", sel, 0, 0));
    Admin("revoke select, insert on item from alice");
    // The rights at run time decide, not those held when the statement was prepared or the cursor
    // declared.
    EXPECT_EQ(-275, sqli_exec(1, ins, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(-272, sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0));
    // A prepare without the right fails by itself: it returns null and leaves the code in sqlca.
    EXPECT_EQ(nullptr, sqli_prep(1, "sel2", "select id from item", nullptr, nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(-272, fnsqlca()->sqlcode);
    sqli_curs_free(1, cu);
    sqli_curs_free(1, sel);
    sqli_curs_free(1, ins);
}

TEST_F(IfxRightsTest, ColumnRightsCoverOnlyTheirColumns)
{
    Admin("grant select (id, name) on item to alice");
    Admin("grant update (qty) on item to alice");
    struct Case {
        const char *statement;
        int code;
    } cases[] = {
        {"select id, name from item", 0},
        {"select name from item where id = 1", 0},
        {"select qty from item", -272},
        {"select * from item", -272},
        {"update item set qty = 12 where id = 1", 0},
        {"update item set name = 'z' where id = 1", -273},
        {"update item set qty = 1, id = 2", -273},
    };
    // One uncovered column refuses the whole statement: select * takes in qty, and the last update
    // sets id besides the permitted qty.
    for (const auto &k : cases) EXPECT_EQ(k.code, Exec(k.statement)) << k.statement;
    // Revoking select on the table also takes away the select granted by column: id was readable
    // in the first case.
    Admin("revoke select on item from alice");
    EXPECT_EQ(-272, Exec("select id from item"));
}

TEST_F(IfxRightsTest, DatabaseLevelsGateConnectAndCreate)
{
    EXPECT_EQ(-388, Exec("create table mine (a integer)")); // CONNECT only
    EXPECT_EQ(0, Exec("create temp table scratch (a integer)"));
    // She cannot raise her own level.
    EXPECT_EQ(-389, Exec("grant dba to alice"));
    Admin("grant resource to alice");
    EXPECT_EQ(0, Exec("create table mine (a integer)"));
    EXPECT_EQ(0, Exec("insert into mine values (1)")); // her own table
    // Her access has several sources, and each must go: public's CONNECT, her RESOURCE, and the
    // CONNECT that remains after RESOURCE is revoked.
    Admin("revoke connect from public");
    Admin("revoke resource from alice");
    Admin("revoke connect from alice");
    // Her connection is still open; the level is checked when the database is opened again.
    EXPECT_EQ(-387, Exec("database " + m_db));
    Admin("grant connect to alice");
    EXPECT_EQ(0, Exec("database " + m_db));
}

TEST_F(IfxRightsTest, RoutinesNeedExecuteAndRunWithTheCallersRightsUnlessDba)
{
    ASSERT_EQ(0, sqli_connect_set(0, m_admin.c_str(), 0));
    ASSERT_EQ(0, Exec("create procedure bump() update item set qty = qty + 1 where id = 1; end procedure"));
    ASSERT_EQ(0, Exec("create dba procedure dbabump() update item set qty = qty + 1 where id = 1; end procedure"));
    // An ordinary procedure can be executed by public by default, so the first refusal needs this
    // revoke.
    ASSERT_EQ(0, Exec("revoke execute on bump from public"));
    ASSERT_EQ(0, sqli_connect_set(0, m_alice.c_str(), 0));
    EXPECT_EQ(-9752, Exec("execute procedure bump()"));
    Admin("grant execute on bump to alice");
    EXPECT_EQ(-273, Exec("execute procedure bump()")); // her rights apply inside
    EXPECT_EQ(-9752, Exec("execute procedure dbabump()")); // a DBA routine has no grant to public
    Admin("grant execute on dbabump to alice");
    EXPECT_EQ(0, Exec("execute procedure dbabump()")); // the owner's inside a DBA routine
    Admin("grant update on item to alice");
    EXPECT_EQ(0, Exec("execute procedure bump()"));
    Admin("revoke execute on bump from alice");
    EXPECT_EQ(-9752, Exec("execute procedure bump()"));
    ASSERT_EQ(0, sqli_connect_set(0, m_admin.c_str(), 0));
    // Starting at 10, only dbabump and the later permitted bump each added 1; the refused calls
    // left qty alone.
    EXPECT_EQ("12", Query("select qty from item").rows.at(0).at(0));
}

// A grantee is a word, which the server downshifts, or a quoted name, which
// keeps its case; an unquoted name with "." or "-" is a syntax error that
// changes nothing (sysusers, systabauth).
TEST_F(IfxRightsTest, GranteeSpellings)
{
    ASSERT_EQ(0, sqli_connect_set(0, m_admin.c_str(), 0));
    ASSERT_EQ(0, Exec("grant connect to 'j.doe'"));
    ASSERT_EQ(0, Exec("grant select on item to 'j.doe'"));
    // The order by fixes the row order for the string comparison; leaving out informix and public
    // keeps only the grants made here.
    const char *users = "select username, usertype from sysusers where username not in ('informix', 'public')"
                        " order by username";
    const char *rights = "select grantee, tabauth from systabauth where tabid = (select tabid from systables"
                         " where tabname = 'item') and grantee not in ('informix', 'public') order by grantee";
    const std::string usersBefore = Rows(Query(users)), rightsBefore = Rows(Query(rights));
    // Alice is absent although she is connected: she came in through public's CONNECT.
    ASSERT_EQ("j.doe|C;", usersBefore);
    struct Case {
        const char *statement;
        int code;
        const char *users;  // sysusers after it, or "" for unchanged
        const char *rights; // systabauth of item after it, or "" for unchanged
    } cases[] = {
        {"revoke connect from j.doe", -201, "", ""},
        {"grant resource to j.doe", -201, "", ""},
        {"grant resource to mary-ann", -201, "", ""},
        {"grant insert on item to j.doe", -201, "", ""},
        {"revoke select on item from j.doe", -201, "", ""},
        {"grant connect to bob, j.doe", -201, "", ""},
        {"grant connect to bob,", -201, "", ""},
        {"grant resource to 'j.doe'", 0, "j.doe|R;", ""},
        {"grant connect to Mixed", 0, "j.doe|R;mixed|C;", ""},
        {"grant connect to 'Mixed'", 0, "Mixed|C;j.doe|R;mixed|C;", ""},
        {"revoke connect from mixed", 0, "Mixed|C;j.doe|R;", ""},
        {"grant connect to 'o''hara'", 0, "Mixed|C;j.doe|R;o'hara|C;", ""},
        {"grant update on item to 'Mixed', 'o''hara'", 0, "", "Mixed|-u-------;j.doe|s--------;o'hara|-u-------;"},
        {"revoke select on item from 'j.doe'", 0, "", "Mixed|-u-------;o'hara|-u-------;"},
    };
    // The expected lists carry over from case to case, so the order of the cases matters: once
    // j.doe has R, later rows show it too. The refused lists starting with bob must leave no row
    // for bob either.
    std::string expectUsers = usersBefore, expectRights = rightsBefore;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.statement);
        EXPECT_EQ(k.code, Exec(k.statement));
        if (*k.users) expectUsers = k.users;
        // Each position of tabauth stands for one right and "-" means not held: s in the first is
        // select, u in the second is update.
        if (*k.rights) expectRights = k.rights;
        EXPECT_EQ(expectUsers, Rows(Query(users)));
        EXPECT_EQ(expectRights, Rows(Query(rights)));
    }
}
