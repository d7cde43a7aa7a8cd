#pragma once
// Streamable objects: each class lists its published properties once, in stream
// order, through a binder that either collects the stored values (writing) or
// hands one read value to the matching property (reading).
#include "core/settings/VNTComponentStream.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace vnt {

class TVNTComponent;

class TPropBinder {
public:
    using Getter = std::function<TStreamValue()>;
    using Setter = std::function<bool(const TStreamValue &)>; // false: value does not fit, skipped

    virtual ~TPropBinder() = default;
    virtual bool IsWriting() const = 0;

    // One property: `stored` says whether the writer includes it.
    virtual void Prop(const char *name, const Getter &get, const Setter &set, bool stored) = 0;
    // Properties of an owned object appear as "Name.Sub". An owned object that is a
    // component of its own keeps the properties of its part this program does not know.
    virtual void BeginSub(const char *name, TVNTComponent *sub = nullptr) = 0;
    virtual void EndSub() = 0;

    void Bool(const char *name, bool &v, std::optional<bool> def = {});
    template <class I>
    void Int(const char *name, I &v, std::optional<std::int64_t> def = {})
    {
        static_assert(std::is_integral_v<I>);
        // 32-bit unsigned values travel as their signed 32-bit pattern, as older files hold them.
        constexpr bool u32 = std::is_unsigned_v<I> && sizeof(I) == 4;
        Prop(name,
             [&v] {
                 if constexpr (u32)
                     return TStreamValue::Integer(std::int32_t(v));
                 else
                     return TStreamValue::Integer(std::int64_t(v));
             },
             [&v](const TStreamValue &x) {
                 std::int64_t i;
                 if (!x.AsInt(i))
                     return false;
                 if constexpr (u32) {
                     if (i < 0 && i >= std::numeric_limits<std::int32_t>::min())
                         i += std::int64_t(1) << 32;
                 }
                 if (!InRange<I>(i))
                     return false;
                 v = I(i);
                 return true;
             },
             !def || std::int64_t(v) != *def);
    }
    // A colour: written as its name where it has one (clNone, clWindow, ...).
    void Color(const char *name, std::int32_t &v, std::optional<std::int32_t> def = {});
    void Char(const char *name, char &v);
    // Left out when empty, unless always stored (a property whose new value is not empty).
    void String(const char *name, std::string &v, bool alwaysStored = false);
    void String(const char *name, const std::function<std::string()> &get,
                const std::function<void(const std::string &)> &set);
    void Float(const char *name, double &v, TValueType tag = TValueType::vaExtended);
    // Left out when 0, unless always stored (a property whose new value is not 0).
    void Single(const char *name, float &v, bool alwaysStored = false);
    template <class E>
    void Enum(const char *name, E &v, const std::vector<const char *> &names, std::optional<E> def = {})
    {
        EnumImpl(name, [&v] { return int(v); }, [&v](int i) { v = E(i); }, names,
                 def ? std::optional<int>(int(*def)) : std::nullopt);
    }
    // A set of element names; names this program does not know are kept as they are.
    void Set(const char *name, std::set<std::string> &v);
    // A string list: "Name.Strings", omitted when empty.
    void Strings(const char *name, std::vector<std::string> &v);

    template <class I>
    static bool InRange(std::int64_t i)
    {
        if constexpr (std::is_same_v<I, bool>)
            return i == 0 || i == 1;
        else if constexpr (std::is_signed_v<I>)
            return i >= std::int64_t(std::numeric_limits<I>::min()) && i <= std::int64_t(std::numeric_limits<I>::max());
        else
            return i >= 0 && std::uint64_t(i) <= std::uint64_t(std::numeric_limits<I>::max());
    }

private:
    void EnumImpl(const char *name, const std::function<int()> &get, const std::function<void(int)> &set,
                  const std::vector<const char *> &names, std::optional<int> def);
};

class TVNTComponent {
public:
    TVNTComponent() = default;
    TVNTComponent(const TVNTComponent &) = delete;
    TVNTComponent &operator=(const TVNTComponent &) = delete;
    virtual ~TVNTComponent() = default;

    virtual const char *ClassName() const = 0;
    // Every published property, in stream order.
    virtual void DefineProperties(TPropBinder &b) = 0;
    // Called after the object has been read from a stream.
    virtual void Loaded() {}

    std::string Name; // the component name carried in the stream's object header
    // Properties and child objects read from a stream that no property of this
    // program takes: written back as they were read, so a newer or older file's
    // settings survive a save.
    std::vector<TStreamProperty> UnknownProperties;
    std::vector<TStreamObject> UnknownChildren;
};

using TComponentFactory = std::function<std::unique_ptr<TVNTComponent>()>;

// Classes the reader can create by name.
void RegisterComponentClass(const std::string &className, TComponentFactory factory);
void UnRegisterComponentClass(const std::string &className);
bool IsComponentClassRegistered(const std::string &className);

template <class T>
void RegisterComponentClass()
{
    RegisterComponentClass(T().ClassName(), [] { return std::unique_ptr<TVNTComponent>(new T()); });
}

// The stored properties of an object (what the writer would write).
TStreamObject ComponentToStreamObject(const TVNTComponent &c);
// Applies decoded properties; unknown names and values of the wrong kind are skipped
// (their names are added to `skipped` when given).
void ApplyStreamObject(TVNTComponent &c, const TStreamObject &o, std::vector<std::string> *skipped = nullptr);

std::string WriteComponent(const TVNTComponent &c);
// Reads an object of a registered class. Null with an error for a damaged stream
// or an unknown class; pos is then unchanged.
std::unique_ptr<TVNTComponent> ReadComponent(std::string_view data, std::size_t &pos, std::string &error);
// Reads into an existing object of the same class; on failure the object is untouched.
bool ReadComponentInto(std::string_view data, std::size_t &pos, TVNTComponent &target, std::string &error);

// Colour values and names as the stream stores them.
constexpr std::int32_t clNone = 0x1FFFFFFF;
constexpr std::int32_t clDefault = 0x20000000;
constexpr std::int32_t clSilver = 0xC0C0C0;
constexpr std::int32_t clWindow = std::int32_t(0xFF000005);
constexpr std::int32_t clWindowText = std::int32_t(0xFF000008);
constexpr std::int32_t clHighlight = std::int32_t(0xFF00000D);
constexpr std::int32_t clHighlightText = std::int32_t(0xFF00000E);
bool ColorToIdent(std::int32_t color, std::string &name);
bool IdentToColor(const std::string &name, std::int32_t &color);

} // namespace vnt
