/*
 * Animates a notice window by resizing it pixel by pixel, and drives a delayed hint label with two
 * one-shot timers. The notice is built at height 0 and its roll-up is queued, so the caller can
 * place it and call SetInfo first. Timeout and OK button leave the same way, through rollDown,
 * whose close also deletes the window. For the hint, DoActivateHint arms both timers, and ShowTime
 * and HideTime finish the job.
 */
#include "ui/VLRoll.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace vnt {

TfrmVLRoll::TfrmVLRoll(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmVLRoll"))
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    BorderStyle = TFormBorderStyle::bsNone;
    pnlInfo = new QWidget(this);
    pnlInfo->setGeometry(4, 4, 309, 89);
    lblInfo = new QLabel(pnlInfo);
    lblInfo->setGeometry(pnlInfo->rect());
    lblInfo->setWordWrap(true);
    QFont f("Arial");
    f.setPixelSize(11);
    f.setBold(true);
    lblInfo->setFont(f);
    lblInfo->setAttribute(Qt::WA_TranslucentBackground);
    btnOk = new QPushButton(this);
    btnOk->setGeometry(117, 99, 86, 25);
    btnOk->hide();
    connect(btnOk, &QPushButton::clicked, this, &TfrmVLRoll::btnOkClick);
    timInfo = new QTimer(this);
    timInfo->setInterval(20000);
    connect(timInfo, &QTimer::timeout, this, &TfrmVLRoll::timInfoTimer);
    setFixedWidth(319);
    resize(319, 0);
    // The roll starts once the notice is placed and shown.
    QMetaObject::invokeMethod(this, [this] { rollUp(); }, Qt::QueuedConnection);
    QApplication::beep();
}

void TfrmVLRoll::InitLanguage()
{
    TfrmVLLang::InitLanguage();
    setWindowTitle(LocTxt(30000));
    btnOk->setText(LocTxt(1000));
}

void TfrmVLRoll::SetInfo(const QString &text)
{
    lblInfo->setText(text);
}

void TfrmVLRoll::rollUp()
{
    m_rolling = true;
    RollSteps = 0;
    for (int h = 0; h <= RollHeight; ++h) {
        // Moving the top up one pixel as the height grows by one holds the bottom edge still. With
        // RollHeight 128 this takes 129 steps, as h runs from 0 to 128 inclusive.
        setGeometry(x(), y() - 1, width(), h);
        ++RollSteps;
        QApplication::processEvents();
    }
    btnOk->move(btnOk->x(), height() - btnOk->height() - 4);
    btnOk->show();
    m_rolling = false;
    timInfo->start();
}

void TfrmVLRoll::rollDown()
{
    m_rolling = true;
    RollSteps = 0;
    for (int h = height(); h >= 0; --h) {
        setGeometry(x(), y() + 1, width(), h);
        ++RollSteps;
        QApplication::processEvents();
    }
    m_rolling = false;
    close();
}

void TfrmVLRoll::timInfoTimer()
{
    timInfo->stop();
    btnOk->click();
}

void TfrmVLRoll::btnOkClick()
{
    // Both rolls pump events, so a click can arrive in mid-roll; it is dropped, or a second roll
    // would start inside the first.
    if (m_rolling) return;
    timInfo->stop();
    btnOk->hide();
    rollDown();
}

void TfrmVLRoll::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int band = (height() + 255) / 256;
    for (int i = 0; i < 128; ++i) p.fillRect(0, i * band, width(), band, QColor(0, 0, 255 - 2 * i));
}

// ---- hint window ----

TCustHint::TCustHint(QWidget *parent) : QLabel(parent, Qt::ToolTip)
{
    setMargin(2);
    m_show = new QTimer(this);
    m_show->setSingleShot(true);
    m_show->setInterval(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay));
    m_hide = new QTimer(this);
    m_hide->setSingleShot(true);
    m_hide->setInterval(2500);
    connect(m_show, &QTimer::timeout, this, &TCustHint::ShowTime);
    connect(m_hide, &QTimer::timeout, this, &TCustHint::HideTime);
}

TCustHint::~TCustHint()
{
    m_show->stop();
    m_hide->stop();
}

void TCustHint::DoActivateHint(const QString &key, const QString &text)
{
    // The same key again changes nothing, so repeated calls over one panel do not restart the
    // delay or bring back a hint that has timed out.
    if (key == m_key) return;
    hide();
    m_show->stop();
    m_hide->stop();
    m_key = key;
    m_text = text;
    if (!key.isEmpty() && !text.isEmpty()) {
        m_show->start();
        m_hide->start();
    }
}

QRect TCustHint::HintRect(const QPoint &c) const
{
    const QFontMetrics fm(font());
    const int h = fm.height(), w = fm.horizontalAdvance(m_text);
    // For a cursor at (100, 200), text 50 wide and font height 15, the corners are (116, 169) and
    // (171, 187): 56 by 19 pixels, wholly above the cursor.
    return QRect(QPoint(c.x() + 16, c.y() - (h + 16)), QPoint(c.x() + 16 + w + 6 - 1, c.y() - 12 - 1));
}

void TCustHint::ShowTime()
{
    if (m_key.isEmpty()) return;
    setText(m_text);
    setGeometry(HintRect(QCursor::pos()));
    show();
}

void TCustHint::HideTime()
{
    hide();
}

} // namespace vnt
