#pragma once
// The Informix create-database dialog: database name, dbspace and log mode,
// handed to the engine's create operation as IFX_DBNAME, IFX_DBSPACE and
// IFX_LOGMODE lines; and the question asked before a password travels over
// telnet. Both are the engine's only widgets.
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "engines/informix/dialogs/VNTIfxDialogs.h"
#include "ui/VNTCreateDBForm.h"

namespace vnt {

class TfrmCreateDB : public TfrmCreateDBForm {
    Q_OBJECT
public:
    explicit TfrmCreateDB(QWidget *parent = nullptr);

    void InitLanguage() override;
    void FormShow() override;
    // Keeps the window open while the name, the dbspace or the log mode is missing.
    void btnAcceptClick() override;

    int LogMode = -1;
    QString DBSpace;
};


} // namespace vnt
