#include "ftpserver_fixture.h"

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vnt::test {

namespace {

const char *kServerScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, cert = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
if cert:
    from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler
    class EarlyHandshakeDTP(TLS_DTPHandler):
        # libcurl starts TLS on a passive data connection before it sends the
        # transfer command; let the handshake proceed instead of closing.
        def readable(self):
            if self._ssl_accepting:
                return True
            return super().readable()
    handler = TLS_FTPHandler
    handler.dtp_handler = EarlyHandshakeDTP
    handler.certfile = cert
    handler.tls_control_required = True
    handler.tls_data_required = True
else:
    handler = FTPHandler
handler.authorizer = auth
handler.permit_foreign_addresses = False
server = FTPServer(('127.0.0.1', 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
)PY";

} // namespace

bool FtpServerFixture::start(const std::string &root, const std::string &user, const std::string &password, bool tls)
{
    std::string certFile;
    if (tls) {
        const QString key = m_dir.filePath("key.pem"), cert = m_dir.filePath("cert.pem");
        QProcess ossl;
        ossl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                               "-days", "2", "-subj", "/CN=localhost",
                               "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        if (!ossl.waitForFinished(60000) || ossl.exitCode() != 0) {
            m_errors = "openssl failed: " + ossl.readAllStandardError().toStdString();
            return false;
        }
        QFile c(cert), k(key);
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        m_certPem = c.readAll().toStdString();
        QFile both(m_dir.filePath("both.pem"));
        both.open(QIODevice::WriteOnly);
        both.write(k.readAll());
        both.write(m_certPem.c_str());
        both.close();
        certFile = both.fileName().toStdString();
    }
    m_proc.start("/usr/bin/python3", {"-c", kServerScript, QString::fromStdString(root), QString::fromStdString(user),
                                      QString::fromStdString(password), QString::fromStdString(certFile)});
    if (!m_proc.waitForStarted(10000)) {
        m_errors = "python3 did not start";
        return false;
    }
    while (!m_proc.canReadLine()) {
        if (!m_proc.waitForReadyRead(15000)) {
            m_errors = "no port from the server: " + m_proc.readAllStandardError().toStdString();
            return false;
        }
    }
    m_port = m_proc.readLine().trimmed().toInt();
    return m_port > 0;
}

void FtpServerFixture::stop()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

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
            const ssize_t k = ::send(c, resp.data() + off, resp.size() - off, MSG_NOSIGNAL);
            if (k <= 0) break;
            off += static_cast<size_t>(k);
        }
        ::shutdown(c, SHUT_WR);
        ::close(c);
    }
}

int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace vnt::test
