#pragma once
// Workers that unload tables into unload files and load unload files into
// tables in parallel, each on its own connection to the server, for the
// database backup and restore. A pool owns the workers and one job queue; each
// worker takes the next job when it is free, so a long table never holds up the
// others. A failing job stops the pool from starting more: the jobs not run are
// marked skipped, and the pool's result is the first failure.
#include "core/VNTObject.h"
#include "engines/informix/backup/VNTIfxTableIO.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

class TVNTInformix;

// One queued job. The pool's caller makes it, the worker fills the outcome;
// the caller reads the outcome after Wait returned.
struct TIfxTableJob {
    enum class State { Queued, Running, Done, Failed, Skipped };
    std::string owner;      // load: the unquoted owner of a qualified name given as table
    std::string table;      // load: the unquoted name; unload: the name as given
    std::string file;       // unload file to write or to read
    std::int64_t rows = 0;  // load: rows announced by the backup; unload: rows written
    int columns = 0;        // load: columns announced (checked when > 0, else 38); unload: set
    int rowSize = 0;        // unload: the table's row size from the catalogue (when tableId > 0)
    std::uint64_t bytes = 0; // unload: length of the file written
    std::uint32_t crc = 0;   // unload: its CRC-32
    int tableId = 0;        // unload: the table's catalogue id (0 unknown)
    int position = 0;       // the caller's index of the table
    void *tag = nullptr;    // the caller's record of the table
    int retries = 0;        // times the job was run again after an exception (0 or 1)
    State state = State::Queued;
    int result = 0;         // 0, or the code of the failure (-213 when cancelled)
    std::string message;    // error text of a failure
};

// Runs on the worker's connection after a job succeeded (the backup reads the
// table's DDL here); a non-zero result fails the job with it.
using TIfxJobDone = std::function<int(TVNTInformix &conn, TIfxTableJob &job)>;
// Called by Wait every 100 ms and after each job: jobs ended and all jobs;
// false cancels the pool.
using TIfxPoolProgress = std::function<bool(int done, int total)>;

class TIfxTablePool;

// A worker thread with its own connection (made in the caller's thread from the
// origin's definition, connected to the origin's current database in the
// worker's thread).
class TIfxTableThread {
public:
    // State numbers: 0 made, 1 idle, 2 job announced, 4 working, 5 ending.
    enum : int { Made = 0, Idle = 1, Announced = 2, Working = 4, Ending = 5 };
    TIfxTableThread(TIfxTablePool &pool, Ref<TVNTInformix> conn, std::string database);
    virtual ~TIfxTableThread();
    TIfxTableThread(const TIfxTableThread &) = delete;
    TIfxTableThread &operator=(const TIfxTableThread &) = delete;

    void Start();
    void Join();
    int State() const { return m_state.load(); }
    int Error() const { return m_error.load(); }

protected:
    virtual int RunJob(TVNTInformix &conn, TIfxTableJob &job) = 0;
    TIfxTablePool &m_pool;

private:
    void Execute();

    Ref<TVNTInformix> m_conn;
    std::string m_database;
    std::thread m_thread;
    std::atomic<int> m_state{Made};
    std::atomic<int> m_error{0};
};

// Writes one table's rows into the job's unload file ("|" delimited, no header).
class TUnloadThread : public TIfxTableThread {
public:
    using TIfxTableThread::TIfxTableThread;

protected:
    int RunJob(TVNTInformix &conn, TIfxTableJob &job) override;
};

// Reads the job's unload file into its table (one transaction per table in a
// logged database).
class TLoadThread : public TIfxTableThread {
public:
    using TIfxTableThread::TIfxTableThread;

protected:
    int RunJob(TVNTInformix &conn, TIfxTableJob &job) override;
};

class TIfxTablePool {
public:
    enum class Kind { Unload, Load };
    // `workers` is at least 1; workers are made as jobs arrive, up to that many.
    TIfxTablePool(TVNTInformix &origin, Kind kind, int workers);
    ~TIfxTablePool(); // cancels and joins every worker
    TIfxTablePool(const TIfxTablePool &) = delete;
    TIfxTablePool &operator=(const TIfxTablePool &) = delete;

    void SetDelimiter(char delimiter) { m_delimiter = delimiter; }
    char Delimiter() const { return m_delimiter; }
    void SetOnJobDone(TIfxJobDone done) { m_onDone = std::move(done); }

    // Queues a job (dropped as skipped when the pool failed or was cancelled).
    void AddExec(std::shared_ptr<TIfxTableJob> job);
    // Drops every job not yet started (marked skipped).
    void ClearExecs();
    // Waits until every job ended: 0, the first failure's code, or -213 when
    // cancelled (through Cancel or the progress callback). Jobs not run are
    // marked skipped. The workers have ended when it returns.
    int Wait(const TIfxPoolProgress &progress = {});
    // Stops the pool: running jobs end after their current row with -213.
    void Cancel();
    int Error() const { return m_error.load(); }
    const std::atomic<bool> &StopFlag() const { return m_stop; }

private:
    friend class TIfxTableThread;
    // The next job for a worker, or null when the queue is empty (the worker ends).
    std::shared_ptr<TIfxTableJob> Take();
    void Finished(TIfxTableJob &job, int code);
    // A worker that cannot work (no connection): the pool fails with the code.
    void Failed(int code, const std::string &text);
    void SkipQueued(); // with the lock held

    TVNTInformix &m_origin;
    Kind m_kind;
    int m_max;
    char m_delimiter = '|';
    TIfxJobDone m_onDone;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<TIfxTableJob>> m_queue;
    std::vector<std::shared_ptr<TIfxTableJob>> m_skipped; // kept alive for the caller's reading
    std::vector<std::unique_ptr<TIfxTableThread>> m_threads;
    int m_total = 0, m_ended = 0, m_running = 0;
    bool m_closing = false; // Wait was called: workers end when the queue is empty
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_error{0};
    bool m_failedBeforeStop = false; // under m_mutex: a job had failed when the pool was cancelled
};

} // namespace vnt
