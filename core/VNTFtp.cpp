/*
 * Gives its owner one FTP client interface over three transports: libcurl for plain FTP, a
 * TVNTFtpTlsSession for explicit TLS, and hand-written HTTP requests to a proxy. The public
 * methods check the connection and the names, resolve remote paths against CurrentDir, then branch
 * on ProxyMode and m_useTls into Impl, which reports failures through LastErrorText and
 * LastReplyCode. connect has to succeed first, because it sets ftpOpen or ProxyMode, which the
 * other operations test. A plain request runs setup, then its own options, then perform, since
 * setup wipes the options of the request before. Progress, log lines and stop requests pass
 * through the owner's callbacks while a call is still running.
 */
#include "core/VNTFtp.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTFtpParse.h"
#include "core/VNTFtpTls.h"
#include "core/VNTNetTools.h"
#include "core/VNTReplaceFile.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QRandomGenerator>

#include "core/VNTCurlLib.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace vnt {

namespace {

// Stands in for a password in log and error text. Its length is fixed, so it does not give away
// how long the password is.
constexpr const char *kMask = "******";
constexpr const char *kUserAgent = "Mozilla/4.0 (compatible; VNTFtp)";
constexpr const char *kClientId = "VNTFtp Mozilla/4.0 (compatible; VNTFtp;) Linux";
constexpr const char *kProxyRefused = "HTTP-Proxy doesn't allow this action";
constexpr long kUploadBlock = 2L * 1024 * 1024; // libcurl's largest upload buffer

// The cast to unsigned matters: where char is signed, the bytes of a UTF-8 letter such as 0xC3
// 0xA9 are negative and would count as below 0x20, so accented names would be refused.
bool hasControl(const std::string &s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Works byte by byte, so a UTF-8 letter becomes one escape per byte. A space (0x20) gives "%20":
// the high half 2 and the low half 0 each pick a hex digit. keepSlash is for whole paths, whose
// slashes must stay separators; without it a slash inside a name or password becomes "%2F".
std::string percentEncode(const std::string &s, bool keepSlash)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns the index of the first match at or after `from`, or npos. A `from` at the end of the
// text is fine, as the loop then does not run; mask relies on that when an address closes the
// text.
std::size_t findNoCase(const std::string &s, const char *what, std::size_t from)
{
    const std::size_t n = std::strlen(what);
    for (std::size_t i = from; i + n <= s.size(); ++i)
        if (strncasecmp(s.c_str() + i, what, n) == 0) return i;
    return std::string::npos;
}

// std::getline cuts at LF and leaves the CR of a CR LF pair on the line, so lines read from
// network text pass through here before they are compared or stored.
std::string trimEol(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// Joins and normalises an absolute remote path ("/a/b/../c" -> "/a/c").
std::string normalisePath(const std::string &path)
{
    // The result starts with one slash and has no trailing one, except for the root itself. Only
    // '/' separates parts; a backslash stays part of a name.
    std::vector<std::string> parts;
    std::string seg;
    std::istringstream in(path);
    while (std::getline(in, seg, '/')) {
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            // Going up from the root stays at the root, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(seg);
        }
    }
    std::string out;
    for (const auto &p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::string upperFolder(const std::string &path)
{
    std::string p = path;
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const size_t s = p.find_last_of("/\\");
    if (s == std::string::npos) return "";
    return s == 0 ? p.substr(0, 1) : p.substr(0, s);
}

int currentYear() { return QDate::currentDate().year(); }

// An ASCII transfer over TLS gives the bytes libcurl gives without it: the
// network's CR LF and a lone CR arrive as LF, and every LF leaves as CR LF.
struct TAsciiIn {
    bool lastWasCr = false; // the block before ended in a CR, already written as LF

    // Converts one block and remembers across calls whether it ended in a CR, because a CR LF pair
    // may be split between two blocks. With "a\r" and then "\nb", the first call writes "a\n" and
    // sets lastWasCr, and the second drops the leading LF and writes "b". One object must
    // therefore serve exactly one transfer, with the blocks in order.
    void Convert(const char *p, std::size_t n, std::string &out)
    {
        // The output holds this block alone; the caller has to write it out before the next call.
        out.clear();
        std::size_t i = 0;
        if (lastWasCr && n > 0 && p[0] == '\n') i = 1;
        lastWasCr = false;
        for (; i < n; ++i) {
            if (p[i] != '\r') {
                out += p[i];
                continue;
            }
            out += '\n';
            if (i + 1 < n && p[i + 1] == '\n') ++i;
            else if (i + 1 == n) lastWasCr = true;
        }
    }
};

// Widens `n` bytes at `p` in place (the buffer holds 2n) with a CR before each
// LF; the new count.
std::size_t AsciiOut(char *p, std::size_t n)
{
    const std::size_t lf = static_cast<std::size_t>(std::count(p, p + n, '\n'));
    std::size_t to = n + lf;
    // Runs from the back so that no byte is overwritten before it is moved. For "a\nb" n is 3 and
    // lf is 1, so writing starts below index 4: 'b' goes to 3, LF to 2, CR to 1 and 'a' to 0, and
    // 4 is returned.
    for (std::size_t from = n; from-- > 0;) {
        p[--to] = p[from];
        if (p[from] == '\n') p[--to] = '\r';
    }
    return n + lf;
}

// A blocking connection to the HTTP proxy.
class ProxySocket {
public:
    ~ProxySocket() { close(); }
    // Tries the resolved addresses in turn, IPv6 or IPv4, and keeps the first that connects. A
    // failed socket is closed and m_fd set back to -1 before the next try, so after the loop m_fd
    // alone tells success. Call it once per object, as it does not close a socket opened earlier.
    bool open(const std::string &host, int port, std::string &error)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        const std::string service = std::to_string(port);
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) {
            error = FillText(ProgramText(64049), host);
            return false;
        }
        for (addrinfo *a = res; a; a = a->ai_next) {
            m_fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (m_fd < 0) continue;
            timeval tv{30, 0};
            // Both limits are set before connect. On Linux the send limit also bounds the connect
            // itself, so a silent address costs about 30 seconds before the next is tried, and a
            // stalled proxy ends a later read or write with an error.
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            if (::connect(m_fd, a->ai_addr, a->ai_addrlen) == 0) break;
            ::close(m_fd);
            m_fd = -1;
        }
        freeaddrinfo(res);
        if (m_fd < 0) error = "ERROR: " + std::to_string(errno) + " (" + std::strerror(errno) + ")";
        return m_fd >= 0;
    }
    // send may take fewer bytes than offered, so the loop goes on with the remainder until
    // everything is handed to the system. False can mean that a first part has already gone out.
    bool sendAll(const char *data, size_t n)
    {
        while (n > 0) {
            // Without MSG_NOSIGNAL, writing to a connection the proxy has closed would raise
            // SIGPIPE, which ends the process by default; this way it is an ordinary error.
            const ssize_t k = ::send(m_fd, data, n, MSG_NOSIGNAL);
            if (k <= 0) return false;
            data += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    // Bytes read, 0 at the end, -1 on error.
    ssize_t recvSome(char *buf, size_t n) { return ::recv(m_fd, buf, n, 0); }
    // May be called twice: the descriptor is reset to -1, so the destructor does nothing after an
    // explicit close.
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// The parsed head of a proxy's answer. A negative contentLength means the length is unknown, in
// which case the body ends where the connection closes.
struct HttpHead {
    int status = 0;
    std::string text; // status line and header fields, as received
    int64_t contentLength = -1;
    bool chunked = false;
};

// Fills `h` from the text before the blank line and returns false when the first line is not an
// HTTP status line. Header names are compared in lower case, lines without a colon are skipped,
// and a repeated field overwrites the earlier one.
bool parseHead(const std::string &raw, HttpHead &h)
{
    h.text = raw;
    std::istringstream in(raw);
    std::string line;
    if (!std::getline(in, line)) return false;
    line = trimEol(line);
    // "HTTP/1.x NNN reason"
    if (line.rfind("HTTP/", 0) != 0) return false;
    const size_t sp = line.find(' ');
    // Three characters must follow the space. In "HTTP/1.0 200" the space is at 8 and the size is
    // 12, so 12 > 12 is false and the line passes even without a reason text.
    if (sp == std::string::npos || sp + 4 > line.size()) return false;
    const std::string code = line.substr(sp + 1, 3);
    if (!std::all_of(code.begin(), code.end(), ::isdigit)) return false;
    // The code has to end after three digits: "HTTP/1.0 2000" has '0' where a space belongs and is
    // refused.
    if (sp + 4 < line.size() && line[sp + 4] != ' ') return false;
    h.status = std::stoi(code);
    while (std::getline(in, line)) {
        line = trimEol(line);
        const size_t c = line.find(':');
        if (c == std::string::npos) continue;
        std::string name = line.substr(0, c), value = line.substr(c + 1);
        for (char &ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // For a value of blanks alone find_first_not_of gives npos, so the whole value is erased;
        // an empty Content-Length then throws in stoll and counts as unknown.
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "content-length") {
            try { h.contentLength = std::stoll(value); } catch (...) { h.contentLength = -1; }
        } else if (name == "transfer-encoding") {
            std::string v = value;
            for (char &ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            h.chunked = v.find("chunked") != std::string::npos;
        }
    }
    return true;
}

// Decodes a complete chunked body; false when it is malformed or cut short.
bool decodeChunked(const std::string &in, std::string &out)
{
    // Each round reads a hexadecimal size line and copies that many bytes. For
    // "4\r\ndata\r\n0\r\n\r\n" the size is 4, the data starts at 3, and p moves on by 4 + 2 to 9,
    // where size 0 ends the body with "data" in `out`. What follows the zero chunk is not looked
    // at.
    out.clear();
    size_t p = 0;
    for (;;) {
        const size_t eol = in.find("\r\n", p);
        if (eol == std::string::npos) return false;
        std::string sizeText = in.substr(p, eol - p);
        const size_t semi = sizeText.find(';');
        // A size line may carry extensions after a semicolon; they are cut off before the number
        // is read.
        if (semi != std::string::npos) sizeText.resize(semi);
        size_t n = 0;
        try { n = std::stoul(sizeText, nullptr, 16); } catch (...) { return false; }
        p = eol + 2;
        if (n == 0) return true;
        if (p + n + 2 > in.size()) return false;
        out.append(in, p, n);
        p += n + 2;
    }
}

} // namespace

// Holds the state behind TVNTFtp and does the work of all three transports. It reaches back
// through q for the settings, CurrentDir, the error fields and the callbacks, so the owner must
// outlive it; the owner guarantees that by holding it in d.
struct TVNTFtp::Impl {
    TVNTFtp &q;
    CURL *curl = nullptr;
    // True while an FTP session, plain or TLS, counts as open. Proxy mode leaves it false, as each
    // proxy request has a connection of its own.
    bool ftpOpen = false;
    // progressCb reads this to tell a download from other requests, so it has to be set before
    // perform and go back to 0 afterwards.
    uint8_t state = 0; // 0 idle, 1 listing, 2 downloading, 3 uploading
    // Set when the owner's progress event asks to stop. Error handling uses it to tell a stop by
    // the user from other aborts, so a transfer clears it at its start.
    bool breakFlag = false;
    // The byte count last reported; a repeat of the same count fires no event. It goes back to 0
    // before each FTP transfer, or the new one could be compared with the old one's last count.
    uint32_t lastProgress = 0;
    // The raw lines of the latest listing, which DirInfo joins. Each new listing clears them
    // first.
    std::vector<std::string> lines;
    // Set with parentPath by a parsed proxy page and used by CWD(".."). A change of folder in
    // proxy mode clears it, because the parent belongs to the page that was left.
    bool hasParentPath = false;
    std::string parentPath;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The reply being received and the last complete one.
    std::string pendingFirst;
    std::string lastReplyFirst;
    int lastReplyCode = 0;
    // libcurl keeps a pointer to this list and does not copy it, so it must live until the request
    // is over; setup frees it after the handle has been reset.
    curl_slist *quote = nullptr;
    curl_slist *postQuote = nullptr;
    // With TLS the connections are our own: libcurl starts TLS on a data
    // connection before the transfer command, which servers may refuse.
    std::unique_ptr<TVNTFtpTlsSession> tls;
    std::string stopReason; // why our own side ended a TLS transfer, when not the user

    // The handle is made by the first request: a tab that never transfers
    // never opens libcurl.
    explicit Impl(TVNTFtp &o) : q(o) {}
    ~Impl()
    {
        // The handle goes before the lists it may still point to. The test for null also keeps an
        // unused object from touching libcurl here.
        if (curl) CurlLib().easy_cleanup(curl);
        freeLists();
    }
    void freeLists()
    {
        if (quote) CurlLib().slist_free_all(quote);
        if (postQuote) CurlLib().slist_free_all(postQuote);
        quote = postQuote = nullptr;
    }

    // Only where a password stands: the argument of PASS, and the password of
    // an ftp:// address (the proxy mode's requests, a proxy's answer quoting
    // them). Its text elsewhere (a folder, a file, a reply) is not the password.
    static std::string mask(std::string s)
    {
        // The line feed is part of the result because sent commands are logged with their line
        // end.
        if (s.rfind("PASS ", 0) == 0) return "PASS " + std::string(kMask) + "\r\n";
        for (std::size_t at = 0; (at = findNoCase(s, "ftp://", at)) != std::string::npos;) {
            at += 6;
            const std::size_t end = s.find_first_of(" \t\r\n\"'<>", at);
            const std::size_t stop = end == std::string::npos ? s.size() : end;
            const std::size_t atSign = s.rfind('@', stop == 0 ? 0 : stop - 1);
            const std::size_t colon = s.find(':', at);
            if (atSign == std::string::npos || atSign < at || colon == std::string::npos || colon > atSign) continue;
            s.replace(colon + 1, atSign - colon - 1, kMask);
            // Goes on behind the inserted mask, so a text quoting several addresses has each one
            // treated and the loop comes to an end.
            at = colon + 1 + std::strlen(kMask);
        }
        return s;
    }
    // Log text passes through mask here, so callers may hand over lines that quote an address with
    // a password.
    void log(const std::string &text)
    {
        if (q.OnFTPLog) q.OnFTPLog(mask(text));
    }

    // The port is kept as text, and the whole text must be a number from 1 to 65535. "2121" gives
    // 2121, while "", "0", "70000" and "21x" give 21; for the last, stoi uses 2 of 3 characters
    // and the size test refuses it.
    int portNumber() const
    {
        try {
            size_t used = 0;
            const int p = std::stoi(q.m_port, &used);
            if (used == q.m_port.size() && p > 0 && p < 65536) return p;
        } catch (...) {
        }
        return 21;
    }
    std::string hostForUrl() const
    {
        // A colon in the host means an IPv6 address, which needs brackets so that its colons are
        // not taken for the one before the port: "::1" becomes "[::1]".
        return q.m_host.find(':') != std::string::npos ? "[" + q.m_host + "]" : q.m_host;
    }
    std::string baseUrl() const { return "ftp://" + hostForUrl() + ":" + std::to_string(portNumber()); }
    // URL of an absolute remote path; libcurl changes into the folder part with
    // one CWD and addresses the file by name.
    std::string urlFor(const std::string &absPath, bool folder) const
    {
        std::string p = normalisePath(absPath);
        std::string url = baseUrl() + "/%2F";
        std::string rest = p.substr(1);
        std::string enc;
        std::istringstream in(rest);
        std::string seg;
        bool first = true;
        while (std::getline(in, seg, '/')) {
            if (!first) enc += "/";
            // Each part is encoded on its own, so characters such as '#', '?' or '%' in a name do
            // not change the meaning of the URL, while the slashes between the parts remain.
            enc += percentEncode(seg, false);
            first = false;
        }
        url += enc;
        // The closing slash tells libcurl that the path is a folder, to be entered and listed
        // rather than fetched as a file.
        if (folder && !enc.empty()) url += "/";
        return url;
    }
    std::string resolve(const std::string &remote) const
    {
        if (!remote.empty() && (remote[0] == '/' || remote[0] == '\\')) return normalisePath(remote);
        const std::string base = (q.CurrentDir.empty() || q.CurrentDir == "???") ? "/" : q.CurrentDir;
        return normalisePath(base + "/" + remote);
    }

    // Picks the first line of each reply and its final code out of the dialogue. For
    // "230-Welcome", free text and "230 Done", the first line is parked in pendingFirst, the text
    // is skipped for lack of three digits, and the last line completes the reply with code 230 and
    // the text "230-Welcome".
    void onReplyLine(const std::string &line)
    {
        if (line.size() >= 4 && std::isdigit((unsigned char)line[0]) && std::isdigit((unsigned char)line[1])
            && std::isdigit((unsigned char)line[2])) {
            if (line[3] == '-') {
                if (pendingFirst.empty()) pendingFirst = line;
                return;
            }
            if (line[3] == ' ' || line.size() == 3) {
                lastReplyFirst = pendingFirst.empty() ? line : pendingFirst;
                lastReplyCode = std::stoi(line.substr(0, 3));
                pendingFirst.clear();
            }
        }
    }

    // libcurl calls this during easy_perform with blocks that are not null-terminated, hence the
    // string built from pointer and size. Received lines go to onReplyLine as well, which is how
    // perform knows the server's last reply.
    static int debugCb(CURL *, curl_infotype type, char *data, size_t size, void *user)
    {
        auto *self = static_cast<Impl *>(user);
        // The protocol dialogue only: the library's own remarks on its sockets are not the user's.
        if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
        std::string text(data, size);
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            line = trimEol(line);
            if (line.empty()) continue;
            if (type == CURLINFO_HEADER_OUT) {
                self->log(line.rfind("PASS ", 0) == 0 ? std::string("PASS ") + kMask + "\r\n" : line + "\r\n");
            } else {
                if (type == CURLINFO_HEADER_IN) self->onReplyLine(line);
                self->log(line);
            }
        }
        return 0;
    }

    // A return value other than 0 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK;
    // breakFlag then tells perform that the owner wanted it.
    static int progressCb(void *user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t)
    {
        auto *self = static_cast<Impl *>(user);
        // An upload reports per block read (fromFile): libcurl's count moves with
        // every piece the socket takes, far more often than blocks.
        if (self->state != 2) return 0;
        const auto now = static_cast<uint32_t>(dlnow);
        // libcurl also calls when nothing has moved; the owner hears of changes alone.
        if (now == self->lastProgress) return 0;
        self->lastProgress = now;
        bool doBreak = false;
        if (self->q.OnDownload) self->q.OnDownload(now, doBreak);
        if (doBreak) {
            self->breakFlag = true;
            return 1;
        }
        return 0;
    }

    // The owner's progress event, fired when the count moved; false when it
    // asks to stop.
    bool reportProgress(uint64_t bytes)
    {
        const auto now = static_cast<uint32_t>(bytes);
        if (now == lastProgress) return true;
        lastProgress = now;
        bool doBreak = false;
        if (q.OnDownload) q.OnDownload(now, doBreak);
        if (doBreak) breakFlag = true;
        return !doBreak;
    }

    static size_t toBuffer(char *ptr, size_t size, size_t n, void *user)
    {
        static_cast<std::string *>(user)->append(ptr, size * n);
        return size * n;
    }
    // What libcurl hands over goes straight to the temporary file.
    static size_t toFile(char *ptr, size_t size, size_t n, void *user)
    {
        // Returning fewer bytes than were offered makes libcurl fail the transfer; ReadFile then
        // replaces libcurl's text with the file's own error.
        return static_cast<TReplaceFile *>(user)->Write(ptr, size * n) ? size * n : 0;
    }
    // One block of an upload, after the progress event for the blocks before it.
    struct TUploadSource {
        Impl *self;
        QFile *file;
        uint64_t sent = 0;
    };
    // Reports the blocks handed over so far and then reads the next one. For a 3 MiB file read in
    // 2 MiB blocks, the first call has nothing to report and reads 2 MiB, and the second reports 2
    // MiB and reads the last one. That last MiB is reported at end of file, or by WriteFile if
    // libcurl asks no more.
    static size_t fromFile(char *ptr, size_t size, size_t n, void *user)
    {
        auto *u = static_cast<TUploadSource *>(user);
        if (!u->self->reportProgress(u->sent)) return CURL_READFUNC_ABORT;
        const qint64 k = u->file->read(ptr, static_cast<qint64>(size * n));
        if (k < 0) return CURL_READFUNC_ABORT;
        u->sent += static_cast<uint64_t>(k);
        if (k == 0 && !u->self->reportProgress(u->sent)) return CURL_READFUNC_ABORT;
        return static_cast<size_t>(k);
    }

    // Options every request carries: credentials, logging, TLS rules.
    void setup(const std::string &url)
    {
        if (curl)
            CurlLib().easy_reset(curl);
        else
            curl = CurlLib().easy_init();
        freeLists();
        errorBuffer[0] = 0;
        // The reply state starts empty, or a failure before the first answer would be explained
        // with a reply to an earlier request.
        pendingFirst.clear();
        lastReplyFirst.clear();
        lastReplyCode = 0;
        CurlLib().easy_setopt(curl, CURLOPT_URL, url.c_str());
        CurlLib().easy_setopt(curl, CURLOPT_USERNAME, q.m_user.c_str());
        CurlLib().easy_setopt(curl, CURLOPT_PASSWORD, q.m_password.c_str());
        CurlLib().easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        CurlLib().easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        CurlLib().easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::debugCb);
        CurlLib().easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        // Keeps libcurl from using signals for its timeouts, which would disturb a program with
        // several threads.
        CurlLib().easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        CurlLib().easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        CurlLib().easy_setopt(curl, CURLOPT_FTP_RESPONSE_TIMEOUT, 60L);
        CurlLib().easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        // libcurl switches progress reports off by default; without this line progressCb would not
        // be called.
        CurlLib().easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        CurlLib().easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::progressCb);
        CurlLib().easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        CurlLib().easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
        if (q.m_useTls) {
            // Explicit TLS, required for control and data; no plain fallback.
            CurlLib().easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            CurlLib().easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
            CurlLib().easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
            CurlLib().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!q.m_trustedPem.empty()) {
                // A certificate the user pinned for this host is the only one trusted:
                // no authority of the system vouches beside it, and as the user chose
                // it by its fingerprint, its name need not be the host's.
                curl_blob blob{const_cast<char *>(q.m_trustedPem.data()), q.m_trustedPem.size(), CURL_BLOB_COPY};
                CurlLib().easy_setopt(curl, CURLOPT_CAINFO, nullptr);
                CurlLib().easy_setopt(curl, CURLOPT_CAPATH, nullptr);
                CurlLib().easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
                CurlLib().easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
            }
            CurlLib().easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        } else {
            // Plain FTP asks the server to connect back (active mode).
            CurlLib().easy_setopt(curl, CURLOPT_FTPPORT, "-");
        }
    }

    void addQuote(const std::string &cmd) { quote = CurlLib().slist_append(quote, cmd.c_str()); }

    // Runs the request prepared by setup. On failure the server's own reply is preferred, so a
    // line like "550 No such file" reaches the user as it came; without an error reply the libcurl
    // code is put into words.
    bool perform()
    {
        if (quote) CurlLib().easy_setopt(curl, CURLOPT_QUOTE, quote);
        const CURLcode rc = CurlLib().easy_perform(curl);
        if (rc == CURLE_OK) return true;
        if (lastReplyCode >= 400) {
            q.LastErrorText = mask(lastReplyFirst);
            q.LastReplyCode = lastReplyCode;
        } else {
            q.LastErrorText = failureText(rc);
            q.LastReplyCode = lastReplyCode;
        }
        // Comes after the texts above and overrides them: when the user stopped the transfer,
        // neither a reply nor a libcurl code is the cause to show.
        if (rc == CURLE_ABORTED_BY_CALLBACK && breakFlag) q.LastErrorText = ProgramText(62622);
        log(FillText(ProgramText(62625), q.LastErrorText));
        // libcurl opens a new control connection where the old one closed; when
        // none can be had, or the server says it closes, the session is over.
        if (rc == CURLE_COULDNT_CONNECT || lastReplyCode == 421) connectionLost();
        return false;
    }

    // A command found the control connection gone: the owner learns it as at a disconnect.
    void connectionLost()
    {
        // Does nothing while connect is still logging in, as ftpOpen is false then and connect
        // fires OnDisconnect itself; the owner thus gets the event once.
        if (!ftpOpen) return;
        // Cleared before the event, so a handler that asks GetConnected already sees the session
        // as closed.
        ftpOpen = false;
        if (tls) tls->Close();
        q.CurrentDir.clear();
        if (q.OnDisconnect) q.OnDisconnect();
    }

    // A failure without a reply of the server, in the user's words.
    std::string failureText(CURLcode rc) const
    {
        switch (rc) {
        case CURLE_COULDNT_CONNECT: return FillText(ProgramText(62618), q.m_host);
        case CURLE_COULDNT_RESOLVE_HOST: return FillText(ProgramText(62619), q.m_host);
        case CURLE_OPERATION_TIMEDOUT: return ProgramText(62620);
        case CURLE_PEER_FAILED_VERIFICATION: return FillText(ProgramText(62628), q.m_host);
        case CURLE_USE_SSL_FAILED: return FillText(ProgramText(62629), q.m_host);
        default: return FillText(ProgramText(62621), std::to_string(static_cast<int>(rc)));
        }
    }

    // Returns true when the caller must give up, with the error already set. Proxy mode counts as
    // connected.
    bool notConnected()
    {
        if (q.GetConnected()) return false;
        q.LastErrorText = ProgramText(62623);
        return true;
    }
    // A name goes into an FTP command line as it is, so a line break in it would end the command
    // early and send the remainder as a command of its own. Empty names are refused too, since
    // resolve would turn them into the current folder.
    bool badName(const std::string &name)
    {
        if (!hasControl(name) && !name.empty()) return false;
        q.LastErrorText = ProgramText(62624);
        log(FillText(ProgramText(62625), q.LastErrorText));
        return true;
    }

    // ---- explicit TLS ----
    TVNTFtpTlsSession::Peer tlsPeer() const
    {
        TVNTFtpTlsSession::Peer p;
        p.host = q.m_host;
        p.port = portNumber();
        p.user = q.m_user;
        p.password = q.m_password;
        p.trustedPem = q.m_trustedPem;
        return p;
    }
    // Creates the session on first use and keeps it for later logins. tlsFailed returns false in
    // every case, so `|| tlsFailed()` records the error and leaves the result false; other TLS
    // calls use the same form.
    bool tlsOpen(std::string &entryDir)
    {
        if (!tls) {
            tls = std::make_unique<TVNTFtpTlsSession>();
            tls->Log = [this](const std::string &line, bool sent) { log(sent ? line + "\r\n" : line); };
        }
        return tls->Open(tlsPeer(), entryDir) || tlsFailed();
    }
    // The control connection as the previous request left it, or a new one
    // when the server closed it meanwhile.
    bool tlsReady()
    {
        if (tls) {
            tls->Probe();
            if (tls->IsOpen()) return true;
        }
        std::string entry;
        // The login folder is not needed after a reconnect, because the commands that follow name
        // absolute paths made by resolve.
        return tlsOpen(entry);
    }
    // The TLS counterpart of perform's error handling: turns the session's last failure into the
    // owner's error fields and logs it. It dereferences tls, so it may be called only after
    // tlsOpen has created the session.
    bool tlsFailed()
    {
        const TVNTFtpTlsSession &t = *tls;
        q.LastReplyCode = t.ReplyCode;
        switch (t.LastFailure) {
        case TVNTFtpTlsSession::Failure::Reply: q.LastErrorText = mask(t.ReplyFirst); break;
        case TVNTFtpTlsSession::Failure::Resolve: q.LastErrorText = FillText(ProgramText(62619), q.m_host); break;
        case TVNTFtpTlsSession::Failure::Connect: q.LastErrorText = FillText(ProgramText(62618), q.m_host); break;
        case TVNTFtpTlsSession::Failure::Timeout: q.LastErrorText = ProgramText(62620); break;
        case TVNTFtpTlsSession::Failure::Untrusted: q.LastErrorText = FillText(ProgramText(62628), q.m_host); break;
        case TVNTFtpTlsSession::Failure::NoTls: q.LastErrorText = FillText(ProgramText(62629), q.m_host); break;
        case TVNTFtpTlsSession::Failure::Closed: q.LastErrorText = FillText(ProgramText(63201), q.m_host); break;
        case TVNTFtpTlsSession::Failure::BadReply: q.LastErrorText = FillText(ProgramText(63202), mask(t.FailureText)); break;
        case TVNTFtpTlsSession::Failure::Stopped:
            // A transfer callback can stop for two reasons. If the owner asked, or no reason was
            // noted, the text for a stop is used; otherwise stopReason holds the local file's
            // error.
            q.LastErrorText = breakFlag || stopReason.empty() ? ProgramText(62622) : stopReason;
            break;
        default: q.LastErrorText = FillText(ProgramText(63200), t.FailureText); break;
        }
        log(FillText(ProgramText(62625), q.LastErrorText));
        if (t.LastFailure == TVNTFtpTlsSession::Failure::Closed || t.LastFailure == TVNTFtpTlsSession::Failure::Connect
            || t.ReplyCode == 421)
            connectionLost();
        return false;
    }
    // Sends the commands in order and stops at the first that fails, so a refused RNFR is not
    // followed by its RNTO. When tlsReady fails, tlsOpen has already recorded the error.
    bool tlsCommands(const std::vector<std::string> &cmds)
    {
        if (!tlsReady()) return false;
        for (const auto &c : cmds)
            if (!tls->Command(c)) return tlsFailed();
        return true;
    }

    // Runs commands that transfer no data. On the plain path NOBODY leaves out the transfer, and
    // the commands go out as one quote list in one request, so they reach the server together on
    // one control connection.
    bool quoteCommand(const std::vector<std::string> &cmds)
    {
        if (q.m_useTls) return tlsCommands(cmds);
        setup(baseUrl() + "/");
        CurlLib().easy_setopt(curl, CURLOPT_NOBODY, 1L);
        for (const auto &c : cmds) addQuote(c);
        return perform();
    }

    // ---- HTTP proxy mode ----
    std::string proxyTarget(const std::string &absPath, bool folder, bool forLog) const
    {
        std::string path = normalisePath(absPath);
        if (folder && path.back() != '/') path += "/";
        std::string t = "ftp://" + percentEncode(q.m_user, false) + ":"
                        + (forLog ? std::string(kMask) : percentEncode(q.m_password, false)) + "@" + hostForUrl();
        if (portNumber() != 21) t += ":" + std::to_string(portNumber());
        return t + percentEncode(path, true);
    }
    // `extra` holds further header lines, each with its own CR LF. "Connection: close" lets an
    // answer without a length end where the proxy closes the connection.
    std::string proxyRequest(const std::string &method, const std::string &absPath, bool folder,
                             const std::string &extra, bool forLog) const
    {
        std::string r = method + " " + proxyTarget(absPath, folder, forLog) + " HTTP/1.0\r\n";
        r += "Host: " + q.m_host + "\r\n";
        r += std::string("User-Agent: ") + kUserAgent + "\r\n";
        r += extra;
        r += "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
        return r;
    }
    bool proxyOpen(ProxySocket &s)
    {
        // The host goes unencoded into the request line and the Host field. A space would split
        // the request line and a line break would start a new header, so both are refused before
        // connecting; user, password and path are encoded instead.
        if (hasControl(q.m_host) || q.m_host.find(' ') != std::string::npos) {
            q.LastErrorText = ProgramText(64040);
            return false;
        }
        std::string err;
        if (!s.open(q.m_proxyHost, q.m_proxyPort, err)) {
            q.LastErrorText = err;
            log(err);
            return false;
        }
        return true;
    }
    bool proxySend(ProxySocket &s, const std::string &method, const std::string &absPath, bool folder,
                   const std::string &extra = {})
    {
        // The request is built twice: once with the mask for the log and once with the real
        // password for the socket.
        log(proxyRequest(method, absPath, folder, extra, true));
        const std::string request = proxyRequest(method, absPath, folder, extra, false);
        if (s.sendAll(request.data(), request.size())) return true;
        q.LastErrorText = ProgramText(64041);
        return false;
    }
    // Reads the header; bytes after it stay in `rest`.
    bool readHead(ProxySocket &s, HttpHead &h, std::string &rest)
    {
        std::string buf;
        char block[1024];
        for (;;) {
            size_t end = buf.find("\r\n\r\n");
            size_t skip = 4;
            if (end == std::string::npos) {
                end = buf.find("\n\n");
                skip = 2;
            }
            if (end != std::string::npos) {
                rest = buf.substr(end + skip);
                if (!parseHead(buf.substr(0, end), h)) {
                    q.LastErrorText = mask(buf.substr(0, end));
                    return false;
                }
                return true;
            }
            const ssize_t k = s.recvSome(block, sizeof block);
            // End of data, an error and the 30 second limit all end up here. If something had
            // arrived, that text becomes the error, since it may be the proxy's explanation.
            if (k <= 0) {
                q.LastErrorText = buf.empty() ? ProgramText(64042) : mask(buf);
                return false;
            }
            buf.append(block, static_cast<size_t>(k));
        }
    }
    // `body` starts with the bytes readHead took too many. A plain length ends the loop as soon as
    // enough has arrived; a chunked body or one of unknown length is read until the proxy closes.
    // Returns false on a read error, a short body or bad chunks, and cuts off bytes beyond the
    // announced length.
    bool readBody(ProxySocket &s, const HttpHead &h, std::string body, std::string &out)
    {
        char block[1024];
        for (;;) {
            if (h.contentLength >= 0 && !h.chunked && static_cast<int64_t>(body.size()) >= h.contentLength) break;
            const ssize_t k = s.recvSome(block, sizeof block);
            if (k < 0) return false;
            if (k == 0) break;
            body.append(block, static_cast<size_t>(k));
        }
        if (h.chunked) return decodeChunked(body, out);
        if (h.contentLength >= 0) {
            if (static_cast<int64_t>(body.size()) < h.contentLength) return false;
            body.resize(static_cast<size_t>(h.contentLength));
        }
        out = std::move(body);
        return true;
    }

    // Fetches the current folder as a page from the proxy. With `parse` false it only proves that
    // proxy, login and folder work, which is how connect tests proxy mode. Entries are added to
    // `list`; what it already holds stays.
    bool proxyList(TFindDataList *list, bool parse)
    {
        lines.clear();
        ProxySocket s;
        if (!proxyOpen(s)) return false;
        const std::string dir = (q.CurrentDir.empty() || q.CurrentDir == "???") ? "/" : q.CurrentDir;
        if (!proxySend(s, "GET", dir, true)) return false;
        HttpHead h;
        std::string rest, body;
        if (!readHead(s, h, rest)) return false;
        const bool complete = readBody(s, h, rest, body);
        log(h.text);
        if (h.status != 200 || !complete) {
            // A proxy's error page may quote the requested address, password included, so it is
            // masked before it becomes the error text.
            q.LastErrorText = mask(h.text + "\r\n\r\n" + body);
            if (!complete && h.status == 200) q.LastErrorText = ProgramText(64043);
            return false;
        }
        if (parse) {
            const ftp::ProxyPage page = ftp::ParseProxyPage(body, currentYear());
            if (!page.header.empty()) log(page.header);
            std::istringstream in(body);
            std::string line;
            while (std::getline(in, line)) lines.push_back(trimEol(line));
            for (const auto &t : page.textLines) log(t);
            for (const auto &r : page.refused) log(FillText(ProgramText(62626), r));
            // Must come before the parent link is resolved below, because a relative link counts
            // from the folder the page names.
            if (page.hasTitleDir) q.CurrentDir = page.titleDir.empty() ? "???" : page.titleDir;
            hasParentPath = page.hasParent;
            // Pages give the parent as a relative link ("../"); keep it absolute.
            parentPath = page.parentPath;
            if (parentPath.rfind("ftp://", 0) == 0) {
                const size_t slash = parentPath.find('/', 6);
                parentPath = slash == std::string::npos ? "/" : parentPath.substr(slash);
            }
            if (hasParentPath && (parentPath.empty() || (parentPath[0] != '/' && parentPath[0] != '\\'))) {
                const std::string base = (q.CurrentDir.empty() || q.CurrentDir == "???") ? "/" : q.CurrentDir;
                // With CurrentDir "/a/b" the link "../" gives "/a/b/../" and so "/a".
                parentPath = normalisePath(base + "/" + parentPath);
            }
            TFindDataList arranged = ftp::ArrangeListing(page.folders, page.files, false);
            if (list) list->insert(list->end(), arranged.begin(), arranged.end());
        }
        return true;
    }

    // The bytes go to the file as the proxy sends them; there is no text conversion in proxy mode.
    // The local file is opened before the request is sent, so an unwritable target costs no
    // transfer.
    bool proxyDownload(const std::string &remote, const std::string &local)
    {
        ProxySocket s;
        if (!proxyOpen(s)) return false;
        TReplaceFile f;
        if (!f.Open(local)) {
            q.LastErrorText = f.ErrorText();
            return false;
        }
        state = 2;
        breakFlag = false;
        bool ok = proxySend(s, "GET", resolve(remote), false);
        // Fired even when sending failed, so that it pairs with the OnFileEnd below, which runs on
        // every path from here.
        if (q.OnFileStart) q.OnFileStart(TransferDir::tdDown);
        HttpHead h;
        std::string rest;
        ok = ok && readHead(s, h, rest);
        if (ok) log(h.text);
        if (ok && h.status != 200) {
            q.LastErrorText = mask(h.text);
            ok = false;
        }
        // Blocks are written as they arrive and are not decoded, so chunk sizes would end up in
        // the file.
        if (ok && h.chunked) {
            q.LastErrorText = ProgramText(64044);
            ok = false;
        }
        int64_t written = 0;
        auto write = [&](const char *p, size_t n) {
            // Drops bytes beyond the announced length: with a length of 10, 8 written and 5
            // arriving, 2 are written.
            if (h.contentLength >= 0) n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), h.contentLength - written));
            if (n == 0) return true;
            if (!f.Write(p, n)) return false;
            written += static_cast<int64_t>(n);
            bool doBreak = false;
            if (q.OnDownload) q.OnDownload(static_cast<uint32_t>(written), doBreak);
            // A stop still returns true, as the write itself worked; the loop ends on breakFlag
            // and the text is set after it.
            if (doBreak) breakFlag = true;
            return true;
        };
        if (ok) ok = write(rest.data(), rest.size());
        char block[1024];
        while (ok && !breakFlag && !(h.contentLength >= 0 && written >= h.contentLength)) {
            const ssize_t k = s.recvSome(block, sizeof block);
            if (k < 0) { q.LastErrorText = ProgramText(64045); ok = false; break; }
            if (k == 0) break;
            ok = write(block, static_cast<size_t>(k));
            if (!ok) q.LastErrorText = FillText(ProgramText(64046), local);
        }
        // A connection that closes early looks like a normal end to recv, so the count decides.
        // Without an announced length there is nothing to compare.
        if (ok && h.contentLength >= 0 && written < h.contentLength && !breakFlag) {
            q.LastErrorText = ProgramText(64047);
            ok = false;
        }
        if (breakFlag) {
            q.LastErrorText = ProgramText(62622);
            ok = false;
        }
        if (q.OnFileEnd) q.OnFileEnd();
        // The file is put in place only after the whole answer passed the checks; every failure
        // after the opening of the request ends in Cancel.
        if (ok && !f.Commit()) {
            q.LastErrorText = f.ErrorText();
            ok = false;
        }
        if (!ok) f.Cancel();
        state = 0;
        return ok;
    }

    bool proxyUpload(const std::string &local, const std::string &remote)
    {
        QFile in(QString::fromStdString(local));
        if (!in.exists() || !in.open(QIODevice::ReadOnly)) {
            q.LastErrorText = FillText(ProgramText(64048), local);
            return false;
        }
        ProxySocket s;
        if (!proxyOpen(s)) return false;
        state = 3;
        breakFlag = false;
        const int64_t total = in.size();
        // PUT needs the size before the data, so it is taken from the file up front; the check
        // against `total` below notices when fewer bytes went out.
        const std::string extra = "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(total) + "\r\n";
        bool ok = proxySend(s, "PUT", resolve(remote), false, extra);
        if (q.OnFileStart) q.OnFileStart(TransferDir::tdUp);
        int64_t sent = 0;
        char block[1024];
        while (ok && !breakFlag) {
            const qint64 k = in.read(block, sizeof block);
            if (k <= 0) break;
            // A failed send does not set ok to false: a proxy that refuses early may have answered
            // already, and readHead fetches that answer. `sent` then differs from `total`, so the
            // upload fails even if the status is a success.
            if (!s.sendAll(block, static_cast<size_t>(k))) break;
            sent += k;
            bool doBreak = false;
            if (q.OnDownload) q.OnDownload(static_cast<uint32_t>(sent), doBreak);
            if (doBreak) breakFlag = true;
        }
        if (ok && !breakFlag) {
            HttpHead h;
            std::string rest, body;
            ok = readHead(s, h, rest);
            if (ok) {
                readBody(s, h, rest, body);
                log(h.text);
                if (h.status < 200 || h.status > 299 || sent != total) {
                    q.LastErrorText = mask(h.text + "\r\n\r\n" + body);
                    ok = false;
                }
            }
        }
        if (q.OnFileEnd) q.OnFileEnd();
        state = 0;
        // Closed before the delete request, so that the proxy sees the end of the cut upload
        // first.
        s.close();
        if (breakFlag) {
            // Removes what the stopped upload may have left. The error text is set afterwards
            // because deleteProxy may overwrite it.
            deleteProxy(remote);
            q.LastErrorText = ProgramText(62622);
            return false;
        }
        return ok;
    }

    bool deleteProxy(const std::string &remote)
    {
        ProxySocket s;
        if (!proxyOpen(s)) return false;
        if (!proxySend(s, "DELETE", resolve(remote), false)) return false;
        HttpHead h;
        std::string rest, body;
        if (!readHead(s, h, rest)) return false;
        // The result is ignored, as the status decides; the body serves as error text.
        readBody(s, h, rest, body);
        log(h.text);
        if (h.status < 200 || h.status > 299) {
            q.LastErrorText = mask(h.text + "\r\n\r\n" + body);
            return false;
        }
        return true;
    }
};

TVNTFtp::TVNTFtp() : d(std::make_unique<Impl>(*this))
{
    // The system's proxy for "FTP"; the name is matched case-sensitively, so in
    // practice the one proxy set for every protocol applies.
    std::string host;
    int port = 0;
    if (GetProxyServer("FTP", host, port)) SetProxy(host, port);
}

TVNTFtp::~TVNTFtp()
{
    // The events are cleared before Disconnect, so a closing session does not call into an owner
    // that is being torn down. The log event matters too, since cleaning up the libcurl handle
    // sends QUIT, which would be logged.
    OnDisconnect = nullptr;
    OnFTPLog = nullptr;
    Disconnect();
}

void TVNTFtp::SetProxy(const std::string &host, int port)
{
    m_proxyHost = host;
    m_proxyPort = port;
}

std::string TVNTFtp::FetchServerCertificate()
{
    // A separate handle without verification and without the user's
    // credentials: only the certificate is taken from it.
    CURL *c = CurlLib().easy_init();
    if (!c) return {};
    const std::string url = d->baseUrl() + "/";
    CurlLib().easy_setopt(c, CURLOPT_URL, url.c_str());
    CurlLib().easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    CurlLib().easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    CurlLib().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    CurlLib().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    CurlLib().easy_setopt(c, CURLOPT_CERTINFO, 1L);
    CurlLib().easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    CurlLib().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    CurlLib().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    CurlLib().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    // The result is not checked: the certificate is known once the TLS handshake is done, whatever
    // fails after it. When there is none, the function returns an empty string.
    CurlLib().easy_perform(c);
    std::string pem;
    curl_certinfo *ci = nullptr;
    if (CurlLib().easy_getinfo(c, CURLINFO_CERTINFO, &ci) == CURLE_OK && ci && ci->num_of_certs > 0) {
        // Entry 0 is the server's own certificate, and further ones belong to its chain. Each list
        // item reads "name:value", so the PEM text starts 5 characters in, behind "Cert:".
        for (curl_slist *s = ci->certinfo[0]; s; s = s->next)
            if (std::strncmp(s->data, "Cert:", 5) == 0) pem = s->data + 5;
    }
    CurlLib().easy_cleanup(c);
    return pem;
}

// Proxy mode holds no connection between requests, so the mode itself counts as being connected.
bool TVNTFtp::GetConnected() const { return d->ftpOpen || ProxyMode; }

// Mode 0 logs in directly and, for plain FTP with a proxy set, falls back to the proxy if that
// fails; mode 1 goes to the proxy at once. On success OnConnect fires after CurrentDir is set, so
// a handler can already read it.
bool TVNTFtp::connect(uint8_t mode)
{
    LastErrorText.clear();
    // A failed attempt also fires OnDisconnect, so the owner hears of the end of each attempt, and
    // leaves proxy mode switched off.
    auto fail = [this] {
        ProxyMode = false;
        if (OnDisconnect) OnDisconnect();
        return false;
    };
    if (mode == 0) {
        if (m_host.empty() || m_user.empty()) {
            // Nothing to log in with: said as such, not as a name the server refused.
            LastErrorText = ProgramText(62633);
            d->log(FillText(ProgramText(62625), LastErrorText));
            return fail();
        }
        if (d->badName(m_host) || d->badName(m_user)) return fail();
        if (m_useTls) {
            std::string entry;
            if (!d->tlsOpen(entry)) return fail();
            // Identification for servers that know CLNT; a refusal is ignored.
            d->tls->Command(std::string("CLNT ") + kClientId);
            d->ftpOpen = true;
            CurrentDir = entry.empty() ? "/" : normalisePath(entry);
            if (OnConnect) OnConnect();
            return true;
        }
        d->setup(d->baseUrl() + "/");
        // No listing is wanted here: the request logs in and sends the quoted command. The
        // connection stays open in the handle for later requests.
        CurlLib().easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
        // Identification for servers that know CLNT; a refusal is ignored.
        d->addQuote(std::string("*CLNT ") + kClientId);
        if (d->perform()) {
            d->ftpOpen = true;
            char *entry = nullptr;
            CurlLib().easy_getinfo(d->curl, CURLINFO_FTP_ENTRY_PATH, &entry);
            // The entry path belongs to the libcurl handle, so it is copied into CurrentDir at
            // once. Servers that name no login folder are taken to start at the root.
            CurrentDir = entry && *entry ? normalisePath(entry) : "/";
            if (OnConnect) OnConnect();
            return true;
        }
        // Only plain FTP may continue through the proxy; TLS never degrades.
        if (m_useTls || m_proxyHost.empty() || m_proxyPort <= 0) return fail();
        // Has to be set before ListDirectory, which otherwise would see no connection and return
        // early. The listing is the test that the proxy accepts the login.
        ProxyMode = true;
        CurrentDir = "???";
        if (!ListDirectory(nullptr, false)) return fail();
    } else if (mode == 1) {
        // A proxy request carries the user and password in its address and goes out without TLS,
        // so it does not fit a session for which TLS was chosen.
        if (m_useTls) {
            LastErrorText = "HTTP-Proxy mode is not available with TLS";
            return fail();
        }
        ProxyMode = true;
        CurrentDir = "???";
        if (!ListDirectory(nullptr, false)) return fail();
    }
    CurrentDir = GetCurDirectory();
    if (OnConnect) OnConnect();
    return true;
}

bool TVNTFtp::Disconnect()
{
    // A second call finds nothing open and fires no further event.
    if (!GetConnected()) return true;
    ProxyMode = false;
    if (d->ftpOpen) {
        d->ftpOpen = false;
        if (d->tls) d->tls->Close();
        if (d->curl) CurlLib().easy_cleanup(d->curl); // sends QUIT and closes
        // setup makes a new handle when it finds none, so the object can connect again afterwards.
        d->curl = nullptr;
    }
    CurrentDir.clear();
    if (OnDisconnect) OnDisconnect();
    return true;
}

std::string TVNTFtp::GetCurDirectory()
{
    if (ProxyMode) return CurrentDir.empty() ? "???" : CurrentDir;
    if (!d->ftpOpen) return "???";
    return CurrentDir.empty() ? "???" : CurrentDir;
}

// Lists the current folder in two stages: the text is received whole into a buffer, then split and
// parsed, so a failed transfer adds nothing to `list`. `parse` matters in proxy mode alone. With
// `list` null the lines are still kept for DirInfo.
bool TVNTFtp::ListDirectory(TFindDataList *list, bool parse)
{
    if (d->notConnected()) return false;
    if (ProxyMode) return d->proxyList(list, parse);
    d->lines.clear();
    d->state = 1;
    std::string buffer;
    bool ok = false;
    if (m_useTls) {
        // LIST is sent without a path, so the folder is entered first; this also holds after a
        // reconnect, which starts in the login folder.
        ok = d->tlsCommands({"CWD " + d->resolve("")})
             && (d->tls->Receive(false, "LIST -la",
                                 [&buffer](const char *p, std::size_t n) {
                                     buffer.append(p, n);
                                     return true;
                                 })
                 || d->tlsFailed());
    } else {
        d->setup(d->urlFor(d->resolve(""), true));
        CurlLib().easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, "LIST -la");
        CurlLib().easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, &Impl::toBuffer);
        CurlLib().easy_setopt(d->curl, CURLOPT_WRITEDATA, &buffer);
        ok = d->perform();
    }
    d->state = 0;
    if (!ok) return false;
    TFindDataList folders, files;
    bool hadParent = false;
    std::istringstream in(buffer);
    std::string line;
    const int year = currentYear();
    while (std::getline(in, line)) {
        line = trimEol(line);
        if (line.empty()) continue;
        d->lines.push_back(line);
        TFindData fd;
        if (!ftp::ParseListingLine(line, fd, year) || fd.Name == ".") continue;
        if (fd.Name == "..") {
            hadParent = true;
            fd.IconIndex = -1;
            // The parent entry is kept at the front of the folders, where the block below takes it
            // out again before sorting, so it stays above the other entries.
            folders.insert(folders.begin(), fd);
            continue;
        }
        // Names from the server may later become local file names, so entries that fail this check
        // are logged and left out of the list.
        if (!IsSafeRemoteName(fd.Name)) {
            d->log(FillText(ProgramText(62626), fd.Name));
            continue;
        }
        fd.IconIndex = 0;
        (fd.IsDirectory() ? folders : files).push_back(std::move(fd));
    }
    if (list) {
        TFindDataList up;
        if (hadParent) {
            up.push_back(folders.front());
            folders.erase(folders.begin());
        }
        TFindDataList arranged = ftp::ArrangeListing(std::move(folders), std::move(files), hadParent);
        list->insert(list->end(), up.begin(), up.end());
        list->insert(list->end(), arranged.begin(), arranged.end());
    }
    return true;
}

std::string TVNTFtp::DirInfo() const
{
    std::string out;
    for (const auto &l : d->lines) out += l + "\n";
    return out;
}

// In proxy mode the folder is merely noted, and the next listing shows whether it exists. On an
// FTP session the server is asked, and CurrentDir changes only when it agrees.
bool TVNTFtp::CWD(const std::string &folder)
{
    if (d->notConnected()) return false;
    if (ProxyMode) {
        if (folder == "..") {
            CurrentDir = d->hasParentPath ? d->parentPath : upperFolder(CurrentDir);
            if (CurrentDir.empty()) CurrentDir = "/";
        } else if (!folder.empty() && (folder[0] == '/' || folder[0] == '\\')) {
            std::string p = folder;
            while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
            CurrentDir = p.empty() ? "???" : p;
        } else {
            std::string base = (CurrentDir == "???") ? std::string() : CurrentDir;
            while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
            std::string name = folder;
            while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
            CurrentDir = base + "/" + name;
        }
        d->hasParentPath = false;
        if (OnPathChange) OnPathChange();
        return true;
    }
    if (d->badName(folder)) return false;
    const std::string target = folder == ".." ? upperFolder(d->resolve("")) : d->resolve(folder);
    bool ok = false;
    if (m_useTls) {
        ok = d->tlsCommands({"CWD " + (target.empty() ? std::string("/") : target)});
    } else {
        d->setup(d->urlFor(target.empty() ? "/" : target, true));
        CurlLib().easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
        ok = d->perform();
    }
    if (ok) CurrentDir = normalisePath(target.empty() ? "/" : target);
    // connectionLost has already cleared CurrentDir and told the owner, so no path change may
    // follow.
    if (!d->ftpOpen) return false; // the connection was lost on the way
    CurrentDir = GetCurDirectory();
    // Also fired after a refused change, with CurrentDir still the old folder, so a display can
    // return to it.
    if (OnPathChange) OnPathChange();
    return ok;
}

// The data goes through a TReplaceFile, committed after a complete transfer and cancelled
// otherwise. In text mode line ends are converted: by TAsciiIn under TLS, by libcurl without it.
bool TVNTFtp::ReadFile(const std::string &remote, const std::string &local, bool binary)
{
    if (d->notConnected() || d->badName(remote)) return false;
    if (ProxyMode) return d->proxyDownload(remote, local);
    TReplaceFile f;
    if (!f.Open(local)) {
        LastErrorText = f.ErrorText();
        return false;
    }
    d->state = 2;
    d->breakFlag = false;
    d->lastProgress = 0;
    bool ok = false;
    if (m_useTls) {
        if (OnFileStart) OnFileStart(TransferDir::tdDown);
        uint64_t got = 0;
        d->stopReason.clear();
        TAsciiIn ascii;
        std::string text;
        ok = d->tlsReady()
             && (d->tls->Receive(binary, "RETR " + d->resolve(remote),
                                 [&](const char *p, std::size_t n) {
                                     // Progress counts the bytes that arrived, not those written,
                                     // as the conversion of CR LF to LF shortens the text.
                                     const std::size_t arrived = n;
                                     if (!binary) {
                                         ascii.Convert(p, n, text);
                                         p = text.data();
                                         n = text.size();
                                     }
                                     if (!f.Write(p, n)) {
                                         // The file's error is noted because the session only
                                         // learns that the callback stopped; tlsFailed reads it
                                         // from here.
                                         d->stopReason = f.ErrorText();
                                         return false;
                                     }
                                     got += arrived;
                                     return d->reportProgress(got);
                                 })
                 || d->tlsFailed());
    } else {
        d->setup(d->urlFor(d->resolve(remote), false));
        CurlLib().easy_setopt(d->curl, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
        CurlLib().easy_setopt(d->curl, CURLOPT_WRITEFUNCTION, &Impl::toFile);
        CurlLib().easy_setopt(d->curl, CURLOPT_WRITEDATA, &f);
        // Large receive blocks: fewer calls, each written at once.
        CurlLib().easy_setopt(d->curl, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
        if (OnFileStart) OnFileStart(TransferDir::tdDown);
        ok = d->perform();
    }
    if (OnFileEnd) OnFileEnd();
    // A write error is the true cause behind the general failure that perform or tlsFailed
    // reported, so it replaces their text.
    if (!ok && !f.ErrorText().empty()) LastErrorText = f.ErrorText();
    if (ok && !f.Commit()) {
        LastErrorText = f.ErrorText();
        ok = false;
    }
    if (!ok) f.Cancel();
    d->state = 0;
    return ok;
}

// Outside proxy mode an upload takes three steps: send to a temporary name, rename it to the
// wanted one, and delete the temporary file if either fails. Success is reported only after the
// rename.
bool TVNTFtp::WriteFile(const std::string &local, const std::string &remote, bool binary)
{
    if (d->notConnected() || d->badName(remote)) return false;
    if (ProxyMode) return d->proxyUpload(local, remote);
    QFile in(QString::fromStdString(local));
    if (!in.open(QIODevice::ReadOnly)) {
        LastErrorText = FillText(ProgramText(64048), local) + ": " + in.errorString().toStdString();
        return false;
    }
    // Stored under a name of its own and renamed at the end: a cut upload never costs
    // the file that stood under the name (the server empties it at STOR).
    // A name near the server's limit leaves room for the mark (a limit of 255
    // bytes, the usual one).
    const std::size_t slash = remote.find_last_of('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string part =
        remote.substr(0, nameAt) +
        NameWithSuffix(remote.substr(nameAt),
                       ".vnt" + QString::number(QRandomGenerator::global()->generate(), 16).toStdString() + ".part");
    d->state = 3;
    d->breakFlag = false;
    d->lastProgress = 0;
    bool ok = false;
    if (m_useTls) {
        if (OnFileStart) OnFileStart(TransferDir::tdUp);
        uint64_t sent = 0;
        d->stopReason.clear();
        ok = d->tlsReady()
             && (d->tls->Send(binary, "STOR " + d->resolve(part),
                              [&](char *p, std::size_t n) -> int64_t {
                                  if (!d->reportProgress(sent)) return -1;
                                  // ASCII: room for every line feed to become CR LF.
                                  const std::size_t take = binary ? n : n / 2;
                                  const qint64 k = in.read(p, static_cast<qint64>(take));
                                  if (k < 0) {
                                      d->stopReason = FillText(ProgramText(64050), local) + ": " +
                                                      in.errorString().toStdString();
                                      return -1;
                                  }
                                  sent += static_cast<uint64_t>(k);
                                  // A read of 0 bytes is the end of the file and the last chance
                                  // to report the final block; a stop asked for here still counts.
                                  if (k == 0 && !d->reportProgress(sent)) return -1;
                                  return binary ? k : static_cast<int64_t>(AsciiOut(p, static_cast<std::size_t>(k)));
                              })
                 || d->tlsFailed());
    } else {
        d->setup(d->urlFor(d->resolve(part), false));
        CurlLib().easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
        CurlLib().easy_setopt(d->curl, CURLOPT_TRANSFERTEXT, binary ? 0L : 1L);
        // libcurl keeps plain pointers to this and to the file behind it, so both must live until
        // perform returns.
        Impl::TUploadSource source{d.get(), &in};
        CurlLib().easy_setopt(d->curl, CURLOPT_READFUNCTION, &Impl::fromFile);
        CurlLib().easy_setopt(d->curl, CURLOPT_READDATA, &source);
        CurlLib().easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(in.size()));
        // Blocks as large as a download's: the window repaints once per block.
        CurlLib().easy_setopt(d->curl, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBlock);
        if (OnFileStart) OnFileStart(TransferDir::tdUp);
        ok = d->perform();
        // libcurl stops reading at the announced size: the last block is reported here.
        if (ok) d->reportProgress(source.sent);
    }
    if (OnFileEnd) OnFileEnd();
    d->state = 0;
    // The final progress event can still ask to stop after all data is sent. breakFlag is tested
    // for that case, and the upload is then removed instead of renamed.
    if (ok && !d->breakFlag) {
        if (RenameFile(part, remote)) return true;
        // A server that renames onto no existing file gets the old one deleted first;
        // once that is gone, the upload stays under its own name and the error names it.
        if (DeleteFile(remote)) {
            if (RenameFile(part, remote)) return true;
            LastErrorText += " (" + part + ")";
            return false;
        }
    }
    // DeleteFile may overwrite the error text, so the cause of the failed upload is saved and put
    // back.
    const std::string text = LastErrorText;
    DeleteFile(part);
    LastErrorText = text;
    return false;
}

bool TVNTFtp::DeleteFile(const std::string &remote)
{
    if (d->notConnected() || d->badName(remote)) return false;
    if (ProxyMode) return d->deleteProxy(remote);
    return d->quoteCommand({"DELE " + d->resolve(remote)});
}

bool TVNTFtp::CreateDir(const std::string &name)
{
    if (d->notConnected()) return false;
    // A proxy offers GET, PUT and DELETE here, with nothing for folders or renaming, so the call
    // is refused without a request.
    if (ProxyMode) { LastErrorText = kProxyRefused; return false; }
    if (d->badName(name)) return false;
    return d->quoteCommand({"MKD " + d->resolve(name)});
}

bool TVNTFtp::RemoveDir(const std::string &name)
{
    if (d->notConnected()) return false;
    if (ProxyMode) { LastErrorText = kProxyRefused; return false; }
    if (d->badName(name)) return false;
    return d->quoteCommand({"RMD " + d->resolve(name)});
}

bool TVNTFtp::RenameFile(const std::string &oldName, const std::string &newName)
{
    if (d->notConnected()) return false;
    if (ProxyMode) { LastErrorText = kProxyRefused; return false; }
    if (d->badName(oldName) || d->badName(newName)) return false;
    // RNTO is valid only directly after an accepted RNFR on the same connection, so both go into
    // one quoteCommand call, which stops if the first is refused.
    return d->quoteCommand({"RNFR " + d->resolve(oldName), "RNTO " + d->resolve(newName)});
}

} // namespace vnt
