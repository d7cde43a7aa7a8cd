#pragma once
// The program's start-up steps with its folders (program, user data, temporary
// files) below a private folder, as the tests of a program share it.
#include "core/VNTStartup.h"

#include <QDir>
#include <QTemporaryDir>

namespace vnt::test {

inline void StartProgramIn(const QTemporaryDir &root)
{
    QDir(root.path()).mkpath(QStringLiteral("prog"));
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    TStartupOptions o;
    o.ExecutablePath = root.filePath(QStringLiteral("prog/vantrel")).toStdString();
    o.AppDataDir = root.filePath(QStringLiteral("user")).toStdString();
    o.TempBase = root.filePath(QStringLiteral("tmp")).toStdString();
    VNTStartup(o);
}

} // namespace vnt::test
