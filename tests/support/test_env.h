#pragma once
// Access to the private servers that ./test starts.
#include <optional>
#include <string>
#include <vector>

namespace vnt::test {

struct MariaDbServer {
    std::string host;
    int port = 0;
    std::string socket;
    std::string user;
    std::string password;
};

// The private MariaDB server from the environment, or nothing when the tests
// run without it (then tests that need it skip themselves).
std::optional<MariaDbServer> mariadbServer();

// Whether a session of the private server is running a statement whose text holds
// `marker` (asked with the server's own client, outside the program). Tests that
// break a statement wait for this, so the break never comes before the statement.
bool ServerRuns(const std::string &marker);
// Waits (up to a generous ceiling) until it does.
bool WaitServerRuns(const std::string &marker);

// How many times longer a wait for something the program does may take in this
// build: a sanitizer's build runs several times slower, more so beside other tests.
constexpr int WaitScale()
{
#if defined(__SANITIZE_THREAD__)
    return 4;
#elif defined(__SANITIZE_ADDRESS__)
    return 2;
#else
    return 1;
#endif
}

// Whether a shared object whose path holds `part` is mapped into this process.
bool ObjectMapped(const char *part);

// Runs the disabled test `test` of this program in a process of its own, with
// `vars` ("NAME=value") in its environment, and kills it (SIGKILL) once it has
// made the file `ready`; false when it ended or timed out before.
bool KillChildTestWhenReady(const std::string &test, std::vector<std::string> vars, const std::string &ready);

} // namespace vnt::test

// Skips the current test when no private MariaDB server is running.
#define VNT_REQUIRE_MARIADB(var)                                                   \
    auto var##_opt = ::vnt::test::mariadbServer();                                 \
    if (!var##_opt) GTEST_SKIP() << "no private MariaDB server (run ./test)";      \
    const ::vnt::test::MariaDbServer &var = *var##_opt;                           \
    (void)var
