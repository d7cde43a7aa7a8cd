#pragma once
// A private server of the Informix stand-in for a benchmark: a new folder below
// /tmp with one server whose single user has the given password, made the
// library's root. The folder's path; empty when it cannot be made.
#include "engines/informix/VNTIfxLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vnt::bench {

inline std::string MakeIfxBenchServer(const TIfxApi &api, const std::string &libPath, const char *server,
                                      const char *user, const char *password)
{
    char tmpl[] = "/tmp/vnt-ifxbench-XXXXXX";
    const char *made = ::mkdtemp(tmpl);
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

} // namespace vnt::bench
