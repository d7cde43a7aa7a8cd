#pragma once
// The row-count dialog: asks how many rows a limited select of a table reads.
#include "ui/VLLang.h"

#include <QSpinBox>

class QLabel;
class QPushButton;

namespace vnt {

// A spin box that reports the Enter key before its own handling.
class TVNTSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TVNTSpinEdit(QWidget *parent = nullptr);

signals:
    void Return();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class TfrmLimit : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmLimit(QWidget *parent = nullptr);

    int GetAnzahl() const;
    void InitLanguage() override;
    // OK closes only with a count above 0; otherwise the field keeps the focus.
    void btnOkClick();

    QLabel *lblAnzahl = nullptr;
    TVNTSpinEdit *seAnzahl = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnAbbruch = nullptr;
};

} // namespace vnt
