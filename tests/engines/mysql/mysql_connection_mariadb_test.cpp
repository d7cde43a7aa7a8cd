// The MySQL connection through the engine contract against the private server:
// connect, statements and their events, transaction levels with savepoints seen
// from a second connection, cancel from another thread, clones and the catalogue view.
#include "core/VNTAnalyser.h"
#include "core/VNTDef.h"
#include "core/VNTLanguage.h"
#include "core/VNTScramble.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace vnt;

namespace mysql_connection_mariadb_test {

// Builds its own definition of the private server and makes connections directly from the engine's
// class, without a manager. Each connection handed out by connected() is a session of its own;
// m_admin, made on the first such call, creates the test's database and drops it at the end, so a
// test may disconnect its own connections freely.
class MySqlConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_server = test::mariadbServer();
        if (!m_server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        m_defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
        m_def = m_defs->Add();
        m_def->SetName("mysql test");
        m_def->SetDriver("MYSQL_DRIVER");
        m_def->SetAsString("HOSTNAME", m_server->host);
        m_def->SetAsString("PORT", std::to_string(m_server->port));
        m_def->SetAsString("LOGIN", EncryptDB(m_server->user));
        m_def->SetAsString("PASSWORD", EncryptDB(m_server->password));
        // Process id and test name make the database name distinct, for example
        // vnt_myconn_4711_DatabaseSizeFunction for process 4711.
        m_db = "vnt_myconn_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        // m_admin is null when the test was skipped or did not call connected(), and then there is
        // no database to drop.
        if (m_admin) {
            m_admin->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "`");
            m_admin->Disconnect();
        }
    }

    Ref<IVNTConnection> newConnection()
    {
        return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(m_def.get(), nullptr));
    }
    // A connected connection in the test's own database.
    Ref<IVNTConnection> connected()
    {
        Ref<IVNTConnection> c = newConnection();
        EXPECT_EQ(c->connect("", 0), 0);
        // Runs on the first call only: dropping the database on a later call would take away the
        // tables an earlier connection made.
        if (!m_admin) {
            m_admin = newConnection();
            EXPECT_EQ(m_admin->connect("", 0), 0);
            m_admin->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "`");
            EXPECT_EQ(m_admin->ExecDirect("CREATE DATABASE `" + m_db + "`"), 0);
        }
        // Comes after the database exists; a bare table name in the tests then means this
        // database.
        EXPECT_EQ(c->SelectDB(m_db), 0);
        return c;
    }

    std::optional<test::MariaDbServer> m_server;
    Ref<IVNTDefinitions> m_defs;
    Ref<IVNTDefinition> m_def;
    Ref<IVNTConnection> m_admin;
    std::string m_db;
};

// Row count of a table as the given connection sees it, uncommitted rows of its own included. -1
// stands for a failed query, so it cannot be taken for an empty table.
int count(IVNTConnection *c, const std::string &table)
{
    TData rows;
    TStringList info;
    if (c->SelectResult("SELECT COUNT(*) FROM " + table, rows, info) != 0 || rows.size() < 2)
        return -1;
    return std::atoi(rows[1][0].c_str());
}

// Runs the current test again in a process whose freed memory is poisoned and not
// handed out again at once: a call through a freed binding crashes there. True in
// that process; otherwise the child's exit status.
bool InPoisonedProcess(int &status)
{
    // The variable is set in the child below, so the child runs the test body instead of forking
    // again.
    if (std::getenv("VNT_POISONED_FREES"))
        return true;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names exactly this test, for example
    // MySqlConnectionTest.HeldConnectionOutlivesTheEnginesEnd, so the child runs no other.
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t pid = fork();
    if (pid == 0) {
        // The allocator reads these settings when a program starts, so they take effect through
        // the execl and not in the forked copy.
        setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
        setenv("MALLOC_PERTURB_", "165", 1);
        setenv("VNT_POISONED_FREES", "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char *>(nullptr));
        // Reached only when execl fails; _exit leaves without running the exit handlers copied
        // from the parent, and 127 makes the parent's check fail.
        _exit(127);
    }
    // Stays -1 when fork fails, which the caller's exit check rejects as well.
    status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return false;
}

} // namespace mysql_connection_mariadb_test
using namespace ::mysql_connection_mariadb_test;

// Works in two processes: the parent only judges the child's exit status, the child goes through
// the actual steps.
TEST_F(MySqlConnectionTest, HeldConnectionOutlivesTheEnginesEnd)
{
    int status = 0;
    if (!InPoisonedProcess(status)) {
        // Both parts are needed: a child killed by a signal has no exit status of its own.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return;
    }
    Ref<IVNTConnection> held = connected();
    ASSERT_EQ(held->ExecDirect("CREATE TABLE t (id int)"), 0);
    // The engine ends (its bindings forgotten) and starts again while the
    // connection is still held, as a window closed late or a sampler does.
    FinalizeMySqlEngine();
    // The session opened before the engine's end must still take statements.
    EXPECT_EQ(held->ExecDirect("INSERT INTO t VALUES (1)"), 0);
    Ref<IVNTConnection> fresh = connected();
    EXPECT_EQ(fresh->ExecDirect("INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(count(held.get(), "t"), 2);
    // The old connection goes while the new one lives: letting go of it must not take anything
    // away from fresh.
    held->Disconnect();
    held = nullptr;
    EXPECT_EQ(count(fresh.get(), "t"), 2);
    fresh->Disconnect();
}

TEST_F(MySqlConnectionTest, ConnectsAndAnswersAsMySql)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_TRUE(c->GetConnected());
    std::string id;
    c->GetConnectionID(id);
    EXPECT_EQ(id, "MYSQL_DRIVER");
    EXPECT_EQ(c->GetConnectionFlag(), 4);
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    ASSERT_TRUE(meta);
    // The meta object leads back to the very connection it came from, not to another one on the
    // same server.
    EXPECT_EQ(meta->GetConn().get(), c.get());
    EXPECT_TRUE(meta->GetObjects().Has(TVNTObjectKind::Events));
    EXPECT_TRUE(meta->NeedQuotedString(252));
    EXPECT_TRUE(c->NeedQuotedString(253));
    EXPECT_FALSE(c->IsSimpleType(250));
    EXPECT_EQ(meta->StringToFieldtype("DATE"), 14);
    std::string db;
    meta->GetCurDatabase(db);
    EXPECT_EQ(db, m_db);
    TStringList lines;
    meta->GetServerInfos(lines);
    ASSERT_EQ(lines.Count(), 9);
    EXPECT_EQ(lines[0], "Host=" + m_server->host);
    EXPECT_EQ(lines.Objects(5), 2);
    TStringList infos;
    EXPECT_EQ(meta->ListConnInfos(infos), 0);
    EXPECT_EQ(infos[1].rfind("SESSION-ID: ", 0), 0u);
    EXPECT_NE(infos[1], "SESSION-ID: 0");
    std::string sid;
    c->GetSessionID(sid);
    // The session number is given in two places, which must agree.
    EXPECT_EQ(infos[1], "SESSION-ID: " + sid);

    // The base directory is the one read at connect: asking again would need the
    // session, which an open streamed result holds.
    TData basedir;
    TStringList selectInfo;
    ASSERT_EQ(c->SelectResult("SHOW VARIABLES LIKE 'basedir'", basedir, selectInfo), 0);
    ASSERT_EQ(basedir.size(), 2u);
    ASSERT_EQ(c->Select("SELECT seq FROM seq_1_to_20000"), 0);
    ASSERT_EQ(c->FetchNext(), 0);
    meta->GetServerInfos(lines);
    ASSERT_EQ(lines.Count(), 9);
    EXPECT_EQ(lines[8].substr(lines[8].find('=') + 1), basedir[1][1]);
    // One row was fetched before GetServerInfos, so counting starts at 1; 20000 at the end shows
    // that the call neither skipped rows nor broke the reading off.
    int fetched = 1;
    while (c->FetchNext() == 0 && !c->Eof())
        ++fetched;
    EXPECT_EQ(fetched, 20000);
    c->Close();

    std::string qualified;
    EXPECT_TRUE(c->QuoteQualifier("", "shop", "", "orders", qualified));
    EXPECT_EQ(qualified, "shop.orders");
    std::string server, database, owner, name;
    // With a single dot the first part comes back as the owner. The long form below is split at
    // the @, the colon and the dot: db@srv:own.n gives database db, server srv, owner own and name
    // n.
    EXPECT_TRUE(c->UnquoteQualifier("shop.orders", server, database, owner, name));
    EXPECT_EQ(owner, "shop");
    EXPECT_EQ(name, "orders");
    EXPECT_TRUE(c->UnquoteQualifier("db@srv:own.n", server, database, owner, name));
    EXPECT_EQ(database + "|" + server + "|" + owner + "|" + name, "db|srv|own|n");

    EXPECT_EQ(c->Disconnect(), 0);
    EXPECT_FALSE(c->GetConnected());
    std::string info;
    c->GetCmdInfo(info);
    EXPECT_NE(info.find("Connection terminated"), std::string::npos);
}

TEST_F(MySqlConnectionTest, StatementsReportTheirKinds)
{
    Ref<IVNTConnection> c = connected();
    std::vector<int> kinds;
    // The handler adds one kind per event, so the list shows both how many events came and in
    // which order.
    c->SetOnStmt([&](IVNTConnection *, int kind, int, const std::string &) { kinds.push_back(kind); });
    ASSERT_EQ(c->ExecDirect("CREATE TABLE t (id int auto_increment primary key, v varchar(10))"), 0);
    ASSERT_EQ(c->ExecDirect("INSERT INTO t (v) VALUES ('a'), (NULL)"), 0);
    // The server reports the first number a multi-row insert generated: ids 1 and 2 were made, so
    // LastSerial is 1 while NextSerial below gives 3.
    EXPECT_EQ(c->LastSerial(), 1);
    EXPECT_EQ(c->GetRowsAffected(), 2);
    EXPECT_EQ(kinds, (std::vector<int>{16, 28}));

    ASSERT_EQ(c->Select("SELECT id, v FROM t ORDER BY id"), 0);
    int n = 0;
    ASSERT_EQ(c->FieldCount(n), 0);
    EXPECT_EQ(n, 2);
    std::string name;
    // FieldName counts from 0, so 1 is v; FieldValue below counts from 1 and needs 2 for the same
    // column.
    c->FieldName(1, name);
    EXPECT_EQ(name, "v");
    std::vector<std::string> values;
    while (c->FetchNext() == 0 && !c->Eof()) {
        std::string v;
        bool isNull = false;
        c->FieldValue(2, v, isNull, nullptr);
        // A text of its own for NULL keeps it apart from an empty string.
        values.push_back(isNull ? "<null>" : v);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"a", "<null>"}));
    EXPECT_EQ(c->Close(), 0);
    std::int64_t next = 0;
    EXPECT_EQ(c->NextSerial("t", next), 0);
    EXPECT_EQ(next, 3);
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    std::int64_t rows = 0;
    EXPECT_EQ(meta->CountTableRecords("t", rows), 0);
    EXPECT_EQ(rows, 2);
    // A BIGINT counter past 2^31 comes back whole.
    ASSERT_EQ(c->ExecDirect("CREATE TABLE t8 (id bigint auto_increment primary key) AUTO_INCREMENT=5000000000"), 0);
    EXPECT_EQ(c->NextSerial("t8", next), 0);
    // Above 4294967295, the largest unsigned 32-bit number: a counter cut to 32 bits would come
    // back as 705032704.
    EXPECT_EQ(next, 5000000000LL);

    // The parser objects of the connection.
    TScriptParser *sp = c->GetScriptParser();
    ASSERT_NE(sp, nullptr);
    EXPECT_TRUE(sp->ParseScript("DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END//\nDELIMITER ;\nSELECT 2;",
                                0, nullptr, 0));
    // The semicolon inside the procedure's body does not split it because // is the delimiter
    // there; the two scripts are the CREATE PROCEDURE and the SELECT after the delimiter is set
    // back.
    EXPECT_EQ(sp->GetScriptCount(), 2);
    TAnalyser *an = c->GetAnalyser();
    ASSERT_TRUE(an->Analyse("RENAME TABLE a TO b", 18));
    EXPECT_EQ(an->Names[0], "b");
    EXPECT_EQ(an->OldNames[0], "a");
}

// Reading on a batch at a time: at most maxRows rows from the current position,
// no further fetch once the taker answers false, no values with count 0, and the
// end of the rows leaves the connection at its end.
TEST_F(MySqlConnectionTest, FetchRowsHandsRowsOnUntilTheEndOrTheTaker)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE r (id int, v varchar(10))"), 0);
    ASSERT_EQ(c->ExecDirect("INSERT INTO r VALUES (1, 'a'), (2, NULL), (3, ''), (4, 'd'), (5, 'e')"), 0);
    ASSERT_EQ(c->Select("SELECT id, v FROM r ORDER BY id"), 0);
    std::vector<std::string> seen;
    // The taker captures this by reference, so setting it between two FetchRows calls changes
    // where the same taker stops.
    std::string stopAt;
    const TVNTRowTaker take = [&](const std::string_view *values, const std::uint8_t *nulls, bool failed) {
        EXPECT_FALSE(failed);
        seen.push_back(std::string(values[0]) + ":" + (nulls[1] ? std::string("<null>") : std::string(values[1])));
        return values[0] != stopAt;
    };
    int taken = -1;
    EXPECT_EQ(c->FetchRows(2, 2, take, taken), 0);
    // The limit of 2 ends the first batch, and the position stays behind it: the next call begins
    // with id 3.
    EXPECT_EQ(taken, 2);
    stopAt = "3";
    EXPECT_EQ(c->FetchRows(2, 10, take, taken), 0);
    // The row on which the taker answers false counts as taken: id 3 is handed over, then reading
    // stops with ids 4 and 5 still unread.
    EXPECT_EQ(taken, 1);
    EXPECT_FALSE(c->Eof());
    EXPECT_EQ(seen, (std::vector<std::string>{"1:a", "2:<null>", "3:"}));
    int counted = 0;
    // With no columns asked for, the taker leaves the values alone and counts rows; its answer is
    // true each time. The limit of 10 is above the two rows left, so this call runs into the end.
    EXPECT_EQ(c->FetchRows(0, 10, [&](const std::string_view *, const std::uint8_t *, bool) { return ++counted > 0; },
                           taken),
              0);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(counted, 2);
    EXPECT_TRUE(c->Eof());
    EXPECT_EQ(c->Close(), 0);
}

// A value longer than its bind buffer, read in pieces into a text of the
// statement's own, is handed over whole to the taker that asks for it (the view it
// got then lies in the taken text); values in the library's or the bind buffers,
// NULL, and a value already taken are not.
TEST_F(MySqlConnectionTest, FetchRowsHandsOverLongValuesReadInPieces)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE lv (id int PRIMARY KEY, b longblob)"), 0);
    // The first value is 150000 * 2 + 3 = 300003 bytes long; the other two rows stand for a short
    // value and NULL.
    ASSERT_EQ(c->ExecDirect("INSERT INTO lv VALUES (1, CONCAT(REPEAT('ab', 150000), 'end')), (2, 'short'), (3, NULL)"),
              0);
    ASSERT_EQ(c->Select("SELECT id, b FROM lv ORDER BY id"), 0);
    std::vector<std::string> kept;
    std::vector<std::string> seen;
    const TVNTRowTaker take = [&](const std::string_view *values, const std::uint8_t *nulls, bool failed) {
        EXPECT_FALSE(failed);
        std::string text;
        // Column 0 is the number id, which is not handed over; TakeRowValue counts columns from 0,
        // as the values array does.
        EXPECT_FALSE(c->TakeRowValue(0, text));
        const bool handed = c->TakeRowValue(1, text);
        seen.push_back(std::string(values[0]) + (handed ? ":taken" : ":kept"));
        if (handed) {
            // Equal addresses show that the text was moved and not copied, so the view still
            // points at valid characters.
            EXPECT_EQ(values[1].data(), text.data());
            EXPECT_FALSE(c->TakeRowValue(1, text)); // once only
            kept.push_back(std::move(text));
        } else {
            // A refusal leaves the text untouched, so the value is copied from the view instead.
            EXPECT_TRUE(text.empty());
            kept.push_back(nulls[1] ? "<null>" : std::string(values[1]));
        }
        return true;
    };
    int taken = 0;
    EXPECT_EQ(c->FetchRows(2, 10, take, taken), 0);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:taken", "2:kept", "3:kept"}));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1], "short");
    EXPECT_EQ(kept[2], "<null>");
    EXPECT_EQ(c->Close(), 0);
    // The text whole, as the server holds it.
    std::string want;
    for (int i = 0; i < 150000; ++i)
        want += "ab";
    want += "end";
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 300003 characters.
    EXPECT_TRUE(kept[0] == want);
    TData rows;
    TStringList info;
    ASSERT_EQ(c->SelectResult("SELECT LENGTH(b) FROM lv WHERE id = 1", rows, info), 0);
    ASSERT_EQ(rows.size(), 2u);
    // The length is also checked against the server's own LENGTH, independently of the text built
    // above.
    EXPECT_EQ(rows[1][0], std::to_string(kept[0].size()));
}

// Rows read a batch at a time give numbers and times in the text the server
// writes for them (its CAST to CHAR, read in the same row) and the same text as
// a single value's read, at each type's edges and for NULL.
TEST_F(MySqlConnectionTest, BatchesGiveTheServersNumberAndTimeTexts)
{
    // One column per type; two rows hold the types' extreme values and the third is all NULL. The
    // time columns differ in their declared fraction, and the text shows exactly that many digits:
    // 00:00:00.5 in time(3) reads 00:00:00.500.
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE tv (ti tinyint, tu tinyint unsigned, si smallint, su smallint unsigned, "
                            "mi mediumint, mu mediumint unsigned, i int, iu int unsigned, bi bigint, bu bigint "
                            "unsigned, y year, d date, dt datetime(6), ts timestamp(3) NULL, tm time(3), t0 time)"),
              0);
    ASSERT_EQ(c->ExecDirect("INSERT INTO tv VALUES "
                            "(-128, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295, "
                            "-9223372036854775808, 18446744073709551615, 2155, '1000-01-01', "
                            "'2024-06-01 12:00:00.000001', '2030-01-19 03:14:07.999', '-838:59:59.000', '-00:00:01'), "
                            "(127, 0, 0, 0, 8388607, 0, 2147483647, 0, 9223372036854775807, 0, 1901, '9999-12-31', "
                            "'0000-00-00 00:00:00', NULL, '00:00:00.5', '838:59:59'), "
                            "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                            "NULL, NULL)"),
              0);
    const std::vector<std::string> columns = {"ti", "tu", "si", "su", "mi", "mu", "i",  "iu",
                                              "bi", "bu", "y",  "d",  "dt", "ts", "tm", "t0"};
    // The query asks for all 16 columns and then for the same 16 cast to CHAR, so value k and its
    // server text stand 16 places apart in one row.
    std::string select = "SELECT ";
    for (const std::string &col : columns)
        select += col + ", ";
    for (std::size_t k = 0; k < columns.size(); ++k)
        select += "CAST(" + columns[k] + " AS CHAR)" + (k + 1 < columns.size() ? ", " : "");
    // NULL sorts last and ti separates the other rows, so both readings get the order -128, 127,
    // NULL and can be compared by row number.
    select += " FROM tv ORDER BY ti IS NULL, ti";
    const int n = static_cast<int>(columns.size());

    // The single-value reads of the same rows.
    std::vector<std::vector<std::string>> single;
    // The first reading goes value by value and is kept as the reference for the batch reading
    // below.
    ASSERT_EQ(c->Select(select), 0);
    while (c->FetchNext() == 0 && !c->Eof()) {
        std::vector<std::string> row;
        for (int k = 1; k <= n; ++k) {
            std::string v;
            bool isNull = false;
            EXPECT_EQ(c->FieldValue(k, v, isNull, nullptr), 0);
            row.push_back(isNull ? "<null>" : v);
        }
        single.push_back(row);
    }
    ASSERT_EQ(single.size(), 3u);

    ASSERT_EQ(c->Select(select), 0);
    int row = 0, taken = 0;
    const TVNTRowTaker take = [&](const std::string_view *values, const std::uint8_t *nulls, bool failed) {
        EXPECT_FALSE(failed);
        for (int k = 0; k < n; ++k) {
            SCOPED_TRACE(columns[static_cast<std::size_t>(k)] + " row " + std::to_string(row));
            // The cast is NULL exactly when the column is, so the null marks are compared in the
            // same way as the texts.
            EXPECT_EQ(nulls[k], nulls[k + n]);
            const std::string got = nulls[k] ? "<null>" : std::string(values[k]);
            EXPECT_EQ(got, nulls[k + n] ? "<null>" : std::string(values[k + n]));
            EXPECT_EQ(got, single[static_cast<std::size_t>(row)][static_cast<std::size_t>(k)]);
        }
        ++row;
        return true;
    };
    // 2 * 16 = 32 columns are handed on, the plain values and their casts; the limit of 10 is
    // above the three rows.
    EXPECT_EQ(c->FetchRows(2 * n, 10, take, taken), 0);
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(c->Close(), 0);
}

// Two sessions are needed: a shows the levels inside its own transaction, b what has been
// committed.
TEST_F(MySqlConnectionTest, SavepointRollbackSeenFromSecondConnection)
{
    Ref<IVNTConnection> a = connected();
    Ref<IVNTConnection> b = connected();
    // InnoDB is named because the table has to be able to roll back; a MyISAM table would keep
    // both rows.
    ASSERT_EQ(a->ExecDirect("CREATE TABLE t (v int) ENGINE=InnoDB"), 0);
    int counter = 0;
    ASSERT_EQ(a->TxStart(counter), 0);
    ASSERT_EQ(a->ExecDirect("INSERT INTO t VALUES (1)"), 0);
    ASSERT_EQ(a->TxStart(counter), 0); // SAVEPOINT SAVEPNT_1
    // counter takes the nesting level: the first TxStart opens the transaction, the second only
    // sets a savepoint within it.
    EXPECT_EQ(counter, 2);
    ASSERT_EQ(a->ExecDirect("INSERT INTO t VALUES (2)"), 0);
    EXPECT_EQ(count(a.get(), "t"), 2);
    // Takes back the inner level only: row 2 goes, while row 1 and the transaction stay for the
    // commit that follows.
    ASSERT_EQ(a->TxRollback(), 0); // back to the savepoint
    EXPECT_EQ(count(a.get(), "t"), 1);
    EXPECT_EQ(count(b.get(), "t"), 0);
    ASSERT_EQ(a->TxCommit(), 0);
    EXPECT_FALSE(a->GetTxIsActive());
    EXPECT_EQ(count(b.get(), "t"), 1);
    // No transaction is open any more, which a further commit answers with 3.
    EXPECT_EQ(a->TxCommit(), 3);

    EXPECT_EQ(a->GetIsolation(), 3);
    a->SetIsolation(1);
    EXPECT_EQ(a->GetIsolation(), 1);
    EXPECT_TRUE(a->GetAutocommit());
}

// Breaks a 30-second statement off from a second thread while the first one is held by it, then
// checks that the connection can still be used.
TEST_F(MySqlConnectionTest, SleepCancelledFromAnotherThread)
{
    Ref<IVNTConnection> c = connected();
    Ref<IVNTConnection> watch = connected();
    std::string session;
    // Read before the statement starts: the second thread needs the number at a time when c is
    // busy.
    c->GetSessionID(session);
    std::atomic<bool> running{false};
    std::thread canceller([&] {
        while (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The break comes once the server runs the statement, however long that takes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // The query asks for c's session and its running text: the number keeps other sessions
            // out, and the LIKE pattern waits for the SLEEP itself rather than for an idle
            // session.
            TData rows;
            TStringList info;
            if (watch->SelectResult("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session +
                                        " AND INFO LIKE 'SELECT SLEEP(30)%'",
                                    rows, info) == 0 &&
                rows.size() > 1 && rows[1][0] == "1")
                break;
            // After 20 seconds the break is sent anyway, so this loop cannot run for ever.
            if (std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        c->BreakSQL(); // takes no lock: the statement holds the connection
    });
    // Armed before running is set, so that the break cannot come ahead of it; the callback itself
    // has nothing to do here.
    ASSERT_EQ(c->BreakCallBack(1000, 0, [](std::intptr_t) {}), 0);
    running = true;
    const auto start = std::chrono::steady_clock::now();
    // The break may show up as an error here or in a fetch, so no result is asserted and the loop
    // below takes what is left.
    c->Select("SELECT SLEEP(30)");
    while (c->FetchNext() == 0 && !c->Eof()) {
    }
    const auto end = std::chrono::steady_clock::now();
    c->Close();
    // The thread uses c, watch and session by reference, so it has to end before the break
    // callback is taken off and these go out of scope.
    canceller.join();
    c->BreakCallBack(-1, 0, nullptr);
    // Well before the statement's own end: it was broken off.
    EXPECT_LT(end - start, std::chrono::seconds(25));
    // The break ended the statement and not the session: a new query on c still gives its value.
    TData rows;
    TStringList info;
    ASSERT_EQ(c->SelectResult("SELECT 7", rows, info), 0);
    EXPECT_EQ(rows[1][0], "7");
}

// A clone is a new session on the same database, not a second handle to the old one, as the
// different session numbers show.
TEST_F(MySqlConnectionTest, CloneUsesTheSameDatabase)
{
    Ref<IVNTConnection> c = connected();
    Ref<IVNTConnection> clone;
    c->CloneConnection(clone);
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->GetConnected());
    std::string db;
    clone->GetMeta()->GetCurDatabase(db);
    EXPECT_EQ(db, m_db);
    std::string a, b;
    c->GetSessionID(a);
    clone->GetSessionID(b);
    EXPECT_NE(a, b);

    // Cloning a connection that was not connected gives one in the same state instead of opening
    // it.
    Ref<IVNTConnection> idle = newConnection();
    Ref<IVNTConnection> idleClone;
    idle->CloneConnection(idleClone);
    ASSERT_TRUE(idleClone);
    EXPECT_FALSE(idleClone->GetConnected());
}

// Dropping the session's own database leaves it without one: a database of that
// name made again is selected anew, so that statements by bare name and a backup
// of it reach it instead of failing with "No database selected".
TEST_F(MySqlConnectionTest, ADroppedCurrentDatabaseMadeAgainIsSelectedAnew)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("DROP DATABASE `" + m_db + "`"), 0);
    // Starts with a text that is not expected, so that the empty answer must have been written by
    // the call.
    std::string db = "?";
    c->GetMeta()->GetCurDatabase(db);
    EXPECT_EQ(db, "");
    ASSERT_EQ(c->ExecDirect("CREATE DATABASE `" + m_db + "`"), 0);
    ASSERT_EQ(c->SelectDB(m_db), 0);
    EXPECT_EQ(c->ExecDirect("CREATE TABLE t (v INT)"), 0);
    TData rows;
    TStringList info;
    // Asked through another session and by schema name, so the check does not depend on what c
    // takes as its current database.
    ASSERT_EQ(m_admin->SelectResult("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + m_db +
                                        "' AND TABLE_NAME='t'",
                                    rows, info),
              0);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "1");
}

namespace mysql_connection_mariadb_test {

// The connection with its log lines kept.
class LoggedMySql : public TVNTMySql {
public:
    using TVNTMySql::TVNTMySql;
    // Returns a copy made under the lock, so the caller can go through it while further lines are
    // added.
    std::vector<std::string> Lines()
    {
        std::lock_guard g(m_lines);
        return m_kept;
    }

protected:
    // Answers true without asking any setting, so that lines reach LogLine for the test to search.
    bool LogActive() override { return true; }
    void LogLine(const std::string &line) override
    {
        std::lock_guard g(m_lines);
        m_kept.push_back(line);
    }

private:
    std::mutex m_lines;
    std::vector<std::string> m_kept;
};

} // namespace mysql_connection_mariadb_test
using namespace ::mysql_connection_mariadb_test;

// Sends passwords in several spellings of account statements and then searches the error texts,
// the command info and the log lines for them.
TEST_F(MySqlConnectionTest, SecretsStayOutOfLogAndMessages)
{
    // Called for what it does besides: it makes m_admin and the test's database. The returned
    // connection is dropped at once.
    connected();
    Ref<LoggedMySql> c(TVNTObject::Create<LoggedMySql>(m_def.get(), nullptr));
    ASSERT_EQ(c->connect("", 0), 0);
    const std::string user = "vnt_u" + std::to_string(getpid());
    const std::string account = "'" + user + "'@'localhost'";
    ASSERT_EQ(c->ExecDirect("CREATE USER " + account + " IDENTIFIED /* c */ BY 'Sekret123'"), 0);
    // Each statement either runs or fails with a message that quotes it; the result does not matter here.
    std::string errors, info;
    // The list varies the clause around the password (BY, VIA with USING, REPLACE,
    // MASTER_PASSWORD), the literal's prefix and its splitting; BOGUS adds a syntax error, so that
    // the server's message quotes text of the statement.
    for (const std::string &sql : std::vector<std::string>{
             "CREATE USER " + account + " IDENTIFIED BY 'Sekret456' BOGUS",
             "ALTER USER " + account + " IDENTIFIED WITH mysql_native_password BY 'Sekret457'",
             "ALTER USER " + account + " IDENTIFIED VIA mysql_native_password USING PASSWORD(_utf8mb4'Sekret458')",
             "ALTER USER " + account + " IDENTIFIED BY 'Sekret459' REPLACE 'Sekret460'",
             std::string("CHANGE MASTER TO MASTER_HOST='127.0.0.1', MASTER_PASSWORD='Sekret461' BOGUS"),
             "ALTER USER " + account + " IDENTIFIED BY N'Sekret462'",
             "ALTER USER " + account + " IDENTIFIED BY 'Sek' 'ret463'",
             "ALTER USER " + account + " IDENTIFIED BY 'Sek' 'ret464' BOGUS",
         }) {
        c->ExecDirect(sql);
        std::string e;
        c->GetErrorText(e);
        errors += e + "\n";
        std::string i;
        c->GetCmdInfo(i);
        info += i;
    }
    EXPECT_EQ(errors.find("Sekret"), std::string::npos) << errors;
    // The server joins 'Sek' and 'ret464' into one password. The word searched above does not
    // occur in the split form, so its second half is searched on its own.
    EXPECT_EQ(errors.find("ret464"), std::string::npos) << errors;
    EXPECT_NE(errors.find("near '"), std::string::npos) << errors; // the messages themselves are kept
    EXPECT_EQ(c->ExecDirect("DROP USER " + account), 0);
    bool sawExec = false;
    for (const auto &l : c->Lines()) {
        EXPECT_EQ(l.find("Sekret"), std::string::npos) << l;
        // The shorter text ret46 covers the passwords ending in 460 to 464, whole or split.
        EXPECT_EQ(l.find("ret46"), std::string::npos) << l;
        // Guards against an empty log, in which the searches above would pass without showing
        // anything.
        sawExec = sawExec || l.find("EXEC_DIRECT: CREATE USER") != std::string::npos;
    }
    EXPECT_TRUE(sawExec);
    EXPECT_EQ(info.find("Sekret"), std::string::npos);
    // The connection's password is in no log line either.
    for (const auto &l : c->Lines())
        EXPECT_EQ(l.find(m_server->password), std::string::npos) << l;
}

// Three tables have names that read like something else: a system table, a quoted qualified name
// and a query. Each operation has to act on the table so named, and victim shows whether one
// followed the other meaning.
TEST_F(MySqlConnectionTest, NamesActOnThemselves)
{
    Ref<IVNTConnection> c = connected();
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE victim (v varchar(100))"), 0);
    // One row with a known value: a row added, changed or removed by mistake would alter the
    // GROUP_CONCAT text compared at the end of each round.
    ASSERT_EQ(c->ExecDirect("INSERT INTO victim VALUES ('victim')"), 0);
    const auto dir = std::filesystem::temp_directory_path() / ("vnt_names_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "t.unl").string();
    // Puts a name in backquotes and doubles those inside, so that the name `a` turns into ```a```.
    // The test quotes for itself, so its checks do not depend on the engine's quoting.
    auto quoted = [](const std::string &n) {
        std::string q = "`";
        for (char ch : n)
            q += ch == '`' ? std::string("``") : std::string(1, ch);
        return q + "`";
    };
    // Gives the first value, or ? when the query fails or has no row, which none of the expected
    // texts equals.
    auto first = [&](const std::string &sql) {
        TData rows;
        TStringList info;
        return c->SelectResult(sql, rows, info) == 0 && rows.size() > 1 ? rows[1][0] : std::string("?");
    };
    // Each name is a table of its own in the test's database, with two rows "own".
    for (const std::string &name : {std::string("mysql.user"), "`" + m_db + "`.`victim`", std::string("SELECT v FROM victim")}) {
        SCOPED_TRACE(name);
        const std::string q = quoted(name);
        ASSERT_EQ(c->ExecDirect("CREATE TABLE " + q + " (v varchar(100))"), 0);
        ASSERT_EQ(c->ExecDirect("INSERT INTO " + q + " VALUES ('own'), ('own')"), 0);

        // Starts at -1 so that a count left unwritten cannot pass.
        std::int64_t count = -1;
        EXPECT_EQ(meta->CountTableRecords(name, count), 0);
        EXPECT_EQ(count, 2) << "row count";

        ASSERT_EQ(c->UnloadTable(name, file, "", "", "|", false, true, 0, 0, true, nullptr, 0), 0);
        std::stringstream text;
        text << std::ifstream(file, std::ios::binary).rdbuf();
        // Two rows of one value each, every value followed by the delimiter and every row by CRLF.
        EXPECT_EQ(text.str(), "own|\r\nown|\r\n") << "unload";

        EXPECT_EQ(c->LoadTable(name, file, 0, "", "|", 0, false, false, nullptr, 0), 0);
        // The two rows unloaded are loaded back beside the two still there: 2 + 2 = 4.
        EXPECT_EQ(first("SELECT COUNT(*) FROM " + q), "4") << "load";

        EXPECT_EQ(c->WriteBlob(name, "v", "", "changed", false, 253), 0);
        // The write has to reach all four rows; a smaller count would mean that only part of them
        // changed.
        EXPECT_EQ(first("SELECT COUNT(*) FROM " + q + " WHERE v = 'changed'"), "4") << "large-object write";

        EXPECT_EQ(c->RefreshTableStatistics(name), 0) << "statistics";

        ASSERT_EQ(c->SelectAll(name), 0);
        ASSERT_EQ(c->FetchNext(), 0);
        std::string v;
        bool isNull = true;
        c->FieldValue(1, v, isNull, nullptr);
        EXPECT_EQ(v, "changed") << "select all";
        // Closed before the next query runs on the same connection.
        c->Close();

        // Nothing else was reached.
        EXPECT_EQ(first("SELECT GROUP_CONCAT(v) FROM victim"), "victim");
    }
    std::filesystem::remove_all(dir);
}

TEST_F(MySqlConnectionTest, ClientFilesCannotBeLoaded)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE t (line varchar(200))"), 0);
    EXPECT_NE(c->ExecDirect("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t"), 0);
    // 0 and not -1: the table can be read and is still empty after the refused statement.
    EXPECT_EQ(count(c.get(), "t"), 0);
}

TEST_F(MySqlConnectionTest, ExplainSwitchWritesThePlan)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE t (v int)"), 0);
    // The switch has to be on before the Select whose plan is wanted; it goes off again before the
    // plan is fetched.
    c->SetExplain(true);
    EXPECT_TRUE(c->GetExplain());
    ASSERT_EQ(c->Select("SELECT v FROM t"), 0);
    c->Close();
    c->SetExplain(false);
    // The plan is copied into the folder given, under the login's name.
    QTemporaryDir dir;
    std::string remote, local = dir.path().toStdString();
    // local goes in as a folder and comes back as the path of the copied file; remote is filled
    // with the path of the plan it was copied from.
    ASSERT_EQ(c->LoadExplainFile(remote, local), 0);
    EXPECT_EQ(QFileInfo(QString::fromStdString(local)).absolutePath(), dir.path());
    QFile f(QString::fromStdString(local));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << local;
    EXPECT_TRUE(f.readAll().startsWith("id|select_type|table|"));
    // The plan's own file is still there after the copy.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(remote))) << remote;
}

// Needs no server: the texts and the parameter list come from the engine's class alone.
TEST(MySqlTextsTest, RegisteredWithTheLanguageService)
{
    Ref<TVNTLanguageImpl> lang(TVNTObject::Create<TVNTLanguageImpl>());
    TVNTConnection::InitLang(TVNTMySqlClass::Instance(), lang.get());
    EXPECT_EQ(lang->Entry(50036), "Passwort");
    EXPECT_EQ(lang->Entry(50193), "Kaskadiertes Löschen");
    TStringList params;
    TVNTMySqlClass::Instance().ConnectParams(params);
    // The count together with the first and the last entry fixes the list's length and both its
    // ends.
    ASSERT_EQ(params.Count(), 11);
    EXPECT_EQ(params[0], "HOSTNAME=");
    EXPECT_EQ(params[10], "LIBRARY_PATH=");
}

// Takes one handle through repeated runs: AddParam declares the parameters once, SetParam gives a
// run its values, and ClosePrepared comes between one OpenPrepared and the next.
TEST_F(MySqlConnectionTest, PreparedStatementsWithParameters)
{
    Ref<IVNTConnection> c = connected();
    ASSERT_EQ(c->ExecDirect("CREATE TABLE p (id int, name varchar(20), at datetime(3), t time)"), 0);
    // A null handle is answered with -35.
    EXPECT_EQ(c->AddParam(nullptr, 0, "x", 3), -35);
    TVNTStmtHandle h = nullptr;
    ASSERT_EQ(c->PrepareStmt("INSERT INTO p VALUES (?, ?, ?, ?)", h, 0), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(c->AddParam(h, 0, "id", 3), 0);
    // This text is not the value stored: the name inserted comes from SetParam, so 70 characters
    // do not clash with the varchar(20) column.
    EXPECT_EQ(c->AddParam(h, 1, std::string(70, 'n'), 253), 0);
    EXPECT_EQ(c->AddParam(h, 2, "at", 12), 0);
    EXPECT_EQ(c->AddParam(h, 3, "t", 11), 0);
    // Positions count from 0, so with four placeholders 3 is the last one and 4 is refused.
    EXPECT_NE(c->AddParam(h, 4, "beyond", 3), 0);
    const std::vector<std::vector<std::string>> values = {
        {"1", "a", "2024-01-02 03:04:05.250", "-10:00:00"},
        {"2", "", "", ""}, // empty texts are NULL
        // Hours beyond one byte.
        {"3", "b", "2024-01-01 00:00:00", "300:00:00"},
        {"4", "c", "1999-12-31 23:59:59", "-838:59:59"},
    };
    for (const auto &row : values) {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(c->SetParam(h, i, row[static_cast<size_t>(i)]), 0);
        ASSERT_EQ(c->OpenPrepared(h), 0);
        EXPECT_EQ(c->GetRowsAffected(), 1);
        ASSERT_EQ(c->ClosePrepared(h), 0);
    }
    // Run again without new values: the last ones are sent again.
    ASSERT_EQ(c->OpenPrepared(h), 0);
    EXPECT_EQ(c->GetRowsAffected(), 1);
    ASSERT_EQ(c->ClosePrepared(h), 0);
    // A text that cannot be read as the declared datetime is refused by SetParam already, not
    // first by OpenPrepared.
    EXPECT_NE(c->SetParam(h, 2, "not a date"), 0);
    ASSERT_EQ(c->UnPrepareStmt(h), 0);
    // UnPrepareStmt clears the caller's handle, and h can take the next statement.
    EXPECT_EQ(h, nullptr);

    TData rows;
    TStringList info;
    ASSERT_EQ(c->SelectResult("SELECT id, name, at, t, name IS NULL FROM p ORDER BY id", rows, info), 0);
    // One leading row plus five data rows: four from the list and one from the repeated run.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1], (TDataRow{"1", "a", "2024-01-02 03:04:05.250", "-10:00:00", "0"}));
    // The last column is name IS NULL, so 1 shows that the empty text was stored as NULL.
    EXPECT_EQ(rows[2][4], "1");
    // The column is datetime(3): the value went in without a fraction and reads back with .000.
    EXPECT_EQ(rows[3], (TDataRow{"3", "b", "2024-01-01 00:00:00.000", "300:00:00", "0"}));
    EXPECT_EQ(rows[4], (TDataRow{"4", "c", "1999-12-31 23:59:59.000", "-838:59:59", "0"}));
    // The repeated run gave a second row with id 4; both are alike, so their order in the sort
    // does not matter.
    EXPECT_EQ(rows[5], rows[4]);

    // A prepared query with a parameter, read through the cursor.
    ASSERT_EQ(c->PrepareStmt("SELECT name FROM p WHERE id = ?", h, 0), 0);
    ASSERT_EQ(c->SetParam(h, 0, "1"), 0);
    ASSERT_EQ(c->OpenPrepared(h), 0);
    ASSERT_EQ(c->FetchNext(), 0);
    ASSERT_FALSE(c->Eof());
    std::string v;
    bool isNull = true;
    c->FieldValue(1, v, isNull, nullptr);
    EXPECT_EQ(v, "a");
    ASSERT_EQ(c->ClosePrepared(h), 0);
    // No row has id 99, so the first fetch arrives at the end. The statement stays prepared and
    // only its value is replaced.
    ASSERT_EQ(c->SetParam(h, 0, "99"), 0);
    ASSERT_EQ(c->OpenPrepared(h), 0);
    c->FetchNext();
    EXPECT_TRUE(c->Eof());
    ASSERT_EQ(c->ClosePrepared(h), 0);
    ASSERT_EQ(c->UnPrepareStmt(h), 0);
    // The connection goes on with plain statements.
    ASSERT_EQ(c->SelectResult("SELECT COUNT(*) FROM p", rows, info), 0);
    EXPECT_EQ(rows[1][0], "5");
}

// Compares the size functions, the statistic and the database information with sums read straight
// from information_schema, on one table of each storage engine.
TEST_F(MySqlConnectionTest, DatabaseSizeFunction)
{
    Ref<IVNTConnection> c = connected();
    // InnoDB reports its tablespace's free extents as Data_free, outside the table's
    // data; a MyISAM table's Data_free is the room of deleted rows inside its data.
    ASSERT_EQ(c->ExecDirect("CREATE TABLE big (v int) ENGINE=InnoDB"), 0);
    ASSERT_EQ(c->ExecDirect("INSERT INTO big SELECT seq FROM seq_1_to_200000"), 0);
    ASSERT_EQ(c->ExecDirect("CREATE TABLE holes (v char(100)) ENGINE=MyISAM"), 0);
    ASSERT_EQ(c->ExecDirect("INSERT INTO holes SELECT seq FROM seq_1_to_1000"), 0);
    // The even half of the 1000 rows goes, which leaves the room of 500 rows free inside the
    // MyISAM table's data.
    ASSERT_EQ(c->ExecDirect("DELETE FROM holes WHERE v % 2 = 0"), 0);
    // InnoDB's sizes come from its statistics, which a background thread renews
    // after many inserted rows; renewed now, every reading below sees the same.
    ASSERT_EQ(c->ExecDirect("ANALYZE TABLE big, holes"), 0);
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    TData rows;
    TStringList info;
    // Three sums: all data and index bytes, the free bytes of tables outside InnoDB, and InnoDB's
    // free bytes. The 0 in each IF keeps the other group out.
    ASSERT_EQ(c->SelectResult("SELECT SUM(DATA_LENGTH + INDEX_LENGTH), "
                              "SUM(IF(ENGINE = 'InnoDB', 0, DATA_FREE)), SUM(IF(ENGINE = 'InnoDB', DATA_FREE, 0)) "
                              "FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + m_db + "'",
                              rows, info),
              0);
    const long long total = std::atoll(rows[1][0].c_str()), freeInside = std::atoll(rows[1][1].c_str()),
                    freeOutside = std::atoll(rows[1][2].c_str());
    // Both kinds of free room must exist, or the used size below could not show which of them was
    // taken off.
    ASSERT_GT(freeInside, 0);
    ASSERT_GT(freeOutside, 0) << "the InnoDB table has free extents in its file";

    // The requests as the database graphs send them: the used size is never more
    // than the total, and the InnoDB table's free extents are not taken off.
    std::string size, used;
    ASSERT_EQ(meta->ExecuteFunction("SQLFUNC&1&" + m_db, size), 0);
    ASSERT_EQ(meta->ExecuteFunction("SQLFUNC&2&" + m_db, used), 0);
    EXPECT_EQ(std::atoll(size.c_str()), total);
    // With a total of 9000000 and 50000 free bytes inside the MyISAM table, 8950000 are used,
    // however much InnoDB has free.
    EXPECT_EQ(std::atoll(used.c_str()), total - freeInside);

    // The statistic of the database sizes and the databases' information say the same.
    // Each row: database, total, used; the row of the test's database is returned.
    auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        bool listed = false;
        // The bound of 10000 ends the loop should Eof not be reached; a failing fetch ends it too.
        for (int n = 0; n < 10000 && !c->Eof(); ++n) {
            std::string name, t, u;
            bool isNull = false;
            c->FieldValue(1, name, isNull, nullptr);
            c->FieldValue(2, t, isNull, nullptr);
            c->FieldValue(3, u, isNull, nullptr);
            // The limits are checked for each row read, while exact sizes are compared only for
            // the test's own database.
            EXPECT_LE(std::atoll(u.c_str()), std::atoll(t.c_str())) << name;
            EXPECT_GE(std::atoll(u.c_str()), 0) << name;
            if (name == m_db) {
                // Without this mark a result that lacks the test's database would pass with no
                // size compared.
                listed = true;
                EXPECT_EQ(t, size);
                EXPECT_EQ(u, used);
            }
            if (c->FetchNext() != 0)
                break;
        }
        EXPECT_TRUE(listed);
    };
    ASSERT_EQ(c->SelectStatistic(2, 0, "", "", ""), 0);
    check("the statistic");
    ASSERT_EQ(c->SelectDB(m_db), 0);
    ASSERT_EQ(c->GetInfo("DBSchema", ""), 0);
    check("the information");

    std::string none;
    // A function number that is not offered and a request without its further parts both give 4.
    EXPECT_EQ(meta->ExecuteFunction("SQLFUNC&3&" + m_db, none), 4);
    EXPECT_EQ(meta->ExecuteFunction("SQLFUNC", none), 4);
}
