#pragma once
#include <cstdint>
#include <string>

namespace vnt {

// One object or statement of a backup script as an engine's reader finds it:
// where its statement stands in the script, its names, the DROP statement to run
// before it (for GRANT, REVOKE and ALTER entries the statement itself) and, for a
// table, its unload file and counts. Lengths are 64-bit: a statement may be
// longer than 64 KB.
struct TRestoreObj {
    static constexpr std::int64_t UnknownLength = -1;
    std::int64_t StartPos = 0;
    std::int64_t StmtLength = UnknownLength;
    std::string ObjName;
    std::string DBName;
    std::string Owner;
    std::string Server;
    std::string DropStmt;
    std::string UnloadFile;
    std::int64_t RowSize = 0;
    std::int64_t ColCount = 0;
    std::int64_t RowCount = 0;
};

} // namespace vnt
