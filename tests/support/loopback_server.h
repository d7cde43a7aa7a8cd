#pragma once
// Peers of the tests on loopback: a Python server program started with Debian's
// interpreter that prints its port as its first line, and a port nobody serves.
#include <QProcess>
#include <QStringList>

#include <string>

namespace vnt::test {

// Runs /usr/bin/python3 with `args` in `proc` and reads the port it prints;
// 0 with `error` when it did not start or printed none.
int StartPythonServer(QProcess &proc, const QStringList &args, std::string &error);

// A TCP port on 127.0.0.1 that nothing listens on.
int UnusedLoopbackPort();

} // namespace vnt::test
