#include "ui/VNTIniFile.h"

#include "ui/VNTFormatSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

namespace vnt {

namespace {

// The settings may hold a scrambled password and its key where no secret store is
// at hand: the file is the user's alone, like the schema file beside it. Made empty
// with those rights before the first write (a save keeps the rights of the file it
// replaces), and set again after each, for a file an older version left readable.
void SyncPrivately(QSettings &settings)
{
    const QString file = settings.fileName();
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    settings.sync();
    if (QFileInfo::exists(file))
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

TVNTIniFile::TVNTIniFile(const QString &fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

TVNTIniFile::~TVNTIniFile()
{
    // The folder normally exists (made at program start); make it when it does not.
    SyncPrivately(*m_settings);
}

void TVNTIniFile::Sync()
{
    SyncPrivately(*m_settings);
}

std::optional<QString> TVNTIniFile::ReadString(const QString &section, const QString &key) const
{
    QVariant v = m_settings->value(section + '/' + key);
    if (!v.isValid())
        return std::nullopt;
    // An unquoted comma makes QSettings read a list; the ini text is wanted.
    QString s = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

std::optional<int> TVNTIniFile::ReadInt(const QString &section, const QString &key) const
{
    auto s = ReadString(section, key);
    if (!s)
        return std::nullopt;
    bool ok = false;
    int v = s->trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<double> TVNTIniFile::ReadFloat(const QString &section, const QString &key) const
{
    auto s = ReadString(section, key);
    if (!s)
        return std::nullopt;
    return IniTextToFloat(*s);
}

void TVNTIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString path = section + '/' + key;
    // A value the file holds already is not written again: a window closed where it
    // was opened then costs no rewrite (and no flush to disk) of the whole file.
    const QVariant now = m_settings->value(path);
    if (now.typeId() == QMetaType::QString && now.toString() == value)
        return;
    m_settings->setValue(path, value);
}

void TVNTIniFile::WriteInt(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TVNTIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, FloatToIniText(value));
}

} // namespace vnt
