// Restore of a database backup (the DDL script and the data script beside it):
// the connection's side of it; the run itself is TMySqlRestoreRun.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"

namespace vnt {

int TVNTMySql::InternalRestoreDB(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                                 const std::string &, int, const std::string &, int threadCount,
                                 TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    if (!CheckDLL())
        return KeepOperationError(kMyNoLibrary);
    Info().clear();
    ClearBreakAction();
    if (!Session())
        return KeepOperationError(NoSession());
    // Its DDL ends a transaction.
    if (const int rc = RefuseOverOpenWork(); rc != 0)
        return rc;
    myrestore::TRestoreRequest request;
    request.file = file;
    request.lists = lists;
    request.options =
        TBackupOptions::FromWords(static_cast<std::uint32_t>(options), static_cast<std::uint32_t>(kinds));
    request.threadCount = threadCount;
    request.progress = std::move(progress);
    request.tag = tag;
    request.server = DefValue("HOSTNAME") + ":" + DefValue("PORT");
    request.target = database;
    myrestore::TMySqlRestoreRun run(*this, std::move(request));
    return KeepOperationError(run.Run());
}

} // namespace vnt
