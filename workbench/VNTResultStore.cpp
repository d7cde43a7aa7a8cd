#include "workbench/VNTResultStore.h"

#include "workbench/VNTRowData.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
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
// The lists of the thread's last sealed batch, kept for its next one.
thread_local std::vector<std::uint32_t> t_spareCells;
thread_local std::vector<TRowBatch::Row> t_spareRows;

// A new current block of the thread with room for `need` bytes.
void newSlab(std::size_t need)
{
    std::size_t size = t_nextSlab;
    t_nextSlab = std::min(t_nextSlab * 2, kMaxSlab);
    if (size < need)
        size = need + need / 2;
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
// block was taken for a while.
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

private:
    static constexpr std::size_t kAhead = 2;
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
    if (m_mapped)
        ::munmap(m_data, m_size);
    else
        ::operator delete(m_data);
}

char *TRowBatch::room(std::size_t more)
{
    TTextSlab *slab = t_slab.get();
    Row &row = Rows.back();
    // Another batch of this thread may have written behind the row meanwhile.
    const bool atEnd = slab && (m_rowBytes == 0 || row.text + m_rowBytes == slab->Data() + slab->Used);
    const std::size_t need = m_rowBytes + more;
    if (!(atEnd && slab->Size() - slab->Used >= more)) {
        if (!slab || slab->Size() - slab->Used < need) {
            newSlab(need);
            slab = t_slab.get();
        }
        // The row so far moves along: a row's texts stay together in one block.
        char *to = slab->Data() + slab->Used;
        if (m_rowBytes > 0)
            std::memcpy(to, row.text, m_rowBytes);
        row.text = to;
        slab->Used += m_rowBytes;
    }
    if (Slabs.empty() || Slabs.back() != t_slab)
        Slabs.push_back(t_slab);
    return slab->Data() + slab->Used;
}

void TRowBatch::BeginRow(int number)
{
    if (Rows.capacity() == 0)
        Rows.swap(t_spareRows);
    if (Cells.capacity() == 0)
        Cells.swap(t_spareCells);
    Rows.push_back({nullptr, static_cast<std::uint32_t>(Cells.size()), number});
    m_rowBytes = 0;
    Rows.back().text = room(0);
}

void TRowBatch::AddCell(std::string_view text, bool isNull)
{
    const std::uint8_t null = isNull ? 1 : 0;
    AddCells(&text, &null, 1);
}

void TRowBatch::AddCells(const std::string_view *texts, const std::uint8_t *nulls, int count)
{
    std::size_t total = 0;
    for (int c = 0; c < count; ++c)
        total += texts[c].size();
    // One look for room for the whole row's texts.
    char *at = room(total);
    const std::size_t first = Cells.size() - Rows.back().firstCell;
    if (MaxLength.size() < first + static_cast<std::size_t>(count))
        MaxLength.resize(first + static_cast<std::size_t>(count), 0);
    for (int c = 0; c < count; ++c) {
        const std::string_view text = texts[c];
        if (!text.empty())
            std::memcpy(at, text.data(), text.size());
        at += text.size();
        m_rowBytes += text.size();
        const std::size_t end = std::min<std::size_t>(m_rowBytes, kOffsetMask);
        Cells.push_back(static_cast<std::uint32_t>(end) | (nulls[c] ? kNullBit : 0u));
        int &widest = MaxLength[first + static_cast<std::size_t>(c)];
        if (static_cast<int>(text.size()) > widest) {
            const int chars = Utf8Length(text);
            if (chars > widest)
                widest = chars;
        }
    }
    t_slab->Used += total;
    m_textBytes += total;
}

void TRowBatch::SetCaption(const std::string &caption) { Captions.emplace_back(RowCount() - 1, caption); }

void TRowBatch::AddRow(const TRowData &row)
{
    BeginRow(row.Number());
    for (int i = 0; i < row.GetFieldCount(); ++i) {
        const TFieldData &f = row.GetField(i);
        AddCell(f.Value(), f.IsNull());
        if (f.IsModified())
            Cells.back() |= kModifiedBit;
    }
    if (!row.Caption().empty())
        SetCaption(row.Caption());
    if (row.IsNew())
        MarkNew();
}

int TRowBatch::CellCount(int row) const
{
    const Row *rows = rowData();
    const std::size_t next = row + 1 < RowCount() ? rows[row + 1].firstCell : cellTotal();
    return static_cast<int>(next - rows[row].firstCell);
}

std::string_view TRowBatch::Cell(int row, int col, std::uint32_t *flags) const
{
    const Row &r = rowData()[row];
    const std::uint32_t *cells = cellData();
    const std::uint32_t word = cells[r.firstCell + col];
    const std::uint32_t begin = col == 0 ? 0 : (cells[r.firstCell + col - 1] & kOffsetMask);
    const std::uint32_t end = word & kOffsetMask;
    if (flags)
        *flags = word & ~kOffsetMask;
    return std::string_view(r.text + begin, end - begin);
}

void TRowBatch::Seal()
{
    if (m_sealed || Rows.empty())
        return;
    const std::size_t rowBytes = Rows.size() * sizeof(Row);
    const std::size_t cellBytes = Cells.size() * sizeof(std::uint32_t);
    const std::size_t need = rowBytes + cellBytes + alignof(Row);
    if (!t_slab || t_slab->Size() - t_slab->Used < need)
        newSlab(need);
    TTextSlab *slab = t_slab.get();
    const auto start = reinterpret_cast<std::uintptr_t>(slab->Data() + slab->Used);
    const std::uintptr_t aligned = (start + alignof(Row) - 1) & ~(std::uintptr_t{alignof(Row)} - 1);
    char *at = reinterpret_cast<char *>(aligned);
    std::memcpy(at, Rows.data(), rowBytes);
    if (cellBytes > 0)
        std::memcpy(at + rowBytes, Cells.data(), cellBytes);
    slab->Used += (aligned - start) + rowBytes + cellBytes;
    if (Slabs.empty() || Slabs.back() != t_slab)
        Slabs.push_back(t_slab);
    m_sealedRows = reinterpret_cast<const Row *>(at);
    m_sealedCells = reinterpret_cast<const std::uint32_t *>(at + rowBytes);
    m_rowCount = static_cast<int>(Rows.size());
    m_cellCount = Cells.size();
    m_sealedBytes = rowBytes + cellBytes;
    m_sealed = true;
    Rows.clear();
    Cells.clear();
    t_spareRows.swap(Rows);
    t_spareCells.swap(Cells);
    std::vector<Row>().swap(Rows);
    std::vector<std::uint32_t>().swap(Cells);
}

std::size_t TRowBatch::MemoryBytes() const
{
    std::size_t n = sizeof(*this) + SlabBytes() + Slabs.capacity() * sizeof(Slabs[0]) +
                    Cells.capacity() * sizeof(std::uint32_t) +
                    Rows.capacity() * sizeof(Row) + MaxLength.capacity() * sizeof(int);
    for (const auto &c : Captions)
        n += sizeof(c) + c.second.capacity();
    return n;
}

// ---------------------------------------------------------------------------

void TResultStore::Append(TRowBatch &&batch)
{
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
    if (col < 0 || col >= l.batch->CellCount(l.row)) {
        if (isNull)
            *isNull = false;
        if (modified)
            *modified = false;
        return {};
    }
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
        for (const auto &s : c->Slabs)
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
