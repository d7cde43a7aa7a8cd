#pragma once
// Two pop-ups that tell without taking the focus: a notice that rolls up from
// its bottom edge and rolls away after 20 seconds or OK, and a hint window for
// places without a hint of their own (status bar panels).
#include "ui/VLLang.h"

#include <QLabel>

class QPushButton;
class QTimer;

namespace vnt {

class TfrmVLRoll : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmVLRoll(QWidget *parent = nullptr);
    void InitLanguage() override;
    void SetInfo(const QString &text);

    int RollHeight = 128;
    QWidget *pnlInfo;
    QLabel *lblInfo;
    QPushButton *btnOk;
    QTimer *timInfo;
    // Steps taken by the last roll (up or down).
    int RollSteps = 0;

    void btnOkClick();
    void timInfoTimer();

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void rollUp();
    void rollDown();
    bool m_rolling = false;
};

class TCustHint : public QLabel {
    Q_OBJECT
public:
    explicit TCustHint(QWidget *parent = nullptr);
    ~TCustHint() override;

    void DoActivateHint(const QString &key, const QString &text);
    void ShowTime();
    void HideTime();
    QString Key() const { return m_key; }
    QTimer *ShowTimer() const { return m_show; }
    QTimer *HideTimer() const { return m_hide; }
    // Where the hint shows for a cursor position.
    QRect HintRect(const QPoint &cursor) const;

private:
    QString m_key;
    QString m_text;
    QTimer *m_show;
    QTimer *m_hide;
};

} // namespace vnt
