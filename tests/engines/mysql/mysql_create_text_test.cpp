// The reader of SHOW CREATE TABLE texts, on texts as MariaDB 10.11 writes them:
// the parts of a column and an index that the editor's records have no entry for.
#include "engines/mysql/ddl/VNTMySqlCreateText.h"

#include <gtest/gtest.h>

using namespace vnt::mycreate;

namespace {

// The text sets traps for a reader that only looks for commas and brackets: the comment 'a, (b)'
// holds both, json_valid(`j`) nests a bracket inside the CHECK's own, decimal(5,2) has a comma in
// its type, and the name odd ``name doubles a backquote. The last line before the closing bracket
// is a CHECK of the table and belongs to no column.
const char *const kServerText =
    "CREATE TABLE `t` (\n"
    "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
    "  `j` longtext CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL COMMENT 'a, (b)' CHECK (json_valid(`j`)),\n"
    "  `c` varchar(100) /*M!100301 COMPRESSED*/ DEFAULT 'x',\n"
    "  `t2` text /*M!100301 COMPRESSED*/ CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT NULL,\n"
    "  `i` int(11) INVISIBLE DEFAULT 3,\n"
    "  `g` int(11) GENERATED ALWAYS AS (`x` * 2) VIRTUAL INVISIBLE COMMENT 'g',\n"
    "  `u` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),\n"
    "  `n` decimal(5,2) unsigned zerofill DEFAULT -1.50,\n"
    "  `e` bit(2) DEFAULT b'10',\n"
    "  `k` date DEFAULT (curdate() + interval 1 day),\n"
    "  `ck` int(11) DEFAULT NULL CHECK (`ck` > 0),\n"
    "  `x` int(11) DEFAULT NULL WITHOUT SYSTEM VERSIONING,\n"
    "  `odd ``name` int(11) DEFAULT NULL `FOO`='BAR',\n"
    "  PRIMARY KEY (`id`),\n"
    "  UNIQUE KEY `uh` (`c`,`i`) USING HASH,\n"
    "  KEY `ix` (`c`) COMMENT 'idx, comment',\n"
    "  KEY `ig` (`i`) IGNORED,\n"
    "  FULLTEXT KEY `ft` (`t2`) COMMENT 'ft c',\n"
    "  CONSTRAINT `tc` CHECK (`ck` < 100)\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_swedish_ci COMMENT='tab'";

TEST(MySqlCreateText, ColumnsAndIndexesOfAServerText)
{
    const TCreateText text = ParseCreateTable(kServerText);
    // An empty string means the reader must report nothing there. Clauses such as INVISIBLE,
    // COMMENT or ON UPDATE therefore have to be recognised, or they would turn up in unknown.
    struct Column {
        const char *name, *compressed, *versioning, *check, *unknown;
    };
    const Column columns[] = {
        {"id", "", "", "", ""},
        {"j", "", "", "json_valid(`j`)", ""},
        {"c", " COMPRESSED", "", "", ""},
        {"t2", " COMPRESSED", "", "", ""},
        {"i", "", "", "", ""},
        {"g", "", "", "", ""},
        {"u", "", "", "", ""},
        {"n", "", "", "", ""},
        {"e", "", "", "", ""},
        {"k", "", "", "", ""},
        {"ck", "", "", "`ck` > 0", ""},
        {"x", "", " WITHOUT SYSTEM VERSIONING", "", ""},
        {"odd `name", "", "", "", "`FOO`='BAR'"},
    };
    // The loop only notices missing columns; the count also catches an extra entry, such as the
    // constraint `tc` taken for a column.
    EXPECT_EQ(text.columns.size(), std::size(columns));
    for (const Column &c : columns) {
        SCOPED_TRACE(c.name);
        const auto at = text.columns.find(c.name);
        // Ends the test here, since the checks below dereference the iterator.
        ASSERT_NE(at, text.columns.end());
        EXPECT_EQ(at->second.compressed, c.compressed);
        EXPECT_EQ(at->second.versioning, c.versioning);
        EXPECT_EQ(at->second.check, c.check);
        EXPECT_EQ(at->second.unknown, c.unknown);
    }
    struct Index {
        const char *name;
        bool usingKind;
        const char *options;
    };
    // The primary key has no name in the text and is looked up as "primary". USING HASH only sets
    // the flag and is not repeated in options, while the other options keep their leading blank.
    const Index indexes[] = {
        {"primary", false, ""},
        {"uh", true, ""},
        {"ix", false, " COMMENT 'idx, comment'"},
        {"ig", false, " IGNORED"},
        {"ft", false, " COMMENT 'ft c'"},
    };
    EXPECT_EQ(text.indexes.size(), std::size(indexes));
    for (const Index &x : indexes) {
        SCOPED_TRACE(x.name);
        const auto at = text.indexes.find(x.name);
        ASSERT_NE(at, text.indexes.end());
        EXPECT_EQ(at->second.usingKind, x.usingKind);
        EXPECT_EQ(at->second.options, x.options);
    }
}

TEST(MySqlCreateText, RenamedColumnInItsCheck)
{
    // Only whole backquoted names are replaced, in either case of letters: `J` becomes `k`, but
    // `jj` and the string 'j' stay. The new name is passed unquoted, so b`c comes out as `b``c`.
    const struct {
        const char *expression, *from, *to, *expected;
    } cases[] = {
        {"json_valid(`j`)", "j", "j2", "json_valid(`j2`)"},
        {"`j` > 0 and `jj` < 5 and 'j' <> `J`", "j", "k", "`k` > 0 and `jj` < 5 and 'j' <> `k`"},
        {"`a` > 0", "a", "b`c", "`b``c` > 0"},
        {"`x` > 0", "a", "b", "`x` > 0"},
    };
    // The expression is added to the message because the cases have no name of their own.
    for (const auto &c : cases)
        EXPECT_EQ(RenameInExpression(c.expression, c.from, c.to), c.expected) << c.expression;
}

} // namespace
