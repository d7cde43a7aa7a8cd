// Builds the line index of a generated 1 GiB text file (lines of mixed lengths,
// CR LF and LF) and, in the same run, times `wc -l` on the same file, in at least
// five alternating rounds. Prints every round, the median of the per-round time
// ratios (index / wc -l) with the load average, the index's throughput share of
// `wc -l`'s, bytes of index per line, and the time from loading the file into an
// offscreen viewer to its first painted screen (median).
// The file is made under build/ (or VNT_BENCH_DIR) and deleted afterwards.
#include "bench/bench_rounds.h"
#include "workbench/VNTViewer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

using namespace vnt;

namespace {

constexpr std::int64_t kSize = std::int64_t{1} << 30;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool generate(const std::string &path, std::int64_t &lines)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::mt19937 rng(7);
    std::string buf;
    buf.reserve(std::size_t{4} << 20);
    std::int64_t written = 0;
    std::size_t line = 0;
    lines = 0;
    const std::string words = "select from where order by group having 0123456789 abc\txyz ";
    while (written < kSize) {
        buf.clear();
        while (buf.size() < (std::size_t{4} << 20)) {
            // Mostly short lines, some long ones.
            const std::size_t len = rng() % 16 == 0 ? 200 + rng() % 1800 : rng() % 120;
            for (std::size_t i = 0; i < len; ++i)
                buf.push_back(words[(i * 7 + line) % words.size()]);
            buf += (rng() & 1) ? "\r\n" : "\n";
            ++line;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(kSize - written, static_cast<std::int64_t>(buf.size())));
        if (std::fwrite(buf.data(), 1, n, f) != n) {
            std::fclose(f);
            return false;
        }
        // Only the bytes written count: the last buffer is cut at the size.
        // Generated lines are shorter than the cut length, so a line is a line
        // feed, or the unfinished line at the end of the file.
        lines += std::count(buf.data(), buf.data() + n, '\n');
        written += static_cast<std::int64_t>(n);
        if (written == kSize && buf[n - 1] != '\n')
            ++lines;
    }
    return std::fclose(f) == 0;
}

double wcSeconds(const std::string &path)
{
    const std::string cmd = "wc -l '" + path + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return seconds(start);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char *dirEnv = std::getenv("VNT_BENCH_DIR");
    // build/ (the program lives in build/bench).
    const std::string dir = dirEnv ? dirEnv : QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath().toStdString();
    const std::string path = dir + "/vnt_lineindex_bench_" + std::to_string(getpid()) + ".txt";
    std::int64_t lines = 0;
    std::printf("generating 1 GiB in %s ...\n", path.c_str());
    std::fflush(stdout);
    if (!generate(path, lines)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::remove(path.c_str());
        return 1;
    }

    wcSeconds(path); // both read the file from the page cache
    std::vector<double> firstScreens;
    std::size_t indexBytes = 0;
    int count = 0;
    bool counted = true;
    const bench::TRounds r = bench::RunRounds(
        "line index of 1 GiB vs wc -l", bench::Rounds(),
        [&] {
            TViewStrings s;
            s.SetViewMode(vmText);
            const auto start = std::chrono::steady_clock::now();
            s.LoadFromFile(path);
            s.WaitIndexed();
            const double index = seconds(start);
            indexBytes = s.IndexBytes();
            count = s.GetCount();

            // Loading into a viewer until its first screen of lines is painted (untimed for the ratio).
            TViewer v;
            v.resize(800, 600);
            v.show();
            QApplication::processEvents();
            const auto shown = std::chrono::steady_clock::now();
            v.LoadFromFile(path);
            const int screen = 600 / v.LineHeight();
            while (v.Lines().GetCount() < screen && v.Lines().Indexing())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            v.viewport()->repaint();
            firstScreens.push_back(seconds(shown));
            v.Lines().Clear();
            return index;
        },
        [&] {
            const double w = wcSeconds(path);
            counted = counted && w > 0;
            return w;
        });
    const double wc = r.MedianAnchor, index = r.MedianOurs, firstScreen = bench::Median(firstScreens);
    std::remove(path.c_str());

    const bool ok = count == lines && counted;
    const double gib = static_cast<double>(kSize) / (1 << 30);
    std::printf("wc -l                         : %6.3f s, %6.2f GiB/s (median)\n", wc, gib / wc);
    std::printf("line index (worker)           : %6.3f s, %6.2f GiB/s (median), median time ratio %.2f, share of "
                "wc -l's speed %.2f (target >= 0.30)\n",
                index, gib / index, r.MedianRatio, r.MedianRatio > 0 ? 1 / r.MedianRatio : 0.0);
    std::printf("index size                    : %.2f bytes per line (%d lines, target <= 8)\n",
                static_cast<double>(indexBytes) / std::max(count, 1), count);
    std::printf("first painted screen          : %.1f ms (median, target < 50); load average %s\n",
                firstScreen * 1000, bench::LoadAverage().c_str());
    if (!ok)
        std::fprintf(stderr, "line count %d, generated %lld\n", count, static_cast<long long>(lines));
    return ok ? 0 : 1;
}
