#pragma once
// A growable list of owned string lists (split scripts, statement histories).
// Not thread-safe.
#include "core/VNTListError.h"

#include <functional>
#include <string>
#include <vector>

namespace vnt {

class TStringsList;

// A plain string list that knows the TStringsList holding it and reports every
// change of its lines through OnChange.
class TListStringList {
public:
    using NotifyEvent = std::function<void(TListStringList *sender)>;

    explicit TListStringList(TStringsList *owner = nullptr) : m_owner(owner) {}
    TListStringList(const TListStringList &) = delete;
    TListStringList &operator=(const TListStringList &) = delete;

    int Count() const { return int(m_lines.size()); }
    const std::string &Get(int index) const;
    const std::string &operator[](int index) const { return Get(index); }
    void Put(int index, const std::string &s);
    int Add(const std::string &s);
    void Insert(int index, const std::string &s);
    void Delete(int index);
    void Clear();
    int IndexOf(const std::string &s) const;
    const std::vector<std::string> &Lines() const { return m_lines; }

    // Every line followed by CR LF.
    std::string Text() const;
    // Splits at CR LF, CR or LF; a final line break adds no empty line.
    void SetText(const std::string &text);

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();

    TStringsList *Owner() const { return m_owner; }
    // Position in the owner, -1 without one.
    int GetIndex() const;

    NotifyEvent OnChange;

private:
    void Changed();
    void CheckIndex(int index, bool allowEnd) const;

    TStringsList *m_owner;
    std::vector<std::string> m_lines;
    int m_updateCount = 0;
};

class TStringsList {
public:
    using ListChangeEvent = std::function<void(TStringsList *sender, int index)>;
    enum Action { laAdded = 0, laRemoved = 1 };

    TStringsList() = default;
    TStringsList(const TStringsList &) = delete;
    TStringsList &operator=(const TStringsList &) = delete;
    virtual ~TStringsList();

    int AddText(const std::string &text);
    // The contained list, still owned by this list.
    TListStringList *Get(int index) const;
    TListStringList *operator[](int index) const { return Get(index); }
    void Delete(int index);
    void Exchange(int index1, int index2);
    int IndexOf(const TListStringList *list) const;
    // Compares with each entry's text form (every line followed by CR LF).
    int IndexOfText(const std::string &text) const;

    int Count() const { return m_count; }
    int Capacity() const { return int(m_items.size()); }
    void SetCount(int count);
    void SetCapacity(int capacity);
    virtual void Clear();

    // Change handler of the contained lists.
    void ListChange(TListStringList *sender);

    ListChangeEvent OnListChange;

protected:
    virtual void Grow() { SetCapacity(Capacity() + ListGrowDelta(Capacity())); }
    virtual void Notify(TListStringList *, Action) {}
    [[noreturn]] virtual void Error(int id, int64_t value) const;
    virtual void DoListChange(int index);

private:
    TListStringList *NewList();

    std::vector<TListStringList *> m_items; // size() is the capacity; owned
    int m_count = 0;
};

} // namespace vnt
