/*
 * Shows one cell value as text, as a picture and as hex, and hands back the same bytes or a
 * changed copy. m_data holds the applied value, m_bytes the one on display; FormShow lets m_bytes
 * point into m_data, so equal addresses later mean that no load or clear has replaced the bytes.
 * SetData therefore comes before FormShow. Typed text stays in the editor until textBytes merges
 * it into a copy of m_bytes for saving or applying. m_kind names the source that
 * btnUebernehmenClick takes the value from, and the last load or edit decides it.
 */
#include "workbench/VNTBlobView.h"

#include "ui/VNTUiTexts.h"
#include "workbench/VNTResultModel.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedLayout>
#include "core/VNTSaveFile.h"
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Readers tried on a value, in this order; those Qt lacks here are skipped.
const char *const kPictureFormats[] = {"tiff", "png", "gif", "psp", "psd", "rla", "cut", "ppm", "pcd",
                                       "pcx",  "tga", "eps", "sgi", "rgb", "jpeg", "bmp"};

QPushButton *pageButton(QWidget *page, QHBoxLayout *row, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, page);
    b->setObjectName(QString::fromLatin1(name));
    row->addWidget(b);
    return b;
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A short write is
// cancelled, so a full disk leaves an existing file of that name as it was.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QSaveFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return CommitSaveFile(f);
}

} // namespace

TfrmBlobView::TfrmBlobView(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmBlobView"))
{
    setWindowTitle(QStringLiteral("BLOB-Betrachter"));
    resize(555, 559);
    HelpContext = 4000;
    auto *outer = new QVBoxLayout(pnlClient);
    outer->setContentsMargins(0, 0, 0, 0);
    pcBlob = new QTabWidget(pnlClient);
    pcBlob->setObjectName("pcBlob");
    outer->addWidget(pcBlob);

    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);

    tsText = new QWidget(pcBlob);
    tsText->setObjectName("tsText");
    auto *tl = new QVBoxLayout(tsText);
    smmoText = new QPlainTextEdit(tsText);
    smmoText->setObjectName("smmoText");
    mono.setPixelSize(13);
    smmoText->setFont(mono);
    smmoText->setLineWrapMode(QPlainTextEdit::NoWrap);
    vText = new TViewer(tsText);
    vText->setObjectName("vText");
    vText->setFont(mono);
    // Editor and viewer share one place on the page; setMemoText picks which of them is in front.
    m_textStack = new QStackedLayout;
    m_textStack->addWidget(smmoText);
    m_textStack->addWidget(vText);
    tl->addLayout(m_textStack, 1);
    auto *tr = new QHBoxLayout;
    btnLoadText = pageButton(tsText, tr, "btnLoadText", UiText(69346));
    btnClearText = pageButton(tsText, tr, "btnClearText", UiText(69347));
    btnSaveText = pageButton(tsText, tr, "btnSaveText", UiText(69348));
    tr->addStretch(1);
    tl->addLayout(tr);
    // The tabs are added in the order of TPage, whose values serve as tab indexes in setTabText
    // and setCurrentIndex. Reordering one without the other would label and open the wrong page.
    pcBlob->addTab(tsText, QStringLiteral("Text"));

    tsGraphic = new QWidget(pcBlob);
    tsGraphic->setObjectName("tsGraphic");
    auto *gl = new QVBoxLayout(tsGraphic);
    imgBlob = new QLabel(tsGraphic);
    imgBlob->setObjectName("imgBlob");
    imgBlob->setAlignment(Qt::AlignCenter);
    // An explicit minimum replaces the one a label takes from its pixmap. Without it the window
    // could not be made smaller than the picture it shows.
    imgBlob->setMinimumSize(1, 1);
    gl->addWidget(imgBlob, 1);
    auto *gr = new QHBoxLayout;
    btnLoadImage = pageButton(tsGraphic, gr, "btnLoadImage", "Aus Datei laden");
    btnClearImage = pageButton(tsGraphic, gr, "btnClearImage", UiText(69350));
    btnSaveImage = pageButton(tsGraphic, gr, "btnSaveImage", "In Datei speichern");
    gr->addStretch(1);
    gl->addLayout(gr);
    pcBlob->addTab(tsGraphic, QStringLiteral("Grafik"));

    tsBinary = new QWidget(pcBlob);
    tsBinary->setObjectName("tsBinary");
    auto *bl = new QVBoxLayout(tsBinary);
    auto *views = new QHBoxLayout;
    // The widgets above hold their own copies of the font, so the smaller size applies only to the
    // two views set up below.
    mono.setPixelSize(11);
    vBlob = new TViewer(tsBinary);
    vBlob->setObjectName("vBlob");
    vBlob->setFont(mono);
    vBlob->SetViewMode(vmHex);
    // The hex view has no scroll bar of its own; the bar of vBinary moves both through the
    // OnScrolled handlers below.
    vBlob->SetScrollBars(TScrollStyle::ssNone);
    vBlob->setFocusPolicy(Qt::ClickFocus);
    vBinary = new TViewer(tsBinary);
    vBinary->setObjectName("vBinary");
    vBinary->setFont(mono);
    vBinary->SetViewMode(vmBinary);
    vBinary->SetBinaryLineLength(16);
    vBinary->SetScrollBars(TScrollStyle::ssVertical);
    vBinary->setFixedWidth(137);
    views->addWidget(vBlob, 1);
    views->addWidget(vBinary);
    bl->addLayout(views, 1);
    auto *br = new QHBoxLayout;
    btnLoadBinary = pageButton(tsBinary, br, "btnLoadBinary", "Aus Datei laden");
    btnClearBinary = pageButton(tsBinary, br, "btnClearBinary", UiText(69350));
    btnSaveBinary = pageButton(tsBinary, br, "btnSaveBinary", "In Datei speichern");
    br->addStretch(1);
    bl->addLayout(br);
    pcBlob->addTab(tsBinary, QStringLiteral("Binär"));

    // The form's menu replaces the viewers' own.
    vBlob->PopupMenu = pmForm;
    vBinary->PopupMenu = pmForm;

    auto *actUebernehmen = NewAction("actUebernehmen", "Formular", UiText(69352));
    btnUebernehmen = AddBottomButton(actUebernehmen, "btnUebernehmen");
    connect(actUebernehmen, &QAction::triggered, this, [this] { btnUebernehmenClick(); });

    connect(btnLoadText, &QPushButton::clicked, this, [this] { LoadClick(pgText); });
    connect(btnLoadImage, &QPushButton::clicked, this, [this] { LoadClick(pgGraphic); });
    connect(btnLoadBinary, &QPushButton::clicked, this, [this] { LoadClick(pgBinary); });
    for (QPushButton *b : {btnClearText, btnClearImage, btnClearBinary})
        connect(b, &QPushButton::clicked, this, [this] { ClearClick(); });
    connect(btnSaveText, &QPushButton::clicked, this, [this] { SaveClick(pgText); });
    connect(btnSaveImage, &QPushButton::clicked, this, [this] { SaveClick(pgGraphic); });
    connect(btnSaveBinary, &QPushButton::clicked, this, [this] { SaveClick(pgBinary); });
    // Typing makes the text page the source of the applied value, even if a picture was loaded
    // before. The m_loading test keeps the setPlainText and clear calls of setMemoText from
    // counting as the user's edits.
    connect(smmoText, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        m_kind = TBlobKind::Text;
        m_modified = true;
        // Runs for each change, not just the first, because the text may have become empty or
        // stopped being so, which switches the clear and save buttons.
        SetPermission();
    });
    // Both views show 16 bytes a line: line n of one is line n of the other.
    auto follow = [this](TViewer *from, TViewer *to) {
        // Moving the other view can raise its own OnScrolled, which would come back here;
        // m_syncing ends that circle. Only the line is carried over, and the other view keeps its
        // horizontal offset.
        from->OnScrolled = [this, from, to] {
            if (m_syncing)
                return;
            m_syncing = true;
            to->SetTopLeft(to->HorzOffset(), from->TopLine());
            m_syncing = false;
        };
    };
    follow(vBlob, vBinary);
    follow(vBinary, vBlob);

    OpenFileName = [this](TPage) { return QFileDialog::getOpenFileName(this); };
}

void TfrmBlobView::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    // An empty translation falls back to the German caption. It is read as UTF-8 because of the
    // umlaut in "Binär".
    auto text = [this](int id, const char *fallback) {
        const QString t = LocTxt(id);
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    };
    setWindowTitle(text(7000, "BLOB-Betrachter"));
    for (QPushButton *b : {btnLoadText, btnLoadImage, btnLoadBinary})
        b->setText(text(1011, "Aus Datei laden"));
    for (QPushButton *b : {btnClearText, btnClearImage, btnClearBinary})
        b->setText(text(1006, "Entfernen"));
    for (QPushButton *b : {btnSaveText, btnSaveImage, btnSaveBinary})
        b->setText(text(1009, "Speichern"));
    pcBlob->setTabText(pgText, text(7001, "Text"));
    pcBlob->setTabText(pgGraphic, text(7002, "Grafik"));
    pcBlob->setTabText(pgBinary, text(7003, "Binär"));
}

void TfrmBlobView::SetData(const std::string &value)
{
    // Copies only a value that differs, then hands the copy to the overload below.
    if (value != m_data)
        SetData(std::string(value));
}

void TfrmBlobView::SetData(std::string &&value)
{
    // An equal value leaves m_data's storage alone, so a m_bytes that points into it stays valid
    // and still counts as unchanged.
    if (value == m_data)
        return;
    if (m_bytes.constData() == m_data.data())
        m_bytes = QByteArray(m_bytes.constData(), m_bytes.size()); // its own copy before m_data goes
    // m_bytes now has an address of its own, so it counts as replaced until FormShow points it at
    // m_data again.
    m_data = std::move(value);
}

void TfrmBlobView::SetModified(bool on)
{
    if (on != m_modified) {
        m_modified = on;
        SetPermission();
    }
}

void TfrmBlobView::SetReadOnly(bool on)
{
    if (on != m_readOnly) {
        m_readOnly = on;
        SetPermission();
    }
}

// Control bytes mark a value as binary, except 9 to 13 (tab, line feed, vertical tab, form feed,
// carriage return). Bytes from 127 up do not, since they occur in encoded text.
bool TfrmBlobView::hasBinaryBytes(const QByteArray &bytes)
{
    for (const char ch : bytes) {
        // Where char is signed, 0xE4 would be -28 and pass the test for c <= 8, turning every text
        // with an umlaut in Windows-1252 into binary.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 8 || (c >= 14 && c <= 31))
            return true;
    }
    return false;
}

// Tries the editor first and reads its text back; if that differs from what was put in, the page
// falls back to the viewer. The viewer reads the file of vBlob, so showBytes must have run on the
// same bytes before.
void TfrmBlobView::setMemoText(const QByteArray &bytes, bool binary)
{
    m_loading = true;
    m_shown = TShownText();
    // Lossy and not editable are different things. A plain text of 2 MiB exceeds kEditLimit and is
    // read-only, but it is not lossy, so FormShow still opens it on the text page; a value with a
    // zero byte is lossy and opens in hex.
    m_textLossy = binary;
    m_textEditable = !binary && bytes.size() <= kEditLimit;
    if (m_textEditable) {
        m_shown = ShowAsText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        smmoText->setPlainText(m_shown.text);
        // The editor changes some texts it is given (a lone CR, a line
        // separator): such a value is not edited as text.
        m_textLossy = editorText() != m_shown.text;
        m_textEditable = !m_textLossy;
    }
    if (m_textEditable) {
        vText->Lines().Clear();
    } else {
        smmoText->clear();
        m_shown = TShownText();
        vText->LoadFromFile(vBlob->GetFileName());
        vText->SetViewMode(vmText);
    }
    m_textStack->setCurrentWidget(m_textEditable ? static_cast<QWidget *>(smmoText) : vText);
    m_loading = false;
}

QString TfrmBlobView::editorText() const
{
    // The raw text keeps no-break spaces, which the plain text turns into spaces;
    // a line break typed with Shift is a line break all the same.
    QString text = smmoText->document()->toRawText();
    for (QChar &c : text)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    return text;
}

// Called for each keystroke through SetPermission, so it asks the document whether it is empty
// instead of building the whole text.
bool TfrmBlobView::hasText() const
{
    return m_textEditable ? !smmoText->document()->isEmpty() : !m_bytes.isEmpty();
}

// Merges the edit into out and leaves m_bytes and m_shown alone, so a save followed by an apply
// starts both times from the bytes as loaded. On false the message has already been given, and
// callers just return.
bool TfrmBlobView::textBytes(std::string &out)
{
    if (!m_textEditable) {
        out.assign(m_bytes.constData(), static_cast<std::size_t>(m_bytes.size()));
        return true;
    }
    if (ApplyTextEdit(m_shown, std::string_view(m_bytes.constData(), static_cast<std::size_t>(m_bytes.size())),
                      editorText(), out))
        return true;
    AddMessage(UiText(69353));
    return false;
}

void TfrmBlobView::showBytes()
{
    QBuffer b(&m_bytes);
    b.open(QIODevice::ReadOnly);
    vBlob->LoadFromStream(b);
    vBlob->SetViewMode(vmHex);
    // The other views read the hex view's temporary file: the value is written once.
    if (vBlob->Lines().IsTempFile()) {
        vBinary->LoadBytesFromFile(vBlob->GetFileName());
    } else {
        // The second load needs the whole value again, wherever the first one left the read
        // position.
        b.seek(0);
        vBinary->LoadFromStream(b);
    }
    vBinary->SetViewMode(vmBinary);
}

// Fits the picture into the label: 2000 x 1000 pixels in a label of 500 x 400 become 500 x 250,
// while 100 x 50 stay as they are.
void TfrmBlobView::showPicture()
{
    if (m_picture.isNull()) {
        imgBlob->clear();
        return;
    }
    const QPixmap pm = QPixmap::fromImage(m_picture);
    const QSize room = imgBlob->size();
    // Scaled down proportionally to fit, never up.
    imgBlob->setPixmap(pm.width() > room.width() || pm.height() > room.height()
                           ? pm.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : pm);
}

void TfrmBlobView::resizeEvent(QResizeEvent *event)
{
    TfrmVLForm::resizeEvent(event);
    // Scales from m_picture, not from the pixmap on display, so enlarging the window after
    // shrinking it brings the detail back.
    showPicture();
}

// On false m_picture keeps what it held, so a caller that wants no old picture resets it first.
// m_undecodable then tells a value that no reader recognised from one that was recognised but
// failed to decode.
bool TfrmBlobView::LoadImage()
{
    if (m_data.empty() || m_bytes.isEmpty())
        return false;
    m_undecodable = false;
    const QList<QByteArray> supported = QImageReader::supportedImageFormats();
    bool recognised = false;
    for (const char *format : kPictureFormats) {
        if (!supported.contains(QByteArray(format)))
            continue;
        // A new buffer for each format starts at the first byte, whatever the reader before it
        // consumed.
        QBuffer b(&m_bytes);
        b.open(QIODevice::ReadOnly);
        QImageReader r(&b, format);
        r.setDecideFormatFromContent(false);
        if (!r.canRead())
            continue;
        // A reader that accepts the value but fails to decode it does not end the search; a later
        // format may still succeed, and the message comes only after the last one.
        recognised = true;
        QImage img;
        if (r.read(&img) && !img.isNull()) {
            m_picture = img;
            showPicture();
            return true;
        }
    }
    m_undecodable = recognised;
    if (recognised)
        AddMessage(UiText(69354));
    return false;
}

void TfrmBlobView::FormShow()
{
    // The value's bytes are not copied: m_data keeps them until it changes.
    m_bytes = QByteArray::fromRawData(m_data.data(), static_cast<qsizetype>(m_data.size()));
    m_kind = TBlobKind::Text;
    // The hex view comes first because setMemoText may read the file it creates.
    showBytes();
    setMemoText(m_bytes, hasBinaryBytes(m_bytes));
    // Must precede LoadImage, which would leave a picture from an earlier showing in place and so
    // keep the picture buttons enabled.
    m_picture = QImage();
    if (LoadImage()) {
        pcBlob->setCurrentIndex(pgGraphic);
        m_kind = TBlobKind::Picture;
    } else {
        // A value that looked like a picture but could not be read, or that the
        // text page cannot show as it is, is shown in hex.
        if (m_textLossy || m_undecodable)
            m_kind = TBlobKind::Binary;
        pcBlob->setCurrentIndex(m_kind == TBlobKind::Binary ? pgBinary : pgText);
    }
    SetPermission();
    TfrmVLForm::FormShow();
}

// Derives the state of all buttons from the current fields, so code that writes m_modified,
// m_bytes or m_picture directly has to call it afterwards. Saving stays possible for a read-only
// value, since it writes a file and not the cell.
void TfrmBlobView::SetPermission()
{
    const bool hasText = this->hasText();
    const bool hasLines = vBlob->Lines().GetCount() > 0;
    smmoText->setReadOnly(m_readOnly);
    for (QPushButton *b : {btnLoadText, btnLoadImage, btnLoadBinary})
        b->setEnabled(!m_readOnly);
    btnClearText->setEnabled(!m_readOnly && hasText);
    btnSaveText->setEnabled(hasText);
    btnClearImage->setEnabled(!m_readOnly && PictureShown());
    btnSaveImage->setEnabled(PictureShown());
    btnClearBinary->setEnabled(!m_readOnly && hasLines);
    btnSaveBinary->setEnabled(hasLines);
    btnUebernehmen->setEnabled(m_modified);
}

void TfrmBlobView::LoadClick(TPage page)
{
    const QString name = OpenFileName ? OpenFileName(page) : QString();
    if (name.isEmpty())
        return;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        AddMessage(QStringLiteral("%1: %2").arg(name, f.errorString()));
        return; // nothing changes
    }
    // The array now owns its bytes, so its address differs from m_data's and applying treats the
    // value as replaced, even if the file holds the same content.
    m_bytes = f.readAll();
    m_kind = TBlobKind::Text;
    showBytes();
    setMemoText(m_bytes, hasBinaryBytes(m_bytes));
    if (m_textLossy)
        m_kind = TBlobKind::Binary;
    // The lower-cased suffix is the format given to the reader: "scan.PNG" gives "png". A readable
    // picture overrides the Text or Binary kind set above.
    QImageReader r(name, QFileInfo(name).suffix().toLower().toLatin1());
    QImage img;
    if (r.read(&img) && !img.isNull()) {
        m_picture = img;
        m_kind = TBlobKind::Picture;
        showPicture();
    } else if (page != pgGraphic) {
        m_picture = QImage();
        showPicture();
    }
    m_modified = true;
    SetPermission();
}

// m_kind stays as it is, because applying gives an empty value for each kind: empty editor text,
// no picture, or empty bytes.
void TfrmBlobView::ClearClick()
{
    m_bytes.clear();
    m_picture = QImage();
    showPicture();
    vBlob->Lines().Clear();
    vBinary->Lines().Clear();
    // Zero bytes without binary content take the editor branch, so new text can be typed after
    // clearing a binary value, and no file of vBlob is needed.
    setMemoText({}, false);
    m_modified = true;
    SetPermission();
}

void TfrmBlobView::SaveClick(TPage page)
{
    const QString name = Prompter().SaveFileName(this, QString(), QString(), QString(), QString());
    if (name.isEmpty())
        return;
    bool ok = true;
    switch (page) {
    case pgText: {
        // Includes edits not applied yet, in the encoding of the value.
        std::string bytes;
        if (!textBytes(bytes))
            return;
        ok = writeFile(name, QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
        break;
    }
    case pgGraphic:
        // Writes the value's own bytes, not m_picture encoded again, so the file keeps its format
        // and metadata.
        writeFile(name, m_bytes); // a file that cannot be made is skipped without a message
        return;
    case pgBinary:
        ok = vBlob->Lines().SaveToFile(name.toStdString());
        break;
    }
    if (!ok)
        AddMessage(UiText(69355).arg(name));
}

// Stores the value from the source named by m_kind and closes the form. The one way to stay open
// is an edit that the value's encoding cannot hold; the typed text then remains for correction.
void TfrmBlobView::btnUebernehmenClick()
{
    // Unchanged bytes still are m_data's own: nothing to copy.
    const bool original = m_bytes.constData() == m_data.data();
    std::string value;
    switch (m_kind) {
    case TBlobKind::Text:
        // A large or lossy value that was not replaced is already in m_data, so even the copy is
        // saved.
        if (original && !m_textEditable)
            break;
        if (!textBytes(value))
            return;
        SetData(std::move(value));
        break;
    case TBlobKind::Picture:
        // The kind is Picture without a picture only after ClearClick, so the applied value is
        // empty.
        if (!PictureShown())
            SetData(std::string());
        else if (!original)
            SetData(m_bytes.toStdString());
        break;
    case TBlobKind::Binary:
        // The value's own bytes: only the text page shows them decoded.
        if (!original)
            SetData(m_bytes.toStdString());
        break;
    }
    done(QDialog::Accepted);
}

// ---------------------------------------------------------------------------

bool ShowBlobs(TResultModel &model, int position, int dataCol, const Ref<IVNTConnection> &conn, QWidget *parent)
{
    auto *d = vntCreateForm<TfrmBlobView>(parent);
    d->SetConn(conn);
    d->SetReadOnly(model.ReadOnly());
    bool wasNull = false;
    d->SetData(model.Value(position, dataCol, &wasNull));
    const bool ok = Prompter().ExecDialog(*d) == QDialog::Accepted;
    // A NULL left empty in the viewer stays NULL.
    if (ok && !(wasNull && d->Data().empty()))
        model.SetFieldValue(position, dataCol, d->Data());
    // Data() returns a reference into the form, so the form goes only after the value has been
    // stored.
    d->Destroy();
    // True means the user applied, also when a NULL was left as it was.
    return ok;
}

} // namespace vnt
