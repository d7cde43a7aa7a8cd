#pragma once
// The break watcher: while a long statement runs it calls the engine's callback at
// a fixed interval on the GUI thread (so the user can be offered a cancel) and, when
// the break event is set, cancels the statement on the server with "KILL QUERY"
// through a clone of the definition's connection, so the busy connection itself
// stays untouched.
#include "core/interfaces/VNTIntfDB.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vnt {

// A manual-reset event shared between a watcher and its creator.
class TVNTEvent {
public:
    void Set();
    void Reset();
    bool IsSet();
    // Waits until set or the time is up; true when set.
    bool WaitFor(int ms);

private:
    friend class TCallBackThread;
    std::mutex m_m;
    std::condition_variable m_cv;
    bool m_set = false;
};

class TCallBackThread {
public:
    using Callback = std::function<void(std::intptr_t)>;

    // The server thread id must be a decimal number: anything else never reaches the
    // KILL statement, and the watcher ends at once (as it does without a callback).
    // `manager` defaults to the process-wide DB manager.
    TCallBackThread(IVNTDefinition *definition, const std::string &serverThreadId, int intervalMs,
                    std::shared_ptr<TVNTEvent> breakEvent, std::shared_ptr<TVNTEvent> stopEvent, Callback callback,
                    std::intptr_t callbackArg, IVNTDBManager *manager = nullptr);
    // Stops the watcher (waking its wait) and joins it.
    ~TCallBackThread();

    void Resume();
    bool Running() const { return m_running.load(); }
    int KillCount() const { return m_kills.load(); }

    static bool ValidServerThreadId(const std::string &id);

private:
    void run();
    void cancelStatement();

    Ref<IVNTDefinition> m_def;
    std::string m_serverThreadId;
    int m_interval;
    std::shared_ptr<TVNTEvent> m_break, m_stop;
    std::shared_ptr<TVNTEvent> m_wake = std::make_shared<TVNTEvent>();
    Callback m_callback;
    std::intptr_t m_arg;
    Ref<IVNTDBManager> m_manager;
    // Shared with callbacks still queued on the GUI thread, so they can tell the
    // watcher is gone.
    std::shared_ptr<std::atomic<bool>> m_terminated = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> m_running{false};
    std::atomic<int> m_kills{0};
    std::thread m_thread;
};

} // namespace vnt
