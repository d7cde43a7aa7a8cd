#pragma once
// FTP with explicit TLS, driven by our own code: the control connection and
// every data connection are encrypted, and a data connection starts TLS only
// after the server accepted its transfer command (servers that close a data
// connection speaking before that, such as pyftpdlib's, and servers that want
// the control connection's session resumed, such as vsftpd, both work).
// Blocking, over our own sockets and OpenSSL opened at the first connection;
// used from one thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vnt {

class TFtpTlsLink;
class TFtpTlsContext;

class TVNTFtpTlsSession {
public:
    enum class Failure { None, Reply, Resolve, Connect, Timeout, Untrusted, NoTls, Tls, Closed, BadReply, Stopped };

    struct Peer {
        std::string host;
        int port = 21;
        std::string user, password;
        std::string trustedPem; // the only trust anchor when set, no name check
    };

    TVNTFtpTlsSession();
    ~TVNTFtpTlsSession();
    TVNTFtpTlsSession(const TVNTFtpTlsSession &) = delete;
    TVNTFtpTlsSession &operator=(const TVNTFtpTlsSession &) = delete;

    // Every line sent (the password masked) and received, without line end.
    std::function<void(const std::string &line, bool sent)> Log;

    // Connects, secures the control connection, logs in and asks for protected
    // data connections; `entryDir` is the folder the server starts in.
    bool Open(const Peer &peer, std::string &entryDir);
    bool IsOpen() const;
    // Takes in what arrived while idle, such as a server's notice before it
    // closes an idle connection, so IsOpen tells the truth.
    void Probe();
    // QUIT when still open, then closed.
    void Close();

    // One command; false on a reply of 400 or higher or a lost connection.
    bool Command(const std::string &cmd);
    // A transfer command over a new data connection (TYPE set first). `sink`
    // gets what arrives and returns false to stop.
    bool Receive(bool binary, const std::string &cmd, const std::function<bool(const char *, std::size_t)> &sink);
    // `source` fills the buffer and returns the bytes given, 0 at the end, -1 to stop.
    bool Send(bool binary, const std::string &cmd, const std::function<int64_t(char *, std::size_t)> &source);

    Failure LastFailure = Failure::None;
    int ReplyCode = 0;
    std::string ReplyFirst;  // first line of the last complete reply
    std::string FailureText; // detail of a TLS or protocol failure

private:
    bool fail(Failure f, const std::string &detail = {});
    bool sendLine(const std::string &cmd);
    bool readReply();
    bool readReplyWithin(int ms);
    bool secure(TFtpTlsLink &s, bool data);
    std::unique_ptr<TFtpTlsLink> openData();
    std::unique_ptr<TFtpTlsLink> startTransfer(bool binary, const std::string &cmd);
    bool finishTransfer(TFtpTlsLink &data, bool stopped, Failure broken);

    Peer m_peer;
    // Declared before the connections, which use it until they are gone.
    std::unique_ptr<TFtpTlsContext> m_ctx;
    std::unique_ptr<TFtpTlsLink> m_ctrl;
    std::string m_type; // the TYPE last agreed
};

} // namespace vnt
