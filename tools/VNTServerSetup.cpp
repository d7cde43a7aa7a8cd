/*
 * Offers either the installation or the removal of the repository, depending on what the
 * connection's current database holds. FormShow asks the metadata and enables at most one of the
 * two actions; an action makes its call on the connection and hands the return code to finish,
 * which closes the dialog on zero and otherwise keeps it open and shows the error. The connection
 * must be set before the dialog is shown, because the label text and the choice of action both
 * come from it.
 */
#include "tools/VNTServerSetup.h"

#include "core/interfaces/IVNTConnectionMeta.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

TfrmServerSetup::TfrmServerSetup(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmServerSetup"))
{
    BorderStyle = TFormBorderStyle::bsDialog;
    Position = TFormPosition::poScreenCenter;
    resize(420, 180);
    auto *lay = new QVBoxLayout(pnlClient);
    lblRepository = new QLabel(pnlClient);
    lblRepository->setObjectName(QStringLiteral("lblRepository"));
    lblRepository->setWordWrap(true);
    lay->addWidget(lblRepository);
    lay->addStretch(1);
    actInstall = NewAction(QStringLiteral("actInstall"), QStringLiteral("Formular"), QString());
    actUninstall = NewAction(QStringLiteral("actUninstall"), QStringLiteral("Formular"), QString());
    btnInstall = AddBottomButton(actInstall, QStringLiteral("btnInstall"));
    btnUninstall = AddBottomButton(actUninstall, QStringLiteral("btnUninstall"));
    for (auto [b, a] : {std::pair{btnInstall, actInstall}, std::pair{btnUninstall, actUninstall}}) {
        // Plain copies, because a lambda cannot capture structured bindings before C++20.
        QPushButton *button = b;
        QAction *action = a;
        // The buttons follow their actions, so other code only switches the actions. The
        // connection is made before the setEnabled calls below so that their changes reach the
        // buttons too.
        QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    }
    QObject::connect(actInstall, &QAction::triggered, this, [this] { actInstallExecute(); });
    QObject::connect(actUninstall, &QAction::triggered, this, [this] { actUninstallExecute(); });
    actInstall->setEnabled(false);
    actUninstall->setEnabled(false);
    DropViewMenu();
}

void TfrmServerSetup::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(34000));
    std::string db;
    if (FConn)
        if (Ref<IVNTConnectionMeta> meta = FConn->GetMeta())
            meta->GetCurDatabase(db);
    lblRepository->setText(LocTxt(34001).replace(QLatin1String("%s"), QString::fromStdString(db)));
    actInstall->setText(LocTxt(1026));
    actUninstall->setText(LocTxt(1027));
    btnInstall->setText(actInstall->text());
    btnUninstall->setText(actUninstall->text());
}

void TfrmServerSetup::FormShow()
{
    InitLanguage();
    actInstall->setEnabled(false);
    actUninstall->setEnabled(false);
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    std::string version;
    if (meta && meta->HasRepository(version)) {
        TData data;
        TStringList info;
        // Removal is offered when the query fails or gives fewer than two rows; otherwise both
        // actions stay disabled.
        if (FConn->SelectResult("select * from vnt_tab3", data, info) != 0 || data.size() < 2) {
            actUninstall->setEnabled(true);
        } else {
            // Registered routines would lose their way back to the original.
            ShowMessage(LocTxt(34002),
                        TMsgDlgType::mtInformation, mbOK, mbOK);
        }
    } else if (meta) {
        actInstall->setEnabled(true);
    }
    TfrmVLForm::FormShow();
}

// FConn is used unchecked here, so callers test it first. With rc 5 and no error text from the
// connection the message reads "Error 5".
void TfrmServerSetup::finish(int rc, int doneTextId)
{
    if (rc == 0) {
        DoneText = LocTxt(doneTextId);
        accept();
        return;
    }
    std::string err;
    FConn->GetErrorText(err);
    const QString text = err.empty() ? QStringLiteral("Error %1").arg(rc) : QString::fromStdString(err);
    AddMessage(text);
    // The message pane may be folded away: a failure is told where the user looks.
    ShowMessage(LocTxt(62406).replace(QLatin1String("%1"), text), TMsgDlgType::mtError, mbOK, mbOK);
}

void TfrmServerSetup::actInstallExecute()
{
    if (FConn)
        finish(FConn->InstallRepository(), 62404);
}

void TfrmServerSetup::actUninstallExecute()
{
    if (FConn)
        finish(FConn->UnInstallRepository(), 62405);
}

} // namespace vnt
