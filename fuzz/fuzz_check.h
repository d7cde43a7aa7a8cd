#pragma once
// Shared pieces of the fuzz targets. Every target defines LLVMFuzzerTestOneInput
// (and may define LLVMFuzzerInitialize); built with clang it is a libFuzzer
// program, built with the ordinary toolchain it is linked with replay_main.cpp
// and feeds the saved corpus through the same checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A property that must hold for every input: a broken one ends the run, so
// libFuzzer keeps the input and the replay test fails on it.
#define VNT_FUZZ_CHECK(cond)                                                                                   \
    do {                                                                                                       \
        if (!(cond)) {                                                                                         \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);                  \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (0)

namespace vnt::fuzz {

inline std::string_view Bytes(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// A folder of its own for the files a target writes (one per process, so
// parallel jobs do not meet), below the system's temporary folder.
std::string ScratchFolder();

// Writes bytes to a file in the scratch folder; the file's path.
std::string WriteScratchFile(const std::string &name, std::string_view bytes);

} // namespace vnt::fuzz
