// Large tables of a database backup read in key ranges by several workers in
// one snapshot, and table blocks loaded by several sessions on the restore:
// judged by the server's CHECKSUM TABLE and SHOW CREATE TABLE after a restore.
#include "mysql_catalog_fixture.h"
#include "backup_script_edit.h"

#include "core/VNTScriptParser.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace mysql_backup_ranges_mariadb_test {

class MySqlBackupRanges : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
    }

    TVNTMySql &My() { return *dynamic_cast<TVNTMySql *>(conn.get()); }
    std::string Folder() const { return dir.path().toStdString() + "/"; }
    std::string Ddl() const { return Folder() + "DB_" + server->host + "_" + db + "/" + db + ".sql"; }
    std::string Data() const { return Folder() + "DB_" + server->host + "_" + db + "/" + db + "_Data.sql"; }

    std::string Script() const
    {
        QFile f(QString::fromStdString(Data()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray b = f.readAll();
        return std::string(b.constData(), static_cast<size_t>(b.size()));
    }

    // How often `text` stands in the data script.
    static size_t Count(const std::string &script, const std::string &text)
    {
        size_t n = 0;
        for (size_t p = script.find(text); p != std::string::npos; p = script.find(text, p + text.size()))
            ++n;
        return n;
    }

    std::string Inserts(const std::string &table) const
    {
        return "INSERT INTO `" + db + "`.`" + table + "` ";
    }

    // The table's definition and rows as the server shows them.
    std::pair<std::string, std::string> Shown(const std::string &table)
    {
        const std::string q = TVNTMySqlEngine::QuoteIdent(table);
        return {Rows("SHOW CREATE TABLE " + q)[1][1], Rows("CHECKSUM TABLE " + q)[1][1]};
    }

    void Backup(const std::vector<std::string> &tables, int workers)
    {
        TVNTObjectLists lists;
        for (const auto &t : tables)
            lists.Tables.Add(t);
        ASSERT_EQ(conn->BackupDB(db, Folder(), lists, workers, nullptr, 0,
                                 TBackupOptions::OptWithData | TBackupOptions::OptDrops, 1),
                  0);
    }

    void Restore(int workers)
    {
        Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(db));
        Exec("CREATE DATABASE " + TVNTMySqlEngine::QuoteIdent(db));
        TVNTObjectLists all;
        ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", workers, nullptr, 0, 2, 1), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
    }

    QTemporaryDir dir;
};

struct RangeCase {
    const char *table;
    const char *create;
    const char *fill; // the rows, from seq
    bool ranged;
};

} // namespace mysql_backup_ranges_mariadb_test
using namespace ::mysql_backup_ranges_mariadb_test;

TEST_F(MySqlBackupRanges, LargeTablesAreReadInKeyRangesAndComeBackWhole)
{
    const std::vector<RangeCase> cases = {
        {"by_pk", "(id int PRIMARY KEY, s varchar(20))", "seq, CONCAT('r', seq)", true},
        // Keys below zero and near the top of an unsigned BIGINT.
        {"negative", "(id int PRIMARY KEY, s varchar(20))", "CAST(seq AS SIGNED) - 3000, 'it''s'", true},
        {"wide", "(id bigint unsigned PRIMARY KEY, s varchar(20))", "18446744073709545615 + seq, NULL", true},
        // A unique key of NOT NULL columns, no primary key.
        {"by_unique", "(n int, u bigint NOT NULL, s varchar(20), UNIQUE KEY uk (u))", "seq % 7, seq * 3, 'u'",
         true},
        // Many rows per value of the key's first column.
        {"composite", "(a int NOT NULL, b varchar(10) NOT NULL, s varchar(20), PRIMARY KEY (a, b))",
         "seq DIV 4, CONCAT('k', seq % 4), 'c'", true},
        // Keys that do not cover every row or do not order by integers.
        {"nullable_unique", "(u int NULL, s varchar(20), UNIQUE KEY (u))", "IF(seq % 10 = 0, NULL, seq), 'n'",
         false},
        {"text_key", "(k varchar(20) PRIMARY KEY, n int)", "CONCAT('key', seq), seq", false},
        {"no_key", "(n int, s varchar(20))", "seq % 100, 'x'", false},
    };
    std::vector<std::string> tables;
    std::map<std::string, std::pair<std::string, std::string>> before;
    for (const auto &c : cases) {
        Exec(std::string("CREATE TABLE ") + c.table + " " + c.create + " ENGINE=InnoDB");
        Exec(std::string("INSERT INTO ") + c.table + " SELECT " + c.fill + " FROM seq_1_to_6000");
        // The row counts the cut is planned by.
        Exec(std::string("ANALYZE TABLE ") + c.table);
        tables.push_back(c.table);
        before[c.table] = Shown(c.table);
    }
    My().SetBackupChunkRows(500);
    ASSERT_NO_FATAL_FAILURE(Backup(tables, 4));
    const std::string script = Script();
    // Each table has one block, in the order of the tables' names; a table read
    // in ranges has a statement of its own per range.
    std::map<std::string, size_t> heads;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const std::string head = "/*!40000 ALTER TABLE `" + db + "`.`" + c.table + "` DISABLE KEYS */;";
        EXPECT_EQ(Count(script, head), 1u);
        heads[c.table] = script.find(head);
        const size_t statements = Count(script, Inserts(c.table));
        if (c.ranged)
            EXPECT_GE(statements, 10u);
        else
            EXPECT_LE(statements, 3u);
    }
    for (auto h = heads.begin(); std::next(h) != heads.end(); ++h)
        EXPECT_LT(h->second, std::next(h)->second) << h->first;
    for (int workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers restore");
        ASSERT_NO_FATAL_FAILURE(Restore(workers));
        for (const auto &c : cases)
            EXPECT_EQ(Shown(c.table), before[c.table]) << c.table;
    }
}

// Rows committed while the ranges are read are in none of them: each
// transaction moves one row from the low end of the key to its high end and
// adds one to another table, so that the tables of any one moment hold 20,000
// rows and as many moved as the other has.
// Alone on the server: the backup reads the grants of every account, which other tests make and drop meanwhile.
TEST_F(MySqlBackupRanges, RangesOfATableAreReadInOneSnapshot)
{
    Exec("CREATE TABLE moving (id int PRIMARY KEY, n int) ENGINE=InnoDB");
    Exec("CREATE TABLE moved (n int) ENGINE=InnoDB");
    Exec("INSERT INTO moving SELECT seq, seq FROM seq_1_to_20000");
    Exec("ANALYZE TABLE moving");
    Ref<IVNTConnection> writer;
    conn->CloneConnection(writer);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->SelectDB(db), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread t([&] {
        for (int next = 20001; !stop; ++next) {
            if (writer->ExecDirect("START TRANSACTION") ||
                writer->ExecDirect("DELETE FROM moving ORDER BY id LIMIT 1") ||
                writer->ExecDirect("INSERT INTO moving VALUES (" + std::to_string(next) + ", 0)") ||
                writer->ExecDirect("INSERT INTO moved VALUES (0)") || writer->ExecDirect("COMMIT"))
                break;
            ++commits;
        }
    });
    struct Join {
        std::atomic<bool> &stop;
        std::thread &t;
        ~Join()
        {
            stop = true;
            t.join();
        }
    } join{stop, t};
    My().SetBackupChunkRows(1000);
    std::vector<std::string> counts;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(Backup({"moving", "moved"}, 5));
        std::string data = Script();
        EXPECT_GE(Count(data, Inserts("moving")), 10u);
        const std::string other = OtherDatabase();
        for (size_t p = data.find("`" + db + "`"); p != std::string::npos; p = data.find("`" + db + "`", p))
            data.replace(p, db.size() + 2, "`" + other + "`");
        ASSERT_EQ(conn->SelectDB(other), 0);
        for (const char *table : {"moving", "moved"})
            Exec(std::string("CREATE TABLE ") + table + " LIKE `" + db + "`." + table);
        TScriptParser *parser = conn->GetScriptParser();
        ASSERT_TRUE(parser->ParseScript(std::string_view(data), 0, nullptr, 0));
        for (int i = 0; i < parser->GetScriptCount(); ++i) {
            std::string stmt;
            parser->GetScripts(i, stmt);
            ASSERT_EQ(conn->ExecDirect(stmt), 0) << stmt.substr(0, 300);
        }
        counts.push_back(Value("SELECT CONCAT(COUNT(*), ' ', SUM(id > 20000), ' ', (SELECT COUNT(*) FROM moved)) "
                               "FROM moving"));
        Exec("DROP DATABASE `" + other + "`");
        ASSERT_EQ(conn->SelectDB(db), 0);
    }
    stop = true;
    EXPECT_GT(commits.load(), 0);
    for (const auto &c : counts) {
        const std::string rows = c.substr(0, c.find(' ')), rest = c.substr(c.find(' ') + 1);
        EXPECT_EQ(rows, "20000") << c;
        EXPECT_EQ(rest.substr(0, rest.find(' ')), rest.substr(rest.find(' ') + 1)) << c;
    }
}

// A large block is loaded by several sessions; a statement in it that needs
// the rows before it (an UPDATE, a DELETE, an INSERT that meets a key) runs
// after all of them, and a restore of the block gives what the statements give
// one after the other.
TEST_F(MySqlBackupRanges, StatementsInALargeBlockSeeEveryRowBeforeThem)
{
    Exec("CREATE TABLE big (id int PRIMARY KEY, n int, s varchar(60)) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq, seq, REPEAT('v', seq % 50) FROM seq_1_to_60000");
    ASSERT_NO_FATAL_FAILURE(Backup({"big"}, 4));
    std::string data = Script();
    const std::string table = "`" + db + "`.`big`";
    // After the first half of the rows and after the last.
    const std::string unlock = "UNLOCK TABLES;\r\n";
    const size_t end = data.rfind(unlock);
    ASSERT_NE(end, std::string::npos);
    data.insert(end, "UPDATE " + table + " SET n = -n WHERE id % 3 = 0;\r\nDELETE FROM " + table +
                         " WHERE id % 7 = 0;\r\nINSERT INTO " + table +
                         " (`id`,`n`,`s`) VALUES (70000,1,'x') ON DUPLICATE KEY UPDATE n = n + 1;\r\n");
    const std::string insert = "INSERT INTO " + table + " ";
    size_t middle = data.find(insert);
    for (int i = 0; middle != std::string::npos && i < 20; ++i)
        middle = data.find(insert, middle + 1);
    ASSERT_NE(middle, std::string::npos);
    // The rows of the statements before it: one per statement and one per "),(".
    const size_t first = data.find(insert);
    const size_t before = 20 + Count(data.substr(first, middle - first), "),(");
    data.insert(middle, "SET @seen = (SELECT COUNT(*) FROM " + table + ");\r\nINSERT INTO " + table +
                            " (`id`,`n`,`s`) VALUES (80000,@seen,'seen');\r\n");
    {
        QFile f(QString::fromStdString(Data()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const std::string sealed = Resealed(data);
        f.write(sealed.data(), static_cast<qint64>(sealed.size()));
    }
    for (int workers : {1, 5}) {
        SCOPED_TRACE(workers);
        ASSERT_NO_FATAL_FAILURE(Restore(workers));
        // 60,000 less every 7th, the row of the INSERT with a key and the one counting.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM big"), "51431");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM big WHERE n < 0"), std::to_string(20000 - 60000 / 21));
        EXPECT_EQ(Value("SELECT n FROM big WHERE id = 70000"), "1");
        EXPECT_EQ(Value("SELECT n FROM big WHERE id = 80000"), std::to_string(before));
    }
}
