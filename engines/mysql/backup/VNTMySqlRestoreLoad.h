#pragma once
// The load of one table block of a data script by the restore's workers.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnt {

class TVNTMySql;
class TMySqlWorkerPool;

namespace myrestore {

class TDataScriptReader;
struct TBlockFeed;
struct TBlockPlace;

// Joined rows stop short of this, as statements of the parallel dump tools do.
inline constexpr size_t kJoinedStatement = 1 << 20;
// The most rows a session of a shared block takes at once, in script bytes:
// about as many rows as a chunk of the parallel dump tools.
inline constexpr uint64_t kRangeBytes = uint64_t(8) << 20;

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
    // The text that refuses a statement whose bytes are no longer those read
    // before (the script changed while it loads).
    std::string changed;
};

// The hand-over of one table block between its worker and its helpers, under
// the restore's feed lock. A session that waits here for another session of
// the block first ends its transaction (`settle`): the other session's
// statements may wait for that transaction's locks (a foreign key's table
// among them), and the server cannot see a wait that passes through the
// client. Waiting for the script's statements keeps it open: the thread that
// reads the script waits for no session.
class TBlockHandOver {
public:
    // Sends what the session holds; with `endTransaction` also ends its
    // transaction. 0 or the failure.
    using TSettle = std::function<int(bool endTransaction)>;
    enum class TStep {
        Statement, // `place` is the session's next statement
        End,       // the block has nothing more for this session
        Cut,       // the script ends inside the block
        Stop,      // the load stops
        Failed,    // settle failed
    };

    TBlockHandOver(std::mutex &lock, std::condition_variable &cv, std::shared_ptr<TBlockFeed> block, bool helper,
                   std::function<bool()> stopping);

    // A helper joins its block; false when the block takes no more help.
    bool Join();
    // The session's next statement. The block's worker of a shared block takes
    // a statement other than rows as one to look at (`look`): it stays at the
    // front, where no helper passes it, until Took(). A helper gets with it the
    // settings the worker took since (`settings`), to run before its rows.
    // A session of a shared block takes rows a range at a time: the rows at
    // the front up to the next statement other than rows, at most
    // kRangeBytes and a share of what waits, loaded by it alone in the
    // script's order. Sessions that took rows one statement each all insert
    // at the same end of the table's key, into the same pages.
    TStep Next(TBlockPlace &place, bool &look, std::vector<std::string> &settings, const TSettle &settle, int &rc);
    // The block's worker before a statement that needs every row before it:
    // the helpers take no more rows, it ends its own transaction (if helpers
    // are still at work) and waits until they ended, each having committed
    // its own. False when the load stops meanwhile, or settle failed (`rc`).
    bool EndHelpers(const TSettle &settle, int &rc);
    // The block's worker took the statement it looked at; a setting is kept
    // for the helpers.
    void Took(const std::string &statement, bool setting);
    // A helper at its end: whether its rows may be committed.
    bool MayCommit();
    // The settings the worker took since the helper's last rows, so that its
    // session leaves the block as the worker's does.
    std::vector<std::string> SettingsSince();
    // A helper leaves the block.
    void Leave();
    // The block's worker ends: its helpers take nothing more.
    void WorkerEnds();
    // The helpers ended (the block's worker's own knowledge).
    bool HelpersEnded() const { return m_ended; }

private:
    bool mine() const;
    void takeRange(uint64_t taken);

    std::mutex &m_lock;
    std::condition_variable &m_cv;
    const std::shared_ptr<TBlockFeed> m_block;
    const bool m_helper;
    const std::function<bool()> m_stopping;
    bool m_ended = false;
    size_t m_applied = 0; // a helper: the block's settings its session ran
    // The range this session took and how far it is loaded, its own: no
    // other session reads it.
    std::vector<TBlockPlace> m_range;
    size_t m_rangeAt = 0;
};

// A session's stay in its block, ended however its load ends: a helper that
// joined leaves (Leave), the block's worker of a shared block ends the helpers'
// taking (WorkerEnds). End() ends it earlier, where the load's order wants it.
class TBlockStay {
public:
    // A helper joins here; In() says whether the block took it.
    TBlockStay(TBlockHandOver &handOver, bool helper, bool shared);
    ~TBlockStay() { End(); }
    TBlockStay(const TBlockStay &) = delete;
    TBlockStay &operator=(const TBlockStay &) = delete;
    bool In() const { return m_in; }
    void End();

private:
    TBlockHandOver &m_handOver;
    const bool m_helper;
    bool m_in = true;
    bool m_pending; // the end is still to be said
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
