// How long a caller of the log waits, against its anchor doing the same work:
// a plain buffered write loop (fwrite into a FILE under a mutex). Rounds
// alternate between the two sides; each round has 4 callers writing 50,000
// lines each while the log's writer runs. Per side it prints the worst call,
// p99.9, the calls during which the caller slept on something (a voluntary
// switch: a lock, the allocator, a write) and their worst; per round the ratio
// of the worst calls; and the load average. Being preempted is the machine's,
// not the log's: the slept calls are what the log can mend.
// Targets: no call of ours that slept over 1 ms; worst call within the anchor's.
//   log_wait_bench [rounds]   (default 5)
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
                if (r1.ru_nvcsw != r0.ru_nvcsw) {
                    ++w.slept;
                    w.worstSlept = std::max(w.worstSlept, took);
                } else if (r1.ru_minflt != r0.ru_minflt) {
                    ++w.faulted;
                    w.worstFaulted = std::max(w.worstFaulted, took);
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

double LoadAverage()
{
    double l[1] = {-1};
    return ::getloadavg(l, 1) == 1 ? l[0] : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/vnt-logbench-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const double load0 = LoadAverage();
    std::vector<double> oursWorst, anchorWorst;
    double oursP999 = 0, anchorP999 = 0, oursSleptWorst = 0, anchorSleptWorst = 0;
    long oursSlept = 0, anchorSlept = 0, lost = 0;
    long oursFaulted = 0, anchorFaulted = 0;
    double oursFaultedWorst = 0, anchorFaultedWorst = 0;
    for (int r = 0; r < rounds; ++r) {
        auto ours = [&] {
            const std::string logDir = dir + "/Logdateien" + std::to_string(r) + "/";
            std::filesystem::create_directories(logDir);
            Ref<TLogFileImpl> log = TVNTObject::Create<TLogFileImpl>();
            log->SetFolders(logDir, dir + "/Archiv");
            log->SetProgramName("bench");
            const std::string file = log->GetFileName();
            TWaits w = Calls([&](int, const std::string &text) { log->SaveEntry(text); });
            log->Flush();
            log = nullptr;
            lost += long(kCallers) * kLines - (CountLines(file) - 1); // the version line
            oursWorst.push_back(w.Worst());
            oursP999 = std::max(oursP999, w.P999());
            oursSlept += w.slept;
            oursSleptWorst = std::max(oursSleptWorst, w.worstSlept);
            oursFaulted += w.faulted;
            oursFaultedWorst = std::max(oursFaultedWorst, w.worstFaulted);
        };
        auto anchor = [&] {
            std::mutex lock;
            FILE *f = std::fopen((dir + "/anchor.log").c_str(), "w");
            TWaits w = Calls([&](int, const std::string &text) {
                std::lock_guard l(lock);
                std::fprintf(f, "%s %s - %s\r\n", "13_12_2026", "17:00:00", text.c_str());
            });
            std::fclose(f);
            anchorWorst.push_back(w.Worst());
            anchorP999 = std::max(anchorP999, w.P999());
            anchorSlept += w.slept;
            anchorSleptWorst = std::max(anchorSleptWorst, w.worstSlept);
            anchorFaulted += w.faulted;
            anchorFaultedWorst = std::max(anchorFaultedWorst, w.worstFaulted);
        };
        if (r % 2) {
            anchor();
            ours();
        } else {
            ours();
            anchor();
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("log caller wait, %d rounds of %d callers x %d lines (load average %.1f at the start, %.1f at the end)\n",
                rounds, kCallers, kLines, load0, LoadAverage());
    std::printf("  worst call per round, ours/anchor:");
    for (int r = 0; r < rounds; ++r)
        std::printf(" %.3f/%.3f ms (%.2f)", oursWorst[std::size_t(r)] * 1e3, anchorWorst[std::size_t(r)] * 1e3,
                    oursWorst[std::size_t(r)] / anchorWorst[std::size_t(r)]);
    std::printf("\n");
    const double ow = *std::max_element(oursWorst.begin(), oursWorst.end());
    const double aw = *std::max_element(anchorWorst.begin(), anchorWorst.end());
    std::printf("  worst   ours %.3f ms  anchor (fprintf+mutex) %.3f ms  ratio %.2f\n", ow * 1e3, aw * 1e3, ow / aw);
    std::printf("  p99.9   ours %.4f ms  anchor %.4f ms  ratio %.2f\n", oursP999 * 1e3, anchorP999 * 1e3,
                oursP999 / anchorP999);
    std::printf("  calls that slept: ours %ld (worst %.3f ms)  anchor %ld (worst %.3f ms); target: none of ours "
                "over 1 ms\n",
                oursSlept, oursSleptWorst * 1e3, anchorSlept, anchorSleptWorst * 1e3);
    std::printf("  calls that touched fresh memory: ours %ld (worst %.3f ms)  anchor %ld (worst %.3f ms)\n",
                oursFaulted, oursFaultedWorst * 1e3, anchorFaulted, anchorFaultedWorst * 1e3);
    std::printf("  lines lost %ld\n", lost);
    return oursSleptWorst <= 0.001 && lost == 0 ? 0 : 1;
}
