#pragma once
// The dependency loader: a worker thread that reads, on its own clone of a
// server's connection, which objects an object depends on and which depend on
// it. Jobs are keyed by the identity of the node they belong to; a node that goes
// away drops its queued jobs and cancels its running one, whose result is then
// never handed out.
#include "core/VNTStringList.h"
#include "core/interfaces/VNTIntfDB.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

class TDependThread {
public:
    struct TJob {
        std::string DefName;  // the server definition whose connection is cloned
        std::string Database; // made current on the clone first
        int ObjId = 0;        // 0 or less: the name is used
        std::string ObjName;
        int Kind = 0;         // object type code
        const void *Node = nullptr;
        int Direction = 0;    // 0 depends on, 1 depended on by
    };
    // Called in the worker for each finished job that was not cancelled; `lines`
    // are the result lines (empty after a failure).
    std::function<void(const TJob &job, const TStringList &lines)> OnDone;
    // Time an opening query may take before it is interrupted; 0 no limit.
    std::atomic<int> TimeLimitMs{2000};

    TDependThread();
    ~TDependThread();
    void Start();
    // Breaks the running query and ends the thread; waits for it.
    void Stop();
    void AddExec(TJob job);
    // Drops the queued jobs and interrupts the running one.
    void Break();
    // Jobs of nodes being freed (sorted by address): queued ones go, a running one
    // is cancelled.
    void Del(const std::vector<const void *> &nodes);
    // Clones made so far (a new server or database needs one).
    int Clones() const { return m_clones; }
    bool Idle();

    // One result line: kind text in brackets to 8, creation time to 11, quoted
    // owner and "." to 20, then the name; longer parts are not cut but keep one blank
    // before the next.
    static std::string ResultLine(const std::string &owner, const std::string &name, const std::string &kind,
                                  const std::string &created);

private:
    void Execute();
    void Run(const TJob &job, TStringList &lines);
    void Release(bool keepClone);
    void Poll();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<TJob> m_queue;
    bool m_running = false; // a job taken and not finished, under m_lock
    const void *m_runningNode = nullptr;
    std::atomic<bool> m_end{false};
    std::atomic<bool> m_break{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<long long> m_startTick{0};
    std::atomic<int> m_clones{0};
    std::thread m_thread;
    // Worker only.
    Ref<IVNTConnection> m_conn;
    std::string m_connDef, m_connDb;
    TVNTStmtHandle m_from = nullptr, m_to = nullptr;
};

} // namespace vnt
