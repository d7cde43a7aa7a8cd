#include "workbench/VNTResultFeed.h"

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
    for (auto &[grid, batches] : m_pending)
        if (!batches.empty())
            flushGrid(grid);
}

void TResultFeed::flushGrid(int grid)
{
    auto it = m_pending.find(grid);
    if (it == m_pending.end() || it->second.empty())
        return;
    std::vector<TRowBatch> batches = std::move(it->second);
    it->second.clear();
    if (TResultModel *m = Model(grid))
        m->AddRows(std::move(batches));
}

void TResultFeed::SetModel(int grid, TResultModel *model)
{
    flushGrid(grid);
    if (model)
        m_models[grid] = model;
    else
        m_models.erase(grid);
}

TResultModel *TResultFeed::Model(int grid) const
{
    const auto it = m_models.find(grid);
    return it == m_models.end() ? nullptr : it->second.data();
}

void TResultFeed::PostHeader(int type, const std::string &name, int grid)
{
    if (grid == 0)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, type, name, grid] {
            flushGrid(grid); // rows of an earlier result set go first
            if (TResultModel *m = Model(grid))
                m->AddHeader(type, name);
        },
        Qt::QueuedConnection);
}

void TResultFeed::PostRows(TRowBatch &&rows, int grid)
{
    if (grid == 0)
        return;
    auto batch = std::make_shared<TRowBatch>(std::move(rows));
    QMetaObject::invokeMethod(
        this,
        [this, batch, grid] {
            m_pending[grid].push_back(std::move(*batch));
            if (!m_timer.isActive())
                m_timer.start();
        },
        Qt::QueuedConnection);
}

} // namespace vnt
