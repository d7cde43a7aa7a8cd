#pragma once
// The catalogue view of a connection: listings, object properties as detail
// records, DDL of existing objects, server information, and the hooks of the object
// inspector and the table editor. Reached through IVNTConnection::GetMeta; must not
// outlive the connection. Every operation first clears the engine's last error text.
//
// Pairs sharing a name take the object's numeric id first and its name second; an
// engine that identifies objects only one way answers 4 to the other form and
// leaves its outputs empty.
#include "core/VNTFlags.h"
#include "core/VNTSessionGuard.h"
#include "core/interfaces/VNTIntfDB.h"

#include <memory>

namespace vnt {

class TVNTTreeView;
class TVNTTreeNode;

// Object kinds an engine and server offer (GetObjects).
enum class TVNTObjectKind : std::uint32_t {
    Tables = 2,
    SysTables = 4,
    Functions = 8,
    SysFunctions = 16,
    Procedures = 32,
    SysProcedures = 64,
    Triggers = 128,
    Sequences = 512,
    Views = 2048,
    SysViews = 4096,
    Synonyms = 8192,
    Engines = 131072,
    Events = 262144,
    Plugins = 524288,
};
VNT_FLAG_OPERATORS(TVNTObjectKind)
using TVNTObjectKinds = TVNTFlags<TVNTObjectKind>;

// Optional administration functions (GetProcFunctions). The administration bits of
// functions .. sequences count only together with their GetObjects bit.
enum class TVNTProcFunction : std::uint32_t {
    ServerVariables = 0x1,
    ChangeUser = 0x2,
    SingleUserMode = 0x4,
    SessionList = 0x8,
    LogList = 0x10,
    LogContents = 0x20,
    KillSession = 0x40,
    TableInfo = 0x80,
    FunctionAdmin = 0x100,
    ProcedureAdmin = 0x200,
    TriggerAdmin = 0x400,
    SequenceAdmin = 0x800,
    ExtentCalculation = 0x1000,
    DatabaseHelp = 0x2000,
    DebugProcedures = 0x4000,
    DebugFunctions = 0x8000,
    DebugTriggers = 0x10000,
    DebugEvents = 0x20000,
};
VNT_FLAG_OPERATORS(TVNTProcFunction)
using TVNTProcFunctions = TVNTFlags<TVNTProcFunction>;

// ListDBTables flags.
enum class TVNTListFlag : std::uint32_t {
    System = 1,
    Qualified = 2,
    WithViews = 4,
    User = 8,
    WithSynonyms = 16,
};
VNT_FLAG_OPERATORS(TVNTListFlag)
using TVNTListFlags = TVNTFlags<TVNTListFlag>;

// ReadVars kinds.
enum : int { rvStatus = 1, rvConfiguration = 2 };

// One entry of the engine's server statistics.
struct TVNTStatisticEntry {
    int CaptionId = 0;
    int DescriptionId = 0;
    int Number = 0;
    int Ordinal = 0;
};

class IVNTConnectionMeta : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D82D}"_guid;

    virtual Ref<IVNTConnection> GetConn() = 0;
    virtual Ref<IVNTDebugProc> GetDebugProc() = 0;
    virtual Ref<IVNTDBDetailFactory> GetDetailFactory() = 0;
    virtual TVNTObjectKinds GetObjects() = 0;
    virtual TVNTProcFunctions GetProcFunctions() = 0;
    virtual int GetServerOS() = 0;
    virtual void GetServerUpTime(std::string &upTime) = 0;
    virtual int GetServerVersionInt() = 0;
    virtual int GetSQLDialect() = 0;
    virtual int GetThreadID() = 0;

    // New records in state 'N'.
    virtual int AddConstr(IVNTDetailData *table, Ref<IVNTDetailData> &constraint) = 0;
    virtual int AddFeld(IVNTDetailData *table, Ref<IVNTDetailData> &column, int position) = 0;
    virtual int AddIndex(IVNTDetailData *table, IVNTDetailData *column, Ref<IVNTDetailData> &index, std::string &name,
                         int &a, int &b) = 0;
    virtual int AddIndexField(IVNTDetailData *index, IVNTDetailData *column) = 0;
    virtual int CalcDBSize(const std::string &database) = 0;
    virtual int CalcExtents(const std::string &database, const std::string &table) = 0;
    virtual void CheckIdxFieldFreigabe(IVNTDetailData *index, int column, bool &editable) = 0;
    // 5 when the index cannot become the primary key.
    virtual int CheckIdxForPrimary(IVNTDetailData *index, IVNTDetailData *column) = 0;
    // False when an entry is wrong; `failures` then holds each entry name with a text id as object.
    virtual bool CheckObiDaten(IVNTDetailData *record, TStringList &failures) = 0;
    // One edited value of a record of `kind` (the inspector's kind, not the record's):
    // true when accepted. A refusal may name its text in `errorId`; `confirmId` names a
    // question the user must answer first; `othersChanged` tells that other entries moved.
    virtual bool CheckObiFieldValue(IVNTDetailData *record, const std::string &kind, const std::string &property,
                                    std::string &value, int &errorId, int &confirmId, bool &othersChanged) = 0;
    // Entry names with their permission code as object (3 editable, 7 editable and required).
    virtual void CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode) = 0;
    virtual int CheckTreeConsistency(TVNTTreeView *tree, TVNTTreeNode *node) = 0;
    virtual int ColStorageSize(IVNTDetailData *column) = 0;
    virtual void CopyDetailSettings(IVNTDefinition *source) = 0;
    virtual int CopyUser(const std::string &user, const std::string &targetHost, std::string &info) = 0;
    virtual int CountTableRecords(int tableId, std::int64_t &count) = 0;
    virtual int CountTableRecords(const std::string &table, std::int64_t &count) = 0;
    // The change script of an edited table ("Tabelle": node, columns folder, indexes
    // folder) or user; 4 for other kinds, with `lines` emptied.
    virtual int CreateDetailScript(const std::string &kind, TVNTTreeNode *node, TVNTTreeNode *second,
                                   TVNTTreeNode *third, TStringList &lines, std::int64_t option,
                                   IVNTDetailData *record) = 0;
    // After a change script of `kind` stopped part-way, with `applied` the statements
    // that ran: the statements that put the object back as it was before the script,
    // none when nothing is left to put back. 4 when the engine offers no such script.
    virtual int CreateRevertScript(const std::string &kind, const std::vector<std::string> &applied,
                                   TStringList &lines)
    {
        (void)kind;
        (void)applied;
        lines.Clear();
        return rc::NotSupported;
    }
    // After a change script of `kind` stopped part-way, with `applied` the statements
    // that ran: what it dropped and has not made again, where no put-back brings it
    // back, named with the statements that make it; empty when nothing is missing.
    virtual std::string NotMadeAgain(const std::string &kind, const std::vector<std::string> &applied)
    {
        (void)kind;
        (void)applied;
        return {};
    }
    // A change script of `kind` is done with: sent whole, put back, or only shown.
    // What the engine kept on disk to put the object back after a crash goes.
    virtual void SettleChangeScript(const std::string &kind) { (void)kind; }
    // The statements of a change script of `kind` go to the server while the caller
    // holds `span`: the engine makes the session refuse a statement that would cut or
    // clamp stored values, and the span puts the session's own settings back when it
    // goes. 0 when the session is ready (also where the engine has nothing to set and
    // leaves `span` empty).
    virtual int BeginChangeSend(const std::string &kind, std::unique_ptr<TVNTSessionSpan> &span)
    {
        (void)kind;
        span.reset();
        return 0;
    }
    // Table rebuilds on this server that a program ended part-way (it was killed
    // while it sent one without a transaction): row 0 the titles, then the marker,
    // the database, the table and the file of the table as it was.
    virtual int ListRebuildLeftovers(TData &rows)
    {
        rows.clear();
        return 0;
    }
    // Puts the table of `marker` back and removes the marker; `report` names each
    // statement that failed, with its error.
    virtual int PutBackRebuild(const std::string &marker, std::string &report)
    {
        (void)marker;
        report.clear();
        return rc::NotSupported;
    }
    virtual int DumpBinLogEntry(const std::string &logName, std::string &filePath) = 0;
    // "&"-separated request, the function number in the second field; 4 for unknown numbers.
    virtual int ExecuteFunction(const std::string &request, std::string &answer) = 0;
    virtual void FillDetailSettings(IVNTDetailData *settings) = 0;
    virtual void GetCurDatabase(std::string &database) = 0;
    virtual void GetDBHelpfile(std::string &path) = 0;
    virtual int GetDBRights(std::uint16_t &rights) = 0;
    virtual void GetDBInfos(TStringList &lines) = 0;
    // 20 when not connected.
    virtual int GetLocalHost(std::string &host) = 0;
    virtual int GetLocalUser(std::string &user) = 0;
    virtual int GetObiCustDropAlias(const std::string &kind, int number, std::string &alias, TStringList &list) = 0;
    virtual int GetObiCustDropAliasCount(const std::string &kind) = 0;
    virtual int GetObiCustDropCount(const std::string &kind) = 0;
    virtual int GetObiCustDrops(const std::string &kind, int number, std::string &property, TStringList &values) = 0;
    // Whether the dependency view is offered for the kind.
    virtual bool GetObjectOptions(const std::string &objName, int objId, int kindCode) = 0;
    virtual void GetServerInfos(TStringList &lines) = 0;
    virtual int GetServerStatistics(std::vector<TVNTStatisticEntry> &entries) = 0;
    // Operators of the filter builder, each with its operand count as object.
    virtual void GetSQLOperations(TStringList &ops) = 0;
    virtual int GetSysVarCols(TStringList &captions) = 0;
    virtual int GetTabEditOptions(IVNTDetailData *table) = 0;
    virtual void GetUnvisibleObiFields(const std::string &kind, TStringList &names) = 0;
    virtual int GetUserEditOptions() = 0;
    virtual int GetViewEditOptions() = 0;
    virtual bool HasRepository(std::string &version) = 0;
    virtual bool IsIndexPrimary(IVNTDetailData *index) = 0;
    virtual int ListConnInfos(TStringList &lines) = 0;
    virtual int ListDatabases(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBCharsets(TStringList &list) = 0;
    virtual int ListDBCollations(TStringList &list) = 0;
    virtual int ListDBEngines(TStringList &list) = 0;
    virtual int ListDBEvents(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBFields(int tableId, TStringList &list) = 0;
    virtual int ListDBFields(const std::string &mask, const std::string &table, TStringList &list) = 0;
    virtual int ListDBFieldTypes(const std::string &owner, int tableId, TStringList &names, TIntVector &types) = 0;
    virtual int ListDBFieldTypes(const std::string &owner, const std::string &table, TStringList &names,
                                 TIntVector &types) = 0;
    // flags: user or system routines, owner-qualified names.
    virtual int ListDBFunctions(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBHosts(TStringList &list) = 0;
    // flags bit 0: qualified names.
    virtual int ListDBIndexes(const std::string &owner, int tableId, TStringList &list, int flags) = 0;
    virtual int ListDBIndexes(const std::string &owner, const std::string &table, TStringList &list, int flags) = 0;
    virtual int ListDBLanguages(const std::string &mask, TStringList &list) = 0;
    virtual int ListDBLogFiles(TStringList &list) = 0;
    virtual int ListDBLogModes(TStringList &list) = 0;
    virtual int ListDBPlugins(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBProcedures(const std::string &mask, TStringList &list, int flags) = 0;
    // Opens a result set of the server's sessions.
    virtual int ListDBProcesses(const std::string &database) = 0;
    virtual int ListDBRights(const std::string &kind, TStringList &list) = 0;
    virtual int ListDBSequences(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBSpace(const std::string &mask, TStringList &list) = 0;
    virtual int ListDBTables(const std::string &mask, TStringList &list, TVNTListFlags flags) = 0;
    // Triggers of the current database, or of one table (by id, by name); entries
    // are owner "." trigger ":" table.
    virtual int ListDBTriggers(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBTriggers(const std::string &mask, int tableId, TStringList &list, int flags) = 0;
    virtual int ListDBTriggers(const std::string &mask, const std::string &table, TStringList &list, int flags) = 0;
    virtual int ListDBUser(const std::string &mask, TStringList &list) = 0;
    virtual int ListDBUserTypes(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int ListDBViews(const std::string &mask, TStringList &list, int flags) = 0;
    virtual int LoadProperties(const std::string &kind, int objId, Ref<IVNTDetailData> &record) = 0;
    // By id, with the id of the object's table and the object's text: a column or an
    // index is known only together with its table. Engines whose objects are known
    // by their own id alone answer as the short form.
    virtual int LoadProperties(const std::string &kind, int parentId, int objId, const std::string &text,
                               Ref<IVNTDetailData> &record)
    {
        (void)parentId;
        (void)text;
        return LoadProperties(kind, objId, record);
    }
    virtual int LoadProperties(const std::string &kind, const std::string &name, const std::string &owner,
                               const std::string &database, Ref<IVNTDetailData> &record) = 0;
    // Loads a table's whole definition as detail records into the table editor's tree.
    virtual int LoadTableTree(const std::string &table, TVNTTreeView *tree, std::intptr_t caller,
                              TVNTBreakEvent callback, std::intptr_t data) = 0;
    virtual int LoadUserData(const std::string &user, IVNTDetailData *record) = 0;
    virtual int LoadViewTree(const std::string &view, TVNTTreeView *tree, std::intptr_t caller,
                             TVNTBreakEvent callback, std::intptr_t data) = 0;
    // 6 when the column is of no such type (info untouched).
    virtual int MaxBlobSize(IVNTDetailData *table, IVNTDetailData *column, TColInfo &info) = 0;
    virtual int MaxVCharSize(IVNTDetailData *table, IVNTDetailData *column, TColInfo &info) = 0;
    virtual bool NeedQuotedString(int typeCode) = 0;
    virtual int PageSize() = 0;

    // DDL of existing objects: by id (id, options, out DDL, out owner, out name) and
    // by name (name, options, out DDL, out owner). Options bit 0: add grants.
    virtual int ReadDBEvent(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) = 0;
    virtual int ReadDBEvent(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) = 0;
    virtual int ReadDBFunction(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                               std::string &name) = 0;
    virtual int ReadDBFunction(const std::string &name, std::uint8_t options, std::string &ddl,
                               std::string &owner) = 0;
    // Grants: a name mask, or a routine id (0 with a list of routine ids); GRANT lines are added.
    virtual int ReadDBFunctionGrants(const std::string &names, TStringList &grants) = 0;
    virtual int ReadDBFunctionGrants(int routineId, const TIntVector &routineIds, TStringList &grants) = 0;
    virtual int ReadDBProcedure(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                                std::string &name) = 0;
    virtual int ReadDBProcedure(const std::string &name, std::uint8_t options, std::string &ddl,
                                std::string &owner) = 0;
    virtual int ReadDBProcedureGrants(const std::string &names, TStringList &grants) = 0;
    virtual int ReadDBProcedureGrants(int routineId, const TIntVector &routineIds, TStringList &grants) = 0;
    virtual int ReadDBSequence(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                               std::string &name) = 0;
    virtual int ReadDBSequence(const std::string &name, std::uint8_t options, std::string &ddl,
                               std::string &owner) = 0;
    virtual int ReadDBSynonym(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                              std::string &name) = 0;
    virtual int ReadDBSynonym(const std::string &name, std::uint8_t options, std::string &ddl,
                              std::string &owner) = 0;
    virtual int ReadDBSysVars(const std::string &mask, TData &vars) = 0;
    // Table DDL: the CREATE TABLE text and a second text with indexes, constraints and grants.
    virtual int ReadDBTable(int id, std::uint8_t options, int extentSize, int nextSize, std::string &tableDdl,
                            std::string &indexDdl, std::string &owner, std::string &name) = 0;
    virtual int ReadDBTable(const std::string &name, std::uint8_t options, int extentSize, int nextSize,
                            std::string &tableDdl, std::string &indexDdl, std::string &owner) = 0;
    virtual int ReadDBTrigger(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                              std::string &name) = 0;
    virtual int ReadDBTrigger(const std::string &name, std::uint8_t options, std::string &ddl,
                              std::string &owner) = 0;
    virtual int ReadDBTriggerGrants(const std::string &names, TStringList &grants) = 0;
    virtual int ReadDBTriggerGrants(int triggerId, const TIntVector &triggerIds, TStringList &grants) = 0;
    virtual int ReadDBView(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name) = 0;
    virtual int ReadDBView(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner) = 0;
    // kind rvStatus or rvConfiguration; 4 for others.
    virtual int ReadVars(int kind, TStringList &values) = 0;
    virtual void SaveDetailSettings(IVNTDetailData *settings) = 0;
    virtual bool SerialAlterable() = 0;
    virtual void SetFieldPos(IVNTDetailData *column, int position) = 0;
    // Opens a result set describing objects of a kind (4 for kinds without one).
    virtual int ShowDBObjects(const std::string &kind, const std::string &name) = 0;
    virtual int ShowDBObjects(const std::string &kind, int objId) = 0;
    // Grants on an object; each engine answers 4 to the form it does not use.
    virtual int ShowDBRights(const std::string &kind, const std::string &object, std::string &info) = 0;
    virtual int ShowDBRights(const std::string &kind, const TStringList &objects, int option) = 0;
    virtual std::int64_t TabRowCount(IVNTDetailData *table) = 0;
    virtual int Translate(const std::string &kind, TStringList &lines) = 0;
    // -1 for an unknown name.
    virtual int StringToFieldtype(const std::string &typeName) = 0;
    virtual void UpdateNodeCaption(TCustomNodeInfo *node) = 0;
    virtual int UserDBRight(const std::string &user) = 0;
};

} // namespace vnt
