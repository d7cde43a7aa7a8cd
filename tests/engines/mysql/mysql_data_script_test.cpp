// Cutting a backup's data script into its table blocks and their statements.
#include "engines/mysql/VNTMySqlBackup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vnt;

namespace {

// Quoted text that holds what ends a statement outside quotes, a closing quote
// after an escaped backslash and an escaped quote, each put behind `pad` bytes so
// that the quotes fall on every place of a run of bytes the scan takes at once.
std::vector<std::string> quotedRows(size_t pad)
{
    const std::string p(pad, 'x');
    return {
        "INSERT INTO `t` VALUES ('" + p + "it\\'s;\r\n still ''in'' ;', 0x41)",
        "INSERT INTO `t` VALUES (\"" + p + "a;\r\n\\\\\", '" + p + "\\\\', 2)",
        "INSERT INTO `t` VALUES (`" + p + "c;\r\n`, '" + p + "\\\"\\'x')",
        "INSERT INTO `t` VALUES ('" + p + "\\\\\\\\', '" + p + p + p + "', 3)",
    };
}

} // namespace

TEST(MySqlDataScript, StatementsEndOnlyAtLineEndsOutsideQuotes)
{
    for (size_t pad = 0; pad <= 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::string head = "/*!40000 ALTER TABLE `t` DISABLE KEYS */";
        std::vector<std::string> expected = {head, "LOCK TABLES `t` WRITE"};
        for (const auto &row : quotedRows(pad))
            expected.push_back(row);
        expected.push_back("UNLOCK TABLES");
        expected.push_back("COMMIT");
        std::string script = "SET NAMES utf8mb4;\r\n";
        for (const auto &st : expected)
            script += st + ";\r\n";
        script += "SELECT '" + std::string(pad, 'y') + "';\r\n";

        std::vector<mybackup::TDataPart> parts;
        ASSERT_TRUE(mybackup::SplitDataScript(script, parts));
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_FALSE(parts[0].block);
        ASSERT_TRUE(parts[1].block);
        EXPECT_FALSE(parts[2].block);
        ASSERT_EQ(parts[1].statements.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(parts[1].statements[i], expected[i]);
        // A quote left open runs to the end: the block has no COMMIT.
        const std::string open = script.substr(0, script.find("LOCK TABLES")) + "INSERT INTO `t` VALUES ('" +
                                 std::string(pad, 'z') + "\\');\r\nCOMMIT;\r\n";
        EXPECT_FALSE(mybackup::SplitDataScript(open, parts));
    }
}
