// Network probes (loopback only) and the version table.
#include "core/VNTNetTools.h"
#include "core/VNTTools.h"
#include "core/VNTVersionInfo.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>

using namespace vnt;

namespace {

const TInAddr kLoopback = htonl(INADDR_LOOPBACK);

TEST(NetTools, AddressTexts)
{
    const struct {
        const char *text;
        bool ip;
    } cases[] = {{"1.2.3.4", true}, {"999.1.1.1", true}, {"1.2.3", false}, {"1234.1.1.1", false},
                 {"1..2.3", true},  {"a.b.c.d", false}, {"1.2.3.4.", false}};
    for (const auto &c : cases)
        EXPECT_EQ(IsIp(c.text), c.ip) << c.text;
    EXPECT_EQ(TInAddrToString(kLoopback), "127.0.0.1");
    EXPECT_EQ(DNSNameToIp("127.0.0.1"), kLoopback);
}

TEST(NetTools, LookupHostAddrWithoutNameService)
{
    EXPECT_EQ(LookupHostAddr("", "", false), "0.0.0.0");
    EXPECT_EQ(LookupHostAddr("10.1.2.3", "", false), "10.1.2.3");
    EXPECT_EQ(Addresses(), std::vector<std::string>{"10.1.2.3"});
    EXPECT_EQ(LookupHostAddr("1abc", "", true), "");
    EXPECT_TRUE(LocalAddresses().empty());
    EXPECT_EQ(LookupHostAddr("localhost", "127.", false), "127.0.0.1");
}

TEST(NetTools, PingAndTraceLoopback)
{
    if (qEnvironmentVariableIsSet("VNT_IN_NETNS")) {
        ASSERT_TRUE(ICMPAvailable()); // the namespace allows echo sockets
    }
    EXPECT_EQ(ICMPPingRTT(0), ICMPAvailable() ? -2 : 0);
    if (!ICMPAvailable()) {
        // The kernel refuses unprivileged echo sockets: every host counts as reachable.
        EXPECT_EQ(ICMPStatusText(), "ICMP not available");
        EXPECT_EQ(ICMPPingRTT(kLoopback), 0);
        EXPECT_TRUE(ICMPPing(kLoopback));
        return;
    }
    EXPECT_EQ(ICMPStatusText(), "");
    EXPECT_EQ(ICMPPingRTT(INADDR_NONE_VALUE), -2);
    EXPECT_GE(ICMPPingRTT(kLoopback), 0);
    EXPECT_TRUE(Ping("127.0.0.1"));
    static std::vector<std::pair<int, TInAddr>> hops;
    hops.clear();
    tracert(kLoopback, [](int hop, TInAddr a, int) { hops.push_back({hop, a}); });
    EXPECT_EQ(hops, (std::vector<std::pair<int, TInAddr>>{{1, kLoopback}}));
}

// Where the machine refuses echo sockets, the echo path still runs: in a private
// user and network namespace (loopback only) that allows them for our group.
TEST(NetTools, PingInPrivateNetworkNamespace)
{
    if (ICMPAvailable() || qEnvironmentVariableIsSet("VNT_IN_NETNS"))
        GTEST_SKIP() << "echo sockets already allowed";
    const QString script = QStringLiteral(
        "ip link set lo up && echo '0 0' > /proc/sys/net/ipv4/ping_group_range || exit 77; "
        "VNT_IN_NETNS=1 exec \"$0\" --gtest_filter=NetTools.PingAndTraceLoopback");
    QProcess p;
    p.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                        QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()});
    if (!p.waitForStarted(5000))
        GTEST_SKIP() << "no unshare";
    ASSERT_TRUE(p.waitForFinished(60000));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() == 77 ||
        p.readAllStandardError().contains("unshare failed"))
        GTEST_SKIP() << "no private network namespace here";
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(NetTools, PortProbeAndServices)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const std::string open = std::to_string(ntohs(a.sin_port));
    EXPECT_TRUE(PortPresent("127.0.0.1", open));
    close(fd);
    EXPECT_FALSE(PortPresent("127.0.0.1", open)); // refused
    EXPECT_EQ(LookupPort("", ""), 0);
    EXPECT_EQ(LookupPort("3306", ""), 3306);
    EXPECT_EQ(LookupPort("0", ""), 0);
    EXPECT_EQ(LookupPort("65535", ""), 65535);
    EXPECT_THROW(LookupPort("no-such-service-x", "tcp"), EConvertError);
    // Outside the port range is no port, never the number cut to 16 bits.
    for (const char *out : {"65536", "99999", "-1", "4294967297"})
        EXPECT_THROW(LookupPort(out, ""), EConvertError) << out;
}

TEST(NetTools, APortOutsideTheRangeIsProbedAsNoneAndNothingConnects)
{
    // A listener on a free port p: p + 65536 cut to 16 bits is p (as 99999 is
    // 34463), and the probe of it must not reach the listener.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    const int port = ntohs(a.sin_port);
    ASSERT_TRUE(PortPresent("127.0.0.1", std::to_string(port))) << "the listener answers its own number";
    const int first = accept(fd, nullptr, nullptr);
    ASSERT_GE(first, 0);
    close(first);
    for (const int out : {port + 65536, port + 3 * 65536})
        EXPECT_FALSE(PortPresent("127.0.0.1", std::to_string(out))) << out;
    EXPECT_LT(accept(fd, nullptr, nullptr), 0) << "a probe reached port " << port;
    close(fd);
}

class Proxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *v : kVars)
            unsetenv(v);
    }
    void TearDown() override { SetUp(); }
    static constexpr const char *kVars[] = {"http_proxy",  "https_proxy", "ftp_proxy", "no_proxy",
                                            "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "NO_PROXY"};
};

TEST_F(Proxy, SettingFromEnvironment)
{
    std::string host = "x";
    int port = 1;
    EXPECT_FALSE(GetProxyServer("ftp", host, port));
    EXPECT_EQ(host, "");
    EXPECT_EQ(port, 0);

    setenv("http_proxy", "http://user:secret@proxy:3128/", 1);
    setenv("https_proxy", "proxy:3128", 1);
    EXPECT_EQ(GetProxyInformation(), "proxy:3128"); // one proxy for all
    EXPECT_TRUE(GetProxyServer("ftp", host, port));
    EXPECT_EQ(host, "proxy");
    EXPECT_EQ(port, 3128);

    setenv("ftp_proxy", "ftp://proxy:8080", 1);
    setenv("https_proxy", "http://other:1080", 1);
    EXPECT_EQ(GetProxyInformation(), "http=proxy:3128;https=other:1080;ftp=proxy:8080");
    EXPECT_TRUE(GetProxyServer("ftp", host, port));
    EXPECT_EQ(host, "proxy");
    EXPECT_EQ(port, 8080);
    EXPECT_TRUE(GetProxyServer("", host, port)); // the first entry
    EXPECT_EQ(port, 3128);
    unsetenv("ftp_proxy");
    EXPECT_FALSE(GetProxyServer("ftp", host, port)); // per protocol, none for ftp
    EXPECT_EQ(host, "");

    setenv("no_proxy", "localhost, 127.0.0.1", 1);
    EXPECT_EQ(GetProxyBypass(), (std::vector<std::string>{"localhost", "127.0.0.1"}));
}

TEST(VersionInfo, EntriesAndFlags)
{
    TVersionInfo own;
    EXPECT_TRUE(own.Valid());
    EXPECT_FALSE(own.GetDateiVersion().empty());
    EXPECT_FALSE(own.GetVersionEntry("Releasedatum").empty());

    TVersionInfo::Table t;
    t.translation = "040704E4";
    t.entries = {{"FileVersion", "1.2.3.4  "}, {"Comments", ""}};
    const struct {
        unsigned flags;
        bool test;
    } cases[] = {{0, false}, {1, true}, {2, true}, {32, true}, {4, false}, {8, false}, {16, false}};
    for (const auto &c : cases) {
        t.fileFlags = c.flags;
        TVersionInfo v(t);
        EXPECT_EQ(v.GetTest(), c.test) << c.flags;
        EXPECT_EQ(v.GetDateiVersion(), "1.2.3.4");
        EXPECT_EQ(v.GetKommentar(), "");
        EXPECT_EQ(v.GetVersionEntry("Missing"), "");
    }
    t.present = false;
    t.fileFlags = 1;
    TVersionInfo none(t);
    EXPECT_EQ(none.GetDateiVersion(), "");
    EXPECT_FALSE(none.GetTest());
}

} // namespace
