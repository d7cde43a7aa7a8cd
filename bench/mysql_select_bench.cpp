// Streams 1,000,000 rows from the private MariaDB server through the MySQL engine's
// cursor (FetchNext plus FieldValue) and through a raw libmariadb loop in the same
// run, each path against the raw loop in at least five alternating rounds; prints
// every round, the median of the per-round time ratios (ours / raw) with the load
// average, rows per second at the medians and the memory growth.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_engine.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <string>

using namespace vnt;

namespace {

// An unset variable gives an empty string, since a std::string must not be built from a null
// pointer.
std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Peak and current resident memory in kB.
long statusKb(const char *key)
{
    // The key carries its colon, as in "VmRSS:", and must match at the start of a line. atol then
    // skips the blanks before the number and stops at the unit behind it.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::string(key).size());
    return 0;
}

using BenchEngine = bench::MariaDbBenchEngine;

constexpr int kRows = 1000000;
const char kSelect[] = "SELECT i, bi, vc, d, dt, vb FROM t";

// The result of one pass over the table. A pass whose query fails returns with rows still 0, which
// main counts as a failed round. growthKb is the highest sampled resident memory minus the value
// before the query.
struct Figures {
    double rowsPerSec = 0;
    long rows = 0;
    long bytes = 0;
    long growthKb = 0;
};

Figures rawLoop(BenchEngine &e)
{
    const auto &api = e.Api();
    MYSQL *m = e.Session();
    Figures f;
    const long before = statusKb("VmRSS:");
    long peak = before;
    const auto start = std::chrono::steady_clock::now();
    // kSelect is an array, so sizeof counts its terminating zero; the query length leaves that
    // out.
    if (api.mysql_real_query(m, kSelect, sizeof kSelect - 1) != 0)
        return f;
    // mysql_use_result streams the rows from the server instead of buffering the whole result in
    // the client. The session can take no other statement until the rows are read to the end,
    // which the loop below does.
    MYSQL_RES *res = api.mysql_use_result(m);
    const unsigned n = api.mysql_num_fields(res);
    while (MYSQL_ROW row = api.mysql_fetch_row(res)) {
        unsigned long *len = api.mysql_fetch_lengths(res);
        // Takes the length and first byte of each value that is not NULL. The other two loops do
        // the same sum, so the paths differ only in how they get the value.
        for (unsigned c = 0; c < n; ++c)
            if (row[c])
                f.bytes += static_cast<long>(len[c]) + static_cast<unsigned char>(row[c][0]);
        // Memory is sampled once every 65,536 rows, 15 times in 1,000,000 rows, so that reading
        // /proc adds little to the measured time.
        if ((++f.rows & 0xFFFF) == 0)
            peak = std::max(peak, statusKb("VmRSS:"));
    }
    api.mysql_free_result(res);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.rowsPerSec = f.rows / s;
    f.growthKb = peak - before;
    return f;
}

Figures engineLoop(BenchEngine &e, bool prepared)
{
    Figures f;
    std::string info, value;
    bool isNull = false;
    // Chooses between the prepared and the plain path, so it has to come before SendCmd.
    e.SetServerPrepare(prepared);
    const long before = statusKb("VmRSS:");
    long peak = before;
    const auto start = std::chrono::steady_clock::now();
    if (e.SendCmd(kSelect, info, true) != 0)
        return f;
    int n = 0;
    e.FieldCountI(n);
    for (;;) {
        // An error and the end of the rows both leave the loop. A stream that breaks early shows
        // up as a row count below kRows, which main checks.
        if (e.FetchNextI() != 0 || e.EofI())
            break;
        // Columns count from 1 here, while the raw loop indexes its row from 0.
        for (int c = 1; c <= n; ++c) {
            e.FieldValueI(c, value, isNull);
            if (!isNull)
                f.bytes += static_cast<long>(value.size()) + (value.empty() ? 0 : static_cast<unsigned char>(value[0]));
        }
        if ((++f.rows & 0xFFFF) == 0)
            peak = std::max(peak, statusKb("VmRSS:"));
    }
    // rawLoop sends its query on this same session in alternating rounds, so the cursor must be
    // closed by then. Closing falls inside the timed span, as freeing the result does in the raw
    // loop.
    e.CloseI();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.rowsPerSec = f.rows / s;
    f.growthKb = peak - before;
    return f;
}

// The connection as the program uses it: Select, then FetchNext and FieldValue
// through IVNTConnection, each call under the connection's lock.
Figures connectionLoop(IVNTConnection *c)
{
    Figures f;
    std::string value;
    bool isNull = false;
    const long before = statusKb("VmRSS:");
    long peak = before;
    const auto start = std::chrono::steady_clock::now();
    if (c->Select(kSelect) != 0)
        return f;
    int n = 0;
    c->FieldCount(n);
    while (c->FetchNext() == 0 && !c->Eof()) {
        for (int col = 1; col <= n; ++col) {
            c->FieldValue(col, value, isNull, nullptr);
            if (!isNull)
                f.bytes += static_cast<long>(value.size()) + (value.empty() ? 0 : static_cast<unsigned char>(value[0]));
        }
        if ((++f.rows & 0xFFFF) == 0)
            peak = std::max(peak, statusKb("VmRSS:"));
    }
    c->Close();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.rowsPerSec = f.rows / s;
    f.growthKb = peak - before;
    return f;
}

} // namespace

int main()
{
    if (env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "no private MariaDB server: start one with scripts/mariadb-server start DIR\n");
        return 2;
    }
    BenchEngine e;
    if (e.Connect2Mysql("") != 0) {
        std::fprintf(stderr, "connect failed: %s\n", e.LastErrorText().c_str());
        return 1;
    }
    std::string info;
    // The process id in the name keeps runs that go on at the same time out of each other's
    // database.
    const std::string db = "vnt_bench_" + std::to_string(getpid());
    e.ExecuteDirect("CREATE DATABASE " + TVNTMySqlEngine::QuoteIdent(db), info);
    e.SelectDBI(db, info);
    std::printf("filling %d rows ...\n", kRows);
    std::fflush(stdout);
    // seq_1_to_1000000 is a table of MariaDB's Sequence engine, which generates the numbers
    // itself. Row 7, for example, holds 7, 7000021, 'name-7', 0.07, 2024-01-01 00:00:07 and a
    // 16-byte hash.
    if (e.ExecuteDirect("CREATE TABLE t (i int, bi bigint, vc varchar(32), d decimal(10,2), dt datetime, "
                        "vb varbinary(16))",
                        info) != 0 ||
        e.ExecuteDirect("INSERT INTO t SELECT seq, seq * 1000003, CONCAT('name-', seq), (seq % 100000) / 100, "
                        "'2024-01-01' + INTERVAL seq SECOND, UNHEX(MD5(seq)) FROM seq_1_to_" +
                            std::to_string(kRows),
                        info) != 0) {
        std::fprintf(stderr, "fill failed: %s\n", e.LastErrorText().c_str());
        return 1;
    }

    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetAsString("HOSTNAME", env("VNT_MARIADB_HOST"));
    def->SetAsString("PORT", env("VNT_MARIADB_PORT"));
    def->SetAsString("LOGIN", EncryptDB(env("VNT_MARIADB_USER")));
    def->SetAsString("PASSWORD", EncryptDB(env("VNT_MARIADB_PASSWORD")));
    // This connection has a session of its own; the raw loop and both engine paths share the
    // session of e.
    Ref<IVNTConnection> conn(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
    if (conn->connect(db, 0) != 0) {
        std::fprintf(stderr, "connection failed\n");
        return 1;
    }

    // One warm-up pass, then the measured rounds: each path against the raw loop.
    rawLoop(e);
    bool allRows = true;
    long rawGrowth = 0;
    // Turns a rate back into seconds, which RunRounds compares: 1,000,000 rows at 2,000,000 rows/s
    // give 0.5. One pass with a wrong row count clears allRows for the whole run.
    auto timed = [&](const Figures &f) {
        allRows = allRows && f.rows == kRows;
        return f.rowsPerSec > 0 ? double(f.rows) / f.rowsPerSec : 0.0;
    };
    // The anchor of all three paths, so rawGrowth is the largest growth over every measured raw
    // pass.
    auto rawTimed = [&] {
        const Figures f = rawLoop(e);
        rawGrowth = std::max(rawGrowth, f.growthKb);
        return timed(f);
    };
    struct TPath {
        const char *name;
        std::function<Figures()> run;
        long growthKb = 0;
    };
    std::vector<TPath> paths = {{"IVNTConnection (Select)", [&] { return connectionLoop(conn.get()); }},
                                {"engine, plain streamed ", [&] { return engineLoop(e, false); }},
                                {"engine, prepared       ", [&] { return engineLoop(e, true); }}};
    std::vector<bench::TRounds> results;
    // Taken by reference, because the round stores the largest growth in the path itself and the
    // summary reads it from there.
    for (TPath &p : paths)
        results.push_back(bench::RunRounds(
            std::string(p.name) + " vs raw libmariadb loop", bench::Rounds(),
            [&] {
                const Figures f = p.run();
                p.growthKb = std::max(p.growthKb, f.growthKb);
                return timed(f);
            },
            rawTimed));
    conn->Disconnect();
    e.ExecuteDirect("DROP DATABASE " + TVNTMySqlEngine::QuoteIdent(db), info);

    // The medians are seconds per pass, so kRows divided by one gives rows per second.
    std::printf("raw libmariadb loop     : %9.0f rows/s (median of the first set), memory growth %ld kB\n",
                kRows / results[0].MedianAnchor, rawGrowth);
    // results was filled in the order of paths, so one index serves both. A time ratio of 1.25
    // prints as a rate ratio of 0.80.
    for (std::size_t i = 0; i < paths.size(); ++i)
        std::printf("%s : %9.0f rows/s (median), memory growth %ld kB, median time ratio %.2f (rate ratio %.2f)\n",
                    paths[i].name, kRows / results[i].MedianOurs, paths[i].growthKb, results[i].MedianRatio,
                    results[i].MedianRatio > 0 ? 1 / results[i].MedianRatio : 0.0);
    // VmHWM is the kernel's own peak for the whole process, not a sampled value like the growth
    // figures.
    std::printf("peak resident memory    : %ld kB; load average %s\n", statusKb("VmHWM:"),
                bench::LoadAverage().c_str());
    // The exit code depends on complete row counts alone; a slow path does not fail the run.
    return allRows ? 0 : 1;
}
