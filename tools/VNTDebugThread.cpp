/*
 * Runs queued debugger calls one after another on a worker thread and posts their answers back to
 * the asking window. AddAction puts a job in the queue; Execute sleeps until one is due, DoAction
 * takes it out, HandleAction makes the server call and Deliver posts the reply. Callers and worker
 * meet only in TShared, whose lock is released while a server call runs. A window must go through
 * DropWindow before it is freed, and Stop is final for its object.
 */
#include "tools/VNTDebugThread.h"

#include "core/VNTHandOver.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDefinition.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <exception>

namespace vnt {

// Held by shared_ptr from both the owner and the worker, so a detached thread can still use it
// after the TDebugThread is gone.
struct TDebugThread::TShared {
    mutable std::mutex lock; // everything below except `clones`
    std::condition_variable wake;
    std::deque<TDebugJob> queue;
    bool kill = false;
    bool ended = false;
    // The window of the job under way, and whether it was dropped meanwhile.
    QObject *running = nullptr;
    bool runningDropped = false;
    // Counted separately because ConnectionCount runs on other threads and must not touch
    // `clones`.
    int connections = 0;
    // Used by the worker alone: one clone per server definition.
    std::map<std::string, Ref<IVNTConnection>> clones;
};

TDebugThread::TDebugThread() : m_s(std::make_shared<TShared>()) {}

TDebugThread::~TDebugThread()
{
    Stop();
}

bool TDebugThread::AddAction(TDebugJob job)
{
    if (!job.Window || !job.Source)
        return false;
    // A negative delay counts as 0.
    job.Due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(job.DelayMs, 0));
    std::lock_guard<std::mutex> l(m_s->lock);
    if (m_s->kill)
        return false;
    m_s->queue.push_back(std::move(job));
    if (!m_thread.joinable())
        m_thread = std::thread(&TDebugThread::Execute, m_s);
    m_s->wake.notify_all();
    return true;
}

void TDebugThread::DropWindow(QObject *window)
{
    std::lock_guard<std::mutex> l(m_s->lock);
    auto &q = m_s->queue;
    // Other windows' jobs keep their order.
    q.erase(std::remove_if(q.begin(), q.end(), [window](const TDebugJob &j) { return j.Window == window; }), q.end());
    if (m_s->running == window)
        m_s->runningDropped = true;
}

// A second call finds the thread joined or detached and returns at once, so the destructor may
// follow an explicit Stop.
void TDebugThread::Stop(int waitMs)
{
    std::unique_lock<std::mutex> l(m_s->lock);
    m_s->kill = true;
    m_s->wake.notify_all();
    if (!m_thread.joinable())
        return;
    // The wait gives up the lock, which the worker needs to see `kill` and to set `ended`.
    const bool ended = m_s->wake.wait_for(l, std::chrono::milliseconds(waitMs), [this] { return m_s->ended; });
    l.unlock();
    // A thread stuck in a server call keeps its shared state and ends on its own.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

int TDebugThread::QueuedJobs() const
{
    std::lock_guard<std::mutex> l(m_s->lock);
    return static_cast<int>(m_s->queue.size());
}

int TDebugThread::ConnectionCount() const
{
    std::lock_guard<std::mutex> l(m_s->lock);
    return m_s->connections;
}

void TDebugThread::Execute(std::shared_ptr<TShared> s)
{
    for (;;) {
        {
            // Sleeps until a job is due: a new one wakes it at once, a delayed
            // poll when its time has come.
            std::unique_lock<std::mutex> l(s->lock);
            for (;;) {
                if (s->kill)
                    break;
                if (s->queue.empty()) {
                    s->wake.wait(l);
                    continue;
                }
                // The queue is in order of arrival, not of due time, so the earliest is searched:
                // behind a poll due in 300 ms, a job without delay still runs at once.
                auto due = s->queue.front().Due;
                for (const TDebugJob &j : s->queue)
                    due = std::min(due, j.Due);
                if (due <= std::chrono::steady_clock::now())
                    break;
                s->wake.wait_until(l, due);
            }
            if (s->kill)
                break;
        }
        DoAction(*s);
    }
    for (auto &[name, conn] : s->clones) {
        conn->SetOnDisconnect(nullptr);
        conn->Disconnect();
    }
    // Released before `ended` is set: when Stop sees the flag, the connections are already gone.
    s->clones.clear();
    std::lock_guard<std::mutex> l(s->lock);
    s->ended = true;
    s->wake.notify_all();
}

void TDebugThread::DoAction(TShared &s)
{
    // Jobs added during the pass wait for the next one.
    std::size_t count;
    {
        std::lock_guard<std::mutex> l(s.lock);
        // Limits the pass: with three jobs queued and one of them delayed, two run and the third
        // look finds nothing due and returns.
        count = s.queue.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
        TDebugJob job;
        {
            std::lock_guard<std::mutex> l(s.lock);
            if (s.kill || s.queue.empty())
                return;
            // The first job that is due; a delayed one waits for a later pass.
            const auto now = std::chrono::steady_clock::now();
            auto it = std::find_if(s.queue.begin(), s.queue.end(), [now](const TDebugJob &j) { return j.Due <= now; });
            if (it == s.queue.end())
                return;
            job = std::move(*it);
            s.queue.erase(it);
            // Set under the same lock that took the job out, so DropWindow finds it either in the
            // queue or here, never in between.
            s.running = job.Window;
            s.runningDropped = false;
        }
        TDebugAnswer answer;
        bool post = false;
        try {
            answer = HandleAction(s, job, post);
        } catch (const std::exception &e) {
            // Reported once; the job is not tried again.
            answer = {daFailed, kDebugJobFailed, {}, e.what(), job.Action};
            post = true;
        } catch (...) {
            answer = {daFailed, kDebugJobFailed, {}, "debug job failed", job.Action};
            post = true;
        }
        if (post)
            Deliver(s, job, std::move(answer));
        std::lock_guard<std::mutex> l(s.lock);
        s.running = nullptr;
    }
}

namespace {

// Takes the text from the connection that failed; `of` keeps the action, since Action itself
// becomes daFailed.
TDebugAnswer Failure(IVNTConnection *conn, int code, int of)
{
    TDebugAnswer a{daFailed, code, {}, {}, of};
    if (conn)
        conn->GetErrorText(a.ErrorText);
    return a;
}

} // namespace

TDebugAnswer TDebugThread::HandleAction(TShared &s, TDebugJob &job, bool &post)
{
    post = false;
    std::string defName;
    if (Ref<IVNTDefinition> def = job.Source->GetDefinition())
        defName = def->GetName();
    Ref<IVNTConnection> &conn = s.clones[defName];
    if (!conn) {
        job.Source->CloneConnection(conn);
        if (!conn) {
            // The lookup has inserted an empty entry, which Execute would dereference when it
            // disconnects the clones. `conn` is invalid after this, so the error text comes from
            // the source connection.
            s.clones.erase(defName);
            post = true;
            return Failure(job.Source.get(), kDebugJobNotConnected, job.Action);
        }
        std::lock_guard<std::mutex> l(s.lock);
        ++s.connections;
    }
    // A clone that fails to connect stays in the map, and the next job for that server tries it
    // again.
    if (!conn->GetConnected() && conn->connect("", 0) != 0) {
        post = true;
        return Failure(conn.get(), kDebugJobNotConnected, job.Action);
    }
    // Windows on the same server share the clone, so an earlier job may have left it on another
    // database.
    if (!job.Database.empty())
        conn->SelectDB(job.Database);
    conn->SetIsolation(0);

    TDebugAnswer a{job.Action, 0, {}, {}, -1};
    // Actions that report only their failures.
    auto silent = [&](int rc) {
        if (rc != 0) {
            a = Failure(conn.get(), rc, job.Action);
            post = true;
        }
        return a;
    };
    // Calls through `silent` answer only on failure: daStart returning -3 posts daFailed with
    // Result -3 and Of 13, while 0 posts nothing. The others post their result whatever it is.
    switch (job.Action) {
    case daNextStep: {
        IVNTConnection *c = conn.get();
        conn->BreakCallBack(kNextStepWatchdogMs, 0, [c](std::intptr_t) { c->BreakSQL(); });
        // Disarms on every way out, exceptions included, so the watchdog cannot interrupt a later
        // job on this clone.
        struct TDisarm {
            IVNTConnection *c;
            ~TDisarm() { c->BreakCallBack(-1, 0, nullptr); }
        } disarm{c};
        a.Result = conn->DebugNextStep(job.Session, job.Routine, job.Step, a.Rows) != 0 ? 1 : 0;
        post = true;
        return a;
    }
    case daCheckFlowEntry: a.Result = conn->DebugCheckFlowEntry(job.Session); break;
    case daCheckProcessEntry: a.Result = conn->DebugCheckProcessEntry(job.Session); break;
    case daDelDebugVars: return silent(conn->DebugDelDebugVars(job.Session, job.Routine));
    case daDelFlowEntries: return silent(conn->DebugDelFlowEntries(job.Session));
    case daInit: a.Result = conn->DebugInit(job.Session, job.Process, job.Routine); break;
    case daRefreshBreakpoints:
        return silent(conn->DebugRefreshBreakpoints(job.Session, job.Routine, job.Breakpoints));
    case daStopWaiting: a.Result = conn->DebugStopWaiting(job.Session, job.Routine); break;
    case daStopRunning: a.Result = conn->DebugStopRunning(job.Session, job.Process, job.Routine); break;
    case daStart: return silent(conn->DebugStart(job.Session, job.Routine));
    case daEnd: return silent(conn->DebugEnd(job.Session, job.Routine));
    case daStartStop: a.Result = conn->DebugStartStop(job.Session, job.Routine, job.User, job.Host); break;
    case daStartPause: a.Result = conn->DebugStartPause(job.Session, job.Process, job.Routine); break;
    case daStep: a.Result = conn->DebugStep(job.Session, job.Process, job.Routine); break;
    // Needs no debug call: the window queues it behind its first poll, so the answer tells it that
    // the poll has run and the script may start.
    case daScript: a.Result = 0; break;
    default: return a; // no operation, no answer
    }
    post = true;
    return a;
}

void TDebugThread::Deliver(TShared &s, TDebugJob &job, TDebugAnswer answer)
{
    // Posted under the lock, so DropWindow can be sure nothing more arrives.
    std::lock_guard<std::mutex> l(s.lock);
    if (s.runningDropped || !job.Reply)
        return;
    PostQueued(job.Window, [reply = std::move(job.Reply), answer = std::move(answer)] { reply(answer); });
}

namespace {
std::mutex g_threadLock;
std::unique_ptr<TDebugThread> g_thread;
} // namespace

TDebugThread &DbgThread()
{
    std::lock_guard<std::mutex> l(g_threadLock);
    if (!g_thread)
        g_thread = std::make_unique<TDebugThread>();
    return *g_thread;
}

void FinalizeDebugThread()
{
    // Taken out under the lock but stopped outside it, so DbgThread callers are not held up while
    // Stop waits. A later DbgThread call would make a new object.
    std::unique_ptr<TDebugThread> t;
    {
        std::lock_guard<std::mutex> l(g_threadLock);
        t = std::move(g_thread);
    }
    if (t)
        t->Stop();
}

} // namespace vnt
