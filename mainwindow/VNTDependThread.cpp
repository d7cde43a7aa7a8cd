/*
 * Runs dependency queries one after another on a worker thread, so the caller does not wait for
 * the server. AddExec queues a job, Execute takes it, Run collects its text lines, and OnDone
 * receives them on the worker thread. The queue and the running job's state are shared under
 * m_lock, which is not held while a query runs or OnDone is called. Break empties the queue and
 * stops the running query, Del drops the jobs of given nodes, and Stop ends the thread.
 */
#include "mainwindow/VNTDependThread.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"

#include <algorithm>
#include <chrono>

namespace vnt {

namespace {

// The steady clock keeps the time limit right when the system time is changed.
long long Tick()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Filled to `width`; a longer part is kept whole with one blank after it, so the
// columns never run together.
std::string Padded(std::string s, std::size_t width)
{
    s.append(s.size() < width ? width - s.size() : 1, ' ');
    return s;
}

} // namespace

TDependThread::TDependThread() = default;

TDependThread::~TDependThread()
{
    Stop();
}

// With kind "V", a ten-character created text and owner "shop" the parts fill 8, 11 and 20 places,
// so the name starts after 39 characters.
std::string TDependThread::ResultLine(const std::string &owner, const std::string &name, const std::string &kind,
                                      const std::string &created)
{
    return Padded("[" + kind + "]", 8) + Padded(created, 11) + Padded("'" + owner + "'.", 20) + name;
}

void TDependThread::Start()
{
    if (m_thread.joinable())
        return;
    m_end = false;
    m_thread = std::thread([this] { Execute(); });
}

// Must not be called from OnDone: that runs on the worker, which cannot join itself.
void TDependThread::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_end = true;
        m_break = true;
        m_queue.clear();
    }
    // The lock is released by now; the worker needs it to see m_end and leave, so joining under it
    // would hang.
    m_wake.notify_all();
    m_thread.join();
}

void TDependThread::AddExec(TJob job)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        // With no job running, an old break has nothing left to stop; left set, it would make
        // Execute throw the new job away. While a job runs the break stays, so that job still sees
        // it.
        if (m_break && !m_running) {
            m_queue.clear();
            m_break = false;
        }
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void TDependThread::Break()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_break = true;
    m_queue.clear();
}

// `nodes` must be sorted, as the lookup is a binary search. Queued jobs are erased; a running one
// is marked cancelled, which interrupts its query.
void TDependThread::Del(const std::vector<const void *> &nodes)
{
    auto gone = [&](const void *n) { return std::binary_search(nodes.begin(), nodes.end(), n); };
    std::lock_guard<std::mutex> l(m_lock);
    std::erase_if(m_queue, [&](const TJob &j) { return gone(j.Node); });
    if (m_running && gone(m_runningNode))
        m_cancel = true;
}

bool TDependThread::Idle()
{
    std::lock_guard<std::mutex> l(m_lock);
    // m_running stays set until OnDone has returned, so a result still being handed over does not
    // count as idle.
    return !m_running && m_queue.empty();
}

void TDependThread::Execute()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_wake.wait(l, [&] { return m_end || !m_queue.empty(); });
            if (m_end)
                break;
            if (m_break) {
                m_queue.clear();
                m_break = false;
                continue;
            }
            job = m_queue.front();
            m_queue.pop_front();
            m_running = true;
            m_runningNode = job.Node;
            m_cancel = false;
        }
        TStringList lines;
        try {
            Run(job, lines);
        } catch (...) {
            lines.Clear();
            Release(false);
        }
        bool cancelled = false;
        bool keep = false;
        {
            std::lock_guard<std::mutex> l(m_lock);
            // A cancelled job gives no OnDone call, while one stopped by Break or the time limit
            // still reports the lines it has, perhaps none.
            cancelled = m_cancel || m_end;
            // The clone and its prepared queries serve the next job of the same server and database.
            keep = !cancelled && !m_queue.empty() && m_queue.front().DefName == m_connDef &&
                   m_queue.front().Database == m_connDb;
        }
        if (!cancelled && OnDone)
            OnDone(job, lines);
        if (!keep)
            Release(false);
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_running = false;
            m_runningNode = nullptr;
            m_cancel = false;
        }
    }
    Release(false);
}

// Queries are unprepared while their connection still exists. With keepClone only the connection
// survives; m_connDb is cleared either way, so Run selects the database again.
void TDependThread::Release(bool keepClone)
{
    if (m_conn) {
        if (m_from)
            m_conn->UnPrepareStmt(m_from);
        if (m_to)
            m_conn->UnPrepareStmt(m_to);
        m_from = m_to = nullptr;
        if (!keepClone) {
            if (m_conn->GetConnected())
                m_conn->Disconnect();
            m_conn = nullptr;
            m_connDef.clear();
        }
    }
    m_connDb.clear();
}

void TDependThread::Run(const TJob &job, TStringList &lines)
{
    if (m_conn && m_connDef != job.DefName)
        Release(false);
    if (m_conn && m_connDb != job.Database)
        Release(true);
    if (!m_conn) {
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>(false);
        Ref<IVNTConnection> main;
        if (mgr)
            mgr->GetConnectionByID(job.DefName, main);
        if (!main)
            return;
        main->CloneConnection(m_conn);
        if (!m_conn)
            return;
        ++m_clones;
        m_connDef = job.DefName;
    }
    if (!m_conn->GetConnected() && m_conn->connect("", 0) != 0) {
        Release(false);
        return;
    }
    if (m_connDb != job.Database) {
        m_conn->SelectDB(job.Database);
        m_conn->SetIsolation(0);
        m_connDb = job.Database;
    }
    // Both directions are prepared once per database; a handle that failed stays null and is tried
    // again by the next job.
    if (!m_from && m_conn->PrepFromDep(m_from) != 0)
        m_from = nullptr;
    if (!m_to && m_conn->PrepToDep(m_to) != 0)
        m_to = nullptr;
    TVNTStmtHandle handle = job.Direction == 0 ? m_from : m_to;
    if (!handle)
        return;
    // An ObjId of 42 gives the key "42"; at 0 or below the name is used.
    const std::string key = job.ObjId > 0 ? std::to_string(job.ObjId) : job.ObjName;
    if ((job.Direction == 0 ? m_conn->SetFromDep(handle, key, job.Kind) : m_conn->SetToDep(handle, key, job.Kind)) != 0)
        return;
    // The engine polls while the query opens; a break, a cancel or the time limit interrupts it.
    IVNTConnection *conn = m_conn.get();
    m_startTick = Tick();
    m_conn->BreakCallBack(500, reinterpret_cast<std::intptr_t>(conn), [this](std::intptr_t value) {
        const int limit = TimeLimitMs;
        // With a limit of 30000 and a start at tick 1000, the query is interrupted from tick 31001
        // on; a limit of 0 or less never interrupts. Only the opening is timed, as the fetch loop
        // below tests just the flags.
        if (m_break || m_cancel || m_end || (limit > 0 && Tick() - m_startTick > limit))
            reinterpret_cast<IVNTConnection *>(value)->BreakSQL();
    });
    const int rc = m_conn->OpenPrepared(handle);
    m_conn->BreakCallBack(-1, 0, {});
    if (rc != 0) {
        m_conn->ClosePrepared(handle);
        return;
    }
    int count = 0;
    m_conn->FieldCount(count);
    if (count >= 4) {
        int f = m_conn->FetchNext();
        while (f == 0 && !m_conn->Eof() && !m_end && !m_break && !m_cancel) {
            std::string v[4];
            bool isNull = false;
            for (int c = 0; c < 4; ++c)
                m_conn->FieldValue(c + 1, v[c], isNull, nullptr);
            lines.Add(ResultLine(v[0], v[1], v[2], v[3]));
            f = m_conn->FetchNext();
        }
        // A fetch error ends the queue's run too.
        if (f < 0)
            m_break = true;
    }
    m_conn->ClosePrepared(handle);
}

} // namespace vnt
