#pragma once
// The program's start-up for the main window's benchmarks: its folders in a
// private temporary folder, so a run touches nothing of the user's.
#include "core/VNTStartup.h"

#include <QDir>
#include <QTemporaryDir>

namespace vnt::bench {

inline TStartupOptions PrivateFolders(const QTemporaryDir &root)
{
    QDir(root.path()).mkpath(QStringLiteral("prog"));
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    TStartupOptions o;
    o.ExecutablePath = root.filePath(QStringLiteral("prog/vantrel")).toStdString();
    o.AppDataDir = root.filePath(QStringLiteral("user")).toStdString();
    o.TempBase = root.filePath(QStringLiteral("tmp")).toStdString();
    return o;
}

} // namespace vnt::bench
