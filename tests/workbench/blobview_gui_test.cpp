// The BLOB viewer offscreen: the page and kind a value opens with, the buttons
// it allows, text, PNG and binary values round trip into a result cell and
// through files, and a picture that cannot be decoded.
#include "ui/VNTPrompter.h"
#include "workbench/VNTBlobView.h"
#include "workbench/VNTResultModel.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace vnt;

namespace {

// Encodes a picture of 6 by 4 pixels in memory, so the tests have a real PNG without a file beside
// them. The buffer writes straight into `out`, which holds the whole encoding once save() returns.
std::string pngBytes()
{
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out.toStdString();
}

// A value and the page and kind it opens with.
struct OpenCase {
    const char *name;
    std::string value;
    int page;
    TBlobKind kind;
};

// Swaps the process-wide prompter for a scripted one while a test runs, and the destructor puts
// the earlier one back. File names and dialog answers a test needs must be queued in `prompter`
// before the call that asks for them.
class BlobView : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<TVNTScriptedPrompter> prompter = std::make_shared<TVNTScriptedPrompter>();
    // Must stay below `prompter`: members are initialized in the order of their declaration, and
    // this initializer installs the prompter made above and keeps the one it replaced.
    std::shared_ptr<IVNTPrompter> previous = SetPrompter(prompter);
    ~BlobView() override { SetPrompter(previous); }

    // The dialog ends through its own Destroy() instead of a delete, so the unique_ptr needs this
    // deleter.
    struct Closer {
        void operator()(TfrmBlobView *d) const { d->Destroy(); }
    };
    using Dialog = std::unique_ptr<TfrmBlobView, Closer>;

    // Brings up a viewer in the order the tests rely on: the read-only state first, then the
    // value, then show(). The pending events are handled before it returns, so the checks see a
    // dialog that is already laid out.
    Dialog open(const std::string &value, bool readOnly = false)
    {
        Dialog d(vntCreateForm<TfrmBlobView>());
        d->SetReadOnly(readOnly);
        d->SetData(value);
        d->show();
        QApplication::processEvents();
        return d;
    }
    // Writes the bytes as they are, without text mode, so line ends stay untouched. The local
    // QFile closes when the function returns, which flushes the content before a caller opens the
    // path. An existing file of that name is overwritten.
    QString file(const QString &name, const std::string &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }
    static std::string read(const QString &path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
};

TEST_F(BlobView, PageAndKindAValueOpensWith)
{
    // The binary value needs its length of 7 spelled out: it holds a NUL after "ab", 1 and 2, and
    // a std::string built from the bare literal would end there and lose "cd".
    const std::vector<OpenCase> cases = {
        {"empty", "", TfrmBlobView::pgText, TBlobKind::Text},
        {"text", "Zeile 1\r\nZeile 2\tmit Tab", TfrmBlobView::pgText, TBlobKind::Text},
        {"PNG", pngBytes(), TfrmBlobView::pgGraphic, TBlobKind::Picture},
        {"binary", std::string("ab\x01\x02\0cd", 7), TfrmBlobView::pgBinary, TBlobKind::Binary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dialog d = open(c.value);
        EXPECT_EQ(d->pcBlob->currentIndex(), c.page);
        EXPECT_EQ(d->Kind(), c.kind);
        // Apply is off after opening, because nothing has been changed yet.
        EXPECT_FALSE(d->btnUebernehmen->isEnabled());
        // The viewer counts bytes, not characters or lines: the CR LF of the text case adds two.
        EXPECT_EQ(d->vBlob->Lines().GetDataSize(), static_cast<std::int64_t>(c.value.size()));
        EXPECT_EQ(d->vBlob->ViewMode(), vmHex);
        EXPECT_EQ(d->vBinary->ViewMode(), vmBinary);
        // An empty value has nothing to clear or to save, so these buttons follow the emptiness of
        // the value and not its kind. Saving as an image depends on the kind instead.
        const bool empty = c.value.empty();
        EXPECT_EQ(d->btnClearText->isEnabled(), !empty);
        EXPECT_EQ(d->btnSaveText->isEnabled(), !empty);
        EXPECT_EQ(d->btnSaveBinary->isEnabled(), !empty);
        EXPECT_EQ(d->btnSaveImage->isEnabled(), c.kind == TBlobKind::Picture);
    }
}

TEST_F(BlobView, ReadOnlyAllowsOnlySaving)
{
    // A picture is the value that has its image save button enabled, so the test can see that
    // read-only leaves saving alone while it turns off loading and clearing on the three pages.
    Dialog d = open(pngBytes(), true);
    EXPECT_TRUE(d->PictureShown());
    for (QPushButton *b : {d->btnLoadText, d->btnLoadImage, d->btnLoadBinary, d->btnClearText, d->btnClearImage,
                           d->btnClearBinary})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(d->btnSaveImage->isEnabled());
    EXPECT_TRUE(d->smmoText->isReadOnly());
}

TEST_F(BlobView, UndecodablePictureShowsInHex)
{
    // The eight bytes are a genuine PNG signature, but the 40 that follow form no PNG chunk. The
    // start looks like a picture and decoding fails, so the value has to fall back to the binary
    // page with a message.
    const std::string broken = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x07');
    Dialog d = open(broken);
    EXPECT_FALSE(d->PictureShown());
    EXPECT_EQ(d->Kind(), TBlobKind::Binary);
    EXPECT_EQ(d->pcBlob->currentIndex(), TfrmBlobView::pgBinary);
    EXPECT_FALSE(d->mmoMessage->toPlainText().isEmpty());
}

TEST_F(BlobView, LoadingTextOverABinaryValueAppliesTheText)
{
    Dialog d = open(std::string("\x01\x02", 2));
    const QString text = file("note.txt", "geladener Text");
    // Takes the place of the file dialog. The lambda refers to `text`, which therefore has to live
    // until LoadClick has run.
    d->OpenFileName = [&](TfrmBlobView::TPage) { return text; };
    d->LoadClick(TfrmBlobView::pgBinary);
    // The kind follows the loaded value and not the page: the binary page did the loading, yet the
    // result is Text.
    EXPECT_EQ(d->Kind(), TBlobKind::Text);
    EXPECT_TRUE(d->btnUebernehmen->isEnabled());
    d->btnUebernehmen->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Data(), "geladener Text");
}

TEST_F(BlobView, TextFileThroughThePicturePageKeepsThePicture)
{
    Dialog d = open(pngBytes());
    const QString text = file("plain.txt", "no picture");
    d->OpenFileName = [&](TfrmBlobView::TPage) { return text; };
    d->LoadClick(TfrmBlobView::pgGraphic);
    // The loaded text becomes the value, while the picture shown before stays on its page, since
    // the new bytes give no picture to replace it.
    EXPECT_TRUE(d->PictureShown());
    EXPECT_EQ(d->Kind(), TBlobKind::Text);
    // No file of this name was created in the temporary folder, so opening it fails and the text
    // of the earlier load must survive.
    d->OpenFileName = [&](TfrmBlobView::TPage) { return dir.filePath("missing.bin"); };
    d->LoadClick(TfrmBlobView::pgText); // cannot be opened: nothing changes
    EXPECT_EQ(d->smmoText->toPlainText(), "no picture");
}

TEST_F(BlobView, ClearingTheBinaryPageAppliesTheEmptyValue)
{
    Dialog d = open(std::string("\x05zz", 3));
    // Clearing counts as a change: it enables Apply, and a click on a disabled button would do
    // nothing. The check on Data() below then sees the empty value instead of the three bytes.
    d->btnClearBinary->click();
    EXPECT_EQ(d->vBlob->Lines().GetCount(), 0);
    EXPECT_FALSE(d->btnSaveBinary->isEnabled());
    d->btnUebernehmen->click();
    EXPECT_EQ(d->Data(), "");
}

TEST_F(BlobView, ValuesRoundTripIntoACell)
{
    // The explicit length of 8 is needed because the first byte is NUL: without it the string
    // would be empty. Four raw bytes and "tail" make up the 8.
    const std::string binary("\x00\x01\xFE\xFFtail", 8);
    const std::string png = pngBytes();
    struct Case {
        const char *name;
        TfrmBlobView::TPage page;
        std::string fileBytes; // loaded through the page's button; empty: typed text
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"typed text", TfrmBlobView::pgText, "", "alt und neu"},
        {"PNG file", TfrmBlobView::pgGraphic, png, png},
        {"binary file", TfrmBlobView::pgBinary, binary, binary},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TResultModel model;
        model.AddHeader(0, "value");
        // One row with the id 1 and one cell "alt" in column 0. The same pair, 1 and 0, addresses
        // the cell in ShowBlobs and in Value below.
        TRowBatch b;
        b.BeginRow(1);
        b.AddCell("alt", false);
        model.AddRows(std::move(b));
        const QString path = c.fileBytes.empty() ? QString() : file("value.bin", c.fileBytes);
        // ShowBlobs runs its dialog through the prompter, which hands it to this function in place
        // of a user. It has to be queued before the call, and the result it returns decides
        // whether the cell is written.
        prompter->dialogs.push_back([&](QDialog &dlg) {
            auto &d = static_cast<TfrmBlobView &>(dlg);
            d.show();
            QApplication::processEvents();
            EXPECT_EQ(d.smmoText->toPlainText(), "alt");
            if (path.isEmpty()) {
                // The text is typed after the existing "alt", which gives the expected "alt und
                // neu". Typed at the start it would come before it.
                d.smmoText->moveCursor(QTextCursor::End);
                QTest::keyClicks(d.smmoText, " und neu");
            } else {
                d.OpenFileName = [&](TfrmBlobView::TPage) { return path; };
                d.LoadClick(c.page);
            }
            d.btnUebernehmen->click();
            return d.result();
        });
        EXPECT_TRUE(ShowBlobs(model, 1, 0, nullptr, nullptr));
        EXPECT_EQ(model.Value(1, 0), c.expected);
        EXPECT_TRUE(model.RowModified(1));

        // Closing without applying keeps the cell.
        prompter->dialogs.push_back([](QDialog &) { return int(QDialog::Rejected); });
        EXPECT_FALSE(ShowBlobs(model, 1, 0, nullptr, nullptr));
        EXPECT_EQ(model.Value(1, 0), c.expected);
    }
}

TEST_F(BlobView, SavingWritesTheValueBytes)
{
    const std::string png = pngBytes();
    Dialog d = open(png);
    // The file already exists with other content, so the save has to replace it completely and not
    // add to it.
    const QString picture = file("pic.png", "old content");
    const QString hex = dir.filePath("hex.bin");
    // The names are used up in the order they are queued: the picture page takes the first, the
    // binary page the second. The binary page writes the raw bytes and not its hex display, so
    // both files equal the PNG.
    prompter->saveNames << picture << hex;
    d->SaveClick(TfrmBlobView::pgGraphic);
    d->SaveClick(TfrmBlobView::pgBinary);
    EXPECT_EQ(read(picture), png);
    EXPECT_EQ(read(hex), png);

    Dialog t = open("Text mit Umlauten: äöü");
    const QString txt = dir.filePath("t.txt");
    prompter->saveNames << txt;
    t->SaveClick(TfrmBlobView::pgText);
    EXPECT_EQ(read(txt), "Text mit Umlauten: äöü");
}

TEST_F(BlobView, AnEditKeepsTheOtherBytesOfTheValue)
{
    // FC, DF and F6 stand alone here and are not valid UTF-8, which makes this a single-byte text.
    // A0 is a no-break space, which Qt's toPlainText() turns into an ordinary space, so rebuilding
    // the value from the edit's text would change that byte. The literal is split after DF because
    // the "e" that follows is a hex digit and would be read as part of the escape.
    const std::string latin1 = "Zeile eins\r\nGr\xFC\xDF" "e aus K\xF6ln\xA0!";
    struct Case {
        const char *name;
        std::string value;
        QString typed; // at the end of the text
        std::string expected;
    };
    // An edit is encoded the way the value already is. In the second case "€" becomes 80 and "ö"
    // becomes F6, their Windows-1252 bytes, while in the UTF-8 case "ä" becomes two bytes. A typed
    // line break takes the line end found in the value: "a\r\nb" plus Return and "c" gives
    // "a\r\nb\r\nc".
    const std::vector<Case> cases = {
        {"Latin-1 with CR LF", latin1, "x", latin1 + "x"},
        {"Latin-1, a character of Windows-1252", latin1, QStringLiteral("€ö"), latin1 + "\x80\xF6"},
        {"typed line break takes the value's line end", "a\r\nb", "\nc", "a\r\nb\r\nc"},
        {"UTF-8 stays UTF-8", "grün\n", "ä", "grün\nä"},
        {"LF only", "a\nb", "\nc", "a\nb\nc"},
        {"CR only", "a\rb", "\nc", "a\rb\rc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dialog d = open(c.value);
        ASSERT_TRUE(d->TextEditable());
        EXPECT_EQ(d->pcBlob->currentIndex(), TfrmBlobView::pgText);
        d->smmoText->setFocus();
        d->smmoText->moveCursor(QTextCursor::End);
        // A line break goes in as the Return key, the way a user enters it, and other characters
        // are inserted as text.
        for (const QChar ch : c.typed)
            if (ch == QLatin1Char('\n'))
                QTest::keyClick(d->smmoText, Qt::Key_Return);
            else
                d->smmoText->insertPlainText(QString(ch)); // keyClicks takes ASCII only
        d->btnUebernehmen->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(d->Data(), c.expected);
    }

    // An edit in the middle leaves the line ends before and after it alone.
    Dialog d = open("eins\r\nzwei\r\ndrei");
    QTextCursor cur = d->smmoText->textCursor();
    // The edit counts a line break as one position although the value holds CR LF: "eins" takes 0
    // to 3 and the break 4, so "zwei" starts at 5 here but at byte 6 of the value. Selecting four
    // characters makes the typed "2" replace the word and nothing around it.
    cur.setPosition(5); // before "zwei"
    cur.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, 4);
    d->smmoText->setTextCursor(cur);
    QTest::keyClicks(d->smmoText, "2");
    d->btnUebernehmen->click();
    EXPECT_EQ(d->Data(), "eins\r\n2\r\ndrei");

    // A character Windows-1252 lacks cannot go into a Latin-1 value: nothing is applied.
    Dialog l = open(latin1);
    l->smmoText->moveCursor(QTextCursor::End);
    l->smmoText->insertPlainText(QStringLiteral("ł"));
    l->btnUebernehmen->click();
    // The dialog is not accepted and Data() still gives the old bytes, so a character that has no
    // encoding is reported and not replaced by something else.
    EXPECT_NE(l->result(), QDialog::Accepted);
    EXPECT_EQ(l->Data(), latin1);
    EXPECT_FALSE(l->mmoMessage->toPlainText().isEmpty());
}

TEST_F(BlobView, ValuesTheTextPageCannotHoldAreOnlyShownThere)
{
    // The first value is valid UTF-8, but U+2028 comes back from a Qt text document as a plain
    // line feed, so an edit could not return its bytes. The last one is 16 bytes over the limit,
    // 10 letters and "\r\nende": it stays Text and opens on the text page, but in the viewer
    // instead of the edit.
    const std::vector<OpenCase> cases = {
        {"line separator", "a\xE2\x80\xA8" "b", TfrmBlobView::pgBinary, TBlobKind::Binary},
        {"control bytes", std::string("x\0y\x1Fz", 5), TfrmBlobView::pgBinary, TBlobKind::Binary},
        {"larger than the edit limit", std::string(TfrmBlobView::kEditLimit + 10, 'a') + "\r\nende",
         TfrmBlobView::pgText, TBlobKind::Text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Dialog d = open(c.value);
        EXPECT_FALSE(d->TextEditable());
        EXPECT_EQ(d->pcBlob->currentIndex(), c.page);
        EXPECT_EQ(d->Kind(), c.kind);
        EXPECT_TRUE(d->smmoText->toPlainText().isEmpty());
        EXPECT_EQ(d->vText->Lines().GetDataSize(), static_cast<std::int64_t>(c.value.size()));
        EXPECT_EQ(d->vText->ViewMode(), vmText);
        EXPECT_TRUE(d->btnSaveText->isEnabled());
        // Saving the text page and applying give the bytes unchanged.
        const QString saved = dir.filePath("text.out");
        prompter->saveNames << saved;
        d->SaveClick(TfrmBlobView::pgText);
        EXPECT_EQ(read(saved), c.value);
        // Without an edit Apply would stay disabled, so the changed state is set by hand to send
        // the untouched value through the apply path.
        d->SetModified(true);
        d->btnUebernehmen->click();
        EXPECT_EQ(d->Data(), c.value);
    }

    // Cleared, the text page edits again.
    Dialog d = open(std::string("\x01\x02", 2));
    // Clearing replaces the value by an empty one, which the edit can hold, so it becomes editable
    // again. The dialog had opened on the binary page, hence the change of page before typing.
    d->btnClearText->click();
    EXPECT_TRUE(d->TextEditable());
    d->pcBlob->setCurrentIndex(TfrmBlobView::pgText);
    QTest::keyClicks(d->smmoText, "neu");
    d->btnUebernehmen->click();
    EXPECT_EQ(d->Data(), "neu");
}

// A UTF-16 byte order mark is no reason to change a value: the hex and binary
// views hold its bytes, and every page saves and applies them, whether it came
// from a cell or from a file.
TEST_F(BlobView, ValuesThatBeginWithAByteOrderMarkKeepTheirBytes)
{
    // Values with NULs carry their length, 10 and 6 bytes, because the literal would otherwise end
    // at the first NUL. The last two hold the same two characters, U+4E2D and U+6587, in both byte
    // orders and contain no NUL, so zero bytes cannot be what marks them out.
    const std::vector<std::pair<const char *, std::string>> values = {
        {"UTF-16LE with NULs", std::string("\xFF\xFE" "H\0i\0\r\0\n\0", 10)},
        {"UTF-16BE with NULs", std::string("\xFE\xFF\0H\0i", 6)},
        {"UTF-16LE without NULs", "\xFF\xFE\x2D\x4E\x87\x65"},
        {"UTF-16BE without NULs", "\xFE\xFF\x4E\x2D\x65\x87"},
    };
    // Compares the full content of both viewers with the value, then saves from the text page and
    // the binary page and reads the files back. It is used for a value from a cell and for one
    // from a file, so both ways must meet the same demands.
    auto holdsTheBytes = [&](TfrmBlobView &d, const std::string &value) {
        for (TViewer *v : {d.vBlob, d.vBinary})
            EXPECT_EQ(v->Lines().Bytes(0, v->Lines().GetDataSize()), value) << v->objectName().toStdString();
        for (const auto page : {TfrmBlobView::pgText, TfrmBlobView::pgBinary}) {
            const QString saved = dir.filePath(QStringLiteral("saved%1.bin").arg(int(page)));
            prompter->saveNames << saved;
            d.SaveClick(page);
            EXPECT_EQ(read(saved), value) << "page " << page;
        }
    };
    for (const auto &[name, value] : values) {
        SCOPED_TRACE(name);
        TResultModel model;
        model.AddHeader(0, "value");
        TRowBatch b;
        b.BeginRow(1);
        b.AddCell(value, false);
        model.AddRows(std::move(b));
        prompter->dialogs.push_back([&](QDialog &dlg) {
            auto &d = static_cast<TfrmBlobView &>(dlg);
            d.show();
            QApplication::processEvents();
            holdsTheBytes(d, value);
            // Nothing is edited, so the changed state is forced. Apply then writes the value back
            // into the cell, where a conversion on the way would show.
            d.SetModified(true);
            d.btnUebernehmen->click();
            return d.result();
        });
        EXPECT_TRUE(ShowBlobs(model, 1, 0, nullptr, nullptr));
        EXPECT_EQ(model.Value(1, 0), value);

        // Starts from a different value, so the final check cannot pass on the bytes the dialog
        // opened with.
        Dialog d = open("alt");
        const QString path = file("bom.bin", value);
        d->OpenFileName = [&](TfrmBlobView::TPage) { return path; };
        d->LoadClick(TfrmBlobView::pgBinary);
        holdsTheBytes(*d, value);
        d->btnUebernehmen->click();
        EXPECT_EQ(d->Data(), value);
    }
}

TEST_F(BlobView, BinaryViewsScrollInStep)
{
    // Enough bytes that the lines do not fit into the small window set below. The events are
    // handled after the resize so that the scroll bar has its range before it is moved.
    Dialog d = open(std::string(4000, '\x03'));
    d->resize(555, 400);
    QApplication::processEvents();
    QScrollBar *bar = d->vBinary->verticalScrollBar();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_GT(d->vBinary->TopLine(), 0);
    EXPECT_EQ(d->vBlob->TopLine(), d->vBinary->TopLine());
    // The other direction, from the hex view to the binary one, with the line as the second
    // argument.
    d->vBlob->SetTopLeft(0, 3);
    EXPECT_EQ(d->vBinary->TopLine(), 3);
}

} // namespace
