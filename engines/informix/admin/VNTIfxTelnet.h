#pragma once
// A telnet client session over libtelnet on a TCP socket: connect, send a text,
// close, and three events (connected, data received, closed). It runs on the
// calling thread: Wait polls the socket and hands out what arrives.
#include <chrono>
#include <functional>
#include <string>

struct telnet_t;

namespace vnt {

class TIfxTelnetSession {
public:
    std::function<void()> OnConnected;
    std::function<void(const std::string &text)> OnData;
    std::function<void()> OnClosed;

    TIfxTelnetSession() = default;
    ~TIfxTelnetSession();
    TIfxTelnetSession(const TIfxTelnetSession &) = delete;
    TIfxTelnetSession &operator=(const TIfxTelnetSession &) = delete;

    // Resolves and connects (terminal type VT100, no local echo); false and
    // OnClosed when no connection comes within the time.
    bool Connect(const std::string &host, int port, std::chrono::milliseconds timeOut);
    void Send(const std::string &text);
    void Close();
    bool IsOpen() const { return m_fd >= 0 && !m_closeRequested; }
    // Waits at most `slice` for data and hands it to OnData; false once closed.
    bool Poll(std::chrono::milliseconds slice);

private:
    static void Event(telnet_t *telnet, void *event, void *self);
    void Closed();

    int m_fd = -1;
    telnet_t *m_telnet = nullptr;
    bool m_inEvent = false, m_closeRequested = false;
};

// Asked before a password travels over telnet, which sends it unencrypted: true
// goes on. Without a question installed the change is refused.
using TIfxTelnetConfirm = std::function<bool(const std::string &host)>;
void SetIfxTelnetConfirm(TIfxTelnetConfirm confirm);
TIfxTelnetConfirm IfxTelnetConfirm();

} // namespace vnt
