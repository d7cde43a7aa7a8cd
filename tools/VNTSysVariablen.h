#pragma once
// The server's configuration or system variables in a read-only grid whose
// columns the engine names (global and session values, or set, in effect and
// default), opened modally by the main window on the current connection.
#include "ui/VLForm.h"

namespace vnt {

class TVNTStringGrid;

class TfrmSysVariablen : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmSysVariablen(QWidget *parent = nullptr);

    void SetConn(const Ref<IVNTConnection> &conn) override;
    void InitLanguage() override;
    void FormShow() override;
    void AlignComponents() override;
    void CloseForm() override;
    void LoadData();

    TVNTStringGrid *sgVariables = nullptr;
    QAction *actUebernehmen = nullptr;
    QPushButton *btnUebernehmen = nullptr;
};

// A cell's text cut to as many characters as widths of "W" fit into `width`.
QString CutToWidth(const QString &text, const QFontMetrics &metrics, int width);

} // namespace vnt
