// The table editor's item actions: columns, indexes and constraints added,
// deleted and toggled into the primary key, on the tree and its records only.
// The server sees nothing of them before the editor sends its script.
#include "core/VNTNodeInfo.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "tools/VNTCalcExtents.h"
#include "tools/VNTNewSerial.h"
#include "tools/VNTTableDetails.h"
#include "tools/VNTTableEditor.h"
#include "core/VNTQtText.h"

#include <QPointer>

namespace vnt {

namespace {

// Null as soon as the connection, its metadata or the factory is missing. The callers test for
// that before they touch the tree.
Ref<IVNTDetailData> NewRecord(const Ref<IVNTConnection> &conn, const char *kind)
{
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : nullptr;
    Ref<IVNTDBDetailFactory> factory = meta ? meta->GetDetailFactory() : nullptr;
    return factory ? factory->CreateDetailData(kind) : nullptr;
}

std::unique_ptr<TCustomNodeInfo> NewItem(const std::string &caption, const char *type, int number,
                                         Ref<IVNTDetailData> record)
{
    auto info = std::make_unique<TCustomNodeInfo>();
    info->SetCaption(caption);
    info->ObjType = type;
    info->SetSTATUS("N");
    // Counts as loaded, since the server has nothing yet to read for a new item.
    info->SetLoaded(true);
    info->Position = number;
    info->Data = std::move(record);
    return info;
}

} // namespace

// True for records the server does not know yet: deleting one removes its node, while a known one
// is only marked. vdzConfirmed is included because actPrimaryKeyExecute gives that state to a key
// it creates. A null record is not new.
bool TfrmTabelle::IsNew(IVNTDetailData *record)
{
    return record && (record->GetZustand() == vdzNew || record->GetZustand() == vdzConfirmed);
}

TVNTTreeNode *TfrmTabelle::InsertItem(TVNTTreeNode *folder, std::unique_ptr<TCustomNodeInfo> info)
{
    SaveOptions();
    // The option is needed only while the node is added; RestoreOptions brings back the saved set.
    FTreeOptions |= toFollowFocus;
    TVNTTreeNode *node = AddNode(folder, std::move(info));
    RestoreOptions();
    vst->expand(vstModel->IndexOf(folder));
    return node;
}

// The node and its record stay in the tree, so the deletion can still be put into the script and a
// primary key can be brought back. A node without a record is left unmarked.
void TfrmTabelle::MarkDeleted(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    if (!info || !info->Data)
        return;
    m_quiet = true;
    info->Data->SetZustand(vdzDelete);
    m_quiet = false;
    info->SetSTATUS("D");
    RefreshImage(node);
}

void TfrmTabelle::RemoveNew(TVNTTreeNode *node)
{
    // Parent and focus are read first because the node is gone after DeleteNode; callers must not
    // use it afterwards either.
    TVNTTreeNode *parent = node->Parent();
    const bool focused = FocusedNode() == node;
    // The record may be held elsewhere and outlive the node, so its change callback is cut first.
    if (IVNTDetailData *r = RecordOf(node))
        r->SetOnChange(nullptr);
    SaveEvents();
    vstModel->DeleteNode(node);
    RestoreEvents();
    if (focused || !FocusedNode())
        FocusNode(parent);
}

// ---- adding

void TfrmTabelle::actFeldAnlegenExecute()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    Ref<IVNTDetailData> record = NewRecord(FConn, kind::Feld);
    if (!meta || !record)
        return;
    // Positions count from 1, and columns marked deleted still count because their nodes remain:
    // after three columns the new one gets 4.
    const int number = m_columns->ChildCount() + 1;
    if (meta->AddFeld(TableRecord(), record, number) != 0)
        return;
    // The engine's default values must not count as edits, so the record is reset to unmodified
    // before it is hooked.
    record->NotModified();
    HookRecord(record.get(), 'E');
    // Keeps the change flag from before the insertion, available while the node is inserted,
    // focused and opened for editing; it is cleared at the end.
    m_changedBeforeNew = FDataChanged;
    TVNTTreeNode *node = InsertItem(m_columns, NewItem("", "E", number, record));
    FocusNode(node);
    SetSelection(node, true);
    if (frmFeld)
        frmFeld->actAendern->trigger();
    m_changedBeforeNew.reset();
}

void TfrmTabelle::actIndexAnlegenExecute()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    Ref<IVNTDetailData> record = NewRecord(FConn, kind::Index);
    if (!meta || !record)
        return;
    std::string name;
    int primary = 0, unique = 0;
    // A null column and two zero flags ask for an ordinary index without a given column;
    // actPrimaryKeyExecute passes a column and ones. The name that comes back becomes the node's
    // caption.
    if (meta->AddIndex(TableRecord(), nullptr, record, name, primary, unique) != 0)
        return;
    record->NotModified();
    HookRecord(record.get(), 'X');
    m_changedBeforeNew = FDataChanged;
    TVNTTreeNode *node = InsertItem(m_indexes, NewItem(name, "X", m_indexes->ChildCount() + 1, record));
    FocusNode(node);
    if (frmIndex)
        frmIndex->actAendern->trigger();
    m_changedBeforeNew.reset();
}

void TfrmTabelle::actAddConstrExecute()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    Ref<IVNTDetailData> record = NewRecord(FConn, kind::Constraint);
    if (!meta || !record)
        return;
    if (meta->AddConstr(TableRecord(), record) != 0)
        return;
    record->NotModified();
    HookRecord(record.get(), 'O');
    // No caption yet: the engine names the node once the constraint has a name.
    m_changedBeforeNew = FDataChanged;
    TVNTTreeNode *node = InsertItem(m_constraints, NewItem("", "O", m_constraints->ChildCount() + 1, record));
    FocusNode(node);
    if (frmConstr)
        frmConstr->actAendern->trigger();
    m_changedBeforeNew.reset();
}

void TfrmTabelle::actAendernExecute()
{
    const std::string type = TypeOf(FocusedNode());
    // The casts give the branches one common pointer type. Folders and other node types yield
    // null, and then nothing happens.
    TfrmVLObi *form = type == "E" ? static_cast<TfrmVLObi *>(frmFeld)
                      : type == "O" ? static_cast<TfrmVLObi *>(frmConstr)
                      : type == "T" ? static_cast<TfrmVLObi *>(frmTabelle)
                      : type == "X" ? static_cast<TfrmVLObi *>(frmIndex)
                                    : nullptr;
    if (form)
        form->actAendern->trigger();
}

// ---- deleting

void TfrmTabelle::DelConstr(TVNTTreeNode *node)
{
    if (!node)
        return;
    // The details are hidden before the record changes or goes away, and ShowChild brings them
    // back for whatever node has the focus afterwards.
    HideDetails();
    if (IsNew(RecordOf(node)))
        RemoveNew(node);
    else
        MarkDeleted(node);
    SetDataChanged(true);
    ShowChild();
}

void TfrmTabelle::DelIndex(TVNTTreeNode *node)
{
    if (!node)
        return;
    HideDetails();
    IVNTDetailData *index = RecordOf(node);
    if (IsNew(index)) {
        RemoveNew(node);
    } else {
        MarkDeleted(node);
        Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
        // Dropping a known primary key also changes its columns, so each one found by its entry
        // name is marked "U" and its image refreshed.
        if (index && meta && meta->IsIndexPrimary(index))
            for (int i = 0; i < index->GetChildCount(); ++i)
                if (TVNTTreeNode *column = FindFeld(index->ChildName(i))) {
                    vnt::GetNodeInfo(column)->SetSTATUS("U");
                    RefreshImage(column);
                }
    }
    SetDataChanged(true);
    ShowChild();
}

void TfrmTabelle::actIndexLoeschenExecute()
{
    DelIndex(FocusedNode());
}

void TfrmTabelle::actDelConstrExecute()
{
    DelConstr(FocusedNode());
}

void TfrmTabelle::actFeldLoeschenExecute()
{
    TVNTTreeNode *columnNode = FocusedNode();
    IVNTDetailData *column = RecordOf(columnNode);
    if (!column || TypeOf(columnNode) != "E")
        return;
    // Every index holding the column, once each, in tree order.
    std::vector<IVNTDetailData *> holding;
    // The search starts with true, continues with false and ends with null. The hits are collected
    // before anything is deleted, because the loop below removes index nodes and would change the
    // tree under a running search.
    for (IVNTDetailData *index = FindIndexByCol(column, true); index; index = FindIndexByCol(column, false))
        holding.push_back(index);
    for (IVNTDetailData *index : holding) {
        int entries = 0, at = -1;
        for (int i = 0; i < index->GetChildCount(); ++i)
            if (Ref<IVNTDetailData> e = index->GetChilds(i)) {
                ++entries;
                // Entries are matched by the column record itself, not by name. Deleting b from an
                // index over a, b, c gives entries 3 and at 1, so entry 1 goes and the index
                // stays; an index over b alone has entries 1 and is deleted whole.
                if (e->GetDependingOn().get() == column)
                    at = i;
            }
        if (entries == 1) {
            DelIndex(FindIndex(index));
            // DelIndex may have moved the focus, for example to the folder of a removed index.
            FocusNode(columnNode);
        } else if (at >= 0) {
            HideDetails();
            m_quiet = true;
            index->DeleteChild(at);
            m_quiet = false;
            // An index the server does not know keeps its "N"; only a known one becomes "U".
            if (TCustomNodeInfo *info = vnt::GetNodeInfo(FindIndex(index)); info && !IsNew(index))
                info->SetSTATUS("U");
            ShowChild();
        }
    }
    // The column goes last, because the index loop above still compares entries with its record.
    if (IsNew(column)) {
        HideDetails();
        RemoveNew(columnNode);
        ShowChild();
    } else {
        MarkDeleted(columnNode);
    }
    SetDataChanged(true);
}

// ---- primary key

void TfrmTabelle::actPrimaryKeyExecute()
{
    // Toggles the focused column's part in the primary key. Four ways are tried in turn until one
    // succeeds: take the column out of a key that holds it, add it to the existing key, let the
    // engine turn an existing index into the key, or create a new key index.
    TVNTTreeNode *columnNode = FocusedNode();
    IVNTDetailData *column = RecordOf(columnNode);
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!column || !meta || TypeOf(columnNode) != "E")
        return;
    const std::string columnName = vnt::GetNodeInfo(columnNode)->Caption();
    bool done = false;
    for (IVNTDetailData *index = FindIndexByCol(column, true); index && !done;
         index = FindIndexByCol(column, false)) {
        if (!meta->IsIndexPrimary(index))
            continue;
        TVNTTreeNode *keyNode = FindPIndex();
        if (!keyNode)
            return;
        TCustomNodeInfo *key = vnt::GetNodeInfo(keyNode);
        IVNTDetailData *keyRecord = key->Data.get();
        const int entries = keyRecord->GetChildCount();
        // This key was deleted by an earlier toggle of its only column. Reviving it avoids a
        // second key beside the deleted one.
        if (MarkedDeleted(keyNode) && keyRecord->GetZustand() == vdzDelete && entries == 1 &&
            keyRecord->ChildName(0) == columnName) {
            // The same single column again: the key comes back.
            m_quiet = true;
            keyRecord->SetZustand(vdzChanged);
            m_quiet = false;
            key->SetSTATUS("U");
            RefreshImage(keyNode);
            RefreshImage(columnNode);
        } else if (entries == 1) {
            if (IsNew(keyRecord)) {
                HideDetails();
                RemoveNew(keyNode);
                FocusNode(columnNode);
                SetDataChanged(true);
                ShowChild();
            } else {
                MarkDeleted(keyNode);
                vnt::GetNodeInfo(columnNode)->SetSTATUS("U");
                RefreshImage(columnNode);
                SetDataChanged(true);
            }
        } else {
            // With several columns only this entry goes: toggling b in a key over a and b leaves a
            // key over a.
            HideDetails();
            m_quiet = true;
            keyRecord->DeleteChild(columnName);
            m_quiet = false;
            if (!IsNew(keyRecord)) {
                keyRecord->SetZustand(vdzChanged);
                key->SetSTATUS("U");
            }
            RefreshImage(columnNode);
            SetDataChanged(true);
            ShowChild();
        }
        done = true;
    }
    if (!done) {
        // Reached only when no primary index holds the column, so an existing key is extended by
        // it.
        if (TVNTTreeNode *keyNode = FindPIndex()) {
            IVNTDetailData *keyRecord = RecordOf(keyNode);
            meta->AddIndexField(keyRecord, column);
            if (!IsNew(keyRecord)) {
                keyRecord->SetZustand(vdzChanged);
                vnt::GetNodeInfo(keyNode)->SetSTATUS("U");
            }
            RefreshImage(columnNode);
            SetDataChanged(true);
            done = true;
        }
    }
    if (!done) {
        for (TVNTTreeNode *n : ChildrenOf(m_indexes))
            if (IVNTDetailData *index = RecordOf(n); index && meta->CheckIdxForPrimary(index, column) == 0) {
                // The engine made this one-column index the key.
                RefreshImage(n);
                RefreshImage(columnNode);
                SetDataChanged(true);
                done = true;
                break;
            }
    }
    if (!done) {
        Ref<IVNTDetailData> record = NewRecord(FConn, kind::Index);
        std::string name;
        int primary = 1, unique = 1;
        if (record && meta->AddIndex(TableRecord(), column, record, name, primary, unique) == 0) {
            // No edit form is opened for this key, so it is set to confirmed at once. IsNew still
            // counts it as new, and toggling the column again removes the node.
            record->SetZustand(vdzConfirmed);
            HookRecord(record.get(), 'X');
            auto info = NewItem(name, "X", m_indexes->ChildCount() + 1, record);
            info->Expanded = false;
            info->ObjId = info->Position;
            InsertItem(m_indexes, std::move(info));
            RefreshImage(columnNode);
            SetDataChanged(true);
            ShowChild();
        }
    }
    // Removing nodes can leave the tree without a focus; the table node then takes it.
    if (!FocusedNode())
        FocusNode(m_tableNode);
}

// ---- SERIAL value and extents

void TfrmTabelle::actSetSerialExecute()
{
    if (!FConn)
        return;
    std::int64_t current = 0;
    // The engine's answer is not examined: the dialog then starts from its minimum.
    FConn->NextSerial(QualifiedName(), current);
    auto *dlg = vntCreateForm<TfrmNewSerial>(this);
    dlg->setModal(true);
    dlg->SetNewValue(current);
    if (Prompter().ExecDialog(*dlg) == QDialog::Accepted) {
        // The value is only kept here and flagged as a change; nothing is sent to the server at
        // this point.
        m_serial = dlg->NewValue();
        SetDataChanged(true);
    }
    dlg->Destroy();
}

void TfrmTabelle::actCalcExtentExecute()
{
    if (!m_calc) {
        m_calc = vntCreateForm<TfrmCalcExtents>(this);
        // The calculator may outlive the editor. The guarded pointer turns null when the editor is
        // destroyed, so the callback does not write to a dead object; otherwise it clears m_calc
        // and the next call creates a new window.
        QPointer<QWidget> self(this);
        m_calc->OnDestroyed = [this, self] {
            if (self)
                m_calc = nullptr;
        };
        m_calc->SetConn(FConn);
        m_calc->OnAccept = [this](std::int64_t first, std::int64_t next) { AcceptExtent(first, next); };
    }
    // An existing window is reused, so the nodes are handed over again on each call.
    m_calc->SetTabNode(m_tableNode);
    m_calc->SetFieldNode(m_columns);
    m_calc->SetIndexNode(m_indexes);
    m_calc->show();
    m_calc->raise();
}

void TfrmTabelle::AcceptExtent(std::int64_t first, std::int64_t next)
{
    IVNTDetailData *table = TableRecord();
    if (!table)
        return;
    table->SetValueByName("FExtSize", std::to_string(first));
    table->SetValueByName("NextSize", std::to_string(next));
    // Only the table's own details are refreshed, and only while they have the focus.
    if (FocusedNode() == m_tableNode)
        ShowChild();
}

void TfrmTabelle::FreeCalc()
{
    if (!m_calc)
        return;
    TfrmCalcExtents *calc = m_calc;
    // Pointer and callback are cleared before Destroy, so the window's end does not call back into
    // the editor.
    m_calc = nullptr;
    calc->OnDestroyed = nullptr;
    calc->Destroy();
}

// ---- saving

bool TfrmTabelle::DatenSpeichern(bool ask)
{
    // An open edit has to be finished first; if it cannot be left, nothing is saved.
    if (LockedDetail() && !LeaveEditMode())
        return false;
    const bool saved = TfrmVLVTree::DatenSpeichern(ask);
    // Reloads only after a save without a question that left no changes pending; otherwise the
    // tree keeps its present state.
    if (saved && !ask && !FDataChanged)
        ReloadAfterSave();
    return saved;
}

void TfrmTabelle::ReloadAfterSave()
{
    // Read again from the server under the (perhaps new) name.
    const QString id = Q(TableName());
    HideDetails();
    // Callbacks are removed before the nodes are deleted, so no record reports to the editor while
    // the tree is being emptied.
    UnhookRecords();
    SaveEvents();
    for (TVNTTreeNode *folder : {m_indexes, m_columns, m_constraints}) {
        vstModel->DeleteChildren(folder);
        if (TCustomNodeInfo *info = vnt::GetNodeInfo(folder)) {
            // Marked as not loaded, so that the emptied folders are filled again.
            info->SetLoaded(false);
            info->Expanded = true;
        }
    }
    RestoreEvents();
    FTreeOptions = 0;
    // The flag marks the clearing of the list as the editor's own change, not a request to show
    // another object.
    m_inIdChange = true;
    Id_List().Clear();
    m_inIdChange = false;
    ShowAfterCreate(id);
    // Set to true first so that the call below is a real change from true to false, whatever the
    // reload left in the flag.
    FDataChanged = true;
    SetDataChanged(false);
}

} // namespace vnt
