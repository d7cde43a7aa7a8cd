#include "workbench/VNTSqlThread.h"

#include "core/VNTAnalyser.h"
#include "core/VNTBuiltinTexts.h"
#include "core/VNTHandOver.h"
#include "core/VNTListError.h"
#include "core/VNTScriptParser.h"
#include "core/VNTThreadStrings.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTRowEdit.h"
#include "workbench/VNTCommandRunner.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTGridWriter.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace vnt {

namespace {

// The engine's answer at the end of a result's rows.
constexpr int kNoResultSet = 1;

// Statement kinds of the client-side LOAD and UNLOAD statements.
constexpr int kKindLoad = 86;
constexpr int kKindUnload = 87;

constexpr int kBatchRows = 1000;
constexpr auto kBatchAge = std::chrono::milliseconds(50);
// A value from this length on is moved into the row batch where the connection can
// hand it over, instead of being copied.
constexpr std::size_t kLongValue = std::size_t{1} << 20;
constexpr int kStatusEvery = 50;
// "Die weiteren Anweisungen des Laufs wurden nicht ausgeführt."
constexpr int kTextRestNotRun = 64274;

std::string text(int id, const char *fallback)
{
    std::string t;
    try {
        t = LocText(id);
    } catch (...) {
    }
    return t.empty() ? std::string(fallback) : t;
}

std::string rowsReadText(int n)
{
    return std::to_string(n) + " " + (n == 1 ? text(23001, "Satz gelesen") : text(23000, "Sätze gelesen"));
}

Ref<IVNTConnection> cloneFromManager(IVNTDefinition *def)
{
    Ref<IVNTDBManager> mgr;
    VNTDBManager(mgr);
    Ref<IVNTConnection> base, clone;
    if (!mgr || !def)
        return clone;
    mgr->GetConnectionByID(def->GetName(), base);
    if (base)
        base->CloneConnection(clone);
    return clone;
}

struct Job {
    bool command = false;
    TSqlCommand cmd;
    std::string jobText;
    std::string execText;
    std::string database;
    Ref<IVNTDefinition> def;
    int resultCode = 0;
    std::vector<std::string> resultLines;
    bool quiet = false, moreFollows = false, continued = false, wantData = false, explain = false;
    bool needsSplit = false;
    bool continuesRun = false; // a later statement of a run begun by an earlier job
    bool sessionLost = false;  // the run ends here: its session was lost
    int rowLimit = -1, kind = 0, rows = -1, stmtCount = 1, isolation = -1, grid = 0;
    std::intptr_t extra = 0;
    TVNTStatementKind known; // what the script's split named of the statement
    int lastColumns = 0; // columns of the job's last result set
    std::vector<std::string> lastNames; // and their names
    TSqlThread::TSessionWork work; // a caller's work on the session
    int session = 0;               // the session the work must run on; 0 any
};

} // namespace

struct TSqlThread::Impl {
    Ref<IVNTDefinition> def;
    std::string initialDb;
    TConnectionSource source;

    // The events and the GUI-side context are dropped together by the owner's
    // destructor; every use holds evLock.
    std::mutex evLock;
    ISqlThreadEvents *events = nullptr;
    QObject *gui = nullptr;

    std::mutex qLock;
    std::condition_variable cv;
    std::deque<std::unique_ptr<Job>> stmts, execs;
    std::atomic<bool> kill{false}, brk{false}, finished{false};
    std::condition_variable finishedCv;

    // The worker's connection; connLock guards the reference for Break.
    std::mutex connLock;
    Ref<IVNTConnection> conn;
    Ref<IVNTDefinition> connDef;

    std::atomic<std::uint8_t> state{0};
    std::atomic<bool> busy{false};
    mutable std::mutex infoLock;
    std::string sessionId;
    std::atomic<int> connects{0};
    std::atomic<int> maxDataCount{INT_MAX};
    std::atomic<TThreadStringList *> status{nullptr};
    std::string backupDir;

    // Worker only.
    Job *cur = nullptr;
    int threadId = 0;
    bool autocommit = true;
    std::string curDb;
    std::string pending;
    int rowNumber = 0, counted = 0, maxFields = 0;
    std::uint32_t elapsed = 0;
    TTickCounter timer;
    bool announce = true;
    bool lost = false;
    bool lostReported = false;
    // The break watcher is armed: a script's writes keep it armed from one to the next.
    bool breakArmed = false;
    // The connection whose lock the running statement holds (holdConn).
    IVNTConnection *held = nullptr;
    // The session's transaction as the server last said it; read by the GUI too.
    std::atomic<bool> txOpen{false};
    int seenSession = 0; // the connection's session number the thread last saw

    template <class F>
    void fire(F f)
    {
        std::lock_guard g(evLock);
        if (events)
            f(*events);
    }

    bool stopped() const { return kill.load() || brk.load(); }

    void message(const std::string &t, std::intptr_t extra = 0)
    {
        if (!t.empty())
            fire([&](ISqlThreadEvents &e) { e.OnMessage(t, extra); });
    }
    void sendPending()
    {
        if (pending.empty())
            return;
        std::string t;
        std::swap(t, pending);
        message(t, cur ? cur->extra : 0);
    }
    void errorText()
    {
        std::string t;
        if (conn)
            conn->GetErrorText(t);
        message(t, cur ? cur->extra : 0);
    }

    void setState(TSqlState s, bool report, const Job *job)
    {
        state = static_cast<std::uint8_t>(s);
        if (!report)
            return;
        std::string sid;
        {
            std::lock_guard g(infoLock);
            sid = sessionId;
        }
        const bool quiet = job && job->quiet;
        const int grid = job ? job->grid : 0;
        fire([&](ISqlThreadEvents &e) { e.OnState(s, sid, threadId, autocommit, quiet, grid); });
    }

    // ---- connection

    void releaseConnection()
    {
        Ref<IVNTConnection> old;
        {
            std::lock_guard g(connLock);
            old = std::move(conn);
            conn = nullptr;
        }
        if (!old)
            return;
        if (held == old.get())
            dropHold();
        if (breakArmed) {
            breakArmed = false;
            old->BreakCallBack(-1, 0, nullptr);
        }
        old->SetOnDisconnect(nullptr);
        old->SetOnMsg(nullptr);
        old->SetOnStmt(nullptr);
        try {
            if (old->GetConnected())
                old->Disconnect();
        } catch (...) {
        }
    }

    bool connectNew(const Ref<IVNTDefinition> &d)
    {
        Ref<IVNTConnection> c;
        try {
            c = source ? source(d.get()) : cloneFromManager(d.get());
        } catch (const std::exception &ex) {
            message(ex.what());
            return false;
        }
        if (!c) {
            message(ProgramText(69372));
            return false;
        }
        ++connects;
        int rc = 0;
        try {
            if (!c->GetConnected())
                rc = c->connect("", 0);
        } catch (const std::exception &ex) {
            message(ex.what());
            return false;
        }
        if (rc != 0 || !c->GetConnected()) {
            std::string t;
            c->GetErrorText(t);
            message(t.empty() ? FillText(ProgramText(69373), std::to_string(rc)) : t);
            return false;
        }
        {
            std::lock_guard g(connLock);
            conn = c;
        }
        connDef = d;
        return true;
    }

    void initConn(const std::string &database)
    {
        if (!database.empty())
            conn->SelectDB(database);
        sendPending();
        std::string sid;
        conn->GetSessionID(sid);
        {
            std::lock_guard g(infoLock);
            sessionId = sid;
        }
        autocommit = conn->GetAutocommit();
        if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
            threadId = meta->GetThreadID();
        seenSession = conn->SessionNumber();
        // Lost sessions are marked here and rebuilt by the next job, never inside
        // the handler.
        conn->SetOnDisconnect([this](IVNTConnection *) { lost = true; });
        conn->SetOnMsg([this](IVNTConnection *, const std::string &t) {
            pending += t;
            sendPending();
        });
        conn->SetOnStmt([this](IVNTConnection *, int kind, int objId, const std::string &t) {
            if (!cur)
                return;
            cur->kind = kind;
            cur->rows = objId;
            cur->execText = t;
        });
    }

    void markLost()
    {
        if (lost && lostReported)
            return;
        lost = true;
        lostReported = true;
        std::string t = ProgramText(69374);
        if (txOpen)
            t += ProgramText(69375);
        else if (cur && !cur->command)
            t += ProgramText(69376);
        t += ProgramText(69377);
        txOpen = false;
        if (cur && !cur->command)
            cur->sessionLost = true;
        message(t, cur ? cur->extra : 0);
    }

    // The statement ended its run: its session was lost. What is queued of the
    // same run is dropped, and the job reports the run's end.
    void endRun(Job &job)
    {
        bool dropped = job.moreFollows;
        {
            std::lock_guard g(qLock);
            while (!stmts.empty() && stmts.front()->continuesRun) {
                stmts.pop_front();
                dropped = true;
            }
        }
        job.moreFollows = false;
        job.continued = false;
        if (dropped)
            message(ProgramText(kTextRestNotRun), job.extra);
    }

    // The connection made its session anew: rows read, a transaction, temporary
    // tables and variables of the old one are gone, and the session id is another.
    bool noteRenewal()
    {
        if (!conn || conn->SessionNumber() == seenSession)
            return false;
        seenSession = conn->SessionNumber();
        ++connects;
        std::string sid;
        conn->GetSessionID(sid);
        {
            std::lock_guard g(infoLock);
            sessionId = sid;
        }
        if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
            threadId = meta->GetThreadID();
        txOpen = false;
        lost = lostReported = false;
        return true;
    }

    // The ping before a job; false when the job must not run (the session is gone,
    // or it was made anew and the old one's transaction went with it, which the
    // engine's error says).
    bool checkSession(Job &job)
    {
        const int check = conn->CheckSession();
        if (check == IVNTConnection::scSame)
            return true;
        noteRenewal();
        // A statement's run ends with the session it began on: a later statement
        // of it never runs on the new one, where the run's temporary tables and
        // variables are gone.
        if (!job.command)
            job.sessionLost = check != IVNTConnection::scRenewed || job.continuesRun;
        if (check == IVNTConnection::scRenewed) {
            message(ProgramText(job.sessionLost ? 69378 : 69379),
                    job.extra);
            return !job.sessionLost;
        }
        errorText();
        return false;
    }

    // `readText`: the error text is asked also without a code (work of the caller's).
    void checkLost(int rc, bool readText = false)
    {
        if (!conn)
            return;
        // Made anew inside the job: the engine said what was lost.
        if (noteRenewal())
            return;
        std::string err;
        if (rc != 0 || readText)
            conn->GetErrorText(err);
        if (!conn->GetConnected() || conn->IsConnectionLost(rc, err))
            markLost();
    }

    // Connection preparation at the start of every job; false when there is none.
    // `hold`: a statement's, which holds the connection's lock from here (holdConn).
    bool prepare(Job &job, bool hold = false)
    {
        const Ref<IVNTDefinition> d = job.def ? job.def : def;
        if (conn && d.get() != connDef.get()) {
            bool differs = true;
            try {
                Ref<IVNTDBManager> mgr;
                VNTDBManager(mgr);
                if (mgr)
                    differs = mgr->DefinitionDiffers(connDef.get(), d.get());
            } catch (...) {
            }
            if (differs)
                releaseConnection();
        }
        // The run whose session was lost has ended: its later statements do not reconnect.
        if (lost && !job.command && job.continuesRun) {
            job.sessionLost = true;
            message(ProgramText(69380),
                    job.extra);
            return false;
        }
        const bool reconnect = lost;
        if (lost)
            releaseConnection();
        const bool fresh = !conn;
        if (fresh) {
            if (!connectNew(d))
                return false;
            initConn(reconnect ? curDb : initialDb);
            if (reconnect) {
                lost = false;
                lostReported = false;
                message(ProgramText(69381));
            }
        }
        if (hold)
            holdConn();
        if (!fresh && !checkSession(job))
            return false;
        if (!job.database.empty())
            conn->SelectDB(job.database);
        if (job.isolation >= 0)
            conn->SetIsolation(job.isolation);
        conn->SetExplain(job.explain);
        sendPending();
        if (!job.database.empty())
            curDb = job.database;
        return true;
    }

    // `autocommitToo`: also ask the server for the autocommit flag, which only the
    // state report after a run shows (not between the statements of a script).
    void readStateAfterJob(bool autocommitToo = true)
    {
        if (!conn)
            return;
        noteRenewal();
        if (autocommitToo)
            autocommit = conn->GetAutocommit();
        // What the server said, where the engine can tell it; a lost session holds nothing.
        const int server = conn->ServerTransactionState();
        txOpen = !lost && (server >= 0 ? server == 1 : conn->GetTxIsActive());
        if (Ref<IVNTConnectionMeta> meta = conn->GetMeta()) {
            std::string db;
            meta->GetCurDatabase(db);
            if (!db.empty())
                curDb = db;
        }
    }

    // A statement takes the connection's lock once for all the calls it makes (each
    // then enters without waiting) and lets it go while it waits on the GUI thread.
    void holdConn()
    {
        if (held || !conn)
            return;
        held = conn.get();
        held->BeginHold();
    }
    void dropHold()
    {
        if (!held)
            return;
        IVNTConnection *c = held;
        held = nullptr;
        c->EndHold();
    }
    struct TStatementHold {
        Impl &m;
        ~TStatementHold() { m.dropHold(); }
    };

    // ---- GUI hop

    int askNextData(Job &job)
    {
        struct Pending {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            int grid = 0;
            int kind = 0;
            std::string exec;
            std::string database;
        };
        auto p = std::make_shared<Pending>();
        // The database the rows come from: a grid that writes them back writes there.
        std::string database;
        if (conn)
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
                meta->GetCurDatabase(database);
        {
            std::lock_guard l(p->m);
            p->kind = job.kind;
            p->exec = job.execText;
            p->grid = job.grid;
            p->database = std::move(database);
        }
        {
            std::lock_guard g(evLock);
            if (!events || !gui)
                return 0;
            Impl *self = this;
            // Everything the call needs travels in `p` under its lock.
            PostQueued(
                gui,
                [p, self] {
                    int kind = 0, grid = 0;
                    std::string exec, database;
                    {
                        std::lock_guard l(p->m);
                        kind = p->kind;
                        grid = p->grid;
                        exec = p->exec;
                        database = p->database;
                    }
                    int answer = 0;
                    {
                        std::lock_guard g2(self->evLock);
                        if (self->events)
                            answer = self->events->OnNextData(TSqlState::Fetching, kind, exec, database, grid);
                    }
                    std::lock_guard l(p->m);
                    p->grid = answer;
                    p->done = true;
                    p->cv.notify_all();
                });
        }
        const bool wasHeld = held != nullptr;
        dropHold();
        int answer = 0;
        {
            std::unique_lock l(p->m);
            while (!p->done && !kill)
                p->cv.wait_for(l, std::chrono::milliseconds(50));
            answer = p->done ? p->grid : 0;
        }
        if (wasHeld)
            holdConn();
        return answer;
    }

    // ---- statements

    void flush(TRowBatch &batch, int grid)
    {
        if (batch.Empty())
            return;
        batch.Seal();
        TRowBatch out = std::move(batch);
        batch = TRowBatch();
        fire([&](ISqlThreadEvents &e) { e.OnRows(std::move(out), grid); });
    }

    void statusText()
    {
        if (TThreadStringList *q = status.load())
            q->Add(rowsReadText(rowNumber));
    }

    void handleData(Job &job, int columns)
    {
        for (;;) {
            std::string info;
            conn->GetSQLInfo(info);
            message(info, job.extra);
            maxFields = std::max(maxFields, columns);
            job.lastColumns = columns;
            if (stopped())
                return;
            if (job.rowLimit > 0 && rowNumber >= job.rowLimit)
                brk = true;
            setState(TSqlState::Fetching, true, &job);
            job.grid = askNextData(job);
            const int limit = maxDataCount.load();
            if (rowNumber <= limit) {
                job.lastNames.clear();
                for (int c = 0; c < columns; ++c) {
                    std::string name;
                    int type = 0;
                    conn->FieldName(c, name);
                    conn->FieldType(c, type);
                    job.lastNames.push_back(name);
                    fire([&](ISqlThreadEvents &e) { e.OnHeader(type, name, job.grid); });
                }
            }
            TRowBatch batch;
            auto batchStart = std::chrono::steady_clock::now();
            // Engines answer errors with negative codes or with the server's
            // positive number (a lost session): either ends the fetch as a failure.
            // The Informix engine answers 1 (no result set) once its cursor has
            // passed the last row: with the connection at its end and no error
            // text, that is the end of a complete result.
            auto endOfRows = [&](int code) {
                if (code == rc::NoMoreRows)
                    return true;
                if (code != kNoResultSet || !conn->Eof())
                    return false;
                std::string err;
                conn->GetErrorText(err);
                return err.empty();
            };
            // The rows go straight into the batch, a batch under one lock of the
            // connection; the row at the row limit is still delivered. A long value
            // the connection read into a buffer of its own moves into the batch: beside
            // the client library's copy it is held once, not twice.
            bool valueFailed = false, aged = false;
            std::vector<std::string> longValues(static_cast<std::size_t>(columns));
            const TVNTRowTaker intoBatch = [&](const std::string_view *values, const std::uint8_t *nulls,
                                               bool failed) {
                if (job.rowLimit > 0 && rowNumber >= job.rowLimit)
                    brk = true;
                batch.BeginRow(rowNumber);
                bool own = false;
                for (int c = 0; c < columns; ++c)
                    if (values[c].size() >= kLongValue && conn->TakeRowValue(c, longValues[static_cast<std::size_t>(c)]))
                        own = true;
                batch.AddCells(values, nulls, columns, own ? longValues.data() : nullptr);
                ++rowNumber;
                if (rowNumber % kStatusEvery == 0)
                    statusText();
                if ((rowNumber & 63) == 0 && std::chrono::steady_clock::now() - batchStart >= kBatchAge)
                    aged = true;
                valueFailed = failed;
                return !failed && !aged && !stopped();
            };
            const TVNTRowTaker countOnly = [&](const std::string_view *, const std::uint8_t *, bool) {
                if (job.rowLimit > 0 && rowNumber >= job.rowLimit)
                    brk = true;
                ++counted;
                return !stopped();
            };
            bool more = false;
            for (;;) {
                int taken = 0, rc = 0;
                if (rowNumber <= limit) {
                    // Rows up to the delivery limit carry their values, the rest are counted.
                    const long long upToLimit = static_cast<long long>(limit) - rowNumber + 1;
                    const int want = static_cast<int>(std::min<long long>(kBatchRows - batch.RowCount(), upToLimit));
                    rc = conn->FetchRows(columns, want, intoBatch, taken);
                } else {
                    rc = conn->FetchRows(0, kBatchRows, countOnly, taken);
                }
                if (valueFailed) {
                    errorText();
                    valueFailed = false;
                }
                if (rc != 0 && !endOfRows(rc)) {
                    flush(batch, job.grid);
                    job.resultCode = rc;
                    errorText();
                    checkLost(rc);
                    brk = true;
                    return;
                }
                if (stopped())
                    break;
                if (rc == rc::NoMoreRows || conn->Eof()) {
                    flush(batch, job.grid);
                    // A session lost while streaming can end the rows like a normal
                    // end, with only the error text telling: never report that as
                    // a complete result.
                    std::string err;
                    conn->GetErrorText(err);
                    if (!err.empty()) {
                        job.resultCode = rc::Cancelled;
                        message(err, job.extra);
                        if (conn->IsConnectionLost(0, err))
                            markLost();
                        else
                            checkLost(0);
                        brk = true;
                        return;
                    }
                    if (conn->NextResults() != 0)
                        break;
                    if (conn->FieldCount(columns) != 0 || columns <= 0)
                        break;
                    more = true;
                    break;
                }
                if (batch.RowCount() >= kBatchRows || aged) {
                    flush(batch, job.grid);
                    batchStart = std::chrono::steady_clock::now();
                    aged = false;
                }
            }
            flush(batch, job.grid);
            if (!more)
                return;
        }
    }

    void readData(Job &job)
    {
        int columns = 0;
        conn->FieldCount(columns);
        if (columns > 0) {
            handleData(job, columns);
            return;
        }
        std::string info;
        conn->GetSQLInfo(info);
        message(info, job.extra);
        while (!stopped() && conn->NextResults() == 0) {
            conn->FieldCount(columns);
            if (columns > 0)
                handleData(job, columns);
            conn->GetSQLInfo(info);
            message(info, job.extra);
        }
    }

    void putDummyRow(Job &job)
    {
        TRowBatch b;
        b.BeginRow(rowNumber);
        for (int c = 0; c < job.lastColumns; ++c)
            b.AddCell({}, false);
        b.SetCaption("*" + std::to_string(rowNumber));
        b.MarkNew();
        ++rowNumber;
        flush(b, job.grid);
    }

    int loadOrUnload(Job &job)
    {
        TAnalyser *a = conn->GetAnalyser();
        if (!a || !a->Analyse(job.execText.empty() ? job.jobText : job.execText, job.kind)) {
            message(FillText(ProgramText(69382), job.jobText));
            return rc::Cancelled;
        }
        const std::string table = a->Tables.Count() > 0 ? a->Tables[0] : std::string();
        const std::string file = a->OldNames.Count() > 0 ? a->OldNames[0] : std::string();
        const std::string delimiter = a->OldNames.Count() > 1 ? a->OldNames[1].substr(0, 1) : std::string();
        const std::string where = a->OldNames.Count() > 2 ? a->OldNames[2] : std::string();
        std::string columns;
        for (int i = 0; i < a->Names.Count(); ++i)
            columns += (i ? "," : "") + a->Names[i];
        auto progress = [this](bool &cancel, std::intptr_t, int percent) { interrupt(cancel, percent); };
        if (job.kind == kKindLoad)
            return conn->LoadTable(table, file, 0, columns, delimiter, 0, false, true, progress, 0);
        return conn->UnloadTable(table, file, columns, where, delimiter, false, true, 0, -1, true, progress, 0);
    }

    void interrupt(bool &cancel, int percent)
    {
        if (percent > 0) {
            pending += FillText(ProgramText(62616), std::to_string(percent));
            sendPending();
        }
        if (stopped())
            cancel = true;
    }

    void armBreak()
    {
        IVNTConnection *c = conn.get();
        conn->BreakCallBack(100, 0, [this, c](std::intptr_t) {
            if (stopped())
                c->BreakSQL();
        });
        breakArmed = true;
    }
    void disarmBreak()
    {
        breakArmed = false;
        if (conn)
            conn->BreakCallBack(-1, 0, nullptr);
    }
    // A write of a script that gives no rows leaves the watcher armed for the next
    // statement of the run: a break reaches that one alike, and the run arms it once.
    // Anything that reads rows, failed or ends the run disarms it as before.
    bool keepsBreak(const Job &job) const
    {
        return job.known.NoResultSet && job.moreFollows && job.resultCode == 0 && !stopped() && !lost &&
               job.kind != kKindLoad && job.kind != kKindUnload;
    }

    // Splits a script job into its statements, queued at the head; false when the
    // script parser cannot cut it (reported with the position).
    bool split(std::unique_ptr<Job> &job)
    {
        TScriptParser *sp = conn->GetScriptParser();
        if (!sp)
            return true;
        sp->Clear();
        // The parts take the job's settings, never a copy of the whole script each.
        std::string whole = std::move(job->jobText);
        job->jobText.clear();
        struct Restore {
            std::unique_ptr<Job> &job;
            std::string &whole;
            bool armed = true;
            ~Restore()
            {
                if (armed)
                    job->jobText = std::move(whole);
            }
        } restore{job, whole};
        // The split names each statement's kind, which the engine then need not read again.
        sp->WantKinds = true;
        const bool parsed = sp->ParseScript(std::string_view(whole), 0, {}, 0);
        sp->WantKinds = false;
        if (!parsed) {
            // A translated text is data: its placeholder is replaced, never read as a format.
            message(ListErrorText(
                        text(24000, "Der Parser konnte die aktuelle SQL-Anweisung an Position %d nicht untersuchen.").c_str(),
                        sp->ErrorOffset),
                    job->extra);
            return false;
        }
        const int n = sp->GetScriptCount();
        if (n == 0)
            return true;
        restore.armed = false;
        job->cmd = TSqlCommand();
        // The texts leave the parser, which lets go of its own copies before the jobs are made.
        std::vector<TVNTStatementKind> kinds = std::move(sp->Kinds);
        std::vector<std::string> texts = sp->TakeScripts();
        std::string().swap(whole);
        std::vector<std::unique_ptr<Job>> parts;
        parts.reserve(texts.size());
        for (int i = 0; i < n; ++i) {
            auto j = std::make_unique<Job>();
            *j = *job;
            j->needsSplit = false;
            // The whole text's database was selected before the split: a USE in the
            // text holds for the statements after it.
            j->database.clear();
            j->jobText = std::move(texts[std::size_t(i)]);
            j->cmd = ParseCommandText(j->jobText, true);
            j->known = std::size_t(i) < kinds.size() ? kinds[std::size_t(i)] : TVNTStatementKind();
            j->stmtCount = n;
            j->moreFollows = i + 1 < n;
            j->continued = false;
            j->continuesRun = job->continuesRun || i > 0;
            parts.push_back(std::move(j));
        }
        {
            std::lock_guard g(qLock);
            for (std::size_t i = parts.size(); i-- > 1;)
                stmts.push_front(std::move(parts[i]));
        }
        job = std::move(parts[0]);
        return true;
    }

    void execSql(std::unique_ptr<Job> &jobPtr)
    {
        busy = true;
        timer.StartTimer();
        setState(TSqlState::StmtTaken, announce, jobPtr.get());
        cur = jobPtr.get();
        const TStatementHold hold{*this};
        bool ok = prepare(*jobPtr, true);
        if (ok && jobPtr->needsSplit && !split(jobPtr)) {
            jobPtr->resultCode = rc::Cancelled;
            jobPtr->moreFollows = false;
            cur = jobPtr.get();
            elapsed += timer.ElapsedTime();
            done(*jobPtr);
            return;
        }
        Job &job = *jobPtr;
        cur = &job;
        setState(TSqlState::Executing, true, &job);
        if (!ok) {
            job.resultCode = kJobRefused;
            elapsed += timer.ElapsedTime();
            done(job);
            return;
        }
        try {
            if (!breakArmed)
                armBreak();
            try {
                job.resultCode = OpenStatement(*conn, job.cmd, job.known);
            } catch (const std::exception &ex) {
                job.resultCode = rc::Cancelled;
                message(ex.what(), job.extra);
            }
            if (!keepsBreak(job))
                disarmBreak();
            if (job.kind == kKindLoad || job.kind == kKindUnload)
                job.resultCode = loadOrUnload(job);
            checkLost(job.resultCode);
            fire([&](ISqlThreadEvents &e) {
                e.OnStmt(job.kind, job.rows, job.jobText, job.resultCode, static_cast<TSqlState>(state.load()),
                         job.grid);
            });
            sendPending();
            if (job.kind == kKindLoad || job.kind == kKindUnload || job.resultCode != 0 || stopped()) {
                if (job.resultCode != 0)
                    errorText();
            } else {
                setState(TSqlState::FetchBegun, true, &job);
                // Rows count on over the statements of a script: the placeholder
                // belongs to every statement whose result set was empty.
                const int before = rowNumber;
                readData(job);
                if (job.lastColumns > 0 && rowNumber == before)
                    putDummyRow(job);
                describeSource(job);
                // A statement of a script that read no rows leaves the count as it
                // was: its line would only repeat the last one.
                if (!job.quiet && status.load() && (rowNumber != before || !job.moreFollows))
                    statusText();
            }
        } catch (const std::exception &ex) {
            job.resultCode = rc::Cancelled;
            message(ex.what(), job.extra);
            brk = true;
        }
        elapsed += timer.ElapsedTime();
        done(job);
    }

    // Where the rows just delivered can be written back, as this session's engine
    // tells it right after the statement ran: a grid writes its edits here.
    void describeSource(Job &job)
    {
        if (job.grid <= 0 || job.lastColumns <= 0 || job.resultCode != 0 || stopped() ||
            static_cast<int>(job.lastNames.size()) != job.lastColumns)
            return;
        const std::string stmt = job.execText.empty() ? job.jobText : job.execText;
        conn->Close();
        // The description runs statements of its own: the job keeps what its statement reported.
        const int kind = job.kind, rows = job.rows;
        const std::string exec = job.execText;
        TGridSource source;
        try {
            source = DescribeGridSource(*conn, stmt, job.lastNames);
        } catch (...) {
            source = TGridSource();
        }
        source.Session = connects.load();
        job.kind = kind;
        job.rows = rows;
        job.execText = exec;
        fire([&](ISqlThreadEvents &e) { e.OnResultSource(job.grid, source); });
    }

    void done(Job &job)
    {
        if (breakArmed && !keepsBreak(job))
            disarmBreak();
        if (job.sessionLost)
            endRun(job);
        if (conn) {
            try {
                conn->Close();
            } catch (...) {
            }
            readStateAfterJob(!job.moreFollows);
        }
        announce = false;
        if (!job.moreFollows) {
            setState(TSqlState::StmtFinishing, true, &job);
            if (!job.quiet)
                reportDone(job);
            elapsed = 0;
            if (!job.continued)
                rowNumber = counted = maxFields = 0;
            std::lock_guard g(qLock);
            announce = stmts.empty();
        }
        cur = nullptr;
        busy = false;
        setState(TSqlState::Idle, announce || job.continued, nullptr);
    }

    void reportDone(const Job &job)
    {
        TSqlDone d;
        d.JobText = job.jobText;
        d.ServerName = def ? def->GetName() : std::string();
        d.MaxFields = maxFields;
        d.RowNumber = rowNumber;
        d.Counted = counted;
        d.Kind = job.kind;
        d.StmtCount = job.stmtCount;
        d.Rows = job.rows;
        d.Extra = job.extra;
        d.ResultCode = job.resultCode;
        d.Grid = job.grid;
        d.ElapsedMs = elapsed;
        d.TxOpen = txOpen;
        d.SessionLost = job.sessionLost;
        fire([&](ISqlThreadEvents &e) { e.OnDone(d); });
    }

    // ---- commands

    void runWork(Job &job)
    {
        busy = true;
        timer.StartTimer();
        cur = &job;
        setState(TSqlState::CommandWaiting, true, &job);
        setState(TSqlState::CommandRunning, true, &job);
        const bool ready = prepare(job);
        IVNTConnection *session = ready && (job.session == 0 || job.session == connects.load()) ? conn.get() : nullptr;
        if (session)
            armBreak();
        TSqlSessionRecord at;
        at.Connects = connects.load();
        at.TxOpen = txOpen.load();
        {
            std::lock_guard g(infoLock);
            at.SessionId = sessionId;
        }
        try {
            job.work(session, at);
        } catch (const std::exception &ex) {
            message(ex.what(), job.extra);
        } catch (...) {
        }
        if (session) {
            disarmBreak();
            checkLost(0, true);
        }
        doneExec(job);
    }

    void execDirect(Job &job)
    {
        if (job.work) {
            runWork(job);
            return;
        }
        busy = true;
        timer.StartTimer();
        cur = &job;
        setState(TSqlState::CommandWaiting, true, &job);
        setState(TSqlState::CommandRunning, true, &job);
        if (!prepare(job)) {
            job.resultCode = kJobRefused;
            doneExec(job);
            return;
        }
        TCommandContext ctx;
        ctx.Database = job.database.empty() ? curDb : job.database;
        {
            std::lock_guard g(infoLock);
            ctx.SessionId = sessionId;
            ctx.BackupDir = backupDir;
        }
        ctx.Progress = [this](bool &cancel, std::intptr_t, int percent) { interrupt(cancel, percent); };
        ctx.Extra = job.extra;
        try {
            if (job.cmd.Verb == TSqlVerb::Sql) {
                armBreak();
                try {
                    job.resultCode = RunCommand(*conn, job.cmd, ctx);
                } catch (...) {
                    disarmBreak();
                    throw;
                }
                disarmBreak();
                fire([&](ISqlThreadEvents &e) {
                    e.OnStmt(job.kind, job.rows, job.jobText, job.resultCode,
                             static_cast<TSqlState>(state.load()), job.grid);
                });
                sendPending();
                std::string info;
                conn->GetCmdInfo(info);
                message(info, job.extra);
            } else {
                // A load or unload runs as one statement on the server: "Abbrechen"
                // reaches it through the break watcher as well as its progress.
                const bool watched = job.cmd.Verb == TSqlVerb::LoadTable || job.cmd.Verb == TSqlVerb::LoadFromServer ||
                                     job.cmd.Verb == TSqlVerb::UnloadTable ||
                                     job.cmd.Verb == TSqlVerb::UnloadToServer;
                if (watched)
                    armBreak();
                try {
                    job.resultCode = RunCommand(*conn, job.cmd, ctx);
                } catch (...) {
                    if (watched)
                        disarmBreak();
                    throw;
                }
                if (watched)
                    disarmBreak();
                if (job.cmd.Verb == TSqlVerb::Transaction || job.cmd.Verb == TSqlVerb::Rollback)
                    job.extra = ctx.Extra;
                if (job.cmd.Verb == TSqlVerb::DumpBinLog)
                    sendPending();
                // The user learns where the backup went.
                if (job.cmd.Verb == TSqlVerb::DbBackup && job.resultCode == 0)
                    message(FillText(ProgramText(69383), ctx.BackupDir), job.extra);
            }
            job.resultLines = std::move(ctx.ResultLines);
        } catch (const std::exception &ex) {
            job.resultCode = rc::Cancelled;
            message(ex.what(), job.extra);
        }
        checkLost(job.resultCode);
        if (job.resultCode != 0 && job.resultCode != kJobRefused)
            errorText();
        doneExec(job);
    }

    void doneExec(Job &job)
    {
        readStateAfterJob();
        announce = false;
        if (job.wantData)
            fire([&](ISqlThreadEvents &e) { e.OnData(job.jobText, job.kind, job.resultLines, job.resultCode); });
        if (!job.quiet) {
            elapsed += timer.ElapsedTime();
            reportDone(job);
            elapsed = 0;
        }
        rowNumber = counted = maxFields = 0;
        {
            std::lock_guard g(qLock);
            announce = execs.empty();
        }
        cur = nullptr;
        busy = false;
        setState(TSqlState::Idle, true, nullptr);
    }

    // ---- loop

    void run()
    {
        if (!connectNew(def)) {
            setState(TSqlState::Ending, true, nullptr);
            finish();
            return;
        }
        initConn(initialDb);
        curDb = initialDb;
        setState(TSqlState::Idle, true, nullptr);
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock l(qLock);
                cv.wait(l, [&] { return kill.load() || !execs.empty() || !stmts.empty(); });
                if (kill)
                    break;
                if (brk) {
                    execs.clear();
                    stmts.clear();
                    l.unlock();
                    if (breakArmed)
                        disarmBreak();
                    busy = false;
                    setState(TSqlState::Idle, true, nullptr);
                    continue;
                }
                if (!execs.empty()) {
                    job = std::move(execs.front());
                    execs.pop_front();
                } else {
                    job = std::move(stmts.front());
                    stmts.pop_front();
                }
            }
            if (job->command) {
                // A command between a script's statements is watched only where it arms the watcher itself.
                if (breakArmed)
                    disarmBreak();
                execDirect(*job);
            } else {
                execSql(job);
            }
        }
        setState(TSqlState::Ending, true, nullptr);
        finish();
    }

    void finish()
    {
        try {
            releaseConnection();
        } catch (...) {
        }
        std::lock_guard g(qLock);
        finished = true;
        finishedCv.notify_all();
    }

    void queue(std::unique_ptr<Job> job)
    {
        std::lock_guard g(qLock);
        if (brk) {
            stmts.clear();
            execs.clear();
            brk = false;
        }
        (job->command ? execs : stmts).push_back(std::move(job));
        cv.notify_all();
    }
};

TSqlThread::TSqlThread(Ref<IVNTDefinition> definition, const std::string &database, ISqlThreadEvents *events,
                       TConnectionSource source)
    : m(std::make_shared<Impl>())
{
    m->def = std::move(definition);
    m->initialDb = database;
    m->source = std::move(source);
    m->events = events;
    m->gui = new QObject;
}

TSqlThread::~TSqlThread()
{
    Kill();
    if (m_thread.joinable()) {
        if (WaitFinished(10000))
            m_thread.join();
        else
            m_thread.detach(); // it holds its own state and no longer reaches the events
    }
    QObject *gui = nullptr;
    {
        std::lock_guard g(m->evLock);
        m->events = nullptr;
        std::swap(gui, m->gui);
    }
    delete gui;
}

void TSqlThread::SetMaxDataCount(int n) { m->maxDataCount = n <= 0 ? INT_MAX : n; }
void TSqlThread::SetStatusQueue(TThreadStringList *queue) { m->status = queue; }

void TSqlThread::SetBackupDir(const std::string &dir)
{
    std::lock_guard g(m->infoLock);
    m->backupDir = dir;
}

void TSqlThread::Start()
{
    if (m_thread.joinable())
        return;
    if (m->backupDir.empty()) {
        try {
            Ref<IVNTDBManager> mgr;
            VNTDBManager(mgr);
            if (mgr) {
                std::string dir;
                mgr->GetBackupDir(dir);
                SetBackupDir(dir);
            }
        } catch (...) {
        }
    }
    auto impl = m;
    m_thread = std::thread([impl] { impl->run(); });
}

namespace {

std::unique_ptr<Job> makeJob(const TSqlCommand &cmd, const TSqlJobOptions &o, bool command)
{
    auto j = std::make_unique<Job>();
    j->command = command;
    j->cmd = cmd;
    j->jobText = cmd.Text();
    j->def = o.Definition;
    j->database = o.Database;
    j->isolation = o.Isolation;
    j->explain = o.Explain;
    j->quiet = o.Quiet;
    j->wantData = o.WantData;
    if (!command) {
        j->rowLimit = o.RowLimit;
        j->extra = o.Continuation;
        j->moreFollows = o.Continuation > 1;
        j->continued = o.Continuation != 0;
        j->continuesRun = o.ContinuesRun;
    }
    return j;
}

} // namespace

void TSqlThread::AddStmt(const std::string &text, const TSqlJobOptions &options)
{
    auto j = makeJob(ParseCommandText(text, true), options, false);
    j->jobText = text;
    j->needsSplit = !options.NoSplit && text.find(';') != std::string::npos;
    if (j->needsSplit) {
        j->moreFollows = false;
        j->continued = false;
    }
    m->queue(std::move(j));
}

void TSqlThread::AddStmt(const TSqlCommand &command, const TSqlJobOptions &options)
{
    m->queue(makeJob(command, options, false));
}

void TSqlThread::AddExec(const std::string &text, const TSqlJobOptions &options)
{
    auto j = makeJob(ParseCommandText(text, false), options, true);
    j->jobText = text;
    m->queue(std::move(j));
}

void TSqlThread::AddExec(const TSqlCommand &command, const TSqlJobOptions &options)
{
    m->queue(makeJob(command, options, true));
}

void TSqlThread::AddWork(TSessionWork work, int session, const TSqlJobOptions &options)
{
    auto j = makeJob(TSqlCommand(), options, true);
    j->work = std::move(work);
    j->session = session;
    m->queue(std::move(j));
}

void TSqlThread::Break()
{
    m->brk = true;
    Ref<IVNTConnection> c;
    {
        std::lock_guard g(m->connLock);
        c = m->conn;
    }
    if (c)
        c->BreakSQL();
    std::lock_guard g(m->qLock);
    m->cv.notify_all();
}

void TSqlThread::Kill()
{
    m->kill = true;
    Break();
}

bool TSqlThread::WaitFinished(int ms)
{
    if (!m_thread.joinable())
        return true;
    std::unique_lock l(m->qLock);
    return m->finishedCv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m->finished.load(); });
}

TSqlState TSqlThread::State() const { return static_cast<TSqlState>(m->state.load()); }
bool TSqlThread::Busy() const { return m->busy.load(); }

std::string TSqlThread::SessionId() const
{
    std::lock_guard g(m->infoLock);
    return m->sessionId;
}

int TSqlThread::ConnectCount() const { return m->connects.load(); }

bool TSqlThread::TransactionOpen() const { return m->txOpen.load(); }

} // namespace vnt
