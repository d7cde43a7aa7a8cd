/*
 * Stands in for a database engine without any server: a connection whose answers a test scripts
 * through public maps, plus three toy text parsers it hands out. The Internal* overrides go
 * through Answer, which records the call, runs a hook, may raise, and then looks up a result. The
 * catalogue methods go mostly through MetaAnswer, which records and looks up under names that
 * begin with "Meta." and knows neither hooks nor exceptions. Both write to the one Calls list, so
 * the order between the two faces can be checked. Only Calls is guarded by a mutex; fill Results,
 * Throws and Hooks before a second thread uses the connection.
 */
#pragma once
// A small engine for tests of the connection base and of code that works on
// IVNTConnection: every Internal* operation records its name (with its main
// argument) in Calls and answers what Results holds for that name (0 when
// nothing is set); a name in Throws raises EInternal instead. Hooks[name] runs
// inside the operation, while the connection's lock is held, before it answers.
// The out-of-line destructor and Create (tests/support/fake_engine.cpp, library
// vnt_testengine) anchor the vtables there: the many inline overrides are then
// generated once, not in every test unit that includes this header.
#include "core/VNTAnalyser.h"
#include "core/VNTConnection.h"
#include "core/VNTParser.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDebugProc.h"
#include "core/interfaces/IVNTDetailData.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vnt::test {

// A parser that calls a statement of one word its kind (the word's length).
class TFakeParser : public TParser {
public:
    // Only a space ends the first word, not a tab or a line break. "SELECT 1" gives kind 6 and
    // "COMMIT" also gives 6, so two statements whose first words are equally long cannot be told
    // apart. An empty text or one with a leading space gives kind 0, and the parse fails.
    bool Parse(std::string_view text) override
    {
        Clear();
        StmtKind = static_cast<int>(text.find(' ') == std::string_view::npos ? text.size() : text.find(' '));
        return StmtKind > 0;
    }
};

// Splits at ';'; every statement is one line.
class TFakeScriptParser : public TScriptParser {
public:
    using TScriptParser::ParseScript;
    // Every ';' ends a statement, even one inside quotes or a comment. The last statement needs
    // its ';' too: "a;b;" gives "a" at offset 0 and "b" at offset 2, while "a;b" adds "a" and then
    // fails with ErrorOffset 2.
    bool ParseScript(std::string_view text, std::intptr_t, TVNTProgressEvent progress, std::intptr_t tag) override
    {
        Clear();
        std::size_t start = 0;
        bool ok = true;
        while (start < text.size()) {
            const auto end = text.find(';', start);
            // With no ';' left, end is npos and substr takes the rest of the text; otherwise the
            // length end - start leaves the ';' itself out of the statement.
            const std::string_view stmt = text.substr(start, end == std::string_view::npos ? end : end - start);
            // Blanks and line breaks after the last ';' are no error; anything else there is an
            // unfinished statement. Those added before it stay in the list although the method
            // returns false.
            if (end == std::string_view::npos && stmt.find_first_not_of(" \r\n\t") != std::string_view::npos) {
                ErrorOffset = static_cast<int>(start);
                ok = false;
                break;
            }
            // Only blanks are left here. Without this break, start would become npos + 1, which
            // wraps to 0, and the loop would begin again at the top of the text.
            if (end == std::string_view::npos)
                break;
            AddStatement(stmt, static_cast<int>(start), DoPosToLine(static_cast<int>(start)), 1);
            start = end + 1;
        }
        // Progress is reported once, as 100, after the loop and also after a failed parse. The
        // cancel flag is not looked at afterwards, so a callback cannot stop this parser.
        if (progress) {
            bool cancel = false;
            progress(cancel, tag, 100);
        }
        return ok;
    }
};

// Names the words after the first one.
class TFakeAnalyser : public TAnalyser {
public:
    // The first word is skipped because the search begins at the first space. For "DROP t1 t2",
    // pos is 4 and next is 7, so the word starts at 5 with length 7 - 4 - 1 = 2, "t1"; the second
    // round finds no further space and takes "t2" up to the end. A text of one word names nothing
    // and gives false.
    bool Analyse(std::string_view text, int stmtKind) override
    {
        Clear();
        StmtKind = stmtKind;
        std::string t(text);
        std::size_t pos = t.find(' ');
        while (pos != std::string::npos) {
            const auto next = t.find(' ', pos + 1);
            const std::string word = t.substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
            // Two spaces in a row, or one at the end of the text, give an empty word, which must
            // not count as a name.
            if (!word.empty())
                AddName(word, Names);
            pos = next;
        }
        return Names.Count() > 0;
    }
};

class TFakeConnection;

// The engine's description, which holds no state: all fake connections point to the one object
// that Instance returns. Create makes a TFakeConnection, so code that opens connections through an
// engine class gets a scriptable one.
class TFakeEngineClass : public TVNTConnectionClass {
public:
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override;
    // Adds its two names, each with an empty value after the '=', and does not clear the list, so
    // entries the caller already has stay in front.
    void ConnectParams(TStringList &params) const override
    {
        params.Add("HOSTNAME=");
        params.Add("DATABASE=");
    }
    // Keep this and GetConnID equal to GetConnectionFlag and GetConnectionID of TFakeConnection:
    // the same values are written out there a second time, and nothing ties them together.
    int GetConnFlag() const override { return 8; }
    std::string GetConnID() const override { return "FAKE_DRIVER"; }
    // The static is built on the first call, which C++ makes safe across threads, and lives until
    // the program ends, so the address a connection's constructor passes on stays valid.
    static const TFakeEngineClass &Instance()
    {
        static const TFakeEngineClass c;
        return c;
    }

protected:
    // Leaves the language object as it is and records nothing, as the engine class has no Calls
    // list.
    void InternalInitLang(IVNTLanguage *) const override {}
};

// One object with two faces, the connection and its catalogue view. To script it, set Results
// under the operation's bare name, such as "Drop", or with the prefix, such as
// "Meta.ListDBTables"; a key that contains the argument is not found. What a number means for a
// method that returns bool depends on the face, see Answer and MetaAnswer.
class TFakeConnection : public TVNTConnection, public IVNTConnectionMeta {
public:
    TFakeConnection(IVNTDefinition *def = nullptr, TVNTConnectionHost *manager = nullptr)
        : TVNTConnection(def, manager)
    {
        // Set here and not in the engine class's Create, so that a connection a test builds
        // directly, without arguments, has its engine class as well.
        SetConnClass(&TFakeEngineClass::Instance());
    }

    using TVNTConnection::Lock; // tests watch who waits for it

    // Entries look like "Drop(TABLE t1)", "Close" or "Meta.PageSize". Reading this directly takes
    // no lock; while another thread may still be calling the connection, use TakeCalls.
    std::vector<std::string> Calls;
    // An entry is not used up by a call: it answers each later call of that name until the test
    // changes it. The values are int, also for the operations that return 64-bit numbers.
    std::map<std::string, int> Results;
    // Read by Answer only, so a name with the "Meta." prefix has no effect here.
    std::set<std::string> Throws;
    // A hook gets no arguments and cannot reach the operation's output parameters; it can change
    // Results and Throws, which are read after it. It must not remove or replace its own entry, as
    // that would destroy the function while it runs.
    std::map<std::string, std::function<void()>> Hooks;
    // How often each kind of parser was asked for, which shows whether a caller reuses the one it
    // got. These requests do not appear in Calls, and the counters are plain ints outside
    // m_callLock.
    int ParserMade = 0, AnalyserMade = 0, ScriptParserMade = 0;
    // Runs at the start of the destructor, when the members such as Calls can still be read. It
    // must not throw: an exception leaving a destructor ends the program.
    std::function<void()> OnDestroy;

    // Calls recorded since the last call of this, then forgotten.
    std::vector<std::string> TakeCalls()
    {
        // Taking and emptying happen under one lock, so a call recorded by another thread lands
        // either in this batch or in the next and is never lost between the two.
        std::lock_guard<std::mutex> l(m_callLock);
        return std::exchange(Calls, {});
    }

    // What the catalogue view's operations without a fixed answer give when
    // Results holds nothing for their name: 4, not supported (false for Booleans).
    int ServerVersion = 0;

    // Returns this same object and not a separate view, so what a caller does through the
    // catalogue ends up in the same Calls. The request itself is not recorded.
    Ref<IVNTConnectionMeta> GetMeta() override { return Ref<IVNTConnectionMeta>(this); }
    // Serves both faces: the connection's locked form.
    bool NeedQuotedString(int t) override { return TVNTConnection::NeedQuotedString(t); }

    // The catalogue view.
    Ref<IVNTConnection> GetConn() override { return Ref<IVNTConnection>(this); }
    // Returns an empty Ref whatever Results holds: the number from MetaAnswer is dropped here, and
    // the call only leaves its mark in Calls. The same goes for the detail factory and for the two
    // empty sets that follow.
    Ref<IVNTDebugProc> GetDebugProc() override { MetaAnswer("GetDebugProc"); return {}; }
    Ref<IVNTDBDetailFactory> GetDetailFactory() override { MetaAnswer("GetDetailFactory"); return {}; }
    TVNTObjectKinds GetObjects() override { MetaAnswer("GetObjects"); return {}; }
    TVNTProcFunctions GetProcFunctions() override { MetaAnswer("GetProcFunctions"); return {}; }
    int GetServerOS() override { return MetaAnswer("GetServerOS"); }
    // The text is left as the caller passed it. That holds for the output parameters of the
    // catalogue methods throughout, while many Internal* operations reset theirs first.
    void GetServerUpTime(std::string &/*upTime*/) override { MetaAnswer("GetServerUpTime"); }
    // Answers from its own field and records nothing, so it does not show in Calls, and
    // Results["Meta.GetServerVersionInt"] has no effect.
    int GetServerVersionInt() override { return ServerVersion; }
    int GetSQLDialect() override { return MetaAnswer("GetSQLDialect"); }
    int GetThreadID() override { return MetaAnswer("GetThreadID"); }
    int AddConstr(IVNTDetailData */*table*/, Ref<IVNTDetailData> &/*constraint*/) override { return MetaAnswer("AddConstr"); }
    int AddFeld(IVNTDetailData */*table*/, Ref<IVNTDetailData> &/*column*/, int /*position*/) override { return MetaAnswer("AddFeld"); }
    int AddIndex(IVNTDetailData */*table*/, IVNTDetailData */*column*/, Ref<IVNTDetailData> &/*index*/, std::string &/*name*/, int &/*a*/, int &/*b*/) override { return MetaAnswer("AddIndex"); }
    int AddIndexField(IVNTDetailData */*index*/, IVNTDetailData */*column*/) override { return MetaAnswer("AddIndexField"); }
    int CalcDBSize(const std::string &/*database*/) override { return MetaAnswer("CalcDBSize"); }
    int CalcExtents(const std::string &/*database*/, const std::string &/*table*/) override { return MetaAnswer("CalcExtents"); }
    void CheckIdxFieldFreigabe(IVNTDetailData */*index*/, int /*column*/, bool &/*editable*/) override { MetaAnswer("CheckIdxFieldFreigabe"); }
    int CheckIdxForPrimary(IVNTDetailData */*index*/, IVNTDetailData */*column*/) override { return MetaAnswer("CheckIdxForPrimary"); }
    // For the catalogue's Boolean methods the code 0 means true. With nothing set, MetaAnswer
    // gives 4, so 4 == 0 is false; a test that wants true sets Results["Meta.CheckObiDaten"] = 0.
    // Most of the Internal* Booleans work the other way round.
    bool CheckObiDaten(IVNTDetailData */*record*/, TStringList &/*failures*/) override { return MetaAnswer("CheckObiDaten") == 0; }
    bool CheckObiFieldValue(IVNTDetailData * /*record*/, const std::string & /*kind*/, const std::string & /*property*/, std::string & /*value*/, int & /*errorId*/, int & /*confirmId*/, bool & /*othersChanged*/) override { return MetaAnswer("CheckObiFieldValue") == 0; }
    void CheckObiFreigabe(IVNTDetailData */*record*/, TStringList &/*permissions*/, int /*mode*/) override { MetaAnswer("CheckObiFreigabe"); }
    int CheckTreeConsistency(TVNTTreeView */*tree*/, TVNTTreeNode */*node*/) override { return MetaAnswer("CheckTreeConsistency"); }
    int ColStorageSize(IVNTDetailData */*column*/) override { return MetaAnswer("ColStorageSize"); }
    void CopyDetailSettings(IVNTDefinition */*source*/) override { MetaAnswer("CopyDetailSettings"); }
    int CopyUser(const std::string &/*user*/, const std::string &/*targetHost*/, std::string &/*info*/) override { return MetaAnswer("CopyUser"); }
    // Overloads of a catalogue method share one name, here for the table given by id and by name.
    // They get the same result, and Calls does not show which of them was used. The Internal*
    // overloads do have different names, such as GetInfo and GetInfoByName.
    int CountTableRecords(int /*tableId*/, std::int64_t &/*count*/) override { return MetaAnswer("CountTableRecords"); }
    int CountTableRecords(const std::string &/*table*/, std::int64_t &/*count*/) override { return MetaAnswer("CountTableRecords"); }
    int CreateDetailScript(const std::string &/*kind*/, TVNTTreeNode */*node*/, TVNTTreeNode */*second*/, TVNTTreeNode */*third*/, TStringList &/*lines*/, std::int64_t /*option*/, IVNTDetailData */*record*/) override { return MetaAnswer("CreateDetailScript"); }
    int DumpBinLogEntry(const std::string &/*logName*/, std::string &/*filePath*/) override { return MetaAnswer("DumpBinLogEntry"); }
    int ExecuteFunction(const std::string &/*request*/, std::string &/*answer*/) override { return MetaAnswer("ExecuteFunction"); }
    void FillDetailSettings(IVNTDetailData */*settings*/) override { MetaAnswer("FillDetailSettings"); }
    void GetCurDatabase(std::string &/*database*/) override { MetaAnswer("GetCurDatabase"); }
    void GetDBHelpfile(std::string &/*path*/) override { MetaAnswer("GetDBHelpfile"); }
    int GetDBRights(std::uint16_t &/*rights*/) override { return MetaAnswer("GetDBRights"); }
    void GetDBInfos(TStringList &/*lines*/) override { MetaAnswer("GetDBInfos"); }
    int GetLocalHost(std::string &/*host*/) override { return MetaAnswer("GetLocalHost"); }
    int GetLocalUser(std::string &/*user*/) override { return MetaAnswer("GetLocalUser"); }
    int GetObiCustDropAlias(const std::string &/*kind*/, int /*number*/, std::string &/*alias*/, TStringList &/*list*/) override { return MetaAnswer("GetObiCustDropAlias"); }
    int GetObiCustDropAliasCount(const std::string &/*kind*/) override { return MetaAnswer("GetObiCustDropAliasCount"); }
    int GetObiCustDropCount(const std::string &/*kind*/) override { return MetaAnswer("GetObiCustDropCount"); }
    int GetObiCustDrops(const std::string &/*kind*/, int /*number*/, std::string &/*property*/, TStringList &/*values*/) override { return MetaAnswer("GetObiCustDrops"); }
    bool GetObjectOptions(const std::string &/*objName*/, int /*objId*/, int /*kindCode*/) override { return MetaAnswer("GetObjectOptions") == 0; }
    void GetServerInfos(TStringList &/*lines*/) override { MetaAnswer("GetServerInfos"); }
    int GetServerStatistics(std::vector<TVNTStatisticEntry> &/*entries*/) override { return MetaAnswer("GetServerStatistics"); }
    void GetSQLOperations(TStringList &/*ops*/) override { MetaAnswer("GetSQLOperations"); }
    int GetSysVarCols(TStringList &/*captions*/) override { return MetaAnswer("GetSysVarCols"); }
    int GetTabEditOptions(IVNTDetailData */*table*/) override { return MetaAnswer("GetTabEditOptions"); }
    void GetUnvisibleObiFields(const std::string &/*kind*/, TStringList &/*names*/) override { MetaAnswer("GetUnvisibleObiFields"); }
    int GetUserEditOptions() override { return MetaAnswer("GetUserEditOptions"); }
    int GetViewEditOptions() override { return MetaAnswer("GetViewEditOptions"); }
    // Even when Results makes this true, the version text is not filled in, so the caller sees
    // what it passed.
    bool HasRepository(std::string &/*version*/) override { return MetaAnswer("HasRepository") == 0; }
    bool IsIndexPrimary(IVNTDetailData */*index*/) override { return MetaAnswer("IsIndexPrimary") == 0; }
    int ListConnInfos(TStringList &/*lines*/) override { return MetaAnswer("ListConnInfos"); }
    // A result of 0 reports success but adds nothing to the list: the caller finds its own entries
    // and no others. The other List methods behave the same way.
    int ListDatabases(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDatabases"); }
    int ListDBCharsets(TStringList &/*list*/) override { return MetaAnswer("ListDBCharsets"); }
    int ListDBCollations(TStringList &/*list*/) override { return MetaAnswer("ListDBCollations"); }
    int ListDBEngines(TStringList &/*list*/) override { return MetaAnswer("ListDBEngines"); }
    int ListDBEvents(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBEvents"); }
    int ListDBFields(int /*tableId*/, TStringList &/*list*/) override { return MetaAnswer("ListDBFields"); }
    int ListDBFields(const std::string &/*mask*/, const std::string &/*table*/, TStringList &/*list*/) override { return MetaAnswer("ListDBFields"); }
    int ListDBFieldTypes(const std::string &/*owner*/, int /*tableId*/, TStringList &/*names*/, TIntVector &/*types*/) override { return MetaAnswer("ListDBFieldTypes"); }
    int ListDBFieldTypes(const std::string &/*owner*/, const std::string &/*table*/, TStringList &/*names*/, TIntVector &/*types*/) override { return MetaAnswer("ListDBFieldTypes"); }
    int ListDBFunctions(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBFunctions"); }
    int ListDBHosts(TStringList &/*list*/) override { return MetaAnswer("ListDBHosts"); }
    int ListDBIndexes(const std::string &/*owner*/, int /*tableId*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBIndexes"); }
    int ListDBIndexes(const std::string &/*owner*/, const std::string &/*table*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBIndexes"); }
    int ListDBLanguages(const std::string &/*mask*/, TStringList &/*list*/) override { return MetaAnswer("ListDBLanguages"); }
    int ListDBLogFiles(TStringList &/*list*/) override { return MetaAnswer("ListDBLogFiles"); }
    int ListDBLogModes(TStringList &/*list*/) override { return MetaAnswer("ListDBLogModes"); }
    int ListDBPlugins(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBPlugins"); }
    int ListDBProcedures(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBProcedures"); }
    int ListDBProcesses(const std::string &/*database*/) override { return MetaAnswer("ListDBProcesses"); }
    int ListDBRights(const std::string &/*kind*/, TStringList &/*list*/) override { return MetaAnswer("ListDBRights"); }
    int ListDBSequences(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBSequences"); }
    int ListDBSpace(const std::string &/*mask*/, TStringList &/*list*/) override { return MetaAnswer("ListDBSpace"); }
    int ListDBTables(const std::string &/*mask*/, TStringList &/*list*/, TVNTListFlags /*flags*/) override { return MetaAnswer("ListDBTables"); }
    int ListDBTriggers(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBTriggers"); }
    int ListDBTriggers(const std::string &/*mask*/, int /*tableId*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBTriggers"); }
    int ListDBTriggers(const std::string &/*mask*/, const std::string &/*table*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBTriggers"); }
    int ListDBUser(const std::string &/*mask*/, TStringList &/*list*/) override { return MetaAnswer("ListDBUser"); }
    int ListDBUserTypes(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBUserTypes"); }
    int ListDBViews(const std::string &/*mask*/, TStringList &/*list*/, int /*flags*/) override { return MetaAnswer("ListDBViews"); }
    // The record stays as the caller passed it even when the result is set to 0, so code that uses
    // the record after success must cope with an empty one when it passed an empty one.
    int LoadProperties(const std::string &/*kind*/, int /*objId*/, Ref<IVNTDetailData> &/*record*/) override { return MetaAnswer("LoadProperties"); }
    int LoadProperties(const std::string &/*kind*/, const std::string &/*name*/, const std::string &/*owner*/, const std::string &/*database*/, Ref<IVNTDetailData> &/*record*/) override { return MetaAnswer("LoadProperties"); }
    int LoadTableTree(const std::string &/*table*/, TVNTTreeView */*tree*/, std::intptr_t /*caller*/, TVNTBreakEvent /*callback*/, std::intptr_t /*data*/) override { return MetaAnswer("LoadTableTree"); }
    int LoadUserData(const std::string &/*user*/, IVNTDetailData */*record*/) override { return MetaAnswer("LoadUserData"); }
    int LoadViewTree(const std::string &/*view*/, TVNTTreeView */*tree*/, std::intptr_t /*caller*/, TVNTBreakEvent /*callback*/, std::intptr_t /*data*/) override { return MetaAnswer("LoadViewTree"); }
    int MaxBlobSize(IVNTDetailData */*table*/, IVNTDetailData */*column*/, TColInfo &/*info*/) override { return MetaAnswer("MaxBlobSize"); }
    int MaxVCharSize(IVNTDetailData */*table*/, IVNTDetailData */*column*/, TColInfo &/*info*/) override { return MetaAnswer("MaxVCharSize"); }
    // The answer is a plain number, so the default 4 cannot be told from a real size of 4. Set
    // "Meta.PageSize" where the value matters.
    int PageSize() override { return MetaAnswer("PageSize"); }
    int ReadDBEvent(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBEvent"); }
    int ReadDBEvent(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBEvent"); }
    int ReadDBFunction(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBFunction"); }
    int ReadDBFunction(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBFunction"); }
    int ReadDBFunctionGrants(const std::string &/*names*/, TStringList &/*grants*/) override { return MetaAnswer("ReadDBFunctionGrants"); }
    int ReadDBFunctionGrants(int /*routineId*/, const TIntVector &/*routineIds*/, TStringList &/*grants*/) override { return MetaAnswer("ReadDBFunctionGrants"); }
    int ReadDBProcedure(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBProcedure"); }
    int ReadDBProcedure(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBProcedure"); }
    int ReadDBProcedureGrants(const std::string &/*names*/, TStringList &/*grants*/) override { return MetaAnswer("ReadDBProcedureGrants"); }
    int ReadDBProcedureGrants(int /*routineId*/, const TIntVector &/*routineIds*/, TStringList &/*grants*/) override { return MetaAnswer("ReadDBProcedureGrants"); }
    int ReadDBSequence(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBSequence"); }
    int ReadDBSequence(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBSequence"); }
    int ReadDBSynonym(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBSynonym"); }
    int ReadDBSynonym(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBSynonym"); }
    // The data is not cleared, unlike in InternalSelectResult, so rows from an earlier use remain.
    int ReadDBSysVars(const std::string &/*mask*/, TData &/*vars*/) override { return MetaAnswer("ReadDBSysVars"); }
    int ReadDBTable(int /*id*/, std::uint8_t /*options*/, int /*extentSize*/, int /*nextSize*/, std::string &/*tableDdl*/, std::string &/*indexDdl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBTable"); }
    int ReadDBTable(const std::string &/*name*/, std::uint8_t /*options*/, int /*extentSize*/, int /*nextSize*/, std::string &/*tableDdl*/, std::string &/*indexDdl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBTable"); }
    int ReadDBTrigger(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBTrigger"); }
    int ReadDBTrigger(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBTrigger"); }
    int ReadDBTriggerGrants(const std::string &/*names*/, TStringList &/*grants*/) override { return MetaAnswer("ReadDBTriggerGrants"); }
    int ReadDBTriggerGrants(int /*triggerId*/, const TIntVector &/*triggerIds*/, TStringList &/*grants*/) override { return MetaAnswer("ReadDBTriggerGrants"); }
    int ReadDBView(int /*id*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/, std::string &/*name*/) override { return MetaAnswer("ReadDBView"); }
    int ReadDBView(const std::string &/*name*/, std::uint8_t /*options*/, std::string &/*ddl*/, std::string &/*owner*/) override { return MetaAnswer("ReadDBView"); }
    int ReadVars(int /*kind*/, TStringList &/*values*/) override { return MetaAnswer("ReadVars"); }
    void SaveDetailSettings(IVNTDetailData */*settings*/) override { MetaAnswer("SaveDetailSettings"); }
    bool SerialAlterable() override { return MetaAnswer("SerialAlterable") == 0; }
    void SetFieldPos(IVNTDetailData */*column*/, int /*position*/) override { MetaAnswer("SetFieldPos"); }
    int ShowDBObjects(const std::string &/*kind*/, const std::string &/*name*/) override { return MetaAnswer("ShowDBObjects"); }
    int ShowDBObjects(const std::string &/*kind*/, int /*objId*/) override { return MetaAnswer("ShowDBObjects"); }
    int ShowDBRights(const std::string &/*kind*/, const std::string &/*object*/, std::string &/*info*/) override { return MetaAnswer("ShowDBRights"); }
    int ShowDBRights(const std::string &/*kind*/, const TStringList &/*objects*/, int /*option*/) override { return MetaAnswer("ShowDBRights"); }
    // The int from Results is widened to 64 bits. With nothing set this reports 4 rows, as the
    // code for not supported is not kept apart from a count.
    std::int64_t TabRowCount(IVNTDetailData */*table*/) override { return MetaAnswer("TabRowCount"); }
    int Translate(const std::string &/*kind*/, TStringList &/*lines*/) override { return MetaAnswer("Translate"); }
    int StringToFieldtype(const std::string &/*typeName*/) override { return MetaAnswer("StringToFieldtype"); }
    void UpdateNodeCaption(TCustomNodeInfo */*node*/) override { MetaAnswer("UpdateNodeCaption"); }
    int UserDBRight(const std::string &/*user*/) override { return MetaAnswer("UserDBRight"); }

    // Fixed answers, the same as those of TFakeEngineClass. Neither this nor the flag below is
    // recorded or can be changed through Results.
    void GetConnectionID(std::string &id) override { id = "FAKE_DRIVER"; }
    int GetConnectionFlag() override { return 8; }

    ~TFakeConnection() override;

protected:
    // Tries the catalogue interface first, since the connection base cannot know that this class
    // adds it, then leaves any other id to the base so that the interfaces offered there stay
    // reachable. The result is an untyped pointer, and with two base classes the faces lie at
    // different addresses, so each must be given out as its own type.
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTConnectionMeta>(this, iid))
            return p;
        return TVNTConnection::GetInterface(iid);
    }

    // Records and looks up under the same prefixed name: MetaAnswer("PageSize") adds
    // "Meta.PageSize" to Calls and reads Results["Meta.PageSize"]. The prefix keeps apart
    // operations that both faces have. Arguments are not recorded.
    int MetaAnswer(const std::string &name)
    {
        {
            // The inner block ends the lock before Results is read; the lock protects the list and
            // nothing else.
            std::lock_guard<std::mutex> l(m_callLock);
            Calls.push_back("Meta." + name);
        }
        auto it = Results.find("Meta." + name);
        // A missing entry means not supported and not success, unlike in Answer, so a test must
        // allow each catalogue operation it wants to succeed.
        return it == Results.end() ? rc::NotSupported : it->second;
    }

    // The order is record, hook, exception, result. Answer("Drop", "TABLE t1") adds "Drop(TABLE
    // t1)" to Calls and then uses the bare "Drop" as the key for Hooks, Throws and Results. As the
    // call is recorded first, it shows in Calls even when the operation raises.
    int Answer(const std::string &name, const std::string &arg = {})
    {
        {
            // The lock must be released before the hook runs: a hook may call TakeCalls or another
            // operation, which takes this mutex again, and std::mutex cannot be locked twice by
            // one thread.
            std::lock_guard<std::mutex> l(m_callLock);
            // An empty argument leaves out the brackets, so emptying a table with an empty name is
            // recorded as "EmptyTable" and not as "EmptyTable()".
            Calls.push_back(arg.empty() ? name : name + "(" + arg + ")");
        }
        // An entry that holds an empty function is skipped; calling it would raise
        // std::bad_function_call.
        if (auto h = Hooks.find(name); h != Hooks.end() && h->second)
            h->second();
        // Checked after the hook, so a hook can decide that this very call fails. The message is
        // the name with " failed", for example "Connect failed", and Results is not looked at.
        if (Throws.count(name))
            throw EInternal(name + " failed");
        // Also read after the hook, so a hook can set the answer of the call it runs in. A name
        // without an entry gives 0.
        auto it = Results.find(name);
        return it == Results.end() ? 0 : it->second;
    }

    // Only the parameter's name is recorded; the handle and the numbers are not.
    int InternalAddParam(TVNTStmtHandle, int, const std::string &n, int) override { return Answer("AddParam", n); }
    int InternalBackup(const std::string &, const std::string &f, int) override { return Answer("Backup", f); }
    int InternalBackup(const std::string &, const std::string &f, const std::string &) override
    {
        return Answer("BackupByName", f);
    }
    int InternalBackupDB(const std::string &db, const std::string &, const TVNTObjectLists &, int, TVNTProgressEvent,
                         std::intptr_t, int, int) override
    {
        return Answer("BackupDB", db);
    }
    void InternalBreakAction() override { Answer("BreakAction"); }
    // The callback is not kept and not called; only the number shows, as in "BreakCallBack(50)".
    int InternalBreakCallBack(int ms, std::intptr_t, TVNTBreakEvent) override
    {
        return Answer("BreakCallBack", std::to_string(ms));
    }
    int InternalBreakSQL() override { return Answer("BreakSQL"); }
    // Only the first argument reaches Calls, here and in InternalChangeUser; a test cannot check
    // the other two strings.
    int InternalChangePW(const std::string &u, const std::string &, const std::string &) override
    {
        return Answer("ChangePW", u);
    }
    int InternalChangeUser(const std::string &u, const std::string &, const std::string &) override
    {
        return Answer("ChangeUser", u);
    }
    int InternalCheckServerPort() override { return Answer("CheckServerPort"); }
    // The code passed in is recorded but does not come back: a status of -1 gives
    // "CheckStatus(-1)" in Calls and the answer 0, unless Results["CheckStatus"] says otherwise.
    int InternalCheckStatus(int code) override { return Answer("CheckStatus", std::to_string(code)); }
    int InternalCheckSyntax(const std::string &s) override { return Answer("CheckSyntax", s); }
    void InternalCloneConnection(Ref<IVNTConnection> &clone) override
    {
        // Recorded on the original before the copy is made, so if "CloneConnection" is in Throws
        // the caller's reference stays untouched. The number from Results is dropped.
        Answer("CloneConnection");
        // The clone shares the definition and the manager but starts with empty Calls, Results,
        // Throws and Hooks. What the test scripted on the original does not apply to it.
        clone = Ref<IVNTConnection>(TVNTObject::Create<TFakeConnection>(GetDefinition().get(), Manager()));
    }
    int InternalClose() override { return Answer("Close"); }
    int InternalClosePrepared(TVNTStmtHandle) override { return Answer("ClosePrepared"); }
    int InternalConnect(const std::string &db, int) override { return Answer("Connect", db); }
    // The whole list becomes the argument as one text, so the entry in Calls contains whatever
    // line breaks Text() puts between the parameters.
    int InternalCreateDatabase(const TStringList &params) override { return Answer("CreateDatabase", params.Text()); }
    int InternalCreateDebugVersion(const std::string &, const std::string &n, int) override
    {
        return Answer("CreateDebugVersion", n);
    }
    // The name is recorded as it came in, and none of the output parameters is changed.
    int InternalCreateOriginalVersion(const std::string &, std::string &n, int &, bool, TIntVector &,
                                      std::string &) override
    {
        return Answer("CreateOriginalVersion", n);
    }
    int InternalDebugCheckFlowEntry(const std::string &s) override { return Answer("DebugCheckFlowEntry", s); }
    int InternalDebugCheckProcessEntry(const std::string &s) override { return Answer("DebugCheckProcessEntry", s); }
    int InternalDebugCreateScript(int, const std::string &n, const TStringList &, std::string &) override
    {
        return Answer("DebugCreateScript", n);
    }
    int InternalDebugDelDebugVars(const std::string &s, const std::string &) override
    {
        return Answer("DebugDelDebugVars", s);
    }
    int InternalDebugDelFlowEntries(const std::string &s) override { return Answer("DebugDelFlowEntries", s); }
    int InternalDebugEnd(const std::string &s, const std::string &) override { return Answer("DebugEnd", s); }
    int InternalDebugInit(const std::string &s, const std::string &, const std::string &) override
    {
        return Answer("DebugInit", s);
    }
    // Only the first string is recorded. The data is left as passed, here and in the two read
    // operations below, so old rows remain in it.
    int InternalDebugNextStep(const std::string &s, const std::string &, const std::string &, TData &) override
    {
        return Answer("DebugNextStep", s);
    }
    int InternalDebugReadValues(const std::string &s, const std::string &, TData &) override
    {
        return Answer("DebugReadValues", s);
    }
    int InternalDebugReadVars(const std::string &r, TData &) override { return Answer("DebugReadVars", r); }
    int InternalDebugRefreshBreakpoints(const std::string &s, const std::string &, const TIntVector &) override
    {
        return Answer("DebugRefreshBreakpoints", s);
    }
    int InternalDebugStart(const std::string &s, const std::string &) override { return Answer("DebugStart", s); }
    int InternalDebugStartPause(const std::string &s, const std::string &, const std::string &) override
    {
        return Answer("DebugStartPause", s);
    }
    int InternalDebugStartStop(const std::string &s, const std::string &, const std::string &,
                               const std::string &) override
    {
        return Answer("DebugStartStop", s);
    }
    int InternalDebugStep(const std::string &s, const std::string &, const std::string &) override
    {
        return Answer("DebugStep", s);
    }
    int InternalDebugStopRunning(const std::string &s, const std::string &, const std::string &) override
    {
        return Answer("DebugStopRunning", s);
    }
    int InternalDebugStopWaiting(const std::string &s, const std::string &) override
    {
        return Answer("DebugStopWaiting", s);
    }
    int InternalDebugWriteValues(const std::string &s, const std::string &, const std::string &,
                                 const std::string &) override
    {
        return Answer("DebugWriteValues", s);
    }
    int InternalDelServerFile(const std::string &f) override { return Answer("DelServerFile", f); }
    int InternalDisconnect() override { return Answer("Disconnect"); }
    // Kind and name are joined by one space, so dropping table t1 is recorded as "Drop(TABLE t1)"
    // when the kind is "TABLE".
    int InternalDrop(const std::string &k, const std::string &n) override { return Answer("Drop", k + " " + n); }
    int InternalEmptyTable(const std::string &t) override { return Answer("EmptyTable", t); }
    int InternalExecDirect(const std::string &s) override { return Answer("ExecDirect", s); }
    // Gives 0 on each call while nothing is set. A test that needs the rows to run out can count
    // the calls in a hook and change Results["FetchNext"] there.
    int InternalFetchNext() override { return Answer("FetchNext"); }
    int InternalFieldCount(int &count) override
    {
        // Output values are set before Answer runs, so they are defined even when the operation
        // raises. A result without an error still has no columns here.
        count = 0;
        return Answer("FieldCount");
    }
    int InternalFieldName(int i, std::string &name) override
    {
        name.clear();
        return Answer("FieldName", std::to_string(i));
    }
    int InternalFieldType(int i, int &type) override
    {
        type = 0;
        return Answer("FieldType", std::to_string(i));
    }
    int InternalFieldValue(int c, std::string &v, bool &isNull, std::string *) override
    {
        // Each value is an empty text marked as NULL, whatever the column. The last parameter, a
        // pointer, is neither read nor written.
        v.clear();
        isNull = true;
        return Answer("FieldValue", std::to_string(c));
    }
    int InternalFilterLine(const TVNTFilterData &l, std::string &sql) override
    {
        // The bare field name stands for the whole condition, without operator or value, so a test
        // can recognise which filter line a text came from.
        sql = l.Field;
        return Answer("FilterLine", l.Field);
    }
    int InternalFilterText(const std::vector<TVNTFilterData> &, TStringList &) override { return Answer("FilterText"); }
    // Makes a new object on each call and keeps no pointer to it, so the caller has to own it. The
    // two parser methods below work the same way, each with its own counter.
    TAnalyser *InternalGetAnalyser() override
    {
        ++AnalyserMade;
        return new TFakeAnalyser;
    }
    // In this face any number other than 0 means true, so the flags are false until Results sets
    // them.
    bool InternalGetAutocommit() override { return Answer("GetAutocommit") != 0; }
    // False with nothing set, so a loop that runs until the end of the rows does not stop by
    // itself. Set Results["GetEof"] to 1, for instance from a hook on "FetchNext".
    bool InternalGetEof() override { return Answer("GetEof") != 0; }
    bool InternalGetExplain() override { return Answer("GetExplain") != 0; }
    int InternalGetInfo(const std::string &k, int) override { return Answer("GetInfo", k); }
    int InternalGetInfo(const std::string &k, const std::string &) override { return Answer("GetInfoByName", k); }
    int InternalGetIsolation() override { return Answer("GetIsolation"); }
    int InternalGetObjID(const std::string &, const std::string &n, int &id) override
    {
        // The id stays -1 even when the answer is 0, and Results has no way to supply another one.
        id = -1;
        return Answer("GetObjID", n);
    }
    TParser *InternalGetParser() override
    {
        ++ParserMade;
        return new TFakeParser;
    }
    int InternalGetRowsAffected() override { return Answer("GetRowsAffected"); }
    TScriptParser *InternalGetScriptParser() override
    {
        ++ScriptParserMade;
        return new TFakeScriptParser;
    }
    int InternalGetSelect(bool, IVNTDefinition *, IVNTSelColumns *, const std::string &f, std::string &sql) override
    {
        // The statement comes back empty; only the fourth argument is recorded.
        sql.clear();
        return Answer("GetSelect", f);
    }
    // The number from Results becomes the id as text: 42 gives "42", and with nothing set the id
    // is "0".
    void InternalGetSessionID(std::string &id) override { id = std::to_string(Answer("GetSessionID")); }
    void InternalGetSQLInfo(std::string &info) override
    {
        info.clear();
        Answer("GetSQLInfo");
    }
    int InternalInstallRepository() override { return Answer("InstallRepository"); }
    // The type number is recorded but is not part of the key. Results["IsBlobType"] = 1 therefore
    // makes every type a blob type, and this holds for the type questions that follow as well.
    bool InternalIsBlobType(int t) override { return Answer("IsBlobType", std::to_string(t)) != 0; }
    bool InternalIsDateTimeType(int t) override { return Answer("IsDateTimeType", std::to_string(t)) != 0; }
    bool InternalIsDateType(int t) override { return Answer("IsDateType", std::to_string(t)) != 0; }
    bool InternalIsExtBlobType(int t) override { return Answer("IsExtBlobType", std::to_string(t)) != 0; }
    bool InternalIsFloatType(int t) override { return Answer("IsFloatType", std::to_string(t)) != 0; }
    bool InternalIsIntType(int t) override { return Answer("IsIntType", std::to_string(t)) != 0; }
    bool InternalIsSimpleType(int t) override { return Answer("IsSimpleType", std::to_string(t)) != 0; }
    bool InternalIsSystable(const std::string &t) override { return Answer("IsSystable", t) != 0; }
    // A name of its own keeps the question by id apart from the one by table name, so the two can
    // have different answers.
    bool InternalIsSystable(int id) override { return Answer("IsSystableById", std::to_string(id)) != 0; }
    bool InternalIsTimeType(int t) override { return Answer("IsTimeType", std::to_string(t)) != 0; }
    int InternalKillSession(const std::string &s, bool) override { return Answer("KillSession", s); }
    // Results holds int, so a serial beyond the range of int cannot be scripted.
    std::int64_t InternalLastSerial() override { return Answer("LastSerial"); }
    int InternalLoadExplainFile(std::string &, std::string &) override { return Answer("LoadExplainFile"); }
    int InternalLoadFromServer(const std::string &t, const std::string &, const std::string &, const std::string &,
                               bool) override
    {
        return Answer("LoadFromServer", t);
    }
    int InternalLoadTable(const std::string &t, const std::string &, int, const std::string &, const std::string &, int,
                          bool, bool, TVNTProgressEvent, std::intptr_t) override
    {
        return Answer("LoadTable", t);
    }
    bool InternalNeedQuotedString(int t) override { return Answer("NeedQuotedString", std::to_string(t)) != 0; }
    int InternalNextResults() override { return Answer("NextResults"); }
    int InternalNextSerial(int id, std::int64_t &v) override
    {
        // The caller gets 0 as the next serial together with the answer, also when the answer
        // reports success.
        v = 0;
        return Answer("NextSerial", std::to_string(id));
    }
    int InternalNextSerial(const std::string &t, std::int64_t &v) override
    {
        v = 0;
        return Answer("NextSerialByName", t);
    }
    int InternalOpenPrepared(TVNTStmtHandle) override { return Answer("OpenPrepared"); }
    // The handle is null even on success, so code under test may pass it back to this engine but
    // must not look into it. The three Prep operations below do the same.
    int InternalPrepareStmt(const std::string &s, TVNTStmtHandle &h, int) override
    {
        h = nullptr;
        return Answer("PrepareStmt", s);
    }
    int InternalPrepFromDep(TVNTStmtHandle &h) override
    {
        h = nullptr;
        return Answer("PrepFromDep");
    }
    int InternalPrepInfo(const std::string &k, TVNTStmtHandle &h) override
    {
        h = nullptr;
        return Answer("PrepInfo", k);
    }
    int InternalPrepToDep(TVNTStmtHandle &h) override
    {
        h = nullptr;
        return Answer("PrepToDep");
    }
    int InternalProcessBackupFile(const std::string &f, std::string &, std::string &, TVNTObjectLists &,
                                  TVNTProgressEvent, std::intptr_t) override
    {
        return Answer("ProcessBackupFile", f);
    }
    // Nothing is quoted: the name comes back as it is, and the three parts before it are neither
    // used nor recorded.
    bool InternalQuoteQualifier(const std::string &, const std::string &, const std::string &, const std::string &n,
                                std::string &q) override
    {
        q = n;
        // Here 0 means true, unlike in the other Internal* Booleans except
        // InternalUnquoteQualifier, so both succeed with nothing set. Set to 1, the method returns
        // false although q is already filled.
        return Answer("QuoteQualifier", n) == 0;
    }
    int InternalReadDebugRoutines(TStringList &names, TStringList &) override
    {
        // Records how many names the list holds on entry and must come before the Add: with two
        // names in it, Calls shows "ReadDebugRoutines(2)" and the list leaves with three. If
        // Answer raises, the list is unchanged.
        const int r = Answer("ReadDebugRoutines", std::to_string(names.Count()));
        // Added whatever the answer is, also with an error code. The owner stands in single
        // quotes, so callers get a qualified name with a quoted part to work on.
        names.Add("'owner'.routine");
        return r;
    }
    int InternalRefreshTableStatistics(const std::string &t) override { return Answer("RefreshTableStatistics", t); }
    int InternalRestoreDB(const std::string &f, const std::string &, const TVNTObjectLists &, const std::string &, int,
                          const std::string &, int, TVNTProgressEvent, std::intptr_t, int, int) override
    {
        return Answer("RestoreDB", f);
    }
    int InternalSelect(const std::string &s) override { return Answer("Select", s); }
    int InternalSelectAll(const std::string &t) override { return Answer("SelectAll", t); }
    int InternalSelectDB(const std::string &db, bool engineSwitch) override
    {
        // The flag is appended so that a test can tell the two ways of switching apart:
        // "SelectDB(sales,1)" with the engine switch and "SelectDB(sales,0)" without it.
        return Answer("SelectDB", db + (engineSwitch ? ",1" : ",0"));
    }
    int InternalSelectLimit(const std::string &t, int) override { return Answer("SelectLimit", t); }
    int InternalSelectResult(const std::string &s, TData &data, TStringList &) override
    {
        // Old rows are removed, so a successful select always looks like one without rows. The
        // list in the third parameter is left alone.
        data.clear();
        return Answer("SelectResult", s);
    }
    int InternalSelectStatistic(int n, int, const std::string &, const std::string &, const std::string &) override
    {
        return Answer("SelectStatistic", std::to_string(n));
    }
    // The value is only recorded. InternalGetAutocommit reads its own entry in Results, so after
    // switching on it still answers false; explain and isolation have the same gap between setting
    // and reading.
    void InternalSetAutoCommit(bool on) override { Answer("SetAutoCommit", on ? "1" : "0"); }
    void InternalSetExplain(bool on) override { Answer("SetExplain", on ? "1" : "0"); }
    int InternalSetFromDep(TVNTStmtHandle, const std::string &o, int) override { return Answer("SetFromDep", o); }
    int InternalSetInfo(const std::string &k, TVNTStmtHandle, const std::string &) override
    {
        return Answer("SetInfo", k);
    }
    void InternalSetIsolation(int level) override { Answer("SetIsolation", std::to_string(level)); }
    // Records the position and not the value, so the third parameter shows as "SetParam(3)" if
    // counted from one.
    int InternalSetParam(TVNTStmtHandle, int p, const std::string &) override
    {
        return Answer("SetParam", std::to_string(p));
    }
    int InternalSetToDep(TVNTStmtHandle, const std::string &o, int) override { return Answer("SetToDep", o); }
    // No transaction state is kept: a commit without a start answers 0 as well. The order of
    // start, commit and rollback can be checked in Calls alone.
    int InternalTxCommit(int id) override { return Answer("TxCommit", std::to_string(id)); }
    int InternalTxCommitSavePoint(const std::string &n) override { return Answer("TxCommitSavePoint", n); }
    int InternalTxRollback(int id) override { return Answer("TxRollback", std::to_string(id)); }
    int InternalTxRollbackToSavePoint(const std::string &n) override { return Answer("TxRollbackToSavePoint", n); }
    int InternalTxSetSavepoint(const std::string &n) override { return Answer("TxSetSavepoint", n); }
    int InternalTxStart(int id) override { return Answer("TxStart", std::to_string(id)); }
    int InternalUnInstallRepository() override { return Answer("UnInstallRepository"); }
    int InternalUnloadTable(const std::string &t, const std::string &, const std::string &, const std::string &,
                            const std::string &, bool, bool, int, int, bool, TVNTProgressEvent,
                            std::intptr_t) override
    {
        return Answer("UnloadTable", t);
    }
    int InternalUnloadToServer(const std::string &t, const std::string &, const std::string &, const std::string &,
                               bool, int, int) override
    {
        return Answer("UnloadToServer", t);
    }
    int InternalUnPrepareStmt(TVNTStmtHandle &h) override
    {
        // The handle is cleared before the answer, so it is gone even when the operation reports
        // an error or raises, and a second attempt would get null.
        h = nullptr;
        return Answer("UnPrepareStmt");
    }
    bool InternalUnquoteQualifier(const std::string &q, std::string &server, std::string &database, std::string &owner,
                                  std::string &name) override
    {
        server.clear();
        database.clear();
        owner.clear();
        // The text is not taken apart: "db.t1" comes back whole as the name, while server,
        // database and owner are empty.
        name = q;
        return Answer("UnquoteQualifier", q) == 0;
    }
    int InternalWriteBlob(const std::string &t, const std::string &, const std::string &, const std::string &, bool,
                          int) override
    {
        return Answer("WriteBlob", t);
    }
    int InternalWriteSmartBlob(const std::string &t, const std::string &, const std::string &, const std::string &,
                               bool, int) override
    {
        return Answer("WriteSmartBlob", t);
    }

private:
    // Guards Calls alone and is separate from the connection's own lock, so a test can take the
    // recorded calls while an operation is still held up in a hook.
    std::mutex m_callLock;
};

} // namespace vnt::test
