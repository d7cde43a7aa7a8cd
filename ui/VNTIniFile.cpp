#include "ui/VNTIniFile.h"

#include "ui/VNTFormatSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace vnt {

TVNTIniFile::TVNTIniFile(const QString &fileName)
    : m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

TVNTIniFile::~TVNTIniFile()
{
    // The folder normally exists (made at program start); make it when it does not.
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
}

void TVNTIniFile::Sync()
{
    QDir().mkpath(QFileInfo(m_settings->fileName()).absolutePath());
    m_settings->sync();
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
