/*
 * Searches and sorts only the first m_count items, as the vector's size is the capacity, and
 * instantiates both list types for the header's extern declarations.
 */
#include "core/VNTIntList.h"

#include <algorithm>
#include <charconv>

namespace vnt {

template <class T>
bool TNumberList<T>::ParseInt32(const std::string &s, int32_t &out)
{
    const char *b = s.data(), *e = s.data() + s.size();
    if (b < e && *b == '+')
        ++b;
    if (b == e || *b == '+')
        return false;
    auto [p, ec] = std::from_chars(b, e, out);
    // The whole text must be used: "12x" stops at the x and fails.
    return ec == std::errc() && p == e;
}

template class TNumberList<int32_t>;
template class TNumberList<int64_t>;

int TIntList::IndexOf(int32_t value) const
{
    for (int i = 0; i < m_count; ++i)
        if (m_items[std::size_t(i)] == value)
            return i;
    return -1;
}

void TIntList::Sort()
{
    if (m_count > 1)
        std::sort(m_items.begin(), m_items.begin() + m_count);
}

} // namespace vnt
