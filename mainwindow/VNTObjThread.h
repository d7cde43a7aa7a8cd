#pragma once
// The object loader: completes the property lines of navigator objects in the
// background, one job after the other, on its own clone of the definition's
// connection. Servers' host names are looked up by a thread of their own, so a
// lookup that hangs neither holds up the user's work nor the program's end. Results reach the owner through the done callback, which runs in
// the loader's thread while it holds the owner's lock; the owner hands every
// change of a control to its own thread from there.
#include "core/VNTStringList.h"
#include "core/interfaces/VNTIntfDB.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

class TNodeInfo;

class TObjThread {
public:
    // Thread states.
    enum : int { osIdle = 1, osScheduled = 2, osExecuting = 3, osReading = 4, osEnding = 5 };

    // (job name, record, property lines read, largest column count, statement kind).
    using TDoneEvent =
        std::function<void(const std::string &name, TNodeInfo *record, const TStringList &lines, int columns, int stmtKind)>;

    // `ownerLock` is the lock under which the owner frees records.
    explicit TObjThread(std::recursive_mutex &ownerLock);
    // Stops and joins the thread.
    ~TObjThread();
    TObjThread(const TObjThread &) = delete;
    TObjThread &operator=(const TObjThread &) = delete;

    void Start();
    // Breaks the running work, ends the thread and waits for it (at most about
    // `waitMs`; a thread stuck in a server call past that is left to end on its
    // own, its clone forced down).
    void Stop(int waitMs = 6000);
    bool Running() const { return m_thread.joinable() && !m_ended; }

    // Queues a job. `lines` are the record's current lines (a server job fills in
    // its first two values). `definitionName` and `database` say where to read.
    void AddExec(const std::string &name, int objId, std::uint32_t kind, const std::string &definitionName,
                 const std::string &database, const TStringList &lines, TNodeInfo *record);
    // Removes the record's queued jobs and cancels its running one. Called under the owner's lock.
    void Del(TNodeInfo *record);
    // The same for many records at once (a folder's children), sorted by address.
    void Del(const std::vector<const TNodeInfo *> &records);
    // Moves the record's queued job to the front: the node the user looks at
    // comes before the others of a large folder.
    void Prefer(TNodeInfo *record);
    // Interrupts the running step and discards the queue.
    void Break();

    TDoneEvent OnDone;
    // A queued job of the record was discarded after a break; runs under the owner's lock.
    std::function<void(TNodeInfo *record)> OnDiscarded;
    // Time a server step may take before it is broken.
    int TimeoutMs = 20000;

    // A host's name and address as the server nodes show them.
    struct THostLookup {
        std::string Name, Address;
    };
    using TResolveHost = std::function<THostLookup(const std::string &host)>;
    // Replaces the system's name lookup (a benchmark's stuck resolver).
    void SetResolver(TResolveHost resolve);
    // Host lookups queued or running.
    int LookupCount();
    // While held, host lookups queue without starting: the window's first frame
    // comes before the lookups of all its server nodes. Release starts them.
    void HoldLookups();
    void ReleaseLookups();

    int State() const { return m_state; }
    int QueueCount();
    // Clones made so far (for tests of clone reuse).
    int ClonesMade() const { return m_clonesMade; }

private:
    struct TJob {
        std::string Name;
        int ObjId = 0;
        std::uint32_t Kind = 0;
        std::string DefName;
        std::string Database;
        TStringList Lines;
        TNodeInfo *Record = nullptr;
        int StmtKind = 0;
    };

    struct TLookups;
    void QueueLookup(std::unique_ptr<TJob> job);
    void DeliverLookup(TJob &job);

    void Execute();
    void RunJob(TJob &job);
    bool RunServerStep(TJob &job, int &columns);
    void ReadRows(TJob &job, int &columns);
    void FinishJob(std::unique_ptr<TJob> job, int columns, bool withResult);
    void DropClone();
    // Empties the queue (m_lock held); the owner is told after the lock is released.
    std::deque<std::unique_ptr<TJob>> TakeQueue();
    void TellDiscarded(std::deque<std::unique_ptr<TJob>> jobs);
    void Poll();
    bool Stopping() const { return m_kill || m_break || m_cancel; }

    std::recursive_mutex &m_ownerLock;
    // Shared with the lookup thread, which may outlive this object while a
    // lookup hangs: it then finds the owner gone and drops its result.
    std::shared_ptr<TLookups> m_lookups;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<TJob>> m_queue;
    TJob *m_running = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_kill{false};
    std::atomic<bool> m_break{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_state{0};
    std::atomic<int> m_clonesMade{0};
    std::atomic<std::int64_t> m_stepStart{0};

    // Used only in the thread (and by Stop after the thread ended or was given up).
    Ref<IVNTConnection> m_clone;
    std::mutex m_cloneLock; // guards m_clone against Stop's forced disconnect
    std::string m_cloneDef;
    std::string m_cloneDB;
    std::map<std::string, TVNTStmtHandle> m_prepared;
    bool m_pollArmed = false;
};

} // namespace vnt
