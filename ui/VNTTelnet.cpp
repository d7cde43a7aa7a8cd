/*
 * Runs a telnet session over a socket, with libtelnet handling the protocol. Connect resolves and
 * connects on a detached thread, and Opened takes the socket over on the session's thread and
 * watches it with notifiers. Incoming bytes go from ReadSome through telnet_recv to HandleEvent
 * and on to OnData; outgoing ones go from Send through libtelnet back to HandleEvent and on to
 * Write, which queues in m_out what the socket does not take, for Flush to send later. Every
 * ending that is reported passes through Closed, while Abort only releases resources.
 */
#include "ui/VNTTelnet.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLog.h"

#include "core/VNTHandOver.h"

#include <QSocketNotifier>
#include <QTimer>

#include <libtelnet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vnt {

namespace {

// What we offer and accept: we send the window size and a terminal type, we
// let the peer echo and suppress go-ahead. Anything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0}};

} // namespace

// The connect runs on a thread of its own (a name may take seconds to resolve,
// an address minutes to refuse); its socket comes back to the session's thread
// unless the session gave up on it meanwhile.
struct TTelnetSession::TConnectJob {
    // Guards Owner. The thread holds it from testing Owner until its call is posted, and Abort
    // holds it to clear Owner, so the session cannot go away between the test and the post.
    std::mutex Lock;
    TTelnetSession *Owner = nullptr; // null once the session no longer waits for it
};

namespace {

// A socket on its way back to the session: closed unless taken.
struct TSocketHandle {
    int Fd = -1;
    explicit TSocketHandle(int fd) : Fd(fd) {}
    TSocketHandle(const TSocketHandle &) = delete;
    TSocketHandle &operator=(const TSocketHandle &) = delete;
    ~TSocketHandle()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    // Leaves -1 behind, so the destructor no longer closes the socket and the caller must.
    int Take() { return std::exchange(Fd, -1); }
};

// Uses the strerror_r that returns a pointer: the text may lie outside buf, so the return value is
// read and not the buffer.
QString SystemError(int err)
{
    char buf[256];
    return QString::fromLocal8Bit(strerror_r(err, buf, sizeof buf));
}

// Connects to the first address of host that takes it; the socket or the error.
int ConnectTo(const QByteArray &host, quint16 port, QString &error)
{
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted, but only of families this machine has configured.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.constData(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = rc == EAI_NONAME || rc == EAI_NODATA ? QString::fromStdString(ProgramText(64030))
                                                     : QString::fromLocal8Bit(gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int lastError = ECONNREFUSED;
    for (addrinfo *a = found; a; a = a->ai_next) {
        // Close-on-exec keeps the socket from being inherited by programs started from this one.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int rcConnect;
        do
            rcConnect = ::connect(fd, a->ai_addr, a->ai_addrlen);
        while (rcConnect != 0 && errno == EINTR);
        if (rcConnect == 0)
            break;
        // Saved before close(), which may change errno. When all addresses fail, the error of the
        // last one is what gets reported.
        lastError = errno;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        error = SystemError(lastError);
    return fd;
}

} // namespace

TTelnetSession::TTelnetSession(QObject *parent) : QObject(parent)
{
    // ReadSome starts this timer to go on reading after a full slice; with an interval of 0 it
    // fires on the next turn of the event loop.
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    m_readTimer->setInterval(0);
    connect(m_readTimer, &QTimer::timeout, this, [this] { ReadSome(); });
}

TTelnetSession::~TTelnetSession()
{
    // Clearing the callbacks and calling Abort instead of Disconnect ends the session without a
    // report to an owner that may itself be going away. Abort also detaches a connect still
    // running, so its thread no longer posts to this object.
    OnSessionClosed = nullptr;
    OnData = nullptr;
    Abort();
    if (m_telnet)
        telnet_free(m_telnet);
}

// Takes a number or a service name; 0 means neither fits. " 23 " gives 23, while "70000" gives 0
// without being looked up as a name. "telnet" is looked up among the system's TCP services.
quint16 TTelnetSession::PortOf(const QString &port)
{
    bool ok = false;
    const uint n = port.trimmed().toUInt(&ok);
    if (ok)
        return n > 0 && n <= 65535 ? quint16(n) : 0;
    const QByteArray name = port.trimmed().toLatin1();
    if (name.isEmpty())
        return 0;
    struct servent entry {};
    struct servent *found = nullptr;
    char buf[1024];
    if (getservbyname_r(name.constData(), "tcp", &entry, buf, sizeof buf, &found) != 0 || !found)
        return 0;
    // The services database holds ports in network byte order.
    return ntohs(quint16(found->s_port));
}

bool TTelnetSession::IsActive() const
{
    // While connecting there is a job but no socket yet, afterwards a socket but no job.
    return m_job || m_fd >= 0;
}

void TTelnetSession::Connect(const QString &host, const QString &port)
{
    // The old session ends, and is reported as closed, before the new arguments are checked; a
    // call that throws therefore leaves no session running.
    Disconnect();
    const QString h = host.trimmed();
    if (h.isEmpty())
        throw std::runtime_error("Telnet: no host name given");
    const quint16 p = PortOf(port);
    if (p == 0)
        throw std::runtime_error("Telnet: unknown port or service '" + port.toStdString() + "'");
    // Negotiated options belong to one connection, so each gets a fresh protocol state, and the
    // flags below start again with it. The window size is kept, to be sent once the new peer asks
    // for it.
    if (m_telnet)
        telnet_free(m_telnet);
    m_telnet = telnet_init(kOptions, &TTelnetSession::Event, 0, this);
    m_host = h;
    m_port = p;
    m_nawsAgreed = false;
    m_peerEcho = false;
    m_binaryOut = false;
    auto job = std::make_shared<TConnectJob>();
    job->Owner = this;
    m_job = job;
    // The thread works on copies and the shared job, and touches the session only through Owner
    // under the lock. Being detached, it may outlive the session while a lookup or connect still
    // blocks.
    std::thread([job, name = h.toUtf8(), p] {
        QString error;
        // The shared handle closes the socket if the session has given up, or if the posted call
        // is destroyed without running.
        auto socket = std::make_shared<TSocketHandle>(ConnectTo(name, p, error));
        std::lock_guard<std::mutex> g(job->Lock);
        if (TTelnetSession *owner = job->Owner)
            PostQueued(owner, [owner, job, socket, error] { owner->Opened(job, socket->Take(), error); });
    }).detach();
}

void TTelnetSession::Opened(const std::shared_ptr<TConnectJob> &job, int fd, const QString &error)
{
    // The session may have been disconnected, or a newer Connect started, after this call was
    // posted. The socket has already been taken from its handle, so it must be closed here.
    if (job != m_job) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_job.reset();
    if (fd < 0) {
        Closed(error.isEmpty() ? QStringLiteral("Connection refused") : error);
        return;
    }
    // Without Nagle's delay single keystrokes go out at once. Non-blocking mode matters because
    // reads and writes run on the session's thread, which would otherwise stall on a slow peer.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_fd = fd;
    m_readNote = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNote, &QSocketNotifier::activated, this, [this] { ReadSome(); });
    m_writeNote = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // A socket is writable nearly all the time, so this notifier is on only while m_out holds
    // data; otherwise it would fire without pause.
    m_writeNote->setEnabled(false);
    connect(m_writeNote, &QSocketNotifier::activated, this, [this] { Flush(); });
    // Set before the callback, so that OnSessionConnected can already call Send.
    m_open = true;
    Log(QStringLiteral("Telnet: connected to %1:%2").arg(m_host).arg(m_port));
    if (OnSessionConnected)
        OnSessionConnected();
}

// Releases the connect job, notifiers, socket and unsent output without telling anyone, and can be
// called again harmlessly. m_telnet is left alone because this may run from a callback inside
// telnet_recv, which still uses it.
void TTelnetSession::Abort()
{
    if (m_job) {
        std::lock_guard<std::mutex> g(m_job->Lock);
        m_job->Owner = nullptr;
    }
    m_job.reset();
    m_readTimer->stop();
    // Either may be the one whose signal runs now.
    for (QSocketNotifier *&note : {std::ref(m_readNote), std::ref(m_writeNote)})
        if (note) {
            // Disabled before the socket is closed below, as the system may hand the same
            // descriptor number out again.
            note->setEnabled(false);
            note->deleteLater();
            note = nullptr;
        }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_out.clear();
}

// Closed still reports after Abort has dropped the socket, because it goes by m_open and m_host.
// With no session active there is no callback at all.
void TTelnetSession::Disconnect()
{
    if (!IsActive())
        return;
    Abort();
    Closed(QString());
}

void TTelnetSession::Closed(const QString &error)
{
    // m_host is set from Connect on, so a failed connection attempt is reported too, though m_open
    // never became true. Once both are cleared, a second call for the same session returns here,
    // which keeps OnSessionClosed to one call per session.
    const bool wasActive = m_open || !m_host.isEmpty();
    if (!wasActive)
        return;
    if (error.isEmpty())
        Log(QStringLiteral("Telnet: session to %1 closed").arg(m_host));
    else
        Log(QStringLiteral("Telnet: session to %1 ended: %2").arg(m_host, error));
    // All state is reset before the callback, so a handler that calls Connect finds an idle
    // session.
    m_open = false;
    m_host.clear();
    Abort();
    if (OnSessionClosed)
        OnSessionClosed(error);
}

// Called by the read notifier and by the timer. It does a single recv of at most ReadSlice bytes,
// so a peer that floods the session cannot keep the window from painting.
void TTelnetSession::ReadSome()
{
    m_readTimer->stop();
    if (!m_telnet || m_fd < 0)
        return;
    m_buffer.resize(ReadSlice);
    ssize_t n;
    do
        n = ::recv(m_fd, m_buffer.data(), ReadSlice, 0);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
        // The peer closed, after everything it sent was shown.
        Closed(QString());
        return;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // A reset is the peer going away, as a close is.
        Closed(errno == ECONNRESET ? QString() : SystemError(errno));
        return;
    }
    // telnet_recv calls HandleEvent before it returns, so OnData and Write run inside it and a
    // handler may end the session. The remembered descriptor shows that afterwards.
    const int fd = m_fd;
    telnet_recv(m_telnet, m_buffer.constData(), std::size_t(n));
    if (m_fd != fd || !m_readNote)
        return; // closed while the text was handled
    // A full slice may have more behind it: the rest waits for the next turn,
    // after paints and input. A timer, not a posted call: it takes its turn with
    // the window's other timers instead of coming before them.
    const bool more = n == ReadSlice;
    m_readNote->setEnabled(!more);
    if (more)
        m_readTimer->start();
}

// Sends directly only while nothing is queued; otherwise new bytes would overtake older ones. If
// the socket takes 4 of 10 bytes, the other 6 are queued and the write notifier is switched on.
// MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a signal that would end the
// program.
void TTelnetSession::Write(const char *data, std::size_t size)
{
    if (m_fd < 0 || size == 0)
        return;
    if (m_out.isEmpty()) {
        ssize_t n;
        do
            n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Reported after the protocol's call that wrote returns.
            const int err = errno;
            QTimer::singleShot(0, this, [this, err] { Closed(err == ECONNRESET || err == EPIPE ? QString() : SystemError(err)); });
            return;
        }
        const std::size_t sent = n > 0 ? std::size_t(n) : 0;
        data += sent;
        size -= sent;
        if (size == 0)
            return;
    }
    m_out.append(data, qsizetype(size));
    m_writeNote->setEnabled(true);
}

// Sends the queue until it is empty or the socket is full. In the second case the notifier stays
// on and calls again when there is room.
void TTelnetSession::Flush()
{
    if (m_fd < 0)
        return;
    while (!m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), std::size_t(m_out.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            const int err = errno;
            Closed(err == ECONNRESET || err == EPIPE ? QString() : SystemError(err));
            return;
        }
        m_out.remove(0, qsizetype(n));
    }
    m_writeNote->setEnabled(false);
}

void TTelnetSession::Send(const char *data, qsizetype size)
{
    // Input that arrives before the connection is open is dropped, not queued.
    if (!m_open || !m_telnet || size <= 0)
        return;
    if (m_binaryOut) {
        // Binary transmission: every byte stands for itself, Enter is a lone CR.
        telnet_send(m_telnet, data, std::size_t(size));
        return;
    }
    // A lone CR is sent as CR NUL, as the protocol wants it outside binary mode.
    QByteArray out;
    // "ls\r" becomes the four bytes l, s, CR, NUL. The result goes through telnet_send, which also
    // doubles any byte 255 so that it is not taken for a command.
    out.reserve(size + 4);
    for (qsizetype i = 0; i < size; ++i) {
        out.append(data[i]);
        if (data[i] == '\r')
            out.append('\0');
    }
    telnet_send(m_telnet, out.constData(), std::size_t(out.size()));
}

void TTelnetSession::SetWindowSize(int cols, int rows)
{
    if (cols == m_cols && rows == m_rows)
        return;
    // Remembered even without a connection: the size is sent later, when the peer agrees to
    // receive it.
    m_cols = cols;
    m_rows = rows;
    if (m_open && m_nawsAgreed)
        SendNaws();
}

void TTelnetSession::SendNaws()
{
    // Two bytes each, high byte first: 300 columns become 1 and 44, since 300 = 256 + 44.
    const unsigned char size[4] = {static_cast<unsigned char>(m_cols >> 8), static_cast<unsigned char>(m_cols),
                                   static_cast<unsigned char>(m_rows >> 8), static_cast<unsigned char>(m_rows)};
    telnet_subnegotiation(m_telnet, TELNET_TELOPT_NAWS, reinterpret_cast<const char *>(size), 4);
}

// libtelnet calls a plain function; self is the session that Connect passed to telnet_init.
void TTelnetSession::Event(telnet_t *, telnet_event_t *ev, void *self)
{
    static_cast<TTelnetSession *>(self)->HandleEvent(ev);
}

void TTelnetSession::HandleEvent(telnet_event_t *ev)
{
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (OnData)
            OnData(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        Write(ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_ECHO)
            m_peerEcho = true;
        break;
    case TELNET_EV_WONT:
        if (ev->neg.telopt == TELNET_TELOPT_ECHO)
            m_peerEcho = false;
        break;
    case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
            // The peer knows no size yet, so the current one is sent at once; later changes come
            // through SetWindowSize.
            m_nawsAgreed = true;
            SendNaws();
        } else if (ev->neg.telopt == TELNET_TELOPT_BINARY) {
            m_binaryOut = true;
        }
        break;
    case TELNET_EV_DONT:
        if (ev->neg.telopt == TELNET_TELOPT_NAWS)
            m_nawsAgreed = false;
        else if (ev->neg.telopt == TELNET_TELOPT_BINARY)
            m_binaryOut = false;
        break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(m_telnet, TerminalType.toLatin1().constData());
        break;
    case TELNET_EV_ERROR:
        Log(QStringLiteral("Telnet: protocol error from %1: %2").arg(m_host, QString::fromUtf8(ev->error.msg)));
        // Closing waits until telnet_recv has returned. The message is copied because the event is
        // valid only during this call.
        QTimer::singleShot(0, this, [this, msg = QString::fromUtf8(ev->error.msg)] { Closed(msg); });
        break;
    default:
        break;
    }
}

void TTelnetSession::Log(const QString &text)
{
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SaveEntry(text.toStdString());
}

} // namespace vnt
