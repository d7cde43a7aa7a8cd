// Runs one script file of 50,000 small INSERTs into a MEMORY table (no disk flush per
// statement, so each statement's own path shows; with the argument "disk" a table of
// the server's default kind) against the private MariaDB server twice per round:
// through the SQL thread (as the editor frame does: the whole text queued once, split
// by the engine's script parser, one job per statement) and through the `mariadb`
// command-line client reading the same file, both over TCP to the same server, one
// query per statement. Alternating rounds (bench_rounds.h); the figure is the median
// of the per-round ratios SQL thread time / client time, target at most 1.2.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "core/interfaces/IVNTConnection.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTSqlThread.h"

#include <QCoreApplication>
#include <QEventLoop>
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

constexpr int kStatements = 50000;
constexpr double kTarget = 1.2;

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
        // The main thread sleeps in its event loop, as the program's does.
        if (loop)
            QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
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
    QEventLoop *loop = nullptr;
    bool done = false;
    int resultCode = 0;
    std::atomic<int> failed{0};
    std::string messages;
};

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

    // A MEMORY table unless "disk" is asked: the server's default kind, as a user's table.
    const bool memory = !(argc > 1 && std::string(argv[1]) == "disk");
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
        QEventLoop loop;
        ScriptFrame frame;
        frame.loop = &loop;
        TSqlThread thread(def, db, &frame, [](IVNTDefinition *d) {
            return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr));
        });
        thread.Start();
        const auto start = std::chrono::steady_clock::now();
        TSqlJobOptions o;
        o.Database = db;
        thread.AddStmt(scriptText, o);
        // The break watcher posts its poll to the application: the loop serves it.
        if (!frame.Wait(0))
            loop.exec();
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

    bool complete = true;
    const bench::TRounds r = bench::RunRounds(
        "sqlthread_script", bench::Rounds(),
        [&] {
            const double s = throughThread();
            complete = complete && rows() == kStatements;
            return s;
        },
        [&] {
            const double s = throughClient();
            complete = complete && rows() == kStatements;
            return s;
        });
    conn->ExecDirect("DROP DATABASE `" + db + "`");
    conn->Disconnect();

    std::printf("%d statements: SQL thread %.0f statements/s, mariadb client %.0f statements/s\n", kStatements,
                kStatements / r.MedianOurs, kStatements / r.MedianAnchor);
    std::printf("ratio SQL thread / client %.2f (target at most %.1f): %s\n", r.MedianRatio, kTarget,
                r.MedianRatio <= kTarget ? "met" : "MISSED");
    if (!complete)
        std::fprintf(stderr, "a run did not insert every row\n");
    return complete ? 0 : 1;
}
