#pragma once
// A terminal page: host combo, port, "Verbinden", "Trennen", "Einstellungen"
// and the terminal. The SQL editor frames and the main window each hold one;
// connecting applies the host's terminal setting, and a host a session connected
// to joins the settings' host list.
#include <QFont>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vnt {

class TnEmulVT;
class TSettingsDefinition;
class TTermSetting;

// Applies a terminal setting to a terminal (the view returns to the live screen).
void ApplyTermSetting(TnEmulVT &term, const TTermSetting &setting);
// The font of a terminal setting: name, size, pitch and exactly its style bits.
QFont TermSettingFont(const TTermSetting &setting);

class TTermPage : public QWidget {
    Q_OBJECT
public:
    explicit TTermPage(QWidget *parent = nullptr);
    ~TTermPage() override;

    QWidget *pnlTerm = nullptr;
    QLabel *lblHost = nullptr;
    QComboBox *cbeHost = nullptr;
    QLabel *lblPort = nullptr;
    QLineEdit *edtPort = nullptr;
    QAction *actConnect = nullptr;
    QAction *actDisconnect = nullptr;
    QAction *actSettings = nullptr;
    QToolButton *btnConnect = nullptr;
    QToolButton *btnDisconnect = nullptr;
    QToolButton *btnSettings = nullptr;
    TnEmulVT *Term = nullptr;

    // The settings whose host list and terminal settings the page uses (the
    // program's settings unless a test sets others).
    TSettingsDefinition *Settings = nullptr;
    // Clear the screen when a session ends (the main window's tab does).
    bool ClearOnClose = false;

    bool Connected() const { return m_connected; }
    // The combo's items become the settings' host list; the selected text stays
    // selected when it is still there.
    void RefreshHosts();
    // Selects the entry equal to the host (none when no entry equals it); a
    // connected page keeps its host.
    void ProposeHost(const QString &host);
    void InitLanguage();

    // "Verbinden": closes an open session, applies the host's setting, connects.
    // Throws when the host or port cannot be used (the button is enabled again).
    void Connect();
    void Disconnect();
    // The settings dialog on its terminal page.
    void ShowSettings();

    // Raised after the settings' host list grew by a connected host.
    std::function<void()> OnHostsChanged;
    std::function<void(bool connected)> OnConnectedChange;
    std::function<void(const QString &)> OnAddMessage;

private:
    TSettingsDefinition *CurSettings() const;
    void TermSetting(const QString &host);
    void SessionConnected();
    void SessionClosed(const QString &error);

    bool m_connected = false;
};

} // namespace vnt
