/*
 * Gives each process one temporary folder, made on first use and removed at normal exit, and
 * writes input files into it.
 */
#include "fuzz/fuzz_check.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vnt::fuzz {

std::string ScratchFolder()
{
    static const std::string folder = [] {
        std::error_code ec;
        auto dir = std::filesystem::temp_directory_path(ec) / ("vnt-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir, ec);
        static std::string keep;
        keep = dir.string();
        // Registered after keep is constructed, so it runs before keep is destroyed; an abort
        // skips it and leaves the folder.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(keep, ignored);
        });
        return keep;
    }();
    return folder;
}

std::string WriteScratchFile(const std::string &name, std::string_view bytes)
{
    const std::string path = ScratchFolder() + "/" + name;
    // Mode "wb" truncates, so a reused name keeps no tail of a longer earlier input.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    VNT_FUZZ_CHECK(f != nullptr);
    VNT_FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
    return path;
}

} // namespace vnt::fuzz
