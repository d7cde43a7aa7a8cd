/*
 * Splits a stream of bytes into text lines and answers where a line starts and which line holds an
 * offset. The builder finds line ends in Feed, cuts overlong lines in cutBefore and collects the
 * lengths in a private chunk, which flushChunk hands to the index when it is full or when
 * publishing is asked for. Readers hold the mutex just long enough to find a chunk by binary
 * search, then work on it unlocked. Finish has to come last, as it ends the open line and marks
 * the index complete.
 */
#include "workbench/VNTLineIndex.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vnt {

int TabExtraOf(const char *line, std::size_t length, int tabLength)
{
    const int tab = std::max(tabLength, 1);
    int extra = 0;
    const char *const end = line + length;
    for (const char *p = line; (p = static_cast<const char *>(std::memchr(p, '\t', static_cast<std::size_t>(end - p))));
         ++p) {
        const int col = static_cast<int>(p - line) + extra;
        // With tabs of 4, the tab in "a\tb" is at column 1 and adds 4 - 1 - 1 = 2, so b, at byte
        // 2, lands in column 4. The tab's own byte is the 1 taken off.
        extra += tab - col % tab - 1;
    }
    return extra;
}

std::int64_t TLineChunk::Start(int i) const
{
    const int from = i / kStep * kStep;
    std::int64_t s = base + sub[static_cast<std::size_t>(i / kStep)];
    for (int k = from; k < i; ++k)
        s += len[static_cast<std::size_t>(k)];
    return s;
}

// ---------------------------------------------------------------------------

int TLineIndex::Count() const
{
    std::lock_guard g(m_lock);
    return m_count;
}

bool TLineIndex::Line(int line, std::int64_t &start, int &length) const
{
    const TLineChunk *c = nullptr;
    {
        std::lock_guard g(m_lock);
        if (line < 0 || line >= m_count)
            return false;
        const auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), line,
                                         [](int l, const std::unique_ptr<TLineChunk> &ch) { return l < ch->firstLine; });
        // The pointer outlives the lock: a growing vector moves the unique_ptrs, not the chunks
        // they own.
        c = (it - 1)->get();
    }
    // A published chunk never changes.
    const int i = line - c->firstLine;
    start = c->Start(i);
    length = c->len[static_cast<std::size_t>(i)];
    return true;
}

int TLineIndex::LineOf(std::int64_t offset) const
{
    const TLineChunk *c = nullptr;
    {
        std::lock_guard g(m_lock);
        if (m_count == 0)
            return -1;
        const auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), offset,
                                         [](std::int64_t o, const std::unique_ptr<TLineChunk> &ch) { return o < ch->base; });
        c = it == m_chunks.begin() ? m_chunks.front().get() : (it - 1)->get();
    }
    int step = 0;
    // Only the steps in use are searched, 3 for 130 lines. The sub entries after them are still 0
    // and would pass for a match.
    while (step + 1 < (c->count + TLineChunk::kStep - 1) / TLineChunk::kStep &&
           c->base + c->sub[static_cast<std::size_t>(step + 1)] <= offset)
        ++step;
    int i = step * TLineChunk::kStep;
    std::int64_t s = c->base + c->sub[static_cast<std::size_t>(step)];
    while (i + 1 < c->count && s + c->len[static_cast<std::size_t>(i)] <= offset) {
        s += c->len[static_cast<std::size_t>(i)];
        ++i;
    }
    return c->firstLine + i;
}

int TLineIndex::MaxLength() const
{
    std::lock_guard g(m_lock);
    return m_maxLength;
}

int TLineIndex::MaxLine() const
{
    std::lock_guard g(m_lock);
    return m_maxLine;
}

std::size_t TLineIndex::MemoryBytes() const
{
    std::lock_guard g(m_lock);
    return sizeof(*this) + m_chunks.capacity() * sizeof(void *) + m_chunks.size() * sizeof(TLineChunk);
}

void TLineIndex::publish(std::unique_ptr<TLineChunk> chunk, int maxLength, int maxLine)
{
    std::lock_guard g(m_lock);
    m_count += chunk->count;
    m_chunks.push_back(std::move(chunk));
    // The builder passes its maximum over all lines so far, so it replaces the old value without a
    // comparison.
    m_maxLength = maxLength;
    m_maxLine = maxLine;
}

// ---------------------------------------------------------------------------

TLineIndexBuilder::TLineIndexBuilder(TLineIndex &index, int textLineLength)
    : m_index(index), m_cut(std::clamp(textLineLength, 1, 8192))
{
}

void TLineIndexBuilder::endLine(std::int64_t next)
{
    // `next` is the offset just after the line. Once the index is full, m_lineStart no longer
    // moves, so loops that call this must test m_full themselves.
    if (m_full)
        return;
    // The chunk is made with its first line, when its base and first line number are known.
    if (!m_chunk) {
        m_chunk = std::make_unique<TLineChunk>();
        m_chunk->base = m_lineStart;
        m_chunk->firstLine = m_total;
    }
    TLineChunk &c = *m_chunk;
    const int i = c.count;
    if (i % TLineChunk::kStep == 0)
        c.sub[static_cast<std::size_t>(i / TLineChunk::kStep)] = static_cast<std::uint32_t>(m_lineStart - c.base);
    const int length = static_cast<int>(next - m_lineStart);
    c.len[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(length);
    if (length > m_maxLength) {
        m_maxLength = length;
        m_maxLine = m_total;
    }
    ++c.count;
    ++m_total;
    m_lineStart = next;
    if (c.count == TLineChunk::kLines)
        flushChunk();
    if (m_total == INT_MAX - 1) {
        flushChunk();
        m_full = true;
    }
}

void TLineIndexBuilder::cutBefore(std::int64_t known)
{
    // The comparison is strict because a line of exactly m_cut bytes may still be followed by its
    // line end. With a cut of 4 and a line feed at offset 9, lines of 4, 4 and 2 bytes result.
    while (!m_full && known - m_lineStart > m_cut)
        endLine(m_lineStart + m_cut);
}

void TLineIndexBuilder::flushChunk()
{
    if (m_chunk && m_chunk->count > 0)
        m_index.publish(std::move(m_chunk), m_maxLength, m_maxLine);
    m_chunk.reset();
}

namespace {

#if defined(__SSE2__)
// Bit i set where p[i] is a line feed or a carriage return, for 64 bytes.
inline std::uint64_t lineEnds64(const char *p)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr));
        // Each block of 16 bytes fills its own 16 bits: a hit at byte 35 is bit 3 of block 2 and
        // ends up as bit 35.
        m |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return m;
}
#endif

} // namespace

void TLineIndexBuilder::lineEndAt(std::int64_t at)
{
    // No line end lies between the line's start and this one, so a line
    // reaching past its cut length is cut first.
    cutBefore(at);
    endLine(at + 1);
}

void TLineIndexBuilder::resolveCarriageReturn(bool lineFeedFollows)
{
    if (!m_crPending)
        return;
    m_crPending = false;
    // m_pos has not moved past the new piece yet, so the carriage return is the byte just before
    // it.
    if (!lineFeedFollows)
        lineEndAt(m_pos - 1);
}

void TLineIndexBuilder::Feed(const char *data, std::size_t size)
{
    if (size == 0)
        return;
    // Must run before the scan, as the line that the carriage return may end comes before all
    // lines of this piece.
    resolveCarriageReturn(data[0] == '\n');
    const char *p = data;
    const char *const end = data + size;
    // A line feed ends a line, and so does a carriage return that no line feed
    // follows; one at the end of the piece waits for the next byte.
    const auto lineEnd = [&](const char *q) {
        if (*q == '\r') {
            if (q + 1 == end) {
                m_crPending = true;
                return;
            }
            // The line feed will end the line, so that both bytes belong to it.
            if (q[1] == '\n')
                return;
        }
        lineEndAt(m_pos + (q - data));
    };
#if defined(__SSE2__)
    // Short lines are the common case: a mask of 64 bytes at a time beats a
    // search call per line.
    while (end - p >= 64 && !m_full) {
        // m &= m - 1 clears the lowest set bit, so line ends come in ascending order, as endLine
        // needs.
        for (std::uint64_t m = lineEnds64(p); m != 0; m &= m - 1)
            lineEnd(p + __builtin_ctzll(m));
        p += 64;
    }
#endif
    for (; p < end && !m_full; ++p)
        if (*p == '\n' || *p == '\r')
            lineEnd(p);
    m_pos += static_cast<std::int64_t>(size);
    // A waiting carriage return is not counted as known: with a cut of 4, "abcd\r" must stay whole
    // until the next byte shows whether the carriage return ends that line.
    cutBefore(m_crPending ? m_pos - 1 : m_pos);
}

void TLineIndexBuilder::FeedZeros(std::int64_t size)
{
    if (size <= 0)
        return;
    resolveCarriageReturn(false);
    // A zero at the cut is no line end: the line is cut there.
    m_pos += size;
    cutBefore(m_pos);
}

void TLineIndexBuilder::Finish()
{
    resolveCarriageReturn(false);
    if (m_lineStart < m_pos)
        endLine(m_pos);
    flushChunk();
    // Comes after the last publish, so a reader that sees Complete() also finds every line.
    m_index.finish();
}

} // namespace vnt
