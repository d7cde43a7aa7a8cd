#include "core/VNTNetTools.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTTools.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vnt {

namespace {

constexpr int kEchoData = 56;
constexpr int kTimeoutMs = 4000;
constexpr char kEchoText[] = "Vantrel reachability probe";

std::mutex g_listMutex;
std::vector<std::string> g_addresses, g_localAddresses;

std::once_flag g_icmpOnce;
bool g_icmpAvailable = false;

int OpenIcmp()
{
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
}

void ProbeIcmp()
{
    std::call_once(g_icmpOnce, [] {
        const int fd = OpenIcmp();
        g_icmpAvailable = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    });
}

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SendEcho(int fd, TInAddr addr, int ttl, uint16_t seq)
{
    const int tos = 0;
    if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        return false;
    ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    unsigned char pkt[sizeof(icmphdr) + kEchoData];
    std::memset(pkt, ' ', sizeof pkt);
    icmphdr h{};
    h.type = ICMP_ECHO;
    h.un.echo.sequence = htons(seq);
    std::memcpy(pkt, &h, sizeof h); // the kernel fills in the id and checksum
    std::memcpy(pkt + sizeof h, kEchoText, sizeof kEchoText - 1);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    return ::sendto(fd, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) == ssize_t(sizeof pkt);
}

struct Reply {
    bool got = false;
    bool echo = false; // echo reply from the target (else time exceeded on the way)
    TInAddr from = 0;
    int rtt = -1;
};

// Waits for the echo reply of `seq` from `addr`; with `hops` also takes the
// time-exceeded reports that the kernel queues as socket errors.
Reply WaitReply(int fd, TInAddr addr, uint16_t seq, int64_t sent, bool hops)
{
    Reply r;
    const int64_t deadline = sent + kTimeoutMs;
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return r;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return r;
        if (p.revents & POLLERR) {
            unsigned char data[256];
            char ctl[512];
            sockaddr_in from{};
            iovec iov{data, sizeof data};
            msghdr m{};
            m.msg_name = &from;
            m.msg_namelen = sizeof from;
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = ctl;
            m.msg_controllen = sizeof ctl;
            if (::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0)
                continue;
            for (cmsghdr *c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
                if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                const auto *ee = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
                if (hops && ee->ee_origin == SO_EE_ORIGIN_ICMP && ee->ee_type == ICMP_TIME_EXCEEDED) {
                    const auto *off = reinterpret_cast<const sockaddr_in *>(SO_EE_OFFENDER(ee));
                    r.got = true;
                    r.from = off->sin_addr.s_addr;
                    r.rtt = int(NowMs() - sent);
                    return r;
                }
            }
            continue; // unreachable and other errors are no answer
        }
        unsigned char buf[sizeof(icmphdr) + kEchoData + 64];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t got = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fl);
        if (got < ssize_t(sizeof(icmphdr)))
            continue;
        icmphdr h;
        std::memcpy(&h, buf, sizeof h);
        if (h.type == ICMP_ECHOREPLY && ntohs(h.un.echo.sequence) == seq && from.sin_addr.s_addr == addr) {
            r.got = r.echo = true;
            r.from = addr;
            r.rtt = int(NowMs() - sent);
            return r;
        }
    }
}

uint16_t NextSeq()
{
    static std::atomic<uint16_t> seq{1};
    return seq++;
}

std::vector<std::string> &List(bool local)
{
    return local ? g_localAddresses : g_addresses;
}

std::string ReverseLookup(TInAddr addr)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    char host[NI_MAXHOST];
    const int rc = ::getnameinfo(reinterpret_cast<sockaddr *>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                                 NI_NAMEREQD);
    return rc == 0 ? std::string(host) : std::string(::gai_strerror(rc));
}

bool ResolveFirst(const std::string &host, TInAddr &out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
        return false;
    out = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
    return true;
}

} // namespace

void Startup()
{
    ProbeIcmp();
}

void Cleanup()
{
    std::lock_guard g(g_listMutex);
    g_addresses.clear();
    g_localAddresses.clear();
}

bool ICMPAvailable()
{
    ProbeIcmp();
    return g_icmpAvailable;
}

std::string ICMPStatusText()
{
    return ICMPAvailable() ? std::string() : std::string("ICMP not available");
}

TInAddr DNSNameToIp(const std::string &host)
{
    in_addr a{};
    if (::inet_pton(AF_INET, host.c_str(), &a) == 1)
        return a.s_addr;
    TInAddr out = 0;
    return ResolveFirst(host, out) ? out : 0;
}

bool IsIp(const std::string &text)
{
    if (text.size() > 15 || CharCount('.', text) != 3)
        return false;
    int group = 0;
    for (char c : text) {
        if (c == '.') {
            group = 0;
        } else if (c >= '0' && c <= '9') {
            if (++group > 3)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

std::string TInAddrToString(TInAddr addr)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&addr);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

std::string LookupHostAddr(const std::string &host, const std::string &prefix, bool local)
{
    std::vector<std::string> found;
    std::string result;
    if (host.empty()) {
        result = "0.0.0.0";
    } else if (host[0] >= '0' && host[0] <= '9') {
        in_addr a{};
        if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
            found.push_back(host);
            result = host;
        }
    } else {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0) {
            for (addrinfo *p = res; p; p = p->ai_next)
                found.push_back(TInAddrToString(reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr.s_addr));
            ::freeaddrinfo(res);
        }
        if (!found.empty()) {
            result = found.front();
            if (!prefix.empty())
                for (const auto &a : found)
                    if (a.compare(0, prefix.size(), prefix) == 0) {
                        result = a;
                        break;
                    }
        }
    }
    std::lock_guard g(g_listMutex);
    List(local) = std::move(found);
    return result;
}

std::string LookupHostName(const std::string &host)
{
    std::string result = "unknown [" + host + "]";
    if (IsIp(host)) {
        in_addr a{};
        if (::inet_pton(AF_INET, host.c_str(), &a) == 1)
            result = ReverseLookup(a.s_addr);
    } else {
        const std::string addr = LookupHostAddr(host, "", false);
        in_addr a{};
        if (!addr.empty() && ::inet_pton(AF_INET, addr.c_str(), &a) == 1)
            result = ReverseLookup(a.s_addr);
    }
    return result;
}

std::string FullQualifiedName(const std::string &host)
{
    return LookupHostName(LookupHostAddr(host, "", false));
}

std::vector<std::string> Addresses()
{
    std::lock_guard g(g_listMutex);
    return g_addresses;
}

std::vector<std::string> LocalAddresses()
{
    std::lock_guard g(g_listMutex);
    return g_localAddresses;
}

int ICMPPingRTT(TInAddr addr)
{
    if (!ICMPAvailable())
        return 0;
    if (addr == 0 || addr == INADDR_NONE_VALUE)
        return -2;
    Fd s{OpenIcmp()};
    if (s.fd < 0)
        return -1;
    const uint16_t seq = NextSeq();
    const int64_t sent = NowMs();
    if (!SendEcho(s.fd, addr, 64, seq))
        return -1;
    const Reply r = WaitReply(s.fd, addr, seq, sent, false);
    return r.echo ? r.rtt : -1;
}

bool ICMPPing(TInAddr addr)
{
    return ICMPPingRTT(addr) >= 0;
}

bool Ping(const std::string &host)
{
    const TInAddr a = DNSNameToIp(host);
    return a != 0 && ICMPPing(a);
}

void tracert(TInAddr addr, TTraceCallback callback)
{
    if (!ICMPAvailable() || addr == 0 || addr == INADDR_NONE_VALUE)
        return;
    Fd s{OpenIcmp()};
    if (s.fd < 0)
        return;
    const int on = 1;
    ::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    for (int hop = 1; hop <= 31; ++hop) {
        const uint16_t seq = NextSeq();
        const int64_t sent = NowMs();
        Reply r;
        if (SendEcho(s.fd, addr, hop, seq))
            r = WaitReply(s.fd, addr, seq, sent, true);
        if (callback)
            callback(hop, r.got ? r.from : 0, r.got ? r.rtt : -1);
        if (r.got && r.from == addr)
            break;
    }
}

int LookupPort(const std::string &service, const std::string &protocol)
{
    if (service.empty())
        return 0;
    servent se{}, *res = nullptr;
    char buf[1024];
    if (::getservbyname_r(service.c_str(), protocol.empty() ? nullptr : protocol.c_str(), &se, buf, sizeof buf,
                          &res) == 0 &&
        res)
        return ntohs(uint16_t(res->s_port));
    int v = 0;
    auto [p, ec] = std::from_chars(service.data(), service.data() + service.size(), v);
    if (ec != std::errc() || p != service.data() + service.size())
        throw EConvertError(FillText(ProgramText(69311), service));
    // A number outside the port range is no port: cut to 16 bits it would name another one.
    if (v < 0 || v > 65535)
        throw EConvertError(FillText(ProgramText(69312), service));
    return v;
}

bool PortPresent(const std::string &host, const std::string &port)
{
    TInAddr addr = 0;
    if (!ResolveFirst(host, addr))
        return false;
    int p = 0;
    try {
        p = LookupPort(port, "");
    } catch (const EConvertError &) {
        return false;
    }
    Fd s{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (s.fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = addr;
    to.sin_port = htons(uint16_t(p));
    int rc;
    do
        rc = ::connect(s.fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return false;
    ::shutdown(s.fd, SHUT_WR);
    return true;
}

namespace {

std::string EnvOf(const char *lower, const char *upper)
{
    const char *v = std::getenv(lower);
    if (!v || !*v)
        v = std::getenv(upper);
    return v ? std::string(v) : std::string();
}

// "scheme://user:secret@host:port/path" -> "host:port" (credentials dropped).
std::string ProxyHostPort(std::string v)
{
    std::string scheme;
    const auto s = v.find("://");
    if (s != std::string::npos) {
        scheme = v.substr(0, s);
        v = v.substr(s + 3);
    }
    const auto slash = v.find('/');
    if (slash != std::string::npos)
        v = v.substr(0, slash);
    const auto at = v.rfind('@');
    if (at != std::string::npos)
        v = v.substr(at + 1);
    if (!v.empty() && v.find(':') == std::string::npos) {
        if (SameTextA(scheme, "http"))
            v += ":80";
        else if (SameTextA(scheme, "https"))
            v += ":443";
        else if (scheme.rfind("socks", 0) == 0)
            v += ":1080";
    }
    return v;
}

} // namespace

std::string GetProxyInformation()
{
    const std::pair<const char *, std::string> entries[] = {
        {"http", ProxyHostPort(EnvOf("http_proxy", "HTTP_PROXY"))},
        {"https", ProxyHostPort(EnvOf("https_proxy", "HTTPS_PROXY"))},
        {"ftp", ProxyHostPort(EnvOf("ftp_proxy", "FTP_PROXY"))},
    };
    std::string single;
    bool same = true;
    int set = 0;
    for (const auto &[name, value] : entries) {
        if (value.empty())
            continue;
        if (set++ == 0)
            single = value;
        else if (value != single)
            same = false;
    }
    if (set == 0)
        return {};
    if (same)
        return single;
    std::string out;
    for (const auto &[name, value] : entries)
        if (!value.empty())
            out += (out.empty() ? "" : ";") + std::string(name) + "=" + value;
    return out;
}

std::vector<std::string> GetProxyBypass()
{
    std::vector<std::string> out;
    const std::string v = EnvOf("no_proxy", "NO_PROXY");
    for (int i = 1; i <= GetSubCount(",", v); ++i) {
        const std::string h = TrimEx(GetSubString(i, ",", v));
        if (!h.empty())
            out.push_back(h);
    }
    return out;
}

bool GetProxyServer(const std::string &protocol, std::string &host, int &port)
{
    host.clear();
    port = 0;
    const std::string info = GetProxyInformation();
    if (info.empty())
        return false;
    std::string kept = info;
    const std::string key = protocol + "=";
    const auto p = info.find(key);
    if (p != std::string::npos) {
        kept = info.substr(p + key.size());
        const auto semi = kept.find(';');
        if (semi != std::string::npos)
            kept = kept.substr(0, semi);
    } else if (info.find('=') != std::string::npos) {
        // A per-protocol setting without this protocol: no proxy for it (the
        // whole text would give a host like "http=proxy").
        return false;
    }
    const auto colon = kept.find(':');
    if (colon == std::string::npos)
        return false;
    host = kept.substr(0, colon);
    const std::string num = kept.substr(colon + 1);
    int v = 0;
    auto [q, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    port = (ec == std::errc() && q == num.data() + num.size()) ? v : 0;
    return true;
}

} // namespace vnt
