// Backup, restore, client unload and client load of the MySQL engine over a
// generated database of 1,000,000 rows in 5 tables, each against the server's own
// tool in the same run: mariadb-dump, the mariadb client reading that dump,
// SELECT ... INTO OUTFILE and LOAD DATA INFILE. Prints the times, the ratios and
// whether every table's CHECKSUM TABLE came back equal. Generated files are removed.
//
// Needs the VNT_MARIADB_* environment of scripts/mariadb-server start.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlBackup.h"
#include "engines/mysql/VNTMySqlFactory.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr int kTables = 5;
constexpr int kRowsPerTable = 200000;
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

class Bench {
public:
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
            Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
            Exec(std::string("DROP DATABASE IF EXISTS ") + kDb2);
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

    bool Generate()
    {
        Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
        if (!Exec(std::string("CREATE DATABASE ") + kDb) || m_conn->SelectDB(kDb) != 0)
            return false;
        for (int i = 1; i <= kTables; ++i)
            if (!Exec("CREATE TABLE t" + std::to_string(i) + kCreate) ||
                !Exec("INSERT INTO t" + std::to_string(i) + " " + kFill + " FROM seq_1_to_" +
                      std::to_string(kRowsPerTable)))
                return false;
        return true;
    }

    Ref<IVNTConnection> m_conn;
    Ref<TVNTDBManager> m_manager;
};

double run(const std::string &command)
{
    const double t0 = now();
    const int rc = std::system(command.c_str());
    if (rc != 0)
        std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
    return rc == 0 ? now() - t0 : -1;
}

std::string client(const char *tool)
{
    return "MYSQL_PWD='" + env("VNT_MARIADB_PASSWORD") + "' " + tool + " --no-defaults -h " + env("VNT_MARIADB_HOST") +
           " -P " + env("VNT_MARIADB_PORT") + " -u " + env("VNT_MARIADB_USER");
}

void line(const char *what, double ours, double anchor, double target)
{
    const double ratio = anchor > 0 ? ours / anchor : 0;
    std::printf("%-28s engine %7.2f s   anchor %7.2f s   ratio %.2f (target <= %.2f) %s\n", what, ours, anchor, ratio,
                target, ratio <= target ? "ok" : "NOT MET");
}

} // namespace

int main()
{
    if (env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "mysql_backup_bench: no private MariaDB server (run scripts/bench)\n");
        return 1;
    }
    const std::string fileDir = env("VNT_MARIADB_FILEDIR");
    QTemporaryDir tmp;
    Bench b;
    if (!tmp.isValid() || !b.Setup() || !b.Generate())
        return 1;
    const std::string folder = tmp.path().toStdString() + "/";
    const auto original = b.Checksums(kDb);
    std::printf("%d rows in %d tables\n", kTables * kRowsPerTable, kTables);

    // Backup against mariadb-dump.
    TVNTObjectLists lists;
    double t0 = now();
    if (b.m_conn->BackupDB(kDb, folder, lists, kTables, nullptr, 0, mybackup::kOptWithData | mybackup::kOptDrops,
                           0x11F) != 0)
        return 1;
    const double backup = now() - t0;
    const std::string dump = folder + "dump.sql";
    const double dumpTime = run(client("mariadb-dump") + " " + kDb + " > " + dump);
    line("backup vs mariadb-dump", backup, dumpTime, 0.7);

    // Restore against the client reading the dump (into a second database), in two
    // rounds of opposite order: neither side always starts while the server still
    // writes out the other's pages. The times are the sums of both rounds.
    const std::string ddl = folder + "DB_" + env("VNT_MARIADB_HOST") + "_" + kDb + "/" + kDb + ".sql";
    double restore = 0, clientRestore = 0;
    auto ours = [&] {
        b.Exec(std::string("DROP DATABASE IF EXISTS ") + kDb);
        const double start = now();
        if (b.m_conn->RestoreDB(ddl, kDb, lists, "", 0, "", kTables, nullptr, 0, 2, 0x11F) != 0)
            return false;
        restore += now() - start;
        return true;
    };
    auto theirs = [&] {
        b.Exec(std::string("DROP DATABASE IF EXISTS ") + kDb2);
        b.Exec(std::string("CREATE DATABASE ") + kDb2);
        const double t = run(client("mariadb") + " " + kDb2 + " < " + dump);
        clientRestore += t;
        return t >= 0;
    };
    bool restoredEqual = true;
    for (int round = 0; round < 2; ++round) {
        if (!(round == 0 ? ours() && theirs() : theirs() && ours()))
            return 1;
        restoredEqual = restoredEqual && b.Checksums(kDb) == original && b.Checksums(kDb2) == original;
    }
    line("restore vs mariadb client", restore, clientRestore, 0.7);
    std::printf("checksums after backup and restore: %s\n", restoredEqual ? "equal" : "DIFFERENT");
    QDir(QString::fromStdString(folder)).removeRecursively();
    QDir().mkpath(QString::fromStdString(folder));

    // Client unload and load against the server's own file statements.
    b.m_conn->SelectDB(kDb);
    double unload = 0, outfile = 0, load = 0, infile = 0;
    for (int i = 1; i <= kTables; ++i) {
        const std::string t = "t" + std::to_string(i);
        const std::string clientFile = folder + t + ".unl", serverFile = fileDir + "/" + kDb + "_" + t + ".txt";
        std::remove(serverFile.c_str());
        t0 = now();
        if (b.m_conn->UnloadTable(t, clientFile, "", "", "|", false, true, 0, 0, true, nullptr, 0) != 0)
            return 1;
        unload += now() - t0;
        t0 = now();
        b.Exec("SELECT * FROM " + t + " INTO OUTFILE '" + serverFile + "' FIELDS TERMINATED BY '|'");
        outfile += now() - t0;
        b.Exec("CREATE TABLE " + t + "_c LIKE " + t);
        b.Exec("CREATE TABLE " + t + "_s LIKE " + t);
        t0 = now();
        if (b.m_conn->LoadTable(t + "_c", clientFile, 0, "", "|", 0, false, false, nullptr, 0) != 0)
            return 1;
        load += now() - t0;
        t0 = now();
        b.Exec("LOAD DATA INFILE '" + serverFile + "' INTO TABLE " + t + "_s FIELDS TERMINATED BY '|'");
        infile += now() - t0;
        std::remove(clientFile.c_str());
        std::remove(serverFile.c_str());
    }
    line("unload vs INTO OUTFILE", unload, outfile, 1.5);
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
    return restoredEqual && loadedEqual ? 0 : 1;
}
