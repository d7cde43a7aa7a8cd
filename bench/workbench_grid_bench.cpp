// Streams 1,000,000 rows of 10 columns from the private MariaDB server through
// the SQL thread into the result grid's model (offscreen, a grid showing it), and
// in the same run through the connection's own FetchNext/FieldValue loop; then
// the same result in count-only mode. Prints rows per second, the ratios to the
// engine loop, the model's memory per 1M rows and the longest stall of the GUI
// thread (a 10 ms timer's worst lateness) while rows arrive.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTResultFeed.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>

using namespace vnt;

namespace {

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

long rssKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

constexpr int kRows = 1000000;
const char kSelect[] = "SELECT id, big, price, day, stamp, code, note, sparse, ratio, flag FROM t";

// The frame's side as the editor frame will do it: rows go through one feed into
// the model of tab 1.
class BenchFrame : public ISqlThreadEvents {
public:
    TResultFeed feed;
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0}, counted{0}, resultCode{0};
    std::atomic<long> peakRss{0};

    void OnMessage(const std::string &text, std::intptr_t) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    void OnState(TSqlState, const std::string &, int, bool, bool, int) override {}
    void OnDone(const TSqlDone &d) override
    {
        delivered = d.RowNumber;
        counted = d.Counted;
        resultCode = d.ResultCode;
        done = true;
    }
    void OnStmt(int, int, const std::string &, int, TSqlState, int) override {}
    void OnHeader(int type, const std::string &name, int grid) override { feed.PostHeader(type, name, grid); }
    void OnRows(TRowBatch &&rows, int grid) override { feed.PostRows(std::move(rows), grid); }
    void OnData(const std::string &, int, const std::vector<std::string> &, int) override {}
    int OnNextData(TSqlState, int, const std::string &, int) override { return 1; }
};

struct Figures {
    double seconds = 0;
    long rows = 0;
    long growthKb = 0;
    double worstStallMs = 0;
    double workerSeconds = 0; // until the SQL thread reported the job done
};

Figures engineLoop(IVNTConnection *c)
{
    Figures f;
    std::string value;
    bool isNull = false;
    long bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    if (c->Select(kSelect) != 0)
        return f;
    int n = 0;
    c->FieldCount(n);
    while (c->FetchNext() == 0 && !c->Eof()) {
        for (int col = 1; col <= n; ++col) {
            c->FieldValue(col, value, isNull, nullptr);
            bytes += static_cast<long>(value.size());
        }
        ++f.rows;
    }
    c->Close();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return bytes >= 0 ? f : f;
}

// Runs the select through the SQL thread; in grid mode waits until the model holds
// every row. A 10 ms timer on the GUI thread measures its worst lateness.
Figures threadRun(IVNTDefinition *def, const std::string &db, TVNTResultGrid &grid, bool countOnly,
                  std::size_t *modelBytes)
{
    Figures f;
    BenchFrame frame;
    grid.Clear();
    frame.feed.SetModel(1, grid.Model());
    TSqlThread thread(Ref<IVNTDefinition>(def), db, &frame, [](IVNTDefinition *d) {
        return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr));
    });
    thread.SetMaxDataCount(countOnly ? 1 : 0);
    thread.Start();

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
    const auto start = std::chrono::steady_clock::now();
    tick.start();
    timer.start();
    thread.AddStmt(kSelect);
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
    f.workerSeconds = workerDone;
    timer.stop();
    f.worstStallMs = std::max(0.0, worst);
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
    if (env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "no private MariaDB server: start one with scripts/mariadb-server start DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RegisterDefinitionServices();
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetDriver("MYSQL_DRIVER");
    def->SetName("bench");
    def->SetAsString("HOSTNAME", env("VNT_MARIADB_HOST"));
    def->SetAsString("PORT", env("VNT_MARIADB_PORT"));
    def->SetAsString("LOGIN", EncryptDB(env("VNT_MARIADB_USER")));
    def->SetAsString("PASSWORD", EncryptDB(env("VNT_MARIADB_PASSWORD")));
    Ref<IVNTConnection> conn(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
    if (conn->connect("", 0) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    const std::string db = "vnt_gridbench_" + std::to_string(getpid());
    conn->ExecDirect("CREATE DATABASE `" + db + "`");
    conn->SelectDB(db);
    std::printf("filling %d rows of 10 columns ...\n", kRows);
    std::fflush(stdout);
    if (conn->ExecDirect("CREATE TABLE t (id int, big bigint, price decimal(12,2), day date, stamp datetime, "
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

    engineLoop(conn.get()); // warm-up
    const Figures engine = engineLoop(conn.get());
    std::size_t modelBytes = 0;
    const Figures toModel = threadRun(def.get(), db, grid, false, &modelBytes);
    const long modelRows = grid.Model()->rowCount();
    const Figures countOnly = threadRun(def.get(), db, grid, true, nullptr);
    conn->ExecDirect("DROP DATABASE `" + db + "`");
    conn->Disconnect();

    const double engineRate = engine.rows / engine.seconds;
    const double modelRate = toModel.rows / toModel.seconds;
    const double countRate = countOnly.rows / countOnly.seconds;
    const double mbPer1M = static_cast<double>(modelBytes) / 1048576.0 * (1e6 / std::max<long>(modelRows, 1));
    std::printf("engine FetchNext/FieldValue loop : %9.0f rows/s (%ld rows)\n", engineRate, engine.rows);
    std::printf("SQL thread into the grid model   : %9.0f rows/s (%ld rows), ratio %.2f (target >= 0.60)\n",
                modelRate, toModel.rows, modelRate / engineRate);
    std::printf("  (the SQL thread was done after %.2f s of %.2f s)\n", toModel.workerSeconds, toModel.seconds);
    std::printf("SQL thread, count only           : %9.0f rows/s (%ld rows), ratio %.2f (target >= 0.90)\n",
                countRate, countOnly.rows, countRate / engineRate);
    std::printf("model memory                     : %.1f MB per 1M rows of 10 columns (target <= 250), "
                "resident growth %ld kB\n",
                mbPer1M, toModel.growthKb);
    std::printf("count-only resident growth       : %ld kB\n", countOnly.growthKb);
    std::printf("longest GUI stall                : %.1f ms into the model, %.1f ms count only (target <= 50)\n",
                toModel.worstStallMs, countOnly.worstStallMs);
    const bool ok = engine.rows == kRows && toModel.rows == kRows && modelRows == kRows && countOnly.rows == kRows;
    return ok ? 0 : 1;
}
