#pragma once
// Ordered list of strings, each with an integer tag, read as NAME=VALUE lines
// where needed. Owners that must see every change (server definitions) install
// the two change hooks.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

// Raised for a position outside a string list.
class EStringListError : public std::out_of_range {
public:
    explicit EStringListError(int index);
};

class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> lines);
    // Copies lines and tags, never the hooks.
    TStringList(const TStringList &o);
    // Takes o's lines and tags, never its hooks; o is left empty.
    TStringList(TStringList &&o) noexcept;
    TStringList &operator=(const TStringList &o);

    int Count() const { return static_cast<int>(m_items.size()); }
    bool Empty() const { return m_items.empty(); }
    const std::string &Strings(int i) const;
    const std::string &operator[](int i) const { return Strings(i); }
    std::intptr_t Objects(int i) const;

    int Add(std::string s, std::intptr_t tag = 0);
    void Insert(int i, const std::string &s, std::intptr_t tag = 0);
    void Put(int i, const std::string &s);
    void PutObject(int i, std::intptr_t tag);
    void Delete(int i);
    void Clear();
    // Replaces the content by a copy of o (one change for the hooks).
    void Assign(const TStringList &o);

    // Position of the first line equal to s, ignoring ASCII case; -1 if none.
    int IndexOf(std::string_view s) const;
    // NAME=VALUE access: names are matched ignoring ASCII case; the value is
    // everything after the first "=".
    std::string Names(int i) const;
    std::string ValueFromIndex(int i) const;
    int IndexOfName(std::string_view name) const;
    std::string Values(std::string_view name) const;
    // Sets the value of the first line of that name, appends a line when there
    // is none; an empty value deletes the line.
    void SetValue(std::string_view name, const std::string &value);

    // Every line followed by CR LF.
    std::string Text() const;
    // Splits at CR LF, LF or CR and replaces the content.
    void SetText(std::string_view text);

    // Hooks run before and after every change; nested BeginUpdate/EndUpdate
    // turn a series of changes into one.
    std::function<void()> OnChanging;
    std::function<void()> OnChanged;
    void BeginUpdate();
    void EndUpdate();
    // Inside BeginUpdate/EndUpdate: changes made now reach the hooks only at the end.
    bool Updating() const { return m_update > 0; }

    bool operator==(const TStringList &o) const;

private:
    struct Item {
        std::string text;
        std::intptr_t tag = 0;
        bool operator==(const Item &) const = default;
    };
    void changing();
    void changed();
    void check(int i) const;

    std::vector<Item> m_items;
    int m_update = 0;
};

// Calls line(std::string_view) for each line of text. A line ends at CR LF, CR or
// LF; a final line break adds no empty line.
template <class F>
void ForEachLine(std::string_view text, F &&line)
{
    std::size_t start = 0;
    const std::size_t n = text.size();
    while (start < n) {
        std::size_t e = start;
        while (e < n && text[e] != '\r' && text[e] != '\n')
            ++e;
        line(text.substr(start, e - start));
        if (e < n && text[e] == '\r' && e + 1 < n && text[e + 1] == '\n')
            e += 2;
        else if (e < n)
            ++e;
        start = e;
    }
}

// ASCII-only case folding, as the program compares names.
bool SameTextAscii(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view s);

} // namespace vnt
