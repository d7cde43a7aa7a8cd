#pragma once
// The BLOB viewer: one value of a result cell shown three ways (editable text, a
// picture when the bytes are one Qt can read, a hex dump beside a 16-byte binary
// view), loaded from and saved to files, cleared, edited, and applied back.
//
// The text page edits a value only when it is small and the editor shows it
// without loss (VNTBlobText.h); applying then changes only the bytes the user
// edited. A large value, or one the editor would change, is shown there read-only
// through the file-backed viewer, and text applied from it is its bytes unchanged.
#include "ui/VLForm.h"
#include "workbench/VNTBlobText.h"
#include "workbench/VNTViewer.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QTabWidget;

namespace vnt {

class TResultModel;

// What applying returns.
enum class TBlobKind { Text = 0, Picture = 1, Binary = 2 };

class TfrmBlobView : public TfrmVLForm {
    Q_OBJECT
public:
    enum TPage { pgText = 0, pgGraphic = 1, pgBinary = 2 };
    // Values up to this size are edited as text; larger ones are only shown.
    static constexpr qsizetype kEditLimit = 1 << 20;

    explicit TfrmBlobView(QWidget *parent = nullptr);

    const std::string &Data() const { return m_data; }
    void SetData(const std::string &value);
    void SetData(std::string &&value);
    bool Modified() const { return m_modified; }
    void SetModified(bool on);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on);
    TBlobKind Kind() const { return m_kind; }
    bool PictureShown() const { return !m_picture.isNull(); }
    const QImage &Picture() const { return m_picture; }
    // Whether the text page edits the value (else it shows it through vText).
    bool TextEditable() const { return m_textEditable; }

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
    TViewer *vText = nullptr;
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
    // Shows the bytes on the text page: in the editor, or read-only in vText.
    void setMemoText(const QByteArray &bytes, bool binary);
    bool hasText() const;
    // The editor's text, every line break a line feed.
    QString editorText() const;
    // The text page's value: the bytes with the user's edit; false when the edit
    // cannot be stored in the value's encoding (a message says so).
    bool textBytes(std::string &out);
    static bool hasBinaryBytes(const QByteArray &bytes);

    std::string m_data;
    QByteArray m_bytes; // the value's bytes (m_data's own while they are the same)
    TShownText m_shown; // the editor's text as it was given
    bool m_textEditable = true;
    bool m_textLossy = false; // the text page would change the value
    QStackedLayout *m_textStack = nullptr;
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
