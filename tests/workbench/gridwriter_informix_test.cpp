// The grid writer over the Informix engine and its client stand-in, without a
// frame: another session's change of a value of any kind between read and write
// is kept (also where the C locale writes numbers with a decimal comma), a DATETIME with a fraction is shown in the form the server reads, and a
// write that a lock refused goes in when repeated. Judged by the server's rows
// through another connection.
#include "bench/ifx_bench_server.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "engines/informix/VNTInformix.h"
#include "workbench/VNTGridWriter.h"
#include "workbench/VNTRowData.h"
#include "workbench_fixture.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace vnt;

namespace gridwriter_informix_test {

TData StoredRows(IVNTConnection &c, const std::string &sql)
{
    TData rows;
    TStringList info;
    c.SelectResult(sql, rows, info);
    return rows;
}

struct GridWriterInformix : ::testing::Test {
    std::string root;
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def;
    Ref<IVNTConnection> admin;   // another session
    Ref<IVNTConnection> session; // the session that reads and writes the rows
    test::TGridUnderTest grid;

    void SetUp() override
    {
        const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
        SetInformixLibraryPath(lib);
        ASSERT_TRUE(LoadInformixLibrary());
        RegisterDefinitionServices();
        root = bench::MakeIfxBenchServer(*IfxApi(), lib, "ol_gw", "gw", "gw-pw");
        ASSERT_FALSE(root.empty());
        defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
        def = defs->Add();
        def->SetName("informix writer");
        def->SetDriver("INFORMIX_DRIVER");
        def->SetAsString("SERVERNAME", "ol_gw");
        def->SetAsString("LOGIN", EncryptDB("gw"));
        def->SetAsString("PASSWORD", EncryptDB("gw-pw"));
        admin = Ref<IVNTConnection>(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
        ASSERT_EQ(0, admin->connect("", 0));
        ASSERT_EQ(0, admin->ExecDirect("create database gwdb with log"));
        session = Ref<IVNTConnection>(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
        ASSERT_EQ(0, session->connect("gwdb", 0));
    }
    void TearDown() override
    {
        for (Ref<IVNTConnection> *c : {&session, &admin})
            if (*c)
                (*c)->Disconnect();
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
    bool Read(const std::string &sql) { return grid.Read(*session, sql, false); }
};

} // namespace gridwriter_informix_test
using namespace ::gridwriter_informix_test;

TEST_F(GridWriterInformix, AnotherSessionsChangeIsKeptAndTheShownValuesFindTheRow)
{
    const struct {
        const char *type;
        const char *read;
        const char *other;
        bool exact = true; // the value as shown reads back as the same
    } cases[] = {
        {"integer", "5", "6"},
        {"decimal(8,2)", "1.50", "1.51"},
        {"float", "0.1", "0.2"},
        {"float", "1.0 / 3", "2.0 / 3", false},
        {"char(10)", "'abc'", "'abd'"},
        {"varchar(20)", "'abc'", "'abc '"},
        {"date", "today", "today + 1"},
        {"datetime year to second", "'2024-06-01 12:00:00'", "'2030-12-31 23:59:59'"},
        {"datetime year to fraction(5)", "'1999-12-31 23:59:59.12345'", "'1999-12-31 23:59:59.12346'"},
        {"datetime hour to fraction(3)", "'10:00:00.125'", "'10:00:00.126'"},
    };
    int n = 0;
    // then again on a desktop whose numbers have a decimal comma
    for (const bool commaLocale : {false, true}) {
        std::optional<test::TCommaNumbers> comma;
        if (commaLocale && !comma.emplace().Active())
            GTEST_SKIP() << "no locale with a decimal comma: " << comma->Why();
        for (const auto &c : cases) {
            for (const bool keyed : {true, false}) {
                const std::string t = "k" + std::to_string(++n);
                const std::string what = std::string(c.type) + " " + c.read + (keyed ? " keyed" : " keyless") +
                                     (commaLocale ? ", decimal comma" : "");
                ASSERT_EQ(0, admin->ExecDirect("create table gwdb:" + t + " (id integer, c " + c.type + ", n integer" +
                                               (keyed ? ", primary key (id)" : "") + ")"))
                    << what;
                ASSERT_EQ(0, admin->ExecDirect("insert into gwdb:" + t + " values (1, " + c.read + ", 0)")) << what;
                ASSERT_TRUE(Read("select * from " + t)) << what;
                ASSERT_EQ(grid.Rows.size(), 1u) << what;
                // The value as shown is one the server reads back as the same.
                const std::string shown = grid.Rows[0]->GetField(1).Value();
                if (c.exact) {
                    EXPECT_EQ(StoredRows(*admin, "select count(*) from gwdb:" + t + " where c = '" + shown + "'").at(1).at(0), "1")
                        << what << ": " << shown;
                }
                const TData before = StoredRows(*admin, "select c, n from gwdb:" + t);
                ASSERT_EQ(0, admin->ExecDirect("update gwdb:" + t + " set c = " + c.other)) << what;
                const TData changed = StoredRows(*admin, "select c, n from gwdb:" + t);
                ASSERT_NE(before, changed) << what;
                EXPECT_EQ(grid.Write(*session, TGridRowOp::Update, 0, {{"n", "1"}}).Result, TGridWrite::NotOne) << what;
                EXPECT_EQ(StoredRows(*admin, "select c, n from gwdb:" + t), changed) << what;
                // Read anew, the write goes in.
                ASSERT_TRUE(Read("select * from " + t)) << what;
                EXPECT_EQ(grid.Write(*session, TGridRowOp::Update, 0, {{"n", "2"}}).Result, TGridWrite::Done) << what;
                EXPECT_EQ(StoredRows(*admin, "select n from gwdb:" + t).at(1).at(0), "2") << what;
            }
        }
    }
}

TEST_F(GridWriterInformix, AWriteALockRefusedGoesInWhenRepeated)
{
    ASSERT_EQ(0, admin->ExecDirect("create table gwdb:held (id integer, v varchar(10), primary key (id))"));
    ASSERT_EQ(0, admin->ExecDirect("insert into gwdb:held values (1, 'a')"));
    ASSERT_EQ(0, admin->ExecDirect("insert into gwdb:held values (2, 'b')"));
    ASSERT_TRUE(Read("select * from held order by id"));
    ASSERT_EQ(0, admin->ExecDirect("database gwdb"));
    ASSERT_EQ(0, admin->ExecDirect("begin work"));
    ASSERT_EQ(0, admin->ExecDirect("update held set v = 'other' where id = 2"));
    EXPECT_EQ(grid.Write(*session, TGridRowOp::Update, 0, {{"v", "typed"}}).Result, TGridWrite::Failed);
    ASSERT_EQ(0, admin->ExecDirect("rollback work"));
    EXPECT_EQ(StoredRows(*admin, "select v from held where id = 1").at(1).at(0), "a");
    EXPECT_EQ(grid.Write(*session, TGridRowOp::Update, 0, {{"v", "typed"}}).Result, TGridWrite::Done);
    EXPECT_EQ(StoredRows(*admin, "select v from held where id = 1").at(1).at(0), "typed");
}

// Where the user's own statements left open work in the grid's session (a change
// in a MODE ANSI database, a BEGIN WORK in a logged one), a row's write does not
// begin: its commit or rollback would end that work with it. The user's own
// COMMIT or ROLLBACK ends it alone, and the write goes in afterwards.
TEST_F(GridWriterInformix, AWriteLeavesTheUsersOpenWorkInItsSessionToTheUser)
{
    ASSERT_EQ(0, admin->ExecDirect("create database gwansi with log mode ansi"));
    for (const char *db : {"gwansi", "gwdb"}) {
        ASSERT_EQ(0, admin->SelectDB(db));
        ASSERT_EQ(0, admin->ExecDirect("create table r (id integer, v varchar(10), primary key (id))"));
        ASSERT_EQ(0, admin->ExecDirect("create table u (a integer)"));
        ASSERT_EQ(0, admin->ExecDirect("insert into r values (1, 'a')"));
        if (std::string(db) == "gwansi") {
            ASSERT_EQ(0, admin->ExecDirect("commit work"));
        }
    }
    // A session of its own for each look: a MODE ANSI session that read keeps
    // seeing what it read until its transaction ends.
    auto stored = [&](const char *db, const std::string &sql) {
        Ref<IVNTConnection> fresh(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
        EXPECT_EQ(0, fresh->connect(db, 0));
        const TData rows = StoredRows(*fresh, sql);
        fresh->Disconnect();
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string("<none>");
    };
    const struct {
        const char *db, *begin;
    } opens[] = {{"gwansi", nullptr}, {"gwdb", "begin work"}};
    for (const auto &o : opens)
        for (const char *userEnd : {"commit work", "rollback work"}) {
            SCOPED_TRACE(std::string(o.db) + ", " + userEnd);
            ASSERT_EQ(0, session->SelectDB(o.db));
            ASSERT_TRUE(Read("select * from r order by id"));
            if (o.begin) {
                ASSERT_EQ(0, session->ExecDirect(o.begin));
            }
            ASSERT_EQ(0, session->ExecDirect("insert into u values (42)"));
            EXPECT_EQ(grid.Write(*session, TGridRowOp::Update, 0, {{"v", "typed"}}).Result, TGridWrite::Failed);
            std::string error;
            session->GetErrorText(error);
            EXPECT_NE(error.find("eine Transaktion offen ist"), std::string::npos) << error;
            EXPECT_EQ(0, session->ExecDirect(userEnd)) << "the user's own end";
            const bool committed = std::string(userEnd) == "commit work";
            EXPECT_EQ(stored(o.db, "select count(*) from u"), committed ? "1" : "0");
            EXPECT_EQ(stored(o.db, "select v from r"), "a");

            ASSERT_TRUE(Read("select * from r order by id"));
            EXPECT_EQ(grid.Write(*session, TGridRowOp::Update, 0, {{"v", "typed"}}).Result, TGridWrite::Done);
            EXPECT_EQ(stored(o.db, "select v from r"), "typed");
            const int emptied = session->ExecDirect("delete from u");
            EXPECT_TRUE(emptied == 0 || emptied == 100) << emptied;
            ASSERT_EQ(0, session->ExecDirect("update r set v = 'a'"));
            if (std::string(o.db) == "gwansi") {
                ASSERT_EQ(0, session->ExecDirect("commit work"));
            }
        }
}
