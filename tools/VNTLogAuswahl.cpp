/*
 * Offers the log files a connection reports and keeps the picked name in ChosenFile. The caller
 * sets the connection before showing the dialog, since FormShow reads the list from it, and reads
 * ChosenFile after an accepted result.
 */
#include "tools/VNTLogAuswahl.h"

#include "core/interfaces/IVNTConnectionMeta.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

TfrmLogAuswahl::TfrmLogAuswahl(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmLogAuswahl"))
{
    HelpContext = 1600;
    resize(355, 360);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(0, 0, 0, 0);
    lbLogFiles = new QListWidget(pnlClient);
    lbLogFiles->setObjectName(QStringLiteral("lbLogFiles"));
    lay->addWidget(lbLogFiles);
    actUebernehmen = NewAction(QStringLiteral("actUebernehmen"), QStringLiteral("Formular"), QString());
    btnUebernehmen = AddBottomButton(actUebernehmen, QStringLiteral("btnUebernehmen"));
    btnUebernehmen->setDefault(true);
    // The button triggers the action: one run per click.
    QObject::connect(actUebernehmen, &QAction::triggered, this, [this] { actUebernehmenExecute(); });
    QObject::connect(lbLogFiles, &QListWidget::itemDoubleClicked, this, [this] { actUebernehmenExecute(); });
}

void TfrmLogAuswahl::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(14000));
    actUebernehmen->setText(LocTxt(1017));
    btnUebernehmen->setText(actUebernehmen->text());
    btnBeenden->setText(QStringLiteral("&Abbruch"));
}

// Asks the server anew on each show. Without a connection the list is left as it is.
void TfrmLogAuswahl::FormShow()
{
    TfrmVLForm::FormShow();
    lbLogFiles->setFocus();
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return;
    TStringList files;
    meta->ListDBLogFiles(files);
    lbLogFiles->clear();
    for (int i = 0; i < files.Count(); ++i)
        lbLogFiles->addItem(QString::fromStdString(files[i]));
    // Read after the listing, so it can report why that failed; files that did arrive stay in the
    // list.
    std::string err;
    FConn->GetErrorText(err);
    if (!err.empty())
        AddMessage(QString::fromStdString(err));
}

void TfrmLogAuswahl::actUebernehmenExecute()
{
    // An entry can be current without being selected, so both are checked. With no selection the
    // dialog ends as cancelled and ChosenFile stays untouched.
    QListWidgetItem *item = lbLogFiles->currentItem();
    if (!item || !item->isSelected()) {
        reject();
        return;
    }
    ChosenFile = item->text();
    accept();
}

} // namespace vnt
