#pragma once
// The one sampler thread of the process: every owner of monitoring graphs (a
// health window, the main window's database sizes) hands it one job, a
// connection to clone, its bundle list and a callback. About every 900 ms the
// thread visits each job once, evaluates the formulas of the graphs whose
// refresh time has come on the job's own connection and stores the results in
// the bundles. It never touches a widget: owners read the bundles on their
// timers. An owner drops its job before it changes or frees the bundle list;
// once DropAction returned, the thread neither reads the list nor calls back.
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

    TGraphThread();
    ~TGraphThread();
    TGraphThread(const TGraphThread &) = delete;
    TGraphThread &operator=(const TGraphThread &) = delete;

    // Queues a job for `owner` on a clone of `source`; the thread starts with the first job.
    bool AddAction(const Ref<IVNTConnection> &source, TGraphBundles *bundles, const void *owner,
                   TGraphCallback onSampled = {});
    // Removes the owner's job of that connection's definition; a pass of it under
    // way is interrupted and waited for. False when the owner had no such job.
    bool DropAction(const Ref<IVNTConnection> &source, const void *owner);
    // Ends the thread; the jobs are freed.
    void Stop();

    int JobCount();
    // Cycles run so far and the thread's own CPU seconds (for tests and benchmarks).
    long Cycles() const { return m_cycles.load(); }
    double CpuSeconds();

private:
    struct TJob;
    void Run();
    void DoAction();
    bool HandleAction(TJob &job);
    static std::string KeyOf(const Ref<IVNTConnection> &source);

    std::mutex m_lock;
    std::condition_variable m_wake;    // the thread's wait between cycles
    std::condition_variable m_passEnd; // DropAction's wait for a pass to end
    std::deque<std::shared_ptr<TJob>> m_queue;
    std::shared_ptr<TJob> m_current;
    std::atomic<bool> m_currentDropped{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<long> m_cycles{0};
    std::thread m_thread;
};

// The process's sampler (made on first use).
TGraphThread &aThread();
// Ends the sampler at program end (before the engines go); a later aThread makes a new one.
void FinalizeGraphThread();

} // namespace vnt
