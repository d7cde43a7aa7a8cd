// The program's help: an HTML file opened in the desktop's browser at a topic,
// from the help menu, F1 and the tool windows' help buttons.
#include "mainwindow/VNTMainForm.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VLForm.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTHelpTopic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace vnt {

namespace {

// The program's own help: "help/<program name>.html" beside the executable.
QString ProgramHelpFile()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    return exe.absolutePath() + QStringLiteral("/help/") + exe.completeBaseName() + QStringLiteral(".html");
}

} // namespace

QString TfrmMain::HelpFile() const
{
    for (const QString &file : {LanguageHelpFile(), ProgramHelpFile()})
        if (!file.isEmpty() && QFileInfo(file).isFile())
            return file;
    return {};
}

bool TfrmMain::ShowHelp(int context)
{
    const QString file = HelpFile();
    if (file.isEmpty()) {
        const QString wanted = LanguageHelpFile().isEmpty() ? ProgramHelpFile() : LanguageHelpFile();
        Prompter().MessageDlg(this, MwTxt(4022) + QStringLiteral("\n") + wanted, TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (context > 0)
        url.setFragment(QStringLiteral("h%1").arg(context));
    if (Prompter().OpenUrl(url.toString()))
        return true;
    // No program on this desktop shows it: said, with the file to open by hand.
    Prompter().MessageDlg(this, MwTxt(4023) + QStringLiteral("\n") + file, TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

void TfrmMain::InitHelp()
{
    // The tool windows' help buttons and F1 open their topic in this window's help.
    QPointer<TfrmMain> self(this);
    TVLFormBehaviour::OpenHelp = [self](int context) {
        if (self)
            self->ShowHelp(context);
    };
}

} // namespace vnt
