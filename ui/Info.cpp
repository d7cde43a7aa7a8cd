#include "ui/Info.h"

#include <QApplication>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace vnt {

namespace {
QPointer<TfrmInfo> g_info;

// The controls of the last closed window, kept hidden for the next one. The memo
// is a scroll area with its document, view port and scroll bars: making and
// freeing those is most of what a window costs, and the window is made for every
// load it reports on. The window itself is still made for each show and freed at
// its close.
struct TKeptControls {
    QPointer<QWidget> Holder;
    QPointer<QPlainTextEdit> Memo;
    QPointer<QProgressBar> Bar;
    QPointer<QPushButton> Button;
};

TKeptControls &Kept()
{
    static TKeptControls kept;
    return kept;
}

// Takes a closing window's controls; they go with the window when it is freed otherwise.
void KeepControls(TfrmInfo *f)
{
    TKeptControls &k = Kept();
    if (!k.Holder)
        k.Holder = new QWidget;
    k.Memo = f->mmoInfo;
    k.Bar = f->pbInfo;
    k.Button = f->btnAbbruch;
    for (QWidget *w : {static_cast<QWidget *>(f->mmoInfo), static_cast<QWidget *>(f->pbInfo),
                       static_cast<QWidget *>(f->btnAbbruch)}) {
        w->setParent(k.Holder);
        // What was posted to them for the closed window (each show posts a repaint
        // to every control shown) goes, as it would with the window.
        QCoreApplication::removePostedEvents(w);
        for (QObject *o : w->findChildren<QObject *>())
            QCoreApplication::removePostedEvents(o);
    }
}
} // namespace

TfrmInfo::TfrmInfo(QWidget *owner) : TfrmVLLang(owner, QStringLiteral("frmInfo"))
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    Position = TFormPosition::poScreenCenter;
    BorderStyle = TFormBorderStyle::bsSingle;
    setFixedSize(272, 114);
    TKeptControls &k = Kept();
    if (k.Memo && k.Bar && k.Button) {
        mmoInfo = k.Memo;
        pbInfo = k.Bar;
        btnAbbruch = k.Button;
        k.Memo = nullptr;
        k.Bar = nullptr;
        k.Button = nullptr;
        for (QWidget *w : {static_cast<QWidget *>(mmoInfo), static_cast<QWidget *>(pbInfo),
                           static_cast<QWidget *>(btnAbbruch)})
            w->setParent(this);
        // Nothing of the last window shows: its text, its bar.
        m_staleText = !mmoInfo->document()->isEmpty();
        pbInfo->reset();
    } else {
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
    }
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
    btnAbbruch->setVisible(static_cast<bool>(OnCancel));
    pbInfo->hide();
    TfrmVLLang::FormShow();
}

void TfrmInfo::SetInfo(const QString &text)
{
    if (text == m_text && !m_staleText)
        return;
    m_text = text;
    // The last window's memo may hold this very text already.
    if (!m_staleText || mmoInfo->toPlainText() != text)
        mmoInfo->setPlainText(text);
    m_staleText = false;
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
    auto *f = vntCreateForm<TfrmInfo>(owner);
    g_info = f;
    f->OnCancel = std::move(onCancel);
    f->SetInfo(text);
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
        // The window goes at once; its own close handler must not free it a second time.
        // Freed, not kept hidden for reuse: a hidden window still gets the activation
        // its show asked for, and the owner's shortcuts stop working.
        f->hide();
        f->OnCancel = nullptr;
        KeepControls(f);
        f->Destroy();
    } catch (...) {
    }
}

} // namespace vnt
