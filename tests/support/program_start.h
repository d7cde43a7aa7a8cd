#pragma once
// The program's start-up steps with its folders (program, user data, temporary
// files) below a private folder, as the tests of a program share it.
#include "bench/bench_program.h"

namespace vnt::test {

inline void StartProgramIn(const QTemporaryDir &root)
{
    VNTStartup(bench::PrivateFolders(root));
}

} // namespace vnt::test
