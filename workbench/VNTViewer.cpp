/*
 * Shows the content of a TViewStrings store as text, raw binary lines or a hex dump, and lets the
 * user scroll, select, copy and drag it. load() fills the store, takes over the mode it ended up
 * with, measures the widest line and scans for comment blocks; paintEvent then draws from the
 * store line by line. Anchor, caret and comment blocks are byte offsets; GetIndexFromPos and
 * GetPosFromIndex translate between offsets and pixels, with rawToDisplay and displayToRaw
 * allowing for expanded tabs. Scroll requests from keys, wheel, bars, resizing and selection
 * dragging go through SetTopLeft, which clamps them before MoveTopLeft shifts the picture.
 */
#include "workbench/VNTViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// Rounded a * b / c for non-negative values.
std::int64_t mulDivRound(std::int64_t a, std::int64_t b, std::int64_t c)
{
    // Adding c / 2 first rounds to the nearest: 2 * 100 / 3 is (200 + 1) / 3 = 67. A scroll limit
    // of 0 arrives here as c, hence the test that avoids dividing by it.
    return c == 0 ? 0 : (a * b + c / 2) / c;
}

} // namespace

TCustomViewer::TCustomViewer(QWidget *parent)
    : QAbstractScrollArea(parent), m_lines(new TViewStrings(this)), m_dropSource(new TDropTextSource(this)),
      m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("Viewer"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::StyledPanel);
    viewport()->setCursor(Qt::IBeamCursor);
    // Without tracking, move events come only while a button is held, and the pointer could not
    // change shape over a selection.
    viewport()->setMouseTracking(true);
    // The store starts in vmBinary, so text mode has to be asked for.
    m_lines->SetViewMode(vmText);
    m_lines->OnChange = [this] {
        recalcWidest();
        updateBars();
        viewport()->update();
    };
    // While the worker indexes, the line count grows, so the width and the scroll ranges are
    // renewed at every running step. The other stages are just passed on.
    m_lines->OnProgress = [this](TGaugeStage stage, int percent) {
        if (stage == TGaugeStage::gsRunning) {
            recalcWidest();
            updateBars();
            viewport()->update();
        }
        if (OnProgress)
            OnProgress(stage, percent);
    };
    m_menu->setObjectName(QStringLiteral("PrivPopup"));
    m_actCopy = m_menu->addAction(QStringLiteral("Kopieren"), this, [this] { CopyToClipboard(); });
    m_menu->addSeparator();
    m_actSelectAll = m_menu->addAction(QStringLiteral("Alles markieren"), this, [this] { SelectAll(); });
    m_selectTimer.setInterval(60);
    connect(&m_selectTimer, &QTimer::timeout, this, [this] { autoScroll(); });
    // actionTriggered arrives after the slider has moved but before the bar takes over the new
    // value, so onBarAction can still replace the position.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int a) { onBarAction(Qt::Vertical, a); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int a) { onBarAction(Qt::Horizontal, a); });
    for (TEditStrings *list : {&m_commands, &m_digits, &m_symbols})
        list->OnChange = [this, list] {
            if (list != &m_commands) {
                // Entries stand for one character each: longer ones are cut in the list itself.
                for (int i = 0; i < list->GetCount(); ++i)
                    if (list->Get(i).size() > 1) {
                        // Each nested call cuts one entry, and the call that finds nothing left to
                        // cut runs rulesChanged. With "ab", "c", "de" the first call cuts "ab",
                        // the second "de", and the third updates the rules once.
                        list->Put(i, list->Get(i).substr(0, 1));
                        return; // Put changed the list again
                    }
            }
            rulesChanged();
        };
    SetScrollBars(TScrollStyle::ssBoth);
}

TCustomViewer::~TCustomViewer()
{
    // The store is a child object and is deleted by the base class after this body. Its callbacks
    // capture this, so one fired from then on would reach members that are already gone.
    m_lines->OnChange = nullptr;
    m_lines->OnProgress = nullptr;
}

// ---- metrics

QFont TCustomViewer::viewFont() const
{
    if (m_mode == vmText)
        return font();
    // Binary and hex lines need a fixed pitch for their columns to align, so only size, weight and
    // slant come from the widget's font.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pixelSize() is -1 for a font whose size was given in points; the point size is copied in
    // that case.
    if (font().pixelSize() > 0)
        f.setPixelSize(font().pixelSize());
    else
        f.setPointSizeF(font().pointSizeF());
    f.setBold(font().bold());
    f.setItalic(font().italic());
    return f;
}

// At least 1, because the result is used as a divisor in fullLines and GetIndexFromPos.
int TCustomViewer::LineHeight() const { return std::max(1, QFontMetrics(viewFont()).height()); }

// A UTF-8 letter of two bytes, such as 0xC3 0xA4, shows as two characters. The column arithmetic
// of hit testing, selection and comment blocks depends on this one-to-one mapping.
QString TCustomViewer::displayText(const std::string &bytes) const
{
    // One character per byte, so columns are bytes; bytes without a glyph of their
    // own (control characters) show as dots.
    QString s(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar *out = s.data();
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        *out++ = (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) ? QChar(u'.') : QChar(b);
    }
    return s;
}

int TCustomViewer::textWidth(const QString &s) const { return QFontMetrics(viewFont()).horizontalAdvance(s); }

int TCustomViewer::clientWidth() const { return viewport()->width(); }

// Counts lines that fit completely; one cut off at the bottom edge is left out. The result is 0
// when the viewport is lower than one line, so callers that use it as a page size raise it to 1.
int TCustomViewer::fullLines() const { return std::max(0, (viewport()->height() - m_marginTop) / LineHeight()); }

// The highest line that may stand at the top, chosen so that the last page is filled: 100 lines
// with 30 fitting give 70.
int TCustomViewer::TopLineLimit() const
{
    const int count = m_lines->GetCount();
    if (count == 0)
        return 0;
    const int fit = fullLines();
    // With no room for a full line the formula below would give count, one past the last line.
    if (fit == 0)
        return count - 1;
    return std::max(0, count - fit);
}

int TCustomViewer::HorzLimit() const
{
    if (m_widest <= 0)
        return 0;
    // One step less than fits is counted, which leaves a little room to the right of the widest
    // line. With a step of 10, 200 pixels of room and a widest line of 500, steps is 19 and the
    // limit 500 - 190 = 310.
    const int steps = std::max(0, (clientWidth() - m_marginLeft) / kHStep - 1);
    return m_widest - kHStep * std::min(steps, (m_widest - 1) / kHStep);
}

void TCustomViewer::recalcWidest()
{
    // Measures just the line the store names, as measuring every line of a large file would mean
    // reading it all. The line is fetched only when there is content.
    const int line = m_lines->GetMaxLine();
    m_widest = m_lines->GetCount() > 0 ? std::max(0, textWidth(displayText(m_lines->Get(line))) - m_marginLeft) : 0;
    // A full dump line has 76 characters: 10 for the offset column, 50 for the byte column and 16
    // for the characters. Without content, 60 blanks stand in, which gives the same widths in a
    // fixed-pitch font.
    if (m_mode == vmHex) {
        const QString l0 = displayText(m_lines->GetCount() > 0 ? m_lines->Get(0) : std::string(60, ' '));
        m_offsetColWidth = textWidth(l0.left(10));
        m_hexColWidth = textWidth(l0.mid(10, 50));
    }
}

// ---- content

void TCustomViewer::load(const std::function<void()> &loadStore)
{
    // While the update lock is held, paintEvent draws nothing but the background, so a half-loaded
    // store is not shown.
    StartUpdate();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_lines->SetViewMode(m_mode);
    loadStore();
    // The old position belongs to the previous content. It is reset directly, so OnScrolled is not
    // called for it.
    m_hOffset = 0;
    m_topLine = 0;
    // The binary test of a load may have switched the store to binary.
    SetViewMode(m_lines->ViewMode());
    // Needed although SetViewMode measures too: that method returns early when the mode stays the
    // same, but the content is new.
    recalcWidest();
    ScanRemBlocks();
    QApplication::restoreOverrideCursor();
    EndUpdate();
    updateBars();
}

void TCustomViewer::LoadFromFile(const std::string &name)
{
    // The store ends up empty when a file cannot be opened, so a name that does not exist is
    // turned away first and the present content stays.
    if (QFileInfo::exists(QString::fromStdString(name)))
        load([&] { m_lines->LoadFromFile(name); });
}

void TCustomViewer::LoadBytesFromFile(const std::string &name)
{
    if (QFileInfo::exists(QString::fromStdString(name)))
        load([&] { m_lines->LoadFromFile(name, TViewStrings::TUtf16::AsBytes); });
}

void TCustomViewer::LoadFromStream(QIODevice &stream)
{
    load([&] { m_lines->LoadFromStream(stream); });
}

void TCustomViewer::SetViewMode(TViewMode mode)
{
    // Same mode: the store is brought into line, but the scroll position stays and neither event
    // is called.
    if (mode == m_mode) {
        m_lines->SetViewMode(mode);
        return;
    }
    bool allow = true;
    // Asked before anything is altered, so a handler that clears allow leaves view and store as
    // they were.
    if (OnViewModeChanging)
        OnViewModeChanging(m_mode, mode, allow);
    if (!allow)
        return;
    // Has to be set before recalcWidest, which picks the font and measures the hex columns by
    // m_mode.
    m_mode = mode;
    m_lines->SetViewMode(mode);
    recalcWidest();
    // A line number means another place in the content once lines are cut differently, so the view
    // returns to the start. The selection consists of byte offsets and needs no conversion.
    m_hOffset = 0;
    m_topLine = 0;
    updateBars();
    viewport()->update();
    if (OnViewModeChanged)
        OnViewModeChanged();
}

void TCustomViewer::SetBinaryLineLength(int n)
{
    m_lines->SetBinaryLineLength(n);
    recalcWidest();
    updateBars();
    viewport()->update();
}

// 0 selects the longest length, 8192, which the store also takes for any other number outside
// 1..8191.
void TCustomViewer::SetLineLength(int n) { m_lines->SetTextLineLength(n == 0 ? TViewStrings::kMaxLineLength : n); }

void TCustomViewer::SetTabLength(int n)
{
    // Tabs change how wide lines are drawn but not where they start, so measuring and repainting
    // is enough and the index stays.
    m_lines->SetTabLength(n);
    recalcWidest();
    updateBars();
    viewport()->update();
}

void TCustomViewer::SetScrollBars(TScrollStyle s)
{
    m_scrollBars = s;
    const bool h = s == TScrollStyle::ssHorizontal || s == TScrollStyle::ssBoth;
    const bool v = s == TScrollStyle::ssVertical || s == TScrollStyle::ssBoth;
    setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateBars();
}

void TCustomViewer::EndUpdate()
{
    // Calls may be nested: the repaint comes when the count reaches 0. A surplus call finds the
    // count at 0 and does nothing.
    if (m_updateLock > 0 && --m_updateLock == 0)
        viewport()->update();
}

// ---- selection

void TCustomViewer::SetSelection(std::int64_t anchor, std::int64_t caret)
{
    // The anchor is the end that stays put and the caret the end that moves, so either may be the
    // larger. Both are held within 0..size; an unchanged pair returns early without
    // SelectionChanged.
    const std::int64_t size = m_lines->GetDataSize();
    anchor = std::clamp<std::int64_t>(anchor, 0, size);
    caret = std::clamp<std::int64_t>(caret, 0, size);
    if (anchor == m_anchor && caret == m_caret)
        return;
    // The repaint spans the old and the new selection, so that cells no longer selected are
    // redrawn too. Going from 10..20 to 10..50 repaints the lines holding 10..50.
    const std::int64_t from = std::min({m_anchor, m_caret, anchor, caret});
    const std::int64_t to = std::max({m_anchor, m_caret, anchor, caret});
    m_anchor = anchor;
    m_caret = caret;
    repaintLines(from, to);
    SelectionChanged();
}

std::string TCustomViewer::GetSelText() const { return m_lines->Bytes(SelStart(), SelLength()); }

void TCustomViewer::CopyToClipboard()
{
    // The selected bytes are taken from the content whatever the mode, so copying in hex mode does
    // not yield the dump text. They are decoded as UTF-8, unlike the one character per byte on
    // screen.
    const std::string bytes = GetSelText();
    QApplication::clipboard()->setText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void TCustomViewer::SelectAll() { SetSelection(0, m_lines->GetDataSize()); }

void TCustomViewer::UpdateMenu()
{
    m_actCopy->setEnabled(SelLength() > 0);
    m_actSelectAll->setEnabled(m_lines->GetCount() > 0 &&
                               !(SelStart() == 0 && SelEnd() == m_lines->GetDataSize()));
}

void TCustomViewer::repaintLines(std::int64_t from, std::int64_t to)
{
    const int a = m_lines->LineIndex(from), b = m_lines->LineIndex(to);
    // LineIndex gives -1 without content or past its end; with no line to aim at, the whole
    // viewport is redrawn.
    if (a < 0 || b < 0) {
        viewport()->update();
        return;
    }
    const int lh = LineHeight();
    const int y0 = (a - m_topLine) * lh + m_marginTop;
    const int y1 = (b - m_topLine + 1) * lh + m_marginTop;
    viewport()->update(QRect(0, std::max(0, y0), viewport()->width(), std::max(0, y1 - std::max(0, y0))));
}

// ---- columns of text lines with tabs

int TCustomViewer::rawToDisplay(int line, int rawCol) const
{
    // rawCol counts bytes from the line start, the result counts drawn characters. With a tab
    // length of 4, the two bytes "a" and tab give 1 + 3 = 4.
    if (m_mode != vmText)
        return rawCol;
    // A line whose tabs each take one column has no tab extra: look at the bytes.
    const std::string raw = m_lines->Bytes(m_lines->LineOffset(line), rawCol);
    if (raw.find('\t') == std::string::npos)
        return rawCol;
    const int tab = m_lines->TabLength();
    int col = 0;
    for (const char c : raw)
        col += c == '\t' ? tab - col % tab : 1;
    return col;
}

int TCustomViewer::displayToRaw(int line, int displayCol) const
{
    // The reverse of rawToDisplay: finds the byte whose cell covers a drawn column. With a tab
    // length of 4 and the bytes "a", tab, "b", columns 1 to 3 all lead to the tab at byte 1, and
    // column 4 to the "b" at byte 2.
    if (m_mode != vmText)
        return displayCol;
    const std::int64_t start = m_lines->LineOffset(line);
    // Reads up to the start of the next line, so the line end is included. For the last line this
    // relies on LineOffset(line + 1) giving the end of the content.
    const std::string raw = m_lines->Bytes(start, m_lines->LineOffset(line + 1) - start);
    if (raw.find('\t') == std::string::npos)
        return displayCol;
    const int tab = m_lines->TabLength();
    int col = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const int w = raw[i] == '\t' ? tab - col % tab : 1;
        if (col + w > displayCol)
            return static_cast<int>(i);
        col += w;
    }
    return static_cast<int>(raw.size());
}

// ---- hit testing

std::int64_t TCustomViewer::GetIndexFromPos(int x, int y) const
{
    const int count = m_lines->GetCount();
    if (count == 0)
        return 0;
    // Points above the first or below the last line count as being on that line, so a drag may
    // leave the text.
    const int row = std::clamp(m_topLine + (y - m_marginTop) / LineHeight(), 0, count - 1);
    const QString text = displayText(m_lines->Get(row));
    const std::int64_t start = m_lines->LineOffset(row);
    int xr = x + m_hOffset - m_marginLeft;
    int first = 0, limit = static_cast<int>(text.size());
    if (m_mode == vmHex) {
        xr -= m_offsetColWidth + m_hexColWidth;
        if (xr < 0)
            return 0;
        // Counted from the end of the dump line, because a short last line has fewer characters
        // there. For a full line it is 76 - 16 = 60.
        first = limit - m_lines->GetLen(row); // the character column
    }
    // Largest number of leading characters whose width is at most xr.
    int lo = 0, hi = limit - first;
    // Searches by halves, as widths grow with the number of characters. With cells of 8 pixels and
    // xr = 20 the result is 2. Rounding mid up is needed: with lo = 3 and hi = 4, rounding down
    // would set lo to 3 again and never end.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (textWidth(text.mid(first, mid)) <= xr)
            lo = mid;
        else
            hi = mid - 1;
    }
    // In text mode lo is a drawn column and must be turned back into a byte count; in the other
    // modes one cell stands for one byte.
    return start + (m_mode == vmText ? displayToRaw(row, lo) : lo);
}

QPoint TCustomViewer::GetPosFromIndex(std::int64_t position) const
{
    const int line = m_lines->LineIndex(position);
    // An offset at the end has no cell of its own and gets the top left corner. In ScrollInView x
    // then works out to m_hOffset, so the horizontal position stays.
    if (line < 0 || position >= m_lines->GetDataSize())
        return {m_marginLeft, m_marginTop};
    // Can be negative or below the viewport when the line is scrolled out of sight; the y is not
    // clamped here.
    const int y = (line - m_topLine) * LineHeight() + m_marginTop;
    const QString text = displayText(m_lines->Get(line));
    const int col = static_cast<int>(position - m_lines->LineOffset(line));
    int x = m_marginLeft - m_hOffset;
    if (m_mode == vmHex) {
        const int first = static_cast<int>(text.size()) - m_lines->GetLen(line);
        x += m_offsetColWidth + m_hexColWidth + textWidth(text.mid(first, col));
    } else {
        x += textWidth(text.left(m_mode == vmText ? rawToDisplay(line, col) : col));
    }
    return {x, y};
}

// ---- scrolling

void TCustomViewer::SetTopLeft(int hOffset, int topLine)
{
    // Callers may pass values outside the range, such as m_topLine - 1 at the first line. When
    // clamping leaves the position as it was, nothing is redrawn and OnScrolled is not called.
    hOffset = std::clamp(hOffset, 0, HorzLimit());
    topLine = std::clamp(topLine, 0, TopLineLimit());
    if (hOffset != m_hOffset || topLine != m_topLine)
        MoveTopLeft(hOffset, topLine);
}

void TCustomViewer::MoveTopLeft(int hOffset, int topLine)
{
    const int dx = m_hOffset - hOffset;
    // Widened before multiplying: a jump of 200 million lines of 16 pixels exceeds the range of
    // int.
    const std::int64_t dy = static_cast<std::int64_t>(m_topLine - topLine) * LineHeight();
    m_hOffset = hOffset;
    m_topLine = topLine;
    updateBars();
    if (std::abs(dx) < viewport()->width() && std::abs(dy) < viewport()->height() && m_updateLock == 0)
        viewport()->scroll(dx, static_cast<int>(dy));
    else
        viewport()->update();
    if (OnScrolled)
        OnScrolled();
}

void TCustomViewer::updateBars()
{
    const int vLimit = TopLineLimit(), hLimit = HorzLimit();
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    // Placing the thumbs mirrors a position already taken; blocked signals keep it from being
    // reported as a scroll.
    const QSignalBlocker bv(v), bh(h);
    v->setRange(0, vLimit > 0 ? kThumbRange : 0);
    v->setValue(static_cast<int>(mulDivRound(m_topLine, kThumbRange, vLimit)));
    h->setRange(0, hLimit > 0 ? kThumbRange : 0);
    const int hThumb = static_cast<int>(mulDivRound(m_hOffset, kThumbRange, hLimit));
    // In a right-to-left layout the thumb runs mirrored; onBarAction mirrors it back.
    h->setValue(layoutDirection() == Qt::RightToLeft ? kThumbRange - hThumb : hThumb);
}

void TCustomViewer::onBarAction(Qt::Orientation o, int action)
{
    if (m_inBarAction)
        return; // setting the thumb below triggers the bar again
    m_inBarAction = true;
    // Clears the flag on every way out, including the return for SliderNoAction; left set, it
    // would make the bars ignore the user from then on.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_inBarAction};
    if (isVisible() && focusPolicy() != Qt::NoFocus && !hasFocus())
        setFocus(Qt::OtherFocusReason);
    QScrollBar *bar = o == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const bool vert = o == Qt::Vertical;
    const int limit = vert ? TopLineLimit() : HorzLimit();
    const int cur = vert ? m_topLine : m_hOffset;
    const int step = vert ? 1 : kHStep;
    // The horizontal page is rounded down to whole steps, but is at least one: with a step of 10,
    // 205 pixels give 200.
    const int page = vert ? std::max(1, fullLines()) : std::max(kHStep, (clientWidth() - m_marginLeft) / kHStep * kHStep);
    int next = cur;
    switch (static_cast<QAbstractSlider::SliderAction>(action)) {
    case QAbstractSlider::SliderSingleStepAdd:
        next = cur + step;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        next = cur - step;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        next = cur + page;
        break;
    case QAbstractSlider::SliderPageStepSub:
        next = cur - page;
        break;
    case QAbstractSlider::SliderToMinimum:
        next = 0;
        break;
    case QAbstractSlider::SliderToMaximum:
        next = limit;
        break;
    case QAbstractSlider::SliderMove: {
        int t = bar->sliderPosition();
        if (!vert && layoutDirection() == Qt::RightToLeft)
            t = kThumbRange - t;
        next = static_cast<int>(mulDivRound(t, limit, kThumbRange));
        break;
    }
    case QAbstractSlider::SliderNoAction:
        return;
    }
    if (vert)
        SetTopLeft(m_hOffset, next);
    else
        SetTopLeft(next, m_topLine);
    // The bar has already moved its slider by its own step size. It is set to the scaled position
    // actually reached, which the bar then adopts as its value.
    const int thumb = static_cast<int>(mulDivRound(vert ? m_topLine : m_hOffset, kThumbRange, limit));
    bar->setSliderPosition(!vert && layoutDirection() == Qt::RightToLeft ? kThumbRange - thumb : thumb);
}

void TCustomViewer::ScrollInView()
{
    const int line = m_lines->LineIndex(m_caret);
    if (line < 0)
        return;
    int top = m_topLine;
    const int fit = std::max(1, fullLines());
    if (line < top)
        top = line;
    else if (line >= top + fit)
        top = line - fit + 1;
    int h = m_hOffset;
    const QPoint p = GetPosFromIndex(m_caret);
    // GetPosFromIndex gives viewport pixels; adding the offset and taking off the margin gives the
    // distance from the line start, the measure in which h counts.
    const int x = p.x() + m_hOffset - m_marginLeft;
    if (x < h)
        h = x;
    else if (x >= h + clientWidth() - m_marginLeft)
        h = x - (clientWidth() - m_marginLeft) + kHStep;
    SetTopLeft(h, top);
}

void TCustomViewer::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A larger viewport lowers the limits, so the present position may lie beyond them; setting it
    // again clamps it.
    if (m_scrollBars != TScrollStyle::ssNone) {
        updateBars();
        SetTopLeft(m_hOffset, m_topLine);
    }
    viewport()->update();
}

void TCustomViewer::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, fullLines());
    const int hPage = std::max(kHStep, (clientWidth() - m_marginLeft) / kHStep * kHStep);
    if (event->matches(QKeySequence::Copy)) {
        CopyToClipboard();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    // The keys move the view and leave the caret alone. Home and End go to the sides, while Ctrl
    // with the page keys goes to the first or last page. SetTopLeft clamps the values.
    switch (event->key()) {
    case Qt::Key_Up:
        SetTopLeft(m_hOffset, m_topLine - 1);
        break;
    case Qt::Key_Down:
        SetTopLeft(m_hOffset, m_topLine + 1);
        break;
    case Qt::Key_Left:
        SetTopLeft(m_hOffset - (ctrl ? hPage : kHStep), m_topLine);
        break;
    case Qt::Key_Right:
        SetTopLeft(m_hOffset + (ctrl ? hPage : kHStep), m_topLine);
        break;
    case Qt::Key_PageUp:
        SetTopLeft(m_hOffset, ctrl ? 0 : m_topLine - page);
        break;
    case Qt::Key_PageDown:
        SetTopLeft(m_hOffset, ctrl ? TopLineLimit() : m_topLine + page);
        break;
    case Qt::Key_Home:
        SetTopLeft(0, m_topLine);
        break;
    case Qt::Key_End:
        SetTopLeft(HorzLimit(), m_topLine);
        break;
    default:
        // Keys not used here go to the base class, and the return skips accept() so that its
        // decision about the event stands.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TCustomViewer::wheelEvent(QWheelEvent *event)
{
    // An ordinary wheel reports 120 per notch, positive when turned away from the user: 240 moves
    // two lines towards the top. Less than a full notch gives 0, and the event is left to the
    // parent.
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    SetTopLeft(m_hOffset, m_topLine - notches);
    event->accept();
}

// ---- mouse

void TCustomViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint pt = event->position().toPoint();
    const std::int64_t pos = GetIndexFromPos(pt.x(), pt.y());
    // A press outside the selection drops it, so the next test sees an empty one and begins a new
    // selection at the pointer.
    if (pos < SelStart() || pos > SelEnd())
        SetSelLength(0);
    // m_mouseState is 1 while a selection is being extended, 2 after a press on the existing
    // selection, which may become a drag, and 0 otherwise. The timer for scrolling at the edges
    // runs with state 1.
    if (SelLength() == 0) {
        SetSelection(pos, pos);
        m_mouseState = 1;
        m_selectTimer.start();
    } else {
        m_mouseState = 2;
        m_pressPoint = pt;
    }
    m_lastPoint = pt;
}

void TCustomViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pt = event->position().toPoint();
    // Kept for autoScroll, since a pointer held still outside the viewport sends no further moves.
    m_lastPoint = pt;
    const std::int64_t pos = GetIndexFromPos(pt.x(), pt.y());
    if (m_mouseState == 1) {
        if (pos != m_caret)
            SetSelection(m_anchor, pos);
        return;
    }
    if (m_mouseState == 2) {
        const Qt::MouseButtons b = event->buttons();
        const bool oneButton = b == Qt::LeftButton || b == Qt::RightButton;
        const QPoint d = pt - m_pressPoint;
        // Up to 9 pixels in either direction still count as a click, so a shaky hand does not
        // start a drag.
        if (pos >= SelStart() && pos <= SelEnd() && oneButton && (std::abs(d.x()) > 9 || std::abs(d.y()) > 9)) {
            // Reset before the drag runs: a release handled with state 2 would take the selection
            // away.
            m_mouseState = 0;
            m_dropSource->Text = GetSelText();
            m_dropSource->Execute(this);
        }
        return;
    }
    // Over the selected cells the pointer shows that they can be dragged.
    const bool overSelection = SelLength() > 0 && pos >= SelStart() && pos < SelEnd();
    viewport()->setCursor(overSelection ? Qt::DragCopyCursor : Qt::IBeamCursor);
}

void TCustomViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // Still in state 2 means the pointer never moved far enough for a drag, so this was a plain
    // click on the selection, which clears it.
    if (m_mouseState == 1)
        m_selectTimer.stop();
    else if (m_mouseState == 2)
        SetSelLength(0);
    m_mouseState = 0;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
}

void TCustomViewer::autoScroll()
{
    if (m_mouseState != 1) {
        m_selectTimer.stop();
        return;
    }
    const QPoint pt = m_lastPoint;
    int dx = 0, dy = 0;
    // Each tick moves by one line or one horizontal step in the direction in which the pointer has
    // left the text area.
    if (pt.x() < m_marginLeft)
        dx = -kHStep;
    else if (pt.x() > clientWidth())
        dx = kHStep;
    if (pt.y() < m_marginTop)
        dy = -1;
    else if (pt.y() > viewport()->height())
        dy = 1;
    if (dx == 0 && dy == 0)
        return;
    SetTopLeft(m_hOffset + dx, m_topLine + dy);
    // Read after scrolling, as the result depends on the new offsets. The caret is then pushed one
    // step further in the same direction and held inside the visible height, so the selection
    // grows with the scrolling.
    QPoint c = GetPosFromIndex(m_caret);
    c.rx() = std::clamp(c.x() + dx, m_marginLeft, std::max(m_marginLeft, m_widest));
    c.ry() = std::clamp(c.y() + dy * LineHeight(), m_marginTop, std::max(m_marginTop, viewport()->height() - 1));
    SetSelection(m_anchor, GetIndexFromPos(c.x(), c.y()));
}

void TCustomViewer::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu assigned from outside replaces the built-in one, whose entries are therefore updated
    // only on the other path.
    if (PopupMenu) {
        PopupMenu->exec(event->globalPos());
        return;
    }
    UpdateMenu();
    m_menu->exec(event->globalPos());
}

// ---- colouring

void TCustomViewer::rulesChanged()
{
    m_rules.commands.clear();
    for (int i = 0; i < m_commands.GetCount(); ++i) {
        std::string w = m_commands.Get(i);
        // Words are stored in upper case. The cast matters: std::toupper is undefined for the
        // negative values that bytes above 0x7F have where char is signed.
        for (char &c : w)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!w.empty())
            m_rules.commands.insert(w);
    }
    // The one-character entries are joined into a single string, so "0", "1", "2" become "012".
    m_rules.digits.clear();
    for (int i = 0; i < m_digits.GetCount(); ++i)
        m_rules.digits += m_digits.Get(i);
    m_rules.symbols.clear();
    for (int i = 0; i < m_symbols.GetCount(); ++i)
        m_rules.symbols += m_symbols.Get(i);
    recalcWidest();
    viewport()->update();
}

void TCustomViewer::SetDoHighlight(bool on)
{
    if (on != m_doHighlight) {
        m_doHighlight = on;
        viewport()->update();
    }
}

void TCustomViewer::SetStringChar(char c)
{
    // LineTokens reads m_rules afresh for each painted line, so a repaint is enough here. The
    // block comment marks differ: they need a new scan of the content.
    if (c != m_rules.stringChar) {
        m_rules.stringChar = c;
        viewport()->update();
    }
}

void TCustomViewer::SetRemCommand(const std::string &text)
{
    if (text != m_rules.remCommand) {
        m_rules.remCommand = text;
        viewport()->update();
    }
}

void TCustomViewer::SetRemChar(char c)
{
    if (c == m_remChar)
        return;
    m_remChar = c;
    ScanRemBlocks();
    viewport()->update();
}

void TCustomViewer::SetRemCharEnd(char c)
{
    if (c == m_remCharEnd)
        return;
    m_remCharEnd = c;
    ScanRemBlocks();
    viewport()->update();
}

void TCustomViewer::ScanRemBlocks()
{
    m_blocks.clear();
    // A mark of 0 means not set, and both are needed; otherwise the list stays empty. The blocks
    // are byte offsets, so they remain valid when the view mode or the tab length changes.
    if (m_remChar && m_remCharEnd && m_lines->GetDataSize() > 0)
        m_blocks = ScanCommentBlocks(
            [this](char *buffer, std::int64_t count, std::int64_t offset) {
                return m_lines->GetTextBlock(buffer, count, offset);
            },
            m_lines->GetDataSize(), m_remChar, m_remCharEnd);
}

std::vector<std::pair<int, int>> TCustomViewer::blockParts(int line) const
{
    std::vector<std::pair<int, int>> parts;
    if (m_blocks.empty())
        return parts;
    const std::int64_t start = m_lines->LineOffset(line);
    const std::int64_t next = m_lines->LineOffset(line + 1);
    const int displayLen = static_cast<int>(m_lines->Get(line).size());
    // Finds the first block that ends after the line start, which needs the blocks sorted by their
    // ends. With blocks 5..20 and 40..60 and a line covering 20..50, the search skips the first,
    // and the part runs from column 20 to the end of the line.
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), start,
                               [](std::int64_t s, const TCommentBlock &b) { return s < b.end; });
    for (; it != m_blocks.end() && it->begin < next; ++it) {
        const int from = it->begin > start ? rawToDisplay(line, static_cast<int>(it->begin - start)) : 0;
        const int to = it->end < next ? rawToDisplay(line, static_cast<int>(it->end - start)) : displayLen;
        // Drops a part that covers nothing but the line end, which is not in the drawn text.
        if (std::min(to, displayLen) > from)
            parts.emplace_back(from, std::min(to, displayLen));
    }
    return parts;
}

std::vector<THighlightToken> TCustomViewer::LineTokens(int line) const
{
    // Only text lines are coloured; binary and hex lines give no tokens.
    if (!m_doHighlight || m_mode != vmText || line < 0 || line >= m_lines->GetCount())
        return {};
    return HighlightLine(m_lines->Get(line), m_rules, blockParts(line));
}

// ---- painting

void TCustomViewer::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().base());
    if (m_updateLock > 0)
        return;
    const QFont f = viewFont();
    p.setFont(f);
    const QFontMetrics fm(f);
    const int lh = std::max(1, fm.height());
    const int count = m_lines->GetCount();
    const int left = m_marginLeft - m_hOffset;
    const bool fixedPitch = QFontInfo(f).fixedPitch();
    int y = m_marginTop;
    for (int line = m_topLine; line < count && y < viewport()->height(); ++line, y += lh) {
        // Lines outside the area to repaint are skipped, so after a short scroll just the
        // uncovered strip is read and drawn.
        const QRect r(0, y, viewport()->width(), lh);
        if (!r.intersects(event->rect()))
            continue;
        const QString text = displayText(m_lines->Get(line));
        const int base = y + fm.ascent();
        p.setPen(palette().color(QPalette::Text));
        // The line is drawn in three layers: plain text, then the coloured tokens over it, then
        // the selection on top. A later layer covers an earlier one.
        p.drawText(left, base, text);
        for (const THighlightToken &t : LineTokens(line)) {
            const int x = left + fm.horizontalAdvance(text.left(t.begin));
            const QString part = text.mid(t.begin, t.length);
            QFont tf = f;
            QColor color;
            switch (t.kind) {
            case THighlightKind::Keyword:
                color = HighLightColor;
                // Bold is used only with a fixed pitch; in a proportional font it would be wider
                // and run into the next characters. The plain text is wiped first, as it would
                // show around the bold letters.
                if (fixedPitch) {
                    p.fillRect(QRect(x, y, fm.horizontalAdvance(part) + 1, lh), palette().base());
                    tf.setBold(true);
                }
                break;
            case THighlightKind::Digit:
                color = DigitColor;
                break;
            case THighlightKind::Symbol:
                color = SymbolColor;
                break;
            case THighlightKind::String:
                color = StringColor;
                break;
            case THighlightKind::Comment:
                color = CommentColor;
                // Italic letters do not cover the upright ones already drawn, so those are wiped
                // first.
                p.fillRect(QRect(x, y, fm.horizontalAdvance(part) + 1, lh), palette().base());
                tf.setItalic(true);
                break;
            }
            // Ends the token loop, which relies on tokens coming from left to right.
            if (x > viewport()->width())
                break;
            p.setFont(tf);
            p.setPen(color);
            p.drawText(x, base, part);
            p.setFont(f);
        }
        // The selected part of the line, in inverted colours.
        const std::int64_t ls = m_lines->LineOffset(line);
        const std::int64_t le = m_lines->LineOffset(line + 1);
        // Cuts the selection to the bytes of this line, its line end included; e > s holds when
        // something on this line is selected.
        const std::int64_t s = std::max(SelStart(), ls), e = std::min(SelEnd(), le);
        if (e > s) {
            int c0 = static_cast<int>(s - ls), c1 = static_cast<int>(e - ls);
            if (m_mode == vmText) {
                c0 = rawToDisplay(line, c0);
                c1 = rawToDisplay(line, c1);
            } else if (m_mode == vmHex) {
                // In a dump line the selection is marked in the character column. For a full line
                // first is 60, so bytes 3 to 5 become columns 63 to 65.
                const int first = static_cast<int>(text.size()) - m_lines->GetLen(line);
                c0 += first;
                c1 += first;
            }
            // Bytes of the line end lie beyond the drawn text. For "abc" with a two-byte line end,
            // selecting bytes 3 to 5 cuts both columns to 3, and sel comes out empty.
            c0 = std::min(c0, static_cast<int>(text.size()));
            c1 = std::min(c1, static_cast<int>(text.size()));
            const int x0 = left + fm.horizontalAdvance(text.left(c0));
            const QString sel = text.mid(c0, c1 - c0);
            // A selected line end shows as one cell.
            const int w = sel.isEmpty() ? fm.horizontalAdvance(QLatin1Char(' ')) : fm.horizontalAdvance(sel);
            p.fillRect(QRect(x0, y, w, lh), palette().highlight());
            p.setPen(palette().color(QPalette::HighlightedText));
            p.drawText(x0, base, sel);
        }
    }
}

// ---------------------------------------------------------------------------

TViewer::TViewer(QWidget *parent) : TCustomViewer(parent) { resize(185, 89); }

} // namespace vnt
