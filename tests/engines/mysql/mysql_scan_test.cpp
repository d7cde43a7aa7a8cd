// Statement kinds, the script splitter and the analyser of MySQL text.
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <gtest/gtest.h>

using namespace vnt::mysqlscan;

TEST(MySqlParser, StatementKinds)
{
    // The kinds are written as plain numbers, so a renumbering of the kinds shows up here as a
    // failure instead of passing along with the constants.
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
        // ALTER TABLE that gives a new name renames as RENAME TABLE does; its other renames do not.
        {"ALTER TABLE a RENAME TO b", 18},
        {"ALTER TABLE a ADD c int, RENAME AS b", 18},
        {"ALTER TABLE a RENAME b", 18},
        {"ALTER TABLE a RENAME COLUMN x TO y", 48},
        {"ALTER TABLE a RENAME INDEX i TO j", 48},
        {"ALTER TABLE a ADD c varchar(9) DEFAULT 'RENAME TO x'", 48},
        {"CREATE SEQUENCE s START WITH 10", 10},
        {"DROP SEQUENCE IF EXISTS s", 11},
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
    // EXPECT and not ASSERT, so one wrong row does not hide the rows after it; the text streamed
    // at the end tells which row failed.
    for (const auto &c : cases)
        EXPECT_EQ(ParseKind(c.text), c.kind) << c.text;
}

// A statement that runs is whole: a transaction word that is all of it counts,
// where the kind of a text being written does not take a keyword at its end.
TEST(MySqlParser, TransactionWordsThatEndAStatementThatRuns)
{
    // One kind for each statement of the script, in script order. BEGIN shares 32 with START
    // TRANSACTION, COMMIT is 33 and ROLLBACK 34, in either letter case. A longer word, a quoted
    // word or a savepoint that happens to be called "begin" gives 0.
    struct Case {
        const char *script;
        std::vector<int> kinds;
    } cases[] = {
        {"START TRANSACTION; INSERT INTO t VALUES (1); COMMIT", {32, 28, 33}},
        {"BEGIN;\nSELECT 1;\nrollback", {32, 25, 34}},
        {"SELECT 1; Begin", {25, 32}},
        {"/* done */ COMMIT", {33}},
        {"SELECT 1;\n# undo\nROLLBACK", {25, 34}},
        {"COMMIT WORK", {33}},
        // Not a bare transaction word.
        {"COMMITTED", {0}},
        {"`COMMIT`", {0}},
        {"'ROLLBACK'", {0}},
        {"SAVEPOINT begin", {0}},
        {"RELEASE SAVEPOINT commit", {0}},
    };
    for (const auto &c : cases) {
        std::vector<int> kinds;
        // The second argument is where other tests pass the answer of GivesNoResultSet; false
        // claims nothing about the script, which these rows need as they hold several statements
        // or none that writes.
        ASSERT_TRUE(StatementKinds(c.script, false, kinds)) << c.script;
        EXPECT_EQ(kinds, c.kinds) << c.script;
        // The split hands the engine the same kinds.
        TSplitResult r;
        // The same script through the other way in: SplitScriptKinds cuts it and names a kind on
        // each statement it can be sure of, and the two lists must agree.
        ASSERT_TRUE(SplitScriptKinds(c.script, r)) << c.script;
        std::vector<int> named;
        // A statement without a named kind is entered as -1, which no row expects. Entering its
        // kind field instead could let an unnamed statement pass in the rows that expect 0, such
        // as "COMMITTED".
        for (const auto &s : r.statements)
            named.push_back(s.known ? s.kind : -1);
        EXPECT_EQ(named, c.kinds) << c.script;
    }
}

namespace {
// Reduces a split to its statement texts in script order, so that a whole result is compared with
// one list and a failure prints both.
std::vector<std::string> texts(const TSplitResult &r)
{
    std::vector<std::string> v;
    for (const auto &s : r.statements)
        v.push_back(s.text);
    return v;
}
} // namespace

// A statement's text leaves out its delimiter, the blanks before it and the plain comments between
// statements, while a version comment is kept as a statement. Pieces with nothing in them are
// dropped: "SELECT 1;;  ; SELECT 2" gives two statements, not four. A DELIMITER line steers the
// split and is never a statement itself, but it has that meaning only where a statement could
// start.
TEST(MySqlScriptSplitter, SplitsScripts)
{
    using V = std::vector<std::string>;
    // To follow a routine row, count its open blocks. In the first one BEGIN makes 1, IF 2, END IF
    // 1, WHILE 2, END WHILE 1, CASE 2, its END 1, and the last END 0; a ";" cuts only at 0, so the
    // whole routine is one statement and "SELECT 3" the next. The rows with a column called end
    // show that the bare word must not count as a block's end everywhere.
    struct Case {
        // A C++ literal, so two backslashes here are one in the script. The row with 'C:\\'
        // therefore holds a single backslash before the closing quote: under NO_BACKSLASH_ESCAPES
        // the quote closes the literal, and with escapes on it would be part of it and the literal
        // would run on over the next ";".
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
        // A CASE expression's END before punctuation inside a routine under DELIMITER.
        {"SELECT 0;\nDELIMITER $$\nCREATE PROCEDURE p1()\nBEGIN\n  SELECT CASE WHEN 1 THEN 2 ELSE 3 END, 4;\n"
         "END$$\nDELIMITER ;\nSELECT 5;\n",
         {"SELECT 0", "CREATE PROCEDURE p1()\nBEGIN\n  SELECT CASE WHEN 1 THEN 2 ELSE 3 END, 4;\nEND", "SELECT 5"}},
        {"CREATE PROCEDURE p1() BEGIN SELECT CASE WHEN 1 THEN 2 ELSE 3 END, 4; END; SELECT 5;",
         {"CREATE PROCEDURE p1() BEGIN SELECT CASE WHEN 1 THEN 2 ELSE 3 END, 4; END", "SELECT 5"}},
        // A delimiter set by DELIMITER ends a statement even inside an unbalanced block.
        {"DELIMITER //\nCREATE PROCEDURE p() BEGIN//\nSELECT 1//", {"CREATE PROCEDURE p() BEGIN", "SELECT 1"}},
        {"DELIMITER $$\nSELECT 1$$\nSELECT 2$$", {"SELECT 1", "SELECT 2"}}, // no ";" anywhere
        {"SELECT 1\nDELIMITER $$\n;", {"SELECT 1\nDELIMITER $$"}},          // only where a statement starts
        {"CREATE PROCEDURE p() BEGIN FOR i IN 1..3 DO SELECT i; END FOR; END; SELECT 2;",
         {"CREATE PROCEDURE p() BEGIN FOR i IN 1..3 DO SELECT i; END FOR; END", "SELECT 2"}},
        {"BEGIN NOT ATOMIC SELECT 1; SELECT 2; END; SELECT 3;",
         {"BEGIN NOT ATOMIC SELECT 1; SELECT 2; END", "SELECT 3"}},
        {"BEGIN; SELECT 1; COMMIT;", {"BEGIN", "SELECT 1", "COMMIT"}},
        {"CREATE PROCEDURE p(x INT) CASE x WHEN 1 THEN SELECT 1; ELSE SELECT 2; END CASE; SELECT 3;",
         {"CREATE PROCEDURE p(x INT) CASE x WHEN 1 THEN SELECT 1; ELSE SELECT 2; END CASE", "SELECT 3"}},
        {"CREATE FUNCTION f() RETURNS INT RETURN CASE WHEN 1 THEN 2 END; SELECT 3;",
         {"CREATE FUNCTION f() RETURNS INT RETURN CASE WHEN 1 THEN 2 END", "SELECT 3"}},
        {"CREATE PROCEDURE p() lbl:BEGIN SELECT 1; LEAVE lbl; END lbl; SELECT 2;",
         {"CREATE PROCEDURE p() lbl:BEGIN SELECT 1; LEAVE lbl; END lbl", "SELECT 2"}},
        {"CREATE TABLE t (start INT, end INT); CREATE PROCEDURE p() BEGIN SELECT end FROM t; "
         "SELECT t.end, `end` FROM t; END; SELECT end FROM t;",
         {"CREATE TABLE t (start INT, end INT)",
          "CREATE PROCEDURE p() BEGIN SELECT end FROM t; SELECT t.end, `end` FROM t; END", "SELECT end FROM t"}},
        {"SELECT 1; /* C:\\*/ SELECT 2;", {"SELECT 1", "SELECT 2"}},
        // A trigger as dumps write it, under either delimiter.
        {"DELIMITER ;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER trg BEFORE "
         "INSERT ON t FOR EACH ROW BEGIN\n  SET NEW.a = 1;\nEND */;;\nDELIMITER ;\nSELECT 1;",
         {"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER trg BEFORE INSERT ON t FOR "
          "EACH ROW BEGIN\n  SET NEW.a = 1;\nEND */",
          "SELECT 1"}},
        {"/*!50003 CREATE*/ /*!50003 TRIGGER trg BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.a = 1; END */; "
         "SELECT 1;",
         {"/*!50003 CREATE*/ /*!50003 TRIGGER trg BEFORE INSERT ON t FOR EACH ROW BEGIN SET NEW.a = 1; END */",
          "SELECT 1"}},
        // The statement's bytes as written: line breaks inside literals stay as they are.
        {"SELECT 'a\r\nb',\n'c\nd';\r\nSELECT 2", {"SELECT 'a\r\nb',\n'c\nd'", "SELECT 2"}},
        {"-- only a comment\n", {}},
        {"CREATE PROCEDURE p() SELECT 1", {"CREATE PROCEDURE p() SELECT 1"}},
        {"CREATE PROCEDURE p() BEGIN SELECT 1;", {"CREATE PROCEDURE p() BEGIN SELECT 1;"}}, // nothing split yet
        // Under NO_BACKSLASH_ESCAPES, which a script sets, a backslash is a character of its
        // literal; a mode taken back from a variable escapes again.
        {"SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'; SELECT 'C:\\'; SELECT 2;",
         {"SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'", "SELECT 'C:\\'", "SELECT 2"}},
        {"DELIMITER ;;\n/*!50003 SET SESSION SQL_MODE=\"ANSI,NO_BACKSLASH_ESCAPES\"*/;;\n/*!50003 CREATE*/ "
         "/*!50003 PROCEDURE p() SET @a = 'x\\' */;;\n/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE*/;;\n"
         "DELIMITER ;\nSELECT 'it\\'s;'; SELECT 3",
         {"/*!50003 SET SESSION SQL_MODE=\"ANSI,NO_BACKSLASH_ESCAPES\"*/",
          "/*!50003 CREATE*/ /*!50003 PROCEDURE p() SET @a = 'x\\' */",
          "/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE*/", "SELECT 'it\\'s;'", "SELECT 3"}},
        {"SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES'; SELECT '\\'; SET @@session.sql_mode=''; "
         "SELECT '\\';'; SELECT 4",
         {"SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_BACKSLASH_ESCAPES'", "SELECT '\\'",
          "SET @@session.sql_mode=''", "SELECT '\\';'", "SELECT 4"}},
    };
    // Each row starts from a fresh result and its script carries its own state: a delimiter or an
    // SQL mode set in one row must not reach the next row.
    for (const auto &c : cases) {
        TSplitResult r;
        // A split that fails is reported but does not stop the row, so the texts it did find are
        // still compared and printed below.
        EXPECT_TRUE(SplitScript(c.script, r)) << c.script;
        EXPECT_EQ(texts(r), c.expected) << c.script;
    }
}

TEST(MySqlScriptSplitter, CaseEndBeforeEveryNeighbour)
{
    // The END of a CASE expression closes the CASE whatever follows it, so the
    // routine ends at its own END and the next statement stays whole.
    for (const char *n : {" ", ",", "(", ")", "+", ";", "\n", "=", "||"}) {
        // The neighbour is put straight after the END, as in "END,1; END". Not every mix is valid
        // SQL: with "(" the parenthesis stays open to the end of the routine, and the cut is still
        // expected in the same place. With ";" the routine holds one more delimiter inside its
        // BEGIN, which must not cut either.
        const std::string routine =
            std::string("CREATE PROCEDURE p() BEGIN SELECT CASE WHEN 1 THEN 2 END") + n + "1; END";
        TSplitResult r;
        EXPECT_TRUE(SplitScript(routine + "; SELECT 5;", r)) << n;
        // The parentheses round the vector are needed: the comma inside its braces would otherwise
        // split the macro's arguments.
        EXPECT_EQ(texts(r), (std::vector<std::string>{routine, "SELECT 5"})) << n;
    }
}

TEST(MySqlScriptSplitter, OffsetsLinesAndErrors)
{
    const std::string script = "SELECT 1;\n\nSELECT\n 2;";
    // Turns an offset into a line number counted from 1 by counting the line breaks before it. The
    // splitter itself is handed only this callback; the lambda reads the script by reference, so
    // it fits that one script and the second script below needs its own.
    auto posToLine = [&](int pos) {
        return 1 + static_cast<int>(std::count(script.begin(), script.begin() + pos, '\n'));
    };
    TSplitResult r;
    ASSERT_TRUE(SplitScript(script, r, posToLine));
    // ASSERT, because the checks after it index into the statements and would read past the end if
    // the split had found fewer.
    ASSERT_EQ(r.statements.size(), 2u);
    EXPECT_EQ(r.statements[1].offset, 11);
    EXPECT_EQ(r.statements[1].line, 3);
    EXPECT_EQ(r.statements[1].lines, 2);

    const std::string routines = "SELECT 0;\nDELIMITER $$\nCREATE PROCEDURE p1()\nBEGIN\n  SELECT 1;\nEND$$\n"
                                 "DELIMITER ;\n  SELECT 5;";
    auto routineLine = [&](int pos) {
        return 1 + static_cast<int>(std::count(routines.begin(), routines.begin() + pos, '\n'));
    };
    // The result of the first script is passed in again. Three statements afterwards, not five,
    // show that a split replaces what the result held.
    ASSERT_TRUE(SplitScript(routines, r, routineLine));
    ASSERT_EQ(r.statements.size(), 3u);
    EXPECT_EQ(r.statements[1].offset, 23);
    EXPECT_EQ(r.statements[1].line, 3);
    EXPECT_EQ(r.statements[1].lines, 4);
    EXPECT_EQ(r.statements[2].offset, static_cast<int>(routines.find("SELECT 5")));
    EXPECT_EQ(r.statements[2].line, 8);

    // The error offset is the start of the statement that could not be finished, not the place of
    // the open quote: in the first row the statement starts at 10 and the quote stands at 17. An
    // unfinished routine is an error only after something has been split off; as the whole script
    // it comes back as one statement, as a row of SplitsScripts has it.
    struct Bad {
        const char *script;
        int errorOffset;
    } bad[] = {
        {"SELECT 1; SELECT 'open; SELECT 3", 10},
        {"SELECT 1; CREATE PROCEDURE p() BEGIN SELECT 1;", 10},
        {"SELECT 1; /*!40101 SET @a = 1; SELECT 2;", 10},
        {"SELECT 1; SELECT `open", 10},
    };
    for (const auto &b : bad) {
        TSplitResult failed;
        EXPECT_FALSE(SplitScript(b.script, failed)) << b.script;
        EXPECT_EQ(failed.errorOffset, b.errorOffset) << b.script;
        // What was cut before the error stays in the result, here the leading "SELECT 1".
        EXPECT_EQ(failed.statements.size(), 1u) << b.script;
    }

    // Cancelled through the progress callback.
    TSplitResult cancelled;
    // The callback says yes below 50 percent and no from there on, and a no makes the split return
    // false. The count guards against a callback asked just once, which would not show a split
    // being stopped on its way. The empty braces stand for no line callback.
    int calls = 0;
    EXPECT_FALSE(SplitScript("SELECT 1; SELECT 2;", cancelled, {}, [&](int pct) {
        ++calls;
        return pct < 50;
    }));
    EXPECT_GT(calls, 1);
}

TEST(MySqlScriptSplitter, ParserKeepsTheScriptsBytes)
{
    // Mixes "\n" and "\r\n" on purpose, inside a literal, between statements and inside the
    // routine, so that any tidying of line breaks would change a text or shift an offset.
    const std::string script = "SELECT 'a\nb';\r\nDELIMITER $$\r\nCREATE PROCEDURE p()\r\nBEGIN\n  SELECT 1;\r\nEND$$";
    vnt::TMySqlScriptParser p;
    p.OnPosToLine = [&](vnt::TScriptParser *, int pos) {
        return 1 + static_cast<int>(std::count(script.begin(), script.begin() + pos, '\n'));
    };
    ASSERT_TRUE(p.ParseScript(std::string_view(script), 0, {}, 0));
    ASSERT_EQ(p.GetScriptCount(), 2);
    std::string text;
    p.GetScripts(0, text);
    EXPECT_EQ(text, "SELECT 'a\nb'");
    p.GetScripts(1, text);
    EXPECT_EQ(text, "CREATE PROCEDURE p()\r\nBEGIN\n  SELECT 1;\r\nEND");
    EXPECT_EQ(p.StartOffsets[1], static_cast<int>(script.find("CREATE")));
    EXPECT_EQ(p.FirstLines[1], 4);
    EXPECT_EQ(p.LineCounts[1], 4);

    // The script is held once, its statements by their places in it: no copy a
    // statement or a line; handed over whole, it leaves the parser empty.
    EXPECT_EQ(p.Statements.Count(), 0);
    // Filled beforehand so the test sees that TakeStatements overwrites the string; in the second
    // run below it must even empty it. From here to the end of this test the name hides the helper
    // texts().
    std::string texts = "stale";
    std::vector<vnt::TScriptParser::TPlace> places;
    p.TakeStatements(texts, places);
    EXPECT_EQ(texts, script);
    ASSERT_EQ(places.size(), 2u);
    // A place is an offset and a length into the script handed over with it, and the length stops
    // before the delimiter: 0 and 12 for this statement.
    EXPECT_EQ(texts.substr(places[0].offset, places[0].length), "SELECT 'a\nb'");
    EXPECT_EQ(texts.substr(places[1].offset, places[1].length), "CREATE PROCEDURE p()\r\nBEGIN\n  SELECT 1;\r\nEND");
    EXPECT_EQ(p.GetScriptCount(), 0);
    EXPECT_EQ(p.StartOffsets.Count(), 0);

    // Held by the caller: the parser keeps the same places and no bytes at all,
    // and keeps not holding through Clear.
    p.HoldsScript = false;
    p.Clear();
    ASSERT_TRUE(p.ParseScript(std::string_view(script), 0, {}, 0));
    ASSERT_EQ(p.GetScriptCount(), 2);
    texts = "stale";
    std::vector<vnt::TScriptParser::TPlace> inScript;
    // With HoldsScript off the places refer to the caller's own script, so the caller must keep
    // those bytes for as long as it uses the places. That they equal the places of the first run
    // shows that the switch changes who holds the text and not how it is cut.
    p.TakeStatements(texts, inScript);
    EXPECT_EQ(texts, "");
    ASSERT_EQ(inScript.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(inScript[i].offset, places[i].offset) << i;
        EXPECT_EQ(inScript[i].length, places[i].length) << i;
    }
    EXPECT_TRUE(p.TakeScripts().empty());
}

// The caller passes the kind and Analyse picks the names that belong to it. Backticks are taken
// off, so `my table` comes back bare, while a user keeps its quotes and host as 'u'@'h'. Words
// such as IF EXISTS, CASCADE or an alias never end up among the names, and "tablex" must not be
// taken for the keyword TABLE.
TEST(MySqlAnalyser, NamesByKind)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *text;
        int kind;
        bool ok;
        // names and databases run in parallel, with an empty string where a name has no database
        // before it. For a rename, names holds the new names and second the old ones: "RENAME
        // TABLE a TO b, c TO d" gives b, d and a, c. For a trigger, second holds its database and
        // third the table it is on. An unqualified trigger leaves second empty on CREATE but gives
        // it one empty string on DROP.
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
        {"ALTER TABLE shop.t ADD c int, RENAME TO `t 2`", 18, true, {"t 2"}, {""}, {"t"}, {}},
        {"CREATE OR REPLACE SEQUENCE IF NOT EXISTS shop.s START WITH 1", 10, true, {"s"}, {"shop"}, {}, {}},
        {"DROP SEQUENCE IF EXISTS s1, s2", 11, true, {"s1", "s2"}, {"", ""}, {}, {}},
        {"DROP TRIGGER trg", 20, true, {"trg"}, {""}, {""}, {}},
        {"CREATE USER 'u'@'h' IDENTIFIED BY 'secret', v", 54, true, {"'u'@'h'", "v"}, {"", ""}, {}, {}},
        {"LOCK TABLES t1 AS a READ, t2 WRITE", 60, true, {"t1", "t2"}, {"", ""}, {}, {}},
        {"SELECT 1", 25, false, {}, {}, {}, {}},
    };
    for (const auto &c : cases) {
        TAnalysis a;
        // For a statement with nothing to analyse, like the SELECT row, the answer is false and
        // the four lists must be empty; they are compared in that case too.
        EXPECT_EQ(Analyse(c.text, c.kind, a), c.ok) << c.text;
        EXPECT_EQ(a.names, c.names) << c.text;
        EXPECT_EQ(a.databases, c.databases) << c.text;
        EXPECT_EQ(a.second, c.second) << c.text;
        EXPECT_EQ(a.third, c.third) << c.text;
    }
    TAnalysis a;
    // True does not mean that names were found: UNLOCK TABLES has none to give. The text is still
    // checked against the kind, so "UNLOCK" alone is refused though the caller passes 61.
    EXPECT_TRUE(Analyse("UNLOCK TABLES", 61, a));
    EXPECT_FALSE(Analyse("UNLOCK", 61, a));
}

// True is a promise about a single plain write, and every doubt gives false: a parameter marker,
// RETURNING, a second statement, an open literal or a version comment. So false does not mean that
// rows will come. A "?" or the word returning counts only outside quotes and comments, which is
// why 'a?' and `returning` leave the answer true.
TEST(MySqlParser, StatementsThatGiveNoResultSet)
{
    struct Case {
        const char *text;
        bool none;
    } cases[] = {
        {"INSERT INTO t VALUES (1, 'a?')", true},
        {"  -- note\nreplace into t values (1)", true},
        {"UPDATE t SET a = a + 1 /* ? */ WHERE b = '?'", true},
        {"DELETE FROM t WHERE a = 1", true},
        {"INSERT INTO t SELECT * FROM u", true},
        {"INSERT INTO t VALUES (?)", false},          // a parameter marker
        {"DELETE FROM t WHERE a = 1 RETURNING a", false},
        {"INSERT INTO t VALUES (1) returning *", false},
        {"INSERT INTO t VALUES (1); SELECT 1", false}, // a second statement
        {"INSERT INTO t VALUES ('open", false},
        {"/*!40000 INSERT INTO t VALUES (1) */", false},
        {"SELECT 1", false},
        {"CALL p()", false},
        {"", false},
        {"INSERT INTO `returning` VALUES (1)", true}, // a quoted name
    };
    for (const auto &c : cases)
        EXPECT_EQ(GivesNoResultSet(c.text), c.none) << c.text;
}

// The kind the split names for a statement, handed to the engine with it, is the one
// the engine would read from the statement itself; where the split reads the text
// otherwise than the engine (another delimiter, no backslash escapes, a statement
// holding several) it names none.
TEST(MySqlParser, KindsTheSplitNamesAreTheEnginesOwn)
{
    // One flag for each statement, true where the split names a kind. In the row with
    // NO_BACKSLASH_ESCAPES the SET is still named, as it was read before the mode changed, but
    // everything after it is not, even "SELECT 1", which has no literal. After DELIMITER goes back
    // to ";" naming starts again.
    struct Case {
        const char *script;
        std::vector<bool> known;
    } cases[] = {
        {"INSERT INTO t VALUES (1, 'a;b'); SELECT 2;\nUPDATE t SET a = 1 RETURNING a; DELETE FROM t WHERE a = ?",
         {true, true, true, true}},
        {"/* c */ insert into t values (1)\n-- x\n;replace t values (2);USE d; BEGIN; COMMIT",
         {true, true, true, true, true}},
        {"INSERT INTO t\nVALUES (1);\n/*!40000 INSERT INTO t VALUES (2) */;", {true, true}},
        // Under another delimiter a statement may hold several.
        {"DELIMITER $$\nINSERT INTO t VALUES (1); INSERT INTO t VALUES (2)$$\nDELIMITER ;\nINSERT INTO t VALUES (3)",
         {false, true}},
        // A routine's body holds delimiters of its own.
        {"CREATE PROCEDURE p() BEGIN INSERT INTO t VALUES (1); END; INSERT INTO t VALUES (2)", {false, true}},
        // Without backslash escapes a literal ends where the engine's reading goes on.
        {"SET sql_mode = 'NO_BACKSLASH_ESCAPES'; INSERT INTO t VALUES ('a\\'); SELECT 1", {true, false, false}},
        // "--" before a delimiter is two signs, but a comment where the statement stands alone.
        {"INSERT INTO t VALUES (1) --;SELECT 1 --", {false, false}},
        // Text the split cannot cut goes to the server whole.
        {"INSERT INTO t VALUES ('open", {false}},
    };
    for (const auto &c : cases) {
        TSplitResult r;
        ASSERT_TRUE(SplitScriptKinds(c.script, r)) << c.script;
        std::vector<bool> known;
        for (const auto &s : r.statements) {
            // Noted before the skip, so unnamed statements count in the list as well; for them the
            // kind and the result set flag are not looked at.
            known.push_back(s.known);
            if (!s.known)
                continue;
            // Cut from the script by the statement's own offset and length and not taken from its
            // text, so a wrong place would show here as a wrong kind.
            const std::string one(std::string_view(c.script).substr(std::size_t(s.offset), s.length));
            std::vector<int> own;
            EXPECT_EQ(s.noResultSet, GivesNoResultSet(one)) << one;
            ASSERT_TRUE(StatementKinds(one, GivesNoResultSet(one), own)) << one;
            // The statement read alone must give exactly one kind; a list of two would mean that
            // the split named a kind for text that holds two statements.
            EXPECT_EQ(own, std::vector<int>{s.kind}) << one;
        }
        EXPECT_EQ(known, c.known) << c.script;
    }

    // The script parser names them only when asked, one per statement.
    vnt::TMySqlScriptParser p;
    ASSERT_TRUE(p.ParseScript("INSERT INTO t VALUES (1); SELECT 1", 0, {}, 0));
    // Without WantKinds the list stays empty, so code that reads Kinds by a statement's index has
    // to set the switch before ParseScript.
    EXPECT_TRUE(p.Kinds.empty());
    p.WantKinds = true;
    ASSERT_TRUE(p.ParseScript("INSERT INTO t VALUES (1); SELECT 1", 0, {}, 0));
    ASSERT_EQ(p.Kinds.size(), 2u);
    EXPECT_TRUE(p.Kinds[0].Known && p.Kinds[0].NoResultSet && p.Kinds[0].Kind == kInsert);
    EXPECT_TRUE(p.Kinds[1].Known && !p.Kinds[1].NoResultSet && p.Kinds[1].Kind == kSelect);
}

// A write found to give no result set skips the split when it cannot hold a second
// statement; the kinds stay those of the split, whatever the text looks like.
TEST(MySqlParser, StatementKindsOfAWriteAsTheSplitGivesThem)
{
    // Rows with blanks, comments or a DELIMITER line round a single write test the edges of the
    // shortcut, those with ";" or an open literal what must not take it. Do not add a bare
    // transaction word: for "COMMIT" the expected side, built with ParseKind, would say 0 while
    // StatementKinds says 33.
    const char *texts[] = {
        "INSERT INTO t VALUES (1)",
        "insert into t values ('a;b', \"c\")   ",
        "INSERT INTO t VALUES (1)\t",
        "  INSERT INTO t VALUES (1)",
        "\tUPDATE t SET a = 1",
        "\nINSERT INTO t VALUES (1)",
        "/* c */ INSERT INTO t VALUES (1)",
        "# c\nINSERT INTO t VALUES (1)",
        "INSERT INTO t VALUES (1) -- trailing",
        "INSERT INTO t\nVALUES (1)",
        "INSERT INTO t VALUES (1)\r\nDELIMITER //",
        "UPDATE t SET a = 'x' WHERE b = `c`",
        "DELETE FROM t WHERE a = 1",
        "REPLACE INTO t VALUES (2)",
        "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)",
        "INSERT INTO t VALUES (1);",
        "DELETE FROM t RETURNING a",
        "INSERT INTO t VALUES (?)",
        "/*!40000 INSERT INTO t VALUES (1) */",
        "INSERT INTO t VALUES ('open",
        "SELECT 1",
        "CREATE TABLE t (a int); DROP TABLE t",
        "delete ",
        "delete",
        "update  ",
        "",
    };
    for (const char *text : texts) {
        std::vector<int> split;
        TSplitResult parts;
        // The slow way serves as the expected value: cut the script, then ask ParseKind about each
        // piece. Some rows cannot be cut, so the outcome is kept and not asserted.
        const bool cut = SplitScript(text, parts);
        for (const auto &s : parts.statements)
            split.push_back(ParseKind(s.text));
        std::vector<int> kinds;
        // StatementKinds must also fail where the split fails, shortcut or not. The kinds are
        // compared only after a successful cut, as a failed one leaves just the pieces before the
        // error.
        EXPECT_EQ(StatementKinds(text, GivesNoResultSet(text), kinds), cut) << text;
        if (cut) {
            EXPECT_EQ(kinds, split) << "[" << text << "]";
        }
    }
}
