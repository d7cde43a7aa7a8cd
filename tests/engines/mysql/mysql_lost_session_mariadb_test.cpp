// A session lost while a result streams: the fetch reports the loss, never a
// complete result.
#include "mysql_engine_fixture.h"

#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

TEST(MySqlLostSession, FetchReportsASessionKilledMidStream)
{
    VNT_REQUIRE_MARIADB(server);
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain");
        TestMySqlEngine e, killer;
        e.UseServer(server);
        killer.UseServer(server);
        ASSERT_EQ(e.Connect2Mysql("mysql"), 0);
        ASSERT_EQ(killer.Connect2Mysql(""), 0);
        e.SetServerPrepare(prepared);
        std::string info, id;
        e.GetSessionIDI(id);
        ASSERT_EQ(e.InternalOpen("SELECT seq, REPEAT('x', 200) FROM seq_1_to_50000000", true, info), 0);
        int rc = 0;
        long long rows = 0;
        while (rc == 0 && !e.EofI()) {
            rc = e.FetchNextI();
            if (++rows == 1000) {
                ASSERT_EQ(killer.ExecuteDirect("KILL CONNECTION " + id, info), 0);
            }
        }
        EXPECT_NE(rc, 0) << rows << " rows";
        EXPECT_NE(rc, 100);
        EXPECT_LT(rows, 50000000);
    }
}
