/*
 * Declares the record with its entries, children and links, and the bookkeeping that notices
 * changes. Callers work through the interface methods, by index or by name, while the private part
 * keeps the values, the modified flags and the nesting count together. The record is reference
 * counted and linked in both directions to parent and children, so its lifetime depends on those
 * links being cut.
 */
#pragma once
// The property record: the one container through which windows read and edit
// the properties of a database object.
#include "core/VNTObject.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"

#include <atomic>
#include <memory>
#include <vector>

namespace vnt {

class TVNTDBDetailFactory;

class TVNTDetailData : public TVNTObject, public virtual IVNTDetailData {
public:
    std::string GetAlias(int i) override;
    int GetBorder(int i) override;
    bool GetCheckValues(int i) override;
    int GetChildCount() override;
    Ref<IVNTDetailData> GetChilds(int i) override;
    int GetCount() override;
    Ref<IVNTDetailData> GetDependingOn() override;
    std::string GetFremdfeldName(int i) override;
    std::string GetHint(int i) override;
    std::string GetIDField() override;
    std::string GetIDValue() override;
    int GetIndex(int i) override;
    std::string GetItemNames(int i) override;
    std::string GetItems(int i) override;
    int GetLengths(int i) override;
    std::string GetMask(int i) override;
    double GetMax_Datum(int i) override;
    std::int64_t GetMax_Int(int i) override;
    double GetMin_Datum(int i) override;
    std::int64_t GetMin_Int(int i) override;
    bool GetModified(const std::string &name) override;
    std::string GetName0() override;
    std::string GetNameField() override;
    std::string GetNameValue() override;
    bool GetNeueWerte(int i) override;
    std::string GetOldName() override;
    TVNTDetailEvent GetOnChange() override;
    bool GetOptional(int i) override;
    int GetOptStorageSize() override;
    Ref<IVNTDetailData> GetParentData() override;
    bool GetPruefrelevant(int i) override;
    int GetRefCount() override;
    std::string GetStandard(int i) override;
    int GetStorageSize() override;
    int GetTyp(int i) override;
    std::string GetValueByName(const std::string &name) override;
    std::string GetValues(int i) override;
    std::string GetWertevorrat(int i) override;
    char GetZustand() override;
    void SetAlias(int i, const std::string &text) override;
    void SetDependingOn(IVNTDetailData *record) override;
    void SetIDField(const std::string &name) override;
    void SetItemNames(int i, const std::string &text) override;
    void SetParentData(IVNTDetailData *record) override;
    void SetModified(const std::string &name, bool flag) override;
    void SetName0(const std::string &text) override;
    void SetNameField(const std::string &text) override;
    void SetOnChange(TVNTDetailEvent e) override;
    void SetOptStorageSize(int n) override;
    void SetStorageSize(int n) override;
    void SetValueByName(const std::string &name, const std::string &value) override;
    void SetWertevorrat(int i, const std::string &text) override;
    void SetZustand(char state) override;
    int AddChild(const std::string &name, IVNTDetailData *child) override;
    int AddParam(const TVNTDetailParam &p) override;
    void Assign(IVNTDetailData *source) override;
    void AssignFromStrings(const TStringList &lines) override;
    Ref<IVNTDetailData> ChildByName(const std::string &name) override;
    int ChildIndex(const std::string &name) override;
    std::string ChildName(int i) override;
    void Clear() override;
    void CopyDependingTo(IVNTDetailData *record) override;
    void DeleteChild(int i) override;
    void DeleteChild(const std::string &name) override;
    void DeleteChild(IVNTDetailData *child) override;
    int IndexByName(const std::string &name) override;
    void InitLanguage() override;
    bool IsModified(int i) override;
    void NotModified() override;
    void Sort() override;

    // The factory that made the record; the record keeps it alive. Empty clears both.
    TVNTDBDetailFactory *GetFactory() const { return m_factory; }
    void SetFactory(TVNTDBDetailFactory *factory);

protected:
    // Protected, so outside code can neither delete a record directly nor place one on the stack;
    // its lifetime follows the reference count.
    ~TVNTDetailData() override;
    void *GetInterface(const Guid &iid) override;
    // Frees entries and children and drops parent and depending-on record.
    virtual void InternalClear();

private:
    // One property: its attributes and value, with the flag that tells whether the value was
    // changed since it was added or last reset.
    struct TDetailEntry {
        TVNTDetailParam p;
        bool modified = false;
    };
    // A child and the name it was added under. The name belongs to this slot, so ChildIndex()
    // finds the child without asking it.
    struct TChildData {
        Ref<IVNTDetailData> child;
        std::string name;
    };
    class Bracket;

    TDetailEntry &entry(int i);
    int FindParam(const std::string &name) const;
    // The one place that compares old and new text; writing p.Values elsewhere would bypass the
    // modified flag.
    void SetEntryValue(TDetailEntry &e, const std::string &value);
    void BeginUpdate();
    void EndUpdate();
    void FreeChild(std::unique_ptr<TChildData> c);

    std::string m_name0;
    // Held by pointer so that a reference from entry() stays valid while the list grows.
    std::vector<std::unique_ptr<TDetailEntry>> m_entries;
    // m_nameField split at the commas. Assign() copies the text alone, so after a copy the two may
    // differ, and GetNameValue() follows this list.
    std::vector<std::string> m_nameFields;
    Ref<IVNTDetailData> m_dependingOn;
    // A counted reference, not a weak one: parent and child keep each other alive until one side
    // is cut.
    Ref<IVNTDetailData> m_parentData;
    TVNTDetailEvent m_onChange;
    // State letter. Value edits and child changes move a loaded record to vdzChanged; SetZustand()
    // sets it without conditions or notification.
    char m_zustand = vdzNew;
    std::vector<std::unique_ptr<TChildData>> m_children;
    // Typed view of the factory, valid as long as m_factoryRef holds it; SetFactory() changes
    // both.
    TVNTDBDetailFactory *m_factory = nullptr;
    Ref<IVNTDBDetailFactory> m_factoryRef;
    int m_storageSize = 0;
    // Unlike m_storageSize, changing this does not fire OnChange.
    int m_optStorageSize = 0;
    // Nesting depth of open brackets; OnChange fires when it returns to 0. The atomic covers this
    // count alone, not the other fields.
    std::atomic<int> m_update{0};
    std::string m_nameField;
    std::string m_idField;
    // Kept apart from the entries, so it can outlive them: Clear() and InternalClear() leave it in
    // place.
    std::string m_idValue;
    // Display name before the first rename; NotModified() moves it on to the current name.
    std::string m_oldName;
};

// Registers the record with the registry as a multi-instance service (once per process).
void RegisterDetailDataService();

} // namespace vnt
