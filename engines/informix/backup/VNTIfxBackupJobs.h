#pragma once
// One table of a database backup or restore as the unload and load workers take
// it: which table, which file, and the counts the backup script carries.

#include <cstdint>
#include <string>

namespace vnt {

struct TIfxBackupTable {
    std::string Table;  // as a statement names it: "owner".name
    std::string Name;   // the bare name
    int TableId = 0;    // catalogue id (unloads)
    std::string File;   // the unload file
    std::int64_t RowCount = 0;
    std::int64_t ColCount = 0;
    std::int64_t RowSize = 0;
    std::uint64_t Bytes = 0; // unloads: the file's length and CRC-32 as written
    std::uint32_t Crc = 0;
    int Result = 0;      // the worker's code for this table
    std::string Message; // its error text
};

} // namespace vnt
