#pragma once
// Workers of a backup or a restore, each on a connection of its own to one
// database. They take the next job from one queue, so a long table never holds
// up the others; the first failing job's code (and its connection's message) is
// kept, and the jobs not yet begun are left out from then on.
#include "core/VNTObject.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

class TVNTMySql;

class TMySqlWorkerPool {
public:
    // A job runs on a worker's connection and answers 0 or an engine code.
    using TJob = std::function<int(TVNTMySql &)>;

    // `prepare` runs once on each worker's connection after it connected with the
    // utf8mb4 character set; a failure there fails every job of that worker.
    TMySqlWorkerPool(TVNTMySql &owner, std::string db, int workers, TJob prepare = {});
    ~TMySqlWorkerPool() { Stop(); }
    TMySqlWorkerPool(const TMySqlWorkerPool &) = delete;
    TMySqlWorkerPool &operator=(const TMySqlWorkerPool &) = delete;

    // Opens `count` connections ahead of Start(), which then only runs `prepare`
    // on them: the moment it needs (a global lock) is not spent connecting.
    void Connect(int count);
    // Starts `count` workers at once (on the connections of Connect() as far as
    // they go; the others are closed) and waits until each has connected and run
    // `prepare`; no further worker is started later, so that every job runs on a
    // connection prepared in the same moment (one snapshot for all). The first
    // failing worker's code, or 0.
    int Start(int count);
    // Queues a job; a worker is started while there are fewer than jobs waiting.
    // `what` names the job's object in front of its error text.
    void Add(TJob job, std::string what = {});
    // True when every job ended, or one failed.
    bool Idle();
    // Waits until a job ends or `timeout` passed; `seen` carries the number of
    // ended jobs from one call to the next.
    void WaitForJobEnd(int &seen, std::chrono::milliseconds timeout);
    int Error() const { return m_error.load(); }
    // The jobs queued or running.
    int Pending();
    // The failing worker's message; read it once Idle() or Stop() answered.
    std::string ErrorText();
    // Called after each job's end is counted (Idle, Pending and Error tell it),
    // outside the pool's lock; set before the first job.
    void OnJobEnd(std::function<void()> f) { m_onJobEnd = std::move(f); }
    // Asks the jobs to end early: they poll Stopping() between rows or statements.
    void Cancel();
    // Called whenever Cancel() or Stop() asks the jobs to end, outside the
    // pool's lock: jobs that wait on a lock of their owner's are woken there.
    // Set before the first job.
    void OnStop(std::function<void()> f) { m_onStop = std::move(f); }
    bool Stopping() const { return m_stop.load(std::memory_order_relaxed) || m_error.load() != 0; }
    const std::atomic<bool> &StopFlag() const { return m_stop; }
    // No job is added any more: each worker ends, and leaves the server, once the
    // queue is empty, while the others still work.
    void NoMoreJobs();
    // Ends the workers: running jobs are asked to end, waiting ones are left out.
    void Stop();

private:
    // Starts one more worker thread on a new connection.
    void Spawn();
    void Run(Ref<TVNTMySql> conn, int index);
    // Runs a job; one that throws fails with the exception's text.
    static int Guarded(TVNTMySql &conn, const TJob &job);

    TVNTMySql &m_owner;
    std::string m_db;
    int m_max;
    TJob m_prepare;
    std::function<void()> m_onJobEnd;
    std::function<void()> m_onStop;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<TJob, std::string>> m_queue;
    int m_pending = 0;
    int m_ended = 0;
    std::condition_variable m_endedCv;
    int m_ready = 0;
    int m_readyError = 0;
    std::condition_variable m_readyCv;
    // Workers of Connect() wait for Start() to say how many of them go on.
    bool m_go = true;
    int m_active = 1 << 30;
    std::condition_variable m_goCv;
    bool m_quit = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_error{0};
    std::string m_errorText;
    std::vector<std::thread> m_threads;
};

} // namespace vnt
