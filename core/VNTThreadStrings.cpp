/*
 * Keeps strings with owned objects behind one recursive mutex, so that methods can call each other
 * while holding it. An edit calls Changing under the lock, alters the entries, leaves its own lock
 * scope and then calls Changed; both stay silent while an update bracket is open. In a sorted list
 * Find supplies the place of a new entry, and inserting at a chosen position or replacing a text
 * is refused. The tick functions measure elapsed time with a counter that wraps.
 */
#include "core/VNTThreadStrings.h"

#include <QString>

#include <chrono>

namespace vnt {

using Guard = std::lock_guard<std::recursive_mutex>;

TThreadStringList::~TThreadStringList()
{
    Guard g(m_lock);
    // Dropped first, so that no handler can be reached while the objects are being freed.
    m_onChange = nullptr;
    m_onChanging = nullptr;
    for (auto &it : m_items)
        delete it.object;
    m_items.clear();
}

void TThreadStringList::Error(int id, int64_t value) const
{
    throw EStringsListError(ListErrorText(id, value));
}

void TThreadStringList::CheckIndex(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        Error(SStringListIndexError, index);
}

void TThreadStringList::Grow()
{
    // m_capacity decides when to grow; the vector itself may have reserved more.
    m_capacity += ListGrowDelta(m_capacity);
    m_items.reserve(std::size_t(m_capacity));
}

int TThreadStringList::AddObject(const std::string &s, TListObject *object)
{
    Guard g(m_lock);
    // An unsorted list appends at this position. In a sorted one Find overwrites it, also when the
    // text is not found.
    int index = int(m_items.size());
    if (m_sorted && Find(s, index)) {
        // The existing entry stays as it is, and the object passed in is neither stored nor freed
        // here.
        if (m_duplicates == dupIgnore)
            return index;
        if (m_duplicates == dupError)
            throw EStringsListError(ListErrorText(SDuplicateString));
    }
    InsertItem(index, s, object);
    return index;
}

void TThreadStringList::InsertObject(int index, const std::string &s, TListObject *object)
{
    Guard g(m_lock);
    if (m_sorted)
        throw EStringsListError(ListErrorText(SSortedListError));
    if (index < 0 || index > int(m_items.size()))
        Error(SStringListIndexError, index);
    InsertItem(index, s, object);
}

void TThreadStringList::InsertItem(int index, const std::string &s, TListObject *object)
{
    {
        // AddObject and InsertObject already hold the lock, so the end of this scope does not
        // release it and Changed runs with it held.
        Guard g(m_lock);
        Changing();
        if (int(m_items.size()) == m_capacity)
            Grow();
        m_items.insert(m_items.begin() + index, Item{s, object});
    }
    Changed();
}

std::string TThreadStringList::Get(int index) const
{
    Guard g(m_lock);
    CheckIndex(index);
    return m_items[std::size_t(index)].s;
}

TListObject *TThreadStringList::GetObject(int index) const
{
    Guard g(m_lock);
    CheckIndex(index);
    // The list still owns the object, and Delete or Clear in another thread frees it. Hold
    // LockList for as long as the pointer is used.
    return m_items[std::size_t(index)].object;
}

void TThreadStringList::Put(int index, const std::string &s)
{
    {
        Guard g(m_lock);
        // A new text in place could break the order that the binary search depends on.
        if (m_sorted)
            throw EStringsListError(ListErrorText(SSortedListError));
        CheckIndex(index);
        Changing();
        m_items[std::size_t(index)].s = s;
    }
    Changed();
}

void TThreadStringList::PutObject(int index, TListObject *object)
{
    {
        Guard g(m_lock);
        CheckIndex(index);
        Changing();
        m_items[std::size_t(index)].object = object;
    }
    Changed();
}

void TThreadStringList::Delete(int index)
{
    {
        Guard g(m_lock);
        CheckIndex(index);
        Changing();
        // An entry holds a plain pointer, so erasing it would not free the object.
        delete m_items[std::size_t(index)].object;
        m_items.erase(m_items.begin() + index);
    }
    Changed();
}

void TThreadStringList::Clear()
{
    {
        Guard g(m_lock);
        if (m_items.empty())
            return;
        Changing();
        for (auto &it : m_items)
            delete it.object;
        m_items.clear();
        m_items.shrink_to_fit();
        // Kept in step with the released memory; the next insertion finds size and capacity both 0
        // and calls Grow.
        m_capacity = 0;
    }
    Changed();
}

void TThreadStringList::Exchange(int index1, int index2)
{
    {
        Guard g(m_lock);
        CheckIndex(index1);
        CheckIndex(index2);
        Changing();
        ExchangeItems(index1, index2);
    }
    Changed();
}

void TThreadStringList::ExchangeItems(int i, int j)
{
    std::swap(m_items[std::size_t(i)], m_items[std::size_t(j)]);
}

bool TThreadStringList::Find(const std::string &s, int &index)
{
    Guard g(m_lock);
    bool found = false;
    // The entries must be in CompareStrings order. In a, c, e a search for d tests position 1,
    // then 2, and ends with l = 2, the place to insert it.
    int l = 0, h = int(m_items.size()) - 1;
    while (l <= h) {
        const int i = (l + h) >> 1;
        const int c = CompareStrings(m_items[std::size_t(i)].s, s);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates the first hit ends the loop, as l now exceeds h.
                // Otherwise the search goes on to the left and ends at the first of the equal
                // entries.
                if (m_duplicates != dupAccept)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

int TThreadStringList::IndexOf(const std::string &s)
{
    Guard g(m_lock);
    if (m_sorted) {
        int index = -1;
        return Find(s, index) ? index : -1;
    }
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (CompareStrings(m_items[i].s, s) == 0)
            return int(i);
    return -1;
}

int TThreadStringList::CompareStrings(const std::string &a, const std::string &b) const
{
    QString qa = QString::fromUtf8(a), qb = QString::fromUtf8(b);
    // With case ignored, texts that the locale ranks equal compare as 0 and so count as duplicates
    // in AddObject.
    if (!m_caseSensitive) {
        qa = qa.toCaseFolded();
        qb = qb.toCaseFolded();
    }
    const int c = QString::localeAwareCompare(qa, qb);
    // Texts the locale finds equal still need a stable order.
    return c != 0 ? c : (m_caseSensitive ? a.compare(b) : 0);
}

void TThreadStringList::Sort()
{
    CustomSort([](TThreadStringList *list, int i, int j) {
        return list->CompareStrings(list->m_items[std::size_t(i)].s, list->m_items[std::size_t(j)].s);
    });
}

void TThreadStringList::CustomSort(const CompareFunc &compare)
{
    {
        Guard g(m_lock);
        // A sorted list is already in order, and another comparison would break the order Find
        // relies on.
        if (m_sorted || m_items.size() < 2)
            return;
        Changing();
        QuickSort(0, int(m_items.size()) - 1, compare);
    }
    Changed();
}

void TThreadStringList::QuickSort(int l, int r, const CompareFunc &compare)
{
    // Hoare partition on indexes, the pivot followed as it moves.
    while (l < r) {
        int i = l, j = r, p = (l + r) >> 1;
        do {
            while (compare(this, i, p) < 0)
                ++i;
            while (compare(this, j, p) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    ExchangeItems(i, j);
                // The comparison takes positions, so p must follow when a swap moves the pivot.
                // For 3, 1, 2 the pivot is the 1 at position 1; swapping positions 0 and 1 puts it
                // at 0.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSort(l, j, compare);
        // Only the left part recurses; the right part is handled by the next round of the loop.
        l = i;
    }
}

int TThreadStringList::GetCount() const
{
    Guard g(m_lock);
    return int(m_items.size());
}

int TThreadStringList::GetCapacity() const
{
    Guard g(m_lock);
    return m_capacity;
}

void TThreadStringList::SetCapacity(int capacity)
{
    Guard g(m_lock);
    if (capacity < int(m_items.size()) || capacity > MaxListSize)
        Error(SListCapacityError, capacity);
    m_capacity = capacity;
    // A smaller capacity lowers only m_capacity, because reserve does not give memory back.
    m_items.reserve(std::size_t(capacity));
}

void TThreadStringList::BeginUpdate()
{
    bool open = false;
    {
        Guard g(m_lock);
        open = m_updateCount++ == 0;
    }
    if (open)
        SetUpdateState(true);
}

void TThreadStringList::EndUpdate()
{
    bool close = false;
    {
        Guard g(m_lock);
        // A call without an open bracket is ignored, so the counter stays at zero or above.
        if (m_updateCount == 0)
            return;
        close = --m_updateCount == 0;
    }
    if (close)
        SetUpdateState(false);
}

void TThreadStringList::SetUpdateState(bool updating)
{
    // The bracket's own events fire while the flag is still (or again) off.
    if (updating) {
        Changing();
        Guard g(m_lock);
        m_updating = true;
    } else {
        {
            Guard g(m_lock);
            m_updating = false;
        }
        Changed();
    }
}

void TThreadStringList::SetSorted(bool sorted)
{
    Guard g(m_lock);
    if (sorted == m_sorted)
        return;
    // Sorting must come before the flag is set, as CustomSort returns at once on a sorted list.
    if (sorted)
        Sort();
    m_sorted = sorted;
}

void TThreadStringList::SetOnChange(NotifyEvent e)
{
    Guard g(m_lock);
    m_onChange = std::move(e);
}

void TThreadStringList::SetOnChanging(NotifyEvent e)
{
    Guard g(m_lock);
    m_onChanging = std::move(e);
}

void TThreadStringList::Changed()
{
    // Copied under the lock and called from the copy, so another thread can replace the handler
    // while it runs.
    NotifyEvent e;
    {
        Guard g(m_lock);
        if (m_updating)
            return;
        e = m_onChange;
    }
    if (e)
        e(this);
}

void TThreadStringList::Changing()
{
    NotifyEvent e;
    {
        Guard g(m_lock);
        if (m_updating)
            return;
        e = m_onChanging;
    }
    if (e)
        e(this);
}

uint32_t GetTickCount()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t TickDif(uint32_t start)
{
    return TickDif(start, GetTickCount());
}

uint32_t TickDif(uint32_t start, uint32_t now)
{
    // Unsigned subtraction is modulo 2^32: a start of 4294967290 and a now of 4 give 10.
    return now - start;
}

} // namespace vnt
