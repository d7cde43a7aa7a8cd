#include "core/VNTRWLock.h"

namespace vnt {

int &RWLock::depthOf(std::thread::id id)
{
    for (auto &h : m_holders)
        if (h.id == id)
            return h.depth;
    m_holders.push_back({id, 0});
    return m_holders.back().depth;
}

int RWLock::depthFind(std::thread::id id) const
{
    for (const auto &h : m_holders)
        if (h.id == id)
            return h.depth;
    return 0;
}

void RWLock::dropIfZero(std::thread::id id)
{
    for (std::size_t i = 0; i < m_holders.size(); ++i)
        if (m_holders[i].id == id) {
            if (m_holders[i].depth == 0) {
                m_holders[i] = m_holders.back();
                m_holders.pop_back();
            }
            return;
        }
}

void RWLock::BeginRead()
{
    const auto me = std::this_thread::get_id();
    if (m_writer.load(std::memory_order_relaxed) == me) {
        ++m_readsInWrite; // reads inside our own write lock do not count against writers
        return;
    }
    std::unique_lock lk(m_mutex);
    if (depthFind(me) == 0) {
        // A new reader waits for writers; a re-entrant one must not, or it deadlocks
        // against a writer that waits for it.
        if (m_writer.load() != std::thread::id{} || m_waitingWriters != 0) {
            ++m_waitingReaders;
            m_cv.wait(lk, [&] { return m_writer.load() == std::thread::id{} && m_waitingWriters == 0; });
            --m_waitingReaders;
        }
    }
    ++depthOf(me);
    ++m_readers;
}

void RWLock::EndRead()
{
    const auto me = std::this_thread::get_id();
    const bool writer = m_writer.load(std::memory_order_relaxed) == me;
    if (writer && m_readsInWrite > 0) {
        --m_readsInWrite;
        return;
    }
    std::unique_lock lk(m_mutex);
    if (depthFind(me) == 0)
        return; // unbalanced release: ignore rather than corrupt the counts
    --depthOf(me);
    dropIfZero(me);
    if (!writer) {
        --m_readers;
        // Only a writer waits for the readers to go.
        if (m_readers == 0 && m_waitingWriters > 0)
            m_cv.notify_all();
    }
}

void RWLock::BeginWrite()
{
    const auto me = std::this_thread::get_id();
    if (m_writer.load(std::memory_order_relaxed) == me) {
        ++m_writeDepth;
        return;
    }
    std::unique_lock lk(m_mutex);
    // Upgrade: our own read holds stop counting while we wait and write.
    const int mine = depthFind(me);
    m_readers -= mine;
    if (mine > 0 && m_readers == 0 && m_waitingWriters > 0)
        m_cv.notify_all();
    ++m_waitingWriters;
    m_cv.wait(lk, [&] { return m_writer.load() == std::thread::id{} && m_readers == 0; });
    --m_waitingWriters;
    m_writer.store(me);
    m_writeDepth = 1;
}

void RWLock::EndWrite()
{
    const auto me = std::this_thread::get_id();
    if (m_writer.load(std::memory_order_relaxed) != me)
        return;
    if (--m_writeDepth > 0)
        return;
    std::unique_lock lk(m_mutex);
    // Reads taken inside the write and kept beyond it become ordinary holds.
    if (m_readsInWrite > 0) {
        depthOf(me) += m_readsInWrite;
        m_readsInWrite = 0;
    }
    m_writer.store(std::thread::id{});
    // Read holds kept across the write count again.
    m_readers += depthFind(me);
    // Every wait is counted: with no one waiting the wake is skipped (each
    // statement takes and leaves the lock many times).
    if (m_waitingWriters > 0 || m_waitingReaders > 0)
        m_cv.notify_all();
}

bool RWLock::IsWriter() const { return m_writer.load() == std::this_thread::get_id(); }

int RWLock::ReadDepth() const
{
    const auto me = std::this_thread::get_id();
    const int inWrite = m_writer.load() == me ? m_readsInWrite : 0;
    std::lock_guard lk(m_mutex);
    return depthFind(me) + inWrite;
}

int RWLock::WaitingWriters() const
{
    std::lock_guard lk(m_mutex);
    return m_waitingWriters;
}

int RWLock::WaitingReaders() const
{
    std::lock_guard lk(m_mutex);
    return m_waitingReaders;
}

} // namespace vnt
