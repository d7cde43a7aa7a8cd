// The health window's cost. Part 1: the window runs offscreen with the default
// MySQL set against the private MariaDB server (60 s, or the seconds given as
// the first argument); the sampler thread's CPU time per second of wall time
// and the server statements per second it causes are read. Anchor: a bare
// loop in a thread of its own that makes the same reads on its own connection
// every 900 ms and computes the same five figures by hand, in the same run.
// Part 2: the time to repaint a window of 12 line graphs holding 1600 samples
// each (median of 50 repaints); anchor: the same 12 curve images blitted with
// one drawImage each into a pixmap of the same size.
//
// Targets: the sampler under 2% of one core; the repaint under 16 ms.
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_program.h"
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

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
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
    std::atomic<bool> stop{false};
    TAnchorResult anchor;
    const double q0 = Questions(counter.get());
    const double cpu0 = aThread().CpuSeconds();
    const long cycles0 = aThread().Cycles();
    std::thread anchorThread([&] { AnchorLoop(anchorConn.get(), stop, anchor); });
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < qint64(seconds) * 1000)
        QTest::qWait(50);
    stop = true;
    anchorThread.join();
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double cpu = aThread().CpuSeconds() - cpu0;
    const long cycles = aThread().Cycles() - cycles0;
    const double q1 = Questions(counter.get());
    // The window's timer reads nothing; the statements are the sampler's, the anchor's and this count's.
    const double ours = (q1 - q0 - 1 - double(anchor.Statements)) / elapsed;
    const double anchorRate = double(anchor.Statements) / elapsed;
    const double oursShare = 100.0 * cpu / elapsed, anchorShare = 100.0 * anchor.Cpu / elapsed;
    w->close();
    QTest::qWait(100);

    std::printf("health sampler, default MySQL set, %.0f s, %ld cycles\n", elapsed, cycles);
    std::printf("  sampler CPU      ours %.3f %% of one core   anchor %.3f %%   ratio %.2f   target < 2 %%\n",
                oursShare, anchorShare, anchorShare > 0 ? oursShare / anchorShare : 0.0);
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
    std::vector<double> oursMs, anchorMs;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer t;
        t.start();
        window.render(&target);
        oursMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        {
            QPainter p(&target);
            for (int k = 0; k < 12; ++k)
                p.drawImage(QPoint(94, k * 90), frames[std::size_t(k)]->Curve().Image(),
                            QRect(0, 0, frames[std::size_t(k)]->width() - 97, 57));
        }
        anchorMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double om = Median(oursMs), am = Median(anchorMs);
    std::printf("repaint of 12 line graphs x 1600 samples (median of 50)\n");
    std::printf("  repaint          ours %.2f ms   anchor %.2f ms   ratio %.2f   target < 16 ms\n", om, am,
                am > 0 ? om / am : 0.0);
    window.hide();
    FinalizeGraphThread();
    ui->Disconnect();
    counter->Disconnect();
    anchorConn->Disconnect();
    const bool met = oursShare < 2.0 && om < 16.0;
    std::printf("targets %s\n", met ? "met" : "NOT met");
    return 0;
}
