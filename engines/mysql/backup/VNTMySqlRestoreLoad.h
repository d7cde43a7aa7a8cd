#pragma once
// The load of one table block of a data script by the restore's workers.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vnt {

class TVNTMySql;
class TMySqlWorkerPool;

namespace myrestore {

class TDataScriptReader;
struct TBlockFeed;

// Joined rows stop short of this, as statements of the parallel dump tools do.
inline constexpr size_t kJoinedStatement = 1 << 20;

// What the workers of a restore's data phase share.
struct TDataLoad {
    TMySqlWorkerPool *pool = nullptr;
    std::atomic<uint64_t> *doneBytes = nullptr;
    std::mutex *feedLock = nullptr;
    std::condition_variable *feedCv = nullptr;
    const TDataScriptReader *dataFile = nullptr;
    // The longest statement a worker makes of the rows of several.
    std::atomic<size_t> joinLimit{kJoinedStatement};
    // A block's table named with the target database (`from`, "`db`.") goes to
    // the scratch (`to`); empty: as the script names it.
    std::string from, to;
};

// Loads a table block's statements on a worker's session. The block's own
// worker runs every statement in the script's order, in one transaction that
// the block's COMMIT ends. A helper (`helper`) of a shared block takes only
// INSERTs from the front, in a transaction of its own, and commits them itself
// when it ends; before rows it runs the settings of the session (SET) that the
// block's worker took before them. The block's worker takes a statement that
// needs the rows before it (its COMMIT) from the feed only once every helper
// ended. A block cut off rolls back.
int LoadBlock(TVNTMySql &conn, TDataLoad &load, const std::shared_ptr<TBlockFeed> &block, bool helper);

} // namespace myrestore
} // namespace vnt
