/*
 * Plays the host side of a Telnet-style login for a single loopback connection. The constructor
 * opens the listening socket and starts a thread on Run(), which walks through the login and an
 * optional passwd dialogue, using Send() for prompts and ReadLine() for answers. Lines and the new
 * password are shared with the caller under m_lock, and m_stop ends the thread's waits.
 */
#include "support/login_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vnt::test {

TLoginPeer::TLoginPeer(std::string user, std::string password, Mode mode)
    : m_user(std::move(user)), m_password(std::move(password)), m_mode(mode)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays 0 from the initialisation, so the system assigns one and getsockname() reads
    // it back. Listening starts before the thread does, so a client can connect as soon as the
    // constructor returns.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(m_listen, 1);
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
}

TLoginPeer::~TLoginPeer()
{
    // The flag must be set before the join, or the thread could wait on forever; the listener is
    // closed only once the thread no longer polls it.
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

std::vector<std::string> TLoginPeer::Lines() const
{
    std::lock_guard g(m_lock);
    return m_lines;
}

std::string TLoginPeer::NewPassword() const
{
    std::lock_guard g(m_lock);
    return m_newPassword;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that would
// end the process.
void TLoginPeer::Send(int fd, const std::string &s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// Collects bytes up to a carriage return and records the line, passwords included. Returns false
// on stop, error or a closed connection; a partial line is then left in the argument but not
// recorded.
bool TLoginPeer::ReadLine(int fd, std::string &line)
{
    line.clear();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 100 ms timeout lets the loop look at m_stop again while the client is quiet.
        if (m_stop || ::poll(&p, 1, 100) < 0)
            return false;
        if (!(p.revents & POLLIN))
            continue;
        unsigned char c;
        if (::recv(fd, &c, 1, 0) != 1)
            return false;
        if (c == 255) { // IAC: a command of two more bytes, or a subnegotiation
            unsigned char cmd = 0, opt = 0;
            ::recv(fd, &cmd, 1, 0);
            // A subnegotiation runs until the pair 255 240. Codes from 251 up carry one option
            // byte: of the reply 255 251 24, the 24 is consumed here and never reaches the line.
            if (cmd == 250) {
                unsigned char prev = 0, b = 0;
                while (::recv(fd, &b, 1, 0) == 1 && !(prev == 255 && b == 240))
                    prev = b;
            } else if (cmd >= 251) {
                ::recv(fd, &opt, 1, 0);
            }
            continue;
        }
        // Drops what follows the carriage return: for "root\r\n" the line ends at \r, and the \n
        // is skipped by the next call.
        if (c == '\n' || c == 0)
            continue;
        if (c == '\r') {
            std::lock_guard g(m_lock);
            m_lines.push_back(line);
            return true;
        }
        line += static_cast<char>(c);
    }
}

void TLoginPeer::Run()
{
    pollfd p{m_listen, POLLIN, 0};
    // poll() gives 0 on each timeout, so this waits for a client while still noticing m_stop.
    while (!m_stop && ::poll(&p, 1, 100) == 0) {
    }
    if (m_stop)
        return;
    const int fd = ::accept(m_listen, nullptr, nullptr);
    Send(fd, std::string("\xff\xfd\x18", 3)); // DO TERMINAL-TYPE
    Send(fd, "Debian GNU/Linux 12\r\n\r\nvnthost login: ");
    std::string line;
    if (ReadLine(fd, line)) {
        Send(fd, line + "\r\n"); // the host echoes what is typed
        // The name is echoed but no password prompt follows; the connection stays open until the
        // destructor sets m_stop.
        if (m_mode == Mode::Silent) {
            while (!m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else {
            // Must be worked out before the password read overwrites the line. An unknown user
            // still gets the password prompt and is refused only afterwards.
            const bool userOk = line == m_user;
            Send(fd, "Password: ");
            if (ReadLine(fd, line) && userOk && line == m_password) {
                Send(fd, "Last login: Sun Dec 13 10:00:00 2026 from 10.0.0.1\r\n$ ");
                if (ReadLine(fd, line) && line == "passwd") {
                    Send(fd, "passwd\r\nChanging password for " + m_user + ".\r\nCurrent password: ");
                    // A careless host echoes the password back.
                    if (ReadLine(fd, line) && line == m_password) {
                        Send(fd, line + "\r\nNew password: ");
                        std::string first, second;
                        if (ReadLine(fd, first)) {
                            Send(fd, "\r\nRetype new password: ");
                            if (ReadLine(fd, second) && first == second) {
                                // Stored only when both entries match, and the lock is released
                                // before the reply is sent.
                                std::lock_guard g(m_lock);
                                m_newPassword = first;
                            }
                            Send(fd, first == second ? "\r\npasswd: password updated successfully\r\n$ "
                                                     : "\r\nSorry, passwords do not match.\r\n");
                        }
                    } else {
                        Send(fd, "\r\npasswd: Authentication token manipulation error\r\n");
                    }
                }
            } else {
                Send(fd, "\r\nLogin incorrect\r\n");
            }
            ReadLine(fd, line); // until the client closes
        }
    }
    ::close(fd);
}

} // namespace vnt::test
