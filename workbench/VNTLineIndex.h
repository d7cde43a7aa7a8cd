#pragma once
// Where the text lines of a file begin, kept compactly: lines are contiguous, so
// a line's start follows from the one before it. The index holds chunks of 1024
// lines, each with one 64-bit start, a 32-bit start per 64 lines and a 16-bit
// length per line (lines are cut at 8192 bytes, so a length with its line feed
// is at most 8193): about two bytes a line. Tab widths are not kept: a line is
// at most 8 KiB, so its tab extra is counted from its bytes when asked
// (TabExtraOf), which keeps the scan down to finding line feeds.
//
// One builder thread appends while the GUI thread reads: chunks are published
// whole under a mutex and never change afterwards, so a reader sees every line
// of the published chunks and nothing half written.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vnt {

// Columns the tabs of a line add when each tab widens to the next multiple of
// `tabLength` (at least 1) columns, counted from column 0.
int TabExtraOf(const char *line, std::size_t length, int tabLength);

struct TLineChunk {
    static constexpr int kLines = 1024;
    static constexpr int kStep = 64;

    std::int64_t base = 0;                        // start of the chunk's first line
    int firstLine = 0;
    int count = 0;
    std::array<std::uint32_t, kLines / kStep> sub{}; // start of line k*64, relative to base
    std::array<std::uint16_t, kLines> len{};      // byte length, line end included

    std::int64_t Start(int i) const;
};

class TLineIndex {
public:
    // Lines published so far.
    int Count() const;
    bool Complete() const { return m_complete.load(std::memory_order_acquire); }
    // False for a line not below Count().
    bool Line(int line, std::int64_t &start, int &length) const;
    // The line holding a byte offset (the last line for an offset past the end of
    // the indexed part); -1 when there are no lines.
    int LineOf(std::int64_t offset) const;
    // Longest line in bytes (line end included) and its index (the first of equal ones).
    int MaxLength() const;
    int MaxLine() const;
    std::size_t MemoryBytes() const;

private:
    friend class TLineIndexBuilder;
    void publish(std::unique_ptr<TLineChunk> chunk, int maxLength, int maxLine);
    void finish() { m_complete.store(true, std::memory_order_release); }

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TLineChunk>> m_chunks;
    int m_count = 0;
    int m_maxLength = 0;
    int m_maxLine = 0;
    std::atomic<bool> m_complete{false};
};

// Cuts bytes into text lines: a line ends after a line feed, a carriage return and
// line feed, or a carriage return alone, or is cut when it reaches `textLineLength`
// bytes (a line end right at the cut still belongs to the line). Bytes are fed in order in pieces of any size.
class TLineIndexBuilder {
public:
    TLineIndexBuilder(TLineIndex &index, int textLineLength);
    void Feed(const char *data, std::size_t size);
    // As Feed of `size` zero bytes, without reading them.
    void FeedZeros(std::int64_t size);
    // Ends the last line (a content ending in a line feed has no empty last line)
    // and publishes what is left.
    void Finish();
    // Publishes the lines cut so far (a reader then sees them before the end).
    void Publish() { flushChunk(); }
    // False once the index cannot take more lines (line numbers are 32-bit).
    bool Full() const { return m_full; }

private:
    void endLine(std::int64_t next);
    // Ends the line at the line end byte at `at`, cutting it first where it is too long.
    void lineEndAt(std::int64_t at);
    // Settles a carriage return that ended the last piece fed.
    void resolveCarriageReturn(bool lineFeedFollows);
    // Cuts the current line while it is longer than the cut length and the byte
    // at the cut is known (`known` bytes fed in all) and no line feed.
    void cutBefore(std::int64_t known);
    void flushChunk();

    TLineIndex &m_index;
    const int m_cut;
    std::int64_t m_pos = 0; // offset of the next byte fed
    std::int64_t m_lineStart = 0;
    std::unique_ptr<TLineChunk> m_chunk;
    int m_total = 0;
    int m_maxLength = 0;
    int m_maxLine = 0;
    bool m_full = false;
    bool m_crPending = false; // the last byte fed is a carriage return
};

} // namespace vnt
