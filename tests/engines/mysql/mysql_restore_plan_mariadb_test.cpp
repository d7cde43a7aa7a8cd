// A restore checks the whole backup before its first change and changes only
// what was chosen: damaged scripts, a row larger than the server takes, a table
// with triggers, objects changed or made after the backup, a sequence default, a
// line feed in a table name, another tool's dump, a killed restore. Every case is
// judged by the server's own view (SHOW CREATE, CHECKSUM TABLE, the trigger,
// routine and event lists).
#include "mysql_catalog_fixture.h"

#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace mysql_restore_plan_mariadb_test {

constexpr int kDataAndDrops = TBackupOptions::OptWithData | TBackupOptions::OptDrops;
constexpr int kAllKinds = 0x11F;

std::string readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void writeFile(const std::string &path, const std::string &text)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

// The text without the end line's checksum, as an older version wrote it.
std::string withoutSum(std::string text)
{
    const size_t at = text.rfind(" sum=");
    if (at != std::string::npos)
        text.erase(at, text.find('\n', at) - at);
    return text;
}

class MySqlRestorePlanTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        Exec("INSERT INTO plain VALUES (1, 'a'), (2, NULL)");
    }

    std::string Folder() const { return dir.path().toStdString() + "/"; }
    std::string Ddl() const { return Folder() + "DB_" + server->host + "_" + db + "/" + db + ".sql"; }
    std::string Data() const { return Folder() + "DB_" + server->host + "_" + db + "/" + db + "_Data.sql"; }

    void Backup(int options = kDataAndDrops)
    {
        TVNTObjectLists all;
        ASSERT_EQ(conn->BackupDB(db, Folder(), all, 2, nullptr, 0, options, kAllKinds), 0) << Error();
    }
    int Restore(const TVNTObjectLists &lists, int options, int kinds = kAllKinds, const std::string &file = {})
    {
        const int rc = conn->RestoreDB(file.empty() ? Ddl() : file, db, lists, "", 0, "", 2, nullptr, 0, options, kinds);
        conn->SelectDB(db);
        return rc;
    }
    std::string Error()
    {
        std::string e;
        conn->GetErrorText(e);
        return e;
    }

    // The server's view of the database: every object's SHOW CREATE, the tables'
    // checksums, and the lists of triggers, routines and events.
    std::map<std::string, std::string> State()
    {
        std::map<std::string, std::string> s;
        const std::string in = "'" + db + "'";
        for (const auto &row : Rows("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE "
                                    "TABLE_SCHEMA=" + in)) {
            if (row[0] == "TABLE_NAME")
                continue;
            const std::string q = "`" + db + "`." + TVNTMySqlEngine::QuoteIdent(row[0]);
            s["create " + row[0]] = Rows("SHOW CREATE " + std::string(row[1] == "VIEW" ? "VIEW " : "TABLE ") + q)[1][1];
            if (row[1] != "VIEW")
                s["checksum " + row[0]] = Rows("CHECKSUM TABLE " + q)[1][1];
        }
        s["triggers"] = Value("SELECT GROUP_CONCAT(CONCAT_WS('|',TRIGGER_NAME,EVENT_OBJECT_TABLE,ACTION_STATEMENT) "
                              "ORDER BY TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in);
        s["routines"] = Value("SELECT GROUP_CONCAT(CONCAT_WS('|',ROUTINE_NAME,ROUTINE_DEFINITION) ORDER BY "
                              "ROUTINE_NAME) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + in);
        s["events"] = Value("SELECT GROUP_CONCAT(EVENT_NAME ORDER BY EVENT_NAME) FROM information_schema.EVENTS "
                            "WHERE EVENT_SCHEMA=" + in);
        return s;
    }

    void TearDown() override
    {
        if (!dropUser.empty() && conn)
            conn->ExecDirect("DROP USER IF EXISTS " + dropUser);
        MySqlCatalogTest::TearDown();
    }

    QTemporaryDir dir;
    std::string dropUser;
};

} // namespace mysql_restore_plan_mariadb_test
using namespace ::mysql_restore_plan_mariadb_test;

// Damage anywhere in either script refuses the restore before its first change;
// the checksum finds a flipped byte inside a value, which the server would take.
// A backup of an older version (no checksum) still restores after the other checks.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ADamagedBackupIsRefusedBeforeItsFirstChange)
{
    Exec("CREATE TABLE extra (id int PRIMARY KEY, v varchar(20))");
    Exec("INSERT INTO extra VALUES (1, 'value one'), (2, 'value two')");
    Backup();
    const std::string ddl = readAll(Ddl()), data = readAll(Data());
    Exec("INSERT INTO extra VALUES (3, 'after the backup')");
    const auto before = State();

    auto flip = [](std::string text, size_t at) {
        text[at] = static_cast<char>(text[at] ^ 0x04);
        return text;
    };
    struct Case {
        std::string what, ddl, data, says;
    };
    const size_t value = data.find("value one");
    const size_t create = ddl.find("CREATE TABLE `extra`");
    const size_t insert = data.find("INSERT INTO");
    const size_t head = data.find("ALTER TABLE");
    ASSERT_NE(value, std::string::npos);
    ASSERT_NE(create, std::string::npos);
    const std::vector<Case> cases = {
        {"a byte of a value", ddl, flip(data, value + 2), "Prüfsumme"},
        {"a byte of an INSERT", ddl, flip(data, insert + 3), "Prüfsumme"},
        {"a byte of a block head", ddl, flip(data, head + 1), "Prüfsumme"},
        {"a byte of a CREATE TABLE", flip(ddl, create + 15), data, "Prüfsumme"},
        {"a byte of the DDL's first line", flip(ddl, 3), data, "Prüfsumme"},
        {"older version: a block gone", withoutSum(ddl),
         withoutSum(data.substr(0, head - 9) + data.substr(data.find("COMMIT;\r\n", head) + 9)), "Tabellenblöcke"},
        {"older version: the data script cut", withoutSum(ddl), data.substr(0, data.size() / 2), "unvollständig"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(Ddl(), c.ddl);
        writeFile(Data(), c.data);
        EXPECT_EQ(Restore({}, kDataAndDrops), -37);
        const std::string error = Error();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("Es wurde nichts zurückgespielt"), std::string::npos) << error;
        EXPECT_EQ(State(), before);
    }
    // The scripts of an older version, whole: restored (the database keeps
    // `extra`, which the backup holds, with the backup's rows).
    writeFile(Ddl(), withoutSum(ddl));
    writeFile(Data(), withoutSum(data));
    ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM extra"), "value one,value two");
}

// Run alone: it lowers the server's packet limit. A row larger than the limit
// of the server it goes to refuses the restore; the table keeps its rows.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ARowLargerThanTheServersPacketLimitIsRefusedBeforeAnyChange)
{
    const std::string limit = Value("SELECT @@GLOBAL.max_allowed_packet");
    Exec("CREATE TABLE wide (id int PRIMARY KEY, b longblob)");
    Exec("INSERT INTO wide VALUES (1, REPEAT('x', 3000000)), (2, 'small')");
    Backup();
    Exec("DELETE FROM wide WHERE id = 2");
    const auto before = State();
    Exec("SET GLOBAL max_allowed_packet = 1048576");
    const int rc = Restore({}, kDataAndDrops);
    const std::string error = Error();
    Exec("SET GLOBAL max_allowed_packet = " + limit);
    EXPECT_EQ(rc, -37);
    EXPECT_NE(error.find("max_allowed_packet"), std::string::npos) << error;
    EXPECT_NE(error.find("Es wurde nichts zurückgespielt"), std::string::npos) << error;
    EXPECT_EQ(State(), before);
    // At the server's own limit the same backup restores whole.
    ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM wide WHERE LENGTH(b) = 3000000"), "1");
}

// What was not chosen stays as the server has it: a chosen table's triggers come
// back with it, a routine changed since the backup keeps its new text, and a
// table made after the backup survives a restore of everything with drops unless
// the user agreed to lose it.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ARestoreChangesOnlyWhatWasChosen)
{
    Backup();
    Exec("DROP FUNCTION f_add");
    Exec("CREATE FUNCTION f_add(x int, y int) RETURNS int(11) DETERMINISTIC RETURN x + y + 100");
    Exec("CREATE TABLE after_backup (id int PRIMARY KEY)");
    Exec("INSERT INTO after_backup VALUES (42)");
    Exec("DELETE FROM parent WHERE a = 3");
    const std::string changedRoutine = State()["routines"];
    const std::string triggers = State()["triggers"];
    ASSERT_NE(triggers.find("trg_parent"), std::string::npos);

    // One table with its triggers, no trigger chosen: the table is replaced, its trigger stays.
    TVNTObjectLists onlyParent;
    onlyParent.Tables.Add("parent");
    ASSERT_EQ(Restore(onlyParent, kDataAndDrops, TBackupOptions::Tables), 0) << Error();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM parent"), "3");
    EXPECT_EQ(State()["triggers"], triggers);
    EXPECT_EQ(State()["routines"], changedRoutine);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM after_backup"), "1");

    // What the dialog is told before it asks: the table made after the backup.
    TVNTObjectLists listed;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(Ddl(), database, delimiter, listed, nullptr, 0), 0);
    EXPECT_FALSE(listed.UncheckedFile);
    ASSERT_EQ(listed.NotInBackup.Count(), 1);
    EXPECT_EQ(listed.NotInBackup[0], "Tabelle `after_backup` (1 Sätze)");

    // Everything with drops, not agreed to lose it: replaced object by object.
    Exec("DELETE FROM parent WHERE a = 3");
    ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
    EXPECT_EQ(Value("SELECT id FROM after_backup"), "42");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM parent"), "3");
    EXPECT_EQ(State()["triggers"], triggers);
    // Routines chosen: the backup's text is back.
    EXPECT_NE(State()["routines"], changedRoutine);

    // Agreed: the database is made again from the backup.
    ASSERT_EQ(Restore({}, kDataAndDrops | TBackupOptions::OptDropDatabase), 0) << Error();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND "
                    "TABLE_NAME='after_backup'"),
              "0");
}

// Objects the reader and the server see differently: a default that reads a
// sequence, and a table whose name holds a line feed.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, SequenceDefaultsAndLineFeedsInNamesRestore)
{
    Exec("CREATE SEQUENCE seq1");
    Exec("CREATE TABLE sq (id int DEFAULT NEXTVAL(seq1), v int)");
    Exec("INSERT INTO sq (v) VALUES (10), (20)");
    Exec("CREATE TABLE `line\nfeed` (id int PRIMARY KEY, v varchar(10))");
    Exec("INSERT INTO `line\nfeed` VALUES (1, 'one'), (2, 'two')");
    Backup();
    const std::string ddl = readAll(Ddl());
    // The default names the sequence without its database: it follows the restore.
    EXPECT_EQ(ddl.find("nextval(`" + db + "`."), std::string::npos);
    EXPECT_NE(ddl.find("nextval(`seq1`)"), std::string::npos);
    const auto before = State();
    Exec("INSERT INTO sq (v) VALUES (30)");
    Exec("DELETE FROM `line\nfeed`");

    ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
    EXPECT_EQ(State(), before);
    // The listing names the sequence among the tables.
    TVNTObjectLists listed;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(Ddl(), database, delimiter, listed, nullptr, 0), 0);
    EXPECT_GE(listed.Tables.IndexOf("seq1"), 0);
    EXPECT_GE(listed.Tables.IndexOf("line\nfeed"), 0);
}

// A dump of the server's own tool has no end line of ours: it is named as such,
// restored only when the user agreed, and then gives the server's objects back.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ADumpOfAnotherToolIsRestoredOnlyWhenAgreed)
{
    Exec("CREATE SEQUENCE seq2");
    Exec("DROP EVENT ev_nightly");
    const std::string file = Folder() + "dump.sql";
    QProcess dump;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MYSQL_PWD", QString::fromStdString(server->password));
    dump.setProcessEnvironment(env);
    dump.setStandardOutputFile(QString::fromStdString(file));
    dump.start("mariadb-dump", {"--host=" + QString::fromStdString(server->host),
                                "--port=" + QString::number(server->port),
                                "--user=" + QString::fromStdString(server->user), "--routines", "--triggers",
                                "--databases", QString::fromStdString(db)});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    const auto before = State();

    TVNTObjectLists listed;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(file, database, delimiter, listed, nullptr, 0), 0) << Error();
    EXPECT_TRUE(listed.UncheckedFile);
    EXPECT_GE(listed.Tables.IndexOf("seq2"), 0);
    EXPECT_GE(listed.Tables.IndexOf("parent"), 0);

    Exec("DELETE FROM parent");
    Exec("DROP TRIGGER trg_parent");
    const auto changed = State();
    EXPECT_EQ(Restore({}, kDataAndDrops, kAllKinds, file), -37);
    const std::string error = Error();
    EXPECT_NE(error.find("nicht von diesem Programm"), std::string::npos) << error;
    EXPECT_EQ(State(), changed);
    ASSERT_EQ(Restore({}, kDataAndDrops | TBackupOptions::OptUncheckedFile, kAllKinds, file), 0) << Error();
    EXPECT_EQ(State(), before);
}

// A restore leaves a marker while it changes the server; one that a killed run
// left is named at the next connect (database, backup, what may be incomplete),
// once.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, AKilledRestoreIsNamedAtTheNextConnect)
{
    Backup();
    const std::string folder = mybackup::RestoreMarkerFolder();
    auto markers = [&] {
        return QDir(QString::fromStdString(folder)).entryList({"restore-*.marker"}, QDir::Files);
    };
    for (const QString &m : markers())
        QFile::remove(QString::fromStdString(folder) + m);
    // Seen while the restore runs, kept aside as a killed run would leave it.
    std::string left, leftName;
    auto progress = [&](bool &, std::intptr_t, int) {
        const QStringList now = markers();
        if (left.empty() && now.size() == 1) {
            leftName = now[0].toStdString();
            left = readAll(folder + leftName);
        }
    };
    TVNTObjectLists onlyPlain;
    onlyPlain.Tables.Add("plain");
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, onlyPlain, "", 0, "", 2, progress, 0, kDataAndDrops, TBackupOptions::Tables),
              0)
        << Error();
    EXPECT_TRUE(markers().isEmpty()); // removed at the end
    ASSERT_FALSE(left.empty());
    EXPECT_NE(left.find("database=" + db), std::string::npos) << left;
    EXPECT_NE(left.find("backup=" + Ddl()), std::string::npos) << left;
    EXPECT_NE(left.find("`plain`"), std::string::npos) << left;

    writeFile(folder + leftName, left);
    std::vector<std::string> told;
    conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { told.push_back(text); });
    ASSERT_EQ(conn->Disconnect(), 0);
    ASSERT_EQ(conn->connect("", 0), 0);
    std::string said;
    for (const auto &t : told)
        if (t.find("nicht zu Ende geführt") != std::string::npos)
            said = t;
    EXPECT_NE(said.find(db), std::string::npos) << said;
    EXPECT_NE(said.find(Ddl()), std::string::npos) << said;
    EXPECT_NE(said.find("`plain`"), std::string::npos) << said;
    EXPECT_TRUE(markers().isEmpty());
    // Told once.
    told.clear();
    ASSERT_EQ(conn->Disconnect(), 0);
    ASSERT_EQ(conn->connect("", 0), 0);
    for (const auto &t : told)
        EXPECT_EQ(t.find("nicht zu Ende geführt"), std::string::npos) << t;
    conn->SetOnMsg({});
}

// A database's backup holds the accounts with a right on it, not every account of
// the server; a stopped restore does not claim to have made what existed.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, AccountsOfTheDatabaseOnlyAndNoClaimedChangesThatDidNotHappen)
{
    const std::string account = "'r_" + db + "'@'%'";
    Exec("CREATE USER " + account);
    dropUser = account;
    Exec("GRANT SELECT ON `" + db + "`.* TO " + account);
    Backup();
    const std::string ddl = readAll(Ddl());
    EXPECT_NE(ddl.find("CREATE USER IF NOT EXISTS " + account), std::string::npos);
    EXPECT_EQ(ddl.find("'root'@"), std::string::npos);
    EXPECT_EQ(ddl.find("'mariadb.sys'@"), std::string::npos);
    // Without drops the first table that exists stops the restore, after the
    // database and the account were asked for where missing: both existed, so
    // the message does not name them as made.
    TVNTObjectLists all;
    EXPECT_EQ(Restore(all, TBackupOptions::OptWithData), 1050);
    const std::string error = Error();
    EXPECT_NE(error.find("Abbruch"), std::string::npos) << error;
    EXPECT_EQ(error.find("die Datenbank angelegt"), std::string::npos) << error;
    EXPECT_EQ(error.find("CREATE USER"), std::string::npos) << error;
}

// Run alone: the server's connection limit is lowered. A backup whose workers
// find the server full fails with the server's own word, and leaves no script.
// (An account without CONNECTION ADMIN: the server holds a place for those.)
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ABackupAtTheConnectionLimitNamesTheServersWord)
{
    const std::string user = "l_" + db;
    Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'limited-pw'");
    dropUser = "'" + user + "'@'%'";
    Exec("GRANT ALL ON `" + db + "`.* TO " + dropUser);
    Exec("GRANT SELECT ON mysql.* TO " + dropUser);
    Ref<IVNTConnection> limited = ConnectAs("limited account", user, "limited-pw");
    ASSERT_TRUE(limited);
    // The server's smallest limit is 10: sessions of ours fill it.
    const std::string limit = Value("SELECT @@GLOBAL.max_connections");
    Exec("SET GLOBAL max_connections = 10");
    std::vector<Ref<IVNTConnection>> fillers;
    auto connected = [&] {
        return std::stoi(Value(
            "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME='THREADS_CONNECTED'"));
    };
    while (connected() < 10 && fillers.size() < 10) {
        fillers.emplace_back();
        conn->CloneConnection(fillers.back());
        ASSERT_TRUE(fillers.back());
    }
    TVNTObjectLists all;
    const int rc = limited->BackupDB(db, Folder(), all, 4, nullptr, 0, kDataAndDrops, kAllKinds);
    std::string error;
    limited->GetErrorText(error);
    for (auto &f : fillers)
        f->Disconnect();
    Exec("SET GLOBAL max_connections = " + limit);
    limited->Disconnect();
    EXPECT_EQ(rc, 1040);
    EXPECT_NE(error.find("Too many connections"), std::string::npos) << error;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Ddl())));
}

// A large block loads in several sessions. A session that fails at either of the
// moments that decide the table's end (a helper told to commit, the block's
// worker after the helpers committed) never ends in success with rows missing:
// the table is whole, or the restore fails and names the table as incomplete.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ASharedBlockWhoseSessionFailsAtItsCommitIsNeverReportedWhole)
{
    Exec("CREATE TABLE wide (id int PRIMARY KEY, t varchar(60)) ENGINE=InnoDB");
    Exec("INSERT INTO wide SELECT seq, CONCAT('row ', seq, REPEAT(' x', seq % 20)) FROM seq_1_to_200000");
    Backup();
    const std::string sum = Rows("CHECKSUM TABLE wide")[1][1];
    Ref<IVNTConnection> killer;
    conn->CloneConnection(killer);
    ASSERT_TRUE(killer);
    for (const auto point : {myrestore::TLoadPoint::HelperCommit, myrestore::TLoadPoint::WorkerCommit}) {
        SCOPED_TRACE(static_cast<int>(point));
        std::atomic<int> failed{0};
        // The session is gone before its COMMIT goes out.
        myrestore::LoadFault() = [&](myrestore::TLoadPoint at, unsigned long session) {
            if (at != point || failed++ != 0)
                return;
            const std::string id = std::to_string(session);
            killer->ExecDirect("KILL CONNECTION " + id);
            TData rows;
            TStringList info;
            for (int i = 0; i < 500; ++i) {
                killer->SelectResult("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + id, rows, info);
                if (rows.size() > 1 && rows[1][0] == "0")
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        TVNTObjectLists all;
        const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 5, nullptr, 0, kDataAndDrops, kAllKinds);
        myrestore::LoadFault() = {};
        const std::string error = Error();
        ASSERT_EQ(conn->SelectDB(db), 0);
        ASSERT_GT(failed.load(), 0) << "the block was not loaded by several sessions";
        if (rc == 0) {
            EXPECT_EQ(Rows("CHECKSUM TABLE wide")[1][1], sum);
            continue;
        }
        EXPECT_NE(error.find("`wide`"), std::string::npos) << error;
        const bool none = error.find("Tabelle `wide` begonnen, von denen keiner bleibt") != std::string::npos;
        const bool part = error.find("einen Teil der Sätze geladen von Tabelle `wide`") != std::string::npos;
        EXPECT_TRUE(none || part) << error;
        const std::string count = Value("SELECT COUNT(*) FROM wide");
        if (none)
            EXPECT_EQ(count, "0");
        else
            EXPECT_NE(count, "200000");
    }
    killer->Disconnect();
}
