/*
 * Prints an editor's text through QScintilla's printer while placing the margins, header and
 * footer itself. PrintEditor() first checks that a line fits on the page, then lays the text out
 * into a temporary PDF to learn the page count, and then prints. Both passes go through
 * printLines(), which switches the editor's print options for the duration and calls printRange();
 * this in turn calls formatPage() for the pages. The room check and formatPage() share textArea(),
 * so they agree on where text goes.
 */
#include "ui/VNTEditPrinter.h"

#include <Qsci/qsciscintilla.h>

#include "ui/VNTUiTexts.h"

#include <QDateTime>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>

namespace vnt {

namespace {

using M = TVNTPrintMargins;

// The editor's print options for one printout, put back afterwards.
class TPrintState {
public:
    // The old values are read before any option is changed. The editor is held by reference and
    // must outlive this object.
    TPrintState(QsciScintilla &ed, const TVNTEditPrint &layout) : m_ed(ed)
    {
        m_mode = int(ed.SendScintilla(QsciScintillaBase::SCI_GETPRINTCOLOURMODE));
        m_numbers = ed.marginLineNumbers(0);
        m_width = ed.marginWidth(0);
        // Colours only with highlighting and colours chosen; else black on white.
        ed.SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE,
                         layout.Highlight && layout.Colors ? QsciScintillaBase::SC_PRINT_COLOURONWHITE
                                                           : QsciScintillaBase::SC_PRINT_BLACKONWHITE);
        // Scintilla prints the line numbers exactly when the number margin shows.
        ed.setMarginLineNumbers(0, layout.LineNumbers);
        ed.setMarginWidth(0, layout.LineNumbers ? QStringLiteral("00000") : QString());
    }
    // Runs on every way out of printLines(), exceptions included, so the editor on screen gets its
    // own settings back.
    ~TPrintState()
    {
        m_ed.SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE, m_mode);
        m_ed.setMarginLineNumbers(0, m_numbers);
        m_ed.setMarginWidth(0, m_width);
    }
    // A copy would put the settings back a second time, possibly over newer ones.
    TPrintState(const TPrintState &) = delete;
    TPrintState &operator=(const TPrintState &) = delete;

private:
    QsciScintilla &m_ed;
    int m_mode;
    bool m_numbers;
    int m_width;
};

// The lines of a band: for each line number, the height of its tallest item.
std::map<int, int> lineHeights(const QPaintDevice *device, const TVNTHeaderFooter &hf)
{
    // Sorted by line number, which drawBand() needs to stack the lines from top to bottom. Items
    // of height 40 and 55 on the same line give 55.
    std::map<int, int> heights;
    for (const auto &item : hf.Items) {
        const int h = QFontMetrics(item.Font, device).height();
        int &line = heights[item.LineNumber];
        line = std::max(line, h);
    }
    return heights;
}

} // namespace

// The layout is kept by reference, so it must outlive the printer.
TVNTEditPrinter::TVNTEditPrinter(const TVNTEditPrint &layout) : QsciPrinter(QPrinter::HighResolution), m_layout(layout)
{
    // The margins are ours: the page is laid out from the paper's edges.
    setFullPage(true);
    setWrapMode(layout.Wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
}

bool TVNTEditPrinter::PrintEditor(QsciScintilla &editor, bool selectionOnly)
{
    // -1 for both means the whole text. A selection is printed as whole lines: the column indexes
    // are read but not used.
    int from = -1, to = -1;
    if (selectionOnly && editor.hasSelectedText()) {
        int fromIndex = 0, toIndex = 0;
        editor.getSelection(&from, &fromIndex, &to, &toIndex);
    }
    m_problem = RoomProblem(editor);
    if (!m_problem.isEmpty())
        return false;
    // The page count of this very text, on paper of this size.
    {
        // Declared before the counter, so the counter is destroyed first and the folder with its
        // PDF is removed after it.
        QTemporaryDir dir;
        // A second printer with the same layout and paper does a full run. It calls printLines()
        // directly, as PrintEditor() would start yet another count.
        TVNTEditPrinter counter(m_layout);
        counter.setPageLayout(pageLayout());
        counter.setOutputFormat(QPrinter::PdfFormat);
        counter.setOutputFileName(dir.filePath(QStringLiteral("count.pdf")));
        counter.printLines(editor, from, to);
        m_pageCount = counter.Pages();
    }
    return printLines(editor, from, to);
}

bool TVNTEditPrinter::printLines(QsciScintilla &editor, int from, int to)
{
    // formatPage() only ever raises this, so each run must start from 0.
    m_pages = 0;
    // Checked here as well because the counting printer does not pass through PrintEditor(). It
    // comes before TPrintState, so a refused layout leaves the editor untouched.
    m_problem = RoomProblem(editor);
    if (!m_problem.isEmpty())
        return false;
    const TPrintState state(editor, m_layout);
    // Must be set before printRange(), since formatPage() uses it to move the text area. It stays
    // 0 unless the numbers are to stand in the margin.
    m_numberWidth = 0;
    if (m_layout.LineNumbers && m_layout.LineNumbersInMargin) {
        // Scintilla gives the printed numbers the width of "99999" and three blanks
        // in the line number style's font.
        char name[256] = {};
        editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, QsciScintillaBase::STYLE_LINENUMBER,
                             static_cast<void *>(name));
        QFont f(QString::fromUtf8(name));
        const long hundredths = editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL,
                                                     QsciScintillaBase::STYLE_LINENUMBER);
        // Scintilla gives the size in hundredths of a point: 1050 is 10.5. The lower bound keeps
        // the size positive, as Qt requires.
        f.setPointSizeF(std::max(1.0, hundredths / 100.0));
        f.setBold(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETBOLD, QsciScintillaBase::STYLE_LINENUMBER) != 0);
        m_numberWidth = int(std::lround(QFontMetricsF(f, this).horizontalAdvance(QStringLiteral("99999   "))));
    }
    return printRange(&editor, from, to) > 0;
}

QString TVNTEditPrinter::expand(QString text, int pageNumber) const
{
    const QDateTime now = QDateTime::currentDateTime();
    text.replace(QStringLiteral("$PAGENUM$"), QString::number(pageNumber));
    // In the counting pass m_pageCount is still 0, so the current page number is used instead.
    text.replace(QStringLiteral("$PAGECOUNT$"), QString::number(std::max(m_pageCount, pageNumber)));
    text.replace(QStringLiteral("$TIME$"), now.time().toString(QStringLiteral("HH:mm")));
    text.replace(QStringLiteral("$DATE$"), now.date().toString(QStringLiteral("dd.MM.yyyy")));
    // Replaced last, so a title containing "$DATE$" or another placeholder is printed as written.
    text.replace(QStringLiteral("$TITLE$"), m_layout.Title);
    return text;
}

int TVNTEditPrinter::bandHeight(const QPaintDevice *device, const TVNTHeaderFooter &hf) const
{
    if (hf.Items.isEmpty())
        return 0;
    int h = 0;
    for (const auto &[line, height] : lineHeights(device, hf))
        h += height;
    // Pixels per millimetre. At 1200 dpi an internal margin of 2 mm is 94 pixels, so lines
    // totalling 150 pixels make a band of 338.
    const double px = resolution() / 25.4;
    return h + 2 * int(std::lround(m_layout.Margins.Millimetres(M::HFInternalMargin) * px));
}

void TVNTEditPrinter::drawBand(QPainter &painter, const QRect &band, const TVNTHeaderFooter &hf, int pageNumber) const
{
    const double px = resolution() / 25.4;
    const bool even = pageNumber % 2 == 0;
    // Pen, brush and font are changed below; the matching restore() keeps them from affecting the
    // text printed afterwards.
    painter.save();
    // Filled first, so that text and frame are drawn on top of the shading.
    if (hf.FrameTypes & ftShaded)
        painter.fillRect(band, hf.ShadedColor);
    const int inner = int(std::lround(m_layout.Margins.Millimetres(M::HFInternalMargin) * px));
    const int left = band.left() + int(std::lround(m_layout.Margins.Millimetres(M::LeftHFTextIndent) * px));
    const int right = band.right() - int(std::lround(m_layout.Margins.Millimetres(M::RightHFTextIndent) * px));
    const std::map<int, int> heights = lineHeights(painter.device(), hf);
    // Top edge of each line, stacked from the inner margin downwards with the same heights
    // bandHeight() added up.
    std::map<int, int> tops;
    int y = band.top() + inner;
    for (const auto &[line, height] : heights) {
        tops[line] = y;
        y += height;
    }
    painter.setPen(Qt::black);
    for (const auto &item : hf.Items) {
        int alignment = item.Alignment;
        // Mirrored bands swap the sides on even pages.
        if (hf.MirrorPosition && even && alignment != hfaCenter)
            alignment = alignment == hfaLeft ? hfaRight : hfaLeft;
        const Qt::Alignment align = alignment == hfaRight    ? Qt::AlignRight
                                    : alignment == hfaCenter ? Qt::AlignHCenter
                                                             : Qt::AlignLeft;
        // Bound to the painter's device, so the font has the size that lineHeights() measured for
        // it.
        painter.setFont(QFont(item.Font, painter.device()));
        // QRect edges are inclusive, hence the + 1. Items on one line share this rectangle and
        // differ only in alignment, so long texts can overlap.
        const QRect line(left, tops[item.LineNumber], right - left + 1, heights.at(item.LineNumber));
        painter.drawText(line, (align | Qt::AlignVCenter).toInt(), expand(item.Text, pageNumber));
    }
    // A quarter of a millimetre wide, but at least one pixel.
    painter.setPen(QPen(hf.LineColor, std::max(1.0, px / 4)));
    painter.setBrush(Qt::NoBrush);
    // The box wins when both frame bits are set; no separate line is drawn then.
    if (hf.FrameTypes & ftBox)
        painter.drawRect(band);
    else if (hf.FrameTypes & ftLine) {
        // The header is recognised by its address, so callers must pass the layout's own Header
        // object; a copy would get its line on top, like a footer.
        const bool header = &hf == &m_layout.Header;
        const int ly = header ? band.bottom() : band.top();
        painter.drawLine(band.left(), ly, band.right(), ly);
    }
    painter.restore();
}

QString TVNTEditPrinter::RoomProblem(QsciScintilla &editor) const
{
    // Scintilla gives a printed line the height of its tallest style, magnified.
    int lineHeight = 0;
    qreal charWidth = 0;
    for (int style = 0; style <= QsciScintillaBase::STYLE_MAX; ++style) {
        char name[256] = {};
        editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, style, static_cast<void *>(name));
        // A style without a font name has nothing to measure.
        if (!name[0])
            continue;
        QFont f(QString::fromUtf8(name));
        const long hundredths = editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, style);
        // The magnification is in points and is added to the size, as in printing; the result is
        // kept at 1 point or more.
        f.setPointSizeF(std::max(1.0, hundredths / 100.0 + magnification()));
        f.setBold(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETBOLD, style) != 0);
        const QFontMetricsF m(f, this);
        lineHeight = std::max(lineHeight, int(std::ceil(m.height())));
        if (style == QsciScintillaBase::STYLE_DEFAULT)
            charWidth = m.averageCharWidth();
    }
    // The extra space above and below lines applies to every line, so it is added once, after the
    // tallest style is known.
    lineHeight += int(editor.SendScintilla(QsciScintillaBase::SCI_GETEXTRAASCENT)) +
                  int(editor.SendScintilla(QsciScintillaBase::SCI_GETEXTRADESCENT));
    // Seven average characters are set aside for line numbers, ten for text: at 100 pixels each,
    // the least width is 1700 with numbers and 1000 without.
    const int numbers = m_layout.LineNumbers ? int(std::lround(charWidth * 7)) : 0;
    const int minWidth = int(std::lround(charWidth * 10)) + numbers;
    const QRect paper(0, 0, width(), height());
    const double mmPerPx = 25.4 / resolution();
    // Margins larger than the paper give a negative size, which is shown as 0.0.
    const auto mm = [mmPerPx](int px) { return QString::number(std::max(0, px) * mmPerPx, 'f', 1); };
    // Each value replaces the first "%s" still left, so the order of the values must follow the
    // text.
    const auto fill = [](QString text, const QStringList &values) {
        for (const QString &v : values)
            if (const qsizetype at = text.indexOf(QLatin1String("%s")); at >= 0)
                text.replace(at, 2, v);
        return text;
    };
    // Pages 1 and 2: mirrored margins differ from one to the next.
    for (int page = 1; page <= 2; ++page) {
        const QRect area = textArea(this, paper, page);
        if (area.height() < lineHeight)
            return fill(UiText(68102), {mm(area.height()), mm(lineHeight)});
        if (area.width() < minWidth)
            return fill(UiText(68103), {mm(area.width()), mm(minWidth)});
    }
    return QString();
}

QRect TVNTEditPrinter::textArea(const QPaintDevice *device, const QRect &paper, int pageNumber) const
{
    const double px = resolution() / 25.4;
    const auto mm = [&](M::Field f) { return int(std::lround(m_layout.Margins.Millimetres(f) * px)); };
    // The gutter belongs to the binding side and moves with the left margin. With left 20, gutter
    // 5 and right 15, a mirrored page 2 has 15 on the left and 25 on the right.
    int left = mm(M::Left) + mm(M::Gutter);
    int right = mm(M::Right);
    if (m_layout.Margins.MirrorMargins && pageNumber % 2 == 0)
        std::swap(left, right);
    const int x0 = paper.left() + left;
    const int x1 = paper.right() - right;
    int top = paper.top() + mm(M::Top);
    int bottom = paper.bottom() - mm(M::Bottom);
    // The band pushes the text down only if it reaches below the top margin: with a top margin of
    // 18 mm, a header margin of 15 mm and a 10 mm band, text starts at 25 mm. The footer works the
    // same way from below.
    if (const int h = bandHeight(device, m_layout.Header); h > 0)
        top = std::max(top, paper.top() + mm(M::Header) + h);
    if (const int h = bandHeight(device, m_layout.Footer); h > 0)
        bottom = std::min(bottom, paper.bottom() - mm(M::Footer) - h);
    // Can be empty or inverted when the margins exceed the paper; RoomProblem() detects this and
    // formatPage() limits it.
    return QRect(QPoint(x0, top), QPoint(x1, bottom));
}

// On entry the area is the whole paper, because of setFullPage(true); on return it is where
// Scintilla puts the text. The page number is recorded even when nothing is drawn, and bands
// appear only in drawing calls. The area is widened to the left by the number width, though not
// past the paper's edge, so the text itself keeps its margin.
void TVNTEditPrinter::formatPage(QPainter &painter, bool drawing, QRect &area, int pageNumber)
{
    m_pages = std::max(m_pages, pageNumber);
    const double px = resolution() / 25.4;
    const auto mm = [&](M::Field f) { return int(std::lround(m_layout.Margins.Millimetres(f) * px)); };
    const QRect paper = area;
    const QRect text = textArea(painter.device(), paper, pageNumber);
    if (drawing) {
        if (const int h = bandHeight(painter.device(), m_layout.Header); h > 0)
            drawBand(painter, QRect(text.left(), paper.top() + mm(M::Header), text.width(), h), m_layout.Header,
                     pageNumber);
        // The + 1 puts the band's last row exactly at the footer margin and its first row just
        // below the text area.
        if (const int h = bandHeight(painter.device(), m_layout.Footer); h > 0)
            drawBand(painter, QRect(text.left(), paper.bottom() - mm(M::Footer) - h + 1, text.width(), h),
                     m_layout.Footer, pageNumber);
    }
    // Line numbers in the margin stand left of the text's edge.
    area = QRect(QPoint(std::max(paper.left(), text.left() - m_numberWidth), text.top()),
                 QPoint(text.right(), std::max(text.top(), text.bottom())));
}

} // namespace vnt
