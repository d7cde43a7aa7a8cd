#pragma once
// The form of the MySQL create-database dialog.
#include "ui/VLForm.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace vnt {

class TfrmCreateDB_mys : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmCreateDB_mys(QWidget *parent = nullptr);

    // Modal; true when the user accepted.
    bool Execute();
    void InitLanguage() override;
    void FormShow() override;
    void btnAcceptClick();

    // The results: the character set and collation stay empty for "Standard".
    QString DBName, CharSet, Collation;

    QLabel *lblDBName = nullptr, *lblDBSpace = nullptr, *lblLogMode = nullptr;
    QLineEdit *edtDBName = nullptr;
    QComboBox *cbDBSpace = nullptr, *cbLogMode = nullptr;
    QPushButton *btnAccept = nullptr;
    QAction *actAccept = nullptr;
};

} // namespace vnt
