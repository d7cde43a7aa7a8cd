/*
 * Drives a MariaDB server through a script, in a temporary folder whose path is passed with every
 * command. The constructor starts it and takes the connection data from the script's output;
 * signals go to the process named in the folder's pid file. The destructor lets a frozen server go
 * on, stops it and removes the folder.
 */
#include "support/own_mariadb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace vnt::test {

TOwnMariaDb::TOwnMariaDb()
{
    char tmpl[] = "/dev/shm/vnt-own.XXXXXX";
    char *made = ::mkdtemp(tmpl);
    if (!made) {
        char other[] = "/tmp/vnt-own.XXXXXX";
        made = ::mkdtemp(other);
    }
    if (!made)
        return;
    m_dir = made;
    const std::string out = Script("start");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (line.rfind("export ", 0) != 0 || eq == std::string::npos)
            continue;
        // The 7 is the length of "export ": in "export VNT_MARIADB_PORT=3307" the equals sign is
        // at 23, so the key is the 16 characters from 7 and the value "3307".
        const std::string key = line.substr(7, eq - 7), value = line.substr(eq + 1);
        if (key == "VNT_MARIADB_HOST")
            m_server.host = value;
        else if (key == "VNT_MARIADB_PORT")
            m_server.port = std::atoi(value.c_str());
        else if (key == "VNT_MARIADB_USER")
            m_server.user = value;
        else if (key == "VNT_MARIADB_PASSWORD")
            m_server.password = value;
    }
}

TOwnMariaDb::~TOwnMariaDb()
{
    if (m_dir.empty())
        return;
    // A process under SIGSTOP does not act on an ordinary request to end, so it has to go on
    // before the script stops it.
    Thaw();
    Script("stop");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

int TOwnMariaDb::Pid() const
{
    std::ifstream in(m_dir + "/mysqld.pid");
    // Stays 0 when the pid file is missing, which the callers take as no process.
    int pid = 0;
    in >> pid;
    return pid;
}

void TOwnMariaDb::Kill()
{
    const int pid = Pid();
    // Signalling pid 0 would hit the test's own process group.
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    // Signal 0 only asks whether the process exists; 3000 rounds of 20 ms bound the wait to about
    // a minute.
    for (int i = 0; i < 3000 && ::kill(pid, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void TOwnMariaDb::Restart()
{
    Script("restart");
}

void TOwnMariaDb::Freeze()
{
    if (const int pid = Pid(); pid > 0 && ::kill(pid, SIGSTOP) == 0)
        m_frozen = true;
}

void TOwnMariaDb::Thaw()
{
    if (!m_frozen)
        return;
    if (const int pid = Pid(); pid > 0)
        ::kill(pid, SIGCONT);
    m_frozen = false;
}

std::string TOwnMariaDb::Script(const std::string &command)
{
    const std::string cmd = std::string(VNT_SOURCE_DIR) + "/scripts/mariadb-server " + command + " " + m_dir;
    std::string out;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

} // namespace vnt::test
