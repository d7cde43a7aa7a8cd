#pragma once
// The property record through which windows read and edit a database object's
// properties: named entries with editor attributes, named child records, a
// parent, a record it depends on and a one-character state.
#include "core/interfaces/VNTIntfFwd.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vnt {

class TStringList;

using TVNTDetailEvent = std::function<void(IVNTDetailData *sender)>;

// States in use: new, new and confirmed, loaded, changed, marked for deletion.
inline constexpr char vdzNew = 'N';
inline constexpr char vdzConfirmed = 'S';
inline constexpr char vdzLoaded = 'I';
inline constexpr char vdzChanged = 'U';
inline constexpr char vdzDelete = 'W';

// The attributes of one entry, in the order AddParam takes them.
struct TVNTDetailParam {
    std::string Alias; // display texts of the value list, comma-separated
    std::string FremdfeldName; // foreign-key lookup for a display text
    std::string Hint;
    std::string ItemNames; // caption
    std::string Items; // name: the key of every by-name operation
    std::string Mask;
    std::string Standard; // default value
    std::string Values; // value
    std::string Wertevorrat; // allowed stored values, comma-separated
    int Border = 0; // negative: shown masked
    int Index = 0; // display position
    int Lengths = 0;
    int Typ = 0; // editor type code
    double Max_Datum = -1.0; // negative: none
    double Min_Datum = -1.0;
    std::int64_t Max_Int = -1; // negative: none
    std::int64_t Min_Int = -1;
    bool Optional = false;
    bool Pruefrelevant = false;
    bool NeueWerte = false; // values outside the value list allowed
    bool CheckValues = false; // value is a set of value-list items
};

class IVNTDetailData : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D82E}"_guid;

    // Entry i operations throw EStringListError outside 0..GetCount()-1.
    virtual std::string GetAlias(int i) = 0;
    virtual int GetBorder(int i) = 0;
    virtual bool GetCheckValues(int i) = 0;
    virtual int GetChildCount() = 0;
    virtual Ref<IVNTDetailData> GetChilds(int i) = 0;
    virtual int GetCount() = 0;
    virtual Ref<IVNTDetailData> GetDependingOn() = 0;
    virtual std::string GetFremdfeldName(int i) = 0;
    virtual std::string GetHint(int i) = 0;
    virtual std::string GetIDField() = 0;
    virtual std::string GetIDValue() = 0;
    virtual int GetIndex(int i) = 0;
    virtual std::string GetItemNames(int i) = 0;
    virtual std::string GetItems(int i) = 0;
    virtual int GetLengths(int i) = 0;
    virtual std::string GetMask(int i) = 0;
    virtual double GetMax_Datum(int i) = 0;
    virtual std::int64_t GetMax_Int(int i) = 0;
    virtual double GetMin_Datum(int i) = 0;
    virtual std::int64_t GetMin_Int(int i) = 0;
    virtual bool GetModified(const std::string &name) = 0;
    virtual std::string GetName0() = 0;
    virtual std::string GetNameField() = 0;
    // Value of the first name field, then " [" + the further ones + "]".
    virtual std::string GetNameValue() = 0;
    virtual bool GetNeueWerte(int i) = 0;
    virtual std::string GetOldName() = 0;
    virtual TVNTDetailEvent GetOnChange() = 0;
    virtual bool GetOptional(int i) = 0;
    virtual int GetOptStorageSize() = 0;
    virtual Ref<IVNTDetailData> GetParentData() = 0;
    virtual bool GetPruefrelevant(int i) = 0;
    virtual int GetRefCount() = 0;
    virtual std::string GetStandard(int i) = 0;
    virtual int GetStorageSize() = 0;
    virtual int GetTyp(int i) = 0;
    virtual std::string GetValueByName(const std::string &name) = 0;
    virtual std::string GetValues(int i) = 0;
    virtual std::string GetWertevorrat(int i) = 0;
    virtual char GetZustand() = 0;
    virtual void SetAlias(int i, const std::string &text) = 0;
    virtual void SetDependingOn(IVNTDetailData *record) = 0;
    virtual void SetIDField(const std::string &name) = 0;
    virtual void SetItemNames(int i, const std::string &text) = 0;
    virtual void SetParentData(IVNTDetailData *record) = 0;
    virtual void SetModified(const std::string &name, bool flag) = 0;
    virtual void SetName0(const std::string &text) = 0;
    virtual void SetNameField(const std::string &text) = 0;
    virtual void SetOnChange(TVNTDetailEvent e) = 0;
    virtual void SetOptStorageSize(int n) = 0;
    virtual void SetStorageSize(int n) = 0;
    // Turns state I or V into U when the value changes; fires OnChange once.
    virtual void SetValueByName(const std::string &name, const std::string &value) = 0;
    virtual void SetWertevorrat(int i, const std::string &text) = 0;
    virtual void SetZustand(char state) = 0;
    virtual int AddChild(const std::string &name, IVNTDetailData *child) = 0;
    virtual int AddParam(const TVNTDetailParam &p) = 0;
    virtual void Assign(IVNTDetailData *source) = 0;
    // NAME=VALUE lines; the tag of a line is its Border, lines tagged 99 or more are skipped.
    virtual void AssignFromStrings(const TStringList &lines) = 0;
    virtual Ref<IVNTDetailData> ChildByName(const std::string &name) = 0;
    virtual int ChildIndex(const std::string &name) = 0;
    virtual std::string ChildName(int i) = 0;
    virtual void Clear() = 0;
    virtual void CopyDependingTo(IVNTDetailData *record) = 0;
    virtual void DeleteChild(int i) = 0;
    virtual void DeleteChild(const std::string &name) = 0;
    virtual void DeleteChild(IVNTDetailData *child) = 0;
    virtual int IndexByName(const std::string &name) = 0;
    virtual void InitLanguage() = 0;
    virtual bool IsModified(int i) = 0;
    virtual void NotModified() = 0;
    virtual void Sort() = 0;
};

// Releases a record so that the mutual references of parents, children and
// depending-on records do not keep it alive; clears `data`.
void FreeData(Ref<IVNTDetailData> &data);

} // namespace vnt
