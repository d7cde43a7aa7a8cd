#pragma once
// The SQL editor's printout with its page layout: margins (gutter and mirrored
// margins included), line numbers, highlighting and colours, and the header and
// footer bands with their lines, fonts, frame and shading.
#include "ui/VNTEditPrint.h"

#include <Qsci/qsciprinter.h>

class QsciScintilla;

namespace vnt {

class TVNTEditPrinter : public QsciPrinter {
public:
    explicit TVNTEditPrinter(const TVNTEditPrint &layout);

    // Prints the editor's text, or the lines of its selection when `selectionOnly`
    // and it has one. $PAGECOUNT$ counts the pages of the same text, counted first.
    // False when nothing was printed.
    bool PrintEditor(QsciScintilla &editor, bool selectionOnly);
    // The highest page number laid out so far.
    int Pages() const { return m_pages; }
    // Why the editor's text cannot be printed on this paper with the layout: the
    // margins, header and footer leave no room for one line of its tallest font, or
    // for ten characters across. Empty when there is room. Printing refuses such a
    // layout (and says so through Problem()); without the check it would lay out
    // pages without end.
    QString RoomProblem(QsciScintilla &editor) const;
    const QString &Problem() const { return m_problem; }

    void formatPage(QPainter &painter, bool drawing, QRect &area, int pageNumber) override;

private:
    // Lays the editor's lines out (from, to: -1 for all) with the layout's options.
    bool printLines(QsciScintilla &editor, int from, int to);
    QString expand(QString text, int pageNumber) const;
    // Where the text goes on page `pageNumber` of the paper `paper` (device pixels).
    QRect textArea(const QPaintDevice *device, const QRect &paper, int pageNumber) const;
    // The band's height in device pixels (its lines in their items' fonts and
    // the internal margin above and below); 0 without items.
    int bandHeight(const QPaintDevice *device, const TVNTHeaderFooter &hf) const;
    void drawBand(QPainter &painter, const QRect &band, const TVNTHeaderFooter &hf, int pageNumber) const;

    const TVNTEditPrint &m_layout;
    int m_pageCount = 0;
    int m_pages = 0;
    int m_numberWidth = 0; // device pixels the printed line numbers take
    QString m_problem;
};

} // namespace vnt
