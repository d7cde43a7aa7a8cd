#pragma once
// A read-only list of lines whose content stays in a file: bytes are read with
// pread through one 32 KiB block, and only an index of the text lines is kept in
// memory (VNTLineIndex.h). Another program may shorten the file meanwhile: a read
// that comes back short is taken as the new end of the content. The
// same content is cut three ways by the view mode: text lines, raw binary lines
// of a fixed byte count, or hex dump lines (which need no index). A value handed
// over as a stream or a string is first written to a temporary file, deleted
// again when the store is cleared.
//
// The text index of a large file is built by a worker thread; lines appear as
// they are indexed (GetCount grows), progress and the end come as OnProgress and
// OnChange in the store's thread. Everything else is for the store's thread.
#include "workbench/VNTLineIndex.h"

#include <QFile>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QIODevice;

namespace vnt {

enum TViewMode : std::uint8_t { vmText = 0, vmBinary = 1, vmHex = 2 };
enum class TGaugeStage { gsStarting, gsRunning, gsEnding };

// Search flags of FindText.
enum : int { ftWholeWord = 1, ftMatchCase = 2 };

// Offset of the first byte in [start, end) that is one of `chars`, or of
// start + maxLength when that comes first (maxLength < 0: none); -1 when there
// is none, when start lies beyond end or the size, or when reading fails. The
// stream position is restored.
std::int64_t StreamScanEx(QIODevice &stream, std::string_view chars, std::int64_t maxLength, std::int64_t end,
                          std::int64_t start);
// Text search between start and end (flags ftMatchCase, ftWholeWord); -1 when
// start lies beyond end or the size, or nothing is found.
std::int64_t StreamPosEx(QIODevice &stream, int flags, const std::string &text, std::int64_t end, std::int64_t start);

class TViewStrings : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void()>;
    using TGaugeEvent = std::function<void(TGaugeStage stage, int percent)>;

    static constexpr int kBytesPerLine = 16;
    static constexpr int kHexLineLength = 76; // a full hex line
    static constexpr int kMaxLineLength = 8192;
    // Contents up to this size are indexed at once, larger ones by the worker.
    static constexpr std::int64_t kSyncIndexBytes = 1 << 20;

    explicit TViewStrings(QObject *parent = nullptr);
    ~TViewStrings() override;

    // False when the file cannot be opened (the store is then empty). A file that
    // begins with a UTF-16 byte order mark is read as the text it holds, unless
    // its bytes are asked for.
    enum class TUtf16 { AsText, AsBytes };
    bool LoadFromFile(const std::string &name, TUtf16 utf16 = TUtf16::AsText);
    // Copies the stream from its position into a temporary file and loads that,
    // byte for byte; false (the store unchanged) when the temporary file cannot be made.
    bool LoadFromStream(QIODevice &stream);
    void SetTextStr(std::string_view text);
    // Through a temporary file renamed over the target: a failed save keeps the old file.
    bool SaveToFile(const std::string &name) const;
    bool SaveToStream(QIODevice &out) const;
    void Clear();
    // Re-reads the size of the open file, rebuilds the index and repeats the binary test.
    void Refresh();

    int GetCount() const;
    // The display text of a line: text mode without its line end and with tabs
    // expanded, binary mode the raw bytes, hex mode the dump line.
    std::string Get(int line) const;
    std::int64_t GetDataSize() const { return m_size; }
    // Bytes a line covers (text mode: plus its tab extra).
    int GetLen(int line) const;
    int GetMaxLength() const;
    int GetMaxLine() const;
    int GetTabLen(int line) const;
    bool HasTabs(int line) const { return GetTabLen(line) > 0; }
    // The line holding an offset; -1 without content or past the end (the end itself is accepted).
    int LineIndex(std::int64_t offset) const;
    std::int64_t LineOffset(int line) const;
    // Copies up to count bytes at offset; returns the number copied (fewer at the
    // end, also when the file was shortened meanwhile).
    std::int64_t GetTextBlock(char *buffer, std::int64_t count, std::int64_t offset) const;
    std::string Bytes(std::int64_t offset, std::int64_t count) const;
    std::int64_t FindText(const std::string &text, int flags, std::int64_t start) const;
    // Each tab at column c (counted from startCol) becomes TabLength - c mod TabLength spaces.
    std::string CheckTextTabs(std::string_view text, int startCol) const;
    // Rebuilds the text index now, in this thread.
    void RecalcLength();
    // True while the worker still indexes.
    bool Indexing() const;
    // Blocks until the index is complete.
    void WaitIndexed();
    std::size_t IndexBytes() const { return m_index ? m_index->MemoryBytes() : 0; }

    const std::string &FileName() const { return m_fileName; }
    bool IsTempFile() const { return m_tempFile; }
    QFile *GetStream() { return m_file.isOpen() ? &m_file : nullptr; }

    TViewMode ViewMode() const { return m_viewMode; }
    // Stores the mode only; the index stays.
    void SetViewMode(TViewMode mode) { m_viewMode = mode; }
    int TabLength() const { return m_tabLength; }
    int BinaryLineLength() const { return m_binaryLineLength; }
    int TextLineLength() const { return m_textLineLength; }
    // Below 1 becomes 1; above 256 becomes 256. The index stays (tab widths are counted per line).
    void SetTabLength(int n);
    // 1..8191 as given, anything else 8192.
    void SetBinaryLineLength(int n);
    // As SetBinaryLineLength; rebuilds the index.
    void SetTextLineLength(int n);

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;
    TGaugeEvent OnProgress;

private:
    void close();
    bool openFile(const std::string &name);
    // Loads a file; `temporary`: one the store made and deletes again.
    bool load(const std::string &name, bool temporary);
    void binaryTest();
    void startIndex(bool wait);
    void stopWorker();
    bool hasContent() const { return m_file.isOpen() && m_size > 0; }
    // Makes the block holding the offset current; returns its start.
    std::int64_t checkFileBlock(std::int64_t offset) const;
    // Bytes read at offset; a short read marks the new end of the content.
    std::int64_t readAt(char *buffer, std::int64_t count, std::int64_t offset) const;
    void shortened(std::int64_t end) const;
    // After the index ended: a file cut short meanwhile ends where the index did.
    void indexEnded();
    // A text line's start and length, the length cut at the end of the content.
    bool textLine(int line, std::int64_t &start, int &length) const;
    int lineLengthOf(TViewMode mode) const;
    void changing();
    void changed();

    QFile m_file;
    // The size the content has; lowered when a read finds the file shorter.
    mutable std::int64_t m_size = 0;
    mutable bool m_shortened = false;
    mutable std::vector<char> m_block;
    mutable std::int64_t m_blockStart = -1; // -1: no block read
    mutable std::int64_t m_blockLen = 0;
    std::string m_fileName = "unbenannt.txt";
    bool m_tempFile = false;
    TViewMode m_viewMode = vmBinary;
    int m_tabLength = 2;
    int m_binaryLineLength = 75;
    int m_textLineLength = kMaxLineLength;

    std::shared_ptr<TLineIndex> m_index;
    std::thread m_worker;
    // Where the worker found the content's end (written by it, read once it ended).
    std::atomic<std::int64_t> m_indexedEnd{0};
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

} // namespace vnt
