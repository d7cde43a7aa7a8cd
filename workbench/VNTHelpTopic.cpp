/*
 * Turns a help topic such as "page.html#anchor" into a local file URL and hands it to the
 * prompter, preferring the page beside the language's help file to the one under help/.
 */
#include "workbench/VNTHelpTopic.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "ui/VNTPrompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace vnt {

QString LanguageHelpFile()
{
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    const QString name = lang ? QString::fromStdString(lang->GetHelpFileName()).trimmed() : QString();
    if (name.isEmpty())
        return {};
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

QString HelpPageFile(const QString &page)
{
    if (const QString own = LanguageHelpFile(); !own.isEmpty()) {
        const QString beside = QFileInfo(own).absoluteDir().filePath(page);
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help/") + page;
}

void OpenHelpTopic(const QString &topic)
{
    const qsizetype hash = topic.indexOf('#');
    // Without a '#', indexOf gives -1 and left(-1) returns the whole topic, so the page name needs
    // no case of its own.
    QUrl url = QUrl::fromLocalFile(HelpPageFile(topic.left(hash)));
    if (hash >= 0)
        url.setFragment(topic.mid(hash + 1));
    Prompter().OpenUrl(url.toString());
}

} // namespace vnt
