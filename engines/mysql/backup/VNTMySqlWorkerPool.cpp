#include "engines/mysql/backup/VNTMySqlWorkerPool.h"

#include "engines/mysql/VNTMySql.h"

#include <algorithm>
#include <exception>

namespace vnt {

TMySqlWorkerPool::TMySqlWorkerPool(TVNTMySql &owner, std::string db, int workers, TJob prepare)
    : m_owner(owner), m_db(std::move(db)), m_max(workers), m_prepare(std::move(prepare))
{
}

void TMySqlWorkerPool::Spawn()
{
    // The worker's connection is made here, in the caller's thread, which holds
    // the owner's lock; the worker only connects and uses it.
    Ref<TVNTMySql> conn(TVNTObject::Create<TVNTMySql>(m_owner.GetDefinition().get(), m_owner.Manager()));
    conn->MarkClone();
    const int index = static_cast<int>(m_threads.size());
    m_threads.emplace_back([this, conn, index] { Run(conn, index); });
}

void TMySqlWorkerPool::Connect(int count)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_go = false;
    }
    while (static_cast<int>(m_threads.size()) < count)
        Spawn();
}

int TMySqlWorkerPool::Start(int count)
{
    m_max = std::max(1, count);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_active = m_max;
        m_go = true;
    }
    m_goCv.notify_all();
    while (static_cast<int>(m_threads.size()) < m_max)
        Spawn();
    std::unique_lock<std::mutex> g(m_mutex);
    m_readyCv.wait(g, [&] { return m_ready >= m_max; });
    return m_readyError;
}

void TMySqlWorkerPool::Add(TJob job, std::string what)
{
    int pending;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_queue.emplace_back(std::move(job), std::move(what));
        pending = ++m_pending;
    }
    m_cv.notify_one();
    // Workers lower the count under the lock: it is read there, never here.
    if (static_cast<int>(m_threads.size()) < m_max && static_cast<int>(m_threads.size()) < pending)
        Spawn();
}

bool TMySqlWorkerPool::Idle()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_pending == 0 || m_error.load() != 0;
}

int TMySqlWorkerPool::Pending()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_pending;
}

void TMySqlWorkerPool::WaitForJobEnd(int &seen, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(m_mutex);
    m_endedCv.wait_for(g, timeout, [&] { return m_ended != seen; });
    seen = m_ended;
}

std::string TMySqlWorkerPool::ErrorText()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_errorText;
}

void TMySqlWorkerPool::NoMoreJobs()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
}

void TMySqlWorkerPool::Cancel()
{
    m_stop = true;
    if (m_onStop)
        m_onStop();
}

void TMySqlWorkerPool::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
    }
    m_stop = true;
    if (m_onStop)
        m_onStop();
    m_cv.notify_all();
    m_goCv.notify_all();
    for (auto &t : m_threads)
        if (t.joinable())
            t.join();
    m_threads.clear();
}

int TMySqlWorkerPool::Guarded(TVNTMySql &conn, const TJob &job)
{
    // An exception must not leave the thread: it would end the program.
    std::string what;
    try {
        return job(conn);
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    const std::string text = "Worker failed: " + what;
    const int rc = conn.CheckErrorText(kMyInitFailed, &text);
    return rc != 0 ? rc : kMyInitFailed;
}

void TMySqlWorkerPool::Run(Ref<TVNTMySql> conn, int index)
{
    int ready = conn->Connect2Mysql(m_db);
    // A worker's session is one span for its whole life: a lost one is never
    // made anew behind the work's back (its transaction and settings went with it).
    const TSessionSpan own(*conn);
    // The span's look may have found the new session already gone (a server
    // killed meanwhile) and closed it.
    if (ready == 0 && !conn->Session())
        ready = conn->CheckError(kMyNotConnected);
    if (ready == 0 && conn->Api().mysql_set_character_set(conn->Session(), "utf8mb4"))
        ready = conn->CheckError(static_cast<int>(conn->Api().mysql_errno(conn->Session())));
    bool spare;
    {
        std::unique_lock<std::mutex> g(m_mutex);
        m_goCv.wait(g, [&] { return m_go || m_quit; });
        spare = !m_go || index >= m_active;
    }
    if (spare) {
        std::string info;
        conn->DisConnect2Mysql(info);
        return;
    }
    if (ready == 0 && m_prepare)
        ready = Guarded(*conn, m_prepare);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_ready;
        if (ready != 0 && m_readyError == 0) {
            m_readyError = ready;
            m_errorText = conn->LastErrorText();
            m_error = ready;
        }
    }
    m_readyCv.notify_all();
    for (;;) {
        std::pair<TJob, std::string> job;
        {
            std::unique_lock<std::mutex> g(m_mutex);
            m_cv.wait(g, [&] { return m_quit || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        int rc = ready;
        if (rc == 0 && m_stop)
            rc = kMyUserBreak;
        if (rc == 0 && m_error.load() == 0)
            rc = Guarded(*conn, job.first);
        if (rc == 0 && m_stop)
            rc = kMyUserBreak;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (rc != 0 && m_error.load() == 0) {
                // The worker's own text: the owner's connection knows nothing of it.
                m_errorText = job.second.empty() ? conn->LastErrorText() : job.second + ": " + conn->LastErrorText();
                m_error = rc;
            }
            --m_pending;
            ++m_ended;
        }
        m_endedCv.notify_all();
        if (m_onJobEnd)
            m_onJobEnd();
    }
    std::string info;
    conn->DisConnect2Mysql(info);
}

} // namespace vnt
