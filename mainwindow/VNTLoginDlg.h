#pragma once
// The login prompt: target (read-only), login and password. Run through the
// prompter, so tests answer it; it never shows a stored password.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vnt {

class TfrmPasswort : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPasswort(QWidget *parent = nullptr);

    void SetDBName(const QString &target);
    void SetKennung(const QString &login);
    QString Kennung() const;
    QString Passwort() const;

    QLineEdit *edtDBName = nullptr;
    QLineEdit *edtKennung = nullptr;
    QLineEdit *edtPasswort = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnAbbruch = nullptr;
    QPushButton *btnHilfe = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
};

// Shows the prompt; false when cancelled. On OK login and password hold the entries.
bool AskLogin(QWidget *parent, const QString &target, QString &login, QString &password);

} // namespace vnt
