// The sampler thread against the private MariaDB server: a growth formula over a
// counter that grows by a known amount gives that amount per second of the real
// time between the two reads; a server that goes away marks every graph with
// the error and the graphs recover when it is back; a dropped job is never
// called again.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "support/test_env.h"
#include "tools/VNTGraphSettings.h"
#include "tools/VNTGraphThread.h"
#include "tools_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <atomic>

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
class TServerGate : public QObject {
public:
    TServerGate(std::string host, int port) : m_host(std::move(host)), m_port(port)
    {
        QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { Accept(); });
    }
    bool Open(quint16 port = 0) { return m_listener.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return m_listener.serverPort(); }
    void Stop()
    {
        m_listener.close();
        for (auto &[client, server] : m_pairs) {
            client->abort();
            server->abort();
            client->deleteLater();
            server->deleteLater();
        }
        m_pairs.clear();
    }

private:
    void Accept()
    {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            auto *server = new QTcpSocket(this);
            client->setParent(this);
            server->connectToHost(QString::fromStdString(m_host), quint16(m_port));
            QObject::connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
            QObject::connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
            QObject::connect(client, &QTcpSocket::disconnected, server, [server] { server->disconnectFromHost(); });
            QObject::connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            m_pairs.emplace_back(client, server);
        }
    }

    QTcpServer m_listener;
    std::string m_host;
    int m_port;
    std::vector<std::pair<QTcpSocket *, QTcpSocket *>> m_pairs;
};

TEST(GraphSampler, GrowthOfACounterIsItsRatePerSecond)
{
    auto place = test::MakeMariaDbPlace("rate");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    Ref<IVNTConnection> other = place->Other();
    TGraphBundles bundles;
    // Nothing but this test runs DO statements on the server.
    bundles.push_back(SamplerBundle(place->Conn.get(), "^[Com_do]", "[max_connections]"));
    int owner = 0;
    ASSERT_TRUE(aThread().AddAction(place->Conn, &bundles, &owner));
    TGraphBundle &b = *bundles[0];
    constexpr int kGrowth = 60;
    bool measured = false;
    // A burst between two reads; a burst that a read cut in two is tried again.
    for (int round = 0; round < 5 && !measured; ++round) {
        const double before = b.LastSample.load();
        ASSERT_TRUE(test::WaitFor([&] { return b.LastSample.load() != before; }));
        const double t1 = b.LastSample.load();
        for (int i = 0; i < kGrowth; ++i)
            ASSERT_EQ(other->ExecDirect("DO 1"), 0);
        if (b.LastSample.load() != t1)
            continue;
        ASSERT_TRUE(test::WaitFor([&] { return b.LastSample.load() != t1; }));
        const double t2 = b.LastSample.load();
        const double rate = b.SampledValue.load();
        EXPECT_NEAR(rate * (t2 - t1), kGrowth, kGrowth * 0.2) << "rate " << rate << " over " << t2 - t1 << " s";
        EXPECT_GT(b.SampledMax.load(), 0); // the configured connection limit
        EXPECT_FALSE(b.Failed.load());
        measured = true;
    }
    EXPECT_TRUE(measured);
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
    const quint16 port = gate.Port();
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
