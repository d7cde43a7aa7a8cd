#pragma once
// Server definitions and their collection, and the selection columns and
// sections built on them.
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTSelColumn.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "core/interfaces/IVNTSelSection.h"
#include "core/interfaces/IVNTSelSections.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace vnt {

class TVNTDefinitions;

// One definition. Owned by its collection while free-on-last-release is clear;
// otherwise it destroys itself (and leaves the collection) with its last reference.
class TVNTDefinition : public virtual IVNTDefinition {
public:
    explicit TVNTDefinition(TVNTDefinitions *owner);
    TVNTDefinition(const TVNTDefinition &) = delete;
    TVNTDefinition &operator=(const TVNTDefinition &) = delete;

    bool QueryInterface(const Guid &iid, void **out) override;
    int AddRef() override;
    int Release() override;
    int RefCount() const { return m_refs.load(); }
    TVNTDefinitions *Collection() const { return m_owner.load(); }
    bool FreeOnLastRelease() const { return m_freeOnLast.load(); }

    bool GetAsBoolean(const std::string &key) override;
    int GetAsInteger(const std::string &key) override;
    std::string GetAsString(const std::string &key) override;
    std::string GetDriver() override;
    std::string GetName() override;
    TStringList &GetParams() override;
    Ref<IVNTDefinition> GetParentDefinition() override;
    std::uint8_t GetState() override;
    std::uint8_t GetStyle() override;
    TVNTDefinitionEvent GetOnChanged() override;
    TVNTDefinitionEvent GetOnChanging() override;
    void SetAsBoolean(const std::string &key, bool value) override;
    void SetAsInteger(const std::string &key, int value) override;
    void SetAsString(const std::string &key, const std::string &text) override;
    void SetDriver(const std::string &text) override;
    void SetName(const std::string &text) override;
    void SetOnChanged(TVNTDefinitionEvent e) override;
    void SetOnChanging(TVNTDefinitionEvent e) override;
    void SetParams(const TStringList &lines) override;
    void SetParentDefinition(IVNTDefinition *parent) override;
    int AddParam(const std::string &key, const std::string &value) override;
    void Apply() override;
    void Cancel() override;
    void Clear() override;
    void Delete() override;
    bool HasValue(const std::string &key) override;
    bool HasValue(const std::string &key, int &depth) override;
    void OverrideBy(IVNTDefinition *other, bool force) override;
    bool OwnValue(const std::string &key) override;
    void MarkPersistent() override;
    bool ReadFromStream(QIODevice &stream) override;
    bool WriteToStream(QIODevice &stream) override;

protected:
    virtual ~TVNTDefinition();
    virtual void *GetInterface(const Guid &iid);

private:
    friend class TVNTDefinitions;
    void onChanging();
    void onChanged();
    // Increments unless the definition is already on its way out.
    bool TryAddRef();

    // Values are read by worker threads (a connection's host and login) while the GUI
    // changes them; recursive because change notices read the values again.
    mutable std::recursive_mutex m_valuesLock;
    std::string m_nameBefore;
    bool m_hasNameBefore = false;
    // The trimmed name as GetName gives it: connections and look-ups by name ask for
    // it once per definition of the collection. Dropped with every change notice.
    std::string m_name;
    bool m_nameValid = false;
    bool m_reverting = false;
    TStringList m_params;
    std::atomic<std::uint8_t> m_state{vdsNew};
    std::atomic<std::uint8_t> m_style{vdyNeverStored};
    Ref<IVNTDefinition> m_parent;
    TVNTDefinitionEvent m_onChanging;
    TVNTDefinitionEvent m_onChanged;
    std::atomic<int> m_refs{0};
    std::atomic<bool> m_freeOnLast{false};
    std::atomic<TVNTDefinitions *> m_owner{nullptr};
};

class TVNTDefinitions : public TVNTObject, public virtual IVNTDefinitions {
public:
    TVNTDefinitionsEvent GetAfterLoad() override;
    TVNTDefinitionsEvent GetBeforeLoad() override;
    int GetCount() override;
    Ref<IVNTDefinition> GetItems(int i) override;
    bool GetLoaded() override;
    void SetAfterLoad(TVNTDefinitionsEvent e) override;
    void SetBeforeLoad(TVNTDefinitionsEvent e) override;
    Ref<IVNTDefinition> Add() override;
    Ref<IVNTDefinition> AddInternal() override;
    Ref<IVNTDefinition> AddLoaded() override;
    void BeginRead() override;
    void BeginWrite() override;
    void EndRead() override;
    void EndWrite() override;
    Ref<IVNTDefinition> FindDefinition(const std::string &name) override;
    Ref<IVNTDefinition> DefinitionByName(const std::string &name) override;
    bool Load(QIODevice &stream) override;
    bool Save(QIODevice &stream) override;

    // Removes the definition: children lose it as parent; destroyed at once when
    // nobody holds it, else with its last reference.
    void InternalDelete(TVNTDefinition *def);
    bool IsUniqueName(const std::string &name, const TVNTDefinition *skip);
    std::string BuildUniqueName(const std::string &base, const TVNTDefinition *skip);

    // Checks that one stored record lies wholly inside the stream and moves past it;
    // gives the record's definition name (trimmed, empty when it has none).
    virtual bool ProbeRecord(QIODevice &stream, std::string &name);
    // Checks a whole block (count word and records) without changing anything: every
    // record inside the data, no two records of one name.
    bool ProbeBlock(QIODevice &stream);

protected:
    ~TVNTDefinitions() override;
    void *GetInterface(const Guid &iid) override;
    // The item class.
    virtual TVNTDefinition *NewItem(TVNTDefinitions *owner);

private:
    friend class TVNTDefinition;
    Ref<IVNTDefinition> handOut(TVNTDefinition *d);
    // The first definition of that name; none of passOver (the ones a load made itself).
    TVNTDefinition *InternalFind(const std::string &name, const TVNTDefinition *skip,
                                 const std::unordered_set<const TVNTDefinition *> *passOver = nullptr);
    TVNTDefinition *InternalAdd();
    // Called by a definition whose last reference went while it is to be freed.
    void DestroyItem(TVNTDefinition *def);

    std::vector<TVNTDefinition *> m_items;
    RWLock m_lock;
    TVNTDefinitionsEvent m_beforeLoad;
    TVNTDefinitionsEvent m_afterLoad;
};

class TVNTSelColumn : public TVNTDefinition, public virtual IVNTSelColumn {
public:
    using TVNTDefinition::TVNTDefinition;
    std::string GetAlias() override;
    int GetBezeichnung() override;
    int GetBreite() override;
    std::string GetFeldName() override;
    std::string GetParameter() override;
    int GetPosition() override;
    bool GetShowDeleted() override;
    char GetSort() override;
    std::string GetTabelle() override;
    int GetTyp() override;
    void SetAlias(const std::string &v) override;
    void SetBezeichnung(int v) override;
    void SetBreite(int v) override;
    void SetFeldName(const std::string &v) override;
    void SetParameter(const std::string &v) override;
    void SetPosition(int v) override;
    void SetShowDeleted(bool v) override;
    void SetSort(char v) override;
    void SetTabelle(const std::string &v) override;
    void SetTyp(int v) override;

protected:
    void *GetInterface(const Guid &iid) override;
};

class TVNTSelSection : public TVNTDefinition, public virtual IVNTSelSection {
public:
    using TVNTDefinition::TVNTDefinition;
    int GetBezeichnung() override;
    Ref<IVNTSelColumns> GetColumns() override;
    bool GetDistinct() override;
    std::string GetKriterien1() override;
    std::string GetKriterien2() override;
    int GetOptions() override;
    std::string GetTabellen() override;
    bool GetShowDeleted() override;
    std::string GetSQL() override;
    int GetUebernahmeHint() override;
    int GetUebernahmeText() override;
    std::string GetWhereKlausel() override;
    void SetBezeichnung(int v) override;
    void SetDistinct(bool v) override;
    void SetKriterien1(const std::string &v) override;
    void SetKriterien2(const std::string &v) override;
    void SetOptions(int v) override;
    void SetTabellen(const std::string &v) override;
    void SetShowDeleted(bool v) override;
    void SetSQL(const std::string &v) override;
    void SetUebernahmeHint(int v) override;
    void SetUebernahmeText(int v) override;
    void SetWhereKlausel(const std::string &v) override;
    // The record, then the columns block.
    bool ReadFromStream(QIODevice &stream) override;
    bool WriteToStream(QIODevice &stream) override;

protected:
    void *GetInterface(const Guid &iid) override;

private:
    Ref<IVNTSelColumns> m_columns;
};

class TVNTSelColumns : public TVNTDefinitions, public virtual IVNTSelColumns {
public:
    Ref<IVNTSelColumn> GetColItems(int i) override;
    Ref<IVNTSelColumn> AddCol() override;
    Ref<IVNTSelColumn> AddColInternal() override;
    Ref<IVNTSelColumn> AddColLoaded() override;
    Ref<IVNTSelColumn> ColumnByName(const std::string &name) override;
    Ref<IVNTSelColumn> FindColumn(const std::string &name) override;

protected:
    void *GetInterface(const Guid &iid) override;
    TVNTDefinition *NewItem(TVNTDefinitions *owner) override;
};

class TVNTSelSections : public TVNTDefinitions, public virtual IVNTSelSections {
public:
    Ref<IVNTSelSection> GetSecItems(int i) override;
    Ref<IVNTSelSection> AddSec() override;
    Ref<IVNTSelSection> AddSecInternal() override;
    Ref<IVNTSelSection> AddSecLoaded() override;
    Ref<IVNTSelSection> FindSection(const std::string &name) override;
    Ref<IVNTSelSection> SectionByName(const std::string &name) override;
    // A section's record is followed by its columns block.
    bool ProbeRecord(QIODevice &stream, std::string &name) override;

protected:
    void *GetInterface(const Guid &iid) override;
    TVNTDefinition *NewItem(TVNTDefinitions *owner) override;
};

// Flags stored in definitions and settings: true for a value beginning with
// 1, T, t, Y, y, W or w.
bool VNTStrToBool(std::string_view value);

// Definition names are compared in one way everywhere: without leading and trailing
// blanks and control characters, ignoring the case of ASCII letters.
bool SameDefinitionName(std::string_view a, std::string_view b);
// The form in which two names are equal exactly when SameDefinitionName says they are
// the same: a key for sets and maps of names.
std::string DefinitionNameKey(std::string_view name);

// The definitions (of any collection or none) that may carry the name: each has to be
// checked by its GetName. Found by the name's compare form, not by a walk over all
// of them. The pointers only name the objects: nothing holds them.
std::vector<const IVNTDefinition *> DefinitionsPossiblyNamed(std::string_view name);

// A definition is stored as KEY=value lines: a value that is to stay one value
// holds no line break and no other control character (C0, DEL or C1 in UTF-8).
bool IsOneLineValue(std::string_view value);

} // namespace vnt

namespace vnt {
// Registers the definitions collection, the selection columns and the selection
// sections with the registry as multi-instance services, in this order (once per process).
void RegisterDefinitionServices();
} // namespace vnt

namespace vnt {
// LOGIN and PASSWORD are stored scrambled (EncryptDB). The one place that reads
// and writes such a key in the clear.
std::string GetDefinitionSecret(IVNTDefinition *def, const std::string &key);
void SetDefinitionSecret(IVNTDefinition *def, const std::string &key, const std::string &clear);
} // namespace vnt
