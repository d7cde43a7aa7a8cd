#pragma once
// The tree of the tree-detail forms: a Qt item model whose nodes carry
// TCustomNodeInfo objects and which is the abstract tree core code works on.
#include "core/VNTNodeInfo.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <memory>
#include <vector>

namespace vnt {

class TVNTTreeModel;

class TVNTQtTreeNode final : public TVNTTreeNode {
public:
    TVNTTreeView *TreeView() const override;
    // A node added without its data gets it here, made by the model's MakeData.
    TCustomNodeInfo *NodeData() const override;
    // The data made so far: null for a node whose data is still to be made.
    TCustomNodeInfo *MadeData() const { return m_info.get(); }
    // What the node's data is made from when first asked for; 0 once made or for none.
    int DataTag() const { return m_info ? 0 : m_tag; }
    TVNTTreeNode *Parent() const override { return m_parent; }
    int ChildCount() const override { return static_cast<int>(m_children.size()); }
    TVNTTreeNode *Child(int index) const override;
    TVNTTreeNode *NextSiblingNode() const override;
    TVNTTreeNode *PrevSiblingNode() const override;
    bool HasChildrenMark() const override { return m_mark; }
    void SetHasChildrenMark(bool on) override;
    void SetCaption(const std::string &caption) override;
    void SetImage(int image) override;

    int Row() const;
    int Level() const;
    bool Selected = false;

private:
    friend class TVNTTreeModel;
    TVNTTreeModel *m_model = nullptr;
    TVNTQtTreeNode *m_parent = nullptr;
    mutable std::unique_ptr<TCustomNodeInfo> m_info;
    std::vector<std::unique_ptr<TVNTQtTreeNode>> m_children;
    // The node's place among its siblings, kept by the model as it adds, removes
    // and moves nodes: a parent with thousands of children is not scanned for each.
    int m_row = -1;
    bool m_mark = false;
    int m_tag = 0;
};

class TVNTTreeModel : public QAbstractItemModel, public TVNTTreeView {
    Q_OBJECT
public:
    explicit TVNTTreeModel(QObject *parent = nullptr);
    ~TVNTTreeModel() override;

    // TVNTTreeView
    void RepaintNode(TVNTTreeNode *node) override;
    TVNTTreeNode *AddNode(TVNTTreeNode *parent, const std::string &caption,
                          std::unique_ptr<TCustomNodeInfo> data) override;
    void DeleteNode(TVNTTreeNode *node) override;
    void Clear() override;
    int TopCount() const override { return static_cast<int>(m_roots.size()); }
    TVNTTreeNode *Top(int index) const override;

    // Adds many children at the end of `parent` in one step (one notice to the
    // views), each with the expand button when `childrenMark`.
    std::vector<TVNTTreeNode *> AddNodes(TVNTTreeNode *parent, std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                         bool childrenMark = false);
    // The same, each new node data[i] with the children children[i] (those with the
    // expand button when `childMark`) already below it when the views hear of the
    // batch: one notice for thousands of nodes with their children.
    std::vector<TVNTTreeNode *> AddNodes(TVNTTreeNode *parent, std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                         std::vector<std::vector<std::unique_ptr<TCustomNodeInfo>>> children,
                                         bool childMark);
    // The same, each new node with the same children, one per tag of `childTags`,
    // whose data MakeData makes when it is first asked for: thousands of nodes
    // with their children cost a tree node each until one is looked at.
    std::vector<TVNTTreeNode *> AddNodesWithTaggedChildren(TVNTTreeNode *parent,
                                                           std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                                           const std::vector<int> &childTags, bool childMark);
    // Makes the data of a node added with a tag (nonzero); the model binds it.
    std::function<std::unique_ptr<TCustomNodeInfo>(TVNTTreeNode *node, int tag)> MakeData;
    // Removes every child of `parent` in one step.
    void DeleteChildren(TVNTTreeNode *parent);

    // Moves a node (with its children) before or after another node of any level.
    bool MoveNode(TVNTTreeNode *node, TVNTTreeNode *target, bool after);

    QModelIndex IndexOf(TVNTTreeNode *node, int column = 0) const;
    TVNTQtTreeNode *NodeOf(const QModelIndex &index) const;
    // Every node in tree order.
    std::vector<TVNTQtTreeNode *> AllNodes() const;

    // Whether a node may be dragged (set by the owning form).
    std::function<bool(TVNTTreeNode *)> CanDrag;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    // Images by index (the form's image list).
    std::vector<QIcon> Images;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    friend class TVNTQtTreeNode;
    std::vector<TVNTTreeNode *> addNodes(TVNTTreeNode *parent, std::vector<std::unique_ptr<TCustomNodeInfo>> &data,
                                         std::vector<std::vector<std::unique_ptr<TCustomNodeInfo>>> *children,
                                         const std::vector<int> *childTags, bool mark, bool childMark);
    // A node below `parent` at `row` carrying `info` (bound to it).
    std::unique_ptr<TVNTQtTreeNode> newNode(TVNTQtTreeNode *parent, int row, std::unique_ptr<TCustomNodeInfo> info,
                                            bool mark);
    std::vector<std::unique_ptr<TVNTQtTreeNode>> &siblingsOf(TVNTQtTreeNode *node);
    static void Renumber(std::vector<std::unique_ptr<TVNTQtTreeNode>> &siblings, std::size_t from);
    std::vector<std::unique_ptr<TVNTQtTreeNode>> m_roots;
};

} // namespace vnt
