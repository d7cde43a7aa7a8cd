// A session lost while a result streams: the fetch reports the loss, never a
// complete result. A server that goes away: the error names the lost connection.
#include "mysql_engine_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace vnt;
using namespace vnt::test;

namespace {

// A relay on loopback to the server, which can go away as a server does: every
// relayed connection ends and nothing listens any more.
class ServerRelay {
public:
    // Binds a listener on a free loopback port and starts the relay thread last, so a joinable
    // thread means that both the listener and the wake pipe exist.
    explicit ServerRelay(int target) : m_target(target)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the address is still zero, so bind takes any free one and getsockname writes
        // the chosen port back into the same structure. If one of the three calls fails, m_port
        // stays 0, which the test checks before it connects.
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        if (::pipe(m_wake) != 0)
            return;
        m_thread = std::thread([this] { Run(); });
    }
    ~ServerRelay() { GoAway(); }
    int Port() const { return m_port; }

    // Wakes the thread with one byte through the pipe and waits for it; when join returns, Run has
    // closed the listener and every relayed socket. A second call finds no joinable thread and
    // does nothing, so the destructor may follow an explicit call.
    void GoAway()
    {
        if (!m_thread.joinable())
            return;
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }

private:
    void Run()
    {
        // The client sits at an even index and its server right behind it, so i ^ 1 is the other
        // side and i & ~1 the start of the pair: for index 5 both give 4.
        std::vector<int> fds; // pairs: client, server
        for (;;) {
            // Slot 0 is the wake pipe and slot 1 the listener, so fds[i] is polled in p[i + 2].
            // The list is built anew each round because fds changes between rounds.
            std::vector<pollfd> p{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (int fd : fds)
                p.push_back({fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0 || p[0].revents)
                break;
            // The connections polled; a pair one of whose sides ended goes as a whole.
            std::vector<size_t> ended;
            for (size_t i = 0; i + 2 < p.size(); ++i) {
                const size_t pair = i & ~size_t(1);
                // Once one side has ended its pair, the other side is skipped; a pair entered
                // twice would be closed and erased twice, and the second erase would hit the
                // descriptors that moved up.
                if (!p[i + 2].revents || std::find(ended.begin(), ended.end(), pair) != ended.end())
                    continue;
                char buf[16384];
                const ssize_t n = ::read(fds[i], buf, sizeof buf);
                // End of stream, a read error and a short write all end the pair, since the relay
                // keeps no buffer for bytes left over.
                if (n <= 0 || ::write(fds[i ^ 1], buf, static_cast<size_t>(n)) != n)
                    ended.push_back(pair);
            }
            // The highest pair is erased first so that the lower indexes stay valid: with pairs 0
            // and 4 ended, erasing 0 first would move 4 to 2.
            std::sort(ended.rbegin(), ended.rend());
            for (size_t pair : ended) {
                ::close(fds[pair]);
                ::close(fds[pair + 1]);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(pair),
                          fds.begin() + static_cast<std::ptrdiff_t>(pair + 2));
            }
            // New connections are taken after the relaying and erasing, as their descriptors have
            // no slot in this round's p.
            if (p[1].revents & POLLIN) {
                const int client = ::accept(m_listen, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<uint16_t>(m_target));
                if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                    fds.push_back(client);
                    fds.push_back(server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
        }
        for (int fd : fds)
            ::close(fd);
        ::close(m_listen);
    }

    const int m_target;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace

TEST(MySqlLostSession, FetchReportsASessionKilledMidStream)
{
    VNT_REQUIRE_MARIADB(server);
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain");
        TestMySqlEngine e, killer;
        e.UseServer(server);
        killer.UseServer(server);
        ASSERT_EQ(e.Connect2Mysql("mysql"), 0);
        ASSERT_EQ(killer.Connect2Mysql(""), 0);
        e.SetServerPrepare(prepared);
        std::string info, id;
        e.GetSessionIDI(id);
        // The sequence is long enough that the result is still streaming when the kill comes at
        // row 1000. The id was read before, and a second connection sends the KILL because this
        // one is busy with its result.
        ASSERT_EQ(e.InternalOpen("SELECT seq, REPEAT('x', 200) FROM seq_1_to_50000000", true, info), 0);
        int rc = 0;
        long long rows = 0;
        while (rc == 0 && !e.EofI()) {
            rc = e.FetchNextI();
            // Fetching goes on after the kill, as rows already under way may still arrive; the
            // loop ends with an error code or at the end of the result.
            if (++rows == 1000) {
                ASSERT_EQ(killer.ExecuteDirect("KILL CONNECTION " + id, info), 0);
            }
        }
        // Leaving the loop through EofI with rc 0 would mean that the cut-off result passed for a
        // complete one.
        EXPECT_NE(rc, 0) << rows << " rows";
        EXPECT_NE(rc, 100);
        EXPECT_LT(rows, 50000000);
    }
}

TEST(MySqlLostSession, AServerThatWentAwayIsToldAsTheLostConnection)
{
    VNT_REQUIRE_MARIADB(server);
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain");
        ServerRelay relay(server.port);
        ASSERT_NE(relay.Port(), 0);
        TestMySqlEngine e;
        e.UseServer(server);
        // Set after UseServer so that the session runs through the relay instead of straight to
        // the server.
        e.def["PORT"] = std::to_string(relay.Port());
        ASSERT_EQ(e.Connect2Mysql(""), 0) << e.LastErrorText();
        e.SetServerPrepare(prepared);
        std::string info;
        // One statement succeeds through the relay first, so the errors below come from the loss
        // and not from a connection that never worked.
        ASSERT_EQ(e.SendCmd("SELECT 1", info, false), 0);
        e.CloseI();
        relay.GoAway();
        for (const bool direct : {false, true}) {
            SCOPED_TRACE(direct ? "direct" : "open");
            const int rc = direct ? e.ExecuteDirect("DO 1", info) : e.SendCmd("SELECT 2", info, false);
            // These are the client library's codes for a server that has gone away and for a
            // connection lost during a query.
            EXPECT_TRUE(rc == 2006 || rc == 2013) << rc << " " << e.LastErrorText();
            // The session's text after the failed reconnect is no more than a detail.
            const std::string text = e.SessionErrorText();
            EXPECT_TRUE(text.rfind("Lost connection", 0) == 0 || text.find("gone away") != std::string::npos ||
                        text.rfind("Die Verbindung zum Server ist verloren", 0) == 0)
                << text;
            ASSERT_FALSE(e.errors.empty());
            EXPECT_EQ(e.errors.back().text, text);
        }
    }
}
