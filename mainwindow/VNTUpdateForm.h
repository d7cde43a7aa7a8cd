#pragma once
// The online update dialog "Online-Update": the newer files with check boxes,
// downloaded on "Aktualisieren" into the download folder with two progress bars;
// and the About box "Über Vantrel".
#include "core/VNTOnlineUpdate.h"
#include "ui/VLForm.h"

#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace vnt {

class TfrmUpdate : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmUpdate(QWidget *parent = nullptr);

    void InitLanguage() override;
    void FormShow() override;
    // Where the files come from and go to.
    void SetServer(const TUpdateServer &server, const std::string &downloadDir);
    void SetItems(const std::vector<TVersion> &items);
    // Downloads the checked files, checks each against its entry, writes the
    // download list of what arrived whole and closes with OK.
    void actUpdateExecute();
    // A click in the list: "Aktualisieren" needs at least one checked row.
    void WMCheckSelected();
    // While files arrive, closing cancels them instead.
    bool FormCloseQuery() override;

    QTreeWidget *lvUpdate = nullptr;
    QAction *actUpdate = nullptr;
    QPushButton *btnUpdate = nullptr;
    QProgressBar *pbSingle = nullptr;
    QProgressBar *pbAll = nullptr;

private:
    std::vector<TVersion> m_items;
    TUpdateServer m_server;
    std::string m_downloadDir;
    std::atomic<bool> m_cancel{false}; // set on the GUI thread, read by the transfer worker
    bool m_running = false;
};

class TfrmAbout : public TfrmVLLang {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
    void InitLanguage() override;

    QLabel *lblProgName = nullptr;
    QLabel *lblSubTitle = nullptr;
    QLabel *lblVersionCaption = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDateCaption = nullptr;
    QLabel *lblDate = nullptr;
    QPushButton *btnOk = nullptr;

protected:
    void paintEvent(QPaintEvent *e) override;
};

} // namespace vnt
