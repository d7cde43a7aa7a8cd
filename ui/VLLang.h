#pragma once
// The root behaviour of every window: texts by id that follow a language
// switch, a remembered position in the per-user ini file, a layout hook and a
// modal message box with a chosen default button.
//
// The behaviour is a mix-in over any QWidget (a plain window, a main window or a
// QDialog): the widget class derives from it as well (naming the widget base
// first, so the widget outlives the behaviour) and hands itself to the
// constructor; an event hook on the widget drives the handlers. Forms are made
// with vntCreateForm<T>(...), which runs FormCreate once the object is complete,
// so overrides of InitLanguage and the other hooks are reached.
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QKeyEvent;

namespace vnt {

enum class TFormPosition { poDesigned, poDefault, poScreenCenter, poOwnerFormCenter };
enum class TFormBorderStyle { bsSizeable, bsDialog, bsSingle, bsNone };
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

class TVLFormHook;

class TVLLangBehaviour : public IVNTUiTextListener {
public:
    // `self` is the widget that derives from this behaviour; `name` its component name.
    TVLLangBehaviour(QWidget *self, const QString &name);
    ~TVLLangBehaviour() override;
    TVLLangBehaviour(const TVLLangBehaviour &) = delete;
    TVLLangBehaviour &operator=(const TVLLangBehaviour &) = delete;

    QWidget *Form() const { return m_self; }
    QString Name() const;

    // Layout hook, run on every resize and paint: keep it cheap.
    virtual void AlignComponents() {}
    // The ini section: the name, with a trailing "_<digit>" cut so numbered
    // instances share one section.
    virtual QString IniFormName() const;
    // Sets every caption from the text table; overrides call the inherited one first.
    virtual void InitLanguage() {}
    virtual void ReadPosition();
    virtual void SavePosition();
    // Modal message box through the prompter; returns the modal result.
    virtual int ShowMessage(const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                            TMsgDlgBtn defaultButton, int helpContext = 0);

    // The text of an id; empty without a text source.
    QString LocTxt(int id) const;

    // The section rule of IniFormName on its own.
    static QString IniSectionOf(const QString &componentName);

    // Where positions are kept. Defaults to the per-user data folder plus the
    // program name with ".ini"; SetDefaultIniFile changes it for all new windows.
    QString UserDir() const { return m_userDir; }
    QString IniFile() const { return m_iniFile; }
    void SetIniFile(const QString &file) { m_iniFile = file; }
    static void SetDefaultIniFile(const QString &file);
    static QString DefaultIniFile();

    TFormPosition Position = TFormPosition::poDesigned;
    TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
    int HelpContext = 0;
    bool Shown() const { return m_shown; }
    bool Created() const { return m_created; }
    bool Destroying() const { return m_destroying; }

    // Hooks of the child-window registry.
    std::function<void(QWidget *)> OnChildDestroy;
    std::function<void(QWidget *)> OnChildActivate;
    std::function<void(QWidget *)> OnChildCaptionChange;

    // Runs the creation handler once (vntCreateForm calls it).
    void CreateForm();
    // Closes the window without asking its close question again (the caller has
    // asked it, as the program's end does); false when the window stays.
    bool CloseAnswered();
    bool CloseQuestionAnswered() const { return m_closeAnswered; }
    // Runs the destruction handler and deletes the widget.
    void Destroy();

    // IVNTUiTextListener: a language switch re-captions the window.
    void TextsReloaded() override { InitLanguage(); }

    // Handlers driven by the event hook; descendants extend them.
    virtual void FormCreate();
    virtual void FormShow();
    // Decides whether the window may close (runs before FormClose).
    virtual bool FormCloseQuery() { return true; }
    virtual void FormClose(TCloseAction &action);
    virtual void FormDestroy();
    virtual void FormActivate() {}
    // Keys seen before the focused control (the window previews keys); true consumes.
    virtual bool FormKeyDown(QKeyEvent *event);

protected:
    // Sets the bounds as the ini keys hold them (position of the frame, size of the client).
    void SetBounds(int left, int top, int width, int height);
    // A stored position moved so that the window's title bar is on a screen.
    QPoint InSight(QPoint at, QSize size) const;

private:
    friend class TVLFormHook;
    void firstShow();

    QWidget *m_self;
    TVLFormHook *m_hook = nullptr;
    QString m_userDir;
    QString m_iniFile;
    bool m_shown = false;
    bool m_created = false;
    bool m_destroyed = false;
    bool m_destroying = false;
    bool m_listening = false;
    bool m_aligning = false;
    bool m_closeAnswered = false;
};

// Makes a form and runs its creation handler.
template <class T, class... A>
T *vntCreateForm(A &&...args)
{
    T *f = new T(std::forward<A>(args)...);
    f->CreateForm();
    return f;
}

// A dialog class over a behaviour (usable modal, free-standing or docked).
template <class B>
class TVLDialogOf : public QDialog, public B {
public:
    explicit TVLDialogOf(QWidget *parent, const QString &name) : QDialog(parent), B(this, name) {}

    // Ending a modal dialog passes the close handlers as closing the window does.
    void done(int result) override
    {
        if (!m_inCloseEvent && isModal() && !this->Destroying()) {
            if (!this->CloseQuestionAnswered() && !this->FormCloseQuery())
                return;
            // A modal dialog is freed by its caller, whatever the handler asks.
            TCloseAction action = TCloseAction::caHide;
            this->FormClose(action);
            if (action == TCloseAction::caNone)
                return;
        }
        QDialog::done(result);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        m_inCloseEvent = true;
        QDialog::closeEvent(event);
        m_inCloseEvent = false;
    }

private:
    bool m_inCloseEvent = false;
};

// The root form.
class TfrmVLLang : public TVLDialogOf<TVLLangBehaviour> {
    Q_OBJECT
public:
    explicit TfrmVLLang(QWidget *parent = nullptr, const QString &name = QStringLiteral("frmVLLang"));
};

// Event hook that drives a behaviour from its widget's events.
class TVLFormHook : public QObject {
    Q_OBJECT
public:
    TVLFormHook(TVLLangBehaviour *form, QWidget *widget);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TVLLangBehaviour *m_form;
    QWidget *m_widget;
};

} // namespace vnt
