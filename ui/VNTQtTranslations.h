#pragma once
// Qt's own texts (file, print and message-box dialogs, editor menus) in the
// program's language, from the translations Qt ships as Debian packages; the
// file dialogs' dates and sizes in that language's form.
#include <QString>

class QAbstractProxyModel;
class QFileSystemModel;
class QObject;

namespace vnt {

// The locale code of a language of the language service ("Deutsch" -> "de");
// empty for English and for names it does not know.
QString QtLanguageCode(const QString &language);

// Replaces the Qt translations installed before with those of `language`, and
// has file dialogs list dates and sizes in its locale (English: the system's);
// returns the number of translation files loaded (0 for English, or when the
// files are missing: Qt then speaks English).
int InstallQtTranslations(const QString &language);

// A view of `files` for a list of the program's own that writes sizes and dates
// as the file dialogs do; owned by `parent`.
QAbstractProxyModel *FileListInLanguage(QFileSystemModel *files, QObject *parent);

} // namespace vnt
