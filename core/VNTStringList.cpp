/*
 * Keeps an ordered list of text lines, each with an integer tag, and can read the lines as
 * name=value pairs. Edits of the text are bracketed by the OnChanging and OnChanged handlers; an
 * update counter silences both, so that a batch reports itself once. Lookups go through one
 * comparison that ignores case for ASCII letters only, and the name and value methods build on the
 * indexed ones.
 */
#include "core/VNTStringList.h"

#include "core/VNTListError.h"

#include <algorithm>

namespace vnt {

namespace {
// Bytes outside A to Z pass unchanged whatever the locale, so the bytes of a UTF-8 umlaut must
// match exactly.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

EStringListError::EStringListError(int index)
    : std::out_of_range(ListErrorText(SListIndexError, index))
{
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string UpperAscii(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

TStringList::TStringList(std::initializer_list<std::string> lines)
{
    for (const auto &l : lines)
        m_items.push_back({l, 0});
}

// Only the items are copied; the handlers stay with the source.
TStringList::TStringList(const TStringList &o) : m_items(o.m_items) {}

TStringList::TStringList(TStringList &&o) noexcept : m_items(std::move(o.m_items)) { o.m_items.clear(); }

TStringList &TStringList::operator=(const TStringList &o)
{
    if (this != &o)
        Assign(o);
    return *this;
}

bool TStringList::operator==(const TStringList &o) const { return m_items == o.m_items; }

void TStringList::check(int i) const
{
    if (i < 0 || i >= Count())
        throw EStringListError(i);
}

void TStringList::changing()
{
    if (m_update == 0 && OnChanging)
        OnChanging();
}

void TStringList::changed()
{
    if (m_update == 0 && OnChanged)
        OnChanged();
}

// Calls nest: two Begin and two End calls give one OnChanging at the first and one OnChanged at
// the last.
void TStringList::BeginUpdate()
{
    // Must run before the counter rises, as changing() is silent above zero.
    if (m_update == 0)
        changing();
    ++m_update;
}

void TStringList::EndUpdate()
{
    // The counter drops first so that changed() sees zero; a surplus EndUpdate does nothing.
    if (m_update > 0 && --m_update == 0)
        changed();
}

const std::string &TStringList::Strings(int i) const
{
    check(i);
    return m_items[static_cast<std::size_t>(i)].text;
}

std::intptr_t TStringList::Objects(int i) const
{
    check(i);
    return m_items[static_cast<std::size_t>(i)].tag;
}

int TStringList::Add(std::string s, std::intptr_t tag)
{
    changing();
    m_items.push_back({std::move(s), tag});
    changed();
    return Count() - 1;
}

void TStringList::Insert(int i, const std::string &s, std::intptr_t tag)
{
    // An index equal to Count() is allowed here and appends.
    if (i < 0 || i > Count())
        throw EStringListError(i);
    changing();
    m_items.insert(m_items.begin() + i, Item{s, tag});
    changed();
}

void TStringList::Put(int i, const std::string &s)
{
    check(i);
    changing();
    m_items[static_cast<std::size_t>(i)].text = s;
    changed();
}

// Replaces the tag without calling either handler.
void TStringList::PutObject(int i, std::intptr_t tag)
{
    check(i);
    m_items[static_cast<std::size_t>(i)].tag = tag;
}

void TStringList::Delete(int i)
{
    check(i);
    changing();
    m_items.erase(m_items.begin() + i);
    changed();
}

void TStringList::Clear()
{
    // Clearing an empty list is no change, so no handler runs.
    if (m_items.empty())
        return;
    changing();
    m_items.clear();
    changed();
}

void TStringList::Assign(const TStringList &o)
{
    if (this == &o)
        return;
    BeginUpdate();
    m_items = o.m_items;
    EndUpdate();
}

int TStringList::IndexOf(std::string_view s) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(m_items[static_cast<std::size_t>(i)].text, s))
            return i;
    return -1;
}

// The first '=' divides a line: "a=b=c" has the name "a" and the value "b=c". A line without one
// gives an empty name and an empty value.
std::string TStringList::Names(int i) const
{
    const std::string &s = Strings(i);
    const auto p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int i) const
{
    const std::string &s = Strings(i);
    const auto p = s.find('=');
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// Lines without '=' are passed over, and of duplicate names the first wins.
int TStringList::IndexOfName(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string &s = m_items[static_cast<std::size_t>(i)].text;
        const auto p = s.find('=');
        if (p != std::string::npos && SameTextAscii(std::string_view(s).substr(0, p), name))
            return i;
    }
    return -1;
}

// A missing name and an empty value both give an empty string; IndexOfName tells them apart.
std::string TStringList::Values(std::string_view name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty value deletes the line. Otherwise the line is rewritten in place with the caller's
// spelling, keeping its tag: "Port=1" set through "port" to "2" becomes "port=2".
void TStringList::SetValue(std::string_view name, const std::string &value)
{
    const int i = IndexOfName(name);
    if (value.empty()) {
        if (i >= 0)
            Delete(i);
    } else if (i < 0) {
        Add(std::string(name) + "=" + value);
    } else {
        Put(i, std::string(name) + "=" + value);
    }
}

// The last line gets its CR LF too: "a" and "b" give six characters, an empty list none.
std::string TStringList::Text() const
{
    std::string r;
    for (const auto &it : m_items) {
        r += it.text;
        r += "\r\n";
    }
    return r;
}

void TStringList::SetText(std::string_view text)
{
    BeginUpdate();
    // The old lines are gone before text is read, so text must not view one of them. Every new
    // line gets tag 0.
    m_items.clear();
    ForEachLine(text, [this](std::string_view line) { m_items.push_back({std::string(line), 0}); });
    EndUpdate();
}

} // namespace vnt
