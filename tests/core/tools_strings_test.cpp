// Field splitting, searches, edits, conversions and path texts.
#include "core/VNTTools.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// One call of GetSubString: the field number counted from 1, the separator, the text and the field
// expected back.
struct SubCase {
    int index;
    const char *sep;
    const char *text;
    const char *field;
};

// Apostrophe and double quote each have a flag of their own, and a separator counts only while
// both are off. In a,"'",b the double quotes open and close again, but the lone apostrophe leaves
// its flag on, so the second comma is hidden and field 2 runs to the end.
TEST(GetSubString, FieldsQuotesAndEmptyFields)
{
    const SubCase cases[] = {
        {2, ",", "a,'b,c',d", "'b,c'"},    // separator inside quotes, quotes kept
        {3, ",", "a,'b,c',d", "d"},
        {2, ",", "a,\"b,c\",d", "\"b,c\""},
        {2, ",", "a,b,", "b"},
        {3, ",", "a,b,", ""},               // empty last field
        {4, ",", "a,b,", ""},               // beyond the last field
        {0, ";", "x;y", "x"},               // index below 1 is the first field
        {1, ";", ";y", ""},                 // leading separator: empty first field
        {2, ";", ";y", "y"},
        {1, ",", "it's,x", "it's,x"},       // unbalanced quote swallows the rest
        {2, ",", "it's,x", ""},
        {2, ",", "a,\"'\",b", "\"'\",b"},   // an apostrophe inside double quotes flips its own
        {3, ",", "a,\"'\",b", ""},          // flag, which then stays on
        {2, "||", "a||b||c", "b"},          // multi-character separator
        {2, "'", "a'b'c", ""},              // a quote separator never splits
        {1, "", "a,b", ""},                 // empty separator
        {2, " AND ", "a and b", ""},        // case-sensitive
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetSubString(c.index, c.sep, c.text), c.field)
            << "index " << c.index << " sep [" << c.sep << "] text [" << c.text << "]";
    // The same separator gives an empty field in the case-sensitive version above.
    EXPECT_EQ(GetSubStringI(2, " AND ", "a and b"), "b");
}

// Runs through all 100 ordered pairs of the ten names, so each awkward name stands once before and
// once after the joining colon with every other.
TEST(EntryParts, QuotedPartsSplitBackIntoTheSameNames)
{
    const char *names[] = {"tr", "tr:a", "a:b", "::1", "x\"y", "\"", "it's", "a'b:c", "", ":"};
    for (const char *first : names)
        for (const char *second : names) {
            const std::string entry = QuoteEntryPart(first) + ":" + QuoteEntryPart(second);
            // Colons inside the names must be hidden by the quoting, which leaves the joining
            // colon as the last one outside quotes.
            const std::size_t colon = LastOutsideQuotes(entry, ':');
            // Has to stop here: npos + 1 wraps to 0, and the second part would then be compared
            // with the whole entry.
            ASSERT_NE(colon, std::string::npos) << entry;
            EXPECT_EQ(UnquoteEntryPart(entry.substr(0, colon)), first) << entry;
            EXPECT_EQ(UnquoteEntryPart(entry.substr(colon + 1)), second) << entry;
        }
    // A plain part stays as it is; an owner in apostrophes hides its own ':'.
    EXPECT_EQ(QuoteEntryPart("plain"), "plain");
    // The position equals the length of the text before it, here 10.
    EXPECT_EQ(LastOutsideQuotes("'u@::1'.tr:t", ':'), std::string("'u@::1'.tr").size());
    EXPECT_EQ(LastOutsideQuotes("none", ':'), std::string::npos);
}

// The count is the separators outside quotes plus one. Empty text has no fields, and an empty
// separator leaves the text as one field. The three bars hold "||" twice because matches may
// overlap, which makes 3 fields.
TEST(GetSubCount, CountsFieldsOutsideQuotes)
{
    const struct {
        const char *sep, *text;
        int count;
    } cases[] = {
        {",", "a,'b,c',d", 3}, {",", "a,b,", 3}, {"/", "", 0},  {"/", "abc", 1},
        {"", "abc", 1},        {",", ",", 2},    {"||", "a|||b", 3}, // a run of three bars counts twice
        {",", "it's,x", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetSubCount(c.sep, c.text), c.count) << c.sep << " / " << c.text;
}

TEST(String2StringList, StopsAtFirstEmptyFieldAndJoinsBack)
{
    // The old entry must disappear, as the split replaces the list's contents and does not append.
    TStringVector l{"old"};
    EXPECT_TRUE(String2StringList("a,,b", ",", l));
    EXPECT_EQ(l, TStringVector{"a"});
    EXPECT_TRUE(String2StringList("", ",", l));
    EXPECT_TRUE(l.empty());
    EXPECT_TRUE(String2StringList("x;y;z", ";", l));
    EXPECT_EQ(StringList2String(l, ";"), "x;y;z");
    EXPECT_EQ(StringList2String({}, ";"), "");
    // The one-pass split agrees with GetSubString field by field.
    for (const char *t : {"a,'b,c',d", "it's,x", "a,\"'\",b,c", "x,,y", ",a", "a||b|||c"}) {
        for (const char *sep : {",", "||"}) {
            TStringVector got, want;
            String2StringList(t, sep, got);
            // An empty result means either an empty field or the end of the text, so this loop
            // stops at the first empty field just as String2StringList does. For "x,,y" both give
            // only x.
            for (int i = 1; !GetSubString(i, sep, t).empty(); ++i)
                want.push_back(GetSubString(i, sep, t));
            EXPECT_EQ(got, want) << t << " " << sep;
        }
    }
}

// Results are positions from 1, with 0 for not found, so they cannot be used directly as
// std::string offsets.
TEST(Searches, PositionsCountFromOne)
{
    EXPECT_EQ(Pos("b", "abc"), 2);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("abcd", "abc"), 0);
    // The explicit lengths let both texts contain a NUL, which would otherwise end them.
    EXPECT_EQ(Pos("\0b", "a\0b", 2, 3), 2);
    EXPECT_EQ(PosI("ABC", "xxabc"), 3);
    EXPECT_EQ(PosI("\xE4", "\xC4"), 0); // folding only a-z
    // The search begins at position 2 and so passes over the first a, yet the result still counts
    // from the start of the text.
    EXPECT_EQ(PosEx("a", "abca", 2), 4);
    EXPECT_EQ(PosEx("d", std::string("abc\0d", 5), 1), 0); // stops at NUL
    EXPECT_EQ(PosRight("\\", "abc"), 0);
    EXPECT_EQ(PosRight("a", "abca"), 4);
    // Searching leftwards from position 3 leaves out the a at 4.
    EXPECT_EQ(PosExRight("a", "abca", 3), 1);
    EXPECT_EQ(CharCount('a', "banana"), 3);
    const std::string buf = "abc;def";
    EXPECT_EQ(StrScanEx(buf.data(), buf.data() + buf.size(), ";"), buf.data() + 3);
    EXPECT_EQ(StrScanEx(buf.data(), buf.data() + buf.size(), "!"), nullptr);
    // The fourth argument changes the result for a missing separator from nullptr to buf + 2.
    EXPECT_EQ(StrScanEx(buf.data(), buf.data() + buf.size(), "!", 2), buf.data() + 2);
}

TEST(Edits, SmallEdits)
{
    EXPECT_EQ(CheckString('\'', "it's"), "it''s");
    EXPECT_EQ(CutString(std::string("ab\0cd", 5)), "ab");
    // The inner pair stays in the result, so the text does not end at the first closing bracket.
    EXPECT_EQ(ExtractString('(', ')', "f(a(b)c)d"), "a(b)c");
    EXPECT_EQ(ExtractString('(', ')', "f()"), "");
    EXPECT_EQ(ExtractString('(', ')', "f)("), "");
    // The length is given because the text goes on behind the NUL; RemoveChar has to reach the
    // last x there, whereas CutString ends at the NUL.
    EXPECT_EQ(RemoveChar('x', std::string("axb\0x", 5)), std::string("ab\0", 3));
    // Inserted text is not searched again, otherwise replacing a by aa would never end.
    EXPECT_EQ(ReplaceChar('a', "aa", "banana"), "baanaanaa");
    EXPECT_EQ(ReplaceChar('a', "", "banana"), "bnn");
    // Each pair becomes one a, and the resulting aa is not reduced a second time.
    EXPECT_EQ(ReplaceString("aa", "a", "aaaa", true), "aa");
    EXPECT_EQ(ReplaceString("a", "b", "aaa", false), "baa");
    EXPECT_EQ(ReplaceString("", "b", "aaa", true), "aaa");
    EXPECT_EQ(ReplaceTrailingBlanks(std::string("ab \0 ", 5)), "ab");
    EXPECT_EQ(ReplaceTrailingBlanks("   "), "");
    // Nine bytes with a NUL in the middle. TrimEx also cuts at the NUL, while the one-sided
    // versions keep it and what follows.
    const std::string t("  ab\0cd  ", 9);
    EXPECT_EQ(TrimEx(t), "ab");
    EXPECT_EQ(TrimRightEx(t), std::string("  ab\0cd", 7));
    EXPECT_EQ(TrimLeftEx(t), std::string("ab\0cd  ", 7));
    // PadLeft keeps the text at the left and fills behind it; PadRight fills in front. Text longer
    // than the width is not cut.
    EXPECT_EQ(PadLeft("ab", 4, '*'), "ab**");
    EXPECT_EQ(PadRight("ab", 4, '0'), "00ab");
    EXPECT_EQ(PadRight("abcde", 4, '0'), "abcde");
}

TEST(Edits, Unquote)
{
    // Quotes go only when both ends carry the same one and they are two separate characters. The
    // acute accent is accepted as the single byte B4 and as the UTF-8 pair C2 B4.
    const struct {
        const char *in, *out;
    } cases[] = {{"'x", "'x"},   {"`tab`", "tab"}, {"\"q\"", "q"}, {"'a\"", "'a\""},
                 {"''", ""},     {"'", "'"},       {"\xB4x\xB4", "x"}, {"\xC2\xB4x\xC2\xB4", "x"},
                 {"plain", "plain"}};
    for (const auto &c : cases)
        EXPECT_EQ(Unquote(c.in), c.out) << c.in;
}

TEST(Edits, FetchStrWalksNulSeparatedList)
{
    const char buf[] = "one\0 two\0\0";
    // FetchStr moves this pointer on to the next entry, so buf itself stays untouched. The blank
    // before two is skipped.
    const char *cur = buf;
    EXPECT_STREQ(FetchStr(cur), "one");
    EXPECT_STREQ(FetchStr(cur), "two");
    const char *none = nullptr;
    EXPECT_EQ(FetchStr(none), nullptr);
}

TEST(Hex, BothDirections)
{
    const unsigned char b[] = {10, 255};
    EXPECT_EQ(BinToHex(b, 2), "0AFF");
    EXPECT_EQ(HexToBinStr("0aFF"), std::string("\x0A\xFF", 2));
    // An odd number of digits or a character that is no hex digit gives an empty string, not an
    // exception.
    EXPECT_EQ(HexToBinStr("4"), "");
    EXPECT_EQ(HexToBinStr("4G"), "");
}

TEST(Numbers, FloatConversionIgnoresLocale)
{
    // The default locale belongs to the whole process, so it is set back to C at the end of the
    // test. German has the decimal comma, yet "1.5" must still be read as one and a half.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(StrToFloatEx("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatEx("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatEx("-2e3"), -2000);
    EXPECT_DOUBLE_EQ(StrToFloatEx("+7"), 7);
    try {
        StrToFloatEx("1 5");
        FAIL() << "no error";
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "'1 5' ist kein gültiger Gleitkommawert");
    }
    EXPECT_THROW(StrToFloatEx("1.2.3"), EConvertError);
    EXPECT_THROW(StrToFloatEx(""), EConvertError);
    EXPECT_DOUBLE_EQ(StrToFloatDefEx("1.2.3", 7), 7);
    // The default covers "1.2.3" but not "x", so callers still have to expect EConvertError.
    EXPECT_THROW(StrToFloatDefEx("x", 7), EConvertError);
    QLocale::setDefault(QLocale::c());
}

TEST(Numbers, DifferencesRoundUp)
{
    // A TDateTime counts days, and a day has 86400000 milliseconds. One millisecond over a minute
    // already counts as 2 minutes, exactly 60000 as 1, and the order of the two times does not
    // matter.
    const TDateTime a = 45000.5;
    EXPECT_EQ(MinutesDif(a, a + 60001 / 86400000.0), 2);
    EXPECT_EQ(MinutesDif(a + 60000 / 86400000.0, a), 1);
    EXPECT_EQ(MinutesDif(a, a), 0);
    EXPECT_EQ(SecondsDif(a, a + 1500 / 86400000.0), 2);
    // A file time counts steps of 100 nanoseconds, so a day has 24 * 3600 * 10000000 =
    // 864000000000 of them.
    EXPECT_EQ(DateTime2FileTime(0), 109205LL * 864000000000LL);
    EXPECT_NEAR(FileTime2DateTime(DateTime2FileTime(a)), a, 1e-9);
}

TEST(Numbers, FileSizeUnits)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The unit changes at 824 of the smaller one and not at 1024: 824 / 1024 is 0.805, shown as
    // 0,8. The same holds one step up, where 843776 is 824 * 1024.
    EXPECT_EQ(FormatFileSize(823), "823 B");
    EXPECT_EQ(FormatFileSize(824), "0,8 kB");
    EXPECT_EQ(FormatFileSize(1024), "1 kB");
    EXPECT_EQ(FormatFileSize(843776), "0,8 MB");
    EXPECT_EQ(FormatFileSize(2.5 * 1073741824.0), "2,5 GB");
    QLocale::setDefault(QLocale::c());
}

TEST(Dates, DateStringReadsBack)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The time of day is lost in the text, hence the comparison with the floor of d.
    const TDateTime d = DateTimeFromQt(QDateTime(QDate(2008, 1, 31), QTime(13, 5)));
    EXPECT_EQ(DateString(d), "31_01_2008");
    EXPECT_DOUBLE_EQ(StringDate("31_01_2008"), std::floor(d));
    EXPECT_EQ(StringDate("nodate"), 0);
    // A day the month does not have gives 0 and does not roll over into March.
    EXPECT_EQ(StringDate("31_02_2008"), 0);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateString(d), "1_31_2008");
    // Writing and reading depend on the default locale, so a text reads back only under the one it
    // was written with.
    EXPECT_DOUBLE_EQ(StringDate(DateString(d)), std::floor(d));
    QLocale::setDefault(QLocale::c());
}

TEST(Paths, SeparatorFollowsThePath)
{
    const struct {
        // The path functions share this signature, so one table can drive them all.
        std::string (*fn)(const std::string &);
        const char *in, *out;
    } cases[] = {
        {PathAddSeparator, "", ""},
        {PathAddSeparator, "/home", "/home/"},
        {PathAddSeparator, "C:\\x", "C:\\x\\"},
        {PathAddSeparator, "/home/", "/home/"},
        {PathRemoveSeparator, "/a/", "/a"},
        {PathExtractFilename, "abc", "abc"},
        {PathExtractFilename, "a/b\\c", "c"},
        {PathUpperFolder, "C:\\a\\b\\", "C:\\a\\"},
        {PathUpperFolder, "/x/y", "/x/"},
        {PathUpperFolder, "abc", ""},
        {ExtRemoveSeparator, ".log", "log"},
        {ExtractFileNameEx, "/srv/ftp/file.txt", "file.txt"},
        {ExtractFileNameEx, "C:\\dir\\f.txt", "f.txt"},
        {GetFileName, "C:\\dir\\name.tar.gz", "name.tar"},
        {GetFileName, ".profile", ".profile"},
        {GetFileName, "/opt/vantrel/vantrel", "vantrel"},
    };
    // The style is taken from the path and not from the platform: C:\x gets a backslash, /home a
    // slash, and an empty path gets nothing. PathUpperFolder drops the last name even with a
    // separator behind it and keeps the one in front. GetFileName removes only the last extension
    // and leaves a name that starts with its only dot.
    for (const auto &c : cases)
        EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

} // namespace
