// The SQL thread over the Informix engine and its client stand-in: a result read
// to its end is reported complete, as over the MySQL engine.
#include "bench/ifx_bench_server.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "engines/informix/VNTInformix.h"
#include "workbench/VNTSqlThread.h"
#include "workbench_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vnt;
using vnt::test::TRecordingFrame;

TEST(SqlThreadInformix, AResultReadToItsEndIsComplete)
{
    const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
    SetInformixLibraryPath(lib);
    ASSERT_TRUE(LoadInformixLibrary());
    RegisterDefinitionServices();
    const std::string root = bench::MakeIfxBenchServer(*IfxApi(), lib, "ol_wb", "wb", "wb-pw");
    ASSERT_FALSE(root.empty());
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetName("informix workbench");
    def->SetDriver("INFORMIX_DRIVER");
    def->SetAsString("SERVERNAME", "ol_wb");
    def->SetAsString("LOGIN", EncryptDB("wb"));
    def->SetAsString("PASSWORD", EncryptDB("wb-pw"));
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
