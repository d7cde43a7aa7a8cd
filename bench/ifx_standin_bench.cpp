// Informix stand-in against raw SQLite over the same rows, in one run:
//  - literal INSERT texts in batches of 100 (as the table load sends them)
//    against the same texts in SQLite's dialect run by sqlite3_exec;
//  - a prepared INSERT executed per row with host variables against a raw
//    prepared INSERT bound per row;
//  - a cursor read of every row into host variables against a raw step loop
//    that hands over the same values in the same host types (the DECIMAL as
//    a dec_t, the text NUL-ended in its buffer).
// Every phase runs in rounds that alternate between the two sides (inserts:
// one transaction per round and side); the median round of each side counts.
// Each round's ratio and the load average are printed beside the result.
// Entry points are bound by name as the engine binds them.
//   build/bench/ifx_standin_bench [literal rows] [prepared rows]
#include "platform/informix/vntifx.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

template <typename F>
F Bind(void *lib, const char *name)
{
    void *p = dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "missing entry point %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Day number of 13.12.2026 as the stand-in stores DATE values.
constexpr int kDay = 46368;

std::string LiteralRow(int i, bool informix)
{
    return "insert into item (id, name, amount, day) values (" + std::to_string(i) + ",'Artikel " + std::to_string(i) +
           "'," + (informix ? std::to_string(i) + ".5" : "'" + std::to_string(i) + ".50'") + "," +
           (informix ? std::string("'13.12.2026'") : std::to_string(kDay)) + ");";
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Load()
{
    double l[1] = {-1};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// Ratio of each round (raw time / ours: the stand-in's share of raw speed).
std::string RoundRatios(const std::vector<double> &ours, const std::vector<double> &raws)
{
    std::string out;
    char buf[32];
    for (size_t i = 0; i < ours.size() && i < raws.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.2f", i ? " " : "", raws[i] / ours[i]);
        out += buf;
    }
    return out;
}

void Report(const char *what, double ours, double raw, int rows, const std::string &rounds)
{
    std::printf("%-28s stand-in %9.0f rows/s   raw SQLite %9.0f rows/s   ratio %.2f  (rounds %s)\n", what, rows / ours,
                rows / raw, raw / ours, rounds.c_str());
}

struct Raw {
    sqlite3 *db = nullptr;
    void Exec(const std::string &sql)
    {
        char *err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::fprintf(stderr, "raw SQLite: %s\n", err ? err : "?");
            std::exit(1);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int literalRows = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int preparedRows = argc > 2 ? std::atoi(argv[2]) : 800000;
    const int total = literalRows + preparedRows;
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    void *lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto putenv_ = Bind<VNTIFX_FN_ifx_putenv>(lib, "ifx_putenv");
    auto open_ = Bind<VNTIFX_FN_sqli_connect_open>(lib, "sqli_connect_open");
    auto close_ = Bind<VNTIFX_FN_sqli_connect_close>(lib, "sqli_connect_close");
    auto immed = Bind<VNTIFX_FN_sqli_exec_immed>(lib, "sqli_exec_immed");
    auto prep = Bind<VNTIFX_FN_sqli_prep>(lib, "sqli_prep");
    auto exec = Bind<VNTIFX_FN_sqli_exec>(lib, "sqli_exec");
    auto describe = Bind<VNTIFX_FN_sqli_describe_stmt>(lib, "sqli_describe_stmt");
    auto locate = Bind<VNTIFX_FN_sqli_curs_locate>(lib, "sqli_curs_locate");
    auto declare = Bind<VNTIFX_FN_sqli_curs_decl_dynm>(lib, "sqli_curs_decl_dynm");
    auto openCur = Bind<VNTIFX_FN_sqli_curs_open>(lib, "sqli_curs_open");
    auto fetch = Bind<VNTIFX_FN_sqli_curs_fetch>(lib, "sqli_curs_fetch");
    auto freeCur = Bind<VNTIFX_FN_sqli_curs_free>(lib, "sqli_curs_free");
    auto freeMem = Bind<VNTIFX_FN_SqlFreeMem>(lib, "SqlFreeMem");
    auto deccvasc = Bind<VNTIFX_FN_deccvasc>(lib, "deccvasc");
    auto entry = reinterpret_cast<int (*)(const char *, char *, int)>(dlsym(lib, "vntifx_password_entry"));

    char tmpl[] = "/tmp/vntifx-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/bench");
    char hash[256];
    entry("bench", hash, sizeof hash);
    FILE *cfg = std::fopen((root + "/bench/server.cfg").c_str(), "w");
    std::fprintf(cfg, "user bench = %s\n", hash);
    std::fclose(cfg);
    for (std::string s : {"VNT_IFX_ROOT=" + root, std::string("WIN32USER=bench"), std::string("WIN32PASS=bench"),
                          std::string("DBDATE=DMY4.")})
        putenv_(s.c_str());
    if (open_(1, nullptr, "@bench", "bench", nullptr, 2) != 0) return 1;
    immed("create database benchdb with log");
    immed("create table item (id integer, name varchar(40), amount decimal(12,2), day date)");

    // the anchor: the same table in SQLite's own terms, same journal settings
    Raw raw;
    if (sqlite3_open((root + "/raw.db").c_str(), &raw.db) != SQLITE_OK) return 1;
    raw.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "create table item (id INTEGER, name VARCHAR(40), amount TEXT, day INTEGER)");

    // Each insert phase runs in rounds that alternate between the two sides
    // (one transaction per round and side); the median round of each side
    // counts. A round answers its seconds, negative when it failed.
    constexpr int kRounds = 5;
    auto rounds = [&](int first, int rows, const auto &oursRound, const auto &rawRound, double &oursMedian,
                      double &rawMedian, std::string &perRound) {
        std::vector<double> ours, raws;
        for (int r = 0; r < kRounds; ++r) {
            int from = first + static_cast<int>(static_cast<int64_t>(rows) * r / kRounds);
            int to = first + static_cast<int>(static_cast<int64_t>(rows) * (r + 1) / kRounds);
            double a = oursRound(from, to), b = rawRound(from, to);
            if (a < 0 || b < 0) std::exit(1);
            ours.push_back(a * kRounds);
            raws.push_back(b * kRounds);
        }
        oursMedian = Median(ours);
        rawMedian = Median(raws);
        perRound = RoundRatios(ours, raws);
    };

    // ---- literal INSERT texts, in batches of 100 (made outside the measure)
    auto batches = [](int from, int to, bool informix) {
        std::vector<std::string> out;
        std::string batch;
        for (int i = from; i < to; ++i) {
            batch += LiteralRow(i, informix);
            if ((i - from + 1) % 100 == 0 || i + 1 == to) {
                out.push_back(std::move(batch));
                batch.clear();
            }
        }
        return out;
    };
    const double loadBefore = Load();
    double literalOurs = 0, literalRaw = 0;
    std::string literalRounds, preparedRounds;
    rounds(
        1, literalRows,
        [&](int from, int to) {
            std::vector<std::string> texts = batches(from, to, true);
            auto t = std::chrono::steady_clock::now();
            immed("begin work");
            for (const auto &batch : texts)
                if (immed(batch.c_str()) != 0) return -1.0;
            if (immed("commit work") != 0) return -1.0;
            return Seconds(t);
        },
        [&](int from, int to) {
            std::vector<std::string> texts = batches(from, to, false);
            auto t = std::chrono::steady_clock::now();
            raw.Exec("begin");
            for (const auto &batch : texts) raw.Exec(batch);
            raw.Exec("commit");
            return Seconds(t);
        },
        literalOurs, literalRaw, literalRounds);

    // ---- prepared INSERT per row: each side turns the row's numbers into
    // its host variables (ours a dec_t, SQLite's a text) inside the measure
    int32_t id = 0, day = kDay;
    char name[41];
    dec_t amount;
    sqlvar_struct vars[4] = {};
    vars[0].sqltype = SQLINT; vars[0].sqllen = 4; vars[0].sqldata = reinterpret_cast<char *>(&id);
    vars[1].sqltype = CCHARTYPE; vars[1].sqllen = sizeof name; vars[1].sqldata = name;
    vars[2].sqltype = SQLDECIMAL; vars[2].sqllen = sizeof amount; vars[2].sqldata = reinterpret_cast<char *>(&amount);
    vars[3].sqltype = SQLDATE; vars[3].sqllen = 4; vars[3].sqldata = reinterpret_cast<char *>(&day);
    sqlda in{};
    in.sqld = 4;
    in.sqlvar = vars;
    ifx_statement_t *ins = prep(1, "ins", "insert into item (id, name, amount, day) values (?, ?, ?, ?)", nullptr,
                                nullptr, -1, nullptr, nullptr);
    if (!ins) return 1;
    sqlite3_stmt *rawIns = nullptr;
    sqlite3_prepare_v2(raw.db, "insert into item (id, name, amount, day) values (?, ?, ?, ?)", -1, &rawIns, nullptr);
    double preparedOurs = 0, preparedRaw = 0;
    rounds(
        literalRows + 1, preparedRows,
        [&](int from, int to) {
            auto t = std::chrono::steady_clock::now();
            immed("begin work");
            for (int i = from; i < to; ++i) {
                id = i;
                std::snprintf(name, sizeof name, "Artikel %d", i);
                std::string text = std::to_string(i) + ".5";
                deccvasc(text.c_str(), static_cast<int>(text.size()), &amount);
                if (exec(1, ins, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0) != 0) return -1.0;
            }
            if (immed("commit work") != 0) return -1.0;
            return Seconds(t);
        },
        [&](int from, int to) {
            auto t = std::chrono::steady_clock::now();
            raw.Exec("begin");
            for (int i = from; i < to; ++i) {
                std::snprintf(name, sizeof name, "Artikel %d", i);
                std::string text = std::to_string(i) + ".5";
                sqlite3_bind_int(rawIns, 1, i);
                sqlite3_bind_text(rawIns, 2, name, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(rawIns, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(rawIns, 4, day);
                if (sqlite3_step(rawIns) != SQLITE_DONE) return -1.0;
                sqlite3_reset(rawIns);
            }
            raw.Exec("commit");
            return Seconds(t);
        },
        preparedOurs, preparedRaw, preparedRounds);
    freeCur(1, ins);
    sqlite3_finalize(rawIns);

    // ---- cursor read of every row, alternating rounds, the median of each side
    auto readOursOnce = [&](int &n) {
        auto t = std::chrono::steady_clock::now();
        ifx_statement_t *st = prep(1, "s", "select * from item", nullptr, nullptr, -1, nullptr, nullptr);
        sqlda *d = nullptr;
        describe(1, st, &d, nullptr);
        std::vector<std::vector<char>> buffers(d->sqld);
        std::vector<int16_t> inds(d->sqld);
        for (int i = 0; i < d->sqld; ++i) {
            buffers[i].assign(static_cast<size_t>(d->sqlvar[i].sqllen) + 64, 0);
            d->sqlvar[i].sqllen += 1;
            d->sqlvar[i].sqldata = buffers[i].data();
            d->sqlvar[i].sqlind = &inds[i];
        }
        ifx_cursor_t *cu = locate(1, "c", 512);
        declare(1, cu, nullptr, st, 4096, 0);
        openCur(1, cu, nullptr, nullptr, nullptr, 0, 0);
        n = 0;
        ifx_fetchspec want{0, FETCH_NEXT, 0};
        while (fetch(1, cu, nullptr, d, nullptr, &want) == 0) ++n;
        double secs = Seconds(t);
        freeCur(1, cu);
        freeCur(1, st);
        freeMem(d, SQLDA_FREE);
        return secs;
    };
    int64_t sink = 0;
    auto readRawOnce = [&](int &m) {
        auto t = std::chrono::steady_clock::now();
        sqlite3_stmt *sel = nullptr;
        sqlite3_prepare_v2(raw.db, "select * from item", -1, &sel, nullptr);
        m = 0;
        // the host types the stand-in fills: INTEGER, VARCHAR(40) NUL-ended, DECIMAL as dec_t, DATE
        char text[41];
        dec_t value;
        while (sqlite3_step(sel) == SQLITE_ROW) {
            int32_t rowId = sqlite3_column_int(sel, 0);
            int len = std::min<int>(40, sqlite3_column_bytes(sel, 1));
            std::memcpy(text, sqlite3_column_text(sel, 1), static_cast<size_t>(len));
            text[len] = '\0';
            deccvasc(reinterpret_cast<const char *>(sqlite3_column_text(sel, 2)), sqlite3_column_bytes(sel, 2), &value);
            int32_t rowDay = sqlite3_column_int(sel, 3);
            sink += rowId + rowDay + text[0] + value.dec_ndgts;
            ++m;
        }
        sqlite3_finalize(sel);
        return Seconds(t);
    };
    int n = 0, m = 0;
    std::vector<double> oursReads, rawReads;
    for (int round = 0; round < kRounds; ++round) {
        // alternate which side goes first, so that neither always meets a warm cache
        if (round % 2) {
            rawReads.push_back(readRawOnce(m));
            oursReads.push_back(readOursOnce(n));
        } else {
            oursReads.push_back(readOursOnce(n));
            rawReads.push_back(readRawOnce(m));
        }
    }
    const double readOurs = Median(oursReads), readRaw = Median(rawReads);
    const double loadAfter = Load();

    sqlite3_close(raw.db);
    immed("close database");
    close_(0, "bench", 0, 0);
    std::filesystem::remove_all(root);
    if (n != total || m != total) {
        std::fprintf(stderr, "read %d and %d rows of %d\n", n, m, total);
        return 1;
    }
    Report("literal INSERT texts", literalOurs, literalRaw, literalRows, literalRounds);
    Report("prepared INSERT per row", preparedOurs, preparedRaw, preparedRows, preparedRounds);
    Report("cursor read", readOurs, readRaw, total, RoundRatios(oursReads, rawReads));
    std::printf("load average %.1f at the start, %.1f at the end (%u cores)\n", loadBefore, loadAfter,
                std::thread::hardware_concurrency());
    std::printf("targets: literal >= 0.50, prepared >= 0.50, read >= 0.70 (checksum %lld)\n",
                static_cast<long long>(sink % 7));
    return 0;
}
