// The viewer control offscreen: hit testing, selection and copy at the ends of
// the content in each mode, scrolling limits and the thumb, dragging a selection
// out, vetoed mode changes and the colouring of comment blocks.
#include "workbench/VNTViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace vnt;

namespace {

// A fresh viewer is built for each test, because googletest constructs the fixture anew every
// time. A test loads its bytes first and, where scrolling matters, fixes the visible line count
// before it reads any position.
class ViewerTest : public ::testing::Test {
protected:
    std::unique_ptr<TViewer> v = std::make_unique<TViewer>();

    void load(const std::string &bytes, TViewMode mode)
    {
        v->SetViewMode(mode);
        v->Lines().SetTextStr(bytes);
        v->SetViewMode(mode);
        v->resize(600, 300);
        v->show();
        // Handles the pending show and resize events, so the geometry is settled before a test
        // turns indexes into pixels.
        QApplication::processEvents();
    }
    // Shows exactly `lines` full lines.
    void fitLines(int lines)
    {
        v->SetScrollBars(TScrollStyle::ssVertical);
        // The frame takes its width at the top and at the bottom, so both are added to leave the
        // viewport a whole number of lines. A horizontal bar would take height too, which is why
        // only the vertical one is allowed.
        v->resize(400, lines * v->LineHeight() + 2 * v->frameWidth());
        QApplication::processEvents();
    }
    // Every line ends in a line feed, also the last. The scroll tests rely on that one not opening
    // another line: 10 lines with 4 visible give a limit of 6, not 7.
    static std::string numbered(int n)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "line " + std::to_string(i) + "\n";
        return s;
    }
};

TEST_F(ViewerTest, EmptyContent)
{
    load("", vmText);
    // With no bytes there is still a valid answer: any point maps to index 0.
    EXPECT_EQ(v->GetIndexFromPos(50, 50), 0);
    v->UpdateMenu();
    EXPECT_FALSE(v->SelectAllAction()->isEnabled());
    EXPECT_FALSE(v->CopyAction()->isEnabled());
    EXPECT_FALSE(v->grab().isNull());
}

TEST_F(ViewerTest, SelectionAndCopyAtTheEndsInEachMode)
{
    // 16 bytes, with the tab and both line end characters counted. Selection and copy work on
    // bytes, so the copied text must hold the CR LF unchanged in all three modes.
    const std::string content = "first\tline\r\nlast";
    for (TViewMode mode : {vmText, vmBinary, vmHex}) {
        SCOPED_TRACE(static_cast<int>(mode));
        load(content, mode);
        const std::int64_t size = static_cast<std::int64_t>(content.size());
        v->SelectAll();
        EXPECT_EQ(v->SelStart(), 0);
        EXPECT_EQ(v->SelEnd(), size); // the last byte included
        v->CopyToClipboard();
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(content));
        v->UpdateMenu();
        // Everything is selected already, so selecting all has nothing left to do.
        EXPECT_FALSE(v->SelectAllAction()->isEnabled());
        EXPECT_TRUE(v->CopyAction()->isEnabled());

        // Pressing at the very start and dragging past the end of the last line.
        const int last = v->Lines().GetCount() - 1;
        // One pixel down is inside the line. In hex mode the point also moves one pixel right,
        // since the pixel left of a cell belongs to the byte before it.
        const QPoint start = v->GetPosFromIndex(0) + QPoint(mode == vmHex ? 1 : 0, 1);
        const int lastY = (last - v->TopLine()) * v->LineHeight() + 1;
        // Drops the full selection first. A press inside a selection may begin a drag of the text
        // instead of a new selection.
        v->SetSelection(0, 0);
        QTest::mousePress(v->viewport(), Qt::LeftButton, {}, start);
        // 590 is near the right edge of the 600 pixel wide control, well past the four letters of
        // the last line, so the hit must be clamped to the content size.
        QTest::mouseMove(v->viewport(), QPoint(590, lastY));
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, QPoint(590, lastY));
        EXPECT_EQ(v->SelStart(), 0);
        EXPECT_EQ(v->SelEnd(), size);
        EXPECT_EQ(v->GetSelText(), content);
        EXPECT_FALSE(v->grab().isNull()); // paints the selection
    }
}

TEST_F(ViewerTest, HexHitTesting)
{
    std::string bytes;
    for (int i = 0; i < 64; ++i)
        bytes.push_back(static_cast<char>('A' + i % 26));
    load(bytes, vmHex);
    const int lh = v->LineHeight();
    // Over the hex digits: nothing.
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, QPoint(v->fontMetrics().horizontalAdvance("00000000: 4") , lh * 2 + 2));
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, QPoint(v->fontMetrics().horizontalAdvance("00000000: 4"), lh * 2 + 2));
    EXPECT_EQ(v->SelStart(), 0);
    EXPECT_EQ(v->SelEnd(), 0);
    // The third character of the character column of line 2.
    const QPoint p = v->GetPosFromIndex(34);
    EXPECT_EQ(p.y(), 2 * lh);
    EXPECT_EQ(v->GetIndexFromPos(p.x() + 1, p.y() + 1), 34);
    EXPECT_EQ(v->GetIndexFromPos(p.x() - 1, p.y() + 1), 33);
}

TEST_F(ViewerTest, ScrollLimitsAndKeys)
{
    load(numbered(10), vmText);
    fitLines(4);
    // The limit is the line count less the visible lines, 10 - 4 = 6, so the last page is shown
    // full.
    EXPECT_EQ(v->TopLineLimit(), 6);
    QTest::keyClick(v.get(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(v->TopLine(), 6);
    QTest::keyClick(v.get(), Qt::Key_Down);
    EXPECT_EQ(v->TopLine(), 6);
    // A page is the 4 visible lines: from 6 to 2.
    QTest::keyClick(v.get(), Qt::Key_PageUp);
    EXPECT_EQ(v->TopLine(), 2);
    QTest::keyClick(v.get(), Qt::Key_Up);
    EXPECT_EQ(v->TopLine(), 1);
    QTest::keyClick(v.get(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(v->TopLine(), 0);
    int scrolled = 0;
    // Attached only now, so the earlier moves are not counted and the single step from 0 to 1
    // gives exactly one call.
    v->OnScrolled = [&] { ++scrolled; };
    QTest::keyClick(v.get(), Qt::Key_Down);
    EXPECT_EQ(scrolled, 1);
}

TEST_F(ViewerTest, ThumbMapsToTheTopLineLimit)
{
    load(numbered(1004), vmText);
    fitLines(4);
    ASSERT_EQ(v->TopLineLimit(), 1000);
    QScrollBar *bar = v->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), TCustomViewer::kThumbRange);
    // The thumb has 127 steps for 1000 top lines: 64 * 1000 / 127 is 503.9, rounded to 504.
    // Cutting off the fraction would give 503.
    bar->setSliderPosition(64);
    EXPECT_EQ(v->TopLine(), 504);
    // The far end must reach the limit exactly, or the last lines could not be reached with the
    // thumb.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(v->TopLine(), 1000);
    EXPECT_EQ(bar->value(), 127);
}

TEST_F(ViewerTest, PressInsideSelectionCollapsesOrDrags)
{
    load("0123456789abcdef", vmText);
    // The end is exclusive: 2 to 12 covers the ten characters at 2 to 11, "23456789ab".
    v->SetSelection(2, 12);
    const QPoint inside = v->GetPosFromIndex(5) + QPoint(1, 2);
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, inside);
    // Only the release without a move collapses the selection; a press alone must keep it, since a
    // drag may follow.
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, inside);
    EXPECT_EQ(v->SelLength(), 0);

    v->SetSelection(2, 12);
    QString dragged;
    // Stands in for the real drag, which would wait in its own event loop for a drop that never
    // comes offscreen.
    TDropSource::DragRunner = [&](QDrag &d, Qt::DropActions) {
        dragged = d.mimeData()->text();
        return Qt::CopyAction;
    };
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, inside);
    // A move with the left button held and no button changing, 10 pixels from the press, which is
    // Qt's default distance for starting a drag.
    QMouseEvent move(QEvent::MouseMove, inside + QPoint(10, 0), v->viewport()->mapToGlobal(inside + QPoint(10, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &move);
    // The runner is static and captures a local by reference, so it must not outlive this test.
    TDropSource::DragRunner = nullptr;
    EXPECT_EQ(dragged, "23456789ab");
}

TEST_F(ViewerTest, VetoedModeChangeKeepsEverything)
{
    load(numbered(50), vmText);
    fitLines(4);
    // A top line other than 0 makes it visible if a refused change still scrolls back to the
    // start.
    v->SetTopLeft(0, 7);
    v->OnViewModeChanging = [](TViewMode, TViewMode, bool &allow) { allow = false; };
    v->SetViewMode(vmHex);
    EXPECT_EQ(v->ViewMode(), vmText);
    // The control and its line list each report a mode; a veto must leave both alone, or the text
    // would be cut for one mode and painted for another.
    EXPECT_EQ(v->Lines().ViewMode(), vmText);
    EXPECT_EQ(v->TopLine(), 7);
    int changed = 0;
    v->OnViewModeChanging = nullptr;
    v->OnViewModeChanged = [&] { ++changed; };
    v->SetViewMode(vmHex);
    EXPECT_EQ(changed, 1);
    // An accepted change goes back to the top, in contrast to the 7 kept above.
    EXPECT_EQ(v->TopLine(), 0);
}

TEST_F(ViewerTest, LineLengthZeroMeansTheLongest)
{
    load(std::string(9000, 'z'), vmText);
    v->SetLineLength(100);
    // 9000 / 100 gives 90 full lines. At 8192 the same text needs two, the second with 808
    // characters.
    EXPECT_EQ(v->Lines().GetCount(), 90);
    v->SetLineLength(0);
    EXPECT_EQ(v->LineLength(), 8192);
    EXPECT_EQ(v->Lines().GetCount(), 2);
    v->SetBinaryLineLength(0);
    EXPECT_EQ(v->BinaryLineLength(), 8192);
}

TEST_F(ViewerTest, CommentBlocksAcrossLinesAndWordLists)
{
    load("select 1\nx {a\nall of it\nto} from\n", vmText);
    // The words are upper case and the text is lower case, so the matches below also show that
    // case is ignored.
    v->Commands().SetTextStr("SELECT\nFROM");
    v->Digits().SetTextStr("123\n4");
    EXPECT_EQ(v->Digits().Get(0), "1"); // cut in the list itself
    v->SetRemChar('{');
    v->SetRemCharEnd('}');
    v->SetDoHighlight(true);
    using K = THighlightKind;
    // A token is start, length and kind: "select" is 0 to 5, and the digit stands at 7.
    EXPECT_EQ(v->LineTokens(0), (std::vector<THighlightToken>{{0, 6, K::Keyword}, {7, 1, K::Digit}}));
    EXPECT_EQ(v->LineTokens(1), (std::vector<THighlightToken>{{2, 2, K::Comment}}));
    // This line has neither comment character; it is coloured only because the block opened on the
    // line before is still open.
    EXPECT_EQ(v->LineTokens(2), (std::vector<THighlightToken>{{0, 9, K::Comment}}));
    // The closing brace belongs to the comment, hence length 3. The keyword comes first in the
    // list although it stands later in the line, so tokens are not sorted by position.
    EXPECT_EQ(v->LineTokens(3), (std::vector<THighlightToken>{{4, 4, K::Keyword}, {0, 3, K::Comment}}));
    EXPECT_FALSE(v->grab().isNull());
    v->SetViewMode(vmHex);
    EXPECT_TRUE(v->LineTokens(0).empty());
}

} // namespace
