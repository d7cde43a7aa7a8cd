// Streams 10,000, 100,000 and 1,000,000 rows of 10 columns from the private MariaDB
// server through the SQL thread into the result grid's model (offscreen, a grid
// showing it), as an editor tab does with the program's services and shipped
// defaults (the program log on, in a folder of its own), and in the same run
// through a raw libmariadb loop (mysql_use_result, mysql_fetch_row, every value
// touched): at least five alternating rounds per size, the median of the per-round
// time ratios (ours / raw loop) with the load. The table's id is its primary key,
// so the 10k and 100k cases read a key range instead of scanning the 1M rows on the
// server, and the time is ours, not the server's. As in an editor tab, the SQL
// thread and its connection exist before the statement: one thread runs every
// round, and the rows still in the feed when the job is done go into the model at
// once (the frame flushes its feed when its thread is idle). Then the 1M result in
// count-only mode, in rounds as well. Prints rows per second, the ratios to the raw
// loop (time ratio target <= 1.2), the log's growth per round, the model's memory
// per 1M rows and the longest stall of the GUI thread while rows arrive (target
// <= 50 ms).
//
// Then 1M rows of 5 columns (numbers, a date, texts, NULLs) against the raw
// prepared-statement loop the engine's own protocol compares with (mysql_stmt_fetch
// into buffers bound by the columns' types, every value touched): the process CPU
// of both in alternating rounds (other programs' load does not count; target
// <= 1.5), and the grid's memory for those rows against the bytes of the values'
// own text (target <= 1.4).
//
// The stall is the GUI thread's own CPU time spent handling one event (every
// event the application delivers: the feed's hand-overs, the model's insertions,
// layout and paint), read from the thread's CPU clock, so time the scheduler
// gives to other processes of a loaded machine does not count as our blocking.
// The same event's wall time and a 10 ms timer's worst lateness (both including
// the scheduler's share) are printed beside it.
//
// First of all, one 50 MB value into the grid: the process's peak memory growth
// against the `mariadb` client's whole peak for the same statement (target at most
// 1.25); VNT_GRID_BENCH_ROWS=value runs only that.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "bench/mariadb_bench_engine.h"
#include "core/VNTCoreServices.h"
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTResultFeed.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlThread.h"
#include "core/VNTHandOver.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace vnt;

namespace {

// A line of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n);
    return 0;
}

long rssKb()
{
    return statusKb("VmRSS:");
}

// Runs argv[0..] with its output to nowhere and prints its peak resident memory in
// kB. A process's peak counts what it held before its exec, so a program forked
// from this benchmark would count the benchmark's own memory: the program is
// started from a fresh, small copy of the benchmark (--peak-of) instead.
int peakOf(char **argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", use.ru_maxrss);
    return 0;
}

// The `mariadb` client reading `select` in batch mode to nowhere, as a whole
// process: its peak resident memory in kB (0 when it failed).
long clientPeakKb(const std::string &db, const std::string &select)
{
    QTemporaryDir dir;
    const QString options = bench::ClientOptionFile(dir);
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--peak-of"), QStringLiteral("mariadb"), QStringLiteral("--defaults-extra-file=") + options,
             QStringLiteral("--protocol=TCP"), QStringLiteral("-h"), QString::fromStdString(bench::Env("VNT_MARIADB_HOST")),
             QStringLiteral("-P"), QString::fromStdString(bench::Env("VNT_MARIADB_PORT")), QStringLiteral("-u"),
             QString::fromStdString(bench::Env("VNT_MARIADB_USER")), QStringLiteral("--max-allowed-packet=256M"),
             QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-e"), QString::fromStdString(select),
             QString::fromStdString(db)});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return 0;
    return p.readAllStandardOutput().trimmed().toLong();
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times every outermost event delivery of the GUI thread while measuring.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    bool measuring = false;
    double worstCpuMs = 0, worstWallMs = 0;
    std::string worstEvent; // the event that took the most CPU

    void Reset()
    {
        worstCpuMs = 0;
        worstWallMs = 0;
        worstEvent.clear();
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++m_depth;
        const double cpu = threadCpuMs();
        const auto wall = std::chrono::steady_clock::now();
        struct Done {
            BenchApp *app;
            const char *receiver; // its class (it may be gone after the event)
            QEvent::Type type;
            double cpu;
            std::chrono::steady_clock::time_point wall;
            ~Done()
            {
                --app->m_depth;
                const double used = threadCpuMs() - cpu;
                if (used > app->worstCpuMs) {
                    app->worstCpuMs = used;
                    app->worstEvent = std::string(receiver) + " event " +
                                      std::to_string(static_cast<int>(type));
                }
                app->worstWallMs = std::max(
                    app->worstWallMs,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
            }
        } done{this, receiver->metaObject()->className(), event->type(), cpu, wall};
        return QApplication::notify(receiver, event);
    }

private:
    int m_depth = 0;
};

constexpr int kRows = 1000000;
const std::string kSelectAll = "SELECT id, big, price, day, stamp, code, note, sparse, ratio, flag FROM t";
const std::string kSelectFive = "SELECT id, day, code, note, sparse FROM t";

std::string selectOf(long rows)
{
    return rows >= kRows ? kSelectAll : kSelectAll + " WHERE id <= " + std::to_string(rows);
}

// The frame's side as the editor frame will do it: rows go through one feed into
// the model of tab 1.
class BenchFrame : public ISqlThreadEvents {
public:
    TResultFeed feed;
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0}, counted{0}, resultCode{0};
    std::atomic<long> peakRss{0};

    void Reset()
    {
        done = false;
        delivered = 0;
        counted = 0;
        resultCode = 0;
    }

    void OnMessage(const std::string &text, std::intptr_t) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    void OnState(TSqlState, const std::string &, int, bool, bool, int) override {}
    void OnDone(const TSqlDone &d) override
    {
        delivered = d.RowNumber;
        counted = d.Counted;
        resultCode = d.ResultCode;
        // The frame's end of a job: what is left in the feed goes into the grid now.
        PostQueued(&feed, [this] {
            feed.Flush();
            done = true;
        });
    }
    void OnStmt(int, int, const std::string &, int, TSqlState, int) override {}
    void OnHeader(int type, const std::string &name, int grid) override { feed.PostHeader(type, name, grid); }
    void OnRows(TRowBatch &&rows, int grid) override { feed.PostRows(std::move(rows), grid); }
    void OnData(const std::string &, int, const std::vector<std::string> &, int) override {}
    int OnNextData(TSqlState, int, const std::string &, const std::string &, int) override { return 1; }
};

struct Figures {
    double seconds = 0;
    long rows = 0;
    long growthKb = 0;
    double worstStallMs = 0;   // GUI thread CPU time in one event
    double worstEventWallMs = 0;
    double worstLatenessMs = 0; // of a 10 ms timer
    std::string worstEvent;
    double workerSeconds = 0; // until the SQL thread reported the job done
    double cpuSeconds = 0;    // of the whole process (all its threads)
    double guiCpuSeconds = 0; // of the GUI thread
};

// The anchor's own session: the client library the engine loads, nothing of ours
// between the rows and the loop.
using RawSession = bench::MariaDbBenchEngine;

Figures rawLoop(RawSession &e, const std::string &select)
{
    const auto &api = e.Api();
    MYSQL *m = e.Session();
    Figures f;
    long bytes = 0;
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (api.mysql_real_query(m, select.data(), select.size()) != 0)
        return f;
    MYSQL_RES *res = api.mysql_use_result(m);
    const unsigned n = api.mysql_num_fields(res);
    while (MYSQL_ROW row = api.mysql_fetch_row(res)) {
        const unsigned long *len = api.mysql_fetch_lengths(res);
        for (unsigned c = 0; c < n; ++c)
            if (row[c])
                bytes += static_cast<long>(len[c]) + static_cast<unsigned char>(row[c][0]);
        ++f.rows;
    }
    api.mysql_free_result(res);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpuSeconds = processCpuSeconds() - cpu;
    return bytes >= 0 ? f : f;
}

// The same through the prepared-statement protocol: buffers bound by the columns'
// own types (the library decodes numbers and dates into them), streamed.
Figures rawPrepared(RawSession &e, const std::string &select)
{
    const auto &api = e.Api();
    Figures f;
    long bytes = 0;
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    MYSQL_STMT *s = api.mysql_stmt_init(e.Session());
    if (!s || api.mysql_stmt_prepare(s, select.data(), select.size()) != 0) {
        if (s)
            api.mysql_stmt_close(s);
        return f;
    }
    MYSQL_RES *meta = api.mysql_stmt_result_metadata(s);
    const unsigned n = meta ? api.mysql_num_fields(meta) : 0;
    std::vector<MYSQL_BIND> binds(n);
    std::vector<std::vector<char>> buffers(n);
    std::vector<unsigned long> lengths(n);
    std::vector<my_bool> nulls(n), errors(n);
    for (unsigned c = 0; c < n; ++c) {
        const MYSQL_FIELD *field = api.mysql_fetch_field_direct(meta, c);
        buffers[c].assign(std::max<std::size_t>({field->length, sizeof(MYSQL_TIME), 8}), 0);
        MYSQL_BIND &b = binds[c];
        b = MYSQL_BIND{};
        b.buffer_type = field->type;
        b.buffer = buffers[c].data();
        b.buffer_length = static_cast<unsigned long>(buffers[c].size());
        b.length = &lengths[c];
        b.is_null = &nulls[c];
        b.error = &errors[c];
        b.is_unsigned = (field->flags & UNSIGNED_FLAG) ? 1 : 0;
    }
    if (n > 0 && api.mysql_stmt_bind_result(s, binds.data()) == 0 && api.mysql_stmt_execute(s) == 0) {
        for (;;) {
            const int r = api.mysql_stmt_fetch(s);
            if (r != 0 && r != MYSQL_DATA_TRUNCATED)
                break;
            for (unsigned c = 0; c < n; ++c)
                if (!nulls[c])
                    bytes += static_cast<long>(lengths[c]) + static_cast<unsigned char>(buffers[c][0]);
            ++f.rows;
        }
    }
    if (meta)
        api.mysql_free_result(meta);
    api.mysql_stmt_close(s);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpuSeconds = processCpuSeconds() - cpu;
    return bytes >= 0 ? f : f;
}

// Bytes of every file under the folder.
long long folderBytes(const QString &path)
{
    long long total = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Runs the select through the SQL thread; in grid mode waits until the model holds
// every row. Measures the GUI thread's longest event (CPU and wall) and a 10 ms
// timer's worst lateness.
// The editor tab's side: its SQL thread, started and connected before a statement runs.
struct Tab {
    BenchFrame frame;
    std::unique_ptr<TSqlThread> thread;

    Tab(IVNTDefinition *def, const std::string &db, TVNTResultGrid &grid)
    {
        frame.feed.SetModel(1, grid.Model());
        thread = std::make_unique<TSqlThread>(Ref<IVNTDefinition>(def), db, &frame, [](IVNTDefinition *d) {
            return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr));
        });
        thread->Start();
    }
    ~Tab() { thread.reset(); }
};

Figures threadRun(BenchApp &app, Tab &tab, TVNTResultGrid &grid, bool countOnly, std::size_t *modelBytes,
                  const std::string &select)
{
    Figures f;
    BenchFrame &frame = tab.frame;
    TSqlThread &thread = *tab.thread;
    frame.Reset();
    grid.Clear();
    thread.SetMaxDataCount(countOnly ? 1 : 0);

    QElapsedTimer tick;
    double worst = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const double late = static_cast<double>(tick.nsecsElapsed()) / 1e6 - 10.0;
        if (late > worst)
            worst = late;
        tick.restart();
    });
    const long before = rssKb();
    long peak = before;
    const double cpu = processCpuSeconds();
    const double guiCpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    tick.start();
    timer.start();
    app.Reset();
    app.measuring = true;
    thread.AddStmt(select);
    int polls = 0;
    double workerDone = 0;
    for (;;) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (frame.done && workerDone == 0)
            workerDone = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if ((++polls & 63) == 0)
            peak = std::max(peak, rssKb());
        if (frame.done && (countOnly || grid.Model()->rowCount() >= frame.delivered))
            break;
    }
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.cpuSeconds = processCpuSeconds() - cpu;
    f.guiCpuSeconds = (threadCpuMs() - guiCpu) / 1e3;
    f.workerSeconds = workerDone;
    app.measuring = false;
    timer.stop();
    f.worstStallMs = app.worstCpuMs;
    f.worstEventWallMs = app.worstWallMs;
    f.worstEvent = app.worstEvent;
    f.worstLatenessMs = std::max(0.0, worst);
    f.rows = frame.delivered + frame.counted;
    f.growthKb = std::max(peak, rssKb()) - before;
    if (modelBytes)
        *modelBytes = grid.Model()->MemoryBytes();
    if (frame.resultCode != 0)
        std::fprintf(stderr, "the select failed: %d\n", frame.resultCode.load());
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--peak-of")
        return peakOf(argv + 2);
    if (bench::Env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "no private MariaDB server: start one with scripts/mariadb-server start DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchApp app(argc, argv);
    // The program's services with their shipped defaults: the log is on.
    RegisterCoreServices();
    QTemporaryDir logDir;
    const std::string logFolder = logDir.path().toStdString() + "/";
    {
        Ref<IVNTLog> log = VNTGetInterface<IVNTLog>();
        auto *impl = log ? dynamic_cast<TLogFileImpl *>(log.get()) : nullptr;
        if (!impl) {
            std::fprintf(stderr, "no log service\n");
            return 1;
        }
        impl->SetFolders(logFolder, logFolder + "Archiv/");
        std::printf("program log: %s\n", log->GetEnabled() ? "on (shipped default)" : "off");
    }
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def = bench::MariaDbBenchDefinition(defs);
    Ref<IVNTConnection> conn(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
    if (conn->connect("", 0) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    const std::string db = "vnt_gridbench_" + std::to_string(getpid());
    conn->ExecDirect("CREATE DATABASE `" + db + "`");
    conn->SelectDB(db);

    // One 50 MB value into the grid, first, while this process is small: the tab's
    // peak memory growth against the client's whole peak (target at most 1.25).
    {
        constexpr int kValueMb = 50;
        conn->ExecDirect("SET GLOBAL max_allowed_packet = 256 * 1024 * 1024");
        Ref<IVNTConnection> big(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
        if (big->connect("", 0) != 0 || big->SelectDB(db) != 0 ||
            big->ExecDirect("CREATE TABLE v (id int PRIMARY KEY, b longblob)") != 0 ||
            big->ExecDirect("INSERT INTO v SELECT 1, REPEAT('x', " + std::to_string(kValueMb) + " * 1024 * 1024)") != 0) {
            std::fprintf(stderr, "the large value could not be made\n");
            return 1;
        }
        big->Disconnect();
        TVNTResultGrid valueGrid;
        valueGrid.show();
        Tab valueTab(def.get(), db, valueGrid);
        threadRun(app, valueTab, valueGrid, false, nullptr, "SELECT 1");
        const long before = rssKb();
        const Figures f = threadRun(app, valueTab, valueGrid, false, nullptr, "SELECT id, b FROM v");
        const long growth = statusKb("VmHWM:") - before;
        const long client = clientPeakKb(db, "SELECT id, b FROM v");
        std::printf("one %d MB value into the grid: %ld rows in %.2f s, peak memory +%ld kB; the client's peak %ld kB; "
                    "ratio %.2f (target at most 1.25): %s\n",
                    kValueMb, f.rows, f.seconds, growth, client, client > 0 ? double(growth) / double(client) : 0.0,
                    client > 0 && growth <= client * 5 / 4 ? "met" : "MISSED");
        std::fflush(stdout);
        if (bench::Env("VNT_GRID_BENCH_ROWS") == "value")
            return f.rows == 1 && client > 0 ? 0 : 1;
    }
    std::printf("filling %d rows of 10 columns ...\n", kRows);
    std::fflush(stdout);
    if (conn->ExecDirect("CREATE TABLE t (id int PRIMARY KEY, big bigint, price decimal(12,2), day date, stamp datetime, "
                         "code varchar(12), note varchar(120), sparse int, ratio double, flag char(1))") != 0 ||
        conn->ExecDirect("INSERT INTO t SELECT seq, seq * 1000003, (seq % 100000) / 7, "
                         "'2020-01-01' + INTERVAL (seq % 3000) DAY, '2024-01-01' + INTERVAL seq SECOND, "
                         "CONCAT('C', seq % 9973), CONCAT('a longer text for row ', seq, ' with some words in it'), "
                         "IF(seq % 10 = 0, seq, NULL), seq / 3, IF(seq % 2 = 0, 'Y', 'N') FROM seq_1_to_" +
                         std::to_string(kRows)) != 0) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }

    TVNTResultGrid grid;
    grid.resize(1000, 600);
    grid.show();

    RawSession raw;
    {
        if (raw.Connect2Mysql(db) != 0) {
            std::fprintf(stderr, "raw connect failed\n");
            return 1;
        }
    }
    rawLoop(raw, kSelectAll); // warm-up
    Tab tab(def.get(), db, grid);
    // The tab's first statement connects its thread; the rounds run on that connection.
    threadRun(app, tab, grid, false, nullptr, selectOf(10));
    if (tab.thread->ConnectCount() != 1) {
        std::fprintf(stderr, "the SQL thread did not connect\n");
        return 1;
    }
    bool ok = true;
    const int rounds = bench::Rounds();
    // 5 columns: CPU against the raw prepared loop, memory against the values' text.
    // VNT_GRID_BENCH_ROWS=five runs these rounds alone.
    auto fiveColumns = [&] {
        rawPrepared(raw, kSelectFive); // warm-up
        std::size_t fiveBytes = 0;
        long fiveGrowthKb = 0;
        const bench::TRounds five = bench::RunRounds(
            "1M rows x 5 columns into the grid vs raw prepared loop, process CPU", rounds,
            [&] {
                const Figures toModel = threadRun(app, tab, grid, false, &fiveBytes, kSelectFive);
                ok = ok && toModel.rows == kRows && grid.Model()->rowCount() == kRows;
                fiveGrowthKb = toModel.growthKb;
                std::printf("1M rows x 5 columns into the grid: CPU %.3f s, of it the GUI thread %.3f s, wall %.2f s\n",
                            toModel.cpuSeconds, toModel.guiCpuSeconds, toModel.seconds);
                return toModel.cpuSeconds;
            },
            [&] {
                const Figures anchor = rawPrepared(raw, kSelectFive);
                ok = ok && anchor.rows == kRows;
                return anchor.cpuSeconds;
            },
            "s CPU");
        // The values' own text: the bytes of every cell the grid holds.
        std::size_t textBytes = 0;
        {
            const TResultModel &m = *grid.Model();
            for (int p = 1; p <= m.RowCountData(); ++p)
                for (int c = 0; c < m.HeaderCount(); ++c)
                    textBytes += m.Value(p, c).size();
        }
        std::printf("1M rows x 5 columns, process CPU  : median ratio %.2f to the raw prepared loop (target <= 1.5; ours "
                    "%.2f s, raw %.2f s, load %s)\n",
                    five.MedianRatio, five.MedianOurs, five.MedianAnchor, bench::LoadAverage().c_str());
        std::printf("1M rows x 5 columns, grid memory  : %.1f MB for %.1f MB of values' text, ratio %.2f (target <= 1.4), "
                    "resident growth %.1f MB\n",
                    static_cast<double>(fiveBytes) / 1048576.0, static_cast<double>(textBytes) / 1048576.0,
                    textBytes ? static_cast<double>(fiveBytes) / static_cast<double>(textBytes) : 0.0,
                    static_cast<double>(fiveGrowthKb) / 1024.0);
        std::fflush(stdout);
    };

    // VNT_GRID_BENCH_ROWS=n runs that size's rounds alone (to profile one case).
    const long only = std::atol(bench::Env("VNT_GRID_BENCH_ROWS").c_str());
    const bool fiveOnly = bench::Env("VNT_GRID_BENCH_ROWS") == "five";
    for (const long size : {10000L, 100000L, static_cast<long>(kRows)}) {
        if ((only > 0 && size != only) || fiveOnly)
            continue;
        const std::string select = selectOf(size);
        std::vector<double> stalls, walls, lateness, workerShares;
        const bench::TRounds r = bench::RunRounds(
            std::to_string(size) + " rows into the grid vs raw libmariadb loop", rounds,
            [&] {
                const Figures toModel = threadRun(app, tab, grid, false, nullptr, select);
                ok = ok && toModel.rows == size && grid.Model()->rowCount() == size;
                stalls.push_back(toModel.worstStallMs);
                walls.push_back(toModel.worstEventWallMs);
                lateness.push_back(toModel.worstLatenessMs);
                workerShares.push_back(toModel.workerSeconds / toModel.seconds);
                std::printf("%7ld rows into the grid: %9.0f rows/s, CPU %.2f s, GUI stall %.1f ms (wall %.1f ms, "
                            "timer late %.1f ms; %s)\n",
                            size, toModel.rows / toModel.seconds, toModel.cpuSeconds, stalls.back(), walls.back(),
                            lateness.back(), toModel.worstEvent.c_str());
                return toModel.seconds;
            },
            [&] {
                const Figures anchor = rawLoop(raw, select);
                ok = ok && anchor.rows == size;
                return anchor.seconds;
            });
        std::printf("%7ld rows: median time ratio %.2f (target <= 1.2, load %s), into the grid %9.0f rows/s, raw loop "
                    "%9.0f rows/s (medians); GUI stall median %.1f ms, worst %.1f ms (target <= 50; wall median %.1f ms, "
                    "timer lateness median %.1f ms); the SQL thread was done at %.0f%% of the time\n",
                    size, r.MedianRatio, bench::LoadAverage().c_str(), size / r.MedianOurs, size / r.MedianAnchor, bench::Median(stalls),
                    *std::max_element(stalls.begin(), stalls.end()), bench::Median(walls), bench::Median(lateness),
                    100.0 * bench::Median(workerShares));
        std::fflush(stdout);
    }

    if (fiveOnly)
        fiveColumns();
    if (only > 0 || fiveOnly) {
        conn->ExecDirect("DROP DATABASE `" + db + "`");
        conn->Disconnect();
        return ok ? 0 : 1;
    }
    std::size_t modelBytes = 0;
    const Figures toModel = threadRun(app, tab, grid, false, &modelBytes, kSelectAll);
    const long modelRows = grid.Model()->rowCount();
    Figures countOnly;
    const bench::TRounds counted = bench::RunRounds(
        "1M rows count only vs raw libmariadb loop", rounds,
        [&] {
            countOnly = threadRun(app, tab, grid, true, nullptr, kSelectAll);
            ok = ok && countOnly.rows == kRows;
            return countOnly.seconds;
        },
        [&] {
            const Figures anchor = rawLoop(raw, kSelectAll);
            ok = ok && anchor.rows == kRows;
            return anchor.seconds;
        });
    fiveColumns();
    const int connects = tab.thread->ConnectCount();
    std::printf("connections the SQL thread made    : %d (one: every statement ran on the tab's own)\n", connects);
    ok = ok && connects == 1;
    conn->ExecDirect("DROP DATABASE `" + db + "`");
    conn->Disconnect();

    const double countRate = kRows / counted.MedianOurs;
    const double mbPer1M = static_cast<double>(modelBytes) / 1048576.0 * (1e6 / std::max<long>(modelRows, 1));
    std::printf("SQL thread, count only           : %9.0f rows/s (median), median time ratio %.2f to the raw loop "
                "(load %s)\n",
                countRate, counted.MedianRatio, bench::LoadAverage().c_str());
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>())
        if (auto *impl = dynamic_cast<TLogFileImpl *>(log.get()))
            impl->Flush();
    std::printf("program log written                : %.1f MB for all rounds\n",
                static_cast<double>(folderBytes(logDir.path())) / 1048576.0);
    std::printf("model memory                     : %.1f MB per 1M rows of 10 columns (target <= 250), "
                "resident growth %ld kB\n",
                mbPer1M, toModel.growthKb);
    std::printf("count-only resident growth       : %ld kB\n", countOnly.growthKb);
    std::printf("longest GUI stall, count only    : %.1f ms (target <= 50; wall %.1f ms, timer late %.1f ms)\n",
                countOnly.worstStallMs, countOnly.worstEventWallMs, countOnly.worstLatenessMs);
    ok = ok && toModel.rows == kRows && modelRows == kRows;
    return ok ? 0 : 1;
}
