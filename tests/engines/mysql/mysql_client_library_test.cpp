// Loading the client library by name, its version numbers and the entry gates.
#include "engines/mysql/connection/VNTMySqlDll.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(MySqlClientLibrary, VersionTextsBecomeFiveGroupNumbers)
{
    struct Case {
        const char *text;
        int expected;
    } cases[] = {
        {"5.0.7", 500070000},
        {"4.1.22-community", 401220000},
        {"5.0.45-community-nt", 500450000},
        {"5.1", 501000000},
        {"", 0},
        {"10.11.19-MariaDB-0+deb12u1", 1011190000},
        {"x.1", 1000000},
        {"5.0.100", 501000000}, // a group of 100 carries into the next higher one
        {"99.99.99.99.99", 2147483647},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VerStr2Int(c.text), c.expected) << c.text;
}

TEST(MySqlClientLibrary, ClientVersionParseTable)
{
    struct Case {
        const char *clientInfo;
        const char *mariadb;
        bool connector;
        int expected;
    } cases[] = {
        // libmariadb: the MariaDB client version wins over the connector numbering.
        {"3.3.10", "10.11.19", true, 1011190000},
        // libmariadb without a readable MariaDB version still counts as 5.0.6.
        {"3.3.10", "", true, 500060000},
        {"3.1.2", "", false, 500060000},
        // A genuine MySQL client reports its own version.
        {"5.0.45", "", false, 500450000},
        {"8.0.36", "", false, 800360000},
        {"4.1.1", "", false, 401010000},
        // MySQL 3.23 is not a connector number.
        {"3.23.58", "", false, 323580000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MySqlClientVersion(c.clientInfo, c.mariadb, c.connector), c.expected)
            << c.clientInfo << " / " << c.mariadb;
}

TEST(MySqlClientLibrary, LoadsLibmariadbByNameAndBindsEntries)
{
    std::shared_ptr<TVNTMySqlLib> lib = DllObject("");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(lib->ModulePath().find("libmariadb"), std::string::npos) << lib->ModulePath();
    EXPECT_GE(lib->ClientVersion(), 500060000);
    const TMySqlEntries &api = lib->Api();
    EXPECT_NE(api.mysql_real_connect, nullptr);
    EXPECT_NE(api.mysql_stmt_prepare, nullptr);
    EXPECT_NE(api.mysql_set_character_set, nullptr);
    EXPECT_NE(api.mysql_data_seek0323, nullptr);
    EXPECT_EQ(api.mysql_data_seek0320, nullptr);
    // Macro-only names of libmariadb stay empty without harm.
    EXPECT_EQ(api.mysql_library_init, nullptr);
    // The same module by its full path shares the binding.
    EXPECT_EQ(DllObject(lib->ModulePath()), lib);
}

TEST(MySqlClientLibrary, EntriesFollowTheClientVersionGates)
{
    TVNTMySqlLib lib("");
    struct Case {
        int version;
        bool stmtErrno, stmtPrepare, setCharset, fieldCount, seek0320;
    } cases[] = {
        {401010000, true, false, false, false, false},
        {401020000, true, true, false, false, false},
        {500060000, true, true, false, true, false},
        {500070000, true, true, true, true, false},
        {322000000, false, false, false, false, true},
    };
    for (const auto &c : cases) {
        lib.LoadMySQLEntries(c.version);
        const auto &api = lib.Api();
        EXPECT_EQ(api.mysql_stmt_errno != nullptr, c.stmtErrno) << c.version;
        EXPECT_EQ(api.mysql_stmt_prepare != nullptr, c.stmtPrepare) << c.version;
        EXPECT_EQ(api.mysql_set_character_set != nullptr, c.setCharset) << c.version;
        EXPECT_EQ(api.mysql_stmt_field_count != nullptr, c.fieldCount) << c.version;
        EXPECT_EQ(api.mysql_data_seek0320 != nullptr, c.seek0320) << c.version;
        EXPECT_EQ(api.mysql_data_seek0323 != nullptr, !c.seek0320) << c.version;
        EXPECT_EQ(lib.ClientVersion(), c.version);
    }
}

TEST(MySqlClientLibrary, PathThatDoesNotLoadGivesNoBinding)
{
    EXPECT_EQ(DllObject("/nonexistent/libnothing.so"), nullptr);
    EXPECT_THROW(TVNTMySqlLib("/nonexistent/libnothing.so"), std::runtime_error);
    EXPECT_EQ(TVNTMySqlLib::Candidates("").front(), "libmariadb.so.3");
    EXPECT_EQ(TVNTMySqlLib::Candidates("/x/lib.so"), std::vector<std::string>{"/x/lib.so"});
}
