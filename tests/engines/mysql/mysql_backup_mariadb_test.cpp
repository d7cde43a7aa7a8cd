// Database backup and restore, single-object backups, and client unload and load
// against the private server, on the catalogue fixture's database of every object kind.
#include "mysql_catalog_fixture.h"
#include "backup_script_edit.h"

#include "core/VNTScriptParser.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/connection/VNTMySqlInfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace mysql_backup_mariadb_test {

std::string readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool exists(const std::string &path) { return QFile::exists(QString::fromStdString(path)); }

void writeFile(const std::string &path, const std::string &text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

// Whether a restore's message names `name` among what it says it `did`.
bool told(const std::string &message, const std::string &did, const std::string &name)
{
    const size_t at = message.find(did + " ");
    if (at == std::string::npos)
        return false;
    const size_t end = std::min(message.find("; ", at), message.find(". Abgebrochen bei", at));
    return message.substr(at, end == std::string::npos ? std::string::npos : end - at).find(name) != std::string::npos;
}

// The text's last line (without its line end).
std::string lastLine(const std::string &text)
{
    const size_t e = text.find_last_not_of("\r\n");
    const size_t b = text.rfind('\n', e);
    return text.substr(b == std::string::npos ? 0 : b + 1, e + 1 - (b == std::string::npos ? 0 : b + 1));
}

int modeOf(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class MySqlBackupTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        // Awkward values and a view over a view whose name sorts before the one it reads.
        Exec("INSERT INTO `all types` (c_tiny, c_varchar, c_char, c_blob, c_text, c_bit, c_dec, c_binary,"
             " c_varbinary, c_float, c_double, c_date, c_set, c_enum) VALUES"
             " (1, 'it''s \\\\ a | \"test\"\r\nline', 'x', x'00FF0A0D5C27', 'text ; with */ end', b'101', -12.34,"
             " x'01020304', '', 1.5, -2.25e-10, '2024-02-29', 'x,y', 'b''c'),"
             " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
        Exec("CREATE VIEW a_top AS SELECT a FROM v_parent");
        Exec("INSERT INTO `odd ``name'` VALUES (7, 1, 1), (NULL, 2, 2)");
        Exec("INSERT INTO plain VALUES (1, 'a'), (2, NULL)");
    }

    TVNTMySql &My() { return *dynamic_cast<TVNTMySql *>(conn.get()); }

    // Runs every statement of a script text on the connection, as a client would.
    void RunScript(const std::string &text)
    {
        TScriptParser *parser = conn->GetScriptParser();
        ASSERT_TRUE(parser->ParseScript(std::string_view(text), 0, nullptr, 0));
        for (int i = 0; i < parser->GetScriptCount(); ++i) {
            std::string stmt;
            parser->GetScripts(i, stmt);
            ASSERT_EQ(conn->ExecDirect(stmt), 0) << stmt.substr(0, 300);
        }
    }

    // Restores the folder's whole backup with drops and selects the database again.
    void RestoreWhole()
    {
        TVNTObjectLists all;
        std::string info;
        ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, TBackupOptions::OptDrops, 0x11F), 0)
            << [&] {
                   conn->GetCmdInfo(info);
                   return info;
               }();
        ASSERT_EQ(conn->SelectDB(db), 0);
    }

    std::string Folder() const { return dir.path().toStdString() + "/"; }
    std::string Ddl() const { return Folder() + "DB_" + server->host + "_" + db + "/" + db + ".sql"; }
    std::string Data() const { return Folder() + "DB_" + server->host + "_" + db + "/" + db + "_Data.sql"; }

    // SHOW CREATE texts of every object and the checksums of the tables.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> s;
        for (const char *t : {"all types", "parent", "odd `name'", "plain"}) {
            const std::string q = TVNTMySqlEngine::QuoteIdent(t);
            s[std::string("table ") + t] = Rows("SHOW CREATE TABLE " + q)[1][1];
            s[std::string("checksum ") + t] = Rows("CHECKSUM TABLE " + q)[1][1];
        }
        for (const char *v : {"v_parent", "odd view'", "v_comment", "a_top"})
            s[std::string("view ") + v] = Rows("SHOW CREATE VIEW " + TVNTMySqlEngine::QuoteIdent(v))[1][1];
        s["function"] = Rows("SHOW CREATE FUNCTION f_add")[1][2];
        s["procedure"] = Rows("SHOW CREATE PROCEDURE `p odd'`")[1][2];
        s["event"] = Rows("SHOW CREATE EVENT ev_nightly")[1][3];
        s["trigger"] = Value("SELECT CONCAT_WS('|',ACTION_TIMING,EVENT_MANIPULATION,EVENT_OBJECT_TABLE,"
                             "ACTION_STATEMENT,DEFINER,SQL_MODE) FROM information_schema.TRIGGERS WHERE "
                             "TRIGGER_SCHEMA=DATABASE() AND TRIGGER_NAME='trg_parent'");
        return s;
    }

    void DropAndRecreate()
    {
        Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(db));
        Exec("CREATE DATABASE " + TVNTMySqlEngine::QuoteIdent(db));
    }

    // A backup whose data script loads table `j` with the given statements in its
    // block ("{t}" stands for the table's name as the block writes it).
    void BackupWithBlockOfJ(const std::vector<std::string> &statements)
    {
        Exec("CREATE TABLE j (id int PRIMARY KEY, n int, s varchar(40))");
        TVNTObjectLists lists;
        ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 1),
                  0);
        std::string data = readAll(Data());
        const std::string j = TVNTMySqlEngine::QuoteIdent(db) + ".`j`";
        const std::string open = "LOCK TABLES " + j + " WRITE;\r\nset autocommit=1;\r\n";
        const size_t at = data.find(open);
        ASSERT_NE(at, std::string::npos);
        std::string rows;
        for (const auto &st : statements)
            rows += ForTable(st, j) + ";\r\n";
        data.insert(at + open.size(), rows);
        writeFile(Data(), Resealed(data));
    }

    static std::string ForTable(std::string statement, const std::string &table)
    {
        for (size_t p; (p = statement.find("{t}")) != std::string::npos;)
            statement.replace(p, 3, table);
        return statement;
    }

    QTemporaryDir dir;
};

} // namespace mysql_backup_mariadb_test
using namespace ::mysql_backup_mariadb_test;

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, BackupAndRestoreGiveBackEveryObjectAndRow)
{
    // Beside the fixture's objects: a utf8mb4 database with awkward names, an
    // INVISIBLE column, a table with history, a TEMPTABLE view, triggers in a set
    // order, objects made under other client character sets and collations, an
    // event made in a +02:00 session under its own sql_mode and a definer on an
    // IPv6 host; and a utf8mb3 database beside it.
    const std::string mb3 = db + "_mb3";
    dropAtEnd.push_back(mb3);
    for (const std::string &sql : std::vector<std::string>{
             "ALTER DATABASE `" + db + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
             "CREATE TABLE `odd ; : \xC3\xA4` (id int PRIMARY KEY, secret varchar(20) INVISIBLE DEFAULT 'default',"
             " doubled int AS (id * 2) VIRTUAL, `n\xC3\xA4me` varchar(10))",
             "INSERT INTO `odd ; : \xC3\xA4` (id, secret, `n\xC3\xA4me`) VALUES (1, 'kept', '\xC3\xA4\xC3\xB6'),"
             " (2, NULL, 'x'), (3, CONCAT('''', CHAR(0), 'z', CHAR(26), '\\\\', '\"'), '\xE2\x82\xAC\\'x')",
             "CREATE TABLE hist (id int PRIMARY KEY, v int) WITH SYSTEM VERSIONING",
             "INSERT INTO hist VALUES (1, 10), (2, 20)", "UPDATE hist SET v = v + 1 WHERE id = 1",
             "DELETE FROM hist WHERE id = 2",
             "CREATE ALGORITHM=TEMPTABLE VIEW `v tmp;\xC3\xA4` AS SELECT id, `n\xC3\xA4me` FROM `odd ; : \xC3\xA4`",
             "CREATE TRIGGER `trg:x` BEFORE INSERT ON parent FOR EACH ROW SET NEW.b = NEW.b + 1",
             "CREATE TRIGGER `trg first` BEFORE INSERT ON parent FOR EACH ROW PRECEDES trg_parent SET NEW.b = NEW.b * 2",
             "SET NAMES utf8mb3 COLLATE utf8mb3_bin",
             "CREATE FUNCTION `f\xC3\xA4`() RETURNS varchar(10) CHARSET utf8mb4 DETERMINISTIC RETURN '\xC3\xA4'",
             "CREATE VIEW v_mb3 AS SELECT 'x' AS c", "SET NAMES utf8mb4 COLLATE utf8mb4_bin",
             "CREATE PROCEDURE p_bin() SELECT 'A' = 'a' AS same",
             "SET time_zone = '+02:00'", "SET sql_mode = 'NO_ZERO_DATE,ANSI_QUOTES'",
             "CREATE DEFINER=`nobody`@`::1` EVENT `ev:tz` ON SCHEDULE EVERY 1 HOUR STARTS '2030-01-01 10:00:00'"
             " ENDS '2031-01-01 10:00:00' DISABLE DO UPDATE parent SET b = b WHERE a = 0",
             "SET time_zone = DEFAULT", "SET sql_mode = DEFAULT", "SET NAMES utf8mb4",
             "CREATE DATABASE `" + mb3 + "` CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci",
             "CREATE TABLE `" + mb3 + "`.words (w varchar(20))",
             "INSERT INTO `" + mb3 + "`.words VALUES ('gr\xC3\xBC\xC3\x9F'), ('\xE2\x82\xAC')",
             "CREATE PROCEDURE `" + mb3 + "`.p_words() SELECT w FROM words",
             "CREATE VIEW `" + mb3 + "`.v_words AS SELECT UPPER(w) AS u FROM `" + mb3 + "`.words"})
        Exec(sql);

    // What is compared, for each database, as the server shows it.
    auto snapshot = [&](const std::string &d) {
        const std::string in = "'" + d + "'";
        std::vector<std::pair<std::string, std::string>> what = {
            {"database", "SHOW CREATE DATABASE `" + d + "`"},
            {"columns", "SELECT TABLE_NAME,COLUMN_NAME,ORDINAL_POSITION,COLUMN_DEFAULT,IS_NULLABLE,COLUMN_TYPE,"
                        "CHARACTER_SET_NAME,COLLATION_NAME,EXTRA,IS_GENERATED,GENERATION_EXPRESSION,COLUMN_COMMENT "
                        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" + in + " ORDER BY 1,3"},
            {"routines", "SELECT ROUTINE_NAME,ROUTINE_TYPE,ROUTINE_DEFINITION,DEFINER,SQL_MODE,CHARACTER_SET_CLIENT,"
                         "COLLATION_CONNECTION,DATABASE_COLLATION,SECURITY_TYPE,IS_DETERMINISTIC,SQL_DATA_ACCESS,"
                         "ROUTINE_COMMENT,DTD_IDENTIFIER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + in +
                             " ORDER BY 1,2"},
            {"views", "SELECT TABLE_NAME,VIEW_DEFINITION,CHECK_OPTION,IS_UPDATABLE,DEFINER,SECURITY_TYPE,"
                      "CHARACTER_SET_CLIENT,COLLATION_CONNECTION,ALGORITHM FROM information_schema.VIEWS WHERE "
                      "TABLE_SCHEMA=" + in + " ORDER BY 1"},
            {"triggers", "SELECT TRIGGER_NAME,EVENT_MANIPULATION,EVENT_OBJECT_TABLE,ACTION_ORDER,ACTION_STATEMENT,"
                         "ACTION_TIMING,SQL_MODE,DEFINER,CHARACTER_SET_CLIENT,COLLATION_CONNECTION,DATABASE_COLLATION "
                         "FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in + " ORDER BY 1"},
            {"events", "SELECT EVENT_NAME,DEFINER,TIME_ZONE,EVENT_BODY,EVENT_DEFINITION,EVENT_TYPE,EXECUTE_AT,"
                       "INTERVAL_VALUE,INTERVAL_FIELD,SQL_MODE,STARTS,ENDS,STATUS,ON_COMPLETION,EVENT_COMMENT,"
                       "CHARACTER_SET_CLIENT,COLLATION_CONNECTION,DATABASE_COLLATION FROM information_schema.EVENTS "
                       "WHERE EVENT_SCHEMA=" + in + " ORDER BY 1"},
        };
        const std::string q = TVNTMySqlEngine::QuoteIdent(d) + ".";
        for (const auto &row : Rows("SELECT TABLE_NAME,TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                    in)) {
            if (row[0] == "TABLE_NAME")
                continue;
            const std::string t = q + TVNTMySqlEngine::QuoteIdent(row[0]);
            if (row[1] == "VIEW") {
                what.push_back({"view " + row[0], "SHOW CREATE VIEW " + t});
                continue;
            }
            what.push_back({"table " + row[0], "SHOW CREATE TABLE " + t});
            what.push_back({"checksum " + row[0], "CHECKSUM TABLE " + t});
            if (row[1] == "SYSTEM VERSIONED")
                what.push_back({"history " + row[0], "SELECT *, row_start, row_end FROM " + t +
                                                         " FOR SYSTEM_TIME ALL ORDER BY row_start, id"});
        }
        if (d == db)
            what.push_back({"invisible", "SELECT id, secret FROM " + q + "`odd ; : \xC3\xA4` ORDER BY id"});
        for (const char *kind : {"FUNCTION", "PROCEDURE"})
            for (const auto &row : Rows(std::string("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE "
                                                    "ROUTINE_TYPE='") + kind + "' AND ROUTINE_SCHEMA=" + in))
                if (row[0] != "ROUTINE_NAME")
                    what.push_back({std::string(kind) + " " + row[0], std::string("SHOW CREATE ") + kind + " " + q +
                                                                         TVNTMySqlEngine::QuoteIdent(row[0])});
        for (const auto &row : Rows("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + in))
            if (row[0] != "EVENT_NAME")
                what.push_back({"event " + row[0], "SHOW CREATE EVENT " + q + TVNTMySqlEngine::QuoteIdent(row[0])});
        for (const auto &row : Rows("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in))
            if (row[0] != "TRIGGER_NAME")
                what.push_back({"trigger " + row[0], "SHOW CREATE TRIGGER " + q + TVNTMySqlEngine::QuoteIdent(row[0])});
        std::map<std::string, std::string> shown;
        for (const auto &[label, sql] : what) {
            const TData rows = Rows(sql);
            std::string text;
            for (const auto &row : rows) {
                for (size_t c = 0; c < row.size(); ++c)
                    // When an object was made is no part of what it is.
                    if (rows[0][c] != "Created" && rows[0][c] != "Table")
                        text += row[c] + "|";
                text += "\n";
            }
            shown[label] = text;
        }
        return shown;
    };
    const auto before = snapshot(db);
    const auto beforeMb3 = snapshot(mb3);
    ASSERT_GT(before.size(), 25u);

    std::vector<int> percents;
    TVNTObjectLists lists;
    for (const std::string &d : {db, mb3}) {
        const int rc = conn->BackupDB(d, Folder(), lists, 3,
                                      [&](bool &, std::intptr_t, int p) { percents.push_back(p); }, 0,
                                      TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F);
        std::string err;
        conn->GetErrorText(err);
        ASSERT_EQ(rc, 0) << err;
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    for (const std::string &f : {Ddl(), Data()}) {
        ASSERT_TRUE(exists(f)) << f;
        EXPECT_EQ(modeOf(f), 0600) << f;
    }
    // No table file is left behind, and the triggers follow the rows.
    EXPECT_EQ(QDir(QString::fromStdString(Folder() + "DB_" + server->host + "_" + db)).entryList(QDir::Files).size(),
              2);
    const std::string data = readAll(Data());
    EXPECT_LT(data.rfind("INSERT INTO"), data.find("TRIGGER"));
    EXPECT_EQ(readAll(Ddl()).find("trg_parent"), std::string::npos);

    // Both databases go; the scripts make them again.
    Exec("DROP DATABASE `" + db + "`");
    Exec("DROP DATABASE `" + mb3 + "`");
    for (const std::string &d : {db, mb3}) {
        TVNTObjectLists all;
        std::vector<int> restorePercents;
        const std::string ddl = Folder() + "DB_" + server->host + "_" + d + "/" + d + ".sql";
        std::string err;
        ASSERT_EQ(conn->RestoreDB(ddl, d, all, "", 0, "", 4,
                                  [&](bool &, std::intptr_t, int p) { restorePercents.push_back(p); }, 0, 2, 0x11F),
                  0)
            << [&] {
                   conn->GetCmdInfo(err);
                   return err;
               }();
        ASSERT_FALSE(restorePercents.empty());
        EXPECT_EQ(restorePercents.back(), 100);
    }
    ASSERT_EQ(conn->SelectDB(db), 0);
    for (const auto &[d, shown] : {std::pair{db, before}, std::pair{mb3, beforeMb3}}) {
        const auto after = snapshot(d);
        for (const auto &[name, text] : shown) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name), text) << name;
        }
    }
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, BackupIsOneMomentOfEveryTable)
{
    // For as long as the backups run a writer commits one row to each of two
    // tables per transaction, and one row to a table without transactions whose
    // trigger adds one to another such table in the same statement.
    for (const char *sql : {"CREATE TABLE pair_a (n int) ENGINE=InnoDB", "CREATE TABLE pair_b (n int) ENGINE=InnoDB",
                            "CREATE TABLE pair_c (n int) ENGINE=Aria", "CREATE TABLE pair_d (n int) ENGINE=Aria",
                            "CREATE TRIGGER pair_c_d AFTER INSERT ON pair_c FOR EACH ROW INSERT INTO pair_d VALUES (0)",
                            "INSERT INTO pair_a SELECT seq FROM seq_1_to_20000",
                            "INSERT INTO pair_b SELECT seq FROM seq_1_to_20000"})
        Exec(sql);
    Ref<IVNTConnection> writer;
    conn->CloneConnection(writer);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->SelectDB(db), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread t([&] {
        while (!stop) {
            if (writer->ExecDirect("START TRANSACTION") || writer->ExecDirect("INSERT INTO pair_a VALUES (0)") ||
                writer->ExecDirect("INSERT INTO pair_b VALUES (0)") || writer->ExecDirect("COMMIT") ||
                writer->ExecDirect("INSERT INTO pair_c VALUES (0)"))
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
    TVNTObjectLists lists;
    for (const char *table : {"pair_a", "pair_b", "pair_c", "pair_d"})
        lists.Tables.Add(table);
    std::vector<std::pair<std::string, std::string>> counts;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 4, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
        // What the backup holds, as the server counts it after a restore into another database.
        std::string data = readAll(Data());
        const std::string other = OtherDatabase();
        for (size_t p = data.find("`" + db + "`"); p != std::string::npos; p = data.find("`" + db + "`", p))
            data.replace(p, db.size() + 2, "`" + other + "`");
        ASSERT_EQ(conn->SelectDB(other), 0);
        for (const char *table : {"pair_a", "pair_b", "pair_c", "pair_d"})
            Exec(std::string("CREATE TABLE ") + table + " LIKE `" + db + "`." + table);
        ASSERT_NO_FATAL_FAILURE(RunScript(data));
        counts.push_back({Value("SELECT CONCAT(COUNT(*), ' ', (SELECT COUNT(*) FROM pair_b)) FROM pair_a"),
                          Value("SELECT CONCAT(COUNT(*), ' ', (SELECT COUNT(*) FROM pair_d)) FROM pair_c")});
        Exec("DROP DATABASE `" + other + "`");
        ASSERT_EQ(conn->SelectDB(db), 0);
    }
    EXPECT_GT(commits.load(), 0);
    for (const auto &[ab, cd] : counts) {
        EXPECT_EQ(ab.substr(0, ab.find(' ')), ab.substr(ab.find(' ') + 1)) << ab;
        EXPECT_EQ(cd.substr(0, cd.find(' ')), cd.substr(cd.find(' ') + 1)) << cd;
    }
}

// A large table first, read while the smaller ones behind it are done long
// before it: the data script holds every table once, whole and in its place,
// as the server counts it after running the script.
TEST_F(MySqlBackupTest, TablesDoneBeforeALargeOneBeforeThemKeepTheirPlace)
{
    const std::vector<std::pair<std::string, int>> tables = {
        {"a_large", 100000}, {"b_small", 10}, {"c_empty", 0}, {"d_middle", 40000}, {"e_small", 3}};
    for (const auto &[name, rows] : tables) {
        Exec("CREATE TABLE " + name + " (id int PRIMARY KEY, t varchar(200))");
        if (rows > 0)
            Exec("INSERT INTO " + name + " SELECT seq, CONCAT(seq, REPEAT('q', seq % 150)) FROM seq_1_to_" +
                 std::to_string(rows));
    }
    std::map<std::string, std::string> expected;
    for (const auto &[name, rows] : tables)
        expected[name] = Rows("CHECKSUM TABLE " + name)[1][1];
    TVNTObjectLists lists;
    for (const auto &[name, rows] : tables)
        lists.Tables.Add(name);
    // The tables wait for their place in memory, in their files when there is
    // none, or first in one and then in the other.
    const std::pair<int, size_t> runs[] = {{1, 64 << 20}, {2, 64 << 20}, {5, 64 << 20}, {5, 0}, {2, 300000}};
    for (const auto &[workers, memory] : runs) {
        SCOPED_TRACE(std::to_string(workers) + " workers, memory " + std::to_string(memory));
        My().SetBackupMemory(memory);
        ASSERT_EQ(conn->BackupDB(db, Folder(), lists, workers, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
        const QStringList left =
            QFileInfo(QString::fromStdString(Data())).dir().entryList({"TAB_*", "*.tmp-*"}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        std::string data = readAll(Data());
        const std::string other = OtherDatabase();
        for (size_t p = data.find("`" + db + "`"); p != std::string::npos; p = data.find("`" + db + "`", p))
            data.replace(p, db.size() + 2, "`" + other + "`");
        ASSERT_EQ(conn->SelectDB(other), 0);
        for (const auto &[name, rows] : tables)
            Exec("CREATE TABLE " + name + " LIKE `" + db + "`." + name);
        ASSERT_NO_FATAL_FAILURE(RunScript(data));
        for (const auto &[name, rows] : tables) {
            EXPECT_EQ(Rows("CHECKSUM TABLE " + name)[1][1], expected[name]) << name;
            EXPECT_EQ(Value("SELECT COUNT(*) FROM " + name), std::to_string(rows)) << name;
        }
        Exec("DROP DATABASE `" + other + "`");
        ASSERT_EQ(conn->SelectDB(db), 0);
    }
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, BackupFilesListTheirObjectsAndRestoreOnlyChosenOnes)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 0);
    TVNTObjectLists found;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(Ddl(), database, delimiter, found, nullptr, 0), 0);
    EXPECT_EQ(database, db);
    EXPECT_EQ(Lines(found.Tables), (std::vector<std::string>{"all types", "odd `name'", "parent", "plain"}));
    EXPECT_EQ(found.Views.Count(), 4);
    EXPECT_EQ(Lines(found.Functions), std::vector<std::string>{"f_add"});
    EXPECT_EQ(Lines(found.Procedures), std::vector<std::string>{"p odd'"});
    EXPECT_EQ(Lines(found.Triggers), std::vector<std::string>{"trg_parent"});
    EXPECT_EQ(Lines(found.Events), std::vector<std::string>{"ev_nightly"});

    // Only the table "parent" with its rows; no views, routines or events.
    DropAndRecreate();
    TVNTObjectLists chosen;
    chosen.Tables.Add("parent");
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, chosen, "", 0, "", 2, nullptr, 0, 0, 1), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(table_name ORDER BY table_name) FROM information_schema.tables WHERE "
                    "table_schema=DATABASE()"),
              "parent");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM parent"), "3");

    // A missing or unsplittable script is refused.
    EXPECT_EQ(conn->RestoreDB(Folder() + "missing.sql", db, chosen, "", 0, "", 2, nullptr, 0, 0, 1), -37);
    QFile bad(QString::fromStdString(Folder() + "bad.sql"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("CREATE TABLE t (a int);\nSELECT 'unfinished");
    bad.close();
    EXPECT_EQ(conn->ProcessBackupFile(Folder() + "bad.sql", database, delimiter, found, nullptr, 0), -37);
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, RestoreEndsWithTheServersErrorOfAFailingTableBlock)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 0);
    // A damaged row in one table's block: its worker fails and the restore ends with the server's word.
    std::string data = readAll(Data());
    const std::string row = "`plain` (`n`,`t`) VALUES (1,";
    const size_t at = data.find(row);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, row.size(), "`plain` (`n`,`t`) VALUES (1,2,3,");
    writeFile(Data(), Resealed(data));
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        DropAndRecreate();
        TVNTObjectLists all;
        EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", workers, nullptr, 0, 0, 0x11F), 1136);
        // The error names the server's text and the table whose block failed.
        std::string error;
        conn->GetErrorText(error);
        EXPECT_NE(error.find("Column count"), std::string::npos) << error;
        EXPECT_NE(error.find("`plain`"), std::string::npos) << error;
    }
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, RestoreGivesTheTableThatTheBlocksStatementsGiveOneByOne)
{
    // Rows of several statements may reach the server together; what the table
    // holds afterwards must not show it. Strings that look like row ends, values
    // the server computes, statements with a tail or another head, IGNORE.
    const std::vector<std::string> statements = {
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (1,1,'a'),(2,-2.5e1,'it\\'s ),( ; \\\\ ''q'''),(3,NULL,0x41424344)",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (13,13,'m'),(14,14,'\\''),(15,-1.5E-3,'o')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (4,LENGTH('four'),'f')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (16,16,'p')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (5,5,'e') ON DUPLICATE KEY UPDATE n=n+1",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (5,50,'again') ON DUPLICATE KEY UPDATE n=n+VALUES(n)",
        "INSERT IGNORE INTO {t} (`id`,`n`,`s`) VALUES (1,99,'ignored'),(6,6,'g')",
        "INSERT INTO {t} (`id`,`s`) VALUES (7,'no n')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (8,8,'h')",
        "INSERT INTO {t} VALUES (9,9,'i')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (10,10,'j'),(11,0x10,'k')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (12,(SELECT 12),'l')",
        // Quoted text longer than the runs the scan takes at once.
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (17,17,'0123456789abcdef\\'),(18,18,\\'0123456789'),(18,1,'r')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (20,20,'abcdefghijklmnopq\\\\'),(21,21,'\\\\\\'xyz0123456789abcdef')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (19,19,'0123456789abcdefghij\\\\') ON DUPLICATE KEY UPDATE n=n+1",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (19,19,'0123456789abcdefghij\\\\') ON DUPLICATE KEY UPDATE n=n+1",
        // Rows of ASCII text, then a value the session's character set decides,
        // then rows with other characters.
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (22,22,'plain')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (23,CHAR_LENGTH(CAST(0xC3A4 AS CHAR)),'cast')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (24,24,'\xC3\xA4\xE2\x82\xAC')",
        "INSERT INTO {t} (`id`,`n`,`s`) VALUES (25,25,'plain again')",
    };
    BackupWithBlockOfJ(statements);
    Exec("CREATE TABLE j_one_by_one LIKE j");
    Exec("SET SESSION sql_mode='NO_AUTO_VALUE_ON_ZERO'");
    for (const auto &st : statements)
        Exec(ForTable(st, "`j_one_by_one`"));
    ASSERT_EQ(Value("SELECT n FROM j_one_by_one WHERE id=5"), "55");
    // The restore drops the database, the twin with it.
    const std::string expected = Rows("CHECKSUM TABLE j_one_by_one")[1][1];
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        TVNTObjectLists all;
        ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", workers, nullptr, 0, 2, 1), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(Rows("CHECKSUM TABLE j")[1][1], expected);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM j"), "25");
        EXPECT_EQ(Value("SELECT n FROM j WHERE id=23"), "1");
        EXPECT_EQ(Value("SELECT s FROM j WHERE id=24"), "\xC3\xA4\xE2\x82\xAC");
    }
}

TEST_F(MySqlBackupTest, StatementsAcrossTheReadersPiecesAndLongerThanThemLoadWhole)
{
    // The data script is read in pieces of 1 MiB: one statement of about 2.6 MB,
    // then statements of about 30 KB that run from one piece into the next.
    auto rows = [](int from, int count) {
        std::string r = "INSERT INTO {t} (`id`,`n`,`s`) VALUES ";
        for (int id = from; id < from + count; ++id)
            r += (id == from ? "(" : ",(") + std::to_string(id) + "," + std::to_string(id % 977) + ",'row " +
                 std::to_string(id) + " of a long block\\;')";
        return r;
    };
    std::vector<std::string> statements = {rows(1, 60000)};
    for (int k = 0; k < 100; ++k)
        statements.push_back(rows(60001 + k * 500, 500));
    BackupWithBlockOfJ(statements);
    ASSERT_GT(QFileInfo(QString::fromStdString(Data())).size(), 4 << 20);
    Exec("CREATE TABLE j_whole LIKE j");
    for (const auto &st : statements)
        Exec(ForTable(st, "`j_whole`"));
    const std::string expected = Rows("CHECKSUM TABLE j_whole")[1][1];
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 2, 1), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM j"), "110000");
    EXPECT_EQ(Rows("CHECKSUM TABLE j")[1][1], expected);
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, AFailingRowOfABlockIsToldAsTheRowOfItsOwnStatement)
{
    const std::string first = "INSERT INTO {t} (`id`,`n`,`s`) VALUES (1,1,'a'),(2,2,'b')";
    const std::string second = "INSERT INTO {t} (`id`,`n`,`s`) VALUES (3,3,'c'),(4,4,'d')";
    const std::string failing = "INSERT INTO {t} (`id`,`n`,`s`) VALUES (5,5,'e'),(6,6,'f','one too many'),(7,7,'g')";
    // The failing rows as the block's last, and followed by rows of another head
    // that the worker gathers while the failing ones are still on the server.
    const std::vector<std::vector<std::string>> blocks = {
        {first, second, failing},
        {first, second, failing, "INSERT INTO {t} (`id`,`s`) VALUES (8,'h'),(9,'i'),(10,'j')",
         "INSERT INTO {t} (`id`,`s`) VALUES (11,'k')"},
    };
    for (const auto &block : blocks) {
        SCOPED_TRACE(block.size());
        Exec("DROP TABLE IF EXISTS j");
        BackupWithBlockOfJ(block);
        TVNTObjectLists all;
        EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 2, 1), 1136);
        std::string error;
        conn->GetErrorText(error);
        EXPECT_NE(error.find("`j`"), std::string::npos) << error;
        // The server's word ends with the row; that nothing changed is told after it.
        const std::string tail = " at row 2", said = error.substr(0, error.find(" Die Wiederherstellung hat"));
        EXPECT_TRUE(said.size() >= tail.size() && said.compare(said.size() - tail.size(), tail.size(), tail) == 0)
            << error;
        ASSERT_EQ(conn->SelectDB(db), 0);
    }
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, RestoreOfADataScriptCutInsideABlockChangesNothing)
{
    const std::vector<std::string> tables = {"all types", "odd `name'", "parent", "plain"};
    std::map<std::string, std::string> counts;
    for (const auto &t : tables)
        counts[t] = Value("SELECT COUNT(*) FROM " + TVNTMySqlEngine::QuoteIdent(t));
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
    // The script ends inside the last table block, before its rows.
    const std::string data = readAll(Data());
    const std::string insert = "INSERT INTO `" + db + "`.";
    const size_t cut = data.rfind(insert);
    ASSERT_NE(cut, std::string::npos);
    // A script damaged inside, its end line still there (and sealed again): the
    // restore reads it whole first and changes nothing.
    writeFile(Data(), Resealed(data.substr(0, cut) + "\n" + lastLine(data) + "\n"));
    Exec("DELETE FROM plain");
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        TVNTObjectLists all;
        EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", workers, nullptr, 0, 0, 1), -37);
        std::string error;
        conn->GetErrorText(error);
        EXPECT_NE(error.find("Es wurde nichts zurückgespielt"), std::string::npos) << error;
        ASSERT_EQ(conn->SelectDB(db), 0);
        for (const auto &t : tables)
            EXPECT_EQ(Value("SELECT COUNT(*) FROM " + TVNTMySqlEngine::QuoteIdent(t)), t == "plain" ? "0" : counts[t])
                << t;
    }
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, BackupThatCannotGetTheGlobalReadLockInTimeFailsAndHoldsNothing)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 0);
    const std::string ddl = readAll(Ddl()), data = readAll(Data());
    // Another session's table lock keeps the global read lock away; the session's
    // own lock_wait_timeout bounds the wait.
    Ref<IVNTConnection> holder;
    conn->CloneConnection(holder);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->SelectDB(db), 0);
    ASSERT_EQ(holder->ExecDirect("LOCK TABLES plain WRITE"), 0);
    Exec("SET SESSION lock_wait_timeout=1");
    EXPECT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 1205);
    std::string error;
    conn->GetErrorText(error);
    EXPECT_NE(error.find("FLUSH TABLES WITH READ LOCK"), std::string::npos) << error;
    EXPECT_NE(error.find("es wurde keine Sicherung angelegt"), std::string::npos) << error;
    EXPECT_EQ(readAll(Ddl()), ddl);
    EXPECT_EQ(readAll(Data()), data);
    EXPECT_EQ(Value("SELECT @@session.lock_wait_timeout"), "1");
    // Nothing is held: the other session writes, and the next backup goes through.
    ASSERT_EQ(holder->ExecDirect("UNLOCK TABLES"), 0);
    ASSERT_EQ(holder->ExecDirect("SET SESSION lock_wait_timeout=5"), 0);
    EXPECT_EQ(holder->ExecDirect("INSERT INTO plain VALUES (3, 'c')"), 0);
    holder->Disconnect();
    EXPECT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 0);
    EXPECT_NE(readAll(Data()).find("(3,'c')"), std::string::npos);
}

// An account without the right to the global read lock is backed up by one
// worker in one transaction, however many were asked for: the same rows.
TEST_F(MySqlBackupTest, WithoutTheGlobalLockOneWorkerReadsEveryTable)
{
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(200))");
    Exec("INSERT INTO big SELECT seq, REPEAT('n', seq % 150) FROM seq_1_to_20000");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 5, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
    const std::string data = readAll(Data());
    const std::string account = "vnt_nolock_" + std::to_string(getpid());
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const std::string who = "'" + account + "'@'" + host + "'";
        Exec("CREATE USER " + who + " IDENTIFIED BY 'pw_nolock'");
        Exec("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON *.* TO " + who);
    }
    Ref<IVNTConnection> limited = ConnectAs("no lock right", account, "pw_nolock");
    ASSERT_TRUE(limited);
    const int rc = limited->BackupDB(db, Folder(), lists, 5, nullptr, 0, TBackupOptions::OptWithData, 1);
    std::string info;
    limited->GetCmdInfo(info);
    limited->Disconnect();
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("DROP USER '" + account + "'@'" + host + "'");
    ASSERT_EQ(rc, 0) << info;
    EXPECT_NE(info.find("Keine globale Lesesperre"), std::string::npos) << info;
    // The same rows; only the run in the end line differs.
    const std::string again = readAll(Data());
    EXPECT_TRUE(again.substr(0, again.rfind(lastLine(again))) == data.substr(0, data.rfind(lastLine(data))));
    // No session of the account stays behind: the server drops closed ones a
    // moment after the client went.
    const std::string sessions = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER='" + account + "'";
    for (int i = 0; i < 500 && Value(sessions) != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Value(sessions), "0");
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, CancelledOrFailingBackupLeavesNoScripts)
{
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(200))");
    Exec("INSERT INTO big SELECT seq, REPEAT('y', 150) FROM seq_1_to_300000");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 0);
    const std::string ddl = readAll(Ddl()), data = readAll(Data());
    ASSERT_FALSE(data.empty());
    // Only the scripts of the backup that went through stand in its folder.
    auto previousWhole = [&] {
        return readAll(Ddl()) == ddl && readAll(Data()) == data &&
               QDir(QString::fromStdString(Folder() + "DB_" + server->host + "_" + db)).entryList(QDir::Files).size() ==
                   2;
    };

    // Cancelled at the first poll, and while the workers write: a backup killed
    // at that moment would leave the same.
    bool wholeMeanwhile = true;
    for (bool early : {true, false}) {
        SCOPED_TRACE(early);
        EXPECT_EQ(conn->BackupDB(
                      db, Folder(), lists, 2,
                      [&](bool &cancel, std::intptr_t, int percent) {
                          if (!early && percent == 0)
                              return;
                          wholeMeanwhile = wholeMeanwhile && readAll(Ddl()) == ddl && readAll(Data()) == data;
                          cancel = true;
                      },
                      0, TBackupOptions::OptWithData, 0x11F),
                  -36);
        EXPECT_TRUE(wholeMeanwhile);
        EXPECT_TRUE(previousWhole());
    }

    // A worker whose session dies while it reads its table fails the backup with
    // its own text and its table.
    const std::string self = Value("SELECT CONNECTION_ID()");
    Ref<IVNTConnection> killer;
    conn->CloneConnection(killer);
    ASSERT_TRUE(killer);
    bool killed = false;
    const int rc = conn->BackupDB(
        db, Folder(), lists, 2,
        [&](bool &, std::intptr_t, int) {
            // The first look may come before the worker sent its SELECT: it waits for it.
            for (int i = 0; i < 1000 && !killed; ++i) {
                TData rows;
                TStringList info;
                killer->SelectResult("SELECT id FROM information_schema.processlist WHERE db='" + db + "' AND id<>" +
                                         self + " AND info LIKE 'SELECT /*!40001%' AND info LIKE '%.`big`%'",
                                     rows, info);
                for (size_t r = 1; r < rows.size(); ++r)
                    killed = killer->KillSession(rows[r][0], true) == 0 || killed;
                if (!killed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        0, TBackupOptions::OptWithData, 1);
    killer->Disconnect();
    ASSERT_TRUE(killed);
    EXPECT_NE(rc, 0);
    std::string error;
    conn->GetErrorText(error);
    EXPECT_NE(error.find("`big`: "), std::string::npos) << error;
    EXPECT_GT(error.size(), std::string("Table `big`: ").size()) << error;
    EXPECT_TRUE(previousWhole());
}

TEST_F(MySqlBackupTest, FilesOfAKilledBackupGoAtTheNextBackupOfItsDatabase)
{
    // What a backup killed while it wrote leaves in its folder, beside the file of a
    // backup of the same database that still runs (it holds its file's lock) and
    // files that are no backup's.
    const QString folder = QString::fromStdString(Folder() + "DB_" + server->host + "_" + db + "/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString name = QString::fromStdString(db);
    const QStringList left = {name + ".sql.tmp-a1B2c3", name + "_Data.sql.tmp-Zz9Yy8", "TAB_0.unl.tmp-000aaa",
                              "TAB_12.unl.tmp-Q1w2E3", "TAB_12.unl"};
    const QStringList kept = {name + ".sql.tmp-toolong", "TAB_x.unl", "notes.txt", name + ".sql.tmp-runnin"};
    for (const QString &f : left + kept) {
        QFile file(folder + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left\n");
    }
    const int running = ::open((folder + name + ".sql.tmp-runnin").toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
    TVNTObjectLists lists;
    lists.Tables.Add("parent");
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, 0, 1), 0);
    ::close(running);
    QStringList expected = kept + QStringList{name + ".sql"};
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name).join(" ").toStdString(),
              expected.join(" ").toStdString());

    // The table's own script and an unload file: their left files go when they
    // are written again.
    for (const std::string &file : {Folder() + "t.sql", Folder() + "t.unl"})
        for (const char *suffix : {".tmp-AAAAAA", ".tmp-bbbbbb"}) {
            QFile f(QString::fromStdString(file + suffix));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    ASSERT_EQ(conn->Backup("Tabelle", Folder() + "t.sql", std::string("parent")), 0);
    ASSERT_EQ(conn->UnloadTable("parent", Folder() + "t.unl", "", "", "|", false, true, 0, 0, true, nullptr, 0), 0);
    EXPECT_EQ(QDir(QString::fromStdString(Folder())).entryList(QDir::Files, QDir::Name).join(" ").toStdString(),
              "t.sql t.unl");

    // Work folders killed runs left beside the backup's folder: this account's
    // are taken in, another account's (made where the tests may give one away)
    // stay as they are and are named.
    const QString live = folder.chopped(1);
    struct {
        QString path, file;
        bool foreign;
    } leftFolders[] = {{live + ".tmp-Mine01", "mine.txt", false}, {live + ".tmp-Their1", "theirs.txt", true}};
    const bool canGiveAway = ::geteuid() == 0;
    for (const auto &l : leftFolders) {
        if (l.foreign && !canGiveAway)
            continue;
        ASSERT_TRUE(QDir().mkpath(l.path));
        QFile file(l.path + "/" + l.file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left\n");
        file.close();
        if (l.foreign) {
            ASSERT_EQ(::chown((l.path + "/" + l.file).toLocal8Bit().constData(), 65534, 65534), 0);
            ASSERT_EQ(::chown(l.path.toLocal8Bit().constData(), 65534, 65534), 0);
        }
    }
    std::string said;
    conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { said += text + "\n"; });
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, 0, 1), 0);
    conn->SetOnMsg({});
    for (const auto &l : leftFolders) {
        if (l.foreign && !canGiveAway)
            continue;
        SCOPED_TRACE(l.path.toStdString());
        EXPECT_EQ(QFileInfo::exists(l.path + "/" + l.file), l.foreign);
        EXPECT_EQ(QFileInfo::exists(folder + l.file), !l.foreign);
        EXPECT_EQ(said.find(l.path.toStdString()) != std::string::npos, l.foreign) << said;
        if (l.foreign)
            QDir(l.path).removeRecursively();
    }
}

// Alone on the server: its restore recreates every account with rights on its database.
TEST_F(MySqlBackupTest, AccountsAreRecreatedLockedUnlessTheirHashesAreAsked)
{
    const std::string user = "vnt_bk_" + std::to_string(getpid());
    Exec("DROP USER IF EXISTS '" + user + "'@'%'");
    Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'Secret#1'");
    Exec("GRANT SELECT, INSERT ON `" + db + "`.* TO '" + user + "'@'%' WITH GRANT OPTION");
    Exec("GRANT UPDATE ON `" + db + "`.parent TO '" + user + "'@'%'");
    Exec("GRANT SELECT (a), INSERT (a) ON `" + db + "`.parent TO '" + user + "'@'%'");
    const std::string hash = Value("SELECT Password FROM mysql.user WHERE User='" + user + "'");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, 0, 1), 0);
    std::string ddl = readAll(Ddl());
    EXPECT_NE(ddl.find("CREATE USER IF NOT EXISTS '" + user + "'@'%' ACCOUNT LOCK;"), std::string::npos);
    EXPECT_EQ(ddl.find(hash), std::string::npos);
    EXPECT_NE(ddl.find("GRANT SELECT, INSERT ON `" + db + "`.* TO '" + user + "'@'%' WITH GRANT OPTION;"),
              std::string::npos);
    // Column grants name their column for every privilege.
    EXPECT_NE(ddl.find("(`a`)"), std::string::npos);
    EXPECT_EQ(ddl.find("GRANT Select,Insert(`a`)"), std::string::npos);

    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, TBackupOptions::OptPasswordHashes, 1), 0);
    ddl = readAll(Ddl());
    EXPECT_NE(ddl.find("IDENTIFIED BY PASSWORD '" + hash + "'"), std::string::npos);

    // The server has the accounts already: the restore goes through and the grants come back.
    DropAndRecreate();
    Exec("REVOKE ALL PRIVILEGES, GRANT OPTION FROM '" + user + "'@'%'");
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 1, nullptr, 0, 0, 1), 0);
    const TData grants = Rows("SHOW GRANTS FOR '" + user + "'@'%'");
    std::string shown;
    for (size_t r = 1; r < grants.size(); ++r)
        shown += grants[r][0] + "\n";
    EXPECT_NE(shown.find("GRANT SELECT, INSERT ON `" + db + "`.*"), std::string::npos) << shown;
    EXPECT_NE(shown.find("SELECT (`a`), INSERT (`a`), UPDATE ON `" + db + "`.`parent`"), std::string::npos) << shown;
    EXPECT_EQ(Value("SELECT Password FROM mysql.user WHERE User='" + user + "'"), hash);
    Exec("DROP USER '" + user + "'@'%'");
}

// On a busy server an account may be dropped between the backup's listing of
// the accounts and its reading of one's options (SHOW CREATE USER): the backup
// goes through without it and names it in its report; the other accounts' lines
// give them back as the server shows them (SHOW GRANTS).
TEST_F(MySqlBackupTest, AnAccountDroppedWhileTheAccountsAreReadIsLeftOutAndNamed)
{
    const std::string pid = std::to_string(getpid());
    const std::string gone = "'vnt_gone_" + pid + "'@'%'", kept = "'vnt_kept_" + pid + "'@'%'";
    for (const std::string &who : {gone, kept}) {
        Exec("DROP USER IF EXISTS " + who);
        // Options of its own: the backup reads them account by account.
        Exec("CREATE USER " + who + " IDENTIFIED BY 'Dropped#1' WITH MAX_QUERIES_PER_HOUR 7");
        Exec("GRANT SELECT ON `" + db + "`.* TO " + who);
    }
    Exec("GRANT UPDATE ON `" + db + "`.parent TO " + kept);
    auto grantsOf = [&](const std::string &who) {
        std::string shown;
        const TData rows = Rows("SHOW GRANTS FOR " + who);
        for (size_t r = 1; r < rows.size(); ++r)
            shown += rows[r][0] + "\n";
        return shown;
    };
    const std::string keptGrants = grantsOf(kept);
    Ref<IVNTConnection> other;
    conn->CloneConnection(other);
    ASSERT_TRUE(other);
    int drops = 0;
    mybackup::SetBackupStepHook([&](const std::string &step) {
        if (step == "accounts listed" && drops++ == 0) {
            EXPECT_EQ(other->ExecDirect("DROP USER " + gone), 0);
        }
    });
    TVNTObjectLists lists;
    const int rc = conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, TBackupOptions::OptPasswordHashes, 1);
    mybackup::SetBackupStepHook({});
    other->Disconnect();
    std::string info;
    conn->GetCmdInfo(info);
    ASSERT_EQ(drops, 1);
    ASSERT_EQ(rc, 0) << info;
    EXPECT_NE(info.find(gone + " wurde während der Sicherung"), std::string::npos) << info;
    const std::string ddl = readAll(Ddl());
    EXPECT_EQ(ddl.find("vnt_gone_" + pid), std::string::npos);

    // The kept account made anew from its lines alone: the server shows the same.
    Exec("DROP USER " + kept);
    size_t lines = 0;
    for (size_t b = 0, e; b < ddl.size(); b = e + 1) {
        e = std::min(ddl.find('\n', b), ddl.size());
        std::string line = ddl.substr(b, e - b);
        if (line.find(kept) == std::string::npos)
            continue;
        ++lines;
        if (!line.empty() && line.back() == ';')
            line.pop_back();
        Exec(line);
    }
    EXPECT_EQ(lines, 4u) << ddl; // CREATE, ALTER (its limit), the database's and the table's grant
    EXPECT_EQ(grantsOf(kept), keptGrants);
    Exec("DROP USER " + kept);
}

// Only an account that is gone is left out: options that cannot be read of one
// that is there (an account that may read the list of accounts but not their
// definitions) still fail the backup, which leaves the scripts it had.
TEST_F(MySqlBackupTest, AnAccountsOptionsThatCannotBeReadFailTheBackup)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, 0, 1), 0);
    const std::string ddl = readAll(Ddl());
    const std::string pid = std::to_string(getpid());
    const std::string reader = "vnt_listonly_" + pid, held = "'vnt_held_" + pid + "'@'%'";
    Exec("DROP USER IF EXISTS " + held);
    Exec("CREATE USER " + held + " WITH MAX_QUERIES_PER_HOUR 7");
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const std::string who = "'" + reader + "'@'" + host + "'";
        Exec("DROP USER IF EXISTS " + who);
        Exec("CREATE USER " + who + " IDENTIFIED BY 'pw_listonly'");
        Exec("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES ON `" + db + "`.* TO " + who);
        Exec("GRANT SELECT ON mysql.user TO " + who);
    }
    Ref<IVNTConnection> limited = ConnectAs("list only", reader, "pw_listonly");
    ASSERT_TRUE(limited);
    const int rc = limited->BackupDB(db, Folder(), lists, 1, nullptr, 0, 0, 1);
    std::string error;
    limited->GetErrorText(error);
    limited->Disconnect();
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("DROP USER '" + reader + "'@'" + host + "'");
    Exec("DROP USER " + held);
    EXPECT_EQ(rc, 1044) << error; // no right to the definitions in the database mysql
    EXPECT_NE(error.find("'mysql'"), std::string::npos) << error;
    EXPECT_EQ(readAll(Ddl()), ddl);
}

TEST_F(MySqlBackupTest, AriaTablesComeBackWithTheirOwnOptions)
{
    // The server shows PAGE_CHECKSUM=1 also for a table that took it from the
    // server's default; only a table made with it holds it as its own.
    const std::vector<std::string> tables = {"a_default", "a_on", "a_off", "a_plain", "a_comment"};
    Exec("CREATE TABLE a_default (id int) ENGINE=Aria");
    Exec("CREATE TABLE a_on (id int) ENGINE=Aria PAGE_CHECKSUM=1");
    Exec("CREATE TABLE a_off (id int) ENGINE=Aria PAGE_CHECKSUM=0");
    Exec("CREATE TABLE a_plain (id int) ENGINE=Aria TRANSACTIONAL=0 ROW_FORMAT=DYNAMIC");
    Exec("CREATE TABLE a_comment (id int, `PAGE_CHECKSUM=1` int COMMENT ' PAGE_CHECKSUM=1') ENGINE=Aria "
         "COMMENT=' PAGE_CHECKSUM=1'");
    auto shown = [&] {
        std::map<std::string, std::string> r;
        for (const std::string &t : tables)
            r[t] = Value("SELECT CREATE_OPTIONS FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + db +
                         "' AND TABLE_NAME='" + t + "'") +
                   "|" + Rows("SHOW CREATE TABLE " + t)[1][1];
        return r;
    };
    const auto before = shown();
    ASSERT_EQ(before.at("a_default").find("page_checksum"), std::string::npos) << before.at("a_default");

    TVNTObjectLists lists;
    for (const std::string &t : tables)
        lists.Tables.Add(t);
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, 0, 1), 0);
    for (const std::string &t : tables)
        ASSERT_EQ(conn->Backup("Tabelle", Folder() + t + ".sql", t), 0);
    DropAndRecreate();
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 1, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(shown(), before);
    // The tables' own scripts.
    for (const std::string &t : tables) {
        Exec("DROP TABLE " + t);
        ASSERT_NO_FATAL_FAILURE(RunScript(readAll(Folder() + t + ".sql")));
    }
    EXPECT_EQ(shown(), before);
}

TEST_F(MySqlBackupTest, SingleObjectScriptsRecreateTheirObject)
{
    const auto before = Snapshot();
    struct Case {
        const char *kind;
        const char *name;
        const char *drop;
    };
    const Case cases[] = {
        {"Tabelle", "all types", "DROP TABLE `all types`"},
        {"Tabelle", "odd `name'", "DROP TABLE `odd ``name'`"},
        {"View", "v_comment", "DROP VIEW v_comment"},
        {"Func_Proc", "f_add", "DROP FUNCTION f_add"},
        {"Proc_Proc", "p odd'", "DROP PROCEDURE `p odd'`"},
        {"Trigger", "trg_parent", "DROP TRIGGER trg_parent"},
        {"DBEvent", "ev_nightly", "DROP EVENT ev_nightly"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind + std::string(" ") + c.name);
        const std::string file = Folder() + c.kind + "_" + std::to_string(&c - cases) + ".sql";
        ASSERT_EQ(conn->Backup(c.kind, file, std::string(c.name)), 0);
        EXPECT_EQ(modeOf(file), 0600);
        Exec(c.drop);
        ASSERT_NO_FATAL_FAILURE(RunScript(readAll(file)));
    }
    EXPECT_EQ(Snapshot(), before);

    // Unknown objects: no trigger file; an unknown kind is not supported.
    EXPECT_EQ(conn->Backup("Trigger", Folder() + "none.sql", std::string("no_such")), 0);
    EXPECT_FALSE(exists(Folder() + "none.sql"));
    EXPECT_EQ(conn->Backup("Sequence", Folder() + "seq.sql", std::string("x")), 4);
    EXPECT_EQ(conn->Backup("Tabelle", Folder() + "id.sql", 7), 4);
}

TEST_F(MySqlBackupTest, SingleObjectScriptsRunInAnotherDatabaseLeaveTheOriginal)
{
    const auto before = Snapshot();
    const std::string other = OtherDatabase();
    struct Case {
        const char *kind;
        const char *name;
        const char *check; // in the other database afterwards
    };
    const Case cases[] = {
        {"Tabelle", "all types", "SELECT COUNT(*) FROM `all types`"},
        {"Tabelle", "plain", "SELECT COUNT(*) FROM plain"},
        {"DBEvent", "ev_nightly", "SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA=DATABASE()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(conn->SelectDB(db), 0);
        const std::string file = Folder() + c.kind + "_other_" + std::to_string(&c - cases) + ".sql";
        ASSERT_EQ(conn->Backup(c.kind, file, std::string(c.name)), 0);
        ASSERT_EQ(conn->SelectDB(other), 0);
        ASSERT_NO_FATAL_FAILURE(RunScript(readAll(file)));
        EXPECT_NE(Value(c.check), "0");
    }
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Rows("CHECKSUM TABLE `" + other + "`.`all types`")[1][1], before.at("checksum all types"));
}

// An event's own script makes it again under the SQL mode it was made in, which
// decides how its body reads: "||" joins texts or is OR, a double-quoted word is a
// name or a text, a backslash escapes or stands for itself.
TEST_F(MySqlBackupTest, AnEventsOwnScriptMakesItUnderItsOwnSqlMode)
{
    const struct {
        const char *mode;
        const char *create;
    } cases[] = {
        {"PIPES_AS_CONCAT", "CREATE EVENT ev_pipes ON SCHEDULE EVERY 1 DAY DISABLE DO "
                            "UPDATE plain SET t = t || '!'"},
        {"ANSI_QUOTES", "CREATE EVENT \"ev ansi\" ON SCHEDULE EVERY 1 DAY DISABLE DO "
                        "UPDATE \"plain\" SET \"t\" = 'x'"},
        {"NO_BACKSLASH_ESCAPES", "CREATE EVENT ev_nbe ON SCHEDULE EVERY 1 DAY DISABLE COMMENT 'C:\\dir' DO "
                                 "UPDATE plain SET t = 'D:\\'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        Exec(std::string("SET SESSION sql_mode='") + c.mode + "'");
        Exec(c.create);
        Exec("SET SESSION sql_mode=DEFAULT");
        const std::string name =
            Value("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=DATABASE() AND "
                  "FIND_IN_SET('" + std::string(c.mode) + "', SQL_MODE)");
        ASSERT_FALSE(name.empty());
        const std::string show = "SHOW CREATE EVENT " + TVNTMySqlEngine::QuoteIdent(name);
        const TData before = Rows(show);
        const std::string file = Folder() + "event_" + c.mode + ".sql";
        ASSERT_EQ(conn->Backup("DBEvent", file, name), 0);
        Exec("DROP EVENT " + TVNTMySqlEngine::QuoteIdent(name));
        ASSERT_NO_FATAL_FAILURE(RunScript(readAll(file)));
        // Name, sql_mode, time zone, text and character sets as the server shows them.
        EXPECT_EQ(Rows(show), before);
    }
}

// Every byte the script escapes, at every place of a value of up to 48 bytes
// (before, inside and behind runs of sixteen plain ones), comes back as it was.
TEST_F(MySqlBackupTest, EscapedBytesAtEveryPlaceOfAValueComeBack)
{
    Exec("CREATE TABLE esc (id int PRIMARY KEY, s text CHARACTER SET utf8mb4, v varbinary(100))");
    Exec("INSERT INTO esc SELECT p.seq * 8 + c.seq, CONCAT(REPEAT('a', p.seq), ELT(c.seq + 1, CHAR(0), '\\n', "
         "'\\r', '\\\\', '''', '\"', CHAR(26), _utf8mb4 x'C3A4'), REPEAT('b', 40 - p.seq), ELT(c.seq + 1, CHAR(26), "
         "'\\\\', '''', '\\n', CHAR(0), '\\r', '\"', _utf8mb4 x'C3BC')), NULL FROM seq_0_to_40 p JOIN seq_0_to_7 c");
    Exec("UPDATE esc SET v = CAST(s AS BINARY)");
    ASSERT_EQ(Value("SELECT COUNT(*) FROM esc WHERE LOCATE(CHAR(26), s) OR LOCATE(CHAR(0), s)"), "123");
    const std::string before = Rows("CHECKSUM TABLE esc")[1][1];
    const std::string file = Folder() + "esc.sql";
    ASSERT_EQ(conn->Backup("Tabelle", file, std::string("esc")), 0);
    Exec("DROP TABLE esc");
    ASSERT_NO_FATAL_FAILURE(RunScript(readAll(file)));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM esc"), "328");
    EXPECT_EQ(Rows("CHECKSUM TABLE esc")[1][1], before);
}

TEST_F(MySqlBackupTest, LargeTablesAreWrittenInStatementsTheServerAccepts)
{
    // Rows of 3 KiB: a table of 200 rows needs several statements.
    Exec("CREATE TABLE wide (id int PRIMARY KEY, t text)");
    Exec("INSERT INTO wide SELECT seq, REPEAT('x', 3000) FROM seq_1_to_200");
    const std::string file = Folder() + "wide.sql";
    ASSERT_EQ(conn->Backup("Tabelle", file, std::string("wide")), 0);
    const std::string text = readAll(file);
    size_t longest = 0, count = 0;
    for (size_t p = text.find("INSERT INTO"); p != std::string::npos; p = text.find("INSERT INTO", p + 1)) {
        longest = std::max(longest, text.find(";\r\n", p) - p);
        ++count;
    }
    EXPECT_GT(count, 5u);
    EXPECT_LE(longest, mybackup::kMaxStatement);
}

TEST_F(MySqlBackupTest, ValuesLargerThanTheStatementBuffersComeBackWhole)
{
    // Rows around the sizes the statements are made in: one past the first small
    // buffer, one past a whole hand-over buffer, text with bytes to escape, and the
    // small rows after them.
    Exec("CREATE TABLE big_values (id int PRIMARY KEY, b longblob, t longtext)");
    Exec("INSERT INTO big_values VALUES (1, REPEAT(UNHEX('00FF'), 40000), REPEAT('it''s\\\n', 20000)),"
         " (2, REPEAT(UNHEX('0A27'), 2500000), 'x'), (3, NULL, REPEAT('\"', 3000000)), (4, '', '')");
    Exec("INSERT INTO big_values SELECT seq + 4, UNHEX(SHA1(seq)), CONCAT('r', seq) FROM seq_1_to_3000");
    ASSERT_EQ(Value("SELECT CONCAT(LENGTH(b), ' ', LENGTH(t)) FROM big_values WHERE id=2"), "5000000 1");
    ASSERT_EQ(Value("SELECT LENGTH(t) FROM big_values WHERE id=3"), "3000000");
    const std::string checksum = Rows("CHECKSUM TABLE big_values")[1][1];
    TVNTObjectLists lists;
    lists.Tables.Add("big_values");
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
    DropAndRecreate();
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 1, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(Rows("CHECKSUM TABLE big_values")[1][1], checksum);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM big_values"), "3004");
}

// Alone on the server: its restore recreates every account with rights on its database.
TEST_F(MySqlBackupTest, FloatsComeBackBitForBit)
{
    // The largest, the smallest normal and denormal values, and values whose
    // six-digit text reads back as another FLOAT.
    Exec("CREATE TABLE fl (id int PRIMARY KEY, f float, fu float unsigned, f3 float(7,3), d double)");
    Exec("INSERT INTO fl VALUES (1, 3.4028234663852886e38, 0.1, 1234.567, 0.1), (2, 1.17549435e-38, 16777217, -0.001,"
         " 1e300), (3, 1.4e-45, 3.4e38, 9999.999, 5e-324), (4, -2.5e-7, 1e-10, 0, -1.5), (5, 123456789, 0.3, 1.5, 1),"
         " (6, NULL, NULL, NULL, NULL), (7, -3.4028234663852886e38, 1, -9999.999, 2.2250738585072014e-308)");
    const std::string doubles = "SELECT GROUP_CONCAT(CONCAT_WS(',', id, CAST(f AS DOUBLE), CAST(fu AS DOUBLE), "
                                "CAST(f3 AS DOUBLE), d) ORDER BY id SEPARATOR ';') FROM fl";
    const std::string before = Value(doubles), checksum = Rows("CHECKSUM TABLE fl")[1][1];

    // The table's own script, run in another database.
    const std::string other = OtherDatabase();
    ASSERT_EQ(conn->Backup("Tabelle", Folder() + "fl.sql", std::string("fl")), 0);
    ASSERT_EQ(conn->SelectDB(other), 0);
    ASSERT_NO_FATAL_FAILURE(RunScript(readAll(Folder() + "fl.sql")));
    EXPECT_EQ(Value(doubles), before);
    EXPECT_EQ(Rows("CHECKSUM TABLE fl")[1][1], checksum);

    // The database's backup, restored after the database is gone.
    ASSERT_EQ(conn->SelectDB(db), 0);
    TVNTObjectLists lists;
    lists.Tables.Add("fl");
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
    DropAndRecreate();
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 1, nullptr, 0, 0, 1), 0);
    EXPECT_EQ(Value(doubles), before);
    EXPECT_EQ(Rows("CHECKSUM TABLE fl")[1][1], checksum);
}

TEST_F(MySqlBackupTest, UnloadAndLoadGiveBackAwkwardValues)
{
    Exec("CREATE TABLE awk (id int PRIMARY KEY, s varchar(100), b blob, n int)");
    Exec("INSERT INTO awk VALUES (1, 'a|b', x'00017C0D0A5C', 5), (2, 'back\\\\slash\\\\', NULL, NULL),"
         " (3, 'line\r\nbreak\n', '', 0), (4, '', x'7C', -1), (5, NULL, x'5C7C', NULL), (6, '\\\\N', 'x|', 1)");
    Exec("CREATE TABLE awk2 LIKE awk");
    const std::string file = Folder() + "awk.unl";
    for (const char *sep : {"|", ";"}) {
        SCOPED_TRACE(sep);
        ASSERT_EQ(conn->UnloadTable("awk", file, "", "", sep, true, true, 0, 0, true, nullptr, 0), 0);
        ASSERT_EQ(conn->LoadTable("awk2", file, 0, "", sep, 1, true, false, nullptr, 0), 0);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM awk2"), "6");
        EXPECT_EQ(Rows("CHECKSUM TABLE awk2")[1][1], Rows("CHECKSUM TABLE awk")[1][1]);
    }
    // The file: a header line, every value followed by the separator, CR LF.
    ASSERT_EQ(conn->UnloadTable("awk", file, "", "id = 2", "|", false, true, 0, 0, true, nullptr, 0), 0);
    EXPECT_EQ(readAll(file), "2|back\\\\slash\\\\|\\N|\\N|\r\n");
    ASSERT_EQ(conn->UnloadTable("awk", file, "id", "", "|", false, false, 2, 4, true, nullptr, 0), 0);
    EXPECT_EQ(readAll(file), "3|\r\n4|\r\n");

    // A failing query makes no file.
    EXPECT_NE(conn->UnloadTable("no_such_table", file + "2", "", "", "|", false, true, 0, 0, true, nullptr, 0), 0);
    EXPECT_FALSE(exists(file + "2"));
}

// Each unload and load tells how many rows it moved; the range a fresh start
// sets up (not all rows, first 0, last 0) is every row.
TEST_F(MySqlBackupTest, UnloadsAndLoadsSayHowManyRows)
{
    Exec("CREATE TABLE counted (id int PRIMARY KEY, s varchar(10))");
    Exec("INSERT INTO counted VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    Exec("CREATE TABLE counted2 LIKE counted");
    std::vector<std::string> said;
    conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { said.push_back(text); });
    const std::string file = Folder() + "counted.unl";
    ASSERT_EQ(conn->UnloadTable("counted", file, "", "", "|", false, false, 0, 0, true, nullptr, 0), 0);
    ASSERT_EQ(conn->LoadTable("counted2", file, 0, "", "|", 0, false, false, nullptr, 0), 0);
    conn->SetOnMsg({});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM counted2"), "3");
    EXPECT_EQ(said, (std::vector<std::string>{"3 Sätze nach " + file + " entladen", "3 Sätze aus " + file + " geladen"}));
}

TEST_F(MySqlBackupTest, FailedOrCancelledUnloadKeepsTheFileAndSaysSo)
{
    Exec("CREATE TABLE many (id int PRIMARY KEY, t varchar(100))");
    Exec("INSERT INTO many SELECT seq, REPEAT('z', 90) FROM seq_1_to_200000");
    const std::string file = Folder() + "kept.unl";
    const std::string old = "1|old line|\r\n";
    auto writeOld = [&] {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(old.data(), static_cast<qint64>(old.size()));
    };
    for (bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite);
        writeOld();
        // A failing query, in either mode.
        EXPECT_NE(conn->UnloadTable("no_such_table", file, "", "", "|", false, true, 0, 0, overwrite, nullptr, 0), 0);
        EXPECT_EQ(readAll(file), old);
        // Cancelled while the rows come: the break is asked for until the unload ends.
        std::atomic<bool> done{false};
        std::thread breaker([&] {
            while (!done) {
                conn->BreakAction();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int rc = conn->UnloadTable("many", file, "", "", "|", false, true, 0, 0, overwrite, nullptr, 0);
        done = true;
        breaker.join();
        EXPECT_EQ(rc, -36);
        EXPECT_EQ(readAll(file), old);
        // Cancelled through its progress callback, which is asked while the rows come.
        int polls = 0;
        EXPECT_EQ(conn->UnloadTable("many", file, "", "", "|", false, true, 0, 0, overwrite,
                                    [&](bool &cancel, std::intptr_t tag, int percent) {
                                        EXPECT_EQ(tag, 77);
                                        EXPECT_EQ(percent, 0);
                                        cancel = ++polls == 3;
                                    },
                                    77),
                  -36);
        EXPECT_EQ(polls, 3);
        EXPECT_EQ(readAll(file), old);
        // A good one appends to the old lines or replaces them.
        ASSERT_EQ(conn->UnloadTable("many", file, "", "id = 7", "|", false, true, 0, 0, overwrite, nullptr, 0), 0);
        EXPECT_EQ(readAll(file), (overwrite ? "" : old) + "7|" + std::string(90, 'z') + "|\r\n");
    }
    // No temporary file stays behind.
    EXPECT_EQ(QDir(QString::fromStdString(Folder())).entryList(QDir::Files), QStringList{"kept.unl"});
}

TEST_F(MySqlBackupTest, SeparatorsTheEscapingUsesAreRefused)
{
    Exec("CREATE TABLE sep (s varchar(20))");
    Exec("INSERT INTO sep VALUES ('n\\tb0ZN')");
    const std::string file = Folder() + "sep.unl";
    for (const char *sep : {"n", "r", "t", "b", "0", "Z", "N", "\\"}) {
        SCOPED_TRACE(sep);
        EXPECT_EQ(conn->UnloadTable("sep", file, "", "", sep, false, true, 0, 0, true, nullptr, 0), -27);
        std::string error;
        conn->GetErrorText(error);
        EXPECT_NE(error.find(std::string("Trennzeichen „") + sep + "“ kann nicht"), std::string::npos) << error;
        EXPECT_FALSE(exists(file));
        EXPECT_EQ(conn->LoadTable("sep", file, 0, "", sep, 0, false, false, nullptr, 0), -27);
        EXPECT_EQ(conn->UnloadToServer("sep", file, "", sep, true, 0, 0), -27);
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM sep"), "1");
}

TEST_F(MySqlBackupTest, ClientFilesReachTheServerOnlyForTheChosenLoad)
{
    Exec("CREATE TABLE infile_lines (t varchar(200))");
    const std::string secret = Folder() + "secret.txt";
    QFile f(QString::fromStdString(secret));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("secret|\r\n");
    f.close();
    // A statement that asks for a client file outside a load is refused.
    EXPECT_NE(conn->ExecDirect("LOAD DATA LOCAL INFILE '" + secret + "' INTO TABLE infile_lines"), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM infile_lines"), "0");
    ASSERT_EQ(conn->LoadTable("infile_lines", secret, 0, "t", "|", 0, false, false, nullptr, 0), 0);
    EXPECT_EQ(Value("SELECT t FROM infile_lines"), "secret");
    // And afterwards again.
    EXPECT_NE(conn->ExecDirect("LOAD DATA LOCAL INFILE '" + secret + "' INTO TABLE infile_lines"), 0);

    // A name the server substitutes for the chosen file is refused by the handler.
    TMySqlInfileGuard guard;
    guard.Allowed = secret;
    void *state = nullptr;
    EXPECT_NE(TMySqlInfileGuard::Init(&state, "/etc/passwd", &guard), 0);
    EXPECT_EQ(guard.Refused, "/etc/passwd");
    char message[256];
    TMySqlInfileGuard::Error(state, message, sizeof message);
    EXPECT_NE(std::string(message).find("/etc/passwd"), std::string::npos);
    TMySqlInfileGuard::End(state);
    EXPECT_EQ(TMySqlInfileGuard::Init(&state, secret.c_str(), &guard), 0);
    char buf[64];
    EXPECT_EQ(TMySqlInfileGuard::Read(state, buf, sizeof buf), 9);
    TMySqlInfileGuard::End(state);
}

TEST_F(MySqlBackupTest, ServerFilesAreWrittenAndReadByTheServer)
{
    const char *dirEnv = std::getenv("VNT_MARIADB_FILEDIR");
    if (!dirEnv)
        GTEST_SKIP() << "no server file folder";
    const std::string file = std::string(dirEnv) + "/" + db + "_parent.txt";
    ASSERT_EQ(conn->UnloadToServer("parent", file, "a > 1", "|", true, 0, 0), 0);
    Exec("CREATE TABLE parent2 LIKE parent");
    ASSERT_EQ(conn->LoadFromServer("parent2", file, "a,b", "|", false), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(a ORDER BY a) FROM parent2"), "2,3");
    ::unlink(file.c_str());
    EXPECT_EQ(conn->DelServerFile(file), 4);

    // Text and binary columns come back byte for byte whatever the database's
    // character set, as the server itself shows them.
    const std::pair<const char *, const char *> charsets[] = {
        {"latin1", "\xC3\xA4"}, {"utf8mb3", "\xE2\x82\xAC"}, {"utf8mb4", "\xF0\x9F\x98\x80"}, {"cp1251", "\xD0\xB4"}};
    for (const auto &[charset, letter] : charsets) {
        SCOPED_TRACE(charset);
        const std::string other = OtherDatabase();
        Exec("ALTER DATABASE `" + other + "` CHARACTER SET " + charset);
        ASSERT_EQ(conn->SelectDB(other), 0);
        Exec("CREATE TABLE words (id int, w varchar(20) CHARACTER SET utf8mb4, d varchar(20), l varchar(20) "
             "CHARACTER SET latin1, c varchar(20) CHARACTER SET cp1251, vb varbinary(20), bl blob, bn binary(4))");
        Exec("CREATE TABLE words2 LIKE words");
        Exec("INSERT INTO words VALUES (1, 'gr\xC3\xBC\xC3\x9F', CONCAT('x', _utf8mb4'" + std::string(letter) +
             "'), x'E4FC', x'E0FF', x'C3FF00', x'C3FF005C0A0D7C09', x'00FF7C5C'), "
             "(2, '\xE2\x82\xAC uro', NULL, '', x'5C7C', x'7C', '', NULL), "
             "(3, 'a|b\\\\c', 'y', x'FF', NULL, x'FFFEFD', x'5C4E', x'0D0A0000')");
        const std::string words = std::string(dirEnv) + "/" + other + "_words.txt";
        ASSERT_EQ(conn->UnloadToServer("words", words, "", "|", true, 0, 0), 0);
        ASSERT_EQ(conn->LoadFromServer("words2", words, "id,w,d,l,c,vb,bl,bn", "|", false), 0);
        ::unlink(words.c_str());
        const std::string hex = "SELECT GROUP_CONCAT(CONCAT_WS(',', id, HEX(w), HEX(d), HEX(l), HEX(c), HEX(vb), "
                                "HEX(bl), HEX(bn), ISNULL(d), ISNULL(c), ISNULL(bn)) ORDER BY id SEPARATOR ';') FROM ";
        EXPECT_EQ(Value(hex + "words2"), Value(hex + "words"));
        EXPECT_EQ(Rows("CHECKSUM TABLE words2")[1][1], Rows("CHECKSUM TABLE words")[1][1]);
        Exec("DROP DATABASE `" + other + "`");
        ASSERT_EQ(conn->SelectDB(db), 0);
    }
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, RestoreRefusesACutOffOrMixedBackupBeforeItChangesAnything)
{
    Exec("CREATE TABLE extra (id int PRIMARY KEY)");
    Exec("INSERT INTO extra SELECT seq FROM seq_1_to_77");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    const std::string ddl = readAll(Ddl()), data = readAll(Data());
    // Another backup's data script: the pair is recognised as mixed.
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    const std::string otherData = readAll(Data());
    ASSERT_NE(lastLine(otherData), lastLine(data));
    const auto before = Snapshot();
    const std::string extra = Rows("CHECKSUM TABLE extra")[1][1];

    struct Case {
        std::string what, ddl, data, says;
    };
    std::vector<Case> cases;
    // The data script cut right after each block's COMMIT, and right before its end line.
    for (size_t p = data.find("COMMIT;\r\n"); p != std::string::npos; p = data.find("COMMIT;\r\n", p + 1))
        cases.push_back({"data after COMMIT at " + std::to_string(p), ddl, data.substr(0, p + 9), "unvollständig"});
    cases.push_back({"data before its end line", ddl, data.substr(0, data.rfind(lastLine(data))), "unvollständig"});
    // The DDL script cut after each complete statement before its first view.
    const size_t views = ddl.find("VIEW");
    ASSERT_NE(views, std::string::npos);
    for (size_t p = ddl.find(";\n"); p != std::string::npos && p < views; p = ddl.find(";\n", p + 1))
        cases.push_back({"ddl at " + std::to_string(p), ddl.substr(0, p + 2), data, "unvollständig"});
    cases.push_back({"ddl before its end line", ddl.substr(0, ddl.rfind(lastLine(ddl))), data, "unvollständig"});
    cases.push_back({"mixed pair", ddl, otherData, "zwei verschiedenen Sicherungen"});
    cases.push_back({"no data script", ddl, "", "fehlt"});
    ASSERT_GT(cases.size(), 8u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(Ddl(), c.ddl);
        if (c.data.empty())
            ::unlink(Data().c_str());
        else
            writeFile(Data(), c.data);
        TVNTObjectLists all;
        EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 2, 0x11F), -37);
        std::string error;
        conn->GetErrorText(error);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("Es wurde nichts zurückgespielt"), std::string::npos) << error;
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(Rows("CHECKSUM TABLE extra")[1][1], extra);
        EXPECT_EQ(Snapshot(), before);
    }

    // A table block gone from a script that still ends whole: its checksum
    // refuses it before anything changes.
    const std::string head = "/*!40000 ALTER TABLE `" + db + "`.`plain` DISABLE KEYS";
    const size_t from = data.find(head), to = data.find("COMMIT;\r\n", from);
    ASSERT_NE(from, std::string::npos);
    writeFile(Ddl(), ddl);
    writeFile(Data(), data.substr(0, from) + data.substr(to + 9));
    TVNTObjectLists all;
    EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 2, 0x11F), -37);
    std::string error;
    conn->GetErrorText(error);
    EXPECT_NE(error.find("Prüfsumme"), std::string::npos) << error;
    EXPECT_NE(error.find("Es wurde nichts zurückgespielt"), std::string::npos) << error;
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Rows("CHECKSUM TABLE extra")[1][1], extra);
    EXPECT_EQ(Snapshot(), before);
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, RestoreReplacesOnlyTheChosenObjectsUnlessAllAreChosenWithDrops)
{
    Exec("CREATE TABLE small (id int PRIMARY KEY, t varchar(10))");
    Exec("INSERT INTO small VALUES (1, 'a'), (2, 'b')");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    Exec("CREATE TABLE extra (id int PRIMARY KEY)");
    Exec("INSERT INTO extra SELECT seq FROM seq_1_to_77");
    Exec("UPDATE small SET t = 'changed'");
    const std::string small = Value("SELECT GROUP_CONCAT(t ORDER BY id) FROM small");
    ASSERT_EQ(small, "changed,changed");
    const auto before = Snapshot();
    const std::string extra = Rows("CHECKSUM TABLE extra")[1][1];

    TVNTObjectLists listed;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(Ddl(), database, delimiter, listed, nullptr, 0), 0);
    TVNTObjectLists onlySmall;
    onlySmall.Tables.Add("small");
    // Drops on, one table: that table is replaced, nothing else.
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, onlySmall, "", 0, "", 2, nullptr, 0, 3, 0x11F), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(t ORDER BY id) FROM small"), "a,b");
    EXPECT_EQ(Rows("CHECKSUM TABLE extra")[1][1], extra);
    EXPECT_EQ(Snapshot(), before);
    // Drops off, one table that is gone: it comes back, nothing else changes.
    Exec("DROP TABLE small");
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, onlySmall, "", 0, "", 2, nullptr, 0, 1, 1), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(t ORDER BY id) FROM small"), "a,b");
    EXPECT_EQ(Rows("CHECKSUM TABLE extra")[1][1], extra);
    EXPECT_EQ(Snapshot(), before);
    // Drops off with everything chosen: the table that exists stops it with the
    // server's word, and every object stays.
    EXPECT_EQ(conn->RestoreDB(Ddl(), db, listed, "", 0, "", 2, nullptr, 0, 1, 0x11F), 1050);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Rows("CHECKSUM TABLE extra")[1][1], extra);
    EXPECT_EQ(Snapshot(), before);
    // Drops on and every object chosen, as the dialog hands them over: the table
    // made after the backup stays unless the user agreed to drop the database.
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, listed, "", 0, "", 2, nullptr, 0, 3, 0x11F), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Rows("CHECKSUM TABLE extra")[1][1], extra);
    EXPECT_EQ(Snapshot(), before);
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, listed, "", 0, "", 2, nullptr, 0, 3 | TBackupOptions::OptDropDatabase,
                              0x11F),
              0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND "
                    "TABLE_NAME='extra'"),
              "0");
    EXPECT_EQ(Snapshot(), before);
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, StoppedRestoreSaysExactlyWhatItHadChanged)
{
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(100)) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq, REPEAT('b', 90) FROM seq_1_to_150000");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    const std::vector<std::string> tables = {"all types", "big", "odd `name'", "parent", "plain"};
    // Told against the server: a table the message says was created exists, one
    // it does not name is absent (the database was dropped first).
    const auto before = Snapshot();
    auto check = [&](const std::string &error) {
        if (error.find("nichts auf dem Server geändert") != std::string::npos) {
            ASSERT_EQ(conn->SelectDB(db), 0);
            EXPECT_EQ(Snapshot(), before);
            return;
        }
        ASSERT_NE(error.find("Vor dem Abbruch hatte die Wiederherstellung"), std::string::npos) << error;
        ASSERT_NE(error.find("die Datenbank gelöscht"), std::string::npos) << error;
        ASSERT_EQ(conn->SelectDB(db), 0);
        for (const auto &t : tables) {
            const bool created = told(error, "Tabelle angelegt", TVNTMySqlEngine::QuoteIdent(t));
            EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND "
                            "TABLE_NAME='" + (t == "odd `name'" ? std::string("odd `name''") : t) + "'"),
                      created ? "1" : "0")
                << t << ": " << error;
        }
        if (told(error, "die Sätze geladen von Tabelle", "`big`")) {
            EXPECT_EQ(Value("SELECT COUNT(*) FROM big"), "150000");
        } else if (error.find("das Laden der Sätze von Tabelle `big` begonnen") != std::string::npos) {
            EXPECT_EQ(Value("SELECT COUNT(*) FROM big"), "0");
        }
    };
    // Cancelled at several points of its progress.
    for (int at : {3, 15, 60, 200}) {
        SCOPED_TRACE(at);
        int calls = 0;
        TVNTObjectLists all;
        const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 2,
                                       [&](bool &cancel, std::intptr_t, int) { cancel = ++calls >= at; }, 0, 3, 0x11F);
        if (rc == 0)
            continue; // done before that many steps
        EXPECT_EQ(rc, -36);
        std::string error;
        conn->GetErrorText(error);
        check(error);
    }
    // The restore's session killed by another one while the rows load.
    Ref<IVNTConnection> killer;
    conn->CloneConnection(killer);
    ASSERT_TRUE(killer);
    std::atomic<bool> done{false};
    const std::string self = Value("SELECT CONNECTION_ID()");
    std::thread kill([&] {
        // Waits for the big table's block on the server, then ends the session.
        for (int i = 0; i < 3000 && !done; ++i) {
            TData rows;
            TStringList info;
            if (killer->SelectResult("SELECT 1 FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT INTO%big%' "
                                     "LIMIT 1",
                                     rows, info) == 0 &&
                rows.size() > 1) {
                killer->ExecDirect("KILL CONNECTION " + self);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    TVNTObjectLists all;
    const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 3, 0x11F);
    done = true;
    kill.join();
    killer->Disconnect();
    if (rc != 0) {
        std::string error;
        conn->GetErrorText(error);
        check(error);
    }
}

// Alone on the server: it counts the transactions of the server's binary log.
TEST_F(MySqlBackupTest, ALargeBlockLoadsInSeveralSessionsWhileTheServerIsBusy)
{
    // One large table with a second unique key and small ones. Its block is
    // loaded by several sessions at once; the server is kept busy meanwhile.
    Exec("CREATE TABLE wide (id int PRIMARY KEY, u int NOT NULL UNIQUE, t varchar(60)) ENGINE=InnoDB");
    Exec("INSERT INTO wide SELECT seq, 300000 - seq, CONCAT('row ', seq, REPEAT(' x', seq % 20)) FROM "
         "seq_1_to_200000");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    const auto before = Snapshot();
    const std::string sum = Rows("CHECKSUM TABLE wide")[1][1];
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    std::vector<Ref<IVNTConnection>> busyConns(2);
    for (auto &c : busyConns) {
        conn->CloneConnection(c);
        ASSERT_TRUE(c);
        busy.emplace_back([&done, c] {
            while (!done)
                c->ExecDirect("DO BENCHMARK(300000, SHA2('load', 256))");
        });
    }
    // Sessions that loaded rows of `wide`: transactions of the binary log whose statements insert into it
    // (in the database the restore builds in beside the target; `in`: only in that database).
    auto loadingTransactions = [&](const std::string &log, const std::string &in = {}) {
        int count = 0;
        bool inserts = false;
        const std::string table = (in.empty() ? std::string() : "`" + in) + "`.`wide` (";
        const TData events = Rows("SHOW BINLOG EVENTS IN '" + log + "'");
        for (size_t r = 1; r < events.size(); ++r) {
            const std::string &type = events[r][2], &info = events[r][5];
            if ((type == "Query" || type == "Annotate_rows") &&
                info.find("INSERT INTO `") != std::string::npos && info.find(table) != std::string::npos)
                inserts = true;
            else if ((type == "Xid" || (type == "Query" && info.ends_with("COMMIT"))) && inserts)
                ++count, inserts = false;
        }
        return count;
    };
    Exec("FLUSH BINARY LOGS");
    const std::string log = Rows("SHOW MASTER STATUS")[1][0];
    TVNTObjectLists all;
    const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 5, nullptr, 0, 3, 0x11F);
    std::string error;
    conn->GetErrorText(error);
    EXPECT_EQ(rc, 0) << error;
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Rows("CHECKSUM TABLE wide")[1][1], sum);
    EXPECT_GT(loadingTransactions(log), 1);

    // A row that fails late in the block: none of the sessions' rows stay, the table keeps its own.
    std::string data = readAll(Data());
    const std::string insert = "INSERT INTO `" + db + "`.`wide` (`id`,`u`,`t`) VALUES (";
    const size_t last = data.rfind(insert);
    ASSERT_NE(last, std::string::npos);
    data.replace(last, insert.size(), insert + "1,");
    writeFile(Data(), Resealed(data));
    Exec("FLUSH BINARY LOGS");
    const std::string failingLog = Rows("SHOW MASTER STATUS")[1][0];
    const std::string scratches = "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE '#vnt%'";
    const std::string scratchesBefore = Value(scratches);
    EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 5, nullptr, 0, 3, 0x11F), 1136);
    conn->GetErrorText(error);
    EXPECT_NE(error.find("nichts auf dem Server geändert"), std::string::npos) << error;
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Rows("CHECKSUM TABLE wide")[1][1], sum);
    // Each session committed its own rows in the scratch, which went with the
    // failure: the target's table took none, and no scratch is left.
    EXPECT_EQ(loadingTransactions(failingLog, db), 0);
    EXPECT_EQ(Value(scratches), scratchesBefore);

    // In place (where the user agreed) the block loads in one session and one
    // transaction: its rows come all or not at all.
    Exec("FLUSH BINARY LOGS");
    const std::string inPlaceLog = Rows("SHOW MASTER STATUS")[1][0];
    EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 5, nullptr, 0, 3 | TBackupOptions::OptInPlace, 0x11F), 1136);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM wide"), "0");
    EXPECT_EQ(loadingTransactions(inPlaceLog, db), 0);
    done = true;
    for (auto &t : busy)
        t.join();
    for (auto &c : busyConns)
        c->Disconnect();
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, RestoreKeepsTheSessionsOwnSettings)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    Exec("SET SESSION sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'");
    const std::string settings = "SELECT CONCAT_WS('|', @@SESSION.sql_mode, @@SESSION.time_zone, "
                                 "@@SESSION.foreign_key_checks, @@SESSION.unique_checks, @@SESSION.character_set_client)";
    const std::string before = Value(settings);
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 3, 0x11F), 0);
    EXPECT_EQ(Value(settings), before);
    // Also when it fails half-way.
    std::string data = readAll(Data());
    const size_t row = data.find("`plain` (`n`,`t`) VALUES (1,");
    ASSERT_NE(row, std::string::npos);
    data.replace(row, 29, "`plain` (`n`,`t`) VALUES (1,2,3,");
    writeFile(Data(), Resealed(data));
    EXPECT_NE(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, 3, 0x11F), 0);
    EXPECT_EQ(Value(settings), before);
    // The scripts run by a client keep it as well: a trigger's text does not
    // take the mode its head saved.
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    ASSERT_NO_FATAL_FAILURE(RunScript(readAll(Ddl())));
    ASSERT_NO_FATAL_FAILURE(RunScript(readAll(Data())));
    EXPECT_EQ(Value("SELECT @@SESSION.sql_mode"), "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION");
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, EnumErrorValueComesBackAsItself)
{
    Exec("SET SESSION sql_mode=''");
    Exec("CREATE TABLE en (id int PRIMARY KEY, e enum('', 'a', 'b'))");
    Exec("INSERT INTO en VALUES (1, 'no such member'), (2, ''), (3, 'b'), (4, NULL)");
    Exec("SET SESSION sql_mode=DEFAULT");
    const std::string indexes = "SELECT GROUP_CONCAT(CONCAT_WS(':', id, e+0) ORDER BY id) FROM en";
    ASSERT_EQ(Value(indexes), "1:0,2:1,3:3,4");
    const std::string checksum = Rows("CHECKSUM TABLE en")[1][1];
    TVNTObjectLists lists;
    lists.Tables.Add("en");
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 1), 0);
    ASSERT_EQ(conn->Backup("Tabelle", Folder() + "en.sql", std::string("en")), 0);
    DropAndRecreate();
    TVNTObjectLists all;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 1, nullptr, 0, 0, 1), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_EQ(Value(indexes), "1:0,2:1,3:3,4");
    EXPECT_EQ(Rows("CHECKSUM TABLE en")[1][1], checksum);
    Exec("DROP TABLE en");
    ASSERT_NO_FATAL_FAILURE(RunScript(readAll(Folder() + "en.sql")));
    EXPECT_EQ(Value(indexes), "1:0,2:1,3:3,4");
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, BackupWhileColumnsAreAddedRestoresOrFailsClearly)
{
    // Many small tables and a larger one, each gaining columns from another
    // session while the backup reads them.
    const int kTables = 20;
    for (int i = 0; i < kTables; ++i) {
        Exec("CREATE TABLE s" + std::to_string(i) + " (id int PRIMARY KEY, a int, b varchar(10))");
        Exec("INSERT INTO s" + std::to_string(i) + " SELECT seq, seq, 'x' FROM seq_1_to_" + std::to_string(20 + i));
    }
    // Read first: the small tables wait while their columns change.
    Exec("CREATE TABLE a_large (id int PRIMARY KEY, t varchar(100))");
    Exec("INSERT INTO a_large SELECT seq, REPEAT('l', 80) FROM seq_1_to_300000");
    Ref<IVNTConnection> alter;
    conn->CloneConnection(alter);
    ASSERT_TRUE(alter);
    ASSERT_EQ(alter->SelectDB(db), 0);
    int failed = 0, restored = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stop{false};
        std::thread adder([&] {
            for (int k = 0; !stop; ++k) {
                const std::string t = "s" + std::to_string(k % kTables);
                alter->ExecDirect("ALTER TABLE " + t + " ADD COLUMN c" + std::to_string(round) + "_" +
                                  std::to_string(k) + " int DEFAULT 7");
            }
        });
        TVNTObjectLists lists;
        const int rc = conn->BackupDB(db, Folder(), lists, round % 2 ? 5 : 1, nullptr, 0,
                                      TBackupOptions::OptWithData | TBackupOptions::OptDrops, 1);
        stop = true;
        adder.join();
        if (rc != 0) {
            std::string error;
            conn->GetErrorText(error);
            EXPECT_FALSE(error.empty());
            ++failed;
            continue;
        }
        // The data script never writes rows without their columns.
        const std::string data = readAll(Data());
        EXPECT_EQ(data.find("` VALUES ("), std::string::npos);
        TVNTObjectLists all;
        ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 5, nullptr, 0, 3, 1), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
        for (int i = 0; i < kTables; ++i)
            EXPECT_EQ(Value("SELECT COUNT(*) FROM s" + std::to_string(i)), std::to_string(20 + i));
        EXPECT_EQ(Value("SELECT COUNT(*) FROM a_large"), "300000");
        ++restored;
    }
    alter->Disconnect();
    EXPECT_GT(restored, 0) << failed << " backups failed";
}

TEST_F(MySqlBackupTest, UnloadsGiveBackFloatsAndAddressTypes)
{
    Exec("CREATE TABLE fv (id int PRIMARY KEY, f float, i6 inet6, u uuid, i4 inet4)");
    Exec("INSERT INTO fv VALUES (1, 16777215, '2001:db8::1', '123e4567-e89b-12d3-a456-426655440000', '10.0.0.1'),"
         " (2, 123456.7, '::ffff:1.2.3.4', NULL, '255.255.255.255'), (3, 3.4028234e38, NULL, "
         "'00000000-0000-0000-0000-000000000001', NULL), (4, NULL, '::', NULL, '0.0.0.0')");
    Exec("CREATE TABLE fv2 LIKE fv");
    const std::string hex = "SELECT GROUP_CONCAT(CONCAT_WS(',', id, HEX(f), CAST(f AS DOUBLE), HEX(i6), HEX(u), "
                            "HEX(i4)) ORDER BY id SEPARATOR ';') FROM ";
    const std::string expected = Value(hex + "fv");
    // The client unload and load, with and without a header.
    const std::string file = Folder() + "fv.unl";
    for (bool header : {false, true}) {
        ASSERT_EQ(conn->UnloadTable("fv", file, "", "", "|", header, true, 0, 0, true, nullptr, 0), 0);
        ASSERT_EQ(conn->LoadTable("fv2", file, 0, "", "|", header ? 1 : 0, true, false, nullptr, 0), 0);
        EXPECT_EQ(Value(hex + "fv2"), expected);
        EXPECT_EQ(Rows("CHECKSUM TABLE fv2")[1][1], Rows("CHECKSUM TABLE fv")[1][1]);
    }
    const char *dirEnv = std::getenv("VNT_MARIADB_FILEDIR");
    if (!dirEnv)
        GTEST_SKIP() << "no server file folder";
    // The server unload and load, in a session with and without strict mode.
    for (const char *mode : {"''", "DEFAULT"}) {
        SCOPED_TRACE(mode);
        Exec(std::string("SET SESSION sql_mode=") + mode);
        const std::string serverFile = std::string(dirEnv) + "/" + db + "_fv_" + (mode[0] == '\'' ? "loose" : "strict");
        ASSERT_EQ(conn->UnloadToServer("fv", serverFile, "", "|", true, 0, 0), 0);
        ASSERT_EQ(conn->LoadFromServer("fv2", serverFile, "", "|", true), 0);
        ::unlink(serverFile.c_str());
        EXPECT_EQ(Value(hex + "fv2"), expected);
        EXPECT_EQ(Rows("CHECKSUM TABLE fv2")[1][1], Rows("CHECKSUM TABLE fv")[1][1]);
    }
    Exec("SET SESSION sql_mode=DEFAULT");
}

// INVISIBLE columns and columns of a character set of wide characters (holding
// line feeds, separators, backslashes) through every pair of unload and load:
// the client's both ways, the server's, and the server's file loaded by the
// client. Each target is cleared first; a table without transactions whose name
// holds a line feed is loaded through its copy all the same.
TEST_F(MySqlBackupTest, UnloadsGiveBackInvisibleAndWideCharacterColumns)
{
    const char *dirEnv = std::getenv("VNT_MARIADB_FILEDIR");
    const std::string columns = " (id int PRIMARY KEY, a int, h varchar(5) INVISIBLE DEFAULT 'def', "
                                "u16 varchar(10) CHARACTER SET utf16, u2 varchar(10) CHARACTER SET ucs2, "
                                "u32 varchar(10) CHARACTER SET utf32, e enum('x|y','ä') CHARACTER SET utf16, "
                                "g int AS (a + 1) STORED INVISIBLE) ENGINE=";
    const std::string hex = "SELECT GROUP_CONCAT(CONCAT_WS(',', id, a, IFNULL(HEX(h), 'N'), IFNULL(HEX(u16), 'N'), "
                            "IFNULL(HEX(u2), 'N'), IFNULL(HEX(u32), 'N'), IFNULL(HEX(e), 'N'), g) ORDER BY id "
                            "SEPARATOR ';') FROM ";
    for (const char *engine : {"InnoDB", "MyISAM", "Aria"}) {
        SCOPED_TRACE(engine);
        const std::string src = std::string("src\n") + engine, dst = std::string("dst\n") + engine;
        const std::string qs = TVNTMySqlEngine::QuoteIdent(src), qd = TVNTMySqlEngine::QuoteIdent(dst);
        Exec("CREATE TABLE " + qs + columns + engine);
        Exec("CREATE TABLE " + qd + columns + engine);
        Exec("INSERT INTO " + qs + " (id, a, h, u16, u2, u32, e) VALUES "
             "(1, 1, 'keep', 'a\\nb', 'x|y', 'ż\\\\', 'x|y'), (2, 2, NULL, '😀|', 'a\\nb', '€\\r', 'ä'), "
             "(3, 3, '', NULL, '\\t|\\\\N', 'a\\nb|', NULL)");
        const std::string expected = Value(hex + qs), checksum = Rows("CHECKSUM TABLE " + qs)[1][1];
        ASSERT_NE(expected.find("6B656570"), std::string::npos) << expected;
        auto judge = [&](const char *pair) {
            SCOPED_TRACE(pair);
            EXPECT_EQ(Value(hex + qd), expected);
            EXPECT_EQ(Rows("CHECKSUM TABLE " + qd)[1][1], checksum);
            Exec("DELETE FROM " + qd);
        };
        auto error = [&] {
            std::string e;
            conn->GetErrorText(e);
            return e;
        };
        const std::string file = Folder() + engine + ".unl";
        for (bool header : {false, true}) {
            ASSERT_EQ(conn->UnloadTable(src, file, "", "", "|", header, true, 0, 0, true, nullptr, 0), 0);
            EXPECT_EQ(conn->LoadTable(dst, file, 0, "", "|", header ? 1 : 0, true, false, nullptr, 0), 0)
                << error();
            judge(header ? "the client's, with a header" : "the client's");
        }
        if (!dirEnv)
            continue;
        const std::string serverFile = std::string(dirEnv) + "/" + db + "_wide_" + engine;
        ::unlink(serverFile.c_str());
        ASSERT_EQ(conn->UnloadToServer(src, serverFile, "", "|", true, 0, 0), 0) << error();
        EXPECT_EQ(conn->LoadFromServer(dst, serverFile, "", "|", true), 0) << error();
        judge("the server's");
        EXPECT_EQ(conn->LoadTable(dst, serverFile, 0, "", "|", 0, true, false, nullptr, 0), 0) << error();
        judge("the server's file, loaded by the client");
        ::unlink(serverFile.c_str());
    }
}

TEST_F(MySqlBackupTest, LoadsThatFailOrDrawWarningsKeepTheRowsThatWereThere)
{
    const char *dirEnv = std::getenv("VNT_MARIADB_FILEDIR");
    for (const char *engine : {"InnoDB", "MyISAM"}) {
        SCOPED_TRACE(engine);
        Exec("DROP TABLE IF EXISTS target");
        Exec(std::string("CREATE TABLE target (id int PRIMARY KEY, n int, t varchar(5)) ENGINE=") + engine);
        Exec("INSERT INTO target VALUES (1, 10, 'one'), (2, 20, 'two'), (3, 30, 'three')");
        const std::string checksum = Rows("CHECKSUM TABLE target")[1][1];
        // Files the program does not write, or that do not fit the table.
        struct Bad {
            const char *what;
            std::string text;
        };
        const std::vector<Bad> bad = {
            {"fewer columns", "4|40|\r\n5|\r\n"},
            {"more columns", "4|40|four|x|\r\n"},
            {"duplicate key", "4|40|four|\r\n4|41|again|\r\n"},
            {"empty last line", "4|40|four|\r\n\r\n"},
            {"byte order mark", "\xEF\xBB\xBF" "4|40|four|\r\n"},
            {"letter in a number", "4|x|four|\r\n"},
            {"text too long", "4|40|fourteen|\r\n"},
        };
        for (const Bad &b : bad) {
            SCOPED_TRACE(b.what);
            const std::string file = Folder() + "bad.unl";
            writeFile(file, b.text);
            EXPECT_NE(conn->LoadTable("target", file, 0, "", "|", 0, true, false, nullptr, 0), 0);
            std::string error;
            conn->GetErrorText(error);
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(Rows("CHECKSUM TABLE target")[1][1], checksum);
            if (dirEnv) {
                const std::string serverFile = std::string(dirEnv) + "/" + db + "_bad.txt";
                std::string serverText = b.text;
                for (size_t p; (p = serverText.find("|\r\n")) != std::string::npos;)
                    serverText.replace(p, 3, "\n");
                writeFile(serverFile, serverText);
                EXPECT_NE(conn->LoadFromServer("target", serverFile, "", "|", true), 0);
                EXPECT_EQ(Rows("CHECKSUM TABLE target")[1][1], checksum);
                ::unlink(serverFile.c_str());
            }
        }
        // A missing file and a folder.
        for (const std::string &file : {Folder() + "missing.unl", Folder()}) {
            EXPECT_NE(conn->LoadTable("target", file, 0, "", "|", 0, true, false, nullptr, 0), 0);
            EXPECT_EQ(Rows("CHECKSUM TABLE target")[1][1], checksum);
            if (dirEnv) {
                EXPECT_NE(conn->LoadFromServer("target", std::string(dirEnv) + "/no_such_file", "", "|", true), 0);
                EXPECT_EQ(Rows("CHECKSUM TABLE target")[1][1], checksum);
            }
        }
        // Cancelled at its first progress step and at its last.
        const std::string good = Folder() + "good.unl";
        writeFile(good, "4|40|four|\r\n5|50|five|\r\n");
        for (int at : {1, 2}) {
            SCOPED_TRACE(at);
            int calls = 0;
            EXPECT_EQ(conn->LoadTable("target", good, 0, "", "|", 0, true, false,
                                      [&](bool &cancel, std::intptr_t, int) { cancel = ++calls == at; }, 0),
                      -36);
            EXPECT_EQ(calls, at);
            EXPECT_EQ(Rows("CHECKSUM TABLE target")[1][1], checksum);
        }
        // A good file replaces the rows.
        ASSERT_EQ(conn->LoadTable("target", good, 0, "", "|", 0, true, false, nullptr, 0), 0);
        EXPECT_EQ(Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM target"), "4,5");
    }
}

TEST_F(MySqlBackupTest, ClientLoadReadsEveryFormTheProgramWrites)
{
    Exec("CREATE TABLE src (id int PRIMARY KEY, s varchar(40), b varbinary(10))");
    Exec("INSERT INTO src VALUES (1, 'a|b\\\\c', x'00FF0A'), (2, NULL, NULL), (3, 'line\nbreak', '')");
    Exec("CREATE TABLE dst LIKE src");
    const std::string checksum = Rows("CHECKSUM TABLE src")[1][1];
    // Its client unload with LF instead of CR LF.
    writeFile(Folder() + "lf.unl", "1|x|\\N|\n2|y|\\N|\n3|z|\\N|\n");
    ASSERT_EQ(conn->LoadTable("dst", Folder() + "lf.unl", 0, "", "|", 0, true, false, nullptr, 0), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(id, s) ORDER BY id) FROM dst"), "1x,2y,3z");
    // Its server unload, read through the client.
    const char *dirEnv = std::getenv("VNT_MARIADB_FILEDIR");
    if (!dirEnv)
        GTEST_SKIP() << "no server file folder";
    const std::string serverFile = std::string(dirEnv) + "/" + db + "_src.txt";
    ASSERT_EQ(conn->UnloadToServer("src", serverFile, "", "|", true, 0, 0), 0);
    ASSERT_EQ(conn->LoadTable("dst", serverFile, 0, "", "|", 0, true, false, nullptr, 0), 0);
    ::unlink(serverFile.c_str());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM dst"), "3");
    EXPECT_EQ(Rows("CHECKSUM TABLE dst")[1][1], checksum);
}

TEST_F(MySqlBackupTest, HostileNamesInSingleObjectScriptsStayNames)
{
    Exec("CREATE TABLE victim (id int PRIMARY KEY)");
    Exec("INSERT INTO victim VALUES (1), (2)");
    const std::string victim = Rows("CHECKSUM TABLE victim")[1][1];
    const auto before = Snapshot();
    // Each name breaks out of a line comment, a block comment or a quote.
    const std::vector<std::string> names = {"e\nDROP TABLE victim;\n--", "c\rDROP TABLE victim;\r--",
                                            "s */ DROP TABLE victim; /*", "b` DROP TABLE victim; -- `"};
    for (size_t n = 0; n < names.size(); ++n) {
        const std::string q = TVNTMySqlEngine::QuoteIdent(names[n]);
        struct Case {
            const char *kind;
            std::string create, drop;
        };
        const std::vector<Case> cases = {
            {"Tabelle", "CREATE TABLE " + q + " (id int)", "DROP TABLE " + q},
            {"View", "CREATE VIEW " + q + " AS SELECT 1 AS one", "DROP VIEW " + q},
            {"Func_Proc", "CREATE FUNCTION " + q + "() RETURNS int DETERMINISTIC RETURN 1", "DROP FUNCTION " + q},
            {"Proc_Proc", "CREATE PROCEDURE " + q + "() SELECT 1", "DROP PROCEDURE " + q},
            {"Trigger", "CREATE TRIGGER " + q + " BEFORE INSERT ON plain FOR EACH ROW SET NEW.n = NEW.n",
             "DROP TRIGGER " + q},
            {"DBEvent", "CREATE EVENT " + q + " ON SCHEDULE EVERY 1 DAY DISABLE DO SELECT 1", "DROP EVENT " + q},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(n));
            Exec(c.create);
            const std::string file = Folder() + "hostile_" + c.kind + std::to_string(n) + ".sql";
            ASSERT_EQ(conn->Backup(c.kind, file, names[n]), 0);
            const std::string text = readAll(file);
            Exec(c.drop);
            ASSERT_NO_FATAL_FAILURE(RunScript(text));
            EXPECT_EQ(Rows("CHECKSUM TABLE victim")[1][1], victim);
            Exec(c.drop);
        }
    }
    EXPECT_EQ(Snapshot(), before);
    // The database's own name in the table script's head.
    const std::string hostileDb = db + "\nDROP TABLE victim;\n--";
    dropAtEnd.push_back(hostileDb);
    Exec("CREATE DATABASE " + TVNTMySqlEngine::QuoteIdent(hostileDb));
    ASSERT_EQ(conn->SelectDB(hostileDb), 0);
    Exec("CREATE TABLE kept (id int)");
    ASSERT_EQ(conn->Backup("Tabelle", Folder() + "hostile_db.sql", std::string("kept")), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    ASSERT_NO_FATAL_FAILURE(RunScript(readAll(Folder() + "hostile_db.sql")));
    EXPECT_EQ(Rows("CHECKSUM TABLE victim")[1][1], victim);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM kept"), "0");
}

// Alone on the server: it sets the server's SQL mode, which every new session takes.
TEST_F(MySqlBackupTest, BackupsTakenUnderAnySqlModeRestore)
{
    const std::string serverMode = Value("SELECT @@GLOBAL.sql_mode");
    struct ServerModeBack {
        IVNTConnection &c;
        std::string mode;
        ~ServerModeBack() { c.ExecDirect("SET GLOBAL sql_mode='" + mode + "'"); }
    } back{*conn, serverMode};
    const auto before = Snapshot();
    for (const char *mode : {"ANSI_QUOTES,STRICT_TRANS_TABLES", "ANSI", "ORACLE", "PIPES_AS_CONCAT",
                             "NO_BACKSLASH_ESCAPES"})
        for (const char *where : {"GLOBAL", "SESSION"}) {
            SCOPED_TRACE(std::string(mode) + " " + where);
            Exec(std::string("SET ") + where + " sql_mode='" + mode + "'");
            const std::string own = Value("SELECT @@SESSION.sql_mode");
            TVNTObjectLists lists;
            const int rc = conn->BackupDB(db, Folder(), lists, 2, nullptr, 0,
                                          TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F);
            std::string error;
            conn->GetErrorText(error);
            // The user's session keeps its own mode; a table's own script is read the same way.
            EXPECT_EQ(Value("SELECT @@SESSION.sql_mode"), own);
            const std::string tableScript = Folder() + "all_types.sql";
            EXPECT_EQ(conn->Backup("Tabelle", tableScript, std::string("all types")), 0);
            EXPECT_EQ(Value("SELECT @@SESSION.sql_mode"), own);
            Exec("SET GLOBAL sql_mode='" + serverMode + "'");
            Exec("SET SESSION sql_mode=DEFAULT");
            ASSERT_EQ(rc, 0) << error;
            // A row lost since comes back with every object as it was.
            Exec("DELETE FROM `all types` WHERE id = 1");
            ASSERT_NO_FATAL_FAILURE(RestoreWhole());
            const auto after = Snapshot();
            for (const auto &[what, text] : before)
                EXPECT_EQ(after.at(what), text) << what;
            ASSERT_NO_FATAL_FAILURE(RunScript(readAll(tableScript)));
            for (const char *what : {"table all types", "checksum all types"})
                EXPECT_EQ(Snapshot().at(what), before.at(what)) << what;
        }
}

// Alone on the server: the second case's backup takes the global read lock.
TEST_F(MySqlBackupTest, ARestoreLoadsOnlyTheBytesItChecked)
{
    Exec("CREATE TABLE f3 (id int PRIMARY KEY, v varchar(20)) ENGINE=InnoDB");
    Exec("INSERT INTO f3 SELECT seq, CONCAT('row ', seq) FROM seq_1_to_2000");
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops,
                             0x11F),
              0);
    const std::string backed = Rows("CHECKSUM TABLE f3")[1][1];
    // Another session looks and writes while the restore runs.
    Ref<IVNTConnection> other;
    conn->CloneConnection(other);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->SelectDB(db), 0);
    const std::string data = readAll(Data());
    const size_t row1500 = data.find("'row 1500'");
    ASSERT_NE(row1500, std::string::npos);
    struct Case {
        const char *what;
        std::function<void()> meanwhile; // at the restore's first progress call
    };
    const Case cases[] = {
        {"the data script changed in place, same length",
         [&] {
             const int fd = ::open(Data().c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "HAX", 3, static_cast<off_t>(row1500 + 1)), 3);
             ::close(fd);
         }},
        {"another backup written into the folder, every value changed to one of the same length",
         [&] {
             ASSERT_EQ(other->ExecDirect("UPDATE f3 SET v=REPLACE(v, 'row', 'wor')"), 0);
             ASSERT_EQ(other->BackupDB(db, Folder(), lists, 2, nullptr, 0,
                                       TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
                       0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The live table differs from the backup: a restore that is refused
        // leaves it so.
        Exec("UPDATE f3 SET v='live' WHERE id=7");
        std::string live;
        bool called = false;
        TVNTObjectLists all;
        const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 2,
                                       [&](bool &, std::intptr_t, int) {
                                           if (!called) {
                                               called = true;
                                               c.meanwhile();
                                               TData rows;
                                               TStringList info;
                                               if (other->SelectResult("CHECKSUM TABLE f3", rows, info) == 0 &&
                                                   rows.size() > 1)
                                                   live = rows[1][1];
                                           }
                                       },
                                       0, TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F);
        std::string error;
        conn->GetErrorText(error);
        ASSERT_TRUE(called);
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM f3 WHERE v LIKE 'HAX%'"), "0");
        if (rc == 0) {
            // The rows the check read came back.
            EXPECT_EQ(Rows("CHECKSUM TABLE f3")[1][1], backed);
            EXPECT_EQ(Value("SELECT v FROM f3 WHERE id=1500"), "row 1500");
        } else {
            EXPECT_NE(error.find("Prüfsumme"), std::string::npos) << rc << ": " << error;
            // Nothing that stands changed.
            EXPECT_EQ(Rows("CHECKSUM TABLE f3")[1][1], live);
            EXPECT_EQ(Value("SELECT v FROM f3 WHERE id=7"), "live");
        }
        // The next case starts from the first backup again.
        writeFile(Data(), data);
    }
    other->Disconnect();
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, AnExceptionUnderTheGlobalReadLockLeavesAsAFailureDoes)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F), 0);
    const std::string ddl = readAll(Ddl()), data = readAll(Data());
    // A table without transactions is read while the lock is held.
    Exec("CREATE TABLE plain_aria (id int PRIMARY KEY) ENGINE=Aria");
    Exec("SET SESSION time_zone='+03:00'");
    Exec("SET SESSION sql_mode='ANSI_QUOTES'");
    // Each step under the lock throws; in the last case the stop of the work
    // after it throws as well.
    const std::vector<std::vector<std::string>> cases = {
        {"locked"}, {"workers started"}, {"plain tables read"}, {"locked", "stopping"}};
    int round = 0;
    for (const auto &throwAt : cases) {
        SCOPED_TRACE(throwAt.back());
        mybackup::SetBackupStepHook([&throwAt](const std::string &step) {
            if (std::find(throwAt.begin(), throwAt.end(), step) != throwAt.end())
                throw std::runtime_error("thrown at " + step);
        });
        EXPECT_THROW(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F),
                     std::runtime_error);
        mybackup::SetBackupStepHook({});
        // Another session writes at once: no global read lock is left.
        Ref<IVNTConnection> other;
        conn->CloneConnection(other);
        ASSERT_TRUE(other);
        ASSERT_EQ(other->SelectDB(db), 0);
        ASSERT_EQ(other->ExecDirect("SET SESSION lock_wait_timeout=5"), 0);
        EXPECT_EQ(other->ExecDirect("INSERT INTO plain VALUES (" + std::to_string(50 + round++) + ", 'e')"), 0);
        other->Disconnect();
        // The session has its own settings back; the previous backup stands whole,
        // and nothing of the thrown one is left beside it.
        EXPECT_EQ(Value("SELECT @@SESSION.time_zone"), "+03:00");
        EXPECT_EQ(Value("SELECT @@SESSION.sql_mode"), "ANSI_QUOTES");
        EXPECT_EQ(readAll(Ddl()), ddl);
        EXPECT_EQ(readAll(Data()), data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(" ").toStdString(),
                  "DB_" + server->host + "_" + db);
    }
}

// Every entry under a folder (links not followed) with the bytes of each file.
std::map<std::string, std::string> treeOf(const std::string &root)
{
    std::map<std::string, std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        out[e.path().string()] = e.is_regular_file() ? readAll(e.path().string()) : std::string("<folder>");
    return out;
}

// A backup killed while it put its scripts in place one by one (no exchange of
// the folders) leaves the folder without a whole pair and the whole old one
// beside it: a restore of the folder is refused with its text, which names the
// folder holding the whole pair, changes nothing on the server and moves no
// file; the pair it names restores.
TEST_F(MySqlBackupTest, ARestoreOfAFolderLeftWithoutAWholePairNamesTheFolderThatHoldsOne)
{
    TVNTObjectLists lists;
    const int options = TBackupOptions::OptWithData | TBackupOptions::OptDrops;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, options, 0x11F), 0);
    const auto backed = Snapshot();
    for (const char *at : {"old pair aside", "first script placed"}) {
        SCOPED_TRACE(at);
        const std::string filter = "--gtest_filter=MySqlBackupTest.DISABLED_BackupKilledAtAStep";
        const pid_t child = fork();
        if (child == 0) {
            setenv("VNT_BACKUP_DB", db.c_str(), 1);
            setenv("VNT_BACKUP_FOLDER", Folder().c_str(), 1);
            setenv("VNT_BACKUP_KILL_AT", at, 1);
            setenv("VNT_BACKUP_NO_EXCHANGE", "1", 1);
            execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        Exec("DROP DATABASE IF EXISTS `vnt_cat_" + std::to_string(child) + "_0`");
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        // A whole pair lies in a folder beside the backup's own (the old one put
        // aside, or the killed run's work folder while it still holds both).
        std::vector<std::string> beside;
        for (const QFileInfo &f : QDir(dir.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (f.fileName().contains(".tmp-") &&
                QFileInfo::exists(f.filePath() + "/" + QString::fromStdString(db) + ".sql"))
                beside.push_back(f.filePath().toStdString());
        ASSERT_FALSE(beside.empty());
        ASSERT_FALSE(QFileInfo::exists(QString::fromStdString(Ddl())));

        Exec("INSERT INTO plain VALUES (11, 'after')");
        const auto live = Snapshot();
        const auto files = treeOf(dir.path().toStdString());
        TVNTObjectLists all;
        EXPECT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, TBackupOptions::OptDrops, 0x11F), -37);
        std::string error;
        conn->GetErrorText(error);
        EXPECT_NE(error.find(Ddl()), std::string::npos) << error;
        EXPECT_EQ(Snapshot(), live);
        EXPECT_EQ(treeOf(dir.path().toStdString()), files) << "nothing moved";
        std::string whole;
        for (const std::string &folder : beside)
            if (error.find(folder) != std::string::npos)
                whole = folder;
        ASSERT_FALSE(whole.empty()) << error;

        // The folder it names holds the whole backup.
        ASSERT_EQ(conn->RestoreDB(whole + "/" + db + ".sql", db, all, "", 0, "", 2, nullptr, 0,
                                  TBackupOptions::OptDrops, 0x11F),
                  0)
            << [&] {
                   conn->GetErrorText(error);
                   return error;
               }();
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(Snapshot(), backed);
        // The next backup puts a whole pair back in the folder.
        ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, options, 0x11F), 0);
    }
}

// Runs in a process of its own: a database backup that kills its process at the
// step VNT_BACKUP_KILL_AT names.
TEST_F(MySqlBackupTest, DISABLED_BackupKilledAtAStep)
{
    const char *target = std::getenv("VNT_BACKUP_DB");
    const char *folder = std::getenv("VNT_BACKUP_FOLDER");
    const char *at = std::getenv("VNT_BACKUP_KILL_AT");
    ASSERT_TRUE(target && folder && at);
    const std::string killAt = at;
    // As on a file system without the exchange of two folders.
    mybackup::ExchangeRefused() = std::getenv("VNT_BACKUP_NO_EXCHANGE") != nullptr;
    mybackup::SetBackupStepHook([killAt](const std::string &step) {
        if (step == killAt)
            ::raise(SIGKILL);
    });
    TVNTObjectLists lists;
    EXPECT_EQ(conn->BackupDB(target, folder, lists, 2, nullptr, 0,
                             TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, ABackupKilledWhilePuttingItsScriptsInPlaceLeavesAWholePair)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0,
                             TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    const std::string backupFolder = Folder() + "DB_" + server->host + "_" + db + "/";
    writeFile(backupFolder + "notes.txt", "the user's own\n");
    // The user's own permissions of the folder stay through its exchange.
    ASSERT_EQ(::chmod(backupFolder.c_str(), 0750), 0);
    const auto first = Snapshot();
    Exec("INSERT INTO plain VALUES (9, 'second')");
    const auto second = Snapshot();
    struct Case {
        std::string at;
        const std::map<std::string, std::string> *backed;
        bool refused; // the folders' exchange refused: the scripts move one by one
    };
    // Killed between the two scripts, with both made, and once they are in
    // place; without the exchange, with the old pair aside and between the
    // renames of the two scripts.
    const Case cases[] = {{"data placed", &first, false},
                          {"scripts placed", &first, false},
                          {"exchanged", &second, false},
                          {"old pair aside", &second, true},
                          {"first script placed", &second, true}};
    for (const auto &[at, backed, refused] : cases) {
        SCOPED_TRACE(at);
        if (refused)
            Exec("INSERT INTO plain VALUES (10, 'third')");
        const auto third = Snapshot();
        const std::string filter = "--gtest_filter=MySqlBackupTest.DISABLED_BackupKilledAtAStep";
        const pid_t child = fork();
        if (child == 0) {
            setenv("VNT_BACKUP_DB", db.c_str(), 1);
            setenv("VNT_BACKUP_FOLDER", Folder().c_str(), 1);
            setenv("VNT_BACKUP_KILL_AT", at.c_str(), 1);
            if (refused)
                setenv("VNT_BACKUP_NO_EXCHANGE", "1", 1);
            execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child's own database is left by its kill.
        Exec("DROP DATABASE IF EXISTS `vnt_cat_" + std::to_string(child) + "_0`");
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        if (refused) {
            // The next backup puts a whole pair back in the folder, also one
            // that fails after it looked.
            mybackup::SetBackupStepHook([](const std::string &step) {
                if (step == "locked")
                    throw std::runtime_error("the next backup fails");
            });
            EXPECT_THROW(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0,
                                        TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
                         std::runtime_error);
            mybackup::SetBackupStepHook({});
        }
        // The folder holds one whole backup: the restore takes it and gives
        // back the rows of that backup (without the exchange, the killed one's
        // or the one before it).
        ASSERT_NO_FATAL_FAILURE(RestoreWhole());
        const auto after = Snapshot();
        bool asBacked = true, asKilled = true;
        for (const auto &[what, text] : *backed)
            asBacked = asBacked && after.at(what) == text;
        for (const auto &[what, text] : third)
            asKilled = asKilled && after.at(what) == text;
        EXPECT_TRUE(asBacked || (refused && asKilled)) << after.at("checksum plain");
        if (backed == &first)
            Exec("INSERT INTO plain VALUES (9, 'second')");
        if (refused)
            Exec("DELETE FROM plain WHERE n=10");
    }
    // The next backup takes away what the killed ones left; the user's file stays.
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0,
                             TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F),
              0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(" ").toStdString(),
              "DB_" + server->host + "_" + db);
    EXPECT_EQ(QDir(QString::fromStdString(backupFolder))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)
                  .join(" ")
                  .toStdString(),
              "notes.txt " + db + ".sql " + db + "_Data.sql");
    EXPECT_EQ(readAll(backupFolder + "notes.txt"), "the user's own\n");
    struct stat st {};
    ASSERT_EQ(::stat(backupFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlBackupTest, MembersAndDefaultsBeyondThreeBytesComeBackExactly)
{
    const std::string grin = "\xF0\x9F\x98\x80", wink = "\xF0\x9F\x98\x89";
    Exec("CREATE TABLE wide (id int PRIMARY KEY,"
         " e enum('a','\xC3\xA4" + grin + "','why?','x''y','\\\\') CHARACTER SET utf8mb4"
         " DEFAULT '\xC3\xA4" + grin + "',"
         " s set('" + grin + "','b','" + wink + "x') CHARACTER SET utf8mb4 DEFAULT '" + grin + "," + wink + "x',"
         " v varchar(10) CHARACTER SET utf8mb4 DEFAULT '" + grin + "?',"
         " c varchar(5) DEFAULT 'ok?', vb varbinary(4) DEFAULT 'a?\\0', vx varbinary(4) DEFAULT 0x00FF)");
    // Every member in a row of its own, and a row of the defaults.
    Exec("INSERT INTO wide (id, e, s, v, c, vb) VALUES (1, 1, 1, 'x', 'y', 'z'), (2, 2, 2, NULL, NULL, NULL),"
         " (3, 3, 4, '" + wink + "', '?', 0xFF00), (4, 4, 7, '', '', ''), (5, 5, 0, NULL, NULL, NULL)");
    Exec("INSERT INTO wide (id) VALUES (6)");
    const std::string rows = "SELECT GROUP_CONCAT(CONCAT_WS('|', id, HEX(e), e+0, HEX(s), s+0, HEX(v), HEX(c), HEX(vb),"
                             " HEX(vx))"
                             " ORDER BY id SEPARATOR '\\n') FROM wide";
    const std::string before = Value(rows), checksum = Rows("CHECKSUM TABLE wide")[1][1];
    // Rows made after the restore take the same defaults.
    auto fresh = [&] {
        Exec("INSERT INTO wide (id) VALUES (7)");
        const std::string made =
            Value("SELECT CONCAT_WS('|', HEX(e), HEX(s), HEX(v), HEX(c), HEX(vb), HEX(vx)) FROM wide WHERE id = 7");
        Exec("DELETE FROM wide WHERE id = 7");
        return made;
    };
    const std::string defaults = fresh();
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData | TBackupOptions::OptDrops,
                             0x11F),
              0);
    const std::string tableScript = Folder() + "wide.sql";
    ASSERT_EQ(conn->Backup("Tabelle", tableScript, std::string("wide")), 0);
    for (const char *how : {"database", "table"}) {
        SCOPED_TRACE(how);
        Exec("DROP TABLE wide");
        if (std::string(how) == "database") {
            ASSERT_NO_FATAL_FAILURE(RestoreWhole());
        } else {
            ASSERT_NO_FATAL_FAILURE(RunScript(readAll(tableScript)));
        }
        EXPECT_EQ(Value(rows), before);
        EXPECT_EQ(Rows("CHECKSUM TABLE wide")[1][1], checksum);
        EXPECT_EQ(fresh(), defaults);
    }

    // An account that cannot read the members exactly makes no backup, and is
    // told which column.
    const std::string data = readAll(Data());
    const std::string account = "vnt_members_" + std::to_string(getpid());
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("CREATE USER '" + account + "'@'" + host + "' IDENTIFIED BY 'pw_members'");
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("GRANT SELECT, SHOW VIEW, TRIGGER, EVENT, LOCK TABLES, RELOAD ON *.* TO '" + account + "'@'" + host + "'");
    Ref<IVNTConnection> limited = ConnectAs("no temporary tables", account, "pw_members");
    ASSERT_TRUE(limited);
    const int rc = limited->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 0x11F);
    std::string error;
    limited->GetErrorText(error);
    limited->Disconnect();
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("DROP USER '" + account + "'@'" + host + "'");
    EXPECT_NE(rc, 0);
    EXPECT_NE(error.find("`wide`.`e`"), std::string::npos) << error;
    EXPECT_EQ(readAll(Data()), data);
}
