#pragma once
// The row model of result sets: a cell (TFieldData) with its text, a NULL bit and
// a modified bit; a row (TRowData) with its number, caption and cells; a column
// header (THeaderData). Bulk results are not kept as these objects (see
// VNTResultStore.h); a TRowData is made on demand for a row being edited, for a
// copy handed to a caller, and by producers that deliver single rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vnt {

// Index errors of the row model and the header list.
class EGridListError : public std::out_of_range {
public:
    EGridListError() : std::out_of_range("Index exceeds list length") {}
};

class TRowData;

// Cell state bits.
enum : std::uint8_t {
    fsNull = 1,     // the value is NULL
    fsModified = 2, // changed by an edit
};

class TFieldData {
public:
    explicit TFieldData(TRowData *row = nullptr) : m_row(row) {}

    TRowData *Row() const { return m_row; }
    const std::string &Value() const { return m_value; }
    std::uint8_t State() const { return m_state; }
    bool IsNull() const { return (m_state & fsNull) != 0; }
    bool IsModified() const { return (m_state & fsModified) != 0; }
    int ColIndex() const { return m_colIndex; }
    int Length() const { return m_length; }

    // An equal text changes nothing; otherwise the cell and its row become modified
    // (a value typed into a NULL cell is no longer NULL).
    void SetFieldValue(const std::string &text);
    // Stores different bits and asks the row to repaint.
    void SetState(std::uint8_t bits);
    void Assign(const TFieldData &other);

private:
    friend class TRowData;
    TRowData *m_row;
    std::string m_value;
    std::uint8_t m_state = 0;
    int m_colIndex = 0;
    int m_length = 0;
};

class TRowData {
public:
    using TRepaintEvent = std::function<void(TRowData *row)>;

    explicit TRowData(int number = 0, int fieldCapacity = 0);
    TRowData(const TRowData &) = delete;
    TRowData &operator=(const TRowData &) = delete;

    int Number() const { return m_number; }
    void SetNumber(int n) { m_number = n; }
    bool Changed() const { return m_changed; }
    const std::string &Caption() const { return m_caption; }
    int Position() const { return m_position; }
    void SetPosition(int p) { m_position = p; }
    // For a copy made with Assign: the row it was copied from.
    const TRowData *Source() const { return m_source; }
    TRepaintEvent OnNeedRepaint;

    // Raises EGridListError when `index` exceeds the field count.
    TFieldData &AddField(int index, bool isNull, const std::string &text);
    // Raises EGridListError when i is not below the field count.
    TFieldData &GetField(int i);
    const TFieldData &GetField(int i) const;
    int GetFieldCount() const { return static_cast<int>(m_fields.size()); }

    // A text equal to the decimal number clears the caption.
    void SetCaption(const std::string &text);
    // A row that exists only in the grid, not yet in the table: written with an
    // INSERT, dropped without a statement. It shows as "*" and its number.
    bool IsNew() const { return m_new; }
    void SetNew(bool on);
    // The caption, or the number when there is none.
    std::string DisplayCaption() const;
    void ClearModified();
    void Clear();
    void Assign(const TRowData &other);

    // Called by a cell that changed.
    void MarkModified() { m_changed = true; }
    void DoNeedRepaint();

private:
    int m_number;
    bool m_changed = false;
    bool m_new = false;
    std::string m_caption;
    int m_position = 0;
    const TRowData *m_source = nullptr;
    std::vector<std::unique_ptr<TFieldData>> m_fields;
};

class THeaderData {
public:
    int Type = 0;
    std::string ColName;
    int ColIndex = 0;
    // Longest text of the column in characters, starting with the name's length.
    int Width = 0;

    void SetColName(const std::string &name)
    {
        if (name != ColName)
            ColName = name;
    }
};

// Number of characters of a UTF-8 text.
int Utf8Length(std::string_view text);

} // namespace vnt
