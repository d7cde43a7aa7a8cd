/*
 * Collects the name, character set and collation of a new database and turns them into KEY=value
 * lines. FormShow fills two inherited combo boxes from the connection's metadata, btnAcceptClick
 * copies the choices into the form's result fields, and the lambda in Execute writes those fields
 * out as lines. Both lists keep a standard entry at index 0, which becomes an empty value.
 */
#include "engines/mysql/dialogs/VNTMySqlCreateDB.h"

#include "core/VNTCreateDBDialogBase.h"
#include "core/VNTObject.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "engines/mysql/dialogs/VNTMySqlCreateDBForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>

#include <mutex>

namespace vnt {

// ---------------------------------------------------------------------------
// The form

TfrmCreateDB_mys::TfrmCreateDB_mys(QWidget *parent) : TfrmCreateDBForm(parent, QStringLiteral("frmCreateDB_mys")) {}

void TfrmCreateDB_mys::InitLanguage()
{
    TfrmCreateDBForm::InitLanguage();
    lblDBSpace->setText(LocTxt(50178));
    lblLogMode->setText(LocTxt(50179));
}

void TfrmCreateDB_mys::FormShow()
{
    // The inherited box names do not tell their use here: cbLogMode holds collations and cbDBSpace
    // character sets. Without the clearing, a second showing would append to the old entries.
    cbDBSpace->clear();
    cbLogMode->clear();
    const QString standard = LocTxt(1007);
    TStringList collations, charsets;
    if (Ref<IVNTConnection> c = Conn())
        if (Ref<IVNTConnectionMeta> meta = c->GetMeta()) {
            meta->ListDBCollations(collations);
            meta->ListDBCharsets(charsets);
        }
    // The standard entry must go in first, because btnAcceptClick takes index 0 as no choice.
    // Without a connection or metadata it is the only entry.
    cbLogMode->addItem(standard);
    for (int i = 0; i < collations.Count(); ++i)
        cbLogMode->addItem(QString::fromStdString(collations[i]));
    cbLogMode->setCurrentIndex(0);
    cbDBSpace->addItem(standard);
    for (int i = 0; i < charsets.Count(); ++i)
        cbDBSpace->addItem(QString::fromStdString(charsets[i]));
    cbDBSpace->setCurrentIndex(0);
    TfrmVLForm::FormShow();
    if (mmoMessage)
        mmoMessage->setVisible(false);
    // Below this version both boxes are disabled at index 0, so both results come out empty.
    const bool lists = ServerVersion() >= 401000000;
    cbDBSpace->setEnabled(lists);
    cbLogMode->setEnabled(lists);
}

void TfrmCreateDB_mys::btnAcceptClick()
{
    const QString name = edtDBName->text();
    // An index of -1 means nothing is selected; the form then stays open and its results keep
    // their values.
    if (name.isEmpty() || cbDBSpace->currentIndex() < 0 || cbLogMode->currentIndex() < 0)
        return;
    DBName = name;
    // Testing the index rather than the text keeps the translated caption of the standard entry
    // out of the result.
    CharSet = cbDBSpace->currentIndex() > 0 ? cbDBSpace->currentText() : QString();
    Collation = cbLogMode->currentIndex() > 0 ? cbLogMode->currentText() : QString();
    accept();
}

// ---------------------------------------------------------------------------
// The dialog object

namespace {

class TVNTMySCreateDialogImpl final : public TVNTCreateDBDialogBase {
public:
    int Execute(std::string &database, TVNTCreateDBEvent create) override
    {
        TfrmCreateDB_mys form;
        return RunCreateDBForm(form, *this, database, create, [&form](TStringList &lines) {
            lines.Add("MYSQL_DBNAME=" + form.DBName.toStdString());
            lines.Add("MYSQL_CHARSET=" + form.CharSet.toStdString());
            lines.Add("MYSQL_COLLATION=" + form.Collation.toStdString());
        });
    }
};

} // namespace

IVNTCreateDBDialog *MySqlCreateDBDialog()
{
    // Built on the first call and held by the static Ref, so the raw pointer returned is borrowed
    // and is the same on each call.
    static Ref<IVNTCreateDBDialog> dialog(
        static_cast<IVNTCreateDBDialog *>(TVNTObject::Create<TVNTMySCreateDialogImpl>()));
    return dialog.get();
}

} // namespace vnt
