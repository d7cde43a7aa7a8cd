/*
 * Keeps a tree of heap-owned nodes and serves it to Qt views as a one-column item model. Each node
 * sits in a unique_ptr in its parent's child list or among the roots, so its address stays the
 * same while lists grow or shift, and model indexes carry that address. Children and node data can
 * be left as tags and are made on first request, from const calls too. Every change to a list runs
 * between the matching begin and end calls of QAbstractItemModel, with the stored row numbers
 * brought up to date before the end call lets views query again.
 */
#include "ui/VNTTreeModel.h"

#include <QFont>
#include <QMimeData>
#include <algorithm>
#include <functional>

namespace vnt {

TVNTTreeView *TVNTQtTreeNode::TreeView() const
{
    return m_model;
}

// Makes the data at most once: after that m_info is set and the tag is no longer consulted. Tag 0
// means there is nothing to make. If MakeData returns null, m_info stays empty and the next call
// tries again.
TCustomNodeInfo *TVNTQtTreeNode::NodeData() const
{
    if (!m_info && m_tag != 0 && m_model && m_model->MakeData) {
        m_info = m_model->MakeData(const_cast<TVNTQtTreeNode *>(this), m_tag);
        if (m_info) {
            m_info->Tree = m_model;
            m_info->Node = const_cast<TVNTQtTreeNode *>(this);
        }
    }
    return m_info.get();
}

// Sends no row notice to the views: rowCount() reaches the children through Kids(), so a view that
// asks for the count already gets the made ones.
void TVNTQtTreeNode::MakeKids() const
{
    const TTaggedKids *kids = m_pendingKids;
    // Cleared before the children are built, so that a call to Kids() from here on returns the
    // list instead of entering this method again.
    m_pendingKids = nullptr;
    auto *self = const_cast<TVNTQtTreeNode *>(this);
    m_children.reserve(m_children.size() + kids->Tags.size());
    for (const int tag : kids->Tags) {
        // The null data leaves the child bare; its tag, set next, lets NodeData() fill it later.
        auto kid = m_model->newNode(self, static_cast<int>(m_children.size()), nullptr, kids->Mark);
        kid->m_tag = tag;
        m_children.push_back(std::move(kid));
    }
}

TVNTTreeNode *TVNTQtTreeNode::Child(int index) const
{
    if (index < 0 || index >= ChildCount())
        return nullptr;
    return Kids()[index].get();
}

// Trusts the stored row only after checking that this very node sits there, which is the quick
// path. Otherwise it searches the siblings, and gives -1 when the node is not among them.
int TVNTQtTreeNode::Row() const
{
    const auto &sib = m_parent ? m_parent->Kids() : m_model->m_roots;
    if (m_row >= 0 && static_cast<size_t>(m_row) < sib.size() && sib[m_row].get() == this)
        return m_row;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

// Counts the ancestors: a root has level 0, its child 1, its grandchild 2.
int TVNTQtTreeNode::Level() const
{
    int l = 0;
    for (auto *p = m_parent; p; p = p->m_parent)
        ++l;
    return l;
}

TVNTTreeNode *TVNTQtTreeNode::NextSiblingNode() const
{
    const auto &sib = m_parent ? m_parent->Kids() : m_model->m_roots;
    int r = Row();
    return r >= 0 && r + 1 < static_cast<int>(sib.size()) ? sib[r + 1].get() : nullptr;
}

TVNTTreeNode *TVNTQtTreeNode::PrevSiblingNode() const
{
    const auto &sib = m_parent ? m_parent->Kids() : m_model->m_roots;
    int r = Row();
    return r > 0 ? sib[r - 1].get() : nullptr;
}

// An unchanged mark returns early, so views are not asked to repaint for nothing.
void TVNTQtTreeNode::SetHasChildrenMark(bool on)
{
    if (m_mark == on)
        return;
    m_mark = on;
    m_model->RepaintNode(this);
}

// The text passed in is not stored: data() reads the caption from the node's info, so a new
// caption has to be there for the repaint to show it.
void TVNTQtTreeNode::SetCaption(const std::string &)
{
    m_model->RepaintNode(this);
}

// As with the caption, the number is not kept; data() takes the image from the node's info.
void TVNTQtTreeNode::SetImage(int)
{
    m_model->RepaintNode(this);
}

TVNTTreeModel::TVNTTreeModel(QObject *parent) : QAbstractItemModel(parent) {}
TVNTTreeModel::~TVNTTreeModel() = default;

TVNTTreeNode *TVNTTreeModel::Top(int index) const
{
    if (index < 0 || index >= TopCount())
        return nullptr;
    return m_roots[index].get();
}

std::vector<std::unique_ptr<TVNTQtTreeNode>> &TVNTTreeModel::siblingsOf(TVNTQtTreeNode *node)
{
    return node->m_parent ? node->m_parent->Kids() : m_roots;
}

// Only rows from the changed position on are rewritten, since the ones before it keep their place.
void TVNTTreeModel::Renumber(std::vector<std::unique_ptr<TVNTQtTreeNode>> &siblings, std::size_t from)
{
    for (std::size_t i = from; i < siblings.size(); ++i)
        siblings[i]->m_row = static_cast<int>(i);
}

// Gives an invalid index for null or for a node of another model. The index holds the bare node
// pointer, so it must not be used once the node is deleted.
QModelIndex TVNTTreeModel::IndexOf(TVNTTreeNode *node, int column) const
{
    auto *n = static_cast<TVNTQtTreeNode *>(node);
    if (!n || n->m_model != this)
        return {};
    return createIndex(n->Row(), column, n);
}

TVNTQtTreeNode *TVNTTreeModel::NodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TVNTQtTreeNode *>(index.internalPointer()) : nullptr;
}

void TVNTTreeModel::RepaintNode(TVNTTreeNode *node)
{
    QModelIndex i = IndexOf(node);
    if (i.isValid())
        emit dataChanged(i, i);
}

// The caption argument is unused; the shown text comes from `data`. Asking for the parent's Kids()
// first makes any pending tagged children, so the new node lands after them.
TVNTTreeNode *TVNTTreeModel::AddNode(TVNTTreeNode *parent, const std::string &,
                                     std::unique_ptr<TCustomNodeInfo> data)
{
    auto *p = static_cast<TVNTQtTreeNode *>(parent);
    auto &sib = p ? p->Kids() : m_roots;
    auto node = std::make_unique<TVNTQtTreeNode>();
    node->m_model = this;
    node->m_parent = p;
    node->m_info = std::move(data);
    TVNTQtTreeNode *raw = node.get();
    if (raw->m_info) {
        // The data is bound to its tree and node before the views hear of the row, as they may ask
        // for it at once.
        raw->m_info->Tree = this;
        raw->m_info->Node = raw;
    }
    const int row = static_cast<int>(sib.size());
    raw->m_row = row;
    beginInsertRows(p ? IndexOf(p) : QModelIndex(), row, row);
    sib.push_back(std::move(node));
    endInsertRows();
    return raw;
}

std::vector<TVNTTreeNode *> TVNTTreeModel::AddNodes(TVNTTreeNode *parent,
                                                     std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                                     bool childrenMark)
{
    return addNodes(parent, data, nullptr, nullptr, childrenMark, false);
}

std::vector<TVNTTreeNode *> TVNTTreeModel::AddNodes(TVNTTreeNode *parent,
                                                     std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                                     std::vector<std::vector<std::unique_ptr<TCustomNodeInfo>>> children,
                                                     bool childMark)
{
    // Missing child lists become empty ones and surplus lists are dropped, so addNodes() can index
    // children[i] for each data[i].
    children.resize(data.size());
    return addNodes(parent, data, &children, nullptr, false, childMark);
}

std::vector<TVNTTreeNode *> TVNTTreeModel::AddNodesWithTaggedChildren(TVNTTreeNode *parent,
                                                                       std::vector<std::unique_ptr<TCustomNodeInfo>> data,
                                                                       const std::vector<int> &childTags, bool childMark)
{
    return addNodes(parent, data, nullptr, &childTags, false, childMark);
}

// The shared body of the batch calls. A node gets either ready children or a pending tag record,
// never both. The data objects are moved out of the caller's vectors.
std::vector<TVNTTreeNode *> TVNTTreeModel::addNodes(TVNTTreeNode *parent,
                                                     std::vector<std::unique_ptr<TCustomNodeInfo>> &data,
                                                     std::vector<std::vector<std::unique_ptr<TCustomNodeInfo>>> *children,
                                                     const std::vector<int> *childTags, bool mark, bool childMark)
{
    auto *p = static_cast<TVNTQtTreeNode *>(parent);
    auto &sib = p ? p->Kids() : m_roots;
    std::vector<TVNTTreeNode *> added;
    // An empty batch must leave before beginInsertRows(), whose last row would otherwise come
    // before the first.
    if (data.empty())
        return added;
    added.reserve(data.size());
    const int first = static_cast<int>(sib.size());
    // The last row is inclusive: 3 nodes added to 4 existing ones give rows 4 to 6.
    beginInsertRows(p ? IndexOf(p) : QModelIndex(), first, first + static_cast<int>(data.size()) - 1);
    sib.reserve(sib.size() + data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto node = newNode(p, static_cast<int>(sib.size()), std::move(data[i]), mark);
        if (children) {
            auto &kids = (*children)[i];
            node->m_children.reserve(kids.size());
            // These children need no notice of their own, because their parent is not yet in the
            // tree the views know.
            for (auto &k : kids)
                node->m_children.push_back(
                    newNode(node.get(), static_cast<int>(node->m_children.size()), std::move(k), childMark));
        } else if (childTags && !childTags->empty()) {
            node->m_pendingKids = TaggedKids(*childTags, childMark);
        }
        added.push_back(node.get());
        sib.push_back(std::move(node));
    }
    endInsertRows();
    return added;
}

// With firstTag 5, count 3 and two children already there, rows 2, 3 and 4 get tags 5, 6 and 7. A
// node whose tag comes out as 0 gets no data from NodeData().
void TVNTTreeModel::AddTaggedNodes(TVNTTreeNode *parent, int firstTag, int count, const std::vector<int> &childTags,
                                   bool childMark)
{
    auto *p = static_cast<TVNTQtTreeNode *>(parent);
    auto &sib = p ? p->Kids() : m_roots;
    if (count <= 0)
        return;
    const TTaggedKids *kids = childTags.empty() ? nullptr : TaggedKids(childTags, childMark);
    const int first = static_cast<int>(sib.size());
    beginInsertRows(p ? IndexOf(p) : QModelIndex(), first, first + count - 1);
    sib.reserve(sib.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto node = newNode(p, first + i, nullptr, false);
        node->m_tag = firstTag + i;
        node->m_pendingKids = kids;
        sib.push_back(std::move(node));
    }
    endInsertRows();
}

// Equal tags in the same order with the same mark share one record. Records stay until the model
// goes, and each has its own allocation, so the pointers held by nodes stay good as the list
// grows.
const TTaggedKids *TVNTTreeModel::TaggedKids(const std::vector<int> &tags, bool mark)
{
    for (const auto &k : m_taggedKids)
        if (k->Tags == tags && k->Mark == mark)
            return k.get();
    m_taggedKids.push_back(std::make_unique<TTaggedKids>(TTaggedKids{tags, mark}));
    return m_taggedKids.back().get();
}

std::unique_ptr<TVNTQtTreeNode> TVNTTreeModel::newNode(TVNTQtTreeNode *parent, int row,
                                                      std::unique_ptr<TCustomNodeInfo> info, bool mark)
{
    auto node = std::make_unique<TVNTQtTreeNode>();
    node->m_model = this;
    node->m_parent = parent;
    node->m_mark = mark;
    node->m_row = row;
    node->m_info = std::move(info);
    if (node->m_info) {
        node->m_info->Tree = this;
        node->m_info->Node = node.get();
    }
    return node;
}

// The count is taken from the tags when the children are still pending, so none are built just to
// be removed.
void TVNTTreeModel::DeleteChildren(TVNTTreeNode *parent)
{
    auto *p = static_cast<TVNTQtTreeNode *>(parent);
    if (!p || p->m_model != this)
        return;
    // Children never asked for go without being made.
    const std::size_t count = p->m_pendingKids ? p->m_pendingKids->Tags.size() : p->m_children.size();
    if (count == 0)
        return;
    beginRemoveRows(IndexOf(p), 0, static_cast<int>(count) - 1);
    // Both stores are emptied, since a view that asks for the children during beginRemoveRows()
    // turns the pending ones into real ones.
    p->m_children.clear();
    p->m_pendingKids = nullptr;
    endRemoveRows();
}

void TVNTTreeModel::DeleteNode(TVNTTreeNode *node)
{
    auto *n = static_cast<TVNTQtTreeNode *>(node);
    if (!n || n->m_model != this)
        return;
    auto &sib = siblingsOf(n);
    const int row = n->Row();
    beginRemoveRows(n->m_parent ? IndexOf(n->m_parent) : QModelIndex(), row, row);
    // This destroys the node with its subtree and data; `n` and any pointer into that subtree are
    // dangling from here on.
    sib.erase(sib.begin() + row);
    Renumber(sib, static_cast<std::size_t>(row));
    endRemoveRows();
}

void TVNTTreeModel::Clear()
{
    beginResetModel();
    m_roots.clear();
    endResetModel();
}

// `after` picks the side of the target. Returns false for null, for a node moved onto itself or
// into its own subtree, or when Qt refuses the move; a node already in place counts as success.
bool TVNTTreeModel::MoveNode(TVNTTreeNode *node, TVNTTreeNode *target, bool after)
{
    auto *n = static_cast<TVNTQtTreeNode *>(node);
    auto *t = static_cast<TVNTQtTreeNode *>(target);
    if (!n || !t || n == t)
        return false;
    for (auto *p = t->m_parent; p; p = p->m_parent)
        if (p == n)
            return false; // not into its own subtree
    auto &from = siblingsOf(n);
    const int fromRow = n->Row();
    auto &to = siblingsOf(t);
    // The destination is counted with the node still in its old place, as beginMoveRows() expects.
    // Moving A after C in A B C D gives fromRow 0 and toRow 3.
    int toRow = t->Row() + (after ? 1 : 0);
    QModelIndex fromParent = n->m_parent ? IndexOf(n->m_parent) : QModelIndex();
    QModelIndex toParent = t->m_parent ? IndexOf(t->m_parent) : QModelIndex();
    // Both rows mean no change: before itself, or before its next sibling. beginMoveRows() would
    // reject them, so they are answered first.
    if (&from == &to && (toRow == fromRow || toRow == fromRow + 1))
        return true; // already there
    if (!beginMoveRows(fromParent, fromRow, fromRow, toParent, toRow))
        return false;
    auto owned = std::move(from[fromRow]);
    from.erase(from.begin() + fromRow);
    // Taking the node out shifted later siblings up by one. In the example toRow drops from 3 to
    // 2, giving B C A D.
    if (&from == &to && toRow > fromRow)
        --toRow;
    owned->m_parent = t->m_parent;
    to.insert(to.begin() + toRow, std::move(owned));
    // Within one list the renumbering starts at the lower of the two rows; between two lists each
    // is renumbered from its own changed row.
    Renumber(from, static_cast<std::size_t>(&from == &to ? std::min(fromRow, toRow) : fromRow));
    if (&from != &to)
        Renumber(to, static_cast<std::size_t>(toRow));
    endMoveRows();
    return true;
}

// Lists each parent before its children. The walk goes through Kids(), so it makes every pending
// child in the tree, though not their data.
std::vector<TVNTQtTreeNode *> TVNTTreeModel::AllNodes() const
{
    std::vector<TVNTQtTreeNode *> out;
    std::function<void(const std::vector<std::unique_ptr<TVNTQtTreeNode>> &)> walk =
        [&](const std::vector<std::unique_ptr<TVNTQtTreeNode>> &list) {
            for (const auto &n : list) {
                out.push_back(n.get());
                walk(n->Kids());
            }
        };
    walk(m_roots);
    return out;
}

QModelIndex TVNTTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const auto *p = NodeOf(parent);
    const auto &sib = p ? p->Kids() : m_roots;
    if (row < 0 || row >= static_cast<int>(sib.size()) || column != 0)
        return {};
    return createIndex(row, column, sib[row].get());
}

// Top-level nodes have no parent node and give an invalid index, which is how Qt names the root.
QModelIndex TVNTTreeModel::parent(const QModelIndex &child) const
{
    auto *n = NodeOf(child);
    if (!n || !n->m_parent)
        return {};
    return IndexOf(n->m_parent);
}

// Asking for a node's count makes its pending children, unlike hasChildren().
int TVNTTreeModel::rowCount(const QModelIndex &parent) const
{
    const auto *p = NodeOf(parent);
    return p ? p->ChildCount() : static_cast<int>(m_roots.size());
}

int TVNTTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// The mark alone is enough for an expand button, even while rowCount() is 0.
bool TVNTTreeModel::hasChildren(const QModelIndex &parent) const
{
    const auto *p = NodeOf(parent);
    if (!p)
        return !m_roots.empty();
    // Children not made yet are there all the same; asking leaves them unmade.
    return p->m_mark || (p->m_pendingKids ? !p->m_pendingKids->Tags.empty() : !p->m_children.empty());
}

Qt::ItemFlags TVNTTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    // An invalid index, such as the empty area of a view, gets no drop flag. Without a CanDrag
    // callback no node can be dragged.
    if (auto *n = NodeOf(index)) {
        if (CanDrag && CanDrag(n))
            f |= Qt::ItemIsDragEnabled;
        f |= Qt::ItemIsDropEnabled;
    }
    return f;
}

QStringList TVNTTreeModel::mimeTypes() const
{
    return {QStringLiteral("application/x-vantrel-tree-node")};
}

QMimeData *TVNTTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // Nodes travel only within their own tree: the data names nothing outside it.
    auto *m = new QMimeData;
    m->setData(QStringLiteral("application/x-vantrel-tree-node"), QByteArray::number(indexes.size()));
    return m;
}

QVariant TVNTTreeModel::data(const QModelIndex &index, int role) const
{
    auto *n = NodeOf(index);
    // A node shown is looked at: its data is made now if it was left for later.
    const TCustomNodeInfo *info = n ? n->NodeData() : nullptr;
    if (!info)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(info->Caption());
    case Qt::DecorationRole: {
        int img = info->Image();
        // An image number outside the list, negative included, shows no icon.
        if (img >= 0 && img < static_cast<int>(Images.size()))
            return Images[img];
        return {};
    }
    case Qt::FontRole: {
        // Nodes on odd levels stand out.
        QFont f;
        // Roots at level 0 are plain, their children bold, their grandchildren plain again.
        f.setBold(n->Level() % 2 == 1);
        return f;
    }
    default:
        return {};
    }
}

} // namespace vnt
