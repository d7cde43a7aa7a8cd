#pragma once
// The MySQL engine's session: client library binding, connect and disconnect,
// statement execution, result access, errors, transactions and cancel.
//
// TVNTMySql (the engine's connection class) derives from this and supplies the
// few things that belong to the connection base: the server definition, the error
// queue, the statement event and the log.
#include "core/VNTSessionGuard.h"
#include "core/interfaces/IVNTResultOrigin.h"
#include "engines/mysql/connection/VNTMySqlBreakWatcher.h"
#include "engines/mysql/connection/VNTMySqlDll.h"
#include "engines/mysql/connection/VNTMySqlResult.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

// Engine result codes besides the server's and the library's error numbers.
enum : int {
    kMyOk = 0,
    kMyNoResult = 1,
    kMyNotSupported = 4,
    kMyNoLibrary = 7,
    kMyNoMoreRows = 100,
    kMyNotConnected = -20,
    kMyWriteFailed = -22,
    kMyScriptWriteFailed = -34,
    kMyInitFailed = -25,
    kMyPrepareFailed = -35,
    kMyUserBreak = -36,
    // An operation that would end the user's open transaction, refused.
    kMyUserWorkOpen = -42,
};

// Client library codes the engine acts on.
enum : int {
    kCrConnectionError = 2002, // CR_CONNECTION_ERROR
    kCrConnHostError = 2003,   // CR_CONN_HOST_ERROR
    kCrServerGone = 2006,      // CR_SERVER_GONE_ERROR
    kCrServerLost = 2013,      // CR_SERVER_LOST
};

// What the ping before a statement found (the contract's TSessionCheck values).
enum : int {
    kSessionGone = -1,     // lost, and no new session could be made
    kSessionSame = 0,
    kSessionRenewed = 1,   // lost and made anew; the old one held no transaction
    kSessionTxLost = 2,    // lost and made anew; the old one's transaction is gone
};

// A statement prepared on the caller's request, with its parameters.
struct TMySqlPrepHandle {
    struct Param {
        int type = 253;
        std::string name;
        std::vector<char> buffer;
        unsigned long length = 0;
        my_bool isNull = 1;
        MYSQL_TIME time{};
        // A date or time the session's sql_mode judges: sent as the text it came as.
        bool asText = false;
        // Why the last value given was refused; the statement does not run until
        // the parameter gets one it takes.
        std::string refused;
    };
    std::string text;
    std::unique_ptr<TVNTMySqlStmt> stmt;
    std::unique_ptr<TVNTMySqlStmt> saved; // the connection's own while this one is open
    std::vector<Param> params;
    std::vector<MYSQL_BIND> binds;
    bool open = false;
};

class TVNTMySqlEngine;
// Called before a statement's look at its session, with the statement's text
// (ExecuteDirect and every opened statement); tests end the session there. The
// program sets none.
using TBeforeStatementHook = void (*)(TVNTMySqlEngine &engine, const std::string &text);
void SetBeforeStatementHook(TBeforeStatementHook hook);

class TVNTMySqlEngine : public TVNTSessionState {
public:
    TVNTMySqlEngine();
    virtual ~TVNTMySqlEngine();
    TVNTMySqlEngine(const TVNTMySqlEngine &) = delete;
    TVNTMySqlEngine &operator=(const TVNTMySqlEngine &) = delete;

    // ---- client library
    bool CheckDLL();
    TVNTMySqlLib *Lib() const { return m_lib.get(); }
    const TMySqlEntries &Api() const { return m_lib->Api(); }
    int ClientVersion() const { return m_lib ? m_lib->ClientVersion() : 0; }
    MYSQL *Session() const { return m_mysql; }

    // ---- connection (database may be empty)
    int Connect2Mysql(const std::string &database);
    bool DisConnect2Mysql(std::string &info);
    int ChangeUserI(const std::string &user, const std::string &password, std::string &info,
                    const std::string &database);
    int GetThreadIdI(unsigned long &id);
    int GetServerCharSet(std::string &out);
    void GetServerOSI(std::string &out);
    int HomePath(std::string &out);
    void GetCurrentDB(std::string &out);
    int LocalHostI(std::string &out);
    int LocalUserI(std::string &out);
    void GetUpTime(std::string &out);
    int ServerOSClass() const;
    // The look before a statement: the session's socket, which a session the
    // server ended leaves readable; a ping only then (no question to a session
    // alive, whose answers to the user's next statement stay as they were). A
    // session found gone is made anew in the same database, never by the client
    // library inside a statement and never inside a span; kSessionTxLost and
    // kSessionGone are reported as errors, and the statement about to be sent
    // must not run. `trustFresh` false: the ping is sent whatever the socket says.
    int CheckSessionI(bool trustFresh = true);
    // The client library's and the server's codes of a session that is gone.
    static bool IsLostCode(int code);
    // Counts the sessions made; a new number is a new session.
    int SessionNumberI() const { return m_sessionNo.load(); }
    // The server's status flags of its last answer (SERVER_STATUS_*).
    unsigned ServerStatus() const;
    bool ServerInTransaction() const;
    // The session was lost and is made anew before the next statement.
    bool SessionLost() const { return m_sessionLost; }
    int ServerVersion() const { return m_serverVersion; }
    const std::string &ServerVersionText() const { return m_serverVersionText; }
    const std::string &ServerBuild() const { return m_serverBuild; }
    const std::string &CurrentDatabase() const { return m_currentDB; }
    // The server's base directory as read at connect.
    const std::string &BaseDirectory() const { return m_baseDir; }
    int GetObjectsI() const;
    int GetProcFunctionsI() const;
    uint64_t ConnectionNumber() const { return m_connNo; }
    const std::string &Host() const { return m_host; }
    const std::string &Port() const { return m_port; }
    const std::string &Login() const { return m_login; }

    // The way a new handle reaches its server (the Unix socket or TCP) and the
    // login methods it accepts; false when the library cannot restrict them.
    bool SetSessionRoute(MYSQL *handle, bool socket);

    // ---- errors and log
    // A text the user reads (the connection's language); the built-in German one here.
    virtual std::string UserTextI(int id);
    int CheckError(int code);
    // CheckError with the text given (a statement handle that is not kept).
    int CheckErrorText(int code, const std::string *text);
    static int ParseError(const std::string &message, const std::string &statement);
    static std::string FixCRLF(const std::string &text);
    // ---- the session's state (VNTMySqlSessionState.cpp): the one place that
    // writes what the program changes of a session. Settings are the session's
    // variables, and "isolation" (the level code of SetIsolationLevel); read in one
    // query, written in one SET.
    bool ReadSessionSettings(std::vector<TVNTSessionSetting> &settings, std::string *database) override;
    void PutSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database) override;
    // Why the last read of settings failed, reported now.
    int ReadFailure() override;
    void SpanLostIn(const std::string &database) override;
    int SessionGeneration() const override { return m_sessionNo.load(); }
    bool SessionKnownLost() const override { return m_sessionLost; }
    // Makes `database` the session's ("" for none), whatever the connection
    // believes it is; the name goes as UTF-8 whatever the client's character set.
    int UseDatabaseI(const std::string &database);
    int LastErrorNumber() const { return m_lastErr; }
    const std::string &LastErrorText() const { return m_lastErrText; }
    int ErrorPosition() const { return m_errPos; }
    // The lost connection the last statement met, else mysql_error of the session,
    // else the text KeepOperationError kept.
    std::string SessionErrorText() const;
    // mysql_error of the session, else the text KeepOperationError kept.
    std::string LibraryErrorText() const;
    // A failed operation whose error the session does not hold (a worker's, a
    // cancelled or refused one) keeps its text as the session's until the next
    // statement; answers `rc`.
    int KeepOperationError(int rc)
    {
        if (rc != 0)
            m_operationError = m_lastErrText;
        return rc;
    }
    // The same for a failure whose text statements after it (a clean-up) replaced.
    int KeepOperationError(int rc, const std::string &text)
    {
        if (rc != 0 && !text.empty()) {
            m_lastErr = rc;
            m_lastErrText = text;
            m_operationError = text;
        }
        return rc;
    }
    std::string &Info() { return m_info; }
    void DoLog(const std::string &text);
    bool Tracing() { return LogActive(); }
    // Per-row lines ("FETCH NEXT", "FETCH"): only where the log asks for them;
    // otherwise a result's fetches are logged once with their count.
    bool RowTracing() { return LogActive() && LogRowsActive(); }
    // Lines of calls made for every statement ("FIELD COUNT", a "PING" that sent
    // nothing): only where the log asks for them.
    bool CallTracing() { return LogActive() && LogCallsActive(); }
    void LogFetchCount(const char *verb, long long fetches);

    // ---- statements
    int ExecuteDirect(const std::string &text, std::string &info);
    // `oneWrite`: mysqlscan::GivesNoResultSet holds for the text; `known`: the kind a
    // script's split named for it (one statement), instead of reading the text again.
    void DoStmt(int &kind, const std::string &text, bool oneWrite = false, const TVNTStatementKind *known = nullptr);
    // Opens a statement: prepared where the rule allows (and server prepare is on),
    // else the plain path, streamed (fetch mode 2) or stored.
    int InternalOpen(const std::string &text, bool streamed, std::string &info,
                     MYSQL_BIND *params = nullptr, const TVNTStatementKind *known = nullptr);
    int SendCmd(const std::string &text, std::string &info, bool streamed, const TVNTStatementKind *known = nullptr);
    int SendCmdResult(const std::string &text, TData &rows, std::string &info, bool streamed);
    // As SendCmdResult, each row going to `row` as it is read instead of into rows
    // (no names row): a list of thousands of lines is not copied twice.
    int SendCmdRows(const std::string &text, const TVNTRowValues &row, std::string &info, bool streamed);
    int InternalCloseDS();
    int CloseI();
    bool IsCursorOpen() const { return m_stmt || m_result || m_memRes; }
    int SyntaxCheck(const std::string &text, std::string &message);
    int NextResultsI();
    int EscapeString(const std::string &text, std::string &out);
    static bool CheckWordEnd(const std::string &text, size_t pos);
    // Prepared statements on the server for statements the rule allows (on by default).
    void SetServerPrepare(bool on) { m_serverPrepare = on; }
    void SetExplainI(bool on) { m_explain = on; }
    bool GetExplainI() const { return m_explain; }
    void SetExplainActive(bool on) { m_explainActive = on; }
    unsigned long long RowsAffected() const { return m_affected; }
    unsigned long long LastInsertId() const { return m_insertId; }
    int SelectDBI(const std::string &database, std::string &info);
    int NextSerialI(const std::string &table, long long &value);
    int CountTableRecordsI(const std::string &table, long long &count);
    std::string SQLInfoI();
    // Where the query plan of the explain switch is written.
    static std::string ExplainPath();
    int GetSessionIDI(std::string &out);

    // Quoting for engine-built statements. A name is always one identifier: a dot or a
    // backquote in it is part of the name and never reaches another object.
    static std::string QuoteIdent(const std::string &name);
    std::string QuoteLiteral(const std::string &value);
    // The dialect of the session's mode as the server's last answer said it
    // (NO_BACKSLASH_ESCAPES; ANSI_QUOTES is not told and changes nothing it writes).
    TMySqlDialect Dialect() const;

    // ---- result access
    int FetchNextI();
    int FieldCountI(int &count);
    int FieldNameI(int index, std::string &name);
    int FieldTypeI(int index, int &type);
    int FieldLengthI(int index, unsigned long &length);
    int FieldIsBlobI(int index, bool &flag);
    int FieldIsNumI(int index, bool &flag);
    void FieldVal(int index, bool &isNull, std::string &text);
    int FieldValueI(int column, std::string &text, bool &isNull);
    // Columns 0..count-1 of the current row, valid until the next fetch.
    int RowValuesI(int count, std::string_view *values, std::uint8_t *nulls);
    // Value `index` of the current row, where RowValuesI read it into a text of the
    // statement's own, handed over; false otherwise.
    bool TakeRowValueI(int index, std::string &text);
    int FindField(const std::string &name);
    static int FindField(const std::string &name, const TDataRow &names);
    int GetResults(TData &rows, std::string &info);
    bool HasResults() const;
    bool EofI() const;
    bool GetIsPrepared() const { return m_stmt != nullptr; }
    void SetMemResult(TData rows);
    int FetchMode() const { return m_fetchMode; }

    // ---- statements prepared on request
    int PrepareStmtI(const std::string &text, TMySqlPrepHandle *&handle);
    int AddParamI(TMySqlPrepHandle *handle, int position, int typeCode, const std::string &name);
    int SetParamI(TMySqlPrepHandle *handle, int position, const std::string &value);
    int OpenPreparedI(TMySqlPrepHandle *handle);
    int ClosePreparedI(TMySqlPrepHandle *handle);
    int UnPrepareStmtI(TMySqlPrepHandle *&handle);

    // ---- transactions
    int StartTransaction(std::string &info);
    int Commit(std::string &info);
    int Rollback(std::string &info);
    int GetTransactionLevel();
    int SetIsolationLevel(int code, std::string &info);
    // The isolation level code; read from the server when not known.
    int GetIsolationCode();
    int GetAutocommitI();
    int SetAutoCommitI(bool on);
    bool TransactionOpen() const { return m_txOpen; }
    int SavepointStatement(const char *verb, const std::string &name, std::string &info);

    // ---- cancel
    void BreakActionI() { m_breakAction = true; }
    bool BreakActionSet() const { return m_breakAction; }
    // Long operations (restore, unload) clear the flag when they start.
    void ClearBreakAction() { m_breakAction = false; }
    // Arms (interval > 0) or disarms (<= 0) the watcher that posts `callback` to the
    // main thread every interval and, on BreakSQLI, kills the running query over a
    // session of its own.
    int BreakCallBackI(int intervalMs, std::intptr_t value, std::function<void(std::intptr_t)> callback);
    // Safe from any thread while a statement runs: only signals the watcher.
    int BreakSQLI();

    // Engine-specific debugging: the connection's statement text.
    const std::string &StatementText() const { return m_stmtText; }
    // Where the columns of the result set read last come from; empty after a
    // statement without one.
    const std::vector<TVNTColumnOrigin> &LastResultOrigin() const { return m_lastOrigin; }

protected:
    // ---- what the connection base supplies
    virtual std::string DefValue(const std::string &key) = 0; // definition key
    virtual std::string DecryptValue(const std::string &text) { return text; }
    virtual void ReportError(int code, int position, const std::string &text) = 0;
    virtual void ReportStatement(int kind, const std::string &text) = 0;
    virtual bool LogActive() = 0;
    virtual bool LogRowsActive() { return false; }
    virtual bool LogCallsActive() { return false; }
    virtual void LogLine(const std::string &line) = 0;
    virtual std::string Redact(const std::string &sql) { return sql; }

    void CloseSessionQuietly();
    // A lost session was made anew (the connection forgets its transaction levels).
    virtual void OnSessionRenewed() {}
    int WriteSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database) override;
    void CheckBeforeSpan() override;

private:
    friend class TVNTMySqlResult;
    friend class TVNTMySqlStmt;

    void ClearCachedFacts();
    // The session holds what a new one would lose without a word: an open
    // transaction, or autocommit off.
    bool HoldsWork() const;
    int RenewSession(bool heldWork);
    void BeforeStatement(const std::string &text);
    // The statement about to run would run in another session than the open
    // span's: refused, the loss said.
    int RefuseOutsideSpan();
    // The session's socket tells that the server closed it (killed, gone); false
    // when it looks open. No statement runs for it.
    bool SocketClosed() const;
    // A statement of the session's state, sent as it is.
    int RunSessionStatement(const std::string &sql);
    // Leaves the session without a database, which no statement of the server
    // does by itself: a database of its own is made, entered and dropped.
    int LeaveDatabaseI();
    // A call met the session gone: what it held is judged now, the next check renews.
    void NoteSessionLost();
    void NoteTransactionKind(int kind);
    int FinishTransaction(bool commit, std::string &info);

    void ReadThreadId();
    // `single`: the text is known to be one statement.
    bool InternalPrepare(bool single = false);
    bool InternalUnprepare();
    int DoOpen(MYSQL_BIND *params);
    int OpenRes();
    // Runs a query and reads column `col` of its first row into out.
    int SingleValue(const std::string &sql, int col, std::string &out, std::string *second = nullptr);
    void DrainResults(int &firstError);
    void KillRunningQuery();

    // library and session
    // Held for the engine object's life: the engine's end does not take it away.
    std::shared_ptr<TVNTMySqlLib> m_lib;
    MYSQL *m_mysql = nullptr;
    uint64_t m_connNo = 0;
    std::string m_host, m_port, m_login, m_password, m_socket;
    bool m_namedPipe = false;
    std::string m_serverVersionText, m_serverBuild, m_serverCharset, m_baseDir, m_currentDB;
    int m_serverVersion = 0;
    std::atomic<unsigned long> m_threadId{0};
    // When the session last answered a ping or ran a statement; unset after a connect.
    std::chrono::steady_clock::time_point m_lastAnswer{};
    std::string m_sessionId = "0";
    std::atomic<int> m_sessionNo{0};
    // The session was lost; the next check makes a new one.
    bool m_sessionLost = false;
    // What the lost session held when a statement met its loss.
    bool m_lossHeldWork = false;
    bool m_renewing = false;
    // What a lost session had from the program, kept until a renewal gives it to the new one.
    std::string m_renewCharset;
    int m_renewIsolation = -1;
    unsigned long m_uptimeSecs = 0;
    std::chrono::steady_clock::time_point m_uptimeSample{};
    bool m_uptimeRead = false;
    int m_isolation = 3;
    bool m_isolationKnown = false;

    // errors
    int m_lastErr = 0;
    std::string m_lastErrText;
    std::string m_operationError;
    bool m_sessionMade = false;
    // The lost connection a statement met; kept until the next statement.
    std::string m_lostError;
    int m_errPos = -1;
    std::string m_info;
    std::string m_stmtText;
    // The log line being built; a member, so that a log written while the
    // program ends (a connection released by a static) needs nothing of a thread.
    std::string m_logLine;

    // statements and results
    // Where the columns of the last result set come from, as its metadata says.
    std::vector<TVNTColumnOrigin> m_lastOrigin;
    void NoteResultOrigin(MYSQL_RES *meta);
    std::unique_ptr<TVNTMySqlResult> m_result;
    std::unique_ptr<TVNTMySqlMemRes> m_memRes;
    std::unique_ptr<TVNTMySqlStmt> m_stmt;
    int m_fetchMode = 1;
    unsigned long long m_affected = 0;
    unsigned long long m_insertId = 0;
    unsigned long long m_drainInsertId = 0;
    bool m_txOpen = false;
    bool m_autocommitOff = false;
    int m_lastKind = 0;
    long long m_unloggedFetches = 0; // FetchNextI calls since the last count line
    void LogUnloggedFetches();
    int m_lastStmtCount = 0;
    bool m_noAutoPrepare = false;
    // A USE ran while its handle stayed open: the current database is read on close.
    bool m_currentDBStale = false;
    TMySqlPrepHandle *m_openHandle = nullptr;
    bool m_allowShow = false;
    bool m_serverPrepare = true;
    bool m_explain = false;
    bool m_explainActive = false;
    std::atomic<bool> m_breakAction{false};

    // watcher; m_kill is written only while no watcher runs
    TMySqlBreakWatcher m_watcher;
    struct KillTarget {
        std::string host, port, login, password, socket;
        bool namedPipe = false;
    } m_kill;
};

} // namespace vnt
