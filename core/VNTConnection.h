#pragma once
// Base class of every engine's connection. It implements IVNTConnection once for
// all engines: each public operation takes the connection's lock (the class of lock
// fixed per operation) and calls the protected Internal* counterpart, which the
// engine overrides. The base owns what all engines share: the state and its
// events, the definition and manager links, the transaction stack, the cached
// parser objects, the create-database dialog and error reporting.
//
// Engine code inside an Internal* operation may call public operations of its own
// connection: the lock is re-entrant for its holder, and a reader may write.
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vnt {

class TVNTConnection;

// What a connection needs of the DB manager that made it. The manager keeps an
// uncounted list of its live connections.
class TVNTConnectionHost {
public:
    // Appends to / removes from the live list, under the manager's write lock.
    virtual void AddLiveConnection(TVNTConnection *conn) = 0;
    virtual void RemoveLiveConnection(TVNTConnection *conn) = 0;
    virtual IVNTDBManager *AsDBManager() = 0;

protected:
    ~TVNTConnectionHost() = default;
};

// The class-side operations of an engine's connection class: one object per
// engine class, registered with the DB manager by address.
class TVNTConnectionClass {
public:
    virtual ~TVNTConnectionClass() = default;
    // Virtual constructor: the new connection, not yet referenced.
    virtual TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const = 0;
    // NAME= lines of the definition keys the engine needs.
    virtual void ConnectParams(TStringList &params) const = 0;
    virtual int GetConnFlag() const = 0;
    virtual std::string GetConnID() const = 0;
    // Registers the engine's built-in texts (ids from 50000) with the language.
    void InitLang(IVNTLanguage *lang) const { InternalInitLang(lang); }

protected:
    virtual void InternalInitLang(IVNTLanguage *lang) const = 0;
};

// NewDBObj: clears `obj`, makes a data object, sets its table name and then this
// connection. Installed by the data object's unit.
using TVNTDataObjMaker = void (*)(TVNTConnection *conn, const std::string &table, Ref<IVNTDataObj> &obj);
// GetDBObj: clears `obj`, asks the DB manager's GetDBObjByTable with the class's
// driver id and the table, and hands a found object this connection. Installed
// with the DB manager's unit.
using TVNTDBObjGetter = void (*)(TVNTConnection *conn, const std::string &table, Ref<IVNTDBObject> &obj);

// Queues one error in the process-wide error queue (IVNTDBError from the registry);
// raises the registry's error when no queue is registered.
void VNTQueueConnectionError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text);

class TVNTConnection : public TVNTObject, public IVNTConnection {
public:
    // Releasing the last reference leaves the manager's live list first, then the
    // count is pinned high for the teardown so that references taken and dropped
    // while tearing down cannot free the object twice.
    int Release() override;

    // Class-side.
    static void InitLang(const TVNTConnectionClass &cls, IVNTLanguage *lang) { cls.InitLang(lang); }
    static void SetDataObjMaker(TVNTDataObjMaker maker);
    static void SetDBObjGetter(TVNTDBObjGetter getter);

    const TVNTConnectionClass *ConnClass() const { return m_connClass; }
    void SetConnClass(const TVNTConnectionClass *cls) { m_connClass = cls; }
    void SetCreateDB(IVNTCreateDBDialog *dialog);
    TVNTConnectionHost *Manager() const { return m_manager; }
    std::uint8_t State() const { return m_state.load(); }

    // Public operations an engine may replace.
    virtual void InitLanguage(IVNTLanguage *lang);
    int ChangeUser(const std::string &user, const std::string &password, const std::string &database) override;
    void CloneConnection(Ref<IVNTConnection> &clone) override;
    int Close() override;
    int ClosePrepared(TVNTStmtHandle stmt) override;
    int connect(const std::string &database, int option) override;
    int Disconnect() override;
    void ForceDisconnect() override;
    TAnalyser *GetAnalyser() override;
    void GetCmdInfo(std::string &info) override { info.clear(); }
    bool GetConnected() override { return m_state.load() == csConnected; }
    int GetConnectionFlag() override { return 0; }
    void GetConnectionID(std::string &driverId) override { driverId.clear(); }
    void GetErrorText(std::string &text) override { text.clear(); }
    Ref<IVNTConnectionMeta> GetMeta() override = 0;
    int NextResults() override;
    int PrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int flag) override;
    int SelectResult(const std::string &stmt, TData &data, TStringList &info) override;
    int UnPrepareStmt(TVNTStmtHandle &stmt) override;

    // Fixed operations.
    bool GetAutocommit() final;
    Ref<IVNTDBManager> GetDBManager() final;
    void GetDBObj(const std::string &table, Ref<IVNTDBObject> &obj) final;
    Ref<IVNTDefinition> GetDefinition() final;
    bool GetExplain() final;
    int GetIsolation() final;
    int GetRowsAffected() final;
    void GetSessionID(std::string &id) final;
    void GetSQLInfo(std::string &info) final;
    bool GetTxIsActive() final;
    TVNTConnEvent GetOnConnect() final;
    TVNTConnEvent GetOnDisconnect() final;
    TVNTErrorEvent GetOnError() final;
    TVNTMsgEvent GetOnMsg() final;
    TVNTStmtEvent GetOnStmt() final;
    void SetAutoCommit(bool on) final;
    void SetExplain(bool on) final;
    void SetIsolation(int level) final;
    void SetOnConnect(TVNTConnEvent e) final;
    void SetOnDisconnect(TVNTConnEvent e) final;
    void SetOnError(TVNTErrorEvent e) final;
    void SetOnMsg(TVNTMsgEvent e) final;
    void SetOnStmt(TVNTStmtEvent e) final;

    int AddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode) final;
    int BackupDB(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                 int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds) final;
    int Backup(const std::string &kind, const std::string &file, int objId) final;
    int Backup(const std::string &kind, const std::string &file, const std::string &objName) final;
    void BreakAction() final;
    int BreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback) final;
    int BreakSQL() final;
    int ChangePW(const std::string &user, const std::string &oldPassword, const std::string &newPassword) final;
    int CheckServerPort() final;
    int CheckStatus(int code) final;
    int CheckSyntax(const std::string &stmt) final;
    int CreateDatabase(std::string &database) final;
    int CreateDebugVersion(const std::string &kind, const std::string &name, int objId) final;
    int CreateOriginalVersion(const std::string &kind, std::string &name, int &routineId, bool textOnly,
                              TIntVector &positions, std::string &original) final;
    int DebugCheckFlowEntry(const std::string &session) final;
    int DebugCheckProcessEntry(const std::string &session) final;
    int DebugCreateScript(int objType, const std::string &name, const TStringList &params, std::string &script) final;
    int DebugDelDebugVars(const std::string &session, const std::string &routine) final;
    int DebugDelFlowEntries(const std::string &session) final;
    int DebugEnd(const std::string &session, const std::string &routine) final;
    int DebugInit(const std::string &session, const std::string &client, const std::string &routine) final;
    int DebugNextStep(const std::string &session, const std::string &routine, const std::string &expected,
                      TData &rows) final;
    int DebugReadValues(const std::string &session, const std::string &routine, TData &rows) final;
    int DebugReadVars(const std::string &routine, TData &rows) final;
    int DebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                const TIntVector &positions) final;
    int DebugStart(const std::string &session, const std::string &routine) final;
    int DebugStartPause(const std::string &session, const std::string &client, const std::string &routine) final;
    int DebugStartStop(const std::string &session, const std::string &routine, const std::string &user,
                       const std::string &host) final;
    int DebugStep(const std::string &session, const std::string &client, const std::string &routine) final;
    int DebugStopRunning(const std::string &session, const std::string &client, const std::string &routine) final;
    int DebugStopWaiting(const std::string &session, const std::string &routine) final;
    int DebugWriteValues(const std::string &session, const std::string &routine, const std::string &variable,
                         const std::string &value) final;
    int DelServerFile(const std::string &file) final;
    int Drop(const std::string &kind, const std::string &name) final;
    int EmptyTable(const std::string &table) final;
    bool Eof() final;
    int ExecDirect(const std::string &stmt) final;
    int FetchNext() final;
    int FieldCount(int &count) final;
    int FieldName(int index, std::string &name) final;
    int FieldType(int index, int &typeCode) final;
    int FieldValue(int column, std::string &value, bool &isNull, std::string *blob) final;
    int FieldValues(int count, std::vector<std::string> &values, std::vector<std::uint8_t> &nulls) final;
    int FetchRows(int count, int maxRows, const TVNTRowTaker &take, int &taken) final;
    bool TakeRowValue(int index, std::string &text) final;
    int FilterLine(const TVNTFilterData &line, std::string &sql) final;
    int FilterText(const std::vector<TVNTFilterData> &lines, TStringList &sql) final;
    int GetInfo(const std::string &kind, int objId) final;
    int GetInfo(const std::string &kind, const std::string &objName) final;
    int GetObjID(const std::string &kind, const std::string &name, int &objId) final;
    TScriptParser *GetScriptParser() final;
    int GetSelect(bool distinct, IVNTDefinition *section, IVNTSelColumns *columns, const std::string &filter,
                  std::string &sql) final;
    int InstallRepository() final;
    bool IsBlobType(int typeCode) final;
    bool IsConnectionLost(int code, const std::string &errorText) final;
    int CheckSession() final;
    int SessionNumber() final;
    int ServerTransactionState() final;
    void BeginSessionSpan(std::unique_ptr<TVNTSessionSpan> &span) final;
    // Before an operation of the program's own that commits or rolls back, or
    // runs a statement that ends a transaction by itself: whether the user has
    // work open in this session. Such an operation refuses before its first
    // statement with OpenWorkText(): the user's COMMIT or ROLLBACK stays the user's.
    bool UserWorkOpen();
    std::string OpenWorkText();
    bool IsDateType(int typeCode) final;
    bool IsDateTimeType(int typeCode) final;
    bool IsExtBlobType(int typeCode) final;
    bool IsFloatType(int typeCode) final;
    bool IsIntType(int typeCode) final;
    bool IsSimpleType(int typeCode) final;
    bool IsSystable(const std::string &table) final;
    bool IsSystable(int tableId) final;
    bool IsTimeType(int typeCode) final;
    int KillSession(const std::string &sessionId, bool connection) final;
    std::int64_t LastSerial() final;
    int LoadExplainFile(std::string &remote, std::string &local) final;
    int LoadFromServer(const std::string &table, const std::string &serverFile, const std::string &columns,
                       const std::string &separator, bool clearFirst) final;
    int LoadTable(const std::string &table, const std::string &file, int duplicateAction, const std::string &columns,
                  const std::string &separator, int skipLines, bool clearFirst, bool finalFlag,
                  TVNTProgressEvent progress, std::intptr_t tag) final;
    // Not final: IVNTConnectionMeta has the same operation, so an engine that
    // implements both overrides this once, as
    // `bool NeedQuotedString(int t) override { return TVNTConnection::NeedQuotedString(t); }`.
    bool NeedQuotedString(int typeCode) override;
    void NewDBObj(const std::string &table, Ref<IVNTDataObj> &obj) final;
    int NextSerial(int tableId, std::int64_t &value) final;
    int NextSerial(const std::string &table, std::int64_t &value) final;
    int OpenPrepared(TVNTStmtHandle stmt) final;
    int PrepFromDep(TVNTStmtHandle &handle) final;
    int PrepToDep(TVNTStmtHandle &handle) final;
    int PrepInfo(const std::string &kind, TVNTStmtHandle &handle) final;
    bool QuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                        const std::string &name, std::string &qualified) final;
    int ProcessBackupFile(const std::string &file, std::string &database, std::string &delimiter,
                          TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag) final;
    int ReadDebugRoutines(TStringList &names, TStringList &signatures) final;
    int ListDebugLeftovers(TData &rows) final;
    int RefreshTableStatistics(const std::string &table) final;
    int RestoreDB(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                  const std::string &delimiter, int logMode, const std::string &storageSpace, int threadCount,
                  TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds) final;
    int Select(const std::string &stmt) final;
    int SelectKnown(const std::string &stmt, const TVNTStatementKind &kind) final;
    void BeginHold() final { m_lock.BeginWrite(); }
    void EndHold() final { m_lock.EndWrite(); }
    int SelectAll(const std::string &table) final;
    int SelectDB(const std::string &database) final;
    int SelectLimit(const std::string &table, int rows) final;
    int SelectStatistic(int statistic, int objType, const std::string &database, const std::string &object,
                        const std::string &subObject) final;
    int SetParam(TVNTStmtHandle stmt, int position, const std::string &value) final;
    int SetFromDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode) final;
    int SetToDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode) final;
    int SetInfo(const std::string &kind, TVNTStmtHandle stmt, const std::string &objIdOrName) final;
    int SwitchToAdminMode() final;
    int TxCommit() final;
    int TxRollback() final;
    int TxStart(int &counter) final;
    int UnInstallRepository() final;
    int UnloadTable(const std::string &tableOrQuery, const std::string &file, const std::string &columns,
                    const std::string &where, const std::string &separator, bool header, bool allRows, int firstRow,
                    int lastRow, bool overwrite, TVNTProgressEvent progress, std::intptr_t tag) final;
    int UnloadToServer(const std::string &table, const std::string &serverFile, const std::string &where,
                       const std::string &separator, bool allRows, int firstRow, int lastRow) final;
    bool UnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                          std::string &owner, std::string &name) final;
    int WriteBlob(const std::string &table, const std::string &column, const std::string &where,
                  const std::string &value, bool setNull, int typeCode) final;
    int WriteSmartBlob(const std::string &table, const std::string &column, const std::string &where,
                       const std::string &value, bool setNull, int typeCode) final;

    // Services for engines.
    // The text of an id from the manager's language service; empty without one.
    void LocTxt(int id, std::string &text);
    std::string LocTxt(int id);
    // Queues an error in the process-wide error queue with the calling thread's id
    // (write lock); raises the registry's error when no queue is registered.
    void AddError(int errorNo, int secCode, int position, const std::string &text);
    // Calls OnMsg (write lock).
    void ConnMessage(const std::string &text);
    // Reports a statement the engine runs: with an OnStmt handler, keeps the kind in
    // LastStatementKind and calls it; without one nothing happens. No lock.
    void Statement(int stmtKind, int objId, const std::string &text);
    int LastStatementKind() const { return m_lastStatementKind.load(); }
    // -1 the host does not answer a ping, 1 a TCP connection to the port succeeds, 0 not.
    static int CheckPortConnection(const std::string &host, int port);
    // Made once through InternalGetParser and kept.
    TParser *GetParser();
    // The newest stack entry that begins with a digit, as a number; 0 when none.
    int GetLastTxId();
    // A random number from 0 to 2147483646.
    static int GetUniqueTxId();
    // The open transaction levels, innermost last (for tests and engines).
    std::vector<std::string> TxStack();

protected:
    TVNTConnection(IVNTDefinition *def, TVNTConnectionHost *manager);
    ~TVNTConnection() override;

    void *GetInterface(const Guid &iid) override;

    // The engine's counterparts.
    virtual int InternalAddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode) = 0;
    virtual int InternalBackup(const std::string &kind, const std::string &file, int objId) = 0;
    virtual int InternalBackup(const std::string &kind, const std::string &file, const std::string &objName) = 0;
    virtual int InternalBackupDB(const std::string &database, const std::string &folder,
                                 const TVNTObjectLists &lists, int threadCount, TVNTProgressEvent progress,
                                 std::intptr_t tag, int options, int kinds) = 0;
    virtual void InternalBreakAction() = 0;
    virtual int InternalBreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback) = 0;
    virtual int InternalBreakSQL() = 0;
    virtual int InternalChangePW(const std::string &user, const std::string &oldPassword,
                                 const std::string &newPassword) = 0;
    virtual int InternalChangeUser(const std::string &user, const std::string &password,
                                   const std::string &database) = 0;
    virtual int InternalCheckServerPort() = 0;
    virtual int InternalCheckStatus(int code) = 0;
    virtual int InternalCheckSyntax(const std::string &stmt) = 0;
    virtual void InternalCloneConnection(Ref<IVNTConnection> &clone) = 0;
    virtual int InternalClose() = 0;
    virtual int InternalClosePrepared(TVNTStmtHandle stmt) = 0;
    virtual int InternalConnect(const std::string &database, int option) = 0;
    // The create callback of the create-database dialog.
    virtual int InternalCreateDatabase(const TStringList &params) = 0;
    virtual int InternalCreateDebugVersion(const std::string &kind, const std::string &name, int objId) = 0;
    virtual int InternalCreateOriginalVersion(const std::string &kind, std::string &name, int &routineId,
                                              bool textOnly, TIntVector &positions, std::string &original) = 0;
    virtual int InternalDebugCheckFlowEntry(const std::string &session) = 0;
    virtual int InternalDebugCheckProcessEntry(const std::string &session) = 0;
    virtual int InternalDebugCreateScript(int objType, const std::string &name, const TStringList &params,
                                          std::string &script) = 0;
    virtual int InternalDebugDelDebugVars(const std::string &session, const std::string &routine) = 0;
    virtual int InternalDebugDelFlowEntries(const std::string &session) = 0;
    virtual int InternalDebugEnd(const std::string &session, const std::string &routine) = 0;
    virtual int InternalDebugInit(const std::string &session, const std::string &client,
                                  const std::string &routine) = 0;
    virtual int InternalDebugNextStep(const std::string &session, const std::string &routine,
                                      const std::string &expected, TData &rows) = 0;
    virtual int InternalDebugReadValues(const std::string &session, const std::string &routine, TData &rows) = 0;
    virtual int InternalDebugReadVars(const std::string &routine, TData &rows) = 0;
    virtual int InternalDebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                                const TIntVector &positions) = 0;
    virtual int InternalDebugStart(const std::string &session, const std::string &routine) = 0;
    virtual int InternalDebugStartPause(const std::string &session, const std::string &client,
                                        const std::string &routine) = 0;
    virtual int InternalDebugStartStop(const std::string &session, const std::string &routine,
                                       const std::string &user, const std::string &host) = 0;
    virtual int InternalDebugStep(const std::string &session, const std::string &client,
                                  const std::string &routine) = 0;
    virtual int InternalDebugStopRunning(const std::string &session, const std::string &client,
                                         const std::string &routine) = 0;
    virtual int InternalDebugStopWaiting(const std::string &session, const std::string &routine) = 0;
    virtual int InternalDebugWriteValues(const std::string &session, const std::string &routine,
                                         const std::string &variable, const std::string &value) = 0;
    virtual int InternalDelServerFile(const std::string &file) = 0;
    virtual int InternalDisconnect() = 0;
    virtual int InternalDrop(const std::string &kind, const std::string &name) = 0;
    virtual int InternalEmptyTable(const std::string &table) = 0;
    virtual int InternalExecDirect(const std::string &stmt) = 0;
    virtual int InternalFetchNext() = 0;
    virtual int InternalFieldCount(int &count) = 0;
    virtual int InternalFieldName(int index, std::string &name) = 0;
    virtual int InternalFieldType(int index, int &typeCode) = 0;
    virtual int InternalFieldValue(int column, std::string &value, bool &isNull, std::string *blob) = 0;
    // Columns 1..count of the current row as texts valid until the next fetch, without
    // large objects. This default reads them one by one through InternalFieldValue;
    // an engine that holds the texts already hands them over as they are.
    virtual int InternalRowValues(int count, std::string_view *values, std::uint8_t *nulls);
    // A value InternalRowValues read into a buffer of the engine's own, handed over
    // (TakeRowValue); none by default.
    virtual bool InternalTakeRowValue(int index, std::string &text);
    virtual int InternalFilterLine(const TVNTFilterData &line, std::string &sql) = 0;
    virtual int InternalFilterText(const std::vector<TVNTFilterData> &lines, TStringList &sql) = 0;
    // The parser objects: a new object each call; the connection keeps the first.
    virtual TAnalyser *InternalGetAnalyser() = 0;
    virtual bool InternalGetAutocommit() = 0;
    virtual bool InternalGetEof() = 0;
    virtual bool InternalGetExplain() = 0;
    virtual int InternalGetInfo(const std::string &kind, int objId) = 0;
    virtual int InternalGetInfo(const std::string &kind, const std::string &objName) = 0;
    virtual int InternalGetIsolation() = 0;
    virtual int InternalGetObjID(const std::string &kind, const std::string &name, int &objId) = 0;
    virtual TParser *InternalGetParser() = 0;
    virtual int InternalGetRowsAffected() = 0;
    virtual TScriptParser *InternalGetScriptParser() = 0;
    virtual int InternalGetSelect(bool distinct, IVNTDefinition *section, IVNTSelColumns *columns,
                                  const std::string &filter, std::string &sql) = 0;
    virtual void InternalGetSessionID(std::string &id) = 0;
    virtual void InternalGetSQLInfo(std::string &info) = 0;
    virtual int InternalInstallRepository() = 0;
    virtual bool InternalIsBlobType(int typeCode) = 0;
    // Only the engine knows its codes and texts; one that names none never loses a session by them.
    virtual bool InternalIsConnectionLost(int, const std::string &) { return false; }
    // An engine that cannot renew a lost session in place answers its session as it is.
    virtual int InternalCheckSession() { return scSame; }
    virtual int InternalSessionNumber() { return 0; }
    virtual int InternalServerTransactionState() { return -1; }
    virtual void InternalBeginSessionSpan(std::unique_ptr<TVNTSessionSpan> &span) { span.reset(); }
    // Whether the user has work open in this session that a commit or rollback
    // would decide (UserWorkOpen). Default: as the server said, else as the levels
    // the program began say; an engine that follows the session's transaction
    // itself answers its own view (Informix: changes or an explicit begin, not a
    // MODE ANSI database's transaction that only reads).
    virtual bool InternalHoldsOpenWork();
    // A session made anew holds no transaction: the levels of the old one go.
    void ForgetTransactions();
    virtual bool InternalIsDateTimeType(int typeCode) = 0;
    virtual bool InternalIsDateType(int typeCode) = 0;
    virtual bool InternalIsExtBlobType(int typeCode) = 0;
    virtual bool InternalIsFloatType(int typeCode) = 0;
    virtual bool InternalIsIntType(int typeCode) = 0;
    virtual bool InternalIsSimpleType(int typeCode) = 0;
    virtual bool InternalIsSystable(const std::string &table) = 0;
    virtual bool InternalIsSystable(int tableId) = 0;
    virtual bool InternalIsTimeType(int typeCode) = 0;
    virtual int InternalKillSession(const std::string &sessionId, bool connection) = 0;
    virtual std::int64_t InternalLastSerial() = 0;
    // `remote`: out, the plan file on the server host; `local`: in a folder, out the local copy.
    virtual int InternalLoadExplainFile(std::string &remote, std::string &local) = 0;
    virtual int InternalLoadFromServer(const std::string &table, const std::string &serverFile,
                                       const std::string &columns, const std::string &separator,
                                       bool clearFirst) = 0;
    virtual int InternalLoadTable(const std::string &table, const std::string &file, int duplicateAction,
                                  const std::string &columns, const std::string &separator, int skipLines,
                                  bool clearFirst, bool finalFlag, TVNTProgressEvent progress,
                                  std::intptr_t tag) = 0;
    virtual bool InternalNeedQuotedString(int typeCode) = 0;
    virtual int InternalNextResults() = 0;
    virtual int InternalNextSerial(int tableId, std::int64_t &value) = 0;
    virtual int InternalNextSerial(const std::string &table, std::int64_t &value) = 0;
    virtual int InternalOpenPrepared(TVNTStmtHandle stmt) = 0;
    virtual int InternalPrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int flag) = 0;
    virtual int InternalPrepFromDep(TVNTStmtHandle &handle) = 0;
    virtual int InternalPrepInfo(const std::string &kind, TVNTStmtHandle &handle) = 0;
    virtual int InternalPrepToDep(TVNTStmtHandle &handle) = 0;
    virtual int InternalProcessBackupFile(const std::string &file, std::string &database, std::string &delimiter,
                                          TVNTObjectLists &lists, TVNTProgressEvent progress,
                                          std::intptr_t tag) = 0;
    virtual bool InternalQuoteQualifier(const std::string &server, const std::string &database,
                                        const std::string &owner, const std::string &name,
                                        std::string &qualified) = 0;
    virtual int InternalReadDebugRoutines(TStringList &names, TStringList &signatures) = 0;
    // None by default.
    virtual int InternalListDebugLeftovers(TData &) { return 0; }
    virtual int InternalRefreshTableStatistics(const std::string &table) = 0;
    virtual int InternalRestoreDB(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                                  const std::string &delimiter, int logMode, const std::string &storageSpace,
                                  int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options,
                                  int kinds) = 0;
    virtual int InternalSelect(const std::string &stmt) = 0;
    // An engine that uses the split's kind overrides this; by default it reads the text itself.
    virtual int InternalSelectKnown(const std::string &stmt, const TVNTStatementKind &) { return InternalSelect(stmt); }
    virtual int InternalSelectAll(const std::string &table) = 0;
    // `engineSwitch` is set only by engine code.
    virtual int InternalSelectDB(const std::string &database, bool engineSwitch) = 0;
    virtual int InternalSelectLimit(const std::string &table, int rows) = 0;
    virtual int InternalSelectResult(const std::string &stmt, TData &data, TStringList &info) = 0;
    virtual int InternalSelectStatistic(int statistic, int objType, const std::string &database,
                                        const std::string &object, const std::string &subObject) = 0;
    virtual void InternalSetAutoCommit(bool on) = 0;
    virtual void InternalSetExplain(bool on) = 0;
    virtual int InternalSetFromDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode) = 0;
    virtual int InternalSetInfo(const std::string &kind, TVNTStmtHandle stmt, const std::string &objIdOrName) = 0;
    virtual void InternalSetIsolation(int level) = 0;
    virtual int InternalSetParam(TVNTStmtHandle stmt, int position, const std::string &value) = 0;
    virtual int InternalSetToDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode) = 0;
    // 4 unless the engine has a single-user mode.
    virtual int InternalSwitchToAdminMode() { return rc::NotSupported; }
    virtual int InternalTxCommit(int txId) = 0;
    virtual int InternalTxCommitSavePoint(const std::string &name) = 0;
    virtual int InternalTxRollback(int txId) = 0;
    virtual int InternalTxRollbackToSavePoint(const std::string &name) = 0;
    virtual int InternalTxSetSavepoint(const std::string &name) = 0;
    virtual int InternalTxStart(int txId) = 0;
    virtual int InternalUnInstallRepository() = 0;
    virtual int InternalUnloadTable(const std::string &tableOrQuery, const std::string &file,
                                    const std::string &columns, const std::string &where,
                                    const std::string &separator, bool header, bool allRows, int firstRow,
                                    int lastRow, bool overwrite, TVNTProgressEvent progress, std::intptr_t tag) = 0;
    virtual int InternalUnloadToServer(const std::string &table, const std::string &serverFile,
                                       const std::string &where, const std::string &separator, bool allRows,
                                       int firstRow, int lastRow) = 0;
    virtual int InternalUnPrepareStmt(TVNTStmtHandle &stmt) = 0;
    virtual bool InternalUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                          std::string &owner, std::string &name) = 0;
    virtual int InternalWriteBlob(const std::string &table, const std::string &column, const std::string &where,
                                  const std::string &value, bool setNull, int typeCode) = 0;
    virtual int InternalWriteSmartBlob(const std::string &table, const std::string &column, const std::string &where,
                                       const std::string &value, bool setNull, int typeCode) = 0;

    // The connection's lock, for engine code that brackets several calls.
    RWLock &Lock() { return m_lock; }

private:
    int EndTx(bool commit);

    const TVNTConnectionClass *m_connClass = nullptr;
    TVNTConnectionHost *m_manager = nullptr;
    Ref<IVNTDefinition> m_definition;
    RWLock m_lock;
    std::vector<std::string> m_rowTexts; // InternalRowValues' texts
    std::vector<std::string_view> m_rowViews;
    std::vector<std::uint8_t> m_rowNulls;
    std::atomic<std::uint8_t> m_state{csDisconnected};
    Ref<IVNTCreateDBDialog> m_createDB;
    std::vector<std::string> m_txStack;
    std::atomic<int> m_txDepth{0}; // read without the lock
    int m_txCounter = 0;

    std::mutex m_eventLock; // events are set and read without the connection's lock
    TVNTConnEvent m_onConnect;
    TVNTConnEvent m_onDisconnect;
    TVNTErrorEvent m_onError;
    TVNTStmtEvent m_onStmt;
    TVNTMsgEvent m_onMsg;

    // The parser objects are made once, on first request, and kept.
    template <class T, class Make>
    T *lazyMade(std::unique_ptr<T> &slot, Make make);

    std::unique_ptr<TScriptParser> m_scriptParser;
    std::unique_ptr<TAnalyser> m_analyser;
    std::unique_ptr<TParser> m_parser;
    std::atomic<int> m_lastStatementKind{0};
    bool m_registered = false;
};

} // namespace vnt
