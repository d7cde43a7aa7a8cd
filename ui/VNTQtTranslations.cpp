/*
 * Maps a language name to a locale code and loads the Qt and QScintilla translation files for that
 * code, replacing those loaded earlier. The same code sets a shared dialog locale, which a filter
 * on the application object reads when a QFileDialog is polished, to put a proxy model between the
 * dialog and its file list. The proxy rewrites the size and date cells and passes everything else
 * through. Each proxy copies the locale when it is made, so lists that already exist keep theirs
 * after a language change.
 */
#include "ui/VNTQtTranslations.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <memory>
#include <optional>
#include <vector>

namespace vnt {

namespace {

std::vector<std::unique_ptr<QTranslator>> &Installed()
{
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
}

// The locale of the file dialogs' dates and sizes; none: Qt's own (the system's).
std::optional<QLocale> &DialogLocale()
{
    static std::optional<QLocale> locale;
    return locale;
}

// Qt's file dialog lists sizes and dates as QLocale::system() writes them, which
// the program's language does not change; this writes them in that language.
class TFileListInLocale : public QIdentityProxyModel {
public:
    TFileListInLocale(std::optional<QLocale> locale, QObject *parent)
        : QIdentityProxyModel(parent), m_locale(std::move(locale))
    {
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The base value is fetched first because it is also the answer for every other role and
        // column, and its emptiness marks cells that must stay blank.
        QVariant value = QIdentityProxyModel::data(index, role);
        constexpr int kSize = 1, kDate = 3;
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!m_locale || role != Qt::DisplayRole || (index.column() != kSize && index.column() != kDate) || !files ||
            value.toString().isEmpty()) // folders have no size, unknown times no date
            return value;
        // The index belongs to the proxy, while size() and lastModified() expect one of the file
        // system model's own.
        const QModelIndex source = mapToSource(index);
        if (index.column() == kSize)
            return m_locale->formattedDataSize(files->size(source));
        return m_locale->toString(files->lastModified(source), QLocale::ShortFormat);
    }

private:
    std::optional<QLocale> m_locale;
};

// Gives every file dialog of the program, the ones Qt's static functions make
// included, the list above before it first shows.
class TFileDialogWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // As a filter on the application this sees the events of all its objects, so the cheap
        // type test comes first. A dialog that already has a proxy model keeps it.
        if (event->type() == QEvent::Polish && DialogLocale())
            if (auto *dialog = qobject_cast<QFileDialog *>(watched); dialog && !dialog->proxyModel())
                dialog->setProxyModel(new TFileListInLocale(DialogLocale(), dialog));
        return false;
    }
};

void WatchFileDialogs(const QString &code)
{
    if (code.isEmpty()) {
        // The watcher stays installed, but without a locale it leaves dialogs alone.
        DialogLocale().reset();
        return;
    }
    DialogLocale() = QLocale(code);
    // The application owns the watcher; the QPointer turns null when it dies, so repeated calls
    // install one filter only.
    static QPointer<TFileDialogWatcher> watcher;
    if (!watcher && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        watcher = new TFileDialogWatcher(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }
}

} // namespace

QString QtLanguageCode(const QString &language)
{
    struct Name {
        const char *name, *code;
    };
    static const Name kNames[] = {
        {"Deutsch", "de"}, {"German", "de"},   {"Français", "fr"},  {"Francais", "fr"}, {"Español", "es"},
        {"Espanol", "es"}, {"Italiano", "it"}, {"Nederlands", "nl"}, {"Polski", "pl"},
    };
    for (const Name &n : kNames)
        if (language.compare(QString::fromUtf8(n.name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(n.code);
    return {};
}

QAbstractProxyModel *FileListInLanguage(QFileSystemModel *files, QObject *parent)
{
    auto *list = new TFileListInLocale(DialogLocale(), parent);
    list->setSourceModel(files);
    return list;
}

int InstallQtTranslations(const QString &language)
{
    auto &installed = Installed();
    // The application holds plain pointers to its translators, so they are taken out before the
    // list that owns them is cleared.
    for (auto &t : installed)
        QCoreApplication::removeTranslator(t.get());
    installed.clear();
    const QString code = QtLanguageCode(language);
    if (!QCoreApplication::instance())
        return 0;
    WatchFileDialogs(code);
    if (code.isEmpty())
        return 0;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // "German" gives "de" and so "qtbase_de" and "qscintilla_de"; a file that fails to load is
    // dropped here and not counted.
    for (const char *module : {"qtbase", "qscintilla"}) {
        auto t = std::make_unique<QTranslator>();
        if (t->load(QString::fromLatin1(module) + QLatin1Char('_') + code, folder) &&
            QCoreApplication::installTranslator(t.get()))
            installed.push_back(std::move(t));
    }
    return int(installed.size());
}

} // namespace vnt
