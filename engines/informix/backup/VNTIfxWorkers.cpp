// Unload and load workers of the backup and restore: one pool, one queue, each
// worker on its own connection.
#include "engines/informix/backup/VNTIfxWorkers.h"

#include "engines/informix/VNTInformix.h"
#include "engines/informix/catalogue/VNTIfxRows.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace vnt {

namespace {

// Codes of a lock held by another session: the statement's own, or a
// statement's failure (an INSERT's -271) for the ISAM code of a lock.
bool isLockConflict(int code, int isam)
{
    switch (code) {
    case -154: case -233: case -243: case -244: case -245: case -263: case -289: case ifxrc::ServerBusy:
        return true;
    default:
        // A negative statement code counts when the ISAM code is one of these: -271 with ISAM -107
        // gives true, while a code of 0 gives false whatever the ISAM value.
        return code < 0 && (isam == -107 || isam == -113 || isam == -143 || isam == -154);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Worker

TIfxTableThread::TIfxTableThread(TIfxTablePool &pool, Ref<TVNTInformix> conn, std::string database)
    : m_pool(pool), m_conn(std::move(conn)), m_database(std::move(database))
{
}

TIfxTableThread::~TIfxTableThread() { Join(); }

void TIfxTableThread::Start()
{
    // The thread ends up in the virtual RunJob, so it is started from here, once the derived
    // object is complete, and not from the constructor.
    m_thread = std::thread([this] { Execute(); });
}

void TIfxTableThread::Join()
{
    // joinable is false before Start and after a first join, so Wait, the pool's destructor and
    // this object's destructor can each call Join.
    if (m_thread.joinable())
        m_thread.join();
}

void TIfxTableThread::Execute()
{
    // Workers yield to the program's own threads.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
    // Connecting in the worker's thread lets AddExec go on queueing while the server answers.
    const int connected = m_conn->connect(m_database, 0);
    if (connected != 0) {
        std::string text;
        m_conn->GetErrorText(text);
        m_error = connected;
        // No job has been taken yet, so this goes through Failed and not Finished. Failed skips
        // the queued jobs, which lets m_ended reach m_total and Wait return even when no worker
        // could connect.
        m_pool.Failed(connected, "connect: " + text);
        m_state = Ending;
        m_conn = nullptr;
        return;
    }
    m_state = Idle;
    while (std::shared_ptr<TIfxTableJob> job = m_pool.Take()) {
        m_state = Working;
        int code = 0;
        // A normal return leaves the loop at once, whatever its code; an exception runs the job a
        // second time. A second exception finds retries at 1 and leaves with code -1 and its text.
        // m_onDone is inside the try, so an exception from it repeats RunJob as well.
        for (;;) {
            try {
                code = RunJob(*m_conn, *job);
                if (code == 0 && m_pool.m_onDone)
                    code = m_pool.m_onDone(*m_conn, *job);
                break;
            } catch (const std::exception &e) {
                code = -1;
                job->message = e.what();
            } catch (...) {
                code = -1;
                job->message = "exception";
            }
            if (job->retries > 0)
                break;
            ++job->retries;
            job->message.clear();
        }
        // A failure without a text of its own, such as a code returned by m_onDone, takes the
        // connection's error text, read while the worker still holds the connection.
        if (code != 0 && job->message.empty())
            m_conn->GetErrorText(job->message);
        if (code != 0)
            m_error = code;
        m_pool.Finished(*job, code);
        m_state = Idle;
    }
    m_state = Ending;
    m_conn->Disconnect();
    m_conn = nullptr;
}

int TUnloadThread::RunJob(TVNTInformix &conn, TIfxTableJob &job)
{
    TIfxUnloadRequest request;
    request.source = job.table;
    request.file = job.file;
    request.delimiter = m_pool.Delimiter();
    request.stop = &m_pool.StopFlag();
    TIfxTableStats stats;
    std::string message;
    const int code = conn.UnloadToFile(request, stats, message);
    // Stored before the code is looked at, so a failed or cancelled unload also hands over what
    // the stats hold.
    job.rows = stats.rows;
    job.columns = stats.columns;
    job.bytes = stats.bytes;
    job.crc = stats.crc;
    if (code != 0) {
        job.message = message;
        return code;
    }
    if (job.tableId > 0) {
        TIfxRows rows;
        // Row 0 of a result holds the column names, so the value is in row 1. A failed read here
        // fails the job although its file was written.
        const int read = conn.SendCmdResult("select rowsize from systables where tabid=" + std::to_string(job.tableId),
                                            rows.data, message, false);
        if (!IfxReadOk(read)) {
            job.message = message;
            return read;
        }
        job.rowSize = std::atoi(rows.Get(1, std::size_t(0)).c_str());
    }
    return 0;
}

int TLoadThread::RunJob(TVNTInformix &conn, TIfxTableJob &job)
{
    TIfxLoadRequest request;
    // Quoting the owner keeps its letter case, while the name goes in as given: owner Joe and
    // table orders make "Joe".orders.
    request.table = job.owner.empty() ? job.table : "\"" + job.owner + "\"." + job.table;
    request.file = job.file;
    request.delimiter = m_pool.Delimiter();
    request.expectColumns = job.columns > 0 ? job.columns : -1;
    request.expectRows = job.rows > 0 ? job.rows : -1;
    request.stop = &m_pool.StopFlag();
    TIfxTableStats stats;
    std::string message;
    // Loads into one database may meet each other's locks (a server that
    // locks the whole database for a writer): a load that found its table
    // locked and left no row (rolled back, or refused before its first row)
    // starts again while the pool runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    int code = 0;
    for (;;) {
        message.clear();
        code = conn.LoadFromFile(request, stats, message);
        // Another round needs a lock conflict, 0 rows, no stop and time left; success or another
        // error ends the loop. The ISAM code is read right after the load, before a further
        // statement on this connection can replace it.
        if (!isLockConflict(code, conn.LastIsam()) || stats.rows != 0 || m_pool.StopFlag().load() ||
            std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (code != 0)
        job.message = message;
    else
        job.rows = stats.rows;
    return code;
}

// ---------------------------------------------------------------------------
// Pool

TIfxTablePool::TIfxTablePool(TVNTInformix &origin, Kind kind, int workers)
    : m_origin(origin), m_kind(kind), m_max(std::max(1, workers))
{
}

TIfxTablePool::~TIfxTablePool()
{
    // Cancel comes first so that a worker in the middle of a table sees the stop flag. The joins
    // must finish before the members are destroyed, since workers use the mutex, the queue and the
    // flag up to their last Take.
    Cancel();
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    for (auto &t : m_threads)
        t->Join();
}

void TIfxTablePool::AddExec(std::shared_ptr<TIfxTableJob> job)
{
    if (!job)
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_total;
    // A job refused here counts in both m_total and m_ended; otherwise the two would not meet and
    // Wait would hang.
    if (m_stop.load() || m_error.load() != 0) {
        job->state = TIfxTableJob::State::Skipped;
        ++m_ended;
        m_skipped.push_back(std::move(job));
        m_changed.notify_all();
        return;
    }
    job->state = TIfxTableJob::State::Queued;
    m_queue.push_back(std::move(job));
    // A worker is added when there is more work than workers. With one worker running a job and
    // one job queued, busy is 2 and a second worker starts; with that worker idle, busy is 1 and
    // it takes the job itself.
    const std::size_t busy = m_queue.size() + static_cast<std::size_t>(m_running);
    if (static_cast<int>(m_threads.size()) < m_max && m_threads.size() < busy) {
        // The connection is made here, in the caller's thread; the worker only
        // connects and uses it.
        Ref<TVNTInformix> conn(TVNTObject::Create<TVNTInformix>(m_origin.GetDefinition().get(), m_origin.Manager()));
        std::unique_ptr<TIfxTableThread> thread;
        if (m_kind == Kind::Unload)
            thread = std::make_unique<TUnloadThread>(*this, conn, m_origin.CurrentDatabase());
        else
            thread = std::make_unique<TLoadThread>(*this, conn, m_origin.CurrentDatabase());
        thread->Start();
        m_threads.push_back(std::move(thread));
    }
    m_changed.notify_all();
}

void TIfxTablePool::ClearExecs()
{
    std::lock_guard<std::mutex> g(m_mutex);
    SkipQueued();
    m_changed.notify_all();
}

void TIfxTablePool::SkipQueued()
{
    // Skipped jobs count as ended. Running jobs have already left the queue and are counted by
    // Finished.
    for (auto &job : m_queue) {
        job->state = TIfxTableJob::State::Skipped;
        ++m_ended;
        m_skipped.push_back(std::move(job));
    }
    m_queue.clear();
}

std::shared_ptr<TIfxTableJob> TIfxTablePool::Take()
{
    std::unique_lock<std::mutex> g(m_mutex);
    // m_closing alone does not send a worker home: it still drains the queue and gets null when
    // nothing is left. A stop or an error gives null at once, even with jobs queued.
    m_changed.wait(g, [&] { return !m_queue.empty() || m_closing || m_stop.load() || m_error.load() != 0; });
    if (m_queue.empty() || m_stop.load() || m_error.load() != 0)
        return nullptr;
    std::shared_ptr<TIfxTableJob> job = std::move(m_queue.front());
    m_queue.pop_front();
    job->state = TIfxTableJob::State::Running;
    ++m_running;
    return job;
}

void TIfxTablePool::Finished(TIfxTableJob &job, int code)
{
    std::lock_guard<std::mutex> g(m_mutex);
    job.result = code;
    job.state = code == 0 ? TIfxTableJob::State::Done : TIfxTableJob::State::Failed;
    --m_running;
    ++m_ended;
    if (code != 0) {
        int none = 0;
        // The exchange works from 0 alone, so the first failure stays: -271 followed by -107
        // leaves -271.
        m_error.compare_exchange_strong(none, code);
        // A failure stops the pool: later jobs are not started.
        SkipQueued();
    }
    m_changed.notify_all();
}

void TIfxTablePool::Failed(int code, const std::string &)
{
    std::lock_guard<std::mutex> g(m_mutex);
    int none = 0;
    m_error.compare_exchange_strong(none, code);
    SkipQueued();
    m_changed.notify_all();
}

void TIfxTablePool::Cancel()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // Recorded by the first Cancel only. A later one, such as the destructor's, could take
        // failures caused by the first for earlier ones.
        if (!m_stop.load())
            m_failedBeforeStop = m_error.load() != 0;
        m_stop = true;
        SkipQueued();
    }
    m_changed.notify_all();
}

int TIfxTablePool::Wait(const TIfxPoolProgress &progress)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    for (;;) {
        int done = 0, total = 0;
        bool finished = false;
        {
            std::unique_lock<std::mutex> g(m_mutex);
            // The notify of a single job does not end this wait unless it was the last one;
            // otherwise 100 ms pass. The counts are copied under the lock and the callback runs
            // without it, because Cancel locks the same mutex.
            m_changed.wait_for(g, std::chrono::milliseconds(100), [&] { return m_ended >= m_total; });
            done = m_ended;
            total = m_total;
            finished = m_ended >= m_total;
        }
        if (progress && !progress(done, total))
            Cancel();
        if (finished)
            break;
    }
    for (auto &t : m_threads)
        t->Join();
    // A job that fails because the pool was cancelled under it (an interrupted
    // statement, a lock it lost) is the cancel's doing: the pool was cancelled.
    bool failedFirst = false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        failedFirst = m_failedBeforeStop;
    }
    // If a job failed with -271 and the caller cancelled afterwards, failedFirst is true and -271
    // is returned. If the cancel came first, the codes of the jobs it interrupted are passed over
    // and the result is Cancelled.
    if (m_stop.load() && !failedFirst)
        return ifxio::Cancelled;
    const int error = m_error.load();
    if (error != 0)
        return error;
    return m_stop.load() ? ifxio::Cancelled : 0;
}

} // namespace vnt
