// The password change on the database host: a telnet session logs in as the
// user and runs the operating system's own command ("passwd" on Unix hosts,
// "net user" with quoted arguments on Windows hosts), answering the host's
// prompts; values the host's shell could not take as they stand are refused. The transcript in
// the command-information text never holds either password, and the change only
// starts after the user confirmed that telnet sends them unencrypted.
#include "engines/informix/admin/VNTIfxTelnet.h"

#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/VNTInformix.h"

#include <libtelnet.h>

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vnt {

// ---------------------------------------------------------------------------
// Session

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO}, // the host echoes, not we
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

std::mutex g_confirmLock;
TIfxTelnetConfirm g_confirm;

} // namespace

void SetIfxTelnetConfirm(TIfxTelnetConfirm confirm)
{
    std::lock_guard g(g_confirmLock);
    g_confirm = std::move(confirm);
}

TIfxTelnetConfirm IfxTelnetConfirm()
{
    std::lock_guard g(g_confirmLock);
    return g_confirm;
}

TIfxTelnetSession::~TIfxTelnetSession()
{
    OnClosed = nullptr;
    Close();
}

bool TIfxTelnetSession::Connect(const std::string &host, int port, std::chrono::milliseconds timeOut)
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        Closed();
        return false;
    }
    for (addrinfo *a = found; a && m_fd < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int err = 0;
            socklen_t len = sizeof err;
            ok = ::poll(&p, 1, static_cast<int>(timeOut.count())) == 1 &&
                 ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (ok)
            m_fd = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    if (m_fd < 0) {
        Closed();
        return false;
    }
    m_telnet = telnet_init(kOptions, [](telnet_t *t, telnet_event_t *e, void *self) { Event(t, e, self); }, 0, this);
    if (OnConnected)
        OnConnected();
    return true;
}

void TIfxTelnetSession::Event(telnet_t *telnet, void *event, void *self)
{
    auto *s = static_cast<TIfxTelnetSession *>(self);
    auto *e = static_cast<telnet_event_t *>(event);
    switch (e->type) {
    case TELNET_EV_DATA:
        if (s->OnData)
            s->OnData(std::string(e->data.buffer, e->data.size));
        break;
    case TELNET_EV_SEND:
        for (std::size_t sent = 0; s->m_fd >= 0 && sent < e->data.size;) {
            const ssize_t n = ::send(s->m_fd, e->data.buffer + sent, e->data.size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{s->m_fd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0)
                    break;
            } else if (n < 0 && errno != EINTR) {
                break;
            }
        }
        break;
    case TELNET_EV_TTYPE:
        if (e->ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(telnet, "VT100");
        break;
    default:
        break;
    }
}

void TIfxTelnetSession::Send(const std::string &text)
{
    if (m_telnet && m_fd >= 0)
        telnet_send(m_telnet, text.data(), text.size());
}

bool TIfxTelnetSession::Poll(std::chrono::milliseconds slice)
{
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(slice.count()));
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    char buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        // A handler may ask to close; the parser is freed only after it returned.
        m_inEvent = true;
        telnet_recv(m_telnet, buffer, static_cast<std::size_t>(n));
        m_inEvent = false;
        if (m_closeRequested)
            Close();
        return m_fd >= 0;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    Close();
    return false;
}

void TIfxTelnetSession::Close()
{
    if (m_inEvent) {
        m_closeRequested = true;
        return;
    }
    m_closeRequested = false;
    if (m_telnet) {
        telnet_free(m_telnet);
        m_telnet = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        Closed();
    }
}

void TIfxTelnetSession::Closed()
{
    if (OnClosed)
        OnClosed();
}

// ---------------------------------------------------------------------------
// The password change

namespace {

bool contains(const std::string &text, const char *what)
{
    const std::string a = IfxLower(text), b = IfxLower(what);
    return a.find(b) != std::string::npos;
}

// Whether a value can be typed at the host as it stands: a line end or other
// control character would end the answer early and hand the rest to the shell.
// On a Windows host the user and the new password also travel on cmd's command
// line inside double quotes, which cannot carry a quote and still expand
// %NAME%; net takes a leading "/" for an option and a lone "*" as "ask for it",
// and characters beyond ASCII depend on the host's code page.
bool typeable(const std::string &value, bool onCommandLine)
{
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
        if (onCommandLine && (c == '"' || c == '%' || u >= 0x80))
            return false;
    }
    return !onCommandLine || (!value.empty() && value[0] != '/' && value != "*");
}

// One argument of cmd's command line as a C program's start-up code splits it:
// in double quotes, where cmd's operators are plain characters, with the
// backslashes before the closing quote doubled so that they stay backslashes.
std::string commandArgument(const std::string &value)
{
    std::size_t trailing = 0;
    while (trailing < value.size() && value[value.size() - 1 - trailing] == '\\')
        ++trailing;
    return "\"" + value + std::string(trailing, '\\') + "\"";
}

// Every occurrence of a secret in a text the host sent (an echo) masked.
std::string masked(std::string text, const std::string &secret)
{
    if (secret.empty())
        return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    return text;
}

} // namespace

int TVNTInformix::InternalChangePW(const std::string &user, const std::string &oldPassword,
                                   const std::string &newPassword)
{
    m_cmdInfo.clear();
    constexpr auto kWait = std::chrono::milliseconds(15000);
    // Refused before the user is asked and before anything is typed at the host.
    const bool windows = m_serverOS == 1;
    if (!typeable(user, windows) || !typeable(oldPassword, false) || !typeable(newPassword, windows)) {
        m_cmdInfo += caption(52302) + "\r\n";
        return ifxrc::PasswordNotSet;
    }
    const TIfxTelnetConfirm confirm = IfxTelnetConfirm();
    if (!confirm || !confirm(m_host)) {
        m_cmdInfo += caption(52301) + "\r\n";
        return ifxrc::PasswordNotSet;
    }
    Ref<IVNTDefinition> def = GetDefinition();
    const int port = def && def->GetAsInteger("TELNETPORT") > 0 ? def->GetAsInteger("TELNETPORT") : 23;
    DoLogPlain("CHANGE PASSWORD: " + user + "@" + m_host);

    bool success = false;
    std::string pending; // text of the host not yet answered
    TIfxTelnetSession session;
    session.OnConnected = [&] { success = false; };
    session.OnData = [&](const std::string &data) {
        const std::string shown = masked(masked(data, oldPassword), newPassword);
        m_cmdInfo += TrimEx(shown) + "\r\n";
        pending += shown;
        const std::string &text = pending;
        bool answered = true;
        if (contains(text, "Login:") && !contains(text, "Last")) {
            session.Send(user + "\r\n");
        } else if ((contains(text, "Password:") || contains(text, "login password:")) && !contains(text, "New")) {
            session.Send(oldPassword + "\r\n");
        } else if (contains(text, "New Password:")) {
            session.Send(newPassword + "\r\n");
        } else if (contains(text, "Too many") || contains(text, "incorrect")) {
            session.Close();
        } else if (contains(text, "erfolgreich") || contains(text, "successful")) {
            success = true;
            session.Close();
        } else if (contains(text, "Last login") || contains(text, "Willkommen") || contains(text, "Hello") ||
                   contains(text, "Hallo") || contains(text, "Welcome")) {
            // A shell command, its arguments quoted for the shell.
            session.Send(windows ? "net user " + commandArgument(user) + " " + commandArgument(newPassword) + "\r\n"
                                 : std::string("passwd\r\n"));
        } else {
            answered = false;
        }
        if (answered)
            pending.clear();
    };
    session.OnClosed = [&] {
        m_cmdInfo += caption(success ? 52215 : 52216) + "\r\n";
    };
    const auto start = std::chrono::steady_clock::now();
    const bool pump = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (session.Connect(m_host, port, kWait)) {
        while (!success && std::chrono::steady_clock::now() - start < kWait && session.Poll(std::chrono::milliseconds(50)))
            if (pump)
                QCoreApplication::processEvents();
    }
    session.Close();
    DoLogPlain(std::string("CHANGE PASSWORD: ") + (success ? "done" : "failed"));
    return success ? 0 : ifxrc::PasswordNotSet;
}

} // namespace vnt
