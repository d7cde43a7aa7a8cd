/*
 * Runs a terminal page from host entry to session end. Connect hands the port and host text to the
 * terminal and starts the session; the terminal reports back through callbacks set in the
 * constructor, which lead to TermSetting, SessionConnected and SessionClosed. Those last two keep
 * m_connected and, with Connect, the enabled state of the two session actions. The settings object
 * supplies the host list and terminal settings, and it gains a host once a session to it has been
 * made.
 */
#include "workbench/VNTTermPage.h"

#include "core/VNTStringList.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTEmulVT.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSettingsDlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace vnt {

namespace {

// A failed lookup and an empty text both end in the fallback, so a caption is not left blank and
// no exception reaches InitLanguage.
QString PageTxt(int id, const char *fallback)
{
    std::string t;
    try {
        t = LocText(id);
    } catch (...) {
    }
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

} // namespace

void ApplyTermSetting(TnEmulVT &term, const TTermSetting &t)
{
    term.SetUpperLock(t.UpperLock);
    term.SetLocalEcho(t.LocalEcho);
    term.SetAutoCR(t.AutoCR);
    term.SetAutoLF(t.AutoLF);
    term.SetXlat(t.Xlat);
    term.SetMonoChrome(t.MonoChrome);
    term.SetRows(t.Rows);
    term.SetCols(t.Cols);
    term.SetLineHeight(t.LineHeight);
    term.SetLineZoom(t.LineZoom);
    term.SetCharZoom(t.CharZoom);
    term.SetGraphicDraw(t.GraphicDraw);
    term.SetKeys(t.Keys);
    term.SetScrollBack(0);
    term.SetTermFont(TermSettingFont(t));
}

QFont TermSettingFont(const TTermSetting &t)
{
    // A size of 0 or below becomes 12, because QFont does not accept such point sizes; a stored 9
    // stays 9.
    QFont font(QString::fromStdString(t.FontName), t.FontSize > 0 ? t.FontSize : 12);
    font.setFixedPitch(t.FontPitch == 1);
    font.setBold(t.Style & fsBold);
    font.setItalic(t.Style & fsItalic);
    font.setUnderline(t.Style & fsUnderline);
    font.setStrikeOut(t.Style & fsStrikeOut);
    return font;
}

TTermPage::TTermPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TermPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    pnlTerm = new QWidget(this);
    pnlTerm->setObjectName(QStringLiteral("pnlTerm"));
    auto *bar = new QHBoxLayout(pnlTerm);
    bar->setContentsMargins(4, 4, 4, 0);
    lblHost = new QLabel(QStringLiteral("Hostname / IP:"), pnlTerm);
    lblHost->setObjectName(QStringLiteral("lblHost"));
    cbeHost = new QComboBox(pnlTerm);
    cbeHost->setObjectName(QStringLiteral("cbeHost"));
    cbeHost->setEditable(true);
    // Pressing Enter in the field must not add an item: entries come from the settings' host list
    // through RefreshHosts.
    cbeHost->setInsertPolicy(QComboBox::NoInsert);
    cbeHost->setMinimumContentsLength(20);
    lblHost->setBuddy(cbeHost);
    lblPort = new QLabel(QStringLiteral("Port:"), pnlTerm);
    lblPort->setObjectName(QStringLiteral("lblPort"));
    // The port is kept as text and passed on as text, so a service name fits here as well as a
    // number.
    edtPort = new QLineEdit(QStringLiteral("telnet"), pnlTerm);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    edtPort->setMaximumWidth(90);
    lblPort->setBuddy(edtPort);

    auto action = [this](const char *name, const QString &caption) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actConnect = action("actTermConnect", QStringLiteral("Verbinden"));
    actDisconnect = action("actTermDisconnect", QStringLiteral("Trennen"));
    actSettings = action("actTermSettings", QStringLiteral("Einstellungen"));
    actDisconnect->setEnabled(false);
    // Connect rethrows for its callers, and an exception must not leave a Qt slot, so the button's
    // path ends in a message box here.
    connect(actConnect, &QAction::triggered, this, [this] {
        try {
            Connect();
        } catch (const std::exception &e) {
            Prompter().MessageDlg(this, QString::fromStdString(e.what()), TMsgDlgType::mtError, mbOK, mbOK);
        }
    });
    connect(actDisconnect, &QAction::triggered, this, [this] { Disconnect(); });
    connect(actSettings, &QAction::triggered, this, [this] { ShowSettings(); });
    auto button = [this](QAction *a, const char *name) {
        auto *b = new QToolButton(pnlTerm);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    btnConnect = button(actConnect, "btnConnect");
    btnDisconnect = button(actDisconnect, "btnDisconnect");
    btnSettings = button(actSettings, "btnSettings");
    bar->addWidget(lblHost);
    bar->addWidget(cbeHost, 1);
    bar->addWidget(lblPort);
    bar->addWidget(edtPort);
    bar->addWidget(btnConnect);
    bar->addWidget(btnDisconnect);
    bar->addWidget(btnSettings);
    layout->addWidget(pnlTerm);

    Term = new TnEmulVT(this);
    layout->addWidget(Term, 1);
    Term->OnSetting = [this](TnEmulVT *, const QString &host) { TermSetting(host); };
    Term->OnSessionConnected = [this](TnEmulVT *) { SessionConnected(); };
    Term->OnSessionClosed = [this](TnEmulVT *, const QString &error) { SessionClosed(error); };
}

TTermPage::~TTermPage()
{
    // No events into a page that is going.
    Term->OnSessionClosed = nullptr;
    Term->OnSessionConnected = nullptr;
    Term->Disconnect();
}

// The result can still be null when neither source has settings, so callers test it before use.
TSettingsDefinition *TTermPage::CurSettings() const
{
    return Settings ? Settings : GlobalSettings();
}

void TTermPage::InitLanguage()
{
    actConnect->setText(PageTxt(1029, "Verbinden"));
    actDisconnect->setText(PageTxt(1030, "Trennen"));
    actSettings->setText(PageTxt(1031, "Einstellungen"));
    lblPort->setText(PageTxt(5116, "Port:"));
}

void TTermPage::RefreshHosts()
{
    TSettingsDefinition *s = CurSettings();
    if (!s)
        return;
    // Clearing and refilling would otherwise signal index and text changes to listeners for states
    // that last only during the rebuild.
    const QSignalBlocker block(cbeHost);
    // Both texts have to be read before clear() empties the field. An index of -1 means that no
    // entry is selected and the text was typed freely.
    const QString selected = cbeHost->currentIndex() >= 0 ? cbeHost->currentText() : QString();
    const QString typed = cbeHost->currentText();
    cbeHost->clear();
    for (const std::string &h : s->HostNames)
        cbeHost->addItem(QString::fromStdString(h));
    const int at = selected.isEmpty() ? -1 : cbeHost->findText(selected, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Adding the first item to an empty combo selects it, so the index is set even when it is -1.
    cbeHost->setCurrentIndex(at);
    // Free text "alpha" typed with no entry selected is put back, still unselected even if the
    // list now holds it. A selected "beta" that has left the list gives an empty field instead.
    if (at < 0)
        cbeHost->setEditText(selected.isEmpty() ? typed : QString());
}

void TTermPage::ProposeHost(const QString &host)
{
    if (m_connected)
        return;
    cbeHost->setCurrentIndex(cbeHost->findText(host, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TTermPage::Connect()
{
    // Paints the page at once, before the connection attempt, instead of waiting for the event
    // loop.
    repaint();
    // After a successful start the action stays disabled until SessionClosed enables it; the catch
    // block covers an attempt that throws.
    actConnect->setEnabled(false);
    try {
        // The old session is closed before port and host change, and both are set before
        // RestoreOptions and Connect run.
        Term->Disconnect();
        Term->Port = edtPort->text();
        Term->HostName = cbeHost->currentText();
        Term->RestoreOptions();
        Term->Connect();
    } catch (...) {
        actConnect->setEnabled(true);
        throw;
    }
}

void TTermPage::Disconnect()
{
    // Actions and m_connected are not touched here; they follow when the terminal raises
    // OnSessionClosed.
    Term->Disconnect();
}

void TTermPage::ShowSettings()
{
    TSettingsDefinition *s = CurSettings();
    if (!s)
        return;
    TfrmSettings dlg(this, *s);
    dlg.SetInitialPage(4);
    // The dialog's result is not used, and this method does not reapply anything to the terminal;
    // TermSetting looks the settings up afresh each time it is called.
    Prompter().ExecDialog(dlg);
}

void TTermPage::TermSetting(const QString &host)
{
    TSettingsDefinition *s = CurSettings();
    if (!s)
        return;
    // A host without a terminal setting leaves the terminal as it is.
    if (const TTermSetting *t = s->GetTerminal(host.toStdString()))
        ApplyTermSetting(*Term, *t);
}

void TTermPage::SessionConnected()
{
    // Set before OnConnectedChange is raised, so a listener that asks Connected() already gets
    // true.
    m_connected = true;
    actDisconnect->setEnabled(true);
    // What the user types next is for the session, not for the host or port field.
    if (QWidget *f = QApplication::focusWidget(); !f || f == this || isAncestorOf(f))
        Term->setFocus(Qt::OtherFocusReason);
    if (OnConnectedChange)
        OnConnectedChange(true);
    TSettingsDefinition *s = CurSettings();
    // The name is trimmed for the list, so " db1 " is stored as "db1"; a blank field adds nothing.
    const std::string host = cbeHost->currentText().trimmed().toStdString();
    if (!s || host.empty())
        return;
    // A host already listed ends the method, so OnHostsChanged is raised only when the list has
    // grown.
    for (const std::string &h : s->HostNames)
        if (SameTextAscii(h, host))
            return;
    s->HostNames.push_back(host);
    if (OnHostsChanged)
        OnHostsChanged();
}

void TTermPage::SessionClosed(const QString &error)
{
    actDisconnect->setEnabled(false);
    actConnect->setEnabled(true);
    // The old state tells a lost session from a failed attempt. With an error text, a lost session
    // raises OnConnectedChange(false) and OnAddMessage; a failed attempt raises OnAddMessage and
    // shows the message box, but no change, since listeners were never told of a connection.
    const bool was = m_connected;
    m_connected = false;
    if (ClearOnClose) {
        Term->Clear();
        Term->repaint();
    }
    if (was && OnConnectedChange)
        OnConnectedChange(false);
    // An empty error is an ordinary close and gives no message.
    if (!error.isEmpty()) {
        if (OnAddMessage)
            OnAddMessage(error);
        // A session that could not be made is reported like a failed connect.
        if (!was)
            Prompter().MessageDlg(this, error, TMsgDlgType::mtError, mbOK, mbOK);
    }
}

} // namespace vnt
