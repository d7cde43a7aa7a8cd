#pragma once
// One live connection of an engine to one server definition. Implemented once by
// TVNTConnection (which locks and dispatches); engines override its Internal*
// operations. Out interface references are cleared first and stay empty on failure.
#include "core/VNTSessionGuard.h"
#include "core/interfaces/VNTIntfDB.h"

#include <memory>

namespace vnt {

// A connect's option: the caller lists the server's databases next, so what the
// connect itself would read of them (what killed restores left there) comes
// from that list, and the server reads its databases once.
inline constexpr int kConnectListsDatabases = 1;

class IVNTConnection : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D82C}"_guid;

    // Properties.
    virtual bool GetAutocommit() = 0;
    virtual void GetCmdInfo(std::string &info) = 0;
    virtual bool GetConnected() = 0;
    virtual int GetConnectionFlag() = 0;
    virtual void GetConnectionID(std::string &driverId) = 0;
    virtual Ref<IVNTDBManager> GetDBManager() = 0;
    virtual void GetDBObj(const std::string &table, Ref<IVNTDBObject> &obj) = 0;
    virtual Ref<IVNTDefinition> GetDefinition() = 0;
    virtual void GetErrorText(std::string &text) = 0;
    virtual bool GetExplain() = 0;
    virtual int GetIsolation() = 0;
    virtual Ref<IVNTConnectionMeta> GetMeta() = 0;
    virtual int GetRowsAffected() = 0;
    virtual void GetSessionID(std::string &id) = 0;
    virtual void GetSQLInfo(std::string &info) = 0;
    virtual bool GetTxIsActive() = 0;
    virtual TVNTConnEvent GetOnConnect() = 0;
    virtual TVNTConnEvent GetOnDisconnect() = 0;
    virtual TVNTErrorEvent GetOnError() = 0;
    virtual TVNTMsgEvent GetOnMsg() = 0;
    virtual TVNTStmtEvent GetOnStmt() = 0;
    virtual void SetAutoCommit(bool on) = 0;
    virtual void SetExplain(bool on) = 0;
    virtual void SetIsolation(int level) = 0;
    virtual void SetOnConnect(TVNTConnEvent e) = 0;
    virtual void SetOnDisconnect(TVNTConnEvent e) = 0;
    virtual void SetOnError(TVNTErrorEvent e) = 0;
    virtual void SetOnMsg(TVNTMsgEvent e) = 0;
    virtual void SetOnStmt(TVNTStmtEvent e) = 0;

    // Operations.
    virtual int AddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode) = 0;
    // Backs up a database into a folder of its own below `folder`; uses the first
    // eight lists of `lists` (tables .. events).
    virtual int BackupDB(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                         int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options,
                         int kinds) = 0;
    // One object's DDL into `file`, by id and by name.
    virtual int Backup(const std::string &kind, const std::string &file, int objId) = 0;
    virtual int Backup(const std::string &kind, const std::string &file, const std::string &objName) = 0;
    virtual void BreakAction() = 0;
    // intervalMs < 0 disarms.
    virtual int BreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback) = 0;
    virtual int BreakSQL() = 0;
    virtual int ChangePW(const std::string &user, const std::string &oldPassword, const std::string &newPassword) = 0;
    virtual int ChangeUser(const std::string &user, const std::string &password, const std::string &database) = 0;
    // -1 host does not answer a ping, 1 the service port accepts, 0 it does not.
    virtual int CheckServerPort() = 0;
    virtual int CheckStatus(int code) = 0;
    virtual int CheckSyntax(const std::string &stmt) = 0;
    virtual void CloneConnection(Ref<IVNTConnection> &clone) = 0;
    virtual int Close() = 0;
    virtual int ClosePrepared(TVNTStmtHandle stmt) = 0;
    // option 0, or kConnectListsDatabases from a caller that lists the server's
    // databases (IVNTConnectionMeta::ListDatabases, empty mask) right after.
    virtual int connect(const std::string &database, int option) = 0;
    // 2 no dialog, 7 cancelled.
    virtual int CreateDatabase(std::string &database) = 0;
    // objId <= 0: by name.
    virtual int CreateDebugVersion(const std::string &kind, const std::string &name, int objId) = 0;
    // Text-only: `original` receives the original text (empty when the routine is not
    // recorded or its text is refused). Otherwise restores it: 0 success or not
    // recorded, 7 refused, else the failing statement's code. `name` and `routineId`
    // come back set; `positions` receives the executable positions.
    virtual int CreateOriginalVersion(const std::string &kind, std::string &name, int &routineId, bool textOnly,
                                      TIntVector &positions, std::string &original) = 0;

    // Debugger session operations. `session` is the debugger's session key, `client`
    // the debugged process's session id, `routine` the repository id, all as text.
    virtual int DebugCheckFlowEntry(const std::string &session) = 0;
    virtual int DebugCheckProcessEntry(const std::string &session) = 0;
    // objType 3 function, 5 procedure; each parameter line's object is its type code.
    virtual int DebugCreateScript(int objType, const std::string &name, const TStringList &params,
                                  std::string &script) = 0;
    virtual int DebugDelDebugVars(const std::string &session, const std::string &routine) = 0;
    virtual int DebugDelFlowEntries(const std::string &session) = 0;
    virtual int DebugEnd(const std::string &session, const std::string &routine) = 0;
    virtual int DebugInit(const std::string &session, const std::string &client, const std::string &routine) = 0;
    // Non-zero when a position row was read; rows: row 0 the column names.
    virtual int DebugNextStep(const std::string &session, const std::string &routine, const std::string &expected,
                              TData &rows) = 0;
    virtual int DebugReadValues(const std::string &session, const std::string &routine, TData &rows) = 0;
    virtual int DebugReadVars(const std::string &routine, TData &rows) = 0;
    virtual int DebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                        const TIntVector &positions) = 0;
    virtual int DebugStart(const std::string &session, const std::string &routine) = 0;
    virtual int DebugStartPause(const std::string &session, const std::string &client,
                                const std::string &routine) = 0;
    virtual int DebugStartStop(const std::string &session, const std::string &routine, const std::string &user,
                               const std::string &host) = 0;
    virtual int DebugStep(const std::string &session, const std::string &client, const std::string &routine) = 0;
    virtual int DebugStopRunning(const std::string &session, const std::string &client,
                                 const std::string &routine) = 0;
    virtual int DebugStopWaiting(const std::string &session, const std::string &routine) = 0;
    virtual int DebugWriteValues(const std::string &session, const std::string &routine, const std::string &variable,
                                 const std::string &value) = 0;

    virtual int DelServerFile(const std::string &file) = 0;
    virtual int Disconnect() = 0;
    virtual int Drop(const std::string &kind, const std::string &name) = 0;
    virtual int EmptyTable(const std::string &table) = 0;
    virtual bool Eof() = 0;
    virtual int ExecDirect(const std::string &stmt) = 0;
    // 100 at the end, negative on error.
    virtual int FetchNext() = 0;
    virtual int FieldCount(int &count) = 0;
    // Index from 0.
    virtual int FieldName(int index, std::string &name) = 0;
    virtual int FieldType(int index, int &typeCode) = 0;
    // Column from 1; large objects go to `blob` when it is given.
    virtual int FieldValue(int column, std::string &value, bool &isNull, std::string *blob) = 0;
    // Columns 1..count of the current row under one lock (a bulk reader takes the
    // lock once a row instead of once a cell); both vectors are resized to count and
    // the strings keep their capacity. 0, or the code of the first column that failed.
    virtual int FieldValues(int count, std::vector<std::string> &values, std::vector<std::uint8_t> &nulls) = 0;
    // Reads on in the open result under one lock for all its rows: fetches the next
    // row (as FetchNext) and hands columns 1..count of it to `take`, up to maxRows
    // rows. The texts are valid during the call only; `failed` tells that a value
    // could not be read (the error text says why). Ends with the end of the rows (0,
    // Eof() then true), when `take` answers false (0, no further fetch) or with a
    // failing fetch (its code). `taken`: the rows handed to `take`. count 0 fetches
    // without reading values.
    virtual int FetchRows(int count, int maxRows, const TVNTRowTaker &take, int &taken) = 0;
    // Only inside FetchRows' `take`: value `index` (from 0) of the row handed to it,
    // where the connection read it into a buffer of its own (a long value the client
    // library gives out in pieces), moves into `text` instead of being copied; the
    // view `take` got then points into `text`. False (and `text` untouched) where
    // the value lies in the client library's memory.
    virtual bool TakeRowValue(int index, std::string &text) = 0;
    virtual int FilterLine(const TVNTFilterData &line, std::string &sql) = 0;
    virtual int FilterText(const std::vector<TVNTFilterData> &lines, TStringList &sql) = 0;
    virtual void ForceDisconnect() = 0;
    // Made once and kept by the connection; callers never free it.
    virtual TAnalyser *GetAnalyser() = 0;
    virtual int GetInfo(const std::string &kind, int objId) = 0;
    virtual int GetInfo(const std::string &kind, const std::string &objName) = 0;
    // -1 when not found.
    virtual int GetObjID(const std::string &kind, const std::string &name, int &objId) = 0;
    virtual TScriptParser *GetScriptParser() = 0;
    virtual int GetSelect(bool distinct, IVNTDefinition *section, IVNTSelColumns *columns, const std::string &filter,
                          std::string &sql) = 0;
    virtual int InstallRepository() = 0;
    virtual bool IsBlobType(int typeCode) = 0;
    // Whether a result code or error text of this engine means the session is gone
    // (the server went away, the link broke, the session was killed).
    virtual bool IsConnectionLost(int code, const std::string &errorText) = 0;
    // The ping before a job. A session found gone is made anew at once, never
    // silently inside a statement: the answer says what became of it.
    enum TSessionCheck : int { scGone = -1, scSame = 0, scRenewed = 1, scTransactionLost = 2 };
    virtual int CheckSession() = 0;
    // Counts the sessions this connection has made: a new number means the old
    // session's transaction, temporary tables and variables are gone.
    virtual int SessionNumber() = 0;
    // 1 when the server's last answer said a transaction is open, 0 when it said
    // none, -1 where the engine cannot tell without a statement.
    virtual int ServerTransactionState() = 0;
    // A span of several statements that belong together in one session (a grid
    // row's write, a debugger's run): while `span` lives, a statement that would
    // run in another session than the one it began in is refused, the loss said,
    // and a lost session is made anew only after it. None where the engine cannot
    // tell its sessions apart.
    virtual void BeginSessionSpan(std::unique_ptr<TVNTSessionSpan> &span) = 0;
    virtual bool IsDateType(int typeCode) = 0;
    virtual bool IsDateTimeType(int typeCode) = 0;
    virtual bool IsExtBlobType(int typeCode) = 0;
    virtual bool IsFloatType(int typeCode) = 0;
    virtual bool IsIntType(int typeCode) = 0;
    virtual bool IsSimpleType(int typeCode) = 0;
    virtual bool IsSystable(const std::string &table) = 0;
    virtual bool IsSystable(int tableId) = 0;
    virtual bool IsTimeType(int typeCode) = 0;
    // `connection`: end the connection rather than the running query, where the engine can.
    virtual int KillSession(const std::string &sessionId, bool connection) = 0;
    virtual std::int64_t LastSerial() = 0;
    // `remote` receives the plan file on the server host; `local` is a folder on entry, the local copy on return (0).
    virtual int LoadExplainFile(std::string &remote, std::string &local) = 0;
    virtual int LoadFromServer(const std::string &table, const std::string &serverFile, const std::string &columns,
                               const std::string &separator, bool clearFirst) = 0;
    virtual int LoadTable(const std::string &table, const std::string &file, int duplicateAction,
                          const std::string &columns, const std::string &separator, int skipLines, bool clearFirst,
                          bool finalFlag, TVNTProgressEvent progress, std::intptr_t tag) = 0;
    virtual bool NeedQuotedString(int typeCode) = 0;
    virtual void NewDBObj(const std::string &table, Ref<IVNTDataObj> &obj) = 0;
    virtual int NextResults() = 0;
    virtual int NextSerial(int tableId, std::int64_t &value) = 0;
    virtual int NextSerial(const std::string &table, std::int64_t &value) = 0;
    virtual int OpenPrepared(TVNTStmtHandle stmt) = 0;
    virtual int PrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int flag) = 0;
    virtual int PrepFromDep(TVNTStmtHandle &handle) = 0;
    virtual int PrepToDep(TVNTStmtHandle &handle) = 0;
    virtual int PrepInfo(const std::string &kind, TVNTStmtHandle &handle) = 0;
    // database "@" server ":" owner "." name, each part optional; false when a
    // server is given without a database.
    virtual bool QuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                                const std::string &name, std::string &qualified) = 0;
    // Reads a backup script and lists its objects (indexes, grants and alters included).
    virtual int ProcessBackupFile(const std::string &file, std::string &database, std::string &delimiter,
                                  TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag) = 0;
    // Both lists are emptied first.
    virtual int ReadDebugRoutines(TStringList &names, TStringList &signatures) = 0;
    // Routines of every database of the server left in their debug version (no
    // program that made it is still connected), or kept in a repository while the
    // server lacks them: row 0 the titles, then database, kind key, name and state
    // ("debug version" or "missing"). Engines without a debugger list none.
    virtual int ListDebugLeftovers(TData &rows) = 0;
    virtual int RefreshTableStatistics(const std::string &table) = 0;
    virtual int RestoreDB(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                          const std::string &delimiter, int logMode, const std::string &storageSpace, int threadCount,
                          TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds) = 0;
    virtual int Select(const std::string &stmt) = 0;
    // The calling thread keeps the connection's lock from BeginHold to EndHold (same
    // thread, nested pairs allowed): the operations between enter it without waiting,
    // and other threads wait for the whole span as they would for one operation.
    // Never held while waiting on another thread that may use the connection.
    virtual void BeginHold() = 0;
    virtual void EndHold() = 0;
    // Select of one statement of a script whose split named its kind; with `kind`
    // not known the same as Select.
    virtual int SelectKnown(const std::string &stmt, const TVNTStatementKind &kind) = 0;
    virtual int SelectAll(const std::string &table) = 0;
    virtual int SelectDB(const std::string &database) = 0;
    virtual int SelectLimit(const std::string &table, int rows) = 0;
    // Row 0 of `data` holds the column names.
    virtual int SelectResult(const std::string &stmt, TData &data, TStringList &info) = 0;
    virtual int SelectStatistic(int statistic, int objType, const std::string &database, const std::string &object,
                                const std::string &subObject) = 0;
    virtual int SetParam(TVNTStmtHandle stmt, int position, const std::string &value) = 0;
    virtual int SetFromDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode) = 0;
    virtual int SetToDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode) = 0;
    virtual int SetInfo(const std::string &kind, TVNTStmtHandle stmt, const std::string &objIdOrName) = 0;
    // 4 where the engine lacks it.
    virtual int SwitchToAdminMode() = 0;
    // 3 when no level is open.
    virtual int TxCommit() = 0;
    virtual int TxRollback() = 0;
    // `counter`: the running count of TxStart calls on this connection.
    virtual int TxStart(int &counter) = 0;
    virtual int UnInstallRepository() = 0;
    virtual int UnloadTable(const std::string &tableOrQuery, const std::string &file, const std::string &columns,
                            const std::string &where, const std::string &separator, bool header, bool allRows,
                            int firstRow, int lastRow, bool overwrite, TVNTProgressEvent progress,
                            std::intptr_t tag) = 0;
    virtual int UnloadToServer(const std::string &table, const std::string &serverFile, const std::string &where,
                               const std::string &separator, bool allRows, int firstRow, int lastRow) = 0;
    // The handle becomes empty on success.
    virtual int UnPrepareStmt(TVNTStmtHandle &stmt) = 0;
    // Clears all four outputs first; true when a name was found.
    virtual bool UnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                  std::string &owner, std::string &name) = 0;
    virtual int WriteBlob(const std::string &table, const std::string &column, const std::string &where,
                          const std::string &value, bool setNull, int typeCode) = 0;
    virtual int WriteSmartBlob(const std::string &table, const std::string &column, const std::string &where,
                               const std::string &value, bool setNull, int typeCode) = 0;
};

} // namespace vnt
