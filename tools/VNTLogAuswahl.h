#pragma once
// Picks one of the server's log files (binary logs, logical logs) before the
// main window dumps it into an SQL editor frame.
#include "ui/VLForm.h"

class QListWidget;

namespace vnt {

class TfrmLogAuswahl : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmLogAuswahl(QWidget *parent = nullptr);

    void InitLanguage() override;
    void FormShow() override;
    void actUebernehmenExecute();

    QListWidget *lbLogFiles = nullptr;
    QAction *actUebernehmen = nullptr;
    QPushButton *btnUebernehmen = nullptr;
    // The chosen entry after an OK result.
    QString ChosenFile;
};

} // namespace vnt
