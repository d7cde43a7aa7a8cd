// A file replaced only when complete: its failures say in German what failed,
// on which file, and the system's cause (a missing folder, the file-size limit).
#include "core/VNTReplaceFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>

using namespace vnt;

TEST(ReplaceFile, FailuresNameTheStepTheFileAndTheCause)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();

    // No folder to create the file in.
    TReplaceFile missing;
    EXPECT_FALSE(missing.Open(folder + "/none/target.txt"));
    EXPECT_EQ(missing.ErrorText().rfind("Die Datei " + folder + "/none/target.txt.part-", 0), 0u) << missing.ErrorText();
    EXPECT_NE(missing.ErrorText().find(" kann nicht angelegt werden: " + std::string(std::strerror(ENOENT))),
              std::string::npos)
        << missing.ErrorText();

    // A write beyond the file-size limit (its signal ignored, as the program does).
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    TReplaceFile limited;
    ASSERT_TRUE(limited.Open(folder + "/target.txt"));
    const std::string block(16384, 'x');
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = limited.Write(block.data(), block.size());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(written);
    EXPECT_EQ(limited.ErrorText().rfind("In die Datei " + folder + "/target.txt.part-", 0), 0u) << limited.ErrorText();
    EXPECT_NE(limited.ErrorText().find(" kann nicht geschrieben werden: " + std::string(std::strerror(EFBIG))),
              std::string::npos)
        << limited.ErrorText();
    limited.Cancel();
}
