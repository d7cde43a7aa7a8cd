#pragma once
// Requests and outcomes of the client-side table unload and load of the
// Informix engine (TVNTInformix::UnloadToFile / LoadFromFile), used by the
// unload and load commands, the backup's table files and the restore.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vnt {

// Result codes beside the server's.
namespace ifxio {
inline constexpr int Cancelled = -213;      // progress callback or stop flag
inline constexpr int FileCreate = 21;       // unload file cannot be replaced or created
inline constexpr int FileWrite = 22;        // writing the unload file or a side file failed
inline constexpr int FileOpen = 37;         // load file (or side file) cannot be opened
inline constexpr int BadFile = 38;          // malformed load file: message names the line
inline constexpr int BadName = 27;          // a table or column name that cannot stand in a statement
} // namespace ifxio

// Called every 250 rows with the rows so far; false cancels (-213).
using TIfxRowProgress = std::function<bool(std::int64_t rows)>;

struct TIfxUnloadRequest {
    std::string source;   // table name, or a whole query beginning with SELECT
    std::string file;     // the unload file; side files of BLOB / CLOB go beside it
    std::string columns;  // comma-separated column names; empty = all (ignored for a query)
    std::string where;    // condition, with or without leading WHERE (ignored for a query)
    char delimiter = '|';
    bool header = false;  // first line: the column names
    bool allRows = true;  // false: rows by rowid between firstRow and lastRow
    int firstRow = 0, lastRow = 0;
    bool overwrite = true; // false: an existing file gives 21
    const std::atomic<bool> *stop = nullptr; // polled per row (-213 when set)
    TIfxRowProgress progress;
};

struct TIfxLoadRequest {
    std::string table;
    std::string file;     // side files are looked up in its folder only
    std::string columns;  // comma-separated; empty = all columns in table order
    char delimiter = '|';
    int skipLines = 0;    // records to skip first (a header line)
    bool clearFirst = false;
    // The table is a scratch copy its caller drops: rows in before a failure
    // do not stay, and the caller says what became of the table.
    bool intoCopy = false;
    int expectColumns = -1; // >= 0: the table must have that many columns, else nothing is loaded (38)
    std::int64_t expectRows = -1; // >= 0: the file must hold that many rows, else nothing is loaded (38)
    // true: the whole load is one transaction (logged databases); a failure
    // leaves the table as it was. false: the caller owns the transaction.
    bool ownTransaction = true;
    // Polled per record, and while the load waits for the bytes of a pipe.
    const std::atomic<bool> *stop = nullptr;
    TIfxRowProgress progress;
    // A load without a transaction of its own reads the file twice: called once
    // with the records when the first reading has checked them all, before the
    // table is touched; false cancels (-213).
    TIfxRowProgress checked;
    // Called once with the rows when every record is in, before the commit;
    // false cancels (-213).
    TIfxRowProgress done;
};

struct TIfxTableStats {
    std::int64_t rows = 0; // rows written or inserted
    int columns = 0;       // columns of the unload / of the load target
    // Unload: the file's length and CRC-32 as written, which a backup script
    // records so that a restore knows the file is the one the script belongs to.
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
};

} // namespace vnt
