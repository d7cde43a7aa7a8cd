#pragma once
// A read-only viewer of a file or byte value of any size, as text lines, raw
// binary lines or a hex dump (offset, hex and character columns). Lines come
// from a file-backed store (VNTViewStrings.h) and only the visible ones are
// painted. The user scrolls with keys, scroll bars and the wheel, selects bytes
// with the mouse, copies them and drags them out as text. Text mode can be
// coloured (VNTViewHighlight.h). Byte positions are 64-bit.
#include "workbench/VNTDragSource.h"
#include "workbench/VNTViewHighlight.h"
#include "workbench/VNTViewStrings.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace vnt {

enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomViewer : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The scroll bars' fixed range, whatever the size of the content.
    static constexpr int kThumbRange = 127;
    static constexpr int kHStep = 8;

    explicit TCustomViewer(QWidget *parent = nullptr);
    ~TCustomViewer() override;

    TViewStrings &Lines() { return *m_lines; }
    const TViewStrings &Lines() const { return *m_lines; }

    // Nothing for a missing file.
    virtual void LoadFromFile(const std::string &name);
    // The same, a UTF-16 text as its bytes.
    void LoadBytesFromFile(const std::string &name);
    // Copies the stream from its position.
    virtual void LoadFromStream(QIODevice &stream);
    std::string GetFileName() const { return m_lines->FileName(); }

    TViewMode ViewMode() const { return m_mode; }
    void SetViewMode(TViewMode mode);
    int BinaryLineLength() const { return m_lines->BinaryLineLength(); }
    void SetBinaryLineLength(int n);
    int LineLength() const { return m_lines->TextLineLength(); }
    void SetLineLength(int n);
    int TabLength() const { return m_lines->TabLength(); }
    void SetTabLength(int n);
    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void SetScrollBars(TScrollStyle s);

    // Selection: bytes from SelStart up to, not including, SelEnd.
    std::int64_t SelStart() const { return std::min(m_anchor, m_caret); }
    std::int64_t SelEnd() const { return std::max(m_anchor, m_caret); }
    std::int64_t SelLength() const { return SelEnd() - SelStart(); }
    void SetSelection(std::int64_t anchor, std::int64_t caret);
    void SetSelLength(std::int64_t n) { SetSelection(m_anchor, m_anchor + n); }
    std::string GetSelText() const;
    void CopyToClipboard();
    // Every byte, the last one included.
    void SelectAll();

    // Scroll position: horizontal offset in pixels and top line.
    int HorzOffset() const { return m_hOffset; }
    int TopLine() const { return m_topLine; }
    void SetTopLeft(int hOffset, int topLine);
    int TopLineLimit() const;
    int HorzLimit() const;
    void ScrollInView();

    // Byte position under a viewport point, and the point of a position.
    virtual std::int64_t GetIndexFromPos(int x, int y) const;
    QPoint GetPosFromIndex(std::int64_t position) const;
    int LineHeight() const;

    void StartUpdate() { ++m_updateLock; }
    void EndUpdate();

    // Colouring of text mode.
    bool DoHighlight() const { return m_doHighlight; }
    void SetDoHighlight(bool on);
    TEditStrings &Commands() { return m_commands; }
    TEditStrings &Digits() { return m_digits; }
    TEditStrings &Symbols() { return m_symbols; }
    void SetStringChar(char c);
    void SetRemCommand(const std::string &text);
    void SetRemChar(char c);
    void SetRemCharEnd(char c);
    const THighlightRules &Rules() const { return m_rules; }
    const std::vector<TCommentBlock> &CommentBlocks() const { return m_blocks; }
    virtual void ScanRemBlocks();
    // Coloured ranges of a text line as painted (empty unless colouring applies).
    std::vector<THighlightToken> LineTokens(int line) const;

    QColor HighLightColor{0, 0, 128};
    QColor DigitColor{128, 0, 0};
    QColor SymbolColor{255, 0, 0};
    QColor StringColor{128, 0, 128};
    QColor CommentColor{192, 192, 192};

    // A menu of the owner shown instead of the viewer's own copy/select menu.
    QMenu *PopupMenu = nullptr;
    TDropTextSource &DropSource() { return *m_dropSource; }

    std::function<void()> OnScrolled;
    TViewStrings::TGaugeEvent OnProgress;
    std::function<void(TViewMode oldMode, TViewMode newMode, bool &allow)> OnViewModeChanging;
    std::function<void()> OnViewModeChanged;

    // The private menu's actions ("Kopieren", "Alles markieren"), enabled as they apply.
    QAction *CopyAction() const { return m_actCopy; }
    QAction *SelectAllAction() const { return m_actSelectAll; }
    void UpdateMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int, int) override {}
    virtual void MoveTopLeft(int hOffset, int topLine);
    // Called after every change of the selection.
    virtual void SelectionChanged() {}

private:
    void load(const std::function<void()> &loadStore);
    QFont viewFont() const;
    QString displayText(const std::string &bytes) const;
    int textWidth(const QString &s) const;
    int fullLines() const;
    int clientWidth() const;
    void recalcWidest();
    void updateBars();
    void onBarAction(Qt::Orientation o, int action);
    void repaintLines(std::int64_t from, std::int64_t to);
    void autoScroll();
    // Raw byte column of a display column in a text line with tabs, and back.
    int rawToDisplay(int line, int rawCol) const;
    int displayToRaw(int line, int displayCol) const;
    std::vector<std::pair<int, int>> blockParts(int line) const;
    void rulesChanged();

    TViewStrings *m_lines;
    TViewMode m_mode = vmText;
    TScrollStyle m_scrollBars = TScrollStyle::ssBoth;
    std::int64_t m_anchor = 0;
    std::int64_t m_caret = 0;
    int m_hOffset = 0;
    int m_topLine = 0;
    int m_mouseState = 0; // 0 idle, 1 selecting, 2 pressed inside the selection
    QPoint m_pressPoint;
    QPoint m_lastPoint;
    QTimer m_selectTimer;
    int m_widest = 0;
    int m_updateLock = 0;
    bool m_inBarAction = false;
    int m_offsetColWidth = 0;
    int m_hexColWidth = 0;
    int m_marginLeft = 0, m_marginTop = 0;

    bool m_doHighlight = false;
    TEditStrings m_commands, m_digits, m_symbols;
    THighlightRules m_rules;
    char m_remChar = 0, m_remCharEnd = 0;
    std::vector<TCommentBlock> m_blocks;

    TDropTextSource *m_dropSource;
    QMenu *m_menu;
    QAction *m_actCopy;
    QAction *m_actSelectAll;
};

class TViewer : public TCustomViewer {
    Q_OBJECT
public:
    explicit TViewer(QWidget *parent = nullptr);
};

} // namespace vnt
