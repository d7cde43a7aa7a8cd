#include "workbench/VNTViewStrings.h"

#include "core/VNTFileTools.h"
#include "core/VNTHandOver.h"

#include <QBuffer>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vnt {

namespace {

constexpr std::int64_t kWindow = 32768;
// Bytes indexed between cancel checks and publishing: small at first, so the
// first screen shows at once, then larger.
constexpr std::int64_t kFirstPiece = 64 << 10;
constexpr std::int64_t kPiece = 4 << 20;

// Restores a device's position when it leaves the scope.
class TKeepPos {
public:
    explicit TKeepPos(QIODevice &d) : m_d(d), m_pos(d.pos()) {}
    ~TKeepPos() { m_d.seek(m_pos); }

private:
    QIODevice &m_d;
    qint64 m_pos;
};

int clampLineLength(int n) { return n >= 1 && n < TViewStrings::kMaxLineLength ? n : TViewStrings::kMaxLineLength; }

bool isBinaryByte(unsigned char c) { return c <= 8 || (c >= 14 && c <= 31); }

const char kHex[] = "0123456789ABCDEF";

} // namespace

std::int64_t StreamScanEx(QIODevice &stream, std::string_view chars, std::int64_t maxLength, std::int64_t end,
                          std::int64_t start)
{
    const std::int64_t size = stream.size();
    if (start < 0 || start > end || start > size)
        return -1;
    end = std::min(end, size);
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
    return cut >= 0 && cut <= end ? cut : -1;
}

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

// ---------------------------------------------------------------------------

TViewStrings::TViewStrings(QObject *parent) : QObject(parent) {}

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

void TViewStrings::stopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
    m_cancel.reset();
}

void TViewStrings::close()
{
    stopWorker();
    if (m_data)
        m_file.unmap(reinterpret_cast<uchar *>(const_cast<char *>(m_data)));
    m_data = nullptr;
    if (m_file.isOpen())
        m_file.close();
    if (m_tempFile && !m_fileName.empty())
        QFile::remove(QString::fromStdString(m_fileName));
    m_tempFile = false;
    m_size = 0;
    m_index.reset();
}

void TViewStrings::Clear()
{
    changing();
    close();
    changed();
}

bool TViewStrings::openFile(const std::string &name)
{
    m_file.setFileName(QString::fromStdString(name));
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_size = m_file.size();
    if (m_size > 0) {
        m_data = reinterpret_cast<const char *>(m_file.map(0, m_size));
        if (!m_data) {
            m_file.close();
            m_size = 0;
            return false;
        }
    }
    return true;
}

void TViewStrings::binaryTest()
{
    const std::int64_t n = std::min<std::int64_t>(kWindow, m_size);
    for (std::int64_t i = 0; i < n; ++i)
        if (isBinaryByte(static_cast<unsigned char>(m_data[i]))) {
            m_viewMode = vmBinary;
            return;
        }
}

bool TViewStrings::LoadFromFile(const std::string &name)
{
    close();
    changing();
    m_fileName = name;
    if (OnProgress)
        OnProgress(TGaugeStage::gsStarting, 0);
    const bool ok = openFile(name);
    if (ok) {
        binaryTest();
        startIndex(false);
    }
    if (!ok || !Indexing()) {
        if (OnProgress)
            OnProgress(TGaugeStage::gsEnding, 0);
    }
    changed();
    return ok;
}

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
        char buf[kWindow];
        for (;;) {
            const qint64 got = stream.read(buf, sizeof buf);
            if (got <= 0)
                break;
            if (out.write(buf, got) != got) {
                out.close();
                QFile::remove(out.fileName());
                return false;
            }
        }
    }
    const bool ok = LoadFromFile(name);
    m_tempFile = true; // deleted by the next clear, also when it could not be opened
    if (!ok) {
        m_fileName = name;
        QFile::remove(QString::fromStdString(name));
        m_tempFile = false;
    }
    return ok;
}

void TViewStrings::SetTextStr(std::string_view text)
{
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(buffer);
}

bool TViewStrings::SaveToStream(QIODevice &out) const
{
    std::int64_t at = 0;
    while (at < m_size) {
        const std::int64_t n = std::min<std::int64_t>(kPiece, m_size - at);
        if (out.write(m_data + at, n) != n)
            return false;
        at += n;
    }
    return true;
}

bool TViewStrings::SaveToFile(const std::string &name) const
{
    QSaveFile f(QString::fromStdString(name));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!SaveToStream(f)) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

void TViewStrings::Refresh()
{
    if (!m_file.isOpen())
        return;
    changing();
    stopWorker();
    const std::string name = m_fileName;
    const bool temp = m_tempFile;
    m_tempFile = false; // keep the file while it is opened again
    close();
    if (openFile(name))
        binaryTest();
    m_tempFile = temp;
    startIndex(false);
    changed();
}

// ---- index

void TViewStrings::indexAll(TLineIndex &index, const std::atomic<bool> &cancel,
                            const std::function<void(int)> &progress) const
{
    TLineIndexBuilder b(index, m_textLineLength);
    // Holes of a sparse file read as zeros: no line feeds and no tabs, so they
    // need not be read (the lines are cut at the line length).
    const int fd = m_size > kSyncIndexBytes ? ::open(m_fileName.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    std::int64_t at = 0;
    std::int64_t piece = kFirstPiece;
    int lastPercent = -1;
    while (at < m_size && !cancel.load(std::memory_order_relaxed) && !b.Full()) {
        std::int64_t dataEnd = m_size;
        if (fd >= 0) {
            const off_t data = ::lseek(fd, at, SEEK_DATA);
            const std::int64_t next = data < 0 ? (errno == ENXIO ? m_size : at) : std::min<std::int64_t>(data, m_size);
            if (next > at) {
                b.FeedZeros(next - at);
                at = next;
                continue;
            }
            const off_t hole = ::lseek(fd, at, SEEK_HOLE);
            if (hole > at)
                dataEnd = std::min<std::int64_t>(hole, m_size);
        }
        const std::int64_t n = std::min<std::int64_t>(piece, dataEnd - at);
        piece = std::min(piece * 2, kPiece);
#ifdef MADV_POPULATE_READ
        // One call maps the piece's pages instead of a fault per few pages; a
        // kernel without it answers EINVAL and the faults happen as before.
        {
            const std::int64_t page = ::sysconf(_SC_PAGESIZE);
            const std::int64_t from = at / page * page;
            ::madvise(const_cast<char *>(m_data) + from, static_cast<std::size_t>(at + n - from), MADV_POPULATE_READ);
        }
#endif
        b.Feed(m_data + at, static_cast<std::size_t>(n));
        at += n;
        b.Publish();
        const int percent = static_cast<int>(at * 100 / m_size);
        if (progress && percent != lastPercent) {
            lastPercent = percent;
            progress(percent);
        }
    }
    if (fd >= 0)
        ::close(fd);
    b.Finish();
}

void TViewStrings::startIndex(bool wait)
{
    stopWorker();
    m_index = std::make_shared<TLineIndex>();
    if (!m_data)
        return;
    if (wait || m_size <= kSyncIndexBytes) {
        std::atomic<bool> never{false};
        indexAll(*m_index, never, {});
        return;
    }
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto index = m_index;
    auto cancel = m_cancel;
    m_worker = std::thread([this, index, cancel] {
        indexAll(*index, *cancel, [this](int percent) {
            PostQueued(this, [this, percent] {
                if (OnProgress)
                    OnProgress(TGaugeStage::gsRunning, percent);
            });
        });
        if (cancel->load())
            return;
        PostQueued(this, [this, index] {
            if (index != m_index)
                return; // a later load replaced it
            if (OnProgress)
                OnProgress(TGaugeStage::gsEnding, 0);
            changed();
        });
    });
}

void TViewStrings::RecalcLength()
{
    if (!m_data) {
        stopWorker();
        m_index.reset();
        return;
    }
    startIndex(true);
}

bool TViewStrings::Indexing() const { return m_index && !m_index->Complete(); }

void TViewStrings::WaitIndexed()
{
    if (m_worker.joinable())
        m_worker.join();
}

void TViewStrings::SetTabLength(int n)
{
    n = std::clamp(n, 1, 256);
    if (n == m_tabLength)
        return;
    // Tab widths are counted per line when asked: the index stays.
    m_tabLength = n;
    if (m_data) {
        changing();
        changed();
    }
}

void TViewStrings::SetBinaryLineLength(int n) { m_binaryLineLength = clampLineLength(n); }

void TViewStrings::SetTextLineLength(int n)
{
    n = clampLineLength(n);
    if (n == m_textLineLength)
        return;
    stopWorker();
    m_textLineLength = n;
    if (m_data) {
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

int TViewStrings::GetCount() const
{
    if (!m_data)
        return 0;
    if (m_viewMode == vmText)
        return m_index ? m_index->Count() : 0;
    const std::int64_t len = lineLengthOf(m_viewMode);
    return static_cast<int>(std::min<std::int64_t>((m_size + len - 1) / len, INT_MAX));
}

std::string TViewStrings::Bytes(std::int64_t offset, std::int64_t count) const
{
    if (!m_data || offset < 0 || offset >= m_size || count <= 0)
        return {};
    return std::string(m_data + offset, static_cast<std::size_t>(std::min(count, m_size - offset)));
}

std::int64_t TViewStrings::GetTextBlock(char *buffer, std::int64_t count, std::int64_t offset) const
{
    if (!m_data || offset < 0 || offset >= m_size || count <= 0)
        return 0;
    const std::int64_t n = std::min(count, m_size - offset);
    std::memcpy(buffer, m_data + offset, static_cast<std::size_t>(n));
    return n;
}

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
    if (!m_data || line < 0 || line >= GetCount())
        return {};
    switch (m_viewMode) {
    case vmText: {
        std::int64_t start = 0;
        int length = 0;
        if (!m_index->Line(line, start, length))
            return {};
        std::string_view t(m_data + start, static_cast<std::size_t>(length));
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
        char head[32];
        std::snprintf(head, sizeof head, "%08llX:", static_cast<unsigned long long>(at));
        std::string out(head);
        out.reserve(out.size() + 51 + bytes.size());
        for (int i = 0; i < kBytesPerLine; ++i) {
            if (i != 8)
                out.push_back(' ');
            if (i < static_cast<int>(bytes.size())) {
                const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            } else {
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

int TViewStrings::GetLen(int line) const
{
    if (!m_data || line < 0 || line >= GetCount())
        return 0;
    if (m_viewMode == vmText) {
        std::int64_t start = 0;
        int length = 0;
        if (!m_index->Line(line, start, length))
            return 0;
        return length + TabExtraOf(m_data + start, static_cast<std::size_t>(length), m_tabLength);
    }
    const std::int64_t len = lineLengthOf(m_viewMode);
    return static_cast<int>(std::min<std::int64_t>(len, m_size - line * len));
}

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

int TViewStrings::GetTabLen(int line) const
{
    if (m_viewMode != vmText || !m_data || line < 0 || line >= GetCount())
        return 0;
    std::int64_t start = 0;
    int length = 0;
    if (!m_index->Line(line, start, length))
        return 0;
    return TabExtraOf(m_data + start, static_cast<std::size_t>(length), m_tabLength);
}

int TViewStrings::LineIndex(std::int64_t offset) const
{
    if (!m_data || offset < 0 || offset > m_size)
        return -1;
    if (m_viewMode == vmText)
        return m_index ? m_index->LineOf(offset) : -1;
    return static_cast<int>(std::min<std::int64_t>(offset / lineLengthOf(m_viewMode), INT_MAX));
}

std::int64_t TViewStrings::LineOffset(int line) const
{
    const int count = GetCount();
    if (!m_data || line < 0 || line > count)
        return 0;
    if (line == count)
        return m_size;
    if (m_viewMode == vmText) {
        std::int64_t start = 0;
        int length = 0;
        m_index->Line(line, start, length);
        return start;
    }
    return static_cast<std::int64_t>(line) * lineLengthOf(m_viewMode);
}

std::int64_t TViewStrings::FindText(const std::string &text, int flags, std::int64_t start) const
{
    if (!m_file.isOpen() || text.empty())
        return -1;
    return StreamPosEx(const_cast<QFile &>(m_file), flags, text, m_size, start);
}

} // namespace vnt
