// The COMMENT clause of a routine's or an event's SHOW CREATE text written again
// for the object's own SQL mode, on texts as MariaDB 10.11 writes them: only the
// clause changes, and only under NO_BACKSLASH_ESCAPES; and the modes a table's
// change runs and counts in.
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"

#include <gtest/gtest.h>

using namespace vnt::myownmode;

TEST(MySqlOwnMode, TheCommentClauseIsWrittenForTheObjectsMode)
{
    const std::string nbe = "STRICT_TRANS_TABLES,NO_BACKSLASH_ESCAPES";
    // The texts are C++ literals, so four backslashes here are two in the SQL text and two are
    // one. In the first case the clause's escaped backslash becomes a single one and its \n a real
    // line feed, while the doubled quote stays, as it reads the same in both modes. The body keeps
    // its backslashes. The function's ENUM('x)','y') holds a parenthesis inside a string, which
    // must not be taken for the end of the parameter list.
    const struct {
        const char *what;
        std::string mode, text, expected;
    } cases[] = {
        {"a procedure's comment",
         nbe,
         "CREATE DEFINER=`u`@`%` PROCEDURE `pc`(OUT r VARCHAR(10))\n    COMMENT 'C:\\\\temp\\nline two''q'\n"
         "BEGIN SET r = 'x\\y'; END",
         "CREATE DEFINER=`u`@`%` PROCEDURE `pc`(OUT r VARCHAR(10))\n    COMMENT 'C:\\temp\nline two''q'\n"
         "BEGIN SET r = 'x\\y'; END"},
        {"a function's comment behind its characteristics, a carriage return",
         "no_backslash_escapes",
         "CREATE DEFINER=`u`@`%` FUNCTION `f`(a ENUM('x)','y')) RETURNS varchar(20) CHARSET utf8mb4\n"
         "    NO SQL\n    DETERMINISTIC\n    SQL SECURITY INVOKER\n    COMMENT 'a\\r\\nb\\\\'\nRETURN 'c\\\\'",
         "CREATE DEFINER=`u`@`%` FUNCTION `f`(a ENUM('x)','y')) RETURNS varchar(20) CHARSET utf8mb4\n"
         "    NO SQL\n    DETERMINISTIC\n    SQL SECURITY INVOKER\n    COMMENT 'a\r\nb\\'\nRETURN 'c\\\\'"},
        {"an event's comment",
         nbe,
         "CREATE DEFINER=`u`@`%` EVENT `ev` ON SCHEDULE EVERY '1:30' HOUR_MINUTE STARTS '2026-12-16 10:11:00' ON "
         "COMPLETION NOT PRESERVE DISABLE COMMENT 'e\\\\v\\n2' DO SET @x='a\\b'",
         "CREATE DEFINER=`u`@`%` EVENT `ev` ON SCHEDULE EVERY '1:30' HOUR_MINUTE STARTS '2026-12-16 10:11:00' ON "
         "COMPLETION NOT PRESERVE DISABLE COMMENT 'e\\v\n2' DO SET @x='a\\b'"},
        {"names in double quotes", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES",
         "CREATE DEFINER=\"u\"@\"%\" PROCEDURE \"p x\"()\n    COMMENT 'a\\\\b'\nBEGIN END",
         "CREATE DEFINER=\"u\"@\"%\" PROCEDURE \"p x\"()\n    COMMENT 'a\\b'\nBEGIN END"},
        {"a mode in which backslashes escape", "STRICT_TRANS_TABLES",
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\n    COMMENT 'a\\\\b'\nBEGIN END",
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\n    COMMENT 'a\\\\b'\nBEGIN END"},
        {"a body's COMMENT without a routine comment", nbe,
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\nALTER TABLE t COMMENT 'a\\\\b'",
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\nALTER TABLE t COMMENT 'a\\\\b'"},
        {"a label named comment", nbe,
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\ncomment: BEGIN SET @a = 'x\\\\y'; END",
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\ncomment: BEGIN SET @a = 'x\\\\y'; END"},
        {"an event's body with a COMMENT and none of its own", nbe,
         "CREATE DEFINER=`u`@`%` EVENT `e` ON SCHEDULE EVERY 1 DAY ON COMPLETION NOT PRESERVE ENABLE DO "
         "ALTER TABLE t COMMENT 'a\\\\b'",
         "CREATE DEFINER=`u`@`%` EVENT `e` ON SCHEDULE EVERY 1 DAY ON COMPLETION NOT PRESERVE ENABLE DO "
         "ALTER TABLE t COMMENT 'a\\\\b'"},
        {"a zero byte, which the mode cannot write", nbe,
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\n    COMMENT 'a\\0b\\\\'\nBEGIN END",
         "CREATE DEFINER=`u`@`%` PROCEDURE `p`()\n    COMMENT 'a\\0b\\\\'\nBEGIN END"},
    };
    // Where expected equals text, the routine must hand the text back untouched: the mode has
    // escapes, the COMMENT belongs to the body, the word is a label, or the comment holds a zero
    // byte. In that last case the escaped backslash beside it stays doubled too, so a clause is
    // never half converted.
    for (const auto &c : cases)
        EXPECT_EQ(CommentInOwnMode(c.text, c.mode), c.expected) << c.what;
}

TEST(MySqlOwnMode, TheModeIsReadItemByItem)
{
    EXPECT_TRUE(NoBackslashEscapes("NO_BACKSLASH_ESCAPES"));
    // The item may stand anywhere in the list and in either case.
    EXPECT_TRUE(NoBackslashEscapes("ANSI_QUOTES,no_backslash_escapes"));
    // A longer name that merely starts with the mode's name does not count, which a plain
    // substring search would get wrong.
    EXPECT_FALSE(NoBackslashEscapes("NO_BACKSLASH_ESCAPES_X,ANSI"));
    EXPECT_FALSE(NoBackslashEscapes(""));
}

// The modes of a table's change and of its count, from the session's as the server
// lists it: a combination's name goes, the items it stands for stay.
TEST(MySqlOwnMode, TheChangeRunsStrictWithoutTheModesThatReadTypesOtherwise)
{
    // Strict mode is added at the end only if the list lacks STRICT_ALL_TABLES in any case, so an
    // empty mode becomes just that item and strict_all_tables is not doubled. ORACLE, maxdb and
    // EMPTY_STRING_IS_NULL are dropped, but ORACLE_X stays, as items are compared whole.
    const struct {
        std::string session, change, count;
    } cases[] = {
        {"", "STRICT_ALL_TABLES", "STRICT_ALL_TABLES"},
        {"PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,ORACLE,NO_KEY_OPTIONS,SIMULTANEOUS_ASSIGNMENT",
         "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,SIMULTANEOUS_ASSIGNMENT,STRICT_ALL_TABLES",
         "PIPES_AS_CONCAT,ANSI_QUOTES,IGNORE_SPACE,NO_KEY_OPTIONS,SIMULTANEOUS_ASSIGNMENT,STRICT_ALL_TABLES"},
        {"maxdb,EMPTY_STRING_IS_NULL,NO_BACKSLASH_ESCAPES", "NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES",
         "NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES"},
        {"STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,TRADITIONAL",
         "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ERROR_FOR_DIVISION_BY_ZERO,TRADITIONAL",
         "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO"},
        {"ORACLE_X,strict_all_tables", "ORACLE_X,strict_all_tables", "ORACLE_X,strict_all_tables"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ChangeMode(c.session), c.change) << c.session;
        // The count's mode is derived from the change's mode, not from the session's. It also
        // loses NO_ZERO_IN_DATE, NO_ZERO_DATE and TRADITIONAL; the last is a combination that
        // contains the other two and would bring them back if it were set.
        EXPECT_EQ(CountMode(ChangeMode(c.session)), c.count) << c.session;
    }
}

// Every '...' literal of an expression the server wrote with escapes, written for
// a mode without them; names, numbers and double-quoted names stay as they are.
TEST(MySqlOwnMode, TheLiteralsOfAnExpressionAreWrittenForTheMode)
{
    const std::string nbe = "NO_BACKSLASH_ESCAPES";
    // An expression may hold several literals, and each one's end has to be found by the escaping
    // rules it was written with. In the third case the first literal ends in an escaped backslash,
    // so the quote behind it closes the literal and `w` is a name outside it. Under ANSI_QUOTES
    // the backslash in "a\b" belongs to a name and stays single.
    const struct {
        const char *what;
        std::string mode, text, expected;
        // False where the mode has no way to write the literal, as with a zero byte; the other
        // cases rely on the default.
        bool writable = true;
    } cases[] = {
        {"a backslash", nbe, "'a\\\\b'", "'a\\b'"},
        {"a quote and a line feed", nbe, "concat(`a`,'x''y\\n')", "concat(`a`,'x''y\n')"},
        {"a literal ending in a backslash, then another", nbe, "`v` <> 'a\\\\' and `w` = '\\\\'",
         "`v` <> 'a\\' and `w` = '\\'"},
        {"an introducer and ENUM members", nbe, "enum('p\\\\q','r''s')", "enum('p\\q','r''s')"},
        {"double-quoted names under ANSI_QUOTES", "ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "\"a\\b\" = _utf8mb4'c\\\\d'",
         "\"a\\b\" = _utf8mb4'c\\d'"},
        {"a mode in which backslashes escape", "ANSI_QUOTES", "'a\\\\b'", "'a\\\\b'"},
        {"a zero byte", nbe, "'a\\0b'", "'a\\0b'", false},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(LiteralsInOwnMode(c.text, c.mode, out), c.writable) << c.what;
        // After a refusal only the return value is checked, so this test promises nothing about
        // what out then holds.
        if (c.writable) {
            EXPECT_EQ(out, c.expected) << c.what;
        }
    }
}
