// Runs one script file of 50,000 small INSERTs into a MEMORY table (no disk flush per
// statement, so each statement's own path shows; with the argument "disk" a table of
// the server's default kind) against the private MariaDB server twice per round:
// through an editor tab as the user runs it (the text in the tab's editor, its
// Execute action, the tab's own SQL thread and the GUI thread that follows it, with
// the program's services and shipped defaults: the log on) and through the `mariadb`
// command-line client reading the same file, both over TCP to the same server, one
// query per statement. The tab's time runs from the action to the tab being idle
// again. Alternating rounds (bench_rounds.h); the figure is the median of the
// per-round ratios tab time / client time, target at most 1.1, with the load.
// Beside it the CPU each side spent (this process's during the tab's run, the
// client process's own), which other programs' load does not change.
// The kernel's share of the SQL thread and of the client shows beside it.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "core/VNTCoreServices.h"
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTLog.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace vnt;

namespace {

constexpr int kStatements = 50000;
constexpr double kTarget = 1.1;
constexpr double kCpuTarget = 1.2;

// VNT_BENCH_STATEMENTS asks for a shorter script: a run under callgrind or strace
// counts what one statement costs without taking an hour.
int StatementCount()
{
    const char *env = std::getenv("VNT_BENCH_STATEMENTS");
    const int asked = env ? std::atoi(env) : 0;
    return asked > 0 ? asked : kStatements;
}

// One thread of this process: processor time (user and kernel, in clock ticks) and
// the times it gave up the processor (waits) or was taken off it.
struct TThreadUse {
    long long Ticks = 0, KernelTicks = 0;
    long long Waits = 0, Preempted = 0;
};

std::map<int, TThreadUse> ThreadUses()
{
    std::map<int, TThreadUse> uses;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string dir = entry.path().string();
        TThreadUse u;
        {
            std::ifstream stat(dir + "/stat");
            std::string line;
            std::getline(stat, line);
            // The fields after the name in parentheses: utime and stime are the 12th and 13th.
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            std::string field;
            long long utime = 0, stime = 0;
            for (int i = 1; i <= 13 && rest >> field; ++i) {
                if (i == 12)
                    utime = std::atoll(field.c_str());
                if (i == 13)
                    stime = std::atoll(field.c_str());
            }
            u.Ticks = utime + stime;
            u.KernelTicks = stime;
        }
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                u.Waits = std::atoll(line.c_str() + line.find(':') + 1);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.Preempted = std::atoll(line.c_str() + line.find(':') + 1);
        }
        uses[std::atoi(entry.path().filename().c_str())] = u;
    }
    return uses;
}

} // namespace

int main(int argc, char **argv)
{
    if (bench::Env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "no private MariaDB server: start one with scripts/mariadb-server start DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's services with their shipped defaults: the log is on.
    RegisterCoreServices();
    QTemporaryDir logDir;
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>();
    auto *logImpl = log ? dynamic_cast<TLogFileImpl *>(log.get()) : nullptr;
    if (logImpl) {
        const std::string folder = logDir.path().toStdString() + "/";
        logImpl->SetFolders(folder, folder + "Archiv/");
    }
    std::printf("program log: %s\n", log && log->GetEnabled() ? "on (shipped default)" : "off");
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

    const int statements = StatementCount();
    QTemporaryDir dir;
    const QString script = dir.filePath("script.sql");
    {
        std::string text;
        for (int i = 0; i < statements; ++i)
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
    const QString options = bench::ClientOptionFile(dir);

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

    // The editor tab, as the main window makes one for the server definition, with
    // the settings a fresh installation has.
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    Ref<IVNTConnection> tabConn(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
    if (tabConn->connect(db, 0) != 0) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    TServerDefinitionV1::SetBinder([tabConn](TServerDefinitionV1 &) {
        TServerDefinitionV1::Binding b;
        b.Connection = Ref<IUnknown>(static_cast<IUnknown *>(tabConn.get()));
        return b;
    });
    TServerDefinitionV1 tabDef;
    tabDef.DefName = "bench";
    tabDef.InitConnection();
    tabDef.CurDB = db;
    auto frame = std::make_unique<TfraSql>();
    frame->resize(900, 700);
    frame->show();
    frame->Init();
    frame->CheckDefinition(&tabDef);
    frame->SetCurSchema(true);
    int failedRuns = 0;

    auto cpuOf = [](int who) {
        rusage u{};
        getrusage(who, &u);
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::vector<double> tabCpu, clientCpu;
    // Per tab run: CPU seconds of the GUI thread, of the busiest other thread (the
    // tab's SQL thread) and of the rest; and the waits of the whole process. The
    // client's waits beside them.
    std::vector<double> guiCpu, sqlCpu, restCpu, tabWaits, clientWaits;
    // The kernel's share: of the tab's SQL thread and of the client process.
    std::vector<double> sqlKernel, clientKernel;
    const double tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    auto noteThreads = [&](const std::map<int, TThreadUse> &before, const std::map<int, TThreadUse> &after) {
        double gui = 0, busiest = 0, all = 0, busiestKernel = 0;
        long long waits = 0;
        for (const auto &[tid, u] : after) {
            const auto was = before.find(tid);
            const TThreadUse b = was == before.end() ? TThreadUse() : was->second;
            const double cpu = double(u.Ticks - b.Ticks) * tick;
            waits += u.Waits - b.Waits + u.Preempted - b.Preempted;
            all += cpu;
            if (tid == getpid())
                gui = cpu;
            else
                if (cpu > busiest) {
                    busiest = cpu;
                    busiestKernel = double(u.KernelTicks - b.KernelTicks) * tick;
                }
        }
        guiCpu.push_back(gui);
        sqlCpu.push_back(busiest);
        sqlKernel.push_back(busiestKernel);
        restCpu.push_back(all - gui - busiest);
        tabWaits.push_back(double(waits));
    };
    auto kernelOf = [](int who) {
        rusage u{};
        getrusage(who, &u);
        return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
    };
    auto switchesOf = [](int who) {
        rusage u{};
        getrusage(who, &u);
        return double(u.ru_nvcsw + u.ru_nivcsw);
    };
    auto throughTab = [&]() -> double {
        fresh();
        frame->smmoSql->setText(QString::fromStdString(scriptText));
        QApplication::processEvents();
        QSignalSpy done(frame.get(), &TfraSql::JobDone);
        const std::map<int, TThreadUse> threads0 = ThreadUses();
        const double cpu0 = cpuOf(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        frame->actSQLExecute->trigger();
        QElapsedTimer t;
        t.start();
        // The GUI thread sleeps until work comes, as in the program's event loop (the
        // overload with a time limit never waits: it would spin a processor). The
        // tick only bounds the wait.
        QTimer tick;
        tick.start(50);
        while (done.count() == 0 && t.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        while ((frame->Locked() || frame->LastThreadState() != 1) && t.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tabCpu.push_back(cpuOf(RUSAGE_SELF) - cpu0);
        noteThreads(threads0, ThreadUses());
        if (done.count() == 0 || frame->Locked()) {
            ++failedRuns;
            std::fprintf(stderr, "the tab did not finish the script\n");
        }
        return s;
    };
    auto throughClient = [&]() -> double {
        fresh();
        QProcess p;
        p.setStandardInputFile(script);
        const double cpu0 = cpuOf(RUSAGE_CHILDREN), switches0 = switchesOf(RUSAGE_CHILDREN);
        const double kernel0 = kernelOf(RUSAGE_CHILDREN);
        const auto start = std::chrono::steady_clock::now();
        p.start("mariadb", {"--defaults-extra-file=" + options, "--protocol=TCP",
                            "-h", QString::fromStdString(bench::Env("VNT_MARIADB_HOST")),
                            "-P", QString::fromStdString(bench::Env("VNT_MARIADB_PORT")),
                            "-u", QString::fromStdString(bench::Env("VNT_MARIADB_USER")), "--batch",
                            QString::fromStdString(db)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            std::fprintf(stderr, "the client failed: %s\n", p.readAllStandardError().constData());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        clientCpu.push_back(cpuOf(RUSAGE_CHILDREN) - cpu0);
        clientKernel.push_back(kernelOf(RUSAGE_CHILDREN) - kernel0);
        clientWaits.push_back(switchesOf(RUSAGE_CHILDREN) - switches0);
        return s;
    };

    bool complete = true;
    const bench::TRounds r = bench::RunRounds(
        "script through the editor tab vs mariadb client", bench::Rounds(),
        [&] {
            const double s = throughTab();
            complete = complete && rows() == statements;
            return s;
        },
        [&] {
            const double s = throughClient();
            complete = complete && rows() == statements;
            return s;
        });
    frame.reset();
    TServerDefinitionV1::SetBinder({});
    SetGlobalSettings(nullptr);
    tabConn->Disconnect();
    conn->ExecDirect("DROP DATABASE `" + db + "`");
    conn->Disconnect();
    // The connections' last lines reach the log before its folder is removed.
    tabConn = nullptr;
    conn = nullptr;
    // Nothing is logged after the last line is written: the folder goes with the run.
    if (logImpl) {
        logImpl->Flush();
        logImpl->SetEnabled(false);
        logDir.remove();
    }

    std::printf("%d statements: editor tab %.1f us wall per statement (%.0f statements/s), mariadb client %.1f us "
                "(%.0f statements/s)\n",
                statements, r.MedianOurs * 1e6 / statements, statements / r.MedianOurs,
                r.MedianAnchor * 1e6 / statements, statements / r.MedianAnchor);
    std::printf("ratio editor tab / client %.2f (target at most %.1f, load %s): %s\n", r.MedianRatio, kTarget,
                bench::LoadAverage().c_str(), r.MedianRatio <= kTarget ? "met" : "MISSED");
    const double tabPer = bench::Median(tabCpu) * 1e6 / statements;
    const double clientPer = bench::Median(clientCpu) * 1e6 / statements;
    const double cpuRatio = clientPer > 0 ? tabPer / clientPer : 0;
    std::printf("CPU per statement: editor tab %.1f us (its GUI thread %.1f, SQL thread %.1f, the rest %.1f), "
                "mariadb client %.1f us (medians)\n",
                tabPer, bench::Median(guiCpu) * 1e6 / statements, bench::Median(sqlCpu) * 1e6 / statements,
                bench::Median(restCpu) * 1e6 / statements, clientPer);
    std::printf("CPU ratio editor tab / client %.2f (target at most %.1f, load %s): %s\n", cpuRatio, kCpuTarget,
                bench::LoadAverage().c_str(), cpuRatio <= kCpuTarget ? "met" : "MISSED");
    std::printf("in the kernel per statement: the tab's SQL thread %.1f us, mariadb client %.1f us (medians)\n",
                bench::Median(sqlKernel) * 1e6 / statements, bench::Median(clientKernel) * 1e6 / statements);
    std::printf("context switches per statement: editor tab %.2f, mariadb client %.2f (medians)\n",
                bench::Median(tabWaits) / statements, bench::Median(clientWaits) / statements);
    complete = complete && failedRuns == 0;
    if (!complete)
        std::fprintf(stderr, "a run did not insert every row\n");
    return complete ? 0 : 1;
}
