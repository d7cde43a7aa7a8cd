#pragma once
// The form the engines' create-database dialogs share: the database name and two
// choice lists below it (what they offer is the engine's) and the accept button.
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "ui/VLForm.h"

#include <functional>
#include <string>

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

    // The name of the database to create, set on accepting.
    QString DBName;
    QLabel *lblDBName = nullptr, *lblDBSpace = nullptr, *lblLogMode = nullptr;
    QLineEdit *edtDBName = nullptr;
    QComboBox *cbDBSpace = nullptr, *cbLogMode = nullptr;
    QPushButton *btnAccept = nullptr;
    QAction *actAccept = nullptr;

protected:
    TfrmCreateDBForm(QWidget *parent, const QString &name);
};

// Shows `form` for a create-database dialog object (its connection and caption) and,
// after OK, runs the engine's create with the lines `params` makes of the form; the
// created database's name goes into `database`. 7 when cancelled or nothing creates.
int RunCreateDBForm(TfrmCreateDBForm &form, IVNTCreateDBDialog &dialog, std::string &database,
                    const TVNTCreateDBEvent &create, const std::function<void(TStringList &)> &params);

} // namespace vnt
