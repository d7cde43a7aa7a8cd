#pragma once
// The Informix engine's connection: one object per server connection, per clone
// made for a worker thread and per load or unload worker. It owns at most one
// named connection of the client library ("ifxcon$" and a process-wide number)
// and makes it the library's current connection before every group of library
// calls and dormant afterwards, so that several objects share the library in one
// process (the library keeps one current connection per thread).
//
// The operations are spread over files by responsibility: VNTInformixConnect.cpp
// (connect, clone, database selection), VNTInformixCheck.cpp (result check, error
// texts, log lines), VNTInformixExec.cpp (prepare, open, execute, close),
// VNTInformixFetch.cpp (fetch and values), VNTInformixInfo.cpp (server facts,
// transactions), VNTInformixPrepared.cpp (kept statements, large-object writes).
#include "core/VNTBuiltinTexts.h"
#include "core/VNTConnection.h"
#include "core/interfaces/IVNTColumnProperties.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTRowEdit.h"
#include "core/interfaces/IVNTUserRights.h"
#include "engines/informix/debug/VNTIfxDebugProc.h"
#include "engines/informix/connection/VNTIfxLib.h"
#include "engines/informix/backup/VNTIfxTableIO.h"

#include <chrono>
#include <map>
#include <set>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vnt {

class IVNTLog;
struct TIfxBackupTable;

// Engine result codes (positive, with their texts in ErrorText).
namespace ifxrc {
inline constexpr int NoResultSet = 1, NotConnected = 20, FileCreate = 21, FileWrite = 22, ColumnRange = 23,
                     NotBlob = 24, InitError = 25, NotPrepared = 26, UnknownOption = 27, NoStatement = 35,
                     NotRunning = 36, FileOpen = 37, FileRead = 38, IndexRange = 39,
                     PasswordNotSet = 40;
// Server codes the engine tests for.
inline constexpr int CursorNotOpen = -259, NoTransaction = -255, NoLog = -256, AlreadyInTransaction = -535,
                     TransactionOpen = -1800, CloseInTransaction = -377, ServerBusy = -439;
// The client library's conversion codes, also for the values the engine converts itself.
inline constexpr int ValueTooLarge = -1207, NonNumeric = -1213, NotConvertible = -1260;
} // namespace ifxrc

// The users (lower case) who hold a right of the object themselves, by the
// right's catalogue letter (lower case).
using TIfxHolders = std::map<char, std::set<std::string>>;
// What one user holds on a table: its systabauth letters and, by column name,
// its syscolauth letters (upper case: with grant option).
struct TIfxUserTableRights {
    std::string table;
    std::map<std::string, std::string> columns;
};

// Class-side operations of TVNTInformix (registered with the DB manager by address).
class TVNTInformixClass : public TVNTConnectionClass {
public:
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override;
    void ConnectParams(TStringList &params) const override;
    int GetConnFlag() const override { return 2; }
    std::string GetConnID() const override { return "INFORMIX_DRIVER"; }
    static const TVNTInformixClass &Instance();

protected:
    void InternalInitLang(IVNTLanguage *lang) const override;
};

// IVNTConnection and IVNTConnectionMeta both declare NeedQuotedString(int); the
// catalogue view's goes by another name.
class TVNTInformixMetaFace : public IVNTConnectionMeta {
public:
    bool NeedQuotedString(int typeCode) final { return MetaNeedQuotedString(typeCode); }

protected:
    virtual bool MetaNeedQuotedString(int typeCode) = 0;
};

// A table rebuild a change script wrote (a moved column, a new first extent): the
// statements that mark its steps and those that put the table back when a send
// stops before the copy with the rows is dropped.
struct TIfxRebuildPlan {
    struct TDependent {
        std::string drop; // the statement that drops it before the rename
        std::string make; // the statements that make it again, each ended
    };
    std::string rename, create, dropCopy; // the table renamed to the copy, made anew, the copy dropped
    std::string dropNew, back;            // the new table dropped, the copy renamed back
    std::vector<TDependent> dependents;   // views (oldest first), other tables' keys, synonyms
    std::string afterCopy;                // what is made after the copy is dropped, each ended
    std::string marker;                   // the put-back kept on disk (a database without log)
};

// A prepared statement the caller holds between PrepareStmt and UnPrepareStmt.
struct TIfxPrepHandle {
    ifx_statement_t *statement = nullptr;
    sqlda params{};                           // one entry per parameter
    std::vector<sqlvar_struct> vars;          // the entries of params
    std::vector<std::vector<char>> buffers;   // value buffer of each parameter
    std::vector<std::int16_t> indicators;     // -1 NULL
    std::vector<std::string> names;           // parameter names for the log
    std::vector<int> sizes;                   // buffer length of each parameter
    std::vector<int> refused;                 // code of a value SetParam could not take; 0 none
    std::string stmtName;
    std::string cursorName;
};

class TVNTInformix : public TVNTConnection,
                     public TVNTInformixMetaFace,
                     public IVNTUserRights,
                     public IVNTColumnProperties,
                     public IVNTRowEdit,
                     public TVNTSessionState {
public:
    TVNTInformix(IVNTDefinition *def, TVNTConnectionHost *manager);
    ~TVNTInformix() override;

    // Writing result rows back (the key of a table of the current database).
    int RowKeyColumns(const std::string &database, const std::string &table,
                      std::vector<std::string> &columns) override;
    bool ShownValueCondition(const std::string &quotedColumn, int typeCode, const std::string &shown,
                             std::string &condition) override;
    int SerialColumn(const std::string &database, const std::string &table, std::string &column) override;
    bool IsTemporaryTable(const std::string &database, const std::string &table) override;
    int GeneratedColumns(const std::string &database, const std::string &table,
                         std::vector<std::string> &columns) override;
    std::string SessionLiteral(const std::string &value) override;
    bool SessionInTransaction() override;

    Ref<IVNTConnectionMeta> GetMeta() override;
    void GetCmdInfo(std::string &info) override { info = m_cmdInfo; }
    int GetConnectionFlag() override { return 2; }
    void GetConnectionID(std::string &driverId) override { driverId = "INFORMIX_DRIVER"; }
    void GetErrorText(std::string &text) override { text = m_lastError; }

    // Catalogue view (the parts built here).
    Ref<IVNTConnection> GetConn() override;
    Ref<IVNTDBDetailFactory> GetDetailFactory() override;
    TVNTObjectKinds GetObjects() override;
    TVNTProcFunctions GetProcFunctions() override;
    int GetServerOS() override { return m_serverOS; }
    void GetServerUpTime(std::string &upTime) override;
    int GetServerVersionInt() override { return ServerVersion(); }
    int GetSQLDialect() override { return ServerVersion() >= 900 ? 9 : 8; }
    int GetThreadID() override;
    void GetCurDatabase(std::string &database) override { database = m_currentDB; }
    void GetDBHelpfile(std::string &path) override;
    int ExecuteFunction(const std::string &request, std::string &answer) override;
    void GetDBInfos(TStringList &lines) override;
    void GetServerInfos(TStringList &lines) override;
    int GetLocalHost(std::string &host) override;
    int GetLocalUser(std::string &user) override;
    bool GetObjectOptions(const std::string &objName, int objId, int kindCode) override;
    int StringToFieldtype(const std::string &typeName) override;
    int ListConnInfos(TStringList &lines) override;
    void GetSQLOperations(TStringList &ops) override;
    int CountTableRecords(const std::string &table, std::int64_t &count) override;
    int PageSize() override { return m_pageSize; }

    // Operations the other parts of the engine build on.
    int Connect2Informix(const std::string &host, const std::string &protocol, const std::string &server,
                         const std::string &service, const std::string &user, const std::string &password,
                         TStringList *databases, std::string &message, int timeOut, int retries,
                         const std::string &database);
    bool DisConnect2Informix(std::string &message);
    int ChangeLogin(const std::string &user, const std::string &password, const std::string &database,
                    std::string &message);
    int MakeCurrent();
    int MakeDormant();
    int SelectDBI(const std::string &database, std::string &message, bool exclusive);
    int SetCurrentDB(const std::string &database, std::string &message) { return SelectDBI(database, message, false); }
    void CheckCurDB(const std::string &database, bool force);
    int GetCurrentDB(std::string &name);
    int CheckInfResult(int code);
    int CheckInfResult();
    // The session's settings for TSessionKeep: "lock mode" (as SET LOCK MODE TO
    // names it), "isolation" (the level SetIsolationLevel takes) and the
    // database, put back with its exclusive mode ("exclusive"); no database is
    // put back as none. The put-back leaves the last failure said before it.
    bool ReadSessionSettings(std::vector<TVNTSessionSetting> &settings, std::string *database) override;
    void PutSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database) override;
    void DoLog(const std::string &text);
    // A line that holds no SQL text (no redaction needed), such as the fetch line.
    void DoLogPlain(const std::string &text);
    void DoMsg(const std::string &text) { ConnMessage(text); }
    static std::string ErrorText(int code);
    int ExecuteDirect(const std::string &text, std::string &message);
    int InternalOpen(const std::string &text, std::string &message, sqlda *params);
    bool InternalPrepare();
    bool InternalUnprepare();
    int InternalCloseDS();
    int CloseI();
    // switchTo false: the caller made this connection current already.
    int FetchNextI(int direction, int value, bool switchTo = true);
    int FieldValueI(int column, std::string &value, bool keepBlanks, std::string *stream, bool &isNull);
    int SendCmd(const std::string &text, std::string &message);
    int SendCmdResult(const std::string &text, TData &rows, std::string &message, bool keepBlanks);
    int GetResults(bool fetchFirst, TData &rows, TStringList *description, std::string &message, bool keepBlanks);
    int ServerVersion();
    bool IsXPS() { const int v = ServerVersion(); return v >= 800 && v <= 899; }
    int GetServerOSInt() const;
    int Session_Id(std::string &id);
    int HomePath(std::string &path);
    int GetServerCharSet(std::string &charset);
    // A transaction the caller's statements opened (BEGIN WORK, a change in a
    // MODE ANSI database) is not joined: the begin is refused (-1800, said).
    int StartTransaction(std::string &message);
    int Commit();
    int Rollback(std::string &message);
    // Whether the session holds open work of its caller's: a transaction begun by
    // BEGIN WORK or StartTransaction, or, in a MODE ANSI database, one that a
    // change the caller sent opened. COMMIT, ROLLBACK, another database and the
    // session's end close it.
    bool HoldsOpenWork() const { return m_openWork && !m_connName.empty() && !m_currentDB.empty(); }
    int SetIsolationLevel(int level, std::string &message);
    int InterruptSQL();
    int NextSerialI(int tableId, std::int64_t &value);
    int GetIdTab(const std::string &name, const std::string &owner, int &id);
    bool IsFunction(const std::string &name);
    int WriteBlobI(const std::string &table, const std::string &column, const std::string &where,
                   const std::string &value, bool setNull, int typeCode, std::string &message);
    int WriteSmartBlobI(const std::string &table, const std::string &column, const std::string &where,
                        const std::string &value, bool setNull, int typeCode, std::string &message);
    static int MapStmtId(int libraryType);
    // Drops, emptying and database creation (VNTIfxDDL.cpp); public for the
    // engine's own callers and tests.
    int InternalDrop(const std::string &kind, const std::string &name) override;
    int InternalEmptyTable(const std::string &table) override;
    int InternalCreateDatabase(const TStringList &params) override;
    // The password change on the host over telnet (VNTIfxTelnet.cpp).
    int InternalChangePW(const std::string &user, const std::string &oldPassword,
                         const std::string &newPassword) override;
    // Sessions and server-side commands (VNTIfxSessions.cpp).
    int InternalKillSession(const std::string &sessionId, bool connection) override;
    int InternalSwitchToAdminMode() override;
    int KillSessionI(const std::string &sessionId);
    int InternalSelectStatistic(int statistic, int objType, const std::string &database, const std::string &object,
                                const std::string &subObject) override;

    int CreateDB(const std::string &name, const std::string &dbspace, int logMode, std::string &message);
    // GRANT statements of existing objects, one per entry (VNTIfxGrant.cpp);
    // tabtype 'T', 'V' or 'Q'.
    int ReadTabKindGrants(char tabtype, int id, TStringList &list, std::string &message, const TIntVector *ids);
    int ReadProcedureGrants(int id, TStringList &list, std::string &message, const TIntVector *ids,
                            const TIntVector *moreIds);
    int ReadDBGrants(TStringList &list, std::string &message);
    // The CREATE TABLE text and the text of indexes, constraints and (option 1)
    // grants of a table (VNTIfxDDLTable.cpp).
    // The rights a user holds on one object: the source bits (1 owner, 2 PUBLIC,
    // 4 own grant, 8 DBA) are OR-ed into the objects of the matching entries of
    // `rights` (from ListDBRights); `editable` turns false for owner and DBA rights.
    // Rights by id only: the catalogue is read by the objects' ids.
    int ShowAccountRights(const std::string &kind, const std::string &account, const std::string &object,
                          const std::string &parent, int objId, int parentId, TStringList &rights,
                          bool &editable) override;
    // A user's name is his key.
    int ListAccounts(const std::string &mask, TStringList &captions, TStringList &keys) override;
    std::string AccountOfRecord(IVNTDetailData *record) override;
    // The password is changed on the host, logged in as the user.
    bool ChangePWNeedsOldPassword() override { return true; }
    void ChangePWShown(const std::string &account, TStringList &lines) override
    {
        lines.Add(FillTexts(UserText(*this, 69314), {account, account}));
    }
    // A GRANT never makes an Informix user: nothing to set around the script. A
    // session that holds open work of its caller's runs none (VNTIfxRights.cpp).
    int BeginUserScript(std::unique_ptr<TVNTSessionSpan> &span) override;
    std::string ClassNotHeld(const std::string &account, IVNTDetailData *record) override;
    int ShowUserRights(const std::string &kind, const std::string &user, bool &editable, TStringList &rights,
                       int tableId, int objectId);
    // Who holds each right of the object the user script's lines name (their own grants).
    TIfxHolders RightHolders(std::uint16_t options, const TStringList &lines);
    // The table and column rights of the user the script's lines name on their table.
    TIfxUserTableRights UserTableRights(const TStringList &lines);
    // The table editor's CREATE or change script of a table node, its columns
    // and indexes folders (VNTIfxTableScript.cpp); a serial start of 0 changes
    // nothing.
    int CreateScriptTable(TVNTTreeNode *table, TVNTTreeNode *columns, TVNTTreeNode *indexes, TStringList &lines,
                          std::int64_t serialStart);
    int CreateDetailScript(const std::string &kind, TVNTTreeNode *node, TVNTTreeNode *second, TVNTTreeNode *third,
                           TStringList &lines, std::int64_t option, IVNTDetailData *record) override;
    // The table back as it was when a rebuild's statements stopped before its copy was dropped.
    int CreateRevertScript(const std::string &kind, const std::vector<std::string> &applied,
                           TStringList &lines) override;
    // The statements after a rebuild's dropped copy that did not run: what they make is gone.
    std::string NotMadeAgain(const std::string &kind, const std::vector<std::string> &applied) override;
    // A rebuild without a log keeps its put-back on disk until it is settled
    // (VNTIfxTableScript.cpp); a view it dropped keeps it until the view stands.
    void SettleChangeScript(const std::string &kind) override;
    int ListRebuildLeftovers(TData &rows) override;
    // A change script's statements are not sent into open work of the caller's
    // (HoldsOpenWork): a rebuild's COMMIT WORK would commit it, a failure's
    // ROLLBACK WORK take it back. The span puts the session's lock mode back,
    // which a script that clusters a table sets.
    int BeginChangeSend(const std::string &kind, std::unique_ptr<TVNTSessionSpan> &span) override;
    int PutBackRebuild(const std::string &marker, std::string &report) override;
    bool IsDynamicServer() const { return m_isIDS; }
    // Storage values (VNTIfxStorage.cpp).
    int EnsureSysmaster();
    // Every database's name, total and used bytes as the open result (GetInfo "DBSchema").
    int GetInfoSchema();
    int GetDBCreated(std::string &created);
    int GetDBSpace(std::string &dbspace);
    int ReadTable(int tabid, std::uint8_t options, int extentSize, int nextSize, std::string &tableDdl,
                  std::string &indexDdl, std::string &owner, std::string &name);

    // Client-side table unload and load in the engine's unload format
    // (VNTIfxTableIO.cpp): 0 or the code, the error text appended to `message`.
    int UnloadToFile(const TIfxUnloadRequest &request, TIfxTableStats &stats, std::string &message);
    int LoadFromFile(const TIfxLoadRequest &request, TIfxTableStats &stats, std::string &message);
    // Deletes a file on the server host through the temporary procedure
    // _delfile (VNTIfxServerFiles.cpp); a name that could leave its quotes is 27.
    int DelServerFileI(const std::string &file, std::string &message);

    // State for the other parts and for tests.
    const std::string &ConnName() const { return m_connName; }
    const std::string &CurrentDatabase() const { return m_currentDB; }
    // A database named and not the current one.
    bool OtherDatabase(const std::string &database) const;
    const std::string &ServerVersionText() const { return m_serverVersionText; }
    int LastCode() const { return m_lastCode; }
    int LastIsam() const { return m_lastIsam; }
    int LastErrPos() const { return m_lastErrPos; }
    bool HasLog() const { return m_hasLog; }
    bool IsANSI() const { return m_isANSI; }
    bool InTransaction() const { return m_inTransaction; }
    std::int64_t InstanceNo() const { return m_instanceNo; }
    void SetSideFileFolder(const std::string &folder) { m_sideFileFolder = folder; }
    // Sets the version text as the server information gives it (tests of the
    // version rules).
    void SetServerVersionText(const std::string &text);

protected:
    void *GetInterface(const Guid &iid) override;
    bool MetaNeedQuotedString(int typeCode) override;

    void InternalBreakAction() override { m_break = true; }
    int InternalBreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback) override;
    int InternalBreakSQL() override { return InterruptSQL(); }
    int InternalChangeUser(const std::string &user, const std::string &password,
                           const std::string &database) override;
    int InternalCheckServerPort() override;
    int InternalCheckStatus(int code) override { return CheckInfResult(code); }
    int InternalCheckSyntax(const std::string &stmt) override;
    void InternalCloneConnection(Ref<IVNTConnection> &clone) override;
    int InternalClose() override { return CloseI(); }
    int InternalClosePrepared(TVNTStmtHandle stmt) override;
    int InternalPrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int count) override;
    int InternalAddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode) override;
    int InternalSetParam(TVNTStmtHandle stmt, int position, const std::string &value) override;
    int InternalOpenPrepared(TVNTStmtHandle stmt) override;
    int InternalUnPrepareStmt(TVNTStmtHandle &stmt) override;
    int InternalConnect(const std::string &database, int option) override;
    int InternalDisconnect() override;
    int InternalExecDirect(const std::string &stmt) override;
    int InternalFetchNext() override { return FetchNextI(FETCH_NEXT, 0); }
    int InternalFieldCount(int &count) override;
    int InternalFieldName(int index, std::string &name) override;
    int InternalFieldType(int index, int &typeCode) override;
    int InternalFieldValue(int column, std::string &value, bool &isNull, std::string *blob) override;
    TAnalyser *InternalGetAnalyser() override;
    // No statement is committed on its own in a MODE ANSI database.
    bool InternalGetAutocommit() override { return !(m_isANSI && !m_currentDB.empty()); }
    // 1 while the caller's statements hold a transaction (HoldsOpenWork, or reads
    // that opened one in a MODE ANSI database), else 0.
    int InternalServerTransactionState() override;
    bool InternalGetEof() override { return m_eof; }
    bool InternalGetExplain() override { return m_explain; }
    int InternalGetIsolation() override { return m_isolation; }
    int InternalGetObjID(const std::string &kind, const std::string &name, int &objId) override;
    TParser *InternalGetParser() override;
    int InternalGetRowsAffected() override { return m_rowsAffected; }
    TScriptParser *InternalGetScriptParser() override;
    void InternalGetSessionID(std::string &id) override { Session_Id(id); }
    void InternalGetSQLInfo(std::string &info) override;
    bool InternalIsBlobType(int typeCode) override;
    bool InternalIsConnectionLost(int code, const std::string &errorText) override;
    bool InternalIsDateTimeType(int typeCode) override;
    bool InternalIsDateType(int typeCode) override;
    bool InternalIsExtBlobType(int typeCode) override;
    bool InternalIsFloatType(int typeCode) override;
    bool InternalIsIntType(int typeCode) override;
    bool InternalIsSimpleType(int typeCode) override;
    bool InternalIsTimeType(int typeCode) override;
    bool InternalNeedQuotedString(int typeCode) override;
    std::int64_t InternalLastSerial() override { return m_lastSerial; }
    int InternalLoadExplainFile(std::string &server, std::string &local) override;
    int InternalNextResults() override { return 1; }
    int InternalNextSerial(int tableId, std::int64_t &value) override;
    int InternalNextSerial(const std::string &table, std::int64_t &value) override;
    bool InternalQuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                                const std::string &name, std::string &qualified) override;
    bool InternalUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                  std::string &owner, std::string &name) override;
    int InternalSelect(const std::string &stmt) override;
    int InternalSelectAll(const std::string &table) override;
    int InternalSelectDB(const std::string &database, bool exclusive) override;
    int InternalSelectLimit(const std::string &table, int rows) override;
    int InternalSelectResult(const std::string &stmt, TData &data, TStringList &info) override;
    void InternalSetAutoCommit(bool) override {}
    void InternalSetExplain(bool on) override;
    void InternalSetIsolation(int level) override;
    int InternalTxCommit(int txId) override;
    int InternalTxCommitSavePoint(const std::string &) override { return rc::NotSupported; }
    int InternalTxRollback(int txId) override;
    int InternalTxRollbackToSavePoint(const std::string &) override { return rc::NotSupported; }
    int InternalTxSetSavepoint(const std::string &) override { return rc::NotSupported; }
    int InternalTxStart(int txId) override;
    int InternalWriteBlob(const std::string &table, const std::string &column, const std::string &where,
                          const std::string &value, bool setNull, int typeCode) override;
    int InternalWriteSmartBlob(const std::string &table, const std::string &column, const std::string &where,
                               const std::string &value, bool setNull, int typeCode) override;

    // Table unload and load, client and server side (VNTIfxServerFiles.cpp).
    int InternalUnloadTable(const std::string &tableOrQuery, const std::string &file, const std::string &columns,
                            const std::string &where, const std::string &separator, bool header, bool allRows,
                            int firstRow, int lastRow, bool overwrite, TVNTProgressEvent progress,
                            std::intptr_t tag) override;
    int InternalLoadTable(const std::string &table, const std::string &file, int duplicateAction,
                          const std::string &columns, const std::string &separator, int skipLines, bool clearFirst,
                          bool finalFlag, TVNTProgressEvent progress, std::intptr_t tag) override;
    int InternalUnloadToServer(const std::string &table, const std::string &serverFile, const std::string &where,
                               const std::string &separator, bool allRows, int firstRow, int lastRow) override;
    int InternalLoadFromServer(const std::string &table, const std::string &serverFile, const std::string &columns,
                               const std::string &separator, bool clearFirst) override;
    int InternalDelServerFile(const std::string &file) override;

    // A capability this engine does not have (false).
#include "engines/informix/gen/stubs_decl.inc"

#include "engines/informix/catalogue/VNTIfxCatalog.inc"

#include "engines/informix/backup/VNTIfxBackup.inc"

#include "engines/informix/debug/VNTIfxDebug.inc"

    // Catalogue view: DDL texts and grants of existing objects (VNTIfxDDL*.cpp,
    // VNTIfxGrant.cpp).
    int ReadDBFunctionGrants(const std::string &names, TStringList &grants) override;
    int ReadDBFunctionGrants(int routineId, const TIntVector &routineIds, TStringList &grants) override;
    int ReadDBProcedureGrants(const std::string &names, TStringList &grants) override;
    int ReadDBProcedureGrants(int routineId, const TIntVector &routineIds, TStringList &grants) override;
    int ReadDBTriggerGrants(const std::string &names, TStringList &grants) override;
    int ReadDBTriggerGrants(int triggerId, const TIntVector &triggerIds, TStringList &grants) override;
    int ReadDBTable(int id, std::uint8_t options, int extentSize, int nextSize, std::string &tableDdl,
                    std::string &indexDdl, std::string &owner, std::string &name) override;
    int ReadDBTable(const std::string &name, std::uint8_t options, int extentSize, int nextSize,
                    std::string &tableDdl, std::string &indexDdl, std::string &owner) override;
    int ReadDBFunction(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBFunction(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    int ReadDBProcedure(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBProcedure(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    int ReadDBView(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBView(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    int ReadDBTrigger(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBTrigger(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    // ReadDBSequence's option: START WITH the value the sequence hands out next
    // (a backup's text), not the one it was made with.
    static constexpr std::uint8_t kSeqStartAtNext = 2;
    int ReadDBSequence(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBSequence(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    int ReadDBSynonym(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBSynonym(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    int ReadDBEvent(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) override;
    int ReadDBEvent(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) override;
    int ListDBLogFiles(TStringList &list) override;
    int ListDBProcesses(const std::string &database) override;
    int DumpBinLogEntry(const std::string &logName, std::string &filePath) override;
    // Server monitoring (VNTIfxMonitor.cpp).
    int GetServerStatistics(std::vector<TVNTStatisticEntry> &entries) override;
    int GetSysVarCols(TStringList &captions) override;
    int ReadVars(int kind, TStringList &values) override;
    int ReadDBSysVars(const std::string &mask, TData &vars) override;
    // Size queries of user management (VNTIfxUserScript.cpp).
    int CalcDBSize(const std::string &database) override;
    int CalcExtents(const std::string &database, const std::string &table) override;
    // Users and rights (VNTIfxRights.cpp).
    int GetDBRights(std::uint16_t &rights) override;
    int ListDBRights(const std::string &kind, TStringList &list) override;
    int ListDBUser(const std::string &mask, TStringList &list) override;
    int UserDBRight(const std::string &user) override;
    // Whether an account of exactly this spelling exists or holds a grant.
    bool HoldsOwnSpelling(const std::string &user);
    int LoadUserData(const std::string &user, IVNTDetailData *record) override;
    int ShowDBRights(const std::string &kind, const std::string &object, std::string &info) override;
    int ShowDBRights(const std::string &kind, const TStringList &objects, int option) override;
    int CopyUser(const std::string &user, const std::string &targetHost, std::string &info) override;

private:
    friend class TIfxBench;
    friend class TIfxTableScript;
    // The steps of UnloadToFile and LoadFromFile (VNTIfxTableIO.cpp).
    friend struct TIfxUnloadRun;
    friend struct TIfxLoadRun;
    friend class TIfxOwnWork;
    // The session's transaction and lock mode after a statement of `text`
    // answered `code` (VNTInformixInfo.cpp).
    void NoteStatement(const std::string &text, int code);
    // The span of a change script's send (BeginChangeSend).
    class TSendSpan;
    // The session holds no transaction: another database, a new session.
    void ForgetTransaction();
    // The refusal of work that would decide open work of the caller's: said, -1800.
    int RefuseOpenWork();
    // Ends what the engine's own work left in the transaction of a MODE ANSI
    // database (elsewhere nothing): committed, or rolled back with the failure
    // said before kept. 0, or the commit's failure.
    int EndOwnWork(bool commit);
    // The rebuilds of the last table scripts built, for CreateRevertScript.
    void RememberRebuild(TIfxRebuildPlan plan);
    // Where this program keeps the put-back of a rebuild without a log.
    std::string RebuildMarkerFolder();
    std::mutex m_rebuildLock;
    std::vector<TIfxRebuildPlan> m_rebuilds;
    const TIfxApi *Api() const { return m_api; }
    void ClearConnectionState();
    // A name that cannot stand in an engine-built statement: error 27 with the name.
    int RejectName(const std::string &name);
    // Table unload and load (VNTIfxTableIO.cpp).
    int IoFailure(int code, const std::string &text, std::string &message);
    int CopySmartBlob(const sqlvar_struct &var, std::FILE *out, std::uint64_t &length);
    int DescribeColumns(const std::string &table, const std::vector<std::string> &names,
                        std::vector<std::string> &outNames, std::vector<sqlvar_struct> &vars, std::string &message);
    // Refuses a host command line too long for the procedures' command variable.
    int CheckCommandLength(const std::string &command);
    // Name at the connect the copies a clear-first load left (its scratch table,
    // the table's former rows) and the databases a restore left half-made.
    void NameLeftLoads();
    void NameLeftRestores();
    // Names at the connect the temporary host procedures killed runs left in
    // the server's databases.
    void NameLeftHostRoutines();
    int LoadReplacingServer(const std::string &table, const std::string &list,
                            const std::function<int(const std::string &)> &load, std::string &message);
    // Runs a host command through a temporary procedure named `base` and a suffix
    // of its own, so that one a killed run left never blocks the next; `create`
    // makes its text for the name, `arguments` go to its EXECUTE.
    int RunHostProcedure(const char *base, const std::function<std::string(const std::string &name)> &create,
                         const std::string &arguments, const std::string &success, TData *result);
    int ReadStoredText(const char *pattern, int id, std::uint8_t options, char grantKind, std::string &ddl,
                       std::string &owner, std::string &name);
    // The text of an engine id, the built-in German one without a language service.
    std::string caption(int id);
    static std::mutex &EnvironmentLock();
    void PutEnvironment(const std::string &host, const std::string &protocol, const std::string &server,
                        const std::string &service, const std::string &user, const std::string &password,
                        int timeOut, int retries);
    void ReadDatabaseFlags();
    void ReadServerInfo();
    int GetPageSize();
    int ReconnectToServer(std::string &message);
    int OneRowSelect(const std::string &sql, int hostType, int length, std::string &value);
    // Statements.
    ifx_sqlda_t *Describe();
    void ResetFields(ifx_sqlda_t *descriptor);
    bool AllocateBuffers();
    bool AllocateBuff(sqlvar_struct &var, std::vector<char> &buffer, std::int16_t &indicator, int &length);
    bool FreeBuffers();
    int DoOpen(int flags, sqlda *params);
    int DoExec(sqlda *params = nullptr);
    void DoStmt(int type, const std::string &text, bool mapped);
    bool HasResults() const;
    std::string FieldVal(const sqlvar_struct &var, int size, bool &isNull, std::string *stream, bool keepBlanks);
    void FieldValInto(const sqlvar_struct &var, int size, bool &isNull, std::string *stream, bool keepBlanks,
                      std::string &out);
    std::string SmartBlobValue(const sqlvar_struct &var, std::string *stream);
    // A DECIMAL or MONEY value with the given decimal separator.
    std::string DecimalText(const sqlvar_struct &var, char separator);
    void DecimalTextInto(const sqlvar_struct &var, char separator, std::string &text);
    // 0, or the conversion code of a value the parameter's type cannot take.
    int SetFieldVal(sqlvar_struct &var, std::vector<char> &buffer, const std::string &text, int size);
    void FreeParam(TIfxPrepHandle &h, int index);

    const TIfxApi *m_api = nullptr;
    Ref<IVNTLog> m_log;
    const std::int64_t m_instanceNo;

    // The connection, set by the connect step.
    std::string m_connName; // empty while not connected
    std::string m_currentDB;
    std::string m_host, m_protocol, m_server, m_service, m_user, m_password;
    int m_timeOut = 0, m_retry = 0;
    std::string m_homePath, m_dbSpace, m_dbCreated;
    std::string m_serverVersionText;
    int m_serverVersion = -1;
    int m_pageSize = -1;
    std::uint32_t m_serverFlags1 = 0, m_serverFlags2 = 0;
    std::uint8_t m_serverOS = 0;
    bool m_exclusive = false, m_inTransaction = false;
    // The session's transaction as the engine followed it (HoldsOpenWork), and
    // one that reads of the caller's opened in a MODE ANSI database.
    bool m_openWork = false, m_callerReads = false;
    // Depth of the caller's own statement calls (Select, ExecDirect, ...) and of
    // the engine's own work spans (TIfxOwnWork).
    int m_callerDepth = 0, m_ownWorkDepth = 0;
    // The TxStart level whose begin failed: its end sends nothing.
    std::optional<int> m_failedTxLevel;
    // The session's lock mode as its SET LOCK MODE statements left it (the
    // server's default in a new session).
    std::string m_lockMode = "NOT WAIT";
    bool m_hasLog = false, m_isANSI = false, m_isIDS = false, m_noFloat = false, m_replication = false,
         m_localeDiffers = false;
    bool m_multithreaded = false, m_rdaGateway = false, m_drdaGateway = false, m_workgroup = false,
         m_edaSqlGateway = false, m_egmGateway = false, m_nls = false, m_charAsNchar = false,
         m_multiCollSeq = false, m_multiLang = false, m_multiByte = false, m_distributed = false, m_xa = false;
    std::uint8_t m_isolation = 1;
    bool m_explain = false;
    // The server's up time as read once, and when it was read.
    long long m_upTimeSeconds = -1;
    std::chrono::steady_clock::time_point m_upTimeRead;

    // Result check.
    std::string m_cmdInfo, m_lastError;
    int m_lastCode = 0, m_lastIsam = 0, m_lastErrPos = 0;
    // A statement call of the caller's (not the engine's own work) while it lives.
    struct TCallerStatement {
        TVNTInformix &c;
        explicit TCallerStatement(TVNTInformix &conn) : c(conn) { ++c.m_callerDepth; }
        ~TCallerStatement() { --c.m_callerDepth; }
        TCallerStatement(const TCallerStatement &) = delete;
        TCallerStatement &operator=(const TCallerStatement &) = delete;
    };
    // The failure said last (code, ISAM code, text), given back when the scope
    // ends: clean-up statements after it do not replace it.
    struct TKeptFailure {
        TVNTInformix &c;
        const int code = c.m_lastCode, isam = c.m_lastIsam;
        const std::string text = c.m_lastError;
        ~TKeptFailure()
        {
            c.m_lastCode = code;
            c.m_lastIsam = isam;
            c.m_lastError = text;
        }
    };

    // Statement and cursor.
    std::string m_stmtText, m_stmtName, m_cursorName;
    ifx_statement_t *m_statement = nullptr;
    ifx_cursor_t *m_cursor = nullptr;
    ifx_sqlda_t *m_descriptor = nullptr;
    std::vector<int> m_columnTypes;
    std::vector<std::int64_t> m_columnLengths;
    std::vector<std::string> m_columnFormats; // display format of each DATETIME column
    std::vector<std::vector<char>> m_buffers;
    std::vector<std::int16_t> m_indicators;
    bool m_bof = false, m_eof = false, m_keepPrepared = false;
    std::atomic<bool> m_break{false};
    int m_rowsAffected = -1, m_estimatedCost = 0;
    std::int64_t m_fetchCount = 0; // fetches since the cursor was opened
    std::int32_t m_lastSerial = 0;
    std::string m_sideFileFolder;
    // Rendering of DATE and FLOAT values, read from the locale at each open.
    std::string m_dateFormat;
    char m_decimalPoint = ',';
};

// Registration of the engine with the DB manager: called by the program's start-up
// (before MySQL) and by the plug-in module's entry points. Loads the client library
// first; without it the engine still registers (so Informix server definitions are
// kept) and its connects answer 25.
// The Informix form of qualified names, database@server:owner.name.
bool IfxQuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                       const std::string &name, std::string &qualified);
bool IfxUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                         std::string &owner, std::string &name);

// One entry of the rights check list of user management: the item text (a
// four-character prefix, the right, " (Grant-Option)"), the wanted state and the
// flag bits (2 granted to PUBLIC, 4 granted to the user).
struct TIfxRightItem {
    std::string text;
    bool checked = false;
    int flags = 0;
};
// The right's name of an item text.
std::string IfxExtractRight(const std::string &item);
// The re-grant of a right to every user of `users` but PUBLIC, `user` and the
// entries flagged with bit 1; empty when none is left.
// Users in `holding` (lower case) hold the right already and are left out too.
std::string IfxAddUserRight(const std::string &right, const std::string &user, const std::string &object,
                            const TStringList &users, const std::string &grantor,
                            const std::set<std::string> &holding = {});
// The GRANT and REVOKE lines of user management: for option bits 1 or 4 the
// database-level class (line 0 the user, `currentRight` 1 DBA, 2 CONNECT, 4
// RESOURCE, the new class from the record's UserType); otherwise the object
// rights of the kinds of the option bits (lines 0 user, 1 grantor, 2 object, 3
// column). 4 when no handled bit is set.
// A table or column right taken from the user is taken table-wide (REVOKE knows
// no columns): what `held` shows the user keeping of it is granted again.
int IfxCreateScriptUser(const std::vector<TIfxRightItem> &rights, int currentRight, const TStringList &users,
                        TStringList &lines, std::uint16_t options, IVNTDetailData *user,
                        const TIfxHolders &holders = {}, const TIfxUserTableRights &held = {});

// A temporary host procedure's name: `base` (one of kIfxHostProcedureBases)
// and six hex digits of its run.
std::string IfxHostProcedureName(const char *base);
// Every base a temporary host procedure's name begins with: the connect looks
// for leftovers of each.
inline constexpr const char *kIfxHostProcedureBases[] = {"_load",     "_unload",      "_delfile",
                                                         "_killsess", "_switchsingle", "_listbinlog"};

// Days, a blank and hh:mm:ss of a number of seconds ("1 02:05:06").
std::string IfxUpTimeText(long long seconds);

class TVNTDBManager;
void RegisterInformixEngine(TVNTDBManager *manager);
void UnregisterInformixEngine(TVNTDBManager *manager);
void FinalizeInformixEngine();

} // namespace vnt
