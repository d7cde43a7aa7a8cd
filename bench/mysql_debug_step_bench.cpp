// The routine debugger's reaction time on the private MariaDB server, and what a
// halted routine costs the server. A procedure in its debug version runs in a
// client session while the debugger's connection steps it; in alternating
// rounds:
//   steps: the median latency of 20 steps (from the step request to the new
//          position being readable by the debugger), against the anchor of
//          20 round trips of SELECT SLEEP(0.1) on the same connection: the
//          callback waits that long between its checks, so a step can be no
//          faster than about one of them;
//   halt:  the CPU time per second of the server thread that runs the halted
//          client session, read from /proc for that thread only (other
//          sessions on the server do not count), against the same figure for a
//          session that waits in SELECT SLEEP.
// Targets: steps at most 2 times the anchor; a halted routine under 5% of one core.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "engines/mysql/VNTMySql.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStepsPerRound = 20;
constexpr double kCpuWindow = 2.0; // seconds per round (the clock ticks at 10 ms)

std::string value(IVNTConnection *c, const std::string &sql)
{
    TData rows;
    TStringList info;
    if (c->SelectResult(sql, rows, info) != 0 || rows.size() < 2 || rows[1].empty())
        return {};
    return rows[1][0];
}

// utime + stime of one task in seconds.
double taskCpu(long pid, long tid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atof(field.c_str());
        if (i == 15)
            stime = std::atof(field.c_str());
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<long, double> allTasks(long pid)
{
    std::map<long, double> r;
    if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent *e = readdir(d))
            if (const long tid = std::atol(e->d_name); tid > 0)
                r[tid] = taskCpu(pid, tid);
        closedir(d);
    }
    return r;
}

// The server thread that serves a connection (one thread per connection): the
// one that spends the time of a busy statement run on it.
long threadOf(long pid, IVNTConnection *c)
{
    const std::map<long, double> before = allTasks(pid);
    value(c, "SELECT BENCHMARK(3000000, MD5('vantrel'))");
    long best = 0;
    double most = 0;
    for (const auto &[tid, cpu] : allTasks(pid)) {
        const auto b = before.find(tid);
        const double grew = cpu - (b == before.end() ? 0 : b->second);
        if (grew > most) {
            most = grew;
            best = tid;
        }
    }
    return best;
}

// Share of one core a server thread spends during kCpuWindow.
double threadLoad(long pid, long tid)
{
    const double before = taskCpu(pid, tid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kCpuWindow));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (taskCpu(pid, tid) - before) / wall;
}

Ref<IVNTConnection> open(IVNTDefinition *def, const std::string &db)
{
    Ref<IVNTConnection> c(TVNTMySqlClass::Instance().Create(def, nullptr));
    if (c->connect("", 0) != 0)
        return {};
    if (!db.empty())
        c->SelectDB(db);
    return c;
}

} // namespace

int main()
{
    if (bench::Env("VNT_MARIADB_HOST").empty()) {
        std::fprintf(stderr, "VNT_MARIADB_* not set (scripts/mariadb-server start DIR)\n");
        return 2;
    }
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def = bench::MariaDbBenchDefinition(defs);

    Ref<IVNTConnection> dbg = open(def.get(), "");
    if (!dbg) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    const std::string db = "vnt_debug_bench_" + std::to_string(getpid());
    dbg->ExecDirect("CREATE DATABASE " + db);
    dbg->SelectDB(db);
    long serverPid = 0;
    {
        std::ifstream pidFile(value(dbg.get(), "SELECT @@pid_file"));
        pidFile >> serverPid;
    }
    int rc = dbg->InstallRepository();
    rc = rc ? rc
            : dbg->ExecDirect("CREATE PROCEDURE steps(n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  WHILE i < n DO\n"
                              "    SET i = i + 1;\n  END WHILE;\nEND");
    rc = rc ? rc : dbg->CreateDebugVersion("Proc_Proc", "steps", 0);
    if (rc != 0 || serverPid == 0) {
        std::string e;
        dbg->GetErrorText(e);
        std::fprintf(stderr, "set-up failed: %d %s (server pid %ld)\n", rc, e.c_str(), serverPid);
        dbg->ExecDirect("DROP DATABASE " + db);
        return 1;
    }
    const std::string id = value(dbg.get(), "SELECT feld_1 FROM vnt_tab3");
    std::string session;
    dbg->GetSessionID(session);

    Ref<IVNTConnection> client = open(def.get(), db);
    Ref<IVNTConnection> sleeper = open(def.get(), db);
    std::string clientId;
    client->GetSessionID(clientId);
    const long clientThread = threadOf(serverPid, client.get());
    const long sleeperThread = threadOf(serverPid, sleeper.get());

    dbg->DebugStart(session, id);
    dbg->DebugStartStop(session, id, "", "");
    std::thread run([&] { client->ExecDirect("CALL steps(1000000)"); });
    TData row;
    // Waits for the position row with the given stop count.
    auto waitStop = [&](int expected) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
            row.clear();
            if (dbg->DebugNextStep(session, id, std::to_string(expected), row) && row.size() > 1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    bool ok = waitStop(0) && dbg->DebugInit(session, clientId, id) == 0 && clientThread > 0 && sleeperThread > 0;
    int step = 0;
    bench::TRounds steps, halt;
    if (ok) {
        steps = bench::RunRounds(
            "steps (median of 20 step latencies, anchor 20 SELECT SLEEP(0.1))", bench::Rounds(),
            [&] {
                std::vector<double> latencies;
                for (int i = 0; ok && i < kStepsPerRound; ++i)
                    latencies.push_back(bench::TimeIt([&] {
                        ok = dbg->DebugStep(session, clientId, id) == 0 && waitStop(++step);
                    }));
                return bench::Median(latencies);
            },
            [&] {
                std::vector<double> trips;
                for (int i = 0; i < kStepsPerRound; ++i)
                    trips.push_back(bench::TimeIt([&] { value(dbg.get(), "SELECT SLEEP(0.1)"); }));
                return bench::Median(trips);
            });
    }
    if (ok) {
        // Halted at the last stop: what does waiting cost the server?
        halt = bench::RunRounds(
            "halt (share of one core, the halted session's thread; anchor a session in SELECT SLEEP)",
            bench::Rounds(), [&] { return threadLoad(serverPid, clientThread) * 100; },
            [&] {
                std::thread s([&] { value(sleeper.get(), "SELECT SLEEP(" + std::to_string(kCpuWindow + 0.5) + ")"); });
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const double load = threadLoad(serverPid, sleeperThread) * 100;
                s.join();
                return load;
            },
            "%");
    }

    dbg->DebugStopRunning(session, clientId, id);
    dbg->DebugStopWaiting(session, id);
    dbg->DebugDelFlowEntries(session);
    run.join();
    dbg->DebugEnd(session, id);
    client->Disconnect();
    sleeper->Disconnect();
    dbg->ExecDirect("DROP DATABASE " + db);
    dbg->Disconnect();
    if (!ok) {
        std::fprintf(stderr, "the debug session broke off after %d steps\n", step);
        return 1;
    }
    std::printf("steps: median step latency %.1f ms, %.2f times the callback's wait (target <= 2)\n",
                steps.MedianOurs * 1000, steps.MedianRatio);
    std::printf("halt : the halted session's thread %.2f %% of one core (target < 5 %%), a sleeping session %.2f %%\n",
                halt.MedianOurs, halt.MedianAnchor);
    return 0;
}
