#include "ui/VNTPlainText.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace vnt {

namespace {

// The characters QTextCursor::insertText makes a block break of.
bool BreaksBlock(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

} // namespace

void FillPlainText(QTextDocument &doc, const QString &text)
{
    if (!doc.isEmpty() || doc.blockCount() != 1) {
        doc.setPlainText(text);
        return;
    }
    // The text without its breaks, and where each break stands in it. Each step
    // into a document adjusts every cursor on it: one step for the text and one
    // per break, not two per line.
    QString flat(text.size(), Qt::Uninitialized);
    QChar *out = flat.data();
    const QChar *in = text.constData();
    const qsizetype n = text.size();
    std::vector<int> breaks;
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = in[i];
        if (c == u'\r' && i + 1 < n && in[i + 1] == u'\n')
            c = in[++i];
        if (BreaksBlock(c))
            breaks.push_back(int(out - flat.constData()));
        else
            *out++ = c;
    }
    flat.truncate(out - flat.constData());
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    cursor.insertText(flat);
    const QTextBlockFormat blockFormat = cursor.blockFormat();
    const QTextCharFormat charFormat = cursor.charFormat();
    // From the last break back: the places of the ones before stay as they were.
    for (auto b = breaks.rbegin(); b != breaks.rend(); ++b) {
        cursor.setPosition(*b);
        cursor.insertBlock(blockFormat, charFormat);
    }
    cursor.endEditBlock();
    doc.setUndoRedoEnabled(undo);
}

void FillPlainLines(QTextDocument &doc, const QString &text, int linesABlock)
{
    QString grouped(text.size(), Qt::Uninitialized);
    QChar *out = grouped.data();
    const QChar *in = text.constData();
    const qsizetype n = text.size();
    int lines = 0;
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = in[i];
        if (c == u'\r' && i + 1 < n && in[i + 1] == u'\n')
            c = in[++i];
        if (c == u'\n' || c == u'\r')
            *out++ = ++lines % linesABlock == 0 ? QChar(u'\n') : QChar(QChar::LineSeparator);
        else
            *out++ = c;
    }
    grouped.truncate(out - grouped.constData());
    FillPlainText(doc, grouped);
}

} // namespace vnt
