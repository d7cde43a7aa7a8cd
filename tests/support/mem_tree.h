/*
 * Holds a tree in plain vectors, where the tree owns its top nodes and each node owns its
 * children, while the pointers to parent and tree are plain back links. AddNode makes a node, ties
 * its data to it and hands ownership to the parent's list or the top list. Sibling steps search
 * that same list. MakeEditor builds the fixed layout that Root and Folder index into, so it has to
 * run on an empty tree before they are used.
 */
#pragma once
// A tree in memory for tests of engines that fill the table editor's tree.
#include "core/VNTNodeInfo.h"

#include <memory>
#include <string>
#include <vector>

namespace vnt::test {

class MemTree;

class MemNode : public TVNTTreeNode {
public:
    MemTree *tree = nullptr;
    // Null for a top node; Sibling then searches the tree's top list instead.
    MemNode *parent = nullptr;
    std::vector<std::unique_ptr<MemNode>> children;
    std::unique_ptr<TCustomNodeInfo> data;
    std::string caption;
    bool mark = false;

    TVNTTreeView *TreeView() const override;
    TCustomNodeInfo *NodeData() const override { return data.get(); }
    TVNTTreeNode *Parent() const override { return parent; }
    int ChildCount() const override { return static_cast<int>(children.size()); }
    // The index is not checked: it must lie from 0 to ChildCount() - 1.
    TVNTTreeNode *Child(int i) const override { return children[static_cast<size_t>(i)].get(); }
    TVNTTreeNode *NextSiblingNode() const override { return Sibling(1); }
    TVNTTreeNode *PrevSiblingNode() const override { return Sibling(-1); }
    bool HasChildrenMark() const override { return mark; }
    void SetHasChildrenMark(bool on) override { mark = on; }
    void SetCaption(const std::string &c) override { caption = c; }
    void SetImage(int) override {}

private:
    TVNTTreeNode *Sibling(int step) const;
};

class MemTree : public TVNTTreeView {
public:
    std::vector<std::unique_ptr<MemNode>> tops;
    void RepaintNode(TVNTTreeNode *) override {}
    TVNTTreeNode *AddNode(TVNTTreeNode *parent, const std::string &caption,
                          std::unique_ptr<TCustomNodeInfo> data) override
    {
        auto node = std::make_unique<MemNode>();
        node->tree = this;
        node->parent = static_cast<MemNode *>(parent);
        node->caption = caption;
        node->data = std::move(data);
        // Taken before the move into the owning list, which leaves `node` empty; the heap object
        // itself stays where it is.
        MemNode *raw = node.get();
        if (raw->data) {
            raw->data->Tree = this;
            raw->data->Node = raw;
        }
        (parent ? static_cast<MemNode *>(parent)->children : tops).push_back(std::move(node));
        return raw;
    }
    void DeleteNode(TVNTTreeNode *) override {}
    void Clear() override { tops.clear(); }
    int TopCount() const override { return static_cast<int>(tops.size()); }
    TVNTTreeNode *Top(int i) const override { return tops[static_cast<size_t>(i)].get(); }

    // The table editor's layout: a root with the folders indexes, columns, constraints.
    TVNTTreeNode *Root() const { return Top(0); }
    // The index follows the order in which MakeEditor adds them: 0 is "I", 1 is "F", 2 is "C".
    TVNTTreeNode *Folder(int i) const { return Root()->Child(i); }
    void MakeEditor()
    {
        TVNTTreeNode *root = AddNode(nullptr, "", std::make_unique<TCustomNodeInfo>());
        for (const char *folder : {"I", "F", "C"}) {
            auto info = std::make_unique<TCustomNodeInfo>();
            info->ObjType = folder;
            AddNode(root, folder, std::move(info));
        }
    }
};

// Defined after MemTree, because the conversion to its base class needs the complete type.
inline TVNTTreeView *MemNode::TreeView() const { return tree; }

inline TVNTTreeNode *MemNode::Sibling(int step) const
{
    const auto &list = parent ? parent->children : tree->tops;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) {
            // Signed, so that a step back from index 0 gives -1 and fails the range check instead
            // of wrapping round. In a list of three, a step forward from 2 gives 3 and ends in
            // null as well.
            const long j = static_cast<long>(i) + step;
            return j >= 0 && j < static_cast<long>(list.size()) ? list[static_cast<size_t>(j)].get() : nullptr;
        }
    return nullptr;
}

} // namespace vnt::test
