/*
 * Keeps definitions as lists of KEY=value lines, lets them inherit values from a parent, and
 * stores whole collections as length-prefixed records in code page 1252. Changes to a definition's
 * list run through onChanging and onChanged, which keep a name index shared by all collections up
 * to date; look-ups take candidates from that index and check the name each one carries now.
 * Loading probes the complete block before it touches a definition. Locks are meant to be taken in
 * the order collection, definition values, name index, and the index lock comes last because
 * notices run under a definition's lock.
 */
#include "core/VNTDef.h"

#include "core/VNTCodePage.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <climits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vnt {

namespace {

// The name is an ordinary line of the list under this key, but GetAsString does not inherit it: a
// child must not pass for its parent.
const std::string kName = "DEFINITIONNAME";
const std::string kDriver = "DRIVERNAME";
const std::string kUnnamed = "UNNAMED";

// Cuts every byte up to the blank from both ends, so tabs and line breaks go too. The cast keeps
// UTF-8 bytes from 0x80 up from counting as negative and being cut. The result points into the
// caller's text and must not outlive it.
std::string_view trimView(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trimView(s)); }

// The whole trimmed text has to be a number: " +42 " gives 42, while "12px", a lone "+" and a
// value too large for int give the default.
int toIntDef(std::string_view s, int def)
{
    const std::string t = trim(s);
    if (t.empty())
        return def;
    int v = 0;
    const char *first = t.data();
    const char *last = t.data() + t.size();
    // from_chars accepts a minus sign but no plus sign, so the plus is stepped over by hand.
    if (*first == '+')
        ++first;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last)
        return def;
    return v;
}

// Stored numbers are little-endian on every host. A short read returns false and leaves v as it
// was, though the stream may have moved.
bool readInt32(QIODevice &s, qint32 &v)
{
    char b[4];
    if (s.read(b, 4) != 4)
        return false;
    v = qFromLittleEndian<qint32>(b);
    return true;
}

bool writeInt32(QIODevice &s, qint32 v)
{
    char b[4];
    qToLittleEndian<qint32>(v, b);
    return s.write(b, 4) == 4;
}

// Stream position helper: how many bytes lie between the position and the end.
qint64 remaining(QIODevice &s) { return s.size() - s.pos(); }

// The definition name a stored record carries: its first DEFINITIONNAME line, trimmed.
// Lines and keys are ASCII in both code pages: only the value is converted.
std::string recordName(const QByteArray &bytes)
{
    std::string_view value;
    // Kept apart from the value so that an empty first name line still counts and a later one
    // cannot replace it.
    bool found = false;
    ForEachLine(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), [&](std::string_view line) {
        const auto p = line.find('=');
        if (!found && p != std::string_view::npos && SameTextAscii(line.substr(0, p), kName)) {
            value = line.substr(p + 1);
            found = true;
        }
    });
    return found ? trim(Cp1252ToUtf8(value)) : std::string();
}

// Each definition's name and collection as the uniqueness checks see them. A change
// notice runs under the changed definition's lock; reading the others' names from
// here (a leaf lock) keeps it from taking another definition's or the collection's lock.
// The names are also kept by their compare form (nameKey), so a look-up by name costs
// the same with five hundred definitions as with five. A definition between the start
// and the end of a change (an update included) may already carry a name it has not
// stored: it stays in g_changing until its change ends, and every look-up by name
// checks those by the name they carry now.
// Each keeps its interface's address as its own thread made it: others must not
// touch a definition (to convert it) that may be in its destructor.
struct TNameEntry {
    // May be null: a definition outside any collection is indexed as well, and look-ups for one
    // collection skip it by this field.
    const TVNTDefinitions *owner;
    const IVNTDefinition *intf;
    std::string name;
    // The key the definition is filed under in g_byKey; unindex needs it to find the old list
    // after a rename.
    std::string key;
};
struct TChanging {
    const TVNTDefinitions *owner;
    const IVNTDefinition *intf;
};
// Guards the three maps below. Code that holds it takes no other lock, which is what lets a change
// notice use it under a definition's lock.
std::mutex g_namesLock;
std::unordered_map<const TVNTDefinition *, TNameEntry> g_names;
// A list per key, since separate collections may use the same name and an old file may repeat one.
// Each pointer here also has its entry in g_names; the at() calls below rely on that.
std::unordered_map<std::string, std::vector<const TVNTDefinition *>> g_byKey;
std::unordered_map<const TVNTDefinition *, TChanging> g_changing;

std::string nameKey(std::string_view name) { return DefinitionNameKey(name); }

// Under g_namesLock.
void unindex(const TVNTDefinition *d, const std::string &key)
{
    const auto it = g_byKey.find(key);
    if (it == g_byKey.end())
        return;
    // An emptied list is removed together with its key, so names no longer in use do not pile up.
    auto &v = it->second;
    v.erase(std::remove(v.begin(), v.end(), d), v.end());
    if (v.empty())
        g_byKey.erase(it);
}

// Ends a change: takes the definition out of g_changing and files it under its new key in one
// locked step, so no look-up can miss it in between.
void storeName(const TVNTDefinition *d, const TVNTDefinitions *owner, std::string name)
{
    std::string key = nameKey(name);
    const auto *intf = static_cast<const IVNTDefinition *>(d);
    std::lock_guard l(g_namesLock);
    g_changing.erase(d);
    const auto [it, added] = g_names.try_emplace(d, TNameEntry{owner, intf, std::string(), std::string()});
    TNameEntry &e = it->second;
    // A new entry must be filed even when its key is empty, because the fresh entry's key is empty
    // too and would compare equal. A rename from "Alpha" to "ALPHA" keeps the key "alpha" and
    // changes only the stored name.
    if (added || e.key != key) {
        if (!added)
            unindex(d, e.key);
        g_byKey[key].push_back(d);
        e.key = std::move(key);
    }
    e.owner = owner;
    e.name = std::move(name);
}

// Has to run before the definition's memory goes, as the maps hold plain pointers. A second call
// finds nothing and does no harm; the collection's destructor and the definition's own both call
// it.
void forgetName(const TVNTDefinition *d)
{
    std::lock_guard l(g_namesLock);
    g_changing.erase(d);
    const auto it = g_names.find(d);
    if (it == g_names.end())
        return;
    unindex(d, it->second.key);
    g_names.erase(it);
}

// A change of the definition's values begins: its name may change before it is stored.
void markChanging(const TVNTDefinition *d, const TVNTDefinitions *owner)
{
    const auto *intf = static_cast<const IVNTDefinition *>(d);
    std::lock_guard l(g_namesLock);
    g_changing[d] = TChanging{owner, intf};
}

// The definitions of one collection (any when `all`) that may be named `name`:
// those stored under it and those in the middle of a change.
std::vector<std::pair<const TVNTDefinition *, const IVNTDefinition *>> candidates(std::string_view name,
                                                                                  const TVNTDefinitions *owner, bool all)
{
    // The result is only a shortlist: a definition in the middle of a change is listed whatever
    // its name. The pointers carry no reference, so the caller needs the collection's lock to use
    // the objects behind them.
    const std::string key = nameKey(name);
    std::vector<std::pair<const TVNTDefinition *, const IVNTDefinition *>> out;
    std::lock_guard l(g_namesLock);
    if (const auto it = g_byKey.find(key); it != g_byKey.end()) {
        for (const TVNTDefinition *d : it->second) {
            const TNameEntry &e = g_names.at(d);
            if (all || e.owner == owner)
                out.emplace_back(d, e.intf);
        }
    }
    for (const auto &[d, c] : g_changing) {
        // A changing definition is usually still filed under its old name as well. Listed twice,
        // it would look to InternalFind like two definitions of one name and cause a scan of the
        // whole collection.
        const bool listed = std::any_of(out.begin(), out.end(), [d = d](const auto &p) { return p.first == d; });
        if ((all || c.owner == owner) && !listed)
            out.emplace_back(d, c.intf);
    }
    return out;
}

} // namespace

// Must agree with DefinitionNameKey: names that are equal here need the same key, or the index
// would miss them. " Main " and "MAIN" are equal and both have the key "main".
bool SameDefinitionName(std::string_view a, std::string_view b) { return SameTextAscii(trimView(a), trimView(b)); }

std::string DefinitionNameKey(std::string_view name)
{
    std::string key(trimView(name));
    // Only A to Z are folded. Letters outside ASCII keep their case, so names that differ in the
    // case of an umlaut have different keys.
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// A definition in the middle of a change can be listed although its name turns out to be
// different, so a hit means "perhaps" and an empty result means that none matched at that moment.
std::vector<const IVNTDefinition *> DefinitionsPossiblyNamed(std::string_view name)
{
    std::vector<const IVNTDefinition *> out;
    for (const auto &[d, intf] : candidates(name, nullptr, true))
        out.push_back(intf);
    return out;
}

bool IsOneLineValue(std::string_view value)
{
    // Tabs count as control characters and are refused too. In UTF-8 the bytes C2 80 to C2 9F are
    // the second control range; the mask E0 keeps the top three bits, so C2 85 is refused while C2
    // A0, the no-break space, passes.
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        // U+0080 to U+009F
        if (c == 0xC2 && i + 1 < value.size() && (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0x80)
            return false;
    }
    return true;
}

// Only the first character after trimming decides: "1", "true", "Yes" and "10" are true, while
// "0", "on" and an empty text are false.
bool VNTStrToBool(std::string_view value)
{
    const std::string t = trim(value);
    if (t.empty())
        return false;
    switch (t[0]) {
    case '1': case 'T': case 't': case 'Y': case 'y': case 'W': case 'w':
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- TVNTDefinition

TVNTDefinition::TVNTDefinition(TVNTDefinitions *owner) : m_owner(owner)
{
    // The hooks hold this object's address. They are set before Clear, which runs last because it
    // chooses the first name and enters the definition in the name index.
    m_params.OnChanging = [this] { onChanging(); };
    m_params.OnChanged = [this] { onChanged(); };
    Clear();
}

TVNTDefinition::~TVNTDefinition()
{
    // The hooks go first so that tearing down the list cannot call back into a half-destroyed
    // object. Leaving the index last means that no later look-up returns this address.
    m_params.OnChanging = nullptr;
    m_params.OnChanged = nullptr;
    m_parent = nullptr;
    forgetName(this);
}

void *TVNTDefinition::GetInterface(const Guid &iid)
{
    // IUnknown is always reached through IVNTDefinition, so every query for it gives the same
    // address. The pointer is not counted yet; QueryInterface adds the reference.
    if (iid == IUnknown::IID)
        return static_cast<IUnknown *>(static_cast<IVNTDefinition *>(this));
    if (iid == IVNTDefinition::IID)
        return static_cast<IVNTDefinition *>(this);
    return nullptr;
}

bool TVNTDefinition::QueryInterface(const Guid &iid, void **out)
{
    *out = GetInterface(iid);
    if (!*out)
        return false;
    AddRef();
    return true;
}

int TVNTDefinition::AddRef() { return ++m_refs; }

// Takes a reference unless the definition is already on its way out. A count of zero alone is
// normal for one its collection keeps; only together with m_freeOnLast does it mean that the last
// Release has begun to destroy it.
bool TVNTDefinition::TryAddRef()
{
    int n = m_refs.load();
    // A failed exchange reloads n, so the test for zero is made again against the current count.
    do {
        if (n == 0 && m_freeOnLast.load())
            return false;
    } while (!m_refs.compare_exchange_weak(n, n + 1));
    return true;
}

// At zero nothing happens while the collection keeps the definition. Otherwise an owned one goes
// through DestroyItem, which checks the count again under the collection's lock, and one without
// an owner deletes itself. The count is returned from a local because the object may be gone by
// then.
int TVNTDefinition::Release()
{
    const int n = --m_refs;
    if (n == 0 && m_freeOnLast.load()) {
        if (TVNTDefinitions *owner = m_owner.load())
            owner->DestroyItem(this);
        else
            delete this;
    }
    return n;
}

void TVNTDefinition::onChanging()
{
    // The notices caused by putting a name back must not overwrite the name remembered here.
    if (m_reverting)
        return;
    const int i = m_params.IndexOfName(kName);
    m_nameBefore = i < 0 ? std::string() : m_params.ValueFromIndex(i);
    m_hasNameBefore = true;
    // Announced before the list changes, so a look-up by the coming name already finds this
    // definition among the candidates.
    markChanging(this, m_owner.load());
    if (m_onChanging)
        m_onChanging(this);
}

void TVNTDefinition::onChanged()
{
    {
        // Under the values' lock: a GetName caching what it read before this change
        // finishes first, so what it left is dropped here.
        std::lock_guard g(m_valuesLock);
        m_nameValid = false;
    }
    // A nested notice from putting the name back only drops the cached name; the outer call does
    // the rest.
    if (m_reverting)
        return;
    // Only a stored definition becomes modified. New, loading and deleted ones keep their state.
    if (m_state == vdsStored)
        m_state = vdsModified;
    TVNTDefinitions *owner = m_owner.load();
    // With "A" and "B" in one collection, renaming "A" to "B" finds "B" taken, writes "A" back
    // into the list, and storeName below files "A" again. A definition that had no name before
    // skips this check.
    if (owner && m_hasNameBefore && !m_nameBefore.empty()) {
        const int i = m_params.IndexOfName(kName);
        const std::string now = i < 0 ? std::string() : m_params.ValueFromIndex(i);
        // A rename to a name another definition already has does not take place.
        if (now != m_nameBefore && !owner->IsUniqueName(now, this)) {
            m_reverting = true;
            m_params.SetValue(kName, m_nameBefore);
            m_reverting = false;
        }
    }
    m_hasNameBefore = false;
    m_nameBefore.clear();
    const int at = m_params.IndexOfName(kName);
    storeName(this, owner, at < 0 ? std::string() : trim(m_params.ValueFromIndex(at)));
    if (m_onChanged)
        m_onChanged(this);
}

bool TVNTDefinition::GetAsBoolean(const std::string &key) { return VNTStrToBool(GetAsString(key)); }

// A missing, empty or non-numeric value reads as 0 and cannot be told from a stored 0; HasValue
// makes that difference visible.
int TVNTDefinition::GetAsInteger(const std::string &key) { return toIntDef(GetAsString(key), 0); }

// A line of its own wins even when its value is empty, so "KEY=" hides the parent's value. Without
// one the question goes up the chain of parents, and an empty text comes back if none has the key.
std::string TVNTDefinition::GetAsString(const std::string &key)
{
    std::lock_guard g(m_valuesLock);
    const int i = m_params.IndexOfName(key);
    if (i >= 0)
        return trim(m_params.ValueFromIndex(i));
    if (m_parent && !SameTextAscii(key, kName))
        return m_parent->GetAsString(key);
    return {};
}

std::string TVNTDefinition::GetDriver() { return GetAsString(kDriver); }
std::string TVNTDefinition::GetName()
{
    std::lock_guard g(m_valuesLock);
    // Changes inside an update tell nobody until it ends: the list itself is read meanwhile.
    const bool updating = m_params.Updating();
    // During an update the cached name is neither used nor filled, since it could go stale without
    // a notice.
    if (m_nameValid && !updating)
        return m_name;
    const int i = m_params.IndexOfName(kName);
    std::string name = i < 0 ? std::string() : trim(m_params.ValueFromIndex(i));
    if (!updating) {
        m_name = name;
        m_nameValid = true;
    }
    return name;
}
// This is the live list, not a copy. Edits made through it still reach the hooks, but the
// reference itself takes no lock.
TStringList &TVNTDefinition::GetParams() { return m_params; }
Ref<IVNTDefinition> TVNTDefinition::GetParentDefinition()
{
    std::lock_guard g(m_valuesLock);
    return m_parent;
}
std::uint8_t TVNTDefinition::GetState() { return m_state; }
std::uint8_t TVNTDefinition::GetStyle() { return m_style; }
TVNTDefinitionEvent TVNTDefinition::GetOnChanged() { return m_onChanged; }
TVNTDefinitionEvent TVNTDefinition::GetOnChanging() { return m_onChanging; }

void TVNTDefinition::SetAsBoolean(const std::string &key, bool value) { SetAsString(key, value ? "1" : "0"); }
void TVNTDefinition::SetAsInteger(const std::string &key, int value) { SetAsString(key, std::to_string(value)); }

void TVNTDefinition::SetAsString(const std::string &key, const std::string &text)
{
    // GetAsString takes the same lock again below, so it has to be one that a thread can enter
    // twice.
    std::lock_guard g(m_valuesLock);
    const std::string v = trim(text);
    // Compared with the value in effect, inherited or own: setting what already applies changes
    // nothing and sends no notice.
    if (v == GetAsString(key))
        return;
    const int i = m_params.IndexOfName(key);
    // With a parent value of "1" and an own line "0", setting "1" removes the own line, and later
    // changes of the parent show through again.
    if (m_parent && SameTextAscii(m_parent->GetAsString(key), v)) {
        // The key inherits again.
        if (i >= 0)
            m_params.Delete(i);
        return;
    }
    // An empty value gets here without an own line only when the parent has a non-empty one; the
    // added "KEY=" then hides it. A replaced line keeps the spelling of its key.
    if (i < 0)
        m_params.Add(key + "=" + text);
    else if (v.empty())
        m_params.Delete(i);
    else
        m_params.Put(i, m_params.Names(i) + "=" + v);
}

void TVNTDefinition::SetDriver(const std::string &text) { SetAsString(kDriver, text); }
void TVNTDefinition::SetName(const std::string &text) { SetAsString(kName, text); }
void TVNTDefinition::SetOnChanged(TVNTDefinitionEvent e) { m_onChanged = std::move(e); }
void TVNTDefinition::SetOnChanging(TVNTDefinitionEvent e) { m_onChanging = std::move(e); }
void TVNTDefinition::SetParams(const TStringList &lines)
{
    std::lock_guard g(m_valuesLock);
    m_params.Assign(lines);
}

void TVNTDefinition::SetParentDefinition(IVNTDefinition *parent)
{
    // A definition that were its own parent would send a look-up for a missing key round without
    // end.
    if (parent == static_cast<IVNTDefinition *>(this))
        return;
    // The new parent is referenced before the lock is taken, and after the swap this variable
    // holds the old one.
    Ref<IVNTDefinition> old(parent);
    {
        std::lock_guard g(m_valuesLock);
        std::swap(old, m_parent);
    }
    // The old parent is released unlocked: its last release takes the collection's lock.
}

// Unlike SetAsString this neither trims nor looks for an existing line, so a key can end up in the
// list twice. The result is the index Add returns.
int TVNTDefinition::AddParam(const std::string &key, const std::string &value)
{
    std::lock_guard g(m_valuesLock);
    return m_params.Add(key + "=" + value);
}

void TVNTDefinition::Apply() {}

// Removes only a definition that has never reached a file. A stored one stays in the collection,
// and its changed values are not taken back.
void TVNTDefinition::Cancel()
{
    const auto style = m_style.load();
    if (style == vdyNeverStored || (style == vdyPersistent && m_state == vdsNew)) {
        if (TVNTDefinitions *owner = m_owner.load())
            owner->InternalDelete(this);
    }
}

// Returns to a list with nothing but a fresh name: "UNNAMED", or "UNNAMED_1" and so on when that
// is taken in the collection.
void TVNTDefinition::Clear()
{
    TVNTDefinitions *owner = m_owner.load();
    // Made before this definition's lock is taken: the look-up takes the collection's.
    const std::string name = owner ? owner->BuildUniqueName(kUnnamed, this) : kUnnamed;
    std::lock_guard g(m_valuesLock);
    // Done as one update, so that no one is told of the moment in which the list has no name.
    m_params.BeginUpdate();
    m_params.Clear();
    m_params.Add(kName + "=" + name);
    // The old name is forgotten: the new one was made unique.
    m_hasNameBefore = false;
    m_nameBefore.clear();
    m_params.EndUpdate();
    storeName(this, owner, name);
    // A loading definition keeps its state here; ReadFromStream sets the final one itself.
    if (m_state != vdsLoading)
        m_state = vdsNew;
    m_style = vdyNeverStored;
    // Owned by its collection; without one nothing but the last release frees it.
    m_freeOnLast = m_owner.load() == nullptr;
}

void TVNTDefinition::Delete()
{
    // Read before the mark is set, since the test below needs the former state. A stored
    // definition is only marked here and stays in the collection until a save drops it.
    const auto style = m_style.load();
    const auto state = m_state.load();
    // Marked either way: one made in this run that someone still holds reads as
    // gone to every reader (the tree, the settings file) until it leaves.
    m_state = vdsDeleted;
    if (style == vdyNeverStored || (style == vdyPersistent && state == vdsNew))
        if (TVNTDefinitions *owner = m_owner.load())
            owner->InternalDelete(this);
}

bool TVNTDefinition::HasValue(const std::string &key)
{
    int depth = 0;
    return HasValue(key, depth);
}

// Counts in depth how many parents had to be asked: a line found in the grandparent adds 2. If no
// one in the chain has the key, depth becomes INT_MAX. An own line with an empty value answers
// false and stops the search.
bool TVNTDefinition::HasValue(const std::string &key, int &depth)
{
    std::lock_guard g(m_valuesLock);
    const int i = m_params.IndexOfName(key);
    if (i >= 0)
        return !trim(m_params.ValueFromIndex(i)).empty();
    if (m_parent) {
        ++depth;
        return m_parent->HasValue(key, depth);
    }
    depth = INT_MAX;
    return false;
}

void TVNTDefinition::OverrideBy(IVNTDefinition *other, bool force)
{
    if (!other)
        return;
    const TStringList lines = other->GetParams(); // a copy: other may be this one
    for (int i = 0; i < lines.Count(); ++i) {
        // The name line is taken over like any other. Within one collection the other definition
        // still holds that name, so onChanged puts the old one back.
        const std::string name = lines.Names(i);
        const std::string value = lines.Values(name);
        // Without force, empty values leave the present ones alone. SetAsString does the writing,
        // so values equal to the parent's are inherited instead of stored.
        if (force || !value.empty())
            SetAsString(name, value);
    }
}

bool TVNTDefinition::OwnValue(const std::string &key)
{
    std::lock_guard g(m_valuesLock);
    // Asks neither the parent nor the value: an empty own line counts as well.
    return m_params.IndexOfName(key) >= 0;
}

void TVNTDefinition::MarkPersistent()
{
    // Needs a collection and a name, because a later load matches records to definitions by name.
    // From here on the collection keeps the definition even when no one holds a reference.
    if (m_owner.load() && !GetName().empty()) {
        m_style = vdyPersistent;
        m_freeOnLast = false;
    }
}

bool TVNTDefinition::ReadFromStream(QIODevice &stream)
{
    // While this state is set, onChanged does not turn the definition into a modified one.
    m_state = vdsLoading;
    try {
        qint32 len = 0;
        if (!readInt32(stream, len))
            throw EVNTDefStreamError("Definition record is truncated");
        // Checked against what the stream still holds before reading, so a wrong length cannot ask
        // for a huge buffer.
        if (len < 0 || len > remaining(stream))
            throw EVNTDefStreamError("Definition record has a bad length");
        const QByteArray bytes = stream.read(len);
        if (bytes.size() != len)
            throw EVNTDefStreamError("Definition record is truncated");
        TStringList lines;
        lines.SetText(Cp1252ToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
        std::lock_guard g(m_valuesLock);
        // The record is laid over the present lines: keys it does not mention keep their values.
        m_params.BeginUpdate();
        // A key twice in one record comes from a line break that got into a value
        // written before: the line after the break must not set another key.
        // Where the two lines differ neither counts (the key keeps its default);
        // the name is its first line, as the record is found by it.
        struct TKeyLines {
            int first;
            bool differ;
        };
        std::unordered_map<std::string, TKeyLines> keys;
        std::vector<std::string> lineKeys(static_cast<std::size_t>(lines.Count()));
        for (int i = 0; i < lines.Count(); ++i) {
            const auto eq = lines[i].find('=');
            if (eq == std::string::npos)
                continue;
            std::string &key = lineKeys[static_cast<std::size_t>(i)];
            key = UpperAscii(std::string_view(lines[i]).substr(0, eq));
            // An existing entry keeps the index of the first line. For "A=1", "B=2", "A=3" the
            // entry of A has first 0 and differ true, so neither A line is taken; a repeated "A=1"
            // would count once.
            const auto [it, added] = keys.try_emplace(key, TKeyLines{i, false});
            if (!added && lines[i] != lines[it->second.first])
                it->second.differ = true;
        }
        // The keys the definition holds already (its defaults), by their first
        // line: each key of the record is taken once, so what the loop adds is
        // never looked up again, and one pass replaces a search per line.
        std::unordered_map<std::string, int> held;
        for (int i = 0; i < m_params.Count(); ++i) {
            const std::string &p = m_params[i];
            if (const auto eq = p.find('='); eq != std::string::npos)
                held.try_emplace(UpperAscii(std::string_view(p).substr(0, eq)), i);
        }
        // Lines without an equals sign have no key and are appended as they are. The indexes in
        // held stay right because the loop only replaces and appends, never deletes.
        for (int i = 0; i < lines.Count(); ++i) {
            const std::string &line = lines[i];
            const std::string &key = lineKeys[static_cast<std::size_t>(i)];
            int at = -1;
            if (line.find('=') != std::string::npos) {
                const TKeyLines &k = keys.at(key);
                if (k.first != i || (k.differ && key != kName))
                    continue;
                if (const auto h = held.find(key); h != held.end())
                    at = h->second;
            }
            if (at >= 0)
                m_params.Put(at, line);
            else
                m_params.Add(line);
        }
        m_params.EndUpdate();
        const int at = m_params.IndexOfName(kName);
        storeName(this, m_owner.load(), at < 0 ? std::string() : trim(m_params.ValueFromIndex(at)));
    } catch (...) {
        // A failed read leaves no half-filled definition behind, only an unnamed new one. Clear
        // spares the loading state, so the state is set by hand after it.
        Clear();
        m_state = vdsNew;
        throw;
    }
    m_style = vdyPersistent;
    m_freeOnLast = m_owner.load() == nullptr;
    // Set last, so that everything above still counts as loading and not as a change.
    m_state = vdsStored;
    return true;
}

bool TVNTDefinition::WriteToStream(QIODevice &stream)
{
    std::lock_guard g(m_valuesLock);
    // A definition not meant for the file writes nothing, and that counts as success.
    if (m_style != vdyPersistent)
        return true;
    if (m_state == vdsDeleted) {
        if (TVNTDefinitions *owner = m_owner.load())
            owner->InternalDelete(this);
        return true;
    }
    // Converted first because the length word counts stored bytes: "ä" takes two bytes in UTF-8
    // and one in the record.
    const std::string text = Utf8ToCp1252(m_params.Text());
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    if (!writeInt32(stream, static_cast<qint32>(text.size())))
        return false;
    if (stream.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()))
        return false;
    m_state = vdsStored;
    return true;
}

// ---------------------------------------------------------------- TVNTDefinitions

TVNTDefinitions::~TVNTDefinitions()
{
    WriteGuard g(m_lock);
    // Definitions still referenced outside outlive the collection on their own.
    std::vector<TVNTDefinition *> items;
    // Emptied before the definitions are handled, so nothing reaches them through the collection
    // any more.
    items.swap(m_items);
    for (TVNTDefinition *d : items) {
        // The index entry goes while the definition may live on, since it names this collection as
        // owner. Without an owner and with m_freeOnLast set, a later last Release deletes the
        // definition directly.
        forgetName(d);
        d->m_owner = nullptr;
        d->m_freeOnLast = true;
        if (d->RefCount() == 0)
            delete d;
    }
}

void *TVNTDefinitions::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDefinitions>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

// The one place where a collection creates its items; derived collections override it to make
// their own kind. The new item has no reference yet.
TVNTDefinition *TVNTDefinitions::NewItem(TVNTDefinitions *owner) { return new TVNTDefinition(owner); }

// Gives an empty Ref for null and for a definition already being destroyed. adopt takes over the
// count that TryAddRef added; the ordinary constructor would count a second time.
Ref<IVNTDefinition> TVNTDefinitions::handOut(TVNTDefinition *d)
{
    if (!d || !d->TryAddRef())
        return {};
    return Ref<IVNTDefinition>::adopt(d);
}

TVNTDefinitionsEvent TVNTDefinitions::GetAfterLoad() { return m_afterLoad; }
TVNTDefinitionsEvent TVNTDefinitions::GetBeforeLoad() { return m_beforeLoad; }
void TVNTDefinitions::SetAfterLoad(TVNTDefinitionsEvent e) { m_afterLoad = std::move(e); }
void TVNTDefinitions::SetBeforeLoad(TVNTDefinitionsEvent e) { m_beforeLoad = std::move(e); }
bool TVNTDefinitions::GetLoaded() { return false; }

int TVNTDefinitions::GetCount()
{
    ReadGuard g(m_lock);
    return static_cast<int>(m_items.size());
}

Ref<IVNTDefinition> TVNTDefinitions::GetItems(int i)
{
    ReadGuard g(m_lock);
    // A bad index throws, but a good one can still give an empty Ref when the item is just being
    // destroyed.
    if (i < 0 || i >= static_cast<int>(m_items.size()))
        throw EStringListError(i);
    return handOut(m_items[static_cast<std::size_t>(i)]);
}

TVNTDefinition *TVNTDefinitions::InternalAdd()
{
    // The item chooses its unique name while it is constructed, and that takes the read lock of
    // this collection inside the write lock held here.
    WriteGuard g(m_lock);
    TVNTDefinition *d = NewItem(this);
    m_items.push_back(d);
    return d;
}

Ref<IVNTDefinition> TVNTDefinitions::Add()
{
    // Held across both steps, so the new item cannot be removed before the caller's reference
    // exists.
    WriteGuard g(m_lock);
    return handOut(InternalAdd());
}

Ref<IVNTDefinition> TVNTDefinitions::AddInternal()
{
    TVNTDefinition *d = NewItem(nullptr);
    // Without the hooks the default name line is dropped silently, and the definition starts with
    // an empty list. The cached name has to be invalidated by hand, as onChanged does not run.
    d->m_params.OnChanging = nullptr;
    d->m_params.OnChanged = nullptr;
    d->m_params.Clear();
    d->m_nameValid = false;
    d->m_params.OnChanging = [d] { d->onChanging(); };
    d->m_params.OnChanged = [d] { d->onChanged(); };
    // Belongs to no collection and never enters m_items; the last Release frees it.
    d->m_style = vdyStandalone;
    d->m_freeOnLast = true;
    return Ref<IVNTDefinition>(static_cast<IVNTDefinition *>(d));
}

Ref<IVNTDefinition> TVNTDefinitions::AddLoaded()
{
    WriteGuard g(m_lock);
    TVNTDefinition *d = InternalAdd();
    // Starts as if read from a file, so the first change the caller makes turns it into a modified
    // one. Until then it carries the generated name.
    d->m_state = vdsStored;
    d->m_style = vdyPersistent;
    return handOut(d);
}

void TVNTDefinitions::BeginRead() { m_lock.BeginRead(); }
void TVNTDefinitions::BeginWrite() { m_lock.BeginWrite(); }
void TVNTDefinitions::EndRead() { m_lock.EndRead(); }
void TVNTDefinitions::EndWrite() { m_lock.EndWrite(); }

// Returns a plain pointer, so the caller must hold the collection's lock until it has a reference.
// With passOver, Load leaves out the definitions that it has made itself from the same block.
TVNTDefinition *TVNTDefinitions::InternalFind(const std::string &name, const TVNTDefinition *skip,
                                              const std::unordered_set<const TVNTDefinition *> *passOver)
{
    ReadGuard g(m_lock);
    auto matches = [&](const TVNTDefinition *d) {
        return d != skip && !(passOver && passOver->count(d)) &&
               SameDefinitionName(const_cast<TVNTDefinition *>(d)->GetName(), name);
    };
    // The names are read outside the names' lock: GetName takes the definition's own.
    TVNTDefinition *found = nullptr;
    for (const auto &[d, intf] : candidates(name, this, false)) {
        if (!matches(d))
            continue;
        // A second match sends the search through m_items, because the index has no order and the
        // first position must win.
        if (found) {
            // Two of one name (a file written before names had to differ): the first counts.
            for (TVNTDefinition *item : m_items)
                if (matches(item))
                    return item;
            return nullptr;
        }
        found = const_cast<TVNTDefinition *>(d);
    }
    return found;
}

Ref<IVNTDefinition> TVNTDefinitions::FindDefinition(const std::string &name)
{
    // DestroyItem needs the write lock, so the definition cannot be deleted between being found
    // and being referenced.
    ReadGuard g(m_lock);
    return handOut(InternalFind(name, nullptr));
}

Ref<IVNTDefinition> TVNTDefinitions::DefinitionByName(const std::string &name) { return FindDefinition(name); }

// Looks only at stored names under the index lock and touches neither the collection nor a
// definition. That lets onChanged call it while a definition is locked. The definition given as
// skip does not stand in its own way.
bool TVNTDefinitions::IsUniqueName(const std::string &name, const TVNTDefinition *skip)
{
    const std::string key = nameKey(name);
    std::lock_guard l(g_namesLock);
    const auto it = g_byKey.find(key);
    if (it == g_byKey.end())
        return true;
    for (const TVNTDefinition *d : it->second)
        if (d != skip && g_names.at(d).owner == this)
            return false;
    return true;
}

std::string TVNTDefinitions::BuildUniqueName(const std::string &base, const TVNTDefinition *skip)
{
    ReadGuard g(m_lock);
    std::string name = base;
    // Takes the first free number: with "X" and "X_1" in use the result is "X_2".
    for (int n = 1; !IsUniqueName(name, skip); ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

void TVNTDefinitions::InternalDelete(TVNTDefinition *def)
{
    WriteGuard g(m_lock);
    // Works on a copy, since dropping a parent reference can run a last Release that erases an
    // item from m_items.
    for (TVNTDefinition *d : std::vector<TVNTDefinition *>(m_items)) {
        std::lock_guard dg(d->m_valuesLock);
        if (d->m_parent.get() == static_cast<IVNTDefinition *>(def))
            d->m_parent = nullptr;
    }
    // Set only after the loop: while it is false, the children's references can fall to zero
    // without destroying def. If others still hold it, it stays in the list until their last
    // Release.
    def->m_freeOnLast = true;
    if (def->RefCount() == 0)
        DestroyItem(def);
}

void TVNTDefinitions::DestroyItem(TVNTDefinition *def)
{
    WriteGuard g(m_lock);
    // Checked again under the lock, because a reference may have been taken since the caller saw
    // zero.
    if (def->RefCount() != 0)
        return;
    const auto it = std::find(m_items.begin(), m_items.end(), def);
    if (it == m_items.end())
        return; // already on its way out
    m_items.erase(it);
    delete def;
}

// Steps over one record and reports its name without creating anything. Derived collections whose
// records carry more behind them extend this, so that the stream ends at the next record.
bool TVNTDefinitions::ProbeRecord(QIODevice &stream, std::string &name)
{
    qint32 len = 0;
    if (!readInt32(stream, len) || len < 0 || len > remaining(stream))
        return false;
    const QByteArray bytes = stream.read(len);
    if (bytes.size() != len)
        return false;
    name = recordName(bytes);
    return true;
}

bool TVNTDefinitions::ProbeBlock(QIODevice &stream)
{
    qint32 word = 0;
    if (!readInt32(stream, word))
        return false;
    // The sign says only where Load puts the records; 3 and -3 both announce three. Widened first,
    // because the smallest 32-bit number has no positive counterpart in 32 bits.
    const qint64 n = word < 0 ? -static_cast<qint64>(word) : word;
    // Every record needs at least its length word.
    if (n > remaining(stream) / 4)
        return false;
    // Two records of one name would be merged into one definition and the next
    // save would silently drop one of them.
    std::unordered_set<std::string> names;
    for (qint64 k = 0; k < n; ++k) {
        std::string name;
        if (!ProbeRecord(stream, name))
            return false;
        // "Main" and "MAIN" have one key and make the block invalid. Records without a name are
        // exempt, as Load never merges them.
        if (!name.empty() && !names.insert(nameKey(name)).second)
            return false;
    }
    return true;
}

bool TVNTDefinitions::Load(QIODevice &stream)
{
    // Both events run outside the lock, and the later one is raised after a failed load as well.
    if (m_beforeLoad)
        m_beforeLoad(this);
    bool ok = false;
    try {
        WriteGuard g(m_lock);
        // Needed twice: to go back after the probe and to leave the stream where it was when the
        // block is refused. A sequential stream cannot go back and is refused at once.
        const qint64 start = stream.pos();
        // The whole block is checked first, so a short or malformed one changes nothing.
        if (stream.isSequential() || !ProbeBlock(stream)) {
            stream.seek(start);
        } else {
            stream.seek(start);
            qint32 word = 0;
            readInt32(stream, word);
            const bool insert = word < 0;
            const qint64 n = insert ? -static_cast<qint64>(word) : word;
            // The number of items before the load is the fixed place for inserts. Records C, B, A
            // each inserted there end up as A, B, C behind the old items.
            const std::size_t c = m_items.size();
            std::unordered_set<const TVNTDefinition *> made;
            ok = true;
            for (qint64 k = 0; k < n && ok; ++k) {
                const qint64 recStart = stream.pos();
                qint32 len = 0;
                readInt32(stream, len);
                // Read ahead only for the name; the stream then returns to the length word,
                // because ReadFromStream expects the complete record.
                const std::string name = recordName(stream.read(len));
                stream.seek(recStart);
                // Only definitions that were there before the block can match: the block
                // itself holds each name once, and a nameless record always makes a new one.
                TVNTDefinition *d = name.empty() ? nullptr : InternalFind(name, nullptr, &made);
                if (!d) {
                    d = NewItem(this);
                    made.insert(d);
                    if (insert)
                        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(std::min(c, m_items.size())), d);
                    else
                        m_items.push_back(d);
                }
                // Keeps the definition alive while its own notices run during reading.
                Ref<IVNTDefinition> hold = handOut(d);
                ok = d->ReadFromStream(stream);
            }
        }
    } catch (const std::exception &) {
        ok = false;
    }
    if (m_afterLoad)
        m_afterLoad(this);
    return ok;
}

bool TVNTDefinitions::Save(QIODevice &stream)
{
    ReadGuard r(m_lock);
    qint32 n = 0;
    // The count stands before the records, so what writes no record has to be left out here.
    for (TVNTDefinition *d : m_items) {
        const auto style = d->m_style.load();
        if (style == vdyNeverStored || (style == vdyPersistent && d->m_state == vdsDeleted))
            continue;
        ++n;
    }
    WriteGuard w(m_lock);
    // Written negative, which tells Load to insert at one place and so undo the reversed order
    // below.
    if (!writeInt32(stream, -n))
        return false;
    // Last to first: a reader inserting each record at one place restores the order.
    for (int i = static_cast<int>(m_items.size()) - 1; i >= 0; --i) {
        // Writing a record can shrink the list, so the index is brought back into range before it
        // is used.
        if (i >= static_cast<int>(m_items.size()))
            i = static_cast<int>(m_items.size()) - 1;
        if (i < 0)
            break;
        TVNTDefinition *d = m_items[static_cast<std::size_t>(i)];
        Ref<IVNTDefinition> hold;
        if (d->m_state != vdsDeleted)
            hold = handOut(d);
        if (!d->WriteToStream(stream))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- selection columns

void *TVNTSelColumn::GetInterface(const Guid &iid)
{
    // Answers for the column interface first and leaves the rest to the base. The typed calls of
    // the column collection depend on this answer.
    if (iid == IVNTSelColumn::IID)
        return static_cast<IVNTSelColumn *>(this);
    return TVNTDefinition::GetInterface(iid);
}

// The column properties are plain keys in the list, so they inherit from a parent, send change
// notices, and read as empty, 0 or false when missing.
std::string TVNTSelColumn::GetAlias() { return GetAsString("COL_ALIAS"); }
int TVNTSelColumn::GetBezeichnung() { return GetAsInteger("COL_BEZEICHNUNG"); }
int TVNTSelColumn::GetBreite() { return GetAsInteger("COL_BREITE"); }
std::string TVNTSelColumn::GetFeldName() { return GetAsString("COL_FELDNAME"); }
std::string TVNTSelColumn::GetParameter() { return GetAsString("COL_PARAMETER"); }
int TVNTSelColumn::GetPosition() { return GetAsInteger("COL_POSITION"); }
bool TVNTSelColumn::GetShowDeleted() { return GetAsBoolean("COL_SHOWDELETED"); }
char TVNTSelColumn::GetSort()
{
    // Only the first character counts; a zero character stands for no value.
    const std::string v = GetAsString("COL_SORT");
    return v.empty() ? '\0' : v[0];
}
std::string TVNTSelColumn::GetTabelle() { return GetAsString("COL_TABELLE"); }
int TVNTSelColumn::GetTyp() { return GetAsInteger("COL_TYP"); }
void TVNTSelColumn::SetAlias(const std::string &v) { SetAsString("COL_ALIAS", v); }
void TVNTSelColumn::SetBezeichnung(int v) { SetAsInteger("COL_BEZEICHNUNG", v); }
void TVNTSelColumn::SetBreite(int v) { SetAsInteger("COL_BREITE", v); }
void TVNTSelColumn::SetFeldName(const std::string &v) { SetAsString("COL_FELDNAME", v); }
void TVNTSelColumn::SetParameter(const std::string &v) { SetAsString("COL_PARAMETER", v); }
void TVNTSelColumn::SetPosition(int v) { SetAsInteger("COL_POSITION", v); }
void TVNTSelColumn::SetShowDeleted(bool v) { SetAsBoolean("COL_SHOWDELETED", v); }
// A zero character becomes an empty text, which removes an existing non-empty line instead of
// storing the zero.
void TVNTSelColumn::SetSort(char v) { SetAsString("COL_SORT", v ? std::string(1, v) : std::string()); }
void TVNTSelColumn::SetTabelle(const std::string &v) { SetAsString("COL_TABELLE", v); }
void TVNTSelColumn::SetTyp(int v) { SetAsInteger("COL_TYP", v); }

// ---------------------------------------------------------------- selection sections

void *TVNTSelSection::GetInterface(const Guid &iid)
{
    if (iid == IVNTSelSection::IID)
        return static_cast<IVNTSelSection *>(this);
    return TVNTDefinition::GetInterface(iid);
}

int TVNTSelSection::GetBezeichnung() { return GetAsInteger("SEC_BEZEICHNUNG"); }

Ref<IVNTSelColumns> TVNTSelSection::GetColumns()
{
    // Made on first use and then kept, so every call gives the same list. If the registry supplies
    // none, the list is created directly, and a section works without registered services too.
    if (!m_columns)
        m_columns = VNTGetInterface<IVNTSelColumns>(false);
    if (!m_columns)
        m_columns = Ref<IVNTSelColumns>(TVNTObject::Create<TVNTSelColumns>());
    return m_columns;
}

bool TVNTSelSection::GetDistinct() { return GetAsBoolean("SEC_DISTINCT"); }
std::string TVNTSelSection::GetKriterien1() { return GetAsString("SEC_KRITERIEN1"); }
std::string TVNTSelSection::GetKriterien2() { return GetAsString("SEC_KRITERIEN2"); }
int TVNTSelSection::GetOptions() { return GetAsInteger("SEC_OPTIONS"); }
std::string TVNTSelSection::GetTabellen() { return GetAsString("SEC_TABELLEN"); }
bool TVNTSelSection::GetShowDeleted() { return GetAsBoolean("SEC_SHOWDELETED"); }
std::string TVNTSelSection::GetSQL() { return GetAsString("SEC_SQL"); }
int TVNTSelSection::GetUebernahmeHint() { return GetAsInteger("SEC_UEBERNAHMEHINT"); }
int TVNTSelSection::GetUebernahmeText() { return GetAsInteger("SEC_UEBERNAHMETEXT"); }
std::string TVNTSelSection::GetWhereKlausel() { return GetAsString("SEC_WHEREKLAUSEL"); }
void TVNTSelSection::SetBezeichnung(int v) { SetAsInteger("SEC_BEZEICHNUNG", v); }
void TVNTSelSection::SetDistinct(bool v) { SetAsBoolean("SEC_DISTINCT", v); }
void TVNTSelSection::SetKriterien1(const std::string &v) { SetAsString("SEC_KRITERIEN1", v); }
void TVNTSelSection::SetKriterien2(const std::string &v) { SetAsString("SEC_KRITERIEN2", v); }
void TVNTSelSection::SetOptions(int v) { SetAsInteger("SEC_OPTIONS", v); }
void TVNTSelSection::SetTabellen(const std::string &v) { SetAsString("SEC_TABELLEN", v); }
void TVNTSelSection::SetShowDeleted(bool v) { SetAsBoolean("SEC_SHOWDELETED", v); }
void TVNTSelSection::SetSQL(const std::string &v) { SetAsString("SEC_SQL", v); }
void TVNTSelSection::SetUebernahmeHint(int v) { SetAsInteger("SEC_UEBERNAHMEHINT", v); }
void TVNTSelSection::SetUebernahmeText(int v) { SetAsInteger("SEC_UEBERNAHMETEXT", v); }
void TVNTSelSection::SetWhereKlausel(const std::string &v) { SetAsString("SEC_WHEREKLAUSEL", v); }

// The block of columns follows directly behind the section's own record. Reading, writing and
// probing must keep this order, or every later record would be read from the wrong place.
bool TVNTSelSection::ReadFromStream(QIODevice &stream)
{
    if (!TVNTDefinition::ReadFromStream(stream))
        return false;
    return GetColumns()->Load(stream);
}

bool TVNTSelSection::WriteToStream(QIODevice &stream)
{
    // Only a section that writes its record writes its columns.
    const bool writesRecord = GetStyle() == vdyPersistent && GetState() != vdsDeleted;
    if (!TVNTDefinition::WriteToStream(stream))
        return false;
    // A section that wrote no record must not write columns either, because a block without its
    // record would be taken for the next section.
    return !writesRecord || GetColumns()->Save(stream);
}

// ---------------------------------------------------------------- the two collections

void *TVNTSelColumns::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTSelColumns>(this, iid))
        return p;
    return TVNTDefinitions::GetInterface(iid);
}

TVNTDefinition *TVNTSelColumns::NewItem(TVNTDefinitions *owner) { return new TVNTSelColumn(owner); }
// query asks the item for its column interface, which it has because NewItem makes nothing but
// columns here.
Ref<IVNTSelColumn> TVNTSelColumns::GetColItems(int i) { return GetItems(i).query<IVNTSelColumn>(); }
Ref<IVNTSelColumn> TVNTSelColumns::AddCol() { return Add().query<IVNTSelColumn>(); }
Ref<IVNTSelColumn> TVNTSelColumns::AddColInternal() { return AddInternal().query<IVNTSelColumn>(); }
Ref<IVNTSelColumn> TVNTSelColumns::AddColLoaded() { return AddLoaded().query<IVNTSelColumn>(); }
Ref<IVNTSelColumn> TVNTSelColumns::ColumnByName(const std::string &n) { return DefinitionByName(n).query<IVNTSelColumn>(); }
Ref<IVNTSelColumn> TVNTSelColumns::FindColumn(const std::string &n) { return FindDefinition(n).query<IVNTSelColumn>(); }

void *TVNTSelSections::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTSelSections>(this, iid))
        return p;
    return TVNTDefinitions::GetInterface(iid);
}

TVNTDefinition *TVNTSelSections::NewItem(TVNTDefinitions *owner) { return new TVNTSelSection(owner); }
Ref<IVNTSelSection> TVNTSelSections::GetSecItems(int i) { return GetItems(i).query<IVNTSelSection>(); }
Ref<IVNTSelSection> TVNTSelSections::AddSec() { return Add().query<IVNTSelSection>(); }
Ref<IVNTSelSection> TVNTSelSections::AddSecInternal() { return AddInternal().query<IVNTSelSection>(); }
Ref<IVNTSelSection> TVNTSelSections::AddSecLoaded() { return AddLoaded().query<IVNTSelSection>(); }
Ref<IVNTSelSection> TVNTSelSections::FindSection(const std::string &n) { return FindDefinition(n).query<IVNTSelSection>(); }
Ref<IVNTSelSection> TVNTSelSections::SectionByName(const std::string &n) { return DefinitionByName(n).query<IVNTSelSection>(); }

bool TVNTSelSections::ProbeRecord(QIODevice &stream, std::string &name)
{
    if (!TVNTDefinitions::ProbeRecord(stream, name))
        return false;
    // ProbeBlock needs a collection to run on, so an empty one is made for it, and hold frees it
    // at the end. A damaged column block thus rejects the whole file block before any section is
    // changed.
    TVNTSelColumns *probe = TVNTObject::Create<TVNTSelColumns>();
    Ref<IVNTSelColumns> hold(probe);
    return probe->ProbeBlock(stream);
}

void RegisterDefinitionServices()
{
    static std::once_flag once;
    // Repeated calls register nothing twice. GetColumns asks for the column collection registered
    // here before it makes one itself.
    std::call_once(once, [] {
        TVNTMultiInstanceFactory::Create<TVNTDefinitions>("", IVNTDefinitions::IID);
        TVNTMultiInstanceFactory::Create<TVNTSelColumns>("", IVNTSelColumns::IID);
        TVNTMultiInstanceFactory::Create<TVNTSelSections>("", IVNTSelSections::IID);
    });
}

// The list, and with it the file, holds only the encrypted text; GetAsString on such a key returns
// that text. Without a definition the result is empty.
std::string GetDefinitionSecret(IVNTDefinition *def, const std::string &key)
{
    return def ? DecryptDB(def->GetAsString(key)) : std::string();
}

void SetDefinitionSecret(IVNTDefinition *def, const std::string &key, const std::string &clear)
{
    // Stored through SetAsString, so the encrypted text follows the usual rules for inheriting and
    // notices. Without a definition nothing happens.
    if (def)
        def->SetAsString(key, EncryptDB(clear));
}

} // namespace vnt
