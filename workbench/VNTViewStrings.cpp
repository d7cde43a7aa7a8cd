/*
 * Serves a file as numbered lines in text, binary or hex form without holding it all in memory. A
 * load closes the old file, opens the new one, tests its first bytes for binary content and starts
 * the line index; streams and strings are first copied to a temporary file. The index maps text
 * lines to byte offsets, and a worker thread can fill it for large files; the other modes compute
 * offsets from a fixed line length. Small reads go through one cached block. When a read finds the
 * file cut short, shortened() lowers m_size, which bounds the other methods.
 */
#include "workbench/VNTViewStrings.h"

#include "core/VNTCodePage.h"
#include "core/VNTFileTools.h"
#include "core/VNTHandOver.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <QSaveFile>
#include "core/VNTSaveFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnt {

namespace {

// Size of the cached block and of the head that binaryTest() looks at; readAt() sends larger
// requests past the cache.
constexpr std::int64_t kWindow = 32768;
// Bytes indexed between cancel checks and publishing: small at first, so the
// first screen shows at once, then larger.
constexpr std::int64_t kFirstPiece = 64 << 10;
// Upper limit of the piece size, which indexFile() reaches by doubling: 64 KiB, 128 KiB and so on
// up to 4 MiB.
constexpr std::int64_t kPiece = 4 << 20;

// Restores a device's position when it leaves the scope.
class TKeepPos {
public:
    // Holds a reference, so the device must outlive this object.
    explicit TKeepPos(QIODevice &d) : m_d(d), m_pos(d.pos()) {}
    ~TKeepPos() { m_d.seek(m_pos); }

private:
    QIODevice &m_d;
    qint64 m_pos;
};

// A value out of range becomes the maximum, not the nearest bound: 0 gives kMaxLineLength, not 1.
int clampLineLength(int n) { return n >= 1 && n < TViewStrings::kMaxLineLength ? n : TViewStrings::kMaxLineLength; }

// Control characters other than 9 to 13, the range that holds tab, line feed and carriage return.
bool isBinaryByte(unsigned char c) { return c <= 8 || (c >= 14 && c <= 31); }

const char kHex[] = "0123456789ABCDEF";

// A file that begins with a UTF-16 byte order mark, copied as the Windows-1252 text
// the viewer shows (characters outside it become '?') into a new temporary file.
// Empty when the file is no UTF-16 text or the copy cannot be made.
std::string ansiCopyOfUtf16(const std::string &name)
{
    QFile in(QString::fromStdString(name));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Reading the mark moves the file past it, so it does not reach the decoder.
    const QByteArray bom = in.read(2);
    const bool little = bom == QByteArray("\xFF\xFE", 2);
    if (!little && bom != QByteArray("\xFE\xFF", 2))
        return {};
    const std::string copy = TempFileName("vst", true, "");
    if (copy.empty())
        return {};
    QFile out(QString::fromStdString(copy));
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // One decoder serves all pieces because it keeps state between calls, such as a code unit
    // whose two bytes fall into different pieces.
    QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    std::string ansi;
    while (ok && !in.atEnd()) {
        const QByteArray piece = in.read(kPiece);
        if (piece.isEmpty())
            break;
        const QString text = decode(piece);
        ansi.clear();
        ansi.reserve(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t cp = text[i].unicode();
            // A surrogate pair is one character and must give one byte, so both halves are joined
            // and the second is skipped.
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
                ++i;
            }
            const int b = Cp1252Byte(cp);
            ansi.push_back(b < 0 ? '?' : static_cast<char>(b));
        }
        ok = out.write(ansi.data(), static_cast<qint64>(ansi.size())) == static_cast<qint64>(ansi.size());
    }
    ok = ok && out.flush();
    out.close();
    // A partial copy would pass for the whole text, so it is deleted and the caller gets an empty
    // name.
    if (!ok) {
        QFile::remove(QString::fromStdString(copy));
        return {};
    }
    return copy;
}

} // namespace

// Answers the offset of the first byte from start on that is one of chars, or start + maxLength
// when none comes before that point. With start 100, maxLength 50 and no hit, the answer is 150,
// provided end and the stream reach that far. A negative maxLength sets no such limit, and -1
// means nothing found or a failed read. The stream's position is put back.
std::int64_t StreamScanEx(QIODevice &stream, std::string_view chars, std::int64_t maxLength, std::int64_t end,
                          std::int64_t start)
{
    const std::int64_t size = stream.size();
    if (start < 0 || start > end || start > size)
        return -1;
    end = std::min(end, size);
    // From here on -1 stands for no cut, which cannot clash with a real one because start is not
    // negative.
    const std::int64_t cut = maxLength >= 0 ? start + maxLength : -1;
    TKeepPos keep(stream);
    if (!stream.seek(start))
        return -1;
    std::vector<char> buf(static_cast<std::size_t>(kWindow));
    std::int64_t at = start;
    while (at < end) {
        if (cut >= 0 && at >= cut)
            return cut;
        const qint64 want = std::min<std::int64_t>(kWindow, end - at);
        const qint64 got = stream.read(buf.data(), want);
        if (got <= 0)
            return -1;
        for (qint64 i = 0; i < got; ++i) {
            if (cut >= 0 && at + i >= cut)
                return cut;
            if (chars.find(buf[static_cast<std::size_t>(i)]) != std::string_view::npos)
                return at + i;
        }
        at += got;
    }
    // Reached when the range ran out without a hit; a cut exactly at end still counts, one beyond
    // it does not.
    return cut >= 0 && cut <= end ? cut : -1;
}

// Picks one of four searches by the flags and restores the stream's position afterwards. Mind the
// order of the offsets: end comes before start here, but after it in the functions called.
std::int64_t StreamPosEx(QIODevice &stream, int flags, const std::string &text, std::int64_t end, std::int64_t start)
{
    if (start < 0 || start > end || start > stream.size())
        return -1;
    TKeepPos keep(stream);
    const bool matchCase = (flags & ftMatchCase) != 0;
    if (flags & ftWholeWord)
        return matchCase ? StreamPosMatchWord(stream, text, start, end) : StreamPosWord(stream, text, start, end);
    return matchCase ? StreamPosMatch(stream, text, start, end) : StreamPos(stream, text, start, end);
}

namespace {

// Reads count bytes at offset with pread, retrying interrupted and partial
// reads; fewer only at the end of the file (or on an error).
std::int64_t preadAll(int fd, char *buffer, std::int64_t count, std::int64_t offset)
{
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, static_cast<std::size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

// Builds the text index of the first `size` bytes of a file. A file that turns
// out shorter ends the index where its bytes end. `holes`: skip the holes of a
// sparse file (this moves the descriptor's offset).
// Answers where the content ended: `size`, or less when the file was cut short meanwhile.
std::int64_t indexFile(int fd, std::int64_t size, int textLineLength, bool holes, TLineIndex &index,
                       const std::atomic<bool> &cancel, const std::function<void(int)> &progress)
{
    // The builder fills index piece by piece, while readers may already be asking it for lines.
    TLineIndexBuilder b(index, textLineLength);
    // Stays at size when the run is cancelled or the builder is full, so the caller does not
    // mistake an early stop for a shortened file.
    std::int64_t end = size;
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(kPiece, size)));
    std::int64_t at = 0;
    std::int64_t piece = kFirstPiece;
    int lastPercent = -1;
    while (at < size && !cancel.load(std::memory_order_relaxed) && !b.Full()) {
        std::int64_t dataEnd = size;
        if (holes) {
            // Holes of a sparse file read as zeros: no line feeds and no tabs,
            // so they need not be read (the lines are cut at the line length).
            const off_t data = ::lseek(fd, at, SEEK_DATA);
            // ENXIO means no data follows, so the rest of the file is one hole. After any other
            // error next equals at, and the bytes are read in the ordinary way.
            const std::int64_t next = data < 0 ? (errno == ENXIO ? size : at) : std::min<std::int64_t>(data, size);
            if (next > at) {
                // A file cut short within a hole: the zeros end at its new end.
                const std::int64_t now = ::lseek(fd, 0, SEEK_END);
                if (now >= 0 && now < next) {
                    b.FeedZeros(std::max<std::int64_t>(now - at, 0));
                    end = std::max<std::int64_t>(now, at);
                    break;
                }
                // A hole of 1 GiB is passed in one step here, without a read.
                b.FeedZeros(next - at);
                at = next;
                continue;
            }
            // Ends the read at the next hole, so that the following round can skip it.
            const off_t hole = ::lseek(fd, at, SEEK_HOLE);
            if (hole > at)
                dataEnd = std::min<std::int64_t>(hole, size);
        }
        const std::int64_t want = std::min<std::int64_t>(piece, dataEnd - at);
        piece = std::min(piece * 2, kPiece);
        const std::int64_t got = preadAll(fd, buf.data(), want, at);
        b.Feed(buf.data(), static_cast<std::size_t>(got));
        at += got;
        // Publishing after each piece lets the first lines be shown while the rest is still being
        // read.
        b.Publish();
        if (got < want) {
            end = at; // shortened meanwhile: its end is the end
            break;
        }
        const int percent = static_cast<int>(at * 100 / size);
        // Reports only a changed percentage, so small pieces of a huge file do not flood the
        // receiver.
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            progress(percent);
        }
    }
    b.Finish();
    return end;
}

} // namespace

// ---------------------------------------------------------------------------

TViewStrings::TViewStrings(QObject *parent) : QObject(parent), m_block(static_cast<std::size_t>(kWindow)) {}

// The worker captures this object, so it must have ended before the members go.
TViewStrings::~TViewStrings()
{
    stopWorker();
    close();
}

void TViewStrings::changing()
{
    if (OnChanging)
        OnChanging();
}

void TViewStrings::changed()
{
    if (OnChange)
        OnChange();
}

// Asks the worker to stop and waits for it; the flag is looked at between pieces, so the wait can
// last as long as one read. Does no harm when no worker runs.
void TViewStrings::stopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
}

// Drops file, cached block and index without notifying anyone; callers do that. A temporary file
// is deleted here, so code that wants to reopen it has to clear m_tempFile first, as Refresh()
// does.
void TViewStrings::close()
{
    stopWorker();
    if (m_file.isOpen())
        m_file.close();
    if (m_tempFile && !m_fileName.empty())
        QFile::remove(QString::fromStdString(m_fileName));
    m_tempFile = false;
    m_size = 0;
    m_shortened = false;
    m_blockStart = -1;
    m_blockLen = 0;
    m_index.reset();
}

void TViewStrings::Clear()
{
    changing();
    close();
    changed();
}

// Takes the size once. A file that grows later keeps this size until it is opened again, while
// shortened() can lower it. The cached block is dropped, as it may belong to another file.
bool TViewStrings::openFile(const std::string &name)
{
    m_file.setFileName(QString::fromStdString(name));
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = m_file.size();
    m_blockStart = -1;
    m_blockLen = 0;
    return true;
}

// Makes m_block hold the block around offset and answers where that block starts: offset 40000
// gives 32768. Callers must check m_blockLen, since the block may end before the offset they want.
std::int64_t TViewStrings::checkFileBlock(std::int64_t offset) const
{
    const std::int64_t start = offset / kWindow * kWindow;
    // A partial block is read again: the file may have grown or shrunk since.
    if (start != m_blockStart || m_blockLen < kWindow) {
        // Clears what the last block left, so a short read cannot leave old bytes behind the new
        // ones.
        std::fill(m_block.begin(), m_block.end(), 0);
        const std::int64_t want = std::min<std::int64_t>(kWindow, m_size - start);
        m_blockStart = start;
        m_blockLen = want > 0 ? preadAll(m_file.handle(), m_block.data(), want, start) : 0;
        if (m_blockLen < want)
            shortened(start + m_blockLen);
    }
    return start;
}

// Lowers m_size to the real end and trims the cached block to match. An end at or beyond m_size
// changes nothing, so repeated calls for the same end notify only once. It is const because reads
// from const methods get here.
void TViewStrings::shortened(std::int64_t end) const
{
    // A read that found nothing only says the file ends before it: ask where.
    struct stat st {};
    if (::fstat(m_file.handle(), &st) == 0)
        end = std::min<std::int64_t>(end, st.st_size);
    if (end >= m_size)
        return;
    m_size = end;
    m_shortened = true;
    if (m_blockStart >= 0 && m_blockStart + m_blockLen > m_size)
        m_blockLen = std::max<std::int64_t>(m_size - m_blockStart, 0);
    // Painting may be what found it: the owner hears of it afterwards.
    QMetaObject::invokeMethod(
        const_cast<TViewStrings *>(this), [this] { const_cast<TViewStrings *>(this)->changed(); },
        Qt::QueuedConnection);
}

// Answers the bytes copied, which can be fewer than asked for at the end of the content or when
// the file shrank. Requests above kWindow go straight to the file and leave the cached block
// alone.
std::int64_t TViewStrings::readAt(char *buffer, std::int64_t count, std::int64_t offset) const
{
    if (!hasContent() || offset < 0 || offset >= m_size || count <= 0)
        return 0;
    count = std::min(count, m_size - offset);
    if (count > kWindow) {
        const std::int64_t got = preadAll(m_file.handle(), buffer, count, offset);
        if (got < count)
            shortened(offset + got);
        return got;
    }
    std::int64_t done = 0;
    // A request may span two blocks: 100 bytes at 32700 take 68 from the first block and 32 from
    // the second.
    while (done < count) {
        const std::int64_t at = offset + done;
        const std::int64_t start = checkFileBlock(at);
        const std::int64_t have = m_blockStart + m_blockLen - at;
        // The block ends before the wanted offset, so the file is shorter than expected and no
        // further round would help.
        if (have <= 0)
            break;
        const std::int64_t n = std::min(have, count - done);
        std::memcpy(buffer + done, m_block.data() + (at - start), static_cast<std::size_t>(n));
        done += n;
    }
    return done;
}

// One binary byte within the first 32768 switches to vmBinary; otherwise the view mode stays as it
// was. The read also fills the block cache for the first lines.
void TViewStrings::binaryTest()
{
    char head[kWindow];
    const std::int64_t n = readAt(head, kWindow, 0);
    for (std::int64_t i = 0; i < n; ++i)
        if (isBinaryByte(static_cast<unsigned char>(head[i]))) {
            m_viewMode = vmBinary;
            return;
        }
}

// With AsText and a successful copy, offsets, searches and saves all refer to the bytes of the
// copy, not of the named file. If no copy results, the file is shown with its own bytes.
bool TViewStrings::LoadFromFile(const std::string &name, TUtf16 utf16)
{
    // UTF-16 text is shown as text: the store reads its characters from a copy.
    if (utf16 == TUtf16::AsText)
        if (const std::string copy = ansiCopyOfUtf16(name); !copy.empty())
            return load(copy, true);
    return load(name, false);
}

// Returns once the file is open, which can be well before the index is complete; Indexing() tells,
// and WaitIndexed() waits. With temporary set, the store takes over the file and deletes it.
bool TViewStrings::load(const std::string &name, bool temporary)
{
    close();
    changing();
    m_fileName = name;
    if (OnProgress)
        OnProgress(TGaugeStage::gsStarting, 0);
    const bool ok = openFile(name);
    // A file of our own is deleted by the next clear; one that cannot be opened at once.
    m_tempFile = temporary && ok;
    // close() deletes only files marked in m_tempFile, so one that failed to open must be removed
    // here.
    if (temporary && !ok)
        QFile::remove(QString::fromStdString(name));
    if (ok) {
        binaryTest();
        startIndex(false);
    }
    // A worker, even one done already, says the end itself.
    if (!ok || !m_worker.joinable()) {
        if (OnProgress)
            OnProgress(TGaugeStage::gsEnding, 0);
    }
    changed();
    return ok;
}

// Copies from the stream's current position, not from its beginning. The old content is closed
// only in load(), so it survives when the copy cannot be written.
bool TViewStrings::LoadFromStream(QIODevice &stream)
{
    const std::string name = TempFileName("vst", true, "");
    if (name.empty())
        return false;
    {
        QFile out(QString::fromStdString(name));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QFile::remove(out.fileName());
            return false;
        }
        std::vector<char> buf(static_cast<std::size_t>(kWindow) * 8);
        for (;;) {
            const qint64 got = stream.read(buf.data(), static_cast<qint64>(buf.size()));
            if (got <= 0)
                break;
            if (out.write(buf.data(), got) != got) {
                out.close();
                QFile::remove(out.fileName());
                return false;
            }
        }
        // Buffered bytes may fail to reach the disk only now, so the flush is checked before the
        // copy is used.
        if (!out.flush()) {
            out.close();
            QFile::remove(out.fileName());
            return false;
        }
    }
    // A stream is a value: its own bytes, whatever they begin with.
    return load(name, true);
}

void TViewStrings::SetTextStr(std::string_view text)
{
    // Wraps the caller's text without copying it; that holds because LoadFromStream() has read it
    // all before it returns.
    QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(buffer);
}

// Reads the file directly, past the block cache, and stops at the first short read or write. The
// output may then hold a part of the content, which SaveToFile() discards.
bool TViewStrings::SaveToStream(QIODevice &out) const
{
    std::vector<char> buf(static_cast<std::size_t>(std::min<std::int64_t>(kPiece, std::max<std::int64_t>(m_size, 1))));
    std::int64_t at = 0;
    while (at < m_size) {
        const std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), m_size - at);
        const std::int64_t n = preadAll(m_file.handle(), buf.data(), want, at);
        // A file shortened under the store cannot be saved whole.
        if (n < want || out.write(buf.data(), n) != n)
            return false;
        at += n;
    }
    return true;
}

// QSaveFile writes beside the target and replaces it on commit, so a failed save leaves an
// existing file as it was.
bool TViewStrings::SaveToFile(const std::string &name) const
{
    QSaveFile f(QString::fromStdString(name));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!SaveToStream(f)) {
        f.cancelWriting();
        return false;
    }
    return CommitSaveFile(f);
}

void TViewStrings::Refresh()
{
    if (!m_file.isOpen())
        return;
    changing();
    stopWorker();
    // Copied because m_fileName is about to be set aside with the rest of the file's state.
    const std::string name = m_fileName;
    const bool temp = m_tempFile;
    m_tempFile = false; // keep the file while it is opened again
    close();
    if (openFile(name))
        binaryTest();
    // Set again even when opening failed, so that the next close() still deletes the temporary
    // file.
    m_tempFile = temp;
    startIndex(false);
    changed();
}

// ---- index

void TViewStrings::startIndex(bool wait)
{
    // The old worker must end first: assigning to a std::thread that is still joinable terminates
    // the program.
    stopWorker();
    m_index = std::make_shared<TLineIndex>();
    if (!hasContent())
        return;
    // A large file is read through a descriptor of its own: the hole search
    // moves the offset, and the worker takes the size and cut length as they are now.
    const bool big = m_size > kSyncIndexBytes;
    const int fd = big ? ::fcntl(m_file.handle(), F_DUPFD_CLOEXEC, 0) : -1;
    // Small files, a failed duplicate and callers that ask to wait are indexed right here, without
    // progress reports. With fd below 0 the store's own handle is used and holes are not looked
    // for.
    if (wait || fd < 0) {
        std::atomic<bool> never{false};
        m_indexedEnd = indexFile(fd >= 0 ? fd : m_file.handle(), m_size, m_textLineLength, fd >= 0, *m_index, never, {});
        if (fd >= 0)
            ::close(fd);
        indexEnded();
        return;
    }
    // A new flag for each worker, shared with it, so that stopping one run cannot affect a later
    // one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // The worker shares ownership, so the index stays alive even if the store lets go of it.
    auto index = m_index;
    auto cancel = m_cancel;
    // Copied because shortened() may change m_size while the worker runs.
    const std::int64_t size = m_size;
    const int cut = m_textLineLength;
    m_indexedEnd = size;
    m_worker = std::thread([this, fd, size, cut, index, cancel] {
        m_indexedEnd = indexFile(fd, size, cut, true, *index, *cancel, [this](int percent) {
            PostQueued(this, [this, percent] {
                if (OnProgress)
                    OnProgress(TGaugeStage::gsRunning, percent);
            });
        });
        ::close(fd);
        // A cancelled run says nothing: whoever stopped it replaces or drops the index.
        if (cancel->load())
            return;
        PostQueued(this, [this, index] {
            if (index != m_index)
                return; // a later load replaced it
            indexEnded();
            if (OnProgress)
                OnProgress(TGaugeStage::gsEnding, 0);
            changed();
        });
    });
}

// Unlike a load, this returns only when the index is complete.
void TViewStrings::RecalcLength()
{
    if (!hasContent()) {
        stopWorker();
        m_index.reset();
        return;
    }
    startIndex(true);
}

bool TViewStrings::Indexing() const { return m_index && !m_index->Complete(); }

// The end notice already posted still arrives and calls indexEnded() a second time. That has no
// effect, since m_size is no longer above m_indexedEnd.
void TViewStrings::WaitIndexed()
{
    if (m_worker.joinable()) {
        m_worker.join();
        indexEnded();
    }
}

void TViewStrings::indexEnded()
{
    // The worker found the file cut short while it read: the content ends there.
    if (m_indexedEnd < m_size)
        shortened(m_indexedEnd);
}

// Out of range values go to the nearest bound: 0 becomes 1 and 300 becomes 256.
void TViewStrings::SetTabLength(int n)
{
    n = std::clamp(n, 1, 256);
    if (n == m_tabLength)
        return;
    // Tab widths are counted per line when asked: the index stays.
    m_tabLength = n;
    if (hasContent()) {
        changing();
        changed();
    }
}

void TViewStrings::SetBinaryLineLength(int n) { m_binaryLineLength = clampLineLength(n); }

// The cut length decides where long lines are split, so a change needs a new index, unlike a
// change of the tab length.
void TViewStrings::SetTextLineLength(int n)
{
    n = clampLineLength(n);
    if (n == m_textLineLength)
        return;
    stopWorker();
    m_textLineLength = n;
    if (hasContent()) {
        changing();
        startIndex(false);
        changed();
    }
}

// ---- lines

int TViewStrings::lineLengthOf(TViewMode mode) const
{
    switch (mode) {
    case vmText:
        return 0;
    case vmBinary:
        return m_binaryLineLength;
    case vmHex:
        return kBytesPerLine;
    }
    return 0;
}

// A line that starts beyond the new end of a shortened file comes back with length 0, not as a
// failure.
bool TViewStrings::textLine(int line, std::int64_t &start, int &length) const
{
    if (!m_index || !m_index->Line(line, start, length))
        return false;
    // Lines of a file shortened since it was indexed end at its new end.
    length = static_cast<int>(std::clamp<std::int64_t>(m_size - start, 0, length));
    return true;
}

// In text mode this is the number of lines indexed so far, so it can grow while the worker runs.
int TViewStrings::GetCount() const
{
    if (!hasContent())
        return 0;
    if (m_viewMode == vmText) {
        if (!m_index)
            return 0;
        const int count = m_index->Count();
        // The index still knows lines behind the new end; counting stops at the line that holds
        // the last remaining byte.
        return m_shortened ? std::min(count, m_index->LineOf(m_size - 1) + 1) : count;
    }
    const std::int64_t len = lineLengthOf(m_viewMode);
    // Rounds up for a partial last line: 200 bytes in lines of 80 give (200 + 79) / 80 = 3.
    return static_cast<int>(std::min<std::int64_t>((m_size + len - 1) / len, INT_MAX));
}

std::string TViewStrings::Bytes(std::int64_t offset, std::int64_t count) const
{
    if (!hasContent() || offset < 0 || offset >= m_size || count <= 0)
        return {};
    std::string out(static_cast<std::size_t>(std::min(count, m_size - offset)), '\0');
    // The read may deliver less than the size promised, so the zero bytes behind it are cut off.
    out.resize(static_cast<std::size_t>(readAt(out.data(), static_cast<std::int64_t>(out.size()), offset)));
    return out;
}

// Argument order and result match TBlockReader, so this can serve as the reader of a comment block
// scan.
std::int64_t TViewStrings::GetTextBlock(char *buffer, std::int64_t count, std::int64_t offset) const
{
    return readAt(buffer, count, offset);
}

// Fills each tab up to the next multiple of m_tabLength: at a length of 8, a tab in column 3
// becomes 5 spaces and one in column 8 becomes 8. startCol is the column of the first character,
// needed when text is not the start of a line.
std::string TViewStrings::CheckTextTabs(std::string_view text, int startCol) const
{
    if (text.find('\t') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::int64_t col = startCol;
    for (const char ch : text) {
        if (ch == '\t') {
            const int w = m_tabLength - static_cast<int>(col % m_tabLength);
            out.append(static_cast<std::size_t>(w), ' ');
            col += w;
        } else {
            out.push_back(ch);
            ++col;
        }
    }
    return out;
}

std::string TViewStrings::Get(int line) const
{
    if (!hasContent() || line < 0 || line >= GetCount())
        return {};
    switch (m_viewMode) {
    case vmText: {
        std::int64_t start = 0;
        int length = 0;
        if (!textLine(line, start, length))
            return {};
        const std::string bytes = Bytes(start, length);
        std::string_view t(bytes);
        // The line feed goes first, because a carriage return counts as part of the line end only
        // when it is last after that.
        if (!t.empty() && t.back() == '\n')
            t.remove_suffix(1);
        if (!t.empty() && t.back() == '\r')
            t.remove_suffix(1);
        return CheckTextTabs(t, 0);
    }
    case vmBinary: {
        const std::int64_t at = static_cast<std::int64_t>(line) * m_binaryLineLength;
        return Bytes(at, m_binaryLineLength);
    }
    case vmHex: {
        const std::int64_t at = static_cast<std::int64_t>(line) * kBytesPerLine;
        const std::string bytes = Bytes(at, kBytesPerLine);
        if (bytes.empty())
            return {}; // beyond the end of a file shortened meanwhile
        char head[32];
        // Eight digits are the minimum; offsets from 4 GiB on take more and push the rest of the
        // line to the right.
        std::snprintf(head, sizeof head, "%08llX:", static_cast<unsigned long long>(at));
        std::string out(head);
        // At 16 bytes a line, 32 digits, 15 spaces, the bar in the middle and the 3 characters
        // before the text make 51.
        out.reserve(out.size() + 51 + bytes.size());
        for (int i = 0; i < kBytesPerLine; ++i) {
            // The bar written after byte 7 already separates it from byte 8.
            if (i != 8)
                out.push_back(' ');
            if (i < static_cast<int>(bytes.size())) {
                const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            } else {
                // Keeps the text part in the same column on a short last line.
                out.append("  ");
            }
            if (i == 7)
                out.push_back('|');
        }
        out.append(" | ");
        out.append(bytes);
        return out;
    }
    }
    return {};
}

// In text mode the line end bytes count too, and tabs count with their full width, so the value
// can exceed the length of what Get() returns. In hex mode it counts content bytes, not the
// characters shown.
int TViewStrings::GetLen(int line) const
{
    if (!hasContent() || line < 0 || line >= GetCount())
        return 0;
    if (m_viewMode == vmText) {
        std::int64_t start = 0;
        int length = 0;
        if (!textLine(line, start, length))
            return 0;
        const std::string bytes = Bytes(start, length);
        return length + TabExtraOf(bytes.data(), bytes.size(), m_tabLength);
    }
    const std::int64_t len = lineLengthOf(m_viewMode);
    return static_cast<int>(std::min<std::int64_t>(len, m_size - line * len));
}

// For hex this is the width of the shown line, while GetLen() counts the bytes in it.
int TViewStrings::GetMaxLength() const
{
    switch (m_viewMode) {
    case vmText:
        return m_index ? m_index->MaxLength() : 0;
    case vmBinary:
        return m_binaryLineLength;
    case vmHex:
        return kHexLineLength;
    }
    return 0;
}

int TViewStrings::GetMaxLine() const { return m_viewMode == vmText && m_index ? m_index->MaxLine() : 0; }

// Gives only the columns that tabs add beyond one each, the part GetLen() adds to the byte length.
int TViewStrings::GetTabLen(int line) const
{
    if (m_viewMode != vmText || !hasContent() || line < 0 || line >= GetCount())
        return 0;
    std::int64_t start = 0;
    int length = 0;
    if (!textLine(line, start, length))
        return 0;
    const std::string bytes = Bytes(start, length);
    return TabExtraOf(bytes.data(), bytes.size(), m_tabLength);
}

// The end of the content is a valid offset. In the fixed length modes it can give the number after
// the last line: offset 160 of 160 bytes in lines of 80 gives 2.
int TViewStrings::LineIndex(std::int64_t offset) const
{
    if (!hasContent() || offset < 0 || offset > m_size)
        return -1;
    if (m_viewMode == vmText)
        return m_index ? m_index->LineOf(offset) : -1;
    return static_cast<int>(std::min<std::int64_t>(offset / lineLengthOf(m_viewMode), INT_MAX));
}

// The line after the last one gives m_size, so the end of line n can be had as the start of n + 1.
// Other lines out of range give 0, not -1.
std::int64_t TViewStrings::LineOffset(int line) const
{
    const int count = GetCount();
    if (!hasContent() || line < 0 || line > count)
        return 0;
    if (line == count)
        return m_size;
    if (m_viewMode == vmText) {
        std::int64_t start = 0;
        int length = 0;
        // Needs no test of m_index: without an index GetCount() is 0 in text mode, and no line
        // gets this far.
        m_index->Line(line, start, length);
        return start;
    }
    return static_cast<std::int64_t>(line) * lineLengthOf(m_viewMode);
}

std::int64_t TViewStrings::FindText(const std::string &text, int flags, std::int64_t start) const
{
    if (!m_file.isOpen() || text.empty())
        return -1;
    // The cast is needed because searching moves the file's position, which StreamPosEx()
    // restores. Matches are looked for up to m_size, not in bytes added to the file later.
    return StreamPosEx(const_cast<QFile &>(m_file), flags, text, m_size, start);
}

} // namespace vnt
