// Long statements through the Informix stand-in:
//  - a sum of N decimal columns (N = 25, 1,000, 5,000, 20,000) prepared,
//    described and fetched, the median of five rounds each;
//  - a statement of about 1 MB (a condition with an IN list of numbers) run
//    through the stand-in, and the same statement through raw SQLite as the
//    anchor: the peak memory each adds to a fresh process of its own (SQLite
//    itself needs more than 20 MB for such a list), and the stand-in's time.
// Targets: a 5,000-term sum within a second, the 1 MB statement within 20 MB.
//   build/bench/ifx_long_statement_bench [bytes of the long statement]
#include "bench/bench_rounds.h"
#include "bench/ifx_bench_lib.h"
#include "platform/informix/vntifx.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS").
long StatusKb(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// The peak memory `fn` adds to the process, in MiB: the high-water mark is
// reset to the current size first.
template <class F> double PeakGrowthMiB(F &&fn)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    const long before = StatusKb("VmRSS");
    fn();
    return static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
}

// Runs `fn` in a child process of its own, so that no heap the other side
// freed is reused; its figure, or -1 when the child fails.
template <class F> double InChild(F &&fn)
{
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double v = fn();
        if (write(fds[1], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double v = -1;
    if (read(fds[0], &v, sizeof v) != static_cast<ssize_t>(sizeof v)) v = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return v;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t statementBytes = argc > 1 ? static_cast<size_t>(std::atol(argv[1])) : 1u << 20;
    void *lib = vnt::bench::OpenIfxLibrary();
    if (!lib)
        return 2;
    auto open_ = vnt::bench::BindIfx<VNTIFX_FN_sqli_connect_open>(lib, "sqli_connect_open");
    auto close_ = vnt::bench::BindIfx<VNTIFX_FN_sqli_connect_close>(lib, "sqli_connect_close");
    auto immed = vnt::bench::BindIfx<VNTIFX_FN_sqli_exec_immed>(lib, "sqli_exec_immed");
    auto prep = vnt::bench::BindIfx<VNTIFX_FN_sqli_prep>(lib, "sqli_prep");
    auto describe = vnt::bench::BindIfx<VNTIFX_FN_sqli_describe_stmt>(lib, "sqli_describe_stmt");
    auto locate = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_locate>(lib, "sqli_curs_locate");
    auto declare = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_decl_dynm>(lib, "sqli_curs_decl_dynm");
    auto openCur = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_open>(lib, "sqli_curs_open");
    auto fetch = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_fetch>(lib, "sqli_curs_fetch");
    auto freeCur = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_free>(lib, "sqli_curs_free");
    auto freeMem = vnt::bench::BindIfx<VNTIFX_FN_SqlFreeMem>(lib, "SqlFreeMem");
    auto dectoasc = vnt::bench::BindIfx<int (*)(dec_t *, char *, int, int)>(lib, "dectoasc");

    const std::string root = vnt::bench::MakeIfxBenchRoot(lib, "vntifx-longbench");
    if (root.empty()) {
        std::fprintf(stderr, "no folder for the stand-in's server\n");
        return 1;
    }
    auto setUp = [&](const char *db, bool create) {
        if (open_(1, nullptr, "@bench", "bench", nullptr, 2) != 0) return false;
        if (!create) return immed((std::string("database ") + db).c_str()) == 0;
        immed((std::string("create database ") + db + " with log").c_str());
        immed("create table w (id integer, c0 decimal(8,2), c1 decimal(8,2))");
        return immed("insert into w values (1, 0.01, 1.10)") == 0;
    };

    // One value of a one-row query, as its text; "error <code>" when it fails.
    auto single = [&](const std::string &sql) {
        ifx_statement_t *st = prep(1, "s", sql.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
        if (!st) return std::string("error");
        sqlda *d = nullptr;
        if (int rc = describe(1, st, &d, nullptr)) {
            freeCur(1, st);
            return "error " + std::to_string(rc);
        }
        std::vector<char> buffer(static_cast<size_t>(d->sqlvar[0].sqllen) + 64, 0);
        int16_t ind = 0;
        d->sqlvar[0].sqldata = buffer.data();
        d->sqlvar[0].sqlind = &ind;
        ifx_cursor_t *cu = locate(1, "c", 512);
        declare(1, cu, nullptr, st, 4096, 0);
        int rc = openCur(1, cu, nullptr, nullptr, nullptr, 0, 0);
        ifx_fetchspec want{0, FETCH_NEXT, 0};
        if (!rc) rc = fetch(1, cu, nullptr, d, nullptr, &want);
        std::string text = "error " + std::to_string(rc);
        if (!rc) {
            const int type = d->sqlvar[0].sqltype & SQLTYPE_MASK;
            if (type == SQLDECIMAL || type == SQLMONEY) {
                char out[80] = {0};
                dectoasc(reinterpret_cast<dec_t *>(buffer.data()), out, 79, -1);
                text = out;
                text.erase(text.find_last_not_of(' ') + 1);
            } else if (type == SQLINT) {
                int32_t x = 0;
                std::memcpy(&x, buffer.data(), sizeof x);
                text = std::to_string(x);
            } else {
                text = buffer.data();
            }
        }
        freeCur(1, cu);
        freeCur(1, st);
        freeMem(d, SQLDA_FREE);
        return text;
    };

    int status = 0;
    // ---- about 1 MB: select count(*) from w where id in (1, 2, ...), each side
    // in a fresh process: the peak memory the statement adds, then its time
    std::string list;
    for (int k = 1; list.size() + 40 < statementBytes; ++k) list += (k > 1 ? "," : "") + std::to_string(k);
    const std::string query = "select count(*) from w where id in (" + list + ")";
    const double anchor = InChild([&] {
        sqlite3 *raw = nullptr;
        sqlite3_open(":memory:", &raw);
        sqlite3_exec(raw, "create table w (id integer, c0 text, c1 text); insert into w values (1, '0.01', '1.10')",
                     nullptr, nullptr, nullptr);
        int count = -1;
        const double mib = PeakGrowthMiB([&] {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(raw, query.c_str(), static_cast<int>(query.size()), &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        });
        sqlite3_close(raw);
        return count == 1 ? mib : -1;
    });
    if (!setUp("longdb", true)) return 1;
    immed("close database");
    close_(0, "bench", 0, 0);
    const double ours = InChild([&] {
        if (!setUp("longdb", false)) return -1.0;
        std::string value;
        const double mib = PeakGrowthMiB([&] { value = single(query); });
        return value == "1" ? mib : -1.0;
    });
    const double oursSecs = InChild([&] {
        if (!setUp("longdb", false)) return -1.0;
        std::string value;
        const double t = vnt::bench::TimeIt([&] { value = single(query); });
        return value == "1" ? t : -1.0;
    });
    std::printf("statement of %zu bytes (IN list of numbers): peak growth stand-in %.1f MiB (%.3f s), raw SQLite "
                "%.1f MiB\n",
                query.size(), ours, oursSecs, anchor);
    if (ours < 0 || anchor < 0 || oursSecs < 0) status = 1;

    if (!setUp("longdb", false)) return 1;
    std::printf("%-34s %12s %14s\n", "sum of decimal columns", "median s", "value");
    for (int terms : {25, 1000, 5000, 20000}) {
        std::string sum = "select c0";
        for (int k = 1; k < terms; ++k) sum += k % 2 ? "+c1" : "+c0";
        sum += " from w";
        std::string value;
        std::vector<double> times;
        for (int round = 0; round < vnt::bench::Rounds(); ++round)
            times.push_back(vnt::bench::TimeIt([&] { value = single(sum); }));
        std::printf("%6d terms (%7zu bytes)            %12.3f %14s\n", terms, sum.size(), vnt::bench::Median(times),
                    value.c_str());
        if (value.rfind("error", 0) == 0) status = 1;
    }

    immed("close database");
    close_(0, "bench", 0, 0);
    std::filesystem::remove_all(root);
    std::printf("load average %s at the end\n", vnt::bench::LoadAverage().c_str());
    std::printf("targets: 5,000 terms within 1 s; the 1 MB statement within 20 MiB\n");
    return status;
}
