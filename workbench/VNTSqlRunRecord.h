#pragma once
// What an editor frame's statement thread tells the frame, as values: each record
// is made whole on the worker, handed over by value and read on the GUI thread,
// which alone keeps the frame's state (job state, statement marks, session). The
// worker keeps only what it needs to make the next record (its last state).
#include "core/interfaces/VNTIntfDB.h"
#include "workbench/VNTGridWriter.h"
#include "workbench/VNTSqlThreadEvents.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vnt {

// A message of the engine or the thread for the message log.
struct TSqlMessageRecord {
    std::string Text;
};

// A state change as the worker saw it, with what it decided from its own last state.
struct TSqlStateRecord {
    TSqlState State = TSqlState::Created;
    TSqlState Previous = TSqlState::Created;
    bool Quiet = false;
    TVNTThreadId ThreadId = 0;
    // A job begins (the frame locks); QueueEnd: the error queue's end then, -1 not asked.
    bool JobBegins = false;
    int QueueEnd = -1;
    // The script's mode and run as the worker read them with the state.
    bool ScriptMode = false;
    bool ScriptBusy = false;
    // The session to show: set once per job and when it changed, else empty.
    bool SessionShown = false;
    std::string SessionId;
};

// A statement the thread ran.
struct TSqlStatementRecord {
    int Kind = 0;
    int Rows = 0;
    int ResultCode = 0;
    std::string Text;
};

// Result lines of a command queued with want-data.
struct TSqlDataRecord {
    std::string JobText;
    std::vector<std::string> Lines;
};

// Where the rows a result tab got can be written back.
struct TSqlSourceRecord {
    int Grid = 0;
    TGridSource Source;
};

// A job is done for the frame (after its last report).
struct TSqlJobEndRecord {};

struct TSqlRunRecord {
    int Gen = 0; // the frame's generation of the thread that made it
    std::variant<TSqlMessageRecord, TSqlStateRecord, TSqlStatementRecord, TSqlDone, TSqlDataRecord,
                 TSqlSourceRecord, TSqlJobEndRecord>
        What;
};

// Records on their way from the worker to the GUI thread, in the order they were
// made; one queued call takes all that arrived meanwhile. A record the GUI thread
// need not see at once (a statement of a script that went well) waits for the
// next one that wakes it: a script's statements do not each wake the GUI thread.
// The worker fills one list while the GUI thread reads the other; they change
// places when the GUI thread has read its list, so a script's records cost no
// allocation each and the GUI thread takes the lock once per list, not per record.
class TSqlRunInbox {
public:
    static constexpr std::size_t MaxWaiting = 1024;

    // Worker: true when the caller must queue a call that takes the records.
    bool Put(TSqlRunRecord &&record, bool wake = true)
    {
        std::lock_guard g(m_lock);
        m_incoming.push_back(std::move(record));
        if (!wake && m_incoming.size() < MaxWaiting)
            return false;
        return !std::exchange(m_called, true);
    }
    // GUI thread: the oldest record; once none is left, the next Put queues a call
    // again. A handler that waits in an event loop of its own reads on where the
    // call that runs it stopped.
    std::optional<TSqlRunRecord> Next()
    {
        if (m_next == m_taken.size() && !takeIncoming())
            return std::nullopt;
        std::optional<TSqlRunRecord> r(std::move(m_taken[m_next++]));
        if (m_next == m_taken.size()) {
            std::lock_guard g(m_lock);
            if (m_incoming.empty())
                m_called = false;
        }
        return r;
    }
    // GUI thread.
    bool Empty()
    {
        if (m_next < m_taken.size())
            return false;
        std::lock_guard g(m_lock);
        return m_incoming.empty();
    }

private:
    // The read list is done with: it changes places with the worker's. False when
    // that held nothing.
    bool takeIncoming()
    {
        m_taken.clear();
        m_next = 0;
        // A burst's room is not kept for good.
        if (m_taken.capacity() > 4 * MaxWaiting)
            std::vector<TSqlRunRecord>().swap(m_taken);
        std::lock_guard g(m_lock);
        m_taken.swap(m_incoming);
        if (m_taken.empty())
            m_called = false;
        return !m_taken.empty();
    }

    std::mutex m_lock;
    std::vector<TSqlRunRecord> m_incoming; // under m_lock
    bool m_called = false;                 // a call that takes the records is queued or running
    // The GUI thread's own: the list it reads, from m_next on.
    std::vector<TSqlRunRecord> m_taken;
    std::size_t m_next = 0;
};

} // namespace vnt
