// Secrets in SQL text are masked before anything logs or shows it.
#include "core/VNTRedact.h"

#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Each row compares the whole result, not just the masked part, so spacing, letter case, comments
// and quote marks around a secret must come through unchanged. The mask is three stars whatever
// the length of the secret, and it replaces only what stands between the quotes, which stay. A
// bare word has no quotes and is replaced entirely.
TEST(RedactSql, MasksLiteralsAfterSecretKeywords)
{
    // Rows whose two texts are equal guard against masking too much: mypassword('x') merely ends
    // in a keyword, and a keyword inside a literal or a comment starts nothing. The others fix
    // where a literal ends. In 'it''s' the doubled quote belongs to the secret, so the mask runs
    // on to the quote before the comma, and the second IDENTIFIED BY starts a new one. A single
    // quote within double quotes does not end the literal either. An unterminated literal is
    // masked to the end of the text, and no closing quote is added.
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
    // EXPECT_EQ lets the loop go on after a failure, so one run lists every row that differs, each
    // with its input.
    for (const auto &c : cases)
        EXPECT_EQ(RedactSql(c.in), c.out) << c.in;
}

// Every spelling the server takes for a secret's literal: blanks and comments
// after an introducer, hex and bit literals, numbers, pieces, and the keys of the
// encryption functions. Each line also goes through the log, whose file must not
// hold the secret.
TEST(RedactSql, EverySpellingOfASecretIsMaskedAlsoInTheLog)
{
    // The third column is the text that must not turn up in the log. For a hex or bit literal it
    // is the digits alone, and for a secret in pieces just the first piece. A number written
    // without quotes is replaced together with its prefix, so 0x and its digits become ***, while
    // X'...' keeps the X and the quotes. Inside a function call the masking covers nested calls up
    // to the outer closing bracket: in UNHEX(SHA2('...', 512)) the 512 goes too, but the column
    // name c stays. Rows with nothing to mask carry the common secret as well, so that the same
    // search can run for them.
    const struct {
        const char *in, *out, *secret;
    } cases[] = {
        {"SELECT PASSWORD(_utf8mb4 'S3kret')", "SELECT PASSWORD(_utf8mb4 '***')", "S3kret"},
        {"SELECT PASSWORD(_utf8mb4'S3kret')", "SELECT PASSWORD(_utf8mb4'***')", "S3kret"},
        {"SELECT PASSWORD ( /* c */ _latin1 /* d */ 'S3kret' )", "SELECT PASSWORD ( /* c */ _latin1 /* d */ '***' )",
         "S3kret"},
        {"SET PASSWORD = PASSWORD(_binary 'S3kret')", "SET PASSWORD = PASSWORD(_binary '***')", "S3kret"},
        {"SET PASSWORD FOR u@h = _utf8mb4 'S3kret'", "SET PASSWORD FOR u@h = _utf8mb4 '***'", "S3kret"},
        {"CHANGE MASTER TO MASTER_PASSWORD = _utf8mb4 'S3kret'", "CHANGE MASTER TO MASTER_PASSWORD = _utf8mb4 '***'",
         "S3kret"},
        {"CHANGE MASTER 'm' TO MASTER_HOST='h', MASTER_PASSWORD=/*x*/'S3kret', MASTER_PORT=3306",
         "CHANGE MASTER 'm' TO MASTER_HOST='h', MASTER_PASSWORD=/*x*/'***', MASTER_PORT=3306", "S3kret"},
        {"ALTER USER u IDENTIFIED VIA ed25519 USING PASSWORD(_utf8mb4 'S3kret')",
         "ALTER USER u IDENTIFIED VIA ed25519 USING PASSWORD(_utf8mb4 '***')", "S3kret"},
        {"CREATE USER u IDENTIFIED BY _binary 'S3kret'", "CREATE USER u IDENTIFIED BY _binary '***'", "S3kret"},
        {"CREATE USER u IDENTIFIED BY _binary\n'S3kret' 'more'", "CREATE USER u IDENTIFIED BY _binary\n'***' '***'",
         "S3kret"},
        // Hex, bit and number literals.
        {"CREATE USER u IDENTIFIED BY X'53336b726574'", "CREATE USER u IDENTIFIED BY X'***'", "53336b726574"},
        {"CREATE USER u IDENTIFIED BY 0x53336b726574", "CREATE USER u IDENTIFIED BY ***", "53336b726574"},
        {"SET PASSWORD = 0x53336b726574", "SET PASSWORD = ***", "53336b726574"},
        {"SELECT PASSWORD(0x53336b726574)", "SELECT PASSWORD(***)", "53336b726574"},
        {"SELECT PASSWORD(b'0101001101')", "SELECT PASSWORD(b'***')", "0101001101"},
        {"SELECT PASSWORD(0b0101001101)", "SELECT PASSWORD(***)", "0101001101"},
        {"SELECT PASSWORD(_binary 0x53336b726574)", "SELECT PASSWORD(_binary ***)", "53336b726574"},
        {"SET PASSWORD = 987654321", "SET PASSWORD = ***", "987654321"},
        {"CHANGE MASTER TO MASTER_PASSWORD = _binary X'53336b726574'",
         "CHANGE MASTER TO MASTER_PASSWORD = _binary X'***'", "53336b726574"},
        // Pieces and built-up values.
        {"SELECT PASSWORD('S3k' 'ret')", "SELECT PASSWORD('***' '***')", "S3k"},
        {"SELECT PASSWORD(CONCAT('S3k', _utf8mb4 'ret'))", "SELECT PASSWORD(CONCAT('***', _utf8mb4 '***'))", "S3k"},
        {"SELECT OLD_PASSWORD(\"S3kret\")", "SELECT OLD_PASSWORD(\"***\")", "S3kret"},
        // Keys (and the data beside them) of the encryption functions, every case.
        {"SELECT AES_ENCRYPT('data', 'S3kret')", "SELECT AES_ENCRYPT('***', '***')", "S3kret"},
        {"select aes_decrypt(c, _binary 'S3kret') from t", "select aes_decrypt(c, _binary '***') from t", "S3kret"},
        {"SELECT AES_ENCRYPT(c, UNHEX(SHA2('S3kret', 512)), 'iv')",
         "SELECT AES_ENCRYPT(c, UNHEX(SHA2('***', ***)), '***')", "S3kret"},
        {"SELECT DES_ENCRYPT(c, 'S3kret')", "SELECT DES_ENCRYPT(c, '***')", "S3kret"},
        {"SELECT DES_DECRYPT(c, 'S3kret')", "SELECT DES_DECRYPT(c, '***')", "S3kret"},
        {"SELECT ENCRYPT('S3kret', 'ab')", "SELECT ENCRYPT('***', '***')", "S3kret"},
        {"SELECT ENCODE(c, 'S3kret'), DECODE(c, 'S3kret')", "SELECT ENCODE(c, '***'), DECODE(c, '***')", "S3kret"},
        {"SELECT ENCRYPT_AES(c, 'S3kret', 'hint') FROM t", "SELECT ENCRYPT_AES(c, '***', '***') FROM t", "S3kret"},
        {"SELECT DECRYPT_CHAR(c, 'S3kret') FROM t", "SELECT DECRYPT_CHAR(c, '***') FROM t", "S3kret"},
        {"SET ENCRYPTION PASSWORD 'S3kret' WITH HINT 'h'", "SET ENCRYPTION PASSWORD '***' WITH HINT 'h'", "S3kret"},
        // The secret ends at the call's close: what follows is left as it is.
        {"SELECT AES_ENCRYPT(c, 'S3kret'), 'kept', 42", "SELECT AES_ENCRYPT(c, '***'), 'kept', 42", "S3kret"},
        {"SELECT PASSWORD('S3kret'); SELECT 'kept'", "SELECT PASSWORD('***'); SELECT 'kept'", "S3kret"},
        // Connection strings of FEDERATED and CONNECT tables.
        {"CREATE TABLE f (a INT) ENGINE=FEDERATED CONNECTION='mysql://u:S3kret@h:3306/db/t'",
         "CREATE TABLE f (a INT) ENGINE=FEDERATED CONNECTION='mysql://u:***@h:3306/db/t'", "S3kret"},
        {"ALTER TABLE f CONNECTION = \"mysql://u:S3kret@h/db/t\"", "ALTER TABLE f CONNECTION = \"mysql://u:***@h/db/t\"",
         "S3kret"},
        {"CREATE TABLE c ENGINE=CONNECT TABLE_TYPE=ODBC CONNECTION='DSN=x;UID=u;PWD=S3kret;'",
         "CREATE TABLE c ENGINE=CONNECT TABLE_TYPE=ODBC CONNECTION='DSN=x;UID=u;PWD=***;'", "S3kret"},
        {"CREATE TABLE f ENGINE=FEDERATED CONNECTION='srv1'", "CREATE TABLE f ENGINE=FEDERATED CONNECTION='srv1'", "S3kret"},
        // Statements given as text.
        {"PREPARE s FROM 'CREATE USER u IDENTIFIED BY ''S3kret'''", "PREPARE s FROM 'CREATE USER u IDENTIFIED BY ''***'''",
         "S3kret"},
        {"EXECUTE IMMEDIATE 'ALTER USER u IDENTIFIED BY \"S3kret\"'",
         "EXECUTE IMMEDIATE 'ALTER USER u IDENTIFIED BY \"***\"'", "S3kret"},
        {"EXECUTE IMMEDIATE 'SET PASSWORD = PASSWORD(\\'S3kret\\')'",
         "EXECUTE IMMEDIATE 'SET PASSWORD = PASSWORD(\\'***\\')'", "S3kret"},
        {"PREPARE s FROM 'SELECT ''kept'' FROM t'", "PREPARE s FROM 'SELECT ''kept'' FROM t'", "S3kret"},
        // A quoted function name calls the function all the same.
        {"SELECT `PASSWORD`('S3kret')", "SELECT `PASSWORD`('***')", "S3kret"},
        {"SELECT `aes_encrypt`(c, 'S3kret')", "SELECT `aes_encrypt`(c, '***')", "S3kret"},
    };
    // Declared before the log and the file, so it is destroyed after them: the folder is removed
    // only when the file is closed and this function's reference to the log is gone.
    QTemporaryDir tmp;
    // The log is made directly and not requested from the registry, so the test needs no
    // registered service and sets the folders on its own object.
    Ref<TLogFileImpl> log = TVNTObject::Create<TLogFileImpl>();
    const std::string folder = tmp.path().toStdString() + "/Logdateien/";
    // The log folder is made before the log is told of it. The archive folder passed below is only
    // named, not created here.
    QDir().mkpath(QString::fromStdString(folder));
    // Both folders lie inside the temporary one, so the entries of this test stay out of any real
    // log.
    log->SetFolders(folder, tmp.path().toStdString() + "/Archiv");
    log->SetProgramName("vantrel");
    // Every row is checked twice, by the direct result and by what reaches the file. The file is
    // read only after the loop, when all entries are in.
    for (const auto &c : cases) {
        EXPECT_EQ(RedactSql(c.in), c.out) << c.in;
        // The log gets the raw statement, not the result of RedactSql. The search below therefore
        // shows that the log masks by itself, without relying on its callers to do it first.
        EXPECT_TRUE(log->PutEntry(c.in));
    }
    // The log is asked for its file name, so the test does not depend on how the name is put
    // together from folder and program name.
    QFile file(QString::fromStdString(log->GetFileName()));
    // This has to stop the test on failure: with nothing read, the searches for the secrets would
    // find nothing and pass.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The log object still exists at this point, so its entries must already be readable through a
    // second handle and not wait in a buffer until it is closed.
    const std::string written = file.readAll().toStdString();
    // Each search covers the whole file and not just the entry of its own row. One leaked secret
    // therefore fails every row that names the same text; a failed RedactSql comparison from the
    // loop above points to the row that caused it.
    for (const auto &c : cases)
        EXPECT_EQ(written.find(c.secret), std::string::npos) << c.in;
    // The counter-check: text that is no secret must have arrived. It comes from the row where
    // 'kept' and 42 follow the closed AES_ENCRYPT call. Without it an empty log file would satisfy
    // all the searches above.
    EXPECT_NE(written.find("'kept', 42"), std::string::npos);
}

// RedactSqlMessage takes the server's message together with the statement it answers. The
// statement is needed because a message can repeat the secret without any keyword before it, as in
// "Operation failed for ...", where the message alone gives no sign that the last word is one.
TEST(RedactSql, ServerMessagesOfAStatementWithASecret)
{
    // The word after the literal makes the quoted excerpt go on behind the secret, so the first
    // row can show that the rest of the statement survives the masking.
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
    // All rows use the same statement, including the one whose message quotes nothing from it: a
    // secret in the statement alone must not alter an unrelated message.
    for (const auto &c : cases)
        EXPECT_EQ(RedactSqlMessage(c.message, sql), c.out) << c.message;
    // A statement without secrets leaves its message alone.
    EXPECT_EQ(RedactSqlMessage("near 'BOGUS' at line 1", "SELECT BOGUS"), "near 'BOGUS' at line 1");
}

} // namespace
