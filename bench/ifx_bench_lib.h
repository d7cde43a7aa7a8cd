#pragma once
// The stand-in's client library, opened by the benchmarks that call its entry
// points directly, as the engine binds them.
#include "bench/bench_rounds.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace vnt::bench {

// An entry point of `lib`; a missing one ends the benchmark.
template <typename F>
F BindIfx(void *lib, const char *name)
{
    void *p = ::dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "missing entry point %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

// bin/libvntifx.so of the build this benchmark belongs to; null (said) when it
// does not open.
inline void *OpenIfxLibrary()
{
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    const std::string path = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        std::fprintf(stderr, "%s\n", ::dlerror());
    return lib;
}

// A new server "bench" in a folder below TMPDIR (or /tmp) whose user bench has the password
// bench, made `lib`'s root together with `settings` (NAME=value); the folder.
inline std::string MakeIfxBenchRoot(void *lib, const char *prefix, std::initializer_list<std::string> settings = {})
{
    const auto putenv_ = BindIfx<int (*)(const char *)>(lib, "ifx_putenv");
    const auto entry = BindIfx<int (*)(const char *, char *, int)>(lib, "vntifx_password_entry");
    std::string tmpl = TempFolder() + "/" + prefix + "-XXXXXX";
    const char *made = ::mkdtemp(tmpl.data());
    if (!made)
        return {};
    const std::string root = made;
    std::filesystem::create_directories(root + "/bench");
    char hash[256];
    entry("bench", hash, sizeof hash);
    FILE *cfg = std::fopen((root + "/bench/server.cfg").c_str(), "w");
    std::fprintf(cfg, "user bench = %s\n", hash);
    std::fclose(cfg);
    for (const std::string &s : {"VNT_IFX_ROOT=" + root, std::string("WIN32USER=bench"), std::string("WIN32PASS=bench")})
        putenv_(s.c_str());
    for (const std::string &s : settings)
        putenv_(s.c_str());
    return root;
}

} // namespace vnt::bench
