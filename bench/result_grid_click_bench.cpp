// A click on a header of a shown result grid of 1,000,000 rows, as a user sorts a
// result in an editor tab (offscreen): from the press until the grid has painted
// again, the focused cell set as the result left it. Anchor: a stable sort of keys
// made once per row (the integer of an id, the lower-case text of a name) over the
// same cells in the same order. An id column in shuffled order and a text column,
// each clicked twice per round (ascending, then descending); prints each round's
// ratio, the median (target: at most 2) and whether a click left a column selected;
// then the id column again with every cell selected (Ctrl+A) before the clicks.
// VNT_BENCH_LINES scales the rows down.
#include "bench/bench_rounds.h"
#include "bench/result_sort_fixture.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTResultGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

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

namespace {

// A left click in the middle of the header's section, then the events it left
// (the layout and the paint) handled.
void ClickHeader(TVNTResultGrid &grid, int section)
{
    QHeaderView *header = grid.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char *env = std::getenv("VNT_BENCH_LINES");
    const int rows = env && std::atoi(env) > 0 ? std::atoi(env) : 1000000;
    TVNTResultGrid grid;
    grid.resize(900, 600);
    TResultModel &model = *grid.Model();
    SortAsTheEditorTab(model);
    grid.show();
    if (!QTest::qWaitForWindowExposed(&grid)) {
        std::fprintf(stderr, "the grid was never shown\n");
        return 1;
    }
    grid.BeginUpdate();
    model.AddHeader(3, "id");     // an integer column
    model.AddHeader(253, "name"); // a text column
    TSortRows made = MakeSortRows(rows);
    const std::vector<std::vector<std::string>> &texts = made.texts;
    model.AddRows(std::move(made.batches));
    grid.EndUpdate();
    QApplication::processEvents();

    std::vector<int> anchorOrder = RowsInOrder(rows);
    auto anchorSort = [&](int column, bool descending) {
        AnchorSortCells(anchorOrder, texts[static_cast<std::size_t>(column - 1)], column == 1, descending);
    };
    bool agree = true; // every case sorted as the anchor did
    auto sameOrder = [&] {
        for (int p = 0; p < rows; ++p)
            if (model.StoreIndex(p + 1) != anchorOrder[static_cast<std::size_t>(p)])
                return false;
        return true;
    };

    struct Case {
        const char *name;
        int column;
        bool allSelected; // Ctrl+A before the clicks
    };
    const Case cases[] = {{"id column", 1, false}, {"text column", 2, false}, {"all selected", 1, true}};
    const int rounds = bench::Rounds(5);
    std::printf("clicking the headers of a shown grid of %d rows, twice per round (ascending, descending)\n", rows);
    bool columnSelected = false;
    for (const auto &c : cases) {
        // The first click on another column sorts ascending, as the anchor's first sort does.
        const bench::TRounds r = bench::RunRounds(
            std::string("header click, ") + c.name, rounds,
            [&] {
                if (c.allSelected)
                    grid.selectAll();
                const double s = bench::TimeIt([&] {
                    ClickHeader(grid, c.column);
                    ClickHeader(grid, c.column);
                });
                if (!c.allSelected)
                    columnSelected = columnSelected || grid.selectionModel()->isColumnSelected(c.column);
                grid.clearSelection();
                return s;
            },
            [&] {
                return bench::TimeIt([&] {
                    anchorSort(c.column, false);
                    anchorSort(c.column, true);
                });
            });
        std::printf("  %-13s median ratio %.3f (target: at most 2), ours %.3f s, anchor %.3f s per two clicks; "
                    "same order as the anchor: %s\n",
                    c.name, r.MedianRatio, r.MedianOurs, r.MedianAnchor, sameOrder() ? "yes" : "NO");
        agree = agree && sameOrder();
    }
    std::printf("a click left its column selected: %s\n", columnSelected ? "YES" : "no");
    // Two sides that disagree measure different work: the figures mean nothing.
    return agree ? 0 : 1;
}
