// A file replaced only when complete: its failures say in German what failed,
// on which file, and the system's cause (a missing folder, the file-size limit).
#include "core/VNTReplaceFile.h"
#include "support/file_size_limit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    TReplaceFile limited;
    ASSERT_TRUE(limited.Open(folder + "/target.txt"));
    const std::string block(16384, 'x');
    bool written = true;
    {
        test::TFileSizeLimit limit(4096);
        written = limited.Write(block.data(), block.size());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(limited.ErrorText().rfind("In die Datei " + folder + "/target.txt.part-", 0), 0u) << limited.ErrorText();
    EXPECT_NE(limited.ErrorText().find(" kann nicht geschrieben werden: " + std::string(std::strerror(EFBIG))),
              std::string::npos)
        << limited.ErrorText();
    limited.Cancel();
}
