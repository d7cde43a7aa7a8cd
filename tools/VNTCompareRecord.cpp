/*
 * Implements a property record in two halves: an attribute set (TCompareLayout) reached through a
 * shared pointer, and the values, change flags, children and links that each record holds itself.
 * Getters read attributes through m_layout; a setter that alters one goes through own(), which
 * first replaces the shared set by a private copy. TCompareRecordPool::Copy fills a new record
 * from a source, lets Intern swap its layout for an equal one already kept, and then copies the
 * children recursively. Several records may point to one interned layout, so nothing may write to
 * it after Intern.
 */
#include "tools/VNTCompareRecord.h"

#include "core/VNTDetailParams.h"
#include "core/VNTObject.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"

#include <algorithm>
#include <functional>

namespace vnt {

// The attributes every record of a kind has alike; Values of the params stay empty.
struct TCompareLayout {
    std::vector<TVNTDetailParam> Params;
    std::string Name0, NameField, IDField;
    // NameField split at its commas, kept so that GetNameValue need not split it again. Whoever
    // sets NameField must refill this too, as SetNameField and CopyInto do.
    TStringVector NameFields;

    // Decides whether two records may share one set, so it has to cover each attribute a getter
    // can return: one left out here would let a copy show another record's attribute. NameFields
    // is left out because it follows from NameField.
    bool operator==(const TCompareLayout &o) const
    {
        // The equal sizes checked here keep the index into o.Params in range below.
        if (Name0 != o.Name0 || NameField != o.NameField || IDField != o.IDField || Params.size() != o.Params.size())
            return false;
        for (std::size_t i = 0; i < Params.size(); ++i) {
            const TVNTDetailParam &a = Params[i], &b = o.Params[i];
            if (a.Alias != b.Alias || a.FremdfeldName != b.FremdfeldName || a.Hint != b.Hint ||
                a.ItemNames != b.ItemNames || a.Items != b.Items || a.Mask != b.Mask || a.Standard != b.Standard ||
                a.Wertevorrat != b.Wertevorrat || a.Border != b.Border || a.Index != b.Index ||
                a.Lengths != b.Lengths || a.Typ != b.Typ || a.Max_Datum != b.Max_Datum ||
                a.Min_Datum != b.Min_Datum || a.Max_Int != b.Max_Int || a.Min_Int != b.Min_Int ||
                a.Optional != b.Optional || a.Pruefrelevant != b.Pruefrelevant || a.NeueWerte != b.NeueWerte ||
                a.CheckValues != b.CheckValues)
                return false;
        }
        return true;
    }

    // Takes in only some of the compared attributes. Equal layouts still hash alike, because
    // whatever is hashed is also compared; layouts that differ elsewhere, say in IDField, merely
    // land in one bucket, where Intern tells them apart with operator==.
    std::size_t Hash() const
    {
        // The shift keeps two equal texts from cancelling out: without it, Name0 and NameField
        // both "Name" would give h ^ h = 0, as would any other equal pair.
        std::size_t h = std::hash<std::string>()(Name0) ^ (std::hash<std::string>()(NameField) << 1);
        for (const TVNTDetailParam &p : Params)
            h = h * 31 + std::hash<std::string>()(p.Items) + std::hash<std::string>()(p.ItemNames) +
                std::hash<std::string>()(p.Wertevorrat) + static_cast<std::size_t>(p.Typ);
        return h;
    }
};

namespace {

class TCompareRecord : public TVNTObject, public virtual IVNTDetailData {
public:
    // Starts with one empty value and one cleared flag per entry of the given layout. The layout
    // counts as shared, since m_ownLayout stays null until the first attribute change.
    explicit TCompareRecord(std::shared_ptr<const TCompareLayout> layout) : m_layout(std::move(layout))
    {
        m_values.resize(m_layout->Params.size());
        m_modified.resize(m_layout->Params.size());
    }

    std::string GetAlias(int i) override { return param(i).Alias; }
    int GetBorder(int i) override { return param(i).Border; }
    bool GetCheckValues(int i) override { return param(i).CheckValues; }
    int GetChildCount() override { return static_cast<int>(m_children.size()); }
    Ref<IVNTDetailData> GetChilds(int i) override { return child(i).second; }
    int GetCount() override { return static_cast<int>(m_values.size()); }
    Ref<IVNTDetailData> GetDependingOn() override { return m_dependingOn; }
    std::string GetFremdfeldName(int i) override { return param(i).FremdfeldName; }
    std::string GetHint(int i) override { return param(i).Hint; }
    std::string GetIDField() override { return m_layout->IDField; }
    std::string GetIDValue() override { return m_idValue; }
    int GetIndex(int i) override { return param(i).Index; }
    std::string GetItemNames(int i) override { return param(i).ItemNames; }
    std::string GetItems(int i) override { return param(i).Items; }
    int GetLengths(int i) override { return param(i).Lengths; }
    std::string GetMask(int i) override { return param(i).Mask; }
    double GetMax_Datum(int i) override { return param(i).Max_Datum; }
    std::int64_t GetMax_Int(int i) override { return param(i).Max_Int; }
    double GetMin_Datum(int i) override { return param(i).Min_Datum; }
    std::int64_t GetMin_Int(int i) override { return param(i).Min_Int; }
    // Unlike the getters by index, which throw on a bad index, the lookups by name answer an
    // unknown name with false or an empty string.
    bool GetModified(const std::string &name) override
    {
        const int i = IndexByName(name);
        return i >= 0 && m_modified[static_cast<std::size_t>(i)];
    }
    std::string GetName0() override { return m_layout->Name0; }
    std::string GetNameField() override { return m_layout->NameField; }
    // Puts the first name field in front and the rest, joined without a separator, in brackets.
    // With the fields A, B, C holding "x", "y", "z" the result is "x [yz]"; with A alone it is
    // "x". The brackets appear for two or more fields even when the further values are empty,
    // giving "x []".
    std::string GetNameValue() override
    {
        const TStringVector &fields = m_layout->NameFields;
        if (fields.empty())
            return {};
        std::string r = GetValueByName(fields[0]);
        if (fields.size() >= 2) {
            r += " [";
            for (std::size_t i = 1; i < fields.size(); ++i)
                r += GetValueByName(fields[i]);
            r += "]";
        }
        return r;
    }
    bool GetNeueWerte(int i) override { return param(i).NeueWerte; }
    std::string GetOldName() override { return m_oldName; }
    TVNTDetailEvent GetOnChange() override { return m_onChange; }
    bool GetOptional(int i) override { return param(i).Optional; }
    int GetOptStorageSize() override { return m_optStorageSize; }
    Ref<IVNTDetailData> GetParentData() override { return m_parentData; }
    bool GetPruefrelevant(int i) override { return param(i).Pruefrelevant; }
    int GetRefCount() override { return TVNTObject::GetRefCount(); }
    std::string GetStandard(int i) override { return param(i).Standard; }
    int GetStorageSize() override { return m_storageSize; }
    int GetTyp(int i) override { return param(i).Typ; }
    std::string GetValueByName(const std::string &name) override
    {
        const int i = IndexByName(name);
        return i < 0 ? std::string() : m_values[static_cast<std::size_t>(i)];
    }
    std::string GetValues(int i) override
    {
        // Called only for its range check, which throws EStringListError before m_values is
        // indexed.
        param(i);
        return m_values[static_cast<std::size_t>(i)];
    }
    std::string GetWertevorrat(int i) override { return param(i).Wertevorrat; }
    char GetZustand() override { return m_zustand; }

    void SetAlias(int i, const std::string &text) override { changeParam(i, [&](TVNTDetailParam &p) { p.Alias = text; }); }
    void SetDependingOn(IVNTDetailData *record) override
    {
        if (m_dependingOn.get() == record)
            return;
        m_dependingOn = record;
        changed();
    }
    // The stored id value moves to the new field's value only if that is not empty; otherwise the
    // earlier id stays, so a record does not lose its id to a field that is missing or not yet
    // filled.
    void SetIDField(const std::string &name) override
    {
        if (name == m_layout->IDField)
            return;
        own().IDField = name;
        const std::string v = GetValueByName(name);
        if (!v.empty())
            m_idValue = v;
    }
    void SetItemNames(int i, const std::string &text) override
    {
        changeParam(i, [&](TVNTDetailParam &p) { p.ItemNames = text; });
    }
    void SetParentData(IVNTDetailData *record) override
    {
        if (m_parentData.get() == record)
            return;
        m_parentData = record;
        changed();
    }
    void SetModified(const std::string &name, bool flag) override
    {
        if (const int i = IndexByName(name); i >= 0)
            m_modified[static_cast<std::size_t>(i)] = flag;
    }
    void SetName0(const std::string &text) override
    {
        if (text != m_layout->Name0)
            own().Name0 = text;
    }
    void SetNameField(const std::string &text) override
    {
        if (text == m_layout->NameField)
            return;
        // own() has to come before the fields are replaced, as other records may still read the
        // shared set. GetNameValue below then already joins the new fields, and its result becomes
        // the old name unless it is empty.
        TCompareLayout &l = own();
        l.NameField = text;
        TStringVector fields;
        String2StringList(text, ",", fields);
        l.NameFields = std::move(fields);
        const std::string name = GetNameValue();
        if (!name.empty())
            m_oldName = name;
    }
    void SetOnChange(TVNTDetailEvent e) override { m_onChange = std::move(e); }
    void SetOptStorageSize(int n) override { m_optStorageSize = n; }
    void SetStorageSize(int n) override
    {
        if (n == m_storageSize)
            return;
        m_storageSize = n;
        changed();
    }
    void SetValueByName(const std::string &name, const std::string &value) override
    {
        const int i = IndexByName(name);
        if (i < 0)
            return;
        const TStringVector &fields = m_layout->NameFields;
        // The name must be caught before the value is overwritten. With one name field going from
        // "a" to "b" and then "c", m_oldName becomes "a" at the first change and keeps it at the
        // second. If the name was empty at first, m_oldName stays empty and the next change tries
        // again.
        if (m_oldName.empty() &&
            std::any_of(fields.begin(), fields.end(), [&](const std::string &f) { return SameTextAscii(f, name); }))
            m_oldName = GetNameValue();
        std::string &v = m_values[static_cast<std::size_t>(i)];
        // Writing an equal value leaves the flag, the id value and the state as they are, but the
        // change handler below still runs.
        if (v != value) {
            v = value;
            m_modified[static_cast<std::size_t>(i)] = true;
            if (SameTextAscii(name, m_layout->IDField))
                m_idValue = value;
            // Only these two states turn into changed; a record in another state, such as vdzNew,
            // keeps it however often its values change.
            if (m_zustand == vdzLoaded || m_zustand == 'V')
                m_zustand = vdzChanged;
        }
        changed();
    }
    void SetWertevorrat(int i, const std::string &text) override
    {
        changeParam(i, [&](TVNTDetailParam &p) { p.Wertevorrat = text; });
    }
    void SetZustand(char state) override { m_zustand = state; }

    // Links both ways: the list holds the child, and the child gets this record as its parent,
    // replacing the one it had. A null record is accepted and takes a place in the list, so
    // indexes still match those of the source. Names are not checked for duplicates; the lookups
    // by name find the first.
    int AddChild(const std::string &name, IVNTDetailData *record) override
    {
        m_children.emplace_back(name, Ref<IVNTDetailData>(record));
        if (record)
            record->SetParentData(this);
        if (m_zustand == vdzLoaded)
            m_zustand = vdzChanged;
        changed();
        return GetChildCount() - 1;
    }
    int AddParam(const TVNTDetailParam &p) override
    {
        // The value goes to m_values and is stripped from the attributes, because a value left in
        // the layout would be carried into a set that other records share.
        TVNTDetailParam attributes = p;
        attributes.Values.clear();
        own().Params.push_back(std::move(attributes));
        m_values.push_back(p.Values);
        m_modified.push_back(false);
        return GetCount() - 1;
    }
    // Makes this record a deep copy of the source, with an attribute set of its own that is not
    // interned. A null source just empties the record.
    void Assign(IVNTDetailData *source) override
    {
        // clearAll drops this record's links, and one of them may be the last reference to the
        // source, for instance when the source is the record this one depends on.
        Ref<IVNTDetailData> hold(source);
        const char zustand = m_zustand;
        const int storage = m_storageSize, optStorage = m_optStorageSize;
        clearAll();
        if (source) {
            auto layout = std::make_shared<TCompareLayout>();
            CopyInto(source, *layout, *this);
            m_ownLayout = layout;
            m_layout = layout;
            for (int i = 0; i < source->GetChildCount(); ++i) {
                Ref<IVNTDetailData> c(static_cast<IVNTDetailData *>(
                    TVNTObject::Create<TCompareRecord>(std::make_shared<const TCompareLayout>())));
                // Assign has to run before AddChild: it gives the child the parent of the source's
                // child, and AddChild then points it to this record. A null child of the source
                // becomes an empty record here, whereas the pool's Copy keeps it null.
                c->Assign(source->GetChilds(i).get());
                AddChild(source->ChildName(i), c.get());
            }
            m_parentData = source->GetParentData();
        }
        // As a full record: the state and sizes stay the record's own.
        m_zustand = zustand;
        // Restoring has to wait until here, since CopyInto has overwritten state and sizes with
        // the source's and AddChild may have turned a loaded state into changed.
        m_storageSize = storage;
        m_optStorageSize = optStorage;
        changed();
    }
    void AssignFromStrings(const TStringList &lines) override
    {
        clearAll();
        m_layout = std::make_shared<TCompareLayout>();
        for (const TVNTDetailParam &p : DetailParamsFromStrings(lines)) {
            AddParam(p);
            m_modified.back() = true;
        }
        changed();
    }
    Ref<IVNTDetailData> ChildByName(const std::string &name) override
    {
        const int i = ChildIndex(name);
        return i < 0 ? nullptr : m_children[static_cast<std::size_t>(i)].second;
    }
    // Child names are compared exactly, while IndexByName ignores ASCII case for entry names.
    int ChildIndex(const std::string &name) override
    {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i].first == name)
                return static_cast<int>(i);
        return -1;
    }
    std::string ChildName(int i) override { return child(i).first; }
    // Empties the values but keeps the entries. Only values that held something are flagged as
    // modified; flags already set stay set.
    void Clear() override
    {
        for (std::size_t i = 0; i < m_values.size(); ++i)
            if (!m_values[i].empty()) {
                m_values[i].clear();
                m_modified[i] = true;
            }
        changed();
    }
    void CopyDependingTo(IVNTDetailData *record) override { SetDependingOn(record); }
    void DeleteChild(int i) override
    {
        child(i);
        // The reference is moved out and the list entry erased before FreeData runs, so whatever
        // the release sets off no longer finds the child in this record.
        Ref<IVNTDetailData> c = std::move(m_children[static_cast<std::size_t>(i)].second);
        m_children.erase(m_children.begin() + i);
        FreeData(c);
        if (m_zustand == vdzLoaded)
            m_zustand = vdzChanged;
        changed();
    }
    void DeleteChild(const std::string &name) override
    {
        if (const int i = ChildIndex(name); i >= 0)
            DeleteChild(i);
    }
    void DeleteChild(IVNTDetailData *record) override
    {
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i].second.get() == record) {
                DeleteChild(static_cast<int>(i));
                // Leaving at once matters: the erase has shifted the later children, and a record
                // listed twice loses only its first place.
                return;
            }
    }
    int IndexByName(const std::string &name) override
    {
        const auto &params = m_layout->Params;
        for (std::size_t i = 0; i < params.size(); ++i)
            if (SameTextAscii(params[i].Items, name))
                return static_cast<int>(i);
        return -1;
    }
    void InitLanguage() override {}
    bool IsModified(int i) override
    {
        return i >= 0 && i < GetCount() && m_modified[static_cast<std::size_t>(i)];
    }
    // Makes the present content the new baseline: no entry counts as modified, and the current
    // name becomes the old name.
    void NotModified() override
    {
        std::fill(m_modified.begin(), m_modified.end(), false);
        m_oldName = GetNameValue();
    }
    // Children keep their order: the order a record's kind sorts them in is the
    // engine's, which the copy has no factory for.
    void Sort() override {}

    // Copies the entries, names, state, sizes and depending-on record (children
    // are the caller's): the attributes into `layout`, the rest into `into`.
    static void CopyInto(IVNTDetailData *source, TCompareLayout &layout, TCompareRecord &into)
    {
        layout.Name0 = source->GetName0();
        layout.IDField = source->GetIDField();
        layout.NameField = source->GetNameField();
        String2StringList(layout.NameField, ",", layout.NameFields);
        const int n = source->GetCount();
        layout.Params.reserve(static_cast<std::size_t>(n));
        into.m_values.clear();
        into.m_modified.clear();
        for (int i = 0; i < n; ++i) {
            TVNTDetailParam p = DetailParamAt(source, i);
            into.m_values.push_back(std::move(p.Values));
            // A moved-from string may still hold text, so it is cleared to make sure that the
            // layout carries no value.
            p.Values.clear();
            into.m_modified.push_back(source->GetModified(p.Items));
            layout.Params.push_back(std::move(p));
        }
        into.m_idValue = source->GetIDValue();
        into.m_oldName = source->GetOldName();
        into.m_zustand = source->GetZustand();
        into.m_storageSize = source->GetStorageSize();
        into.m_optStorageSize = source->GetOptStorageSize();
        into.m_dependingOn = source->GetDependingOn();
    }

protected:
    ~TCompareRecord() override
    {
        // The handler goes first, so that nothing clearAll sets off can call it with a record that
        // is being destroyed.
        m_onChange = nullptr;
        clearAll();
    }
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTDetailData>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }

private:
    // The range check behind the getters and setters by index; a negative index or one past the
    // last entry throws EStringListError.
    const TVNTDetailParam &param(int i) const
    {
        if (i < 0 || static_cast<std::size_t>(i) >= m_layout->Params.size())
            throw EStringListError(i);
        return m_layout->Params[static_cast<std::size_t>(i)];
    }
    std::pair<std::string, Ref<IVNTDetailData>> &child(int i)
    {
        if (i < 0 || i >= GetChildCount())
            throw EStringListError(i);
        return m_children[static_cast<std::size_t>(i)];
    }
    // The record's own attribute set, copied from the shared one on first change.
    TCompareLayout &own()
    {
        if (!m_ownLayout) {
            m_ownLayout = std::make_shared<TCompareLayout>(*m_layout);
            m_layout = m_ownLayout;
        }
        return *m_ownLayout;
    }
    template <class F>
    void changeParam(int i, F change)
    {
        // Checks the index before own(), so a bad index throws without giving the record a
        // needless set of its own.
        param(i);
        change(own().Params[static_cast<std::size_t>(i)]);
        changed();
    }
    void changed()
    {
        if (m_onChange)
            m_onChange(this);
    }
    // Resets entries, children and links, but not the id value, the old name, the state or the
    // sizes. The change handler is not called; that is left to the caller.
    void clearAll()
    {
        m_values.clear();
        m_modified.clear();
        m_ownLayout = std::make_shared<TCompareLayout>();
        m_layout = m_ownLayout;
        std::vector<std::pair<std::string, Ref<IVNTDetailData>>> children;
        // The children are taken out of the member first, so that a release reaching back into
        // this record meets an empty list and not one being walked.
        children.swap(m_children);
        for (auto &c : children)
            FreeData(c.second);
        m_dependingOn = nullptr;
        m_parentData = nullptr;
    }

    // The set the getters read. Const here, because the pool and other copies may hold the same
    // one.
    std::shared_ptr<const TCompareLayout> m_layout;
    std::shared_ptr<TCompareLayout> m_ownLayout; // set once the record has its own set
    // m_values and m_modified run parallel to the layout's Params: an index found by name in
    // Params is used on both without a further check, so an entry must be added to all three.
    std::vector<std::string> m_values;
    std::vector<bool> m_modified;
    std::vector<std::pair<std::string, Ref<IVNTDetailData>>> m_children;
    Ref<IVNTDetailData> m_dependingOn, m_parentData;
    TVNTDetailEvent m_onChange;
    // m_idValue is held apart from m_values, so it can outlast an id field without a value;
    // m_oldName is the name before a name field was changed.
    std::string m_idValue, m_oldName;
    int m_storageSize = 0, m_optStorageSize = 0;
    char m_zustand = vdzNew;

    friend class vnt::TCompareRecordPool;
};

} // namespace

TCompareRecordPool::TCompareRecordPool() = default;
TCompareRecordPool::~TCompareRecordPool() = default;

// Adds up the bucket sizes, as layouts with equal hashes share one map entry.
std::size_t TCompareRecordPool::LayoutCount() const
{
    std::size_t n = 0;
    for (const auto &[hash, layouts] : m_layouts)
        n += layouts.size();
    return n;
}

// Returns the kept layout equal to the given one, or keeps the given one. The caller must use the
// result and drop its own pointer, or nothing is shared. Layouts stay in the pool as long as it
// lives, and records hold theirs beyond that.
std::shared_ptr<const TCompareLayout> TCompareRecordPool::Intern(std::shared_ptr<TCompareLayout> layout)
{
    auto &bucket = m_layouts[layout->Hash()];
    for (const auto &known : bucket)
        if (*known == *layout)
            return known;
    bucket.push_back(layout);
    return bucket.back();
}

Ref<IVNTDetailData> TCompareRecordPool::Copy(IVNTDetailData *source)
{
    if (!source)
        return nullptr;
    Ref<TCompareRecord> copy;
    // A downcast from a virtual base needs dynamic_cast; it also yields null for records of
    // another class, which then take the full copy below.
    auto *kept = dynamic_cast<TCompareRecord *>(source);
    if (kept && !kept->m_ownLayout) {
        // A copy of a pooled copy whose attributes are still the pool's shares them
        // as they stand; a record with its own set may still change it in place.
        copy = TVNTObject::Create<TCompareRecord>(kept->m_layout);
        copy->m_values = kept->m_values;
        copy->m_modified = kept->m_modified;
        copy->m_idValue = kept->m_idValue;
        copy->m_oldName = kept->m_oldName;
        copy->m_zustand = kept->m_zustand;
        copy->m_storageSize = kept->m_storageSize;
        copy->m_optStorageSize = kept->m_optStorageSize;
        copy->m_dependingOn = kept->m_dependingOn;
    } else {
        copy = TVNTObject::Create<TCompareRecord>(std::make_shared<const TCompareLayout>());
        auto layout = std::make_shared<TCompareLayout>();
        TCompareRecord::CopyInto(source, *layout, *copy);
        // Until here the copy has values but an empty layout, so nothing may look up an entry in
        // it before this assignment.
        copy->m_layout = Intern(std::move(layout));
    }
    Ref<IVNTDetailData> result(static_cast<IVNTDetailData *>(copy.get()));
    for (int i = 0; i < source->GetChildCount(); ++i) {
        // The recursive call leaves the child with the source child's parent; AddChild then makes
        // the copy its parent. A null child comes back null and is added as such.
        Ref<IVNTDetailData> c = Copy(source->GetChilds(i).get());
        result->AddChild(source->ChildName(i), c.get());
    }
    // AddChild marks a loaded record changed; the copy keeps the source's state.
    result->SetZustand(source->GetZustand());
    result->SetParentData(source->GetParentData().get());
    return result;
}

} // namespace vnt
