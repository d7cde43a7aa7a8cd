// Cutting a backup's data script into its table blocks and their statements.
#include "engines/mysql/VNTMySqlBackup.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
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

// The table files land behind the script's head in their order, whatever their
// sizes, and are gone afterwards.
TEST(MySqlDataScript, TableFilesAreAppendedWholeAndInOrder)
{
    struct Case {
        const char *what;
        size_t head;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {"files of every size", 4095, {9000, 0, 12289, 4096, 1}},
        {"head on a page end", 8192, {3, 8192, 0}},
        {"only empty files", 17, {0, 0}},
        {"no files", 17, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string base = dir.path().toStdString() + "/";
        std::string expected(c.head, 'h');
        std::vector<std::string> files;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            std::string content;
            for (size_t b = 0; b < c.sizes[i]; ++b)
                content += static_cast<char>('a' + (b * 7 + i * 3) % 26);
            files.push_back(base + "TAB_" + std::to_string(i) + ".unl");
            std::ofstream(files.back(), std::ios::binary) << content;
            expected += content;
        }
        expected += "foot";
        mybackup::TBackupFile script;
        ASSERT_TRUE(script.Create(base + "data.sql"));
        ASSERT_TRUE(script.Write(std::string(c.head, 'h')));
        ASSERT_TRUE(script.AppendAll(files));
        ASSERT_TRUE(script.Write("foot"));
        ASSERT_TRUE(script.Close());
        std::ifstream in(base + "data.sql", std::ios::binary);
        const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        for (const auto &f : files)
            EXPECT_FALSE(std::ifstream(f).good()) << f;
    }
}

// A table file that cannot be read fails the append instead of leaving a gap.
TEST(MySqlDataScript, AMissingTableFileFailsTheAppend)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/";
    std::ofstream(base + "a.unl") << "rows";
    mybackup::TBackupFile script;
    ASSERT_TRUE(script.Create(base + "data.sql"));
    EXPECT_FALSE(script.AppendAll({base + "a.unl", base + "missing.unl"}));
    EXPECT_FALSE(script.Close());
    EXPECT_FALSE(std::ifstream(base + "data.sql").good());
}
