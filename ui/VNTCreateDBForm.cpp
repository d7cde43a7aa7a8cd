/*
 * Builds the shared body of the create-database dialogs, one column of labels and inputs above an
 * accept button, and runs it modally. RunCreateDBForm gives the form the dialog object's
 * connection, shows it and, after acceptance, turns the inputs into lines for the engine's create
 * callback. Derived forms supply btnAcceptClick, which the accept action calls and which has to
 * fill DBName, because that is the name reported back.
 */
#include "ui/VNTCreateDBForm.h"

#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace vnt {

TfrmCreateDBForm::TfrmCreateDBForm(QWidget *parent, const QString &name) : TfrmVLForm(parent, name)
{
    resize(360, 220);
    auto *grid = new QGridLayout(pnlClient);
    lblDBName = new QLabel(pnlClient);
    edtDBName = new QLineEdit(pnlClient);
    edtDBName->setObjectName("edtDBName");
    lblDBSpace = new QLabel(pnlClient);
    cbDBSpace = new QComboBox(pnlClient);
    cbDBSpace->setObjectName("cbDBSpace");
    lblLogMode = new QLabel(pnlClient);
    cbLogMode = new QComboBox(pnlClient);
    cbLogMode->setObjectName("cbLogMode");
    grid->addWidget(lblDBName, 0, 0);
    grid->addWidget(edtDBName, 1, 0);
    grid->addWidget(lblDBSpace, 2, 0);
    grid->addWidget(cbDBSpace, 3, 0);
    grid->addWidget(lblLogMode, 4, 0);
    grid->addWidget(cbLogMode, 5, 0);
    // The empty row 6 takes the spare height, so the inputs stay together at the top.
    grid->setRowStretch(6, 1);
    actAccept = NewAction("actAccept", "Formular", QString());
    btnAccept = AddBottomButton(actAccept, "btnAccept");
    btnAccept->setDefault(true);
    QObject::connect(actAccept, &QAction::triggered, this, [this] { btnAcceptClick(); });
    if (mmoMessage)
        mmoMessage->setVisible(false);
    if (actShowMessage)
        actShowMessage->setVisible(false);
}

bool TfrmCreateDBForm::Execute()
{
    return exec() == QDialog::Accepted;
}

void TfrmCreateDBForm::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(31000));
    actAccept->setText(LocTxt(1017));
    btnAccept->setText(LocTxt(1017));
    lblDBName->setText(LocTxt(31005));
}

int RunCreateDBForm(TfrmCreateDBForm &form, IVNTCreateDBDialog &dialog, std::string &database,
                    const TVNTCreateDBEvent &create, const std::function<void(TStringList &)> &params)
{
    form.SetConn(dialog.GetConnection());
    std::string caption;
    dialog.GetCaption(caption);
    if (!caption.empty())
        form.setWindowTitle(QString::fromStdString(caption));
    // 7 stands until create has run, so a cancelled form and a missing callback give the same
    // result.
    int rc = 7;
    if (form.Execute()) {
        TStringList lines;
        params(lines);
        rc = create ? create(lines) : 7;
        // The name goes out on 0 alone; after a failed create the caller's string stays as it was.
        if (rc == 0)
            database = form.DBName.toStdString();
    }
    form.SetConn({});
    return rc;
}

} // namespace vnt
