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

// The children a node gets by tag: made as bare nodes when first asked for.
struct TTaggedKids {
    std::vector<int> Tags;
    bool Mark = false;
};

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
    int ChildCount() const override { return static_cast<int>(Kids().size()); }
    // Whether the children of a node added with tagged children were made: they
    // are, the first time anyone asks for them.
    bool ChildrenMade() const { return !m_pendingKids; }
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
    // The children: the tagged ones of the node's batch are made here when first
    // asked for, so every way to them (count, index, walk, removal) finds them.
    std::vector<std::unique_ptr<TVNTQtTreeNode>> &Kids() const
    {
        if (m_pendingKids)
            MakeKids();
        return m_children;
    }
    void MakeKids() const;
    TVNTTreeModel *m_model = nullptr;
    TVNTQtTreeNode *m_parent = nullptr;
    mutable std::unique_ptr<TCustomNodeInfo> m_info;
    mutable std::vector<std::unique_ptr<TVNTQtTreeNode>> m_children;
    // The tags (and mark) of children not made yet; kept by the model.
    mutable const TTaggedKids *m_pendingKids = nullptr;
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
    // made (bare, with their tag) when the node's children are first asked for,
    // their data made by MakeData when it is first asked for: thousands of nodes
    // with their children cost a node each until one's children are looked at.
    std::vector<TVNTTreeNode *> AddNodesWithTaggedChildren(TVNTTreeNode *parent,
                                                           std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                                           const std::vector<int> &childTags, bool childMark);
    // `count` nodes at the end of `parent` with nothing but their tags, firstTag,
    // firstTag + 1, ...: each node's data is made by MakeData when first asked for,
    // its children (childTags, as above) when they are. Thousands of nodes cost a
    // bare node each until one is looked at.
    void AddTaggedNodes(TVNTTreeNode *parent, int firstTag, int count, const std::vector<int> &childTags,
                        bool childMark);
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
    // The one kept copy of a batch's child tags, shared by the batch's nodes.
    const TTaggedKids *TaggedKids(const std::vector<int> &tags, bool mark);
    std::vector<std::unique_ptr<TVNTQtTreeNode>> m_roots;
    std::vector<std::unique_ptr<TTaggedKids>> m_taggedKids;
};

} // namespace vnt
