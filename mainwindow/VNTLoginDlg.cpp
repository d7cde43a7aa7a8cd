/*
 * Builds a modal login form and hands back what the user typed. AskLogin is the way in: it fills
 * the target and the known login, runs the dialog through the prompter and copies both entries out
 * only when the dialog was accepted. Until then the widgets hold the only copy of the entries, so
 * the caller's strings stay as they were after a cancel.
 */
#include "mainwindow/VNTLoginDlg.h"

#include "mainwindow/VNTTexts.h"
#include "ui/VLForm.h"
#include "ui/VNTPrompter.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

TfrmPasswort::TfrmPasswort(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPasswort"));
    setWindowTitle(MwTxt(16000));
    auto *form = new QFormLayout;
    edtDBName = new QLineEdit(this);
    edtDBName->setObjectName(QStringLiteral("edtDBName"));
    edtDBName->setReadOnly(true);
    edtKennung = new QLineEdit(this);
    edtKennung->setObjectName(QStringLiteral("edtKennung"));
    edtPasswort = new QLineEdit(this);
    edtPasswort->setObjectName(QStringLiteral("edtPasswort"));
    edtPasswort->setEchoMode(QLineEdit::Password);
    form->addRow(MwTxt(16001), edtDBName);
    form->addRow(MwTxt(16002), edtKennung);
    form->addRow(MwTxt(16003), edtPasswort);
    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(MwTxt(1000), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnAbbruch = buttons->addButton(MwTxt(1002), QDialogButtonBox::RejectRole);
    btnAbbruch->setObjectName(QStringLiteral("btnAbbruch"));
    btnHilfe = buttons->addButton(MwTxt(1003), QDialogButtonBox::HelpRole);
    btnHilfe->setObjectName(QStringLiteral("btnHilfe"));
    btnHilfe->setShortcut(QKeySequence(Qt::Key_F1));
    // The help button leaves the dialog open. OpenHelp is a hook that may be unset, and then the
    // button and F1 do nothing.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] {
        if (TVLFormBehaviour::OpenHelp)
            TVLFormBehaviour::OpenHelp(900);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TfrmPasswort::SetDBName(const QString &target)
{
    edtDBName->setText(target);
}

void TfrmPasswort::SetKennung(const QString &login)
{
    edtKennung->setText(login);
}

QString TfrmPasswort::Kennung() const
{
    return edtKennung->text();
}

QString TfrmPasswort::Passwort() const
{
    return edtPasswort->text();
}

// The focus is chosen here and not in the constructor because SetKennung fills the login after
// construction. With a login given, the cursor starts in the password.
void TfrmPasswort::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (edtKennung->text().isEmpty())
        edtKennung->setFocus();
    else
        edtPasswort->setFocus();
}

bool AskLogin(QWidget *parent, const QString &target, QString &login, QString &password)
{
    TfrmPasswort dlg(parent);
    dlg.SetDBName(target);
    dlg.SetKennung(login);
    // Any result but Accepted, closing the window included, counts as cancelled.
    if (Prompter().ExecDialog(dlg) != QDialog::Accepted)
        return false;
    login = dlg.Kennung();
    password = dlg.Passwort();
    return true;
}

} // namespace vnt
