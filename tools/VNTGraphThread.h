#pragma once
// The process's graph sampler: every owner of monitoring graphs (a health window,
// the main window's database sizes) hands it one job, a connection to clone, its
// bundle list and a callback. Each job has a worker thread of its own, so a server
// that hangs stops only its own graphs: about every 900 ms the worker evaluates the
// formulas of the graphs whose refresh time has come on the job's own connection and
// stores the results in the bundles. A watch over all jobs marks the graphs of a
// server that has not answered for a while. Nothing here touches a widget: owners
// read the bundles on their timers. An owner drops its job before it changes or
// frees the bundle list; DropAction returns at once, and once it returned the
// worker neither reads the list nor calls back (a worker still waiting for a hung
// server ends by itself when the server answers or the connection gives up).
#include "core/interfaces/IVNTConnection.h"
#include "core/settings/VNTGraphDefs.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

using TGraphBundles = std::vector<std::unique_ptr<TGraphBundle>>;
// Called in the sampler thread after a pass that sampled, with the job's bundles.
using TGraphCallback = std::function<void(TGraphBundles &)>;

class TGraphThread {
public:
    static constexpr int CycleMs = 900;
    // A server read that has not come back after this long marks the job's graphs.
    static constexpr int HangMs = 4000;

    TGraphThread();
    ~TGraphThread();
    TGraphThread(const TGraphThread &) = delete;
    TGraphThread &operator=(const TGraphThread &) = delete;

    // Starts a job for `owner` on a clone of `source`.
    bool AddAction(const Ref<IVNTConnection> &source, TGraphBundles *bundles, const void *owner,
                   TGraphCallback onSampled = {});
    // Removes the owner's job of that connection's definition without waiting for
    // its server; a statement under way is asked to break. False when the owner had
    // no such job.
    bool DropAction(const Ref<IVNTConnection> &source, const void *owner);
    // Ends every job; waits a bounded time for the workers.
    void Stop();

    int JobCount();
    // Passes run so far over all jobs, and the workers' CPU seconds (for tests and benchmarks).
    long Cycles() const;
    // Workers not yet ended, dropped ones included.
    int Workers() const;
    double CpuSeconds();

private:
    struct TJob;
    struct TShared;
    static void Work(std::shared_ptr<TJob> job, const std::shared_ptr<TShared> &shared);
    static bool HandleAction(TJob &job);
    void Watch();
    static std::string KeyOf(const Ref<IVNTConnection> &source);

    std::mutex m_lock;
    std::condition_variable m_wake; // the watch's wait between rounds
    std::vector<std::shared_ptr<TJob>> m_jobs;
    std::shared_ptr<TShared> m_shared;
    bool m_stopping = false;
    std::thread m_watch;
};

// The process's sampler (made on first use).
TGraphThread &aThread();
// Ends the sampler at program end (before the engines go); a later aThread makes a new one.
void FinalizeGraphThread();

} // namespace vnt
