// Database backup and restore, single-object backups, and client unload and load
// against the private server, on the catalogue fixture's database of every object kind.
#include "mysql_catalog_fixture.h"

#include "core/VNTScriptParser.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlBackup.h"
#include "engines/mysql/VNTMySqlInfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace {

std::string readAll(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool exists(const std::string &path) { return QFile::exists(QString::fromStdString(path)); }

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

    QTemporaryDir dir;
};

} // namespace

TEST_F(MySqlBackupTest, BackupAndRestoreGiveBackEveryObjectAndRow)
{
    const auto before = Snapshot();
    std::vector<int> percents;
    TVNTObjectLists lists;
    const int rc = conn->BackupDB(db, Folder(), lists, 3,
                                  [&](bool &, std::intptr_t, int p) { percents.push_back(p); }, 0,
                                  mybackup::kOptWithData | mybackup::kOptDrops, 0x11F);
    std::string err;
    conn->GetErrorText(err);
    ASSERT_EQ(rc, 0) << err;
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

    DropAndRecreate();
    TVNTObjectLists all;
    std::vector<int> restorePercents;
    ASSERT_EQ(conn->RestoreDB(Ddl(), db, all, "", 0, "", 4,
                              [&](bool &, std::intptr_t, int p) { restorePercents.push_back(p); }, 0, 2, 0x11F),
              0)
        << [&] {
               conn->GetCmdInfo(err);
               return err;
           }();
    ASSERT_FALSE(restorePercents.empty());
    EXPECT_EQ(restorePercents.back(), 100);
    ASSERT_EQ(conn->SelectDB(db), 0);
    const auto after = Snapshot();
    for (const auto &[name, text] : before)
        EXPECT_EQ(after.at(name), text) << name;
}

TEST_F(MySqlBackupTest, BackupFilesListTheirObjectsAndRestoreOnlyChosenOnes)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, mybackup::kOptWithData, 0x11F), 0);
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

TEST_F(MySqlBackupTest, RestoreEndsWithTheServersErrorOfAFailingTableBlock)
{
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, mybackup::kOptWithData, 0x11F), 0);
    // A damaged row in one table's block: its worker fails and the restore ends with the server's word.
    std::string data = readAll(Data());
    const std::string row = "`plain` VALUES (1,";
    const size_t at = data.find(row);
    ASSERT_NE(at, std::string::npos);
    data.replace(at, row.size(), "`plain` VALUES (1,2,3,");
    QFile f(QString::fromStdString(Data()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data.data(), static_cast<qint64>(data.size()));
    f.close();
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        DropAndRecreate();
        TVNTObjectLists all;
        EXPECT_NE(conn->RestoreDB(Ddl(), db, all, "", 0, "", workers, nullptr, 0, 0, 0x11F), 0);
        std::string info;
        conn->GetCmdInfo(info);
        EXPECT_NE(info.find("Column count"), std::string::npos) << info;
    }
}

TEST_F(MySqlBackupTest, CancelledOrFailingBackupLeavesNoScripts)
{
    TVNTObjectLists lists;
    // Cancelled at the first poll.
    EXPECT_EQ(conn->BackupDB(db, Folder(), lists, 2, [](bool &cancel, std::intptr_t, int) { cancel = true; }, 0,
                             mybackup::kOptWithData, 0x11F),
              -36);
    EXPECT_FALSE(exists(Ddl()));
    EXPECT_FALSE(exists(Data()));

    // A worker whose session dies while it waits for its table fails the backup.
    Ref<IVNTConnection> holder;
    conn->CloneConnection(holder);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->SelectDB(db), 0);
    ASSERT_EQ(holder->ExecDirect("LOCK TABLES plain WRITE"), 0);
    Ref<IVNTConnection> killer;
    conn->CloneConnection(killer);
    ASSERT_TRUE(killer);
    bool killed = false;
    const int rc = conn->BackupDB(
        db, Folder(), lists, 2,
        [&](bool &, std::intptr_t, int percent) {
            if (percent != 0 || killed)
                return;
            TData rows;
            TStringList info;
            killer->SelectResult("SELECT id FROM information_schema.processlist WHERE info LIKE 'LOCK TABLES%plain%READ%'",
                                 rows, info);
            if (rows.size() > 1) {
                killer->KillSession(rows[1][0], true);
                killed = true;
            }
        },
        0, mybackup::kOptWithData, 1);
    holder->ExecDirect("UNLOCK TABLES");
    EXPECT_TRUE(killed);
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(exists(Ddl()));
    EXPECT_FALSE(exists(Data()));
    holder->Disconnect();
    killer->Disconnect();
}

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

    ASSERT_EQ(conn->BackupDB(db, Folder(), lists, 1, nullptr, 0, mybackup::kOptPasswordHashes, 1), 0);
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
        std::string text = readAll(file), error;
        TScriptParser *parser = conn->GetScriptParser();
        ASSERT_TRUE(parser->ParseScript(std::string_view(text), 0, nullptr, 0));
        for (int i = 0; i < parser->GetScriptCount(); ++i) {
            std::string stmt;
            parser->GetScripts(i, stmt);
            ASSERT_EQ(conn->ExecDirect(stmt), 0) << stmt;
        }
    }
    EXPECT_EQ(Snapshot(), before);

    // Unknown objects: no trigger file; an unknown kind is not supported.
    EXPECT_EQ(conn->Backup("Trigger", Folder() + "none.sql", std::string("no_such")), 0);
    EXPECT_FALSE(exists(Folder() + "none.sql"));
    EXPECT_EQ(conn->Backup("Sequence", Folder() + "seq.sql", std::string("x")), 4);
    EXPECT_EQ(conn->Backup("Tabelle", Folder() + "id.sql", 7), 4);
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

    // A failing query leaves no file.
    EXPECT_NE(conn->UnloadTable("no_such_table", file, "", "", "|", false, true, 0, 0, true, nullptr, 0), 0);
    EXPECT_FALSE(exists(file));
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
}
