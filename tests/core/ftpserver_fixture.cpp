/*
 * Answers HTTP requests on a loopback port from one background thread, one connection after
 * another. The constructor opens the socket before it starts the thread, so the port is known and
 * clients can queue at once. Each request is stored under the mutex and then passed to the
 * handler, whose text is sent back. The destructor joins the thread before closing the socket it
 * polls.
 */
#include "ftpserver_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vnt::test {

FakeHttpProxy::FakeHttpProxy(Handler h) : m_handler(std::move(h))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_listen, 8);
    socklen_t len = sizeof a;
    // No port was set, so the system picked a free one, which is read back here.
    getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

FakeHttpProxy::~FakeHttpProxy()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

std::vector<std::string> FakeHttpProxy::requests() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_requests;
}

void FakeHttpProxy::run()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The short time-out lets the loop notice m_stop without a client.
        if (poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0) continue;
        timeval tv{5, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string req;
        char buf[4096];
        size_t need = std::string::npos;
        for (;;) {
            const size_t he = req.find("\r\n\r\n");
            if (he != std::string::npos && need == std::string::npos) {
                // Worked out once, when the header is complete: 60 header bytes and a
                // Content-Length of 5 need 65.
                need = he + 4;
                const size_t cl = req.find("Content-Length: ");
                if (cl != std::string::npos && cl < he) need += std::stoul(req.substr(cl + 16));
            }
            if (need != std::string::npos && req.size() >= need) break;
            const ssize_t k = ::recv(c, buf, sizeof buf, 0);
            if (k <= 0) break;
            req.append(buf, static_cast<size_t>(k));
        }
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_requests.push_back(req);
        }
        const std::string resp = m_handler(req);
        size_t off = 0;
        while (off < resp.size()) {
            // Without MSG_NOSIGNAL a client that hung up early would end the test process with
            // SIGPIPE.
            const ssize_t k = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
            if (k <= 0) break;
            off += static_cast<size_t>(k);
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }
}

} // namespace vnt::test
