/*
 * Keeps the properties of one object as a list of entries plus named child records, and tracks
 * what was edited. Entries are reached by index through entry() or by name through FindParam(),
 * and changes of a value pass through SetEntryValue(), which raises the modified flag. Many of the
 * changing methods open a Bracket, so nested changes end in one OnChange call. Parents, children
 * and depending records hold references to each other; such a record has to be let go through
 * FreeData(), which breaks the cycles before it drops the reference.
 */
#include "core/VNTDetailData.h"

#include "core/VNTDBDetailFactory.h"
#include "core/VNTDetailParams.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"
#include "core/interfaces/VNTIntfDB.h"

#include <algorithm>
#include <mutex>

namespace vnt {

// Opens an update bracket for its lifetime; the outermost one fires OnChange.
class TVNTDetailData::Bracket {
public:
    explicit Bracket(TVNTDetailData *d) : m_d(d) { m_d->BeginUpdate(); }
    ~Bracket() { m_d->EndUpdate(); }
    // A copy would run EndUpdate() a second time for a single BeginUpdate() and push the count
    // below zero.
    Bracket(const Bracket &) = delete;
    Bracket &operator=(const Bracket &) = delete;

private:
    TVNTDetailData *m_d;
};

// Gives up the caller's reference and takes the record apart first if nobody else needs it. The
// reference count decides: a child holds its parent through m_parentData, so a record with 3
// children and no holder but the caller counts 4. With more holders only the caller's reference
// goes and the links stay.
void FreeData(Ref<IVNTDetailData> &data)
{
    if (!data)
        return;
    // Two records that depend on each other and are held by nobody else.
    {
        // Keeps the partner alive while the link to it is cut. It ends with this block, so a
        // partner nobody else holds dies here and returns its reference to `data` before the count
        // is read again below.
        Ref<IVNTDetailData> dep = data->GetDependingOn();
        if (dep) {
            // With 3 children and a partner pointing back, the count is 1 (caller) + 3 + 1
            // (partner) = 5, which is children + 2. One more holder makes it 6 and the pair stays
            // linked.
            const int refs = data->GetRefCount();
            const int children = data->GetChildCount();
            if (refs == children + 2 && dep->GetDependingOn().get() == data.get())
                data->SetDependingOn(nullptr);
        }
    }
    // Only the caller and the children hold it: break every cycle through it.
    if (data->GetRefCount() <= data->GetChildCount() + 1) {
        // Runs backwards because DeleteChild() erases from the list, which would shift the indices
        // still to come.
        for (int i = data->GetChildCount() - 1; i >= 0; --i)
            data->DeleteChild(i);
        data->SetParentData(nullptr);
        data->SetDependingOn(nullptr);
    }
    data = nullptr;
}

TVNTDetailData::~TVNTDetailData()
{
    // Leave the factory's list first: a factory walking its records holds the
    // list, so this waits until the walk is over and the record is never seen
    // half destroyed.
    if (m_factory)
        m_factory->RemoveDetail(this);
    m_onChange = nullptr; // nobody hears about a record that is going away
    // Virtual, but inside a destructor the call stops at this class: an override in a derived
    // class no longer runs, so such a class must release its own state itself.
    InternalClear();
    // The bare pointer goes before the reference that keeps the factory alive, so it never points
    // at a factory already released.
    m_factory = nullptr;
    m_factoryRef = nullptr;
}

void *TVNTDetailData::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDetailData>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

// Forwards the interface's call to the count kept by the base object. FreeData() bases its
// decisions on this number.
int TVNTDetailData::GetRefCount() { return TVNTObject::GetRefCount(); }

// Stores the same factory twice: the typed pointer for calls such as CmpDetail(), the reference
// for its lifetime. The pointer changes first, so it already names the new factory when the old
// one is released.
void TVNTDetailData::SetFactory(TVNTDBDetailFactory *factory)
{
    m_factory = factory;
    m_factoryRef = factory ? Ref<IVNTDBDetailFactory>(static_cast<IVNTDBDetailFactory *>(factory)) : nullptr;
}

void TVNTDetailData::BeginUpdate()
{
    if (m_update.load() == 0) {
        // DoChanging: nothing is attached to it.
    }
    ++m_update;
}

// Only the step back to zero notifies: a lone SetAlias() counts 0, 1, 0 and fires, while the same
// call inside Assign() counts 1, 2, 1 and stays silent. The count is zero again when the handler
// runs, so a handler that changes the record opens a new outermost bracket and is called again.
void TVNTDetailData::EndUpdate()
{
    if (--m_update == 0 && m_onChange)
        m_onChange(this);
}

// Range check shared by the getters and setters that take an index; a negative index or one at or
// past the count throws. The returned reference survives later AddParam() calls, since the entries
// live on the heap, but not InternalClear().
TVNTDetailData::TDetailEntry &TVNTDetailData::entry(int i)
{
    if (i < 0 || i >= static_cast<int>(m_entries.size()))
        throw EStringListError(i);
    return *m_entries[static_cast<std::size_t>(i)];
}

// Linear search that returns the first match, or -1. AddParam() does not reject duplicates, so a
// second entry of the same name can be reached by index only.
int TVNTDetailData::FindParam(const std::string &name) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (SameTextAscii(m_entries[i]->p.Items, name))
            return static_cast<int>(i);
    return -1;
}

// Raises the flag only when the text really differs and never lowers it: changing "a" to "b" and
// back to "a" leaves the entry modified.
void TVNTDetailData::SetEntryValue(TDetailEntry &e, const std::string &value)
{
    if (e.p.Values != value) {
        e.p.Values = value;
        e.modified = true;
    }
}

// Takes over the child's slot. FreeData() cuts the child's links before the slot itself is
// destroyed on return.
void TVNTDetailData::FreeChild(std::unique_ptr<TChildData> c)
{
    if (c)
        FreeData(c->child);
}

std::string TVNTDetailData::GetAlias(int i) { return entry(i).p.Alias; }
int TVNTDetailData::GetBorder(int i) { return entry(i).p.Border; }
bool TVNTDetailData::GetCheckValues(int i) { return entry(i).p.CheckValues; }
int TVNTDetailData::GetChildCount() { return static_cast<int>(m_children.size()); }

Ref<IVNTDetailData> TVNTDetailData::GetChilds(int i)
{
    if (i < 0 || i >= GetChildCount())
        throw EStringListError(i);
    return m_children[static_cast<std::size_t>(i)]->child;
}

int TVNTDetailData::GetCount() { return static_cast<int>(m_entries.size()); }
Ref<IVNTDetailData> TVNTDetailData::GetDependingOn() { return m_dependingOn; }
std::string TVNTDetailData::GetFremdfeldName(int i) { return entry(i).p.FremdfeldName; }
std::string TVNTDetailData::GetHint(int i) { return entry(i).p.Hint; }
std::string TVNTDetailData::GetIDField() { return m_idField; }
std::string TVNTDetailData::GetIDValue() { return m_idValue; }
int TVNTDetailData::GetIndex(int i) { return entry(i).p.Index; }
std::string TVNTDetailData::GetItemNames(int i) { return entry(i).p.ItemNames; }
std::string TVNTDetailData::GetItems(int i) { return entry(i).p.Items; }
int TVNTDetailData::GetLengths(int i) { return entry(i).p.Lengths; }
std::string TVNTDetailData::GetMask(int i) { return entry(i).p.Mask; }
double TVNTDetailData::GetMax_Datum(int i) { return entry(i).p.Max_Datum; }
std::int64_t TVNTDetailData::GetMax_Int(int i) { return entry(i).p.Max_Int; }
double TVNTDetailData::GetMin_Datum(int i) { return entry(i).p.Min_Datum; }
std::int64_t TVNTDetailData::GetMin_Int(int i) { return entry(i).p.Min_Int; }

bool TVNTDetailData::GetModified(const std::string &name)
{
    const int i = FindParam(name);
    return i >= 0 && m_entries[static_cast<std::size_t>(i)]->modified;
}

std::string TVNTDetailData::GetName0() { return m_name0; }
std::string TVNTDetailData::GetNameField() { return m_nameField; }

// Builds the display name from the fields listed in m_nameFields. One field gives its plain value;
// with the values "a", "b" and "c" the result is "a [bc]", the later ones joined without a
// separator. No fields give an empty string, and a field without an entry adds nothing.
std::string TVNTDetailData::GetNameValue()
{
    if (m_nameFields.empty())
        return {};
    std::string r = GetValueByName(m_nameFields[0]);
    if (m_nameFields.size() >= 2) {
        r += " [";
        for (std::size_t i = 1; i < m_nameFields.size(); ++i)
            r += GetValueByName(m_nameFields[i]);
        r += "]";
    }
    return r;
}

bool TVNTDetailData::GetNeueWerte(int i) { return entry(i).p.NeueWerte; }
std::string TVNTDetailData::GetOldName() { return m_oldName; }
TVNTDetailEvent TVNTDetailData::GetOnChange() { return m_onChange; }
bool TVNTDetailData::GetOptional(int i) { return entry(i).p.Optional; }
int TVNTDetailData::GetOptStorageSize() { return m_optStorageSize; }
Ref<IVNTDetailData> TVNTDetailData::GetParentData() { return m_parentData; }
bool TVNTDetailData::GetPruefrelevant(int i) { return entry(i).p.Pruefrelevant; }
std::string TVNTDetailData::GetStandard(int i) { return entry(i).p.Standard; }
int TVNTDetailData::GetStorageSize() { return m_storageSize; }
int TVNTDetailData::GetTyp(int i) { return entry(i).p.Typ; }

std::string TVNTDetailData::GetValueByName(const std::string &name)
{
    const int i = FindParam(name);
    return i < 0 ? std::string() : m_entries[static_cast<std::size_t>(i)]->p.Values;
}

std::string TVNTDetailData::GetValues(int i) { return entry(i).p.Values; }
std::string TVNTDetailData::GetWertevorrat(int i) { return entry(i).p.Wertevorrat; }
char TVNTDetailData::GetZustand() { return m_zustand; }

void TVNTDetailData::SetAlias(int i, const std::string &text)
{
    Bracket b(this);
    entry(i).p.Alias = text;
}

void TVNTDetailData::SetDependingOn(IVNTDetailData *record)
{
    if (m_dependingOn.get() == record)
        return;
    Bracket b(this);
    m_dependingOn = record;
}

// Picks up the ID value from the entry of that name. If the entry is absent or empty, the earlier
// ID value stays, and a later AddParam() does not fill it in; SetValueByName() does.
void TVNTDetailData::SetIDField(const std::string &name)
{
    if (name == m_idField)
        return;
    m_idField = name;
    const std::string v = GetValueByName(name);
    if (!v.empty())
        m_idValue = v;
}

void TVNTDetailData::SetItemNames(int i, const std::string &text)
{
    Bracket b(this);
    entry(i).p.ItemNames = text;
}

void TVNTDetailData::SetParentData(IVNTDetailData *record)
{
    if (m_parentData.get() == record)
        return;
    Bracket b(this);
    m_parentData = record;
}

void TVNTDetailData::SetModified(const std::string &name, bool flag)
{
    const int i = FindParam(name);
    if (i >= 0)
        m_entries[static_cast<std::size_t>(i)]->modified = flag;
}

void TVNTDetailData::SetName0(const std::string &text) { m_name0 = text; }

// Splits the comma-separated list and takes the name built from the present values as the old
// name. While that name is empty, the old name is left alone, and SetValueByName() can record it
// later.
void TVNTDetailData::SetNameField(const std::string &text)
{
    if (text == m_nameField)
        return;
    m_nameField = text;
    TStringVector fields;
    String2StringList(text, ",", fields);
    m_nameFields = std::move(fields);
    const std::string name = GetNameValue();
    if (!name.empty())
        m_oldName = name;
}

void TVNTDetailData::SetOnChange(TVNTDetailEvent e) { m_onChange = std::move(e); }
void TVNTDetailData::SetOptStorageSize(int n) { m_optStorageSize = n; }

void TVNTDetailData::SetStorageSize(int n)
{
    if (n == m_storageSize)
        return;
    Bracket b(this);
    m_storageSize = n;
}

// Changes a value and keeps the old name, the ID value and the state in step with it. A name
// without an entry is ignored, with no error and no notification.
void TVNTDetailData::SetValueByName(const std::string &name, const std::string &value)
{
    const int i = FindParam(name);
    if (i < 0)
        return;
    Bracket b(this);
    // Has to run before the value is written, or the name before the change is lost. Renaming "a"
    // to "b" and then to "c" keeps "a", because the second call finds the old name already filled.
    if (m_oldName.empty() &&
        std::any_of(m_nameFields.begin(), m_nameFields.end(), [&](const std::string &f) { return SameTextAscii(f, name); }))
        m_oldName = GetNameValue();
    TDetailEntry &e = *m_entries[static_cast<std::size_t>(i)];
    if (e.p.Values == value)
        return;
    SetEntryValue(e, value);
    if (SameTextAscii(name, m_idField))
        m_idValue = value;
    // Other states stay as they are; a record in state vdzNew, for instance, remains new however
    // often its values change.
    if (m_zustand == vdzLoaded || m_zustand == 'V')
        m_zustand = vdzChanged;
}

void TVNTDetailData::SetWertevorrat(int i, const std::string &text)
{
    Bracket b(this);
    entry(i).p.Wertevorrat = text;
}

void TVNTDetailData::SetZustand(char state) { m_zustand = state; }

// Appends the child, makes this record its parent and returns its index. The name is kept beside
// the child, not read from it, and is not checked for duplicates. The child now refers back to
// this record, which is the cycle FreeData() has to break.
int TVNTDetailData::AddChild(const std::string &name, IVNTDetailData *child)
{
    Bracket b(this);
    auto c = std::make_unique<TChildData>();
    c->child = child;
    c->name = name;
    if (child)
        child->SetParentData(this);
    m_children.push_back(std::move(c));
    if (m_zustand == vdzLoaded)
        m_zustand = vdzChanged;
    return GetChildCount() - 1;
}

// Adds an entry that counts as unmodified: storing a non-empty value raises the flag, so it is
// lowered again afterwards. No bracket is opened here, so a direct call does not fire OnChange.
int TVNTDetailData::AddParam(const TVNTDetailParam &p)
{
    auto e = std::make_unique<TDetailEntry>();
    e->p = p;
    e->p.Values.clear();
    SetEntryValue(*e, p.Values);
    e->modified = false;
    m_entries.push_back(std::move(e));
    return GetCount() - 1;
}

void TVNTDetailData::Assign(IVNTDetailData *source)
{
    // InternalClear() drops the parent and depending records. If `source` is one of them, this
    // reference keeps it alive until the copy is done.
    Ref<IVNTDetailData> hold(source);
    Bracket b(this);
    InternalClear();
    if (!source)
        return;
    // Written directly because SetIDField() would look for the value among the entries, which are
    // still empty here.
    m_idField = source->GetIDField();
    m_idValue = source->GetIDValue();
    // The text only: the display name keeps using this record's own field list.
    m_nameField = source->GetNameField();
    for (int i = 0; i < source->GetCount(); ++i) {
        const TVNTDetailParam p = DetailParamAt(source, i);
        const int at = AddParam(p);
        m_entries[static_cast<std::size_t>(at)]->modified = source->GetModified(p.Items);
    }
    for (int i = 0; i < source->GetChildCount(); ++i) {
        // Children always come back as index columns.
        Ref<IVNTDetailData> child;
        if (m_factory) {
            child = m_factory->CreateDetailData(kind::IndexCol);
        } else {
            child = Ref<IVNTDetailData>(TVNTObject::Create<TVNTDetailData>());
            child->SetName0(kind::IndexCol);
        }
        // Must come before AddChild(): Assign() also copies the parent of the source child, and
        // AddChild() then replaces that link with this record.
        child->Assign(source->GetChilds(i).get());
        AddChild(source->ChildName(i), child.get());
    }
    // These two links are shared with the source, not copied as records.
    SetDependingOn(source->GetDependingOn().get());
    SetParentData(source->GetParentData().get());
}

void TVNTDetailData::AssignFromStrings(const TStringList &lines)
{
    Bracket b(this);
    InternalClear();
    for (const TVNTDetailParam &p : DetailParamsFromStrings(lines))
        AddParam(p);
}

Ref<IVNTDetailData> TVNTDetailData::ChildByName(const std::string &name)
{
    const int i = ChildIndex(name);
    return i < 0 ? nullptr : m_children[static_cast<std::size_t>(i)]->child;
}

// Compares child names exactly and returns the first match, or -1.
int TVNTDetailData::ChildIndex(const std::string &name)
{
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

std::string TVNTDetailData::ChildName(int i)
{
    if (i < 0 || i >= GetChildCount())
        throw EStringListError(i);
    return m_children[static_cast<std::size_t>(i)]->name;
}

// Empties the values but keeps the entries, their attributes and the children. An entry that held
// text becomes modified; one already empty does not. The ID value, the old name and the state are
// not touched.
void TVNTDetailData::Clear()
{
    Bracket b(this);
    for (int i = GetCount() - 1; i >= 0; --i)
        SetEntryValue(*m_entries[static_cast<std::size_t>(i)], std::string());
}

void TVNTDetailData::CopyDependingTo(IVNTDetailData *record)
{
    // With this outer bracket OnChange fires even when SetDependingOn() finds the same record and
    // returns early.
    Bracket b(this);
    SetDependingOn(record);
}

void TVNTDetailData::DeleteChild(int i)
{
    if (i < 0 || i >= GetChildCount())
        throw EStringListError(i);
    Bracket b(this);
    // Leaves the list before it is freed, so code that runs during the release sees a list without
    // this child.
    std::unique_ptr<TChildData> c = std::move(m_children[static_cast<std::size_t>(i)]);
    m_children.erase(m_children.begin() + i);
    FreeChild(std::move(c));
    if (m_zustand == vdzLoaded)
        m_zustand = vdzChanged;
}

void TVNTDetailData::DeleteChild(const std::string &name)
{
    const int i = ChildIndex(name);
    if (i >= 0)
        DeleteChild(i);
}

void TVNTDetailData::DeleteChild(IVNTDetailData *child)
{
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->child.get() == child) {
            // Ends the loop after one hit, since the deletion has changed the list being walked.
            DeleteChild(static_cast<int>(i));
            return;
        }
}

int TVNTDetailData::IndexByName(const std::string &name) { return FindParam(name); }

void TVNTDetailData::InitLanguage() {}

// Answers false for an index out of range, where the other calls by index throw.
bool TVNTDetailData::IsModified(int i)
{
    if (i < 0 || i >= GetCount())
        return false;
    return m_entries[static_cast<std::size_t>(i)]->modified;
}

// Makes the present values the new starting point: later edits are measured against them and the
// old name becomes the current one. The state is left to the caller.
void TVNTDetailData::NotModified()
{
    for (auto &e : m_entries)
        e->modified = false;
    m_oldName = GetNameValue();
}

void TVNTDetailData::Sort()
{
    if (m_children.size() < 2)
        return;
    // A merge sort never leaves the range, whatever the factory's comparison answers.
    TVNTDBDetailFactory *f = m_factory;
    // Without a factory the comparison is false for every pair, so all children count as equal and
    // the stable sort keeps their order.
    std::stable_sort(m_children.begin(), m_children.end(), [f](const auto &a, const auto &b) {
        return f && f->CmpDetail(a->child.get(), b->child.get()) < 0;
    });
}

// Takes the record back to no entries, children or links, but keeps the ID, name and state fields.
// Opens no bracket of its own, so callers that want a single notification open one around it.
void TVNTDetailData::InternalClear()
{
    m_entries.clear();
    std::vector<std::unique_ptr<TChildData>> children;
    // The member list is empty before the first child is released, so nothing that runs meanwhile
    // can reach a half-freed child through it.
    children.swap(m_children);
    for (auto &c : children)
        FreeChild(std::move(c));
    SetDependingOn(nullptr);
    SetParentData(nullptr);
}

void RegisterDetailDataService()
{
    static std::once_flag once;
    std::call_once(once, [] { TVNTMultiInstanceFactory::Create<TVNTDetailData>("Unit VNTDetailData", IVNTDetailData::IID); });
}

} // namespace vnt
