#pragma once
// The per-user ini file of window positions (QSettings in ini format). Values
// that are not numbers are ignored; fractions are written with "." and read
// with either separator.
#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace vnt {

class TVNTIniFile {
public:
    explicit TVNTIniFile(const QString &fileName);
    ~TVNTIniFile();

    std::optional<QString> ReadString(const QString &section, const QString &key) const;
    std::optional<int> ReadInt(const QString &section, const QString &key) const;
    std::optional<double> ReadFloat(const QString &section, const QString &key) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInt(const QString &section, const QString &key, int value);
    void WriteFloat(const QString &section, const QString &key, double value);
    // Writes what is pending to the file.
    void Sync();

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace vnt
