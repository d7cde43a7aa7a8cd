#pragma once
// Table rebuilds a killed program left part-way in a database without a log are
// named when the server is connected again; one answer puts each table back, or
// the files of the tables as they were open in editor tabs.
#include "core/interfaces/VNTIntfDB.h"

#include <QDialog>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace vnt {

class IVNTConnection;

class TfrmRebuildLeftovers : public QDialog {
    Q_OBJECT
public:
    enum { OpenFiles = 2 };
    // `rows`: as ListRebuildLeftovers gives them (row 0 the titles).
    TfrmRebuildLeftovers(QWidget *parent, const QString &server, const TData &rows);

    QLabel *lblInfo = nullptr;
    QListWidget *lbTables = nullptr;
    QPushButton *btnPutBack = nullptr;
    QPushButton *btnOpen = nullptr;
    QPushButton *btnLater = nullptr;
};

// After a connect: asks the engine for interrupted rebuilds of the server and,
// when there are any, offers them. Each is put back on a connection of its own;
// `report` receives one line per table, `openFile` each file to open.
void OfferRebuildPutBack(QWidget *parent, IVNTConnection &conn, const QString &server,
                         const std::function<void(const QString &)> &report,
                         const std::function<void(const QString &)> &openFile);

} // namespace vnt
