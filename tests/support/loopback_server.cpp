/*
 * Gets loopback ports for tests: one from the first line that a started Python program prints, one
 * by letting the kernel choose a free port.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vnt::test {

int StartPythonServer(QProcess &proc, const QStringList &args, std::string &error)
{
    // Debian's interpreter: the first python3 on PATH may not see Debian's packages.
    proc.start("/usr/bin/python3", args);
    if (!proc.waitForStarted(10000)) {
        error = "python3 did not start";
        return 0;
    }
    // The 30 seconds apply to each wait for output, not to the loop as a whole.
    while (!proc.canReadLine()) {
        if (!proc.waitForReadyRead(30000)) {
            error = "no port from the server: " + proc.readAllStandardError().toStdString();
            return 0;
        }
    }
    return proc.readLine().trimmed().toInt();
}

int UnusedLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // The port was bound as zero, so the kernel picked one; getsockname writes it back into the
    // address.
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace vnt::test
