#pragma once
// Maps a command of the SQL thread onto the engine operation it stands for. Runs
// in the thread that owns the connection.
#include "workbench/VNTSqlCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

class IVNTConnection;
class IVNTConnectionMeta;

// Result code of a job the runner refuses itself (a session's own id, missing lists).
inline constexpr int kJobRefused = -1;

struct TCommandContext {
    std::string Database;  // the job's database (DB_BACKUP backs it up)
    std::string SessionId; // the running thread's own session: never killed
    std::string BackupDir; // folder of object and database backups
    TVNTProgressEvent Progress;
    std::intptr_t Tag = 0;
    // Out: READ verbs: the outputs and the command information.
    std::vector<std::string> ResultLines;
    // Out: TRANSACTION / ROLLBACK: 1 when a transaction is open afterwards, else 0.
    std::intptr_t Extra = 0;
};

// A command of the command queue; SQL runs through ExecDirect. Raises what the
// engine raises and ECommandField for malformed fields.
int RunCommand(IVNTConnection &conn, const TSqlCommand &cmd, TCommandContext &ctx);
// A verb of the statement queue opens its result set; SQL runs through Select, or
// with the kind a script's split named for it through SelectKnown.
int OpenStatement(IVNTConnection &conn, const TSqlCommand &cmd, const TVNTStatementKind &known = {});

// The DDL of a READ or N_READ command: DDL, (table: further DDL,) owner and, by id, name.
int ReadObjectDdl(IVNTConnectionMeta &meta, const TSqlCommand &cmd, std::vector<std::string> &out);
// A file name made from an object kind and name: no folder separators or parent
// references survive, so the file stays inside the backup folder.
std::string SafeFilePart(const std::string &text);
// A session number as typed: digits only once blanks around them are trimmed
// ("020" and " 20" are session 20, as the server reads them); else nothing.
std::optional<std::uint64_t> SessionNumber(std::string_view text);

} // namespace vnt
