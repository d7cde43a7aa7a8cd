/*
 * Runs an FTP session over TLS: the control connection starts plain, is upgraded with AUTH TLS
 * before the login, and every data connection is encrypted as well. Both kinds are TFtpTlsLink
 * objects, whose received bytes collect in In, where replies are cut off line by line and file
 * data is handed to a sink. Open must succeed before a transfer, since the trust settings and the
 * TLS session it sets up are used again for data connections. Receive and Send share startTransfer
 * and finishTransfer, which keep commands and replies in step; where that step is lost, the
 * control connection is aborted. Failures end in LastFailure and FailureText, the last reply in
 * ReplyCode and ReplyFirst.
 */
#include "core/VNTFtpTls.h"

#include "core/VNTSslLib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace vnt {

namespace ftptls {

// Milliseconds. The same limit applies separately to connecting a socket and to the TLS handshake
// on it.
constexpr int kConnectMs = 30000;
constexpr int kReplyMs = 60000;
constexpr int kDataIdleMs = 60000;
constexpr int kQuitMs = 5000;
// Bounds what is buffered while a reply line has no line end yet, so a server that sends none
// cannot grow the buffer without limit.
constexpr std::size_t kLineMax = 64 * 1024;
constexpr std::size_t kBlock = 256 * 1024;
constexpr std::size_t kChunk = 16 * 1024;

// The casts matter: isdigit is undefined for the negative values a plain char can hold.
bool isCode(const std::string &line)
{
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0]))
           && std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

// "229 Entering Extended Passive Mode (|||6446|)"
int epsvPort(const std::string &reply)
{
    // In the example the delimiter '|' stands three times after the parenthesis, so the digits
    // start at open + 4 and give 6446. The result is 0 for a text of another shape.
    const std::size_t open = reply.find('(');
    if (open == std::string::npos || open + 4 >= reply.size()) return 0;
    // The server picks the delimiter, so it is read from the reply and the other places are
    // compared with it.
    const char d = reply[open + 1];
    if (reply[open + 2] != d || reply[open + 3] != d) return 0;
    std::size_t i = open + 4;
    long port = 0;
    for (; i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
        port = port * 10 + (reply[i] - '0');
        // Checked at each digit, so a long run of digits cannot overflow the number.
        if (port > 65535) return 0;
    }
    return i < reply.size() && reply[i] == d && port > 0 ? static_cast<int>(port) : 0;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is taken, the
// data connection goes to the address the control connection reached.
int pasvPort(const std::string &reply)
{
    // Skips the reply code, whose digits would otherwise be taken for h1. Searching for the next
    // digit also accepts replies without parentheses.
    std::size_t i = 3;
    while (i < reply.size() && !std::isdigit(static_cast<unsigned char>(reply[i]))) ++i;
    std::vector<long> n;
    while (i < reply.size() && n.size() < 6) {
        if (!std::isdigit(static_cast<unsigned char>(reply[i]))) break;
        long v = 0;
        for (; i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
            v = v * 10 + (reply[i] - '0');
            // Each of the six numbers is one byte; the check also stops overflow on long digit
            // runs.
            if (v > 255) return 0;
        }
        n.push_back(v);
        if (i < reply.size() && reply[i] == ',') ++i;
    }
    if (n.size() != 6) return 0;
    // The port comes high byte first: p1 = 19 and p2 = 137 give 19 * 256 + 137 = 5001.
    const long port = n[4] * 256 + n[5];
    return port > 0 ? static_cast<int>(port) : 0;
}

// The folder of a 257 reply: the quoted text, "" standing for one quote.
std::string quotedPath(const std::string &reply)
{
    // For example, 257 "/a""b" created gives /a"b: the doubled quote adds one quote and the single
    // one after b ends the path.
    const std::size_t open = reply.find('"');
    if (open == std::string::npos) return {};
    std::string out;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            out += reply[i];
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            return out;
        }
    }
    // Without a closing quote the path may be cut short, so none is given.
    return {};
}

} // namespace ftptls

namespace {

using FtpTlsClock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time as a wait without end. A passed deadline
// gives 0, which makes poll only look.
int ftpTlsMsLeft(FtpTlsClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - FtpTlsClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on the sockets: 1 when one is ready, 0 at the time out, -1 on failure.
int ftpTlsWait(pollfd *fds, nfds_t count, int ms)
{
    // The deadline is fixed once, so a signal that interrupts poll does not start the wait over.
    const auto deadline = FtpTlsClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int r = ::poll(fds, count, ftpTlsMsLeft(deadline));
        // Ready also covers an error or hang-up on the socket; the socket call that follows tells
        // which.
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

int ftpTlsWait(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    return ftpTlsWait(&p, 1, ms);
}

// A connected non-blocking socket, or -1 with `err` set (ETIMEDOUT when the time ran out).
int ftpTlsConnect(const sockaddr *addr, socklen_t len, int ms, int &err)
{
    const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, addr, len) == 0) return fd;
    if (errno != EINPROGRESS) {
        // Saved before close, which may change errno.
        err = errno;
        ::close(fd);
        return -1;
    }
    // A pending connect makes the socket writable when it ends, whether it succeeded or not;
    // SO_ERROR tells the outcome.
    const int w = ftpTlsWait(fd, POLLOUT, ms);
    int soErr = 0;
    socklen_t soLen = sizeof soErr;
    if (w == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &soLen) == 0 && soErr == 0) return fd;
    err = w == 0 ? ETIMEDOUT : (soErr != 0 ? soErr : errno);
    ::close(fd);
    return -1;
}

// The oldest error OpenSSL noted, as its text.
std::string ftpTlsError()
{
    // Reading an error also removes it from OpenSSL's queue. The link clears that queue before its
    // handshake, read, write and shutdown calls, so the text belongs to the call that just failed
    // and not to an older one.
    const TSslLib &lib = SslLib();
    const unsigned long code = lib.ERR_get_error();
    if (code == 0) return "TLS error";
    char text[256] = {};
    lib.ERR_error_string_n(code, text, sizeof text);
    return text;
}

} // namespace

// Owns the OpenSSL context the control connection and its data connections share.
class TFtpTlsContext {
public:
    explicit TFtpTlsContext(SSL_CTX *c) : Ctx(c) {}
    ~TFtpTlsContext() { SslLib().SSL_CTX_free(Ctx); }
    TFtpTlsContext(const TFtpTlsContext &) = delete;
    TFtpTlsContext &operator=(const TFtpTlsContext &) = delete;
    SSL_CTX *Ctx;
};

// One connection: a non-blocking socket, plain until TLS starts on it. OpenSSL
// works on memory buffers and the socket is written here with MSG_NOSIGNAL, so
// a server that hangs up never raises SIGPIPE.
class TFtpTlsLink {
public:
    // Takes ownership of the socket; Abort or the destructor closes it.
    explicit TFtpTlsLink(int socket) : Fd(socket) {}
    ~TFtpTlsLink() { Abort(); }
    TFtpTlsLink(const TFtpTlsLink &) = delete;
    TFtpTlsLink &operator=(const TFtpTlsLink &) = delete;

    // False once the stream has ended or failed, even while the socket is still open. In may still
    // hold bytes then, so readers empty it before they act on this.
    bool Connected() const { return Fd >= 0 && !m_down; }
    bool Encrypted() const { return Ssl != nullptr && m_secured; }

    // Drops the connection at once, without a TLS closing message. The members are reset, so
    // calling it again, as the destructor does, has no effect.
    void Abort()
    {
        if (Ssl) SslLib().SSL_free(Ssl); // frees both buffers too
        Ssl = nullptr;
        m_rbio = m_wbio = nullptr;
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
        m_down = true;
    }

    // Hands the connection to `ssl`; what already arrived is its first input.
    bool Attach(SSL *ssl)
    {
        // Owns `ssl` from here on, also on failure, when it is freed; the caller must not free it.
        const TSslLib &lib = SslLib();
        BIO *r = lib.BIO_new(lib.BIO_s_mem());
        BIO *w = lib.BIO_new(lib.BIO_s_mem());
        if (!r || !w) {
            if (r) lib.BIO_free(r);
            if (w) lib.BIO_free(w);
            lib.SSL_free(ssl);
            return false;
        }
        // From here SSL_free releases both buffers, so they must not be freed on their own.
        lib.SSL_set_bio(ssl, r, w);
        Ssl = ssl;
        m_rbio = r;
        m_wbio = w;
        if (!In.empty()) lib.BIO_write(m_rbio, In.data(), static_cast<int>(In.size()));
        // The plain bytes now count as TLS input only. Left in In, they would later be read as if
        // they had come decrypted.
        In.clear();
        return true;
    }

    // 1 done, 0 time out, -1 failure (Error says why).
    int Handshake(int ms)
    {
        const TSslLib &lib = SslLib();
        // One deadline covers all rounds of the handshake, however many messages it takes.
        const auto deadline = FtpTlsClock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // SSL_get_error also looks at the error queue, so a leftover entry would make a plain
            // wait for input look like a failure.
            lib.ERR_clear_error();
            const int r = lib.SSL_connect(Ssl);
            const int e = r == 1 ? SSL_ERROR_NONE : lib.SSL_get_error(Ssl, r);
            const std::string why = r == 1 ? std::string() : ftpTlsError();
            // Sent whatever the result was: after a failure the buffer can hold the alert that
            // tells the server why.
            const int f = flush(ftpTlsMsLeft(deadline));
            // Finished only when our last message has left too; the server needs it to complete
            // its side.
            if (r == 1 && f == 1) {
                m_secured = true;
                return 1;
            }
            if (f == 0) return 0;
            if (f < 0) {
                if (Error.empty()) Error = "the server closed the connection";
                return -1;
            }
            // Output goes to memory and does not wait on the socket, so missing input is the one
            // state in which another round helps.
            if (e != SSL_ERROR_WANT_READ) {
                Error = why;
                return -1;
            }
            const int k = fill(ftpTlsMsLeft(deadline));
            if (k == -2) return 0;
            if (k <= 0) {
                if (Error.empty()) Error = "the server closed the connection";
                return -1;
            }
        }
    }

    // More of the stream into `In`: the bytes taken, 0 at its end (or when the
    // connection failed), -1 on a TLS failure (Error says why), -2 at the time out.
    int Pull(int ms)
    {
        // Before TLS starts, fill puts the raw bytes straight into In.
        if (!Ssl) return m_down ? 0 : fill(ms);
        const TSslLib &lib = SslLib();
        char buf[ftptls::kChunk];
        for (;;) {
            lib.ERR_clear_error();
            const int r = lib.SSL_read(Ssl, buf, static_cast<int>(sizeof buf));
            // Asked right after SSL_read, before flush makes further OpenSSL calls.
            const int e = r > 0 ? SSL_ERROR_NONE : lib.SSL_get_error(Ssl, r);
            if (!m_down) flush(ms); // what OpenSSL answers on its own, such as a key update
            if (r > 0) {
                In.append(buf, static_cast<std::size_t>(r));
                return r;
            }
            // The server closed TLS in the regular way, so this is the proper end of the stream.
            if (e == SSL_ERROR_ZERO_RETURN) {
                m_down = true;
                return 0;
            }
            if (m_down) return 0; // the server left without closing TLS
            if (e != SSL_ERROR_WANT_READ) {
                Error = ftpTlsError();
                m_down = true;
                return -1;
            }
            // The time starts anew with each fill, so `ms` limits silence and not the whole call.
            // With 0 it only takes what is already there.
            const int k = fill(ms);
            if (k <= 0) return k;
        }
    }

    // 1 written, 0 time out, -1 connection lost.
    int Write(const char *data, std::size_t size, int ms)
    {
        if (!Ssl) return sendRaw(data, size, ms);
        const TSslLib &lib = SslLib();
        lib.ERR_clear_error();
        // The encrypted bytes go to the memory buffer, so a full socket does not shorten the
        // write; a count below `size` is taken as a failure. The actual sending happens in flush.
        if (lib.SSL_write(Ssl, data, static_cast<int>(size)) != static_cast<int>(size)) {
            Error = ftpTlsError();
            m_down = true;
            return -1;
        }
        return flush(ms);
    }

    // Ends TLS and our direction; the server's side stays readable.
    void Shutdown(int ms)
    {
        if (!Connected()) return;
        if (Ssl) {
            SslLib().ERR_clear_error();
            // Called once: it queues our closing message, which flush sends, and does not wait for
            // the server's.
            SslLib().SSL_shutdown(Ssl);
            flush(ms);
        }
        ::shutdown(Fd, SHUT_WR);
    }

    int Fd;
    SSL *Ssl = nullptr;
    std::string In;    // what arrived and was not taken yet, decrypted once TLS is on
    std::string Error; // why the connection failed

private:
    // Raw bytes from the socket: the count, 0 at its end or on failure, -2 at the time out.
    int fill(int ms)
    {
        if (Fd < 0) return 0;
        const auto deadline = FtpTlsClock::now() + std::chrono::milliseconds(ms);
        char buf[4 * ftptls::kChunk];
        for (;;) {
            const int w = ftpTlsWait(Fd, POLLIN, ftpTlsMsLeft(deadline));
            if (w == 0) return -2;
            // When the wait itself failed, recv is skipped and errno still holds the reason from
            // poll.
            const ssize_t n = w < 0 ? -1 : ::recv(Fd, buf, sizeof buf, 0);
            if (n > 0) {
                // With TLS on, the bytes are still encrypted and go to OpenSSL's input, so a
                // positive count does not mean that In has grown.
                if (Ssl) SslLib().BIO_write(m_rbio, buf, static_cast<int>(n));
                else In.append(buf, static_cast<std::size_t>(n));
                return static_cast<int>(n);
            }
            // A socket reported ready can still have nothing to read; the loop waits again within
            // the same deadline.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // An orderly end leaves Error as it was, which lets Handshake put in its own text.
            if (n < 0) Error = std::strerror(errno);
            m_down = true;
            return 0;
        }
    }

    // 1 sent, 0 time out, -1 connection lost.
    int sendRaw(const char *data, std::size_t size, int ms)
    {
        std::size_t off = 0;
        while (off < size) {
            if (Fd < 0) return -1;
            const ssize_t k = ::send(Fd, data + off, size - off, MSG_NOSIGNAL);
            if (k > 0) {
                // The socket may take only part: of 16384 bytes with 10000 accepted, the next
                // round sends the remaining 6384 from offset 10000.
                off += static_cast<std::size_t>(k);
                continue;
            }
            if (k < 0 && errno == EINTR) continue;
            if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The limit applies to each wait for room, so a slow transfer that keeps moving
                // does not time out.
                const int w = ftpTlsWait(Fd, POLLOUT, ms);
                if (w == 0) return 0;
                if (w > 0) continue;
            }
            Error = std::strerror(errno);
            m_down = true;
            return -1;
        }
        return 1;
    }

    // Sends what OpenSSL has written.
    int flush(int ms)
    {
        char buf[ftptls::kChunk];
        for (;;) {
            const int n = SslLib().BIO_read(m_wbio, buf, static_cast<int>(sizeof buf));
            // An empty buffer means that everything was sent, which also covers a call with
            // nothing to send.
            if (n <= 0) return 1;
            const int s = sendRaw(buf, static_cast<std::size_t>(n), ms);
            if (s != 1) return s;
        }
    }

    // Owned by Ssl once attached and kept here only for feeding and draining it.
    BIO *m_rbio = nullptr, *m_wbio = nullptr;
    bool m_down = false;    // ended by the server or failed
    bool m_secured = false; // the handshake completed
};

namespace {

// Takes one complete line out of In, without its line end. A partial line stays there until more
// bytes arrive.
bool ftpTlsTakeLine(TFtpTlsLink &link, std::string &line)
{
    const std::size_t end = link.In.find('\n');
    if (end == std::string::npos) return false;
    line.assign(link.In, 0, end);
    link.In.erase(0, end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
}

// True for a literal IPv4 or IPv6 address; the buffer has the size of the larger one.
bool ftpTlsIsAddress(const std::string &host)
{
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

// Defined here, where the link and context classes are complete, as the smart pointers need to
// destroy them.
TVNTFtpTlsSession::TVNTFtpTlsSession() = default;

// The connections go first: they were declared after the context they use.
TVNTFtpTlsSession::~TVNTFtpTlsSession() = default;

// Returns false so that callers can record the failure and leave in one statement.
bool TVNTFtpTlsSession::fail(Failure f, const std::string &detail)
{
    LastFailure = f;
    FailureText = detail;
    return false;
}

// Tells what the last read or write found and that the handshake completed, not that the login
// did. Probe brings it up to date when the server hung up in the meantime.
bool TVNTFtpTlsSession::IsOpen() const
{
    return m_ctrl && m_ctrl->Connected() && m_ctrl->Encrypted();
}

void TVNTFtpTlsSession::Probe()
{
    if (!m_ctrl || !m_ctrl->Connected()) return;
    // A wait of 0 takes only what has arrived. An end of the stream marks the link as down, which
    // IsOpen then shows.
    while (m_ctrl->Pull(0) > 0) {
    }
    std::string line;
    // Lines that came unasked, such as a 421 notice before an idle disconnect, are removed here;
    // otherwise the next command would take them for its reply.
    while (ftpTlsTakeLine(*m_ctrl, line))
        if (Log) Log(line, false);
}

bool TVNTFtpTlsSession::sendLine(const std::string &cmd)
{
    // The password is masked in the log only; the line sent below is the real one.
    if (Log) Log(cmd.rfind("PASS ", 0) == 0 ? std::string("PASS ******") : cmd, true);
    if (!m_ctrl || !m_ctrl->Connected()) return fail(Failure::Closed);
    const std::string line = cmd + "\r\n";
    if (m_ctrl->Write(line.data(), line.size(), ftptls::kReplyMs) != 1) return fail(Failure::Closed);
    return true;
}

bool TVNTFtpTlsSession::readReply()
{
    return readReplyWithin(ftptls::kReplyMs);
}

// Reads one whole reply. "220-Welcome", "Hello", "220 Ready" is a single reply: the dash opens it,
// and it ends at the line with the same code followed by a space. ReplyFirst keeps the opening
// line, here "220-Welcome". m_ctrl must be set.
bool TVNTFtpTlsSession::readReplyWithin(int ms)
{
    // A read that fails leaves 0, so the code of an earlier reply is not mistaken for this one.
    ReplyCode = 0;
    std::string first;
    for (;;) {
        std::string line;
        while (!ftpTlsTakeLine(*m_ctrl, line)) {
            if (m_ctrl->In.size() > ftptls::kLineMax) return fail(Failure::BadReply, "line too long");
            // Checked after the buffered lines, so a reply that arrived just before the server
            // hung up is still read.
            if (!m_ctrl->Connected()) return fail(Failure::Closed);
            const int k = m_ctrl->Pull(ms);
            if (k == -2) return fail(Failure::Timeout);
            if (k <= 0) return fail(Failure::Closed);
        }
        if (Log) Log(line, false);
        if (first.empty()) {
            if (!ftptls::isCode(line)) return fail(Failure::BadReply, line);
            first = line;
            if (line.size() > 3 && line[3] == '-') continue;
        } else if (!(line.size() >= 3 && line.compare(0, 3, first, 0, 3) == 0 && (line.size() == 3 || line[3] == ' '))) {
            continue;
        }
        // Cannot throw, as isCode has found three digits.
        ReplyCode = std::stoi(first.substr(0, 3));
        ReplyFirst = first;
        return true;
    }
}

bool TVNTFtpTlsSession::Command(const std::string &cmd)
{
    if (!sendLine(cmd) || !readReply()) return false;
    // Codes below 400 count as success, 331 among them, so callers that need a certain code check
    // it themselves.
    if (ReplyCode >= 400) return fail(Failure::Reply);
    return true;
}

// Starts TLS on a connected link. The control connection builds a new context with the trust
// settings; a data connection reuses it and so is verified by the same rules.
bool TVNTFtpTlsSession::secure(TFtpTlsLink &s, bool data)
{
    const TSslLib &lib = SslLib();
    if (!data) {
        m_ctx.reset();
        SSL_CTX *ctx = lib.SSL_CTX_new(lib.TLS_client_method());
        if (!ctx) return fail(Failure::Tls, ftpTlsError());
        m_ctx = std::make_unique<TFtpTlsContext>(ctx);
        lib.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        // Makes the handshake fail when the server's certificate does not verify.
        lib.SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        if (!m_peer.trustedPem.empty()) {
            // A certificate the user pinned for this host is the only one trusted:
            // no authority of the system vouches beside it, and as the user chose
            // it by its fingerprint, its name need not be the host's.
            X509_STORE *store = lib.SSL_CTX_get_cert_store(ctx);
            BIO *pem = lib.BIO_new_mem_buf(m_peer.trustedPem.data(), static_cast<int>(m_peer.trustedPem.size()));
            int pinned = 0;
            while (pem) {
                X509 *cert = lib.PEM_read_bio_X509(pem, nullptr, nullptr, nullptr);
                if (!cert) break;
                // The store keeps its own reference, so the certificate is freed below either way.
                if (lib.X509_STORE_add_cert(store, cert) == 1) ++pinned;
                lib.X509_free(cert);
            }
            if (pem) lib.BIO_free(pem);
            // The loop ends by failing to find another certificate, which leaves an error in the
            // queue that does not matter here.
            lib.ERR_clear_error();
            if (pinned == 0) return fail(Failure::Untrusted, "unreadable certificate");
            // The pinned certificate itself is the anchor, whoever issued it.
            lib.X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
        } else if (lib.SSL_CTX_set_default_verify_paths(ctx) != 1) {
            return fail(Failure::Tls, ftpTlsError());
        }
    }
    if (!m_ctx) return fail(Failure::Tls, "no TLS context");
    SSL *ssl = lib.SSL_new(m_ctx->Ctx);
    // Attach frees `ssl` when it fails, and the link owns it afterwards, so there is nothing to
    // free here.
    if (!ssl || !s.Attach(ssl)) return fail(Failure::Tls, ftpTlsError());
    const std::string &host = m_peer.host;
    const bool address = ftpTlsIsAddress(host);
    // The server name goes out only as a name: an address is not one.
    if (!address) lib.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char *>(host.c_str()));
    // Without a pinned certificate the server must also prove its name; a certificate for another
    // host fails the handshake. An address is compared with the addresses in the certificate, not
    // with its names.
    if (m_peer.trustedPem.empty()) {
        X509_VERIFY_PARAM *param = lib.SSL_get0_param(ssl);
        const int named = address ? lib.X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                  : lib.X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        if (named != 1) return fail(Failure::Untrusted, "unusable host name");
    }
    // Data connections resume the control connection's session.
    if (data && m_ctrl && m_ctrl->Ssl) {
        // Some servers refuse a data connection that does not resume the session. The call returns
        // a reference of our own, released once SSL_set_session has taken its own.
        if (SSL_SESSION *session = lib.SSL_get1_session(m_ctrl->Ssl)) {
            lib.SSL_set_session(ssl, session);
            lib.SSL_SESSION_free(session);
        }
    }
    const int h = s.Handshake(ftptls::kConnectMs);
    if (h == 1) return true;
    if (h == 0) return fail(Failure::Timeout);
    // A rejected certificate also ends as a handshake failure; the verify result separates it from
    // other TLS errors.
    const long verified = lib.SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) return fail(Failure::Untrusted, lib.X509_verify_cert_error_string(verified));
    return fail(Failure::Tls, s.Error);
}

bool TVNTFtpTlsSession::Open(const Peer &peer, std::string &entryDir)
{
    m_ctrl.reset();
    m_ctx.reset();
    m_peer = peer;
    // The transfer type belongs to a connection, so a new one must be told again.
    m_type.clear();
    LastFailure = Failure::None;
    FailureText.clear();
    ReplyCode = 0;
    ReplyFirst.clear();
    if (const char *missing = SslLib().LoadError) return fail(Failure::Tls, missing);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(peer.port);
    if (::getaddrinfo(peer.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) return fail(Failure::Resolve);
    // One time limit is shared by all addresses of the host; each attempt gets what is left of it.
    const auto deadline = FtpTlsClock::now() + std::chrono::milliseconds(ftptls::kConnectMs);
    // Starts as ETIMEDOUT so that running out of time before any attempt is reported as a time
    // out.
    int fd = -1, err = ETIMEDOUT;
    for (const addrinfo *a = found; a && fd < 0 && ftpTlsMsLeft(deadline) > 0; a = a->ai_next)
        fd = ftpTlsConnect(a->ai_addr, a->ai_addrlen, ftpTlsMsLeft(deadline), err);
    ::freeaddrinfo(found);
    if (fd < 0) return err == ETIMEDOUT ? fail(Failure::Timeout) : fail(Failure::Connect, std::strerror(err));
    m_ctrl = std::make_unique<TFtpTlsLink>(fd);
    // Leaves the link object in place but disconnected, so IsOpen gives false. The failure is
    // recorded before it is called.
    auto drop = [this] {
        m_ctrl->Abort();
        return false;
    };
    if (!readReply()) return drop();
    if (ReplyCode != 220) return fail(ReplyCode >= 400 ? Failure::Reply : Failure::BadReply, ReplyFirst), drop();
    // Comes before USER, so name and password are sent only after the handshake.
    if (!sendLine("AUTH TLS") || !readReply()) return drop();
    if (ReplyCode != 234) return fail(Failure::NoTls), drop();
    if (!secure(*m_ctrl, false)) return drop();
    if (!Command("USER " + peer.user)) return drop();
    // A server that answers USER with 230 wants no password, and PASS is left out.
    if (ReplyCode == 331 && !Command("PASS " + peer.password)) return drop();
    if (ReplyCode != 230 && ReplyCode != 202) return fail(Failure::BadReply, ReplyFirst), drop();
    // PBSZ has to precede PROT; PROT P then asks for encrypted data connections.
    if (!Command("PBSZ 0") || !Command("PROT P")) return drop();
    if (!Command("PWD")) return drop();
    entryDir = ReplyCode == 257 ? ftptls::quotedPath(ReplyFirst) : std::string();
    return true;
}

void TVNTFtpTlsSession::Close()
{
    if (!m_ctrl) return;
    // QUIT is a courtesy with a short wait; the connection is dropped whatever the answer.
    if (IsOpen() && sendLine("QUIT")) readReplyWithin(ftptls::kQuitMs);
    m_ctrl.reset();
}

std::unique_ptr<TFtpTlsLink> TVNTFtpTlsSession::openData()
{
    int port = 0;
    // EPSV comes first because it also works over IPv6. PASV is tried only after a permanent
    // refusal (5xx); a 4xx reply or a lost connection ends the attempt.
    if (Command("EPSV")) {
        port = ftptls::epsvPort(ReplyFirst);
    } else if (LastFailure == Failure::Reply && ReplyCode >= 500) {
        // A server without EPSV.
        if (Command("PASV")) port = ftptls::pasvPort(ReplyFirst);
        else return nullptr;
    } else {
        return nullptr;
    }
    if (port <= 0) {
        fail(Failure::BadReply, ReplyFirst);
        return nullptr;
    }
    // The data connection goes to the address the control connection reached.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Keeps the address family and scope of the control connection; only the port is replaced
    // below, in network byte order.
    if (::getpeername(m_ctrl->Fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        fail(Failure::Closed);
        return nullptr;
    }
    if (addr.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port = htons(static_cast<uint16_t>(port));
    else reinterpret_cast<sockaddr_in *>(&addr)->sin_port = htons(static_cast<uint16_t>(port));
    int err = 0;
    const int fd = ftpTlsConnect(reinterpret_cast<sockaddr *>(&addr), len, ftptls::kConnectMs, err);
    if (fd < 0) {
        fail(err == ETIMEDOUT ? Failure::Timeout : Failure::Connect, std::strerror(err));
        return nullptr;
    }
    // Still plain: TLS starts in startTransfer once the server has accepted the command.
    return std::make_unique<TFtpTlsLink>(fd);
}

std::unique_ptr<TFtpTlsLink> TVNTFtpTlsSession::startTransfer(bool binary, const std::string &cmd)
{
    const std::string type = binary ? "I" : "A";
    // TYPE is sent only on a change, and the new type is remembered only after the server accepted
    // it.
    if (m_type != type) {
        if (!Command("TYPE " + type)) return nullptr;
        m_type = type;
    }
    std::unique_ptr<TFtpTlsLink> data = openData();
    if (!data) return nullptr;
    // A preliminary reply is expected. 150 goes on, 550 is a refusal, and a 226 here is a bad
    // reply, as it would end a transfer that has not begun.
    bool accepted = sendLine(cmd) && readReply();
    if (accepted && ReplyCode >= 400)
        accepted = fail(Failure::Reply);
    else if (accepted && ReplyCode >= 200)
        accepted = fail(Failure::BadReply, ReplyFirst);
    if (!accepted) {
        data->Abort();
        return nullptr;
    }
    // Only now, with the transfer pending, the data connection speaks.
    if (!secure(*data, true)) {
        // The server still waits on the transfer: the control connection is out of step.
        data->Abort();
        m_ctrl->Abort();
        return nullptr;
    }
    return data;
}

bool TVNTFtpTlsSession::finishTransfer(TFtpTlsLink &data, bool stopped, Failure broken)
{
    // Being stopped by the caller takes precedence over a broken connection in what is reported.
    if (stopped || broken != Failure::None) {
        // The replies to an interrupted transfer vary between servers: the
        // control connection is given up and opened anew by the next request.
        const std::string detail = FailureText;
        data.Abort();
        m_ctrl->Abort();
        return fail(stopped ? Failure::Stopped : broken, detail);
    }
    // Holds after Send. Receive reaches this point without a failure only when the server has
    // already ended the data connection.
    if (data.Connected()) {
        // Our end closed, the connection is let go once the server closed its
        // side or answered, so no reset cuts off the last bytes it reads.
        data.Shutdown(ftptls::kDataIdleMs);
        const auto deadline = FtpTlsClock::now() + std::chrono::milliseconds(ftptls::kDataIdleMs);
        char scrap[4096];
        // A line end in the buffer means that the final reply has already been read from the
        // socket, where poll would no longer show it.
        while (m_ctrl->In.find('\n') == std::string::npos) {
            pollfd fds[2] = {{data.Fd, POLLIN, 0}, {m_ctrl->Fd, POLLIN, 0}};
            if (ftpTlsWait(fds, 2, ftpTlsMsLeft(deadline)) != 1 || fds[1].revents != 0) break;
            // Read past OpenSSL and thrown away: only the end of the server's side matters now.
            const ssize_t n = ::recv(data.Fd, scrap, sizeof scrap, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
    }
    data.Abort();
    // The final reply decides: a transfer whose bytes all went through still fails on a 4xx or
    // 5xx.
    if (!readReply()) return false;
    if (ReplyCode >= 400) return fail(Failure::Reply);
    return true;
}

bool TVNTFtpTlsSession::Receive(bool binary, const std::string &cmd,
                                const std::function<bool(const char *, std::size_t)> &sink)
{
    std::unique_ptr<TFtpTlsLink> data = startTransfer(binary, cmd);
    if (!data) return false;
    bool stopped = false;
    Failure broken = Failure::None;
    for (;;) {
        // Emptied before the connection state is looked at, as the last bytes can arrive together
        // with the end of the stream.
        if (!data->In.empty()) {
            if (!sink(data->In.data(), data->In.size())) {
                stopped = true;
                break;
            }
            data->In.clear();
            continue;
        }
        if (!data->Connected()) break;
        // 0 needs no case here: the link is then down and the next round leaves the loop.
        const int k = data->Pull(ftptls::kDataIdleMs);
        if (k == -2) {
            broken = Failure::Timeout;
            break;
        }
        if (k == -1) {
            // Bytes that failed their check: what arrived is not what was sent.
            broken = Failure::Tls;
            FailureText = data->Error;
            break;
        }
    }
    return finishTransfer(*data, stopped, broken);
}

bool TVNTFtpTlsSession::Send(bool binary, const std::string &cmd, const std::function<int64_t(char *, std::size_t)> &source)
{
    std::unique_ptr<TFtpTlsLink> data = startTransfer(binary, cmd);
    if (!data) return false;
    bool stopped = false;
    Failure broken = Failure::None;
    std::vector<char> buf(ftptls::kBlock);
    for (;;) {
        // `source` fills the buffer and returns the count, 0 at the end of the data, or a negative
        // number to stop the transfer.
        const int64_t n = source(buf.data(), buf.size());
        if (n < 0) {
            stopped = true;
            break;
        }
        if (n == 0) break;
        const int w = data->Write(buf.data(), static_cast<std::size_t>(n), ftptls::kDataIdleMs);
        if (w != 1) {
            broken = w == 0 ? Failure::Timeout : Failure::Closed;
            break;
        }
    }
    if (broken == Failure::Closed && !stopped) {
        // The server ended the transfer; its reply says why.
        data->Abort();
        // For example, a 552 for exceeded storage is reported as the server's reply and the
        // control connection stays in use. Without such a reply the connection is given up.
        if (readReply() && ReplyCode >= 400) return fail(Failure::Reply);
        m_ctrl->Abort();
        return fail(Failure::Closed);
    }
    return finishTransfer(*data, stopped, broken);
}

} // namespace vnt
