// The editor's printout, printed to PDF and read back with poppler's tools (text,
// word boxes, page sizes, pixels): margins with gutter and mirrored margins, line
// numbers, colours, header and footer bands in their items' fonts with frame and
// shading, and the page count of what is printed.
#include "ui/VNTEditPrinter.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <QImage>
#include <QPageSize>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vnt;

namespace editprint_gui_test {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so 40 mm come to about 113.4 points.
constexpr double kPtPerMm = 72.0 / 25.4;

// One word with its box. The vertical axis runs downwards, so y0 is the upper edge and y1 the
// lower one, and the top of a block of text is its smallest y0.
struct Word {
    int page; // from 1
    double x0, y0, x1, y1; // points from the page's top left
    QString text;
};

// The lists count pages from 0 while Word::page counts from 1, so the page of a word w is
// pages[w.page - 1].
struct Pdf {
    QList<QSizeF> pages; // in points
    QList<Word> words;
    QStringList pageTexts; // pdftotext -layout, one per page
};

// Returns the tool's standard output. A program that does not start, runs for more than 60 seconds
// or exits with an error gives an empty string, which readPdf() turns into a Pdf without pages.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

Pdf readPdf(const QString &file)
{
    Pdf pdf;
    // The dash as output file sends the result to standard output, where run() picks it up.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    // Two alternatives in one pattern: groups 1 and 2 hold a page's size, groups 3 to 7 a word's
    // box and text. One pass over the output thereby meets pages and words in document order.
    const QRegularExpression tag(QStringLiteral(
        R"re(<page width="([\d.]+)" height="([\d.]+)">|<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Group 1 is empty when the word alternative matched. A page's tag comes before its words,
        // so the number of pages read so far is the page number of the word, starting with 1.
        if (!m.captured(1).isEmpty())
            pdf.pages.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
        else
            pdf.words.append({int(pdf.pages.size()), m.captured(3).toDouble(), m.captured(4).toDouble(),
                              m.captured(5).toDouble(), m.captured(6).toDouble(), m.captured(7)});
    }
    // A separate run for each page keeps the texts apart. A run that fails still adds an empty
    // string, so the indexes of pageTexts and pages stay in step.
    for (int page = 1; page <= pdf.pages.size(); ++page)
        pdf.pageTexts.append(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-f"),
                                                              QString::number(page), QStringLiteral("-l"),
                                                              QString::number(page), file, QStringLiteral("-")}));
    return pdf;
}

// Page `page` rendered at 72 dots per inch: one pixel per point.
QImage render(const QString &file, int page)
{
    const QString base = file + QStringLiteral(".page");
    // With -singlefile the tool writes exactly base.png, without a page number in the name. A
    // second rendering from the same PDF therefore overwrites the first.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                                     QStringLiteral("-l"), QString::number(page), file, base});
    // The output of the tool is not looked at: if it wrote no picture, the image is null.
    return QImage(base + QStringLiteral(".png"));
}

// Gives each test a fresh editor with 200 numbered statements and a fresh layout. A test changes
// the layout, calls print() and checks the Pdf it gets; for pixels it passes `file`, the path of
// the latest printout, to render().
class EditPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Printing measures text: in a font the install step brings, not whatever
        // "Courier New" or the default font resolves to on this machine.
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"));
        ed.setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
        ed.setMarginsFont(QFont(QStringLiteral("DejaVu Sans Mono"), 9));
        ed.setUtf8(true);
        QString text;
        // Counting from 1 makes statement N stand on line N, so a printed line number can be
        // checked against the name beside it: 7 belongs to zeile7.
        for (int i = 1; i <= 200; ++i)
            text += QStringLiteral("SELECT zeile%1 FROM t;\n").arg(i);
        ed.setText(text);
        layout.Title = QStringLiteral("Skript");
        layout.Wrap = false;
    }
    // Substitutions hold for the whole application, so this one would otherwise reach the tests
    // that run later in the same process.
    void TearDown() override { QFont::removeSubstitutions(QStringLiteral("Courier New")); }
    // Prints to a PDF on A5 paper and reads it back.
    Pdf print(bool selectionOnly = false, QPageSize size = QPageSize(QPageSize::A5))
    {
        // A new name for each print (out1.pdf, out2.pdf) keeps a printout from being mistaken for
        // an earlier one.
        file = dir.filePath(QStringLiteral("out%1.pdf").arg(++count));
        // The printer is built anew for each print, so it starts from the layout as the test has
        // set it by then.
        TVNTEditPrinter printer(layout);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(size);
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns a Pdf.
        EXPECT_TRUE(printer.PrintEditor(ed, selectionOnly));
        return readPdf(file);
    }
    // Picks the script's own words on one page, leaving out line numbers and bands. Kopfzeile2
    // from the header is left out too, as the word has to begin with zeile.
    static QList<Word> body(const Pdf &pdf, int page)
    {
        QList<Word> r;
        for (const auto &w : pdf.words)
            if (w.page == page && (w.text == QLatin1String("SELECT") || w.text.startsWith(QLatin1String("zeile"))))
                r.append(w);
        return r;
    }
    // The left edge of the text. An empty list gives 1e9, far off the paper.
    static double minX(const QList<Word> &words)
    {
        double x = 1e9;
        for (const auto &w : words)
            x = std::min(x, w.x0);
        return x;
    }
    // Holds the PDFs and the pictures rendered from them, and deletes them when the test ends.
    QTemporaryDir dir;
    QsciScintilla ed;
    TVNTEditPrint layout;
    QString file;
    int count = 0;
};

} // namespace editprint_gui_test
using namespace ::editprint_gui_test;

TEST_F(EditPrintTest, MarginsGutterAndMirroredMargins)
{
    // On page 1 the text starts at left margin plus gutter, 30 + 10 = 40 mm. Plain margins repeat
    // that on page 2; mirrored ones put left margin and gutter on the right there, so the text
    // starts at the right margin's 15 mm.
    const struct {
        const char *name;
        bool mirror;
        double evenLeftMm; // where the text starts on page 2
    } cases[] = {{"plain", false, 40}, {"mirrored", true, 15}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        layout.Margins.UnitSystem = usMM;
        layout.Margins.Set(TVNTPrintMargins::Left, 30);
        layout.Margins.Set(TVNTPrintMargins::Gutter, 10);
        layout.Margins.Set(TVNTPrintMargins::Right, 15);
        layout.Margins.Set(TVNTPrintMargins::Top, 35);
        layout.Margins.Set(TVNTPrintMargins::Bottom, 25);
        layout.Margins.MirrorMargins = c.mirror;
        const Pdf pdf = print();
        // Page 2 is needed to see the mirroring, and the indexing below relies on the pages being
        // there.
        ASSERT_GE(pdf.pages.size(), 2);
        // A5 paper, as the printer was given.
        EXPECT_NEAR(pdf.pages[0].width(), 148 * kPtPerMm, 1);
        // A5 is 148 by 210 mm, which is about 419.5 by 595.3 points.
        EXPECT_NEAR(pdf.pages[0].height(), 210 * kPtPerMm, 1);
        const QList<Word> first = body(pdf, 1), second = body(pdf, 2);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        EXPECT_NEAR(minX(first), 40 * kPtPerMm, 2);
        EXPECT_NEAR(minX(second), c.evenLeftMm * kPtPerMm, 2);
        double top = 1e9, bottom = 0, right = 0;
        for (const auto &w : first) {
            top = std::min(top, w.y0);
            bottom = std::max(bottom, w.y1);
            right = std::max(right, w.x1);
        }
        EXPECT_NEAR(top, 35 * kPtPerMm, 4);
        // The bottom margin begins at 595.3 - 70.9 = 524.4 points. The last line has to end
        // between 504.4 and 525.4, neither in the margin nor more than about a line short of it.
        EXPECT_LE(bottom, pdf.pages[0].height() - 25 * kPtPerMm + 1);
        EXPECT_GT(bottom, pdf.pages[0].height() - 25 * kPtPerMm - 20) << "the page is filled down to its margin";
        // The limit on the right is 419.5 - 42.5 = 377 points, plus one for rounding.
        EXPECT_LE(right, pdf.pages[0].width() - 15 * kPtPerMm + 1);
    }
}

TEST_F(EditPrintTest, LineNumbersOnTheirOwnOrInTheMargin)
{
    layout.Margins.Set(TVNTPrintMargins::Left, 30);
    // Without a gutter the text edge on page 1 is the left margin alone, 30 mm or about 85 points.
    layout.Margins.Set(TVNTPrintMargins::Gutter, 0);
    // (?m) lets ^ match at the start of each line. The number has to stand before its own
    // statement with a gap between them, which holds for numbers in the text area and in the
    // margin alike.
    const QRegularExpression numbered(QStringLiteral(R"re((?m)^\s*7\s+SELECT zeile7 FROM)re"));

    layout.LineNumbers = false;
    Pdf pdf = print();
    // value(0) gives an empty string when there is no page, where an index would run past the end
    // of the list.
    EXPECT_FALSE(numbered.match(pdf.pageTexts.value(0)).hasMatch()) << pdf.pageTexts.value(0).toStdString();

    layout.LineNumbers = true;
    pdf = print();
    EXPECT_TRUE(numbered.match(pdf.pageTexts.value(0)).hasMatch()) << pdf.pageTexts.value(0).toStdString();
    // The numbers inside the text area: the text moves right of the margin.
    EXPECT_GT(minX(body(pdf, 1)), 30 * kPtPerMm + 10);

    layout.LineNumbersInMargin = true;
    pdf = print();
    EXPECT_TRUE(numbered.match(pdf.pageTexts.value(0)).hasMatch());
    // The numbers take about 40 points: the text stands at the margin, give or take a glyph's side bearing.
    EXPECT_NEAR(minX(body(pdf, 1)), 30 * kPtPerMm, 5);
    // The editor's own margin is as it was.
    EXPECT_EQ(ed.marginWidth(0), 0);
}

TEST_F(EditPrintTest, HeaderAndFooterBandsInTheirItemsFontsWithFrameAndShading)
{
    // Two header lines of 28 and 8 points need at least 36 points, but the top margin of 10 mm is
    // only 28.3. The band has to push the text down, which the check against bandBottom looks for.
    layout.Margins.Set(TVNTPrintMargins::Top, 10);
    layout.Margins.Set(TVNTPrintMargins::Header, 8);
    layout.Margins.Set(TVNTPrintMargins::Footer, 8);
    layout.Margins.Set(TVNTPrintMargins::Bottom, 10);
    QFont big(QStringLiteral("DejaVu Sans"), 28);
    QFont small(QStringLiteral("DejaVu Sans"), 8);
    layout.Header.Add(QStringLiteral("$TITLE$"), big, hfaLeft, 1);
    layout.Header.Add(QStringLiteral("Kopfzeile2"), small, hfaLeft, 2);
    layout.Header.Add(QStringLiteral("rechts"), big, hfaRight, 1);
    layout.Header.FrameTypes = ftBox | ftShaded;
    layout.Header.ShadedColor = QColor(255, 200, 0);
    layout.Header.MirrorPosition = true;
    layout.Footer.Add(QStringLiteral("Seite $PAGENUM$ von $PAGECOUNT$"), small, hfaCenter, 1);
    const Pdf pdf = print();
    const int pages = int(pdf.pages.size());
    ASSERT_GE(pages, 2);
    // The total has to be right on page 1 already, so it must be known before the later pages are
    // printed.
    for (int p = 1; p <= pages; ++p)
        EXPECT_TRUE(pdf.pageTexts[p - 1].contains(QStringLiteral("Seite %1 von %2").arg(p).arg(pages))) << p;

    // The text starts below the band, however tall its items' fonts are.
    double bandBottom = 0, titleX = -1, rightX = -1, title2X = -1;
    // One pass collects the lowest edge of the header words on page 1 and the title's position on
    // both pages. If page 2 has no title, title2X stays -1 and fails the check against half the
    // page width.
    for (const auto &w : pdf.words) {
        if (w.page == 1 && (w.text == QLatin1String("Skript") || w.text == QLatin1String("Kopfzeile2")))
            bandBottom = std::max(bandBottom, w.y1);
        if (w.text == QLatin1String("Skript") && w.page == 1)
            titleX = w.x0;
        if (w.text == QLatin1String("Skript") && w.page == 2)
            title2X = w.x0;
        if (w.page == 1 && w.text == QLatin1String("rechts"))
            rightX = w.x0;
    }
    double top = 1e9;
    for (const auto &w : body(pdf, 1))
        top = std::min(top, w.y0);
    EXPECT_GT(top, bandBottom);
    // Mirrored position: the title stands right on page 2.
    EXPECT_LT(titleX, rightX);
    EXPECT_GT(title2X, pdf.pages[1].width() / 2);

    // Shading between the items, in the band's colour.
    const QImage image = render(file, 1);
    ASSERT_FALSE(image.isNull());
    // At 72 dots per inch a position in points is also a pixel position. The middle column lies
    // between the left and right items, and 4 pixels above the lowest header word is still inside
    // the band, so the pixel shows the background and no glyph.
    const QColor shade = image.pixelColor(image.width() / 2, int(bandBottom) - 4);
    EXPECT_NEAR(shade.red(), 255, 8);
    EXPECT_NEAR(shade.green(), 200, 8);
    EXPECT_NEAR(shade.blue(), 0, 8);
}

TEST_F(EditPrintTest, PageCountOfASelectionAndOfTheChosenPaper)
{
    layout.Footer.Add(QStringLiteral("$PAGENUM$/$PAGECOUNT$"), QFont(QStringLiteral("DejaVu Sans"), 9), hfaCenter, 1);
    // Lines 10 to 30 selected: one page, counted as one.
    ed.setSelection(9, 0, 29, 5);
    Pdf pdf = print(true);
    ASSERT_EQ(pdf.pages.size(), 1);
    EXPECT_TRUE(pdf.pageTexts[0].contains(QStringLiteral("1/1"))) << pdf.pageTexts[0].toStdString();
    // The space after the number matters: without it zeile10 would also be found in zeile100.
    EXPECT_TRUE(pdf.pageTexts[0].contains(QStringLiteral("zeile10 ")));
    EXPECT_FALSE(pdf.pageTexts[0].contains(QStringLiteral("zeile9 ")));

    // Small paper takes more pages: the count is that of the paper printed on.
    for (const auto size : {QPageSize::A6, QPageSize::A4}) {
        pdf = print(false, QPageSize(size));
        const int pages = int(pdf.pages.size());
        ASSERT_GE(pages, 2);
        // arg() replaces both %1 marks, so with five pages the last one has to show 5/5.
        EXPECT_TRUE(pdf.pageTexts.last().contains(QStringLiteral("%1/%1").arg(pages)))
            << pdf.pageTexts.last().toStdString();
    }
}

TEST_F(EditPrintTest, LayoutsThatLeaveNoRoomForALineAreRefused)
{
    // A4: 297 mm high, 210 mm wide.
    struct Case {
        const char *what;
        double top, bottom, left;
        int headerPoints; // 0: no header
        const char *why;
    };
    // Margins of 147 mm above and below leave 3 of 297 mm, about 8.5 points, too little for a
    // 10-point line. In the third case 261 mm remain between the margins, about 740 points, less
    // than an 800-point header needs.
    const Case cases[] = {
        {"top and bottom margins", 147, 147, 20, 0, "Höhe"},
        {"left margin", 18, 18, 200, 0, "Breite"},
        {"a header font taller than the page", 18, 18, 20, 800, "Höhe"},
    };
    for (const auto &c : cases) {
        // A copy for each case, so that neither margins nor header items carry over to the next
        // case or to the print at the end.
        TVNTEditPrint l = layout;
        l.Margins.Set(TVNTPrintMargins::Top, c.top);
        l.Margins.Set(TVNTPrintMargins::Bottom, c.bottom);
        l.Margins.Set(TVNTPrintMargins::Left, c.left);
        if (c.headerPoints)
            l.Header.Add(QStringLiteral("Kopf"), QFont(QStringLiteral("DejaVu Sans"), c.headerPoints), hfaLeft, 1);
        // Built here and not through print(), which expects the printing to succeed.
        TVNTEditPrinter printer(l);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("none.pdf")));
        printer.setPageSize(QPageSize(QPageSize::A4));
        // The reason can be asked for before printing. PrintEditor() then has to refuse, and
        // Problem() has to give the same text.
        const QString why = printer.RoomProblem(ed);
        EXPECT_TRUE(why.startsWith(QStringLiteral("Die Seite hat keinen Platz für eine Zeile"))) << c.what;
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << c.what << ": " << why.toStdString();
        EXPECT_FALSE(printer.PrintEditor(ed, false)) << c.what;
        EXPECT_EQ(printer.Problem(), why) << c.what;
    }
    // Room for a line or two is enough: five lines take several pages.
    layout.Margins.Set(TVNTPrintMargins::Top, 143);
    layout.Margins.Set(TVNTPrintMargins::Bottom, 143);
    ed.setSelection(0, 0, 4, 5);
    const Pdf pdf = print(true, QPageSize(QPageSize::A4));
    EXPECT_GE(pdf.pages.size(), 2);
    EXPECT_LE(pdf.pages.size(), 5);
}

TEST_F(EditPrintTest, ColoursOnlyWhenChosen)
{
    // The editor is the lexer's parent and deletes it.
    auto *lexer = new QsciLexerSQL(&ed);
    lexer->setColor(QColor(220, 0, 0), QsciLexerSQL::Keyword);
    ed.setLexer(lexer);
    // Counts the red pixels on page 1 of the latest printout, so it has to be called after the
    // print() it is meant for.
    const auto redPixels = [&] {
        const QImage image = render(file, 1);
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The comparison adds 0 or 1. The keyword colour (220, 0, 0) counts; grey does
                // not, as its three channels are equal, nor does a pale edge pixel such as (238,
                // 128, 128).
                red += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            }
        return red;
    };
    layout.Highlight = true;
    layout.Colors = true;
    print();
    // Shows that the count does find red keywords, which gives the zeros below their meaning.
    EXPECT_GT(redPixels(), 50);
    layout.Colors = false;
    print();
    EXPECT_EQ(redPixels(), 0);
    // The other half of the pair: Colors without Highlight must not bring out the lexer's colours
    // either.
    layout.Colors = true;
    layout.Highlight = false;
    print();
    EXPECT_EQ(redPixels(), 0);
}
