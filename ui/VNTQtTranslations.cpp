#include "ui/VNTQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace vnt {

namespace {

std::vector<std::unique_ptr<QTranslator>> &Installed()
{
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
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

int InstallQtTranslations(const QString &language)
{
    auto &installed = Installed();
    for (auto &t : installed)
        QCoreApplication::removeTranslator(t.get());
    installed.clear();
    const QString code = QtLanguageCode(language);
    if (code.isEmpty() || !QCoreApplication::instance())
        return 0;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *module : {"qtbase", "qscintilla"}) {
        auto t = std::make_unique<QTranslator>();
        if (t->load(QString::fromLatin1(module) + QLatin1Char('_') + code, folder) &&
            QCoreApplication::installTranslator(t.get()))
            installed.push_back(std::move(t));
    }
    return int(installed.size());
}

} // namespace vnt
