// The MySQL dialect against the private server: a table of names and values
// written through the dialect under every SQL mode that changes how quotes and
// backslashes are read, judged by the server's own reading (information_schema,
// SHOW CREATE, HEX of the stored bytes); the reserved words checked against the
// server's keyword list; the statements the dialect builds run as they stand.
#include "mysql_catalog_fixture.h"

#include "core/VNTDef.h"
#include "core/interfaces/IVNTDialect.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <unistd.h>

#include <atomic>
#include <set>

using namespace vnt;
using namespace vnt::test;

namespace mysql_dialect_mariadb_test {

// Together with the process id this keeps database and account names unique. SetUp takes one
// number for each test and the grant test takes another for its account.
std::atomic<int> g_count{0};

// Every mode that changes how the server reads quotes, backslashes or the text
// around a literal (|| as concatenation), alone and with NO_BACKSLASH_ESCAPES.
const char *const kModes[] = {"",
                              "ANSI_QUOTES",
                              "NO_BACKSLASH_ESCAPES",
                              "PIPES_AS_CONCAT",
                              "ANSI",
                              "ORACLE",
                              "MAXDB",
                              "DB2",
                              "MSSQL",
                              "POSTGRESQL",
                              "ANSI_QUOTES,NO_BACKSLASH_ESCAPES",
                              "PIPES_AS_CONCAT,NO_BACKSLASH_ESCAPES",
                              "ANSI,NO_BACKSLASH_ESCAPES",
                              "ORACLE,NO_BACKSLASH_ESCAPES",
                              "MAXDB,NO_BACKSLASH_ESCAPES",
                              "POSTGRESQL,NO_BACKSLASH_ESCAPES"};

// Writes two upper-case digits for each byte, the form the server's HEX() gives. The byte is taken
// as unsigned, because a negative char would index outside the table: 0xC3 gives 195 >> 4 = 12 and
// 195 & 15 = 3, so "C3".
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : bytes) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

// Gives each test its own connection, the connection's dialect and a freshly created database that
// is also the current one. TearDown runs after a skipped or failed SetUp too, so it has to cope
// with a null connection and manager.
class MySqlDialectServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = mariadbServer();
        if (!server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        ASSERT_TRUE(ConnectPrivateServer(*server, "dialect server", manager, conn));
        dialect = Ref<IVNTConnection>(conn).query<IVNTDialect>();
        ASSERT_TRUE(dialect);
        // The test's database has a name only quotes carry.
        db = "vnt dialect `" + std::to_string(getpid()) + "_" + std::to_string(g_count++) + "' \"\xC3\xA4\\.";
        // The name holds a backtick, both quotes, an umlaut, a backslash and a dot, so a statement
        // that quotes it wrongly fails here already.
        Exec(TMySqlDialect::CreateDatabaseStatement(db));
        Exec(TMySqlDialect::UseStatement(db));
    }

    void TearDown() override
    {
        if (conn && conn->GetConnected()) {
            // The mode goes back to the server's default first: the account texts in usersAtEnd
            // were quoted by a default-constructed dialect, and under a leftover
            // NO_BACKSLASH_ESCAPES their backslashes would be read differently.
            conn->ExecDirect("SET SESSION sql_mode=DEFAULT");
            for (const std::string &u : usersAtEnd)
                conn->ExecDirect("DROP USER IF EXISTS " + u);
            conn->ExecDirect(TMySqlDialect::DropDatabaseStatement(db, true));
            // Covers a test that stopped before its own drop. The statement carries IF EXISTS, so
            // a database that was never created does no harm.
            for (const std::string &other : dropAtEnd)
                conn->ExecDirect(TMySqlDialect::DropDatabaseStatement(other, true));
            conn->Disconnect();
        }
        // The references are given up in this order, dialect before connection, and the engine is
        // unregistered from the manager last.
        dialect = nullptr;
        conn = nullptr;
        if (manager)
            UnregisterMySqlEngine(manager.get());
    }

    // The assertion leaves only this function, not the test that called it: a failing statement is
    // recorded and the caller goes on with its next line.
    void Exec(const std::string &sql)
    {
        const int rc = conn->ExecDirect(sql);
        std::string err;
        conn->GetErrorText(err);
        ASSERT_EQ(rc, 0) << sql << ": " << err;
    }

    // Row 0 of the answer holds the column names and the data starts at row 1, so a query without
    // matches still gives a table of one row.
    TData Rows(const std::string &sql)
    {
        TData rows;
        TStringList info;
        EXPECT_EQ(conn->SelectResult(sql, rows, info), 0) << sql;
        return rows;
    }

    // Answers the first column of the first data row. A query without data rows gives an empty
    // text, which the caller cannot tell from an empty value.
    std::string Value(const std::string &sql)
    {
        TData rows = Rows(sql);
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
    }

    // Sets the session's mode with the dialect of the mode it is in, and answers
    // the dialect of the new one as the server reports it.
    TMySqlDialect SetMode(const TMySqlDialect &now, const std::string &mode)
    {
        // The old dialect has to write this statement, because the server still reads it under the
        // old mode; the new mode counts from the next statement on.
        Exec(now.SetSessionStatement({{"sql_mode", mode}}));
        const std::string shown = Value("SELECT @@SESSION.sql_mode");
        const TMySqlMode m = TMySqlMode::FromSqlMode(shown);
        // The two flags are compared with different texts. The server spells out a combination
        // mode, so ANSI comes back with ANSI_QUOTES in the list, and that list is the measure;
        // NO_BACKSLASH_ESCAPES has to be there exactly when the test asked for it.
        EXPECT_EQ(m.ansiQuotes, shown.find("ANSI_QUOTES") != std::string::npos) << shown;
        EXPECT_EQ(m.noBackslashEscapes, mode.find("NO_BACKSLASH_ESCAPES") != std::string::npos) << shown;
        return TMySqlDialect(m);
    }

    std::optional<MariaDbServer> server;
    Ref<TVNTDBManager> manager;
    Ref<IVNTConnection> conn;
    Ref<IVNTDialect> dialect;
    // The bare name, without quotes; each statement quotes it for itself.
    std::string db;
    // The two lists hold different things: dropAtEnd has bare database names that are quoted when
    // dropped, usersAtEnd has accounts already quoted and appended as they are.
    std::vector<std::string> dropAtEnd, usersAtEnd;
};

// The first token of `text` after `from` that carries meaning, as the server wrote it.
std::string tokenAfter(const std::string &text, std::size_t from, bool backslashEscapes)
{
    // Walks on from the end of each token until one is neither blank nor comment. The slice keeps
    // its quotes, since the callers hand it to UnquoteIdent or UnquoteLiteral; a text that ends
    // first gives an empty string.
    for (std::size_t pos = from;;) {
        const auto t = mysqlscan::NextToken(text, pos, std::string_view(), backslashEscapes);
        if (t.kind == mysqlscan::TokenKind::End)
            return {};
        pos = t.end;
        if (t.kind != mysqlscan::TokenKind::Blank && t.kind != mysqlscan::TokenKind::Comment)
            return text.substr(t.begin, t.end - t.begin);
    }
}

// Each name is used three ways in one CREATE TABLE: as table name, as column name and as the
// default value of v. The result is then judged twice, by a lookup in information_schema and by
// reading the server's SHOW CREATE text back through the dialect.
TEST_F(MySqlDialectServer, NamesRoundTripThroughEveryQuotingMode)
{
    const struct {
        std::string name;
        bool refused; // by the server for what the name is, never for how it was written
    } names[] = {
        {"plain", false},
        {"it's", false},
        {"say \"hi\"", false},
        {"back`tick", false},
        {"back\\slash", false},
        {"two  blanks", false},
        {"gr\xC3\xB6\xC3\x9F" "e", false},
        {"select", false},
        {"Order", false},
        {"rank", false},
        {"a.b", false},
        {std::string(64, 'x'), false},
        {"1e5", false},
        {"$dollar", false},
        {"-- c", false},
        {"trailing ", true},
        {"", true},
    };
    // Carries the dialect of the mode in force from one round to the next, because SetMode needs
    // it to write its statement.
    TMySqlDialect now;
    for (const char *mode : kModes) {
        SCOPED_TRACE(testing::Message() << "sql_mode " << mode);
        const TMySqlDialect d = SetMode(now, mode);
        now = d;
        for (const auto &n : names) {
            SCOPED_TRACE(testing::Message() << "name " << testing::PrintToString(n.name));
            const std::string table = d.QuoteQualified(db, n.name);
            const std::string create =
                "CREATE TABLE " + table + " (" + d.Ident(n.name) + " INT, v VARCHAR(100) DEFAULT " +
                d.QuoteLiteral(n.name) + ")";
            const int rc = conn->ExecDirect(create);
            std::string err;
            conn->GetErrorText(err);
            if (n.refused) {
                // The server has to refuse the name for what it is. The word "syntax" in the error
                // would mean that the quoting broke the statement instead. With no table created
                // there is nothing to read back or drop.
                EXPECT_NE(rc, 0);
                EXPECT_EQ(err.find("syntax"), std::string::npos) << err;
                continue;
            }
            ASSERT_EQ(rc, 0) << create << ": " << err;
            // This lookup is quoted by the connection's own dialect and not by d, so it finds the
            // table only if that dialect has followed the change of mode.
            EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
                            dialect->QuoteLiteral(db) + " AND TABLE_NAME=" + dialect->QuoteLiteral(n.name) +
                            " AND COLUMN_NAME=" + dialect->QuoteLiteral(n.name)),
                      "1");
            // The server's own text of the table, read back by the dialect.
            const TData shown = Rows("SHOW CREATE TABLE " + table);
            // Row 1 is the only data row; its first column is the table's name and its second the
            // statement text.
            ASSERT_GE(shown.size(), 2u);
            const std::string text = shown[1][1];
            // The server writes the literals of its texts with backslash escapes in
            // every mode (NO_BACKSLASH_ESCAPES included): they are read so.
            TMySqlMode written = d.Mode();
            written.noBackslashEscapes = false;
            std::string name, value;
            // The search starts right behind "CREATE TABLE", so the first meaningful token is the
            // table's name. Depending on the mode it comes in backticks or double quotes, and
            // UnquoteIdent takes either.
            EXPECT_TRUE(
                TMySqlDialect::UnquoteIdent(tokenAfter(text, std::string("CREATE TABLE").size(), true), name))
                << text;
            EXPECT_EQ(name, n.name) << text;
            // The INT column before v gets a DEFAULT NULL of its own in the server's text, so the
            // search begins at the length of the VARCHAR. " DEFAULT " has 9 characters, which puts
            // def + 9 at the literal.
            const std::size_t def = text.find(" DEFAULT ", text.find("(100)"));
            ASSERT_NE(def, std::string::npos) << text;
            EXPECT_TRUE(TMySqlDialect(written).UnquoteLiteral(tokenAfter(text, def + 9, true), value)) << text;
            EXPECT_EQ(value, n.name) << text;
            // The next mode creates the same names again, and CREATE TABLE fails on a table that
            // is still there.
            Exec(d.DropTableStatement({"", db, "", n.name}));
        }
    }
}

// Writes all values under all modes first and reads them in one query at the end. Each value goes
// in twice, once by the dialect built from the mode and once by the connection's own, told apart
// by the sign of m.
TEST_F(MySqlDialectServer, ValuesReadBackByteForByteInEveryMode)
{
    // Holds the bytes 1 to 127. Byte 0 is covered by the "nul" value, and bytes above 127 by the
    // UTF-8 text.
    std::string every;
    for (int c = 1; c < 128; ++c)
        every += static_cast<char>(c);
    const std::optional<std::string> values[] = {
        "it's", "\"q\"", "`b`", "back\\slash\\", "\\'", "\\", std::string("nul\0x", 5), "line\r\nend\x1a",
        " two  blanks ", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xE2\x82\xAC", "%_", "a.b", "", std::nullopt, every};
    // A binary column keeps the bytes without a character set, so HEX shows just what the server
    // read from the literal.
    Exec("CREATE TABLE vals (id INT, m INT, v VARBINARY(300))");
    TMySqlDialect now;
    // Counts from 1 after the increment below. Mode 0 would make the two rows of a value look
    // alike, as 0 and -0 are the same key.
    int mode = 0;
    for (const char *text : kModes) {
        const TMySqlDialect d = SetMode(now, text);
        now = d;
        ++mode;
        int id = 0;
        for (const auto &v : values) {
            ++id;
            // The connection's dialect follows the mode the server's last answer said.
            if (v) {
                EXPECT_EQ(dialect->QuoteLiteral(*v), d.QuoteLiteral(*v)) << text;
            }
            Exec("INSERT INTO vals VALUES (" + std::to_string(id) + ", " + std::to_string(mode) + ", " +
                 d.NullOrLiteral(v) + ")");
            Exec("INSERT INTO vals VALUES (" + std::to_string(id) + ", " + std::to_string(-mode) + ", " +
                 (v ? dialect->QuoteLiteral(*v) : std::string("NULL")) + ")");
        }
    }
    const TData rows = Rows("SELECT id, m, HEX(v), v IS NULL FROM vals ORDER BY m, id");
    // One row of names plus two rows for each pair of mode and value: 1 + 2 * 16 * 15 = 481. A
    // lost row is noticed here, since the loop below checks only rows that came back.
    ASSERT_EQ(rows.size(), 1 + 2 * std::size(kModes) * std::size(values));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // The value is found by the row's id, which counts from 1, and not by the row's place in
        // the result.
        const auto &v = values[std::stoi(rows[r][0]) - 1];
        SCOPED_TRACE(testing::Message() << "mode " << rows[r][1] << ", value " << rows[r][0]);
        // NULL is asked for in a column of its own, because the HEX of an empty string is empty as
        // well.
        EXPECT_EQ(rows[r][3], v ? "0" : "1");
        if (v) {
            EXPECT_EQ(rows[r][2], hex(*v));
        }
    }
}

// Tries each keyword unquoted as a table and a column name, under modes that can change the
// grammar, and compares the refusals with the dialect's own list in both directions.
TEST_F(MySqlDialectServer, ReservedWordsAreTheServersOwn)
{
    const TData words = Rows("SELECT WORD FROM information_schema.KEYWORDS");
    ASSERT_GT(words.size(), 500u);
    // A name of the statements' first position, where the server is strictest.
    auto bare = [&](const std::string &word) {
        // PREPARE has the server parse the statement without running it, so no table is created.
        // Preparing again under the same name replaces the earlier statement, which is why nothing
        // is released between words.
        return conn->ExecDirect("PREPARE vnt_probe FROM " + TMySqlDialect().QuoteLiteral("CREATE TABLE " + word +
                                                                                         " (" + word + " INT)")) ==
               0;
    };
    const char *const modes[] = {"", "ANSI", "ORACLE", "MAXDB"};
    std::set<std::string> refusedSomewhere, tried;
    for (const char *mode : modes) {
        Exec(std::string("SET SESSION sql_mode='") + mode + "'");
        for (std::size_t r = 1; r < words.size(); ++r) {
            const std::string &w = words[r][0];
            // The keyword table also lists operators such as "&&". An entry that is empty or does
            // not begin like a name is passed over, as it could not be written bare anyway.
            if (w.empty() || !mysqlscan::IsIdentChar(w.front()) || (w.front() >= '0' && w.front() <= '9'))
                continue;
            tried.insert(w);
            // One refusal in one mode is enough to put the word in the set.
            if (!bare(w))
                refusedSomewhere.insert(w);
        }
    }
    // The equality checks both ways: a word the dialect marks as MariaDb has to be refused in some
    // mode, and a word it marks otherwise has to pass in each of the modes tried.
    for (const std::string &w : tried) {
        SCOPED_TRACE(w);
        // What goes bare reads as a name in every mode; what is quoted needs it here
        // (or on MySQL servers).
        EXPECT_EQ(TMySqlDialect::ReservedWord(w) == TMySqlDialect::TReserved::MariaDb, refusedSomewhere.count(w) == 1);
    }
}

TEST_F(MySqlDialectServer, StatementsOfTheDialectRunAsTheyStand)
{
    // Under this mode double quotes delimit names and a backslash in a literal is an ordinary
    // character, so the statements below depend on d following both rules.
    const TMySqlDialect d = SetMode(TMySqlDialect(), "ANSI,NO_BACKSLASH_ESCAPES");
    const std::string other = db + " \xC3\xB6ther`";
    // Noted before the database is created, so that TearDown also removes it when a later check
    // ends the test.
    dropAtEnd.push_back(other);
    Exec(d.CreateDatabaseStatement(other));
    Exec(d.UseStatement(other));
    EXPECT_EQ(Value("SELECT DATABASE()"), other);
    Exec(d.CreateTableStatement({"", db, "", "t'1"}, d.Ident("a") + " INT"));
    Exec(d.CreateTableLikeStatement({"", other, "", "t`2"}, {"", db, "", "t'1"}));
    // Both renames cross databases: the copy t`2 moves from the second database to the first as "t
    // 3", and t'1 goes the other way. One table is left in each, which the joined list below shows
    // in name order, a blank sorting before a quote.
    Exec(d.RenameTableStatement({{{"", other, "", "t`2"}, {"", db, "", "t 3"}}, {{"", db, "", "t'1"}, {"", other, "", "t'1"}}}));
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(TABLE_SCHEMA, '/', TABLE_NAME) ORDER BY TABLE_NAME SEPARATOR '|') FROM "
                    "information_schema.TABLES WHERE TABLE_SCHEMA IN (" +
                    d.QuoteLiteral(db) + ", " + d.QuoteLiteral(other) + ")"),
              db + "/t 3|" + other + "/t'1");
    Exec(d.DropTableStatement({"", db, "", "t 3"}));
    // max_join_size takes a number and time_zone a text, so one statement covers both ways of
    // writing a value.
    Exec(d.SetSessionStatement({{"time_zone", "+01:00"}, {"max_join_size", "123456"}}));
    EXPECT_EQ(Value("SELECT CONCAT(@@SESSION.time_zone, '|', @@SESSION.max_join_size)"), "+01:00|123456");

    // A database-level grant on a_b reaches no other database its wildcards would match.
    const std::string user = "vnt o'k\\" + std::to_string(getpid()) + "_" + std::to_string(g_count++);
    Exec("CREATE USER " + d.QuoteAccount(user, "%"));
    // Quoted for the mode TearDown restores, not for the one d writes in: the name holds a quote
    // and a backslash, and both are written differently there.
    usersAtEnd.push_back(TMySqlDialect().QuoteAccount(user, "%"));
    // Holds "_" and "%", which the server takes as wildcards in a database-level grant unless they
    // are escaped.
    const std::string wild = "vnt_d" + std::to_string(getpid()) + "_b%";
    Exec(d.GrantStatement("SELECT, INSERT", {TMySqlGrantObject::Kind::Database, wild, ""}, user, "%"));
    // A privilege on one column of one table. The last argument adds the right to pass it on,
    // which shows below as IS_GRANTABLE = YES.
    Exec(d.GrantStatement(d.ColumnPrivilege("UPDATE", {"a"}), {TMySqlGrantObject::Kind::Table, other, "t'1"}, user,
                          "%", true));
    // The start of the name as the server stores it, backslashes included. INSTR(...) = 1 asks for
    // that prefix literally, where LIKE would treat the underscores and backslashes as pattern
    // characters.
    const std::string pid = d.QuoteLiteral("vnt\\_d" + std::to_string(getpid()) + "\\_b");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(TABLE_SCHEMA, '|', PRIVILEGE_TYPE ORDER BY PRIVILEGE_TYPE) FROM "
                    "information_schema.SCHEMA_PRIVILEGES WHERE INSTR(TABLE_SCHEMA, " + pid + ") = 1"),
              "vnt\\_d" + std::to_string(getpid()) + "\\_b\\%|INSERT,vnt\\_d" + std::to_string(getpid()) +
                  "\\_b\\%|SELECT");
    EXPECT_EQ(Value("SELECT CONCAT(COLUMN_NAME, '|', PRIVILEGE_TYPE, '|', IS_GRANTABLE) FROM "
                    "information_schema.COLUMN_PRIVILEGES WHERE TABLE_SCHEMA=" +
                    d.QuoteLiteral(other)),
              "a|UPDATE|YES");
    // The revoke has to name the database in the same escaped form as the grant, or the server
    // finds no matching entry and the count below stays above 0.
    Exec(d.RevokeStatement("SELECT, INSERT", {TMySqlGrantObject::Kind::Database, wild, ""}, user, "%"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.SCHEMA_PRIVILEGES WHERE INSTR(TABLE_SCHEMA, " + pid +
                    ") = 1"),
              "0");
    Exec(d.DropDatabaseStatement(other));
    // The database is gone, so TearDown has nothing left to do for it.
    dropAtEnd.clear();
}

} // namespace mysql_dialect_mariadb_test
