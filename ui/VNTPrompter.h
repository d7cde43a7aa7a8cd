#pragma once
// Message boxes and modal prompts of every window go through one replaceable
// prompter, so headless tests can answer them instead of a user.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QWidget;

namespace vnt {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
using TMsgDlgBtns = unsigned;

// Modal results, numbered as the stored forms and callers expect them.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// The modal result that belongs to a button kind (mbHelp answers 0).
int ModalResultOf(TMsgDlgBtn button);

class IVNTPrompter {
public:
    virtual ~IVNTPrompter() = default;
    // A modal message box; returns the modal result of the button pressed.
    virtual int MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                           TMsgDlgBtn defaultButton) = 0;
    // A modal save-file chooser; empty when cancelled. The chooser asks before
    // overwriting an existing file.
    virtual QString SaveFileName(QWidget *parent, const QString &title, const QString &filter,
                                 const QString &defaultSuffix, const QString &startPath) = 0;
    // Opens a web address or "mailto:" link with the desktop's handler.
    virtual bool OpenUrl(const QString &url) = 0;
    // Runs a modal dialog (login, definitions, ...) and returns its result code.
    virtual int ExecDialog(QDialog &dialog);
};

// The prompter in use; the desktop one unless replaced.
IVNTPrompter &Prompter();
// Replaces the prompter (null restores the desktop one). Returns the previous one.
std::shared_ptr<IVNTPrompter> SetPrompter(std::shared_ptr<IVNTPrompter> prompter);

// The desktop prompter: QMessageBox, QFileDialog and QDesktopServices.
class TVNTDesktopPrompter : public IVNTPrompter {
public:
    int MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                   TMsgDlgBtn defaultButton) override;
    QString SaveFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &defaultSuffix, const QString &startPath) override;
    bool OpenUrl(const QString &url) override;
};

// A prompter that answers from a script and records what it was asked. Used by
// the headless tests; kept here so every test folder can share it.
class TVNTScriptedPrompter : public IVNTPrompter {
public:
    struct TAsked {
        QString text;
        TMsgDlgType type;
        TMsgDlgBtns buttons;
        TMsgDlgBtn defaultButton;
    };
    std::vector<TAsked> asked;
    std::vector<int> answers;      // taken from the front; when empty the default button answers
    QStringList saveNames;         // taken from the front; when empty the chooser is cancelled
    QStringList saveStarts;        // the start path each save chooser was opened with
    QStringList opened;            // addresses handed to OpenUrl
    // Modal dialogs are answered by these, taken from the front: each fills the
    // dialog's fields (it may click its buttons) and returns the result code.
    // When none is left the dialog is cancelled (QDialog::Rejected).
    std::vector<std::function<int(QDialog &)>> dialogs;
    QStringList dialogTitles;      // window titles of the dialogs run

    int MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                   TMsgDlgBtn defaultButton) override;
    QString SaveFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &defaultSuffix, const QString &startPath) override;
    bool OpenUrl(const QString &url) override;
    int ExecDialog(QDialog &dialog) override;
};

} // namespace vnt
