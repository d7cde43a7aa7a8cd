// The MySQL dialect's rules without a server: which names go as they stand, how
// quoted names and literals are read back, what is taken for an already qualified
// name. The server's own reading of the same texts: mysql_dialect_mariadb_test.
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace mysql_dialect_test {

// A name goes bare if it starts with a letter, a byte above ASCII or an underscore, goes on with
// such characters, digits or "$", and is not reserved in any spelling of its case. The table has a
// case for each way to fail, down to the empty name, which becomes a pair of backticks.
TEST(MySqlDialect, NamesGoBareOnlyWhenNothingInThemNeedsQuotes)
{
    struct Case {
        const char *name;
        const char *ident;
    } cases[] = {
        {"customer", "customer"},
        {"Kunde_2$", "Kunde_2$"},
        {"gr\xC3\xB6\xC3\x9F" "e", "gr\xC3\xB6\xC3\x9F" "e"},
        {"_x", "_x"},
        {"select", "`select`"},
        {"Order", "`Order`"},
        {"rank", "`rank`"}, // reserved on MySQL 8 only
        {"database", "`database`"},
        {"status", "status"}, // a keyword, but not a reserved one
        {"1e5", "`1e5`"},
        {"123", "`123`"},
        {"$a", "`$a`"},
        {"a b", "`a b`"},
        {"a.b", "`a.b`"},
        {"a`b", "`a``b`"},
        {"", "``"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TMySqlDialect::Ident(c.name), c.ident);
    }
    // QuoteIdent and QuoteQualified put quotes around every part, needed or not. QualifiedIdent
    // decides for each part: "db" stays bare and "select" is quoted.
    EXPECT_EQ(TMySqlDialect::QuoteIdent("customer"), "`customer`");
    EXPECT_EQ(TMySqlDialect::QuoteQualified("d`b", "t"), "`d``b`.`t`");
    EXPECT_EQ(TMySqlDialect::QualifiedIdent("db", "select"), "db.`select`");
}

// SplitQualified takes one name or two joined by a dot, with blanks and comments allowed around
// the dot. A third part, trailing text, a string literal, an unclosed quote or a bare reserved
// word in front makes it answer false.
TEST(MySqlDialect, QuotedNamesAndQualifiedNamesAreReadAsTheServerReadsThem)
{
    struct Case {
        const char *text;
        bool ok;
        const char *database, *name;
    } cases[] = {
        {"t", true, "", "t"},
        {"db.t", true, "db", "t"},
        {"`d.b`.`t``x`", true, "d.b", "t`x"},
        {"\"a\"\"b\".t", true, "a\"b", "t"},
        {"db . /* c */ t", true, "db", "t"},
        {"db.select", true, "db", "select"}, // after the dot every word is a name
        {"select", false, "", ""},
        {"select.t", false, "", ""},
        {"a.b.c", false, "", ""},
        {"`a` b", false, "", ""},
        {"'a'", false, "", ""},
        {"`a", false, "", ""},
        {"12", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with "x", so a call that leaves the database untouched for a name
        // without one fails the comparison with "". After a refusal the outputs are not looked at.
        std::string db = "x", name = "x";
        EXPECT_EQ(TMySqlDialect::SplitQualified(c.text, db, name), c.ok);
        if (c.ok) {
            EXPECT_EQ(db, c.database);
            EXPECT_EQ(name, c.name);
        }
    }
    std::string name;
    // The text is a backtick, a, a backslash and three backticks: the first two of those three
    // stand for one backtick and the last one closes the name.
    EXPECT_TRUE(TMySqlDialect::UnquoteIdent("`a\\```", name));
    EXPECT_EQ(name, "a\\`") << "no backslash escapes in a name";
    // The same rule for double quotes: the backslash does not protect the quote after it, so the
    // name ends there and is a\.
    EXPECT_TRUE(TMySqlDialect::UnquoteIdent("\"a\\\"", name));
    EXPECT_EQ(name, "a\\");
    EXPECT_FALSE(TMySqlDialect::UnquoteIdent("a.b", name));
}

// A text that reads as a name or a qualified name stays as it is; anything else is quoted whole,
// as one name. So "`open", whose quote never closes, has its backtick doubled and gets a new pair
// around it.
TEST(MySqlDialect, AQualifiedOrQuotedNameIsNotQuotedTwice)
{
    const TMySqlDialect d;
    EXPECT_EQ(d.ObjectIdent("`db`.`t`"), "`db`.`t`");
    EXPECT_EQ(d.ObjectIdent("db.t"), "db.t");
    EXPECT_EQ(d.ObjectIdent("t"), "t");
    EXPECT_EQ(d.ObjectIdent("my table"), "`my table`");
    EXPECT_EQ(d.ObjectIdent("select"), "`select`");
    EXPECT_EQ(d.ObjectIdent("`open"), "```open`");
}

// Writes each value as a literal and reads it back with the same dialect, in both backslash modes,
// then pins the exact text for one value where the modes differ.
TEST(MySqlDialect, LiteralsReadBackInEachMode)
{
    // All 256 byte values in one string, the zero byte and sequences that are not valid UTF-8
    // included, so reading back cannot depend on the text being well formed.
    std::string every;
    for (int c = 0; c < 256; ++c)
        every += static_cast<char>(c);
    // The value with a zero byte needs its length spelled out; built from the bare literal it
    // would end after "nul".
    const std::string values[] = {"", "it's", "a\"b", "back\\slash\\", "\\'", std::string("nul\0x", 5),
                                  "line\r\nend\x1a", "%_", every};
    for (const bool nbe : {false, true}) {
        TMySqlMode mode;
        mode.noBackslashEscapes = nbe;
        const TMySqlDialect d(mode);
        for (const std::string &v : values) {
            SCOPED_TRACE(testing::Message() << "no backslash escapes " << nbe << ", " << testing::PrintToString(v));
            const std::string literal = d.QuoteLiteral(v);
            std::string back;
            ASSERT_TRUE(d.UnquoteLiteral(literal, back)) << literal;
            EXPECT_EQ(back, v);
        }
    }
    TMySqlMode nbe;
    nbe.noBackslashEscapes = true;
    // The value is a\'b. Without backslash escapes only the quote is doubled, giving 'a\''b'. In
    // the default mode the backslash is doubled and the quote gets a backslash, giving 'a\\\'b'.
    EXPECT_EQ(TMySqlDialect(nbe).QuoteLiteral("a\\'b"), "'a\\''b'");
    EXPECT_EQ(TMySqlDialect().QuoteLiteral("a\\'b"), "'a\\\\\\'b'");
    EXPECT_EQ(TMySqlDialect().NullOrLiteral(std::nullopt), "NULL");
}

// UnquoteLiteral takes exactly one string literal that fills the whole text. Double quotes count
// only while the mode does not make them name quotes, and ANSI and ORACLE do. Two adjacent
// literals and a hex literal are refused.
TEST(MySqlDialect, ReadsLiteralsOnlyWhereTheModeMakesThemLiterals)
{
    struct Case {
        const char *mode, *text;
        bool ok;
        const char *value;
    } cases[] = {
        {"", "'a\\nb'", true, "a\nb"},
        {"", "'a\\%b'", true, "a\\%b"}, // kept for LIKE
        {"", "\"a''b\"", true, "a''b"},
        {"ANSI", "\"a\"", false, ""},
        {"ORACLE", "\"a\"", false, ""},
        {"NO_BACKSLASH_ESCAPES", "'a\\nb'", true, "a\\nb"},
        {"NO_BACKSLASH_ESCAPES", "'a\\'", true, "a\\"},
        {"", "'a\\'", false, ""}, // the quote is escaped: the literal never ends
        {"", "'a' 'b'", false, ""},
        {"", "x'41'", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.text);
        std::string value = "x";
        EXPECT_EQ(TMySqlDialect(TMySqlMode::FromSqlMode(c.mode)).UnquoteLiteral(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    // Names of modes are found anywhere in the list and in any case: the second flag comes from a
    // lower-case word at the end.
    const TMySqlMode oracle = TMySqlMode::FromSqlMode("PIPES_AS_CONCAT,ANSI_QUOTES,ORACLE,no_backslash_escapes");
    EXPECT_TRUE(oracle.ansiQuotes);
    EXPECT_TRUE(oracle.noBackslashEscapes);
}

// ReadLiteralList splits a comma-separated list of string literals; a comma inside quotes belongs
// to its member. The list counts as read only if every member is a literal.
TEST(MySqlDialect, MemberListsAreReadWithTheModesEscapes)
{
    const struct {
        const char *mode, *list;
        std::vector<std::string> members; // none: no list
    } cases[] = {
        {"", "'a\\'b','c'", {"a'b", "c"}},
        {"", "'x\"y,z', \"q\"", {"x\"y,z", "q"}},
        {"NO_BACKSLASH_ESCAPES", "'a\\','b'", {"a\\", "b"}},
        {"", "'a\\','b'", {}}, // the first quote escaped: no list
        {"", "'a',b", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.list);
        // Starts with an old entry to show that the call replaces the contents. On failure the
        // vector has to be empty, even for 'a',b, whose first member could be read.
        std::vector<std::string> members{"old"};
        EXPECT_EQ(TMySqlDialect(TMySqlMode::FromSqlMode(c.mode)).ReadLiteralList(c.list, members), !c.members.empty());
        EXPECT_EQ(members, c.members);
    }
}

TEST(MySqlDialect, StatementsCarryTheirNamesQuoted)
{
    const TMySqlDialect d;
    EXPECT_EQ(d.UseStatement("a`b"), "USE `a``b`");
    // A numeric text goes in bare, other text as a literal, and a missing value as NULL.
    EXPECT_EQ(d.SetSessionStatement({{"sql_mode", "ANSI"}, {"max_join_size", "1000"}, {"time_zone", std::nullopt}}),
              "SET SESSION sql_mode='ANSI', max_join_size=1000, time_zone=NULL");
    EXPECT_EQ(d.DropDatabaseStatement("x y", true), "DROP DATABASE IF EXISTS `x y`");
    // The pairs keep their order, and the order matters: the first rename frees the name `a`.`t`
    // that the second one takes.
    EXPECT_EQ(d.RenameTableStatement({{{"", "a", "", "t"}, {"", "a", "", "t_old"}}, {{"", "b", "", "t"}, {"", "a", "", "t"}}}),
              "RENAME TABLE `a`.`t` TO `a`.`t_old`, `b`.`t` TO `a`.`t`");
    // "_" and "%" of a database-level grant are wildcards: escaped, the grant reaches this database alone.
    EXPECT_EQ(d.GrantStatement("SELECT", {TMySqlGrantObject::Kind::Database, "a_b%", ""}, "o'k", "%"),
              "GRANT SELECT ON `a\\_b\\%`.* TO 'o\\'k'@'%'");
    // A table-level privilege has no wildcards in the database name, so here a_b stays without a
    // backslash. Column names are quoted in every case, c2 too.
    EXPECT_EQ(d.RevokeStatement(d.ColumnPrivilege("UPDATE", {"c`1", "c2"}),
                                {TMySqlGrantObject::Kind::Table, "a_b", "t"}, "u", "localhost"),
              "REVOKE UPDATE (`c``1`, `c2`) ON `a_b`.`t` FROM 'u'@'localhost'");
}

} // namespace mysql_dialect_test
