#pragma once
// Alternating rounds of our path and its anchor. One round's ratio compares two
// runs made side by side under the same load, so the figure a benchmark reports
// is the median of the per-round ratios, never a ratio of best or median times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vnt::bench {

// The first three fields of /proc/loadavg ("1.23 0.98 0.80"), or "?" where it cannot be read.
inline std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    if (!(f >> a >> b >> c))
        return "?";
    return a + " " + b + " " + c;
}

// The folder for a benchmark's own files: TMPDIR where it is set, as every other
// program of the session reads it, the system's /tmp otherwise.
inline std::string TempFolder()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? std::string(dir) : std::string("/tmp");
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds that fn takes.
template <class F> double TimeIt(F &&fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// At least five rounds; VNT_BENCH_ROUNDS asks for more.
inline int Rounds(int wanted = 5)
{
    int n = wanted < 5 ? 5 : wanted;
    if (const char *env = std::getenv("VNT_BENCH_ROUNDS")) {
        const int asked = std::atoi(env);
        if (asked > n)
            n = asked;
    }
    return n;
}

struct TRounds {
    std::vector<double> Ours, Anchor, Ratios;
    double MedianRatio = 0;
    double MedianOurs = 0;
    double MedianAnchor = 0;
};

// Runs `rounds` rounds of both paths, the anchor first in even rounds and ours first
// in odd ones, each callable returning the seconds (or any cost) it measured itself,
// so set-up can stay outside. Prints every round, then the median of the ratios and
// the load average at the end.
inline TRounds RunRounds(const std::string &name, int rounds, const std::function<double()> &ours,
                         const std::function<double()> &anchor, const char *unit = "s")
{
    TRounds r;
    std::printf("%s: %d alternating rounds, load average before %s\n", name.c_str(), rounds, LoadAverage().c_str());
    for (int i = 0; i < rounds; ++i) {
        double o = 0, a = 0;
        if (i % 2 == 0) {
            a = anchor();
            o = ours();
        } else {
            o = ours();
            a = anchor();
        }
        const double ratio = a > 0 ? o / a : 0;
        r.Ours.push_back(o);
        r.Anchor.push_back(a);
        r.Ratios.push_back(ratio);
        std::printf("%s round %d: ours %.4f %s, anchor %.4f %s, ratio %.3f (load %s)\n", name.c_str(), i + 1, o, unit, a,
                    unit, ratio, LoadAverage().c_str());
        std::fflush(stdout);
    }
    r.MedianRatio = Median(r.Ratios);
    r.MedianOurs = Median(r.Ours);
    r.MedianAnchor = Median(r.Anchor);
    std::printf("%s: median ratio %.3f over %d rounds (ours median %.4f %s, anchor median %.4f %s), load average %s\n",
                name.c_str(), r.MedianRatio, rounds, r.MedianOurs, unit, r.MedianAnchor, unit, LoadAverage().c_str());
    std::fflush(stdout);
    return r;
}

} // namespace vnt::bench
