/*
 * Gives windows a common frame and life cycle: a menu bar, a client area above a message pane that
 * can be folded away, and a bottom bar whose buttons mirror actions. TVLFormBehaviour builds the
 * frame, reacts to the form events and reports to its owner through optional callbacks. FormCreate
 * enters the window in the TdmChild registry, which hooks itself into the window's child
 * callbacks; from then on activation and destruction reach the registry through them. The registry
 * keeps its list in order of use, the latest window in front, and holds plain pointers, so a
 * window has to be taken out before it dies.
 */
#include "ui/VLForm.h"
#include "ui/VNTIconCache.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "ui/VNTUiTexts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vnt {

std::function<void(int)> TVLFormBehaviour::OpenHelp;

// Frees the record through FreeData while the reference still holds it, then clears the caller's
// variable. A second call on the same variable finds null and does nothing, which is why closing,
// destruction and the destructor can all call it.
void ReleaseDetail(Ref<IVNTDetailData> &data)
{
    if (data)
        FreeData(data);
    data = nullptr;
}

TVLFormBehaviour::TVLFormBehaviour(QWidget *self, const QString &name) : TVLLangBehaviour(self, name)
{
    static std::uint64_t created = 0;
    // Numbers start at 1 and rise in the order of construction, across all windows of this class.
    m_creationNo = ++created;
    auto *outer = new QVBoxLayout(self);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    mmForm = new QMenuBar(self);
    mmForm->setObjectName("mmForm");
    outer->setMenuBar(mmForm);

    spClient = new QSplitter(Qt::Vertical, self);
    spClient->setObjectName("spClient");
    spClient->setHandleWidth(3);
    spClient->setChildrenCollapsible(true);
    pnlClient = new QWidget(spClient);
    pnlClient->setObjectName("pnlClient");
    pnlClient->setContextMenuPolicy(Qt::CustomContextMenu);
    mmoMessage = new QPlainTextEdit(spClient);
    mmoMessage->setObjectName("mmoMessage");
    mmoMessage->setReadOnly(true);
    mmoMessage->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    spClient->addWidget(pnlClient);
    spClient->addWidget(mmoMessage);
    // Extra height goes to the client area when the window grows; the message pane keeps its size.
    spClient->setStretchFactor(0, 1);
    spClient->setStretchFactor(1, 0);
    outer->addWidget(spClient, 1);

    pnlBottom = new QWidget(self);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(35);
    m_bottomLayout = new QHBoxLayout(pnlBottom);
    m_bottomLayout->setContentsMargins(4, 4, 4, 4);
    // The leading stretch pushes the buttons to the right edge.
    m_bottomLayout->addStretch(1);
    outer->addWidget(pnlBottom);

    actAnsicht = NewAction("actAnsicht", "Ansicht", "Ansicht");
    actFormular = NewAction("actFormular", "Formular", "Formular");
    actShowMessage = NewAction("actShowMessage", "Ansicht", UiText(69337));
    actShowMessage->setCheckable(true);
    actBeenden = NewAction("actBeenden", "Formular", "Beenden");
    actHilfe = NewAction("actHilfe", "Formular", "Hilfe");
    // Connected to triggered, which setChecked() does not emit. Code that changes the check mark
    // itself has to call actShowMessageExecute() afterwards, as AddMessage does.
    QObject::connect(actShowMessage, &QAction::triggered, self, [this] { actShowMessageExecute(); });
    QObject::connect(actBeenden, &QAction::triggered, self, [this] { actBeendenExecute(); });
    QObject::connect(actHilfe, &QAction::triggered, self, [this] { actHilfeExecute(); });

    // The form's four images: messages, edit (used by descendants), help, close.
    QStyle *st = self->style();
    actShowMessage->setIcon(StyleIcon(st, QStyle::SP_MessageBoxInformation));
    actHilfe->setIcon(StyleIcon(st, QStyle::SP_DialogHelpButton));
    actBeenden->setIcon(StyleIcon(st, QStyle::SP_DialogCloseButton));

    miAnsicht = mmForm->addMenu("Ansicht");
    miAnsicht->setObjectName("miAnsicht");
    miAnsicht->addAction(actShowMessage);
    pmForm = new QMenu(self);
    pmForm->setObjectName("pmForm");
    pmForm->addAction(actShowMessage);
    QObject::connect(pnlClient, &QWidget::customContextMenuRequested, self,
                     [this](const QPoint &p) { pmForm->popup(pnlClient->mapToGlobal(p)); });

    btnBeenden = AddBottomButton(actBeenden, "btnBeenden");
    // Appended directly, because AddBottomButton would put it to the left of btnBeenden. It is not
    // synchronised with its action, so InitLanguage and FormShow set its text, hint and visibility
    // by hand.
    btnHelp = new QPushButton(pnlBottom);
    btnHelp->setObjectName("btnHelp");
    btnHelp->setAutoDefault(false);
    btnHelp->setFixedHeight(25);
    btnHelp->setMinimumWidth(75);
    btnHelp->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QObject::connect(btnHelp, &QPushButton::clicked, actHilfe, &QAction::trigger);
    m_bottomLayout->addWidget(btnHelp);
}

TVLFormBehaviour::~TVLFormBehaviour()
{
    // A window deleted without its destruction handler must not stay listed, nor
    // keep its records (with their children) alive.
    TdmChild::Instance().Forget(this);
    ReleaseDetail(FDataObject);
    ReleaseDetail(FDataIntf);
}

QAction *TVLFormBehaviour::NewAction(const QString &name, const QString &category, const QString &caption)
{
    auto *a = new QAction(caption, Form());
    a->setObjectName(name);
    a->setProperty("category", category);
    alForm.push_back(a);
    return a;
}

QPushButton *TVLFormBehaviour::AddBottomButton(QAction *action, const QString &name)
{
    auto *b = new QPushButton(pnlBottom);
    b->setObjectName(name);
    // The bar's buttons take Return only where the window makes one its default: as
    // the dialog's automatic default, "Beenden" would close the window on Return.
    b->setAutoDefault(false);
    // 75 wide, or as wide as its caption needs ("Deinstallieren").
    b->setFixedHeight(25);
    b->setMinimumWidth(75);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto sync = [b, action] {
        b->setText(action->text());
        b->setToolTip(action->toolTip());
        b->setEnabled(action->isEnabled());
        b->setVisible(action->isVisible());
    };
    sync();
    // The button follows its action from here on: change text, hint, enabled state or visibility
    // on the action, since values set on the button are overwritten at the next change. With the
    // button as context, the connection ends when the button is deleted.
    QObject::connect(action, &QAction::changed, b, sync);
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    // Left of the close button (or at the end while the close button is being made).
    int at = btnBeenden ? m_bottomLayout->indexOf(btnBeenden) : m_bottomLayout->count();
    // Buttons added later stand in call order. With stretch, btnBeenden and btnHelp in the layout,
    // btnBeenden has index 1, so the first new button goes to 1; btnBeenden is then at 2, and the
    // next button lands there, right of the first.
    m_bottomLayout->insertWidget(at, b);
    return b;
}

void TVLFormBehaviour::InitLanguage()
{
    TVLLangBehaviour::InitLanguage();
    auto set = [this](QAction *a, int caption, int hint) {
        a->setText(LocTxt(caption));
        a->setToolTip(LocTxt(hint));
    };
    set(actAnsicht, 1500, 1501);
    // A menu title and btnHelp do not follow their actions, so their texts are copied after the
    // action has its new one. The other bar buttons update through the action's changed signal.
    miAnsicht->setTitle(actAnsicht->text());
    set(actShowMessage, 1502, 1503);
    set(actBeenden, 1008, 1504);
    set(actHilfe, 1003, 1505);
    btnHelp->setText(actHilfe->text());
    btnHelp->setToolTip(actHilfe->toolTip());
}

void TVLFormBehaviour::FormCreate()
{
    TVLLangBehaviour::FormCreate();
    TdmChild::Instance().AddChild(this);
}

void TVLFormBehaviour::FormShow()
{
    if (!Shown())
        BottomBarLastInTabOrder();
    TVLLangBehaviour::FormShow();
    // A HelpContext of 0 means there is no help topic. Hiding the action also turns off F1,
    // because FormKeyDown checks its visibility.
    actHilfe->setVisible(HelpContext != 0);
    btnHelp->setVisible(HelpContext != 0);
    // The message area starts collapsed.
    if (!actShowMessage->isChecked()) {
        mmoMessage->setVisible(false);
        spClient->setSizes({spClient->height(), 0});
    }
    if (Docked()) {
        // Lets the hosting panel lay the docked window out now, once; a panel
        // without a layout lays its children out when it is resized.
        if (auto *p = Form()->parentWidget()) {
            if (QLayout *l = p->layout()) {
                l->activate();
            } else {
                p->resize(p->width() + 1, p->height());
                // The width is read again after the first resize, so 400 goes to 401 and back to
                // 400.
                p->resize(p->width() - 1, p->height());
            }
        }
        // Handle 1 is the one between client area and message pane; Qt keeps handle 0 hidden.
        spClient->handle(1)->setVisible(false);
    }
}

void TVLFormBehaviour::BottomBarLastInTabOrder()
{
    // The bar is made before the window's own controls, so it would come first and
    // the window open with the focus on "Beenden".
    QWidget *form = Form();
    // A docked form shares the focus chain of its host window, so it is left alone.
    if (!form->isWindow())
        return;
    // The focus chain is a ring, so the widget before the form is the last one in tab order.
    // Walking back past the bar's buttons finds the last control of the window itself; arriving at
    // the form again means there is none to put the bar behind.
    QWidget *last = form->previousInFocusChain();
    while (last != form && pnlBottom->isAncestorOf(last))
        last = last->previousInFocusChain();
    if (last == form)
        return;
    // Chains the buttons from left to right behind that control. The stretch item has no widget
    // and is skipped.
    for (int i = 0; i < m_bottomLayout->count(); ++i)
        if (QWidget *b = m_bottomLayout->itemAt(i)->widget()) {
            QWidget::setTabOrder(last, b);
            last = b;
        }
}

void TVLFormBehaviour::CloseForm()
{
    Form()->close();
}

bool TVLFormBehaviour::FormCloseQuery()
{
    return CanClose();
}

void TVLFormBehaviour::FormClose(TCloseAction &action)
{
    // The owner is told first, while the data objects are still held; they are released right
    // after.
    DetailClose();
    ReleaseDetail(FDataObject);
    ReleaseDetail(FDataIntf);
    TVLLangBehaviour::FormClose(action);
}

void TVLFormBehaviour::FormDestroy()
{
    // Covers a window destroyed without having been closed; after FormClose both references are
    // already null.
    ReleaseDetail(FDataObject);
    ReleaseDetail(FDataIntf);
    m_idList.reset();
    // Besides telling the detail owner, this takes the window out of the registry through
    // OnChildDestroy, while Form() can still be used.
    DetailDestroy();
    TVLLangBehaviour::FormDestroy();
}

void TVLFormBehaviour::FormActivate()
{
    ChildActivate();
}

bool TVLFormBehaviour::FormKeyDown(QKeyEvent *event)
{
    // The modifiers must match exactly, so Ctrl+Shift+B is not taken. Returning true marks the key
    // as handled; with "Beenden" disabled the key is passed on.
    if (event->key() == Qt::Key_B && event->modifiers() == Qt::ControlModifier) {
        if (actBeenden->isEnabled()) {
            actBeenden->trigger();
            return true;
        }
    }
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier && actHilfe->isEnabled() &&
        actHilfe->isVisible()) {
        actHilfe->trigger();
        return true;
    }
    return false;
}

void TVLFormBehaviour::actHilfeExecute()
{
    if (OpenHelp)
        OpenHelp(HelpContext);
}

void TVLFormBehaviour::AddMessage(const QString &text)
{
    QString t = text;
    // The pair has to be replaced first: otherwise "a\r\nb" would turn into two line breaks and
    // show an empty line.
    t.replace("\r\n", "\n").replace('\r', '\n');
    QStringList lines = t.split('\n');
    QTextDocument *doc = mmoMessage->document();
    // Splitting an empty text yields one empty line, which would stay at the top of the memo;
    // hence the separate case.
    QStringList all = doc->isEmpty() ? QStringList() : mmoMessage->toPlainText().split('\n');
    // With 198 lines held and 5 added there are 203, so the oldest 3 are dropped below.
    all += lines;
    // The memo keeps the newest 200 lines.
    if (all.size() > 200)
        all = all.mid(all.size() - 200);
    mmoMessage->setPlainText(all.join('\n'));
    // Applies after DropViewMenu. If the user closes the pane, the next message that is not empty
    // opens it again.
    if (m_messagesOpenThemselves && !actShowMessage->isChecked() && !text.isEmpty()) {
        actShowMessage->setChecked(true);
        actShowMessageExecute();
    }
    if (mmoMessage->isVisible()) {
        mmoMessage->moveCursor(QTextCursor::End);
        mmoMessage->ensureCursorVisible();
    }
}

// For windows without a menu bar: with the view menu gone, the message pane opens by itself when a
// message arrives.
void TVLFormBehaviour::DropViewMenu()
{
    miAnsicht->menuAction()->setVisible(false);
    mmForm->setVisible(false);
    m_messagesOpenThemselves = true;
}

void TVLFormBehaviour::actShowMessageExecute()
{
    // The action's own toggle already flipped the checked state when triggered.
    bool visible = actShowMessage->isChecked();
    if (visible) {
        mmoMessage->setVisible(true);
        int total = spClient->height();
        // A splitter 400 high gives 325 to the client area and 75 to the messages; below 75 the
        // client size stays at 0 instead of going negative.
        spClient->setSizes({std::max(0, total - 75), 75});
        mmoMessage->moveCursor(QTextCursor::End);
        mmoMessage->ensureCursorVisible();
        spClient->handle(1)->setVisible(true);
    } else {
        spClient->handle(1)->setVisible(false);
        mmoMessage->setVisible(false);
        spClient->setSizes({spClient->height(), 0});
    }
}

bool TVLFormBehaviour::LockDS()
{
    // Calling this while locked changes nothing and returns true. DSLocked() and DetailEdit() run
    // just on the change from unlocked to locked.
    if (!FLocked) {
        FLocked = ProcessLock();
        if (FLocked) {
            DSLocked();
            DetailEdit();
        }
    }
    return FLocked;
}

bool TVLFormBehaviour::UnlockDS()
{
    bool r = ProcessUnlock();
    // A failed unlock leaves the window marked as locked, so Clear() keeps refusing.
    FLocked = !r;
    return r;
}

void TVLFormBehaviour::SetConn(const Ref<IVNTConnection> &conn)
{
    // Setting the same connection again does not refresh the cached server version and script
    // parser.
    if (conn == FConn)
        return;
    FConn = conn;
    if (FConn) {
        auto meta = FConn->GetMeta();
        // Without metadata the version is 0, the same value as without a connection.
        FServerVersion = meta ? meta->GetServerVersionInt() : 0;
        FScriptParser = FConn->GetScriptParser();
    } else {
        FServerVersion = 0;
        FScriptParser = nullptr;
    }
}

void TVLFormBehaviour::SetDataChanged(bool value)
{
    FDataChanged = value;
    // Each call with true reports an edit, even if the data already counted as changed; resetting
    // to false is silent.
    if (value)
        DetailEdit();
}

bool TVLFormBehaviour::Clear()
{
    // A locked window keeps its ids and stays on screen. Otherwise it is hidden, not closed.
    if (FLocked)
        return false;
    Form()->hide();
    Id_List().Clear();
    return true;
}

TStringList &TVLFormBehaviour::Id_List()
{
    // The list is made on first use, so a call after FormDestroy, which drops it, starts a new
    // empty one. Changes made while m_inIdChange is set do not reach Id_ListChange.
    if (!m_idList) {
        m_idList = std::make_unique<TStringList>();
        m_idList->OnChanged = [this] {
            if (!m_inIdChange)
                Id_ListChange(m_idList.get());
        };
    }
    return *m_idList;
}

void TVLFormBehaviour::KillForm()
{
    // Closing waits for the event loop, so the handler that called this can finish first. With the
    // form as context, the call is dropped if the form is deleted before then.
    QTimer::singleShot(0, Form(), [this] { CloseForm(); });
}

void TVLFormBehaviour::DetailEdit()
{
    if (OnDetailEdit)
        OnDetailEdit(this);
}
void TVLFormBehaviour::DetailSave()
{
    if (OnDetailSave)
        OnDetailSave(this);
}
void TVLFormBehaviour::DetailZur()
{
    if (OnDetailZur)
        OnDetailZur(this);
}
void TVLFormBehaviour::DetailClose()
{
    if (OnDetailClose)
        OnDetailClose(this);
}
void TVLFormBehaviour::DetailDestroy()
{
    if (OnDetailDestroy)
        OnDetailDestroy(this);
    // The detail owner receives the behaviour object, the registry the widget; the registry finds
    // its entry by that widget.
    if (OnChildDestroy)
        OnChildDestroy(Form());
}
void TVLFormBehaviour::ChildActivate()
{
    if (OnChildActivate)
        OnChildActivate(Form());
}

TfrmVLForm::TfrmVLForm(QWidget *parent, const QString &name) : TVLDialogOf<TVLFormBehaviour>(parent, name) {}

// ---- child-window registry

TdmChild &TdmChild::Instance()
{
    static TdmChild r;
    return r;
}

int TdmChild::indexOfWidget(QWidget *w) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i]->Form() == w)
            return static_cast<int>(i);
    return -1;
}

// A new window goes to the front and counts as active at once, before any activation event. The
// three callbacks are overwritten, so whatever was set in them before registration is lost.
void TdmChild::AddChild(TVLFormBehaviour *form)
{
    m_children.insert(m_children.begin(), form);
    form->OnChildDestroy = [this](QWidget *w) { ChildDestroy(w); };
    form->OnChildActivate = [this](QWidget *w) { ChildActivate(w); };
    form->OnChildCaptionChange = [this](QWidget *w) { ChildCaptionChange(w); };
    m_active = form;
    if (OnCountChange)
        OnCountChange();
}

void TdmChild::ChildActivate(QWidget *sender)
{
    int i = indexOfWidget(sender);
    if (i < 0)
        return;
    m_active = m_children[i];
    // Moves the window to the front: with A, B, C in the list, activating C gives C, A, B. A
    // window already in front stays put, but OnActiveChange is still called.
    if (i > 0) {
        auto *f = m_children[i];
        m_children.erase(m_children.begin() + i);
        m_children.insert(m_children.begin(), f);
    }
    if (OnActiveChange)
        OnActiveChange();
}

void TdmChild::ChildCaptionChange(QWidget *sender)
{
    if (OnCaptionChange)
        OnCaptionChange(sender);
}

void TdmChild::ChildDestroy(QWidget *sender)
{
    if (m_active && m_active->Form() == sender)
        m_active = nullptr;
    int i = indexOfWidget(sender);
    if (i >= 0) {
        m_children.erase(m_children.begin() + i);
        if (!m_children.empty()) {
            // The front entry is the window used last before the closed one, so it becomes active
            // next.
            m_active = m_children.front();
            QWidget *w = m_active->Form();
            // A hidden window or one that is itself being destroyed must not be given the focus.
            if (w->isVisible() && !m_active->Destroying())
                w->setFocus();
        }
    }
    if (OnCountChange)
        OnCountChange();
}

int TdmChild::FindChild(TVLFormBehaviour *form) const
{
    auto it = std::find(m_children.begin(), m_children.end(), form);
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin());
}

TVLFormBehaviour *TdmChild::GetChild(int index) const
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_children[index];
}

// Runs from the destructor, so it compares pointers alone, and neither calls into the form nor
// notifies listeners. After a regular ChildDestroy the entry is gone and nothing happens.
void TdmChild::Forget(TVLFormBehaviour *form)
{
    std::erase(m_children, form);
    if (m_active == form)
        m_active = m_children.empty() ? nullptr : m_children.front();
}

void TdmChild::SettingChange()
{
    // A handler may open, close or reorder windows, which would invalidate iteration over
    // m_children itself. The copy keeps the loop valid, and FindChild skips windows that have left
    // the list since, without touching them.
    auto copy = m_children;
    for (auto *f : copy)
        if (FindChild(f) >= 0)
            f->SettingChange();
}

void TdmChild::Reset()
{
    // Windows that outlive the reset must no longer report their destruction or activation here.
    for (auto *f : m_children) {
        f->OnChildDestroy = nullptr;
        f->OnChildActivate = nullptr;
    }
    m_children.clear();
    m_active = nullptr;
}

} // namespace vnt
