#pragma once
// The table model behind a result grid: column 0 shows the row number (or the
// row's caption), data column c shows field c - 1. Rows live in a compact
// TResultStore and arrive in batches; the display order is a permutation over
// the store, so sorting moves 4 bytes per row. Texts become QStrings only when
// a cell is painted. GUI thread only.
#include "workbench/VNTResultStore.h"
#include "workbench/VNTRowData.h"

#include <QAbstractTableModel>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;

namespace vnt {

class TResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TResultModel(QObject *parent = nullptr);

    // Caption of the number column ("Nr").
    void SetLinesCaption(const QString &caption);
    QString LinesCaption() const { return m_linesCaption; }
    // Odd positions shaded.
    void SetInking(bool on);
    bool Inking() const { return m_inking; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    bool ReadOnly() const { return m_readOnly; }
    // A data column (from 0) the grid does not edit even when it edits the others;
    // -1 with false: every column as the grid.
    void SetColumnReadOnly(int dataCol, bool on);

    // Empties rows and headers.
    void Clear();
    void AddHeader(int type, const std::string &name);
    // Appends the rows of a batch; rows with more fields than headers add headers
    // of type 0 named "???".
    void AddRows(TRowBatch &&batch);
    // Several batches with one notification of the view.
    void AddRows(std::vector<TRowBatch> &&batches);
    void AddRow(const TRowData &row);
    // `columns` empty fields in `rows` rows numbered 1..rows, headers "1".."columns".
    void InitFields(int columns, int rows);

    int HeaderCount() const { return static_cast<int>(m_headers.size()); }
    // Raises EGridListError when i is not below the header count.
    const THeaderData &GetHeader(int i) const;
    int RowCountData() const { return m_rows; }
    // Rows are addressed by display position from 1; store index of a position.
    int StoreIndex(int position) const;
    int PositionOfNumber(int number) const;

    // Cell texts by grid column (0 = number column) and display position (0 = header).
    std::string GetCells(int col, int position) const;
    void SetCells(int col, int position, const std::string &text);
    std::string Value(int position, int dataCol, bool *isNull = nullptr, bool *modified = nullptr) const;
    // Whether a cell is NULL, without a copy of its value (which may be megabytes).
    bool IsNull(int position, int dataCol) const;
    // The row number of the row at a position (-1: none), without a copy of the row.
    int NumberAt(int position) const;
    // Stores an edited text: the cell and its row become modified.
    void SetFieldValue(int position, int dataCol, const std::string &text);
    bool RowModified(int position) const;
    void ClearModified();
    // A copy of the row at a position.
    std::unique_ptr<TRowData> RowData(int position) const;
    // Writes a row's values, NULL and modified bits and its caption to a position
    // (a write-back that succeeded, or the old row after one that failed).
    void PutRow(int position, const TRowData &row);
    // The highest row number in the store; 0 when empty.
    int MaxNumber() const;
    // The row at a position exists only in the grid (TRowData::IsNew).
    bool IsNewRow(int position) const;

    // Sorts by a grid column (0: by number); stable, so equal keys keep their order.
    // A column whose non-NULL values all read as numbers sorts as numbers, others
    // without case.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Replaces the default order: sorts `rows` (the display order of store rows)
    // stably by the column's cells (`cellOf(r)` is store row r's, r below
    // `cellCount`), of the header's type, descending when asked.
    using TSortColumn = std::function<void(const std::function<std::string_view(int)> &cellOf, int cellCount,
                                           std::vector<int> &rows, int type, bool descending)>;
    void SetOnSortColumn(TSortColumn f) { m_onSortColumn = std::move(f); }
    // Text shown for a data cell (not the text an edit starts from); starts as the value.
    using TGetFieldText = std::function<void(int position, int dataCol, std::string &text)>;
    void SetOnGetFieldText(TGetFieldText f) { m_onGetFieldText = std::move(f); }
    // Called before a row's values change by an edit or a write-back (position).
    void SetOnBeforeRowChange(std::function<void(int position)> f) { m_onBeforeRowChange = std::move(f); }

    // Result data format: the caption line, then one line per row in display order,
    // every field followed by the separator. A backslash, the separator, CR and LF
    // inside a value are written as "\\", "\|", "\r" and "\n", NULL as "\N".
    bool SaveContentToStream(QIODevice &out, const std::string &lineEnd, const std::string &separator) const;
    // Column mode: the column's name, then its value in each listed position.
    bool SaveColumnToStream(QIODevice &out, const std::string &lineEnd, int dataCol,
                            const std::vector<int> &positions) const;

    std::size_t MemoryBytes() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Takes rows out of the display (their texts stay in the store until Clear).
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

signals:
    // An edit changed a cell.
    void CellDataChanged(int position, int dataCol);

private:
    void addHeadersFor(int cells);
    void raiseWidths(const std::vector<int> &maxLength);

    TResultStore m_store;
    std::vector<THeaderData> m_headers;
    // Display position - 1 -> store index; empty while the rows are in arrival
    // order (made on the first sort or removal), so arriving rows never move or
    // grow a second list of the whole result.
    std::vector<int> m_order;
    int m_rows = 0;
    // Store indexes of new rows: set by a batch's or a row's flag, cleared by a
    // row put back without it.
    std::set<int> m_newRows;
    int storeRow(int index) const { return m_order.empty() ? index : m_order[static_cast<std::size_t>(index)]; }
    void materializeOrder();
    QString m_linesCaption = QStringLiteral("Nr");
    bool m_inking = true;
    // The model's column (data column + 1) takes no edit.
    bool ColumnReadOnly(int column) const;
    bool m_readOnly = false;
    std::vector<bool> m_readOnlyColumns;
    TSortColumn m_onSortColumn;
    TGetFieldText m_onGetFieldText;
    std::function<void(int position)> m_onBeforeRowChange;
};

// Escapes a value for the result data format; NULL becomes "\N".
std::string EscapeDatValue(std::string_view value, bool isNull, char separator);
// Splits one line of the result data format into its values (with NULL flags).
// False for a malformed escape.
bool SplitDatLine(std::string_view line, char separator, std::vector<std::string> &values,
                  std::vector<bool> &nulls);

} // namespace vnt
