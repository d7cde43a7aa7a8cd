#pragma once
// The modal dialog that installs the debugger's repository in the current
// database of a connection, or removes it again.
#include "ui/VLForm.h"

class QLabel;

namespace vnt {

class TfrmServerSetup : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmServerSetup(QWidget *parent = nullptr);

    void InitLanguage() override;
    void FormShow() override;
    void actInstallExecute();
    void actUninstallExecute();

    QLabel *lblRepository = nullptr;
    QAction *actInstall = nullptr;
    QAction *actUninstall = nullptr;
    QPushButton *btnInstall = nullptr;
    QPushButton *btnUninstall = nullptr;
    // What the accepted dialog did, for the caller's status bar.
    QString DoneText;

private:
    void finish(int rc, int doneTextId);
};

} // namespace vnt
