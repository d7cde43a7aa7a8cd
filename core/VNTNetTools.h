#pragma once
// Reachability probes for database hosts: name and address look-ups, ICMP ping
// and trace route, a TCP port probe, and the proxy setting of the environment.
//
// IPv4 addresses are 32-bit values in network byte order; 0 means none and
// 0xFFFFFFFF is what a text that is no address converts to.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vnt {

using TInAddr = uint32_t;
constexpr TInAddr INADDR_NONE_VALUE = 0xFFFFFFFFu;

class ENetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the ICMP probe once; ping and trace route work without calling it.
void Startup();
void Cleanup();
// Whether the kernel lets this process send ICMP echo requests (unprivileged
// datagram sockets; see net.ipv4.ping_group_range).
bool ICMPAvailable();
// "ICMP not available" when the kernel refuses, else empty.
std::string ICMPStatusText();

TInAddr DNSNameToIp(const std::string &host);
bool IsIp(const std::string &text);
std::string TInAddrToString(TInAddr addr);
std::string LookupHostAddr(const std::string &host, const std::string &prefix, bool local);
std::string LookupHostName(const std::string &host);
std::string FullQualifiedName(const std::string &host);
// Copies of the addresses of the last remote and local look-up.
std::vector<std::string> Addresses();
std::vector<std::string> LocalAddresses();

// Round-trip time in ms of one echo request: -1 no echo reply from the target,
// -2 for the address 0 or 0xFFFFFFFF, 0 when ICMP is not available.
int ICMPPingRTT(TInAddr addr);
bool ICMPPing(TInAddr addr);
bool Ping(const std::string &host);

using TTraceCallback = void (*)(int hop, TInAddr replier, int rtt);
void tracert(TInAddr addr, TTraceCallback callback);

// Port in host byte order; throws EConvertError for a text that is neither a
// known service nor a number of 0..65535; 0 for an empty service.
int LookupPort(const std::string &service, const std::string &protocol);
bool PortPresent(const std::string &host, const std::string &port);

// The proxy setting of http_proxy, https_proxy and ftp_proxy as one text
// "http=host:port;https=host:port;ftp=host:port" (only those set; one entry
// without a protocol name when all that are set name the same proxy). Credentials in the
// variables are left out. Empty when none is set.
std::string GetProxyInformation();
// The hosts of no_proxy (comma separated in the variable).
std::vector<std::string> GetProxyBypass();
// Host and port for the protocol; an empty protocol takes the first entry. A
// per-protocol setting without an entry for the protocol gives false.
bool GetProxyServer(const std::string &protocol, std::string &host, int &port);

inline int MinInteger(int a, int b)
{
    return a < b ? a : b;
}

} // namespace vnt
