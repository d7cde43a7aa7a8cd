#pragma once
// The FTP tab of the property page: the folder on an FTP server (left pane) and
// a local folder (right pane), with copy, move, new folder and delete in the
// direction of the active pane, the transfer's progress and the listing text.
// Everything runs in the user-interface thread; a transfer processes events from
// its progress callback, so only one FTP operation runs at a time.
#include "core/VNTFileGlobal.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;

namespace vnt {

class TFileList;
class TSettingsDefinition;
class TVNTDirList;
class TVNTFtp;

// The three texts of the progress panel.
struct TFtpProgressText {
    QString Bytes, Speed, Time;
};
// What the panel shows after `bytes` of `total` in `elapsedMs`; the speed
// stays empty below 1024 bytes, the time left is "???" before the first byte.
TFtpProgressText FtpProgressTexts(std::uint64_t bytes, std::uint64_t total, std::int64_t elapsedMs);

class TFtpTab : public QWidget {
    Q_OBJECT
public:
    enum TPane { RemotePane = 0, LocalPane = 1 };

    // `pollMs` is the local volume poll of the folder model (0: none).
    explicit TFtpTab(QWidget *parent = nullptr, int pollMs = 2000);
    ~TFtpTab() override;

    // Controls.
    QWidget *pnlFtpTop = nullptr;
    QWidget *pnlFtpBottom = nullptr;
    QWidget *pnlDownload = nullptr;
    QSplitter *spFtp = nullptr;
    QComboBox *cbeFtpHost = nullptr;
    QLineEdit *edtFtpPort = nullptr;
    QLineEdit *edtFtpUser = nullptr;
    QLineEdit *edtFtpPassword = nullptr;
    QComboBox *cbFTPModus = nullptr;
    QComboBox *cbConnectType = nullptr;
    QCheckBox *cbxSSL = nullptr;
    QLabel *lblFtpHost = nullptr;
    QLabel *lblFtpPort = nullptr;
    QLabel *lblFtpUser = nullptr;
    QLabel *lblFtpPassword = nullptr;
    QLabel *lblFTPModus = nullptr;
    QPushButton *btnFtpConnect = nullptr;
    QPushButton *btnFTPDisconnect = nullptr;
    TFileList *flLeft = nullptr;
    TFileList *flRight = nullptr;
    QPushButton *btnFtpF5 = nullptr;
    QPushButton *btnFtpF6 = nullptr;
    QPushButton *btnFtpF7 = nullptr;
    QPushButton *btnFtpF8 = nullptr;
    QLabel *lblFtpBytes = nullptr;
    QLabel *lblFtpSpeed = nullptr;
    QLabel *lblFtpTime = nullptr;
    QProgressBar *pbFtp = nullptr;
    QPushButton *btnFtpCancel = nullptr;
    QMenu *pmFTP = nullptr;

    QAction *actFTPConnect = nullptr;
    QAction *actFTPDisconnect = nullptr;
    QAction *actFTPCancel = nullptr;
    QAction *actFtpCopy = nullptr;
    QAction *actFtpMove = nullptr;
    QAction *actFtpCreateDir = nullptr;
    QAction *actFtpDelete = nullptr;
    QAction *actFTPFileInfo = nullptr;

    TVNTFtp &Ftp() const { return *m_ftp; }
    TVNTDirList *DirList() const { return m_dirList; }
    int ActivePane() const { return m_pane; }
    bool Busy() const { return m_busy; }

    // Makes pane 0 (remote) or 1 (local) the active one.
    void SetFTPWindow(int pane);
    // The enabled states of the FTP actions (part of the window's action rules).
    void SetPermission();
    void InitLanguage();
    // The host history of the host combo; SelectHost picks a listed host.
    void SetHosts(const std::vector<std::string> &hosts);
    void SelectHost(const std::string &host);

    void Connect();
    void Disconnect();
    void CopyOrMove(bool move);
    void CreateDir();
    void Delete();
    void ShowFileInfo();
    // Asks the running transfer to stop at its next block.
    void Cancel() { m_cancel = true; }
    // Lists the pane's folder again, keeping the focused entry.
    void RefreshPane(int pane);
    void RefreshDrives();
    // The keys of the FTP page, pressed or released; true when the key was used.
    // `inList`: the key comes from a pane's list (else the focused widget tells).
    bool HandleKey(QKeyEvent *e, bool inList = false);

    // Where the tab's texts and errors go (the window's message log).
    std::function<void(const QString &)> OnMessage;
    // The window's action rules, re-run after every change of the tab's state.
    std::function<void()> OnPermission;
    // An input box; false when cancelled.
    std::function<bool(const QString &caption, const QString &prompt, QString &value)> AskText;

signals:
    // An FTP operation has ended (the tab is no longer busy).
    void OperationEnded();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TOperation;
    enum class TStep { Next, Stop };

    void BuildControls();
    void BuildActions();
    TFileList *Pane(int pane) const { return pane == RemotePane ? flLeft : flRight; }
    void Message(const QString &text);
    // The last failure of the FTP client as the user reads it.
    QString FtpFailure() const;
    void Fail(const QString &text);
    void Permission();
    bool Ask(const QString &text);

    // Client and folder-model events.
    void FtpConnect();
    void FtpDisconnect();
    void FtpPathChange();
    void FtpFileStart(bool upload);
    void FtpFileDownload(std::uint32_t bytes, bool &doBreak);
    void FtpFileEnd();
    void LocPathChange();

    // Pane events.
    void RemoteDirectoryChange(const QString &name);
    void LocalDirectoryChange(const QString &name);
    void PaneRename(int pane, int index, const QString &newName);
    void PaneResize(int pane, int column, int width);

    bool ListPane(int pane);
    // Marks an FTP operation running or ended; its end is signalled.
    void SetBusy(bool busy);
    TStep TransferOne(TOperation &op, const TFindData &source);
    bool TransferFile(TOperation &op, const TFindData &source, const std::string &target);
    QString Describe(const TFindData &fd) const;
    QString RemotePath(const std::string &name) const;
    QString LocalPath(const std::string &name) const;
    void ApplyLayout();

    TVNTFtp *m_ftp = nullptr;
    TVNTDirList *m_dirList = nullptr;
    int m_pane = LocalPane;
    bool m_shown = false;
    bool m_busy = false;     // an FTP operation runs (its transfer processes events)
    bool m_cancel = false;   // FFtpCancel
    bool m_syncingColumns = false;
    bool m_disconnectQueued = false; // a lost connection's clean-up waits for the operation's end
    std::uint64_t m_total = 0; // FFtpTotal
    int m_barShift = 0;        // the bar counts in units of 2^shift bytes
    QElapsedTimer m_ticks;     // FTicks
    const TFindData *m_current = nullptr; // the entry being transferred
};

} // namespace vnt
