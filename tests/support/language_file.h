#pragma once
// A language file for tests of the program's texts: every text id reads "EN" and
// its number, so a text that does not follow a language switch stands out.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace vnt::test {

// Writes "english.lng" (language "English") into `folder`, made when missing, with
// the ids 1 to `end` - 1; false when it cannot be written.
inline bool WriteNumberedLanguage(const QString &folder, int end)
{
    QDir().mkpath(folder);
    QByteArray file = "English\r\n\r\n\r\n";
    for (int id = 1; id < end; ++id)
        file += QByteArray::number(id) + "=EN" + QByteArray::number(id) + "\r\n";
    QFile f(folder + QStringLiteral("/english.lng"));
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

} // namespace vnt::test
