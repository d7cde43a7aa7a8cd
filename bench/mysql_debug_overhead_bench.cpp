// What a routine's debug version costs its callers while no debugger follows
// it, on the private MariaDB server: a procedure with a loop of 100,000
// iterations runs as its original and as its debug version (no debugger
// waiting), each several times in one session, alternating; the median times
// are compared. The debug version replaces the routine for every caller on the
// server, so this is what they all pay while the routine is being debugged.
//
// Anchor: the original routine in the same run. Target: the debug version at
// most 5 times the original.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/mariadb_bench_def.h"
#include "engines/mysql/VNTMySql.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace vnt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 7;
const char *const kLoop = "(n INT, OUT total BIGINT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET total = 0;\n"
                          "  WHILE i < n DO\n    SET i = i + 1;\n    SET total = total + i;\n  END WHILE;\nEND";

Ref<IVNTConnection> open(IVNTDefinition *def, const std::string &db)
{
    Ref<IVNTConnection> c(TVNTMySqlClass::Instance().Create(def, nullptr));
    if (c->connect("", 0) != 0)
        return {};
    if (!db.empty())
        c->SelectDB(db);
    return c;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    Ref<IVNTConnection> maker = open(def.get(), "");
    if (!maker) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    const std::string db = "vnt_debug_overhead_" + std::to_string(getpid());
    maker->ExecDirect("CREATE DATABASE " + db);
    maker->SelectDB(db);
    int rc = maker->InstallRepository();
    rc = rc ? rc : maker->ExecDirect(std::string("CREATE PROCEDURE loop_plain") + kLoop);
    rc = rc ? rc : maker->ExecDirect(std::string("CREATE PROCEDURE loop_debug") + kLoop);
    rc = rc ? rc : maker->CreateDebugVersion("Proc_Proc", "loop_debug", 0);
    if (rc != 0) {
        std::string e;
        maker->GetErrorText(e);
        std::fprintf(stderr, "set-up failed: %d %s\n", rc, e.c_str());
        maker->ExecDirect("DROP DATABASE " + db);
        return 1;
    }
    Ref<IVNTConnection> caller = open(def.get(), db);
    auto timed = [&](const char *proc) {
        const auto start = Clock::now();
        const int r = caller->ExecDirect(std::string("CALL ") + proc + "(100000, @t)");
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        return r == 0 ? s : -1.0;
    };
    std::vector<double> plain, debug;
    bool ok = true;
    for (int i = 0; ok && i < kRuns; ++i) {
        plain.push_back(timed("loop_plain"));
        debug.push_back(timed("loop_debug"));
        ok = plain.back() >= 0 && debug.back() >= 0;
    }
    caller->Disconnect();
    maker->ExecDirect("DROP DATABASE " + db);
    maker->Disconnect();
    if (!ok) {
        std::fprintf(stderr, "a call failed\n");
        return 1;
    }
    const double p = median(plain), d = median(debug);
    std::printf("original, 100,000 iterations (anchor)   : %8.3f s\n", p);
    std::printf("debug version, no debugger, same loop   : %8.3f s, ratio %.2f (target <= 5)\n", d, d / p);
    return 0;
}
