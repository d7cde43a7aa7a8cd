#pragma once
// A string list with an owned object per entry, guarded by a re-entrant lock on
// every operation: the job queue between worker threads and their clients.
#include "core/VNTListError.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vnt {

// Base of objects attached to list entries; the list owns and frees them.
class TListObject {
public:
    virtual ~TListObject() = default;
};

enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

class TThreadStringList {
public:
    using NotifyEvent = std::function<void(TThreadStringList *sender)>;
    using CompareFunc = std::function<int(TThreadStringList *list, int index1, int index2)>;

    TThreadStringList() = default;
    TThreadStringList(const TThreadStringList &) = delete;
    TThreadStringList &operator=(const TThreadStringList &) = delete;
    virtual ~TThreadStringList();

    // Brackets for compound operations (read entry 0, then delete it).
    void LockList() { m_lock.lock(); }
    void UnlockList() { m_lock.unlock(); }

    int Add(const std::string &s) { return AddObject(s, nullptr); }
    virtual int AddObject(const std::string &s, TListObject *object);
    void Insert(int index, const std::string &s) { InsertObject(index, s, nullptr); }
    virtual void InsertObject(int index, const std::string &s, TListObject *object);

    std::string Get(int index) const;
    TListObject *GetObject(int index) const;
    void Put(int index, const std::string &s);
    // Replaces the reference; the previous object is not freed.
    void PutObject(int index, TListObject *object);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);

    // Binary search; the insertion position when not found.
    virtual bool Find(const std::string &s, int &index);
    int IndexOf(const std::string &s);
    virtual int CompareStrings(const std::string &a, const std::string &b) const;
    virtual void Sort();
    virtual void CustomSort(const CompareFunc &compare);

    int GetCount() const;
    int Count() const { return GetCount(); }
    int GetCapacity() const;
    void SetCapacity(int capacity);

    // Update brackets: OnChanging fires when the outermost opens, OnChange when it closes.
    void BeginUpdate();
    void EndUpdate();

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool cs) { m_caseSensitive = cs; }

    // Handlers run in the thread that made the change; they must only signal.
    void SetOnChange(NotifyEvent e);
    void SetOnChanging(NotifyEvent e);

protected:
    virtual void Changed();
    virtual void Changing();
    virtual void InsertItem(int index, const std::string &s, TListObject *object);
    virtual void SetUpdateState(bool updating);

private:
    struct Item {
        std::string s;
        TListObject *object = nullptr;
    };
    [[noreturn]] void Error(int id, int64_t value) const;
    void CheckIndex(int index) const;
    void Grow();
    void QuickSort(int l, int r, const CompareFunc &compare);
    void ExchangeItems(int i, int j);

    mutable std::recursive_mutex m_lock;
    std::vector<Item> m_items; // first m_count are in use; capacity tracked apart
    int m_capacity = 0;
    bool m_updating = false;
    int m_updateCount = 0;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
    bool m_caseSensitive = false;
    NotifyEvent m_onChange, m_onChanging;
};

// Milliseconds of a 32-bit tick counter, which wraps after about 49.7 days.
uint32_t GetTickCount();
// Milliseconds from `start` to `now` (or the current tick), right across one wrap.
uint32_t TickDif(uint32_t start);
uint32_t TickDif(uint32_t start, uint32_t now);

class TTickCounter {
public:
    uint32_t StartTimer()
    {
        m_start = GetTickCount();
        return m_start;
    }
    uint32_t ElapsedTime() const { return TickDif(m_start); }

private:
    uint32_t m_start = 0;
};

} // namespace vnt
