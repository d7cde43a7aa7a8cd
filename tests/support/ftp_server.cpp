/*
 * Runs an FTP server as a Python child process and reports on its data connections. start() makes
 * a key and certificate with openssl when TLS is wanted, then hands the script its settings as
 * arguments and keeps the port that StartPythonServer returns. The temporary directory links the
 * two processes: the script reads the certificate from it and appends to data_sessions.txt, which
 * resumedDataSessions() parses later.
 */
#include "support/ftp_server.h"

#include "support/loopback_server.h"

#include <QFile>

namespace vnt::test {

namespace {

// Binding to port 0 lets the system pick a free port. The script prints that port and flushes it,
// since output to a pipe would otherwise sit in the buffer while serve_forever() blocks. An empty
// cert argument selects the plain handler.
const char *kServerScript = R"PY(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, cert, record = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
auth = DummyAuthorizer()
auth.add_user(user, password, root, perm='elradfmwMT')
# A refused login is answered at once, not after the server's pause against guessing.
FTPHandler.auth_failed_timeout = 0
if cert:
    from pyftpdlib.handlers import TLS_FTPHandler, TLS_DTPHandler
    from OpenSSL._util import lib as ssl_lib
    class RecordingDTP(TLS_DTPHandler):
        # Only observes: whether a data connection resumed a TLS session.
        def handle_ssl_established(self):
            with open(record, 'a') as f:
                f.write('%d\n' % ssl_lib.SSL_session_reused(self.socket._ssl))
            super().handle_ssl_established()
    handler = TLS_FTPHandler
    handler.dtp_handler = RecordingDTP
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

bool FtpServerFixture::start(const std::string &root, const std::string &user, const std::string &password, bool tls,
                             const std::string &certName)
{
    // Stays empty without TLS, which the script takes as plain FTP.
    std::string certFile;
    if (tls) {
        const QString key = m_dir.filePath("key.pem"), cert = m_dir.filePath("cert.pem");
        QProcess ossl;
        // An elliptic-curve key: made in a moment, where an RSA key takes up to seconds.
        ossl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", key, "-out", cert,
                               "-days", "2", "-subj",
                               certName.empty() ? QStringLiteral("/CN=localhost") : "/CN=" + QString::fromStdString(certName),
                               "-addext",
                               certName.empty() ? QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")
                                                : "subjectAltName=DNS:" + QString::fromStdString(certName)});
        // False also when openssl cannot be started or takes over a minute; no server is launched
        // then.
        if (!ossl.waitForFinished(60000) || ossl.exitCode() != 0) {
            m_errors = "openssl failed: " + ossl.readAllStandardError().toStdString();
            return false;
        }
        QFile c(cert), k(key);
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        m_certPem = c.readAll().toStdString();
        // The script sets certfile and no separate key file, so the private key and the
        // certificate must share one PEM file.
        QFile both(m_dir.filePath("both.pem"));
        both.open(QIODevice::WriteOnly);
        both.write(k.readAll());
        both.write(m_certPem.c_str());
        both.close();
        certFile = both.fileName().toStdString();
    }
    // The order must match the script's sys.argv[1] to [5]; with -c, argv[0] is "-c" itself.
    m_port = StartPythonServer(m_proc,
                               {"-c", kServerScript, QString::fromStdString(root), QString::fromStdString(user),
                                QString::fromStdString(password), QString::fromStdString(certFile),
                                m_dir.filePath("data_sessions.txt")},
                               m_errors);
    return m_port > 0;
}

void FtpServerFixture::stop()
{
    // Does nothing when no process runs, so an explicit stop() followed by the destructor's is
    // fine.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

std::vector<bool> FtpServerFixture::resumedDataSessions() const
{
    std::vector<bool> out;
    QFile f(m_dir.filePath("data_sessions.txt"));
    // The file appears with the first TLS data connection; before that, or with plain FTP, the
    // result is empty.
    if (!f.open(QIODevice::ReadOnly)) return out;
    // "1\n0\n" splits into "1", "0" and an empty tail, which is skipped, giving {true, false}.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty()) out.push_back(line == "1");
    return out;
}

int closedPort()
{
    return UnusedLoopbackPort();
}

} // namespace vnt::test
