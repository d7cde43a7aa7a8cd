#pragma once
// The one worker thread of the process that runs the debug operations a
// debugger window must not wait for (polling the position an instrumented
// routine reports, fire-and-forget clean-ups). It keeps no debugging state: it is
// a queue of calls. Each job runs on a clone of its window's connection, one
// clone per server definition, switched to the job's database; the answer is
// posted to the window's thread.
#include "core/interfaces/VNTIntfDB.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;

namespace vnt {

class IVNTConnection;

// Action codes of a job; the answer carries the code (daFailed for the failure of
// an action that reports only failures).
enum TDebugAction : std::uint8_t {
    daNextStep = 0,
    daCheckFlowEntry = 1,
    daCheckProcessEntry = 2,
    daDelDebugVars = 3,
    daDelFlowEntries = 4,
    daInit = 5,
    daRefreshBreakpoints = 9,
    daStopWaiting = 10,
    daStopRunning = 11,
    daStart = 13,
    daEnd = 14,
    daStartStop = 15,
    daStartPause = 16,
    daStep = 17,
    daFailed = 18,
    daScript = 19,
};

// Result code of a job whose connection could not be made, or that raised.
inline constexpr int kDebugJobNotConnected = -20;
inline constexpr int kDebugJobFailed = -1;

// The answer to a job, delivered on the window's thread. For daNextStep Result is
// 1 when the read ran and Rows holds the position table (row 0 the titles).
struct TDebugAnswer {
    int Action = 0;
    int Result = 0;
    TData Rows;
    std::string ErrorText;
    // For daFailed: the action that failed.
    int Of = -1;
};

struct TDebugJob {
    // The requesting window's connection: the thread makes its own clone of it.
    Ref<IVNTConnection> Source;
    std::string Database;
    std::uint8_t Action = daNextStep;
    std::string Session, Process, Routine, Step;
    std::string User, Host; // daStartStop
    TIntVector Breakpoints;  // daRefreshBreakpoints
    std::chrono::steady_clock::time_point Due; // set by AddAction
    // The job waits this long before it runs (a repeated poll); 0 runs it at once.
    int DelayMs = 0;
    // Receives the answer; must stay alive until DropWindow(Window) returned.
    QObject *Window = nullptr;
    std::function<void(const TDebugAnswer &)> Reply;
};

class TDebugThread {
public:
    TDebugThread();
    // Ends the thread (see Stop).
    ~TDebugThread();
    TDebugThread(const TDebugThread &) = delete;
    TDebugThread &operator=(const TDebugThread &) = delete;

    // Queues a job (the thread starts with the first); false once the thread is
    // ending or when the job has no window or source connection.
    bool AddAction(TDebugJob job);
    // Drops the window's queued jobs and any answer still to come for it; a job
    // of it under way finishes without answering. Run before the window is freed.
    void DropWindow(QObject *window);
    // Sets the kill flag: the thread ends at its next wait, after the pass under
    // way, leaving queued jobs unhandled; waits at most `waitMs` for it and then
    // leaves a thread stuck in a server call to end on its own.
    void Stop(int waitMs = 1000);

    int QueuedJobs() const;
    // Connections the thread has made (one per server definition).
    int ConnectionCount() const;

    // The longest pause a window leaves between two polls of a position that has
    // not come yet: the polling rhythm. A new job wakes the thread at once.
    static constexpr int kPassWaitMs = 300;
    // A read that blocks this long is interrupted on the server.
    static constexpr int kNextStepWatchdogMs = 2000;

private:
    struct TShared;
    static void Execute(std::shared_ptr<TShared> s);
    static void DoAction(TShared &s);
    static TDebugAnswer HandleAction(TShared &s, TDebugJob &job, bool &answer);
    static void Deliver(TShared &s, TDebugJob &job, TDebugAnswer answer);

    std::shared_ptr<TShared> m_s;
    std::thread m_thread;
};

// The process's debugger thread, made on the first call.
TDebugThread &DbgThread();
// Ends the debugger thread and drops its connections; run at program end before
// the engines go.
void FinalizeDebugThread();

} // namespace vnt
