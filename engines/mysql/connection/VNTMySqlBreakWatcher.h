#pragma once
// The MySQL engine's break watcher: while a statement runs it posts the caller's
// callback to the main thread at a fixed interval (so the user can be offered a
// cancel there) and, when asked to break, runs the engine's kill action on its own
// thread, so the session busy with the statement is not needed. While one callback
// waits in the main thread's queue no second is posted; one still queued when the
// watcher stops or is armed anew is dropped. Its thread is made on the first arming
// and parked between statements. Arming and disarming around every statement of a
// script only store what the thread reads when it wakes next: the thread is woken
// only when it sleeps without a deadline or one later than the new arming's first
// callback, and a callback comes only once one arming has lasted a whole interval.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vnt {

class TMySqlBreakWatcher {
public:
    using Callback = std::function<void(std::intptr_t)>;

    TMySqlBreakWatcher() = default;
    ~TMySqlBreakWatcher();
    TMySqlBreakWatcher(const TMySqlBreakWatcher &) = delete;
    TMySqlBreakWatcher &operator=(const TMySqlBreakWatcher &) = delete;

    // Arms the watcher (stopping one that runs); the owner's thread only.
    void Start(int intervalMs, std::intptr_t value, Callback callback, std::function<void()> kill);
    // Disarms the watcher; once it returns neither the callback nor the kill action
    // of that arming runs any more. The owner's thread only.
    void Stop();
    // Asks the watcher to run the kill action; from any thread, never waits for the
    // statement. False when no watcher is armed.
    bool Break();

private:
    // Shared with the callbacks posted to the main thread.
    struct Posted {
        std::atomic<bool> ended{false};   // this arming has ended: drop the callback
        std::atomic<bool> pending{false}; // one callback waits in the queue: post no second
    };

    void run();

    using Clock = std::chrono::steady_clock;

    std::mutex m_lock;
    std::condition_variable m_cond;
    std::thread m_thread; // made by the first arming, joined by the destructor
    bool m_armed = false;
    bool m_quit = false;
    bool m_killing = false; // the kill action runs (outside the lock)
    bool m_break = false;
    bool m_woken = false; // the thread is to look at its deadline again
    int m_interval = 0;
    Clock::time_point m_due;                           // the current arming's next callback
    Clock::time_point m_wakeAt = Clock::time_point::max(); // when the thread wakes by itself
    std::intptr_t m_value = 0;
    Callback m_callback;
    std::function<void()> m_kill;
    std::shared_ptr<Posted> m_posted; // of the current arming
};

} // namespace vnt
