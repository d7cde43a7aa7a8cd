#pragma once
// What an SQL editor frame implements to receive the work of its SQL thread. All
// calls but OnNextData arrive in the worker thread: a receiver changes only its
// own data there (under its own lock) and hands every change of a widget to the
// GUI thread as a queued call. OnNextData runs in the GUI thread while the worker
// waits for its answer.
#include "workbench/VNTGridWriter.h"
#include "workbench/VNTResultStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vnt {

// States of the SQL thread, reported on every change.
enum class TSqlState : std::uint8_t {
    Created = 0,
    Idle = 1,
    StmtTaken = 2,
    Executing = 3,
    FetchBegun = 4,
    Fetching = 5,
    StmtFinishing = 6,
    CommandWaiting = 7,
    CommandRunning = 8,
    Ending = 9,
};

// The completion report of a job.
struct TSqlDone {
    std::string JobText;
    std::string ServerName;
    int MaxFields = 0;
    int RowNumber = 0; // rows delivered
    int Counted = 0;   // rows fetched beyond the delivery limit and only counted
    int Kind = 0;      // statement kind the engine reported
    int StmtCount = 1;
    int Rows = -1;     // row count the engine reported, -1 when none
    std::intptr_t Extra = 0;
    int ResultCode = 0;
    int Grid = 0;
    std::uint32_t ElapsedMs = 0;
    bool TxOpen = false; // the session holds a transaction after the job, as the server said
    // The job's session was lost (or found made anew in the middle of its run): the
    // run ended with this job and the rest of it was dropped.
    bool SessionLost = false;
};

class ISqlThreadEvents {
public:
    virtual ~ISqlThreadEvents() = default;

    virtual void OnMessage(const std::string &text, std::intptr_t extra) = 0;
    virtual void OnState(TSqlState state, const std::string &sessionId, int threadId, bool autocommit, bool quiet,
                         int grid) = 0;
    // Not called for quiet jobs.
    virtual void OnDone(const TSqlDone &done) = 0;
    virtual void OnStmt(int kind, int rows, const std::string &jobText, int resultCode, TSqlState state,
                        int grid) = 0;
    virtual void OnHeader(int type, const std::string &name, int grid) = 0;
    // Rows arrive in batches (about every 1,000 rows or 50 ms, and at the end of each
    // result set); the receiver owns the batch. Grid 0: nobody wants them.
    virtual void OnRows(TRowBatch &&rows, int grid) = 0;
    // READ verbs and other commands queued with want-data.
    virtual void OnData(const std::string &jobText, int kind, const std::vector<std::string> &lines,
                        int resultCode) = 0;
    // GUI thread: a result set begins; answers the result tab that takes it (0: none).
    // `database` is the one the statement ran in (the thread's own connection's).
    virtual int OnNextData(TSqlState state, int kind, const std::string &execText, const std::string &database,
                           int grid) = 0;
    // Where the rows just delivered to `grid` can be written back, as the thread's
    // own session describes them. Arrives before the job's end.
    virtual void OnResultSource(int grid, const TGridSource &source)
    {
        (void)grid;
        (void)source;
    }
};

} // namespace vnt
