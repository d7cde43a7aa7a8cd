// Informix database backup and restore over a generated database of 5 tables
// (1,000,000 rows by default; every common column type, one mostly NULL column
// per table, texts holding the delimiter, backslashes and line breaks), through
// the client stand-in, in one run:
//   backup  (BackupDB with data)  against a raw loop that reads the
//           same rows through the library's cursor and writes them to files;
//   restore (ProcessBackupFile + RestoreDB)  against a raw loop of prepared
//           inserts of the same rows.
// The raw loops run with as many threads as the engine has workers, each thread
// on a connection of its own taking the tables in turn. At least five rounds of
// each pair, the sides alternating; prints every round and the median of the
// per-round ratios with the load average (targets: backup at most 1.3, restore at
// most 1.5) and checks that every restored table's checksum equals the original's.
// Run: build/bench/ifx_backup_bench [rows [workers [rounds]]]   (default 1000000 rows, 5 workers, 5 rounds)
#include "bench/bench_rounds.h"
#include "core/VNTCoreServices.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/VNTInformix.h"

#include "bench/ifx_bench_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;

namespace {

// Fills a source database with generated rows, takes a checksum of each table, then times the
// engine's backup and restore against hand-written loops that call the client library directly.
// Value is the one source of the data, so the source database and the targets of the raw inserts
// hold the same rows. Parallel gives the raw loops their threads and connections, while the engine
// side and the checksums go through one shared connection in main. The backup rounds must come
// before the restore rounds, which read the folder the last backup left behind. A failure inside a
// round sets a shared flag that ends the program once that group of rounds is over.
constexpr const char *kServer = "ol_bench";
constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";
constexpr int kTables = 5;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Table t is named b(t+1), and its columns stand in the order of the cases in Value. The id comes
// first and the sparse column last, because Value treats these two positions specially.
const char *const kCreate[kTables] = {
    "create table b1 (id integer not null, name varchar(80), amount decimal(12,2), day date, sparse integer)",
    "create table b2 (id integer not null, big int8, f float, sf smallfloat, stamp datetime year to second,"
    " sparse varchar(20))",
    "create table b3 (id integer not null, code char(12), price money(12,2), small smallint, note lvarchar(300),"
    " sparse decimal(8,2))",
    "create table b4 (id integer not null, txt varchar(200), qty integer, d date, sparse int8)",
    "create table b5 (id integer not null, name char(30), v varchar(100), amount decimal(16,4),"
    " stamp datetime year to second, sparse float)",
};
// Column counts of the tables in kCreate. They set the number of placeholders in the raw INSERT,
// the columns the checksum reads and the position of the sparse column, so a column added above
// needs a change here and in Value.
constexpr int kColumns[kTables] = {5, 6, 6, 5, 6};

// The value of column c of row i of table t as text; nullopt is NULL. Every
// tenth row holds the sparse (last) column.
std::optional<std::string> Value(int t, long i, int c)
{
    if (c == 0)
        return std::to_string(i);
    // This test has to come before the switch, whose cases for the last column only make the
    // non-NULL value. Row 10 gets a value there, rows 11 to 19 get NULL.
    if (c == kColumns[t] - 1 && i % 10 != 0)
        return std::nullopt;
    char b[256];
    // The day stays within 1 to 28, so it is valid in every month, February included. Row 100
    // gives 17.05.2010: 100 % 28 + 1, 100 % 12 + 1 and 1990 + 100 % 40.
    auto date = [&] {
        std::snprintf(b, sizeof b, "%02ld.%02ld.%ld", 1 + i % 28, 1 + i % 12, 1990 + i % 40);
        return std::string(b);
    };
    // Row 100 gives 2010-05-17 04:40:40; the seconds come from 700 % 60.
    auto stamp = [&] {
        std::snprintf(b, sizeof b, "%ld-%02ld-%02ld %02ld:%02ld:%02ld", 2000 + i % 30, 1 + i % 12, 1 + i % 28, i % 24,
                      i % 60, (i * 7) % 60);
        return std::string(b);
    };
    // Makes text that an unload has to escape. Each value holds a "|" and a backslash; row 77,
    // divisible by 7 and by 11, also gets a CR LF in the middle and a single LF at its end.
    auto awkward = [&](const char *head) {
        std::string s = std::string(head) + "|" + std::to_string(i) + "\\teil";
        if (i % 7 == 0)
            s += "\r\nzweite Zeile";
        if (i % 11 == 0)
            s += "\n";
        return s;
    };
    switch (t) {
    case 0:
        switch (c) {
        case 1: return awkward("Artikel");
        case 2: std::snprintf(b, sizeof b, "%ld.%02ld", i % 100000, i % 100); return std::string(b);
        case 3: return date();
        case 4: return std::to_string(i * 3);
        }
        break;
    case 1:
        switch (c) {
        // Covers negative values and values beyond 32 bits: row 1 gives -498999997, the sign turns
        // at row 500, and row 200000 gives 199500600000.
        case 1: return std::to_string(i * 1000003L - 500000000L);
        // 17 significant digits bring a double back unchanged from its text, and 9 do the same for
        // the float below. With fewer digits the value read back could differ in its last bits.
        case 2: std::snprintf(b, sizeof b, "%.17g", i / 7.0); return std::string(b);
        case 3: std::snprintf(b, sizeof b, "%.9g", static_cast<double>(static_cast<float>(i / 3.0f))); return std::string(b);
        case 4: return stamp();
        case 5: return "s" + std::to_string(i);
        }
        break;
    case 2:
        switch (c) {
        case 1: return "C" + std::to_string(i % 100000);
        case 2: std::snprintf(b, sizeof b, "%ld.%02ld", i % 1000000, (i * 3) % 100); return std::string(b);
        case 3: return std::to_string(i % 30000);
        case 4: return awkward("Bemerkung zum Artikel mit etwas mehr Text");
        case 5: std::snprintf(b, sizeof b, "%ld.5", i % 100000); return std::string(b);
        }
        break;
    case 3:
        switch (c) {
        // Every 13th row holds an empty string, not NULL, so that the two cases can be told apart
        // in the checksum.
        case 1: return i % 13 == 0 ? std::string() : awkward("Text");
        case 2: return std::to_string(i % 977);
        case 3: return date();
        case 4: return std::to_string(i * 97);
        }
        break;
    case 4:
        switch (c) {
        case 1: return "Name " + std::to_string(i);
        case 2: return awkward("V");
        case 3: std::snprintf(b, sizeof b, "%ld.%04ld", i, i % 10000); return std::string(b);
        case 4: return stamp();
        case 5: std::snprintf(b, sizeof b, "%.17g", i * 0.25); return std::string(b);
        }
        break;
    }
    // Reached only for a column number that has no case in its table, or a table number outside 0
    // to 4.
    return std::nullopt;
}

// The raw insert loop of one table: one prepared INSERT, every value bound as a
// character host variable, one transaction. A table found locked by another
// thread's transaction is rolled back and started again, as the engine's load
// workers do.
bool RawInsert(const TIfxApi &api, int t, long rowsPerTable)
{
    // Builds one placeholder per column; for table 0 the text is "insert into b1 values
    // (?,?,?,?,?)".
    std::string sql = "insert into b" + std::to_string(t + 1) + " values (";
    for (int c = 0; c < kColumns[t]; ++c)
        sql += c ? ",?" : "?";
    sql += ")";
    ifx_statement_t *st = api.sqli_prep(1, ("ifxsql_rawins" + std::to_string(t)).c_str(), sql.c_str(), nullptr,
                                        nullptr, -1, nullptr, nullptr);
    if (!st)
        return false;
    // The three vectors get their full size here and never grow, so the addresses of their
    // elements stay valid for the whole load. The statement reads its input through these
    // addresses.
    std::vector<sqlvar_struct> vars(static_cast<std::size_t>(kColumns[t]));
    std::vector<std::int16_t> ind(vars.size());
    std::vector<std::string> values(vars.size());
    sqlda in{};
    in.sqld = static_cast<std::int16_t>(vars.size());
    in.sqlvar = vars.data();
    // Each pass is one whole attempt: begin, insert from row 1, commit. Because a rollback takes
    // back the rows of the failed attempt, the next pass can start at row 1 again without
    // duplicates.
    for (;;) {
        int code = api.sqli_trans_begin2(1) < 0 ? *api.fnsqlcode() : 0;
        for (long i = 1; i <= rowsPerTable && code == 0; ++i) {
            for (int c = 0; c < kColumns[t]; ++c) {
                const std::optional<std::string> v = Value(t, i, c);
                sqlvar_struct &var = vars[static_cast<std::size_t>(c)];
                values[static_cast<std::size_t>(c)] = v.value_or(std::string());
                var.sqltype = SQLCHAR;
                // The length counts the terminating zero, so an empty string is bound with length
                // 1. The data pointer must be set again for each row, since assigning a new value
                // may move the string's memory.
                var.sqllen = static_cast<std::int32_t>(values[static_cast<std::size_t>(c)].size() + 1);
                var.sqldata = values[static_cast<std::size_t>(c)].data();
                // An indicator of -1 marks NULL. The value is then an empty string as well, so the
                // indicator alone separates NULL from empty text.
                ind[static_cast<std::size_t>(c)] = v ? 0 : -1;
                var.sqlind = &ind[static_cast<std::size_t>(c)];
            }
            if (api.sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0) < 0)
                code = *api.fnsqlcode();
        }
        if (code == 0 && api.sqli_trans_commit() >= 0)
            break;
        if (code == 0)
            code = *api.fnsqlcode();
        // A failed INSERT (-271) names the lock it met in its ISAM code.
        const int isam = api.fnsqlca()->sqlerrd[1];
        // The SQL code and the ISAM code are saved before this call, because the rollback is a
        // statement of its own and sets them anew.
        api.sqli_trans_rollback();
        // One match in either list is enough for another attempt. Code -271 with ISAM code -107 is
        // tried again; -271 with an ISAM code outside the four is reported and ends the load of
        // this table.
        if (code != -154 && code != -233 && code != -243 && code != -244 && code != -245 && code != -263 &&
            code != -289 && isam != -107 && isam != -113 && isam != -143 && isam != -154) {
            std::fprintf(stderr, "raw insert into b%d: %d\n", t + 1, code);
            api.sqli_curs_free(1, st);
            return false;
        }
        // The short pause gives the transaction that holds the lock time to go on before the table
        // is started again.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    api.sqli_curs_free(1, st);
    return true;
}

// The digits of a decimal with its point placed and `scale` places after it.
void DecimalText(const char *digits, int point, int sign, int scale, std::string &text)
{
    // The digits come without a point, and `point` says how many of them stand before it. Digits
    // "12345" with point 3 and scale 2 give "123.45"; digits "5" with point -1 and scale 2 give
    // "0.05", as positions before the first digit are written as 0.
    std::string d = digits ? digits : "";
    // Fills up trailing zeros missing from the digits, so that the substr below finds a full
    // integer part: "12" with point 4 and scale 0 becomes "1200".
    while (static_cast<int>(d.size()) < point + scale)
        d += '0';
    text = sign ? "-" : "";
    if (point <= 0)
        text += "0";
    else
        text += d.substr(0, static_cast<std::size_t>(point));
    if (scale > 0) {
        text += '.';
        for (int k = 0; k < scale; ++k) {
            const int at = point + k;
            text += at < 0 || at >= static_cast<int>(d.size()) ? '0' : d[static_cast<std::size_t>(at)];
        }
    }
}

// The raw unload loop of one table: a cursor, values as text through the
// library's conversions, each followed by "|" (backslash before "|", "\",
// CR and LF), rows ended by CR LF, written in 64 KB pieces.
bool RawUnload(const TIfxApi &api, const std::string &folder, int t, long &rows)
{
    {
        const std::string table = "b" + std::to_string(t + 1);
        ifx_statement_t *st = api.sqli_prep(1, ("ifxsql_rawunl" + std::to_string(t)).c_str(),
                                            ("select * from " + table).c_str(), nullptr, nullptr, -1, nullptr, nullptr);
        if (!st)
            return false;
        sqlda *d = nullptr;
        // The describe call allocates the descriptor with one entry per column. The loop below
        // points these entries at buffers owned by the local vectors, so only the descriptor
        // itself is freed at the end.
        api.sqli_describe_stmt(1, st, &d, nullptr);
        std::vector<std::vector<char>> buffers(static_cast<std::size_t>(d->sqld));
        std::vector<std::int16_t> indicators(static_cast<std::size_t>(d->sqld));
        for (int i = 0; i < d->sqld; ++i) {
            sqlvar_struct &v = d->sqlvar[i];
            const int type = v.sqltype & SQLTYPE_MASK;
            std::size_t size = 32;
            if (type == SQLCHAR || type == SQLVCHAR || type == SQLLVARCHAR || v.sqlxid == XID_LVARCHAR) {
                // Room for the terminating zero is added to the length: 80 becomes 81, with a
                // buffer of 82 bytes. A column reported without a length gets 2049. The length set
                // here is also the limit when the text is read out after the fetch.
                v.sqllen = v.sqllen < 1 ? 2049 : v.sqllen + 1;
                size = static_cast<std::size_t>(v.sqllen) + 1;
            }
            buffers[static_cast<std::size_t>(i)].assign(size, 0);
            v.sqldata = buffers[static_cast<std::size_t>(i)].data();
            v.sqlind = &indicators[static_cast<std::size_t>(i)];
        }
        ifx_cursor_t *cu = api.sqli_curs_locate(1, ("ifxcur_rawunl" + std::to_string(t)).c_str(), 512);
        api.sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0);
        api.sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0);
        std::FILE *out = std::fopen((folder + "/" + table + ".unl").c_str(), "wb");
        if (!out)
            return false;
        std::string line, text;
        char buf[160];
        for (;;) {
            ifx_fetchspec want{0, FETCH_NEXT, 0};
            if (api.sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want) != 0)
                break;
            ++rows;
            for (int i = 0; i < d->sqld; ++i) {
                const sqlvar_struct &v = d->sqlvar[i];
                text.clear();
                // For NULL the conversion is skipped and the text stays empty, so the field
                // consists of its "|" alone.
                if (*v.sqlind != -1) {
                    // The mask removes the flag bits that the type number can carry, such as the
                    // one for NOT NULL; the id columns would otherwise miss their case.
                    switch (v.sqltype & SQLTYPE_MASK) {
                    case SQLSMINT: {
                        std::int16_t x;
                        // The buffers are plain character arrays, so the numbers are copied out
                        // with memcpy instead of being read through a cast pointer.
                        std::memcpy(&x, v.sqldata, 2);
                        text = std::to_string(x);
                        break;
                    }
                    case SQLINT: {
                        std::int32_t x;
                        std::memcpy(&x, v.sqldata, 4);
                        text = std::to_string(x);
                        break;
                    }
                    case SQLINT8:
                        api.ifx_int8toasc(reinterpret_cast<ifx_int8_t *>(v.sqldata), buf, 21);
                        text.assign(buf, strnlen(buf, 21));
                        break;
                    case SQLFLOAT: {
                        double x;
                        std::memcpy(&x, v.sqldata, 8);
                        std::snprintf(buf, sizeof buf, "%.17g", x);
                        text = buf;
                        break;
                    }
                    case SQLSMFLOAT: {
                        float x;
                        std::memcpy(&x, v.sqldata, 4);
                        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(x));
                        text = buf;
                        break;
                    }
                    case SQLDECIMAL:
                    case SQLMONEY:
                    {
                        int point = 0, sign = 0;
                        // The length of a decimal packs the precision into the high byte and the
                        // scale into the low byte: decimal(12,2) is 0x0C02, so 12 digits are asked
                        // for and 2 places written. A low byte of 0xFF means no fixed scale, and
                        // the value is then written without places.
                        const char *digits =
                            api.dececvt(reinterpret_cast<dec_t *>(v.sqldata), (v.sqllen >> 8) & 0xFF, &point, &sign);
                        DecimalText(digits, point, sign, (v.sqllen & 0xFF) == 0xFF ? 0 : v.sqllen & 0xFF, text);
                        break;
                    }
                    case SQLDATE: {
                        std::int32_t x;
                        std::memcpy(&x, v.sqldata, 4);
                        bench::IfxDayText(x, text);
                        break;
                    }
                    case SQLDTIME:
                        api.dttofmtasc(reinterpret_cast<dtime_t *>(v.sqldata), buf, 127, "%Y-%m-%d %H:%M:%S");
                        text = buf;
                        break;
                    default:
                        text.assign(v.sqldata, strnlen(v.sqldata, static_cast<std::size_t>(v.sqllen)));
                        break;
                    }
                }
                // The text a|b\c becomes a\|b\\c. Without the backslashes a delimiter or a line
                // break inside a value would look like the end of a field or row.
                for (char ch : text) {
                    if (ch == '|' || ch == '\\' || ch == '\r' || ch == '\n')
                        line += '\\';
                    line += ch;
                }
                line += '|';
            }
            line += "\r\n";
            // The buffer gathers whole rows and is written once it reaches 64 KB, so a piece can
            // be longer by part of a row. What is left after the last row is written below the
            // loop.
            if (line.size() >= 65536) {
                std::fwrite(line.data(), 1, line.size(), out);
                line.clear();
            }
        }
        std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
        api.sqli_curs_close(1, cu);
        api.sqli_curs_free(1, st);
        api.SqlFreeMem(d, SQLDA_FREE);
    }
    return true;
}

// Runs `job` for every table on `workers` threads, each on a connection of its
// own to `database` and taking the tables in turn, as the engine's workers do.
bool Parallel(const TIfxApi &api, const std::string &database, int workers, const std::function<bool(int)> &job)
{
    // Thread w takes tables w, w + workers and so on: with 2 workers the first takes 0, 2 and 4,
    // the second 1 and 3. Threads beyond the number of tables connect and find nothing to do. A
    // failed job makes the result false but does not stop the others.
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Each thread needs a connection name of its own, which it uses again to close that
            // connection.
            const std::string name = "rawbench" + std::to_string(w);
            if (api.sqli_connect_open(1, nullptr, (database + "@" + kServer).c_str(), name.c_str(), nullptr, 2) != 0) {
                ok = false;
                return;
            }
            for (int t = w; t < kTables; t += workers)
                if (!job(t))
                    ok = false;
            api.sqli_connect_close(0, name.c_str(), 0, 0);
        });
    for (std::thread &t : threads)
        t.join();
    return ok;
}

// FNV-1a over every value of a table in id order (NULL told apart from empty).
std::uint64_t Checksum(TVNTInformix &conn, int t, long &rows)
{
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&](const char *p, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            h ^= static_cast<unsigned char>(p[k]);
            h *= 1099511628211ULL;
        }
    };
    rows = 0;
    // The hash depends on the order of the bytes, and several loading threads give no promise
    // about the order in which rows are stored. Sorting by id makes equal contents give equal
    // sums.
    if (conn.Select("select * from b" + std::to_string(t + 1) + " order by id") != 0)
        return 0;
    std::string value;
    bool isNull = false;
    while (conn.FetchNext() == 0) {
        ++rows;
        for (int c = 1; c <= kColumns[t]; ++c) {
            conn.FieldValue(c, value, isNull, nullptr);
            // The two-byte mark also separates the columns, so "ab" followed by "c" hashes
            // differently from "a" followed by "bc".
            mix(isNull ? "\1N" : "\2V", 2);
            mix(value.data(), value.size());
        }
    }
    conn.Close();
    return h;
}

// Prints the connection's last error and returns 1 as an exit code for main. Inside the rounds the
// result is dropped and `failed` is set instead, so call it before another statement on the same
// connection replaces the error.
int Fail(TVNTInformix &conn, const char *what)
{
    std::string e;
    conn.GetErrorText(e);
    std::fprintf(stderr, "%s: %s\n", what, e.c_str());
    return 1;
}

} // namespace

// Returns 2 when the library or the server folder is not available, 1 when a step fails or a
// checksum differs, otherwise 0. The time ratios are printed beside their targets but do not
// change the exit code.
int main(int argc, char **argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long perTable = std::max(1L, rows / kTables);
    const int kWorkers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int rounds = bench::Rounds(argc > 3 ? std::atoi(argv[3]) : 5);
    // The library is found from the program's own path, not the current folder:
    // build/bench/ifx_backup_bench leads to build/bin/libvntifx.so.
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    const std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    SetInformixLibraryPath(libPath);
    if (!LoadInformixLibrary()) {
        std::fprintf(stderr, "cannot load %s\n", libPath.c_str());
        return 2;
    }
    RegisterCoreServices();
    // Logging is switched off so that its cost does not enter the engine's times.
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SetEnabled(false);
    const TIfxApi &api = *IfxApi();

    const std::string root = bench::MakeIfxBenchServer(api, libPath, kServer, kUser, kPassword);
    if (root.empty()) {
        std::fprintf(stderr, "cannot make the stand-in's server folder\n");
        return 2;
    }
    // Removes the server folder on each return from here on. It is declared before the connection
    // and therefore destroyed after it, so the folder outlives the connection. The error code
    // keeps remove_all from throwing out of the destructor.
    struct Cleanup {
        std::string dir;
        ~Cleanup()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{root};

    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetName("bench");
    def->SetDriver("INFORMIX_DRIVER");
    def->SetAsString("SERVERNAME", kServer);
    def->SetAsString("LOGIN", EncryptDB(kUser));
    def->SetAsString("PASSWORD", EncryptDB(kPassword));
    Ref<TVNTInformix> conn(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
    if (conn->connect("", 0) != 0)
        return Fail(*conn, "connect");

    // The new database becomes the current one of the connection, so the CREATE TABLE statements
    // need no database name. It is made with a log because RawInsert works in transactions.
    auto makeDatabase = [&](const std::string &db) {
        if (conn->ExecDirect("create database " + db + " with log") != 0)
            return false;
        for (const char *sql : kCreate)
            if (conn->ExecDirect(sql) != 0)
                return false;
        return true;
    };
    // The source, filled untimed.
    if (!makeDatabase("benchsrc"))
        return Fail(*conn, "create database");
    auto t0 = std::chrono::steady_clock::now();
    if (!Parallel(api, "benchsrc", kWorkers, [&](int t) { return RawInsert(api, t, perTable); }))
        return 1;
    std::printf("filled %ld rows in %d tables in %.1f s\n", perTable * kTables, kTables, seconds(t0));
    std::vector<std::uint64_t> sums(kTables);
    for (int t = 0; t < kTables; ++t) {
        long n = 0;
        sums[static_cast<std::size_t>(t)] = Checksum(*conn, t, n);
    }

    std::atomic<long> rawRows{0};
    bool same = true, failed = false;
    const std::string folder = root + "/backup", rawFolder = root + "/raw";
    auto freshFolder = [](const std::string &f) {
        std::error_code ec;
        std::filesystem::remove_all(f, ec);
        std::filesystem::create_directories(f);
    };
    // A database cannot be dropped while it is the current one, so the connection moves to
    // sysmaster first.
    auto dropDatabase = [&](const std::string &db) {
        conn->SelectDB("sysmaster");
        conn->ExecDirect("drop database " + db);
    };
    // Each call measures only its own work: folders and target databases are made
    // and dropped around it, untimed.
    const bench::TRounds backup = bench::RunRounds(
        "backup vs raw cursor-and-write loop", rounds,
        [&] {
            freshFolder(folder);
            // Once a round has failed, later backup rounds return 0 at once. These times are never
            // reported, as main ends after the rounds when the flag is set.
            if (failed || conn->SelectDB("benchsrc") != 0) {
                failed = true;
                return 0.0;
            }
            t0 = std::chrono::steady_clock::now();
            if (conn->BackupDB("benchsrc", folder, TVNTObjectLists(), kWorkers, {}, 0, 1, 127) != 0) {
                Fail(*conn, "backup");
                failed = true;
            }
            return seconds(t0);
        },
        [&] {
            freshFolder(rawFolder);
            // Reset in each round, so the number printed at the end is the rows of one round and
            // not the sum of all rounds. The threads add to it at the same time, hence the atomic.
            rawRows = 0;
            t0 = std::chrono::steady_clock::now();
            if (!Parallel(api, "benchsrc", kWorkers, [&](int t) {
                    long n = 0;
                    const bool ok = RawUnload(api, rawFolder, t, n);
                    rawRows += n;
                    return ok;
                }))
                failed = true;
            return seconds(t0);
        });
    if (failed)
        return 1;
    // Every restore round reads the last backup, the same rows each time.
    const std::string script = conn->BackupFolder(folder, "benchsrc") + "/benchsrc.sql";
    // The counters give each round a target database with a new name, such as benchdst0 and
    // benchdst1.
    int restoreRound = 0, insertRound = 0;
    const bench::TRounds restore = bench::RunRounds(
        "restore vs raw prepared-insert loop", rounds,
        [&] {
            const std::string db = "benchdst" + std::to_string(restoreRound++);
            t0 = std::chrono::steady_clock::now();
            std::string database, delimiter;
            TVNTObjectLists lists;
            if (conn->ProcessBackupFile(script, database, delimiter, lists, {}, 0) != 0) {
                Fail(*conn, "read backup");
                failed = true;
                return 0.0;
            }
            if (conn->RestoreDB(script, db, lists, delimiter, 1, "", kWorkers, [](bool &, std::intptr_t, int) {}, 0,
                                1, 127) != 0) {
                Fail(*conn, "restore");
                failed = true;
                return 0.0;
            }
            // The time is taken before the tables are read back, so reading the script and
            // restoring count, while the checksums and the drop do not.
            const double secs = seconds(t0);
            if (conn->SelectDB(db) != 0) {
                failed = true;
                return secs;
            }
            for (int t = 0; t < kTables; ++t) {
                long n = 0;
                const std::uint64_t sum = Checksum(*conn, t, n);
                // The row count is compared too: a SELECT that fails gives sum 0 with 0 rows, and
                // since perTable is at least 1 this can never pass as equal.
                const bool equal = sum == sums[static_cast<std::size_t>(t)] && n == perTable;
                same = same && equal;
                // The counter was raised at the start of the round, so 1 means the first. That
                // round lists each table; later rounds print only tables that differ.
                if (restoreRound == 1 || !equal)
                    std::printf("%s table b%d: %ld rows, checksum %016llx %s\n", db.c_str(), t + 1, n,
                                static_cast<unsigned long long>(sum), equal ? "equal" : "DIFFERS");
            }
            dropDatabase(db);
            return secs;
        },
        [&] {
            const std::string db = "rawdst" + std::to_string(insertRound++);
            if (!makeDatabase(db)) {
                Fail(*conn, "create database");
                failed = true;
                return 0.0;
            }
            t0 = std::chrono::steady_clock::now();
            // Runs the same insert loop that filled the source, here into empty tables made before
            // the clock started.
            if (!Parallel(api, db, kWorkers, [&](int t) { return RawInsert(api, t, perTable); }))
                failed = true;
            const double secs = seconds(t0);
            dropDatabase(db);
            return secs;
        });
    if (failed)
        return 1;
    std::printf("raw loops on %d threads like the engine's workers\n", kWorkers);
    std::printf("backup  (%d workers): %.2f s   raw cursor-and-write loop: %.2f s (%ld rows), medians\n", kWorkers,
                backup.MedianOurs, backup.MedianAnchor, rawRows.load());
    std::printf("restore (%d workers): %.2f s   raw prepared-insert loop:  %.2f s, medians\n", kWorkers,
                restore.MedianOurs, restore.MedianAnchor);
    std::printf("median ratio backup/raw:  %.2f (target at most 1.3)\n", backup.MedianRatio);
    std::printf("median ratio restore/raw: %.2f (target at most 1.5)\n", restore.MedianRatio);
    std::printf("load average %s\n", bench::LoadAverage().c_str());
    std::printf("checksums: %s\n", same ? "all tables equal" : "DIFFER");
    return same ? 0 : 1;
}
