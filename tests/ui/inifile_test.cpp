// The settings file is the user's alone: it may hold a scrambled password and its key.
#include "ui/VNTIniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// The rights of owner, group and others (not the ones the asking user has).
QFileDevice::Permissions Mode(const QString &file)
{
    return QFile::permissions(file) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

} // namespace

TEST(IniFile, IsReadableByItsOwnerOnlyAfterEveryWrite)
{
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("new/vantrel.ini"));
    {
        TVNTIniFile ini(fresh);
        ini.WriteString(QStringLiteral("Update"), QStringLiteral("Password"), QStringLiteral("scrambled"));
        ini.Sync();
        EXPECT_EQ(Mode(fresh), own);
        ini.WriteString(QStringLiteral("Update"), QStringLiteral("Password"), QStringLiteral("scrambled again"));
    }
    EXPECT_EQ(Mode(fresh), own);
    EXPECT_EQ(TVNTIniFile(fresh).ReadString(QStringLiteral("Update"), QStringLiteral("Password")),
              QStringLiteral("scrambled again"));

    // A file an older version left readable to others is closed at its next save.
    const QString old = dir.filePath(QStringLiteral("old.ini"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Update]\nServer=x\n");
    }
    ASSERT_TRUE(QFile::setPermissions(old, own | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
        TVNTIniFile ini(old);
        ini.WriteString(QStringLiteral("Update"), QStringLiteral("Server"), QStringLiteral("y"));
    }
    EXPECT_EQ(Mode(old), own);
}
