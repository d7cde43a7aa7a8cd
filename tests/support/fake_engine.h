#pragma once
// A small engine for tests of the connection base and of code that works on
// IVNTConnection: every Internal* operation records its name (with its main
// argument) in Calls and answers what Results holds for that name (0 when
// nothing is set); a name in Throws raises EInternal instead. Hooks[name] runs
// inside the operation, while the connection's lock is held, before it answers.
// Header-only, so any test folder can use it.
#include "core/VNTAnalyser.h"
#include "core/VNTConnection.h"
#include "core/VNTParser.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTConnectionMeta.h"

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
    bool ParseScript(std::string_view text, std::intptr_t, TVNTProgressEvent progress, std::intptr_t tag) override
    {
        Clear();
        std::size_t start = 0;
        bool ok = true;
        while (start < text.size()) {
            const auto end = text.find(';', start);
            const std::string_view stmt = text.substr(start, end == std::string_view::npos ? end : end - start);
            if (end == std::string_view::npos && stmt.find_first_not_of(" \r\n\t") != std::string_view::npos) {
                ErrorOffset = static_cast<int>(start);
                ok = false;
                break;
            }
            if (end == std::string_view::npos)
                break;
            Statements.AddText(std::string(stmt));
            StartOffsets.Add(static_cast<int>(start));
            FirstLines.Add(DoPosToLine(static_cast<int>(start)));
            LineCounts.Add(1);
            start = end + 1;
        }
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
    bool Analyse(std::string_view text, int stmtKind) override
    {
        Clear();
        StmtKind = stmtKind;
        std::string t(text);
        std::size_t pos = t.find(' ');
        while (pos != std::string::npos) {
            const auto next = t.find(' ', pos + 1);
            const std::string word = t.substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
            if (!word.empty())
                AddName(word, Names);
            pos = next;
        }
        return Names.Count() > 0;
    }
};

class TFakeConnection;

class TFakeEngineClass : public TVNTConnectionClass {
public:
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override;
    void ConnectParams(TStringList &params) const override
    {
        params.Add("HOSTNAME=");
        params.Add("DATABASE=");
    }
    int GetConnFlag() const override { return 8; }
    std::string GetConnID() const override { return "FAKE_DRIVER"; }
    static const TFakeEngineClass &Instance()
    {
        static const TFakeEngineClass c;
        return c;
    }

protected:
    void InternalInitLang(IVNTLanguage *) const override {}
};

class TFakeConnection : public TVNTConnection {
public:
    TFakeConnection(IVNTDefinition *def = nullptr, TVNTConnectionHost *manager = nullptr)
        : TVNTConnection(def, manager)
    {
        SetConnClass(&TFakeEngineClass::Instance());
    }

    std::vector<std::string> Calls;
    std::map<std::string, int> Results;
    std::set<std::string> Throws;
    std::map<std::string, std::function<void()>> Hooks;
    int ParserMade = 0, AnalyserMade = 0, ScriptParserMade = 0;
    std::function<void()> OnDestroy;

    // Calls recorded since the last call of this, then forgotten.
    std::vector<std::string> TakeCalls()
    {
        std::lock_guard<std::mutex> l(m_callLock);
        return std::exchange(Calls, {});
    }

    Ref<IVNTConnectionMeta> GetMeta() override { return {}; }
    void GetConnectionID(std::string &id) override { id = "FAKE_DRIVER"; }
    int GetConnectionFlag() override { return 8; }

    ~TFakeConnection() override
    {
        if (OnDestroy)
            OnDestroy();
    }

protected:
    int Answer(const std::string &name, const std::string &arg = {})
    {
        {
            std::lock_guard<std::mutex> l(m_callLock);
            Calls.push_back(arg.empty() ? name : name + "(" + arg + ")");
        }
        if (auto h = Hooks.find(name); h != Hooks.end() && h->second)
            h->second();
        if (Throws.count(name))
            throw EInternal(name + " failed");
        auto it = Results.find(name);
        return it == Results.end() ? 0 : it->second;
    }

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
    int InternalBreakCallBack(int ms, std::intptr_t, TVNTBreakEvent) override
    {
        return Answer("BreakCallBack", std::to_string(ms));
    }
    int InternalBreakSQL() override { return Answer("BreakSQL"); }
    int InternalChangePW(const std::string &u, const std::string &, const std::string &) override
    {
        return Answer("ChangePW", u);
    }
    int InternalChangeUser(const std::string &u, const std::string &, const std::string &) override
    {
        return Answer("ChangeUser", u);
    }
    int InternalCheckServerPort() override { return Answer("CheckServerPort"); }
    int InternalCheckStatus(int code) override { return Answer("CheckStatus", std::to_string(code)); }
    int InternalCheckSyntax(const std::string &s) override { return Answer("CheckSyntax", s); }
    void InternalCloneConnection(Ref<IVNTConnection> &clone) override
    {
        Answer("CloneConnection");
        clone = Ref<IVNTConnection>(TVNTObject::Create<TFakeConnection>(GetDefinition().get(), Manager()));
    }
    int InternalClose() override { return Answer("Close"); }
    int InternalClosePrepared(TVNTStmtHandle) override { return Answer("ClosePrepared"); }
    int InternalConnect(const std::string &db, int) override { return Answer("Connect", db); }
    int InternalCreateDatabase(const TStringList &params) override { return Answer("CreateDatabase", params.Text()); }
    int InternalCreateDebugVersion(const std::string &, const std::string &n, int) override
    {
        return Answer("CreateDebugVersion", n);
    }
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
    int InternalDrop(const std::string &k, const std::string &n) override { return Answer("Drop", k + " " + n); }
    int InternalEmptyTable(const std::string &t) override { return Answer("EmptyTable", t); }
    int InternalExecDirect(const std::string &s) override { return Answer("ExecDirect", s); }
    int InternalFetchNext() override { return Answer("FetchNext"); }
    int InternalFieldCount(int &count) override
    {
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
        v.clear();
        isNull = true;
        return Answer("FieldValue", std::to_string(c));
    }
    int InternalFilterLine(const TVNTFilterData &l, std::string &sql) override
    {
        sql = l.Field;
        return Answer("FilterLine", l.Field);
    }
    int InternalFilterText(const std::vector<TVNTFilterData> &, TStringList &) override { return Answer("FilterText"); }
    TAnalyser *InternalGetAnalyser() override
    {
        ++AnalyserMade;
        return new TFakeAnalyser;
    }
    bool InternalGetAutocommit() override { return Answer("GetAutocommit") != 0; }
    bool InternalGetEof() override { return Answer("GetEof") != 0; }
    bool InternalGetExplain() override { return Answer("GetExplain") != 0; }
    int InternalGetInfo(const std::string &k, int) override { return Answer("GetInfo", k); }
    int InternalGetInfo(const std::string &k, const std::string &) override { return Answer("GetInfoByName", k); }
    int InternalGetIsolation() override { return Answer("GetIsolation"); }
    int InternalGetObjID(const std::string &, const std::string &n, int &id) override
    {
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
        sql.clear();
        return Answer("GetSelect", f);
    }
    void InternalGetSessionID(std::string &id) override { id = std::to_string(Answer("GetSessionID")); }
    void InternalGetSQLInfo(std::string &info) override
    {
        info.clear();
        Answer("GetSQLInfo");
    }
    int InternalInstallRepository() override { return Answer("InstallRepository"); }
    bool InternalIsBlobType(int t) override { return Answer("IsBlobType", std::to_string(t)) != 0; }
    bool InternalIsDateTimeType(int t) override { return Answer("IsDateTimeType", std::to_string(t)) != 0; }
    bool InternalIsDateType(int t) override { return Answer("IsDateType", std::to_string(t)) != 0; }
    bool InternalIsExtBlobType(int t) override { return Answer("IsExtBlobType", std::to_string(t)) != 0; }
    bool InternalIsFloatType(int t) override { return Answer("IsFloatType", std::to_string(t)) != 0; }
    bool InternalIsIntType(int t) override { return Answer("IsIntType", std::to_string(t)) != 0; }
    bool InternalIsSimpleType(int t) override { return Answer("IsSimpleType", std::to_string(t)) != 0; }
    bool InternalIsSystable(const std::string &t) override { return Answer("IsSystable", t) != 0; }
    bool InternalIsSystable(int id) override { return Answer("IsSystableById", std::to_string(id)) != 0; }
    bool InternalIsTimeType(int t) override { return Answer("IsTimeType", std::to_string(t)) != 0; }
    int InternalKillSession(const std::string &s, bool) override { return Answer("KillSession", s); }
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
    int InternalNextSerial(int id, int &v) override
    {
        v = 0;
        return Answer("NextSerial", std::to_string(id));
    }
    int InternalNextSerial(const std::string &t, int &v) override
    {
        v = 0;
        return Answer("NextSerialByName", t);
    }
    int InternalOpenPrepared(TVNTStmtHandle) override { return Answer("OpenPrepared"); }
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
    bool InternalQuoteQualifier(const std::string &, const std::string &, const std::string &, const std::string &n,
                                std::string &q) override
    {
        q = n;
        return Answer("QuoteQualifier", n) == 0;
    }
    int InternalReadDebugRoutines(TStringList &names, TStringList &) override
    {
        const int r = Answer("ReadDebugRoutines", std::to_string(names.Count()));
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
        return Answer("SelectDB", db + (engineSwitch ? ",1" : ",0"));
    }
    int InternalSelectLimit(const std::string &t, int) override { return Answer("SelectLimit", t); }
    int InternalSelectResult(const std::string &s, TData &data, TStringList &) override
    {
        data.clear();
        return Answer("SelectResult", s);
    }
    int InternalSelectStatistic(int n, int, const std::string &, const std::string &, const std::string &) override
    {
        return Answer("SelectStatistic", std::to_string(n));
    }
    void InternalSetAutoCommit(bool on) override { Answer("SetAutoCommit", on ? "1" : "0"); }
    void InternalSetExplain(bool on) override { Answer("SetExplain", on ? "1" : "0"); }
    int InternalSetFromDep(TVNTStmtHandle, const std::string &o, int) override { return Answer("SetFromDep", o); }
    int InternalSetInfo(const std::string &k, TVNTStmtHandle, const std::string &) override
    {
        return Answer("SetInfo", k);
    }
    void InternalSetIsolation(int level) override { Answer("SetIsolation", std::to_string(level)); }
    int InternalSetParam(TVNTStmtHandle, int p, const std::string &) override
    {
        return Answer("SetParam", std::to_string(p));
    }
    int InternalSetToDep(TVNTStmtHandle, const std::string &o, int) override { return Answer("SetToDep", o); }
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
        h = nullptr;
        return Answer("UnPrepareStmt");
    }
    bool InternalUnquoteQualifier(const std::string &q, std::string &server, std::string &database, std::string &owner,
                                  std::string &name) override
    {
        server.clear();
        database.clear();
        owner.clear();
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
    std::mutex m_callLock;
};

inline TVNTConnection *TFakeEngineClass::Create(IVNTDefinition *def, TVNTConnectionHost *manager) const
{
    return TVNTObject::Create<TFakeConnection>(def, manager);
}

} // namespace vnt::test
