#include "tools/VNTGraphThread.h"

#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/settings/VNTFormula.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>

namespace vnt {

namespace {

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> Lines(const TStringList &list)
{
    std::vector<std::string> out;
    out.reserve(std::size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

std::string ErrorOf(IVNTConnection *conn, int rc)
{
    std::string text;
    if (conn)
        conn->GetErrorText(text);
    return text.empty() ? "Error " + std::to_string(rc) : text;
}

} // namespace

struct TGraphThread::TJob {
    std::string Key; // the definition's name
    const void *Owner = nullptr;
    Ref<IVNTConnection> Source;
    Ref<IVNTConnection> Connection; // the clone, made on the first pass
    TGraphBundles *Bundles = nullptr;
    TGraphCallback OnSampled;
    std::vector<std::string> PreviousVars;
    bool HasPrevious = false;

    ~TJob()
    {
        if (Connection && Connection->GetConnected())
            Connection->Disconnect();
    }
};

TGraphThread::TGraphThread() = default;

TGraphThread::~TGraphThread() { Stop(); }

std::string TGraphThread::KeyOf(const Ref<IVNTConnection> &source)
{
    if (source)
        if (Ref<IVNTDefinition> def = source->GetDefinition())
            return def->GetName();
    return {};
}

bool TGraphThread::AddAction(const Ref<IVNTConnection> &source, TGraphBundles *bundles, const void *owner,
                             TGraphCallback onSampled)
{
    if (!source || !bundles)
        return false;
    auto job = std::make_shared<TJob>();
    job->Key = KeyOf(source);
    job->Owner = owner;
    job->Source = source;
    job->Bundles = bundles;
    job->OnSampled = std::move(onSampled);
    std::lock_guard<std::mutex> l(m_lock);
    if (m_stopping)
        return false;
    m_queue.push_back(std::move(job));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    return true;
}

bool TGraphThread::DropAction(const Ref<IVNTConnection> &source, const void *owner)
{
    const std::string key = KeyOf(source);
    std::shared_ptr<TJob> freed; // freed after the lock: its disconnect may take a moment
    std::unique_lock<std::mutex> l(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if ((*it)->Key != key || (*it)->Owner != owner)
            continue;
        if (*it == m_current) {
            // The pass checks the flag between graphs; a status read under way is broken off.
            std::shared_ptr<TJob> current = m_current;
            m_currentDropped = true;
            if (current->Connection)
                current->Connection->BreakSQL();
            m_passEnd.wait(l, [&] { return m_current != current; });
            return true;
        }
        freed = *it;
        m_queue.erase(it);
        l.unlock();
        return true;
    }
    return false;
}

void TGraphThread::Stop()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
        if (m_current && m_current->Connection)
            m_current->Connection->BreakSQL();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    std::deque<std::shared_ptr<TJob>> jobs;
    {
        std::lock_guard<std::mutex> l(m_lock);
        jobs.swap(m_queue);
    }
}

int TGraphThread::JobCount()
{
    std::lock_guard<std::mutex> l(m_lock);
    return int(m_queue.size());
}

double TGraphThread::CpuSeconds()
{
    std::lock_guard<std::mutex> l(m_lock);
    if (!m_thread.joinable())
        return 0;
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(m_thread.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void TGraphThread::Run()
{
    std::unique_lock<std::mutex> l(m_lock);
    while (!m_stopping) {
        m_wake.wait_for(l, std::chrono::milliseconds(CycleMs), [this] { return m_stopping.load(); });
        if (m_stopping)
            break;
        if (m_queue.empty())
            continue;
        l.unlock();
        DoAction();
        ++m_cycles;
        l.lock();
    }
}

void TGraphThread::DoAction()
{
    std::size_t count;
    {
        std::lock_guard<std::mutex> l(m_lock);
        count = m_queue.size();
    }
    for (std::size_t i = 0; i < count && !m_stopping; ++i) {
        std::shared_ptr<TJob> job;
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (m_queue.empty())
                break;
            job = m_queue.front();
            m_current = job;
            m_currentDropped = false;
        }
        bool sampled = false;
        try {
            sampled = HandleAction(*job);
        } catch (...) {
            sampled = false;
        }
        std::shared_ptr<TJob> freed;
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (!m_queue.empty() && m_queue.front() == job)
                m_queue.pop_front();
            if (m_currentDropped) {
                freed = job;
            } else {
                // Called under the lock, so a DropAction waits for it and nothing follows the drop.
                if (sampled && job->OnSampled)
                    job->OnSampled(*job->Bundles);
                m_queue.push_back(job);
            }
            m_current.reset();
            m_currentDropped = false;
        }
        m_passEnd.notify_all();
    }
}

bool TGraphThread::HandleAction(TJob &job)
{
    TGraphBundles &bundles = *job.Bundles;
    auto failAll = [&](const std::string &text) {
        for (auto &b : bundles)
            if (!m_currentDropped)
                b->SetError(text);
    };
    if (!job.Connection) {
        Ref<IVNTConnection> clone;
        job.Source->CloneConnection(clone);
        {
            std::lock_guard<std::mutex> l(m_lock); // DropAction reads it to break a statement off
            job.Connection = clone;
        }
        if (!job.Connection) {
            failAll(ErrorOf(job.Source.get(), -1));
            return false;
        }
    }
    IVNTConnection *conn = job.Connection.get();
    if (!conn->GetConnected()) {
        const int rc = conn->connect("", 0);
        if (rc != 0) {
            failAll(ErrorOf(conn, rc));
            // A short pause, not a busy retry; the next cycle tries again.
            std::unique_lock<std::mutex> l(m_lock);
            m_wake.wait_for(l, std::chrono::milliseconds(100), [this] { return m_stopping.load(); });
            return false;
        }
        job.HasPrevious = false; // counters of a new session (or a restarted server) start anew
    }
    conn->SetIsolation(0);
    const double now = SteadySeconds();
    std::vector<std::string> current;
    bool read = false;
    bool sampled = false;
    for (auto &bp : bundles) {
        TGraphBundle &b = *bp;
        if (m_currentDropped)
            return false;
        const double last = b.LastSample.load();
        if (last > 0) {
            const double s = std::ceil(now - last);
            if (s * 1000 + 900 < double(b.RefreshTime))
                continue;
        }
        sampled = true;
        if (!read) {
            read = true;
            TStringList vars;
            conn->BreakCallBack(500, 0, [this, conn](std::intptr_t) {
                if (m_stopping || m_currentDropped)
                    conn->BreakSQL();
            });
            int rc = -1;
            try {
                Ref<IVNTConnectionMeta> meta = conn->GetMeta();
                rc = meta ? meta->ReadVars(1, vars) : -1;
            } catch (...) {
                conn->BreakCallBack(-1, 0, nullptr);
                throw;
            }
            conn->BreakCallBack(-1, 0, nullptr);
            // What the read returned is used as it is; only nothing at all counts as a failure.
            if (vars.Count() == 0) {
                if (m_currentDropped)
                    return false;
                // The server went away or refuses: every graph says so; a new session next time.
                failAll(ErrorOf(conn, rc));
                conn->Disconnect();
                job.HasPrevious = false;
                return false;
            }
            current = Lines(vars);
            if (!job.HasPrevious) {
                // The first read of a session: growths start at 0.
                job.PreviousVars = current;
                job.HasPrevious = true;
            }
        }
        auto eval = [&](const std::string &formula, double &out) {
            int error = 0;
            std::unique_ptr<TCompiledExpression> expr = CompileExpression(formula, error);
            if (!expr || error != 0)
                return false;
            out = std::fabs(EvalExpression(*expr, &job.PreviousVars, current, error, conn));
            if (error == 1)
                out = 0;
            return error >= 0;
        };
        double value = 0, max = b.Max;
        // A formula that fails leaves the last values in place.
        const bool ok = eval(b.ValueFormula, value) && (b.MaxFormula.empty() || eval(b.MaxFormula, max));
        if (m_currentDropped)
            return false;
        if (ok) {
            b.SampledMax.store(max);
            b.SampledValue.store(value);
            if (b.Failed.load())
                b.ClearError();
        }
        // Published after the values: a reader that sees the new time sees its values.
        b.LastSample.store(now);
    }
    if (read) {
        job.PreviousVars = std::move(current);
    }
    return sampled;
}

namespace {
std::mutex g_instanceLock;
std::unique_ptr<TGraphThread> g_graphThread;
} // namespace

TGraphThread &aThread()
{
    std::lock_guard<std::mutex> l(g_instanceLock);
    if (!g_graphThread)
        g_graphThread = std::make_unique<TGraphThread>();
    return *g_graphThread;
}

void FinalizeGraphThread()
{
    std::unique_ptr<TGraphThread> t;
    {
        std::lock_guard<std::mutex> l(g_instanceLock);
        t = std::move(g_graphThread);
    }
    if (t)
        t->Stop();
}

} // namespace vnt
