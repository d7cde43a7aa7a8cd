#pragma once
// The MySQL engine's connection: the connection base's operations answered over
// the engine session, and the catalogue view of the same object.
#include "core/VNTConnection.h"
#include "core/VNTRedact.h"
#include "core/interfaces/IVNTCellText.h"
#include "core/interfaces/IVNTColumnProperties.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDialect.h"
#include "core/interfaces/IVNTNameRules.h"
#include "core/interfaces/IVNTResultOrigin.h"
#include "core/interfaces/IVNTRowEdit.h"
#include "core/interfaces/IVNTUserRights.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/ddl/VNTMySqlCreateText.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace vnt {

class IVNTLog;
class TVNTMySqlDebugProc;
namespace mybackup {
class TBackupFile;
}

// Class-side operations of TVNTMySql (registered with the DB manager by address).
class TVNTMySqlClass : public TVNTConnectionClass {
public:
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override;
    void ConnectParams(TStringList &params) const override;
    int GetConnFlag() const override { return 4; }
    std::string GetConnID() const override { return "MYSQL_DRIVER"; }
    static const TVNTMySqlClass &Instance();

protected:
    void InternalInitLang(IVNTLanguage *lang) const override;
};

// IVNTConnection and IVNTConnectionMeta both declare NeedQuotedString(int); the
// connection base's one is final, so the catalogue view's goes by another name.
class TVNTMySqlMetaFace : public IVNTConnectionMeta {
public:
    bool NeedQuotedString(int typeCode) final { return MetaNeedQuotedString(typeCode); }

protected:
    virtual bool MetaNeedQuotedString(int typeCode) = 0;
};

// The session's dialect. The engine session has QuoteIdent and QuoteLiteral of its
// own, which the connection's code keeps calling; the interface's go by other names.
class TVNTMySqlDialectFace : public IVNTDialect {
public:
    std::string QuoteIdent(const std::string &name) final { return DialectQuoteIdent(name); }
    std::string QuoteLiteral(const std::string &value) final { return DialectQuoteLiteral(value); }

protected:
    virtual std::string DialectQuoteIdent(const std::string &name) = 0;
    virtual std::string DialectQuoteLiteral(const std::string &value) = 0;
};

class TVNTMySql : public TVNTConnection,
                  public TVNTMySqlMetaFace,
                  public TVNTMySqlDialectFace,
                  public TVNTMySqlEngine,
                  public IVNTResultOrigin,
                  public IVNTNameRules,
                  public IVNTRowEdit,
                  public IVNTUserRights,
                  public IVNTColumnProperties,
                  public IVNTCellText {
public:
    TVNTMySql(IVNTDefinition *def, TVNTConnectionHost *manager);
    ~TVNTMySql() override;
    using TVNTMySqlEngine::QuoteIdent;
    using TVNTMySqlEngine::QuoteLiteral;

    // A session cloned from the definition's own for a tab, tool or worker:
    // its connect leaves what killed restores left to the definition's own.
    void MarkClone() { m_clone = true; }

    // The memory a backup may hold the rows of tables in while they wait for their
    // place in the data script; beyond it they wait in files.
    void SetBackupMemory(size_t bytes) { m_backupMemory = bytes; }
    // A table of a backup with more rows than twice this is read in key ranges
    // of about an eighth of this many rows by several workers (0: every table whole).
    void SetBackupChunkRows(long long rows) { m_backupChunkRows = rows; }

    // Every column's "Feld" record of a table in one catalogue pass (tables only
    // have names here: the id is not used).
    int LoadColumnProperties(int tableId, const std::string &table,
                             std::vector<std::pair<std::string, Ref<IVNTDetailData>>> &records) override;
    // Within a run the storage engines of all tables of the database are read in
    // one query, and each collation's character set once.
    void BeginColumnRun() override;
    void EndColumnRun() override;
    // The prepared statement's field descriptions, without running it.
    int ResultOrigin(const std::string &stmt, std::vector<TVNTColumnOrigin> &columns) override;
    // The server's lower_case_table_names, read once per session: 0 tells
    // `Sales` and `sales` apart.
    bool DatabaseNamesCaseSensitive() override;
    // Writing result rows back.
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
    // The session's dialect (dialect/VNTMySqlSessionDialect.cpp): names need no
    // session; literals follow its NO_BACKSLASH_ESCAPES as the server last said it.
    std::string Ident(const std::string &name) override;
    std::string DialectQuoteIdent(const std::string &name) override;
    std::string QualifiedIdent(const TSqlName &name) override;
    std::string ObjectIdent(const std::string &text) override;
    std::string DialectQuoteLiteral(const std::string &value) override;
    bool UnquoteIdent(const std::string &text, std::string &name) override;
    bool SplitQualified(const std::string &text, TSqlName &name) override;
    bool UnquoteLiteral(const std::string &text, std::string &value) override;
    // A BIT value as its number, as the client shows b+0.
    bool CellText(int typeCode, std::string_view value, std::string &text) override;
    // Rights by name only: MySQL objects have no ids.
    int ShowAccountRights(const std::string &kind, const std::string &account, const std::string &object,
                          const std::string &parent, int objId, int parentId, TStringList &rights,
                          bool &editable) override;
    // Accounts by their keys: user and host apart, whatever either holds.
    int ListAccounts(const std::string &mask, TStringList &captions, TStringList &keys) override;
    std::string AccountOfRecord(IVNTDetailData *record) override;
    bool ChangePWNeedsOldPassword() override { return false; }
    void ChangePWShown(const std::string &account, TStringList &lines) override;
    bool ChangePWMakesAccount(const std::string &account) override;
    // NO_AUTO_CREATE_USER added to the session's sql_mode for the script, where the
    // server knows it; the session's own mode back after.
    int BeginUserScript(std::unique_ptr<TVNTSessionSpan> &span) override;
    // MySQL has no database-level account classes.
    std::string ClassNotHeld(const std::string &, IVNTDetailData *) override { return {}; }

    Ref<IVNTConnectionMeta> GetMeta() override;
    void GetCmdInfo(std::string &info) override { info = Info(); }
    int GetConnectionFlag() override { return 4; }
    void GetConnectionID(std::string &driverId) override { driverId = "MYSQL_DRIVER"; }
    // The server's text may quote the statement, secrets and all.
    void GetErrorText(std::string &text) override { text = RedactSqlMessage(SessionErrorText(), StatementText()); }

    // Catalogue view.
    Ref<IVNTConnection> GetConn() override;
    Ref<IVNTDBDetailFactory> GetDetailFactory() override;
    TVNTObjectKinds GetObjects() override;
    TVNTProcFunctions GetProcFunctions() override;
    int GetServerOS() override { return ServerOSClass(); }
    void GetServerUpTime(std::string &upTime) override { GetUpTime(upTime); }
    int GetServerVersionInt() override { return ServerVersion(); }
    int GetThreadID() override;
    void GetCurDatabase(std::string &database) override { database = CurrentDatabase(); }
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

    // An engine text in the current language, else its built-in German text.
    std::string EngineText(int id);

    // Called between the steps of a debug or original version ("replace": before
    // the routine on the server changes); tests stop the server there.
    static void SetDebugStepHook(std::function<void(const std::string &step)> hook);

    // A property record of the kind from the engine's detail factory.
    Ref<IVNTDetailData> NewRecord(const std::string &kind);

    // DDL texts of objects of the current database in the dump-file form; the
    // messages go to the information text.
    // With `sqlMode` (the event's own, returned there) the text is the one that mode
    // reads as the server holds it; without, the server's text as it stands.
    int ReadEvent(const std::string &name, std::string &text, std::string &definer, std::string *sqlMode = nullptr);
    // An event list entry "definer:event" matched whole against the current
    // database's events (definers and names may hold ':'); a plain name, or an
    // entry no event matches, is taken as the event's name.
    int EventOfEntry(const std::string &entry, std::string &definer, std::string &event);
    int ReadRoutine(bool function, const std::string &name, std::string &text, bool grants, std::string &definer);
    int ReadTable(const std::string &name, std::string &text, bool grants);
    int ReadTrigger(const std::string &name, std::string &text, std::string &definer);
    int ReadView(const std::string &name, std::string &text, bool grants, std::string &definer);
    int ReadTableGrants(const std::string &name, TStringList &lines);
    // GRANT statements on tables and views of the current database (all of them
    // for an empty list; column grants only for named tables).
    int ReadTableGrants(const TStringList &names, TStringList &lines);
    int ReadRoutineGrants(bool functions, const TStringList &names, TStringList &lines);
    // CREATE USER IF NOT EXISTS per account; locked unless `withHashes` brings its hash.
    int ReadDBUser(bool withHashes, TStringList &lines);
    // GRANT statements of the database-level rights on `database`.
    int ReadDBGrants(const std::string &database, TStringList &lines);
    // Marks the items of `rights` (from ListDBRights) with object 1 when the account
    // (a key of ListAccounts, or "host:user") holds them on the object, else 0.
    int ShowRights(const std::string &kind, const std::string &account, const std::string &object,
                   const std::string &parent, TStringList &rights);
    // The statements of one change set of the user management. `input`: line 0 the
    // account (a key of ListAccounts, or "host:user"), line 2 the object, line 3 the column, from line 4 on the
    // rights items of the check-list with tag bit 1 checked and bit 2 enabled.
    int CreateScriptUser(const TStringList &input, IVNTDetailData *record, int changes, TStringList &lines);
    // Views of the current database in an order where each follows the views it reads.
    int OrderViews(const TStringList &views, std::vector<std::string> &ordered);
    // The comment head and foot of a single-table script (LF line ends).
    bool WriteDumpHeader(mybackup::TBackupFile &out);
    bool WriteDumpFooter(mybackup::TBackupFile &out);
    // The rows of SHOW BINLOG EVENTS of one log (row 0 the column names).
    int DumpBinLogEntryI(const std::string &logName, TData &rows);
    // 'user'@'host' as escaped literals.
    std::string QuoteAccount(const std::string &user, const std::string &host);
    // CREATE DATABASE unless the server lists the name already.
    int CreateDB(const std::string &name, const std::string &charset, const std::string &collation);

protected:
    void *GetInterface(const Guid &iid) override;
    bool MetaNeedQuotedString(int typeCode) override;

    // Engine session hooks.
    std::string DefValue(const std::string &key) override;
    std::string DecryptValue(const std::string &text) override;
    void ReportError(int code, int position, const std::string &text) override;
    void ReportStatement(int kind, const std::string &text) override;
    bool LogActive() override;
    bool LogRowsActive() override;
    bool LogCallsActive() override;
    void LogLine(const std::string &line) override;
    std::string Redact(const std::string &sql) override;

    // The connection base's counterparts.
    void InternalBreakAction() override { BreakActionI(); }
    int InternalBreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback) override;
    int InternalBreakSQL() override { return BreakSQLI(); }
    int InternalChangeUser(const std::string &user, const std::string &password,
                           const std::string &database) override;
    int InternalCheckServerPort() override;
    std::string UserTextI(int id) override;
    int InternalCheckStatus(int code) override { return CheckError(code); }
    int InternalCheckSyntax(const std::string &stmt) override;
    void InternalCloneConnection(Ref<IVNTConnection> &clone) override;
    int InternalClose() override { return CloseI(); }
    int InternalClosePrepared(TVNTStmtHandle stmt) override;
    int InternalPrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int flag) override;
    int InternalAddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode) override;
    int InternalSetParam(TVNTStmtHandle stmt, int position, const std::string &value) override;
    int InternalOpenPrepared(TVNTStmtHandle stmt) override;
    int InternalUnPrepareStmt(TVNTStmtHandle &stmt) override;
    int InternalConnect(const std::string &database, int option) override;
    int InternalDisconnect() override;
    int InternalExecDirect(const std::string &stmt) override;
    int InternalFetchNext() override { return FetchNextI(); }
    int InternalFieldCount(int &count) override { return FieldCountI(count); }
    int InternalFieldName(int index, std::string &name) override { return FieldNameI(index, name); }
    int InternalFieldType(int index, int &typeCode) override { return FieldTypeI(index, typeCode); }
    int InternalFieldValue(int column, std::string &value, bool &isNull, std::string *blob) override;
    int InternalRowValues(int count, std::string_view *values, std::uint8_t *nulls) override
    {
        return RowValuesI(count, values, nulls);
    }
    bool InternalTakeRowValue(int index, std::string &text) override { return TakeRowValueI(index, text); }
    TAnalyser *InternalGetAnalyser() override;
    bool InternalGetAutocommit() override { return GetAutocommitI() == 1; }
    bool InternalGetEof() override { return EofI(); }
    bool InternalGetExplain() override { return GetExplainI(); }
    int InternalGetIsolation() override { return GetIsolationCode(); }
    int InternalGetObjID(const std::string &kind, const std::string &name, int &objId) override;
    TParser *InternalGetParser() override;
    int InternalGetRowsAffected() override { return static_cast<int>(RowsAffected()); }
    TScriptParser *InternalGetScriptParser() override;
    void InternalGetSessionID(std::string &id) override { GetSessionIDI(id); }
    void InternalGetSQLInfo(std::string &info) override { info = SQLInfoI(); }
    bool InternalIsBlobType(int typeCode) override;
    bool InternalIsConnectionLost(int code, const std::string &errorText) override;
    int InternalCheckSession() override { return CheckSessionI(); }
    int InternalSessionNumber() override { return SessionNumberI(); }
    int InternalServerTransactionState() override
    {
        // A lost session holds nothing on the server, also while no new one could be made.
        return Session() || SessionLost() ? (ServerInTransaction() ? 1 : 0) : -1;
    }
    void OnSessionRenewed() override { ForgetTransactions(); }
    void InternalBeginSessionSpan(std::unique_ptr<TVNTSessionSpan> &span) override
    {
        span = std::make_unique<TSessionSpan>(*this);
    }
    bool InternalIsDateTimeType(int typeCode) override;
    bool InternalIsDateType(int typeCode) override;
    bool InternalIsExtBlobType(int typeCode) override;
    bool InternalIsFloatType(int typeCode) override;
    bool InternalIsIntType(int typeCode) override;
    bool InternalIsSimpleType(int typeCode) override;
    bool InternalIsTimeType(int typeCode) override;
    bool InternalNeedQuotedString(int typeCode) override;
    int InternalKillSession(const std::string &sessionId, bool connection) override;
    std::int64_t InternalLastSerial() override { return static_cast<std::int64_t>(LastInsertId()); }
    int InternalLoadExplainFile(std::string &source, std::string &target) override;
    int InternalNextResults() override;
    int InternalNextSerial(const std::string &table, std::int64_t &value) override;
    bool InternalQuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                                const std::string &name, std::string &qualified) override;
    bool InternalUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                  std::string &owner, std::string &name) override;
    int InternalSelect(const std::string &stmt) override;
    int InternalSelectKnown(const std::string &stmt, const TVNTStatementKind &kind) override;
    int InternalSelectAll(const std::string &table) override;
    int InternalSelectDB(const std::string &database, bool engineSwitch) override;
    int InternalSelectLimit(const std::string &table, int rows) override;
    int InternalSelectResult(const std::string &stmt, TData &data, TStringList &info) override;
    void InternalSetAutoCommit(bool on) override { SetAutoCommitI(on); }
    void InternalSetExplain(bool on) override { SetExplainI(on); }
    void InternalSetIsolation(int level) override;
    int InternalTxCommit(int txId) override;
    int InternalTxCommitSavePoint(const std::string &name) override;
    int InternalTxRollback(int txId) override;
    int InternalTxRollbackToSavePoint(const std::string &name) override;
    int InternalTxSetSavepoint(const std::string &name) override;
    int InternalTxStart(int txId) override;
    int InternalWriteBlob(const std::string &table, const std::string &column, const std::string &where,
                          const std::string &value, bool setNull, int typeCode) override;

    int InternalListDebugLeftovers(TData &rows) override;

    // The engine's further operations, declared in one list: defined in the
    // engine's parts (debug/, backup/, admin/ ...), except the few MySQL does not
    // offer, which answer 4 (not supported) or false (stubs_def.inc).
#include "engines/mysql/gen/stubs_decl.inc"

private:
    size_t m_backupMemory = size_t(32) << 20;
    long long m_backupChunkRows = 100000;
    int m_namesCaseSensitive = -1; // unknown until asked in a session
    bool m_clone = false;          // a session cloned for a tab, tool or worker
    // The connect left naming what killed restores left to the listing of the
    // databases its caller makes next (kConnectListsDatabases).
    bool m_leftRestoresToList = false;
    // Property loading.
    int LoadEditorTree(const std::string &name, TVNTTreeView *tree, bool isView);
    void FillTableRecord(IVNTDetailData *d, const TData &rows);
    void FillViewRecord(IVNTDetailData *d, const TData &rows, const std::string &name);
    // `charsets`, when given, keeps the character set of each collation already asked for.
    void FillFieldRecord(IVNTDetailData *d, const TData &rows, size_t row, int position, const std::string &engine,
                         bool nullNoCase, std::map<std::string, std::string> *charsets = nullptr);
    void FillIndexColRecord(IVNTDetailData *col, const TData &rows, size_t row);
    std::string CharsetOfCollation(const std::string &collation);
    // The storage engine of a table of the current database ("" when not found).
    std::string EngineOfTable(const std::string &table);
    // Within a column run: the catalogue rows of every object of `kind` (tables,
    // views, functions, procedures) of the current database; null outside a run
    // or for another kind.
    const TData *KindRows(const std::string &kind, const std::string &name);
    // The prepared dependency query: tables this table refers to, or that refer to it.
    int PrepDependency(bool from, TVNTStmtHandle &handle);
    // The not-connected and server-too-old answers with their messages.
    int NoSession();
    int TooOld();
    // Before an operation that would end the user's open transaction (a DDL
    // statement, a global read lock): refused with the reason where the user has
    // work open in the session; 0 otherwise.
    int RefuseOverOpenWork();
    // Adds the statement to the information text and runs it.
    int RunLogged(const std::string &sql);
    // A client load (LOCAL, armed for that one file) or a server-file load.
    int LoadStatement(bool local, const std::string &table, const std::string &file, int duplicateAction,
                      const std::string &columns, const std::string &separator, int skipLines, bool clearFirst,
                      TVNTProgressEvent progress = {}, std::intptr_t tag = 0);
    // The select list of an unload: `columns` as given, or every column with its
    // values in a form that loads back the same (`bytes`: into a file of the
    // columns' own bytes, the server's). With `checked`: after the listed columns
    // one flag per column named there, 1 where its value has every character in
    // a client file's character set.
    std::string UnloadList(const std::string &table, const std::string &columns, bool bytes = false,
                           std::vector<std::string> *checked = nullptr);
    std::string SeparatorLiteral(const std::string &separator);
    // The session's character set.
    std::string SessionCharset();
    // Appends " and column in ('a','b',..)" for a non-empty list.
    int NameFilter(const std::string &column, const TStringList &names, std::string &sql);
    int DatabaseListed(const std::string &name, bool &listed);
    // The server's roles (none on servers without them), and a grantee as a
    // statement names it: a role alone, an account as 'user'@'host'.
    std::set<std::string> Roles();
    // The account ChangePW sets the password of: empty for this session's own login
    // (SET PASSWORD without FOR); false with the reason in the info text when none.
    bool PasswordTarget(const std::string &account, std::string &target);
    // An account made without a password is locked (never open); its first password unlocks it.
    // `missing`, when given, tells whether the server has no such account (yet).
    bool LockedWithoutPassword(const std::string &target, bool *missing = nullptr);
    // The host of an existing account as the server stores it (it lowers host names); `host` when unknown.
    std::string StoredHost(const std::string &user, const std::string &host);
    // Accounts of the user scripts (as Account writes them): made locked without a
    // password, whose first password opens them; to be made by the password step
    // before their script runs; made so, locked until the script opens them.
    std::set<std::string> m_madeLocked, m_toMake, m_madeByPassword;
    std::string Grantee(const std::string &user, const std::string &host, const std::set<std::string> &roles);

    // Table scripts. What the server says an existing column is: the parts of its
    // definition the editor's record does not hold, kept where the user changed nothing.
    struct TColumnFacts {
        bool hasDefault = false;
        std::string defaultSql; // as the server writes it: 'text', NULL, b'1', now(), an expression
        std::string onUpdate;
        std::string generation; // the expression of a generated column
        bool stored = false;
        bool invisible = false;
        int position = 0;       // the column's place on the server, from 1
        mycreate::TColumnText text; // what only the server's CREATE TABLE text shows
        std::string columnType;     // as COLUMN_TYPE writes it: bigint(20) unsigned, enum('a','b')
        std::string charset, collation, comment;
        bool nullable = true;
        bool unwritable = false; // a text of it the sending session's mode cannot read as the server means it
    };
    // What the server says of an existing table's options.
    struct TTableFacts {
        bool known = false;
        std::string engine, rowFormat, comment, collation, charset;
        std::string createOptions; // "max_rows=10 checksum=1 ..."
    };
    // By column name in lower case; empty when the server cannot tell.
    std::map<std::string, TColumnFacts> ColumnFacts(const std::string &table);
    TTableFacts TableFacts(const std::string &table);
    // The server's CREATE TABLE text; empty when it cannot be read.
    std::string CreateTableText(const std::string &table);
    std::string ScriptColumn(TVNTTreeNode *node, bool withPosition, const TColumnFacts *facts = nullptr,
                             const std::string &loadedName = std::string());
    std::string ScriptDefault(IVNTDetailData *column, const TColumnFacts *facts);
    // Whether every stored value of `column` stays as it is under the column's
    // new type; false with `refusal` naming the column, the type and how many change.
    // Counted in the change's mode when the session's own (`sessionMode`) is known.
    bool ValuesKeptAs(const std::string &table, const std::string &column, IVNTDetailData *c,
                      const std::string *sessionMode, std::string &refusal);
    // What the server says an existing index is, as SHOW INDEX lists it.
    struct TIndexFacts {
        struct TPart {
            std::string column, length, sort; // length empty for the whole column; sort "ASC" or "DESC"
        };
        bool unique = false;
        std::string kind; // Index_type: BTREE, HASH, FULLTEXT, SPATIAL ...
        std::vector<TPart> parts; // in key order
    };
    // What the server says an existing foreign key or CHECK constraint is.
    struct TConstraintFacts {
        bool foreignKey = false;
        std::string fields, refSchema, refTable, refFields; // column lists joined by ","
        std::string updateRule, deleteRule; // RESTRICT, CASCADE, SET NULL, NO ACTION or SET DEFAULT
        std::string condition;              // of a CHECK
    };
    // By name in lower case; empty when the server cannot tell.
    std::map<std::string, TIndexFacts> IndexFacts(const std::string &table);
    std::map<std::string, TConstraintFacts> ConstraintFacts(const std::string &table);
    // The names of every constraint of the current database, in lower case.
    std::set<std::string> ConstraintNames();
    // " ADD CONSTRAINT ..." of a constraint record under `name`; a foreign key keeps the
    // rules and the referenced database of `server` that its record cannot hold.
    // Empty with `refusal` set when a rule the server reports cannot be written.
    std::string ConstraintClause(IVNTDetailData *constraint, const std::string &name, const TConstraintFacts *server,
                                 std::string &refusal);
    std::string ScriptConstraint(IVNTDetailData *table, IVNTDetailData *constraint);
    // The change of a loaded constraint: nothing when it equals what the server has,
    // otherwise statements that each drop and add in one (nothing dropped before its
    // replacement stands). `indexes`: the server's indexes the script leaves alone.
    std::string ScriptConstraintChange(IVNTDetailData *table, IVNTDetailData *constraint,
                                       const TConstraintFacts &server, const std::map<std::string, TIndexFacts> &indexes,
                                       std::set<std::string> &names, std::string &refusal);
    // The change of a loaded index: nothing when it equals what the server has, RENAME
    // INDEX when only its name changed, otherwise one statement that drops and adds.
    // Empty with `refusal` set for a rename to or from PRIMARY.
    std::string ScriptIndexChange(IVNTDetailData *table, IVNTDetailData *index, const TIndexFacts &server,
                                  const mycreate::TIndexText *known, std::string &refusal);
    std::string ScriptIndexColumns(IVNTDetailData *index);
    // A table's change statements run under a strict SQL mode; the session's own comes back after.
    int BeginChangeSend(const std::string &kind, std::unique_ptr<TVNTSessionSpan> &span) override;
    // `options`: what the server shows after the index's column list (COMMENT, IGNORED ...).
    std::string ScriptCreateIndex(IVNTDetailData *table, IVNTDetailData *index, bool withUsing = true,
                                  const std::string &options = std::string());
    // All options of a new table.
    std::string ScriptTableOptions(IVNTDetailData *table, std::int64_t serial);
    // Of an existing table only the options the user changed to a value the table does not have.
    std::string ScriptChangedOptions(IVNTDetailData *table, std::int64_t serial, const TTableFacts &server);
    std::string ScriptTableNew(IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                               std::int64_t serial);
    // Empty `refusal` when the script says everything; otherwise why no script is given.
    std::string ScriptTableAlter(IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                                 std::int64_t serial, std::string &refusal);

    // Select builders.
    std::string FilterValue(const std::string &value, bool quoted);

    // Debugger operations (VNTMySqlDebug.cpp).
    // What an object was created under, as the server keeps it (`known` once read).
    struct TDebugSettings {
        bool known = false;
        std::string sqlMode, timeZone, charset, collation;
        // The collation the database had when the object was made.
        std::string dbCollation;
    };
    enum class TDebugState { Missing, Original, DebugVersion, Unknown };
    TVNTMySqlDebugProc *DebugObject();
    int DebugRun(const std::string &sql);
    int DebugQuery(const std::string &sql, TData &rows);
    int DebugBadArgument(const std::string &what);
    int DebugRunScript(const std::string &script, const TDebugSettings &settings, bool raw, bool replace,
                       int *failedLine = nullptr);
    int DebugRunDebugText(const std::string &script, const TDebugSettings &settings, bool replace);
    bool DebugOrReplace(std::string &stmt);
    bool DebugCanReplace();
    int DebugToCharset(const std::string &text, const std::string &charset, std::string &out);
    // `raw`: the text in the bytes it was created in; `missing`: the server lacks it.
    int DebugReadObject(const std::string &kind, const std::string &name, std::string &script, std::string &owner,
                        TDebugSettings *settings = nullptr, std::string *raw = nullptr, bool *missing = nullptr);
    TDebugState DebugServerState(const std::string &kind, const std::string &name);
    int DebugSameDbCollation(const TDebugSettings &settings, const std::string &name, bool back);
    int DebugUpgradeRepository();
    int DebugForgetRoutine(const std::string &id);
    int DebugMakeVersion(const std::string &kind, const std::string &name);
    int DebugGrantCallback(const std::string &kind, const std::string &name, const std::string &id);
    int DebugEnsureAutocommitSwitch();
    int DebugHoldLock(const std::string &session);
    int DebugDropLostClients(const std::string &session, int &live);
    int DebugRefusedInFunctions(std::string &why);
    int DebugInTransaction(const std::vector<std::string> &statements, int ignoreFirstFailure = 0);
    bool DebugHasCollector(const std::string &routine);
    // Whether the routine's variable can take the typed value as its callback
    // assigns it; a refusal answers the server's code and words.
    int DebugTryValue(const std::string &routine, const std::string &variable, const std::string &value);
    // What the callback reported into the debugger's registration row, said once.
    int DebugTakeCallbackReport(const std::string &session, const std::string &routine);
    // The object's catalogue rows, one "table.column=value" line per column that a
    // put-back keeps (VNTMySqlDebugSame.cpp); the columns that differ, by name.
    int DebugCatalogueRow(const std::string &kind, const std::string &name, std::string &row);
    static std::string DebugCatalogueDifference(const std::string &kept, const std::string &now);
    int DebugEnsureCatalogueColumn();

    Ref<IVNTDebugProc> m_debugProc;
    TVNTMySqlDebugProc *m_debugObj = nullptr;
    bool m_debugProbed = false;
    int m_debugRefusal = 0;
    std::string m_debugRefusalText;

    Ref<IVNTLog> m_log;
    // The open column run: the database whose engines were read, each table's
    // engine by its exact name, each collation's character set.
    struct TColumnRun {
        int depth = 0;
        bool enginesRead = false;
        std::string database;
        std::map<std::string, std::string> engines, charsets;
        // The last table whose column list was read: its full field rows, which
        // the pass over its columns' records that follows takes instead of reading
        // them again (database, table, rows).
        std::string listedDatabase, listedTable;
        TData listed;
        // The catalogue rows of every table, view or routine of a kind, read once
        // for the run's database: one object's properties are picked from them
        // (kind -> rows).
        std::string kindsDatabase;
        std::map<std::string, TData> kinds;
    };
    TColumnRun m_columnRun;
    // Reads the session's sql_mode into `own` (VNTMySqlSendMode.cpp).
    int SessionMode(std::string &own);
    // `own` the session's sql_mode; `change` the mode a table's change statements
    // run in (myownmode::ChangeMode), none when that is the session's own.
    int SessionChangeMode(std::string &own, std::optional<std::string> &change);
    // The span of a change script's send (VNTMySqlSendMode.cpp).
    class TSendSpan;
    // Tables whose statistics this session refreshed (database and name).
    std::set<std::pair<std::string, std::string>> m_analysed;
};

} // namespace vnt
