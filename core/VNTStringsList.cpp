/*
 * Stores lists of text lines and reports each edit together with the position of the edited list.
 * An edit ends in Changed, which calls OnChange unless an update bracket is open; the container's
 * handler then looks up the sender and passes its position to OnListChange. The container owns its
 * lists through plain pointers in a vector sized to the capacity. m_count marks the used part, and
 * the slots behind it hold null.
 */
#include "core/VNTStringsList.h"

#include "core/VNTStringList.h"

#include <algorithm>

namespace vnt {

// ---- TListStringList -----------------------------------------------------------

void TListStringList::CheckIndex(int index, bool allowEnd) const
{
    // The position equal to Count() is accepted only with allowEnd, which Insert needs to append.
    if (index < 0 || index > Count() || (!allowEnd && index == Count()))
        throw EStringsListError(ListErrorText(SStringListIndexError, index));
}

const std::string &TListStringList::Get(int index) const
{
    CheckIndex(index, false);
    return m_lines[std::size_t(index)];
}

void TListStringList::Put(int index, const std::string &s)
{
    CheckIndex(index, false);
    m_lines[std::size_t(index)] = s;
    Changed();
}

int TListStringList::Add(const std::string &s)
{
    m_lines.push_back(s);
    Changed();
    return Count() - 1;
}

void TListStringList::Insert(int index, const std::string &s)
{
    CheckIndex(index, true);
    m_lines.insert(m_lines.begin() + index, s);
    Changed();
}

void TListStringList::Delete(int index)
{
    CheckIndex(index, false);
    m_lines.erase(m_lines.begin() + index);
    Changed();
}

void TListStringList::Clear()
{
    if (m_lines.empty())
        return;
    m_lines.clear();
    Changed();
}

int TListStringList::IndexOf(const std::string &s) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i] == s)
            return int(i);
    return -1;
}

std::string TListStringList::Text() const
{
    std::string out;
    for (const auto &l : m_lines)
        out += l + "\r\n";
    return out;
}

void TListStringList::SetText(const std::string &text)
{
    // The split goes into a separate vector because text may refer to one of this list's own
    // lines, as Get hands out references.
    std::vector<std::string> lines;
    ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    m_lines = std::move(lines);
    Changed();
}

void TListStringList::EndUpdate()
{
    // An unmatched call is ignored. Closing the outermost bracket reports one change, even if no
    // line was edited in between.
    if (m_updateCount > 0 && --m_updateCount == 0)
        Changed();
}

int TListStringList::GetIndex() const
{
    return m_owner ? m_owner->IndexOf(this) : -1;
}

void TListStringList::Changed()
{
    if (m_updateCount == 0 && OnChange)
        OnChange(this);
}

// ---- TStringsList ----------------------------------------------------------------

TStringsList::~TStringsList()
{
    // Plain deletion: no virtual calls during destruction.
    for (int i = 0; i < m_count; ++i)
        delete m_items[std::size_t(i)];
}

void TStringsList::Error(int id, int64_t value) const
{
    throw EListError(ListErrorText(id, value));
}

TListStringList *TStringsList::NewList()
{
    auto *l = new TListStringList(this);
    l->OnChange = [this](TListStringList *sender) { ListChange(sender); };
    return l;
}

int TStringsList::AddText(const std::string &text)
{
    if (m_count == Capacity())
        Grow();
    // Filled before its change event is wired: adding is no change of a line.
    auto *l = new TListStringList(this);
    l->SetText(text);
    l->OnChange = [this](TListStringList *sender) { ListChange(sender); };
    const int index = m_count;
    m_items[std::size_t(index)] = l;
    // Counted before Notify, so an override already finds the list by its index.
    ++m_count;
    Notify(l, laAdded);
    return index;
}

TListStringList *TStringsList::Get(int index) const
{
    if (index < 0 || index >= m_count)
        Error(SListIndexError, index);
    return m_items[std::size_t(index)];
}

void TStringsList::Delete(int index)
{
    if (index < 0 || index >= m_count)
        Error(SListIndexError, index);
    TListStringList *l = m_items[std::size_t(index)];
    // Only the counted lists move up (see TNumberList::Delete).
    std::move(m_items.begin() + index + 1, m_items.begin() + m_count, m_items.begin() + index);
    // The move leaves the last pointer in two slots. With 4 lists and index 1, slots 2 and 3 move
    // to 1 and 2, and slot 3 is cleared.
    m_items[std::size_t(m_count - 1)] = nullptr;
    --m_count;
    // The list is still alive here but no longer counted, so IndexOf gives -1 for it during
    // Notify.
    Notify(l, laRemoved);
    delete l;
}

void TStringsList::Exchange(int index1, int index2)
{
    if (index1 < 0 || index1 >= m_count)
        Error(SListIndexError, index1);
    if (index2 < 0 || index2 >= m_count)
        Error(SListIndexError, index2);
    std::swap(m_items[std::size_t(index1)], m_items[std::size_t(index2)]);
}

int TStringsList::IndexOf(const TListStringList *list) const
{
    for (int i = 0; i < m_count; ++i)
        if (m_items[std::size_t(i)] == list)
            return i;
    return -1;
}

int TStringsList::IndexOfText(const std::string &text) const
{
    for (int i = 0; i < m_count; ++i)
        if (m_items[std::size_t(i)]->Text() == text)
            return i;
    return -1;
}

void TStringsList::SetCount(int count)
{
    if (count < 0 || count > MaxListSize)
        Error(SListCountError, count);
    if (count > Capacity())
        SetCapacity(count);
    while (m_count < count) {
        m_items[std::size_t(m_count)] = NewList();
        ++m_count;
    }
    // Removing from the end means that no remaining list has to move, and Delete frees and
    // announces each one.
    while (m_count > count)
        Delete(m_count - 1);
}

void TStringsList::SetCapacity(int capacity)
{
    // A capacity below the count is refused, since the resize would drop pointers to lists that
    // nobody then deletes.
    if (capacity < m_count || capacity > MaxListSize)
        Error(SListCapacityError, capacity);
    m_items.resize(std::size_t(capacity), nullptr);
}

void TStringsList::Clear()
{
    // The count has to reach 0 first, because SetCapacity rejects a capacity below it.
    SetCount(0);
    SetCapacity(0);
}

void TStringsList::ListChange(TListStringList *sender)
{
    // A sender that is no longer counted, such as one being deleted, raises no event.
    const int index = IndexOf(sender);
    if (index >= 0)
        DoListChange(index);
}

void TStringsList::DoListChange(int index)
{
    if (OnListChange)
        OnListChange(this, index);
}

} // namespace vnt
