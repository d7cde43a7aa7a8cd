#include "support/test_env.h"

#include <cstdlib>

namespace vnt::test {

static std::string env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::optional<MariaDbServer> mariadbServer()
{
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

} // namespace vnt::test
