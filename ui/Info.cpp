#include "ui/Info.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace vnt {

namespace {
QPointer<TfrmInfo> g_info;
// The last closed window of an owner, hidden, for the owner's next load: an owner
// that reports on many short loads in a row (a compare walking its tree) shows the
// same window again instead of making and freeing one for each. It goes with its
// owner.
QPointer<TfrmInfo> g_kept;
} // namespace

TfrmInfo::TfrmInfo(QWidget *owner) : TfrmVLLang(owner, QStringLiteral("frmInfo"))
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    Position = TFormPosition::poScreenCenter;
    BorderStyle = TFormBorderStyle::bsSingle;
    setFixedSize(272, 114);
    mmoInfo = new QPlainTextEdit(this);
    mmoInfo->setObjectName("mmoInfo");
    mmoInfo->setReadOnly(true);
    mmoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pbInfo = new QProgressBar(this);
    pbInfo->setObjectName("pbInfo");
    pbInfo->setRange(0, 100);
    pbInfo->setTextVisible(false);
    btnAbbruch = new QPushButton(this);
    btnAbbruch->setObjectName("btnAbbruch");
    mmoInfo->setGeometry(4, 4, 237, 57);
    pbInfo->setGeometry(4, 64, 241, 16);
    btnAbbruch->setGeometry(104, 84, 75, 25);
    btnAbbruch->hide();
    connect(btnAbbruch, &QPushButton::clicked, this, [this] { DoCancel(); });
}

void TfrmInfo::InitLanguage()
{
    TfrmVLLang::InitLanguage();
    setWindowTitle(LocTxt(30000));
    btnAbbruch->setText(LocTxt(1002));
}

void TfrmInfo::FormShow()
{
    // A window shown again shows nothing of its last load: no bar, no button of a
    // callback that is gone.
    btnAbbruch->setVisible(static_cast<bool>(OnCancel));
    pbInfo->reset();
    pbInfo->hide();
    TfrmVLLang::FormShow();
}

bool TfrmInfo::event(QEvent *e)
{
    // The activation a show asked for may arrive after the window was hidden
    // again; a hidden window keeps none, or the owner's shortcuts stop working.
    QWidget *owner = parentWidget();
    if (e->type() == QEvent::WindowActivate && !isVisible() && owner && owner->window()->isVisible()) {
        QTimer::singleShot(0, owner, [owner] {
            if (QApplication::activeWindow() == nullptr || !QApplication::activeWindow()->isVisible())
                owner->window()->activateWindow();
        });
    }
    return TfrmVLLang::event(e);
}

void TfrmInfo::SetInfo(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    mmoInfo->setPlainText(text);
    mmoInfo->repaint();
    ++TextUpdates;
}

void TfrmInfo::SetAktPos(int value)
{
    pbInfo->setValue(std::min(value, 100));
    pbInfo->setVisible(value != 0);
    // Lets the window repaint and a click on the cancel button arrive during the caller's loop.
    if (pbInfo->isVisible())
        QApplication::processEvents();
}

void TfrmInfo::DoCancel()
{
    if (OnCancel)
        OnCancel(this);
}

TfrmInfo *InfoWindow()
{
    return g_info;
}

void InfoShow(QWidget *owner, const QString &text, TInfoCancel onCancel)
{
    if (g_info) {
        InfoText(text);
        return;
    }
    TfrmInfo *f = g_kept;
    g_kept = nullptr;
    if (f && f->parentWidget() != owner) {
        f->Destroy();
        f = nullptr;
    }
    if (!f)
        f = vntCreateForm<TfrmInfo>(owner);
    g_info = f;
    f->OnCancel = std::move(onCancel);
    f->SetInfo(text);
    // Over the owner's window, where a dialog is placed; placed here, the show does
    // not look through every widget of the program for the frames' sizes.
    if (QWidget *top = owner ? owner->window() : nullptr; top && top->isVisible()) {
        QRect r = f->frameGeometry();
        r.moveCenter(top->frameGeometry().center());
        f->move(r.topLeft());
    }
    f->show();
    f->repaint();
}

void InfoText(const QString &text)
{
    if (g_info)
        g_info->SetInfo(text);
}

void InfoAktPos(unsigned char position)
{
    if (!g_info)
        return;
    try {
        g_info->SetAktPos(position);
    } catch (...) {
        // Moving the bar must never break the caller's operation.
    }
}

void InfoClose()
{
    if (!g_info)
        return;
    try {
        TfrmInfo *f = g_info;
        g_info = nullptr;
        // Hidden at once; its own close handler must not free it. A window of an
        // owner is kept for the owner's next load, one without goes.
        f->hide();
        f->OnCancel = nullptr;
        if (!f->parentWidget()) {
            f->Destroy();
            return;
        }
        // What its show posted (each control shown posts a repaint) goes, as it
        // would with a freed window: loads in a row leave nothing piling up.
        QCoreApplication::removePostedEvents(f);
        for (QWidget *w : f->findChildren<QWidget *>())
            QCoreApplication::removePostedEvents(w);
        if (g_kept && g_kept != f)
            g_kept->Destroy();
        g_kept = f;
    } catch (...) {
    }
}

} // namespace vnt
