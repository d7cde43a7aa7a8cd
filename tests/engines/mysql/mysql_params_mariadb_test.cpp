// Values of prepared-statement parameters as the server stores them, read back
// with the server's own text, beside the same text written as a literal.
#include "mysql_catalog_fixture.h"

#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::test;

namespace mysql_params_mariadb_test {

struct TParamCase {
    int type;           // the parameter's type code
    const char *text;   // the value given
    const char *stored; // what the server holds afterwards; nullptr: the run fails
};

// Columns by parameter type: DATETIME(6), DATE and TIME(6).
const char *columnOf(int type) { return type == 12 ? "dt" : type == 10 ? "d" : "t"; }

const TParamCase kTimeCases[] = {
    {12, "2024-01-01 24:00:00", nullptr},
    {12, "2024-01-01 23:59:59", "2024-01-01 23:59:59.000000"},
    {12, "20240101", "2024-01-01 00:00:00.000000"},
    {12, "240101", "2024-01-01 00:00:00.000000"},
    {12, "20240101123456", "2024-01-01 12:34:56.000000"},
    {12, "240101123456.5", "2024-01-01 12:34:56.500000"},
    {12, "2024-01-01T10:20:30", "2024-01-01 10:20:30.000000"},
    {12, "2024/1/1 1.2.3", "2024-01-01 01:02:03.000000"},
    {12, "2024^01^01 10+20+30", "2024-01-01 10:20:30.000000"},
    {12, "99-12-31 10:20", "1999-12-31 10:20:00.000000"},
    {12, "69-12-31 10", "2069-12-31 10:00:00.000000"},
    {12, " 2024-01-01 10:20:30.1234567 ", "2024-01-01 10:20:30.123456"},
    {12, "2024-02-29", "2024-02-29 00:00:00.000000"},
    // Zero parts and days past the month's end: as the session's sql_mode says.
    {12, "0000-00-00", "0000-00-00 00:00:00.000000"},
    {12, "2024-00-00 10:00:00", "2024-00-00 10:00:00.000000"},
    {12, "2023-02-29", nullptr},
    {12, "2024-13-01", nullptr},
    {12, "2024-01-32", nullptr},
    {12, "2024-01-01 10:60:00", nullptr},
    {12, "2024-01-01 10:20:60", nullptr},
    {12, "2024-01-01x", nullptr},
    {12, "202401", nullptr},
    {12, "yesterday", nullptr},
    {10, "2024-02-29", "2024-02-29"},
    {10, "20240229", "2024-02-29"},
    {10, "2024-02-29 10:20:30", "2024-02-29"},
    {10, "2023-02-29", nullptr},
    {10, "2024-02-29 24:00:00", nullptr},
    {11, "1 10:00:00", "34:00:00.000000"},
    {11, "34 22:59:59", "838:59:59.000000"},
    {11, "35 00:00:00", nullptr},
    {11, "-1 10:00:00", "-34:00:00.000000"},
    {11, "10:00", "10:00:00.000000"},
    {11, "1 10", "34:00:00.000000"},
    {11, "1 10:20", "34:20:00.000000"},
    {11, "10", "00:00:10.000000"},
    {11, "1020", "00:10:20.000000"},
    {11, "102030", "10:20:30.000000"},
    {11, "8385959", "838:59:59.000000"},
    {11, "838:59:59", "838:59:59.000000"},
    {11, "839:00:00", nullptr},
    {11, "-838:59:59", "-838:59:59.000000"},
    {11, "24:00:00", "24:00:00.000000"},
    {11, "10:20:30.5", "10:20:30.500000"},
    {11, "2024-01-01 10:20:30", "10:20:30.000000"},
    {11, "10:60:00", nullptr},
    {11, "10:20:60", nullptr},
    {11, "-00:00:01", "-00:00:01.000000"},
    {11, "12:3", "12:03:00.000000"},
    {11, "1.5", "00:00:01.500000"},
    {11, "10:20:30x", nullptr},
    {11, "2024-01-01", nullptr},
    {11, "10.20.30", nullptr},
};

class MySqlParamsTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Exec("CREATE TABLE prm (dt datetime(6), d date, t time(6))");
        Exec("CREATE TABLE lit LIKE prm");
    }

    // Runs the INSERT of one parameter into its column; the codes of SetParam and
    // OpenPrepared.
    std::pair<int, int> RunOne(int type, const std::string &text)
    {
        TVNTStmtHandle h = nullptr;
        const std::string column = columnOf(type);
        EXPECT_EQ(conn->PrepareStmt("INSERT INTO prm (" + column + ") VALUES (?)", h, 1), 0);
        conn->AddParam(h, 0, column, type);
        const int set = conn->SetParam(h, 0, text);
        const int open = conn->OpenPrepared(h);
        conn->ClosePrepared(h);
        conn->UnPrepareStmt(h);
        return {set, open};
    }

    std::string ErrorText()
    {
        std::string text;
        conn->GetErrorText(text);
        return text;
    }
};

} // namespace mysql_params_mariadb_test
using namespace ::mysql_params_mariadb_test;

TEST_F(MySqlParamsTest, DatesAndTimesAreStoredAsTheServerReadsTheirText)
{
    for (const TParamCase &c : kTimeCases) {
        SCOPED_TRACE(std::to_string(c.type) + " '" + c.text + "'");
        const std::string column = columnOf(c.type);
        Exec("DELETE FROM prm");
        Exec("DELETE FROM lit");
        const auto [set, open] = RunOne(c.type, c.text);
        // The server's own reading of the same text.
        const int literal = conn->ExecDirect("INSERT INTO lit (" + column + ") VALUES ('" + c.text + "')");
        if (c.stored) {
            EXPECT_EQ(set, 0) << ErrorText();
            EXPECT_EQ(open, 0) << ErrorText();
            EXPECT_EQ(Value("SELECT " + column + " FROM prm"), c.stored);
            EXPECT_EQ(literal, 0);
            EXPECT_EQ(Value("SELECT " + column + " FROM lit"), c.stored);
        } else {
            EXPECT_NE(open, 0);
            EXPECT_NE(ErrorText(), "");
            EXPECT_EQ(Value("SELECT COUNT(*) FROM prm"), "0");
            EXPECT_NE(literal, 0);
        }
    }

    // Where the server would store a zero date with a warning, a value out of its
    // range is still refused here.
    Exec("SET SESSION sql_mode=''");
    for (const char *text : {"2024-01-01 24:00:00", "2024-13-01", "2024-01-01 10:60:00"}) {
        SCOPED_TRACE(text);
        Exec("DELETE FROM prm");
        EXPECT_NE(RunOne(12, text).second, 0);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM prm"), "0");
    }
    // Dates that the sql_mode makes valid or not: the server decides, as for a literal.
    Exec("SET SESSION sql_mode='STRICT_ALL_TABLES,ALLOW_INVALID_DATES'");
    Exec("DELETE FROM prm");
    EXPECT_EQ(RunOne(12, "2023-02-30 10:00:00").second, 0) << ErrorText();
    EXPECT_EQ(Value("SELECT dt FROM prm"), "2023-02-30 10:00:00.000000");
    Exec("SET SESSION sql_mode='STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE'");
    for (const char *text : {"2024-00-01", "0000-00-00"}) {
        SCOPED_TRACE(text);
        Exec("DELETE FROM prm");
        EXPECT_NE(RunOne(10, text).second, 0);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM prm"), "0");
    }
}

TEST_F(MySqlParamsTest, ARefusedValueFailsTheRunUntilAGoodOneIsGiven)
{
    TVNTStmtHandle h = nullptr;
    ASSERT_EQ(conn->PrepareStmt("INSERT INTO prm (dt, t) VALUES (?, ?)", h, 2), 0);
    conn->AddParam(h, 0, "dt", 12);
    conn->AddParam(h, 1, "t", 11);
    ASSERT_EQ(conn->SetParam(h, 0, "2024-05-06 07:08:09"), 0);
    ASSERT_EQ(conn->SetParam(h, 1, "10:00:00"), 0);
    ASSERT_EQ(conn->OpenPrepared(h), 0);
    conn->ClosePrepared(h);
    // The second row's date is refused: no run stores the first row's date again.
    EXPECT_NE(conn->SetParam(h, 0, "2024-05-06 24:00:00"), 0);
    EXPECT_NE(ErrorText().find("2024-05-06 24:00:00"), std::string::npos) << ErrorText();
    ASSERT_EQ(conn->SetParam(h, 1, "11:00:00"), 0);
    for (int run = 0; run < 2; ++run) {
        EXPECT_NE(conn->OpenPrepared(h), 0);
        EXPECT_NE(ErrorText().find("Parameter 1 (dt)"), std::string::npos) << ErrorText();
        conn->ClosePrepared(h);
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM prm"), "1");
    // A value it takes makes it run again.
    ASSERT_EQ(conn->SetParam(h, 0, "20240507"), 0);
    ASSERT_EQ(conn->OpenPrepared(h), 0);
    conn->ClosePrepared(h);
    ASSERT_EQ(conn->UnPrepareStmt(h), 0);
    const TData rows = Rows("SELECT dt, t FROM prm ORDER BY dt");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (TDataRow{"2024-05-06 07:08:09.000000", "10:00:00.000000"}));
    EXPECT_EQ(rows[2], (TDataRow{"2024-05-07 00:00:00.000000", "11:00:00.000000"}));
}

TEST_F(MySqlParamsTest, StatementsThatFailWhenTheyRunLeaveTheServersText)
{
    Exec("CREATE FUNCTION f_fails() RETURNS int DETERMINISTIC BEGIN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
         "'f_fails says no'; RETURN 1; END");
    const struct {
        const char *sql;
        const char *text; // a part of the server's message
    } cases[] = {
        {"SET @a = f_fails()", "f_fails says no"},
        {"SELECT f_fails()", "f_fails says no"},
        {"USE no_such_db_vnt", "no_such_db_vnt"},
        {"LOAD DATA INFILE '/no/such/file.txt' INTO TABLE prm", "secure-file-priv"},
        {"SET NAMES no_such_charset", "no_such_charset"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        for (const bool whole : {false, true}) {
            int rc = 0;
            if (whole) {
                TData rows;
                TStringList info;
                rc = conn->SelectResult(c.sql, rows, info);
            } else {
                // A query's function fails when its row is read.
                rc = conn->Select(c.sql);
                if (rc == 0)
                    rc = conn->FetchNext();
                conn->Close();
            }
            EXPECT_GT(rc, 1000);
            EXPECT_NE(ErrorText().find(c.text), std::string::npos) << rc << " " << ErrorText();
        }
    }
    // The next statement that goes through leaves no text behind.
    ASSERT_EQ(conn->Select("SELECT 1"), 0);
    conn->Close();
    EXPECT_EQ(ErrorText(), "");
}
