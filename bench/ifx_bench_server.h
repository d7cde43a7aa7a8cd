#pragma once
// A private server of the Informix stand-in for a benchmark: a new folder below
// TMPDIR (or /tmp) with one server whose single user has the given password, made the
// library's root. The folder's path; empty when it cannot be made.
#include "bench/bench_rounds.h"
#include "engines/informix/connection/VNTIfxLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vnt::bench {

inline std::string MakeIfxBenchServer(const TIfxApi &api, const std::string &libPath, const char *server,
                                      const char *user, const char *password)
{
    std::string tmpl = TempFolder() + "/vnt-ifxbench-XXXXXX";
    const char *made = ::mkdtemp(tmpl.data());
    if (!made)
        return {};
    const std::string root = made;
    std::filesystem::create_directories(root + "/" + server);
    void *lib = ::dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto entry = lib ? reinterpret_cast<int (*)(const char *, char *, int)>(::dlsym(lib, "vntifx_password_entry"))
                     : nullptr;
    if (!entry)
        return {};
    char hash[256];
    entry(password, hash, sizeof hash);
    std::ofstream cfg(root + "/" + server + "/server.cfg");
    cfg << "version = IBM Informix Dynamic Server Version 11.50.UC9\nflags1 = 0x2\nflags2 = 0x1\n"
        << "user " << user << " = " << hash << "\n";
    api.ifx_putenv(("VNT_IFX_ROOT=" + root).c_str());
    return root;
}

// dd.mm.yyyy of an Informix day number (days since 1899-12-31), as the engine
// writes dates in unload files and renders them under a German locale.
inline void IfxDayText(std::int32_t days, std::string &text)
{
    // Days since 1970-01-01, then the civil date.
    const long z = static_cast<long>(days) - 25568 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    const long m = mp < 10 ? mp + 3 : mp - 9;
    const long y = yoe + era * 400 + (m <= 2);
    char b[96];
    std::snprintf(b, sizeof b, "%02ld.%02ld.%04ld", d, m, y);
    text = b;
}

} // namespace vnt::bench
