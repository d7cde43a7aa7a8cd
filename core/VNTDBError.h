#pragma once
// The error queue: every report restarts a one-second delay; when it runs out the
// undelivered entries go, oldest first, to OnError on the thread that made the queue.
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"
#include "core/interfaces/IVNTDBError.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class QTimer;

namespace vnt {

class TVNTDBErrorImpl : public TVNTObject, public IVNTDBError {
public:
    TVNTDBErrorImpl();
    ~TVNTDBErrorImpl() override;

    TErrorObj *GetErrors(int index) override;
    TVNTErrorEvent GetOnError() override;
    void SetOnError(TVNTErrorEvent handler) override;
    void AddError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text) override;
    void Clear() override;

    int Count() override;
    // Delivers now what is due; the timer calls it, tests may too.
    void Deliver();

    static constexpr int DeliveryDelayMs = 1000;

protected:
    void *GetInterface(const Guid &iid) override;

private:
    void restartTimer();

    RWLock m_lock;
    std::deque<std::unique_ptr<TErrorObj>> m_queue; // deque: entries keep their address
    TVNTErrorEvent m_onError;
    std::unique_ptr<QObject> m_window; // lives on the creating thread
    QTimer *m_timer = nullptr;
};

// Registers the error queue with the registry (singleton, "Unit VNTDb").
void RegisterErrorQueue();

} // namespace vnt
