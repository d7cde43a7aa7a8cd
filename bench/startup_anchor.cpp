// The anchor of startup_bench: an empty Qt main window, a program of its own that
// links Qt only. Started with the parent's start time
// (CLOCK_MONOTONIC, ns); prints the wall time to the shown window and the CPU
// time spent until then, in ms.
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const long long started = std::atoll(argv[1]);
    QApplication app(argc, argv);
    QMainWindow bare;
    bare.resize(1024, 768);
    bare.show();
    (void)QTest::qWaitForWindowExposed(&bare);
    QCoreApplication::processEvents();
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%.3f %.3f 50\n", double(t.tv_sec * 1000000000LL + t.tv_nsec - started) / 1e6,
                (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
    std::fflush(stdout);
    // As the bench's own child: counted to the first frame alone (callgrind).
    if (qEnvironmentVariableIsSet("VNT_STARTUP_EXIT_AT_SHOWN"))
        _exit(0);
    return 0;
}
