#pragma once
// A MariaDB server of a test's own, in a folder of its own, which the test may
// kill, restart, or freeze (SIGSTOP, as a hung server or network seems to a client).
#include "support/test_env.h"

#include <string>

namespace vnt::test {

class TOwnMariaDb {
public:
    TOwnMariaDb();
    ~TOwnMariaDb();
    TOwnMariaDb(const TOwnMariaDb &) = delete;
    TOwnMariaDb &operator=(const TOwnMariaDb &) = delete;

    bool Running() const { return m_server.port > 0; }
    const MariaDbServer &Server() const { return m_server; }
    // SIGKILL, as a crash or a power cut ends it; returns when it is gone.
    void Kill();
    void Restart();
    // Stops the server's process where it is (SIGSTOP) and lets it go on (SIGCONT).
    void Freeze();
    void Thaw();

private:
    int Pid() const;
    std::string Script(const std::string &command);

    std::string m_dir;
    MariaDbServer m_server;
    bool m_frozen = false;
};

} // namespace vnt::test
