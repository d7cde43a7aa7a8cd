// The routine debugger's reaction time on the private MariaDB server: a
// procedure in its debug version runs in a client session while the debugger's
// connection steps it 200 times; each step's latency runs from the step request
// to the new position being readable by the debugger. Then the routine stays
// halted and the server's CPU time per second is read from /proc, beside the
// same figure for the idle server in the same run.
//
// Anchors: the callback's own poll interval (the latency can be no better than
// about one interval) and the idle server. Targets: median step latency at most
// two poll intervals; a halted routine costs under 5% of one core.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/mariadb_bench_def.h"
#include "engines/mysql/VNTMySql.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSteps = 200;
constexpr double kPollInterval = 0.1; // seconds; the callback's wait between checks of the run counter
constexpr double kCpuSeconds = 5;

std::string value(IVNTConnection *c, const std::string &sql)
{
    TData rows;
    TStringList info;
    if (c->SelectResult(sql, rows, info) != 0 || rows.size() < 2 || rows[1].empty())
        return {};
    return rows[1][0];
}

// utime + stime of a process in seconds.
double cpuSeconds(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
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

// Share of one core the server spends during kCpuSeconds.
double serverLoad(long pid)
{
    const double before = cpuSeconds(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kCpuSeconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpuSeconds(pid) - before) / wall;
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
    if (rc != 0) {
        std::string e;
        dbg->GetErrorText(e);
        std::fprintf(stderr, "set-up failed: %d %s\n", rc, e.c_str());
        dbg->ExecDirect("DROP DATABASE " + db);
        return 1;
    }
    const std::string id = value(dbg.get(), "SELECT feld_1 FROM vnt_tab3");
    std::string session;
    dbg->GetSessionID(session);

    Ref<IVNTConnection> client = open(def.get(), db);
    std::string clientId;
    client->GetSessionID(clientId);
    const double idleLoad = serverPid ? serverLoad(serverPid) : 0;

    dbg->DebugStart(session, id);
    dbg->DebugStartStop(session, id, "", "");
    std::thread run([&] { client->ExecDirect("CALL steps(100000)"); });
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
    bool ok = waitStop(0) && dbg->DebugInit(session, clientId, id) == 0;
    std::vector<double> latencies;
    for (int step = 1; ok && step <= kSteps; ++step) {
        const auto start = Clock::now();
        ok = dbg->DebugStep(session, clientId, id) == 0 && waitStop(step);
        latencies.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Halted at the last stop: what does waiting cost the server?
    const double haltedLoad = ok && serverPid ? serverLoad(serverPid) : 0;

    dbg->DebugStopRunning(session, clientId, id);
    dbg->DebugStopWaiting(session, id);
    dbg->DebugDelFlowEntries(session);
    run.join();
    dbg->DebugEnd(session, id);
    client->Disconnect();
    dbg->ExecDirect("DROP DATABASE " + db);
    dbg->Disconnect();
    if (!ok || latencies.empty()) {
        std::fprintf(stderr, "the debug session broke off after %zu steps\n", latencies.size());
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    std::printf("poll interval of the callback : %7.1f ms (anchor)\n", kPollInterval * 1000);
    std::printf("step latency, median          : %7.1f ms, ratio %.2f poll intervals (target <= 2)\n",
                median * 1000, median / kPollInterval);
    std::printf("step latency, 99th percentile : %7.1f ms, ratio %.2f poll intervals\n", p99 * 1000,
                p99 / kPollInterval);
    std::printf("server CPU, idle (anchor)     : %7.2f %% of one core\n", idleLoad * 100);
    std::printf("server CPU, routine halted    : %7.2f %% of one core, %.2f %% above idle (target < 5 %%)\n",
                haltedLoad * 100, (haltedLoad - idleLoad) * 100);
    return 0;
}
