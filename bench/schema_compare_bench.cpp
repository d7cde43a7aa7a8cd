// The schema compare over two MariaDB databases of 1,000 tables of 10 columns,
// one column type changed in 10 tables, offscreen: the compare window lists both
// databases, loads every table's columns on both sides and every column's
// property records, and its detail form marks the changed columns. The anchor, in
// the same run: mariadb-dump --no-data of both databases and a text diff of the
// two dumps, which finds the same 10 tables. Both must find exactly the 10 tables.
// At least five alternating rounds: prints every round, the median of the per-round
// ratios with the load average, and the peak resident memory.
//
// Then two copies of MariaDB's sys schema (the script its packages ship) with
// every object walked: each node of the tree selected in turn, every column and
// index folder loaded and each of its entries selected. Each selection is followed
// by what the event loop does after a click (the layouts and repaints it posted). The anchor: mariadb-dump
// --no-data -R --triggers --events of both copies and a diff. The copies differ in
// nothing: neither may find more than what differs by nature (creation times).
// Its ratio is of CPU time (this process against the anchor's processes; the
// server's, which both use, is in neither), which other work on the machine
// changes far less than the wall time; the wall times are printed beside it.
// The argument "sys" runs the sys walk alone (for a profiler).
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "bench_program.h"
#include "bench_rounds.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/VNTScriptParser.h"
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
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace vnt;

namespace {

constexpr int kTables = 1000;
constexpr int kColumns = 10;
constexpr int kChanged = 10;
constexpr double kTarget = 1.5;
const char kDb1[] = "vnt_bench_cmp_a";
const char kDb2[] = "vnt_bench_cmp_b";
const char kSys1[] = "vnt_bench_sys_a";
const char kSys2[] = "vnt_bench_sys_b";
const char kSysScript[] = "/usr/share/mysql/mysql_sys_schema.sql";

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

// What the event loop does after a click before the next: the layouts and
// repaints the click posted.
void AfterClick() { QCoreApplication::sendPostedEvents(); }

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
            AfterClick();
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

// MariaDB's sys schema as its package ships it, made in `db` instead of sys.
bool MakeSysCopy(IVNTConnection *c, const char *db)
{
    std::ifstream in(kSysScript);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    if (text.empty()) {
        std::fprintf(stderr, "%s: not readable\n", kSysScript);
        return false;
    }
    auto replace = [&](const std::string &from, const std::string &to) {
        for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
            text.replace(p, from.size(), to);
    };
    replace("CREATE DATABASE IF NOT EXISTS sys ", "-- ");
    replace("ALTER DATABASE sys ", "-- ");
    replace("USE sys;", std::string("USE `") + db + "`;");
    replace("INSERT IGNORE INTO sys.sys_config", "INSERT IGNORE INTO sys_config");
    Exec(c, std::string("DROP DATABASE IF EXISTS ") + db);
    if (!Exec(c, std::string("CREATE DATABASE ") + db) || c->SelectDB(db) != 0)
        return false;
    TScriptParser *parser = c->GetScriptParser();
    parser->Clear();
    if (!parser->ParseScript(std::string_view(text), 0, nullptr, 0))
        return false;
    for (int i = 0; i < parser->GetScriptCount(); ++i) {
        std::string stmt;
        parser->GetScripts(i, stmt);
        if (!Exec(c, stmt))
            return false;
    }
    return true;
}

struct TWalk {
    int Nodes = 0;               // nodes selected
    int Shown = 0;               // of them with a detail form shown
    std::set<std::string> Marks; // "node: field" marked beyond what differs by nature
};

// Selects every node below `node` as a click does, loading column and index
// folders first; collects the fields the shown detail marks.
void WalkAll(TfrmCompare *w, TVNTTreeNode *node, const std::string &path, TWalk &walk)
{
    static const char *const kKinds[] = {"Tabelle", "Feld",  "Index",    "Func_Proc", "Proc_Proc", "Sequence",
                                         "Trigger", "Synonym", "View", "DBEngine",  "DBEvent",   "DBPlugIn"};
    static const std::set<std::string> kByNature = {"Created", "Modified", "CreateTime", "UpdateTime", "CheckTime"};
    for (int i = 0; i < node->ChildCount(); ++i) {
        TVNTTreeNode *child = node->Child(i);
        TCompareNodeInfo *info = TfrmCompare::Info(child);
        if (info && !info->Loaded())
            w->LoadNode(child);
        const std::string p = path + "/" + child->NodeData()->Caption();
        // The servers' engines and plug-ins are not the schema's objects.
        if (path.empty() && (p == "/DB-Engines" || p == "/Module"))
            continue;
        w->vst->setCurrentIndex(w->vstModel->IndexOf(child));
        AfterClick();
        ++walk.Nodes;
        for (const char *kind : kKinds) {
            TfrmVLObiComp *f = w->Detail(QString::fromLatin1(kind));
            if (!f || !f->isVisible())
                continue;
            ++walk.Shown;
            for (const QString &n : f->Highlighted())
                if (!kByNature.count(n.toStdString()))
                    walk.Marks.insert(p + ": " + n.toStdString());
            break;
        }
        if (info && (info->Presence == cpFirst || info->Presence == cpSecond))
            walk.Marks.insert(p + ": one side only");
        WalkAll(w, child, p, walk);
    }
}

TWalk CompareSysWindow(const std::string &defName)
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    auto *w = vntCreateForm<TfrmCompare>();
    w->resize(900, 600);
    w->Definition1 = w->Definition2 = mgr->GetDefs()->FindDefinition(defName);
    w->Database1 = w->ObjKey = kSys1;
    w->Database2 = kSys2;
    w->ShowAfterCreate(QString::fromLatin1(kSys2));
    TWalk walk;
    if (w->vstModel->TopCount() > 0)
        WalkAll(w, w->vstModel->Top(0), "", walk);
    w->Destroy();
    return walk;
}

// The anchor of the sys copies: both dumps with routines, triggers and events, each
// copy's name put back to one, and their diff; the differing lines.
int DumpAndDiffSys(const std::string &dir)
{
    const std::string a = dir + "/sys_a.sql", b = dir + "/sys_b.sql", d = dir + "/sys_diff.txt";
    for (const auto &[db, file] : {std::pair<const char *, std::string>{kSys1, a}, {kSys2, b}}) {
        const std::string cmd = Client("mariadb-dump") + " --no-data -R --triggers --events --skip-dump-date " +
                                "--skip-comments " + db + " | sed -e 's/" + db + "/sys/g' > " + file;
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "dump failed: %s\n", db);
    }
    const std::string cmd = "diff " + a + " " + b + " | grep -c '^[<>]' > " + d;
    std::system(cmd.c_str());
    int lines = -1;
    if (FILE *f = std::fopen(d.c_str(), "r")) {
        if (std::fscanf(f, "%d", &lines) != 1)
            lines = -1;
        std::fclose(f);
    }
    return lines;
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
    const bool sysOnly = argc > 1 && std::string(argv[1]) == "sys";
    if (!conn || conn->connect("", 0) != 0 ||
        (!sysOnly && (!Generate(conn.get(), kDb1, false) || !Generate(conn.get(), kDb2, true)))) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    QTemporaryDir dir;
    std::vector<double> oursCpu, anchorCpu;
    std::size_t oursFound = 0, anchorFound = 0;
    bool same = true;
    const std::set<std::string> expected = ChangedTables();
    const int rounds = bench::Rounds();
    bench::TRounds cmp;
    if (!sysOnly)
        cmp = bench::RunRounds(
        "schema compare vs dump and diff", rounds,
        [&] {
            const double t0 = Now(), c0 = CpuSeconds(RUSAGE_SELF);
            const std::set<std::string> byWindow = CompareWindow("bench");
            const double t = Now() - t0;
            oursCpu.push_back(CpuSeconds(RUSAGE_SELF) - c0);
            oursFound = byWindow.size();
            // Both must name exactly the changed tables, nothing else.
            same = same && byWindow == expected;
            return t;
        },
        [&] {
            const double t0 = Now(), c0 = CpuSeconds(RUSAGE_CHILDREN);
            const std::set<std::string> byDump = DumpAndDiff(dir.path().toStdString());
            const double t = Now() - t0;
            anchorCpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - c0);
            anchorFound = byDump.size();
            same = same && byDump == expected;
            return t;
        });
    if (!sysOnly) {
        const double o = cmp.MedianOurs, a = cmp.MedianAnchor, ratio = cmp.MedianRatio;
        std::printf("schema compare, %d tables x %d columns, %d changed (median of %d per-round ratios)\n", kTables,
                    kColumns, kChanged, rounds);
        std::printf("  ours   %7.2f s   CPU %.2f s   tables found %zu\n", o, Median(oursCpu), oursFound);
        std::printf("  anchor %7.2f s   CPU %.2f s   tables found %zu (mariadb-dump --no-data x2 + diff; the CPU of "
                    "the server, which both use, is in neither)\n",
                    a, Median(anchorCpu), anchorFound);
        std::printf("  ratio  %.2f (target <= %.2f) %s, load %s\n", ratio, kTarget,
                    ratio <= kTarget ? "ok" : "NOT MET", bench::LoadAverage().c_str());
        std::printf("  peak RSS %ld MB (target < 200 MB) %s\n", PeakRssMb(), PeakRssMb() < 200 ? "ok" : "NOT MET");
    }
    Exec(conn.get(), std::string("DROP DATABASE IF EXISTS ") + kDb1);
    Exec(conn.get(), std::string("DROP DATABASE IF EXISTS ") + kDb2);
    if (!same)
        std::printf("  the tables found differ from the changed ones\n");

    // Two copies of the sys schema, every object walked.
    if (!MakeSysCopy(conn.get(), kSys1) || !MakeSysCopy(conn.get(), kSys2)) {
        std::fprintf(stderr, "the sys copies could not be made\n");
        return 1;
    }
    std::vector<double> sysOursWall, sysAnchorWall;
    TWalk walk;
    int diffLines = -1;
    bool sysSame = true;
    const bench::TRounds sys = bench::RunRounds(
        "sys schema walk vs dump and diff", rounds,
        [&] {
            const double t0 = Now(), c0 = CpuSeconds(RUSAGE_SELF);
            walk = CompareSysWindow("bench");
            sysOursWall.push_back(Now() - t0);
            const double cpu = CpuSeconds(RUSAGE_SELF) - c0;
            sysSame = sysSame && walk.Marks.empty();
            std::printf("  sys: %d nodes, %d details, %zu marks\n", walk.Nodes, walk.Shown, walk.Marks.size());
            return cpu;
        },
        [&] {
            const double t0 = Now(), c0 = CpuSeconds(RUSAGE_CHILDREN);
            diffLines = DumpAndDiffSys(dir.path().toStdString());
            sysAnchorWall.push_back(Now() - t0);
            sysSame = sysSame && diffLines == 0;
            return CpuSeconds(RUSAGE_CHILDREN) - c0;
        },
        "s CPU");
    for (const std::string &m : walk.Marks)
        std::printf("  marked: %s\n", m.c_str());
    const double so = sys.MedianOurs, sa = sys.MedianAnchor, sysRatio = sys.MedianRatio;
    std::printf("schema compare, two copies of the sys schema, every object walked (median of %d per-round CPU "
                "ratios)\n",
                rounds);
    std::printf("  ours   CPU %.2f s   %7.2f s   %d nodes selected, %d details shown\n", so, Median(sysOursWall),
                walk.Nodes, walk.Shown);
    std::printf("  anchor CPU %.2f s   %7.2f s   (mariadb-dump --no-data -R --triggers --events x2 + diff)\n", sa,
                Median(sysAnchorWall));
    std::printf("  CPU ratio %.2f (target <= %.2f) %s, wall ratio of the medians %.2f, load %s\n", sysRatio, kTarget,
                sysRatio <= kTarget ? "ok" : "NOT MET", Median(sysAnchorWall) > 0 ? Median(sysOursWall) / Median(sysAnchorWall) : 0,
                bench::LoadAverage().c_str());
    Exec(conn.get(), std::string("DROP DATABASE IF EXISTS ") + kSys1);
    Exec(conn.get(), std::string("DROP DATABASE IF EXISTS ") + kSys2);
    conn->Disconnect();
    if (!sysSame)
        std::printf("  the sys copies were found to differ\n");
    return same && sysSame ? 0 : 2;
}
