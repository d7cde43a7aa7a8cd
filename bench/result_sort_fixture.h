// What the result-sort benchmarks share: the rows they sort, the editor tab's order
// of cells, and the anchor (keys made once, then a stable sort of (key, row)).
#pragma once

#include "workbench/VNTGridEdit.h"
#include "workbench/VNTResultModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vnt::bench {

template <class Key, class Make>
void AnchorSort(std::vector<int> &order, Make make, bool descending)
{
    std::vector<std::pair<Key, int>> keyed;
    keyed.reserve(order.size());
    for (const int r : order)
        keyed.emplace_back(make(r), r);
    if (descending)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return b.first < a.first; });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].second;
}

// The anchor's sort of one column's cells: the integer of each, or its lower-case text.
inline void AnchorSortCells(std::vector<int> &order, const std::vector<std::string> &cells, bool asInteger,
                            bool descending)
{
    if (asInteger)
        AnchorSort<long long>(order, [&](int r) {
            long long v = 0;
            const std::string &s = cells[static_cast<std::size_t>(r)];
            std::from_chars(s.data(), s.data() + s.size(), v);
            return v;
        }, descending);
    else
        AnchorSort<std::string>(order, [&](int r) {
            std::string k = cells[static_cast<std::size_t>(r)];
            for (char &ch : k)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return k;
        }, descending);
}

inline std::vector<int> RowsInOrder(int rows)
{
    std::vector<int> order(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        order[static_cast<std::size_t>(i)] = i;
    return order;
}

// The editor tab's own order of cells by their column's type.
inline void SortAsTheEditorTab(TResultModel &model)
{
    model.SetOnSortColumn([](const std::function<std::string_view(int)> &cellOf, int cellCount,
                             std::vector<int> &order, int type, bool descending) {
        SortCells(cellOf, cellCount, order, type == 3 ? TSortClass::Int : TSortClass::Text, descending);
    });
}

// An id column in shuffled order and a name column, as batches for the model and as
// the cells the anchor reads (texts[0] the ids, texts[1] the names).
struct TSortRows {
    std::vector<int> ids; // row i's id
    std::vector<TRowBatch> batches;
    std::vector<std::vector<std::string>> texts;
};

inline TSortRows MakeSortRows(int rows)
{
    TSortRows made;
    std::vector<int> &ids = made.ids;
    ids.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        ids[static_cast<std::size_t>(i)] = i + 1;
    std::mt19937 rng(42);
    std::shuffle(ids.begin(), ids.end(), rng);
    made.texts.resize(2);
    for (int first = 0; first < rows; first += 10000) {
        TRowBatch b;
        for (int i = first; i < std::min(rows, first + 10000); ++i) {
            b.BeginRow(i + 1);
            const std::string id = std::to_string(ids[static_cast<std::size_t>(i)]);
            const std::string name = "Kunde " + std::to_string((ids[static_cast<std::size_t>(i)] * 7919) % rows);
            b.AddCell(id, false);
            b.AddCell(name, false);
            made.texts[0].push_back(id);
            made.texts[1].push_back(name);
        }
        made.batches.push_back(std::move(b));
    }
    return made;
}

} // namespace vnt::bench
