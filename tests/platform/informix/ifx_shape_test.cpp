// Statements of one shape translated once: each text of the shape still
// stores its own values, converted by the column types of the moment.
#include "ifx_fixture.h"

using namespace ifxtest;

// Each test gets its own database and an item table whose columns need an integer, a string, a
// decimal and a date conversion.
class IfxShapeTest : public IfxFixture {
protected:
    void SetUp() override
    {
        IfxFixture::SetUp();
        std::string c = Unique("c");
        ASSERT_EQ(0, Connect(c));
        CreateDatabase(c, Unique("shape"), "with log");
        ASSERT_EQ(0, Exec("create table item (id integer, name varchar(40), amount decimal(8,2), day date)"));
    }
};

// The four texts differ only in their literals. Decimal(8,2) rounds 12345.678 to 12345.68, and a
// date reads back as its day number, where 1 is 01.01.1900, so 01.01.2000 gives 36525. An empty
// string stays distinct from null.
TEST_F(IfxShapeTest, EachTextOfAShapeStoresItsOwnValues)
{
    // the same shape again and again, with values that need each conversion
    struct Row {
        const char *values;
        const char *stored;
    } rows[] = {
        {"-4, '', 12345.678, '29.02.2024'", "-4||12345.68|45350"},
        {"1, 'Anna', 1.5, '13.12.2026'", "1|Anna|1.5|46368"},
        {"2, 'O''Brien', -2.25, '01.01.2000'", "2|O'Brien|-2.25|36525"},
        {"3, 'x;y', 0, NULL", "3|x;y|0|<null>"},
    };
    std::string batch;
    // One Exec gets all four statements; the semicolon inside 'x;y' must not split them.
    for (const auto &r : rows) batch += std::string("insert into item (id, name, amount, day) values (") + r.values + ");";
    ASSERT_EQ(0, Exec(batch));
    // Ids rise in the order of the rows array, so got and want can be compared whole, which also
    // catches a missing row.
    QueryResult q = Query("select id, name, amount, day from item order by id");
    ASSERT_EQ(0, q.code);
    std::vector<std::string> got;
    for (const auto &row : q.rows) got.push_back(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3]);
    std::vector<std::string> want;
    for (const auto &r : rows) want.push_back(r.stored);
    EXPECT_EQ(want, got);
}

TEST_F(IfxShapeTest, AValueThatDoesNotConvertFailsWithItsPositionAfterGoodOnes)
{
    // A good text of the shape goes first, so the bad one meets a shape that has already been
    // used.
    ASSERT_EQ(0, Exec("insert into item (id, day) values (1, '13.12.2026')"));
    const std::string bad = "insert into item (id, day) values (2, '45.12.2026')";
    EXPECT_EQ(-1206, Exec(bad));
    // find counts from 0 and sqlerrd[4] from 1; the position is that of the literal's opening
    // quote. It is read before the next statement can replace it.
    EXPECT_EQ(static_cast<int>(bad.find("'45")) + 1, fnsqlca()->sqlerrd[4]);
    QueryResult q = Query("select count(*) from item");
    ASSERT_EQ(1u, q.rows.size());
    EXPECT_EQ("1", q.rows[0][0]);
}

TEST_F(IfxShapeTest, ANewTableOfTheSameNameConvertsByItsOwnTypes)
{
    ASSERT_EQ(0, Exec("create table log (v decimal(8,2))"));
    ASSERT_EQ(0, Exec("insert into log (v) values ('1.5')"));
    ASSERT_EQ(0, Exec("drop table log"));
    ASSERT_EQ(0, Exec("create table log (v date)"));
    // This has the same shape as the insert above, but v is a date now, so the decimal conversion
    // must not be used again.
    ASSERT_EQ(0, Exec("insert into log (v) values ('02.01.1900')"));
    QueryResult q = Query("select v from log");
    ASSERT_EQ(1u, q.rows.size());
    EXPECT_EQ("2", q.rows[0][0]); // a day number, not a decimal text
}

TEST_F(IfxShapeTest, UpdatesAndDeletesOfOneShapeHitTheirOwnRows)
{
    ASSERT_EQ(0, Exec("insert into item (id, amount) values (1, 1);insert into item (id, amount) values (2, 2);"
                      "insert into item (id, amount) values (3, 3)"));
    ASSERT_EQ(0, Exec("update item set amount = 10.5 where id = 1;update item set amount = 20.25 where id = 2"));
    ASSERT_EQ(0, Exec("delete from item where id = 3"));
    EXPECT_EQ(0, Exec("delete from item where id = 4")); // nothing found in a logged database is no error
    QueryResult q = Query("select id, amount from item order by id");
    ASSERT_EQ(2u, q.rows.size());
    EXPECT_EQ("10.5", q.rows[0][1]);
    EXPECT_EQ("20.25", q.rows[1][1]);
}
