// Cutting a backup's data script into its table blocks and their statements.
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

namespace {

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Statement-like texts of every size around the spool's pieces of 1 MiB.
std::vector<std::string> blockTexts(size_t seed)
{
    std::vector<std::string> texts;
    const size_t sizes[] = {0, 1, 4095, 65536, (size_t(1) << 20) - 3, 7, (size_t(1) << 20) + 5, 300000, 2};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string t;
        for (size_t b = 0; b < sizes[i]; ++b)
            t += static_cast<char>('a' + (b * 7 + i * 3 + seed) % 26);
        texts.push_back(t);
    }
    return texts;
}

} // namespace

// A table's block lands in the data script as its worker wrote it, whether it
// stayed in memory, went on in its file when the memory ran out, or was moved
// while still being written; the memory is given back and only a spilled block
// leaves its file.
TEST(MySqlTableSpool, BlocksLandWholeAndInOrderWhereverTheyWaited)
{
    struct Case {
        const char *what;
        size_t memory;
        bool moveBetweenWrites;
        bool spills;
    };
    const Case cases[] = {
        {"all in memory, moved at the end", size_t(64) << 20, false, false},
        {"all in memory, moved while written", size_t(64) << 20, true, false},
        {"no memory: all in the file", 0, false, true},
        {"memory runs out on the way", 1200000, false, true},
        {"memory runs out while being moved", 1200000, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string base = dir.path().toStdString() + "/";
        mybackup::TSpoolBudget budget(c.memory);
        mybackup::TBackupFile script;
        ASSERT_TRUE(script.Create(base + "data.sql"));
        ASSERT_TRUE(script.Write("head;\n"));
        std::string expected = "head;\n";
        {
            mybackup::TTableSpool first(base + "TAB_0.unl", budget), second(base + "TAB_1.unl", budget);
            for (const auto &t : blockTexts(0)) {
                ASSERT_TRUE(first.Write(t));
                expected += t;
                if (c.moveBetweenWrites) {
                    ASSERT_TRUE(first.MoveTo(script));
                }
            }
            std::string secondText;
            for (const auto &t : blockTexts(5)) {
                ASSERT_TRUE(second.Write(t));
                secondText += t;
            }
            ASSERT_TRUE(first.Close());
            ASSERT_TRUE(second.Close());
            EXPECT_EQ(first.Spilled() || second.Spilled(), c.spills);
            ASSERT_TRUE(first.MoveTo(script));
            ASSERT_TRUE(second.MoveTo(script));
            expected += secondText;
            // Moving again adds nothing.
            ASSERT_TRUE(first.MoveTo(script));
            EXPECT_EQ(std::ifstream(base + "TAB_0.unl").good(), first.Spilled());
            EXPECT_EQ(budget.Used(), 0u);
        }
        ASSERT_TRUE(script.Write("foot"));
        // The sum taken while the bytes went in, however they went, is the one of the whole.
        std::string sum;
        ASSERT_TRUE(script.Sum(sum));
        ASSERT_TRUE(script.Close());
        const std::string got = fileText(base + "data.sql");
        EXPECT_EQ(got.size(), expected.size() + 4);
        EXPECT_TRUE(got == expected + "foot");
        EXPECT_EQ(sum, mybackup::ScriptSum(got));
    }
}

// The script's sum taken in pieces of every size, cut anywhere in its blocks of
// 32 bytes, is the sum of the whole, and it can be read on the way.
TEST(MySqlScriptSum, PiecesGiveTheSumOfTheWhole)
{
    std::string text;
    for (int i = 0; text.size() < 5000; ++i)
        text += "INSERT INTO `t` VALUES (" + std::to_string(i * 7919) + ",'" + std::string(i % 37, 'a' + i % 26) + "');\r\n";
    for (size_t piece : {size_t(1), size_t(3), size_t(8), size_t(31), size_t(32), size_t(33), size_t(64), size_t(1000),
                         text.size()}) {
        SCOPED_TRACE(piece);
        mybackup::TScriptSummer sum;
        for (size_t at = 0; at < text.size(); at += piece) {
            sum.Add(std::string_view(text).substr(at, piece));
            if (at % 997 < piece) {
                const size_t done = std::min(text.size(), at + piece);
                EXPECT_EQ(sum.Result(), mybackup::ScriptSum(std::string_view(text).substr(0, done)));
            }
        }
        EXPECT_EQ(sum.Result(), mybackup::ScriptSum(text));
    }
    EXPECT_EQ(mybackup::TScriptSummer().Result(), mybackup::ScriptSum({}));
}

// The backup's thread moves a block while its worker writes it and the memory
// runs out in between: every byte arrives once, in the order written.
TEST(MySqlTableSpool, AMoveWhileTheWorkerWritesKeepsTheOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/";
    mybackup::TSpoolBudget budget(1 << 20);
    mybackup::TBackupFile script;
    ASSERT_TRUE(script.Create(base + "data.sql"));
    std::string expected;
    std::vector<std::string> rows;
    for (int i = 0; i < 20000; ++i) {
        // Halfway a statement larger than the whole memory sends the rest to the file.
        rows.push_back(i == 10000 ? std::string(2 << 20, 'L')
                                  : "INSERT INTO `t` VALUES (" + std::to_string(i) + ",'" +
                                        std::string(i % 400, 'x') + "');\r\n");
        expected += rows.back();
    }
    {
        mybackup::TTableSpool spool(base + "TAB_0.unl", budget);
        std::atomic<bool> done{false}, written{true};
        std::thread worker([&] {
            for (const auto &r : rows)
                written = written && spool.Write(r);
            written = written && spool.Close();
            done = true;
        });
        bool moved = true;
        for (bool last = false; !last;) {
            last = done.load();
            moved = moved && spool.MoveTo(script);
        }
        worker.join();
        EXPECT_TRUE(written);
        EXPECT_TRUE(moved);
        EXPECT_TRUE(spool.Spilled());
    }
    std::string sum;
    ASSERT_TRUE(script.Sum(sum));
    ASSERT_TRUE(script.Close());
    const std::string got = fileText(base + "data.sql");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(sum, mybackup::ScriptSum(got));
}

// While the writer moves the blocks, a worker ahead of it waits for the memory
// the writer gives back instead of sending its block through a file: a table
// far larger than the memory arrives whole and in order, and no file is made.
TEST(MySqlTableSpool, AWorkerAheadOfTheWriterWaitsForItsMemory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.path().toStdString() + "/";
    mybackup::TSpoolBudget budget(1 << 20);
    budget.WaitForWriter(true);
    mybackup::TBackupFile script;
    ASSERT_TRUE(script.Create(base + "data.sql"));
    std::vector<std::string> first, second;
    std::string expected;
    for (int i = 0; i < 12000; ++i)
        first.push_back("INSERT INTO `a` VALUES (" + std::to_string(i) + ",'" + std::string(i % 300, 'x') + "');\r\n");
    for (int i = 0; i < 8000; ++i)
        second.push_back("INSERT INTO `b` VALUES (" + std::to_string(i) + ",'" + std::string(i % 200, 'y') + "');\r\n");
    for (const auto &r : first)
        expected += r;
    for (const auto &r : second)
        expected += r;
    {
        mybackup::TTableSpool a(base + "TAB_0.unl", budget), b(base + "TAB_1.unl", budget);
        std::atomic<bool> aDone{false}, bDone{false}, written{true};
        // Both workers write at once; the second one waits for the first's memory.
        std::thread workerA([&] {
            for (const auto &r : first)
                written = written && a.Write(r);
            written = written && a.Close();
            aDone = true;
        });
        std::thread workerB([&] {
            for (const auto &r : second)
                written = written && b.Write(r);
            written = written && b.Close();
            bDone = true;
        });
        bool moved = true;
        for (auto [spool, done] : {std::pair{&a, &aDone}, std::pair{&b, &bDone}}) {
            spool->SetHead();
            for (bool last = false; !last;) {
                last = done->load();
                moved = moved && spool->MoveTo(script);
            }
        }
        workerA.join();
        workerB.join();
        EXPECT_TRUE(written);
        EXPECT_TRUE(moved);
        EXPECT_FALSE(a.Spilled());
        EXPECT_FALSE(b.Spilled());
        EXPECT_EQ(budget.Used(), 0u);
    }
    ASSERT_TRUE(script.Close());
    const std::string got = fileText(base + "data.sql");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_FALSE(std::ifstream(base + "TAB_1.unl").good());
}

// A block that must go on in a file that cannot be made fails its write and says
// so, instead of losing the rows.
TEST(MySqlTableSpool, AFileThatCannotBeMadeFailsTheWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    mybackup::TSpoolBudget budget(8192);
    mybackup::TTableSpool spool(dir.path().toStdString() + "/missing/TAB_0.unl", budget);
    EXPECT_TRUE(spool.Write("12345"));
    EXPECT_FALSE(spool.Write(std::string(5000, 'x')));
    EXPECT_TRUE(spool.FileFailed());
}

// The guess of a table block's size that decides whether helpers load it: the
// next head is found across the pieces the file is read in, a head's text inside
// a line is none, and the last block ends with the file.
TEST(MySqlDataScript, ABlocksSizeIsGuessedFromTheNextLineThatStartsABlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string head = "/*!40000 ALTER TABLE `t` DISABLE KEYS */;\r\n";
    // A block of `rows` bytes of statements (one holding a head's text inside
    // its line), then the next block's head.
    auto script = [&](size_t rows) {
        std::string text = head + "INSERT INTO `t` VALUES ('x /*!40000 ALTER TABLE ');\r\n";
        while (text.size() < rows)
            text += "INSERT INTO `t` VALUES (1);\r\n";
        text.resize(rows);
        text.back() = '\n';
        return text;
    };
    struct Case {
        const char *name;
        size_t first;   // bytes of the first block
        bool second;    // a block follows it
        uint64_t window;
        bool endsWithin;
    };
    constexpr size_t kMiB = size_t(1) << 20;
    const std::vector<Case> cases = {
        {"next head well inside the window", 5000, true, 10000, true},
        {"next head beyond the window", 5000, true, 4000, false},
        {"next head across the first piece read", kMiB - 3, true, 2 * kMiB, true},
        {"next head right behind the first piece read", kMiB - 1, true, 2 * kMiB, true},
        {"next head right at the window's end", 5000, true, 5000 + head.size(), true},
        {"last block ends with the file inside the window", 5000, false, 10000, true},
        {"last block reaches beyond the window", 3 * kMiB, false, 2 * kMiB, false},
        {"head text inside a line only", 3 * kMiB, false, 2 * kMiB + 10, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.filePath(QStringLiteral("data.sql")).toStdString();
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << script(c.first);
            if (c.second)
                f << script(5000) << "COMMIT;\r\n";
        }
        myrestore::TDataScriptReader reader;
        ASSERT_TRUE(reader.Open(path));
        EXPECT_EQ(myrestore::BlockEndsWithin(reader, 0, c.window), c.endsWithin);
    }
}

// An older backup of a table versioned by transaction id wrote its history with
// the period columns, whose values the server refuses: the rows whose period is
// still open stay, without the period columns; anything not understood stays as
// it was.
TEST(MySqlDataScript, OnlyTheCurrentRowsOfATransactionVersionedTableStayWithoutTheirPeriod)
{
    const std::string head = "INSERT INTO `d`.`sv` (`id`,`s`,`x`,`e`) VALUES ";
    const std::string open = "18446744073709551615";
    struct Case {
        std::string statement, want; // want empty: left as it was
        size_t rows;
    };
    const Case cases[] = {
        {head + "(1,24,10," + open + "),(2,19,2,27),(1,19,1,24)", "INSERT INTO `d`.`sv` (`id`,`x`) VALUES (1,10)", 1},
        {head + "(1,5,'a,b)(c'," + open + "),(2,5,'it\\'s),(',6),(3,5,NULL," + open + ")",
         "INSERT INTO `d`.`sv` (`id`,`x`) VALUES (1,'a,b)(c'),(3,NULL)", 2},
        {head + "(2,19,2,27)", "INSERT INTO `d`.`sv` (`id`,`x`) VALUES ", 0},
        {"INSERT INTO `sv` (`id`,`s`,`x`,`e`) VALUES (1,2,3," + open + ")", "INSERT INTO `sv` (`id`,`x`) VALUES (1,3)",
         1},
        // The period not named, a row short of a value: as it was.
        {"INSERT INTO `d`.`sv` (`id`,`x`) VALUES (1,2)", "", 0},
        {head + "(1,24," + open + ")", "", 0},
        {"INSERT INTO `d`.`s``v` (`id`,`s`,`x`,`e`) VALUES (1,2,3," + open + ")",
         "INSERT INTO `d`.`s``v` (`id`,`x`) VALUES (1,3)", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        std::string st = c.statement;
        const myrestore::TRowsInsert rows = myrestore::rowsInsert(st);
        ASSERT_NE(rows.head, 0u);
        const myrestore::TRowsInsert got = myrestore::currentRowsOnly(st, rows.head, "`s`", "`e`");
        if (c.want.empty()) {
            EXPECT_EQ(got.head, 0u);
            EXPECT_EQ(st, c.statement);
            continue;
        }
        EXPECT_EQ(st, c.want);
        EXPECT_EQ(got.rows, c.rows);
        ASSERT_EQ(got.head, st.find(" VALUES ") + 8);
        if (got.rows > 0) {
            EXPECT_EQ(myrestore::rowsInsert(st).rows, c.rows);
        }
    }
}

// A script whose statements are too many to keep from the check is read again
// as it loads, by the scan's own thread: it hands out the text between the
// blocks, each block's head and the places of its statements, which hold their
// text, and says which are INSERTs of literal rows; a block the script cuts off
// is told as such.
TEST(MySqlDataScript, TheScanHandsOutEveryBlocksStatementsAtTheirPlaces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string headA = "/*!40000 ALTER TABLE `a` DISABLE KEYS */";
    const std::string headB = "/*!40000 ALTER TABLE `b` DISABLE KEYS */";
    const std::vector<std::string> blockA = {headA,
                                             "LOCK TABLES `a` WRITE",
                                             "INSERT INTO `a` VALUES (1,'x;\r\ny'),(2,NULL)",
                                             "INSERT INTO `a` VALUES (3,NOW())",
                                             "UNLOCK TABLES",
                                             "COMMIT"};
    const std::vector<std::string> blockB = {headB, "INSERT INTO `b` (`n`) VALUES (7)"};
    auto join = [](const std::vector<std::string> &statements) {
        std::string text;
        for (const auto &s : statements)
            text += s + ";\r\n";
        return text;
    };
    struct Case {
        const char *name;
        bool cut; // the script ends inside block b
    };
    for (const Case &c : {Case{"whole", false}, Case{"cut inside the last block", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.filePath(QStringLiteral("scan.sql")).toStdString();
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << "SET NAMES utf8mb4;\r\n" << join(blockA) << "SET @x=1;\r\n" << join(blockB);
            if (!c.cut)
                f << "COMMIT;\r\nSET @y=2;\r\n";
        }
        myrestore::TDataScriptReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::mutex lock;
        std::condition_variable cv;
        std::atomic<uint64_t> done{0};
        myrestore::TScriptScan scan(reader, lock, cv, done);
        scan.Start();
        std::vector<myrestore::TScriptPart> parts;
        myrestore::TScriptPart part;
        int found;
        while ((found = scan.Part(parts.size(), part, std::chrono::seconds(10), [] { return false; })) == 1)
            parts.push_back(part);
        ASSERT_EQ(found, 0);
        ASSERT_EQ(parts.size(), c.cut ? 2u : 3u);
        EXPECT_EQ(parts[0].outside, "SET NAMES utf8mb4;\r\n");
        EXPECT_EQ(parts[1].outside, "SET @x=1;\r\n");
        EXPECT_EQ(parts[0].head, headA);
        EXPECT_EQ(parts[1].head, headB);
        if (!c.cut) {
            EXPECT_EQ(parts[2].outside, "SET @y=2;\r\n");
            EXPECT_EQ(parts[2].blockOffset, std::string::npos);
        }
        EXPECT_EQ(scan.Cut(), c.cut);
        EXPECT_FALSE(scan.Failed());
        std::vector<std::string> wantB = blockB;
        if (!c.cut)
            wantB.push_back("COMMIT");
        const std::vector<std::string> *wants[] = {&blockA, &wantB};
        for (size_t p = 0; p < 2; ++p) {
            ASSERT_TRUE(parts[p].block);
            std::lock_guard l(lock);
            const myrestore::TBlockFeed &feed = *parts[p].block;
            EXPECT_TRUE(feed.closed);
            EXPECT_EQ(feed.cut, c.cut && p == 1);
            ASSERT_EQ(feed.statements.size(), wants[p]->size());
            for (size_t i = 0; i < feed.statements.size(); ++i) {
                std::string text;
                ASSERT_TRUE(reader.ReadAt(feed.statements[i].offset, feed.statements[i].size, text));
                EXPECT_EQ(text, (*wants[p])[i]);
                // Rows to join: literal rows only, not the head nor a function's value.
                EXPECT_EQ(feed.statements[i].rows.head != 0, i > 0 && text.find("VALUES (") != std::string::npos &&
                                                                 text.find("NOW()") == std::string::npos)
                    << text;
            }
        }
        scan.Stop();
    }
}

// A line that reads as a block's head but leaves a quoted name open: the head,
// if any, goes on to where the name ends. Here the name's line holds " DISABLE
// KEYS */;" and a zero byte, and its next line ends no head: it is a statement
// outside any block for the restore's reader as for the listing.
TEST(MySqlDataScript, AHeadLineWhoseNameGoesOnIsReadToTheNamesEnd)
{
    using namespace std::string_literals;
    const std::string odd = "/*!40000 ALTER TABLE `a\0 DISABLE KEYS */;\nb` ENABLE KEYS */"s;
    const std::string head = "/*!40000 ALTER TABLE `t` DISABLE KEYS */";
    const std::vector<std::string> block = {head, "INSERT INTO `t` VALUES (1)", "COMMIT"};
    std::string script = "SET NAMES utf8mb4;\n" + odd + "\n;\n";
    for (const std::string &st : block)
        script += st + ";\n";

    std::vector<mybackup::TDataPart> parts;
    ASSERT_TRUE(mybackup::SplitDataScript(script, parts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FALSE(parts[0].block);
    EXPECT_EQ(parts[0].statements, (std::vector<std::string_view>{"SET NAMES utf8mb4", odd}));
    ASSERT_TRUE(parts[1].block);
    EXPECT_EQ(parts[1].statements, (std::vector<std::string_view>(block.begin(), block.end())));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("odd.sql")).toStdString();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << script;
    }
    myrestore::TDataScriptReader reader;
    ASSERT_TRUE(reader.Open(path));
    std::string outside;
    uint64_t blockOffset = 0, at = 0;
    ASSERT_TRUE(reader.NextOutside(outside, blockOffset));
    EXPECT_EQ(outside, "SET NAMES utf8mb4;\n" + odd + "\n;\n");
    EXPECT_EQ(blockOffset, script.find(head));
    std::string_view st;
    for (const std::string &want : block) {
        ASSERT_EQ(reader.NextStatement(st, at), 1);
        EXPECT_EQ(st, want);
    }
    EXPECT_EQ(reader.NextStatement(st, at), 0);
}

// The reader reads an INSERT of literal rows on one line in one pass: wherever
// its quotes and escapes fall in the runs of bytes it takes at once, it ends the
// same statements at the same places as the quote-following read, and says which
// are literal rows and how many.
TEST(MySqlDataScript, LiteralRowsAreReadInOnePassWhereverTheirQuotesFall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("rows.sql")).toStdString();
    for (size_t pad = 0; pad <= 40; ++pad) {
        SCOPED_TRACE(pad);
        const std::string p(pad, 'x');
        struct Row {
            std::string text;
            size_t rows; // 0: not literal rows
        };
        const std::vector<std::string> quoted = quotedRows(pad);
        const Row rows[] = {
            // Blanks between values: not rows to join; one with a line break in
            // its quotes is read over two lines.
            {quoted[0], 0},
            {quoted[1], 0},
            {quoted[2], 0},
            {quoted[3], 0},
            {"INSERT INTO `t` VALUES ('" + p + "it\\'s; still ''in'' ;',0x41),('\\\\" + p + "\\\\\\'')", 2},
            {"INSERT INTO `t` VALUES ('" + p + "\\\\'),('" + p + "\\''),(0x" + p + ",NULL,-1.5e+3)", 3},
            {"INSERT INTO `t` VALUES ('" + p + "a\\\\\\'b')", 1},
            {"INSERT INTO `t` VALUES ('" + p + "'),(NOW())", 0},
            {"INSERT INTO `t` VALUES ('" + p + "');INSERT INTO `t` VALUES (1)", 0},
            {"INSERT INTO `t` VALUES ('" + p + "' )", 0},
        };
        const std::string head = "/*!40000 ALTER TABLE `t` DISABLE KEYS */";
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << "SET NAMES utf8mb4;\r\n" << head << ";\r\n";
            for (const Row &r : rows)
                f << r.text << ";\r\n";
            f << "COMMIT;\r\n";
        }
        myrestore::TDataScriptReader reader;
        ASSERT_TRUE(reader.Open(path));
        std::string outside;
        uint64_t blockOffset = 0, at = 0;
        ASSERT_TRUE(reader.NextOutside(outside, blockOffset));
        std::string_view st;
        ASSERT_EQ(reader.NextStatement(st, at), 1);
        EXPECT_EQ(st, head);
        for (const Row &r : rows) {
            SCOPED_TRACE(r.text);
            ASSERT_EQ(reader.NextStatement(st, at), 1);
            EXPECT_EQ(st, r.text);
            std::string there;
            ASSERT_TRUE(reader.ReadAt(at, st.size(), there));
            EXPECT_EQ(there, r.text);
            const myrestore::TRowsInsert found = reader.RowsOf(st);
            EXPECT_EQ(found.rows, r.rows);
            EXPECT_EQ(found.head != 0, r.rows != 0);
            if (found.head != 0) {
                EXPECT_EQ(found.head, r.text.find(" VALUES ") + 8);
            }
        }
        ASSERT_EQ(reader.NextStatement(st, at), 1);
        EXPECT_EQ(st, "COMMIT");
        EXPECT_EQ(reader.NextStatement(st, at), 0);
    }
}
