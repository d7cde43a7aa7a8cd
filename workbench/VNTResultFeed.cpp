#include "workbench/VNTResultFeed.h"

#include "workbench/VNTResultModel.h"

#include <memory>

namespace vnt {

void TResultFeed::SetModel(int grid, TResultModel *model)
{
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
            if (TResultModel *m = Model(grid))
                m->AddRows(std::move(*batch));
        },
        Qt::QueuedConnection);
}

} // namespace vnt
