#pragma once
// Text grid for small editable tables in tool windows: a string and an object
// per cell, rows and columns as string lists, moving rows and columns with
// their data, banded odd rows, and an in-place editor whose arrow keys leave
// the cell at the text's edge. A click selects; only a double click edits.
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTableView>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace vnt {

class TVNTStringGrid;
class TVNTStringGridModel;

class EInvalidGridOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TGridOption : unsigned {
    goEditing = 1u << 0,
    goRowSelect = 1u << 1,
    goAlwaysShowEditor = 1u << 2,
    goColMoving = 1u << 3,
    goRowMoving = 1u << 4,
};
using TGridOptions = unsigned;

// State of a cell handed to OnDrawCell.
enum TGridDrawStateFlag : unsigned {
    gdSelected = 1u << 0,
    gdFocused = 1u << 1,
    gdFixed = 1u << 2,
};
using TGridDrawState = unsigned;

// A row or column of the grid seen as a string list.
class TVNTStringGridStrings {
public:
    TVNTStringGridStrings(TVNTStringGrid *grid, int index) : m_grid(grid), m_index(index) {}
    int Count() const;
    QString Strings(int i) const;
    void SetStrings(int i, const QString &s);
    void *Objects(int i) const;
    void SetObjects(int i, void *o);
    // Stores s in the first empty cell (an empty s as one blank); -1 when none is empty.
    int Add(const QString &s);
    void Clear();
    [[noreturn]] void Insert(int i, const QString &s);
    [[noreturn]] void Delete(int i);
    // Copies the first entries (as many as both have), objects included.
    void Assign(const QStringList &source, const std::vector<void *> &objects = {});
    void BeginUpdate();
    void EndUpdate();
    QStringList ToStringList() const;

private:
    // Positive n: row n - 1; negative v: column ~v.
    int col(int i) const { return m_index > 0 ? i : ~m_index; }
    int row(int i) const { return m_index > 0 ? m_index - 1 : i; }
    TVNTStringGrid *m_grid;
    int m_index;
};

// The editor: hands navigation keys back to the grid at the text's edges.
class TVNTInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    TVNTInplaceEdit(TVNTStringGrid *grid, QWidget *parent);
    bool AtLeftEdge() const;
    bool AtRightEdge() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    TVNTStringGrid *m_grid;
};

class TVNTStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TVNTStringGrid(QWidget *parent = nullptr);
    ~TVNTStringGrid() override;

    virtual QString GetCells(int col, int row) const;
    virtual void SetCells(int col, int row, const QString &s);
    virtual void *GetObjects(int col, int row) const;
    virtual void SetObjects(int col, int row, void *o);
    virtual TVNTStringGridStrings &GetRows(int row);
    virtual TVNTStringGridStrings &GetCols(int col);
    void SetRows(int row, const QStringList &s) { GetRows(row).Assign(s); }
    void SetCols(int col, const QStringList &s) { GetCols(col).Assign(s); }

    int ColCount() const { return m_colCount; }
    void SetColCount(int n);
    int RowCount() const { return m_rowCount; }
    void SetRowCount(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    TGridOptions Options() const { return m_options; }
    void SetOptions(TGridOptions o);
    bool DefaultDrawing = true;
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);

    bool Colorize() const { return m_colorize; }
    void SetColorize(bool on);

    int Col() const { return currentIndex().isValid() ? currentIndex().column() : -1; }
    int Row() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    void SetCurrent(int col, int row);

    void InvalidateCol(int col);
    void InvalidateRow(int row);
    // Moves the data of a column or row (as dragging does), then fires the event.
    void ColumnMoved(int from, int to);
    void RowMoved(int from, int to);
    virtual void DrawSingleCell(int col, int row, bool &canDraw);

    // Background a cell is painted with before its text (silver bands, fixed cells).
    QColor CellBackground(int col, int row) const;
    // The in-place editor while it is open.
    TVNTInplaceEdit *InplaceEditor() const { return m_editor; }
    // Opens the editor on the current cell.
    void ShowEditor();
    // Takes the open editor's text into its cell and closes it (however the
    // user was about to end the edit).
    void EndEdit();
    // Counters for repaint checks.
    int FullRepaints() const { return m_fullRepaints; }
    int CellWrites() const { return m_cellWrites; }

    std::function<void()> OnColWidthChanged;
    std::function<void(int col, int row, bool &canDraw)> OnDrawSingleCell;
    // Runs for every painted cell after the grid's own drawing; with DefaultDrawing
    // off the grid draws nothing and the handler paints the whole cell.
    std::function<void(QPainter &painter, int col, int row, const QRect &rect, TGridDrawState state)> OnDrawCell;
    std::function<void(int from, int to)> OnColumnMoved;
    std::function<void(int from, int to)> OnRowMoved;
    std::function<void(int col, int row, QString &text)> OnGetEditText;
    std::function<void(int col, int row, const QString &text)> OnSetEditText;
    // Keys seen by the editor before its own handling; setting key to 0 consumes it.
    std::function<void(int &key, Qt::KeyboardModifiers mods)> OnKeyDown;

    // The grid's own key handling for a key the editor hands back.
    void GridKey(QKeyEvent *e);
    // Whether the current cell's text may change.
    virtual bool CanEditModify() const;

protected:
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    // With goColMoving a column is dragged by its cell in a fixed row, with
    // goRowMoving a row by its cell in a fixed column.
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    friend class TVNTStringGridStrings;
    friend class TVNTStringGridModel;
    friend class TVNTGridDelegate;
    friend class TVNTInplaceEdit;
    struct Cell {
        QString text;
        void *object = nullptr;
    };
    void cellUpdate(int col, int row);
    void repaintAll();
    QString getEditText(int col, int row);
    void setEditText(int col, int row, const QString &value);
    void beginViewUpdate() { m_updating = true; }
    void endViewUpdate();
    // The column or row a drag now points at, kept inside the movable ones.
    int moveTarget(const QPoint &pos) const;
    enum class Moving { None, Col, Row };

    std::map<int, std::map<int, Cell>> m_data; // row -> column -> cell
    std::map<int, std::unique_ptr<TVNTStringGridStrings>> m_rowViews, m_colViews;
    TVNTStringGridModel *m_model = nullptr;
    QPointer<TVNTInplaceEdit> m_editor;
    int m_colCount = 5, m_rowCount = 5, m_fixedCols = 1, m_fixedRows = 1;
    TGridOptions m_options = 0;
    QColor m_color;
    bool m_colorize = false;
    bool m_updating = false;
    bool m_repaintNeeded = false;
    int m_editUpdate = 0;
    int m_fullRepaints = 0;
    int m_cellWrites = 0;
    Moving m_moving = Moving::None;
    int m_moveFrom = -1;
};

} // namespace vnt
