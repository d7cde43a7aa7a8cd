// The session's transaction as the Informix engine follows it, and the engine's
// own work beside the user's: a drop or an emptying from the tree stands in every
// logging mode however the session ends; a drop, an emptying, the loads, the
// backups, a restore and the table editor's, rights window's and grid's
// transaction do not begin while the user's work is open in their session (a
// change in a MODE ANSI database, a BEGIN WORK), which the user then commits or
// rolls back alone. Judged by a fresh session.
#include "ifx_engine_fixture.h"

#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxTxEffect.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace ifx_open_work_test {

class IfxOpenWorkTest : public IfxEngineTest {
protected:
    void SetUp() override
    {
        IfxEngineTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }
    std::string Path(const std::string &name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }
    // Rows of `db` as a new session reads them.
    std::vector<std::string> FreshRows(const std::string &db, const std::string &sql)
    {
        Ref<TVNTInformix> fresh = NewConnection();
        EXPECT_EQ(0, fresh->connect(db, 0));
        std::vector<std::string> rows = RowsOf(fresh.get(), sql);
        fresh->Disconnect();
        return rows;
    }
    QTemporaryDir m_dir;
};

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string childEnv(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Drops `gone` and `gv` and empties `kept` as the tree does.
void dropAndEmpty(IVNTConnection *c)
{
    EXPECT_EQ(0, c->Drop(kind::Tabelle, "gone")) << ErrorText(c);
    EXPECT_EQ(0, c->Drop(kind::View, "gv")) << ErrorText(c);
    EXPECT_EQ(0, c->EmptyTable("kept")) << ErrorText(c);
}

} // namespace ifx_open_work_test
using namespace ::ifx_open_work_test;

TEST(IfxTxEffect, EachStatementByWhatItDoesToTheTransaction)
{
    using ifxtx::TEffect;
    const struct {
        const char *text;
        TEffect effect;
    } cases[] = {
        {"select * from t", TEffect::Reads},
        {"  -- why\n  SELECT a FROM t WHERE b = 'into temp x'", TEffect::Reads},
        {"(select a from t)", TEffect::Reads},
        {"info tables", TEffect::Reads},
        {"select a from t into temp x with no log", TEffect::Changes},
        {"insert into t values (1)", TEffect::Changes},
        {"update t set a = 1", TEffect::Changes},
        {"delete from t", TEffect::Changes},
        {"truncate table t", TEffect::Changes},
        {"create table t (a integer)", TEffect::Changes},
        {"drop table t", TEffect::Changes},
        {"execute procedure p()", TEffect::Changes},
        {"lock table t in exclusive mode", TEffect::Changes},
        {"set constraints, triggers, indexes for t disabled", TEffect::Changes},
        {"set role r", TEffect::Changes},
        {"savepoint s", TEffect::Changes},
        {"begin work", TEffect::Begins},
        {"BEGIN", TEffect::Begins},
        {"commit work", TEffect::Ends},
        {"commit", TEffect::Ends},
        {"rollback work", TEffect::Ends},
        {"rollback work to savepoint s", TEffect::Leaves},
        {"rollback to savepoint s", TEffect::Leaves},
        {"release savepoint s", TEffect::Leaves},
        {"set constraints all deferred", TEffect::Leaves},
        {"set isolation to dirty read", TEffect::Leaves},
        {"set lock mode to wait 5", TEffect::Leaves},
        {"set explain on", TEffect::Leaves},
        {"database d", TEffect::Leaves},
        {"close database", TEffect::Leaves},
        {"create database d with log mode ansi", TEffect::Leaves},
        {"drop database d", TEffect::Leaves},
        {"unlock table t", TEffect::Leaves},
        {"update statistics for table t", TEffect::Leaves},
        {"", TEffect::Leaves},
        {"/* nothing */", TEffect::Leaves},
        // the first statement of a text counts
        {"select 'x' from t; commit work", TEffect::Reads},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.effect, ifxtx::EffectOf(k.text)) << k.text;

    const struct {
        const char *text;
        const char *mode; // nullptr: no lock mode of the session
    } modes[] = {
        {"set lock mode to not wait", "NOT WAIT"},
        {"SET LOCK MODE TO WAIT", "WAIT"},
        {"set lock mode to wait 15", "WAIT 15"},
        {"set lock mode to wait 15; drop table t", "WAIT 15"},
        {"set lock mode to wait x", nullptr},
        {"set lock mode to wait 5 drop", nullptr},
        {"set isolation to dirty read", nullptr},
        {"alter table t lock mode (row)", nullptr},
    };
    for (const auto &m : modes) {
        std::string mode;
        EXPECT_EQ(m.mode != nullptr, ifxtx::LockModeOf(m.text, mode)) << m.text;
        if (m.mode) {
            EXPECT_EQ(m.mode, mode) << m.text;
        }
    }
}

// What the editor tab shows and every check for open work reads: a transaction
// begun in text or by the connection, and in a MODE ANSI database the one any
// statement of the user's opens; not the engine's own reads. GetTxIsActive still
// counts only the levels the connection began.
TEST_F(IfxOpenWorkTest, TheServersTransactionAsTheSessionHoldsIt)
{
    const struct {
        const char *log;
        std::vector<std::pair<std::string, int>> steps; // statement, the state after it
    } modes[] = {
        {"", {{"insert into u values (1)", 0}, {"select * from u", 0}}},
        {"with log",
         {{"insert into u values (1)", 0},
          {"select * from u", 0},
          {"begin work", 1},
          {"insert into u values (2)", 1},
          {"commit work", 0},
          {"begin work", 1},
          {"rollback work", 0}}},
        {"with log mode ansi",
         {{"commit work", 0},
          {"set isolation to committed read", 0},
          {"select * from u", 1},
          {"commit work", 0},
          {"insert into u values (1)", 1},
          {"rollback work", 0},
          {"update statistics for table u", 0},
          {"delete from u", 1},
          {"commit work", 0}}},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.log);
        Ref<TVNTInformix> c = Connected(m.log);
        Exec(c.get(), "create table u (a integer)");
        for (const auto &[sql, state] : m.steps) {
            const int code = c->ExecDirect(sql);
            EXPECT_TRUE(code == 0 || code == 100) << sql << ": " << ErrorText(c.get());
            EXPECT_EQ(state, c->ServerTransactionState()) << "after " << sql;
            EXPECT_FALSE(c->GetTxIsActive()) << "after " << sql;
        }
        // The engine's own reads open nothing the user would have to end.
        TStringList tables;
        std::string message;
        EXPECT_EQ(0, c->ListTables("", tables, 8, message));
        EXPECT_EQ(0, c->ServerTransactionState());
        if (!c->HasLog())
            continue;
        int level = 0;
        ASSERT_EQ(0, c->TxStart(level));
        EXPECT_EQ(1, c->ServerTransactionState());
        EXPECT_TRUE(c->GetTxIsActive());
        EXPECT_EQ(0, c->TxRollback());
        EXPECT_EQ(0, c->ServerTransactionState());
        // Another database ends what the session held there.
        Exec(c.get(), "insert into u values (3)");
        EXPECT_EQ(c->IsANSI() ? 1 : 0, c->ServerTransactionState());
        ASSERT_EQ(0, c->SelectDB("sysmaster"));
        EXPECT_EQ(0, c->ServerTransactionState());
    }
}

// A drop or emptying from the tree reported done stands, whatever ends the
// session after it: another database, a disconnect, the program's end.
TEST_F(IfxOpenWorkTest, DISABLED_ChildDropsAndWaits)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect(childEnv("VNT_OPEN_WORK_DB"), 0));
    dropAndEmpty(c.get());
    std::ofstream(childEnv("VNT_OPEN_WORK_READY")) << "ready";
    std::this_thread::sleep_for(std::chrono::minutes(2));
}

TEST_F(IfxOpenWorkTest, ADropOrEmptyingFromTheTreeStandsInEveryLoggingMode)
{
    enum TEnd { OtherDatabase, Disconnect, ProgramEnd };
    for (const char *log : {"", "with log", "with log mode ansi"})
        for (const TEnd end : {OtherDatabase, Disconnect, ProgramEnd}) {
            SCOPED_TRACE(std::string(log) + ", " +
                         (end == OtherDatabase ? "another database" : end == Disconnect ? "disconnect" : "program end"));
            Ref<TVNTInformix> c = Connected(log);
            Exec(c.get(), "create table gone (a integer)");
            Exec(c.get(), "create table kept (a integer)");
            Exec(c.get(), "insert into kept values (1)");
            Exec(c.get(), "create view gv as select a from kept");
            if (c->IsANSI())
                Exec(c.get(), "commit work");
            if (end == ProgramEnd) {
                ASSERT_EQ(0, c->Disconnect());
                const std::string ready = Path(Unique("ready"));
                ASSERT_TRUE(KillChildWhenReady("IfxOpenWorkTest.DISABLED_ChildDropsAndWaits",
                                               {"VNT_OPEN_WORK_DB=" + m_db, "VNT_OPEN_WORK_READY=" + ready}, ready));
            } else {
                dropAndEmpty(c.get());
                if (end == OtherDatabase)
                    ASSERT_EQ(0, c->SelectDB("sysmaster"));
                else
                    ASSERT_EQ(0, c->Disconnect());
            }
            EXPECT_EQ(std::vector<std::string>{"kept"},
                      FreshRows(m_db, "select tabname from systables where tabid >= 100 order by 1"));
            EXPECT_EQ(std::vector<std::string>{"0"}, FreshRows(m_db, "select count(*) from kept"));
        }
}

// Nothing the program runs on its own in the user's session decides the user's
// open work there: each refuses before its first statement and says why, the
// user's own COMMIT or ROLLBACK then ends that work alone.
TEST_F(IfxOpenWorkTest, TheProgramsOwnWorkLeavesTheUsersOpenWorkToTheUser)
{
    const std::string host = Root() + "/" + kIfxServer + "/host/";
    std::filesystem::create_directories(host);
    writeBytes(host + "t.unl", "5|five|\r\n");
    writeBytes(Path("t.unl"), "5|five|\r\n");
    writeBytes(Path("bad.unl"), "5|five|\r\nx|six|\r\n");
    // A backup script to restore from.
    std::string script;
    {
        Ref<TVNTInformix> source = Connected("with log");
        Exec(source.get(), "create table s (id integer)");
        Exec(source.get(), "insert into s values (1)");
        const std::string folder = Path("source");
        ASSERT_EQ(0, source->BackupDB(m_db, folder, TVNTObjectLists(), 1, {}, 0, 1, 1)) << CmdInfo(source.get());
        script = source->BackupFolder(folder, m_db) + "/" + m_db + ".sql";
        source->Disconnect();
    }
    struct TOperation {
        const char *what;
        std::function<int(TVNTInformix &)> run;
    };
    const TOperation operations[] = {
        {"drop", [](TVNTInformix &c) { return c.Drop(kind::Tabelle, "t"); }},
        {"empty", [](TVNTInformix &c) { return c.EmptyTable("t"); }},
        {"server load", [](TVNTInformix &c) { return c.LoadFromServer("t", "t.unl", "", "|", false); }},
        {"client load", [&](TVNTInformix &c) { return c.LoadTable("t", Path("t.unl"), 0, "", "|", 0, false, false, {}, 0); }},
        {"clear-first load",
         [&](TVNTInformix &c) { return c.LoadTable("t", Path("t.unl"), 0, "", "|", 0, true, false, {}, 0); }},
        {"failing load",
         [&](TVNTInformix &c) { return c.LoadTable("t", Path("bad.unl"), 0, "", "|", 0, false, false, {}, 0); }},
        {"backup", [&](TVNTInformix &c) { return c.BackupDB(m_db, Path("b"), TVNTObjectLists(), 1, {}, 0, 0, 1); }},
        {"backup with data",
         [&](TVNTInformix &c) { return c.BackupDB(m_db, Path("bd"), TVNTObjectLists(), 1, {}, 0, 1, 1); }},
        {"restore",
         [&](TVNTInformix &c) {
             std::string database, delimiter;
             TVNTObjectLists read;
             EXPECT_EQ(0, c.ProcessBackupFile(script, database, delimiter, read, {}, 0));
             return c.RestoreDB(script, Unique("rdb"), read, delimiter, 1, "", 1, {}, 0, 1, 1);
         }},
        {"one-table backup",
         [&](TVNTInformix &c) {
             int id = 0;
             c.GetObjID(kind::Tabelle, "t", id);
             return c.Backup(kind::Tabelle, Path(Unique("t") + ".sql"), id);
         }},
        // The table editor's, the rights window's and the grid's own transaction,
        // where they share the user's session: begun, refused, the level closed.
        {"transaction level",
         [](TVNTInformix &c) {
             int level = 0;
             const int code = c.TxStart(level);
             c.TxRollback();
             return code;
         }},
        {"table editor's send",
         [](TVNTInformix &c) {
             std::unique_ptr<TVNTSessionSpan> span;
             return c.GetMeta()->BeginChangeSend(kind::Tabelle, span);
         }},
        {"rights window's script",
         [](TVNTInformix &c) {
             std::unique_ptr<TVNTSessionSpan> span;
             return c.BeginUserScript(span);
         }},
    };
    const struct {
        const char *log;
        const char *begin; // how the user's work begins before the insert
    } opens[] = {{"with log mode ansi", nullptr}, {"with log", "begin work"}};
    for (const auto &o : opens) {
        Ref<TVNTInformix> c = Connected(o.log);
        Exec(c.get(), "create table u (a integer)");
        Exec(c.get(), "create table t (id integer, v varchar(10))");
        Exec(c.get(), "insert into t values (1, 'one')");
        for (const TOperation &op : operations)
            for (const char *userEnd : {"commit work", "rollback work"}) {
                SCOPED_TRACE(std::string(o.log) + ", " + op.what + ", " + userEnd);
                c->ExecDirect("delete from u");
                if (c->IsANSI())
                    Exec(c.get(), "commit work");
                if (o.begin)
                    Exec(c.get(), o.begin);
                Exec(c.get(), "insert into u values (42)");
                EXPECT_EQ(1, c->ServerTransactionState());

                EXPECT_EQ(ifxrc::TransactionOpen, op.run(*c));
                EXPECT_NE(std::string::npos, ErrorText(c.get()).find("eine Transaktion offen ist")) << ErrorText(c.get());
                EXPECT_EQ(m_db, c->CurrentDatabase());

                EXPECT_EQ(0, c->ExecDirect(userEnd)) << "the user's own end: " << ErrorText(c.get());
                const bool committed = std::string(userEnd) == "commit work";
                EXPECT_EQ(committed ? std::vector<std::string>{"42"} : std::vector<std::string>{},
                          FreshRows(m_db, "select a from u"));
                EXPECT_EQ(std::vector<std::string>{"1|one"}, FreshRows(m_db, "select id, v from t order by id"));
            }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("b"))) << "no backup was begun";
    EXPECT_FALSE(std::filesystem::exists(Path("bd")));
}

// A change script that clusters a table sets the session's lock mode; the send's
// span puts the mode the session had back, as the server then holds it: a
// statement that meets another session's lock waits its second (ISAM -154)
// instead of failing at once.
TEST_F(IfxOpenWorkTest, TheSendOfAChangeScriptLeavesTheSessionsLockModeAsItWas)
{
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "create table t (a integer)");
    Exec(c.get(), "set lock mode to wait 1");
    {
        std::unique_ptr<TVNTSessionSpan> span;
        ASSERT_EQ(0, c->GetMeta()->BeginChangeSend(kind::Tabelle, span));
        TData rows;
        TStringList info;
        ASSERT_EQ(0, c->SelectResult("SET LOCK MODE TO NOT WAIT", rows, info));
    }
    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect(m_db, 0));
    Exec(other.get(), "begin work");
    Exec(other.get(), "lock table t in exclusive mode");
    EXPECT_NE(0, c->ExecDirect("insert into t values (1)"));
    EXPECT_EQ(-154, c->LastIsam()) << ErrorText(c.get());
    Exec(other.get(), "rollback work");
}
