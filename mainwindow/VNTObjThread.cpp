/*
 * Loads the details of navigator objects away from the caller's thread. AddExec sends a server job
 * to a detached lookup worker and puts the other jobs into m_queue, which Execute works off one at
 * a time: RunServerStep reads on a cloned connection, and FinishJob passes the lines to OnDone.
 * Both paths call OnDone under the owner's lock; where that lock and m_lock are both needed, the
 * owner's comes first. Breaking is cooperative: m_kill, m_break and m_cancel are tested between
 * steps, and Poll turns them into a BreakSQL while a statement runs.
 */
#include "mainwindow/VNTObjThread.h"

#include "core/VNTNetTools.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "mainwindow/VNTNavNode.h"

#include <algorithm>
#include <chrono>

namespace vnt {

namespace {

// Steady clock: only differences of these values mean anything, and a change of the system time
// neither stretches nor cuts a timeout.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The engine's code of an interrupted statement.
constexpr int kInterrupted = -213;
// Positive, so the tests for `rc < 0` do not take the end of the rows for a failure.
constexpr int kNoMoreRows = 100;

} // namespace

struct TObjThread::TLookups {
    std::mutex lock; // the queue, the cache, the resolver and `stop`
    std::condition_variable wake;
    std::deque<std::unique_ptr<TJob>> queue;
    // Jobs taken from the queue and not yet finished; 0 or 1, as one worker serves them.
    int running = 0;
    bool stop = false;
    // Set once and not reset, so an object starts at most one worker.
    bool started = false;
    bool held = false;
    TResolveHost resolve;
    // Results of this run; a server connected later is looked up anew after a while.
    std::map<std::string, std::pair<THostLookup, std::int64_t>> cache;
    // Held while a result is handed over; the owner takes it to end deliveries.
    std::mutex deliverLock;
    // Read and cleared under `deliverLock` once the worker runs; null means that results are
    // dropped.
    TObjThread *owner = nullptr;
};

namespace {

TObjThread::THostLookup SystemLookup(const std::string &host)
{
    // One forward lookup; the name comes from the address found.
    TObjThread::THostLookup r;
    r.Address = LookupHostAddr(host, "", false);
    // A host without an address still gets a name to show: "db7" becomes "unknown [db7]".
    r.Name = r.Address.empty() ? "unknown [" + host + "]" : LookupHostName(r.Address);
    return r;
}

constexpr std::int64_t kLookupKeptMs = 60000;

} // namespace

TObjThread::TObjThread(std::recursive_mutex &ownerLock) : m_ownerLock(ownerLock), m_lookups(std::make_shared<TLookups>())
{
    m_lookups->owner = this;
    m_lookups->resolve = SystemLookup;
}

void TObjThread::SetResolver(TResolveHost resolve)
{
    std::lock_guard<std::mutex> l(m_lookups->lock);
    // An empty function brings the system lookup back. The cache goes too, as it holds answers of
    // the former resolver.
    m_lookups->resolve = resolve ? std::move(resolve) : TResolveHost(SystemLookup);
    m_lookups->cache.clear();
}

int TObjThread::LookupCount()
{
    std::lock_guard<std::mutex> l(m_lookups->lock);
    return int(m_lookups->queue.size()) + m_lookups->running;
}

void TObjThread::HoldLookups()
{
    std::lock_guard<std::mutex> l(m_lookups->lock);
    m_lookups->held = true;
}

void TObjThread::ReleaseLookups()
{
    {
        // This scope ends before QueueLookup is called, which locks the same non-recursive mutex.
        std::lock_guard<std::mutex> l(m_lookups->lock);
        if (!m_lookups->held)
            return;
        m_lookups->held = false;
        m_lookups->wake.notify_all();
    }
    // No job: starts the worker when it has not run yet and work waits.
    QueueLookup(nullptr);
}

void TObjThread::QueueLookup(std::unique_ptr<TJob> job)
{
    std::shared_ptr<TLookups> lk = m_lookups;
    std::lock_guard<std::mutex> l(lk->lock);
    if (lk->stop)
        return;
    if (job) {
        lk->queue.push_back(std::move(job));
        lk->wake.notify_one();
    }
    // The worker starts with the first job that may run; a null job only triggers this check.
    if (lk->started || lk->held || lk->queue.empty())
        return;
    lk->started = true;
    // Detached: a lookup stuck in the system's resolver must not hold up the
    // program's end. It keeps the shared state alive and finds the owner gone.
    std::thread([lk] {
        for (;;) {
            std::unique_ptr<TJob> job;
            TResolveHost resolve;
            {
                std::unique_lock<std::mutex> l(lk->lock);
                lk->wake.wait(l, [&] { return lk->stop || (!lk->held && !lk->queue.empty()); });
                if (lk->stop)
                    return;
                job = std::move(lk->queue.front());
                lk->queue.pop_front();
                ++lk->running;
                // A copy, so the lookup runs without the lock and SetResolver can swap the
                // function meanwhile.
                resolve = lk->resolve;
            }
            Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>(false);
            Ref<IVNTConnection> conn;
            if (mgr)
                mgr->GetConnectionByID(job->DefName, conn);
            Ref<IVNTDefinition> def = conn ? conn->GetDefinition() : Ref<IVNTDefinition>();
            const std::string host = def ? def->GetAsString("HOSTNAME") : std::string();
            // Released before the lookup, so one that hangs keeps no reference to the connection,
            // definition or manager.
            conn = nullptr;
            def = nullptr;
            mgr = nullptr;
            THostLookup found;
            bool cached = false;
            {
                std::lock_guard<std::mutex> l(lk->lock);
                // Keyed by host, so definitions on one host share an answer. One stored at 10000
                // ms serves until 69999 ms and is looked up again from 70000 ms.
                if (auto it = lk->cache.find(host); it != lk->cache.end() && NowMs() - it->second.second < kLookupKeptMs) {
                    found = it->second.first;
                    cached = true;
                }
            }
            if (!cached) {
                found = resolve(host);
                std::lock_guard<std::mutex> l(lk->lock);
                lk->cache[host] = {found, NowMs()};
            }
            if (job->Lines.Count() > 0)
                job->Lines.Put(0, job->Lines.Names(0) + "=" + found.Name);
            if (job->Lines.Count() > 1)
                job->Lines.Put(1, job->Lines.Names(1) + "=" + found.Address);
            {
                std::lock_guard<std::mutex> d(lk->deliverLock);
                if (lk->owner)
                    lk->owner->DeliverLookup(*job);
            }
            // Counted down only after the delivery, so LookupCount does not reach 0 while a result
            // is still on its way.
            std::lock_guard<std::mutex> l(lk->lock);
            --lk->running;
        }
    }).detach();
}

void TObjThread::DeliverLookup(TJob &job)
{
    // Taken while the worker holds `deliverLock`: the order is `deliverLock` first, then the
    // owner's lock.
    std::lock_guard<std::recursive_mutex> owner(m_ownerLock);
    if (OnDone) {
        try {
            OnDone(job.Name, job.Record, job.Lines, 0, job.StmtKind);
        } catch (...) {
            // The owner's callback must not end the lookups.
        }
    }
}

TObjThread::~TObjThread()
{
    Stop();
}

void TObjThread::Start()
{
    // The thread stays joinable until Stop has joined it, so a second Start does nothing.
    if (m_thread.joinable())
        return;
    m_kill = false;
    m_ended = false;
    m_state = osIdle;
    m_thread = std::thread([this] { Execute(); });
}

void TObjThread::Stop(int waitMs)
{
    {
        // Queued lookups go; a running one keeps its thread but hands nothing over.
        std::lock_guard<std::mutex> l(m_lookups->lock);
        m_lookups->stop = true;
        m_lookups->queue.clear();
        m_lookups->wake.notify_all();
    }
    {
        // Waits for a delivery in progress; after this the worker finds no owner. The caller must
        // not hold the owner's lock, or it would wait here for a worker that waits for that lock.
        std::lock_guard<std::mutex> d(m_lookups->deliverLock);
        m_lookups->owner = nullptr;
    }
    if (!m_thread.joinable())
        return;
    m_break = true;
    m_kill = true;
    m_wake.notify_all();
    const std::int64_t until = NowMs() + waitMs;
    // Execute sets m_ended as its last act, so once it is seen only the join is left.
    while (!m_ended && NowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!m_ended) {
        // Stuck in a server call: force the clone down so the call returns.
        std::lock_guard<std::mutex> c(m_cloneLock);
        if (m_clone)
            m_clone->ForceDisconnect();
    }
    // The thread is always joined: it never outlives what it uses.
    m_thread.join();
}

int TObjThread::QueueCount()
{
    std::lock_guard<std::mutex> l(m_lock);
    // Three waiting jobs and one running give 4. Host lookups are not in this figure; LookupCount
    // has them.
    return int(m_queue.size()) + (m_running ? 1 : 0);
}

void TObjThread::AddExec(const std::string &name, int objId, std::uint32_t kind, const std::string &definitionName,
                         const std::string &database, const TStringList &lines, TNodeInfo *record)
{
    auto job = std::make_unique<TJob>();
    job->Name = name;
    job->ObjId = objId;
    job->Kind = kind;
    job->DefName = definitionName;
    job->Database = database;
    job->Lines = lines;
    job->Record = record;
    if (kind == nkServer) {
        QueueLookup(std::move(job));
        return;
    }
    std::deque<std::unique_ptr<TJob>> discarded;
    {
        std::lock_guard<std::mutex> l(m_lock);
        // A pending break concerns the jobs queued before this one. Taking them out here and
        // clearing the flag keeps Execute from discarding the new job along with them.
        if (m_break && !m_kill) {
            discarded = TakeQueue();
            m_break = false;
        }
        m_queue.push_back(std::move(job));
        m_wake.notify_all();
    }
    TellDiscarded(std::move(discarded));
}

std::deque<std::unique_ptr<TObjThread::TJob>> TObjThread::TakeQueue()
{
    // An exchange rather than a plain move: a moved-from deque has no promised content, and the
    // queue must be empty afterwards.
    return std::exchange(m_queue, {});
}

void TObjThread::TellDiscarded(std::deque<std::unique_ptr<TJob>> jobs)
{
    if (jobs.empty() || !OnDiscarded)
        return;
    // m_lock must be free here. FinishJob takes the owner's lock and then m_lock, so the reverse
    // order could deadlock.
    std::lock_guard<std::recursive_mutex> owner(m_ownerLock);
    for (const auto &j : jobs)
        OnDiscarded(j->Record);
}

void TObjThread::Del(TNodeInfo *record)
{
    {
        std::lock_guard<std::mutex> l(m_lookups->lock);
        auto &q = m_lookups->queue;
        for (auto it = q.begin(); it != q.end();)
            it = (*it)->Record == record ? q.erase(it) : it + 1;
    }
    std::lock_guard<std::mutex> l(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end();)
        it = (*it)->Record == record ? m_queue.erase(it) : it + 1;
    // The running job cannot be taken out, only flagged. As the caller holds the owner's lock,
    // FinishJob either sees the flag and skips OnDone or has already come back from it.
    if (m_running && m_running->Record == record)
        m_cancel = true;
}

void TObjThread::Del(const std::vector<const TNodeInfo *> &records)
{
    if (records.empty())
        return;
    // One binary search per job: among 1000 records about ten comparisons. Unsorted input would
    // leave jobs of removed records in the queue.
    auto gone = [&](const TNodeInfo *r) { return std::binary_search(records.begin(), records.end(), r); };
    {
        std::lock_guard<std::mutex> l(m_lookups->lock);
        auto &q = m_lookups->queue;
        q.erase(std::remove_if(q.begin(), q.end(), [&](const auto &j) { return gone(j->Record); }), q.end());
    }
    std::lock_guard<std::mutex> l(m_lock);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [&](const auto &j) { return gone(j->Record); }),
                  m_queue.end());
    if (m_running && gone(m_running->Record))
        m_cancel = true;
}

void TObjThread::Prefer(TNodeInfo *record)
{
    std::lock_guard<std::mutex> l(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
        if ((*it)->Record == record) {
            if (it != m_queue.begin()) {
                // Moved out before the erase, which would destroy the job with its slot. The
                // others keep their order: A B C with C preferred becomes C A B.
                std::unique_ptr<TJob> job = std::move(*it);
                m_queue.erase(it);
                m_queue.push_front(std::move(job));
            }
            return;
        }
}

void TObjThread::Break()
{
    // Only the flag is set here. The running step ends when it or Poll sees it, and the queue is
    // emptied by Execute or by the next AddExec.
    m_break = true;
    m_wake.notify_all();
}

void TObjThread::Poll()
{
    const std::int64_t start = m_stepStart;
    // A start of 0 means that no step is being timed, and a TimeoutMs of 0 or less sets no limit.
    // With 20000, a step begun at 5000 ms is broken by the first poll after 25000 ms.
    const bool timedOut = TimeoutMs > 0 && start > 0 && NowMs() - start > TimeoutMs;
    if (Stopping() || timedOut) {
        std::lock_guard<std::mutex> c(m_cloneLock);
        if (m_clone)
            m_clone->BreakSQL();
    }
}

void TObjThread::Execute()
{
    m_state = osIdle;
    for (;;) {
        std::unique_ptr<TJob> job;
        std::deque<std::unique_ptr<TJob>> discarded;
        {
            std::unique_lock<std::mutex> l(m_lock);
            // Break and Stop set their flags without m_lock, so a notification can fall between
            // the test and the sleep. The half second bounds how long such a one goes unnoticed.
            m_wake.wait_for(l, std::chrono::milliseconds(500), [this] { return m_kill || m_break || !m_queue.empty(); });
            if (m_kill)
                break;
            if (m_break) {
                discarded = TakeQueue();
                m_break = false;
            }
        }
        if (!discarded.empty()) {
            TellDiscarded(std::move(discarded));
            continue;
        }
        {
            // The lock was released in between and the wait may have timed out, so the queue can
            // be empty here.
            std::unique_lock<std::mutex> l(m_lock);
            if (m_queue.empty())
                continue;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Points into the job this function owns; FinishJob clears it before the job is
            // destroyed. m_cancel is reset under the same lock, so a Del for this job cannot be
            // lost.
            m_running = job.get();
            m_cancel = false;
            m_state = osScheduled;
        }
        int columns = 0;
        bool withResult = false;
        try {
            m_state = osExecuting;
            withResult = RunServerStep(*job, columns);
        } catch (...) {
            // A failing engine ends the job; the record keeps what it had.
            withResult = false;
        }
        // Reached after a failure too: the owner gets OnDone for every job that was not cancelled.
        FinishJob(std::move(job), columns, withResult);
    }
    m_state = osEnding;
    DropClone();
    {
        std::lock_guard<std::mutex> l(m_lock);
        // Jobs left at the end are dropped without a call of OnDiscarded.
        m_queue.clear();
    }
    m_ended = true;
}

bool TObjThread::RunServerStep(TJob &job, int &columns)
{
    if (m_clone && m_cloneDef != job.DefName)
        DropClone();
    if (!m_clone) {
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>(false);
        Ref<IVNTConnection> conn;
        if (mgr)
            mgr->GetConnectionByID(job.DefName, conn);
        if (!conn)
            return false;
        Ref<IVNTConnection> clone;
        conn->CloneConnection(clone);
        if (!clone)
            return false;
        ++m_clonesMade;
        // Notes the kind of the latest statement in the job, from where FinishJob passes it to
        // OnDone.
        clone->SetOnStmt([this](IVNTConnection *, int kind, int, const std::string &) {
            if (m_running)
                m_running->StmtKind = kind;
        });
        // Poll and Stop use m_clone under this lock, so it is replaced only while holding it.
        std::lock_guard<std::mutex> c(m_cloneLock);
        m_clone = clone;
        m_cloneDef = job.DefName;
        m_cloneDB.clear();
    }
    if (!m_clone->GetConnected()) {
        m_cloneDB.clear();
        if (m_clone->connect("", 0) != 0)
            return false;
    }
    // After a reconnect the clone may be on another database than it was put on.
    std::string actual;
    if (Ref<IVNTConnectionMeta> meta = m_clone->GetMeta())
        meta->GetCurDatabase(actual);
    // Both are compared: after a reconnect m_cloneDB is empty, and `actual` shows where the clone
    // really is. Without meta data `actual` stays empty, so a named database is selected again for
    // each job.
    if (m_cloneDB != job.Database || actual != job.Database) {
        // Handles are kept for one database only, so they are given back before the switch.
        for (auto &[key, handle] : m_prepared)
            m_clone->UnPrepareStmt(handle);
        m_prepared.clear();
        const int sel = m_clone->SelectDB(job.Database);
        m_clone->SetIsolation(0);
        if (sel != 0) {
            // Forgotten, so the next job selects its database anew instead of relying on the
            // failed switch.
            m_cloneDB.clear();
            return false;
        }
        m_cloneDB = job.Database;
    }
    const std::string key = LoadKindKey(job.Kind);
    // A kind without a key has nothing to read; the job ends with the lines it came with.
    if (key.empty())
        return false;
    TVNTStmtHandle handle = nullptr;
    // One handle per key is reused by later jobs on this clone. If preparing fails, the handle
    // stays null and GetInfo is used below.
    if (auto it = m_prepared.find(key); it != m_prepared.end()) {
        handle = it->second;
    } else if (m_clone->PrepInfo(key, handle) == 0 && handle) {
        m_prepared[key] = handle;
    } else {
        handle = nullptr;
    }

    // An object with an id is addressed by it: id 42 gives "42", while id 0 with the name
    // "customer" gives "customer".
    const std::string object = job.ObjId > 0 ? std::to_string(job.ObjId) : job.Name;
    std::string countedRows;
    int rc = 0;
    // Armed once per clone: arming waits on the engine, and consecutive jobs share the clone.
    if (!m_pollArmed) {
        m_clone->BreakCallBack(500, 0, [this](std::intptr_t) { Poll(); });
        m_pollArmed = true;
    }
    try {
        if (LoadKindOf(job.Kind) == nkTable) {
            m_stepStart = NowMs();
            // When the statistics cannot be refreshed the rows are counted instead. m_stepStart is
            // set anew for each step, so with the default limit refresh, count and read may take
            // 20 seconds each.
            if (m_clone->RefreshTableStatistics(job.Name) < 0) {
                m_stepStart = NowMs();
                std::int64_t count = 0;
                Ref<IVNTConnectionMeta> meta = m_clone->GetMeta();
                rc = meta ? meta->CountTableRecords(job.Name, count) : 4;
                if (rc == 0)
                    countedRows = std::to_string(count);
            }
        }
        if (handle)
            m_clone->SetInfo(key, handle, object);
        // An interrupted count costs only the row number; the properties are still read. Any other
        // error ends the job, as does 4, set when there is no meta data.
        if (rc == 0 || rc == kInterrupted) {
            m_stepStart = NowMs();
            if (handle)
                rc = m_clone->OpenPrepared(handle);
            else
                rc = job.ObjId > 0 ? m_clone->GetInfo(key, job.ObjId) : m_clone->GetInfo(key, job.Name);
        }
    } catch (...) {
        // A start left standing would make a later poll time a step that is long over.
        m_stepStart = 0;
        throw;
    }
    m_stepStart = 0;
    if (rc != 0)
        return false;
    m_state = osReading;
    ReadRows(job, columns);
    if (!countedRows.empty()) {
        // The fresh count replaces the value just read, and only if the result has that line: 1500
        // counted rows give "nrows=1500".
        const int i = job.Lines.IndexOfName("nrows");
        if (i >= 0)
            job.Lines.Put(i, "nrows=" + countedRows);
    }
    if (handle)
        m_clone->ClosePrepared(handle);
    else
        m_clone->Close();
    return true;
}

void TObjThread::ReadRows(TJob &job, int &columns)
{
    int count = 0;
    if (m_clone->FieldCount(count) != 0 || count <= 0)
        return;
    columns = count;
    int rc = m_clone->FetchNext();
    // A failure on the very first fetch raises the break flag, so the jobs still queued are
    // discarded as well; this job keeps its old lines.
    if (rc < 0) {
        m_break = true;
        return;
    }
    TStringList lines;
    while (!Stopping() && rc != kNoMoreRows && !m_clone->Eof()) {
        for (int c = 0; c < count && !Stopping(); ++c) {
            std::string name, value;
            bool isNull = false;
            m_clone->FieldName(c, name);
            // Names are numbered from 0 and values from 1, so the name at c belongs to the value
            // at c + 1. Three rows of two columns give six lines.
            m_clone->FieldValue(c + 1, value, isNull, nullptr);
            lines.Add(name + "=" + value);
        }
        rc = m_clone->FetchNext();
        // Unlike a failed first fetch, a later one only ends the loop, and the rows read so far
        // are used.
        if (rc < 0)
            break;
    }
    // Collected apart and assigned at the end, so a break leaves the old lines rather than a
    // partial set.
    if (!Stopping())
        job.Lines.Assign(lines);
}

void TObjThread::FinishJob(std::unique_ptr<TJob> job, int columns, bool withResult)
{
    (void)withResult; // a failed job hands back the lines the record had
    bool cancelled = false;
    {
        std::lock_guard<std::recursive_mutex> owner(m_ownerLock);
        // Decided under the owner's lock, under which Del is called, so a record cannot be
        // cancelled between this test and OnDone.
        cancelled = m_cancel || m_kill;
        if (!cancelled && OnDone) {
            try {
                OnDone(job->Name, job->Record, job->Lines, columns, job->StmtKind);
            } catch (...) {
                // The owner's callback must not end the loader.
            }
        }
        // Cleared while the job still exists, so Del does not follow a pointer to a destroyed one.
        std::lock_guard<std::mutex> l(m_lock);
        m_running = nullptr;
    }
    bool keep = false;
    if (!cancelled) {
        // Consecutive jobs of one definition share the clone.
        std::lock_guard<std::mutex> l(m_lock);
        // The clone stays only if the next job reads from the same definition. With an empty queue
        // or after a cancelled job it is dropped, so no idle connection remains.
        keep = !m_queue.empty() && m_queue.front()->DefName == m_cloneDef;
    }
    if (!keep)
        DropClone();
    m_cancel = false;
    m_state = osIdle;
}

void TObjThread::DropClone()
{
    Ref<IVNTConnection> clone;
    {
        std::lock_guard<std::mutex> c(m_cloneLock);
        // Taken out under the lock and closed outside it, so Poll and Stop find null instead of
        // waiting for the disconnect.
        clone = std::move(m_clone);
        m_clone = nullptr;
    }
    if (clone) {
        if (m_pollArmed)
            clone->BreakCallBack(-1, 0, {});
        for (auto &[key, handle] : m_prepared)
            clone->UnPrepareStmt(handle);
        clone->SetOnStmt({});
        if (clone->GetConnected())
            clone->Disconnect();
    }
    // The next clone needs its own poll callback, so the mark goes with this one.
    m_pollArmed = false;
    m_prepared.clear();
    m_cloneDef.clear();
    m_cloneDB.clear();
}

} // namespace vnt
