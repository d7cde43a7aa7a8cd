#pragma once
// Ends a MySQL session from the server's side between two statements of an
// operation: armed with the session's id and a piece of the statement to come,
// it KILLs the session from another one just before that statement looks at its
// session, waits until the server has let it go, and then, where asked, lets
// more time pass (a session found gone only after a pause).
#include "core/interfaces/IVNTConnection.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace vnt::test {

class TSessionKiller {
public:
    // `observer`: a session of its own, which runs the KILL.
    explicit TSessionKiller(Ref<IVNTConnection> observer) : m_observer(std::move(observer))
    {
        Current() = this;
        SetBeforeStatementHook(&Hook);
    }
    ~TSessionKiller()
    {
        SetBeforeStatementHook(nullptr);
        Current() = nullptr;
    }
    TSessionKiller(const TSessionKiller &) = delete;
    TSessionKiller &operator=(const TSessionKiller &) = delete;

    // Kills `sessionId` before its next statement that holds `before` ("" the next
    // one at all); `pause` passes after it is gone.
    void Arm(const std::string &sessionId, const std::string &before, std::chrono::milliseconds pause)
    {
        std::lock_guard g(m_lock);
        m_id = sessionId;
        m_before = before;
        m_pause = pause;
        m_killed = false;
    }
    // Kills it now (the caller's own moment between two statements).
    void KillNow(const std::string &sessionId, std::chrono::milliseconds pause)
    {
        Kill(sessionId);
        std::this_thread::sleep_for(pause);
    }
    bool Killed() const { return m_killed; }

private:
    static TSessionKiller *&Current()
    {
        static TSessionKiller *current = nullptr;
        return current;
    }
    static void Hook(TVNTMySqlEngine &engine, const std::string &text)
    {
        TSessionKiller *k = Current();
        if (!k)
            return;
        unsigned long id = 0;
        engine.GetThreadIdI(id);
        std::chrono::milliseconds pause{};
        {
            std::lock_guard g(k->m_lock);
            if (k->m_id.empty() || std::to_string(id) != k->m_id || text.find(k->m_before) == std::string::npos)
                return;
            pause = k->m_pause;
            k->m_id.clear();
        }
        k->Kill(std::to_string(id));
        std::this_thread::sleep_for(pause);
    }
    void Kill(const std::string &id)
    {
        m_observer->ExecDirect("KILL " + id);
        // Gone from the server's list: its socket is closed too.
        for (int i = 0; i < 500; ++i) {
            TData rows;
            TStringList info;
            if (m_observer->SelectResult("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, rows,
                                         info) == 0 &&
                rows.size() > 1 && rows[1][0] == "0")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_killed = true;
    }

    Ref<IVNTConnection> m_observer;
    std::mutex m_lock;
    std::string m_id, m_before;
    std::chrono::milliseconds m_pause{};
    std::atomic<bool> m_killed{false};
};

} // namespace vnt::test
