// The statements that write result-grid rows back: which statements read one
// table, how names and values are written for each engine, the row condition
// with NULLs, refused edits, and the typed sort of long numbers (under any
// locale).
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTRowData.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <optional>

using namespace vnt;

namespace {

// A table with one column of each sort: id is written bare, name goes in quotes, and pic is a
// large object that takes no part in a row condition.
TGridEditContext Cust(bool mySql)
{
    TGridEditContext ctx;
    ctx.MySql = mySql;
    ctx.Table = "cust";
    ctx.QuotedTable = QuoteSqlName("cust", mySql);
    ctx.Columns = {{"id", 3, false, false, true, false}, {"name", 253, false, false, true, true},
                   {"pic", 252, true, false, false, true}};
    return ctx;
}

// A row of (value, null) pairs; `changed` marks the fields edited.
std::unique_ptr<TRowData> MakeRow(std::vector<std::pair<const char *, bool>> fields, std::vector<int> changed = {})
{
    auto r = std::make_unique<TRowData>(1, static_cast<int>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i)
        r->AddField(static_cast<int>(i), fields[i].second, fields[i].first);
    // The bit is added to the state the field already has. It tells the builders which fields were
    // edited, so a test that changes a value has to mark its index as well.
    for (int c : changed)
        r->GetField(c).SetState(static_cast<std::uint8_t>(r->GetField(c).State() | fsModified));
    return r;
}

} // namespace

TEST(GridEdit, TheTableOfAStatementIsOneUserTableReadAlone)
{
    struct Case {
        const char *sql;
        int count;
        const char *table;
        bool single;
    };
    // The two functions answer different questions. A join or a subquery also counts as 1, so the
    // count alone does not make a result editable, and a FROM after a line break gives -1 although
    // the text reads one table. Expressions, aliases, DISTINCT and grouping rule editing out
    // because a result value or row then no longer stands for one column or row of the table.
    const Case cases[] = {
        {"SELECT * FROM orders o WHERE o.id > 5", 1, "orders", true},
        {"SELECT * FROM orders AS o", 1, "orders", true},
        {"SELECT * FROM a, b", 2, "a, b", false},
        {"SELECT * FROM a JOIN b ON a.id = b.id", 1, "a", false},
        {"SELECT *\nFROM orders", -1, "", true},
        {"SELECT name, COUNT(*) FROM orders GROUP BY name", 1, "orders", false},
        {"SELECT id FROM orders UNION SELECT id FROM old", 1, "orders", false},
        {"SELECT * FROM (SELECT * FROM orders) x", 1, "(SELECT", false},
        {"SELECT * FROM orders -- all", 1, "orders", true},
        {"SHOW TABLES", -1, "", false},
        {"SELECT o.id, `na``me`, o.* FROM orders o", 1, "orders", true},
        {"SELECT a + 1 AS a FROM orders", 1, "orders", false},
        {"SELECT id AS name FROM orders", 1, "orders", false},
        {"SELECT COUNT(*) FROM orders", 1, "orders", false},
        {"SELECT DISTINCT id FROM orders", 1, "orders", false},
    };
    for (const Case &c : cases) {
        std::string table;
        EXPECT_EQ(c.count, ExtractTableNames(c.sql, table)) << c.sql;
        EXPECT_EQ(c.table, table) << c.sql;
        EXPECT_EQ(c.single, SingleTableText(c.sql)) << c.sql;
    }
}

TEST(GridEdit, NamesAndValuesAreWrittenTheEnginesWay)
{
    // Inside backquotes only the backquote itself is doubled; the apostrophe stays as it is.
    EXPECT_EQ("`we``ird'name`", QuoteSqlName("we`ird'name", true));
    EXPECT_EQ("cust", QuoteSqlName("cust", false));
    EXPECT_EQ("", QuoteSqlName("we`ird", false)) << "Informix delimits no name: refused";
    EXPECT_EQ("", QuoteSqlName("a b", false));
    EXPECT_EQ("we`ird'name", UnquoteSqlName("`we``ird'name`"));
    EXPECT_EQ("cust", UnquoteSqlName("cust"));

    // The two columns differ in the last flag, which decides whether a value is quoted. A quoted
    // value may hold any text; an unquoted one has to prove itself a number.
    const TGridColumn text{"name", 253, false, false, true, true};
    const TGridColumn number{"id", 3, false, false, true, false};
    struct Case {
        const TGridColumn &col;
        const char *value;
        bool mySql;
        bool ok;
        const char *literal;
    };
    // One comma is read as the decimal point, so 1,50 becomes 1.50. With a second comma, or a
    // point beside it, the meaning is open and the value is refused. Text that is not a number is
    // refused too, as it would stand in the statement without quotes.
    const Case cases[] = {
        {text, "O'Neil", true, true, "'O''Neil'"},
        {text, "a\\' OR 1=1 -- ", true, true, "'a\\\\'' OR 1=1 -- '"},
        {text, "a\\b", false, true, "'a\\b'"},
        {number, "42", true, true, "42"},
        {number, "-1.5e3", true, true, "-1.5e3"},
        {number, "1; DROP TABLE cust", true, false, ""},
        {number, "", true, false, ""},
        // A decimal comma (the Informix engine's decimals, a German user's typing) is a point.
        {number, "1,50", false, true, "1.50"},
        {number, "-0,5", true, true, "-0.5"},
        {number, "1,000,000", true, false, ""},
        {number, "1.5,0", true, false, ""},
    };
    for (const Case &c : cases) {
        std::string literal;
        EXPECT_EQ(c.ok, ValueLiteral(c.col, c.value, c.mySql, literal)) << c.value;
        // After a refusal the literal is not looked at, so callers have to go by the result.
        if (c.ok) {
            EXPECT_EQ(c.literal, literal) << c.value;
        }
    }
}

TEST(GridEdit, StatementsIdentifyTheRowByAllItsSimpleValuesNullsIncluded)
{
    const TGridEditContext ctx = Cust(true);
    // Starts as Failed, so the Done expected below can only come from the call.
    TGridWrite w = TGridWrite::Failed;

    // The row as read supplies the condition and the edited row the new values: 'Ann' stands in
    // WHERE, 'O''Neil' in SET. pic is left out of both, being a large object and unchanged.
    auto oldRow = MakeRow({{"4", false}, {"Ann", false}, {"bytes", false}});
    auto newRow = MakeRow({{"4", false}, {"O'Neil", false}, {"bytes", false}}, {1});
    EXPECT_EQ("UPDATE `cust` SET `name`='O''Neil' WHERE `id`=4 AND\n `name`='Ann'", BuildUpdate(ctx, *oldRow, *newRow, w));
    EXPECT_EQ(TGridWrite::Done, w);

    // NULL is sent as NULL and found with IS NULL.
    auto withNull = MakeRow({{"5", false}, {"", true}, {"", true}});
    // Only id is marked, so the NULL in name is not written, only searched for. Comparing with
    // =NULL is never true in SQL and would find no row.
    auto toNull = MakeRow({{"", true}, {"", true}, {"", true}}, {0});
    EXPECT_EQ("UPDATE `cust` SET `id`=NULL WHERE `id`=5 AND\n `name` IS NULL", BuildUpdate(ctx, *withNull, *toNull, w));

    // A changed large object alone sends no UPDATE; a bad number sends nothing.
    auto blobOnly = MakeRow({{"4", false}, {"Ann", false}, {"new", false}}, {2});
    EXPECT_EQ("", BuildUpdate(ctx, *oldRow, *blobOnly, w));
    EXPECT_EQ(TGridWrite::NothingToDo, w);
    // id is written without quotes, so this text would become part of the statement if it were not
    // checked as a number first.
    auto badNumber = MakeRow({{"4 OR 1=1", false}, {"Ann", false}, {"", true}}, {0});
    EXPECT_EQ("", BuildUpdate(ctx, *oldRow, *badNumber, w));
    EXPECT_EQ(TGridWrite::BadValue, w);

    EXPECT_EQ("DELETE FROM `cust` WHERE `id`=4 AND\n `name`='Ann'", BuildDelete(ctx, *oldRow, w));
    // A table whose columns cannot identify a row is never deleted from without a condition.
    TGridEditContext blobs = ctx;
    // The one column left is a large object, so no condition can be formed. An empty statement
    // with NoCondition is the answer; a DELETE without WHERE would empty the table.
    blobs.Columns = {{"pic", 252, true, false, false, true}};
    EXPECT_EQ("", BuildDelete(blobs, *MakeRow({{"x", false}}), w));
    EXPECT_EQ(TGridWrite::NoCondition, w);
}

TEST(GridEdit, ATableWithAKeyIsFoundByItsKeyAndTheValuesTheRowWasReadWith)
{
    TGridEditContext ctx = Cust(true);
    // Three columns become five, one of them a key and one a date. Fields belong to columns by
    // position, so the rows below need five fields in the same order.
    ctx.Columns[0].Key = true;
    ctx.Columns.push_back({"f", 4, false, false, true, false});
    ctx.Columns.push_back({"at", 7, false, false, true, true});
    ctx.Columns.back().Temporal = true;
    TGridWrite w = TGridWrite::Failed;
    // The key finds the row; the other values prove nobody changed it since.
    auto oldRow = MakeRow({{"4", false}, {"Ann", false}, {"bytes", false}, {"123457000", false}, {"", true}});
    auto newRow = MakeRow({{"4", false}, {"Bo", false}, {"bytes", false}, {"123457000", false}, {"", true}}, {1});
    // Had someone renamed Ann in the meantime, id 4 would still match but the name would not: the
    // statement then touches no row and does not overwrite the other change.
    EXPECT_EQ("UPDATE `cust` SET `name`='Bo' WHERE `id`=4 AND\n `name`='Ann' AND\n `f`=123457000 AND\n `at` IS NULL",
              BuildUpdate(ctx, *oldRow, *newRow, w));
    EXPECT_EQ("DELETE FROM `cust` WHERE `id`=4 AND\n `name`='Ann' AND\n `f`=123457000 AND\n `at` IS NULL",
              BuildDelete(ctx, *oldRow, w));
    // Read back by the key alone; without a key by the values, leaving out a date
    // the write did not set (the server may have: ON UPDATE CURRENT_TIMESTAMP).
    EXPECT_EQ(" `id`=4", KeyCondition(ctx, *newRow));
    // Uses the new row, since after the write the server holds the new values. The other columns
    // are left out when there is a key, because the server may have stored them differently.
    EXPECT_EQ(" `id`=4", ReadBackCondition(ctx, *newRow));
    // Without the key the same rows take the other path: KeyCondition has nothing to offer and
    // ReadBackCondition falls back on the values.
    ctx.Columns[0].Key = false;
    EXPECT_EQ("", KeyCondition(ctx, *newRow));
    EXPECT_EQ(" `id`=4 AND\n `name`='Bo' AND\n `f`=123457000", ReadBackCondition(ctx, *newRow));
    // Here the date is marked as edited, so its value is known and belongs in the condition,
    // unlike the unmarked one before.
    auto dateSet = MakeRow({{"4", false}, {"Bo", false}, {"", true}, {"1", false}, {"2026-01-02", false}}, {4});
    EXPECT_EQ(" `id`=4 AND\n `name`='Bo' AND\n `f`=1 AND\n `at`='2026-01-02'", ReadBackCondition(ctx, *dateSet));
}

TEST(GridEdit, ATableNameSplitsIntoItsDatabaseAndItsName)
{
    struct Case {
        const char *text;
        bool ok;
        const char *database, *table;
    };
    // A dot separates only outside quotes, and the parts come back without them, a doubled
    // backquote as a single one. Backquotes and double quotes are both understood. Three parts or
    // an opening bracket are refused, the latter being what ExtractTableNames gives for a
    // subquery.
    const Case cases[] = {
        {"t", true, "", "t"},
        {"db.t", true, "db", "t"},
        {"`my db`.`we``ird`", true, "my db", "we`ird"},
        {"\"x\".y", true, "x", "y"},
        {"a.b.c", false, "", ""},
        {"(SELECT", false, "", ""},
    };
    for (const Case &c : cases) {
        std::string db, table;
        EXPECT_EQ(c.ok, SplitTableName(c.text, db, table)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.database, db) << c.text;
            EXPECT_EQ(c.table, table) << c.text;
        }
    }
}

TEST(GridEdit, AnInsertNamesOnlyTheTypedColumns)
{
    const TGridEditContext ctx = Cust(true);
    TGridWrite w = TGridWrite::Failed;
    std::string cond;
    // pic is NULL and not marked, so it is not named and the server fills in its default. The
    // condition handed back finds the new row by the values just sent.
    auto typed = MakeRow({{"7", false}, {"Bo", false}, {"", true}}, {0, 1});
    EXPECT_EQ("INSERT INTO `cust` ( `id`, `name`) VALUES (7,'Bo')", BuildInsert(ctx, *typed, cond, w));
    EXPECT_EQ("`id`=7 AND `name`='Bo'", cond);
    // Only NULLs or large objects: nothing is sent and the row stays new.
    auto nothing = MakeRow({{"", true}, {"", true}, {"pic", false}}, {0, 2});
    EXPECT_EQ("", BuildInsert(ctx, *nothing, cond, w));
    EXPECT_EQ(TGridWrite::NothingToDo, w);
}

TEST(GridEdit, NumbersSortAsNumbersOfAnyLength)
{
    struct Case {
        const char *a, *b;
        TSortClass kind;
        int sign;
    };
    // The long values go past what a 64-bit integer or a double can hold, so they have to be
    // compared digit by digit: .0001 is above .00009 although it has fewer digits. Text that is no
    // number sorts below numbers, and dates are understood day first and year first. Text ignores
    // case but does not read numbers, so "Kunde 10" comes before "kunde 9".
    const Case cases[] = {
        {"9223372036854775807", "-9223372036854775808", TSortClass::Int, 1},
        {"18446744073709551615", "9223372036854775807", TSortClass::Int, 1},
        {"2", "10", TSortClass::Int, -1},
        {"-2", "-10", TSortClass::Int, 1},
        {"12345678901234567890.0001", "12345678901234567890.00009", TSortClass::Float, 1},
        {"0.10", "0.1", TSortClass::Float, 0},
        {"-0", "0", TSortClass::Float, 0},
        {"1e3", "999", TSortClass::Float, 1},
        {"1.5e3", "1.25e3", TSortClass::Float, 1},
        {"-2.5e-1", "-2.4e-1", TSortClass::Float, -1},
        {"abc", "1", TSortClass::Int, -1},
        {"01.02.2024", "31.12.2023", TSortClass::Date, 1},
        {"2024-01-02", "2023-12-31", TSortClass::Date, 1},
        {"b", "A", TSortClass::Text, 1},
        // Leading zeros and equal counts, and texts with a common prefix in other case.
        {"007", "7", TSortClass::Int, 0},
        {"0", "00", TSortClass::Int, 0},
        {"010", "9", TSortClass::Int, 1},
        {"42", "42", TSortClass::Decimal, 0},
        {"Kunde 10", "kunde 9", TSortClass::Text, -1},
        {"Kunde", "kunde", TSortClass::Text, 0},
    };
    // then again on a desktop whose numbers have a decimal comma
    for (const bool commaLocale : {false, true}) {
        // Empty in the first pass and filled in the second, so the locale object lives for just
        // that pass. If no such locale is installed, the skip comes only after the first pass has
        // been checked.
        std::optional<test::TCommaNumbers> comma;
        if (commaLocale && !comma.emplace().Active())
            GTEST_SKIP() << "no locale with a decimal comma: " << comma->Why();
        // C functions such as strtod follow the locale: with a decimal comma they stop at the
        // point and would read 1.5e3 and 1.25e3 both as 1.
        for (const Case &c : cases) {
            const int r = CompareCells(c.a, c.b, c.kind);
            // Only the sign counts, not the size of the result: -7 gives 0 - 1 = -1.
            EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b << (commaLocale ? ", decimal comma" : "");
        }
    }
}
