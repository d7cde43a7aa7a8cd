// Errors reported by a connection reach the process-wide error queue with the
// reporting thread's id; without a queue the registry's error is raised.
#include "support/fake_engine.h"

#include "core/VNTDBError.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vnt;
using namespace vnt::test;

TEST(ConnectionErrorsTest, QueuedWithTheCallingThreadsId)
{
    Ref<TFakeConnection> c(TVNTObject::Create<TFakeConnection>());
    try {
        c->AddError(100, 0, 0, "x");
        FAIL() << "no queue registered, yet no error";
    } catch (const EVNTRegistryError &e) {
        EXPECT_STREQ(e.what(), "No factory for interface {A57CF565-0129-447A-9BCE-77D84274D828} found.");
    }

    RegisterErrorQueue();
    auto queue = VNTGetInterface<IVNTDBError>();
    queue->Clear();
    TVNTThreadId worker = 0;
    std::thread t([&] {
        worker = VNTCurrentThreadId();
        // Reported from inside an engine operation, under the connection's lock.
        c->Hooks["ExecDirect"] = [&] { c->AddError(-206, 111, 15, "table not found"); };
        c->ExecDirect("select * from nosuch");
    });
    t.join();
    c->AddError(1045, 0, 0, "access denied");

    TErrorObj *first = queue->GetErrors(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->ErrorNo, -206);
    EXPECT_EQ(first->SecCode, 111);
    EXPECT_EQ(first->Position, 15);
    EXPECT_EQ(first->Text, "table not found");
    EXPECT_EQ(first->ThreadId, worker);
    TErrorObj *second = queue->GetErrors(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ThreadId, VNTCurrentThreadId());
    EXPECT_NE(worker, VNTCurrentThreadId());
    queue->Clear();
}
