#pragma once
// The form of the MySQL create-database dialog.
#include "ui/VNTCreateDBForm.h"

namespace vnt {

class TfrmCreateDB_mys : public TfrmCreateDBForm {
    Q_OBJECT
public:
    explicit TfrmCreateDB_mys(QWidget *parent = nullptr);

    void InitLanguage() override;
    void FormShow() override;
    void btnAcceptClick() override;

    // The results: the character set and collation stay empty for "Standard".
    QString CharSet, Collation;
};

} // namespace vnt
