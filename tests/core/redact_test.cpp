// Secrets in SQL text are masked before anything logs or shows it.
#include "core/VNTRedact.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

TEST(RedactSql, MasksLiteralsAfterSecretKeywords)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"CREATE USER 'u'@'h' IDENTIFIED BY 'secret'", "CREATE USER 'u'@'h' IDENTIFIED BY '***'"},
        {"create user u identified  by \"se'cret\"", "create user u identified  by \"***\""},
        {"ALTER USER u IDENTIFIED BY 'it''s' , v IDENTIFIED BY 'x'", "ALTER USER u IDENTIFIED BY '***' , v IDENTIFIED BY '***'"},
        {"GRANT ALL ON *.* TO u IDENTIFIED BY PASSWORD '*ABC'", "GRANT ALL ON *.* TO u IDENTIFIED BY PASSWORD '***'"},
        {"SET PASSWORD FOR 'u'@'%' = PASSWORD('pw')", "SET PASSWORD FOR 'u'@'%' = PASSWORD('***')"},
        {"SET PASSWORD FOR u = 'pw'", "SET PASSWORD FOR u = '***'"},
        {"set password = 'pw'; select 'kept'", "set password = '***'; select 'kept'"},
        {"CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('pw')", "CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('***')"},
        {"CREATE USER u IDENTIFIED WITH mysql_native_password USING '*hash'", "CREATE USER u IDENTIFIED WITH mysql_native_password USING '***'"},
        {"CONNECT TO 'db@srv' USER 'informix' USING 'pw'", "CONNECT TO 'db@srv' USER 'informix' USING '***'"},
        {"IDENTIFIED BY secret", "IDENTIFIED BY ***"},                 // bare word
        {"IDENTIFIED BY 'a\\'b' AND 'c'", "IDENTIFIED BY '***' AND 'c'"}, // backslash escape
        {"IDENTIFIED BY 'unterminated", "IDENTIFIED BY '***"},
        // Nothing secret: other literals, joins, keywords in literals and comments.
        {"SELECT * FROM a JOIN b USING (id) WHERE x = 'password'", "SELECT * FROM a JOIN b USING (id) WHERE x = 'password'"},
        {"SELECT 'IDENTIFIED BY ''x''' FROM t", "SELECT 'IDENTIFIED BY ''x''' FROM t"},
        {"SELECT 1 -- identified by 'x'", "SELECT 1 -- identified by 'x'"},
        {"SELECT mypassword('x')", "SELECT mypassword('x')"},
        {"", ""},
        // Comments, plug-ins, introducers and literals in pieces between keyword and secret.
        {"CREATE USER u IDENTIFIED /* c */ BY 'pw'", "CREATE USER u IDENTIFIED /* c */ BY '***'"},
        {"CREATE USER u IDENTIFIED -- c\n BY 'pw'", "CREATE USER u IDENTIFIED -- c\n BY '***'"},
        {"CREATE USER u IDENTIFIED WITH mysql_native_password BY 'pw'",
         "CREATE USER u IDENTIFIED WITH mysql_native_password BY '***'"},
        {"CREATE USER u IDENTIFIED WITH 'caching_sha2_password' AS '$A$005$x'",
         "CREATE USER u IDENTIFIED WITH 'caching_sha2_password' AS '***'"},
        {"ALTER USER u IDENTIFIED BY 'new' REPLACE 'old'", "ALTER USER u IDENTIFIED BY '***' REPLACE '***'"},
        {"CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='pw'", "CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='***'"},
        {"CREATE USER u IDENTIFIED BY _utf8mb4'pw'", "CREATE USER u IDENTIFIED BY _utf8mb4'***'"},
        {"SET PASSWORD = N'pw'", "SET PASSWORD = N'***'"},
        {"CREATE USER u IDENTIFIED BY 'p' 'w'", "CREATE USER u IDENTIFIED BY '***' '***'"},
        {"CREATE USER u IDENTIFIED BY 'p' /* c */ \"w\"", "CREATE USER u IDENTIFIED BY '***' /* c */ \"***\""},
        {"CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('a') OR unix_socket",
         "CREATE USER u IDENTIFIED VIA ed25519 USING PASSWORD('***') OR unix_socket"},
        {"SET PASSWORD FOR u = OLD_PASSWORD('pw')", "SET PASSWORD FOR u = OLD_PASSWORD('***')"},
        {"CREATE USER u /*!80000 IDENTIFIED BY 'pw' */", "CREATE USER u /*!80000 IDENTIFIED BY '***' */"},
        {"# it's a comment\nCREATE USER u IDENTIFIED BY 'pw'", "# it's a comment\nCREATE USER u IDENTIFIED BY '***'"},
        // Still nothing secret: the function REPLACE, REPLACE INTO, ORDER BY outside an account.
        {"SELECT REPLACE('a', 'b', 'c')", "SELECT REPLACE('a', 'b', 'c')"},
        {"REPLACE INTO t VALUES ('x')", "REPLACE INTO t VALUES ('x')"},
        {"CREATE USER u IDENTIFIED BY 'pw'; SELECT v FROM t ORDER BY 'x'",
         "CREATE USER u IDENTIFIED BY '***'; SELECT v FROM t ORDER BY 'x'"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RedactSql(c.in), c.out) << c.in;
}

TEST(RedactSql, ServerMessagesOfAStatementWithASecret)
{
    const std::string sql = "CREATE USER 'u'@'h' IDENTIFIED BY 'Sekret456' BOGUS";
    const struct {
        std::string message, out;
    } cases[] = {
        {"You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server version "
         "for the right syntax to use near 'IDENTIFIED BY 'Sekret456' BOGUS' at line 1",
         "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server version "
         "for the right syntax to use near 'IDENTIFIED BY '***' BOGUS' at line 1"},
        // Cut short in the middle of the secret.
        {"... near 'IDENTIFIED BY 'Sekr' at line 1", "... near 'IDENTIFIED BY '***' at line 1"},
        {"Operation failed for Sekret456", "Operation failed for ***"},
        {"Table 'x' doesn't exist", "Table 'x' doesn't exist"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RedactSqlMessage(c.message, sql), c.out) << c.message;
    // A statement without secrets leaves its message alone.
    EXPECT_EQ(RedactSqlMessage("near 'BOGUS' at line 1", "SELECT BOGUS"), "near 'BOGUS' at line 1");
}

} // namespace
