// Informix table unload and load: a table of six columns (INTEGER, DECIMAL,
// DATE, VARCHAR, VARCHAR with delimiters, backslashes and line breaks in its
// values, a mostly NULL INTEGER) unloaded into an unload file by the engine
// (UnloadToFile) and, in the same run, by a plain loop over the client library
// that fetches the rows and writes them as delimited text; then loaded back by
// the engine (LoadFromFile, one transaction) and by a plain loop of prepared
// INSERTs with host variables in one transaction. Both run in at least five
// rounds that alternate which side goes first; prints each round's ratio, the
// median of the per-round ratios with the load average (targets: unload at most
// 1.3 times the raw time, load at most 1.5 times), the median rows per second of
// each and whether the loaded table equals the original (checksums).
// Run: build/bench/ifx_unload_bench [rows]   (default 300000)
#include "bench/bench_rounds.h"
#include "core/VNTCoreServices.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/VNTInformix.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace vnt;

namespace {

// These three values are written into the server folder name, the server.cfg user line and the
// connection definition, so the definition matches the configured server only while all of them
// come from here.
constexpr const char *kServer = "ol_unlbench";
constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Makes the text for row i in one of four shapes chosen by i % 4, so delimiters, backslashes and
// line breaks recur evenly through the table. Row 5 gives "pipe|and\backslash 5", row 6 a text
// with a CR LF inside, and row 7 an empty string.
std::string noteOf(long i)
{
    switch (i % 4) {
    case 0: return "plain note " + std::to_string(i);
    case 1: return "pipe|and\\backslash " + std::to_string(i);
    case 2: return "two\r\nlines " + std::to_string(i);
    default: return "";
    }
}

// Fetches every row of `table` and writes it as delimited text.
long rawUnload(const TIfxApi &api, const std::string &table, const std::string &file)
{
    const std::string sql = "select * from " + table;
    ifx_statement_t *st = api.sqli_prep(1, "ifxsql_rawunl", sql.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    sqlda *d = nullptr;
    api.sqli_describe_stmt(1, st, &d, nullptr);
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(d->sqld));
    std::vector<std::int16_t> indicators(static_cast<std::size_t>(d->sqld));
    // Both vectors have their final size before this loop, so the addresses stored in the
    // descriptor stay valid for every fetch. Character columns get their described length plus
    // two, because the writer below reads up to a NUL: a length of 100 gives a 102-byte buffer.
    // The other columns get a flat 32 bytes.
    for (int i = 0; i < d->sqld; ++i) {
        sqlvar_struct &v = d->sqlvar[i];
        // The mask strips the flag bits kept beside the type code; without it a flagged column
        // would match none of the type constants.
        const int type = v.sqltype & SQLTYPE_MASK;
        std::size_t size = 32;
        if (type == SQLVCHAR || type == SQLCHAR)
            size = static_cast<std::size_t>(v.sqllen) + 2;
        buffers[std::size_t(i)].assign(size, 0);
        v.sqldata = buffers[std::size_t(i)].data();
        v.sqlind = &indicators[std::size_t(i)];
    }
    ifx_cursor_t *cu = api.sqli_curs_locate(1, "ifxcur_rawunl", 512);
    api.sqli_curs_decl_dynm(1, cu, nullptr, st, 4096, 0);
    api.sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0);
    std::FILE *out = std::fopen(file.c_str(), "wb");
    std::string block;
    long rows = 0;
    for (;;) {
        // The fetch specification is built anew for each row, always asking for the next one.
        ifx_fetchspec want{0, FETCH_NEXT, 0};
        // Any nonzero code ends the loop, whether the rows ran out or the fetch failed. The
        // difference shows in the returned count, which main compares with the number of rows
        // asked for.
        if (api.sqli_curs_fetch(1, cu, nullptr, d, nullptr, &want) != 0)
            break;
        ++rows;
        for (int i = 0; i < d->sqld; ++i) {
            const sqlvar_struct &v = d->sqlvar[i];
            // An indicator of -1 marks NULL: nothing is written but the delimiter that follows. An
            // empty text looks the same in the file.
            if (*v.sqlind != -1) {
                switch (v.sqltype & SQLTYPE_MASK) {
                case SQLINT:
                // A DATE shares the integer path and is written as its day number, not as a
                // calendar date. The bytes are copied out because the buffer is plain char
                // storage.
                case SQLDATE: {
                    std::int32_t x;
                    std::memcpy(&x, v.sqldata, 4);
                    block += std::to_string(x);
                    break;
                }
                case SQLDECIMAL: {
                    int point = 0, sign = 0;
                    // dececvt returns the digits alone and reports the position of the decimal
                    // point and the sign through its last two arguments.
                    block += api.dececvt(reinterpret_cast<dec_t *>(v.sqldata), 16, &point, &sign);
                    break;
                }
                default:
                    for (const char *p = v.sqldata; *p; ++p) {
                        // Each delimiter, backslash, CR and LF inside a value gets a backslash in
                        // front, so a bare CR LF can only be the end of a row. The value "a|b"
                        // becomes "a\|b".
                        if (*p == '|' || *p == '\\' || *p == '\r' || *p == '\n')
                            block += '\\';
                        block += *p;
                    }
                    break;
                }
            }
            block += '|';
        }
        block += "\r\n";
        // Rows collect in memory and go out 250 at a time, which keeps the number of writes low
        // and the block small however large the table is.
        if (rows % 250 == 0) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    }
    // Writes the rows left after the last full block. With 300000 rows that is 1200 full blocks
    // and an empty remainder, which writes nothing.
    std::fwrite(block.data(), 1, block.size(), out);
    std::fclose(out);
    api.sqli_curs_close(1, cu);
    api.sqli_curs_free(1, st);
    // Frees the descriptor that the describe call allocated; the row buffers it points to belong
    // to the vectors above.
    api.SqlFreeMem(d, SQLDA_FREE);
    return rows;
}

// Inserts the generated rows with a prepared INSERT and native host variables.
long rawInsert(const TIfxApi &api, const std::string &table, long count)
{
    const std::string sql = "insert into " + table + " values (?,?,?,?,?,?)";
    ifx_statement_t *st = api.sqli_prep(1, "ifxsql_rawins", sql.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    std::int32_t id = 0, day = 0, sparse = 0;
    dec_t amount{};
    std::string name, note;
    std::int16_t ind[6] = {0, 0, 0, 0, 0, 0};
    // The descriptor is set up once and points at the local variables, so each execution picks up
    // whatever they hold at that moment. Only the two text entries need new pointers per row.
    sqlvar_struct vars[6]{};
    vars[0].sqltype = SQLINT;
    vars[0].sqldata = reinterpret_cast<char *>(&id);
    vars[1].sqltype = SQLDECIMAL;
    vars[1].sqldata = reinterpret_cast<char *>(&amount);
    vars[2].sqltype = SQLDATE;
    vars[2].sqldata = reinterpret_cast<char *>(&day);
    vars[3].sqltype = CCHARTYPE;
    vars[4].sqltype = CCHARTYPE;
    vars[5].sqltype = SQLINT;
    vars[5].sqldata = reinterpret_cast<char *>(&sparse);
    for (int i = 0; i < 6; ++i)
        vars[i].sqlind = &ind[i];
    sqlda in{};
    in.sqld = 6;
    in.sqlvar = vars;
    // All rows go into one transaction, so the measured time holds a single commit, as with the
    // engine's load.
    api.sqli_trans_begin2(1);
    long rows = 0;
    char buf[64];
    for (long i = 1; i <= count; ++i) {
        id = static_cast<std::int32_t>(i);
        std::snprintf(buf, sizeof buf, "%ld.25", i);
        api.deccvasc(buf, static_cast<int>(std::strlen(buf)), &amount);
        // Day numbers cycle through 40000 to 42999: row 1 gets 40001 and row 3000 gets 40000
        // again.
        day = static_cast<std::int32_t>(40000 + i % 3000);
        name = "Artikel " + std::to_string(i);
        note = noteOf(i);
        // Assigning a longer text can move a string's storage, so pointer and length are set again
        // after each assignment. The length counts the terminating NUL: "Artikel 12" has ten
        // characters and is passed as 11.
        vars[3].sqldata = name.data();
        vars[3].sqllen = static_cast<std::int32_t>(name.size() + 1);
        vars[4].sqldata = note.data();
        vars[4].sqllen = static_cast<std::int32_t>(note.size() + 1);
        sparse = static_cast<std::int32_t>(i);
        // Only every tenth row carries a value in the last column; the others are NULL through the
        // indicator, whatever sparse holds. For 300000 rows, count(sparse) should give 30000.
        ind[5] = i % 10 == 0 ? 0 : -1;
        if (api.sqli_exec(1, st, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0) == 0)
            ++rows;
    }
    api.sqli_trans_commit();
    api.sqli_curs_free(1, st);
    return rows;
}

// Condenses a table into one line of aggregates, so two tables can be compared without regard to
// row order. The values are taken from index 1 of the result; with fewer than two entries the
// answer is an empty string.
std::string checksum(IVNTConnection *c, const std::string &table)
{
    TData rows;
    TStringList info;
    c->SelectResult("select count(*), sum(id), sum(amount), sum(length(note)), count(sparse), max(name) from " + table,
                    rows, info);
    std::string out;
    if (rows.size() > 1)
        for (const std::string &v : rows[1])
            out += v + " ";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 300000;
    // The library is found relative to the executable, not the working directory:
    // build/bench/ifx_unload_bench leads to build/bin/libvntifx.so. The path must be set before
    // the load call below.
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    const std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    SetInformixLibraryPath(libPath);
    if (!LoadInformixLibrary()) {
        std::fprintf(stderr, "cannot load %s\n", libPath.c_str());
        return 2;
    }
    RegisterCoreServices();
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false);
    if (log)
        log->SetEnabled(false);
    // The table of entry points is dereferenced only here, after the library is known to have
    // loaded.
    const TIfxApi &api = *IfxApi();

    // mkdtemp replaces the trailing X characters in place, so it needs a writable string, and its
    // result points into that same string.
    std::string tmpl = bench::TempFolder() + "/vnt-unlbench-XXXXXX";
    const char *made = ::mkdtemp(tmpl.data());
    if (!made) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string root = made;
    std::filesystem::create_directories(root + "/" + kServer);
    {
        // The user line in server.cfg takes the password in the form the library's own entry
        // function produces. The enclosing block matters: the stream is flushed and closed at its
        // end, before anything connects.
        void *lib = ::dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto entry = reinterpret_cast<int (*)(const char *, char *, int)>(::dlsym(lib, "vntifx_password_entry"));
        char hash[256];
        entry(kPassword, hash, sizeof hash);
        std::ofstream cfg(root + "/" + kServer + "/server.cfg");
        cfg << "version = IBM Informix Dynamic Server Version 11.50.UC9\nflags1 = 0x2\nflags2 = 0x1\n"
            << "user " << kUser << " = " << hash << "\n";
    }
    // Has to come before the first connection, which needs the server folder and configuration
    // just written.
    api.ifx_putenv(("VNT_IFX_ROOT=" + root).c_str());
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetDriver("INFORMIX_DRIVER");
    def->SetAsString("SERVERNAME", kServer);
    def->SetAsString("LOGIN", EncryptDB(kUser));
    def->SetAsString("PASSWORD", EncryptDB(kPassword));
    Ref<TVNTInformix> conn(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
    // The database is created with a log because transactions in Informix need one, and both load
    // paths use them.
    if (conn->connect("", 0) != 0 || conn->ExecDirect("create database unlbench with log") != 0) {
        std::string e;
        conn->GetErrorText(e);
        std::fprintf(stderr, "connect: %s\n", e.c_str());
        return 1;
    }
    const char *columns = " (id integer, amount decimal(16,2), day date, name varchar(64), note varchar(100),"
                          " sparse integer)";
    conn->ExecDirect(std::string("create table item") + columns);
    // A second, named connection for the raw loops. It becomes the current one on opening, so the
    // fill and the warm pass below run on it without a switch.
    api.sqli_connect_open(1, nullptr, (std::string("unlbench@") + kServer).c_str(), "rawunl", nullptr, 2);
    auto t0 = std::chrono::steady_clock::now();
    const long rawInserted = rawInsert(api, "item", rows);
    std::printf("filled %ld rows in %.1f s\n", rawInserted, seconds(t0));

    // Both read a warm table: one pass first that neither pays for, on each
    // side's own connection (each keeps its own page cache).
    rawUnload(api, "item", root + "/warm.unl");
    // Unload: the engine and the raw loop (on its own connection) in turns.
    const std::string engineFile = root + "/engine.unl", rawFile = root + "/raw.unl";
    TIfxTableStats stats;
    std::string message;
    int unloaded = 0;
    long engineRows = 0, rawRows = 0;
    auto engineUnloadOnce = [&] {
        TIfxUnloadRequest unload;
        unload.source = "item";
        unload.file = engineFile;
        unload.overwrite = true;
        // Puts the raw connection to sleep before the engine uses its own. The switching happens
        // before the clock starts, so neither side is charged for it.
        api.sqli_connect_set(0, "rawunl", 1);
        conn->MakeDormant();
        const auto t = std::chrono::steady_clock::now();
        const int code = conn->UnloadToFile(unload, stats, message);
        const double secs = seconds(t);
        // Keeps the first nonzero code over all rounds, so a later success can't hide a failure.
        unloaded = unloaded ? unloaded : code;
        // stats is shared by the unload and load rounds and overwritten each time, so the count is
        // copied out at once.
        engineRows = stats.rows;
        return secs;
    };
    auto rawUnloadOnce = [&] {
        api.sqli_connect_set(0, "rawunl", 0);
        const auto t = std::chrono::steady_clock::now();
        rawRows = rawUnload(api, "item", rawFile);
        return seconds(t);
    };
    // The engine's warm pass. Its time is dropped, but a failure in it still counts through
    // unloaded.
    engineUnloadOnce();
    const int rounds = bench::Rounds();
    const bench::TRounds unloadRounds =
        bench::RunRounds("unload engine vs raw loop", rounds, engineUnloadOnce, rawUnloadOnce);

    // Load: the engine from its file and the raw prepared INSERT loop, in turns,
    // each round into a fresh table made untimed.
    int loaded = 0, engineRound = 0, rawRound = 0;
    long engineLoaded = 0, rawLoaded = 0;
    std::string lastEngineTable;
    // Creates the table on the engine's connection, whichever side is about to load. The raw side
    // must therefore make its own connection current again afterwards.
    auto makeTable = [&](const std::string &table) {
        api.sqli_connect_set(0, "rawunl", 1);
        conn->MakeDormant();
        conn->ExecDirect("create table " + table + columns);
    };
    const bench::TRounds loadRounds = bench::RunRounds(
        "load engine vs raw prepared inserts", rounds,
        [&] {
            // The counter gives each round a new table name, so every load starts empty:
            // engine_load0, engine_load1 and so on.
            const std::string engineTable = "engine_load" + std::to_string(engineRound++);
            makeTable(engineTable);
            TIfxLoadRequest load;
            load.table = engineTable;
            // Reads the file left by the last engine unload, so the unload rounds must have run
            // before these.
            load.file = engineFile;
            const auto t = std::chrono::steady_clock::now();
            const int code = conn->LoadFromFile(load, stats, message);
            const double secs = seconds(t);
            loaded = loaded ? loaded : code;
            engineLoaded = stats.rows;
            lastEngineTable = engineTable;
            return secs;
        },
        [&] {
            const std::string rawTable = "raw_load" + std::to_string(rawRound++);
            makeTable(rawTable);
            api.sqli_connect_set(0, "rawunl", 0);
            const auto t = std::chrono::steady_clock::now();
            rawLoaded = rawInsert(api, rawTable, rows);
            return seconds(t);
        });
    const double engineUnload = unloadRounds.MedianOurs, rawUnloadTime = unloadRounds.MedianAnchor;
    const double engineLoad = loadRounds.MedianOurs, rawLoad = loadRounds.MedianAnchor;
    api.sqli_connect_set(0, "rawunl", 0);
    api.sqli_connect_close(0, "rawunl", 0, 0);

    std::printf("unload engine: %ld rows in %.2f s = %.0f rows/s (code %d, median)\n", engineRows, engineUnload,
                engineRows / engineUnload, unloaded);
    std::printf("unload raw:    %ld rows in %.2f s = %.0f rows/s (median)\n", rawRows, rawUnloadTime,
                rawRows / rawUnloadTime);
    std::printf("unload engine/raw time, median of %d per-round ratios: %.2f (target at most 1.30)\n", rounds,
                unloadRounds.MedianRatio);
    std::printf("load engine:   %ld rows in %.2f s = %.0f rows/s (code %d, median)\n", engineLoaded, engineLoad,
                engineLoaded / engineLoad, loaded);
    std::printf("load raw:      %ld rows in %.2f s = %.0f rows/s (median)\n", rawLoaded, rawLoad, rawLoaded / rawLoad);
    std::printf("load engine/raw time, median of %d per-round ratios: %.2f (target at most 1.50)\n", rounds,
                loadRounds.MedianRatio);
    std::printf("load average at the end %s\n", bench::LoadAverage().c_str());
    // Only the table from the engine's last load round is compared with the original.
    const std::string original = checksum(conn.get(), "item"), back = checksum(conn.get(), lastEngineTable);
    std::printf("checksums: original %s, loaded back %s: %s\n", original.c_str(), back.c_str(),
                original == back ? "equal" : "DIFFERENT");
    if (!message.empty())
        std::printf("messages: %s\n", message.c_str());
    // The connection is closed before its server folder is deleted. Removal uses the error code
    // form, so a leftover folder neither throws nor changes the exit code.
    conn->Disconnect();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    // Success depends on return codes, checksums and unloaded row counts; the time ratios are
    // printed but don't affect the exit code.
    const bool ok = unloaded == 0 && loaded == 0 && original == back && engineRows == rows && rawRows == rows;
    // Both references are released before the shutdown call, so that no object held here outlives
    // it.
    conn = nullptr;
    log = nullptr;
    VNTTerminate();
    return ok ? 0 : 1;
}
