/*
 * Encodes and decodes a tree of objects, properties and tagged values in the binary form that
 * starts with "TPF0". The writer appends to one string and the reader moves a position through the
 * data; both recurse through child objects, lists and collections, which end with a zero byte.
 * Text is UTF-8 in memory and Windows-1252 in the stream, except where the format or the
 * characters call for a Unicode form. After a failure each reader method returns false up to
 * ReadComponentStream, which hands over the result and the new position only when the whole object
 * was read.
 */
#include "core/settings/VNTComponentStream.h"

#include "core/VNTStringList.h"

#include "core/VNTCodePage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace vnt {

// ---------------------------------------------------------------- values

TStreamValue TStreamValue::Integer(std::int64_t v)
{
    TStreamValue r;
    r.kind = Kind::Int;
    r.Int = v;
    return r;
}

// The tag is kept because it selects the width and format the writer uses.
TStreamValue TStreamValue::Floating(double v, TValueType tag)
{
    TStreamValue r;
    r.kind = Kind::Float;
    r.Float = v;
    r.Tag = tag;
    return r;
}

TStreamValue TStreamValue::Str(std::string v)
{
    TStreamValue r;
    r.kind = Kind::String;
    r.Text = std::move(v);
    return r;
}

TStreamValue TStreamValue::Identifier(std::string v)
{
    TStreamValue r;
    r.kind = Kind::Ident;
    r.Text = std::move(v);
    return r;
}

TStreamValue TStreamValue::Boolean(bool v)
{
    TStreamValue r;
    r.kind = Kind::Bool;
    r.Bool = v;
    return r;
}

TStreamValue TStreamValue::SetOf(std::vector<std::string> names)
{
    TStreamValue r;
    r.kind = Kind::Set;
    r.Names = std::move(names);
    return r;
}

TStreamValue TStreamValue::ListOf(std::vector<TStreamValue> items)
{
    TStreamValue r;
    r.kind = Kind::List;
    r.Items = std::move(items);
    return r;
}

// Raw bytes share the Text field with strings, but go through no character conversion when written
// or read.
TStreamValue TStreamValue::BinaryOf(std::string bytes)
{
    TStreamValue r;
    r.kind = Kind::Binary;
    r.Text = std::move(bytes);
    return r;
}

// Floats and text are refused rather than converted, and out is left alone, so a setter can turn
// the value down without side effects.
bool TStreamValue::AsInt(std::int64_t &out) const
{
    switch (kind) {
    case Kind::Int:
        out = Int;
        return true;
    case Kind::Bool:
        out = Bool ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool TStreamValue::AsFloat(double &out) const
{
    if (kind == Kind::Float) {
        out = Float;
        return true;
    }
    // Whole numbers are accepted where a float is wanted; beyond 2^53 the conversion rounds.
    if (kind == Kind::Int) {
        out = double(Int);
        return true;
    }
    return false;
}

bool TStreamValue::AsBool(bool &out) const
{
    if (kind == Kind::Bool) {
        out = Bool;
        return true;
    }
    // Accepts True and False stored as plain identifiers too; any other identifier is refused.
    if (kind == Kind::Ident && (SameTextAscii(Text, "True") || SameTextAscii(Text, "False"))) {
        out = SameTextAscii(Text, "True");
        return true;
    }
    if (kind == Kind::Int) {
        out = Int != 0;
        return true;
    }
    return false;
}

bool TStreamValue::AsString(std::string &out) const
{
    if (kind == Kind::String || kind == Kind::Ident) {
        out = Text;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- Windows-1252

namespace {

// Appends one code point in one to four bytes, six bits in each trailing byte: U+20AC gives E2 82
// AC.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

// out is filled even when the answer is false and then holds replaced characters, so callers must
// test the result before using it.
bool Utf8ToCp1252Exact(std::string_view s, std::string &out)
{
    // The conversion replaces what it cannot map; exact means it converts back unchanged.
    out = Utf8ToCp1252(s);
    return Cp1252ToUtf8(out) == s;
}

// ---------------------------------------------------------------- extended floats

void DoubleToExtended(double v, unsigned char out[10])
{
    // The 80-bit format holds a 64-bit mantissa in bytes 0 to 7 and the sign with a 15-bit
    // exponent in bytes 8 and 9, low byte first.
    std::memset(out, 0, 10);
    // signbit is used rather than a comparison with 0, so negative zero keeps its sign.
    std::uint16_t se = std::signbit(v) ? 0x8000 : 0;
    std::uint64_t mant = 0;
    if (std::isnan(v)) {
        se |= 0x7FFF;
        // Unlike a double, this format stores the leading 1 of the mantissa. NaN needs a further
        // bit below it, while infinity has the leading bit alone.
        mant = 0xC000000000000000ull;
    } else if (std::isinf(v)) {
        se |= 0x7FFF;
        mant = 0x8000000000000000ull;
    } else if (v != 0) {
        int e = 0;
        // For 1.0 frexp gives 0.5 and e = 1, so the mantissa is 2^63 and the exponent 1 - 1 +
        // 16383 = 16383. As m is below 1, the scaled mantissa always fits 64 bits, and a double's
        // 53 bits pass without rounding.
        double m = std::frexp(std::fabs(v), &e); // [0.5, 1) * 2^e
        mant = static_cast<std::uint64_t>(std::ldexp(m, 64));
        se |= static_cast<std::uint16_t>(e - 1 + 16383);
    }
    // Shifting instead of copying memory gives the same bytes on any host byte order.
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<unsigned char>(mant >> (8 * k));
    out[8] = static_cast<unsigned char>(se);
    out[9] = static_cast<unsigned char>(se >> 8);
}

double ExtendedToDouble(const unsigned char in[10])
{
    std::uint64_t mant = 0;
    // Starts with the highest byte, since the mantissa is stored low byte first.
    for (int k = 7; k >= 0; --k)
        mant = (mant << 8) | in[k];
    std::uint16_t se = static_cast<std::uint16_t>(in[8] | (in[9] << 8));
    bool neg = se & 0x8000;
    int exp = se & 0x7FFF;
    // With the largest exponent, shifting out the leading bit tells infinity from NaN: bits left
    // over mean NaN. Otherwise the mantissa is an integer with 63 fraction bits, hence the extra
    // -63: 2^63 with exponent 16383 gives 1.0. Values beyond a double's precision are rounded.
    double r;
    if (exp == 0x7FFF)
        r = (mant << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else if (exp == 0 && mant == 0)
        r = 0;
    else
        r = std::ldexp(static_cast<double>(mant), exp - 16383 - 63);
    // Negating r also restores negative zero.
    return neg ? -r : r;
}

// ---------------------------------------------------------------- writer

namespace {

// Builds the stream in out. Each method appends a complete element, so the order of calls is the
// order of the bytes.
class Writer {
public:
    std::string out;

    void Byte(unsigned v) { out += char(v & 0xFF); }
    void Tag(TValueType t) { Byte(unsigned(t)); }
    void Le(std::uint64_t v, int bytes)
    {
        // Writes the low byte first. A negative number cast to unsigned keeps its two's complement
        // bits, so -2 in one byte is FE.
        for (int k = 0; k < bytes; ++k)
            Byte(unsigned(v >> (8 * k)));
    }
    // Names (classes, properties, identifiers, set elements) are short 8-bit strings.
    static std::string ShortBytes(const std::string &utf8)
    {
        std::string s;
        // A name without an exact Windows-1252 form goes out as its UTF-8 bytes.
        if (!Utf8ToCp1252Exact(utf8, s))
            s = utf8;
        // The length must fit one byte, so longer names are cut to 255 bytes.
        if (s.size() > 255)
            s.resize(255);
        return s;
    }
    void ShortStr(const std::string &utf8)
    {
        const std::string s = ShortBytes(utf8);
        Byte(unsigned(s.size()));
        out += s;
    }

    void Integer(std::int64_t v)
    {
        // Takes the narrowest width that holds the number, whatever width it was read with: 127
        // needs one byte, 128 already two.
        if (v >= -128 && v <= 127) {
            Tag(TValueType::vaInt8);
            Le(std::uint64_t(v), 1);
        } else if (v >= -32768 && v <= 32767) {
            Tag(TValueType::vaInt16);
            Le(std::uint64_t(v), 2);
        } else if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
            Tag(TValueType::vaInt32);
            Le(std::uint64_t(v), 4);
        } else {
            Tag(TValueType::vaInt64);
            Le(std::uint64_t(v), 8);
        }
    }

    void String(const std::string &utf8)
    {
        std::string s;
        if (Utf8ToCp1252Exact(utf8, s)) {
            // A one-byte length reaches 255; longer text needs the tag with a four-byte length, so
            // 300 bytes are announced as 2C 01 00 00. The count is in converted bytes, not in
            // UTF-8 ones.
            if (s.size() <= 255) {
                Tag(TValueType::vaString);
                Byte(unsigned(s.size()));
            } else {
                Tag(TValueType::vaLString);
                Le(s.size(), 4);
            }
            out += s;
        } else {
            // Text without an 8-bit form keeps every character.
            Tag(TValueType::vaUTF8String);
            Le(utf8.size(), 4);
            out += utf8;
        }
    }

    void Value(const TStreamValue &v)
    {
        using K = TStreamValue::Kind;
        switch (v.kind) {
        case K::Int:
            Integer(v.Int);
            break;
        case K::Float:
            // The tag picks the format; a float with a tag not listed here is written as extended,
            // the widest one.
            switch (v.Tag) {
            case TValueType::vaSingle: {
                float f = float(v.Float);
                std::uint32_t bits;
                // Copying the bits gives the IEEE pattern as an integer, which Le then writes
                // independently of the host byte order.
                std::memcpy(&bits, &f, 4);
                Tag(TValueType::vaSingle);
                Le(bits, 4);
                break;
            }
            case TValueType::vaDouble:
            case TValueType::vaDate: {
                std::uint64_t bits;
                std::memcpy(&bits, &v.Float, 8);
                Tag(v.Tag);
                Le(bits, 8);
                break;
            }
            case TValueType::vaCurrency:
                Tag(TValueType::vaCurrency);
                // Currency is a 64-bit count of ten-thousandths, so 12.5 becomes 125000. Rounding
                // rather than truncating absorbs the small error a decimal fraction has as a
                // double.
                Le(std::uint64_t(std::llround(v.Float * 10000.0)), 8);
                break;
            default: {
                unsigned char ext[10];
                DoubleToExtended(v.Float, ext);
                Tag(TValueType::vaExtended);
                out.append(reinterpret_cast<const char *>(ext), 10);
                break;
            }
            }
            break;
        case K::String:
            String(v.Text);
            break;
        case K::Ident:
            Tag(TValueType::vaIdent);
            ShortStr(v.Text);
            break;
        case K::Bool:
            Tag(v.Bool ? TValueType::vaTrue : TValueType::vaFalse);
            break;
        case K::Set:
            Tag(TValueType::vaSet);
            // An empty name would be written as a lone zero byte, which ends the set, and the
            // elements after it would be misread.
            for (const auto &n : v.Names)
                if (!n.empty())
                    ShortStr(n);
            Byte(0);
            break;
        case K::List:
            Tag(TValueType::vaList);
            for (const auto &i : v.Items)
                Value(i);
            Byte(0);
            break;
        case K::Collection:
            Tag(TValueType::vaCollection);
            for (const auto &item : v.Collection) {
                // The index is optional and stands before the list marker; the reader recognises
                // it by its integer tag.
                if (item.HasIndex)
                    Integer(item.Index);
                Tag(TValueType::vaList);
                // Properties writes the zero that ends this item; the one after the loop ends the
                // collection.
                Properties(item.Properties);
            }
            Byte(0);
            break;
        case K::Binary:
            Tag(TValueType::vaBinary);
            Le(v.Text.size(), 4);
            out += v.Text;
            break;
        case K::Nil:
            Tag(TValueType::vaNil);
            break;
        }
    }

    void Properties(const std::vector<TStreamProperty> &props)
    {
        for (const auto &p : props) {
            ShortStr(p.Name);
            Value(p.Value);
        }
        // Stands where the next name's length byte would be, so a length of zero ends the list.
        Byte(0);
    }

    void Object(const TStreamObject &o)
    {
        // A class name of 240 characters or more starts with a byte that reads as
        // the prefix: such an object gets the prefix, without flags, to stay readable.
        if ((o.Flags & 0x0F) || ShortBytes(o.ClassName).size() >= 0xF0) {
            // The high four bits mark the prefix and the low four carry the flags. Flag 2
            // announces a child position, which must follow at once because the reader expects it
            // there.
            Byte(0xF0 | unsigned(o.Flags & 0x0F));
            if (o.Flags & 2)
                Integer(o.ChildPos);
        }
        ShortStr(o.ClassName);
        ShortStr(o.Name);
        Properties(o.Properties);
        // Children follow the zero that ends the properties and use the same layout without the
        // signature; the last zero ends their list.
        for (const auto &c : o.Children)
            Object(c);
        Byte(0);
    }
};

// ---------------------------------------------------------------- reader

constexpr int kMaxDepth = 64;

// Reads from pos onward and stops at the first error. Lengths are checked against the remaining
// data before bytes are touched, and pos never passes the end, which Need relies on.
class Reader {
public:
    Reader(std::string_view d, std::size_t p) : data(d), pos(p) {}
    std::string_view data;
    std::size_t pos;
    std::string error;

    bool Fail(const std::string &msg)
    {
        // Keeps the first message, the one nearest the cause; callers further up may call Fail
        // again without hiding it. Returning false lets a caller fail and return in one statement.
        if (error.empty())
            error = msg + " at offset " + std::to_string(pos);
        return false;
    }
    bool Need(std::size_t n)
    {
        // Compares with what is left instead of adding n to pos, as that sum could wrap for a huge
        // length.
        if (data.size() - pos < n)
            return Fail("component stream ends early");
        return true;
    }
    bool Byte(unsigned &v)
    {
        if (!Need(1))
            return false;
        v = static_cast<unsigned char>(data[pos++]);
        return true;
    }
    bool Le(std::uint64_t &v, int bytes)
    {
        if (!Need(std::size_t(bytes)))
            return false;
        v = 0;
        // Goes from the last byte down to the first, since the lowest byte is stored first.
        for (int k = bytes - 1; k >= 0; --k)
            v = (v << 8) | static_cast<unsigned char>(data[pos + std::size_t(k)]);
        pos += std::size_t(bytes);
        return true;
    }
    bool Bytes(std::string &out, std::uint64_t n)
    {
        // Checking before the copy means that a large length in a short stream fails without
        // allocating that much.
        if (!Need(n))
            return false;
        out.assign(data.substr(pos, n));
        pos += n;
        return true;
    }
    bool ShortStr(std::string &out)
    {
        unsigned len;
        std::string raw;
        if (!Byte(len) || !Bytes(raw, len))
            return false;
        out = Cp1252ToUtf8(raw);
        return true;
    }
    // Gives 0 at the end, which looks like a list terminator, so callers test Need(1) first to
    // tell a finished list from a stream that was cut off.
    unsigned Peek() const { return pos < data.size() ? static_cast<unsigned char>(data[pos]) : 0; }
    bool AtEnd() const { return pos >= data.size(); }

    static std::int64_t SignExtend(std::uint64_t v, int bytes)
    {
        if (bytes == 8)
            return std::int64_t(v);
        // Flipping the sign bit and subtracting it extends the sign: FE in one byte becomes 7E,
        // minus 80 gives -2.
        std::uint64_t sign = 1ull << (bytes * 8 - 1);
        return std::int64_t((v ^ sign) - sign);
    }

    bool Value(TStreamValue &v, int depth)
    {
        // Bounds the recursion, so deeply nested input ends with an error instead of exhausting
        // the stack.
        if (depth > kMaxDepth)
            return Fail("component stream nests too deeply");
        unsigned t;
        if (!Byte(t))
            return false;
        auto tag = TValueType(t);
        using K = TStreamValue::Kind;
        std::uint64_t u = 0;
        std::string raw;
        switch (tag) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
        case TValueType::vaInt64: {
            int bytes = tag == TValueType::vaInt8 ? 1 : tag == TValueType::vaInt16 ? 2 : tag == TValueType::vaInt32 ? 4 : 8;
            if (!Le(u, bytes))
                return false;
            v = TStreamValue::Integer(SignExtend(u, bytes));
            // Keeps the stored width for information; writing chooses the width anew.
            v.Tag = tag;
            return true;
        }
        case TValueType::vaExtended: {
            if (!Need(10))
                return false;
            unsigned char ext[10];
            std::memcpy(ext, data.data() + pos, 10);
            pos += 10;
            v = TStreamValue::Floating(ExtendedToDouble(ext), tag);
            return true;
        }
        case TValueType::vaSingle: {
            if (!Le(u, 4))
                return false;
            std::uint32_t bits = std::uint32_t(u);
            float f;
            std::memcpy(&f, &bits, 4);
            v = TStreamValue::Floating(f, tag);
            return true;
        }
        case TValueType::vaDouble:
        case TValueType::vaDate: {
            if (!Le(u, 8))
                return false;
            double d;
            std::memcpy(&d, &u, 8);
            v = TStreamValue::Floating(d, tag);
            return true;
        }
        case TValueType::vaCurrency:
            if (!Le(u, 8))
                return false;
            // Undoes the writer's scaling: 125000 gives 12.5. The cast to signed comes first so
            // negative amounts survive.
            v = TStreamValue::Floating(double(std::int64_t(u)) / 10000.0, tag);
            return true;
        case TValueType::vaString:
            // t is reused for the length byte; the type is already held in tag.
            if (!Byte(t) || !Bytes(raw, t))
                return false;
            v = TStreamValue::Str(Cp1252ToUtf8(raw));
            v.Tag = tag;
            return true;
        case TValueType::vaLString:
        case TValueType::vaUTF8String:
            if (!Le(u, 4) || !Bytes(raw, u))
                return false;
            // Both tags carry a four-byte length in bytes, but only the 8-bit form needs
            // converting, as the other is UTF-8 already.
            v = TStreamValue::Str(tag == TValueType::vaLString ? Cp1252ToUtf8(raw) : raw);
            v.Tag = tag;
            return true;
        case TValueType::vaWString: {
            // The length counts 16-bit units, so the byte count is twice that; in 64 bits the
            // doubling cannot overflow.
            if (!Le(u, 4) || !Bytes(raw, u * 2))
                return false;
            std::string s;
            for (std::size_t k = 0; k + 1 < raw.size(); k += 2) {
                char32_t c = static_cast<unsigned char>(raw[k]) | (static_cast<unsigned char>(raw[k + 1]) << 8);
                // A high surrogate joins the low one after it: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. A surrogate without a partner is appended as a code point of
                // its own.
                if (c >= 0xD800 && c < 0xDC00 && k + 3 < raw.size()) {
                    char32_t lo = static_cast<unsigned char>(raw[k + 2]) | (static_cast<unsigned char>(raw[k + 3]) << 8);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        // Skips the low half, in addition to the step of the loop.
                        k += 2;
                    }
                }
                AppendUtf8(s, c);
            }
            v = TStreamValue::Str(std::move(s));
            v.Tag = tag;
            return true;
        }
        case TValueType::vaIdent:
            if (!ShortStr(raw))
                return false;
            v = TStreamValue::Identifier(raw);
            return true;
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            v = TStreamValue::Boolean(tag == TValueType::vaTrue);
            return true;
        case TValueType::vaNil:
        case TValueType::vaNull:
            v = TStreamValue();
            v.Tag = tag;
            return true;
        case TValueType::vaBinary:
            if (!Le(u, 4) || !Bytes(raw, u))
                return false;
            v = TStreamValue::BinaryOf(std::move(raw));
            return true;
        case TValueType::vaSet: {
            std::vector<std::string> names;
            for (;;) {
                std::string n;
                if (!ShortStr(n))
                    return false;
                // A name of length zero is the end mark of the set, not an element.
                if (n.empty())
                    break;
                names.push_back(std::move(n));
            }
            v = TStreamValue::SetOf(std::move(names));
            return true;
        }
        case TValueType::vaList: {
            std::vector<TStreamValue> items;
            for (;;) {
                if (!Need(1))
                    return false;
                // A zero byte in place of a tag ends the list, so it is taken here and never
                // reaches Value.
                if (Peek() == 0) {
                    ++pos;
                    break;
                }
                TStreamValue item;
                // Each level of nesting adds one to the depth, which Value checks on entry.
                if (!Value(item, depth + 1))
                    return false;
                items.push_back(std::move(item));
            }
            v = TStreamValue::ListOf(std::move(items));
            return true;
        }
        case TValueType::vaCollection: {
            TStreamValue c;
            c.kind = K::Collection;
            for (;;) {
                if (!Need(1))
                    return false;
                if (Peek() == 0) {
                    ++pos;
                    break;
                }
                TStreamValue::Item item;
                unsigned next = Peek();
                // Only an integer tag of up to 32 bits counts as an index; any other byte must be
                // the list marker that opens the item.
                if (next == unsigned(TValueType::vaInt8) || next == unsigned(TValueType::vaInt16) ||
                    next == unsigned(TValueType::vaInt32)) {
                    TStreamValue idx;
                    if (!Value(idx, depth + 1))
                        return false;
                    item.HasIndex = true;
                    item.Index = idx.Int;
                }
                if (!Byte(t))
                    return false;
                if (t != unsigned(TValueType::vaList))
                    return Fail("collection item without list marker");
                if (!Properties(item.Properties, depth + 1))
                    return false;
                c.Collection.push_back(std::move(item));
            }
            v = std::move(c);
            return true;
        }
        }
        // Steps back over the tag so that the offset in the message points at it.
        --pos;
        return Fail("unknown value tag " + std::to_string(t));
    }

    bool Properties(std::vector<TStreamProperty> &props, int depth)
    {
        for (;;) {
            if (!Need(1))
                return false;
            // A name of length zero ends the properties, so no property is read with an empty
            // name.
            if (Peek() == 0) {
                ++pos;
                return true;
            }
            TStreamProperty p;
            // The depth is passed on unchanged, as the caller has already counted this level.
            if (!ShortStr(p.Name) || !Value(p.Value, depth))
                return false;
            props.push_back(std::move(p));
        }
    }

    bool Object(TStreamObject &o, int depth)
    {
        if (depth > kMaxDepth)
            return Fail("component stream nests too deeply");
        if (!Need(1))
            return false;
        // An ordinary object begins with the length of its class name; a first byte of F0 or above
        // is read as the flag prefix instead. The result of Byte can be ignored because Need(1)
        // has just succeeded.
        if ((Peek() & 0xF0) == 0xF0) {
            unsigned flags;
            Byte(flags);
            o.Flags = int(flags & 0x0F);
            if (o.Flags & 2) {
                TStreamValue cp;
                // Where Value itself failed, its own message stays, since Fail keeps the first
                // one.
                if (!Value(cp, depth) || cp.kind != TStreamValue::Kind::Int)
                    return Fail("bad child position");
                o.ChildPos = cp.Int;
            }
        }
        if (!ShortStr(o.ClassName) || !ShortStr(o.Name))
            return false;
        // In a list of children a zero byte ends the list before this point, so this catches an
        // empty name at the root or after a flag prefix.
        if (o.ClassName.empty())
            return Fail("object without class name");
        if (!Properties(o.Properties, depth))
            return false;
        for (;;) {
            if (!Need(1))
                return false;
            if (Peek() == 0) {
                ++pos;
                return true;
            }
            TStreamObject child;
            // Children count towards the same depth limit as nested lists and collections.
            if (!Object(child, depth + 1))
                return false;
            o.Children.push_back(std::move(child));
        }
    }
};

} // namespace

std::string WriteComponentStream(const TStreamObject &obj)
{
    Writer w;
    w.out = "TPF0";
    w.Object(obj);
    // A member is not moved implicitly on return, so without the move the whole stream would be
    // copied.
    return std::move(w.out);
}

bool ReadComponentStream(std::string_view data, std::size_t &pos, TStreamObject &out, std::string &error)
{
    // The position is tested first because substr throws when it lies beyond the end. A shorter
    // remainder simply fails to match the signature.
    if (pos > data.size() || data.substr(pos, 4) != "TPF0") {
        error = "not a component stream (signature missing)";
        return false;
    }
    Reader r(data, pos + 4);
    // Reads into a local object, so a failure halfway leaves out and pos as they were.
    TStreamObject o;
    if (!r.Object(o, 0)) {
        error = r.error;
        return false;
    }
    out = std::move(o);
    // Data after the object is not looked at; pos then stands right behind it, so a caller can
    // read several objects in a row.
    pos = r.pos;
    return true;
}

} // namespace vnt
