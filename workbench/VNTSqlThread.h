#pragma once
// The SQL thread of an editor frame: runs statements and commands on its own
// clone of the frame's connection and reports headers, rows, messages, states and
// completions through ISqlThreadEvents. Two queues: statements (may return rows)
// and commands (return a code and some texts); commands go first, but never while
// a result set is being fetched.
//
// A lost connection is reported once; the next job reconnects once (never the
// disconnect handler, which would retry without end while the server is down).
// A run of several statements ends at the statement whose session was lost: the
// rest of it is dropped, so the next thing on a new session is what the user starts.
// Break cancels a running statement through the engine's break (which kills the
// query over a session of its own), so the caller never waits on the worker.
#include "core/interfaces/VNTIntfDB.h"
#include "workbench/VNTSqlCommand.h"
#include "workbench/VNTSqlThreadEvents.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vnt {

class TThreadStringList;

// The statement thread's session at one moment, as a value: how many sessions
// it has made (the first connect and every renewal), whether the server said a
// transaction is open on it, and its id.
struct TSqlSessionRecord {
    int Connects = 0;
    bool TxOpen = false;
    std::string SessionId;
};

// Options of a queued statement or command.
struct TSqlJobOptions {
    Ref<IVNTDefinition> Definition; // empty: the thread's definition
    std::string Database;           // selected before the job; empty selects none
    int Isolation = -1;             // -1 leaves the connection's level
    bool Explain = false;
    bool Quiet = false;             // no OnDone
    int RowLimit = -1;              // statements: > 0 delivers that many rows plus one, then breaks
    bool NoSplit = false;           // statements: run as one even with ";" inside
    std::intptr_t Continuation = 0; // statements: > 1 another statement follows; keeps the counters
    // Statements: a later statement of a run an earlier job began (a script's next
    // step). It never runs on a session made after the run's one was lost.
    bool ContinuesRun = false;
    bool WantData = false;          // commands: OnData with the result lines
};

class TSqlThread {
public:
    // Makes the connection a job runs on: a new clone for the definition, connected
    // or not. The default asks the DB manager for the definition's connection and
    // clones it.
    using TConnectionSource = std::function<Ref<IVNTConnection>(IVNTDefinition *definition)>;

    TSqlThread(Ref<IVNTDefinition> definition, const std::string &database, ISqlThreadEvents *events,
               TConnectionSource source = {});
    // Kills the thread and waits for it (bounded); a thread that does not end in
    // time is left to finish on its own state, without reaching the events again.
    ~TSqlThread();
    TSqlThread(const TSqlThread &) = delete;
    TSqlThread &operator=(const TSqlThread &) = delete;

    // Rows delivered per run before the rest is only counted; <= 0: no limit.
    void SetMaxDataCount(int n);
    // Receives "n Sätze gelesen" texts while rows arrive; the list must outlive the thread.
    void SetStatusQueue(TThreadStringList *queue);
    // Folder of object and database backups.
    void SetBackupDir(const std::string &dir);
    void Start();

    // After a break both drop what is still queued first.
    void AddStmt(const std::string &text, const TSqlJobOptions &options = {});
    void AddStmt(const TSqlCommand &command, const TSqlJobOptions &options = {});
    void AddExec(const std::string &text, const TSqlJobOptions &options = {});
    void AddExec(const TSqlCommand &command, const TSqlJobOptions &options = {});
    // Work of the caller's own on the thread's session, run as a command (state
    // reports, break). `session`: the connection count of the session it must run
    // on, 0 any; the work gets nullptr when that session is gone (closed, lost,
    // made anew). It runs with the break armed: "Abbrechen" cancels its statements.
    // `at`: the thread's session as the work begins.
    using TSessionWork = std::function<void(IVNTConnection *session, const TSqlSessionRecord &at)>;
    void AddWork(TSessionWork work, int session, const TSqlJobOptions &options = {});

    // Stops fetching, cancels a running statement and drops queued jobs; any thread.
    void Break();
    // Ends the thread: break, then the loop ends.
    void Kill();
    bool WaitFinished(int ms);

    TSqlState State() const;
    bool Busy() const;
    std::string SessionId() const;
    // Connections made so far (the first connect and every reconnect).
    int ConnectCount() const;
    // The session holds a transaction, as the server's last answer said (false once
    // the session was lost or made anew).
    bool TransactionOpen() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m;
    std::thread m_thread;
};

} // namespace vnt
