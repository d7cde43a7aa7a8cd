#include "workbench/VNTResultGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include "core/VNTSaveFile.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vnt {

TVNTResultGrid::TVNTResultGrid(QWidget *parent) : QTableView(parent), m_model(new TResultModel(this))
{
    QFont f(QStringLiteral("Courier New"), 8);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    setFont(f);
    horizontalHeader()->setFont(f);
    setModel(m_model);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setDefaultSectionSize(64);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSectionsMovable(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TVNTResultGrid::headerClicked);
    // A header click sorts; it selects no column. A selected column of a large result
    // would be carried through the sort cell by cell, and copied or saved as the
    // user's selection afterwards.
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    // Rows arriving below a full view change only the scroll range; every other
    // change of the model may change what the cells on screen show.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int) { noteRowsComing(first); });
    const auto shownChanged = [this] { m_shownChanged = true; };
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, shownChanged);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, shownChanged);
    connect(m_model, &QAbstractItemModel::columnsInserted, this, shownChanged);
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, shownChanged);
    connect(m_model, &QAbstractItemModel::columnsMoved, this, shownChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, shownChanged);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, shownChanged);
    connect(m_model, &QAbstractItemModel::dataChanged, this, shownChanged);
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, shownChanged);
    // The focused row's copy holds its values from before the first change.
    m_model->SetOnBeforeRowChange([this](int position) {
        if (m_copyPending && m_model->NumberAt(position) == m_curNumber)
            curCopy();
    });
    connect(m_model, &TResultModel::CellDataChanged, this, [this](int position, int) {
        if (position == GetCurRow() && OnCellDataChanged)
            OnCellDataChanged();
    });
}

TVNTResultGrid::~TVNTResultGrid() = default;

void TVNTResultGrid::SetReadOnly(bool on)
{
    m_model->SetReadOnly(on);
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
}

void TVNTResultGrid::BeginUpdate()
{
    Clear();
    setUpdatesEnabled(true);
}

void TVNTResultGrid::EndUpdate()
{
    AdjustColWidths();
    if (!currentIndex().isValid() && m_model->rowCount() > 0 && m_model->columnCount() > 1)
        setCurrentIndex(m_model->index(0, 1));
}

void TVNTResultGrid::Clear()
{
    m_curCopy.reset();
    m_copyPending = false;
    m_curNumber = -1;
    m_sortColumn = -1;
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_model->Clear();
}

void TVNTResultGrid::AdjustColWidths()
{
    if (m_model->HeaderCount() == 0)
        return;
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(QLatin1Char('W'));
    const int digits = static_cast<int>(std::to_string(std::max(m_model->RowCountData(), 1)).size());
    const int col0 = w * std::max(digits, static_cast<int>(LinesCaption().size())) + 32;
    setColumnWidth(0, col0);
    const int limit = parentWidget() ? std::max(parentWidget()->width() - col0, w * 4) : 1 << 20;
    for (int c = 0; c < m_model->HeaderCount(); ++c)
        setColumnWidth(c + 1, std::min(m_model->GetHeader(c).Width * w, limit) + 32);
}

void TVNTResultGrid::noteRowsComing(int first)
{
    // The view is full when its bottom edge falls on a row, and the new rows come
    // after that row.
    const int lastShown = rowAt(viewport()->height() - 1);
    if (first == m_model->rowCount() && lastShown >= 0 && lastShown < first)
        m_appendedBelow = true;
    else
        m_shownChanged = true;
}

void TVNTResultGrid::doItemsLayout()
{
    const bool onlyBelow = m_appendedBelow && !m_shownChanged;
    m_appendedBelow = false;
    m_shownChanged = false;
    if (!onlyBelow) {
        QTableView::doItemsLayout();
        return;
    }
    // The cells on screen stay as they are: repainting them for every portion of
    // a large result kept the GUI thread busy far longer than the rows did.
    updateGeometries();
}

int TVNTResultGrid::GetColWidths(int i) const
{
    if (i < 0 || i >= GetColCount())
        return 0;
    return columnWidth(i);
}

void TVNTResultGrid::SetColWidths(int i, int width)
{
    if (i < 0 || i >= m_model->HeaderCount())
        throw EGridListError();
    setColumnWidth(i, width);
}

int TVNTResultGrid::FocusedColumn() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() && i.column() > 0 ? i.column() - 1 : -1;
}

int TVNTResultGrid::GetCurRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

std::string TVNTResultGrid::GetCurCell() const
{
    const int c = FocusedColumn();
    return c < 0 ? std::string() : m_model->Value(GetCurRow(), c);
}

void TVNTResultGrid::SetCurCell(const std::string &text)
{
    const int c = FocusedColumn();
    if (c >= 0)
        m_model->SetFieldValue(GetCurRow(), c, text);
}

std::unique_ptr<TRowData> TVNTResultGrid::GetCurRowData() const
{
    if (FocusedColumn() < 0)
        return nullptr;
    return m_model->RowData(GetCurRow());
}

std::vector<int> TVNTResultGrid::SelectedPositions() const
{
    std::set<int> rows;
    if (selectionModel())
        for (const QModelIndex &i : selectionModel()->selectedIndexes())
            rows.insert(i.row() + 1);
    return {rows.begin(), rows.end()};
}

void TVNTResultGrid::CommitEditor()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    // The open editor is a child of the viewport; Qt offers no other way to it.
    for (QWidget *editor : viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (editor->isVisible()) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
}

void TVNTResultGrid::CheckChange()
{
    CommitEditor();
    // A copy still pending: the row has had no edit since it was focused.
    if (m_copyPending || !m_curCopy)
        return;
    const int position = m_model->PositionOfNumber(m_curNumber);
    if (position > 0 && m_model->RowModified(position) && OnDataChange) {
        auto now = m_model->RowData(position);
        OnDataChange(*m_curCopy, *now);
        // The receiver has written the outcome back: it is the row's state now.
        m_curCopy = m_model->RowData(m_model->PositionOfNumber(m_curNumber));
    }
}

void TVNTResultGrid::RowSettled(int number)
{
    if (number < 0) {
        m_curCopy.reset();
        m_copyPending = false;
        m_curNumber = -1;
        return;
    }
    if (number != m_curNumber)
        return;
    // The row as it stands now.
    m_curCopy.reset();
    m_copyPending = m_model->PositionOfNumber(number) > 0;
    holdCopyOfChangedRow();
}

void TVNTResultGrid::holdCopyOfChangedRow()
{
    // A row that holds changes not written (a write that failed or was cancelled)
    // is copied at once: a pending copy stands for a row without any.
    if (m_copyPending && m_model->RowModified(m_model->PositionOfNumber(m_curNumber)))
        curCopy();
}

TRowData *TVNTResultGrid::curCopy()
{
    if (m_copyPending) {
        m_copyPending = false;
        const int position = m_model->PositionOfNumber(m_curNumber);
        m_curCopy = position > 0 ? m_model->RowData(position) : nullptr;
    }
    return m_curCopy.get();
}

void TVNTResultGrid::ClearModified() { m_model->ClearModified(); }

void TVNTResultGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Column 0 is never focused: move on to the first data column.
    if (current.isValid() && current.column() == 0 && m_model->columnCount() > 1) {
        QTableView::currentChanged(current, previous);
        setCurrentIndex(m_model->index(current.row(), 1));
        return;
    }
    QTableView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    const int position = current.row() + 1;
    // A new row's copy is made when first needed (curCopy), at most once.
    const int number = m_model->NumberAt(position);
    if (number != m_curNumber || (!m_curCopy && !m_copyPending)) {
        CheckChange();
        m_curCopy.reset();
        m_copyPending = number >= 0;
        m_curNumber = number;
        holdCopyOfChangedRow();
    }
    if (OnSelectCell)
        OnSelectCell(current.column(), position);
}

void TVNTResultGrid::DelRow()
{
    const int position = GetCurRow();
    if (position <= 0)
        return;
    bool allowed = true;
    if (OnBeforeDelRow && curCopy())
        OnBeforeDelRow(*curCopy(), allowed);
    if (!allowed)
        return;
    m_curCopy.reset();
    m_copyPending = false;
    m_curNumber = -1;
    const int col = std::max(currentIndex().column(), 1);
    m_model->removeRows(position - 1, 1);
    if (m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(std::max(position - 2, 0), col));
}

void TVNTResultGrid::ProcessSelected(const std::function<void(TRowData &copy, int position)> &callback)
{
    for (int p : SelectedPositions()) {
        auto copy = m_model->RowData(p);
        if (copy)
            callback(*copy, p);
    }
}

void TVNTResultGrid::CopyToClipboard()
{
    const int col = FocusedColumn();
    const std::vector<int> rows = SelectedPositions();
    if (col < 0 || rows.empty())
        return;
    std::string text;
    for (int p : rows)
        text += m_model->Value(p, col) + "\r\n";
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void TVNTResultGrid::CutToClipboard()
{
    if (m_model->ReadOnly()) {
        CopyToClipboard();
        return;
    }
    CopyToClipboard();
    const int col = FocusedColumn();
    if (col < 0)
        return;
    for (int p : SelectedPositions()) {
        bool isNull = false;
        m_model->Value(p, col, &isNull);
        if (!isNull) // a NULL cut stays NULL
            m_model->SetFieldValue(p, col, std::string());
    }
}

std::vector<std::string> TVNTResultGrid::clipboardLines() const
{
    const std::string text = QApplication::clipboard()->text().toStdString();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

void TVNTResultGrid::PasteFromClipboard()
{
    const int col = FocusedColumn();
    if (col < 0 || m_model->ReadOnly() || QApplication::clipboard()->text().isEmpty())
        return;
    const std::vector<int> rows = SelectedPositions();
    if (rows.size() < 2) {
        m_model->SetFieldValue(GetCurRow(), col, QApplication::clipboard()->text().toStdString());
        return;
    }
    const std::vector<std::string> lines = clipboardLines();
    std::size_t i = 0;
    for (; i < rows.size() && i < lines.size(); ++i)
        m_model->SetFieldValue(rows[i], col, lines[i]);
    // Lines left over go into the rows that follow the selection, all but the last
    // (text copied as lines ends with a line break, which leaves an empty last line).
    int next = rows.back() + 1;
    for (; i + 1 < lines.size() && next <= m_model->rowCount(); ++i, ++next)
        m_model->SetFieldValue(next, col, lines[i]);
}

bool TVNTResultGrid::SaveContentToFile(const QString &file, const std::string &lineEnd, const std::string &separator,
                                       bool overwrite)
{
    if (QFileInfo::exists(file) && !overwrite)
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const std::vector<int> rows = SelectedPositions();
    const bool ok = rows.size() >= 2 && FocusedColumn() >= 0
                        ? m_model->SaveColumnToStream(out, lineEnd, FocusedColumn(), rows)
                        : m_model->SaveContentToStream(out, lineEnd, separator);
    if (!ok) {
        out.cancelWriting();
        return false;
    }
    return CommitSaveFile(out);
}

void TVNTResultGrid::headerClicked(int section)
{
    if (section < 0)
        return;
    m_sortOrder = section == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                : Qt::AscendingOrder;
    m_sortColumn = section;
    // A long sort shows the hourglass, as saving the grid does.
    const bool many = m_model->rowCount() >= 100000;
    if (many)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    // A selection of whole columns (all rows selected) reads the same after any
    // sort: it is taken off and put back rather than carried row by row.
    const int rows = m_model->rowCount();
    std::vector<std::pair<int, int>> wholeColumns; // first and last column of each range
    for (const QItemSelectionRange &r : selectionModel()->selection()) {
        if (r.top() != 0 || r.bottom() != rows - 1) {
            wholeColumns.clear();
            break;
        }
        wholeColumns.emplace_back(r.left(), r.right());
    }
    if (!wholeColumns.empty())
        selectionModel()->clearSelection();
    m_model->sort(section, m_sortOrder);
    if (!wholeColumns.empty()) {
        QItemSelection again;
        for (const auto &[left, right] : wholeColumns)
            again.select(m_model->index(0, left), m_model->index(rows - 1, right));
        selectionModel()->select(again, QItemSelectionModel::Select);
    }
    if (many)
        QApplication::restoreOverrideCursor();
    horizontalHeader()->setSortIndicator(section, m_sortOrder);
    // The focused row moved with the sort: it stays in sight, the columns where they were.
    if (const QModelIndex current = currentIndex(); current.isValid()) {
        const int left = horizontalScrollBar()->value();
        scrollTo(current, QAbstractItemView::EnsureVisible);
        horizontalScrollBar()->setValue(left);
    }
}

void TVNTResultGrid::keyPressEvent(QKeyEvent *event)
{
    if (state() != QAbstractItemView::EditingState) {
        if (event->matches(QKeySequence::Copy)) {
            CopyToClipboard();
            return;
        }
        if (event->matches(QKeySequence::Cut)) {
            CutToClipboard();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            PasteFromClipboard();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void TVNTResultGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !OnCellClick)
        return;
    const QModelIndex i = indexAt(event->position().toPoint());
    if (i.isValid() && i.column() > 0)
        OnCellClick(i.column() - 1, i.row() + 1, visualRect(i));
}

} // namespace vnt
