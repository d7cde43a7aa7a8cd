/*
 * Puts locking, events, transaction levels and helpers made on demand around the Internal calls
 * that engines supply. A forwarding call takes m_lock for writing or reading and keeps it until
 * the engine returns; break requests pass without it, as they must arrive while another call holds
 * it. Event handlers have a mutex of their own and are copied out before they are called. Nested
 * transactions form a stack, a number at the bottom and savepoint names above it, and are ended
 * innermost first. With a manager, the connection is on its live list from construction until just
 * before it is destroyed.
 */
#include "core/VNTConnection.h"

#include "core/VNTAnalyser.h"
#include "core/VNTBuiltinTexts.h"
#include "core/VNTNetTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTParser.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTLanguage.h"

#include <random>

namespace vnt {

namespace {

// Process-wide hooks that GetDBObj and NewDBObj call through, shared by the connections of all
// engines. They are atomic, so one can be exchanged while another thread is making objects. While
// a hook is null, the call returns and leaves the caller's reference untouched.
std::atomic<TVNTDataObjMaker> g_dataObjMaker{nullptr};
std::atomic<TVNTDBObjGetter> g_dbObjGetter{nullptr};

// Added to the count after it has fallen to 0 in Release, so that references taken and given back
// during the destructor cannot bring it to 0 again and delete the object twice.
constexpr int kTeardownRefCount = 1073741823;

// The number is the stack's size before the push: the second level, opened at size 1, is
// "SAVEPNT_1", the third "SAVEPNT_2". The leading letter lets GetLastTxId tell a savepoint from a
// transaction number.
std::string savepointName(std::size_t n) { return "SAVEPNT_" + std::to_string(n); }

} // namespace

// A whole method body, braces included, which is why no semicolon follows its uses. The guard
// lives until the Internal call has produced its result, so the lock covers the entire engine
// call. The commas of that call do no harm, as they stand inside its own parentheses.
#define VNT_WRITE(call)                                                                                            \
    {                                                                                                              \
        WriteGuard g_(m_lock);                                                                                     \
        return call;                                                                                               \
    }
// The same body with the lock shared among readers; such a call still waits for a writer to
// finish.
#define VNT_READ(call)                                                                                             \
    {                                                                                                              \
        ReadGuard g_(m_lock);                                                                                      \
        return call;                                                                                               \
    }

// ---- lifetime

TVNTConnection::TVNTConnection(IVNTDefinition *def, TVNTConnectionHost *manager)
    : m_manager(manager), m_definition(def)
{
    // A connection may be made without a manager. It is then on no live list, LocTxt gives empty
    // texts and GetDBManager an empty reference.
    if (m_manager) {
        m_manager->AddLiveConnection(this);
        m_registered = true;
    }
}

TVNTConnection::~TVNTConnection()
{
    // Release has normally removed the entry and cleared the flag already. This covers destruction
    // by another way, for instance when an engine's constructor throws after this base was built.
    if (m_registered && m_manager)
        m_manager->RemoveLiveConnection(this);
    // The helpers go first, while the definition and the manager are still set for a helper that
    // reaches back to them in its destructor.
    m_scriptParser.reset();
    m_parser.reset();
    m_analyser.reset();
    m_createDB = nullptr;
    m_definition = nullptr;
    m_manager = nullptr;
}

int TVNTConnection::Release()
{
    const int n = VNTDecRef(1);
    if (n == 0) {
        // Leave the live list while the count is 0, so the manager's try-add-ref
        // cannot hand the dying object out; then pin the count for the teardown.
        if (m_registered && m_manager) {
            m_manager->RemoveLiveConnection(this);
            // Cleared so that the destructor does not ask the manager to remove the entry a second
            // time.
            m_registered = false;
        }
        VNTDecRef(-kTeardownRefCount);
        delete this;
    }
    // Answered from the local copy, because no member may be touched after the delete.
    return n;
}

void *TVNTConnection::GetInterface(const Guid &iid)
{
    // This class answers for the connection interface alone and leaves other ids to the base.
    if (auto p = vntAnswer<IVNTConnection>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

// Null switches a hook off. Existing connections use the new function from their next call on, as
// they read the hook each time.
void TVNTConnection::SetDataObjMaker(TVNTDataObjMaker maker) { g_dataObjMaker.store(maker); }
void TVNTConnection::SetDBObjGetter(TVNTDBObjGetter getter) { g_dbObjGetter.store(getter); }

void TVNTConnection::SetCreateDB(IVNTCreateDBDialog *dialog)
{
    // Null is allowed: CreateDatabase then turns to the provider's dialog.
    Ref<IVNTCreateDBDialog> keep(dialog);
    {
        WriteGuard w(m_lock);
        std::swap(m_createDB, keep);
    }
    // The old dialog goes after the lock: its last release may run any code.
}

// ---- services for engines

void TVNTConnection::InitLanguage(IVNTLanguage *lang)
{
    // Without an m_connClass the language is not passed on and nothing is reported.
    WriteGuard g(m_lock);
    if (m_connClass)
        m_connClass->InitLang(lang);
}

void TVNTConnection::LocTxt(int id, std::string &text)
{
    // Emptied first, because the ways out below do not write to it: without a manager, a DB
    // manager behind it or a language the result is "". UserText takes that as the sign to use the
    // built-in text.
    text.clear();
    if (!m_manager)
        return;
    if (IVNTDBManager *mgr = m_manager->AsDBManager())
        if (Ref<IVNTLanguage> lang = mgr->GetLang())
            text = lang->Entry(id);
}

std::string TVNTConnection::LocTxt(int id)
{
    std::string s;
    LocTxt(id, s);
    return s;
}

std::string ProgramText(int id)
{
    // Asks for the language directly, where UserText goes through the connection's manager. An
    // entry that exists but is empty counts as missing, so the user sees the built-in text and not
    // a blank.
    if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
        if (std::string s = lang->Entry(id); !s.empty())
            return s;
    return BuiltinText(id);
}

std::string UserText(TVNTConnection &conn, int id)
{
    std::string s = conn.LocTxt(id);
    if (!s.empty())
        return s;
    return BuiltinText(id);
}

void TVNTConnection::ConnMessage(const std::string &text)
{
    // The handler runs with the write lock held, so messages from several threads reach it one
    // after the other. It must not wait for another thread that needs this connection, or both
    // would stand still.
    WriteGuard g(m_lock);
    TVNTMsgEvent e = GetOnMsg();
    if (e)
        e(this, text);
}

void TVNTConnection::Statement(int stmtKind, int objId, const std::string &text)
{
    TVNTStmtEvent e = GetOnStmt();
    if (!e)
        return;
    // Stored before the handler runs, so the handler can already read the new kind. When no
    // handler is set, the earlier value stays.
    m_lastStatementKind.store(stmtKind);
    e(this, stmtKind, objId, text);
}

int TVNTConnection::CheckPortConnection(const std::string &host, int port)
{
    // The ping decides first: a host that does not answer gives -1 and its port is not tried, even
    // if it would accept a connection. After an answered ping, 1 means the port is present and 0
    // that it is not.
    if (!Ping(host))
        return -1;
    return PortPresent(host, std::to_string(port)) ? 1 : 0;
}

// Makes a helper on the first request and hands out the same one afterwards. The connection keeps
// ownership, so a caller must neither delete the pointer nor use it after the connection is gone.
// If `make` throws or returns null, the slot stays empty and the next request tries again.
template <class T, class Make>
T *TVNTConnection::lazyMade(std::unique_ptr<T> &slot, Make make)
{
    ReadGuard r(m_lock);
    if (!slot) {
        // The usual case gets by with the read lock. The write lock is taken on top of it, so
        // m_lock must let a reading thread become the writer.
        WriteGuard w(m_lock);
        if (!slot) // another thread may have made it while this one upgraded
            slot.reset(make());
    }
    return slot.get();
}

TParser *TVNTConnection::GetParser()
{
    // The engine must return an object made with plain new, since the unique_ptr deletes it. The
    // same holds for the two getters below.
    return lazyMade(m_parser, [this] { return InternalGetParser(); });
}

TAnalyser *TVNTConnection::GetAnalyser()
{
    return lazyMade(m_analyser, [this] { return InternalGetAnalyser(); });
}

TScriptParser *TVNTConnection::GetScriptParser()
{
    return lazyMade(m_scriptParser, [this] { return InternalGetScriptParser(); });
}

int TVNTConnection::GetLastTxId()
{
    ReadGuard r(m_lock);
    // Searches from the top for an entry that begins with a digit and passes over savepoint names:
    // the stack "4711", "SAVEPNT_1" gives 4711. 0 stands for no number found and for one that does
    // not fit an int. EndTx calls this with the write lock held, so m_lock must let its writer
    // read as well.
    for (auto it = m_txStack.rbegin(); it != m_txStack.rend(); ++it)
        if (!it->empty() && (*it)[0] >= '0' && (*it)[0] <= '9') {
            try {
                return std::stoi(*it);
            } catch (const std::exception &) {
                return 0;
            }
        }
    return 0;
}

int TVNTConnection::GetUniqueTxId()
{
    // The number is drawn at random and not compared with those in use, so a repeat is improbable
    // but not excluded. One generator per thread makes a lock unnecessary. The range stays within
    // int, which lets GetLastTxId read the stored text back with stoi.
    thread_local std::mt19937 gen{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 2147483646)(gen);
}

std::vector<std::string> TVNTConnection::TxStack()
{
    ReadGuard r(m_lock);
    // A copy, which the caller can walk through without the lock; it shows the levels as they were
    // at this moment.
    return m_txStack;
}

// ---- no lock

Ref<IVNTDBManager> TVNTConnection::GetDBManager()
{
    return m_manager ? Ref<IVNTDBManager>(m_manager->AsDBManager()) : Ref<IVNTDBManager>();
}

Ref<IVNTDefinition> TVNTConnection::GetDefinition() { return m_definition; }

// m_txDepth repeats the size of m_txStack as an atomic, so the question is answered without
// m_lock, even during a long statement. Code that changes the stack must set it too, as TxStart,
// EndTx and ForgetTransactions do.
bool TVNTConnection::GetTxIsActive() { return m_txDepth.load() > 0; }

TVNTConnEvent TVNTConnection::GetOnConnect()
{
    // Returns a copy and frees the mutex before the caller invokes it, so a handler may itself set
    // or clear handlers. With the mutex still held that would deadlock, as std::mutex is not
    // recursive. A handler replaced in between can therefore still run once more.
    std::lock_guard<std::mutex> l(m_eventLock);
    return m_onConnect;
}
TVNTConnEvent TVNTConnection::GetOnDisconnect()
{
    std::lock_guard<std::mutex> l(m_eventLock);
    return m_onDisconnect;
}
TVNTErrorEvent TVNTConnection::GetOnError()
{
    std::lock_guard<std::mutex> l(m_eventLock);
    return m_onError;
}
TVNTMsgEvent TVNTConnection::GetOnMsg()
{
    std::lock_guard<std::mutex> l(m_eventLock);
    return m_onMsg;
}
TVNTStmtEvent TVNTConnection::GetOnStmt()
{
    std::lock_guard<std::mutex> l(m_eventLock);
    return m_onStmt;
}
void TVNTConnection::SetOnConnect(TVNTConnEvent e)
{
    // An empty function switches the event off, since the callers test their copy before using it.
    // The connection's lock is not needed, so handlers can be exchanged while a statement runs.
    std::lock_guard<std::mutex> l(m_eventLock);
    m_onConnect = std::move(e);
}
void TVNTConnection::SetOnDisconnect(TVNTConnEvent e)
{
    std::lock_guard<std::mutex> l(m_eventLock);
    m_onDisconnect = std::move(e);
}
void TVNTConnection::SetOnError(TVNTErrorEvent e)
{
    std::lock_guard<std::mutex> l(m_eventLock);
    m_onError = std::move(e);
}
void TVNTConnection::SetOnMsg(TVNTMsgEvent e)
{
    std::lock_guard<std::mutex> l(m_eventLock);
    m_onMsg = std::move(e);
}
void TVNTConnection::SetOnStmt(TVNTStmtEvent e)
{
    std::lock_guard<std::mutex> l(m_eventLock);
    m_onStmt = std::move(e);
}

void TVNTConnection::GetDBObj(const std::string &table, Ref<IVNTDBObject> &obj)
{
    // Loaded once into a local, so that the null test and the call see the same function even if
    // the hook is exchanged in between.
    if (TVNTDBObjGetter get = g_dbObjGetter.load())
        get(this, table, obj);
}

void TVNTConnection::NewDBObj(const std::string &table, Ref<IVNTDataObj> &obj)
{
    if (TVNTDataObjMaker make = g_dataObjMaker.load())
        make(this, table, obj);
}

int TVNTConnection::CreateDatabase(std::string &database)
{
    Ref<IVNTCreateDBDialog> dlg;
    {
        // Held just long enough to copy the reference. This method then runs the dialog without
        // the lock, so other calls are not shut out while it is open, and the copy keeps the
        // dialog alive if SetCreateDB replaces it meanwhile.
        ReadGuard r(m_lock);
        dlg = m_createDB;
    }
    if (!dlg) {
        Ref<IVNTCreateDBDialogProvider> provider;
        VNTCreateInterface(provider, false);
        if (provider)
            dlg = provider->GetCreateDBDialog();
    }
    // Neither this connection nor a provider had a dialog; `database` is left as it was.
    if (!dlg)
        return rc::NoCreateDBDialog;
    dlg->SetConnection(this);
    int result;
    // The dialog can outlive this connection, so it is detached on both ways out, after a result
    // and after an exception, which then goes on to the caller.
    try {
        // The dialog receives the engine's work as a function and so needs no knowledge of the
        // engine. The function holds `this`, so it must not be kept beyond Execute.
        result = dlg->Execute(database, [this](const TStringList &params) { return InternalCreateDatabase(params); });
    } catch (...) {
        dlg->SetConnection(nullptr);
        throw;
    }
    dlg->SetConnection(nullptr);
    return result;
}

// Lock-free on purpose: these are called from another thread while a statement
// or long action holds the connection's write lock, and must reach the engine
// while it runs.
void TVNTConnection::BreakAction() { InternalBreakAction(); }
int TVNTConnection::BreakSQL() { return InternalBreakSQL(); }

// ---- state changes

int TVNTConnection::connect(const std::string &database, int option)
{
    // Both guards last until the return, so the handlers below run with the write lock held,
    // unlike the one in Disconnect. They must not wait for another thread that uses this
    // connection.
    ReadGuard r(m_lock);
    WriteGuard w(m_lock);
    m_state = csConnecting;
    int result;
    try {
        result = InternalConnect(database, option);
    } catch (...) {
        // Keeps the state from staying at csConnecting. No event is raised here; the caller learns
        // of the failure from the exception.
        m_state = csDisconnected;
        throw;
    }
    if (result == rc::Ok) {
        m_state = csConnected;
        if (TVNTConnEvent e = GetOnConnect())
            e(this);
    } else {
        m_state = csDisconnected;
        // A refused attempt also raises OnDisconnect, so a handler must cope with one that no
        // OnConnect came before.
        if (TVNTConnEvent e = GetOnDisconnect())
            e(this);
    }
    return result;
}

int TVNTConnection::Disconnect()
{
    // Outlives the write guard below: the OnDisconnect handler runs under the read lock, where
    // other readers can go on but writers still wait.
    ReadGuard r(m_lock);
    int result = 0;
    std::exception_ptr failure;
    {
        WriteGuard w(m_lock);
        m_state = csDisconnecting;
        try {
            result = InternalDisconnect();
        } catch (...) {
            // Held back until the state is csDisconnected and the event has been raised, so
            // listeners hear of the disconnect even when the engine throws. Only then is it thrown
            // on to the caller.
            failure = std::current_exception();
        }
        m_state = csDisconnected;
    }
    if (TVNTConnEvent e = GetOnDisconnect())
        e(this);
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

void TVNTConnection::ForceDisconnect()
{
    ReadGuard r(m_lock);
    // In another state, such as csConnecting or csDisconnected, nothing happens and no event is
    // raised. The result code of Disconnect is dropped, but its exception passes through.
    if (m_state.load() == csConnected)
        Disconnect();
}

// ---- transactions

int TVNTConnection::TxStart(int &counter)
{
    WriteGuard w(m_lock);
    // Levels the server no longer holds (the user's own COMMIT ended them) are not nested into.
    if (!m_txStack.empty() && InternalServerTransactionState() == 0)
        ForgetTransactions();
    std::string entry;
    int result;
    // The first level is a real transaction, the further ones are savepoints within it. Three
    // starts that drew the number 4711 leave "4711", "SAVEPNT_1", "SAVEPNT_2" on the stack and a
    // depth of 3.
    if (m_txStack.empty()) {
        const int id = GetUniqueTxId();
        result = InternalTxStart(id);
        entry = std::to_string(id);
    } else {
        entry = savepointName(m_txStack.size());
        result = InternalTxSetSavepoint(entry);
    }
    // The level counts as open whatever the engine answered.
    counter = ++m_txCounter;
    // Pushed after an error code as well, so that each TxStart that returns can be paired with one
    // TxCommit or TxRollback. If the engine throws, this line is not reached and there is no level
    // to end.
    m_txStack.push_back(std::move(entry));
    // Taken from the stack and not from m_txCounter, which is not lowered when a level ends.
    m_txDepth = static_cast<int>(m_txStack.size());
    return result;
}

int TVNTConnection::EndTx(bool commit)
{
    WriteGuard w(m_lock);
    if (m_txStack.empty()) {
        // A transaction the user began with a statement is known to the server only.
        if (InternalServerTransactionState() == 1)
            return commit ? InternalTxCommit(0) : InternalTxRollback(0);
        // Reached for the answer 0 and also for a negative one: without a level of our own, only a
        // definite 1 lets the engine commit or roll back. The id passed above is 0, since no
        // number was drawn for the user's transaction.
        return rc::NoTransaction;
    }
    // The innermost level goes in every case, also when the engine fails or raises.
    struct Pop {
        // The destructor runs after the return expressions below have been evaluated, so
        // GetLastTxId and back() still see the level being ended. Popping earlier would make the
        // number 0 at the bottom level and name the wrong savepoint above it.
        TVNTConnection &c;
        ~Pop()
        {
            c.m_txStack.pop_back();
            c.m_txDepth = static_cast<int>(c.m_txStack.size());
        }
    } pop{*this};
    // The last level left ends the real transaction, under the number it was started with.
    if (m_txStack.size() == 1)
        return commit ? InternalTxCommit(GetLastTxId()) : InternalTxRollback(GetLastTxId());
    // With two levels open this names "SAVEPNT_1", the entry on top. The work done since then
    // passes into the level below and becomes final only when the bottom level commits.
    if (commit)
        return InternalTxCommitSavePoint(savepointName(m_txStack.size() - 1));
    // Undoes the work back to the innermost savepoint; the levels below it stay open with what
    // they did before.
    return InternalTxRollbackToSavePoint(m_txStack.back());
}

void TVNTConnection::ForgetTransactions()
{
    // Drops the bookkeeping only and sends nothing to the server. It takes no lock itself: TxStart
    // calls it with the write lock held, and another caller needs that lock too.
    m_txStack.clear();
    m_txDepth = 0;
}

int TVNTConnection::TxCommit() { return EndTx(true); }
int TVNTConnection::TxRollback() { return EndTx(false); }

// ---- operations with more than the template

int TVNTConnection::BreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback)
{
    // The engines arm and disarm before they return (a watcher is running or joined),
    // so no pause is needed here: one would cost every statement its length.
    WriteGuard w(m_lock);
    return InternalBreakCallBack(intervalMs, value, std::move(callback));
}

int TVNTConnection::SelectDB(const std::string &database) VNT_READ(InternalSelectDB(database, false))

int TVNTConnection::ListDebugLeftovers(TData &rows)
{
    WriteGuard w(m_lock);
    // Emptied here, so that an engine which fails before writing leaves no rows of an earlier call
    // for the caller to take as new.
    rows.clear();
    return InternalListDebugLeftovers(rows);
}

int TVNTConnection::ReadDebugRoutines(TStringList &names, TStringList &signatures)
{
    WriteGuard w(m_lock);
    names.Clear();
    signatures.Clear();
    return InternalReadDebugRoutines(names, signatures);
}

// ---- write lock

int TVNTConnection::ChangeUser(const std::string &user, const std::string &password, const std::string &database)
    VNT_WRITE(InternalChangeUser(user, password, database))
void TVNTConnection::CloneConnection(Ref<IVNTConnection> &clone)
{
    // The caller's old object goes before the lock is taken, as its last release may run other
    // code. An engine that makes no clone leaves null behind, which is what
    // TCallBackThread::cancelStatement tests for.
    clone = nullptr;
    WriteGuard w(m_lock);
    InternalCloneConnection(clone);
}
int TVNTConnection::Close() VNT_WRITE(InternalClose())
int TVNTConnection::ClosePrepared(TVNTStmtHandle stmt) VNT_WRITE(InternalClosePrepared(stmt))
int TVNTConnection::NextResults() VNT_WRITE(InternalNextResults())
int TVNTConnection::PrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int flag)
    VNT_WRITE(InternalPrepareStmt(stmt, handle, flag))
int TVNTConnection::SelectResult(const std::string &stmt, TData &data, TStringList &info)
    VNT_WRITE(InternalSelectResult(stmt, data, info))
int TVNTConnection::UnPrepareStmt(TVNTStmtHandle &stmt) VNT_WRITE(InternalUnPrepareStmt(stmt))
void TVNTConnection::GetSessionID(std::string &id)
{
    WriteGuard w(m_lock);
    InternalGetSessionID(id);
}
void TVNTConnection::SetAutoCommit(bool on)
{
    WriteGuard w(m_lock);
    InternalSetAutoCommit(on);
}
void TVNTConnection::SetExplain(bool on)
{
    WriteGuard w(m_lock);
    InternalSetExplain(on);
}
void TVNTConnection::SetIsolation(int level)
{
    WriteGuard w(m_lock);
    InternalSetIsolation(level);
}

// Where a method here takes a progress callback, an engine that calls it before returning does so
// with the write lock held, so the callback must not wait for another thread using this
// connection. BreakAction and BreakSQL still get through, as they take no lock.
int TVNTConnection::AddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode)
    VNT_WRITE(InternalAddParam(stmt, position, name, typeCode))
int TVNTConnection::BackupDB(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                             int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
    VNT_WRITE(InternalBackupDB(database, folder, lists, threadCount, std::move(progress), tag, options, kinds))
int TVNTConnection::Backup(const std::string &kind, const std::string &file, int objId)
    VNT_WRITE(InternalBackup(kind, file, objId))
int TVNTConnection::Backup(const std::string &kind, const std::string &file, const std::string &objName)
    VNT_WRITE(InternalBackup(kind, file, objName))
int TVNTConnection::ChangePW(const std::string &user, const std::string &oldPassword, const std::string &newPassword)
    VNT_WRITE(InternalChangePW(user, oldPassword, newPassword))
int TVNTConnection::CheckServerPort() VNT_WRITE(InternalCheckServerPort())
int TVNTConnection::CheckStatus(int code) VNT_WRITE(InternalCheckStatus(code))
int TVNTConnection::CheckSyntax(const std::string &stmt) VNT_WRITE(InternalCheckSyntax(stmt))
int TVNTConnection::CreateDebugVersion(const std::string &kind, const std::string &name, int objId)
    VNT_WRITE(InternalCreateDebugVersion(kind, name, objId))
int TVNTConnection::CreateOriginalVersion(const std::string &kind, std::string &name, int &routineId, bool textOnly,
                                          TIntVector &positions, std::string &original)
    VNT_WRITE(InternalCreateOriginalVersion(kind, name, routineId, textOnly, positions, original))
int TVNTConnection::DebugCheckFlowEntry(const std::string &session) VNT_WRITE(InternalDebugCheckFlowEntry(session))
int TVNTConnection::DebugCheckProcessEntry(const std::string &session)
    VNT_WRITE(InternalDebugCheckProcessEntry(session))
int TVNTConnection::DebugCreateScript(int objType, const std::string &name, const TStringList &params,
                                      std::string &script)
    VNT_WRITE(InternalDebugCreateScript(objType, name, params, script))
int TVNTConnection::DebugDelDebugVars(const std::string &session, const std::string &routine)
    VNT_WRITE(InternalDebugDelDebugVars(session, routine))
int TVNTConnection::DebugDelFlowEntries(const std::string &session) VNT_WRITE(InternalDebugDelFlowEntries(session))
int TVNTConnection::DebugEnd(const std::string &session, const std::string &routine)
    VNT_WRITE(InternalDebugEnd(session, routine))
int TVNTConnection::DebugInit(const std::string &session, const std::string &client, const std::string &routine)
    VNT_WRITE(InternalDebugInit(session, client, routine))
int TVNTConnection::DebugNextStep(const std::string &session, const std::string &routine,
                                  const std::string &expected, TData &rows)
    VNT_WRITE(InternalDebugNextStep(session, routine, expected, rows))
int TVNTConnection::DebugReadValues(const std::string &session, const std::string &routine, TData &rows)
    VNT_WRITE(InternalDebugReadValues(session, routine, rows))
int TVNTConnection::DebugReadVars(const std::string &routine, TData &rows) VNT_WRITE(InternalDebugReadVars(routine, rows))
int TVNTConnection::DebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                            const TIntVector &positions)
    VNT_WRITE(InternalDebugRefreshBreakpoints(session, routine, positions))
int TVNTConnection::DebugStart(const std::string &session, const std::string &routine)
    VNT_WRITE(InternalDebugStart(session, routine))
int TVNTConnection::DebugStartPause(const std::string &session, const std::string &client, const std::string &routine)
    VNT_WRITE(InternalDebugStartPause(session, client, routine))
int TVNTConnection::DebugStartStop(const std::string &session, const std::string &routine, const std::string &user,
                                   const std::string &host)
    VNT_WRITE(InternalDebugStartStop(session, routine, user, host))
int TVNTConnection::DebugStep(const std::string &session, const std::string &client, const std::string &routine)
    VNT_WRITE(InternalDebugStep(session, client, routine))
int TVNTConnection::DebugStopRunning(const std::string &session, const std::string &client, const std::string &routine)
    VNT_WRITE(InternalDebugStopRunning(session, client, routine))
int TVNTConnection::DebugStopWaiting(const std::string &session, const std::string &routine)
    VNT_WRITE(InternalDebugStopWaiting(session, routine))
int TVNTConnection::DebugWriteValues(const std::string &session, const std::string &routine,
                                     const std::string &variable, const std::string &value)
    VNT_WRITE(InternalDebugWriteValues(session, routine, variable, value))
int TVNTConnection::DelServerFile(const std::string &file) VNT_WRITE(InternalDelServerFile(file))
int TVNTConnection::Drop(const std::string &kind, const std::string &name) VNT_WRITE(InternalDrop(kind, name))
int TVNTConnection::EmptyTable(const std::string &table) VNT_WRITE(InternalEmptyTable(table))
int TVNTConnection::ExecDirect(const std::string &stmt) VNT_WRITE(InternalExecDirect(stmt))
int TVNTConnection::FetchNext() VNT_WRITE(InternalFetchNext())
int TVNTConnection::FilterLine(const TVNTFilterData &line, std::string &sql) VNT_WRITE(InternalFilterLine(line, sql))
int TVNTConnection::FilterText(const std::vector<TVNTFilterData> &lines, TStringList &sql)
    VNT_WRITE(InternalFilterText(lines, sql))
int TVNTConnection::GetInfo(const std::string &kind, int objId) VNT_WRITE(InternalGetInfo(kind, objId))
int TVNTConnection::GetInfo(const std::string &kind, const std::string &objName) VNT_WRITE(InternalGetInfo(kind, objName))
int TVNTConnection::GetObjID(const std::string &kind, const std::string &name, int &objId)
    VNT_WRITE(InternalGetObjID(kind, name, objId))
int TVNTConnection::GetSelect(bool distinct, IVNTDefinition *section, IVNTSelColumns *columns,
                              const std::string &filter, std::string &sql)
    VNT_WRITE(InternalGetSelect(distinct, section, columns, filter, sql))
int TVNTConnection::InstallRepository() VNT_WRITE(InternalInstallRepository())
bool TVNTConnection::IsSimpleType(int typeCode) VNT_WRITE(InternalIsSimpleType(typeCode))
bool TVNTConnection::IsSystable(const std::string &table) VNT_WRITE(InternalIsSystable(table))
bool TVNTConnection::IsSystable(int tableId) VNT_WRITE(InternalIsSystable(tableId))
int TVNTConnection::KillSession(const std::string &sessionId, bool connection)
    VNT_WRITE(InternalKillSession(sessionId, connection))
int TVNTConnection::LoadExplainFile(std::string &remote, std::string &local) VNT_WRITE(InternalLoadExplainFile(remote, local))
int TVNTConnection::LoadFromServer(const std::string &table, const std::string &serverFile, const std::string &columns,
                                   const std::string &separator, bool clearFirst)
    VNT_WRITE(InternalLoadFromServer(table, serverFile, columns, separator, clearFirst))
int TVNTConnection::LoadTable(const std::string &table, const std::string &file, int duplicateAction,
                              const std::string &columns, const std::string &separator, int skipLines, bool clearFirst,
                              bool finalFlag, TVNTProgressEvent progress, std::intptr_t tag)
    VNT_WRITE(InternalLoadTable(table, file, duplicateAction, columns, separator, skipLines, clearFirst, finalFlag,
                                std::move(progress), tag))
int TVNTConnection::NextSerial(int tableId, std::int64_t &value) VNT_WRITE(InternalNextSerial(tableId, value))
int TVNTConnection::NextSerial(const std::string &table, std::int64_t &value) VNT_WRITE(InternalNextSerial(table, value))
int TVNTConnection::OpenPrepared(TVNTStmtHandle stmt) VNT_WRITE(InternalOpenPrepared(stmt))
int TVNTConnection::PrepFromDep(TVNTStmtHandle &handle) VNT_WRITE(InternalPrepFromDep(handle))
int TVNTConnection::PrepToDep(TVNTStmtHandle &handle) VNT_WRITE(InternalPrepToDep(handle))
int TVNTConnection::PrepInfo(const std::string &kind, TVNTStmtHandle &handle) VNT_WRITE(InternalPrepInfo(kind, handle))
bool TVNTConnection::QuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                                    const std::string &name, std::string &qualified)
    VNT_WRITE(InternalQuoteQualifier(server, database, owner, name, qualified))
int TVNTConnection::ProcessBackupFile(const std::string &file, std::string &database, std::string &delimiter,
                                      TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag)
    VNT_WRITE(InternalProcessBackupFile(file, database, delimiter, lists, std::move(progress), tag))
int TVNTConnection::RefreshTableStatistics(const std::string &table) VNT_WRITE(InternalRefreshTableStatistics(table))
int TVNTConnection::RestoreDB(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                              const std::string &delimiter, int logMode, const std::string &storageSpace,
                              int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
    VNT_WRITE(InternalRestoreDB(file, database, lists, delimiter, logMode, storageSpace, threadCount,
                                std::move(progress), tag, options, kinds))
int TVNTConnection::Select(const std::string &stmt) VNT_WRITE(InternalSelect(stmt))
int TVNTConnection::SelectKnown(const std::string &stmt, const TVNTStatementKind &kind)
    VNT_WRITE(InternalSelectKnown(stmt, kind))
int TVNTConnection::SelectAll(const std::string &table) VNT_WRITE(InternalSelectAll(table))
int TVNTConnection::SelectLimit(const std::string &table, int rows) VNT_WRITE(InternalSelectLimit(table, rows))
int TVNTConnection::SelectStatistic(int statistic, int objType, const std::string &database, const std::string &object,
                                    const std::string &subObject)
    VNT_WRITE(InternalSelectStatistic(statistic, objType, database, object, subObject))
int TVNTConnection::SetParam(TVNTStmtHandle stmt, int position, const std::string &value)
    VNT_WRITE(InternalSetParam(stmt, position, value))
int TVNTConnection::SetFromDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode)
    VNT_WRITE(InternalSetFromDep(stmt, objIdOrName, kindCode))
int TVNTConnection::SetToDep(TVNTStmtHandle stmt, const std::string &objIdOrName, int kindCode)
    VNT_WRITE(InternalSetToDep(stmt, objIdOrName, kindCode))
int TVNTConnection::SetInfo(const std::string &kind, TVNTStmtHandle stmt, const std::string &objIdOrName)
    VNT_WRITE(InternalSetInfo(kind, stmt, objIdOrName))
int TVNTConnection::SwitchToAdminMode() VNT_WRITE(InternalSwitchToAdminMode())
int TVNTConnection::UnInstallRepository() VNT_WRITE(InternalUnInstallRepository())
int TVNTConnection::UnloadTable(const std::string &tableOrQuery, const std::string &file, const std::string &columns,
                                const std::string &where, const std::string &separator, bool header, bool allRows,
                                int firstRow, int lastRow, bool overwrite, TVNTProgressEvent progress,
                                std::intptr_t tag)
    VNT_WRITE(InternalUnloadTable(tableOrQuery, file, columns, where, separator, header, allRows, firstRow, lastRow,
                                  overwrite, std::move(progress), tag))
int TVNTConnection::UnloadToServer(const std::string &table, const std::string &serverFile, const std::string &where,
                                   const std::string &separator, bool allRows, int firstRow, int lastRow)
    VNT_WRITE(InternalUnloadToServer(table, serverFile, where, separator, allRows, firstRow, lastRow))
int TVNTConnection::WriteBlob(const std::string &table, const std::string &column, const std::string &where,
                              const std::string &value, bool setNull, int typeCode)
    VNT_WRITE(InternalWriteBlob(table, column, where, value, setNull, typeCode))
int TVNTConnection::WriteSmartBlob(const std::string &table, const std::string &column, const std::string &where,
                                   const std::string &value, bool setNull, int typeCode)
    VNT_WRITE(InternalWriteSmartBlob(table, column, where, value, setNull, typeCode))

// ---- read lock

bool TVNTConnection::Eof() VNT_READ(InternalGetEof())
int TVNTConnection::FieldCount(int &count) VNT_READ(InternalFieldCount(count))
int TVNTConnection::FieldName(int index, std::string &name) VNT_READ(InternalFieldName(index, name))
int TVNTConnection::FieldType(int index, int &typeCode) VNT_READ(InternalFieldType(index, typeCode))
int TVNTConnection::FieldValue(int column, std::string &value, bool &isNull, std::string *blob)
    VNT_READ(InternalFieldValue(column, value, isNull, blob))

int TVNTConnection::FieldValues(int count, std::vector<std::string> &values, std::vector<std::uint8_t> &nulls)
{
    // A negative count is taken as 0; cast directly, it would ask resize for an enormous vector.
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    values.resize(n);
    nulls.resize(n);
    ReadGuard g(m_lock);
    int rc = 0;
    for (std::size_t c = 0; c < n; ++c) {
        bool isNull = false;
        // The engine counts columns from 1, the vectors from 0.
        const int r = InternalFieldValue(static_cast<int>(c) + 1, values[c], isNull, nullptr);
        nulls[c] = isNull ? 1 : 0;
        // The first error is kept and the loop goes on, so later columns are still read. If column
        // 2 of 3 fails with 5 and column 3 with 7, the result is 5 and all three entries have been
        // attempted.
        if (r != 0 && rc == 0)
            rc = r;
    }
    return rc;
}

int TVNTConnection::InternalRowValues(int count, std::string_view *values, std::uint8_t *nulls)
{
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    // The buffer grows but does not shrink here, so its strings can be used again for the
    // following rows. It must have its size before the first view is taken, because growing may
    // move the strings and leave views dangling.
    if (m_rowTexts.size() < n)
        m_rowTexts.resize(n);
    int rc = 0;
    for (std::size_t c = 0; c < n; ++c) {
        bool isNull = false;
        const int r = InternalFieldValue(static_cast<int>(c) + 1, m_rowTexts[c], isNull, nullptr);
        // Taken after the engine has written the text, since writing may move the string's memory.
        // The view holds until the next row is read into the same buffer, so a taker that keeps a
        // value must copy it.
        values[c] = m_rowTexts[c];
        nulls[c] = isNull ? 1 : 0;
        if (r != 0 && rc == 0)
            rc = r;
    }
    return rc;
}

int TVNTConnection::FetchRows(int count, int maxRows, const TVNTRowTaker &take, int &taken)
{
    taken = 0;
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    // Held for the whole block and not row by row, so no other writer can move the cursor in
    // between. The taker runs inside it and should be quick.
    WriteGuard g(m_lock);
    m_rowViews.resize(n);
    m_rowNulls.resize(n);
    // The limit is tested before the fetch, so no row is fetched and then lost. With 5 rows and a
    // maxRows of 3 the first call takes rows 1 to 3, and the next one begins with row 4.
    while (taken < maxRows) {
        // On an error `taken` still tells how many rows were handed over before it.
        if (const int rc = InternalFetchNext(); rc != 0)
            return rc;
        if (InternalGetEof())
            return 0;
        // A row with an unreadable column is handed over all the same, marked as failed, and the
        // loop continues if the taker agrees. With a count of 0 no column is read and the row is
        // not marked.
        const bool failed = n > 0 && InternalRowValues(count, m_rowViews.data(), m_rowNulls.data()) != 0;
        // Counted before the taker answers, so the row at which it says stop is included.
        ++taken;
        if (!take(m_rowViews.data(), m_rowNulls.data(), failed))
            break;
    }
    return 0;
}

bool TVNTConnection::TakeRowValue(int index, std::string &text)
{
    WriteGuard g(m_lock);
    return InternalTakeRowValue(index, text);
}

// The answer of an engine that does not offer this: false, with the text left untouched.
bool TVNTConnection::InternalTakeRowValue(int, std::string &) { return false; }

// These questions wait while another thread holds the write lock, which can be as long as its
// statement runs. GetTxIsActive does not wait, as it reads an atomic.
bool TVNTConnection::GetAutocommit() VNT_READ(InternalGetAutocommit())
bool TVNTConnection::GetExplain() VNT_READ(InternalGetExplain())
int TVNTConnection::GetIsolation() VNT_READ(InternalGetIsolation())
int TVNTConnection::GetRowsAffected() VNT_READ(InternalGetRowsAffected())
void TVNTConnection::GetSQLInfo(std::string &info)
{
    ReadGuard r(m_lock);
    InternalGetSQLInfo(info);
}
bool TVNTConnection::IsBlobType(int typeCode) VNT_READ(InternalIsBlobType(typeCode))
// No lock: a pure reading of a code and a text, asked also while a statement holds the lock.
bool TVNTConnection::IsConnectionLost(int code, const std::string &errorText)
{
    return InternalIsConnectionLost(code, errorText);
}
int TVNTConnection::CheckSession() VNT_WRITE(InternalCheckSession())
int TVNTConnection::SessionNumber() VNT_READ(InternalSessionNumber())
int TVNTConnection::ServerTransactionState() VNT_READ(InternalServerTransactionState())
void TVNTConnection::BeginSessionSpan(std::unique_ptr<TVNTSessionSpan> &span)
{
    WriteGuard g(m_lock);
    InternalBeginSessionSpan(span);
}

bool TVNTConnection::UserWorkOpen() VNT_READ(InternalHoldsOpenWork())

bool TVNTConnection::InternalHoldsOpenWork()
{
    // The server's answer outranks our own count: 1 means open and 0 means nothing open, even with
    // a level still on our stack. A negative answer settles nothing, so m_txDepth decides: -1 with
    // a depth of 1 gives true, -1 with a depth of 0 gives false.
    const int server = InternalServerTransactionState();
    return server == 1 || (server < 0 && m_txDepth.load() > 0);
}

// "Der Vorgang beginnt nicht, solange auf dieser Verbindung eine Transaktion offen ist, ..."
std::string TVNTConnection::OpenWorkText() { return UserText(*this, 70350); }
bool TVNTConnection::IsDateTimeType(int typeCode) VNT_READ(InternalIsDateTimeType(typeCode))
bool TVNTConnection::IsDateType(int typeCode) VNT_READ(InternalIsDateType(typeCode))
bool TVNTConnection::IsExtBlobType(int typeCode) VNT_READ(InternalIsExtBlobType(typeCode))
bool TVNTConnection::IsFloatType(int typeCode) VNT_READ(InternalIsFloatType(typeCode))
bool TVNTConnection::IsIntType(int typeCode) VNT_READ(InternalIsIntType(typeCode))
bool TVNTConnection::IsTimeType(int typeCode) VNT_READ(InternalIsTimeType(typeCode))
std::int64_t TVNTConnection::LastSerial() VNT_READ(InternalLastSerial())
bool TVNTConnection::NeedQuotedString(int typeCode) VNT_READ(InternalNeedQuotedString(typeCode))
bool TVNTConnection::UnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                      std::string &owner, std::string &name)
    VNT_READ(InternalUnquoteQualifier(qualified, server, database, owner, name))

// ---- errors

void TVNTConnection::AddError(int errorNo, int secCode, int position, const std::string &text)
{
    WriteGuard w(m_lock);
    // The error is queued under the id of the calling thread, and the connection is not passed
    // along. An error added on a helper thread is therefore filed under that thread and not under
    // the one that started the work.
    VNTQueueConnectionError(VNTCurrentThreadId(), errorNo, secCode, position, text);
}

} // namespace vnt
