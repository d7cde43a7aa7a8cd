// What a routine's debug version costs its callers while no debugger follows
// it, on the private MariaDB server. The debug version replaces the routine for
// every caller on the server, so this is what they all pay while the routine is
// being debugged. Two loads, each in alternating rounds of the original (the
// anchor) and the debug version, both called in the same session:
//   calls: a small procedure (an IF with arithmetic) called 20,000 times by a
//          plain driver procedure: what each entry into a debug version costs;
//   loop:  one call of a procedure whose loop runs 100,000 iterations: what each
//          statement of a debug version costs.
// The anchor does the same work with the same results; only the routine differs.
//
// Targets: calls at most 2 times the original, loop at most 1.5 times.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "engines/mysql/VNTMySql.h"

#include <unistd.h>

#include <cstdio>
#include <string>

using namespace vnt;

namespace {

constexpr int kCalls = 20000;
constexpr int kIterations = 100000;
const char *const kLoop = "(n INT, OUT total BIGINT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET total = 0;\n"
                          "  WHILE i < n DO\n    SET i = i + 1;\n    SET total = total + i;\n  END WHILE;\nEND";
const char *const kSmall = "(a INT, INOUT total BIGINT)\nBEGIN\n  IF a % 3 = 0 THEN\n    SET total = total + a * 2;\n"
                           "  ELSE\n    SET total = total - a;\n  END IF;\nEND";

std::string driver(const std::string &callee)
{
    return "(n INT, OUT total BIGINT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET total = 0;\n  WHILE i < n DO\n"
           "    SET i = i + 1;\n    CALL " +
           callee + "(i, total);\n  END WHILE;\nEND";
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

std::string value(IVNTConnection *c, const std::string &sql)
{
    TData rows;
    TStringList info;
    if (c->SelectResult(sql, rows, info) != 0 || rows.size() < 2 || rows[1].empty())
        return {};
    return rows[1][0];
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
    for (const char *name : {"loop_plain", "loop_debug"})
        rc = rc ? rc : maker->ExecDirect(std::string("CREATE PROCEDURE ") + name + kLoop);
    for (const char *name : {"small_plain", "small_debug"})
        rc = rc ? rc : maker->ExecDirect(std::string("CREATE PROCEDURE ") + name + kSmall);
    rc = rc ? rc : maker->ExecDirect("CREATE PROCEDURE drive_plain" + driver("small_plain"));
    rc = rc ? rc : maker->ExecDirect("CREATE PROCEDURE drive_debug" + driver("small_debug"));
    rc = rc ? rc : maker->CreateDebugVersion("Proc_Proc", "loop_debug", 0);
    rc = rc ? rc : maker->CreateDebugVersion("Proc_Proc", "small_debug", 0);
    if (rc != 0) {
        std::string e;
        maker->GetErrorText(e);
        std::fprintf(stderr, "set-up failed: %d %s\n", rc, e.c_str());
        maker->ExecDirect("DROP DATABASE " + db);
        return 1;
    }
    Ref<IVNTConnection> caller = open(def.get(), db);
    bool ok = true;
    // Seconds of one call; both versions must compute the same total.
    auto timed = [&](const std::string &call, const std::string &expected) {
        const double s = bench::TimeIt([&] { ok = ok && caller->ExecDirect("CALL " + call) == 0; });
        const std::string got = value(caller.get(), "SELECT @t");
        if (got != expected) {
            std::fprintf(stderr, "%s computed %s, expected %s\n", call.c_str(), got.c_str(), expected.c_str());
            ok = false;
        }
        return s;
    };
    long long callsTotal = 0, loopTotal = 0;
    for (long long a = 1; a <= kCalls; ++a)
        callsTotal += a % 3 == 0 ? a * 2 : -a;
    for (long long i = 1; i <= kIterations; ++i)
        loopTotal += i;
    const std::string n = std::to_string(kCalls), m = std::to_string(kIterations);
    const bench::TRounds calls = bench::RunRounds(
        "calls (20,000 calls of a small procedure)", bench::Rounds(),
        [&] { return timed("drive_debug(" + n + ", @t)", std::to_string(callsTotal)); },
        [&] { return timed("drive_plain(" + n + ", @t)", std::to_string(callsTotal)); });
    const bench::TRounds loop = bench::RunRounds(
        "loop (100,000 iterations in one call)", bench::Rounds(),
        [&] { return timed("loop_debug(" + m + ", @t)", std::to_string(loopTotal)); },
        [&] { return timed("loop_plain(" + m + ", @t)", std::to_string(loopTotal)); });
    caller->Disconnect();
    maker->ExecDirect("DROP DATABASE " + db);
    maker->Disconnect();
    if (!ok) {
        std::fprintf(stderr, "a call failed or computed something else\n");
        return 1;
    }
    std::printf("calls: debug version %.2f times the original (target <= 2), %.1f us more per call\n",
                calls.MedianRatio, (calls.MedianOurs - calls.MedianAnchor) / kCalls * 1e6);
    std::printf("loop : debug version %.2f times the original (target <= 1.5)\n", loop.MedianRatio);
    return 0;
}
