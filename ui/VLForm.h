#pragma once
// Base behaviour of every window that works on a connection: a bottom bar with
// close and help buttons, a message memo that can be shown, the connection and
// the ids of the shown records, an edit mode with overridable lock steps, a
// data-changed flag and the owner events through which an owning window follows
// a docked detail window. Every such window is listed in the child-window
// registry (TdmChild).
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDetailData.h"
#include "ui/VLLang.h"

#include <QAction>
#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QHBoxLayout;

namespace vnt {

class TVLFormBehaviour;
using TVLFormEvent = std::function<void(TVLFormBehaviour *sender)>;

// Releases a detail record the way records are released (breaking the cycles
// between parents and children).
void ReleaseDetail(Ref<IVNTDetailData> &data);

class TVLFormBehaviour : public TVLLangBehaviour {
public:
    TVLFormBehaviour(QWidget *self, const QString &name);
    ~TVLFormBehaviour() override;

    // Hooks, in the order of the window's own table.
    virtual void AddMessage(const QString &text);
    // Closes the window the way its close button does, through its own close
    // question; windows that end otherwise (a modal answer) override it.
    virtual void CloseForm();
    virtual void DSLocked() {}
    virtual void Id_ListChange(TStringList *) {}
    virtual bool IsAuthorized() { return false; }
    virtual bool LockDS();
    virtual bool ProcessLock() { return true; }
    virtual bool ProcessUnlock() { return true; }
    virtual void SetConn(const Ref<IVNTConnection> &conn);
    virtual void SetDataChanged(bool value);
    virtual void SettingChange() {}
    virtual bool UnlockDS();
    virtual bool Anlegen() { return false; }
    virtual bool Anlegen(Ref<IVNTDetailData> &data)
    {
        data = nullptr;
        return false;
    }
    virtual bool CanClose() { return true; }
    virtual bool Clear();
    virtual void WindowPosChange() {}
    virtual bool Loeschen(TStringList &) { return false; }

    // Owner events (each passes the window).
    void DetailEdit();
    void DetailSave();
    void DetailZur();
    void DetailClose();
    void DetailDestroy();
    void ChildActivate();

    // The ids of the shown records; changing the list runs Id_ListChange.
    TStringList &Id_List();
    // Closes the window after the current event (safe inside its own handlers).
    void KillForm();

    void InitLanguage() override;
    void FormCreate() override;
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose(TCloseAction &action) override;
    void FormDestroy() override;
    void FormActivate() override;
    bool FormKeyDown(QKeyEvent *event) override;

    // Action handlers; owners may call them directly.
    void actBeendenExecute() { CloseForm(); }
    void actHilfeExecute();
    void actShowMessageExecute();
    // For a window whose only menu would be "Ansicht": no menu bar; a message opens
    // the message area by itself (its popup menu still offers it).
    void DropViewMenu();

    // Creation order of the windows of the process (later windows higher).
    std::uint64_t CreationNo() const { return m_creationNo; }

    bool Locked() const { return FLocked; }
    bool DataChanged() const { return FDataChanged; }
    Ref<IVNTConnection> Conn() const { return FConn; }
    int ServerVersion() const { return FServerVersion; }
    // The window's permission level (0 or less read only, 1 editing, 2 or more
    // editing including names and owners).
    int Tag = 0;
    // Docked into another window (no border, filling a panel of it).
    bool Docked() const { return BorderStyle == TFormBorderStyle::bsNone && Form()->parentWidget(); }

    // The frame.
    QMenuBar *mmForm = nullptr;
    QMenu *miAnsicht = nullptr;
    QMenu *miFormular = nullptr;
    QMenu *pmForm = nullptr;
    QWidget *pnlClient = nullptr;
    QSplitter *spClient = nullptr;
    QPlainTextEdit *mmoMessage = nullptr;
    QWidget *pnlBottom = nullptr;
    QPushButton *btnBeenden = nullptr;
    QPushButton *btnHelp = nullptr;
    QAction *actShowMessage = nullptr;
    QAction *actAnsicht = nullptr;
    QAction *actFormular = nullptr;
    QAction *actBeenden = nullptr;
    QAction *actHilfe = nullptr;
    // Actions of the window, for enabling them together (the form's action list).
    std::vector<QAction *> alForm;

    // Adds a button to the bottom bar, left of the close button.
    QPushButton *AddBottomButton(QAction *action, const QString &name);
    QAction *NewAction(const QString &name, const QString &category, const QString &caption);

    Ref<IVNTDetailData> FDataIntf;   // owner's record
    Ref<IVNTDetailData> FDataObject; // working record
    QString FOwnerKey;
    QString FSaveQuestion;
    TScriptParser *FScriptParser = nullptr;

    TVLFormEvent OnDetailEdit;
    TVLFormEvent OnDetailSave;
    TVLFormEvent OnDetailZur;
    TVLFormEvent OnDetailClose;
    TVLFormEvent OnDetailDestroy;

    // Opens a help topic by number; set by the program (nothing by default).
    static std::function<void(int)> OpenHelp;

protected:
    Ref<IVNTConnection> FConn;
    int FServerVersion = 0;
    bool FLocked = false;
    bool FDataChanged = false;
    // Set while Id_ListChange runs: changes of the list then run no second one.
    bool m_inIdChange = false;
    bool m_messagesOpenThemselves = false;

private:
    void BottomBarLastInTabOrder();

    QHBoxLayout *m_bottomLayout = nullptr;
    std::unique_ptr<TStringList> m_idList;
    std::uint64_t m_creationNo = 0;
};

class TfrmVLForm : public TVLDialogOf<TVLFormBehaviour> {
    Q_OBJECT
public:
    explicit TfrmVLForm(QWidget *parent = nullptr, const QString &name = QStringLiteral("frmVLForm"));
};

// The open child windows, most recently activated first, for the main window's
// window menu.
class TdmChild {
public:
    static TdmChild &Instance();

    void AddChild(TVLFormBehaviour *form);
    void ChildActivate(QWidget *sender);
    void ChildCaptionChange(QWidget *sender);
    void ChildDestroy(QWidget *sender);
    int FindChild(TVLFormBehaviour *form) const;
    TVLFormBehaviour *GetChild(int index) const;
    int GetChildCount() const { return static_cast<int>(m_children.size()); }
    TVLFormBehaviour *ActiveChild() const { return m_active; }
    // Tells every listed window that the program's settings changed.
    void SettingChange();
    // Drops a window without firing anything (it is being deleted).
    void Forget(TVLFormBehaviour *form);
    // Forgets every window (clears their destroy and activate hooks).
    void Reset();

    std::function<void()> OnActiveChange;
    std::function<void(QWidget *)> OnCaptionChange;
    std::function<void()> OnCountChange;

private:
    int indexOfWidget(QWidget *w) const;
    std::vector<TVLFormBehaviour *> m_children;
    TVLFormBehaviour *m_active = nullptr;
};

} // namespace vnt
