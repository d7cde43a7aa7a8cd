/*
 * Shows query plans, files left by statements and given text in one read-only editor window.
 * LoadExplain and LoadFile decide whether the file can be read from this computer's disk;
 * otherwise fetch copies it over FTP to a temporary file, and loadLocal puts the content into the
 * editor. FConn supplies host, port and login through its definition, so without a connection no
 * remote file can be fetched. Certificates the user accepts go into a static map that later
 * fetches consult.
 */
#include "workbench/VNTExplainWnd.h"

#include "core/VNTDef.h"
#include "core/VNTFileTools.h"
#include "core/VNTFtp.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "workbench/VNTEditorSettings.h"

#include <Qsci/qsciscintilla.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QPointer>
#include <QVBoxLayout>

namespace vnt {

namespace {

// A QPointer turns null by itself when the window is destroyed, whoever deletes it, so testing it
// is enough to know whether the window exists.
QPointer<TfrmExplain> &theWindow()
{
    static QPointer<TfrmExplain> w;
    return w;
}

QString machineName()
{
    return QSysInfo::machineHostName();
}

// A server on this computer: its files are read from the disk, never over FTP.
bool isThisMachine(const std::string &hostName)
{
    const QString host = QString::fromStdString(hostName);
    return host.compare(machineName(), Qt::CaseInsensitive) == 0 ||
           host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Marker lines are dropped and the rest is joined before decoding, so the line wrapping of the PEM
// text does not change the result. The 32 hash bytes give 95 characters: 64 digits and 31 colons.
QString CertificateFingerprint(const std::string &pem)
{
    QByteArray b64;
    for (const QByteArray &line : QByteArray::fromStdString(pem).split('\n'))
        if (!line.startsWith("-----"))
            b64 += line.trimmed();
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromBase64(b64), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex(':')).toUpper();
}

// An existing window keeps its parent and the argument is ignored. The window deletes itself on
// closing, so ask here again instead of keeping the pointer.
TfrmExplain *ExplainWindow(QWidget *parent)
{
    if (!theWindow())
        theWindow() = vntCreateForm<TfrmExplain>(parent);
    return theWindow();
}

TfrmExplain *ExistingExplainWindow() { return theWindow(); }

// Held in memory for the life of the process. The key is the host as the server definition spells
// it, so two spellings of one host have separate entries.
std::map<std::string, std::string> &TfrmExplain::TrustedCertificates()
{
    static std::map<std::string, std::string> m;
    return m;
}

TfrmExplain::TfrmExplain(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmExplain"))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A helper window: closing the main window ends the program even while it is open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Explain-Ausgabe"));
    smmoExplain = new QsciScintilla(pnlClient);
    smmoExplain->setObjectName("smmoExplain");
    smmoExplain->setReadOnly(true);
    smmoExplain->setUtf8(true);
    // Matters only while there are no settings; otherwise ApplyEditorOptions below replaces this
    // font.
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    smmoExplain->setFont(f);
    if (!pnlClient->layout())
        new QVBoxLayout(pnlClient);
    pnlClient->layout()->addWidget(smmoExplain);
    if (TSettingsDefinition *s = GlobalSettings())
        ApplyEditorOptions(*smmoExplain, s->EditOptions);
    // A text window: wide enough for a plan's or a log's lines, even from a size
    // kept from an earlier run.
    setMinimumSize(400, 300);
    resize(720, 520);
}

TfrmExplain::~TfrmExplain()
{
    // The QPointer resets itself only later, in the base class destructors; until then
    // ExplainWindow() would hand out a half-destroyed window. The comparison keeps another
    // instance from clearing the reference.
    if (theWindow() == this)
        theWindow() = nullptr;
}

void TfrmExplain::CloseForm() { close(); }

void TfrmExplain::SettingChange()
{
    if (TSettingsDefinition *s = GlobalSettings())
        ApplyEditorOptions(*smmoExplain, s->EditOptions);
}

void TfrmExplain::FormShow()
{
    TfrmVLForm::FormShow();
    SettingChange();
}

void TfrmExplain::LoadText(const QString &text) { smmoExplain->setText(text); }

std::string TfrmExplain::defValue(const char *key) const
{
    if (!FConn)
        return {};
    Ref<IVNTDefinition> def = FConn->GetDefinition();
    return def ? def->GetAsString(key) : std::string();
}

// An empty but readable file counts as shown. If the file cannot be opened, the previous text
// stays in the editor.
bool TfrmExplain::loadLocal(const std::string &file)
{
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    smmoExplain->setText(QString::fromUtf8(f.readAll()));
    return true;
}

// Gives the path of the copy, or an empty string when the definition, the user's consent, the
// connection or the transfer fails. If the host presents no certificate, connect is called only
// after a Yes; No is the default answer to both questions.
std::string TfrmExplain::fetch(const std::string &remote)
{
    Ref<IVNTDefinition> def = FConn ? FConn->GetDefinition() : Ref<IVNTDefinition>();
    if (!def)
        return {};
    const std::string host = def->GetAsString("HOSTNAME");
    TVNTFtp ftp;
    ftp.SetProxy(std::string(), 0); // straight to the host
    ftp.SetHost(host);
    const std::string port = def->GetAsString("FTPPORT");
    if (!port.empty())
        ftp.SetPort(port);
    ftp.SetUser(GetDefinitionSecret(def.get(), "LOGIN"));
    ftp.SetPassword(GetDefinitionSecret(def.get(), "PASSWORD"));

    const std::string presented = ftp.FetchServerCertificate();
    bool connected = false;
    if (!presented.empty()) {
        ftp.SetUseSFTP(true);
        auto &trusted = TrustedCertificates();
        // An earlier acceptance counts only while the host presents exactly the same certificate;
        // a changed one is treated like an unknown one.
        if (auto it = trusted.find(host); it != trusted.end() && it->second == presented)
            ftp.SetTrustedCertificate(presented);
        connected = ftp.connect(0);
        // There is no question if the stored certificate equals the one presented: it was already
        // passed on, and a Yes would change nothing. Reading trusted[host] creates an empty entry
        // for an unknown host, which the erase after this block removes.
        if (!connected && trusted[host] != presented) {
            // Not vouched for by the system's authorities: the user may trust it.
            const QString q = LocTxt(42002).arg(QString::fromStdString(host), CertificateFingerprint(presented));
            if (ShowMessage(q, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes) {
                trusted[host] = presented;
                ftp.SetTrustedCertificate(presented);
                connected = ftp.connect(0);
            }
        }
        if (trusted[host].empty())
            trusted.erase(host);
    } else {
        const QString q = LocTxt(42001).arg(QString::fromStdString(host));
        if (ShowMessage(q, TMsgDlgType::mtWarning, mbYes | mbNo, mbNo) != mrYes)
            return {};
        connected = ftp.connect(0);
    }
    if (!connected)
        return {};
    const std::string local = TempFileName("explain", true, std::string());
    if (local.empty())
        return {};
    if (!ftp.ReadFile(remote, local, false)) {
        // The caller gets only an empty string and could not find a partial file to delete it.
        QFile::remove(QString::fromStdString(local));
        ftp.Disconnect();
        return {};
    }
    ftp.Disconnect();
    return local;
}

bool TfrmExplain::LoadExplain()
{
    if (!FConn)
        return false;
    HelpContext = 0;
    std::string driver;
    FConn->GetConnectionID(driver);
    setWindowTitle(QString::fromStdString(driver + " " + defValue("HOSTNAME")));
    std::string remote;
    std::string local = PrivateTempDir();
    if (!local.empty() && local.back() != '/')
        local += '/';
    // With 0, `local` names the file to show; otherwise `remote` names it on the server. The error
    // message below picks the name by the same rule.
    const int rc = FConn->LoadExplainFile(remote, local);
    bool ok = false;
    if (rc == 0) {
        ok = loadLocal(local);
    } else if (!remote.empty() && isThisMachine(defValue("HOSTNAME")) && QFileInfo::exists(QString::fromStdString(remote))) {
        ok = loadLocal(remote);
    } else {
        // Also reached when the host is this computer but the file is not on its disk.
        const std::string copy = fetch(remote);
        ok = !copy.empty() && loadLocal(copy);
    }
    if (!ok)
        ShowMessage(LocTxt(5121).replace("%s", QString::fromStdString(rc == 0 ? local : remote)), TMsgDlgType::mtError, mbOK,
                    mbOK);
    return ok;
}

void TfrmExplain::LoadFile(const QString &path)
{
    HelpContext = 1600;
    setWindowTitle(path);
    const std::string host = defValue("HOSTNAME");
    const QString programDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    const QString folder = QFileInfo(path).absolutePath();
    // A file beside the program is local even when the connection's host is another computer: with
    // the program in /opt/app, /opt/app/out.txt is read from the disk.
    const bool local = isThisMachine(host) || folder.compare(programDir, Qt::CaseInsensitive) == 0;
    if (local) {
        // The file a statement left on this computer: shown, then removed.
        if (loadLocal(path.toStdString()))
            QFile::remove(path);
        else
            ShowMessage(LocTxt(5121).replace("%s", path), TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    const std::string copy = FConn ? fetch(path.toStdString()) : std::string();
    if (copy.empty()) {
        ShowMessage(LocTxt(42000).replace("%s", QString::fromStdString(host) + ":" + path), TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    // FConn is set here, since without it `copy` is empty and the method has returned. The
    // server's file is deleted only after a successful fetch, so a failed one leaves it in place.
    FConn->DelServerFile(path.toStdString());
    loadLocal(copy);
    QFile::remove(QString::fromStdString(copy));
}

} // namespace vnt
