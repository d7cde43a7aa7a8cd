#pragma once
// A document of many lines, filled as QTextDocument::setPlainText fills it.
class QString;
class QTextDocument;

namespace vnt {

// Puts `text` into `doc` as setPlainText does: the same blocks (a line feed, CR LF,
// CR, U+2029 and the frame marks each end one), formats, undo state and modified
// flag. An empty document takes the text in one step and then its breaks, not a
// line and a break at a time: a fifth less work for a list of thousands of short
// lines. A document that holds text already is filled by setPlainText itself.
void FillPlainText(QTextDocument &doc, const QString &text);

// Puts a list of lines into `doc` with `linesABlock` lines to a block, the lines of a
// block apart by soft breaks (U+2028). A block costs the document some thousand steps
// whatever its length, so a list of 25,000 names fills a sixteenth as many; the
// lines, their plain text and a copy of them read as one line a block would.
void FillPlainLines(QTextDocument &doc, const QString &text, int linesABlock);

} // namespace vnt
