#include "core/VNTDBError.h"

#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace vnt {

TVNTDBErrorImpl::TVNTDBErrorImpl()
    : m_window(std::make_unique<QObject>())
{
    m_timer = new QTimer(m_window.get());
    m_timer->setSingleShot(true);
    m_timer->setInterval(DeliveryDelayMs);
    QObject::connect(m_timer, &QTimer::timeout, m_window.get(), [this] { Deliver(); });
    // Delivery belongs to the application's thread whoever asks first: a worker
    // thread that reports the first engine error ends without an event loop, and
    // a timer left there would never fire again for the whole run.
    if (auto *app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        m_window->moveToThread(app->thread());
}

TVNTDBErrorImpl::~TVNTDBErrorImpl()
{
    QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
    if (m_window->thread() == QThread::currentThread()) {
        m_timer->stop();
        m_window.reset();
    } else {
        // Its timer may only be stopped on its own thread.
        m_window.release()->deleteLater();
    }
}

void *TVNTDBErrorImpl::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDBError>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

TErrorObj *TVNTDBErrorImpl::GetErrors(int index)
{
    ReadGuard g(m_lock);
    if (index < 0 || index >= static_cast<int>(m_queue.size()))
        return nullptr;
    return m_queue[static_cast<std::size_t>(index)].get();
}

int TVNTDBErrorImpl::Count()
{
    ReadGuard g(m_lock);
    return static_cast<int>(m_queue.size());
}

TVNTErrorEvent TVNTDBErrorImpl::GetOnError()
{
    ReadGuard g(m_lock);
    return m_onError;
}

void TVNTDBErrorImpl::SetOnError(TVNTErrorEvent handler)
{
    WriteGuard g(m_lock);
    m_onError = std::move(handler);
}

void TVNTDBErrorImpl::restartTimer()
{
    // A queue made before the application on a thread of ours joins the
    // application's thread as soon as there is one.
    if (auto *app = QCoreApplication::instance();
        app && m_window->thread() != app->thread() && m_window->thread() == QThread::currentThread() &&
        !QAbstractEventDispatcher::instance(m_window->thread()))
        m_window->moveToThread(app->thread());
    // Without an event loop on the window's thread (a program without an
    // application) the timer could never fire: the entries wait for Deliver().
    if (!QAbstractEventDispatcher::instance(m_window->thread()))
        return;
    // Only the window's thread may run its timer: a report from elsewhere is handed
    // over, and still restarts the full delay when it arrives.
    if (QThread::currentThread() == m_window->thread())
        m_timer->start();
    else
        PostQueued(m_timer, [timer = m_timer] { timer->start(); });
}

void TVNTDBErrorImpl::AddError(TVNTThreadId threadId, int errorNo, int secCode, int position,
                               const std::string &text)
{
    WriteGuard g(m_lock);
    auto e = std::make_unique<TErrorObj>();
    e->ErrorNo = errorNo;
    e->SecCode = secCode;
    e->Position = position;
    e->Text = text;
    e->ThreadId = threadId;
    e->Delivered = false;
    m_queue.push_back(std::move(e));
    restartTimer();
}

void TVNTDBErrorImpl::Clear()
{
    WriteGuard g(m_lock);
    if (QThread::currentThread() == m_window->thread())
        m_timer->stop();
    else
        PostQueued(m_timer, [timer = m_timer] { timer->stop(); });
    m_queue.clear();
}

void TVNTDBErrorImpl::Deliver()
{
    m_timer->stop();
    ReadGuard g(m_lock);
    if (m_queue.empty())
        return;
    // Back from the newest entry to the newest delivered one (or the first).
    std::size_t start = m_queue.size() - 1;
    while (start > 0 && !m_queue[start]->Delivered)
        --start;
    for (std::size_t i = start; i < m_queue.size(); ++i) {
        TErrorObj *e = m_queue[i].get();
        if (e->Delivered)
            continue;
        if (m_onError) {
            try {
                m_onError(this, e->ThreadId, e->ErrorNo, e->SecCode, e->Position, e->Text);
            } catch (...) {
                // A failing handler must not stop the delivery of the others.
            }
        }
        WriteGuard w(m_lock);
        e->Delivered = true;
    }
}

void RegisterErrorQueue()
{
    TVNTSingletonFactory::Create<TVNTDBErrorImpl>("Unit VNTDb", IVNTDBError::IID);
}

} // namespace vnt
