// The running MySQL server: processes, status counters and variables, the
// statistics of the main window, database sizes, table statistics and binary logs.
#include "core/settings/VNTInformixGlobal.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"

#include <QDir>

#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace vnt {

namespace {

// Sends administrative SHOW, ANALYZE and information_schema statements to the connected server and
// hands the answers back in one of two ways. SendCmd leaves its answer as the open result for the
// caller to show, while SendCmdResult fills a TData whose row 0 holds the column names, so loops
// over data start at row 1. Messages gather in Info(), which the public entry points clear first,
// and most methods return the server's error code unchanged. The binary-log methods share
// explainLogError, and table refreshes are remembered in m_analysed.
constexpr int kNoPrivilege = 1227;
constexpr int kNoBinaryLog = 1381;

} // namespace

// Errors of the binary-log statements that deserve a plain word.
static void explainLogError(TVNTMySql &c, int rc)
{
    // The hint is added after whatever Info() already holds and rc stays as it is, so callers
    // still return the server's code. Other codes add nothing.
    if (rc == kNoPrivilege)
        c.Info() += "Reading binary logs needs the BINLOG MONITOR privilege.\n";
    else if (rc == kNoBinaryLog)
        c.Info() += "The server writes no binary log.\n";
}

int TVNTMySql::ListDBProcesses(const std::string &)
{
    if (!CheckDLL())
        return kMyNoLibrary;
    Info().clear();
    if (!Session())
        return NoSession();
    // The previous result has to be closed before the process list opens as the new one.
    InternalCloseDS();
    return SendCmd("SHOW FULL PROCESSLIST", Info(), false);
}

int TVNTMySql::ReadVars(int kind, TStringList &values)
{
    Info().clear();
    if (!Session())
        return NoSession();
    std::string sql;
    // Where GLOBAL is understood, the plain form means the session's own values, so server-wide
    // counters need the keyword. Servers below the version bound get the plain form.
    if (kind == rvStatus)
        sql = ServerVersion() < 500020000 ? "SHOW STATUS" : "SHOW GLOBAL STATUS";
    else if (kind == rvConfiguration)
        sql = ServerVersion() < 500030000 ? "SHOW VARIABLES" : "SHOW GLOBAL VARIABLES";
    else
        return kMyNotSupported;
    TData rows;
    int rc = SendCmdResult(sql, rows, Info(), false);
    if (rc == 0)
        for (size_t r = 1; r < rows.size(); ++r)
            if (rows[r].size() > 1)
                values.SetValue(rows[r][0], rows[r][1]);
    if (kind == rvStatus) {
        // The old SHOW INNODB STATUS is gone from current servers.
        TData innodb;
        return SendCmdResult("SHOW ENGINE INNODB STATUS", innodb, Info(), false);
    }
    // The server's own value wins; 1024 is filled in only when the list has no entry of that name.
    if (values.IndexOfName("key_cache_block_size") < 0)
        values.Add("key_cache_block_size=1024");
    return rc;
}

int TVNTMySql::ReadDBSysVars(const std::string &, TData &vars)
{
    Info().clear();
    vars.clear();
    TData global;
    int rc = SendCmdResult("SHOW GLOBAL VARIABLES", global, Info(), false);
    if (rc != 0)
        return rc;
    rc = SendCmdResult("SHOW SESSION VARIABLES", vars, Info(), false);
    std::unordered_map<std::string, std::string> byName;
    // Walking backwards lets the first of several rows with the same name win, as later
    // assignments overwrite earlier ones. With 3 rows r takes 2, then 1, and stops before the
    // header; an empty result ends the loop at once.
    for (size_t r = global.size(); r-- > 1;)
        if (global[r].size() > 1)
            byName[global[r][0]] = global[r][1];
    for (size_t r = 1; r < vars.size(); ++r) {
        // A row without cells has no name to look up, so it is treated as not found.
        const auto it = vars[r].empty() ? byName.end() : byName.find(vars[r][0]);
        // Each data row gets this cell, blank for a variable that exists only in the session, so
        // the global value stays in the same column throughout.
        vars[r].push_back(it == byName.end() ? std::string() : it->second);
    }
    return rc;
}

int TVNTMySql::GetSysVarCols(TStringList &captions)
{
    captions.Clear();
    // Three captions match the three cells of a ReadDBSysVars row: name, session value and the
    // appended global value.
    for (int id : {50152, 50153, 50154})
        captions.Add(EngineText(id));
    return kMyOk;
}

int TVNTMySql::GetServerStatistics(std::vector<TVNTStatisticEntry> &entries)
{
    // Number: the statistic for SelectStatistic; Ordinal: the mask of navigator
    // node kinds for which the entry is offered.
    entries.clear();
    // The third number (0, 1, 2) is what InternalSelectStatistic branches on, so both methods must
    // change together.
    entries.push_back({50127, 50128, 0, -256000});
    entries.push_back({50129, 50130, 1, -256000});
    entries.push_back({50176, 50177, 2, -256000});
    // Returns the highest index, not the count: three entries give 2.
    return static_cast<int>(entries.size()) - 1;
}

int TVNTMySql::InternalSelectStatistic(int statistic, int, const std::string &, const std::string &,
                                       const std::string &)
{
    Info().clear();
    if (!Session())
        return NoSession();
    // The division yields NULL for a data length of 0 or NULL (views, for instance), which the
    // CASE turns into 0. 30 free bytes on 200 data bytes give 15.
    if (statistic == 0)
        return SendCmd("select TABLE_SCHEMA,TABLE_NAME,case   WHEN ROUND(DATA_FREE*100/DATA_LENGTH) IS NULL THEN     0"
                       "   ELSE     ROUND(DATA_FREE*100/DATA_LENGTH) end fragmentation_percent from "
                       "information_schema.tables order by TABLE_SCHEMA,fragmentation_percent desc",
                       Info(), true);
    if (statistic == 1)
        return SendCmd("SHOW STATUS", Info(), true);
    if (statistic != 2)
        return kMyNotSupported;
    TStringList dbs;
    std::string info;
    int rc = mycat::ListDBs(*this, "", info, dbs);
    if (rc != 0)
        return rc;
    TData result{{"schema_name", "total_bytes", "used_bytes"}};
    for (int i = 0; i < dbs.Count(); ++i) {
        // Entries may come as 'qualifier'.name; the name starts two characters after the closing
        // quote, so 'x'.shop gives shop. An entry without that border is used whole.
        const size_t dot = dbs[i].find("'.");
        const std::string db = dot == std::string::npos ? dbs[i] : dbs[i].substr(dot + 2);
        TData rows;
        std::string own;
        const int one =
            Quietly(*this, [&] { return SendCmdResult("SHOW TABLE STATUS FROM " + QuoteIdent(db), rows, own, false); });
        // A database that cannot be read is left out and the others still count; its message stays
        // in own and does not reach Info().
        if (one != 0 || rows.empty())
            continue;
        mycat::TDatabaseSize size;
        if (!mycat::SumTableSizes(rows, size))
            continue;
        result.push_back({db, std::to_string(size.Total), std::to_string(size.Used)});
    }
    InternalCloseDS();
    SetMemResult(std::move(result));
    return kMyOk;
}

int TVNTMySql::InternalRefreshTableStatistics(const std::string &table)
{
    // Browsing asks for every table it shows: refresh each once per session, and
    // without the binary log, which would send the work to every replica.
    auto key = std::make_pair(CurrentDatabase(), table);
    if (m_analysed.count(key))
        return kMyOk;
    TData rows;
    const int rc = SendCmdResult("ANALYZE NO_WRITE_TO_BINLOG TABLE " + QuoteIdent(table), rows, Info(), false);
    // Only a success is remembered, so a table whose refresh failed is tried again next time. The
    // key includes the database because two databases may hold tables of the same name.
    if (rc == kMyOk)
        m_analysed.insert(std::move(key));
    return rc;
}

int TVNTMySql::ListDBLogFiles(TStringList &list)
{
    Info().clear();
    if (!Session())
        return NoSession();
    TData rows;
    const int rc = SendCmdResult("SHOW MASTER LOGS", rows, Info(), false);
    explainLogError(*this, rc);
    // Names are appended to what the list already holds; it is not cleared here.
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        list.Add(rows[r][0]);
    return rc;
}

int TVNTMySql::ListDBLogModes(TStringList &list)
{
    list.Clear();
    return kMyOk;
}

int TVNTMySql::CalcDBSize(const std::string &database)
{
    Info().clear();
    if (!Session())
        return NoSession();
    const std::string db = database.empty() ? CurrentDatabase() : database;
    // Both sides are compared in lower case, so the spelling of the name does not matter. A
    // database without tables still gives one row, holding NULL.
    return SendCmd("select SUM(Data_length)+SUM(Index_length) datasize from information_schema.tables where "
                   "LOWER(table_schema)=" +
                       QuoteLiteral(mycat::Lower(db)),
                   Info(), true);
}

int TVNTMySql::DumpBinLogEntryI(const std::string &logName, TData &rows)
{
    rows.clear();
    if (!Session())
        return NoSession();
    // Info() is not cleared here; DumpBinLogEntry does that before calling.
    const int rc = SendCmdResult("SHOW BINLOG EVENTS IN " + QuoteLiteral(logName), rows, Info(), false);
    explainLogError(*this, rc);
    return rc;
}

int TVNTMySql::DumpBinLogEntry(const std::string &logName, std::string &filePath)
{
    Info().clear();
    // Only the log's base name reaches the server and the file system; the dump
    // goes to the per-user folder.
    std::string base = logName;
    // Either separator counts, so logs/bin.000012 and logs\bin.000012 both leave bin.000012.
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos)
        base = base.substr(slash + 1);
    base = mybackup::SafeNamePart(base);
    std::string folder = ProgramFolders().UserDir;
    if (folder.empty())
        folder = QDir::homePath().toStdString() + "/";
    // Set before anything is read, so the caller knows the path even on failure. The folder is
    // joined without a separator and must end with its own.
    filePath = folder + base;
    TData rows;
    const int rc = DumpBinLogEntryI(base, rows);
    mybackup::TBackupFile file;
    // The file is created even after a failed read, and the read's code then takes precedence over
    // a file error.
    if (!file.Create(filePath))
        return rc != 0 ? rc : CheckError(mybackup::kFileNotCreated);
    std::string text;
    for (const auto &row : rows) {
        // Every value is followed by a bar, so the cells 4 and Stop become 4|Stop| plus the line
        // end. The row of column names is written too.
        for (const auto &v : row)
            text += v + "|";
        text += "\r\n";
    }
    // Close runs only after a successful write and its failure counts as a write error. An earlier
    // read error is returned instead of either.
    if ((!file.Write(text) || !file.Close()) && rc == 0)
        return CheckError(kMyWriteFailed);
    return rc;
}

} // namespace vnt
