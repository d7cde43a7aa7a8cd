// The extent estimate: the worked example, the lower bound of 8 kilobytes, rows
// longer than a page, the 255 rows a page holds at most, the bitmap pages of
// larger pages, fill factors and blob sizes, indexes kept with the table, texts
// that are no number, counts beyond 32 bits and sizes that leave nothing to divide.
#include "tools/VNTExtentCalc.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

struct TExtentCase {
    const char *name;
    int pageSize;
    std::vector<TExtentColumn> columns;
    std::vector<TExtentEstimate> blobs;
    std::vector<TExtentEstimate> varchars;
    std::string rows;
    std::string growth;
    bool withIndex;
    std::vector<std::vector<int>> indexes;
    bool valid;
    std::int64_t rowsPerPage, dataPages, bitmapPages, first, next; // -1: not checked
};

class ExtentCalc : public ::testing::TestWithParam<TExtentCase> {};

TEST_P(ExtentCalc, Computes)
{
    const TExtentCase &c = GetParam();
    TExtentInput in;
    in.PageSize = c.pageSize;
    in.Columns = c.columns;
    in.Blobs = c.blobs;
    in.VarChars = c.varchars;
    in.Rows = c.rows;
    in.Growth = c.growth;
    in.WithIndex = c.withIndex;
    in.Indexes = c.indexes;
    const TExtentResult r = CalcExtents(in);
    ASSERT_EQ(r.Valid, c.valid);
    if (!c.valid)
        return;
    for (auto [want, got] : {std::pair{c.rowsPerPage, r.RowsPerPage}, std::pair{c.dataPages, r.DataPages},
                             std::pair{c.bitmapPages, r.BitmapPages}, std::pair{c.first, r.First},
                             std::pair{c.next, r.Next}})
        if (want >= 0) {
            EXPECT_EQ(got, want);
        }
}

const std::vector<TExtentColumn> kOneColumn{{"a", 100, 0}};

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
        TExtentCase{"TextsThatAreNoNumber", 2048, kOneColumn, {}, {}, "many", "fast", false, {}, true, 20, 1, 1, 8,
                    8},
        // 10 million rows of 3000 bytes: 3*10^10 bytes, beyond 32 bits.
        TExtentCase{"CountsBeyond32Bits", 2048, {{"a", 3000, 0}}, {}, {}, "10000000", "10", false, {}, true, 0,
                    14851486, 3684, 29710340, -1},
        TExtentCase{"PageWithoutRoom", 20, kOneColumn, {}, {}, "1000", "10", false, {}, false, 0, 0, 0, 0, 0},
        TExtentCase{"NoColumns", 2048, {}, {}, {}, "1000", "10", false, {}, false, 0, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TExtentCase> &i) { return std::string(i.param.name); });

TEST(ExtentCalcSizes, FillFactorZeroKeepsTheLengthBytes)
{
    TExtentInput in;
    in.Columns = {{"v", 100, 0}, {"lv", 100, 0}, {"other", 8, 0}};
    in.VarChars = {{"v", "VARCHAR", "0"}, {"lv", "LVARCHAR", "0"}, {"other", "VARCHAR", ""}};
    CalcExtents(in);
    EXPECT_EQ(in.Columns[0].OptionalSize, 1);
    EXPECT_EQ(in.Columns[1].OptionalSize, 2);
    // An empty value leaves the column at its full size.
    EXPECT_EQ(in.Columns[2].OptionalSize, 8);
}

} // namespace
