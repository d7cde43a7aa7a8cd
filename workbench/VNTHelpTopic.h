#pragma once
// Opens a page of the program's help ("file.html#anchor") beside the executable.
#include <QString>

namespace vnt {

void OpenHelpTopic(const QString &topic);

} // namespace vnt
