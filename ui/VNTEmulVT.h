#pragma once
// TnEmulVT: a VT terminal on a telnet session. libvterm keeps the screen and
// parses the escape sequences, TTelnetSession speaks telnet; the widget paints
// the cells, maps keys, keeps the scroll-back, copies and pastes, and tells the
// peer its size whenever the screen changes size.
//
// Typed text is echoed locally only when asked to, only while the peer does not
// echo, and never at a password prompt; nothing typed is logged.
#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vnt {

class TTelnetSession;

class TnEmulVT : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TnEmulVT(QWidget *parent = nullptr);
    ~TnEmulVT() override;

    // Session.
    QString HostName;
    QString Port = QStringLiteral("telnet");
    // Raises OnSetting with the host name when it is set (the per-host settings).
    void RestoreOptions();
    // Starts connecting to HostName:Port; throws std::runtime_error for an empty
    // host or an unknown port. An open session is closed first.
    void Connect();
    void Disconnect();
    bool IsConnected() const;
    TTelnetSession &Session() { return *m_session; }
    std::function<void(TnEmulVT *)> OnSessionConnected;
    std::function<void(TnEmulVT *, const QString &error)> OnSessionClosed;
    std::function<void(TnEmulVT *, const QString &host)> OnSetting;

    // Display and keyboard options.
    void SetUpperLock(bool on) { m_upperLock = on; }
    void SetLocalEcho(bool on) { m_localEcho = on; }
    void SetAutoCR(bool on) { m_autoCR = on; }
    void SetAutoLF(bool on) { m_autoLF = on; }
    void SetXlat(bool on);
    void SetMonoChrome(bool on);
    void SetGraphicDraw(bool on);
    // 0 SCO, 1 VT100, 2 A11: what the function keys send.
    void SetKeys(int keys) { m_keys = keys; }
    void SetRows(int rows) { ResizeScreen(rows, m_cols); }
    void SetCols(int cols) { ResizeScreen(m_rows, cols); }
    // Cell sizes stay within what a screen can show: larger values are clamped.
    static constexpr int kMaxLineHeight = 200; // pixels
    static constexpr double kMaxZoom = 10.0;
    void SetLineHeight(int pixels);
    void SetLineZoom(double zoom);
    void SetCharZoom(double zoom);
    void SetTermFont(const QFont &font);
    // Lines kept above the screen; 0 keeps none.
    void SetBackRows(int rows);
    // Shows the screen scrolled back by this many lines (0: the live screen).
    void SetScrollBack(int lines);

    bool UpperLock() const { return m_upperLock; }
    bool LocalEcho() const { return m_localEcho; }
    bool AutoCR() const { return m_autoCR; }
    bool AutoLF() const { return m_autoLF; }
    bool Xlat() const { return m_xlat; }
    bool MonoChrome() const { return m_mono; }
    bool GraphicDraw() const { return m_graphic; }
    int Keys() const { return m_keys; }
    int Rows() const { return m_rows; }
    int Cols() const { return m_cols; }
    int LineHeight() const { return m_lineHeight; }
    double LineZoom() const { return m_lineZoom; }
    double CharZoom() const { return m_charZoom; }
    QFont TermFont() const { return m_font; }
    int BackRows() const { return m_backRows; }
    int ScrollBack() const { return m_viewOffset; }
    int ScrollBackCount() const { return int(m_backLines.size()); }
    QSize CellSize() const { return {m_cellW, m_cellH}; }

    // Empties the screen and the scroll-back.
    void Clear();
    // Text the peer sent, as received (the session's data path; also for tests).
    void Feed(const char *data, std::size_t size);
    // The live screen's rows as text, trailing blanks cut.
    QStringList ScreenText() const;
    // A line counted from the oldest scroll-back line; the screen follows it.
    QString LineText(int absLine) const;
    // Whether the cursor sits after a password prompt.
    bool AtPasswordPrompt() const;

    // Selection in absolute lines (see LineText), end exclusive in columns.
    void Select(int line1, int col1, int line2, int col2);
    QString SelectedText() const;
    void CopyToClipboard();
    void PasteFromClipboard();
    // Sends text as if typed (upper-case lock and echo apply).
    void SendText(const QString &text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    // One cell as kept in the scroll-back and read for painting.
    struct TCell {
        char32_t ch = 0;
        std::uint8_t attrs = 0; // bits: 1 bold, 2 underline, 4 italic, 8 reverse, 16 strike, 32 wide
        std::uint8_t fgType = 0, fgA = 0, fgB = 0, fgC = 0; // a VTermColor, flat
        std::uint8_t bgType = 0, bgA = 0, bgB = 0, bgC = 0;
    };
    using TLine = std::vector<TCell>;

    friend struct TnEmulVTCallbacks; // libvterm's screen and output callbacks

    void ResizeScreen(int rows, int cols);
    // As many rows and columns as the window shows.
    void FitToWindow();
    void UpdateMetrics();
    void ScheduleRepaint();
    void UpdateScrollBar();
    void SendKeyBytes(const QByteArray &bytes, bool echo);
    void Echo(const QByteArray &bytes);
    TCell CellAt(int absLine, int col) const;
    TCell ScreenCell(int row, int col) const;
    QColor ColorOf(std::uint8_t type, std::uint8_t a, std::uint8_t b, std::uint8_t c, bool fg) const;
    QPoint CellOfPoint(const QPoint &p) const; // (col, absLine)
    bool IsSelected(int absLine, int col) const;
    static bool IsLineGraphic(char32_t ch);
    void DrawLineGraphic(QPainter &p, char32_t ch, const QRect &r, const QColor &color) const;
    void SessionClosed(const QString &error);

    VTerm *m_vt = nullptr;
    VTermScreen *m_screen = nullptr;
    TTelnetSession *m_session = nullptr;
    int m_rows = 25, m_cols = 80;
    bool m_upperLock = false, m_localEcho = false, m_autoCR = false, m_autoLF = false;
    bool m_xlat = false, m_mono = false, m_graphic = false;
    int m_keys = 1;
    int m_lineHeight = 12;
    double m_lineZoom = 1.0, m_charZoom = 1.0;
    QFont m_font;
    int m_cellW = 8, m_cellH = 16, m_ascent = 12;
    bool m_fontFitsCells = false;
    int m_backRows = 1000;
    int m_viewOffset = 0;
    std::deque<TLine> m_backLines;
    bool m_dirty = false;
    QTimer m_repaint;
    bool m_cursorVisible = true;
    int m_cursorRow = 0, m_cursorCol = 0;
    bool m_selecting = false;
    bool m_hasSelection = false;
    QPoint m_selFrom, m_selTo; // (col, absLine)
    std::uint64_t m_received = 0;

public:
    // Bytes the peer sent so far (after the protocol is taken out).
    std::uint64_t BytesReceived() const { return m_received; }
};

} // namespace vnt
