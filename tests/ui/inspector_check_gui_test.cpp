// Value checks of inspector rows per type, under an English and a German
// locale pinned through the one format place.
#include "ui/VNTDataInspector.h"
#include "ui_fixture.h"

using namespace vnt;
using vnt::test::UiFixture;

namespace {

// Checks single inspector rows without loading a record or showing a window. Each test builds a
// row by hand, sets the limits, mask or list it needs, and passes texts to CheckValue, which
// returns error bits, 0 for a valid text. CheckValue takes its text by reference and may rewrite
// it in the locale's form; check works on a copy and drops that form. Verdicts and displayed texts
// depend on the format settings shared by the program, so a test that needs a certain locale sets
// it first.
class InspectorCheckTest : public UiFixture {
protected:
    TVNTDataInspector grid;
    // The row points at the grid but is not entered among the grid's own rows here, so a test may
    // change its fields freely.
    TNodeData row(int type)
    {
        TNodeData r(&grid);
        r.FDataType = type;
        r.FOptions = obShown | obEditable;
        return r;
    }
    std::uint16_t check(const TNodeData &r, QString text) { return r.CheckValue(text); }
};

// A null normEn or normDe means that the handed-back text is not compared for that locale.
struct Case {
    int type;
    const char *text;
    std::uint16_t english, german;
    const char *normEn = nullptr, *normDe = nullptr; // handed-back text, when it differs
};

TEST_F(InspectorCheckTest, PerTypeUnderTwoLocales)
{
    const Case cases[] = {
        {2, "5", 0, 0},
        {2, "12a", ebInvalid, ebInvalid},
        {2, "3000000000", ebInvalid, ebInvalid},   // beyond 32 bits
        {25, "3000000000", 0, 0},
        {25, "x", ebInvalid, ebInvalid},
        {6, "1.5", 0, 0, "1.5", "1,5"},            // a typed full stop is the decimal separator
        {6, "1,5", 0, 0, "1.5", "1,5"},
        {6, "12abc", ebInvalid, ebInvalid},        // no longer turned into "12,"
        {6, "1.2.3", ebInvalid, ebInvalid},
        {6, "-7", 0, 0},
        {7, "99999999999999999999", ebInvalid, ebInvalid}, // beyond the currency range
        {9, "12/31/2024", 0, ebInvalid},
        {9, "31.12.2024", ebInvalid, 0},
        {9, "31-12-2024", ebInvalid, 0, "31/12/2024", "31.12.2024"},
        {9, "99.99.2024", ebInvalid, ebInvalid},
        {10, "13:45:10", 0, 0},
        {10, "13.45", 0, 0, "13:45", "13:45"},
        {10, "25:00", ebInvalid, ebInvalid},
        {11, "12/31/2024 10:00:00", 0, ebInvalid},
        {11, "31.12.2024 10:00:00", ebInvalid, 0},
        {8, "anything", 0, 0},
        {31, "anything", 0, 0},
    };
    for (bool german : {false, true}) {
        SetFormatSettings(german ? TVNTFormatSettings::German() : TVNTFormatSettings::English());
        for (const auto &c : cases) {
            TNodeData r = row(c.type);
            // Row and text are made fresh for every case, because CheckValue may rewrite the text
            // it is given.
            QString t = c.text;
            EXPECT_EQ(r.CheckValue(t), german ? c.german : c.english)
                << "type " << c.type << " '" << c.text << "' " << (german ? "de" : "en");
            const char *norm = german ? c.normDe : c.normEn;
            // The form is compared only where the locale accepts the text: 31-12-2024 is invalid
            // in English, so its English form is passed over, while the German run must give
            // 31.12.2024.
            if (norm && (german ? c.german : c.english) == 0) {
                EXPECT_EQ(t, QString(norm)) << c.text;
            }
        }
    }
}

TEST_F(InspectorCheckTest, IntegerLimits)
{
    TNodeData r = row(2);
    r.FMinInt = 1;
    r.FMaxInt = 10;
    // The limits 1 and 10 are themselves allowed; 0 and 11 are the nearest values outside. A text
    // that is no number reports ebInvalid and no limit.
    EXPECT_EQ(check(r, "0"), ebTooSmall);
    EXPECT_EQ(check(r, "11"), ebTooLarge);
    EXPECT_EQ(check(r, "a"), ebInvalid);
    EXPECT_EQ(check(r, "5"), 0);
}

TEST_F(InspectorCheckTest, MaskWidthAndDigits)
{
    TNodeData r = row(1);
    r.FMask = "000;1;_";
    // The width fits, but the letter stands in a digit's place, and that gives the same bit as a
    // value missing from a list.
    EXPECT_EQ(check(r, "12a"), ebNotInList);
    EXPECT_EQ(check(r, "1234"), ebTooLong);
    EXPECT_EQ(check(r, "123"), 0);
    // The length limit counts besides the mask: 123 fills the three places and still exceeds two
    // characters.
    r.FMaxLength = 2;
    EXPECT_EQ(check(r, "123"), ebTooLong);
}

TEST_F(InspectorCheckTest, RequiredValueListUsesDefault)
{
    TNodeData r = row(1);
    r.FValueList = {"A", "B"};
    r.FRequired = true;
    // CheckValue only refuses the empty text; putting the default in its place is the work of
    // SetValue.
    EXPECT_EQ(check(r, ""), ebNotInList);
    EXPECT_EQ(check(r, "b"), 0); // compared without case
    EXPECT_EQ(check(r, "C"), ebNotInList);
    r.FNewValues = true;
    EXPECT_EQ(check(r, "C"), 0);

    // Assigning an empty value to a required row takes its default instead.
    TNodeData d = row(1);
    d.FValueList = {"A", "B"};
    d.FRequired = true;
    d.FDefault = "B";
    d.SetValue("");
    EXPECT_EQ(d.FValue, "B");
}

TEST_F(InspectorCheckTest, MultiValueParts)
{
    TNodeData r = row(1);
    r.FValueList = {"x", "y", "z"};
    r.FMultiValue = true;
    EXPECT_EQ(check(r, "x,z"), 0);
    // The text is split at the commas and each part looked up, so the unknown w is enough to
    // refuse x,w.
    EXPECT_EQ(check(r, "x,w"), ebNotInList);
    r.FNewValues = true;
    EXPECT_EQ(check(r, "x,w"), 0);
}

TEST_F(InspectorCheckTest, RefusedValueIsReportedAndKeepsOldValue)
{
    std::vector<std::uint16_t> reported;
    grid.OnError = [&](TVNTDataInspector *, std::uint16_t code) { reported.push_back(code); };
    TNodeData r = row(2);
    r.FMaxInt = 10;
    r.FValue = "3";
    // ResetError clears the bits kept in the row, which is why FErrorBits is 0 at the end; the
    // code itself travels on in the argument.
    r.FOnError = [&](TNodeData *n, std::uint16_t bits) {
        n->ResetError();
        grid.OnError(&grid, bits);
    };
    // 12 is above the limit of 10, so SetValue reports it once and leaves the 3 in place.
    r.SetValue("12");
    EXPECT_EQ(r.FValue, "3");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], ebTooLarge);
    EXPECT_EQ(r.FErrorBits, 0);
}

TEST_F(InspectorCheckTest, MaskedAndMoneyDisplay)
{
    TNodeData m = row(1);
    m.FMasked = true;
    m.FValue = "secret";
    // Five stars for a text of six letters: the display does not give away the length.
    EXPECT_EQ(m.DisplayText(), "*****");

    SetFormatSettings(TVNTFormatSettings::German());
    TNodeData money = row(7);
    money.FValue = "1234,5";
    EXPECT_EQ(money.DisplayText(), QString::fromUtf8("1.234,50 €"));
    money.FValue = "abc";
    // A text that cannot be read as an amount is shown behind a marker instead of as zero.
    EXPECT_EQ(money.DisplayText(), QString::fromUtf8("ERROR: abc €"));
    SetFormatSettings(TVNTFormatSettings::English());
    money.FValue = "";
    // The same row now follows the English settings, so they are read when the text is displayed;
    // an empty amount shows as zero.
    EXPECT_EQ(money.DisplayText(), "$0.00");
}

} // namespace
