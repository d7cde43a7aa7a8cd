/*
 * Runs a form with a node tree on the left and docked detail forms on the right, keeping the two
 * in step. The bits in FTreeOptions are the shared state: toObjectShown marks a loaded record,
 * toFollowFocus lets the focus move and the detail follow it, toEditMode and toMaySave govern
 * changing and saving. ShowAfterCreate shows the window and ObjektZeigen fills the tree; after
 * that a focus change passes FocusChanging, the selection model and focusChanged before TreeChange
 * shows the detail. While a detail is being edited, DetEdit freezes the tree until DetZur releases
 * it. Closing goes through CanClose, which offers to save pending changes.
 */
#include "ui/VLVTree.h"
#include "ui/VNTIconCache.h"

#include "ui/Script.h"
#include "ui/VLObi.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTUiTexts.h"

#include <QHBoxLayout>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

namespace vnt {

// ---- selection model

TVNTTreeSelection::TVNTTreeSelection(QAbstractItemModel *model, TVLVTreeBehaviour *form)
    : QItemSelectionModel(model), m_form(form)
{
}

// The veto works by not calling the base class: the current index stays, no currentChanged is
// emitted and the selection command is not carried out. Setting the index that is already current
// skips the question.
void TVNTTreeSelection::setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    if (index != currentIndex() && !m_form->FocusChanging(currentIndex(), index))
        return;
    QItemSelectionModel::setCurrentIndex(index, command);
}

// Both overloads need the lock test, because the view and the base class use either one; a single
// open path would let the selection change while it is locked.
void TVNTTreeSelection::select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    if (m_form->SelectionLocked())
        return;
    QItemSelectionModel::select(index, command);
}

void TVNTTreeSelection::select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command)
{
    if (m_form->SelectionLocked())
        return;
    QItemSelectionModel::select(selection, command);
}

// ---- tree

namespace {
const char *kNodeMime = "application/x-vantrel-tree-node";
}

TVNTFormTree::TVNTFormTree(QWidget *parent, TVLVTreeBehaviour *form) : QTreeView(parent), m_form(form) {}

// Returns null over the empty area below the rows and then leaves after untouched. Otherwise the
// half of the row decides: for a row from y 40 to 59 the centre is 49, so 48 means before the node
// and 49 means after it.
TVNTTreeNode *TVNTFormTree::DropTarget(const QPoint &pos, bool &after) const
{
    QModelIndex idx = indexAt(pos);
    if (!idx.isValid())
        return nullptr;
    QRect r = visualRect(idx);
    after = pos.y() >= r.center().y();
    return m_form->vstModel->NodeOf(idx);
}

void TVNTFormTree::startDrag(Qt::DropActions supportedActions)
{
    TVNTTreeNode *focused = m_form->FocusedNode();
    if (!m_form->MayDrag(focused))
        return;
    const bool anySelected = !selectionModel()->selectedIndexes().isEmpty();
    // The focused node becomes the drag node if it is selected, or if nothing is selected and it
    // could be. Otherwise FDragNode is not set here, and dragMoveEvent accepts no target without
    // one.
    if (m_form->NodeSelected(focused) || (!anySelected && m_form->NodeSelectable(focused))) {
        m_form->FTreeOptions |= toDragStarted;
        m_form->FDragNode = focused;
    }
    QTreeView::startDrag(supportedActions & Qt::MoveAction);
}

void TVNTFormTree::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags that began in this very tree are let in, as FDragNode is a pointer into its own
    // model and means nothing to another tree.
    if (event->source() == this && event->mimeData()->hasFormat(kNodeMime) && (m_form->FTreeOptions & toDrag))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TVNTFormTree::dragMoveEvent(QDragMoveEvent *event)
{
    bool after = false;
    TVNTTreeNode *target = DropTarget(event->position().toPoint(), after);
    // The basic conditions come first, so AcceptDragTarget is asked only with two different,
    // non-null nodes; it can then still turn the target down.
    bool accept = target && event->source() == this && m_form->FDragNode && target != m_form->FDragNode;
    if (accept)
        m_form->AcceptDragTarget(target, m_form->FDragNode, accept);
    if (accept) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TVNTFormTree::dropEvent(QDropEvent *event)
{
    bool after = false;
    TVNTTreeNode *target = DropTarget(event->position().toPoint(), after);
    if (target && m_form->DropNode(m_form->FDragNode, target, after)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    // Cleared whether or not the drop succeeded, so that no later move or drop works with the node
    // of a finished drag.
    m_form->FDragNode = nullptr;
    m_form->FTreeOptions &= static_cast<std::uint8_t>(~toDragStarted);
}

// ---- form

TVLVTreeBehaviour::TVLVTreeBehaviour(QWidget *self, const QString &name) : TVLFormBehaviour(self, name)
{
    auto *outer = new QVBoxLayout(pnlClient);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    tb = new QToolBar(pnlClient);
    tb->setObjectName("tb");
    tb->setFixedHeight(29);
    outer->addWidget(tb);
    lblEditHint = new QLabel(pnlClient);
    lblEditHint->setObjectName("lblEditHint");
    lblEditHint->setWordWrap(true);
    lblEditHint->setContentsMargins(4, 2, 4, 2);
    lblEditHint->hide();
    outer->addWidget(lblEditHint);
    spTree = new QSplitter(Qt::Horizontal, pnlClient);
    spTree->setObjectName("spTree");
    spTree->setChildrenCollapsible(false);
    vst = new TVNTFormTree(spTree, this);
    vst->setObjectName("vst");
    vst->setHeaderHidden(true);
    vstModel = new TVNTTreeModel(vst);
    vst->setModel(vstModel);
    // Has to follow setModel, which installs a default selection model of its own and would
    // replace this one. The signal connections below bind to the selection model in place at that
    // moment, so they must come later still.
    vst->setSelectionModel(new TVNTTreeSelection(vstModel, this));
    vst->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vst->setDragDropMode(QAbstractItemView::DragDrop);
    vst->setDragEnabled(true);
    vst->setAcceptDrops(true);
    vst->setDropIndicatorShown(true);
    vstModel->CanDrag = [this](TVNTTreeNode *n) { return MayDrag(n); };
    pnlObi = new QWidget(spTree);
    pnlObi->setObjectName("pnlObi");
    new QVBoxLayout(pnlObi);
    pnlObi->layout()->setContentsMargins(0, 0, 0, 0);
    spTree->addWidget(vst);
    spTree->addWidget(pnlObi);
    spTree->setStretchFactor(1, 1);
    outer->addWidget(spTree, 1);
    QObject::connect(spTree, &QSplitter::splitterMoved, self, [this] {
        int work = pnlClient->width() - 4;
        // The tree's share is kept as a fraction of the panel width less 4, the same base
        // AlignComponents uses: a tree 200 wide in a panel of 804 gives 200 / 800 = 0.25.
        if (work > 0)
            FTreeWidth = static_cast<double>(vst->width()) / work;
    });
    QObject::connect(vst->selectionModel(), &QItemSelectionModel::currentChanged, self,
                     [this](const QModelIndex &cur) { focusChanged(cur); });
    QObject::connect(vst->selectionModel(), &QItemSelectionModel::selectionChanged, self, [this] {
        if (!EventsOn())
            return;
        // A node that may not stay selected is deselected.
        for (auto *n : vstModel->AllNodes()) {
            // n->Selected still holds the state before this change, so NodeSelectable is asked
            // only about newly selected nodes. Deselecting emits selectionChanged again and runs
            // this handler nested; that ends because the node is no longer selected. The state is
            // therefore read afresh below instead of reusing sel.
            bool sel = vst->selectionModel()->isSelected(vstModel->IndexOf(n));
            if (sel && !n->Selected && !NodeSelectable(n))
                vst->selectionModel()->select(vstModel->IndexOf(n), QItemSelectionModel::Deselect);
            n->Selected = vst->selectionModel()->isSelected(vstModel->IndexOf(n));
        }
        SelectionChanged();
    });
    QObject::connect(vst, &QTreeView::expanded, self, [this](const QModelIndex &i) {
        if (EventsOn())
            TreeExpanded(vstModel->NodeOf(i));
    });
    QObject::connect(vst, &QTreeView::collapsed, self, [this](const QModelIndex &i) {
        if (EventsOn())
            TreeCollapsed(vstModel->NodeOf(i));
    });

    actSQL = NewAction("actSQL", "Ansicht", UiText(69338));
    actSpeichern = NewAction("actSpeichern", "Formular", "Speichern");
    actSQL->setIcon(StyleIcon(self->style(), QStyle::SP_FileDialogDetailedView));
    actSpeichern->setIcon(StyleIcon(self->style(), QStyle::SP_DialogSaveButton));
    QObject::connect(actSQL, &QAction::triggered, self, [this] { actSQLExecute(); });
    QObject::connect(actSpeichern, &QAction::triggered, self, [this] { actSpeichernExecute(); });
    btnSQL = AddBottomButton(actSQL, "btnSQL");
    btnSpeichern = AddBottomButton(actSpeichern, "btnSpeichern");
    miAnsicht->addAction(actSQL);
    actSQL->setEnabled(false);
    actSpeichern->setEnabled(false);
    // Dragging starts switched off: without toDrag, MayDrag refuses every node and dragEnterEvent
    // ignores the drag.
    FTreeOptions &= static_cast<std::uint8_t>(~(toDrag | toDragStarted));
}

TVLVTreeBehaviour::~TVLVTreeBehaviour() = default;

TVNTTreeNode *TVLVTreeBehaviour::FocusedNode() const
{
    return vstModel->NodeOf(vst->currentIndex());
}

void TVLVTreeBehaviour::FocusNode(TVNTTreeNode *node)
{
    vst->setCurrentIndex(vstModel->IndexOf(node));
}

// Decides a focus move before it happens. Until a record is shown every move is allowed;
// afterwards only while toFollowFocus is set, which DetEdit clears for the time a detail is
// edited. TreeChanging gets the verdict by reference and may overrule it, but LockDS has by then
// already been called for an allowed move in edit mode.
bool TVLVTreeBehaviour::FocusChanging(const QModelIndex &from, const QModelIndex &to)
{
    if (!EventsOn())
        return true;
    bool allowed = (FTreeOptions & toFollowFocus) || !(FTreeOptions & toObjectShown);
    FDragNode = nullptr;
    if (allowed && (FTreeOptions & toEditMode))
        LockDS();
    TreeChanging(vstModel->NodeOf(from), vstModel->NodeOf(to), allowed);
    return allowed;
}

void TVLVTreeBehaviour::focusChanged(const QModelIndex &current)
{
    if (!EventsOn() || !(FTreeOptions & toFollowFocus) || m_inTreeChange)
        return;
    // No re-entry while the hook runs.
    m_inTreeChange = true;
    // With this bit off and a record shown, FocusChanging refuses every move, so the hook cannot
    // shift the focus away from the node it is handling. CanLeave refuses as well during this
    // time.
    FTreeOptions &= static_cast<std::uint8_t>(~toFollowFocus);
    TreeChange(vstModel->NodeOf(current));
    FTreeOptions |= toFollowFocus;
    m_inTreeChange = false;
}

// A shown record without toFollowFocus means a detail is still being edited; the user is told and
// has to finish there before the window can close.
bool TVLVTreeBehaviour::CanLeave()
{
    if ((FTreeOptions & toObjectShown) && !(FTreeOptions & toFollowFocus)) {
        ShowMessage(LocTxt(1900), TMsgDlgType::mtInformation, mbOK, mbOK);
        return false;
    }
    return true;
}

// True means the caller may go on, not that something was saved: answering No returns true with
// the data unsaved, while Abort or Cancel returns false. An empty FSaveQuestion skips the question
// even when ask is set.
bool TVLVTreeBehaviour::DatenSpeichern(bool ask)
{
    if (ask && !FSaveQuestion.isEmpty()) {
        int a = ShowMessage(FSaveQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbAbort, mbYes);
        if (a == mrAbort || a == mrCancel)
            return false;
        if (a == mrNo)
            return true;
    }
    if (!StrukturDatenPruefen())
        return false;
    SaveEvents();
    bool r = false;
    try {
        r = StrukturDatenSpeichern();
    } catch (...) {
        RestoreEvents();
        throw;
    }
    RestoreEvents();
    // A failed save keeps the changed mark, so the save action stays available and closing asks
    // again.
    SetDataChanged(!r);
    return r;
}

TCustomNodeInfo *TVLVTreeBehaviour::GetNodeInfo(TVNTTreeNode *node, TVNTTreeModel *)
{
    return vnt::GetNodeInfo(node);
}

// Reads the live selection, not the node's Selected field, which the selection handler refreshes
// only while events are on.
bool TVLVTreeBehaviour::NodeSelected(TVNTTreeNode *node)
{
    return vst->selectionModel()->isSelected(vstModel->IndexOf(node));
}

// Goes through the overridden select, so it has no effect while the selection is locked.
void TVLVTreeBehaviour::SetSelection(TVNTTreeNode *node, bool value)
{
    vst->selectionModel()->select(vstModel->IndexOf(node),
                                  value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

// Takes the detail out of the list without destroying it. This must happen before the detail dies,
// as FormKeyDown and TellButtonsApart follow every pointer in FDetails.
void TVLVTreeBehaviour::DelDetail(TVLFormBehaviour *detail)
{
    std::erase(FDetails, detail);
}

void TVLVTreeBehaviour::DetEdit(TVLFormBehaviour *)
{
    FTreeOptions &= static_cast<std::uint8_t>(~toFollowFocus);
    DisableForm();
    lblEditHint->setText(LocTxt(62700));
    lblEditHint->show();
}

void TVLVTreeBehaviour::DetZur(TVLFormBehaviour *sender)
{
    FTreeOptions |= toFollowFocus;
    EnableForm();
    lblEditHint->hide();
    // Re-shown for the focused node once the detail has finished leaving edit mode.
    QPointer<QWidget> w(sender->Form());
    QTimer::singleShot(0, Form(), [this, w, sender] {
        // sender is a bare pointer and its form may be destroyed before the timer fires; the
        // guarded widget pointer tells whether it may still be used. Using Form() as context drops
        // the call if this window goes first.
        if (!w)
            return;
        // The id list and the data are emptied before ShowChild, so that the detail does not carry
        // on with what it held while being edited.
        sender->Id_List().Clear();
        ReleaseDetail(sender->FDataIntf);
        CheckSelected(sender);
        ShowChild();
    });
    SetPermission();
}

// The enabled state of the tree serves as the flag for the whole form, so a second call returns at
// once. Enabling or disabling vst elsewhere would make this method and EnableForm skip their work.
void TVLVTreeBehaviour::DisableForm()
{
    if (!vst->isEnabled())
        return;
    vst->setEnabled(false);
    tb->setEnabled(false);
    for (QAction *a : alForm)
        a->setEnabled(false);
    for (QAction *m : mmForm->actions())
        m->setEnabled(false);
    for (QAction *m : pmForm->actions())
        m->setEnabled(false);
}

// Not an exact mirror of DisableForm: of the actions in alForm it names just five, besides the
// direct entries of the two menus. DetZur calls SetPermission afterwards, which sets actSpeichern
// and actSQL from the current state.
void TVLVTreeBehaviour::EnableForm()
{
    if (vst->isEnabled())
        return;
    vst->setEnabled(true);
    tb->setEnabled(true);
    vst->viewport()->update();
    for (QAction *a : {actShowMessage, actAnsicht, actFormular, actBeenden, actHilfe})
        a->setEnabled(true);
    for (QAction *m : mmForm->actions())
        m->setEnabled(true);
    for (QAction *m : pmForm->actions())
        m->setEnabled(true);
}

void TVLVTreeBehaviour::InitFirstView()
{
    Form()->setFocus();
}

void TVLVTreeBehaviour::Initialize()
{
    DisableForm();
    FTreeOptions = 0;
    SetDataChanged(false);
    // Set directly, because SetDataChanged of this class returns at once when toEditMode is off,
    // and the options have just been zeroed.
    FDataChanged = false;
    Id_List().Clear();
}

void TVLVTreeBehaviour::InitializePermission()
{
    for (QAction *a : {actFormular, actBeenden, actAnsicht, actShowMessage})
        a->setEnabled(true);
}

// Renumbers the nodes in AllNodes order and stores each one's level in Mode. Nodes without info
// still use up a number: if the second of three has none, the others get 0 and 2. The data is
// marked changed only where a stored value differs, so a repeated call is harmless.
void TVLVTreeBehaviour::RefreshIndexes()
{
    int pos = 0;
    for (auto *n : vstModel->AllNodes()) {
        if (TCustomNodeInfo *info = n->NodeData()) {
            if (info->OrgPosition != pos) {
                info->OrgPosition = pos;
                SetDataChanged(true);
            }
            if (info->Mode != n->Level()) {
                info->Mode = n->Level();
                SetDataChanged(true);
            }
        }
        ++pos;
    }
}

void TVLVTreeBehaviour::SetPermission()
{
    for (QAction *a : {actFormular, actBeenden, actAnsicht, actShowMessage})
        a->setEnabled(true);
    // Saving needs all three: a pending change, the right to save and edit mode. The SQL view is
    // tied to the same condition.
    bool save = FDataChanged && (FTreeOptions & toMaySave) && (FTreeOptions & toEditMode);
    actSpeichern->setEnabled(save);
    actSQL->setEnabled(save);
}

void TVLVTreeBehaviour::SetTreeExpansion()
{
    for (auto *n : vstModel->AllNodes()) {
        TCustomNodeInfo *info = n->NodeData();
        if (!info)
            continue;
        vst->setExpanded(vstModel->IndexOf(n), info->Expanded);
        // A node whose info is not loaded yet is marked as having children although none exist, so
        // that it can be expanded at all.
        n->SetHasChildrenMark(n->ChildCount() > 0 || !info->Loaded());
    }
}

void TVLVTreeBehaviour::ShowSQL(const QString &text)
{
    auto *s = vntCreateForm<TfrmScript>(Form());
    s->SetConn(FConn);
    s->SetSQL(text);
    s->exec();
    s->Destroy();
}

// With no node the detail is left as it is; otherwise ShowChild brings up the one for the new
// focus.
void TVLVTreeBehaviour::TreeChange(TVNTTreeNode *node)
{
    if (!node)
        return;
    if ((FTreeOptions & toMaySave) && (FTreeOptions & toEditMode))
        SetPermission();
    ShowChild();
}

// The default never touches the verdict; it only makes sure that the node being left and the one
// being entered show the child mark while their content is not loaded.
void TVLVTreeBehaviour::TreeChanging(TVNTTreeNode *oldNode, TVNTTreeNode *newNode, bool &)
{
    for (TVNTTreeNode *n : {oldNode, newNode}) {
        if (!n)
            continue;
        if (TCustomNodeInfo *info = n->NodeData(); info && !info->Loaded())
            n->SetHasChildrenMark(true);
    }
}

// Loads one record into the tree, once per window: as soon as toObjectShown is set, further calls
// return at once. That bit is set only after ObjektLesen succeeds.
void TVLVTreeBehaviour::ObjektZeigen(const QString &id)
{
    if (FTreeOptions & toObjectShown)
        return;
    SaveEvents();
    vst->setUpdatesEnabled(false);
    // The update bracket and the handlers come back in every case, also when the
    // editor's reading raises: a tree left frozen would never draw or react again.
    auto restore = [this] {
        vst->setUpdatesEnabled(true);
        RestoreEvents();
    };
    struct AtExit {
        decltype(restore) &run;
        ~AtExit() { run(); }
    } atExit{restore};
    Id_List().Add(id.toStdString());
    if (ObjektLesen()) {
        // Positions and levels are written directly and not through RefreshIndexes, which would
        // mark a freshly read record as changed.
        int pos = 0;
        for (auto *n : vstModel->AllNodes()) {
            if (TCustomNodeInfo *info = n->NodeData()) {
                info->OrgPosition = pos;
                info->Mode = n->Level();
                info->OnStatusChange = [this](TCustomNodeInfo *i) { NodeStatusChange(i); };
                if (!info->STATUS().empty() && !info->ObjType.empty())
                    SetNodeImage(n, vstModel);
            }
            ++pos;
        }
        SetTreeExpansion();
        EnableForm();
        FTreeOptions |= toFollowFocus | toObjectShown;
        InitializePermission();
        vst->viewport()->update();
        // Deferred to the event loop, so it runs after this method has ended and the handlers and
        // screen updates are back.
        QTimer::singleShot(0, Form(), [this] { InitFirstView(); });
    } else {
        // toObjectShown is still unset here, so FormCloseQuery lets the window close without
        // asking anything.
        actBeenden->trigger();
    }
}

void TVLVTreeBehaviour::ShowAfterCreate(const QString &id)
{
    // Showing comes first because FormShow creates the children, which must exist before the
    // record is loaded. The form then stays disabled until ObjektZeigen succeeds.
    Form()->show();
    DisableForm();
    ObjektZeigen(id);
}

void TVLVTreeBehaviour::AddDetail(TVLFormBehaviour *detail, QWidget *panel, TVLFormEvent onDestroy)
{
    QWidget *w = detail->Form();
    // The Qt::Widget flag turns the detail from a window of its own into a part of the panel. Qt
    // hides a widget when its parent changes, so it has to be shown again later.
    w->setParent(panel, Qt::Widget);
    if (panel->layout())
        panel->layout()->addWidget(w);
    detail->BorderStyle = TFormBorderStyle::bsNone;
    detail->SetConn(FConn);
    if (auto *obi = dynamic_cast<TVLObiBehaviour *>(detail)) {
        // These callbacks capture this form, so a detail must not outlive it and still call them.
        obi->OnIsNew = [this](TVLObiBehaviour *s, IVNTDetailData *d) { return DetIsNew(s, d); };
        obi->OnDelNewData = [this](TVLObiBehaviour *s, IVNTDetailData *d) { DetDelData(s, d); };
        obi->OnSaveData = [this](TVLObiBehaviour *s, IVNTDetailData *d) { DetSaveData(s, d); };
        obi->actZurueck->setEnabled(false);
        obi->btnBeenden->hide();
        obi->actBeenden->setVisible(false);
    }
    detail->OnDetailEdit = [this](TVLFormBehaviour *s) { DetEdit(s); };
    detail->OnDetailSave = [this](TVLFormBehaviour *s) { DetSaved(s); };
    detail->OnDetailZur = [this](TVLFormBehaviour *s) { DetZur(s); };
    detail->OnDetailDestroy = std::move(onDestroy);
    FDetails.push_back(detail);
    // Comes after the push_back, so the new detail gets its own tooltips too.
    TellButtonsApart();
}

void TVLVTreeBehaviour::TellButtonsApart()
{
    // The window's "Speichern" and "Hilfe" stand below a docked detail's own: each
    // says what it is for.
    actSpeichern->setToolTip(LocTxt(1714) + UiText(69339));
    btnHelp->setToolTip(LocTxt(1505) + UiText(69340));
    for (TVLFormBehaviour *d : FDetails) {
        if (auto *obi = dynamic_cast<TVLObiBehaviour *>(d))
            obi->actSpeichern->setToolTip(LocTxt(1714) + UiText(69341));
        d->btnHelp->setToolTip(LocTxt(1505) + UiText(69342));
    }
}

TVNTTreeNode *TVLVTreeBehaviour::AddNode(TVNTTreeNode *parent, std::unique_ptr<TCustomNodeInfo> info)
{
    // Taken before the move, since info is empty afterwards and the order in which call arguments
    // are evaluated is not fixed. It stays usable only as long as the node keeps the info.
    TCustomNodeInfo *raw = info.get();
    raw->OnStatusChange = [this](TCustomNodeInfo *i) { NodeStatusChange(i); };
    // A parent may belong to another tree, and the child then goes there; without a parent the
    // node lands at the top of vstModel.
    TVNTTreeView *tree = parent && parent->TreeView() ? parent->TreeView() : vstModel;
    TVNTTreeNode *node = tree->AddNode(parent, raw->Caption(), std::move(info));
    if (parent) {
        if (TCustomNodeInfo *p = parent->NodeData())
            p->SetLoaded(true);
    }
    node->SetHasChildrenMark(!raw->Loaded());
    if (!raw->STATUS().empty() && !raw->ObjType.empty())
        SetNodeImage(node, vstModel);
    // Skipped while a record is being loaded, where ObjektZeigen numbers all nodes in one pass at
    // the end.
    if (FTreeOptions & toObjectShown)
        RefreshIndexes();
    if (tree == vstModel)
        vst->scrollTo(vstModel->IndexOf(node));
    return node;
}

// Next in AllNodes order, across levels and not just among siblings. The last node and a node not
// in the list both give null; writing i + 1 < size keeps an empty list from wrapping below zero.
TVNTTreeNode *TVLVTreeBehaviour::NextNode(TVNTTreeNode *node)
{
    auto all = vstModel->AllNodes();
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i] == node)
            return all[i + 1];
    return nullptr;
}

TVNTTreeNode *TVLVTreeBehaviour::PrevNode(TVNTTreeNode *node)
{
    auto all = vstModel->AllNodes();
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i] == node)
            return all[i - 1];
    return nullptr;
}

// Called through the OnStatusChange hook of each node's info. The image is set only when both
// status and object type are known.
void TVLVTreeBehaviour::NodeStatusChange(TCustomNodeInfo *info)
{
    if (!info->STATUS().empty() && !info->ObjType.empty())
        SetNodeImage(info->Node, vstModel);
}

// The one test for dragging, shared by startDrag, the model's CanDrag and DropNode. Permission is
// assumed once toDrag is set, and DragAllowed may withdraw it.
bool TVLVTreeBehaviour::MayDrag(TVNTTreeNode *node)
{
    if (!(FTreeOptions & toDrag) || !node)
        return false;
    bool allowed = true;
    DragAllowed(node, allowed);
    return allowed;
}

// Checks everything again instead of relying on the last drag move. Returns false, with nothing
// marked as changed, if a node is missing, a hook refuses or the model cannot move the node.
bool TVLVTreeBehaviour::DropNode(TVNTTreeNode *dragged, TVNTTreeNode *target, bool after)
{
    if (!dragged || !target || !MayDrag(dragged))
        return false;
    bool accept = true;
    AcceptDragTarget(target, dragged, accept);
    if (!accept)
        return false;
    if (!vstModel->MoveNode(dragged, target, after))
        return false;
    SetDataChanged(true);
    RefreshIndexes();
    return true;
}

void TVLVTreeBehaviour::actSQLExecute()
{
    QString text;
    GetSQL(text);
    if (!text.isEmpty())
        ShowSQL(text);
}

void TVLVTreeBehaviour::InitLanguage()
{
    TVLFormBehaviour::InitLanguage();
    actSQL->setText(LocTxt(1901));
    actSQL->setToolTip(LocTxt(1902));
    actSpeichern->setText(LocTxt(1009));
    actSpeichern->setToolTip(LocTxt(1714));
    // Has to follow the plain tooltips set above, since it replaces them with the longer ones.
    TellButtonsApart();
    if ((FTreeOptions & toObjectShown) && FocusedNode()) {
        if (Form()->isMinimized())
            Form()->showNormal();
        ShowChild();
    }
}

void TVLVTreeBehaviour::AlignComponents()
{
    int work = pnlClient->width() - 4;
    if (work <= 0)
        return;
    // Width 804 and a share of 0.25 give trunc(800 * 0.25) = 200 for the tree; the detail panel
    // gets what is left after the splitter handle. Without a usable width nothing is changed.
    int tree = static_cast<int>(std::trunc(work * FTreeWidth));
    spTree->setSizes({tree, std::max(0, spTree->width() - tree - spTree->handleWidth())});
}

void TVLVTreeBehaviour::ReadPosition()
{
    TVLFormBehaviour::ReadPosition();
    QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        double w = ini.ReadFloat(section, "TV_WIDTH").value_or(FTreeWidth);
        // A share outside 0.15 to 0.5 is not clamped but reset: a stored 0.6 becomes 0.25, while
        // exactly 0.5 is kept.
        if (w > 0.5 || w < 0.15)
            w = 0.25;
        FTreeWidth = w;
    }
    AlignComponents();
}

void TVLVTreeBehaviour::SavePosition()
{
    QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        ini.WriteFloat(section, "TV_WIDTH", FTreeWidth);
    }
    TVLFormBehaviour::SavePosition();
}

void TVLVTreeBehaviour::SetDataChanged(bool value)
{
    // Outside edit mode the call is ignored altogether, even with false, so loading and
    // renumbering a record that is only viewed leaves no changed mark.
    if (!(FTreeOptions & toEditMode))
        return;
    TVLFormBehaviour::SetDataChanged(value);
    actSpeichern->setEnabled(value);
    actSQL->setEnabled(value);
}

// The order matters: the base class and CanLeave may refuse before any save is offered. Because
// DatenSpeichern also returns true for No, CloseAfterSave is asked in that case too. The lock is
// released only when closing is really allowed, so a refusal leaves the record locked for further
// editing.
bool TVLVTreeBehaviour::CanClose()
{
    bool result = TVLFormBehaviour::CanClose() && CanLeave();
    if (result && (FTreeOptions & toEditMode) && FDataChanged) {
        result = DatenSpeichern(true);
        if (result)
            result = CloseAfterSave();
    }
    if (result)
        UnlockDS();
    return result;
}

void TVLVTreeBehaviour::FormShow()
{
    CreateChildren();
    TVLFormBehaviour::FormShow();
}

bool TVLVTreeBehaviour::FormCloseQuery()
{
    if (!(FTreeOptions & toObjectShown))
        return true;
    return CanClose();
}

void TVLVTreeBehaviour::FormClose(TCloseAction &action)
{
    DestroyChildren();
    // The details go first and the tree is emptied with events held back, so clearing does not run
    // the focus and selection handlers on nodes that are disappearing.
    SaveEvents();
    vstModel->Clear();
    RestoreEvents();
    TVLFormBehaviour::FormClose(action);
}

// Keys are offered in a fixed order: the base form, the first visible detail, then this form.
// Ctrl+S therefore saves the detail if that handles it, and the tree's own data only otherwise.
bool TVLVTreeBehaviour::FormKeyDown(QKeyEvent *event)
{
    if (TVLFormBehaviour::FormKeyDown(event))
        return true;
    if (event->key() < 32)
        return false;
    // The first visible docked detail handles the key as its own window would.
    for (TVLFormBehaviour *d : FDetails) {
        if (d->Form()->isVisible()) {
            if (d->FormKeyDown(event))
                return true;
            break;
        }
    }
    // An exact comparison: Ctrl+Shift+S does not count. A disabled action leaves the key
    // unhandled.
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Q && actSQL->isEnabled()) {
            actSQL->trigger();
            return true;
        }
        if (event->key() == Qt::Key_S && actSpeichern->isEnabled()) {
            actSpeichern->trigger();
            return true;
        }
    }
    return false;
}

TfrmVLVTree::TfrmVLVTree(QWidget *parent, const QString &name) : TVLDialogOf<TVLVTreeBehaviour>(parent, name) {}

} // namespace vnt
