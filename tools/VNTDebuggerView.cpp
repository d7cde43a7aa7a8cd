// The debugger window's source view with its breakpoints, the variable grids and
// watches, and its settings and layout.
#include "tools/VNTDebugger.h"
#include "tools/VNTDebuggerMarks.h"

#include "core/VNTQtText.h"
#include "ui/VNTGrids.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTSqlLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QSplitter>
#include <QTabWidget>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vnt {

namespace {

using debuggerwin::Dot;
using debuggerwin::kAnswerCallMs;
using debuggerwin::kGlyphMargin;
using debuggerwin::kLineRole;
using debuggerwin::kMarkBreakLine;
using debuggerwin::kMarkCurrentLine;
using debuggerwin::kMarkDeadBreakLine;

} // namespace

// ---- source view and breakpoints ----

void TfrmDebugger::RefreshMarkers()
{
    // Rebuilds the markers from m_bp and m_currentLine instead of patching single ones, so callers
    // change those first. Breakpoint lines count from 1, the editor's lines from 0, hence line -
    // 1.
    smmoSql->markerDeleteAll();
    const int lines = std::max(smmoSql->lines(), 1);
    const int last = std::max(lines, m_bp.BreakpointLines.empty() ? 0 : std::abs(m_bp.BreakpointLines.back()));
    for (int line = 1; line <= std::min(last, lines); ++line) {
        // The glyph value is used directly as the marker number, so the TDebugGlyph values have to
        // stay within the markers 0 to 4 that ApplyEditorSettings lets into the margin.
        const TDebugGlyph g = m_bp.Glyph(line, m_currentLine);
        if (g != dgNone)
            smmoSql->markerAdd(line - 1, g);
        // A line gets at most one background: the current line wins over a breakpoint on it, while
        // the gutter glyph above is set independently. An enabled breakpoint on a line that IsExec
        // rejects gets the dead marker, a disabled one no background.
        if (line == m_currentLine)
            smmoSql->markerAdd(line - 1, kMarkCurrentLine);
        else if (m_bp.IsEnabled(line))
            smmoSql->markerAdd(line - 1, m_bp.IsExec(line) ? kMarkBreakLine : kMarkDeadBreakLine);
    }
}

void TfrmDebugger::RefreshBreakpointList()
{
    lbBreakpoint->clear();
    for (int e : m_bp.BreakpointLines) {
        const int line = std::abs(e);
        auto *it = new QListWidgetItem(Dot(e > 0 ? QColor(255, 0, 0) : QColor(160, 160, 160)), BreakpointItemText(line));
        it->setData(kLineRole, line);
        lbBreakpoint->addItem(it);
    }
    // Sorting goes by item text, so a row number here need not match an index in BreakpointLines;
    // handlers must go through kLineRole.
    lbBreakpoint->sortItems();
}

void TfrmDebugger::ToggleBreakpoint(int line)
{
    if (m_bp.Toggle(line) == 0)
        return;
    RefreshBreakpointList();
    RefreshMarkers();
    if (m_state != dsIdle)
        RefreshBreakpoints();
    SetPermission();
}

void TfrmDebugger::actBreakpointExecute()
{
    if (m_state != dsIdle && m_state != dsHalted)
        return;
    int line = 0, index = 0;
    smmoSql->getCursorPosition(&line, &index);
    ToggleBreakpoint(line + 1);
}

// Sends the complete set of enabled breakpoints, not a difference, so a disabled or deleted one is
// simply left out.
void TfrmDebugger::RefreshBreakpoints()
{
    if (!FConn)
        return;
    FConn->DebugRefreshBreakpoints(Session, Routine, BreakpointPositions(m_bp.EnabledLines(), m_execPositions, m_lineStarts));
}

void TfrmDebugger::actDelBreakpointExecute()
{
    for (int i = lbBreakpoint->count() - 1; i >= 0; --i)
        if (lbBreakpoint->item(i)->isSelected())
            m_bp.Remove(lbBreakpoint->item(i)->data(kLineRole).toInt());
    RefreshBreakpointList();
    RefreshMarkers();
    if (m_state != dsIdle)
        RefreshBreakpoints();
    SetPermission();
}

void TfrmDebugger::SetSelectedEnabled(bool on)
{
    // The line numbers are copied out first because RefreshBreakpointList clears the list and
    // destroys the items the selection refers to.
    std::vector<int> selected;
    for (QListWidgetItem *it : lbBreakpoint->selectedItems())
        selected.push_back(it->data(kLineRole).toInt());
    for (int line : selected)
        if (m_bp.Has(line) && m_bp.IsEnabled(line) != on)
            m_bp.SetEnabled(line, on);
    RefreshBreakpointList();
    // The list is rebuilt: the selection comes back by line.
    for (int i = 0; i < lbBreakpoint->count(); ++i)
        lbBreakpoint->item(i)->setSelected(
            std::count(selected.begin(), selected.end(), lbBreakpoint->item(i)->data(kLineRole).toInt()) > 0);
    RefreshMarkers();
    if (m_state != dsIdle)
        RefreshBreakpoints();
    SetPermission();
}

void TfrmDebugger::actDisableBreakpointExecute()
{
    SetSelectedEnabled(false);
}

void TfrmDebugger::actEnableBreakpointExecute()
{
    SetSelectedEnabled(true);
}

// ---- variables and watches ----

TVNTStringGrid *TfrmDebugger::CurGrid() const
{
    // Tab index and grid index are the same number, so the tabs of pcVar have to stay in the order
    // of m_grids.
    return m_grids[CurTs()];
}

int TfrmDebugger::CurTs() const
{
    const int i = pcVar->currentIndex();
    return i < 0 ? 0 : i;
}

int TfrmDebugger::GridPage(const QObject *o) const
{
    for (int page = 0; page < 3; ++page)
        if (o == m_grids[page] || o == m_grids[page]->viewport())
            return page;
    return -1;
}

QString TfrmDebugger::ValueOf(const QString &name) const
{
    // Row 0 holds the titles, so the search starts at 1. Names compare without case, the first
    // match in grid order wins, and an unknown or empty name gives an empty string.
    for (TVNTStringGrid *g : m_grids)
        for (int r = 1; r < g->RowCount(); ++r)
            if (g->GetCells(vcName, r).compare(name, Qt::CaseInsensitive) == 0 && !name.isEmpty())
                return g->GetCells(vcValue, r);
    return {};
}

// Pulls the current values into the grids that already list the names; a name found in no grid is
// dropped and no row is added. After an error the rows that did arrive are still shown.
void TfrmDebugger::ReadVars()
{
    if (!FConn)
        return;
    TData values;
    if (FConn->DebugReadValues(Session, Routine, values) != 0)
        AddError();
    for (std::size_t i = 1; i < values.size(); ++i) {
        const TDataRow &v = values[i];
        if (v.empty())
            continue;
        const QString name = Q(v[0]);
        bool done = false;
        // The first grid that has the name takes the value.
        for (int page : {vpLokal, vpGlobal, vpAufruf}) {
            TVNTStringGrid *g = m_grids[page];
            for (int r = 1; r < g->RowCount() && !done; ++r) {
                if (!name.isEmpty() && g->GetCells(vcName, r).compare(name, Qt::CaseInsensitive) == 0) {
                    g->SetCells(vcValue, r, v.size() > 1 ? Q(v[1]) : QString());
                    done = true;
                }
            }
            if (done)
                break;
        }
    }
    // The remembered value is brought up to the fresh one and the pending names are dropped;
    // otherwise UpdateRow would take a value just read for a user's edit and write it back.
    for (int page = 0; page < 3; ++page) {
        TPageState &ps = m_pages[page];
        if (ps.StoredRow >= 1)
            ps.StoredValue = m_grids[page]->GetCells(vcValue, ps.StoredRow);
    }
    m_changed.clear();
    RefreshWatches();
}

// Writes one row's value back to the debugged routine, provided its name is marked as changed.
// CellChanged calls it when the user leaves the row.
void TfrmDebugger::UpdateRow(int page, int row)
{
    TVNTStringGrid *g = m_grids[page];
    if (row < 1 || row >= g->RowCount())
        return;
    const QString name = g->GetCells(vcName, row);
    TPageState &ps = m_pages[page];
    // A value the user typed and has not left yet counts too.
    if (row == ps.StoredRow && !name.isEmpty() && g->GetCells(vcValue, row) != ps.StoredValue)
        m_changed.insert(name);
    if (!m_changed.count(name))
        return;
    // The mark goes before the call, so a failed write is not repeated by itself. On failure the
    // stored row shows its earlier value again; on success the new value becomes the one later
    // edits are compared with.
    m_changed.erase(name);
    const QString value = g->GetCells(vcValue, row);
    const int rc = Guarded(kAnswerCallMs, 11, [&] {
        return FConn->DebugWriteValues(Session, Routine, name.toStdString(), value.toStdString());
    });
    if (rc != 0) {
        AddError();
        if (row == ps.StoredRow)
            g->SetCells(vcValue, row, ps.StoredValue);
    } else if (row == ps.StoredRow) {
        ps.StoredValue = value;
    }
    RefreshWatches();
}

// Settles the cell being left before it remembers the new one. Moving from row 3 to row 5 after an
// edit marks the name of row 3 and writes it through UpdateRow; this has to happen while StoredRow
// is still 3, because UpdateRow compares with the Stored fields.
void TfrmDebugger::CellChanged(int page, int col, int row)
{
    TVNTStringGrid *g = m_grids[page];
    TPageState &ps = m_pages[page];
    if (m_state == dsHalted) {
        if (col == vcValue && row >= 1 && !g->GetCells(vcName, row).isEmpty())
            g->SetOptions(g->Options() | goEditing);
        if (col == ps.StoredCol && row == ps.StoredRow) {
            SetPermission();
            return;
        }
        if (ps.StoredRow >= 1 && ps.StoredRow < g->RowCount()) {
            const QString name = g->GetCells(vcName, ps.StoredRow);
            if (!name.isEmpty() && g->GetCells(vcValue, ps.StoredRow) != ps.StoredValue)
                m_changed.insert(name);
            // A move within the row just marks the name. StoredValue is overwritten below, so
            // m_changed is then what remembers the edit until the row is left.
            if (row != ps.StoredRow)
                UpdateRow(page, ps.StoredRow);
        }
    }
    ps.StoredCol = col;
    ps.StoredRow = row;
    ps.StoredValue = row >= 1 ? g->GetCells(vcValue, row) : QString();
    g->InvalidateCol(vcNo);
    SetPermission();
}

void TfrmDebugger::SortGrid(int page, int col)
{
    TVNTStringGrid *g = m_grids[page];
    if (col <= 0 || col > 4 || g->RowCount() < 2 || g->GetCells(vcName, 1).isEmpty())
        return;
    TPageState &ps = m_pages[page];
    ps.SortState = NextSortState(ps.SortState, col);
    const QString currentNo = g->Row() >= 1 ? g->GetCells(vcNo, g->Row()) : QString();
    std::vector<std::vector<QString>> rows;
    std::vector<void *> kinds;
    for (int r = 1; r < g->RowCount(); ++r) {
        std::vector<QString> cells;
        for (int c = 0; c < 5; ++c)
            cells.push_back(g->GetCells(c, r));
        // The kind code travels with its row.
        cells.push_back(QString::number(reinterpret_cast<std::intptr_t>(g->GetObjects(vcValue, r))));
        rows.push_back(std::move(cells));
    }
    // Empty rows stay at the end.
    auto firstEmpty = std::stable_partition(rows.begin(), rows.end(), [](const auto &r) { return !r[vcName].isEmpty(); });
    std::vector<std::vector<QString>> named(rows.begin(), firstEmpty);
    SortVarRows(named, ps.SortState);
    std::copy(named.begin(), named.end(), rows.begin());
    g->blockSignals(true);
    int current = 1;
    for (int r = 1; r < g->RowCount(); ++r) {
        const auto &cells = rows[r - 1];
        for (int c = 0; c < 5; ++c)
            g->SetCells(c, r, cells[c]);
        g->SetObjects(vcValue, r, reinterpret_cast<void *>(static_cast<std::intptr_t>(cells[5].toLongLong())));
        if (!currentNo.isEmpty() && cells[vcNo] == currentNo)
            current = r;
    }
    g->blockSignals(false);
    g->SetCurrent(std::max(0, g->Col()), current);
    // The stored cell moves along too: left at the old row, the next CellChanged would compare
    // another variable's value and take the difference for an edit.
    ps.StoredRow = current;
    ps.StoredCol = std::max(0, g->Col());
    ps.StoredValue = g->GetCells(vcValue, current);
    const QString title = LocTxt(std::array{35014, 35013, 35001, 35002, 35003}[col]);
    for (int c = 1; c < 5; ++c)
        g->SetCells(c, 0, LocTxt(std::array{35014, 35013, 35001, 35002, 35003}[c]));
    if (ps.SortState != 0)
        g->SetCells(col, 0, title + (ps.SortState > 0 ? QStringLiteral("  \u25B2") : QStringLiteral("  \u25BC")));
    RefreshWatches();
}

void TfrmDebugger::RefreshWatches()
{
    for (int i = 0; i < lbWatch->count(); ++i) {
        QListWidgetItem *it = lbWatch->item(i);
        const QString name = it->data(kLineRole).toString();
        it->setText(WatchItemText(name, ValueOf(name)));
    }
}

void TfrmDebugger::actAddWatchExecute()
{
    TVNTStringGrid *g = CurGrid();
    if (!g || g->Row() < 1)
        return;
    const QString name = g->GetCells(vcName, g->Row());
    if (name.isEmpty() || WatchNames.contains(name, Qt::CaseInsensitive))
        return;
    WatchNames << name;
    auto *it = new QListWidgetItem(WatchItemText(name, g->GetCells(vcValue, g->Row())));
    it->setData(kLineRole, name);
    lbWatch->addItem(it);
    SetPermission();
}

void TfrmDebugger::actDelWatchExecute()
{
    const QList<QListWidgetItem *> sel = lbWatch->selectedItems();
    for (QListWidgetItem *it : sel) {
        const QString name = it->data(kLineRole).toString();
        for (int i = WatchNames.size() - 1; i >= 0; --i)
            if (WatchNames[i].compare(name, Qt::CaseInsensitive) == 0)
                WatchNames.removeAt(i);
        // Deleting an item also takes it out of lbWatch; sel is a separate list, so the loop is
        // not disturbed.
        delete it;
    }
    SetPermission();
}

bool TfrmDebugger::eventFilter(QObject *watched, QEvent *event)
{
    const int page = GridPage(watched);
    if (page >= 0 && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        TVNTStringGrid *g = m_grids[page];
        const QPoint pos = me->position().toPoint();
        const QModelIndex i = g->indexAt(pos);
        if (me->button() == Qt::LeftButton && i.isValid() && i.row() == 0 && i.column() > 0) {
            const QRect r = g->visualRect(i);
            // Three pixels at either edge do not sort: a column from x 100 to 179 reacts from 104
            // to 175. The event still goes on to the base class.
            if (pos.x() > r.left() + 3 && pos.x() < r.right() - 3)
                SortGrid(page, i.column());
        }
    }
    return TfrmVLForm::eventFilter(watched, event);
}

// ---- settings and layout ----

void TfrmDebugger::ApplyEditorSettings()
{
    ApplyEditorOptions(smmoSql, EditorLook());
    ApplyHighlighting(ssqls, EditorLook());
    smmoSql->setReadOnly(true);
    smmoSql->setMarginType(kGlyphMargin, QsciScintilla::SymbolMargin);
    smmoSql->setMarginWidth(kGlyphMargin, 18);
    smmoSql->setMarginSensitivity(kGlyphMargin, true);
    // Mask 0x1F lets markers 0 to 4 into this margin. Markers 5 to 7 are in no mask set here, and
    // Scintilla shows a marker without a margin as the line's background.
    smmoSql->setMarginMarkerMask(kGlyphMargin, 0x1F);
    smmoSql->setMarginMarkerMask(0, 0);
    smmoSql->setMarkerBackgroundColor(palette().color(QPalette::Highlight), kMarkCurrentLine);
}

void TfrmDebugger::SettingChange()
{
    TfrmVLForm::SettingChange();
    ApplyEditorSettings();
    RefreshMarkers();
}

void TfrmDebugger::ApplyLayout()
{
    const int w = std::max(spTop->width(), 1), h = std::max(spVertical->height(), 1);
    // Widths come from percentages with a minimum in pixels: 50 percent of 800 gives 400 and 400,
    // of 60 it gives 50 and 10. The second pane takes the rest, at least 0.
    const int topLeft = std::max(50, w * TopLeftPercent / 100);
    const int bottomLeft = std::max(30, w * BottomLeftPercent / 100);
    const int top = std::max(50, h * TopPercent / 100);
    spTop->setSizes({topLeft, std::max(0, w - topLeft)});
    spBottom->setSizes({bottomLeft, std::max(0, w - bottomLeft)});
    spVertical->setSizes({top, std::max(0, h - top)});
    m_layoutApplied = true;
}

void TfrmDebugger::StoreLayout()
{
    const int w = std::max(spTop->width(), 1), h = std::max(spVertical->height(), 1);
    // The inverse of ApplyLayout, rounded down. The lower limits keep a pane dragged shut from
    // being stored as 0 percent.
    TopLeftPercent = std::max(10, spTop->sizes().value(0) * 100 / w);
    BottomLeftPercent = std::max(10, spBottom->sizes().value(0) * 100 / w);
    TopPercent = std::max(20, spVertical->sizes().value(0) * 100 / h);
}

void TfrmDebugger::resizeEvent(QResizeEvent *event)
{
    TfrmVLForm::resizeEvent(event);
    // Before the first ApplyLayout the percentages are not imposed. Afterwards every resize
    // imposes them, so a splitter moved without StoreLayout jumps back.
    if (m_layoutApplied)
        ApplyLayout();
}

void TfrmDebugger::ReadPosition()
{
    TfrmVLForm::ReadPosition();
    if (IniFile().isEmpty())
        return;
    TVNTIniFile ini(IniFile());
    // Missing entries count as 50 percent; without an ini file the fields keep their values.
    TopLeftPercent = ini.ReadInt(IniFormName(), QStringLiteral("TOPLEFT_WIDTH")).value_or(50);
    BottomLeftPercent = ini.ReadInt(IniFormName(), QStringLiteral("BOTTOMLEFT_WIDTH")).value_or(50);
    TopPercent = ini.ReadInt(IniFormName(), QStringLiteral("CLTOP_HEIGHT")).value_or(50);
}

void TfrmDebugger::SavePosition()
{
    TfrmVLForm::SavePosition();
    if (IniFile().isEmpty())
        return;
    TVNTIniFile ini(IniFile());
    ini.WriteInt(IniFormName(), QStringLiteral("TOPLEFT_WIDTH"), TopLeftPercent);
    ini.WriteInt(IniFormName(), QStringLiteral("BOTTOMLEFT_WIDTH"), BottomLeftPercent);
    ini.WriteInt(IniFormName(), QStringLiteral("CLTOP_HEIGHT"), TopPercent);
}

} // namespace vnt
