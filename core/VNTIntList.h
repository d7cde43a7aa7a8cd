#pragma once
// Growable lists of 32-bit and 64-bit integers with change notifications.
// Not thread-safe: one thread uses a list at a time.
#include "core/VNTListError.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vnt {

// Kinds of list notifications.
enum TListNotification { lnAdded = 0, lnExtracted = 1, lnDeleted = 2 };

template <class T>
class TNumberList {
public:
    using Value = T;
    using ChangeEvent = std::function<void(TNumberList *sender, int index, T value, TListNotification action)>;

    TNumberList() = default;
    TNumberList(const TNumberList &) = delete;
    TNumberList &operator=(const TNumberList &) = delete;
    virtual ~TNumberList() { ClearItems(); }

    int Add(T value)
    {
        if (m_count == Capacity())
            Grow();
        const int index = m_count;
        m_items[std::size_t(index)] = value;
        ++m_count;
        Notify(index, value, lnAdded);
        return index;
    }

    T Get(int index) const
    {
        if (index < 0 || index >= m_count)
            Error(SListIndexError, index);
        return m_items[std::size_t(index)];
    }
    T operator[](int index) const { return Get(index); }

    void Put(int index, T value)
    {
        if (index < 0 || index > m_count)
            Error(SListIndexError, index);
        if (index == m_count) {
            Add(value);
            return;
        }
        const T old = m_items[std::size_t(index)];
        m_items[std::size_t(index)] = value;
        Notify(index, old, lnDeleted);
        Notify(index, value, lnAdded);
    }

    void Delete(int index)
    {
        if (index < 0 || index >= m_count)
            Error(SListIndexError, index);
        const T old = m_items[std::size_t(index)];
        // Only the counted items move up: the room past them stays as it is, so
        // emptying a long list from its end costs no more than its length.
        std::move(m_items.begin() + index + 1, m_items.begin() + m_count, m_items.begin() + index);
        m_items[std::size_t(m_count - 1)] = T{};
        --m_count;
        Notify(index, old, lnDeleted);
    }

    virtual void Clear()
    {
        SetCount(0);
        SetCapacity(0);
    }

    int Count() const { return m_count; }
    int Capacity() const { return int(m_items.size()); }

    void SetCount(int count)
    {
        if (count < 0 || count > MaxListSize)
            Error(SListCountError, count);
        if (count > Capacity())
            SetCapacity(count);
        if (count > m_count) {
            for (int i = m_count; i < count; ++i)
                m_items[std::size_t(i)] = T{};
            m_count = count;
        } else {
            while (m_count > count)
                Delete(m_count - 1);
        }
    }

    void SetCapacity(int capacity)
    {
        if (capacity < m_count || capacity > MaxListSize)
            Error(SListCapacityError, capacity);
        m_items.resize(std::size_t(capacity));
    }

    // Clears the list and takes the other list's values in order.
    void Assign(const TNumberList &source)
    {
        if (&source == this)
            return;
        Clear();
        for (int i = 0; i < source.Count(); ++i)
            Add(source.Get(i));
    }

    // Clears the list and adds each line read as a 32-bit decimal integer; a line
    // that is none raises the index error naming that line.
    void Assign(const std::vector<std::string> &lines)
    {
        Clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int32_t v = 0;
            if (!ParseInt32(lines[i], v))
                Error(SListIndexError, int64_t(i));
            Add(T(v));
        }
    }

    ChangeEvent OnChange;

protected:
    virtual void Grow() { SetCapacity(Capacity() + ListGrowDelta(Capacity())); }
    virtual void Notify(int index, T value, TListNotification action) { DoChange(index, value, action); }
    [[noreturn]] virtual void Error(int id, int64_t value) const
    {
        throw EListError(ListErrorText(id, value));
    }
    virtual void DoChange(int index, T value, TListNotification action)
    {
        if (OnChange)
            OnChange(this, index, value, action);
    }

    std::vector<T> m_items; // size() is the capacity
    int m_count = 0;

private:
    // Destruction deletes the items with their notifications, from the last.
    void ClearItems()
    {
        try {
            while (m_count > 0) {
                const int i = m_count - 1;
                const T old = m_items[std::size_t(i)];
                --m_count;
                if (OnChange)
                    OnChange(this, i, old, lnDeleted);
            }
        } catch (...) {
        }
    }

    static bool ParseInt32(const std::string &s, int32_t &out);
};

class TIntList : public TNumberList<int32_t> {
public:
    int IndexOf(int32_t value) const;
    void Sort();
};

class TInt64List : public TNumberList<int64_t> {
};

extern template class TNumberList<int32_t>;
extern template class TNumberList<int64_t>;

} // namespace vnt
