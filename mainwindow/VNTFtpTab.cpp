// The FTP tab's controls, connecting, folder navigation, renaming, the keys of
// the page and the layout of its panes. Transfers and deletions are in
// VNTFtpTransfer.cpp.
#include "mainwindow/VNTFtpTab.h"

#include "core/VNTFtp.h"
#include "core/VNTQtText.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTExplainWnd.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// The last component of a folder path ("/a/b" -> "b", "/" -> "").
QString LastComponent(const QString &path)
{
    // Empty parts are skipped, so "/a/b/" gives "b" as well. The directory handlers use the result
    // to select the folder just left.
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

// Width settings of the five columns, in column order.
std::int32_t *ColumnSetting(TSettingsDefinition &s, int column)
{
    // Hands out a pointer into the settings, so PaneResize can store a width directly. The order
    // must match the titles set in InitLanguage and the widths in ApplyLayout; a column outside 0
    // to 4 gives null, which the caller tests.
    switch (column) {
    case 0: return &s.WidthName;
    case 1: return &s.WidthExt;
    case 2: return &s.WidthSize;
    case 3: return &s.WidthDate;
    case 4: return &s.WidthAttr;
    default: return nullptr;
    }
}

} // namespace

TFtpTab::TFtpTab(QWidget *parent, int pollMs) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsFTP"));
    m_ftp = new TVNTFtp;
    m_dirList = new TVNTDirList(this, nullptr, pollMs);
    // The actions come first because BuildControls binds buttons and the context menu to them.
    // InitLanguage comes last, as it sets texts on what both have made.
    BuildActions();
    BuildControls();

    // A connection lost inside an operation is cleaned up once the operation has
    // ended (queued: after the code that ended it has returned).
    connect(this, &TFtpTab::OperationEnded, this, [this] {
        // Another operation may have begun before this queued call arrives. The flag then stays
        // set, and the end of that operation brings the handler back.
        if (!m_disconnectQueued || m_busy)
            return;
        m_disconnectQueued = false;
        // If the connection has been made again in the meantime, the pane shows the new listing
        // and must not be cleared; only the flag is dropped.
        if (!m_ftp->GetConnected())
            FtpDisconnect();
    }, Qt::QueuedConnection);
    m_ftp->OnConnect = [this] { FtpConnect(); };
    m_ftp->OnDisconnect = [this] { FtpDisconnect(); };
    m_ftp->OnPathChange = [this] { FtpPathChange(); };
    m_ftp->OnFileStart = [this](TransferDir d) { FtpFileStart(d == TransferDir::tdUp); };
    m_ftp->OnDownload = [this](std::uint32_t bytes, bool &doBreak) { FtpFileDownload(bytes, doBreak); };
    m_ftp->OnFileEnd = [this] { FtpFileEnd(); };
    m_ftp->OnFTPLog = [this](const std::string &text) { Message(Q(text).trimmed()); };
    // Before the tab is first shown drive changes are ignored, since showEvent reads the drives
    // itself at that point.
    m_dirList->OnDrivesChange = [this] {
        // A running transfer still looks at the local entries.
        if (m_shown && !m_busy)
            RefreshDrives();
    };
    m_dirList->OnPathChange = [this] { LocPathChange(); };
    InitLanguage();
}

TFtpTab::~TFtpTab()
{
    // Both handlers are taken off before disconnecting, because they would lead back into
    // FtpDisconnect and the owner's callbacks while this object is being destroyed.
    m_ftp->OnDisconnect = nullptr;
    m_ftp->OnFTPLog = nullptr;
    m_ftp->Disconnect();
    delete m_ftp;
}

void TFtpTab::BuildActions()
{
    auto make = [this](const char *name, void (TFtpTab::*run)()) {
        auto *a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    actFTPConnect = make("actFTPConnect", &TFtpTab::Connect);
    actFTPDisconnect = make("actFTPDisconnect", &TFtpTab::Disconnect);
    actFTPCancel = make("actFTPCancel", &TFtpTab::Cancel);
    // Copy and move are set up by hand: `make` takes a method without parameters, and these two
    // share CopyOrMove and differ only in its argument.
    actFtpCopy = new QAction(this);
    actFtpCopy->setObjectName(QStringLiteral("actFtpCopy"));
    connect(actFtpCopy, &QAction::triggered, this, [this] { CopyOrMove(false); });
    actFtpMove = new QAction(this);
    actFtpMove->setObjectName(QStringLiteral("actFtpMove"));
    connect(actFtpMove, &QAction::triggered, this, [this] { CopyOrMove(true); });
    actFtpCreateDir = make("actFtpCreateDir", &TFtpTab::CreateDir);
    actFtpDelete = make("actFtpDelete", &TFtpTab::Delete);
    actFTPFileInfo = make("actFTPFileInfo", &TFtpTab::ShowFileInfo);
    actFTPDisconnect->setEnabled(false);
}

void TFtpTab::BuildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    pnlFtpTop = new QWidget(this);
    pnlFtpTop->setObjectName(QStringLiteral("pnlFtpTop"));
    auto *top = new QGridLayout(pnlFtpTop);
    top->setContentsMargins(4, 4, 4, 0);
    auto label = [this](const char *name) {
        auto *l = new QLabel(pnlFtpTop);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    lblFtpHost = label("lblFtpHost");
    lblFtpPort = label("lblFtpPort");
    lblFtpUser = label("lblFtpUser");
    lblFtpPassword = label("lblFtpPassword");
    lblFTPModus = label("lblFTPModus");
    cbeFtpHost = new QComboBox(pnlFtpTop);
    cbeFtpHost->setObjectName(QStringLiteral("cbeFtpHost"));
    cbeFtpHost->setEditable(true);
    cbeFtpHost->setInsertPolicy(QComboBox::NoInsert);
    cbeFtpHost->setMinimumWidth(120);
    edtFtpPort = new QLineEdit(QStringLiteral("21"), pnlFtpTop);
    edtFtpPort->setObjectName(QStringLiteral("edtFtpPort"));
    edtFtpPort->setMaxLength(5);
    edtFtpPort->setMaximumWidth(edtFtpPort->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    lblFtpPort->setBuddy(edtFtpPort);
    edtFtpUser = new QLineEdit(pnlFtpTop);
    edtFtpUser->setObjectName(QStringLiteral("edtFtpUser"));
    edtFtpPassword = new QLineEdit(pnlFtpTop);
    edtFtpPassword->setObjectName(QStringLiteral("edtFtpPassword"));
    edtFtpPassword->setEchoMode(QLineEdit::Password);
    cbFTPModus = new QComboBox(pnlFtpTop);
    cbFTPModus->setObjectName(QStringLiteral("cbFTPModus"));
    cbFTPModus->addItems({QString(), QString()});
    // Binary by default: an ASCII transfer silently changes every non-text file.
    cbFTPModus->setCurrentIndex(1);
    cbConnectType = new QComboBox(pnlFtpTop);
    cbConnectType->setObjectName(QStringLiteral("cbConnectType"));
    cbConnectType->addItems({QString(), QString()});
    cbxSSL = new QCheckBox(QStringLiteral("SFTP"), pnlFtpTop);
    cbxSSL->setObjectName(QStringLiteral("cbxSSL"));
    cbxSSL->setToolTip(UiText(69421));
    btnFtpConnect = new QPushButton(pnlFtpTop);
    btnFtpConnect->setObjectName(QStringLiteral("btnFtpConnect"));
    btnFTPDisconnect = new QPushButton(pnlFtpTop);
    btnFTPDisconnect->setObjectName(QStringLiteral("btnFTPDisconnect"));
    // The button mirrors its action: whatever enables, disables or renames the action reaches the
    // button through the changed signal. That signal reports later changes only, so the current
    // enabled state is copied once here; the text arrives when InitLanguage sets it on the action.
    auto bind = [](QPushButton *b, QAction *a) {
        QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
        QObject::connect(a, &QAction::changed, b, [b, a] {
            b->setEnabled(a->isEnabled());
            b->setText(a->text());
        });
        b->setEnabled(a->isEnabled());
    };
    bind(btnFtpConnect, actFTPConnect);
    bind(btnFTPDisconnect, actFTPDisconnect);
    top->addWidget(lblFtpHost, 0, 0);
    auto *hostAndPort = new QHBoxLayout;
    hostAndPort->setContentsMargins(0, 0, 0, 0);
    hostAndPort->addWidget(cbeFtpHost, 1);
    hostAndPort->addWidget(lblFtpPort);
    hostAndPort->addWidget(edtFtpPort);
    top->addLayout(hostAndPort, 0, 1);
    top->addWidget(lblFtpUser, 0, 2);
    top->addWidget(edtFtpUser, 0, 3);
    top->addWidget(lblFtpPassword, 0, 4);
    top->addWidget(edtFtpPassword, 0, 5);
    top->addWidget(btnFtpConnect, 0, 6);
    top->addWidget(lblFTPModus, 1, 0);
    top->addWidget(cbFTPModus, 1, 1);
    top->addWidget(cbConnectType, 1, 2, 1, 2);
    top->addWidget(cbxSSL, 1, 4, 1, 2);
    top->addWidget(btnFTPDisconnect, 1, 6);
    top->setColumnStretch(1, 2);
    top->setColumnStretch(3, 1);
    top->setColumnStretch(5, 1);
    layout->addWidget(pnlFtpTop);
    // The connect action depends on whether a host is entered, so the rules are evaluated again
    // with each edit of that field.
    connect(cbeFtpHost, &QComboBox::editTextChanged, this, [this] { Permission(); });

    spFtp = new QSplitter(Qt::Horizontal, this);
    spFtp->setObjectName(QStringLiteral("spFtp"));
    spFtp->setChildrenCollapsible(false);
    flLeft = new TFileList(spFtp);
    flLeft->setObjectName(QStringLiteral("flLeft"));
    flRight = new TFileList(spFtp);
    flRight->setObjectName(QStringLiteral("flRight"));
    flLeft->setMinimumWidth(30);
    flRight->setMinimumWidth(30);
    spFtp->addWidget(flLeft);
    spFtp->addWidget(flRight);
    layout->addWidget(spFtp, 1);
    spFtp->installEventFilter(this);
    // The position is stored as a percentage of the width without the handle, never less than 10:
    // a left pane of 400 in 1000 pixels is kept as 40. ApplyLayout turns it back into pixels after
    // a resize, so the proportion survives a change of the window's size.
    connect(spFtp, &QSplitter::splitterMoved, this, [this] {
        TSettingsDefinition *s = GlobalSettings();
        const int avail = spFtp->width() - spFtp->handleWidth();
        if (s && avail > 0)
            s->FtpWidth = std::max(10, static_cast<int>(std::nearbyint(flLeft->width() * 100.0 / avail)));
    });

    for (int pane : {RemotePane, LocalPane}) {
        TFileList *fl = Pane(pane);
        // List and rename editor are separate widgets that each receive their own key events, so
        // both need the filter for the function keys to work in either.
        fl->ListBox()->installEventFilter(this);
        fl->RenameEditor()->installEventFilter(this);
        fl->OnRename = [this, pane](int index, const QString &name) { PaneRename(pane, index, name); };
        fl->OnResize = [this, pane](int column, int width) { PaneResize(pane, column, width); };
    }
    flLeft->OnAttrib = [this](int index, QString &text) {
        // The rights are printed as three hexadecimal digits padded with zeros: 0x644 shows as
        // "644" and 0x40 as "040". Zero shows as "---".
        const std::uint32_t rights = flLeft->Item(index).Reserved0;
        text = rights == 0 ? QStringLiteral("---") : QStringLiteral("%1").arg(rights, 3, 16, QLatin1Char('0'));
    };
    flRight->OnAttrib = [this](int index, QString &text) { text = Q(FA2String(flRight->Item(index).Attr)); };
    flLeft->OnDirectoryChange = [this](const QString &name) { RemoteDirectoryChange(name); };
    flRight->OnDirectoryChange = [this](const QString &name) { LocalDirectoryChange(name); };
    // Switching the drive replaces the local list, which a running transfer still reads, so the
    // choice is ignored while one is under way.
    flRight->OnDriveChange = [this](const QString &drive) {
        if (!m_busy)
            m_dirList->SetCurDrive(drive);
    };
    flRight->OnFileExecute = [this](const QString &file) {
        if (!m_dirList->ExecuteFile(file))
            Fail(m_dirList->LastErrorText());
    };
    pmFTP = new QMenu(flLeft);
    pmFTP->setObjectName(QStringLiteral("pmFTP"));
    pmFTP->addAction(actFTPFileInfo);
    flLeft->ListBox()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(flLeft->ListBox(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmFTP->popup(flLeft->ListBox()->viewport()->mapToGlobal(p)); });

    pnlDownload = new QWidget(this);
    pnlDownload->setObjectName(QStringLiteral("pnlDownload"));
    auto *progress = new QHBoxLayout(pnlDownload);
    progress->setContentsMargins(4, 0, 4, 0);
    lblFtpBytes = new QLabel(pnlDownload);
    lblFtpBytes->setObjectName(QStringLiteral("lblFtpBytes"));
    lblFtpSpeed = new QLabel(pnlDownload);
    lblFtpSpeed->setObjectName(QStringLiteral("lblFtpSpeed"));
    lblFtpTime = new QLabel(pnlDownload);
    lblFtpTime->setObjectName(QStringLiteral("lblFtpTime"));
    pbFtp = new QProgressBar(pnlDownload);
    pbFtp->setObjectName(QStringLiteral("pbFtp"));
    btnFtpCancel = new QPushButton(pnlDownload);
    btnFtpCancel->setObjectName(QStringLiteral("btnFtpCancel"));
    connect(btnFtpCancel, &QPushButton::clicked, actFTPCancel, &QAction::trigger);
    progress->addWidget(lblFtpBytes);
    progress->addWidget(lblFtpSpeed);
    progress->addWidget(lblFtpTime);
    progress->addWidget(pbFtp, 1);
    progress->addWidget(btnFtpCancel);
    pnlDownload->hide();
    layout->addWidget(pnlDownload);

    pnlFtpBottom = new QWidget(this);
    pnlFtpBottom->setObjectName(QStringLiteral("pnlFtpBottom"));
    auto *bottom = new QHBoxLayout(pnlFtpBottom);
    bottom->setContentsMargins(8, 2, 8, 4);
    bottom->setSpacing(4);
    QPushButton **buttons[] = {&btnFtpF5, &btnFtpF6, &btnFtpF7, &btnFtpF8};
    QAction *actions[] = {actFtpCopy, actFtpMove, actFtpCreateDir, actFtpDelete};
    for (int i = 0; i < 4; ++i) {
        auto *b = new QPushButton(pnlFtpBottom);
        // Index 0 to 3 becomes F5 to F8, so the two arrays above must stay in the order of the
        // keys.
        b->setObjectName(QStringLiteral("btnFtpF%1").arg(i + 5));
        b->setFocusPolicy(Qt::NoFocus); // the active pane keeps the focus
        bind(b, actions[i]);
        bottom->addWidget(b, 1);
        *buttons[i] = b;
    }
    layout->addWidget(pnlFtpBottom);
}

// Sets texts only and creates nothing, but it needs every control and action to exist already.
// Texts set on the actions also reach the bound buttons. The column titles are shared by both
// lists and have to be in place before each list takes over the language.
void TFtpTab::InitLanguage()
{
    actFTPConnect->setText(MwTxt(1029));
    actFTPDisconnect->setText(MwTxt(1030));
    actFTPCancel->setText(MwTxt(1002));
    btnFtpCancel->setText(MwTxt(1002));
    actFtpCopy->setText(MwTxt(4247));
    actFtpMove->setText(MwTxt(4248));
    actFtpCreateDir->setText(MwTxt(4249));
    actFtpDelete->setText(MwTxt(4250));
    actFTPFileInfo->setText(QStringLiteral("Info"));
    lblFtpHost->setText(MwTxt(3119));
    lblFtpPort->setText(MwTxt(5116));
    lblFtpUser->setText(MwTxt(4227));
    lblFtpPassword->setText(MwTxt(4228));
    lblFTPModus->setText(MwTxt(4229));
    cbFTPModus->setItemText(0, MwTxt(4230));
    cbFTPModus->setItemText(1, MwTxt(4231));
    cbConnectType->setItemText(0, MwTxt(4232));
    cbConnectType->setItemText(1, MwTxt(4233));
    for (int c = 0; c < 5; ++c)
        TFileList::ColumnTitles[c] = MwTxt(4234 + c);
    flLeft->InitLanguage();
    flRight->InitLanguage();
    // The progress texts change with every block: labels of a fixed size for their
    // longest texts repaint alone, where a label that grows lays out the whole window.
    const TFtpProgressText longest = FtpProgressTexts(0xFFFFFFFFull, 1ull << 62, 1);
    // The longest unit is picked by its number of characters and put after a five-digit number to
    // reserve the width for the time.
    const QString time = QStringLiteral("99999 ") + std::max({MwTxt(4243), MwTxt(4244), MwTxt(4245), QStringLiteral("???")},
                                                              [](const QString &a, const QString &b) { return a.size() < b.size(); });
    const QString slowest = FtpProgressTexts(0xFFFFFFFFull, 0, 1).Speed;
    for (const auto &[label, text] : {std::pair{lblFtpBytes, longest.Bytes}, std::pair{lblFtpSpeed, slowest},
                                      std::pair{lblFtpTime, time}}) {
        const QFontMetrics fm(label->font());
        label->setFixedSize(fm.horizontalAdvance(text + QStringLiteral("  ")), label->sizeHint().height());
    }
}

// Clearing and refilling the list would overwrite the typed host and raise editTextChanged for
// each step. The text is therefore saved and put back, and signals stay blocked until it is in
// place again.
void TFtpTab::SetHosts(const std::vector<std::string> &hosts)
{
    const QString text = cbeFtpHost->currentText();
    cbeFtpHost->blockSignals(true);
    cbeFtpHost->clear();
    for (const std::string &h : hosts)
        cbeFtpHost->addItem(Q(h));
    cbeFtpHost->setEditText(text);
    cbeFtpHost->blockSignals(false);
}

void TFtpTab::SelectHost(const std::string &host)
{
    // A host missing from the history leaves what the user typed.
    const int i = cbeFtpHost->findText(Q(host), Qt::MatchFixedString);
    if (i >= 0)
        cbeFtpHost->setCurrentIndex(i);
}

void TFtpTab::Message(const QString &text)
{
    if (OnMessage && !text.isEmpty())
        OnMessage(text);
}

// The server's words are wrapped only if the reply code is 400 or more and the text really starts
// with it: code 550 with "550 No such file" is wrapped. An error raised on this side, whose text
// does not begin with the code, is returned as it is.
QString TFtpTab::FtpFailure() const
{
    // A refusal of the server is quoted as it came, after our own words.
    const std::string &text = m_ftp->LastErrorText;
    if (m_ftp->LastReplyCode >= 400 && text.rfind(std::to_string(m_ftp->LastReplyCode), 0) == 0)
        return MwTxt(62627).replace(QStringLiteral("%s"), Q(text));
    return Q(text);
}

void TFtpTab::Fail(const QString &text)
{
    Message(text);
    QApplication::beep();
}

// With a handler set, SetPermission is not called from here, so the handler has to call it if the
// tab's own actions are to follow.
void TFtpTab::Permission()
{
    if (OnPermission)
        OnPermission();
    else
        SetPermission();
}

bool TFtpTab::Ask(const QString &text)
{
    return Prompter().MessageDlg(this, text, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes) == mrYes;
}

void TFtpTab::SetPermission()
{
    const bool connected = m_ftp->GetConnected();
    const bool idle = !m_busy;
    actFtpCopy->setEnabled(idle && connected);
    actFtpMove->setEnabled(idle && connected);
    // Without a connection deleting and creating folders still work in the local pane, but not
    // while a name is being edited there, where the same keys belong to the editor. With a
    // connection both are allowed in either pane.
    const bool localFree = m_pane == LocalPane && !flRight->GetEditing();
    actFtpDelete->setEnabled(idle && (connected || localFree));
    actFtpCreateDir->setEnabled(idle && (connected || localFree));
    actFTPDisconnect->setEnabled(idle && connected);
    actFTPConnect->setEnabled(idle && !connected && !cbeFtpHost->currentText().trimmed().isEmpty());
    actFTPFileInfo->setEnabled(idle && connected);
}

// ---- connecting ----

void TFtpTab::Connect()
{
    if (m_busy || m_ftp->GetConnected())
        return;
    bool portOk = false;
    const int port = edtFtpPort->text().trimmed().toInt(&portOk);
    // The field admits five characters, so a number such as 70000 can be typed and has to be
    // refused by range. Empty or non-numeric text fails the conversion. Nothing has been changed
    // at this point, so the user can correct the port and try again.
    if (!portOk || port < 1 || port > 65535) {
        Fail(MwTxt(42003).arg(edtFtpPort->text()));
        return;
    }
    actFTPConnect->setEnabled(false);
    m_ftp->SetPort(std::to_string(port));
    const std::string host = Std(cbeFtpHost->currentText().trimmed());
    m_ftp->SetUser(Std(edtFtpUser->text()));
    m_ftp->SetPassword(Std(edtFtpPassword->text()));
    m_ftp->SetHost(host);
    const bool tls = cbxSSL->isChecked();
    m_ftp->SetUseSFTP(tls);
    auto &trusted = TfrmExplain::TrustedCertificates();
    const auto known = trusted.find(host);
    // Set for each attempt, also when nothing is stored for the host, so that the certificate of a
    // previously used host does not carry over.
    m_ftp->SetTrustedCertificate(known != trusted.end() ? known->second : std::string());
    const auto mode = static_cast<std::uint8_t>(cbConnectType->currentIndex() == 1 ? 1 : 0);
    // Held across both connection attempts. A disconnect reported in between is queued by
    // FtpDisconnect and does not clear the pane under the running code.
    SetBusy(true);
    bool ok = m_ftp->connect(mode);
    if (!ok && tls && mode == 0) {
        // A certificate no authority vouches for: the user may trust it for this session.
        const std::string text = m_ftp->LastErrorText;
        const std::string presented = m_ftp->FetchServerCertificate();
        // If the server presents the certificate already stored for this host, the failure has
        // another cause and asking again would not help. The question has No as its default, and
        // only Yes stores the certificate and repeats the connection.
        if (!presented.empty() && (known == trusted.end() || known->second != presented)) {
            const QString q = MwTxt(42002).arg(Q(host), CertificateFingerprint(presented));
            if (Prompter().MessageDlg(this, q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes) {
                trusted[host] = presented;
                m_ftp->SetTrustedCertificate(presented);
                ok = m_ftp->connect(mode);
            }
        }
        // Fetching the certificate may have emptied the error text; the one of the first attempt
        // is put back so that the failure can still be explained.
        if (!ok && m_ftp->LastErrorText.empty())
            m_ftp->LastErrorText = text;
    }
    SetBusy(false);
    if (!ok)
        Fail(FtpFailure());
    Permission();
}

// During an operation only the cancel flag is raised and the connection stays open. Otherwise the
// action is disabled first, so a second click cannot come in while the connection is being closed.
void TFtpTab::Disconnect()
{
    if (m_busy) {
        m_cancel = true;
        return;
    }
    actFTPDisconnect->setEnabled(false);
    m_ftp->Disconnect();
}

// A plain flag, not a counter: a nested pair of calls would end the outer operation too early. The
// signal at the end is what lets a queued disconnect finish, so code that clears m_busy has to go
// through here.
void TFtpTab::SetBusy(bool busy)
{
    m_busy = busy;
    if (!busy)
        emit OperationEnded();
}

void TFtpTab::FtpConnect()
{
    actFTPDisconnect->setEnabled(true);
    // Called directly because Connect still holds the busy flag at this time, and RefreshPane
    // would return without listing anything.
    ListPane(RemotePane);
    flLeft->SetItemIndex(flLeft->Count() > 0 ? 0 : -1);
    flLeft->SetDirectory(Q(m_ftp->CurrentDir));
    SetFTPWindow(RemotePane);
    Permission();
}

void TFtpTab::FtpDisconnect()
{
    // A connection lost inside an operation: that operation still walks the
    // remote entries, so they go once it has ended.
    if (m_busy) {
        m_disconnectQueued = true;
        return;
    }
    flLeft->Clear();
    actFTPDisconnect->setEnabled(false);
    actFTPConnect->setEnabled(true);
    Permission();
}

// ---- panes ----

void TFtpTab::SetFTPWindow(int pane)
{
    // m_pane is changed before Activate, so a focus event raised by it finds its pane already
    // current and eventFilter does not call back in here. The other pane is reached as 1 - pane,
    // which relies on the two pane constants being 0 and 1.
    if (pane != m_pane) {
        m_pane = pane;
        Pane(1 - pane)->Deactivate();
        if (isVisible())
            Pane(pane)->Activate();
    }
    Permission();
}

// Reads one pane again while keeping the focused entry: it is saved before the list is emptied and
// looked up again once the new entries are in. On failure the reason goes to the message log
// without a beep, the pane is left empty and the result is false.
bool TFtpTab::ListPane(int pane)
{
    TFileList *fl = Pane(pane);
    fl->SaveFocused();
    fl->ClearDir();
    TFindDataList list;
    bool ok;
    if (pane == RemotePane) {
        ok = m_ftp->GetConnected() && m_ftp->ListDirectory(&list, true);
        if (!ok)
            Message(FtpFailure());
    } else {
        ok = m_dirList->ListDirectory(list);
        if (!ok)
            Message(m_dirList->LastErrorText());
    }
    // A listing that broke off may have left some entries; they are dropped so that part of a
    // folder is not shown as the whole.
    if (!ok)
        list.clear();
    fl->SetItems(list);
    fl->RestoreFocused();
    return ok;
}

// For refreshes asked for from outside a running operation. While one is running it returns
// silently, because a new listing would replace the entries that operation is still reading.
void TFtpTab::RefreshPane(int pane)
{
    if (m_busy || (pane == RemotePane && !m_ftp->GetConnected()))
        return;
    ListPane(pane);
}

// Comes while CWD is still running and the busy flag is set, so it lists directly. The directory
// is read from m_ftp, since the server decides what a change of folder led to.
void TFtpTab::FtpPathChange()
{
    ListPane(RemotePane);
    flLeft->SetDirectory(Q(m_ftp->CurrentDir));
}

// Does not go through ListPane, because a new folder starts at its first entry instead of keeping
// the old focus. An empty folder gets no current entry.
void TFtpTab::LocPathChange()
{
    flRight->ClearDir();
    TFindDataList list;
    if (!m_dirList->ListDirectory(list))
        Message(m_dirList->LastErrorText());
    flRight->SetItems(list);
    flRight->SetItemIndex(flRight->Count() > 0 ? 0 : -1);
    flRight->SetDirectory(m_dirList->Path());
}

void TFtpTab::RemoteDirectoryChange(const QString &name)
{
    if (m_busy)
        return;
    // The folder's name has to be taken before CWD changes CurrentDir. After going up from "/a/b"
    // the entry "b" is selected in the listing of "/a", so the user stays where he came from.
    const QString came = LastComponent(Q(m_ftp->CurrentDir));
    SetBusy(true);
    const bool ok = m_ftp->CWD(Std(name));
    SetBusy(false);
    if (!ok)
        Fail(FtpFailure());
    flLeft->SelectItem(came);
}

void TFtpTab::LocalDirectoryChange(const QString &name)
{
    if (m_busy)
        return;
    const QString path = m_dirList->Path();
    const QString came = LastComponent(path);
    if (name == QLatin1String("..")) {
        // Going up cuts the path at its last slash: "/a/b" has it at 2 and becomes "/a". For "/a"
        // it is at 0, and cutting there would leave an empty path, so "/" is set instead.
        const int cut = path.lastIndexOf(QLatin1Char('/'));
        m_dirList->SetCurDir(cut <= 0 ? QStringLiteral("/") : path.left(cut));
    } else {
        m_dirList->SetCurDir(name);
    }
    flRight->SelectItem(came);
}

// Builds the drive selection again and marks the entry whose root equals the current drive. It
// ends by listing the current folder, so the local selection goes back to the first entry.
void TFtpTab::RefreshDrives()
{
    flRight->ClearDrives();
    for (int i = m_dirList->GetDriveCount() - 1; i >= 0; --i) {
        const TDriveEntry *d = m_dirList->GetDriveEntry(i);
        flRight->AddDrive(d, d->Root == m_dirList->Drive());
    }
    LocPathChange();
}

// An unchanged or empty name and the ".." entry are turned away without a message, as nothing was
// really asked for. On success the entry is changed in place and the folder is not read again.
void TFtpTab::PaneRename(int pane, int index, const QString &newName)
{
    TFileList *fl = Pane(pane);
    if (m_busy || index < 0 || index >= fl->Count() || newName.isEmpty())
        return;
    TFindData &fd = fl->Item(index);
    const QString old = Q(fd.Name);
    if (old == newName || fd.Name == "..")
        return;
    // A rename onto a listed name would replace that file: the server's RNTO and
    // a plain rename both do. A server may fold case, so its names count without it.
    const Qt::CaseSensitivity cs = pane == RemotePane ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // The entry itself is left out, so changing only the case of its own name is possible. With
    // "readme" listed on the server, renaming another file to "README" is refused; in the local
    // pane both names may exist side by side.
    for (int i = 0; i < fl->Count(); ++i) {
        if (i != index && Q(fl->Item(i).Name).compare(newName, cs) == 0) {
            Fail(MwTxt(62634).arg(newName, old));
            Permission();
            return;
        }
    }
    bool ok;
    if (pane == RemotePane) {
        // While the flag is set, a lost connection does not clear the pane. Without it
        // FtpDisconnect could remove the entries during the call, and `fd`, which is used again
        // below, would refer to one that is gone.
        SetBusy(true);
        ok = m_ftp->RenameFile(fd.Name, Std(newName));
        SetBusy(false);
        if (!ok)
            Fail(FtpFailure());
    } else {
        ok = fd.IsDirectory() ? m_dirList->RenameDir(old, newName) : m_dirList->RenameFile(old, newName);
        if (!ok)
            Fail(m_dirList->LastErrorText());
    }
    if (ok) {
        fd.Name = Std(newName);
        fd.ShortName = fd.Name;
        fl->ItemsChanged();
    }
    Permission();
}

void TFtpTab::PaneResize(int pane, int column, int width)
{
    // Resizing the other pane's column reports back here through its own OnResize. The flag stops
    // that echo, and it also keeps the widths ApplyLayout sets from being stored as if the user
    // had chosen them.
    if (m_syncingColumns)
        return;
    m_syncingColumns = true;
    Pane(1 - pane)->Header()->resizeSection(column, width);
    m_syncingColumns = false;
    if (TSettingsDefinition *s = GlobalSettings())
        if (std::int32_t *w = ColumnSetting(*s, column))
            *w = width;
}

void TFtpTab::ShowFileInfo()
{
    if (!m_ftp->GetConnected())
        return;
    TfrmExplain *w = ExplainWindow(window());
    w->LoadText(Q(m_ftp->DirInfo()));
    w->show();
    w->raise();
    w->update();
}

// ---- keys ----

bool TFtpTab::eventFilter(QObject *watched, QEvent *event)
{
    // -1 stands for a widget that is neither list, such as a rename editor or the splitter.
    const int pane = watched == flLeft->ListBox() ? RemotePane : watched == flRight->ListBox() ? LocalPane : -1;
    if (watched == spFtp && event->type() == QEvent::Resize)
        ApplyLayout();
    // Clicking or tabbing into a list makes its pane the active one. The comparison with m_pane
    // keeps a focus event caused by SetFTPWindow from starting it again.
    if (pane >= 0 && event->type() == QEvent::FocusIn && pane != m_pane)
        SetFTPWindow(pane);
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (key && (pane >= 0 || watched == flLeft->RenameEditor() || watched == flRight->RenameEditor()))
        if (HandleKey(static_cast<QKeyEvent *>(event), pane >= 0))
            return true;
    return QWidget::eventFilter(watched, event);
}

// Handles press and release alike and returns true for the keys it takes, also for the half of the
// pair on which it does nothing, so neither half reaches the widget. False lets the widget treat
// the key as usual.
bool TFtpTab::HandleKey(QKeyEvent *e, bool inList)
{
    const bool press = e->type() == QEvent::KeyPress;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool connected = m_ftp->GetConnected();
    // Space, Insert and Delete belong to a text field that has the focus; only a
    // pane's list takes them as commands on its entries.
    QWidget *focus = QApplication::focusWidget();
    inList = inList || focus == flLeft->ListBox() || focus == flRight->ListBox();
    // The rename editor may have closed since the rules last ran.
    SetPermission();
    // Keys go through the action, so a command that SetPermission has disabled, for instance
    // during a transfer, cannot be started from the keyboard either.
    auto run = [this](QAction *a) {
        if (a->isEnabled())
            a->trigger();
    };
    switch (e->key()) {
    case Qt::Key_F5:
        if (!connected)
            return false;
        if (press)
            run(actFtpCopy);
        break;
    case Qt::Key_F6:
        // Renaming with Shift+F6 needs no connection in the local pane, so the key is given up
        // only where the remote pane is active and not connected.
        if (m_pane == RemotePane && !connected)
            return false;
        if (!press)
            break;
        if (mods & Qt::ShiftModifier) {
            if (!m_busy)
                Pane(m_pane)->Rename();
        } else {
            run(actFtpMove);
        }
        break;
    case Qt::Key_F7:
        if (press)
            run(actFtpCreateDir);
        break;
    case Qt::Key_F8: // deletes when released
        if (!press)
            run(actFtpDelete);
        break;
    case Qt::Key_Delete:
        if (!inList)
            return false;
        if (press)
            run(actFtpDelete);
        break;
    case Qt::Key_Space:
    case Qt::Key_Insert: {
        if (!inList)
            return false;
        TFileList *fl = Pane(m_pane);
        const int i = fl->ItemIndex();
        if (press && i >= 0) {
            // Toggles the mark and moves one entry down, so holding the key marks a run of files.
            // On the last entry the position stays: with five entries, index 4 is not below 4.
            fl->SetSelected(i, !fl->GetSelected(i));
            if (i < fl->Count() - 1)
                fl->SetItemIndex(i + 1);
        }
        break;
    }
    case Qt::Key_R:
        if (!ctrl)
            return false;
        if (press)
            RefreshPane(m_pane);
        break;
    case Qt::Key_Tab: // switches when released; the press must not reach the page control
        if (!ctrl)
            return false;
        if (!press)
            SetFTPWindow(1 - m_pane);
        break;
    default: return false;
    }
    // Tells the owner about the state after the command. The call further up refreshes only the
    // tab's own actions, before the key is looked at.
    if (press)
        Permission();
    return true;
}

// ---- layout ----

void TFtpTab::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The first showing fills the hosts and drives and makes the local pane active. Later ones
    // keep folder, selection and layout and only evaluate the rules again.
    if (!m_shown) {
        m_shown = true;
        if (TSettingsDefinition *s = GlobalSettings())
            SetHosts(s->HostNames);
        RefreshDrives();
        flLeft->Deactivate();
        flRight->Activate();
        ApplyLayout();
    }
    Permission();
}

void TFtpTab::ApplyLayout()
{
    TSettingsDefinition *s = GlobalSettings();
    if (!s)
        return;
    const int avail = spFtp->width() - spFtp->handleWidth();
    // Before the splitter has been given a size there is nothing to share out; its resize event
    // calls this again.
    if (avail <= 0)
        return;
    // With 1000 pixels and a setting of 40 the panes get 400 and 600. Neither goes below 30, the
    // minimum width set for the lists.
    const int left = std::max(30, static_cast<int>(std::nearbyint(avail * s->FtpWidth / 100.0)));
    const int right = std::max(30, avail - left);
    spFtp->setSizes({left, right});
    const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int rest = s->WidthExt + s->WidthSize + s->WidthDate + s->WidthAttr;
    // The name columns of the two panes may differ in width here. Without the flag PaneResize
    // would copy each one to the other pane and write it into the settings.
    m_syncingColumns = true;
    for (int pane : {RemotePane, LocalPane}) {
        QHeaderView *h = Pane(pane)->Header();
        const int width = pane == RemotePane ? left : right;
        // The name column takes what the scroll bar, the four fixed columns and a margin of 4
        // leave: a pane of 400 with a scroll bar of 16 and 200 for the others gives 180. In a
        // narrow pane it stops at 20, and the columns are then wider than the pane.
        const int widths[5] = {std::max(20, width - scroll - rest - 4), s->WidthExt, s->WidthSize, s->WidthDate,
                               s->WidthAttr};
        for (int c = 0; c < 5; ++c)
            h->resizeSection(c, widths[c]);
    }
    m_syncingColumns = false;
}

} // namespace vnt
