#pragma once
// A telnet server on loopback for the terminal tests: each connection gets a
// program on a pseudo-terminal of its own (forkpty), its output goes to the
// client and the client's text to it; a window size the client sends (NAWS)
// becomes the pseudo-terminal's size. Runs in a thread of its own.
#include <atomic>
#include <string>
#include <thread>

namespace vnt::test {

class TTelnetPeer {
public:
    struct TOptions {
        // Run with /bin/sh -c; the default is an interactive shell with the prompt "vnt$ ".
        std::string Command = "exec /bin/sh -i";
        // Whether the peer offers to echo (WILL ECHO), as telnet daemons do.
        bool OfferEcho = true;
        // Whether the peer asks the client to transmit binary (DO BINARY), as inetutils'
        // telnetd does; once agreed, what the client sends reaches the program unchanged.
        bool AskBinary = false;
    };
    TTelnetPeer();
    explicit TTelnetPeer(TOptions options);
    ~TTelnetPeer();
    TTelnetPeer(const TTelnetPeer &) = delete;
    TTelnetPeer &operator=(const TTelnetPeer &) = delete;

    // Listens on 127.0.0.1 on a free port; false when it cannot.
    bool Start();
    int Port() const { return m_port; }
    // Ends the current connection at once, as a peer that goes away mid-session.
    void DropClient();
    // The last window size the client sent (0 before any).
    int Cols() const { return m_cols.load(); }
    int Rows() const { return m_rows.load(); }
    // The first window size the client sent in its last session (0 before any).
    int FirstCols() const { return m_firstCols.load(); }
    int FirstRows() const { return m_firstRows.load(); }
    int Sessions() const { return m_sessions.load(); }

private:
    void Run();
    void Serve(int client);

    TOptions m_options;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::string m_home; // the program's HOME, removed at the end
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drop{false};
    std::atomic<int> m_cols{0}, m_rows{0}, m_firstCols{0}, m_firstRows{0}, m_sessions{0};
    std::thread m_thread;
};

} // namespace vnt::test
