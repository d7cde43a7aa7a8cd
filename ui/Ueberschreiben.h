#pragma once
// The question what to do with a transferred file that already exists.
#include "ui/VLLang.h"

class QLabel;
class QPushButton;

namespace vnt {

class TfrmUeberschreiben : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmUeberschreiben(QWidget *parent = nullptr);
    void InitLanguage() override;
    void SetFiles(const QString &oldFile, const QString &oldInfo, const QString &newFile, const QString &newInfo);

    int Answer = 0;
    QLabel *lblOldFile, *lblOldFileInfo, *lblNewFile, *lblNewFileInfo;
    QPushButton *btnOk, *btnAlle, *btnNein, *btnAbbrechen, *btnAeltere, *btnKeine, *btnUmbenennen, *btnAppend;

private:
    void showNames();
    QString m_old, m_new;
};

} // namespace vnt
