#pragma once
// The program's help: the file the current language names, and the pages of its
// dialogs ("file.html#anchor"), read beside that file when it has them, else from
// "help/" beside the executable.
#include <QString>

namespace vnt {

// The help file the current language names (a relative name is read from the
// program folder); empty when it names none.
QString LanguageHelpFile();

// The file of a help page: in the folder of the language's help file when the
// page is there, else in "help/" beside the executable.
QString HelpPageFile(const QString &page);

void OpenHelpTopic(const QString &topic);

} // namespace vnt
