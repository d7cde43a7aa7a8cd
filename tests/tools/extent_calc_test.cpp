// The extent estimate: the worked example, the lower bound of 8 kilobytes, rows
// longer than a page, the 255 rows a page holds at most, the bitmap pages of
// larger pages, fill factors and blob sizes, indexes kept with the table, counts
// beyond 32 bits and sizes that leave nothing to divide; numbers as the user's
// locale writes them, and what is refused with its reason.
#include "tools/VNTExtentCalc.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// One row of the Computes table. The rows are filled by position, so a new field or a changed
// order has to be carried through every TExtentCase below.
struct TExtentCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits only.
    const char *name;
    int pageSize;
    std::vector<TExtentColumn> columns;
    std::vector<TExtentEstimate> blobs;
    std::vector<TExtentEstimate> varchars;
    // Rows and growth stay text, as a user types them, so that empty and blank entries can be
    // cases too.
    std::string rows;
    std::string growth;
    bool withIndex;
    // Each inner list is one index, given as positions in columns: {{0}} is a single index on the
    // first column.
    std::vector<std::vector<int>> indexes;
    bool valid;
    // The first three are counts, while first and next are kilobytes: 50 data pages and 1 bitmap
    // page of 2 KB make a first extent of 102.
    std::int64_t rowsPerPage, dataPages, bitmapPages, first, next; // -1: not checked
};

class ExtentCalc : public ::testing::TestWithParam<TExtentCase> {};

TEST_P(ExtentCalc, Computes)
{
    const TExtentCase &c = GetParam();
    TExtentInput in;
    in.PageSize = c.pageSize;
    // A copy, which matters because CalcExtents writes OptionalSize into the columns it is given.
    in.Columns = c.columns;
    in.Blobs = c.blobs;
    in.VarChars = c.varchars;
    in.Rows = c.rows;
    in.Growth = c.growth;
    in.WithIndex = c.withIndex;
    in.Indexes = c.indexes;
    const TExtentResult r = CalcExtents(in);
    // Stops the test on a mismatch, so the figures of a refused input are never compared; the
    // zeros in the invalid rows are only fillers.
    ASSERT_EQ(r.Valid, c.valid);
    if (!c.valid)
        return;
    // The braced list compiles only while all five pairs have the same type, so the result's
    // fields must keep one common integer type.
    for (auto [want, got] : {std::pair{c.rowsPerPage, r.RowsPerPage}, std::pair{c.dataPages, r.DataPages},
                             std::pair{c.bitmapPages, r.BitmapPages}, std::pair{c.first, r.First},
                             std::pair{c.next, r.Next}})
        if (want >= 0) {
            EXPECT_EQ(got, want);
        }
}

// A row of 100 bytes, 20 to a page of 2048: 1000 rows fill 50 pages.
const std::vector<TExtentColumn> kOneColumn{{"a", 100, 0}};

// How some expected figures come about: with growth 10, next is 60 percent of the data, 60 of 100
// KB in the worked example. The index adds 109 * 1.25 * 1000 = 136250 bytes, 67 pages or 134 KB,
// which lifts first from 102 to 236. The blobs add 1000 pages to 31 + 1, so first is 1032 * 2 =
// 2064, while next stays at 36; "PIC" finds the column "pic" whatever the case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtentCalc,
    ::testing::Values(
        TExtentCase{"WorkedExample", 2048, kOneColumn, {}, {}, "1000", "10", false, {}, true, 20, 50, 1, 102, 60},
        TExtentCase{"SmallResultsShowAsEight", 2048, kOneColumn, {}, {}, "1", "10", false, {}, true, 20, 1, 1, 8, 8},
        // 3000 bytes a row: data pages from the full row, next from the first extent without rounding.
        TExtentCase{"RowLongerThanPage", 2048, {{"a", 3000, 0}}, {}, {}, "100", "10", false, {}, true, 0, 149, 1,
                    300, 180},
        TExtentCase{"AtMost255RowsPerPage", 2048, {{"a", 4, 0}}, {}, {}, "1000", "10", false, {}, true, 255, 4, 1,
                    -1, -1},
        TExtentCase{"BitmapOf2kPages", 2048, kOneColumn, {}, {}, "100000", "10", false, {}, true, 20, 5000, 2,
                    10004, -1},
        TExtentCase{"BitmapOfOtherPages", 4096, kOneColumn, {}, {}, "200000", "10", false, {}, true, 40, 5000, 1,
                    20004, -1},
        // An index on the column: 9 + 100 bytes, times 1.25, a row.
        TExtentCase{"IndexCounted", 2048, kOneColumn, {}, {}, "1000", "10", true, {{0}}, true, 20, 50, 1, 236, 140},
        TExtentCase{"IndexNotCountedUnlessAsked", 2048, kOneColumn, {}, {}, "1000", "10", false, {{0}}, true, 20, 50,
                    1, 102, 60},
        TExtentCase{"BlobBytesAddPages", 2048, {{"id", 4, 0}, {"pic", 56, 0}}, {{"PIC", "BYTE", "2020"}}, {},
                    "1000", "10", false, {}, true, 33, 31, 1, 2064, 36},
        TExtentCase{"BlobOfNoColumnIgnored", 2048, kOneColumn, {{"gone", "BYTE", "2020"}}, {}, "1000", "10", false,
                    {}, true, 20, 50, 1, 102, 60},
        // Half filled: 50 of 100 bytes, 40 rows a page.
        TExtentCase{"FillFactorShrinksRow", 2048, kOneColumn, {}, {{"a", "VARCHAR", "50"}}, "1000", "10", false, {},
                    true, 40, 25, 1, 52, 30},
        TExtentCase{"EmptyTextsTakeTheDefaults", 2048, kOneColumn, {}, {}, "", " ", false, {}, true, 20, 1, 1, 8, 8},
        // 10 million rows of 3000 bytes: 3*10^10 bytes, beyond 32 bits.
        TExtentCase{"CountsBeyond32Bits", 2048, {{"a", 3000, 0}}, {}, {}, "10000000", "10", false, {}, true, 0,
                    14851486, 3684, 29710340, -1},
        TExtentCase{"PageWithoutRoom", 20, kOneColumn, {}, {}, "1000", "10", false, {}, false, 0, 0, 0, 0, 0},
        TExtentCase{"NoColumns", 2048, {}, {}, {}, "1000", "10", false, {}, false, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TExtentCase> &i) { return std::string(i.param.name); });

TEST(ExtentCalcNumbers, ReadAsTheLocaleWritesThem)
{
    // The decimal mark comes first, then the group mark; the French one is a narrow no-break space
    // in UTF-8.
    const TExtentNumberFormat german{",", "."}, english{".", ","}, french{",", "\xE2\x80\xAF"};
    // No value means the text must be refused. Plain and no-break spaces group digits in any of
    // these formats, but not mixed with the locale's own mark, and groups must be complete. The
    // literals are split after \xA0 and \xAF because a hex escape would swallow the digits that
    // follow.
    const struct {
        const char *text;
        TExtentNumberFormat format;
        std::optional<long double> value;
    } cases[] = {
        {"1.000.000", german, 1e6L},     {"1.000.000", english, std::nullopt},
        {"1,000,000", english, 1e6L},    {"1,000,000", german, std::nullopt},
        {"1 000 000", german, 1e6L},     {"1\xC2\xA0""000\xC2\xA0""000", english, 1e6L},
        {"1\xE2\x80\xAF""000", french, 1000.0L},
        {"1e9", german, 1e9L},           {"1,5e3", german, 1500.0L},
        {"2,5", german, 2.5L},           {"12.34", english, 12.34L},
        {" -5 ", english, -5.0L},        {"1.00.000", german, std::nullopt},
        {"1000.000", german, std::nullopt}, {"1.000 000", german, std::nullopt},
        {"many", english, std::nullopt}, {"", english, std::nullopt},
        {"1e", english, std::nullopt},   {"12abc", english, std::nullopt},
        {"1e99999", english, std::nullopt},
    };
    // Compares exactly, without tolerance, so 12.34 must come out as the long double nearest to
    // it.
    for (const auto &c : cases)
        EXPECT_EQ(ReadExtentNumber(c.text, c.format), c.value) << c.text;
}

TEST(ExtentCalcNumbers, RefusedWithTheReasonInsteadOfWrongPages)
{
    const struct {
        const char *name;
        std::vector<TExtentColumn> columns;
        std::string rows, growth, blob, fill;
        TExtentError error;
        // The refused text as it was typed, or empty where the total is too large and no single
        // entry is named: 10^16 rows of 3000 bytes are 3*10^19, beyond 2^63-1.
        std::string field;
    } cases[] = {
        {"not a number", kOneColumn, "many", "10", "", "", TExtentError::NotANumber, "many"},
        {"negative rows", kOneColumn, "-5", "10", "", "", TExtentError::Negative, "-5"},
        {"rows not whole", kOneColumn, "2,5", "10", "", "", TExtentError::NotWhole, "2,5"},
        {"growth no number", kOneColumn, "1000", "fast", "", "", TExtentError::NotANumber, "fast"},
        {"negative growth", kOneColumn, "1000", "-3", "", "", TExtentError::Negative, "-3"},
        {"fill factor beyond 100", kOneColumn, "1000", "10", "", "150", TExtentError::OutOfRange, "150"},
        {"blob of 2^63-1", kOneColumn, "1000", "10", "9223372036854775807", "", TExtentError::TooLarge,
         "9223372036854775807"},
        {"10^16 rows of 3000 bytes", {{"a", 3000, 0}}, "1e16", "10", "", "", TExtentError::TooLarge, ""},
        {"growth 1e300", kOneColumn, "1000", "1e300", "", "", TExtentError::TooLarge, ""},
    };
    for (const auto &c : cases) {
        TExtentInput in;
        // With a decimal comma "2,5" is a proper number, so as a row count it fails for not being
        // whole.
        in.Format = {",", "."};
        in.Columns = c.columns;
        // Gives the blob entry a column to belong to, since an entry without one is ignored and
        // its size would never be refused.
        in.Columns.push_back({"pic", 56, 0});
        in.Blobs = {{"pic", "BYTE", c.blob}};
        in.VarChars = {{"a", "VARCHAR", c.fill}};
        in.Rows = c.rows;
        in.Growth = c.growth;
        const TExtentResult r = CalcExtents(in);
        EXPECT_FALSE(r.Valid) << c.name;
        EXPECT_EQ(r.Error, c.error) << c.name;
        EXPECT_EQ(r.Field, c.field) << c.name;
    }

    // A million written the German way is a million, not one row.
    TExtentInput in;
    in.Format = {",", "."};
    in.Columns = kOneColumn;
    in.Rows = "1.000.000";
    in.Growth = "2,5";
    // The page size stays at its default here. A million rows at 20 a page give 50000 pages, or
    // 100000 KB, and growth 2.5 takes 15 percent of that, 15000.
    const TExtentResult r = CalcExtents(in);
    ASSERT_TRUE(r.Valid);
    EXPECT_EQ(r.DataPages, 50000);
    EXPECT_EQ(r.Next, 15000);
}

TEST(ExtentCalcSizes, FillFactorZeroKeepsTheLengthBytes)
{
    TExtentInput in;
    in.Columns = {{"v", 100, 0}, {"lv", 100, 0}, {"other", 8, 0}};
    in.VarChars = {{"v", "VARCHAR", "0"}, {"lv", "LVARCHAR", "0"}, {"other", "VARCHAR", ""}};
    // Only the sizes written back into the columns matter here: at fill factor 0 a VARCHAR keeps 1
    // byte and an LVARCHAR 2.
    CalcExtents(in);
    EXPECT_EQ(in.Columns[0].OptionalSize, 1);
    EXPECT_EQ(in.Columns[1].OptionalSize, 2);
    // An empty value leaves the column at its full size.
    EXPECT_EQ(in.Columns[2].OptionalSize, 8);
}

} // namespace
