// Informix engine fetch: rows of ten columns (INTEGER, INT8, DECIMAL, MONEY, DATE,
// DATETIME, CHAR, VARCHAR, LVARCHAR and a mostly NULL column) read through the
// engine's cursor (FetchNext and FieldValue of every column) and, in the same run,
// through a plain loop over the client library's entry points that renders the
// same values as the same texts (checked: equal bytes and checksum). The two
// sides alternate over at least five rounds; prints every round, the median of
// the per-round time ratios (engine / raw) with the load average, the median rows
// per second of both and the resident memory around the engine's fetch.
// Run: build/bench/ifx_fetch_bench [rows [rounds]]   (default 1000000 rows, 5 rounds)
#include "bench/bench_rounds.h"
#include "core/VNTCoreServices.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/VNTInformix.h"

#include "bench/ifx_bench_server.h"

#include <QLocale>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vnt;

namespace {

constexpr const char *kServer = "ol_bench";
constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// What both sides hand over: the texts' bytes and an FNV-1a checksum over them.
struct Rendered {
    std::size_t bytes = 0;
    std::uint64_t sum = 1469598103934665603ULL;
    void Add(const std::string &text)
    {
        bytes += text.size();
        for (char ch : text) {
            sum ^= static_cast<unsigned char>(ch);
            sum *= 1099511628211ULL;
        }
        sum ^= 0xff;
        sum *= 1099511628211ULL;
    }
};

// A decimal as the engine renders it: the digits with a decimal comma and the
// column's scale.
void decimalText(const TIfxApi &api, const sqlvar_struct &v, std::string &text)
{
    const int precision = (v.sqllen >> 8) & 0xFF, scale = v.sqllen & 0xFF;
    int point = 0, negative = 0;
    const char *d = api.dececvt(reinterpret_cast<dec_t *>(v.sqldata), precision, &point, &negative);
    const std::string digits = d ? d : "";
    const int n = static_cast<int>(digits.size());
    if (point <= 0)
        text = "0," + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= n)
        text = digits + std::string(static_cast<std::size_t>(point - n), '0');
    else
        text = digits.substr(0, static_cast<std::size_t>(point)) + "," + digits.substr(static_cast<std::size_t>(point));
    if (negative)
        text.insert(0, "-");
    if (scale <= precision)
        if (const auto sep = text.find(','); sep != std::string::npos)
            text.erase(std::min(text.size(), sep + 1 + static_cast<std::size_t>(scale)));
}

// The raw loop: prepare, describe, buffers, cursor, fetch, and each value to the
// engine's text with the library's own conversions.
Rendered rawFetch(const TIfxApi &api, long &rows)
{
    Rendered out;
    ifx_statement_t *st = api.sqli_prep(1, "ifxsql_raw", "select * from item", nullptr, nullptr, -1, nullptr, nullptr);
    if (!st)
        return out;
    sqlda *d = nullptr;
    api.sqli_describe_stmt(1, st, &d, nullptr);
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(d->sqld));
    std::vector<std::int16_t> indicators(static_cast<std::size_t>(d->sqld));
    for (int i = 0; i < d->sqld; ++i) {
        sqlvar_struct &v = d->sqlvar[i];
        const int type = v.sqltype & SQLTYPE_MASK;
        std::size_t size = 32;
        if (type == SQLCHAR || type == SQLVCHAR || type == SQLLVARCHAR || v.sqlxid == XID_LVARCHAR) {
            v.sqllen = v.sqllen < 1 ? 2049 : v.sqllen + 1;
            size = static_cast<std::size_t>(v.sqllen) + 1;
        }
        buffers[static_cast<std::size_t>(i)].assign(size, 0);
        v.sqldata = buffers[static_cast<std::size_t>(i)].data();
        v.sqlind = &indicators[static_cast<std::size_t>(i)];
    }
    ifx_cursor_t *cu = api.sqli_curs_locate(1, "ifxcur_raw", 512);
    api.sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0);
    api.sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0);
    char buf[160];
    std::string text;
    for (;;) {
        ifx_fetchspec want{0, FETCH_NEXT, 0};
        if (api.sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want) != 0)
            break;
        ++rows;
        for (int i = 0; i < d->sqld; ++i) {
            const sqlvar_struct &v = d->sqlvar[i];
            if (*v.sqlind == -1) {
                text.clear();
            } else {
                switch (v.sqltype & SQLTYPE_MASK) {
                case SQLINT: {
                    std::int32_t x;
                    std::memcpy(&x, v.sqldata, 4);
                    text = std::to_string(x);
                    break;
                }
                case SQLINT8: {
                    // The library pads the digits with blanks; the engine's text has none.
                    api.ifx_int8toasc(reinterpret_cast<ifx_int8_t *>(v.sqldata), buf, 21);
                    std::size_t n = strnlen(buf, 21);
                    while (n > 0 && buf[n - 1] == ' ')
                        --n;
                    text.assign(buf, n);
                    break;
                }
                case SQLDECIMAL:
                case SQLMONEY:
                    decimalText(api, v, text);
                    break;
                case SQLDATE: {
                    std::int32_t x;
                    std::memcpy(&x, v.sqldata, 4);
                    bench::IfxDayText(x, text);
                    break;
                }
                case SQLDTIME: {
                    api.dttofmtasc(reinterpret_cast<dtime_t *>(v.sqldata), buf, 127, "%Y-%m-%d %H:%M:%S");
                    text = buf;
                    break;
                }
                case SQLCHAR: {
                    // CHAR values lose their trailing blanks, as the engine's do.
                    std::size_t n = strnlen(v.sqldata, static_cast<std::size_t>(v.sqllen));
                    while (n > 0 && v.sqldata[n - 1] == ' ')
                        --n;
                    text.assign(v.sqldata, n);
                    break;
                }
                default:
                    text.assign(v.sqldata, strnlen(v.sqldata, static_cast<std::size_t>(v.sqllen)));
                    break;
                }
            }
            out.Add(text);
        }
    }
    api.sqli_curs_close(1, cu);
    api.sqli_curs_free(1, st);
    api.SqlFreeMem(d, SQLDA_FREE);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = bench::Rounds(argc > 2 ? std::atoi(argv[2]) : 5);
    // The engine renders dates in the locale's short form: a fixed one, so that
    // the raw loop renders the same text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    const std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    SetInformixLibraryPath(libPath);
    if (!LoadInformixLibrary()) {
        std::fprintf(stderr, "cannot load %s\n", libPath.c_str());
        return 2;
    }
    RegisterCoreServices();
    // The log is off while the table is filled (that is no part of the measure) and
    // as the program starts it while fetching, unless VNT_BENCH_NOLOG is set.
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false);
    const bool logFetch = log && log->GetEnabled() && !std::getenv("VNT_BENCH_NOLOG");
    if (log)
        log->SetEnabled(false);
    const TIfxApi &api = *IfxApi();

    const std::string root = bench::MakeIfxBenchServer(api, libPath, kServer, kUser, kPassword);
    if (root.empty()) {
        std::fprintf(stderr, "cannot make the stand-in's server folder\n");
        return 2;
    }

    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetDriver("INFORMIX_DRIVER");
    def->SetAsString("SERVERNAME", kServer);
    def->SetAsString("LOGIN", EncryptDB(kUser));
    def->SetAsString("PASSWORD", EncryptDB(kPassword));
    Ref<TVNTInformix> conn(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
    if (conn->connect("", 0) != 0 || conn->ExecDirect("create database benchdb with log") != 0) {
        std::string e;
        conn->GetErrorText(e);
        std::fprintf(stderr, "connect: %s\n", e.c_str());
        return 1;
    }
    conn->ExecDirect("create table item (id integer, big int8, amount decimal(16,2), price money(16,2), day date,"
                     " stamp datetime year to second, code char(20), name varchar(64), note lvarchar(200),"
                     " sparse integer)");
    auto t0 = std::chrono::steady_clock::now();
    std::string batch;
    for (long i = 1; i <= rows; ++i) {
        char row[512];
        std::snprintf(row, sizeof row,
                      "insert into item values (%ld, %ld, %ld.25, %ld.5, '%02ld.%02ld.2026', '2026-%02ld-%02ld %02ld:%02ld:%02ld',"
                      " 'C%ld', 'Artikel Nummer %ld', 'Bemerkung zum Artikel %ld mit etwas Text', %s);",
                      i, i * 1000003L, i, i % 1000, 1 + i % 28, 1 + i % 12, 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                      (i * 7) % 60, i, i, i, i % 10 == 0 ? std::to_string(i).c_str() : "NULL");
        batch += row;
        if (i % 500 == 0 || i == rows) {
            int level = 0;
            conn->TxStart(level);
            const int code = conn->ExecDirect(batch);
            conn->TxCommit();
            if (code != 0) {
                std::string e;
                conn->GetErrorText(e);
                std::fprintf(stderr, "insert: %s\n", e.c_str());
                return 1;
            }
            batch.clear();
        }
    }
    std::printf("loaded %ld rows in %.1f s\n", rows, seconds(t0));
    if (log)
        log->SetEnabled(logFetch);
    std::printf("log while fetching: %s\n", logFetch ? "on" : "off");

    // Warm the database file once so that neither path pays for the first read.
    TData warm;
    TStringList info;
    conn->SelectResult("select count(*) from item", warm, info);

    // The raw loop's connection of its own, same data.
    api.sqli_connect_open(1, nullptr, (std::string("benchdb@") + kServer).c_str(), "rawbench", nullptr, 2);
    api.sqli_connect_set(0, "rawbench", 0);
    conn->MakeCurrent();

    // The engine: FetchNext and FieldValue of every column.
    long rssBefore = 0, rssMid = 0, rssAfter = 0;
    auto engineFetch = [&](long &engineRows) {
        Rendered out;
        conn->MakeCurrent();
        if (conn->Select("select * from item") != 0)
            return out;
        std::string value;
        bool isNull = false;
        while (conn->FetchNext() == 0) {
            ++engineRows;
            for (int col = 1; col <= 10; ++col) {
                conn->FieldValue(col, value, isNull, nullptr);
                out.Add(value);
            }
            if (engineRows == rows / 10)
                rssMid = residentKb();
        }
        conn->Close();
        return out;
    };
    auto raw = [&](long &rawRows) {
        api.sqli_connect_set(0, "rawbench", 0);
        return rawFetch(api, rawRows);
    };

    Rendered engineText, rawText;
    long engineRows = 0, rawRows = 0;
    const bench::TRounds r = bench::RunRounds(
        "engine fetch vs raw entry-point loop", rounds,
        [&] {
            long n = 0;
            rssBefore = residentKb();
            const auto t = std::chrono::steady_clock::now();
            engineText = engineFetch(n);
            const double secs = seconds(t);
            rssAfter = residentKb();
            engineRows = n;
            return secs;
        },
        [&] {
            long n = 0;
            const auto t = std::chrono::steady_clock::now();
            rawText = raw(n);
            const double secs = seconds(t);
            rawRows = n;
            return secs;
        });
    api.sqli_connect_close(0, "rawbench", 0, 0);

    const double engineRate = double(engineRows) / r.MedianOurs, rawRate = double(rawRows) / r.MedianAnchor;
    const bool same = engineText.bytes == rawText.bytes && engineText.sum == rawText.sum;
    std::printf("%d rounds, sides alternating, medians (load average %s):\n", rounds, bench::LoadAverage().c_str());
    std::printf("engine FetchNext+FieldValue: %ld rows, %.0f rows/s (%zu bytes of text)\n", engineRows, engineRate,
                engineText.bytes);
    std::printf("raw entry-point loop:        %ld rows, %.0f rows/s (%zu bytes of text)\n", rawRows, rawRate,
                rawText.bytes);
    std::printf("same texts on both sides: %s\n", same ? "yes" : "NO");
    std::printf("time engine/raw, median of the per-round ratios: %.2f (target at most 1.25, i.e. at least 0.80 of "
                "the raw rate; rate ratio %.2f)\n",
                r.MedianRatio, r.MedianRatio > 0 ? 1 / r.MedianRatio : 0.0);
    std::printf("resident memory: %ld kB before, %ld kB after a tenth, %ld kB after all rows\n", rssBefore, rssMid,
                rssAfter);
    conn->Disconnect();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    conn = nullptr;
    log = nullptr;
    VNTTerminate();
    return engineRows == rows && rawRows == rows && same ? 0 : 1;
}
