#pragma once
// The one progress window of the process: a text, a bar and, when the running
// operation can be interrupted, a cancel button. Reached only through InfoShow,
// InfoText, InfoAktPos and InfoClose, all on the UI thread.
#include "ui/VLLang.h"

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vnt {

using TInfoCancel = std::function<void(QObject *sender)>;

class TfrmInfo : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmInfo(QWidget *owner);

    void SetInfo(const QString &text);
    void SetAktPos(int value);
    virtual void DoCancel();
    void InitLanguage() override;
    void FormShow() override;

    TInfoCancel OnCancel;
    QPlainTextEdit *mmoInfo = nullptr;
    QProgressBar *pbInfo = nullptr;
    QPushButton *btnAbbruch = nullptr;
    // How often the memo was repainted for a new text (an equal text repaints nothing).
    int TextUpdates = 0;

protected:
    bool event(QEvent *e) override;

private:
    QString m_text;
};

void InfoShow(QWidget *owner, const QString &text, TInfoCancel onCancel = {});
void InfoText(const QString &text);
void InfoAktPos(unsigned char position);
void InfoClose();
// The open window, null when none is open.
TfrmInfo *InfoWindow();

} // namespace vnt
