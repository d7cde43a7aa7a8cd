/*
 * Moves result headers and rows from posting threads to the grid models in two stages. Items first
 * queue in an inbox under a lock; the GUI thread then sorts rows by grid into pending batches,
 * which reach a model on a flush. A header is applied as soon as it is taken from the inbox, so
 * its grid's pending rows are flushed before it.
 */
#include "workbench/VNTResultFeed.h"

#include "core/VNTHandOver.h"
#include "workbench/VNTResultModel.h"

#include <memory>

namespace vnt {

namespace {
constexpr int kFlushMs = 40;
} // namespace

TResultFeed::TResultFeed(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFlushMs);
    connect(&m_timer, &QTimer::timeout, this, &TResultFeed::Flush);
}

void TResultFeed::Flush()
{
    m_timer.stop();
    {
        // From here on an item posts its own call again.
        std::lock_guard g(m_inboxLock);
        // Cleared before the inbox is taken: an item arriving after the take then finds no armed
        // timer and posts a call, instead of being stranded.
        m_timerArmed = false;
    }
    takeInbox();
    for (auto &[grid, batches] : m_pending)
        if (!batches.empty())
            flushGrid(grid);
}

void TResultFeed::flushGrid(int grid)
{
    auto it = m_pending.find(grid);
    if (it == m_pending.end() || it->second.empty())
        return;
    // Taken out before the model is looked up, so rows for a grid without a model are discarded
    // rather than kept.
    std::vector<TRowBatch> batches = std::move(it->second);
    it->second.clear();
    if (TResultModel *m = Model(grid))
        m->AddRows(std::move(batches));
}

void TResultFeed::SetModel(int grid, TResultModel *model)
{
    // Rows already pending belong to the old model; those still in the inbox will go to the new
    // one.
    flushGrid(grid);
    if (model)
        m_models[grid] = model;
    else
        m_models.erase(grid);
}

TResultModel *TResultFeed::Model(int grid) const
{
    const auto it = m_models.find(grid);
    // The QPointer yields null once the model has been destroyed.
    return it == m_models.end() ? nullptr : it->second.data();
}

void TResultFeed::post(Item &&item)
{
    bool first = false;
    {
        std::lock_guard g(m_inboxLock);
        m_inbox.push_back(std::move(item));
        // While the flush timer runs, its flush drains what came: no call (and
        // no wake of the GUI thread) per batch.
        first = !m_drainPosted && !m_timerArmed;
        m_drainPosted = m_drainPosted || first;
    }
    if (first)
        PostQueued(this, [this] { drain(); });
}

// Batches at 0, 10 and 20 ms: the first is taken here and starts the timer, the others wait in the
// inbox, and one AddRows gets all three at about 40 ms.
void TResultFeed::drain()
{
    takeInbox();
    if (!m_timer.isActive()) {
        m_timer.start();
        std::lock_guard g(m_inboxLock);
        m_timerArmed = true;
    }
}

void TResultFeed::takeInbox()
{
    std::vector<Item> items;
    {
        std::lock_guard g(m_inboxLock);
        // Swapping keeps the lock short; models are updated without it, so posting threads need
        // not wait for them.
        items.swap(m_inbox);
        m_drainPosted = false;
    }
    for (Item &i : items) {
        if (i.header) {
            flushGrid(i.grid); // rows of an earlier result set go first
            if (TResultModel *m = Model(i.grid))
                m->AddHeader(i.type, i.name);
        } else {
            m_pending[i.grid].push_back(std::move(i.rows));
        }
    }
}

void TResultFeed::PostHeader(int type, const std::string &name, int grid)
{
    if (grid == 0)
        return;
    Item i;
    i.grid = grid;
    i.header = true;
    i.type = type;
    i.name = name;
    post(std::move(i));
}

void TResultFeed::PostRows(TRowBatch &&rows, int grid)
{
    if (grid == 0)
        return;
    Item i;
    i.grid = grid;
    i.rows = std::move(rows);
    post(std::move(i));
}

} // namespace vnt
