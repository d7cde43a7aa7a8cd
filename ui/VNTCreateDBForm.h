#pragma once
// The form the engines' create-database dialogs share: the database name and two
// choice lists below it (what they offer is the engine's) and the accept button.
#include "ui/VLForm.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace vnt {

class TfrmCreateDBForm : public TfrmVLForm {
    Q_OBJECT
public:
    // Modal; true when the user accepted.
    bool Execute();
    // The caption, the accept button and the name's label; the lists' labels are the engine's.
    void InitLanguage() override;
    // Takes the results, or keeps the window open while something is missing.
    virtual void btnAcceptClick() = 0;

    QLabel *lblDBName = nullptr, *lblDBSpace = nullptr, *lblLogMode = nullptr;
    QLineEdit *edtDBName = nullptr;
    QComboBox *cbDBSpace = nullptr, *cbLogMode = nullptr;
    QPushButton *btnAccept = nullptr;
    QAction *actAccept = nullptr;

protected:
    TfrmCreateDBForm(QWidget *parent, const QString &name);
};

} // namespace vnt
