// Loading a table from a client file against the private server: what the
// message says against the rows the server holds, a clear that would reach other
// tables, and a cleared table without transactions whose load is killed.
#include "mysql_catalog_fixture.h"
#include "mysql_engine_fixture.h"

#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace {

class MySqlLoadTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        judge.UseServer(*server);
        ASSERT_EQ(judge.Connect2Mysql(db), 0);
        conn->SetOnMsg([this](IVNTConnection *, const std::string &text) { said.push_back(text); });
    }
    void TearDown() override
    {
        if (conn)
            conn->SetOnMsg({});
        MySqlCatalogTest::TearDown();
    }

    // Statements and values through a session of their own: the server's view.
    void Run(const std::string &sql)
    {
        std::string info;
        ASSERT_EQ(judge.ExecuteDirect(sql, info), 0) << sql << ": " << judge.LastErrorText();
    }
    std::string Seen(const std::string &sql)
    {
        TData rows;
        std::string info;
        EXPECT_EQ(judge.SendCmdResult(sql, rows, info, false), 0) << sql;
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
    }
    std::string Checksum(const std::string &table)
    {
        TData rows;
        std::string info;
        EXPECT_EQ(judge.SendCmdResult("CHECKSUM TABLE " + TVNTMySqlEngine::QuoteIdent(table), rows, info, false), 0);
        return rows.size() > 1 && rows[1].size() > 1 ? rows[1][1] : std::string();
    }
    std::string ShowCreate(const std::string &table)
    {
        TData rows;
        std::string info;
        EXPECT_EQ(judge.SendCmdResult("SHOW CREATE TABLE " + TVNTMySqlEngine::QuoteIdent(table), rows, info, false), 0);
        return rows.size() > 1 && rows[1].size() > 1 ? rows[1][1] : std::string();
    }
    std::string File(const std::string &name, const std::string &text)
    {
        const std::string path = dir.path().toStdString() + "/" + name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    int Load(const std::string &table, const std::string &file, int action, bool clear,
             TVNTProgressEvent progress = nullptr)
    {
        said.clear();
        return conn->LoadTable(table, file, action, "id,v", "|", 0, clear, false, progress, 0);
    }
    std::string Error()
    {
        std::string e;
        conn->GetErrorText(e);
        return e;
    }

    QTemporaryDir dir;
    TestMySqlEngine judge;
    std::vector<std::string> said;
};

// The rows 1 to `last` of a file, each "id|value|".
std::string fileRows(int first, int last, const std::string &value)
{
    std::string text;
    for (int i = first; i <= last; ++i)
        text += std::to_string(i) + "|" + value + "|\r\n";
    return text;
}

TEST_F(MySqlLoadTest, TheMessageCountsRowsAndAValueCutShortFailsTheLoad)
{
    struct Case {
        const char *name;
        const char *engine;
        int action; // 0 plain, 1 IGNORE, 2 REPLACE
        std::string text;
        bool ok;
        std::string rows; // the server's rows 1 and above 10 afterwards
        int count;        // rows the message names
    };
    const std::vector<Case> cases = {
        {"IGNORE leaves the duplicates out", "InnoDB", 1, fileRows(1, 10, "b") + "11|ok|\r\n", true, "1:a,11:ok", 1},
        {"IGNORE with a value cut short", "InnoDB", 1, fileRows(1, 10, "b") + "11|toolongvalue|\r\n", false, "1:a", 0},
        // Without transactions the rows before the failure stay, and the failure says so.
        {"IGNORE with a value cut short, no transactions", "MyISAM", 1, fileRows(1, 10, "b") + "11|toolongvalue|\r\n",
         false, "1:a,11:too", 0},
        {"REPLACE over two rows", "InnoDB", 2, "1|x|\r\n2|y|\r\n12|z|\r\n", true, "1:x,12:z", 3},
        {"plain", "InnoDB", 0, "12|z|\r\n13|w|\r\n", true, "1:a,12:z,13:w", 2},
    };
    const std::string file = dir.path().toStdString() + "/rows.unl";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Run("DROP TABLE IF EXISTS t");
        Run(std::string("CREATE TABLE t (id int PRIMARY KEY, v varchar(3)) ENGINE=") + c.engine);
        Run("INSERT INTO t SELECT seq, 'a' FROM seq_1_to_10");
        File("rows.unl", c.text);
        const int rc = Load("t", file, c.action, false);
        EXPECT_EQ(rc == 0, c.ok) << Error();
        EXPECT_EQ(Seen("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM t WHERE id = 1 OR id > 10"), c.rows);
        if (c.ok) {
            EXPECT_EQ(said, std::vector<std::string>{std::to_string(c.count) + " Sätze aus " + file + " geladen"});
        } else {
            EXPECT_TRUE(said.empty());
            EXPECT_NE(Error().find("Warnung"), std::string::npos) << Error();
        }
    }
}

// The session's warning count stops at 65535: the message names the load's own count.
TEST_F(MySqlLoadTest, AWarningCountBeyondSixteenBitsIsToldAsItIs)
{
    Run("CREATE TABLE t (id int, v varchar(3))");
    // Another delimiter than the load's: each row draws a warning or two.
    std::string text;
    for (int i = 1; i <= 70000; ++i)
        text += std::to_string(i) + ",x\r\n";
    const std::string file = File("comma.unl", text);
    EXPECT_NE(Load("t", file, 0, false), 0);
    const std::string error = Error();
    const std::string head = "Das Laden ergab ";
    const std::size_t at = error.find(head);
    ASSERT_NE(at, std::string::npos) << error;
    const long long count = std::atoll(error.c_str() + at + head.size());
    EXPECT_GE(count, 70000) << error;
    EXPECT_NE(count, 65535) << error;
    EXPECT_EQ(error.find("65535"), std::string::npos) << error;
}

TEST_F(MySqlLoadTest, AFileThatCannotBeReadIsNamedInGerman)
{
    Run("CREATE TABLE t (id int PRIMARY KEY, v varchar(3))");
    const std::string missing = dir.path().toStdString() + "/fehlt.unl";
    EXPECT_NE(Load("t", missing, 0, false), 0);
    EXPECT_NE(Error().find("Die Datei „" + missing + "“ lässt sich nicht öffnen"), std::string::npos) << Error();
    EXPECT_TRUE(said.empty());
}

TEST_F(MySqlLoadTest, AClearThatWouldChangeAnotherTableIsRefused)
{
    struct Case {
        const char *name;
        std::vector<std::string> setup; // after p (id, v) with the rows 1 to 3
        const char *named;              // what the refusal names; empty: the load goes through
        const char *loaded;             // p's rows after a load that went through
    };
    const std::vector<Case> cases = {
        {"children deleted with it",
         {"CREATE TABLE c (id int, pid int, CONSTRAINT fk_gone FOREIGN KEY (pid) REFERENCES p (id) ON DELETE CASCADE)",
          "INSERT INTO c VALUES (1, 1), (2, 2)"},
         "fk_gone", ""},
        {"children's keys set to NULL",
         {"CREATE TABLE c (id int, pid int, CONSTRAINT fk_null FOREIGN KEY (pid) REFERENCES p (id) ON DELETE SET NULL)",
          "INSERT INTO c VALUES (1, 1)"},
         "fk_null", ""},
        {"a trigger on delete writes elsewhere",
         {"CREATE TABLE c (id int)", "CREATE TRIGGER p_gone AFTER DELETE ON p FOR EACH ROW INSERT INTO c VALUES (OLD.id)"},
         "p_gone", ""},
        {"a child that restricts and has no rows",
         {"CREATE TABLE c (id int, pid int, FOREIGN KEY (pid) REFERENCES p (id) ON DELETE RESTRICT)"}, "", "4:d,5:e"},
        {"the table refers to itself",
         {"CREATE TABLE c (id int)", "ALTER TABLE p ADD up int, ADD FOREIGN KEY (up) REFERENCES p (id) ON DELETE CASCADE",
          "UPDATE p SET up = 1"},
         "", "4:d,5:e"},
        {"a trigger on insert",
         {"CREATE TABLE c (id int)", "CREATE TRIGGER p_upper BEFORE INSERT ON p FOR EACH ROW SET NEW.v = UPPER(NEW.v)"},
         "", "4:D,5:E"},
    };
    const std::string file = File("p.unl", "4|d|\r\n5|e|\r\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Run("DROP TABLE IF EXISTS c");
        Run("DROP TABLE IF EXISTS p");
        Run("CREATE TABLE p (id int PRIMARY KEY, v varchar(5)) ENGINE=InnoDB");
        Run("INSERT INTO p VALUES (1, 'a'), (2, 'b'), (3, 'c')");
        for (const std::string &sql : c.setup)
            Run(sql);
        const std::string parent = Checksum("p"), child = Checksum("c");
        const int rc = Load("p", file, 0, true);
        EXPECT_EQ(Checksum("c"), child);
        if (*c.named) {
            EXPECT_EQ(rc, -27);
            EXPECT_NE(Error().find(c.named), std::string::npos) << Error();
            EXPECT_NE(Error().find("weder geleert noch geladen"), std::string::npos) << Error();
            EXPECT_EQ(Checksum("p"), parent);
            EXPECT_TRUE(said.empty());
        } else {
            EXPECT_EQ(rc, 0) << Error();
            EXPECT_EQ(Seen("SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM p"), c.loaded);
        }
    }
}

TEST_F(MySqlLoadTest, AClearedTableWithoutTransactionsIsReplacedWholeOrNotAtAll)
{
    constexpr int kRows = 300000;
    const std::string file = File("big.unl", fileRows(1, kRows, "new"));
    const std::string reader = "vnt_load_reader_" + db.substr(db.size() > 20 ? db.size() - 20 : 0);
    Run("CREATE USER IF NOT EXISTS '" + reader + "'@'localhost'");
    TestMySqlEngine killer;
    killer.UseServer(*server);
    ASSERT_EQ(killer.Connect2Mysql(""), 0);
    for (const char *engine : {"MyISAM", "Aria"}) {
        SCOPED_TRACE(engine);
        auto fresh = [&] {
            Run("DROP TABLE IF EXISTS big");
            Run(std::string("CREATE TABLE big (id int PRIMARY KEY, v varchar(12) NOT NULL DEFAULT 'x') ENGINE=") + engine);
            Run("INSERT INTO big SELECT seq, 'old' FROM seq_1_to_1000");
            Run("GRANT SELECT ON " + TVNTMySqlEngine::QuoteIdent(db) + ".big TO '" + reader + "'@'localhost'");
        };
        fresh();
        const std::string old = Checksum("big"), definition = ShowCreate("big");
        Run("DROP TABLE IF EXISTS wanted");
        Run("CREATE TABLE wanted LIKE big");
        Run("INSERT INTO wanted SELECT seq, 'new' FROM seq_1_to_" + std::to_string(kRows));
        const std::string wanted = Checksum("wanted");

        // Killed from another session: while a pass reads the file, or after
        // the statement of a pass, before what follows it.
        struct Kill {
            const char *name;
            int pass;
            int percent; // 0: after the statement
        };
        for (const Kill &k : {Kill{"first pass, half read", 1, 50}, Kill{"second pass, half read", 2, 50},
                              Kill{"first pass, after its statement", 1, 0}}) {
            SCOPED_TRACE(k.name);
            fresh();
            const std::string session = Value("SELECT CONNECTION_ID()");
            int pass = 0, last = -1;
            bool killed = false;
            Load("big", file, 0, true, [&](bool &, std::intptr_t, int percent) {
                if (percent < last || last < 0)
                    ++pass;
                const bool now = k.percent == 0 ? percent == 100 && last == 100 : percent >= k.percent;
                if (!killed && pass == k.pass && now) {
                    std::string info;
                    EXPECT_EQ(killer.ExecuteDirect("KILL CONNECTION " + session, info), 0);
                    killed = true;
                }
                last = percent;
            });
            if (k.pass == 1) {
                EXPECT_TRUE(killed);
            }
            const std::string now = Checksum("big");
            EXPECT_TRUE(now == old || now == wanted) << Seen("SELECT COUNT(*) FROM big") << " rows";
            if (!conn->GetConnected() || Value("SELECT CONNECTION_ID()") != session) {
                conn->Disconnect();
                ASSERT_EQ(conn->connect("", 0), 0);
                ASSERT_EQ(conn->SelectDB(db), 0);
            }
        }

        // A whole load: the rows of the file, the table's definition and rights,
        // and nothing left beside it.
        fresh();
        ASSERT_EQ(Load("big", file, 0, true), 0) << Error();
        EXPECT_EQ(Checksum("big"), wanted);
        EXPECT_EQ(said, std::vector<std::string>{std::to_string(kRows) + " Sätze aus " + file + " geladen"});
        EXPECT_EQ(ShowCreate("big"), definition);
        EXPECT_EQ(Seen("SELECT COUNT(*) FROM mysql.tables_priv WHERE Db = DATABASE() AND Table_name = 'big' AND User = '" +
                       reader + "'"),
                  "1");
        EXPECT_EQ(Seen("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                       "TABLE_NAME NOT IN ('big', 'wanted') AND TABLE_NAME LIKE '#%'"),
                  "0");

        // A copy would lose the table's triggers, and its making would end an open
        // transaction: both are refused and change nothing.
        fresh();
        Run("CREATE TRIGGER big_mark BEFORE INSERT ON big FOR EACH ROW SET NEW.v = 'marked'");
        EXPECT_EQ(Load("big", file, 0, true), -27);
        EXPECT_NE(Error().find("big_mark"), std::string::npos) << Error();
        EXPECT_EQ(Checksum("big"), old);
        EXPECT_EQ(Seen("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND "
                       "EVENT_OBJECT_TABLE = 'big'"),
                  "1");
        Run("DROP TRIGGER big_mark");
        Exec("START TRANSACTION");
        Exec("INSERT INTO parent VALUES (9, 9)");
        EXPECT_EQ(Load("big", file, 0, true), -27);
        EXPECT_NE(Error().find("Transaktion"), std::string::npos) << Error();
        Exec("ROLLBACK");
        EXPECT_EQ(Checksum("big"), old);
        EXPECT_EQ(Seen("SELECT COUNT(*) FROM parent WHERE a = 9"), "0");
    }
    Run("DROP USER '" + reader + "'@'localhost'");
}

// A clear-first load in a process of its own, for the test below: it makes the
// file VNT_LOAD_READY at its VNT_LOAD_AT-th progress report (0: before it
// starts) and goes on until it is killed.
TEST(MySqlLoadKill, DISABLED_LoadProcess)
{
    VNT_REQUIRE_MARIADB(server);
    auto env = [](const char *name) { return std::string(std::getenv(name) ? std::getenv(name) : ""); };
    // The marker goes where the test's own process looks for it.
    QStandardPaths::setTestModeEnabled(env("VNT_LOAD_TEST_PATHS") == "1");
    RegisterDefinitionServices();
    Ref<TVNTDBManager> manager(TVNTObject::Create<TVNTDBManager>());
    RegisterMySqlEngine(manager.get());
    Ref<IVNTDefinition> d = manager->GetDefs()->Add();
    d->SetDriver("MYSQL_DRIVER");
    d->SetName("load child");
    d->SetAsString("HOSTNAME", server.host);
    d->SetAsString("PORT", std::to_string(server.port));
    d->SetAsString("LOGIN", EncryptDB(server.user));
    d->SetAsString("PASSWORD", EncryptDB(server.password));
    Ref<IVNTConnection> c;
    manager->GetConnectionByID("load child", c);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->connect("", 0), 0);
    ASSERT_EQ(c->SelectDB(env("VNT_LOAD_DB")), 0);
    const int at = std::atoi(env("VNT_LOAD_AT").c_str());
    int reports = 0;
    auto ready = [&] { std::ofstream(env("VNT_LOAD_READY")) << "ready"; };
    if (at == 0)
        ready();
    c->LoadTable("big", env("VNT_LOAD_FILE"), 0, "id,v", "|", 0, true, false,
                 [&](bool &, std::intptr_t, int) {
                     if (++reports == at)
                         ready();
                 },
                 0);
    ready();
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

// A clear-first load of a table without transactions killed at random moments:
// the table holds its old rows or the new ones, and every copy the load left on
// the server is named at the next connect.
// Alone on the server: any other program's connect names (and so takes) the markers.
TEST_F(MySqlLoadTest, AKilledLoadsCopiesAreNamedAtTheNextConnect)
{
    constexpr int kRows = 200000;
    const std::string file = File("big.unl", fileRows(1, kRows, "new"));
    Run("DROP TABLE IF EXISTS wanted");
    Run("CREATE TABLE wanted (id int PRIMARY KEY, v varchar(12) NOT NULL DEFAULT 'x') ENGINE=MyISAM");
    Run("INSERT INTO wanted SELECT seq, 'new' FROM seq_1_to_" + std::to_string(kRows));
    const std::string wanted = Checksum("wanted");
    std::mt19937 random(std::random_device{}());
    int named = 0;
    for (int kill = 0; kill < 12; ++kill) {
        const char *engine = kill % 2 ? "Aria" : "MyISAM";
        // Before the load, while either pass reads, or at its end.
        const int at = static_cast<int>(random() % 220);
        SCOPED_TRACE(std::string(engine) + ", killed after progress report " + std::to_string(at));
        Run("DROP TABLE IF EXISTS big");
        Run(std::string("CREATE TABLE big (id int PRIMARY KEY, v varchar(12) NOT NULL DEFAULT 'x') ENGINE=") + engine);
        Run("INSERT INTO big SELECT seq, 'old' FROM seq_1_to_1000");
        const std::string old = Checksum("big");
        const std::string ready = dir.path().toStdString() + "/ready" + std::to_string(kill);
        ASSERT_TRUE(KillChildTestWhenReady("MySqlLoadKill.DISABLED_LoadProcess",
                                           {"VNT_LOAD_DB=" + db, "VNT_LOAD_FILE=" + file, "VNT_LOAD_READY=" + ready,
                                            "VNT_LOAD_AT=" + std::to_string(at),
                                            std::string("VNT_LOAD_TEST_PATHS=") +
                                                (QStandardPaths::isTestModeEnabled() ? "1" : "0")},
                                           ready));
        // The killed process's session may still run its statement for a moment:
        // the server's state is judged once it has gone.
        const std::string own = Value("SELECT CONNECTION_ID()");
        for (int i = 0; i < 500 && Seen("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
                                        "AND ID NOT IN (CONNECTION_ID(), " + own + ")") != "0";
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string now = Checksum("big");
        EXPECT_TRUE(now == old || now == wanted) << Seen("SELECT COUNT(*) FROM big") << " rows";

        conn->Disconnect();
        said.clear();
        ASSERT_EQ(conn->connect("", 0), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
        TData left;
        std::string info;
        ASSERT_EQ(judge.SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() "
                                      "AND TABLE_NAME LIKE '#vnt%'",
                                      left, info, false),
                  0);
        for (size_t r = 1; r < left.size(); ++r) {
            const std::string name = TVNTMySqlEngine::QuoteIdent(db) + "." + TVNTMySqlEngine::QuoteIdent(left[r][0]);
            bool told = false;
            for (const std::string &text : said)
                told = told || (text.find(name) != std::string::npos && text.find("big.unl") != std::string::npos);
            EXPECT_TRUE(told) << name << " left unnamed";
            named += told;
            Run("DROP TABLE " + TVNTMySqlEngine::QuoteIdent(left[r][0]));
        }
        // Told once: the connect after that says nothing more.
        conn->Disconnect();
        said.clear();
        ASSERT_EQ(conn->connect("", 0), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
        EXPECT_TRUE(said.empty());
    }
    // The kills fell where copies were left.
    EXPECT_GT(named, 0);
}

// The client unload writes UTF-8 and the load reads it so, whatever the tab's
// session was set to speak; each gives the session back as it found it.
TEST_F(MySqlLoadTest, UnloadAndLoadKeepEveryCharacterWhateverTheSessionSpeaks)
{
    Run("CREATE TABLE w (id int PRIMARY KEY, v varchar(20) CHARACTER SET utf8mb4, l varchar(20) CHARACTER SET latin1)");
    // U+1F600, the euro sign and a-umlaut; in the latin1 column its euro sign and a-umlaut.
    Run("INSERT INTO w VALUES (1, _utf8mb4 0xF09F9880, NULL), (2, _utf8mb4 0xE282AC, _latin1 0x80),"
        " (3, _utf8mb4 0xC3A4, _latin1 0xE4)");
    const std::string hex = "SELECT GROUP_CONCAT(id, ':', HEX(v), ':', IFNULL(HEX(l), 'N') ORDER BY id) FROM ";
    const std::string rows = Seen(hex + "w");
    ASSERT_EQ(rows, "1:F09F9880:N,2:E282AC:80,3:C3A4:E4");
    const std::string speaks = "SELECT CONCAT_WS(',', @@character_set_client, @@character_set_connection, "
                               "@@character_set_results)";
    const std::string made = Value(speaks);
    const std::vector<std::string> part = [&] {
        std::vector<std::string> p(3);
        std::istringstream in(made);
        for (std::string &one : p)
            std::getline(in, one, ',');
        return p;
    }();
    struct Case {
        const char *name;
        const char *beforeUnload; // run in the tab's session
        const char *beforeLoad;
        std::string after; // the session's character sets after each
    };
    const Case cases[] = {
        {"as the session was made", "", "", made},
        {"latin1 before the unload", "SET NAMES latin1", "", "latin1,latin1,latin1"},
        {"latin1 before the load", "", "SET NAMES latin1", "latin1,latin1,latin1"},
        // CONCAT_WS leaves the NULL out.
        {"results unconverted", "SET character_set_results = NULL", "", part[0] + "," + part[1]},
    };
    const std::string file = dir.path().toStdString() + "/w.unl";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string &after = c.after;
        Run("DROP TABLE IF EXISTS w2");
        Run("CREATE TABLE w2 LIKE w");
        if (*c.beforeUnload)
            Exec(c.beforeUnload);
        ASSERT_EQ(conn->UnloadTable("w", file, "", "", "|", false, true, 0, 0, true, nullptr, 0), 0) << Error();
        if (*c.beforeUnload) {
            EXPECT_EQ(Value(speaks), after);
        }
        if (*c.beforeLoad)
            Exec(c.beforeLoad);
        ASSERT_EQ(conn->LoadTable("w2", file, 0, "", "|", 0, false, false, nullptr, 0), 0) << Error();
        EXPECT_EQ(Value(speaks), after);
        EXPECT_EQ(Seen(hex + "w2"), rows);
        Exec("SET character_set_client = " + part[0] + ", character_set_connection = " + part[1] +
             ", character_set_results = " + part[2]);
        ASSERT_EQ(Value(speaks), made);
    }
    std::string text;
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = f.readAll().toStdString();
    }
    EXPECT_EQ(text, "1|\xF0\x9F\x98\x80|\\N|\r\n2|\xE2\x82\xAC|\xE2\x82\xAC|\r\n3|\xC3\xA4|\xC3\xA4|\r\n");

    // A character UTF-8 has no code for, as a column of another character set may
    // hold it, is refused with its row; the file stays as it was.
    Run("CREATE TABLE odd (id int PRIMARY KEY, a varchar(5) CHARACTER SET ascii, t varchar(5) CHARACTER SET tis620)");
    Run("SET SESSION sql_mode = ''");
    Run("INSERT INTO odd VALUES (1, 'x', 'y'), (2, 'x', _binary 0xFC), (3, _binary 0x80, 'z')");
    Run("SET SESSION sql_mode = DEFAULT");
    ASSERT_EQ(Seen("SELECT GROUP_CONCAT(HEX(a), HEX(t) ORDER BY id) FROM odd"), "7879,78FC,807A");
    struct Refused {
        const char *where;
        const char *named;
    };
    for (const Refused &r : {Refused{"id <> 3", "Satz 2: Die Spalte „t“"}, Refused{"id <> 2", "Satz 2: Die Spalte „a“"}}) {
        SCOPED_TRACE(r.where);
        EXPECT_NE(conn->UnloadTable("odd", file, "", r.where, "|", false, true, 0, 0, true, nullptr, 0), 0);
        EXPECT_NE(Error().find(r.named), std::string::npos) << Error();
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().toStdString(), text);
    }
    ASSERT_EQ(conn->UnloadTable("odd", file, "", "id = 1", "|", false, true, 0, 0, true, nullptr, 0), 0) << Error();
    EXPECT_EQ(Value(speaks), made);
}

} // namespace
