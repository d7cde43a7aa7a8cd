#pragma once
// Carries headers and row batches from the SQL thread (where ISqlThreadEvents
// delivers them) to the result models in the GUI thread: one queued call per
// batch, never one per row. A frame keeps one feed for its result tabs.
#include "workbench/VNTResultStore.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <string>

namespace vnt {

class TResultModel;

class TResultFeed : public QObject {
    Q_OBJECT
public:
    explicit TResultFeed(QObject *parent = nullptr) : QObject(parent) {}

    // GUI thread: the model of a result tab (grid numbers from 1); null removes it.
    void SetModel(int grid, TResultModel *model);
    TResultModel *Model(int grid) const;

    // Any thread. Grid 0 or a tab without a model: the data is dropped.
    void PostHeader(int type, const std::string &name, int grid);
    void PostRows(TRowBatch &&rows, int grid);

private:
    std::map<int, QPointer<TResultModel>> m_models;
};

} // namespace vnt
