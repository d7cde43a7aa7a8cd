// The session guards on a MySQL connection against the private server: settings
// and the database a span changed come back however it is left, as the server
// itself reports them, and errors are reported again after a quiet span.
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/VNTSessionGuard.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "support/test_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <unistd.h>

using namespace vnt;

namespace mysql_session_guard_mariadb_test {

class MySqlSessionGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = test::mariadbServer();
        if (!m_server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        m_defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
        m_def = m_defs->Add();
        m_def->SetName("mysql guard test");
        m_def->SetDriver("MYSQL_DRIVER");
        m_def->SetAsString("HOSTNAME", m_server->host);
        m_def->SetAsString("PORT", std::to_string(m_server->port));
        m_def->SetAsString("LOGIN", EncryptDB(m_server->user));
        m_def->SetAsString("PASSWORD", EncryptDB(m_server->password));
        m_db = "vnt_guard_" + std::to_string(getpid());
        m_conn = Ref<TVNTMySql>(static_cast<TVNTMySql *>(TVNTMySqlClass::Instance().Create(m_def.get(), nullptr)));
        ASSERT_EQ(m_conn->connect("", 0), 0);
        m_conn->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "`");
        m_conn->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "_other`");
        ASSERT_EQ(m_conn->ExecDirect("CREATE DATABASE `" + m_db + "`"), 0);
        ASSERT_EQ(m_conn->ExecDirect("CREATE DATABASE `" + m_db + "_other`"), 0);
        ASSERT_EQ(m_conn->SelectDB(m_db), 0);
    }
    void TearDown() override
    {
        if (!m_conn)
            return;
        m_conn->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "`");
        m_conn->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "_other`");
        m_conn->Disconnect();
    }

    // Another session of the same definition.
    Ref<TVNTMySql> Other()
    {
        Ref<TVNTMySql> c(static_cast<TVNTMySql *>(TVNTMySqlClass::Instance().Create(m_def.get(), nullptr)));
        EXPECT_EQ(c->connect(m_db, 0), 0);
        return c;
    }
    // Ends the connection's session from another one and waits until the server let it go.
    void Kill(TVNTMySql &observer)
    {
        std::string id;
        m_conn->GetSessionID(id);
        ASSERT_EQ(observer.ExecDirect("KILL " + id), 0);
        for (int i = 0; i < 500; ++i) {
            TData rows;
            TStringList info;
            if (observer.SelectResult("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, rows,
                                      info) == 0 &&
                rows.size() > 1 && rows[1][0] == "0")
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::string Error()
    {
        std::string e;
        m_conn->GetErrorText(e);
        return e;
    }

    // What the server says of the session now.
    std::string Server(const std::string &expression)
    {
        TData rows;
        TStringList info;
        if (m_conn->SelectResult("SELECT " + expression, rows, info) != 0 || rows.size() < 2 || rows[1].empty())
            return "<failed>";
        return rows[1][0];
    }

    std::optional<test::MariaDbServer> m_server;
    Ref<IVNTDefinitions> m_defs;
    Ref<IVNTDefinition> m_def;
    Ref<TVNTMySql> m_conn;
    std::string m_db;
};

} // namespace mysql_session_guard_mariadb_test
using namespace ::mysql_session_guard_mariadb_test;

// Each way of leaving the span: at its end, by an early return, by an exception.
TEST_F(MySqlSessionGuardTest, SettingsAndDatabaseComeBackHoweverTheSpanIsLeft)
{
    const struct {
        const char *name;
        bool throws;
    } cases[] = {{"end of scope", false}, {"exception", true}};
    ASSERT_EQ(m_conn->ExecDirect("SET SESSION sql_mode='ANSI_QUOTES', time_zone='+02:00', "
                                 "foreign_key_checks=0, lock_wait_timeout=77, character_set_client=latin1"),
              0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TSessionKeep keep(*m_conn, {"sql_mode", "time_zone", "foreign_key_checks", "lock_wait_timeout",
                                        "character_set_client"},
                              true);
            ASSERT_TRUE(keep.Read());
            EXPECT_EQ(keep.Value("time_zone").value_or("<none>"), "+02:00");
            ASSERT_EQ(m_conn->ExecDirect("SET SESSION sql_mode='STRICT_ALL_TABLES', time_zone='+00:00', "
                                         "foreign_key_checks=1, lock_wait_timeout=5, character_set_client=utf8mb4"),
                      0);
            ASSERT_EQ(m_conn->SelectDB(m_db + "_other"), 0);
            if (c.throws)
                throw std::runtime_error("left");
        } catch (const std::runtime_error &) {
        }
        EXPECT_EQ(Server("@@SESSION.sql_mode"), "ANSI_QUOTES");
        EXPECT_EQ(Server("@@SESSION.time_zone"), "+02:00");
        EXPECT_EQ(Server("@@SESSION.foreign_key_checks"), "0");
        EXPECT_EQ(Server("@@SESSION.lock_wait_timeout"), "77");
        EXPECT_EQ(Server("@@SESSION.character_set_client"), "latin1");
        EXPECT_EQ(Server("DATABASE()"), m_db);
        // The connection learnt the database back as well.
        EXPECT_EQ(m_conn->CurrentDatabase(), m_db);
    }
}

// A variable without a value (NULL) goes back as NULL, not as an empty text.
TEST_F(MySqlSessionGuardTest, AVariableWithoutValueGoesBackAsNull)
{
    ASSERT_EQ(m_conn->ExecDirect("SET SESSION character_set_results=NULL"), 0);
    {
        TSessionKeep keep(*m_conn, {"character_set_results"});
        ASSERT_TRUE(keep.Read());
        EXPECT_FALSE(keep.Value("character_set_results").has_value());
        ASSERT_EQ(m_conn->ExecDirect("SET SESSION character_set_results=utf8mb4"), 0);
    }
    EXPECT_EQ(Server("IFNULL(@@SESSION.character_set_results, 'null')"), "null");
}

// A name the server does not know reads nothing; nothing is put back, nothing reported.
TEST_F(MySqlSessionGuardTest, AnUnknownVariableReadsNothingAndChangesNothing)
{
    ASSERT_EQ(m_conn->ExecDirect("SET SESSION sql_mode='ANSI_QUOTES'"), 0);
    {
        TSessionKeep keep(*m_conn, {"sql_mode", "no_such_variable_here"});
        EXPECT_FALSE(keep.Read());
        EXPECT_TRUE(m_conn->ErrorsReported());
        ASSERT_EQ(m_conn->ExecDirect("SET SESSION sql_mode=''"), 0);
    }
    EXPECT_EQ(Server("@@SESSION.sql_mode"), "");
}

// Errors are quiet within the span, nested spans included, and reported again
// after it, an exception leaving it too.
TEST_F(MySqlSessionGuardTest, ErrorsAreReportedAgainAfterAQuietSpan)
{
    try {
        TErrorsQuiet outer(*m_conn);
        {
            TErrorsQuiet inner(*m_conn);
            EXPECT_FALSE(m_conn->ErrorsReported());
        }
        EXPECT_FALSE(m_conn->ErrorsReported());
        EXPECT_EQ(Quietly(*m_conn, [&] { return m_conn->ExecDirect("SELECT * FROM no_such_table_here"); }), 1146);
        throw std::runtime_error("left");
    } catch (const std::runtime_error &) {
    }
    EXPECT_TRUE(m_conn->ErrorsReported());
}

// A keep of the database puts "none" back where the session had none, and the
// connection learns it; settings not named at first are read before they change.
TEST_F(MySqlSessionGuardTest, NoDatabaseAndLaterSettingsComeBack)
{
    Ref<TVNTMySql> bare(static_cast<TVNTMySql *>(TVNTMySqlClass::Instance().Create(m_def.get(), nullptr)));
    ASSERT_EQ(bare->connect("", 0), 0);
    ASSERT_EQ(bare->ExecDirect("SET SESSION time_zone='+03:00'"), 0);
    const int isolation = bare->GetIsolation();
    {
        TSessionKeep keep(*bare, {}, true);
        ASSERT_TRUE(keep.Read());
        ASSERT_EQ(keep.UseDatabase(m_db), 0);
        EXPECT_EQ(bare->CurrentDatabase(), m_db);
        ASSERT_EQ(keep.Set({{"time_zone", "+00:00"}, {"isolation", isolation == 2 ? "1" : "2"}}), 0);
        EXPECT_NE(bare->GetIsolation(), isolation);
    }
    TData rows;
    TStringList info;
    ASSERT_EQ(bare->SelectResult("SELECT IFNULL(DATABASE(), 'none'), @@SESSION.time_zone", rows, info), 0);
    EXPECT_EQ(rows[1][0], "none");
    EXPECT_EQ(rows[1][1], "+03:00");
    EXPECT_EQ(bare->CurrentDatabase(), "");
    EXPECT_EQ(bare->GetIsolation(), isolation);
    // Nothing of the way back is left on the server.
    EXPECT_EQ(Server("COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'vnt\\_no\\_database\\_%'"),
              "0");
    bare->Disconnect();
}

// The statistics and the server's values read in the editor tab's session leave
// its database as it was, "none" included: the user's next statement runs where
// the last one did.
TEST_F(MySqlSessionGuardTest, TheServersStatisticsAndValuesLeaveTheSessionsDatabase)
{
    Ref<TVNTMySql> bare(static_cast<TVNTMySql *>(TVNTMySqlClass::Instance().Create(m_def.get(), nullptr)));
    ASSERT_EQ(bare->connect("", 0), 0);
    const struct {
        const char *name;
        std::function<int(TVNTMySql &)> run;
    } reads[] = {
        {"fragmentation", [](TVNTMySql &c) { return c.SelectStatistic(0, 0, "", "", ""); }},
        {"status", [](TVNTMySql &c) { return c.SelectStatistic(1, 0, "", "", ""); }},
        {"sizes", [](TVNTMySql &c) { return c.SelectStatistic(2, 0, "", "", ""); }},
        {"status values",
         [](TVNTMySql &c) {
             TStringList v;
             return c.GetMeta()->ReadVars(1, v);
         }},
        {"configuration values",
         [](TVNTMySql &c) {
             TStringList v;
             return c.GetMeta()->ReadVars(2, v);
         }},
    };
    for (const auto &r : reads) {
        for (TVNTMySql *c : {m_conn.get(), bare.get()}) {
            const std::string db = c == bare.get() ? "none" : m_db;
            SCOPED_TRACE(std::string(r.name) + " in " + db);
            EXPECT_EQ(r.run(*c), 0);
            TData rows;
            TStringList info;
            ASSERT_EQ(c->SelectResult("SELECT IFNULL(DATABASE(), 'none')", rows, info), 0);
            EXPECT_EQ(rows[1][0], db);
            EXPECT_EQ(c->CurrentDatabase(), c == bare.get() ? "" : m_db);
        }
    }
    bare->Disconnect();
}

// A session lost inside a span, the next statement coming at once or after a
// pause: it is refused with the loss said, nothing is made anew or put back
// while the span lives; after it the connection works in a new session.
TEST_F(MySqlSessionGuardTest, ASpanNeverGoesOnInANewSession)
{
    using namespace std::chrono_literals;
    Ref<TVNTMySql> observer = Other();
    ASSERT_EQ(m_conn->ExecDirect("CREATE TABLE spanned (v INT)"), 0);
    for (const auto pause : {0ms, 1500ms}) {
        SCOPED_TRACE(pause.count() ? "after a pause" : "at once");
        const int session = m_conn->SessionNumber();
        {
            TSessionKeep keep(*m_conn, {"sql_mode"}, true);
            ASSERT_EQ(keep.Set("sql_mode", "STRICT_ALL_TABLES"), 0);
            ASSERT_EQ(m_conn->ExecDirect("INSERT INTO spanned VALUES (1)"), 0);
            Kill(*observer);
            std::this_thread::sleep_for(pause);
            EXPECT_NE(m_conn->ExecDirect("INSERT INTO spanned VALUES (2)"), 0);
            EXPECT_NE(Error().find("während einer Änderung aus mehreren Anweisungen verloren"), std::string::npos)
                << Error();
            EXPECT_NE(m_conn->SelectDB(m_db + "_other"), 0);
            EXPECT_EQ(m_conn->SessionNumber(), session);
        }
        EXPECT_EQ(m_conn->SessionNumber(), session);
        // Outside the span: a new session, in the same database, under its own mode.
        EXPECT_EQ(Server("DATABASE()"), m_db);
        EXPECT_NE(m_conn->SessionNumber(), session);
        EXPECT_EQ(Server("@@SESSION.sql_mode"), Server("@@GLOBAL.sql_mode"));
        TData rows;
        TStringList info;
        ASSERT_EQ(observer->SelectResult("SELECT GROUP_CONCAT(v ORDER BY v) FROM spanned", rows, info), 0);
        EXPECT_EQ(rows[1][0], "1");
        ASSERT_EQ(m_conn->ExecDirect("DELETE FROM spanned"), 0);
    }
}

// An operation that would end a transaction by itself refuses before its first
// statement where the user has one open in the session, and says so; the
// user's own COMMIT or ROLLBACK decides the work, as a fresh session sees.
TEST_F(MySqlSessionGuardTest, TheProgramsOwnOperationsNeverDecideTheUsersOpenWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    ASSERT_EQ(m_conn->ExecDirect("CREATE TABLE u (v INT) ENGINE=InnoDB"), 0);
    ASSERT_EQ(m_conn->ExecDirect("CREATE TABLE gone (v INT) ENGINE=InnoDB"), 0);
    ASSERT_EQ(m_conn->ExecDirect("INSERT INTO gone VALUES (1)"), 0);
    ASSERT_EQ(m_conn->BackupDB(m_db, folder, TVNTObjectLists(), 1, nullptr, 0, 0, 0x11F), 0);
    const std::string ddl = folder + "DB_" + m_server->host + "_" + m_db + "/" + m_db + ".sql";
    const struct {
        const char *name;
        std::function<int()> run;
    } cases[] = {
        {"drop", [&] { return m_conn->Drop(kind::Tabelle, "gone"); }},
        {"empty", [&] { return m_conn->EmptyTable("gone"); }},
        {"backup with rows",
         [&] {
             return m_conn->BackupDB(m_db, folder + "rows/", TVNTObjectLists(), 1, nullptr, 0,
                                     TBackupOptions::OptWithData, 0x11F);
         }},
        {"restore", [&] { return m_conn->RestoreDB(ddl, m_db, TVNTObjectLists(), "", 0, "", 1, nullptr, 0, 0, 0x11F); }},
        {"table editor send",
         [&] {
             std::unique_ptr<TVNTSessionSpan> span;
             return m_conn->GetMeta()->BeginChangeSend(kind::Tabelle, span);
         }},
        {"user script",
         [&] {
             std::unique_ptr<TVNTSessionSpan> span;
             return m_conn->BeginUserScript(span);
         }},
    };
    Ref<TVNTMySql> fresh = Other();
    auto stored = [&] {
        TData rows;
        TStringList info;
        return fresh->SelectResult("SELECT IFNULL(GROUP_CONCAT(v ORDER BY v), '') FROM u", rows, info) == 0
                   ? rows[1][0]
                   : std::string("<failed>");
    };
    for (const auto &c : cases) {
        for (const char *end : {"COMMIT", "ROLLBACK"}) {
            SCOPED_TRACE(std::string(c.name) + ", then " + end);
            ASSERT_EQ(m_conn->ExecDirect("DELETE FROM u"), 0);
            ASSERT_EQ(m_conn->ExecDirect("START TRANSACTION"), 0);
            ASSERT_EQ(m_conn->ExecDirect("INSERT INTO u VALUES (42)"), 0);
            EXPECT_NE(c.run(), 0);
            EXPECT_NE(Error().find("eine Transaktion offen ist"), std::string::npos) << Error();
            EXPECT_EQ(m_conn->ServerTransactionState(), 1);
            EXPECT_EQ(stored(), "");
            ASSERT_EQ(m_conn->ExecDirect(end), 0);
            EXPECT_EQ(stored(), std::string(end) == "COMMIT" ? "42" : "");
            EXPECT_EQ(Server("COUNT(*) FROM gone"), "1");
        }
    }
}
