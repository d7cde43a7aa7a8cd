#pragma once
// A real FTP server for the tests: python3-pyftpdlib on loopback, plain or with
// explicit TLS.
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace vnt::test {

class FtpServerFixture {
public:
    ~FtpServerFixture() { stop(); }
    // Serves `root` for one user; with tls, explicit TLS is required on the
    // control and data channels with a self-signed certificate made here, made out
    // to `certName` (empty: localhost and 127.0.0.1).
    bool start(const std::string &root, const std::string &user, const std::string &password, bool tls,
               const std::string &certName = {});
    void stop();
    int port() const { return m_port; }
    std::string certificatePem() const { return m_certPem; }
    std::string errors() const { return m_errors; }
    // One entry per TLS data connection the server accepted: whether it resumed
    // a TLS session (servers such as vsftpd insist on the control connection's).
    std::vector<bool> resumedDataSessions() const;

private:
    QProcess m_proc;
    QTemporaryDir m_dir;
    int m_port = 0;
    std::string m_certPem;
    std::string m_errors;
};

// A TCP port on 127.0.0.1 that nothing listens on.
int closedPort();

} // namespace vnt::test
