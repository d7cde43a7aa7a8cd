#pragma once
// The result grid: a QTableView over a TResultModel. Column 0 shows the row
// numbers and is never edited or focused; a click on a header sorts by that
// column (again: the other direction); cells are edited in place with modified
// marks; a column of the selected rows can be copied, cut and pasted; the
// contents are saved as a result data file. Only visible rows are painted.
#include "workbench/VNTResultModel.h"

#include <QTableView>

#include <functional>
#include <memory>

namespace vnt {

class TVNTResultGrid : public QTableView {
    Q_OBJECT
public:
    explicit TVNTResultGrid(QWidget *parent = nullptr);
    ~TVNTResultGrid() override;

    TResultModel *Model() const { return m_model; }

    void SetLinesCaption(const QString &caption) { m_model->SetLinesCaption(caption); }
    QString LinesCaption() const { return m_model->LinesCaption(); }
    void SetInking(bool on) { m_model->SetInking(on); }
    bool Inking() const { return m_model->Inking(); }
    void SetReadOnly(bool on);
    bool ReadOnly() const { return m_model->ReadOnly(); }

    // A new result: empties the grid; rows may arrive before EndUpdate.
    void BeginUpdate();
    // The result is complete: widths are adjusted and the first cell focused.
    void EndUpdate();
    void Clear();
    void AdjustColWidths();

    int GetColCount() const { return m_model->HeaderCount() + 1; }
    int GetColWidths(int i) const;
    // Raises EGridListError when i is not below the header count.
    void SetColWidths(int i, int width);
    std::string GetCells(int col, int row) const { return m_model->GetCells(col, row); }
    void SetCells(int col, int row, const std::string &text) { m_model->SetCells(col, row, text); }
    // The focused data cell.
    std::string GetCurCell() const;
    void SetCurCell(const std::string &text);
    // Position of the focused row; 0 when none.
    int GetCurRow() const;
    // The focused data column (from 0); -1 when none.
    int FocusedColumn() const;
    // A copy of the focused row, or null when no data column is focused.
    std::unique_ptr<TRowData> GetCurRowData() const;
    // Positions of the selected rows, in display order.
    std::vector<int> SelectedPositions() const;

    // Reports the row left behind when it was changed; a cell still being
    // edited counts with what was typed into it.
    void CheckChange();
    // The row numbered `number` was written (or refused) after the grid handed it
    // on: its state in the model is the one to compare the next edit with. -1: the
    // current row is gone.
    void RowSettled(int number);
    // Puts the text of an open cell editor into the row and closes the editor.
    void CommitEditor();
    void ClearModified();
    void DelRow();
    // For each selected row: callback(copy of the row, position).
    void ProcessSelected(const std::function<void(TRowData &copy, int position)> &callback);

    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

    // False when the file exists and `overwrite` is not set, or it cannot be written;
    // the old file then stays as it was. Two or more selected rows save the focused
    // column only.
    bool SaveContentToFile(const QString &file, const std::string &lineEnd, const std::string &separator,
                           bool overwrite);

    // Events.
    std::function<void(const TRowData &row, bool &allowed)> OnBeforeDelRow;
    std::function<void(const TRowData &oldValues, const TRowData &newValues)> OnDataChange;
    std::function<void()> OnCellDataChanged;
    std::function<void(int col, int position)> OnSelectCell;
    std::function<void(int dataCol, int position, const QRect &cell)> OnCellClick;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void doItemsLayout() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void headerClicked(int section);
    std::vector<std::string> clipboardLines() const;
    void noteRowsComing(int first);

    TResultModel *m_model;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_curNumber = -1;
    std::unique_ptr<TRowData> m_curCopy;
    // The focused row is copied when the copy is first needed (before its first
    // edit, or for a question about it): a row of megabytes is not copied for a click.
    bool m_copyPending = false;
    TRowData *curCopy();
    void holdCopyOfChangedRow();
    // Since the last layout: rows were appended below a full view, and whether
    // anything else changed that the cells on screen may show.
    bool m_appendedBelow = false;
    bool m_shownChanged = false;
};

} // namespace vnt
