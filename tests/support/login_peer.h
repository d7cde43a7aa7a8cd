#pragma once
// A telnet host on loopback as the password change over telnet meets it: asks for
// the terminal type, prompts for login and password, greets with "Last login",
// then runs passwd with its three prompts. It records the lines it received.
// Runs in a thread of its own and serves one connection.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vnt::test {

class TLoginPeer {
public:
    enum class Mode { Normal, Silent };
    TLoginPeer(std::string user, std::string password, Mode mode);
    ~TLoginPeer();
    TLoginPeer(const TLoginPeer &) = delete;
    TLoginPeer &operator=(const TLoginPeer &) = delete;

    int Port() const { return m_port; }
    std::vector<std::string> Lines() const;
    std::string NewPassword() const;

private:
    void Send(int fd, const std::string &s);
    // One line typed by the client, telnet commands left out; false at the end.
    bool ReadLine(int fd, std::string &line);
    void Run();

    std::string m_user, m_password;
    Mode m_mode;
    int m_listen = -1, m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
    std::string m_newPassword;
};

} // namespace vnt::test
