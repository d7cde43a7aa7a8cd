#pragma once
// A real HTTPS update server on loopback (Python's http.server with ssl and a
// certificate made here by openssl) serving a folder below "/vantrel/", with
// basic authentication; it records each request's path and whether its
// authorization header was right.
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace vnt::test {

class UpdateServerFixture {
public:
    ~UpdateServerFixture() { stop(); }
    bool start(const std::string &user, const std::string &password);
    void stop();
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    // The server's certificate, and one of another server (trusting it must fail).
    std::string caFile() const { return m_dir.filePath("cert.pem").toStdString(); }
    std::string otherCaFile() const { return m_dir.filePath("other.pem").toStdString(); }
    // Puts a file below "/vantrel/"; returns its SHA-256.
    std::string put(const std::string &name, const QByteArray &bytes);
    // Answers a request for `name` with a few bytes of a promised body, then nothing.
    void stall(const std::string &name);
    // Answers a request for `name` with bytes without end and without a length.
    void flood(const std::string &name);
    // The recorded requests: "<path> auth=<ok|bad|none>".
    std::vector<std::string> requests() const;
    std::string errors() const { return m_errors; }

private:
    bool makeCertificate(const QString &cert, const QString &key);
    QProcess m_proc;
    QTemporaryDir m_dir;
    int m_port = 0;
    std::string m_errors;
};

} // namespace vnt::test
