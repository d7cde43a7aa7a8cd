// A long Informix statement interrupted from another thread through the break
// callback, and clones that work on other threads while the first is busy.
#include "ifx_engine_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace ifx_interrupt_test {

class IfxInterruptTest : public IfxEngineTest {};

const char *kLongQuery = "select count(*) from (with recursive n(x) as (select 1 union all select x + 1 from n"
                         " where x < 300000000) select x from n)";

} // namespace ifx_interrupt_test
using namespace ::ifx_interrupt_test;

TEST_F(IfxInterruptTest, LongStatementIsBrokenFromAnotherThread)
{
    Ref<TVNTInformix> c = Connected();
    std::atomic<bool> cancel{false};
    std::atomic<int> calls{0};
    // The callback runs in the waiting thread: it only looks at the flag the
    // other thread sets and breaks the statement of its own connection.
    IVNTConnection *conn = c.get();
    ASSERT_EQ(0, c->BreakCallBack(20, 7, [&, conn](std::intptr_t value) {
        ++calls;
        EXPECT_EQ(7, value);
        if (cancel.load())
            conn->BreakSQL();
    }));
    std::thread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel = true;
        c->BreakAction(); // only a flag: safe from any thread
    });
    const auto start = std::chrono::steady_clock::now();
    const int code = c->Select(kLongQuery);
    int fetch = code;
    if (code == 0)
        fetch = c->FetchNext();
    user.join();
    EXPECT_EQ(-213, fetch);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_GE(calls.load(), 1);
    c->Close();
    ASSERT_EQ(0, c->BreakCallBack(-1, 0, nullptr));
    // Nothing runs now: the break answers 36 without the server.
    EXPECT_EQ(36, c->BreakSQL());
    // The connection goes on working.
    TData rows;
    TStringList info;
    EXPECT_EQ(0, c->SelectResult("select count(*) from systables", rows, info));
}

TEST_F(IfxInterruptTest, ClonesWorkOnOtherThreadsWhileTheFirstIsBusy)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table w (a integer)");
    // Clones are made before the first connection gets busy (a busy connection
    // holds its lock for the length of its statement).
    constexpr int kWorkers = 3;
    std::vector<Ref<IVNTConnection>> clones(kWorkers);
    for (auto &clone : clones) {
        c->CloneConnection(clone);
        ASSERT_TRUE(clone);
    }
    std::atomic<bool> busy{false}, stop{false};
    IVNTConnection *conn = c.get();
    std::thread first([&] {
        conn->BreakCallBack(20, 0, [&, conn](std::intptr_t) {
            busy = true;
            if (stop.load())
                conn->BreakSQL();
        });
        conn->Select(kLongQuery);
        conn->FetchNext();
        conn->Close();
        conn->BreakCallBack(-1, 0, nullptr);
    });
    while (!busy.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<std::thread> workers;
    std::atomic<int> done{0};
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&, i] {
            IVNTConnection *w = clones[static_cast<std::size_t>(i)].get();
            for (int k = 0; k < 5; ++k)
                if (w->ExecDirect("insert into w values (" + std::to_string(i) + ")") == 0)
                    ++done;
            w->Disconnect();
        });
    for (auto &t : workers)
        t.join();
    stop = true;
    first.join();
    EXPECT_EQ(kWorkers * 5, done.load());
    TData rows;
    TStringList info;
    ASSERT_EQ(0, c->SelectResult("select count(*) from w", rows, info));
    EXPECT_EQ(std::to_string(kWorkers * 5), rows[1][0]);
}
