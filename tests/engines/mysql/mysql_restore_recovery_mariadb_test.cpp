// The recovery of a killed restore acts on what the server shows, never on
// names alone: a restore is killed in a process of its own at a step of its
// swap on a small fixture (`d1` with `ar` and `big`, whose two triggers fire
// in a chain; `o1` beside it), the user goes on working, and a connect puts it
// right. Judged by the server: every row the user wrote stays where the user
// put it, nothing of the old database appears on a new one, nothing is dropped
// that the journal did not put there, and the message pane says what the
// server did.
#include "mysql_catalog_fixture.h"

#include "support/restore_support.h"

#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace mysql_restore_recovery_mariadb_test {

constexpr int kRestoreDataAndDrops = TBackupOptions::OptWithData | TBackupOptions::OptDrops;
constexpr int kRestoreAllKinds = 0x11F;

std::string allLines(const std::vector<std::string> &told)
{
    std::string all;
    for (const auto &t : told)
        all += t + "\n";
    return all;
}

bool tells(const std::vector<std::string> &told, const std::string &what)
{
    return allLines(told).find(what) != std::string::npos;
}

} // namespace mysql_restore_recovery_mariadb_test
using namespace ::mysql_restore_recovery_mariadb_test;

class MySqlRestoreRecoveryTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        QStandardPaths::setTestModeEnabled(true);
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        d1 = db + "_d1";
        o1 = db + "_o1";
        dropAtEnd.push_back(d1);
        dropAtEnd.push_back(o1);
    }
    void TearDown() override
    {
        for (const auto &account : accounts)
            conn->ExecDirect("DROP USER IF EXISTS " + account);
        for (const auto &role : roles)
            conn->ExecDirect("DROP ROLE IF EXISTS " + role);
        CleanUp();
        MySqlCatalogTest::TearDown();
    }

    // `d1`: `ar` (1, 2) and `big` (20 rows) whose triggers make an inserted
    // n of 0 into 14 when they fire in their order; `o1` empty.
    void MakeFixture()
    {
        for (const auto &d : {d1, o1}) {
            Exec("DROP DATABASE IF EXISTS `" + d + "`");
            Exec("CREATE DATABASE `" + d + "`");
        }
        Exec("CREATE TABLE " + In("ar") + " (id int PRIMARY KEY) ENGINE=InnoDB");
        Exec("INSERT INTO " + In("ar") + " VALUES (1), (2)");
        Exec("CREATE TABLE " + In("big") + " (id int PRIMARY KEY, t varchar(20), n int) ENGINE=InnoDB");
        Exec("INSERT INTO " + In("big") + " SELECT seq, CONCAT('row ', seq), seq FROM seq_1_to_20");
        Exec("CREATE TRIGGER " + In("big_bi") + " BEFORE INSERT ON " + In("big") +
             " FOR EACH ROW SET NEW.n = NEW.n + 7");
        Exec("CREATE TRIGGER " + In("big_bi2") + " BEFORE INSERT ON " + In("big") +
             " FOR EACH ROW FOLLOWS big_bi SET NEW.n = NEW.n * 2");
    }
    std::string In(const std::string &name) const { return "`" + d1 + "`." + TVNTMySqlEngine::QuoteIdent(name); }
    std::string Folder() const { return dir.path().toStdString() + "/"; }
    std::string Ddl() const { return Folder() + "DB_" + server->host + "_" + d1 + "/" + d1 + ".sql"; }
    void Backup()
    {
        TVNTObjectLists all;
        ASSERT_EQ(conn->BackupDB(d1, Folder(), all, 2, nullptr, 0, kRestoreDataAndDrops, kRestoreAllKinds), 0);
    }
    // A restore of `table` of `d1` (the whole database, dropped as agreed,
    // when empty) on `c`; its error text in `error`.
    int RestoreOn(IVNTConnection &c, const std::string &table, std::string &error)
    {
        TVNTObjectLists lists;
        if (!table.empty())
            lists.Tables.Add(table);
        const int rc = c.RestoreDB(Ddl(), d1, lists, "", 0, "", 2, nullptr, 0,
                                   table.empty() ? kRestoreDataAndDrops | TBackupOptions::OptDropDatabase : kRestoreDataAndDrops,
                                   table.empty() ? kRestoreAllKinds : TBackupOptions::Tables);
        c.GetErrorText(error);
        return rc;
    }
    // A restore of `table` (the whole database when empty) killed in a
    // process of its own at the swap's step `point`; returns once the server
    // ended the killed sessions.
    void KillRestoreAt(const std::string &point, const std::string &table, int count = 1)
    {
        std::vector<std::string> vars = {"VNT_KILL_DB=" + d1, "VNT_KILL_DDL=" + Ddl(), "VNT_KILL_AFTER_US=0",
                                         "VNT_KILL_POINT=" + point, "VNT_KILL_COUNT=" + std::to_string(count)};
        vars.push_back(table.empty() ? "VNT_KILL_WHOLE=1" : "VNT_KILL_TABLE=" + table);
        ASSERT_TRUE(restore::KillRestoreWhenReady(*conn, vars, Folder() + "ready_" + std::to_string(++kills)));
    }
    // What a new connect of `c` tells.
    static std::vector<std::string> ConnectOf(IVNTConnection &c)
    {
        std::vector<std::string> told;
        c.SetOnMsg([&](IVNTConnection *, const std::string &text) { told.push_back(text); });
        c.Disconnect();
        EXPECT_EQ(c.connect("", 0), 0);
        c.SetOnMsg({});
        return told;
    }
    // A definition of the same server by another host text, connected.
    Ref<IVNTConnection> SameServerAs(const std::string &name, const std::string &host)
    {
        Ref<IVNTDefinition> d = manager->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName(name);
        d->SetAsString("HOSTNAME", host);
        d->SetAsString("PORT", std::to_string(server->port));
        d->SetAsString("LOGIN", EncryptDB(server->user));
        d->SetAsString("PASSWORD", EncryptDB(server->password));
        Ref<IVNTConnection> c;
        manager->GetConnectionByID(name, c);
        if (!c || c->connect("", 0) != 0)
            return {};
        return c;
    }
    // An account of both hosts the tests connect from, with password "pw".
    std::string Account(const std::string &user, const std::string &grants)
    {
        for (const char *host : {"127.0.0.1", "localhost"}) {
            const std::string who = "'" + user + "'@'" + host + "'";
            Exec("CREATE USER " + who + " IDENTIFIED BY 'pw'");
            accounts.push_back(who);
            if (!grants.empty())
                Exec("GRANT " + grants + " TO " + who);
        }
        return user;
    }
    // The run's databases on the server.
    std::set<std::string> LeftDatabases() { return restore::RunDatabases(*conn); }
    std::string LeftDatabase(const std::string &prefix)
    {
        for (const auto &d : LeftDatabases())
            if (d.starts_with(prefix))
                return d;
        return {};
    }
    // The markers of the target `d1`.
    std::vector<std::string> Markers() { return restore::MarkersOf(d1); }
    void CleanUp()
    {
        if (!conn || !conn->GetConnected())
            return;
        // The run databases are the server's, not this test's: only a test
        // that killed a restore (and so has the server alone) drops them.
        if (kills > 0)
            for (const auto &d : LeftDatabases())
                conn->ExecDirect("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(d));
        for (const auto &m : Markers()) {
            QFile::remove(QString::fromStdString(m));
            QFile::remove(QString::fromStdString(m + ".told"));
        }
    }
    // n as `big` stores an insert of 0: 14 when both triggers fire in their
    // order, 7 or 0 otherwise.
    std::string Fired(int id)
    {
        Exec("INSERT INTO " + In("big") + " (id, t, n) VALUES (" + std::to_string(id) + ", 'x', 0)");
        return Value("SELECT n FROM " + In("big") + " WHERE id=" + std::to_string(id));
    }
    std::string Ids(const std::string &table) { return Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM " + table); }

    QTemporaryDir dir;
    std::string d1, o1;
    int kills = 0;
    std::vector<std::string> accounts, roles;
};

// Each case: the fixture, a restore killed at a step of its swap, what the
// user does meanwhile, and a connect judged by the server's state.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestoreRecoveryTest, ARecoveryActsOnlyWhereTheServerShowsWhatItsJournalRecorded)
{
    MakeFixture();
    Backup();
    const std::string pid = std::to_string(getpid());
    const std::string bigRows = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20";
    // A definition of the same server by another host text.
    Ref<IVNTConnection> other;
    // The user drops `d1` and makes it anew with a `big` of its own.
    auto makeAnew = [&] {
        Exec("DROP DATABASE `" + d1 + "`");
        Exec("CREATE DATABASE `" + d1 + "`");
        Exec("CREATE TABLE " + In("big") + " (id int PRIMARY KEY, t varchar(20), n int) ENGINE=InnoDB");
        Exec("INSERT INTO " + In("big") + " VALUES (5, 'mine', 0)");
    };
    struct Case {
        std::string what;
        std::string point;  // the swap's step the restore is killed at
        std::string table;  // the table restored; empty: the whole database
        int count = 1;      // the trigger drop, for "trigger"
        std::function<void()> run; // after the kill: what the user does, the connects and the judgement
        std::function<void()> before = {}; // before the restore: a change since the backup
    };
    const std::vector<Case> cases = {
        {"a restore through another definition of the same server", "renamed", "ar", 1,
         [&] {
             ASSERT_TRUE(other);
             // The journal is the server's, whichever definition reaches it:
             // the other one's restore is refused, its next connect puts it right.
             std::string error;
             EXPECT_NE(RestoreOn(*other, "ar", error), 0);
             ASSERT_EQ(Markers().size(), 1u);
             EXPECT_NE(error.find(Markers().front()), std::string::npos) << error;
             Exec("INSERT INTO " + In("ar") + " VALUES (77)");
             const auto told = ConnectOf(*other);
             // The table before the killed restore is back; the one it had put
             // in place, with the row written since, is kept and named.
             EXPECT_EQ(Ids(In("ar")), "1,3") << allLines(told);
             const std::string scratch = LeftDatabase("#vnt_restore#");
             ASSERT_FALSE(scratch.empty());
             EXPECT_EQ(Ids(TVNTMySqlEngine::QuoteIdent(scratch) + ".ar"), "1,2,77");
             EXPECT_TRUE(tells(told, TVNTMySqlEngine::QuoteIdent(scratch))) << allLines(told);
             EXPECT_TRUE(tells(told, "zurückgenommen")) << allLines(told);
             EXPECT_TRUE(Markers().empty());
             EXPECT_EQ(RestoreOn(*other, "ar", error), 0) << error;
             EXPECT_EQ(Ids(In("ar")), "1,2");
             other->Disconnect();
         },
         [&] {
             other = SameServerAs("same server by another name", "127.1");
             Exec("UPDATE " + In("ar") + " SET id = 3 WHERE id = 2");
         }},
        {"the target made anew while the trigger drops were under way", "trigger", "big", 2,
         [&] {
             makeAnew();
             for (int round = 0; round < 2; ++round) {
                 const auto told = ConnectOf(*conn);
                 // No object of the old database stands on the new one.
                 EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + d1 +
                                 "'"),
                           "0")
                     << allLines(told);
                 EXPECT_TRUE(tells(told, "nicht fortgesetzt")) << allLines(told);
                 EXPECT_EQ(Markers().size(), 1u);
             }
             EXPECT_EQ(Ids(In("big")), "5");
             EXPECT_EQ(Fired(6), "0");
             std::string error;
             EXPECT_NE(RestoreOn(*conn, "ar", error), 0);
         }},
        {"the target made anew after the rename", "renamed", "big", 1,
         [&] {
             makeAnew();
             const auto told = ConnectOf(*conn);
             // The user's table stays where the user put it; the replaced one
             // stays aside, named.
             EXPECT_EQ(Ids(In("big")), "5") << allLines(told);
             EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + d1 + "'"),
                       "0");
             const std::string aside = LeftDatabase("#vnt_aside#");
             ASSERT_FALSE(aside.empty());
             EXPECT_EQ(Ids(TVNTMySqlEngine::QuoteIdent(aside) + ".big"), bigRows);
             EXPECT_TRUE(tells(told, "nicht fortgesetzt")) << allLines(told);
             EXPECT_TRUE(tells(told, TVNTMySqlEngine::QuoteIdent(aside))) << allLines(told);
         }},
        {"a table made by hand in the work database", "trigger", "big", 2,
         [&] {
             const std::string scratch = LeftDatabase("#vnt_restore#");
             ASSERT_FALSE(scratch.empty());
             const std::string mine = TVNTMySqlEngine::QuoteIdent(scratch) + ".mine";
             Exec("CREATE TABLE " + mine + " (id int PRIMARY KEY) ENGINE=InnoDB");
             Exec("INSERT INTO " + mine + " VALUES (1), (2)");
             const auto told = ConnectOf(*conn);
             EXPECT_EQ(Ids(mine), "1,2") << allLines(told);
             EXPECT_TRUE(tells(told, TVNTMySqlEngine::QuoteIdent(scratch) + " der Wiederherstellung wurde nicht "
                                                                                 "gelöscht"))
                 << allLines(told);
             // The restore itself is undone: the triggers fire in their order again.
             EXPECT_EQ(Ids(In("big")), bigRows);
             EXPECT_EQ(Fired(100), "14");
         }},
        {"a DBA by its default role", "renamed", "big", 1,
         [&] {
             const std::string role = "r_dba_" + pid;
             Exec("CREATE ROLE " + role);
             roles.push_back(role);
             Exec("GRANT ALL PRIVILEGES ON *.* TO " + role + " WITH GRANT OPTION");
             const std::string user = Account("roleadm_" + pid, role);
             for (const char *host : {"127.0.0.1", "localhost"})
                 Exec("SET DEFAULT ROLE " + role + " FOR '" + user + "'@'" + host + "'");
             Ref<IVNTConnection> dba = DefineLogin("dba by role", user, "pw");
             ASSERT_TRUE(dba);
             const auto told = ConnectOf(*dba);
             EXPECT_TRUE(tells(told, "zurückgenommen")) << allLines(told);
             EXPECT_EQ(Ids(In("big")), bigRows);
             EXPECT_EQ(Fired(100), "14");
             EXPECT_TRUE(Markers().empty());
             std::string error;
             EXPECT_EQ(RestoreOn(*dba, "big", error), 0) << error;
             dba->Disconnect();
         }},
        {"a key made since on the table the restore had put in place", "renamed", "big", 1,
         [&] {
             // The replaced table has no index the key could refer to.
             Exec("CREATE INDEX big_t ON " + In("big") + " (t)");
             Exec("CREATE TABLE `" + o1 + "`.c2 (p varchar(20), CONSTRAINT fk_c2 FOREIGN KEY (p) REFERENCES " +
                  In("big") + " (t)) ENGINE=InnoDB");
             const auto told = ConnectOf(*conn);
             EXPECT_TRUE(tells(told, "zurückgenommen")) << allLines(told);
             EXPECT_TRUE(tells(told, "nach dem Abbruch")) << allLines(told);
             EXPECT_TRUE(tells(told, "`fk_c2`")) << allLines(told);
             EXPECT_FALSE(tells(told, "standen vor der Wiederherstellung")) << allLines(told);
             // It refers where it did: to the table kept in the work database.
             EXPECT_EQ(Value("SELECT CONCAT(UNIQUE_CONSTRAINT_SCHEMA, '.', REFERENCED_TABLE_NAME) FROM "
                             "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + o1 + "'"),
                       LeftDatabase("#vnt_restore#") + ".big");
             EXPECT_EQ(Fired(100), "14");
             Exec("DROP TABLE `" + o1 + "`.c2");
         }},
        {"a finish of the whole database whose triggers fire in a chain", "later", "", 1,
         [&] {
             const auto told = ConnectOf(*conn);
             EXPECT_TRUE(tells(told, "beim Verbinden zu Ende geführt")) << allLines(told);
             EXPECT_FALSE(tells(told, "standen vor der Wiederherstellung")) << allLines(told);
             EXPECT_EQ(Value("SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY ACTION_ORDER) FROM "
                             "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + d1 + "'"),
                       "big_bi,big_bi2");
             EXPECT_EQ(Ids(In("big")), bigRows);
             EXPECT_EQ(Fired(100), "14");
         }},
        {"a last line a kill cut short, and a table renamed away for a while", "renamed", "big", 1,
         [&] {
             ASSERT_EQ(Markers().size(), 1u);
             const std::string marker = Markers().front();
             {
                 QFile f(QString::fromStdString(marker));
                 ASSERT_TRUE(f.open(QIODevice::Append));
                 f.write("step=99\tback\t0\tTRIG");
             }
             Exec("RENAME TABLE " + In("big") + " TO " + In("big_away"));
             const auto first = ConnectOf(*conn);
             EXPECT_FALSE(tells(first, "zurückgenommen")) << allLines(first);
             EXPECT_TRUE(tells(first, "`big`")) << allLines(first);
             EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + d1 +
                             "' AND TABLE_NAME='big_away'"),
                       "1");
             Exec("RENAME TABLE " + In("big_away") + " TO " + In("big"));
             const auto second = ConnectOf(*conn);
             EXPECT_TRUE(tells(second, "zurückgenommen")) << allLines(first) << allLines(second);
             EXPECT_EQ(Ids(In("big")), bigRows);
             EXPECT_EQ(Fired(100), "14");
             EXPECT_TRUE(Markers().empty());
         }},
        {"a RENAME back the server refuses", "renamed", "big", 1,
         [&] {
             // A trigger made since on the table the restore had put in place
             // keeps it from leaving its database.
             Exec("CREATE TRIGGER " + In("big_mine") + " AFTER INSERT ON " + In("big") + " FOR EACH ROW SET @x = 1");
             const auto refused = ConnectOf(*conn);
             EXPECT_FALSE(tells(refused, "zurückgenommen")) << allLines(refused);
             EXPECT_TRUE(tells(refused, "RENAME TABLE")) << allLines(refused);
             EXPECT_TRUE(tells(refused, "lehnte der Server")) << allLines(refused);
             EXPECT_EQ(Value("SELECT GROUP_CONCAT(TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE "
                             "TRIGGER_SCHEMA='" + d1 + "'"),
                       "big_mine");
             EXPECT_EQ(Markers().size(), 1u);
             Exec("DROP TRIGGER " + In("big_mine"));
             const auto undone = ConnectOf(*conn);
             EXPECT_TRUE(tells(undone, "zurückgenommen")) << allLines(undone);
             EXPECT_EQ(Fired(100), "14");
         }},
        {"an account with only the rights the last version asked for", "renamed", "big", 1,
         [&] {
             const std::string user = Account("five_" + pid, "SELECT, CREATE, DROP, ALTER, SHOW DATABASES ON *.*");
             Ref<IVNTConnection> five = DefineLogin("five rights", user, "pw");
             ASSERT_TRUE(five);
             const auto told = ConnectOf(*five);
             five->Disconnect();
             EXPECT_FALSE(tells(told, "zurückgenommen")) << allLines(told);
             EXPECT_TRUE(tells(told, "ihm fehlen die Rechte")) << allLines(told);
             EXPECT_TRUE(tells(told, "INSERT")) << allLines(told);
             EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + d1 + "'"),
                       "0");
             EXPECT_EQ(Markers().size(), 1u);
             const auto own = ConnectOf(*conn);
             EXPECT_TRUE(tells(own, "zurückgenommen")) << allLines(own);
             EXPECT_EQ(Fired(100), "14");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CleanUp();
        MakeFixture();
        if (c.before)
            c.before();
        KillRestoreAt(c.point, c.table, c.count);
        ASSERT_FALSE(LeftDatabases().empty()) << "no restore was killed";
        c.run();
        ASSERT_EQ(conn->SelectDB(db), 0);
    }
}

// A connect that meets another session's lock on what it would move back
// (an open transaction that read the table) returns within the restore's
// bound, names the session that holds it and changes nothing; the next
// connect, the lock gone, puts the restore right.
// Alone on the server: it waits until no other session of its account runs.
TEST_F(MySqlRestoreRecoveryTest, AConnectThatMeetsAnotherSessionsLockReturnsInTimeAndNamesTheHolder)
{
    MakeFixture();
    Backup();
    KillRestoreAt("renamed", "big");
    ASSERT_EQ(Markers().size(), 1u);
    Ref<IVNTConnection> holder;
    conn->CloneConnection(holder);
    ASSERT_TRUE(holder && holder->GetConnected());
    const std::string holderId = restore::OpenReadingTransaction(*holder, In("big"));
    ASSERT_FALSE(holderId.empty());
    // The holder lets go after half a minute at the latest: a connect that
    // waits for it does not wait for ever.
    restore::TEndInTime release([&] { holder->ExecDirect("COMMIT"); }, std::chrono::seconds(30));
    const auto started = std::chrono::steady_clock::now();
    const auto told = ConnectOf(*conn);
    const auto took = std::chrono::steady_clock::now() - started;
    release.Now();
    EXPECT_LT(took, std::chrono::seconds(15));
    EXPECT_TRUE(tells(told, holderId + " (")) << allLines(told);
    EXPECT_TRUE(tells(told, "das nächste Verbinden versucht es wieder")) << allLines(told);
    EXPECT_FALSE(tells(told, "zurückgenommen")) << allLines(told);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA='" + d1 + "'"), "0");
    EXPECT_EQ(Markers().size(), 1u);
    holder->Disconnect();
    const auto again = ConnectOf(*conn);
    EXPECT_TRUE(tells(again, "zurückgenommen")) << allLines(again);
    EXPECT_EQ(Fired(100), "14");
    EXPECT_TRUE(Markers().empty());
}

// A file in the markers' folder that this program did not write for this
// user as it writes its markers is named at every connect, never acted on and
// never deleted, and holds back only the restores it can be tied to: an empty
// file, a link and a folder name nothing; a journal others may write or of
// another owner names its server and database (a reader acting on it would make
// the view its step keeps); one with an empty line is refused naming the line.
// Alone on the server: a file in the markers' folder that names no server is named at every connect of the tests beside it.
TEST_F(MySqlRestoreRecoveryTest, AFileThatIsNoMarkerOfThisUserIsNamedAndNeverActedOn)
{
    MakeFixture();
    Backup();
    auto *mysql = dynamic_cast<TVNTMySql *>(conn.get());
    ASSERT_TRUE(mysql);
    const std::string run = "00000000c0ffee00";
    // A journal a reader would act on: it dropped a view of `d1` (tied to
    // `d1` by its table `ar`).
    auto journal = [&] {
        mybackup::TRestoreMarkerInfo i;
        i.run = run;
        i.server = server->host + ":" + std::to_string(server->port);
        i.identity = mybackup::ServerIdentity(*mysql);
        i.database = d1;
        i.backup = Ddl();
        i.started = "2026-01-01T00:00:00Z";
        i.changes = "v_kept";
        mybackup::TJournalStep witness, drop;
        witness.op = "witness";
        witness.object.database = d1;
        witness.tables = {{"ar", mybackup::ReadTableIdentities(*mysql, d1, {"ar"}).of["ar"]}};
        drop.op = "drop";
        drop.object.kind = "VIEW";
        drop.object.database = d1;
        drop.object.name = "v_kept";
        drop.object.text = "CREATE VIEW `v_kept` AS SELECT 1 AS one";
        drop.done = true;
        i.steps = {witness, drop};
        std::string path;
        mybackup::TRestoreMarker marker;
        EXPECT_TRUE(marker.Write(i)) << marker.Error();
        path = marker.Path();
        marker.Keep();
        return path;
    };
    const std::string folder = mybackup::RestoreMarkerFolder();
    QTemporaryDir outside;
    struct Case {
        std::string what;
        std::function<std::string()> make; // the file's path
        std::string said;
        bool holdsBack; // a restore of `d1` is refused
    };
    const std::vector<Case> cases = {
        {"an empty file",
         [&] {
             const std::string path = folder + "restore-" + run + "-empty0.marker";
             QFile f(QString::fromStdString(path));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return path;
         },
         "ist leer", false},
        {"a link to a journal elsewhere",
         [&] {
             const std::string real = journal(), moved = outside.path().toStdString() + "/moved.marker";
             EXPECT_TRUE(QFile::rename(QString::fromStdString(real), QString::fromStdString(moved)));
             EXPECT_EQ(::symlink(moved.c_str(), real.c_str()), 0);
             return real;
         },
         "ein Verweis", false},
        {"a folder under a marker's name",
         [&] {
             const std::string path = folder + "restore-" + run + "-folder.marker";
             EXPECT_TRUE(QDir().mkpath(QString::fromStdString(path)));
             return path;
         },
         "ein Ordner", false},
        {"a journal others may write",
         [&] {
             const std::string path = journal();
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             return path;
         },
         "auch für andere beschreibbar", true},
        {"a journal with an empty line",
         [&] {
             const std::string path = journal(), text = restore::FileText(path);
             QFile f(QString::fromStdString(path));
             EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             const size_t cut = text.find("\nstep=");
             f.write(QByteArray::fromStdString(text.substr(0, cut + 1) + "\n" + text.substr(cut + 1)));
             return path;
         },
         "die leere Zeile", true},
        {"a journal of another owner",
         [&] {
             const std::string path = journal();
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
             }
             return path;
         },
         "nicht von diesem Benutzer", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.what.find("another owner") != std::string::npos && ::geteuid() != 0)
            continue; // only the system's administrator gives a file away
        const std::string path = c.make();
        for (int round = 0; round < 2; ++round) {
            const auto told = ConnectOf(*conn);
            EXPECT_TRUE(tells(told, path)) << allLines(told);
            EXPECT_TRUE(tells(told, c.said)) << allLines(told);
        }
        EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + d1 +
                        "' AND TABLE_NAME='v_kept'"),
                  "0");
        EXPECT_TRUE(QFileInfo(QString::fromStdString(path)).exists() ||
                    QFileInfo(QString::fromStdString(path)).isSymLink());
        std::string error;
        const int rc = RestoreOn(*conn, "ar", error);
        if (c.holdsBack) {
            EXPECT_NE(rc, 0);
            EXPECT_NE(error.find(path), std::string::npos) << error;
        } else {
            EXPECT_EQ(rc, 0) << error;
        }
        if (::unlink(path.c_str()) != 0)
            ::rmdir(path.c_str());
        ::unlink((path + ".told").c_str());
    }
    // The same journal of another server is read no further than its head:
    // never acted on, left as it is, and no restore here waits for it.
    const std::string path = journal();
    std::string text = restore::FileText(path);
    const size_t at = text.find("\nidentity=") + 1;
    text.replace(at, text.find('\n', at) - at, "identity=uid:another|/elsewhere/");
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(text));
    }
    const auto told = ConnectOf(*conn);
    EXPECT_FALSE(tells(told, path)) << allLines(told);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + d1 +
                    "' AND TABLE_NAME='v_kept'"),
              "0");
    EXPECT_EQ(restore::FileText(path), text);
    std::string error;
    EXPECT_EQ(RestoreOn(*conn, "ar", error), 0) << error;
    EXPECT_EQ(restore::FileText(path), text);
    ::unlink(path.c_str());
}

// What the journal knows a table by: a rename into another database keeps it,
// a table made anew under the name has another; InnoDB's id, a partitioned
// table's ids, the making time of another engine, none for an engine that
// keeps none. Names as the server's files spell them (a blank, an umlaut, a
// backquote).
TEST_F(MySqlRestoreRecoveryTest, ATableKeepsItsIdentityThroughARenameAndOneMadeAnewHasAnother)
{
    auto *mysql = dynamic_cast<TVNTMySql *>(conn.get());
    ASSERT_TRUE(mysql);
    for (const auto &d : {d1, o1}) {
        Exec("DROP DATABASE IF EXISTS `" + d + "`");
        Exec("CREATE DATABASE `" + d + "`");
    }
    struct Case {
        std::string name, definition;
        bool known;
    };
    const std::vector<Case> cases = {
        {"plain", "(id int) ENGINE=InnoDB", true},
        {"Ä b`c", "(id int) ENGINE=InnoDB", true},
        {"parts", "(id int) ENGINE=InnoDB PARTITION BY HASH (id) PARTITIONS 3", true},
        {"mine", "(id int) ENGINE=MyISAM", true},
        {"aria", "(id int) ENGINE=Aria", true},
        {"csv", "(id int NOT NULL) ENGINE=CSV", false},
    };
    auto identity = [&](const std::string &database, const std::string &table) {
        const auto read = mybackup::ReadTableIdentities(*mysql, database, {table});
        EXPECT_TRUE(read.ok) << read.error;
        const auto found = read.of.find(table);
        return found == read.of.end() ? std::string() : found->second;
    };
    std::map<std::string, std::string> first;
    for (const Case &c : cases) {
        Exec("CREATE TABLE `" + d1 + "`." + TVNTMySqlEngine::QuoteIdent(c.name) + " " + c.definition);
        first[c.name] = identity(d1, c.name);
        EXPECT_EQ(mybackup::IdentityKnown(first[c.name]), c.known) << c.name << ": " << first[c.name];
        EXPECT_EQ(first[c.name].starts_with("innodb:"), c.definition.find("InnoDB") != std::string::npos);
    }
    EXPECT_EQ(std::count(first["parts"].begin(), first["parts"].end(), ','), 2) << first["parts"];
    // A table made anew by an engine that tells its making to the second is
    // told apart a second later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string q = TVNTMySqlEngine::QuoteIdent(c.name);
        Exec("RENAME TABLE `" + d1 + "`." + q + " TO `" + o1 + "`." + q);
        EXPECT_EQ(identity(d1, c.name), "");
        EXPECT_EQ(identity(o1, c.name), first[c.name]);
        Exec("CREATE TABLE `" + d1 + "`." + q + " " + c.definition);
        if (c.known) {
            EXPECT_NE(identity(d1, c.name), first[c.name]);
        }
    }
}
