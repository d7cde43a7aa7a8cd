#pragma once
// A bare MySQL engine session on the private MariaDB server (the VNT_MARIADB_*
// environment of scripts/mariadb-server start), nothing of the program's
// services around it: the anchor's own client library handle, or the engine's
// cursor without the connection layer.
#include "bench/mariadb_bench_def.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"

#include <cstdio>
#include <string>

namespace vnt::bench {

class MariaDbBenchEngine : public TVNTMySqlEngine {
public:
    ~MariaDbBenchEngine() override
    {
        std::string info;
        DisConnect2Mysql(info);
    }

protected:
    std::string DefValue(const std::string &key) override
    {
        if (key == "HOSTNAME") return Env("VNT_MARIADB_HOST");
        if (key == "PORT") return Env("VNT_MARIADB_PORT");
        if (key == "LOGIN") return Env("VNT_MARIADB_USER");
        if (key == "PASSWORD") return Env("VNT_MARIADB_PASSWORD");
        return {};
    }
    void ReportError(int code, int, const std::string &text) override
    {
        std::fprintf(stderr, "error %d: %s\n", code, text.c_str());
    }
    void ReportStatement(int, const std::string &) override {}
    bool LogActive() override { return false; }
    void LogLine(const std::string &) override {}
};

} // namespace vnt::bench
