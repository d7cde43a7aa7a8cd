// 50 MB of text through a loopback telnet connection into the terminal widget,
// offscreen (telnet session, screen, scroll-back, painting), and in the same run
// into libvterm alone: a blocking socket read, the same libtelnet parsing and a
// libvterm screen of the same size without a window. At least five alternating
// rounds; prints every round, the median of the per-round time ratios (ours /
// anchor) with the load average, the widget's throughput as a share of the
// anchor's (the inverse of that median), and the longest time the GUI
// thread did not get to a 5 ms timer while the widget took the text, with the
// part of it the GUI thread itself spent on the CPU (the rest is the machine's
// other work). Targets: share >= 0.5, longest stall < 50 ms.
#include "bench/bench_rounds.h"
#include "ui/VNTEmulVT.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <libtelnet.h>
#include <vterm.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace vnt;

namespace {

constexpr std::size_t kSize = std::size_t{50} << 20;

// Lines of 20 to 79 printable characters, every tenth with colours.
std::string MakeText()
{
    std::string text;
    text.reserve(kSize + 128);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(20, 79), ch(33, 126), colour(31, 37);
    int line = 0;
    while (text.size() < kSize) {
        const bool coloured = ++line % 10 == 0;
        if (coloured)
            text += "\x1b[" + std::to_string(colour(rng)) + "m";
        for (int i = len(rng); i > 0; --i)
            text += char(ch(rng));
        if (coloured)
            text += "\x1b[0m";
        text += "\r\n";
    }
    return text;
}

// Serves the text once to the first client on a loopback port, then closes.
class TSender {
public:
    explicit TSender(const std::string &text) : m_text(text)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            const int c = ::accept(m_listen, nullptr, nullptr);
            const char *p = m_text.data();
            std::size_t left = m_text.size();
            while (left > 0) {
                const ssize_t n = ::send(c, p, std::min<std::size_t>(left, 1 << 16), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                p += n;
                left -= std::size_t(n);
            }
            ::shutdown(c, SHUT_WR);
            char drain[256];
            while (::read(c, drain, sizeof drain) > 0) {
            }
            ::close(c);
        });
    }
    ~TSender()
    {
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }

private:
    const std::string &m_text;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// CPU time of the calling thread: a wall-clock gap without it is the machine's
// scheduler, not the widget's work.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Anchor(const std::string &text)
{
    TSender sender(text);
    VTerm *vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    static const telnet_telopt_t none[] = {{-1, 0, 0}};
    struct TSink {
        VTerm *vt;
        std::size_t bytes = 0;
    } sink{vt};
    telnet_t *t = telnet_init(
        none,
        [](telnet_t *, telnet_event_t *ev, void *user) {
            auto *s = static_cast<TSink *>(user);
            if (ev->type == TELNET_EV_DATA) {
                vterm_input_write(s->vt, ev->data.buffer, ev->data.size);
                s->bytes += ev->data.size;
            }
        },
        0, &sink);
    const auto start = std::chrono::steady_clock::now();
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(sender.Port()));
    ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    std::vector<char> buf(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(s, buf.data(), buf.size());
        if (n <= 0)
            break;
        telnet_recv(t, buf.data(), std::size_t(n));
        vterm_screen_flush_damage(screen);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(s);
    telnet_free(t);
    vterm_free(vt);
    if (sink.bytes != text.size())
        std::fprintf(stderr, "anchor received %zu of %zu bytes\n", sink.bytes, text.size());
    return secs;
}

double Widget(const std::string &text, double &stallMs, double &stallCpuMs)
{
    TSender sender(text);
    TnEmulVT term;
    term.resize(term.sizeHint());
    term.show();
    // The window is up and painted (fonts resolved) before the text starts.
    QCoreApplication::processEvents();
    term.viewport()->repaint();
    QElapsedTimer tick;
    qint64 longest = 0;
    double lastCpu = ThreadCpuMs(), longestCpu = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.restart());
        const double cpu = ThreadCpuMs();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastCpu = cpu;
    });
    QEventLoop loop;
    term.OnSessionClosed = [&](TnEmulVT *, const QString &) { loop.quit(); };
    const auto start = std::chrono::steady_clock::now();
    term.HostName = QStringLiteral("127.0.0.1");
    term.Port = QString::number(sender.Port());
    term.Connect();
    tick.start();
    probe.start();
    loop.exec();
    probe.stop();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stallMs = double(longest);
    stallCpuMs = longestCpu;
    if (term.BytesReceived() != text.size())
        std::fprintf(stderr, "widget received %llu of %zu bytes\n", (unsigned long long)term.BytesReceived(),
                     text.size());
    return secs;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string text = MakeText();
    std::vector<double> stalls, cpuStalls;
    const double mb = double(text.size()) / (1 << 20);
    std::printf("terminal: %.0f MB over loopback telnet\n", mb);
    const bench::TRounds r = bench::RunRounds(
        "terminal widget vs libvterm alone", bench::Rounds(),
        [&] {
            double stall = 0, cpuStall = 0;
            const double secs = Widget(text, stall, cpuStall);
            stalls.push_back(stall);
            cpuStalls.push_back(cpuStall);
            return secs;
        },
        [&] { return Anchor(text); });
    const double o = r.MedianOurs, a = r.MedianAnchor;
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    const double cpuStall = *std::max_element(cpuStalls.begin(), cpuStalls.end());
    std::printf("  ours   (widget, offscreen): %.3f s  %.1f MB/s (median)\n", o, mb / o);
    std::printf("  anchor (libvterm alone):    %.3f s  %.1f MB/s (median)\n", a, mb / a);
    std::printf("  throughput share (1 / median time ratio): %.2f  target >= 0.5\n",
                r.MedianRatio > 0 ? 1 / r.MedianRatio : 0);
    std::printf("  longest GUI stall: %.0f ms wall, %.1f ms of the GUI thread's own CPU time  target < 50 ms\n",
                stall, cpuStall);
    std::printf("  (load average now %s)\n", bench::LoadAverage().c_str());
    return 0;
}
