// Informix routine debugger on the stand-in: the latency of one step (from the
// debugger's Step until its poll sees the routine halted at the next statement;
// median and 99th percentile over the steps) and the CPU a routine costs while it
// waits for the debugger. The anchor, in the same run, is the same handshake
// without the routine: a client session polls the step row itself (at the pace
// the stand-in's waiting loop polls) and answers like the routine does. The steps
// go in at least five alternating rounds (the anchor's session idles while ours
// steps); each round's cost is the median step latency of its steps, and the
// figure the median of the per-round ratios, printed with the load average.
// Run: build/bench/ifx_debug_step_bench [steps [poll ms]]   (default 200 steps, 5 ms)
#include "bench/bench_rounds.h"
#include "core/VNTCoreServices.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/VNTInformix.h"
#include "engines/informix/catalogue/VNTIfxRows.h"

#include "bench/ifx_bench_server.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kServer = "ol_bench";
constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";

// Each call makes a separate connection from the same definition, so the debugger, the routine and
// the anchor's peer run in sessions of their own. An empty `db` skips the selection, and a failed
// connect or selection gives an empty Ref.
Ref<TVNTInformix> Connect(IVNTDefinition *def, const std::string &db)
{
    Ref<TVNTInformix> c(TVNTObject::Create<TVNTInformix>(def, nullptr));
    if (c->connect("", 0) != 0)
        return {};
    if (!db.empty() && c->SelectDB(db) != 0)
        return {};
    return c;
}

// Reads the first column of rows[1], so rows[0] is passed over. A result without that row gives an
// empty string, which the callers' atoi or comparison then takes as it is.
std::string One(TVNTInformix *c, const std::string &sql)
{
    TData rows;
    TStringList info;
    c->SelectResult(sql, rows, info);
    return rows.size() > 1 && !rows[1].empty() ? TrimEx(rows[1][0]) : std::string();
}

// Reads another thread's CPU clock while that thread runs, so time it spends asleep does not
// count. The thread must not have been joined yet; 0 when its clock cannot be had.
double ThreadCpuSeconds(std::thread &t)
{
    clockid_t id;
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0)
        return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Figures {
    double median = 0, p99 = 0, cpu = 0;
};

// Takes the samples by value because it sorts them. With 200 samples the median is element 100
// (the upper of the two middle ones) and p99 element 198; without samples both stay 0.
Figures Summarise(std::vector<double> ms, double cpu)
{
    std::sort(ms.begin(), ms.end());
    Figures f;
    if (!ms.empty()) {
        f.median = ms[ms.size() / 2];
        f.p99 = ms[std::min(ms.size() - 1, static_cast<std::size_t>(static_cast<double>(ms.size()) * 0.99))];
    }
    f.cpu = cpu;
    return f;
}

// Polls until the condition holds, sleeping the poll interval between tests.
bool PollUntil(const std::function<bool()> &ok, std::chrono::milliseconds poll)
{
    // The deadline keeps a handshake that never completes from hanging the benchmark.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        if (ok())
            return true;
        // A condition that comes true just after a test is seen only at the next one, so the
        // measured latencies include up to about one poll interval.
        std::this_thread::sleep_for(poll);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // Both arguments are clamped: text that is no number reads as 0 and becomes 10 steps, or 1 ms
    // for the poll interval.
    const int steps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const auto poll = std::chrono::milliseconds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    const std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    SetInformixLibraryPath(libPath);
    if (!LoadInformixLibrary()) {
        std::fprintf(stderr, "cannot load %s\n", libPath.c_str());
        return 2;
    }
    RegisterCoreServices();
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SetEnabled(false);
    // Needs the loaded library, whose entry points it calls, and has to precede the first
    // connection because it sets the server root the connections use.
    const std::string root = bench::MakeIfxBenchServer(*IfxApi(), libPath, kServer, kUser, kPassword);
    if (root.empty())
        return 2;
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetDriver("INFORMIX_DRIVER");
    def->SetAsString("SERVERNAME", kServer);
    def->SetAsString("LOGIN", EncryptDB(kUser));
    def->SetAsString("PASSWORD", EncryptDB(kPassword));

    // Connects without a database because stepdb is created only here; the later sessions select
    // it by name.
    Ref<TVNTInformix> dbg = Connect(def.get(), "");
    if (!dbg || dbg->ExecDirect("create database stepdb with log") != 0 || dbg->InstallRepository() != 0) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    // The loop body runs n times, so the number of statements to step through grows with the steps
    // asked for.
    dbg->ExecDirect("CREATE PROCEDURE steps(n INT)\n DEFINE i INT;\n DEFINE s INT;\n LET s = 0;\n"
                    " FOR i = 1 TO n\n  LET s = s + i;\n END FOR;\nEND PROCEDURE;");
    // One row carries the anchor's handshake: the debugger's session writes `step`, the peer
    // copies it to `seen`. Both start at 0, matching the peer's own `seen` and the counter `k`, so
    // that 1 is the first new step.
    dbg->ExecDirect("create table handshake (step int, seen int)");
    dbg->ExecDirect("insert into handshake values (0, 0)");
    if (dbg->CreateDebugVersion("Proc_Proc", "steps", 0) != 0) {
        std::fprintf(stderr, "no debug version\n");
        return 1;
    }
    std::string name = "steps", text;
    int routineId = 0;
    TIntVector positions;
    // Only routineId is used afterwards, as the text key of the debug calls; positions and text
    // are not read.
    dbg->CreateOriginalVersion("Proc_Proc", name, routineId, true, positions, text);
    const std::string routine = std::to_string(routineId);
    std::string session;
    dbg->GetSessionID(session);

    // ---- ours: the debug version stepped from the debugger's session
    Ref<TVNTInformix> run = Connect(def.get(), "stepdb");
    dbg->DebugStart(session, routine);
    dbg->DebugStartStop(session, routine, "", "");
    // ExecDirect blocks until the procedure ends, so the routine needs a thread and a connection
    // of its own while dbg steps it.
    std::thread routineThread([&] { run->ExecDirect("execute procedure steps(" + std::to_string(steps) + ")"); });
    // The routine's current step number, from feld_6 of the first row. Callers look for it to
    // grow, which is how a new halt is recognised.
    auto stepOf = [&] {
        TIfxRows p;
        dbg->DebugNextStep(session, routine, "", p.data);
        return std::atoi(p.Get(1, "feld_6").c_str());
    };
    // The client id read below comes from the routine's entry, so nothing goes on until that entry
    // is there.
    if (!PollUntil([&] { return dbg->DebugCheckProcessEntry(session) == 1; }, poll))
        return 1;
    TIfxRows first;
    dbg->DebugNextStep(session, routine, "", first.data);
    const std::string client = first.Get(1, "feld_2");
    dbg->DebugInit(session, client, routine);
    // the routine waits where it registered until the first step
    dbg->DebugStep(session, client, routine);
    // Waits for the first halt, so that the CPU sample below covers a waiting routine and not its
    // start.
    PollUntil([&] { return stepOf() >= 1; }, poll);
    // CPU of the halted routine over a second
    double cpu0 = ThreadCpuSeconds(routineThread);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Divides by the time that really passed, as a sleep may overrun: 0.02 s of CPU over 1.00 s
    // gives 0.02, printed as 2.00 %.
    const double oursCpu = (ThreadCpuSeconds(routineThread) - cpu0) /
                           std::chrono::duration<double>(Clock::now() - t0).count();

    // ---- anchor: the same handshake with the polling done by a client session,
    // which idles while ours steps
    std::atomic<bool> stop{false}, active{true};
    Ref<TVNTInformix> peer = Connect(def.get(), "stepdb");
    // Only this thread uses `peer` once it runs. The loop answers a changed step by writing it to
    // `seen` and otherwise sleeps 500 microseconds; while `active` is false it sends no queries.
    std::thread anchorThread([&] {
        int seen = 0;
        while (!stop.load()) {
            if (!active.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const int step = std::atoi(One(peer.get(), "select step from handshake").c_str());
            if (step != seen) {
                seen = step;
                peer->ExecDirect("update handshake set seen=" + std::to_string(seen));
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cpu0 = ThreadCpuSeconds(anchorThread);
    t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double anchorCpu = (ThreadCpuSeconds(anchorThread) - cpu0) /
                             std::chrono::duration<double>(Clock::now() - t0).count();
    // The peer has to be idle before the rounds begin, or its polling would load the server during
    // our steps.
    active = false;

    const int rounds = bench::Rounds();
    // Integer division drops the remainder: 203 steps over 5 rounds give 40 a round, 200 in all.
    const int perRound = std::max(1, steps / rounds);
    std::vector<double> oursMs, anchorMs;
    int k = 0;
    // Cleared by the first step that times out, so later rounds skip stepping instead of waiting
    // out the deadline again.
    bool stepped = true;
    const bench::TRounds r = bench::RunRounds(
        "Informix step latency, debugger vs client handshake (median step a round)", rounds,
        [&] {
            std::vector<double> ms;
            for (int i = 0; stepped && i < perRound; ++i) {
                // Read before the clock starts, so this query is not timed. Any number above it
                // counts as the next halt.
                const int before = stepOf();
                const auto start = Clock::now();
                dbg->DebugStep(session, client, routine);
                if (!(stepped = PollUntil([&] { return stepOf() > before; }, poll)))
                    break;
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            oursMs.insert(oursMs.end(), ms.begin(), ms.end());
            return bench::Median(ms);
        },
        [&] {
            active = true;
            std::vector<double> ms;
            for (int i = 0; i < perRound; ++i) {
                // `k` runs on across the rounds, so each step differs from the value the peer saw
                // last; a repeated value would go unanswered.
                const std::string step = std::to_string(++k);
                const auto start = Clock::now();
                dbg->ExecDirect("update handshake set step=" + step);
                if (!PollUntil([&] { return One(dbg.get(), "select seen from handshake") == step; }, poll))
                    break;
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
            active = false;
            anchorMs.insert(anchorMs.end(), ms.begin(), ms.end());
            return bench::Median(ms);
        },
        "ms");
    stop = true;
    anchorThread.join();
    // The routine may still be halted here. It has to be released before the join below, which
    // returns only when its ExecDirect does.
    dbg->DebugStopWaiting(session, routine);
    dbg->DebugDelFlowEntries(session);
    dbg->DebugEnd(session, routine);
    routineThread.join();
    const Figures ours = Summarise(oursMs, oursCpu);
    const Figures anchor = Summarise(anchorMs, anchorCpu);

    std::printf("steps: ours %zu, anchor %zu; debugger poll interval %lld ms\n", oursMs.size(), anchorMs.size(),
                static_cast<long long>(poll.count()));
    // The target is twice the poll interval, 10 ms for the default of 5 ms. It is printed for the
    // reader and does not affect the exit code.
    std::printf("step latency median: ours %.2f ms, anchor %.2f ms, median of the per-round ratios %.2f (target: "
                "at most %lld ms)\n",
                ours.median, anchor.median, r.MedianRatio, static_cast<long long>(2 * poll.count()));
    std::printf("step latency p99:    ours %.2f ms, anchor %.2f ms, ratio %.2f\n", ours.p99, anchor.p99,
                anchor.p99 > 0 ? ours.p99 / anchor.p99 : 0.0);
    std::printf("waiting CPU:         ours %.2f %%, anchor %.2f %% of one core, ratio %.2f (target: under 5 %%)\n",
                100 * ours.cpu, 100 * anchor.cpu, anchor.cpu > 0 ? ours.cpu / anchor.cpu : 0.0);
    // With an error code, a folder that cannot be removed does not throw and end the run before
    // its last line.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::printf("load average %s\n", bench::LoadAverage().c_str());
    // Success means that every planned debugger step was seen; after a timeout the count falls
    // short and the exit code is 1.
    return oursMs.size() == static_cast<std::size_t>(perRound * rounds) ? 0 : 1;
}
