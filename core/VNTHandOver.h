#pragma once
// Calls queued from one thread to another through Qt's event loop.
//
// Qt passes a queued call between threads under its own locks, inside a library
// the thread checker does not instrument, so the checker sees the call's data
// written on one thread and read on the other with nothing ordering the two.
// PostQueued marks the hand-over itself: the sender releases at the call's final
// place in Qt's queue, the receiver acquires there before running it. Without the
// checker the marks compile to nothing.
#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define VNT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VNT_TSAN 1
#endif
#endif

#ifdef VNT_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace vnt {

// Everything the calling thread did before is ordered before what the thread
// that takes over at the same address does after.
inline void HandOverRelease([[maybe_unused]] const void *at)
{
#ifdef VNT_TSAN
    __tsan_release(const_cast<void *>(at));
#endif
}

inline void HandOverAcquire([[maybe_unused]] const void *at)
{
#ifdef VNT_TSAN
    __tsan_acquire(const_cast<void *>(at));
#endif
}

// A function object that carries its own hand-over: each copy or move releases at
// its new address (the last one is the copy Qt keeps), the call and the end take
// over there, and the call releases again for the end.
template <class F>
class TQueuedCall {
public:
    explicit TQueuedCall(F f) : m_f(std::move(f)) { HandOverRelease(this); }
    TQueuedCall(const TQueuedCall &o) : m_f(o.m_f) { HandOverRelease(this); }
    TQueuedCall(TQueuedCall &&o) noexcept : m_f(std::move(o.m_f)) { HandOverRelease(this); }
    TQueuedCall &operator=(const TQueuedCall &) = delete;
    TQueuedCall &operator=(TQueuedCall &&) = delete;
    ~TQueuedCall() { HandOverAcquire(this); }

    // Qt may free the call on the sending thread (when its last reference goes
    // there after the receiver ran it): what the call did is handed back.
    void operator()()
    {
        HandOverAcquire(this);
        m_f();
        HandOverRelease(this);
    }

private:
    F m_f;
};

// Queues f to run on target's thread; dropped with target.
template <class F>
bool PostQueued(QObject *target, F f)
{
    return QMetaObject::invokeMethod(target, TQueuedCall<F>(std::move(f)), Qt::QueuedConnection);
}

} // namespace vnt
