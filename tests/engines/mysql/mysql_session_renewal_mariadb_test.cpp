// A session lost under the user's work: never replaced inside a statement. Where
// it held a transaction (or autocommit off) the next statement is refused with
// the loss said and runs nowhere; outside one it runs on a new session. The
// session's state comes from the server's status flags, never from a statement
// between the user's.
#include "mysql_engine_fixture.h"
#include "support/own_mariadb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace vnt::test {

// Reads one value over its own session (the server's view, not the engine's).
std::string ServerValue(TestMySqlEngine &e, const std::string &sql)
{
    TData rows;
    std::string info;
    if (e.SendCmdResult(sql, rows, info, false) != 0 || rows.size() < 2 || rows[1].empty())
        return "<" + e.LastErrorText() + ">";
    return rows[1][0];
}

void WaitSessionGone(TestMySqlEngine &observer, unsigned long id)
{
    for (int i = 0; i < 500; ++i) {
        if (ServerValue(observer, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                      std::to_string(id)) == "0")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace vnt::test

TEST(MySqlSessionRenewal, ALostSessionIsNeverReplacedUnderTheUsersWork)
{
    VNT_REQUIRE_MARIADB(shared);
    TOwnMariaDb own;
    ASSERT_TRUE(own.Running());
    struct Case {
        const char *name;
        bool restart;      // else the session is killed from another one
        const char *held;  // what the user began before the loss; empty: nothing
    };
    const Case cases[] = {
        {"kill in a transaction", false, "START TRANSACTION"},
        {"restart in a transaction", true, "START TRANSACTION"},
        {"kill with autocommit off", false, "SET autocommit = 0"},
        {"restart with autocommit off", true, "SET autocommit = 0"},
        {"kill outside a transaction", false, ""},
        {"restart outside a transaction", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string info;
        TestMySqlEngine user, observer;
        user.UseServer(own.Server());
        observer.UseServer(own.Server());
        ASSERT_EQ(observer.Connect2Mysql(""), 0) << observer.LastErrorText();
        ASSERT_EQ(observer.ExecuteDirect("CREATE DATABASE IF NOT EXISTS vnt_renew", info), 0);
        ASSERT_EQ(observer.ExecuteDirect("CREATE OR REPLACE TABLE vnt_renew.t (id int PRIMARY KEY) ENGINE=InnoDB", info), 0);
        ASSERT_EQ(user.Connect2Mysql("vnt_renew"), 0) << user.LastErrorText();
        ASSERT_EQ(user.ExecuteDirect("SET @mine = 42", info), 0);
        const bool held = *c.held != 0;
        if (held) {
            ASSERT_EQ(user.ExecuteDirect(c.held, info), 0);
        }
        ASSERT_EQ(user.ExecuteDirect("INSERT INTO t VALUES (88)", info), 0);
        const int session = user.SessionNumberI();
        unsigned long id = 0;
        user.GetThreadIdI(id);
        if (c.restart) {
            own.Kill();
            own.Restart();
            observer.UseServer(own.Server());
            ASSERT_EQ(observer.Connect2Mysql(""), 0) << observer.LastErrorText();
        } else {
            ASSERT_EQ(observer.ExecuteDirect("KILL CONNECTION " + std::to_string(id), info), 0);
            WaitSessionGone(observer, id);
        }
        // Past the moment in which a session that just answered is not asked again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user.errors.clear();
        const int rc = user.ExecuteDirect("INSERT INTO t VALUES (99)", info);
        if (held) {
            // Refused, said at once, and run nowhere.
            EXPECT_NE(rc, 0);
            ASSERT_FALSE(user.errors.empty());
            EXPECT_NE(user.errors.back().text.find("Transaktion ist zurückgerollt"), std::string::npos)
                << user.errors.back().text;
            EXPECT_EQ(ServerValue(observer, "SELECT COUNT(*) FROM vnt_renew.t"), "0");
            // Told once: the next statement runs on the new session.
            EXPECT_EQ(user.ExecuteDirect("INSERT INTO t VALUES (77)", info), 0) << user.LastErrorText();
            EXPECT_EQ(ServerValue(observer, "SELECT GROUP_CONCAT(id) FROM vnt_renew.t"), "77");
        } else {
            // The ping finds the session gone, a new one is made and the statement runs there once.
            EXPECT_EQ(rc, 0) << user.LastErrorText();
            EXPECT_EQ(ServerValue(observer, "SELECT GROUP_CONCAT(id ORDER BY id) FROM vnt_renew.t"), "88,99");
        }
        EXPECT_EQ(user.SessionNumberI(), session + 1);
        EXPECT_FALSE(user.TransactionOpen());
        EXPECT_FALSE(user.ServerInTransaction());
        EXPECT_EQ(user.GetAutocommitI(), 1);
        // The new session's id, and nothing of the old one's variables.
        std::string sid;
        user.GetSessionIDI(sid);
        EXPECT_EQ(sid, ServerValue(user, "SELECT CONNECTION_ID()"));
        EXPECT_NE(sid, std::to_string(id));
        EXPECT_EQ(ServerValue(user, "SELECT @mine IS NULL"), "1");
        ASSERT_EQ(observer.ExecuteDirect("DROP DATABASE vnt_renew", info), 0);
    }
}

// What the program gave a session (the character set its connection speaks, the
// isolation level it set) the session made anew has too, after a kill and after
// a restart that the first try to renew meets still down: a result comes in the
// same bytes as before the loss.
TEST(MySqlSessionRenewal, ARenewedSessionHasTheCharacterSetAndIsolationTheProgramGave)
{
    VNT_REQUIRE_MARIADB(shared);
    TOwnMariaDb own;
    ASSERT_TRUE(own.Running());
    struct Case {
        const char *name;
        bool restart; // else the session is killed from another one
    };
    const Case cases[] = {{"killed", false}, {"server restarted", true}};
    const char *const reads[] = {"SELECT @@character_set_client", "SELECT @@character_set_results",
                                 "SELECT @@collation_connection", "SELECT @@tx_isolation", "SELECT DATABASE()",
                                 "SELECT city FROM t"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string info;
        TestMySqlEngine user, observer;
        user.UseServer(own.Server());
        observer.UseServer(own.Server());
        ASSERT_EQ(observer.Connect2Mysql(""), 0) << observer.LastErrorText();
        ASSERT_EQ(observer.ExecuteDirect("CREATE DATABASE IF NOT EXISTS vnt_names", info), 0);
        ASSERT_EQ(observer.ExecuteDirect("CREATE OR REPLACE TABLE vnt_names.t (city varchar(20)) CHARACTER SET latin1",
                                         info),
                  0);
        ASSERT_EQ(observer.ExecuteDirect("INSERT INTO vnt_names.t VALUES ('K\xC3\xB6ln')", info), 0);
        ASSERT_EQ(user.Connect2Mysql("vnt_names"), 0) << user.LastErrorText();
        ASSERT_EQ(user.Api().mysql_set_character_set(user.Session(), "latin1"), 0);
        ASSERT_EQ(user.SetIsolationLevel(1, info), 0) << user.LastErrorText();
        std::vector<std::string> before;
        for (const char *sql : reads)
            before.push_back(ServerValue(user, sql));
        ASSERT_EQ(before[0], "latin1");
        ASSERT_EQ(before[3], "READ-COMMITTED");
        ASSERT_EQ(before[5], "K\xF6ln");
        const int session = user.SessionNumberI();
        unsigned long id = 0;
        user.GetThreadIdI(id);
        if (c.restart) {
            own.Kill();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The first try meets no server.
            EXPECT_NE(user.ExecuteDirect("DO 1", info), 0);
            own.Restart();
        } else {
            ASSERT_EQ(observer.ExecuteDirect("KILL CONNECTION " + std::to_string(id), info), 0);
            WaitSessionGone(observer, id);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(user.ExecuteDirect("DO 1", info), 0) << user.LastErrorText();
        EXPECT_EQ(user.SessionNumberI(), session + 1);
        for (std::size_t i = 0; i < std::size(reads); ++i)
            EXPECT_EQ(ServerValue(user, reads[i]), before[i]) << reads[i];
        observer.UseServer(own.Server());
        ASSERT_EQ(observer.Connect2Mysql(""), 0) << observer.LastErrorText();
        ASSERT_EQ(observer.ExecuteDirect("DROP DATABASE vnt_names", info), 0);
    }
}

TEST(MySqlSessionRenewal, StateComesFromTheAnswersStatusFlags)
{
    VNT_REQUIRE_MARIADB(server);
    TestMySqlEngine e;
    e.UseServer(server);
    ASSERT_EQ(e.Connect2Mysql(""), 0) << e.LastErrorText();
    ScratchDatabase scratch(e, "flags");
    std::string info;
    ASSERT_EQ(e.ExecuteDirect("CREATE TABLE t (id int PRIMARY KEY) ENGINE=InnoDB", info), 0);
    ASSERT_EQ(e.ExecuteDirect("INSERT INTO t SELECT seq FROM seq_1_to_50", info), 0);
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain");
        e.SetServerPrepare(prepared);
        TData rows;
        ASSERT_EQ(e.SendCmdResult("SELECT SQL_CALC_FOUND_ROWS id FROM t ORDER BY id LIMIT 3", rows, info, false), 0);
        // Asked between the user's statements, the state costs no statement of its own.
        EXPECT_EQ(e.GetAutocommitI(), 1);
        EXPECT_FALSE(e.ServerInTransaction());
        EXPECT_EQ(ServerValue(e, "SELECT FOUND_ROWS()"), "50");
    }
    // A transaction the user began and ended with statements, as the server tells it.
    ASSERT_EQ(e.ExecuteDirect("START TRANSACTION", info), 0);
    EXPECT_TRUE(e.ServerInTransaction());
    ASSERT_EQ(e.ExecuteDirect("COMMIT", info), 0);
    EXPECT_FALSE(e.ServerInTransaction());
    ASSERT_EQ(e.ExecuteDirect("SET autocommit = 0", info), 0);
    EXPECT_EQ(e.GetAutocommitI(), 0);
    ASSERT_EQ(e.ExecuteDirect("SET autocommit = 1", info), 0);
    EXPECT_EQ(e.GetAutocommitI(), 1);
}
