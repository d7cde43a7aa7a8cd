/*
 * Runs a thread that wakes in short slices, looks at its events and acts on the first one that
 * applies. A break opens a second connection and sends the kill statement there, a stop or wake
 * ends the loop, and a full interval without either posts the callback to the GUI thread. The
 * events are shared with the creator, while the termination flag is shared with callbacks still in
 * the queue. An object serves for one run.
 */
#include "core/VNTCallBackThread.h"

#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>

namespace vnt {

void TVNTEvent::Set()
{
    {
        // Set under the mutex so that a waiter between its test and its sleep cannot miss the
        // change; the notification follows after unlocking.
        std::lock_guard g(m_m);
        m_set = true;
    }
    m_cv.notify_all();
}

void TVNTEvent::Reset()
{
    std::lock_guard g(m_m);
    m_set = false;
}

bool TVNTEvent::IsSet()
{
    std::lock_guard g(m_m);
    return m_set;
}

bool TVNTEvent::WaitFor(int ms)
{
    std::unique_lock lk(m_m);
    // The predicate returns at once when the event is already set and ignores spurious wake-ups.
    return m_cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return m_set; });
}

bool TCallBackThread::ValidServerThreadId(const std::string &id)
{
    if (id.empty() || id.size() > 20)
        return false;
    // Digits alone pass, so a sign, a blank or a quote rejects the id before it becomes statement
    // text.
    for (char c : id)
        if (c < '0' || c > '9')
            return false;
    return true;
}

TCallBackThread::TCallBackThread(IVNTDefinition *definition, const std::string &serverThreadId, int intervalMs,
                                 std::shared_ptr<TVNTEvent> breakEvent, std::shared_ptr<TVNTEvent> stopEvent,
                                 Callback callback, std::intptr_t callbackArg, IVNTDBManager *manager)
    : m_def(definition), m_serverThreadId(serverThreadId), m_interval(intervalMs > 0 ? intervalMs : 1),
      m_break(breakEvent ? std::move(breakEvent) : std::make_shared<TVNTEvent>()),
      m_stop(stopEvent ? std::move(stopEvent) : std::make_shared<TVNTEvent>()), m_callback(std::move(callback)),
      m_arg(callbackArg), m_manager(manager)
{
}

TCallBackThread::~TCallBackThread()
{
    // The flag comes before the events: run() resets m_wake when it starts and could lose that
    // signal, but then still finds the flag in its loop condition.
    m_terminated->store(true);
    m_wake->Set();
    m_stop->Set();
    if (m_thread.joinable())
        m_thread.join();
}

void TCallBackThread::Resume()
{
    // The thread stays joinable after run() has ended, so a second Resume does nothing.
    if (m_thread.joinable())
        return;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void TCallBackThread::run()
{
    if (!m_callback || !ValidServerThreadId(m_serverThreadId)) {
        m_running = false;
        return;
    }
    m_wake->Reset();
    m_break->Reset();
    // One waiter for three events: poll them in short slices within the interval.
    auto waitAny = [this](int ms) -> int {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Break is tested before stop: with both set, the statement is cancelled first and the
            // next pass ends the loop.
            if (m_break->IsSet())
                return 1;
            if (m_stop->IsSet() || m_wake->IsSet())
                return 2;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return 0;
            // Sleeps on the stop event alone; a break or wake is noticed after at most about 10
            // ms.
            m_stop->WaitFor(static_cast<int>(std::min<long long>(left.count(), 10)));
        }
    };
    while (!m_terminated->load()) {
        try {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            switch (waitAny(m_interval)) {
            case 1:
                // Reset before the cancelling, so a break set meanwhile is kept for the next pass.
                m_break->Reset();
                cancelStatement();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            case 2:
                m_stop->Reset();
                m_wake->Reset();
                m_terminated->store(true);
                break;
            default:
                if (!m_terminated->load() && QCoreApplication::instance()) {
                    // The callback runs on the GUI thread, unless the watcher has
                    // ended by the time it gets there.
                    auto terminated = m_terminated;
                    // Copies, because the watcher may be destroyed before the queued call runs.
                    auto cb = m_callback;
                    const std::intptr_t arg = m_arg;
                    PostQueued(QCoreApplication::instance(), [terminated, cb, arg] {
                        if (!terminated->load())
                            cb(arg);
                    });
                }
            }
        } catch (...) {
            // A failing pass must not end the watcher.
        }
    }
    m_running = false;
}

void TCallBackThread::cancelStatement()
{
    if (!m_def || !ValidServerThreadId(m_serverThreadId))
        return;
    Ref<IVNTDBManager> mgr = m_manager;
    if (!mgr)
        VNTCreateInterface(mgr, false);
    if (!mgr)
        return;
    Ref<IVNTConnection> conn, clone;
    mgr->GetConnectionByID(m_def->GetName(), conn);
    if (!conn)
        return;
    conn->CloneConnection(clone);
    if (!clone)
        return;
    if (!clone->GetConnected() && clone->connect("", 0) != 0)
        return;
    // The id is digits alone (ValidServerThreadId above): a number, no name or literal.
    clone->ExecDirect("KILL QUERY " + m_serverThreadId);
    ++m_kills;
    clone->Disconnect();
}

} // namespace vnt
