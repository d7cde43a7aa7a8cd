// The MySQL routine instrumenter without a server: what goes into a debug
// version, what stays out of it, and the exact way back.
#include "core/VNTObject.h"
#include "engines/mysql/debug/VNTMySqlDebugProc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vnt;

namespace {

struct Instrumenter {
    Ref<TVNTMySqlDebugProc> dp{TVNTObject::Create<TVNTMySqlDebugProc>()};

    std::string Debug(const std::string &text, const std::string &id = "17")
    {
        if (!dp->DebugVersion(std::string_view(text), id, "", false))
            return "FAILED: " + dp->Failure();
        return dp->Text();
    }
    std::string Back(const std::string &debug, TIntVector *positions = nullptr)
    {
        TIntVector p;
        if (!dp->OriginalVersion(std::string_view(debug), "", "", positions ? *positions : p, false))
            return "FAILED: " + dp->Failure();
        return dp->Text();
    }
};

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// The call placed before the statement that starts with `stmt`, or "" when none.
std::string callBefore(const std::string &debug, const std::string &stmt)
{
    const std::size_t s = debug.find(stmt);
    if (s == std::string::npos)
        return "no statement";
    const std::size_t line = debug.rfind("call dbg_", s);
    if (line == std::string::npos)
        return "";
    // The call stands under the test of the callback's answer, on a line of its own.
    const std::string tail = " end if;\r\n";
    const std::size_t end = debug.find(tail, line);
    if (end == std::string::npos)
        return "";
    // Only blanks may stand between the call's line end and the statement.
    for (std::size_t i = end + tail.size(); i < s; ++i)
        if (debug[i] != ' ' && debug[i] != '\t')
            return "";
    // The call itself, through its ";".
    return debug.substr(line, debug.find(");", line) + 2 - line);
}

} // namespace

TEST(MySqlDebugProc, EveryTextComesBackExactly)
{
    const char *const texts[] = {
        // The dump form with version comments and DELIMITER lines.
        "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\nDELIMITER ;;\r\n"
        "/*!50003 CREATE*/ /*!50020 DEFINER=`u`@`h`*/ /*!50003 PROCEDURE `p`(IN n INT)\nBEGIN\n  DECLARE i INT "
        "DEFAULT 0;\n  WHILE i < n DO\n    SET i = i + 1;\n  END WHILE;\n  SELECT i;\nEND */;;\r\nDELIMITER ;",
        // Code on the BEGIN line, statements in the first column, CR LF line ends.
        "CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END",
        "CREATE PROCEDURE p()\r\nBEGIN\r\nSELECT 1;\r\nEND",
        // Labels, nested blocks, CASE, REPEAT, LOOP, handlers with blocks, SIGNAL.
        "CREATE PROCEDURE p(x INT)\nmain: BEGIN\n  DECLARE done INT DEFAULT 0;\n  DECLARE c CURSOR FOR SELECT 1;\n"
        "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;\n  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
        "  BEGIN\n    ROLLBACK;\n    RESIGNAL;\n  END;\n  OPEN c;\n  l1: LOOP\n    FETCH c INTO x;\n"
        "    IF done THEN LEAVE l1; END IF;\n  END LOOP l1;\n  CLOSE c;\n  CASE x\n    WHEN 1 THEN SET x = 2;\n"
        "    ELSE BEGIN\n      DECLARE y INT;\n      SET y = CASE WHEN x > 3 THEN 1 ELSE 0 END;\n    END;\n"
        "  END CASE;\n  REPEAT\n    SET x = x - 1;\n  UNTIL x <= 0 END REPEAT;\n  IF x = 0 THEN\n    SIGNAL "
        "SQLSTATE '45000' SET MESSAGE_TEXT = 'end;';\n  ELSEIF x > 1 THEN\n    SET x = 1;\n  ELSE\n"
        "    SET x = 2;\n  END IF;\nEND main",
        // Names with a backquote and a blank; a string with an escaped quote.
        "CREATE PROCEDURE `odd ``proc`(IN `my var` INT)\nBEGIN\n  DECLARE `x``y z` VARCHAR(20) DEFAULT 'it\\'s';\n"
        "  SET `x``y z` = CONCAT(`x``y z`, `my var`);\n  SELECT `x``y z`;\nEND",
        // An event as SHOW CREATE EVENT gives it.
        "CREATE DEFINER=`u`@`h` EVENT `ev` ON SCHEDULE EVERY 1 DAY STARTS '2026-01-01 00:00:00' ON COMPLETION "
        "NOT PRESERVE ENABLE DO BEGIN\n  INSERT INTO t VALUES (1);\nEND",
        "CREATE FUNCTION f(a INT) RETURNS varchar(20) CHARSET utf8mb4 DETERMINISTIC\nBEGIN\n  IF a > 0 THEN\n"
        "    RETURN 'x';\n  END IF;\n  RETURN 'y';\nEND",
        // MariaDB's FOR loops; a comment after BEGIN that holds ";" and spans lines.
        "CREATE PROCEDURE p(OUT r INT)\nBEGIN /* a; b;\n c */ -- d;\n  DECLARE s INT DEFAULT 0;\n"
        "  FOR i IN REVERSE 1..3 DO\n    SET s = s + i;\n  END FOR;\n  l: FOR x IN (SELECT 1 AS a) DO\n"
        "    SET s = s + x.a;\n  END FOR l;\n  SET r = s;\nEND",
    };
    for (const char *text : texts) {
        Instrumenter in;
        const std::string debug = in.Debug(text);
        ASSERT_EQ(debug.find("FAILED"), std::string::npos) << debug << "\n" << text;
        EXPECT_GT(count(debug, "call dbg_17("), 1) << debug;
        // A routine that catches every error itself keeps the only such handler.
        const bool own = std::string(text).find("HANDLER FOR SQLEXCEPTION\n  BEGIN") != std::string::npos;
        EXPECT_EQ(count(debug, "declare exit handler for sqlexception"), own ? 0 : 1) << debug;
        EXPECT_EQ(in.Back(debug), text) << debug;
    }
}

TEST(MySqlDebugProc, CallsStandBeforeStatementsButNotInsideTextsOrWhereTheyWouldChangeResults)
{
    Instrumenter in;
    const std::string text = "CREATE PROCEDURE p(IN a INT, OUT b INT, INOUT c INT, d INT)\nBEGIN\n"
                             "  -- SELECT 'in a comment';\n"
                             "  SELECT 'SET x = 1;' INTO b;\n"
                             "  SELECT FOUND_ROWS() INTO c;\n"
                             "  SETX: LOOP LEAVE SETX; END LOOP;\n"
                             "  IF a THEN SET b = 1;\n  ELSEIF d THEN SET b = 2;\n  ELSE SET b = 3;\n  END IF;\n"
                             "  RETURN_NOT: BEGIN END;\n"
                             "END";
    const std::string debug = in.Debug(text);
    ASSERT_EQ(debug.find("FAILED"), std::string::npos) << debug;
    const std::string pub = "a,b,c,d,dbgt_0,dbgt_1,dbgt_2);";
    EXPECT_EQ(callBefore(debug, "SELECT 'SET"), "call dbg_17(" + std::to_string(text.find("SELECT 'SET")) + ",0," +
                                                   pub);
    EXPECT_EQ(callBefore(debug, "SELECT FOUND_ROWS"), "");
    EXPECT_EQ(count(debug, "'in a comment'"), 1);
    EXPECT_NE(callBefore(debug, "SETX:"), "");
    EXPECT_NE(callBefore(debug, "ELSEIF"), "");
    EXPECT_EQ(callBefore(debug, "  ELSE "), "");
    // The body's END: last flag 1.
    EXPECT_NE(debug.find("call dbg_17(" + std::to_string(text.rfind("END")) + ",1,"), std::string::npos);

    // Parameters with their modes; the parameter count.
    const auto &vars = in.dp->Variables();
    ASSERT_EQ(vars.size(), 4u);
    const int flags[] = {TVNTMySqlDebugProc::kIn, TVNTMySqlDebugProc::kOut, TVNTMySqlDebugProc::kInOut,
                         TVNTMySqlDebugProc::kIn};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vars[static_cast<std::size_t>(i)].flags, flags[i]) << i;
}

TEST(MySqlDebugProc, TraceVariablesAvoidTheRoutinesNamesAndComeBeforeItsHandlers)
{
    Instrumenter in;
    const std::string text = "CREATE PROCEDURE p()\nBEGIN\n  DECLARE V0, Dbgt_2 INT;\n  DECLARE a, b VARCHAR(20) DEFAULT '';\n"
                             "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET a = 'x';\n  SET a = 'y';\nEND";
    const std::string debug = in.Debug(text);
    ASSERT_EQ(debug.find("FAILED"), std::string::npos) << debug;
    // A prefix the text nowhere holds, whatever the case.
    EXPECT_EQ(in.dp->TraceVars(), (std::vector<std::string>{"dbgt1_0", "dbgt1_1", "dbgt1_2", "dbgt1_3"}));
    // The handler's words are no variables; a declaration of two names gives two entries.
    ASSERT_EQ(in.dp->Variables().size(), 4u);
    EXPECT_EQ(in.dp->Variables()[2].flags, TVNTMySqlDebugProc::kDeclared | TVNTMySqlDebugProc::kHasDefault);
    EXPECT_LT(debug.find("declare exit handler for sqlexception"), debug.find("DECLARE CONTINUE HANDLER"));
    EXPECT_LT(debug.find("declare dbgt1_0 smallint;"), debug.find("DECLARE V0"));
    // The generated handler passes the error on.
    EXPECT_NE(debug.find("  resignal;\r\nend;"), std::string::npos);
    // Only variables without a default are set to NULL.
    EXPECT_NE(debug.find("set V0=NULL,Dbgt_2=NULL,dbgt1_0=NULL;\r\n"), std::string::npos) << debug;
    // The spare trace variable opens a run with a call only where a debugger may wait.
    EXPECT_NE(debug.find("declare dbgt1_3 smallint default (@dbgv_6 IS NOT NULL OR IS_USED_LOCK("), std::string::npos)
        << debug;
    // With no debugger anywhere the callback is never called: no look after a while.
    EXPECT_NE(debug.find(") IS NOT NULL);\r\n"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("@dbg_17_t"), std::string::npos) << debug;
}

TEST(MySqlDebugProc, TextsWithoutAReadableBodyAreRefused)
{
    const char *const texts[] = {
        "",
        "SELECT 1",
        "CREATE FUNCTION f(a INT) RETURNS INT RETURN a + 1",
        "CREATE PROCEDURE p() BEGIN SELECT 1;",
        "CREATE PROCEDURE p( BEGIN END",
    };
    for (const char *text : texts) {
        Instrumenter in;
        EXPECT_EQ(in.Debug(text).rfind("FAILED", 0), 0u) << text;
        EXPECT_EQ(in.dp->LastStatus(), TVNTMySqlDebugProc::kStatusNone);
        EXPECT_EQ(in.dp->GetRoutine()->Count(), 0);
    }
    Instrumenter in;
    EXPECT_EQ(in.Back("CREATE PROCEDURE p() BEGIN SELECT 1; END").rfind("FAILED", 0), 0u);
}

TEST(MySqlDebugProc, PositionsComeBackWithTheOriginal)
{
    Instrumenter in;
    const std::string text = "CREATE PROCEDURE p()\nBEGIN\n  SET @a = 1;\n  CALL q();\nEND";
    const std::string debug = in.Debug(text);
    TIntVector positions;
    ASSERT_EQ(in.Back(debug, &positions), text);
    const TIntVector expected{static_cast<int>(text.find("SET")), static_cast<int>(text.find("CALL")),
                              static_cast<int>(text.rfind("END"))};
    EXPECT_EQ(positions, expected);
    // Upper-case calls are recognised as well.
    std::string shouted = debug;
    for (std::size_t p = shouted.find("call dbg_"); p != std::string::npos; p = shouted.find("call dbg_", p + 1))
        shouted.replace(p, 4, "CALL");
    positions.clear();
    EXPECT_EQ(in.Back(shouted, &positions), text);
    EXPECT_EQ(positions, expected);
}

TEST(MySqlDebugProc, TooLargeAsksForFewerVariablesAndStopsOnCancel)
{
    std::string body;
    // Enough statements that each call's five names push the text over the limit.
    while (body.size() < 9000)
        body += "  SET alpha = 1;\n";
    const std::string text = "CREATE PROCEDURE p(alpha INT, beta INT, gamma INT, delta INT, epsilon INT)\nBEGIN\n" +
                             body + "END";
    struct Case {
        const char *name;
        bool ok;
        std::vector<std::string> entries;
        bool converted;
    } cases[] = {
        {"cancelled", false, {}, false},
        {"two variables chosen", true, {"beta INT", "alpha INT"}, true},
    };
    for (const Case &c : cases) {
        int asked = 0;
        TVNTMySqlDebugProc::SetLimitAsk([&](TVNTConnection *, const std::string &, const TStringList &vars,
                                            TStringList &chosen) {
            ++asked;
            EXPECT_EQ(vars.Count(), 5);
            for (const std::string &e : c.entries)
                chosen.Add(e);
            return c.ok;
        });
        Instrumenter in;
        const bool converted = in.dp->DebugVersion(std::string_view(text), "9", "", false);
        TVNTMySqlDebugProc::SetLimitAsk({});
        EXPECT_EQ(converted, c.converted) << c.name;
        EXPECT_EQ(asked, 1) << c.name;
        EXPECT_EQ(in.dp->Cancelled(), !c.ok) << c.name;
        if (converted) {
            EXPECT_LE(in.dp->Text().size(), TVNTMySqlDebugProc::kTextLimit);
            // The calls pass exactly the chosen variables, in the chosen order.
            EXPECT_NE(in.dp->Text().find(",0,beta,alpha,dbgt_0,dbgt_1,dbgt_2);"), std::string::npos) << c.name;
            std::string callback;
            in.dp->DebugSP("9", "p", "", callback);
            EXPECT_NE(callback.find("dbg_9(dbgv_1 INT,dbgv_2 SMALLINT,INOUT dbgv_v1 integer,INOUT dbgv_v2 integer,dbgv_3"),
                      std::string::npos);
            EXPECT_EQ(in.Back(in.dp->Text()), text);
        }
    }
}

TEST(MySqlDebugProc, CallbackQuotesNamesAndKeepsTheCallersAutocommit)
{
    Instrumenter in;
    ASSERT_EQ(in.Debug("CREATE PROCEDURE p(IN `it's x` INT, n int)\nBEGIN\n  SET n = 1;\nEND", "4").find("FAILED"),
              std::string::npos);
    std::string callback;
    in.dp->DebugSP("4", "p", "", callback);
    EXPECT_NE(callback.find("INOUT dbgv_v1 integer,INOUT dbgv_v2 integer"), std::string::npos) << callback;
    EXPECT_NE(callback.find("SET dbgv_11='it''s x';"), std::string::npos);
    EXPECT_NE(callback.find("SET dbgv_v1 = dbgv_25;"), std::string::npos);
    // Saved before it is changed, put back on the way out, by the repository's switch.
    EXPECT_LT(callback.find("SET @dbgv_17 = @@AUTOCOMMIT;"), callback.find("CALL vnt_sp2(1);"));
    EXPECT_EQ(count(callback, "CALL vnt_sp2(@dbgv_17)"), 3);
    // A cursor read at a second stop starts afresh.
    EXPECT_LT(callback.find("SET dbgv_30 = 0;"), callback.find("OPEN dbgv_cur;"));
}

// The routine's SQL mode decides what a backslash and a double quote are; the
// calls land between statements only.
TEST(MySqlDebugProc, TheRoutinesSqlModeReadsItsText)
{
    struct Case {
        const char *mode, *text, *statement;
        int calls; // the statements', the end's and the handler's
    } cases[] = {
        {"NO_BACKSLASH_ESCAPES",
         "CREATE PROCEDURE p(OUT r VARCHAR(60))\nBEGIN\n  SET r = 'C:\\';\n  SET r = CONCAT(r, '; SET r = 1; ');\nEND",
         "SET r = CONCAT", 4},
        {"STRICT_TRANS_TABLES,ANSI_QUOTES",
         "CREATE DEFINER=\"u\"@\"h\" PROCEDURE \"p q\"(OUT \"r\" INT)\nBEGIN\n  SET \"r\" = 1;\n  SET \"r\" = 2;\nEND",
         "SET \"r\" = 2", 4},
    };
    for (const Case &c : cases) {
        Instrumenter in;
        in.dp->SetSqlMode(c.mode);
        const std::string debug = in.Debug(c.text);
        ASSERT_EQ(debug.find("FAILED"), std::string::npos) << debug;
        EXPECT_EQ(count(debug, "call dbg_17("), c.calls) << debug;
        EXPECT_NE(callBefore(debug, c.statement), "") << debug;
        EXPECT_EQ(in.Back(debug), c.text);
    }
}
