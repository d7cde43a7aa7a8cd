#include "workbench/VNTHelpTopic.h"

#include "ui/VNTPrompter.h"

#include <QCoreApplication>
#include <QUrl>

namespace vnt {

void OpenHelpTopic(const QString &topic)
{
    const qsizetype hash = topic.indexOf('#');
    QUrl url = QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + "/help/" + topic.left(hash));
    if (hash >= 0)
        url.setFragment(topic.mid(hash + 1));
    Prompter().OpenUrl(url.toString());
}

} // namespace vnt
