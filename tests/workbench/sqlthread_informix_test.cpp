// The SQL thread over the Informix engine and its client stand-in: a result read
// to its end is reported complete, as over the MySQL engine; the implicit
// transaction of a MODE ANSI database shows and keeps a load from beginning.
#include "bench/ifx_bench_server.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "engines/informix/VNTInformix.h"
#include "workbench/VNTSqlCommand.h"
#include "workbench/VNTSqlThread.h"
#include "workbench_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vnt;
using vnt::test::TRecordingFrame;

namespace sqlthread_informix_test {

// A stand-in server of the test's own, its user (password: the name and "-pw")
// and a definition of it.
struct TServer {
    std::string root;
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def;
};

void makeServer(const char *server, const char *user, TServer &out)
{
    const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
    SetInformixLibraryPath(lib);
    ASSERT_TRUE(LoadInformixLibrary());
    RegisterDefinitionServices();
    out.root = bench::MakeIfxBenchServer(*IfxApi(), lib, server, user, (std::string(user) + "-pw").c_str());
    ASSERT_FALSE(out.root.empty());
    out.defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
    out.def = out.defs->Add();
    out.def->SetName(std::string("informix ") + server);
    out.def->SetDriver("INFORMIX_DRIVER");
    out.def->SetAsString("SERVERNAME", server);
    out.def->SetAsString("LOGIN", EncryptDB(user));
    out.def->SetAsString("PASSWORD", EncryptDB(std::string(user) + "-pw"));
}

} // namespace sqlthread_informix_test
using namespace ::sqlthread_informix_test;

TEST(SqlThreadInformix, AResultReadToItsEndIsComplete)
{
    TServer server;
    ASSERT_NO_FATAL_FAILURE(makeServer("ol_wb", "wb", server));
    Ref<IVNTDefinition> def = server.def;
    const std::string &root = server.root;
    {
        Ref<TVNTInformix> admin(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
        ASSERT_EQ(0, admin->connect("", 0));
        ASSERT_EQ(0, admin->ExecDirect("create database wbdb with log"));
        ASSERT_EQ(0, admin->ExecDirect("create table t (id integer, name varchar(20))"));
        for (int i = 1; i <= 30; ++i)
            ASSERT_EQ(0, admin->ExecDirect("insert into t values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')"));
        // A failure left on the connection before the query must not spoil its result.
        EXPECT_NE(0, admin->ExecDirect("select * from nowhere"));
        admin->Disconnect();
    }
    {
        TRecordingFrame frame;
        TSqlThread thread(def, "wbdb", &frame, [](IVNTDefinition *d) {
            return Ref<IVNTConnection>(TVNTObject::Create<TVNTInformix>(d, nullptr));
        });
        thread.Start();
        thread.AddStmt("select * from nowhere");
        thread.AddStmt("select id, name from t order by id");
        thread.AddStmt("select id from t where id > 100");
        ASSERT_TRUE(frame.WaitDone(3)) << frame.AllMessages();
        const auto dones = frame.Dones();
        EXPECT_NE(0, dones[0].ResultCode);
        EXPECT_EQ(0, dones[1].ResultCode) << frame.AllMessages();
        EXPECT_EQ(30, dones[1].RowNumber);
        EXPECT_EQ(2, dones[1].MaxFields);
        ASSERT_EQ(30, frame.Grid(dones[1].Grid).rowCount());
        EXPECT_EQ("n30", frame.Grid(dones[1].Grid).GetCells(2, 30));
        EXPECT_EQ(0, dones[2].ResultCode) << "an empty result is complete too: " << frame.AllMessages();
        // as over the MySQL engine: an empty result is the placeholder row "*0" alone, no row of data
        const auto &empty = frame.Grid(dones[2].Grid);
        EXPECT_EQ(1, dones[2].RowNumber);
        ASSERT_EQ(1, empty.rowCount());
        EXPECT_EQ("*0", empty.GetCells(0, 1));
        EXPECT_EQ("", empty.GetCells(1, 1));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// In a MODE ANSI database the user's change opens a transaction without BEGIN
// WORK: the tab shows it open, a load in the tab does not begin (its commit would
// take the change with it), and the transaction button commits it.
TEST(SqlThreadInformix, TheTabShowsTheImplicitTransactionOfAModeAnsiDatabase)
{
    TServer server;
    ASSERT_NO_FATAL_FAILURE(makeServer("ol_wa", "wa", server));
    Ref<IVNTDefinition> def = server.def;
    const std::string &root = server.root;
    auto connection = [&] { return Ref<IVNTConnection>(TVNTObject::Create<TVNTInformix>(def.get(), nullptr)); };
    auto stored = [&](const std::string &sql) {
        Ref<IVNTConnection> fresh = connection();
        EXPECT_EQ(0, fresh->connect("wadb", 0));
        TData rows;
        TStringList info;
        fresh->SelectResult(sql, rows, info);
        fresh->Disconnect();
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string("<none>");
    };
    {
        Ref<IVNTConnection> admin = connection();
        ASSERT_EQ(0, admin->connect("", 0));
        ASSERT_EQ(0, admin->ExecDirect("create database wadb with log mode ansi"));
        ASSERT_EQ(0, admin->ExecDirect("create table u (a integer)"));
        ASSERT_EQ(0, admin->ExecDirect("commit work"));
        admin->Disconnect();
    }
    const std::string file = root + "/u.unl";
    std::ofstream(file) << "7|\n";
    {
        TRecordingFrame frame;
        TSqlThread thread(def, "wadb", &frame, [&](IVNTDefinition *) { return connection(); });
        thread.Start();
        // one job after the other: the thread takes commands before statements
        std::size_t jobs = 0;
        auto statement = [&](const std::string &sql) {
            thread.AddStmt(sql);
            return frame.WaitDone(++jobs);
        };
        auto command = [&](const TSqlCommand &cmd) {
            thread.AddExec(cmd);
            return frame.WaitDone(++jobs);
        };
        ASSERT_TRUE(statement("select * from u") && statement("commit work") &&
                    statement("insert into u values (42)") &&
                    command(TSqlCommand::LoadTable("u", file, "", "", "|", 0, false, true)) &&
                    command(TSqlCommand::Transaction()))
            << frame.AllMessages();
        const auto dones = frame.Dones();
        EXPECT_TRUE(dones[0].TxOpen) << "a read opens one too";
        EXPECT_FALSE(dones[1].TxOpen);
        EXPECT_TRUE(dones[2].TxOpen) << frame.AllMessages();
        EXPECT_NE(0, dones[3].ResultCode) << "the load does not begin";
        EXPECT_NE(std::string::npos, frame.AllMessages().find("eine Transaktion offen ist")) << frame.AllMessages();
        EXPECT_TRUE(dones[3].TxOpen);
        EXPECT_EQ(0, dones[4].ResultCode) << frame.AllMessages();
        EXPECT_FALSE(dones[4].TxOpen) << "the button committed it";
    }
    EXPECT_EQ("42", stored("select a from u"));
    EXPECT_EQ("1", stored("select count(*) from u"));
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
