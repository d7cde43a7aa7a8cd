/*
 * Serves telnet clients one after another on a thread of its own, each with a shell command on a
 * new pseudo-terminal. Start prepares the home folder, the wake pipe and the listening socket,
 * then Run accepts a client and Serve carries its bytes until either side ends. Client bytes pass
 * through libtelnet, which calls OnTelnet with text for the terminal, negotiation results and
 * bytes to send; terminal output goes the other way through telnet_send. Other threads steer the
 * loops by setting an atomic flag and then writing a byte to the pipe, which ends a blocking poll.
 */
#include "support/telnet_peer.h"

#include <libtelnet.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vnt::test {

namespace {

// What OnTelnet needs of one connection, passed as libtelnet's user pointer. The size pointers
// lead to the peer's atomics, because the test reads them from another thread while the session
// runs.
struct TSession {
    int Client = -1;
    int Master = -1;
    // Kept between data events, since a CR can end one read and its NUL or LF begin the next.
    bool LastWasCR = false;
    bool BinaryIn = false; // the client agreed to transmit binary
    std::atomic<int> *Cols = nullptr;
    std::atomic<int> *Rows = nullptr;
    std::atomic<int> *FirstCols = nullptr; // the session's first size, set once
    std::atomic<int> *FirstRows = nullptr;
    bool SizeSeen = false;
};

// Writes to the client's socket as well as to the terminal: send fails with ENOTSOCK on the
// terminal, and write takes over. MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE
// in the test. Short writes are continued; on other errors the rest is dropped.
void WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, data, size);
            if (w <= 0)
                return;
            data += w;
            size -= std::size_t(w);
            continue;
        }
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= std::size_t(n);
    }
}

void OnTelnet(telnet_t *, telnet_event_t *ev, void *user)
{
    auto *s = static_cast<TSession *>(user);
    switch (ev->type) {
    // libtelnet does no I/O itself: negotiations and the escaped output of telnet_send arrive here
    // as bytes ready for the socket.
    case TELNET_EV_SEND:
        WriteAll(s->Client, ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY)
            s->BinaryIn = true;
        break;
    case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY)
            s->BinaryIn = false;
        break;
    case TELNET_EV_DATA: {
        // In binary mode CR has no special meaning, so the bytes go on without the line end
        // handling below.
        if (s->BinaryIn) {
            WriteAll(s->Master, ev->data.buffer, ev->data.size);
            break;
        }
        // A telnet line end (CR NUL or CR LF) is one CR for the terminal.
        std::string out;
        // For example CR NUL 'b' becomes CR 'b', and CR CR LF becomes CR CR: only the byte
        // straight after a CR is dropped, and only if it is NUL or LF.
        for (std::size_t i = 0; i < ev->data.size; ++i) {
            const char c = ev->data.buffer[i];
            if (s->LastWasCR && (c == '\0' || c == '\n')) {
                s->LastWasCR = false;
                continue;
            }
            s->LastWasCR = c == '\r';
            out += c;
        }
        if (!out.empty())
            WriteAll(s->Master, out.data(), out.size());
        break;
    }
    case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
            // Width and height come as two bytes each, high byte first: 1, 4, 0, 50 means 260
            // columns and 50 rows. Read as unsigned, since a byte above 127 could otherwise turn
            // negative and spoil the sum.
            const auto *b = reinterpret_cast<const unsigned char *>(ev->sub.buffer);
            struct winsize ws {};
            ws.ws_col = static_cast<unsigned short>(b[0] << 8 | b[1]);
            ws.ws_row = static_cast<unsigned short>(b[2] << 8 | b[3]);
            ::ioctl(s->Master, TIOCSWINSZ, &ws);
            // Stored before the current size, so a test that waits for Cols() to change finds the
            // first size already set.
            if (!s->SizeSeen) {
                s->SizeSeen = true;
                s->FirstRows->store(ws.ws_row);
                s->FirstCols->store(ws.ws_col);
            }
            s->Cols->store(ws.ws_col);
            s->Rows->store(ws.ws_row);
        }
        break;
    default:
        break;
    }
}

} // namespace

TTelnetPeer::TTelnetPeer() : TTelnetPeer(TOptions{}) {}

TTelnetPeer::TTelnetPeer(TOptions options) : m_options(std::move(options)) {}

TTelnetPeer::~TTelnetPeer()
{
    // The flag comes before the byte, so the woken thread sees it. The descriptors are closed only
    // after the join, because the thread polls them until then.
    m_stop = true;
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], "x", 1);
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
        if (fd >= 0)
            ::close(fd);
    if (!m_home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_home, ec);
    }
}

// A failure part way leaves what was made so far to the destructor, which checks each piece before
// it releases it.
bool TTelnetPeer::Start()
{
    char home[] = "/tmp/vnt-telnet-XXXXXX";
    if (!::mkdtemp(home))
        return false;
    m_home = home;
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return false;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 4) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    // Started last, because Run uses the socket and the pipe at once.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TTelnetPeer::DropClient()
{
    // Set before the wake byte, so that Serve's loop finds it when poll returns.
    m_drop = true;
    (void)!::write(m_wake[1], "x", 1);
}

void TTelnetPeer::Run()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Without a client there is nothing to drop: the byte is drained and the flag cleared, so
        // that a late DropClient does not end the next session. For a stop, the loop condition
        // ends the thread.
        if (fds[1].revents) {
            char buf[16];
            (void)!::read(m_wake[0], buf, sizeof buf);
            m_drop = false;
            continue;
        }
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++m_sessions;
        Serve(client);
        m_drop = false;
    }
}

void TTelnetPeer::Serve(int client)
{
    // The child's environment is made before the fork: after it only exec runs.
    std::vector<std::string> env = {"TERM=xterm", "PS1=vnt$ ", "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                    "HOME=" + m_home};
    // These point into the strings of `env`, which must not change before the exec. The child
    // takes its start folder from entry 4 by skipping the five characters of "HOME=", so that
    // entry has to keep its place.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string command = m_options.Command;
    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), command.data(), nullptr};

    TSession s;
    s.Client = client;
    s.Cols = &m_cols;
    s.Rows = &m_rows;
    s.FirstCols = &m_firstCols;
    s.FirstRows = &m_firstRows;
    // For each option, what this side agrees to do and what it lets the client do; libtelnet
    // answers requests by this table. The entry with -1 ends it.
    const telnet_telopt_t options[] = {
        {TELNET_TELOPT_ECHO, static_cast<unsigned char>(m_options.OfferEcho ? TELNET_WILL : TELNET_WONT), TELNET_DONT},
        {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
        {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
        {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
        {-1, 0, 0}};
    // The size the program starts with, until the client sends its own.
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    int master = -1;
    // Returns twice: 0 in the child, whose standard streams are the new terminal, and the child's
    // pid here, with `master` as the terminal's other end.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        ::chdir(envp[4] + 5);
        ::execve("/bin/sh", argv, envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        ::close(client);
        return;
    }
    s.Master = master;
    // Keeps the address of `s`, so `s` has to outlive it; both end with this call.
    telnet_t *t = telnet_init(options, &OnTelnet, 0, &s);
    if (m_options.OfferEcho)
        telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t, TELNET_DO, TELNET_TELOPT_NAWS);
    if (m_options.AskBinary)
        telnet_negotiate(t, TELNET_DO, TELNET_TELOPT_BINARY);

    char buf[16384];
    while (!m_stop && !m_drop) {
        pollfd fds[3] = {{client, POLLIN, 0}, {master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents) {
            (void)!::read(m_wake[0], buf, sizeof buf);
            continue; // the loop condition decides
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0)
                break;
            telnet_recv(t, buf, std::size_t(n));
        }
        if (fds[1].revents) {
            // On Linux this read fails with EIO once no process has the terminal open, so a
            // negative result is a normal end as well.
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break; // the program ended
            telnet_send(t, buf, std::size_t(n));
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    ::close(master); // hangs up the terminal's programs
    ::kill(pid, SIGKILL);
    // The SIGKILL before this ends even a shell that ignores the hangup, so the wait returns; it
    // also reaps the child, which would otherwise stay as a zombie.
    int status = 0;
    ::waitpid(pid, &status, 0);
    telnet_free(t);
}

} // namespace vnt::test
