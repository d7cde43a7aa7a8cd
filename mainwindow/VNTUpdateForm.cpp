/*
 * Lets the user choose updated program files, downloads them and leaves a list of those that
 * arrived whole; a small About box with the version texts stands beside it. SetServer and SetItems
 * must be called before the update action runs. The transfers run on a worker thread that posts
 * progress to the window, while the action waits in an event loop of its own. Two members tie the
 * threads together: m_running blocks a second start and turns closing into a cancel, and m_cancel
 * stops the worker. The dialog ends as accepted only when at least one file passed its check and
 * the list was written.
 */
#include "mainwindow/VNTUpdateForm.h"

#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/interfaces/IVNTLog.h"
#include "core/settings/VNTInformixGlobal.h"

#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>

namespace vnt {

namespace {

// The order is also that of the labels in InitLanguage. ucCount must stay last, since it gives the
// tree its number of columns.
enum TUpdateColumn { ucCheck, ucName, ucPath, ucCurrent, ucNew, ucInfo, ucCount };

} // namespace

// ---------------------------------------------------------------- update dialog

TfrmUpdate::TfrmUpdate(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmUpdate"))
{
    HelpContext = 450;
    resize(640, 360);
    auto *layout = new QVBoxLayout(pnlClient);
    lvUpdate = new QTreeWidget(pnlClient);
    lvUpdate->setObjectName(QStringLiteral("lvUpdate"));
    lvUpdate->setColumnCount(ucCount);
    lvUpdate->setRootIsDecorated(false);
    lvUpdate->header()->setSectionResizeMode(ucCheck, QHeaderView::ResizeToContents);
    layout->addWidget(lvUpdate);
    pbSingle = new QProgressBar(pnlClient);
    pbSingle->setObjectName(QStringLiteral("pbSingle"));
    pbAll = new QProgressBar(pnlClient);
    pbAll->setObjectName(QStringLiteral("pbAll"));
    for (QProgressBar *p : {pbSingle, pbAll}) {
        p->setVisible(false);
        layout->addWidget(p);
    }
    // The action is made without texts; InitLanguage supplies the caption, and again after a
    // change of language if it is called then.
    actUpdate = NewAction(QStringLiteral("actUpdate"), QString(), QString());
    connect(actUpdate, &QAction::triggered, this, [this] { actUpdateExecute(); });
    btnUpdate = AddBottomButton(actUpdate, QStringLiteral("btnUpdate"));
    // A click changes a check box: the enabling follows once the click is done.
    connect(lvUpdate, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int column) {
        if (column == ucCheck)
            QMetaObject::invokeMethod(this, [this] { WMCheckSelected(); }, Qt::QueuedConnection);
    });
}

void TfrmUpdate::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(37000));
    lvUpdate->setHeaderLabels({QString(), LocTxt(37001), LocTxt(37002), LocTxt(37003), LocTxt(37004), QString()});
    actUpdate->setText(LocTxt(1005));
    // The caption must be set before the width is measured from it. A text 40 pixels wide gives
    // max(75, 60) = 75, one of 90 pixels gives 110.
    btnUpdate->setText(LocTxt(1005));
    // The bottom bar's buttons are narrow: this caption needs its own width.
    btnUpdate->setFixedWidth(std::max(75, btnUpdate->fontMetrics().horizontalAdvance(btnUpdate->text()) + 20));
}

void TfrmUpdate::FormShow()
{
    TfrmVLForm::FormShow();
    mmoMessage->setVisible(false);
}

// File names are appended to downloadDir as they are, so it must end with its path separator.
void TfrmUpdate::SetServer(const TUpdateServer &server, const std::string &downloadDir)
{
    m_server = server;
    m_downloadDir = downloadDir;
}

// Row i stands for m_items[i]. The download finds its files by row number, so the rows must not be
// sorted or removed on their own.
void TfrmUpdate::SetItems(const std::vector<TVersion> &items)
{
    m_items = items;
    // Without the block every row's check state would queue a WMCheckSelected; one direct call at
    // the end does the work.
    QSignalBlocker block(lvUpdate);
    lvUpdate->clear();
    for (const TVersion &v : items) {
        auto *row = new QTreeWidgetItem(lvUpdate);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(ucCheck, Qt::Checked);
        row->setText(ucName, Q(v.File));
        row->setText(ucPath, Q(v.Path));
        row->setText(ucCurrent, Q(v.InstalledVersion));
        row->setText(ucNew, Q(v.NewVersion));
        row->setText(ucInfo, Q(v.Info));
    }
    WMCheckSelected();
}

// Allows the update while at least one row is checked; an empty list disables it.
void TfrmUpdate::WMCheckSelected()
{
    bool any = false;
    for (int i = 0; i < lvUpdate->topLevelItemCount() && !any; ++i)
        any = lvUpdate->topLevelItem(i)->checkState(ucCheck) == Qt::Checked;
    actUpdate->setEnabled(any);
}

bool TfrmUpdate::FormCloseQuery()
{
    // Closing while files arrive cancels them; the window closes once they stopped.
    if (m_running) {
        // Only asks the worker to stop. The window stays open for now, and actUpdateExecute ends
        // the dialog itself once the worker is done.
        m_cancel = true;
        return false;
    }
    return TfrmVLForm::FormCloseQuery();
}

// Downloads the checked files, waits for the worker, then judges each file in the window's thread
// and writes the list. It returns only after that, though the window keeps handling events
// meanwhile.
void TfrmUpdate::actUpdateExecute()
{
    if (m_running)
        return;
    std::vector<int> checked;
    for (int i = 0; i < lvUpdate->topLevelItemCount(); ++i)
        if (lvUpdate->topLevelItem(i)->checkState(ucCheck) == Qt::Checked)
            checked.push_back(i);
    if (checked.empty())
        return;
    pbAll->setRange(0, int(checked.size()));
    pbAll->setValue(0);
    pbSingle->setVisible(true);
    pbAll->setVisible(true);
    actUpdate->setEnabled(false);

    // The transfers run on a worker: a slow server never freezes the window, and
    // its close button cancels them. The worker posts its progress here; this
    // method waits for it in a loop of its own (m_running keeps it from
    // starting twice).
    struct TOutcome {
        TFileCheck Check = TFileCheck::Missing;
        std::string Error;
    };
    // The worker gets copies, so a SetItems call during the wait cannot change what it reads.
    std::vector<TVersion> todo;
    for (int i : checked)
        todo.push_back(m_items[std::size_t(i)]);
    // Sized before the thread starts: the worker writes only to existing elements, and the window
    // reads them only after the join.
    std::vector<TOutcome> outcomes(todo.size());
    // Cleared before the worker starts, or an earlier cancel would end the new round at once.
    m_cancel = false;
    m_running = true;
    QEventLoop wait;
    std::thread worker([this, &todo, &outcomes, &wait, server = m_server, dir = m_downloadDir] {
        for (std::size_t k = 0; k < todo.size() && !m_cancel; ++k) {
            PostQueued(this, [this, k] {
                pbAll->setValue(int(k) + 1);
                pbSingle->setRange(0, 100);
                pbSingle->setValue(0);
            });
            const std::string file = dir + todo[k].File;
            FetchUpdateFile(server, todo[k].File, {}, file, todo[k].Size,
                            [this](std::int64_t done, std::int64_t total) {
                                // Without a known total there is no share to show, so the bar
                                // stays as it is.
                                if (total <= 0)
                                    return;
                                PostQueued(this, [this, done, total] {
                                    // Kept in int range: the bar's maximum is the total, scaled when large.
                                    const std::int64_t scale = total > INT32_MAX ? total / INT32_MAX + 1 : 1;
                                    // For 5,000,000,000 bytes the scale is 2 + 1 = 3 and the
                                    // maximum 1,666,666,666. The done count is divided by the same
                                    // scale, so the bar still ends full.
                                    pbSingle->setMaximum(int(total / scale));
                                    pbSingle->setValue(int(done / scale));
                                });
                            },
                            outcomes[k].Error, &m_cancel);
            // The file on disk is checked even when the transfer reported an error. This check
            // against the listed size and hash decides; the error text only goes to the log.
            outcomes[k].Check = CheckDownloadedFile(file, todo[k].Size, todo[k].Sha256);
        }
        // Posted instead of called: a quit before exec has started would have no effect, and the
        // wait would then not end.
        PostQueued(&wait, [&wait] { wait.quit(); });
    });
    wait.exec();
    // The worker uses this method's local variables by reference, so it must have ended before
    // they are read or go out of scope. m_running is cleared only after that.
    worker.join();
    m_running = false;

    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false);
    // A cancel that comes after the last file but before the wait ends still discards the whole
    // round, files already checked included.
    const bool cancelled = m_cancel;
    TVersionList written;
    for (std::size_t k = 0; k < todo.size(); ++k) {
        const TVersion &v = todo[k];
        const std::string file = m_downloadDir + v.File;
        if (cancelled) {
            // Cancelled: nothing of this round is kept.
            QFile::remove(Q(file));
            continue;
        }
        const TFileCheck check = outcomes[k].Check;
        if (check != TFileCheck::Ok) {
            // A file that is not what the list promised is never kept.
            QFile::remove(Q(file));
            if (log) {
                // Indexed by the value of TFileCheck, so the texts must follow the order of that
                // enum.
                static const char *const kReason[] = {"", "missing", "wrong size", "wrong SHA-256"};
                const std::string &error = outcomes[k].Error;
                log->SaveEntry("Update: " + v.File + " not taken (" + kReason[int(check)] +
                               (error.empty() ? "" : "; " + error) + ")");
            }
            // The row's change must not signal: a queued WMCheckSelected could enable the action
            // during the message box, when m_running no longer prevents a second start.
            QSignalBlocker block(lvUpdate);
            lvUpdate->topLevelItem(checked[k])->setCheckState(ucCheck, Qt::Unchecked);
            Prompter().MessageDlg(this, LocTxt(127) + Q(v.File), TMsgDlgType::mtError, mbOK, mbOK);
            continue;
        }
        // Only files that passed the check get a section, so Sections below names exactly those
        // taken.
        written.SetValue(v.File, "version", v.NewVersion);
        written.SetValue(v.File, "path", v.Path);
        written.SetValue(v.File, "size", std::to_string(v.Size));
        written.SetValue(v.File, "sha256", v.Sha256);
    }
    if (cancelled && log)
        log->SaveEntry("Update: the download was cancelled");
    const std::string list = m_downloadDir + VersionListName;
    // An older list goes first, so a round that takes nothing does not leave one behind that names
    // earlier files.
    QFile::remove(Q(list));
    pbSingle->setVisible(false);
    pbAll->setVisible(false);
    const std::vector<std::string> taken = written.Sections();
    if (taken.empty()) {
        // Nothing arrived whole: there is nothing to take over at a restart.
        done(QDialog::Rejected);
        return;
    }
    if (!written.Save(list)) {
        // Without the list the updater takes nothing: the user must not be told
        // to restart, and the files it would name only fill the disk.
        for (const std::string &file : taken)
            QFile::remove(Q(m_downloadDir + file));
        if (log)
            log->SaveEntry("Update: the download list " + list + " could not be written");
        Prompter().MessageDlg(this, LocTxt(133).arg(Q(list)), TMsgDlgType::mtError, mbOK, mbOK);
        done(QDialog::Rejected);
        return;
    }
    done(QDialog::Accepted);
}

// ---------------------------------------------------------------- About box

TfrmAbout::TfrmAbout(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmAbout"))
{
    setFixedSize(420, 260);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    lblProgName = new QLabel(this);
    lblProgName->setObjectName(QStringLiteral("lblProgName"));
    QFont big = lblProgName->font();
    // A font of 9 points becomes 9 * 2 + 4 = 22 points.
    big.setPointSize(big.pointSize() * 2 + 4);
    big.setBold(true);
    lblProgName->setFont(big);
    lblSubTitle = new QLabel(this);
    lblSubTitle->setObjectName(QStringLiteral("lblSubTitle"));
    layout->addWidget(lblProgName);
    layout->addWidget(lblSubTitle);
    layout->addStretch(1);
    auto *grid = new QGridLayout;
    lblVersionCaption = new QLabel(this);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblDateCaption = new QLabel(this);
    lblDate = new QLabel(this);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    grid->addWidget(lblVersionCaption, 0, 0);
    grid->addWidget(lblVersion, 0, 1);
    grid->addWidget(lblDateCaption, 1, 0);
    grid->addWidget(lblDate, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    btnOk = new QPushButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons);
    // These texts do not depend on the language, so they are set once here and not in
    // InitLanguage.
    const TVersionTexts &v = VersionTexts();
    lblVersion->setText(Q(v.FileVersion));
    lblDate->setText(Q(v.ReleaseDate));
}

void TfrmAbout::InitLanguage()
{
    TfrmVLLang::InitLanguage();
    setWindowTitle(LocTxt(2000));
    lblProgName->setText(LocTxt(1));
    lblSubTitle->setText(LocTxt(2001));
    lblVersionCaption->setText(LocTxt(2002));
    lblDateCaption->setText(LocTxt(2004));
    btnOk->setText(LocTxt(1000));
}

// Qt paints a widget before its children, so the labels and the button appear on top of the
// gradient.
void TfrmAbout::paintEvent(QPaintEvent *)
{
    // The background picture: a quiet gradient in the palette's colours.
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, palette().color(QPalette::Base));
    g.setColorAt(1, palette().color(QPalette::AlternateBase).darker(108));
    p.fillRect(rect(), g);
}

} // namespace vnt
