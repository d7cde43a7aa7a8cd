#pragma once
// Routines a debugger left in their debug version (the program ended before the
// original came back, or the user kept it) are listed when the server is
// connected again; one answer puts every original back.
#include "core/interfaces/VNTIntfDB.h"

#include <QDialog>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace vnt {

class IVNTConnection;

class TfrmDebugLeftovers : public QDialog {
    Q_OBJECT
public:
    // `rows`: as ListDebugLeftovers gives them (row 0 the titles).
    TfrmDebugLeftovers(QWidget *parent, const QString &server, const TData &rows);

    QLabel *lblInfo = nullptr;
    QListWidget *lbRoutines = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnLater = nullptr;
};

// After a connect: asks the server for leftovers and, when there are any, offers
// the restore. Each routine is put back in its own database on a connection of
// its own; `report` receives one line per routine.
void OfferDebugLeftoverRestore(QWidget *parent, IVNTConnection &conn, const QString &server,
                               const std::function<void(const QString &)> &report);

} // namespace vnt
