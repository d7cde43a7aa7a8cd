#include "core/VNTRWLock.h"

namespace vnt {

void RWLock::BeginRead()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(m_mutex);
    int &depth = m_readDepth[me];
    if (m_writeDepth > 0 && m_writer == me) {
        ++depth; // reads inside our own write lock do not count against writers
        return;
    }
    if (depth == 0) {
        // A new reader waits for writers; a re-entrant one must not, or it deadlocks
        // against a writer that waits for it.
        m_cv.wait(lk, [&] { return m_writeDepth == 0 && m_waitingWriters == 0; });
    }
    ++m_readDepth[me];
    ++m_readers;
}

void RWLock::EndRead()
{
    const auto me = std::this_thread::get_id();
    std::unique_lock lk(m_mutex);
    auto it = m_readDepth.find(me);
    if (it == m_readDepth.end() || it->second == 0)
        return; // unbalanced release: ignore rather than corrupt the counts
    --it->second;
    const bool writer = m_writeDepth > 0 && m_writer == me;
    if (it->second == 0)
        m_readDepth.erase(it);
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
    auto it = m_readDepth.find(me);
    const int mine = it == m_readDepth.end() ? 0 : it->second;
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
    auto it = m_readDepth.find(me);
    if (it != m_readDepth.end())
        m_readers += it->second;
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
    auto it = m_readDepth.find(std::this_thread::get_id());
    return it == m_readDepth.end() ? 0 : it->second;
}

} // namespace vnt
