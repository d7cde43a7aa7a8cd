// Sorting a result grid's model of 1,000,000 rows by a column, with the compare an
// editor tab gives it (integers as numbers, texts without case): an id column in
// shuffled order and a text column, each ascending then descending, in rounds;
// prints the median seconds per sort (target: under 1 s, the window waits for it).
// VNT_BENCH_LINES scales the rows down.
#include "bench/bench_rounds.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTResultModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vnt;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const char *env = std::getenv("VNT_BENCH_LINES");
    const int rows = env && std::atoi(env) > 0 ? std::atoi(env) : 1000000;
    std::vector<int> ids(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
        ids[static_cast<std::size_t>(i)] = i + 1;
    std::mt19937 rng(42);
    std::shuffle(ids.begin(), ids.end(), rng);

    TResultModel model;
    model.AddHeader(3, "id");   // an integer column
    model.AddHeader(253, "name"); // a text column
    model.SetOnSortColumn([](std::string_view a, std::string_view b, int type) {
        return CompareCells(a, b, type == 3 ? TSortClass::Int : TSortClass::Text);
    });
    std::vector<TRowBatch> batches;
    for (int first = 0; first < rows; first += 10000) {
        TRowBatch b;
        for (int i = first; i < std::min(rows, first + 10000); ++i) {
            b.BeginRow(i + 1);
            const std::string id = std::to_string(ids[static_cast<std::size_t>(i)]);
            const std::string name = "Kunde " + std::to_string((ids[static_cast<std::size_t>(i)] * 7919) % rows);
            b.AddCell(id, false);
            b.AddCell(name, false);
        }
        batches.push_back(std::move(b));
    }
    model.AddRows(std::move(batches));

    struct Case {
        const char *name;
        int column;
    };
    const Case cases[] = {{"id column", 1}, {"text column", 2}};
    const int rounds = bench::Rounds(3);
    std::printf("sorting %d rows (load %s)\n", rows, bench::LoadAverage().c_str());
    for (const auto &c : cases) {
        std::vector<double> seconds;
        for (int r = 0; r < rounds; ++r)
            for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                const auto start = std::chrono::steady_clock::now();
                model.sort(c.column, order);
                seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        std::printf("  %-12s median %.3f s per sort (target: under 1 s)\n", c.name, bench::Median(seconds));
    }
    return 0;
}
