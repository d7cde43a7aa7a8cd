#pragma once
// Real FTP server (python3-pyftpdlib on loopback) and a scripted HTTP proxy
// for the FTP client tests.
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt::test {

class FtpServerFixture {
public:
    ~FtpServerFixture() { stop(); }
    // Serves `root` for one user; with tls, explicit TLS is required on the
    // control and data channels with a self-signed certificate made here.
    bool start(const std::string &root, const std::string &user, const std::string &password, bool tls);
    void stop();
    int port() const { return m_port; }
    std::string certificatePem() const { return m_certPem; }
    std::string errors() const { return m_errors; }

private:
    QProcess m_proc;
    QTemporaryDir m_dir;
    int m_port = 0;
    std::string m_certPem;
    std::string m_errors;
};

// One request per connection: the handler gets the raw request (header and the
// body announced by Content-Length) and returns the raw response.
class FakeHttpProxy {
public:
    using Handler = std::function<std::string(const std::string &request)>;
    explicit FakeHttpProxy(Handler h);
    ~FakeHttpProxy();
    int port() const { return m_port; }
    std::vector<std::string> requests() const;

private:
    void run();
    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// A TCP port on 127.0.0.1 that nothing listens on.
int closedPort();

} // namespace vnt::test
