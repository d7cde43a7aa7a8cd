// Writes that meet the process's file-size limit (ulimit -f) fail the job cleanly,
// and its message names the file and the cause after the engine's own text.
#include "mysql_catalog_fixture.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "support/file_size_limit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <cstring>

using namespace vnt;
using vnt::test::MySqlCatalogTest;

namespace {

// Adds a table large enough that both a backup and an unload of it must run into the limit, and a
// temporary folder for their files. The folder is removed with the fixture.
class WriteLimitTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        Exec("CREATE TABLE wide (id int PRIMARY KEY, t varchar(200))");
        // 20000 rows of 180 characters are 3.6 million bytes, over fifty times the 65536 allowed
        // below. The rows come from the server's sequence engine.
        Exec("INSERT INTO wide SELECT seq, REPEAT('w', 180) FROM seq_1_to_20000");
    }
    std::string Folder() const { return dir.path().toStdString() + "/"; }
    QTemporaryDir dir;
};

TEST_F(WriteLimitTest, AWriteBeyondTheFileSizeLimitFailsNamingTheFileAndTheCause)
{
    // The system reports EFBIG for a write beyond the limit; its text is expected word for word
    // after the file name.
    const std::string cause = std::strerror(EFBIG);
    const struct {
        const char *job;
        std::function<int()> run;
        std::string file; // the start of the named file
    } cases[] = {
        {"backup",
         [&] {
             TVNTObjectLists lists;
             return conn->BackupDB(db, Folder(), lists, 2, nullptr, 0, TBackupOptions::OptWithData, 1);
         },
         Folder() + "DB_"},
        {"unload", [&] { return conn->UnloadTable("wide", Folder() + "wide.unl", "", "", "|", false, true, 0, 0, true,
                                                  nullptr, 0); },
         Folder() + "wide.unl"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.job);
        int rc = 0;
        {
            // The limit belongs to the whole process, so it is held only for the job. It ends with
            // this block, before gtest writes anything.
            test::TFileSizeLimit limit(64 * 1024);
            rc = c.run();
        }
        EXPECT_NE(rc, 0);
        std::string error;
        conn->GetErrorText(error);
        // Either engine text may open the message.
        EXPECT_TRUE(error.rfind("Could not write to file. ", 0) == 0 ||
                    error.rfind("Backup of table / View aborted. ", 0) == 0)
            << error;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_NE(error.find(": " + cause), std::string::npos) << error;
        // The connection goes on.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM wide"), "20000");
    }
}

} // namespace
