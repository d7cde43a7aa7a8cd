#include "tools/VNTGraphThread.h"

#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/settings/VNTFormula.h"
#include "core/interfaces/IVNTLanguage.h"

#include <time.h>

#include <algorithm>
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

std::string Filled(int id, const std::string &a, const std::string &b = {})
{
    std::string text = LocText(id);
    for (const std::string *arg : {&a, &b}) {
        const std::size_t at = text.find("%s");
        if (at == std::string::npos)
            break;
        text.replace(at, 2, *arg);
    }
    return text;
}

// What a graph shows when its server cannot be read: the server's name and why.
std::string ErrorOf(IVNTConnection *conn, int rc, const std::string &server)
{
    std::string text;
    if (conn)
        conn->GetErrorText(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = Filled(61802, std::to_string(rc));
    return Filled(61801, server, text);
}

double ThreadCpuSeconds()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

struct TGraphThread::TShared {
    std::mutex Lock;
    std::condition_variable Ended;
    int Running = 0;       // workers not yet ended
    int Releasing = 0;     // workers letting go of their job
    bool Abandoned = false; // the end stopped waiting for the workers left
    std::atomic<long> Cycles{0};
    std::atomic<double> Cpu{0};
};

struct TGraphThread::TJob {
    std::string Key; // the definition's name
    const void *Owner = nullptr;
    Ref<IVNTConnection> Source;
    TGraphBundles *Bundles = nullptr;
    TGraphCallback OnSampled;
    // The worker's own.
    std::vector<std::string> PreviousVars;
    bool HasPrevious = false;

    // The owner's bundles are read and written only under Lock while Dropped is false.
    std::mutex Lock;
    std::condition_variable Wake;
    bool Dropped = false;
    bool HangShown = false;            // the graphs say that the server does not answer
    Ref<IVNTConnection> Connection;    // the clone, made by the worker; set under Lock
    std::atomic<bool> Stopping{false}; // Dropped, for the break callback
    std::atomic<double> BusySince{0};  // when the server read under way began; 0: none

    ~TJob()
    {
        if (Connection && Connection->GetConnected())
            Connection->Disconnect();
    }

    // Marks the job dropped and asks its statement to break; waits at most for a
    // store of values or a callback, never for the server.
    void End()
    {
        Ref<IVNTConnection> conn;
        {
            std::lock_guard<std::mutex> l(Lock);
            Dropped = true;
            Stopping = true;
            conn = Connection;
        }
        Wake.notify_all();
        if (conn)
            conn->BreakSQL();
    }
};

TGraphThread::TGraphThread() : m_shared(std::make_shared<TShared>()) {}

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
    m_jobs.push_back(job);
    {
        std::lock_guard<std::mutex> s(m_shared->Lock);
        ++m_shared->Running;
    }
    // The worker keeps its job and the counters alive itself: it may outlive a drop
    // while its server does not answer. The job is handed over, so that the thread
    // holds it no longer than Work does.
    std::thread([job, shared = m_shared]() mutable { Work(std::move(job), shared); }).detach();
    if (!m_watch.joinable())
        m_watch = std::thread([this] { Watch(); });
    return true;
}

bool TGraphThread::DropAction(const Ref<IVNTConnection> &source, const void *owner)
{
    const std::string key = KeyOf(source);
    std::shared_ptr<TJob> job;
    {
        std::lock_guard<std::mutex> l(m_lock);
        auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                               [&](const std::shared_ptr<TJob> &j) { return j->Key == key && j->Owner == owner; });
        if (it == m_jobs.end())
            return false;
        job = *it;
        m_jobs.erase(it);
    }
    job->End();
    return true;
}

void TGraphThread::Stop()
{
    std::vector<std::shared_ptr<TJob>> jobs;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_stopping = true;
        jobs.swap(m_jobs);
    }
    m_wake.notify_all();
    if (m_watch.joinable())
        m_watch.join();
    for (const auto &job : jobs)
        job->End();
    // A worker that waits for a hung server is not waited for longer than this;
    // one already letting go of its job is, as the engines go right after.
    std::unique_lock<std::mutex> s(m_shared->Lock);
    if (m_shared->Abandoned)
        return;
    if (!m_shared->Ended.wait_for(s, std::chrono::seconds(3), [this] { return m_shared->Running == 0; })) {
        m_shared->Abandoned = true;
        m_shared->Ended.wait(s, [this] { return m_shared->Releasing == 0; });
    }
}

int TGraphThread::Workers() const
{
    std::lock_guard<std::mutex> s(m_shared->Lock);
    return m_shared->Running;
}

int TGraphThread::JobCount()
{
    std::lock_guard<std::mutex> l(m_lock);
    return int(m_jobs.size());
}

long TGraphThread::Cycles() const { return m_shared->Cycles.load(); }

double TGraphThread::CpuSeconds() { return m_shared->Cpu.load(); }

void TGraphThread::Work(std::shared_ptr<TJob> job, const std::shared_ptr<TShared> &shared)
{
    double cpu = ThreadCpuSeconds();
    for (;;) {
        bool sampled = false;
        try {
            sampled = HandleAction(*job);
        } catch (...) {
            sampled = false;
        }
        job->BusySince = 0;
        const double used = ThreadCpuSeconds();
        shared->Cpu.fetch_add(used - cpu);
        cpu = used;
        ++shared->Cycles;
        std::unique_lock<std::mutex> l(job->Lock);
        if (job->Dropped)
            break;
        // Under the job's lock, so a drop waits for it and nothing follows the drop.
        if (sampled && job->OnSampled)
            job->OnSampled(*job->Bundles);
        job->Wake.wait_for(l, std::chrono::milliseconds(CycleMs), [&] { return job->Dropped; });
        if (job->Dropped)
            break;
    }
    // A worker the end gave up on (its server did not answer) may come back after
    // the engines are gone: the call it was in ran on the client library its clone
    // holds a share of, which the engines' end does not free; it touches nothing of
    // its job then, which stays in a list that lives as long as the process.
    {
        std::lock_guard<std::mutex> s(shared->Lock);
        if (shared->Abandoned) {
            static auto *lock = new std::mutex;
            static auto *kept = new std::vector<std::shared_ptr<TJob>>;
            {
                std::lock_guard<std::mutex> k(*lock);
                kept->push_back(std::move(job));
            }
            --shared->Running;
            shared->Ended.notify_all();
            return;
        }
        ++shared->Releasing;
    }
    // The clone is closed, and the worker lets go of the job (the owner's
    // connection and callback with it), before the worker counts as ended: Stop
    // returns then, and the engines go right after it at program end.
    Ref<IVNTConnection> clone;
    {
        std::lock_guard<std::mutex> l(job->Lock); // a drop reads it to break a statement off
        clone = std::move(job->Connection);
    }
    if (clone && clone->GetConnected())
        clone->Disconnect();
    clone = nullptr;
    job.reset();
    std::lock_guard<std::mutex> s(shared->Lock);
    --shared->Releasing;
    --shared->Running;
    shared->Ended.notify_all();
}

void TGraphThread::Watch()
{
    std::unique_lock<std::mutex> l(m_lock);
    while (!m_stopping) {
        m_wake.wait_for(l, std::chrono::milliseconds(CycleMs), [this] { return m_stopping; });
        if (m_stopping)
            break;
        const std::vector<std::shared_ptr<TJob>> jobs = m_jobs;
        l.unlock();
        const double now = SteadySeconds();
        for (const auto &job : jobs) {
            const double busy = job->BusySince.load();
            if (busy <= 0 || (now - busy) * 1000 < HangMs)
                continue;
            std::lock_guard<std::mutex> g(job->Lock);
            if (job->Dropped || job->HangShown)
                continue;
            job->HangShown = true;
            const std::string text = Filled(61800, job->Key);
            for (auto &b : *job->Bundles)
                b->SetError(text);
        }
        l.lock();
    }
}

bool TGraphThread::HandleAction(TJob &job)
{
    // What is due is read from the owner's bundles under the lock; the server is
    // asked without it, so a drop never waits for the server.
    struct TDue {
        std::size_t Index;
        std::string Value, Max;
        double MaxDefault;
    };
    std::vector<TDue> due;
    const double now = SteadySeconds();
    {
        std::lock_guard<std::mutex> l(job.Lock);
        if (job.Dropped)
            return false;
        const TGraphBundles &bundles = *job.Bundles;
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            const TGraphBundle &b = *bundles[i];
            const double last = b.LastSample.load();
            if (last > 0) {
                const double s = std::ceil(now - last);
                if (s * 1000 + 900 < double(b.RefreshTime))
                    continue;
            }
            due.push_back({i, b.ValueFormula, b.MaxFormula, b.Max});
        }
    }
    if (due.empty())
        return false;
    auto failAll = [&](const std::string &text) {
        std::lock_guard<std::mutex> l(job.Lock);
        if (job.Dropped)
            return;
        job.HangShown = false;
        for (auto &b : *job.Bundles)
            b->SetError(text);
    };
    job.BusySince = SteadySeconds();
    if (!job.Connection) {
        Ref<IVNTConnection> clone;
        job.Source->CloneConnection(clone);
        {
            std::lock_guard<std::mutex> l(job.Lock); // a drop reads it to break a statement off
            job.Connection = clone;
        }
        if (!clone) {
            failAll(ErrorOf(job.Source.get(), -1, job.Key));
            return false;
        }
    }
    IVNTConnection *conn = job.Connection.get();
    if (!conn->GetConnected()) {
        const int rc = conn->connect("", 0);
        if (rc != 0) {
            if (!job.Stopping)
                failAll(ErrorOf(conn, rc, job.Key));
            return false; // the next cycle tries again
        }
        job.HasPrevious = false; // counters of a new session (or a restarted server) start anew
    }
    conn->SetIsolation(0);
    TStringList vars;
    conn->BreakCallBack(500, 0, [&job, conn](std::intptr_t) {
        if (job.Stopping)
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
        if (job.Stopping)
            return false;
        // The server went away or refuses: every graph says so; a new session next time.
        failAll(ErrorOf(conn, rc, job.Key));
        conn->Disconnect();
        job.HasPrevious = false;
        return false;
    }
    const std::vector<std::string> current = Lines(vars);
    if (!job.HasPrevious) {
        // The first read of a session: growths start at 0.
        job.PreviousVars = current;
        job.HasPrevious = true;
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
    struct TResult {
        bool Ok;
        double Value, Max;
    };
    std::vector<TResult> results;
    results.reserve(due.size());
    for (const TDue &d : due) {
        if (job.Stopping)
            return false;
        double value = 0, max = d.MaxDefault;
        // A formula that fails leaves the last values in place.
        const bool ok = eval(d.Value, value) && (d.Max.empty() || eval(d.Max, max));
        results.push_back({ok, value, max});
    }
    job.BusySince = 0;
    job.PreviousVars = current;
    std::lock_guard<std::mutex> l(job.Lock);
    if (job.Dropped)
        return false;
    TGraphBundles &bundles = *job.Bundles;
    if (job.HangShown) {
        job.HangShown = false;
        for (auto &b : bundles)
            b->ClearError();
    }
    for (std::size_t k = 0; k < due.size(); ++k) {
        TGraphBundle &b = *bundles[due[k].Index];
        if (results[k].Ok) {
            b.SampledMax.store(results[k].Max);
            b.SampledValue.store(results[k].Value);
            if (b.Failed.load())
                b.ClearError();
        }
        // Published after the values: a reader that sees the new time sees its values.
        b.LastSample.store(now);
    }
    return true;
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
