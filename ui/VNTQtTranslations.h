#pragma once
// Qt's own texts (file, print and message-box dialogs, editor menus) in the
// program's language, from the translations Qt ships as Debian packages.
#include <QString>

namespace vnt {

// The locale code of a language of the language service ("Deutsch" -> "de");
// empty for English and for names it does not know.
QString QtLanguageCode(const QString &language);

// Replaces the Qt translations installed before with those of `language`;
// returns the number of translation files loaded (0 for English, or when the
// files are missing: Qt then speaks English).
int InstallQtTranslations(const QString &language);

} // namespace vnt
