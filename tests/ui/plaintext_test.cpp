// A document filled with FillPlainText is the one setPlainText makes: blocks,
// their formats, the raw text, undo and modified state, whatever ends the lines;
// a list in blocks of lines reads, copies and shows as one line a block would.
#include "ui/VNTPlainText.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

using namespace vnt;

namespace {

// Fills one document with the function under test and a second with Qt's setPlainText, then
// compares them. For FillPlainText the two must agree block by block, down to format indexes and
// undo state, which ExpectSameDocument checks. FillPlainLines packs up to 16 lines into a block,
// so its block structure differs on purpose; that test compares the plain text, a copy of
// everything and the number of lines laid out instead.
void ExpectSameDocument(const QTextDocument &ours, const QTextDocument &qt)
{
    EXPECT_EQ(ours.toRawText(), qt.toRawText());
    EXPECT_EQ(ours.toPlainText(), qt.toPlainText());
    // The loop below steps both documents together but tests only a for its end, so the counts
    // must match first. The assertion leaves just this function; the calling test goes on.
    ASSERT_EQ(ours.blockCount(), qt.blockCount());
    for (QTextBlock a = ours.begin(), b = qt.begin(); a.isValid(); a = a.next(), b = b.next()) {
        SCOPED_TRACE(a.blockNumber());
        EXPECT_EQ(a.text(), b.text());
        EXPECT_EQ(a.position(), b.position());
        // Equal formats could still sit at different indexes in their documents, so the indexes
        // are compared as well as the formats.
        EXPECT_EQ(a.blockFormatIndex(), b.blockFormatIndex());
        EXPECT_EQ(a.charFormatIndex(), b.charFormatIndex());
        EXPECT_EQ(a.blockFormat(), b.blockFormat());
        EXPECT_EQ(a.charFormat(), b.charFormat());
    }
    EXPECT_EQ(ours.isUndoAvailable(), qt.isUndoAvailable());
    EXPECT_EQ(ours.isRedoAvailable(), qt.isRedoAvailable());
    EXPECT_EQ(ours.isUndoRedoEnabled(), qt.isUndoRedoEnabled());
    EXPECT_EQ(ours.isModified(), qt.isModified());
    EXPECT_EQ(ours.characterCount(), qt.characterCount());
}

QString ManyLines()
{
    // Every kind of line end, empty lines among them, and no break at the end.
    QString text;
    const QString ends[] = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"),
                            QString(QChar::ParagraphSeparator), QStringLiteral("\n\n")};
    // The five line ends take turns, 600 times each. The double line feed adds an empty line, so
    // the text has 3000 + 600 + 1 = 3601 lines with "last".
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("'host'.db_%1").arg(i) + ends[i % 5];
    return text + QStringLiteral("last");
}

} // namespace

TEST(PlainText, FillsADocumentAsSetPlainTextDoes)
{
    struct TCase {
        const char *what;
        QString text;
    };
    // CR LF is one break, but LF CR is two: "d\n\re" gives d, an empty line and e. The case with
    // breaks only holds three of them, hence four empty blocks.
    const TCase cases[] = {
        {"empty", QString()},
        {"one line", QStringLiteral("sales")},
        {"lines ended by CR LF", QStringLiteral(".sales\r\n.archive\r\n.zeta\r\n")},
        {"line feeds and lone CRs", QStringLiteral("a\nb\rc\r\rd\n\re")},
        {"CR at the very end", QStringLiteral("a\r")},
        {"breaks only", QStringLiteral("\r\n\n\r")},
        {"paragraph and frame marks", QStringLiteral("a") + QChar::ParagraphSeparator + QStringLiteral("b") +
                                          QChar(0xfdd0) + QStringLiteral("c") + QChar(0xfdd1) + QStringLiteral("d")},
        {"a line separator stays in its line", QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b\nc")},
        {"text beyond Latin-1", QStringLiteral("Größe\r\n日本語\r\n\U0001F600x\r\n")},
        {"thousands of lines", ManyLines()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Both ways are tried on fresh documents, since a layout is told about changes to its
        // document. Each document owns the layout set on it.
        for (const bool layout : {false, true}) {
            SCOPED_TRACE(layout ? "with a plain text layout" : "without a layout");
            QTextDocument ours, qt;
            if (layout) {
                ours.setDocumentLayout(new QPlainTextDocumentLayout(&ours));
                qt.setDocumentLayout(new QPlainTextDocumentLayout(&qt));
            }
            FillPlainText(ours, c.text);
            qt.setPlainText(c.text);
            ExpectSameDocument(ours, qt);
        }
    }
}

TEST(PlainText, ADocumentHoldingTextIsReplacedAsSetPlainTextReplacesIt)
{
    QTextDocument ours, qt;
    for (QTextDocument *d : {&ours, &qt}) {
        d->setPlainText(QStringLiteral("before\nand more"));
        // Cleared on both, so that the modified state compared later comes from the second fill
        // alone.
        d->setModified(false);
    }
    FillPlainText(ours, QStringLiteral("after\r\nagain"));
    qt.setPlainText(QStringLiteral("after\r\nagain"));
    ExpectSameDocument(ours, qt);
}

TEST(PlainText, AListInBlocksOfLinesReadsAndCopiesAsOneLineABlockWould)
{
    auto listOf = [](int n) {
        // Every line ends with a break, so a list of n names has n + 1 lines, the last one empty.
        QString text;
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("db_%1\r\n").arg(i);
        return text;
    };
    struct TCase {
        const char *what;
        QString text;
        int blocks; // at 16 lines a block
    };
    // blocks is the number of lines, with the empty one after a final break, divided by 16 and
    // rounded up. Fifteen names make 16 lines and fit in 1 block, sixteen make 17 and need 2, a
    // thousand make 1001 and need 63. Empty text still has one block.
    const TCase cases[] = {
        {"empty", QString(), 1},
        {"one line without a break", QStringLiteral("sales"), 1},
        {"a server's list, CR LF", QStringLiteral(".sales\r\n.archive\r\n.zeta\r\n.alpha\r\n"), 1},
        {"empty lines and lone breaks", QStringLiteral("a\n\nb\rc\r\n\r\nd"), 1},
        {"fifteen lines", listOf(15), 1},
        {"sixteen lines", listOf(16), 2},
        {"seventeen lines", listOf(17), 2},
        {"a thousand lines", listOf(1000), 63},
        {"text beyond Latin-1", QStringLiteral("Größe\r\n日本語\r\n\U0001F600x\r\n"), 1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        QTextDocument ours, qt;
        // QPlainTextEdit accepts only a document with this kind of layout. The reference is never
        // shown and needs none.
        ours.setDocumentLayout(new QPlainTextDocumentLayout(&ours));
        FillPlainLines(ours, c.text, 16);
        // The reference has one block a line, so its blockCount serves below as the number of
        // lines.
        qt.setPlainText(c.text);
        EXPECT_EQ(ours.toPlainText(), qt.toPlainText());
        EXPECT_EQ(ours.blockCount(), c.blocks);
        EXPECT_FALSE(ours.isUndoAvailable());
        // What a copy of the whole pane puts on the clipboard.
        QTextCursor all(&ours);
        // A copy is built from a fragment and not from the document's own toPlainText, so the
        // breaks inside a block have to come out right on this path too.
        all.select(QTextCursor::Document);
        EXPECT_EQ(all.selection().toPlainText(), qt.toPlainText());
        // Each listed line is a line of its own on the screen.
        QPlainTextEdit pane;
        // Without wrapping a line ends only at a break in the text, so the count does not depend
        // on the pane's width.
        pane.setLineWrapMode(QPlainTextEdit::NoWrap);
        pane.setDocument(&ours);
        int shown = 0;
        for (QTextBlock b = ours.begin(); b.isValid(); b = b.next()) {
            QTextLayout *layout = b.layout();
            // Lines are created by hand until none is left, and an empty block still gives one.
            // For seventeen names 18 lines must come out of the 2 blocks.
            layout->beginLayout();
            while (layout->createLine().isValid())
                ++shown;
            layout->endLayout();
        }
        EXPECT_EQ(shown, qt.blockCount());
        // The document is a local of the test and not the pane's, so the pane lets go of it before
        // either is destroyed.
        pane.setDocument(nullptr);
    }
}
