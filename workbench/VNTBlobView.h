#pragma once
// The BLOB viewer: one value of a result cell shown three ways (editable text, a
// picture when the bytes are one Qt can read, a hex dump beside a 16-byte binary
// view), loaded from and saved to files, cleared, edited, and applied back.
#include "ui/VLForm.h"
#include "workbench/VNTViewer.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace vnt {

class TResultModel;

// What applying returns.
enum class TBlobKind { Text = 0, Picture = 1, Binary = 2 };

class TfrmBlobView : public TfrmVLForm {
    Q_OBJECT
public:
    enum TPage { pgText = 0, pgGraphic = 1, pgBinary = 2 };

    explicit TfrmBlobView(QWidget *parent = nullptr);

    const std::string &Data() const { return m_data; }
    void SetData(const std::string &value);
    bool Modified() const { return m_modified; }
    void SetModified(bool on);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on);
    TBlobKind Kind() const { return m_kind; }
    bool PictureShown() const { return !m_picture.isNull(); }
    const QImage &Picture() const { return m_picture; }

    void InitLanguage() override;
    void FormShow() override;

    // Tries the picture readers on the bytes; true when one showed them.
    bool LoadImage();
    // Enables the buttons as the state allows.
    void SetPermission();
    // The buttons of a page.
    void LoadClick(TPage page);
    void ClearClick();
    void SaveClick(TPage page);
    void btnUebernehmenClick();

    // Asks for a file to load; empty when cancelled. Tests replace it.
    std::function<QString(TPage page)> OpenFileName;

    QTabWidget *pcBlob = nullptr;
    QWidget *tsText = nullptr;
    QWidget *tsGraphic = nullptr;
    QWidget *tsBinary = nullptr;
    QPlainTextEdit *smmoText = nullptr;
    QLabel *imgBlob = nullptr;
    TViewer *vBlob = nullptr;
    TViewer *vBinary = nullptr;
    QPushButton *btnLoadText = nullptr, *btnClearText = nullptr, *btnSaveText = nullptr;
    QPushButton *btnLoadImage = nullptr, *btnClearImage = nullptr, *btnSaveImage = nullptr;
    QPushButton *btnLoadBinary = nullptr, *btnClearBinary = nullptr, *btnSaveBinary = nullptr;
    QPushButton *btnUebernehmen = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showBytes();
    void showPicture();
    void setMemoText(const QByteArray &bytes);
    static bool hasBinaryBytes(const QByteArray &bytes);

    std::string m_data;
    QByteArray m_bytes; // the value's bytes
    QImage m_picture;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_loading = false;
    bool m_syncing = false;
    bool m_undecodable = false; // a picture signature whose data no reader took
    TBlobKind m_kind = TBlobKind::Text;
};

// Opens the BLOB viewer on a cell of a result model (position from 1, data column
// from 0) through the prompter; on OK the applied value goes into the cell (which
// marks it and its row modified). True when the value was stored.
bool ShowBlobs(TResultModel &model, int position, int dataCol, const Ref<IVNTConnection> &conn, QWidget *parent);

} // namespace vnt
