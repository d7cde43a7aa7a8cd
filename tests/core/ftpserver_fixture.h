#pragma once
// A scripted HTTP proxy for the FTP client tests (the FTP server is shared by
// every folder's tests).
#include "support/ftp_server.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt::test {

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

} // namespace vnt::test
