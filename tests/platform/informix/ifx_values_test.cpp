// Conversions of the stand-in against the examples the engine relies on.
#include "vntifx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine's DECIMAL rendering (dececvt with the column's precision, then
// "," as separator, cut after scale digits).
std::string RenderDecimal(const char *value, int precision, int scale)
{
    dec_t d;
    EXPECT_EQ(0, deccvasc(value, static_cast<int>(std::strlen(value)), &d));
    int decpt = 0, sign = 0;
    // dececvt gives bare digits, filled up with zeros to the precision, and reports the sign and
    // the place of the decimal point apart from them: 1234.5 with precision 10 becomes 1234500000
    // with decpt 4. The lines below put both back in.
    std::string digits = dececvt(&d, precision, &decpt, &sign);
    std::string text;
    // With decpt at or below zero the value is under one and needs -decpt zeros after the comma:
    // 0.05 has decpt -1, so the text starts as 0,05000 and is cut to 0,05 for scale 2.
    if (decpt <= 0) text = "0," + std::string(-decpt, '0') + digits;
    else if (decpt >= static_cast<int>(digits.size())) text = digits + std::string(decpt - digits.size(), '0');
    else text = digits.substr(0, decpt) + "," + digits.substr(decpt);
    if (text.empty()) text = "0";
    if (text[0] == ',') text = "0" + text;
    if (sign) text = "-" + text;
    size_t comma = text.find(',');
    // The cut drops digits without rounding. A scale above the precision switches it off: the
    // example with precision 16 and scale 255 keeps all 16 digits, nine before the comma and seven
    // after it.
    if (scale <= precision && comma != std::string::npos) text = text.substr(0, comma + 1 + scale);
    // Scale 0 cuts right behind the comma, so 42 with precision 5 goes from 42,000 to "42," and
    // loses the comma here.
    if (!text.empty() && text.back() == ',') text.pop_back();
    return text;
}

} // namespace

TEST(IfxValues, DecimalRenderingOfTheEnginesExamples)
{
    struct Case { const char *value; int precision, scale; const char *expected; };
    const Case cases[] = {
        {"1234.5", 10, 2, "1234,50"}, {"0.05", 10, 2, "0,05"},   {"-7", 10, 2, "-7,00"},
        {"42", 5, 0, "42"},           {"0.005", 8, 3, "0,005"},  {"12", 10, 2, "12,00"},
        {"123456789.123456", 16, 255, "123456789,1234560"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.expected, RenderDecimal(c.value, c.precision, c.scale)) << c.value;
}

TEST(IfxValues, DecimalKeepsThirtyTwoDigitsExactly)
{
    dec_t d;
    // The length counts characters, not digits: 20 before the point, the point itself and 12 after
    // it make 33. The point then comes back as decpt 20.
    ASSERT_EQ(0, deccvasc("12345678901234567890.123456789012", 33, &d));
    int decpt = 0, sign = 0;
    EXPECT_STREQ("12345678901234567890123456789012", dececvt(&d, 32, &decpt, &sign));
    EXPECT_EQ(20, decpt);
    EXPECT_EQ(0, sign);
    EXPECT_NE(0, deccvasc("12a", 3, &d));
}

// The base-100 record the engine reads and the text it renders back, for
// the plain stored form and the forms the general parser takes (exponent,
// German comma, blanks, rounding past 32 digits).
TEST(IfxValues, DecimalTextsBecomeTheirBase100Digits)
{
    // The value is 0.pairs times 100 to the power of exp, and pos is 1 for positive, 0 for
    // negative. So -12.5 is 0.1250 times 100 with the pairs 12 and 50, and 0.000123 is 0.0123
    // times 1/100, hence exp -1. Zero has no pairs, exp 0 and pos 1, even when written as -0.
    struct Case {
        const char *text;
        int exp, pos;
        std::vector<int> pairs;
        const char *rendered;
    };
    // Pairs are aligned to the decimal point, so an odd count of leading digits leaves one digit
    // alone in the first pair. That is why the 33-digit number keeps only 31 digits in its 16
    // pairs and ends in 0100 instead of 0129.
    const Case cases[] = {
        {"0.0500", 0, 1, {5}, "0.05"},
        {"100", 2, 1, {1}, "100"},
        {"-0", 0, 1, {}, "0"},
        {"000", 0, 1, {}, "0"},
        {"-12.5", 1, 0, {12, 50}, "-12.5"},
        {"007.10", 1, 1, {7, 10}, "7.1"},
        {".5", 0, 1, {50}, "0.5"},
        {"5.", 1, 1, {5}, "5"},
        {"+0.000123", -1, 1, {1, 23}, "0.000123"},
        {"12345678901234567890123456789012", 16, 1,
         {12, 34, 56, 78, 90, 12, 34, 56, 78, 90, 12, 34, 56, 78, 90, 12}, "12345678901234567890123456789012"},
        // 33 digits with an odd exponent: rounded to 32 in 16 pairs
        {"123456789012345678901234567890129", 17, 1,
         {1, 23, 45, 67, 89, 1, 23, 45, 67, 89, 1, 23, 45, 67, 89, 1}, "123456789012345678901234567890100"},
        {"1e3", 2, 1, {10}, "1000"},
        {"1,5", 1, 1, {1, 50}, "1.5"},
        {" 7 ", 1, 1, {7}, "7"},
    };
    for (const auto &c : cases) {
        dec_t d;
        ASSERT_EQ(0, deccvasc(c.text, static_cast<int>(std::strlen(c.text)), &d)) << c.text;
        EXPECT_EQ(c.exp, d.dec_exp) << c.text;
        EXPECT_EQ(c.pos, d.dec_pos) << c.text;
        std::vector<int> pairs;
        for (int i = 0; i < d.dec_ndgts; ++i) pairs.push_back(d.dec_dgts[i]);
        EXPECT_EQ(c.pairs, pairs) << c.text;
        char buf[64];
        // Places of -1 ask for the digits as they are, without rounding to a fixed count. The call
        // is given one byte less than the buffer holds, so the terminator set next overwrites
        // nothing of the text.
        ASSERT_EQ(0, dectoasc(&d, buf, sizeof buf - 1, -1)) << c.text;
        buf[sizeof buf - 1] = '\0';
        std::string rendered(buf);
        // Trailing blanks are padding and not part of the number. For a buffer of blanks alone,
        // npos + 1 wraps to 0 and the whole text goes.
        rendered.erase(rendered.find_last_not_of(' ') + 1);
        EXPECT_EQ(c.rendered, rendered) << c.text;
    }
    // A digit on one side of the point is enough (.5 and 5. pass above), but a point or sign
    // without any digit, a second point or sign, a stray letter and an exponent without a number
    // are refused.
    for (const char *bad : {"", "-", ".", "1.2.3", "12a", "--1", "1e"}) {
        dec_t d;
        EXPECT_NE(0, deccvasc(bad, static_cast<int>(std::strlen(bad)), &d)) << bad;
    }
}

// dectoasc with a number of places rounds half away from zero, also where
// nothing but the carry is left of the digits kept.
TEST(IfxValues, DecimalTextWithPlacesRoundsHalfAwayFromZero)
{
    struct Case { const char *text; int places; const char *rendered; };
    // In 0.995 the dropped 5 carries through both nines to 1.00, and in 99.5 the carry adds a
    // digit. The places asked for stay filled: 0.004 gives 0.00, not 0.
    const Case cases[] = {
        {"0.7", 0, "1"},      {"-0.5", 0, "-1"},   {"0.05", 1, "0.1"},   {"-0.005", 2, "-0.01"},
        {"0.995", 2, "1.00"}, {"0.4", 0, "0"},     {"0.004", 2, "0.00"}, {"12.345", 2, "12.35"},
        {"99.5", 0, "100"},
    };
    for (const Case &c : cases) {
        dec_t d;
        ASSERT_EQ(0, deccvasc(c.text, static_cast<int>(std::strlen(c.text)), &d)) << c.text;
        char buf[64];
        ASSERT_EQ(0, dectoasc(&d, buf, sizeof buf - 1, c.places)) << c.text;
        buf[sizeof buf - 1] = '\0';
        std::string rendered(buf);
        rendered.erase(rendered.find_last_not_of(' ') + 1);
        EXPECT_EQ(c.rendered, rendered) << c.text << " to " << c.places;
    }
}

TEST(IfxValues, DateIsADayNumberFromNineteenHundred)
{
    // rstrdate reads day, month and year in the order DBDATE names, so this has to be set before
    // the first conversion.
    ASSERT_EQ(0, ifx_putenv("DBDATE=DMY4."));
    struct Case { const char *text; int32_t day; };
    // Day 1 is the first of January 1900, which makes the day before it 0. The 100 years up to
    // 2000 have 36500 days plus 24 leap days, as 1900 is not a leap year; one more gives 36525.
    const Case cases[] = {{"01.01.1900", 1}, {"02.01.1900", 2}, {"31.12.1899", 0}, {"01.01.2000", 36525}};
    for (const auto &c : cases) {
        // One expected day is 0, so the start value must be one that no case expects, or a call
        // that wrote nothing could pass.
        int32_t day = -99;
        EXPECT_EQ(0, rstrdate(c.text, &day)) << c.text;
        EXPECT_EQ(c.day, day) << c.text;
    }
    int32_t day;
    EXPECT_EQ(-1205, rstrdate("01.13.2000", &day));
    EXPECT_EQ(-1206, rstrdate("30.02.2000", &day));
    EXPECT_NE(0, rstrdate("gestern", &day));
}

TEST(IfxValues, DatetimeYearToSecondRoundTripsWithTheEnginesFormat)
{
    dtime_t d;
    // The qualifier must stand before dtcvasc runs, as it tells which fields the text holds. It
    // packs the digit count above two four-bit field codes: 14 * 256 + 0 * 16 + 10 = 3594.
    d.dt_qual = TU_ENCODE(14, TU_YEAR, TU_SECOND);
    EXPECT_EQ(3594, d.dt_qual); // the encoded length of the engine's example
    ASSERT_EQ(0, dtcvasc("2026-12-13 10:20:30", &d));
    char buf[128];
    ASSERT_EQ(0, dttofmtasc(&d, buf, sizeof buf, "%Y-%m-%d %H:%M:%S"));
    EXPECT_STREQ("2026-12-13 10:20:30", buf);
    ASSERT_EQ(0, dttofmtasc(&d, buf, sizeof buf, "%d.%m.%Y"));
    EXPECT_STREQ("13.12.2026", buf);
    d.dt_qual = TU_ENCODE(8, TU_HOUR, TU_F3);
    ASSERT_EQ(0, dtcvasc("10:20:30.125", &d));
    // The colon before the fraction comes from the format, while %F3 adds just the three digits;
    // the input had a point there.
    ASSERT_EQ(0, dttofmtasc(&d, buf, sizeof buf, "%H:%M:%S:%F3"));
    EXPECT_STREQ("10:20:30:125", buf);
    // Back to the full date for the failing texts: month 13 is a field out of range, the trailing
    // x is a surplus character.
    d.dt_qual = TU_ENCODE(14, TU_YEAR, TU_SECOND);
    EXPECT_EQ(-1263, dtcvasc("2026-13-01 00:00:00", &d));
    EXPECT_EQ(-1264, dtcvasc("2026-12-01 00:00:00 x", &d));
}

TEST(IfxValues, IntervalDayToSecondKeepsItsQualifier)
{
    intrvl_t in;
    // The length 9 is three day digits plus two each for hour, minute and second.
    in.in_qual = TU_ENCODE(9, TU_DAY, TU_SECOND); // DAY(3) TO SECOND
    // the qualifier bits read back as DAY TO SECOND
    EXPECT_EQ(TU_DAY, (in.in_qual & 0xFF) >> 4);
    EXPECT_EQ(TU_SECOND, in.in_qual & 0xF);
    ASSERT_EQ(0, incvasc("123 10:20:30", &in));
    char buf[64];
    ASSERT_EQ(0, intoasc(&in, buf));
    EXPECT_STREQ("123 10:20:30", buf);
    ASSERT_EQ(0, incvasc("-5 01:02:03", &in));
    ASSERT_EQ(0, intoasc(&in, buf));
    // The day is right-aligned to its three places and the minus sign counts as one of them.
    EXPECT_STREQ(" -5 01:02:03", buf);
    EXPECT_EQ(-1263, incvasc("1 25:00:00", &in));
}

TEST(IfxValues, IntervalsOutsideTheirQualifierGiveACodeAndWriteNoMore)
{
    // the value an out-of-range INTERVAL holds as a decimal, and the qualifier it claims
    struct Case { const char *total; int qual; };
    // The third total shows the unit, millionths of a second: 10000 days * 86400 * 1000000. The
    // second is the lowest 64-bit integer, whose positive counterpart does not fit into 64 bits.
    const Case cases[] = {
        {"99999999999999999999999", TU_ENCODE(9, TU_DAY, TU_SECOND)}, // beyond 64 bits
        {"-9223372036854775808", TU_ENCODE(9, TU_DAY, TU_SECOND)},
        {"864000000000000", TU_ENCODE(9, TU_DAY, TU_SECOND)},          // 10000 days in a DAY(3)
        {"12", 0xFF00 | (TU_DAY << 4) | TU_SECOND},                    // qualifier length 255
        {"12", TU_ENCODE(0, TU_DAY, TU_SECOND)},
    };
    for (const auto &c : cases) {
        intrvl_t in{};
        in.in_qual = static_cast<int16_t>(c.qual);
        // The decimal is written straight into the interval, past incvasc and its range checks, so
        // that intoasc itself has to notice the bad value.
        ASSERT_EQ(0, deccvasc(c.total, static_cast<int>(std::strlen(c.total)), &in.in_dec)) << c.total;
        char buf[160];
        // The fill shows whether a failed call touched the buffer: its first byte must still be x
        // afterwards.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_LT(intoasc(&in, buf), 0) << c.total << " " << c.qual;
        EXPECT_EQ('x', buf[0]) << c.total;
    }
    // the widest valid qualifier: DAY(9) TO FRACTION(5) fits the engine's buffer
    intrvl_t in{};
    // Nine day digits, six for hour, minute and second, and five of fraction.
    in.in_qual = TU_ENCODE(9 + 6 + 5, TU_DAY, TU_F5);
    ASSERT_EQ(0, incvasc("-999999999 23:59:59.99999", &in));
    char buf[160];
    ASSERT_EQ(0, intoasc(&in, buf));
    EXPECT_STREQ("-999999999 23:59:59.99999", buf);
}

TEST(IfxValues, Int8TextIsBlankPaddedToTheGivenLength)
{
    ifx_int8_t v;
    ASSERT_EQ(0, ifx_int8cvasc("-9223372036854775807", 20, &v));
    char buf[21];
    ASSERT_EQ(0, ifx_int8toasc(&v, buf, 21));
    // All 21 bytes are text and no terminator follows, so the string is built with an explicit
    // length.
    EXPECT_EQ("-9223372036854775807 ", std::string(buf, 21));
    ASSERT_EQ(0, ifx_int8cvasc("42", 2, &v));
    ASSERT_EQ(0, ifx_int8toasc(&v, buf, 21));
    EXPECT_EQ("42" + std::string(19, ' '), std::string(buf, 21));
    EXPECT_NE(0, ifx_int8cvasc("4x", 2, &v));
}

TEST(IfxValues, TypeNamesAndWidths)
{
    struct Case { int type; const char *name; };
    // The type may carry the SQLNONULL flag, which must not change the name found.
    const Case cases[] = {{SQLCHAR, "char"},       {SQLDECIMAL | SQLNONULL, "decimal"}, {SQLDTIME, "datetime"},
                          {SQLVCHAR, "varchar"},   {SQLINT8, "int8"},                   {SQLSERIAL8, "serial8"},
                          {SQLINTERVAL, "interval"}, {SQLMONEY, "money"}};
    for (const auto &c : cases) EXPECT_STREQ(c.name, rtypname(c.type));
    // 14 digits plus five separators.
    EXPECT_EQ(19, rtypwidth(SQLDTIME, 3594)); // "YYYY-MM-DD hh:mm:ss"
}

TEST(IfxValues, EnvironmentTableKeepsEmptyApartFromUnset)
{
    ASSERT_EQ(0, ifx_putenv("VNT_TEST_EMPTY="));
    ASSERT_NE(nullptr, ifx_getenv("VNT_TEST_EMPTY"));
    EXPECT_STREQ("", ifx_getenv("VNT_TEST_EMPTY"));
    EXPECT_EQ(nullptr, ifx_getenv("VNT_TEST_NEVER_SET"));
    ASSERT_EQ(0, ifx_putenv("VNT_TEST_VALUE=abc"));
    EXPECT_STREQ("abc", ifx_getenv("VNT_TEST_VALUE"));
    EXPECT_EQ(nullptr, std::getenv("VNT_TEST_VALUE")); // never the process environment
    EXPECT_NE(0, ifx_putenv("no-equals-sign"));
}

TEST(IfxValues, MessageTextsCarryTheirArgumentPlace)
{
    char buf[32767];
    int len = 0;
    ASSERT_EQ(0, rgetlmsg(-206, buf, sizeof buf - 1, &len));
    std::string text(buf, len);
    EXPECT_NE(std::string::npos, text.find("%s"));
    ASSERT_EQ(0, rgetlmsg(-111, buf, sizeof buf - 1, &len));
    EXPECT_GT(len, 0);
    // An unknown code must fail, or the loop below would prove nothing about the codes it lists.
    EXPECT_NE(0, rgetlmsg(-424242, buf, sizeof buf - 1, &len));
    // every code the library answers with has its text
    for (int code : {-201, -206, -208, -213, -217, -236, -239, -244, -246, -255, -256, -259, -268, -271, -272, -284,
                     -310, -314, -316, -319, -328, -329, -330, -349, -377, -391, -400, -404, -425, -439, -451, -530,
                     -535, -623, -673, -674, -691, -759, -908, -951, -999, -1204, -1205, -1206, -1207, -1213, -1216,
                     -1218, -1260, -1262, -1263, -1264, -1268, -1284, -1800, -1802, -1803, -1811, -8315, -9613, -9810,
                     -25596, -17, -100, -105, -107, -111})
        EXPECT_EQ(0, rgetlmsg(code, buf, sizeof buf - 1, &len)) << code;
}
