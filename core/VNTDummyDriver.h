/*
 * Implements the whole connection interface without contacting anything, so callers can run their
 * normal paths before a server exists. One object serves both as connection and as its own
 * metadata source, and its answers are constants that depend on no earlier call. Listing calls
 * mostly succeed with an empty list, while work that needs a server returns rc::NotSupported. The
 * class object creates connections, and the detail factory is found through the manager under the
 * shared driver id.
 */
#pragma once
// The null driver: an engine without a server. It gives the main window a
// connection, a catalogue view and a detail factory before any real server is
// connected; everything else succeeds doing nothing or answers "not supported".
#include "core/VNTConnection.h"
#include "core/VNTDBDetailFactory.h"
#include "core/VNTScriptParser.h"
#include "core/VNTAnalyser.h"
#include "core/VNTParser.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDebugProc.h"

namespace vnt {

class TVNTDBManager;
struct TVNTDetFactoryClass;

// Used by the connection class, the connection and the detail factory alike. They have to agree,
// because detailFactory() looks the factory up by this id.
inline constexpr const char *DummyDriverId = "DUMMY_DRIVER";
inline constexpr const char *DummyDefinitionName = "DUMMY_DEFINITION";

// Stands for the driver as a whole: the manager registers this object and connections are made
// through it. It has no fields of its own, so the single const instance can serve every caller.
class TVNTDummyConnectionClass : public TVNTConnectionClass {
public:
    // Returns a bare pointer to a new object; compare InternalCloneConnection(), which wraps its
    // new connection in a reference at once.
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override;
    // Leaves the list as passed, so this driver asks for no connection parameters.
    void ConnectParams(TStringList &) const override {}
    // The connection's GetConnectionFlag() repeats this value; change both together.
    int GetConnFlag() const override { return 1; }
    std::string GetConnID() const override { return DummyDriverId; }
    static const TVNTDummyConnectionClass &Instance();

protected:
    void InternalInitLang(IVNTLanguage *) const override {}
};

// Joins connection and metadata interface in one object. GetMeta() and GetConn() therefore hand
// out references to the same instance, and holding either one keeps both alive.
class TVNTDummyConnection : public TVNTConnection, public IVNTConnectionMeta {
public:
    TVNTDummyConnection(IVNTDefinition *def, TVNTConnectionHost *manager);

    int GetConnectionFlag() override { return 1; }
    // Same text as the class object's GetConnID(), so a connection can be matched to its driver by
    // id.
    void GetConnectionID(std::string &id) override { id = DummyDriverId; }
    Ref<IVNTConnectionMeta> GetMeta() override { return Ref<IVNTConnectionMeta>(this); }

    // IVNTConnectionMeta
    Ref<IVNTConnection> GetConn() override { return Ref<IVNTConnection>(static_cast<IVNTConnection *>(this)); }
    // An empty reference: debugging code has to test it before calling anything on it.
    Ref<IVNTDebugProc> GetDebugProc() override { return {}; }
    // Asks the manager anew on every call, so a factory registered later is still found, and the
    // result is empty if there is none.
    Ref<IVNTDBDetailFactory> GetDetailFactory() override { return detailFactory(); }
    // No object kinds at all, so code that loops over the supported kinds does nothing.
    TVNTObjectKinds GetObjects() override { return {}; }
    TVNTProcFunctions GetProcFunctions() override { return {}; }
    int GetServerOS() override { return 0; }
    void GetServerUpTime(std::string &upTime) override { upTime.clear(); }
    // Below any real version number, so a check such as "version at least 5" fails instead of
    // enabling a feature.
    int GetServerVersionInt() override { return -1; }
    int GetSQLDialect() override { return 0; }
    // The id of the calling thread on this machine, not of a server session; two threads using the
    // same connection get different answers.
    int GetThreadID() override { return static_cast<int>(VNTCurrentThreadId()); }
    // Like the other calls that would change a table, this refuses and leaves the reference as it
    // was. Callers must go by the return code, since an old record may still be in it.
    int AddConstr(IVNTDetailData * /*table*/, Ref<IVNTDetailData> & /*constraint*/) override { return rc::NotSupported; }
    int AddFeld(IVNTDetailData * /*table*/, Ref<IVNTDetailData> & /*column*/, int /*position*/) override { return rc::NotSupported; }
    // None of the outputs is written: index, name and both numbers keep what the caller put there.
    int AddIndex(IVNTDetailData * /*table*/, IVNTDetailData * /*column*/, Ref<IVNTDetailData> & /*index*/, std::string & /*name*/, int & /*a*/, int & /*b*/) override { return rc::NotSupported; }
    int AddIndexField(IVNTDetailData * /*index*/, IVNTDetailData * /*column*/) override { return rc::NotSupported; }
    int CalcDBSize(const std::string & /*database*/) override { return rc::NotSupported; }
    int CalcExtents(const std::string & /*database*/, const std::string & /*table*/) override { return rc::NotSupported; }
    // Written explicitly, so a true left over from an earlier check cannot make the field
    // editable.
    void CheckIdxFieldFreigabe(IVNTDetailData * /*index*/, int /*column*/, bool &editable) override { editable = false; }
    // Uses a different code from its neighbours: the change is reported as impossible, not as an
    // unsupported call.
    int CheckIdxForPrimary(IVNTDetailData * /*index*/, IVNTDetailData * /*column*/) override { return rc::ChangeNotPossible; }
    // Every record passes. The failure list is not cleared, so entries from an earlier check
    // remain in it and the return value is what counts.
    bool CheckObiDaten(IVNTDetailData * /*record*/, TStringList & /*failures*/) override { return true; }
    // Accepts any value unchanged. Both message ids and the flag are reset, so the caller shows no
    // message and does not reload other properties because of old contents.
    bool CheckObiFieldValue(IVNTDetailData * /*record*/, const std::string & /*kind*/, const std::string & /*property*/, std::string & /*value*/, int &errorId, int &confirmId, bool &othersChanged) override { errorId = confirmId = 0; othersChanged = false; return true; }
    // Leaves the permission list exactly as the caller filled it, neither granting nor withdrawing
    // anything.
    void CheckObiFreigabe(IVNTDetailData * /*record*/, TStringList & /*permissions*/, int /*mode*/) override {  }
    int CheckTreeConsistency(TVNTTreeView * /*tree*/, TVNTTreeNode * /*node*/) override { return rc::NotSupported; }
    int ColStorageSize(IVNTDetailData * /*column*/) override { return 0; }
    void CopyDetailSettings(IVNTDefinition * /*source*/) override {  }
    int CopyUser(const std::string & /*user*/, const std::string & /*targetHost*/, std::string & /*info*/) override { return rc::NotSupported; }
    // The zero only gives `count` a defined value; together with rc::NotSupported it does not mean
    // that the table is empty.
    int CountTableRecords(int /*tableId*/, std::int64_t &count) override { count = 0; return rc::NotSupported; }
    int CountTableRecords(const std::string & /*table*/, std::int64_t &count) override { count = 0; return rc::NotSupported; }
    // Clears the lines although it fails, so text from an earlier script cannot be taken for the
    // new one.
    int CreateDetailScript(const std::string & /*kind*/, TVNTTreeNode * /*node*/, TVNTTreeNode * /*second*/, TVNTTreeNode * /*third*/, TStringList &lines, std::int64_t /*option*/, IVNTDetailData * /*record*/) override { lines.Clear(); return rc::NotSupported; }
    int DumpBinLogEntry(const std::string & /*logName*/, std::string & /*filePath*/) override { return rc::NotSupported; }
    int ExecuteFunction(const std::string & /*request*/, std::string & /*answer*/) override { return rc::NotSupported; }
    void FillDetailSettings(IVNTDetailData * /*settings*/) override {  }
    // Empties the string, which tells "no current database" apart from a name left in the
    // variable.
    void GetCurDatabase(std::string &database) override { database.clear(); }
    void GetDBHelpfile(std::string &path) override { path.clear(); }
    // Success with no rights set, so a test of any bit in the mask comes out false.
    int GetDBRights(std::uint16_t &rights) override { rights = 0; return 0; }
    void GetDBInfos(TStringList &lines) override { lines.Clear(); }
    // Empties the output and still reports failure; an empty host name alone does not show whether
    // the call worked.
    int GetLocalHost(std::string &host) override { host.clear(); return rc::NotSupported; }
    int GetLocalUser(std::string &user) override { user.clear(); return rc::NotSupported; }
    // Clears the list but leaves the alias untouched, so the alias means nothing after this call.
    int GetObiCustDropAlias(const std::string & /*kind*/, int /*number*/, std::string & /*alias*/, TStringList &list) override { list.Clear(); return rc::NotSupported; }
    // Zero entries, so a loop that asks for them by number never reaches the unsupported calls
    // beside it.
    int GetObiCustDropAliasCount(const std::string & /*kind*/) override { return 0; }
    int GetObiCustDropCount(const std::string & /*kind*/) override { return 0; }
    int GetObiCustDrops(const std::string & /*kind*/, int /*number*/, std::string & /*property*/, TStringList &values) override { values.Clear(); return rc::NotSupported; }
    bool GetObjectOptions(const std::string & /*objName*/, int /*objId*/, int /*kindCode*/) override { return false; }
    void GetServerInfos(TStringList &lines) override { lines.Clear(); }
    // An empty result reported as success: the caller shows an empty table and no error message.
    int GetServerStatistics(std::vector<TVNTStatisticEntry> &entries) override { entries.clear(); return 0; }
    void GetSQLOperations(TStringList &ops) override { ops.Clear(); }
    int GetSysVarCols(TStringList &captions) override { captions.Clear(); return rc::NotSupported; }
    int GetTabEditOptions(IVNTDetailData * /*table*/) override { return 0; }
    void GetUnvisibleObiFields(const std::string & /*kind*/, TStringList &names) override { names.Clear(); }
    int GetUserEditOptions() override { return 0; }
    int GetViewEditOptions() override { return 0; }
    // Clears the version as well, so a caller that reads it without looking at the result gets no
    // outdated text.
    bool HasRepository(std::string &version) override { version.clear(); return false; }
    bool IsIndexPrimary(IVNTDetailData * /*index*/) override { return 0; }
    // Pattern of most listing calls from here on: clear the list, then return 0. A list that
    // arrives with 3 old lines leaves with none, and the caller sees a successful query without
    // rows, so a window stays empty instead of reporting an error.
    int ListConnInfos(TStringList &lines) override { lines.Clear(); return 0; }
    int ListDatabases(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBCharsets(TStringList &list) override { list.Clear(); return 0; }
    int ListDBCollations(TStringList &list) override { list.Clear(); return 0; }
    int ListDBEngines(TStringList &list) override { list.Clear(); return 0; }
    int ListDBEvents(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBFields(int /*tableId*/, TStringList &list) override { list.Clear(); return 0; }
    int ListDBFields(const std::string & /*mask*/, const std::string & /*table*/, TStringList &list) override { list.Clear(); return 0; }
    // Names and type codes belong together by position, so both are cleared; clearing one alone
    // would leave them at different lengths.
    int ListDBFieldTypes(const std::string & /*owner*/, int /*tableId*/, TStringList &names, TIntVector &types) override { names.Clear(); types.clear(); return 0; }
    int ListDBFieldTypes(const std::string & /*owner*/, const std::string & /*table*/, TStringList &names, TIntVector &types) override { names.Clear(); types.clear(); return 0; }
    int ListDBFunctions(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBHosts(TStringList &list) override { list.Clear(); return 0; }
    int ListDBIndexes(const std::string & /*owner*/, int /*tableId*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBIndexes(const std::string & /*owner*/, const std::string & /*table*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBLanguages(const std::string & /*mask*/, TStringList &list) override { list.Clear(); return 0; }
    int ListDBLogFiles(TStringList &list) override { list.Clear(); return 0; }
    int ListDBLogModes(TStringList &list) override { list.Clear(); return 0; }
    int ListDBPlugins(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBProcedures(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    // Has no list to empty and so cannot show "nothing found"; it reports the missing support
    // through its code.
    int ListDBProcesses(const std::string & /*database*/) override { return rc::NotSupported; }
    // An exception among the listing calls: the list is emptied, but the result is still
    // rc::NotSupported.
    int ListDBRights(const std::string & /*kind*/, TStringList &list) override { list.Clear(); return rc::NotSupported; }
    int ListDBSequences(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBSpace(const std::string & /*mask*/, TStringList &list) override { list.Clear(); return 0; }
    // Takes TVNTListFlags where the neighbouring calls take an int. The parameter type has to
    // match the interface, or `override` no longer compiles.
    int ListDBTables(const std::string & /*mask*/, TStringList &list, TVNTListFlags /*flags*/) override { list.Clear(); return 0; }
    int ListDBTriggers(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBTriggers(const std::string & /*mask*/, int /*tableId*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBTriggers(const std::string & /*mask*/, const std::string & /*table*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBUser(const std::string & /*mask*/, TStringList &list) override { list.Clear(); return 0; }
    int ListDBUserTypes(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    int ListDBViews(const std::string & /*mask*/, TStringList &list, int /*flags*/) override { list.Clear(); return 0; }
    // Does not touch the record reference. One that already held a record still holds it, so
    // testing it for null does not replace checking the code.
    int LoadProperties(const std::string & /*kind*/, int /*objId*/, Ref<IVNTDetailData> & /*record*/) override { return rc::NotSupported; }
    int LoadProperties(const std::string & /*kind*/, const std::string & /*name*/, const std::string & /*owner*/, const std::string & /*database*/, Ref<IVNTDetailData> & /*record*/) override { return rc::NotSupported; }
    // Neither adds nodes nor calls the callback, so a caller must not wait for a first callback
    // before it tidies up.
    int LoadTableTree(const std::string & /*table*/, TVNTTreeView * /*tree*/, std::intptr_t /*caller*/, TVNTBreakEvent /*callback*/, std::intptr_t /*data*/) override { return rc::NotSupported; }
    int LoadUserData(const std::string & /*user*/, IVNTDetailData * /*record*/) override { return rc::NotSupported; }
    int LoadViewTree(const std::string & /*view*/, TVNTTreeView * /*tree*/, std::intptr_t /*caller*/, TVNTBreakEvent /*callback*/, std::intptr_t /*data*/) override { return rc::NotSupported; }
    // Resets the column information before refusing, so limits read for another column are not
    // applied to this one.
    int MaxBlobSize(IVNTDetailData * /*table*/, IVNTDetailData * /*column*/, TColInfo &info) override { info.Clear(); return rc::NotSupported; }
    int MaxVCharSize(IVNTDetailData * /*table*/, IVNTDetailData * /*column*/, TColInfo &info) override { info.Clear(); return rc::NotSupported; }
    // Both base classes declare this method, so one override has to serve both. The qualified name
    // is essential: a plain NeedQuotedString(typeCode) would call this override again without end.
    bool NeedQuotedString(int typeCode) override { return TVNTConnection::NeedQuotedString(typeCode); }
    // A fixed positive figure, not read from anywhere; code that divides by the page size
    // therefore works with this driver too.
    int PageSize() override { return 2048; }
    // Pattern of the calls that read object definitions: rc::NotSupported, with all text outputs
    // left unwritten. The variant by id has a name output that the variant by name lacks.
    int ReadDBEvent(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBEvent(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    int ReadDBFunction(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBFunction(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    // Leaves the grants list as it was, unlike ReadDBTriggerGrants() below, which clears it and
    // succeeds.
    int ReadDBFunctionGrants(const std::string & /*names*/, TStringList & /*grants*/) override { return rc::NotSupported; }
    int ReadDBFunctionGrants(int /*routineId*/, const TIntVector & /*routineIds*/, TStringList & /*grants*/) override { return rc::NotSupported; }
    int ReadDBProcedure(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBProcedure(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    int ReadDBProcedureGrants(const std::string & /*names*/, TStringList & /*grants*/) override { return rc::NotSupported; }
    int ReadDBProcedureGrants(int /*routineId*/, const TIntVector & /*routineIds*/, TStringList & /*grants*/) override { return rc::NotSupported; }
    int ReadDBSequence(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBSequence(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    int ReadDBSynonym(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBSynonym(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    int ReadDBSysVars(const std::string & /*mask*/, TData & /*vars*/) override { return rc::NotSupported; }
    // Two separate texts, for the table and for its indexes, and neither is written; both may
    // still hold the definition of the table read before.
    int ReadDBTable(int /*id*/, std::uint8_t /*options*/, int /*extentSize*/, int /*nextSize*/, std::string & /*tableDdl*/, std::string & /*indexDdl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBTable(const std::string & /*name*/, std::uint8_t /*options*/, int /*extentSize*/, int /*nextSize*/, std::string & /*tableDdl*/, std::string & /*indexDdl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    int ReadDBTrigger(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBTrigger(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    // Succeeds with no grants, so code that collects grants for several object kinds passes this
    // step without an error.
    int ReadDBTriggerGrants(const std::string & /*names*/, TStringList &grants) override { grants.Clear(); return 0; }
    int ReadDBTriggerGrants(int /*triggerId*/, const TIntVector & /*triggerIds*/, TStringList &grants) override { grants.Clear(); return 0; }
    int ReadDBView(int /*id*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/, std::string & /*name*/) override { return rc::NotSupported; }
    int ReadDBView(const std::string & /*name*/, std::uint8_t /*options*/, std::string & /*ddl*/, std::string & /*owner*/) override { return rc::NotSupported; }
    // Clears the values and fails, so settings of an earlier query are not shown as current.
    int ReadVars(int /*kind*/, TStringList &values) override { values.Clear(); return rc::NotSupported; }
    void SaveDetailSettings(IVNTDetailData * /*settings*/) override {  }
    bool SerialAlterable() override { return false; }
    void SetFieldPos(IVNTDetailData * /*column*/, int /*position*/) override {  }
    int ShowDBObjects(const std::string & /*kind*/, const std::string & /*name*/) override { return rc::NotSupported; }
    int ShowDBObjects(const std::string & /*kind*/, int /*objId*/) override { return rc::NotSupported; }
    int ShowDBRights(const std::string & /*kind*/, const std::string & /*object*/, std::string & /*info*/) override { return rc::NotSupported; }
    int ShowDBRights(const std::string & /*kind*/, const TStringList & /*objects*/, int /*option*/) override { return rc::NotSupported; }
    // A plain number with no room for an error: 0 here cannot be told from an empty table.
    // CountTableRecords() carries a return code for that purpose.
    std::int64_t TabRowCount(IVNTDetailData * /*table*/) override { return 0; }
    int Translate(const std::string & /*kind*/, TStringList & /*lines*/) override { return rc::NotSupported; }
    // Marks an unknown type name. It differs from 0, which InternalFieldType() hands out as a type
    // code.
    int StringToFieldtype(const std::string & /*typeName*/) override { return -1; }
    void UpdateNodeCaption(TCustomNodeInfo * /*node*/) override {  }
    // No right for any user, whatever the name.
    int UserDBRight(const std::string & /*user*/) override { return 0; }

protected:
    void *GetInterface(const Guid &iid) override;
    // Backs the public GetDetailFactory(); the lookup itself needs the manager and therefore sits
    // in the source file.
    Ref<IVNTDBDetailFactory> detailFactory();

    // From here on come the protected steps behind the base class's public calls. They follow the
    // same two patterns: 0 where doing nothing is acceptable, rc::NotSupported where the caller
    // would otherwise rely on work that was not done.
    int InternalAddParam(TVNTStmtHandle /*stmt*/, int /*position*/, const std::string & /*name*/, int /*typeCode*/) override { return rc::NotSupported; }
    int InternalBackup(const std::string & /*kind*/, const std::string & /*file*/, int /*objId*/) override { return rc::NotSupported; }
    int InternalBackup(const std::string & /*kind*/, const std::string & /*file*/, const std::string & /*objName*/) override { return rc::NotSupported; }
    // Starts no threads and creates no file, and the progress callback is never called, so a
    // progress window must be closed on the return code.
    int InternalBackupDB(const std::string & /*database*/, const std::string & /*folder*/, const TVNTObjectLists & /*lists*/, int /*threadCount*/, TVNTProgressEvent /*progress*/, std::intptr_t /*tag*/, int /*options*/, int /*kinds*/) override { return rc::NotSupported; }
    void InternalBreakAction() override {  }
    // The callback is not stored; nothing will call it later.
    int InternalBreakCallBack(int /*intervalMs*/, std::intptr_t /*value*/, TVNTBreakEvent /*callback*/) override { return rc::NotSupported; }
    int InternalBreakSQL() override { return rc::NotSupported; }
    int InternalChangePW(const std::string & /*user*/, const std::string & /*oldPassword*/, const std::string & /*newPassword*/) override { return rc::NotSupported; }
    int InternalChangeUser(const std::string & /*user*/, const std::string & /*password*/, const std::string & /*database*/) override { return 0; }
    int InternalCheckServerPort() override { return 1; }
    // Passes the code through unchanged: 7 stays 7, and no error text is looked up.
    int InternalCheckStatus(int code) override { return code; }
    // Accepts any text, as there is no parser behind it; 0 does not show that the statement is
    // valid.
    int InternalCheckSyntax(const std::string & /*stmt*/) override { return 0; }
    // Builds a new connection from the same definition and manager. Nothing else needs copying,
    // because this class has no fields of its own.
    void InternalCloneConnection(Ref<IVNTConnection> &clone) override { clone = Ref<IVNTConnection>(TVNTObject::Create<TVNTDummyConnection>(GetDefinition().get(), Manager())); }
    int InternalClose() override { return 0; }
    int InternalClosePrepared(TVNTStmtHandle /*stmt*/) override { return rc::NotSupported; }
    // Succeeds for every database name and remembers none of it, so GetCurDatabase() still answers
    // an empty string afterwards.
    int InternalConnect(const std::string & /*database*/, int /*option*/) override { return 0; }
    int InternalCreateDatabase(const TStringList & /*params*/) override { return 0; }
    int InternalCreateDebugVersion(const std::string & /*kind*/, const std::string & /*name*/, int /*objId*/) override { return rc::NotSupported; }
    int InternalCreateOriginalVersion(const std::string & /*kind*/, std::string & /*name*/, int & /*routineId*/, bool /*textOnly*/, TIntVector & /*positions*/, std::string & /*original*/) override { return rc::NotSupported; }
    // Returns -1, not 0, so the missing entry is not mistaken for a count or a plain success.
    int InternalDebugCheckFlowEntry(const std::string & /*session*/) override { return -1; }
    int InternalDebugCheckProcessEntry(const std::string & /*session*/) override { return -1; }
    // Empties the script before refusing, so an earlier one is not run by mistake.
    int InternalDebugCreateScript(int /*objType*/, const std::string & /*name*/, const TStringList & /*params*/, std::string &script) override { script.clear(); return rc::NotSupported; }
    // Cleaning up succeeds because there is nothing to remove, whereas starting or stepping a
    // debug session is refused. Cleanup code can thus run after a failed start without a second
    // error.
    int InternalDebugDelDebugVars(const std::string & /*session*/, const std::string & /*routine*/) override { return 0; }
    int InternalDebugDelFlowEntries(const std::string & /*session*/) override { return 0; }
    int InternalDebugEnd(const std::string & /*session*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    int InternalDebugInit(const std::string & /*session*/, const std::string & /*client*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    // Returns 0 but does not write to the rows; the caller must have cleared them to recognise
    // that nothing arrived.
    int InternalDebugNextStep(const std::string & /*session*/, const std::string & /*routine*/, const std::string & /*expected*/, TData & /*rows*/) override { return 0; }
    int InternalDebugReadValues(const std::string & /*session*/, const std::string & /*routine*/, TData & /*rows*/) override { return rc::NotSupported; }
    int InternalDebugReadVars(const std::string & /*routine*/, TData & /*rows*/) override { return rc::NotSupported; }
    int InternalDebugRefreshBreakpoints(const std::string & /*session*/, const std::string & /*routine*/, const TIntVector & /*positions*/) override { return rc::NotSupported; }
    int InternalDebugStart(const std::string & /*session*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    int InternalDebugStartPause(const std::string & /*session*/, const std::string & /*client*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    int InternalDebugStartStop(const std::string & /*session*/, const std::string & /*routine*/, const std::string & /*user*/, const std::string & /*host*/) override { return rc::NotSupported; }
    int InternalDebugStep(const std::string & /*session*/, const std::string & /*client*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    int InternalDebugStopRunning(const std::string & /*session*/, const std::string & /*client*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    int InternalDebugStopWaiting(const std::string & /*session*/, const std::string & /*routine*/) override { return rc::NotSupported; }
    int InternalDebugWriteValues(const std::string & /*session*/, const std::string & /*routine*/, const std::string & /*variable*/, const std::string & /*value*/) override { return rc::NotSupported; }
    int InternalDelServerFile(const std::string & /*file*/) override { return rc::NotSupported; }
    int InternalDisconnect() override { return 0; }
    int InternalDrop(const std::string & /*kind*/, const std::string & /*name*/) override { return 0; }
    int InternalEmptyTable(const std::string & /*table*/) override { return 0; }
    // Reports success without sending the statement anywhere, so 0 here is no proof that anything
    // was changed.
    int InternalExecDirect(const std::string & /*stmt*/) override { return 0; }
    // Returns 0 although there is no row. A reading loop has to stop on InternalGetEof(), which is
    // true from the start.
    int InternalFetchNext() override { return 0; }
    // No columns, so a loop over the fields ends before it asks for a name, type or value.
    int InternalFieldCount(int &count) override { count = 0; return 0; }
    int InternalFieldName(int /*index*/, std::string &name) override { name.clear(); return 0; }
    int InternalFieldType(int /*index*/, int &typeCode) override { typeCode = 0; return 0; }
    // Delivers a null value. The blob pointer is optional and is therefore tested before the text
    // behind it is cleared.
    int InternalFieldValue(int /*column*/, std::string &value, bool &isNull, std::string *blob) override { value.clear(); isNull = true; if (blob) blob->clear(); return 0; }
    int InternalFilterLine(const TVNTFilterData & /*line*/, std::string & /*sql*/) override { return rc::NotSupported; }
    int InternalFilterText(const std::vector<TVNTFilterData> & /*lines*/, TStringList & /*sql*/) override { return rc::NotSupported; }
    // No analyser, parser or script parser exists for this driver; all three calls return null,
    // and users must check before they dereference.
    TAnalyser *InternalGetAnalyser() override { return nullptr; }
    // Constant: InternalSetAutoCommit() ignores its argument, so switching autocommit off and
    // asking again still gives true. This agrees with the refused transaction calls below.
    bool InternalGetAutocommit() override { return true; }
    bool InternalGetEof() override { return true; }
    bool InternalGetExplain() override { return false; }
    int InternalGetInfo(const std::string & /*kind*/, int /*objId*/) override { return rc::NotSupported; }
    int InternalGetInfo(const std::string & /*kind*/, const std::string & /*objName*/) override { return rc::NotSupported; }
    int InternalGetIsolation() override { return 0; }
    // The call itself succeeds; the id of -1 is what says that no such object was found, so both
    // have to be checked.
    int InternalGetObjID(const std::string & /*kind*/, const std::string & /*name*/, int &objId) override { objId = -1; return 0; }
    TParser *InternalGetParser() override { return nullptr; }
    int InternalGetRowsAffected() override { return 0; }
    TScriptParser *InternalGetScriptParser() override { return nullptr; }
    // Leaves an empty statement instead of one built for another table, and reports that none was
    // made.
    int InternalGetSelect(bool /*distinct*/, IVNTDefinition * /*section*/, IVNTSelColumns * /*columns*/, const std::string & /*filter*/, std::string &sql) override { sql.clear(); return rc::NotSupported; }
    void InternalGetSessionID(std::string &id) override { id.clear(); }
    void InternalGetSQLInfo(std::string &info) override { info.clear(); }
    int InternalInstallRepository() override { return rc::NotSupported; }
    // The type tests answer without looking at the code: all are false except
    // InternalIsSimpleType(). Every column therefore counts as a simple one and gets no blob, date
    // or number handling.
    bool InternalIsBlobType(int /*typeCode*/) override { return false; }
    bool InternalIsDateTimeType(int /*typeCode*/) override { return false; }
    bool InternalIsDateType(int /*typeCode*/) override { return false; }
    bool InternalIsExtBlobType(int /*typeCode*/) override { return false; }
    bool InternalIsFloatType(int /*typeCode*/) override { return false; }
    bool InternalIsIntType(int /*typeCode*/) override { return false; }
    bool InternalIsSimpleType(int /*typeCode*/) override { return true; }
    // No table counts as a system table, by name or by id, so filters that hide system tables
    // remove nothing.
    bool InternalIsSystable(const std::string & /*table*/) override { return false; }
    bool InternalIsSystable(int /*tableId*/) override { return false; }
    bool InternalIsTimeType(int /*typeCode*/) override { return false; }
    int InternalKillSession(const std::string & /*sessionId*/, bool /*connection*/) override { return rc::NotSupported; }
    // Says that no serial value was generated; 0 could be confused with a real one.
    std::int64_t InternalLastSerial() override { return -1; }
    int InternalLoadExplainFile(std::string & /*plan*/, std::string & /*info*/) override { return rc::NotSupported; }
    int InternalLoadFromServer(const std::string & /*table*/, const std::string & /*serverFile*/, const std::string & /*columns*/, const std::string & /*separator*/, bool /*clearFirst*/) override { return rc::NotSupported; }
    int InternalLoadTable(const std::string & /*table*/, const std::string & /*file*/, int /*duplicateAction*/, const std::string & /*columns*/, const std::string & /*separator*/, int /*skipLines*/, bool /*clearFirst*/, bool /*finalFlag*/, TVNTProgressEvent /*progress*/, std::intptr_t /*tag*/) override { return rc::NotSupported; }
    bool InternalNeedQuotedString(int /*typeCode*/) override { return false; }
    int InternalNextResults() override { return 1; }
    // Does not write the value, so it must not be used as a key when the call fails.
    int InternalNextSerial(int /*tableId*/, std::int64_t & /*value*/) override { return rc::NotSupported; }
    int InternalNextSerial(const std::string & /*table*/, std::int64_t & /*value*/) override { return rc::NotSupported; }
    int InternalOpenPrepared(TVNTStmtHandle /*stmt*/) override { return rc::NotSupported; }
    // The handle is not written. Since opening, setting parameters and closing are refused as
    // well, a caller should stop at the first failing step.
    int InternalPrepareStmt(const std::string & /*stmt*/, TVNTStmtHandle & /*handle*/, int /*flag*/) override { return rc::NotSupported; }
    int InternalPrepFromDep(TVNTStmtHandle & /*handle*/) override { return rc::NotSupported; }
    int InternalPrepInfo(const std::string & /*kind*/, TVNTStmtHandle & /*handle*/) override { return rc::NotSupported; }
    int InternalPrepToDep(TVNTStmtHandle & /*handle*/) override { return rc::NotSupported; }
    // Database, delimiter and object lists stay as passed; an early default set by the caller
    // survives the call.
    int InternalProcessBackupFile(const std::string & /*file*/, std::string & /*database*/, std::string & /*delimiter*/, TVNTObjectLists & /*lists*/, TVNTProgressEvent /*progress*/, std::intptr_t /*tag*/) override { return rc::NotSupported; }
    // Drops every part but the name: server "s", database "d", owner "o" and name "t" give "t",
    // without quotation marks.
    bool InternalQuoteQualifier(const std::string & /*server*/, const std::string & /*database*/, const std::string & /*owner*/, const std::string &name, std::string &qualified) override { qualified = name; return true; }
    int InternalReadDebugRoutines(TStringList & /*names*/, TStringList & /*signatures*/) override { return 0; }
    int InternalRefreshTableStatistics(const std::string & /*table*/) override { return 0; }
    int InternalRestoreDB(const std::string & /*file*/, const std::string & /*database*/, const TVNTObjectLists & /*lists*/, const std::string & /*delimiter*/, int /*logMode*/, const std::string & /*storageSpace*/, int /*threadCount*/, TVNTProgressEvent /*progress*/, std::intptr_t /*tag*/, int /*options*/, int /*kinds*/) override { return rc::NotSupported; }
    // Refused, while InternalSelectResult() below returns 0 without writing its data or info; the
    // two ways of querying therefore report differently here.
    int InternalSelect(const std::string & /*stmt*/) override { return rc::NotSupported; }
    int InternalSelectAll(const std::string & /*table*/) override { return rc::NotSupported; }
    // Accepts any name without storing it, in line with InternalConnect().
    int InternalSelectDB(const std::string & /*database*/, bool /*engineSwitch*/) override { return 0; }
    int InternalSelectLimit(const std::string & /*table*/, int /*rows*/) override { return rc::NotSupported; }
    int InternalSelectResult(const std::string & /*stmt*/, TData & /*data*/, TStringList & /*info*/) override { return 0; }
    int InternalSelectStatistic(int /*statistic*/, int /*objType*/, const std::string & /*database*/, const std::string & /*object*/, const std::string & /*subObject*/) override { return 0; }
    // Ignored on purpose of the interface: callers may set it without a check, and
    // InternalGetAutocommit() keeps its fixed answer. Explain mode and isolation level behave the
    // same way.
    void InternalSetAutoCommit(bool /*on*/) override {  }
    void InternalSetExplain(bool /*on*/) override {  }
    int InternalSetFromDep(TVNTStmtHandle /*stmt*/, const std::string & /*objIdOrName*/, int /*kindCode*/) override { return rc::NotSupported; }
    int InternalSetInfo(const std::string & /*kind*/, TVNTStmtHandle /*stmt*/, const std::string & /*objIdOrName*/) override { return rc::NotSupported; }
    void InternalSetIsolation(int /*level*/) override {  }
    int InternalSetParam(TVNTStmtHandle /*stmt*/, int /*position*/, const std::string & /*value*/) override { return rc::NotSupported; }
    int InternalSetToDep(TVNTStmtHandle /*stmt*/, const std::string & /*objIdOrName*/, int /*kindCode*/) override { return rc::NotSupported; }
    // Transactions and savepoints are refused as a group, so a caller that sees the start fail
    // must not count on a later rollback.
    int InternalTxCommit(int /*txId*/) override { return rc::NotSupported; }
    int InternalTxCommitSavePoint(const std::string & /*name*/) override { return rc::NotSupported; }
    int InternalTxRollback(int /*txId*/) override { return rc::NotSupported; }
    int InternalTxRollbackToSavePoint(const std::string & /*name*/) override { return rc::NotSupported; }
    int InternalTxSetSavepoint(const std::string & /*name*/) override { return rc::NotSupported; }
    int InternalTxStart(int /*txId*/) override { return rc::NotSupported; }
    int InternalUnInstallRepository() override { return rc::NotSupported; }
    // The target file is neither created nor overwritten, whatever `overwrite` says, and no
    // progress is reported.
    int InternalUnloadTable(const std::string & /*tableOrQuery*/, const std::string & /*file*/, const std::string & /*columns*/, const std::string & /*where*/, const std::string & /*separator*/, bool /*header*/, bool /*allRows*/, int /*firstRow*/, int /*lastRow*/, bool /*overwrite*/, TVNTProgressEvent /*progress*/, std::intptr_t /*tag*/) override { return rc::NotSupported; }
    int InternalUnloadToServer(const std::string & /*table*/, const std::string & /*serverFile*/, const std::string & /*where*/, const std::string & /*separator*/, bool /*allRows*/, int /*firstRow*/, int /*lastRow*/) override { return rc::NotSupported; }
    // Takes the handle by reference but does not reset it, so its value says nothing about whether
    // it was released.
    int InternalUnPrepareStmt(TVNTStmtHandle & /*stmt*/) override { return rc::NotSupported; }
    // Counterpart of InternalQuoteQualifier(): the whole text becomes the name and is not split at
    // dots. "d.t" gives the name "d.t" with server, database and owner empty, so a name passed
    // through both calls comes back unchanged.
    bool InternalUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database, std::string &owner, std::string &name) override { server.clear(); database.clear(); owner.clear(); name = qualified; return true; }
    // Writes nothing, also when the caller asks for null; the stored value, if any, remains.
    int InternalWriteBlob(const std::string & /*table*/, const std::string & /*column*/, const std::string & /*where*/, const std::string & /*value*/, bool /*setNull*/, int /*typeCode*/) override { return rc::NotSupported; }
    int InternalWriteSmartBlob(const std::string & /*table*/, const std::string & /*column*/, const std::string & /*where*/, const std::string & /*value*/, bool /*setNull*/, int /*typeCode*/) override { return rc::NotSupported; }
};

// Supplies only the identity of the driver; creating and comparing records is inherited from the
// base factory.
class TVNTDummyDBDetailFactory : public TVNTDBDetailFactory {
public:
    // Has to equal the id in the object returned by Class(), which is the one registered with the
    // manager.
    std::string GetConnID() override { return DummyDriverId; }
    static const TVNTDetFactoryClass &Class();
};

// Registers the null driver's classes with the manager (the connection first).
void RegisterDummyDriver(TVNTDBManager *manager);
// Removes the same two class objects in the opposite order; pass the manager they were registered
// with.
void UnregisterDummyDriver(TVNTDBManager *manager);

} // namespace vnt
