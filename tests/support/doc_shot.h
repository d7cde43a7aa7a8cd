#pragma once
// The README's pictures: a test that shows one of its windows also writes the grab
// into the folder VNT_DOC_SCREENSHOTS names (scripts/screenshots sets it).
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vnt::test {

inline void SaveDocShot(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("VNT_DOC_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!QDir().mkpath(dir) || !w.grab().save(file))
        ADD_FAILURE() << "cannot write " << file.toStdString();
}

} // namespace vnt::test
