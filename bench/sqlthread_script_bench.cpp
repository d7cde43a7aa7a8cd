// Runs one script file of 10,000 small statements (INSERTs into a table of the
// server's default kind; with the argument "memory" a MEMORY table) against the
// private MariaDB server twice per round: through the SQL thread (as the editor frame does: the
// whole text queued once, split by the engine's script parser, one job per
// statement) and through the `mariadb` command-line client reading the same file,
// both over TCP to the same server. Three alternating rounds; prints each round,
// the medians and the ratio (client time / SQL thread time, target >= 0.5).
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/mariadb_bench_def.h"
#include "core/interfaces/IVNTConnection.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTSqlThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vnt;

namespace {

constexpr int kStatements = 10000;
constexpr int kRounds = 3;

class ScriptFrame : public ISqlThreadEvents {
public:
    void OnMessage(const std::string &text, std::intptr_t) override
    {
        std::lock_guard g(m);
        messages += text + "\n";
    }
    void OnState(TSqlState, const std::string &, int, bool, bool, int) override {}
    void OnDone(const TSqlDone &d) override
    {
        std::lock_guard g(m);
        resultCode = d.ResultCode;
        done = true;
        cv.notify_all();
    }
    void OnStmt(int, int, const std::string &, int rc, TSqlState, int) override
    {
        if (rc != 0)
            ++failed;
    }
    void OnHeader(int, const std::string &, int) override {}
    void OnRows(TRowBatch &&, int) override {}
    void OnData(const std::string &, int, const std::vector<std::string> &, int) override {}
    int OnNextData(TSqlState, int, const std::string &, const std::string &, int) override { return 0; }

    bool Wait(int seconds)
    {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(seconds), [&] { return done; });
    }

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int resultCode = 0;
    std::atomic<int> failed{0};
    std::string messages;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (bench::Env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "no private MariaDB server: start one with scripts/mariadb-server start DIR\n");
        return 2;
    }
    // Callbacks of the engine's break watcher go to the application object.
    QCoreApplication app(argc, argv);
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def = bench::MariaDbBenchDefinition(defs);
    Ref<IVNTConnection> conn(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
    if (conn->connect("", 0) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    const std::string db = "vnt_scriptbench_" + std::to_string(getpid());
    conn->ExecDirect("CREATE DATABASE `" + db + "`");
    conn->SelectDB(db);

    QTemporaryDir dir;
    const QString script = dir.filePath("script.sql");
    {
        std::string text;
        for (int i = 0; i < kStatements; ++i)
            text += "INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "');\n";
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            std::fprintf(stderr, "cannot write the script\n");
            return 1;
        }
    }
    QFile scriptFile(script);
    scriptFile.open(QIODevice::ReadOnly);
    const std::string scriptText = scriptFile.readAll().toStdString();
    // The client's password through an option file only the user can read, never the command line.
    const QString options = dir.filePath("client.cnf");
    {
        QFile f(options);
        f.open(QIODevice::WriteOnly);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QByteArray("[client]\npassword=") + QByteArray::fromStdString(bench::Env("VNT_MARIADB_PASSWORD")) + "\n");
    }

    // The server's default table kind, as a user's table; "memory" as first argument:
    // no disk flush per statement, so the cost of each statement's own path shows.
    const bool memory = argc > 1 && std::string(argv[1]) == "memory";
    const std::string tableOptions = memory ? " ENGINE=MEMORY" : "";
    std::printf("table kind: %s\n", memory ? "MEMORY" : "the server's default");
    auto fresh = [&] {
        conn->ExecDirect("DROP TABLE IF EXISTS t");
        conn->ExecDirect("CREATE TABLE t (id int, note varchar(40))" + tableOptions);
    };
    auto rows = [&] {
        std::string n;
        bool isNull = false;
        if (conn->Select("SELECT COUNT(*) FROM t") == 0 && conn->FetchNext() == 0)
            conn->FieldValue(1, n, isNull, nullptr);
        conn->Close();
        return std::atoi(n.c_str());
    };

    auto throughThread = [&]() -> double {
        fresh();
        ScriptFrame frame;
        TSqlThread thread(def, db, &frame, [](IVNTDefinition *d) {
            return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr));
        });
        thread.Start();
        const auto start = std::chrono::steady_clock::now();
        TSqlJobOptions o;
        o.Database = db;
        thread.AddStmt(scriptText, o);
        // The break watcher posts its poll to the application: keep it served.
        while (!frame.Wait(0))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (frame.resultCode != 0 || frame.failed != 0)
            std::fprintf(stderr, "the script failed: %d (%d statements)\n%s", frame.resultCode, frame.failed.load(),
                         frame.messages.c_str());
        return s;
    };
    auto throughClient = [&]() -> double {
        fresh();
        QProcess p;
        p.setStandardInputFile(script);
        const auto start = std::chrono::steady_clock::now();
        p.start("mariadb", {"--defaults-extra-file=" + options, "--protocol=TCP",
                            "-h", QString::fromStdString(bench::Env("VNT_MARIADB_HOST")),
                            "-P", QString::fromStdString(bench::Env("VNT_MARIADB_PORT")),
                            "-u", QString::fromStdString(bench::Env("VNT_MARIADB_USER")), "--batch",
                            QString::fromStdString(db)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            std::fprintf(stderr, "the client failed: %s\n", p.readAllStandardError().constData());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };

    std::vector<double> thread, client;
    bool complete = true;
    for (int r = 0; r < kRounds; ++r) {
        // Alternating which goes first, so neither always meets a warmer server.
        if (r % 2 == 0) {
            thread.push_back(throughThread());
            complete = complete && rows() == kStatements;
            client.push_back(throughClient());
            complete = complete && rows() == kStatements;
        } else {
            client.push_back(throughClient());
            complete = complete && rows() == kStatements;
            thread.push_back(throughThread());
            complete = complete && rows() == kStatements;
        }
        std::printf("round %d: SQL thread %.2f s, mariadb client %.2f s\n", r + 1, thread.back(), client.back());
        std::fflush(stdout);
    }
    conn->ExecDirect("DROP DATABASE `" + db + "`");
    conn->Disconnect();

    const double ours = median(thread), anchor = median(client);
    std::printf("%d statements, median of %d rounds\n", kStatements, kRounds);
    std::printf("SQL thread     : %.2f s (%.0f statements/s)\n", ours, kStatements / ours);
    std::printf("mariadb client : %.2f s (%.0f statements/s)\n", anchor, kStatements / anchor);
    std::printf("ratio (client time / SQL thread time): %.2f (target >= 0.50)\n", anchor / ours);
    if (!complete)
        std::fprintf(stderr, "a run did not insert every row\n");
    return complete ? 0 : 1;
}
