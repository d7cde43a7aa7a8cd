#pragma once
// Base of the editors that show one database object as a tree of its parts with
// a docked detail form for the selected part. While a detail is in edit mode
// the tree and the window's actions are disabled; when it leaves edit mode the
// tree comes back and the detail is shown again for the focused node.
#include "ui/VLForm.h"
#include "ui/VNTTreeModel.h"

#include <QItemSelectionModel>
#include <QTreeView>

class QLabel;
class QToolBar;

namespace vnt {

class TVLObiBehaviour;
class TVLVTreeBehaviour;

// Bits of the tree options.
enum : std::uint8_t {
    toFollowFocus = 1, // no detail is in edit mode
    toDrag = 2,
    toMaySave = 4,
    toEditMode = 16,
    toDragStarted = 32,
    toObjectShown = 64,
};

// Asks the form before the focused node changes.
class TVNTTreeSelection : public QItemSelectionModel {
    Q_OBJECT
public:
    TVNTTreeSelection(QAbstractItemModel *model, TVLVTreeBehaviour *form);
    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection &selection, QItemSelectionModel::SelectionFlags command) override;

private:
    TVLVTreeBehaviour *m_form;
};

// The form's tree: nodes are dragged within it and dropped above or below a node.
class TVNTFormTree : public QTreeView {
    Q_OBJECT
public:
    TVNTFormTree(QWidget *parent, TVLVTreeBehaviour *form);
    // The node a drop at `pos` lands next to, and whether after it; null when none.
    TVNTTreeNode *DropTarget(const QPoint &pos, bool &after) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TVLVTreeBehaviour *m_form;
};

class TVLVTreeBehaviour : public TVLFormBehaviour {
public:
    TVLVTreeBehaviour(QWidget *self, const QString &name);
    ~TVLVTreeBehaviour() override;

    // Hooks, in the order of the form's own table.
    virtual bool CanLeave();
    virtual bool CloseAfterSave() { return true; }
    virtual bool DatenSpeichern(bool ask);
    virtual bool DetIsNew(TVLObiBehaviour *, IVNTDetailData *) { return false; }
    virtual TCustomNodeInfo *GetNodeInfo(TVNTTreeNode *node, TVNTTreeModel *tree = nullptr);
    virtual void GetSQL(QString &text) { text.clear(); }
    virtual bool NodeSelectable(TVNTTreeNode *) { return false; }
    virtual bool NodeSelected(TVNTTreeNode *node);
    virtual bool ObjektLesen() { return false; }
    virtual bool StrukturDatenPruefen() { return true; }
    virtual bool StrukturDatenSpeichern() { return true; }
    virtual void AcceptDragTarget(TVNTTreeNode *, TVNTTreeNode *, bool &) {}
    virtual void CheckSelected(TVLFormBehaviour *) {}
    virtual void CreateChildren() {}
    virtual void DelDetail(TVLFormBehaviour *detail);
    virtual void DestroyChildren() {}
    virtual void DetDelData(TVLObiBehaviour *, IVNTDetailData *) {}
    virtual void DetEdit(TVLFormBehaviour *sender);
    virtual void DetSaved(TVLFormBehaviour *) {}
    virtual void DetSaveData(TVLObiBehaviour *, IVNTDetailData *) {}
    virtual void DetZur(TVLFormBehaviour *sender);
    virtual void DisableForm();
    virtual void DragAllowed(TVNTTreeNode *, bool &allowed) { allowed = false; }
    virtual void EnableForm();
    virtual void HideDetails() {}
    virtual void InitFirstView();
    virtual void Initialize();
    virtual void InitializePermission();
    virtual void PositionMoved() {}
    virtual void RefreshIndexes();
    virtual void RestoreTopNodes() {}
    virtual void SelectionChanged() {}
    virtual void SetNodeImage(TVNTTreeNode *, TVNTTreeModel *) {}
    virtual void SetPermission();
    virtual void SetSelection(TVNTTreeNode *node, bool value);
    virtual void SetTreeExpansion();
    virtual void ShowChild() {}
    virtual void ShowSQL(const QString &text);
    virtual void StrukturBack() {}
    virtual void TreeChange(TVNTTreeNode *node);
    virtual void TreeChanging(TVNTTreeNode *oldNode, TVNTTreeNode *newNode, bool &allowed);
    virtual void TreeCollapsed(TVNTTreeNode *) {}
    virtual void TreeExpanded(TVNTTreeNode *) {}
    virtual void ObjektZeigen(const QString &id);
    virtual void ShowAfterCreate(const QString &id);

    void InitLanguage() override;
    void AlignComponents() override;
    void ReadPosition() override;
    void SavePosition() override;
    void SetDataChanged(bool value) override;
    bool CanClose() override;
    void FormShow() override;
    bool FormCloseQuery() override;
    void FormClose(TCloseAction &action) override;
    bool FormKeyDown(QKeyEvent *event) override;

    // Docks a detail form into a panel of this window.
    void AddDetail(TVLFormBehaviour *detail, QWidget *panel, TVLFormEvent onDestroy = {});
    void TellButtonsApart();
    TVNTTreeNode *AddNode(TVNTTreeNode *parent, std::unique_ptr<TCustomNodeInfo> info);
    TVNTTreeNode *InsertNode(TVNTTreeNode *parent, std::unique_ptr<TCustomNodeInfo> info)
    {
        return AddNode(parent, std::move(info));
    }
    TVNTTreeNode *NextNode(TVNTTreeNode *node);
    TVNTTreeNode *PrevNode(TVNTTreeNode *node);
    TVNTTreeNode *NextSibling(TVNTTreeNode *node) { return vnt::NextSibling(node); }
    void NodeStatusChange(TCustomNodeInfo *info);
    void SaveOptions() { m_savedOptions = FTreeOptions; }
    void RestoreOptions() { FTreeOptions = m_savedOptions; }
    // Switches the tree's handlers off and on (a change made by the form itself).
    void SaveEvents() { ++m_eventsOff; }
    void RestoreEvents() { m_eventsOff = std::max(0, m_eventsOff - 1); }
    bool EventsOn() const { return m_eventsOff == 0; }
    // Moves a dragged node above or below a target (drag and drop within the tree).
    bool DropNode(TVNTTreeNode *dragged, TVNTTreeNode *target, bool after);
    // Whether a node may be dragged now (dragging on and the form's rule).
    bool MayDrag(TVNTTreeNode *node);
    TVNTTreeNode *FocusedNode() const;
    void FocusNode(TVNTTreeNode *node);

    void actSQLExecute();
    void actSpeichernExecute() { DatenSpeichern(false); }

    // Called by the selection model.
    bool FocusChanging(const QModelIndex &from, const QModelIndex &to);
    bool SelectionLocked() const { return !(FTreeOptions & toFollowFocus) && (FTreeOptions & toObjectShown); }

    QToolBar *tb = nullptr;
    // Says why the tree and toolbar are grey while a detail form edits.
    QLabel *lblEditHint = nullptr;
    TVNTFormTree *vst = nullptr;
    TVNTTreeModel *vstModel = nullptr;
    QSplitter *spTree = nullptr;
    QWidget *pnlObi = nullptr;
    QAction *actSQL = nullptr, *actSpeichern = nullptr;
    QPushButton *btnSQL = nullptr, *btnSpeichern = nullptr;
    double FTreeWidth = 0.25;
    std::vector<TVLFormBehaviour *> FDetails;
    std::uint8_t FTreeOptions = 0;
    TVNTTreeNode *FDragNode = nullptr;

private:
    void focusChanged(const QModelIndex &current);
    std::uint8_t m_savedOptions = 0;
    int m_eventsOff = 0;
    bool m_inTreeChange = false;
};

class TfrmVLVTree : public TVLDialogOf<TVLVTreeBehaviour> {
    Q_OBJECT
public:
    explicit TfrmVLVTree(QWidget *parent = nullptr, const QString &name = QStringLiteral("frmVLVTree"));
};

} // namespace vnt
