// The DDL tracker: statements of a script run by the SQL thread come back as tree
// changes (create, drop and rename of a table and a view); the record layouts of
// the kinds and the cut of long names, with the fake engine's analyser.
#include "engines/mysql/VNTMySql.h"
#include "support/fake_engine.h"
#include "workbench/VNTParseThread.h"
#include "workbench/VNTSqlThread.h"
#include "workbench_fixture.h"

#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

using namespace vnt;

namespace {

struct Collected {
    std::mutex lock;
    std::vector<TParseRec> records;
    std::vector<TParseRec> get()
    {
        std::lock_guard g(lock);
        return records;
    }
    void add(const TParseRec &r)
    {
        std::lock_guard g(lock);
        records.push_back(r);
    }
};

std::string describe(const TParseRec &r)
{
    return std::to_string(r.Kind) + " " + r.ObjectName + (r.SecondName.empty() ? "" : " -> " + r.SecondName) + " in " +
           r.Database;
}

} // namespace

TEST(DdlTracker, ReportsCreateDropAndRenameOfTablesAndViewsFromAScript)
{
    auto wb = test::MySqlWorkbench::Make("ddl");
    if (!wb)
        GTEST_SKIP() << "no private MariaDB server (run ./test)";
    auto source = [](IVNTDefinition *d) { return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr)); };
    Collected got;
    TParseThread tracker([&](const TParseRec &r) { got.add(r); }, source);
    tracker.SetPause(0);
    tracker.Start();
    test::TRecordingFrame frame;
    frame.StmtHook = [&](int kind, int rows, const std::string &text, int rc) {
        if (rc == 0 && IsTrackedKind(kind))
            tracker.AddStmt(wb->Definition(), wb->Database(), text, kind, rows);
    };
    TSqlThread t(wb->Definition(), wb->Database(), &frame, source);
    t.Start();
    t.AddStmt("CREATE TABLE orders (id int);\n"
              "CREATE VIEW v_orders AS SELECT id FROM orders;\n"
              "INSERT INTO orders VALUES (1);\n"
              "RENAME TABLE orders TO orders_old;\n"
              "DROP VIEW v_orders;\n"
              "DROP TABLE orders_old");
    ASSERT_TRUE(frame.WaitDone(1));
    ASSERT_EQ(frame.Dones()[0].ResultCode, 0) << frame.AllMessages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.get().size() >= 5 && tracker.Idle(); }, 10000));
    std::vector<std::string> seen;
    for (const TParseRec &r : got.get()) {
        seen.push_back(describe(r));
        EXPECT_EQ(r.ServerName, wb->Definition()->GetName());
    }
    const std::string db = wb->Database();
    EXPECT_EQ(seen, (std::vector<std::string>{"16 orders in " + db, "22 v_orders in " + db,
                                              "18 orders -> orders_old in " + db, "23 v_orders in " + db,
                                              "17 orders_old in " + db}));
    const auto recs = got.get();
    EXPECT_EQ(TreeChangeOf(recs[0].Kind), TTreeChange::AddNode);
    EXPECT_EQ(TreeChangeOf(recs[2].Kind), TTreeChange::RenameNode);
    EXPECT_EQ(TreeChangeOf(recs[4].Kind), TTreeChange::DropNode);
}

TEST(DdlTracker, RecordLayoutsByKind)
{
    // The fake analyser names every word after the first one.
    auto source = [](IVNTDefinition *d) {
        return Ref<IVNTConnection>(TVNTObject::Create<test::TFakeConnection>(d, nullptr));
    };
    Collected got;
    TParseThread tracker([&](const TParseRec &r) { got.add(r); }, source);
    tracker.SetPause(0);
    tracker.Start();
    const std::string longName(300, 'n');
    tracker.AddStmt({}, "shop", "  DROP a b", 17, 7);
    tracker.AddStmt({}, "shop", "SELECT x", 25, 0);
    tracker.AddStmt({}, std::string(70, 'd'), "CREATE " + longName, 16, -1);
    tracker.AddStmt({}, "shop", "DATABASE other", 35, 9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.get().size() >= 4 && tracker.Idle(); }, 10000));
    const auto r = got.get();
    ASSERT_EQ(r.size(), 4u);
    // A drop naming two objects: two records with the engine's value.
    EXPECT_EQ(r[0].ObjectName, "a");
    EXPECT_EQ(r[1].ObjectName, "b");
    EXPECT_EQ(r[0].ObjectId, 7);
    EXPECT_EQ(r[1].Kind, 17);
    // A SELECT makes none; long names are cut.
    EXPECT_EQ(r[2].ObjectName, std::string(255, 'n'));
    EXPECT_EQ(r[2].Database, std::string(64, 'd'));
    // The fake finds no id: the value the engine returns for it stays.
    EXPECT_EQ(r[2].ObjectId, -1);
    EXPECT_EQ(r[3].Database, "other");
    EXPECT_EQ(r[3].ObjectId, 0);
    EXPECT_EQ(CutUtf8("äöü", 2), "äö");
}
