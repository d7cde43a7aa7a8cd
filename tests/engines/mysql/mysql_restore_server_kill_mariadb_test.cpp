// The server killed at random moments of a restore: after its restart the next
// connect reads the run's journal and puts it right; every scratch or aside
// database still left then is named (the restore's own end could drop nothing
// on a dead session), judged by the server's own list of databases.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "support/own_mariadb.h"
#include "support/test_env.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace mysql_restore_server_kill_mariadb_test {

// A connection of a manager of its own on the test's server.
class ServerKillLink {
public:
    explicit ServerKillLink(const MariaDbServer &s)
    {
        RegisterDefinitionServices();
        m_manager = Ref<TVNTDBManager>(TVNTObject::Create<TVNTDBManager>());
        RegisterMySqlEngine(m_manager.get());
        Ref<IVNTDefinition> d = m_manager->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName("restore kill server");
        d->SetAsString("HOSTNAME", s.host);
        d->SetAsString("PORT", std::to_string(s.port));
        d->SetAsString("LOGIN", EncryptDB(s.user));
        d->SetAsString("PASSWORD", EncryptDB(s.password));
        m_manager->GetConnectionByID("restore kill server", m_conn);
    }
    ~ServerKillLink()
    {
        if (m_conn) {
            m_conn->SetOnMsg({});
            m_conn->Disconnect();
        }
        m_conn = nullptr;
        UnregisterMySqlEngine(m_manager.get());
    }
    // Connected, with the connect's messages in `told`.
    IVNTConnection *Open(std::vector<std::string> *told = nullptr)
    {
        if (told)
            m_conn->SetOnMsg([told](IVNTConnection *, const std::string &text) { told->push_back(text); });
        return m_conn && m_conn->connect("", 0) == 0 ? m_conn.get() : nullptr;
    }

private:
    Ref<TVNTDBManager> m_manager;
    Ref<IVNTConnection> m_conn;
};

TData rowsOf(IVNTConnection *c, const std::string &sql)
{
    TData rows;
    std::string info;
    if (auto *m = dynamic_cast<TVNTMySql *>(c))
        m->SendCmdResult(sql, rows, info, false);
    return rows;
}

} // namespace mysql_restore_server_kill_mariadb_test
using namespace ::mysql_restore_server_kill_mariadb_test;

TEST(MySqlRestoreServerKill, EveryDatabaseARestoreLeftIsNamedAtTheNextConnect)
{
    VNT_REQUIRE_MARIADB(shared);
    QStandardPaths::setTestModeEnabled(true);
    TOwnMariaDb own;
    ASSERT_TRUE(own.Running());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string db = "vnt_restore_kill";
    constexpr int kDataAndDrops = TBackupOptions::OptWithData | TBackupOptions::OptDrops;
    constexpr int kAllKinds = 0x11F;
    const std::string ddl = dir.path().toStdString() + "/DB_" + own.Server().host + "_" + db + "/" + db + ".sql";
    long long took = 0;
    {
        ServerKillLink link(own.Server());
        IVNTConnection *c = link.Open();
        ASSERT_NE(c, nullptr);
        for (const std::string &sql :
             {"CREATE DATABASE " + db, "USE " + db,
              std::string("CREATE TABLE big (id int PRIMARY KEY, t varchar(60)) ENGINE=InnoDB"),
              std::string("INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_80000"),
              std::string("CREATE TABLE child (id int PRIMARY KEY, p int, FOREIGN KEY (p) REFERENCES big (id)) "
                          "ENGINE=InnoDB"),
              std::string("INSERT INTO child VALUES (1, 1), (2, 2)"),
              std::string("CREATE TABLE small (id int PRIMARY KEY) ENGINE=Aria"),
              std::string("CREATE VIEW v_big AS SELECT id FROM big WHERE id < 10"),
              std::string("CREATE FUNCTION f_one() RETURNS int DETERMINISTIC RETURN 1")})
            ASSERT_EQ(c->ExecDirect(sql), 0) << sql;
        ASSERT_EQ(c->SelectDB(db), 0);
        TVNTObjectLists all;
        ASSERT_EQ(c->BackupDB(db, dir.path().toStdString() + "/", all, 2, nullptr, 0, kDataAndDrops, kAllKinds), 0);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(c->RestoreDB(ddl, db, all, "", 0, "", 3, nullptr, 0, kDataAndDrops, kAllKinds), 0);
        took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                   .count();
    }
    // Each round kills at a random moment of its own twelfth of the restore, so the
    // kills spread over the whole run: most fall while its scratch database stands.
    constexpr int kRounds = 12;
    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<long long> within(0, took / kRounds);
    int left = 0, read = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        {
            ServerKillLink link(own.Server());
            IVNTConnection *c = link.Open();
            ASSERT_NE(c, nullptr);
            std::thread restore([&] {
                TVNTObjectLists all;
                c->RestoreDB(ddl, db, all, "", 0, "", 3, nullptr, 0, kDataAndDrops, kAllKinds);
            });
            std::this_thread::sleep_for(std::chrono::microseconds(took * round / kRounds + within(random)));
            own.Kill();
            restore.join();
        }
        own.Restart();
        ServerKillLink link(own.Server());
        std::vector<std::string> told;
        IVNTConnection *c = link.Open(&told);
        ASSERT_NE(c, nullptr);
        for (const auto &row : rowsOf(c, "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME "
                                         "LIKE '#vnt%'")) {
            if (row.empty() || row[0] == "SCHEMA_NAME")
                continue;
            ++left;
            const std::string name = TVNTMySqlEngine::QuoteIdent(row[0]);
            bool named = false;
            for (const auto &t : told)
                named = named || t.find(name) != std::string::npos;
            EXPECT_TRUE(named) << row[0] << " is left and not named";
            ASSERT_EQ(c->ExecDirect("DROP DATABASE " + name), 0);
        }
        // A killed run's journal the connect read (and put right where it could).
        for (const auto &t : told)
            if (t.find("nicht zu Ende geführt") != std::string::npos) {
                ++read;
                break;
            }
    }
    RecordProperty("left", left);
    RecordProperty("read", read);
    // Without a kill that left a journal or a database the rounds showed nothing.
    EXPECT_GT(left + read, 0) << "no kill fell while a restore's journal or databases stood";
}
