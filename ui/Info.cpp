#include "ui/Info.h"

#include <QApplication>
#include <QPointer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace vnt {

namespace {
QPointer<TfrmInfo> g_info;
}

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
    mmoInfo->setGeometry(4, 4, 237, 57);
    pbInfo = new QProgressBar(this);
    pbInfo->setObjectName("pbInfo");
    pbInfo->setRange(0, 100);
    pbInfo->setTextVisible(false);
    pbInfo->setGeometry(4, 64, 241, 16);
    btnAbbruch = new QPushButton(this);
    btnAbbruch->setObjectName("btnAbbruch");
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
        f->Destroy();
    } catch (...) {
    }
}

} // namespace vnt
