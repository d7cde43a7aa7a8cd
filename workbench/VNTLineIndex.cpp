#include "workbench/VNTLineIndex.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vnt {

std::int64_t TLineChunk::Start(int i) const
{
    const int from = i / kStep * kStep;
    std::int64_t s = base + sub[static_cast<std::size_t>(i / kStep)];
    for (int k = from; k < i; ++k)
        s += len[static_cast<std::size_t>(k)];
    return s;
}

int TLineChunk::TabExtra(int i) const
{
    const auto it = std::lower_bound(tabs.begin(), tabs.end(), std::pair<std::uint16_t, std::int32_t>(
                                                                   static_cast<std::uint16_t>(i), INT32_MIN));
    return it != tabs.end() && it->first == i ? it->second : 0;
}

// ---------------------------------------------------------------------------

int TLineIndex::Count() const
{
    std::lock_guard g(m_lock);
    return m_count;
}

bool TLineIndex::Line(int line, std::int64_t &start, int &length, int &tabExtra) const
{
    const TLineChunk *c = nullptr;
    {
        std::lock_guard g(m_lock);
        if (line < 0 || line >= m_count)
            return false;
        const auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), line,
                                         [](int l, const std::unique_ptr<TLineChunk> &ch) { return l < ch->firstLine; });
        c = (it - 1)->get();
    }
    // A published chunk never changes.
    const int i = line - c->firstLine;
    start = c->Start(i);
    length = c->len[static_cast<std::size_t>(i)];
    tabExtra = c->tabs.empty() ? 0 : c->TabExtra(i);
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
    std::size_t n = sizeof(*this) + m_chunks.capacity() * sizeof(void *);
    for (const auto &c : m_chunks)
        n += sizeof(TLineChunk) + c->tabs.capacity() * sizeof(c->tabs[0]);
    return n;
}

void TLineIndex::publish(std::unique_ptr<TLineChunk> chunk, int maxLength, int maxLine)
{
    std::lock_guard g(m_lock);
    m_count += chunk->count;
    m_chunks.push_back(std::move(chunk));
    m_maxLength = maxLength;
    m_maxLine = maxLine;
}

// ---------------------------------------------------------------------------

TLineIndexBuilder::TLineIndexBuilder(TLineIndex &index, int tabLength, int textLineLength)
    : m_index(index), m_tab(std::max(tabLength, 1)), m_cut(std::clamp(textLineLength, 1, 8192))
{
}

void TLineIndexBuilder::endLine(std::int64_t next, int extra)
{
    if (m_full)
        return;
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
    if (extra > 0)
        c.tabs.emplace_back(static_cast<std::uint16_t>(i), extra);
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

void TLineIndexBuilder::flushChunk()
{
    if (m_chunk && m_chunk->count > 0)
        m_index.publish(std::move(m_chunk), m_maxLength, m_maxLine);
    m_chunk.reset();
}

void TLineIndexBuilder::Feed(const char *data, std::size_t size)
{
    const char *p = data;
    const char *const end = data + size;
    const char *tab = static_cast<const char *>(std::memchr(p, '\t', size));
    while (p < end && !m_full) {
        // The byte at `limit` may still end this line as its line feed; any other
        // byte there starts the next line.
        const std::int64_t limit = m_lineStart + m_cut;
        const char *limitPtr = data + (limit - m_pos);
        const char *scanEnd = limitPtr < end ? limitPtr + 1 : end;
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(scanEnd - p)));
        const char *tabsEnd = lf ? lf : std::min(scanEnd, limitPtr);
        while (tab && tab < tabsEnd) {
            const std::int64_t col = (m_pos + (tab - data)) - m_lineStart + m_extra;
            m_extra += m_tab - static_cast<int>(col % m_tab) - 1;
            tab = static_cast<const char *>(std::memchr(tab + 1, '\t', static_cast<std::size_t>(end - tab - 1)));
        }
        if (lf) {
            p = lf + 1;
            endLine(m_pos + (p - data), m_extra);
            m_extra = 0;
        } else if (limitPtr < end) {
            endLine(limit, m_extra);
            m_extra = 0;
            p = limitPtr;
        } else {
            p = end;
        }
    }
    m_pos += static_cast<std::int64_t>(size);
}

void TLineIndexBuilder::FeedZeros(std::int64_t size)
{
    const std::int64_t end = m_pos + size;
    while (m_pos < end && !m_full) {
        const std::int64_t limit = m_lineStart + m_cut;
        if (limit < end) {
            // A zero at the limit is no line feed: the line is cut there.
            endLine(limit, m_extra);
            m_extra = 0;
            m_pos = limit;
        } else {
            m_pos = end;
        }
    }
    m_pos = end;
}

void TLineIndexBuilder::Finish()
{
    if (m_lineStart < m_pos)
        endLine(m_pos, m_extra);
    m_extra = 0;
    flushChunk();
    m_index.finish();
}

} // namespace vnt
