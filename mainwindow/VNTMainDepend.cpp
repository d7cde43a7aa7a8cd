// The dependency tab of the property page: filled from the node's lists, or
// loaded by the dependency thread when they are empty.
#include "mainwindow/VNTMainForm.h"

#include "core/VNTHandOver.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "mainwindow/VNTDependThread.h"
#include "mainwindow/VNTTexts.h"

#include <QLabel>
#include <QListWidget>
#include <QTabWidget>

namespace vnt {

// Both sides are blanked before the checks, so a node that fails one of them leaves the tab empty
// rather than showing the previous object's lists.
void TfrmMain::RefreshDependency()
{
    Depend();
    lbDependLeft->clear();
    lbDependRight->clear();
    lblDependLeft->clear();
    lblDependRight->clear();
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    if (!rec || !def || Level(node) != nlObject || !m_depThread)
        return;
    Ref<IVNTConnection> conn = def->Connection().query<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    const int type = ObjTypeOf(rec->Kind);
    if (!meta || !meta->GetObjectOptions(rec->ObjName, rec->ObjId, type))
        return;
    // Direction 0 is the left list, 1 the right. Each is decided alone: one side can fill from the
    // node while the other waits for its job.
    for (int direction : {0, 1}) {
        bool empty = false;
        {
            // Held for the count only; ShowDepend locks again for itself. An empty list counts as
            // not loaded, so it is queued again on each refresh.
            std::lock_guard<std::recursive_mutex> l(m_lock);
            empty = rec->DependList(direction).Count() == 0;
        }
        if (!empty) {
            ShowDepend(rec, direction);
            continue;
        }
        (direction == 0 ? lblDependLeft : lblDependRight)->setText(MwTxt(4208));
        // Counts jobs, not nodes: with both lists empty it goes from 0 to 2, and each DependDone
        // takes one off.
        ++rec->DepLoading;
        Model->RepaintNode(node);
        TDependThread::TJob job;
        job.DefName = rec->DefName;
        job.Database = rec->Database;
        job.ObjId = rec->ObjId;
        job.ObjName = rec->ObjName;
        job.Kind = type;
        job.Node = rec;
        job.Direction = direction;
        m_depThread->AddExec(std::move(job));
    }
}

void TfrmMain::ShowDepend(TNodeInfo *rec, int direction)
{
    if (!lbDependLeft)
        return; // the tab has not shown yet: it fills when it does
    QLabel *label = direction == 0 ? lblDependLeft : lblDependRight;
    QListWidget *list = direction == 0 ? lbDependLeft : lbDependRight;
    label->setText(MwTxt(direction == 0 ? 4274 : 4275).replace(QStringLiteral("%s"), QString::fromStdString(rec->ObjName)));
    list->clear();
    // Kept until the loop ends, because lines is bound by reference and not copied here.
    std::lock_guard<std::recursive_mutex> l(m_lock);
    const TStringList &lines = rec->DependList(direction);
    for (int i = 0; i < lines.Count(); ++i)
        list->addItem(QString::fromStdString(lines[i]));
}

void TfrmMain::DependDone(TNodeInfo *rec, int direction)
{
    // A node freed since its job finished is not touched.
    {
        // rec may dangle by now, so its address is looked up before any member is read.
        std::lock_guard<std::recursive_mutex> l(m_lock);
        if (!m_live.count(rec))
            return;
    }
    if (rec->DepLoading > 0)
        --rec->DepLoading;
    if (rec->Node)
        Model->RepaintNode(rec->Node);
    // The focus may have moved while the job ran; the lists then belong to another node and are
    // left alone.
    if (NodeInfo(FocusedNode()) == rec)
        ShowDepend(rec, direction);
}

} // namespace vnt
