#pragma once
// A telnet client session over a TCP socket: libtelnet does the protocol (option
// negotiation, IAC escaping), the socket is the system's with Qt's notifiers (the
// program starts without Qt's network library). The session offers the window
// size (NAWS), a terminal type, and follows the peer's ECHO; everything else the
// peer asks for is refused. It logs only its own events, never the bytes that
// pass through it.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
struct telnet_t;
union telnet_event_t;

namespace vnt {

class TTelnetSession : public QObject {
    Q_OBJECT
public:
    explicit TTelnetSession(QObject *parent = nullptr);
    ~TTelnetSession() override;

    // The port of a service name ("telnet") or a number; 0 when neither.
    static quint16 PortOf(const QString &port);

    // Starts connecting; throws std::runtime_error for an empty host or a port
    // that is neither a number nor a known service. Any open session is closed first.
    void Connect(const QString &host, const QString &port);
    // Closes the session; the closed event follows when one was open.
    void Disconnect();
    bool IsConnected() const { return m_open; }
    bool IsActive() const; // connecting or connected
    QString Host() const { return m_host; }

    // Sends text as typed (escaped for telnet; a CR becomes CR NUL unless the
    // peer agreed to binary transmission from us).
    void Send(const char *data, qsizetype size);
    void Send(const QByteArray &data) { Send(data.constData(), data.size()); }
    // The screen size offered to the peer; sent at once when the peer agreed to NAWS.
    void SetWindowSize(int cols, int rows);
    QString TerminalType = QStringLiteral("xterm");
    // Whether the peer echoes what we send (it answered WILL ECHO).
    bool PeerEchoes() const { return m_peerEcho; }
    // Whether we transmit in binary mode (the peer asked DO BINARY and we agreed).
    bool BinaryOut() const { return m_binaryOut; }

    // Session events. OnData gets the peer's text with the protocol taken out.
    std::function<void()> OnSessionConnected;
    std::function<void(const QString &error)> OnSessionClosed; // error empty: closed normally
    std::function<void(const char *data, std::size_t size)> OnData;

    // At most this many bytes are read per turn of the event loop, so the
    // window keeps painting while a peer floods it.
    static constexpr qint64 ReadSlice = 32 * 1024;

private:
    static void Event(telnet_t *t, telnet_event_t *ev, void *self);
    void HandleEvent(telnet_event_t *ev);
    void ReadSome();
    void Closed(const QString &error);
    void SendNaws();
    void Log(const QString &text);
    struct TConnectJob;
    void Opened(const std::shared_ptr<TConnectJob> &job, int fd, const QString &error);
    void Write(const char *data, std::size_t size);
    void Flush();
    void Abort(); // drops the socket or the connect under way, no events

    std::shared_ptr<TConnectJob> m_job; // the connect under way
    int m_fd = -1;
    QSocketNotifier *m_readNote = nullptr;
    QSocketNotifier *m_writeNote = nullptr;
    QByteArray m_out; // what the socket did not take yet
    QTimer *m_readTimer = nullptr; // reads the rest on the next turn
    telnet_t *m_telnet = nullptr;
    QString m_host;
    quint16 m_port = 0;
    bool m_open = false;
    bool m_nawsAgreed = false;
    bool m_peerEcho = false;
    bool m_binaryOut = false;
    int m_cols = 80, m_rows = 25;
    QByteArray m_buffer;
};

} // namespace vnt
