// How long a caller of the log waits, against its anchor doing the same work:
// a plain buffered write loop (fprintf into a FILE under a mutex). At least five
// alternating rounds; each round has 4 callers writing 50,000 lines each while the
// log's writer runs. Every call is counted and reported: per side the worst call,
// p99.9, and the calls by what happened during them: the caller slept on something
// (a voluntary switch: a lock, the allocator, a write), it took fresh memory (a
// page fault, no sleep), or it was only preempted. Being preempted is the
// machine's, not the log's; sleeping and fresh memory are what the log can mend.
// The figure is the median of the per-round ratios of the worst calls, with the
// load average.
// Targets: no call of ours that slept, or took fresh memory without being
// preempted as well, over 1 ms; worst call within the anchor's.
//   log_wait_bench [rounds]   (default 5, at least 5)
#include "bench/bench_rounds.h"
#include "core/VNTLog.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCallers = 4;
constexpr int kLines = 50000;

struct TWaits {
    std::vector<double> all; // seconds per call
    double worstSlept = 0;
    long slept = 0;
    double worstFaulted = 0; // calls that touched fresh memory (and did not sleep)
    long faulted = 0;
    double worstFaultedOnly = 0; // of those, the calls that were not preempted as well
    long faultedOnly = 0;
    double worstPreempted = 0; // calls that were only preempted
    long preempted = 0;
    long over1ms = 0;          // any call, whatever happened in it
    double Worst() const { return all.empty() ? 0 : *std::max_element(all.begin(), all.end()); }
    double P999()
    {
        std::sort(all.begin(), all.end());
        return all.empty() ? 0 : all[std::size_t(double(all.size()) * 0.999)];
    }
};

TWaits Calls(const std::function<void(int, const std::string &)> &call)
{
    std::vector<TWaits> per(kCallers);
    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; ++t)
        threads.emplace_back([&, t] {
            TWaits &w = per[std::size_t(t)];
            w.all.reserve(kLines);
            std::string text;
            for (int i = 0; i < kLines; ++i) {
                text = "SELECT name, amount FROM item WHERE id = " + std::to_string(i) + " -- caller " +
                       std::to_string(t);
                rusage r0{}, r1{};
                ::getrusage(RUSAGE_THREAD, &r0);
                const auto c0 = Clock::now();
                call(t, text);
                const double took = std::chrono::duration<double>(Clock::now() - c0).count();
                ::getrusage(RUSAGE_THREAD, &r1);
                w.all.push_back(took);
                if (took > 0.001)
                    ++w.over1ms;
                if (r1.ru_nvcsw != r0.ru_nvcsw) {
                    ++w.slept;
                    w.worstSlept = std::max(w.worstSlept, took);
                } else if (r1.ru_minflt != r0.ru_minflt || r1.ru_majflt != r0.ru_majflt) {
                    ++w.faulted;
                    w.worstFaulted = std::max(w.worstFaulted, took);
                    if (r1.ru_nivcsw == r0.ru_nivcsw) {
                        ++w.faultedOnly;
                        w.worstFaultedOnly = std::max(w.worstFaultedOnly, took);
                    }
                } else if (r1.ru_nivcsw != r0.ru_nivcsw) {
                    ++w.preempted;
                    w.worstPreempted = std::max(w.worstPreempted, took);
                }
            }
        });
    for (auto &t : threads)
        t.join();
    TWaits all;
    for (auto &w : per) {
        all.all.insert(all.all.end(), w.all.begin(), w.all.end());
        all.slept += w.slept;
        all.worstSlept = std::max(all.worstSlept, w.worstSlept);
        all.faulted += w.faulted;
        all.worstFaulted = std::max(all.worstFaulted, w.worstFaulted);
        all.faultedOnly += w.faultedOnly;
        all.worstFaultedOnly = std::max(all.worstFaultedOnly, w.worstFaultedOnly);
        all.preempted += w.preempted;
        all.worstPreempted = std::max(all.worstPreempted, w.worstPreempted);
        all.over1ms += w.over1ms;
    }
    return all;
}

long CountLines(const std::string &file)
{
    long n = 0;
    if (FILE *in = std::fopen(file.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, in))
            ++n;
        std::fclose(in);
    }
    return n;
}

// What one side's calls came to over all rounds.
struct TSide {
    long calls = 0, slept = 0, faulted = 0, faultedOnly = 0, preempted = 0, over1ms = 0;
    double worst = 0, p999 = 0, worstSlept = 0, worstFaulted = 0, worstFaultedOnly = 0, worstPreempted = 0;
    std::vector<double> p999s;

    // Takes one round's calls; returns its worst call in milliseconds.
    double Add(TWaits &w)
    {
        calls += long(w.all.size());
        slept += w.slept;
        faulted += w.faulted;
        faultedOnly += w.faultedOnly;
        preempted += w.preempted;
        over1ms += w.over1ms;
        worstSlept = std::max(worstSlept, w.worstSlept);
        worstFaulted = std::max(worstFaulted, w.worstFaulted);
        worstFaultedOnly = std::max(worstFaultedOnly, w.worstFaultedOnly);
        worstPreempted = std::max(worstPreempted, w.worstPreempted);
        const double roundWorst = w.Worst();
        worst = std::max(worst, roundWorst);
        p999s.push_back(w.P999());
        p999 = std::max(p999, p999s.back());
        return roundWorst * 1e3;
    }
    void Print(const char *name) const
    {
        std::printf("  %-7s %ld calls, worst %.3f ms, p99.9 worst round %.4f ms, %ld over 1 ms\n", name, calls,
                    worst * 1e3, p999 * 1e3, over1ms);
        std::printf("          slept %ld (worst %.3f ms), took fresh memory %ld (worst %.3f ms; %ld of them not "
                    "preempted as well, worst %.3f ms), only preempted %ld (worst %.3f ms), the rest %ld\n",
                    slept, worstSlept * 1e3, faulted, worstFaulted * 1e3, faultedOnly, worstFaultedOnly * 1e3,
                    preempted, worstPreempted * 1e3, calls - slept - faulted - preempted);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int rounds = bench::Rounds(argc > 1 ? std::atoi(argv[1]) : 5);
    std::string tmpl = bench::TempFolder() + "/vnt-logbench-XXXXXX";
    const char *made = ::mkdtemp(tmpl.data());
    if (!made) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string dir = made;
    TSide ours, anchor;
    long lost = 0;
    int round = 0;
    std::printf("log caller wait, %d callers x %d lines a round, cost: the round's worst call\n", kCallers, kLines);
    const bench::TRounds r = bench::RunRounds(
        "log caller wait (worst call), ours vs fprintf+mutex", rounds,
        [&] {
            const std::string logDir = dir + "/Logdateien" + std::to_string(round++) + "/";
            std::filesystem::create_directories(logDir);
            Ref<TLogFileImpl> log = TVNTObject::Create<TLogFileImpl>();
            log->SetFolders(logDir, dir + "/Archiv");
            log->SetProgramName("bench");
            const std::string file = log->GetFileName();
            TWaits w = Calls([&](int, const std::string &text) { log->SaveEntry(text); });
            log->Flush();
            log = nullptr;
            lost += long(kCallers) * kLines - (CountLines(file) - 1); // the version line
            return ours.Add(w);
        },
        [&] {
            std::mutex lock;
            FILE *f = std::fopen((dir + "/anchor.log").c_str(), "w");
            TWaits w = Calls([&](int, const std::string &text) {
                std::lock_guard l(lock);
                std::fprintf(f, "%s %s - %s\r\n", "13_12_2026", "17:00:00", text.c_str());
            });
            std::fclose(f);
            return anchor.Add(w);
        },
        "ms");
    std::filesystem::remove_all(dir);
    std::vector<double> p999Ratios;
    for (std::size_t i = 0; i < ours.p999s.size() && i < anchor.p999s.size(); ++i)
        p999Ratios.push_back(anchor.p999s[i] > 0 ? ours.p999s[i] / anchor.p999s[i] : 0);
    std::printf("every call of %d rounds (load average %s):\n", rounds, bench::LoadAverage().c_str());
    ours.Print("ours");
    anchor.Print("anchor");
    std::printf("  worst call: median of the per-round ratios %.2f (target <= 1); p99.9: median ratio %.2f\n",
                r.MedianRatio, bench::Median(p999Ratios));
    // A call that was preempted as well waited for the machine; the rest is the log's.
    const double mendable = std::max(ours.worstSlept, ours.worstFaultedOnly);
    std::printf("  worst call of ours that slept, or took fresh memory without being preempted: %.3f ms (target <= "
                "1 ms); lines lost %ld\n",
                mendable * 1e3, lost);
    return mendable <= 0.001 && lost == 0 ? 0 : 1;
}
