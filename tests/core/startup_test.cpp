// The program's start-up and shut-down sequence, run once (the registry's end is
// for good, hence an executable of its own).
#include "core/VNTDBManager.h"
#include "core/VNTDummyDriver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStartup.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLanguage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>

using namespace vnt;

// The services run between one VNTStartup and one VNTShutdown, with every path in the options
// pointing into a single temporary root. What is noted while they run is compared with the state
// after the end, so the order of the steps matters.
TEST(Startup, StartsServicesAndLeavesNothingBehind)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // Only prog and tmp exist before start-up; the user folder named in AppDataDir does not.
    QDir(root.path()).mkpath(QStringLiteral("prog"));
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    TStartupOptions o;
    o.ExecutablePath = root.filePath(QStringLiteral("prog/vantrel")).toStdString();
    o.AppDataDir = root.filePath(QStringLiteral("user")).toStdString();
    o.TempBase = root.filePath(QStringLiteral("tmp")).toStdString();

    VNTStartup(o);
    // Copied because TempDir is empty after the shut-down, when the path is still needed.
    const std::string temp = ProgramFolders().TempDir;
    ASSERT_FALSE(temp.empty());
    // With a file in it, the folder can only vanish if its contents are removed too.
    std::ofstream(temp + "/left-over.txt") << "x";
    {
        // The references taken in this block are released at its closing brace, before the
        // registry ends.
        auto lang = VNTGetInterface<IVNTLanguage>();
        EXPECT_EQ(lang->GetLanguage(), "Deutsch");
        EXPECT_EQ(lang->Entry(1), "Vantrel"); // the built-in texts are loaded

        Ref<IVNTDBManager> served = VNTGetInterface<IVNTDBManager>();
        // A borrowed pointer, valid only as long as served holds the object.
        auto *mgr = dynamic_cast<TVNTDBManager *>(served.get());
        ASSERT_TRUE(mgr);
        EXPECT_EQ(mgr->GetLang().get(), lang.get()); // opened with the language service
        TStringList drivers;
        mgr->ListDrivers(drivers);
        EXPECT_GE(drivers.IndexOf(DummyDriverId), 0);
        std::string backup;
        served->GetBackupDir(backup);
        EXPECT_EQ(backup, ProgramFolders().BackupDir);
        EXPECT_TRUE(QFileInfo(QString::fromStdString(ProgramFolders().PlugInDir)).isDir());
    }

    VNTShutdown();
    EXPECT_TRUE(VNTTerminated());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(temp)));
    EXPECT_TRUE(ProgramFolders().TempDir.empty());
    EXPECT_EQ(GlobalSettings(), nullptr);
    EXPECT_FALSE(VNTGetInterface<IVNTDBManager>(false));
}
