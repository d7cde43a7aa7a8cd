#include "workbench/VNTRestoreDlg.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "ui/Info.h"
#include "ui/VNTUiTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace vnt {

TfrmDBRestore::TfrmDBRestore(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmDBRestore"))
{
    HelpContext = 5450;
    Kinds.Build(*this, m_threads);
    pcRestore = Kinds.Tabs;
    grpOptions = Kinds.grpOptions;
    grpObjects = Kinds.grpObjects;
    cbxData = Kinds.cbxData;
    cbxDrop = Kinds.cbxDrop;
    sedtThreads = Kinds.sedtThreads;
    lblThreads = Kinds.lblThreads;
    btnOk = Kinds.btnOk;
    lblLogMode = new QLabel(grpOptions);
    cbLogMode = new QComboBox(grpOptions);
    lblDBSpace = new QLabel(grpOptions);
    cbDBSpace = new QComboBox(grpOptions);
    Kinds.OptionsGrid->addWidget(lblLogMode, 3, 0);
    Kinds.OptionsGrid->addWidget(cbLogMode, 3, 1);
    Kinds.OptionsGrid->addWidget(lblDBSpace, 4, 0);
    Kinds.OptionsGrid->addWidget(cbDBSpace, 4, 1);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // Return starts the restore; it does not close the window.
    btnOk->setDefault(true);
    cbxData->setVisible(false);
    cbxDrop->setVisible(false);
    // Room for the pages of object kinds and the options; a size kept from an
    // earlier run is not taken below it either.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(460, 380)));
    resize(sizeHint().expandedTo(QSize(520, 440)));
}

void TfrmDBRestore::SetFileName(const QString &file)
{
    if (file == m_file)
        return;
    m_file = file;
    m_cancel = false;
    InfoShow(this, LocTxt(40001), [this](QObject *) { CancelRead(); });
    readFile();
    InfoClose();
    setWindowTitle(LocTxt(40000) + ' ' + m_database);
    if (!m_readError.isEmpty())
        ShowMessage(m_readError, TMsgDlgType::mtError, mbOK, mbOK);
}

void TfrmDBRestore::readFile()
{
    m_read.Clear();
    m_database.clear();
    m_delimiter.clear();
    m_readError.clear();
    std::string database, delimiter;
    int rc = 0;
    if (!QFile(m_file).open(QIODevice::ReadOnly)) {
        m_readError = UiText(69357).arg(m_file);
    } else if (FConn) {
        try {
            rc = FConn->ProcessBackupFile(
                m_file.toStdString(), database, delimiter, m_read,
                [this](bool &cancel, std::intptr_t, int percent) {
                    QApplication::processEvents();
                    cancel = m_cancel;
                    if (percent > 0)
                        InfoAktPos(static_cast<unsigned char>(std::clamp(percent, 0, 100)));
                },
                std::intptr_t(this));
        } catch (const std::exception &e) {
            rc = -1;
            m_readError = QString::fromUtf8(e.what());
        }
        // A cancelled reading shows what was read until then.
        if (rc != 0 && rc != 1 && rc != 100 && !m_cancel) {
            std::string text;
            FConn->GetErrorText(text);
            if (m_readError.isEmpty())
                m_readError = QString::fromStdString(text);
            m_readError = UiText(69358).arg(m_file, m_readError.isEmpty() ? UiText(69359).arg(rc) : m_readError);
        }
    }
    // Nothing of a damaged file is offered for restoring.
    if (!m_readError.isEmpty())
        m_read.Clear();
    // A script without USE (a plain dump of one database) goes into the
    // frame's database, where the restore's job runs.
    m_database = database.empty() ? m_frameDatabase : QString::fromStdString(database);
    m_delimiter = QString::fromStdString(delimiter);
    for (int k = 0; k < 8; ++k) {
        TStringList &list = m_read.*(BackupKinds()[k].List);
        // Sorted by name, each entry keeping its tag.
        std::vector<std::pair<std::string, std::intptr_t>> sorted;
        for (int i = 0; i < list.Count(); ++i)
            sorted.push_back({list[i], list.Objects(i)});
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        TStringList s;
        for (const auto &[name, tag] : sorted)
            s.Add(name, tag);
        Kinds.Fill(k, s, true);
        Kinds.cbxKind[k]->setEnabled(s.Count() > 0);
        Kinds.cbxKind[k]->setChecked(s.Count() > 0);
    }
    const bool tables = m_read.Tables.Count() > 0;
    cbxData->setVisible(tables && m_read.TablesWithData);
    cbxDrop->setVisible(tables && m_read.TablesWithDrops);
    cbxData->setChecked(false);
    cbxDrop->setChecked(false);
    Kinds.SyncPages();
}

void TfrmDBRestore::fillLogModes()
{
    const int keep = std::max(0, cbLogMode->currentIndex());
    cbLogMode->clear();
    TStringList modes;
    if (Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : Ref<IVNTConnectionMeta>())
        meta->ListDBLogModes(modes);
    for (int i = 0; i < modes.Count(); ++i)
        cbLogMode->addItem(QString::fromStdString(modes[i]));
    if (cbLogMode->count() > 0)
        cbLogMode->setCurrentIndex(std::min(keep, cbLogMode->count() - 1));
    cbLogMode->setVisible(cbLogMode->count() > 0);
    lblLogMode->setVisible(cbLogMode->count() > 0);
}

void TfrmDBRestore::FormShow()
{
    cbDBSpace->clear();
    TStringList spaces;
    if (Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : Ref<IVNTConnectionMeta>())
        meta->ListDBSpace("", spaces);
    for (int i = 0; i < spaces.Count(); ++i)
        cbDBSpace->addItem(QString::fromStdString(spaces[i]));
    cbDBSpace->setCurrentIndex(-1);
    cbDBSpace->setVisible(cbDBSpace->count() > 0);
    lblDBSpace->setVisible(cbDBSpace->count() > 0);
    fillLogModes();
    TfrmVLForm::FormShow();
    TKindPages::HideMessages(*this);
}

void TfrmDBRestore::btnOkClick()
{
    // What the user unticked is not restored: a kind goes only with the entries
    // ticked on its page, and one without any does not go at all.
    TBackupOptions chosen;
    Kinds.ReadOptions(chosen);
    TVNTObjectLists lists;
    for (int k = 0; k < 8; ++k) {
        const auto kind = static_cast<TBackupOptions::TKind>(BackupKinds()[k].Bit);
        const TStringList entries = Kinds.CheckedEntries(k);
        const bool on = (Kinds.CheckedKinds() & kind) && entries.Count() > 0;
        chosen.Set(kind, on);
        if (on)
            lists.*(BackupKinds()[k].List) = entries;
    }
    if (chosen.Kinds == 0) {
        Prompter().MessageDlg(this, LocTxt(kNothingChosenText), TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    // A file whose completeness cannot be checked goes only when the user agrees.
    if (m_read.UncheckedFile) {
        const QString q = LocTxt(kUncheckedFileQuestion).replace("%s", m_file);
        if (Prompter().MessageDlg(this, q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
            return;
        chosen.UncheckedFile = true;
    }
    // Drops with every object of the backup: the database itself would be
    // dropped, and with it what the server holds beyond the backup. The user
    // decides; without a yes the objects are replaced one by one.
    bool everything = chosen.Drops;
    for (int k = 0; k < 8 && everything; ++k)
        everything = Kinds.CheckedEntries(k).Count() == (m_read.*(BackupKinds()[k].List)).Count() &&
                     ((m_read.*(BackupKinds()[k].List)).Empty() || (chosen.Kinds & BackupKinds()[k].Bit));
    if (everything && !m_read.NotInBackup.Empty()) {
        QString names;
        for (int i = 0; i < m_read.NotInBackup.Count(); ++i)
            names += (i ? "\n" : "") + QString::fromStdString(m_read.NotInBackup[i]);
        const QString q = LocTxt(kDropDatabaseQuestion).replace("%s", m_database).replace("%l", names);
        chosen.DropDatabase =
            Prompter().MessageDlg(this, q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
    }
    // A server that gives the restore no scratch database to build in: in
    // place, where a failure leaves the database half changed, only when agreed.
    if (!m_read.NoScratch.empty()) {
        const QString q = LocTxt(kInPlaceQuestion).replace("%s", QString::fromStdString(m_read.NoScratch));
        if (Prompter().MessageDlg(this, q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
            return;
        chosen.InPlace = true;
    }
    m_chosen = chosen;
    m_lists = lists;
    m_logMode = cbLogMode->currentIndex();
    m_dbspace = cbDBSpace->currentIndex() >= 0 ? cbDBSpace->currentText() : QString();
    m_lists.Indexes = m_read.Indexes;
    m_lists.Grants = m_read.Grants;
    m_lists.Alters = m_read.Alters;
    m_threads = sedtThreads->value();
    done(QDialog::Accepted);
}

void TfrmDBRestore::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(40000) + ' ' + m_database);
    Kinds.InitLanguage(*this);
    lblLogMode->setText(LocTxt(31007));
    lblDBSpace->setText(LocTxt(31006));
    if (FConn)
        fillLogModes();
}

TSqlCommand RestoreCommand(const TfrmDBRestore &d)
{
    return TSqlCommand::DbRestore(d.FileName().toStdString(), d.Database().toStdString(), d.Delimiter().toStdString(),
                                  d.Chosen(), d.ThreadCount(), d.DBSpace().toStdString(), d.LogMode(),
                                  std::make_shared<TVNTObjectLists>(d.Lists()));
}

bool RunRestoreDialog(QWidget *parent, const Ref<IVNTConnection> &conn, const QString &file, TSqlCommand &command,
                      const QString &frameDatabase)
{
    std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(parent));
    d->SetConn(conn);
    d->SetTargetDatabase(frameDatabase);
    d->SetFileName(file);
    if (Prompter().ExecDialog(*d) != QDialog::Accepted)
        return false;
    command = RestoreCommand(*d);
    return true;
}

} // namespace vnt
