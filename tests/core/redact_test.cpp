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
    };
    for (const auto &c : cases)
        EXPECT_EQ(RedactSql(c.in), c.out) << c.in;
}

} // namespace
