#pragma once
// The server-definitions dialog: one definition at a time, its connection
// settings shown as the engine's "Einstellungen" record in an object inspector;
// add, copy, delete, save, ping and change the password. And the change-password
// dialog it opens.
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDetailData.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vnt {

class TVNTDataInspector;
class IVNTConnection;
class IVNTDefinition;
class IVNTDetailData;

class TfrmServerDefs : public QDialog {
    Q_OBJECT
public:
    explicit TfrmServerDefs(QWidget *parent = nullptr);
    ~TfrmServerDefs() override;

    QComboBox *cbeSchema = nullptr;
    TVNTDataInspector *Obi = nullptr;
    QPushButton *btnNeu = nullptr;
    QPushButton *btnKopieren = nullptr;
    QPushButton *btnLoeschen = nullptr;
    QPushButton *btnUebernehmen = nullptr;
    QPushButton *btnPing = nullptr;
    QPushButton *btnPWAendern = nullptr;
    QPushButton *btnBeenden = nullptr;

    // A definition was saved, copied or deleted.
    bool Changed() const { return m_changed; }
    // A definition was saved or deleted, or its password changed: the owner
    // stores the definitions at once.
    std::function<void()> OnApplied;
    // Where work on the named definition's other sessions (editor tabs, tool
    // windows) is open, by caption; a definition with any is not deleted.
    std::function<QStringList(const std::string &name)> OpenWork;
    Ref<IVNTDefinition> Edited() const { return m_def; }

    void actNeuExecute();
    void actKopierenExecute();
    void actLoeschenExecute();
    void actPingExecute();
    void actPWAendernExecute();
    // Saves the edited definition, asking first when `ask`; true when saved.
    bool DatenSpeichern(bool ask);
    // Takes the combo's text as the edited definition's name (Enter in the combo);
    // false, and the user told why, for a name with a line break or another
    // control character.
    bool ConfirmName();
    void SelectName(const QString &name);
    // Sets a settings field as the inspector would.
    void SetField(const QString &field, const QString &value);
    QString Field(const QString &field) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tab from the name field: the settings list's first field the user can fill.
    void EnterSettings();
    void Bind(const Ref<IVNTDefinition> &def);
    void Release();
    void CheckObiFreigabe();
    // A definition of its own for New and Copy (of the source's engine when it
    // is registered, else the first), bound; none without a driver.
    Ref<IVNTDefinition> NewDefinition(const std::string &sourceDriver);
    // Puts the inspector's values into the settings record.
    void TakeShownValues();
    void FieldChange(const QString &field, const QString &value, bool &ok);
    // A value stored as one line of the definition; the user is told when it is not.
    bool OneLineValue(const QString &field, const QString &value);
    void Reload();

    Ref<IVNTDefinition> m_def;
    Ref<IVNTConnection> m_conn;
    Ref<IVNTDetailData> m_settings;
    bool m_changed = false;
    bool m_dirty = false;
};

class TfrmChgPasswort : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChgPasswort(QWidget *parent = nullptr);

    void SetConn(const Ref<IVNTConnection> &conn) { m_conn = conn; }
    void SetBenutzer(const QString &user);
    QString GetBenutzer() const;
    // Checks the fields and changes the password; true when the server took it.
    bool ChangePW();
    // The server took a new password (the last one given).
    bool Changed() const { return m_changed; }
    QString NewPassword() const { return m_newPassword; }

    QLineEdit *edtBenutzer = nullptr;
    QLineEdit *edtAltesPW = nullptr;
    QLineEdit *edtNeuesPW = nullptr;
    QLineEdit *edtPWWiederholung = nullptr;
    QPlainTextEdit *mmoMessage = nullptr;
    QPushButton *btnUebernehmen = nullptr;
    QPushButton *btnBeenden = nullptr;

private:
    Ref<IVNTConnection> m_conn;
    bool m_changed = false;
    QString m_newPassword;
};

} // namespace vnt
