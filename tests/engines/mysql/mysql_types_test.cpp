// Type classes, type names and texts, date-time records, buffer sizes and the
// engine's texts.
#include "engines/mysql/connection/VNTMySqlResult.h"
#include "engines/mysql/VNTMySqlTexts.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"

#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::mysqltypes;

// Neighbouring codes are paired on purpose: 252 is a blob and 253 is not, 13 is an integer and 16
// is not, so a range check that is off by one shows up here.
TEST(MySqlTypes, Classes)
{
    EXPECT_TRUE(IsBlobType(252));
    EXPECT_FALSE(IsBlobType(253));
    EXPECT_TRUE(IsExtBlobType(255));
    EXPECT_TRUE(IsSimpleType(12)); // a DATETIME identifies a row like any shown value
    EXPECT_TRUE(IsSimpleType(253));
    EXPECT_FALSE(IsSimpleType(250));
    // 263 is 256 + 7, so what gets classified is 7.
    EXPECT_TRUE(IsDateTimeType(263)); // only the low byte counts
    EXPECT_TRUE(IsDateType(14));
    EXPECT_TRUE(IsTimeType(11));
    EXPECT_TRUE(IsFloatType(246));
    EXPECT_TRUE(IsIntType(13));
    EXPECT_FALSE(IsIntType(16));
    EXPECT_TRUE(NeedQuotedString(247));
    EXPECT_FALSE(NeedQuotedString(16));
    EXPECT_FALSE(NeedQuotedString(3));
    // TEXT and BLOB values are written as quoted, escaped literals.
    EXPECT_TRUE(NeedQuotedString(252));
}

TEST(MySqlTypes, TypeNames)
{
    struct Case {
        const char *name;
        // Upper and lower case both match, and a length in brackets does not hinder the lookup.
        // Several names share code 6, so a code cannot be turned back into one name.
        int code;
    } cases[] = {{"INT", 3}, {"text", 6}, {"national char", 254}, {"DATE", 14}, {"numeric", 246},
                 {"double precision", 5}, {"varbinary", 6}, {"varchar(10)", 6}, {"geometry", 255}};
    for (const auto &c : cases)
        EXPECT_EQ(StringToFieldtype(c.name), c.code) << c.name;
}

TEST(MySqlTypes, SplitTypeTexts)
{
    // The same record is passed to every call, so the parser has to clear what the previous text
    // left: the unsigned flag set by the int text must be gone again for "double".
    TSplitType t;
    ASSERT_TRUE(SplittType("decimal(10,2) unsigned", t));
    EXPECT_EQ(t.name, "decimal");
    EXPECT_EQ(t.length, "10");
    EXPECT_EQ(t.scale, "2");
    EXPECT_TRUE(t.isUnsigned);
    SplittType("int(11) unsigned zerofill", t);
    EXPECT_EQ(t.length, "11");
    EXPECT_TRUE(t.isUnsigned && t.zerofill);
    SplittType("enum('a','b')", t);
    EXPECT_EQ(t.name, "enum");
    // The list is kept raw, with its quotes and commas, not split into members.
    EXPECT_EQ(t.values, "'a','b'");
    // A member's ")" and blanks are its own; the attributes after the list still count.
    SplittType("set('a) b','c''d)','e\\\\') binary", t);
    EXPECT_EQ(t.name, "set");
    // The four backslashes of the C++ literal are two in the text, an escaped backslash, so the
    // quote after them closes the member. The doubled quote in the second member does not.
    EXPECT_EQ(t.values, "'a) b','c''d)','e\\\\'");
    EXPECT_TRUE(t.binary);
    // Without the closing bracket the name is still found, but the length stays empty instead of
    // becoming 64.
    SplittType("varchar(64", t);
    EXPECT_EQ(t.name, "varchar");
    EXPECT_EQ(t.length, "");
    SplittType("double", t);
    EXPECT_EQ(t.name, "double");
    EXPECT_FALSE(t.isUnsigned);
    SplittType("varchar(64) binary", t);
    EXPECT_TRUE(t.binary);
    SplittType("bigint(20) auto_increment", t);
    EXPECT_TRUE(t.autoIncrement);
}

TEST(MySqlTypes, DateTimeRecords)
{
    TMySqlDateTime r;
    r.year = 2007; r.month = 3; r.day = 4; r.hour = 5; r.minute = 6; r.second = 7;
    r.timeType = 1;
    EXPECT_EQ(MySqlTime2Str(r, 500060000), "2007-03-04 05:06:07");
    EXPECT_EQ(MySqlTime2Str(r, 401000000), "2007-03-04"); // 1 is a date before 5.0.6
    r.timeType = 2;
    EXPECT_EQ(MySqlTime2Str(r, 401000000), "2007-03-04 05:06:07");
    r.timeType = 1;
    r.fraction = 120000;
    // The fraction counts microseconds and the last argument is the number of digits shown: 120000
    // gives .120000 with 6 and .12 with 2.
    EXPECT_EQ(MySqlTime2Str(r, 500060000, 6), "2007-03-04 05:06:07.120000");
    EXPECT_EQ(MySqlTime2Str(r, 500060000, 2), "2007-03-04 05:06:07.12");

    TMySqlDateTime t;
    t.hour = 10; t.sign = 1; t.timeType = 2;
    EXPECT_EQ(MySqlTime2Str(t, 500060000), "-10:00:00");
    // The sign is still set from above, yet a zero time prints without a minus.
    t.hour = 0;
    EXPECT_EQ(MySqlTime2Str(t, 500060000), "00:00:00");

    TMySqlDateTime p = Str2MySqlTime("2007-03-04 05:06:07.250", 12, 500060000);
    EXPECT_EQ(p.year, 2007u);
    EXPECT_EQ(p.second, 7u);
    // The digits are scaled to microseconds, so .250 becomes 250000, not 250.
    EXPECT_EQ(p.fraction, 250000u);
    EXPECT_EQ(p.timeType, 1);
    p = Str2MySqlTime("-12:30:00", 11, 500060000);
    EXPECT_EQ(p.hour, 12u);
    // The minus goes into the sign field and the hour stays positive.
    EXPECT_EQ(p.sign, 1);
    EXPECT_EQ(p.timeType, 2);
    p = Str2MySqlTime("2007-03-04", 14, 401000000);
    EXPECT_EQ(p.timeType, 1);
    EXPECT_THROW(Str2MySqlTime("yesterday", 12, 500060000), std::invalid_argument);
    // Text is parsed only for date and time types; code 3 returns an untyped record where
    // "yesterday" above throws.
    EXPECT_EQ(Str2MySqlTime("whatever", 3, 500060000).timeType, 0);
}

TEST(MySqlTypes, BufferSizes)
{
    EXPECT_EQ(CalcBufferSize(250, ""), 65535);
    EXPECT_EQ(CalcBufferSize(252, ""), 65536);
    // Three characters reserve 6, two for each, while 253 below reserves just the text's length.
    EXPECT_EQ(CalcBufferSize(247, "abc"), 6);
    EXPECT_EQ(CalcBufferSize(12, ""), 36);
    EXPECT_EQ(CalcBufferSize(253, "abcd"), 4);
    EXPECT_EQ(CalcBufferSize(246, "1.5"), 0);
    EXPECT_EQ(CalcBufferSize(3, "1", false), 0);
}

TEST(MySqlTexts, TableAndCodes)
{
    auto texts = MySqlTexts();
    ASSERT_EQ(texts.size(), 194u);
    EXPECT_EQ(texts.front().id, 50000);
    // 50193 - 50000 + 1 is 194, the count above, so adding a text means changing both numbers.
    EXPECT_EQ(texts.back().id, 50193);
    EXPECT_EQ(texts[13].text, "Schlüssel");
    EXPECT_EQ(texts[162].text, "<NULL>");
    EXPECT_EQ(MySqlErrorText(-20), "You are not connected to server !");
    EXPECT_EQ(MySqlErrorText(-29), "Function needs at least server version 5.0.0");
    // An unknown code yields an empty text, not an error.
    EXPECT_EQ(MySqlErrorText(7), "");
}
