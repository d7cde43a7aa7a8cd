#pragma once
// Compact storage of result rows. A producer (the SQL thread) fills a TRowBatch:
// the cell texts of each row back to back in a large block of text memory, one
// 32-bit word per cell (end offset within the row's text, with the NULL and
// modified bits on top) and one small record per row. The GUI thread moves whole
// batches into a TResultStore, which keeps them as chunks: no object per row or
// cell, and appending a batch copies nothing.
//
// Text blocks (TTextSlab) are taken from the producing thread's current block, so
// consecutive batches share blocks of up to 4 MiB: fresh memory comes in few
// large pieces (few page faults, huge pages where the system gives them) and a
// batch never grows or copies its texts. A block lives while a batch uses it; the
// producer only writes behind what it handed over.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vnt {

class TRowData;

// A block of row texts; rows never straddle blocks.
class TTextSlab {
public:
    explicit TTextSlab(std::size_t size);
    ~TTextSlab();
    TTextSlab(const TTextSlab &) = delete;
    TTextSlab &operator=(const TTextSlab &) = delete;
    char *Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    std::size_t Used = 0; // written only by the producing thread

private:
    char *m_data;
    std::size_t m_size;
    bool m_mapped;
};

class TRowBatch {
public:
    struct Row {
        const char *text = nullptr;  // the row's first cell text
        std::uint32_t firstCell = 0; // index of the row's first cell word in Cells
        std::int32_t number = 0;
    };

    // Cell words: the low bits are the end offset of the text relative to the row start.
    static constexpr std::uint32_t kNullBit = 0x80000000u;
    static constexpr std::uint32_t kModifiedBit = 0x40000000u;
    static constexpr std::uint32_t kOffsetMask = 0x3FFFFFFFu;

    void BeginRow(int number);
    // Appends a cell to the row begun last.
    void AddCell(std::string_view text, bool isNull);
    // Appends `count` cells to the row begun last (nulls: 1 for NULL).
    void AddCells(const std::string_view *texts, const std::uint8_t *nulls, int count);
    // A row with a caption of its own (a placeholder row).
    void SetCaption(const std::string &caption);
    // The row begun last is a new row (TRowData::IsNew).
    void MarkNew() { NewRows.push_back(RowCount() - 1); }
    void AddRow(const TRowData &row);

    int RowCount() const { return m_sealed ? m_rowCount : static_cast<int>(Rows.size()); }
    int CellCount(int row) const;
    std::string_view Cell(int row, int col, std::uint32_t *flags = nullptr) const;
    int Number(int row) const { return rowData()[row].number; }
    // Bytes the batch holds in text blocks (texts and, once sealed, its lists).
    std::size_t SlabBytes() const { return m_textBytes + m_sealedBytes; }
    bool Empty() const { return RowCount() == 0; }
    // The producer's last step before it hands the batch over: the cell words and
    // row records move into the thread's text block (memory the block supply has
    // already touched) and the lists' own memory stays with the thread for its
    // next batch, so a long result faults no fresh pages in the producer for
    // them. Nothing is added afterwards.
    void Seal();
    std::size_t MemoryBytes() const;

    // The text blocks the rows live in.
    std::vector<std::shared_ptr<TTextSlab>> Slabs;
    std::vector<std::uint32_t> Cells;
    std::vector<Row> Rows;
    // Row index within the batch -> caption (rare).
    std::vector<std::pair<int, std::string>> Captions;
    // Row indexes within the batch of new rows (rare); the model takes them.
    std::vector<int> NewRows;
    // Per column: the longest text in characters (for the column widths).
    std::vector<int> MaxLength;

private:
    const Row *rowData() const { return m_sealed ? m_sealedRows : Rows.data(); }
    const std::uint32_t *cellData() const { return m_sealed ? m_sealedCells : Cells.data(); }
    std::size_t cellTotal() const { return m_sealed ? m_cellCount : Cells.size(); }
    // Room for `more` bytes behind the row begun last (moving it to a new block
    // when the current one is full).
    char *room(std::size_t more);
    std::size_t m_rowBytes = 0; // text bytes of the row begun last
    std::size_t m_textBytes = 0;
    bool m_sealed = false;
    const Row *m_sealedRows = nullptr;
    const std::uint32_t *m_sealedCells = nullptr;
    int m_rowCount = 0;
    std::size_t m_cellCount = 0;
    std::size_t m_sealedBytes = 0;
};

// The rows of one result set, in arrival order. GUI thread only.
class TResultStore {
public:
    void Append(TRowBatch &&batch);
    void Clear();

    int RowCount() const { return m_rowCount; }
    int CellCount(int row) const;
    int Number(int row) const;
    // The caption, or the number as text when there is none.
    std::string Caption(int row) const;
    void SetCaption(int row, const std::string &caption);
    // Empty for a cell the row does not have.
    std::string_view Cell(int row, int col, bool *isNull = nullptr, bool *modified = nullptr) const;
    // A changed cell keeps its new text apart; the row is then marked modified.
    void SetCell(int row, int col, const std::string &text, bool isNull, bool modified);
    bool RowModified(int row) const;
    void ClearModified();
    // A row object holding a copy of the row.
    std::unique_ptr<TRowData> MakeRow(int row) const;

    // Bytes held by the store (texts, cell words, row records, indexes).
    std::size_t MemoryBytes() const;

private:
    struct Loc {
        const TRowBatch *batch;
        int row;
    };
    Loc locate(int row) const;
    struct Edited {
        std::vector<std::string> text;
        std::vector<std::uint8_t> state; // fsNull | fsModified
        bool modified = false;
    };

    std::vector<std::unique_ptr<TRowBatch>> m_chunks;
    std::vector<int> m_firstRow; // global index of each chunk's first row
    int m_rowCount = 0;
    std::unordered_map<int, std::string> m_captions;
    std::unordered_map<int, Edited> m_edited;
};

} // namespace vnt
