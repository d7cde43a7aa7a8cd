/*
 * Asks for the name, dbspace and log mode of a new Informix database, and supplies the questions
 * that the telnet and debugger code put to the user. The form fills its lists when shown, and
 * accepting it copies the choices into its fields; the dialog object then turns those into IFX_
 * lines for the shared create routine. The Install functions register callbacks, so they must run
 * before the code that asks.
 */
#include "engines/informix/dialogs/VNTIfxCreateDB.h"
#include "engines/informix/debug/VNTIfxDebugProc.h"
#include "ui/LimitDebug.h"

#include "core/VNTCreateDBDialogBase.h"
#include "core/VNTObject.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "engines/informix/admin/VNTIfxTelnet.h"
#include "engines/informix/VNTIfxTexts.h"
#include "ui/VNTPrompter.h"

#include <QAction>
#include <QApplication>
#include <QThread>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>

#include <mutex>

namespace vnt {

// ---------------------------------------------------------------------------
// The form

TfrmCreateDB::TfrmCreateDB(QWidget *parent) : TfrmCreateDBForm(parent, QStringLiteral("frmCreateDB"))
{
    if (miAnsicht)
        miAnsicht->menuAction()->setVisible(false);
}

void TfrmCreateDB::InitLanguage()
{
    TfrmCreateDBForm::InitLanguage();
    // Clearing the list loses the selection, so the index is kept and set again below. With
    // nothing chosen it is -1, which also undoes the first entry that Qt selects by itself when an
    // empty list is filled.
    const int mode = cbLogMode->currentIndex();
    cbLogMode->clear();
    for (int id = 52211; id <= 52214; ++id) {
        // The engine's texts, also before the engine registered them.
        const QString text = LocTxt(id);
        cbLogMode->addItem(text.isEmpty() ? QString::fromUtf8(IfxText(id)) : text);
    }
    cbLogMode->setCurrentIndex(mode);
    lblDBSpace->setText(LocTxt(31006));
    lblLogMode->setText(LocTxt(31007));
}

void TfrmCreateDB::FormShow()
{
    // Emptied first, so that showing the form again does not list the spaces twice.
    cbDBSpace->clear();
    TStringList spaces;
    if (Ref<IVNTConnection> c = Conn())
        if (Ref<IVNTConnectionMeta> meta = c->GetMeta())
            meta->ListDBSpace(std::string(), spaces);
    for (int i = 0; i < spaces.Count(); ++i)
        cbDBSpace->addItem(QString::fromStdString(spaces[i]));
    TfrmVLForm::FormShow();
    if (mmoMessage)
        mmoMessage->setVisible(false);
    // Handle 1 is the bar between the first two panes; Qt keeps handle 0 hidden by itself.
    if (spClient)
        spClient->handle(1)->setVisible(false);
}

void TfrmCreateDB::btnAcceptClick()
{
    // An incomplete form stays open without a message. With no connection the dbspace list gets no
    // entries from the server, so there may be nothing to accept.
    if (edtDBName->text().isEmpty() || cbDBSpace->currentIndex() < 0 || cbLogMode->currentIndex() < 0)
        return;
    DBName = edtDBName->text();
    DBSpace = cbDBSpace->currentText();
    // The position in the list is the log mode, 0 to 3, so the order of the texts 52211 to 52214
    // must stay.
    LogMode = cbLogMode->currentIndex();
    accept();
}

// ---------------------------------------------------------------------------
// The dialog object

namespace {

class TVNTIfxCreateDialogImpl final : public TVNTCreateDBDialogBase {
public:
    int Execute(std::string &database, TVNTCreateDBEvent create) override
    {
        TfrmCreateDB form;
        // The lambda holds the form by reference and reads its fields when called, after
        // btnAcceptClick has set them. The third log mode entry gives IFX_LOGMODE=2.
        return RunCreateDBForm(form, *this, database, create, [&form](TStringList &lines) {
            lines.Add("IFX_DBNAME=" + form.DBName.toStdString());
            lines.Add("IFX_DBSPACE=" + form.DBSpace.toStdString());
            lines.Add("IFX_LOGMODE=" + std::to_string(form.LogMode));
        });
    }
};

} // namespace

IVNTCreateDBDialog *IfxCreateDBDialog()
{
    // Made on the first call and shared by later ones; the static Ref keeps its hold, so the
    // caller gets a borrowed pointer.
    static Ref<IVNTCreateDBDialog> dialog(
        static_cast<IVNTCreateDBDialog *>(TVNTObject::Create<TVNTIfxCreateDialogImpl>()));
    return dialog.get();
}

void InstallIfxTelnetQuestion()
{
    SetIfxTelnetConfirm([](const std::string &host) {
        QString text = QString::fromUtf8(IfxText(52300));
        text.replace(QLatin1String("%s"), QString::fromStdString(host));
        // No is the default button, and closing the question counts as no.
        return Prompter().MessageDlg(nullptr, text, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
    });
}

void InstallIfxDebugLimitDialog()
{
    SetIfxDebugLimit([](const std::string &text, const TStringList &vars, int &first, int &last,
                        TStringList &selected) {
        // A modal dialog needs the main thread; elsewhere the routine stays too large.
        if (!qApp || QThread::currentThread() != qApp->thread())
            return false;
        auto *d = vntCreateForm<TfrmLimitDebug>();
        d->SetSP(text);
        d->SetVars(vars);
        const bool ok = d->exec() == QDialog::Accepted;
        if (ok) {
            // The dialog's positions go out one higher: 0 and 9 become 1 and 10. After a cancel
            // `first`, `last` and `selected` keep the caller's values.
            first = d->GetStartPos() + 1;
            last = d->GetEndPos() + 1;
            selected.Assign(d->SelVarList);
        }
        // Comes after the last read from the form, whose positions and variable list are needed
        // above.
        d->Destroy();
        return ok;
    });
}

void InstallIfxDebugOwnerQuestion()
{
    SetIfxDebugOwnerConfirm([](const std::string &question) {
        // A question needs the main thread; elsewhere the routine stays as it is.
        if (!qApp || QThread::currentThread() != qApp->thread())
            return false;
        return Prompter().MessageDlg(nullptr, QString::fromStdString(question), TMsgDlgType::mtConfirmation,
                                     mbYes | mbNo, mbNo) == mrYes;
    });
}

} // namespace vnt
