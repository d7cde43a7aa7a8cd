// Informix stand-in against raw SQLite over the same rows, in one run:
//  - literal INSERT texts in batches of 100 (as the table load sends them)
//    against the same texts in SQLite's dialect run by sqlite3_exec;
//  - a prepared INSERT executed per row with host variables against a raw
//    prepared INSERT bound per row;
//  - a cursor read of every row into host variables against a raw step loop
//    that hands over the same values in the same host types (the DECIMAL as
//    a dec_t, the text NUL-ended in its buffer).
// Every phase runs in at least five rounds that alternate which side goes first
// (inserts: one transaction per round and side, each round its own share of the
// rows); the figure is the median of the per-round time ratios (stand-in / raw),
// printed with the load average, beside the stand-in's share of raw speed.
// Entry points are bound by name as the engine binds them.
//   build/bench/ifx_standin_bench [literal rows] [prepared rows]
#include "bench/bench_rounds.h"
#include "bench/ifx_bench_lib.h"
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

// Rows per second of both sides at their median times, and the stand-in's share of
// raw speed (the inverse of the median time ratio).
void Report(const char *what, const vnt::bench::TRounds &r, int rowsPerRound)
{
    std::printf("%-28s stand-in %9.0f rows/s   raw SQLite %9.0f rows/s   median time ratio %.2f (share of raw speed "
                "%.2f)\n",
                what, rowsPerRound / r.MedianOurs, rowsPerRound / r.MedianAnchor, r.MedianRatio,
                r.MedianRatio > 0 ? 1 / r.MedianRatio : 0.0);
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
    void *lib = vnt::bench::OpenIfxLibrary();
    if (!lib)
        return 2;
    auto open_ = vnt::bench::BindIfx<VNTIFX_FN_sqli_connect_open>(lib, "sqli_connect_open");
    auto close_ = vnt::bench::BindIfx<VNTIFX_FN_sqli_connect_close>(lib, "sqli_connect_close");
    auto immed = vnt::bench::BindIfx<VNTIFX_FN_sqli_exec_immed>(lib, "sqli_exec_immed");
    auto prep = vnt::bench::BindIfx<VNTIFX_FN_sqli_prep>(lib, "sqli_prep");
    auto exec = vnt::bench::BindIfx<VNTIFX_FN_sqli_exec>(lib, "sqli_exec");
    auto describe = vnt::bench::BindIfx<VNTIFX_FN_sqli_describe_stmt>(lib, "sqli_describe_stmt");
    auto locate = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_locate>(lib, "sqli_curs_locate");
    auto declare = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_decl_dynm>(lib, "sqli_curs_decl_dynm");
    auto openCur = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_open>(lib, "sqli_curs_open");
    auto fetch = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_fetch>(lib, "sqli_curs_fetch");
    auto freeCur = vnt::bench::BindIfx<VNTIFX_FN_sqli_curs_free>(lib, "sqli_curs_free");
    auto freeMem = vnt::bench::BindIfx<VNTIFX_FN_SqlFreeMem>(lib, "SqlFreeMem");
    auto deccvasc = vnt::bench::BindIfx<VNTIFX_FN_deccvasc>(lib, "deccvasc");

    const std::string root = vnt::bench::MakeIfxBenchRoot(lib, "vntifx-bench", {"DBDATE=DMY4."});
    if (root.empty()) {
        std::fprintf(stderr, "no folder for the stand-in's server\n");
        return 1;
    }
    if (open_(1, nullptr, "@bench", "bench", nullptr, 2) != 0) return 1;
    immed("create database benchdb with log");
    immed("create table item (id integer, name varchar(40), amount decimal(12,2), day date)");

    // the anchor: the same table in SQLite's own terms, same journal settings
    Raw raw;
    if (sqlite3_open((root + "/raw.db").c_str(), &raw.db) != SQLITE_OK) return 1;
    raw.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
             "create table item (id INTEGER, name VARCHAR(40), amount TEXT, day INTEGER)");

    // Each insert phase runs in rounds that alternate which side goes first (one
    // transaction per round and side, each round the next share of the rows). A
    // round answers its seconds, negative when it failed.
    const int kRounds = vnt::bench::Rounds();
    auto rounds = [&](const char *name, int first, int rows, const auto &oursRound, const auto &rawRound) {
        int oursAt = 0, rawAt = 0;
        auto part = [&](int r, int &from, int &to) {
            from = first + static_cast<int>(static_cast<int64_t>(rows) * r / kRounds);
            to = first + static_cast<int>(static_cast<int64_t>(rows) * (r + 1) / kRounds);
        };
        return vnt::bench::RunRounds(
            name, kRounds,
            [&] {
                int from = 0, to = 0;
                part(oursAt++, from, to);
                const double a = oursRound(from, to);
                if (a < 0) std::exit(1);
                return a;
            },
            [&] {
                int from = 0, to = 0;
                part(rawAt++, from, to);
                const double b = rawRound(from, to);
                if (b < 0) std::exit(1);
                return b;
            });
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
    const vnt::bench::TRounds literal = rounds(
        "literal INSERT texts, stand-in vs raw SQLite", 1, literalRows,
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
        });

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
    const vnt::bench::TRounds prepared = rounds(
        "prepared INSERT per row, stand-in vs raw SQLite", literalRows + 1, preparedRows,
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
        });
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
    const vnt::bench::TRounds read = vnt::bench::RunRounds(
        "cursor read, stand-in vs raw SQLite", kRounds, [&] { return readOursOnce(n); },
        [&] { return readRawOnce(m); });

    sqlite3_close(raw.db);
    immed("close database");
    close_(0, "bench", 0, 0);
    std::filesystem::remove_all(root);
    if (n != total || m != total) {
        std::fprintf(stderr, "read %d and %d rows of %d\n", n, m, total);
        return 1;
    }
    Report("literal INSERT texts", literal, literalRows / kRounds);
    Report("prepared INSERT per row", prepared, preparedRows / kRounds);
    Report("cursor read", read, total);
    std::printf("load average %s at the end (%u cores)\n", vnt::bench::LoadAverage().c_str(),
                std::thread::hardware_concurrency());
    std::printf("targets (share of raw speed): literal >= 0.50, prepared >= 0.50, read >= 0.70 (checksum %lld)\n",
                static_cast<long long>(sink % 7));
    return 0;
}
