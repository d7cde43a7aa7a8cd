#pragma once
// The Informix create-database dialog: database name, dbspace and log mode,
// handed to the engine's create operation as IFX_DBNAME, IFX_DBSPACE and
// IFX_LOGMODE lines; and the question asked before a password travels over
// telnet. Both are the engine's only widgets.
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "engines/informix/VNTIfxDialogs.h"
#include "ui/VLForm.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace vnt {

class TfrmCreateDB : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmCreateDB(QWidget *parent = nullptr);

    // Modal; true when the user accepted.
    bool Execute();
    void InitLanguage() override;
    void FormShow() override;
    // Keeps the window open while the name, the dbspace or the log mode is missing.
    void btnAcceptClick();

    int LogMode = -1;
    QString DBName, DBSpace;

    QLabel *lblDBName = nullptr, *lblDBSpace = nullptr, *lblLogMode = nullptr;
    QLineEdit *edtDBName = nullptr;
    QComboBox *cbDBSpace = nullptr, *cbLogMode = nullptr;
    QPushButton *btnAccept = nullptr;
    QAction *actAccept = nullptr;
};


} // namespace vnt
