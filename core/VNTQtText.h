#pragma once
// Conversions at the many places where the program's std::string texts meet Qt.
#include <QString>

#include <string>

namespace vnt {

inline QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

inline std::string Std(const QString &s)
{
    return s.toStdString();
}

} // namespace vnt
