// A database backup through the SQL thread tells the user the folder it went to.
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTSqlThread.h"
#include "workbench_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

TEST(BackupFolderMessage, TheFinishedBackupNamesItsFolder)
{
    auto wb = test::MySqlWorkbench::Make("backup_folder");
    if (!wb)
        GTEST_SKIP() << "no private MariaDB server (run ./test)";
    ASSERT_EQ(wb->Exec("CREATE TABLE kept (id int)"), 0);
    QTemporaryDir folder;
    test::TRecordingFrame frame;
    TSqlThread thread(wb->Definition(), wb->Database(), &frame, [](IVNTDefinition *d) {
        return Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(d, nullptr));
    });
    thread.SetBackupDir(folder.path().toStdString());
    thread.Start();
    // The object lists must be there even when they are empty: the command runner refuses a
    // database backup that has none, and the result code checked below would then not be 0.
    thread.AddExec(TSqlCommand::DbBackup(TBackupOptions::FromWords(0, 1), 1, std::make_shared<TVNTObjectLists>()));
    ASSERT_TRUE(frame.WaitDone(1));
    ASSERT_EQ(frame.Dones()[0].ResultCode, 0) << frame.AllMessages();
    EXPECT_NE(frame.AllMessages().find("Die Sicherung wurde im Ordner " + folder.path().toStdString()),
              std::string::npos)
        << frame.AllMessages();
    // The filter takes directories alone and drops "." and "..", which exist in every folder and
    // would make the check pass for nothing. A loose file in the folder does not count, so the
    // backup must have made a subfolder.
    EXPECT_FALSE(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
