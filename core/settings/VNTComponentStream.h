#pragma once
// Binary component streams as the settings file stores them: "TPF0", class name,
// object name, then every stored property by name with a tagged value, then the
// child objects. 8-bit text is Windows-1252.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

// Value tags of the stream format; the numbers are part of the file format.
enum class TValueType : std::uint8_t {
    vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5,
    vaString = 6, vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11,
    vaLString = 12, vaNil = 13, vaCollection = 14, vaSingle = 15, vaCurrency = 16,
    vaDate = 17, vaWString = 18, vaInt64 = 19, vaUTF8String = 20, vaDouble = 21,
};

struct TStreamProperty;

// One decoded property value. Text is held as UTF-8 whatever width it had in the stream.
struct TStreamValue {
    enum class Kind { Int, Float, String, Ident, Bool, Set, List, Collection, Binary, Nil };
    struct Item {        // one collection item
        bool HasIndex = false;
        std::int64_t Index = 0;
        std::vector<TStreamProperty> Properties;
    };

    Kind kind = Kind::Nil;
    std::int64_t Int = 0;
    double Float = 0;
    bool Bool = false;
    std::string Text;                 // String, Ident, Binary (raw bytes)
    std::vector<std::string> Names;   // Set
    std::vector<TStreamValue> Items;  // List
    std::vector<Item> Collection;     // Collection
    // Float tag used when writing (vaExtended, vaSingle, vaDouble, vaDate, vaCurrency);
    // after reading: the tag the value came with.
    TValueType Tag = TValueType::vaNull;

    static TStreamValue Integer(std::int64_t v);
    static TStreamValue Floating(double v, TValueType tag = TValueType::vaExtended);
    static TStreamValue Str(std::string v);
    static TStreamValue Identifier(std::string v);
    static TStreamValue Boolean(bool v);
    static TStreamValue SetOf(std::vector<std::string> names);
    static TStreamValue ListOf(std::vector<TStreamValue> items);
    static TStreamValue BinaryOf(std::string bytes);

    // Lenient conversions used by property setters; false when the value does not fit.
    bool AsInt(std::int64_t &out) const;
    bool AsFloat(double &out) const;
    bool AsBool(bool &out) const;
    bool AsString(std::string &out) const;
};

struct TStreamProperty {
    std::string Name;
    TStreamValue Value;
};

struct TStreamObject {
    std::string ClassName;
    std::string Name;
    int Flags = 0;        // filer flags of the prefix byte (inherited, child position, inline)
    std::int64_t ChildPos = 0;
    std::vector<TStreamProperty> Properties;
    std::vector<TStreamObject> Children;
};

// Encodes one object with its "TPF0" signature.
std::string WriteComponentStream(const TStreamObject &obj);
// Decodes one object starting at pos (which must point at "TPF0"); on success pos is
// moved past it. On failure returns false with a message, and out and pos are untouched.
bool ReadComponentStream(std::string_view data, std::size_t &pos, TStreamObject &out, std::string &error);

// 10-byte x87 extended floats.
void DoubleToExtended(double v, unsigned char out[10]);
double ExtendedToDouble(const unsigned char in[10]);

// UTF-8 to Windows-1252; false when a character has no 8-bit form.
bool Utf8ToCp1252Exact(std::string_view s, std::string &out);

} // namespace vnt
