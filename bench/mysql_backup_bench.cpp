// Backup, restore, client unload and client load of the MySQL engine, each against
// tools doing the same work with the same guarantees and the same number of threads in
// the same run, on two generated databases: the even one (rows in 5 equal tables) and
// the skewed one (80 % of the rows in one table, the rest in 4 small ones), 1,000,000
// and 2,000,000 rows (VNT_BENCH_SCALE=0.25 takes a quarter of them). The backup
// against mydumper -t 5 -r 100000 (one consistent snapshot, as ours, large tables cut
// into chunks of kChunkRows rows) and, on the even one, mariadb-dump
// --single-transaction (one thread); the restore against myloader -t 5 and, on the
// even one, mariadb-import --use-threads; the client unload against the mariadb client
// writing the rows to a file, the client load against LOAD DATA INFILE. Backups and
// restores run as whole processes on both sides (ours: this program started again for
// the one operation, with every check it makes), timed from the start of the process
// to its end, with each process's peak resident memory. Ours and the anchor alternate
// over the rounds; the medians are printed, with the ratios, the load average and
// whether every table's CHECKSUM TABLE came back equal. Generated files are removed.
//
// The same two shapes of wide rows (about 600 bytes each, mostly text columns),
// with fewer rows: wide-even and wide-skewed.
//
// The objects shape: a whole restore of 2,000 objects (tables with a trigger
// each, procedures with EXECUTE granted to 20 accounts, views) over the database
// it was backed up from, against myloader -t 5 plus the same GRANT lines, with
// the count of synced writes of ours.
//
// Arguments pick parts: backup, restore, unload; even, skewed, wide-even,
// wide-skewed, objects (default: all). VNT_BENCH_PROFILE=1 adds one run of
// the objects restore with the server's time per kind of statement, and of
// each side of a table restore with its busy sessions over time.
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/VNTMySqlFactory.h"

#include "bench/bench_rounds.h"

#include <QDir>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vnt;

namespace {

std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A private server for this run: started in a folder of its own, its address put
// into the environment, stopped when the object goes.
class TPrivateServer {
public:
    bool Start(const std::string &folder)
    {
        m_folder = folder;
        const std::string script = std::string(VNT_SOURCE_DIR) + "/scripts/mariadb-server";
        FILE *p = ::popen((script + " start '" + folder + "'").c_str(), "r");
        if (!p)
            return false;
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::string l(line);
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
                l.pop_back();
            const size_t eq = l.find('=');
            if (l.rfind("export ", 0) == 0 && eq != std::string::npos)
                ::setenv(l.substr(7, eq - 7).c_str(), l.substr(eq + 1).c_str(), 1);
        }
        m_started = ::pclose(p) == 0;
        return m_started && !env("VNT_MARIADB_PORT").empty();
    }
    ~TPrivateServer()
    {
        if (m_started)
            std::system((std::string(VNT_SOURCE_DIR) + "/scripts/mariadb-server stop '" + m_folder + "' >/dev/null").c_str());
    }
    // The server process's CPU seconds so far (user + system).
    double CpuSeconds() const
    {
        std::ifstream pidFile(m_folder + "/mysqld.pid");
        long pid = 0;
        if (!(pidFile >> pid))
            return 0;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; fields >> f && i <= 15; ++i)
            if (i == 14 || i == 15)
                ticks += std::atof(f.c_str());
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    std::string m_folder;
    bool m_started = false;
};

constexpr int kTables = 5;
constexpr int kThreads = kTables;
constexpr int kRounds = 5;
constexpr int kChunkRows = 100000;

// Rows per table t1..t5 of a workload; `wide`: rows of several hundred bytes,
// most of them in text columns, instead of the narrow ones.
struct TWorkload {
    const char *name;
    int rows[kTables];
    bool wide = false;
};
// The shapes at full size, the one the figures are given for (VNT_BENCH_SCALE=0.25:
// a quarter of it, for a quick look).
const TWorkload kWorkloads[] = {{"even", {200000, 200000, 200000, 200000, 200000}},
                                {"skewed", {1600000, 100000, 100000, 100000, 100000}},
                                {"wide-even", {80000, 80000, 80000, 80000, 80000}, true},
                                {"wide-skewed", {320000, 20000, 20000, 20000, 20000}, true}};

TWorkload scaled(const TWorkload &w)
{
    const char *env = std::getenv("VNT_BENCH_SCALE");
    const double scale = env && std::atof(env) > 0 ? std::atof(env) : 1.0;
    TWorkload r = w;
    for (int &rows : r.rows)
        rows = std::max(1000, static_cast<int>(rows * scale));
    return r;
}

std::string loadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one, five;
    f >> one >> five;
    return one + " " + five;
}
const char kDb[] = "vnt_bench_backup";
const char kDb2[] = "vnt_bench_backup_tool";

// A table: integers, decimals, dates, texts with quotes, backslashes and line
// breaks, BLOBs and NULLs.
const char kCreate[] = "(id int PRIMARY KEY, n bigint, d decimal(12,2), dt datetime, s varchar(100),"
                       " t text, b blob, z int NULL) ENGINE=InnoDB";
const char kFill[] = "SELECT seq, seq * 7919, seq / 7, '2020-01-01' + INTERVAL seq SECOND,"
                     " CONCAT('it''s row ', seq, ' with \\\\ and | and \"q\"'),"
                     " IF(seq % 3 = 0, CONCAT('line\\r\\nbreak ', seq), REPEAT('ab', seq % 20)),"
                     " IF(seq % 5 = 0, NULL, UNHEX(SHA1(seq))), IF(seq % 2 = 0, NULL, seq)";

// A wide table: about 600 bytes a row, in varchar and text columns with
// quotes and backslashes among them.
const char kCreateWide[] = "(id int PRIMARY KEY, n bigint, dt datetime, a varchar(250), b text, c text,"
                           " d varchar(120)) ENGINE=InnoDB";
const char kFillWide[] = "SELECT seq, seq * 7919, '2020-01-01' + INTERVAL seq SECOND,"
                         " CONCAT(REPEAT('wide column text ', 8 + seq % 5), seq),"
                         " REPEAT(CONCAT('word', seq % 97, ' '), 20 + seq % 30),"
                         " CONCAT('it''s \\\\ ', REPEAT(MD5(seq), 4 + seq % 3)),"
                         " CONCAT(SHA1(seq), ' ', SHA1(seq + 1))";

class Bench {
public:
    // A child process that runs one operation leaves the databases to its parent.
    bool m_keep = false;

    bool Setup()
    {
        RegisterDefinitionServices();
        m_manager = Ref<TVNTDBManager>(TVNTObject::Create<TVNTDBManager>());
        RegisterMySqlEngine(m_manager.get());
        Ref<IVNTDefinition> d = m_manager->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName("bench");
        d->SetAsString("HOSTNAME", env("VNT_MARIADB_HOST"));
        d->SetAsString("PORT", env("VNT_MARIADB_PORT"));
        d->SetAsString("LOGIN", EncryptDB(env("VNT_MARIADB_USER")));
        d->SetAsString("PASSWORD", EncryptDB(env("VNT_MARIADB_PASSWORD")));
        m_manager->GetConnectionByID("bench", m_conn);
        return m_conn && m_conn->connect("", 0) == 0;
    }
    ~Bench()
    {
        if (m_conn) {
            if (!m_keep) {
                Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
                Exec(std::string("DROP DATABASE IF EXISTS ") + kDb2);
            }
            m_conn->Disconnect();
        }
        m_conn = nullptr;
        if (m_manager)
            UnregisterMySqlEngine(m_manager.get());
    }

    bool Exec(const std::string &sql)
    {
        if (m_conn->ExecDirect(sql) == 0)
            return true;
        std::string e;
        m_conn->GetErrorText(e);
        std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), e.c_str());
        return false;
    }

    // Writes every page the server holds changed to disk before a restore is
    // measured: otherwise a restore pays for the pages the load before it left,
    // and which side follows which decides the ratio.
    void Settle()
    {
        TData rows;
        TStringList info;
        m_conn->SelectResult("SELECT @@innodb_max_dirty_pages_pct", rows, info);
        const std::string pct = rows.size() > 1 && !rows[1].empty() ? rows[1][0] : "90";
        Exec("SET GLOBAL innodb_max_dirty_pages_pct=0");
        for (int i = 0; i < 600; ++i) {
            TData dirty;
            m_conn->SelectResult("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                                 "VARIABLE_NAME='INNODB_BUFFER_POOL_PAGES_DIRTY'",
                                 dirty, info);
            if (dirty.size() > 1 && !dirty[1].empty() && std::atoll(dirty[1][0].c_str()) == 0)
                break;
            ::usleep(100000);
        }
        Exec("SET GLOBAL innodb_max_dirty_pages_pct=" + pct);
    }

    std::vector<std::string> Checksums(const char *db)
    {
        std::vector<std::string> r;
        for (int i = 1; i <= kTables; ++i) {
            TData rows;
            TStringList info;
            m_conn->SelectResult(std::string("CHECKSUM TABLE ") + db + ".t" + std::to_string(i), rows, info);
            r.push_back(rows.size() > 1 ? rows[1][1] : "?");
        }
        return r;
    }

    // The leaf pages of table t`i`'s primary key in `db`, as ANALYZE TABLE counts them.
    std::string LeafPages(const char *db, int i)
    {
        const std::string t = "t" + std::to_string(i);
        TData rows;
        TStringList info;
        if (m_conn->SelectResult(std::string("ANALYZE TABLE ") + db + "." + t, rows, info) != 0)
            return "?";
        rows.clear();
        m_conn->SelectResult(std::string("SELECT stat_value FROM mysql.innodb_index_stats WHERE database_name='") +
                                 db + "' AND table_name='" + t +
                                 "' AND index_name='PRIMARY' AND stat_name='n_leaf_pages'",
                             rows, info);
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : "?";
    }

    bool Generate(const TWorkload &w)
    {
        Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
        if (!Exec(std::string("CREATE DATABASE ") + kDb) || m_conn->SelectDB(kDb) != 0)
            return false;
        // Named with their database: a restore before may have dropped the session's.
        for (int i = 1; i <= kTables; ++i)
            if (!Exec(std::string("CREATE TABLE ") + kDb + ".t" + std::to_string(i) + (w.wide ? kCreateWide : kCreate)) ||
                !Exec(std::string("INSERT INTO ") + kDb + ".t" + std::to_string(i) + " " + (w.wide ? kFillWide : kFill) +
                      std::string(" FROM ") + kDb + ".seq_1_to_" + std::to_string(w.rows[i - 1])) ||
                !Exec(std::string("ANALYZE TABLE ") + kDb + ".t" + std::to_string(i)))
                return false;
        return true;
    }

    Ref<IVNTConnection> m_conn;
    Ref<TVNTDBManager> m_manager;
};

// The peak resident memory of the last process run() or runSelf() waited for, in MiB.
double g_lastPeakMb = 0;

// Runs a program as a process of its own and waits for it: its wall seconds
// (-1 when it failed) and, in g_lastPeakMb, its peak resident memory.
double runProcess(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const double t0 = now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double t = now() - t0;
    g_lastPeakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "process failed (%d):", status);
        for (const std::string &a : args)
            std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, "\n");
        return -1;
    }
    return t;
}

// A tool's command line, run by the shell that becomes the tool (exec): the
// time and memory are the tool's own.
double run(const std::string &command) { return runProcess({"/bin/sh", "-c", "exec " + command}); }

// This program again, for one operation of ours (see childRun).
double runSelf(const char *operation, const std::string &path)
{
    return runProcess({std::filesystem::read_symlink("/proc/self/exe").string(), "--child", operation, path});
}

std::string client(const char *tool)
{
    return "env MYSQL_PWD='" + env("VNT_MARIADB_PASSWORD") + "' " + tool + " --no-defaults -h " + env("VNT_MARIADB_HOST") +
           " -P " + env("VNT_MARIADB_PORT") + " -u " + env("VNT_MARIADB_USER");
}

// mydumper and myloader take the password as an option.
std::string parallelTool(const char *tool)
{
    return std::string(tool) + " -h " + env("VNT_MARIADB_HOST") + " -P " + env("VNT_MARIADB_PORT") + " -u " +
           env("VNT_MARIADB_USER") + " -p '" + env("VNT_MARIADB_PASSWORD") + "' -t " + std::to_string(kThreads);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The wall, server CPU and client CPU seconds of one side's rounds, and the
// peak resident memory (MiB) of its process where it ran as one.
struct TSide {
    std::vector<double> wall, cpu, client, peakMb;
};

// CPU seconds of this process and its ended children (the tools run as children).
double clientCpuSeconds()
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u {};
        ::getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The middle half of a set of figures: its first and third quartiles.
std::pair<double, double> middleHalf(std::vector<double> v)
{
    if (v.empty())
        return {0, 0};
    std::sort(v.begin(), v.end());
    return {v[(v.size() - 1) / 4], v[v.size() - 1 - (v.size() - 1) / 4]};
}

// A target of 0 prints the ratio without one. Beside the median the middle
// half of the rounds' ratios: a figure says whether the target is met only
// where that whole half lies on one side of it, and the CPU of the server and
// the client together per round, which the load sways less than the wall time.
void line(const char *what, const TSide &ours, const TSide &anchor, double target)
{
    const double o = median(ours.wall), a = median(anchor.wall);
    std::vector<double> ratios, cpuRatios;
    for (size_t i = 0; i < ours.wall.size() && i < anchor.wall.size(); ++i)
        ratios.push_back(anchor.wall[i] > 0 ? ours.wall[i] / anchor.wall[i] : 0);
    for (size_t i = 0; i < ours.cpu.size() && i < anchor.cpu.size(); ++i) {
        const double anchorCpu = anchor.cpu[i] + anchor.client[i];
        cpuRatios.push_back(anchorCpu > 0 ? (ours.cpu[i] + ours.client[i]) / anchorCpu : 0);
    }
    const double ratio = bench::Median(ratios);
    const auto [low, high] = middleHalf(ratios);
    std::printf("%-34s engine %7.2f s   anchor %7.2f s   median ratio %.2f, middle half %.2f-%.2f  (rounds", what, o,
                a, ratio, low, high);
    for (double r : ratios)
        std::printf(" %.2f", r);
    std::printf(")");
    if (target > 0)
        std::printf(" (target <= %.2f) %s", target,
                    high <= target  ? "ok"
                    : low > target  ? "NOT MET"
                    : ratio <= target ? "ok by the median, not settled"
                                      : "NOT MET by the median, not settled");
    if (!ours.cpu.empty() && !anchor.cpu.empty())
        std::printf("   server CPU %.2f / %.2f s   client CPU %.2f / %.2f s   CPU ratio %.2f", median(ours.cpu),
                    median(anchor.cpu), median(ours.client), median(anchor.client), bench::Median(cpuRatios));
    if (!ours.peakMb.empty() && !anchor.peakMb.empty())
        std::printf("   peak resident %.1f / %.1f MiB (largest %.1f / %.1f)", median(ours.peakMb), median(anchor.peakMb),
                    *std::max_element(ours.peakMb.begin(), ours.peakMb.end()),
                    *std::max_element(anchor.peakMb.begin(), anchor.peakMb.end()));
    std::printf("   load %s\n", loadAverage().c_str());
}

// Runs ours and the anchor in alternating rounds (bench_rounds.h: each round's
// ratio, their median and the load), keeping each side's server and client CPU;
// false when either fails.
// `before` (told which side comes) runs before each side's round and outside
// its measures.
bool alternate(const std::string &name, const TPrivateServer &server, const std::function<double()> &ours,
               const std::function<double()> &anchor, TSide &a, TSide &b,
               const std::function<void(bool)> &before = {})
{
    bool failed = false;
    auto side = [&failed, &server, &before](const std::function<double()> *fn, TSide *into, bool isOurs) {
        return [&failed, &server, &before, fn, into, isOurs] {
            if (failed)
                return 0.0;
            if (before)
                before(isOurs);
            const double cpu = server.CpuSeconds(), client = clientCpuSeconds();
            g_lastPeakMb = 0;
            const double t = (*fn)();
            if (t < 0) {
                failed = true;
                return 0.0;
            }
            if (g_lastPeakMb > 0)
                into->peakMb.push_back(g_lastPeakMb);
            into->wall.push_back(t);
            into->cpu.push_back(server.CpuSeconds() - cpu);
            into->client.push_back(clientCpuSeconds() - client);
            return t;
        };
    };
    bench::RunRounds(name, bench::Rounds(kRounds), side(&ours, &a, true), side(&anchor, &b, false));
    return !failed;
}

// Whether `part` of one group (e.g. backup, restore, unload) is asked for: every
// part of a group when the arguments name none of it.
bool wanted(int argc, char **argv, const char *part, std::initializer_list<const char *> group)
{
    bool any = false;
    for (int i = 1; i < argc; ++i)
        for (const char *g : group)
            if (std::strcmp(argv[i], g) == 0) {
                any = true;
                if (std::strcmp(argv[i], part) == 0)
                    return true;
            }
    return !any;
}

// One backup or restore of ours in this process, started by runSelf(): its
// exit status tells whether it went through.
int childRun(const std::string &operation, const std::string &path)
{
    Bench b;
    b.m_keep = true;
    if (!b.Setup())
        return 1;
    TVNTObjectLists lists;
    const int rc = operation == "backup"
                       ? b.m_conn->BackupDB(kDb, path, lists, kThreads, nullptr, 0,
                                            TBackupOptions::OptWithData | TBackupOptions::OptDrops, 0x11F)
                       : b.m_conn->RestoreDB(path, kDb, lists, "", 0, "", kThreads, nullptr, 0, 2, 0x11F);
    if (rc != 0) {
        std::string e;
        b.m_conn->GetErrorText(e);
        std::fprintf(stderr, "%s failed: %s\n", operation.c_str(), e.c_str());
    }
    return rc == 0 ? 0 : 1;
}


// The objects shape: kObjectTables tables of a few rows, each with a trigger;
// kRoutines procedures, each with EXECUTE granted to kAccounts accounts; kViews
// views: 2,000 objects and 10,000 routine grants.
constexpr int kObjectTables = 650, kRoutines = 500, kAccounts = 20, kViews = 200;

std::string benchAccount(int j) { return "'vnt_bench_acc" + std::to_string(j) + "'@'localhost'"; }

bool generateObjects(Bench &b)
{
    const std::string q = std::string("`") + kDb + "`.";
    b.Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
    // Triggers, views and routines named without their database: mydumper
    // writes them as made, and myloader makes them in the database it loads.
    if (!b.Exec(std::string("CREATE DATABASE ") + kDb) || b.m_conn->SelectDB(kDb) != 0)
        return false;
    for (int i = 1; i <= kObjectTables; ++i) {
        const std::string t = q + "ot" + std::to_string(i);
        if (!b.Exec("CREATE TABLE " + t + " (id int PRIMARY KEY, v varchar(40)) ENGINE=InnoDB") ||
            !b.Exec("INSERT INTO " + t + " SELECT seq, CONCAT('row ', seq) FROM " + q + "seq_1_to_20") ||
            !b.Exec("CREATE TRIGGER ot" + std::to_string(i) + "_bi BEFORE INSERT ON ot" + std::to_string(i) +
                    " FOR EACH ROW SET NEW.v = UPPER(NEW.v)"))
            return false;
    }
    for (int i = 1; i <= kViews; ++i)
        if (!b.Exec("CREATE VIEW ov" + std::to_string(i) + " AS SELECT id, v FROM ot" + std::to_string(i)))
            return false;
    for (int j = 1; j <= kAccounts; ++j)
        if (!b.Exec("CREATE USER IF NOT EXISTS " + benchAccount(j)))
            return false;
    for (int i = 1; i <= kRoutines; ++i) {
        const std::string p = q + "op" + std::to_string(i);
        if (!b.Exec("CREATE PROCEDURE op" + std::to_string(i) + "() SELECT " + std::to_string(i)))
            return false;
        for (int j = 1; j <= kAccounts; ++j)
            if (!b.Exec("GRANT EXECUTE ON PROCEDURE " + p + " TO " + benchAccount(j)))
                return false;
    }
    return true;
}

// Every bench account's SHOW GRANTS lines on `db`, with the database's name
// taken out (the two sides restore into databases of different names), sorted.
std::string grantsOn(Bench &b, const char *db)
{
    const std::string quoted = std::string("`") + db + "`";
    std::vector<std::string> lines;
    for (int j = 1; j <= kAccounts; ++j) {
        TData rows;
        TStringList info;
        if (b.m_conn->SelectResult("SHOW GRANTS FOR " + benchAccount(j), rows, info) != 0)
            return "?";
        for (size_t i = 1; i < rows.size(); ++i) {
            std::string l = rows[i].empty() ? std::string() : rows[i][0];
            const size_t at = l.find(quoted);
            if (at == std::string::npos)
                continue;
            lines.push_back(l.replace(at, quoted.size(), "`DB`"));
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string &l : lines)
        all += l + "\n";
    return all;
}

// The server's view of one database of the objects shape: every table's
// checksum in order, the counts of its triggers, routines, views and routine
// grants, and the accounts' grants on it as SHOW GRANTS gives them.
std::string objectState(Bench &b, const char *db)
{
    std::string sql = "CHECKSUM TABLE ";
    for (int i = 1; i <= kObjectTables; ++i)
        sql += (i > 1 ? ", `" : "`") + std::string(db) + "`.ot" + std::to_string(i);
    TData rows;
    TStringList info;
    std::string state;
    if (b.m_conn->SelectResult(sql, rows, info) != 0)
        return "?";
    for (size_t i = 1; i < rows.size(); ++i)
        state += (rows[i].size() > 1 ? rows[i][1] : "?") + " ";
    const std::string in = std::string("'") + db + "'";
    TData counts;
    if (b.m_conn->SelectResult("SELECT (SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in +
                                   "), (SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + in +
                                   "), (SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA=" + in +
                                   "), (SELECT COUNT(*) FROM mysql.procs_priv WHERE Db=" + in + ")",
                               counts, info) != 0 ||
        counts.size() < 2 || counts[1].size() < 4)
        return "?";
    return state + "triggers " + counts[1][0] + " routines " + counts[1][1] + " views " + counts[1][2] +
           " routine grants " + counts[1][3] + "\n" + grantsOn(b, db);
}

// Whether a side's database of the objects shape is the original's; where it
// is not, the first line that differs is told.
bool sameObjects(const std::string &original, const std::string &now, const char *side)
{
    if (now == original)
        return true;
    std::istringstream a(original), b(now);
    std::string la, lb;
    while (std::getline(a, la) && std::getline(b, lb) && la == lb) {
    }
    std::fprintf(stderr, "objects restore (%s) differs from the original: \"%s\" against \"%s\"\n", side,
                 lb.substr(0, 200).c_str(), la.substr(0, 200).c_str());
    return false;
}

// The fsync and fdatasync calls of a command and its threads, counted by
// strace; -1 where strace is missing or failed.
long syncCalls(const std::vector<std::string> &command, const std::string &folder)
{
    if (::access("/usr/bin/strace", X_OK) != 0)
        return -1;
    const std::string out = folder + "strace.txt";
    std::vector<std::string> args{"/usr/bin/strace", "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", out};
    args.insert(args.end(), command.begin(), command.end());
    if (runProcess(args) < 0)
        return -1;
    std::ifstream f(out);
    long calls = 0;
    for (std::string l; std::getline(f, l);) {
        std::istringstream fields(l);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        if (words.size() >= 5 && (words.back() == "fsync" || words.back() == "fdatasync"))
            calls += std::atol(words[3].c_str());
    }
    std::remove(out.c_str());
    return calls;
}

// With VNT_BENCH_PROFILE set, one more run of ours with the server's slow log
// taking every statement: the server's time per kind of statement (its first
// two words), the largest first, against the run's wall time.
void profileStatements(Bench &b, const std::string &folder, const std::function<double()> &run)
{
    if (env("VNT_BENCH_PROFILE").empty())
        return;
    const std::string log = folder + "statements.log";
    if (!b.Exec("SET GLOBAL slow_query_log_file='" + log + "'") || !b.Exec("SET GLOBAL long_query_time=0") ||
        !b.Exec("SET GLOBAL slow_query_log=1"))
        return;
    const double wall = run();
    b.Exec("SET GLOBAL slow_query_log=0");
    b.Exec("SET GLOBAL long_query_time=10");
    std::ifstream f(log);
    std::map<std::string, std::pair<double, long>> kinds;
    double seconds = -1, total = 0;
    for (std::string l; std::getline(f, l);) {
        if (l.rfind("# Query_time: ", 0) == 0) {
            seconds = std::atof(l.c_str() + 14);
            continue;
        }
        if (seconds < 0 || l.empty() || l[0] == '#' || l.rfind("SET timestamp=", 0) == 0 || l.rfind("use ", 0) == 0)
            continue;
        std::istringstream words(l);
        std::string a, c;
        words >> a >> c;
        for (std::string *w : {&a, &c})
            for (char &ch : *w)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        auto &k = kinds[a + " " + c.substr(0, 24)];
        k.first += seconds;
        ++k.second;
        total += seconds;
        seconds = -1;
    }
    std::vector<std::pair<double, std::string>> order;
    for (const auto &[kind, t] : kinds)
        order.push_back({t.first, kind + " (" + std::to_string(t.second) + ")"});
    std::sort(order.rbegin(), order.rend());
    std::printf("profile: one run of ours %.2f s wall, %.2f s in statements\n", wall, total);
    for (size_t i = 0; i < order.size() && i < 25; ++i)
        std::printf("profile:   %7.3f s  %s\n", order[i].first, order[i].second.c_str());
    std::remove(log.c_str());
}

// With VNT_BENCH_PROFILE set, one more run of a side with the server itself
// counting, every 20 ms, the sessions that run a statement (its sampler's
// own left out): their mean per tenth of the run. Where a side's load is
// parallel and where it runs on one session shows in its row.
void profileParallelism(Bench &b, const std::string &what, const std::function<double()> &run,
                        const std::function<void()> &before)
{
    if (env("VNT_BENCH_PROFILE").empty())
        return;
    before();
    if (!b.Exec("CREATE DATABASE IF NOT EXISTS vnt_bench_probe") ||
        !b.Exec("CREATE OR REPLACE TABLE vnt_bench_probe.busy (at DOUBLE, n INT) ENGINE=MEMORY") ||
        !b.Exec("CREATE OR REPLACE TABLE vnt_bench_probe.done (d INT) ENGINE=MEMORY") ||
        !b.Exec("CREATE OR REPLACE PROCEDURE vnt_bench_probe.sample() WHILE (SELECT COUNT(*) FROM "
                "vnt_bench_probe.done) = 0 DO INSERT INTO vnt_bench_probe.busy SELECT UNIX_TIMESTAMP(NOW(6)), "
                "COUNT(*) - 1 FROM information_schema.PROCESSLIST WHERE COMMAND='Query'; DO SLEEP(0.02); END WHILE"))
        return;
    const std::string command = "exec " + client("mariadb") + " -e 'CALL vnt_bench_probe.sample()' 2>/dev/null";
    std::vector<char *> argv{const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>(command.c_str()),
                             nullptr};
    pid_t sampler = 0;
    if (posix_spawn(&sampler, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return;
    ::usleep(200000);
    const double from = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double wall = run();
    const double to = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The sampler ends at its next turn.
    b.Exec("INSERT INTO vnt_bench_probe.done VALUES (1)");
    int status = 0;
    ::waitpid(sampler, &status, 0);
    TData rows;
    TStringList info;
    b.m_conn->SelectResult("SELECT at, n FROM vnt_bench_probe.busy ORDER BY at", rows, info);
    double sum[10] = {}, count[10] = {};
    for (size_t i = 1; i < rows.size(); ++i) {
        const double at = std::atof(rows[i][0].c_str());
        if (at < from || at >= to)
            continue;
        const int tenth = std::min(9, static_cast<int>((at - from) / (to - from) * 10));
        sum[tenth] += std::atof(rows[i][1].c_str());
        ++count[tenth];
    }
    std::printf("profile: %s, %.2f s: busy sessions per tenth:", what.c_str(), wall);
    for (int i = 0; i < 10; ++i)
        std::printf(" %.1f", count[i] > 0 ? sum[i] / count[i] : 0.0);
    std::printf("\n");
    b.Exec("DROP DATABASE IF EXISTS vnt_bench_probe");
}

// A whole restore of the objects shape over the database it was backed up
// from, against dropping the database, myloader -t 5 of mydumper's dump and the
// same GRANT lines through the mariadb client, as whole processes. False when a
// side fails or its database differs from the original.
bool objectsRestore(Bench &b, const TPrivateServer &server, const std::string &folder)
{
    const double t0 = now();
    if (!generateObjects(b))
        return false;
    const std::string original = objectState(b, kDb);
    std::printf("objects: %d tables with a trigger each, %d procedures with EXECUTE for %d accounts each, %d views "
                "(made in %.1f s), median of %d alternating rounds, load %s\n",
                kObjectTables, kRoutines, kAccounts, kViews, now() - t0, kRounds, loadAverage().c_str());
    const std::string backupDir = folder + "DB_" + env("VNT_MARIADB_HOST") + "_" + kDb,
                      mydumperDir = folder + "mydumper", grants = folder + "grants.sql";
    if (runSelf("backup", folder) < 0 ||
        run(parallelTool("mydumper") + " -B " + kDb + " -R -G -E -o " + mydumperDir) < 0)
        return false;
    {
        std::ofstream g(grants);
        for (int i = 1; i <= kRoutines; ++i)
            for (int j = 1; j <= kAccounts; ++j)
                g << "GRANT EXECUTE ON PROCEDURE `" << kDb2 << "`.op" << i << " TO " << benchAccount(j) << ";\n";
    }
    const std::string ddl = backupDir + "/" + kDb + ".sql";
    bool equal = true;
    TSide ours, anchor;
    const bool ran = alternate(
        "objects restore vs myloader+grants", server,
        [&] {
            const double t = runSelf("restore", ddl);
            equal = equal && t >= 0 && sameObjects(original, objectState(b, kDb), "ours");
            return t;
        },
        [&] {
            const double t = runProcess(
                {"/bin/sh", "-c",
                 client("mariadb") + " -e 'DROP DATABASE IF EXISTS " + kDb2 + "' && " + parallelTool("myloader") +
                     " -e -o -s " + kDb + " -B " + kDb2 + " -d " + mydumperDir + " && " + client("mariadb") + " < " +
                     grants});
            equal = equal && sameObjects(original, objectState(b, kDb2), "myloader");
            return t;
        },
        ours, anchor, [&](bool) { b.Settle(); });
    if (ran)
        line("objects restore vs myloader+grants", ours, anchor, 1.2);
    profileStatements(b, folder, [&] { return runSelf("restore", ddl); });
    const long syncs = syncCalls({std::filesystem::read_symlink("/proc/self/exe").string(), "--child", "restore", ddl},
                                 folder);
    std::printf("objects restore: %ld fsync/fdatasync calls in one run of ours (strace -f -c)\n", syncs);
    equal = equal && sameObjects(original, objectState(b, kDb), "ours, counted");
    std::printf("objects after restore: %s\n", equal ? "equal" : "DIFFERENT");
    for (int j = 1; j <= kAccounts; ++j)
        b.Exec("DROP USER IF EXISTS " + benchAccount(j));
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(folder));
    return ran && equal;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return childRun(argv[2], argv[3]);
    // The rounds are told as they end: a full run takes many minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir tmp, serverDir;
    TPrivateServer server;
    if (!tmp.isValid() || !serverDir.isValid() || !server.Start(serverDir.path().toStdString())) {
        std::fprintf(stderr, "mysql_backup_bench: the private MariaDB server did not start\n");
        return 1;
    }
    const std::string fileDir = env("VNT_MARIADB_FILEDIR");
    Bench b;
    if (!b.Setup())
        return 1;
    const std::string folder = tmp.path().toStdString() + "/";
    const std::initializer_list<const char *> parts = {"backup", "restore", "unload"},
                                              loads = {"even", "skewed", "wide-even", "wide-skewed", "objects"};
    bool allEqual = true;
    for (const TWorkload &full : kWorkloads) {
    const TWorkload w = scaled(full);
    if (!wanted(argc, argv, w.name, loads))
        continue;
    const bool even = std::strcmp(w.name, "even") == 0;
    if (!b.Generate(w))
        return 1;
    const auto original = b.Checksums(kDb);
    int totalRows = 0;
    for (int r : w.rows)
        totalRows += r;
    std::printf("%s: %d rows in %d tables (largest %d), %d threads, median of %d alternating rounds, load %s\n",
                w.name, totalRows, kTables, *std::max_element(std::begin(w.rows), std::end(w.rows)), kThreads, kRounds,
                loadAverage().c_str());

    // Backups: all sides take one consistent snapshot with routines, triggers and events.
    TVNTObjectLists lists;
    // Every side writes into a new folder.
    const std::string backupDir = folder + "DB_" + env("VNT_MARIADB_HOST") + "_" + kDb;
    auto oursBackup = [&] {
        QDir(QString::fromStdString(backupDir)).removeRecursively();
        return runSelf("backup", folder);
    };
    const std::string dump = folder + "dump.sql", mydumperDir = folder + "mydumper";
    auto mydumper = [&] {
        QDir(QString::fromStdString(mydumperDir)).removeRecursively();
        return run(parallelTool("mydumper") + " --rows " + std::to_string(kChunkRows) + " -B " + kDb +
                   " -R -G -E -o " + mydumperDir);
    };
    const bool restoring = wanted(argc, argv, "restore", parts);
    if (wanted(argc, argv, "backup", parts)) {
        TSide backup, dumpTimes, backup2, mydumperTimes;
        if (!alternate(std::string(w.name) + " backup vs mydumper", server, oursBackup, mydumper, backup2, mydumperTimes))
            return 1;
        line((std::string(w.name) + " backup vs mydumper").c_str(), backup2, mydumperTimes, 1.0);
        if (even) {
            if (!alternate("even backup vs mariadb-dump", server, oursBackup,
                           [&] {
                               return run(client("mariadb-dump") +
                                          " --single-transaction --routines --triggers --events " + kDb + " > " + dump);
                           },
                           backup, dumpTimes))
                return 1;
            line("even backup vs mariadb-dump", backup, dumpTimes, 0.7);
        }
    } else if (restoring && (oursBackup() < 0 || mydumper() < 0)) {
        return 1;
    }

    bool restoredEqual = true;
    if (restoring) {
        // Restores: ours from its scripts, myloader from its dump (binary log on, as
        // ours writes it), mariadb-import from the client unload files of the tables.
        const std::string ddl = backupDir + "/" + kDb + ".sql";
        auto oursRestore = [&] {
            const double t = runSelf("restore", ddl);
            restoredEqual = restoredEqual && t >= 0 && b.Checksums(kDb) == original;
            return t;
        };
        TSide restore, myloaderTimes, restore2, importTimes;
        if (!alternate(std::string(w.name) + " restore vs myloader", server, oursRestore,
                       [&] {
                           const double t = run(parallelTool("myloader") + " -e -o -s " + kDb + " -B " + kDb2 +
                                                " -d " + mydumperDir);
                           restoredEqual = restoredEqual && b.Checksums(kDb2) == original;
                           return t;
                       },
                       restore, myloaderTimes, [&](bool isOurs) {
                           b.Exec(std::string("DROP DATABASE IF EXISTS ") + (isOurs ? kDb : kDb2));
                           b.Settle();
                       }))
            return 1;
        line((std::string(w.name) + " restore vs myloader").c_str(), restore, myloaderTimes, 1.0);
        for (const bool isOurs : {true, false})
            profileParallelism(
                b, std::string(w.name) + (isOurs ? " restore, ours" : " restore, myloader"),
                [&] {
                    return isOurs ? runSelf("restore", ddl)
                                  : run(parallelTool("myloader") + " -e -o -s " + kDb + " -B " + kDb2 + " -d " +
                                        mydumperDir);
                },
                [&] {
                    b.Exec(std::string("DROP DATABASE IF EXISTS ") + (isOurs ? kDb : kDb2));
                    b.Settle();
                });
        {
            // The leaf pages of the largest table's key as each side's last
            // round left it: sessions that insert into each other's pages
            // leave them half full, whatever the load of the machine.
            const int largest =
                static_cast<int>(std::max_element(std::begin(w.rows), std::end(w.rows)) - std::begin(w.rows)) + 1;
            std::printf("%s restore: leaf pages of t%d's key: ours %s, myloader %s\n", w.name, largest,
                        b.LeafPages(kDb, largest).c_str(), b.LeafPages(kDb2, largest).c_str());
        }
        if (even) {
        const std::string importDir = folder + "import/";
        QDir().mkpath(QString::fromStdString(importDir));
        b.m_conn->SelectDB(kDb);
        std::string files;
        for (int i = 1; i <= kTables; ++i) {
            const std::string t = "t" + std::to_string(i);
            if (b.m_conn->UnloadTable(t, importDir + t + ".unl", "", "", "|", false, true, 0, 0, true, nullptr, 0) !=
                0)
                return 1;
            files += " " + importDir + t + ".unl";
        }
        b.Exec(std::string("DROP DATABASE IF EXISTS ") + kDb2);
        b.Exec(std::string("CREATE DATABASE ") + kDb2);
        for (int i = 1; i <= kTables; ++i)
            b.Exec(std::string("CREATE TABLE ") + kDb2 + ".t" + std::to_string(i) + " LIKE " + kDb + ".t" +
                   std::to_string(i));
        if (!alternate("even restore vs mariadb-import", server, oursRestore,
                       [&] {
                           const double t = run(client("mariadb-import") + " --local --delete --use-threads=" +
                                                std::to_string(kThreads) +
                                                " --fields-terminated-by='|' --lines-terminated-by='|\\r\\n' " + kDb2 +
                                                files);
                           restoredEqual = restoredEqual && b.Checksums(kDb2) == original;
                           return t;
                       },
                       restore2, importTimes, [&](bool isOurs) {
                           if (isOurs)
                               b.Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
                           b.Settle();
                       }))
            return 1;
        line("even restore vs mariadb-import", restore2, importTimes, 0);
        }
        std::printf("%s checksums after backup and restore: %s\n", w.name, restoredEqual ? "equal" : "DIFFERENT");
    }
    allEqual = allEqual && restoredEqual;
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(folder));
    if (!even || !wanted(argc, argv, "unload", parts))
        continue;

    // Client unload against the mariadb client writing the rows to a client file;
    // client load against the server's own load of a server file.
    b.m_conn->SelectDB(kDb);
    TSide unload, clientUnload;
    if (!alternate(
            "unload vs mariadb -B -N --quick", server,
            [&] {
                const double t0 = now();
                for (int i = 1; i <= kTables; ++i) {
                    const std::string t = "t" + std::to_string(i);
                    if (b.m_conn->UnloadTable(t, folder + t + ".unl", "", "", "|", false, true, 0, 0, true, nullptr,
                                              0) != 0)
                        return -1.0;
                }
                return now() - t0;
            },
            [&] {
                const double t0 = now();
                for (int i = 1; i <= kTables; ++i) {
                    const std::string t = "t" + std::to_string(i);
                    if (run(client("mariadb") + " -B -N --quick -e 'SELECT * FROM " + kDb + "." + t + "' > " + folder +
                            t + ".txt") < 0)
                        return -1.0;
                }
                return now() - t0;
            },
            unload, clientUnload))
        return 1;
    line("unload vs mariadb -B -N --quick", unload, clientUnload, 1.5);
    TSide load, infile;
    load.wall.push_back(0);
    infile.wall.push_back(0);
    for (int i = 1; i <= kTables; ++i) {
        const std::string t = "t" + std::to_string(i);
        const std::string clientFile = folder + t + ".unl", serverFile = fileDir + "/" + kDb + "_" + t + ".txt";
        std::remove(serverFile.c_str());
        b.Exec("SELECT * FROM " + t + " INTO OUTFILE '" + serverFile + "' FIELDS TERMINATED BY '|'");
        b.Exec("CREATE TABLE " + t + "_c LIKE " + t);
        b.Exec("CREATE TABLE " + t + "_s LIKE " + t);
        double t0 = now();
        if (b.m_conn->LoadTable(t + "_c", clientFile, 0, "", "|", 0, false, false, nullptr, 0) != 0)
            return 1;
        load.wall[0] += now() - t0;
        t0 = now();
        b.Exec("LOAD DATA INFILE '" + serverFile + "' INTO TABLE " + t + "_s FIELDS TERMINATED BY '|'");
        infile.wall[0] += now() - t0;
        std::remove(clientFile.c_str());
        std::remove(serverFile.c_str());
    }
    line("load vs LOAD DATA INFILE", load, infile, 1.5);
    bool loadedEqual = true;
    for (int i = 1; i <= kTables; ++i) {
        TData a;
        TStringList info;
        const std::string t = "t" + std::to_string(i);
        b.m_conn->SelectResult("CHECKSUM TABLE " + t + ", " + t + "_c", a, info);
        loadedEqual = loadedEqual && a.size() == 3 && a[1][1] == a[2][1];
    }
    std::printf("checksums after unload and load: %s\n", loadedEqual ? "equal" : "DIFFERENT");
    allEqual = allEqual && loadedEqual;
    }
    if (wanted(argc, argv, "objects", loads) && wanted(argc, argv, "restore", parts) &&
        !objectsRestore(b, server, folder))
        allEqual = false;
    return allEqual ? 0 : 1;
}
