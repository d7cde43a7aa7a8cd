#pragma once
// The stand-in's client library, opened by the benchmarks that call its entry
// points directly, as the engine binds them.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

} // namespace vnt::bench
