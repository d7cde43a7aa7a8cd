/*
 * Runs a Python HTTPS server on a loopback port and lets a test plant files for it and read back
 * the requests it got. Both processes meet in one temporary directory: put(), stall() and flood()
 * write below www/vantrel, and the script looks there on each GET, so content can change while it
 * runs. start() has to come first, because it creates that folder and the certificates. The script
 * appends to requests.log, which requests() reads.
 */
#include "updateserver_fixture.h"

#include "support/loopback_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace vnt::test {

namespace {

// The log line and the two marker checks come before the authorization check, so a stalled or
// flooded name answers even without credentials. An empty user turns the 401 off. The flood ends
// after 16384 blocks of 65536 bytes, 1 GiB, if the client stays. Port 0 lets the system choose;
// the number is printed with a flush because a piped stdout is buffered.
const char *kHttpsScript = R"PY(
import base64, http.server, os, ssl, sys, time
root, cert, key, log, user, password = sys.argv[1:7]
expected = 'Basic ' + base64.b64encode((user + ':' + password).encode()).decode()

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=root, **k)
    def do_GET(self):
        got = self.headers.get('Authorization')
        state = 'none' if got is None else ('ok' if got == expected else 'bad')
        with open(log, 'a') as f:
            f.write(self.path + ' auth=' + state + '\n')
        if os.path.exists(self.translate_path(self.path.split('?')[0]) + '.stall'):
            # A server that promises a body and then sends nothing more.
            self.send_response(200)
            self.send_header('Content-Length', '1000000')
            self.end_headers()
            self.wfile.write(b'x' * 10)
            self.wfile.flush()
            time.sleep(120)
            return
        if os.path.exists(self.translate_path(self.path.split('?')[0]) + '.flood'):
            # A server that sends without end and without a length, until the client hangs up.
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(16384):
                    self.wfile.write(b'f' * 65536)
            except OSError:
                pass
            return
        if user and state != 'ok':
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="update"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        super().do_GET()
    def log_message(self, *a):
        pass

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

} // namespace

bool UpdateServerFixture::makeCertificate(const QString &cert, const QString &key)
{
    QProcess ossl;
    ossl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                           "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    if (!ossl.waitForFinished(60000) || ossl.exitCode() != 0) {
        m_errors = "openssl failed: " + ossl.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

bool UpdateServerFixture::start(const std::string &user, const std::string &password)
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath("www/vantrel"))
        return false;
    // The server presents only cert.pem. The other pair carries the same names but a different
    // key, so a client trusting only other.pem refuses the connection.
    if (!makeCertificate(m_dir.filePath("cert.pem"), m_dir.filePath("key.pem")) ||
        !makeCertificate(m_dir.filePath("other.pem"), m_dir.filePath("otherkey.pem")))
        return false;
    // The order after the script must match its sys.argv[1:7].
    m_port = StartPythonServer(m_proc,
                               {"-c", kHttpsScript, m_dir.filePath("www"), m_dir.filePath("cert.pem"),
                                m_dir.filePath("key.pem"), m_dir.filePath("requests.log"),
                                QString::fromStdString(user), QString::fromStdString(password)},
                               m_errors);
    return m_port > 0;
}

void UpdateServerFixture::stop()
{
    // The script serves forever, so it is killed; without a running process this does nothing.
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

// Only the marker's existence counts: stall("a.bin") affects GET /vantrel/a.bin, whether or not
// a.bin exists, and wins over a flood marker.
void UpdateServerFixture::stall(const std::string &name)
{
    QFile f(m_dir.filePath(QString::fromStdString("www/vantrel/" + name + ".stall")));
    if (f.open(QIODevice::WriteOnly))
        f.close();
}

void UpdateServerFixture::flood(const std::string &name)
{
    QFile f(m_dir.filePath(QString::fromStdString("www/vantrel/" + name + ".flood")));
    if (f.open(QIODevice::WriteOnly))
        f.close();
}

std::string UpdateServerFixture::put(const std::string &name, const QByteArray &bytes)
{
    QFile f(m_dir.filePath("www/vantrel/" + QString::fromStdString(name)));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    // Hashes the bytes passed in, as lowercase hex, without rereading the file.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::vector<std::string> UpdateServerFixture::requests() const
{
    std::vector<std::string> r;
    QFile f(m_dir.filePath("requests.log"));
    // Before the first request there is no log, and the list stays empty. An entry reads like
    // "/vantrel/a.bin auth=none".
    if (f.open(QIODevice::ReadOnly))
        while (!f.atEnd())
            r.push_back(f.readLine().trimmed().toStdString());
    return r;
}

} // namespace vnt::test
