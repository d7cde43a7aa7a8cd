/*
 * Implements a string grid on top of QTableView, with texts and object pointers kept in a sparse
 * map of rows, then columns, inside the grid. The model stores nothing and reads through to the
 * grid, while the delegate paints cells and creates the in-place editor. Writes end in cellUpdate,
 * which notifies the model at once or, during a view update, leaves one repaint for its end. The
 * editor hands navigation keys to GridKey, which commits and closes it before the table moves the
 * current cell. Moving a column or row re-keys the map, resets the model and then tells the
 * handler.
 */
#include "ui/VNTGrids.h"

#include "core/VNTBuiltinTexts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace vnt {

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);

// Moves the entry at `from` to `to` in a sparse list, shifting those between.
template <class T>
void moveSparse(std::map<int, T> &m, int from, int to)
{
    // Map keys cannot change in place, so a new map is built and swapped in. Moving 1 to 3 in
    // {1:a, 2:b, 3:c} sends b to 1, c to 2 and a to 3. No two entries get the same key, and absent
    // cells stay absent, shifted like the rest.
    if (from == to) return;
    std::map<int, T> out;
    for (auto &[k, v] : m) {
        int nk = k;
        if (k == from)
            nk = to;
        else if (from < to && k > from && k <= to)
            nk = k - 1;
        else if (from > to && k >= to && k < from)
            nk = k + 1;
        out.emplace(nk, std::move(v));
    }
    m.swap(out);
}

} // namespace

// Holds no cells of its own, so the grid must report each change through changed() or resetAll()
// for the view to notice it. It is a child of the grid and dies with it.
class TVNTStringGridModel : public QAbstractTableModel {
public:
    explicit TVNTStringGridModel(TVNTStringGrid *g) : QAbstractTableModel(g), m_grid(g) {}
    int rowCount(const QModelIndex &p) const override { return p.isValid() ? 0 : m_grid->m_rowCount; }
    int columnCount(const QModelIndex &p) const override { return p.isValid() ? 0 : m_grid->m_colCount; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (!i.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        return m_grid->GetCells(i.column(), i.row());
    }
    Qt::ItemFlags flags(const QModelIndex &i) const override
    {
        if (!i.isValid()) return Qt::NoItemFlags;
        // Fixed cells can be neither selected nor edited, even with goEditing set.
        if (i.row() < m_grid->m_fixedRows || i.column() < m_grid->m_fixedCols) return Qt::ItemIsEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_grid->m_options & goEditing) f |= Qt::ItemIsEditable;
        return f;
    }
    // Takes the column first, as the grid does, whereas index() wants the row first.
    void changed(int col, int row) { emit dataChanged(index(row, col), index(row, col)); }
    void resetAll()
    {
        // A reset makes the view drop its selection and current cell.
        beginResetModel();
        endResetModel();
    }

private:
    TVNTStringGrid *m_grid;
};

// Connects Qt's editing steps to the grid: the editor is created here, filled from getEditText and
// written back through setEditText. It also paints the cells.
class TVNTGridDelegate : public QStyledItemDelegate {
public:
    explicit TVNTGridDelegate(TVNTStringGrid *g) : QStyledItemDelegate(g), m_grid(g) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *e = new TVNTInplaceEdit(m_grid, parent);
        // The grid keeps the pointer so that cellUpdate, GridKey and EndEdit can reach the open
        // editor.
        m_grid->m_editor = e;
        return e;
    }
    void setEditorData(QWidget *editor, const QModelIndex &i) const override
    {
        // While setEditText writes the cell, the model's change signal leads back here; refilling
        // the editor then would overwrite what is being committed.
        if (m_grid->m_editUpdate > 0) return;
        static_cast<QLineEdit *>(editor)->setText(m_grid->getEditText(i.column(), i.row()));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &i) const override
    {
        // Bypasses the model, which does not implement setData.
        m_grid->setEditText(i.column(), i.row(), static_cast<QLineEdit *>(editor)->text());
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Navigation keys are the editor's own business (see TVNTInplaceEdit).
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent *>(e)->key();
            // Returning false lets the key go on to the editor. The base filter would otherwise
            // take Tab and Escape for itself; Return and Enter are left to it to commit and close.
            if (k != Qt::Key_Return && k != Qt::Key_Enter) return false;
        }
        return QStyledItemDelegate::eventFilter(o, e);
    }
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &i) const override
    {
        const int c = i.column(), r = i.row();
        const bool fixed = r < m_grid->m_fixedRows || c < m_grid->m_fixedCols;
        const bool selected = !fixed && (opt.state & QStyle::State_Selected);
        // The handler runs after the default drawing and so paints over it; with DefaultDrawing
        // off it has the cell to itself. Each part saves and restores the painter, so pen or brush
        // changes do not leak into the next cell.
        if (m_grid->DefaultDrawing) {
            p->save();
            p->fillRect(opt.rect, selected ? opt.palette.color(QPalette::Highlight) : m_grid->CellBackground(c, r));
            p->setPen(selected ? opt.palette.color(QPalette::HighlightedText) : opt.palette.color(QPalette::Text));
            p->drawText(opt.rect.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, m_grid->GetCells(c, r));
            p->restore();
        }
        if (m_grid->OnDrawCell) {
            TGridDrawState state = 0;
            if (selected)
                state |= gdSelected;
            if (fixed)
                state |= gdFixed;
            if (m_grid->currentIndex() == i)
                state |= gdFocused;
            p->save();
            m_grid->OnDrawCell(*p, c, r, opt.rect, state);
            p->restore();
        }
    }

private:
    TVNTStringGrid *m_grid;
};

// ---- row and column views ----

int TVNTStringGridStrings::Count() const
{
    // The sign of m_index tells the direction: GetRows passes row + 1 and GetCols passes ~col, so
    // row 0 is 1 and column 0 is -1. A row view is as long as the grid has columns, and the
    // reverse.
    return m_index > 0 ? m_grid->ColCount() : m_grid->RowCount();
}

QString TVNTStringGridStrings::Strings(int i) const { return m_grid->GetCells(col(i), row(i)); }
void TVNTStringGridStrings::SetStrings(int i, const QString &s) { m_grid->SetCells(col(i), row(i), s); }
void *TVNTStringGridStrings::Objects(int i) const { return m_grid->GetObjects(col(i), row(i)); }
void TVNTStringGridStrings::SetObjects(int i, void *o) { m_grid->SetObjects(col(i), row(i), o); }

int TVNTStringGridStrings::Add(const QString &s)
{
    // Fills the first empty cell instead of growing the list. An empty string is stored as one
    // blank, so that the next Add sees the cell as taken; -1 means that no cell was free.
    for (int i = 0; i < Count(); ++i) {
        if (Strings(i).isEmpty()) {
            SetStrings(i, s.isEmpty() ? QStringLiteral(" ") : s);
            return i;
        }
    }
    return -1;
}

void TVNTStringGridStrings::Clear()
{
    // A row's cells sit together in one map, so they are blanked there directly, including any
    // beyond the column count. A column is spread over all rows and goes through the setters cell
    // by cell.
    if (m_index > 0) {
        auto it = m_grid->m_data.find(row(0));
        if (it == m_grid->m_data.end()) return;
        BeginUpdate();
        for (auto &[c, cell] : it->second) {
            cell = {};
            m_grid->cellUpdate(c, row(0));
        }
        EndUpdate();
    } else {
        BeginUpdate();
        for (int i = 0; i < Count(); ++i) {
            SetObjects(i, nullptr);
            SetStrings(i, {});
        }
        EndUpdate();
    }
}

// A view's length is the grid's own column or row count, so single entries cannot be inserted or
// removed, and both calls throw.
void TVNTStringGridStrings::Insert(int, const QString &) { throw EInvalidGridOperation(BuiltinText(69345)); }
void TVNTStringGridStrings::Delete(int) { throw EInvalidGridOperation(BuiltinText(69345)); }

void TVNTStringGridStrings::Assign(const QStringList &source, const std::vector<void *> &objects)
{
    BeginUpdate();
    // Surplus source strings are dropped, and cells past the end of the source keep their content:
    // 3 strings into 5 cells leave the last two alone. Where the object list is shorter, the
    // object becomes null.
    const int n = std::min(Count(), static_cast<int>(source.size()));
    for (int i = 0; i < n; ++i) {
        SetStrings(i, source[i]);
        SetObjects(i, i < static_cast<int>(objects.size()) ? objects[static_cast<size_t>(i)] : nullptr);
    }
    EndUpdate();
}

void TVNTStringGridStrings::BeginUpdate() { m_grid->beginViewUpdate(); }
void TVNTStringGridStrings::EndUpdate() { m_grid->endViewUpdate(); }

QStringList TVNTStringGridStrings::ToStringList() const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i) out << Strings(i);
    return out;
}

// ---- editor ----

TVNTInplaceEdit::TVNTInplaceEdit(TVNTStringGrid *grid, QWidget *parent) : QLineEdit(parent), m_grid(grid)
{
    setFrame(false);
}

bool TVNTInplaceEdit::AtLeftEdge() const
{
    // A fully selected text counts as being at the edge on the side where the cursor stands; with
    // a partial selection the key stays in the editor. In an empty editor both edges hold.
    const bool noSel = !hasSelectedText();
    const bool all = hasSelectedText() && selectionStart() == 0 && selectedText().size() == text().size();
    return cursorPosition() == 0 && (noSel || all);
}

bool TVNTInplaceEdit::AtRightEdge() const
{
    const bool noSel = !hasSelectedText();
    const bool all = hasSelectedText() && selectionStart() == 0 && selectedText().size() == text().size();
    return cursorPosition() == text().size() && (noSel || all);
}

void TVNTInplaceEdit::keyPressEvent(QKeyEvent *e)
{
    // A copy, because OnKeyDown may change it; a handler sets it to 0 to swallow the key.
    int key = e->key();
    // Keys on the numeric pad carry an extra modifier, which would make the comparison with
    // NoModifier below fail.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    bool toGrid = false;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        toGrid = !(mods & Qt::AltModifier);
        break;
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        toGrid = true;
        break;
    case Qt::Key_Left:
    case Qt::Key_Home:
        // Left and Home leave the cell when there is nothing further left to reach, or at once
        // with Ctrl; Right and End mirror this.
        toGrid = ctrl || AtLeftEdge();
        break;
    case Qt::Key_Right:
    case Qt::Key_End:
        toGrid = ctrl || AtRightEdge();
        break;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier)
            toGrid = true;
        else if (mods == Qt::ShiftModifier && !m_grid->CanEditModify())
            return;
        break;
    case Qt::Key_Delete:
        if (ctrl)
            toGrid = true;
        else if (!m_grid->CanEditModify())
            return;
        break;
    case Qt::Key_F2:
        if (m_grid->OnKeyDown) m_grid->OnKeyDown(key, mods);
        // If the handler left the key alone, F2 in an open editor drops the selection and puts the
        // cursor at the end of the text.
        if (key == Qt::Key_F2) {
            deselect();
            setCursorPosition(static_cast<int>(text().size()));
            return;
        }
        break;
    default:
        break;
    }
    if (toGrid) {
        // GridKey closes this editor, so nothing after the call may rely on it still being in use.
        m_grid->GridKey(e);
        return;
    }
    if (m_grid->OnKeyDown) {
        m_grid->OnKeyDown(key, mods);
        if (key == 0) return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---- grid ----

TVNTStringGrid::TVNTStringGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new TVNTStringGridModel(this);
    setModel(m_model);
    setItemDelegate(new TVNTGridDelegate(this));
    // The grid's own fixed rows and columns take the place of Qt's headers, which stay in use for
    // section sizes. InvalidateCol and InvalidateRow estimate with the same 24 and 64 pixels.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    setTabKeyNavigation(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    m_color = palette().color(QPalette::Base);
    // Also replaces Qt's default edit triggers, so a new grid cannot be edited until goEditing is
    // set.
    SetOptions(0);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (OnColWidthChanged) OnColWidthChanged();
    });
}

TVNTStringGrid::~TVNTStringGrid() = default;

QString TVNTStringGrid::GetCells(int col, int row) const
{
    // Looks up with find, so reading an absent cell adds no entry to the sparse map.
    const auto r = m_data.find(row);
    if (r == m_data.end()) return {};
    const auto c = r->second.find(col);
    return c == r->second.end() ? QString() : c->second.text;
}

void *TVNTStringGrid::GetObjects(int col, int row) const
{
    const auto r = m_data.find(row);
    if (r == m_data.end()) return nullptr;
    const auto c = r->second.find(col);
    return c == r->second.end() ? nullptr : c->second.object;
}

void TVNTStringGrid::SetCells(int col, int row, const QString &s)
{
    // Creates the row and cell entries as needed, without checking them against the counts. The
    // two view calls are made just so that the views exist, and the write counter rises even when
    // the text is unchanged.
    m_data[row][col].text = s;
    GetCols(col);
    GetRows(row);
    ++m_cellWrites;
    cellUpdate(col, row);
}

void TVNTStringGrid::SetObjects(int col, int row, void *o)
{
    m_data[row][col].object = o;
    GetCols(col);
    GetRows(row);
    cellUpdate(col, row);
}

TVNTStringGridStrings &TVNTStringGrid::GetRows(int row)
{
    auto &v = m_rowViews[row];
    // Views are made on first use and held by pointer, so a returned reference stays valid as the
    // map grows. A view names a position, not content: after RowMoved it shows whichever row is
    // there now.
    if (!v) v = std::make_unique<TVNTStringGridStrings>(this, row + 1);
    return *v;
}

TVNTStringGridStrings &TVNTStringGrid::GetCols(int col)
{
    auto &v = m_colViews[col];
    if (!v) v = std::make_unique<TVNTStringGridStrings>(this, ~col);
    return *v;
}

void TVNTStringGrid::cellUpdate(int col, int row)
{
    if (m_updating)
        m_repaintNeeded = true;
    else
        m_model->changed(col, row);
    // Keeps an open editor in step when code changes its cell; during setEditText the text comes
    // from that editor, so it is left alone.
    if (m_editor && Col() == col && Row() == row && m_editUpdate == 0) m_editor->setText(GetCells(col, row));
}

void TVNTStringGrid::endViewUpdate()
{
    // A flag, not a counter: the first end call closes the update even if begin was called twice,
    // and Clear and Assign on a view make such a call too.
    m_updating = false;
    if (m_repaintNeeded) {
        m_repaintNeeded = false;
        repaintAll();
    }
}

void TVNTStringGrid::repaintAll()
{
    ++m_fullRepaints;
    viewport()->update();
}

void TVNTStringGrid::SetColCount(int n)
{
    // At least one column remains. Cells beyond a smaller count stay in the map and show again
    // when the count grows; SetRowCount works the same way.
    m_colCount = std::max(1, n);
    m_model->resetAll();
}

void TVNTStringGrid::SetRowCount(int n)
{
    m_rowCount = std::max(1, n);
    m_model->resetAll();
}

void TVNTStringGrid::SetFixedCols(int n)
{
    m_fixedCols = std::max(0, n);
    m_model->resetAll();
}

void TVNTStringGrid::SetFixedRows(int n)
{
    m_fixedRows = std::max(0, n);
    m_model->resetAll();
}

void TVNTStringGrid::SetOptions(TGridOptions o)
{
    m_options = o;
    setSelectionBehavior((o & goRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    // A click only selects; editing starts by double click, F2 or typing.
    setEditTriggers((o & goEditing) ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                       | QAbstractItemView::AnyKeyPressed)
                                    : QAbstractItemView::NoEditTriggers);
    repaintAll();
}

void TVNTStringGrid::SetColor(const QColor &c)
{
    m_color = c;
    repaintAll();
}

void TVNTStringGrid::SetColorize(bool on)
{
    if (on == m_colorize) return;
    m_colorize = on;
    repaintAll();
}

void TVNTStringGrid::SetCurrent(int col, int row)
{
    setCurrentIndex(m_model->index(row, col));
}

QColor TVNTStringGrid::CellBackground(int col, int row) const
{
    // Fixed cells come first, then the stripes, then the plain colour. Stripes fall on odd row
    // numbers counted from the top of the grid, fixed rows included, and give way on a selected
    // row under goRowSelect.
    const bool fixed = row < m_fixedRows || col < m_fixedCols;
    if (fixed) return palette().color(QPalette::Button);
    const bool rowSelected = (m_options & goRowSelect) && selectionModel()->isSelected(m_model->index(row, col));
    if (DefaultDrawing && m_colorize && (row % 2) == 1 && !rowSelected) return kSilver;
    return m_color;
}

void TVNTStringGrid::InvalidateCol(int col)
{
    // Updates the area from the first visible movable cell to an estimated last one: a viewport
    // 240 pixels high reaches 240 / 24 + 1 = 11 rows below the top. rowAt gives -1 where there is
    // no row, hence the fallback to 0.
    const int top = rowAt(0) < 0 ? 0 : rowAt(0);
    const QRect a = visualRect(m_model->index(std::max(top, m_fixedRows), col));
    const QRect b = visualRect(m_model->index(std::min(m_rowCount - 1, top + viewport()->height() / 24 + 1), col));
    viewport()->update(a.united(b));
}

void TVNTStringGrid::InvalidateRow(int row)
{
    const int left = columnAt(0) < 0 ? 0 : columnAt(0);
    const QRect a = visualRect(m_model->index(row, std::max(left, m_fixedCols)));
    const QRect b = visualRect(m_model->index(row, std::min(m_colCount - 1, left + viewport()->width() / 64 + 1)));
    viewport()->update(a.united(b));
}

void TVNTStringGrid::ColumnMoved(int from, int to)
{
    // The column must be re-keyed in each stored row. The handler runs last and so finds the cells
    // already at their new places.
    for (auto &[r, cells] : m_data) moveSparse(cells, from, to);
    repaintAll();
    m_model->resetAll();
    if (OnColumnMoved) OnColumnMoved(from, to);
}

void TVNTStringGrid::RowMoved(int from, int to)
{
    // Rows are the outer keys, so a single pass moves them with all their cells.
    moveSparse(m_data, from, to);
    repaintAll();
    m_model->resetAll();
    if (OnRowMoved) OnRowMoved(from, to);
}

void TVNTStringGrid::DrawSingleCell(int col, int row, bool &canDraw)
{
    canDraw = true;
    if (OnDrawSingleCell) OnDrawSingleCell(col, row, canDraw);
}

QString TVNTStringGrid::getEditText(int col, int row)
{
    QColor c = m_color;
    if (m_colorize && row % 2 == 1) c = kSilver;
    QString text = GetCells(col, row);
    // Qt creates the editor before filling it, so m_editor is already the new one here and takes
    // the cell's stripe colour.
    if (m_editor) {
        QPalette p = m_editor->palette();
        p.setColor(QPalette::Base, c);
        m_editor->setPalette(p);
    }
    // The handler can put other text into the editor without touching the stored cell.
    if (OnGetEditText) OnGetEditText(col, row, text);
    return text;
}

void TVNTStringGrid::setEditText(int col, int row, const QString &value)
{
    // The counter stops the write from coming back into the editor through cellUpdate or
    // setEditorData. OnSetEditText runs after it drops, and also when the text did not change, so
    // a handler that sets the cell again does update an open editor.
    ++m_editUpdate;
    if (value != GetCells(col, row)) SetCells(col, row, value);
    --m_editUpdate;
    if (OnSetEditText) OnSetEditText(col, row, value);
}

void TVNTStringGrid::ShowEditor()
{
    if ((m_options & goEditing) && currentIndex().isValid()) edit(currentIndex());
}

void TVNTStringGrid::EndEdit()
{
    if (QWidget *ed = m_editor.data()) {
        // Commit must come first; closing alone would discard the typed text.
        commitData(ed);
        closeEditor(ed, QAbstractItemDelegate::NoHint);
    }
}

bool TVNTStringGrid::CanEditModify() const
{
    const QModelIndex i = currentIndex();
    return (m_options & goEditing) && i.isValid() && (m_model->flags(i) & Qt::ItemIsEditable);
}

void TVNTStringGrid::GridKey(QKeyEvent *e)
{
    if (m_editor) {
        QWidget *ed = m_editor.data();
        // Escape closes without committing, so the stored cell keeps its old text, and the key
        // goes no further.
        if (e->key() == Qt::Key_Escape) {
            closeEditor(ed, QAbstractItemDelegate::RevertModelCache);
            setFocus();
            return;
        }
        commitData(ed);
        closeEditor(ed, QAbstractItemDelegate::NoHint);
        setFocus();
    }
    // The table handles a copy, so whether it accepts or ignores the key does not alter the event
    // the editor received.
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text());
    QTableView::keyPressEvent(&copy);
    // By now the table has moved the current cell, so the editor reopens on the new one.
    if ((m_options & goAlwaysShowEditor) && e->key() != Qt::Key_Escape) ShowEditor();
}

int TVNTStringGrid::moveTarget(const QPoint &pos) const
{
    if (m_moving == Moving::Col) {
        const int c = columnAt(pos.x());
        const int last = m_colCount - 1;
        // No column under the pointer: left of the view means the first movable one, otherwise the
        // last. With 1 fixed column out of 5, a drop on column 0 gives 1 and one past the right
        // end gives 4. A drag starts on a movable column or row, so the lower clamp bound does not
        // exceed the upper.
        if (c < 0)
            return pos.x() < 0 ? m_fixedCols : last;
        return std::clamp(c, m_fixedCols, last);
    }
    const int r = rowAt(pos.y());
    const int last = m_rowCount - 1;
    if (r < 0)
        return pos.y() < 0 ? m_fixedRows : last;
    return std::clamp(r, m_fixedRows, last);
}

void TVNTStringGrid::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex i = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && i.isValid()) {
        // A column is dragged by its fixed-row cell and a row by its fixed-column cell. The base
        // class is not called then, so the press does not change the selection.
        if ((m_options & goColMoving) && i.row() < m_fixedRows && i.column() >= m_fixedCols) {
            m_moving = Moving::Col;
            m_moveFrom = i.column();
        } else if ((m_options & goRowMoving) && i.column() < m_fixedCols && i.row() >= m_fixedRows) {
            m_moving = Moving::Row;
            m_moveFrom = i.row();
        }
        if (m_moving != Moving::None) {
            e->accept();
            return;
        }
    }
    QTableView::mousePressEvent(e);
}

void TVNTStringGrid::mouseMoveEvent(QMouseEvent *e)
{
    if (m_moving != Moving::None) {
        // Nothing moves during the drag except the cursor shape; the cells are re-keyed on
        // release.
        setCursor(m_moving == Moving::Col ? Qt::SplitHCursor : Qt::SplitVCursor);
        e->accept();
        return;
    }
    QTableView::mouseMoveEvent(e);
}

void TVNTStringGrid::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_moving == Moving::None || e->button() != Qt::LeftButton) {
        QTableView::mouseReleaseEvent(e);
        return;
    }
    const Moving kind = m_moving;
    const int to = moveTarget(e->position().toPoint());
    const int from = m_moveFrom;
    // The drag state is cleared before the move, because the move calls handlers, which should
    // find no drag in progress.
    m_moving = Moving::None;
    m_moveFrom = -1;
    unsetCursor();
    e->accept();
    if (to == from)
        return;
    if (kind == Moving::Col)
        ColumnMoved(from, to);
    else
        RowMoved(from, to);
}

void TVNTStringGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Cleared before the base call, because some hints make Qt open the next editor from within
    // it, and clearing afterwards would lose that new pointer.
    if (editor == m_editor) m_editor = nullptr;
    QTableView::closeEditor(editor, hint);
}

} // namespace vnt
