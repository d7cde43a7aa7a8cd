// Informix type codes: names, DATETIME / INTERVAL qualifiers with their list
// numbers and display formats, the catalogue's letter codes.
#include "engines/informix/connection/VNTIfxTypes.h"

#include <gtest/gtest.h>

using namespace vnt;

// Seeds the output string before each call, so the test can tell a code that writes an empty name
// from one that leaves the string alone.
TEST(IfxTypes, NamesByCode)
{
    const struct {
        int code;
        const char *name;
    } cases[] = {{0, "CHAR"},      {5, "DECIMAL"}, {8, "MONEY"},   {10, "DATETIME"}, {14, "INTERVAL"},
                 {17, "INT8"},     {18, "SERIAL8"}, {43, "LVARCHAR"}, {161, "LVARCHAR"}, {45, "BOOL"},
                 {165, "BOOLEAN"}, {170, "BLOB"},   {171, "CLOB"},  {23, ""},         {48, ""},
                 {52, "BIGINT"},   {53, "BIGSERIAL"}};
    for (const auto &c : cases) {
        // Codes 23 and 48 must replace this seed with an empty string. A lookup that skipped them
        // would leave "unchanged" and fail.
        std::string name = "unchanged";
        DBConstToColType(c.code, name);
        EXPECT_EQ(c.name, name) << c.code;
    }
    // Code 124 behaves differently from 23 and 48: the caller's string stays as it was, so callers
    // have to initialise it.
    std::string kept = "kept";
    DBConstToColType(124, kept);
    EXPECT_EQ("kept", kept);
    // The second argument settles the result for type 41: with 10 it becomes 170, which the table
    // above names BLOB.
    EXPECT_EQ(170, ProgramTypeCode(41, 10));
    // The 0x100 bit is dropped, so 269 comes back as 13.
    EXPECT_EQ(13, ProgramTypeCode(13 | 0x100, 0));
    EXPECT_TRUE(IsStringType(0x100, 0));
    EXPECT_TRUE(IsStringType(40, 1));
    EXPECT_FALSE(IsStringType(2, 0));
    // BIGINT and BIGSERIAL share a bit with the extended codes and keep their own.
    EXPECT_EQ(52, MASKNOEXT(52 | 0x100));
    EXPECT_EQ(53, MASKNOEXT(53));
    EXPECT_EQ(2, MASKNOEXT(2 | 0x100));
}

TEST(IfxTypes, QualifiersNumbersTextsAndFormats)
{
    const struct {
        // For example, 3594 is 0x0E0A: length 14, first unit 0 (YEAR), last unit 10 (SECOND). Last
        // units 11 to 15 are FRACTION(1) to FRACTION(5).
        int encoded; // length << 8 | first << 4 | last
        // Within one first unit the numbers rise as the last unit gets coarser: 21 is DAY TO
        // FRACTION(5), 29 is DAY TO DAY.
        int number;
        const char *text;
        const char *format;
    } cases[] = {
        {3594, 5, "YEAR TO SECOND", "%Y-%m-%d %H:%M:%S"},
        {0x222, 20, "MONTH TO MONTH", "%m"},
        {0x04F, 21, "DAY TO FRACTION(5)", "%d %H:%M:%S.%F5"},
        {0x444, 29, "DAY TO DAY", "%d"},
        {0x06D, 32, "HOUR TO FRACTION(3)", "%H:%M:%S.%F3"},
        {0x0AB, 49, "SECOND TO FRACTION(1)", "%S.%F1"},
        {0x0BF, 51, "FRACTION(1) TO FRACTION(5)", "%F5"},
        {0x0FF, 65, "FRACTION(5) TO FRACTION(5)", "%F5"},
        {0x000, 10, "YEAR TO YEAR", "%Y"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.number, ColLength2DateType(c.encoded)) << c.text;
        std::string text, format, direct;
        DBConstToDateTime(c.number, text);
        EXPECT_EQ(c.text, text);
        // The direct route from the encoded length must give the same text as the route through
        // the list number.
        ColLengthToDateTime(c.encoded, direct);
        EXPECT_EQ(c.text, direct);
        DateTimeFormat(c.encoded, format);
        EXPECT_EQ(c.format, format) << c.text;
    }
    // The seed shows that 66 clears the string, while 70 gives the same text as 65.
    std::string t = "x";
    DBConstToDateTime(66, t);
    EXPECT_EQ("", t);
    DBConstToDateTime(70, t);
    EXPECT_EQ("FRACTION(5) TO FRACTION(5)", t);
    for (int n = 51; n <= 55; ++n) {
        DBConstToDateTime(n, t);
        // The digit counts down as n rises: 51 gives 56 - 51 = 5, 55 gives 1.
        EXPECT_EQ(std::string("FRACTION(1) TO FRACTION(") + char('0' + 56 - n) + ")", t);
    }
    std::string empty = "x";
    DateTimeFormat(0x0A0, empty); // last unit before the first
    EXPECT_EQ("", empty);
}

TEST(IfxTypes, CatalogueLetterCodes)
{
    EXPECT_EQ(1, DBDefaultsTypeToConst("L"));
    EXPECT_EQ(1, DBDefaultsTypeToConst(""));
    // Case matters here: "c" gets the same 1 as the empty string, while "C" gets 0.
    EXPECT_EQ(1, DBDefaultsTypeToConst("c"));
    EXPECT_EQ(0, DBDefaultsTypeToConst("C"));
    EXPECT_EQ(5, DBDefaultsTypeToConst("User"));
    EXPECT_EQ(2, DBLockLevelToConst("r"));
    EXPECT_EQ(0, DBLockLevelToConst("x"));
    EXPECT_EQ(3, DBTableTypeToConst("q"));
    EXPECT_EQ(5, DBTableTypeToConst("S"));
}

#include "core/VNTLanguage.h"
#include "engines/informix/VNTInformix.h"

TEST(IfxTexts, RegisteredWithTheLanguageServiceFirstTextCounts)
{
    Ref<TVNTLanguageImpl> lang(TVNTObject::Create<TVNTLanguageImpl>());
    TVNTConnection::InitLang(TVNTInformixClass::Instance(), lang.get());
    EXPECT_EQ("Umgebungsvariable INFORMIXDIR wurde nicht gesetzt!", lang->Entry(52142));
    EXPECT_EQ("", lang->Entry(52165));
    EXPECT_EQ("Spaltenname", lang->Entry(52026));
    EXPECT_EQ("DB&Space (onstat -d)", lang->Entry(52164));
    EXPECT_EQ("Legen Sie fest, ob das Passwort gespeichert werden soll.", lang->Entry(52244));
    // A second registration keeps each id's first text.
    lang->BeginUpdate();
    lang->AddLangConst(52000, "replaced");
    lang->EndUpdate();
    TVNTConnection::InitLang(TVNTInformixClass::Instance(), lang.get());
    EXPECT_EQ("max. Zeit für Verbindungsversuch", lang->Entry(52000));
    TStringList params;
    TVNTInformixClass::Instance().ConnectParams(params);
    // ASSERT stops the test on a wrong count, because params[8] below needs all nine entries.
    ASSERT_EQ(9, params.Count());
    EXPECT_EQ("HOSTNAME=", params[0]);
    EXPECT_EQ("CONNECT_RETRY=", params[8]);
    EXPECT_EQ(2, TVNTInformixClass::Instance().GetConnFlag());
    EXPECT_EQ("INFORMIX_DRIVER", TVNTInformixClass::Instance().GetConnID());
}
