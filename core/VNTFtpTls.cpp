#include "core/VNTFtpTls.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <cctype>
#include <vector>

namespace vnt {

namespace ftptls {

constexpr int kConnectMs = 30000;
constexpr int kReplyMs = 60000;
constexpr int kDataIdleMs = 60000;
constexpr int kQuitMs = 5000;
constexpr std::size_t kLineMax = 64 * 1024;
constexpr std::size_t kBlock = 256 * 1024;
constexpr qint64 kWriteBacklog = 512 * 1024;

bool isCode(const std::string &line)
{
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))
           && std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

// "229 Entering Extended Passive Mode (|||6446|)"
int epsvPort(const std::string &reply)
{
    const std::size_t open = reply.find('(');
    if (open == std::string::npos || open + 4 >= reply.size()) return 0;
    const char d = reply[open + 1];
    if (reply[open + 2] != d || reply[open + 3] != d) return 0;
    std::size_t i = open + 4;
    long port = 0;
    for (; i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
        port = port * 10 + (reply[i] - '0');
        if (port > 65535) return 0;
    }
    return i < reply.size() && reply[i] == d && port > 0 ? static_cast<int>(port) : 0;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is taken, the
// data connection goes to the address the control connection reached.
int pasvPort(const std::string &reply)
{
    std::size_t i = 3;
    while (i < reply.size() && !std::isdigit(static_cast<unsigned char>(reply[i]))) ++i;
    std::vector<long> n;
    while (i < reply.size() && n.size() < 6) {
        if (!std::isdigit(static_cast<unsigned char>(reply[i]))) break;
        long v = 0;
        for (; i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
            v = v * 10 + (reply[i] - '0');
            if (v > 255) return 0;
        }
        n.push_back(v);
        if (i < reply.size() && reply[i] == ',') ++i;
    }
    if (n.size() != 6) return 0;
    const long port = n[4] * 256 + n[5];
    return port > 0 ? static_cast<int>(port) : 0;
}

// The folder of a 257 reply: the quoted text, "" standing for one quote.
std::string quotedPath(const std::string &reply)
{
    const std::size_t open = reply.find('"');
    if (open == std::string::npos) return {};
    std::string out;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            out += reply[i];
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            return out;
        }
    }
    return {};
}

} // namespace ftptls

TVNTFtpTlsSession::TVNTFtpTlsSession() = default;

TVNTFtpTlsSession::~TVNTFtpTlsSession()
{
    if (m_ctrl) m_ctrl->abort();
}

bool TVNTFtpTlsSession::fail(Failure f, const std::string &detail)
{
    LastFailure = f;
    FailureText = detail;
    return false;
}

bool TVNTFtpTlsSession::IsOpen() const
{
    return m_ctrl && m_ctrl->state() == QAbstractSocket::ConnectedState && m_ctrl->isEncrypted();
}

void TVNTFtpTlsSession::Probe()
{
    if (!m_ctrl || m_ctrl->state() != QAbstractSocket::ConnectedState) return;
    m_ctrl->waitForReadyRead(0);
    while (m_ctrl->canReadLine()) {
        std::string line = m_ctrl->readLine(ftptls::kLineMax).toStdString();
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (Log) Log(line, false);
    }
}

bool TVNTFtpTlsSession::sendLine(const std::string &cmd)
{
    if (Log) Log(cmd.rfind("PASS ", 0) == 0 ? std::string("PASS ******") : cmd, true);
    if (!m_ctrl || m_ctrl->state() != QAbstractSocket::ConnectedState) return fail(Failure::Closed);
    const std::string line = cmd + "\r\n";
    if (m_ctrl->write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
        return fail(Failure::Closed);
    m_ctrl->flush();
    return true;
}

bool TVNTFtpTlsSession::readReply()
{
    return readReplyWithin(ftptls::kReplyMs);
}

bool TVNTFtpTlsSession::readReplyWithin(int ms)
{
    ReplyCode = 0;
    std::string first;
    for (;;) {
        while (!m_ctrl->canReadLine()) {
            if (static_cast<std::size_t>(m_ctrl->bytesAvailable()) > ftptls::kLineMax)
                return fail(Failure::BadReply, "line too long");
            if (m_ctrl->state() != QAbstractSocket::ConnectedState) return fail(Failure::Closed);
            if (!m_ctrl->waitForReadyRead(ms) && !m_ctrl->canReadLine()) {
                if (m_ctrl->state() != QAbstractSocket::ConnectedState) return fail(Failure::Closed);
                return fail(Failure::Timeout);
            }
        }
        std::string line = m_ctrl->readLine(ftptls::kLineMax).toStdString();
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (Log) Log(line, false);
        if (first.empty()) {
            if (!ftptls::isCode(line)) return fail(Failure::BadReply, line);
            first = line;
            if (line.size() > 3 && line[3] == '-') continue;
        } else if (!(line.size() >= 3 && line.compare(0, 3, first, 0, 3) == 0 && (line.size() == 3 || line[3] == ' '))) {
            continue;
        }
        ReplyCode = std::stoi(first.substr(0, 3));
        ReplyFirst = first;
        return true;
    }
}

bool TVNTFtpTlsSession::Command(const std::string &cmd)
{
    if (!sendLine(cmd) || !readReply()) return false;
    if (ReplyCode >= 400) return fail(Failure::Reply);
    return true;
}

bool TVNTFtpTlsSession::secure(QSslSocket &s, bool data)
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Data connections resume the control connection's session.
    c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    QList<QSslError> accepted;
    if (!m_peer.trustedPem.empty()) {
        // A certificate the user pinned for this host is the only one trusted:
        // no authority of the system vouches beside it, and as the user chose
        // it by its fingerprint, its name need not be the host's.
        const QList<QSslCertificate> pinned = QSslCertificate::fromData(QByteArray::fromStdString(m_peer.trustedPem));
        if (pinned.isEmpty()) return fail(Failure::Untrusted, "unreadable certificate");
        c.setCaCertificates(pinned);
        for (const QSslCertificate &cert : pinned) accepted.append(QSslError(QSslError::HostNameMismatch, cert));
    }
    if (data && m_ctrl) c.setSessionTicket(m_ctrl->sslConfiguration().sessionTicket());
    s.setSslConfiguration(c);
    if (!accepted.isEmpty()) s.ignoreSslErrors(accepted);
    s.setPeerVerifyName(QString::fromStdString(m_peer.host));
    s.startClientEncryption();
    if (s.waitForEncrypted(ftptls::kConnectMs)) return true;
    if (!s.sslHandshakeErrors().isEmpty()) return fail(Failure::Untrusted, s.sslHandshakeErrors().first().errorString().toStdString());
    if (s.error() == QAbstractSocket::SocketTimeoutError) return fail(Failure::Timeout);
    return fail(Failure::Tls, s.errorString().toStdString());
}

bool TVNTFtpTlsSession::Open(const Peer &peer, std::string &entryDir)
{
    if (m_ctrl) m_ctrl->abort();
    m_ctrl = std::make_unique<QSslSocket>();
    m_peer = peer;
    m_type.clear();
    LastFailure = Failure::None;
    FailureText.clear();
    ReplyCode = 0;
    ReplyFirst.clear();
    auto drop = [this] {
        m_ctrl->abort();
        return false;
    };
    m_ctrl->connectToHost(QString::fromStdString(peer.host), static_cast<quint16>(peer.port));
    if (!m_ctrl->waitForConnected(ftptls::kConnectMs)) {
        switch (m_ctrl->error()) {
        case QAbstractSocket::HostNotFoundError: fail(Failure::Resolve); break;
        case QAbstractSocket::SocketTimeoutError: fail(Failure::Timeout); break;
        default: fail(Failure::Connect, m_ctrl->errorString().toStdString());
        }
        return drop();
    }
    if (!readReply()) return drop();
    if (ReplyCode != 220) return fail(ReplyCode >= 400 ? Failure::Reply : Failure::BadReply, ReplyFirst), drop();
    if (!sendLine("AUTH TLS") || !readReply()) return drop();
    if (ReplyCode != 234) return fail(Failure::NoTls), drop();
    if (!secure(*m_ctrl, false)) return drop();
    if (!Command("USER " + peer.user)) return drop();
    if (ReplyCode == 331 && !Command("PASS " + peer.password)) return drop();
    if (ReplyCode != 230 && ReplyCode != 202) return fail(Failure::BadReply, ReplyFirst), drop();
    if (!Command("PBSZ 0") || !Command("PROT P")) return drop();
    if (!Command("PWD")) return drop();
    entryDir = ReplyCode == 257 ? ftptls::quotedPath(ReplyFirst) : std::string();
    return true;
}

void TVNTFtpTlsSession::Close()
{
    if (!m_ctrl) return;
    if (IsOpen() && sendLine("QUIT")) readReplyWithin(ftptls::kQuitMs);
    m_ctrl->abort();
    m_ctrl.reset();
}

std::unique_ptr<QSslSocket> TVNTFtpTlsSession::openData()
{
    int port = 0;
    if (Command("EPSV")) {
        port = ftptls::epsvPort(ReplyFirst);
    } else if (LastFailure == Failure::Reply && ReplyCode >= 500) {
        // A server without EPSV.
        if (Command("PASV")) port = ftptls::pasvPort(ReplyFirst);
        else return nullptr;
    } else {
        return nullptr;
    }
    if (port <= 0) {
        fail(Failure::BadReply, ReplyFirst);
        return nullptr;
    }
    auto s = std::make_unique<QSslSocket>();
    s->connectToHost(m_ctrl->peerAddress(), static_cast<quint16>(port));
    if (!s->waitForConnected(ftptls::kConnectMs)) {
        fail(s->error() == QAbstractSocket::SocketTimeoutError ? Failure::Timeout : Failure::Connect,
             s->errorString().toStdString());
        return nullptr;
    }
    return s;
}

bool TVNTFtpTlsSession::startTransfer(bool binary, const std::string &cmd, std::unique_ptr<QSslSocket> &data)
{
    const std::string type = binary ? "I" : "A";
    if (m_type != type) {
        if (!Command("TYPE " + type)) return false;
        m_type = type;
    }
    data = openData();
    if (!data) return false;
    if (!sendLine(cmd) || !readReply()) return false;
    if (ReplyCode >= 400) return fail(Failure::Reply);
    if (ReplyCode >= 200) return fail(Failure::BadReply, ReplyFirst);
    // Only now, with the transfer pending, the data connection speaks.
    if (!secure(*data, true)) {
        // The server still waits on the transfer: the control connection is out of step.
        data->abort();
        m_ctrl->abort();
        return false;
    }
    return true;
}

bool TVNTFtpTlsSession::finishTransfer(QSslSocket &data, bool stopped, Failure broken)
{
    if (stopped || broken != Failure::None) {
        // The replies to an interrupted transfer vary between servers: the
        // control connection is given up and opened anew by the next request.
        const std::string detail = FailureText;
        data.abort();
        m_ctrl->abort();
        return fail(stopped ? Failure::Stopped : broken, detail);
    }
    if (data.state() != QAbstractSocket::UnconnectedState) {
        data.disconnectFromHost();
        if (data.state() != QAbstractSocket::UnconnectedState) data.waitForDisconnected(ftptls::kDataIdleMs);
    }
    data.abort();
    if (!readReply()) return false;
    if (ReplyCode >= 400) return fail(Failure::Reply);
    return true;
}

bool TVNTFtpTlsSession::Receive(bool binary, const std::string &cmd,
                                const std::function<bool(const char *, std::size_t)> &sink)
{
    std::unique_ptr<QSslSocket> data;
    if (!startTransfer(binary, cmd, data)) {
        if (data) data->abort();
        return false;
    }
    bool stopped = false;
    Failure broken = Failure::None;
    for (;;) {
        if (data->bytesAvailable() > 0) {
            const QByteArray block = data->read(ftptls::kBlock);
            if (!sink(block.constData(), static_cast<std::size_t>(block.size()))) {
                stopped = true;
                break;
            }
            continue;
        }
        if (data->state() != QAbstractSocket::ConnectedState) break;
        if (!data->waitForReadyRead(ftptls::kDataIdleMs) && data->bytesAvailable() == 0
            && data->state() == QAbstractSocket::ConnectedState) {
            broken = Failure::Timeout;
            break;
        }
    }
    return finishTransfer(*data, stopped, broken);
}

bool TVNTFtpTlsSession::Send(bool binary, const std::string &cmd, const std::function<int64_t(char *, std::size_t)> &source)
{
    std::unique_ptr<QSslSocket> data;
    if (!startTransfer(binary, cmd, data)) {
        if (data) data->abort();
        return false;
    }
    bool stopped = false;
    Failure broken = Failure::None;
    std::vector<char> buf(ftptls::kBlock);
    auto pending = [&] { return data->bytesToWrite() + data->encryptedBytesToWrite(); };
    auto drain = [&](qint64 limit) {
        while (pending() > limit) {
            if (data->state() != QAbstractSocket::ConnectedState) {
                broken = Failure::Closed;
                return false;
            }
            if (!data->waitForBytesWritten(ftptls::kDataIdleMs)) {
                broken = data->state() == QAbstractSocket::ConnectedState ? Failure::Timeout : Failure::Closed;
                return false;
            }
        }
        return true;
    };
    for (;;) {
        const int64_t n = source(buf.data(), buf.size());
        if (n < 0) {
            stopped = true;
            break;
        }
        if (n == 0) {
            drain(0);
            break;
        }
        if (data->write(buf.data(), n) != n) {
            broken = Failure::Closed;
            break;
        }
        if (!drain(ftptls::kWriteBacklog)) break;
    }
    if (broken == Failure::Closed && !stopped) {
        // The server ended the transfer; its reply says why.
        data->abort();
        if (readReply() && ReplyCode >= 400) return fail(Failure::Reply);
        m_ctrl->abort();
        return fail(Failure::Closed);
    }
    return finishTransfer(*data, stopped, broken);
}

} // namespace vnt
