#include "engines/mysql/VNTMySqlBreakWatcher.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>

namespace vnt {

namespace {
// Held by a watcher while it posts and taken by the posted call before it reads
// anything: Qt's queue orders the two as well, but in a way the thread checker
// cannot see, so without it every delivery would look like a race.
std::mutex g_postLock;
} // namespace

void TMySqlBreakWatcher::Start(int intervalMs, std::intptr_t value, Callback callback, std::function<void()> kill)
{
    Stop(); // one watcher at a time
    std::lock_guard g(m_lock);
    m_callback = std::move(callback);
    m_kill = std::move(kill);
    m_value = value;
    m_interval = intervalMs > 0 ? intervalMs : 1;
    m_stop = false;
    m_break = false;
    m_posted = std::make_shared<Posted>();
    m_thread = std::thread([this, posted = m_posted] { run(posted); });
}

void TMySqlBreakWatcher::Stop()
{
    std::thread t;
    {
        std::lock_guard g(m_lock);
        m_stop = true;
        if (m_posted)
            m_posted->ended.store(true);
        t = std::move(m_thread);
    }
    m_cond.notify_all();
    if (t.joinable())
        t.join();
}

bool TMySqlBreakWatcher::Break()
{
    {
        std::lock_guard g(m_lock);
        if (!m_thread.joinable() || m_stop)
            return false;
        m_break = true;
    }
    m_cond.notify_all();
    return true;
}

void TMySqlBreakWatcher::run(std::shared_ptr<Posted> posted)
{
    std::unique_lock lk(m_lock);
    while (!m_stop) {
        if (m_break) {
            m_break = false;
            auto kill = m_kill;
            lk.unlock();
            if (kill)
                kill();
            lk.lock();
            continue;
        }
        const bool woken =
            m_cond.wait_for(lk, std::chrono::milliseconds(m_interval), [this] { return m_stop || m_break; });
        if (woken || !m_callback)
            continue;
        // The callback belongs to the main thread; it may be long in coming while
        // that thread is busy, and by then this watcher may have ended.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && !posted->pending.exchange(true)) {
            std::lock_guard post(g_postLock);
            QMetaObject::invokeMethod(
                app,
                [posted, cb = m_callback, value = m_value] {
                    { std::lock_guard posting(g_postLock); }
                    posted->pending.store(false);
                    if (!posted->ended.load())
                        cb(value);
                },
                Qt::QueuedConnection);
        }
    }
}

} // namespace vnt
