// Opens a 64 MiB value in the BLOB viewer (offscreen) until the first screen of
// the page it opens on is painted: once a text value (mixed lines, CR LF and
// LF), once a binary one. In the same run the anchor does the least the viewer
// must do with such a value: write it to a file and count its lines (`wc -l`).
// At least five alternating rounds; prints every round's time until the whole
// value is indexed against the anchor's, the median of the per-round ratios with
// the load average, the median time to the first screen, and the peak memory of
// the process during the showing as a multiple of the value's size (the value
// itself included).
#include "bench/bench_rounds.h"
#include "workbench/VNTBlobView.h"

#include <QApplication>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

using namespace vnt;

namespace {

constexpr std::size_t kSize = std::size_t{64} << 20;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string k = key;
    while (std::getline(f, line))
        if (line.rfind(k, 0) == 0)
            return std::atol(line.c_str() + k.size());
    return 0;
}

// Lowers the peak resident size to the current one (Linux: clear_refs 5).
void resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

std::string textValue()
{
    std::mt19937 rng(11);
    const std::string words = "select from where order by group having 0123456789 abc\txyz äöü ";
    std::string v;
    v.reserve(kSize);
    std::size_t line = 0;
    while (v.size() < kSize) {
        const std::size_t len = rng() % 16 == 0 ? 200 + rng() % 1800 : rng() % 120;
        for (std::size_t i = 0; i < len; ++i)
            v.push_back(words[(i * 7 + line) % words.size()]);
        v += (rng() & 1) ? "\r\n" : "\n";
        ++line;
    }
    v.resize(kSize);
    return v;
}

std::string binaryValue()
{
    std::mt19937 rng(5);
    std::string v(kSize, '\0');
    for (char &c : v)
        c = static_cast<char>(rng());
    return v;
}

// Writes the value to a file and counts its lines.
double anchorSeconds(const std::string &value, const std::string &path)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(value.data(), 1, value.size(), f) != value.size() || std::fclose(f) != 0)
        return -1;
    const std::string cmd = "wc -l '" + path + "' > /dev/null";
    if (std::system(cmd.c_str()) != 0)
        return -1;
    const double s = seconds(start);
    std::remove(path.c_str());
    return s;
}

struct Shown {
    double seconds = 0;
    double indexed = 0; // until the page's viewer has indexed the whole value
    double peakTimesSize = 0;
    int page = -1;
};

Shown show(std::string value)
{
    Shown r;
    const long before = statusKb("VmRSS:");
    resetPeak();
    const auto start = std::chrono::steady_clock::now();
    auto *d = vntCreateForm<TfrmBlobView>();
    d->resize(555, 559);
    d->SetData(std::move(value));
    d->show();
    QApplication::processEvents();
    TViewer *v = d->pcBlob->currentIndex() == TfrmBlobView::pgText ? d->vText : d->vBlob;
    const int screen = std::max(1, v->viewport()->height() / v->LineHeight());
    while (v->Lines().GetCount() < screen && v->Lines().Indexing())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    v->viewport()->repaint();
    r.seconds = seconds(start);
    r.page = d->pcBlob->currentIndex();
    v->Lines().WaitIndexed();
    r.indexed = seconds(start);
    // The value is counted once: it came into the process before `before`
    // and was moved into the dialog.
    r.peakTimesSize = static_cast<double>(statusKb("VmHWM:") - before) * 1024 / kSize + 1;
    d->Destroy();
    QApplication::processEvents();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string path = bench::TempFolder() + "/vnt_blobview_bench_" + std::to_string(getpid()) + ".dat";
    bool ok = true;
    for (const bool text : {true, false}) {
        std::vector<double> shown;
        double peak = 0;
        int page = -1;
        bool anchored = true;
        const bench::TRounds r = bench::RunRounds(
            std::string(text ? "text" : "binary") + " 64 MiB value: indexed vs write + wc -l", bench::Rounds(),
            [&] {
                const Shown s = show(text ? textValue() : binaryValue());
                shown.push_back(s.seconds);
                peak = std::max(peak, s.peakTimesSize);
                page = s.page;
                return s.indexed;
            },
            [&] {
                const double a = anchorSeconds(text ? textValue() : binaryValue(), path);
                anchored = anchored && a > 0;
                return a;
            });
        const int expectedPage = text ? TfrmBlobView::pgText : TfrmBlobView::pgBinary;
        ok = ok && anchored && page == expectedPage;
        std::printf("%-6s 64 MiB value: shown in %6.3f s (median, target < 2), whole value indexed %6.3f s; anchor "
                    "write + wc -l %6.3f s (medians), median ratio %.2f; peak memory %.2f x the value (target < 3); "
                    "load %s\n",
                    text ? "text" : "binary", bench::Median(shown), r.MedianOurs, r.MedianAnchor, r.MedianRatio, peak,
                    bench::LoadAverage().c_str());
    }
    return ok ? 0 : 1;
}
