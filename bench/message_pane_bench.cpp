// Lines added to the main window's message pane, which keeps its last 200 lines,
// against a plain pane that Qt itself holds to 200 lines (QPlainTextEdit with a
// maximum block count). Both are shown and filled past their limit first; each
// round then adds 20,000 lines of a server message's length to each and measures
// the time and the heap the lines left behind (memory in use by malloc). Prints
// every round, the median time ratio and the growth per line (target: flat once
// the limit is reached, as the plain pane's) and the pane's undo steps. The heap
// is read between a side's lines and the other's, so each side's growth is its own.
// VNT_BENCH_LINES changes the lines per round.
#include "bench/bench_program.h"
#include "bench/bench_rounds.h"
#include "mainwindow/VNTMainForm.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace vnt;

namespace {

// Bytes malloc hands out, the large blocks it maps on their own included.
long HeapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

QString Line(long i)
{
    return QStringLiteral("14:02:%1 Ausgeführt: UPDATE kunden SET umsatz = umsatz + 1 WHERE id = %2; 1 Zeile geändert")
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bench::TBenchServices services;
    const char *env = std::getenv("VNT_BENCH_LINES");
    const long perRound = env && std::atol(env) > 0 ? std::atol(env) : 20000;

    auto w = std::make_unique<TfrmMain>();
    w->show();
    (void)QTest::qWaitForWindowExposed(w.get());
    QPlainTextEdit plain;
    plain.setMaximumBlockCount(TfrmMain::MaxMessageLines);
    plain.setReadOnly(true);
    plain.show();
    (void)QTest::qWaitForWindowExposed(&plain);
    // Both past their limit before the first round.
    long next = 0;
    for (int i = 0; i < 2 * TfrmMain::MaxMessageLines; ++i, ++next) {
        w->AddMessage(Line(next));
        plain.appendPlainText(Line(next));
    }
    QApplication::processEvents();

    std::vector<double> oursGrowth, anchorGrowth;
    long oursFrom = next, anchorFrom = next;
    const int rounds = bench::Rounds(5);
    std::printf("adding %ld lines per round to each pane (limit %d lines)\n", perRound, TfrmMain::MaxMessageLines);
    const bench::TRounds r = bench::RunRounds(
        "message pane lines", rounds,
        [&] {
            const long before = HeapInUse();
            const double s = bench::TimeIt([&] {
                for (long i = 0; i < perRound; ++i)
                    w->AddMessage(Line(oursFrom++));
                QApplication::processEvents();
            });
            oursGrowth.push_back(double(HeapInUse() - before) / double(perRound));
            return s;
        },
        [&] {
            const long before = HeapInUse();
            const double s = bench::TimeIt([&] {
                for (long i = 0; i < perRound; ++i)
                    plain.appendPlainText(Line(anchorFrom++));
                QApplication::processEvents();
            });
            anchorGrowth.push_back(double(HeapInUse() - before) / double(perRound));
            return s;
        });
    for (std::size_t i = 0; i < oursGrowth.size(); ++i)
        std::printf("  round %zu: heap growth per line: pane %.1f bytes, plain pane %.1f bytes\n", i + 1,
                    oursGrowth[i], anchorGrowth[i]);
    double oursTotal = 0, anchorTotal = 0;
    for (std::size_t i = 0; i < oursGrowth.size(); ++i) {
        oursTotal += oursGrowth[i];
        anchorTotal += anchorGrowth[i];
    }
    std::printf("heap growth per line over all rounds: pane %.1f bytes, plain pane %.1f bytes\n",
                oursTotal / double(oursGrowth.size()), anchorTotal / double(anchorGrowth.size()));
    QTextDocument *doc = w->mmoMessages->document();
    std::printf("message pane: median time ratio %.3f; median heap growth per line %.1f bytes (plain pane %.1f); "
                "%d lines shown, %d undo steps kept\n",
                r.MedianRatio, bench::Median(oursGrowth), bench::Median(anchorGrowth), doc->blockCount(),
                doc->availableUndoSteps());
    w.reset();
    return 0;
}
