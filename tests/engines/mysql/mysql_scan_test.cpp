// Statement kinds, the script splitter and the analyser of MySQL text.
#include "engines/mysql/VNTMySqlScan.h"

#include <gtest/gtest.h>

using namespace vnt::mysqlscan;

TEST(MySqlParser, StatementKinds)
{
    struct Case {
        const char *text;
        int kind;
    } cases[] = {
        {"CREATE TEMPORARY TABLE IF NOT EXISTS t (a int)", 16},
        {"create database shop", 1},
        {"DROP SCHEMA shop", 2},
        {"ALTER DATABASE shop CHARACTER SET utf8", 41},
        {"CREATE DEFINER=`root`@`localhost` PROCEDURE p() BEGIN END", 7},
        {"CREATE OR REPLACE VIEW v AS SELECT 1", 22},
        {"ALTER VIEW v AS SELECT 1", 50},
        {"DROP TABLE a, b", 17},
        {"RENAME TABLE a TO b", 18},
        {"CREATE UNIQUE INDEX i ON t (a)", 38},
        {"CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW SET @x = 1", 19},
        {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT 1", 36},
        {"CREATE USER 'u'@'h'", 54},
        {"SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED", 52},
        {"SET @a = 1", 53},
        {"SELECT * FROM t", 25},
        {"  select 1", 25},
        {"UPDATE t SET a = 1", 27},
        {"INSERT INTO t VALUES (1)", 28},
        {"DELETE FROM t", 29},
        {"USE shop", 35},
        {"CALL p()", 62},
        {"LOCK TABLES t READ", 60},
        {"UNLOCK TABLES", 61},
        {"START TRANSACTION", 32},
        {"COMMIT;", 33},
        {"COMMIT", 0}, // a keyword that ends the text is not recognised
        {"TRUNCATE TABLE t", 0},
        {"SHOW CREATE TABLE t", 16},
        {"GRANT SELECT ON t TO u", 25},
        {"/* a comment */ SELECT 1", 25},
        {"-- note\nINSERT INTO t VALUES (1)", 28},
        {"# note\nDELETE FROM t", 29},
        {"/*!40101 SET NAMES utf8 */", 53},
        {"SELECT 'CREATE TABLE x' FROM t", 25},
        {"'DROP TABLE x' ", 0},
        {"SELECT `CREATE TABLE x` FROM t", 25},
        {"`DROP TABLE x` ", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseKind(c.text), c.kind) << c.text;
}

namespace {
std::vector<std::string> texts(const TSplitResult &r)
{
    std::vector<std::string> v;
    for (const auto &s : r.statements)
        v.push_back(s.text);
    return v;
}
} // namespace

TEST(MySqlScriptSplitter, SplitsScripts)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *script;
        V expected;
    } cases[] = {
        {"SELECT 1;\n-- between\nSELECT 2;\nSELECT 3;", {"SELECT 1", "SELECT 2", "SELECT 3"}},
        {"SELECT 1", {"SELECT 1"}},
        {"  SELECT 'a;b'; SELECT \"c;d\";", {"SELECT 'a;b'", "SELECT \"c;d\""}},
        {"SELECT 'it\\'s;'; SELECT 2", {"SELECT 'it\\'s;'", "SELECT 2"}},
        {"/* x; y */ SELECT 1; # z;\nSELECT 2;", {"SELECT 1", "SELECT 2"}},
        {"DELIMITER $$\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND$$\nDELIMITER ;\n",
         {"CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND"}},
        // A routine body without DELIMITER: BEGIN ... END pairs decide.
        {"CREATE PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF; WHILE 0 DO SELECT 2; END WHILE; "
         "SELECT CASE WHEN 1 THEN 2 END; END; SELECT 3;",
         {"CREATE PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF; WHILE 0 DO SELECT 2; END WHILE; "
          "SELECT CASE WHEN 1 THEN 2 END; END",
          "SELECT 3"}},
        {"CREATE FUNCTION f() RETURNS INT BEGIN l: LOOP LEAVE l; END LOOP; REPEAT SET @a=1; UNTIL 1 "
         "END REPEAT; CASE 1 WHEN 1 THEN SET @b=1; END CASE; RETURN 1; END; SELECT f();",
         {"CREATE FUNCTION f() RETURNS INT BEGIN l: LOOP LEAVE l; END LOOP; REPEAT SET @a=1; UNTIL 1 "
          "END REPEAT; CASE 1 WHEN 1 THEN SET @b=1; END CASE; RETURN 1; END",
          "SELECT f()"}},
        {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a = 1; SELECT 1;",
         {"CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW SET @a = 1", "SELECT 1"}},
        {"CREATE TABLE t (a int); INSERT INTO t VALUES (1);",
         {"CREATE TABLE t (a int)", "INSERT INTO t VALUES (1)"}},
        {"SELECT 1;;  ; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"SELECT 1; -- trailing", {"SELECT 1"}},
        {"/*!40101 SET NAMES utf8 */;\nSELECT 1;", {"/*!40101 SET NAMES utf8 */", "SELECT 1"}},
        {"SELECT delimiter FROM t; SELECT 2;", {"SELECT delimiter FROM t", "SELECT 2"}},
        {"SELECT `a;b`, `c``;d` FROM t; SELECT 2", {"SELECT `a;b`, `c``;d` FROM t", "SELECT 2"}},
    };
    for (const auto &c : cases) {
        TSplitResult r;
        EXPECT_TRUE(SplitScript(c.script, r)) << c.script;
        EXPECT_EQ(texts(r), c.expected) << c.script;
    }
}

TEST(MySqlScriptSplitter, OffsetsLinesAndErrors)
{
    const std::string script = "SELECT 1;\n\nSELECT\n 2;";
    auto posToLine = [&](int pos) {
        return 1 + static_cast<int>(std::count(script.begin(), script.begin() + pos, '\n'));
    };
    TSplitResult r;
    ASSERT_TRUE(SplitScript(script, r, posToLine));
    ASSERT_EQ(r.statements.size(), 2u);
    EXPECT_EQ(r.statements[1].offset, 11);
    EXPECT_EQ(r.statements[1].line, 3);
    EXPECT_EQ(r.statements[1].lines, 2);

    TSplitResult bad;
    EXPECT_FALSE(SplitScript("SELECT 1; SELECT 'open; SELECT 3", bad));
    EXPECT_EQ(bad.errorOffset, 10);

    // Cancelled through the progress callback.
    TSplitResult cancelled;
    int calls = 0;
    EXPECT_FALSE(SplitScript("SELECT 1; SELECT 2;", cancelled, {}, [&](int pct) {
        ++calls;
        return pct < 50;
    }));
    EXPECT_GT(calls, 1);
}

TEST(MySqlAnalyser, NamesByKind)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *text;
        int kind;
        bool ok;
        V names, databases, second, third;
    } cases[] = {
        {"CREATE TEMPORARY TABLE IF NOT EXISTS t (a int)", 16, true, {"t"}, {""}, {}, {}},
        {"CREATE TABLE `shop`.`my table`(a int)", 16, true, {"my table"}, {"shop"}, {}, {}},
        {"CREATE TABLE tablex (a int)", 16, true, {"tablex"}, {""}, {}, {}},
        {"DROP TABLE a, b", 17, true, {"a", "b"}, {"", ""}, {}, {}},
        {"DROP TABLE IF EXISTS a CASCADE", 17, true, {"a"}, {""}, {}, {}},
        {"RENAME TABLE a TO b, c TO d", 18, true, {"b", "d"}, {"", ""}, {"a", "c"}, {}},
        {"CREATE TRIGGER shop.trg BEFORE INSERT ON shop.orders FOR EACH ROW SET @x = 1", 19, true,
         {"trg"}, {"shop"}, {"shop"}, {"orders"}},
        {"CREATE DEFINER=`root`@`%` TRIGGER trg AFTER UPDATE ON orders FOR EACH ROW SET @x = 1", 19,
         true, {"trg"}, {""}, {}, {"orders"}},
        {"DROP TRIGGER shop.trg", 20, true, {"trg"}, {"shop"}, {"shop"}, {}},
        {"CREATE DEFINER=`root`@`localhost` PROCEDURE p(IN a INT) BEGIN END", 7, true, {"p"}, {""}, {}, {}},
        {"CREATE FUNCTION f() RETURNS INT RETURN 1", 4, true, {"f"}, {""}, {}, {}},
        {"DROP PROCEDURE IF EXISTS p", 8, true, {"p"}, {""}, {}, {}},
        {"CREATE OR REPLACE ALGORITHM=MERGE DEFINER=`u`@`h` SQL SECURITY INVOKER VIEW v(a) AS SELECT 1",
         22, true, {"v"}, {""}, {}, {}},
        {"DROP VIEW IF EXISTS v1, v2 RESTRICT", 23, true, {"v1", "v2"}, {"", ""}, {}, {}},
        {"INSERT IGNORE INTO t(a) VALUES (1)", 28, true, {"t"}, {""}, {}, {}},
        {"USE shop", 35, true, {"shop"}, {""}, {}, {}},
        {"/* x */ CREATE DATABASE IF NOT EXISTS shop", 1, true, {"shop"}, {""}, {}, {}},
        {"ALTER TABLE t ADD c int", 48, true, {"t"}, {""}, {}, {}},
        {"CREATE USER 'u'@'h' IDENTIFIED BY 'secret', v", 54, true, {"'u'@'h'", "v"}, {"", ""}, {}, {}},
        {"LOCK TABLES t1 AS a READ, t2 WRITE", 60, true, {"t1", "t2"}, {"", ""}, {}, {}},
        {"SELECT 1", 25, false, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        TAnalysis a;
        EXPECT_EQ(Analyse(c.text, c.kind, a), c.ok) << c.text;
        EXPECT_EQ(a.names, c.names) << c.text;
        EXPECT_EQ(a.databases, c.databases) << c.text;
        EXPECT_EQ(a.second, c.second) << c.text;
        EXPECT_EQ(a.third, c.third) << c.text;
    }
    TAnalysis a;
    EXPECT_TRUE(Analyse("UNLOCK TABLES", 61, a));
    EXPECT_FALSE(Analyse("UNLOCK", 61, a));
}
