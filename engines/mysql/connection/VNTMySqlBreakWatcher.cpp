#include "engines/mysql/connection/VNTMySqlBreakWatcher.h"

#include "core/VNTHandOver.h"

#include <QCoreApplication>

#include <chrono>

namespace vnt {

TMySqlBreakWatcher::~TMySqlBreakWatcher()
{
    Stop();
    {
        std::lock_guard g(m_lock);
        m_quit = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TMySqlBreakWatcher::Start(int intervalMs, std::intptr_t value, Callback callback, std::function<void()> kill)
{
    Stop(); // one arming at a time
    bool wake = false;
    {
        std::lock_guard g(m_lock);
        m_callback = std::move(callback);
        m_kill = std::move(kill);
        m_value = value;
        m_interval = intervalMs > 0 ? intervalMs : 1;
        m_break = false;
        // A script arms once per statement: the last arming's record is taken again
        // when no posted call holds it (only the watcher's thread copies it, under
        // this lock).
        if (m_posted && m_posted.use_count() == 1) {
            m_posted->ended.store(false);
            m_posted->pending.store(false);
        } else {
            m_posted = std::make_shared<Posted>();
        }
        m_armed = true;
        m_due = Clock::now() + std::chrono::milliseconds(m_interval);
        // A thread that wakes before the first callback is due finds this arming then.
        if (m_due < m_wakeAt) {
            m_woken = true;
            wake = true;
        }
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    if (wake)
        m_cond.notify_all();
}

void TMySqlBreakWatcher::Stop()
{
    std::unique_lock g(m_lock);
    m_armed = false;
    m_break = false;
    if (m_posted)
        m_posted->ended.store(true);
    // A kill action under way belongs to this arming: it ends before Stop does.
    if (m_killing)
        m_cond.wait(g, [this] { return !m_killing; });
    m_callback = nullptr;
    m_kill = nullptr;
}

bool TMySqlBreakWatcher::Break()
{
    {
        std::lock_guard g(m_lock);
        if (!m_armed)
            return false;
        m_break = true;
    }
    m_cond.notify_all();
    return true;
}

void TMySqlBreakWatcher::run()
{
    std::unique_lock lk(m_lock);
    auto woken = [this] { return m_quit || m_break || m_woken; };
    while (!m_quit) {
        m_woken = false;
        if (m_break) {
            // Stop clears the request, so a break set here belongs to the arming at hand.
            m_break = false;
            auto kill = m_kill;
            m_killing = true;
            lk.unlock();
            if (kill)
                kill();
            lk.lock();
            m_killing = false;
            m_cond.notify_all();
            continue;
        }
        if (!m_armed) {
            m_wakeAt = Clock::time_point::max();
            m_cond.wait(lk, woken);
            continue;
        }
        const auto now = Clock::now();
        if (now >= m_due) {
            m_due = now + std::chrono::milliseconds(m_interval);
            // The callback belongs to the main thread; it may be long in coming while
            // that thread is busy, and by then this arming may have ended.
            QCoreApplication *app = QCoreApplication::instance();
            if (m_callback && app && !m_posted->pending.exchange(true)) {
                PostQueued(app, [posted = m_posted, cb = m_callback, value = m_value] {
                    posted->pending.store(false);
                    if (!posted->ended.load())
                        cb(value);
                });
            }
        }
        m_wakeAt = m_due;
        m_cond.wait_until(lk, m_wakeAt, woken);
    }
}

} // namespace vnt
