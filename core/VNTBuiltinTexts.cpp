/*
 * Turns the raw text table, lines of a number, a tab and a text, into a list of entries and looks
 * texts up in it. Lookup is a binary search, so the data must already stand in ascending order of
 * id; the parser does not sort. The filling functions replace placeholders as plain text and never
 * treat a translated text as a format string.
 */
#include "core/VNTBuiltinTexts.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace vnt {

namespace detail {
extern const char kBuiltinTextsData[];
extern const std::size_t kBuiltinTextsSize;
} // namespace detail

namespace {

std::vector<TVNTLangConst> ParseTable()
{
    std::vector<TVNTLangConst> out;
    std::string_view data(detail::kBuiltinTextsData, detail::kBuiltinTextsSize);
    while (!data.empty()) {
        std::size_t eol = data.find('\n');
        std::string_view line = data.substr(0, eol);
        data = eol == std::string_view::npos ? std::string_view() : data.substr(eol + 1);
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue; // blank line
        int id = 0;
        // The number must fill the whole space before the tab: "12x" stops the reading at "x",
        // short of the tab, and the line is skipped.
        auto [p, ec] = std::from_chars(line.data(), line.data() + tab, id);
        if (ec != std::errc() || p != line.data() + tab)
            continue;
        out.push_back({id, line.substr(tab + 1)});
    }
    return out;
}

} // namespace

const std::vector<TVNTLangConst> &BuiltinTexts()
{
    static const std::vector<TVNTLangConst> table = ParseTable();
    return table;
}

std::string BuiltinText(int id)
{
    const auto &all = BuiltinTexts();
    const auto at = std::lower_bound(all.begin(), all.end(), id,
                                     [](const TVNTLangConst &c, int wanted) { return c.id < wanted; });
    std::string s = at != all.end() && at->id == id ? std::string(at->text) : std::string();
    // The escapes the language service expands.
    for (const auto &[from, to] : {std::pair{"\\n", "\n"}, std::pair{"\\r", "\r"}, std::pair{"\\t", "\t"}})
        for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + 1))
            s.replace(i, 2, to);
    return s;
}

std::string FillText(std::string text, const std::string &value)
{
    // A text without "%s" comes back unchanged and the value is dropped.
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

std::string FillTexts(std::string text, std::initializer_list<std::string> values)
{
    std::size_t from = 0;
    for (const std::string &value : values) {
        const auto at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        // The search goes on behind the inserted value: "%s: %s" with "a%s" and "b" gives "a%s:
        // b".
        from = at + value.size();
    }
    return text;
}

std::string RowsMovedText(std::string translated, int id, std::uint64_t rows, const std::string &file)
{
    if (translated.empty())
        for (const TVNTLangConst &c : BuiltinTexts())
            if (c.id == id)
                translated = c.text;
    // The number goes in before the file name, so a "%d" inside the file name is not taken for the
    // placeholder.
    if (const auto at = translated.find("%d"); at != std::string::npos)
        translated.replace(at, 2, std::to_string(rows));
    if (const auto at = translated.find("%s"); at != std::string::npos)
        translated.replace(at, 2, file);
    return translated;
}

} // namespace vnt
