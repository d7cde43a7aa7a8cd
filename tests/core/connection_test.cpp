// The connection base: lock and dispatch, state and events, the transaction stack,
// the cached parser objects, the create-database dialog and teardown.
#include "support/fake_engine.h"

#include "core/interfaces/IVNTCreateDBDialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace vnt;
using namespace vnt::test;
using namespace std::chrono_literals;

namespace {

// Runs f on a thread and reports whether it finished within the time-out; a late
// thread is still waited for, so its stack outlives it.
template <class F>
bool returnsWithin(F f, std::chrono::milliseconds t = 5s)
{
    // The explicit launch policy forces a separate thread. A deferred call would never report
    // ready, and the callers also need a thread that doesn't already own the connection's lock.
    auto fut = std::async(std::launch::async, f);
    const bool ok = fut.wait_for(t) == std::future_status::ready;
    // Waits for the thread and rethrows in the test whatever f has thrown.
    fut.get();
    return ok;
}

Ref<TFakeConnection> makeConn() { return Ref<TFakeConnection>(TVNTObject::Create<TFakeConnection>()); }

// Guards the std::stoi calls, which throw on text without digits. Empty text doesn't count as a
// number.
bool isNumber(const std::string &s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

TEST(ConnectionTest, ThreeLevelsStartAndEndInOrder)
{
    auto c = makeConn();
    int counter = 0;
    // TxStart raises the counter through the reference. The first level opens a real transaction
    // and the deeper ones set savepoints, so the stack ends as the id, SAVEPNT_1, SAVEPNT_2.
    for (int expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(c->TxStart(counter), 0);
        EXPECT_EQ(counter, expected);
    }
    const auto stack = c->TxStack();
    ASSERT_EQ(stack.size(), 3u);
    ASSERT_TRUE(isNumber(stack[0])) << stack[0];
    const std::string id = stack[0];
    EXPECT_EQ(stack[1], "SAVEPNT_1");
    EXPECT_EQ(stack[2], "SAVEPNT_2");
    EXPECT_EQ(c->GetLastTxId(), std::stoi(id));
    // Taking the calls also empties the record, so the next check sees the commits alone.
    EXPECT_EQ(c->TakeCalls(), (std::vector<std::string>{"TxStart(" + id + ")", "TxSetSavepoint(SAVEPNT_1)",
                                                        "TxSetSavepoint(SAVEPNT_2)"}));

    // Commits work from the top of the stack down. The first two release SAVEPNT_2 and SAVEPNT_1,
    // and the transaction stays active until the third commits it by its id.
    EXPECT_EQ(c->TxCommit(), 0);
    EXPECT_EQ(c->TxCommit(), 0);
    EXPECT_TRUE(c->GetTxIsActive());
    EXPECT_EQ(c->TxCommit(), 0);
    EXPECT_FALSE(c->GetTxIsActive());
    // With an empty stack both calls answer without reaching the engine, as the list of three
    // calls below confirms.
    EXPECT_EQ(c->TxCommit(), rc::NoTransaction);
    EXPECT_EQ(c->TxRollback(), rc::NoTransaction);
    EXPECT_EQ(c->TakeCalls(), (std::vector<std::string>{"TxCommitSavePoint(SAVEPNT_2)", "TxCommitSavePoint(SAVEPNT_1)",
                                                        "TxCommit(" + std::to_string(std::stoi(id)) + ")"}));
    // The counter is never lowered.
    c->TxStart(counter);
    // Three starts had brought the counter to 3. The commits left it there, so this start gives 4
    // although the stack is only one level deep.
    EXPECT_EQ(counter, 4);
}

TEST(ConnectionTest, RollbackByIdAndToSavepoint)
{
    auto c = makeConn();
    int counter = 0;
    c->TxStart(counter);
    c->TxStart(counter);
    const std::string id = c->TxStack()[0];
    // Drops the two recorded starts so that only the rollbacks are compared.
    c->TakeCalls();
    EXPECT_EQ(c->TxRollback(), 0);
    EXPECT_EQ(c->TxRollback(), 0);
    EXPECT_FALSE(c->GetTxIsActive());
    // Once the outermost level has been rolled back, the last transaction id returns to 0.
    EXPECT_EQ(c->GetLastTxId(), 0);
    EXPECT_EQ(c->TakeCalls(), (std::vector<std::string>{"TxRollbackToSavePoint(SAVEPNT_1)", "TxRollback(" + id + ")"}));
}

TEST(ConnectionTest, TransactionFailurePaths)
{
    // An error code and an exception are treated differently on start: after an answer of 7 the
    // level is on the stack and counted, after an exception neither has changed. A commit takes
    // the level off in both cases. With one level open, a savepoint answering 7 gives depth 2 and
    // counter 2, a raising one leaves both at 1.
    struct Case {
        const char *name;
        int levels;          // levels opened before the step
        std::string failing; // engine operation that fails
        bool raises;         // it raises instead of answering 7
        bool commit;         // step: commit (else start)
        std::size_t depthAfter;
        int counterAfter;
    } cases[] = {
        {"failed first start still counts as a level", 0, "TxStart", false, false, 1, 1},
        {"raising first start leaves stack and counter", 0, "TxStart", true, false, 0, 0},
        {"failed savepoint still counts as a level", 1, "TxSetSavepoint", false, false, 2, 2},
        {"raising savepoint leaves stack and counter", 1, "TxSetSavepoint", true, false, 1, 1},
        {"failed commit still ends the level", 1, "TxCommit", false, true, 0, 1},
        {"raising commit still ends the level", 1, "TxCommit", true, true, 0, 1},
        {"failed savepoint release still ends the level", 2, "TxCommitSavePoint", false, true, 1, 2},
        {"raising savepoint release still ends the level", 2, "TxCommitSavePoint", true, true, 1, 2},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = makeConn();
        int counter = 0;
        for (int i = 0; i < tc.levels; ++i)
            c->TxStart(counter);
        // Armed only after the preparatory levels have been opened, so that those succeed and just
        // the step under test fails.
        if (tc.raises)
            c->Throws.insert(tc.failing);
        else
            c->Results[tc.failing] = 7;
        int result = -1;
        auto step = [&] { result = tc.commit ? c->TxCommit() : c->TxStart(counter); };
        if (tc.raises) {
            EXPECT_THROW(step(), EInternal);
        } else {
            step();
            EXPECT_EQ(result, 7);
        }
        EXPECT_EQ(c->TxStack().size(), tc.depthAfter);
        EXPECT_EQ(c->GetTxIsActive(), tc.depthAfter > 0);
        // Removes the failure before one more start, which shows that the connection is still
        // usable. The counter must go on from the expected value: 1 after a raising savepoint, so
        // 2 here.
        c->Throws.clear();
        c->Results.clear();
        c->TxStart(counter);
        EXPECT_EQ(counter, tc.counterAfter + 1);
    }
}

TEST(ConnectionTest, ConnectAndDisconnectStatesAndEvents)
{
    // A refusal and an exception both end disconnected but differ in events: a refusal fires the
    // disconnect handler although no connection came about, an exception fires neither handler.
    struct Case {
        const char *name;
        int answer;
        bool raises;
        std::uint8_t state;
        const char *events;
    } cases[] = {
        {"success", 0, false, csConnected, "C"},
        {"engine refuses", 20, false, csDisconnected, "D"},
        {"engine raises", 0, true, csDisconnected, ""},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        auto c = makeConn();
        std::string events;
        // 255 stands for "handler not run", so a missing event can't pass for a real state.
        std::uint8_t stateInEvent = 255;
        c->SetOnConnect([&](IVNTConnection *) {
            events += 'C';
            stateInEvent = c->State();
        });
        c->SetOnDisconnect([&](IVNTConnection *) { events += 'D'; });
        c->Results["Connect"] = tc.answer;
        if (tc.raises)
            c->Throws.insert("Connect");
        std::uint8_t stateInEngine = 255;
        // Hooks run inside the engine operation, which makes the intermediate state visible: it
        // must already be csConnecting when the engine is called.
        c->Hooks["Connect"] = [&] { stateInEngine = c->State(); };
        if (tc.raises)
            EXPECT_THROW(c->connect("db", 0), EInternal);
        else
            EXPECT_EQ(c->connect("db", 0), tc.answer);
        EXPECT_EQ(stateInEngine, csConnecting);
        EXPECT_EQ(c->State(), tc.state);
        EXPECT_EQ(c->GetConnected(), tc.state == csConnected);
        EXPECT_EQ(events, tc.events);
        // The connect handler runs only on success. In the other cases stateInEvent still holds
        // 255.
        if (tc.state == csConnected) {
            EXPECT_EQ(stateInEvent, csConnected);
        }
    }
}

TEST(ConnectionTest, DisconnectEndsDisconnectedAndFiresAlsoWhenTheEngineRaises)
{
    auto c = makeConn();
    int fired = 0;
    c->SetOnDisconnect([&](IVNTConnection *) { ++fired; });
    c->connect("", 0);
    std::uint8_t stateInEngine = 255;
    c->Hooks["Disconnect"] = [&] { stateInEngine = c->State(); };
    // The engine's exception must reach the caller, yet the state has to be reset and the event
    // fired on the way out. Otherwise the connection would be stuck in csDisconnecting.
    c->Throws.insert("Disconnect");
    EXPECT_THROW(c->Disconnect(), EInternal);
    EXPECT_EQ(stateInEngine, csDisconnecting);
    EXPECT_EQ(c->State(), csDisconnected);
    EXPECT_EQ(fired, 1);

    // ForceDisconnect in state 0 does nothing and fires nothing.
    c->TakeCalls();
    c->ForceDisconnect();
    EXPECT_TRUE(c->TakeCalls().empty());
    EXPECT_EQ(fired, 1);
    // The engine may succeed again from here on. After reconnecting, the forced disconnect has
    // something to end and fires the event a second time.
    c->Throws.clear();
    c->connect("", 0);
    c->ForceDisconnect();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(c->State(), csDisconnected);
}

TEST(ConnectionTest, ParserObjectsAreMadeOnceAndKept)
{
    auto c = makeConn();
    TAnalyser *a = c->GetAnalyser();
    EXPECT_EQ(c->GetAnalyser(), a);
    // Counting the creations as well as comparing pointers rules out a second object being made
    // and discarded unnoticed.
    EXPECT_EQ(c->AnalyserMade, 1);
    TParser *p = c->GetParser();
    EXPECT_EQ(c->GetParser(), p);
    EXPECT_EQ(c->ParserMade, 1);
    TScriptParser *s = c->GetScriptParser();
    EXPECT_EQ(c->GetScriptParser(), s);
    EXPECT_EQ(c->ScriptParserMade, 1);
}

TEST(ConnectionTest, StatementReportsOnlyWithAHandler)
{
    auto c = makeConn();
    // Without a handler the statement isn't even remembered, so the last kind remains 0.
    c->Statement(5, -1, "select 1");
    EXPECT_EQ(c->LastStatementKind(), 0);
    std::string seen;
    c->SetOnStmt([&](IVNTConnection *, int kind, int obj, const std::string &text) {
        seen = std::to_string(kind) + "/" + std::to_string(obj) + "/" + text;
    });
    c->Statement(7, 12, "drop table t");
    EXPECT_EQ(c->LastStatementKind(), 7);
    EXPECT_EQ(seen, "7/12/drop table t");

    std::string msg;
    c->SetOnMsg([&](IVNTConnection *, const std::string &text) { msg = text; });
    c->ConnMessage("hello");
    EXPECT_EQ(msg, "hello");
}

TEST(ConnectionTest, EngineCodeReentersItsOwnConnectionLock)
{
    // The hooks call back into the connection on the thread that already holds its lock. Such
    // calls must pass straight through, because a thread waiting for itself never wakes. The
    // dangerous case is the upgrade: a writer that waits for all readers to leave would also wait
    // for its own read lock.
    auto c = makeConn();
    // Under the write lock: a transaction, a statement and a read-locked call.
    c->Hooks["Drop"] = [&] {
        int counter = 0;
        c->TxStart(counter);
        c->ExecDirect("delete from t");
        c->LastSerial();
        c->TxCommit();
    };
    // Under the read lock: an upgrade to the write lock.
    c->Hooks["FieldCount"] = [&] { c->ExecDirect("select 1"); };
    // Runs on a thread of its own, so that a self-deadlock shows up as a time-out.
    EXPECT_TRUE(returnsWithin([&] { c->Drop("Tabelle", "t"); }));
    EXPECT_TRUE(returnsWithin([&] {
        int n = 0;
        c->FieldCount(n);
    }));
    // The locks are free again for another thread.
    EXPECT_TRUE(returnsWithin([&] { c->ExecDirect("x"); }));
}

TEST(ConnectionTest, ARaisingOperationReleasesTheLock)
{
    auto c = makeConn();
    c->Throws.insert("ExecDirect");
    c->Throws.insert("FieldName");
    EXPECT_THROW(c->ExecDirect("x"), EInternal);
    std::string name;
    EXPECT_THROW(c->FieldName(0, name), EInternal);
    c->Throws.clear();
    // This has to be another thread. The test's own thread could re-enter a lock it had failed to
    // release, and the leak would stay hidden.
    EXPECT_TRUE(returnsWithin([&] { c->ExecDirect("y"); }));
}

TEST(ConnectionTest, WritersAreSerialisedAndBreakReachesARunningStatement)
{
    auto c = makeConn();
    // Signals that the statement is inside the engine and so holds the write lock. A promise can
    // be fulfilled only once, so the test may run Select no more than once.
    std::promise<void> entered;
    std::atomic<bool> broken{false};
    c->Hooks["Select"] = [&] {
        entered.set_value();
        // Gives up after five seconds, so a break that never arrives makes the test fail rather
        // than hang.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!broken && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
    };
    c->Hooks["BreakSQL"] = [&] { broken = true; };
    std::atomic<bool> otherRan{false};
    // The futures are declared after everything their lambdas capture by reference. Their
    // destructors wait for the threads, so the captured objects outlive both even if a check
    // fails. Keep this order.
    auto running = std::async(std::launch::async, [&] { c->Select("select sleep(60)"); });
    entered.get_future().wait();
    // Another writer waits for the statement ...
    auto other = std::async(std::launch::async, [&] {
        c->ExecDirect("x");
        otherRan = true;
    });
    // Once it waits for the lock, only the running statement holds it back.
    const auto waits = std::chrono::steady_clock::now() + 60s;
    // Polls until the second writer is registered as waiting. Checking otherRan straight away
    // would prove nothing, since its thread might not have started. The loop also ends if that
    // writer got through, which the checks below then report.
    while (c->Lock().WaitingWriters() == 0 && !otherRan && std::chrono::steady_clock::now() < waits)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(c->Lock().WaitingWriters(), 1);
    EXPECT_FALSE(otherRan);
    // ... but the break does not, so the statement ends.
    EXPECT_TRUE(returnsWithin([&] { c->BreakSQL(); }, 2s));
    EXPECT_EQ(running.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(otherRan);
}

TEST(ConnectionTest, TemplateOperationsPassTheirArguments)
{
    auto c = makeConn();
    // Both lists start with a leftover entry. The one in sigs must be gone afterwards.
    TStringList names, sigs;
    names.Add("stale");
    sigs.Add("stale");
    c->ReadDebugRoutines(names, sigs);
    c->SelectDB("stores");
    c->BreakCallBack(-1, 0, {});
    EXPECT_EQ(c->TakeCalls(),
              (std::vector<std::string>{"ReadDebugRoutines(0)", "SelectDB(stores,0)", "BreakCallBack(-1)"}));
    EXPECT_EQ(names.Count(), 1);
    EXPECT_EQ(sigs.Count(), 0);
    EXPECT_EQ(c->SwitchToAdminMode(), rc::NotSupported);
    Ref<IVNTConnection> clone;
    c->CloneConnection(clone);
    ASSERT_TRUE(clone);
    // Both sides are compared as pointers to the same interface. With multiple inheritance,
    // addresses of different bases may differ within one object.
    EXPECT_NE(clone.get(), static_cast<IVNTConnection *>(c.get()));
    EXPECT_FALSE(clone->GetConnected());

    // The catalogue view is a second face of the same object.
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->GetConn().get(), static_cast<IVNTConnection *>(c.get()));
    EXPECT_EQ(queryInterface<IVNTConnectionMeta>(static_cast<IVNTConnection *>(c.get())).get(), meta.get());
    // The engine's predicate gives a number, and any scripted value other than 0 is meant to read
    // as true through both interfaces.
    c->Results["NeedQuotedString"] = 1;
    EXPECT_TRUE(meta->NeedQuotedString(1)); // both faces reach the engine's predicate
    EXPECT_TRUE(c->NeedQuotedString(1));
}

namespace {

// A scripted dialog without a window. By default it accepts, names the database "newdb" and calls
// the callback; answer and raise select the other two outcomes. It also notes each time a
// connection is set or taken away.
class TFakeCreateDBDialog : public TVNTObject, public IVNTCreateDBDialog {
public:
    int answer = 0; // 7 = the user cancels
    bool raise = false;
    std::vector<bool> connectionSet;
    void GetCaption(std::string &c) override { c = "Create"; }
    Ref<IVNTConnection> GetConnection() override { return m_conn; }
    void SetCaption(const std::string &) override {}
    void SetConnection(IVNTConnection *conn) override
    {
        m_conn = conn;
        connectionSet.push_back(conn != nullptr);
    }
    int Execute(std::string &database, TVNTCreateDBEvent create) override
    {
        // The order matters: an exception comes before anything else, and a cancel returns without
        // touching the database name or calling the callback, so no database is created. Otherwise
        // the callback's result becomes the dialog's own answer.
        if (raise)
            throw EInternal("dialog failed");
        if (answer == rc::Cancelled)
            return answer;
        database = "newdb";
        TStringList params;
        params.Add("NAME=newdb");
        return create(params);
    }

protected:
    void *GetInterface(const Guid &iid) override
    {
        // Answers for the dialog interface first and leaves any other id to the base class.
        if (auto p = vntAnswer<IVNTCreateDBDialog>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }

private:
    Ref<IVNTConnection> m_conn;
};

} // namespace

TEST(ConnectionTest, CreateDatabaseThroughTheEnginesDialog)
{
    auto c = makeConn();
    std::string db;
    // Without a registered dialog the call answers with its own code instead of attempting a
    // creation.
    EXPECT_EQ(c->CreateDatabase(db), rc::NoCreateDBDialog);

    Ref<TFakeCreateDBDialog> dlg(TVNTObject::Create<TFakeCreateDBDialog>());
    c->SetCreateDB(dlg.get());
    c->Results["CreateDatabase"] = 0;
    EXPECT_EQ(c->CreateDatabase(db), 0);
    EXPECT_EQ(db, "newdb");
    // The callback carries the dialog's parameters to the engine. The list is recorded as text,
    // with a line break after each entry.
    EXPECT_EQ(c->TakeCalls(), std::vector<std::string>{"CreateDatabase(NAME=newdb\r\n)"});
    dlg->answer = rc::Cancelled;
    EXPECT_EQ(c->CreateDatabase(db), rc::Cancelled);
    dlg->raise = true;
    EXPECT_THROW(c->CreateDatabase(db), EInternal);
    // The dialog never keeps the connection after a run.
    EXPECT_EQ(dlg->connectionSet, (std::vector<bool>{true, false, true, false, true, false}));
    EXPECT_FALSE(dlg->GetConnection());
    // dlg is declared after c and therefore goes first, so the connection is made to let go of the
    // dialog beforehand.
    c->SetCreateDB(nullptr);
}

namespace {

// Plays the pool's part. It lists raw pointers that hold no reference, so each connection must
// take itself off the list before its memory is freed.
struct FakeHost : TVNTConnectionHost {
    std::vector<TVNTConnection *> live;
    bool handedOutWhileDying = false;
    void AddLiveConnection(TVNTConnection *conn) override { live.push_back(conn); }
    void RemoveLiveConnection(TVNTConnection *conn) override
    {
        // A pool lookup racing with the last release must not get the object.
        if (conn->TryAddRef())
            handedOutWhileDying = true;
        std::erase(live, conn);
    }
    IVNTDBManager *AsDBManager() override { return nullptr; }
};

} // namespace

TEST(ConnectionTest, TeardownLeavesThePoolAndSurvivesReferencesTakenWhileDying)
{
    FakeHost host;
    bool destroyed = false;
    {
        // The connection has to enter itself in the host's list while it is being created.
        Ref<TFakeConnection> c(TVNTObject::Create<TFakeConnection>(nullptr, &host));
        ASSERT_EQ(host.live.size(), 1u);
        c->OnDestroy = [&] {
            // References taken and dropped during teardown must not free it again.
            TFakeConnection *self = c.get();
            Ref<IVNTConnection> again(self);
            again = nullptr;
            destroyed = true;
        };
        // The lambda holds no reference of its own; drop ours.
        TFakeConnection *raw = c.detach();
        // detach gave up the Ref without lowering the count, so this call drops the last reference
        // and runs the teardown before the block ends.
        raw->Release();
    }
    // host and destroyed are declared outside the block and are still valid after the connection
    // has gone.
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(host.live.empty());
    EXPECT_FALSE(host.handedOutWhileDying);
}
