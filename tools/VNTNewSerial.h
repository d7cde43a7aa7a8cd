#pragma once
// The small modal dialog in which the user picks the next value of a table's
// SERIAL (auto-increment) column. The value is a full 64-bit number, so a
// SERIAL8 or BIGINT counter beyond 2^31 is shown and kept as it is.
#include "ui/VLForm.h"

#include <QAbstractSpinBox>

#include <cstdint>

class QLabel;
class QLineEdit;

namespace vnt {

// A spin edit over the positive 64-bit range.
class TVNTInt64SpinEdit : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TVNTInt64SpinEdit(QWidget *parent = nullptr);
    std::int64_t Value() const;
    void SetValue(std::int64_t value);
    std::int64_t Minimum() const { return m_min; }
    std::int64_t Maximum() const { return m_max; }
    // The text field (typing into it is what the user does).
    QLineEdit *Editor() const { return lineEdit(); }
    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

signals:
    void textEdited(const QString &text);

protected:
    StepEnabled stepEnabled() const override;

private:
    std::int64_t m_min = 1;
    std::int64_t m_max = INT64_MAX;
};

class TfrmNewSerial : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmNewSerial(QWidget *parent = nullptr);

    // Holds and shows a value that differs from the one held.
    void SetNewValue(std::int64_t value);
    // The held value; after OK the one the user chose.
    std::int64_t NewValue() const { return m_value; }
    void btnOkClick();

    void InitLanguage() override;
    void FormCreate() override;

    QLabel *lblNeuerWert = nullptr;
    TVNTInt64SpinEdit *sedtNeuerWert = nullptr;
    QAction *actOk = nullptr;
    QAction *actAbbruch = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnAbbruch = nullptr;

private:
    std::int64_t m_value = 0;
};

} // namespace vnt
