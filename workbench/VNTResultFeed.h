#pragma once
// Carries headers and row batches from the SQL thread (where ISqlThreadEvents
// delivers them) to the result models in the GUI thread: a queued call for the
// first batch, none for those that come while the 40 ms flush timer runs (each
// call wakes the GUI thread), and the batches that arrived meanwhile go into the
// model together at most every 40 ms (each insertion costs the view work in
// proportion to all its rows). A frame keeps one feed for its result tabs.
#include "workbench/VNTResultStore.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vnt {

class TResultModel;

class TResultFeed : public QObject {
    Q_OBJECT
public:
    explicit TResultFeed(QObject *parent = nullptr);

    // GUI thread: the model of a result tab (grid numbers from 1); null removes it.
    void SetModel(int grid, TResultModel *model);
    TResultModel *Model(int grid) const;

    // Any thread. Grid 0 or a tab without a model: the data is dropped.
    void PostHeader(int type, const std::string &name, int grid);
    void PostRows(TRowBatch &&rows, int grid);
    // GUI thread: hands every batch that has arrived to its model now (a frame
    // calls it when a job is done).
    void Flush();

private:
    void flushGrid(int grid);
    // The queued call: takes the inbox and arms the flush timer.
    void drain();
    void takeInbox();
    struct Item {
        int grid = 0;
        bool header = false;
        int type = 0;
        std::string name;
        TRowBatch rows;
    };
    // Hand-over from the worker, in order; the lock also shows the thread checker
    // that the items pass from one thread to the other.
    std::mutex m_inboxLock;
    std::vector<Item> m_inbox;
    bool m_drainPosted = false;
    bool m_timerArmed = false; // the flush timer runs and will drain the inbox
    void post(Item &&item);

    std::map<int, QPointer<TResultModel>> m_models;
    std::map<int, std::vector<TRowBatch>> m_pending; // GUI thread
    QTimer m_timer;
};

} // namespace vnt
