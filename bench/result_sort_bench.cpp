// Sorting a result grid's model of 1,000,000 rows by a column, as a header click
// in an editor tab does (integers as numbers, texts without case), against its
// anchor: a stable sort of keys made once per row (the integer of an id, the
// lower-case text of a name) over the same cells in the same order. An id column
// in shuffled order and a text column, each ascending then descending per round;
// then a text column of half as many rows whose texts share their first 25
// bytes, as path names do; prints each round's ratio and the median (target: at
// most 1.5). VNT_BENCH_LINES scales the rows down.
#include "bench/bench_rounds.h"
#include "bench/result_sort_fixture.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTResultModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace vnt;

using namespace vnt::bench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *env = std::getenv("VNT_BENCH_LINES");
    const int rows = env && std::atoi(env) > 0 ? std::atoi(env) : 1000000;
    TSortRows made = MakeSortRows(rows);
    const std::vector<int> &ids = made.ids;
    std::vector<std::vector<std::string>> &texts = made.texts;

    TResultModel model;
    model.AddHeader(3, "id");     // an integer column
    model.AddHeader(253, "name"); // a text column
    SortAsTheEditorTab(model);
    model.AddRows(std::move(made.batches));

    // The anchor's order starts as the model's and goes through the same sorts.
    std::vector<int> anchorOrder = RowsInOrder(rows);
    auto anchorSort = [&](int column, bool descending) {
        AnchorSortCells(anchorOrder, texts[static_cast<std::size_t>(column - 1)], column == 1, descending);
    };
    bool agree = true; // every case sorted as the anchor did
    auto sameOrder = [&](const TResultModel &m) {
        for (int p = 0; p < m.rowCount(); ++p)
            if (m.StoreIndex(p + 1) != anchorOrder[static_cast<std::size_t>(p)])
                return false;
        return true;
    };

    // Texts alike in far more than the keys' first bytes: a path of one folder each.
    const int pathRows = std::max(rows / 2, 1);
    TResultModel paths;
    paths.AddHeader(253, "path");
    paths.SetOnSortColumn([](const std::function<std::string_view(int)> &cellOf, int cellCount, std::vector<int> &order,
                             int, bool descending) {
        SortCells(cellOf, cellCount, order, TSortClass::Text, descending);
    });
    texts.resize(3);
    {
        std::vector<TRowBatch> pathBatches;
        for (int first = 0; first < pathRows; first += 10000) {
            TRowBatch b;
            for (int i = first; i < std::min(pathRows, first + 10000); ++i) {
                b.BeginRow(i + 1);
                const int id = ids[static_cast<std::size_t>(i)];
                std::string path = "/srv/Daten/Kunden/Archiv/" + std::to_string(id % 97) + "/Beleg_" +
                                   std::to_string((id * 7919) % pathRows) + ".PDF";
                b.AddCell(path, false);
                texts[2].push_back(std::move(path));
            }
            pathBatches.push_back(std::move(b));
        }
        paths.AddRows(std::move(pathBatches));
    }
    std::vector<int> pathOrder(static_cast<std::size_t>(pathRows));
    for (int i = 0; i < pathRows; ++i)
        pathOrder[static_cast<std::size_t>(i)] = i;

    struct Case {
        const char *name;
        int column;
    };
    const Case cases[] = {{"id column", 1}, {"text column", 2}, {"common prefix", 3}};
    const int rounds = bench::Rounds(5);
    std::printf("sorting %d rows (%d texts with a common prefix), ascending then descending per round\n", rows,
                pathRows);
    for (const auto &c : cases) {
        const bool prefixCase = c.column == 3;
        TResultModel &sorted = prefixCase ? paths : model;
        const int sortColumn = prefixCase ? 1 : c.column;
        if (prefixCase)
            std::swap(anchorOrder, pathOrder);
        const bench::TRounds r = bench::RunRounds(
            std::string("result sort, ") + c.name, rounds,
            [&] {
                const double s = bench::TimeIt([&] {
                    sorted.sort(sortColumn, Qt::AscendingOrder);
                    sorted.sort(sortColumn, Qt::DescendingOrder);
                });
                return s;
            },
            [&] {
                const double s = bench::TimeIt([&] {
                    anchorSort(c.column, false);
                    anchorSort(c.column, true);
                });
                return s;
            });
        std::printf("  %-13s median ratio %.3f (target: at most 1.5), ours %.3f s, anchor %.3f s per two sorts; "
                    "same order as the anchor: %s\n",
                    c.name, r.MedianRatio, r.MedianOurs, r.MedianAnchor, sameOrder(sorted) ? "yes" : "NO");
        agree = agree && sameOrder(sorted);
        if (prefixCase)
            std::swap(anchorOrder, pathOrder);
    }
    // Two sides that disagree measure different work: the figures mean nothing.
    return agree ? 0 : 1;
}
