// The main window's online update: the check against the update server, the
// update dialog, the install of a downloaded updater at start, the quiet check
// with its notice, and the About box.
#include "mainwindow/VNTMainForm.h"

#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/VNTScramble.h"
#include "core/VNTSecretStore.h"
#include "core/interfaces/IVNTLog.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTTexts.h"
#include "mainwindow/VNTUpdateForm.h"
#include "ui/VLLang.h"
#include "ui/VLRoll.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTPrompter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace vnt {

namespace {

void LogLine(const std::string &text)
{
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SaveEntry(text);
}

// The periodic check runs when the action rules run and this much time has passed.
constexpr qint64 kUpdateIntervalMs = 120LL * 60 * 1000;

} // namespace

TUpdateServer TfrmMain::UpdateServer() const
{
    // Kept with the window positions in the per-user ini file; the password in
    // the desktop's secret store, or scrambled as written there before. A
    // scrambled one moves to the store when one runs.
    TVNTIniFile ini(TVLLangBehaviour::DefaultIniFile());
    const QString section = QStringLiteral("Update");
    const QString passwordKey = QStringLiteral("Password");
    const std::string storeKey = "update/password";
    TUpdateServer s;
    s.Url = ini.ReadString(section, QStringLiteral("Server")).value_or(QString()).toStdString();
    s.User = ini.ReadString(section, QStringLiteral("User")).value_or(QString()).toStdString();
    const std::string stored = ini.ReadString(section, passwordKey).value_or(QString()).toStdString();
    if (stored == SecretStoreMark) {
        s.Password = SecretStoreAvailable() ? ReadStoredSecret(storeKey).value_or(std::string()) : std::string();
    } else {
        s.Password = DecryptDB(stored);
        if (!stored.empty() && SecretStoreAvailable() && WriteStoredSecret(storeKey, s.Password)) {
            ini.WriteString(section, passwordKey, QString::fromLatin1(SecretStoreMark));
            ini.Sync();
        }
    }
    s.CaFile = ini.ReadString(section, QStringLiteral("CAFile")).value_or(QString()).toStdString();
    return s;
}

void TfrmMain::ClearUpdates()
{
    m_updates.clear();
}

bool TfrmMain::CheckUpdate(bool interactive)
{
    ClearUpdates();
    const TProgramFolders &f = ProgramFolders();
    const std::string fetched = f.DownloadDir + VersionListName;
    auto fail = [&](const std::string &why) {
        LogLine("Update check: " + why);
        if (interactive)
            Prompter().MessageDlg(this, MwTxt(126), TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    };
    if (f.DownloadDir.empty())
        return fail("no download folder");
    const TUpdateServer server = UpdateServer();
    if (QString::fromStdString(server.Url).trimmed().isEmpty()) {
        // Trying later would not help: the user is told what to set.
        LogLine("Update check: no update server set");
        if (interactive)
            Prompter().MessageDlg(this, MwTxt(42004).arg(TVLLangBehaviour::DefaultIniFile()),
                                  TMsgDlgType::mtInformation, mbOK, mbOK);
        return false;
    }
    // The time in the query keeps caches from answering.
    const std::string query =
        "?zeit=" + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")).toStdString();
    std::string error;
    if (!FetchUpdateFile(server, VersionListName, query, fetched, VersionListMaxBytes, {}, error))
        return fail(error);
    if (!QFileInfo::exists(Q(fetched)))
        return fail("no version list");
    TVersionList list, installed;
    list.Load(fetched);
    if (list.Sections().empty()) {
        QFile::remove(Q(fetched));
        return fail("the version list is empty");
    }
    installed.Load(f.ProgramDir + VersionListName);
    std::vector<std::string> refused;
    m_updates = NewerFiles(list, installed, &refused);
    for (const std::string &name : refused)
        LogLine("Update check: " + name + " refused (unsafe name or path, or no SHA-256)");
    return true;
}

void TfrmMain::CheckCopy()
{
    const TProgramFolders &f = ProgramFolders();
    if (f.DownloadDir.empty() || f.ProgramDir.empty())
        return;
    if (InstallDownloadedUpdater(f.DownloadDir, f.ProgramDir))
        LogLine("Update: new updater installed");
}

void TfrmMain::actCheckUpdateExecute()
{
    if (!CheckUpdate(true))
        return;
    if (m_updates.empty()) {
        Prompter().MessageDlg(this, MwTxt(124), TMsgDlgType::mtInformation, mbOK, mbOK);
        return;
    }
    std::unique_ptr<TfrmUpdate> dlg(vntCreateForm<TfrmUpdate>(this));
    dlg->SetServer(UpdateServer(), ProgramFolders().DownloadDir);
    dlg->SetItems(m_updates);
    if (Prompter().ExecDialog(*dlg) == QDialog::Accepted)
        Prompter().MessageDlg(this, MwTxt(125), TMsgDlgType::mtInformation, mbOK, mbOK);
    else
        QFile::remove(Q(ProgramFolders().DownloadDir + VersionListName));
}

void TfrmMain::actAboutExecute()
{
    std::unique_ptr<TfrmAbout> dlg(vntCreateForm<TfrmAbout>(this));
    Prompter().ExecDialog(*dlg);
}

void TfrmMain::PeriodicUpdateCheck()
{
    if (!m_up)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_updateNoted <= kUpdateIntervalMs)
        return;
    AutoUpdateCheck();
    m_updateNoted = now;
}

void TfrmMain::AutoUpdateCheck()
{
    TSettingsDefinition *s = Settings();
    if (!s || !s->AutoUpdate || s->UpdateInfo)
        return;
    if (!CheckUpdate(false) || m_updates.empty())
        return;
    auto *roll = vntCreateForm<TfrmVLRoll>(this);
    roll->setObjectName(QStringLiteral("frmUpdateNotice"));
    m_updateNotice = roll;
    roll->SetInfo(MwTxt(128));
    // Bottom right inside the main window: top at its client height - 10, right edge 10 inside.
    const QPoint topLeft = mapToGlobal(QPoint(width() - roll->width() - 10, height() - 10));
    roll->move(topLeft);
    roll->show();
    s->UpdateInfo = true;
    activateWindow();
}

} // namespace vnt
