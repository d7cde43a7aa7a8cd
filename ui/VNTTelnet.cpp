#include "ui/VNTTelnet.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLog.h"

#include <QTcpSocket>
#include <QTimer>

#include <libtelnet.h>
#include <netdb.h>

#include <stdexcept>

namespace vnt {

namespace {

// What we offer and accept: we send the window size and a terminal type, we
// let the peer echo and suppress go-ahead. Anything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {-1, 0, 0}};

} // namespace

TTelnetSession::TTelnetSession(QObject *parent) : QObject(parent)
{
    m_socket = new QTcpSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A bounded buffer: the socket stops reading ahead while the screen catches
    // up, so the end of a flood is not seen before the text that came with it.
    m_socket->setReadBufferSize(4 * ReadSlice);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_open = true;
        Log(QStringLiteral("Telnet: connected to %1:%2").arg(m_host).arg(m_port));
        if (OnSessionConnected)
            OnSessionConnected();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { ReadSome(); });
    m_readTimer = new QTimer(this);
    m_readTimer->setSingleShot(true);
    m_readTimer->setInterval(0);
    connect(m_readTimer, &QTimer::timeout, this, [this] { ReadSome(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // What arrived before the peer closed is still shown, slice by slice;
        // the session ends after the last of it.
        m_peerGone = true;
        if (m_socket->bytesAvailable() > 0)
            ReadSome();
        else
            Closed(QString());
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return; // the disconnected signal reports it
        Closed(m_socket->errorString());
    });
}

TTelnetSession::~TTelnetSession()
{
    OnSessionClosed = nullptr;
    OnData = nullptr;
    m_socket->abort();
    if (m_telnet)
        telnet_free(m_telnet);
}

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
    return ntohs(quint16(found->s_port));
}

bool TTelnetSession::IsActive() const
{
    return m_socket->state() != QAbstractSocket::UnconnectedState;
}

void TTelnetSession::Connect(const QString &host, const QString &port)
{
    Disconnect();
    const QString h = host.trimmed();
    if (h.isEmpty())
        throw std::runtime_error("Telnet: no host name given");
    const quint16 p = PortOf(port);
    if (p == 0)
        throw std::runtime_error("Telnet: unknown port or service '" + port.toStdString() + "'");
    if (m_telnet)
        telnet_free(m_telnet);
    m_telnet = telnet_init(kOptions, &TTelnetSession::Event, 0, this);
    m_host = h;
    m_port = p;
    m_nawsAgreed = false;
    m_peerEcho = false;
    m_peerGone = false;
    m_binaryOut = false;
    m_socket->connectToHost(h, p);
}

void TTelnetSession::Disconnect()
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket->abort();
    Closed(QString());
}

void TTelnetSession::Closed(const QString &error)
{
    const bool wasActive = m_open || !m_host.isEmpty();
    if (!wasActive)
        return;
    if (error.isEmpty())
        Log(QStringLiteral("Telnet: session to %1 closed").arg(m_host));
    else
        Log(QStringLiteral("Telnet: session to %1 ended: %2").arg(m_host, error));
    m_open = false;
    m_host.clear();
    m_peerGone = false;
    m_readTimer->stop();
    m_socket->abort();
    if (OnSessionClosed)
        OnSessionClosed(error);
}

void TTelnetSession::ReadSome()
{
    m_readTimer->stop();
    if (!m_telnet)
        return;
    m_buffer.resize(ReadSlice);
    const qint64 n = m_socket->read(m_buffer.data(), ReadSlice);
    if (n > 0)
        telnet_recv(m_telnet, m_buffer.constData(), std::size_t(n));
    if (m_peerGone && m_socket->bytesAvailable() == 0) {
        Closed(QString());
        return;
    }
    // The rest waits for the next turn, after paints and input.
    // A timer, not a posted call: it takes its turn with the window's other
    // timers instead of coming before them.
    if (m_socket->bytesAvailable() > 0 && !m_readTimer->isActive())
        m_readTimer->start();
}

void TTelnetSession::Send(const char *data, qsizetype size)
{
    if (!m_open || !m_telnet || size <= 0)
        return;
    if (m_binaryOut) {
        // Binary transmission: every byte stands for itself, Enter is a lone CR.
        telnet_send(m_telnet, data, std::size_t(size));
        return;
    }
    // A lone CR is sent as CR NUL, as the protocol wants it outside binary mode.
    QByteArray out;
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
    m_cols = cols;
    m_rows = rows;
    if (m_open && m_nawsAgreed)
        SendNaws();
}

void TTelnetSession::SendNaws()
{
    const unsigned char size[4] = {static_cast<unsigned char>(m_cols >> 8), static_cast<unsigned char>(m_cols),
                                   static_cast<unsigned char>(m_rows >> 8), static_cast<unsigned char>(m_rows)};
    telnet_subnegotiation(m_telnet, TELNET_TELOPT_NAWS, reinterpret_cast<const char *>(size), 4);
}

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
        m_socket->write(ev->data.buffer, qint64(ev->data.size));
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
