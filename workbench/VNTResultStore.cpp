#include "workbench/VNTResultStore.h"

#include "workbench/VNTRowData.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <sys/mman.h>
#include <unordered_set>

namespace vnt {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMinSlab = std::size_t{64} << 10;
constexpr std::size_t kMaxSlab = std::size_t{4} << 20;

// The producing thread's current block; each new one twice the last, up to 4 MiB.
thread_local std::shared_ptr<TTextSlab> t_slab;
thread_local std::size_t t_nextSlab = kMinSlab;
// The row offsets of the thread's last sealed batch, kept for its next one.
thread_local std::vector<std::uint32_t> t_spareIndex;

// A new current block of the thread with room for `need` bytes.
void newSlab(std::size_t need)
{
    std::size_t size = t_nextSlab;
    t_nextSlab = std::min(t_nextSlab * 2, kMaxSlab);
    // A row larger than the largest block gets one of its own size: room behind it
    // would be faulted in (a long value's half again) for rows that fit elsewhere.
    if (size < need)
        size = need > kMaxSlab ? need : need + need / 2;
    t_slab = std::make_shared<TTextSlab>(size);
}

} // namespace

namespace {

// Anonymous memory of `size` bytes on a 2 MiB boundary, so the system can back it
// with huge pages.
char *mapBlock(std::size_t size)
{
    const std::size_t span = size + kHugePage;
    void *p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (at + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > at)
        ::munmap(p, aligned - at);
    const std::uintptr_t end = at + span, used = aligned + size;
    if (end > used)
        ::munmap(reinterpret_cast<void *>(used), end - used);
    return reinterpret_cast<char *>(aligned);
}

// The first write to each page of fresh memory costs far more than the copy into
// it (on a virtual machine whose host keeps shadow page tables, ~40 us a page: a
// large result spent more time there than reading its rows). A helper thread
// touches the next blocks of the largest size while the producer fills the one
// before; it keeps at most kAhead of them and ends, giving them back, once no
// block was taken for a while. Blocks of a result the grid let go (a statement
// run again) come back here and are taken first, already touched, until the
// helper gives them back with the rest.
class TSlabSupply {
public:
    static TSlabSupply &Instance()
    {
        // Never destroyed: the helper may still run while the program ends.
        static auto *supply = new TSlabSupply;
        return *supply;
    }

    // A touched block of kMaxSlab bytes, or nullptr when none is ready yet.
    char *Take()
    {
        std::lock_guard g(m_lock);
        m_lastTake = std::chrono::steady_clock::now();
        if (!m_running) {
            m_running = true;
            std::thread([this] { run(); }).detach();
        }
        char *block = nullptr;
        if (!m_ready.empty()) {
            block = m_ready.back();
            m_ready.pop_back();
        }
        m_wake.notify_one();
        return block;
    }

    // A block of kMaxSlab bytes no batch uses any more; false where enough are kept.
    bool Give(char *block)
    {
        std::lock_guard g(m_lock);
        if (m_ready.size() >= kKeep)
            return false;
        m_ready.push_back(block);
        m_lastTake = std::chrono::steady_clock::now();
        if (!m_running) {
            m_running = true;
            std::thread([this] { run(); }).detach();
        }
        return true;
    }

private:
    static constexpr std::size_t kAhead = 2;
    static constexpr std::size_t kKeep = 32;
    static constexpr auto kIdle = std::chrono::seconds(2);

    void run()
    {
        std::unique_lock l(m_lock);
        for (;;) {
            m_wake.wait_for(l, kIdle, [&] { return m_ready.size() < kAhead; });
            if (m_ready.size() >= kAhead) {
                if (std::chrono::steady_clock::now() - m_lastTake < kIdle)
                    continue;
                for (char *block : m_ready)
                    ::munmap(block, kMaxSlab);
                m_ready.clear();
                m_running = false;
                return;
            }
            l.unlock();
            char *block = nullptr;
            try {
                block = mapBlock(kMaxSlab);
                // Huge pages where the system has them: two faults per block
                // instead of a thousand. Compacting memory for them may take a
                // while, but here it stalls only this helper, never the producer.
                ::madvise(block, kMaxSlab, MADV_HUGEPAGE);
                for (std::size_t at = 0; at < kMaxSlab; at += 4096)
                    static_cast<volatile char *>(block)[at] = 0;
            } catch (const std::bad_alloc &) {
            }
            l.lock();
            if (!block) {
                m_running = false; // the producer maps its own blocks
                return;
            }
            m_ready.push_back(block);
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<char *> m_ready;
    bool m_running = false;
    std::chrono::steady_clock::time_point m_lastTake{};
};

} // namespace

TTextSlab::TTextSlab(std::size_t size) : m_size(size), m_mapped(size >= kMaxSlab)
{
    if (!m_mapped) {
        m_data = static_cast<char *>(::operator new(size));
        return;
    }
    if (size == kMaxSlab && (m_data = TSlabSupply::Instance().Take()))
        return;
    m_data = mapBlock(size);
    // Fault the block in with one call instead of one trap per page. (No
    // MADV_HUGEPAGE: where the system compacts memory for such areas on a fault,
    // that stalls the producer far longer than small pages cost.)
    ::madvise(m_data, size, MADV_POPULATE_WRITE);
}

TTextSlab::~TTextSlab()
{
    if (m_mapped && m_size == kMaxSlab && TSlabSupply::Instance().Give(m_data))
        return;
    if (m_mapped)
        ::munmap(m_data, m_size);
    else
        ::operator delete(m_data);
}

namespace {

// A row's header byte.
constexpr unsigned kWidthCode = 0x03; // end offsets of 1 << code bytes
constexpr unsigned kHasNulls = 0x04;
constexpr unsigned kHasModified = 0x08;
constexpr unsigned kOwnCount = 0x10; // a 32-bit cell count precedes the header
constexpr unsigned kHasMoved = 0x20;  // cells whose text the batch keeps apart
// An open cell's flag beside kNullBit and kModifiedBit: its text was moved in whole.
constexpr std::uint8_t kMovedFlag = 4;

std::uint64_t loadEnd(const unsigned char *ends, int width, int i)
{
    switch (width) {
    case 1:
        return ends[i];
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, ends + 2 * i, 2);
        return v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, ends + 4 * i, 4);
        return v;
    }
    default: {
        std::uint64_t v;
        std::memcpy(&v, ends + 8 * static_cast<std::size_t>(i), 8);
        return v;
    }
    }
}

bool bit(const unsigned char *map, int i) { return map && (map[i >> 3] >> (i & 7) & 1) != 0; }

} // namespace

char *TRowBatch::room(std::size_t more)
{
    TTextSlab *slab = t_slab.get();
    // An empty row starts wherever the block's free space does; a row with texts
    // grows in place unless another batch of this thread has written behind it.
    if (slab && m_rowBytes == 0)
        m_rowText = slab->Data() + slab->Used;
    const bool atEnd = slab && m_rowText + m_rowBytes == slab->Data() + slab->Used;
    if (!(atEnd && slab->Size() - slab->Used >= more)) {
        const std::size_t need = m_rowBytes + more;
        if (!slab || slab->Size() - slab->Used < need) {
            newSlab(need);
            slab = t_slab.get();
        }
        // The row so far moves along: a row stays together in one block.
        char *to = slab->Data() + slab->Used;
        if (m_rowBytes > 0)
            std::memcpy(to, m_rowText, m_rowBytes);
        m_rowText = to;
        slab->Used += m_rowBytes;
    }
    // The block stays while the batch has texts in it.
    if (m_slabs.empty() || m_slabs.back() != t_slab)
        m_slabs.push_back(t_slab);
    return m_rowText + m_rowBytes;
}

void TRowBatch::BeginRow(int number)
{
    if (m_open)
        finishRow();
    if (m_index.capacity() == 0)
        m_index.swap(t_spareIndex);
    if (m_rowCount == 0) {
        m_firstNumber = number;
    } else if (m_numbers.empty() && number != m_firstNumber + m_rowCount) {
        m_numbers.resize(static_cast<std::size_t>(m_rowCount));
        std::iota(m_numbers.begin(), m_numbers.end(), m_firstNumber);
    }
    if (!m_numbers.empty())
        m_numbers.push_back(number);
    ++m_rowCount;
    m_open = true;
    m_written = false;
    m_rowBytes = 0;
    m_openEnds.clear();
    m_openFlags.clear();
    m_openAnyFlags = 0;
}

void TRowBatch::AddCell(std::string_view text, bool isNull, bool modified)
{
    addCell(text, static_cast<std::uint8_t>((isNull ? kNullBit : 0u) | (modified ? kModifiedBit : 0u)));
}

void TRowBatch::addCell(std::string_view text, std::uint8_t flags)
{
    const std::uint8_t null = (flags & kNullBit) ? 1 : 0;
    addOpen(&text, &null, 1);
    if (flags & kModifiedBit) {
        m_openFlags.back() |= static_cast<std::uint8_t>(kModifiedBit);
        m_openAnyFlags |= static_cast<std::uint8_t>(kModifiedBit);
    }
}

namespace {

// Writes the end offsets of the cells as T, one after another.
template <class T> unsigned char *putEnds(unsigned char *p, const std::string_view *texts, int count)
{
    std::uint64_t end = 0;
    for (int c = 0; c < count; ++c) {
        end += texts[c].size();
        const T v = static_cast<T>(end);
        std::memcpy(p, &v, sizeof v);
        p += sizeof v;
    }
    return p;
}

} // namespace

void TRowBatch::writeRow(const std::string_view *texts, const std::uint8_t *nulls, int count,
                         const std::uint8_t *moved)
{
    std::size_t total = 0;
    std::uint8_t anyNull = 0;
    for (int c = 0; c < count; ++c) {
        total += texts[c].size();
        anyNull |= nulls[c];
    }
    const unsigned code = total <= 0xFFu ? 0u : total <= 0xFFFFu ? 1u : total <= 0xFFFFFFFFu ? 2u : 3u;
    const std::size_t mapBytes = (static_cast<std::size_t>(count) + 7) / 8;
    if (m_columns < 0)
        m_columns = count;
    const bool ownCount = count != m_columns;
    const std::size_t trailer = (static_cast<std::size_t>(count) << code) + (anyNull ? mapBytes : 0) +
                                (moved ? mapBytes : 0) + (ownCount ? 4 : 0) + 1;
    // One look for room for the whole row.
    char *at = room(total + trailer);
    if (MaxLength.size() < static_cast<std::size_t>(count))
        MaxLength.resize(static_cast<std::size_t>(count), 0);
    int *widest = MaxLength.data();
    for (int c = 0; c < count; ++c) {
        const std::string_view text = texts[c];
        if (text.empty())
            continue;
        std::memcpy(at, text.data(), text.size());
        at += text.size();
        if (static_cast<int>(text.size()) > widest[c]) {
            const int chars = Utf8Length(text);
            if (chars > widest[c])
                widest[c] = chars;
        }
    }
    auto *p = reinterpret_cast<unsigned char *>(at);
    switch (code) {
    case 0: p = putEnds<std::uint8_t>(p, texts, count); break;
    case 1: p = putEnds<std::uint16_t>(p, texts, count); break;
    case 2: p = putEnds<std::uint32_t>(p, texts, count); break;
    default: p = putEnds<std::uint64_t>(p, texts, count); break;
    }
    // A bit per cell, for the flags a row carries only where one is set.
    auto putMap = [&](const std::uint8_t *flags) {
        std::memset(p, 0, mapBytes);
        for (int c = 0; c < count; ++c)
            if (flags[c])
                p[c >> 3] = static_cast<unsigned char>(p[c >> 3] | (1u << (c & 7)));
        p += mapBytes;
    };
    if (anyNull)
        putMap(nulls);
    if (moved)
        putMap(moved);
    if (ownCount) {
        const auto n = static_cast<std::uint32_t>(count);
        std::memcpy(p, &n, 4);
        p += 4;
    }
    *p = static_cast<unsigned char>(code | (anyNull ? kHasNulls : 0u) | (moved ? kHasMoved : 0u) |
                                    (ownCount ? kOwnCount : 0u));
    t_slab->Used += total + trailer;
    m_textBytes += total + trailer;
    m_rowBytes = total;
    m_open = false;
    m_written = true;
    noteRow(reinterpret_cast<const char *>(p));
}

void TRowBatch::reopen()
{
    // Cells added to a row written whole: its texts become the open row again and
    // its trailer is dropped (or left behind, where another batch wrote after it).
    const RowView v = view(m_rowCount - 1);
    m_openEnds.clear();
    m_openFlags.clear();
    m_openAnyFlags = 0;
    for (int c = 0; c < v.count; ++c) {
        m_openEnds.push_back(loadEnd(v.ends, v.width, c));
        const auto f = static_cast<std::uint8_t>((bit(v.nulls, c) ? kNullBit : 0u) |
                                                 (bit(v.modified, c) ? kModifiedBit : 0u) |
                                                 (bit(v.moved, c) ? kMovedFlag : 0u));
        m_openFlags.push_back(f);
        m_openAnyFlags |= f;
    }
    m_rowText = const_cast<char *>(v.text);
    m_rowBytes = v.count > 0 ? static_cast<std::size_t>(m_openEnds.back()) : 0;
    const char *header = m_segments.back().base + m_index.back();
    TTextSlab *slab = t_slab.get();
    if (slab && header + 1 == slab->Data() + slab->Used) {
        const auto trailer = static_cast<std::size_t>(header + 1 - (v.text + m_rowBytes));
        slab->Used -= trailer;
        m_textBytes -= trailer;
    }
    m_index.pop_back();
    if (m_segments.back().firstRow == m_rowCount - 1) {
        m_segments.pop_back();
        m_segmentSlab = nullptr; // the next row opens a segment of its own
    }
    m_written = false;
    m_open = true;
}

void TRowBatch::noteRow(const char *header)
{
    const auto at = reinterpret_cast<std::uintptr_t>(header);
    // A new segment where the row lies in another block than the last one or too
    // far from its base for 32 bits.
    if (m_segmentSlab != t_slab.get() ||
        at - reinterpret_cast<std::uintptr_t>(m_segments.back().base) > 0xFFFFFFFFu) {
        const auto slabStart = reinterpret_cast<std::uintptr_t>(t_slab->Data());
        m_segments.push_back({m_rowCount - 1, at - slabStart <= 0xFFFFFFFFu ? t_slab->Data() : header});
        m_segmentSlab = t_slab.get();
    }
    m_index.push_back(static_cast<std::uint32_t>(at - reinterpret_cast<std::uintptr_t>(m_segments.back().base)));
}

void TRowBatch::AddCells(const std::string_view *texts, const std::uint8_t *nulls, int count, std::string *own)
{
    auto movable = [&](int c) {
        return own && !own[c].empty() && own[c].data() == texts[c].data() && own[c].size() == texts[c].size();
    };
    int c = 0;
    while (c < count && !movable(c))
        ++c;
    const bool whole = m_open && m_openEnds.empty();
    if (c == count) {
        if (whole)
            writeRow(texts, nulls, count);
        else
            addOpen(texts, nulls, count);
        return;
    }
    // A long value stays where the producer read it: the row keeps an empty cell
    // marked as moved, and the batch the text.
    if (!m_open && m_written)
        reopen();
    const int first = whole ? 0 : static_cast<int>(m_openEnds.size());
    std::vector<std::string_view> rest(texts, texts + count);
    std::vector<std::uint8_t> moved(static_cast<std::size_t>(count), 0);
    if (MaxLength.size() < static_cast<std::size_t>(first + count))
        MaxLength.resize(static_cast<std::size_t>(first + count), 0);
    for (; c < count; ++c) {
        if (!movable(c))
            continue;
        const int chars = Utf8Length(texts[c]);
        int &widest = MaxLength[static_cast<std::size_t>(first + c)];
        if (chars > widest)
            widest = chars;
        m_moved.push_back({m_rowCount - 1, first + c, std::move(own[c])});
        own[c].clear();
        rest[static_cast<std::size_t>(c)] = {};
        moved[static_cast<std::size_t>(c)] = 1;
    }
    if (whole)
        writeRow(rest.data(), nulls, count, moved.data());
    else
        addOpen(rest.data(), nulls, count, moved.data());
}

std::string_view TRowBatch::movedText(int row, int col) const
{
    const auto it = std::lower_bound(m_moved.begin(), m_moved.end(), std::make_pair(row, col),
                                     [](const MovedCell &m, const std::pair<int, int> &at) {
                                         return std::make_pair(m.row, m.col) < at;
                                     });
    return it != m_moved.end() && it->row == row && it->col == col ? std::string_view(it->text) : std::string_view();
}

void TRowBatch::addOpen(const std::string_view *texts, const std::uint8_t *nulls, int count,
                        const std::uint8_t *moved)
{
    if (!m_open && m_written)
        reopen();
    std::size_t total = 0;
    for (int c = 0; c < count; ++c)
        total += texts[c].size();
    // One look for room for the whole row's texts.
    char *at = room(total);
    const std::size_t first = m_openEnds.size();
    if (MaxLength.size() < first + static_cast<std::size_t>(count))
        MaxLength.resize(first + static_cast<std::size_t>(count), 0);
    int *widest = MaxLength.data() + first;
    std::size_t end = m_rowBytes;
    for (int c = 0; c < count; ++c) {
        const std::string_view text = texts[c];
        if (!text.empty()) {
            std::memcpy(at, text.data(), text.size());
            at += text.size();
            end += text.size();
            if (static_cast<int>(text.size()) > widest[c]) {
                const int chars = Utf8Length(text);
                if (chars > widest[c])
                    widest[c] = chars;
            }
        }
        m_openEnds.push_back(end);
        const auto flag = static_cast<std::uint8_t>((nulls[c] ? kNullBit : 0u) | (moved && moved[c] ? kMovedFlag : 0u));
        m_openFlags.push_back(flag);
        m_openAnyFlags |= flag;
    }
    m_rowBytes = end;
    t_slab->Used += total;
    m_textBytes += total;
}

void TRowBatch::finishRow()
{
    m_open = false;
    m_written = false;
    const int n = static_cast<int>(m_openEnds.size());
    const unsigned code = m_rowBytes <= 0xFFu ? 0u : m_rowBytes <= 0xFFFFu ? 1u : m_rowBytes <= 0xFFFFFFFFu ? 2u : 3u;
    const std::size_t width = std::size_t{1} << code;
    const std::size_t mapBytes = (static_cast<std::size_t>(n) + 7) / 8;
    const bool nulls = (m_openAnyFlags & kNullBit) != 0, modified = (m_openAnyFlags & kModifiedBit) != 0;
    const bool moved = (m_openAnyFlags & kMovedFlag) != 0;
    if (m_columns < 0)
        m_columns = n;
    const bool ownCount = n != m_columns;
    const std::size_t trailer = static_cast<std::size_t>(n) * width + (nulls ? mapBytes : 0) +
                                (modified ? mapBytes : 0) + (moved ? mapBytes : 0) + (ownCount ? 4 : 0) + 1;
    unsigned char *p = reinterpret_cast<unsigned char *>(room(trailer));
    for (int c = 0; c < n; ++c) {
        const std::uint64_t e = m_openEnds[static_cast<std::size_t>(c)];
        switch (code) {
        case 0:
            *p = static_cast<unsigned char>(e);
            break;
        case 1: {
            const auto v = static_cast<std::uint16_t>(e);
            std::memcpy(p, &v, 2);
            break;
        }
        case 2: {
            const auto v = static_cast<std::uint32_t>(e);
            std::memcpy(p, &v, 4);
            break;
        }
        default:
            std::memcpy(p, &e, 8);
            break;
        }
        p += width;
    }
    for (const std::uint32_t which : {kNullBit, kModifiedBit, std::uint32_t{kMovedFlag}}) {
        if (!(m_openAnyFlags & which))
            continue;
        std::memset(p, 0, mapBytes);
        for (int c = 0; c < n; ++c)
            if (m_openFlags[static_cast<std::size_t>(c)] & which)
                p[c >> 3] = static_cast<unsigned char>(p[c >> 3] | (1u << (c & 7)));
        p += mapBytes;
    }
    if (ownCount) {
        const auto count = static_cast<std::uint32_t>(n);
        std::memcpy(p, &count, 4);
        p += 4;
    }
    *p = static_cast<unsigned char>(code | (nulls ? kHasNulls : 0u) | (modified ? kHasModified : 0u) |
                                    (moved ? kHasMoved : 0u) | (ownCount ? kOwnCount : 0u));
    t_slab->Used += trailer;
    m_textBytes += trailer;
    noteRow(reinterpret_cast<const char *>(p));
}

void TRowBatch::SetCaption(const std::string &caption) { Captions.emplace_back(RowCount() - 1, caption); }

void TRowBatch::AddRow(const TRowData &row)
{
    BeginRow(row.Number());
    for (int i = 0; i < row.GetFieldCount(); ++i) {
        const TFieldData &f = row.GetField(i);
        AddCell(f.Value(), f.IsNull(), f.IsModified());
    }
    if (!row.Caption().empty())
        SetCaption(row.Caption());
    if (row.IsNew())
        MarkNew();
}

TRowBatch::RowView TRowBatch::view(int row) const
{
    // Segments are few (a batch spans one or two blocks): the last one first.
    std::size_t s = m_segments.size() - 1;
    while (m_segments[s].firstRow > row)
        --s;
    const std::uint32_t *index = m_sealed ? m_sealedIndex : m_index.data();
    const unsigned char *h = reinterpret_cast<const unsigned char *>(m_segments[s].base) + index[row];
    const unsigned header = *h;
    const unsigned char *p = h;
    RowView v{};
    v.count = m_columns;
    if (header & kOwnCount) {
        p -= 4;
        std::uint32_t n;
        std::memcpy(&n, p, 4);
        v.count = static_cast<int>(n);
    }
    const std::size_t mapBytes = (static_cast<std::size_t>(v.count) + 7) / 8;
    if (header & kHasMoved)
        v.moved = (p -= mapBytes);
    if (header & kHasModified)
        v.modified = (p -= mapBytes);
    if (header & kHasNulls)
        v.nulls = (p -= mapBytes);
    v.width = 1 << (header & kWidthCode);
    p -= static_cast<std::size_t>(v.count) * static_cast<std::size_t>(v.width);
    v.ends = p;
    const std::uint64_t textBytes = v.count > 0 ? loadEnd(p, v.width, v.count - 1) : 0;
    v.text = reinterpret_cast<const char *>(p) - textBytes;
    return v;
}

int TRowBatch::CellCount(int row) const { return view(row).count; }

int TRowBatch::Number(int row) const
{
    return m_numbers.empty() ? m_firstNumber + row : m_numbers[static_cast<std::size_t>(row)];
}

std::string_view TRowBatch::Cell(int row, int col, std::uint32_t *flags) const
{
    const RowView v = view(row);
    if (col < 0 || col >= v.count) {
        if (flags)
            *flags = 0;
        return {};
    }
    const std::uint64_t begin = col == 0 ? 0 : loadEnd(v.ends, v.width, col - 1);
    const std::uint64_t end = loadEnd(v.ends, v.width, col);
    if (flags)
        *flags = (bit(v.nulls, col) ? kNullBit : 0u) | (bit(v.modified, col) ? kModifiedBit : 0u);
    if (bit(v.moved, col))
        return movedText(row, col);
    return std::string_view(v.text + begin, static_cast<std::size_t>(end - begin));
}

void TRowBatch::Seal()
{
    if (m_open)
        finishRow();
    if (m_sealed || m_rowCount == 0)
        return;
    const std::size_t bytes = m_index.size() * sizeof(std::uint32_t);
    const std::size_t need = bytes + alignof(std::uint32_t);
    if (!t_slab || t_slab->Size() - t_slab->Used < need)
        newSlab(need);
    TTextSlab *slab = t_slab.get();
    const auto start = reinterpret_cast<std::uintptr_t>(slab->Data() + slab->Used);
    const std::uintptr_t aligned =
        (start + alignof(std::uint32_t) - 1) & ~(std::uintptr_t{alignof(std::uint32_t)} - 1);
    char *at = reinterpret_cast<char *>(aligned);
    std::memcpy(at, m_index.data(), bytes);
    slab->Used += (aligned - start) + bytes;
    if (m_slabs.empty() || m_slabs.back() != t_slab)
        m_slabs.push_back(t_slab);
    m_sealedIndex = reinterpret_cast<const std::uint32_t *>(at);
    m_sealedBytes = bytes;
    m_sealed = true;
    m_index.clear();
    t_spareIndex.swap(m_index);
    std::vector<std::uint32_t>().swap(m_index);
    std::vector<std::uint64_t>().swap(m_openEnds);
    std::vector<std::uint8_t>().swap(m_openFlags);
    m_numbers.shrink_to_fit();
}

std::size_t TRowBatch::MemoryBytes() const
{
    std::size_t n = sizeof(*this) + SlabBytes() + m_slabs.capacity() * sizeof(m_slabs[0]) +
                    m_segments.capacity() * sizeof(Segment) + m_index.capacity() * sizeof(std::uint32_t) +
                    m_numbers.capacity() * sizeof(int) + m_openEnds.capacity() * sizeof(std::uint64_t) +
                    m_openFlags.capacity() + MaxLength.capacity() * sizeof(int);
    for (const auto &c : Captions)
        n += sizeof(c) + c.second.capacity();
    n += m_moved.capacity() * sizeof(MovedCell);
    for (const auto &m : m_moved)
        n += m.text.capacity();
    return n;
}

// ---------------------------------------------------------------------------

void TResultStore::Append(TRowBatch &&batch)
{
    batch.Seal();
    if (batch.Empty())
        return;
    for (const auto &[row, caption] : batch.Captions)
        m_captions[m_rowCount + row] = caption;
    batch.Captions.clear();
    batch.Captions.shrink_to_fit();
    m_firstRow.push_back(m_rowCount);
    m_rowCount += batch.RowCount();
    m_chunks.push_back(std::make_unique<TRowBatch>(std::move(batch)));
}

void TResultStore::Clear()
{
    m_chunks.clear();
    m_firstRow.clear();
    m_rowCount = 0;
    m_captions.clear();
    m_edited.clear();
}

TResultStore::Loc TResultStore::locate(int row) const
{
    const auto it = std::upper_bound(m_firstRow.begin(), m_firstRow.end(), row);
    const std::size_t chunk = static_cast<std::size_t>(it - m_firstRow.begin()) - 1;
    return {m_chunks[chunk].get(), row - m_firstRow[chunk]};
}

int TResultStore::CellCount(int row) const
{
    const Loc l = locate(row);
    return l.batch->CellCount(l.row);
}

int TResultStore::Number(int row) const
{
    const Loc l = locate(row);
    return l.batch->Number(l.row);
}

std::string TResultStore::Caption(int row) const
{
    const auto it = m_captions.find(row);
    return it != m_captions.end() ? it->second : std::to_string(Number(row));
}

void TResultStore::SetCaption(int row, const std::string &caption)
{
    if (caption.empty() || caption == std::to_string(Number(row)))
        m_captions.erase(row);
    else
        m_captions[row] = caption;
}

std::string_view TResultStore::Cell(int row, int col, bool *isNull, bool *modified) const
{
    if (!m_edited.empty()) {
        const auto e = m_edited.find(row);
        if (e != m_edited.end() && col >= 0 && col < static_cast<int>(e->second.text.size())) {
            if (isNull)
                *isNull = (e->second.state[col] & fsNull) != 0;
            if (modified)
                *modified = (e->second.state[col] & fsModified) != 0;
            return e->second.text[col];
        }
    }
    const Loc l = locate(row);
    std::uint32_t flags = 0;
    const std::string_view text = l.batch->Cell(l.row, col, &flags);
    if (isNull)
        *isNull = (flags & TRowBatch::kNullBit) != 0;
    if (modified)
        *modified = (flags & TRowBatch::kModifiedBit) != 0;
    return text;
}

void TResultStore::SetCell(int row, int col, const std::string &text, bool isNull, bool modified)
{
    auto it = m_edited.find(row);
    if (it == m_edited.end()) {
        Edited e;
        const int n = CellCount(row);
        for (int c = 0; c < n; ++c) {
            bool null = false, mod = false;
            e.text.emplace_back(Cell(row, c, &null, &mod));
            e.state.push_back(static_cast<std::uint8_t>((null ? fsNull : 0) | (mod ? fsModified : 0)));
        }
        it = m_edited.emplace(row, std::move(e)).first;
    }
    Edited &e = it->second;
    if (col < 0 || col >= static_cast<int>(e.text.size()))
        return;
    e.text[col] = text;
    e.state[col] = static_cast<std::uint8_t>((isNull ? fsNull : 0) | (modified ? fsModified : 0));
    if (modified) {
        e.modified = true;
    } else if (e.modified) {
        // A row written back has no changed cell left.
        e.modified = std::any_of(e.state.begin(), e.state.end(), [](std::uint8_t s) { return (s & fsModified) != 0; });
    }
}

bool TResultStore::RowModified(int row) const
{
    const auto it = m_edited.find(row);
    return it != m_edited.end() && it->second.modified;
}

void TResultStore::ClearModified()
{
    for (auto &[row, e] : m_edited) {
        e.modified = false;
        for (auto &s : e.state)
            s &= static_cast<std::uint8_t>(~fsModified);
    }
}

std::unique_ptr<TRowData> TResultStore::MakeRow(int row) const
{
    const int n = CellCount(row);
    auto r = std::make_unique<TRowData>(Number(row), n);
    for (int c = 0; c < n; ++c) {
        bool null = false, mod = false;
        const std::string_view text = Cell(row, c, &null, &mod);
        TFieldData &f = r->AddField(c, null, std::string(text));
        if (mod)
            f.SetState(static_cast<std::uint8_t>(f.State() | fsModified));
    }
    const auto cap = m_captions.find(row);
    if (cap != m_captions.end())
        r->SetCaption(cap->second);
    if (!RowModified(row))
        r->ClearModified();
    else
        r->MarkModified();
    return r;
}

std::size_t TResultStore::MemoryBytes() const
{
    std::size_t n = sizeof(*this) + m_chunks.capacity() * sizeof(void *) + m_firstRow.capacity() * sizeof(int);
    // Whole text blocks, each once (the producer's current one may still fill up).
    std::unordered_set<const TTextSlab *> slabs;
    for (const auto &c : m_chunks) {
        n += c->MemoryBytes() - c->SlabBytes();
        for (const auto &s : c->Slabs())
            if (slabs.insert(s.get()).second)
                n += sizeof(TTextSlab) + s->Size();
    }
    for (const auto &[row, caption] : m_captions)
        n += sizeof(row) + sizeof(caption) + caption.capacity() + 16;
    for (const auto &[row, e] : m_edited) {
        n += sizeof(row) + sizeof(e) + 16 + e.state.capacity();
        for (const auto &t : e.text)
            n += sizeof(t) + t.capacity();
    }
    return n;
}

} // namespace vnt
