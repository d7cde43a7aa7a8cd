/*
 * Connects tests with their surroundings: server data from environment variables, statements
 * running on that server, objects mapped into the process, and child runs of the test program
 * itself. ServerRuns asks through the command line client on each call, and WaitServerRuns repeats
 * it until it succeeds or time runs out. KillChildTestWhenReady starts this same executable with a
 * filter for one test and watches for a file as the sign to kill it.
 */
#include "support/test_env.h"

#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace vnt::test {

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
static std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::optional<MariaDbServer> mariadbServer()
{
    // The port alone decides whether there is a server; other missing values just stay empty.
    if (env("VNT_MARIADB_PORT").empty())
        return std::nullopt;
    MariaDbServer s;
    s.host = env("VNT_MARIADB_HOST");
    s.port = std::atoi(env("VNT_MARIADB_PORT").c_str());
    s.socket = env("VNT_MARIADB_SOCKET");
    s.user = env("VNT_MARIADB_USER");
    s.password = env("VNT_MARIADB_PASSWORD");
    return s;
}

bool ServerRuns(const std::string &marker)
{
    const auto server = mariadbServer();
    // A single quote in the marker would end the SQL literal it is placed in.
    if (!server || marker.find('\'') != std::string::npos)
        return false;
    // The password travels in the client's environment, never on its command line.
    ::setenv("MYSQL_PWD", server->password.c_str(), 1);
    // The query's own text holds the marker too, so statements that mention PROCESSLIST are left
    // out; otherwise it would count itself.
    const std::string cmd = "mariadb --no-defaults -N -B -h " + server->host + " -P " + std::to_string(server->port) +
                            " --protocol=TCP -u " + server->user +
                            " -e \"SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND <> 'Sleep' "
                            "AND INFO LIKE '%" + marker + "%' AND INFO NOT LIKE '%PROCESSLIST%'\" 2>/dev/null";
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[64];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    // -N and -B leave just the number in the output. A client that failed prints nothing there,
    // which counts as 0.
    return std::atoi(out.c_str()) > 0;
}

bool WaitServerRuns(const std::string &marker)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ServerRuns(marker)) {
        // Looked at only after a failed query, so a statement found late still counts.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool ObjectMapped(const char *part)
{
    struct TFind {
        const char *Part;
        bool Found = false;
    } find{part};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *f = static_cast<TFind *>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, f->Part))
                f->Found = true;
            // Zero tells dl_iterate_phdr to go on to the next object.
            return 0;
        },
        &find);
    return find.Found;
}

bool KillChildTestWhenReady(const std::string &test, std::vector<std::string> vars, const std::string &ready)
{
    // The link leads to the running test program, whatever name or folder it was started from.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    // The list holds pointers into `vars`, which is this function's own copy and lives until the
    // spawn is done.
    for (std::string &v : vars)
        env.push_back(v.data());
    env.push_back(nullptr);
    const std::string filter = "--gtest_filter=" + test;
    const char *argv[] = {self.c_str(), filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, const_cast<char **>(argv), env.data()) != 0)
        return false;
    bool reached = false;
    // 12000 rounds of 10 ms give the child about two minutes.
    for (int i = 0; i < 12000 && !reached; ++i) {
        reached = std::filesystem::exists(ready);
        int status = 0;
        if (!reached && ::waitpid(child, &status, WNOHANG) == child) {
            // Already reaped by waitpid: zero keeps the code below from signalling a pid that the
            // system may have given to another process.
            child = 0;
            break;
        }
        if (!reached)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after a timeout too, so no child outlives the call.
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return reached;
}

} // namespace vnt::test
