// The binary component stream: value widths, text encodings, floats, nested values,
// and damaged input.
#include "core/settings/VNTComponentStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace vnt;

namespace {

// Leaves the object's name empty and adds no children, so a value written under the name "P" has a
// fixed prefix before it and just two closing bytes after it. kValueAt relies on this: 4 + 7 + 1 +
// 2 = 14.
TStreamObject OneProp(const std::string &name, TStreamValue v)
{
    TStreamObject o;
    o.ClassName = "TThing";
    o.Properties.push_back({name, std::move(v)});
    return o;
}

// Offset of the first property's value tag in a stream written by OneProp("P", ...).
constexpr std::size_t kValueAt = 4 + 7 + 1 + 2; // "TPF0", class, empty name, "P"

// Writes v as property "P", reads it back and hands out the bytes if asked. It returns a value, so
// it can only use EXPECT. When the number of properties is wrong it returns a default value
// instead of indexing an empty list.
TStreamValue RoundTrip(const TStreamValue &v, std::string *bytes = nullptr)
{
    std::string s = WriteComponentStream(OneProp("P", v));
    if (bytes)
        *bytes = s;
    TStreamObject back;
    std::size_t pos = 0;
    std::string err;
    EXPECT_TRUE(ReadComponentStream(s, pos, back, err)) << err;
    // The reader has to consume the two closing bytes as well, or a following object in the same
    // stream would start at the wrong place.
    EXPECT_EQ(pos, s.size());
    if (back.Properties.size() != 1)
        return {};
    return back.Properties[0].Value;
}

} // namespace

TEST(ComponentStream, IntegerWidths)
{
    struct Case {
        std::int64_t value;
        TValueType tag;
    };
    // Held as 64-bit values so that i32max + 1 and i32min - 1 in the table don't overflow.
    const std::int64_t i32max = std::numeric_limits<std::int32_t>::max();
    const std::int64_t i32min = std::numeric_limits<std::int32_t>::min();
    // The values stand on both sides of each signed limit: 127 still fits vaInt8, while 128 needs
    // vaInt16. 0xFFFFFFFF would fit 32 unsigned bits, but the widths are signed, so it takes
    // vaInt64.
    const Case cases[] = {
        {0, TValueType::vaInt8},        {127, TValueType::vaInt8},         {-128, TValueType::vaInt8},
        {128, TValueType::vaInt16},     {-129, TValueType::vaInt16},       {32767, TValueType::vaInt16},
        {-32768, TValueType::vaInt16},  {32768, TValueType::vaInt32},      {-32769, TValueType::vaInt32},
        {i32max, TValueType::vaInt32},  {i32min, TValueType::vaInt32},     {i32max + 1, TValueType::vaInt64},
        {i32min - 1, TValueType::vaInt64}, {std::numeric_limits<std::int64_t>::min(), TValueType::vaInt64},
        {0xFFFFFFFFll, TValueType::vaInt64},
    };
    for (const auto &c : cases) {
        std::string bytes;
        TStreamValue back = RoundTrip(TStreamValue::Integer(c.value), &bytes);
        EXPECT_EQ(back.kind, TStreamValue::Kind::Int) << c.value;
        EXPECT_EQ(back.Int, c.value);
        EXPECT_EQ(TValueType(static_cast<unsigned char>(bytes[kValueAt])), c.tag) << c.value;
    }
}

TEST(ComponentStream, StringWidthsAndEncodings)
{
    struct Case {
        std::string text;
        TValueType tag;
        std::size_t payload; // bytes of text in the stream
    };
    // A length of 255 is the most one length byte can hold, so 256 changes the tag. "Größe €" is
    // 11 bytes as UTF-8 but 7 in the stream, which is why the payload is given separately from the
    // text's size.
    const Case cases[] = {
        {std::string(255, 'x'), TValueType::vaString, 255},
        {std::string(256, 'x'), TValueType::vaLString, 256},
        {"", TValueType::vaString, 0},
        {"Größe €", TValueType::vaString, 7},          // Windows-1252: one byte each
        {"日本", TValueType::vaUTF8String, 6},           // no 8-bit form: kept as UTF-8
        {" Allgemein \\n", TValueType::vaString, 13},
    };
    for (const auto &c : cases) {
        std::string bytes;
        TStreamValue back = RoundTrip(TStreamValue::Str(c.text), &bytes);
        EXPECT_EQ(back.Text, c.text);
        EXPECT_EQ(TValueType(static_cast<unsigned char>(bytes[kValueAt])), c.tag) << c.text;
        // The header is the tag plus a length of one byte for vaString, or four bytes for the two
        // longer forms. For 255 characters the whole stream is 14 + 2 + 255 + 2 = 273 bytes.
        std::size_t header = c.tag == TValueType::vaString ? 2 : 5;
        EXPECT_EQ(bytes.size(), kValueAt + header + c.payload + 2) << c.text; // + end of properties, of children
    }
    std::string bytes;
    RoundTrip(TStreamValue::Str("ä€"), &bytes);
    // Skipping the tag and the length byte leads to the text itself: E4 is ä and 80 is € in
    // Windows-1252.
    EXPECT_EQ(bytes.substr(kValueAt + 2, 2), "\xE4\x80");
}

TEST(ComponentStream, ReadsWideStrings)
{
    // "Zürich" as UTF-16 with a character outside the basic plane.
    std::string s = "TPF0";
    s += "\x06TThing";
    // Appended as a single char, because a zero byte inside a plain literal would end the string
    // there.
    s += '\0';
    s += "\x01P";
    s += char(TValueType::vaWString);
    // The last two units are a surrogate pair for one character, U+1F600. The reader must join
    // them into one four-byte UTF-8 sequence rather than convert each half by itself.
    const char16_t w[] = {u'Z', u'\u00fc', 0xD83D, 0xDE00};
    // The length counts UTF-16 units, neither bytes nor characters: 4 units here for three
    // characters in 8 bytes. The units follow low byte first.
    s += std::string("\x04\0\0\0", 4);
    for (char16_t c : w) {
        s += char(c & 0xFF);
        s += char(c >> 8);
    }
    s += std::string("\0\0", 2);
    TStreamObject o;
    std::size_t pos = 0;
    std::string err;
    ASSERT_TRUE(ReadComponentStream(s, pos, o, err)) << err;
    EXPECT_EQ(o.Properties.at(0).Value.Text, "Zü\xF0\x9F\x98\x80");
}

TEST(ComponentStream, ExtendedFloats)
{
    unsigned char one[10];
    DoubleToExtended(1.0, one);
    // The ten bytes run from low to high: a 64-bit mantissa whose top bit is the explicit leading
    // one (80), then the exponent 0x3FFF, which is the bias and so stands for 2 to the power 0.
    const unsigned char expectOne[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(0, std::memcmp(one, expectOne, 10));

    // The comparison is exact. The extended format has more mantissa and exponent bits than a
    // double, so even 4.9e-324, the smallest subnormal, must return without rounding.
    const double values[] = {0.0, 1.5, -2.75, 1e300, -3.25e-300, 4.9e-324, 123456789.125,
                             std::numeric_limits<double>::infinity()};
    for (double v : values) {
        TStreamValue back = RoundTrip(TStreamValue::Floating(v));
        EXPECT_EQ(back.Tag, TValueType::vaExtended);
        EXPECT_EQ(back.Float, v);
    }
    // -0.0 compares equal to 0.0 and NaN is unequal to itself, so neither could be checked with
    // EXPECT_EQ in the loop above.
    TStreamValue neg0 = RoundTrip(TStreamValue::Floating(-0.0));
    EXPECT_TRUE(std::signbit(neg0.Float));
    EXPECT_TRUE(std::isnan(RoundTrip(TStreamValue::Floating(std::nan(""))).Float));

    // The narrower formats get values they can give back: 1.25 is exact in a single, and 12.3456
    // has the four decimals that a currency value keeps.
    EXPECT_FLOAT_EQ(float(RoundTrip(TStreamValue::Floating(1.25, TValueType::vaSingle)).Float), 1.25f);
    EXPECT_EQ(RoundTrip(TStreamValue::Floating(0.1, TValueType::vaDouble)).Float, 0.1);
    EXPECT_EQ(RoundTrip(TStreamValue::Floating(12.3456, TValueType::vaCurrency)).Float, 12.3456);
}

TEST(ComponentStream, NestedValuesRoundTrip)
{
    TStreamValue coll;
    coll.kind = TStreamValue::Kind::Collection;
    TStreamValue::Item a;
    a.Properties.push_back({"Command", TStreamValue::Identifier("ecUp")});
    a.Properties.push_back({"ShortCut", TStreamValue::Integer(38)});
    // The first item has properties but no index, this one an index but no properties, so both
    // optional parts are tested apart from each other.
    TStreamValue::Item b;
    b.HasIndex = true;
    b.Index = 7;
    coll.Collection = {a, b};

    TStreamObject o;
    o.ClassName = "TThing";
    o.Name = "Thing1";
    o.Properties = {
        {"Set", TStreamValue::SetOf({"eoAutoIndent", "eoSmartTabs"})},
        {"EmptySet", TStreamValue::SetOf({})},
        {"List", TStreamValue::ListOf({TStreamValue::Str("a"), TStreamValue::Integer(300),
                                       TStreamValue::ListOf({TStreamValue::Boolean(true)})})},
        {"Coll", coll},
        {"Bin", TStreamValue::BinaryOf(std::string("\0\x01\xFF", 3))},
        {"Nil", TStreamValue()},
        {"Flag", TStreamValue::Boolean(false)},
        {"Kind", TStreamValue::Identifier("tkKey")},
    };
    TStreamObject child;
    child.ClassName = "TChild";
    o.Children.push_back(child);

    std::string s = WriteComponentStream(o);
    TStreamObject back;
    std::size_t pos = 0;
    std::string err;
    ASSERT_TRUE(ReadComponentStream(s, pos, back, err)) << err;
    // Writing the result again and comparing bytes also covers what the field checks below leave
    // out, such as the nil value and the boolean.
    EXPECT_EQ(WriteComponentStream(back), s);
    EXPECT_EQ(back.Name, "Thing1");
    ASSERT_EQ(back.Properties.size(), 8u);
    EXPECT_EQ(back.Properties[0].Value.Names, (std::vector<std::string>{"eoAutoIndent", "eoSmartTabs"}));
    EXPECT_TRUE(back.Properties[1].Value.Names.empty());
    // Item 2 of the list is itself a list, so the next line goes down two levels. at() throws if
    // an item is missing instead of reading past the end.
    EXPECT_EQ(back.Properties[2].Value.Items.at(1).Int, 300);
    EXPECT_TRUE(back.Properties[2].Value.Items.at(2).Items.at(0).Bool);
    const auto &c = back.Properties[3].Value.Collection;
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].Properties.at(0).Value.Text, "ecUp");
    EXPECT_TRUE(c[1].HasIndex);
    EXPECT_EQ(c[1].Index, 7);
    EXPECT_EQ(back.Properties[4].Value.Text, std::string("\0\x01\xFF", 3));
    EXPECT_EQ(back.Children.size(), 1u);
}

TEST(ComponentStream, DamagedInputFailsWithoutSideEffects)
{
    TStreamObject o = OneProp("P", TStreamValue::ListOf({TStreamValue::Str(std::string(300, 'q')),
                                                         TStreamValue::Floating(2.5)}));
    std::string s = WriteComponentStream(o);
    TStreamObject keep;
    keep.ClassName = "Untouched";
    // Tries each proper prefix, from the empty one to the one lacking just the last byte. Even
    // when nearly everything has been parsed, position and target must stay as they were, so the
    // reader may hand over its result only after the whole object has been read.
    for (std::size_t len = 0; len < s.size(); ++len) {
        std::size_t pos = 0;
        std::string err;
        EXPECT_FALSE(ReadComponentStream(std::string_view(s).substr(0, len), pos, keep, err)) << len;
        EXPECT_EQ(pos, 0u);
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(keep.ClassName, "Untouched");
    }
    std::string bad = s;
    bad[kValueAt] = char(99); // no such tag
    std::size_t pos = 0;
    std::string err;
    EXPECT_FALSE(ReadComponentStream(bad, pos, keep, err));
    EXPECT_NE(err.find("tag"), std::string::npos);

    // Deep nesting is refused, not followed down the stack.
    std::string deep = "TPF0\x06TThing";
    deep += '\0';
    deep += "\x01P";
    // Each byte opens a list inside the one before it, 100000 levels deep. A reader calling itself
    // for each level without a limit would exhaust the stack before it met the end of the input.
    deep += std::string(100000, char(TValueType::vaList));
    pos = 0;
    EXPECT_FALSE(ReadComponentStream(deep, pos, keep, err));
}

TEST(ComponentStream, SequenceOfObjects)
{
    std::string s = WriteComponentStream(OneProp("A", TStreamValue::Integer(1))) +
                    WriteComponentStream(OneProp("B", TStreamValue::Integer(2)));
    std::size_t pos = 0;
    std::string err;
    TStreamObject a, b;
    ASSERT_TRUE(ReadComponentStream(s, pos, a, err));
    // pos is deliberately not reset: the first read leaves it on the signature of the second
    // object.
    ASSERT_TRUE(ReadComponentStream(s, pos, b, err));
    EXPECT_EQ(pos, s.size());
    EXPECT_EQ(b.Properties.at(0).Name, "B");
}

TEST(ComponentStream, LongClassNamesOfChildrenReadBack)
{
    // a length byte from 0xF0 up looks like the prefix byte of a child object
    for (std::size_t length : {239u, 240u, 255u}) {
        TStreamObject o = OneProp("P", TStreamValue::Integer(1));
        TStreamObject child;
        // 239 (0xEF) is the last length below the ambiguous range, 240 (0xF0) the first inside it,
        // and 255 the most a length byte holds. If the length were taken for a prefix, the class
        // name and the name after it would both be read from the wrong offset.
        child.ClassName = std::string(length, 'K');
        child.Name = "c";
        o.Children.push_back(child);
        const std::string s = WriteComponentStream(o);
        TStreamObject back;
        std::size_t pos = 0;
        std::string err;
        ASSERT_TRUE(ReadComponentStream(s, pos, back, err)) << length << ": " << err;
        ASSERT_EQ(back.Children.size(), 1u) << length;
        EXPECT_EQ(back.Children[0].ClassName, child.ClassName) << length;
        EXPECT_EQ(back.Children[0].Name, "c") << length;
        EXPECT_EQ(WriteComponentStream(back), s) << length;
    }
}
