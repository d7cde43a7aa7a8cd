#include "ui/VLLang.h"
#include "ui/VNTScreenFit.h"

#include "ui/VNTIniFile.h"
#include "ui/VNTUiBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <map>
#include <optional>

namespace vnt {

namespace {
QString &defaultIniFile()
{
    static QString f;
    return f;
}

// Windows preview the keys of their controls: one application filter hands every
// key press to the form that owns the window it happens in, before the control.
class TVLKeyPreview : public QObject {
public:
    static TVLKeyPreview &Instance()
    {
        static TVLKeyPreview *p = [] {
            auto *k = new TVLKeyPreview;
            qApp->installEventFilter(k);
            return k;
        }();
        return *p;
    }
    void Add(QWidget *w, TVLLangBehaviour *f) { m_forms[w] = f; }
    void Remove(QWidget *w) { m_forms.erase(w); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        auto *w = static_cast<QWidget *>(watched);
        // A key event that nobody took travels up the parents and passes this
        // filter again: handle it once, at its first receiver.
        bool passedOn = ke == m_last && m_lastWidget && w != m_lastWidget && w->isAncestorOf(m_lastWidget);
        m_last = ke;
        m_lastWidget = w;
        if (passedOn)
            return false;
        auto it = m_forms.find(w->window());
        return it != m_forms.end() && it->second->FormKeyDown(ke);
    }

private:
    std::map<QWidget *, TVLLangBehaviour *> m_forms;
    QKeyEvent *m_last = nullptr;
    QPointer<QWidget> m_lastWidget;
};
} // namespace

TVLLangBehaviour::TVLLangBehaviour(QWidget *self, const QString &name) : m_self(self)
{
    m_self->setObjectName(name);
    // Runs after the hook, which fits the window in its show step: the fitter
    // adds the fit once the window system has framed the window.
    KeepOnScreen(m_self);
    m_hook = new TVLFormHook(this, m_self);
    m_self->installEventFilter(m_hook);
    TVLKeyPreview::Instance().Add(m_self, this);
}

TVLLangBehaviour::~TVLLangBehaviour()
{
    TVLKeyPreview::Instance().Remove(m_self);
    if (m_listening) {
        if (auto *t = UiTexts())
            t->RemoveListener(this);
    }
    if (m_hook)
        m_self->removeEventFilter(m_hook);
}

QString TVLLangBehaviour::Name() const
{
    return m_self->objectName();
}

QString TVLLangBehaviour::IniSectionOf(const QString &name)
{
    int u = name.indexOf('_');
    if (u >= 0 && u == name.size() - 2)
        return name.left(name.size() - 2);
    return name;
}

QString TVLLangBehaviour::IniFormName() const
{
    return IniSectionOf(Name());
}

void TVLLangBehaviour::SetDefaultIniFile(const QString &file)
{
    defaultIniFile() = file;
}

QString TVLLangBehaviour::DefaultIniFile()
{
    if (!defaultIniFile().isEmpty())
        return defaultIniFile();
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (exe.isEmpty())
        exe = QCoreApplication::applicationName();
    return QDir(dir).filePath(exe + ".ini");
}

QString TVLLangBehaviour::LocTxt(int id) const
{
    auto *t = UiTexts();
    return t ? t->Entry(id) : QString();
}

void TVLLangBehaviour::CreateForm()
{
    if (m_created)
        return;
    m_created = true;
    FormCreate();
}

bool TVLLangBehaviour::CloseAnswered()
{
    m_closeAnswered = true;
    const bool closed = m_self->close();
    m_closeAnswered = false;
    return closed;
}

void TVLLangBehaviour::FormCreate()
{
    // Texts come from the program's language service unless a source was set.
    ConnectUiTexts();
    if (auto *t = UiTexts()) {
        t->AddListener(this);
        m_listening = true;
    }
    InitLanguage();
    m_iniFile = DefaultIniFile();
    m_userDir = QFileInfo(m_iniFile).absolutePath() + '/';
}

void TVLLangBehaviour::FormShow()
{
    if (!m_shown)
        firstShow();
}

void TVLLangBehaviour::firstShow()
{
    m_shown = true;
    ReadPosition();
}

void TVLLangBehaviour::FormClose(TCloseAction &action)
{
    action = TCloseAction::caFree;
}

void TVLLangBehaviour::FormDestroy()
{
    if (m_listening) {
        if (auto *t = UiTexts())
            t->RemoveListener(this);
        m_listening = false;
    }
    SavePosition();
}

bool TVLLangBehaviour::FormKeyDown(QKeyEvent *)
{
    return false;
}

void TVLLangBehaviour::Destroy()
{
    if (!m_destroyed) {
        m_destroyed = true;
        m_destroying = true;
        FormDestroy();
    }
    delete m_self;
}

void TVLLangBehaviour::SetBounds(int left, int top, int width, int height)
{
    m_self->move(left, top);
    m_self->resize(width, height);
}

void TVLLangBehaviour::ReadPosition()
{
    if (Position != TFormPosition::poDesigned && Position != TFormPosition::poDefault)
        return;
    if (BorderStyle != TFormBorderStyle::bsSizeable)
        return;
    QString section = IniFormName();
    if (section.isEmpty() || m_iniFile.isEmpty())
        return;
    TVNTIniFile ini(m_iniFile);
    // A key that is missing or not a number keeps the designed value.
    const std::optional<int> left = ini.ReadInt(section, "LEFT"), top = ini.ReadInt(section, "TOP");
    const int height = ini.ReadInt(section, "HEIGHT").value_or(m_self->height());
    const int width = ini.ReadInt(section, "WIDTH").value_or(m_self->width());
    if (!left && !top) {
        // Never placed by the user: the window system places it (a dialog over
        // its owner), as it would without a stored position.
        m_self->resize(width, height);
        return;
    }
    const QPoint at = InSight(QPoint(left.value_or(m_self->x()), top.value_or(m_self->y())), QSize(width, height));
    SetBounds(at.x(), at.y(), width, height);
}

QPoint TVLLangBehaviour::InSight(QPoint at, QSize size) const
{
    // A position kept from another screen layout: the window's corner and
    // title bar come back onto a screen, with enough of it to take hold of.
    QScreen *screen = QGuiApplication::screenAt(at + QPoint(size.width() / 2, 0));
    if (!screen)
        screen = m_self->screen() ? m_self->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return at;
    const QRect area = screen->availableGeometry();
    constexpr int kGrip = 100;
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - kGrip)));
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - kGrip)));
    return at;
}

void TVLLangBehaviour::SavePosition()
{
    if (Position != TFormPosition::poDesigned && Position != TFormPosition::poDefault)
        return;
    QString section = IniFormName();
    if (section.isEmpty() || m_iniFile.isEmpty())
        return;
    TVNTIniFile ini(m_iniFile);
    ini.WriteInt(section, "LEFT", m_self->x());
    ini.WriteInt(section, "TOP", m_self->y());
    ini.WriteInt(section, "HEIGHT", m_self->height());
    ini.WriteInt(section, "WIDTH", m_self->width());
}

int TVLLangBehaviour::ShowMessage(const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                                  TMsgDlgBtn defaultButton, int)
{
    return Prompter().MessageDlg(m_self, text, type, buttons, defaultButton);
}

TfrmVLLang::TfrmVLLang(QWidget *parent, const QString &name) : TVLDialogOf<TVLLangBehaviour>(parent, name)
{
}

TVLFormHook::TVLFormHook(TVLLangBehaviour *form, QWidget *widget) : QObject(widget), m_form(form), m_widget(widget)
{
}

bool TVLFormHook::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        m_form->CreateForm();
        m_form->FormShow();
        // Designed, laid out or restored: the window opens inside the screen.
        FitToScreen(m_widget);
        m_form->AlignComponents();
        break;
    case QEvent::Resize:
    case QEvent::Paint:
        // The hook may itself move children; never re-enter it.
        if (!m_form->m_aligning && m_form->Created()) {
            m_form->m_aligning = true;
            m_form->AlignComponents();
            m_form->m_aligning = false;
        }
        break;
    case QEvent::WindowActivate:
        m_form->FormActivate();
        break;
    case QEvent::WindowTitleChange:
        if (m_form->OnChildCaptionChange)
            m_form->OnChildCaptionChange(m_widget);
        break;
    case QEvent::Close: {
        if (m_form->m_destroying)
            break;
        if (!m_form->m_closeAnswered && !m_form->FormCloseQuery()) {
            event->ignore();
            return true;
        }
        TCloseAction action = TCloseAction::caHide;
        m_form->FormClose(action);
        if (action == TCloseAction::caNone) {
            event->ignore();
            return true;
        }
        // A modal dialog is freed by the code that showed it.
        if (action == TCloseAction::caFree && !m_widget->isModal()) {
            // Freed after the close has run its course, as the window asked.
            QPointer<QWidget> w(m_widget);
            TVLLangBehaviour *f = m_form;
            QTimer::singleShot(0, qApp, [w, f] {
                if (w)
                    f->Destroy();
            });
        }
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace vnt
