/*
 * Moves objects between their published properties and the tree of stream values that the
 * component stream code encodes. Every typed helper reduces to one Prop call with a getter, a
 * setter and a stored flag, so the binder passed in decides what happens. Writing runs
 * DefineProperties once and collects; reading runs it once for each property in the stream and
 * looks for that one name. What no property takes is kept on the innermost owned component it
 * belongs to, or on the object itself, and goes out again with the next write. A registry guarded
 * by a mutex lets the reader create objects by class name, and a table translates colours to names
 * and back.
 */
#include "core/settings/VNTComponent.h"

#include "core/VNTCodePage.h"

#include <map>
#include <mutex>

namespace vnt {

// ---------------------------------------------------------------- binder helpers

void TPropBinder::Bool(const char *name, bool &v, std::optional<bool> def)
{
    // With a default given, a value equal to it is left out; a later read then leaves the target
    // as it was built, so the default must match the constructor's value.
    Prop(name, [&v] { return TStreamValue::Boolean(v); },
         [&v](const TStreamValue &x) { return x.AsBool(v); }, !def || v != *def);
}

void TPropBinder::Color(const char *name, std::int32_t &v, std::optional<std::int32_t> def)
{
    // The getter prefers a name and falls back to the plain number, so a colour outside the table
    // still survives a round trip.
    Prop(name,
         [&v] {
             std::string ident;
             return ColorToIdent(v, ident) ? TStreamValue::Identifier(ident) : TStreamValue::Integer(v);
         },
         [&v](const TStreamValue &x) {
             std::int64_t i;
             if (x.kind == TStreamValue::Kind::Ident)
                 return IdentToColor(x.Text, v);
             // Accepts the signed and the unsigned form of the same 32 bits: 4278190085 and
             // -16777211 are both 0xFF000005 and both end as clWindow.
             if (!x.AsInt(i) || i < std::numeric_limits<std::int32_t>::min() || i > 0xFFFFFFFFll)
                 return false;
             v = std::int32_t(std::uint32_t(i));
             return true;
         },
         !def || v != *def);
}

void TPropBinder::Char(const char *name, char &v)
{
    // The char is a Windows-1252 byte while stream values hold UTF-8, so it is converted on the
    // way out and back.
    Prop(name, [&v] { return TStreamValue::Str(Cp1252ToUtf8(std::string(1, v))); },
         [&v](const TStreamValue &x) {
             std::int64_t i;
             if (x.kind == TStreamValue::Kind::String) {
                 std::string s;
                 // The text must come to exactly one byte: an empty string, "ab" or a character
                 // outside Windows-1252 is refused and v keeps its value.
                 if (!Utf8ToCp1252Exact(x.Text, s) || s.size() != 1)
                     return false;
                 v = s[0];
                 return true;
             }
             // A character may also come as its code, so 65 gives 'A'; the range check keeps
             // larger numbers from being cut to a byte.
             if (x.AsInt(i) && i >= 0 && i <= 255) {
                 v = char(i);
                 return true;
             }
             return false;
         },
         true);
}

void TPropBinder::String(const char *name, std::string &v, bool alwaysStored)
{
    // The kind is tested first because AsString would accept an identifier as well.
    Prop(name, [&v] { return TStreamValue::Str(v); },
         [&v](const TStreamValue &x) { return x.kind == TStreamValue::Kind::String && x.AsString(v); },
         alwaysStored || !v.empty());
}

void TPropBinder::String(const char *name, const std::function<std::string()> &get,
                         const std::function<void(const std::string &)> &set)
{
    // The value is fetched up front because the stored flag depends on it. When reading, get is
    // not called, and the read binder ignores both the getter and the flag.
    std::string cur = IsWriting() ? get() : std::string();
    // The setter holds set by reference, which is enough because the binders here call it before
    // Prop returns and keep no copy.
    Prop(name, [cur] { return TStreamValue::Str(cur); },
         [&set](const TStreamValue &x) {
             if (x.kind != TStreamValue::Kind::String)
                 return false;
             set(x.Text);
             return true;
         },
         !cur.empty());
}

void TPropBinder::Float(const char *name, double &v, TValueType tag)
{
    // Only the written form depends on the tag; when reading, a float of any width or an integer
    // fits.
    Prop(name, [&v, tag] { return TStreamValue::Floating(v, tag); },
         [&v](const TStreamValue &x) { return x.AsFloat(v); }, v != 0);
}

void TPropBinder::Single(const char *name, float &v, bool alwaysStored)
{
    Prop(name, [&v] { return TStreamValue::Floating(v, TValueType::vaSingle); },
         [&v](const TStreamValue &x) {
             double d;
             if (!x.AsFloat(d))
                 return false;
             v = float(d);
             return true;
         },
         alwaysStored || v != 0);
}

void TPropBinder::EnumImpl(const char *name, const std::function<int()> &get, const std::function<void(int)> &set,
                           const std::vector<const char *> &names, std::optional<int> def)
{
    // As with the string accessors, get runs only for a writer; a reader passes 0, which it never
    // looks at.
    int cur = IsWriting() ? get() : 0;
    Prop(name,
         [cur, &names] {
             // The sign is tested before the cast to an unsigned index. A value without a name is
             // written as its number.
             return cur >= 0 && std::size_t(cur) < names.size() ? TStreamValue::Identifier(names[std::size_t(cur)])
                                                                 : TStreamValue::Integer(cur);
         },
         [&set, &names](const TStreamValue &x) {
             if (x.kind == TStreamValue::Kind::Ident) {
                 // Names must match exactly, case included, and the position in the list is the
                 // value: with names {"a", "b"}, "b" sets 1.
                 for (std::size_t i = 0; i < names.size(); ++i)
                     if (x.Text == names[i]) {
                         set(int(i));
                         return true;
                     }
                 return false;
             }
             std::int64_t i;
             // A number is taken only if it has a name: with two names 0 and 1 fit, 2 is refused.
             // The kind is tested because AsInt would take a boolean too.
             if (x.kind == TStreamValue::Kind::Int && x.AsInt(i) && i >= 0 && std::size_t(i) < names.size()) {
                 set(int(i));
                 return true;
             }
             return false;
         },
         !def || cur != *def);
}

void TPropBinder::Set(const char *name, std::set<std::string> &v)
{
    // The names come out in the sorted order of std::set, not in the order they were read. An
    // empty set is stored as well, so reading it clears a target that starts with elements.
    Prop(name, [&v] { return TStreamValue::SetOf(std::vector<std::string>(v.begin(), v.end())); },
         [&v](const TStreamValue &x) {
             if (x.kind != TStreamValue::Kind::Set)
                 return false;
             v = std::set<std::string>(x.Names.begin(), x.Names.end());
             return true;
         },
         true);
}

void TPropBinder::Strings(const char *name, std::vector<std::string> &v)
{
    // No component is passed here, so an unknown property under this name is kept by the enclosing
    // object.
    BeginSub(name);
    Prop("Strings",
         [&v] {
             std::vector<TStreamValue> items;
             for (const auto &s : v)
                 items.push_back(TStreamValue::Str(s));
             return TStreamValue::ListOf(std::move(items));
         },
         [&v](const TStreamValue &x) {
             if (x.kind != TStreamValue::Kind::List)
                 return false;
             // Lines are gathered apart and moved in at the end, so a list with one element that
             // is not a string leaves v unchanged.
             std::vector<std::string> lines;
             for (const auto &i : x.Items) {
                 if (i.kind != TStreamValue::Kind::String)
                     return false;
                 lines.push_back(i.Text);
             }
             v = std::move(lines);
             return true;
         },
         !v.empty());
    EndSub();
}

// ---------------------------------------------------------------- binders

namespace {

// Collects the stored properties in the order DefineProperties lists them, each under its full
// dotted name. BeginSub and EndSub must pair up, since the stack restores the prefix.
class WriteBinder : public TPropBinder {
public:
    std::vector<TStreamProperty> props;
    bool IsWriting() const override { return true; }
    void Prop(const char *name, const Getter &get, const Setter &, bool stored) override
    {
        // The getter runs only for properties that are stored.
        if (stored)
            props.push_back({prefix + name, get()});
    }
    void BeginSub(const char *name, TVNTComponent *sub) override
    {
        // Remembers the prefix length before it grows: inside "A" and then "B" the prefix is
        // "A.B." and the saved lengths are 0 and 2.
        stack.push_back({prefix.size(), sub});
        prefix += name;
        prefix += '.';
    }
    void EndSub() override
    {
        // Kept properties are added before the prefix is cut back, so "X" kept by the component at
        // "A." goes out as "A.X", after that component's known properties.
        if (TVNTComponent *sub = stack.back().sub)
            for (const auto &p : sub->UnknownProperties)
                props.push_back({prefix + p.Name, p.Value});
        prefix.resize(stack.back().size);
        stack.pop_back();
    }

private:
    struct Level {
        std::size_t size;
        TVNTComponent *sub;
    };
    std::string prefix;
    std::vector<Level> stack;
};

// Empties what owned components kept from an earlier read.
class ForgetBinder : public TPropBinder {
public:
    // False keeps the helpers from fetching values that nobody needs.
    bool IsWriting() const override { return false; }
    void Prop(const char *, const Getter &, const Setter &, bool) override {}
    void BeginSub(const char *, TVNTComponent *sub) override
    {
        // Groups such as string lists come without a component and have nothing to clear.
        if (sub) {
            sub->UnknownProperties.clear();
            sub->UnknownChildren.clear();
        }
    }
    void EndSub() override {}
};

// Offers one stream property to the object. While DefineProperties runs, it compares the full name
// with each property listed and notes which owned component the name falls under. It only refers
// to the property, which must outlive it.
class ReadBinder : public TPropBinder {
public:
    ReadBinder(const TStreamProperty &p) : prop(p) {}
    const TStreamProperty &prop;
    // matched means the name was found, applied that the setter also took the value;
    // ApplyStreamObject treats the two differently.
    bool matched = false;
    bool applied = false;
    // The innermost owned component whose part of the stream the property lies in.
    TVNTComponent *owner = nullptr;
    // Length of the dotted prefix to strip before the property is stored with its owner.
    std::size_t ownerPrefix = 0;

    bool IsWriting() const override { return false; }
    void Prop(const char *name, const Getter &, const Setter &set, bool) override
    {
        // Compares length, prefix and last part in place, so no joined string is built for each
        // candidate. The first match wins and later ones are ignored.
        if (matched || prop.Name.size() != prefix.size() + std::char_traits<char>::length(name) ||
            prop.Name.compare(0, prefix.size(), prefix) != 0 || prop.Name.compare(prefix.size(), std::string::npos, name) != 0)
            return;
        matched = true;
        applied = set(prop.Value);
    }
    void BeginSub(const char *name, TVNTComponent *sub) override
    {
        stack.push_back(prefix.size());
        prefix += name;
        prefix += '.';
        // A longer matching prefix replaces a shorter one: for "A.B.X" the component at "A." is
        // noted with length 2, then the one at "A.B." with length 4. The name must go on past the
        // prefix, so what is kept is never empty.
        if (sub && prefix.size() > ownerPrefix && prop.Name.size() > prefix.size() &&
            prop.Name.compare(0, prefix.size(), prefix) == 0) {
            owner = sub;
            ownerPrefix = prefix.size();
        }
    }
    void EndSub() override
    {
        prefix.resize(stack.back());
        stack.pop_back();
    }

private:
    std::string prefix;
    std::vector<std::size_t> stack;
};

std::mutex &RegistryMutex()
{
    // Created on first use, so classes can be registered from static initialisers in any order.
    static std::mutex m;
    return m;
}

std::map<std::string, TComponentFactory> &Registry()
{
    static std::map<std::string, TComponentFactory> r;
    return r;
}

TComponentFactory FindFactory(const std::string &name)
{
    // Returns a copy so the factory runs after the lock is released; a factory that itself
    // registers or looks up a class would otherwise block on the mutex.
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(name);
    return it == Registry().end() ? TComponentFactory() : it->second;
}

} // namespace

void RegisterComponentClass(const std::string &className, TComponentFactory factory)
{
    std::lock_guard lock(RegistryMutex());
    // Registering a name again replaces the earlier factory.
    Registry()[className] = std::move(factory);
}

void UnRegisterComponentClass(const std::string &className)
{
    std::lock_guard lock(RegistryMutex());
    Registry().erase(className);
}

bool IsComponentClassRegistered(const std::string &className)
{
    // A name registered with an empty factory counts as not registered.
    return bool(FindFactory(className));
}

TStreamObject ComponentToStreamObject(const TVNTComponent &c)
{
    // Writing only reads the properties; the binder interface is shared with reading.
    auto &obj = const_cast<TVNTComponent &>(c);
    WriteBinder w;
    obj.DefineProperties(w);
    TStreamObject o;
    o.ClassName = c.ClassName();
    o.Name = c.Name;
    o.Properties = std::move(w.props);
    // Kept properties follow the known ones. Those of owned components are already in place, added
    // by EndSub.
    o.Properties.insert(o.Properties.end(), c.UnknownProperties.begin(), c.UnknownProperties.end());
    o.Children = c.UnknownChildren;
    return o;
}

void ApplyStreamObject(TVNTComponent &c, const TStreamObject &o, std::vector<std::string> *skipped)
{
    c.Name = o.Name;
    // Clears what an earlier read left behind, here and in the owned components, so reading twice
    // into one object does not write old leftovers back.
    c.UnknownProperties.clear();
    ForgetBinder forget;
    c.DefineProperties(forget);
    // Each property costs one full pass over DefineProperties. They are applied in stream order,
    // so of two with the same name the last value that fits stays; properties absent from the
    // stream keep their present value.
    for (const auto &p : o.Properties) {
        ReadBinder r(p);
        c.DefineProperties(r);
        // Lists unknown names as well as known ones whose value was refused.
        if (!r.applied && skipped)
            skipped->push_back(p.Name);
        // A property of this program whose value does not fit is dropped; one the
        // program does not know is kept for the next write.
        if (r.matched)
            continue;
        // The owner gets the name relative to itself: "A.B.X" with a prefix of length 4 is kept as
        // "X", and the writer puts the prefix back.
        if (r.owner)
            r.owner->UnknownProperties.push_back({p.Name.substr(r.ownerPrefix), p.Value});
        else
            c.UnknownProperties.push_back(p);
    }
    c.UnknownChildren = o.Children;
}

std::string WriteComponent(const TVNTComponent &c)
{
    return WriteComponentStream(ComponentToStreamObject(c));
}

std::unique_ptr<TVNTComponent> ReadComponent(std::string_view data, std::size_t &pos, std::string &error)
{
    // Works on a copy of the position; the caller's moves only once the object is complete.
    std::size_t p = pos;
    TStreamObject o;
    if (!ReadComponentStream(data, p, o, error))
        return nullptr;
    TComponentFactory f = FindFactory(o.ClassName);
    if (!f) {
        error = "class " + o.ClassName + " is not registered";
        return nullptr;
    }
    std::unique_ptr<TVNTComponent> c = f();
    ApplyStreamObject(*c, o);
    // Runs after every property has been applied, so the object can rely on their final values.
    c->Loaded();
    pos = p;
    return c;
}

bool ReadComponentInto(std::string_view data, std::size_t &pos, TVNTComponent &target, std::string &error)
{
    std::size_t p = pos;
    TStreamObject o;
    if (!ReadComponentStream(data, p, o, error))
        return false;
    // The check stands before the first change to target, and the class name must match exactly.
    if (o.ClassName != target.ClassName()) {
        error = "stream holds " + o.ClassName + ", not " + target.ClassName();
        return false;
    }
    ApplyStreamObject(target, o);
    target.Loaded();
    pos = p;
    return true;
}

// ---------------------------------------------------------------- colours

namespace {

struct ColorName {
    std::int32_t value;
    const char *name;
};

// Plain colours hold blue, green and red from the high byte down, so clRed is 0x0000FF. System
// colours have 0xFF in the top byte and an index in the low one; they are negative as 32-bit
// integers, hence the casts.
const ColorName kColors[] = {
    {0x000000, "clBlack"}, {0x000080, "clMaroon"}, {0x008000, "clGreen"}, {0x008080, "clOlive"},
    {0x800000, "clNavy"}, {0x800080, "clPurple"}, {0x808000, "clTeal"}, {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"}, {0x0000FF, "clRed"}, {0x00FF00, "clLime"}, {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"}, {0xFF00FF, "clFuchsia"}, {0xFFFF00, "clAqua"}, {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"}, {0xF0CAA6, "clSkyBlue"}, {0xF0FBFF, "clCream"}, {0xA4A0A0, "clMedGray"},
    {clNone, "clNone"}, {clDefault, "clDefault"},
    {std::int32_t(0xFF000000), "clScrollBar"}, {std::int32_t(0xFF000001), "clBackground"},
    {std::int32_t(0xFF000002), "clActiveCaption"}, {std::int32_t(0xFF000003), "clInactiveCaption"},
    {std::int32_t(0xFF000004), "clMenu"}, {clWindow, "clWindow"},
    {std::int32_t(0xFF000006), "clWindowFrame"}, {std::int32_t(0xFF000007), "clMenuText"},
    {clWindowText, "clWindowText"}, {std::int32_t(0xFF000009), "clCaptionText"},
    {std::int32_t(0xFF00000A), "clActiveBorder"}, {std::int32_t(0xFF00000B), "clInactiveBorder"},
    {std::int32_t(0xFF00000C), "clAppWorkSpace"}, {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"}, {std::int32_t(0xFF00000F), "clBtnFace"},
    {std::int32_t(0xFF000010), "clBtnShadow"}, {std::int32_t(0xFF000011), "clGrayText"},
    {std::int32_t(0xFF000012), "clBtnText"}, {std::int32_t(0xFF000013), "clInactiveCaptionText"},
    {std::int32_t(0xFF000014), "clBtnHighlight"}, {std::int32_t(0xFF000015), "cl3DDkShadow"},
    {std::int32_t(0xFF000016), "cl3DLight"}, {std::int32_t(0xFF000017), "clInfoText"},
    {std::int32_t(0xFF000018), "clInfoBk"}, {std::int32_t(0xFF00001A), "clHotLight"},
    {std::int32_t(0xFF00001B), "clGradientActiveCaption"}, {std::int32_t(0xFF00001C), "clGradientInactiveCaption"},
    {std::int32_t(0xFF00001D), "clMenuHighlight"}, {std::int32_t(0xFF00001E), "clMenuBar"},
};

} // namespace

bool ColorToIdent(std::int32_t color, std::string &name)
{
    for (const auto &c : kColors)
        if (c.value == color) {
            name = c.name;
            return true;
        }
    return false;
}

bool IdentToColor(const std::string &name, std::int32_t &color)
{
    // Equal length is required first, which also keeps the index below inside the table's name.
    for (const auto &c : kColors)
        if (name.size() == std::char_traits<char>::length(c.name)) {
            bool eq = true;
            // Setting bit 0x20 folds the case of ASCII letters: 'W' (0x57) and 'w' (0x77) both
            // give 0x77. Digits already have that bit.
            for (std::size_t i = 0; i < name.size() && eq; ++i)
                eq = (name[i] | 0x20) == (c.name[i] | 0x20);
            if (eq) {
                color = c.value;
                return true;
            }
        }
    return false;
}

} // namespace vnt
