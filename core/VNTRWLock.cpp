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
    std::unique_lock lk(m_mutex);
    if (m_writeDepth > 0 && m_writer == me) {
        ++depthOf(me); // reads inside our own write lock do not count against writers
        return;
    }
    if (depthFind(me) == 0) {
        // A new reader waits for writers; a re-entrant one must not, or it deadlocks
        // against a writer that waits for it.
        if (m_writeDepth != 0 || m_waitingWriters != 0) {
            ++m_waitingReaders;
            m_cv.wait(lk, [&] { return m_writeDepth == 0 && m_waitingWriters == 0; });
            --m_waitingReaders;
        }
    }
    ++depthOf(me);
    ++m_readers;
}

void RWLock::EndRead()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(m_mutex);
    if (depthFind(me) == 0)
        return; // unbalanced release: ignore rather than corrupt the counts
    --depthOf(me);
    dropIfZero(me);
    const bool writer = m_writeDepth > 0 && m_writer == me;
    if (!writer) {
        --m_readers;
        if (m_readers == 0)
            m_cv.notify_all();
    }
}

void RWLock::BeginWrite()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(m_mutex);
    if (m_writeDepth > 0 && m_writer == me) {
        ++m_writeDepth;
        return;
    }
    // Upgrade: our own read holds stop counting while we wait and write.
    const int mine = depthFind(me);
    m_readers -= mine;
    if (mine > 0 && m_readers == 0)
        m_cv.notify_all();
    ++m_waitingWriters;
    m_cv.wait(lk, [&] { return m_writeDepth == 0 && m_readers == 0; });
    --m_waitingWriters;
    m_writer = me;
    m_writeDepth = 1;
}

void RWLock::EndWrite()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(m_mutex);
    if (m_writeDepth == 0 || m_writer != me)
        return;
    if (--m_writeDepth > 0)
        return;
    m_writer = std::thread::id{};
    // Read holds kept across the write count again.
    m_readers += depthFind(me);
    m_cv.notify_all();
}

bool RWLock::IsWriter() const
{
    std::lock_guard lk(m_mutex);
    return m_writeDepth > 0 && m_writer == std::this_thread::get_id();
}

int RWLock::ReadDepth() const
{
    std::lock_guard lk(m_mutex);
    return depthFind(std::this_thread::get_id());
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
