/*
 * Serves a result table to Qt views by translating each display position into a row of the compact
 * store. Callers count positions from 1 and data columns from 0, while Qt's indexes count rows
 * from 0 and carry the number column in front, so most methods shift by one before they reach the
 * store. Batches enter through AddRows, and a view's edits run through setData into SetFieldValue,
 * which calls the before-change hook, writes the store and then signals. Sorting and removal
 * rearrange only m_order, so a store index stays valid until Clear and m_rows can be smaller than
 * the store's row count. The free functions at the top write and read the escaped text format that
 * the save methods produce.
 */
#include "workbench/VNTResultModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <numeric>

namespace vnt {

namespace {

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Folds only the ASCII letters a to z; other bytes compare by their unsigned value, so multi-byte
// UTF-8 characters sort after ASCII. Folding goes to upper case, which places '_' (95) behind the
// letters (65 to 90). When one text is a prefix of the other, the shorter comes first: "ab" sorts
// before "ABC".
int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 32);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A whole text that reads as a decimal number.
bool readNumber(std::string_view s, double &value)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.empty())
        return false;
    // std::from_chars accepts a leading minus but no plus, so "+5" would not read as a number with
    // the sign left on.
    if (s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // Both conditions are needed: from_chars stops quietly at the first character it can't use, so
    // "12a" gives 12 without an error, and only the end pointer shows the rest.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

// With '|' as separator, a|b becomes a\|b. Since a backslash in a value is doubled, the text \N is
// written as \\N and can't be mistaken for the NULL mark.
std::string EscapeDatValue(std::string_view value, bool isNull, char separator)
{
    if (isNull)
        return "\\N";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == separator)
            (out += '\\') += c;
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Reverses EscapeDatValue field by field. "a||" gives two values, "a" and an empty one, and "a|b"
// also gives two, because a non-empty rest counts as a field. After a false return the lists hold
// just the fields completed before the bad escape.
bool SplitDatLine(std::string_view line, char separator, std::vector<std::string> &values, std::vector<bool> &nulls)
{
    values.clear();
    nulls.clear();
    std::string cur;
    bool null = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            // Steps onto the escaped character, so that an escaped separator doesn't end the
            // field. A backslash at the very end of the line has nothing to escape and makes the
            // line malformed.
            if (++i >= line.size())
                return false;
            const char e = line[i];
            if (e == 'n')
                cur += '\n';
            else if (e == 'r')
                cur += '\r';
            else if (e == 'N') {
                // NULL only as a whole field: \Nx or x\N is no value this writer makes.
                if (!cur.empty() || null || (i + 1 < line.size() && line[i + 1] != separator))
                    return false;
                null = true;
            }
            else if (e == '\\' || e == separator)
                cur += e;
            else
                return false;
        } else if (c == separator) {
            values.push_back(std::move(cur));
            nulls.push_back(null);
            // A moved-from string has an unspecified content, so it is emptied before the next
            // field is collected.
            cur.clear();
            null = false;
        } else {
            cur += c;
        }
    }
    // Every field is followed by the separator; a rest is a last field without one.
    if (!cur.empty() || null) {
        values.push_back(std::move(cur));
        nulls.push_back(null);
    }
    return true;
}

TResultModel::TResultModel(QObject *parent) : QAbstractTableModel(parent) {}

void TResultModel::SetLinesCaption(const QString &caption)
{
    m_linesCaption = caption;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void TResultModel::SetInking(bool on)
{
    m_inking = on;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

// Drops rows, headers, new-row marks and the display order. The number column's caption, the
// shading, the read-only settings and the callbacks stay in force for the next result.
void TResultModel::Clear()
{
    beginResetModel();
    m_store.Clear();
    m_newRows.clear();
    m_headers.clear();
    // An empty order means arrival order to storeRow, so it must go together with the rows; a
    // stale permutation would point into a store that no longer has them.
    m_order.clear();
    m_order.shrink_to_fit();
    m_rows = 0;
    endResetModel();
}

void TResultModel::AddHeader(int type, const std::string &name)
{
    const int n = HeaderCount();
    // The view's new column is n + 1 because the number column takes 0: the first header (n = 0)
    // appears as view column 1.
    beginInsertColumns({}, n + 1, n + 1);
    THeaderData h;
    h.Type = type;
    h.ColName = name;
    h.ColIndex = n;
    h.Width = Utf8Length(name);
    m_headers.push_back(std::move(h));
    endInsertColumns();
}

void TResultModel::addHeadersFor(int cells)
{
    while (HeaderCount() < cells)
        AddHeader(0, "???");
}

void TResultModel::raiseWidths(const std::vector<int> &maxLength)
{
    for (std::size_t c = 0; c < maxLength.size() && c < m_headers.size(); ++c)
        m_headers[c].Width = std::max(m_headers[c].Width, maxLength[c]);
}

void TResultModel::AddRows(TRowBatch &&batch)
{
    std::vector<TRowBatch> one;
    one.push_back(std::move(batch));
    AddRows(std::move(one));
}

// Works in two passes. The first adds missing headers, widens columns and counts the rows; the
// second moves the batches into the store inside a single row insertion. The column insertions
// made by AddHeader must be finished before beginInsertRows, since Qt's begin and end calls for
// different changes may not be interleaved.
void TResultModel::AddRows(std::vector<TRowBatch> &&batches)
{
    int count = 0;
    for (TRowBatch &b : batches) {
        // The widths list is as long as the batch's widest row.
        addHeadersFor(static_cast<int>(b.MaxLength.size()));
        raiseWidths(b.MaxLength);
        count += b.RowCount();
    }
    if (count == 0)
        return;
    // Rows taken out of the display keep their place in the store: new rows go
    // after the shown ones and point behind the stored ones.
    const int first = m_rows;
    const int firstStored = m_store.RowCount();
    beginInsertRows({}, first, first + count - 1);
    for (TRowBatch &b : batches) {
        // A batch numbers its new rows from its own start, so they are shifted by the store's size
        // just before the append: with 100 rows stored, batch row 2 becomes store row 102. Taking
        // the size after Append would mark the wrong rows.
        const int base = m_store.RowCount();
        for (const int r : b.NewRows)
            m_newRows.insert(base + r);
        b.NewRows.clear();
        m_store.Append(std::move(b));
    }
    // An existing order must grow with the rows. With 5 rows stored and 2 of them removed from
    // display, first is 3 and firstStored is 5, so two new rows get order entries 3 and 4 holding
    // store rows 5 and 6. Without an order there is nothing to extend.
    if (!m_order.empty()) {
        m_order.resize(static_cast<std::size_t>(first + count));
        std::iota(m_order.begin() + first, m_order.end(), firstStored);
    }
    m_rows = first + count;
    endInsertRows();
}

void TResultModel::AddRow(const TRowData &row)
{
    TRowBatch b;
    b.AddRow(row);
    AddRows(std::move(b));
}

void TResultModel::InitFields(int columns, int rows)
{
    Clear();
    for (int c = 0; c < columns; ++c)
        AddHeader(0, std::to_string(c + 1));
    TRowBatch b;
    for (int r = 1; r <= rows; ++r) {
        b.BeginRow(r);
        for (int c = 0; c < columns; ++c)
            b.AddCell({}, false);
    }
    AddRows(std::move(b));
}

const THeaderData &TResultModel::GetHeader(int i) const
{
    if (i < 0 || i >= HeaderCount())
        throw EGridListError();
    return m_headers[static_cast<std::size_t>(i)];
}

// Writes out the arrival order (0, 1, 2, ...) that an empty m_order stands for, so that it can be
// permuted or shortened. An order that already exists is left as it is.
void TResultModel::materializeOrder()
{
    if (!m_order.empty() || m_rows == 0)
        return;
    m_order.resize(static_cast<std::size_t>(m_rows));
    std::iota(m_order.begin(), m_order.end(), 0);
}

// The checked way from a position to the store: anything outside 1..m_rows gives -1, which callers
// test before they touch the store. storeRow itself checks nothing.
int TResultModel::StoreIndex(int position) const
{
    if (position < 1 || position > m_rows)
        return -1;
    return storeRow(position - 1);
}

// Walks the displayed rows from the top, so the cost grows with their count. A row taken out of
// the display isn't found, and 0 is free to mean "none" because positions start at 1.
int TResultModel::PositionOfNumber(int number) const
{
    for (int p = 0; p < m_rows; ++p)
        if (m_store.Number(storeRow(p)) == number)
            return p + 1;
    return 0;
}

std::string TResultModel::GetCells(int col, int position) const
{
    if (position == 0) {
        if (col == 0)
            return m_linesCaption.toStdString();
        return col <= HeaderCount() ? m_headers[static_cast<std::size_t>(col - 1)].ColName : std::string();
    }
    const int row = StoreIndex(position);
    if (row < 0 || col < 0 || col > HeaderCount())
        return {};
    if (col == 0)
        return m_store.Caption(row);
    return std::string(m_store.Cell(row, col - 1));
}

void TResultModel::SetCells(int col, int position, const std::string &text)
{
    if (position == 0) {
        if (col == 0) {
            SetLinesCaption(QString::fromStdString(text));
        } else if (col <= HeaderCount()) {
            // Renames the header only; no row becomes modified and the before-change hook isn't
            // called.
            m_headers[static_cast<std::size_t>(col - 1)].SetColName(text);
            emit headerDataChanged(Qt::Horizontal, col, col);
        }
        return;
    }
    const int row = StoreIndex(position);
    if (row < 0 || col < 0 || col > HeaderCount())
        return;
    if (col == 0) {
        m_store.SetCaption(row, text);
        emit dataChanged(index(position - 1, 0), index(position - 1, 0));
    } else {
        // A data cell takes the same path as an edit in the view, with the modified marks, the
        // hook and the signals. The caption branch above marks nothing as modified.
        SetFieldValue(position, col - 1, text);
    }
}

std::string TResultModel::Value(int position, int dataCol, bool *isNull, bool *modified) const
{
    const int row = StoreIndex(position);
    if (row < 0)
        return {};
    return std::string(m_store.Cell(row, dataCol, isNull, modified));
}

bool TResultModel::IsNull(int position, int dataCol) const
{
    const int row = StoreIndex(position);
    bool isNull = false;
    // The column is checked against the row's own cell count, not the header count, because a row
    // may have fewer fields than there are headers. A missing cell reports false.
    if (row >= 0 && dataCol >= 0 && dataCol < m_store.CellCount(row))
        m_store.Cell(row, dataCol, &isNull);
    return isNull;
}

int TResultModel::NumberAt(int position) const
{
    const int row = StoreIndex(position);
    return row >= 0 ? m_store.Number(row) : -1;
}

// The path for every edited cell text. An unchanged text returns before the hook, so opening and
// closing an editor without typing leaves the row unmodified.
void TResultModel::SetFieldValue(int position, int dataCol, const std::string &text)
{
    const int row = StoreIndex(position);
    if (row < 0 || dataCol < 0 || dataCol >= m_store.CellCount(row))
        return;
    bool isNull = false;
    // An empty text typed into a NULL cell is a change: '' is no NULL.
    if (m_store.Cell(row, dataCol, &isNull) == text && !isNull)
        return;
    // Must run before SetCell: a listener that wants the old values can still read them from the
    // model at this point.
    if (m_onBeforeRowChange)
        m_onBeforeRowChange(position);
    m_store.SetCell(row, dataCol, text, false, true);
    // The width only grows; replacing the longest text by a shorter one doesn't shrink it.
    if (dataCol < HeaderCount())
        m_headers[static_cast<std::size_t>(dataCol)].Width =
            std::max(m_headers[static_cast<std::size_t>(dataCol)].Width, Utf8Length(text));
    // The whole row is announced, not just the edited cell, since the store also marks the row as
    // modified.
    emit dataChanged(index(position - 1, 0), index(position - 1, columnCount() - 1));
    emit CellDataChanged(position, dataCol);
}

bool TResultModel::RowModified(int position) const
{
    const int row = StoreIndex(position);
    return row >= 0 && m_store.RowModified(row);
}

// The modified bit shows only as an italic font in data(), so announcing the font role is enough
// to refresh the view. Values stay as edited.
void TResultModel::ClearModified()
{
    m_store.ClearModified();
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::FontRole});
}

std::unique_ptr<TRowData> TResultModel::RowData(int position) const
{
    const int row = StoreIndex(position);
    if (row < 0)
        return nullptr;
    auto r = m_store.MakeRow(row);
    r->SetPosition(position);
    if (m_newRows.count(row)) {
        // Flagged without a change: the caption the store holds is already its own.
        const bool changed = r->Changed();
        // SetNew can itself count as a change, which is why the state was read before this call
        // and the marks are cleared again for a row that had none.
        r->SetNew(true);
        if (!changed)
            r->ClearModified();
    }
    return r;
}

// Overwrites a stored row, taking the modified bits from the given row instead of setting them as
// an edit does. It emits no CellDataChanged, so a write-back isn't reported as an edit, but the
// before-change hook still runs first.
void TResultModel::PutRow(int position, const TRowData &row)
{
    const int r = StoreIndex(position);
    if (r < 0)
        return;
    if (m_onBeforeRowChange)
        m_onBeforeRowChange(position);
    // Only cells that both sides have are written; surplus fields of the given row are dropped and
    // surplus stored cells keep their values.
    const int n = std::min(row.GetFieldCount(), m_store.CellCount(r));
    for (int c = 0; c < n; ++c) {
        const TFieldData &f = row.GetField(c);
        m_store.SetCell(r, c, f.Value(), f.IsNull(), f.IsModified());
    }
    m_store.SetCaption(r, row.Caption());
    if (row.IsNew())
        m_newRows.insert(r);
    else
        m_newRows.erase(r);
    emit dataChanged(index(position - 1, 0), index(position - 1, columnCount() - 1));
}

// Scans the store rather than the display, so rows taken out still count. After rows 1 to 5 lose
// row 5 from the display, the result is still 5.
int TResultModel::MaxNumber() const
{
    int n = 0;
    for (int r = 0; r < m_store.RowCount(); ++r)
        n = std::max(n, m_store.Number(r));
    return n;
}

bool TResultModel::IsNewRow(int position) const
{
    const int row = StoreIndex(position);
    return row >= 0 && m_newRows.count(row) > 0;
}

void TResultModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column > HeaderCount() || m_rows == 0)
        return;
    // Qt requires this signal before the order changes and layoutChanged after it. In between, the
    // persistent indexes, which views use for the selection and the current cell, must be moved to
    // the new rows.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    materializeOrder();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> storeOfPersistent;
    // Remembers which store row each persistent index means, because its row number loses that
    // meaning once m_order is sorted.
    for (const QModelIndex &i : before)
        storeOfPersistent.push_back(m_order[static_cast<std::size_t>(i.row())]);

    const bool desc = order == Qt::DescendingOrder;
    if (column == 0) {
        // Compares the stored row numbers, not the captions that the column may show instead.
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            return desc ? m_store.Number(b) < m_store.Number(a) : m_store.Number(a) < m_store.Number(b);
        });
    } else {
        const int c = column - 1;
        const int type = m_headers[static_cast<std::size_t>(c)].Type;
        if (m_onSortColumn) {
            // The callback gets the store's row count, not m_rows, because the entries of m_order
            // are store indexes and can exceed the number of displayed rows.
            m_onSortColumn([this, c](int r) { return m_store.Cell(r, c); }, m_store.RowCount(), m_order, type, desc);
        } else {
            // NULLs first; numbers as numbers when the whole column reads as numbers.
            const std::size_t n = m_store.RowCount();
            // The keys are read once per store row and indexed by it, so the comparison can use
            // the entries of m_order directly and never parses a number again.
            std::vector<double> keys(n, 0.0);
            std::vector<std::uint8_t> nulls(n, 0);
            std::vector<std::string_view> cells(n);
            bool numeric = true;
            for (std::size_t r = 0; r < n; ++r) {
                bool isNull = false;
                const std::string_view v = m_store.Cell(static_cast<int>(r), c, &isNull);
                cells[r] = v;
                nulls[r] = isNull;
                // The first value that isn't a number settles the column as text, and the short
                // circuit skips parsing from there on. Keys gathered so far are then ignored.
                if (!isNull && numeric && !readNumber(v, keys[r]))
                    numeric = false;
            }
            // For 9, 10 and NULL the ascending order is NULL, 9, 10. If a text such as "x" joins
            // them, all values compare as text and "10" comes before "9". Two NULLs count as
            // equal, as a strict ordering requires.
            auto less = [&](int a, int b) {
                if (nulls[a] != nulls[b])
                    return nulls[a] > nulls[b];
                if (nulls[a])
                    return false;
                if (numeric)
                    return keys[a] < keys[b];
                return compareNoCase(cells[a], cells[b]) < 0;
            };
            // Descending swaps the arguments instead of reversing the sorted list, so equal keys
            // keep their previous order in both directions. NULLs then come last.
            std::stable_sort(m_order.begin(), m_order.end(),
                             [&](int a, int b) { return desc ? less(b, a) : less(a, b); });
        }
    }

    // Indexed by store row: rows taken out of the display leave the store's
    // numbering longer than the order.
    std::vector<int> positionOf(before.isEmpty() ? 0 : static_cast<std::size_t>(m_store.RowCount()));
    // Inverts the order so that each index finds its new row in one step. If the order is now 2,
    // 0, 1, store row 2 maps to row 0, and an index that meant store row 2 moves there with its
    // column unchanged.
    if (!before.isEmpty())
        for (std::size_t p = 0; p < m_order.size(); ++p)
            positionOf[static_cast<std::size_t>(m_order[p])] = static_cast<int>(p);
    QModelIndexList after;
    for (std::size_t i = 0; i < static_cast<std::size_t>(before.size()); ++i)
        after.push_back(index(positionOf[static_cast<std::size_t>(storeOfPersistent[i])], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Writes the header line and then the displayed rows in their current order; removed rows are left
// out. Each row contributes its own cells, so a row with fewer fields than headers gives a shorter
// line.
bool TResultModel::SaveContentToStream(QIODevice &out, const std::string &lineEnd, const std::string &separator) const
{
    const char sep = separator.empty() ? '|' : separator[0];
    std::string line = EscapeDatValue(m_linesCaption.toStdString(), false, sep) + separator;
    for (const auto &h : m_headers)
        line += EscapeDatValue(h.ColName, false, sep) + separator;
    line += lineEnd;
    for (int p = 1; p <= m_rows; ++p) {
        const int row = storeRow(p - 1);
        line += EscapeDatValue(m_store.Caption(row), false, sep) + separator;
        const int n = m_store.CellCount(row);
        for (int c = 0; c < n; ++c) {
            bool isNull = false;
            const std::string_view v = m_store.Cell(row, c, &isNull);
            line += EscapeDatValue(v, isNull, sep);
            line += separator;
        }
        line += lineEnd;
        // Text is handed on whenever it passes 1 MiB (1048576 bytes), so a large result isn't
        // built up whole in memory. A short or failed write returns false, and earlier parts may
        // already be in the device by then.
        if (line.size() > (1u << 20)) {
            if (out.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
                return false;
            line.clear();
        }
    }
    return out.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
}

bool TResultModel::SaveColumnToStream(QIODevice &out, const std::string &lineEnd, int dataCol,
                                      const std::vector<int> &positions) const
{
    if (dataCol < 0 || dataCol >= HeaderCount())
        return false;
    // A column file has one value per line and no separator, so '\0' is passed and a '|' in a
    // value is written as it is. Line breaks and backslashes are still escaped, which keeps each
    // value on one line.
    std::string text = EscapeDatValue(m_headers[static_cast<std::size_t>(dataCol)].ColName, false, '\0') + lineEnd;
    for (int p : positions) {
        bool isNull = false;
        const std::string v = Value(p, dataCol, &isNull);
        text += EscapeDatValue(v, isNull, '\0') + lineEnd;
    }
    return out.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

std::size_t TResultModel::MemoryBytes() const
{
    std::size_t n = m_store.MemoryBytes() + m_order.capacity() * sizeof(int);
    for (const auto &h : m_headers)
        n += sizeof(h) + h.ColName.capacity();
    return n;
}

int TResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : HeaderCount() + 1;
}

namespace {

// The first bytes of a value a cell can show, ended on a character's boundary.
std::string_view shownPart(std::string_view value)
{
    // A limit in bytes, not characters. In UTF-8, continuation bytes have the form 10xxxxxx, so
    // the loop steps back from byte 4096 to the start of a character: if a three-byte character
    // starts at 4095, the cut falls at 4095 and the character is left out whole.
    constexpr std::size_t kShownBytes = 4096;
    if (value.size() <= kShownBytes)
        return value;
    std::size_t end = kShownBytes;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    return value.substr(0, end);
}

} // namespace

QVariant TResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int position = index.row() + 1;
    const int row = storeRow(index.row());
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (col == 0)
            return QString::fromStdString(m_store.Caption(row));
        if (role == Qt::DisplayRole) {
            // A cell shows no more than its first characters: a value of megabytes
            // is neither copied nor laid out whole on every paint.
            const std::string_view shown = shownPart(m_store.Cell(row, col - 1));
            if (m_onGetFieldText) {
                std::string text(shown);
                m_onGetFieldText(position, col - 1, text);
                return QString::fromStdString(text);
            }
            return fromUtf8(shown);
        }
        // The edit role returns the full value without the display callback. An editor that
        // started from the shortened or reformatted text would store that text over the real
        // value.
        return fromUtf8(m_store.Cell(row, col - 1));
    }
    case Qt::FontRole: {
        if (col == 0)
            return {};
        bool modified = false;
        m_store.Cell(row, col - 1, nullptr, &modified);
        if (!modified)
            return {};
        QFont f;
        f.setItalic(true);
        return f;
    }
    case Qt::BackgroundRole:
        // Checked before the number column's own colour, so on shaded rows the grey covers column
        // 0 as well.
        if (m_inking && position % 2 == 1)
            return QBrush(QColor(0xDC, 0xDC, 0xDC));
        if (col == 0)
            return QBrush(QColor(0xEB, 0xEA, 0xDB));
        return {};
    // Tells a delegate or view whether the cell is NULL, which the displayed text alone doesn't
    // show. The number column reports false.
    case Qt::UserRole: {
        bool isNull = false;
        if (col > 0)
            m_store.Cell(row, col - 1, &isNull);
        return isNull;
    }
    default:
        return {};
    }
}

// A negative column lifts all single-column locks, whatever `on` says. The list grows only up to
// the highest column set; columns beyond it count as editable.
void TResultModel::SetColumnReadOnly(int dataCol, bool on)
{
    if (dataCol < 0) {
        m_readOnlyColumns.clear();
        return;
    }
    if (static_cast<std::size_t>(dataCol) >= m_readOnlyColumns.size())
        m_readOnlyColumns.resize(static_cast<std::size_t>(dataCol) + 1, false);
    m_readOnlyColumns[static_cast<std::size_t>(dataCol)] = on;
}

bool TResultModel::ColumnReadOnly(int column) const
{
    // For column 0 the subtraction wraps to a huge unsigned value, so the test column >= 1 has to
    // come before the list is indexed.
    const std::size_t c = static_cast<std::size_t>(column - 1);
    return m_readOnly || (column >= 1 && c < m_readOnlyColumns.size() && m_readOnlyColumns[c]);
}

bool TResultModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Repeats the read-only check of flags(), because setData can also be called directly, without
    // an editor. True means the edit was accepted, even if the text was the same and nothing
    // changed.
    if (!index.isValid() || role != Qt::EditRole || index.column() == 0 || ColumnReadOnly(index.column()))
        return false;
    SetFieldValue(index.row() + 1, index.column() - 1, value.toString().toStdString());
    return true;
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == 0)
        return m_linesCaption;
    if (section <= HeaderCount())
        return QString::fromStdString(m_headers[static_cast<std::size_t>(section - 1)].ColName);
    return {};
}

bool TResultModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows({}, row, row + count - 1);
    // The order must exist before entries can be cut out of it. Removing the second of three rows
    // turns 0, 1, 2 into 0, 2; the store isn't touched, so the indexes kept in m_newRows still
    // fit.
    materializeOrder();
    m_order.erase(m_order.begin() + row, m_order.begin() + row + count);
    m_rows -= count;
    endRemoveRows();
    return true;
}

Qt::ItemFlags TResultModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The number column can't be selected or edited, but it stays enabled so that it isn't drawn
    // greyed out.
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!ColumnReadOnly(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace vnt
