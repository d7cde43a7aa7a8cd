// The first two stages of the MySQL script splitter: tokens and compound-statement blocks;
// and a list of literals taken apart as the server reads it.
#include "engines/mysql/parser/VNTMySqlBlocks.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"
#include "engines/mysql/parser/VNTMySqlLiterals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vnt::mysqlscan;

namespace {

// Maps a token kind to the letter used in the expected lists. Case matters: "V" is the opening of
// a version comment and "v" its close. A kind outside the switch gives "?", which matches no
// expected entry.
const char *kindName(TokenKind k)
{
    switch (k) {
    case TokenKind::Word: return "W";
    case TokenKind::Punct: return "P";
    case TokenKind::Blank: return "B";
    case TokenKind::Comment: return "C";
    case TokenKind::String: return "S";
    case TokenKind::QuotedName: return "Q";
    case TokenKind::VersionOpen: return "V";
    case TokenKind::VersionClose: return "v";
    case TokenKind::Delimiter: return "D";
    case TokenKind::End: return "E";
    }
    return "?";
}

// "kind:text" per token, "+open" for a quote or comment the text ends inside.
std::vector<std::string> tokens(std::string_view text, std::string_view delimiter = ";")
{
    std::vector<std::string> v;
    for (std::size_t pos = 0;;) {
        // NextToken gets the whole text and a start offset, so begin and end count from the start
        // of the text and not from pos. The End token is the way out of the loop and is never
        // listed, while blanks are, so expected lists must spell them out.
        const TToken t = NextToken(text, pos, delimiter);
        if (t.kind == TokenKind::End)
            return v;
        EXPECT_GT(t.end, pos) << text; // every token moves on
        // The token's text is the half-open range from begin to end, copied as written: quotes,
        // backslashes and letter case stay. For 'open the entry becomes S:'open+open.
        v.push_back(std::string(kindName(t.kind)) + ":" + std::string(text.substr(t.begin, t.end - t.begin)) +
                    (t.open ? "+open" : ""));
        pos = t.end;
    }
}

} // namespace

TEST(MySqlLexer, Tokens)
{
    using V = std::vector<std::string>;
    // Several rows work as pairs. Two dashes start a comment before a blank or at the end of the
    // text, but in --x they are two separate punctuation tokens. A line comment stops before its
    // line break, which follows as a blank. The delimiter GO matches go without regard to case,
    // and a ; inside quotes or a comment does not split.
    struct Case {
        const char *text;
        const char *delimiter;
        V expected;
    } cases[] = {
        {"END,", ";", {"W:END", "P:,"}},
        {"END||x", ";", {"W:END", "P:|", "P:|", "W:x"}},
        {"a$b _c9", ";", {"W:a$b", "B: ", "W:_c9"}},
        {"END$$", "$$", {"W:END", "D:$$"}},
        {"x go", "GO", {"W:x", "B: ", "D:go"}},
        {"1.5e3", ";", {"W:1", "P:.", "W:5e3"}},
        {"\xc3\xa9t\xc3\xa9;", ";", {"W:\xc3\xa9t\xc3\xa9", "D:;"}},
        {"'it\\'s' 'a''b'", ";", {"S:'it\\'s'", "B: ", "S:'a''b'"}},
        {"\"a;b\"", ";", {"S:\"a;b\""}},
        {"`a``;b`", ";", {"Q:`a``;b`"}},
        {"`a\\`b", ";", {"Q:`a\\`", "W:b"}}, // no escapes in names
        {"'open", ";", {"S:'open+open"}},
        {"/* x \\*/y", ";", {"C:/* x \\*/", "W:y"}}, // a backslash does not keep the comment open
        {"/* open", ";", {"C:/* open+open"}},
        {"/*!50003 CREATE*/", ";", {"V:/*!50003", "B: ", "W:CREATE", "v:*/"}},
        {"/*M!100100 x */", ";", {"V:/*M!100100", "B: ", "W:x", "B: ", "v:*/"}},
        {"-- c;\nx", ";", {"C:-- c;", "B:\n", "W:x"}},
        {"--x", ";", {"P:-", "P:-", "W:x"}},
        {"--", ";", {"C:--"}},
        {"# c;\r\nx", ";", {"C:# c;", "B:\r\n", "W:x"}},
        {"a\\b", ";", {"W:a", "P:\\", "W:b"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens(c.text, c.delimiter), c.expected) << c.text;
}

TEST(MySqlLexer, KeywordsNextToEveryNeighbour)
{
    // Whatever stands beside a keyword, the keyword is one word token of its own.
    const char *keywords[] = {"BEGIN", "CASE", "END", "IF", "WHILE", "LOOP", "REPEAT", "FOR",
                              "CREATE", "PROCEDURE", "NOT", "ATOMIC", "DELIMITER", "end"};
    // Each neighbour is a single byte that cannot be part of a word. The start offset 1 used below
    // relies on that length.
    const char *neighbours[] = {" ", ",", "(", ")", "+", ";", "\n"};
    for (const char *k : keywords)
        for (const char *n : neighbours) {
            const std::string kw = k;
            const std::string after = kw + n;
            const TToken first = NextToken(after, 0, ";");
            EXPECT_TRUE(IsWord(after, first, kw)) << after;
            // The end offset shows that the neighbour was not swallowed: for "END," it must be 3.
            EXPECT_EQ(first.end, kw.size()) << after;
            const std::string before = std::string(n) + kw;
            // Starts just past the neighbour, so the keyword is the last thing in the text. The
            // end is still an offset into the whole string: for ",END" it is 4, the full size.
            const TToken second = NextToken(before, 1, ";");
            EXPECT_TRUE(IsWord(before, second, kw)) << before;
            EXPECT_EQ(second.end, before.size()) << before;
        }
    // IsWord must compare the whole token, not a prefix. A letter or an underscore after END makes
    // one longer word.
    EXPECT_FALSE(IsWord("ENDX", NextToken("ENDX", 0, ";"), "END"));
    EXPECT_FALSE(IsWord("END_", NextToken("END_", 0, ";"), "END"));
}

namespace {
// The block depth after the whole text, fed as the splitter feeds it.
int depthAfter(std::string_view text)
{
    TBlockTracker b;
    b.Reset();
    for (std::size_t pos = 0;;) {
        const TToken t = NextToken(text, pos, ";");
        if (t.kind == TokenKind::End)
            break;
        // Blanks and comments are held back, so a BEGIN in a comment cannot open a block. Version
        // comment markers are fed, as are delimiters and quoted tokens.
        if (t.kind != TokenKind::Blank && t.kind != TokenKind::Comment)
            b.Feed(text, t);
        pos = t.end;
    }
    // Comes after the last token and before the depth is read. Texts such as "BEGIN SELECT 1; END"
    // stop right at a keyword, with no later token to feed.
    b.Finish();
    return b.Depth();
}
} // namespace

// Each literal's value as the server reads it (the members of ENUM('a"b', ...)
// the server stores), whatever quote, comma or backslash it holds; anything but
// literals between commas is no list.
TEST(MySqlLiterals, ListsAsTheServerReadsThem)
{
    using V = std::vector<std::string>;
    const struct {
        std::string_view text;
        // Decides what a backslash means. With escapes off it is an ordinary character, so
        // 'a\','b' holds two values, the first ending in a backslash, while in 'a\'b' the literal
        // closes after the backslash and the stray b makes the read fail.
        bool escapes;
        bool read;
        // With escapes on, \% and \_ keep their backslash, whereas an unknown escape such as \z
        // loses it. The row of control characters passes the length 6 because its value starts
        // with a NUL byte, where a plain C string would end.
        V values;
    } cases[] = {
        {R"('a"b','c')", true, true, {"a\"b", "c"}},
        {R"("c'd" , 'e''f',"g""h")", true, true, {"c'd", "e'f", "g\"h"}},
        {R"('a,b','')", true, true, {"a,b", ""}},
        {R"('\\','x\'y','p\%','u\_','q\z')", true, true, {"\\", "x'y", "p\\%", "u\\_", "qz"}},
        {R"('\0\b\n\r\t\Z')", true, true, {std::string("\0\b\n\r\t\x1a", 6)}},
        {R"('a\'b')", false, false, {}},
        {R"('a\','b')", false, true, {"a\\", "b"}},
        {"'a' /* x */ , -- y\n 'b'", true, true, {"a", "b"}},
        {"a,b", true, false, {}},
        {"'a' 'b'", true, false, {}},
        {"'a',", true, false, {}},
        {",'a'", true, false, {}},
        {"'a", true, false, {}},
        {"`a`", true, false, {}},
        {"  ", true, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.escapes ? "" : " without escapes"));
        // Filled beforehand so that the comparison below shows the old content is gone, also when
        // the read fails: those rows expect an empty list.
        V values{"left over"};
        EXPECT_EQ(ReadLiteralList(c.text, values, c.escapes), c.read);
        EXPECT_EQ(values, c.values);
    }
}

TEST(MySqlBlockTracker, Depths)
{
    struct Case {
        const char *text;
        // Blocks still open at the end of the text. In "BEGIN IF 1 THEN SELECT 1; END IF;" inside
        // a procedure, BEGIN and IF open two and END closes one, leaving 1; counting the IF after
        // END as a new block would give 2. In the rows with keywords as names, taking the column
        // end for a block end would drop the depth to 0.
        int depth;
    } cases[] = {
        {"BEGIN", 0}, // a transaction
        {"BEGIN WORK", 0},
        {"BEGIN NOT ATOMIC", 1},
        {"BEGIN NOT ATOMIC SELECT 1; END", 0},
        {"SELECT CASE WHEN 1 THEN 2 END", 0},
        {"CREATE TABLE t (a int) -- BEGIN", 0},
        {"CREATE VIEW v AS SELECT 1 AS `begin`, CASE WHEN 1 THEN 2", 0}, // no blocks outside routines
        {"CREATE PROCEDURE p() BEGIN", 1},
        {"CREATE DEFINER=`u`@`h` PROCEDURE p() BEGIN", 1},
        {"CREATE OR REPLACE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN", 1},
        {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN", 1},
        {"ALTER EVENT e DO BEGIN", 1},
        {"CREATE FUNCTION f() RETURNS INT DETERMINISTIC COMMENT 'x' BEGIN", 1},
        {"/*!50003 CREATE*/ /*!50003 PROCEDURE p() BEGIN SELECT 1; END */", 0},
        {"CREATE PROCEDURE p() lbl:BEGIN", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT CASE WHEN 1 THEN 2 ELSE 3 END, 4;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT CASE WHEN 1 THEN 2 END;", 1}, // the END belongs to CASE
        {"CREATE PROCEDURE p() BEGIN SELECT (CASE 1 WHEN 1 THEN x END)=1;", 1},
        {"CREATE PROCEDURE p() BEGIN IF 1 THEN SELECT 1; END IF;", 1},
        {"CREATE PROCEDURE p() BEGIN WHILE 0 DO SELECT 1; END WHILE;", 1},
        {"CREATE PROCEDURE p() BEGIN l: LOOP LEAVE l; END LOOP l;", 1},
        {"CREATE PROCEDURE p() BEGIN REPEAT SELECT 1; UNTIL 1 END REPEAT;", 1},
        {"CREATE PROCEDURE p() BEGIN FOR i IN 1..3 DO SELECT i; END FOR;", 1},
        {"CREATE PROCEDURE p() BEGIN CASE 1 WHEN 1 THEN SELECT 1; END CASE;", 1},
        {"CREATE PROCEDURE p() BEGIN BEGIN END; END", 0},
        {"CREATE PROCEDURE p() BEGIN SELECT 1; END lbl", 0},
        // Names that are keywords
        {"CREATE PROCEDURE p() BEGIN SELECT end FROM t;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT a, end;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT t.end, t.begin, @case, @end;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT x FROM t WHERE end = 1;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT CASE WHEN end = 1 THEN end ELSE end END FROM t;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT begin, (begin) FROM t;", 1},
        {"CREATE PROCEDURE p() BEGIN SELECT `end`, 'END' FROM t;", 1},
    };
    // EXPECT_EQ does not stop the test, so one run reports each failing row with its text.
    for (const auto &c : cases)
        EXPECT_EQ(depthAfter(c.text), c.depth) << c.text;
}
