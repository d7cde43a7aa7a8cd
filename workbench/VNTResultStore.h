#pragma once
// Compact storage of result rows. A producer (the SQL thread) fills a TRowBatch:
// each row is its cell texts back to back in a large block of text memory,
// followed by a short trailer: the end offset of every cell in the fewest bytes
// the row's text length allows (one byte for a row of up to 255 bytes), NULL and
// modified bitmaps only where a cell has one, and a header byte. The batch keeps
// one 32-bit offset per row (of its header); rows numbered one after another and
// of the batch's usual cell count store neither. The GUI thread moves whole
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

// Rows are added in order; a row is complete when the next one begins or the
// batch is sealed, and a batch is read once sealed (a store seals what it takes).
class TRowBatch {
public:
    // Flags of a cell as Cell gives them.
    static constexpr std::uint32_t kNullBit = 1u;
    static constexpr std::uint32_t kModifiedBit = 2u;

    void BeginRow(int number);
    // Appends a cell to the row begun last.
    void AddCell(std::string_view text, bool isNull, bool modified = false);
    // Appends `count` cells to the row begun last (nulls: 1 for NULL). Where `own`
    // is given, a non-empty own[c] that holds texts[c] itself (a long value the
    // producer read into a buffer of its own) moves into the batch instead of
    // being copied; own[c] is left empty.
    void AddCells(const std::string_view *texts, const std::uint8_t *nulls, int count, std::string *own = nullptr);
    // A row with a caption of its own (a placeholder row).
    void SetCaption(const std::string &caption);
    // The row begun last is a new row (TRowData::IsNew).
    void MarkNew() { NewRows.push_back(RowCount() - 1); }
    void AddRow(const TRowData &row);

    int RowCount() const { return m_rowCount; }
    int CellCount(int row) const;
    // Empty, without flags, for a cell the row does not have.
    std::string_view Cell(int row, int col, std::uint32_t *flags = nullptr) const;
    int Number(int row) const;
    // Bytes the batch holds in text blocks (rows and, once sealed, its row offsets).
    std::size_t SlabBytes() const { return m_textBytes + m_sealedBytes; }
    bool Empty() const { return m_rowCount == 0; }
    // The producer's last step before it hands the batch over: the row offsets
    // move into the thread's text block (memory the block supply has already
    // touched) and the list's own memory stays with the thread for its next
    // batch, so a long result faults no fresh pages in the producer for it.
    // Nothing is added afterwards.
    void Seal();
    std::size_t MemoryBytes() const;
    const std::vector<std::shared_ptr<TTextSlab>> &Slabs() const { return m_slabs; }

    // Row index within the batch -> caption (rare).
    std::vector<std::pair<int, std::string>> Captions;
    // Row indexes within the batch of new rows (rare); the model takes them.
    std::vector<int> NewRows;
    // Per column: the longest text in characters (for the column widths); as
    // long as the batch's widest row.
    std::vector<int> MaxLength;

private:
    struct Segment {
        int firstRow;     // rows from here on are addressed from `base`
        const char *base;
    };
    struct RowView {
        const char *text;
        const unsigned char *ends;
        const unsigned char *nulls; // bitmaps, or nullptr
        const unsigned char *modified;
        const unsigned char *moved; // cells whose text the batch keeps apart
        int count;
        int width; // bytes per end offset
    };
    RowView view(int row) const;
    // Room for `more` bytes behind the open row's texts (moving the row to a new
    // block when the current one is full, or when another batch wrote behind it).
    char *room(std::size_t more);
    void addCell(std::string_view text, std::uint8_t flags);
    // Appends cells to the open row (reopening the row written last); moved[c] set:
    // the cell's text was taken apart (texts[c] is then empty).
    void addOpen(const std::string_view *texts, const std::uint8_t *nulls, int count,
                 const std::uint8_t *moved = nullptr);
    // The whole row at once, trailer included (the producer's path).
    void writeRow(const std::string_view *texts, const std::uint8_t *nulls, int count,
                  const std::uint8_t *moved = nullptr);
    // The text of a cell taken apart.
    std::string_view movedText(int row, int col) const;
    void reopen();
    // Writes the open row's trailer and its offset.
    void finishRow();
    // Records the offset of a written row's header.
    void noteRow(const char *header);

    std::vector<std::shared_ptr<TTextSlab>> m_slabs; // the blocks the batch uses
    std::vector<Segment> m_segments;
    const TTextSlab *m_segmentSlab = nullptr; // the block of the last segment (producer side)
    std::vector<std::uint32_t> m_index; // per row: its header's offset from its segment's base
    const std::uint32_t *m_sealedIndex = nullptr;
    std::vector<int> m_numbers; // empty while rows are numbered one after another
    int m_firstNumber = 0;
    int m_rowCount = 0;
    int m_columns = -1; // the first row's cell count; other rows carry their own
    // The row begun last and not yet finished.
    bool m_open = false;
    bool m_written = false; // the row begun last was written whole and may take more cells
    char *m_rowText = nullptr;
    std::size_t m_rowBytes = 0;
    // Long values moved in whole, in row and column order; their cells in the
    // rows are empty and marked.
    struct MovedCell {
        int row, col;
        std::string text;
    };
    std::vector<MovedCell> m_moved;
    std::vector<std::uint64_t> m_openEnds;
    std::vector<std::uint8_t> m_openFlags;
    std::uint8_t m_openAnyFlags = 0;
    std::size_t m_textBytes = 0;
    std::size_t m_sealedBytes = 0;
    bool m_sealed = false;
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
