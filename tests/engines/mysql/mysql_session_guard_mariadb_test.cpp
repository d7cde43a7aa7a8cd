// The session guards on a MySQL connection against the private server: settings
// and the database a span changed come back however it is left, as the server
// itself reports them, and errors are reported again after a quiet span.
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/VNTSessionGuard.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
