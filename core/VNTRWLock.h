#pragma once
// Multi-reader/single-writer lock, re-entrant for readers and for the writer; a
// holder of the read lock may take the write lock. The upgrade is not atomic:
// while an upgrading thread waits, others may write first, so code that decided
// under the read lock must re-check after BeginWrite. Waiting writers keep new
// readers out, so writers are not starved. The writer enters again (to write or
// read) without waiting on the lock's own mutex: a thread that holds the write lock
// across many operations pays for it once.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vnt {

class RWLock {
public:
    RWLock() = default;
    RWLock(const RWLock &) = delete;
    RWLock &operator=(const RWLock &) = delete;

    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

    // For tests and assertions.
    bool IsWriter() const;
    int ReadDepth() const;
    int WaitingWriters() const;
    int WaitingReaders() const; // new readers held back by a writer

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // Stored under the mutex; a thread that finds its own id here is the writer (no
    // other thread stores it) and enters again without the mutex.
    std::atomic<std::thread::id> m_writer{};
    // The writer's own: its depth and the reads it took inside its write lock.
    int m_writeDepth = 0;
    int m_readsInWrite = 0;
    int m_waitingWriters = 0;
    int m_waitingReaders = 0;
    int m_readers = 0; // read holds of threads other than the writer
    // Read depth per thread. Few threads hold a lock at once, so a short vector
    // searched linearly beats a hash map on this hot path (no allocation per lock).
    struct Holder {
        std::thread::id id;
        int depth;
    };
    std::vector<Holder> m_holders;
    int &depthOf(std::thread::id id); // adds an entry at 0
    int depthFind(std::thread::id id) const;
    void dropIfZero(std::thread::id id);
};

class ReadGuard {
public:
    explicit ReadGuard(RWLock &l) : m_lock(l) { m_lock.BeginRead(); }
    ~ReadGuard() { m_lock.EndRead(); }
    ReadGuard(const ReadGuard &) = delete;
    ReadGuard &operator=(const ReadGuard &) = delete;

private:
    RWLock &m_lock;
};

class WriteGuard {
public:
    explicit WriteGuard(RWLock &l) : m_lock(l) { m_lock.BeginWrite(); }
    ~WriteGuard() { m_lock.EndWrite(); }
    WriteGuard(const WriteGuard &) = delete;
    WriteGuard &operator=(const WriteGuard &) = delete;

private:
    RWLock &m_lock;
};

} // namespace vnt
