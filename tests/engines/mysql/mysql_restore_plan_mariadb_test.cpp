// A restore checks the whole backup before its first change and changes only
// what was chosen: damaged scripts, a row larger than the server takes, a table
// with triggers, objects changed or made after the backup, a sequence default, a
// line feed in a table name, another tool's dump, a killed restore. Every case is
// judged by the server's own view (SHOW CREATE, CHECKSUM TABLE, the trigger,
// routine and event lists).
#include "mysql_catalog_fixture.h"

#include "backup_script_edit.h"
#include "support/restore_support.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "core/VNTDBError.h"
#include "core/interfaces/IVNTDBError.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace mysql_restore_plan_mariadb_test {

constexpr int kDataAndDrops = TBackupOptions::OptWithData | TBackupOptions::OptDrops;
constexpr int kAllKinds = 0x11F;

std::string readAll(const std::string &path) { return restore::FileText(path); }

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

// The end line's checksum over the bytes before the line only, as an older
// version wrote it.
std::string bodySum(std::string text)
{
    mybackup::TScriptEnd end;
    const size_t at = text.rfind(" sum=");
    if (!mybackup::ReadScriptEnd(text, end) || at == std::string::npos)
        return text;
    text.replace(at + 5, 16, mybackup::ScriptSum(std::string_view(text).substr(0, end.at)));
    return text;
}

// The end line's field `key` (" blocks=", " triggers=") with its first digit changed.
std::string fieldChanged(std::string text, const std::string &key)
{
    const size_t at = text.rfind(key) + key.size();
    text[at] = text[at] == '1' ? '2' : '1';
    return text;
}

// The name of the database `prefix` + run that `text` names, or empty.
std::string runDatabase(const std::string &text, const std::string &prefix)
{
    const size_t at = text.find(prefix);
    return at == std::string::npos ? std::string() : text.substr(at, prefix.size() + 16);
}

// A statement on the restore's own session, as another tool would send it.
void onSession(TVNTMySql &m, const std::string &sql)
{
    m.Api().mysql_real_query(m.Session(), sql.data(), static_cast<unsigned long>(sql.size()));
}

} // namespace mysql_restore_plan_mariadb_test
using namespace ::mysql_restore_plan_mariadb_test;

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

    // A whole restore whose block worker is held for a while after it takes its
    // first statement that is not rows, so that its helpers would run ahead if
    // they could; asserts the hold happened and that helpers committed rows.
    // Whether a helper joins the block depends on when the pool's other workers
    // come free; on a loaded machine the worker may load it alone. Such a run
    // proves nothing, so the restore is repeated, up to five times, until one
    // was shared.
    void RestoreWithTheWorkerHeld()
    {
        std::atomic<int> held{0}, helped{0};
        myrestore::LoadFault() = [&](myrestore::TLoadPoint point, unsigned long) {
            if (point == myrestore::TLoadPoint::HelperCommit)
                ++helped;
            else if (point == myrestore::TLoadPoint::WorkerStatement && held++ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
        };
        // The hook reads this frame's counters: it goes with the frame.
        struct TUnhook {
            ~TUnhook() { myrestore::LoadFault() = {}; }
        } unhook;
        for (int run = 0; run < 5 && helped == 0; ++run) {
            held = 0;
            TVNTObjectLists lists;
            const int rc = conn->RestoreDB(Ddl(), db, lists, "", 0, "", 5, nullptr, 0, kDataAndDrops, kAllKinds);
            ASSERT_EQ(rc, 0) << Error();
            ASSERT_EQ(conn->SelectDB(db), 0);
            EXPECT_GT(held.load(), 0);
        }
        EXPECT_GT(helped.load(), 0) << "the block was not loaded by several sessions in five restores";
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

    // Every view's, routine's, event's and trigger's SHOW CREATE in `database`
    // (the fixture's by default) with its SQL mode, each trigger with its
    // place in the firing order; `statementOnly`: the statement alone.
    std::map<std::string, std::string> Definitions(std::string database = {}, bool statementOnly = false)
    {
        if (database.empty())
            database = db;
        const std::string in = "'" + database + "'", q = TVNTMySqlEngine::QuoteIdent(database) + ".";
        std::map<std::string, std::string> d;
        for (const auto &row : Rows("SELECT 'VIEW', TABLE_NAME, '' FROM information_schema.TABLES WHERE TABLE_TYPE='VIEW' "
                                    "AND TABLE_SCHEMA=" + in + " UNION ALL SELECT ROUTINE_TYPE, ROUTINE_NAME, '' FROM "
                                    "information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + in + " UNION ALL SELECT "
                                    "'EVENT', EVENT_NAME, '' FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + in +
                                    " UNION ALL SELECT 'TRIGGER', TRIGGER_NAME, CONCAT(EVENT_OBJECT_TABLE, ' ', "
                                    "ACTION_TIMING, ' ', EVENT_MANIPULATION, ' ', ACTION_ORDER) FROM "
                                    "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in)) {
            if (row[0] == "VIEW" && row[1] == "TABLE_NAME")
                continue;
            const TData shown = Rows("SHOW CREATE " + row[0] + " " + q + TVNTMySqlEngine::QuoteIdent(row[1]));
            std::string text;
            for (size_t i = 0; shown.size() > 1 && i < shown[0].size() && i < shown[1].size(); ++i)
                if (shown[0][i].starts_with("Create ") || shown[0][i] == "SQL Original Statement" ||
                    (shown[0][i] == "sql_mode" && !statementOnly))
                    text += shown[1][i] + (statementOnly ? "" : "\n");
            d[row[0] + " " + row[1]] = statementOnly ? text : text + row[2];
        }
        return d;
    }
    // The text the marker keeps of a value: line feeds, tabs, returns and
    // backslashes escaped.
    static std::string Kept(const std::string &v)
    {
        std::string r;
        for (char c : v)
            r += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : c == '\r' ? std::string("\\r")
                 : c == '\\' ? std::string("\\\\") : std::string(1, c);
        return r;
    }
    // Whether a file that `told` names as keeping definitions holds `statement`
    // as the marker keeps it.
    static bool KeptInNamedFile(const std::string &told, const std::string &statement)
    {
        for (size_t at = told.find("in der Datei "); at != std::string::npos; at = told.find("in der Datei ", at + 1)) {
            const size_t from = at + 13;
            if (readAll(told.substr(from, told.find(';', from) - from)).find(Kept(statement)) != std::string::npos)
                return true;
        }
        return false;
    }
    // Every definition of `before` (Definitions({}, true)) stands in `db` as it was,
    // or `told` names it with a file that keeps its exact text.
    void ExpectStandsOrNamed(const std::map<std::string, std::string> &before, const std::string &told)
    {
        const auto now = Definitions({}, true);
        for (const auto &[key, text] : before) {
            if (now.count(key) && now.at(key) == text)
                continue;
            const size_t space = key.find(' ');
            const std::string named =
                key.substr(0, space) + " `" + db + "`." + TVNTMySqlEngine::QuoteIdent(key.substr(space + 1));
            EXPECT_NE(told.find(named), std::string::npos) << named << " is gone unnamed: " << told;
            EXPECT_TRUE(KeptInNamedFile(told, text)) << key << ": " << told;
        }
    }
    // A dump of the server's own tool into `file`.
    void MariaDump(const std::string &file, const QStringList &args)
    {
        QProcess dump;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MYSQL_PWD", QString::fromStdString(server->password));
        dump.setProcessEnvironment(env);
        dump.setStandardOutputFile(QString::fromStdString(file));
        dump.start("mariadb-dump", QStringList{"--host=" + QString::fromStdString(server->host),
                                               "--port=" + QString::number(server->port),
                                               "--user=" + QString::fromStdString(server->user)} +
                                       args);
        ASSERT_TRUE(dump.waitForFinished(60000));
        ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    }

    // The markers killed restores of the fixture's database left: a marker that
    // keeps definitions its database lacks would be named at every connect of
    // the tests after.
    void DropMarkers()
    {
        const std::string folder = mybackup::RestoreMarkerFolder();
        for (const QString &m : QDir(QString::fromStdString(folder)).entryList({"restore-*.marker"}, QDir::Files))
            if (readAll(folder + m.toStdString()).find("\ndatabase=" + db + "\n") != std::string::npos) {
                QFile::remove(QString::fromStdString(folder) + m);
                QFile::remove(QString::fromStdString(folder) + m + ".told");
            }
    }

    // The messages of a new connect of `conn`.
    std::vector<std::string> Reconnect()
    {
        std::vector<std::string> told;
        conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { told.push_back(text); });
        conn->Disconnect();
        EXPECT_EQ(conn->connect("", 0), 0);
        conn->SetOnMsg({});
        conn->SelectDB(db);
        return told;
    }
    // The same for a connect whose caller lists the databases right after, with the
    // listing; `reads` gets how often the session asked the server for its databases.
    std::vector<std::string> ReconnectAndList(int &reads)
    {
        std::vector<std::string> told;
        conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { told.push_back(text); });
        conn->Disconnect();
        EXPECT_EQ(conn->connect("", kConnectListsDatabases), 0);
        TStringList listed;
        EXPECT_EQ(conn->GetMeta()->ListDatabases("", listed, 1), 0);
        conn->SetOnMsg({});
        const TData status = Rows("SHOW SESSION STATUS LIKE 'Com_show_databases'");
        reads = status.size() > 1 && status[1].size() > 1 ? std::atoi(status[1][1].c_str()) : -1;
        conn->SelectDB(db);
        return told;
    }
    static bool Names(const std::vector<std::string> &told, const std::string &what)
    {
        for (const auto &t : told)
            if (t.find(what) != std::string::npos)
                return true;
        return false;
    }

    // An account (password "pw") that sees only a database of its own,
    // `db` + `suffix`; both go at the end.
    std::string AccountOfItsOwnDatabase(const std::string &user, const std::string &suffix)
    {
        const std::string own = db + suffix;
        dropAtEnd.push_back(own);
        Exec("DROP DATABASE IF EXISTS `" + own + "`");
        Exec("CREATE DATABASE `" + own + "`");
        dropUser = "'" + user + "'@'%'";
        Exec("CREATE USER " + dropUser + " IDENTIFIED BY 'pw'");
        Exec("GRANT ALL ON `" + own + "`.* TO " + dropUser);
        return user;
    }
    // What a connect of `user` (password "pw") tells.
    std::vector<std::string> ToldAtConnectOf(const std::string &user)
    {
        std::vector<std::string> told;
        Ref<IVNTConnection> other = DefineLogin(user + " login", user, "pw");
        EXPECT_TRUE(other);
        if (!other)
            return told;
        other->SetOnMsg([&](IVNTConnection *, const std::string &text) { told.push_back(text); });
        EXPECT_EQ(other->connect("", 0), 0);
        other->SetOnMsg({});
        other->Disconnect();
        return told;
    }
    // The paths of the left markers of the target `db`.
    std::vector<std::string> MarkersOfTarget() { return restore::MarkersOf(db); }

    // A restore of `table` of `database` from `ddl` in a child process, killed
    // at the swap's step `point` ("renamed", "key"); returns once the server
    // ended the child's sessions.
    void KillRestoreAt(const std::string &database, const std::string &ddl, const std::string &point,
                       const std::string &table, const std::string &ready)
    {
        ASSERT_TRUE(restore::KillRestoreWhenReady(*conn,
                                                  {"VNT_KILL_DB=" + database, "VNT_KILL_DDL=" + ddl,
                                                   "VNT_KILL_AFTER_US=0", "VNT_KILL_POINT=" + point,
                                                   "VNT_KILL_TABLE=" + table},
                                                  ready));
    }

    // An account of the test's own (dropped at its end), given EXECUTE on
    // f_add after the backup was taken.
    std::string BackupThenGrantOnFunction(const std::string &prefix)
    {
        const std::string account = "'" + prefix + db + "'@'%'";
        Exec("CREATE USER " + account);
        dropUser = account;
        Backup();
        Exec("GRANT EXECUTE ON FUNCTION `" + db + "`.f_add TO " + account);
        return account;
    }
    // The account's grants as SHOW GRANTS gives them.
    std::string GrantsOf(const std::string &account)
    {
        std::string all;
        for (const auto &row : Rows("SHOW GRANTS FOR " + account))
            all += row[0] + "\n";
        return all;
    }

    // The database as MariaDB's own dump tool writes it, with its routines
    // and triggers, into `file`.
    void ToolDump(const std::string &file)
    {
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
    }

    // The scratch and aside databases on the server.
    std::set<std::string> LeftDatabases() { return restore::RunDatabases(*conn); }

    void TearDown() override
    {
        myrestore::SwapFault() = {};
        if (!dropUser.empty() && conn)
            conn->ExecDirect("DROP USER IF EXISTS " + dropUser);
        MySqlCatalogTest::TearDown();
    }

    QTemporaryDir dir;
    std::string dropUser;
};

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
    // Between the first two blocks, where only the whole pass beside the
    // scratch's load reads: sealed, the sum cannot tell it.
    const size_t firstEnd = data.find("COMMIT;\r\n", head) + 9;
    ASSERT_NE(data.find("ALTER TABLE", firstEnd), std::string::npos);
    const std::string between = data.substr(0, firstEnd) + "CREATE SEQUENCE `made_between`;\r\n" + data.substr(firstEnd);
    const std::vector<Case> cases = {
        {"a byte of a value", ddl, flip(data, value + 2), "Prüfsumme"},
        {"a byte of an INSERT", ddl, flip(data, insert + 3), "Prüfsumme"},
        {"a byte of a block head", ddl, flip(data, head + 1), "Prüfsumme"},
        {"a byte of a CREATE TABLE", flip(ddl, create + 15), data, "Prüfsumme"},
        {"a byte of the DDL's first line", flip(ddl, 3), data, "Prüfsumme"},
        {"older version: a block gone", withoutSum(ddl),
         withoutSum(data.substr(0, head - 9) + data.substr(data.find("COMMIT;\r\n", head) + 9)), "Tabellenblöcke"},
        {"older version: the data script cut", withoutSum(ddl), data.substr(0, data.size() / 2), "unvollständig"},
        {"the data script's sum removed", ddl, withoutSum(data), "Prüfsumme"},
        {"the DDL script's sum removed", withoutSum(ddl), data, "Prüfsumme"},
        {"the DDL's trigger count changed", fieldChanged(ddl, " triggers="), data, "Prüfsumme"},
        {"the data script's block count changed", ddl, fieldChanged(data, " blocks="), "Prüfsumme"},
        {"an object between two blocks, sealed", ddl, Resealed(between), "zerlegen"},
    };
    const auto leftBefore = LeftDatabases();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(Ddl(), c.ddl);
        writeFile(Data(), c.data);
        EXPECT_EQ(Restore({}, kDataAndDrops), -37);
        const std::string error = Error();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("Es wurde nichts zurückgespielt"), std::string::npos) << error;
        EXPECT_EQ(State(), before);
        // Damage found while the scratch loaded costs the scratch only.
        EXPECT_EQ(LeftDatabases(), leftBefore);
        EXPECT_TRUE(MarkersOfTarget().empty());
    }
    // The scripts of an older version, whole: restored (the database keeps
    // `extra`, which the backup holds, with the backup's rows).
    writeFile(Ddl(), withoutSum(ddl));
    writeFile(Data(), withoutSum(data));
    ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM extra"), "value one,value two");
    // Those whose sums cover only the bytes before the end line, too.
    Exec("INSERT INTO extra VALUES (3, 'after the backup')");
    writeFile(Ddl(), bodySum(ddl));
    writeFile(Data(), bodySum(data));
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

// Two tables whose defaults read one sequence load side by side: the locks of
// a table with its sequence, and of the sequence's own block, are left out, as
// another block would wait for them the whole of that block's load, longer
// than the restore waits for a lock. The first worker past its block's lock is
// held longer than that.
TEST_F(MySqlRestorePlanTest, TwoTablesWhoseDefaultsReadOneSequenceLoadSideBySide)
{
    // The two tables alone, so that their blocks load side by side.
    Exec("DROP VIEW v_parent, `odd view'`, v_comment");
    Exec("DROP TABLE `odd ``name'`, parent, plain, `all types`");
    Exec("CREATE SEQUENCE seq_shared");
    for (const char *t : {"sq_a", "sq_b"}) {
        Exec(std::string("CREATE TABLE ") + t + " (id int DEFAULT NEXTVAL(seq_shared), v int) ENGINE=InnoDB");
        Exec(std::string("INSERT INTO ") + t + " (v) SELECT seq FROM seq_1_to_50");
    }
    Backup();
    const auto before = State();
    Exec("DELETE FROM sq_a WHERE v > 10");
    Exec("DELETE FROM sq_b WHERE v < 10");
    std::atomic<int> locked{0};
    myrestore::LoadFault() = [&](myrestore::TLoadPoint point, unsigned long) {
        if (point == myrestore::TLoadPoint::WorkerLocked && locked++ == 0)
            std::this_thread::sleep_for(std::chrono::seconds(myrestore::kRestoreLockWaitSeconds + 2));
    };
    TVNTObjectLists all;
    const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 2, nullptr, 0, kDataAndDrops, kAllKinds);
    myrestore::LoadFault() = {};
    ASSERT_EQ(rc, 0) << Error();
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_GE(locked.load(), 2);
    EXPECT_EQ(State(), before);
}

// A dump of the server's own tool has no end line of ours: it is named as such,
// restored only when the user agreed, and then gives the server's objects back.
// Alone on the server: a backup's global read lock waits for every other session's table locks, and one lowers the server's packet limit.
TEST_F(MySqlRestorePlanTest, ADumpOfAnotherToolIsRestoredOnlyWhenAgreed)
{
    Exec("CREATE SEQUENCE seq2");
    Exec("DROP EVENT ev_nightly");
    const std::string file = Folder() + "dump.sql";
    ToolDump(file);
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

// The script's session settings go to the server together: one the server
// refuses among them (a dump of MariaDB's own tool, one of its routines'
// SQL modes made unknown) stops the restore with the server's words before
// any change, as one sent alone would.
// Alone on the server: it counts the scratch and aside databases on the server.
TEST_F(MySqlRestorePlanTest, ASettingTheServerRefusesAmongOthersStopsTheRestoreBeforeAnyChange)
{
    const std::string file = Folder() + "dump.sql";
    ToolDump(file);
    std::string text = readAll(file);
    const size_t mode = text.find("SET sql_mode", text.find("CREATE DEFINER"));
    ASSERT_NE(mode, std::string::npos);
    const size_t open = text.find('\'', mode), close = text.find('\'', open + 1);
    ASSERT_NE(close, std::string::npos);
    text.replace(open + 1, close - open - 1, "VNT_NO_SUCH_MODE");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    Exec("DELETE FROM parent WHERE a = 1");
    const auto before = State();
    const auto definitions = Definitions();
    EXPECT_NE(Restore({}, kDataAndDrops | TBackupOptions::OptUncheckedFile, kAllKinds, file), 0);
    const std::string error = Error();
    EXPECT_NE(error.find("VNT_NO_SUCH_MODE"), std::string::npos) << error;
    EXPECT_EQ(State(), before);
    EXPECT_EQ(Definitions(), definitions);
    EXPECT_TRUE(LeftDatabases().empty());
}

// A dump of MariaDB's own tool makes each view twice, a stand-in first: a
// failure between the two, short of the point of no return, takes the
// stand-in with the undoing (the restore's own, marked by the first of the
// view's two steps) and puts the view as it was back.
TEST_F(MySqlRestorePlanTest, AViewsStandInMadeBeforeAFailureGoesWithTheUndoing)
{
    const std::string file = Folder() + "dump.sql";
    ToolDump(file);
    Exec("CREATE OR REPLACE VIEW v_parent AS SELECT a FROM parent WHERE a > 1");
    const auto before = State();
    const auto definitions = Definitions();
    int made = 0;
    myrestore::SwapFault() = [&](myrestore::TSwapPoint point, TVNTMySql &, const std::string &statement) {
        // The second drop of the view: its stand-in stands, the view's own
        // statement is in the journal, not yet made.
        const bool view = point == myrestore::TSwapPoint::Make && statement.find("DROP VIEW") != std::string::npos &&
                          statement.find("`v_parent`") != std::string::npos;
        return view && ++made == 2 ? 1044 : 0;
    };
    EXPECT_NE(Restore({}, kDataAndDrops | TBackupOptions::OptUncheckedFile | TBackupOptions::OptDropDatabase,
                      kAllKinds, file),
              0);
    myrestore::SwapFault() = {};
    ASSERT_EQ(made, 2);
    const std::string error = Error();
    ASSERT_EQ(conn->SelectDB(db), 0);
    EXPECT_NE(error.find("zurückgetauscht"), std::string::npos) << error;
    EXPECT_EQ(State(), before) << error;
    EXPECT_EQ(Definitions(), definitions) << error;
}

// A dump of one database without USE goes into the database the caller names,
// through the scratch like any other, wherever the session stands; with none
// named it is refused before any change.
TEST_F(MySqlRestorePlanTest, ADumpWithoutUseGoesIntoTheNamedDatabaseOnly)
{
    const std::string source = OtherDatabase(), current = db + "_current";
    dropAtEnd.push_back(current);
    Exec("CREATE DATABASE `" + current + "`");
    for (const auto &[database, row] : {std::pair<std::string, std::string>{db, "(7, 'target')"},
                                        {source, "(9, 'backup')"},
                                        {current, "(5, 'current')"}}) {
        Exec("CREATE TABLE `" + database + "`.t (id int PRIMARY KEY, v varchar(20)) ENGINE=InnoDB");
        Exec("INSERT INTO `" + database + "`.t VALUES " + row);
    }
    const std::string file = Folder() + "plain_dump.sql";
    MariaDump(file, {QString::fromStdString(source)});
    ASSERT_EQ(readAll(file).find("USE "), std::string::npos);
    TVNTObjectLists listed;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(file, database, delimiter, listed, nullptr, 0), 0) << Error();
    EXPECT_TRUE(listed.UncheckedFile);
    // The table's definition and checksum; empty where it is gone.
    auto table = [&](const std::string &in) {
        if (Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + in + "' AND TABLE_NAME='t'") ==
            "0")
            return std::make_pair(std::string(), std::string());
        const std::string q = "`" + in + "`.t";
        return std::make_pair(Rows("SHOW CREATE TABLE " + q)[1][1], Rows("CHECKSUM TABLE " + q)[1][1]);
    };
    const auto fromBackup = table(source), inCurrent = table(current), inTarget = table(db);
    const auto plainBefore = State();
    struct Case {
        std::string what, session, target;
    };
    for (const Case &c : {Case{"the session in the target", db, db}, Case{"the session in another database", current, db},
                          Case{"no target named", current, ""}}) {
        SCOPED_TRACE(c.what);
        Exec("DELETE FROM `" + db + "`.t");
        Exec("INSERT INTO `" + db + "`.t VALUES (7, 'target')");
        ASSERT_EQ(conn->SelectDB(c.session), 0);
        const int rc = conn->RestoreDB(file, c.target, {}, "", 0, "", 2, nullptr, 0,
                                       kDataAndDrops | TBackupOptions::OptUncheckedFile, kAllKinds);
        const std::string error = Error();
        if (c.target.empty()) {
            EXPECT_NE(rc, 0);
            EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
            EXPECT_EQ(table(db), inTarget);
        } else {
            EXPECT_EQ(rc, 0) << error;
            EXPECT_EQ(table(db), fromBackup);
        }
        EXPECT_EQ(table(current), inCurrent);
        EXPECT_EQ(table(source), fromBackup);
        // The target's other objects stay.
        ASSERT_EQ(conn->SelectDB(db), 0);
        auto state = State();
        state.erase("create t");
        state.erase("checksum t");
        auto expected = plainBefore;
        expected.erase("create t");
        expected.erase("checksum t");
        EXPECT_EQ(state, expected);
    }
}

// A marker that stays is told in full once: the flag beside it that says so is
// never made through a link planted under its name.
// Alone on the server: a left marker is named at every connect of the tests beside it.
TEST_F(MySqlRestorePlanTest, TheToldFlagOfALeftMarkerIsNeverMadeThroughALink)
{
    // A killed restore's marker stays through the connect of an account that
    // cannot put it right, which tells it and makes the flag.
    const std::string user = AccountOfItsOwnDatabase("t_" + db, "_told");
    Exec("CREATE TABLE big (id int PRIMARY KEY) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq FROM seq_1_to_10");
    Backup();
    const auto before = LeftDatabases();
    KillRestoreAt(db, Ddl(), "renamed", "big", dir.path().toStdString() + "/ready_told");
    const std::vector<std::string> markers = MarkersOfTarget();
    ASSERT_EQ(markers.size(), 1u);
    const std::string marker = markers.front();
    QTemporaryDir outside;
    const std::string victim = outside.path().toStdString() + "/victim";
    const std::string flag = marker + ".told";
    ASSERT_EQ(0, ::symlink(victim.c_str(), flag.c_str()));
    const std::vector<std::string> told = ToldAtConnectOf(user);
    EXPECT_TRUE(Names(told, "mit diesem Konto nicht in Ordnung gebracht")) << told.size();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(victim))) << "made through the link";
    EXPECT_TRUE(QFileInfo(QString::fromStdString(flag)).isSymLink());
    ::unlink(flag.c_str());
    // The own account's connect puts the restore right.
    Reconnect();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    for (const auto &kept : LeftDatabases())
        if (!before.count(kept))
            Exec("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(kept));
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
    std::string toldWhileRunning;
    conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { toldWhileRunning += text + "\n"; });
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, onlyPlain, "", 0, "", 2, progress, 0, kDataAndDrops, TBackupOptions::Tables),
              0)
        << Error();
    conn->SetOnMsg({});
    EXPECT_TRUE(markers().isEmpty()) << markers().join(' ').toStdString() << "\n" << toldWhileRunning; // removed at the end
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
    // Without drops a table that exists stops the restore before the database
    // changes; the message does not name the database or the account as made.
    TVNTObjectLists all;
    EXPECT_EQ(Restore(all, TBackupOptions::OptWithData), 1050);
    const std::string error = Error();
    EXPECT_NE(error.find("nichts auf dem Server geändert"), std::string::npos) << error;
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
// the table is whole, or the restore fails, names the table and leaves the
// database as it was.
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
        EXPECT_NE(error.find("nichts auf dem Server geändert"), std::string::npos) << error;
        EXPECT_EQ(Rows("CHECKSUM TABLE wide")[1][1], sum);
    }
    killer->Disconnect();
}

// A large block of a table that keeps its history loads in several sessions:
// its rows need the session setting the block takes before them in every
// session that inserts them. The block's worker is held just after it took the
// setting, while helpers are asked for.
// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlRestorePlanTest, ASharedBlockOfATableWithHistoryLoadsItsHistoryInEverySession)
{
    Exec("CREATE TABLE kept (id int PRIMARY KEY, t varchar(60)) ENGINE=InnoDB WITH SYSTEM VERSIONING");
    Exec("INSERT INTO kept SELECT seq, CONCAT('row ', seq, REPEAT(' x', seq % 20)) FROM seq_1_to_120000");
    Exec("UPDATE kept SET t = CONCAT(t, ' changed') WHERE id % 2 = 0");
    Exec("DELETE FROM kept WHERE id % 7 = 0");
    Backup();
    const std::string history = "SELECT CONCAT(COUNT(*), '/', BIT_XOR(CRC32(CONCAT_WS('|', id, t, ROW_START, "
                                "ROW_END)))) FROM kept FOR SYSTEM_TIME ALL";
    const std::string all = Value(history);
    const std::string sum = Rows("CHECKSUM TABLE kept")[1][1];
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(RestoreWithTheWorkerHeld());
        EXPECT_EQ(Value(history), all);
        EXPECT_EQ(Rows("CHECKSUM TABLE kept")[1][1], sum);
    }
}

// A statement in the middle of a large block that needs the rows before it (a
// script edited by hand) sees those rows and no later ones, though the block
// loads in several sessions. The block's worker is held just after it took the
// statement, while helpers are asked for.
// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlRestorePlanTest, AStatementInASharedBlockSeesTheRowsBeforeItOnly)
{
    Exec("CREATE TABLE wide (id int PRIMARY KEY, t varchar(60)) ENGINE=InnoDB");
    Exec("INSERT INTO wide SELECT seq, CONCAT('row ', seq, REPEAT(' x', seq % 20)) FROM seq_1_to_150000");
    Backup();
    // Before the block's middle INSERT, where helpers load: the even rows
    // before it go.
    std::string data = readAll(Data());
    const std::string insert = "INSERT INTO `" + db + "`.`wide` (`id`,`t`) VALUES (";
    std::vector<size_t> inserts;
    for (size_t i = data.find(insert); i != std::string::npos; i = data.find(insert, i + 1))
        inserts.push_back(i);
    ASSERT_GT(inserts.size(), 8u);
    const size_t at = inserts[inserts.size() / 2];
    const std::string first = data.substr(at + insert.size(), data.find(',', at + insert.size()) - at - insert.size());
    data.insert(at, "DELETE FROM `" + db + "`.`wide` WHERE id % 2 = 0;\r\n");
    writeFile(Data(), Resealed(data));
    Exec("DELETE FROM wide WHERE id % 2 = 0 AND id < " + first);
    const std::string sum = Rows("CHECKSUM TABLE wide")[1][1];
    ASSERT_NO_FATAL_FAILURE(RestoreWithTheWorkerHeld());
    EXPECT_EQ(Rows("CHECKSUM TABLE wide")[1][1], sum);
}

// A large InnoDB table, a child table whose foreign key points at it, small
// MyISAM and Aria tables, a view, a trigger, a routine and an event, restored
// with drops by three workers twenty times in a row: the large block loads in
// several sessions while the child's block loads beside it, and no session of
// the restore waits for another for good. A round the watchdog finds still
// running after a minute is ended by killing the restore's sessions, and fails.
// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlRestorePlanTest, AParentAndItsChildRestoreWithSeveralWorkersWithoutWaitingOnThemselves)
{
    for (const char *sql :
         {"CREATE TABLE big (id int PRIMARY KEY, v varchar(40)) ENGINE=InnoDB",
          "INSERT INTO big SELECT seq, CONCAT('row ', seq, REPEAT(' y', seq % 9)) FROM seq_1_to_150000",
          "CREATE TABLE child (id int PRIMARY KEY, p int, FOREIGN KEY (p) REFERENCES big(id)) ENGINE=InnoDB",
          "INSERT INTO child SELECT seq, seq * 7 FROM seq_1_to_3000",
          "CREATE TABLE small_m (n int PRIMARY KEY, t varchar(10)) ENGINE=MyISAM",
          "INSERT INTO small_m SELECT seq, 'm' FROM seq_1_to_500",
          "CREATE TABLE small_a (n int PRIMARY KEY, t varchar(10)) ENGINE=Aria",
          "INSERT INTO small_a SELECT seq, 'a' FROM seq_1_to_500",
          "CREATE VIEW v_child AS SELECT c.id, b.v FROM child c JOIN big b ON b.id = c.p",
          "CREATE TRIGGER trg_child BEFORE INSERT ON child FOR EACH ROW SET NEW.p = NEW.p",
          "CREATE FUNCTION f_big(i int) RETURNS int DETERMINISTIC RETURN i + 1",
          "CREATE EVENT ev_big ON SCHEDULE EVERY 1 DAY DO DELETE FROM small_m WHERE n < 0"})
        Exec(sql);
    Backup();
    const auto backedUp = State();
    Ref<IVNTConnection> watchdog;
    conn->CloneConnection(watchdog);
    ASSERT_TRUE(watchdog);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Exec("DELETE FROM child WHERE id % 3 = 0");
        std::atomic<bool> done{false}, hung{false};
        std::thread guard([&] {
            for (int i = 0; i < 600 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (done)
                return;
            hung = true;
            TData rows;
            TStringList info;
            watchdog->SelectResult("SELECT ID FROM information_schema.PROCESSLIST WHERE DB LIKE '#vnt\\_restore#%'",
                                   rows, info);
            for (size_t r = 1; r < rows.size(); ++r)
                watchdog->ExecDirect("KILL CONNECTION " + rows[r][0]);
        });
        TVNTObjectLists all;
        const int rc = conn->RestoreDB(Ddl(), db, all, "", 0, "", 3, nullptr, 0, kDataAndDrops, kAllKinds);
        done = true;
        guard.join();
        ASSERT_FALSE(hung) << "the restore's sessions waited on each other";
        ASSERT_EQ(rc, 0) << Error();
        ASSERT_EQ(conn->SelectDB(db), 0);
        ASSERT_EQ(State(), backedUp);
    }
    watchdog->Disconnect();
}

// A restore that waits for a lock a session of the user holds on a table it
// replaces waits only a few seconds, then fails, names the table and changes
// nothing. The user's session ends its transaction after a minute: a restore
// that waited for it without a bound would succeed then.
// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlRestorePlanTest, ARestoreWaitsForAUsersLockOnlyAFewSecondsAndNamesTheTable)
{
    Backup();
    Exec("DELETE FROM plain WHERE n = 1");
    const auto before = State();
    Ref<IVNTConnection> user;
    conn->CloneConnection(user);
    ASSERT_TRUE(user);
    ASSERT_EQ(user->SelectDB(db), 0);
    ASSERT_EQ(user->ExecDirect("START TRANSACTION"), 0);
    TData rows;
    TStringList info;
    ASSERT_EQ(user->SelectResult("SELECT COUNT(*) FROM plain", rows, info), 0);
    std::atomic<bool> done{false};
    std::thread ender([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        user->ExecDirect("COMMIT");
    });
    TVNTObjectLists onlyPlain;
    onlyPlain.Tables.Add("plain");
    const int rc = Restore(onlyPlain, kDataAndDrops, TBackupOptions::Tables);
    done = true;
    ender.join();
    const std::string error = Error();
    EXPECT_EQ(rc, 1205) << error;
    EXPECT_NE(error.find("`plain`"), std::string::npos) << error;
    EXPECT_EQ(State(), before);
    user->Disconnect();
}

// Rows the server would change on their way in come back as they were or not
// at all: rows that a CHECK constraint, turned off at the time, let in. A table
// versioned by transaction id, whose history the server takes no more, keeps
// its current rows, stamped anew, and every other table comes back with it;
// also from an older backup, which wrote the history with the period columns.
TEST_F(MySqlRestorePlanTest, RowsTheServerWouldChangeComeBackAsTheyWereOrNotAtAll)
{
    Exec("CREATE TABLE cv (id int PRIMARY KEY, a int CHECK (a > 0), CONSTRAINT t_chk CHECK (a < 100))");
    Exec("INSERT INTO cv VALUES (1, 50)");
    Exec("SET SESSION check_constraint_checks=0");
    Exec("INSERT INTO cv VALUES (2, -5), (3, 500)");
    Exec("SET SESSION check_constraint_checks=1");
    Exec("CREATE TABLE other (id int PRIMARY KEY)");
    Exec("INSERT INTO other VALUES (7)");
    Exec("CREATE TABLE sv (id int, x int, s bigint unsigned GENERATED ALWAYS AS ROW START, e bigint unsigned "
         "GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME(s, e)) ENGINE=InnoDB WITH SYSTEM VERSIONING");
    Exec("INSERT INTO sv (id, x) VALUES (1, 1), (2, 2), (3, 3)");
    Exec("UPDATE sv SET x = 10 WHERE id = 1");
    Exec("DELETE FROM sv WHERE id = 2");
    Backup();
    // The period values are the server's own transaction ids: they differ.
    auto withoutPeriods = [](std::map<std::string, std::string> s) {
        s.erase("checksum sv");
        return s;
    };
    const auto backedUp = withoutPeriods(State());
    const std::string data = readAll(Data());
    const std::string now = "INSERT INTO `" + db + "`.`sv` (`id`,`x`) VALUES ";
    ASSERT_NE(data.find(now), std::string::npos) << data;
    const std::string history = "SELECT GROUP_CONCAT(CONCAT_WS(':', id, x) ORDER BY id, x) FROM sv FOR SYSTEM_TIME ALL";
    // As an older backup wrote it: every row of the history with its period.
    std::string older = data;
    const size_t at = older.find(now), semicolon = older.find(";\r\n", at);
    older.replace(at, semicolon + 3 - at,
                  "/*!101100 SET @@session.system_versioning_insert_history=1 */;\r\nINSERT INTO `" + db +
                      "`.`sv` (`id`,`x`,`s`,`e`) VALUES " +
                      Value("SELECT GROUP_CONCAT(CONCAT('(', id, ',', x, ',', s, ',', e, ')') ORDER BY s, id) FROM sv "
                            "FOR SYSTEM_TIME ALL") +
                      ";\r\n/*!101100 SET @@session.system_versioning_insert_history=0 */;\r\n");
    for (const auto &[what, script] : {std::pair{"current rows", data}, std::pair{"older, with history", older}}) {
        SCOPED_TRACE(what);
        writeFile(Data(), Resealed(script));
        Exec("INSERT INTO other VALUES (8)");
        Exec("DELETE FROM cv WHERE id = 3");
        Exec("UPDATE sv SET x = 11 WHERE id = 3");
        ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
        EXPECT_EQ(withoutPeriods(State()), backedUp);
        EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS(':', id, a) ORDER BY id) FROM cv"), "1:50,2:-5,3:500");
        EXPECT_EQ(Value(history), "1:10,3:3");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM sv WHERE e = 18446744073709551615"), "2");
    }
}

// A restore whose data fails at its last block leaves the database as it was,
// as does one whose row the server would take only with a warning (a value cut).
TEST_F(MySqlRestorePlanTest, ARestoreWhoseLastBlockFailsLeavesTheDatabaseAsItWas)
{
    Exec("CREATE TABLE zz_last (id int PRIMARY KEY, v varchar(5)) ENGINE=InnoDB");
    Exec("INSERT INTO zz_last VALUES (1, 'a'), (2, 'b')");
    Backup();
    const std::string ddl = readAll(Ddl()), data = readAll(Data());
    const size_t last = data.rfind("(2,'b')");
    ASSERT_NE(last, std::string::npos);
    ASSERT_EQ(data.find("INSERT INTO", last), std::string::npos) << "not the last block";
    Exec("INSERT INTO parent VALUES (9, 9)");
    Exec("DELETE FROM plain WHERE n = 1");
    Exec("UPDATE zz_last SET v = 'c'");
    const auto before = State();
    struct Case {
        std::string what, row, says;
    };
    for (const Case &c : {Case{"a duplicate key", "(1,'b')", "`zz_last`"},
                          Case{"a value the server cuts", "(2,'bbbbbbbbbb')", "Warnung 1265"}}) {
        SCOPED_TRACE(c.what);
        std::string damaged = data;
        damaged.replace(last, 7, c.row);
        writeFile(Ddl(), ddl);
        writeFile(Data(), Resealed(damaged));
        EXPECT_NE(Restore({}, kDataAndDrops), 0);
        const std::string error = Error();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("nichts auf dem Server geändert"), std::string::npos) << error;
        EXPECT_EQ(State(), before);
    }
}

// A restore without its marker would leave a kill unnamed: it does not start.
// Alone on the server: the markers' folder is taken away for a moment.
TEST_F(MySqlRestorePlanTest, ARestoreWhoseMarkerCannotBeWrittenChangesNothing)
{
    Backup();
    Exec("INSERT INTO parent VALUES (9, 9)");
    const auto before = State();
    const QString folder = QString::fromStdString(mybackup::RestoreMarkerFolder()).chopped(1);
    QDir(folder).removeRecursively();
    {
        // The folder's name held by a plain file.
        QFile f(folder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const int rc = Restore({}, kDataAndDrops);
    const std::string error = Error();
    QFile::remove(folder);
    EXPECT_NE(rc, 0);
    EXPECT_NE(error.find("Markierung"), std::string::npos) << error;
    EXPECT_EQ(State(), before);
}

// When the catalogue query of a kind fails, what the server holds of it is
// unknown: the dialog is told, and the database is not dropped without asking.
// Alone on the server: the server's event table is taken away for a moment.
TEST_F(MySqlRestorePlanTest, AKindWhoseCatalogueCannotBeReadIsNotTakenAsNothingLost)
{
    Backup();
    Exec("RENAME TABLE mysql.event TO mysql.event_away");
    TVNTObjectLists listed;
    std::string database, delimiter;
    const int rc = conn->ProcessBackupFile(Ddl(), database, delimiter, listed, nullptr, 0);
    Exec("RENAME TABLE mysql.event_away TO mysql.event");
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(listed.NotInBackup.Count(), 1);
    EXPECT_NE(listed.NotInBackup[0].find("unbekannt"), std::string::npos) << listed.NotInBackup[0];
}

// A job of a worker that throws ends the run with an error, not the program.
TEST_F(MySqlRestorePlanTest, AWorkerJobThatThrowsFailsTheRunNotTheProgram)
{
    auto *mysql = dynamic_cast<TVNTMySql *>(conn.get());
    ASSERT_TRUE(mysql);
    TMySqlWorkerPool pool(*mysql, db, 2);
    ASSERT_EQ(pool.Start(2), 0);
    pool.Add([](TVNTMySql &) -> int { throw std::runtime_error("the job broke"); }, "Job");
    int seen = 0;
    while (!pool.Idle())
        pool.WaitForJobEnd(seen, std::chrono::milliseconds(100));
    EXPECT_NE(pool.Error(), 0);
    EXPECT_NE(pool.ErrorText().find("the job broke"), std::string::npos) << pool.ErrorText();
    pool.Stop();
}

// A server that refuses the restore a scratch database of its own: nothing
// changes, the user is told; in place only when agreed.
TEST_F(MySqlRestorePlanTest, WithoutAScratchDatabaseTheRestoreGoesInPlaceOnlyWhenAgreed)
{
    Backup();
    const std::string login = "s_" + db;
    const std::string account = "'" + login + "'@'%'";
    Exec("CREATE USER " + account + " IDENTIFIED BY 'scratch pw'");
    dropUser = account;
    Exec("GRANT ALL ON `" + db + "`.* TO " + account);
    Ref<IVNTConnection> limited = ConnectAs("limited", login, "scratch pw");
    ASSERT_TRUE(limited);
    Exec("DELETE FROM plain WHERE n = 1");
    const auto before = State();
    TVNTObjectLists onlyPlain;
    onlyPlain.Tables.Add("plain");
    EXPECT_NE(limited->RestoreDB(Ddl(), db, onlyPlain, "", 0, "", 2, nullptr, 0, kDataAndDrops,
                                 TBackupOptions::Tables),
              0);
    std::string error;
    limited->GetErrorText(error);
    EXPECT_NE(error.find("Arbeitsdatenbank"), std::string::npos) << error;
    EXPECT_EQ(State(), before);
    ASSERT_EQ(limited->RestoreDB(Ddl(), db, onlyPlain, "", 0, "", 2, nullptr, 0,
                                 kDataAndDrops | TBackupOptions::OptInPlace, TBackupOptions::Tables),
              0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(n ORDER BY n) FROM plain"), "1,2");
    limited->Disconnect();
}

// The restore of the kill tests below, in a process of its own: it makes the
// file VNT_KILL_READY after VNT_KILL_AFTER_US microseconds, or at the swap's
// step VNT_KILL_POINT (the trigger drop numbered VNT_KILL_COUNT, the rename,
// a key's add after its drop, the first statement after the point of no
// return, a last drop), and waits to be killed. With
// VNT_KILL_TABLE it restores that table alone, with VNT_KILL_WHOLE the whole
// database dropped as agreed.
TEST(MySqlRestoreKill, DISABLED_ChildRestoresUntilKilled)
{
    const char *database = std::getenv("VNT_KILL_DB"), *ddl = std::getenv("VNT_KILL_DDL");
    const char *ready = std::getenv("VNT_KILL_READY"), *after = std::getenv("VNT_KILL_AFTER_US");
    ASSERT_TRUE(database && ddl && ready && after);
    QStandardPaths::setTestModeEnabled(true);
    const auto server = mariadbServer();
    ASSERT_TRUE(server);
    RegisterDefinitionServices();
    Ref<TVNTDBManager> manager(TVNTObject::Create<TVNTDBManager>());
    RegisterMySqlEngine(manager.get());
    Ref<IVNTDefinition> d = manager->GetDefs()->Add();
    d->SetDriver("MYSQL_DRIVER");
    d->SetName("catalogue server");
    d->SetAsString("HOSTNAME", server->host);
    d->SetAsString("PORT", std::to_string(server->port));
    d->SetAsString("LOGIN", EncryptDB(server->user));
    d->SetAsString("PASSWORD", EncryptDB(server->password));
    Ref<IVNTConnection> conn;
    manager->GetConnectionByID("catalogue server", conn);
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->connect("", 0), 0);
    ASSERT_EQ(conn->SelectDB(database), 0);
    const std::string readyFile = ready;
    auto signal = [readyFile] {
        QFile f(QString::fromStdString(readyFile));
        (void)f.open(QIODevice::WriteOnly);
    };
    const std::string point = std::getenv("VNT_KILL_POINT") ? std::getenv("VNT_KILL_POINT") : "";
    const char *table = std::getenv("VNT_KILL_TABLE");
    std::thread timer([&] {
        if (!point.empty())
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(std::atoll(after)));
        signal();
    });
    int count = std::getenv("VNT_KILL_COUNT") ? std::atoi(std::getenv("VNT_KILL_COUNT")) : 1;
    myrestore::SwapFault() = [&](myrestore::TSwapPoint at, TVNTMySql &, const std::string &statement) {
        using P = myrestore::TSwapPoint;
        const bool here = (point == "trigger" && at == P::TriggerDrop && --count == 0) ||
                          (point == "renamed" && at == P::Renamed) ||
                          (point == "key" && at == P::Repoint && statement.find(" ADD CONSTRAINT ") != std::string::npos) ||
                          (point == "last" && at == P::LastDrop) || (point == "later" && at == P::Later) ||
                          (point == "make" && at == P::Make && --count == 0);
        if (here) {
            signal();
            for (;;)
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        return 0;
    };
    TVNTObjectLists lists;
    if (table)
        lists.Tables.Add(table);
    conn->RestoreDB(ddl, database, lists, "", 0, "", 2, nullptr, 0,
                    std::getenv("VNT_KILL_WHOLE") ? kDataAndDrops | TBackupOptions::OptDropDatabase : kDataAndDrops,
                    table ? TBackupOptions::Tables : kAllKinds);
    timer.join();
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The tables of a State(): their definitions and checksums.
static std::map<std::string, std::string> tablesOf(const std::map<std::string, std::string> &state)
{
    std::map<std::string, std::string> t;
    for (const auto &[key, value] : state)
        if (key.starts_with("checksum ")) {
            t[key] = value;
            const auto create = state.find("create " + key.substr(9));
            if (create != state.end())
                t[create->first] = create->second;
        }
    return t;
}

// A restore killed at random moments of every phase leaves the database as it
// was or as the backup holds it, or is named at the next connect.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestorePlanTest, ARestoreKilledAtRandomMomentsLeavesTheDatabaseBeforeOrAfterOrNamed)
{
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(40)) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_60000");
    Exec("CREATE TABLE child (id int PRIMARY KEY, p int, FOREIGN KEY (p) REFERENCES big (id)) ENGINE=InnoDB");
    Exec("INSERT INTO child VALUES (1, 1), (2, 2)");
    Backup();
    const std::string afterDdl = Ddl();
    QTemporaryDir beforeDir;
    ASSERT_TRUE(beforeDir.isValid());
    // The other state: rows and objects changed after the backup.
    Exec("UPDATE big SET t = 'changed' WHERE id % 7 = 0");
    Exec("DELETE FROM child WHERE id = 2");
    Exec("DROP FUNCTION f_add");
    Exec("CREATE FUNCTION f_add(x int, y int) RETURNS int(11) DETERMINISTIC RETURN x + y + 100");
    TVNTObjectLists all;
    ASSERT_EQ(conn->BackupDB(db, beforeDir.path().toStdString() + "/", all, 2, nullptr, 0, kDataAndDrops, kAllKinds),
              0)
        << Error();
    const std::string beforeDdl = beforeDir.path().toStdString() + "/DB_" + server->host + "_" + db + "/" + db + ".sql";
    const auto before = State();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Restore({}, kDataAndDrops, kAllKinds, afterDdl), 0) << Error();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    const auto after = State();
    ASSERT_NE(before, after);

    const std::string folder = mybackup::RestoreMarkerFolder();
    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<long long> moment(0, took.count());
    int asBefore = 0, asAfter = 0, named = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Restore({}, kDataAndDrops, kAllKinds, beforeDdl), 0) << Error();
        ASSERT_EQ(State(), before);
        const std::string ready = dir.path().toStdString() + "/ready" + std::to_string(round);
        ASSERT_TRUE(KillChildTestWhenReady("MySqlRestoreKill.DISABLED_ChildRestoresUntilKilled",
                                           {"VNT_KILL_DB=" + db, "VNT_KILL_DDL=" + afterDdl, "VNT_KILL_READY=" + ready,
                                            "VNT_KILL_AFTER_US=" + std::to_string(moment(random))},
                                           ready));
        // The server ends what the killed sessions ran.
        for (int i = 0; i < 500; ++i) {
            if (Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
                      "USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1) AND COMMAND <> 'Sleep'") == "0")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto state = State();
        std::vector<std::string> told;
        conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { told.push_back(text); });
        ASSERT_EQ(conn->Disconnect(), 0);
        ASSERT_EQ(conn->connect("", 0), 0);
        conn->SetOnMsg({});
        ASSERT_EQ(conn->SelectDB(db), 0) << "the database is gone";
        bool said = false;
        for (const auto &t : told)
            said = said || (t.find("nicht zu Ende geführt") != std::string::npos && t.find(db) != std::string::npos);
        // The tables change in one step: a killed run leaves them all as they
        // were or all as the backup holds them.
        const auto tables = tablesOf(state);
        EXPECT_TRUE(tables == tablesOf(before) || tables == tablesOf(after));
        if (state == before)
            ++asBefore;
        else if (state == after)
            ++asAfter;
        else
            EXPECT_TRUE(said) << "neither before nor after, and not named";
        named += said ? 1 : 0;
        // What a killed run left beside the database.
        for (const auto &row : Rows("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
                                    "'#vnt\\_%'"))
            if (row[0] != "SCHEMA_NAME")
                Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(row[0]));
        DropMarkers();
    }
    RecordProperty("before", asBefore);
    RecordProperty("after", asAfter);
    RecordProperty("named", named);
    EXPECT_GT(asBefore + asAfter + named, 0);
}

// A restore killed at each step of its swap that drops or re-points a live
// object (a replaced table's trigger drops, right after the rename, between a
// key's drop and its add, at the drops of what the backup lacks), whole or of
// one table: every routine, view, event, trigger and outside key made before it
// stands as it was, or the next connect names it with the file that keeps its
// exact text; a second restore gives what an uninterrupted one gives.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestorePlanTest, ARestoreKilledAtTheSwapLosesNoDefinitionUnnamed)
{
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(40)) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_200");
    Exec("CREATE TRIGGER lg_bi BEFORE INSERT ON big FOR EACH ROW SET NEW.t = CONCAT(NEW.t, '!')");
    Backup();
    const std::string afterDdl = Ddl();
    // Made after the backup: the objects a restore must not lose unnamed.
    Exec("CREATE TABLE extra (p int, CONSTRAINT fk_extra FOREIGN KEY (p) REFERENCES big (id)) ENGINE=InnoDB");
    Exec("INSERT INTO extra VALUES (3)");
    Exec("CREATE PROCEDURE p_new() SELECT 2");
    Exec("CREATE VIEW v_new AS SELECT id FROM big");
    Exec("CREATE EVENT e_new ON SCHEDULE EVERY 1 HOUR DISABLE DO DELETE FROM big WHERE id < 0");
    Exec("CREATE TRIGGER trg_new BEFORE INSERT ON big FOR EACH ROW PRECEDES lg_bi SET NEW.id = NEW.id + 0");
    QTemporaryDir beforeDir;
    ASSERT_TRUE(beforeDir.isValid());
    TVNTObjectLists all;
    ASSERT_EQ(conn->BackupDB(db, beforeDir.path().toStdString() + "/", all, 2, nullptr, 0, kDataAndDrops, kAllKinds),
              0)
        << Error();
    const std::string beforeDdl = beforeDir.path().toStdString() + "/DB_" + server->host + "_" + db + "/" + db + ".sql";
    const auto before = State();
    const auto definitions = Definitions();
    const auto statements = Definitions({}, true);
    struct Case {
        std::string point;
        bool whole;
        int count = 1;
    };
    std::map<bool, std::map<std::string, std::string>> uninterrupted, uninterruptedDefinitions;
    for (const Case &c : {Case{"renamed", false}, Case{"key", false}, Case{"trigger", false, 2},
                          Case{"renamed", true}, Case{"last", true}, Case{"trigger", true, 2}, Case{"make", true, 1},
                          Case{"make", true, 6}}) {
        SCOPED_TRACE(c.point + (c.whole ? " whole" : " one table"));
        TVNTObjectLists onlyBig;
        onlyBig.Tables.Add("big");
        auto restoreAfter = [&] {
            return c.whole ? conn->RestoreDB(afterDdl, db, {}, "", 0, "", 2, nullptr, 0,
                                             kDataAndDrops | TBackupOptions::OptDropDatabase, kAllKinds)
                           : conn->RestoreDB(afterDdl, db, onlyBig, "", 0, "", 2, nullptr, 0, kDataAndDrops,
                                             TBackupOptions::Tables);
        };
        auto restoreBefore = [&] {
            ASSERT_EQ(Restore({}, kDataAndDrops | TBackupOptions::OptDropDatabase, kAllKinds, beforeDdl), 0) << Error();
            ASSERT_EQ(State(), before);
            ASSERT_EQ(Definitions(), definitions);
        };
        if (!uninterrupted.count(c.whole)) {
            restoreBefore();
            ASSERT_EQ(restoreAfter(), 0) << Error();
            ASSERT_EQ(conn->SelectDB(db), 0);
            uninterrupted[c.whole] = State();
            uninterruptedDefinitions[c.whole] = Definitions();
        }
        restoreBefore();
        const std::string ready = dir.path().toStdString() + "/ready_" + c.point + (c.whole ? "_whole" : "");
        std::vector<std::string> vars = {"VNT_KILL_DB=" + db, "VNT_KILL_DDL=" + afterDdl, "VNT_KILL_READY=" + ready,
                                         "VNT_KILL_AFTER_US=0", "VNT_KILL_POINT=" + c.point,
                                         "VNT_KILL_COUNT=" + std::to_string(c.count)};
        vars.push_back(c.whole ? "VNT_KILL_WHOLE=1" : "VNT_KILL_TABLE=big");
        ASSERT_TRUE(KillChildTestWhenReady("MySqlRestoreKill.DISABLED_ChildRestoresUntilKilled", vars, ready));
        for (int i = 0; i < 500; ++i) {
            if (Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND "
                      "USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1) AND COMMAND <> 'Sleep'") == "0")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto told = Reconnect();
        std::string said;
        for (const auto &t : told)
            said += t + "\n";
        // Every definition stands as it was, or is named with its kept text.
        ExpectStandsOrNamed(statements, said);
        // Killed among the objects it makes in the target, short of its point
        // of no return: undone whole, every object as it was.
        if (c.point == "make") {
            EXPECT_EQ(State(), before) << said;
            EXPECT_EQ(Definitions(), definitions) << said;
        }
        // The outside key refers to the table in the database, or is named.
        const std::string extra =
            Value("SELECT CONCAT(CONSTRAINT_NAME, ' ', UNIQUE_CONSTRAINT_SCHEMA, ' ', REFERENCED_TABLE_NAME) FROM "
                  "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + db + "' AND TABLE_NAME='extra'");
        if (!c.whole && extra != "fk_extra " + db + " big") {
            EXPECT_TRUE(Names(told, "`fk_extra`")) << extra << "\n" << said;
        }
        // A second restore gives what an uninterrupted one gives.
        ASSERT_EQ(restoreAfter(), 0) << Error();
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(State(), uninterrupted[c.whole]);
        EXPECT_EQ(Definitions(), uninterruptedDefinitions[c.whole]);
        for (const auto &row : Rows("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
                                    "'#vnt\\_%'"))
            if (row[0] != "SCHEMA_NAME")
                Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(row[0]));
        DropMarkers();
    }
}

// What the target receives after the swap and cannot be tried in the scratch
// is checked before the target changes: a key of a table the restore leaves,
// which the swap would point at a restored table lacking the index it needs; a
// grant on a routine the target would not have. The live rows, keys and
// grants stay.
TEST_F(MySqlRestorePlanTest, WhatTheSwapWouldNeedIsCheckedBeforeAnyChange)
{
    const std::string account = "'k_" + db + "'@'%'";
    Exec("CREATE USER " + account);
    dropUser = account;
    Exec("CREATE TABLE kparent (id int PRIMARY KEY, code int) ENGINE=InnoDB");
    Exec("INSERT INTO kparent VALUES (1, 10), (2, 20)");
    Exec("CREATE PROCEDURE p_granted() SELECT 1");
    Exec("GRANT EXECUTE ON PROCEDURE `" + db + "`.p_granted TO " + account);
    Backup();
    Exec("INSERT INTO kparent VALUES (3, 30)");
    Exec("DELETE FROM plain WHERE n = 1");
    struct Case {
        std::string what, table;
        std::vector<std::string> change;
        std::string says;
    };
    for (const Case &c :
         {Case{"a key without its index",
               "kparent",
               {"ALTER TABLE kparent ADD INDEX (code)",
                "CREATE TABLE kchild (id int PRIMARY KEY, pc int, CONSTRAINT fk_kchild FOREIGN KEY (pc) REFERENCES "
                "kparent (code)) ENGINE=InnoDB",
                "INSERT INTO kchild VALUES (1, 30)"},
               "`fk_kchild`"},
          Case{"a grant on a routine the target lacks", "plain", {"DROP PROCEDURE p_granted"}, "`p_granted`"}}) {
        SCOPED_TRACE(c.what);
        for (const auto &sql : c.change)
            Exec(sql);
        const auto before = State();
        TVNTObjectLists onlyOne;
        onlyOne.Tables.Add(c.table);
        EXPECT_NE(Restore(onlyOne, kDataAndDrops, TBackupOptions::Tables), 0);
        const std::string error = Error();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
        EXPECT_EQ(State(), before);
    }
}

// In a restore of the whole database the target's own routines are dropped
// before the grants run: a grant whose routine only the target holds (the
// backup's script edited by hand) is refused before any change.
// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(MySqlRestorePlanTest, AWholeRestoreCountsOnlyTheBackupsRoutinesForItsGrants)
{
    const std::string account = "'w_" + db + "'@'%'";
    Exec("CREATE USER " + account);
    dropUser = account;
    Exec("CREATE PROCEDURE p_only() SELECT 1");
    Exec("GRANT EXECUTE ON PROCEDURE `" + db + "`.p_only TO " + account);
    Backup();
    // The routine's CREATE taken out of the script, its grant left.
    std::string ddl = readAll(Ddl());
    const size_t create = ddl.find("PROCEDURE `p_only`");
    ASSERT_NE(create, std::string::npos);
    const size_t from = ddl.rfind("DELIMITER ;;", create), to = ddl.find("DELIMITER ;\n", create);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    ddl.erase(from, to + std::string("DELIMITER ;\n").size() - from);
    ASSERT_NE(ddl.find("p_only"), std::string::npos) << "the grant stays";
    writeFile(Ddl(), Resealed(ddl));
    Exec("DELETE FROM plain WHERE n = 1");
    const auto before = State();
    EXPECT_NE(Restore({}, kDataAndDrops | TBackupOptions::OptDropDatabase), 0);
    const std::string error = Error();
    EXPECT_NE(error.find("`p_only`"), std::string::npos) << error;
    EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
    EXPECT_EQ(State(), before);
}

// A step after the rename that fails never costs the replaced tables' rows:
// while only keys were pointed the tables are swapped back; later they stay in
// the aside database, which the error and every connect name until it is gone,
// and the marker with it. An exception takes the same way out, and the
// session gets its settings back.
// Alone on the server: a left marker is named by the first connect to the server from this account, which another test's could be.
TEST_F(MySqlRestorePlanTest, AFailureAfterTheSwapKeepsEveryRowOfTheReplacedTables)
{
    const std::string account = "'g_" + db + "'@'%'";
    Exec("CREATE USER " + account);
    dropUser = account;
    Exec("GRANT SELECT ON `" + db + "`.* TO " + account);
    Exec("CREATE TABLE kparent (id int PRIMARY KEY, code int, KEY (code)) ENGINE=InnoDB");
    Exec("INSERT INTO kparent VALUES (1, 10), (2, 20)");
    Backup();
    Exec("INSERT INTO kparent VALUES (3, 30)");
    Exec("CREATE TABLE kchild (id int PRIMARY KEY, pc int, CONSTRAINT fk_kchild FOREIGN KEY (pc) REFERENCES "
         "kparent (code)) ENGINE=InnoDB");
    Exec("INSERT INTO kchild VALUES (1, 30)");
    // Objects made after the backup: a failure must not lose them with no copy.
    Exec("CREATE PROCEDURE p_new() SELECT 2");
    Exec("CREATE VIEW v_new AS SELECT id FROM kparent");
    Exec("CREATE EVENT e_new ON SCHEDULE EVERY 1 HOUR DISABLE DO DELETE FROM kparent WHERE id < 0");
    Exec("CREATE TRIGGER trg_new BEFORE INSERT ON kparent FOR EACH ROW SET NEW.code = NEW.code + 1");
    Exec("CREATE TRIGGER trg_new2 BEFORE INSERT ON kparent FOR EACH ROW PRECEDES trg_new SET NEW.code = NEW.code * 2");
    const auto before = State();
    const auto definitions = Definitions();
    const auto statements = Definitions({}, true);
    // Every object made before the restore stands as it was, or the error
    // names it with the file that keeps its exact text.
    auto keptOrNamed = [&](const std::string &error) { ExpectStandsOrNamed(statements, error); };
    enum class Way { SwappedBack, Aside };
    struct Case {
        std::string what;
        myrestore::TSwapFault fault;
        Way way;
        bool throws;
        // The whole database, dropped as agreed: the tables the backup lacks
        // go aside with the replaced ones.
        bool whole = false;
    };
    auto grantFails = [account](myrestore::TSwapPoint point, TVNTMySql &m, const std::string &statement) {
        if (point == myrestore::TSwapPoint::Later && statement.find("GRANT ") != std::string::npos) {
            onSession(m, "DROP USER IF EXISTS " + account);
            onSession(m, "SET SESSION sql_mode='NO_AUTO_CREATE_USER'");
        }
        return 0;
    };
    const std::vector<Case> cases = {
        {"a key that cannot be pointed",
         [](myrestore::TSwapPoint point, TVNTMySql &, const std::string &statement) {
             return point == myrestore::TSwapPoint::Repoint && statement.find(" ADD CONSTRAINT ") != std::string::npos
                        ? 1822
                        : 0;
         },
         Way::SwappedBack, false},
        {"a grant that fails", grantFails, Way::Aside, false},
        {"a grant that fails in a restore of the whole database", grantFails, Way::Aside, false, true},
        // Short of the point of no return the journal's reader undoes the
        // swap, on the session made again or after the exception.
        {"the session killed",
         [](myrestore::TSwapPoint point, TVNTMySql &m, const std::string &) {
             if (point == myrestore::TSwapPoint::Renamed)
                 onSession(m, "KILL CONNECTION " + std::to_string(m.Api().mysql_thread_id(m.Session())));
             return 0;
         },
         Way::SwappedBack, false},
        {"an exception",
         [](myrestore::TSwapPoint point, TVNTMySql &, const std::string &) -> int {
             if (point == myrestore::TSwapPoint::Renamed)
                 throw std::runtime_error("broken");
             return 0;
         },
         Way::SwappedBack, true},
        {"an exception past the point of no return",
         [](myrestore::TSwapPoint point, TVNTMySql &, const std::string &) -> int {
             if (point == myrestore::TSwapPoint::Later)
                 throw std::runtime_error("broken");
             return 0;
         },
         Way::Aside, true},
    };
    TVNTObjectLists onlyParent;
    onlyParent.Tables.Add("kparent");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Exec("CREATE USER IF NOT EXISTS " + account);
        Exec("GRANT SELECT ON `" + db + "`.* TO " + account);
        Exec("SET SESSION foreign_key_checks=1");
        myrestore::SwapFault() = c.fault;
        int rc = 0;
        bool thrown = false;
        try {
            rc = c.whole ? conn->RestoreDB(Ddl(), db, {}, "", 0, "", 2, nullptr, 0,
                                           kDataAndDrops | TBackupOptions::OptDropDatabase, kAllKinds)
                         : conn->RestoreDB(Ddl(), db, onlyParent, "", 0, "", 2, nullptr, 0, kDataAndDrops,
                                           TBackupOptions::Tables);
        } catch (const std::exception &) {
            thrown = true;
        }
        myrestore::SwapFault() = {};
        EXPECT_EQ(thrown, c.throws);
        const std::string error = Error();
        if (!c.throws) {
            EXPECT_NE(rc, 0);
        }
        ASSERT_EQ(conn->SelectDB(db), 0);
        // The session's own settings came back where it lived on.
        if (c.throws) {
            EXPECT_EQ(Value("SELECT @@SESSION.foreign_key_checks"), "1");
        }
        if (c.way == Way::SwappedBack) {
            EXPECT_NE(error.find("zurückgetauscht"), std::string::npos) << error;
            EXPECT_EQ(State(), before);
            EXPECT_EQ(Definitions(), definitions);
            continue;
        }
        keptOrNamed(error);
        // The marker names the run's aside database with the restored one.
        const auto told = Reconnect();
        std::string aside;
        for (const auto &t : told)
            if (t.find("nicht zu Ende geführt") != std::string::npos && t.find(db) != std::string::npos)
                aside = runDatabase(t, "#vnt_aside#");
        ASSERT_FALSE(aside.empty()) << error;
        if (!c.throws) {
            EXPECT_NE(error.find(aside), std::string::npos) << error;
        }
        const std::string qa = TVNTMySqlEngine::QuoteIdent(aside);
        // Every row the target lost stands in the aside database.
        for (const std::string &table : c.whole ? std::vector<std::string>{"kparent", "kchild", "plain"}
                                                : std::vector<std::string>{"kparent"})
            EXPECT_EQ(Rows("CHECKSUM TABLE " + qa + "." + table)[1][1], before.at("checksum " + table)) << table;
        EXPECT_TRUE(Names(told, aside));
        EXPECT_TRUE(Names(told, "nicht zu Ende geführt"));
        // Named again until it is gone.
        EXPECT_TRUE(Names(Reconnect(), aside));
        // The user takes the rows back.
        Exec("SET SESSION foreign_key_checks=0");
        for (const auto &row : Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + aside +
                                    "'")) {
            if (row[0] == "TABLE_NAME")
                continue;
            const std::string t = TVNTMySqlEngine::QuoteIdent(row[0]);
            Exec("DROP TABLE IF EXISTS `" + db + "`." + t);
            Exec("RENAME TABLE " + qa + "." + t + " TO `" + db + "`." + t);
        }
        // And makes again from their kept text what is missing, the first
        // trigger of an event first.
        for (const bool first : {true, false}) {
            const auto now = Definitions();
            for (const auto &[key, text] : definitions)
                if (!now.count(key) && text.ends_with(" 1") == first)
                    Exec(statements.at(key));
        }
        EXPECT_EQ(Definitions(), definitions);
        Exec("SET SESSION foreign_key_checks=1");
        Exec("DROP DATABASE " + qa);
        Exec("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent("#vnt_restore#" + aside.substr(11)));
        EXPECT_FALSE(Names(Reconnect(), aside));
        Exec("ALTER TABLE kchild DROP FOREIGN KEY fk_kchild");
        Exec("ALTER TABLE kchild ADD CONSTRAINT fk_kchild FOREIGN KEY (pc) REFERENCES kparent (code)");
        ASSERT_EQ(tablesOf(State()), tablesOf(before));
    }
}

// Every key of another table the swap points at the restored table is in the
// marker before the first of them changes (one synced write for them all); a
// restore that runs through, and one whose session is killed at the first of
// them, leave each key on the target's table.
TEST_F(MySqlRestorePlanTest, TheKeysTheSwapPointsAreJournaledBeforeTheFirstChanges)
{
    Exec("CREATE TABLE kparent (id int PRIMARY KEY, code int, KEY (code)) ENGINE=InnoDB");
    Exec("INSERT INTO kparent VALUES (1, 10), (2, 20)");
    Backup();
    for (const char *child : {"kchild", "kchild2"}) {
        Exec(std::string("CREATE TABLE ") + child + " (id int PRIMARY KEY, pc int, CONSTRAINT fk_" + child +
             " FOREIGN KEY (pc) REFERENCES kparent (code)) ENGINE=InnoDB");
        Exec(std::string("INSERT INTO ") + child + " VALUES (1, 20)");
    }
    const std::string folder = mybackup::RestoreMarkerFolder();
    // The key steps in this database's marker.
    auto journaledKeys = [&] {
        int steps = -1;
        for (const QString &m : QDir(QString::fromStdString(folder)).entryList({"restore-*.marker"}, QDir::Files)) {
            const std::string text = readAll(folder + m.toStdString());
            if (text.find("\ndatabase=" + db + "\n") == std::string::npos)
                continue;
            steps = 0;
            for (const char *op : {"\tkeydrop\t", "\tkeyadd\t"})
                for (size_t at = 0; (at = text.find(op, at)) != std::string::npos; ++at)
                    ++steps;
        }
        return steps;
    };
    TVNTObjectLists onlyParent;
    onlyParent.Tables.Add("kparent");
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed at the first key" : "run through");
        int atFirstKey = -1;
        myrestore::SwapFault() = [&](myrestore::TSwapPoint point, TVNTMySql &m, const std::string &) {
            if (point != myrestore::TSwapPoint::Repoint || atFirstKey >= 0)
                return 0;
            atFirstKey = journaledKeys();
            if (kill)
                onSession(m, "KILL CONNECTION " + std::to_string(m.Api().mysql_thread_id(m.Session())));
            return 0;
        };
        const int rc = Restore(onlyParent, kDataAndDrops, TBackupOptions::Tables);
        myrestore::SwapFault() = {};
        if (kill)
            EXPECT_NE(rc, 0);
        else
            EXPECT_EQ(rc, 0) << Error();
        // Each of the two keys dropped and added again.
        EXPECT_EQ(atFirstKey, 4);
        Reconnect();
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(CONSTRAINT_NAME, '>', UNIQUE_CONSTRAINT_SCHEMA, '.', "
                        "REFERENCED_TABLE_NAME) ORDER BY CONSTRAINT_NAME) FROM "
                        "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + db +
                        "' AND TABLE_NAME LIKE 'kchild%'"),
                  "fk_kchild>" + db + ".kparent,fk_kchild2>" + db + ".kparent");
        EXPECT_EQ(journaledKeys(), -1) << "the marker is gone";
    }
}

// Statements that are neither objects nor rows of a table run once: a dump of
// another tool written with REPLACE and an UPDATE appended give the rows the
// server's own client gives.
TEST_F(MySqlRestorePlanTest, StatementsThatAreNeitherObjectsNorRowsRunOnce)
{
    Exec("DROP EVENT ev_nightly");
    Exec("CREATE TABLE nokey (a int, b varchar(5)) ENGINE=InnoDB");
    Exec("INSERT INTO nokey VALUES (1, 'x'), (2, 'y')");
    Exec("CREATE TABLE pk (id int PRIMARY KEY, n int) ENGINE=InnoDB");
    Exec("INSERT INTO pk VALUES (1, 10)");
    const std::string file = Folder() + "replace.sql";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MYSQL_PWD", QString::fromStdString(server->password));
    const QStringList login = {"--host=" + QString::fromStdString(server->host),
                               "--port=" + QString::number(server->port),
                               "--user=" + QString::fromStdString(server->user)};
    QProcess dump;
    dump.setProcessEnvironment(env);
    dump.setStandardOutputFile(QString::fromStdString(file));
    dump.start("mariadb-dump", login + QStringList{"--replace", "--routines", "--triggers", "--databases",
                                                   QString::fromStdString(db)});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    writeFile(file, readAll(file) + "\nUPDATE pk SET n = n + 1;\n");
    QProcess client;
    client.setProcessEnvironment(env);
    client.setStandardInputFile(QString::fromStdString(file));
    client.start("mariadb", login);
    ASSERT_TRUE(client.waitForFinished(60000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    const auto byClient = State();
    ASSERT_EQ(Value("SELECT n FROM pk"), "11");
    Exec("UPDATE pk SET n = 5");
    Exec("INSERT INTO nokey VALUES (3, 'z')");
    ASSERT_EQ(Restore({}, kDataAndDrops | TBackupOptions::OptUncheckedFile, kAllKinds, file), 0) << Error();
    EXPECT_EQ(State(), byClient);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(a ORDER BY a) FROM nokey"), "1,2");
}

// The restore's own refusals before any change: a target database other than
// the one the backup's scripts name, tables that exist without drops. Neither is
// told as the server's word, and nothing changes.
TEST_F(MySqlRestorePlanTest, TheRestoresOwnRefusalsChangeNothingAndAreNotTheServersWord)
{
    Backup();
    Exec("DELETE FROM plain WHERE n = 1");
    const auto before = State();
    const std::string other = db + "_copy";
    // The queue the main window labels "Der Server meldet".
    RegisterErrorQueue();
    Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
    ASSERT_TRUE(queue);
    auto queued = [&] {
        std::vector<int> codes;
        for (int i = 0; i < queue->Count(); ++i)
            codes.push_back(queue->GetErrors(i)->ErrorNo);
        return codes;
    };
    struct Case {
        std::string what, target;
        int options, rc;
        std::string says;
    };
    for (const Case &c : {Case{"another database", other, kDataAndDrops, -37, "gehört zur Datenbank"},
                          Case{"tables that exist", db, TBackupOptions::OptWithData, 1050, "gibt es in der Datenbank"}}) {
        SCOPED_TRACE(c.what);
        queue->Clear();
        TVNTObjectLists all;
        EXPECT_EQ(conn->RestoreDB(Ddl(), c.target, all, "", 0, "", 2, nullptr, 0, c.options, kAllKinds), c.rc);
        const std::string error = Error();
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_TRUE(queued().empty()) << queued().front();
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(State(), before);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" + other + "'"), "0");
    }
    queue->Clear();
}

// The scratch database takes the backup's character set and collation: a
// sequence, which has none of its own, keeps its collation whether the target
// now has another one or is gone.
TEST_F(MySqlRestorePlanTest, ASequenceKeepsTheCollationOfTheBackupsDatabase)
{
    const bool latinServer = Value("SELECT @@character_set_server") == "latin1";
    const std::string mine = latinServer ? "utf8mb4_general_ci" : "latin1_swedish_ci";
    const std::string theirs = latinServer ? "latin1_swedish_ci" : "utf8mb4_general_ci";
    Exec("ALTER DATABASE `" + db + "` COLLATE " + mine);
    Exec("CREATE SEQUENCE seq7");
    Backup();
    auto collation = [&] {
        return Value("SELECT TABLE_COLLATION FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + db +
                     "' AND TABLE_NAME='seq7'");
    };
    ASSERT_EQ(collation(), mine);
    struct Case {
        std::string what, change;
    };
    for (const Case &c : {Case{"the target's collation changed", "ALTER DATABASE `" + db + "` COLLATE " + theirs},
                          Case{"the target gone", "DROP DATABASE `" + db + "`"}}) {
        SCOPED_TRACE(c.what);
        Exec(c.change);
        ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
        EXPECT_EQ(collation(), mine);
    }
}

// Two restores of a table killed in a row at the swap (after the rename, then
// between a key's drop and its add; between a key's drop and add twice), then
// a plain restore: every key that referred to the table refers to the
// target's table again (one of another database and one of the database), and
// a child row with a valid parent goes in, one without is refused.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestorePlanTest, TwoKilledRestoresInARowLeaveEveryKeyOnTheTargetsTable)
{
    const auto leftBefore = LeftDatabases();
    const std::string outer = db + "_ko";
    dropAtEnd.push_back(outer);
    Exec("DROP DATABASE IF EXISTS `" + outer + "`");
    Exec("CREATE DATABASE `" + outer + "`");
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(40)) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_200");
    Exec("CREATE TABLE inner_child (p int, CONSTRAINT fk_inner FOREIGN KEY (p) REFERENCES big (id)) ENGINE=InnoDB");
    Exec("CREATE TABLE `" + outer + "`.ext (p int, CONSTRAINT fk_ext FOREIGN KEY (p) REFERENCES `" + db +
         "`.big (id)) ENGINE=InnoDB");
    Exec("INSERT INTO inner_child VALUES (3)");
    Exec("INSERT INTO `" + outer + "`.ext VALUES (4)");
    Backup();
    TVNTObjectLists onlyBig;
    onlyBig.Tables.Add("big");
    for (const auto &kills : {std::vector<std::string>{"renamed", "key"}, std::vector<std::string>{"key", "key"}}) {
        SCOPED_TRACE(kills[0] + " then " + kills[1]);
        int round = 0;
        for (const auto &point : kills)
            KillRestoreAt(db, Ddl(), point, "big",
                          dir.path().toStdString() + "/ready_" + kills[0] + "_" + std::to_string(round++));
        Reconnect();
        ASSERT_EQ(Restore(onlyBig, kDataAndDrops, TBackupOptions::Tables), 0) << Error();
        for (const auto &[schema, key] : {std::pair<std::string, std::string>{db, "fk_inner"}, {outer, "fk_ext"}})
            EXPECT_EQ(Value("SELECT CONCAT(UNIQUE_CONSTRAINT_SCHEMA, '.', REFERENCED_TABLE_NAME) FROM "
                            "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + schema +
                            "' AND CONSTRAINT_NAME='" + key + "'"),
                      db + ".big")
                << key;
        Exec("SET SESSION foreign_key_checks=1");
        EXPECT_EQ(conn->ExecDirect("INSERT INTO `" + outer + "`.ext VALUES (5)"), 0) << Error();
        EXPECT_EQ(conn->ExecDirect("INSERT INTO inner_child VALUES (6)"), 0) << Error();
        EXPECT_NE(conn->ExecDirect("INSERT INTO `" + outer + "`.ext VALUES (100000)"), 0);
        Exec("DELETE FROM `" + outer + "`.ext WHERE p IN (5, 100000)");
        Exec("DELETE FROM inner_child WHERE p = 6");
        // Nothing of the killed runs is left once the journals were read but
        // the tables they had put in place, kept in their scratch.
        for (const auto &left : LeftDatabases()) {
            if (leftBefore.count(left))
                continue;
            EXPECT_TRUE(left.starts_with("#vnt_restore#")) << left;
            EXPECT_EQ(Value("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                            left + "'"),
                      "big");
            Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(left));
        }
        DropMarkers();
    }
}

// A restore of another database killed after its swap leaves that
// database's key pointing into its aside database: a restore of this
// database, which has a table of the same name, leaves the key alone; the
// other database's restore refuses until the connect undid that run, which
// points the key back at its table.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestorePlanTest, AKeyAnotherRestoreLeftAsideIsLeftToThatDatabasesRestore)
{
    const auto leftBefore = LeftDatabases();
    const std::string d2 = db + "_d2", other = db + "_oth";
    for (const auto &d : {d2, other}) {
        dropAtEnd.push_back(d);
        Exec("DROP DATABASE IF EXISTS `" + d + "`");
        Exec("CREATE DATABASE `" + d + "`");
    }
    Exec("CREATE TABLE `" + d2 + "`.customers (id int PRIMARY KEY, n varchar(20)) ENGINE=InnoDB");
    Exec("INSERT INTO `" + d2 + "`.customers VALUES (1, 'd2 one'), (2, 'd2 two')");
    Exec("CREATE TABLE `" + other + "`.orders (id int PRIMARY KEY, c int, CONSTRAINT fk_orders FOREIGN KEY (c) "
         "REFERENCES `" + d2 + "`.customers (id) ON DELETE CASCADE) ENGINE=InnoDB");
    Exec("INSERT INTO `" + other + "`.orders VALUES (10, 1), (11, 2)");
    Exec("CREATE TABLE customers (id int PRIMARY KEY, n varchar(20)) ENGINE=InnoDB");
    Exec("INSERT INTO customers VALUES (1, 'shop one')");
    TVNTObjectLists all;
    ASSERT_EQ(conn->BackupDB(d2, Folder(), all, 2, nullptr, 0, kDataAndDrops, kAllKinds), 0) << Error();
    Backup();
    const std::string d2Ddl = Folder() + "DB_" + server->host + "_" + d2 + "/" + d2 + ".sql";
    KillRestoreAt(d2, d2Ddl, "renamed", "customers", dir.path().toStdString() + "/ready_d2");
    const std::string keyOf = "SELECT CONCAT(UNIQUE_CONSTRAINT_SCHEMA, '.', REFERENCED_TABLE_NAME) FROM "
                              "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + other +
                              "' AND CONSTRAINT_NAME='fk_orders'";
    const std::string left = Value(keyOf);
    ASSERT_TRUE(left.starts_with("#vnt_aside#")) << left;
    const std::string orders = Rows("CHECKSUM TABLE `" + other + "`.orders")[1][1];
    TVNTObjectLists onlyCustomers;
    onlyCustomers.Tables.Add("customers");
    ASSERT_EQ(Restore(onlyCustomers, kDataAndDrops, TBackupOptions::Tables), 0) << Error();
    EXPECT_EQ(Value(keyOf), left);
    // Deleting this database's customer deletes no order of the other.
    Exec("SET SESSION foreign_key_checks=1");
    Exec("DELETE FROM customers WHERE id = 1");
    EXPECT_EQ(Rows("CHECKSUM TABLE `" + other + "`.orders")[1][1], orders);
    // The other database's restore refuses while its journal is left; the
    // next connect undoes that run, its key back on its table.
    EXPECT_NE(conn->RestoreDB(d2Ddl, d2, onlyCustomers, "", 0, "", 2, nullptr, 0, kDataAndDrops, TBackupOptions::Tables),
              0);
    EXPECT_EQ(Value(keyOf), left);
    Reconnect();
    EXPECT_EQ(Value(keyOf), d2 + ".customers");
    ASSERT_EQ(conn->RestoreDB(d2Ddl, d2, onlyCustomers, "", 0, "", 2, nullptr, 0, kDataAndDrops, TBackupOptions::Tables),
              0)
        << Error();
    EXPECT_EQ(Value(keyOf), d2 + ".customers");
    // The customers the killed run had put in place are kept in its scratch.
    for (const auto &kept : LeftDatabases())
        if (!leftBefore.count(kept)) {
            EXPECT_TRUE(kept.starts_with("#vnt_restore#")) << kept;
            Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(kept));
        }
    EXPECT_EQ(LeftDatabases(), leftBefore);
    Exec("DELETE FROM `" + d2 + "`.customers WHERE id = 2");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(id) FROM `" + other + "`.orders"), "10");
    conn->SelectDB(db);
    DropMarkers();
}

// A restore of every object without the database's drop: a trigger the backup
// lacks on a table the backup replaces goes with that table. The question
// before the restore says so, the run writes its exact text to its
// information, and no message says it stays.
TEST_F(MySqlRestorePlanTest, ATriggerTheBackupLacksGoesWithItsTableAndIsSaidSo)
{
    Exec("CREATE TABLE k2t (id int PRIMARY KEY, v varchar(20))");
    Exec("CREATE TRIGGER tr_old BEFORE INSERT ON k2t FOR EACH ROW SET NEW.v = 'old'");
    Backup();
    Exec("CREATE TRIGGER tr_new BEFORE INSERT ON k2t FOR EACH ROW FOLLOWS tr_old SET NEW.v = CONCAT(NEW.v, '+new')");
    const std::string text = Rows("SHOW CREATE TRIGGER tr_new")[1][2];
    TVNTObjectLists listed;
    std::string database, delimiter;
    ASSERT_EQ(conn->ProcessBackupFile(Ddl(), database, delimiter, listed, nullptr, 0), 0);
    ASSERT_EQ(listed.NotInBackup.Count(), 1);
    EXPECT_NE(listed.NotInBackup[0].find("`tr_new`"), std::string::npos) << listed.NotInBackup[0];
    EXPECT_NE(listed.NotInBackup[0].find("geht mit der Tabelle `k2t`"), std::string::npos) << listed.NotInBackup[0];
    std::vector<std::string> told;
    conn->SetOnMsg([&](IVNTConnection *, const std::string &t) { told.push_back(t); });
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, {}, "", 0, "", 2, nullptr, 0, kDataAndDrops, kAllKinds), 0) << Error();
    conn->SetOnMsg({});
    for (const auto &t : told)
        EXPECT_EQ(t.find("tr_new"), std::string::npos) << t;
    std::string info;
    conn->GetCmdInfo(info);
    conn->SelectDB(db);
    EXPECT_NE(info.find(text), std::string::npos) << info;
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + db +
                    "' AND EVENT_OBJECT_TABLE='k2t'"),
              "tr_old");
}

// A failure after the swap of a whole restore: the routine the restore
// dropped comes back, from its kept text or the backup's, with the rights an
// account held on it (the server's SHOW GRANTS), whether the failure came at
// its own CREATE or after it.
// Alone on the server: a left marker is named by the first connect to the server from this account, which another test's could be.
TEST_F(MySqlRestorePlanTest, ARoutinesRightsComeBackWithItThroughAFailureAfterTheSwap)
{
    const std::string account = BackupThenGrantOnFunction("x_");
    auto grants = [&] { return GrantsOf(account); };
    const std::string before = grants();
    ASSERT_NE(before.find("EXECUTE ON FUNCTION `" + db + "`.`f_add`"), std::string::npos) << before;
    for (const bool atItsCreate : {true, false}) {
        SCOPED_TRACE(atItsCreate ? "at the routine's create" : "after it");
        bool made = false, failed = false;
        myrestore::SwapFault() = [&](myrestore::TSwapPoint point, TVNTMySql &, const std::string &statement) {
            if ((point != myrestore::TSwapPoint::Later && point != myrestore::TSwapPoint::Make) || failed)
                return 0;
            const bool create = statement.find("f_add") != std::string::npos &&
                                statement.find("FUNCTION") != std::string::npos &&
                                statement.find("CREATE") != std::string::npos && statement.find("GRANT") == std::string::npos;
            if ((atItsCreate && create) || (!atItsCreate && made)) {
                failed = true;
                return 1044;
            }
            made = made || create;
            return 0;
        };
        EXPECT_NE(Restore({}, kDataAndDrops | TBackupOptions::OptDropDatabase), 0);
        myrestore::SwapFault() = {};
        EXPECT_TRUE(failed);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA='" + db +
                        "' AND ROUTINE_NAME='f_add'"),
                  "1");
        EXPECT_EQ(grants(), before);
        // The replaced tables back for the next case.
        for (const auto &row : Rows("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
                                    "'#vnt\\_%'"))
            if (row[0] != "SCHEMA_NAME")
                Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(row[0]));
        DropMarkers();
        ASSERT_EQ(Restore({}, kDataAndDrops | TBackupOptions::OptDropDatabase), 0) << Error();
        Exec("GRANT EXECUTE ON FUNCTION `" + db + "`.f_add TO " + account);
    }
}

// A failure while a whole restore makes its views, routines and triggers in
// the target, short of its point of no return: what it made goes, what it
// replaced comes back with its rights, the tables swap back. An object made
// by hand meanwhile under the name of one the restore had made is not the
// restore's: it stays as made, and the message names it.
// Alone on the server: a left marker is named by the first connect to the server from this account, which another test's could be.
TEST_F(MySqlRestorePlanTest, AFailureAmongTheObjectsUndoesOnlyWhatTheRestoreMade)
{
    // Changed since the backup: replaced by the restore, put back by its undoing.
    const std::string account = BackupThenGrantOnFunction("y_");
    Exec("CREATE OR REPLACE VIEW v_comment AS SELECT 'since' AS closer, a FROM parent");
    Exec("CREATE TRIGGER trg_since AFTER INSERT ON parent FOR EACH ROW SET @since = 1");
    auto grants = [&] { return GrantsOf(account); };
    const auto before = State();
    const auto definitions = Definitions();
    const std::string grantsBefore = grants();
    // Made by hand under a name the restore made: key, and the statement.
    const std::vector<std::pair<std::string, std::string>> byHand = {
        {"FUNCTION f_add", "CREATE OR REPLACE FUNCTION f_add(x int, y int) RETURNS int DETERMINISTIC RETURN x - y"},
        {"PROCEDURE p odd'", "CREATE OR REPLACE PROCEDURE `p odd'`(IN n int) SELECT n + 1"},
        {"VIEW v_parent", "CREATE OR REPLACE VIEW v_parent AS SELECT 1 AS one"},
        {"VIEW v_comment", "CREATE OR REPLACE VIEW v_comment AS SELECT 2 AS two"},
        {"VIEW odd view'", "CREATE OR REPLACE VIEW `odd view'` AS SELECT 3 AS three"},
        {"TRIGGER trg_parent", "CREATE OR REPLACE TRIGGER trg_parent BEFORE INSERT ON parent FOR EACH ROW SET NEW.b = 7"},
    };
    enum class How { Refused, Killed, Stranger };
    struct Case {
        std::string what;
        int at; // the statement among the objects that fails
        How how;
    };
    for (const Case &c : {Case{"refused at the first", 1, How::Refused}, Case{"refused at the fourth", 4, How::Refused},
                          Case{"the session killed at the third", 3, How::Killed},
                          Case{"one made by hand meanwhile", 5, How::Stranger}}) {
        SCOPED_TRACE(c.what);
        int seen = 0;
        bool failed = false;
        std::string made, hand;
        myrestore::SwapFault() = [&](myrestore::TSwapPoint point, TVNTMySql &m, const std::string &statement) {
            if (point != myrestore::TSwapPoint::Make || failed)
                return 0;
            if (++seen < c.at) {
                for (const auto &[key, text] : byHand)
                    if (statement.find("CREATE") != std::string::npos &&
                        statement.find(key.substr(key.find(' ') + 1)) != std::string::npos)
                        made = key;
                return 0;
            }
            failed = true;
            if (c.how == How::Killed)
                onSession(m, "KILL CONNECTION " + std::to_string(m.Api().mysql_thread_id(m.Session())));
            if (c.how != How::Stranger)
                return c.how == How::Refused ? 1044 : 0;
            for (const auto &[key, text] : byHand)
                if (key == made) {
                    onSession(m, text);
                    hand = key;
                }
            return 1044;
        };
        EXPECT_NE(Restore({}, kDataAndDrops | TBackupOptions::OptDropDatabase), 0);
        myrestore::SwapFault() = {};
        ASSERT_TRUE(failed);
        const std::string error = Error();
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_NE(error.find("zurückgetauscht"), std::string::npos) << error;
        EXPECT_EQ(tablesOf(State()), tablesOf(before));
        EXPECT_EQ(grants(), grantsBefore);
        if (c.how != How::Stranger) {
            EXPECT_EQ(State(), before) << error;
            EXPECT_EQ(Definitions(), definitions) << error;
            DropMarkers();
            continue;
        }
        ASSERT_FALSE(hand.empty()) << "no object of the list made before the fifth statement";
        // The hand-made one stands as made and is named; the rest as before.
        auto now = Definitions();
        EXPECT_NE(now[hand], definitions.at(hand));
        EXPECT_NE(error.find(hand.substr(hand.find(' ') + 1)), std::string::npos) << error;
        now.erase(hand);
        auto rest = definitions;
        rest.erase(hand);
        EXPECT_EQ(now, rest);
        DropMarkers();
    }
}

// A database whose name is not ASCII, a trigger made under a latin1 client,
// a failure right after the rename: the tables are swapped back and the
// trigger stands as it was, no aside database is left, the table that was
// live for a moment is kept in the scratch, and the message says the tables
// were swapped back, not that the restore made them.
// Alone on the server: it counts the scratch and aside databases on the server.
TEST_F(MySqlRestorePlanTest, AKeptTriggerOfANonAsciiDatabaseStandsAgainAfterAFailureAtTheRename)
{
    const auto leftBefore = LeftDatabases();
    const std::string probe = "vnt\xc3\xa4_" + db;
    const std::string qp = TVNTMySqlEngine::QuoteIdent(probe);
    dropAtEnd.push_back(probe);
    Exec("DROP DATABASE IF EXISTS " + qp);
    Exec("CREATE DATABASE " + qp + " CHARACTER SET utf8mb4");
    Exec("CREATE TABLE " + qp + ".t (id int PRIMARY KEY, v varchar(20)) CHARACTER SET utf8mb4");
    Exec("INSERT INTO " + qp + ".t VALUES (1, 'a'), (2, 'b')");
    ASSERT_EQ(conn->SelectDB(probe), 0);
    Exec("SET NAMES latin1");
    Exec("CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '\xe4')");
    Exec("SET NAMES utf8mb4");
    TVNTObjectLists all;
    ASSERT_EQ(conn->BackupDB(probe, Folder(), all, 2, nullptr, 0, kDataAndDrops, kAllKinds), 0) << Error();
    const std::string ddl = Folder() + "DB_" + server->host + "_" + probe + "/" + probe + ".sql";
    Exec("INSERT INTO " + qp + ".t VALUES (3, 'c')");
    const std::string checksum = Rows("CHECKSUM TABLE " + qp + ".t")[1][1];
    // The trigger as the server shows it, but for when it was made.
    auto shown = [&] {
        auto row = Rows("SHOW CREATE TRIGGER " + qp + ".t_bi").at(1);
        row.resize(6);
        return row;
    };
    const auto trigger = shown();
    myrestore::SwapFault() = [](myrestore::TSwapPoint point, TVNTMySql &, const std::string &) {
        return point == myrestore::TSwapPoint::Renamed ? 1205 : 0;
    };
    TVNTObjectLists onlyT;
    onlyT.Tables.Add("t");
    EXPECT_NE(conn->RestoreDB(ddl, probe, onlyT, "", 0, "", 2, nullptr, 0, kDataAndDrops, TBackupOptions::Tables), 0);
    myrestore::SwapFault() = {};
    const std::string error = Error();
    EXPECT_NE(error.find("zurückgetauscht"), std::string::npos) << error;
    EXPECT_EQ(error.find("Tabelle angelegt"), std::string::npos) << error;
    EXPECT_EQ(error.find("#vnt_aside#"), std::string::npos) << error;
    EXPECT_EQ(Rows("CHECKSUM TABLE " + qp + ".t")[1][1], checksum);
    EXPECT_EQ(shown(), trigger);
    // The table the rename had put in place was live: it is kept in the
    // run's scratch, which the message names, not dropped.
    auto left = LeftDatabases();
    for (const auto &d : leftBefore)
        left.erase(d);
    ASSERT_EQ(left.size(), 1u);
    const std::string kept = *left.begin();
    EXPECT_TRUE(kept.starts_with("#vnt_restore#")) << kept;
    EXPECT_NE(error.find(TVNTMySqlEngine::QuoteIdent(kept)), std::string::npos) << error;
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + kept + "'"),
              "t");
    Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(kept));
    conn->SelectDB(db);
}

// A trigger made with the database's name on its name and its table: the
// restore builds it in the scratch, never on the live table, through a
// failure at the swap (the live table and its triggers as they were) and over
// the live database (the backup's rows and its one trigger).
TEST_F(MySqlRestorePlanTest, AQualifiedTriggerIsBuiltInTheScratchNeverOnTheLiveTable)
{
    Exec("CREATE TABLE qt_t (id int PRIMARY KEY, v varchar(20))");
    Exec("INSERT INTO qt_t VALUES (1, 'a'), (2, 'b')");
    Exec("CREATE TABLE qt_u (id int PRIMARY KEY)");
    Exec("INSERT INTO qt_u VALUES (1)");
    Exec("CREATE TRIGGER `" + db + "`.qtr BEFORE INSERT ON `" + db + "`.qt_t FOR EACH ROW SET NEW.v = UPPER(NEW.v)");
    Backup();
    const std::string backedUp = Rows("CHECKSUM TABLE qt_t")[1][1];
    Exec("DROP TRIGGER qtr");
    Exec("INSERT INTO qt_t VALUES (3, 'c')");
    const std::string live = Rows("CHECKSUM TABLE qt_t")[1][1];
    const std::string triggersOf = "SELECT IFNULL(GROUP_CONCAT(TRIGGER_NAME), '') FROM information_schema.TRIGGERS "
                                   "WHERE TRIGGER_SCHEMA='" + db + "' AND EVENT_OBJECT_TABLE='qt_t'";
    // A script whose trigger names another database is refused before any
    // change, naming what it would have changed.
    {
        const std::string other = OtherDatabase(), data = readAll(Data());
        Exec("CREATE TABLE `" + other + "`.qt_t (id int PRIMARY KEY, v varchar(20))");
        const std::string from = "ON `" + db + "`.qt_t", to = "ON `" + other + "`.qt_t";
        std::string edited = data;
        const size_t at = edited.find(from);
        ASSERT_NE(at, std::string::npos);
        edited.replace(at, from.size(), to);
        writeFile(Data(), Resealed(edited));
        const auto before = State();
        EXPECT_NE(Restore({}, kDataAndDrops), 0);
        const std::string error = Error();
        EXPECT_NE(error.find("`" + other + "`.`qt_t`"), std::string::npos) << error;
        EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
        EXPECT_EQ(State(), before);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + other + "'"), "0");
        writeFile(Data(), data);
    }
    myrestore::SwapFault() = [](myrestore::TSwapPoint point, TVNTMySql &, const std::string &) {
        return point == myrestore::TSwapPoint::Renamed ? 1205 : 0;
    };
    EXPECT_NE(Restore({}, kDataAndDrops), 0);
    myrestore::SwapFault() = {};
    EXPECT_EQ(Rows("CHECKSUM TABLE qt_t")[1][1], live);
    EXPECT_EQ(Value(triggersOf), "");
    ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
    EXPECT_EQ(Rows("CHECKSUM TABLE qt_t")[1][1], backedUp);
    EXPECT_EQ(Value(triggersOf), "qtr");
}

// An account that may drop a trigger of another definer but could not make it
// again (no SUPER, no SET USER): the restore refuses before its first change
// and names the trigger.
// Alone on the server: it counts the scratch and aside databases on the server.
TEST_F(MySqlRestorePlanTest, ARestoreThatCouldNotMakeAgainWhatItDropsChangesNothing)
{
    const auto leftBefore = LeftDatabases();
    const std::string lim = db + "_lim";
    dropAtEnd.push_back(lim);
    Exec("DROP DATABASE IF EXISTS `" + lim + "`");
    Exec("CREATE DATABASE `" + lim + "`");
    Exec("CREATE TABLE `" + lim + "`.lt (id int PRIMARY KEY, v varchar(20))");
    Exec("INSERT INTO `" + lim + "`.lt VALUES (1, 'a')");
    TVNTObjectLists all;
    ASSERT_EQ(conn->BackupDB(lim, Folder(), all, 2, nullptr, 0, kDataAndDrops, kAllKinds), 0) << Error();
    const std::string ddl = Folder() + "DB_" + server->host + "_" + lim + "/" + lim + ".sql";
    // Made after the backup by this test's account: the restore would drop it with its table.
    Exec("CREATE TRIGGER `" + lim + "`.lt_bi BEFORE INSERT ON `" + lim + "`.lt FOR EACH ROW SET NEW.v = UPPER(NEW.v)");
    Exec("INSERT INTO `" + lim + "`.lt VALUES (2, 'b')");
    const std::string account = "vnt_lim_" + std::to_string(getpid());
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const std::string who = "'" + account + "'@'" + host + "'";
        Exec("CREATE USER " + who + " IDENTIFIED BY 'pw_lim'");
        Exec("GRANT ALL ON `" + lim + "`.* TO " + who);
        Exec("GRANT ALL ON `#vnt%`.* TO " + who);
        Exec("GRANT SELECT ON `" + db + "`.* TO " + who);
    }
    const std::string checksum = Rows("CHECKSUM TABLE `" + lim + "`.lt")[1][1];
    const std::string trigger = Rows("SHOW CREATE TRIGGER `" + lim + "`.lt_bi")[1][2];
    Ref<IVNTConnection> limited = ConnectAs("no definer right", account, "pw_lim");
    ASSERT_TRUE(limited);
    ASSERT_EQ(limited->SelectDB(lim), 0);
    TVNTObjectLists onlyLt;
    onlyLt.Tables.Add("lt");
    const int rc = limited->RestoreDB(ddl, lim, onlyLt, "", 0, "", 2, nullptr, 0, kDataAndDrops, TBackupOptions::Tables);
    std::string error;
    limited->GetErrorText(error);
    limited->Disconnect();
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("DROP USER '" + account + "'@'" + host + "'");
    EXPECT_NE(rc, 0);
    EXPECT_NE(error.find("`lt_bi`"), std::string::npos) << error;
    EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
    EXPECT_EQ(Rows("CHECKSUM TABLE `" + lim + "`.lt")[1][1], checksum);
    EXPECT_EQ(Rows("SHOW CREATE TRIGGER `" + lim + "`.lt_bi")[1][2], trigger);
    EXPECT_EQ(LeftDatabases(), leftBefore);
}

// The journal's recovery. A fixture of the target `db` with `big` (300 rows,
// a trigger, a key from another database's `ext`) and `ar`; a restore of
// `big` is killed after its RENAME, or fails there and swaps back; then the
// user goes on working (a row into the swapped-in table, a key made from
// another database) and the definition's own connection connects. Judged by
// the server: every row the user wrote stands in a table that exists (the
// target's, or the swapped-in one kept in a database the messages name),
// every key refers to a table that exists and not into a database of the
// run, the trigger stands, and the next restore of another table changes
// nothing of it.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestorePlanTest, AKilledOrFailedSwapIsPutRightAtTheConnectAndKeepsEveryRowAndKey)
{
    const std::string d2 = db + "_d2";
    dropAtEnd.push_back(d2);
    Exec("DROP DATABASE IF EXISTS `" + d2 + "`");
    Exec("CREATE DATABASE `" + d2 + "`");
    Exec("CREATE TABLE big (id int PRIMARY KEY, t varchar(40)) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_300");
    Exec("CREATE TABLE ar (id int PRIMARY KEY) ENGINE=InnoDB");
    Exec("INSERT INTO ar VALUES (1), (2)");
    Exec("CREATE TRIGGER big_bi BEFORE INSERT ON big FOR EACH ROW SET NEW.t = CONCAT('trg ', NEW.t)");
    Exec("CREATE TABLE `" + d2 + "`.ext (p int, CONSTRAINT fk_ext FOREIGN KEY (p) REFERENCES `" + db +
         "`.big (id)) ENGINE=InnoDB");
    Exec("INSERT INTO `" + d2 + "`.ext VALUES (4)");
    Backup();
    const std::string bigBefore = Rows("CHECKSUM TABLE big")[1][1];
    TVNTObjectLists onlyBig, onlyAr;
    onlyBig.Tables.Add("big");
    onlyAr.Tables.Add("ar");
    enum class Then { WriteARow, MakeAKey, Nothing };
    struct Case {
        std::string what;
        bool kill; // else the swap fails at the rename and swaps back
        Then then;
    };
    const std::vector<Case> cases = {
        {"a row into the swapped-in table after a kill", true, Then::WriteARow},
        {"a key from another database onto the swapped-in table after a kill", true, Then::MakeAKey},
        {"a kill after the rename, nothing else", true, Then::Nothing},
        {"a failed restore that swapped back and could not make its trigger again", false, Then::Nothing},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kill) {
            KillRestoreAt(db, Ddl(), "renamed", "big", dir.path().toStdString() + "/ready_" + std::to_string(round++));
        } else {
            // The run swaps back but cannot make its trigger again: a trigger
            // of that name stands meanwhile on another table.
            const std::string conflict = "CREATE TRIGGER `" + db + "`.big_bi BEFORE INSERT ON `" + db +
                                         "`.ar FOR EACH ROW SET NEW.id = NEW.id";
            myrestore::SwapFault() = [conflict](myrestore::TSwapPoint point, TVNTMySql &m, const std::string &) {
                if (point != myrestore::TSwapPoint::Renamed)
                    return 0;
                onSession(m, conflict);
                return 1205;
            };
            EXPECT_NE(Restore(onlyBig, kDataAndDrops, TBackupOptions::Tables), 0);
            myrestore::SwapFault() = {};
            EXPECT_NE(Error().find("zurückgetauscht"), std::string::npos) << Error();
            Exec("DROP TRIGGER big_bi");
        }
        // Another session goes on working on what is live now.
        Exec("SET SESSION foreign_key_checks=1");
        if (c.then == Then::WriteARow)
            Exec("INSERT INTO big VALUES (5000, 'written after')");
        if (c.then == Then::MakeAKey)
            Exec("CREATE TABLE `" + d2 + "`.c2 (p int, CONSTRAINT fk_c2 FOREIGN KEY (p) REFERENCES `" + db +
                 "`.big (id)) ENGINE=InnoDB");
        const auto told = Reconnect();
        std::string all;
        for (const auto &t : told)
            all += t + "\n";
        if (c.kill) {
            EXPECT_TRUE(Names(told, "beim Verbinden zurückgenommen")) << all;
        }
        // The next restore of another table of the target.
        ASSERT_EQ(Restore(onlyAr, kDataAndDrops, TBackupOptions::Tables), 0) << Error();
        EXPECT_EQ(Rows("CHECKSUM TABLE big")[1][1], bigBefore);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + db +
                        "' AND TRIGGER_NAME='big_bi' AND EVENT_OBJECT_TABLE='big'"),
                  "1");
        // Every key refers to a table that exists, none into a database of a run.
        for (const auto &row : Rows("SELECT CONSTRAINT_NAME, UNIQUE_CONSTRAINT_SCHEMA, REFERENCED_TABLE_NAME FROM "
                                    "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + d2 + "'")) {
            if (row[0] == "CONSTRAINT_NAME")
                continue;
            EXPECT_EQ(row[1] + "." + row[2], db + ".big") << row[0];
        }
        Exec("SET SESSION foreign_key_checks=1");
        EXPECT_EQ(conn->ExecDirect("INSERT INTO `" + d2 + "`.ext VALUES (7)"), 0) << Error();
        if (c.then == Then::MakeAKey) {
            EXPECT_EQ(conn->ExecDirect("INSERT INTO `" + d2 + "`.c2 VALUES (8)"), 0) << Error();
        }
        // The swapped-in table is kept where the messages say, with the row
        // written after the swap.
        const auto left = LeftDatabases();
        for (const auto &kept : left) {
            EXPECT_TRUE(Names(told, TVNTMySqlEngine::QuoteIdent(kept)) || Names(told, kept)) << kept << "\n" << all;
        }
        if (c.then == Then::WriteARow) {
            bool found = false;
            for (const auto &kept : left)
                found = found || (Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + kept +
                                        "' AND TABLE_NAME='big'") == "1" &&
                                  Value("SELECT COUNT(*) FROM " + TVNTMySqlEngine::QuoteIdent(kept) +
                                        ".big WHERE id=5000") == "1");
            EXPECT_TRUE(found) << "the row written after the swap is gone";
        }
        // The next case starts from the fixture.
        Exec("SET SESSION foreign_key_checks=0");
        for (const auto &kept : left)
            Exec("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(kept));
        Exec("DROP TABLE IF EXISTS `" + d2 + "`.c2");
        Exec("DELETE FROM `" + d2 + "`.ext WHERE p <> 4");
        Exec("SET SESSION foreign_key_checks=1");
        DropMarkers();
    }
}

// A marker the program did not write whole, or that names what is not its
// run's own, is named at the connect, never acted on and never deleted, and
// the next restore of its database refuses: the other database `o1`, its
// view and an account's rights stay as they were. A folder under a marker's
// name is named as one and holds back nothing.
// Alone on the server: a file in the markers' folder that names no server is named at every connect of the tests beside it.
TEST_F(MySqlRestorePlanTest, AMarkerThatNamesWhatIsNotItsOwnIsNamedAndNeverActedOn)
{
    const std::string o1 = db + "_o1", qo = "`" + o1 + "`";
    dropAtEnd.push_back(o1);
    Exec("DROP DATABASE IF EXISTS " + qo);
    Exec("CREATE DATABASE " + qo);
    Exec("CREATE TABLE " + qo + ".ext (id int PRIMARY KEY, v varchar(20)) ENGINE=InnoDB");
    Exec("INSERT INTO " + qo + ".ext VALUES (1, 'one'), (2, 'two')");
    Exec("CREATE VIEW " + qo + ".v_ext AS SELECT id FROM " + qo + ".ext");
    const std::string planted = "'p_" + db + "'@'%'";
    Exec("CREATE USER " + planted);
    dropUser = planted;
    Exec("CREATE PROCEDURE p_own() SELECT 1");
    Backup();
    auto otherState = [&] {
        std::string s = Rows("CHECKSUM TABLE " + qo + ".ext")[1][1] + "|" +
                        Value("SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM information_schema.TABLES "
                              "WHERE TABLE_SCHEMA='" + o1 + "'");
        for (const auto &row : Rows("SHOW GRANTS FOR " + planted))
            s += "|" + row[0];
        return s;
    };
    const std::string before = otherState();
    const std::string folder = mybackup::RestoreMarkerFolder();
    const std::string run = "00000000feedbeef";
    const std::string scratch = "#vnt_restore#" + run, aside = "#vnt_aside#" + run;
    auto info = [&] {
        mybackup::TRestoreMarkerInfo i;
        i.run = run;
        i.server = server->host + ":" + std::to_string(server->port);
        i.database = db;
        i.backup = Ddl();
        i.started = "2026-01-01T00:00:00Z";
        i.changes = "big";
        i.scratch = scratch;
        i.aside = aside;
        return i;
    };
    auto drop = [&](const std::string &database, const std::string &kind, const std::string &name,
                    const std::string &text, std::vector<std::string> grants = {}) {
        mybackup::TJournalStep s;
        s.op = "drop";
        s.object.kind = kind;
        s.object.database = database;
        s.object.name = name;
        s.object.text = text;
        s.object.grants = std::move(grants);
        s.done = true;
        return s;
    };
    struct Case {
        std::string what;
        std::function<void(mybackup::TRestoreMarkerInfo &)> edit;
        // A change of the written file's text.
        std::function<std::string(std::string)> text;
        std::string said = "wird nicht ausgeführt";
    };
    const std::vector<Case> cases = {
        {"the scratch names another database", [&](auto &i) { i.scratch = o1; }, {}},
        {"the aside names another database", [&](auto &i) { i.aside = o1; }, {}},
        {"a rename pair outside target, scratch and aside",
         [&](auto &i) {
             mybackup::TJournalStep s;
             s.op = "rename";
             s.renames.push_back({o1, "ext", scratch, "ext"});
             s.done = true;
             i.steps.push_back(s);
         },
         {}},
        {"a drop step in another database",
         [&](auto &i) { i.steps.push_back(drop(o1, "VIEW", "v_new", "CREATE VIEW `v_new` AS SELECT 1")); }, {}},
        {"an object text that makes another database's object",
         [&](auto &i) { i.steps.push_back(drop(db, "VIEW", "v_new", "CREATE VIEW " + qo + ".`v_new` AS SELECT 1")); },
         {}},
        {"a grant on another object",
         [&](auto &i) {
             i.steps.push_back(drop(db, "PROCEDURE", "p_own", "CREATE PROCEDURE `p_own`() SELECT 1",
                                    {"GRANT SUPER ON *.* TO " + planted}));
         },
         {}},
        {"a statement kept for after the swap that changes another database",
         [&](auto &i) {
             mybackup::TJournalStep noreturn, later;
             noreturn.op = "noreturn";
             later.op = "later";
             later.object.database = db;
             later.object.kind = "22";
             later.forward = "CREATE VIEW " + qo + ".`v_new` AS SELECT 1";
             i.steps = {noreturn, later};
         },
         {}},
        {"a cut line", {}, [](std::string t) { return t + "step=0\tdrop\t0\n"; }},
        {"an unknown version", {},
         [](std::string t) {
             return "version=" + std::to_string(mybackup::kJournalVersion + 1) + "\n" + t.substr(t.find('\n') + 1);
         }},
        {"a marker of the version that knew its server by the definition's text", {},
         [](std::string t) { return "version=2\n" + t.substr(t.find('\n') + 1); }, "älteren Programmversion"},
        {"a marker of the version before", {}, [](std::string t) { return t.substr(t.find('\n') + 1); },
         "älteren Programmversion"},
    };
    TVNTObjectLists onlyPlain;
    onlyPlain.Tables.Add("plain");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto i = info();
        if (c.edit)
            c.edit(i);
        std::string path;
        {
            mybackup::TRestoreMarker marker;
            ASSERT_TRUE(marker.Write(i)) << marker.Error();
            path = marker.Path();
            marker.Keep();
        }
        if (c.text)
            writeFile(path, c.text(readAll(path)));
        const auto told = Reconnect();
        EXPECT_TRUE(Names(told, path)) << c.what;
        EXPECT_TRUE(Names(told, c.said));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
        EXPECT_EQ(otherState(), before);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME='v_new'"), "0");
        // The next restore of its database refuses, naming the file.
        EXPECT_NE(Restore(onlyPlain, kDataAndDrops, TBackupOptions::Tables), 0);
        EXPECT_NE(Error().find(path), std::string::npos) << Error();
        EXPECT_EQ(otherState(), before);
        QFile::remove(QString::fromStdString(path));
        QFile::remove(QString::fromStdString(path + ".told"));
    }
    // A folder under a marker's name is named as what it is, not as an older
    // version's, and stays; it names no server and no database, so it holds
    // back no restore.
    const std::string unread = folder + "restore-" + run + "-unread.marker";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(unread)));
    const auto told = Reconnect();
    EXPECT_TRUE(Names(told, unread));
    EXPECT_TRUE(Names(told, "ein Ordner"));
    EXPECT_FALSE(Names(told, "älteren Programmversion"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(unread)).isDir());
    EXPECT_EQ(Restore(onlyPlain, kDataAndDrops, TBackupOptions::Tables), 0) << Error();
    EXPECT_EQ(otherState(), before);
    QDir().rmdir(QString::fromStdString(unread));
    QFile::remove(QString::fromStdString(unread + ".told"));
}

// A restore killed after its rename: the connect of an account that sees only
// another database changes nothing and deletes no marker; the connect of the
// definition's own account puts it right.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestorePlanTest, AnotherAccountsConnectLeavesAKilledRestoresMarker)
{
    const std::string user = AccountOfItsOwnDatabase("a_" + db, "_o1");
    Exec("CREATE TABLE big (id int PRIMARY KEY) ENGINE=InnoDB");
    Exec("INSERT INTO big SELECT seq FROM seq_1_to_100");
    Exec("CREATE TRIGGER big_bi BEFORE INSERT ON big FOR EACH ROW SET NEW.id = NEW.id + 0");
    Backup();
    KillRestoreAt(db, Ddl(), "renamed", "big", dir.path().toStdString() + "/ready_other");
    ASSERT_EQ(MarkersOfTarget().size(), 1u);
    const auto left = LeftDatabases();
    const std::vector<std::string> told = ToldAtConnectOf(user);
    EXPECT_EQ(MarkersOfTarget().size(), 1u);
    EXPECT_EQ(LeftDatabases(), left);
    EXPECT_TRUE(Names(told, "mit diesem Konto nicht in Ordnung gebracht"));
    const std::string trigger =
        "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + db + "' AND TRIGGER_NAME='big_bi'";
    EXPECT_EQ(Value(trigger), "0");
    const auto own = Reconnect();
    EXPECT_TRUE(Names(own, "beim Verbinden zurückgenommen"));
    EXPECT_EQ(MarkersOfTarget().size(), 0u);
    EXPECT_EQ(Value(trigger), "1");
    for (const auto &kept : LeftDatabases())
        if (!left.count(kept) || kept.starts_with("#vnt_restore#"))
            Exec("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(kept));
}

// A failure before the second or the third of a table's chained triggers is
// dropped (made with FOLLOWS and PRECEDES): the triggers made again fire in
// the order they had, and the run says it changed nothing only then.
TEST_F(MySqlRestorePlanTest, TriggersMadeAgainAfterAFailureKeepTheirFiringOrder)
{
    Exec("CREATE TABLE k (id int PRIMARY KEY, t varchar(60)) ENGINE=InnoDB");
    Exec("INSERT INTO k VALUES (1, 'a')");
    Exec("CREATE TRIGGER k_b1 BEFORE INSERT ON k FOR EACH ROW SET NEW.t = CONCAT(NEW.t, '1')");
    Exec("CREATE TRIGGER k_b2 BEFORE INSERT ON k FOR EACH ROW FOLLOWS k_b1 SET NEW.t = CONCAT(NEW.t, '2')");
    Exec("CREATE TRIGGER k_b0 BEFORE INSERT ON k FOR EACH ROW PRECEDES k_b1 SET NEW.t = CONCAT(NEW.t, '0')");
    Backup();
    auto order = [&] {
        return Value("SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY ACTION_ORDER) FROM information_schema.TRIGGERS "
                     "WHERE TRIGGER_SCHEMA='" + db + "' AND EVENT_OBJECT_TABLE='k'");
    };
    ASSERT_EQ(order(), "k_b0,k_b1,k_b2");
    TVNTObjectLists onlyK;
    onlyK.Tables.Add("k");
    for (const int at : {2, 3}) {
        SCOPED_TRACE("a failure before drop " + std::to_string(at));
        int count = 0;
        myrestore::SwapFault() = [&](myrestore::TSwapPoint point, TVNTMySql &, const std::string &) {
            return point == myrestore::TSwapPoint::TriggerDrop && ++count == at ? 1205 : 0;
        };
        EXPECT_NE(conn->RestoreDB(Ddl(), db, onlyK, "", 0, "", 2, nullptr, 0, kDataAndDrops, TBackupOptions::Tables), 0);
        myrestore::SwapFault() = {};
        const std::string error = Error();
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_EQ(order(), "k_b0,k_b1,k_b2");
        EXPECT_NE(error.find("nichts auf dem Server geändert"), std::string::npos) << error;
        Exec("INSERT INTO k VALUES (" + std::to_string(10 + at) + ", 'x')");
        EXPECT_EQ(Value("SELECT t FROM k WHERE id=" + std::to_string(10 + at)), "x012");
    }
}

// A qualifier read as the server reads it: blanks, a line break or a comment
// may stand beside the dot. A trigger so written in the backup's own database
// is built in the scratch (a failure at the swap leaves the live table without
// it); written for another database it refuses the restore before its first
// change.
TEST_F(MySqlRestorePlanTest, ATriggerHeadWithBlanksOrACommentAtItsDotNeverLeavesTheScratch)
{
    Exec("CREATE TABLE sp_t (id int PRIMARY KEY, v varchar(20))");
    const std::string other = OtherDatabase();
    Exec("CREATE TABLE `" + other + "`.sp_t (id int PRIMARY KEY, v varchar(20))");
    const std::string triggersIn = "SELECT IFNULL(GROUP_CONCAT(TRIGGER_NAME), '') FROM information_schema.TRIGGERS "
                                   "WHERE EVENT_OBJECT_TABLE='sp_t' AND TRIGGER_SCHEMA=";
    const struct {
        const char *name, *before, *after;
    } spellings[] = {{"a blank before the dot", " ", ""},
                     {"a blank after the dot", "", " "},
                     {"a line break before the dot", "\n", ""},
                     {"a comment before the dot", "/**/", ""}};
    for (const auto &s : spellings) {
        SCOPED_TRACE(s.name);
        auto head = [&](const std::string &database) { return "`" + database + "`" + s.before + "." + s.after; };
        Exec("DELETE FROM sp_t");
        Exec("DROP TRIGGER IF EXISTS sp_bi");
        Exec("INSERT INTO sp_t VALUES (1, 'a')");
        Exec("CREATE TRIGGER " + head(db) + "sp_bi BEFORE INSERT ON " + head(db) +
             "sp_t FOR EACH ROW SET NEW.v = UPPER(NEW.v)");
        Backup();
        Exec("DROP TRIGGER sp_bi");
        Exec("INSERT INTO sp_t VALUES (2, 'b')");
        const std::string live = Rows("CHECKSUM TABLE sp_t")[1][1];
        const std::string data = readAll(Data());
        ASSERT_NE(data.find("ON " + head(db) + "sp_t"), std::string::npos) << data;

        // Another database so written: refused, nothing changed anywhere.
        std::string edited = data;
        for (size_t at = 0; (at = edited.find(head(db), at)) != std::string::npos; at += head(other).size())
            edited.replace(at, head(db).size(), head(other));
        writeFile(Data(), Resealed(edited));
        const auto before = State();
        EXPECT_NE(Restore({}, kDataAndDrops), 0);
        const std::string error = Error();
        EXPECT_NE(error.find("`" + other + "`.`sp_"), std::string::npos) << error;
        EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
        EXPECT_EQ(State(), before);
        EXPECT_EQ(Value(triggersIn + "'" + other + "'"), "");
        writeFile(Data(), data);

        // The backup's own database so written: built in the scratch only.
        myrestore::SwapFault() = [](myrestore::TSwapPoint point, TVNTMySql &, const std::string &) {
            return point == myrestore::TSwapPoint::Renamed ? 1205 : 0;
        };
        EXPECT_NE(Restore({}, kDataAndDrops), 0);
        myrestore::SwapFault() = {};
        EXPECT_EQ(Value(triggersIn + "'" + db + "'"), "");
        EXPECT_EQ(Rows("CHECKSUM TABLE sp_t")[1][1], live);
        ASSERT_EQ(Restore({}, kDataAndDrops), 0) << Error();
        EXPECT_EQ(Value(triggersIn + "'" + db + "'"), "sp_bi");
        Exec("INSERT INTO sp_t VALUES (3, 'c')");
        EXPECT_EQ(Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM sp_t"), "a,C");
        EXPECT_EQ(Value(triggersIn + "'" + other + "'"), "");
    }
}

// Statements the run keeps for the target after the swap name the backup's
// database alone: one that would change another database refuses the restore
// before its first change, however its qualifier is spaced.
TEST_F(MySqlRestorePlanTest, AStatementKeptForAfterTheSwapNeverChangesAnotherDatabase)
{
    const std::string other = OtherDatabase();
    Exec("CREATE TABLE `" + other + "`.ext (id int PRIMARY KEY, v varchar(20))");
    Exec("CREATE TRIGGER `" + other + "`.ext_bi BEFORE INSERT ON `" + other +
         "`.ext FOR EACH ROW SET NEW.v = UPPER(NEW.v)");
    dropUser = "'vnt_kept_" + std::to_string(getpid()) + "'@'localhost'";
    Exec("CREATE USER " + dropUser);
    Backup();
    const std::string ddl = readAll(Ddl());
    mybackup::TScriptEnd end;
    ASSERT_TRUE(mybackup::ReadScriptEnd(ddl, end));
    const std::string q = "`" + other + "`";
    const struct {
        const char *name;
        std::string statement;
    } kept[] = {
        {"a trigger drop", "DROP TRIGGER IF EXISTS " + q + " . `ext_bi`"},
        {"a grant", "GRANT SELECT ON " + q + "\n.* TO " + dropUser},
        {"a database's options", "ALTER DATABASE " + q + " COMMENT 'changed'"},
        {"a view", "CREATE VIEW " + q + "/**/.`ext_v` AS SELECT 1 AS one"},
    };
    const std::string otherState = "SELECT CONCAT_WS('|', (SELECT GROUP_CONCAT(TRIGGER_NAME) FROM "
                                   "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + other + "'), (SELECT "
                                   "COUNT(*) FROM information_schema.SCHEMA_PRIVILEGES WHERE TABLE_SCHEMA='" + other +
                                   "'), (SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" +
                                   other + "'), (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" +
                                   other + "'))";
    const std::string otherBefore = Value(otherState);
    const auto before = State();
    for (const auto &k : kept) {
        SCOPED_TRACE(k.name);
        writeFile(Ddl(), Resealed(ddl.substr(0, end.at) + k.statement + ";\n" + ddl.substr(end.at)));
        EXPECT_NE(Restore({}, kDataAndDrops), 0);
        const std::string error = Error();
        EXPECT_NE(error.find(q + "."), std::string::npos) << error;
        EXPECT_NE(error.find("nichts zurückgespielt"), std::string::npos) << error;
        EXPECT_EQ(Value(otherState), otherBefore);
        EXPECT_EQ(State(), before);
    }
}

// The rights an account holds through its enabled default role count: a DBA
// by role restores a table whose trigger another account made.
TEST_F(MySqlRestorePlanTest, AnAccountWithItsRightsThroughItsDefaultRoleRestoresATableWithATrigger)
{
    Exec("CREATE TABLE rl_t (id int PRIMARY KEY, v varchar(20))");
    Exec("INSERT INTO rl_t VALUES (1, 'a')");
    Exec("CREATE TRIGGER rl_bi BEFORE INSERT ON rl_t FOR EACH ROW SET NEW.v = UPPER(NEW.v)");
    Backup();
    const std::string backedUp = Rows("CHECKSUM TABLE rl_t")[1][1];
    const std::string trigger = Rows("SHOW CREATE TRIGGER rl_bi")[1][2];
    Exec("INSERT INTO rl_t VALUES (2, 'b')");
    const std::string suffix = std::to_string(getpid()), role = "r_dba_" + suffix, account = "vnt_roleadm_" + suffix;
    Exec("CREATE ROLE " + role);
    Exec("GRANT ALL PRIVILEGES ON *.* TO " + role + " WITH GRANT OPTION");
    for (const char *host : {"127.0.0.1", "localhost"}) {
        const std::string who = "'" + account + "'@'" + host + "'";
        Exec("CREATE USER " + who + " IDENTIFIED BY 'pw_role'");
        Exec("GRANT " + role + " TO " + who);
        Exec("SET DEFAULT ROLE " + role + " FOR " + who);
    }
    Ref<IVNTConnection> byRole = ConnectAs("dba by role", account, "pw_role");
    int rc = -1;
    std::string error;
    if (byRole) {
        TVNTObjectLists onlyT;
        onlyT.Tables.Add("rl_t");
        rc = byRole->RestoreDB(Ddl(), db, onlyT, "", 0, "", 2, nullptr, 0, kDataAndDrops, TBackupOptions::Tables);
        byRole->GetErrorText(error);
        byRole->Disconnect();
    }
    for (const char *host : {"127.0.0.1", "localhost"})
        Exec("DROP USER '" + account + "'@'" + host + "'");
    Exec("DROP ROLE " + role);
    ASSERT_TRUE(byRole);
    EXPECT_EQ(rc, 0) << error;
    EXPECT_EQ(Rows("CHECKSUM TABLE rl_t")[1][1], backedUp);
    EXPECT_EQ(Rows("SHOW CREATE TRIGGER rl_bi")[1][2], trigger);
}

// What killed restores left on the server is named at every connect: their
// scratch and aside databases, unless a running restore holds their lock, and a
// key into an aside database or into one that is gone. Told alike to an account
// that reads InnoDB's own list of keys, to one that may not read it, and by a
// connect whose caller lists the databases next (the names come from that list).
// Alone on the server: it makes databases of restores, which other tests count.
TEST_F(MySqlRestorePlanTest, WhatRestoresLeftIsNamedAtConnectWithOrWithoutInnoDbsKeyList)
{
    const std::string run = "named" + std::to_string(getpid());
    const std::string keys = db + "_keys", scratch = "#vnt_restore#" + run + "s", held = "#vnt_restore#" + run + "h",
                      aside = "#vnt_aside#" + run + "s", gone = db + "_gone";
    for (const auto &d : {keys, scratch, held, aside}) {
        dropAtEnd.push_back(d);
        Exec("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(d));
        Exec("CREATE DATABASE " + TVNTMySqlEngine::QuoteIdent(d));
    }
    Exec("CREATE TABLE " + TVNTMySqlEngine::QuoteIdent(aside) + ".customers (id int PRIMARY KEY) ENGINE=InnoDB");
    Exec("SET SESSION foreign_key_checks=0");
    Exec("CREATE TABLE `" + keys + "`.orders (id int PRIMARY KEY, c int, d int, CONSTRAINT fk_aside FOREIGN KEY (c) "
         "REFERENCES " + TVNTMySqlEngine::QuoteIdent(aside) + ".customers (id), CONSTRAINT fk_gone FOREIGN KEY (d) "
         "REFERENCES `" + gone + "`.customers (id)) ENGINE=InnoDB");
    Exec("SET SESSION foreign_key_checks=1");
    Ref<IVNTConnection> restoring;
    conn->CloneConnection(restoring);
    ASSERT_TRUE(restoring && restoring->GetConnected());
    ASSERT_EQ(restoring->ExecDirect("DO GET_LOCK('" + held + "', 0)"), 0);
    dropUser = "'r_" + db + "'@'%'";
    Exec("CREATE USER " + dropUser + " IDENTIFIED BY 'pw'");
    Exec("GRANT SELECT, CREATE, DROP, ALTER, SHOW DATABASES ON *.* TO " + dropUser);
    struct Case {
        const char *who;
        std::vector<std::string> told;
    };
    int reads = 0;
    const Case cases[] = {{"the test's account, which reads the key list", Reconnect()},
                          {"an account without the process right", ToldAtConnectOf("r_" + db)},
                          {"a connect whose caller lists the databases next", ReconnectAndList(reads)}};
    EXPECT_EQ(reads, 1) << "the listing's names serve the connect: the server reads its databases once";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.who);
        auto tells = [&](const std::string &a, const std::string &b) {
            for (const auto &t : c.told)
                if (t.find(a) != std::string::npos && t.find(b) != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_TRUE(tells(TVNTMySqlEngine::QuoteIdent(scratch), "Arbeitsdatenbank"));
        EXPECT_TRUE(tells(TVNTMySqlEngine::QuoteIdent(aside), "ersetzt hat"));
        EXPECT_FALSE(Names(c.told, held));
        EXPECT_TRUE(tells("`fk_aside`", TVNTMySqlEngine::QuoteIdent(aside)));
        EXPECT_TRUE(tells("`fk_gone`", "`" + gone + "`"));
    }
    restoring->Disconnect();
    Exec("DROP DATABASE `" + keys + "`");
}
