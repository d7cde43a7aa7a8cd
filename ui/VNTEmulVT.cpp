/*
 * Implements a terminal widget: bytes from the peer pass through Feed into libvterm, whose
 * callbacks set the dirty flag, move the cursor and hand lines that leave the screen to the
 * scroll-back. Painting is decoupled from input: a single-shot timer triggers a repaint that reads
 * the cells afresh. Keys and pasted text go to the session either directly through SendKeyBytes or
 * through libvterm, which encodes them and returns them by the Output callback. Scroll-back and
 * screen share one absolute line numbering, on which view, selection and text extraction all rest.
 */
#include "ui/VNTEmulVT.h"

#include "ui/VNTTelnet.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <vterm.h>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// These bits are packed into the 8-bit TCell::attrs; bold and reverse together give 9. kWide tells
// the width of a cell, not its look, so paintEvent masks it out when it compares cells.
constexpr std::uint8_t kBold = 1, kUnderline = 2, kItalic = 4, kReverse = 8, kStrike = 16, kWide = 32;
const QColor kDefaultFg(229, 229, 229);
const QColor kDefaultBg(0, 0, 0);

// A cell that holds no character has code 0 and counts as blank like a space. The marker
// char32_t(-1) for the second half of a wide character does not.
bool IsBlank(char32_t ch)
{
    return ch == 0 || ch == U' ';
}

// Empty cells become spaces so that the text after them keeps its place. Code points from 0x10000
// up need two UTF-16 units and so go through fromUcs4.
void AppendChar(QString &text, char32_t ch)
{
    if (ch == 0 || ch == char32_t(-1))
        text.append(QLatin1Char(' '));
    else if (ch < 0x10000)
        text.append(QChar(char16_t(ch)));
    else
        text.append(QString::fromUcs4(&ch, 1));
}

} // namespace

// The user pointer of each callback, Bell's unused one aside, is the widget given to libvterm in
// the constructor.
struct TnEmulVTCallbacks {
    // The rectangle is ignored because a repaint covers the whole viewport; ScheduleRepaint reads
    // the flag later.
    static int Damage(VTermRect, void *user)
    {
        static_cast<TnEmulVT *>(user)->m_dirty = true;
        return 1;
    }
    // Keeps a copy of the cursor for paintEvent. The row counts from the top of the live screen,
    // not from the scroll-back.
    static int MoveCursor(VTermPos pos, VTermPos, int visible, void *user)
    {
        auto *t = static_cast<TnEmulVT *>(user);
        t->m_cursorRow = pos.row;
        t->m_cursorCol = pos.col;
        t->m_cursorVisible = visible != 0;
        t->m_dirty = true;
        return 1;
    }
    static int SetTermProp(VTermProp prop, VTermValue *val, void *user)
    {
        auto *t = static_cast<TnEmulVT *>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            t->m_cursorVisible = val->boolean != 0;
        t->m_dirty = true;
        return 1;
    }
    static int Bell(void *)
    {
        QApplication::beep();
        return 1;
    }
    // Packs a libvterm cell into the small form kept in the scroll-back. Only the first code point
    // is kept, so combining marks are dropped. The colour bytes are copied raw together with their
    // type: in VTermColor the palette index shares its place with red, so index 4 ends up in fgA.
    static TnEmulVT::TCell Flat(const VTermScreenCell &c)
    {
        TnEmulVT::TCell out;
        out.ch = c.chars[0];
        out.attrs = std::uint8_t((c.attrs.bold ? kBold : 0) | (c.attrs.underline ? kUnderline : 0) |
                                 (c.attrs.italic ? kItalic : 0) | (c.attrs.reverse ? kReverse : 0) |
                                 (c.attrs.strike ? kStrike : 0) | (c.width > 1 ? kWide : 0));
        out.fgType = c.fg.type;
        out.fgA = c.fg.rgb.red;
        out.fgB = c.fg.rgb.green;
        out.fgC = c.fg.rgb.blue;
        out.bgType = c.bg.type;
        out.bgA = c.bg.rgb.red;
        out.bgB = c.bg.rgb.green;
        out.bgC = c.bg.rgb.blue;
        return out;
    }
    // The reverse of Flat's colour packing. Writing through the rgb member restores a palette
    // index too, since type and first byte lie in the same places.
    static VTermColor Color(std::uint8_t type, std::uint8_t a, std::uint8_t b, std::uint8_t c)
    {
        VTermColor col;
        col.rgb.type = type;
        col.rgb.red = a;
        col.rgb.green = b;
        col.rgb.blue = c;
        return col;
    }
    // Takes the line that scrolls off the top of the screen and appends it as the newest
    // scroll-back line.
    static int PushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *t = static_cast<TnEmulVT *>(user);
        // With a limit of 0 the size test below would hold for an empty deque, and front() would
        // have no element to take.
        if (t->m_backRows <= 0)
            return 1;
        // Cuts trailing cells that would show nothing: "ls" on 80 columns is kept as 2 cells.
        // Blanks with a coloured or reversed background are visible and stay. CellAt and PopLine
        // supply the missing cells again as default-coloured blanks.
        int used = cols;
        while (used > 0 && IsBlank(cells[used - 1].chars[0]) && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg) &&
               !cells[used - 1].attrs.reverse)
            --used;
        TnEmulVT::TLine line;
        if (int(t->m_backLines.size()) >= t->m_backRows) {
            line = std::move(t->m_backLines.front()); // reuse its storage
            t->m_backLines.pop_front();
            if (t->m_viewOffset > 0)
                t->m_viewOffset = std::max(0, t->m_viewOffset - 1);
        }
        // A reused line may have had another length. The loop overwrites each of the cells kept,
        // so nothing of the old line remains.
        line.resize(std::size_t(used));
        for (int i = 0; i < used; ++i)
            line[std::size_t(i)] = Flat(cells[i]);
        t->m_backLines.push_back(std::move(line));
        if (t->m_viewOffset > 0)
            ++t->m_viewOffset; // the lines in view stay in view
        return 1;
    }
    // Gives the newest scroll-back line back to libvterm, for instance when the screen grows
    // taller. Returning 0 tells it that there is none. A line stored with 2 cells fills columns 0
    // and 1, and the remaining columns become blanks.
    static int PopLine(int cols, VTermScreenCell *cells, void *user)
    {
        auto *t = static_cast<TnEmulVT *>(user);
        if (t->m_backLines.empty())
            return 0;
        const TnEmulVT::TLine &line = t->m_backLines.back();
        VTermColor fg, bg;
        // Blanks need the real default colours: a zeroed VTermColor is plain RGB black and lacks
        // the default flag that ColorOf and PushLine look at.
        vterm_state_get_default_colors(vterm_obtain_state(t->m_vt), &fg, &bg);
        for (int i = 0; i < cols; ++i) {
            VTermScreenCell &c = cells[i];
            c = VTermScreenCell{};
            c.width = 1;
            c.fg = fg;
            c.bg = bg;
            if (std::size_t(i) < line.size()) {
                const TnEmulVT::TCell &s = line[std::size_t(i)];
                c.chars[0] = s.ch;
                c.attrs.bold = (s.attrs & kBold) != 0;
                c.attrs.underline = (s.attrs & kUnderline) ? 1 : 0;
                c.attrs.italic = (s.attrs & kItalic) != 0;
                c.attrs.reverse = (s.attrs & kReverse) != 0;
                c.attrs.strike = (s.attrs & kStrike) != 0;
                c.width = (s.attrs & kWide) ? 2 : 1;
                c.fg = Color(s.fgType, s.fgA, s.fgB, s.fgC);
                c.bg = Color(s.bgType, s.bgA, s.bgB, s.bgC);
            }
        }
        // Must follow the loop, because line refers to this element. The view offset may not
        // exceed the lines that are left.
        t->m_backLines.pop_back();
        t->m_viewOffset = std::min(t->m_viewOffset, int(t->m_backLines.size()));
        return 1;
    }
    // Receives what libvterm itself produces: encoded keys, paste marks and replies to the peer's
    // queries. These go straight to the session, so local echo and the upper-case lock do not
    // touch them.
    static void Output(const char *s, std::size_t len, void *user)
    {
        auto *t = static_cast<TnEmulVT *>(user);
        // The session turns line ends into the protocol's form.
        t->m_session->Send(s, qsizetype(len));
    }
};

namespace {

// The order is that of VTermScreenCallbacks. The two null entries are moverect and resize; without
// moverect libvterm reports moved areas as damage. libvterm keeps the pointer, so the table must
// outlive every terminal.
const VTermScreenCallbacks kScreenCallbacks = {
    &TnEmulVTCallbacks::Damage,   nullptr, &TnEmulVTCallbacks::MoveCursor, &TnEmulVTCallbacks::SetTermProp,
    &TnEmulVTCallbacks::Bell,     nullptr, &TnEmulVTCallbacks::PushLine,   &TnEmulVTCallbacks::PopLine,
};

} // namespace

TnEmulVT::TnEmulVT(QWidget *parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("TnEmulVT"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // paintEvent fills the whole viewport itself, so Qt need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_font = QFont(QStringLiteral("Terminal"), 12);
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setFixedPitch(true);

    m_vt = vterm_new(m_rows, m_cols);
    // libvterm always decodes UTF-8 here, which is why Feed recodes Latin-1 input before passing
    // it on.
    vterm_set_utf8(m_vt, 1);
    m_screen = vterm_obtain_screen(m_vt);
    // Set before the reset below, so that the changes the reset causes already reach this widget.
    vterm_screen_set_callbacks(m_screen, &kScreenCallbacks, this);
    // Lets full-screen programs switch to a second buffer and leave the normal screen's content as
    // it was.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_output_set_callback(m_vt, &TnEmulVTCallbacks::Output, this);
    VTermColor fg, bg;
    vterm_color_rgb(&fg, std::uint8_t(kDefaultFg.red()), std::uint8_t(kDefaultFg.green()),
                    std::uint8_t(kDefaultFg.blue()));
    // Has to match kDefaultBg, which ColorOf returns for cells marked as having the default
    // background.
    vterm_color_rgb(&bg, 0, 0, 0);
    vterm_state_set_default_colors(vterm_obtain_state(m_vt), &fg, &bg);
    // The screen must be reset once before the first input is written to it.
    vterm_screen_reset(m_screen, 1);

    m_session = new TTelnetSession(this);
    m_session->SetWindowSize(m_cols, m_rows);
    m_session->OnData = [this](const char *data, std::size_t size) { Feed(data, size); };
    m_session->OnSessionConnected = [this] {
        if (OnSessionConnected)
            OnSessionConnected(this);
    };
    m_session->OnSessionClosed = [this](const QString &error) { SessionClosed(error); };

    // Output in bursts is painted at most forty times a second.
    m_repaint.setSingleShot(true);
    m_repaint.setInterval(25);
    connect(&m_repaint, &QTimer::timeout, this, [this] { viewport()->update(); });
    UpdateMetrics();
}

// The callbacks are detached first so that deleting an open session cannot call back into a widget
// that is being destroyed. The session goes before the terminal because its data handler writes to
// m_vt.
TnEmulVT::~TnEmulVT()
{
    m_session->OnSessionClosed = nullptr;
    m_session->OnData = nullptr;
    delete m_session;
    m_session = nullptr;
    vterm_free(m_vt);
}

void TnEmulVT::RestoreOptions()
{
    if (OnSetting)
        OnSetting(this, HostName);
}

void TnEmulVT::Connect()
{
    // A shown screen is as large as its window, whatever size a setting gave it
    // since: the peer hears the size the user sees.
    if (isVisible())
        FitToWindow();
    // Needed even after FitToWindow: ResizeScreen returns early when the size is unchanged and
    // then tells the session nothing.
    m_session->SetWindowSize(m_cols, m_rows);
    m_session->Connect(HostName, Port);
}

void TnEmulVT::Disconnect()
{
    m_session->Disconnect();
}

bool TnEmulVT::IsConnected() const
{
    return m_session->IsConnected();
}

void TnEmulVT::SessionClosed(const QString &error)
{
    if (OnSessionClosed)
        OnSessionClosed(this, error);
}

// ---------------------------------------------------------------- options

void TnEmulVT::SetXlat(bool on)
{
    // With translation the peer's text is 8-bit (Latin-1), not UTF-8.
    m_xlat = on;
}

// Only the painting changes. The cells keep their colours, so switching back shows them again.
void TnEmulVT::SetMonoChrome(bool on)
{
    m_mono = on;
    viewport()->update();
}

void TnEmulVT::SetGraphicDraw(bool on)
{
    m_graphic = on;
    viewport()->update();
}

// This is a lower bound, not a fixed height: UpdateMetrics uses the font's height when that is
// larger, so 0 leaves the choice to the font.
void TnEmulVT::SetLineHeight(int pixels)
{
    m_lineHeight = std::clamp(pixels, 0, kMaxLineHeight);
    UpdateMetrics();
}

// Zero, negative and NaN values fail the comparison and fall back to 1.0; 25 becomes 10.
void TnEmulVT::SetLineZoom(double zoom)
{
    m_lineZoom = zoom > 0 ? std::min(zoom, kMaxZoom) : 1.0;
    UpdateMetrics();
}

void TnEmulVT::SetCharZoom(double zoom)
{
    m_charZoom = zoom > 0 ? std::min(zoom, kMaxZoom) : 1.0;
    UpdateMetrics();
}

void TnEmulVT::SetTermFont(const QFont &font)
{
    m_font = font;
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setFixedPitch(true);
    UpdateMetrics();
}

// Drops the oldest lines first. Cutting 1000 lines to 200 with the view scrolled back by 500
// leaves the view at 200, the oldest line kept.
void TnEmulVT::SetBackRows(int rows)
{
    m_backRows = std::max(0, rows);
    while (int(m_backLines.size()) > m_backRows)
        m_backLines.pop_front();
    m_viewOffset = std::min(m_viewOffset, int(m_backLines.size()));
    UpdateScrollBar();
    viewport()->update();
}

// Callers may pass values beyond either end, as the page keys do; the clamp stops at the live
// screen or at the oldest line.
void TnEmulVT::SetScrollBack(int lines)
{
    m_viewOffset = std::clamp(lines, 0, int(m_backLines.size()));
    UpdateScrollBar();
    viewport()->update();
}

// Derives the cell from the font. With a line height of 12, a font height of 15 and a line zoom of
// 1.5 the cell is 22.5, rounded up to 23 pixels high, and the baseline moves down by (23 - 15) / 2
// = 4 to centre the text. Both sizes stay at least 1 because FitToWindow and CellOfPoint divide by
// them.
void TnEmulVT::UpdateMetrics()
{
    const QFontMetrics fm(m_font);
    m_cellW = std::max(1, int(std::ceil(fm.horizontalAdvance(QLatin1Char('M')) * m_charZoom)));
    m_cellH = std::max(1, int(std::ceil(std::max(m_lineHeight, fm.height()) * m_lineZoom)));
    m_ascent = fm.ascent() + (m_cellH - fm.height()) / 2;
    // Runs are drawn whole only when the font's own advance is the cell's, in every style.
    m_fontFitsCells = m_charZoom == 1.0;
    // Tries plain, bold, italic and bold italic, and stops at the first misfit. Ten characters
    // reveal fractional advances: 7.6 pixels each make 76, not the 80 of ten 8-pixel cells. Wide M
    // and narrow i together detect a font that is not really fixed-pitch.
    for (int style = 0; m_fontFitsCells && style < 4; ++style) {
        QFont f = m_font;
        f.setBold(style & 1);
        f.setItalic(style & 2);
        const QFontMetricsF m(f);
        m_fontFitsCells = m.horizontalAdvance(QStringLiteral("MMMMMMMMMM")) == 10 * m_cellW &&
                          m.horizontalAdvance(QStringLiteral("iiiiiiiiii")) == 10 * m_cellW;
    }
    // sizeHint depends on the cell size, so layouts must ask again. Rows and columns are not
    // recomputed here; resizeEvent and Connect do that.
    updateGeometry();
    viewport()->update();
}

// The size at which the current rows and columns fit exactly: 80 columns of 8 pixels need 640,
// plus scroll bar and frame.
QSize TnEmulVT::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return {m_cols * m_cellW + verticalScrollBar()->sizeHint().width() + frame, m_rows * m_cellH + frame};
}

// The one place that changes the screen size; it keeps widget, libvterm and session in step. The
// early return spares the peer repeated size messages while the window changes by less than a
// cell.
void TnEmulVT::ResizeScreen(int rows, int cols)
{
    rows = std::clamp(rows, 2, 500);
    cols = std::clamp(cols, 2, 500);
    if (rows == m_rows && cols == m_cols)
        return;
    m_rows = rows;
    m_cols = cols;
    vterm_set_size(m_vt, rows, cols);
    m_session->SetWindowSize(cols, rows);
    updateGeometry();
    // Changing the size can push lines into the scroll-back or take some out, so the bar's range
    // may be stale.
    UpdateScrollBar();
    viewport()->update();
}

void TnEmulVT::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    FitToWindow();
}

void TnEmulVT::FitToWindow()
{
    // The screen follows the window: as many cells as fit.
    const QSize area = viewport()->size();
    // A viewport of 645 by 410 pixels with cells of 8 by 16 gives 80 columns and 25 rows; the rest
    // stays unused. Below two cells in either direction the screen keeps its size.
    if (area.width() >= m_cellW * 2 && area.height() >= m_cellH * 2)
        ResizeScreen(area.height() / m_cellH, area.width() / m_cellW);
}

void TnEmulVT::Clear()
{
    vterm_screen_reset(m_screen, 1);
    m_backLines.clear();
    m_viewOffset = 0;
    // The selection is stored in absolute lines, which mean nothing once the scroll-back is gone.
    m_hasSelection = false;
    UpdateScrollBar();
    viewport()->update();
}

// ---------------------------------------------------------------- data

void TnEmulVT::Feed(const char *data, std::size_t size)
{
    // Counts the bytes as they arrive, before the conversions below can add any.
    m_received += size;
    // Without conversions the block goes to libvterm uncopied; otherwise a converted copy is
    // built.
    if (!m_autoCR && !m_autoLF && !m_xlat) {
        vterm_input_write(m_vt, data, size);
    } else {
        QByteArray text;
        // Room for a quarter more bytes avoids most reallocations; the array still grows if the
        // text needs more.
        text.reserve(qsizetype(size + size / 4 + 8));
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            // The carriage return goes in front of the line feed, so "a\nb" becomes "a\r\nb" and b
            // starts in the first column.
            if (c == '\n' && m_autoCR)
                text.append('\r');
            // Each Latin-1 byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3
            // and 0x80 | 0x29 = 0xA9. The cast to unsigned keeps a signed char from being
            // sign-extended before the shift.
            if (m_xlat && (c & 0x80)) {
                const auto u = static_cast<unsigned char>(c);
                text.append(char(0xC0 | (u >> 6)));
                text.append(char(0x80 | (u & 0x3F)));
            } else {
                text.append(c);
            }
            if (c == '\r' && m_autoLF)
                text.append('\n');
        }
        vterm_input_write(m_vt, text.constData(), std::size_t(text.size()));
    }
    // Damage still pending must reach the Damage callback before ScheduleRepaint looks at m_dirty.
    vterm_screen_flush_damage(m_screen);
    UpdateScrollBar();
    ScheduleRepaint();
}

// A running timer is not restarted, so steady output cannot put off the repaint for ever. The flag
// may be cleared even then, because the pending repaint reads the cells only when it happens.
void TnEmulVT::ScheduleRepaint()
{
    if (m_dirty && !m_repaint.isActive())
        m_repaint.start();
    m_dirty = false;
}

// The bar counts from the oldest line and m_viewOffset from the live screen: 300 lines scrolled
// back by 20 give the value 280, and the maximum means the live screen.
void TnEmulVT::UpdateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const int lines = int(m_backLines.size());
    // Otherwise setRange or setValue could trigger scrollContentsBy, which would overwrite
    // m_viewOffset with an intermediate value.
    const QSignalBlocker block(bar);
    bar->setRange(0, lines);
    bar->setPageStep(m_rows);
    bar->setValue(lines - m_viewOffset);
}

// Runs when the user moves the bar and reverses UpdateScrollBar's sum: the value 280 of 300 lines
// gives an offset of 20. The deltas are not needed, since the bar's position says it all.
void TnEmulVT::scrollContentsBy(int, int)
{
    m_viewOffset = std::clamp(int(m_backLines.size()) - verticalScrollBar()->value(), 0, int(m_backLines.size()));
    viewport()->update();
}

TnEmulVT::TCell TnEmulVT::ScreenCell(int row, int col) const
{
    VTermScreenCell c;
    if (!vterm_screen_get_cell(m_screen, VTermPos{row, col}, &c))
        return {};
    return TnEmulVTCallbacks::Flat(c);
}

// With 300 scroll-back lines, 299 is the newest of them and 300 is row 0 of the screen. absLine
// must not be negative: LineText checks this, and paintEvent starts at the line count less
// m_viewOffset, which never exceeds that count.
TnEmulVT::TCell TnEmulVT::CellAt(int absLine, int col) const
{
    const int back = int(m_backLines.size());
    if (absLine < back) {
        const TLine &line = m_backLines[std::size_t(absLine)];
        if (std::size_t(col) < line.size())
            return line[std::size_t(col)];
        // Beyond the stored length lie the cells PushLine cut off, so they get the default colours
        // they had.
        TCell blank;
        blank.fgType = VTERM_COLOR_DEFAULT_FG;
        blank.bgType = VTERM_COLOR_DEFAULT_BG;
        return blank;
    }
    return ScreenCell(absLine - back, col);
}

// Lines outside scroll-back and screen give an empty string, so callers need not check their
// range.
QString TnEmulVT::LineText(int absLine) const
{
    QString out;
    const int back = int(m_backLines.size());
    if (absLine < 0 || absLine >= back + m_rows)
        return out;
    for (int col = 0; col < m_cols; ++col) {
        const TCell c = CellAt(absLine, col);
        if (c.ch == char32_t(-1))
            continue; // the second half of a wide character
        AppendChar(out, c.ch);
        // The next column holds the second half of this character and has no text of its own.
        if (c.attrs & kWide)
            ++col;
    }
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Starts below the scroll-back, so the result does not depend on how far the view is scrolled
// back.
QStringList TnEmulVT::ScreenText() const
{
    QStringList rows;
    const int back = int(m_backLines.size());
    for (int r = 0; r < m_rows; ++r)
        rows << LineText(back + r);
    return rows;
}

// Looks only at the text left of the cursor in its row. "Password: " is trimmed and lowered to
// "password:", which ends in a colon and contains one of the words. "Login:" fails the word test,
// and a message such as "password expired" fails the colon test. Only the four words listed count.
bool TnEmulVT::AtPasswordPrompt() const
{
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &pos);
    const QString before = LineText(int(m_backLines.size()) + pos.row).left(pos.col).trimmed().toLower();
    if (!before.endsWith(QLatin1Char(':')))
        return false;
    for (const char *word : {"password", "passwort", "kennwort", "passphrase"})
        if (before.contains(QLatin1String(word)))
            return true;
    return false;
}

// ---------------------------------------------------------------- painting

QColor TnEmulVT::ColorOf(std::uint8_t type, std::uint8_t a, std::uint8_t b, std::uint8_t c, bool fg) const
{
    // Monochrome overrides all cell colours. Otherwise the default flag is tested separately for
    // text and background, each with its own bit.
    if (m_mono || (fg ? (type & VTERM_COLOR_DEFAULT_FG) : (type & VTERM_COLOR_DEFAULT_BG)))
        return fg ? kDefaultFg : kDefaultBg;
    VTermColor col = TnEmulVTCallbacks::Color(type, a, b, c);
    // Palette colours are looked up in libvterm at painting time. Only the local copy is
    // converted, so the stored cell keeps its index.
    if (VTERM_COLOR_IS_INDEXED(&col))
        vterm_screen_convert_color_to_rgb(m_screen, &col);
    return QColor(col.rgb.red, col.rgb.green, col.rgb.blue);
}

namespace {

// Arms of the box-drawing characters: 1 left, 2 right, 4 up, 8 down; 0 for others.
int LineArms(char32_t ch)
{
    // Single and double lines share their arms, so both are drawn as single lines. The corner
    // 0x250C has 2 | 8 = 10, right and down.
    switch (ch) {
    case 0x2500: case 0x2550: return 1 | 2;
    case 0x2502: case 0x2551: return 4 | 8;
    case 0x250C: case 0x2554: return 2 | 8;
    case 0x2510: case 0x2557: return 1 | 8;
    case 0x2514: case 0x255A: return 2 | 4;
    case 0x2518: case 0x255D: return 1 | 4;
    case 0x251C: case 0x2560: return 2 | 4 | 8;
    case 0x2524: case 0x2563: return 1 | 4 | 8;
    case 0x252C: case 0x2566: return 1 | 2 | 8;
    case 0x2534: case 0x2569: return 1 | 2 | 4;
    case 0x253C: case 0x256C: return 1 | 2 | 4 | 8;
    default: return 0;
    }
}

} // namespace

bool TnEmulVT::IsLineGraphic(char32_t ch)
{
    return LineArms(ch) != 0;
}

// Each arm runs from the centre to the edge of the cell, so lines in neighbouring cells meet
// whatever the font or zoom.
void TnEmulVT::DrawLineGraphic(QPainter &p, char32_t ch, const QRect &r, const QColor &color) const
{
    const int arms = LineArms(ch);
    const QPoint mid = r.center();
    p.setPen(QPen(color, 1));
    if (arms & 1)
        p.drawLine(r.left(), mid.y(), mid.x(), mid.y());
    if (arms & 2)
        p.drawLine(mid.x(), mid.y(), r.right(), mid.y());
    if (arms & 4)
        p.drawLine(mid.x(), r.top(), mid.x(), mid.y());
    if (arms & 8)
        p.drawLine(mid.x(), mid.y(), mid.x(), r.bottom());
}

bool TnEmulVT::IsSelected(int absLine, int col) const
{
    if (!m_hasSelection)
        return false;
    QPoint a = m_selFrom, b = m_selTo;
    if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x()))
        std::swap(a, b);
    if (absLine < a.y() || absLine > b.y())
        return false;
    if (absLine == a.y() && col < a.x())
        return false;
    if (absLine == b.y() && col >= b.x())
        return false;
    return true;
}

void TnEmulVT::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    // Runs on the default background are not filled again below and rely on this.
    p.fillRect(viewport()->rect(), kDefaultBg);
    const int back = int(m_backLines.size());
    const int top = back - m_viewOffset;
    QFont font = m_font;
    std::vector<std::pair<char32_t, QRect>> graphics;
    std::vector<TCell> cells(static_cast<std::size_t>(m_cols));
    for (int row = 0; row < m_rows; ++row) {
        const int absLine = top + row;
        const int y = row * m_cellH;
        for (int c = 0; c < m_cols; ++c)
            cells[std::size_t(c)] = CellAt(absLine, c);
        int col = 0;
        while (col < m_cols) {
            // A run of cells that look alike is drawn in one go.
            const TCell first = cells[std::size_t(col)];
            const bool sel = IsSelected(absLine, col);
            QColor fg = ColorOf(first.fgType, first.fgA, first.fgB, first.fgC, true);
            QColor bg = ColorOf(first.bgType, first.bgA, first.bgB, first.bgC, false);
            // Selecting a cell inverts it, so a selected cell that is already reversed appears in
            // normal colours and still stands out.
            if (bool(first.attrs & kReverse) != sel)
                std::swap(fg, bg);
            QString text;
            graphics.clear();
            int start = col;
            int width = 0;
            while (col < m_cols) {
                const TCell &c = cells[std::size_t(col)];
                // The first cell always matches itself, so each run takes at least one cell and
                // the outer loop moves on.
                if ((c.attrs & ~kWide) != (first.attrs & ~kWide) || c.fgType != first.fgType ||
                    c.fgA != first.fgA || c.fgB != first.fgB || c.fgC != first.fgC || c.bgType != first.bgType ||
                    c.bgA != first.bgA || c.bgB != first.bgB || c.bgC != first.bgC || IsSelected(absLine, col) != sel)
                    break;
                const int w = (c.attrs & kWide) ? 2 : 1;
                if (m_graphic && IsLineGraphic(c.ch)) {
                    graphics.push_back({c.ch, QRect(col * m_cellW, y, m_cellW, m_cellH)});
                    // The space holds the place of the line character, so the text after it stays
                    // in its column.
                    text.append(QLatin1Char(' '));
                } else {
                    AppendChar(text, c.ch);
                }
                width += w;
                col += w;
                if (w == 2)
                    break; // wide characters stand alone so the grid stays aligned
            }
            const QRect run(start * m_cellW, y, width * m_cellW, m_cellH);
            if (bg != kDefaultBg)
                p.fillRect(run, bg);
            if (!text.trimmed().isEmpty()) {
                font.setBold(first.attrs & kBold);
                font.setItalic(first.attrs & kItalic);
                font.setUnderline(first.attrs & kUnderline);
                font.setStrikeOut(first.attrs & kStrike);
                p.setFont(font);
                p.setPen(fg);
                // A font whose advance is not the cell's is placed cell by cell.
                if (!m_fontFitsCells) {
                    for (int i = 0; i < text.size(); ++i)
                        if (text.at(i) != QLatin1Char(' '))
                            p.drawText(QPoint((start + i) * m_cellW, y + m_ascent), text.mid(i, 1));
                } else {
                    p.drawText(QPoint(start * m_cellW, y + m_ascent), text);
                }
            }
            // Comes after the run's background, which would otherwise cover the lines.
            for (const auto &[ch, cell] : graphics)
                DrawLineGraphic(p, ch, cell, fg);
        }
    }
    // The cursor belongs to the live screen; in a scrolled-back view its row shows another line.
    if (m_viewOffset == 0 && m_cursorVisible) {
        const QRect cursor(m_cursorCol * m_cellW, (m_cursorRow) * m_cellH, m_cellW, m_cellH);
        // With focus the cursor is a translucent block that lets the character show through;
        // without it, only a frame.
        if (hasFocus())
            p.fillRect(cursor, QColor(kDefaultFg.red(), kDefaultFg.green(), kDefaultFg.blue(), 160));
        else {
            p.setPen(kDefaultFg);
            // drawRect with a one-pixel pen reaches one pixel beyond the width and height, hence
            // the smaller rectangle.
            p.drawRect(cursor.adjusted(0, 0, -1, -1));
        }
    }
}

// ---------------------------------------------------------------- keyboard

void TnEmulVT::Echo(const QByteArray &bytes)
{
    // Shows typed bytes as a peer's echo would. Return alone would stay on its line, so a line
    // feed is added; backspace steps back, overwrites with a space and steps back again. The bytes
    // go to libvterm directly, so they are not counted as received and AutoCR and AutoLF do not
    // apply.
    QByteArray shown;
    for (char c : bytes) {
        if (c == '\r')
            shown.append("\r\n");
        else if (c == '\x7f' || c == '\b')
            shown.append("\b \b");
        else
            shown.append(c);
    }
    vterm_input_write(m_vt, shown.constData(), std::size_t(shown.size()));
    vterm_screen_flush_damage(m_screen);
    ScheduleRepaint();
}

// Callers pass echo as false for control codes and escape sequences, which the local screen would
// execute instead of show. The prompt test must run before Echo, because Echo moves the cursor it
// relies on.
void TnEmulVT::SendKeyBytes(const QByteArray &bytes, bool echo)
{
    // Local echo only where the peer does not echo, and never at a password prompt.
    if (echo && m_localEcho && IsConnected() && !m_session->PeerEchoes() && !AtPasswordPrompt())
        Echo(bytes);
    m_session->Send(bytes);
}

// The upper-case lock works on the characters before they are encoded. The encoding matches what
// Feed expects from the peer: Latin-1 with translation, UTF-8 without.
void TnEmulVT::SendText(const QString &text)
{
    const QString t = m_upperLock ? text.toUpper() : text;
    SendKeyBytes(m_xlat ? t.toLatin1() : t.toUtf8(), true);
}

bool TnEmulVT::event(QEvent *e)
{
    // Tab and Backtab belong to the peer, not to the focus chain.
    if (e->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// The order of the tests matters. Clipboard and scroll keys come first, so they work locally and
// Ctrl+Shift+C is not taken for Ctrl+C; everything after the connection test is for the peer. Then
// follow function keys, named keys, Ctrl with a letter, and last plain text.
void TnEmulVT::keyPressEvent(QKeyEvent *e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    if (ctrl && shift && e->key() == Qt::Key_C) {
        CopyToClipboard();
        return;
    }
    if ((ctrl && shift && e->key() == Qt::Key_V) || (shift && e->key() == Qt::Key_Insert)) {
        PasteFromClipboard();
        return;
    }
    if (shift && (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown)) {
        // Moves by half a screen, 12 lines of 25 in either direction; SetScrollBack keeps the
        // result in range.
        SetScrollBack(m_viewOffset + (e->key() == Qt::Key_PageUp ? m_rows / 2 : -m_rows / 2));
        return;
    }
    if (!IsConnected())
        return;
    // Typing returns to the live screen, where its effect shows.
    if (m_viewOffset > 0)
        SetScrollBack(0);
    int vmod = VTERM_MOD_NONE;
    if (shift)
        vmod |= VTERM_MOD_SHIFT;
    if (ctrl)
        vmod |= VTERM_MOD_CTRL;
    if (mods & Qt::AltModifier)
        vmod |= VTERM_MOD_ALT;
    const auto mod = VTermModifier(vmod);
    const int key = e->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
        const int n = key - Qt::Key_F1 + 1;
        // The two fixed key sets ignore the modifiers; only the default branch hands them to
        // libvterm.
        switch (m_keys) {
        case 0: // SCO: ESC [ M to ESC [ X
            SendKeyBytes(QByteArray("\x1b[") + char('M' + n - 1), false);
            return;
        case 2: // A11: ESC [ 001q to ESC [ 012q
            SendKeyBytes(QByteArray("\x1b[") + QByteArray::number(n).rightJustified(3, '0') + 'q', false);
            return;
        default: vterm_keyboard_key(m_vt, VTermKey(VTERM_KEY_FUNCTION(n)), mod); return;
        }
    }
    VTermKey vkey = VTERM_KEY_NONE;
    switch (key) {
    case Qt::Key_Return: case Qt::Key_Enter:
        // Return and Backspace go through SendKeyBytes so that local echo can apply; keys encoded
        // by libvterm leave through Output, which does not echo.
        SendKeyBytes("\r", true);
        return;
    case Qt::Key_Backspace:
        SendKeyBytes("\x7f", true);
        return;
    case Qt::Key_Tab: vkey = VTERM_KEY_TAB; break;
    // Qt reports Shift+Tab as a key of its own. libvterm tells it from Tab by the shift bit in
    // mod.
    case Qt::Key_Backtab: vkey = VTERM_KEY_TAB; break;
    case Qt::Key_Escape: vkey = VTERM_KEY_ESCAPE; break;
    case Qt::Key_Up: vkey = VTERM_KEY_UP; break;
    case Qt::Key_Down: vkey = VTERM_KEY_DOWN; break;
    case Qt::Key_Left: vkey = VTERM_KEY_LEFT; break;
    case Qt::Key_Right: vkey = VTERM_KEY_RIGHT; break;
    case Qt::Key_Insert: vkey = VTERM_KEY_INS; break;
    case Qt::Key_Delete: vkey = VTERM_KEY_DEL; break;
    case Qt::Key_Home: vkey = VTERM_KEY_HOME; break;
    case Qt::Key_End: vkey = VTERM_KEY_END; break;
    case Qt::Key_PageUp: vkey = VTERM_KEY_PAGEUP; break;
    case Qt::Key_PageDown: vkey = VTERM_KEY_PAGEDOWN; break;
    default: break;
    }
    if (vkey != VTERM_KEY_NONE) {
        // libvterm picks the sequence, since it knows the modes the peer has set, such as
        // application cursor keys.
        vterm_keyboard_key(m_vt, vkey, mod);
        return;
    }
    // Maps the letters to control codes 1 to 26: Ctrl+C sends 3.
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) {
        SendKeyBytes(QByteArray(1, char(key - Qt::Key_A + 1)), false);
        return;
    }
    const QString text = e->text();
    // Modifier keys pressed alone, for example, carry no text.
    if (text.isEmpty())
        return;
    // Alt is sent as an escape in front of the character, so Alt+x arrives as ESC x.
    if (mods & Qt::AltModifier)
        SendKeyBytes("\x1b", false);
    SendText(text);
}

// ---------------------------------------------------------------- selection, clipboard

QPoint TnEmulVT::CellOfPoint(const QPoint &p) const
{
    // Half a cell is added to find the nearest cell border: with 8-pixel cells x = 11 gives 1 and
    // x = 13 gives 2. The column may equal m_cols, because a selection's end is exclusive.
    const int col = std::clamp((p.x() + m_cellW / 2) / m_cellW, 0, m_cols);
    const int row = std::clamp(p.y() / m_cellH, 0, m_rows - 1);
    return {col, int(m_backLines.size()) - m_viewOffset + row};
}

// The ends may come in either order, since the readers sort them. Equal ends mean no selection.
void TnEmulVT::Select(int line1, int col1, int line2, int col2)
{
    m_selFrom = QPoint(col1, line1);
    m_selTo = QPoint(col2, line2);
    m_hasSelection = m_selFrom != m_selTo;
    viewport()->update();
}

QString TnEmulVT::SelectedText() const
{
    if (!m_hasSelection)
        return {};
    QPoint a = m_selFrom, b = m_selTo;
    if (b.y() < a.y() || (b.y() == a.y() && b.x() < a.x()))
        std::swap(a, b);
    QStringList lines;
    for (int line = a.y(); line <= b.y(); ++line) {
        const QString text = LineText(line);
        const int from = line == a.y() ? a.x() : 0;
        // Lines before the last run to the end of their trimmed text. If the selection starts at
        // column 70 of a line with 20 characters, 20 - 70 is raised to 0 and the line adds an
        // empty entry, so its line break survives.
        const int to = line == b.y() ? b.x() : int(text.size());
        lines << text.mid(from, std::max(0, to - from));
    }
    return lines.join(QLatin1Char('\n'));
}

void TnEmulVT::CopyToClipboard()
{
    const QString text = SelectedText();
    // An empty selection leaves the clipboard's content alone.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TnEmulVT::PasteFromClipboard()
{
    if (!IsConnected())
        return;
    QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Line ends become what the Return key sends. The pairs must be replaced first, or "\r\n"
    // would turn into two returns.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // If the peer has asked for bracketed paste, libvterm emits marks here and at the end call.
    // They reach the session through Output, so SendText has to stand between the two calls.
    vterm_keyboard_start_paste(m_vt);
    SendText(text);
    vterm_keyboard_end_paste(m_vt);
}

void TnEmulVT::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        // The selection starts empty, so a plain click removes the old one.
        m_selFrom = m_selTo = CellOfPoint(e->pos());
        m_selecting = true;
        m_hasSelection = false;
        viewport()->update();
    } else if (e->button() == Qt::MiddleButton) {
        PasteFromClipboard();
    }
    QAbstractScrollArea::mousePressEvent(e);
}

void TnEmulVT::mouseMoveEvent(QMouseEvent *e)
{
    if (m_selecting) {
        m_selTo = CellOfPoint(e->pos());
        // Dragging back to the starting point leaves nothing selected.
        m_hasSelection = m_selFrom != m_selTo;
        viewport()->update();
    }
}

void TnEmulVT::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_selecting && e->button() == Qt::LeftButton) {
        m_selecting = false;
        // On platforms with a separate mouse selection, such as X11, the text goes there; the
        // normal clipboard stays as it is.
        if (m_hasSelection && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
    }
}

void TnEmulVT::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("Kopieren"), this, [this] { CopyToClipboard(); });
    copy->setEnabled(m_hasSelection);
    QAction *paste = menu.addAction(QStringLiteral("Einfügen"), this, [this] { PasteFromClipboard(); });
    // The state is taken when the menu opens. The connection may end while it is shown, but
    // PasteFromClipboard tests it again.
    paste->setEnabled(IsConnected());
    menu.exec(e->globalPos());
}

void TnEmulVT::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    // libvterm reports the focus to the peer only if the peer has asked for it. The repaint is
    // needed because the cursor's shape depends on the focus.
    vterm_state_focus_in(vterm_obtain_state(m_vt));
    viewport()->update();
}

void TnEmulVT::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    vterm_state_focus_out(vterm_obtain_state(m_vt));
    viewport()->update();
}

} // namespace vnt
