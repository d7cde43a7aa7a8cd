// The schema compare over two MariaDB databases of 1,000 tables of 10 columns,
// one column type changed in 10 tables, offscreen: the compare window lists both
// databases, loads every table's columns on both sides and every column's
// property records, and its detail form marks the changed columns. The anchor, in
// the same run: mariadb-dump --no-data of both databases and a text diff of the
// two dumps, which finds the same 10 tables. Both must find exactly the 10 tables.
// Prints the medians of the rounds, the ratio and the peak resident memory.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench_program.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "tools/VNTCompare.h"
#include "tools/VNTObiComp.h"

#include <QApplication>
#include <QTreeView>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace vnt;

namespace {

constexpr int kTables = 1000;
constexpr int kColumns = 10;
constexpr int kChanged = 10;
constexpr int kRounds = 3;
constexpr double kTarget = 1.5;
const char kDb1[] = "vnt_bench_cmp_a";
const char kDb2[] = "vnt_bench_cmp_b";

std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

bool Exec(IVNTConnection *c, const std::string &sql)
{
    if (c->ExecDirect(sql) == 0)
        return true;
    std::string e;
    c->GetErrorText(e);
    std::fprintf(stderr, "%s: %s\n", sql.substr(0, 200).c_str(), e.c_str());
    return false;
}

bool Generate(IVNTConnection *c, const char *db, bool changed)
{
    Exec(c, std::string("DROP DATABASE IF EXISTS ") + db);
    if (!Exec(c, std::string("CREATE DATABASE ") + db) || c->SelectDB(db) != 0)
        return false;
    for (int t = 0; t < kTables; ++t) {
        std::string sql = "CREATE TABLE t" + std::to_string(t) + " (id int PRIMARY KEY";
        for (int col = 1; col < kColumns; ++col) {
            // Every 100th table of the second database has a wider third column.
            const bool wide = changed && col == 3 && t % (kTables / kChanged) == 0;
            sql += ", c" + std::to_string(col) + (wide ? " bigint" : col % 2 ? " int" : " varchar(40)");
        }
        if (!Exec(c, sql + ") ENGINE=InnoDB"))
            return false;
    }
    return true;
}

// The compare through the window: the tables whose columns it marks.
std::set<std::string> CompareWindow(const std::string &defName)
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    auto *w = vntCreateForm<TfrmCompare>();
    w->resize(900, 600);
    w->Definition1 = w->Definition2 = mgr->GetDefs()->FindDefinition(defName);
    w->Database1 = w->ObjKey = kDb1;
    w->Database2 = kDb2;
    w->ShowAfterCreate(QString::fromLatin1(kDb2));
    std::set<std::string> differing;
    TVNTTreeNode *tables = w->FolderNodes[0];
    TfrmVLObiComp *field = w->Detail(QStringLiteral("Feld"));
    for (int i = 0; tables && field && i < tables->ChildCount(); ++i) {
        TVNTTreeNode *table = tables->Child(i);
        TVNTTreeNode *columns = table->Child(0);
        w->LoadNode(columns);
        for (int c = 0; c < columns->ChildCount(); ++c) {
            w->vst->setCurrentIndex(w->vstModel->IndexOf(columns->Child(c)));
            if (!field->Highlighted().isEmpty())
                differing.insert(table->NodeData()->Caption());
        }
    }
    w->Destroy();
    return differing;
}

std::string Client(const char *tool)
{
    return "MYSQL_PWD='" + Env("VNT_MARIADB_PASSWORD") + "' " + tool + " --no-defaults -h " + Env("VNT_MARIADB_HOST") +
           " -P " + Env("VNT_MARIADB_PORT") + " -u " + Env("VNT_MARIADB_USER");
}

// The anchor: both dumps without data and their diff; the tables the diff names.
std::set<std::string> DumpAndDiff(const std::string &dir)
{
    const std::string a = dir + "/a.sql", b = dir + "/b.sql", d = dir + "/diff.txt";
    for (const auto &[db, file] : {std::pair<const char *, std::string>{kDb1, a}, {kDb2, b}}) {
        const std::string cmd = Client("mariadb-dump") + " --no-data --skip-dump-date --skip-comments " + db +
                                " | sed -e 's/AUTO_INCREMENT=[0-9]* //' > " + file;
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "dump failed: %s\n", db);
    }
    // The table each changed line belongs to: the CREATE TABLE before it.
    const std::string cmd = "diff --unchanged-line-format='%L' --old-line-format='-%L' --new-line-format='+%L' " + a +
                            " " + b + " | awk '/^CREATE TABLE/ {t=$3} /^[-+]/ {print t}' | sort -u > " + d;
    std::system(cmd.c_str());
    std::set<std::string> tables;
    if (FILE *f = std::fopen(d.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::string t(line);
            t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == '`' || ch == '\n'; }), t.end());
            if (!t.empty())
                tables.insert(t);
        }
        std::fclose(f);
    }
    return tables;
}

// The tables the second database changed: every 100th.
std::set<std::string> ChangedTables()
{
    std::set<std::string> tables;
    for (int t = 0; t < kTables; t += kTables / kChanged)
        tables.insert("t" + std::to_string(t));
    return tables;
}

// CPU seconds (user and system) of this process, or of its finished children.
double CpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (Env("VNT_MARIADB_HOST").empty()) {
        std::fprintf(stderr, "no private MariaDB server (scripts/mariadb-server start)\n");
        return 1;
    }
    bench::TBenchServices services;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", "bench", true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition("bench");
    d->SetAsString("HOSTNAME", Env("VNT_MARIADB_HOST"));
    d->SetAsString("PORT", Env("VNT_MARIADB_PORT"));
    d->SetAsString("STOREPW", "1");
    d->SetAsString("LOGIN", EncryptDB(Env("VNT_MARIADB_USER")));
    d->SetAsString("PASSWORD", EncryptDB(Env("VNT_MARIADB_PASSWORD")));
    Ref<IVNTConnection> conn;
    mgr->GetConnectionByID("bench", conn);
    if (!conn || conn->connect("", 0) != 0 || !Generate(conn.get(), kDb1, false) ||
        !Generate(conn.get(), kDb2, true)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    QTemporaryDir dir;
    std::vector<double> ours, anchor, oursCpu, anchorCpu;
    std::size_t oursFound = 0, anchorFound = 0;
    bool same = true;
    const std::set<std::string> expected = ChangedTables();
    for (int r = 0; r < kRounds; ++r) {
        double t0 = Now(), c0 = CpuSeconds(RUSAGE_SELF);
        const std::set<std::string> byWindow = CompareWindow("bench");
        ours.push_back(Now() - t0);
        oursCpu.push_back(CpuSeconds(RUSAGE_SELF) - c0);
        t0 = Now();
        c0 = CpuSeconds(RUSAGE_CHILDREN);
        const std::set<std::string> byDump = DumpAndDiff(dir.path().toStdString());
        anchor.push_back(Now() - t0);
        anchorCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - c0);
        oursFound = byWindow.size();
        anchorFound = byDump.size();
        // Both must name exactly the changed tables, nothing else.
        same = same && byWindow == expected && byDump == expected;
        std::printf("  round %d: ours %.2f s (CPU %.2f s, %zu tables), anchor %.2f s (CPU of its programs %.2f s, "
                    "%zu tables)\n",
                    r + 1, ours.back(), oursCpu.back(), oursFound, anchor.back(), anchorCpu.back(), anchorFound);
        std::fflush(stdout);
    }
    const double o = Median(ours), a = Median(anchor), ratio = a > 0 ? o / a : 0;
    std::printf("schema compare, %d tables x %d columns, %d changed (median of %d rounds)\n", kTables, kColumns,
                kChanged, kRounds);
    std::printf("  ours   %7.2f s   CPU %.2f s   tables found %zu\n", o, Median(oursCpu), oursFound);
    std::printf("  anchor %7.2f s   CPU %.2f s   tables found %zu (mariadb-dump --no-data x2 + diff; the CPU of "
                "the server, which both use, is in neither)\n",
                a, Median(anchorCpu), anchorFound);
    std::printf("  ratio  %.2f (target <= %.2f) %s\n", ratio, kTarget, ratio <= kTarget ? "ok" : "NOT MET");
    std::printf("  peak RSS %ld MB (target < 200 MB) %s\n", PeakRssMb(), PeakRssMb() < 200 ? "ok" : "NOT MET");
    Exec(conn.get(), std::string("DROP DATABASE IF EXISTS ") + kDb1);
    Exec(conn.get(), std::string("DROP DATABASE IF EXISTS ") + kDb2);
    conn->Disconnect();
    if (!same)
        std::printf("  the tables found differ from the changed ones\n");
    return same ? 0 : 2;
}
