// The sampler thread against the private MariaDB server: a growth formula over a
// counter that grows by a known amount between two samples gives that amount, the
// growth per sample that stored formulas and their maxima mean; a server that goes away marks every graph with
// the error and the graphs recover when it is back; a dropped job is never
// called again.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "support/own_mariadb.h"
#include "support/test_env.h"
#include "tools/VNTGraphSettings.h"
#include "tools/VNTGraphThread.h"
#include "tools_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cmath>
#include <mutex>
#include <thread>

using namespace vnt;

namespace {

std::unique_ptr<TGraphBundle> SamplerBundle(IVNTConnection *conn, const std::string &value, const std::string &max,
                                            std::uint32_t refresh = 1000)
{
    TStringList status, config;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    meta->ReadVars(rvStatus, status);
    meta->ReadVars(rvConfiguration, config);
    auto b = std::make_unique<TGraphBundle>();
    b->ValueFormula = PrepareFormula(value, status, config);
    b->MaxFormula = PrepareFormula(max, status, config);
    b->RefreshTime = refresh;
    b->Max = 100;
    return b;
}

// Forwards TCP connections to the private server; "stopping" it closes every
// connection and the port, as a server that goes down does.
class TServerGate {
public:
    TServerGate(std::string host, int port) : m_host(std::move(host)), m_port(port) {}
    ~TServerGate() { Stop(); }

    bool Open(int port = 0)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 8) != 0)
            return false;
        socklen_t len = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len);
        m_boundPort = ntohs(a.sin_port);
        m_running = true;
        m_acceptor = std::thread([this] { AcceptLoop(); });
        return true;
    }
    int Port() const { return m_boundPort; }
    void Stop()
    {
        if (!m_running.exchange(false))
            return;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        std::lock_guard<std::mutex> l(m_lock);
        for (int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread &t : m_relays)
            t.join();
        for (int fd : m_sockets)
            ::close(fd);
        m_sockets.clear();
        m_relays.clear();
    }

private:
    void AcceptLoop()
    {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(std::uint16_t(m_port));
            ::inet_pton(AF_INET, m_host.c_str(), &a.sin_addr);
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard<std::mutex> l(m_lock);
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            m_relays.emplace_back([client, server] { Relay(client, server); });
        }
    }
    static void Relay(int a, int b)
    {
        char buf[16384];
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ::shutdown(fds[1 - i].fd, SHUT_RDWR);
                    return;
                }
                for (ssize_t off = 0; off < n;) {
                    const ssize_t w = ::write(fds[1 - i].fd, buf + off, std::size_t(n - off));
                    if (w <= 0)
                        return;
                    off += w;
                }
            }
        }
    }

    std::string m_host;
    int m_port;
    int m_listener = -1;
    int m_boundPort = 0;
    std::atomic<bool> m_running{false};
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_relays;
};

// It counts the server-wide HELP statements: nothing else the tests or the program
// run sends one, so the growth between two samples is this test's own.
TEST(GraphSampler, GrowthOfACounterIsWhatItGrewSinceTheSampleBefore)
{
    auto place = test::MakeMariaDbPlace("rate");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    Ref<IVNTConnection> other = place->Other();
    TGraphBundles bundles;
    bundles.push_back(SamplerBundle(place->Conn.get(), "^[Com_help]", "[max_connections]"));
    int owner = 0;
    ASSERT_TRUE(aThread().AddAction(place->Conn, &bundles, &owner));
    TGraphBundle &b = *bundles[0];
    constexpr int kGrowth = 60;
    // A burst between two reads. A read that falls into the burst splits it over two
    // samples; that round shows nothing and is tried again (the sampler's own pace
    // decides, not the server's answer).
    bool measured = false;
    for (int round = 0; round < 20 && !measured; ++round) {
        const double before = b.LastSample.load();
        ASSERT_TRUE(test::WaitFor([&] { return b.LastSample.load() != before; }));
        const double t1 = b.LastSample.load();
        for (int i = 0; i < kGrowth; ++i)
            ASSERT_EQ(other->ExecDirect("HELP 'vnt_graph_probe'"), 0);
        if (b.LastSample.load() != t1)
            continue;
        ASSERT_TRUE(test::WaitFor([&] { return b.LastSample.load() != t1; }));
        measured = true;
        EXPECT_EQ(b.SampledValue.load(), kGrowth) << "over " << b.LastSample.load() - t1 << " s";
        EXPECT_GT(b.SampledMax.load(), 0); // the configured connection limit
        EXPECT_FALSE(b.Failed.load());
    }
    EXPECT_TRUE(measured) << "every burst fell across a sample";
    EXPECT_TRUE(aThread().DropAction(place->Conn, &owner));
    other->Disconnect();
    place->Drop();
}

TEST(GraphSampler, ServerGoneMarksEveryGraphAndTheyRecover)
{
    auto place = test::MakeMariaDbPlace("gone");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    auto server = test::mariadbServer();
    TServerGate gate(server->host == "localhost" ? "127.0.0.1" : server->host, server->port);
    ASSERT_TRUE(gate.Open());
    const int port = gate.Port();
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    const std::string name = "Health gate";
    mgr->InitConnParams("MYSQL_DRIVER", name, true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(name);
    ASSERT_TRUE(d);
    d->SetAsString("HOSTNAME", "127.0.0.1");
    d->SetAsString("PORT", std::to_string(port));
    SetDefinitionSecret(d.get(), "LOGIN", server->user);
    SetDefinitionSecret(d.get(), "PASSWORD", server->password);
    d->SetAsString("STOREPW", "1");
    Ref<IVNTConnection> source;
    mgr->GetConnectionByID(name, source);
    ASSERT_TRUE(source);

    TGraphBundles bundles;
    bundles.push_back(SamplerBundle(place->Conn.get(), "[Threads_connected]", "[max_connections]"));
    bundles.push_back(SamplerBundle(place->Conn.get(), "select 7", ""));
    int owner = 0;
    ASSERT_TRUE(aThread().AddAction(source, &bundles, &owner));
    auto allSampled = [&] {
        for (auto &b : bundles)
            if (b->Failed.load() || b->SampledValue.load() == 0)
                return false;
        return true;
    };
    ASSERT_TRUE(test::WaitFor(allSampled));
    EXPECT_DOUBLE_EQ(bundles[1]->SampledValue.load(), 7);

    gate.Stop();
    auto allFailed = [&] {
        for (auto &b : bundles)
            if (!b->Failed.load())
                return false;
        return true;
    };
    ASSERT_TRUE(test::WaitFor(allFailed));
    for (auto &b : bundles)
        EXPECT_FALSE(b->ErrorText().empty());
    // The last values stay for the owner to show beside the error.
    EXPECT_DOUBLE_EQ(bundles[1]->SampledValue.load(), 7);

    bundles[1]->SampledValue.store(0);
    ASSERT_TRUE(gate.Open(port));
    ASSERT_TRUE(test::WaitFor(allSampled));
    for (auto &b : bundles)
        EXPECT_TRUE(b->ErrorText().empty());
    EXPECT_TRUE(aThread().DropAction(source, &owner));
    gate.Stop();
    place->Drop();
}

// A server that stops answering (its process stopped, as a hung server or network
// seems) stops only its own graphs, which say so by its name; its job is dropped at
// once, and another server's graphs go on all the while.
// A definition of that name for the server of its own, and its connection.
Ref<IVNTConnection> ConnectionTo(test::TOwnMariaDb &own, const std::string &name)
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", name, true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(name);
    if (!d)
        return {};
    d->SetAsString("HOSTNAME", "127.0.0.1");
    d->SetAsString("PORT", std::to_string(own.Server().port));
    SetDefinitionSecret(d.get(), "LOGIN", own.Server().user);
    SetDefinitionSecret(d.get(), "PASSWORD", own.Server().password);
    d->SetAsString("STOREPW", "1");
    Ref<IVNTConnection> conn;
    mgr->GetConnectionByID(name, conn);
    return conn;
}

TEST(GraphSampler, AHungServerStopsOnlyItsOwnGraphsItsJobDropsAtOnceAndTheEndLeavesItsWorker)
{
    auto place = test::MakeMariaDbPlace("hungother");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    test::TOwnMariaDb own;
    ASSERT_TRUE(own.Running());
    const std::string name = "Hung server";
    Ref<IVNTConnection> hung = ConnectionTo(own, name);
    ASSERT_TRUE(hung);

    TGraphBundles hungBundles, otherBundles;
    hungBundles.push_back(SamplerBundle(place->Conn.get(), "[Uptime]", ""));
    otherBundles.push_back(SamplerBundle(place->Conn.get(), "[Uptime]", ""));
    int hungOwner = 0, otherOwner = 0;
    ASSERT_TRUE(aThread().AddAction(hung, &hungBundles, &hungOwner));
    ASSERT_TRUE(aThread().AddAction(place->Conn, &otherBundles, &otherOwner));
    TGraphBundle &h = *hungBundles[0], &o = *otherBundles[0];
    ASSERT_TRUE(test::WaitFor([&] { return h.LastSample.load() > 0 && o.LastSample.load() > 0; }));

    own.Freeze();
    ASSERT_TRUE(test::WaitFor([&] { return h.Failed.load(); }));
    const std::string error = h.ErrorText();
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_NE(error.find("antwortet nicht"), std::string::npos) << error;
    // The other server's graphs go on meanwhile.
    for (int i = 0; i < 2; ++i) {
        const double last = o.LastSample.load();
        ASSERT_TRUE(test::WaitFor([&] { return o.LastSample.load() != last; }));
    }
    EXPECT_FALSE(o.Failed.load());

    // Closing the hung server's window does not wait for the server.
    auto drop = std::async(std::launch::async, [&] { return aThread().DropAction(hung, &hungOwner); });
    const bool returned = drop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    own.Thaw();
    ASSERT_TRUE(returned) << "the drop waited for the hung server";
    EXPECT_TRUE(drop.get());
    EXPECT_TRUE(aThread().DropAction(place->Conn, &otherOwner));

    // The end waits a bounded time for a worker whose server hangs; when that
    // server answers later, the engines may be gone, so the worker then lets go of
    // nothing of its job.
    struct TCounted {
        std::atomic<int> *released = nullptr;
        ~TCounted() { ++*released; }
    };
    std::atomic<int> released{0}, calls{0};
    TGraphBundles bundles;
    bundles.push_back(SamplerBundle(place->Conn.get(), "[Uptime]", ""));
    int owner = 0;
    {
        TGraphThread sampler;
        auto held = std::make_shared<TCounted>();
        held->released = &released;
        ASSERT_TRUE(sampler.AddAction(hung, &bundles, &owner, [held, &calls](TGraphBundles &) { ++calls; }));
        held.reset();
        ASSERT_TRUE(test::WaitFor([&] { return calls.load() > 0; }));
        own.Freeze();
        ASSERT_TRUE(test::WaitFor([&] { return bundles[0]->Failed.load(); }));
        sampler.Stop();
        EXPECT_EQ(1, sampler.Workers());
        own.Thaw();
        ASSERT_TRUE(test::WaitFor([&] { return sampler.Workers() == 0; }));
    }
    EXPECT_EQ(0, released.load()) << "a worker let go of its job after the sampler's end gave up on it";
    place->Drop();
}

// At program end the engines go right after the sampler: once its end returned,
// no worker holds anything of a dropped job (its clone, the owner's connection,
// the callback), even when letting go of it takes a while, as any step may on a
// busy machine. Several jobs and rounds, as a worker may end before its drop
// returns.
TEST(GraphSampler, NothingOfADroppedJobIsHeldOnceTheSamplerEnded)
{
    auto place = test::MakeMariaDbPlace("held");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    struct TSlowRelease {
        std::atomic<int> *released = nullptr;
        ~TSlowRelease()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++*released;
        }
    };
    constexpr int kJobs = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<int> released{0}, calls{0};
        TGraphBundles bundles[kJobs];
        int owners[kJobs] = {};
        for (int i = 0; i < kJobs; ++i) {
            auto held = std::make_shared<TSlowRelease>();
            held->released = &released;
            bundles[i].push_back(SamplerBundle(place->Conn.get(), "[Uptime]", ""));
            ASSERT_TRUE(aThread().AddAction(place->Conn, &bundles[i], &owners[i],
                                            [held, &calls](TGraphBundles &) { ++calls; }));
        }
        ASSERT_TRUE(test::WaitFor([&] { return calls.load() >= kJobs; }));
        for (int i = 0; i < kJobs; ++i)
            EXPECT_TRUE(aThread().DropAction(place->Conn, &owners[i]));
        FinalizeGraphThread();
        ASSERT_EQ(kJobs, released.load()) << "the sampler ended while a worker still held its job";
    }
    place->Drop();
}

TEST(GraphSampler, DroppedJobIsNeverCalledAgain)
{
    auto place = test::MakeMariaDbPlace("drop");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    TGraphBundles bundles;
    // A pass that takes a while, so the drop meets it under way.
    bundles.push_back(SamplerBundle(place->Conn.get(), "select sleep(1)+1", ""));
    bundles.push_back(SamplerBundle(place->Conn.get(), "[Uptime]", ""));
    int owner = 0, stranger = 0;
    std::atomic<int> calls{0};
    std::atomic<bool> dropped{false};
    std::atomic<int> callsAfterDrop{0};
    ASSERT_TRUE(aThread().AddAction(place->Conn, &bundles, &owner, [&](TGraphBundles &) {
        ++calls;
        if (dropped)
            ++callsAfterDrop;
    }));
    ASSERT_TRUE(test::WaitFor([&] { return calls.load() >= 1; }));
    EXPECT_FALSE(aThread().DropAction(place->Conn, &stranger)); // another owner's drop finds nothing
    // Dropped while a pass runs: DropAction returns once it is over.
    const double last = bundles[0]->LastSample.load();
    ASSERT_TRUE(test::WaitFor([&] { return bundles[0]->LastSample.load() != last; }));
    EXPECT_TRUE(aThread().DropAction(place->Conn, &owner));
    dropped = true;
    const long cycles = aThread().Cycles();
    // Two more cycles of an idle queue: nothing reaches the dropped owner.
    int keep = 0;
    TGraphBundles idle;
    idle.push_back(SamplerBundle(place->Conn.get(), "1", ""));
    ASSERT_TRUE(aThread().AddAction(place->Conn, &idle, &keep));
    ASSERT_TRUE(test::WaitFor([&] { return aThread().Cycles() >= cycles + 2; }));
    EXPECT_EQ(callsAfterDrop.load(), 0);
    EXPECT_TRUE(aThread().DropAction(place->Conn, &keep));
    EXPECT_EQ(aThread().JobCount(), 0);
    place->Drop();
}

} // namespace
