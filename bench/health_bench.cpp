// The health window's cost. First: the window runs offscreen with the default
// MySQL set against the private MariaDB server (60 s, or the seconds given as
// the first argument); the sampler thread's CPU time per second of wall time
// and the server statements per second it causes are read. Anchor: a bare
// loop in a thread of its own that makes the same reads on its own connection
// every 900 ms and computes the same five figures by hand, in the same run.
// The time is cut into at least five rounds that alternate: a stretch of the
// window alone, a stretch of the anchor's loop (the window open beside it).
// Second: the time to repaint a window of 12 line graphs holding 1600 samples
// each (each round the median of 10 repaints); anchor: the same 12 curve images
// blitted with one drawImage each into a pixmap of the same size.
// Each part prints every round, the median of the per-round ratios and the load.
//
// Targets: the sampler under 2% of one core; the repaint under 16 ms.
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_program.h"
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "engines/mysql/VNTMySql.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTGraphThread.h"
#include "tools/VNTHealth.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace vnt;

namespace {

double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Questions(IVNTConnection *c)
{
    TData rows;
    TStringList info;
    if (c->SelectResult("SHOW GLOBAL STATUS LIKE 'Questions'", rows, info) != 0 || rows.size() < 2)
        return 0;
    return std::atof(rows[1][1].c_str());
}

Ref<IVNTConnection> Open(IVNTDefinition *def)
{
    Ref<IVNTConnection> c(TVNTMySqlClass::Instance().Create(def, nullptr));
    if (c->connect("", 0) != 0)
        return {};
    return c;
}

double Num(const TStringList &l, const char *name) { return std::atof(l.Values(name).c_str()); }

struct TAnchorResult {
    double Cpu = 0;
    long Statements = 0;
};

// The same reads and figures without the window, the formulas or the job queue.
void AnchorLoop(IVNTConnection *c, const std::atomic<bool> &stop, TAnchorResult &out)
{
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    TStringList config;
    meta->ReadVars(rvConfiguration, config);
    const double start = ThreadCpu();
    TStringList previous;
    volatile double sink = 0;
    auto last = std::chrono::steady_clock::now();
    while (!stop) {
        std::this_thread::sleep_until(last + std::chrono::milliseconds(TGraphThread::CycleMs));
        last = std::chrono::steady_clock::now();
        TStringList current;
        meta->ReadVars(rvStatus, current);
        out.Statements += 2; // the status and the engine status
        if (previous.Count() > 0) {
            auto grow = [&](const char *n) { return std::max(0.0, Num(current, n) - Num(previous, n)); };
            const double hits = grow("Qcache_hits");
            const double all = hits + grow("Qcache_inserts") + grow("Qcache_not_cached");
            const double reqs = grow("Key_read_requests");
            sink = Num(current, "Threads_connected") / Num(config, "max_connections") + grow("Bytes_sent") / 0.9 +
                   (all > 0 ? hits / all : 0) + Num(current, "Key_blocks_used") * Num(config, "key_cache_block_size") +
                   (reqs > 0 ? 100 - grow("Key_reads") / reqs * 100 : 0);
        }
        previous = current;
    }
    (void)sink;
    out.Cpu = ThreadCpu() - start;
}

} // namespace

int main(int argc, char **argv)
{
    if (bench::Env("VNT_MARIADB_HOST").empty()) {
        std::fprintf(stderr, "VNT_MARIADB_* not set (scripts/mariadb-server start DIR)\n");
        return 2;
    }
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    QApplication app(argc, argv);
    bench::TBenchServices services;
    {
        auto s = std::make_unique<TSettingsDefinition>();
        InitSetting(*s);
        InitHealth(*s);
        SetGlobalSettings(std::move(s));
    }
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def = bench::MariaDbBenchDefinition(defs);
    Ref<IVNTConnection> ui = Open(def.get()), counter = Open(def.get()), anchorConn = Open(def.get());
    if (!ui || !counter || !anchorConn) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }

    // ---- part 1: sampling
    TfrmHealth *w = OpenHealth(ui);
    if (!w || w->Bundles.size() != 5) {
        std::fprintf(stderr, "the health window did not open with the default MySQL set\n");
        return 1;
    }
    const int rounds = bench::Rounds();
    const qint64 stretchMs = qint64(seconds) * 1000 / rounds;
    double oursCpu = 0, oursTime = 0, oursStatements = 0, anchorCpu = 0, anchorTime = 0;
    long anchorStatements = 0, cycles = 0;
    const bench::TRounds sampler = bench::RunRounds(
        "health sampler CPU share, window vs bare loop", rounds,
        [&] {
            const double q0 = Questions(counter.get());
            const double cpu0 = aThread().CpuSeconds();
            const long cycles0 = aThread().Cycles();
            QElapsedTimer wall;
            wall.start();
            while (wall.elapsed() < stretchMs)
                QTest::qWait(50);
            const double elapsed = double(wall.elapsed()) / 1000.0;
            const double cpu = aThread().CpuSeconds() - cpu0;
            cycles += aThread().Cycles() - cycles0;
            // The window's timer reads nothing; the statements are the sampler's and this count's.
            oursStatements += Questions(counter.get()) - q0 - 1;
            oursCpu += cpu;
            oursTime += elapsed;
            return 100.0 * cpu / elapsed;
        },
        [&] {
            std::atomic<bool> stop{false};
            TAnchorResult anchor;
            std::thread anchorThread([&] { AnchorLoop(anchorConn.get(), stop, anchor); });
            QElapsedTimer wall;
            wall.start();
            while (wall.elapsed() < stretchMs)
                QTest::qWait(50);
            stop = true;
            anchorThread.join();
            const double elapsed = double(wall.elapsed()) / 1000.0;
            anchorStatements += anchor.Statements;
            anchorCpu += anchor.Cpu;
            anchorTime += elapsed;
            return 100.0 * anchor.Cpu / elapsed;
        },
        "%");
    const double ours = oursStatements / oursTime;
    const double anchorRate = double(anchorStatements) / anchorTime;
    const double oursShare = 100.0 * oursCpu / oursTime, anchorShare = 100.0 * anchorCpu / anchorTime;
    w->close();
    QTest::qWait(100);

    std::printf("health sampler, default MySQL set, %.0f s of the window alone, %ld cycles\n", oursTime, cycles);
    std::printf("  sampler CPU      ours %.3f %% of one core   anchor %.3f %% (over all rounds)   median ratio %.2f   "
                "target < 2 %%\n",
                oursShare, anchorShare, sampler.MedianRatio);
    std::printf("  statements/s     ours %.2f   anchor %.2f   ratio %.2f\n", ours, anchorRate,
                anchorRate > 0 ? ours / anchorRate : 0.0);

    // ---- part 2: repaint of 12 line graphs of 1600 samples
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    TVNT_GRAPH graph;
    graph.Max = 100;
    std::vector<TfraLineGraph *> frames;
    for (int i = 0; i < 12; ++i) {
        auto *f = new TfraLineGraph(&window, VNT_GVU_PERCENTAGE, 100, 0, QStringLiteral("Wert"), &graph);
        lay->addWidget(f);
        frames.push_back(f);
    }
    window.resize(900, 12 * 90);
    window.show();
    for (TfraLineGraph *f : frames)
        for (int s = 0; s < TBarGraph::SampleCount; ++s)
            f->SetValue(50 + 45 * std::sin(s / 20.0));
    QCoreApplication::processEvents();
    QPixmap target(window.size());
    auto tenTimes = [](const std::function<void()> &paint) {
        std::vector<double> ms;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            paint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        return bench::Median(ms);
    };
    const bench::TRounds repaint = bench::RunRounds(
        "repaint of 12 line graphs, window vs drawImage (median of 10 a round)", rounds,
        [&] { return tenTimes([&] { window.render(&target); }); },
        [&] {
            return tenTimes([&] {
                QPainter p(&target);
                for (int k = 0; k < 12; ++k)
                    p.drawImage(QPoint(94, k * 90), frames[std::size_t(k)]->Curve().Image(),
                                QRect(0, 0, frames[std::size_t(k)]->width() - 97, 57));
            });
        },
        "ms");
    const double om = repaint.MedianOurs, am = repaint.MedianAnchor;
    std::printf("repaint of 12 line graphs x 1600 samples\n");
    std::printf("  repaint          ours %.2f ms   anchor %.2f ms (medians)   median ratio %.2f   target < 16 ms\n", om,
                am, repaint.MedianRatio);
    window.hide();
    FinalizeGraphThread();
    ui->Disconnect();
    counter->Disconnect();
    anchorConn->Disconnect();
    const bool met = oursShare < 2.0 && om < 16.0;
    std::printf("targets %s\n", met ? "met" : "NOT met");
    return 0;
}
